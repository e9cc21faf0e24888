// The terrain flood: classification, marks, the breadth-first flood of each
// seed, the trace of the flooded area's boundary into loops, their
// straightening and the segments' shuffle (pathflood.h).
#include "engine/map/path/pathflood.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/services/gridwalk.h"

namespace {

// Beyond this MathRound asserts; every vertex of the grid stays inside.
constexpr float kRoundLimit = float(0x1FFFFF);
constexpr float kBorderAngle = 1.5707964f;
constexpr float kMaxChordDistanceSq = 18496.0f;  // 136 squared
constexpr float kMaxChordDistanceSum = 300.0f;
constexpr unsigned kMaxChordRejects = 7;
// The flood's own flag bits: the trace edge of each kind still in the table.
constexpr uint32_t kEdgeBit = 0x100;
// A seed's own tile (beside PATH_TRI_FOOTPRINT, which blocking pairs' tiles
// carry too).
constexpr uint32_t kSeedTileBit = 0x4000;
constexpr uint32_t kPublicFlags = 0xFF;

// The corner steps of the edge kinds (column, row).
constexpr int kStep[6][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}, {1, -1}, {-1, 1}};
constexpr uint8_t kReverse[6] = {1, 0, 3, 2, 5, 4};
// The kinds counter-clockwise around a vertex (map coordinates, y up), from
// east; and each kind's place in that order.
constexpr uint8_t kAround[6] = {PATH_EDGE_EAST, PATH_EDGE_NORTH_EAST, PATH_EDGE_NORTH,
                                PATH_EDGE_WEST, PATH_EDGE_SOUTH_WEST, PATH_EDGE_SOUTH};
constexpr uint8_t kAroundPos[6] = {0, 3, 2, 5, 1, 4};
// The triangle counter-clockwise after each kind's direction from a vertex:
// the tile offset (column, row) from the vertex and the half.
constexpr int kSectorAfter[6][3] = {
    {0, -1, 1},   // east: the tile up-right, its lower-right half
    {-1, 0, 0},   // west: the tile down-left, its upper-left half
    {-1, -1, 1},  // north: the tile up-left, its lower-right half
    {0, 0, 0},    // south: the tile down-right, its upper-left half
    {0, -1, 0},   // north-east: the tile up-right, its upper-left half
    {-1, 0, 1},   // south-west: the tile down-left, its lower-right half
};

bool FloodFail(const char* reason) {
  LogMsgA(2, "Path flood: %s", reason);
  return false;
}

}  // namespace

PathTileFlood::~PathTileFlood() {
  if (m_triangles) FREE(m_triangles);
}

