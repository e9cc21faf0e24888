// The terrain's queries: the segment test against the full-resolution ground,
// the altitude under a disc (full resolution and as displayed), the ground
// geometry and normals under a region, the profile of a line over the
// displayed triangles and the conversions between world points and samples.
// They answer for any point, on the map or off it: a point that is not a
// number, or a region wholly off the map, finds nothing. Interactive thread
// only (the geometry list, the line buffer and the scratch stacks are
// module-wide).
#pragma once

#include <cmath>
#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/map/terrain/terrain.h"

namespace ITerrain {

// Whether every coordinate of a query point is a finite number.
inline bool QueryPointFinite(const Vec3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// --- the segment test (trnsegment.cpp)

// Whether the closed range between a and b (either order) meets [lo, hi].
bool IntervalsOverlap(float a, float b, float lo, float hi);
// The segment p0..p1 (unit direction u) crossing the plane from its front at
// t >= tmin: 1 and *t.
uint32_t SegmentHitsPlane(const MathPlane& plane, const Vec3& p0, const Vec3& p1, const Vec3& u,
                          float tmin, float* t);
// The first cell triangle of chunk coord that the segment enters from above
// at t >= tmin.
uint32_t ChunkSegmentHit(const CTerrain* terrain, const uint32_t coord[2], const Vec3& p0,
                         const Vec3& p1, const Vec3& delta, const Vec3& u, float tmin, float* t);
// The first point at t >= tmin where p0 + t (p1 - p0) enters the
// full-resolution ground from above (or, with map flag 0x1, the floor z = 0
// inside the map rectangle): 1 and *t; otherwise 0 with *t = 0.
uint32_t TerrainSegmentHit(const CTerrain* terrain, const Vec3& p0, const Vec3& p1, float tmin,
                           float* t);

// --- walkers over a chunk's triangles (trngeoquery.cpp)

// A sample rectangle, x1 and y1 exclusive.
struct SampleRect {
  uint32_t x0, y0, x1, y1;
};
// The larger x0 and y0, the smaller x1 and y1.
SampleRect RectIntersect(const SampleRect& a, const SampleRect& b);

// The tests a walk applies. Positions are world points (x, y, height).
class TriangleWalk {
 public:
  virtual ~TriangleWalk() = default;
  // A quadtree node of the chunk's current triangulation, its square from
  // (x0, y0) (its left and top edges) of side `side`: false drops it; *descend
  // false keeps it from being searched further (its answer is complete).
  virtual bool Node(const CTerrain* terrain, const CChunk* chunk, uint32_t node, float x0, float y0,
                    float side, bool* descend) = 0;
  // Whether the walk descends into a triangle that has children.
  virtual bool Meets(const Vec3 tri[3]) = 0;
  // A triangle drawn (no children): the walk's test; returns whether it counts.
  virtual bool Leaf(const Vec3 tri[3]) = 0;
  // A full-resolution cell: corners h00, h10, h01, h11. By default its two
  // triangles (h00, h10, h01) and (h10, h11, h01) through Leaf.
  virtual bool Cell(const Vec3 corners[4]);
  // Storage of the node and triangle stacks (null: the walk's own).
  uint32_t* stacks[2] = {nullptr, nullptr};
};

// The cells of sample rectangle rect within chunk coord (clipped to its 32 x
// 32 cells), row by row, through walk->Cell; the OR of the answers.
bool CellsWalkRect(const CTerrain* terrain, const uint32_t coord[2], const SampleRect& rect,
                   TriangleWalk* walk);
// The chunk's current triangulation (nodes, then the drawn triangles of the
// leaves) through walk; a chunk without a record, or one whose triangulation
// could not be made current, walks its full-resolution cells within rect.
bool ChunkWalkTriangles(CTerrain* terrain, const uint32_t coord[2], const SampleRect& rect,
                        TriangleWalk* walk);
// Whether triangle t of the node's bintree exists in the box's triangle map.
bool BoxHasTriangle(const CChunkBox* box, uint32_t node, uint32_t t);
// The chunks under the world rectangle {x0, y0, x1, y1} (already within the
// map rectangle), limited to the update's view window; false when none.
bool ChunkRangeOfRect(const CTerrain* terrain, const float rect[4], SampleRect* chunks);

// The geometry list: three vertices a triangle, at most GEO_LIST_MAX_VERTICES.
constexpr uint32_t GEO_LIST_MAX_VERTICES = 16 * 1024 - 1;
static_assert(sizeof(Vec3) == 12, "geoset vertices are three packed floats");
// The collected vertices as the caller's geoset: rebuilt (and 1) only when the
// hash of the vertex bytes differs from *hash.
uint32_t GeoListBuildGeoset(const TArray<Vec3>& list, HandleRec** geoset, uint32_t* hash);

// --- the altitude query (trnaltitude.cpp)

constexpr uint32_t TERRAIN_QUERY_ALTITUDE = 1;
constexpr uint32_t TERRAIN_QUERY_NORMAL = 2;

// The sample and chunk rectangles under the disc's square clipped to the map;
// false when the clipped square is empty (or the disc is not a number).
bool AltitudeQueryRect(const CTerrain* terrain, const MathCircle& disc, SampleRect* samples,
                       SampleRect* chunks);
// The triangle p0 p1 p2 (x and y relative to the disc centre) under a disc of
// radius r: with TERRAIN_QUERY_ALTITUDE *lowest takes its smallest z under
// the disc, with TERRAIN_QUERY_NORMAL its unit normal is added to *normalSum.
// False when the triangle misses the disc.
bool TriangleDiscLowest(const Vec3& p0, const Vec3& p1, const Vec3& p2, float r, uint32_t flags,
                        float* lowest, Vec3* normalSum);
// The edge p + t d, 0 <= t <= 1, within radius r of the origin: *lowest takes
// the z where it meets the rim (or its ends when both lie inside).
bool EdgeDiscLowest(const Vec3& p, const Vec3& d, float r, float* lowest);
MathPlane PlaneFromTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2);
// The point of the rim of radius r round the origin where the (not level)
// plane is highest (smallest z).
Vec3 PlaneDiscLowest(const MathPlane& plane, float r);
Vec3 TriangleNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2);
// The highest ground of the displayed triangulation under the disc (radius
// below 1 taken as 1); false with 0 when none. Holds scratch stacks 0 and 1.
bool TerrainQueryDisplayedAltitude(CTerrain* terrain, const MathCircle& disc, float* outAltitude);

