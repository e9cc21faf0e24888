#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfile_testutil.h"
#include "engine/gr/img/imgpal.h"

namespace {

using namespace imgtest;

// Little-endian (and big-endian) field writers for hand-made files.
struct File {
  Bytes b;
  File& U8(uint32_t v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  File& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  File& U32(uint32_t v) { return U16(v).U16(v >> 16); }
  File& U16Be(uint32_t v) { return U8(v >> 8).U8(v); }
  File& U32Be(uint32_t v) { return U16Be(v >> 16).U16Be(v); }
  File& Text(const char* t) {
    b.insert(b.end(), t, t + strlen(t));
    return *this;
  }
  File& Fill(size_t n, uint8_t v = 0) {
    b.insert(b.end(), n, v);
    return *this;
  }
  File& Raw(const Bytes& r) {
    b.insert(b.end(), r.begin(), r.end());
    return *this;
  }
  void Set32(size_t at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  }
};

std::vector<uint32_t> Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> p(n);
  for (uint32_t& v : p) v = rng();
  return p;
}
Bytes NoiseBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes p(n);
  for (uint8_t& v : p) v = uint8_t(rng());
  return p;
}
std::vector<uint32_t> GreyPalette() {
  std::vector<uint32_t> p(256);
  for (unsigned i = 0; i < 256; ++i) p[i] = 0xFF000000 | i * 0x010101u;
  return p;
}

Bytes Write(ImgFileEncodeFn encode, const std::vector<Bytes>& levels, const uint32_t* palette,
            uint32_t format, ImgDims dims, int* result = nullptr) {
  std::vector<const void*> bits;
  for (const Bytes& l : levels) bits.push_back(l.data());
  TArray<uint8_t> out;
  int r = encode(bits.data(), palette, format, dims, unsigned(levels.size()), &out);
  if (result)
    *result = r;
  else
    EXPECT_EQ(1, r);
  return r ? ToBytes(out) : Bytes();
}

// ---------------------------------------------------------------- DDS

File DdsHeader(uint32_t w, uint32_t h, uint32_t flags, uint32_t mips, uint32_t pfFlags,
               const char* fourcc, uint32_t bits, ImgMasks m, uint32_t caps2 = 0) {
  File f;
  f.Text("DDS ").U32(124).U32(flags).U32(h).U32(w).U32(0).U32(0).U32(mips).Fill(44).U32(32);
  f.U32(pfFlags);
  if (fourcc)
    f.Text(fourcc);
  else
    f.U32(0);
  f.U32(bits).U32(m.red).U32(m.green).U32(m.blue).U32(m.alpha).U32(0x1000).U32(caps2).Fill(12);
  return f;
}

