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

#include "engine/gr/grbuild.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/testlib/grrecorder.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trntexmgr.h"

namespace ITerrain {
namespace {

// The material routes on the recording device: capability word x quality x
// display mode x shiny parameters -> the kind of material made. The plain
// program and pass materials are validated at their first build, the shiny
// ones are not: the validations made tell them apart.
enum Route { BUILT_IN, PROGRAM, PASSES, LAYERED };

class TrnMaterialRouteTest : public GrWindowedDeviceFixture {
 protected:
  void SetUp() override {
    GrWindowedDeviceFixture::SetUp();
    s_lookups = 0;
    m_previousLookup = TexMgrSetCubeMapLookup(CountingLookup);
    const float rect[4] = {0.0f, 0.0f, 32 * 96.0f, 32 * 96.0f};
    m_terrain = TerrainCreate(rect, 0);
    TexMgrSetTiles(m_terrain, 0, nullptr);
    const uint32_t white = 0xFFFFFFFF, grey = 0xFF808080;
    m_lightMap = GrBuildColorTexture(&white);
    m_colour = GrBuildColorTexture(&grey);
    s_cube = GrBuildColorTextureCube(&grey, 0);
    m_chunk = ChunkMgrAcquire(&m_terrain->chunkMgr, 0, 0);
    const uint32_t coord[2] = {0, 0};
    ChunkSetCoord(m_chunk, coord, m_terrain->mapRect);
  }
  void TearDown() override {
    for (HandleRec* h : {m_lightMap, m_colour, s_cube}) HandleClose(h);
    TerrainDestroy(m_terrain);
    TexMgrSetCubeMapLookup(m_previousLookup);
    GrDeviceFlush(m_device);
    GrWindowedDeviceFixture::TearDown();
  }
  static HandleRec* CountingLookup(const Vec3& point) {
    ++s_lookups;
    s_lastPoint = point;
    return s_cube;
  }
  CTexMgr& Tex() { return m_terrain->texMgr; }
  static Route RouteOf(HandleRec* material) {
    GrMaterialRenderInfo info;
    GrMaterialGetRenderInfo(GrMaterialFromHandle(material), &info);
    if (IGrMaterialIsBinary(info.shaderId)) return BUILT_IN;
    if (info.shaderFlags & GR_SHADER_PROGRAM) return PROGRAM;
    return info.materialFlags == 0x1000000 ? PASSES : LAYERED;
  }
  size_t Validations() const {
    size_t n = 0;
    for (const GrRecord& r : m_rec.Records()) n += r.type == DDI_CMD_VALIDATE_MATERIAL;
    return n;
  }
  // Composites the chunk at `level` (detail: level 0 from the atlas) and
  // returns the route of its pending material.
  Route Composite(bool detail, int64_t* allowance = nullptr) {
    m_chunk->texLevelBuilt = 0;
    if (detail)
      m_chunk->flags |= CHUNK_FLAG_DETAIL;
    else
      m_chunk->flags &= ~CHUNK_FLAG_DETAIL;
    // Phase 5's images: a level-0 light map and, below, the colour image.
    Tex().m_lightMap = GrImageAlloc(GR_FORMAT_DXT5, {256, 256}, 9, nullptr);
    if (!detail) Tex().m_loResBuffer = GrImageAlloc(GR_FORMAT_DXT1, {1024, 1024}, 11, nullptr);
    TextureTask task;
    task.phase = 5;
    int64_t budget = 5000;
    int64_t* left = allowance ? allowance : &budget;
    EXPECT_TRUE(detail ? TexMgrCompositeLevel0(m_terrain, m_chunk, &task, left)
                       : TexMgrCompositeLow(m_terrain, m_chunk, &task, left));
    return RouteOf(m_chunk->handles[CHUNK_HANDLE_PENDING_MATERIAL]);
  }

