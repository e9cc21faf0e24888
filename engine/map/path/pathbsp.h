// The segment partition of one map index's build: every wall segment is run
// through a binary space partition of the segments inserted before it, which
// returns the parameters where the new segment must be cut so that no two
// pieces handed to the trapezoid build cross, and drops the stretches at its
// ends that earlier collinear segments already cover. Earlier segments are
// never cut. All arithmetic is exact f64 without tolerance: the cuts decide
// the bytes of the built map, which are checksummed against the server's.
#pragma once

#include <cstdint>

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
  BspNode* child[2];
};
struct RangeEntry {
  double lo, hi;
};
}  // namespace IPath

struct PathBsp {
  IPath::BspNode* root = nullptr;
  uint16_t map = 0;
  TBlockPool<IPath::BspNode> nodes;
  TArray<IPath::RangeEntry> ranges;     // disjoint, sorted by lo; reset per insertion
  TArray<IPath::BspNode**> stack;       // slots still to descend from
  TArray<IPath::BspNode**> leafSlots;   // empty child slots the new segment fills
  TArray<PathSplitPoint> points;        // the working split points
};

PathBsp* PathBspCreate(uint16_t map);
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
