// The segment partition of one map index's build (see pathbsp.h).
#include "engine/map/path/pathbsp.h"

#include <algorithm>
#include <cmath>

using IPath::BspNode;
using IPath::RangeEntry;

namespace {

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// A segment whose cells along it pass this many is kept in the wide list
// (and a new one like it is tested against every earlier segment): far or
// long walls cannot make the walk over cells run away.
constexpr unsigned kMaxCells = 1024;
// With a cell size of 16 this keeps cell indices near 6.25e10 at most, far inside int64_t.
constexpr double kMaxCoordinate = 1e12;

// Keeps the low 32 bits of each index, so cells 2^32 apart share a key. That only adds candidates:
// a segment that does not touch the new one contributes no cut when it is tested.
uint64_t CellKey(int64_t x, int64_t y) { return uint64_t(x) << 32 ^ (uint64_t(y) & 0xFFFFFFFF); }

// Calls fn(key) for each cell along the segment with one cell of margin
// around it; false, before calling anything, when they would pass kMaxCells.
template <class Fn>
bool ForEachCell(const PathBsp* bsp, double x0, double y0, double x1, double y1, Fn fn) {
  // The negated comparison refuses NaN as well as large values, before anything is converted to an
  // integer.
  for (double v : {x0, y0, x1, y1})
    if (!(std::fabs(v) < kMaxCoordinate)) return false;
  const double c = bsp->cellSize;
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int64_t firstColumn = int64_t(std::floor(x0 / c)) - 1;
  const int64_t lastColumn = int64_t(std::floor(x1 / c)) + 1;
  const int64_t rowLo = int64_t(std::floor(std::min(y0, y1) / c)) - 1;
  const int64_t rowHi = int64_t(std::floor(std::max(y0, y1) / c)) + 1;
  // The rows of each column: those of the segment's stretch over the
  // column, which the rounding of the line's y can move by less than a cell.
  auto rows = [&](int64_t column, int64_t* lo, int64_t* hi) {
    if (x1 == x0) {
      *lo = rowLo;
      *hi = rowHi;
      return;
    }
    const double a = std::max(x0, double(column) * c), b = std::min(x1, double(column + 1) * c);
    // The clamp to [x0, x1] serves the margin columns, which lie beyond the segment's ends: both
    // ya and yb become the y of the nearer end there, instead of a point on the extended line.
    const double ya = y0 + (std::min(std::max(a, x0), x1) - x0) / (x1 - x0) * (y1 - y0);
    const double yb = y0 + (std::min(std::max(b, x0), x1) - x0) / (x1 - x0) * (y1 - y0);
    *lo = std::max(rowLo, int64_t(std::floor(std::min(ya, yb) / c)) - 1);
    *hi = std::min(rowHi, int64_t(std::floor(std::max(ya, yb) / c)) + 1);
  };
  uint64_t count = 0;
  // Counts before the first call of fn, so a refused segment leaves nothing behind in the cells.
  // Each column adds at least one row, so even a very long segment stops this loop after about
  // kMaxCells columns.
  for (int64_t column = firstColumn; column <= lastColumn; ++column) {
    int64_t lo, hi;
    rows(column, &lo, &hi);
    count += uint64_t(hi - lo + 1);
    if (count > kMaxCells) return false;
  }
  for (int64_t column = firstColumn; column <= lastColumn; ++column) {
    int64_t lo, hi;
    rows(column, &lo, &hi);
    for (int64_t row = lo; row <= hi; ++row) fn(CellKey(column, row));
  }
  return true;
}

// Files the segment either under its cells or in the wide list, never both. It carries the current
// stamp, which the next CollectCandidates raises, so the node counts as untested there.
void AddNode(PathBsp* bsp, const PathSegment& s) {
  IPath::BspNode* node = bsp->nodes.New(BspNode{s.startX, s.startY, s.endX, s.endY, s.vectorX,
                                                 s.vectorY, s.portal != -1, bsp->stamp});
  bsp->all.Push(node);
  if (!ForEachCell(bsp, s.startX, s.startY, s.endX, s.endY,
                   [&](uint64_t key) { bsp->cells[key].push_back(node); }))
    bsp->wide.Push(node);
}

// The earlier segments the new one may touch, each once.
void CollectCandidates(PathBsp* bsp, const PathSegment& s) {
  bsp->candidates.Clear();
  // A segment lies in many cells; a fresh stamp per insertion makes take() accept it once without
  // clearing marks on the nodes.
  const uint32_t stamp = ++bsp->stamp;
  auto take = [&](BspNode* node) {
    if (node->stamp == stamp) return;
    node->stamp = stamp;
    bsp->candidates.Push(node);
  };
  const bool walked = ForEachCell(bsp, s.startX, s.startY, s.endX, s.endY, [&](uint64_t key) {
    auto it = bsp->cells.find(key);
    if (it != bsp->cells.end())
      for (BspNode* node : it->second) take(node);
  });
  // Without a walk there are no cells to look in, so every earlier segment is tested. The full
  // list already includes the wide ones.
  if (!walked) {
    for (BspNode* node : bsp->all) take(node);
    return;
  }
  // Wide segments are in no cell, so a touch with one would be missed without this.
  for (BspNode* node : bsp->wide) take(node);
}

}  // namespace

