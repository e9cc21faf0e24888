// The altitude query: the highest ground (the smallest z, since z grows
// downward) under a disc, over the full-resolution surface with its mean
// normal, or over the surface as it is drawn. Agents, props and zone models
// stand on these answers.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnterrain.h"

namespace ITerrain {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

float Min3(float a, float b, float c) { return std::min(a, std::min(b, c)); }

// The z of (b - a) x (p - a) in the ground plane.
float EdgeSide(const Vec3& a, const Vec3& b, float px, float py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// The walk of both altitude queries: the triangles' tests relative to the
// disc centre, and for the drawn surface the node test with its peak samples.
class AltitudeWalk : public TriangleWalk {
 public:
  AltitudeWalk(const MathCircle& disc, uint32_t flags) : m_disc(disc), m_flags(flags) {}

  bool Node(const CTerrain* terrain, const CChunk* chunk, uint32_t node, float x0, float y0,
            float side, bool* descend) override {
    const float r = m_disc.radius, r2 = r * r;
    const float left = x0 - m_disc.x, top = y0 - m_disc.y;
    const float right = left + side, bottom = top - side;
    auto inside = [r2](float x, float y) { return x * x + y * y < r2; };
    const unsigned corners = unsigned(inside(left, top)) + unsigned(inside(right, top)) +
                             unsigned(inside(left, bottom)) + unsigned(inside(right, bottom));
    if (corners == 4) {
      // Covered: its highest sample is the answer under it.
      *descend = false;
      const TerrainTables& tables = TerrainTablesGet();
      const CTiledGrid<float>& h = terrain->mapMgr.heights;
      const uint32_t sx = chunk->coord[0] * CHUNK_SIZE + tables.nodeCorner[node][0];
      const uint32_t sy = chunk->coord[1] * CHUNK_SIZE + tables.nodeCorner[node][1];
      if (tables.nodeSize[node] == 1) {
        m_lowest = std::min(m_lowest, Min3(h.At(sx, sy), h.At(sx + 1, sy), h.At(sx, sy + 1)));
        m_lowest = std::min(m_lowest, h.At(sx + 1, sy + 1));
      } else {
        const uint32_t v = std::min<uint32_t>(chunk->m_peakField[node], BINTREE_VERTICES - 1);
        m_lowest = std::min(m_lowest, h.At(chunk->coord[0] * CHUNK_SIZE + tables.vertexPos[v][0],
                                           chunk->coord[1] * CHUNK_SIZE + tables.vertexPos[v][1]));
      }
      return true;
    }
    if (corners) return true;
    return std::min(right, r) > std::max(left, -r) && std::max(bottom, -r) < std::min(top, r);
  }
  bool Meets(const Vec3 tri[3]) override {
    Vec3 p[3];
    Relative(tri, p);
    float lowest = kInfinity;
    return TriangleDiscLowest(p[0], p[1], p[2], m_disc.radius, 0, &lowest, nullptr);
  }
  bool Leaf(const Vec3 tri[3]) override {
    Vec3 p[3];
    Relative(tri, p);
    return TriangleDiscLowest(p[0], p[1], p[2], m_disc.radius, m_flags, &m_lowest, &m_normalSum);
  }

  float m_lowest = kInfinity;
  Vec3 m_normalSum = {0.0f, 0.0f, 0.0f};

 private:
  void Relative(const Vec3 tri[3], Vec3 out[3]) const {
    for (unsigned k = 0; k < 3; ++k) out[k] = {tri[k].x - m_disc.x, tri[k].y - m_disc.y, tri[k].z};
  }
  MathCircle m_disc;
  uint32_t m_flags;
};

// How far inside a disc a chunk lies to be answered as a whole: the disc's
// rim then stays a cell away from its triangles, so walking them would find
// just what the chunk's record holds.
constexpr float kCoverMargin = XY_DIST;
constexpr float kChunkWorld = XY_DIST * CHUNK_SIZE;

// The radius from which a disc round (x, y) covers every chunk of the map:
// a larger one finds the same.
float CoverRadius(const CTerrain* terrain, float x, float y) {
  const float* m = terrain->mapRect;
  const double dx = std::max(double(x) - m[0], m[2] - double(x));
  const double dy = std::max(double(y) - m[1], m[3] - double(y));
  return float(std::sqrt(dx * dx + dy * dy) + 2 * kCoverMargin);
}

// The disc with its radius raised to 1 and lowered to the map's cover
// radius (an infinite one too); false for one that is not a number. The
// cover radius is more than half a chunk's diagonal (the map is a chunk wide
// at least), so a smaller radius is left as it is.
bool QueryDisc(const CTerrain* terrain, const MathCircle& disc, MathCircle* out) {
  if (!std::isfinite(disc.x) || !std::isfinite(disc.y) || std::isnan(disc.radius)) return false;
  float radius = std::max(disc.radius, 1.0f);
  if (radius > kChunkWorld / 2) radius = std::min(radius, CoverRadius(terrain, disc.x, disc.y));
  *out = {disc.x, disc.y, radius};
  return true;
}

// Whether chunk (cx, cy) lies inside the disc by the cover margin (never for
// a disc too small to hold a chunk).
bool ChunkCovered(const CTerrain* terrain, uint32_t cx, uint32_t cy, const MathCircle& disc) {
  const float reach = disc.radius - kCoverMargin;
  if (!(reach > kChunkWorld / 2)) return false;
  const float x0 = terrain->mapRect[0] + kChunkWorld * float(cx);
  const float y1 = terrain->mapRect[3] - kChunkWorld * float(cy);
  const float dx = std::max(std::fabs(x0 - disc.x), std::fabs(x0 + kChunkWorld - disc.x));
  const float dy = std::max(std::fabs(y1 - disc.y), std::fabs(y1 - kChunkWorld - disc.y));
  return dx * dx + dy * dy < reach * reach;
}

// What the walk finds over the whole of chunk (cx, cy), from the terrain
// map's record, walked on first use with a disc two chunk widths round the
// chunk's middle (the lowest z does not depend on the disc once it covers
// the chunk; the normals only by rounding).
const TerrainChunkDisc& ChunkDisc(const CTerrain* terrain, uint32_t cx, uint32_t cy) {
  TArray<TerrainChunkDisc>& discs = terrain->mapMgr.chunkDiscs;
  const uint32_t chunksX = terrain->dims[0] / CHUNK_SIZE;
  if (discs.Empty()) {
    discs.SetCount(chunksX * (terrain->dims[1] / CHUNK_SIZE));
    for (TerrainChunkDisc& d : discs) d.filled = 0;
  }
  TerrainChunkDisc& d = discs[cy * chunksX + cx];
  if (!d.filled) {
    const MathCircle around = {terrain->mapRect[0] + kChunkWorld * (float(cx) + 0.5f),
                               terrain->mapRect[3] - kChunkWorld * (float(cy) + 0.5f),
                               2 * kChunkWorld};
    AltitudeWalk walk(around, TERRAIN_QUERY_ALTITUDE | TERRAIN_QUERY_NORMAL);
    const uint32_t coord[2] = {cx, cy};
    CellsWalkRect(terrain, coord, SampleRect{0, 0, terrain->dims[0], terrain->dims[1]}, &walk);
    d = {walk.m_lowest, walk.m_normalSum, 1};
  }
  return d;
}

// The floor of maps with flag 0x1: ground below z = 0 answers 0, facing up.
bool FloorRule(const CTerrain* terrain, float* altitude, Vec3* normal) {
  if (!(*altitude > 0) || !(terrain->mapFlags & 0x1)) return false;
  *altitude = 0;
  if (normal) *normal = {0.0f, 0.0f, -1.0f};
  return true;
}

}  // namespace

bool AltitudeQueryRect(const CTerrain* terrain, const MathCircle& disc, SampleRect* samples,
                       SampleRect* chunks) {
  ASSERTMSG(disc.radius != 0, "circle.radius");
  if (!std::isfinite(disc.x) || !std::isfinite(disc.y) || std::isnan(disc.radius)) return false;
  const float* m = terrain->mapRect;
  const float x0 = std::max(disc.x - disc.radius, m[0]), x1 = std::min(disc.x + disc.radius, m[2]);
  const float y0 = std::max(disc.y - disc.radius, m[1]), y1 = std::min(disc.y + disc.radius, m[3]);
  if (!(x0 < x1) || !(y0 < y1)) return false;
  *samples = {MathFloorUnsigned((x0 - m[0]) / XY_DIST), MathFloorUnsigned((m[3] - y1) / XY_DIST),
              MathCeilUnsigned((x1 - m[0]) / XY_DIST), MathCeilUnsigned((m[3] - y0) / XY_DIST)};
  *chunks = {samples->x0 >> CHUNK_SIZE_LOG2, samples->y0 >> CHUNK_SIZE_LOG2,
             (samples->x1 + CHUNK_SIZE - 1) >> CHUNK_SIZE_LOG2,
             (samples->y1 + CHUNK_SIZE - 1) >> CHUNK_SIZE_LOG2};
  return true;
}

bool EdgeDiscLowest(const Vec3& p, const Vec3& d, float r, float* lowest) {
  const float r2 = r * r;
  const float qx = p.x + d.x, qy = p.y + d.y;
  if (p.x * p.x + p.y * p.y < r2 && qx * qx + qy * qy < r2) {
    *lowest = std::min(*lowest, std::min(p.z, p.z + d.z));
    return true;
  }
  const float a = d.x * d.x + d.y * d.y;
  const float b = 2 * (p.x * d.x + p.y * d.y);
  const float c = p.x * p.x + p.y * p.y - r2;
  const float disc = b * b - 4 * a * c;
  if (disc < 0) return false;
  const float s = std::sqrt(disc);
  float roots[2];
  unsigned count = 0;
  if (a == 0) {
    // The stable form of the root; an edge without extent in the ground plane
    // (b then 0 too) has none.
    const float w = b > 0 ? -s : s;
    if (w - b != 0) roots[count++] = 2 * c / (w - b);
  } else {
    roots[count++] = (s - b) / (2 * a);
    roots[count++] = (-b - s) / (2 * a);
  }
  bool hit = false;
  for (unsigned i = 0; i < count; ++i) {
    const float t = roots[i];
    if (t >= 0 && t <= 1) {
      *lowest = std::min(*lowest, p.z + t * d.z);
      hit = true;
    }
  }
  return hit;
}

MathPlane PlaneFromTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  Vec3 a, b;
  MathVec3Sub(&a, p2, p1);
  MathVec3Sub(&b, p0, p1);
  Vec3 n = MathVec3Cross(a, b);
  MathVec3Normalize(&n);
  return {n.x, n.y, n.z, -MathVec3Dot(n, p0)};
}

