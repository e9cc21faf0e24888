// The grid walker: visits, in order, the cells of a rectangular grid that a
// straight line crosses, from a start point toward a target (a segment) or along
// a ray kept inside a cell range. The terrain's line queries and the path layer
// step their chunk and cell grids with it. Rows count from the grid's maximum-y
// edge toward its minimum y, columns from its minimum x, as in the spatial
// partition. No allocation; each step costs at most two line-edge crossings and
// moves the cell's four edges by one cell size instead of rebuilding them.
//
// Also here, two small 2-D helpers of the environment's regions: a
// point-in-polygon test and the bounding circle of a point set.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"

// A directed edge of a cell: start + t * vector, 0 <= t <= 1.
struct GridWalkEdge {
  Vec2 start;
  Vec2 vector;
};

struct GridWalker {
  // 0: the walk covers the whole grid; 1: it is kept inside m_range.
  uint32_t m_restricted = 0;
  // The restricted cell range {minX, minY, maxX, maxY}, half-open.
  uint32_t m_range[4] = {0, 0, 0, 0};
  // How far the point may still move; +infinity for a ray.
  float m_remaining = 0;
  uint32_t m_dims[2] = {0, 0};  // nx, ny
  float m_rect[4] = {0, 0, 0, 0};  // x0, y0, x1, y1
  // Where the line entered the current cell.
  Vec2 m_point = {0, 0};
  // The line's unit direction; (0, 0) for a segment of length 0.
  Vec2 m_dir = {0, 0};
  // The current cell; compared as unsigned, so a column or row of -1 is outside.
  uint32_t m_cell[2] = {0, 0};
  // The current cell's edges: maximum y, minimum y, minimum x, maximum x.
  GridWalkEdge m_edges[4] = {};
  float m_cellSize[2] = {0, 0};  // w, h

  // Stores the grid {x0, y0, x1, y1} of dims[0] x dims[1] cells and clears the
  // restricted flag.
  void Init(const float rect[4], const uint32_t dims[2]);
  // From `from` toward `to`; the walk ends in the cell that holds `to`. Keeps
  // the restricted flag as it is. False when the segment misses the grid (or
  // the range).
  bool BeginSegment(const Vec2& from, const Vec2& to);
  // Along the unit vector `direction`, kept inside the cells that the world
  // rectangle `rect` touches. False when the ray misses them.
  bool BeginRay(const Vec2& from, const Vec2& direction, const float rect[4]);
  // To the next cell along the line; false when the line ends or leaves the
  // grid or the restricted range.
  bool Next();
  // The current cell's world rectangle {x0, y0, x1, y1}.
  void GetCellRect(float out[4]) const;

  bool Start();
  bool CrossEdge(const GridWalkEdge& edge);
};

// Winding-number test of `p` against the closed polygon points[0..count). A
// point on an edge, or within a cross product of magnitude below 1 of an edge's
// line, is not counted by that edge.
bool PolyContainsPoint(const Vec2& p, const Vec2* points, uint32_t count);
// The centre is the mean of the points; *squaredRadius the largest squared
// distance of a point from it. No points give centre (0, 0) and radius 0.
void PolyGetBoundingCircle(const Vec2* points, uint32_t count, Vec2* centre,
                           float* squaredRadius);
