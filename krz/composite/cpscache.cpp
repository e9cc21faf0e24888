// The composite texture cache. A full-size texture request whose file has not
// been downloaded yet may be answered by doubling the half-size copy (file id
// + 1); the entry stays pending and is rebuilt by the first request that finds
// the full file.
#include "krz/composite/cpscache.h"

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/bytehash.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgmem.h"
#include "krz/composite/data/cpsdata.h"

namespace {

// Bit 31 separates the two variants of one file: id 0x500 is stored under 0x500 at full size and
// under 0x80000500 at half size. This works only while file ids themselves leave bit 31 clear.
constexpr uint32_t KEY_HALF = 0x80000000;
constexpr uint32_t TEXTURE_FLAGS = 0x40;

// The entry owns one reference to its texture, closed by Free. It must stay in place while it is
// in a table, because the table links through the member inside it.
struct CacheEntry {
  THashLink<CacheEntry> link;
  uint32_t key;
  uint32_t pending;
  HGrTexture texture;
};

THash<CacheEntry> s_textures{offsetof(CacheEntry, link)};
// Kept apart from the file textures because class ids and file ids are unrelated numbers: class 7
// and file 7 would otherwise share a key.
THash<CacheEntry> s_monsterSkins{offsetof(CacheEntry, link)};

CacheEntry* Find(THash<CacheEntry>& table, uint32_t key) {
  // The hash only narrows the search; the key comparison decides, so entries whose hashes agree
  // are not confused.
  for (CacheEntry* e = table.FindFirst(ByteHash32(key)); e; e = table.FindNext(e))
    if (e->key == key) return e;
  return nullptr;
}

void Free(THash<CacheEntry>& table, CacheEntry* entry) {
  // The entry is unlinked before it is deleted, as the link lives inside it. Closing drops only
  // the table's reference; handles given out earlier keep the texture alive.
  table.Remove(entry);
  HandleClose(entry->texture);
  delete entry;
}

// Takes over the caller's reference to the texture. It does not look for an existing entry, so
// callers make sure that the key is free.
void Insert(THash<CacheEntry>& table, uint32_t key, uint32_t pending, HGrTexture texture) {
  auto* entry = new CacheEntry{};
  entry->key = key;
  entry->pending = pending;
  entry->texture = texture;
  table.Add(entry, ByteHash32(key));
}

// The half-size file doubled, with one level more; null when it cannot be
// read or the double would pass the image library's limits (sides, block size)
// or the texture's (powers of two, at least 4).
HGrTexture BuildSubstitute(uint32_t fileId) {
  wchar path[FILE_ID_MAX_PATH];
  CompositeDataFileIdToPath(fileId + 1, path, FILE_ID_MAX_PATH);
  void** half = nullptr;
  uint32_t format = 0;
  ImgDims dims{};
  unsigned levels = 0;
  if (!GrImageLoadFile(path, &half, nullptr, &format, &dims, &levels)) return nullptr;
  const ImgDims doubled{dims.x * 2, dims.y * 2};
  // Tested before anything is allocated, since the allocation and the texture below are asserted
  // to succeed. A 1 x 1 half file, for example, would double to 2 x 2 and is refused for its
  // sides.
  const bool fits =
      dims.x <= IMG_FILE_MAX_SIDE / 2 && dims.y <= IMG_FILE_MAX_SIDE / 2 &&
      !GrTextureCheckDimsError(doubled) &&
      ImgMemCalcLayout(ImgFmtGetBitCount(format), ImgFmtGetBlockSize(format), doubled, levels + 1,
                       levels + 2, false)
                  .Total() +
              4096 <
          MAX_ALLOC;
  if (!fits) {
    GrImageFree(half);
    return nullptr;
  }
  void** image = GrImageAlloc(format, doubled, levels + 1, nullptr);
  ASSERT(image);
  // Only the top level is resampled. The half file's own levels then follow unchanged from image +
  // 1, so an 8 x 8 file with 4 levels becomes 16 x 16 with 5.
  GrImageResample(image, nullptr, format, doubled, half, nullptr, format, dims, 1.0f);
  GrImageBlt(image + 1, nullptr, format, half, nullptr, format, dims, levels, 0);
  HGrTexture texture = GrTextureCreate(image, format, doubled, levels + 1, TEXTURE_FLAGS);
  ASSERT(texture);
  GrImageFree(image);
  GrImageFree(half);
  return texture;
}

// A missing file still yields a texture, a placeholder, so the caller has something to draw;
// exists only decides whether the log is written.
HGrTexture LoadFromFile(uint32_t loadId, bool exists, bool dropTopLevel) {
  wchar path[FILE_ID_MAX_PATH];
  CompositeDataFileIdToPath(loadId, path, FILE_ID_MAX_PATH);
  HGrTexture texture = GrTextureCreateFromFile(path, TEXTURE_FLAGS);
  ASSERT(texture);
  if (!exists) LogMsg(2, u"Composite texture file %u missing.", loadId);
  if (dropTopLevel) GrTextureRemoveLevel(texture, true);
  return texture;
}

}  // namespace

