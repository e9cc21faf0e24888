// The line queries: the ray and segment hits (wrappers of the segment test)
// and the profile of a ground line: the points where it crosses the edges of
// the displayed triangles, each with its height, traced chunk by chunk with
// the grid walker and triangle by triangle through each chunk's current
// triangulation. Paths are drawn and tested along these profiles.
#include <algorithm>
#include <cmath>

#include "engine/map/terrain/trngeometry.h"
#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnterrain.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/services/gridwalk.h"

namespace ITerrain {

namespace {

constexpr float kChunkWorld = XY_DIST * CHUNK_SIZE;
constexpr float kLineCoincide = 0.0001f;
constexpr unsigned kNodeStackEntries = 4 * QUAD_LEVELS + 4;

struct LineTraceState {
  float x0, y0, x1, y1;  // the chunk's world rectangle
  Vec2 point;            // the current ground point
  Vec2 displacement;     // what remains of the line
  const CTerrain* terrain;
  const CChunk* chunk;
  const CChunkBox* box;
  uint32_t node;
  uint32_t triangle;
};

Vec2 LineTraceLocal(const LineTraceState& s, const Vec2& point) {
  return {std::clamp(point.x - s.x0, 0.0f, kChunkWorld), std::clamp(s.y1 - point.y, 0.0f, kChunkWorld)};
}

// The triangle's world vertices and its edges E0 = V1 - V0, E1 = V2 - V1,
// E2 = V0 - V2.
void LineTriangleGeometry(const LineTraceState& s, Vec3 v[3], Vec3 e[3]) {
  const TerrainTables& tables = TerrainTablesGet();
  const uint32_t size = tables.nodeSize[s.node];
  const uint32_t px = tables.nodeCorner[s.node][0], py = tables.nodeCorner[s.node][1];
  const uint32_t sx0 = s.chunk->coord[0] * CHUNK_SIZE, sy0 = s.chunk->coord[1] * CHUNK_SIZE;
  for (unsigned k = 0; k < 3; ++k) {
    const uint32_t id = tables.triVerts[s.triangle][k];
    const uint32_t sx = px + tables.vertexPos[id][0] * size / CHUNK_SIZE;
    const uint32_t sy = py + tables.vertexPos[id][1] * size / CHUNK_SIZE;
    v[k] = {s.chunk->origin[0] + XY_DIST * float(sx), s.chunk->origin[1] - XY_DIST * float(sy),
            s.terrain->mapMgr.heights.At(sx0 + sx, sy0 + sy)};
  }
  for (unsigned k = 0; k < 3; ++k) MathVec3Sub(&e[k], v[(k + 1) % 3], v[k]);
}

bool LineTraceStep(LineTraceState* s, TArray<Vec3>* buffer) {
  Vec3 v[3], e[3];
  LineTriangleGeometry(*s, v, e);
  float edgeRange[3][2], lineRange[3][2];
  int first = -1, last = -1;
  for (int k = 2; k >= 0; --k) {
    if (!SegmentIntersect2(Vec2{v[k].x, v[k].y}, Vec2{e[k].x, e[k].y}, s->point, s->displacement,
                           edgeRange[k], lineRange[k]))
      continue;
    if (first < 0 || lineRange[k][0] < lineRange[first][0]) first = k;
    if (last < 0 || lineRange[k][1] > lineRange[last][1]) last = k;
  }
  if (first < 0) {
    // The line ends in this triangle: its end on the triangle's plane.
    const float x = s->point.x + s->displacement.x, y = s->point.y + s->displacement.y;
    const Vec3 n = MathVec3Cross(e[0], e[1]);
    const float z = v[0].z - (n.x * (x - v[0].x) + n.y * (y - v[0].y)) / n.z;
    buffer->Add(Vec3{x, y, z});
    s->displacement = {0.0f, 0.0f};
    return false;
  }
  const float sf = edgeRange[first][0];
  buffer->Add(Vec3{v[first].x + sf * e[first].x, v[first].y + sf * e[first].y,
                   v[first].z + sf * e[first].z});
  const float sl = edgeRange[last][1], tl = lineRange[last][1];
  s->point = {v[last].x + sl * e[last].x, v[last].y + sl * e[last].y};
  s->displacement = {s->displacement.x * (1 - tl), s->displacement.y * (1 - tl)};
  // One unit on, into the next triangle.
  float inv = MathVec2Dot(s->displacement, s->displacement);
  if (inv > 0) {
    MathInvSqrt(inv);
    const Vec2 step = {s->displacement.x * inv, s->displacement.y * inv};
    s->point = {s->point.x + step.x, s->point.y + step.y};
    s->displacement = {s->displacement.x - step.x, s->displacement.y - step.y};
  }
  if (s->point.x < s->x0 || s->point.x > s->x1 || s->point.y < s->y0 || s->point.y > s->y1)
    return false;
  const Vec2 local = LineTraceLocal(*s, s->point);
  const uint32_t node = LeafNodeAt(s->box, local);
  const uint32_t triangle = LeafTriangleAt(s->box, node, local);
  if (tl >= 0 && (node != s->node || triangle != s->triangle)) {
    s->node = node;
    s->triangle = triangle;
    return true;
  }
  s->point = {s->point.x + s->displacement.x, s->point.y + s->displacement.y};
  s->displacement = {0.0f, 0.0f};
  return true;
}

}  // namespace

void LineVerticesAppend(const Vec3* points, uint32_t count, TArray<Vec3>* out) {
  for (uint32_t i = 0; i < count; ++i) {
    if (count > 2 && i + 1 < count) {
      const Vec3& a = points[i];
      const Vec3& b = points[i + 1];
      if (std::fabs(a.x - b.x) <= 0.1f && std::fabs(a.y - b.y) <= 0.1f &&
          std::fabs(a.z - b.z) <= 0.1f)
        continue;
    }
    out->Add(points[i]);
  }
}

bool SegmentOverlap2(const Vec2& v, const Vec2& e, const Vec2& q, const Vec2& r, float s[2],
                     float t[2]) {
  ASSERTMSG(e.x != 0 || e.y != 0, "seg1Ray.y");
  // On the edge's x axis when it has extent there, else on its y axis.
  const bool onX = e.x != 0;
  const float ev = onX ? e.x : e.y, vv = onX ? v.x : v.y, qv = onX ? q.x : q.y;
  const float rv = onX ? r.x : r.y;
  const float across = onX ? v.y + (q.x - v.x) / e.x * e.y : v.x + (q.y - v.y) / e.y * e.x;
  if (std::fabs(across - (onX ? q.y : q.x)) > kLineCoincide) return false;
  if (rv == 0) return false;  // a line of no length crosses nothing
  s[0] = (qv - vv) / ev;
  s[1] = (qv + rv - vv) / ev;
  t[0] = (vv - qv) / rv;
  t[1] = (vv + ev - qv) / rv;
  for (float* range : {s, t}) {
    if (range[0] > range[1]) std::swap(range[0], range[1]);
    range[0] = std::clamp(range[0], 0.0f, 1.0f);
    range[1] = std::clamp(range[1], 0.0f, 1.0f);
  }
  return true;
}

bool SegmentIntersect2(const Vec2& v, const Vec2& e, const Vec2& q, const Vec2& r, float s[2],
                       float t[2]) {
  if (r.x == 0 && r.y == 0) return false;
  const float l = e.x * r.y - e.y * r.x;
  if (l == 0) return SegmentOverlap2(v, e, q, r, s, t);
  const float ex = v.x - q.x, ey = v.y - q.y;
  s[0] = s[1] = (r.x * ey - r.y * ex) / l;
  t[0] = t[1] = (e.x * ey - ex * e.y) / l;
  return s[0] >= 0 && s[0] <= 1 && t[0] >= 0 && t[0] <= 1;
}

bool BintreeTriangleContains(uint32_t node, uint32_t t, const Vec2& local) {
  const TerrainTables& tables = TerrainTablesGet();
  const uint32_t size = tables.nodeSize[node];
  const uint32_t nx = tables.nodeCorner[node][0], ny = tables.nodeCorner[node][1];
  const float u = local.x - XY_DIST * float(nx + ((size * tables.testCorner[t][0]) >> 5));
  const float v = local.y - XY_DIST * float(ny + ((size * tables.testCorner[t][1]) >> 5));
  const float b = XY_DIST * float((tables.testSide[t] * size) >> 5);
  if (!(u >= 0 && u <= b && v >= 0 && v <= b)) return false;
  switch (tables.testCode[t]) {
    case 0: return u + v <= b;
    case 1: return u + v >= b;
    case 2: return u <= v;
    case 3: return u >= v;
    case 4: return u + v <= b && u <= v;
    case 5: return u + v <= b && u >= v;
    case 6: return u + v >= b && u >= v;
    case 7: return u + v >= b && u <= v;
    default: ErrAssert("No valid case for switch variable 'triIndex'", __FILE__, __LINE__);
  }
}

uint32_t LeafNodeAt(const CChunkBox* box, const Vec2& local) {
  if (!BoxIsSplit(box, 0)) return 0;
  const TerrainTables& tables = TerrainTablesGet();
  uint32_t stack[kNodeStackEntries];
  unsigned top = 0;
  for (uint32_t n = 1; n <= 4; ++n) stack[top++] = n;  // node 4 on top
  while (top) {
    const uint32_t n = stack[--top];
    const float side = XY_DIST * float(tables.nodeSize[n]);
    const float u = local.x - XY_DIST * float(tables.nodeCorner[n][0]);
    const float v = local.y - XY_DIST * float(tables.nodeCorner[n][1]);
    if (!(u >= 0 && u <= side && v >= 0 && v <= side)) continue;
    if (n >= QUAD_SPLIT_NODES || !BoxIsSplit(box, n)) return n;
    for (uint32_t k = 1; k <= 4 && top < kNodeStackEntries; ++k) stack[top++] = 4 * n + k;
  }
  // The local point is clamped into the chunk, so some leaf holds it; should
  // rounding leave it in none, the whole chunk answers.
  return 0;
}

uint32_t LeafTriangleAt(const CChunkBox* box, uint32_t node, const Vec2& local) {
  const TerrainTables& tables = TerrainTablesGet();
  const uint32_t size = tables.nodeSize[node];
  const uint32_t deepest = (4 * size * size - 2) / 2 - 1;
  uint32_t stack[2 * 2 * QUAD_LEVELS + 4];
  unsigned top = 0;
  stack[top++] = 0;
  stack[top++] = 1;  // triangle 1 on top
  while (top) {
    const uint32_t t = stack[--top];
    if (!BintreeTriangleContains(node, t, local)) continue;
    if (t >= deepest || !BoxHasTriangle(box, node, 2 * t + 2)) return t;
    stack[top++] = 2 * t + 3;
    stack[top++] = 2 * t + 2;
  }
  return 0;
}

bool TerrainTraceLine(CTerrain* terrain, const Vec3& start, const Vec3& end, TArray<Vec3>* buffer) {
  if (!QueryPointFinite(start) || !QueryPointFinite(end)) return false;
  GridWalker walker;
  walker.Init(terrain->mapRect, terrain->chunkDims);
  if (!walker.BeginSegment(Vec2{start.x, start.y}, Vec2{end.x, end.y})) return false;
  buffer->Clear();
  float z = 0;
  TerrainQueryDisplayedAltitude(terrain, MathCircle{walker.m_point.x, walker.m_point.y, 0}, &z);
  buffer->Add(Vec3{walker.m_point.x, walker.m_point.y, z});
  TerrainStackAcquire(0);
  do {
    CChunk* chunk = terrain->chunkMgr.Get(walker.m_cell[0], walker.m_cell[1]);
    // No record, or a triangulation the update could not make current: no points.
    if (!chunk || !UpdateMgrFlushChunk(terrain, chunk, 0) || !chunk->box) continue;
    LineTraceState s;
    s.x0 = chunk->origin[0];
    s.y0 = chunk->origin[1] - kChunkWorld;
    s.x1 = chunk->origin[0] + kChunkWorld;
    s.y1 = chunk->origin[1];
    s.point = walker.m_point;
    s.displacement = {walker.m_dir.x * walker.m_remaining, walker.m_dir.y * walker.m_remaining};
    s.terrain = terrain;
    s.chunk = chunk;
    s.box = chunk->box;
    const Vec2 local = LineTraceLocal(s, s.point);
    s.node = LeafNodeAt(s.box, local);
    s.triangle = LeafTriangleAt(s.box, s.node, local);
    // Each step leaves a triangle; a chunk holds at most 2048 of them along a
    // line, far fewer than the cap.
    for (uint32_t step = 0; step < LINE_TRACE_MAX_STEPS; ++step) {
      if (!LineTraceStep(&s, buffer)) break;
      if (MathVec2Dot(s.displacement, s.displacement) < 10) break;
    }
  } while (walker.Next());
  TerrainStackRelease(0);
  return true;
}

}  // namespace ITerrain

