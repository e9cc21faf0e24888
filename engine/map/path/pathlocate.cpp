// Point location: the exact walk of a map index's query-node graph, the
// buffered walk that also finds the nearest trapezoid within 50 units, and the
// move of a buffered point onto that trapezoid's boundary. Single precision
// throughout, in the order written: the server checks moves against the same
// trapezoids.
#include <cmath>

#include "base/rtl/assert.h"
#include "engine/map/path/pathdata.h"

namespace {

// The import checks that node indexes are in range but not that the graph is free of loops. This
// limit ends a walk that would go round for ever.
constexpr uint32_t kMaxPops = 49999;
// 50 squared, as distances are compared without taking a root.
constexpr float kBufferDistanceSq = 2500.0f;
constexpr float kInward = 0.01f;
constexpr float kInwardMinLength = 0.02f;

// Null both for a map index out of range and for one without nodes; both walks then find nothing.
PathQueryNode* RootOf(PathState* path, uint32_t mapIndex) {
  const PathStaticData& data = *path->staticData;
  if (mapIndex >= data.map.Count()) return nullptr;
  return data.map[mapIndex].root;
}

// A null child ends its branch. The stack gives back the last node first, so where two children
// are pushed, the second push is walked first.
void Push(PathState* path, PathQueryNode* node) {
  if (node) path->stack.Push(node);
}

// The cross product of a-b and a-p. For a line going down from (0, 100) to (0, 0), the point (50,
// 50) gives 5000: positive means right of a downward line.
float Side(float x, float y, float ax, float ay, float bx, float by) {
  return (y - ay) * (bx - ax) - (by - ay) * (x - ax);
}

// The squared distance from p to the segment a-b, the projection scaled by
// the table reciprocal of the squared length.
float SegmentDistanceSq(float px, float py, float ax, float ay, float bx, float by) {
  const float ex = bx - ax, ey = by - ay;
  float lengthSq = ex * ex + ey * ey;
  float qx = ax, qy = ay;
  if (lengthSq != 0.0f) {
    float t = (px - ax) * ex + (py - ay) * ey;
    // Replaces lengthSq with its reciprocal in place, which is why the variable is not const and t
    // is multiplied by it. A segment of zero length skips this and measures to point a.
    MathInv(lengthSq);
    t = t * lengthSq;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    qx = ax + t * ex;
    qy = ay + t * ey;
  }
  const float dx = px - qx, dy = py - qy;
  return dx * dx + dy * dy;
}

// Marks a node id and tells whether it was marked before. Id 37 is bit 5 of word 1. New ids also
// go into nodeCacheIds, so that CacheEmpty can find the words to reset.
bool CacheTest(PathState* path, uint32_t id) {
  uint32_t& word = path->nodeCacheBits[id >> 5];
  const uint32_t bit = 1u << (id & 31);
  if (word & bit) return true;
  word |= bit;
  path->nodeCacheIds.Push(id);
  return false;
}

void CacheEmpty(PathState* path) {
  // Zeroing whole words is enough: each set bit has its id in the list, so no mark of another walk
  // is lost.
  for (uint32_t id : path->nodeCacheIds) path->nodeCacheBits[id >> 5] = 0;
  path->nodeCacheIds.Clear();
}

struct Candidate {
  float x, y, distanceSq;
};

void Consider(Candidate* best, float px, float py, float x, float y) {
  const float dx = px - x, dy = py - y;
  const float distanceSq = dx * dx + dy * dy;
  // Strictly less, so on a tie the earlier candidate stays and the order of the calls matters.
  if (distanceSq < best->distanceSq) *best = {x, y, distanceSq};
}

// The nearest point of a horizontal edge from left to right at height y.
void NearestOnEdge(Candidate* best, float px, float py, float left, float right, float y) {
  float t = 0.0f;
  if (right != left) {
    t = (px - left) / (right - left);
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
  }
  float x = left + t * (right - left);
  // Rounding can carry x slightly past an end even with t clamped to 0..1, so the result is
  // clamped too.
  if (x < left) x = left;
  if (x > right) x = right;
  Consider(best, px, py, x, y);
}

// The nearest point of a side from (ax, ay) to (bx, by).
void NearestOnSide(Candidate* best, float px, float py, float ax, float ay, float bx, float by) {
  const float ex = bx - ax, ey = by - ay;
  const float lengthSq = ex * ex + ey * ey;
  float t = 0.0f;
  if (lengthSq != 0.0f) {
    // A plain division here, unlike the reciprocal in SegmentDistanceSq, so the two can differ in
    // the last bits.
    t = ((px - ax) * ex + (py - ay) * ey) / lengthSq;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
  }
  const float x = ax + t * ex;
  float y = ay + t * ey;
  const float low = ay < by ? ay : by, high = ay < by ? by : ay;
  if (y < low) y = low;
  if (y > high) y = high;
  Consider(best, px, py, x, y);
}

// A horizontal edge's ends moved 0.01 inward when it is at least 0.02 long.
void Inward(float* left, float* right) {
  // 10 to 12 becomes 10.01 to 11.99. On a shorter edge the two moves would cross, so it stays as
  // it is.
  if (*right - *left >= kInwardMinLength) {
    *left = *left + kInward;
    *right = *right - kInward;
  }
}

}  // namespace

