/*
 * Holds cube textures, six square faces with a mip chain each, and serves them to the driver.
 * Pixels come from a caller's block or from an image file that the cache loads over several
 * frames; a load ends in StoreBits or SetPlaceholder, which make the data ready and invalidate the
 * driver's copy. The driver then asks for the description, which may first finish the load, and
 * copies one level of one face at a time. Cubes cannot be modified or cloned, so all handles to
 * one cached file share a single read-only reference.
 */
#include "engine/gr/grtexcube.h"

#include <algorithm>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "base/rtl/prop.h"
#include "engine/gr/grid.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtexfilecache.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"

namespace {

constexpr unsigned CUBE_FACES = 6;

uint32_t s_textureCubeCount = 0;

// A cube block starts with six pointers, one to each face's table of levels, so Face(block,
// f)[level] gives the pixels. The whole is one allocation, freed by one MemFree.
void** Face(void** block, unsigned face) { return reinterpret_cast<void***>(block)[face]; }

// The cast is unchecked; it holds because this file's cache is only ever given cube data.
CIGrTextureCubeData* CubeOf(CGrTextureFileEntry* entry) {
  return static_cast<CIGrTextureCubeData*>(entry->m_data);
}

void LoadCube(CGrTextureFileEntry* entry, const void* bytes, unsigned byteCount) {
  void** block = nullptr;
  uint32_t format = GR_FORMATS;
  ImgDims dims{0, 0};
  unsigned count = 0;
  const bool decoded = GrImageDecodeCube(byteCount, bytes, &block, &format, &dims, &count);
  ASSERTMSG(decoded == (block != nullptr), "result == (bits != NULL)");
  // The first failing test picks the message, so a 2 x 8 face is reported as too small, not as not
  // square. The log gets the reason and the texture still becomes ready, with the placeholder.
  const char* error = nullptr;
  if (!decoded)
    error = "Cube texture '%s' format unrecognized";
  else if (dims.x < 4 || dims.y < 4)
    error = "Cube texture '%s' dimensions too small";
  else if (!MathIsPow2(dims.x) || !MathIsPow2(dims.y))
    error = "Cube texture '%s' dimensions not a power of two";
  else if (dims.x != dims.y)
    // The driver makes a cube by edge length alone: taller faces would be
    // written past each face it locks.
    error = "Cube texture '%s' faces not square";
  if (error) {
    CGrTextureFileCache::Log(error, entry->m_name);
    GrImageFree(block);
    CubeOf(entry)->SetPlaceholder();
    return;
  }
  // A file with a shorter chain than the texture keeps is a block of another
  // size: it is copied, the missing levels generated, and freed.
  CubeOf(entry)->StoreBits(block, format, dims, count, count, true);
}

void MissingCube(CGrTextureFileEntry* entry) { CubeOf(entry)->SetPlaceholder(); }

// Built on first use and kept until the process ends, so a static initialiser
// elsewhere that loads a texture finds it ready whatever the order of start-up.
CGrTextureFileCache& Cache() {
  // The cache is never deleted, so cube data that outlives other statics can still hand its entry
  // back while the process ends.
  static CGrTextureFileCache* const cache = new CGrTextureFileCache("Cube texture", LoadCube, MissingCube);
  return *cache;
}

// Bad arguments are the caller's error and assert, while the same faults in a file's contents are
// logged and replaced by the placeholder in LoadCube.
void CheckCreateArgs(void* const* bits, uint32_t format, ImgDims dims, unsigned levels,
                     uint32_t flags) {
  ASSERTMSG(bits, "bits");
  ASSERTMSG(format < GR_FORMATS, "format < GR_FORMATS");
  ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_PALETTED),
            "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
  ASSERTMSG(GrTextureCubeCheckDims(dims), "!CIGrTextureCubeData::CheckDimsError(dims)");
  ASSERTMSG(levels, "levels");
  ASSERTMSG(!(flags & GR_TEXTURE_ENABLE_MODIFICATION),
            "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
}

HGrTextureCube NewHandle(CGrTextureRef* ref) {
  ASSERT(PropIsInteractive());
  return HandleCreate(ref, "HGrTextureCube", GR_TEXTURE_TAG, nullptr, nullptr);
}

}  // namespace

uint32_t GrTextureCubeGetLiveCount() { return s_textureCubeCount; }

unsigned GrTextureCubeFilePendingCount() { return Cache().PendingCount(); }

// Normalising drops the transfer flag, which is why StoreBits takes it as an argument of its own.
CIGrTextureCubeData::CIGrTextureCubeData(uint32_t flags)
    : m_flags(GrTextureNormaliseFlags(flags)) {
  ++s_textureCubeCount;
}