  static inline int s_lookups = 0;
  static inline Vec3 s_lastPoint{};
  static inline HandleRec* s_cube = nullptr;
  TexCubeMapLookupFn m_previousLookup = nullptr;
  CTerrain* m_terrain = nullptr;
  CChunk* m_chunk = nullptr;
  HandleRec* m_lightMap = nullptr;
  HandleRec* m_colour = nullptr;
};

constexpr uint32_t kPrograms = 0x8000 | 0x800000 | 0x400000 | 0x200;

TEST_F(TrnMaterialRouteTest, RoutesFollowCapabilitiesQualityModeAndShininess) {
  const struct {
    uint32_t caps;
    int32_t quality;
    uint32_t mode;
    float strength;
    Route level0, low;
    bool lookup;
    size_t validations;
  } cases[] = {
      // Without 0x200 the built-in data, plain and shiny.
      {0, 0, 0, 0, BUILT_IN, BUILT_IN, false, 0},
      {0x8000 | 0x800000 | 0x400000, 0, 0, 0, BUILT_IN, BUILT_IN, false, 0},
      {0x8000 | 0x800000, 0, 0, 1, BUILT_IN, BUILT_IN, true, 0},
      {0x8000 | 0x800000, 3, 0, 1, BUILT_IN, BUILT_IN, true, 0},
      // Shiny without vertex programs: the plain route (the cube map is
      // looked up by the composite all the same).
      {0x8000, 0, 0, 1, BUILT_IN, BUILT_IN, true, 0},
      // With 0x200: program materials; the shiny ones are not validated.
      {kPrograms, 0, 0, 0, PROGRAM, PROGRAM, false, 2},
      {kPrograms, 0, 0, 1, PROGRAM, PROGRAM, true, 0},
      {kPrograms, 3, 0, 1, PROGRAM, PROGRAM, true, 0},
      // 0x200 without program bits: the pass material at level 0, the
      // layered one below.
      {0x200, 0, 0, 0, PASSES, LAYERED, false, 1},
      // Mode 2 shiny: unlit; mode 3: unlit; mode 4: its built-in data.
      {kPrograms, 0, 2, 1, LAYERED, LAYERED, false, 0},
      {kPrograms, 0, 2, 0, PROGRAM, PROGRAM, false, 2},
      {kPrograms, 0, 3, 0, LAYERED, LAYERED, false, 0},
      {kPrograms, 0, 4, 1, BUILT_IN, BUILT_IN, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.caps << std::dec << " quality " << c.quality
                                    << " mode " << c.mode << " strength " << c.strength);
    Metric(GR_METRIC_CAPS, c.caps);
    TexMgrSetQuality(m_terrain, c.quality);
    Tex().m_displayMode = c.mode;
    Tex().m_shinyStrength = c.strength;
    Tex().m_shinyHeight = 10.0f;
    s_lookups = 0;
    Tex().m_programState = Tex().m_passState = Tex().m_loProgramState = 1;
    m_rec.Clear();
    EXPECT_EQ(Composite(true), c.level0);
    EXPECT_EQ(Composite(false), c.low);
    EXPECT_EQ(s_lookups, c.lookup ? 2 : 0);
    EXPECT_EQ(Validations(), c.validations);
    EXPECT_EQ(TexMgrTileLayerFlags(), c.quality >= 3 ? 0x2180u : 0x180u);
  }
  Tex().m_displayMode = 0;
}

// The shiny cube map is the one nearest the chunk's top (origin x, y and
// altMax); below -height the chunk is plain.
TEST_F(TrnMaterialRouteTest, ShinyLooksUpTheChunksTopAndStopsBelowTheHeight) {
  Metric(GR_METRIC_CAPS, kPrograms);
  Tex().m_shinyStrength = 1;
  Tex().m_shinyHeight = 10;
  m_chunk->altMax = -10;
  EXPECT_EQ(Composite(true), PROGRAM);
  EXPECT_EQ(Validations(), 0u);
  EXPECT_EQ(s_lastPoint.x, m_chunk->origin[0]);
  EXPECT_EQ(s_lastPoint.y, m_chunk->origin[1]);
  EXPECT_EQ(s_lastPoint.z, -10.0f);
  m_chunk->altMax = -10.5f;
  s_lookups = 0;
  EXPECT_EQ(Composite(true), PROGRAM);
  EXPECT_EQ(Composite(false), PROGRAM);
  EXPECT_EQ(s_lookups, 0);
  EXPECT_EQ(Validations(), 2u);  // the plain ones
}

// A program material is validated once: accepted it stays (state 2); refused
// it is released, the state is 0 and every later chunk gets the next route.
TEST_F(TrnMaterialRouteTest, ProgramMaterialsAreValidatedOnce) {
  Metric(GR_METRIC_CAPS, kPrograms);
  EXPECT_EQ(Composite(true), PROGRAM);
  EXPECT_EQ(Tex().m_programState, 2u);
  EXPECT_EQ(Composite(true), PROGRAM);
  EXPECT_EQ(Validations(), 1u);

  Tex().m_programState = 1;
  m_rec.Clear();
  m_rec.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_ERR_NOT_POSSIBLE, 1);
  EXPECT_EQ(Composite(true), PASSES);
  EXPECT_EQ(Tex().m_programState, 0u);
  EXPECT_EQ(Tex().m_passState, 2u);
  EXPECT_EQ(Composite(true), PASSES);
  EXPECT_EQ(Validations(), 2u);  // the refused program, the pass material