bool PathTileFlood::Init(const PathFloodInput& input) {
  m_in = input;
  if (input.width < 2 || input.height < 2 || !input.heights) {
    LogMsgA(2, "Path flood: a height grid of %u x %u samples", unsigned(input.width),
            unsigned(input.height));
    return false;
  }
  m_columns = input.width + 2;
  m_rows = input.height + 2;
  m_gridRect[0] = input.originX;
  m_gridRect[1] = input.originY - PATH_TILE_SIZE * float(m_rows);
  m_gridRect[2] = input.originX + PATH_TILE_SIZE * float(m_columns);
  m_gridRect[3] = input.originY;
  for (float corner : m_gridRect)
    if (!(std::fabs(corner) <= kRoundLimit))
      return FloodFail("the flood grid's corners leave the rounding range");
  const size_t count = size_t(m_columns) * m_rows * 2;
  m_triangles = static_cast<PathFloodTriangle*>(ALLOCZERO(count * sizeof(PathFloodTriangle)));
  const uint32_t classValue = input.classWord >> 24;
  if (classValue < 2) {
    m_walkLimit = 0.5235988f;
    m_blockLimit = 0.6108653f;
    m_stepLimit = 0.2617994f;
  } else {
    m_walkLimit = 0.69813174f;
    m_blockLimit = 0.7853982f;
    m_stepLimit = 0.17453294f;
  }
  Classify();

  // Marks: the tiles along each blocking pair, then each seed's tile clamped
  // into the grid.
  GridWalker walker;
  const uint32_t dims[2] = {m_columns, m_rows};
  walker.Init(m_gridRect, dims);
  for (unsigned p = 0; p + 1 < input.blockingCount; p += 2) {
    if (!walker.BeginSegment(input.blocking[p], input.blocking[p + 1])) continue;
    do {
      if (walker.m_cell[0] < m_columns && walker.m_cell[1] < m_rows)
        MarkTile(walker.m_cell[0], walker.m_cell[1]);
    } while (walker.Next());
  }
  for (unsigned i = 0; i < input.seedCount; ++i) {
    const Vec2& seed = input.seeds[i];
    if (!std::isfinite(seed.x) || !std::isfinite(seed.y)) continue;
    const float x = std::fmin(std::fmax(seed.x, m_gridRect[0]), m_gridRect[2]);
    const float y = std::fmin(std::fmax(seed.y, m_gridRect[1]), m_gridRect[3]);
    const uint32_t column = std::min(uint32_t(std::floor((x - input.originX) / PATH_TILE_SIZE)),
                                     m_columns - 1);
    const uint32_t row = std::min(uint32_t(std::floor((input.originY - y) / PATH_TILE_SIZE)),
                                  m_rows - 1);
    MarkTile(column, row);
    PathFloodTriangle* t = &m_triangles[(size_t(row) * m_columns + column) * 2];
    t[0].flags |= kSeedTileBit;
    t[1].flags |= kSeedTileBit;
  }

  // The border, after the marks.
  const PathFloodTriangle border = {kBorderAngle, PATH_TRI_BLOCKED};
  for (uint32_t row = 0; row < m_rows; ++row) {
    const bool edgeRow = row == 0 || row == m_rows - 1;
    for (uint32_t column = 0; column < m_columns; ++column) {
      if (!edgeRow && column != 0 && column != m_columns - 1) continue;
      PathFloodTriangle* t = &m_triangles[(size_t(row) * m_columns + column) * 2];
      t[0] = border;
      t[1] = border;
    }
  }
  return true;
}

void PathTileFlood::Classify() {
  const uint32_t w = m_in.width, h = m_in.height;
  const bool heightRule = (m_in.classWord & 1) != 0;
  auto classify = [&](const Vec3& a, const Vec3& b, const Vec3& c, PathFloodTriangle* out) {
    MathPlane plane;
    MathPlaneFromPoints(&plane, a, b, c);
    // acos in double, rounded once: the correctly rounded angle everywhere.
    out->angle = float(std::acos(double(-plane.nz)));
    if (heightRule && a.z >= 0) {
      out->flags = 0;
    } else if ((a.z > 40 && b.z > 40 && c.z > 40) || out->angle > m_blockLimit) {
      out->flags = PATH_TRI_BLOCKED;
    } else if (out->angle > m_walkLimit) {
      out->flags = PATH_TRI_STEEP;
    } else {
      out->flags = 0;
    }
  };
  for (uint32_t i = 0; i + 1 < h; ++i) {
    const float* top = m_in.heights + size_t(i) * w;
    const float* bottom = top + w;
    PathFloodTriangle* row = &m_triangles[size_t(i + 1) * m_columns * 2];
    for (uint32_t j = 0; j + 1 < w; ++j) {
      const Vec3 tl = {0, 0, top[j]}, tr = {PATH_TILE_SIZE, 0, top[j + 1]};
      const Vec3 bl = {0, -PATH_TILE_SIZE, bottom[j]};
      const Vec3 br = {PATH_TILE_SIZE, -PATH_TILE_SIZE, bottom[j + 1]};
      PathFloodTriangle* tile = &row[size_t(j + 1) * 2];
      classify(tl, tr, bl, &tile[0]);
      classify(tr, br, bl, &tile[1]);
    }
    // The tile right of the last terrain column copies the last one.
    row[size_t(w) * 2] = row[size_t(w - 1) * 2];
    row[size_t(w) * 2 + 1] = row[size_t(w - 1) * 2 + 1];
  }
  // The row below the last terrain row copies the last one.
  const size_t rowTriangles = size_t(m_columns) * 2;
  for (size_t k = 0; k < rowTriangles; ++k)
    m_triangles[size_t(h) * rowTriangles + k] = m_triangles[size_t(h - 1) * rowTriangles + k];
}