PathBsp* PathBspCreate(uint16_t map, double cellSize) {
  auto* bsp = new PathBsp;
  bsp->map = map;
  bsp->cellSize = cellSize;
  return bsp;
}

void PathBspDestroy(PathBsp* bsp) {
  if (!bsp) return;
  delete bsp;
}

void PathRangeListAdd(TArray<RangeEntry>* list, double lo, double hi) {
  // Skips only intervals that end strictly before lo, so one ending exactly at lo is merged.
  unsigned i = 0;
  while (i < list->Count() && (*list)[i].hi < lo) ++i;
  if (i == list->Count() || (*list)[i].lo > hi) {
    list->InsertAt(i, RangeEntry{lo, hi});
    return;
  }
  RangeEntry& entry = (*list)[i];
  entry.lo = std::min(entry.lo, lo);
  entry.hi = std::max(entry.hi, hi);
  unsigned next = i + 1;
  // Comparing with hi rather than entry.hi is enough: if the entry already reached past hi, the
  // next interval was disjoint from it and starts later still.
  while (next < list->Count() && (*list)[next].lo <= hi) {
    entry.hi = std::max(entry.hi, (*list)[next].hi);
    list->RemoveAt(next);
  }
}

void PathBspInsert(PathBsp* bsp, const PathSegment& segment, PathSegment* clipped,
                   TArray<PathSplitPoint>* splits) {
  *clipped = segment;
  if (bsp->all.Empty()) {
    AddNode(bsp, segment);
    splits->Push({0.0, true});
    splits->Push({1.0, true});
    return;
  }

  const double p0x = segment.startX, p0y = segment.startY;
  const double p1x = segment.endX, p1y = segment.endY;
  const double vx = segment.vectorX, vy = segment.vectorY;
  TArray<PathSplitPoint>& points = bsp->points;
  bsp->ranges.Clear();
  points.Clear();
  // Slots 0 and 1 stand for the segment's two ends and are addressed by index below, so they must
  // stay first until the sort.
  points.Push({0.0, true});
  points.Push({1.0, true});
  CollectCandidates(bsp, segment);

  for (const BspNode* node : bsp->candidates) {
    const double n0x = node->startX, n0y = node->startY;
    const double nvx = node->vectorX, nvy = node->vectorY;
    const double d = Cross(vx, vy, nvx, nvy);
    // Parallel: the second cross product is zero only if the earlier segment's end lies on the new
    // segment's line.
    if (d == 0.0) {
      if (Cross(node->endX - p0x, node->endY - p0y, vx, vy) != 0.0) continue;
      // Collinear: the overlap is measured along the longer axis of S.
      if ((p0x == n0x && p0y == n0y) || (p0x == node->endX && p0y == node->endY))
        points[0].isNew = false;
      if ((p1x == n0x && p1y == n0y) || (p1x == node->endX && p1y == node->endY))
        points[1].isNew = false;
      double ta, tb;
      // The longer axis avoids a division by zero: a vertical segment has vx == 0. For y 10 to 0
      // over an earlier 8 to 2, ta = -2 / -10 = 0.2 and tb = 0.8.
      if (std::fabs(vx) > std::fabs(vy)) {
        ta = (n0x - p0x) / vx;
        tb = (node->endX - p0x) / vx;
      } else {
        ta = (n0y - p0y) / vy;
        tb = (node->endY - p0y) / vy;
      }
      // The range is not cut to [0, 1]. An earlier 12 to 6 gives [-0.2, 0.4], which holds t = 0
      // strictly inside, so the start is dropped later; a mere touch at hi == 0 adds no range.
      const double lo = std::min(ta, tb), hi = std::max(ta, tb);
      if (lo > 0.0 && lo < 1.0) points.Push({lo, false});
      if (hi > 0.0) {
        if (hi < 1.0) points.Push({hi, false});
        if (lo < 1.0) PathRangeListAdd(&bsp->ranges, lo, hi);
      }
      continue;
    }
    // Solves p0 + t * v = n0 + u * nv. For (0,10)-(0,0) against (-5,5)-(5,3), d = 100, t = 60 /
    // 100 = 0.6 and u = 0.5: a new point inside both.
    const double wx = n0x - p0x, wy = n0y - p0y;
    const double t = Cross(wx, wy, nvx, nvy) / d;
    const double u = Cross(wx, wy, vx, vy) / d;
    // A touch at the earlier segment's own end reuses that point, while one in its middle makes a
    // point that is new even when it falls on an end of the new segment.
    const bool uEnd = u == 0.0 || u == 1.0;
    if (t == 0.0) {
      if (uEnd) points[0].isNew = false;
    } else if (t == 1.0) {
      if (uEnd) points[1].isNew = false;
    } else if (t > 0.0 && t < 1.0) {
      if (uEnd)
        points.Push({t, false});
      else if (u > 0.0 && u < 1.0)
        points.Push({t, true});
    }
  }

  // Covered wholly by earlier collinear segments: nothing to insert.
  for (const RangeEntry& range : bsp->ranges) {
    // Ranges are sorted and disjoint, so only the first one that reaches 0 can cover both ends.
    if (range.hi >= 0.0) {
      if (range.hi >= 1.0 && range.lo <= 0.0) return;
      break;
    }
  }

  std::sort(points.begin(), points.end(),
            [](const PathSplitPoint& a, const PathSplitPoint& b) { return a.t < b.t; });
  // Drops points strictly inside a covered range and keeps those on its borders. With [0.2, 0.8]
  // covered, a crossing at 0.5 goes but the cuts at 0.2 and 0.8 stay, so a covered middle remains
  // one piece.
  for (const PathSplitPoint& point : points) {
    bool inside = false;
    for (const RangeEntry& range : bsp->ranges) {
      if (range.lo < point.t && point.t < range.hi) {
        inside = true;
        break;
      }
    }
    if (inside) continue;
    // Only exactly equal parameters merge, and the point stays new only if every contribution says
    // so; the order the sort leaves equal points in therefore does not matter.
    if (!splits->Empty() && splits->Last()->t == point.t) {
      splits->Last()->isNew = splits->Last()->isNew && point.isNew;
      continue;
    }
    splits->Push(point);
  }
  if (splits->Empty()) return;

  // Only the ends are trimmed: with a first cut at 0.4, y 10 to 0 starts at 6. The cuts keep their
  // parameters on the original segment, not on the clipped one.
  const double first = (*splits)[0].t, last = splits->Last()->t;
  clipped->startX = segment.startX + first * segment.vectorX;
  clipped->startY = segment.startY + first * segment.vectorY;
  clipped->endX = segment.startX + last * segment.vectorX;
  clipped->endY = segment.startY + last * segment.vectorY;
  clipped->vectorX = clipped->endX - clipped->startX;
  clipped->vectorY = clipped->endY - clipped->startY;
  AddNode(bsp, *clipped);
}
