// The icon caches and skill icon composition (see uiicon.h).
#include "krz/ui/uiicon.h"

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiicon_internal.h"

// --- the four caches

namespace {

// Supplies icon textures through four caches and composes them into image list slots. A request
// runs from a getter through the cache's Get, which calls CreateTexture only for a missing or
// outdated key; the UiIconGet...Texture functions then return a duplicate handle. Drawing goes
// through the s_calls table and takes its overlays from s_overlaysSkills, so UiIconInitOverlays
// has to run before the first draw. UiIconShutdown undoes both parts, after which they can be
// started again.
constexpr uint32_t kTextureFlagsIcon = 0x50;
constexpr uint32_t kFileEmptySlot = 122685;
constexpr uint32_t kFileOverlays = 104946;
// UiIconDraw uses images 0 to 4: 0 for a skill or an empty slot, 1 for no skill, 2 for elite
// skills, 3 and 4 by flag.
constexpr uint32_t kOverlayCount = 5;
constexpr ImgDims kIconDims{56, 56};

// Does not report a file to wait for, so the caches treat the texture as final.
HGrTexture OpenFileTexture(uint32_t fileId, uint32_t flags) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  return GrTextureCreateFromFile(path, flags);
}

class ItemCache final : public UiIconCache {
 public:
  using UiIconCache::UiIconCache;

 protected:
  HGrTexture CreateTexture(uint32_t key) override {
    uint32_t waitFile = 0;
    HGrTexture texture = CompositeLoadItemUiTexture(key, &waitFile);
    // Has to happen before the maker returns: GetWith clears the noted file just before calling
    // it, and the note applies to this one texture. A waitFile still 0 marks the texture as final.
    WaitForFile(waitFile);
    return texture;
  }
};

class PvpUnlockCache final : public UiIconCache {
 public:
  using UiIconCache::UiIconCache;

 protected:
  HGrTexture CreateTexture(uint32_t key) override {
    // The key is not checked here. UiIconGetPvpUnlockTexture checks the range first, and code that
    // calls the cache's Get directly must do the same.
    const uint8_t* record = ConstItemPvpGetUnlock(key);
    uint32_t waitFile = 0;
    HGrTexture texture =
        CompositeLoadUiTextureFlags(LoadU32(record + ITEM_PVP_UNLOCK_FIRST_WORD_BYTE),
                                    LoadU32(record + ITEM_PVP_UNLOCK_FLAGS_BYTE), &waitFile);
    WaitForFile(waitFile);
    return texture;
  }
};

class SkillCache final : public UiIconCache {
 public:
  using UiIconCache::UiIconCache;

 protected:
  // A skill without an image (file 0) has no texture: the slot shows its
  // overlays only.
  HGrTexture CreateTexture(uint32_t key) override {
    const uint32_t file = UiSkillGetImageFile(key);
    if (!file) {
      LOG_MSG_ONCE_A(1, "Skill %u has no icon image", key);
      // GetWith stores the null under the key like a texture, so callers of Get must expect null.
      return nullptr;
    }
    return OpenFileTexture(file, kTextureFlagsIcon);
  }
};

ItemCache s_items(UI_ICON_ITEM_MAX);
UiIconPvpItemCacheType s_pvpItems(UI_ICON_PVP_ITEM_MAX);
PvpUnlockCache s_pvpUnlocks(UI_ICON_PVP_UNLOCK_MAX);
SkillCache s_skills(UI_ICON_SKILL_MAX);

HFrameImageList s_overlaysSkills = nullptr;
// Opened by the first empty-slot draw and kept until UiIconShutdown.
HGrTexture s_emptySlot = nullptr;

// --- the drawing calls (a test replaces them)

const UiIconDrawCalls kRealCalls = {
    FrameImageListSetImage,
    FrameImageListCopyImage,
    FrameImageListGetImageBits,
    GrTextureAdjustColor,
};
// Only the address is kept, so a replacement table must outlive its use.
const UiIconDrawCalls* s_calls = &kRealCalls;

// The cache may release its own handle at any later Get; the duplicate keeps the texture alive for
// the caller.
HGrTexture DuplicateOrNull(HGrTexture texture) {
  return texture ? HandleDuplicate(texture) : nullptr;
}

