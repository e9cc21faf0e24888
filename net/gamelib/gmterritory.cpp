/*
 * Answers from fixed tables which districts a player may join and which district languages a
 * territory offers, with a refusal or language 0 for numbers out of range.
 */
#include "net/gamelib/gmterritory.h"

#include "base/rtl/assert.h"
#include "base/rtl/types.h"

namespace {

constexpr unsigned kRegion[GAME_TERRITORIES] = {0, 0, 0, 0, 0, 6, 7};

// Territory 2 offers several district languages; every other only language 0.
constexpr unsigned kMultiLanguageTerritory = 2;
constexpr unsigned kMultiLanguages[] = {0, 2, 3, 4, 5, 9, 10};
constexpr unsigned kDefaultLanguages[] = {0};

}  // namespace

bool GameTerritoryIsCompatible(unsigned home, int district) {
  if (home >= GAME_TERRITORIES) return false;
  // Must come before the range test, which would refuse the negative international number.
  if (district == GAME_DISTRICT_INTERNATIONAL) return home != 5 && home != 6;
  if (district < 0 || unsigned(district) >= GAME_TERRITORIES) return false;
  return kRegion[home] == kRegion[district];
}

unsigned GameTerritoryCheckLanguage(unsigned territory, unsigned language) {
  if (territory != kMultiLanguageTerritory) return 0;
  for (unsigned l : kMultiLanguages)
    if (l == language) return language;
  return 0;
}

const unsigned* GameTerritoryGetLanguages(unsigned territory, unsigned* outCount) {
  ASSERT(outCount);
  // Both lists are static, so the pointer stays valid; an unknown territory gets the default list.
  if (territory == kMultiLanguageTerritory) {
    *outCount = arrsize(kMultiLanguages);
    return kMultiLanguages;
  }
  *outCount = arrsize(kDefaultLanguages);
  return kDefaultLanguages;
}