void PathTileFlood::MarkTile(uint32_t column, uint32_t row) {
  const uint32_t c0 = column >= 2 ? column - 2 : 0, c1 = std::min(column + 2, m_columns - 1);
  const uint32_t r0 = row >= 2 ? row - 2 : 0, r1 = std::min(row + 2, m_rows - 1);
  for (uint32_t r = r0; r <= r1; ++r) {
    for (uint32_t c = c0; c <= c1; ++c) {
      PathFloodTriangle* t = &m_triangles[(size_t(r) * m_columns + c) * 2];
      t[0].flags |= PATH_TRI_NEAR;
      t[1].flags |= PATH_TRI_NEAR;
    }
  }
  PathFloodTriangle* t = &m_triangles[(size_t(row) * m_columns + column) * 2];
  t[0].flags = PATH_TRI_MARKED;
  t[1].flags = PATH_TRI_MARKED;
}

bool PathTileFlood::RunSeed(unsigned i, TArray<PathSegment>* out) {
  const Vec2& seed = m_in.seeds[i];
  const float qx = (seed.x - m_in.originX) / PATH_TILE_SIZE;
  const float qy = (m_in.originY - seed.y) / PATH_TILE_SIZE;
  if (!(qx >= 0 && qx < float(m_columns) && qy >= 0 && qy < float(m_rows))) {
    if (!m_loggedOutside)
      LogMsgA(1, "Path: seed (%g, %g) outside the terrain", double(seed.x), double(seed.y));
    m_loggedOutside = true;
    return true;
  }
  const uint32_t column = std::min(uint32_t(qx), m_columns - 1);
  const uint32_t row = std::min(uint32_t(qy), m_rows - 1);
  const float fx = qx - float(column), fy = qy - float(row);
  const uint32_t half = fx + fy > 1 ? 1 : 0;
  const size_t start = (size_t(row) * m_columns + column) * 2 + half;
  if (!(m_triangles[start].flags & PATH_TRI_BLOCKED)) Flood(start);
  // With nothing newly flooded the trace would give the last seed's loops
  // again: repeat them without scanning the grid.
  if (m_traced && !m_floodedSinceTrace) {
    m_repeat.Clear();
    for (unsigned k = m_lastBegin; k < m_lastEnd; ++k) m_repeat.Push((*out)[k]);
    m_lastBegin = out->Count();
    for (const PathSegment& segment : m_repeat) out->Push(segment);
    m_lastEnd = out->Count();
    if (m_keepLoops) {
      const unsigned loopsEnd = m_loops.Count();
      for (unsigned k = m_lastLoops; k < loopsEnd; ++k) {
        const PathFloodVertex v = m_loops[k];
        m_loops.Push(v);
      }
      m_lastLoops = loopsEnd;
    }
    return true;
  }
  m_traced = true;
  m_floodedSinceTrace = false;
  m_lastBegin = out->Count();
  m_lastLoops = m_loops.Count();
  bool chained;
  if (m_fullTrace) {
    Trace();
    chained = Chain(out);
  } else {
    chained = TraceChanged(out);
  }
  m_lastEnd = out->Count();
  return chained;
}

