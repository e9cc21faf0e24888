#include "krz/ui/controls/uictldistrict.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/lang/langapi.h"
#include "krz/net/cli/gcapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uidistrict.h"
#include "krz/ui/uilanguage.h"
#include "net/gamelib/gmterritory.h"

namespace {

constexpr uint32_t KIND_MAP_MISSION = 19;  // the map record's location kind of a mission
constexpr unsigned PREF_LAST_LANGUAGE = 5, PREF_LAST_TERRITORY = 6;
constexpr int32_t LANGUAGE_TEXT_MAX = 10;  // languages a player's text can be in

bool IsHomeTerritory(int32_t territory) { return territory >= 0 && territory < int32_t(GAME_TERRITORIES); }

bool Compatible(int32_t account, int32_t territory) {
  return IsHomeTerritory(account) && GameTerritoryIsCompatible(unsigned(account), territory);
}

uint32_t MapKind(int32_t map) {
  uint32_t kind = 0;
  std::memcpy(&kind, ConstMissionGetClientData(unsigned(map)) + 3 * sizeof(kind), sizeof(kind));
  return kind;
}

// The district languages of a territory: the implied one, or the listed ones.
void TerritoryLanguages(int32_t territory, TArray<int32_t>* out) {
  out->SetCount(0);
  const int32_t implied = UiDistrictImpliedLanguage(territory);
  if (implied >= 0) {
    out->Add(implied);
    return;
  }
  unsigned count = 0;
  const unsigned* languages =
      GameTerritoryGetLanguages(territory < 0 ? GAME_TERRITORIES : unsigned(territory), &count);
  for (unsigned i = 0; i < count; ++i) out->Add(int32_t(languages[i]));
}

bool Offers(int32_t territory, int32_t language) {
  TArray<int32_t> languages;
  TerritoryLanguages(territory, &languages);
  for (unsigned i = 0; i < languages.Count(); ++i)
    if (languages[i] == language) return true;
  return false;
}

}  // namespace

uint32_t UiDistrictEntryValue(int32_t territory, int32_t language, uint32_t kind, int32_t number) {
  return uint32_t(uint8_t(int8_t(territory))) << 24 | uint32_t(uint8_t(int8_t(language))) << 16 |
         (kind & 0xF) << 12 | (uint32_t(number) & 0xFFF);
}

void UiDistrictEntryDecode(uint32_t value, int32_t* territory, int32_t* language, uint32_t* kind,
                           int32_t* number) {
  *territory = int32_t(int8_t(uint8_t(value >> 24)));
  *language = int32_t(int8_t(uint8_t(value >> 16)));
  *kind = (value >> 12) & 0xF;
  *number = int32_t(value & 0xFFF);
}

int32_t UiDistrictRegion(int32_t territory) {
  static constexpr int32_t kRegions[GAME_TERRITORIES] = {0, 3, 4, 3, 3, 2, 1};
  if (territory == UI_DISTRICT_INTERNATIONAL) return UI_DISTRICT_REGION_INTERNATIONAL;
  if (!IsHomeTerritory(territory)) return UI_DISTRICT_REGIONS;
  return kRegions[territory];
}

uint32_t UiDistrictRegionName(int32_t region) {
  static constexpr uint32_t kNames[UI_DISTRICT_REGIONS] = {68161, 68162, 68162, 68162, 68163, 68164};
  return region >= 0 && region < UI_DISTRICT_REGIONS ? kNames[region] : 0;
}

int32_t UiDistrictImpliedLanguage(int32_t territory) {
  static constexpr int32_t kImplied[GAME_TERRITORIES] = {-1, 1, -1, 6, 8, 7, 7};
  return IsHomeTerritory(territory) ? kImplied[territory] : -1;
}

bool UiDistrictTerritoryIsValid(int32_t territory) {
  return IsHomeTerritory(territory) || territory == UI_DISTRICT_INTERNATIONAL;
}

int32_t UiDistrictNumber(int32_t number) {
  return number < 0 || number > UI_DISTRICT_NUMBER_MAX ? 0 : number;
}

int32_t UiDistrictCount(int32_t map, int32_t territory, int32_t language) {
  if (map < 0 || map >= UI_DISTRICT_MAP_NONE || !UiDistrictTerritoryIsValid(territory)) return 1;
  if (language < 0 || language >= int32_t(DISTRICT_COUNT_LANGUAGES)) return 1;
  if (DistrictCountsIsQueried(uint32_t(map), uint32_t(territory)) == DISTRICT_COUNTS_NONE) return 1;
  const uint32_t n = DistrictCountsGetCount(uint32_t(map), uint32_t(territory), uint32_t(language));
  if (n == 0) return 1;
  return n > uint32_t(UI_DISTRICT_NUMBER_MAX) ? UI_DISTRICT_NUMBER_MAX : int32_t(n);
}

