// The update loop: budgets, the boost, the batch rule, pauses and flushes,
// the decimation pass's phases, with tasks queued directly.
#include "engine/map/terrain/trnupdate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"

#include "engine/map/terrain/trngeometry.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnterrain.h"
#include "engine/map/terrain/trntriangulate.h"

namespace ITerrain {
namespace {

// Drives the update loop on a terrain of 8 x 8 chunks by queuing tasks by hand, then checks what
// is left in the queues, which flags are set and what was installed. A new terrain for each test
// gives fresh budgets, keys and lists. Lights serve as weights of 1000 units, because LightStep
// charges them even for a chunk that was never acquired.
class TrnUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const float rect[4] = {0.0f, 0.0f, 256 * XY_DIST, 256 * XY_DIST};
    m_terrain = TerrainCreate(rect, 0);
    // The coordinates and the texture scale used in the tests rely on eight chunks a side, which
    // makes a chunk 256 / 8 = 32 steps wide.
    ASSERT_EQ(m_terrain->chunkDims[0], 8u);
  }
  void TearDown() override { TerrainDestroy(m_terrain); }

  // A reset chunk's heights count as changed (install 970 units); plain
  // chunks install for 100.
  CChunk* QueueBuild(uint32_t x, uint32_t y, uint32_t key, bool heightsChanged = false) {
    CChunk* chunk = ChunkMgrAcquire(&m_terrain->chunkMgr, x, y);
    if (!heightsChanged) chunk->flags &= ~CHUNK_FLAG_HEIGHTS_CHANGED;
    chunk->flags |= CHUNK_FLAG_BUILD_QUEUED;
    TaskMgrAdd(&Tasks(), TASK_BUILD, key, {x, y});
    return chunk;
  }
  // Walks the grid row by row and starts over after 64 lights, so that thousands of them still
  // name valid chunks: i = 9 gives (1, 1) and i = 64 gives (0, 0) again.
  void QueueLights(unsigned count, uint32_t key) {
    for (unsigned i = 0; i < count; ++i) TaskMgrAdd(&Tasks(), TASK_LIGHT, key, {i % 8, i / 8 % 8});
  }
  uint32_t Queued(uint32_t type) { return Tasks().m_queue[type].count; }
  CTaskMgr& Tasks() { return m_terrain->taskMgr; }
  CUpdateMgr& Update() { return m_terrain->updateMgr; }

  CTerrain* m_terrain = nullptr;
};

TEST_F(TrnUpdateTest, FreshTerrainAllowsThreeThousandUnits) {
  EXPECT_EQ(Update().budget, 3u);
  EXPECT_EQ(Update().boost, 3u);
  QueueLights(5, 1);
  UpdateMgrRun(m_terrain, 0);
  EXPECT_EQ(Queued(TASK_LIGHT), 2u);  // 3 x 1000
}

TEST_F(TrnUpdateTest, BuildsAndInstallsShareTheAllowance) {
  // 3000 units: 13 builds with their installs (220 each) and a 14th build.
  for (uint32_t i = 0; i < 30; ++i) QueueBuild(i % 8, i / 8, 1);
  UpdateMgrRun(m_terrain, 0);
  // After 13 x 220 = 2860 units 140 are left. The 14th build takes 120, and its install of 100
  // does not fit into the last 20, so that task stays at the head in phase 1.
  EXPECT_EQ(Queued(TASK_BUILD), 30u - 13u);
  const auto* head = static_cast<BuildTask*>(TaskMgrHead(&Tasks(), TASK_BUILD));
  EXPECT_EQ(head->phase, 1u);
  // The builds share key 1 and the queue is not empty, so the batch is still waiting and no chunk
  // has left the list.
  EXPECT_EQ(Update().installList.Count(), 13u);
}

TEST_F(TrnUpdateTest, ChangedHeightsMakeTheInstallDearer) {
  // 120 + 970 per chunk: two chunks and a third build in 3000 units.
  CChunk* first = QueueBuild(0, 0, 1, true);
  for (uint32_t i = 1; i < 5; ++i) QueueBuild(i, 0, 1, true);
  UpdateMgrRun(m_terrain, 0);
  // Two chunks take 2180 units and the third build 120; the 700 left do not cover its install of
  // 970, so its task still counts as queued.
  EXPECT_EQ(Queued(TASK_BUILD), 3u);
  EXPECT_EQ(Update().installList.Count(), 2u);
  // The install refreshed the error and peak fields (flat ground).
  EXPECT_FALSE(first->FlagTest(CHUNK_FLAG_HEIGHTS_CHANGED));
  EXPECT_FLOAT_EQ(first->altMax, -100.0f);
  EXPECT_EQ(first->m_errorField[0], 0);
}