// The skill record of a skill id from server data, or null (logged once) when
// the id lies beyond the skill table.
const uint8_t* SkillRecord(uint32_t skillId) {
  if (skillId < CONST_SKILLS) return ConstSkillGetData(skillId);
  LOG_MSG_ONCE_A(1, "Skill icon of skill %u beyond the skill table drawn as no skill", skillId);
  return nullptr;
}

}  // namespace

HGrTexture UiIconPvpItemCacheType::Get(uint32_t index, uint32_t variant) {
  // Index 5 with variant 1 gives 5 x 340 + 1 = 1701. The variant must stay below 340, since index
  // 5 with variant 340 would give 2040, the key of index 6 with variant 0.
  const uint32_t key = index * UI_ICON_PVP_VARIANTS + variant;
  ASSERTMSG(key, "id");
  // The lambda carries index and variant to the maker, which therefore need not split the key
  // again.
  return GetWith(key, [&] { return CreateTexture(index, variant); });
}

HGrTexture UiIconPvpItemCacheType::CreateTexture(uint32_t key) {
  return OpenFileTexture(key, kTextureFlagsIcon);
}

HGrTexture UiIconPvpItemCacheType::CreateTexture(uint32_t index, uint32_t variant) {
  const uint8_t* record = ConstItemPvpGetItem(index);
  uint32_t waitFile = 0;
  HGrTexture texture = CompositeLoadUiTextureColored(
      LoadU32(record + ITEM_PVP_ITEM_FILE_BYTE), LoadU32(record + ITEM_PVP_ITEM_FLAGS_BYTE),
      uint16_t(variant), uint8_t(LoadU32(record + ITEM_PVP_ITEM_COLOR_BYTE)), &waitFile);
  WaitForFile(waitFile);
  return texture;
}

UiIconCache& UiIconItemCache() { return s_items; }
UiIconPvpItemCacheType& UiIconPvpItemCache() { return s_pvpItems; }
UiIconCache& UiIconPvpUnlockCache() { return s_pvpUnlocks; }
UiIconCache& UiIconSkillCache() { return s_skills; }

HGrTexture UiIconGetItemTexture(uint32_t itemId) {
  ASSERTMSG(itemId, "itemId");
  return DuplicateOrNull(s_items.Get(itemId));
}

// PvP item and unlock indexes come with the items and unlocks of server data:
// one beyond its table has no record and gets no icon (logged once).
HGrTexture UiIconGetPvpItemTexture(uint32_t pvpIndex, uint32_t variant) {
  ASSERTMSG(pvpIndex, "pvpIndex");
  // Must come before Get, because the maker reads the record without a check of its own.
  if (pvpIndex >= ITEM_PVP_ITEM_COUNT) {
    LOG_MSG_ONCE_A(1, "PvP item icon of index %u beyond the PvP item table", pvpIndex);
    return nullptr;
  }
  return DuplicateOrNull(s_pvpItems.Get(pvpIndex, variant));
}

HGrTexture UiIconGetPvpUnlockTexture(uint32_t unlockIndex) {
  ASSERTMSG(unlockIndex, "unlockIndex");
  if (unlockIndex >= ITEM_PVP_UNLOCK_COUNT) {
    LOG_MSG_ONCE_A(1, "PvP unlock icon of index %u beyond the PvP unlock table", unlockIndex);
    return nullptr;
  }
  return DuplicateOrNull(s_pvpUnlocks.Get(unlockIndex));
}

// --- overlays and image lists

void UiIconInitOverlays() {
  // A second call without UiIconShutdown between would overwrite the only handle to the first
  // list.
  ASSERTMSG(!s_overlaysSkills, "!s_overlaysSkills");
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kFileOverlays, path);
  s_overlaysSkills =
      FrameImageListCreateFromArt(0, 7, 18, kIconDims, {256, 128}, path, kOverlayCount);
}

void UiIconShutdown() {
  if (s_overlaysSkills) HandleClose(s_overlaysSkills);
  // Setting both handles to null lets UiIconInitOverlays pass its assertion and the empty slot be
  // opened anew.
  s_overlaysSkills = nullptr;
  if (s_emptySlot) HandleClose(s_emptySlot);
  s_emptySlot = nullptr;
  s_items.Clear();
  s_pvpItems.Clear();
  s_pvpUnlocks.Clear();
  s_skills.Clear();
}

