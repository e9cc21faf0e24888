/*
 * Steps through the cells of a uniform grid that a segment or ray passes, and offers two polygon
 * helpers that share no state with the walk. Init sets the grid, then BeginSegment or BeginRay
 * sets the point, direction and remaining length and lets Start find the first cell; Next then
 * crosses one edge into a neighbouring cell. Columns count up from the minimum x, rows down from
 * the maximum y. GetCellRect needs a begin call that returned true.
 */
#include "engine/services/gridwalk.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/rtl/assert.h"

namespace {

enum : uint32_t { EDGE_MAX_Y, EDGE_MIN_Y, EDGE_MIN_X, EDGE_MAX_X };

// The four directed edges of the rectangle {x0, y0, x1, y1}.
void SetEdges(GridWalkEdge edges[4], float x0, float y0, float x1, float y1) {
  const float w = x1 - x0;
  const float h = y1 - y0;
  edges[EDGE_MAX_Y] = {{x0, y1}, {w, 0}};
  edges[EDGE_MIN_Y] = {{x1, y0}, {-w, 0}};
  edges[EDGE_MIN_X] = {{x0, y0}, {0, h}};
  edges[EDGE_MAX_X] = {{x1, y1}, {0, -h}};
}

// Where the line point + s * dir meets the edge: false unless the crossing
// lies on the edge and 0 <= s <= limit.
bool LineMeetsEdge(const Vec2& point, const Vec2& dir, const GridWalkEdge& edge, float limit,
                   float* s) {
  float t;
  if (!MathLineIntersect2(point, dir, edge.start, edge.vector, s, &t)) return false;
  return t >= 0 && t <= 1 && *s >= 0 && *s <= limit;
}

}  // namespace

void GridWalker::Init(const float rect[4], const uint32_t dims[2]) {
  ASSERT(dims[0] > 0 && dims[1] > 0);
  for (int i = 0; i < 4; ++i) m_rect[i] = rect[i];
  m_dims[0] = dims[0];
  m_dims[1] = dims[1];
  m_restricted = 0;
  m_cellSize[0] = (rect[2] - rect[0]) / float(dims[0]);
  m_cellSize[1] = (rect[3] - rect[1]) / float(dims[1]);
}

bool GridWalker::BeginSegment(const Vec2& from, const Vec2& to) {
  m_point = from;
  const Vec2 d = {to.x - from.x, to.y - from.y};
  const float length = std::sqrt(d.x * d.x + d.y * d.y);
  // A segment without length gets no direction, which avoids dividing by zero: Start accepts it
  // only inside the grid, and Next finds no edge to cross.
  if (length == 0) {
    m_dir = {0, 0};
    m_remaining = 0;
  } else {
    m_dir = {d.x / length, d.y / length};
    m_remaining = length;
  }
  return Start();
}

bool GridWalker::BeginRay(const Vec2& from, const Vec2& direction, const float rect[4]) {
  m_restricted = 1;
  m_point = from;
  m_dir = direction;
  // The direction is not normalised, so distances count in multiples of it; infinity less a finite
  // crossing stays infinite, so length never ends a ray.
  m_remaining = std::numeric_limits<float>::infinity();
  const float w = m_cellSize[0];
  const float h = m_cellSize[1];
  // Each quotient is rounded to float before it is floored or ceiled.
  const float minX = (std::max(rect[0], m_rect[0]) - m_rect[0]) / w;
  const float minY = (m_rect[3] - std::min(rect[3], m_rect[3])) / h;
  const float maxX = (std::min(rect[2], m_rect[2]) - m_rect[0]) / w;
  const float maxY = (m_rect[3] - std::max(rect[1], m_rect[1])) / h;
  // The range is half-open: with cells 10 wide from x = 0, a rectangle from 25 to 41 gives floor
  // 2.5 = 2 and ceil 4.1 = 5, so columns 2 to 4.
  m_range[0] = MathFloorUnsigned(minX);
  m_range[1] = MathFloorUnsigned(minY);
  m_range[2] = MathCeilUnsigned(maxX);
  m_range[3] = MathCeilUnsigned(maxY);
  return Start();
}

bool GridWalker::Start() {
  const float x0 = m_rect[0], y0 = m_rect[1], x1 = m_rect[2], y1 = m_rect[3];
  const bool inside = m_point.x >= x0 && m_point.x < x1 && m_point.y >= y0 && m_point.y < y1;
  if (!inside) {
    if (m_dir.x == 0 && m_dir.y == 0) return false;
    GridWalkEdge border[4];
    SetEdges(border, x0, y0, x1, y1);
    float nearest = m_remaining;
    bool found = false;
    for (const GridWalkEdge& edge : border) {
      float s;
      // Using the nearest distance so far as the limit drops farther crossings, leaving the point
      // of entry.
      if (LineMeetsEdge(m_point, m_dir, edge, nearest, &s)) {
        nearest = s;
        found = true;
      }
    }
    if (!found) return false;
    m_point.x += nearest * m_dir.x;
    m_point.y += nearest * m_dir.y;
    m_remaining -= nearest;
  }
  // Rounding in the move to the border can leave the point just outside; clamping keeps the
  // quotients below from going negative before the unsigned floor.
  m_point.x = std::clamp(m_point.x, x0, x1);
  m_point.y = std::clamp(m_point.y, y0, y1);
  const float w = m_cellSize[0];
  const float h = m_cellSize[1];
  // A point on the maximum-x or minimum-y border belongs to the last column or row.
  m_cell[0] = std::min(MathFloorUnsigned((m_point.x - x0) / w), m_dims[0] - 1);
  m_cell[1] = std::min(MathFloorUnsigned((y1 - m_point.y) / h), m_dims[1] - 1);
  if (m_restricted && (m_cell[0] < m_range[0] || m_cell[0] >= m_range[2] ||
                       m_cell[1] < m_range[1] || m_cell[1] >= m_range[3]))
    return false;
  const float cx0 = x0 + w * float(m_cell[0]);
  const float cy1 = y1 - h * float(m_cell[1]);
  SetEdges(m_edges, cx0, cy1 - h, cx0 + w, cy1);
  return true;
}