void PathTileFlood::Flood(size_t start) {
  if (m_triangles[start].flags & PATH_TRI_FLOODED) return;
  // A triangle is marked when it is queued: the flooded set is the same as
  // marking it when it is taken, and each triangle enters the queue once.
  m_queue.Clear();
  m_triangles[start].flags |= PATH_TRI_FLOODED;
  m_floodedSinceTrace = true;
  m_queue.Push(uint32_t(start));
  const size_t rowTriangles = size_t(m_columns) * 2;
  for (unsigned head = 0; head < m_queue.Count(); ++head) {
    const size_t t = m_queue[head];
    const float angle = m_triangles[t].angle;
    const size_t vertical = (t & 1) ? t + rowTriangles - 1 : t - rowTriangles + 1;
    for (size_t n : {t - 1, t + 1, vertical}) {
      PathFloodTriangle& next = m_triangles[n];
      if (next.flags & (PATH_TRI_BLOCKED | PATH_TRI_FLOODED)) continue;
      if ((next.flags & PATH_TRI_STEEP) && std::fabs(next.angle - angle) >= m_stepLimit) continue;
      next.flags |= PATH_TRI_FLOODED;
      m_queue.Push(uint32_t(n));
    }
  }
}

void PathTileFlood::Trace() {
  m_edges.Clear();
  const size_t rowTriangles = size_t(m_columns) * 2;
  auto flooded = [&](size_t t) { return (m_triangles[t].flags & PATH_TRI_FLOODED) != 0; };
  auto add = [&](size_t t, uint8_t kind) {
    m_triangles[t].flags |= kEdgeBit << kind;
    m_edges.Push({uint32_t(t), kind});
  };
  for (uint32_t row = 1; row + 1 < m_rows; ++row) {
    for (uint32_t column = 1; column + 1 < m_columns; ++column) {
      const size_t t = (size_t(row) * m_columns + column) * 2;
      if (!flooded(t)) continue;
      if (!flooded(t + 1)) add(t, PATH_EDGE_SOUTH_WEST);
      if (!flooded(t - 1)) add(t, PATH_EDGE_NORTH);
      if (!flooded(t - rowTriangles + 1)) add(t, PATH_EDGE_EAST);
    }
  }
  for (uint32_t row = 1; row + 1 < m_rows; ++row) {
    for (uint32_t column = 1; column + 1 < m_columns; ++column) {
      const size_t t = (size_t(row) * m_columns + column) * 2 + 1;
      if (!flooded(t)) continue;
      if (!flooded(t + 1)) add(t, PATH_EDGE_SOUTH);
      if (!flooded(t - 1)) add(t, PATH_EDGE_NORTH_EAST);
      if (!flooded(t + rowTriangles - 1)) add(t, PATH_EDGE_WEST);
    }
  }
}

PathFloodVertex PathTileFlood::VertexAt(uint32_t column, uint32_t row, uint32_t flags) const {
  return {m_in.originX + PATH_TILE_SIZE * float(column),
          m_in.originY - PATH_TILE_SIZE * float(row), flags & kPublicFlags};
}

bool PathTileFlood::Present(const PathTraceEdge& e) const {
  return (m_triangles[e.triangle].flags & (kEdgeBit << e.kind)) != 0;
}

bool PathTileFlood::ChainLoop(const PathTraceEdge& first) {
  // The start corner of each kind on its triangle's tile (column, row).
  static constexpr int kStart[6][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 1}, {1, 0}};
  m_loop.Clear();
  m_loopEdges.Clear();
  m_loopVertices.Clear();
  const uint32_t tile = first.triangle / 2;
  uint32_t vx = tile % m_columns + kStart[first.kind][0];
  uint32_t vy = tile / m_columns + kStart[first.kind][1];
  m_loop.Push(VertexAt(vx, vy, m_triangles[first.triangle].flags));
  m_loopVertices.Push(vy * (m_columns + 1) + vx);
  PathTraceEdge current = first;
  for (;;) {
    vx += uint32_t(kStep[current.kind][0]);
    vy += uint32_t(kStep[current.kind][1]);
    m_loop.Push(VertexAt(vx, vy, m_triangles[current.triangle].flags));
    m_loopVertices.Push(vy * (m_columns + 1) + vx);
    // Sweep counter-clockwise around the end vertex from the edge's own
    // triangle to the first triangle that is not flooded.
    auto sector = [&](uint8_t kind) {
      const int* s = kSectorAfter[kind];
      return ((size_t(vy) + size_t(s[1])) * m_columns + size_t(vx) + size_t(s[0])) * 2 +
             size_t(s[2]);
    };
    const unsigned from = kAroundPos[kReverse[current.kind]];
    size_t passed = sector(kAround[from]);
    if (passed != current.triangle) return FloodFail("a trace edge's triangle is not its own");
    bool found = false;
    for (unsigned k = 1; k <= 5 && !found; ++k) {
      const uint8_t kind = kAround[(from + k) % 6];
      const size_t beyond = sector(kind);
      if (!(m_triangles[beyond].flags & PATH_TRI_FLOODED)) {
        current = {uint32_t(passed), kind};
        found = true;
      } else {
        passed = beyond;
      }
    }
    if (!found) return FloodFail("no adjacent edge");
    if (!Present(current)) return FloodFail("a chained edge is not in the table");
    m_triangles[current.triangle].flags &= ~(kEdgeBit << current.kind);
    m_loopEdges.Push(current);
    if (current.triangle == first.triangle && current.kind == first.kind) return true;
  }
}

