/*
 * Loads a map's cube map samples and picks one for a given point. CubeMapLoad checks the header,
 * then reads a tagged sample section and an end tag; each sample's image becomes a texture
 * straight away. The CCubeMaps record owns those textures, plus a default one made on demand,
 * until CubeMapDestroy closes them. Lookups differ in ownership: CubeMapFindNearest lends a
 * handle, CubeMapGetGlobal returns a duplicate.
 */
#include "engine/map/cubemap/cubemap.h"

#include <cstddef>

#include "base/rtl/endian.h"
#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexcube.h"
#include "engine/map/mapfile_internal.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"

namespace {

constexpr size_t kHeaderBytes = 8;
constexpr unsigned kSampleTag = 0;
constexpr unsigned kEndTag = 255;
constexpr size_t kSampleFixedBytes = 20;  // data size, x, y, z, flags

// The cube texture of a sample's DDS data; a white cube when the data is no
// cube the device can store.
HGrTextureCube SampleTexture(const uint8_t* data, size_t bytes) {
  void** block = nullptr;
  uint32_t format = 0;
  ImgDims dims{0, 0};
  unsigned levels = 0;
  // A decoded block must be freed whether or not a texture comes of it; the texture is created
  // first because it takes its pixels from the block.
  if (GrImageDecodeCube(bytes, data, &block, &format, &dims, &levels)) {
    if (GrTextureCubeCheckDims(dims)) {
      HGrTextureCube texture = GrTextureCubeCreate(block, format, dims, levels, 0);
      GrImageFree(block);
      return texture;
    }
    GrImageFree(block);
  }
  MapLogSevere(u"Failed to load cubeMap sample cube texture data.");
  // A bad image costs only its own texture: the load goes on and the sample keeps its position and
  // flags.
  return GrBuildColorTextureCube(&CUBEMAP_FAILED_ARGB, 0);
}

// On false, the samples read so far stay in the record, and the caller must destroy it to release
// their textures.
bool ReadSamples(CCubeMaps* cubeMaps, const uint8_t** cursor, const uint8_t* end) {
  if (size_t(end - *cursor) < 2) return false;
  const unsigned count = LoadU16(*cursor);
  *cursor += 2;
  for (unsigned i = 0; i < count; ++i) {
    if (size_t(end - *cursor) < kSampleFixedBytes) return false;
    const uint8_t* p = *cursor;
    const uint32_t dataBytes = LoadU32(p);
    // The check above keeps this subtraction from wrapping: with 100 bytes left, up to 80 may be
    // image data.
    if (uint64_t(dataBytes) > uint64_t(end - p) - kSampleFixedBytes) return false;
    CubeMapSample sample;
    sample.position = {MsLoadF32(p + 4), MsLoadF32(p + 8), MsLoadF32(p + 12)};
    sample.flags = LoadU32(p + 16);
    sample.texture = SampleTexture(p + kSampleFixedBytes, dataBytes);
    cubeMaps->samples.Add(sample);
    *cursor += kSampleFixedBytes + dataBytes;
  }
  return true;
}

// The square root is left out, as comparing squares is enough to find the nearest.
float DistSq(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

CCubeMaps* CubeMapCreate() { return new CCubeMaps; }

CCubeMaps* CubeMapLoad(unsigned bytes, const void* data, const wchar* fileNames) {
  (void)fileNames;
  if (!data || bytes < kHeaderBytes) return nullptr;
  const auto* p = static_cast<const uint8_t*>(data);
  if (LoadU32(p) != CUBEMAP_SIGNATURE || LoadU32(p + 4) != CUBEMAP_VERSION) return nullptr;
  const uint8_t* cursor = p + kHeaderBytes;
  const uint8_t* end = p + bytes;
  CCubeMaps* cubeMaps = CubeMapCreate();
  // The sections are always in the Stripped form, whatever the chunk's stage.
  const bool ok = MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, kSampleTag, nullptr) &&
                  ReadSamples(cubeMaps, &cursor, end) &&
                  MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, kEndTag, nullptr);
  if (!ok) {
    CubeMapDestroy(cubeMaps);
    return nullptr;
  }
  return cubeMaps;
}

void CubeMapDestroy(CCubeMaps* cubeMaps) {
  if (!cubeMaps) return;
  for (const CubeMapSample& sample : cubeMaps->samples) HandleClose(sample.texture);
  HandleCloseSafe(cubeMaps->defaultTexture);
  delete cubeMaps;
}

HGrTextureCube CubeMapFindNearest(CCubeMaps* cubeMaps, const Vec3& point) {
  const CubeMapSample* nearest = nullptr;
  float nearestSq = 0;
  for (const CubeMapSample& sample : cubeMaps->samples) {
    const float dSq = DistSq(point, sample.position);
    // The first sample is taken whatever its distance, as nearestSq starts at 0; on a tie the
    // earlier sample stays.
    if (!nearest || dSq < nearestSq) {
      nearest = &sample;
      nearestSq = dSq;
    }
  }
  if (nearest) return nearest->texture;
  // Built at the first query that finds no samples, then reused by later ones.
  if (!cubeMaps->defaultTexture)
    cubeMaps->defaultTexture = GrBuildColorTextureCube(&CUBEMAP_DEFAULT_ARGB, 0);
  return cubeMaps->defaultTexture;
}

HGrTextureCube CubeMapGetGlobal(CCubeMaps* cubeMaps, uint32_t kind) {
  if (!cubeMaps || kind != CUBEMAP_KIND_GLOBAL || cubeMaps->samples.Empty()) return nullptr;
  // Only the first sample is looked at; a global flag on a later one has no effect. The caller
  // must close the handle it gets.
  const CubeMapSample& first = cubeMaps->samples[0];
  if (!(first.flags & CUBEMAP_FLAG_GLOBAL)) return nullptr;
  return HandleDuplicate(first.texture);
}