  // A refused pass material leaves the layered one.
  Tex().m_passState = 1;
  m_rec.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_ERR_NOT_POSSIBLE, 1);
  EXPECT_EQ(Composite(true), LAYERED);
  EXPECT_EQ(Tex().m_passState, 0u);

  // Below level 0 the program's own state.
  m_rec.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_ERR_NOT_POSSIBLE, 1);
  EXPECT_EQ(Composite(false), LAYERED);
  EXPECT_EQ(Tex().m_loProgramState, 0u);
}

// Without a current map there is no cube map: the shiny routes give the
// plain material and never ask a map that is not there.
TEST_F(TrnMaterialRouteTest, NoCurrentMapGivesThePlainMaterial) {
  TexMgrSetCubeMapLookup(nullptr);  // the map's own lookup
  Metric(GR_METRIC_CAPS, kPrograms);
  Tex().m_shinyStrength = 1;
  Tex().m_shinyHeight = 10;
  EXPECT_EQ(Composite(true), PROGRAM);
  EXPECT_EQ(Composite(false), PROGRAM);
  EXPECT_EQ(Validations(), 2u);  // the plain ones
}

// The bump variant builds its flat normal texture when the map names none.
TEST_F(TrnMaterialRouteTest, BumpVariantBuildsAFlatShinyTexture) {
  Metric(GR_METRIC_CAPS, 0x8000 | 0x800000);
  TexMgrSetQuality(m_terrain, 3);
  Tex().m_shinyStrength = 1;
  Tex().m_shinyHeight = 10;
  ASSERT_FALSE(Tex().m_shinyTexture);
  EXPECT_EQ(Composite(true), BUILT_IN);
  HandleRec* built = Tex().m_shinyTexture;
  EXPECT_TRUE(built);
  EXPECT_EQ(Composite(false), BUILT_IN);
  EXPECT_EQ(Tex().m_shinyTexture, built);
  TexMgrSetQuality(m_terrain, 0);
}

// The low composite at level 0 is admitted with 1000 units and leaves -300.
TEST_F(TrnMaterialRouteTest, LowCompositeLeavesTheBudgetNegative) {
  int64_t allowance = 1000;
  Composite(false, &allowance);
  EXPECT_EQ(allowance, -300);
}

}  // namespace
}  // namespace ITerrain