bool PathTileFlood::EmitLoop(const PathFloodVertex* loop, unsigned count, TArray<PathSegment>* out) {
  if (m_keepLoops) {
    for (unsigned k = 0; k < count; ++k) m_loops.Push(loop[k]);
    m_loops.Push({0, 0, PATH_VERTEX_SENTINEL});
  }
  const unsigned before = out->Count();
  Emit(loop, count, out);
  for (unsigned k = before; k < out->Count(); ++k) {
    const PathSegment& s = (*out)[k];
    if (s.vectorX == 0 && s.vectorY == 0) return FloodFail("a segment of length 0");
  }
  return true;
}

bool PathTileFlood::Chain(TArray<PathSegment>* out) {
  unsigned earliest = 0;
  for (;;) {
    while (earliest < m_edges.Count() && !Present(m_edges[earliest])) ++earliest;
    if (earliest == m_edges.Count()) break;
    if (!ChainLoop(m_edges[earliest])) return false;
    if (!Straighten(&m_loop)) return false;
    if (m_loop.Count() < 4) continue;
    if (!EmitLoop(m_loop.Data(), m_loop.Count(), out)) return false;
  }
  return true;
}

uint32_t PathTileFlood::Across(const PathTraceEdge& e) const {
  const uint32_t rowTriangles = m_columns * 2;
  switch (e.kind) {
    case PATH_EDGE_SOUTH_WEST:
    case PATH_EDGE_SOUTH:
      return e.triangle + 1;
    case PATH_EDGE_NORTH:
    case PATH_EDGE_NORTH_EAST:
      return e.triangle - 1;
    case PATH_EDGE_EAST:
      return e.triangle - rowTriangles + 1;
    default:  // PATH_EDGE_WEST
      return e.triangle + rowTriangles - 1;
  }
}

uint64_t PathTileFlood::CreationOrder(const PathTraceEdge& e) const {
  // The whole-grid trace: the upper-left halves row by row (south-west,
  // north, east), then the lower-right halves (south, north-east, west).
  const uint64_t half = e.triangle & 1, tile = e.triangle / 2;
  const uint64_t order = e.kind == PATH_EDGE_SOUTH_WEST || e.kind == PATH_EDGE_SOUTH ? 0
                         : e.kind == PATH_EDGE_NORTH || e.kind == PATH_EDGE_NORTH_EAST ? 1
                                                                                        : 2;
  return (half * m_rows * m_columns + tile) * 3 + order;
}

