// The expansion of Stripped terrain payloads built by the test library.
#include "engine/map/terrain/trnbloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/map/services/msprogress.h"
#include "engine/map/terrain/testlib/trntestlib.h"
#include "engine/map/terrain/testlib/trntestlib_terrain.h"
#include "engine/map/terrain/trnimport.h"
#include "engine/map/terrain/trnsubrecords.h"

namespace {

using namespace ITerrain;
using TrnTest::StrippedTerrain;

// Builds Stripped payloads with the test library, expands them with TerrainBloatRect and, in
// several tests, imports the result to compare the terrain with known values. Bloat and Import
// derive the same map rectangle from the terrain's chunk counts and share the fixture's progress,
// which the constructor sets up before either can run. A terrain that Import returns is destroyed
// by the test that asked for it. The refusal tests patch the built bytes directly: the packed
// header starts at byte 9, after eight signature bytes and one tag byte.
struct BloatFixture {
  BloatFixture() { MsProgressInit(&progress, nullptr, nullptr); }
  // A 2 x 2-chunk rolling terrain.
  static StrippedTerrain Rolling() {
    StrippedTerrain t;
    t.heightStream = TrnTest::HeightStreamBuild(TrnTest::HeightRollingTerrain(2, 2, 5));
    return t;
  }
  bool Bloat(const StrippedTerrain& t, TArray<uint8_t>* out) {
    const std::vector<uint8_t> bytes = TrnTest::StrippedTerrainBuild(t);
    // 32 samples a chunk, 96 units apart: two chunks make 6144 units. BloatHeader compares this
    // exactly, so a rectangle of another size would fail the expansion.
    const float rect[4] = {0.0f, 0.0f, 96.0f * 32 * t.chunkDims[0], 96.0f * 32 * t.chunkDims[1]};
    return TerrainBloatRect(rect, unsigned(bytes.size()), bytes.data(), &progress, out);
  }
  CTerrain* Import(const TArray<uint8_t>& bytes, const StrippedTerrain& t) {
    const float rect[4] = {0.0f, 0.0f, 96.0f * 32 * t.chunkDims[0], 96.0f * 32 * t.chunkDims[1]};
    return TerrainImport(rect, 0, bytes.Count(), bytes.Data(), nullptr, &progress, false);
  }
  MsProgress progress;
};

TEST(TrnBloat, PackedHeader) {
  // The first byte 0x88 is marker 10 and radius 8, the second is 96. 0x7F is the chunk count less
  // one of axis 1 and 0xFF that of axis 0, so the axes stand in reverse order.
  const uint8_t header[9] = {0x88, 0x60, 0x7F, 0xFF, 127, 0x34, 0x12, 255, 0};
  TerrainStripHeader h;
  ASSERT_TRUE(TerrainStripHeaderParse(header, &h));
  EXPECT_EQ(h.viewRadius, 8u);
  EXPECT_EQ(h.dims[0], 8192u);
  EXPECT_EQ(h.dims[1], 4096u);
  EXPECT_FLOAT_EQ(h.lightElevation, 0.7853982f);
  EXPECT_EQ(h.ambient, 2.0f);
  EXPECT_EQ(h.diffuse, 0.0f);
  EXPECT_EQ(h.shadowColor, 0x1234);
  // The four bytes not listed are zero. Code 254 is exactly a quarter turn, and 255 goes beyond it
  // yet still parses.
  uint8_t e254[9] = {0x88, 0x60, 0, 0, 254};
  ASSERT_TRUE(TerrainStripHeaderParse(e254, &h));
  EXPECT_EQ(h.lightElevation, 1.5707964f);
  e254[4] = 255;
  ASSERT_TRUE(TerrainStripHeaderParse(e254, &h));
  EXPECT_GT(h.lightElevation, 1.5707964f);
  // 0x48 has marker bits 01 where 10 is required; its spacing byte is right, so the marker alone
  // causes the refusal.
  const uint8_t badMarker[9] = {0x48, 0x60};
  EXPECT_FALSE(TerrainStripHeaderParse(badMarker, &h));
  // Here the marker is right and the spacing byte is 97 in place of 96.
  const uint8_t badSpacing[9] = {0x88, 0x61};
  EXPECT_FALSE(TerrainStripHeaderParse(badSpacing, &h));
}

TEST(TrnBloat, HeaderRefusesDimsPastTheGridOrTheRectangle) {
  BloatFixture f;
  StrippedTerrain t = BloatFixture::Rolling();
  const std::vector<uint8_t> bytes = TrnTest::StrippedTerrainBuild(t);
  TArray<uint8_t> out;
  // The terrain is 64 x 64 samples, so the first axis matches and only the second, with 96, does
  // not.
  const float other[4] = {0.0f, 0.0f, 96.0f * 64, 96.0f * 96};
  EXPECT_FALSE(TerrainBloatRect(other, unsigned(bytes.size()), bytes.data(), &f.progress, &out));
  std::vector<uint8_t> wide = bytes;
  // Rewrites the header to 256 x 128 chunks. The rectangle below agrees with that, so the
  // rectangle check cannot be what refuses it.
  wide[9] = 0x88, wide[10] = 0x60, wide[11] = 0x7F, wide[12] = 0xFF;
  const float wideRect[4] = {0.0f, 0.0f, 96.0f * 8192, 96.0f * 4096};
  EXPECT_FALSE(TerrainBloatRect(wideRect, unsigned(wide.size()), wide.data(), &f.progress, &out));
}

TEST(TrnBloat, OutputRoomOnlyForDataThatCanHoldTheGrids) {
  BloatFixture f;
  const StrippedTerrain t = BloatFixture::Rolling();
  const std::vector<uint8_t> bytes = TrnTest::StrippedTerrainBuild(t);
  // A header of 64 x 64 chunks (2048 x 2048 samples) with only the small
  // terrain's bytes behind it: refused without a block for the large one.
  std::vector<uint8_t> claim = bytes;
  // 0x83 keeps the marker with radius 3, and 0x3F is 63 + 1 = 64 chunks on each axis. The reserve
  // would need 2048 * 2048 * 5 / 4 = 5242880 input bytes behind the header.
  claim[9] = 0x83, claim[10] = 0x60, claim[11] = 0x3F, claim[12] = 0x3F;
  const float large[4] = {0.0f, 0.0f, 96.0f * 2048, 96.0f * 2048};
  TArray<uint8_t> out;
  EXPECT_FALSE(TerrainBloatRect(large, unsigned(claim.size()), claim.data(), &f.progress, &out));
  EXPECT_LT(out.Alloc(), 2048u * 2048) << "a block sized by the claim alone";
  // Whole data: the output grows once, to room for all it writes.
  TArray<uint8_t> whole{16};
  const float rect[4] = {0.0f, 0.0f, 96.0f * 64, 96.0f * 64};
  ASSERT_TRUE(TerrainBloatRect(rect, unsigned(bytes.size()), bytes.data(), &f.progress, &whole));
  EXPECT_GE(whole.Alloc(), whole.Count());
  // The reserve counts the grids exactly and adds 768 bytes plus the input left after the header,
  // so the spare room stays below the input size plus 1024.
  EXPECT_LT(whole.Alloc(), whole.Count() + bytes.size() + 1024);
}

TEST(TrnBloat, ByteLists) {
  // 8 bits of count, 3 of width and 3 x 2 of values are 17 bits, padded to 3 bytes.
  EXPECT_EQ(TrnTest::PackedByteList({1, 3, 2}, 2).size(), 3u);
  BloatFixture f;
  StrippedTerrain t = BloatFixture::Rolling();
  t.tileBytes = {1, 3, 2};
  t.tileBytesWidth = 2;
  t.tileValues = {0, 0, 0, 0};
  t.tiles.assign(64 * 64, 0);
  TArray<uint8_t> out;
  ASSERT_TRUE(f.Bloat(t, &out));
  CTerrain* terrain = f.Import(out, t);
  ASSERT_TRUE(terrain);
  ASSERT_EQ(terrain->mapMgr.tileBytes.Count(), 3u);
  EXPECT_EQ(terrain->mapMgr.tileBytes[0], 1);
  EXPECT_EQ(terrain->mapMgr.tileBytes[1], 3);
  EXPECT_EQ(terrain->mapMgr.tileBytes[2], 2);
  TerrainDestroy(terrain);
  // Width 0 with values fails.
  t.tileBytesWidth = 0;
  // The count is still 3, so the empty-list path is not taken and the width check is what fails.
  TArray<uint8_t> bad;
  EXPECT_FALSE(f.Bloat(t, &bad));
}

TEST(TrnBloat, ShinyAndShadowSections) {
  BloatFixture f;
  StrippedTerrain t = BloatFixture::Rolling();
  TArray<uint8_t> plain;
  ASSERT_TRUE(f.Bloat(t, &plain));
  t.shiny = TrnTest::ShinyValues();
  TArray<uint8_t> shiny;
  ASSERT_TRUE(f.Bloat(t, &shiny));
  // One tag byte and four length bytes, then the 17 bytes of shiny values. Nothing else in the
  // output may change.
  EXPECT_EQ(shiny.Count(), plain.Count() + 5 + 17);
  CTerrain* terrain = f.Import(shiny, t);
  ASSERT_TRUE(terrain);
  EXPECT_EQ(terrain->texMgr.m_shinyStrength, 4.5f);
  TerrainDestroy(terrain);
  // The shiny section is still there, but it cannot stand in for the shadows: BloatShadows finds
  // another tag and fails.
  t.withShadowTag = false;
  TArray<uint8_t> none;
  EXPECT_FALSE(f.Bloat(t, &none));
}

TEST(TrnBloat, RoundTrip) {
  BloatFixture f;
  StrippedTerrain t = BloatFixture::Rolling();
  // Integer division: 5080 / 45 = 112, which decodes to about 39.7 degrees.
  t.elevationCode = 127 * 40 / 45;  // about 40 degrees
  TArray<uint8_t> out;
  ASSERT_TRUE(f.Bloat(t, &out));
  TArray<uint8_t> again;
  ASSERT_TRUE(f.Bloat(t, &again));
  ASSERT_EQ(out.Count(), again.Count());
  // Two runs on equal input must give equal bytes.
  EXPECT_EQ(memcmp(out.Data(), again.Data(), out.Count()), 0);
  // An output array that starts nearly full holds the same bytes after its
  // prefix.
  TArray<uint8_t> prefixed;
  // Count and room are both 100, so the first append has to grow the array. The intensity matches
  // below only if altitudeOffset includes the prefix and is applied to the array's current data.
  prefixed.Reallocate(100, 100);
  memset(prefixed.Data(), 0xEE, 100);
  ASSERT_TRUE(f.Bloat(t, &prefixed));
  ASSERT_EQ(prefixed.Count(), out.Count() + 100);
  EXPECT_EQ(memcmp(prefixed.Data() + 100, out.Data(), out.Count()), 0);

  CTerrain* terrain = f.Import(out, t);
  ASSERT_TRUE(terrain);
  // The same arguments as in Rolling, so these are the chunks that the payload was built from.
  const auto chunks = TrnTest::HeightRollingTerrain(2, 2, 5);
  for (unsigned c = 0; c < 4; ++c) {
    const std::vector<int32_t> ref = TrnTest::HeightChunkReference(chunks[c]);
    // Chunks and the samples within them run row by row: chunk 3, sample 33 is grid position (32 +
    // 1, 32 + 1). The heights are whole numbers and are compared exactly.
    for (unsigned i = 0; i < 1024; ++i)
      ASSERT_EQ(terrain->mapMgr.heights.At((c % 2) * 32 + i % 32, (c / 2) * 32 + i / 32),
                float(ref[i]))
          << c << "," << i;
  }
  TerrainDestroy(terrain);
}

TEST(TrnBloat, FlatGroundIntensity) {
  struct Case {
    uint8_t code;
    uint8_t intensity;
  } cases[] = {{113, 251}, {254, 255}};  // 113 * 282.74335 / 45720 = 40.0 degrees
  for (const Case& c : cases) {
    BloatFixture f;
    StrippedTerrain t = BloatFixture::Rolling();
    // One entry for each of the 2 x 2 chunks. On level ground the expected intensity depends only
    // on the light's elevation.
    std::vector<TrnTest::HeightChunk> flat(4);
    for (auto& chunk : flat) {
      TrnTest::HeightChunkSetChainCode(&chunk, {1023, 0, 1022});
      chunk.escBits = 16;
    }
    t.heightStream = TrnTest::HeightStreamBuild(flat);
    t.elevationCode = c.code;
    TArray<uint8_t> out;
    ASSERT_TRUE(f.Bloat(t, &out));
    CTerrain* terrain = f.Import(out, t);
    ASSERT_TRUE(terrain);
    EXPECT_EQ(terrain->mapMgr.intensity.At(10, 10), c.intensity) << int(c.code);
    // The last sample on both axes, with no neighbour beyond it, must come out like one inside the
    // grid.
    EXPECT_EQ(terrain->mapMgr.intensity.At(63, 63), c.intensity) << int(c.code);
    TerrainDestroy(terrain);
  }
}

}  // namespace