TEST_F(TrnUpdateTest, BoostDecaysAndBudgetLevels) {
  Update().boost = 5000;
  QueueLights(10, 1);
  UpdateMgrRun(m_terrain, 0);
  EXPECT_EQ(Queued(TASK_LIGHT), 0u);
  EXPECT_EQ(Update().boost, 3u);
  Update().boost = 7;
  // A run with nothing queued lowers the boost as well, from 7 to 6, and the next run then has
  // max(3, 6) thousand units.
  UpdateMgrRun(m_terrain, 0);
  EXPECT_EQ(Update().boost, 6u);
  QueueLights(10, 1);
  UpdateMgrRun(m_terrain, 0);
  EXPECT_EQ(Queued(TASK_LIGHT), 4u);  // 6 x 1000
  struct {
    uint32_t level, budget;
  } cases[] = {{0, 3000}, {1, 5000}, {2, 5000000}};
  for (auto c : cases) {
    TerrainSetBudget(m_terrain, c.level);
    EXPECT_EQ(Update().budget, c.budget);
  }
  TerrainSetBudget(m_terrain, 0);
  // Tops the queue up to 3001 lights, one more than 3,000,000 units can pay for.
  QueueLights(3001 - Queued(TASK_LIGHT), 1);
  UpdateMgrRun(m_terrain, 0);
  EXPECT_EQ(Queued(TASK_LIGHT), 1u);  // 3 x 10^6 units
  TerrainSetBudget(m_terrain, 2);
  QueueLights(9999, 1);
  UpdateMgrRun(m_terrain, 0);
  EXPECT_EQ(Queued(TASK_LIGHT), 0u);  // 5 x 10^9 units
}

TEST_F(TrnUpdateTest, AStepDearerThanWhatIsLeftWaitsForTheNextRun) {
  QueueBuild(0, 0, 1);
  QueueLights(1, 1);
  UpdateMgrRun(m_terrain, 1);  // 1000 units: build and install, not the light
  // The build and its install take 220 units; the 780 left are less than the 1000 of the light.
  EXPECT_EQ(Queued(TASK_BUILD), 0u);
  EXPECT_EQ(Queued(TASK_LIGHT), 1u);
  EXPECT_EQ(Tasks().m_activeTask, TASK_LIGHT);
  UpdateMgrRun(m_terrain, 1);
  EXPECT_EQ(Queued(TASK_LIGHT), 0u);
}