using namespace ITerrain;

bool TerrainQueryRay(const CTerrain* terrain, const Vec3& start, const Vec3& vector,
                     float* distance) {
  ASSERTMSG(terrain, "terrain");
  if (!(*distance > 0)) return false;
  const float d = std::min(*distance, TERRAIN_RAY_MAX);
  const Vec3 end = {start.x + d * vector.x, start.y + d * vector.y, start.z + d * vector.z};
  float t;
  if (!TerrainSegmentHit(terrain, start, end, 0, &t)) return false;
  *distance = t * d;
  return true;
}

bool TerrainQuerySegment(const CTerrain* terrain, const Vec3& a, const Vec3& b, float* fraction) {
  ASSERTMSG(terrain, "terrain");
  float t;
  if (!TerrainSegmentHit(terrain, a, b, 0, &t)) return false;
  *fraction = t;
  return true;
}

void TerrainQueryLineVertices(const CTerrain* terrain, const Vec3& a, const Vec3& b,
                              TArray<Vec3>* out) {
  ASSERTMSG(terrain, "terrainPtr");
  ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
  ASSERTMSG(out, "lineVertices");
  TArray<Vec3>& buffer = LineTraceBuffer();
  // The trace makes chunks' triangulations current, which runs the terrain's
  // update: the terrain is the map's own, held const only by its callers.
  if (TerrainTraceLine(const_cast<CTerrain*>(terrain), a, b, &buffer))
    LineVerticesAppend(buffer.Data(), buffer.Count(), out);
  if (out->Count() < 2) {
    out->Clear();
    out->Add(Vec3{a.x, a.y, 0.0f});
    out->Add(Vec3{b.x, b.y, 0.0f});
  }
}