bool PathTrapezoidContains(const PathTrapezoid& t, float x, float y) {
  // Strict at top and bottom, while the sides below include their lines: a point on the top edge
  // is outside, one on a slanted side is inside.
  if (!(t.yBottom < y && y < t.yTop)) return false;
  // Both sides run from top to bottom, so inside means right of the left one (not negative) and
  // left of the right one (not positive).
  return Side(x, y, t.xTopLeft, t.yTop, t.xBottomLeft, t.yBottom) >= 0.0f &&
         Side(x, y, t.xTopRight, t.yTop, t.xBottomRight, t.yBottom) <= 0.0f;
}

float PathTrapezoidDistanceSq(const PathTrapezoid& t, float x, float y) {
  // Inside counts as zero. Outside, the nearest of the four edges decides: for a square from 0 to
  // 100, the point (130, 50) gives about 900.
  if (PathTrapezoidContains(t, x, y)) return 0.0f;
  const float sides[4] = {
      SegmentDistanceSq(x, y, t.xTopLeft, t.yTop, t.xTopRight, t.yTop),
      SegmentDistanceSq(x, y, t.xTopRight, t.yTop, t.xBottomRight, t.yBottom),
      SegmentDistanceSq(x, y, t.xBottomRight, t.yBottom, t.xBottomLeft, t.yBottom),
      SegmentDistanceSq(x, y, t.xBottomLeft, t.yBottom, t.xTopLeft, t.yTop)};
  float best = sides[0];
  for (float d : sides)
    if (d < best) best = d;
  return best;
}

PathTrapezoid* FindTrapezoid(PathState* path, float x, float y, uint32_t mapIndex) {
  PathQueryNode* root = RootOf(path, mapIndex);
  if (!root) return nullptr;
  // The stack belongs to the path and is shared by both walks, so a walk must not start while
  // another runs on the same path.
  path->stack.Clear();
  path->stack.Push(root);
  PathTrapezoid* found = nullptr;
  for (uint32_t pops = 0; !path->stack.Empty(); ++pops) {
    if (pops == kMaxPops) {
      PathLog(1, u"Path: FindTrapezoid loop count exceeded");
      found = nullptr;
      break;
    }
    PathQueryNode* node = path->stack.Pop();
    if (node->type == SINK_NODE) {
      // The first sink reached ends the walk, even with other nodes still on the stack.
      found = node->trapezoid;
      break;
    }
    if (node->type == Y_NODE) {
      const float d = y - node->y;
      if (d > 0.0f) {
        Push(path, node->child[0]);
      } else if (d < 0.0f) {
        Push(path, node->child[1]);
      } else {
        // Equal heights are decided by x, and larger x goes the way of larger y.
        const float e = x - node->x;
        if (e > 0.0f) {
          Push(path, node->child[0]);
        } else if (e < 0.0f) {
          Push(path, node->child[1]);
        } else {
          // The point is the node's vertex itself. Child 0 is pushed last and walked first; child
          // 1 gets its turn if that branch ends without a sink.
          Push(path, node->child[1]);
          Push(path, node->child[0]);
        }
      }
    } else {
      // The sign tells the side of the segment's line. For dx 0 and dy 500, a point 10 units to
      // the left gives 5000 and goes to child 1.
      const float c = (y - node->y) * node->dx - (x - node->x) * node->dy;
      if (c > 0.0f) {
        Push(path, node->child[1]);
      } else if (c < 0.0f) {
        Push(path, node->child[0]);
      } else {
        // On the line both children are possible, and here child 1 is walked first, the reverse of
        // the Y node case.
        Push(path, node->child[0]);
        Push(path, node->child[1]);
      }
    }
  }
  path->stack.Clear();
  return found;
}

