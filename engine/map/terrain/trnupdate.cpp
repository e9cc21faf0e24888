// The terrain's per-frame update and its budgets.
#include "engine/map/terrain/trnupdate.h"

#include <algorithm>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/map/terrain/trnerror.h"
#include "engine/map/terrain/trngeometry.h"
#include "engine/map/terrain/trnintensity.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trnterrain.h"
#include "engine/map/terrain/trntriangulate.h"
#include "engine/map/terrain/trnwindow.h"

using namespace ITerrain;

namespace ITerrain {

// Spends a limited number of cost units on queued terrain tasks and swaps the finished parts into
// the chunks' models. Run turns a budget in thousands into units, and RunUnits repeats RunStep
// until the units or the work run out. Build and decimation steps leave their results pending on
// the chunk and put it in installList; InstallBatch passes that list to ChunkInstall when the
// active key changes. A decimation pass keeps its lists and cursors in CUpdateMgr, so it can stop
// halfway and go on in a later run.
const uint32_t kTerrainBudgets[MAP_TERRAIN_BUDGETS] = {3000, 5000, 5000000};

namespace {

constexpr uint32_t kFlushAllowance = 5000;
constexpr uint32_t kBoostJump = 5000;
constexpr uint32_t kBoostFloor = 3;
// Counted in plain units, while kFlushAllowance and kBoostJump count thousands; all three come to
// 5,000,000 units once Run has multiplied by 1000.
constexpr int64_t kFinishDecimateUnits = 5000000;
constexpr uint32_t kChunkModelLayer = 5;
constexpr uint32_t kDetailFvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(4);
constexpr uint32_t kGridFvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);

CChunk* ChunkAt(CTerrain* terrain, uint32_t x, uint32_t y) {
  return terrain->chunkMgr.Get(x, y);
}

// Charges cost when the allowance covers it.
bool Charge(int64_t* allowance, int64_t cost) {
  // A refused charge leaves the allowance untouched, so the caller can return before it changes
  // anything and try the same step in a later run. A cost equal to the allowance still passes.
  if (*allowance < cost) return false;
  *allowance -= cost;
  return true;
}

void MarkForInstall(CUpdateMgr* update, CChunk* chunk) {
  // The flag stands for membership in installList, so a chunk that finishes several steps in one
  // batch is listed once. InstallBatch asserts it for every entry, so flag and list must change
  // together.
  if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) return;
  chunk->flags |= CHUNK_FLAG_AWAITING_INSTALL;
  update->installList.Add({chunk->coord[0], chunk->coord[1]});
}

void MarkForModeling(CUpdateMgr* update, CChunk* chunk) {
  if (chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) return;
  chunk->flags |= CHUNK_FLAG_AWAITING_MODELING;
  update->modelList.Add({chunk->coord[0], chunk->coord[1]});
}

uint32_t Leaves(const CChunk* chunk) { return chunk->boxes[0].leafCount; }

// --- steps: each returns whether it did work

bool BuildStep(CTerrain* terrain, BuildTask* task, int64_t* allowance) {
  CUpdateMgr& update = terrain->updateMgr;
  CChunk* chunk = ChunkAt(terrain, task->coord.x, task->coord.y);
  ASSERTMSG(chunk, "chunk");
  const bool detail = chunk->FlagTest(CHUNK_FLAG_DETAIL);
  if (!Charge(allowance, detail ? COST_BUILD_DETAIL : COST_BUILD)) return false;
  const uint32_t coord[2] = {task->coord.x, task->coord.y};
  if (!ChunkIsBuilt(chunk)) {
    ChunkSetCoord(chunk, coord, terrain->mapRect);
    UpdateMgrLinkNeighbours(terrain, chunk);
    const CTiledGrid<float>& h = terrain->mapMgr.heights;
    const uint32_t x = coord[0] * CHUNK_SIZE, y = coord[1] * CHUNK_SIZE;
    // The far corners are read at x + CHUNK_SIZE, the next chunk's first sample, so adjoining
    // chunks agree on a shared corner. The height grid must reach one sample past the last chunk's
    // cells.
    ChunkSetCornerAlts(chunk, h.At(x, y), h.At(x + CHUNK_SIZE, y), h.At(x, y + CHUNK_SIZE),
                       h.At(x + CHUNK_SIZE, y + CHUNK_SIZE));
    ChunkEvaluateLod(terrain, chunk, update.eye);
    chunk->flags |= CHUNK_FLAG_BUILT;
  }
  // The flag is read again, not taken from detail, since ChunkEvaluateLod may have just changed
  // it; the vertices have to fit the flag InstallStep will look at.
  if (chunk->FlagTest(CHUNK_FLAG_DETAIL))
    UpdateMgrBuildDetailVertices(&update, terrain, coord);
  else
    UpdateMgrBuildVertexGrid(&update, terrain, coord);
  chunk->flags &= ~CHUNK_FLAG_BUILD_QUEUED;
  chunk->flags |= CHUNK_FLAG_BUILDING;
  // The task stays at the head of its queue, so the next build step is its install. The vertices
  // lie in buffers of the update manager that another build would overwrite.
  task->phase = 1;
  return true;
}

