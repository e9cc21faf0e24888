/*
 * Supplies image bytes for texture tests and a codec table that reads one of the two kinds. Sniff
 * checks a TST0 header and hands back Decode, which copies the levels into buffers the caller has
 * sized. The DDS bytes fail Sniff's magic test and need another reader. Decode adds to a plain
 * global counter that nothing here resets.
 */
#include "engine/gr/testlib/grtestcodec.h"

#include <cstring>

#include "engine/gr/grimage.h"
#include "engine/gr/img/imgmem.h"

int g_grTestCodecDecodes = 0;

namespace {

constexpr size_t HEADER = 20;

// Skips the header unchecked, so it must get the same bytes that Sniff accepted. Levels lie back
// to back; bytes after the last one are ignored.
bool Decode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims, unsigned levels,
            void* const* levelBits, uint32_t*) {
  // Counted before the size checks, so a decode that fails on short data counts too.
  ++g_grTestCodecDecodes;
  const uint8_t* p = static_cast<const uint8_t*>(bytes) + HEADER;
  const uint8_t* end = static_cast<const uint8_t*>(bytes) + byteCount;
  for (unsigned l = 0; l < levels; ++l) {
    const uint32_t size = ImgCalcFormatLevelSize(format, dims, l);
    if (size_t(end - p) < size) return false;
    memcpy(levelBits[l], p, size);
    p += size;
  }
  return true;
}

GrImageDecodeFn Sniff(const void* bytes, size_t byteCount, uint32_t* format, ImgDims* dims,
                      unsigned* levels) {
  if (byteCount < HEADER || memcmp(bytes, "TST0", 4) != 0) return nullptr;
  uint32_t h[4];
  memcpy(h, static_cast<const uint8_t*>(bytes) + 4, 16);
  // A zero side or level count is refused, 16384 is the largest side let through, and a refusal
  // leaves the outputs untouched.
  if (!h[1] || !h[2] || h[1] > 16384 || h[2] > 16384 || !h[3] || h[0] >= GR_FORMATS)
    return nullptr;
  *format = h[0];
  *dims = {h[1], h[2]};
  *levels = h[3];
  return Decode;
}

bool NoCube(const void*, size_t, uint32_t*, ImgDims*, unsigned*) { return false; }
bool NoCubeDecode(const void*, size_t, uint32_t, ImgDims, unsigned, void* const* const*) {
  return false;
}
GrImageWriteFn NoWriter(int) { return nullptr; }
int NoAtex(const void*, size_t, TArray<uint8_t>*, void**) { return 0; }

const GrImageCodecs s_codecs = {Sniff, NoCube, NoCubeDecode, NoWriter, NoAtex};

}  // namespace

const GrImageCodecs& GrTestCodecs() { return s_codecs; }

std::string GrTestImageFile(uint32_t width, uint32_t height, uint32_t pixel) {
  std::string bytes = "TST0";
  const uint32_t h[4] = {GR_FORMAT_ARGB8888, width, height, 1};
  bytes.append(reinterpret_cast<const char*>(h), sizeof h);
  for (uint32_t i = 0; i < width * height; ++i)
    bytes.append(reinterpret_cast<const char*>(&pixel), sizeof pixel);
  return bytes;
}

std::string GrTestDdsFile(uint32_t width, uint32_t height, bool cube,
                          const uint16_t faceColours[6]) {
  std::string f = "DDS ";
  auto put = [&f](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(char(v >> (8 * i)));
  };
  for (uint32_t v : {124u, 0x1007u, height, width, 0u, 0u, 0u}) put(v);
  // These zeros bring the header to 72 bytes; the 32-byte pixel format and 20 more make 124, so
  // with the magic the data starts at byte 128.
  f.append(44, '\0');
  put(32);
  put(4);
  f += "DXT1";
  for (int i = 0; i < 5; ++i) put(0);
  put(0x1000);
  put(cube ? 0xFE00 : 0);
  f.append(12, '\0');
  // Partial blocks round up: 5x4 pixels take 2 blocks, 16 bytes per face.
  const uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
  for (unsigned face = 0; face < (cube ? 6u : 1u); ++face)
    for (uint32_t b = 0; b < blocks; ++b) {
      f.push_back(char(faceColours[face] & 0xFF));
      f.push_back(char(faceColours[face] >> 8));
      f.append(6, '\0');
    }
  return f;
}
