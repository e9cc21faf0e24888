// The low-resolution blend phases: the cells a tile takes, the variant
// sequence of every tile level, the steps and the reduced mips.
#include "engine/map/terrain/trnblendlo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/random.h"
#include "engine/gr/grimage.h"
#include "engine/map/terrain/testlib/trntexfixture.h"
#include "engine/map/terrain/trndxtblend.h"
#include "engine/map/terrain/trntiletex.h"
#include "engine/map/terrain/trnupdate.h"

namespace ITerrain {
namespace {

constexpr uint16_t kBase[4] = {12, 2, 5, 8};

class TrnBlendLoTest : public TrnTest::TrnTextureTest {
 protected:
  // Runs phase 3 to its end; true when every step was admitted at 1000.
  bool RunPhase3(CChunk* chunk, TextureTask* task, unsigned* steps) {
    *steps = 0;
    while (task->phase == 3) {
      int64_t allowance = TEX_BLEND_LO_COST;
      if (!TexBlendLoStep(m_terrain, chunk, task, &allowance) || allowance != 0) return false;
      ++*steps;
    }
    return true;
  }
  // Every tile of chunk (0, 0) (tile 0 everywhere, one drawing order) at
  // `mip` is the colour half of its cell at tile level k; the cells follow
  // the chunk's generator, a stored variation fixing tile (0, 0)'s.
  void ExpectCells(unsigned mip, unsigned k, uint32_t variation00) {
    const uint32_t side = (TEX_LO_SIDE >> Chunk(0, 0, m_level)->texLevelBuilt) >> mip;
    const uint32_t rowBlocks = std::max(side / 4, 1u), edge = 8 >> k;
    const auto* image = static_cast<const uint8_t*>(Tex().m_loResBuffer[mip]);
    const auto* low = static_cast<const uint8_t*>(Tex().m_tileSet.m_tiles[0]->lowTile[k]);
    CRandom random(0);  // chunk (0, 0): (0 << 16) ^ 0
    for (uint32_t y = 0; y < CHUNK_SIZE; ++y)
      for (uint32_t x = 0; x < CHUNK_SIZE; ++x) {
        const uint32_t drawn = random.Get();
        const uint32_t variant = x == 0 && y == 0 && variation00 ? variation00 : drawn & 3;
        const uint8_t* cell = low + size_t(kBase[variant]) * edge * edge * DXT3_BLOCK_BYTES;
        for (uint32_t r = 0; r < edge; ++r)
          for (uint32_t c = 0; c < edge; ++c) {
            const uint8_t* out =
                image + ((size_t(y) * edge + r) * rowBlocks + x * edge + c) * DXT1_BLOCK_BYTES;
            ASSERT_EQ(memcmp(out, cell + (r * edge + c) * DXT3_BLOCK_BYTES + 8, 8), 0)
                << "mip " << mip << " tile " << x << "," << y;
          }
      }
  }
  int32_t m_level = 3;
};

// Level 3: mip 0 from tile level 3 in one step, then phase 4 reduces mips
// 1 to 7 for 265 units.
TEST_F(TrnBlendLoTest, Level3ComposesMip0InOneStep) {
  CChunk* chunk = Chunk(0, 0, 3);
  TextureTask task;
  task.phase = 3;
  int64_t allowance = 999;
  EXPECT_FALSE(TexBlendLoStep(m_terrain, chunk, &task, &allowance));
  EXPECT_FALSE(Tex().m_loResBuffer);
  unsigned steps = 0;
  ASSERT_TRUE(RunPhase3(chunk, &task, &steps));
  EXPECT_EQ(steps, 1u);
  EXPECT_EQ(task.phase, 4u);
  ExpectCells(0, 3, 0);
  allowance = TEX_BLEND_LO_MIPS_COST - 1;
  EXPECT_FALSE(TexBlendLoMips(m_terrain, chunk, &task, &allowance));
  allowance = TEX_BLEND_LO_MIPS_COST;
  ASSERT_TRUE(TexBlendLoMips(m_terrain, chunk, &task, &allowance));
  EXPECT_EQ(allowance, 0);
  EXPECT_EQ(task.phase, 5u);
  // Mip 1 is the 2 x 2 reduction of mip 0; the 1 x 1 mip that of the 2 x 2.
  const auto* mip0 = static_cast<const uint8_t*>(Tex().m_loResBuffer[0]);
  uint8_t reduced[8];
  DxtReduce2x2(mip0, 32, reduced);
  EXPECT_EQ(memcmp(Tex().m_loResBuffer[1], reduced, 8), 0);
  uint8_t copies[32];
  for (unsigned i = 0; i < 4; ++i) memcpy(copies + 8 * i, Tex().m_loResBuffer[6], 8);
  DxtReduce2x2(copies, 2, reduced);
  EXPECT_EQ(memcmp(Tex().m_loResBuffer[7], reduced, 8), 0);
  TexMgrFreeImages(m_terrain);
}

// Level 2: tile levels 2 and 3 each start from the chunk's seed, so both mips
// show the same variant of every tile; a stored variation 2 gives cell 5
// while the generator still advances.
TEST_F(TrnBlendLoTest, VariantsAreTheSameAtEveryLevel) {
  m_level = 2;
  m_terrain->mapMgr.variation[0] = 2;  // tile (0, 0)
  CChunk* chunk = Chunk(0, 0, 2);
  TextureTask task;
  task.phase = 3;
  unsigned steps = 0;
  ASSERT_TRUE(RunPhase3(chunk, &task, &steps));
  EXPECT_EQ(steps, 2u + 1u);  // 16 rows a step at level 2, 32 at level 3
  ExpectCells(0, 2, 2);
  ExpectCells(1, 3, 2);
  TexMgrFreeImages(m_terrain);
}

// Steps of every level: row | (tile level - L) << 16, each 1000 units.
TEST_F(TrnBlendLoTest, StepWordsOfLevel0) {
  CChunk* chunk = Chunk(1, 1, 0);
  TextureTask task;
  task.phase = 3;
  int64_t allowance = TEX_BLEND_LO_COST;
  ASSERT_TRUE(TexBlendLoStep(m_terrain, chunk, &task, &allowance));
  EXPECT_EQ(task.step, 1u);
  unsigned steps = 1;
  std::vector<uint32_t> words;
  while (task.phase == 3) {
    allowance = TEX_BLEND_LO_COST;
    ASSERT_TRUE(TexBlendLoStep(m_terrain, chunk, &task, &allowance));
    words.push_back(task.step);
    ++steps;
  }
  EXPECT_EQ(steps, 32u + 8u + 2u + 1u);
  EXPECT_EQ(words[30], 1u << 16);            // after row 31 of tile level 0
  EXPECT_EQ(words[31], 4u | 1u << 16);       // four rows a step at level 1
  EXPECT_EQ(words[38], 2u << 16);
  EXPECT_EQ(words[39], 16u | 2u << 16);
  EXPECT_EQ(words[40], 3u << 16);
  TexMgrFreeImages(m_terrain);
}

}  // namespace
}  // namespace ITerrain