uint16_t* NewQuadIndices() {
  auto* indices = static_cast<uint16_t*>(ALLOC(sizeof(uint16_t) * 6 * 1024));
  ChunkBuildQuadIndices(indices);
  return indices;
}

bool InstallStep(CTerrain* terrain, int64_t* allowance) {
  CUpdateMgr& update = terrain->updateMgr;
  Task* task = TaskMgrHead(&terrain->taskMgr, TASK_BUILD);
  const TaskCoord coord = static_cast<BuildTask*>(task)->coord;
  CChunk* chunk = ChunkAt(terrain, coord.x, coord.y);
  ASSERTMSG(ChunkIsBuilt(chunk), "ChunkIsBuilt(chunk)");
  const bool detail = chunk->FlagTest(CHUNK_FLAG_DETAIL);
  const bool heights = chunk->FlagTest(CHUNK_FLAG_HEIGHTS_CHANGED);
  // Changed heights cost more because the error and peak fields are computed again: 970 instead of
  // 100 units for a plain chunk, 1000 instead of 130 for a detail one.
  const uint32_t cost = heights ? (detail ? COST_INSTALL_HEIGHTS_DETAIL : COST_INSTALL_HEIGHTS)
                                : (detail ? COST_INSTALL_DETAIL : COST_INSTALL);
  if (!Charge(allowance, cost)) return false;
  if (heights) {
    ChunkComputeErrorField(terrain, chunk);
    ChunkBuildPeakField(terrain, chunk);
    chunk->flags &= ~CHUNK_FLAG_HEIGHTS_CHANGED;
  }
  HGrGeoset geoset;
  if (chunk->FlagTest(CHUNK_FLAG_DETAIL)) {
    ASSERTMSG(update.pendingVertices, "vertex");
    geoset = GrGeosetCreate(CHUNK_DETAIL_VERTICES, kDetailFvf, update.pendingVertices, 6 * 1024,
                            NewQuadIndices(), GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
    // The geoset now owns these vertices. Leaving the pointer set would make UpdateMgrDestroy free
    // them a second time.
    update.pendingVertices = nullptr;
  } else {
    geoset = GrGeosetCreate(CHUNK_GRID_VERTICES, kGridFvf, update.vertexGrid, 0, nullptr, 0);
  }
  ChunkSetGeometry(chunk, geoset);
  HandleClose(geoset);
  chunk->flags &= ~CHUNK_FLAG_BUILDING;
  chunk->flags |= CHUNK_FLAG_NEW_GEOMETRY;
  MarkForInstall(&update, chunk);
  TaskMgrPop(&terrain->taskMgr, TASK_BUILD);
  return true;
}

bool PredecimateStep(CTerrain* terrain, ChunkTask* task, int64_t* allowance) {
  if (!Charge(allowance, COST_PREDECIMATE)) return false;
  CChunk* chunk = ChunkAt(terrain, task->coord.x, task->coord.y);
  // The chunk may be gone by the time its task runs, so a missing or unbuilt one is skipped. The
  // task is still charged and popped, or it would block the queue.
  if (ChunkIsBuilt(chunk)) {
    chunk->flags &= ~CHUNK_FLAG_PREDECIMATE_QUEUED;
    ChunkRefine(terrain, chunk, terrain->updateMgr.eye);
  }
  TaskMgrPop(&terrain->taskMgr, TASK_PREDECIMATE);
  return true;
}

// Phase 0: triangulate the chunks of decimateList.
bool TriangulateStep(CTerrain* terrain, DecimateTask* task, int64_t* allowance) {
  CUpdateMgr& update = terrain->updateMgr;
  bool worked = false;
  // The cursor lives in the update manager and moves on only after a chunk is done or skipped, so
  // a pass that runs out of units resumes at the same chunk.
  for (; update.decimateCursor < update.decimateList.Count(); ++update.decimateCursor) {
    const TaskCoord coord = update.decimateList[update.decimateCursor];
    CChunk* chunk = ChunkAt(terrain, coord.x, coord.y);
    if (!ChunkIsBuilt(chunk)) continue;
    // About 1.4 units a leaf plus 200, in fixed point with 10 fraction bits: one leaf costs (1433
    // + 204800) >> 10 = 201. The cap of 1000 is reached at 572 leaves and keeps the chunk
    // affordable for a run of one thousand units.
    const int64_t cost = std::min<int64_t>((int64_t(Leaves(chunk)) * 1433 + 204800) >> 10, 1000);
    if (!Charge(allowance, cost)) return worked;
    worked = true;
    ChunkTriangulate(terrain, chunk);
    ChunkQueueStitches(terrain, chunk);
    MarkForModeling(&update, chunk);
    MarkForInstall(&update, chunk);
  }
  // Moving to the next phase counts as work even when every chunk was skipped, so the pass cannot
  // stall. Without edges the stitch phase is left out.
  task->phase = update.edgeList.Count() ? 1 : 2;
  return true;
}

CChunk* Neighbour(CTerrain* terrain, uint32_t x, uint32_t y, uint32_t direction) {
  static constexpr int kDx[4] = {-1, 1, 0, 0}, kDy[4] = {0, 0, -1, 1};
  // Directions 0 to 3 step to x - 1, x + 1, y - 1 and y + 1. The sums are signed, so a step below
  // 0 shows as -1 and yields nullptr, as a step past the grid does.
  const int64_t nx = int64_t(x) + kDx[direction], ny = int64_t(y) + kDy[direction];
  if (nx < 0 || ny < 0 || nx >= terrain->chunkMgr.m_gridDims[0] ||
      ny >= terrain->chunkMgr.m_gridDims[1])
    return nullptr;
  return ChunkAt(terrain, uint32_t(nx), uint32_t(ny));
}

// Phase 1: stitch the edges of edgeList (stitches may append entries).
bool StitchStep(CTerrain* terrain, DecimateTask* task, int64_t* allowance) {
  CUpdateMgr& update = terrain->updateMgr;
  bool worked = false;
  for (; update.edgeCursor < update.edgeList.Count(); ++update.edgeCursor) {
    // The entry is copied, and Count() is read again each turn, because ChunkStitchEdge may append
    // to edgeList: a reference could dangle if the list moved its storage.
    const UpdateEdge edge = update.edgeList[update.edgeCursor];
    ASSERT(edge.direction < 4);
    CChunk* chunk = ChunkAt(terrain, edge.x, edge.y);
    CChunk* neighbour = Neighbour(terrain, edge.x, edge.y, edge.direction);
    if (!ChunkIsBuilt(chunk) || !ChunkIsBuilt(neighbour)) continue;
    if (!Charge(allowance, COST_STITCH)) return worked;
    worked = true;
    ChunkStitchEdge(terrain, chunk, edge.direction);
    MarkForModeling(&update, neighbour);
    MarkForInstall(&update, neighbour);
  }
  task->phase = 2;
  return true;
}

// Phase 2: model the chunks of modelList, then end the pass.
bool ModelStep(CTerrain* terrain, int64_t* allowance) {
  CUpdateMgr& update = terrain->updateMgr;
  bool worked = false;
  for (; update.modelCursor < update.modelList.Count(); ++update.modelCursor) {
    const TaskCoord coord = update.modelList[update.modelCursor];
    CChunk* chunk = ChunkAt(terrain, coord.x, coord.y);
    if (!ChunkIsBuilt(chunk)) continue;
    // One unit a leaf plus 100, so a single leaf costs 101 and the cap holds from 900 leaves on.
    const int64_t cost = std::min<int64_t>(int64_t(Leaves(chunk)) + 100, 1000);
    if (!Charge(allowance, cost)) return worked;
    worked = true;
    ChunkModel(terrain, chunk);
    chunk->flags &= ~CHUNK_FLAG_AWAITING_MODELING;
  }
  // Ends the pass: lists and cursors are reset together, so the next pass starts at entry 0.
  // installList is left alone because its chunks still wait for the key to change.
  TaskMgrPop(&terrain->taskMgr, TASK_DECIMATE);
  update.decimateList.SetCount(0);
  update.edgeList.SetCount(0);
  update.modelList.SetCount(0);
  update.modelCursor = update.edgeCursor = update.decimateCursor = 0;
  return true;
}

}  // namespace

