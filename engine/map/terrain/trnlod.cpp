// A chunk's level of detail and its box refinement.
#include "engine/map/terrain/trnlod.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "engine/map/terrain/trngeometry.h"
#include "engine/map/terrain/trntables.h"

using namespace ITerrain;

namespace {
// Picks how finely a terrain chunk is drawn from the eye's position. ChunkEvaluateLod sets the
// chunk's level and flags; ChunkRefine reads the nearest flag, so it relies on flags already
// evaluated, and either takes full boxes or lets ChunkRefineBoxes subdivide the quadtree. The
// result is compared with the previous boxes, and chunks whose triangulation is affected are
// queued on decimateList. Both the chunk distance and the box metric use s_lodScale.
float s_lodScale = 1.0f;  // interactive thread only

constexpr float kChunkSide = XY_DIST * CHUNK_SIZE;  // 3072
// The metric past which every box is as coarse as it gets: a value of 64 or
// more already asks for boxes above the largest (32). Capping there keeps the
// rounding below in its range for any heights.
constexpr float kMetricCap = 64.0f;

// Distance from v to [lo, hi], 0 inside.
float Outside(float v, float lo, float hi) {
  if (v < lo) return lo - v;
  if (v > hi) return v - hi;
  return 0.0f;
}
}  // namespace

void TerrainSetLodScale(CTerrain* terrain, float scale) {
  // Written so that a NaN also becomes 0.1. The reciprocal is what is kept: 2 is stored as 0.5,
  // and 0.1 or less as 10.
  float x = scale > 0.1f ? scale : 0.1f;
  MathInv(x);
  s_lodScale = x;
  if (terrain) {
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    terrain->updateMgr.flags |= UPDATE_FLAG_LOD_PENDING;
  }
}

