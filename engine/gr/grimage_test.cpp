// The image-file bridge over a small in-memory codec of the test's own (the
// image library's file readers plug into the same table).
#include "engine/gr/grimage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gr/grimagecodec.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/testlib/grtestcodec.h"

namespace {

// "TST0", format, width, height, levels (u32 each), a 1024-byte palette for
// P 8, then the levels tightly packed.
constexpr size_t HEADER = 20;

// Stands in for the image library's readers and writers. Its functions fill the slots of s_codecs,
// and the two statics let a test see whether and how the bridge called them.
struct TestCodec {
  static inline int decodes = 0;
  static inline void* lastState = nullptr;

  // Reads back what Write packs: skips the header, takes the palette for P 8, then copies level
  // after level into memory the caller has already allocated. The format, dims and level count are
  // those Sniff reported, so the header is not parsed again.
  static bool Decode(const void* bytes, size_t byteCount, uint32_t format, ImgDims dims,
                     unsigned levels, void* const* levelBits, uint32_t* palette) {
    ++decodes;
    const uint8_t* p = static_cast<const uint8_t*>(bytes) + HEADER;
    const uint8_t* end = static_cast<const uint8_t*>(bytes) + byteCount;
    if (format == GR_FORMAT_P8) {
      memcpy(palette, p, 1024);
      p += 1024;
    }
    for (unsigned l = 0; l < levels; ++l) {
      const uint32_t size = ImgCalcFormatLevelSize(format, dims, l);
      // Comparing the bytes left, rather than advancing first, stops a short file before the copy.
      // A 4 x 4 ARGB 8888 file of 3 levels needs 64 + 16 + 4 bytes; with the last 4 gone, level 2
      // finds 0 left and the decode fails after levels 0 and 1 were filled.
      if (size_t(end - p) < size) return false;
      memcpy(levelBits[l], p, size);
      p += size;
    }
    return true;
  }
  // Accepts by returning the function that decodes the bits and refuses by returning null. The
  // outputs are written only once every check has passed, and no level data is touched here.
  static GrImageDecodeFn Sniff(const void* bytes, size_t byteCount, uint32_t* format,
                               ImgDims* dims, unsigned* levels) {
    if (byteCount < HEADER || memcmp(bytes, "TST0", 4) != 0) return nullptr;
    uint32_t h[4];
    // Copied out rather than read through a cast pointer, since the file bytes need not be aligned
    // for uint32_t. The order is format, width, height, levels, as Write puts them.
    memcpy(h, static_cast<const uint8_t*>(bytes) + 4, 16);
    // The refusals of a reader: zero or oversized sides.
    if (!h[1] || !h[2] || h[1] > 16384 || h[2] > 16384 || !h[3]) return nullptr;
    *format = h[0];
    *dims = {h[1], h[2]};
    *levels = h[3];
    return Decode;
  }
  // Both cube slots refuse everything, so no cube map can be decoded while this codec is
  // installed.
  static bool NoCube(const void*, size_t, uint32_t*, ImgDims*, unsigned*) { return false; }
  static bool NoCubeDecode(const void*, size_t, uint32_t, ImgDims, unsigned, void* const* const*) {
    return false;
  }
  // Appends to output without emptying it, and returns 1 for success. MakeFile calls it directly
  // with a fresh array; through GrImageEncode the bridge does the emptying.
  static int Write(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                   ImgDims dims, unsigned levels, TArray<uint8_t>* output) {
    const uint32_t h[4] = {format, dims.x, dims.y, levels};
    auto put = [&](const void* data, size_t n) {
      for (size_t i = 0; i < n; ++i) output->Push(static_cast<const uint8_t*>(data)[i]);
    };
    put("TST0", 4);
    put(h, 16);
    // The palette goes out whenever one is given, but Decode expects one only for P 8, so a
    // palette passed with another format would be read back as level data.
    if (palette) put(palette, 1024);
    for (unsigned l = 0; l < levels; ++l)
      put(levelBits[l], ImgCalcFormatLevelSize(format, dims, l));
    return 1;
  }
  // Every kind but TGA gets null, which lets a test tell an extension with no kind at all (gif)
  // from a known kind without a writer here (jpg).
  static GrImageWriteFn Writer(int kind) { return kind == GR_IMAGE_WRITER_TGA ? Write : nullptr; }
  // Records the address of the slot, not its content, so a test can prove that the caller's own
  // slot was passed on. The 7 is distinct from the 0 that means "not an ATEX file".
  static int Atex(const void*, size_t, TArray<uint8_t>*, void** state) {
    lastState = state;
    return 7;
  }
};

// Initialised by position, so the order must follow the members of GrImageCodecs.
const GrImageCodecs s_codecs = {TestCodec::Sniff, TestCodec::NoCube, TestCodec::NoCubeDecode,
                                TestCodec::Writer, TestCodec::Atex};

// Installs the test codec around each TEST_F. The GrImageFiles tests are plain TESTs that need the
// image library's own readers and writers, so they depend on TearDown setting null again.
class GrImageTest : public testing::Test {
 protected:
  void SetUp() override {
    GrImageSetCodecs(&s_codecs);
    // The counter is static and outlives a test; without the reset, a check for zero decodes would
    // depend on which tests ran before.
    TestCodec::decodes = 0;
  }
  void TearDown() override { GrImageSetCodecs(nullptr); }