const wchar* UiDistrictName(int32_t territory, int32_t language) {
  if (territory == UI_DISTRICT_INTERNATIONAL) return TextEncode(UI_DISTRICT_TEXT_INTERNATIONAL);
  const int32_t implied = UiDistrictImpliedLanguage(territory);
  const int32_t shown = implied >= 0 ? implied : language;
  TextBuffer region, name;
  TextEncodeInto(&region, UiDistrictRegionName(UiDistrictRegion(territory)));
  TextEncodeInto(&name, LangGetNameId(unsigned(shown)));
  return TextEncodeParams(UI_DISTRICT_TEXT_NAME, uint32_t(TEXT_PARAM_SEGMENT_1), region.Ptr(),
                          uint32_t(TEXT_PARAM_SEGMENT_1 + 1), name.Ptr(), 0u);
}

const wchar* UiDistrictEntryText(uint32_t value) {
  int32_t territory, language, number;
  uint32_t kind;
  UiDistrictEntryDecode(value, &territory, &language, &kind, &number);
  if (kind == UI_DISTRICT_ENTRY_OTHER) return TextEncode(UI_DISTRICT_TEXT_OTHER);
  TextBuffer name, which;
  TextAppendCodedInto(&name, UiDistrictName(territory, language));
  if (kind == UI_DISTRICT_ENTRY_NUMBER)
    TextEncodeIntoParams(&which, UI_DISTRICT_TEXT_NUMBER, uint32_t(TEXT_PARAM_NUMBER_1),
                         uint32_t(number), 0u);
  else
    TextEncodeInto(&which, UI_DISTRICT_TEXT_ANY);
  return TextEncodeParams(UI_DISTRICT_TEXT_ENTRY, uint32_t(TEXT_PARAM_SEGMENT_1), name.Ptr(),
                          uint32_t(TEXT_PARAM_SEGMENT_1 + 1), which.Ptr(), 0u);
}

uint32_t UiDistrictKeyValue(const UiDistrictKey& k) {
  const int32_t number = UiDistrictNumber(k.number);
  return UiDistrictEntryValue(k.territory, k.language,
                              number ? UI_DISTRICT_ENTRY_NUMBER : UI_DISTRICT_ENTRY_ANY, number);
}

bool UiDistrictEntryMatches(uint32_t value, uint32_t wanted) {
  const uint32_t kind = (wanted >> 12) & 0xF;
  if (((value >> 12) & 0xF) != kind) return false;
  if (kind == UI_DISTRICT_ENTRY_OTHER) return true;
  if ((value >> 16) != (wanted >> 16)) return false;
  return kind != UI_DISTRICT_ENTRY_NUMBER || (value & 0xFFF) == (wanted & 0xFFF);
}

void UiDistrictBuildEntries(const UiDistrictKey& c, const UiDistrictKey& s, TArray<uint32_t>* out) {
  out->SetCount(0);
  if (c.map < 0 || c.map >= UI_DISTRICT_MAP_NONE || !UiDistrictTerritoryIsValid(c.territory) ||
      c.language < 0 || c.language >= UI_DISTRICT_LANGUAGE_NONE)
    return;
  const auto add = [out](uint32_t value) {
    for (unsigned i = 0; i < out->Count(); ++i)
      if ((*out)[i] == value) return;
    out->Add(value);
  };
  const int32_t cNumber = UiDistrictNumber(c.number);
  // 2, 3: any district, then the numbered ones (and the current one above them).
  add(UiDistrictEntryValue(c.territory, c.language, UI_DISTRICT_ENTRY_ANY, 0));
  const int32_t n = UiDistrictCount(c.map, c.territory, c.language);
  for (int32_t i = 1; i <= n; ++i)
    add(UiDistrictEntryValue(c.territory, c.language, UI_DISTRICT_ENTRY_NUMBER, i));
  if (cNumber > n) add(UiDistrictEntryValue(c.territory, c.language, UI_DISTRICT_ENTRY_NUMBER, cNumber));
  // 4: the shown district when it is not among them.
  if (s.map != UI_DISTRICT_MAP_NONE && UiDistrictTerritoryIsValid(s.territory) && s.language >= 0 &&
      s.language < UI_DISTRICT_LANGUAGE_NONE) {
    const int32_t sNumber = UiDistrictNumber(s.number);
    if (s.territory != c.territory || s.language != c.language || (sNumber > n && sNumber != cNumber))
      add(UiDistrictKeyValue(s));
  }
  // 5: the territory's other languages that the player may read.
  const int32_t textLanguage = UiLanguageGet(0);
  TArray<int32_t> languages;
  TerritoryLanguages(c.territory, &languages);
  for (unsigned i = 0; i < languages.Count(); ++i) {
    const int32_t l = languages[i];
    if (l != c.language && (l == 0 || l == textLanguage))
      add(UiDistrictEntryValue(c.territory, l, UI_DISTRICT_ENTRY_ANY, 0));
  }
  // 6: another territory's districts, the international one, choose another.
  const int32_t account = GcApiGetAccountTerritory();
  if (MapKind(c.map) == KIND_MAP_MISSION && Compatible(account, UI_DISTRICT_INTERNATIONAL)) return;
  static constexpr int32_t kOrder[] = {0, 2, 1, 4, 3, 6, 5, UI_DISTRICT_INTERNATIONAL};
  bool found = false;
  for (int32_t t : kOrder) {
    if (!Compatible(account, t)) continue;
    TArray<int32_t> offered;
    TerritoryLanguages(t, &offered);
    for (unsigned i = 0; i < offered.Count() && !found; ++i)
      found = t != c.territory || offered[i] != c.language;
    if (found) break;
  }
  if (!found) return;
  if (c.territory == UI_DISTRICT_INTERNATIONAL) {
    int32_t t = int32_t(PrefGetValue(PREF_LAST_TERRITORY));
    int32_t l = int32_t(PrefGetValue(PREF_LAST_LANGUAGE));
    if (t > 6 || l > LANGUAGE_TEXT_MAX || !Compatible(account, t) || !Offers(t, l)) {
      t = account;
      const int32_t implied = UiDistrictImpliedLanguage(t);
      l = implied >= 0 ? implied
                       : int32_t(GameTerritoryCheckLanguage(
                             unsigned(t), textLanguage < 0 ? 0u : unsigned(textLanguage)));
    }
    add(UiDistrictEntryValue(t, l, UI_DISTRICT_ENTRY_ANY, 0));
  } else if (Compatible(account, UI_DISTRICT_INTERNATIONAL)) {
    add(UiDistrictEntryValue(UI_DISTRICT_INTERNATIONAL,
                             int32_t(GameTerritoryCheckLanguage(GAME_TERRITORIES, 0)),
                             UI_DISTRICT_ENTRY_ANY, 0));
  }
  add(UI_DISTRICT_VALUE_OTHER);
}

