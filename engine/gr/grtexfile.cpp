// The 2-D textures' file cache: entries by (name, key), loaded through the
// file engine and decoded with the image-file bridge a bounded amount per
// frame (grtexfilecache.h). A texture whose pixels were handed to the device
// reads its file again when they are needed.
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "base/rtl/prop.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexfilecache.h"

namespace {

CIGrTexture2dData* DataOf(CGrTextureFileEntry* entry) {
  return static_cast<CIGrTexture2dData*>(entry->m_data);
}

// Decodes the file's bytes; false (after logging, with nothing kept) for a
// file the texture cannot use.
bool Decode(CGrTextureFileEntry* entry, const void* bytes, unsigned byteCount, void*** levels,
            uint32_t* format, ImgDims* dims, unsigned* count) {
  const bool decoded = GrImageDecode(byteCount, bytes, levels, nullptr, format, dims, count);
  const char* error = nullptr;
  if (!decoded)
    error = "Texture '%s' format unrecognized";
  else if (dims->x < 4 || dims->y < 4)
    error = "Texture '%s' dimensions too small";
  else if (!MathIsPow2(dims->x) || !MathIsPow2(dims->y))
    error = "Texture '%s' dimensions not a power of two";
  if (!error) return true;
  CGrTextureFileCache::Log(error, entry->m_name);
  GrImageFree(*levels);
  *levels = nullptr;
  return false;
}

void Load(CGrTextureFileEntry* entry, const void* bytes, unsigned byteCount) {
  void** levels = nullptr;
  uint32_t format = GR_FORMATS;
  ImgDims dims{0, 0};
  unsigned count = 0;
  if (!Decode(entry, bytes, byteCount, &levels, &format, &dims, &count)) {
    DataOf(entry)->SetPlaceholder();
    return;
  }
  DataOf(entry)->StoreBits(levels, format, dims, count, 0, true);
}

// The same file again for pixels the device was given: the description the
// driver built its copy from stays, so nothing is invalidated.
void Reload(CGrTextureFileEntry* entry, const void* bytes, unsigned byteCount) {
  void** levels = nullptr;
  uint32_t format = GR_FORMATS;
  ImgDims dims{0, 0};
  unsigned count = 0;
  if (!Decode(entry, bytes, byteCount, &levels, &format, &dims, &count)) return;
  DataOf(entry)->RestoreBits(levels, format, dims, count);
}

void Missing(CGrTextureFileEntry* entry) { DataOf(entry)->SetPlaceholder(); }

// Built on first use and kept until the process ends, so a static initialiser
// elsewhere that loads a texture finds it ready whatever the order of start-up.
CGrTextureFileCache& Cache() {
  static CGrTextureFileCache* const cache = new CGrTextureFileCache("Texture", Load, Missing);
  return *cache;
}

}  // namespace

void GrTextureFilePoll(CGrTextureFileEntry* entry, bool blocking) {
  Cache().Poll(entry, blocking, nullptr);
}

bool GrTextureFileReread(CGrTextureFileEntry* entry) { return Cache().Reread(entry, Reload); }

void GrTextureFileUncache(CGrTextureFileEntry* entry) { Cache().Uncache(entry); }

void GrTextureFileEntryDestroy(CGrTextureFileEntry* entry) { Cache().Destroy(entry); }

unsigned GrTextureFilePendingCount() { return Cache().PendingCount(); }

void GrTextureFileFrameStep() { Cache().FrameStep(); }

HGrTexture GrTextureCreateFromFile(const wchar* filename, uint32_t flags) {
  ASSERTMSG(filename, "filename");
  ASSERTMSG(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP), "!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP)");
  ASSERT(PropIsInteractive());
  const uint32_t normalised = GrTextureNormaliseFlags(flags);
  const uint32_t key = (normalised & GR_TEXTURE_SINGLE_LEVEL) ? 0 : 1;
  const bool readOnly = !(flags & GR_TEXTURE_ENABLE_MODIFICATION);
  if (CGrTextureFileEntry* entry = Cache().Find(filename, key)) {
    CIGrTexture2dData* data = DataOf(entry);
    data->TakeFlags(normalised);
    CGrTextureRef* ref = (readOnly && data->m_readOnlyTexture)
                             ? data->m_readOnlyTexture
                             : GrTextureRefCreate(data, readOnly);
    return GrTextureRefCreateHandle(ref);
  }
  auto* data = new CIGrTexture2dData(normalised);
  // A path that cannot be opened leaves no entry: the placeholder stays.
  Cache().Create(filename, key, data);
  return GrTextureRefCreateHandle(GrTextureRefCreate(data, readOnly));
}
