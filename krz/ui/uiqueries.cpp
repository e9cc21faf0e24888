// The UI's services that ask the neighbours of uiapicalls.h: interface
// sounds, the preferred district of a map and skill images.
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "krz/const/constdata.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiapicalls.h"
#include "net/gamelib/gmterritory.h"

namespace {

const UiApiCalls& Calls() { return UiApiGetCalls(); }

// Value preferences of the last visited district.
constexpr unsigned kPrefDistrictLanguage = 3;
constexpr unsigned kPrefDistrictTerritory = 4;
// Territories 7 and above name none.
constexpr int32_t kTerritories = 7;
// District languages 11 and above are not offered.
constexpr uint32_t kDistrictLanguages = 11;
// The map type that offers international districts.
constexpr uint32_t kMapTypeInternational = 19;

}  // namespace

HSound UiPlaySound(uint32_t fileId, bool loop) {
  // No file (a record of zeros) plays nothing.
  if (!fileId) return nullptr;
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  return Calls().sndPlay(path, loop ? UI_SOUND_FLAGS_LOOP : UI_SOUND_FLAGS);
}

void UiGetPreferredDistrict(uint32_t mapId, int32_t* territory, int32_t* language) {
  ASSERTMSG(mapId != CONST_MISSION_MAPS, "MISSIONS != mission");
  ASSERTMSG(territory, "preferredTerritory");
  ASSERTMSG(language, "preferredLanguage");
  int32_t t = int32_t(PrefGetValue(kPrefDistrictTerritory));
  uint32_t l = PrefGetValue(kPrefDistrictLanguage);
  if (t >= kTerritories) {
    t = Calls().gcApiGetTerritory();
    if (t >= kTerritories) t = Calls().gcApiGetAccountTerritory();
  }
  auto fits = [t](uint32_t lang) {
    return lang < kDistrictLanguages && GameTerritoryCheckLanguage(unsigned(t), lang) == lang;
  };
  if (!fits(l)) {
    const uint32_t district = Calls().missionCliGetDistrictLanguage();
    l = fits(district) ? district : GameTerritoryCheckLanguage(unsigned(t), district);
  }
  if (Calls().mapGetType(mapId) == kMapTypeInternational &&
      GameTerritoryIsCompatible(unsigned(Calls().gcApiGetAccountTerritory()),
                                GAME_DISTRICT_INTERNATIONAL)) {
    t = GAME_DISTRICT_INTERNATIONAL;
    l = GameTerritoryCheckLanguage(unsigned(t), l);
  }
  *territory = t;
  *language = int32_t(l);
}

uint32_t UiSkillChooseImage(const uint8_t* record, bool altArt) {
  uint32_t image, alternate;
  std::memcpy(&image, record + CONST_SKILL_FILE_A_BYTE, sizeof(image));
  std::memcpy(&alternate, record + CONST_SKILL_FILE_B_BYTE, sizeof(alternate));
  return alternate && altArt ? alternate : image;
}

uint32_t UiSkillGetImageFile(uint32_t skillId) {
  if (skillId >= CONST_SKILLS) return 0;
  return UiSkillChooseImage(ConstSkillGetData(skillId), Calls().missionCliIsAltArtTerritory());
}
