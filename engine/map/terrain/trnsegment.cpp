// The segment test: the first point where a 3-D segment enters the
// full-resolution ground (two triangles a cell) from above, whatever level of
// detail is drawn. The chunks the segment crosses are visited in order and
// rejected by their boxes; inside a chunk only the cells it crosses are read.
#include <algorithm>
#include <cmath>

#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnquery.h"
#include "engine/services/gridwalk.h"

namespace ITerrain {

namespace {
// The floor z = 0, facing up (z grows downward).
constexpr MathPlane kFloorPlane = {0.0f, 0.0f, -1.0f, 0.0f};
}  // namespace

bool IntervalsOverlap(float a, float b, float lo, float hi) {
  return std::max(a, b) >= lo && std::min(a, b) <= hi;
}

uint32_t SegmentHitsPlane(const MathPlane& plane, const Vec3& p0, const Vec3& p1, const Vec3& u,
                          float tmin, float* t) {
  if (plane.nx * u.x + plane.ny * u.y + plane.nz * u.z > 0) return 0;
  const float e0 = plane.nx * p0.x + plane.ny * p0.y + plane.nz * p0.z + plane.distance;
  const float e1 = plane.nx * p1.x + plane.ny * p1.y + plane.nz * p1.z + plane.distance;
  if ((e0 > 0 && e1 > 0) || (e0 < 0 && e1 < 0)) return 0;
  const float hit = e0 == e1 ? 0.0f : e0 / (e0 - e1);
  if (hit < tmin) return 0;
  *t = hit;
  return 1;
}

uint32_t ChunkSegmentHit(const CTerrain* terrain, const uint32_t coord[2], const Vec3& p0,
                         const Vec3& p1, const Vec3& delta, const Vec3& u, float tmin, float* t) {
  const TerrainChunkBounds b = TerrainMapGetChunkBounds(terrain->mapMgr, terrain->mapRect, coord);
  if (!IntervalsOverlap(p0.x, p1.x, b.x0, b.x1) || !IntervalsOverlap(p0.y, p1.y, b.y0, b.y1) ||
      !IntervalsOverlap(p0.z, p1.z, b.minHeight, b.maxHeight))
    return 0;
  GridWalker walker;
  const float rect[4] = {b.x0, b.y0, b.x1, b.y1};
  const uint32_t cells[2] = {CHUNK_SIZE, CHUNK_SIZE};
  walker.Init(rect, cells);
  if (!walker.BeginSegment(Vec2{p0.x, p0.y}, Vec2{p1.x, p1.y})) return 0;
  const CTiledGrid<float>& heights = terrain->mapMgr.heights;
  const uint32_t sx0 = coord[0] * CHUNK_SIZE, sy0 = coord[1] * CHUNK_SIZE;
  // The part of the segment over a cell lies within a cell's diagonal (and a
  // unit either side, for rounding) of where the walk enters it.
  const float groundLength = std::sqrt(delta.x * delta.x + delta.y * delta.y);
  const float invLength = groundLength > 0 ? 1.0f / groundLength : 0.0f;
  const float span = (XY_DIST * 1.4143f + 2.0f) * invLength;
  do {
    float c[4];
    walker.GetCellRect(c);
    const float cx0 = c[0], cy0 = c[1], cx1 = c[2], cy1 = c[3];
    const uint32_t sx = sx0 + walker.m_cell[0], sy = sy0 + walker.m_cell[1];
    const Vec3 p00 = {cx0, cy1, heights.At(sx, sy)};
    const Vec3 p10 = {cx1, cy1, heights.At(sx + 1, sy)};
    const Vec3 p01 = {cx0, cy0, heights.At(sx, sy + 1)};
    const Vec3 p11 = {cx1, cy0, heights.At(sx + 1, sy + 1)};
    if (invLength > 0) {
      // A segment wholly above the cell's lowest corner (smaller z) over the
      // cell cannot enter its ground there: no planes to build.
      const float entry = 1.0f - (walker.m_remaining + 1.0f) * invLength;
      const float zEntry = p0.z + std::clamp(entry, 0.0f, 1.0f) * delta.z;
      const float zExit = p0.z + std::clamp(entry + span, 0.0f, 1.0f) * delta.z;
      const float ground = std::min(std::min(p00.z, p10.z), std::min(p01.z, p11.z));
      const float zMax = std::max(zEntry, zExit);
      if (zMax + 0.01f + 1e-5f * std::fabs(zMax) < ground) continue;
    }
    MathPlane plane;
    float hit;
    MathPlaneFromPoints(&plane, p00, p10, p01);
    if (SegmentHitsPlane(plane, p0, p1, u, tmin, &hit)) {
      const float x = p0.x + hit * delta.x, y = p0.y + hit * delta.y;
      if (x >= cx0 && y <= cy1 && (y - cy1) >= (x - cx1)) {
        *t = hit;
        return 1;
      }
    }
    MathPlaneFromPoints(&plane, p10, p11, p01);
    if (SegmentHitsPlane(plane, p0, p1, u, tmin, &hit)) {
      const float x = p0.x + hit * delta.x, y = p0.y + hit * delta.y;
      if (x <= cx1 && y >= cy0 && (y - cy0) <= (x - cx0)) {
        *t = hit;
        return 1;
      }
    }
  } while (walker.Next());
  return 0;
}

uint32_t TerrainSegmentHit(const CTerrain* terrain, const Vec3& p0, const Vec3& p1, float tmin,
                           float* t) {
  *t = 0;
  // Points come from the server and the camera: anything not a number meets
  // nothing rather than reaching the walker's rounding.
  if (!QueryPointFinite(p0) || !QueryPointFinite(p1) || std::isnan(tmin)) return 0;
  GridWalker walker;
  walker.Init(terrain->mapRect, terrain->chunkDims);
  if (!walker.BeginSegment(Vec2{p0.x, p0.y}, Vec2{p1.x, p1.y})) return 0;
  const Vec3 delta = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
  Vec3 u = {0.0f, 0.0f, 0.0f};
  // A segment of length 0 keeps the zero direction (the fast normalisation
  // has no zero test): it counts where it lies on a plane.
  if (MathVec3Dot(delta, delta) > 0) {
    u = delta;
    MathVec3NormalizeFast(&u);
  }
  bool floorHit = false;
  float floorT = 0;
  if (terrain->mapFlags & 0x1) {
    float hit;
    if (SegmentHitsPlane(kFloorPlane, p0, p1, u, tmin, &hit)) {
      const float x = p0.x + hit * delta.x, y = p0.y + hit * delta.y;
      const float* r = terrain->mapRect;
      if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) {
        floorHit = true;
        floorT = hit;
      }
    }
  }
  do {
    float hit;
    if (ChunkSegmentHit(terrain, walker.m_cell, p0, p1, delta, u, tmin, &hit)) {
      *t = floorHit && floorT < hit ? floorT : hit;
      return 1;
    }
  } while (walker.Next());
  if (!floorHit) return 0;
  *t = floorT;
  return 1;
}

}  // namespace ITerrain