CIGrTextureCubeData::~CIGrTextureCubeData() {
  // The entry points back at this object through m_data, so it goes first, before the pixels it
  // might still load into.
  if (m_file) Cache().Destroy(m_file);
  if (m_bits) MemFree(m_bits);
  ASSERTMSG(s_textureCubeCount, "s_textureCubeCount");
  --s_textureCubeCount;
}

void CIGrTextureCubeData::RegisterOwner(CGrTextureRef* owner, bool readOnly) {
  // Never changeable: the read-only handle object is the one owner.
  ASSERTMSG(!m_ownerCount, "!m_ownerCount");
  if (readOnly) {
    ASSERTMSG(!m_readOnlyTexture, "!m_readOnlyTexture");
    m_readOnlyTexture = owner;
  }
  ++m_ownerCount;
}

void CIGrTextureCubeData::UnregisterOwner(CGrTextureRef* owner) {
  // Forgetting the reference makes the next creation from the same file build a new one instead of
  // using a dead pointer.
  if (m_readOnlyTexture == owner) m_readOnlyTexture = nullptr;
  ASSERTMSG(m_ownerCount, "m_ownerCount");
  --m_ownerCount;
}

CIGrTextureData* CIGrTextureCubeData::Clone(uint32_t) {
  ASSERTMSG(false, "0");
  return nullptr;
}

void CIGrTextureCubeData::GetDescription(ImgDims* dims, unsigned* levels, uint32_t* flags) {
  // Waits only for a file already open: an archive file that cannot be
  // opened yet stays pending for the per-frame step.
  if (!m_ready && m_file && m_file->m_file) {
    Cache().Poll(m_file, true, nullptr);
  }
  // Must follow the poll: a load that finishes there calls Invalidate and sets the flag again.
  // Cleared earlier, the flag would stay set and swallow the notice of the next change.
  m_invalidated = false;
  if (!m_bits && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
    *dims = {4, 4};
    *levels = 1;
  } else {
    *dims = m_dims;
    *levels = m_levels;
  }
  *flags = m_flags;
}

// Uses the same condition as GetDescription, so the format and the dimensions describe the same
// image.
uint32_t CIGrTextureCubeData::GetFormat() const {
  return (!m_bits && !(m_flags & DDI_TEXTURE_RENDER_TARGET)) ? GR_FORMAT_DXT1 : m_format;
}

// Returns false only when a transferred block was copied and freed instead of taken over.
bool CIGrTextureCubeData::StoreBits(void* const* bits, uint32_t format, ImgDims dims,
                                    unsigned givenLevels, unsigned wantedLevels, bool transfer) {
  ASSERTMSG(!m_bits, "!m_bits");
  unsigned levels;
  // A forced count applies only when it is not zero. Without flags the chain is complete: 16 x 16
  // faces get 5 levels even if 2 are given, so 2 are copied and 3 generated.
  if (wantedLevels && (m_flags & GR_TEXTURE_FORCE_MIP_LEVELS))
    levels = wantedLevels;
  else if (m_flags & GR_TEXTURE_SINGLE_LEVEL)
    levels = 1;
  else
    levels = ImgCalcLevelCount(dims);
  // No chain goes below 1 x 1: a forced count of 9 for 16 x 16 faces becomes 5.
  levels = std::min(levels, ImgCalcLevelCount(dims));
  const bool renderTarget = m_flags & DDI_TEXTURE_RENDER_TARGET;
  const bool takeOver = transfer && bits && !renderTarget &&
                        ImgMemIsValidCube(bits, format, dims, levels);
  m_format = format;
  m_dims = dims;
  m_levels = levels;
  if (takeOver) {
    m_bits = const_cast<void**>(bits);
  } else if (!renderTarget && bits) {
    m_bits = ImgMemAllocCube(format, dims, levels);
    const unsigned copied = std::min(levels, givenLevels);
    void** source = const_cast<void**>(bits);
    for (unsigned f = 0; f < CUBE_FACES; ++f)
      ImgBlt(Face(m_bits, f), nullptr, format, nullptr, Face(source, f), nullptr, format,
             nullptr, dims, copied, 0, nullptr);
  }
  // Only after the copy above, which reads from this block. The mip generation below works on the
  // texture's own pixels.
  if (transfer && bits && !takeOver) MemFree(const_cast<void**>(bits));
  // With no given levels there is nothing to generate from, so the pixels stay as allocated.
  if (m_bits && bits && givenLevels && givenLevels < levels)
    for (unsigned f = 0; f < CUBE_FACES; ++f)
      ImgMipGenerate(Face(m_bits, f), format, dims, nullptr, givenLevels, levels);
  m_ready = true;
  Invalidate();
  return !transfer || !bits || takeOver;
}

