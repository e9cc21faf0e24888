/*
 * Checks how a text image is cut into bands, how bands are stacked on pages and how the quads are
 * built from them. Each test constructs a CFontBand from a text height, a screen position, a clip
 * rectangle and the image size, then reads the layout back through const queries. The last test
 * also hands its band object and the counted number of bands to FontGeoBuild. Text height and
 * image height mostly agree, so one texel is one screen unit and the expected numbers can be
 * worked out by hand.
 */
#include "engine/gr/fnt/fntband.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Wide enough to cut none of the texts placed at the origin, the longest being 4080 units, yet
// small enough that a position of 1e8 lies outside it.
const FontScreenRect kWide = {-1e4f, -1e4f, 1e4f, 1e4f};

bool Same(const FontBandClip& a, const FontBandClip& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

TEST(FontBand, ThreeHundredTexelsGiveTwoBandsSharingAColumn) {
  CFontBand band(10, 0, 0, kWide, 300, 10);
  EXPECT_EQ(band.m_x1, 300u);
  EXPECT_EQ(band.m_bandDims.x, 256u);
  EXPECT_EQ(band.m_bandDims.y, 16u);
  FontDims dims;
  FontBandClip clip;
  int32_t next = 0;
  ASSERT_EQ(band.GetBand(0, &dims, &clip, &next), 1u);
  EXPECT_EQ(dims.x, 256u);
  EXPECT_TRUE(Same(clip, {-1, 0, 255, 10}));  // signed: one column left of 0
  // The next band starts at 254 while this one ends at 255, so column 254 is in both.
  EXPECT_EQ(next, 254);
  ASSERT_EQ(band.GetBand(1, &dims, &clip, &next), 1u);
  EXPECT_EQ(dims.x, 64u);  // 300 - 255 + 2 -> 64
  EXPECT_EQ(dims.y, 16u);
  EXPECT_TRUE(Same(clip, {254, 0, 301, 10}));
  EXPECT_EQ(next, 300);
  // Bands 0 and 1 already reach column 301, one past the text, so index 2 gives 0. The null
  // outputs show that a caller may ask only whether a band exists.
  EXPECT_EQ(band.GetBand(2, &dims, nullptr, nullptr), 0u);

  uint32_t pages = 0, fullLevels = 0, lastLevels = 0;
  FontDims full, last;
  EXPECT_EQ(band.GetPages(&pages, &full, &last, &fullLevels, &lastLevels), 9u);
  EXPECT_EQ(pages, 1u);
  EXPECT_EQ(last.x, 256u);
  EXPECT_EQ(last.y, 32u);  // two bands of 16; 8 - 5 <= 3
  EXPECT_EQ(full.x, 256u);
  // Nine levels take 256 down to 1: 256, 128, 64, 32, 16, 8, 4, 2, 1.
  EXPECT_EQ(fullLevels, 9u);
}

TEST(FontBand, SmallTextAndLevels) {
  CFontBand band(8, 0, 0, kWide, 8, 8);
  // 8 columns plus one extra on each side make 10, which rounds up to 16.
  EXPECT_EQ(band.m_bandDims.x, 16u);
  EXPECT_EQ(band.m_bandDims.y, 16u);
  uint32_t pages = 0, fullLevels = 0, lastLevels = 0;
  FontDims full, last;
  band.GetPages(&pages, &full, &last, &fullLevels, &lastLevels);
  EXPECT_EQ(pages, 1u);
  EXPECT_EQ(last.x, 16u);
  EXPECT_EQ(last.y, 16u);
  EXPECT_EQ(full.x, 16u);
  EXPECT_EQ(lastLevels, 5u);
  ASSERT_EQ(band.LevelCount(), 5u);
  uint8_t* const* levels = band.GetLevels();
  // Levels 16 x 16, 8 x 8, 4 x 4 and 2 x 2 lie back to back in one buffer, so pointer differences
  // equal the level sizes; the final 1 x 1 level adds one more byte.
  const ptrdiff_t sizes[4] = {256, 64, 16, 4};
  for (int l = 0; l < 4; ++l) EXPECT_EQ(levels[l + 1] - levels[l], sizes[l]);
  std::fill(levels[0], levels[0] + 256 + 64 + 16 + 4 + 1, uint8_t(7));
  band.ClearBand();
  // The last byte of level 0 is cleared while the first byte of level 1 keeps its 7, so the mip
  // levels must be rewritten after each clear.
  EXPECT_EQ(levels[0][255], 0);
  EXPECT_EQ(levels[1][0], 7);
}

TEST(FontBand, PageHeightDoublesForLongSingleBands) {
  // One band 256 wide and 4 high: the page grows to 256 x 32 (8 - 5 = 3).
  CFontBand band(3, 0, 0, kWide, 250, 3);
  // The band itself stays 4 rows high; only the page around it grows.
  EXPECT_EQ(band.m_bandDims.y, 4u);
  FontDims last;
  band.GetPages(nullptr, nullptr, &last, nullptr, nullptr);
  EXPECT_EQ(last.x, 256u);
  EXPECT_EQ(last.y, 32u);
}

TEST(FontBand, VisibleRectangleCuts) {
  // Cuts round outwards to whole texels: a clip left of 2.5 keeps column 2, a clip right of 6.5
  // keeps columns up to 7. Image rows run downwards while screen y grows upwards, so a clip bottom
  // of 3.5 leaves 10 - 3.5 = 6.5 rows and y1 becomes 7.
  const struct {
    const char* name;
    float posX, posY;
    FontScreenRect clip;
    uint32_t x0, y0, x1, y1;
  } cases[] = {
      // A 10 x 10 text at (0, 0), 10 screen units high.
      {"inside", 0, 0, kWide, 0, 0, 10, 10},
      {"left cut", 0, 0, {2.5f, -100, 100, 100}, 2, 0, 10, 10},
      {"right cut", 0, 0, {-100, -100, 6.5f, 100}, 0, 0, 7, 10},
      {"bottom cut", 0, 0, {-100, 3.5f, 100, 100}, 0, 0, 10, 7},
      {"top cut", 0, 0, {-100, -100, 100, 6.5f}, 0, 3, 10, 10},
      {"hidden left of the clip", 0, 0, {20, -100, 30, 100}, 0, 0, 0, 0},
      {"hidden right of the clip", 0, 0, {-30, -100, -20, 100}, 0, 0, 0, 0},
      {"wholly below the clip", 0, 0, {-100, 20, 100, 30}, 0, 0, 0, 0},
      {"wholly above the clip", 0, 0, {-100, -30, 100, -20}, 0, 0, 0, 0},
      {"far left", -1e8f, 0, kWide, 0, 0, 0, 0},
      {"far right", 1e8f, 0, kWide, 0, 0, 0, 0},
      {"far below", 0, -1e8f, kWide, 0, 0, 0, 0},
      {"far above", 0, 1e8f, kWide, 0, 0, 0, 0},
      {"infinitely far left", -std::numeric_limits<float>::infinity(), 0, kWide, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFontBand band(10, c.posX, c.posY, c.clip, 10, 10);
    EXPECT_EQ(band.m_x0, c.x0);
    EXPECT_EQ(band.m_y0, c.y0);
    EXPECT_EQ(band.m_x1, c.x1);
    EXPECT_EQ(band.m_y1, c.y1);
    // An empty rectangle leaves the band at its smallest size, 4 x 4, rather than 0.
    if (c.x1 == 0) {
      EXPECT_EQ(band.m_bandDims.x, 4u);
      EXPECT_EQ(band.m_bandDims.y, 4u);
    }
  }
}

TEST(FontGeo, TwoPageText) {
  // 17 bands of height 16 (15 rows): the 17th starts page 1.
  CFontBand band(15, 0, 0, kWide, 4080, 15);
  ASSERT_EQ(band.m_bandDims.y, 16u);
  // Bands are counted by asking for rising indices until GetBand returns 0. Each step covers 255
  // new columns, so band 16 starts at 16 * 255 - 1 = 4079.
  uint32_t bands = 0;
  int32_t next = 0;
  while (band.GetBand(bands, nullptr, nullptr, &next)) ++bands;
  ASSERT_EQ(bands, 17u);
  uint32_t page = 0;
  FontDims pos;
  band.GetPlace(15, &page, &pos);
  EXPECT_EQ(page, 0u);
  // 256 / 16 = 16 bands fill a page, so band 15 sits at row 15 * 16 = 240 and band 16 opens the
  // next page.
  EXPECT_EQ(pos.y, 240u);
  band.GetPlace(16, &page, &pos);
  EXPECT_EQ(page, 1u);
  EXPECT_EQ(pos.y, 0u);
  uint32_t pages = 0;
  FontDims full, last;
  band.GetPages(&pages, &full, &last, nullptr, nullptr);
  EXPECT_EQ(pages, 2u);
  EXPECT_EQ(full.x, 256u);
  EXPECT_EQ(full.y, 256u);
  EXPECT_EQ(last.x, 16u);
  EXPECT_EQ(last.y, 16u);

  TArray<FontVertex> vertices;
  TArray<uint16_t> indices;
  TArray<uint32_t> starts;
  FontGeoBuild(15, 0, 0, 0.5f, kWide, 4080, 15, band, bands, &vertices, &indices, &starts);
  ASSERT_EQ(vertices.Count(), 68u);
  ASSERT_EQ(indices.Count(), 102u);
  // The closing entry equals the vertex count, so the size of page p is starts[p + 1] - starts[p],
  // here 64 and 4.
  ASSERT_EQ(starts.Count(), 3u);
  EXPECT_EQ(starts[0], 0u);
  EXPECT_EQ(starts[1], 64u);
  EXPECT_EQ(starts[2], 68u);

  auto expectVertex = [](const FontVertex& v, float x, float y, float u, float w) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, 0.5f);
    EXPECT_FLOAT_EQ(v.u, u);
    EXPECT_FLOAT_EQ(v.v, w);
  };
  // Band 0: clip {-1, 0, 255, 15}: 256 columns, 15 rows, one screen unit each.
  expectVertex(vertices[0], 0, 15, 0, 0);
  // The quad's left edge is the clip left plus one and its right edge the clip right, so band 0
  // ends at 255 exactly where band 1 begins.
  expectVertex(vertices[1], 255, 15, 1, 0);
  expectVertex(vertices[2], 0, 0, 0, 15.0f / 256);
  expectVertex(vertices[3], 255, 0, 1, 15.0f / 256);
  // Band 1 starts where band 0 ends, one band lower in the page.
  expectVertex(vertices[4], 255, 15, 0, 16.0f / 256);
  expectVertex(vertices[7], 510, 0, 1, 31.0f / 256);
  // Band 16: clip {4079, 0, 4081, 15}, alone on the 16 x 16 last page.
  expectVertex(vertices[64], 4080, 15, 0, 0);
  expectVertex(vertices[67], 4081, 0, 2.0f / 16, 15.0f / 16);

  // Vertices run top left, top right, bottom left, bottom right, and the two triangles share the
  // edge 1-2. Band 15 adds 15 * 4 = 60 to each index.
  const uint16_t first[6] = {0, 1, 2, 2, 1, 3}, fifteenth[6] = {60, 61, 62, 62, 61, 63};
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(indices[j], first[j]);
    EXPECT_EQ(indices[15 * 6 + j], fifteenth[j]);
    EXPECT_EQ(indices[16 * 6 + j], first[j]);  // restarts on page 1
  }
}

}  // namespace
