// Our BMP, TGA and PSD output read by an independent image reader.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfile_testutil.h"

namespace {

using namespace imgtest;

struct Case {
  const char* name;
  ImgFileEncodeFn encode;
  uint32_t format;
  bool colorOnly;  // the reader drops the format's alpha
};

TEST(ImgFileOracle, OutputReadsBackElsewhere) {
  const Case cases[] = {
      {"bmp", ImgBmpEncodePlain, GR_FORMAT_XRGB8888, true},
      {"bmp", ImgBmpEncodePlain, GR_FORMAT_RGB888, false},
      {"bmp", ImgBmpEncodePlain, GR_FORMAT_RGB565, false},
      {"bmp", ImgBmpEncodePlain, GR_FORMAT_RGB555, false},
      {"bmp", ImgBmpEncodePlain, GR_FORMAT_P8, false},
      {"rle", ImgBmpEncodeRle, GR_FORMAT_P8, false},
      {"tga", ImgTgaEncode, GR_FORMAT_ARGB8888, false},
      {"tga", ImgTgaEncode, GR_FORMAT_ARGB1555, true},
      {"tga", ImgTgaEncode, GR_FORMAT_RGB888, false},
      {"tga", ImgTgaEncode, GR_FORMAT_RGB555, false},
      {"tga", ImgTgaEncode, GR_FORMAT_L8, false},
      {"tga", ImgTgaEncode, GR_FORMAT_P8, false},
      {"psd", ImgPsdEncode, GR_FORMAT_RGB888, false},
      {"psd", ImgPsdEncode, GR_FORMAT_ARGB8888, false},
  };
  ImgDims dims{21, 11};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.format));
    // Runs and noise, so the run-length writers code some of it.
    std::vector<uint32_t> argb(size_t(dims.x) * dims.y);
    uint32_t seed = 12345 + c.format;
    for (size_t i = 0; i < argb.size(); ++i) {
      seed = seed * 1103515245 + 12345;
      argb[i] = (i % 7 < 3) ? 0xFF102030 : seed;
      // The reader takes a white matte out of PSD colour of partial alpha:
      // alpha 0 or 255 only there.
      if (std::string(c.name) == "psd") argb[i] = (argb[i] & 0xFFFFFF) | (i % 2 ? 0xFF000000 : 0);
    }
    std::vector<uint32_t> palette(256);
    for (unsigned i = 0; i < 256; ++i) palette[i] = 0xFF000000 | (i * 0x9E3779B9u >> 8);
    Bytes level;
    if (c.format == GR_FORMAT_P8) {
      level.resize(argb.size());
      for (size_t i = 0; i < argb.size(); ++i) level[i] = uint8_t(argb[i] >> 24 == 0xFF && i % 7 < 3 ? 9 : argb[i]);
    } else {
      level = FromArgb(argb, c.format, dims);
    }
    const void* bits[1] = {level.data()};
    TArray<uint8_t> out;
    ASSERT_EQ(1, c.encode(bits, palette.data(), c.format, dims, 1, &out));
    int w, h, n;
    stbi_uc* got = stbi_load_from_memory(out.Data(), int(out.Count()), &w, &h, &n, 4);
    ASSERT_NE(nullptr, got) << stbi_failure_reason();
    ASSERT_EQ(int(dims.x), w);
    ASSERT_EQ(int(dims.y), h);
    std::vector<uint32_t> want = ToArgb(level.data(), c.format, dims, palette.data());
    for (size_t i = 0; i < want.size(); ++i) {
      uint32_t mine = want[i];
      uint32_t theirs = uint32_t(got[4 * i]) << 16 | uint32_t(got[4 * i + 1]) << 8 | got[4 * i + 2] |
                        uint32_t(got[4 * i + 3]) << 24;
      if (c.colorOnly) {
        mine &= 0xFFFFFF;
        theirs &= 0xFFFFFF;
      }
      // The reader widens 5-bit TGA channels by v * 255 / 31, we by bit
      // replication: the 5-bit values must agree.
      if (std::string(c.name) == "tga" &&
          (c.format == GR_FORMAT_ARGB1555 || c.format == GR_FORMAT_RGB555)) {
        mine &= 0xFFF8F8F8;
        theirs &= 0xFFF8F8F8;
      }
      ASSERT_EQ(mine, theirs) << i;
    }
    stbi_image_free(got);
  }
}

}  // namespace
