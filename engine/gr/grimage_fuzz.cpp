// Feeds arbitrary bytes to the image-file bridge's own paths: the decode with
// and without a palette request (depalettising), the format-only decode, and
// the cube decode. The first byte picks the path; the rest is the file. A
// refusal must come back as false with every output cleared, an acceptance
// with outputs that describe the block it returns. Images above 4 MiB are not
// decoded (the readers' own target covers their headers), since their
// allocations slow the run down while the code they reach is the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/gr/grimage.h"
#include "engine/gr/grimagecodec.h"
#include "engine/gr/img/imgmem.h"

namespace {

constexpr uint64_t kMaxDecoded = 4u << 20;

void Check(bool condition) {
  if (!condition) abort();
}

bool TooLarge(const uint8_t* data, size_t size, bool cube) {
  uint32_t format;
  ImgDims dims;
  unsigned levels;
  const GrImageCodecs& codecs = GrImageGetCodecs();
  if (cube) {
    if (!codecs.sniffCube(data, size, &format, &dims, &levels)) return false;
    return uint64_t(ImgCalcFormatLevelSize(format, dims, 0)) * 12 > kMaxDecoded;
  }
  if (!codecs.sniff(data, size, &format, &dims, &levels)) return false;
  return uint64_t(ImgCalcFormatLevelSize(format, dims, 0)) * 2 > kMaxDecoded ||
         uint64_t(dims.x) * dims.y * 4 > kMaxDecoded;
}

void Decode(const uint8_t* data, size_t size, unsigned path) {
  void** levels = reinterpret_cast<void**>(1);
  uint32_t* palette = reinterpret_cast<uint32_t*>(1);
  uint32_t format = 5;
  ImgDims dims{9, 9};
  unsigned count = 9;
  const bool wantLevels = path != 2;
  const bool wantPalette = path == 1;
  const bool ok = GrImageDecode(size, data, wantLevels ? &levels : nullptr,
                                wantPalette ? &palette : nullptr, &format, &dims, &count);
  if (!ok) {
    Check(format == GR_FORMATS && dims.x == 0 && dims.y == 0 && count == 0);
    Check(!wantLevels || levels == nullptr);
    Check(!wantPalette || palette == nullptr);
    return;
  }
  Check(format < GR_FORMATS && dims.x && dims.y && count);
  const bool paletted = ImgFmtClassify(format) & IMG_FMT_PALETTED;
  // Only a palette request keeps indices.
  Check(wantPalette || !paletted);
  if (!wantLevels) return;
  Check(levels != nullptr);
  Check(!wantPalette || paletted == (palette != nullptr));
  std::vector<uint32_t> argb(size_t(dims.x) * dims.y);
  void* const dest[1] = {argb.data()};
  GrImageBlt(dest, nullptr, GR_FORMAT_ARGB8888, levels, wantPalette ? palette : nullptr, format,
             dims, 1, 0);
  GrImageFree(levels);
}

void DecodeCube(const uint8_t* data, size_t size) {
  void** block = reinterpret_cast<void**>(1);
  uint32_t format = 5;
  ImgDims dims{9, 9};
  unsigned count = 9;
  const bool ok = GrImageDecodeCube(size, data, &block, &format, &dims, &count);
  if (!ok) {
    Check(block == nullptr && format == GR_FORMATS && dims.x == 0 && dims.y == 0 && count == 0);
    return;
  }
  Check(block && format < GR_FORMATS && dims.x && dims.y && count);
  // The block is a proper cube block of what it says.
  Check(ImgMemIsValidCube(block, format, dims, count));
  GrImageFree(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  const unsigned path = data[0] % 4;
  // An exact copy, so a read past the end is caught.
  std::vector<uint8_t> file(data + 1, data + size);
  const uint8_t* bytes = file.empty() ? nullptr : file.data();
  if (TooLarge(bytes, file.size(), path == 3)) return 0;
  if (path == 3)
    DecodeCube(bytes, file.size());
  else
    Decode(bytes, file.size(), path);
  return 0;
}