TEST(ImgDds, Fixtures) {
  struct Case {
    const char* name;
    File file;
    bool accepted;
    uint32_t format;
    unsigned levels;
  };
  ImgMasks none{0, 0, 0, 0};
  ImgMasks xrgb{0xFF, 0xFF00, 0xFF0000, 0};
  std::vector<Case> cases;
  // Mip count 3 promised, data for two levels of 8 x 8 DXT1 (32 + 8 bytes).
  cases.push_back({"short chain", DdsHeader(8, 8, 0x21007, 3, 4, "DXT1", 0, none).Fill(40), true,
                   GR_FORMAT_DXT1, 2});
  cases.push_back({"level 0 short", DdsHeader(8, 8, 0x1007, 0, 4, "DXT1", 0, none).Fill(31), false,
                   0, 0});
  // A huge mip count is capped at the chain first (4 levels for 8 x 8).
  cases.push_back({"mip count 0xFFFFFFFF",
                   DdsHeader(8, 8, 0x21007, 0xFFFFFFFF, 4, "DXT1", 0, none).Fill(56), true,
                   GR_FORMAT_DXT1, 4});
  cases.push_back({"mip flag, count 0", DdsHeader(8, 8, 0x21007, 0, 4, "DXT1", 0, none).Fill(56),
                   false, 0, 0});
  // 24-bit data with the masks of XRGB 8888 is RGB 888.
  cases.push_back({"24-bit", DdsHeader(3, 2, 0x1007, 0, 0x40, nullptr, 24, xrgb).Fill(18), true,
                   GR_FORMAT_RGB888, 1});
  cases.push_back({"32-bit", DdsHeader(3, 2, 0x1007, 0, 0x40, nullptr, 32, xrgb).Fill(24), true,
                   GR_FORMAT_XRGB8888, 1});
  cases.push_back({"bit count mismatch", DdsHeader(3, 2, 0x1007, 0, 0x40, nullptr, 16, xrgb).Fill(24),
                   false, 0, 0});
  cases.push_back({"fourcc flag without fourcc",
                   DdsHeader(4, 4, 0x1007, 0, 4, nullptr, 0, none).Fill(8), false, 0, 0});
  cases.push_back({"unknown fourcc", DdsHeader(4, 4, 0x1007, 0, 4, "DXT9", 0, none).Fill(8), false,
                   0, 0});
  cases.push_back({"zero width", DdsHeader(0, 4, 0x1007, 0, 4, "DXT1", 0, none).Fill(8), false, 0,
                   0});
  cases.push_back({"side above 16384",
                   DdsHeader(16385, 1, 0x1007, 0, 0x20000, nullptr, 8, {0, 0, 0xFF, 0}).Fill(16385),
                   false, 0, 0});
  // Cube maps: six faces of 4 x 4 DXT1 (8 bytes each); five fail.
  cases.push_back({"cube", DdsHeader(4, 4, 0x1007, 0, 4, "DXT1", 0, none, 0xFE00).Fill(48), true,
                   GR_FORMAT_DXT1, 1});
  cases.push_back({"five-face cube",
                   DdsHeader(4, 4, 0x1007, 0, 4, "DXT1", 0, none, 0xFE00).Fill(40), false, 0, 0});
  cases.push_back({"cube missing a face bit",
                   DdsHeader(4, 4, 0x1007, 0, 4, "DXT1", 0, none, 0x7E00).Fill(48), false, 0, 0});
  cases.push_back({"bump", DdsHeader(2, 2, 0x1007, 0, 0x80000, nullptr, 16, {0, 0xFF00, 0xFF, 0}).Fill(8),
                   true, GR_FORMAT_VU88, 1});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t format;
    ImgDims dims;
    unsigned levels, kind;
    bool ok = ImgDdsSniff(c.file.b.data(), c.file.b.size(), &format, &dims, &levels, &kind);
    EXPECT_EQ(c.accepted, ok);
    if (ok && c.accepted) {
      EXPECT_EQ(c.format, format);
      EXPECT_EQ(c.levels, levels);
    }
  }
  // The cube reads as its first face through the plain decoder, and whole
  // through the cube decoder.
  File cube = DdsHeader(4, 4, 0x1007, 0, 4, "DXT1", 0, none, 0xFE00);
  for (unsigned f = 0; f < 6; ++f) cube.Fill(8, uint8_t(f + 1));
  Decoded d;
  DecodeWith(&d, ImgDdsSniff2d, ImgDdsDecode, cube.b);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(Bytes(8, 1), d.Level(0));
  void** block = ImgMemAllocCube(GR_FORMAT_DXT1, {4, 4}, 1);
  ASSERT_TRUE(ImgDdsDecodeCube(cube.b.data(), cube.b.size(), GR_FORMAT_DXT1, {4, 4}, 1,
                               reinterpret_cast<void***>(block)));
  for (unsigned f = 0; f < 6; ++f)
    EXPECT_EQ(Bytes(8, uint8_t(f + 1)),
              Bytes(static_cast<uint8_t*>(reinterpret_cast<void***>(block)[f][0]),
                    static_cast<uint8_t*>(reinterpret_cast<void***>(block)[f][0]) + 8));
  MemFree(block);
}

TEST(ImgDds, WriterHeader) {
  // A 3 x 2 RGB 888 image: pitch 9 (unrounded), no mips.
  Bytes pixels = NoiseBytes(18, 1);
  Bytes file = Write(ImgDdsEncode, {pixels}, nullptr, GR_FORMAT_RGB888, {3, 2});
  File want = DdsHeader(3, 2, 0x100F, 0, 0x40, nullptr, 24, ImgFmtGetMasks(GR_FORMAT_RGB888));
  want.Set32(20, 9);
  want.Raw(pixels);
  EXPECT_EQ(want.b, file);
  // A 8: alpha only with only an alpha mask; L 8: luminance, its mask in red.
  Bytes a8 = Write(ImgDdsEncode, {Bytes(4)}, nullptr, GR_FORMAT_A8, {2, 2});
  EXPECT_EQ(2u, a8[80]);
  EXPECT_EQ(0u, a8[92] | a8[96] | a8[100]);
  EXPECT_EQ(0xFFu, a8[104]);
  Bytes l8 = Write(ImgDdsEncode, {Bytes(4)}, nullptr, GR_FORMAT_L8, {2, 2});
  EXPECT_EQ(0x20000u, uint32_t(l8[80]) | uint32_t(l8[81]) << 8 | uint32_t(l8[82]) << 16);
  EXPECT_EQ(0xFFu, l8[92]);
  int r;
  Write(ImgDdsEncode, {Bytes(4)}, GreyPalette().data(), GR_FORMAT_P8, {2, 2}, &r);
  EXPECT_EQ(0, r);
}

// ---------------------------------------------------------------- BMP

