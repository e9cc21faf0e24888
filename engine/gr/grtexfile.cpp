// The 2-D textures' file cache: entries by (name, key), loaded through the
// file engine and decoded with the image-file bridge, at most about 64 KB of
// files per frame and each pending entry looked at no more than once every 10
// frames. Names compare exactly: file names on Linux are case-sensitive.
#include <cstddef>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/bytehash.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex2d.h"

struct CGrTextureFileEntry {
  THashLink<CGrTextureFileEntry> m_link;
  wchar* m_name;
  uint32_t m_key;
  uint32_t m_lastTry;
  CIGrTexture2dData* m_data;
  HFile m_file;
  bool m_pending;
  bool m_notFound;  // a path that could not be opened
  CGrTextureFileEntry* m_prev;
  CGrTextureFileEntry* m_next;
};

namespace {

constexpr uint32_t RETRY_FRAMES = 10;
constexpr unsigned STEP_BYTES = 65535;

THash<CGrTextureFileEntry> s_cache(offsetof(CGrTextureFileEntry, m_link));
CGrTextureFileEntry* s_pendingHead = nullptr;
CGrTextureFileEntry* s_pendingTail = nullptr;
uint32_t s_frame = 0;

uint32_t HashOf(const wchar* name, uint32_t key) {
  return ByteHash(name, size_t(StrLen(name)) * sizeof(wchar)) ^ key;
}

bool IsFileIdName(const wchar* name) { return name[0] >= 256; }

// "%#08x" of a file id, else the path.
void Printable(const wchar* name, char* out, unsigned bytes) {
  if (IsFileIdName(name))
    snprintf(out, bytes, "%#08x", FileIdFromPath(name));
  else
    StrToUtf8(out, name, bytes);
}

void LogTexture(const char* format, const wchar* name) {
  char printable[1024];
  Printable(name, printable, sizeof(printable));
  LogMsgA(2, format, printable);
}

void Unpend(CGrTextureFileEntry* entry) {
  if (!entry->m_pending) return;
  (entry->m_prev ? entry->m_prev->m_next : s_pendingHead) = entry->m_next;
  (entry->m_next ? entry->m_next->m_prev : s_pendingTail) = entry->m_prev;
  entry->m_prev = entry->m_next = nullptr;
  entry->m_pending = false;
}

void PendAtTail(CGrTextureFileEntry* entry) {
  Unpend(entry);
  entry->m_prev = s_pendingTail;
  entry->m_next = nullptr;
  (s_pendingTail ? s_pendingTail->m_next : s_pendingHead) = entry;
  s_pendingTail = entry;
  entry->m_pending = true;
}

// One poll; total receives the bytes decoded.
void Poll(CGrTextureFileEntry* entry, bool blocking, unsigned* total) {
  if (!entry->m_pending) return;
  if (!entry->m_file) {
    unsigned error = 0;
    entry->m_file = FileOpen(entry->m_name, FILE_OPEN_READ, &error);
    if (!entry->m_file) {
      // An archive file may still arrive: tried again later. A path fails.
      if (IsFileIdName(entry->m_name)) return;
      LogTexture("Texture '%s' file not found", entry->m_name);
      entry->m_notFound = true;
      Unpend(entry);
      entry->m_data->SetPlaceholder();
      return;
    }
  }
  if (!blocking && !FileIsReady(entry->m_file)) return;
  unsigned bytes = 0;
  const void* data = FileLock(entry->m_file, &bytes);
  *total += bytes;
  void** levels = nullptr;
  uint32_t format = GR_FORMATS;
  ImgDims dims{0, 0};
  unsigned count = 0;
  const bool decoded = GrImageDecode(bytes, data, &levels, nullptr, &format, &dims, &count);
  FileUnlock(entry->m_file, data);
  HandleClose(entry->m_file);
  entry->m_file = nullptr;
  Unpend(entry);
  const char* error = nullptr;
  if (!decoded)
    error = "Texture '%s' format unrecognized";
  else if (dims.x < 4 || dims.y < 4)
    error = "Texture '%s' dimensions too small";
  else if (!MathIsPow2(dims.x) || !MathIsPow2(dims.y))
    error = "Texture '%s' dimensions not a power of two";
  if (error) {
    LogTexture(error, entry->m_name);
    GrImageFree(levels);
    entry->m_data->SetPlaceholder();
    return;
  }
  entry->m_data->StoreBits(levels, format, dims, count, 0, true);
}

}  // namespace

