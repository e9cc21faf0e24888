// The walkable ground of a map (map index 0), derived from its terrain while a
// downloaded map is expanded. The height grid is cut into 96-unit tiles of two
// triangles each (the diagonal from the top-right to the bottom-left corner),
// each triangle classified by its slope; the walkable triangles reachable from
// the map's seeds are flooded, the boundary of the flooded area is traced into
// loops, straightened (without cutting across prop footprints or seed tiles)
// and emitted as wall segments for the trapezoid build, finally shuffled by a
// generator seeded with 0. The bytes built from them are checksummed against
// the server's, so every constant, order and rounding here decides the result:
// f32 expressions stay f32, the output segments are f64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/map/path/pathbsp.h"

constexpr float PATH_TILE_SIZE = 96.0f;

// Triangle flags (and, on loop vertices, the flags of the triangle a vertex
// was reached from).
enum : uint32_t {
  PATH_TRI_BLOCKED = 0x1,
  PATH_TRI_STEEP = 0x2,
  PATH_TRI_FLOODED = 0x4,
  PATH_TRI_FOOTPRINT = 0x10,  // a blocking pair's or a seed's own tile
  PATH_TRI_NEAR = 0x20,       // within two tiles of one
  PATH_TRI_MARKED = 0x30,     // what a footprint tile's flags become
  PATH_VERTEX_SENTINEL = 0x40,
};

// Edge kinds: the corner step of each, rows growing downward.
enum PathTraceKind : uint8_t {
  PATH_EDGE_EAST, PATH_EDGE_WEST, PATH_EDGE_NORTH, PATH_EDGE_SOUTH,
  PATH_EDGE_NORTH_EAST, PATH_EDGE_SOUTH_WEST,
};

struct PathFloodTriangle {
  float angle;     // slope, radians
  uint32_t flags;  // PATH_TRI_*; the bits from 0x100 up are the flood's own
};
static_assert(sizeof(PathFloodTriangle) == 8);

struct PathFloodVertex {
  float x, y;
  uint32_t flags;
};

struct PathFloodInput {
  // Top eight bits: the slope limits (below 2 or from 2); bit 0: walkable
  // wherever a triangle's first corner is at height 0 or more.
  uint32_t classWord = 0;
  // width x height samples, row by row from the map's top edge.
  const float* heights = nullptr;
  uint32_t width = 0, height = 0;
  // The flood grid's top-left corner: (map min x - 96, map max y + 96).
  float originX = 0, originY = 0;
  const Vec2* seeds = nullptr;
  unsigned seedCount = 0;
  // Pairs of points; an odd last point is ignored.
  const Vec2* blocking = nullptr;
  unsigned blockingCount = 0;
};

struct PathTraceEdge {
  uint32_t triangle;
  uint8_t kind;
};

// A loop of the boundary of everything flooded so far: the creation order of
// its first edge (the whole-grid trace's order, in which the loops are
// emitted), its grid vertices and edges, and its straightened vertices (none
// when straightening left fewer than four).
struct PathFloodCycle {
  uint64_t order = 0;
  std::vector<uint32_t> vertices;
  std::vector<PathTraceEdge> edges;
  std::vector<PathFloodVertex> loop;
};

// One flood over one height grid: W = width + 2 columns and H = height + 2 rows
// of tiles, one block of W x H x 2 triangles numbered 2 x column + half in each
// row (half 0 the upper-left triangle, half 1 the lower-right one).
class PathTileFlood {
 public:
  PathTileFlood() = default;
  ~PathTileFlood();
  PathTileFlood(const PathTileFlood&) = delete;
  PathTileFlood& operator=(const PathTileFlood&) = delete;

  // Allocates the grid, classifies the tiles, marks the blocking pairs and
  // the seeds, then the border. False, with a log line, for fewer than two
  // samples on a side or a grid whose corners leave +-0x1FFFFF.
  bool Init(const PathFloodInput& input);
  // Floods from seed i, traces the boundary of everything flooded so far and
  // appends its straightened loops to out as map index 0 segments (unshuffled).
  // A seed outside the grid floods nothing and traces nothing (logged once).
  // Every seed appends to the same out.
  // False, with a log line, when the trace meets an inconsistency.
  bool RunSeed(unsigned i, TArray<PathSegment>* out);