void PathTileFlood::GatherChangedEdges() {
  auto flooded = [&](uint32_t t) { return (m_triangles[t].flags & PATH_TRI_FLOODED) != 0; };
  auto add = [&](const PathTraceEdge& e) {
    m_triangles[e.triangle].flags |= kEdgeBit << e.kind;
    m_edges.Push(e);
  };
  // The grid vertices of the newly flooded triangles: only loops through them
  // change.
  const uint32_t stride = m_columns + 1;
  if (m_touched.empty()) m_touched.assign(size_t(stride) * (m_rows + 1), 0);
  m_touchedList.Clear();
  auto touch = [&](uint32_t column, uint32_t row) {
    uint8_t& mark = m_touched[size_t(row) * stride + column];
    if (!mark) m_touchedList.Push(row * stride + column);
    mark = 1;
  };
  m_edges.Clear();
  static constexpr uint8_t kKinds[2][3] = {
      {PATH_EDGE_SOUTH_WEST, PATH_EDGE_NORTH, PATH_EDGE_EAST},
      {PATH_EDGE_SOUTH, PATH_EDGE_NORTH_EAST, PATH_EDGE_WEST}};
  for (const uint32_t t : m_queue) {
    const uint32_t half = t & 1, column = (t / 2) % m_columns, row = (t / 2) / m_columns;
    touch(column + 1, row);
    touch(column, row + 1);
    touch(half ? column + 1 : column, half ? row + 1 : row);
    for (uint8_t kind : kKinds[half]) {
      const PathTraceEdge e = {t, kind};
      if (!flooded(Across(e))) add(e);
    }
  }
  // The loops of the last trace through a touched vertex: their edges that
  // still face unflooded ground join the new ones.
  unsigned kept = 0;
  for (unsigned i = 0; i < m_cycles.size(); ++i) {
    PathFloodCycle& cycle = m_cycles[i];
    bool touched = false;
    for (uint32_t v : cycle.vertices) {
      if (m_touched[v]) {
        touched = true;
        break;
      }
    }
    if (!touched) {
      if (kept != i) m_cycles[kept] = std::move(cycle);
      ++kept;
      continue;
    }
    for (const PathTraceEdge& e : cycle.edges)
      if (!flooded(Across(e))) add(e);
  }
  m_cycles.resize(kept);
  for (uint32_t v : m_touchedList) m_touched[v] = 0;
}

bool PathTileFlood::TraceChanged(TArray<PathSegment>* out) {
  // The first ground, over an eighth of the grid: scanning the grid for its
  // edges costs less than gathering them.
  if (m_cycles.empty() && size_t(m_queue.Count()) * 8 > size_t(m_columns) * m_rows * 2) {
    Trace();
  } else {
    GatherChangedEdges();
    // Chained in creation order, as the whole-grid trace chains them.
    std::sort(m_edges.begin(), m_edges.end(),
              [&](const PathTraceEdge& a, const PathTraceEdge& b) {
                return CreationOrder(a) < CreationOrder(b);
              });
  }
  unsigned earliest = 0;
  const size_t before = m_cycles.size();
  for (;;) {
    while (earliest < m_edges.Count() && !Present(m_edges[earliest])) ++earliest;
    if (earliest == m_edges.Count()) break;
    PathFloodCycle cycle;
    cycle.order = CreationOrder(m_edges[earliest]);
    if (!ChainLoop(m_edges[earliest])) return false;
    cycle.vertices.assign(m_loopVertices.begin(), m_loopVertices.end());
    cycle.edges.assign(m_loopEdges.begin(), m_loopEdges.end());
    if (!Straighten(&m_loop)) return false;
    if (m_loop.Count() >= 4) cycle.loop.assign(m_loop.begin(), m_loop.end());
    m_cycles.push_back(std::move(cycle));
  }
  std::inplace_merge(m_cycles.begin(), m_cycles.begin() + long(before), m_cycles.end(),
                     [](const PathFloodCycle& a, const PathFloodCycle& b) { return a.order < b.order; });

  // Every loop of everything flooded, in the order of its first edge.
  for (const PathFloodCycle& cycle : m_cycles)
    if (!cycle.loop.empty() && !EmitLoop(cycle.loop.data(), unsigned(cycle.loop.size()), out))
      return false;
  return true;
}

