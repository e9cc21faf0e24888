// The view window: its size and moves, the tasks it queues, releases, the
// camera's boost and near-detail flag, and the models it hands out.
#include "engine/map/terrain/trnwindow.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/rtl/handle.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapvis.h"
#include "engine/map/terrain/trnborder.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnterrain.h"
#include "engine/map/terrain/trnupdate.h"

namespace ITerrain {
namespace {

constexpr float kSide = 3072.0f;
constexpr uint32_t kChunks = 32;

class TrnWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const float rect[4] = {0.0f, 0.0f, kChunks * kSide, kChunks * kSide};
    m_terrain = TerrainCreate(rect, 0);
    ASSERT_EQ(m_terrain->chunkDims[0], kChunks);
    TerrainSetDetailLevel(1);
  }
  void TearDown() override {
    TerrainSetDetailLevel(1);
    TerrainDestroy(m_terrain);
  }
  // An eye inside chunk (x, y), in the upper-left quarter.
  static Vec3 EyeIn(float x, float y) {
    return {x * kSide + 700.0f, kChunks * kSide - (y * kSide + 700.0f), 0.0f};
  }
  void Camera(float x, float y, bool run = false) {
    UpdateMgrSetCamera(m_terrain, EyeIn(x, y), EyeIn(x, y), run);
  }
  unsigned Records() const {
    unsigned n = 0;
    for (CChunk* chunk : m_terrain->chunkMgr.m_chunks) n += chunk != nullptr;
    return n;
  }
  unsigned Released() const {
    unsigned n = 0;
    for (CChunk* c = m_terrain->chunkMgr.m_releasedChunks.Head(); c;
         c = m_terrain->chunkMgr.m_releasedChunks.Next(c))
      ++n;
    return n;
  }
  CChunk* At(uint32_t x, uint32_t y) { return m_terrain->chunkMgr.Get(x, y); }
  uint32_t Queued(uint32_t type) const { return m_terrain->taskMgr.m_queue[type].count; }
  ChunkRect Window() const { return UpdateMgrWindow(m_terrain->updateMgr); }
  // Runs until the scheduler is idle and one more run installs the rest.
  void RunIdle() {
    for (int guard = 0; guard < 10000 && m_terrain->taskMgr.m_taskCount; ++guard)
      UpdateMgrRun(m_terrain, 0);
    UpdateMgrRun(m_terrain, 0);
  }

  CTerrain* m_terrain = nullptr;
};

TEST_F(TrnWindowTest, WindowSizeByRadiusAndDetail) {
  const struct {
    uint32_t detail;
    float x, y;
    ChunkRect window;
  } cases[] = {
      {1, 16, 16, {8, 8, 25, 25}},   // 17 x 17
      {2, 16, 16, {4, 4, 29, 29}},   // 25 x 25: the radius stops at 12
      {1, 2, 30, {0, 22, 11, 32}},   // cut at the edges
  };
  for (const auto& c : cases) {
    TerrainSetDetailLevel(c.detail);
    UpdateMgrMoveWindow(m_terrain, int32_t(c.x), int32_t(c.y));
    EXPECT_EQ(Window(), c.window) << c.detail << " " << c.x;
    const ChunkRect& w = c.window;
    EXPECT_EQ(Records(), (w.x1 - w.x0) * (w.y1 - w.y0));
    UpdateMgrReleaseRect(m_terrain, Window());
    m_terrain->updateMgr.window[0] = m_terrain->updateMgr.window[1] = 0;
    m_terrain->updateMgr.window[2] = m_terrain->updateMgr.window[3] = 0;
  }
  // A radius past 12 from the view distance is cut too.
  EXPECT_TRUE(TerrainSetViewDistance(m_terrain, 100000.0f));
  UpdateMgrMoveWindow(m_terrain, 16, 16);
  EXPECT_EQ(Window(), (ChunkRect{4, 4, 29, 29}));
}