namespace ITerrain {

float TerrainGetLodScale() { return s_lodScale; }
void LodScaleReset() { s_lodScale = 1.0f; }

float LodMetric(const float eye[3], const float point[3]) {
  const float dx = point[0] - eye[0], dy = point[1] - eye[1], dz = point[2] - eye[2];
  const float s = dx * dx + dy * dy + dz * dz;
  float d = s;
  MathSqrt(d);
  float inv = 5000.0f * s_lodScale;
  MathInv(inv);
  // The second term grows with the fourth power of d: with s_lodScale at 1, d = 1000 adds only
  // 0.1, while d = 10000 adds 1000 and gives 2.2.
  return (d + 1e-13f * s * s) * inv;
}

uint32_t ChunkEvaluateLod(CTerrain* terrain, CChunk* chunk, const float eye[3]) {
  const float x0 = chunk->origin[0], top = chunk->origin[1];
  const float dx = Outside(eye[0], x0, x0 + kChunkSide);
  const float dy = Outside(eye[1], top - kChunkSide, top);
  // The larger of the two gaps, not their root sum. The eye's height plays no part, so an eye
  // anywhere above the chunk gets 0 and level 0.
  chunk->lodDistance = (dx > dy ? dx : dy) * s_lodScale;
  const int32_t quality = terrain->texMgr.m_texQuality;
  const bool high = quality >= 2;
  int32_t level = 0;
  if (chunk->lodDistance != 0.0f) {
    const float nearDistance = high ? LOD_NEAR_HIGH_QUALITY : LOD_NEAR_LOW_QUALITY;
    // At low quality a scaled distance of 4000 lies about 0.8 chunks past the near distance and
    // rounds up to level 1.
    float beyond = chunk->lodDistance - nearDistance;
    beyond = beyond > 0.0f ? beyond / kChunkSide : 0.0f;
    // Level 3 from 2 chunks on; the cap keeps the rounding in range for any eye.
    level = beyond > 3.0f ? 3 : int32_t(MathCeilUnsigned(beyond));
  }
  const int32_t oldLevel = chunk->texLevel;
  chunk->texLevel = level;
  const bool hadNearest = chunk->FlagTest(CHUNK_FLAG_NEAREST);
  if (high) {
    if (level == 0) {
      // Raised only on entering detail, so repeated evaluations at level 0 do not ask for it
      // again.
      if (!chunk->FlagTest(CHUNK_FLAG_DETAIL)) chunk->flags |= CHUNK_FLAG_AWAITING_DETAIL;
      chunk->flags |= CHUNK_FLAG_DETAIL | CHUNK_FLAG_NEAREST;
      return hadNearest ? 0 : 1;
    }
    chunk->flags &= ~(CHUNK_FLAG_AWAITING_DETAIL | CHUNK_FLAG_DETAIL | CHUNK_FLAG_NEAREST);
    // Leaving the nearest state needs new geometry, so 1 takes precedence over the 2 of a level
    // change.
    if (hadNearest) return 1;
    return level != oldLevel ? 2 : 0;
  }
  chunk->flags &= ~(CHUNK_FLAG_DETAIL | CHUNK_FLAG_AWAITING_DETAIL);
  if (level == 0)
    chunk->flags |= CHUNK_FLAG_NEAREST;
  else
    chunk->flags &= ~CHUNK_FLAG_NEAREST;
  return level != oldLevel ? 2 : 0;
}

bool ChunkRefineBoxes(CChunk* chunk, const float eye[3], uint32_t* edges) {
  const TerrainTables& tables = TerrainTablesGet();
  const float x0 = chunk->origin[0], top = chunk->origin[1];
  const float p00[3] = {x0, top, chunk->cornerAlt[0]};
  const float p10[3] = {x0 + kChunkSide, top, chunk->cornerAlt[1]};
  const float p01[3] = {x0, top - kChunkSide, chunk->cornerAlt[2]};
  const float p11[3] = {x0 + kChunkSide, top - kChunkSide, chunk->cornerAlt[3]};
  // Only the four corners are measured; each node's metric is interpolated bilinearly from these.
  const float m00 = LodMetric(eye, p00), m10 = LodMetric(eye, p10);
  const float m11 = LodMetric(eye, p11), m01 = LodMetric(eye, p01);
  CChunkBox& box = chunk->boxes[0];
  const CChunkBox& previous = chunk->boxes[1];
  box.leafCount = 1;
  box.boxHash = 0;
  memset(box.BoxMap(), 0, CHUNK_BOX_MAP_BYTES);
  const uint8_t* error = chunk->m_errorField;
  auto errorOf = [error](uint32_t node) { return node < QUAD_SPLIT_NODES ? int(error[node]) : 0; };
  // The walk is depth first: at most three siblings per level wait while the fourth is expanded,
  // so four entries per level are enough.
  uint32_t stack[4 * QUAD_LEVELS];
  unsigned top_ = 0;
  stack[top_++] = 0;
  *edges = 0;
  while (top_) {
    const uint32_t n = stack[--top_];
    const uint32_t b = tables.nodeSize[n];
    ASSERTMSG(b >= 2, "boxSize >= 2");
    const float u = float(tables.nodeCorner[n][0]) / 32.0f;
    const float w = float(tables.nodeCorner[n][1]) / 32.0f;
    const float rowTop = m00 + (m10 - m00) * u;
    const float rowBottom = m01 + (m11 - m01) * u;
    float v = (2.0f / 3.0f) * (rowTop + (rowBottom - rowTop) * w);
    // Written so that a NaN also takes the cap.
    if (!(v < kMetricCap)) v = kMetricCap;
    if (!(v > 0.0f)) v = 0.0f;
    // The box side wanted at this distance, a power of two: v = 5.3 gives 2 * 5 + 1 = 11, whose
    // highest bit is 8. Any v below 1 gives 1.
    uint32_t c = 1u << MathHighBitPos(2 * MathFloorUnsigned(v) + 1);
    if (c > b) c = b;
    if (c < b) {
      uint32_t p = n;
      // Follows first children down to the descendant of side c, the first of its group of four
      // siblings.
      for (uint32_t size = b; size > c; size >>= 1) p = 4 * p + 1;
      // Coarsen while a whole group of siblings is nearly as smooth as its parent.
      while (c < b) {
        // With a parent error of 20, siblings of 14 or more merge, but a single 13 stops the
        // coarsening.
        const int parentError = errorOf((p - 1) / 4);
        bool merge = true;
        for (uint32_t s = p; s < p + 4; ++s)
          if (parentError - errorOf(s) > LOD_COARSEN_SLACK) merge = false;
        if (!merge) break;
        p = (p - 1) / 4;
        c *= 2;
      }
    }
    // Comes after the merging so that a rough node is split even where distance and siblings would
    // leave it whole.
    if (c == b && error[n] > LOD_ROUGH_ERROR) c = b / 2;
    if (c < b) {
      if (!BoxIsSplit(&box, n)) ChunkBoxSplit(&box, n);
      if (!BoxIsSplit(&previous, n)) *edges |= tables.nodeEdgeBits[n];
      // Splitting a box of side 2 gives unit leaves, which are never pushed; this keeps the
      // assertion above true.
      if (b > 2)
        for (uint32_t k = 4; k >= 1; --k) stack[top_++] = 4 * n + k;
    } else if (BoxIsSplit(&previous, n)) {
      *edges |= tables.nodeEdgeBits[n];
    }
  }
  return box.leafCount != previous.leafCount || box.boxHash != previous.boxHash;
}

void ChunkRefine(CTerrain* terrain, CChunk* chunk, const float eye[3]) {
  CChunkBox& box = chunk->boxes[0];
  CChunkBox& previous = chunk->boxes[1];
  // Must come before box 0 is rewritten, because the refinement is compared against this copy.
  ChunkBoxCopy(&previous, &box);
  bool changed;
  uint32_t edges;
  if (chunk->FlagTest(CHUNK_FLAG_NEAREST)) {
    ChunkBoxSetFull(&box);
    // An all-ones hash stands for full boxes, so a chunk that stays nearest is not triangulated
    // again for that reason.
    changed = previous.boxHash != 0xFFFFFFFFu;
    edges = changed ? 15 : 0;
  } else {
    changed = ChunkRefineBoxes(chunk, eye, &edges);
  }
  ASSERTMSG(!chunk->m_splitsToBeSent, "!m_splitsToBeSent");
  // New geometry forces a triangulation even when the boxes came out the same; the flag is used up
  // here.
  if (chunk->FlagTest(CHUNK_FLAG_NEW_GEOMETRY)) {
    chunk->flags &= ~CHUNK_FLAG_NEW_GEOMETRY;
    changed = true;
  }
  if (chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED)) edges = 15;
  CUpdateMgr& update = terrain->updateMgr;
  if (changed) {
    // Points at the previous refinement while the new one waits in box 0 for triangulation.
    chunk->box = &previous;
    // The flag marks membership of decimateList, so a chunk already waiting is not added twice.
    if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
      chunk->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
      update.decimateList.Add({chunk->coord[0], chunk->coord[1]});
    }
  } else {
    ChunkBoxTakeChain(&box, &previous);
  }
  for (unsigned d = 0; d < DIRECTIONS; ++d) {
    if (!(edges & (1u << d))) continue;
    // Bit d of edges stands for direction d. A neighbour that is absent, not built or already
    // waiting is passed over.
    CChunk* other = chunk->neighbours[d];
    if (!other || !other->FlagTest(CHUNK_FLAG_BUILT) ||
        other->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
      continue;
    other->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
    update.decimateList.Add({other->coord[0], other->coord[1]});
  }
}

}  // namespace ITerrain
