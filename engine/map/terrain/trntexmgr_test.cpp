// The texture compositor's record and settings: the shadow colour, the
// lighting setters' relighting, the display values' retexturing, the overlay,
// the quality's layer value and the record in a non-interactive context.
#include "engine/map/terrain/trntexmgr.h"

#include <gtest/gtest.h>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grbuild.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trnterrain.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/map/terrain/trnwindow.h"

namespace ITerrain {
namespace {

constexpr float kSide = 3072.0f;
constexpr uint32_t kChunks = 4;

// A 4 x 4-chunk terrain whose chunks are all built, with nothing queued.
class TrnTexMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const float rect[4] = {0.0f, 0.0f, kChunks * kSide, kChunks * kSide};
    m_terrain = TerrainCreate(rect, 0);
    const Vec3 eye = {2 * kSide, 2 * kSide, 0.0f};
    UpdateMgrSetCamera(m_terrain, eye, eye, true);
    for (int guard = 0; guard < 10000 && m_terrain->taskMgr.m_taskCount; ++guard)
      UpdateMgrRun(m_terrain, 0);
    UpdateMgrRun(m_terrain, 0);
    ASSERT_EQ(m_terrain->taskMgr.m_taskCount, 0u);
    for (uint32_t y = 0; y < kChunks; ++y)
      for (uint32_t x = 0; x < kChunks; ++x) {
        CChunk* chunk = m_terrain->chunkMgr.Get(x, y);
        ASSERT_TRUE(chunk && chunk->FlagTest(CHUNK_FLAG_BUILT)) << x << "," << y;
      }
  }
  void TearDown() override { TerrainDestroy(m_terrain); }
  uint32_t Queued(uint32_t type) const { return m_terrain->taskMgr.m_queue[type].count; }

  CTerrain* m_terrain = nullptr;
};

TEST(TrnTexMgr, ShadowColorFromBytes) {
  const struct {
    uint32_t bgr;
    uint16_t rgb565;
  } cases[] = {
      {0xFFFFFF, 0x2925},  // every channel 38 = 0.15 x 255 rounded
      {0x000000, 0x0000},
      {0xFF0000, 0x2800},  // red alone: 38 -> 5
      {0xC86432, 0x28A1},  // 200, 100, 50 -> 38, 19, 10
      {0x000010, 0x0002},  // below 0.15 of full: not scaled, blue 16 -> 2
      {0x262626, 0x2925},  // 38 exactly: not scaled
  };
  for (const auto& c : cases) EXPECT_EQ(TexMgrShadowColorTo565(c.bgr), c.rgb565) << std::hex << c.bgr;
}