TEST_F(TrnWindowTest, LoadQueuesEachChunkOnceAndOnePass) {
  UpdateMgrQueueLoad(m_terrain, {0, 0, 3, 2}, TERRAIN_LOAD_LIGHT);
  EXPECT_EQ(Queued(TASK_BUILD), 6u);
  EXPECT_EQ(Queued(TASK_PREDECIMATE), 6u);
  EXPECT_EQ(Queued(TASK_TEXTURE), 6u);
  EXPECT_EQ(Queued(TASK_LIGHT), 6u);
  EXPECT_EQ(Queued(TASK_DECIMATE), 1u);
  EXPECT_TRUE(At(2, 1)->FlagTest(CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_LIGHT_QUEUED));
  // Already queued: no second tasks and no pass for nothing.
  UpdateMgrQueueLoad(m_terrain, {0, 0, 3, 2}, 0);
  EXPECT_EQ(Queued(TASK_BUILD), 6u);
  EXPECT_EQ(Queued(TASK_DECIMATE), 1u);
}

TEST_F(TrnWindowTest, OneColumnMoveReleasesOneColumnAndLoadsOne) {
  Camera(16, 16);
  EXPECT_EQ(Window(), (ChunkRect{8, 8, 25, 25}));
  RunIdle();
  EXPECT_EQ(Queued(TASK_BUILD), 0u);
  EXPECT_EQ(Released(), 0u);
  Camera(17, 16);
  EXPECT_EQ(Window(), (ChunkRect{9, 8, 26, 25}));
  // The released column's records serve the loaded one.
  EXPECT_EQ(Records(), 17u * 17u);
  EXPECT_EQ(Released(), 0u);
  EXPECT_EQ(Queued(TASK_BUILD), 17u);
  for (uint32_t y = 8; y < 25; ++y) {
    EXPECT_EQ(At(8, y), nullptr);
    EXPECT_TRUE(At(25, y)->FlagTest(CHUNK_FLAG_BUILD_QUEUED));
    EXPECT_FALSE(At(24, y)->FlagTest(CHUNK_FLAG_BUILD_QUEUED));
  }
}

TEST_F(TrnWindowTest, FarJumpReleasesAndLoadsWhole) {
  Camera(5, 5);
  Camera(25, 25);
  EXPECT_EQ(Window(), (ChunkRect{17, 17, 32, 32}));
  // The first window, (0..13)^2, is gone; its records serve the new one.
  EXPECT_EQ(At(13, 13), nullptr);
  EXPECT_EQ(Records(), 15u * 15u);
  EXPECT_EQ(Released(), 0u);
  EXPECT_EQ(Queued(TASK_BUILD), 15u * 15u);
  // The first window's pass is still queued (it finds nothing to do) and the
  // new window has its own.
  EXPECT_EQ(Queued(TASK_DECIMATE), 2u);
}

TEST_F(TrnWindowTest, RadiusChangeMovesBothSideStrips) {
  Camera(16, 16);
  RunIdle();
  TerrainSetDetailLevel(2);
  Camera(17, 16);
  // 17 x 17 around 16 to 25 x 25 around 17: columns on both sides load.
  EXPECT_EQ(Window(), (ChunkRect{5, 4, 30, 29}));
  EXPECT_EQ(Records(), 25u * 25u);
  EXPECT_EQ(Queued(TASK_BUILD), 25u * 25u - 17u * 17u);
  TerrainSetDetailLevel(1);
  Camera(16, 16);
  EXPECT_EQ(Window(), (ChunkRect{8, 8, 25, 25}));
  EXPECT_EQ(Records(), 17u * 17u);
}

