// The icon caches and skill icon composition. Item, PvP item, PvP unlock and
// skill icons are textures built from content files (some composed and dyed at
// run time); each kind has one process-wide cache of the most recently used
// textures that releases the least recently used one when it is full. Skill
// icons are composed into frame image lists with their frame overlays.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/frame/frimglist.h"

// A cache of at most maxCount textures by 32-bit key, least recently used
// released first. The textures belong to the cache. The destructor frees memory
// only (it runs at exit, after the graphics device is gone); Clear releases the
// textures. A texture made while its file was not there yet (a stand-in,
// marked by WaitForFile) is made again by the first Get after the file is in
// the archive.
class UiIconCache {
 public:
  explicit UiIconCache(uint32_t maxCount);
  virtual ~UiIconCache();
  UiIconCache(const UiIconCache&) = delete;
  UiIconCache& operator=(const UiIconCache&) = delete;

  // The key's texture, made with CreateTexture when missing; it becomes the
  // most recently used. Owned by the cache.
  HGrTexture Get(uint32_t key);
  // Drops the key's entry and releases its texture; false when not cached.
  bool Forget(uint32_t key);
  // Drops every entry, releasing the textures.
  void Clear();
  uint32_t Count() const { return m_count; }
  uint32_t MaxCount() const { return m_maxCount; }

 protected:
  // Builds the texture of a missing key.
  virtual HGrTexture CreateTexture(uint32_t key) = 0;
  // Called by a maker whose texture is a stand-in until the content file
  // arrives (file 0: the texture is final).
  void WaitForFile(uint32_t fileId) { m_makingWaitFile = fileId; }

  // The key: a 32-bit id, hashed by one multiply and a fold (the ids are
  // small and dense; the slot is the hash's low bits).
  struct Key {
    uint32_t m_value = 0;
    Key() = default;
    explicit Key(uint32_t value) : m_value(value) {}
    uint32_t GetHash() const {
      const uint32_t h = m_value * 0x9E3779B1u;
      return h ^ (h >> 15);
    }
    bool operator==(const Key& other) const { return m_value == other.m_value; }
  };
  struct Entry : Key {
    THashLink<Entry> m_hashLink;
    TLink<Entry> m_recentLink;
    HGrTexture m_texture = nullptr;
    uint32_t m_waitFile = 0;  // the file whose arrival replaces the texture
  };
  // Get with a maker for a missing key (called with the new entry's key).
  template <class Maker>
  HGrTexture GetWith(uint32_t key, Maker&& maker);

 private:
  Entry* Insert(uint32_t key, HGrTexture texture);
  // The entry made again when its file has arrived (null then), else itself.
  Entry* Refresh(Entry* entry);
  void Touch(Entry* entry);
  void Destroy(Entry* entry, bool release);

  uint32_t m_maxCount;
  uint32_t m_count = 0;
  uint32_t m_makingWaitFile = 0;  // WaitForFile's file during a maker's call
  Entry* m_last = nullptr;  // the most recently used entry; never a waiting one
  TListDeclare<Entry, &Entry::m_recentLink> m_recent;  // least recently used first
  THashTableDeclare<Entry, Key, &Entry::m_hashLink> m_table;
};

template <class Maker>
HGrTexture UiIconCache::GetWith(uint32_t key, Maker&& maker) {
  // The same key again (one icon drawn every frame) needs no search.
  if (m_last && m_last->m_value == key) return m_last->m_texture;
  Entry* entry = m_table.Find(Key(key));
  if (entry && entry->m_waitFile) entry = Refresh(entry);
  if (!entry) {
    m_makingWaitFile = 0;
    HGrTexture texture = maker();
    entry = Insert(key, texture);
  }
  Touch(entry);
  return entry->m_texture;
}

// Key of a PvP item icon: index x 340 + variant.
constexpr uint32_t UI_ICON_PVP_VARIANTS = 340;

// Cache sizes.
constexpr uint32_t UI_ICON_ITEM_MAX = 54;
constexpr uint32_t UI_ICON_PVP_ITEM_MAX = 54;
constexpr uint32_t UI_ICON_PVP_UNLOCK_MAX = 54;
constexpr uint32_t UI_ICON_SKILL_MAX = 64;

// The process-wide caches.
UiIconCache& UiIconItemCache();
UiIconCache& UiIconPvpUnlockCache();
UiIconCache& UiIconSkillCache();
class UiIconPvpItemCacheType;
UiIconPvpItemCacheType& UiIconPvpItemCache();

// The PvP item cache: keyed by index x 340 + variant. Get(key) opens the key
// as a content file id (texture flags 0x50); Get(index, variant) dyes the PvP
// item's icon.
class UiIconPvpItemCacheType : public UiIconCache {
 public:
  using UiIconCache::UiIconCache;
  using UiIconCache::Get;
  HGrTexture Get(uint32_t index, uint32_t variant);

 protected:
  HGrTexture CreateTexture(uint32_t key) override;
  virtual HGrTexture CreateTexture(uint32_t index, uint32_t variant);
};

// Duplicates of the cached textures (HandleDuplicate): the caller releases them.
// An index beyond the PvP item or unlock table gives none (null).
HGrTexture UiIconGetItemTexture(uint32_t itemId);
HGrTexture UiIconGetPvpItemTexture(uint32_t pvpIndex, uint32_t variant);
HGrTexture UiIconGetPvpUnlockTexture(uint32_t unlockIndex);

// Makes the skill overlay image list (content file 104946, 5 images of
// 56 x 56). Called when the character creation screen and the game view start.
void UiIconInitOverlays();
// Releases the overlay list and the empty-slot texture and empties the four
// caches. Called when the character creation screen and the game view end,
// before the graphics device goes.
void UiIconShutdown();

// UiIconCreateImageList flag: images with the frame overlay layer.
constexpr uint32_t UI_ICON_LIST_OVERLAY_LAYER = 0x1;
// A frame image list of 56 x 56 icon images; the caller owns it.
HFrameImageList UiIconCreateImageList(uint32_t imageCount, uint32_t flags);

// UiIconDraw flags.
constexpr uint32_t UI_ICON_DRAW_DIMMED = 0x1;
constexpr uint32_t UI_ICON_DRAW_EMPTY = 0x4;
constexpr uint32_t UI_ICON_DRAW_OVERLAY3 = 0x8;
constexpr uint32_t UI_ICON_DRAW_OVERLAY4 = 0x10;
// Composes a skill icon (skill id 0: none) with its overlays into an image slot.
void UiIconDraw(HFrameImageList list, uint32_t index, uint32_t skillId, uint32_t flags);
// Sets an image slot from an image file (texture flags 0x50) under overlay 0.
void UiIconDrawFile(HFrameImageList list, uint32_t index, const wchar* filename);

// Drops the item's cached icon and broadcasts notice 0x10000172 with the item id
// (also when it was not cached), so that windows showing it ask again.
void UiIconForgetItem(uint32_t itemId);
// The same without the notice.
void UiIconForgetItemQuiet(uint32_t itemId);

// The notice broadcast by UiIconForgetItem.
constexpr uint32_t UI_ICON_NOTICE_ITEM_CHANGED = 0x10000172;