bool UpdateMgrDecimateStep(CTerrain* terrain, DecimateTask* task, int64_t* allowance) {
  switch (task->phase) {
    case 0: return TriangulateStep(terrain, task, allowance);
    case 1: return StitchStep(terrain, task, allowance);
    case 2: return ModelStep(terrain, allowance);
    default: ErrAssert("No valid case for switch variable 'task->phase'", __FILE__, __LINE__);
  }
}

namespace {

bool LightStep(CTerrain* terrain, ChunkTask* task, int64_t* allowance) {
  if (!Charge(allowance, COST_LIGHT)) return false;
  CChunk* chunk = ChunkAt(terrain, task->coord.x, task->coord.y);
  if (ChunkIsBuilt(chunk)) {
    chunk->flags &= ~CHUNK_FLAG_LIGHT_QUEUED;
    chunk->flags |= CHUNK_FLAG_LIGHTING;
    const uint32_t x = task->coord.x * CHUNK_SIZE, y = task->coord.y * CHUNK_SIZE;
    // The rectangle ends CHUNK_SIZE + 1 past its start to take in the samples on the edge shared
    // with the next chunk; with CHUNK_SIZE 32, chunk 2 gives x from 64 to 97.
    TerrainRelightRect(terrain, terrain->texMgr.m_lightDir,
                       MsGridRect{x, y, x + CHUNK_SIZE + 1, y + CHUNK_SIZE + 1});
    chunk->flags &= ~CHUNK_FLAG_LIGHTING;
  }
  TaskMgrPop(&terrain->taskMgr, TASK_LIGHT);
  return true;
}

bool TextureStep(CTerrain* terrain, TextureTask* task, int64_t* allowance) {
  CChunk* chunk = ChunkAt(terrain, task->coord.x, task->coord.y);
  if (task->phase == 0) {
    if (!ChunkIsBuilt(chunk)) {
      TaskMgrPop(&terrain->taskMgr, TASK_TEXTURE);
      return true;
    }
    chunk->texLevelBuilt = chunk->texLevel;
    chunk->flags &= ~CHUNK_FLAG_TEXTURE_QUEUED;
    chunk->flags |= CHUNK_FLAG_TEXTURING;
    TexMgrComputeCornerOrder(terrain, chunk);
    task->phase = 1;
    return true;
  }
  if (task->phase > 5)
    ErrAssert("No valid case for switch variable 'task->phase'", __FILE__, __LINE__);
  if (task->phase == 5) ASSERTMSG(chunk, "chunk");
  bool done = false;
  if (!TexMgrTexturePhase(terrain, chunk, task, allowance, &done)) return false;
  if (done) {
    if (chunk) {
      MarkForInstall(&terrain->updateMgr, chunk);
      chunk->flags &= ~CHUNK_FLAG_TEXTURING;
    }
    TaskMgrPop(&terrain->taskMgr, TASK_TEXTURE);
  }
  return true;
}

// One step of the active task; false when it did nothing.
bool RunStep(CTerrain* terrain, uint32_t type, int64_t* allowance) {
  if (type == TASK_NONE) return false;
  Task* task = type < TASKS ? TaskMgrHead(&terrain->taskMgr, type) : nullptr;
  switch (type) {
    case TASK_BUILD:
      ASSERTMSG(task, "task");
      if (static_cast<BuildTask*>(task)->phase == 0)
        return BuildStep(terrain, static_cast<BuildTask*>(task), allowance);
      return InstallStep(terrain, allowance);
    case TASK_PREDECIMATE:
      ASSERTMSG(task, "task");
      return PredecimateStep(terrain, static_cast<ChunkTask*>(task), allowance);
    case TASK_DECIMATE:
      ASSERTMSG(task, "task");
      return UpdateMgrDecimateStep(terrain, static_cast<DecimateTask*>(task), allowance);
    case TASK_LIGHT:
      ASSERTMSG(task, "task");
      return LightStep(terrain, static_cast<ChunkTask*>(task), allowance);
    case TASK_TEXTURE:
      ASSERTMSG(task, "task");
      return TextureStep(terrain, static_cast<TextureTask*>(task), allowance);
    default: ErrAssert("No valid case for switch variable 'taskType'", __FILE__, __LINE__);
  }
}

void InstallBatch(CTerrain* terrain) {
  CUpdateMgr& update = terrain->updateMgr;
  for (unsigned i = 0; i < update.installList.Count(); ++i) {
    const TaskCoord coord = update.installList[i];
    CChunk* chunk = ChunkAt(terrain, coord.x, coord.y);
    ASSERTMSG(ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL),
              "ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)");
    ChunkInstall(terrain, chunk);
  }
  update.installList.SetCount(0);
}