// Every lighting setter stores its value and relights every built chunk (a
// light task and a texture task each).
TEST_F(TrnTexMgrTest, LightingSettersRelightTheWholeTerrain) {
  const struct {
    const char* name;
    void (*set)(CTerrain*);
    bool (*stored)(const CTexMgr&);
  } cases[] = {
      {"ambient", [](CTerrain* t) { TexMgrSetAmbient(t, 0.25f); },
       [](const CTexMgr& m) { return m.m_ambient == 0.25f; }},
      {"diffuse", [](CTerrain* t) { TexMgrSetDiffuse(t, 0.5f); },
       [](const CTexMgr& m) { return m.m_diffuse == 0.5f; }},
      {"elevation", [](CTerrain* t) { TexMgrSetLightElevation(t, 0.0f); },
       [](const CTexMgr& m) {
         return m.m_lightElevation == 0.0f && m.m_lightDir.x == 1.0f && m.m_lightDir.y == 0.0f &&
                m.m_lightDir.z == 0.0f;
       }},
      {"shadow colour", [](CTerrain* t) { TexMgrSetShadowColor(t, 0xFFFFFF); },
       [](const CTexMgr& m) { return m.m_shadowColor == 0x29252925u; }},
      {"shadow 565", [](CTerrain* t) { TexMgrSetShadowColor565(t, 0x1234); },
       [](const CTexMgr& m) { return m.m_shadowColor == 0x12341234u; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t generation = m_terrain->updateMgr.generation;
    c.set(m_terrain);
    EXPECT_TRUE(c.stored(m_terrain->texMgr));
    EXPECT_EQ(m_terrain->updateMgr.generation, generation + 1);
    EXPECT_EQ(Queued(TASK_LIGHT), kChunks * kChunks);
    EXPECT_EQ(Queued(TASK_TEXTURE), kChunks * kChunks);
    UpdateMgrFlush(m_terrain);
    for (int guard = 0; guard < 10000 && m_terrain->taskMgr.m_taskCount; ++guard)
      UpdateMgrRun(m_terrain, 0);
    ASSERT_EQ(m_terrain->taskMgr.m_taskCount, 0u);
  }
}

// The display mode and the overbright switch: the current value does
// nothing; a new one is stored and retextures every chunk, with the queued
// work finished before and after (here all of it fits one flush; the
// generation starts again at 0 when the queues run empty).
TEST_F(TrnTexMgrTest, DisplayValuesRetextureOnlyOnChange) {
  const struct {
    const char* name;
    void (*set)(CTerrain*, uint32_t);
    uint32_t CTexMgr::*field;
  } cases[] = {
      {"display mode", [](CTerrain* t, uint32_t v) { TerrainSetDisplayMode(t, v); },
       &CTexMgr::m_displayMode},
      {"overbright", [](CTerrain* t, uint32_t v) { TexMgrSetOverbright(t, v); },
       &CTexMgr::m_overbright},
  };
  CUpdateMgr& update = m_terrain->updateMgr;
  // Display mode 1 shows the overlay, which must exist.
  const uint32_t grey = 0xFF808080u;
  HandleRec* overlay = GrBuildColorTexture(&grey);
  TerrainSetOverlayTexture(m_terrain, overlay);
  HandleClose(overlay);
  UpdateMgrFlush(m_terrain);
  ASSERT_EQ(m_terrain->taskMgr.m_taskCount, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t generation = update.generation;
    c.set(m_terrain, 0);
    EXPECT_EQ(update.generation, generation);
    EXPECT_EQ(m_terrain->taskMgr.m_taskCount, 0u);
    // Paused, the flushes run nothing: the retexturing stays queued.
    update.flags |= UPDATE_FLAG_PAUSED;
    c.set(m_terrain, 2);
    EXPECT_EQ(m_terrain->texMgr.*(c.field), 2u);
    EXPECT_EQ(update.generation, generation + 1);
    EXPECT_EQ(Queued(TASK_TEXTURE), kChunks * kChunks);
    EXPECT_EQ(Queued(TASK_LIGHT), 0u);
    update.flags &= ~UPDATE_FLAG_PAUSED;
    // Running, the work queued before the change and the retexturing both run.
    TexMgrSetAmbient(m_terrain, 0.3f);
    c.set(m_terrain, 1);
    EXPECT_EQ(m_terrain->texMgr.*(c.field), 1u);
    EXPECT_EQ(m_terrain->taskMgr.m_taskCount, 0u);
    EXPECT_EQ(TexMgrDisplayMode(m_terrain), m_terrain->texMgr.m_displayMode);
    c.set(m_terrain, 0);
    ASSERT_EQ(m_terrain->taskMgr.m_taskCount, 0u);
  }
}

// The overlay keeps its own handle: the caller's may close at once, a new
// overlay releases the old one, and the terrain releases the last (a leak
// shows under the sanitizer).
TEST_F(TrnTexMgrTest, OverlayKeepsADuplicateAndRetextures) {
  const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u;
  HandleRec* first = GrBuildColorTexture(&red);
  const uint32_t generation = m_terrain->updateMgr.generation;
  TerrainSetOverlayTexture(m_terrain, first);
  HandleClose(first);
  ASSERT_TRUE(m_terrain->texMgr.m_overlayTexture);
  EXPECT_EQ(m_terrain->updateMgr.generation, generation + 1);
  EXPECT_EQ(Queued(TASK_TEXTURE), kChunks * kChunks);
  EXPECT_EQ(Queued(TASK_LIGHT), 0u);
  HandleRec* second = GrBuildColorTexture(&green);
  TerrainSetOverlayTexture(m_terrain, second);
  HandleClose(second);
  ASSERT_TRUE(m_terrain->texMgr.m_overlayTexture);
  TerrainSetOverlayTexture(m_terrain, nullptr);
  EXPECT_FALSE(m_terrain->texMgr.m_overlayTexture);
  TerrainSetOverlayTexture(m_terrain, second = GrBuildColorTexture(&green));
  HandleClose(second);
}

TEST(TrnTexMgr, QualitySetsTheTileLayerValue) {
  const float rect[4] = {0.0f, 0.0f, 32 * 96.0f, 32 * 96.0f};
  CTerrain* terrain = TerrainCreate(rect, 0);
  const struct {
    int32_t quality;
    uint32_t flags;
  } cases[] = {{0, 0x180}, {2, 0x180}, {3, 0x2180}, {4, 0x2180}, {1, 0x180}};
  for (const auto& c : cases) {
    TexMgrSetQuality(terrain, c.quality);
    EXPECT_EQ(terrain->texMgr.m_texQuality, c.quality);
    EXPECT_EQ(TexMgrTileLayerFlags(), c.flags) << c.quality;
  }
  TerrainDestroy(terrain);
}

// A fresh compositor: the quality of the preference, the blank texture, the
// light buffer, no corner order, the three material states at 1.
TEST(TrnTexMgr, InitInAnInteractiveContext) {
  const int saved = TerrainGetPref(TERRAIN_PREF_TEX_QUALITY);
  TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, 3);
  const float rect[4] = {0.0f, 0.0f, 32 * 96.0f, 32 * 96.0f};
  CTerrain* terrain = TerrainCreate(rect, 0x20);
  const CTexMgr& tex = terrain->texMgr;
  EXPECT_EQ(tex.m_texQuality, 3);
  EXPECT_EQ(TexMgrTileLayerFlags(), 0x2180u);
  EXPECT_TRUE(tex.m_blankTexture);
  EXPECT_TRUE(tex.m_lightBuffer);
  EXPECT_FALSE(tex.m_overlayTexture);
  EXPECT_EQ(tex.m_overbright, 1u);
  EXPECT_EQ(tex.m_displayMode, 0u);
  EXPECT_EQ(tex.m_cornerCoord[0], 0xFFFFFFFFu);
  EXPECT_EQ(tex.m_cornerCoord[1], 0xFFFFFFFFu);
  EXPECT_EQ(tex.m_programState, 1u);
  EXPECT_EQ(tex.m_passState, 1u);
  EXPECT_EQ(tex.m_loProgramState, 1u);
  EXPECT_EQ(tex.m_random.GetState(), CRandom(0).GetState());
  TerrainDestroy(terrain);
  TerrainSetPref(TERRAIN_PREF_TEX_QUALITY, saved);
}

// Another module context: the lighting values are set, no texture or light
// buffer is made.
TEST(TrnTexMgr, InitInAContextWithoutTheInteractiveFlag) {
  PropContext* context = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
  PropContext* previous = PropContextGet();
  PropContextSet(context);
  const float rect[4] = {0.0f, 0.0f, 32 * 96.0f, 32 * 96.0f};
  CTerrain* terrain = TerrainCreate(rect, 0);
  const CTexMgr& tex = terrain->texMgr;
  EXPECT_FALSE(tex.m_blankTexture);
  EXPECT_FALSE(tex.m_lightBuffer);
  EXPECT_EQ(tex.m_ambient, 0.55f);
  EXPECT_EQ(tex.m_diffuse, 0.7f);
  EXPECT_EQ(tex.m_lightElevation, 0.6981317f);
  TexMgrSetLightElevation(terrain, 0.5f);
  EXPECT_EQ(tex.m_lightElevation, 0.5f);
  TerrainDestroy(terrain);
  PropContextSet(previous);
  PropContextDestroy(context);
}

}  // namespace
}  // namespace ITerrain