PathTrapezoid* FindBufferTrapezoid(PathState* path, const PathPoint& point) {
  PathQueryNode* root = RootOf(path, point.plane);
  if (!root) return nullptr;
  // Marks left from an earlier walk would make this one skip nodes, so the cache has to be empty
  // on entry.
  ASSERTMSG(path->nodeCacheIds.Empty(), "nodeCache.IsEmpty()");
  const float x = point.x, y = point.y;
  path->stack.Clear();
  path->stack.Push(root);
  PathTrapezoid* best = nullptr;
  float bestDistanceSq = INFINITY;
  for (uint32_t pops = 0; !path->stack.Empty(); ++pops) {
    if (pops == kMaxPops) {
      PathLog(1, u"Path: FindBufferTrapezoid loop count exceeded");
      best = nullptr;
      break;
    }
    PathQueryNode* node = path->stack.Pop();
    // Both children are often pushed, and different branches can lead to one node, so a node
    // already seen is skipped. The skipped pop still counts toward the limit.
    if (CacheTest(path, node->id)) continue;
    if (node->type == SINK_NODE) {
      const float q = PathTrapezoidDistanceSq(*node->trapezoid, x, y);
      // Nothing can be nearer than zero, so the walk stops here.
      if (q == 0.0f) {
        best = node->trapezoid;
        break;
      }
      // A trapezoid exactly 50 units away is not taken, and of two equally near the first found
      // stays.
      if (q < bestDistanceSq && q < kBufferDistanceSq) {
        best = node->trapezoid;
        bestDistanceSq = q;
      }
    } else if (node->type == Y_NODE) {
      const float d = y - node->y;
      if (d > PATH_BUFFER_DISTANCE) {
        Push(path, node->child[0]);
      } else {
        // Up to 50 units below the node's height both children are walked: d = 30 or -30 pushes
        // both, -60 pushes child 1 alone.
        Push(path, node->child[1]);
        if (d >= -PATH_BUFFER_DISTANCE) Push(path, node->child[0]);
      }
    } else {
      float scale = node->dx * node->dx + node->dy * node->dy;
      MathInvSqrt(scale);
      // Scaled by the reciprocal of the segment's length, the cross product becomes a signed
      // distance: 5000 on a segment 500 long is 10 units, within the buffer, so both children are
      // pushed.
      const float s = ((y - node->y) * node->dx - (x - node->x) * node->dy) * scale;
      if (s > PATH_BUFFER_DISTANCE) {
        Push(path, node->child[1]);
      } else {
        Push(path, node->child[0]);
        if (s >= -PATH_BUFFER_DISTANCE) Push(path, node->child[1]);
      }
    }
  }
  path->stack.Clear();
  // Reached from all exits of the loop; without it the next call would fail its assertion. The
  // early return above comes before anything is marked.
  CacheEmpty(path);
  return best;
}

PathTrapezoid* PathLocatePoint(PathState* path, const PathPoint& point, PathPoint* out) {
  *out = point;
  // Carries the serial of the trapezoid found. Zero is also the serial of the first trapezoid, so
  // the return value, not this field, tells whether the point was located.
  out->reserved = 0;
  if (PathTrapezoid* t = FindTrapezoid(path, point.x, point.y, point.plane)) {
    out->reserved = t->serial;
    return t;
  }
  PathTrapezoid* t = FindBufferTrapezoid(path, point);
  if (!t) return nullptr;
  const float px = point.x, py = point.y;
  // The infinite distance lets the first edge replace the starting point.
  Candidate best = {px, py, INFINITY};
  NearestOnEdge(&best, px, py, t->xTopLeft, t->xTopRight, t->yTop);
  NearestOnEdge(&best, px, py, t->xBottomLeft, t->xBottomRight, t->yBottom);
  float topLeft = t->xTopLeft, topRight = t->xTopRight;
  float bottomLeft = t->xBottomLeft, bottomRight = t->xBottomRight;
  // Moved after the horizontal edges were tried at full length, so just the sides use the inner
  // ends. For a square from 0 to 100, the point (130, 50) lands on (99.99, 50), slightly inside
  // the right side.
  Inward(&topLeft, &topRight);
  Inward(&bottomLeft, &bottomRight);
  NearestOnSide(&best, px, py, topRight, t->yTop, bottomRight, t->yBottom);
  NearestOnSide(&best, px, py, topLeft, t->yTop, bottomLeft, t->yBottom);
  out->x = best.x;
  out->y = best.y;
  out->reserved = t->serial;
  return t;
}
