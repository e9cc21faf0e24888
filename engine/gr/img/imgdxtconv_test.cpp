/*
 * Checks the DXT blitters and the alpha blends by running them on small hand-made or seeded random
 * blocks and comparing the bytes or decoded pixels that come out. Most tests go through a helper
 * that looks a blitter up by destination format, source format and flags and runs it once.
 * Expected values come from a second route: the block encoder and decoder called directly, a
 * two-step conversion through ARGB 8888, or bytes written out by hand. The tests share no state;
 * those with random data seed their own generator, so a failure repeats. Pitches count bytes per
 * row of pixels for uncompressed images and per row of blocks for DXT ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/imgpal.h"
#include "engine/gr/img/imgprec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Palette and inverse table are passed as null, so this suits only formats that need neither. When
// no blitter is found, ASSERT_NE returns from this helper alone: the calling test goes on with its
// buffers unchanged, and its later expectations may fail as well.
void RunBlitter(uint32_t dest, uint32_t source, uint32_t flags, void* d, size_t dp, const void* s, size_t sp,
         ImgDims dims) {
  const CImgBlitter* b = ImgBltFind(dest, source, flags);
  ASSERT_NE(b, nullptr) << dest << " <- " << source << " flags " << flags;
  b->Blt(d, nullptr, nullptr, dp, s, nullptr, sp, dims);
}

// Builds the value low byte first, whatever the alignment of p or the byte order of the machine.
// The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24 does
// not fit a signed int.
uint32_t Load32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The generator is taken by reference and advances, so successive calls give different bytes while
// a fixed seed keeps the whole sequence the same on every run.
Bytes RandomBlocks(std::mt19937& rng, size_t bytes) {
  Bytes b(bytes);
  for (uint8_t& v : b) v = uint8_t(rng());
  return b;
}

// A direct decoder gives the decoded ARGB 8888 pixel reduced as the
// converters reduce it.
TEST(ImgDxtConv, DirectDecodersEqualDecodeThenReduce) {
  // Each pair is destination, then source. Every pair needs a direct blitter, one from ARGB 8888
  // to the same destination, and one from the DXT format to ARGB 8888.
  const uint32_t pairs[][2] = {
      {GR_FORMAT_RGB565, GR_FORMAT_DXT1},   {GR_FORMAT_L8, GR_FORMAT_DXT1},
      {GR_FORMAT_A8, GR_FORMAT_DXT1},       {GR_FORMAT_ARGB1555, GR_FORMAT_DXT1},
      {GR_FORMAT_ARGB4444, GR_FORMAT_DXT2}, {GR_FORMAT_ARGB4444, GR_FORMAT_DXT3},
      {GR_FORMAT_ARGB4444, GR_FORMAT_DXT4}, {GR_FORMAT_ARGB4444, GR_FORMAT_DXT5},
      {GR_FORMAT_ARGB4444, GR_FORMAT_DXTA}, {GR_FORMAT_RGB565, GR_FORMAT_DXTL},
  };
  std::mt19937 rng(8);
  // 16 x 8 pixels are 4 x 2 whole blocks, so no block is cut by an edge here; partial blocks have
  // their own test.
  ImgDims dims = {16, 8};
  for (const auto& p : pairs) {
    unsigned blockBytes = ImgFmtGetBlockBytes(p[1]), bytes = ImgFmtGetBitCount(p[0]) / 8;
    // Eight blocks in two rows of four. For DXT1 that is 64 bytes with a pitch of 32, for the
    // 16-byte formats 128 bytes with a pitch of 64.
    Bytes source = RandomBlocks(rng, 4 * 2 * blockBytes);
    Bytes direct(16 * 8 * bytes), argb(16 * 8 * 4), twoPass(16 * 8 * bytes);
    RunBlitter(p[0], p[1], 0, direct.data(), 16 * bytes, source.data(), 4 * blockBytes, dims);
    RunBlitter(GR_FORMAT_ARGB8888, p[1], 0, argb.data(), 64, source.data(), 4 * blockBytes, dims);
    // Reads the ARGB 8888 pixels the previous call has just written, so the order of the two
    // matters. Both routes start from the same source blocks, and their results must agree in
    // every byte.
    RunBlitter(p[0], GR_FORMAT_ARGB8888, 0, twoPass.data(), 16 * bytes, argb.data(), 64, dims);
    EXPECT_EQ(direct, twoPass) << p[0] << " <- " << p[1];
  }
}

// Blocks of a level smaller than a block: only the level's own pixels are
// written and read (the buffers are exactly that size).
TEST(ImgDxtConv, SmallLevelsTouchOnlyTheirPixels) {
  std::mt19937 rng(9);
  Bytes block = RandomBlocks(rng, 16);
  std::vector<uint32_t> full(16);
  // Alpha layout 3 with plain colour is what the DXT5 decoder itself uses, so this gives all 16
  // pixels of the block to pick from.
  ImgDxtDecodeBlock(full.data(), block.data(), 3, IMG_DXT_COLOR_PLAIN);
  Bytes small(2 * 2 * 4);
  // A 2 x 2 rectangle still takes one block, (2 + 3) / 4 = 1, but only four of its 16 decoded
  // pixels may be stored.
  RunBlitter(GR_FORMAT_ARGB8888, GR_FORMAT_DXT5, 0, small.data(), 8, block.data(), 16, {2, 2});
  // The two buffers have different row lengths: pixel (1, 1) is at byte 8 + 4 = 12 of the small
  // image but at index 4 + 1 = 5 of the full block.
  for (unsigned y = 0; y < 2; ++y)
    for (unsigned x = 0; x < 2; ++x) EXPECT_EQ(Load32(&small[y * 8 + x * 4]), full[4 * y + x]);

  // Encoding a 2 x 2 rectangle repeats (1, 0) along row 0 and (1, 1) over the
  // rest of the block.
  const uint32_t px[4] = {0xff102030, 0x80405060, 0x20708090, 0xffa0b0c0};
  Bytes source(16);
  for (unsigned i = 0; i < 4; ++i) memcpy(&source[4 * i], &px[i], 4);
  Bytes encoded(16);
  // The block is not wholly inside the rectangle, so GatherPixels goes pixel by pixel and fills
  // each outside position with the last value it gathered.
  RunBlitter(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, 0, encoded.data(), 16, source.data(), 8, {2, 2});
  uint32_t tile[16];
  // Filled with the last source pixel first, then the five positions that differ are overwritten.
  // Position 5 is pixel (1, 1) itself, and rows 2 and 3 keep repeating it because the carried
  // value is not reset between rows.
  for (unsigned i = 0; i < 16; ++i) tile[i] = px[3];
  tile[0] = px[0];
  tile[1] = tile[2] = tile[3] = px[1];
  tile[4] = px[2];
  uint32_t words[4];
  unsigned count;
  ImgDxtEncodeBlock(words, &count, tile, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(Load32(&encoded[4 * i]), words[i]) << i;
}

TEST(ImgDxtConv, DecodedPixels) {
  // DXT1 with colour0 == colour1: three colours, index 3 the same colour, clear.
  const uint8_t equal[8] = {0x34, 0x12, 0x34, 0x12, 0xe4, 0xe4, 0xe4, 0xe4};  // indices 0, 1, 2, 3
  uint32_t out[16];
  Bytes argb(64);
  RunBlitter(GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, 0, argb.data(), 16, equal, 8, {4, 4});
  // The index byte 0xe4 is 11 10 01 00 in binary and the lowest bits belong to the leftmost pixel,
  // so pixels 0 to 3 use indices 0 to 3. Pixel 2, at byte 8, is the mix of two equal colours and
  // so the same colour.
  uint32_t c0 = Load32(&argb[0]);
  EXPECT_EQ(c0 >> 24, 255u);
  EXPECT_EQ(Load32(&argb[8]), c0);
  EXPECT_EQ(Load32(&argb[12]), c0 & 0xffffff);
  // DXTA: white with alpha. DXTN: opaque, red from the alpha part.
  const uint8_t alpha[8] = {200, 100, 0, 0, 0, 0, 0, 0};
  RunBlitter(GR_FORMAT_ARGB8888, GR_FORMAT_DXTA, 0, argb.data(), 16, alpha, 8, {4, 4});
  // All codes are 0, which selects the first alpha, 200 or 0xc8, for every pixel.
  EXPECT_EQ(Load32(&argb[0]), 0xc8ffffffu);
  uint8_t dxtn[16] = {200, 100, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0};
  RunBlitter(GR_FORMAT_ARGB8888, GR_FORMAT_DXTN, 0, argb.data(), 16, dxtn, 16, {4, 4});
  // Both colours are 0xffff, so the block decodes to white with alpha 200. The alpha then replaces
  // red, and the alpha itself becomes 255: 0xff, 0xc8, 0xff, 0xff.
  EXPECT_EQ(Load32(&argb[0]), 0xffc8ffffu);
  // DXT2: un-premultiplied, alpha 0 keeps its colour.
  uint8_t dxt2[16] = {0x08, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x40, 0x00, 0x40, 0, 0, 0, 0};
  RunBlitter(GR_FORMAT_ARGB8888, GR_FORMAT_DXT2, 0, argb.data(), 16, dxt2, 16, {4, 4});
  // Decoding the same bytes with plain colour gives the stored colour before any division, from
  // which the expected value is worked out.
  ImgDxtDecodeBlock(out, dxt2, 2, IMG_DXT_COLOR_PLAIN);
  // The first alpha nibble is 8, which widens to 8 * 17 = 136, or 0x88; all the other nibbles are
  // 0.
  uint32_t r = (out[0] >> 16) & 0xff;  // alpha 136
  // Adding 68, half of 136, rounds the quotient to the nearest: a red of 66 gives (16830 + 68) /
  // 136 = 124. The cap at 255 covers a colour larger than its alpha.
  EXPECT_EQ(Load32(&argb[0]), 0x88000000u | std::min(255u, (r * 255 + 68) / 136) << 16);
  // An alpha of 0 cannot be divided by, so pixel 1 must equal the plain decoding, clear but with
  // its colour.
  EXPECT_EQ(Load32(&argb[4]), out[1]);  // alpha 0
}

TEST(ImgDxtConv, RoundTrips) {
  std::mt19937 rng(10);
  // An 8 x 8 image. The pitch is 32 on both sides: 8 pixels of 4 bytes, or 2 blocks of 16 bytes.
  std::vector<uint32_t> px(64);
  for (uint32_t& p : px) p = rng();
  Bytes block(8 * 16), back(64 * 4);
  // DXTN returns alpha 255 and red from the alpha half (close to the source red).
  RunBlitter(GR_FORMAT_DXTN, GR_FORMAT_ARGB8888, 0, block.data(), 32, px.data(), 32, {8, 8});
  RunBlitter(GR_FORMAT_ARGB8888, GR_FORMAT_DXTN, 0, back.data(), 32, block.data(), 32, {8, 8});
  // Random colours do not survive the encoding exactly, so only the alpha is compared, which the
  // DXTN decoder sets to 255 whatever the block holds.
  for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(Load32(&back[4 * i]) >> 24, 255u);
  // A solid colour survives DXT5 exactly where 565 holds it.
  std::vector<uint32_t> solid(64, 0x80ff0000);
  // Red 255 is 31 in five bits and widens back to 255, green and blue are 0, and alpha 128 fits an
  // 8-bit endpoint, so nothing is lost.
  RunBlitter(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, 0, block.data(), 32, solid.data(), 32, {8, 8});
  RunBlitter(GR_FORMAT_ARGB8888, GR_FORMAT_DXT5, 0, back.data(), 32, block.data(), 32, {8, 8});
  for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(Load32(&back[4 * i]), 0x80ff0000u) << i;
}

TEST(ImgDxtConv, FromDxta) {
  const uint8_t dxta[8] = {128, 128, 0, 0, 0, 0, 0, 0};  // every alpha 128
  uint8_t dxt5[16];
  // The 0x77 fill marks the bytes a blitter leaves alone; the block is filled again before the
  // next call so that each case starts from it.
  memset(dxt5, 0x77, 16);
  RunBlitter(GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0, dxt5, 16, dxta, 8, {4, 4});
  Bytes argb(64);
  RunBlitter(GR_FORMAT_ARGB8888, GR_FORMAT_DXT5, 0, argb.data(), 16, dxt5, 16, {4, 4});
  // Without flags the blitter also writes a colour half of its own, so none of the 0x77 bytes may
  // show: white, with the alpha 128 copied from the source.
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(Load32(&argb[4 * i]), 0x80ffffffu);
  memset(dxt5, 0x77, 16);
  RunBlitter(GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB, dxt5, 16, dxta, 8, {4, 4});
  EXPECT_EQ(memcmp(dxt5, dxta, 8), 0);
  // With the destination colour kept, the eight alpha bytes are copied as they are and bytes 8 to
  // 15 must still hold the fill.
  for (unsigned i = 8; i < 16; ++i) EXPECT_EQ(dxt5[i], 0x77);
  uint8_t dxt3[16];
  memset(dxt3, 0x77, 16);
  // DXT3 stores alphas as nibbles, so here the alpha half is decoded and encoded anew instead of
  // copied; two nibbles of 8 make each byte 0x88.
  RunBlitter(GR_FORMAT_DXT3, GR_FORMAT_DXTA, GR_BLT_PRESERVE_DEST_RGB, dxt3, 16, dxta, 8, {4, 4});
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(dxt3[i], 0x88) << i;  // (15 * 128 + 128) / 255 = 8
  for (unsigned i = 8; i < 16; ++i) EXPECT_EQ(dxt3[i], 0x77);
}

TEST(ImgDxtConv, KeepingEncoders) {
  std::mt19937 rng(12);
  std::vector<uint32_t> px(16);
  for (uint32_t& p : px) p = rng();
  Bytes dest = RandomBlocks(rng, 16), before = dest;
  RunBlitter(GR_FORMAT_DXT5, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB, dest.data(), 16, px.data(), 16, {4, 4});
  // Bytes 8 to 15 are the colour half, which this blitter must not write.
  EXPECT_EQ(memcmp(&dest[8], &before[8], 8), 0);
  std::vector<uint32_t> tile(px);
  uint32_t words[4];
  unsigned count;
  // The blitter encodes the whole block in the same way and stores only the first two words, so
  // those two are compared and the colour words are ignored.
  ImgDxtEncodeBlock(words, &count, tile.data(), IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
  EXPECT_EQ(Load32(&dest[0]), words[0]);
  EXPECT_EQ(Load32(&dest[4]), words[1]);

  // DXT1 keeping its colour takes the source's transparency.
  Bytes dxt1 = {0x00, 0xf8, 0x1f, 0x00, 0, 0, 0, 0};  // red over blue, every index 0: red
  // The source is green, opaque in rows 0 and 1 and nearly clear, alpha 16, in rows 2 and 3. The
  // green must not reach the result, only the alpha, which DXT1 reduces to opaque or clear.
  for (unsigned i = 0; i < 16; ++i) px[i] = (i < 8 ? 0xff000000u : 0x10000000u) | 0x00ff00;
  RunBlitter(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, GR_BLT_PRESERVE_DEST_RGB, dxt1.data(), 8, px.data(), 16, {4, 4});
  Bytes argb(64);
  RunBlitter(GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, 0, argb.data(), 16, dxt1.data(), 8, {4, 4});
  for (unsigned i = 0; i < 16; ++i) {
    uint32_t p = Load32(&argb[4 * i]);
    EXPECT_EQ(p >> 24, i < 8 ? 255u : 0u) << i;
    // The colour is compared for opaque pixels only, since index 3 of a three-colour block has no
    // colour of its own to keep.
    if (i < 8) {
      EXPECT_EQ(p & 0xffffff, 0xff0000u) << i;
    }
  }
}

TEST(ImgDxtConv, Dxt1Blends) {
  std::mt19937 rng(13);
  Bytes dest = RandomBlocks(rng, 8), before = dest;
  // colour0 0xf800 is above colour1 0x001f, so the block has four colours and no clear pixel. The
  // plain blend then copies it whole, whatever the destination was.
  const uint8_t four[8] = {0x00, 0xf8, 0x1f, 0x00, 0x12, 0x34, 0x56, 0x78};
  RunBlitter(GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_BLEND, dest.data(), 8, four, 8, {4, 4});
  EXPECT_EQ(memcmp(dest.data(), four, 8), 0);
  dest = before;
  const uint8_t clear[8] = {0x1f, 0x00, 0x00, 0xf8, 0xff, 0xff, 0xff, 0xff};
  // All indices are 3 in a three-colour block, so the blitter skips it before it decodes anything.
  // The destination is not restored between the passes because neither may change a byte.
  for (uint32_t flags : {uint32_t(GR_BLT_BLEND), uint32_t(GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA)}) {
    RunBlitter(GR_FORMAT_DXT1, GR_FORMAT_DXT1, flags, dest.data(), 8, clear, 8, {4, 4});
    EXPECT_EQ(dest, before);
  }
  // Half transparent: the clear pixels keep the destination.
  const uint8_t half[8] = {0x1f, 0x00, 0x00, 0xf8, 0x00, 0x00, 0xff, 0xff};  // rows 0-1 index 0 (blue)
  Bytes red = {0x00, 0xf8, 0x00, 0xf8, 0, 0, 0, 0};                          // all red
  // This source is mixed, so both blocks are decoded, merged pixel by pixel and encoded again.
  // Pure blue and pure red are exact in 565, which lets the result be compared exactly.
  RunBlitter(GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_BLEND, red.data(), 8, half, 8, {4, 4});
  Bytes argb(64);
  RunBlitter(GR_FORMAT_ARGB8888, GR_FORMAT_DXT1, 0, argb.data(), 16, red.data(), 8, {4, 4});
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_EQ(Load32(&argb[4 * i]), i < 8 ? 0xff0000ffu : 0xffff0000u) << i;
}

// The sub-rectangle of a DXT5 image at (4, 4): level 0 direct; from level 1
// on the rectangle starts inside a block, so levels 1 to 4 come from the
// destination's own level above, over block {0, 0, 1, 1}.
TEST(ImgDxtConv, BltRectIntoDxt5) {
  // Records the calls in order: true for a direct blit of a level, false for a level made from the
  // one above. The rectangles are kept for the second kind only.
  struct Rec {
    std::vector<std::pair<bool, unsigned>> events;
    std::vector<ImgRect> rects;
  } rec;
  // The callbacks capture nothing; the recorder reaches them through the context pointer given
  // first.
  ImgBltTrace trace = {&rec,
                       [](void* c, unsigned level, ImgPoint, ImgPoint, ImgDims) {
                         static_cast<Rec*>(c)->events.push_back({true, level});
                       },
                       [](void* c, unsigned level, const ImgRect& r) {
                         static_cast<Rec*>(c)->events.push_back({false, level});
                         static_cast<Rec*>(c)->rects.push_back(r);
                       }};
  void** dest = ImgMemAlloc(GR_FORMAT_DXT5, {16, 16}, 0, nullptr);
  void** source = ImgMemAlloc(GR_FORMAT_DXT5, {4, 4}, 0, nullptr);
  std::mt19937 rng(14);
  // 16 x 16 has five levels, 16, 8, 4, 2 and 1 pixels wide; random bytes fill each of them to its
  // own size.
  for (unsigned l = 0; l < 5; ++l) {
    uint8_t* p = static_cast<uint8_t*>(dest[l]);
    for (uint32_t k = 0; k < ImgCalcFormatLevelSize(GR_FORMAT_DXT5, {16, 16}, l); ++k) p[k] = uint8_t(rng());
  }
  // The source levels are 4, 2 and 1 pixels wide, and each still takes one whole 16-byte block.
  for (unsigned l = 0; l < 3; ++l) memset(source[l], 0xff, 16);
  ImgBltSetTrace(&trace);
  ImgBltRect(dest, nullptr, GR_FORMAT_DXT5, {4, 4}, {16, 16}, nullptr, source, nullptr, GR_FORMAT_DXT5,
             {0, 0, 4, 4}, {4, 4}, nullptr, 5, 0, nullptr);
  // The trace points at local objects, so it is taken off before they go out of scope and before
  // other blits run.
  ImgBltSetTrace(nullptr);
  const std::vector<std::pair<bool, unsigned>> expected = {{true, 0}, {false, 1}, {false, 2}, {false, 3}, {false, 4}};
  EXPECT_EQ(rec.events, expected);
  // Halving the position (4, 4) gives (2, 2) at level 1 and (1, 1) at level 2, both inside the
  // first block, so that block is the one rebuilt at each of these levels.
  for (const ImgRect& r : rec.rects) EXPECT_EQ(r, (ImgRect{0, 0, 1, 1}));
  // The block at column 1, row 1 of level 0: a row has 4 blocks of 16 bytes, so it starts at 64 +
  // 16 = 80.
  EXPECT_EQ(memcmp(static_cast<uint8_t*>(dest[0]) + 16 * 4 + 16, source[0], 16), 0);
  MemFree(dest);
  MemFree(source);
}

TEST(ImgDxtConv, MipFilters) {
  // A DXT1 block whose pixels all use index 3 of the three-colour form:
  // transparent results (equal alphas) with the colour of the mix.
  void** image = ImgMemAlloc(GR_FORMAT_DXT1, {8, 8}, 0, nullptr);
  const uint8_t clear[8] = {0x1f, 0x00, 0x00, 0xf8, 0xff, 0xff, 0xff, 0xff};
  // An 8 x 8 level is four DXT1 blocks of 8 bytes. Level 1 is 4 x 4, the single block decoded
  // below.
  for (unsigned b = 0; b < 4; ++b) memcpy(static_cast<uint8_t*>(image[0]) + 8 * b, clear, 8);
  ImgMipGenerate(image, GR_FORMAT_DXT1, {8, 8}, nullptr, 1, 2);
  uint32_t px[16];
  ImgDxtDecodeBlock(px, image[1], 1, IMG_DXT_COLOR_PLAIN);
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(px[i] >> 24, 0u) << i;
  MemFree(image);

  // A 2 x 8 DXT1 level from 4 x 16 reads all four source block rows, one block
  // across each: rows of blocks in four colours give two destination blocks
  // of two colours each.
  void** tall = ImgMemAlloc(GR_FORMAT_DXT1, {4, 16}, 0, nullptr);
  const uint16_t colours[4] = {0xf800, 0x07e0, 0x001f, 0xffff};
  for (unsigned b = 0; b < 4; ++b) {
    uint32_t words[2];
    // Each 565 field is widened to 8 bits first, as the encoder takes an ARGB 8888 colour. Every
    // source block is one solid colour: red, green, blue, then white.
    ImgDxtEncodeSolidBlock(words, 0xff000000u | EQ_UP(8, 5, colours[b] >> 11) << 16 |
                                      EQ_UP(8, 6, (colours[b] >> 5) & 63) << 8 | EQ_UP(8, 5, colours[b] & 31),
                           false);
    // Writes each word low byte first, the order in which blocks are stored.
    for (unsigned w = 0; w < 2; ++w)
      for (unsigned k = 0; k < 4; ++k) static_cast<uint8_t*>(tall[0])[8 * b + 4 * w + k] = uint8_t(words[w] >> (8 * k));
  }
  ImgMipGenerate(tall, GR_FORMAT_DXT1, {4, 16}, nullptr, 1, 2);
  for (unsigned b = 0; b < 2; ++b) {
    ImgDxtDecodeBlock(px, static_cast<uint8_t*>(tall[1]) + 8 * b, 1, IMG_DXT_COLOR_PLAIN);
    // Destination rows 0-1 come from source block 2b, rows 2-3 from 2b + 1.
    EXPECT_NE(px[0], px[8]) << b;
    // Indices 0 and 4 are column 0 of rows 0 and 1, index 8 and 12 the same column of rows 2 and
    // 3. Only the first column is looked at; the level is 2 pixels wide, so columns 2 and 3 lie
    // outside it.
    EXPECT_EQ(px[0], px[4]);
    EXPECT_EQ(px[8], px[12]);
  }
  MemFree(tall);
}

// Hand-made blocks through the DXT-to-DXT blitters and the colour-keeping
// copies, with the bytes they must give.
TEST(ImgDxtConv, DxtToDxtBlocks) {
  using B = std::vector<uint8_t>;
  const B four1 = {0x00, 0xf8, 0x1f, 0x00, 0x1b, 0x1b, 0x1b, 0x1b};  // red, blue; 4 colours
  const B clear1 = {0x1f, 0x00, 0x00, 0xf8, 0xff, 0xff, 0xff, 0xff};  // 3 colours, all index 3
  const B some1 = {0x1f, 0x00, 0x00, 0xf8, 0xff, 0x00, 0x00, 0x00};   // pixels 0-3 index 3
  const B colour = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // The first argument is taken by value, so appending to it leaves the shared constants as they
  // are.
  auto cat = [](B a, const B& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const B ff8(8, 0xff), zero8(8, 0), junk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Case {
    const char* what;
    uint32_t dest, source, flags;
    B source_, before, expected;
  };
  // A few expected blocks worked out. A clear DXT1 block has equal colours, which selects the
  // three-colour form, and every index 3. Brightness 0 gives colour0 1 and colour1 0, so four
  // colours, with 0x55 setting every index to 1: opaque black. For the DXT5 alpha of 128 the
  // nibble is 8, hence bytes of 0x88. Four clear pixels in row 0 of a DXT1 block become two zero
  // bytes at the start of the explicit alpha half.
  const Case cases[] = {
      {"DXT1 to DXT3, four colours", GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0, four1, junk, cat(ff8, four1)},
      {"DXT1 to DXT3, all clear", GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0, clear1, junk, cat(zero8, clear1)},
      {"DXT1 to DXT3, some clear", GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0, some1, junk,
       cat({0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, some1)},
      {"DXT1 to DXT5, four colours", GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0, four1, junk, cat(ff8, four1)},
      {"DXT3 to DXT1, clear", GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0, cat(zero8, colour), junk,
       {0x11, 0x22, 0x11, 0x22, 0xff, 0xff, 0xff, 0xff}},
      {"DXT3 to DXT1, opaque", GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0, cat(ff8, colour), junk, colour},
      {"DXT5 to DXT3, alpha 128", GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0, cat({128, 128, 0, 0, 0, 0, 0, 0}, colour),
       junk, cat(B(8, 0x88), colour)},
      {"DXTL to DXT1, brightness 0", GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, cat(zero8, colour), junk,
       {0x01, 0, 0, 0, 0x55, 0x55, 0x55, 0x55}},
      {"DXTL to DXT1, full brightness", GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0, cat({255, 0, 0, 0, 0, 0, 0, 0}, colour),
       junk, colour},
      {"alpha half copy, DXT3", GR_FORMAT_DXT3, GR_FORMAT_DXT3, GR_BLT_PRESERVE_DEST_RGB, cat(colour, four1), junk,
       cat(colour, B(junk.begin() + 8, junk.end()))},
      {"alpha half copy, DXT5", GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_PRESERVE_DEST_RGB, cat(colour, four1), junk,
       cat(colour, B(junk.begin() + 8, junk.end()))},
      {"transparency copy, four over four", GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB, four1,
       {0x34, 0x12, 0x33, 0x12, 1, 2, 3, 4}, {0x34, 0x12, 0x33, 0x12, 1, 2, 3, 4}},
      {"transparency copy, some clear over four", GR_FORMAT_DXT1, GR_FORMAT_DXT1, GR_BLT_PRESERVE_DEST_RGB, some1,
       four1, {0x1f, 0x00, 0x00, 0xf8, 0xff, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    // The starting block is cut to the size of the destination format, 8 or 16 bytes, so comparing
    // whole vectors also covers bytes that had to stay.
    B dest(c.before.begin(), c.before.begin() + ImgFmtGetBlockBytes(c.dest));
    RunBlitter(c.dest, c.source, c.flags, dest.data(), dest.size(), c.source_.data(), c.source_.size(), {4, 4});
    EXPECT_EQ(dest, c.expected) << c.what;
  }
}

TEST(ImgDxtConv, Argb4444ToDxt5RepeatsAtTheEdges) {
  const uint16_t px[4] = {0xf123, 0x8456, 0x4789, 0xfabc};
  uint8_t encoded[16];
  RunBlitter(GR_FORMAT_DXT5, GR_FORMAT_ARGB4444, 0, encoded, 16, px, 4, {2, 2});
  // Widens four 4-bit channels to ARGB 8888, for example 0xf123 to 0xff112233.
  auto widen = [](uint32_t v) {
    return EQ_UP(8, 4, v >> 12) << 24 | EQ_UP(8, 4, (v >> 8) & 15) << 16 | EQ_UP(8, 4, (v >> 4) & 15) << 8 |
           EQ_UP(8, 4, v & 15);
  };
  uint32_t tile[16];
  // The same repeating pattern as for ARGB 8888 sources: the last pixel everywhere, then the five
  // positions that differ.
  for (unsigned i = 0; i < 16; ++i) tile[i] = widen(px[3]);
  tile[0] = widen(px[0]);
  tile[1] = tile[2] = tile[3] = widen(px[1]);
  tile[4] = widen(px[2]);
  uint32_t words[4];
  unsigned count;
  ImgDxtEncodeBlock(words, &count, tile, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(Load32(encoded + 4 * i), words[i]) << i;
}

// ARGB 8888 over the uncompressed formats: opaque writes the source narrowed,
// clear keeps the colour, and the per-format rules.
TEST(ImgBlend, ArgbOverUncompressed) {
  struct Case {
    uint32_t dest, before, source, after;
  };
  // In both A8 rows the larger alpha wins: 200 over 100 whichever side it is on. The RGB555 row
  // starts with the unused bit 15 set and expects it to be 0 after an opaque write.
  const Case cases[] = {
      {GR_FORMAT_RGB565, 0x1234, 0xffff0000, 0xf800},
      {GR_FORMAT_RGB565, 0x1234, 0x00ff0000, 0x1234},
      {GR_FORMAT_RGB888, 0x123456, 0xff0000ff, 0x0000ff},
      {GR_FORMAT_RGB555, 0x8000, 0xffffffff, 0x7fff},
      {GR_FORMAT_AL88, 0x1020, 0xff00ff00, 0xffb5},  // luminance of green, the larger alpha
      {GR_FORMAT_AL44, 0x12, 0xffffffff, 0xff},
      {GR_FORMAT_L8, 0x40, 0xff0000ff, 18},
      {GR_FORMAT_AL8, 0x40, 0x00ffffff, 0x40},  // the destination byte is grey, not alpha
      {GR_FORMAT_A8, 200, 0x64ffffff, 200},
      {GR_FORMAT_A8, 100, 0xc8000000, 200},
      {GR_FORMAT_ARGB1555, 0x0000, 0x80000000, 0x8000},  // either alpha >= 128 sets bit 15
      {GR_FORMAT_ARGB1555, 0x8000, 0x00000000, 0x8000},
      {GR_FORMAT_ARGB1555, 0x0000, 0x7f000000, 0x0000},
      {GR_FORMAT_ARGB4444, 0x0fff, 0xff000000, 0xf000},
      {GR_FORMAT_XRGB8888, 0x000000ff, 0x80ff0000, 0x80880077},  // as the ARGB 8888 blend
  };
  for (const Case& c : cases) {
    // RGB888 gives 3 bytes, so the value is copied through a 4-byte buffer by its low bytes, and
    // got starts at 0 to keep the byte not copied back from affecting the comparison.
    uint32_t bytes = ImgFmtGetBitCount(c.dest) / 8;
    uint8_t d[4] = {}, s[4];
    memcpy(d, &c.before, bytes);
    memcpy(s, &c.source, 4);
    RunBlitter(c.dest, GR_FORMAT_ARGB8888, GR_BLT_BLEND, d, 4, s, 4, {1, 1});
    uint32_t got = 0;
    memcpy(&got, d, bytes);
    EXPECT_EQ(got, c.after) << c.dest << std::hex << " " << c.source << " over " << c.before;
  }
}

TEST(ImgBlend, ArgbOverP8) {
  std::vector<uint32_t> palette(256, 0x00000000);
  palette[1] = 0xffff0000;  // red
  palette[2] = 0x400000ff;  // mostly clear blue
  palette[3] = 0xff00ff00;  // green
  uint8_t* inverse = ImgPalCreateInverse(palette.data());
  // Looked up directly, because this blitter needs the destination palette and its inverse table,
  // which the helper passes as null.
  const CImgBlitter* b = ImgBltFind(GR_FORMAT_P8, GR_FORMAT_ARGB8888, GR_BLT_BLEND);
  ASSERT_NE(b, nullptr);
  uint8_t d[2] = {2, 2};
  // Both pixels lie over palette entry 2, whose alpha is 64. The pair of alphas sits on either
  // side of the step between a transparent and a coloured result.
  const uint32_t s[2] = {0x7f00ff00, 0x8000ff00};  // alpha 127, alpha 128
  b->Blt(d, palette.data(), inverse, 2, s, nullptr, 8, {2, 1});
  // Alpha 127 over 64 stays below 128, so the pixel takes the index the inverse table holds for
  // transparent.
  EXPECT_EQ(d[0], inverse[IMG_INVERSE_TRANSPARENT]);
  EXPECT_EQ(d[1], 3);  // the blend of green over blue is nearest green
  ImgPalFreeInverse(inverse);
}

TEST(ImgBlend, ArgbOverDxt1ReencodesTheWholeBlock) {
  std::mt19937 rng(15);
  std::vector<uint32_t> before(16);
  uint8_t block[8];
  for (uint32_t& p : before) p = 0xff000000u | (rng() & 0xffffff);
  uint32_t words[4];
  unsigned count;
  std::vector<uint32_t> tile(before);
  ImgDxtEncodeBlock(words, &count, tile.data(), IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
  // Splits the words into bytes, low byte first: byte 5 is bits 8 to 15 of the second word.
  for (unsigned i = 0; i < 8; ++i) block[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
  uint32_t decoded[16];
  // The expected pixels must start from what the block really decodes to, not from the random
  // colours, since encoding them has already lost accuracy.
  ImgDxtDecodeBlock(decoded, block, 1, IMG_DXT_COLOR_PLAIN);
  const uint32_t source[4] = {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
  RunBlitter(GR_FORMAT_DXT1, GR_FORMAT_ARGB8888, GR_BLT_BLEND, block, 8, source, 8, {2, 2});
  // The expected block: the decoded pixels with the 2 x 2 corner white.
  for (unsigned i : {0u, 1u, 4u, 5u}) decoded[i] = 0xffffffff;
  // DXT1 cannot store four pixels alone, so all 16 are encoded again, with the 12 outside the
  // rectangle taken from the decoded destination.
  ImgDxtEncodeBlock(words, &count, decoded, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
  EXPECT_EQ(Load32(block), words[0]);
  EXPECT_EQ(Load32(block + 4), words[1]);
}

// The source's alpha half decides some blocks without decoding.
TEST(ImgBlend, DxtOverDxtClassification) {
  using B = std::vector<uint8_t>;
  const B colour = {0x00, 0xf8, 0x1f, 0x00, 0x12, 0x34, 0x56, 0x78};
  const B junk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto with = [&](B alpha) {
    alpha.insert(alpha.end(), colour.begin(), colour.end());
    return alpha;
  };
  const B opaque5 = with({255, 0, 0, 0, 0, 0, 0, 0});                 // alpha0 255, codes 0
  const B opaque5b = with({10, 20, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});  // alpha1 >= alpha0, codes 7
  // Read low byte first, 0x49 0x92 0x24 is 0x249249, which is the 3-bit code 1 eight times; it
  // selects alpha1, here 0, for every pixel.
  const B clear5 = with({50, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24});  // alpha1 0, codes 1
  const B clear5b = with({0, 9, 0, 0, 0, 0, 0, 0});                    // alpha0 0, codes 0
  const B opaque3 = with(B(8, 0xff)), clear3 = with(B(8, 0));
  // Returns a with the bytes from the first position up to, not including, the second replaced by
  // those of b.
  auto cat = [](B a, B b, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) a[i] = b[i];
    return a;
  };
  struct Case {
    const char* what;
    uint32_t dest, source, flags;
    B source_, expected;
  };
  // An opaque source is copied and a clear one leaves the destination as it was. Flags 3 keep the
  // destination alpha, so only bytes 8 to 15 change; flags 5 keep its colour, so only bytes 0 to 7
  // do. DXT1 has no separate alpha half, so it receives just the 8 colour bytes.
  const Case cases[] = {
      {"opaque, flags 1", GR_FORMAT_DXT5, GR_FORMAT_DXT5, 1, opaque5, opaque5},
      {"opaque, flags 3", GR_FORMAT_DXT5, GR_FORMAT_DXT5, 3, opaque5, cat(junk, opaque5, 8, 16)},
      {"opaque, flags 5", GR_FORMAT_DXT5, GR_FORMAT_DXT5, 5, opaque5, cat(junk, opaque5, 0, 8)},
      {"opaque by codes 7", GR_FORMAT_DXT5, GR_FORMAT_DXT5, 1, opaque5b, opaque5b},
      {"clear by codes 1", GR_FORMAT_DXT5, GR_FORMAT_DXT5, 1, clear5, junk},
      {"clear by alpha0 0", GR_FORMAT_DXT5, GR_FORMAT_DXT5, 3, clear5b, junk},
      {"explicit opaque", GR_FORMAT_DXT3, GR_FORMAT_DXT3, 1, opaque3, opaque3},
      {"explicit clear", GR_FORMAT_DXT3, GR_FORMAT_DXT3, 1, clear3, junk},
      {"explicit clear onto DXT1", GR_FORMAT_DXT1, GR_FORMAT_DXT3, 1, clear3, B(junk.begin(), junk.begin() + 8)},
      {"explicit opaque onto DXT1", GR_FORMAT_DXT1, GR_FORMAT_DXT2, 1, opaque3, colour},
  };
  for (const Case& c : cases) {
    B dest(junk.begin(), junk.begin() + ImgFmtGetBlockBytes(c.dest));
    RunBlitter(c.dest, c.source, c.flags, dest.data(), dest.size(), c.source_.data(), 16, {4, 4});
    EXPECT_EQ(dest, c.expected) << c.what;
  }
}

// An opaque DXT5 source over a three-colour DXT1 block with flags 3 is
// decoded and blended, so the destination's transparent pixels stay.
TEST(ImgBlend, Dxt5OverThreeColourDxt1KeepsTransparency) {
  uint8_t dest[8] = {0x1f, 0x00, 0x00, 0xf8, 0xff, 0x00, 0x00, 0x00};  // pixels 0-3 clear
  const uint8_t source[16] = {255, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xf8, 0x1f, 0x00, 0, 0, 0, 0};
  // Copying the source's colour half would bring in a four-colour block, which has no clear
  // pixels, and pixels 0 to 3 would turn opaque.
  RunBlitter(GR_FORMAT_DXT1, GR_FORMAT_DXT5, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA, dest, 8, source, 16, {4, 4});
  uint32_t px[16];
  ImgDxtDecodeBlock(px, dest, 1, IMG_DXT_COLOR_PLAIN);
  for (unsigned i = 0; i < 16; ++i) {
    EXPECT_EQ(px[i] >> 24, i < 4 ? 0u : 255u) << i;
    if (i >= 4) {
      EXPECT_EQ(px[i] & 0xffffff, 0xff0000u) << i;  // the source's red
    }
  }
}

}  // namespace