// Runs with a unit count already computed; returns whether any step worked.
bool RunUnits(CTerrain* terrain, int64_t allowance) {
  CUpdateMgr& update = terrain->updateMgr;
  CTaskMgr& tasks = terrain->taskMgr;
  bool any = false;
  bool worked = true;
  while (allowance > 0 && worked) {
    const uint32_t key = TaskMgrGetActiveKey(&tasks);
    // A new key means the last batch is complete, so its chunks are installed, free of charge,
    // before a step of the new one. The 0xFFFFFFFF set below forces this after the queues ran
    // empty; with units left the loop comes round once more and does it in the same run.
    if (key != update.lastKey) {
      InstallBatch(terrain);
      update.lastKey = key;
      if (update.flags & UPDATE_FLAG_LOD_PENDING) UpdateMgrReevaluateLod(terrain);
    }
    worked = RunStep(terrain, tasks.m_activeTask, &allowance);
    any |= worked;
    if (!tasks.m_taskCount) {
      update.generation = 0;
      update.lastKey = 0xFFFFFFFF;
    }
  }
  return any;
}

bool Run(CTerrain* terrain, uint32_t thousands) {
  CUpdateMgr& update = terrain->updateMgr;
  if (update.flags & UPDATE_FLAG_PAUSED) return false;
  // With empty queues the evaluation may queue new tasks, and if it queues none the run ends here.
  // If none was pending the run goes on, since RunUnits may still have a last batch to install.
  if (!terrain->taskMgr.m_taskCount && (update.flags & UPDATE_FLAG_LOD_PENDING)) {
    UpdateMgrReevaluateLod(terrain);
    if (!terrain->taskMgr.m_taskCount) return false;
  }
  const uint32_t units = thousands ? thousands : std::max(update.budget, update.boost);
  // Widened before multiplying: budget 5000000 gives 5,000,000,000 units, more than 32 bits hold.
  const int64_t allowance = int64_t(units) * 1000;
  // The jump of 5000 lasts for one run and then drops straight to 3; other values above 3 fall by
  // one a run, as 7, 6, 5. A run with an explicit allowance lowers the boost too.
  update.boost =
      update.boost == kBoostJump || update.boost <= kBoostFloor ? kBoostFloor : update.boost - 1;
  if (allowance <= 0) return false;
  return RunUnits(terrain, allowance);
}

}  // namespace