namespace ITerrain {
namespace {

TEST(TrnTexMgr, CornerOrderByte) {
  const struct {
    uint8_t orders[4];
    uint8_t corners[4];  // in drawing order
  } cases[] = {
      {{1, 2, 2, 0}, {3, 0, 2, 1}},  // 0x63: corner 2 before corner 1
      {{0, 1, 1, 0}, {0, 3, 2, 1}},
      {{5, 5, 5, 5}, {0, 1, 2, 3}},  // equal orders never swap
      {{3, 2, 1, 0}, {3, 2, 1, 0}},
      {{0, 0, 1, 0}, {0, 1, 3, 2}},
  };
  for (const auto& c : cases) {
    const uint8_t expected =
        uint8_t(c.corners[0] | c.corners[1] << 2 | c.corners[2] << 4 | c.corners[3] << 6);
    EXPECT_EQ(TexCornerOrderByte(c.orders), expected)
        << int(c.orders[0]) << int(c.orders[1]) << int(c.orders[2]) << int(c.orders[3]);
  }
  const uint8_t example[4] = {1, 2, 2, 0};
  EXPECT_EQ(TexCornerOrderByte(example), 0x63);
}

// The chunk's tiles read their corners from the tile grid at the chunk's
// offset (the corner row and column shared with the neighbours included),
// and the result is kept until another chunk asks.
TEST_F(TrnTexMgrTest, CornerOrderOfAChunkIsCached) {
  CTerrainMap& map = m_terrain->mapMgr;
  const uint8_t orders[3] = {0, 2, 1};
  TerrainMapSetTileBytes(&map, 3, orders);
  // Chunk (1, 2): sample (32 + 5, 64 + 7) is tile 1, the sample on its right
  // and the chunk's bottom-right corner sample (64, 96) are tile 2.
  map.tiles.At(37, 71) = 1;
  map.tiles.At(38, 71) = 2;
  map.tiles.At(64, 96) = 2;
  CChunk* chunk = m_terrain->chunkMgr.Get(1, 2);
  CTexMgr& tex = m_terrain->texMgr;
  tex.m_cornerCoord[0] = tex.m_cornerCoord[1] = 0xFFFFFFFFu;
  TexMgrComputeCornerOrder(m_terrain, chunk);
  EXPECT_EQ(tex.m_cornerCoord[0], 1u);
  EXPECT_EQ(tex.m_cornerCoord[1], 2u);
  auto byte = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint8_t(a | b << 2 | c << 4 | d << 6);
  };
  const uint8_t plain = byte(0, 1, 2, 3);
  // Tile (5, 7): corner 0 tile 1 (order 2), corner 1 tile 2 (order 1),
  // corners 2 and 3 tile 0 (order 0).
  EXPECT_EQ(tex.m_cornerOrder[7 * 32 + 5], byte(2, 3, 1, 0));
  // Tile (4, 7): corner 1 is tile 1; tile (4, 6): corner 3; tile (5, 6):
  // corner 2 tile 1 and corner 3 tile 2.
  EXPECT_EQ(tex.m_cornerOrder[7 * 32 + 4], byte(0, 2, 3, 1));
  EXPECT_EQ(tex.m_cornerOrder[6 * 32 + 4], byte(0, 1, 2, 3));
  EXPECT_EQ(tex.m_cornerOrder[6 * 32 + 5], byte(0, 1, 3, 2));
  EXPECT_EQ(tex.m_cornerOrder[31 * 32 + 31], byte(0, 1, 2, 3));
  EXPECT_EQ(tex.m_cornerOrder[0], plain);
  // Cached: a grid change is not seen until another chunk is computed.
  map.tiles.At(32, 64) = 1;
  TexMgrComputeCornerOrder(m_terrain, chunk);
  EXPECT_EQ(tex.m_cornerOrder[0], plain);
  TexMgrComputeCornerOrder(m_terrain, m_terrain->chunkMgr.Get(0, 0));
  TexMgrComputeCornerOrder(m_terrain, chunk);
  EXPECT_EQ(tex.m_cornerOrder[0], byte(1, 2, 3, 0));
}

}  // namespace
}  // namespace ITerrain
