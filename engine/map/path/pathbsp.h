// The segment partition of one map index's build: every wall segment is run
// against the segments inserted before it, which gives the parameters where
// the new segment must be cut so that no two pieces handed to the trapezoid
// build cross, and drops the stretches at its ends that earlier collinear
// segments already cover. Earlier segments are never cut. All arithmetic is
// exact f64 without tolerance: the cuts decide the bytes of the built map,
// which are checksummed against the server's.
//
// The cuts are those of a binary space partition whose descent tests the new
// segment against every earlier segment on its way and goes down both sides
// wherever an endpoint lies on a node's line. Each test only contributes
// where the two segments touch, and the descent reaches every earlier
// segment the new one touches, so the cuts are a function of the touching
// segments alone. The tree itself copies a segment into both sides at every
// such line: walls along a grid (collinear runs, T-junctions) multiply the
// copies exponentially (a maze of 250 cell-edge walls took a second, one of
// 1000 did not finish). Earlier segments are therefore kept in a grid of
// cells instead, and the new segment is tested, with the same tests, against
// those in the cells along it (one cell of margin).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/pool.h"

// A wall segment of one map index, oriented downward: the start is the greater
// endpoint in (y, then x) order. portal is the index of the map index's portal
// definition whose side it is, -1 for none.
struct PathSegment {
  double startX, startY;
  double endX, endY;
  double vectorX, vectorY;  // end - start
  uint16_t map;
  int16_t portal;
};

// A cut of the new segment at parameter t (0 at its start, 1 at its end);
// isNew is false when the point is already an endpoint of an earlier segment.
struct PathSplitPoint {
  double t;
  bool isNew;
};

namespace IPath {
struct BspNode {
  double startX, startY, endX, endY, vectorX, vectorY;
  bool portal;
  uint32_t stamp;  // the insertion that last tested it
};
struct RangeEntry {
  double lo, hi;
};
}  // namespace IPath

struct PathBsp {
  uint16_t map = 0;
  double cellSize = 16;
  uint32_t stamp = 0;
  TBlockPool<IPath::BspNode> nodes;
  TArray<IPath::BspNode*> all;   // every earlier segment, in insertion order
  TArray<IPath::BspNode*> wide;  // those spanning too many cells, tested always
  // Earlier segments by cell (x, y packed); the order within a cell and of
  // the cells decides nothing: every contribution is order-free.
  std::unordered_map<uint64_t, std::vector<IPath::BspNode*>> cells;
  TArray<IPath::BspNode*> candidates;
  TArray<IPath::RangeEntry> ranges;  // disjoint, sorted by lo; reset per insertion
  TArray<PathSplitPoint> points;     // the working split points
};

// cellSize only trades memory for tests: the cuts do not depend on it.
PathBsp* PathBspCreate(uint16_t map, double cellSize = 16);
void PathBspDestroy(PathBsp* bsp);

// splits must be empty on entry. On return it holds the cuts in ascending t and
// clipped is the segment cut to [first t, last t]; an empty list means earlier
// collinear segments cover the segment wholly (clipped is then a plain copy and
// nothing was added to the partition).
void PathBspInsert(PathBsp* bsp, const PathSegment& segment, PathSegment* clipped,
                   TArray<PathSplitPoint>* splits);

// Adds [lo, hi] to a list of disjoint intervals sorted by lo; intervals that
// overlap or touch it are merged into one.
void PathRangeListAdd(TArray<IPath::RangeEntry>* list, double lo, double hi);