Vec3 PlaneDiscLowest(const MathPlane& plane, float r) {
  const float ab = plane.nx * plane.nx + plane.ny * plane.ny;
  ASSERTMSG(ab != 0, "plane.y");
  const float z = -(plane.distance / plane.nz) - r * std::sqrt(ab) / std::fabs(plane.nz);
  const float k = -(plane.distance + z * plane.nz) / ab;
  return {k * plane.nx, k * plane.ny, z};
}

Vec3 TriangleNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  Vec3 a, b;
  MathVec3Sub(&a, p2, p1);
  MathVec3Sub(&b, p0, p1);
  const Vec3 n = MathVec3Cross(a, b);
  float inv = MathVec3Dot(n, n);
  MathInvSqrt(inv);
  return {n.x * inv, n.y * inv, n.z * inv};
}

bool TriangleDiscLowest(const Vec3& p0, const Vec3& p1, const Vec3& p2, float r, uint32_t flags,
                        float* lowest, Vec3* normalSum) {
  const Vec3* p[3] = {&p0, &p1, &p2};
  float e = kInfinity;
  bool hit = false;
  for (unsigned k = 0; k < 3; ++k) {
    Vec3 d;
    MathVec3Sub(&d, *p[(k + 1) % 3], *p[k]);
    hit |= EdgeDiscLowest(*p[k], d, r, &e);
  }
  bool vertexInside = false;
  if (!hit) {
    for (const Vec3* v : p) vertexInside |= v->x * v->x + v->y * v->y < r * r;
    if (vertexInside) {
      if (flags & TERRAIN_QUERY_ALTITUDE) *lowest = std::min(*lowest, Min3(p0.z, p1.z, p2.z));
    } else {
      // The centre must lie in the triangle.
      for (unsigned k = 0; k < 3; ++k)
        if (EdgeSide(*p[k], *p[(k + 1) % 3], 0, 0) > 0) return false;
    }
  }
  if ((flags & TERRAIN_QUERY_ALTITUDE) && !vertexInside) {
    *lowest = std::min(*lowest, e);
    const MathPlane plane = PlaneFromTriangle(p0, p1, p2);
    // Level, or so nearly level that the slope squares to 0 (heights apart by
    // a denormal amount): the rim point would divide by that square.
    if (plane.nx * plane.nx + plane.ny * plane.ny == 0) {
      *lowest = std::min(*lowest, p0.z);
    } else {
      const Vec3 q = PlaneDiscLowest(plane, r);
      bool inTriangle = true;
      for (unsigned k = 0; k < 3; ++k) inTriangle &= EdgeSide(*p[k], *p[(k + 1) % 3], q.x, q.y) <= 0;
      if (!hit || inTriangle) *lowest = std::min(*lowest, q.z);
    }
  }
  if (flags & TERRAIN_QUERY_NORMAL) {
    const Vec3 n = TriangleNormal(p0, p1, p2);
    normalSum->x += n.x;
    normalSum->y += n.y;
    normalSum->z += n.z;
  }
  return true;
}

