// The point location of the trapezoid build from starts deep in the query
// graph (see pathbuildindex.h).
#include "engine/map/path/pathbuildindex.h"

#include <algorithm>
#include <cmath>
#include <limits>

using IPath::LocateBox;
using IPath::LocateRegion;
using IPath::QueryNode;
using IPath::Subsegment;
using IPath::IBuild::Trapezoid;

namespace {

// A region tree stops dividing this deep (a point then descends the graph
// from the region's start); the index holds at most this many regions a
// segment.
constexpr uint32_t kMaxDepth = 48;
constexpr unsigned kRegionsPerSegment = 8;
// The finest grid: about one cell a segment, at most this many a side.
constexpr double kMaxCellsPerSide = 65536;

// Whether every point of the box with x > sx gives the vertical segment's test
// a nonzero product: then they all go right (the product of a difference that
// small and the segment's height could round to zero, which sends a point left).
bool RightOfVerticalIsExact(double sx, double vy) {
  const double step = std::nextafter(sx, std::numeric_limits<double>::infinity()) - sx;
  return step * std::fabs(vy) > 0;
}
// The same below a horizontal segment.
bool BelowHorizontalIsExact(double sy, double vx) {
  const double step = sy - std::nextafter(sy, -std::numeric_limits<double>::infinity());
  return step * std::fabs(vx) > 0;
}

// The side a Y node sends every point of the box to, -1 when it divides it;
// offLine: the box lies above or below the node's height (every node of that
// height sends it the same way).
int YSide(const QueryNode* n, const LocateBox& b, bool* offLine) {
  const double h = n->y;
  *offLine = true;
  if (b.y0 > h || (b.y0 == h && b.openY0)) return 0;
  if (b.y1 < h || (b.y1 == h && b.openY1)) return 1;
  *offLine = false;
  // The box touches the height on one side only: its points on the line
  // decide, by x.
  if (b.y0 == h && b.x0 >= n->x) return 0;
  if (b.y1 == h && (b.x1 < n->x || (b.x1 == n->x && b.openX1))) return 1;
  return -1;
}

// The side an X node sends every point of the box to, -1 when it divides it
// (or might: a slanted test is decided only with a margin for rounding).
int XSide(const QueryNode* n, const LocateBox& b) {
  const Subsegment& s = n->segment;
  if (s.vectorX == 0) {
    // (y - sy) * 0 - (x - sx) * vy with vy < 0: left (0) for x <= sx.
    if (b.x1 <= s.startX) return 0;
    if ((b.x0 > s.startX || (b.x0 == s.startX && b.openX0)) &&
        RightOfVerticalIsExact(s.startX, s.vectorY))
      return 1;
    return -1;
  }
  if (s.vectorY == 0) {
    // (y - sy) * vx with vx < 0: 0 for y >= sy.
    if (b.y0 >= s.startY) return 0;
    if ((b.y1 < s.startY || (b.y1 == s.startY && b.openY1)) &&
        BelowHorizontalIsExact(s.startY, s.vectorX))
      return 1;
    return -1;
  }
  // The test is linear in the point; evaluated at the corners its rounding
  // error is far below the margin, so one sign at all four with the margin is
  // the sign everywhere in the box.
  bool left = true, right = true;
  for (double x : {b.x0, b.x1}) {
    for (double y : {b.y0, b.y1}) {
      const double dy = (y - s.startY) * s.vectorX, dx = (x - s.startX) * s.vectorY;
      const double margin = 1e-12 * (std::fabs(dy) + std::fabs(dx)) + 1e-300;
      const double c = dy - dx;
      if (!(c < -margin)) left = false;
      if (!(c > margin)) right = false;
    }
  }
  return left ? 0 : right ? 1 : -1;
}

// The box of the points of b that n sends to side. A slanted test keeps the
// whole box.
LocateBox SideBox(const QueryNode* n, const LocateBox& b, int side) {
  LocateBox out = b;
  if (n->type == Y_NODE) {
    const double h = n->y;
    if (side == 0) {
      // y > h, or y == h with x >= n->x.
      const bool onLine = b.x1 > n->x || (b.x1 == n->x && !b.openX1);
      if (h > b.y0) {
        out.y0 = h;
        out.openY0 = !onLine;
      } else if (h == b.y0 && !onLine) {
        out.openY0 = true;
      }
    } else {
      const bool onLine = b.x0 < n->x;
      if (h < b.y1) {
        out.y1 = h;
        out.openY1 = !onLine;
      } else if (h == b.y1 && !onLine) {
        out.openY1 = true;
      }
    }
    return out;
  }
  const Subsegment& s = n->segment;
  if (s.vectorX == 0) {
    if (side == 0) {
      if (s.startX < b.x1 && RightOfVerticalIsExact(s.startX, s.vectorY)) {
        out.x1 = s.startX;
        out.openX1 = false;
      }
    } else if (s.startX >= b.x0) {
      out.x0 = s.startX;
      out.openX0 = true;
    }
  } else if (s.vectorY == 0) {
    if (side == 0) {
      if (s.startY > b.y0 && BelowHorizontalIsExact(s.startY, s.vectorX)) {
        out.y0 = s.startY;
        out.openY0 = false;
      }
    } else if (s.startY <= b.y1) {
      out.y1 = s.startY;
      out.openY1 = true;
    }
  }
  return out;
}

const QueryNode* Descend(const QueryNode* node, double x, double y) {
  while (node && node->type != SINK_NODE) node = node->child[PathBuildNodeSide(node, x, y)];
  return node;
}

}  // namespace