bool PathTileFlood::CrossesFootprint(const PathFloodVertex& a, const PathFloodVertex& e) {
  GridWalker walker;
  const uint32_t dims[2] = {m_columns, m_rows};
  walker.Init(m_gridRect, dims);
  if (!walker.BeginSegment({a.x, a.y}, {e.x, e.y})) return false;
  do {
    const uint32_t column = walker.m_cell[0], row = walker.m_cell[1];
    if (column >= m_columns || row >= m_rows) continue;
    if ((Triangle(column, row, 0).flags | Triangle(column, row, 1).flags) & PATH_TRI_FOOTPRINT)
      return true;
    // The walk passes one of the two tiles beside a corner it goes through
    // (the one its row step reaches): a seed's tile on the other side, which
    // the chord touches at that corner only, is cut away with everything
    // between the chord and the loop.
    for (uint32_t r = row > 0 ? row - 1 : 0; r <= row + 1 && r < m_rows; ++r)
      for (uint32_t c = column > 0 ? column - 1 : 0; c <= column + 1 && c < m_columns; ++c)
        if ((Triangle(c, r, 0).flags & kSeedTileBit) && CutsTileOff(a, e, c, r)) return true;
  } while (walker.Next());
  return false;
}

bool PathTileFlood::CutsTileOff(const PathFloodVertex& a, const PathFloodVertex& e, uint32_t column,
                                uint32_t row) const {
  // Exact in double: differences of floats, and products of two of them.
  const double ex = double(e.x) - a.x, ey = double(e.y) - a.y;
  auto cross = [&](double x, double y) { return ex * (y - a.y) - ey * (x - a.x); };
  const PathFloodVertex topLeft = VertexAt(column, row, 0);
  const PathFloodVertex bottomRight = VertexAt(column + 1, row + 1, 0);
  // The tile's centre must lie on the side of the loop vertices the chord
  // skips (the left).
  if (!(cross(0.5 * (double(topLeft.x) + bottomRight.x), 0.5 * (double(topLeft.y) + bottomRight.y)) > 0))
    return false;
  // One corner on the chord. (A chord along a whole side of the tile is left
  // to the walk, as before: a one-tile ground around a seed on blocked
  // terrain stays cut away.)
  const double lengthSq = ex * ex + ey * ey;
  unsigned touching = 0;
  for (float x : {topLeft.x, bottomRight.x}) {
    for (float y : {topLeft.y, bottomRight.y}) {
      if (cross(x, y) != 0) continue;
      const double along = ex * (double(x) - a.x) + ey * (double(y) - a.y);
      if (along >= 0 && along <= lengthSq) ++touching;
    }
  }
  return touching == 1;
}

