// The game UI API (see gmapi.h) and the skill icon cache's references.
#include "krz/ui/game/gmapi.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/str.h"
#include "krz/account/acctcli.h"
#include "krz/char/cli/charclimap.h"
#include "krz/const/constdata.h"
#include "krz/ui/game/controls/skillimage.h"
#include "krz/ui/game/controls/texturecache.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmskhelpers.h"
#include "krz/ui/game/gmskillimage.h"

namespace {

// Answers the UI's questions about display times, item types, map locations and skills, forwards
// camera calls, and owns a shared icon cache. Text ids come from fixed tables, with
// CONST_STRING_NONE where a type has no line. Location kinds combine constant map data with the
// character's and account's progress, read anew on each call. The icon cache lives from the first
// AddRefIconTextureCache to the matching last ReleaseIconTextureCache, and trimming it outside
// that span is fatal.
constexpr uint32_t kNoText = CONST_STRING_NONE;

// The description's top rank: 12 for a skill its attribute ranks, 15 for a
// title-track skill.
constexpr uint32_t kRankTopAttribute = 12;
constexpr uint32_t kRankTopTitle = 15;

constexpr unsigned kIconCacheTrim = 100;

// Words of a map's constant client record.
enum : unsigned {
  kMapWordWorld = 1,
  kMapWordKind = 3,
  kMapWordFlags = 4,
  kMapWordUnlock = 14,
};
constexpr uint32_t kMapFlagLockedUntilDone = 0x100;
constexpr uint32_t kMapUnlockNone = 1440;
constexpr uint32_t kLocationKindLocked = 10;
// Map 38 shows kind 5 once the character completed maps 20, 21 and 22 (bits
// 0x100000, 0x200000 and 0x400000 of the first word of its map flags).
constexpr uint32_t kMapGate = 38;
constexpr uint32_t kMapGateKindOpen = 5;
constexpr uint32_t kMapGateMask = 0x100000 | 0x200000 | 0x400000;

// Copies the bytes because the record is a plain byte array with no promised alignment; word 3 is
// read from bytes 12 to 15.
uint32_t MapWord(const uint8_t* record, unsigned word) {
  uint32_t value = 0;
  std::memcpy(&value, record + 4 * word, sizeof value);
  return value;
}

// {identified, flag B} text pairs of the types that have both.
struct TypeTexts {
  uint32_t type, identified, flagB;
};
constexpr TypeTexts kTypeTexts[] = {
    {2, 8624, 8636},     {5, 8625, 8637},     {15, 8626, 8638},    {26, 8627, 8639},
    {27, 8628, 8640},    {32, 21694, 21697},  {35, 39535, 39539},  {36, 39536, 39540},
};

}  // namespace

void GmApiSetCameraFov(float degrees) { GmCamSetFov(degrees); }

void GmApiSetCameraRotationSpeed(float speed) { GmCamSetRotationSpeed(speed); }

void GmApiCameraProject(const Vec2& point, float yaw, Vec3* eye, Vec3* target) {
  GmCamGetOverviewPlacement(point, yaw, eye, target);
}

// The length counts every character of the string, markup or coding included: 40 characters give 1
// + 40 * 0.075 = 4 seconds.
float GmApiGetTextSeconds(const wchar* text) {
  ASSERTMSG(text, "text");
  return 1.0f + 0.075f * float(StrLen(text));
}

uint32_t GmItemGetTypeText(uint32_t itemType, uint32_t flags) {
  // Tested before the type, so this flag wins over both other flags and even applies to types
  // without a text.
  if (flags & GM_ITEM_FLAG_TYPE_OVERRIDE) return 39906;
  const bool identified = flags & GM_ITEM_FLAG_IDENTIFIED;
  const bool flagB = flags & GM_ITEM_FLAG_TYPE_B;
  switch (itemType) {
    case 0:
    case 4:
    case 7:
    case 13:
    case 16:
    case 19:
      // These types have a text even with no flag set, and flag B makes no difference to them.
      return identified ? 53717 : 8629;
    case 12:
      return flagB ? 39659 : kNoText;
    case 22:
      return flagB ? 39660 : kNoText;
    case 24:
      return flagB ? 39661 : kNoText;
    default:
      break;
  }
  for (const TypeTexts& row : kTypeTexts) {
    if (row.type != itemType) continue;
    // Identified wins when both flags are set: type 2 then gives 8624, not 8636.
    if (identified) return row.identified;
    return flagB ? row.flagB : kNoText;
  }
  return kNoText;
}

uint32_t GmMapGetLocationKind(uint32_t mapId) {
  if (mapId == kMapGate) {
    const CBitArray* done = CharCliGetMapFlags();
    // With no flag words present the mask test fails, so the map counts as locked.
    const uint32_t word = done->Words() ? done->Word(0) : 0;
    return (word & kMapGateMask) == kMapGateMask ? kMapGateKindOpen : kLocationKindLocked;
  }
  const uint8_t* record = ConstMissionGetClientData(mapId);
  const uint32_t world = MapWord(record, kMapWordWorld);
  const uint32_t unlock = MapWord(record, kMapWordUnlock);
  // Every condition must hold for a lock. A map in world 4 with flag 0x100 and unlock 77 is locked
  // until it is completed or account bit 77 is set. The sentinel is ruled out before TestBit, so
  // it is never used as a bit index.
  if ((world == 4 || world == 5) && (MapWord(record, kMapWordFlags) & kMapFlagLockedUntilDone) &&
      !CharCliMapGetCompletion(mapId) && unlock != kMapUnlockNone &&
      !AccountCliFlagGetBits().TestBit(unlock)) {
    return kLocationKindLocked;
  }
  return MapWord(record, kMapWordKind);
}

const wchar* GmApiSkillDescription(uint32_t skill, uint32_t flag) {
  const uint8_t* record = ConstSkillGetData(skill);
  const uint32_t top =
      record[CONST_SKILL_TITLE_BYTE] == CONST_SKILL_TITLE_NONE ? kRankTopAttribute : kRankTopTitle;
  return GmSkillGetDescription(skill, 0, top, flag);
}

namespace Controls::SkillImage {

TextureCache* s_iconTextureCache;
uint32_t s_iconTextureCacheReferenceCount;

void AddRefIconTextureCache() {
  // Only the step from 0 to 1 creates the cache; later callers share it.
  if (s_iconTextureCacheReferenceCount++ == 0) {
    ASSERTMSG(!s_iconTextureCache, "!Controls::SkillImage::s_iconTextureCache");
    s_iconTextureCache = new TextureCache;
  }
}

void ReleaseIconTextureCache() {
  ASSERTMSG(s_iconTextureCacheReferenceCount, "Controls::SkillImage::s_iconTextureCacheReferenceCount");
  if (--s_iconTextureCacheReferenceCount) return;
  ASSERTMSG(s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
  delete s_iconTextureCache;
  // Must be null again, or the assertion in the next first AddRefIconTextureCache would fail.
  s_iconTextureCache = nullptr;
}

void TrimIconTextureCache() {
  ASSERTMSG(s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
  s_iconTextureCache->Trim(kIconCacheTrim);
}

void PreloadIcons(uint32_t count, const uint32_t* fileIds) { SkillImagePreloadIcons(count, fileIds); }

}  // namespace Controls::SkillImage