void UiDistrictRegions(int32_t accountTerritory, TArray<int32_t>* out) {
  out->SetCount(0);
  bool offered[UI_DISTRICT_REGIONS] = {};
  for (int32_t t = 0; t < int32_t(GAME_TERRITORIES); ++t)
    if (Compatible(accountTerritory, t)) offered[UiDistrictRegion(t)] = true;
  if (Compatible(accountTerritory, UI_DISTRICT_INTERNATIONAL))
    offered[UI_DISTRICT_REGION_INTERNATIONAL] = true;
  for (int32_t region : {0, 4, 3, 1, 2, 5})
    if (offered[region]) out->Add(region);
}

void UiDistrictLanguages(int32_t accountTerritory, int32_t region, TArray<int32_t>* out) {
  out->SetCount(0);
  if (region == UI_DISTRICT_REGION_INTERNATIONAL) {
    out->Add(int32_t(GameTerritoryCheckLanguage(GAME_TERRITORIES, 0)));
    return;
  }
  bool offered[UI_DISTRICT_LANGUAGE_NONE] = {};
  for (int32_t t = 0; t < int32_t(GAME_TERRITORIES); ++t) {
    if (UiDistrictRegion(t) != region || !Compatible(accountTerritory, t)) continue;
    TArray<int32_t> languages;
    TerritoryLanguages(t, &languages);
    for (unsigned i = 0; i < languages.Count(); ++i)
      if (languages[i] >= 0 && languages[i] < UI_DISTRICT_LANGUAGE_NONE) offered[languages[i]] = true;
  }
  for (int32_t l = 0; l < UI_DISTRICT_LANGUAGE_NONE; ++l)
    if (offered[l]) out->Add(l);
}

int32_t UiDistrictReadTerritory(int32_t region, int32_t language) {
  if (region < 0 || region >= UI_DISTRICT_REGIONS || language < 0 ||
      language >= UI_DISTRICT_LANGUAGE_NONE)
    return UI_DISTRICT_TERRITORY_NONE;
  switch (region) {
    case 0: return 0;
    case 1: return 6;
    case 2: return 5;
    case 4: return 2;
    case 5: return UI_DISTRICT_INTERNATIONAL;
    default:
      return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : UI_DISTRICT_TERRITORY_NONE;
  }
}

int32_t UiDistrictReadLanguage(int32_t territory, int32_t language) {
  if (!UiDistrictTerritoryIsValid(territory) || language < 0 || language >= UI_DISTRICT_LANGUAGE_NONE)
    return UI_DISTRICT_LANGUAGE_NONE;
  const int32_t implied = UiDistrictImpliedLanguage(territory);
  if (implied >= 0) return implied;
  return int32_t(GameTerritoryCheckLanguage(territory < 0 ? GAME_TERRITORIES : unsigned(territory),
                                            unsigned(language)));
}
