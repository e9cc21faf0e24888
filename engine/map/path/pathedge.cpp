// The windows of a horizontal trapezoid edge, shared by the search, the
// string pulling and the direction walks.
#include <cfloat>

#include "base/rtl/prop.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapfile_internal.h"
#include "engine/map/path/pathquery_internal.h"

// Null neighbour slots are skipped, so next, lo and hi are packed from index 0 and count may be
// less than the slots. Windows keep slot order; PathEdgeDecide reads them as running left to
// right.
PathEdgeWindows PathEdgeWindowsOf(const PathTrapezoid& t, bool top) {
  PathEdgeWindows e{};
  e.left = top ? t.xTopLeft : t.xBottomLeft;
  e.right = top ? t.xTopRight : t.xBottomRight;
  for (PathTrapezoid* n : top ? t.upper : t.lower) {
    if (!n) continue;
    const float nLeft = top ? n->xBottomLeft : n->xTopLeft;
    const float nRight = top ? n->xBottomRight : n->xTopRight;
    e.next[e.count] = n;
    // Clipped to this edge: on an edge 0..100, a neighbour spanning 50..120 gives the window
    // 50..100.
    e.lo[e.count] = e.left > nLeft ? e.left : nLeft;
    e.hi[e.count] = e.right < nRight ? e.right : nRight;
    ++e.count;
  }
  return e;
}

PathEdgeChoice PathEdgeDecide(const PathEdgeWindows& e, float x, int travel, bool windowsFirst) {
  if (!e.count) return {nullptr, e.left, e.right};
  const uint32_t last = e.count - 1;
  // The elements from left to right: wall, window, gap, window, wall.
  PathEdgeChoice elements[5];
  bool isWindow[5];
  uint32_t n = 0;
  elements[n] = {nullptr, e.left, e.lo[0]};
  isWindow[n++] = false;
  for (uint32_t i = 0; i < e.count; ++i) {
    if (i) {
      elements[n] = {nullptr, e.hi[0], e.lo[1]};
      isWindow[n++] = false;
    }
    elements[n] = {e.next[i], e.lo[i], e.hi[i]};
    isWindow[n++] = true;
  }
  elements[n] = {nullptr, e.hi[last], e.right};
  isWindow[n++] = false;
  int chosen = -1;
  // Pass 0 takes windows only; pass 1 also takes walls longer than zero. With windows 10..50 and
  // 60..80, x = 50 gives the first window when windowsFirst, but sliding right gives the gap
  // 50..60.
  for (uint32_t pass = windowsFirst ? 0 : 1; pass < 2 && chosen < 0; ++pass) {
    for (uint32_t i = 0; i < n; ++i) {
      const PathEdgeChoice& c = elements[i];
      if (!(c.lo <= x && x <= c.hi)) continue;
      if (!isWindow[i] && (pass == 0 || !(c.hi > c.lo))) continue;
      // Ends are inclusive, so neighbouring elements can both match: rightward travel keeps the
      // last match, otherwise the first stays.
      if (chosen < 0 || travel > 0) chosen = int(i);
    }
  }
  if (chosen >= 0) return elements[chosen];
  if (x < e.lo[0]) return elements[0];
  if (x > e.hi[last]) return elements[n - 1];
  // A NaN x fails every comparison above and ends here; with two windows, index 2 is the gap.
  return e.count == 2 ? elements[2] : elements[0];
}

int32_t PathCurrentMap(float rect[4]) {
  const WorldMap* current = PropContextGet() ? MapGetCurrent() : nullptr;
  if (!current) {
    // With no map the rect spans the whole float range, so it bounds no finite point.
    rect[0] = rect[1] = -FLT_MAX;
    rect[2] = rect[3] = FLT_MAX;
    return 0;
  }
  MapGetRect(rect);
  return current->mapId;
}