bool GridWalker::CrossEdge(const GridWalkEdge& edge) {
  float s;
  // A miss leaves the point and remaining length untouched, so Next can still try the x edge after
  // the y edge.
  if (!LineMeetsEdge(m_point, m_dir, edge, m_remaining, &s)) return false;
  m_point.x += s * m_dir.x;
  m_point.y += s * m_dir.y;
  m_remaining -= s;
  return true;
}

// Crosses at most one edge per call, y before x, so a path through a corner enters the cell above
// or below first.
bool GridWalker::Next() {
  bool moved = false;
  if (m_dir.y > 0 && CrossEdge(m_edges[EDGE_MAX_Y])) {
    --m_cell[1];
    // All four starts move with the cell, because later crossings and GetCellRect read them.
    for (GridWalkEdge& edge : m_edges) edge.start.y += m_cellSize[1];
    moved = true;
  } else if (m_dir.y < 0 && CrossEdge(m_edges[EDGE_MIN_Y])) {
    ++m_cell[1];
    for (GridWalkEdge& edge : m_edges) edge.start.y -= m_cellSize[1];
    moved = true;
  }
  if (!moved) {
    if (m_dir.x > 0 && CrossEdge(m_edges[EDGE_MAX_X])) {
      ++m_cell[0];
      for (GridWalkEdge& edge : m_edges) edge.start.x += m_cellSize[0];
    } else if (m_dir.x < 0 && CrossEdge(m_edges[EDGE_MIN_X])) {
      --m_cell[0];
      for (GridWalkEdge& edge : m_edges) edge.start.x -= m_cellSize[0];
    } else {
      return false;
    }
  }
  if (m_restricted)
    return m_cell[0] >= m_range[0] && m_cell[0] < m_range[2] && m_cell[1] >= m_range[1] &&
           m_cell[1] < m_range[3];
  // Stepping up from row 0 or left from column 0 wraps to a huge unsigned value, so the upper
  // bounds alone detect leaving the grid.
  return m_cell[0] < m_dims[0] && m_cell[1] < m_dims[1];
}

void GridWalker::GetCellRect(float out[4]) const {
  out[0] = m_edges[EDGE_MIN_X].start.x;
  out[1] = m_edges[EDGE_MIN_Y].start.y;
  out[2] = m_edges[EDGE_MAX_X].start.x;
  out[3] = m_edges[EDGE_MAX_Y].start.y;
}

namespace {

// The sign of an edge's cross product, computed in single precision: 0 below a
// magnitude of 1 (or not a number), else its sign. Converting the product to a
// 32-bit integer would give the same answer wherever that conversion is
// defined, but map coordinates make products beyond 2^31.
int CrossSign(const Vec2& a, const Vec2& b, const Vec2& p) {
  const float first = (b.x - a.x) * (p.y - a.y);
  const float second = (p.x - a.x) * (b.y - a.y);
  const float cross = first - second;
  if (!(std::fabs(cross) >= 1.0f)) return 0;
  return cross > 0 ? 1 : -1;
}

}  // namespace

// Counts the edges that pass p's height on its larger-x side, +1 upward and -1 downward, so either
// vertex order works. The half-open y tests count a shared vertex once and skip horizontal edges.
// For the square (0,0), (10,0), (10,10), (0,10) and p = (5,5), the edge at x = 10 gives cross 50
// and adds 1, the one at x = 0 also gives 50 but runs downward and adds nothing: inside.
bool PolyContainsPoint(const Vec2& p, const Vec2* points, uint32_t count) {
  int winding = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Vec2& a = points[i];
    const Vec2& b = points[i + 1 < count ? i + 1 : 0];
    if (a.y <= p.y && p.y < b.y) {
      if (CrossSign(a, b, p) > 0) ++winding;
    } else if (b.y <= p.y && p.y < a.y) {
      if (CrossSign(a, b, p) < 0) --winding;
    }
  }
  return winding != 0;
}

// Centres on the mean of the vertices, so the circle holds them all but need not be the smallest:
// (0,0), (6,0), (0,6) give centre (2,2) and squared radius 20.
void PolyGetBoundingCircle(const Vec2* points, uint32_t count, Vec2* centre,
                           float* squaredRadius) {
  *centre = {0, 0};
  *squaredRadius = 0;
  if (count == 0) return;
  float sumX = 0, sumY = 0;
  for (uint32_t i = 0; i < count; ++i) {
    sumX += points[i].x;
    sumY += points[i].y;
  }
  *centre = {sumX / float(count), sumY / float(count)};
  float largest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const float dx = points[i].x - centre->x;
    const float dy = points[i].y - centre->y;
    largest = std::max(largest, dx * dx + dy * dy);
  }
  *squaredRadius = largest;
}