TEST_F(TrnUpdateTest, BatchOfAKeyInstallsTogetherWhenTheKeyChanges) {
  CChunk* a = QueueBuild(0, 0, 1);
  CChunk* b = QueueBuild(1, 0, 1);
  QueueLights(1, 1);
  CChunk* c = QueueBuild(2, 0, 2);
  QueueLights(1, 2);
  // A non-zero generation makes the reset to 0 further down visible.
  Update().generation = 2;
  UpdateMgrRun(m_terrain, 1);  // a and b built; the light does not fit
  EXPECT_TRUE(a->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
  EXPECT_TRUE(b->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
  UpdateMgrRun(m_terrain, 1);  // the light of key 1 spends everything
  // The light brings the allowance to exactly 0, which ends the loop before the next key is looked
  // at, so key 2 cannot trigger the install yet.
  EXPECT_TRUE(a->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
  EXPECT_TRUE(b->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
  UpdateMgrRun(m_terrain, 1);  // key 2: a and b install together, then c builds
  EXPECT_FALSE(a->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
  EXPECT_FALSE(b->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
  EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
  EXPECT_EQ(Update().lastKey, 2u);
  // The last light empties the queues with nothing left to spend:
  // generation 0, and the next run installs c.
  UpdateMgrRun(m_terrain, 1);
  EXPECT_EQ(Tasks().m_taskCount, 0u);
  EXPECT_EQ(Update().generation, 0u);
  EXPECT_EQ(Update().lastKey, 0xFFFFFFFFu);
  EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
  UpdateMgrRun(m_terrain, 1);
  EXPECT_FALSE(c->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
  EXPECT_EQ(Update().installList.Count(), 0u);
}

TEST_F(TrnUpdateTest, PausedRunsNothingButFlushChunkWorks) {
  CChunk* chunk = QueueBuild(3, 3, 1);
  TaskMgrAdd(&Tasks(), TASK_PREDECIMATE, 1, {3, 3});
  TaskMgrAddDecimate(&Tasks(), TASK_DECIMATE, 1);
  EXPECT_EQ(TerrainEnableUpdates(m_terrain, false) & UPDATE_FLAG_PAUSED, UPDATE_FLAG_PAUSED);
  UpdateMgrRun(m_terrain, 0);
  EXPECT_EQ(Tasks().m_taskCount, 3u);
  // The flush lifts the pause for its runs. All three tasks are needed: the build makes the chunk
  // count as built, the predecimation refines it, and the pass triangulates what decimateList
  // holds, to which the test itself adds nothing.
  EXPECT_TRUE(UpdateMgrFlushChunk(m_terrain, chunk, 1));
  EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
  EXPECT_TRUE(Update().flags & UPDATE_FLAG_PAUSED);
  EXPECT_EQ(TerrainEnableUpdates(m_terrain, true) & UPDATE_FLAG_PAUSED, 0u);
}

TEST_F(TrnUpdateTest, FlushChunkThatNoTaskTriangulatesReturns) {
  CChunk* chunk = ChunkMgrAcquire(&m_terrain->chunkMgr, 5, 5);
  // With no task queued the loop is not entered, so the call returns at once with the chunk
  // untriangulated.
  EXPECT_FALSE(UpdateMgrFlushChunk(m_terrain, chunk, 1));
  QueueLights(4, 1);
  // Each run of 1000 units does one light. After four runs the queues are empty, which ends the
  // loop although the chunk was never triangulated.
  EXPECT_FALSE(UpdateMgrFlushChunk(m_terrain, chunk, 1));
  EXPECT_EQ(Tasks().m_taskCount, 0u);
  EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
}

TEST_F(TrnUpdateTest, DecimationPassPhases) {
  struct Case {
    bool edges;
    uint32_t phaseAfterTriangulation;
  } cases[] = {{false, 2}, {true, 1}};
  for (const Case& c : cases) {
    CChunk* chunk = ChunkMgrAcquire(&m_terrain->chunkMgr, 1, 1);
    const uint32_t coord[2] = {1, 1};
    ChunkSetCoord(chunk, coord, m_terrain->mapRect);
    chunk->flags |= CHUNK_FLAG_BUILT | CHUNK_FLAG_AWAITING_TRIANGULATION;
    Update().decimateList.Add({1, 1});
    // No chunk but (1, 1) is acquired, so this edge has no built neighbour: it takes the pass
    // through phase 1, where StitchStep skips it without charge.
    if (c.edges) Update().edgeList.Add({1, 1, DIR_RIGHT});
    TaskMgrAddDecimate(&Tasks(), TASK_DECIMATE, 1);
    // Called for its effect and not its result: the pass has to be the active task, or
    // UpdateMgrFinishDecimate would stop before its first step.
    TaskMgrGetActiveKey(&Tasks());
    auto* task = static_cast<DecimateTask*>(TaskMgrHead(&Tasks(), TASK_DECIMATE));
    int64_t allowance = 250;  // triangulation 201 units, modeling 101
    EXPECT_TRUE(UpdateMgrDecimateStep(m_terrain, task, &allowance));
    EXPECT_EQ(task->phase, c.phaseAfterTriangulation);
    // One leaf costs (1433 + 204800) >> 10 = 201 units, and 250 - 201 = 49. The modeling is paid
    // from the separate units of UpdateMgrFinishDecimate.
    EXPECT_EQ(allowance, 49);
    EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
    UpdateMgrFinishDecimate(m_terrain);
    EXPECT_EQ(Queued(TASK_DECIMATE), 0u);
    EXPECT_EQ(chunk->m_indexBuffer.count, 6u);  // one box, two triangles
    EXPECT_EQ(Update().decimateList.Count() + Update().edgeList.Count() +
                  Update().modelList.Count(), 0u);
    // Install hands the indices to no geometry: they are freed.
    ChunkInstall(m_terrain, chunk);
    ChunkMgrRelease(&m_terrain->chunkMgr, 1, 1);
    // ChunkInstall cleared the flag but not the list entry. Left in place, the entry would name a
    // released chunk and trip the assertion in InstallBatch on the next key change.
    Update().installList.SetCount(0);
  }
}

// --- install

const GrGeosetData& Geoset(HandleRec* handle) { return *GrGeosetFromHandle(handle)->m_data; }

TEST_F(TrnUpdateTest, InstallMakesDetailAndPlainGeosets) {
  CChunk* plain = QueueBuild(0, 0, 1);
  UpdateMgrRun(m_terrain, 1);
  // The run had units left after the build, so the batch was installed in it too. The geometry is
  // still pending because the chunk has no material to make a model with.
  const GrGeosetData& p = Geoset(plain->handles[CHUNK_HANDLE_PENDING_GEOMETRY]);
  EXPECT_EQ(p.vertexCount, CHUNK_GRID_VERTICES);
  EXPECT_EQ(p.vertexFvf, uint32_t(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1)));
  EXPECT_EQ(p.indexCount, 0u);
  EXPECT_FALSE(plain->FlagTest(CHUNK_FLAG_DETAIL_GEOMETRY));
  // The least level of detail clears the detail flag of a chunk it builds:
  // this one counts as built already.
  CChunk* detail = QueueBuild(1, 0, 2);
  const uint32_t coord[2] = {1, 0};
  ChunkSetCoord(detail, coord, m_terrain->mapRect);
  detail->flags |= CHUNK_FLAG_BUILT | CHUNK_FLAG_DETAIL;
  // Two thousand units are needed: the detail build costs 1000 and its install 130.
  UpdateMgrRun(m_terrain, 2);
  const GrGeosetData& d = Geoset(detail->handles[CHUNK_HANDLE_PENDING_GEOMETRY]);
  EXPECT_EQ(d.vertexCount, CHUNK_DETAIL_VERTICES);
  EXPECT_EQ(d.vertexFvf, uint32_t(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(4)));
  ASSERT_EQ(d.indexCount, 6144u);
  uint16_t quads[6144];
  ChunkBuildQuadIndices(quads);
  EXPECT_EQ(memcmp(d.indices, quads, sizeof(quads)), 0);
  EXPECT_TRUE(detail->FlagTest(CHUNK_FLAG_DETAIL_GEOMETRY));
  EXPECT_EQ(Update().pendingVertices, nullptr);
  // Light-map coordinates of cell (1, 0)'s last vertex: sample (2, 1).
  const auto* v = reinterpret_cast<const TerrainDetailVertex*>(d.vertices);
  // Detail cells have four vertices each, so cell 1 ends at vertex 4 * 1 + 3 = 7; the fourth
  // coordinate set divides the sample position by 32.
  EXPECT_FLOAT_EQ(v[4 * 1 + 3].uv[3][0], 2.0f / 32);
  EXPECT_FLOAT_EQ(v[4 * 1 + 3].uv[3][1], 1.0f / 32);
}

// Calls ChunkInstall directly, without tasks or budgets, on chunks it flags as built. Handles made
// here go through Keep and are closed in TearDown before the terrain is destroyed, so the tests
// can pass them to the chunk setters without closing them.
class TrnInstallTest : public TrnUpdateTest {
 protected:
  void TearDown() override {
    for (HandleRec* h : m_handles) HandleClose(h);
    TrnUpdateTest::TearDown();
  }
  HandleRec* Keep(HandleRec* h) {
    m_handles.push_back(h);
    return h;
  }
  HandleRec* Geometry() {
    // Zeroed vertices are enough, as the tests look at handles, counts and transforms and not at
    // positions.
    static const TerrainGridVertex grid[CHUNK_GRID_VERTICES] = {};
    return Keep(GrGeosetCreate(CHUNK_GRID_VERTICES,
                               GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1), grid, 0,
                               nullptr, 0));
  }
  HandleRec* Material() {
    const HGrTexture texture = Keep(GrTextureCreateBlank(GR_FORMAT_ARGB8888, {4, 4}, 0, 0));
    const uint32_t op = 0;
    return Keep(GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0));
  }
  CChunk* Built(uint32_t x, uint32_t y) {
    CChunk* chunk = ChunkMgrAcquire(&m_terrain->chunkMgr, x, y);
    const uint32_t coord[2] = {x, y};
    ChunkSetCoord(chunk, coord, m_terrain->mapRect);
    chunk->flags |= CHUNK_FLAG_BUILT | CHUNK_FLAG_AWAITING_INSTALL;
    return chunk;
  }
  std::vector<HandleRec*> m_handles;
};

TEST_F(TrnInstallTest, ModelIsRebuiltOnlyWithBothPendingPartsAgreeing) {
  CChunk* chunk = Built(2, 3);
  ChunkSetGeometry(chunk, Geometry());
  ChunkInstall(m_terrain, chunk);
  EXPECT_EQ(chunk->handles[CHUNK_HANDLE_MODEL], nullptr);  // no material yet: waits
  EXPECT_NE(chunk->handles[CHUNK_HANDLE_PENDING_GEOMETRY], nullptr);
  // The setters go by the detail flag at the time of the call, so the material counts as detail
  // while the geometry set earlier stays plain. The two kinds differ and the next install must not
  // build a model.
  chunk->flags |= CHUNK_FLAG_DETAIL;
  ChunkSetMaterial(chunk, Material());  // full-detail texture, plain geometry
  ChunkInstall(m_terrain, chunk);
  EXPECT_EQ(chunk->handles[CHUNK_HANDLE_MODEL], nullptr);
  ChunkSetGeometry(chunk, Geometry());  // both full detail now
  ChunkInstall(m_terrain, chunk);
  ASSERT_NE(chunk->handles[CHUNK_HANDLE_MODEL], nullptr);
  EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_DETAIL_MODEL));
  EXPECT_EQ(chunk->handles[CHUNK_HANDLE_PENDING_GEOMETRY], nullptr);
  EXPECT_EQ(chunk->handles[CHUNK_HANDLE_PENDING_MATERIAL], nullptr);
  EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
}

TEST_F(TrnInstallTest, PendingIndicesGoToPlainGeometryOnly) {
  for (bool detail : {false, true}) {
    CChunk* chunk = Built(detail ? 1 : 0, 0);
    if (detail) chunk->flags |= CHUNK_FLAG_DETAIL;
    ChunkSetGeometry(chunk, Geometry());
    ChunkSetMaterial(chunk, Material());
    ChunkInstall(m_terrain, chunk);
    ASSERT_NE(chunk->handles[CHUNK_HANDLE_GEOMETRY], nullptr);
    // Every cell split: two triangles a cell.
    ChunkBoxSetFull(&chunk->boxes[0]);
    ChunkBoxBuildChain(&chunk->boxes[0]);
    chunk->flags |= CHUNK_FLAG_AWAITING_MODELING;
    ChunkModel(m_terrain, chunk);
    ChunkInstall(m_terrain, chunk);
    EXPECT_EQ(chunk->m_indexBuffer.indices, nullptr);
    const GrGeosetData& g = Geoset(chunk->handles[CHUNK_HANDLE_GEOMETRY]);
    // Plain: 32 x 32 cells with two triangles each make 2048 triangles and 6144 indices. The
    // detail geoset was made without indices, so 0 shows that the modeled ones were not handed
    // over.
    EXPECT_EQ(g.indexCount, detail ? 0u : 6144u) << detail;
    EXPECT_EQ(chunk->triangleCount, detail ? 0u : 2048u) << detail;
  }
}

TEST_F(TrnInstallTest, TerrainWideTextureTransformScalesThenOffsets) {
  ASSERT_EQ(m_terrain->chunkDims[0], 8u);
  m_terrain->texMgr.m_displayMode = 1;
  CChunk* chunk = Built(2, 3);
  ChunkSetGeometry(chunk, Geometry());
  ChunkSetMaterial(chunk, Material());
  ChunkInstall(m_terrain, chunk);
  ASSERT_NE(chunk->handles[CHUNK_HANDLE_MODEL], nullptr);
  uint32_t count = 0;
  const GrMatrix* m =
      IGrModelGetTextureTransforms(GrModelFromHandle(chunk->handles[CHUNK_HANDLE_MODEL]), &count);
  ASSERT_GE(count, 1u);
  // Applies the first two rows of the matrix to (u, v), with the translation in column 3.
  auto map = [&](float u, float v, float out[2]) {
    for (int r = 0; r < 2; ++r) out[r] = m->m[r][0] * u + m->m[r][1] * v + m->m[r][3];
  };
  const float s = 1.0f / 8;
  // Chunk (2, 3) starts at u = 0.25 - 0.00195 = 0.24805 and ends at 0.37305. Were the offset
  // scaled as well, (0, 0) would land near 0.031, so the cases also prove the order.
  struct {
    float u, v, eu, ev;
  } cases[] = {{0, 0, 2 * s - s / 64, 3 * s - s / 64}, {1, 1, 3 * s - s / 64, 4 * s - s / 64}};
  for (auto c : cases) {
    float out[2];
    map(c.u, c.v, out);
    EXPECT_FLOAT_EQ(out[0], c.eu);
    EXPECT_FLOAT_EQ(out[1], c.ev);
  }
}

}  // namespace
}  // namespace ITerrain
