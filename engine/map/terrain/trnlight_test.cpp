// The shadow and light phases: the tile light functions with their shadow
// darkening, the step costs and order, the encode and a broken shadow stream.
#include "engine/map/terrain/trnlight.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/gr/grimage.h"
#include "engine/map/terrain/testlib/trntexfixture.h"
#include "engine/map/terrain/trnshadowcodec.h"
#include "engine/map/terrain/trnupdate.h"
#include "testing/logcapture.h"

namespace ITerrain {
namespace {

// A shadow bitmap with its border; Tile() points at tile (0, 0)'s first byte.
struct Bitmap {
  uint8_t bits[SHADOW_SIDE * SHADOW_STRIDE] = {};
  const uint8_t* Tile() const { return bits + 8 * SHADOW_STRIDE + 1; }
  // Level-0 texel (x, y) of the chunk, -8 <= x, y < 264.
  void Set(int x, int y) { bits[(y + 8) * int(SHADOW_STRIDE) + (x + 8) / 8] |= 0x80 >> ((x + 8) % 8); }
};

TEST(TrnLight, Level0PlanesOfTheTwoTriangles) {
  const Bitmap clear;
  const int32_t corners[4] = {0, 0, 0, 255};
  uint8_t out[8 * 8];
  TexLightTile(0, corners, clear.Tile(), out, 8);
  // The upper-left triangle is 0, and so is the centre texel (the lower plane).
  for (unsigned j = 0; j < 8; ++j)
    for (unsigned i = 0; i < 8; ++i)
      if (i + j < 9) {
        EXPECT_EQ(out[8 * j + i], 0) << i << "," << j;
      }
  EXPECT_EQ(out[8 * 7 + 7], 191);  // (8 x 255 + 4 - 255 - 255) >> 3
  EXPECT_EQ(out[8 * 4 + 5], 32);   // (8 x 255 + 4 - 3 x 255 - 4 x 255) >> 3
  const int32_t ramp[4] = {0, 80, 160, 240};
  TexLightTile(1, ramp, clear.Tile(), out, 4);
  EXPECT_EQ(out[0], 0);                  // (4 x 0 + 2) >> 2
  EXPECT_EQ(out[1], 20);                 // (2 + 80) >> 2
  EXPECT_EQ(out[4 * 3 + 3], 180);        // lower: (4 x 240 + 2 - 80 - 160) >> 2
  TexLightTile(2, ramp, clear.Tile(), out, 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 40);   // (0 + 80 + 1) >> 1
  EXPECT_EQ(out[2], 80);   // (0 + 160 + 1) >> 1
  EXPECT_EQ(out[3], 120);  // (160 + 80 + 1) >> 1
}

// The weighted counts of set shadow bits darken each texel; neighbours across
// the tile's edge come from the bitmap's next bytes and rows.
TEST(TrnLight, ShadowDarkening) {
  const int32_t full[4] = {255, 255, 255, 255};
  uint8_t out[64];
  Bitmap bits;
  for (int y = 2; y <= 4; ++y)
    for (int x = 2; x <= 4; ++x) bits.Set(x, y);  // every bit around texel (3, 3)
  bits.Set(6, 6);                                // only texel (6, 6)'s own bit ...
  bits.Set(-1, 0);                               // a neighbour of (0, 0) in the tile on the left
  TexLightTile(0, full, bits.Tile(), out, 8);
  EXPECT_EQ(out[8 * 3 + 3], 0);
  EXPECT_EQ(out[8 * 6 + 6], 191);  // 4/16 taken: 255 x 12 >> 4
  EXPECT_EQ(out[0], 223);          // weight 2: 255 x 14 >> 4
  EXPECT_EQ(out[8 * 7 + 7], 239);  // diagonal of (6, 6): weight 1
  EXPECT_EQ(out[8 * 0 + 7], 255);
  // Level 3: the count of the tile's 64 bits (here 9 + 1; (-1, 0) is outside).
  TexLightTile(3, full, bits.Tile(), out, 1);
  EXPECT_EQ(out[0], (54 * 255) >> 6);
  // Level 2: a texel covers 4 x 4 bits of weight 1, no neighbours.
  TexLightTile(2, full, bits.Tile(), out, 2);
  EXPECT_EQ(out[0], (12 * 255) >> 4);  // (2..3, 2..3): 4 bits
  EXPECT_EQ(out[3], (14 * 255) >> 4);  // (4..7, 4..7): (4, 4) and (6, 6)
  // Level 1: all 36 bits set around a texel's 2 x 2 leave nothing.
  Bitmap dark;
  memset(dark.bits, 0xFF, sizeof(dark.bits));
  TexLightTile(1, full, dark.Tile(), out, 4);
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0);
}

using TrnLightTest = TrnTest::TrnTextureTest;

// Level 3: one row step of 125 units and one encode of 38; level 0: two row
// steps of 1000 (nothing at 999) and an encode of 1000.
TEST_F(TrnLightTest, StepCostsAndOrder) {
  const struct {
    int32_t level;
    bool detail;
    unsigned steps, rowCost, encodeCost, nextPhase;
  } cases[] = {{3, false, 1, 125, 38, 3}, {2, false, 1, 210, 151, 3},
               {1, false, 1, 1000, 601, 3}, {0, true, 2, 1000, 1000, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    CChunk* chunk = Chunk(1, 1, c.level, c.detail);
    TextureTask task;
    task.phase = 2;
    for (unsigned s = 0; s < c.steps; ++s) {
      int64_t allowance = c.rowCost - 1;
      EXPECT_FALSE(TexLightStep(m_terrain, chunk, &task, &allowance));
      EXPECT_EQ(allowance, int64_t(c.rowCost) - 1);
      allowance = c.rowCost;
      EXPECT_TRUE(TexLightStep(m_terrain, chunk, &task, &allowance));
      EXPECT_EQ(allowance, 0);
    }
    EXPECT_EQ(task.step, TEX_LIGHT_ENCODE_STEP);
    int64_t allowance = c.encodeCost - 1;
    EXPECT_FALSE(TexLightStep(m_terrain, chunk, &task, &allowance));
    EXPECT_FALSE(Tex().m_lightMap);
    allowance = c.encodeCost;
    EXPECT_TRUE(TexLightStep(m_terrain, chunk, &task, &allowance));
    EXPECT_EQ(allowance, 0);
    EXPECT_EQ(task.phase, c.nextPhase);
    EXPECT_EQ(task.step, 0u);
    EXPECT_TRUE(Tex().m_lightMap);
    TexMgrFreeImages(m_terrain);
  }
}

// Even light everywhere: every block of every level is alpha0 = alpha1 =
// 255 - light with indices 0 and the shadow colour; a dark tile is 0.
TEST_F(TrnLightTest, EncodeOfEvenLightAndADarkTile) {
  TexMgrSetShadowColor565(m_terrain, 0x1234);
  CTerrainMap& map = m_terrain->mapMgr;
  for (uint32_t y = 0; y <= 64; ++y)
    for (uint32_t x = 0; x <= 64; ++x) map.intensity.At(x, y) = 200;
  CChunk* chunk = Chunk(0, 0, 2);
  TextureTask task;
  task.phase = 2;
  int64_t allowance = 1000;
  ASSERT_TRUE(TexLightStep(m_terrain, chunk, &task, &allowance));
  ASSERT_TRUE(TexLightStep(m_terrain, chunk, &task, &allowance));
  const unsigned levels = GrImageGetLevelCount({64, 64});
  for (unsigned m = 0; m < levels; ++m) {
    const uint32_t blocks = std::max(16u >> m, 1u);
    const auto* data = static_cast<const uint8_t*>(Tex().m_lightMap[m]);
    for (uint32_t b = 0; b < blocks * blocks; ++b) {
      const uint8_t* block = data + 16 * b;
      ASSERT_EQ(block[0], 55) << m << " " << b;
      ASSERT_EQ(block[1], 55);
      for (unsigned i = 2; i < 8; ++i) ASSERT_EQ(block[i], 0);
      EXPECT_EQ(block[8] | block[9] << 8, 0x1234);
      EXPECT_EQ(block[10] | block[11] << 8, 0x1234);
    }
  }
  TexMgrFreeImages(m_terrain);
  // Tile (0, 0) of chunk (1, 0) in the dark-tile mask: its texels are 0.
  map.shadows.masks[1 * SHADOW_MASK_BYTES] = 0x80;
  chunk = Chunk(1, 0, 2);
  TextureTask second;
  second.phase = 2;
  ASSERT_TRUE(TexLightStep(m_terrain, chunk, &second, &allowance));
  EXPECT_EQ(Tex().m_lightBuffer[0], 0);
  EXPECT_EQ(Tex().m_lightBuffer[65], 0);
  EXPECT_EQ(Tex().m_lightBuffer[2], 200);
  TexMgrFreeImages(m_terrain);
}

// Phase 1: the chunk's own shadow image; a stream that does not decode gives
// a bitmap without shadows and one log line.
TEST_F(TrnLightTest, ShadowPhase) {
  std::vector<uint8_t> image(SHADOW_SIDE * SHADOW_STRIDE);
  for (size_t i = 0; i < image.size(); i += 7) image[i] = uint8_t(i * 13);
  SetShadow(1, 0, image.data());
  CChunk* chunk = Chunk(1, 0, 3);
  TextureTask task;
  task.phase = 1;
  task.step = 9;
  int64_t allowance = TEX_SHADOW_COST - 1;
  EXPECT_FALSE(TexShadowStep(m_terrain, chunk, &task, &allowance));
  allowance = TEX_SHADOW_COST;
  ASSERT_TRUE(TexShadowStep(m_terrain, chunk, &task, &allowance));
  EXPECT_EQ(allowance, 0);
  EXPECT_EQ(task.phase, 2u);
  EXPECT_EQ(task.step, 0u);
  EXPECT_EQ(memcmp(Tex().m_shadowBits, image.data(), image.size()), 0);
  // Broken: one byte that is not a whole row.
  CShadowStore& store = m_terrain->mapMgr.shadows;
  store.records[1] = {1, store.data.Count()};
  store.data.Add(3);
  TestLogCapture log;
  task.phase = 1;
  allowance = TEX_SHADOW_COST;
  ASSERT_TRUE(TexShadowStep(m_terrain, chunk, &task, &allowance));
  for (uint8_t byte : Tex().m_shadowBits) ASSERT_EQ(byte, 0);
  unsigned lines = 0;
  for (const auto& message : log.Messages()) lines += message == u"Shadow decompression failure";
  EXPECT_EQ(lines, 1u);
  EXPECT_EQ(log.Severity(u"Shadow decompression failure"), 2);
}

}  // namespace
}  // namespace ITerrain