HGrTexture CompositeCacheGetTexture(uint32_t fileId, uint32_t flags, uint32_t* pending) {
  ASSERT(fileId);
  const uint32_t key = (flags & COMPOSITE_CACHE_HALF) ? fileId | KEY_HALF : fileId;
  // HALF alone reads the half-size file, while HALF with SUBSTITUTE reads the full file and drops
  // its top level. Both use the same key, so whichever is loaded first answers later requests of
  // either form.
  const uint32_t loadId = (flags & 3) == COMPOSITE_CACHE_HALF ? fileId + 1 : fileId;
  // Asked on cache hits too, because this is how a pending entry learns that its file has arrived.
  const bool exists = FileArchiveHasFile(nullptr, loadId, 0);

  if (CacheEntry* entry = Find(s_textures, key)) {
    // Only a pending full-size entry whose file now exists falls through to be rebuilt. Without
    // the HALF flag loadId is the full file, so exists speaks of the right one.
    if (!entry->pending || (flags & COMPOSITE_CACHE_HALF) || !exists) {
      if (pending) *pending = entry->pending;
      return HandleDuplicate(entry->texture);
    }
    // The full file of a substitute has arrived: build anew.
    Free(s_textures, entry);
  }

  uint32_t entryPending = 0;
  HGrTexture texture = nullptr;
  if ((flags & 3) == 3) {
    texture = LoadFromFile(loadId, exists, true);
  } else if ((flags & COMPOSITE_CACHE_SUBSTITUTE) && !exists) {
    texture = BuildSubstitute(fileId);
    if (texture) entryPending = 1;
  }
  // Also reached when no substitute could be built; the placeholder is then stored with pending 0.
  if (!texture) texture = LoadFromFile(loadId, exists, false);
  // The table keeps the reference made above and the caller gets a duplicate, so each side closes
  // its own.
  Insert(s_textures, key, entryPending, texture);
  if (pending) *pending = entryPending;
  return HandleDuplicate(texture);
}

void CompositeCacheClear() {
  for (THash<CacheEntry>* table : {&s_textures, &s_monsterSkins})
    while (CacheEntry* entry = table->Head()) Free(*table, entry);
}

HGrTexture CompositeCacheFindMonsterSkin(uint32_t classId) {
  CacheEntry* entry = Find(s_monsterSkins, classId);
  return entry ? HandleDuplicate(entry->texture) : nullptr;
}

// The caller keeps its handle, as the table stores a duplicate. A class may be added only once
// between clears.
void CompositeCacheAddMonsterSkin(uint32_t classId, HGrTexture texture) {
  ASSERT(texture);
  ASSERT(!Find(s_monsterSkins, classId));
  Insert(s_monsterSkins, classId, 0, HandleDuplicate(texture));
}

unsigned CompositeCacheCountForTest() { return s_textures.Count(); }