// A BMP with a 40-byte (or larger) header; pixel data at offBits.
File Bmp(int32_t w, int32_t h, uint32_t bits, uint32_t comp, uint32_t biSize, uint32_t offBits,
         uint32_t clrUsed, const Bytes& tail, uint32_t sizeImage = 0) {
  File f;
  f.Text("BM").U32(0).U32(0).U32(offBits).U32(biSize).U32(uint32_t(w)).U32(uint32_t(h)).U16(1);
  f.U16(bits).U32(comp).U32(sizeImage).U32(0).U32(0).U32(clrUsed).U32(0);
  f.Fill(biSize > 40 ? biSize - 40 : 0);
  f.Raw(tail);
  f.Set32(2, uint32_t(f.b.size()));
  return f;
}

TEST(ImgBmp, Fixtures) {
  // 2 x 2, 32-bit without bit fields: RGB 888 from the first three bytes.
  Bytes px32 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  {
    Decoded d;
    DecodeWith(&d, ImgBmpSniff, ImgBmpDecode, Bmp(2, 2, 32, 0, 40, 54, 0, px32).b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(GR_FORMAT_RGB888, d.format);
    EXPECT_EQ((Bytes{9, 10, 11, 13, 14, 15, 1, 2, 3, 5, 6, 7}), d.Level(0));  // bottom row first
  }
  // Negative height, uncompressed: top row first.
  {
    Decoded d;
    DecodeWith(&d, ImgBmpSniff, ImgBmpDecode, Bmp(2, -2, 32, 0, 40, 54, 0, px32).b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ((Bytes{1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15}), d.Level(0));
  }
  // 16-bit without bit fields: RGB 555.
  {
    Decoded d;
    DecodeWith(&d, ImgBmpSniff, ImgBmpDecode, Bmp(2, 1, 16, 0, 40, 54, 0, {1, 2, 3, 4}).b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(GR_FORMAT_RGB555, d.format);
  }
  // A 40-byte header with bit fields: 12 mask bytes, then the palette gap.
  {
    File masks;
    masks.U32(0xF800).U32(0x7E0).U32(0x1F).U16(0x1234).U16(0);
    Decoded d;
    DecodeWith(&d, ImgBmpSniff, ImgBmpDecode, Bmp(1, 1, 16, 3, 40, 66, 0, masks.b).b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(GR_FORMAT_RGB565, d.format);
    EXPECT_EQ((Bytes{0x34, 0x12}), d.Level(0));
  }
  // Refusals.
  struct Bad {
    const char* name;
    File file;
  };
  File rle;
  Bad bads[] = {
      {"bit fields, data at 60 inside the masks",
       Bmp(1, 1, 16, 3, 40, 60, 0, File().U32(0xF800).U32(0x7E0).U32(0x1F).U32(0).b)},
      // 66 bytes with biSize 56: the alpha mask at 66..69 is past the end.
      {"66 bytes, biSize 56", Bmp(1, 1, 32, 3, 40, 70, 0, File().U32(0xFF0000).U32(0xFF00).U32(0xFF).b)},
      {"negative height, run-length", Bmp(2, -2, 8, 1, 40, 54 + 1024, 256, Bytes(1024 + 4))},
      {"width 0", Bmp(0, 2, 32, 0, 40, 54, 0, px32)},
      {"negative width", Bmp(-2, 2, 32, 0, 40, 54, 0, px32)},
      {"rows missing, biSizeImage 0", Bmp(2, 3, 32, 0, 40, 54, 0, px32)},
      {"biSizeImage too small", Bmp(2, 2, 32, 0, 40, 54, 0, px32, 8)},
      {"bit count 4", Bmp(2, 2, 4, 0, 40, 54, 0, px32)},
      {"run-length 24-bit", Bmp(2, 2, 24, 1, 40, 54, 0, px32)},
  };
  bads[1].file.Set32(14, 56);
  for (Bad& b : bads) {
    SCOPED_TRACE(b.name);
    uint32_t format;
    ImgDims dims;
    unsigned levels;
    EXPECT_FALSE(ImgBmpSniff(b.file.b.data(), b.file.b.size(), &format, &dims, &levels));
  }
  EXPECT_EQ(66u, bads[1].file.b.size());
}

// An 8-bit run-length BMP of w x h with the given data.
Decoded* DecodeRle(Decoded* d, uint32_t w, uint32_t h, const Bytes& data) {
  File palette;
  for (unsigned i = 0; i < 256; ++i) palette.U32(i * 0x010101u);
  palette.Raw(data);
  DecodeWith(d, ImgBmpSniff, ImgBmpDecode, Bmp(int32_t(w), int32_t(h), 8, 1, 40, 1078, 256, palette.b).b);
  return d;
}

TEST(ImgBmp, Rle8Decoder) {
  struct Case {
    const char* name;
    uint32_t w, h;
    Bytes data;
    Bytes want;  // image rows, top first
  };
  const Case cases[] = {
      {"runs and end of bitmap", 4, 2, {4, 7, 0, 0, 2, 9, 0, 1}, {9, 9, 255, 255, 7, 7, 7, 7}},
      {"last row ends with end of line", 2, 2, {2, 1, 0, 0, 2, 3, 0, 0}, {3, 3, 1, 1}},
      {"absolute run with pad", 3, 1, {0, 3, 5, 6, 7, 0, 0, 1}, {5, 6, 7}},
      {"end of line inside a row", 3, 2, {1, 4, 0, 0, 3, 8}, {8, 8, 8, 4, 255, 255}},
      {"data cut short", 2, 2, {2, 6}, {255, 255, 6, 6}},
      // A delta past the end of the image stops there.
      {"delta past the end", 2, 2, {1, 5, 0, 2, 200, 200}, {0, 0, 5, 0}},
      // A run longer than the row: the rest lands on the next row's first pixel.
      {"run past the row", 2, 2, {5, 3, 0, 0, 1, 4, 0, 1}, {4, 255, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d;
    DecodeRle(&d, c.w, c.h, c.data);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(c.want, d.Level(0));
  }
}

TEST(ImgBmp, Writer) {
  std::vector<uint32_t> palette = GreyPalette();
  // Rows that do not compress: "rle" writes the plain form.
  Bytes noise = NoiseBytes(16 * 4, 3);
  Bytes plain = Write(ImgBmpEncodeRle, {noise}, palette.data(), GR_FORMAT_P8, {16, 4});
  EXPECT_EQ(0u, plain[30]);
  EXPECT_EQ(1078u, plain[10] | plain[11] << 8);
  Bytes flat(16 * 4, 9);
  Bytes coded = Write(ImgBmpEncodeRle, {flat}, palette.data(), GR_FORMAT_P8, {16, 4});
  EXPECT_EQ(1u, coded[30]);
  // Rows of (16, 9) (0, 0), the last ending (0, 1).
  Bytes tail(coded.begin() + 1078, coded.end());
  EXPECT_EQ((Bytes{16, 9, 0, 0, 16, 9, 0, 0, 16, 9, 0, 0, 16, 9, 0, 1}), tail);
  // Literal strings: three or more in absolute form with a pad, one or two as runs.
  Bytes mixed = {1, 2, 3, 5, 5, 5, 5, 5, 6, 7, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  Bytes m = Write(ImgBmpEncodeRle, {mixed}, palette.data(), GR_FORMAT_P8, {28, 1});
  EXPECT_EQ((Bytes{0, 3, 1, 2, 3, 0, 5, 5, 1, 6, 1, 7, 18, 1, 0, 1}),
            Bytes(m.begin() + 1078, m.end()));
  int r;
  Write(ImgBmpEncodePlain, {Bytes(16)}, nullptr, GR_FORMAT_ARGB8888, {2, 2}, &r);
  EXPECT_EQ(0, r);
  // 24-bit: data right after the headers, rows padded to 4 bytes.
  Bytes rgb = Write(ImgBmpEncodePlain, {NoiseBytes(12, 4)}, nullptr, GR_FORMAT_RGB888, {2, 2});
  EXPECT_EQ(54u, rgb[10]);
  EXPECT_EQ(54u + 16, rgb.size());
  Bytes fields = Write(ImgBmpEncodePlain, {NoiseBytes(8, 4)}, nullptr, GR_FORMAT_RGB565, {2, 2});
  EXPECT_EQ(66u, fields[10]);
  EXPECT_EQ(3u, fields[30]);
}

// ---------------------------------------------------------------- PCX and DCX

File PcxHeader(uint32_t w, uint32_t h, unsigned planes, unsigned palInfo, uint32_t bpl = 0) {
  File f;
  f.U8(10).U8(5).U8(1).U8(8).U16(0).U16(0).U16(w - 1).U16(h - 1).U16(72).U16(72).Fill(48);
  f.U8(0).U8(planes).U16(bpl ? bpl : w).U16(palInfo).Fill(58);
  return f;
}

TEST(ImgPcx, Fixtures) {
  // RGB with palette info 2 is RGB 888; plane 0 is red (byte 2).
  {
    File f = PcxHeader(2, 1, 3, 2);
    f.U8(0xC2).U8(0x10).U8(0x20).U8(0x21).U8(0xC2).U8(0x30);
    Decoded d;
    DecodeWith(&d, ImgPcxSniff, ImgPcxDecode, f.b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(GR_FORMAT_RGB888, d.format);
    EXPECT_EQ((Bytes{0x30, 0x20, 0x10, 0x30, 0x21, 0x10}), d.Level(0));
  }
  // A repeat past the plane line stops at the line end.
  {
    File f = PcxHeader(2, 2, 1, 2);
    f.U8(0xC5).U8(7).U8(0xC2).U8(8);
    Decoded d;
    DecodeWith(&d, ImgPcxSniff, ImgPcxDecode, f.b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(GR_FORMAT_L8, d.format);
    EXPECT_EQ((Bytes{7, 7, 8, 8}), d.Level(0));
  }
  uint32_t format;
  ImgDims dims;
  unsigned levels;
  File padded = PcxHeader(3, 1, 1, 2, 4);
  padded.Fill(8);
  EXPECT_FALSE(ImgPcxSniff(padded.b.data(), padded.b.size(), &format, &dims, &levels));
  File noFooter = PcxHeader(2, 1, 1, 1);
  noFooter.Fill(800);
  EXPECT_FALSE(ImgPcxSniff(noFooter.b.data(), noFooter.b.size(), &format, &dims, &levels));
  // A single byte of 200 is written as 193, 200.
  std::vector<uint32_t> palette = GreyPalette();
  Bytes one = Write(ImgPcxEncode, {Bytes{200}}, palette.data(), GR_FORMAT_P8, {1, 1});
  EXPECT_EQ((Bytes{193, 200, 12}), Bytes(one.begin() + 128, one.begin() + 131));
  EXPECT_EQ(128u + 2 + 769, one.size());
  // L 8 gets a grey footer.
  Bytes grey = Write(ImgPcxEncode, {Bytes{5}}, nullptr, GR_FORMAT_L8, {1, 1});
  EXPECT_EQ(2u, grey[68]);
  EXPECT_EQ((Bytes{77, 77, 77}), Bytes(grey.end() - 3 * 256 + 3 * 77, grey.end() - 3 * 256 + 3 * 78));
}

TEST(ImgDcx, Fixtures) {
  std::vector<uint32_t> palette = GreyPalette();
  std::vector<Bytes> chain = {NoiseBytes(16, 1), NoiseBytes(4, 2), NoiseBytes(1, 3)};
  Bytes file = Write(ImgDcxEncode, chain, nullptr, GR_FORMAT_L8, {4, 4});
  Decoded d;
  DecodeWith(&d, ImgDcxSniff, ImgDcxDecode, file);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(3u, d.levels);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(chain[i], d.Level(i));
  uint32_t format;
  ImgDims dims;
  unsigned levels;
  // A second page that is not half the first is refused.
  Bytes page4 = Write(ImgPcxEncode, {Bytes(16, 1)}, nullptr, GR_FORMAT_L8, {4, 4});
  Bytes page3 = Write(ImgPcxEncode, {Bytes(9, 1)}, nullptr, GR_FORMAT_L8, {3, 3});
  File bad;
  bad.U32(0x3ADE68B1).U32(16).U32(16 + uint32_t(page4.size())).U32(0).Raw(page4).Raw(page3);
  EXPECT_FALSE(ImgDcxSniff(bad.b.data(), bad.b.size(), &format, &dims, &levels));
  // A chain of 1 x 1 pages: only the one level image memory holds.
  Bytes page1 = Write(ImgPcxEncode, {Bytes{4}}, nullptr, GR_FORMAT_L8, {1, 1});
  File ones;
  ones.U32(0x3ADE68B1);
  for (unsigned k = 0; k < 40; ++k) ones.U32(4 + 41 * 4 + k * uint32_t(page1.size()));
  ones.U32(0);
  for (unsigned k = 0; k < 40; ++k) ones.Raw(page1);
  Decoded o;
  DecodeWith(&o, ImgDcxSniff, ImgDcxDecode, ones.b);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(1u, o.levels);
  // An offset table running past the data.
  File table;
  table.U32(0x3ADE68B1).U32(20).U32(30).U32(40);
  EXPECT_FALSE(ImgDcxSniff(table.b.data(), table.b.size(), &format, &dims, &levels));
}

// ---------------------------------------------------------------- PSD and RAW

File PsdHeader(uint32_t channels, uint32_t w, uint32_t h, uint32_t mode, uint32_t cml = 0) {
  File f;
  f.Text("8BPS").U16Be(1).Fill(6).U16Be(channels).U32Be(h).U32Be(w).U16Be(8).U16Be(mode).U32Be(cml);
  return f;
}

TEST(ImgPsd, Fixtures) {
  // Grey with an extra alpha channel reads as L 8 from its first channel.
  {
    File f = PsdHeader(2, 2, 1, 1);
    f.U32Be(0).U32Be(0).U16Be(0).U8(1).U8(2).U8(9).U8(9);
    Decoded d;
    DecodeWith(&d, ImgPsdSniff, ImgPsdDecode, f.b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(GR_FORMAT_L8, d.format);
    EXPECT_EQ((Bytes{1, 2}), d.Level(0));
  }
  // Five RGB channels read as ARGB 8888; channel 4 is ignored.
  {
    File f = PsdHeader(5, 1, 1, 3);
    f.U32Be(0).U32Be(0).U16Be(0).U8(0x11).U8(0x22).U8(0x33).U8(0x44).U8(0x55);
    Decoded d;
    DecodeWith(&d, ImgPsdSniff, ImgPsdDecode, f.b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(GR_FORMAT_ARGB8888, d.format);
    EXPECT_EQ((Bytes{0x33, 0x22, 0x11, 0x44}), d.Level(0));
  }
  // PackBits: 255 repeats twice, 128 repeats 129 times (cut at the plane's
  // end); a row longer than its table length is cut there.
  {
    File f = PsdHeader(1, 4, 2, 1);
    f.U32Be(0).U32Be(0).U16Be(1).U16Be(2).U16Be(3);
    f.U8(255).U8(7);         // row 0: 7 7
    f.U8(3).U8(1).U8(2).U8(3);  // row 1 (table length 3): literal of 4 cut after 2 bytes
    Decoded d;
    DecodeWith(&d, ImgPsdSniff, ImgPsdDecode, f.b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ((Bytes{7, 7, 1, 2, 0, 0, 0, 0}), d.Level(0));
  }
  uint32_t format;
  ImgDims dims;
  unsigned levels;
  struct Bad {
    const char* name;
    File file;
  };
  File shortFile = PsdHeader(1, 1, 1, 1);
  shortFile.b.resize(29);
  File indexedPalette = PsdHeader(1, 1, 1, 2, 767);
  indexedPalette.Fill(767).U32Be(0).U32Be(0).U16Be(0).U8(0);
  File resourcesPast = PsdHeader(1, 1, 1, 1);
  resourcesPast.U32Be(1000).U32Be(0).U16Be(0).U8(0);
  File planesShort = PsdHeader(3, 2, 2, 3);
  planesShort.U32Be(0).U32Be(0).U16Be(0).Fill(11);
  File rowsPast = PsdHeader(1, 2, 1, 1);
  rowsPast.U32Be(0).U32Be(0).U16Be(1).U16Be(50).U8(1).U8(1).U8(1);
  File noChannels = PsdHeader(0, 1, 1, 1);
  noChannels.U32Be(0).U32Be(0).U16Be(0).U8(0);
  File badCompression = PsdHeader(1, 1, 1, 1);
  badCompression.U32Be(0).U32Be(0).U16Be(2).U8(0);
  const Bad bads[] = {{"shorter than 30 bytes", shortFile},    {"indexed, 767 palette bytes", indexedPalette},
                      {"resources past the end", resourcesPast}, {"planes past the end", planesShort},
                      {"rows past the end", rowsPast},         {"no channels", noChannels},
                      {"compression 2", badCompression}};
  for (const Bad& b : bads) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(ImgPsdSniff(b.file.b.data(), b.file.b.size(), &format, &dims, &levels));
  }
  // RAW of a 3 x 2 RGB 888 image is its 18 bytes.
  Bytes px = NoiseBytes(18, 5);
  EXPECT_EQ(px, Write(ImgRawEncode, {px}, nullptr, GR_FORMAT_RGB888, {3, 2}));
  int r;
  Write(ImgRawEncode, {Bytes(4)}, GreyPalette().data(), GR_FORMAT_P8, {2, 2}, &r);
  EXPECT_EQ(0, r);
}

// ---------------------------------------------------------------- TGA

File TgaHeader(uint32_t type, uint32_t depth, uint32_t w, uint32_t h, uint32_t desc,
               uint32_t mapType = 0, uint32_t mapLen = 0, uint32_t mapEntry = 0) {
  File f;
  f.U8(0).U8(mapType).U8(type).U16(0).U16(mapLen).U8(mapEntry).U16(0).U16(0).U16(w).U16(h);
  f.U8(depth).U8(desc);
  return f;
}

TEST(ImgTga, Fixtures) {
  // A true-colour file with a colour map reads its pixels after the map.
  {
    File f = TgaHeader(2, 24, 1, 1, 0, 1, 2, 24);
    f.Fill(6, 0xEE).U8(1).U8(2).U8(3);
    Decoded d;
    DecodeWith(&d, ImgTgaSniff, ImgTgaDecode, f.b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(GR_FORMAT_RGB888, d.format);
    EXPECT_EQ((Bytes{1, 2, 3}), d.Level(0));
  }
  // Descriptor 0x28: 8 alpha bits, top row first.
  {
    File f = TgaHeader(2, 32, 1, 2, 0x28);
    f.U32(0x11111111).U32(0x22222222);
    Decoded d;
    DecodeWith(&d, ImgTgaSniff, ImgTgaDecode, f.b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(GR_FORMAT_ARGB8888, d.format);
    EXPECT_EQ((Bytes{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}), d.Level(0));
  }
  // Run-length data cut short: the rest is zero; right-to-left fills from the right.
  {
    File f = TgaHeader(10, 24, 3, 1, 0x10);
    f.U8(0x80).U8(1).U8(2).U8(3);
    Decoded d;
    DecodeWith(&d, ImgTgaSniff, ImgTgaDecode, f.b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 1, 2, 3}), d.Level(0));
  }
  // A packet longer than the pixels left stops at the last pixel.
  {
    File f = TgaHeader(11, 8, 2, 1, 0);
    f.U8(0xFF).U8(9).U8(0x7F).U8(1);
    Decoded d;
    DecodeWith(&d, ImgTgaSniff, ImgTgaDecode, f.b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ((Bytes{9, 9}), d.Level(0));
  }
  // The footer is found ignoring case; termOffset ends the run-length data.
  {
    File f = TgaHeader(11, 8, 4, 1, 0);
    f.U8(0x81).U8(5);  // two pixels, then the extension area
    f.U8(0x81).U8(6);  // past termOffset
    size_t ext = f.b.size() - 2;
    f.U32(uint32_t(ext)).U32(0).Text("truevision-xfile.").U8(0);
    Decoded d;
    DecodeWith(&d, ImgTgaSniff, ImgTgaDecode, f.b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ((Bytes{5, 5, 0, 0}), d.Level(0));
  }
  // A colour map of 16-bit entries: alpha from bit 15; slots outside opaque black.
  {
    File f = TgaHeader(1, 8, 2, 1, 0, 1, 1, 16);
    f.b[3] = 1;  // first index 1
    f.U16(0x7C00).U8(1).U8(0);
    Decoded d;
    DecodeWith(&d, ImgTgaSniff, ImgTgaDecode, f.b);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(GR_FORMAT_P8, d.format);
    EXPECT_EQ(0xFF000000u, d.palette[0]);
    EXPECT_EQ(0x00FF0000u, d.palette[1]);
  }
  uint32_t format;
  ImgDims dims;
  unsigned levels;
  File tooShort = TgaHeader(2, 32, 2, 2, 8);
  tooShort.Fill(15);
  File badDepth = TgaHeader(2, 12, 1, 1, 0);
  badDepth.Fill(4);
  File mappedNoMap = TgaHeader(1, 8, 1, 1, 0);
  mappedNoMap.Fill(1);
  File alpha2 = TgaHeader(2, 16, 1, 1, 2);
  alpha2.Fill(2);
  File mapPast = TgaHeader(1, 8, 1, 1, 0, 1, 2, 24);
  mapPast.b[3] = 255;
  mapPast.Fill(7);
  for (File* f : {&tooShort, &badDepth, &mappedNoMap, &alpha2, &mapPast})
    EXPECT_FALSE(ImgTgaSniff(f->b.data(), f->b.size(), &format, &dims, &levels));
}

TEST(ImgTga, Writer) {
  // Two equal neighbours: one repeat packet 0x81.
  Bytes two = Write(ImgTgaEncode, {Bytes{4, 4}}, nullptr, GR_FORMAT_L8, {2, 1});
  // Equal size, so stored raw; three equal pixels are coded.
  EXPECT_EQ(3u, two[2]);
  Bytes three = Write(ImgTgaEncode, {Bytes{4, 4, 4}}, nullptr, GR_FORMAT_L8, {3, 1});
  EXPECT_EQ(11u, three[2]);
  EXPECT_EQ((Bytes{0x82, 4}), Bytes(three.begin() + 18, three.begin() + 20));
  Bytes pair = Write(ImgTgaEncode, {Bytes{4, 4, 1, 2, 3}}, nullptr, GR_FORMAT_L8, {5, 1});
  EXPECT_EQ(3u, pair[2]);  // 2 + 4 bytes coded against 5 raw
  // No repeats: stored raw.
  Bytes noise = Write(ImgTgaEncode, {Bytes{1, 2, 3, 4}}, nullptr, GR_FORMAT_L8, {4, 1});
  EXPECT_EQ(3u, noise[2]);
  EXPECT_EQ(18u + 4 + 26, noise.size());
  EXPECT_EQ(0, memcmp(noise.data() + noise.size() - 18, "TRUEVISION-XFILE.", 18));
  // P 8: 24-bit map entries, 32-bit when the palette has alpha.
  std::vector<uint32_t> palette = GreyPalette();
  EXPECT_EQ(24u, Write(ImgTgaEncode, {Bytes{1}}, palette.data(), GR_FORMAT_P8, {1, 1})[7]);
  palette[3] = 0x80FFFFFF;
  EXPECT_EQ(32u, Write(ImgTgaEncode, {Bytes{1}}, palette.data(), GR_FORMAT_P8, {1, 1})[7]);
}

// ---------------------------------------------------------------- round trips

struct RoundTrip {
  const char* name;
  ImgFileEncodeFn encode;
  ImgFileSniffFn sniff;
  ImgFileDecodeFn decode;
  std::vector<uint32_t> formats;
  unsigned levels;
};

TEST(ImgFile, RoundTrips) {
  const RoundTrip trips[] = {
      {"bmp", ImgBmpEncodePlain, ImgBmpSniff, ImgBmpDecode,
       {GR_FORMAT_XRGB8888, GR_FORMAT_RGB888, GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_P8}, 1},
      {"rle", ImgBmpEncodeRle, ImgBmpSniff, ImgBmpDecode, {GR_FORMAT_P8, GR_FORMAT_RGB888}, 1},
      {"pcx", ImgPcxEncode, ImgPcxSniff, ImgPcxDecode, {GR_FORMAT_RGB888, GR_FORMAT_L8, GR_FORMAT_P8}, 1},
      {"dcx", ImgDcxEncode, ImgDcxSniff, ImgDcxDecode, {GR_FORMAT_RGB888, GR_FORMAT_L8, GR_FORMAT_P8}, 3},
      {"psd", ImgPsdEncode, ImgPsdSniff, ImgPsdDecode,
       {GR_FORMAT_ARGB8888, GR_FORMAT_RGB888, GR_FORMAT_L8, GR_FORMAT_P8}, 1},
      {"tga", ImgTgaEncode, ImgTgaSniff, ImgTgaDecode,
       {GR_FORMAT_ARGB8888, GR_FORMAT_ARGB1555, GR_FORMAT_RGB888, GR_FORMAT_RGB555, GR_FORMAT_L8,
        GR_FORMAT_A8, GR_FORMAT_P8},
       1},
      {"dds", ImgDdsEncode, ImgDdsSniff2d, ImgDdsDecode,
       {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888, GR_FORMAT_ARGB4444, GR_FORMAT_ARGB1555,
        GR_FORMAT_RGB888, GR_FORMAT_RGB565, GR_FORMAT_RGB555, GR_FORMAT_AL88, GR_FORMAT_AL44,
        GR_FORMAT_AL8, GR_FORMAT_L8, GR_FORMAT_A8, GR_FORMAT_VU88, GR_FORMAT_DXT1, GR_FORMAT_DXT2,
        GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL,
        GR_FORMAT_DXTN},
       4},
      {"atex", ImgAtexEncodeAtex, ImgAtexSniff, ImgAtexDecode,
       {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT5}, 4},
  };
  ImgDims dims{13, 9};
  for (const RoundTrip& t : trips) {
    for (uint32_t format : t.formats) {
      SCOPED_TRACE(std::string(t.name) + " " + std::to_string(format));
      std::vector<uint32_t> palette = Noise(256, format);
      for (uint32_t& p : palette) p |= 0xFF000000;  // the files store RGB palettes
      std::vector<Bytes> levels;
      for (unsigned i = 0; i < t.levels; ++i) {
        ImgDims ld = ImgCalcLevelDims(dims, i);
        if (ImgFmtClassify(format) & IMG_FMT_COMPRESSED) {
          // Opaque, so DXT1's transparent pixels (whose colour ATEX drops) do not arise.
          std::vector<uint32_t> argb = Noise(size_t(ld.x) * ld.y, i);
          for (uint32_t& v : argb) v |= std::string(t.name) == "atex" ? 0xFF000000 : 0;
          levels.push_back(FromArgb(argb, format, ld));
        } else {
          levels.push_back(NoiseBytes(ImgCalcFormatLevelSize(format, dims, i), i + format));
        }
        if (std::string(t.name) == "rle" && format == GR_FORMAT_P8) {
          // Runs and literals mixed, so the coded form is the one written.
          for (size_t k = 0; k < levels.back().size(); ++k)
            if (k % 13 < 8) levels.back()[k] = 7;
        }
      }
      int result;
      Bytes file = Write(t.encode, levels, palette.data(), format, dims, &result);
      ASSERT_EQ(1, result);
      Decoded d;
      DecodeWith(&d, t.sniff, t.decode, file);
      ASSERT_TRUE(d.ok);
      ASSERT_EQ(format, d.format);
      ASSERT_EQ(t.levels, d.levels);
      for (unsigned i = 0; i < t.levels; ++i) {
        if (std::string(t.name) == "atex") {
          ImgDims ld = ImgCalcLevelDims(dims, i);
          EXPECT_EQ(ToArgb(levels[i].data(), format, ld), ToArgb(d.block[i], format, ld));
        } else {
          EXPECT_EQ(levels[i], d.Level(i)) << i;
        }
      }
      if (format == GR_FORMAT_P8) {
        EXPECT_EQ(0, memcmp(palette.data(), d.palette, 1024));
      }
    }
  }
}

TEST(ImgFile, ReaderOrder) {
  EXPECT_STREQ("atex", g_imgFileReaders[0].name);
  EXPECT_STREQ("dds", g_imgFileReaders[1].name);
  EXPECT_STREQ("bmp", g_imgFileReaders[2].name);
  EXPECT_STREQ("dcx", g_imgFileReaders[3].name);
  EXPECT_STREQ("pcx", g_imgFileReaders[4].name);
  EXPECT_STREQ("psd", g_imgFileReaders[5].name);
  EXPECT_STREQ("tga", g_imgFileReaders[6].name);
  Bytes bmp = Write(ImgBmpEncodePlain, {Bytes(12)}, nullptr, GR_FORMAT_RGB888, {2, 2});
  uint32_t format;
  ImgDims dims;
  unsigned levels;
  EXPECT_EQ(&g_imgFileReaders[2], ImgFileSniff(bmp.data(), bmp.size(), &format, &dims, &levels));
  EXPECT_EQ(nullptr, ImgFileSniff(nullptr, 0, &format, &dims, &levels));
}

}  // namespace
