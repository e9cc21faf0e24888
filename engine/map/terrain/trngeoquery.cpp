// The ground under a region: the triangles of a circle or a quadrilateral as
// a position-only geoset (the drawn triangulation where a chunk record
// exists, full-resolution cells elsewhere), the upward normal under a point
// and the weighted normal under a circle, and the walkers over a chunk's
// triangles that the altitude query reuses with its own tests.
#include <algorithm>
#include <cmath>

#include "base/os/exe/mem.h"
#include "base/rtl/bytehash.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/map/terrain/trngeometry.h"
#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/map/terrain/trnwindow.h"

namespace ITerrain {

namespace {
constexpr float kChunkWorld = XY_DIST * CHUNK_SIZE;
// Deeper than any walk: four nodes a level below the root's children, two
// triangles a bintree level.
constexpr unsigned kNodeStack = 4 * QUAD_LEVELS + 4;
constexpr unsigned kTriStack = 2 * 2 * QUAD_LEVELS + 4;

// Sample rows run down from the map's top edge, so y falls as sy grows. Indices up to and
// including dims are used, because a cell reads the sample past it on both axes.
Vec3 SamplePoint(const CTerrain* terrain, uint32_t sx, uint32_t sy) {
  return {terrain->mapRect[0] + XY_DIST * float(sx), terrain->mapRect[3] - XY_DIST * float(sy),
          terrain->mapMgr.heights.At(sx, sy)};
}
}  // namespace

// Triangle ids form a binary tree with roots 0 and 1, and the children of t are 2t+2 and 2t+3. A
// node of size s has 2s² finest triangles, which makes 2 + 4 + ... + 2s² = 4s² - 2 ids. Size 2
// gives 14, so triangle 6 would have children 14 and 15. The range check answers false for these,
// which ends the descent before it reads another node's bits.
bool BoxHasTriangle(const CChunkBox* box, uint32_t node, uint32_t t) {
  const TerrainTables& tables = TerrainTablesGet();
  const uint32_t size = tables.nodeSize[node];
  if (t >= 4 * size * size - 2) return false;
  const uint32_t bit = tables.nodeTriBitOffset[node] + t;
  return (box->triMap[bit >> 3] >> (bit & 7)) & 1;
}

// Rectangles are half-open. Disjoint inputs give a start at or past the end, so test with < or
// loop on it; subtracting the unsigned ends would wrap.
SampleRect RectIntersect(const SampleRect& a, const SampleRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The corners come as top-left, top-right, bottom-left, bottom-right, and the cell is cut from
// top-right to bottom-left. Both triangles run clockwise with y up, which the inside tests rely
// on. Each Leaf runs before the results are joined, so a hit in the first doesn't hide the second.
bool TriangleWalk::Cell(const Vec3 corners[4]) {
  const Vec3 a[3] = {corners[0], corners[1], corners[2]};
  const Vec3 b[3] = {corners[1], corners[3], corners[2]};
  const bool first = Leaf(a);
  const bool second = Leaf(b);
  return first || second;
}

// The full-resolution path takes no account of the chunk's triangulation. The rectangle is in map
// samples and may reach past the chunk, as the intersection keeps only this chunk's cells. An
// empty intersection returns false.
bool CellsWalkRect(const CTerrain* terrain, const uint32_t coord[2], const SampleRect& rect,
                   TriangleWalk* walk) {
  const SampleRect chunk = {coord[0] * CHUNK_SIZE, coord[1] * CHUNK_SIZE,
                            coord[0] * CHUNK_SIZE + CHUNK_SIZE, coord[1] * CHUNK_SIZE + CHUNK_SIZE};
  const SampleRect r = RectIntersect(rect, chunk);
  bool found = false;
  for (uint32_t y = r.y0; y < r.y1; ++y) {
    for (uint32_t x = r.x0; x < r.x1; ++x) {
      const Vec3 corners[4] = {SamplePoint(terrain, x, y), SamplePoint(terrain, x + 1, y),
                               SamplePoint(terrain, x, y + 1), SamplePoint(terrain, x + 1, y + 1)};
      found |= walk->Cell(corners);
    }
  }
  return found;
}

// Searches the split quadtree first, then the triangle tree of each leaf node it keeps. The
// rectangle limits only the full-resolution fallback; on the triangulated path, the walk's Node
// and Meets do the culling. Returns true when a leaf triangle was accepted or a node was settled
// without a search.
bool ChunkWalkTriangles(CTerrain* terrain, const uint32_t coord[2], const SampleRect& rect,
                        TriangleWalk* walk) {
  CChunk* chunk = terrain->chunkMgr.Get(coord[0], coord[1]);
  // A chunk the update could not triangulate may hold a stale triangle map:
  // its cells answer as if it had no record.
  if (!chunk || !UpdateMgrFlushChunk(terrain, chunk, 0) || !chunk->box)
    return CellsWalkRect(terrain, coord, rect, walk);
  const TerrainTables& tables = TerrainTablesGet();
  const CChunkBox* box = chunk->box;
  const CTiledGrid<float>& heights = terrain->mapMgr.heights;
  const uint32_t sx0 = coord[0] * CHUNK_SIZE, sy0 = coord[1] * CHUNK_SIZE;
  uint32_t localNodes[kNodeStack], localTris[kTriStack];
  // A walk may bring its own stacks, which then need at least kNodeStack and kTriStack entries,
  // since those are the limits checked below.
  uint32_t* nodeStack = walk->stacks[0] ? walk->stacks[0] : localNodes;
  uint32_t* triStack = walk->stacks[1] ? walk->stacks[1] : localTris;
  bool found = false;

  auto leaf = [&](uint32_t node) {
    const uint32_t size = tables.nodeSize[node];
    const uint32_t px = tables.nodeCorner[node][0], py = tables.nodeCorner[node][1];
    unsigned top = 0;
    // Root 1 goes in first so that root 0 is popped first.
    triStack[top++] = 1;
    triStack[top++] = 0;
    while (top) {
      const uint32_t t = triStack[--top];
      if (!BoxHasTriangle(box, node, t)) continue;
      Vec3 tri[3];
      for (unsigned k = 0; k < 3; ++k) {
        const uint32_t v = tables.triVerts[t][k];
        // Table vertices are laid out for a node as large as the chunk and are scaled down to this
        // one. In a node of size 8, table position 16 becomes 16 * 8 / 32 = 4 samples from the
        // corner.
        const uint32_t sx = px + tables.vertexPos[v][0] * size / CHUNK_SIZE;
        const uint32_t sy = py + tables.vertexPos[v][1] * size / CHUNK_SIZE;
        tri[k] = {chunk->origin[0] + XY_DIST * float(sx), chunk->origin[1] - XY_DIST * float(sy),
                  heights.At(sx0 + sx, sy0 + sy)};
      }
      // A present first child means the triangle was split, so only its descendants are ground.
      // Meets is asked with the parent's corners, and a false answer drops the whole subtree.
      // Children cover the same plan area but bring in another sample's height, so an override
      // that looks at height must allow for that. The ones in this file use only x and y.
      if (BoxHasTriangle(box, node, 2 * t + 2)) {
        if (top + 2 <= kTriStack && walk->Meets(tri)) {
          triStack[top++] = 2 * t + 3;
          triStack[top++] = 2 * t + 2;
        }
      } else if (walk->Leaf(tri)) {
        found = true;
      }
    }
  };
  // The node's answer: false to drop it, true to search it (its children or
  // its triangles).
  auto node = [&](uint32_t n) {
    // Node receives the top-left corner, so the square reaches from y0 down to y0 minus the side.
    const float x0 = chunk->origin[0] + XY_DIST * float(tables.nodeCorner[n][0]);
    const float y0 = chunk->origin[1] - XY_DIST * float(tables.nodeCorner[n][1]);
    bool descend = true;
    if (!walk->Node(terrain, chunk, n, x0, y0, XY_DIST * float(tables.nodeSize[n]), &descend))
      return false;
    // Node can accept a square and clear descend, which settles it as found without visiting its
    // triangles.
    if (!descend) found = true;
    return descend;
  };

  // An unsplit root is itself the only leaf. A split root is never offered to Node; the search
  // starts with its four children.
  if (!BoxIsSplit(box, 0)) {
    if (node(0)) leaf(0);
    return found;
  }
  unsigned top = 0;
  for (uint32_t n = 1; n <= 4; ++n) nodeStack[top++] = 5 - n;  // node 1 on top
  while (top) {
    const uint32_t n = nodeStack[--top];
    if (!node(n)) continue;
    if (BoxIsSplit(box, n) && top + 4 <= kNodeStack) {
      for (uint32_t k = 4; k >= 1; --k) nodeStack[top++] = 4 * n + k;  // 4n+1 on top
    } else {
      leaf(n);
    }
  }
  return found;
}

// The rectangle must already be clipped to the map, because the quotients go through unsigned
// rounding. Row numbers grow downwards, so the first row comes from the upper edge rect[3]. Starts
// round down and ends round up: an x span from 0.5 to 1.2 chunks gives columns 0 to 2, end
// excluded. The output is written even when the answer is false.
bool ChunkRangeOfRect(const CTerrain* terrain, const float rect[4], SampleRect* chunks) {
  const float* m = terrain->mapRect;
  const SampleRect range = {MathFloorUnsigned((rect[0] - m[0]) / kChunkWorld),
                            MathFloorUnsigned((m[3] - rect[3]) / kChunkWorld),
                            MathCeilUnsigned((rect[2] - m[0]) / kChunkWorld),
                            MathCeilUnsigned((m[3] - rect[1]) / kChunkWorld)};
  const ChunkRect w = UpdateMgrWindow(terrain->updateMgr);
  *chunks = RectIntersect(range, SampleRect{w.x0, w.y0, w.x1, w.y1});
  return chunks->x0 < chunks->x1 && chunks->y0 < chunks->y1;
}

// Returns 0 when the caller's geoset already holds this list and stays as it is, 1 when it was
// replaced. The caller has to keep geoset and hash together between calls, because a match of the
// hash alone decides that nothing changed. The list must not be empty.
uint32_t GeoListBuildGeoset(const TArray<Vec3>& list, HandleRec** geoset, uint32_t* hash) {
  const uint32_t count = list.Count();
  ASSERTMSG(count, "count");
  // The limit also keeps each vertex number within the 16-bit indices.
  ASSERTMSG(count < 16 * 1024, "count < 16 * 1024");
  const uint32_t h = ByteHash(list.Data(), size_t(count) * sizeof(Vec3)) ^ count;
  if (*geoset && h == *hash) return 0;
  *hash = h;
  if (*geoset) HandleClose(*geoset);
  // The index block holds an even number of entries; the pad repeats the last.
  const uint32_t alloc = (count + 1) & ~1u;
  // With 9 vertices, 10 entries are allocated and the last two are both 8, while the geoset is
  // told of 9. The block is handed over with the adopt flag and must not be freed here.
  uint16_t* indices = static_cast<uint16_t*>(ALLOC(sizeof(uint16_t) * alloc));
  for (uint32_t i = 0; i < alloc; ++i) indices[i] = uint16_t(i < count ? i : count - 1);
  *geoset = GrGeosetCreate(count, GR_FVF_POSITION, list.Data(), count, indices,
                           GR_GEOSET_ADOPT_INDICES);
  return 1;
}

}  // namespace ITerrain

using namespace ITerrain;

namespace {

bool FiniteCircle(const MathCircle& c) {
  return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.radius);
}

// The rectangle clipped to the map; false when nothing of it remains.
bool ClipToMap(const CTerrain* terrain, float x0, float y0, float x1, float y1, float out[4]) {
  const float* m = terrain->mapRect;
  out[0] = std::max(x0, m[0]);
  out[1] = std::max(y0, m[1]);
  out[2] = std::min(x1, m[2]);
  out[3] = std::min(y1, m[3]);
  // The comparison is strict, so a rectangle that only touches the map's border has nothing left.
  return out[0] < out[2] && out[1] < out[3];
}

// The sample rectangle of cells under a world rectangle within the map.
SampleRect SamplesOf(const CTerrain* terrain, const float r[4]) {
  const float* m = terrain->mapRect;
  // Cells are counted from the top-left and the end is excluded. An x span from 1.5 to 3.2 cell
  // widths gives 1 to 4, that is cells 1, 2 and 3.
  return {MathFloorUnsigned((r[0] - m[0]) / XY_DIST), MathFloorUnsigned((m[3] - r[3]) / XY_DIST),
          MathCeilUnsigned((r[2] - m[0]) / XY_DIST), MathCeilUnsigned((m[3] - r[1]) / XY_DIST)};
}

// Right is meant with y up: for the edge (0,0) to (0,1), the point (1,0) is right of it. A point
// on the edge's line is not.
bool PointRightOfEdge(const Vec2& p, const Vec2& a, const Vec2& b) {
  return (b.y - a.y) * (p.x - a.x) > (p.y - a.y) * (b.x - a.x);
}

// The corners must be convex and clockwise with y up. In the other order, no point passes, and a
// shape lying wholly inside the quadrilateral goes unnoticed.
bool PointInQuad(const Vec2& p, const Vec2 q[4]) {
  for (unsigned k = 0; k < 4; ++k)
    if (!PointRightOfEdge(p, q[k], q[(k + 1) & 3])) return false;
  return true;
}

// Slab clipping of the segment a + t d, 0 <= t <= 1, against the square.
bool SegmentMeetsBox(const Vec2& a, const Vec2& d, float x0, float y0, float x1, float y1) {
  // The interval [lo, hi] is the part of the segment still inside the slabs handled so far. From
  // (-1, 1) along (4, 0) against the square 0..2, x leaves [0.25, 0.75]. The y direction is 0, so
  // only the start is compared, which avoids a division by zero. Touching the border counts as
  // meeting.
  float lo = 0, hi = 1;
  const float start[2] = {a.x, a.y}, dir[2] = {d.x, d.y}, bmin[2] = {x0, y0}, bmax[2] = {x1, y1};
  for (unsigned k = 0; k < 2; ++k) {
    if (dir[k] == 0) {
      if (start[k] < bmin[k] || start[k] > bmax[k]) return false;
      continue;
    }
    float t0 = (bmin[k] - start[k]) / dir[k], t1 = (bmax[k] - start[k]) / dir[k];
    if (t0 > t1) std::swap(t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
    if (lo > hi) return false;
  }
  return true;
}

// Both ends inside, or a root t in [0, 1] of |p + t d|^2 = r^2 (p relative to
// the centre).
bool SegmentMeetsCircle(const Vec2& p, const Vec2& d, float r) {
  const float r2 = r * r;
  const float c = p.x * p.x + p.y * p.y - r2;
  const Vec2 q = {p.x + d.x, p.y + d.y};
  // A segment wholly inside crosses no rim and would have no root in range, so it's settled first.
  // With p = (-2, 0), d = (4, 0) and r = 1, the terms are a = 16, b = -16, c = 3 and disc = 64,
  // giving roots 0.25 and 0.75.
  if (c < 0 && q.x * q.x + q.y * q.y < r2) return true;
  const float a = d.x * d.x + d.y * d.y;
  // A segment of no length can't be divided by; if its point were inside, the test above would
  // have caught it.
  if (a == 0) return false;
  const float b = 2 * (p.x * d.x + p.y * d.y);
  const float disc = b * b - 4 * a * c;
  if (disc < 0) return false;
  const float s = std::sqrt(disc);
  const float t1 = (-b - s) / (2 * a), t2 = (s - b) / (2 * a);
  return (t1 >= 0 && t1 <= 1) || (t2 >= 0 && t2 <= 1);
}

// Works in coordinates relative to the centre and in plan only, cheapest test first: a corner
// inside the circle, then the centre inside the triangle, then an edge that reaches the circle.
// The last catches a circle that bulges through an edge while its centre and all three corners lie
// outside.
bool TriMeetsCircle(const Vec3 tri[3], const MathCircle& c) {
  Vec2 p[3];
  for (unsigned k = 0; k < 3; ++k) p[k] = {tri[k].x - c.x, tri[k].y - c.y};
  const float r2 = c.radius * c.radius;
  for (const Vec2& v : p)
    if (v.x * v.x + v.y * v.y < r2) return true;
  bool inside = true;
  for (unsigned k = 0; k < 3 && inside; ++k) {
    const Vec2 e = {p[(k + 1) % 3].x - p[k].x, p[(k + 1) % 3].y - p[k].y};
    // The centre must be right of or on each edge, which holds only for clockwise triangles.
    inside = MathVec2Cross(p[k], e) <= 0;
  }
  if (inside) return true;
  for (unsigned k = 0; k < 3; ++k) {
    const Vec2 e = {p[(k + 1) % 3].x - p[k].x, p[(k + 1) % 3].y - p[k].y};
    if (SegmentMeetsCircle(p[k], e, c.radius)) return true;
  }
  return false;
}

// If no edges cross, the shapes are either apart or one contains the other, so a single corner of
// each is enough to tell.
bool TriMeetsQuad(const Vec3 tri[3], const Vec2 q[4]) {
  const Vec2 t[3] = {{tri[0].x, tri[0].y}, {tri[1].x, tri[1].y}, {tri[2].x, tri[2].y}};
  for (unsigned i = 0; i < 4; ++i) {
    const Vec2 qd = {q[(i + 1) & 3].x - q[i].x, q[(i + 1) & 3].y - q[i].y};
    for (unsigned k = 0; k < 3; ++k) {
      const Vec2 td = {t[(k + 1) % 3].x - t[k].x, t[(k + 1) % 3].y - t[k].y};
      if (MathSegmentsIntersect2(q[i], qd, t[k], td)) return true;
    }
  }
  if (PointRightOfEdge(q[0], t[0], t[1]) && PointRightOfEdge(q[0], t[1], t[2]) &&
      PointRightOfEdge(q[0], t[2], t[0]))
    return true;
  return PointInQuad(t[0], q);
}

// A quadrilateral edge that ends inside the square already counts as meeting it. That leaves only
// a square wholly inside the quadrilateral, for which one corner decides.
bool SquareMeetsQuad(const Vec2 q[4], float x0, float y0, float x1, float y1) {
  for (unsigned i = 0; i < 4; ++i) {
    const Vec2 d = {q[(i + 1) & 3].x - q[i].x, q[(i + 1) & 3].y - q[i].y};
    if (SegmentMeetsBox(q[i], d, x0, y0, x1, y1)) return true;
  }
  return PointInQuad(Vec2{x1, y1}, q);
}

// Collects the vertices of the triangles a region meets into the geometry
// list, up to the last whole triangle the list may hold.
class GeoCollect : public TriangleWalk {
 public:
  explicit GeoCollect(TArray<Vec3>* list) : m_list(list) {}
  bool Leaf(const Vec3 tri[3]) override {
    if (!Meets(tri)) return false;
    Append(tri, 3);
    return true;
  }
  bool Full() const { return m_full; }

 protected:
  // Whole triangles only: the first that does not fit ends the collection.
  void Append(const Vec3* v, uint32_t count) {
    for (uint32_t i = 0; i + 3 <= count && !m_full; i += 3) {
      // The flag is set when a triangle is refused, not when the list becomes exactly full, so a
      // list that just fits isn't reported as truncated.
      if (m_list->Count() + 3 > GEO_LIST_MAX_VERTICES) {
        m_full = true;
        return;
      }
      for (uint32_t k = 0; k < 3; ++k) m_list->Add(v[i + k]);
    }
  }
  // Borrowed, not owned: this is the list from GeoList() that GeoQuery clears before the walk
  // starts.
  TArray<Vec3>* m_list;
  bool m_full = false;
};

class GeoCircle : public GeoCollect {
 public:
  GeoCircle(TArray<Vec3>* list, const MathCircle& c) : GeoCollect(list), m_circle(c) {}
  bool Node(const CTerrain*, const CChunk*, uint32_t, float x0, float y0, float side,
            bool*) override {
    // Once the list is full, each remaining node is dropped here, so the current chunk ends
    // quickly. GeoQuery's loops then stop.
    if (m_full) return false;
    return SquareMeets(x0, y0 - side, x0 + side, y0);
  }
  bool Meets(const Vec3 tri[3]) override { return !m_full && TriMeetsCircle(tri, m_circle); }
  // Replaces the per-triangle test: a cell is taken whole when it overlaps the circle's bounding
  // square. For radius 1 at the origin, a unit cell starting at (0.8, 0.8) is collected, although
  // its nearest corner is about 1.13 away. The drawn triangles go through the exact test in Meets.
  bool Cell(const Vec3 c[4]) override {
    if (m_full || !SquareMeets(c[0].x, c[2].y, c[1].x, c[0].y)) return false;
    const Vec3 six[6] = {c[0], c[1], c[2], c[3], c[1], c[2]};
    Append(six, 6);
    return true;
  }

 private:
  bool SquareMeets(float x0, float y0, float x1, float y1) const {
    const MathCircle& c = m_circle;
    // Overlap is strict, so a square that merely touches the bounding square is dropped.
    return std::min(x1, c.x + c.radius) > std::max(x0, c.x - c.radius) &&
           std::min(y1, c.y + c.radius) > std::max(y0, c.y - c.radius);
  }
  MathCircle m_circle;
};

class GeoQuad : public GeoCollect {
 public:
  GeoQuad(TArray<Vec3>* list, const Vec2 corners[4]) : GeoCollect(list) {
    std::copy(corners, corners + 4, m_quad);
  }
  bool Node(const CTerrain*, const CChunk*, uint32_t, float x0, float y0, float side,
            bool*) override {
    return !m_full && SquareMeetsQuad(m_quad, x0, y0 - side, x0 + side, y0);
  }
  bool Meets(const Vec3 tri[3]) override { return !m_full && TriMeetsQuad(tri, m_quad); }
  // The cell's square is tested once against the quadrilateral, and both halves are then appended
  // without a test of their own.
  bool Cell(const Vec3 c[4]) override {
    if (m_full || !SquareMeetsQuad(m_quad, c[0].x, c[2].y, c[1].x, c[0].y)) return false;
    const Vec3 six[6] = {c[0], c[1], c[2], c[3], c[1], c[2]};
    Append(six, 6);
    return true;
  }

 private:
  Vec2 m_quad[4];
};

// Walks the chunks of the world rectangle (clipped to the map and the view
// window) and hands the list over as the caller's geoset.
uint32_t GeoQuery(const CTerrain* terrain, const float bounds[4], GeoCollect* walk,
                  HandleRec** geoset, uint32_t* hash) {
  TArray<Vec3>& list = GeoList();
  // The list is shared between queries, so what an earlier one left must go first. The walk has to
  // hold this same list, or its triangles wouldn't reach the geoset.
  list.Clear();
  float clipped[4];
  SampleRect chunks;
  if (ClipToMap(terrain, bounds[0], bounds[1], bounds[2], bounds[3], clipped) &&
      ChunkRangeOfRect(terrain, clipped, &chunks)) {
    // The queries make a chunk's triangulation current, which runs the
    // terrain's update: the terrain is the map's own, reached through a const
    // path only because the map's callers hold it so.
    CTerrain* mutableTerrain = const_cast<CTerrain*>(terrain);
    const SampleRect samples = SamplesOf(terrain, clipped);
    for (uint32_t cy = chunks.y0; cy < chunks.y1 && !walk->Full(); ++cy)
      for (uint32_t cx = chunks.x0; cx < chunks.x1 && !walk->Full(); ++cx) {
        const uint32_t coord[2] = {cx, cy};
        ChunkWalkTriangles(mutableTerrain, coord, samples, walk);
      }
    // A truncated list is still turned into a geoset; only the message tells that part of the
    // region is missing.
    if (walk->Full())
      LOG_MSG_ONCE_A(1, "Terrain geometry query truncated at %u vertices", list.Count());
  }
  // Nothing collected leaves the caller with no geoset and a return of 1, even if there was none
  // before. The old hash stays, but it can't match later, because a null geoset forces a rebuild.
  if (!list.Count()) {
    if (*geoset) HandleClose(*geoset);
    *geoset = nullptr;
    return 1;
  }
  return GeoListBuildGeoset(list, geoset, hash);
}

void CheckTerrain(const CTerrain* terrain) {
  ASSERTMSG(terrain, "terrainPtr");
  ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
}

}  // namespace

// Returns 1 when the caller's geoset was replaced or cleared and 0 when it was kept. Pass the same
// geoset and checksum each time so that an unchanged region costs no new geoset.
uint32_t TerrainQueryGeoCircle(const CTerrain* terrain, const MathCircle& circle, HandleRec** geoset,
                               uint32_t* checksum) {
  CheckTerrain(terrain);
  GeoCircle walk(&GeoList(), circle);
  // Radius 0 (or a circle that is not a number) collects nothing.
  float bounds[4] = {0, 0, 0, 0};
  if (FiniteCircle(circle) && circle.radius > 0)
    bounds[0] = circle.x - circle.radius, bounds[1] = circle.y - circle.radius,
    bounds[2] = circle.x + circle.radius, bounds[3] = circle.y + circle.radius;
  else
    bounds[0] = bounds[2] = terrain->mapRect[0] - 1;  // an empty rectangle off the map
  return GeoQuery(terrain, bounds, &walk, geoset, checksum);
}

uint32_t TerrainQueryGeoQuad(const CTerrain* terrain, const Vec2 corners[4], HandleRec** geoset,
                             uint32_t* checksum) {
  CheckTerrain(terrain);
  GeoQuad walk(&GeoList(), corners);
  float bounds[4] = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  bool finite = true;
  for (unsigned i = 0; i < 4; ++i) {
    finite = finite && std::isfinite(corners[i].x) && std::isfinite(corners[i].y);
    bounds[0] = std::min(bounds[0], corners[i].x), bounds[2] = std::max(bounds[2], corners[i].x);
    bounds[1] = std::min(bounds[1], corners[i].y), bounds[3] = std::max(bounds[3], corners[i].y);
  }
  // Both x bounds are placed left of the map, so clipping fails and the query takes its empty
  // path, which closes any earlier geoset.
  if (!finite) bounds[0] = bounds[2] = terrain->mapRect[0] - 1;
  return GeoQuery(terrain, bounds, &walk, geoset, checksum);
}

// Reads the full-resolution heights, not the drawn triangulation, so the answer doesn't depend on
// a chunk's current detail. Up is negative z, and that default also stands for a point that isn't
// finite.
void TerrainQueryNormalPoint(const CTerrain* terrain, const Vec2& point, Vec3* normal) {
  CheckTerrain(terrain);
  *normal = {0.0f, 0.0f, -1.0f};
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return;
  const float* m = terrain->mapRect;
  // A point off the map takes the normal of the nearest edge cell.
  const float x = std::clamp(point.x, m[0], m[2]), y = std::clamp(point.y, m[1], m[3]);
  // A point on the right or bottom edge would land one cell too far. With 64 cells, x at the right
  // edge gives 64, which is held to 63 so that c + 1 is still a sample.
  const uint32_t c = std::min(MathFloorUnsigned((x - m[0]) / XY_DIST), terrain->dims[0] - 1);
  const uint32_t r = std::min(MathFloorUnsigned((m[3] - y) / XY_DIST), terrain->dims[1] - 1);
  const float fx = x - (m[0] + XY_DIST * float(c)), fy = (m[3] - XY_DIST * float(r)) - y;
  const CTiledGrid<float>& h = terrain->mapMgr.heights;
  const float h00 = h.At(c, r), h10 = h.At(c + 1, r), h01 = h.At(c, r + 1), h11 = h.At(c + 1, r + 1);
  Vec3 n;
  if (fy < fx)
    n = {XY_DIST * (h11 - h01), XY_DIST * (h10 - h11), -XY_DIST * XY_DIST};
  else
    n = {XY_DIST * (h10 - h00), XY_DIST * (h00 - h01), -XY_DIST * XY_DIST};
  // The z part is a nonzero constant, so there is always a length to divide by.
  MathVec3NormalizeFast(&n);
  *normal = n;
}

// Averages unit normals of the samples under the circle, with weights that fall towards the rim.
// Up is kept when the input isn't usable or no sample contributes.
void TerrainQueryNormalArea(const CTerrain* terrain, const MathCircle& circle, Vec3* normal) {
  CheckTerrain(terrain);
  *normal = {0.0f, 0.0f, -1.0f};
  if (!FiniteCircle(circle) || !(circle.radius >= 0)) return;
  const float radius = circle.radius;
  // A circle this small may contain no sample at all, so the cell under its centre answers
  // instead.
  if (radius < XY_DIST) {
    TerrainQueryNormalPoint(terrain, Vec2{circle.x, circle.y}, normal);
    return;
  }
  // A circle wholly off the map faces up.
  float b[4];
  if (!ClipToMap(terrain, circle.x - radius, circle.y - radius, circle.x + radius,
                 circle.y + radius, b))
    return;
  SampleRect s = SamplesOf(terrain, b);
  // Each sample reads its neighbours on both sides. Column or row 0 would ask for index -1, which
  // wraps in unsigned arithmetic.
  s.x0 = std::max(s.x0, 1u);
  s.y0 = std::max(s.y0, 1u);
  if (s.x1 == terrain->dims[0]) --s.x1;
  if (s.y1 == terrain->dims[1]) --s.y1;
  const CTiledGrid<float>& h = terrain->mapMgr.heights;
  const float r2 = radius * radius;
  Vec3 sum = {0.0f, 0.0f, 0.0f};
  for (uint32_t sy = s.y0; sy < s.y1; ++sy) {
    for (uint32_t sx = s.x0; sx < s.x1; ++sx) {
      const Vec3 p = SamplePoint(terrain, sx, sy);
      const float dx = p.x - circle.x, dy = p.y - circle.y;
      // The weight is 1 at the centre, 0.75 at half the radius and 0 on the rim; corners of the
      // bounding square come out negative and are skipped.
      const float w = 1.0f - (dx * dx + dy * dy) / r2;
      if (w < 0) continue;
      // These are central differences across two cells. The slope is diff / (2 * XY_DIST), and
      // scaling the whole vector by 4 * XY_DIST² removes the division.
      Vec3 n = {2 * XY_DIST * (h.At(sx + 1, sy) - h.At(sx - 1, sy)),
                2 * XY_DIST * (h.At(sx, sy - 1) - h.At(sx, sy + 1)), -4 * XY_DIST * XY_DIST};
      // Starts as the squared length and becomes the reciprocal length, so each normal counts by
      // its weight and not by its steepness.
      float inv = MathVec3Dot(n, n);
      MathInvSqrt(inv);
      sum.x += w * n.x * inv;
      sum.y += w * n.y * inv;
      sum.z += w * n.z * inv;
    }
  }
  // The sum stays zero when only skipped border samples lie under the circle; normalizing it would
  // divide by zero.
  if (MathVec3Dot(sum, sum) > 0) {
    MathVec3NormalizeFast(&sum);
    *normal = sum;
  }
}