bool TerrainQueryDisplayedAltitude(CTerrain* terrain, const MathCircle& disc, float* outAltitude) {
  ASSERTMSG(terrain, "terrainPtr");
  ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
  *outAltitude = 0;
  MathCircle d;
  SampleRect samples, chunks;
  if (!QueryDisc(terrain, disc, &d) || !AltitudeQueryRect(terrain, d, &samples, &chunks))
    return false;
  AltitudeWalk walk(d, TERRAIN_QUERY_ALTITUDE);
  TerrainStackAcquire(0);
  TerrainStackAcquire(1);
  walk.stacks[0] = static_cast<uint32_t*>(TerrainStackGet(0));
  walk.stacks[1] = static_cast<uint32_t*>(TerrainStackGet(1));
  bool found = false;
  for (uint32_t cy = chunks.y0; cy < chunks.y1; ++cy)
    for (uint32_t cx = chunks.x0; cx < chunks.x1; ++cx) {
      const uint32_t coord[2] = {cx, cy};
      found |= ChunkWalkTriangles(terrain, coord, samples, &walk);
    }
  TerrainStackRelease(1);
  TerrainStackRelease(0);
  float altitude = walk.m_lowest;
  if (FloorRule(terrain, &altitude, nullptr)) {
    *outAltitude = altitude;
    return true;
  }
  *outAltitude = found ? altitude : 0.0f;
  return found;
}

}  // namespace ITerrain

