// The segment partition of one map index's build (see pathbsp.h).
#include "engine/map/path/pathbsp.h"

#include <algorithm>
#include <cmath>

using IPath::BspNode;
using IPath::RangeEntry;

namespace {

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

BspNode* NewNode(PathBsp* bsp, const PathSegment& s) {
  return bsp->nodes.New(BspNode{s.startX, s.startY, s.endX, s.endY, s.vectorX, s.vectorY,
                                s.portal != -1, {nullptr, nullptr}});
}

// Both children of a node the new segment straddles: empty ones become leaf
// slots, present ones are descended later.
void VisitBoth(PathBsp* bsp, BspNode* node) {
  for (BspNode*& child : node->child) {
    if (child)
      bsp->stack.Push(&child);
    else
      bsp->leafSlots.Push(&child);
  }
}

}  // namespace

PathBsp* PathBspCreate(uint16_t map) {
  auto* bsp = new PathBsp;
  bsp->map = map;
  return bsp;
}

void PathBspDestroy(PathBsp* bsp) {
  if (!bsp) return;
  delete bsp;
}

void PathRangeListAdd(TArray<RangeEntry>* list, double lo, double hi) {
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
  while (next < list->Count() && (*list)[next].lo <= hi) {
    entry.hi = std::max(entry.hi, (*list)[next].hi);
    list->RemoveAt(next);
  }
}

void PathBspInsert(PathBsp* bsp, const PathSegment& segment, PathSegment* clipped,
                   TArray<PathSplitPoint>* splits) {
  *clipped = segment;
  if (!bsp->root) {
    bsp->root = NewNode(bsp, segment);
    splits->Push({0.0, true});
    splits->Push({1.0, true});
    return;
  }

  const double p0x = segment.startX, p0y = segment.startY;
  const double p1x = segment.endX, p1y = segment.endY;
  const double vx = segment.vectorX, vy = segment.vectorY;
  TArray<PathSplitPoint>& points = bsp->points;
  bsp->ranges.Clear();
  bsp->leafSlots.Clear();
  bsp->stack.Clear();
  points.Clear();
  points.Push({0.0, true});
  points.Push({1.0, true});
  bsp->stack.Push(&bsp->root);

  while (!bsp->stack.Empty()) {
    BspNode* node = *bsp->stack.Pop();
    while (node) {
      const double n0x = node->startX, n0y = node->startY;
      const double nvx = node->vectorX, nvy = node->vectorY;
      const double d = Cross(vx, vy, nvx, nvy);
      if (d == 0.0) {
        if (Cross(node->endX - p0x, node->endY - p0y, vx, vy) == 0.0) {
          // Collinear: the overlap is measured along the longer axis of S.
          if ((p0x == n0x && p0y == n0y) || (p0x == node->endX && p0y == node->endY))
            points[0].isNew = false;
          if ((p1x == n0x && p1y == n0y) || (p1x == node->endX && p1y == node->endY))
            points[1].isNew = false;
          double ta, tb;
          if (std::fabs(vx) > std::fabs(vy)) {
            ta = (n0x - p0x) / vx;
            tb = (node->endX - p0x) / vx;
          } else {
            ta = (n0y - p0y) / vy;
            tb = (node->endY - p0y) / vy;
          }
          const double lo = std::min(ta, tb), hi = std::max(ta, tb);
          if (lo > 0.0 && lo < 1.0) points.Push({lo, false});
          if (hi > 0.0) {
            if (hi < 1.0) points.Push({hi, false});
            if (lo < 1.0) PathRangeListAdd(&bsp->ranges, lo, hi);
          }
        }
      } else {
        const double wx = n0x - p0x, wy = n0y - p0y;
        const double t = Cross(wx, wy, nvx, nvy) / d;
        const double u = Cross(wx, wy, vx, vy) / d;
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
          VisitBoth(bsp, node);
          break;
        }
      }
      // Side test against N's line.
      const double s0 = Cross(p0x - n0x, p0y - n0y, nvx, nvy);
      const double s1 = Cross(p1x - n0x, p1y - n0y, nvx, nvy);
      int side;
      if (s0 < 0.0 && s1 < 0.0)
        side = 0;
      else if (s0 > 0.0 && s1 > 0.0)
        side = 1;
      else {
        VisitBoth(bsp, node);
        break;
      }
      if (!node->child[side]) {
        bsp->leafSlots.Push(&node->child[side]);
        break;
      }
      node = node->child[side];
    }
  }

  // Covered wholly by earlier collinear segments: nothing to insert.
  for (const RangeEntry& range : bsp->ranges) {
    if (range.hi >= 0.0) {
      if (range.hi >= 1.0 && range.lo <= 0.0) return;
      break;
    }
  }

  std::sort(points.begin(), points.end(),
            [](const PathSplitPoint& a, const PathSplitPoint& b) { return a.t < b.t; });
  for (const PathSplitPoint& point : points) {
    bool inside = false;
    for (const RangeEntry& range : bsp->ranges) {
      if (range.lo < point.t && point.t < range.hi) {
        inside = true;
        break;
      }
    }
    if (inside) continue;
    if (!splits->Empty() && splits->Last()->t == point.t) {
      splits->Last()->isNew = splits->Last()->isNew && point.isNew;
      continue;
    }
    splits->Push(point);
  }
  if (splits->Empty()) return;

  const double first = (*splits)[0].t, last = splits->Last()->t;
  clipped->startX = segment.startX + first * segment.vectorX;
  clipped->startY = segment.startY + first * segment.vectorY;
  clipped->endX = segment.startX + last * segment.vectorX;
  clipped->endY = segment.startY + last * segment.vectorY;
  clipped->vectorX = clipped->endX - clipped->startX;
  clipped->vectorY = clipped->endY - clipped->startY;
  for (BspNode** slot : bsp->leafSlots) *slot = NewNode(bsp, *clipped);
}