  uint32_t Columns() const { return m_columns; }
  uint32_t Rows() const { return m_rows; }
  const PathFloodTriangle& Triangle(uint32_t column, uint32_t row, uint32_t half) const {
    return m_triangles[(size_t(row) * m_columns + column) * 2 + half];
  }
  // Every loop kept so far, each followed by its sentinel (0, 0, 0x40).
  const TArray<PathFloodVertex>& Loops() const { return m_loops; }
  // Whether a seed was skipped as outside the grid.
  bool SkippedSeed() const { return m_loggedOutside; }
  void KeepLoops(bool keep) { m_keepLoops = keep; }
  // Traces the whole grid after each seed that floods something, as the
  // flood once did (the reference of the tests and benchmarks). By default
  // only the loops that the new ground touches are traced again.
  void TraceWholeGrid(bool whole) { m_fullTrace = whole; }

 private:
  void Classify();
  void MarkTile(uint32_t column, uint32_t row);
  void Flood(size_t start);
  void Trace();
  bool Chain(TArray<PathSegment>* out);
  // The trace after a flood: the edges of the newly flooded triangles and
  // of the last trace's loops through their vertices (for a first flood over
  // an eighth of the grid, the grid's scan), chained into loops; then every
  // loop appended in creation order.
  bool TraceChanged(TArray<PathSegment>* out);
  // Sets the bits of and lists in m_edges the new triangles' edges and those
  // of the loops through their vertices (which leave m_cycles).
  void GatherChangedEdges();
  bool Present(const PathTraceEdge& e) const;
  // Chains the loop from edge first into m_loop, m_loopEdges, m_loopVertices.
  bool ChainLoop(const PathTraceEdge& first);
  bool EmitLoop(const PathFloodVertex* loop, unsigned count, TArray<PathSegment>* out);
  // The triangle on the other side of an edge, and the edge's place in the
  // whole-grid trace.
  uint32_t Across(const PathTraceEdge& e) const;
  uint64_t CreationOrder(const PathTraceEdge& e) const;
  bool Straighten(TArray<PathFloodVertex>* loop);
  bool CrossesFootprint(const PathFloodVertex& a, const PathFloodVertex& e);
  // Whether the chord a-e passes through one corner of tile (column, row)
  // with the tile on the side it cuts away.
  bool CutsTileOff(const PathFloodVertex& a, const PathFloodVertex& e, uint32_t column,
                   uint32_t row) const;
  PathFloodVertex VertexAt(uint32_t column, uint32_t row, uint32_t flags) const;
  void Emit(const PathFloodVertex* loop, unsigned count, TArray<PathSegment>* out) const;

  PathFloodInput m_in;
  uint32_t m_columns = 0, m_rows = 0;
  PathFloodTriangle* m_triangles = nullptr;
  float m_walkLimit = 0, m_blockLimit = 0, m_stepLimit = 0;
  float m_gridRect[4] = {0, 0, 0, 0};
  bool m_loggedOutside = false;
  bool m_keepLoops = false;
  bool m_fullTrace = false;
  // The last trace's output, repeated while nothing new is flooded.
  bool m_traced = false, m_floodedSinceTrace = false;
  unsigned m_lastBegin = 0, m_lastEnd = 0, m_lastLoops = 0;
  TArray<PathSegment> m_repeat;
  TArray<uint32_t> m_queue;
  TArray<PathTraceEdge> m_edges;  // creation order
  TArray<PathFloodVertex> m_loop, m_straight, m_loops;
  TArray<PathTraceEdge> m_loopEdges;
  TArray<uint32_t> m_loopVertices, m_touchedList;
  std::vector<uint8_t> m_touched;        // by grid vertex, the new ground's corners
  std::vector<PathFloodCycle> m_cycles;  // the last trace's loops, in creation order
};

// The whole flood: every seed in order, then the shuffle. False (logged) when
// the grid or the trace fails.
bool PathFloodTerrain(const PathFloodInput& input, TArray<PathSegment>* segments);

// For k from count down to 1, swaps position k - 1 with (next value of a
// generator seeded with 0) mod count.
void PathShuffleSegments(PathSegment* segments, unsigned count);