PathLocateIndex::PathLocateIndex(const PathSegment* segments, unsigned count, const QueryNode* root)
    : m_root(root) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (unsigned i = 0; i < count; ++i) {
    const PathSegment& s = segments[i];
    if (!std::isfinite(s.startX) || !std::isfinite(s.startY) || !std::isfinite(s.endX) ||
        !std::isfinite(s.endY))
      continue;
    x0 = std::min({x0, s.startX, s.endX});
    x1 = std::max({x1, s.startX, s.endX});
    y0 = std::min({y0, s.startY, s.endY});
    y1 = std::max({y1, s.startY, s.endY});
  }
  const double w = x1 - x0, h = y1 - y0;
  // No finite segment, or bounds too wide to divide: every point descends
  // from the root.
  if (!(w >= 0 && h >= 0 && std::isfinite(w) && std::isfinite(h))) return;
  const double extent = std::max(w, h);
  double side = extent > 0 ? std::sqrt(w * h / double(count)) : 1;
  side = std::max(side, extent / kMaxCellsPerSide);
  if (!(side > 0)) side = extent > 0 ? extent / kMaxCellsPerSide : 1;
  m_columns = uint32_t(std::max(1.0, std::ceil(w / side)));
  m_rows = uint32_t(std::max(1.0, std::ceil(h / side)));
  m_cellW = w > 0 ? w / m_columns : side;
  m_cellH = h > 0 ? h / m_rows : side;
  m_x0 = x0;
  m_y0 = y0;
  m_x1 = x1;
  m_y1 = y1;
  // Far above the rounding of a point's cell and of the cells' edges.
  m_pad = 1e-9 * (std::max(std::fabs(x0), std::fabs(x1)) + std::max(std::fabs(y0), std::fabs(y1)) +
                  extent) + 1e-300;
  for (uint32_t columns = m_columns, rows = m_rows;; columns = (columns + 1) / 2, rows = (rows + 1) / 2) {
    Level level{columns, rows, {}};
    if (!m_levels.empty()) level.start.assign(size_t(columns) * rows, nullptr);
    m_levels.push_back(std::move(level));
    if (columns == 1 && rows == 1) break;
  }
  m_cells.assign(size_t(m_columns) * m_rows, nullptr);
  m_maxRegions = kRegionsPerSegment * std::max(count, 64u);
}

LocateBox PathLocateIndex::CellBox(unsigned level, uint32_t column, uint32_t row) const {
  LocateBox b;
  b.x0 = m_x0 + double(uint64_t(column) << level) * m_cellW - m_pad;
  b.x1 = m_x0 + double(uint64_t(column + 1) << level) * m_cellW + m_pad;
  b.y0 = m_y0 + double(uint64_t(row) << level) * m_cellH - m_pad;
  b.y1 = m_y0 + double(uint64_t(row + 1) << level) * m_cellH + m_pad;
  b.openX0 = b.openY0 = b.openX1 = b.openY1 = false;
  return b;
}