  // Builds a file in the test format in which every byte of level l is l + 1, so each pixel of a P
  // 8 level 0 is index 1. The level count must be given explicitly: 0 would put a zero in the
  // header, which Sniff refuses.
  static std::vector<uint8_t> MakeFile(uint32_t format, ImgDims dims, unsigned levels,
                                       const uint32_t* palette) {
    uint32_t* pal = nullptr;
    void** image = GrImageAlloc(format, dims, levels, palette ? &pal : nullptr);
    if (palette) memcpy(pal, palette, 1024);
    for (unsigned l = 0; l < levels; ++l)
      memset(image[l], int(l + 1), ImgCalcFormatLevelSize(format, dims, l));
    TArray<uint8_t> out;
    EXPECT_EQ(TestCodec::Write(image, pal, format, dims, levels, &out), 1);
    GrImageFree(image);
    // Copied into a vector so that tests can patch bytes or cut off the end.
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Count());
  }
};

// The cases pin down which part of a name counts: "jpg" is an extension by itself, "dir.dds/file"
// is judged by "file" alone, and "x.tga.bak" by "bak".
TEST(GrImageWriters, ExtensionTable) {
  const struct {
    const char16_t* name;
    int kind;
  } cases[] = {
      {u"x.JPG", GR_IMAGE_WRITER_JPG},  {u"jpg", GR_IMAGE_WRITER_JPG},
      {u".gif", -1},                    {u"shot.gif", -1},
      {u".tga", GR_IMAGE_WRITER_TGA},   {u"dir.dds/file", -1},
      {u"a/b.c/pic.Dds", GR_IMAGE_WRITER_DDS}, {u"x.rle", GR_IMAGE_WRITER_RLE},
      {u"x.tga.bak", -1},               {u"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(GrImageFindWriter(c.name), c.kind);
}

// The gif fails because no writer kind exists, the jpg because TestCodec::Writer returns null for
// its kind. The image has a full chain of 3 levels, so ignoring the limit of 1 would give 84 bytes
// of levels instead of 64.
TEST_F(GrImageTest, EncodePicksTheWriterAndRefusesUnknownExtensions) {
  void** image = GrImageAlloc(GR_FORMAT_ARGB8888, {4, 4}, 0, nullptr);
  TArray<uint8_t> out;
  EXPECT_FALSE(GrImageEncode(&out, u"shot.gif", image, nullptr, GR_FORMAT_ARGB8888, {4, 4}, 0));
  EXPECT_FALSE(GrImageEncode(&out, u"shot.jpg", image, nullptr, GR_FORMAT_ARGB8888, {4, 4}, 0));
  ASSERT_TRUE(GrImageEncode(&out, u"shot.TGA", image, nullptr, GR_FORMAT_ARGB8888, {4, 4}, 1));
  // One level: the limit holds.
  EXPECT_EQ(out.Count(), HEADER + 64);
  GrImageFree(image);
}

TEST(GrImageMips, GenerateFillsTheChainThroughArgb) {
  for (uint32_t format : {GR_FORMAT_ARGB8888, GR_FORMAT_RGB565}) {
    SCOPED_TRACE(format);
    const ImgDims dims{256, 64};
    void** image = GrImageAlloc(format, dims, 0, nullptr);
    const uint32_t size0 = ImgCalcFormatLevelSize(format, dims, 0);
    // Opaque white (0xFF bytes) in every format used here.
    memset(image[0], 0xFF, size0);
    // Cleared first, so a level that is never generated shows up as zeros. 256 x 64 has 9 levels:
    // the height reaches 1 at level 6, and levels 7 and 8 halve only the width.
    for (unsigned l = 1; l < 9; ++l) memset(image[l], 0, ImgCalcFormatLevelSize(format, dims, l));
    GrImageGenerateMips(image, nullptr, format, dims, 1, 0, 1.0f);
    for (unsigned l = 1; l < 9; ++l) {
      const uint8_t* p = static_cast<const uint8_t*>(image[l]);
      const uint32_t size = ImgCalcFormatLevelSize(format, dims, l);
      // Halving a constant image must leave it constant, so every byte stays 0xFF, also for RGB
      // 565 after its trip through ARGB 8888.
      for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0xFF) << "level " << l;
    }
    GrImageFree(image);
  }
}

TEST_F(GrImageTest, FormatOnlyDecodeKeepsNoBits) {
  const std::vector<uint8_t> file = MakeFile(GR_FORMAT_RGB565, {8, 4}, 1, nullptr);
  uint32_t format = 0;
  ImgDims dims{};
  unsigned levels = 0;
  ASSERT_TRUE(GrImageDecode(file.size(), file.data(), nullptr, nullptr, &format, &dims, &levels));
  EXPECT_EQ(format, GR_FORMAT_RGB565);
  EXPECT_EQ(dims, (ImgDims{8, 4}));
  EXPECT_EQ(levels, 1u);
  // Zero decodes shows that format, dims and level count came from Sniff alone. This holds for an
  // unpaletted format; a P 8 file has to be decoded even for its format.
  EXPECT_EQ(TestCodec::decodes, 0);
}

TEST_F(GrImageTest, PalettedImagesAreDepalettisedUnlessThePaletteIsWanted) {
  uint32_t opaque[256], translucent[256];
  // Grey entries make the three bytes of a RGB 888 pixel equal, so the check on index 1 does not
  // depend on their order. The two palettes differ only in entry 1, whose alpha of 0x80 is what
  // forces ARGB 8888.
  for (unsigned i = 0; i < 256; ++i) opaque[i] = translucent[i] = 0xFF000000u | (i * 0x010101u);
  translucent[1] = 0x80112233u;
  const struct {
    const uint32_t* palette;
    bool wantPalette;
    uint32_t format;
  } cases[] = {
      {opaque, false, GR_FORMAT_RGB888},
      {translucent, false, GR_FORMAT_ARGB8888},
      {translucent, true, GR_FORMAT_P8},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> file = MakeFile(GR_FORMAT_P8, {4, 4}, 1, c.palette);
    void** levels = nullptr;
    uint32_t* palette = nullptr;
    uint32_t format = 0;
    ASSERT_TRUE(GrImageDecode(file.size(), file.data(), &levels,
                              c.wantPalette ? &palette : nullptr, &format, nullptr, nullptr));
    EXPECT_EQ(format, c.format);
    ASSERT_TRUE(levels);
    // Every pixel is index 1.
    if (c.format == GR_FORMAT_ARGB8888) {
      EXPECT_EQ(static_cast<uint32_t*>(levels[0])[5], 0x80112233u);
    } else if (c.format == GR_FORMAT_RGB888) {
      const uint8_t* p = static_cast<uint8_t*>(levels[0]);
      EXPECT_EQ(p[0], 1);
      EXPECT_EQ(p[1], 1);
      EXPECT_EQ(p[2], 1);
    } else {
      ASSERT_TRUE(palette);
      EXPECT_EQ(palette[1], 0x80112233u);
    }
    // The palette is part of the image block, so freeing the levels covers it as well.
    GrImageFree(levels);
  }
  // Only the format of a paletted image: it is decoded to find the alpha.
  const std::vector<uint8_t> file = MakeFile(GR_FORMAT_P8, {4, 4}, 1, translucent);
  uint32_t format = 0;
  ASSERT_TRUE(GrImageDecode(file.size(), file.data(), nullptr, nullptr, &format, nullptr, nullptr));
  EXPECT_EQ(format, GR_FORMAT_ARGB8888);
}

TEST_F(GrImageTest, RefusedOrTruncatedDataGiveFalseWithClearedOutputs) {
  std::vector<uint8_t> zeroSide = MakeFile(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
  const uint32_t zero = 0;
  // Offset 8 is the width, after the 4-byte tag and the format.
  memcpy(zeroSide.data() + 8, &zero, 4);
  std::vector<uint8_t> truncated = MakeFile(GR_FORMAT_ARGB8888, {4, 4}, 3, nullptr);
  // Cuts the whole 1 x 1 level 2, so Sniff still accepts the file and the failure comes from
  // Decode, after the bridge has allocated the levels.
  truncated.erase(truncated.end() - 4, truncated.end());
  std::vector<uint8_t> foreign = {'G', 'I', 'F', '8', '9', 'a'};
  for (const std::vector<uint8_t>* file : {&zeroSide, &truncated, &foreign}) {
    // The outputs start with junk values, so the checks below fail if a refusal leaves one of them
    // untouched.
    void** levels = reinterpret_cast<void**>(1);
    uint32_t format = 5;
    ImgDims dims{9, 9};
    unsigned count = 9;
    EXPECT_FALSE(GrImageDecode(file->size(), file->data(), &levels, nullptr, &format, &dims,
                               &count));
    EXPECT_EQ(levels, nullptr);
    EXPECT_EQ(format, GR_FORMATS);
    EXPECT_EQ(dims, (ImgDims{0, 0}));
    EXPECT_EQ(count, 0u);
  }
  // No bytes and no outputs at all must still be a plain false.
  EXPECT_FALSE(GrImageDecode(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(GrImageTest, ExpandAtexForwardsOnlyAtexWithTheStateSlot) {
  TArray<uint8_t> out;
  void* state = nullptr;
  TestCodec::lastState = nullptr;
  EXPECT_EQ(GrImageExpandAtex(3, "ATE", &out, &state), 0);
  EXPECT_EQ(GrImageExpandAtex(4, "ATTX", &out, &state), 0);
  // Still null after a tag that is too short and one that differs, so the bridge itself turned
  // both away without calling the codec.
  EXPECT_EQ(TestCodec::lastState, nullptr);
  EXPECT_EQ(GrImageExpandAtex(4, "ATEX", &out, &state), 7);
  EXPECT_EQ(TestCodec::lastState, &state);
}

TEST(GrImageFiles, TheImageLibraryWritersAndReadersRoundTrip) {
  const ImgDims dims{8, 4};
  void** image = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
  // The largest product, 31 * 0x0103 = 0x1F5D, stays within the low 16 bits, so alpha remains 0x80
  // in every pixel and a reader or writer that drops it is noticed.
  for (uint32_t i = 0; i < 32; ++i) static_cast<uint32_t*>(image[0])[i] = 0x80000000u | i * 0x0103;
  for (const char16_t* name : {u"x.tga", u"x.DDS"}) {
    TArray<uint8_t> out;
    ASSERT_TRUE(GrImageEncode(&out, name, image, nullptr, GR_FORMAT_ARGB8888, dims, 1));
    void** levels = nullptr;
    uint32_t format = GR_FORMATS;
    ImgDims decodedDims{};
    ASSERT_TRUE(GrImageDecode(out.Count(), out.Data(), &levels, nullptr, &format, &decodedDims,
                              nullptr));
    EXPECT_EQ(decodedDims, dims);
    uint32_t argb[32];
    void* const dest[1] = {argb};
    // The format is whatever the reader chose, so the pixels are compared after conversion to ARGB
    // 8888. A null palette is enough because a decode without a palette request never returns a
    // paletted format.
    GrImageBlt(dest, nullptr, GR_FORMAT_ARGB8888, levels, nullptr, format, dims, 1, 0);
    EXPECT_EQ(argb[5], 0x80000000u | 5 * 0x0103);
    GrImageFree(levels);
  }
  GrImageFree(image);
}

// Paletted files through the image library's readers, from bytes made by
// hand: without a palette request a BMP (whose entries are always opaque,
// whatever their fourth byte) comes back as RGB 888, and a colour-mapped TGA
// with 32-bit entries and a translucent one as ARGB 8888.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}
// Low half first gives little-endian order, as BMP and TGA need: 0x80112233 becomes 33 22 11 80.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// Overwrites four bytes in place, so they must already have been pushed.
void Put32Into(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Level 0 of a decoded image in ARGB 8888.
std::vector<uint32_t> AsArgb(void** levels, uint32_t format, ImgDims dims) {
  std::vector<uint32_t> argb(size_t(dims.x) * dims.y);
  // One entry is enough, because the blit below is limited to one level.
  void* const dest[1] = {argb.data()};
  GrImageBlt(dest, nullptr, GR_FORMAT_ARGB8888, levels, nullptr, format, dims, 1, 0);
  return argb;
}

TEST(GrImageFiles, APalettedBmpComesBackAsRgb888) {
  std::vector<uint8_t> bmp;
  bmp.reserve(2048);
  bmp.push_back('B');
  bmp.push_back('M');
  // File size: 14 bytes of file header, 40 of info header, 256 palette entries of 4 bytes and 16
  // pixels. The offset of the pixels, two fields on, is the same sum without the pixels.
  Put32(&bmp, 14 + 40 + 1024 + 16);
  Put32(&bmp, 0);
  Put32(&bmp, 14 + 40 + 1024);
  for (uint32_t v : {40u, 4u, 4u}) Put32(&bmp, v);  // size, width, height (bottom-up)
  Put16(&bmp, 1);
  Put16(&bmp, 8);
  // No compression, 16 bytes of pixels, two unset resolutions, 256 colours used, and no count of
  // important ones.
  for (uint32_t v : {0u, 16u, 0u, 0u, 256u, 0u}) Put32(&bmp, v);
  for (uint32_t i = 0; i < 256; ++i) Put32(&bmp, 0);
  Put32Into(&bmp, 14 + 40 + 1 * 4, 0x80112233u);  // entry 1, a fourth byte of 0x80
  Put32Into(&bmp, 14 + 40 + 2 * 4, 0x00FF0000u);  // entry 2, red
  // Rows bottom-up: the top row (last) starts with entry 2.
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 4; ++x) bmp.push_back(row == 3 && x == 0 ? 2 : 1);
  void** levels = nullptr;
  uint32_t format = GR_FORMATS;
  ImgDims dims{};
  ASSERT_TRUE(GrImageDecode(bmp.size(), bmp.data(), &levels, nullptr, &format, &dims, nullptr));
  EXPECT_EQ(format, uint32_t(GR_FORMAT_RGB888));
  EXPECT_EQ(dims, (ImgDims{4, 4}));
  const std::vector<uint32_t> argb = AsArgb(levels, format, dims);
  // Index 2 was pushed in the last row, so finding red at pixel 0 proves that the bottom-up rows
  // were flipped.
  EXPECT_EQ(argb[0], 0xFFFF0000u);
  EXPECT_EQ(argb[1], 0xFF112233u);
  EXPECT_EQ(argb[15], 0xFF112233u);
  GrImageFree(levels);
}

TEST(GrImageFiles, AColourMappedTgaWithATranslucentEntryComesBackAsArgb8888) {
  std::vector<uint8_t> tga;
  tga.reserve(64);
  for (uint8_t b : {0, 1, 1}) tga.push_back(b);  // no id, a colour map, colour-mapped image
  Put16(&tga, 0);                       // first entry
  Put16(&tga, 2);                       // entries
  tga.push_back(32);                    // bits per entry
  // X origin, y origin, width, height.
  for (uint32_t v : {0u, 0u, 4u, 4u}) Put16(&tga, v);
  tga.push_back(8);           // bits per pixel
  tga.push_back(0x20 | 8);    // top-left origin, 8 alpha bits
  Put32(&tga, 0xFF112233u);   // entry 0 (B, G, R, A in the file)
  Put32(&tga, 0x80445566u);   // entry 1, translucent
  for (int i = 0; i < 16; ++i) tga.push_back(i == 1 ? 1 : 0);
  void** levels = nullptr;
  uint32_t format = GR_FORMATS;
  ImgDims dims{};
  ASSERT_TRUE(GrImageDecode(tga.size(), tga.data(), &levels, nullptr, &format, &dims, nullptr));
  EXPECT_EQ(format, uint32_t(GR_FORMAT_ARGB8888));
  const std::vector<uint32_t> argb = AsArgb(levels, format, dims);
  EXPECT_EQ(argb[0], 0xFF112233u);
  EXPECT_EQ(argb[1], 0x80445566u);
  GrImageFree(levels);
  // Asked for, the palette comes with the indices.
  uint32_t* palette = nullptr;
  // The block from the first decode is already freed, so levels can take the new one.
  ASSERT_TRUE(GrImageDecode(tga.size(), tga.data(), &levels, &palette, &format, &dims, nullptr));
  EXPECT_EQ(format, uint32_t(GR_FORMAT_P8));
  ASSERT_TRUE(palette);
  EXPECT_EQ(palette[1], 0x80445566u);
  GrImageFree(levels);
}

// Writes the seeds of grimage_fuzz: the first byte picks the path (0 decode,
// 1 with the palette, 2 format only, 3 cube), the rest is a file from the
// project's writers or, for cubes, which no writer makes, a hand-made DDS
// (run by hand: KRZ_SEED_DIR=engine/gr/fuzz/grimage gr_test
// --gtest_also_run_disabled_tests --gtest_filter=GrImageFuzzSeeds.*).
std::string SeedDds(uint32_t w, uint32_t h, bool cube) {
  // Six different values, so the faces can be told apart.
  const uint16_t faces[6] = {0x001F, 0x011F, 0x021F, 0x031F, 0x041F, 0x051F};
  return GrTestDdsFile(w, h, cube, faces);
}

// Encodes a generated image with the writer of the name's extension and returns the file bytes.
// The translucent flag matters only for P 8.
std::string SeedImage(const char16_t* name, uint32_t format, ImgDims dims, unsigned levels,
                      bool translucent) {
  uint32_t* pal = nullptr;
  const bool p8 = format == GR_FORMAT_P8;
  void** image = GrImageAlloc(format, dims, levels, p8 ? &pal : nullptr);
  // Only entry 1 can be translucent. High entries carry past 24 bits (255 * 0x010203 =
  // 0x010100FD), but their alpha is already 0xFF, so the OR leaves it unchanged.
  if (p8)
    for (uint32_t i = 0; i < 256; ++i)
      pal[i] = (translucent && i == 1 ? 0x80000000u : 0xFF000000u) | i * 0x010203u;
  for (unsigned l = 0; l < levels; ++l) {
    const uint32_t size = ImgCalcFormatLevelSize(format, dims, l);
    for (uint32_t i = 0; i < size; ++i) static_cast<uint8_t*>(image[l])[i] = uint8_t(i * 7 + l);
  }
  TArray<uint8_t> out;
  EXPECT_TRUE(GrImageEncode(&out, name, image, pal, format, dims, levels));
  GrImageFree(image);
  // Built with an explicit count, since the file may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(out.Data()), out.Count());
}

TEST(GrImageFuzzSeeds, DISABLED_Write) {
  const char* dir = getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  // Puts the path byte ahead of the file, as the fuzz target expects. A failed ASSERT here leaves
  // only the lambda, so the remaining seeds are still written while the test is marked failed.
  auto write = [&](const char* name, uint8_t path, const std::string& bytes) {
    const std::string file = std::string(dir) + "/" + name;
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr) << file;
    fputc(path, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  };
  write("bmp-p8-depal", 0, SeedImage(u"x.bmp", GR_FORMAT_P8, {4, 4}, 1, false));
  write("bmp-p8-format", 2, SeedImage(u"x.bmp", GR_FORMAT_P8, {4, 4}, 1, false));
  write("tga-p8-palette", 1, SeedImage(u"x.tga", GR_FORMAT_P8, {4, 4}, 1, true));
  write("tga-p8-depal", 0, SeedImage(u"x.tga", GR_FORMAT_P8, {4, 4}, 1, true));
  write("pcx-p8-depal", 0, SeedImage(u"x.pcx", GR_FORMAT_P8, {8, 4}, 1, false));
  // Four levels are the full chain of 8 x 4: widths 8, 4, 2 and 1.
  write("dds-argb-mips", 0, SeedImage(u"x.dds", GR_FORMAT_ARGB8888, {8, 4}, 4, false));
  write("dds-2d-as-cube", 3, SeedDds(4, 4, false));
  write("dds-cube", 3, SeedDds(4, 4, true));
  write("dds-cube-tall", 3, SeedDds(4, 8, true));
  std::string zero = SeedImage(u"x.tga", GR_FORMAT_ARGB8888, {4, 4}, 1, false);
  zero[12] = 0;  // width 0: refused
  zero[13] = 0;
  write("tga-zero-width", 0, zero);
}

TEST(GrImageSlowBlit, TheHookSeesLabelAndFormats) {
  // The hook is a plain function pointer, so the lambda cannot capture anything and has to report
  // through statics. Keeping the label pointer is fine because it points to a string literal.
  static const wchar* s_label;
  static uint32_t s_values[3];
  GrImageSetSlowBlitHook([](const wchar* label, uint32_t dest, uint32_t source, uint32_t flags) {
    s_label = label;
    s_values[0] = dest;
    s_values[1] = source;
    s_values[2] = flags;
  });
  GrImageReportSlowBlit(__FILE__, __LINE__, u"ProcessBlt()", GR_FORMAT_DXT1, GR_FORMAT_P8, 1);
  // Removed again, so that slow blits in later tests do not reach this lambda.
  GrImageSetSlowBlitHook(nullptr);
  EXPECT_EQ(std::u16string_view(s_label), u"ProcessBlt()");
  EXPECT_EQ(s_values[0], GR_FORMAT_DXT1);
  EXPECT_EQ(s_values[1], GR_FORMAT_P8);
  EXPECT_EQ(s_values[2], 1u);
}

TEST(GrImageDeathTest, BltRectIntoDxtOffTheBlockGridIsFatal) {
  // This style runs each statement in a freshly started process instead of a bare fork, which
  // matters when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // DXT1 blocks are 4 x 4 pixels, so a destination x of 2 lies inside a block, although the 4 x 4
  // source rectangle is a whole one. The fatal path must end the process with exit code 1; the
  // empty pattern accepts any message.
  EXPECT_EXIT(
      {
        void** dest = GrImageAlloc(GR_FORMAT_DXT1, {16, 16}, 1, nullptr);
        void** source = GrImageAlloc(GR_FORMAT_ARGB8888, {16, 16}, 1, nullptr);
        GrImageBltRect(dest, nullptr, GR_FORMAT_DXT1, {2, 0}, {16, 16}, source, nullptr,
                       GR_FORMAT_ARGB8888, {0, 0, 4, 4}, {16, 16}, 1, 0);
      },
      testing::ExitedWithCode(1), "");
  // A P 8 blit with no palette on either side must end the same way.
  EXPECT_EXIT(
      {
        void** image = GrImageAlloc(GR_FORMAT_P8, {4, 4}, 1, nullptr);
        GrImageBlt(image, nullptr, GR_FORMAT_P8, image, nullptr, GR_FORMAT_P8, {4, 4}, 1, 0);
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
