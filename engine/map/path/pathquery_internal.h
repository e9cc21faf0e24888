// Shared pieces of the path search and the direction walks: the windows of a
// trapezoid's top or bottom edge and the choice among them at a position.
#pragma once

#include <cstdint>

#include "engine/map/path/pathdata.h"

// The neighbours across a horizontal edge with the windows they share, from
// left to right, and the edge's own x range.
struct PathEdgeWindows {
  PathTrapezoid* next[2];
  float lo[2], hi[2];
  uint32_t count;
  float left, right;
};
PathEdgeWindows PathEdgeWindowsOf(const PathTrapezoid& t, bool top);

// A window's neighbour, or (next null) the wall piece [lo, hi] of the edge.
struct PathEdgeChoice {
  PathTrapezoid* next;
  float lo, hi;
};
// The element of the edge at x. travel > 0 prefers the element on the right
// where two meet, travel < 0 the one on the left. windowsFirst: a window
// holding x wins over a wall piece ending there (crossing); otherwise the
// elements meeting at x are weighed by travel alone, walls only with a length.
PathEdgeChoice PathEdgeDecide(const PathEdgeWindows& e, float x, int travel, bool windowsFirst);

// The current map's rectangle and id; an unbounded rectangle and id 0 where
// no map is current.
int32_t PathCurrentMap(float rect[4]);

// The window on the shared vertical side of t and u through t's right or left
// portal; false when its bottom end lies above its top end.
bool PathPortalWindow(const PathTrapezoid& t, const PathTrapezoid& u, bool right, Vec2* top,
                      Vec2* bottom);
// The portal of t's right or left side on a map index when it has a partner;
// null otherwise (a portal without a partner is closed to the search and a
// wall to the walks).
PathPortal* PathSidePortal(PathState* path, uint32_t map, const PathTrapezoid& t, bool right);
// The refs [*first, *end) of the portal that can share height with [bottom,
// top] (a window needs that): every ref unless they descend.
void PathPortalRefRange(const PathPortal& portal, float bottom, float top, uint32_t* first,
                        uint32_t* end);
// Whether t is one of the portal's refs.
bool PathPortalListsRef(const PathPortal& portal, const PathTrapezoid* t);

// The tolerant cross product of the funnel: 0 for a zero vector and for
// nearly parallel vectors.
float PathCross(const Vec2& a, const Vec2& b);

// The queries with the map's rectangle and id given (the plain forms take the
// current map's).
void PathQueryRect(PathState* path, const float mapRect[4], int32_t mapId, const PathPoint& start,
                   const PathPoint& goal, float maxDistance, unsigned maxCount,
                   unsigned* pathCount, PathPoint* pathArray);
void PathQueryDirRect(PathState* path, const float mapRect[4], int32_t mapId,
                      const PathPoint& start, const Vec2& direction, float distance,
                      uint32_t straight, unsigned maxCount, unsigned* pathCount,
                      PathPoint* pathArray);

// Clears the once-per-process flag of the walks' limit log line (tests).
void PathDirTestClearLimitLog();