bool PathTileFlood::Straighten(TArray<PathFloodVertex>* loop) {
  const unsigned n = loop->Count();
  const PathFloodVertex* v = loop->Data();
  TArray<PathFloodVertex>& out = m_straight;
  out.Clear();
  out.Push(v[0]);
  // An anchor appended where it is exactly collinear with the last two
  // replaces the last one.
  auto append = [&](const PathFloodVertex& p) {
    const unsigned c = out.Count();
    if (c >= 2) {
      const PathFloodVertex& a = out[c - 2];
      const PathFloodVertex& b = out[c - 1];
      if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) == 0) {
        out[c - 1] = p;
        return;
      }
    }
    out.Push(p);
  };
  auto accepts = [&](unsigned ai, unsigned ei) {
    const PathFloodVertex& a = v[ai];
    const PathFloodVertex& e = v[ei];
    const float ex = e.x - a.x, ey = e.y - a.y;
    float inv = ex * ex + ey * ey;
    MathInv(inv);
    float sum = 0;
    int footprint = -1;  // not walked yet
    for (unsigned k = ai + 1; k < ei; ++k) {
      const float vx = v[k].x - a.x, vy = v[k].y - a.y;
      if (!(ex * vy - ey * vx >= 0)) return false;
      float t = (vx * ex + vy * ey) * inv;
      t = t < 0 ? 0 : (t > 1 ? 1 : t);
      const float dx = v[k].x - (a.x + t * ex), dy = v[k].y - (a.y + t * ey);
      const float distanceSq = dx * dx + dy * dy;
      if (!(distanceSq <= kMaxChordDistanceSq)) return false;
      sum += std::sqrt(distanceSq);
      if (!(sum <= kMaxChordDistanceSum)) return false;
      if (v[k].flags & PATH_TRI_NEAR) {
        if (footprint < 0) footprint = CrossesFootprint(a, e) ? 1 : 0;
        if (footprint) return false;
      }
    }
    return true;
  };
  // Greedy chords from each anchor; seven rejections in a row end a search.
  unsigned anchor = 0;
  while (anchor + 1 < n) {
    unsigned best = 0;
    unsigned rejects = 0;
    for (unsigned end = anchor + 2; end < n; ++end) {
      if (accepts(anchor, end)) {
        best = end;
        rejects = 0;
      } else if (++rejects == kMaxChordRejects) {
        break;
      }
    }
    anchor = best ? best : anchor + 1;
    append(v[anchor]);
  }
  // Corner smoothing; the first vertex never moves.
  const unsigned m = out.Count();
  if (m > 3) {
    for (unsigned i = 1; i + 1 < m; ++i) {
      PathFloodVertex& p = out[i];
      const PathFloodVertex& prev = out[i - 1];
      const PathFloodVertex& next = i + 2 == m ? out[0] : out[i + 1];
      const float ax = prev.x - p.x, ay = prev.y - p.y;
      const float bx = next.x - p.x, by = next.y - p.y;
      const float ab = ax * bx + ay * by;
      if (!(ab > 0)) continue;
      const float aa = ax * ax + ay * ay, bb = bx * bx + by * by;
      const float cos2 = (ab * ab) / (aa * bb);
      if (!(cos2 > 0.75f ||
            (cos2 > 0.49999997f && (aa <= kMaxChordDistanceSq || bb <= kMaxChordDistanceSq))))
        continue;
      float x, y;
      if (bb < aa) {
        const float s = ab / aa;
        x = p.x + s * ax;
        y = p.y + s * ay;
      } else {
        const float s = ab / bb;
        x = p.x + s * bx;
        y = p.y + s * by;
      }
      if (!(std::fabs(x) <= kRoundLimit && std::fabs(y) <= kRoundLimit))
        return FloodFail("a smoothed vertex leaves the rounding range");
      p.x = float(MathRound(x));
      p.y = float(MathRound(y));
    }
  }
  // Vertices equal to the one kept before them go.
  loop->Clear();
  for (const PathFloodVertex& p : out) {
    if (!loop->Empty() && loop->Last()->x == p.x && loop->Last()->y == p.y) continue;
    loop->Push(p);
  }
  if (loop->Count() <= 3) loop->Clear();
  return true;
}

void PathTileFlood::Emit(const PathFloodVertex* loop, unsigned count,
                         TArray<PathSegment>* out) const {
  for (unsigned i = 0; i + 1 < count; ++i) {
    const PathFloodVertex* a = &loop[i];
    const PathFloodVertex* b = &loop[i + 1];
    if (!(a->y > b->y || (a->y == b->y && a->x > b->x))) std::swap(a, b);
    PathSegment s;
    s.startX = double(a->x);
    s.startY = double(a->y);
    s.endX = double(b->x);
    s.endY = double(b->y);
    s.vectorX = s.endX - s.startX;
    s.vectorY = s.endY - s.startY;
    s.map = 0;
    s.portal = -1;
    out->Push(s);
  }
}

bool PathFloodTerrain(const PathFloodInput& input, TArray<PathSegment>* segments) {
  PathTileFlood flood;
  if (!flood.Init(input)) return false;
  const unsigned before = segments->Count();
  for (unsigned i = 0; i < input.seedCount; ++i)
    if (!flood.RunSeed(i, segments)) return false;
  PathShuffleSegments(segments->Data() + before, segments->Count() - before);
  return true;
}

void PathShuffleSegments(PathSegment* segments, unsigned count) {
  CRandom random(0);
  for (unsigned k = count; k >= 1; --k) std::swap(segments[k - 1], segments[random.Get() % count]);
}