// --- the line queries (trnline.cpp)

constexpr float TERRAIN_RAY_MAX = 40000.0f;
constexpr uint32_t LINE_TRACE_MAX_STEPS = 1000;

// Appends points to out, dropping a point (not the last) within 0.1 of the
// next on every axis.
void LineVerticesAppend(const Vec3* points, uint32_t count, TArray<Vec3>* out);
// The edge V + s E against the line Q + t R: ranges of s and t (start, end).
bool SegmentIntersect2(const Vec2& v, const Vec2& e, const Vec2& q, const Vec2& r, float s[2],
                       float t[2]);
// Parallel edge and line: a hit when they lie on one line (within 0.0001).
bool SegmentOverlap2(const Vec2& v, const Vec2& e, const Vec2& q, const Vec2& r, float s[2],
                     float t[2]);
// Whether the point (chunk-local, y growing with the sample row) lies in
// bintree triangle t of the node.
bool BintreeTriangleContains(uint32_t node, uint32_t t, const Vec2& local);
// The leaf node of the box holding the chunk-local point.
uint32_t LeafNodeAt(const CChunkBox* box, const Vec2& local);
// The drawn triangle of the leaf node holding the chunk-local point.
uint32_t LeafTriangleAt(const CChunkBox* box, uint32_t node, const Vec2& local);
// The profile of start..end over the displayed triangles into *buffer; false
// when the line misses the map. Holds scratch stack 0.
bool TerrainTraceLine(CTerrain* terrain, const Vec3& start, const Vec3& end, TArray<Vec3>* buffer);

// --- the module-wide lists (trnquerylists.cpp)

TArray<Vec3>& GeoList();
TArray<Vec3>& LineTraceBuffer();

// --- basic conversions (trnbasic.cpp, trnvertexrect.cpp)

// The sample nearest the point; false beyond half a cell off the terrain.
bool PointToSample(const float mapRect[4], const uint32_t chunkDims[2], const Vec2& point,
                   uint32_t* x, uint32_t* y);
bool WorldRectToVertexRect(const float mapRect[4], const uint32_t dims[2], const float worldRect[4],
                           uint32_t alignment, MsGridRect* vertexRect, uint32_t outCentre[2],
                           uint32_t outSize[2]);

}  // namespace ITerrain
