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

#include "engine/gr/testlib/grwindowedfixture.h"

namespace ITerrain {
namespace {

class TrnShinyTest : public GrWindowedDeviceFixture {
 protected:
  void SetUp() override {
    GrWindowedDeviceFixture::SetUp();
    const float rect[4] = {0.0f, 0.0f, 32 * 96.0f, 32 * 96.0f};
    m_terrain = TerrainCreate(rect, 0);
  }
  void TearDown() override {
    TerrainDestroy(m_terrain);
    GrWindowedDeviceFixture::TearDown();
  }
  void ExpectConstant(const char* name, std::vector<float> expected) {
    const float* value = Constant(name);
    EXPECT_EQ(std::vector<float>(value, value + 4), expected) << name;
  }
  CTerrain* m_terrain = nullptr;
};

TEST_F(TrnShinyTest, ShinyValuesAndConstants) {
  TexMgrSetShiny(m_terrain, nullptr, 2.0f, 4.0f, 1.5f, 0.25f);
  const CTexMgr& tex = m_terrain->texMgr;
  EXPECT_EQ(tex.m_shinyStrength, 2.0f);
  EXPECT_EQ(tex.m_shinyScale, 4.0f);
  EXPECT_EQ(tex.m_shinyNScale, 1.5f);
  EXPECT_EQ(tex.m_shinyHeight, 0.25f);
  EXPECT_FALSE(tex.m_shinyTexture);
  ExpectConstant("trnShinyScale", {0.25f, 0.25f, 0.25f, 0.25f});
  ExpectConstant("trnShinyStrength", {2.0f, 2.0f, 2.0f, 2.0f});
  ExpectConstant("trnShinyHeight", {-2.0f, 0.0f, 0.0f, 0.0f});
  ExpectConstant("trnNScale", {1.5f, 0.0f, 0.0f, 0.0f});
  ExpectConstant("trnConst0", {1.0f, 0.0f, 0.0f, 0.0f});
  ExpectConstant("trnShinyStep", {-0.472f, 17.8571415f, -2.0f, 3.0f});
  // Scale 0: no scaling of the texture's coordinates.
  TexMgrSetShiny(m_terrain, u"shiny.dds", 2.0f, 0.0f, 1.5f, 0.25f);
  ExpectConstant("trnShinyScale", {0.0f, 0.0f, 0.0f, 0.0f});
  EXPECT_TRUE(tex.m_shinyTexture);
}

// Colours are blue, green, red bytes; the diffuse term is scaled by the sun's
// height and the sum held at 1.
TEST_F(TrnShinyTest, LightConstants) {
  const uint8_t sun[3] = {0, 255, 255};      // yellow
  const uint8_t ambient[3] = {255, 51, 0};   // blue with a little green
  TerrainSetLightConstants(m_terrain, sun, 2.0f, ambient, 0.5f, {0.0f, 0.6f, 0.5f});
  ExpectConstant("lightAmbient", {0.0f, 0.1f, 0.5f, 1.0f});
  ExpectConstant("lightDiffusePlusAmbient", {1.0f, 1.0f, 0.5f, 1.0f});
}

}  // namespace
}  // namespace ITerrain