void UpdateMgrRun(CTerrain* terrain, uint32_t allowance) { Run(terrain, allowance); }

bool UpdateMgrFlushChunk(CTerrain* terrain, CChunk* chunk, uint32_t allowance) {
  CUpdateMgr& update = terrain->updateMgr;
  const uint32_t saved = update.flags;
  update.flags &= ~UPDATE_FLAG_PAUSED;
  // With the jump still waiting, one run of 5,000,000 units replaces the loop and the caller's
  // allowance is not used.
  if (update.boost == kBoostJump) {
    Run(terrain, kFlushAllowance);
  } else {
    // Ends when a run did no step or nothing is queued: no queued task may
    // ever triangulate the chunk, and a step dearer than the allowance never runs.
    while (chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED) && terrain->taskMgr.m_taskCount) {
      if (!Run(terrain, allowance)) break;
    }
  }
  update.flags = saved;
  return !chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED);
}

void UpdateMgrFinishDecimate(CTerrain* terrain) {
  // The pass draws on its own units, so a small frame budget cannot cut it short. The loop ends
  // when another task becomes active or a step does nothing; the chunks still wait in installList.
  int64_t allowance = kFinishDecimateUnits;
  CTaskMgr& tasks = terrain->taskMgr;
  while (tasks.m_activeTask == TASK_DECIMATE) {
    Task* task = TaskMgrHead(&tasks, TASK_DECIMATE);
    ASSERTMSG(task, "task");
    if (!UpdateMgrDecimateStep(terrain, static_cast<DecimateTask*>(task), &allowance)) break;
  }
}