void GrTextureFilePoll(CGrTextureFileEntry* entry, bool blocking) {
  unsigned total = 0;
  Poll(entry, blocking, &total);
}

void GrTextureFileEntryDestroy(CGrTextureFileEntry* entry) {
  Unpend(entry);
  s_cache.Remove(entry);
  if (entry->m_file) HandleClose(entry->m_file);
  entry->m_data->m_file = nullptr;
  MemFree(entry->m_name);
  delete entry;
}

unsigned GrTextureFilePendingCount() {
  unsigned n = 0;
  for (CGrTextureFileEntry* e = s_pendingHead; e; e = e->m_next) ++n;
  return n;
}

void GrTextureFileFrameStep() {
  ++s_frame;
  unsigned total = 0;
  // Each entry at most once: the ones polled move to the tail.
  unsigned remaining = GrTextureFilePendingCount();
  while (remaining-- && s_pendingHead) {
    CGrTextureFileEntry* entry = s_pendingHead;
    if (s_frame - entry->m_lastTry < RETRY_FRAMES) break;
    entry->m_lastTry = s_frame;
    PendAtTail(entry);
    Poll(entry, false, &total);
    if (total > STEP_BYTES) break;
  }
}

HGrTexture GrTextureCreateFromFile(const wchar* filename, uint32_t flags) {
  ASSERTMSG(filename, "filename");
  ASSERTMSG(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP), "!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP)");
  ASSERT(PropIsInteractive());
  const uint32_t normalised = GrTextureNormaliseFlags(flags);
  const uint32_t key = (normalised & GR_TEXTURE_SINGLE_LEVEL) ? 0 : 1;
  const uint32_t hash = HashOf(filename, key);
  for (CGrTextureFileEntry* e = s_cache.FindFirst(hash); e; e = s_cache.FindNext(e)) {
    if (e->m_key != key || StrCmp(e->m_name, filename) != 0) continue;
    CIGrTexture2dData* data = e->m_data;
    uint32_t merged = data->m_flags | normalised;
    if (merged & (GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION))
      merged &= ~DDI_TEXTURE_TRANSFER_DEVICE;
    data->m_flags = merged;
    CGrTextureRef* ref;
    if (!(flags & GR_TEXTURE_ENABLE_MODIFICATION) && data->m_readOnlyTexture)
      ref = data->m_readOnlyTexture;
    else
      ref = GrTextureRefCreate(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION));
    return GrTextureRefCreateHandle(ref);
  }
  auto* data = new CIGrTexture2dData(normalised);
  auto* entry = new CGrTextureFileEntry{};
  const unsigned chars = StrLen(filename) + 1;
  entry->m_name = static_cast<wchar*>(ALLOC(size_t(chars) * sizeof(wchar)));
  memcpy(entry->m_name, filename, size_t(chars) * sizeof(wchar));
  entry->m_key = key;
  entry->m_data = data;
  data->m_file = entry;
  s_cache.Add(entry, hash);
  // The first poll counts as a load attempt: the pending list stays ordered
  // by last try.
  entry->m_lastTry = s_frame;
  PendAtTail(entry);
  GrTextureFilePoll(entry, false);
  HGrTexture texture = GrTextureRefCreateHandle(
      GrTextureRefCreate(data, !(flags & GR_TEXTURE_ENABLE_MODIFICATION)));
  if (entry->m_notFound) {
    // A path that could not be opened: the entry goes, the placeholder stays.
    GrTextureFileEntryDestroy(entry);
  }
  return texture;
}