HFrameImageList UiIconCreateImageList(uint32_t imageCount, uint32_t flags) {
  HFrameImageList list;
  if (flags & UI_ICON_LIST_OVERLAY_LAYER) {
    list = FrameImageListCreate(15, 7, 18, kIconDims, imageCount);
    FrameImageListAddLayer(list, 0, 7, 18);
  } else {
    list = FrameImageListCreate(21, 0, 0x100000, kIconDims, imageCount);
    FrameImageListAddLayer(list, 0, 7, 0);
  }
  FrameImageListSetMaterialFlags(list, 2, 0);
  return list;
}

// --- composing

void UiIconDraw(HFrameImageList list, uint32_t index, uint32_t skillId, uint32_t flags) {
  const UiIconDrawCalls& c = *s_calls;
  const uint8_t* skill = skillId ? SkillRecord(skillId) : nullptr;
  // The empty flag wins over a skill id: the slot then shows no skill picture, even for a valid
  // skill.
  if (flags & UI_ICON_DRAW_EMPTY) {
    if (!s_emptySlot) s_emptySlot = OpenFileTexture(kFileEmptySlot, 0);
    c.setImage(list, index, s_emptySlot, {0, 0}, 0, 0);
    c.copyImage(list, index, s_overlaysSkills, 0, 2);
  } else if (skill) {
    // This handle is borrowed from the cache and must not be closed here.
    if (HGrTexture texture = s_skills.Get(skillId)) c.setImage(list, index, texture, {4, 4}, 0, 0);
    c.copyImage(list, index, s_overlaysSkills, 0, 2);
    if (LoadU32(skill + CONST_SKILL_FLAGS_BYTE) & CONST_SKILL_FLAG_ELITE)
      c.copyImage(list, index, s_overlaysSkills, 2, 3);
  } else {
    // Reached for skill id 0 and also for an id beyond the skill table, where SkillRecord gives
    // null.
    c.copyImage(list, index, s_overlaysSkills, 1, 2);
  }
  if (flags & UI_ICON_DRAW_OVERLAY4) c.copyImage(list, index, s_overlaysSkills, 4, 3);
  if (flags & UI_ICON_DRAW_OVERLAY3) c.copyImage(list, index, s_overlaysSkills, 3, 3);
  // Dimming comes last because it reads back the composed slot; an overlay copied afterwards would
  // stay bright.
  if (flags & UI_ICON_DRAW_DIMMED) {
    Vec2 texDims, texPos;
    HGrTexture bits = c.getImageBits(list, index, &texDims, &texPos);
    if (bits) {
      c.adjustColor(bits, 0, 1, 0, 0.25f, 1);
      // The bits were read from this very slot, so they go back at 0,0, without the 4,4 offset
      // used for skill textures.
      c.setImage(list, index, bits, {0, 0}, 0, 0);
      // The read-back handle belongs to this function, unlike the cached one above.
      HandleClose(bits);
    }
  }
}

void UiIconDrawFile(HFrameImageList list, uint32_t index, const wchar* filename) {
  ASSERTMSG(filename && filename[0], "filename && filename[0]");
  const UiIconDrawCalls& c = *s_calls;
  if (HGrTexture texture = GrTextureCreateFromFile(filename, kTextureFlagsIcon)) {
    c.setImage(list, index, texture, {0, 0}, 0, 0);
    // File textures bypass the caches: each call opens the file again and releases its handle
    // here.
    HandleClose(texture);
  }
  c.copyImage(list, index, s_overlaysSkills, 0, 2);
}

void UiIconForgetItem(uint32_t itemId) {
  // The entry goes before the broadcast, so a window that asks again while handling the notice
  // gets a newly made icon.
  UiIconForgetItemQuiet(itemId);
  // The id itself travels in the pointer argument; receivers cast it back and must not dereference
  // it.
  FrameBroadcast(UI_ICON_NOTICE_ITEM_CHANGED, reinterpret_cast<void*>(uintptr_t(itemId)), nullptr);
}

// Duplicates handed out earlier stay valid, as only the cache's own handle is released.
void UiIconForgetItemQuiet(uint32_t itemId) { s_items.Forget(itemId); }

// --- test support

void UiIconSetDrawCalls(const UiIconDrawCalls* calls) { s_calls = calls ? calls : &kRealCalls; }
// The handle stays owned by this module, so callers must not close it.
HFrameImageList UiIconGetOverlays() { return s_overlaysSkills; }