TEST_F(TrnWindowTest, CameraInsideItsCellRaisesNothing) {
  Camera(16, 16);
  RunIdle();
  const uint32_t generation = m_terrain->updateMgr.generation;
  m_terrain->updateMgr.flags &= ~UPDATE_FLAG_LOD_PENDING;
  const uint32_t tasks = m_terrain->taskMgr.m_taskCount;
  Vec3 eye = EyeIn(16, 16);
  eye.x += 500.0f;  // still in the same 1536-unit cell
  UpdateMgrSetCamera(m_terrain, eye, eye, true);
  EXPECT_EQ(m_terrain->updateMgr.generation, generation);
  EXPECT_FALSE(m_terrain->updateMgr.flags & UPDATE_FLAG_LOD_PENDING);
  EXPECT_EQ(m_terrain->taskMgr.m_taskCount, tasks);
}

TEST_F(TrnWindowTest, ReleaseBetweenBuildPhasesPopsTheTask) {
  UpdateMgrQueueLoad(m_terrain, {3, 3, 5, 4}, 0);
  // 2000 units: (3, 3) built and installed (120 + 970), (4, 3) built only.
  UpdateMgrRun(m_terrain, 2);
  CChunk* first = At(3, 3);
  CChunk* second = At(4, 3);
  ASSERT_TRUE(first->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
  ASSERT_TRUE(second->FlagTest(CHUNK_FLAG_BUILDING));
  ASSERT_EQ(m_terrain->updateMgr.installList.Count(), 1u);
  UpdateMgrReleaseRect(m_terrain, {3, 3, 5, 4});
  EXPECT_EQ(Queued(TASK_BUILD), 0u);
  EXPECT_EQ(Queued(TASK_PREDECIMATE), 0u);
  EXPECT_EQ(Queued(TASK_TEXTURE), 0u);
  EXPECT_EQ(m_terrain->updateMgr.installList.Count(), 0u);
  // The cached vertex grid named a released chunk: forgotten.
  EXPECT_EQ(m_terrain->updateMgr.vertexGridCoord[0], -1);
  EXPECT_EQ(m_terrain->updateMgr.vertexGridCoord[1], -1);
  EXPECT_EQ(Records(), 0u);
  // The next run does not trip over anything left behind.
  RunIdle();
}

TEST_F(TrnWindowTest, ReleaseUnlinksNeighboursAndTheirPendingMarks) {
  UpdateMgrQueueLoad(m_terrain, {3, 3, 5, 4}, 0);
  RunIdle();
  CChunk* left = At(3, 3);
  CChunk* right = At(4, 3);
  ASSERT_EQ(left->neighbours[DIR_RIGHT], right);
  ASSERT_EQ(right->neighbours[DIR_LEFT], left);
  left->pendingEdges = 2;  // splits waiting from the right neighbour
  UpdateMgrReleaseRect(m_terrain, {4, 3, 5, 4});
  EXPECT_EQ(left->neighbours[DIR_RIGHT], nullptr);
  EXPECT_EQ(left->pendingEdges, 0);
}

TEST_F(TrnWindowTest, LinkPassesPendingMarksBothWays) {
  UpdateMgrQueueLoad(m_terrain, {3, 3, 5, 4}, 0);
  CChunk* left = At(3, 3);
  CChunk* right = At(4, 3);
  left->flags |= CHUNK_FLAG_BUILT;
  left->texLevel = 3;  // as the level of detail gives a built chunk
  left->edgeSplits[DIR_RIGHT].count = 1;  // splits for the right neighbour
  UpdateMgrLinkNeighbours(m_terrain, right);
  EXPECT_EQ(right->neighbours[DIR_LEFT], left);
  EXPECT_EQ(left->neighbours[DIR_RIGHT], right);
  EXPECT_EQ(right->pendingEdges, 1);  // its left edge
  EXPECT_EQ(left->pendingEdges, 0);
  left->edgeSplits[DIR_RIGHT].count = 0;
  right->edgeSplits[DIR_LEFT].count = 1;
  UpdateMgrLinkNeighbours(m_terrain, right);
  EXPECT_EQ(left->pendingEdges, 2);  // its right edge
  right->edgeSplits[DIR_LEFT].count = 0;
}

TEST_F(TrnWindowTest, FirstUpdateJumpsWithTheBoost) {
  EXPECT_EQ(m_terrain->updateMgr.boost, 3u);
  TerrainUpdate(m_terrain, EyeIn(16, 16), EyeIn(16, 16), false);
  EXPECT_EQ(m_terrain->updateMgr.boost, 5000u);
  EXPECT_TRUE(m_terrain->updateMgr.flags & UPDATE_FLAG_HOLD_BOOST);
  // A frame without a run keeps the boost for the next camera update.
  Vec3 eye = EyeIn(16, 16);
  eye.x += 10.0f;
  TerrainUpdate(m_terrain, eye, eye, true);
  EXPECT_EQ(m_terrain->updateMgr.boost, 3u);  // 5000 spent by the run, then decayed
  EXPECT_FALSE(m_terrain->updateMgr.flags & UPDATE_FLAG_HOLD_BOOST);
  // The run had 5000000 units: the whole window is built.
  EXPECT_TRUE(At(16, 16)->FlagTest(CHUNK_FLAG_BUILT));
  EXPECT_EQ(Queued(TASK_BUILD), 0u);
}

TEST_F(TrnWindowTest, NearDetailOnlyFromChunksAwaitingDetailInsideTheTerrain) {
  Camera(16, 16, true);
  At(15, 15)->flags |= CHUNK_FLAG_AWAITING_DETAIL;
  Vec3 eye = EyeIn(16, 16);  // upper-left quarter: (15, 15) is near
  UpdateMgrSetCamera(m_terrain, eye, eye, true);
  EXPECT_TRUE(m_terrain->updateMgr.flags & UPDATE_FLAG_NEAR_DETAIL);
  EXPECT_EQ(m_terrain->updateMgr.boost, 10u);
  eye.x += 1536.0f;  // the right half: (15, 15) is not near
  UpdateMgrSetCamera(m_terrain, eye, eye, true);
  EXPECT_FALSE(m_terrain->updateMgr.flags & UPDATE_FLAG_NEAR_DETAIL);
  // Left of and above the terrain.
  At(0, 0);
  Camera(1, 1);
  At(0, 0)->flags |= CHUNK_FLAG_AWAITING_DETAIL;
  for (const Vec3& outside : {Vec3{-100.0f, kChunks * kSide - 100.0f, 0.0f},
                              Vec3{100.0f, kChunks * kSide + 100.0f, 0.0f}}) {
    UpdateMgrSetCamera(m_terrain, outside, outside, true);
    EXPECT_FALSE(m_terrain->updateMgr.flags & UPDATE_FLAG_NEAR_DETAIL);
  }
}

TEST_F(TrnWindowTest, ReleasingTheWholeWindowLeavesNothingBehind) {
  const unsigned liveBefore = SplitPoolLiveLists();
  Camera(16, 16);
  RunIdle();
  Camera(17, 16);
  UpdateMgrRun(m_terrain, 0);  // part of the next batch under way
  const unsigned records = Records() + Released();
  UpdateMgrReleaseRect(m_terrain, Window());
  EXPECT_EQ(Records(), 0u);
  EXPECT_EQ(Released(), records);
  EXPECT_EQ(m_terrain->taskMgr.m_taskCount - Queued(TASK_DECIMATE), 0u);
  EXPECT_EQ(m_terrain->updateMgr.installList.Count(), 0u);
  EXPECT_EQ(SplitPoolLiveLists() - liveBefore, 4u * Released());
}

TEST_F(TrnWindowTest, ModelsOfVisibleBuiltChunks) {
  MapVisSetAllVisible();
  TerrainUpdate(m_terrain, EyeIn(16, 16), EyeIn(16, 16), true);
  RunIdle();
  // Every built chunk of the window has its model once it is textured.
  TArray<HandleRec*> models;
  const unsigned all = TerrainGetModels(m_terrain, 0, &models);
  ASSERT_TRUE(At(16, 16)->handles[CHUNK_HANDLE_MODEL]);
  ASSERT_TRUE(At(17, 16)->handles[CHUNK_HANDLE_MODEL]);
  EXPECT_GT(all, 2u);
  // Level 4 of the main set: 25 rows of one word, centred on the camera's chunk.
  uint32_t* end;
  uint32_t* rows = MapVisGetLevelData(0, 4, &end);
  ASSERT_EQ(end - rows, 25);
  rows[12] &= ~(1u << 13);  // chunk (17, 16)
  models.Clear();
  EXPECT_EQ(TerrainGetModels(m_terrain, 0, &models), all - 1);
  for (HandleRec* model : models) EXPECT_NE(model, At(17, 16)->handles[CHUNK_HANDLE_MODEL]);
  // The reflection set is its own.
  models.Clear();
  EXPECT_EQ(TerrainGetModels(m_terrain, 1, &models), all);
  MapVisSetAllVisible();
}

TEST_F(TrnWindowTest, BorderOverlayStrips) {
  const struct {
    uint32_t x, y;
    unsigned submodels;
  } cases[] = {{0, 0, 1}, {5, 1, 2}, {1, 5, 2}, {1, 1, 3}, {5, 5, 1}, {31, 30, 1}, {30, 5, 2}};
  TerrainToggleBorders(m_terrain);
  UpdateMgrQueueLoad(m_terrain, {0, 0, kChunks, kChunks}, 0);
  for (const auto& c : cases) {
    CChunk* chunk = At(c.x, c.y);
    ChunkBuildBorderOverlay(chunk, m_terrain);
    HandleRec* model = chunk->handles[CHUNK_HANDLE_BORDER_MODEL];
    ASSERT_TRUE(model);
    const CGrModel* m = GrModelFromHandle(model);
    ASSERT_EQ(m->m_submodel.Count(), c.submodels) << c.x << " " << c.y;
    for (unsigned i = 0; i < c.submodels; ++i) {
      const GrGeosetData& g = *m->m_submodel[i].geoset->m_data;
      const unsigned strips = i == 0 ? 2 : 1;  // the grid lines: row 0 and column 0
      EXPECT_EQ(g.vertexCount, strips * 32 * BORDER_SEGMENT_VERTICES);
      EXPECT_EQ(g.indexCount, strips * 32 * BORDER_SEGMENT_TRIANGLES * 3);
    }
  }
  // Segment 0 of the top strip of chunk (0, 0): the ridge over sample 0 and
  // its two feet 12 units to either side, 50 above.
  const GrGeosetData& g =
      *GrModelFromHandle(At(0, 0)->handles[CHUNK_HANDLE_BORDER_MODEL])->m_submodel[0].geoset->m_data;
  const auto* v = reinterpret_cast<const float*>(g.vertices);
  const float top = kChunks * kSide;
  EXPECT_FLOAT_EQ(v[0 * 3 + 1], top + 12.0f);
  EXPECT_FLOAT_EQ(v[1 * 3 + 1], top - 12.0f);
  EXPECT_FLOAT_EQ(v[0 * 3 + 2], -100.0f - 50.0f);
  EXPECT_FLOAT_EQ(v[4 * 3 + 2], -100.0f);
  EXPECT_FLOAT_EQ(v[5 * 3 + 0], 96.0f);
  const uint16_t first[6] = {4, 2, 1, 4, 5, 2};
  EXPECT_EQ(memcmp(g.indices, first, sizeof(first)), 0);
  // Off: the model is closed.
  TerrainToggleBorders(m_terrain);
  ChunkBuildBorderOverlay(At(0, 0), m_terrain);
  EXPECT_EQ(At(0, 0)->handles[CHUNK_HANDLE_BORDER_MODEL], nullptr);
  UpdateMgrReleaseRect(m_terrain, {0, 0, kChunks, kChunks});
}

}  // namespace
}  // namespace ITerrain
