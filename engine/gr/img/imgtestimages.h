// The generated images the image benchmarks measure and the pinned-output
// tests hash (tests and benchmarks only): 1024 x 1024 ARGB 8888 and RGB 565
// pictures from a small xorshift generator, the same bits on every machine.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imgtest {

constexpr uint32_t kSide = 1024;

inline uint32_t NextRandom(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// The blit benchmarks' pictures: gradients with noise and alpha spread over
// the whole range (argb), an opaque noisy destination (argbDest) and RGB 565
// noise.
struct BltImages {
  std::vector<uint32_t> argb, argbDest;
  std::vector<uint16_t> rgb565;
  BltImages() : argb(kSide * kSide), argbDest(kSide * kSide), rgb565(kSide * kSide) {
    uint32_t s = 0x12345678;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        uint32_t n = NextRandom(s);
        uint32_t i = y * kSide + x;
        argb[i] = ((x + y) / 8 & 0xff) << 24 | (x & 0xff) << 16 | (y & 0xff) << 8 | (n & 0x3f);
        argbDest[i] = 0xff000000u | (n >> 8 & 0xffffff);
        rgb565[i] = uint16_t(n >> 16);
      }
  }
};

// The DXT benchmarks' pictures, kSide x kSide ARGB 8888 each.
struct DxtImage {
  std::string name;
  std::vector<uint32_t> argb;
};
inline std::vector<DxtImage> MakeDxtImages() {
  std::vector<DxtImage> images(4);
  images[0].name = "gradient";
  images[1].name = "noise";
  images[2].name = "shapes";
  images[3].name = "sines";
  uint32_t s = 0x9e3779b9;
  for (DxtImage& image : images) image.argb.resize(size_t(kSide) * kSide);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) {
      size_t i = size_t(y) * kSide + x;
      images[0].argb[i] = 0xff000000u | (x / 4) << 16 | (y / 4) << 8 | ((x + y) / 8);
      images[1].argb[i] = NextRandom(s);
      // Discs and bars of solid colours with hard alpha edges.
      uint32_t dx = x % 128 - 64, dy = y % 96 - 48;
      bool disc = dx * dx + dy * dy < 40 * 40, bar = (x / 16 + y / 16) % 5 == 0;
      images[2].argb[i] = disc ? 0xffd02040u : bar ? 0x8020c0f0u : 0x00000000u;
      auto wave = [](double v) { return uint32_t(127.5 + 127.5 * std::sin(v)); };
      images[3].argb[i] = wave(x * 0.05 + y * 0.013) << 24 | wave(x * 0.021) << 16 |
                          wave(y * 0.034) << 8 | wave((x + y) * 0.017);
    }
  return images;
}

}  // namespace imgtest