const QueryNode* PathLocateIndex::SkipRun(const QueryNode* node, int side) {
  const double h = node->y;
  auto next = [&](const QueryNode* n) {
    auto it = m_runEnd.find(uint64_t(n->id) << 1 | uint64_t(side));
    return it != m_runEnd.end() ? it->second : n->child[side];
  };
  const QueryNode* end = node;
  while (end && end->type == Y_NODE && end->y == h) end = next(end);
  // Every node passed now points to the end (each stays in the run: its
  // successors never change, only the end can become a node of the run).
  for (const QueryNode* n = node; n != end;) {
    const QueryNode* following = next(n);
    m_runEnd[uint64_t(n->id) << 1 | uint64_t(side)] = end;
    n = following;
  }
  return end;
}

const QueryNode* PathLocateIndex::Advance(const QueryNode* node, const LocateBox& box) {
  while (node && node->type != SINK_NODE) {
    if (node->type == Y_NODE) {
      bool offLine;
      const int side = YSide(node, box, &offLine);
      if (side < 0) break;
      node = offLine ? SkipRun(node, side) : node->child[side];
    } else {
      const int side = XSide(node, box);
      if (side < 0) break;
      node = node->child[side];
    }
  }
  return node;
}

// The start of a finest cell: the first seeded cell above it, moved down level
// by level (each cell on the way keeps its start).
const QueryNode* PathLocateIndex::Seed(uint32_t column, uint32_t row) {
  const unsigned top = unsigned(m_levels.size()) - 1;
  unsigned level = 1;
  auto startOf = [&](unsigned k) -> const QueryNode*& {
    return m_levels[k].start[size_t(row >> k) * m_levels[k].width + (column >> k)];
  };
  while (level <= top && !startOf(level)) ++level;
  const QueryNode* node = m_root;
  if (level <= top) node = startOf(level);
  for (unsigned k = std::min(level, top); k >= 1; --k) {
    node = Advance(node, CellBox(k, column >> k, row >> k));
    startOf(k) = node;
  }
  return node;
}

void PathLocateIndex::Divide(LocateRegion* region) {
  const QueryNode* test = region->node;
  for (int side = 0; side < 2; ++side) {
    LocateRegion* part = m_regionPool.New();
    part->box = SideBox(test, region->box, side);
    part->node = test->child[side];
    part->child[0] = part->child[1] = nullptr;
    part->depth = region->depth + 1;
    region->child[side] = part;
  }
  m_regions += 2;
}

Trapezoid* PathLocateIndex::Locate(double x, double y) {
  if (m_levels.empty() || !std::isfinite(x) || !std::isfinite(y)) {
    const QueryNode* sink = Descend(m_root, x, y);
    return sink ? sink->trapezoid : nullptr;
  }
  // Points on the bounds' far edges, or off the bounds by a rounding, go to
  // the nearest cell: its box holds them with its margin.
  const double margin = m_pad / 2;
  if (!(x >= m_x0 - margin && x <= m_x1 + margin && y >= m_y0 - margin && y <= m_y1 + margin)) {
    const QueryNode* sink = Descend(m_root, x, y);
    return sink ? sink->trapezoid : nullptr;
  }
  const double fx = std::floor((x - m_x0) / m_cellW), fy = std::floor((y - m_y0) / m_cellH);
  const uint32_t column = uint32_t(std::clamp(fx, 0.0, double(m_columns - 1)));
  const uint32_t row = uint32_t(std::clamp(fy, 0.0, double(m_rows - 1)));
  LocateRegion*& cell = m_cells[size_t(row) * m_columns + column];
  if (!cell) {
    cell = m_regionPool.New();
    cell->box = CellBox(0, column, row);
    cell->node = m_levels.size() > 1 ? Seed(column, row) : m_root;
    cell->child[0] = cell->child[1] = nullptr;
    cell->depth = 0;
    ++m_regions;
  }
  LocateRegion* region = cell;
  for (;;) {
    if (region->child[0]) {
      region = region->child[PathBuildNodeSide(region->node, x, y)];
      continue;
    }
    region->node = Advance(region->node, region->box);
    const QueryNode* node = region->node;
    if (!node) return nullptr;
    if (node->type == SINK_NODE) return node->trapezoid;
    if (region->depth >= kMaxDepth || m_regions + 2 > m_maxRegions) {
      const QueryNode* sink = Descend(node, x, y);
      return sink ? sink->trapezoid : nullptr;
    }
    Divide(region);
  }
}