void CIGrTextureCubeData::SetPlaceholder() {
  m_hasData = false;
  ASSERTMSG(!m_bits, "!m_bits");
  m_dims = {4, 4};
  m_format = GR_FORMAT_DXT1;
  m_levels = (m_flags & GR_TEXTURE_SINGLE_LEVEL) ? 1 : ImgCalcLevelCount(m_dims);
  if (!(m_flags & DDI_TEXTURE_RENDER_TARGET)) {
    m_bits = ImgMemAllocCube(m_format, m_dims, m_levels);
    for (unsigned f = 0; f < CUBE_FACES; ++f) {
      // A 4 x 4 level is exactly one 8-byte DXT1 block, so this fills level 0; the smaller levels
      // are generated from it.
      memcpy(Face(m_bits, f)[0], g_grTexturePlaceholder, sizeof(g_grTexturePlaceholder));
      if (m_levels > 1) ImgMipGenerate(Face(m_bits, f), m_format, m_dims, nullptr, 1, m_levels);
    }
  }
  m_ready = true;
  Invalidate();
}

// One notice is enough until the driver reads the description again, which clears the flag.
void CIGrTextureCubeData::Invalidate() {
  if (m_invalidated) return;
  m_invalidated = true;
  GrIdRecords().ReleaseNotice(DDI_ID_TEXTURE, GetId());
}

HGrTextureCube GrTextureCubeCreate(void* const* bits, uint32_t format, ImgDims dims,
                                   unsigned levels, uint32_t flags) {
  CheckCreateArgs(bits, format, dims, levels, flags);
  auto* data = new CIGrTextureCubeData(flags);
  // A refused transfer was copied and freed: nothing more to do.
  data->StoreBits(bits, format, dims, levels, levels, flags & GR_TEXTURE_TRANSFER_OWNERSHIP);
  return NewHandle(GrTextureRefCreate(data, true));
}

HGrTextureCube GrTextureCubeCreateFromFile(const wchar* filename, uint32_t flags) {
  ASSERTMSG(filename, "filename");
  ASSERTMSG(!(flags & GR_TEXTURE_CURSOR), "!(flags & GR_TEXTURE_CURSOR)");
  ASSERTMSG(!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP), "!(flags & GR_TEXTURE_TRANSFER_OWNERSHIP)");
  ASSERTMSG(!(flags & GR_TEXTURE_ENABLE_MODIFICATION),
            "!(flags & GR_TEXTURE_ENABLE_MODIFICATION)");
  const uint32_t normalised = GrTextureNormaliseFlags(flags);
  // The key keeps single-level and full-chain textures of one file apart, since one data object
  // has only one level count.
  const uint32_t key = (normalised & GR_TEXTURE_SINGLE_LEVEL) ? 0 : 1;
  if (CGrTextureFileEntry* entry = Cache().Find(filename, key)) {
    auto* data = static_cast<CIGrTextureCubeData*>(entry->m_data);
    // Flags are only added, so what an earlier creation asked for stays in force. Levels already
    // stored are not rebuilt.
    data->m_flags |= normalised;
    // A live reference must be reused, because RegisterOwner asserts on a second owner. Each
    // caller still gets a handle of its own.
    CGrTextureRef* ref =
        data->m_readOnlyTexture ? data->m_readOnlyTexture : GrTextureRefCreate(data, true);
    return NewHandle(ref);
  }
  auto* data = new CIGrTextureCubeData(flags);
  // A path that cannot be opened leaves no entry: the placeholder stays.
  Cache().Create(filename, key, data);
  return NewHandle(GrTextureRefCreate(data, true));
}

void GrTextureCubeFileFrameStep() { Cache().FrameStep(); }

void GrTextureCubeBltFace(CIGrTextureCubeData* data, uint32_t face, void* destBits,
                          uint32_t destFormat, uint32_t destPitch, uint32_t level) {
  ASSERTMSG(!(data->m_flags & DDI_TEXTURE_RENDER_TARGET),
            "!(m_flags & DDI_TEXTURE_RENDER_TARGET)");
  ASSERTMSG(face < CUBE_FACES, "face < 6");
  // Without pixels the null source selects the placeholder, matching the 4 x 4 DXT1 description
  // the driver was given.
  if (data->m_bits) {
    ASSERTMSG(level < data->m_levels, "level < m_levels");
    GrTextureBltLevel(Face(data->m_bits, face)[level], data->m_format,
                      ImgCalcLevelDims(data->m_dims, level), level, destBits, destFormat,
                      destPitch, u"DdiTextureCubeBlt()");
  } else {
    GrTextureBltLevel(nullptr, 0, {}, level, destBits, destFormat, destPitch,
                      u"DdiTextureCubeBlt()");
  }
}
