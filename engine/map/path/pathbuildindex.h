// The point location of the trapezoid build, from a start deep in the query
// graph. PathBuildLocate descends the graph from its root; segments inserted
// in row order (a grid's walls, props placed row by row) make the graph a
// chain that every location walks, thousands of nodes long. The descent is a
// deterministic function of the point, so starting it at a node that every
// point of an area passes through gives the same trapezoid as the root does:
// the built bytes stay the same.
//
// The index keeps such starts:
// - a uniform grid over the segments' bounds (about one cell a segment) with
//   coarser grids above it, each cell holding a start that is moved down past
//   the nodes that send the whole cell one way (a cell's first start is its
//   parent cell's);
// - in each cell of the finest grid a small tree of regions: where a node
//   divides a region, the region is divided by that node's own test (a point
//   goes where the graph sends it), each part with a box around it and its own
//   start;
// - over runs of Y nodes of one height, which a point above or below that
//   height passes in one direction, a pointer to the run's end.
// A node never changes once it tests something (a sink becomes a test in place
// and keeps its id), so every start stays valid while segments are inserted.
// The clean-up after the insertion rewires the graph: the index is dropped
// before it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/rtl/pool.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathdata.h"

namespace IPath {

// A box around a set of points; a bound flagged open is not part of it.
struct LocateBox {
  double x0, y0, x1, y1;
  bool openX0, openY0, openX1, openY1;
};

// A region of a grid cell. A leaf: every point of it descends through start.
// Divided: test is the node dividing it, child[i] the points it sends to its
// child i.
struct LocateRegion {
  LocateBox box;
  const QueryNode* node;  // leaf: the start; divided: the test
  LocateRegion* child[2];
  uint32_t depth;
};

}  // namespace IPath

class PathLocateIndex {
 public:
  // Sizes the grid to the finite bounds of the segments; root is the graph's
  // root, which stays the same node while segments are inserted.
  PathLocateIndex(const PathSegment* segments, unsigned count, const IPath::QueryNode* root);
  PathLocateIndex(const PathLocateIndex&) = delete;
  PathLocateIndex& operator=(const PathLocateIndex&) = delete;

  // What PathBuildLocate returns for (x, y).
  IPath::IBuild::Trapezoid* Locate(double x, double y);

 private:
  struct Level {
    uint32_t width, height;
    std::vector<const IPath::QueryNode*> start;  // null: not yet seeded
  };

  IPath::LocateBox CellBox(unsigned level, uint32_t column, uint32_t row) const;
  const IPath::QueryNode* Advance(const IPath::QueryNode* node, const IPath::LocateBox& box);
  const IPath::QueryNode* SkipRun(const IPath::QueryNode* node, int side);
  const IPath::QueryNode* Seed(uint32_t column, uint32_t row);
  void Divide(IPath::LocateRegion* region);

  const IPath::QueryNode* m_root;
  double m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0;  // the segments' bounds
  double m_cellW = 1, m_cellH = 1, m_pad = 0;
  uint32_t m_columns = 0, m_rows = 0;
  std::vector<Level> m_levels;  // [0] the finest grid (unused starts), last one cell
  std::vector<IPath::LocateRegion*> m_cells;  // the finest grid's region trees
  TBlockPool<IPath::LocateRegion> m_regionPool;
  unsigned m_regions = 0, m_maxRegions = 0;
  // The end of the run of equal-height Y nodes from a node, by (id << 1 | side).
  std::unordered_map<uint64_t, const IPath::QueryNode*> m_runEnd;
};

// The side (0 or 1) the node's test sends (x, y) to: the graph's own test,
// shared by PathBuildLocate and the index.
inline int PathBuildNodeSide(const IPath::QueryNode* node, double x, double y) {
  if (node->type == Y_NODE) return y > node->y || (y == node->y && x >= node->x) ? 0 : 1;
  const IPath::Subsegment& s = node->segment;
  const double c = (y - s.startY) * s.vectorX - (x - s.startX) * s.vectorY;
  return c <= 0.0 ? 0 : 1;
}
