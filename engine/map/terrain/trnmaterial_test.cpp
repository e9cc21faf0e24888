// Whole texture tasks from phase 1 to the composite: the cost of every step,
// the chunk's light map and material, and no image left in the compositor.
#include "engine/map/terrain/trnmaterial.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/handle.h"
#include "engine/map/terrain/testlib/trntexfixture.h"
#include "engine/map/terrain/trnupdate.h"

namespace ITerrain {
namespace {

using TrnMaterialTest = TrnTest::TrnTextureTest;

// Runs the task's phases 1 to 5 one step at a time with `allowance` units
// each; returns the units each step took.
std::vector<int64_t> RunTask(CTerrain* terrain, CChunk* chunk, TextureTask* task,
                             int64_t allowance) {
  std::vector<int64_t> costs;
  bool done = false;
  for (int guard = 0; guard < 100 && !done; ++guard) {
    int64_t left = allowance;
    if (!TexMgrTexturePhase(terrain, chunk, task, &left, &done)) break;
    costs.push_back(allowance - left);
  }
  EXPECT_TRUE(done);
  return costs;
}

TEST_F(TrnMaterialTest, WholeTasksFollowTheCostTables) {
  const struct {
    const char* name;
    int32_t level;
    bool detail;
    std::vector<int64_t> costs;
  } cases[] = {
      // shadow, light rows, encode, tile level 3, mips, composite
      {"level 3", 3, false, {300, 125, 38, 1000, 265, 50}},
      // shadow, two light row steps, encode, composite
      {"level 0 detail", 0, true, {300, 1000, 1000, 1000, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CChunk* chunk = Chunk(1, 0, c.level, c.detail);
    TextureTask task;
    task.phase = 1;
    EXPECT_EQ(RunTask(m_terrain, chunk, &task, 5000), c.costs);
    EXPECT_TRUE(chunk->handles[CHUNK_HANDLE_LIGHT_MAP]);
    EXPECT_TRUE(chunk->handles[CHUNK_HANDLE_PENDING_MATERIAL]);
    EXPECT_EQ(chunk->FlagTest(CHUNK_FLAG_DETAIL_TEXTURE), c.detail);
    EXPECT_FALSE(Tex().m_lightMap);
    EXPECT_FALSE(Tex().m_loResBuffer);
  }
}

// The low composite is admitted with 1000 units left where it costs 1300.
TEST_F(TrnMaterialTest, LowCompositeAtLevel0MayOverrunTheBudget) {
  CChunk* chunk = Chunk(0, 1, 0);
  TextureTask task;
  task.phase = 1;
  bool done = false;
  while (task.phase < 5) {
    int64_t allowance = 1000;
    ASSERT_TRUE(TexMgrTexturePhase(m_terrain, chunk, &task, &allowance, &done));
  }
  int64_t allowance = 999;
  EXPECT_FALSE(TexMgrCompositeLow(m_terrain, chunk, &task, &allowance));
  EXPECT_TRUE(Tex().m_loResBuffer);
  allowance = 1000;
  EXPECT_TRUE(TexMgrCompositeLow(m_terrain, chunk, &task, &allowance));
  EXPECT_EQ(allowance, -300);
  EXPECT_FALSE(Tex().m_loResBuffer);
  EXPECT_FALSE(Tex().m_lightMap);
}

// Display mode 1 needs the overlay texture: without one it is fatal.
TEST_F(TrnMaterialTest, OverlayModeWithoutAnOverlayAsserts) {
  CChunk* chunk = Chunk(0, 0, 3);
  Tex().m_displayMode = 1;
  TextureTask task;
  task.phase = 5;
  int64_t allowance = 1000;
  EXPECT_ASSERTS(TexMgrCompositeLow(m_terrain, chunk, &task, &allowance), "m_overlayTexture");
  Tex().m_displayMode = 0;
}

}  // namespace
}  // namespace ITerrain