void ChunkInstall(CTerrain* terrain, CChunk* chunk) {
  HandleRec** h = chunk->handles;
  const bool detailModel = chunk->FlagTest(CHUNK_FLAG_DETAIL_MODEL);
  bool rebuild = false;
  if (h[CHUNK_HANDLE_PENDING_GEOMETRY]) {
    if (h[CHUNK_HANDLE_BORDER_MODEL]) {
      HandleClose(h[CHUNK_HANDLE_BORDER_MODEL]);
      h[CHUNK_HANDLE_BORDER_MODEL] = nullptr;
    }
    // A part of the same kind, plain or detail, as the existing model is swapped in place: the old
    // handle is closed and the pending one moved over, not duplicated. Otherwise the part waits
    // for a rebuild.
    if (h[CHUNK_HANDLE_MODEL] && detailModel == chunk->FlagTest(CHUNK_FLAG_DETAIL_GEOMETRY)) {
      if (h[CHUNK_HANDLE_GEOMETRY]) HandleClose(h[CHUNK_HANDLE_GEOMETRY]);
      h[CHUNK_HANDLE_GEOMETRY] = h[CHUNK_HANDLE_PENDING_GEOMETRY];
      h[CHUNK_HANDLE_PENDING_GEOMETRY] = nullptr;
      GrModelSetSubmodelGeoset(h[CHUNK_HANDLE_MODEL], 0, h[CHUNK_HANDLE_GEOMETRY]);
    } else {
      rebuild = true;
    }
  }
  if (h[CHUNK_HANDLE_PENDING_MATERIAL]) {
    if (h[CHUNK_HANDLE_MODEL] && detailModel == chunk->FlagTest(CHUNK_FLAG_DETAIL_TEXTURE)) {
      if (h[CHUNK_HANDLE_MATERIAL]) HandleClose(h[CHUNK_HANDLE_MATERIAL]);
      h[CHUNK_HANDLE_MATERIAL] = h[CHUNK_HANDLE_PENDING_MATERIAL];
      h[CHUNK_HANDLE_PENDING_MATERIAL] = nullptr;
      GrModelSetSubmodelMaterial(h[CHUNK_HANDLE_MODEL], 0, h[CHUNK_HANDLE_MATERIAL]);
    } else {
      rebuild = true;
    }
  }
  // A rebuild needs both parts pending and of one kind. If not, they stay in their pending slots
  // and an existing model remains until a later install finds the pair complete.
  if (rebuild && h[CHUNK_HANDLE_PENDING_GEOMETRY] && h[CHUNK_HANDLE_PENDING_MATERIAL] &&
      chunk->FlagTest(CHUNK_FLAG_DETAIL_GEOMETRY) == chunk->FlagTest(CHUNK_FLAG_DETAIL_TEXTURE)) {
    for (unsigned slot : {CHUNK_HANDLE_GEOMETRY, CHUNK_HANDLE_MATERIAL, CHUNK_HANDLE_MODEL})
      if (h[slot]) HandleClose(h[slot]);
    h[CHUNK_HANDLE_GEOMETRY] = h[CHUNK_HANDLE_PENDING_GEOMETRY];
    h[CHUNK_HANDLE_MATERIAL] = h[CHUNK_HANDLE_PENDING_MATERIAL];
    h[CHUNK_HANDLE_PENDING_GEOMETRY] = h[CHUNK_HANDLE_PENDING_MATERIAL] = nullptr;
    const HandleRec* geometry = h[CHUNK_HANDLE_GEOMETRY];
    const HandleRec* material = h[CHUNK_HANDLE_MATERIAL];
    h[CHUNK_HANDLE_MODEL] = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(h[CHUNK_HANDLE_MODEL], 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetLayer(h[CHUNK_HANDLE_MODEL], kChunkModelLayer);
    if (chunk->FlagTest(CHUNK_FLAG_DETAIL_GEOMETRY))
      chunk->flags |= CHUNK_FLAG_DETAIL_MODEL;
    else
      chunk->flags &= ~CHUNK_FLAG_DETAIL_MODEL;
  }
  auto& ib = chunk->m_indexBuffer;
  if (ib.indices) {
    // This follows the swap above so that the indices reach the new geoset. Detail geosets come
    // with their own quad indices, so there, or with no geometry, the array is freed; otherwise
    // the geoset adopts it. Either way the pointer must be cleared.
    if (chunk->FlagTest(CHUNK_FLAG_DETAIL) || chunk->FlagTest(CHUNK_FLAG_DETAIL_MODEL) ||
        !h[CHUNK_HANDLE_GEOMETRY]) {
      FREE(ib.indices);
    } else {
      GrGeosetSetIndices(h[CHUNK_HANDLE_GEOMETRY], ib.count, ib.indices, ib.vertexCount,
                         GR_GEOSET_ADOPT_INDICES);
      chunk->triangleCount = ib.count / 3;
    }
    ib.indices = nullptr;
    ib.count = ib.vertexCount = 0;
  }
  chunk->flags &= ~(CHUNK_FLAG_AWAITING_INSTALL | CHUNK_FLAG_AWAITING_DETAIL);
  if (h[CHUNK_HANDLE_MODEL] && TexMgrDisplayMode(terrain) == 1) {
    const float sx = 1.0f / float(terrain->chunkDims[0]);
    const float sy = 1.0f / float(terrain->chunkDims[1]);
    const Vec3 scale = {sx, sy, 1.0f};
    // Places the chunk in its share of the terrain-wide texture, shifted back by 1/64 of a chunk.
    // With 4 chunks a side, chunk 1 starts at 0.25 - 0.0039 = 0.2461 and ends at 0.4961.
    const Vec3 offset = {float(chunk->coord[0]) * sx - sx / 64.0f,
                         float(chunk->coord[1]) * sy - sy / 64.0f, 0.0f};
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, scale, offset);
    GrModelSetTextureTransform(h[CHUNK_HANDLE_MODEL], 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
  }
}

void UpdateMgrInit(CTerrain* terrain) {
  CUpdateMgr& update = terrain->updateMgr;
  update = CUpdateMgr();
}

void UpdateMgrDestroy(CTerrain* terrain) {
  CUpdateMgr& update = terrain->updateMgr;
  update.installList.Free();
  update.modelList.Free();
  update.edgeList.Free();
  update.decimateList.Free();
  // A detail build whose install has not run yet still leaves its vertices with the manager, so
  // they are freed here.
  if (update.pendingVertices) FREE(update.pendingVertices);
  update.pendingVertices = nullptr;
}

void UpdateMgrFlush(CTerrain* terrain) {
  if (terrain->taskMgr.m_taskCount) Run(terrain, kFlushAllowance);
}

}  // namespace ITerrain

void TerrainUpdate(CTerrain* terrain, const Vec3& eye, const Vec3& target, bool run) {
  ASSERTMSG(terrain, "terrainPtr");
  ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
  UpdateMgrSetCamera(terrain, eye, target, run);
  if (run) UpdateMgrRun(terrain, 0);
}

void TerrainSetBudget(CTerrain* terrain, uint32_t budget) {
  ASSERTMSG(terrain, "terrainPtr");
  ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
  ASSERTMSG(budget < MAP_TERRAIN_BUDGETS, "budget < MAP_TERRAIN_BUDGETS");
  // The argument is an index into the table, not an amount: level 1 stores 5000, which Run takes
  // as 5,000,000 units.
  terrain->updateMgr.budget = kTerrainBudgets[budget];
}

uint32_t TerrainEnableUpdates(CTerrain* terrain, bool enable) {
  ASSERTMSG(terrain, "terrainPtr");
  ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
  // Pausing stops the runs but keeps the queued tasks, and TerrainUpdate goes on passing the
  // camera in.
  if (enable)
    terrain->updateMgr.flags &= ~UPDATE_FLAG_PAUSED;
  else
    terrain->updateMgr.flags |= UPDATE_FLAG_PAUSED;
  return terrain->updateMgr.flags;
}
