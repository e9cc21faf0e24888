// The view window, its task queuing and its render models.
#include "engine/map/terrain/trnwindow.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "engine/map/visdata.h"
#include "engine/map/terrain/trnborder.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnupdate.h"

using namespace ITerrain;

namespace {

// A multiplier on the view radius. UpdateMgrMoveWindow reads it when it runs, so a new value does
// not resize the window by itself.
uint32_t s_viewDetail = 1;  // interactive thread only

constexpr float kCellSide = 1536.0f;  // half a chunk: the camera's cell
constexpr float kChunkSide = 3072.0f;
constexpr float kBoostDistanceSq = kCellSide * kCellSide;  // 2359296
constexpr uint32_t kBoostJump = 5000;
constexpr uint32_t kBoostNearDetail = 10;
constexpr uint32_t kBoostFloor = 3;
// Rows and columns of the map's chunk visibility level around its centre.
constexpr int32_t kVisHalf = 12;
constexpr uint32_t kVisLevelChunks = 4;

// The near-chunk offsets by quarter of a chunk: (column half, row half) as
// left upper, right upper, left lower, right lower.
constexpr int32_t kNearChunks[4][4][2] = {
    {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
    {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
    {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
    {{1, 0}, {0, 1}, {1, 1}, {0, 0}},
};

// Indexed by direction. Rows count downwards from the map's top edge, so a y step of -1 goes up
// the map.
constexpr int kDx[DIRECTIONS] = {-1, 1, 0, 0}, kDy[DIRECTIONS] = {0, 0, -1, 1};
constexpr unsigned kOpposite[DIRECTIONS] = {DIR_RIGHT, DIR_LEFT, DIR_DOWN, DIR_UP};

// floor(v) for a cell index; values beyond 2^20 cells (far outside any
// terrain) are held there so the rounding stays in its range.
int32_t FloorCell(float v) {
  // The first test is written negated so that NaN also lands on -1048576. Callers then see a
  // negative cell, which is off the map, instead of an undefined conversion.
  constexpr float kLimit = 1048576.0f;
  if (!(v > -kLimit)) v = -kLimit;
  if (v > kLimit) v = kLimit;
  return MathFloorInt(v);
}

// Rows then columns of the existing chunks of rect.
template <class F>
void ForEachChunk(CTerrain* terrain, const ChunkRect& rect, F&& f) {
  const CChunkMgr& grid = terrain->chunkMgr;
  ASSERTMSG(rect.x1 <= grid.m_gridDims[0] && rect.y1 <= grid.m_gridDims[1],
            "rect.x1 <= m_mgr->m_gridDims.x && rect.y1 <= m_mgr->m_gridDims.y");
  // A rectangle of zero width or height passes and visits nothing; an inverted one is a caller's
  // error.
  ASSERTMSG(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "rect.x1 >= rect.x0 && rect.y1 >= rect.y0");
  for (uint32_t y = rect.y0; y < rect.y1; ++y)
    for (uint32_t x = rect.x0; x < rect.x1; ++x)
      if (CChunk* chunk = grid.Get(x, y)) f(chunk, x, y);
}

CChunk* NeighbourOf(CTerrain* terrain, uint32_t x, uint32_t y, unsigned d) {
  // Widened to signed 64 bits before the step, so that column 0 minus 1 gives -1 and fails the
  // range test instead of wrapping. Off the grid and no record there both give null.
  const int64_t nx = int64_t(x) + kDx[d], ny = int64_t(y) + kDy[d];
  const CChunkMgr& grid = terrain->chunkMgr;
  if (nx < 0 || ny < 0 || nx >= grid.m_gridDims[0] || ny >= grid.m_gridDims[1]) return nullptr;
  return grid.Get(uint32_t(nx), uint32_t(ny));
}

// The task names its chunk by coordinate, not by pointer, so chunk->coord must be set before this
// is called. UpdateMgrReleaseRect later finds the chunk's tasks by the same coordinate.
void QueueChunkTask(CTerrain* terrain, CChunk* chunk, uint32_t type) {
  TaskMgrAdd(&terrain->taskMgr, type, terrain->updateMgr.generation,
             {chunk->coord[0], chunk->coord[1]});
}

// Build, Predecimate and Texture with their marks.
void QueueRebuild(CTerrain* terrain, CChunk* chunk) {
  // UpdateMgrReleaseRect searches a queue only when the chunk carries that queue's mark, so marks
  // and tasks have to be set together.
  chunk->flags |=
      CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED | CHUNK_FLAG_TEXTURE_QUEUED;
  QueueChunkTask(terrain, chunk, TASK_BUILD);
  QueueChunkTask(terrain, chunk, TASK_PREDECIMATE);
  QueueChunkTask(terrain, chunk, TASK_TEXTURE);
}

// The pass names no chunk, so callers queue one for a whole batch, after the chunk tasks of that
// batch.
void QueueDecimatePass(CTerrain* terrain) {
  TaskMgrAddDecimate(&terrain->taskMgr, TASK_DECIMATE, terrain->updateMgr.generation);
}

// The parts of `outer` outside `inner` (which lies inside it): the columns
// left and right over outer's rows, then the rows above and below over
// inner's columns.
template <class F>
void ForEachStrip(const ChunkRect& outer, const ChunkRect& inner, F&& f) {
  // The strips do not overlap, so no chunk is visited twice. With outer {0,0,5,5} and inner
  // {1,1,5,5}, the left strip {0,0,1,5} has 5 chunks, the strip above {1,0,5,1} has 4, and the
  // other two are empty: 9 in all, which is 25 - 16.
  const ChunkRect strips[4] = {
      {outer.x0, outer.y0, inner.x0, outer.y1},
      {inner.x1, outer.y0, outer.x1, outer.y1},
      {inner.x0, outer.y0, inner.x1, inner.y0},
      {inner.x0, inner.y1, inner.x1, outer.y1},
  };
  for (const ChunkRect& strip : strips)
    if (!strip.Empty()) f(strip);
}

}  // namespace

void TerrainSetDetailLevel(uint32_t level) { s_viewDetail = level ? level : 1; }
uint32_t TerrainGetDetailLevel() { return s_viewDetail; }

uint32_t TerrainGetModels(CTerrain* terrain, uint32_t pass, TArray<HandleRec*>* models) {
  ASSERTMSG(terrain, "terrainPtr");
  ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
  ASSERTMSG(models, "models");
  return UpdateMgrCollectModels(terrain, pass, models);
}

bool TerrainSetViewDistance(CTerrain* terrain, float distance) {
  const float chunks = distance / kChunkSide;
  // Written so that NaN fails.
  if (!(chunks >= 0.0f && chunks <= float(0x3FFFFF))) return false;
  const unsigned radius = MathRoundUnsigned(chunks);
  terrain->updateMgr.viewRadius = radius < 3 ? 3 : radius;
  return true;
}

namespace ITerrain {

ChunkRect UpdateMgrWindow(const CUpdateMgr& update) {
  return {update.window[0], update.window[1], update.window[2], update.window[3]};
}

// Works in two grids: cells of 1536 units decide when a new generation starts, chunks of 3072
// units decide when the window moves. The previous eye position is needed for the jump test, so
// the new one is stored only at the end.
void UpdateMgrSetCamera(CTerrain* terrain, const Vec3& eye, const Vec3& target, bool run) {
  CUpdateMgr& update = terrain->updateMgr;
  const float* rect = terrain->mapRect;
  const int32_t row = FloorCell((rect[3] - eye.y) / kCellSide);
  const int32_t column = FloorCell((eye.x - rect[0]) / kCellSide);
  bool nearDetail = false;
  // Negative cells are left out because the division below truncates towards zero: cell -1 would
  // be taken for chunk 0.
  if (row >= 0 && column >= 0) {
    const CChunkMgr& grid = terrain->chunkMgr;
    const int32_t cx = column / 2, cy = row / 2;
    // The low bit of a cell index tells which half of the chunk the eye is in. An eye 5000 units
    // from the left edge is in column 3, so chunk 1, right half. The four offsets then pick that
    // chunk and the three that meet it at the corner nearest the eye.
    const unsigned quarter = unsigned(column & 1) + 2 * unsigned(row & 1);
    for (const auto& offset : kNearChunks[quarter]) {
      const int64_t x = int64_t(cx) + offset[0], y = int64_t(cy) + offset[1];
      if (x < 0 || y < 0 || x >= grid.m_gridDims[0] || y >= grid.m_gridDims[1]) continue;
      const CChunk* chunk = grid.Get(uint32_t(x), uint32_t(y));
      if (chunk && chunk->FlagTest(CHUNK_FLAG_AWAITING_DETAIL)) nearDetail = true;
    }
  }
  if (nearDetail)
    update.flags |= UPDATE_FLAG_NEAR_DETAIL;
  else
    update.flags &= ~UPDATE_FLAG_NEAR_DETAIL;
  // Measured against the eye of the previous call and kept squared to spare the root. A move of
  // more than 1536 units in one call counts as a jump and outranks near detail.
  const float dx = eye.x - update.eye[0], dy = eye.y - update.eye[1];
  uint32_t boost = dx * dx + dy * dy > kBoostDistanceSq ? kBoostJump
                   : nearDetail                          ? kBoostNearDetail
                                                         : kBoostFloor;
  // A call with run false leaves the hold flag set, so the next call cannot lower the boost. After
  // a jump with run false, the next call still gets 5000 even if the eye has stopped; if that call
  // has run true, the one after it may drop to 10 or 3. The flag is cleared here and set again
  // below, so the hold lasts through a series of calls without run.
  if (update.flags & UPDATE_FLAG_HOLD_BOOST) {
    boost = std::max(boost, update.boost);
    update.flags &= ~UPDATE_FLAG_HOLD_BOOST;
  }
  update.boost = boost;
  if (!run) update.flags |= UPDATE_FLAG_HOLD_BOOST;
  if (column != update.cameraCell[0] || row != update.cameraCell[1]) {
    // Raised before the window moves, so that the tasks queued for entering chunks carry the new
    // generation.
    ++update.generation;
    update.cameraCell[0] = column;
    update.cameraCell[1] = row;
    // Floored afresh from the eye instead of halving the cell, which would give 0 for cell -1
    // where the chunk is -1.
    const int32_t cx = FloorCell((eye.x - rect[0]) / kChunkSide);
    const int32_t cy = FloorCell((rect[3] - eye.y) / kChunkSide);
    // A chunk is two cells wide, so a cell change inside the same chunk leaves the window where it
    // is and only asks for a new look at the level of detail.
    if (cx != update.windowCentre[0] || cy != update.windowCentre[1]) {
      update.windowCentre[0] = cx;
      update.windowCentre[1] = cy;
      UpdateMgrMoveWindow(terrain, cx, cy);
    }
    update.flags |= UPDATE_FLAG_LOD_PENDING;
  }
  update.eye[0] = eye.x;
  update.eye[1] = eye.y;
  update.eye[2] = eye.z;
  update.target[0] = target.x;
  update.target[1] = target.y;
  update.target[2] = target.z;
}

// Computes the new window, clipped to the map, and touches only the difference from the old one;
// chunks in both keep their records and tasks. It leaves the generation alone, so a caller that
// wants a new one raises it first, as UpdateMgrSetCamera does.
void UpdateMgrMoveWindow(CTerrain* terrain, int32_t cx, int32_t cy) {
  CUpdateMgr& update = terrain->updateMgr;
  // Radius 7 at detail level 2 would be 14 and is held at 12. UpdateMgrCollectModels relies on
  // this limit, since its visibility rows have 32 bits with the centre at bit 12.
  const int64_t r = std::min<int64_t>(int64_t(update.viewRadius) * s_viewDetail,
                                      TERRAIN_MAX_VIEW_RADIUS);
  auto clampTo = [](int64_t v, uint32_t limit) {
    return uint32_t(std::clamp<int64_t>(v, 0, int64_t(limit)));
  };
  const uint32_t dimsX = terrain->chunkDims[0], dimsY = terrain->chunkDims[1];
  // The window is 2r + 1 chunks wide before clipping. With r = 3 and cx = 1 it runs from -2 to 5
  // and is clipped to columns 0 to 4. A centre far off the map clamps both ends to the same value,
  // which makes the rectangle empty.
  const ChunkRect n = {clampTo(int64_t(cx) - r, dimsX), clampTo(int64_t(cy) - r, dimsY),
                       clampTo(int64_t(cx) + r + 1, dimsX), clampTo(int64_t(cy) + r + 1, dimsY)};
  const ChunkRect w = UpdateMgrWindow(update);
  if (n == w) return;
  // For windows that do not meet, the intersection comes out with x0 >= x1 or y0 >= y1, which
  // Empty reports. The strips are valid only for a real overlap, so that case replaces the whole
  // window.
  const ChunkRect in = {std::max(w.x0, n.x0), std::max(w.y0, n.y0), std::min(w.x1, n.x1),
                        std::min(w.y1, n.y1)};
  if (in.Empty()) {
    if (!w.Empty()) UpdateMgrReleaseRect(terrain, w);
    if (!n.Empty()) UpdateMgrQueueLoad(terrain, n, 0);
  } else {
    ForEachStrip(w, in, [&](const ChunkRect& strip) { UpdateMgrReleaseRect(terrain, strip); });
    ForEachStrip(n, in, [&](const ChunkRect& strip) { UpdateMgrQueueLoad(terrain, strip, 0); });
  }
  // An empty window is stored in one form, all zeros, whichever map edge it was clamped to.
  const ChunkRect stored = n.Empty() ? ChunkRect{0, 0, 0, 0} : n;
  update.window[0] = stored.x0;
  update.window[1] = stored.y0;
  update.window[2] = stored.x1;
  update.window[3] = stored.y1;
}

// Also takes chunks that already have a record: unless their build is queued, they are marked and
// queued for a full rebuild. This is how UpdateMgrInvalidateRect renews built chunks.
void UpdateMgrQueueLoad(CTerrain* terrain, const ChunkRect& rect, uint32_t flags) {
  CChunkMgr& grid = terrain->chunkMgr;
  ASSERTMSG(rect.x1 <= grid.m_gridDims[0] && rect.y1 <= grid.m_gridDims[1],
            "rect.x1 <= m_mgr->m_gridDims.x && rect.y1 <= m_mgr->m_gridDims.y");
  uint32_t mark =
      CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED | CHUNK_FLAG_TEXTURE_QUEUED;
  if (flags & TERRAIN_LOAD_LIGHT) mark |= CHUNK_FLAG_LIGHT_QUEUED;
  // Changed heights add only a mark and no task of their own; lighting adds both.
  if (flags & TERRAIN_LOAD_HEIGHTS) mark |= CHUNK_FLAG_HEIGHTS_CHANGED;
  bool queued = false;
  for (uint32_t y = rect.y0; y < rect.y1; ++y) {
    for (uint32_t x = rect.x0; x < rect.x1; ++x) {
      CChunk* chunk = ChunkMgrAcquire(&grid, x, y);
      // A chunk whose build is already queued keeps the tasks it has, so overlapping loads do not
      // queue it twice.
      if (chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) continue;
      // A fresh record learns its coordinate here: its tasks and the
      // release name it before its build step runs.
      if (!chunk->FlagTest(CHUNK_FLAG_BUILT)) {
        const uint32_t coord[2] = {x, y};
        ChunkSetCoord(chunk, coord, terrain->mapRect);
      }
      chunk->flags |= mark;
      QueueChunkTask(terrain, chunk, TASK_BUILD);
      QueueChunkTask(terrain, chunk, TASK_PREDECIMATE);
      QueueChunkTask(terrain, chunk, TASK_TEXTURE);
      if (flags & TERRAIN_LOAD_LIGHT) QueueChunkTask(terrain, chunk, TASK_LIGHT);
      queued = true;
    }
  }
  if (queued) QueueDecimatePass(terrain);
}

// Unlike UpdateMgrQueueLoad, this creates no records and passes over chunks not yet built.
void UpdateMgrQueueRefresh(CTerrain* terrain, const ChunkRect& rect, uint32_t flags) {
  bool rebuilt = false;
  ForEachChunk(terrain, rect, [&](CChunk* chunk, uint32_t, uint32_t) {
    if (!chunk->FlagTest(CHUNK_FLAG_BUILT)) return;
    if (flags & TERRAIN_LOAD_LIGHT) QueueChunkTask(terrain, chunk, TASK_LIGHT);
    // A rebuild already includes the texture task, hence the else: a chunk gets either the rebuild
    // or a single texture task. Changed heights on a chunk without full detail lead to retexturing
    // only.
    if ((flags & TERRAIN_LOAD_HEIGHTS) && chunk->FlagTest(CHUNK_FLAG_DETAIL) &&
        !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
      QueueRebuild(terrain, chunk);
      rebuilt = true;
    } else if (!chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
      chunk->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
      QueueChunkTask(terrain, chunk, TASK_TEXTURE);
    }
  });
  if (rebuilt) QueueDecimatePass(terrain);
}

void UpdateMgrInvalidateRect(CTerrain* terrain, const ChunkRect& rect, uint32_t flags) {
  // The generation goes up first because the tasks queued by the next call are keyed with it.
  ++terrain->updateMgr.generation;
  UpdateMgrQueueLoad(terrain, rect, flags);
}

void UpdateMgrRefreshRect(CTerrain* terrain, const ChunkRect& rect, uint32_t flags) {
  ++terrain->updateMgr.generation;
  UpdateMgrQueueRefresh(terrain, rect, flags);
}

// Clears what refers to a chunk before giving up its record: the active decimation, the cached
// coordinates, its running and queued tasks, its install entry and its neighbours' links. The
// record must go last, since each of these steps reads it or its coordinate.
void UpdateMgrReleaseRect(CTerrain* terrain, const ChunkRect& rect) {
  CUpdateMgr& update = terrain->updateMgr;
  CTaskMgr& tasks = terrain->taskMgr;
  // No decimation pass may go on naming a released chunk.
  if (tasks.m_activeTask == TASK_DECIMATE) UpdateMgrFinishDecimate(terrain);
  // The sign is tested before the casts, as -1 means no chunk and would turn into a huge unsigned
  // value.
  if (update.vertexGridCoord[0] >= 0 && update.vertexGridCoord[1] >= 0 &&
      rect.Contains(uint32_t(update.vertexGridCoord[0]), uint32_t(update.vertexGridCoord[1]))) {
    update.vertexGridCoord[0] = update.vertexGridCoord[1] = -1;
  }
  CTexMgr& tex = terrain->texMgr;
  if (tex.m_cornerCoord[0] != 0xFFFFFFFFu && rect.Contains(tex.m_cornerCoord[0], tex.m_cornerCoord[1]))
    tex.m_cornerCoord[0] = tex.m_cornerCoord[1] = 0xFFFFFFFFu;
  // Pairs each chunk task queue with the flag that tells whether the chunk has tasks in it. The
  // decimation queue is absent because its tasks name no chunk.
  static constexpr struct {
    uint32_t type, mark;
  } kQueued[4] = {{TASK_BUILD, CHUNK_FLAG_BUILD_QUEUED},
                  {TASK_PREDECIMATE, CHUNK_FLAG_PREDECIMATE_QUEUED},
                  {TASK_LIGHT, CHUNK_FLAG_LIGHT_QUEUED},
                  {TASK_TEXTURE, CHUNK_FLAG_TEXTURE_QUEUED}};
  ForEachChunk(terrain, rect, [&](CChunk* chunk, uint32_t x, uint32_t y) {
    const TaskCoord coord = {x, y};
    // The cast holds only for queues of chunk tasks, so this must not be asked about the
    // decimation queue.
    auto headIsChunks = [&](uint32_t type) {
      const Task* head = TaskMgrHead(&tasks, type);
      return head && static_cast<const ChunkTask*>(head)->coord == coord;
    };
    if (chunk->FlagTest(CHUNK_FLAG_BUILDING)) {
      // Between the build and its install: the task is the Build queue's head.
      ASSERT(headIsChunks(TASK_BUILD));
      TaskMgrPop(&tasks, TASK_BUILD);
      chunk->flags &= ~CHUNK_FLAG_BUILDING;
    } else if (chunk->FlagTest(CHUNK_FLAG_TEXTURING)) {
      ASSERT(headIsChunks(TASK_TEXTURE));
      // A chunk in the middle of texturing gives up the images of that step before its task is
      // popped.
      TexMgrFreeImages(terrain);
      TaskMgrPop(&tasks, TASK_TEXTURE);
      chunk->flags &= ~CHUNK_FLAG_TEXTURING;
    }
    // The running task has been popped above; this removes the ones still waiting, and the marks
    // are cleared afterwards because they choose the queues to search.
    for (const auto& queued : kQueued)
      if (chunk->FlagTest(queued.mark)) TaskMgrRemoveChunkTasks(&tasks, queued.type, coord);
    chunk->flags &= ~(CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED |
                      CHUNK_FLAG_LIGHT_QUEUED | CHUNK_FLAG_TEXTURE_QUEUED);
    if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
      TArray<TaskCoord>& list = update.installList;
      unsigned i = 0;
      while (i < list.Count() && !(list[i] == coord)) ++i;
      // A chunk with the awaiting-install flag must be in the list. Its place is filled by the
      // last entry, so the order is not kept: removing B from A, B, C, D leaves A, D, C.
      ASSERTMSG(i < list.Count(), "ptr != term");
      list[i] = list[list.Count() - 1];
      list.SetCount(list.Count() - 1);
    }
    for (unsigned d = 0; d < DIRECTIONS; ++d) {
      CChunk* other = chunk->neighbours[d];
      if (!other) continue;
      // Links run both ways, so the neighbour's pointer back must go too or it would name a
      // released record. Its pending bit for this side goes with it, as the splits it waited for
      // belonged to this chunk.
      other->neighbours[kOpposite[d]] = nullptr;
      other->pendingEdges &= uint8_t(~(1u << kOpposite[d]));
      chunk->neighbours[d] = nullptr;
    }
    ChunkMgrRelease(&terrain->chunkMgr, x, y);
  });
}

// Links only to neighbours already built. One built later makes the link from its own side, so
// each pair is joined by whichever chunk comes second.
void UpdateMgrLinkNeighbours(CTerrain* terrain, CChunk* chunk) {
  for (unsigned d = 0; d < DIRECTIONS; ++d) {
    CChunk* other = NeighbourOf(terrain, chunk->coord[0], chunk->coord[1], d);
    if (!other || !other->FlagTest(CHUNK_FLAG_BUILT)) continue;
    const unsigned facing = kOpposite[d];
    chunk->neighbours[d] = other;
    other->neighbours[facing] = chunk;
    // A pending bit is set on the chunk that has to take the splits, under the direction they come
    // from. Splits on this chunk's right edge set the left bit of its right neighbour, and the
    // next line does the same the other way round.
    if (chunk->edgeSplits[d].count) other->pendingEdges |= uint8_t(1u << facing);
    if (other->edgeSplits[facing].count) chunk->pendingEdges |= uint8_t(1u << d);
  }
}

// Measures distances from update.eye, so it has to run after UpdateMgrSetCamera has stored the new
// position.
void UpdateMgrReevaluateLod(CTerrain* terrain) {
  CUpdateMgr& update = terrain->updateMgr;
  update.flags &= ~UPDATE_FLAG_LOD_PENDING;
  bool anyBuilt = false;
  ForEachChunk(terrain, UpdateMgrWindow(update), [&](CChunk* chunk, uint32_t, uint32_t) {
    if (!chunk->FlagTest(CHUNK_FLAG_BUILT)) return;
    anyBuilt = true;
    const uint32_t result = ChunkEvaluateLod(terrain, chunk, update.eye);
    // Result 1 asks for a rebuild and result 2 for a new texture only; work already queued is not
    // queued again.
    if (result == 1 && !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
      QueueRebuild(terrain, chunk);
    } else if (result == 2 && !chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
      chunk->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
      QueueChunkTask(terrain, chunk, TASK_TEXTURE);
    }
    // Each built chunk gets a predecimation whatever the result. After a rebuild the mark is
    // already set, so this adds no second task.
    if (!chunk->FlagTest(CHUNK_FLAG_PREDECIMATE_QUEUED)) {
      chunk->flags |= CHUNK_FLAG_PREDECIMATE_QUEUED;
      QueueChunkTask(terrain, chunk, TASK_PREDECIMATE);
    }
  });
  if (anyBuilt) QueueDecimatePass(terrain);
}

uint32_t UpdateMgrCollectModels(CTerrain* terrain, uint32_t pass, TArray<HandleRec*>* models) {
  const CUpdateMgr& update = terrain->updateMgr;
  const ChunkRect window = UpdateMgrWindow(update);
  if (window.Empty()) return models->Count();
  ASSERT(pass < 2);
  // Room for two handles per chunk, the model and the border model.
  models->ReserveExtra(2 * (window.x1 - window.x0) * (window.y1 - window.y0));
  uint32_t* end = nullptr;
  const uint32_t* rows = MapVisGetLevelData(pass, kVisLevelChunks, &end);
  const int64_t rowCount = end - rows;
  ForEachChunk(terrain, window, [&](CChunk* chunk, uint32_t x, uint32_t y) {
    // The visibility rows are relative to the window's centre, which sits at row 12, bit 12. A
    // chunk three columns left of the centre is bit 9, and the largest window covers bits 0 to 24.
    const int64_t row = int64_t(y) - update.windowCentre[1] + kVisHalf;
    const int64_t bit = int64_t(x) - update.windowCentre[0] + kVisHalf;
    // Tested before the access: the level may have fewer rows than the window, and a shift outside
    // 0 to 31 would be undefined.
    if (row < 0 || row >= rowCount || bit < 0 || bit >= 32) return;
    if (!((rows[row] >> bit) & 1) || !chunk->FlagTest(CHUNK_FLAG_BUILT)) return;
    // Runs before the handles are read, and only for chunks that are visible and built.
    ChunkBuildBorderOverlay(chunk, terrain);
    for (unsigned slot : {CHUNK_HANDLE_MODEL, CHUNK_HANDLE_BORDER_MODEL})
      if (HandleRec* model = chunk->handles[slot]) models->Add(model);
  });
  return models->Count();
}

}  // namespace ITerrain