using namespace ITerrain;

bool TerrainQueryAltitude(const CTerrain* terrain, const MathCircle& disc, float* outAltitude,
                          Vec3* outNormal) {
  ASSERTMSG(terrain, "terrain");
  *outAltitude = 0;
  if (outNormal) *outNormal = {0.0f, 0.0f, 0.0f};
  // A negative radius acts as 1 like any radius below 1; a disc that is not a
  // number finds nothing. Chunks the disc covers answer from their record, so
  // a disc over the whole map costs a look-up per chunk.
  MathCircle d;
  SampleRect samples, chunks;
  if (!QueryDisc(terrain, disc, &d) || !AltitudeQueryRect(terrain, d, &samples, &chunks))
    return false;
  AltitudeWalk walk(d, TERRAIN_QUERY_ALTITUDE | (outNormal ? TERRAIN_QUERY_NORMAL : 0u));
  bool found = false;
  for (uint32_t cy = chunks.y0; cy < chunks.y1; ++cy)
    for (uint32_t cx = chunks.x0; cx < chunks.x1; ++cx) {
      if (ChunkCovered(terrain, cx, cy, d)) {
        const TerrainChunkDisc& whole = ChunkDisc(terrain, cx, cy);
        walk.m_lowest = std::min(walk.m_lowest, whole.lowest);
        walk.m_normalSum.x += whole.normalSum.x;
        walk.m_normalSum.y += whole.normalSum.y;
        walk.m_normalSum.z += whole.normalSum.z;
        found = true;
        continue;
      }
      const uint32_t coord[2] = {cx, cy};
      found |= CellsWalkRect(terrain, coord, samples, &walk);
    }
  if (outNormal && found) {
    Vec3 n = walk.m_normalSum;
    float inv = MathVec3Dot(n, n);
    MathInvSqrt(inv);
    *outNormal = {n.x * inv, n.y * inv, n.z * inv};
  }
  float altitude = walk.m_lowest;
  if (FloorRule(terrain, &altitude, outNormal)) {
    *outAltitude = altitude;
    return true;
  }
  *outAltitude = found ? altitude : 0.0f;
  return found;
}
