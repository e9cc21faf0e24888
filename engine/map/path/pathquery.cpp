// The path search: a best-first search over trapezoids across their shared
// horizontal edges and the portals between map indexes, then string pulling
// through the chain of trapezoids found (a funnel of a left and a right side
// from an apex) into the corner points an agent walks through. Everything
// lives in the path's scratch, which is empty before and after a query; nodes
// come from the path's pool. Single precision in the written order with the
// table roots where the server uses them.
#include <algorithm>
#include <bit>
#include <cmath>

#include "base/rtl/assert.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/pathquery_internal.h"

using IPath::PathNode;

namespace {

// Upper bound on turns of the funnel walk in PathFind. Each new corner sends the walk back to an
// earlier trapezoid, so the number of turns can exceed the length of the chain. At the limit the
// walk logs and returns the points emitted so far.
constexpr uint32_t kMaxFindSteps = 3000;
const float kBlendNear = 0.9f;
// Written as a subtraction because 0.1f is a different single-precision value, and entry points
// computed with it would differ.
const float kBlendFar = 1.0f - 0.9f;  // 0.10000002384185791 in single precision

// --- the queue: a binary max-heap of priorities (the negated estimates)
void QueueSet(PathState* path, uint32_t index, PathNode* node) {
  // Slot and queueIndex change together: QueueRemove finds a node by its queueIndex, without a
  // search.
  path->queue[index] = node;
  node->queueIndex = index;
}

void SiftUp(PathState* path, uint32_t index) {
  PathNode* node = path->queue[index];
  while (index > 0) {
    const uint32_t parent = (index - 1) / 2;
    // Strict comparison: a node whose priority equals its parent's stays below it.
    if (!(path->queue[parent]->priority < node->priority)) break;
    QueueSet(path, index, path->queue[parent]);
    index = parent;
  }
  QueueSet(path, index, node);
}

// Moves down past the larger child (the first of two equal ones) while that
// child is strictly larger: equal estimates always expand in one order.
void SiftDown(PathState* path, uint32_t index) {
  PathNode* node = path->queue[index];
  const uint32_t count = path->queue.Count();
  for (;;) {
    uint32_t child = 2 * index + 1;
    if (child >= count) break;
    if (child + 1 < count && path->queue[child + 1]->priority > path->queue[child]->priority)
      ++child;
    if (!(path->queue[child]->priority > node->priority)) break;
    QueueSet(path, index, path->queue[child]);
    index = child;
  }
  QueueSet(path, index, node);
}

void QueueInsert(PathState* path, PathNode* node) {
  // A non-null queue pointer marks the node as queued; Push tests it before it touches an existing
  // node.
  node->queue = &path->queue;
  path->queue.Push(node);
  SiftUp(path, path->queue.Count() - 1);
}

void QueueRemove(PathState* path, PathNode* node) {
  const uint32_t index = node->queueIndex;
  PathNode* last = path->queue.Pop();
  node->queue = nullptr;
  // The removed node held the last slot, so there is no hole to fill, and index now lies past the
  // end.
  if (last == node) return;
  QueueSet(path, index, last);
  // The filler comes from the end of the heap and may belong to another subtree, so it can be
  // larger than the parent of the hole as well as smaller than its children.
  if (index > 0 && path->queue[(index - 1) / 2]->priority < last->priority)
    SiftUp(path, index);
  else
    SiftDown(path, index);
}

PathNode* QueuePop(PathState* path) {
  // The queue must not be empty. The top has the largest priority and so the smallest estimate: -5
  // comes before -7.
  PathNode* top = path->queue[0];
  QueueRemove(path, top);
  return top;
}

// --- the search
struct Search {
  PathState* path;
  PathPoint goal;  // located
  // Bound on the cost of an entry point; a cost equal to it is already refused.
  float maxDistance;
};

PathTrapezoid* TrapezoidOf(PathState* path, const PathPoint& p) {
  // The reserved field holds the serial of the trapezoid the point lies in, so p must be a located
  // point or an entry made by the search.
  return path->staticData->bySerial[p.reserved];
}

float Clamp(float x, float a, float b) {
  // When a is greater than b the result is b, because the upper bound is applied last.
  if (x < a) x = a;
  if (x > b) x = b;
  return x;
}

float TableLength(float dx, float dy) {
  float lengthSq = dx * dx + dy * dy;
  // Zero returns early and never reaches the table root, which replaces its argument in place.
  if (lengthSq == 0.0f) return 0.0f;
  MathSqrt(lengthSq);
  return lengthSq;
}

float EdgeDistance(const Search& s, float left, float right, float y) {
  const float x = Clamp(s.goal.x, left, right);
  return TableLength(s.goal.x - x, s.goal.y - y);
}

// Offers u as the next trapezoid after parent, entered at entry. The estimate is the cost up to
// entry plus the goal's distance to the nearer of u's two horizontal edges. With cost 6 and edge
// distances 4 and 3 the priority is -9.
void Push(Search* s, PathNode* parent, PathTrapezoid* u, const PathPoint& entry) {
  PathState* path = s->path;
  const PathPoint& p = parent->entry;
  const float cost = parent->cost + TableLength(entry.x - p.x, entry.y - p.y);
  const float top = EdgeDistance(*s, u->xTopLeft, u->xTopRight, u->yTop);
  const float bottom = EdgeDistance(*s, u->xBottomLeft, u->xBottomRight, u->yBottom);
  float heuristic = top < bottom ? top : bottom;
  // A trapezoid whose height range holds the goal gets a small bonus, which puts it ahead of
  // others with the same estimate: 3 becomes 2.99.
  if (u->yBottom <= s->goal.y && s->goal.y <= u->yTop) heuristic = heuristic - 0.01f;
  if (!(s->maxDistance > cost)) return;
  const float priority = -(cost + heuristic);
  // One node per trapezoid, found by serial. nodeList records each new node so that CleanUp can
  // reset its table slot and return it to the pool.
  PathNode* node = path->nodeTable[u->serial];
  if (!node) {
    node = path->nodePool.New();
    path->nodeTable[u->serial] = node;
    path->nodeList.Push(node);
  } else if (node->queue) {
    // A queued node keeps its route if that has the better estimate; on a tie the new route
    // replaces it.
    if (priority < node->priority) return;
    // The node leaves the heap before its priority changes, since the heap order relies on the
    // stored values.
    QueueRemove(path, node);
  }
  node->closed = 0;
  node->cost = cost;
  node->priority = priority;
  node->entry = entry;
  node->parent = parent;
  QueueInsert(path, node);
}

bool Skipped(PathState* path, const PathTrapezoid* t) {
  const PathNode* node = path->nodeTable[t->serial];
  // A closed trapezoid has been expanded and is not reopened, even by a cheaper route. One without
  // a node has not been reached yet.
  return node && node->closed;
}

void ExpandEdge(Search* s, PathNode* parent, const PathTrapezoid& t, PathTrapezoid* u, bool top) {
  if (!u || Skipped(s->path, u)) return;
  const PathPoint& p = parent->entry;
  // The shared stretch a..b runs from the larger left end to the smaller right end of the two
  // touching edges.
  const float a = top ? (t.xTopLeft > u->xBottomLeft ? t.xTopLeft : u->xBottomLeft)
                      : (t.xBottomLeft > u->xTopLeft ? t.xBottomLeft : u->xTopLeft);
  const float b = top ? (t.xTopRight < u->xBottomRight ? t.xTopRight : u->xBottomRight)
                      : (t.xBottomRight < u->xTopRight ? t.xBottomRight : u->xTopRight);
  const float h = top ? u->yBottom : u->yTop;
  // The negative start value selects the blend below when the goal is level with p, where the
  // division would be by zero.
  float sParam = -1.0f;
  if (s->goal.y != p.y) {
    float inv = s->goal.y - p.y;
    MathInv(inv);
    // Fraction of the way from p to the goal at which the line reaches height h. From (2,0) to
    // (6,8) with h 4 it is 0.5 and x is 4; a shared stretch of 5..9 moves x to 5. A negative value
    // means the edge lies away from the goal, and then x stays mostly near p: with p.x 2, goal x
    // 12 and stretch 0..10 it is 0.9 * 2 + 0.1 * 10 = 2.8.
    sParam = (h - p.y) * inv;
  }
  float x;
  if (sParam >= 0.0f)
    x = Clamp(p.x + sParam * (s->goal.x - p.x), a, b);
  else
    x = kBlendNear * Clamp(p.x, a, b) + kBlendFar * Clamp(s->goal.x, a, b);
  Push(s, parent, u, PathPoint{x, h, p.plane, u->serial});
}

}  // namespace

// The window on the shared vertical side of t and u through t's right or left
// portal; false when its bottom end lies above its top end.
bool PathPortalWindow(const PathTrapezoid& t, const PathTrapezoid& u, bool right, Vec2* top,
                      Vec2* bottom) {
  // The window spans from the lower of the two tops to the higher of the two bottoms, each point
  // taken from the trapezoid that sets it. Sides 10..0 and 8..2 give 8..2.
  if (right) {
    *top = t.yTop < u.yTop ? Vec2{t.xTopRight, t.yTop} : Vec2{u.xTopLeft, u.yTop};
    *bottom = t.yBottom > u.yBottom ? Vec2{t.xBottomRight, t.yBottom} : Vec2{u.xBottomLeft, u.yBottom};
  } else {
    *top = t.yTop < u.yTop ? Vec2{t.xTopLeft, t.yTop} : Vec2{u.xTopRight, u.yTop};
    *bottom = t.yBottom > u.yBottom ? Vec2{t.xBottomLeft, t.yBottom} : Vec2{u.xBottomRight, u.yBottom};
  }
  // Sides that touch at a single height give a window of zero length, which still counts as one.
  return !(bottom->y > top->y);
}

// The portal of t's side on a map index, with a partner; null without one (a
// portal without a partner is closed to the search and a wall to the walks).
PathPortal* PathSidePortal(PathState* path, uint32_t map, const PathTrapezoid& t, bool right) {
  const uint16_t index = right ? t.portalRight : t.portalLeft;
  if (index == PATH_NO_PORTAL) return nullptr;
  const PathStaticData& data = *path->staticData;
  // Both indexes are checked before the lookup, so an unknown map index or portal number reads as
  // no portal.
  if (map >= data.map.Count() || index >= data.map[map].portalCount) return nullptr;
  PathPortal* portal = &data.map[map].portals[index];
  return portal->pair ? portal : nullptr;
}

void PathPortalRefRange(const PathPortal& portal, float bottom, float top, uint32_t* first,
                        uint32_t* end) {
  PathTrapezoid* const* refs = portal.refs;
  // Without descending refs a binary search would be invalid, so the whole list is returned and
  // the caller's window test has to sort it out.
  if (!portal.refsDescend) {
    *first = 0;
    *end = portal.refCount;
    return;
  }
  // A window needs the ref's bottom at or below top and its top at or above
  // bottom: with both descending, the refs from the first whose bottom is not
  // above top to the first whose top is below bottom.
  PathTrapezoid* const* lo = std::partition_point(
      refs, refs + portal.refCount, [&](const PathTrapezoid* u) { return !(u->yBottom <= top); });
  // With refs spanning 10..8, 8..5 and 5..1 and a query of 6..9, the first index is 0 and the end
  // is 2. Touching counts as sharing height in both tests.
  PathTrapezoid* const* hi = std::partition_point(
      refs, refs + portal.refCount, [&](const PathTrapezoid* u) { return !(u->yTop < bottom); });
  *first = uint32_t(lo - refs);
  *end = uint32_t(std::max(lo, hi) - refs);
}

bool PathPortalListsRef(const PathPortal& portal, const PathTrapezoid* t) {
  uint32_t i = 0, end = portal.refCount;
  if (portal.refsDescend) {
    // The refs of t's top are one stretch.
    PathTrapezoid* const* refs = portal.refs;
    // With tops 10, 8, 8, 5 and a t whose top is 8, the scan covers indexes 1 and 2. It is still
    // needed because several refs can have the same top.
    i = uint32_t(std::partition_point(refs, refs + end,
                                      [&](const PathTrapezoid* u) { return u->yTop > t->yTop; }) -
                 refs);
    end = uint32_t(std::partition_point(refs, refs + end,
                                        [&](const PathTrapezoid* u) { return u->yTop >= t->yTop; }) -
                   refs);
  }
  for (; i < end; ++i)
    if (portal.refs[i] == t) return true;
  return false;
}

namespace {

float Projection(Vec2 p, Vec2 top, Vec2 w, float invLengthSq) {
  // Position along the window, 0 at its top and 1 at its bottom. The caller passes the inverse
  // squared length so that two projections can share it.
  const float s = ((p.x - top.x) * w.x + (p.y - top.y) * w.y) * invLengthSq;
  return Clamp(s, 0.0f, 1.0f);
}

void ExpandPortal(Search* s, PathNode* parent, const PathTrapezoid& t, bool right) {
  PathState* path = s->path;
  const PathPoint& p = parent->entry;
  PathPortal* portal = PathSidePortal(path, p.plane, t, right);
  // The closed flag is read from the record on t's side, not from its partner, so a pair can be
  // open in one direction and closed in the other.
  if (!portal || (portal->flags & PATH_PORTAL_CLOSED)) return;
  if (portal->targetMap >= path->mapFlags.Count() ||
      (path->mapFlags[portal->targetMap] & PATH_MAP_DISABLED))
    return;
  PathPortal* partner = portal->pair;
  // Only the partner's refs that share height with t can have a window.
  uint32_t first, end;
  PathPortalRefRange(*partner, t.yBottom, t.yTop, &first, &end);
  for (uint32_t i = first; i < end; ++i) {
    PathTrapezoid* u = partner->refs[i];
    if (Skipped(path, u)) continue;
    Vec2 top, bottom;
    if (!PathPortalWindow(t, *u, right, &top, &bottom)) continue;
    const Vec2 w = {bottom.x - top.x, bottom.y - top.y};
    const Vec2 from = {p.x, p.y}, toward = {s->goal.x - p.x, s->goal.y - p.y};
    float lineT = 0.0f, sParam = -1.0f;
    // sParam is the place on the window where the line from p toward the goal meets it. For p
    // (5,5), goal (15,5) and a window from (10,8) to (10,2) it is 0.5, which makes the entry
    // (10,5).
    const bool crossing = MathLineIntersect2(from, toward, top, w, &lineT, &sParam);
    // A crossing above the window's top is treated like no crossing and takes the blend of the two
    // projections; one below the bottom is pinned to the bottom end further down.
    if (!crossing || sParam < 0.0f) {
      float inv = w.x * w.x + w.y * w.y;
      if (inv != 0.0f) {
        MathInv(inv);
        sParam = kBlendNear * Projection(from, top, w, inv) +
                 kBlendFar * Projection({s->goal.x, s->goal.y}, top, w, inv);
      } else {
        // A window of zero length has one point, its top, and no inverse length.
        sParam = 0.0f;
      }
    } else if (sParam > 1.0f) {
      sParam = 1.0f;
    }
    // The entry carries the partner's map index, so the portals of u are looked up on the map
    // index it belongs to.
    Push(s, parent, u,
         PathPoint{top.x + sParam * w.x, top.y + sParam * w.y, partner->map, u->serial});
  }
}

// --- string pulling
struct FunnelSide {
  Vec2 p;
  uint32_t map;
  // The trapezoid entered through the window that set this side; the walk resumes here if the side
  // becomes a corner.
  PathTrapezoid* t;
  // Number of crossings recorded up to and including that window. MoveApex cuts the list back to
  // it.
  uint32_t crossings;
  // Direction from the apex to the side. Zero means not set yet, and PathCross gives 0 for it, so
  // the next window is accepted as it comes.
  Vec2 v;
};

struct Funnel {
  PathState* path;
  int32_t mapId;
  PathPoint start, goal;
  FunnelSide apex, left, right;
  // Map index the walk is on. Window advances it through a portal, and MoveApex sets it back to
  // the corner's.
  uint32_t map;
  // The last point offered to Append, stored or not.
  PathPoint last;
  PathPoint* out;
  unsigned count, max;
};

bool IsZero(Vec2 v) { return v.x == 0.0f && v.y == 0.0f; }

void Append(Funnel* f, const PathPoint& p) {
  if (p.x == f->last.x && p.y == f->last.y && p.plane == f->last.plane) return;
  // Updated before the capacity test, so repeats are judged against the route itself and not
  // against what fitted in the output.
  f->last = p;
  if (f->count == f->max) return;
  // The same place on another plane replaces the stored point, so a portal crossed right at a
  // corner takes one entry, with the later plane.
  if (f->count && f->out[f->count - 1].x == p.x && f->out[f->count - 1].y == p.y)
    f->out[f->count - 1] = p;
  else
    f->out[f->count++] = p;
}

// Appends the pending portal crossings, then x. Each crossing is placed where the line from the
// apex to x meets its window, or at the nearer window end when the line misses it by more than the
// 0.01 tolerance.
void Emit(Funnel* f, const PathPoint& x) {
  PathState* path = f->path;
  for (const PathCrossing& c : path->crossings) {
    if (f->count == f->max) break;
    Vec2 p = {c.x, c.y};
    const Vec2 v = {c.dx, c.dy};
    if (!IsZero(v)) {
      float t = 0.0f, u = 0.0f;
      MathLineIntersect2(p, v, f->apex.p, Vec2{x.x - f->apex.p.x, x.y - f->apex.p.y}, &t, &u);
      if (t > 1.01f)
        p = {c.x + v.x, c.y + v.y};
      else if (!(t < -0.01f))
        p = {c.x + t * v.x, c.y + t * v.y};
    }
    Append(f, PathPoint{p.x, p.y, c.targetMap, c.trapezoid->serial});
  }
  // Crossings count from zero again for the next apex.
  path->crossings.Clear();
  Append(f, x);
}

// Moves the apex to a side: the crossings beyond it dropped, its point emitted.
void MoveApex(Funnel* f, const FunnelSide& side) {
  // Crossings past the corner belong to a stretch that will be walked again from side.t; left in
  // the list, they would be recorded twice.
  f->path->crossings.SetCount(side.crossings < f->path->crossings.Count()
                                  ? side.crossings
                                  : f->path->crossings.Count());
  Emit(f, PathPoint{side.p.x, side.p.y, side.map, side.t->serial});
  f->apex = side;
  f->map = side.map;
  // The old directions were measured from the previous apex and mean nothing from the new one.
  f->left.v = f->right.v = {0.0f, 0.0f};
}

PathNode* NodeOf(Funnel* f, const PathTrapezoid* t) { return f->path->nodeTable[t->serial]; }

// Finds the window from t into u (the successor); false when u is no
// neighbour of t.
bool Window(Funnel* f, const PathTrapezoid& t, PathTrapezoid* u, Vec2* first, Vec2* second) {
  // For each kind of neighbour, first is the end on the left hand of someone going from t into u,
  // and second the one on the right. Upward that is the smaller x, downward the larger, through a
  // right portal the top. The funnel's cross product signs depend on this order.
  if (u == t.upper[0] || u == t.upper[1]) {
    *first = {t.xTopLeft > u->xBottomLeft ? t.xTopLeft : u->xBottomLeft, t.yTop};
    *second = {t.xTopRight < u->xBottomRight ? t.xTopRight : u->xBottomRight, t.yTop};
    return true;
  }
  if (u == t.lower[0] || u == t.lower[1]) {
    *first = {t.xBottomRight < u->xTopRight ? t.xBottomRight : u->xTopRight, t.yBottom};
    *second = {t.xBottomLeft > u->xTopLeft ? t.xBottomLeft : u->xTopLeft, t.yBottom};
    return true;
  }
  for (bool right : {true, false}) {
    PathPortal* portal = PathSidePortal(f->path, f->map, t, right);
    if (!portal) continue;
    if (!PathPortalListsRef(*portal->pair, u)) continue;
    Vec2 top, bottom;
    PathPortalWindow(t, *u, right, &top, &bottom);
    // The map index changes before PathFind builds its candidates, so both sides carry the index
    // on the far side of the portal.
    f->map = portal->targetMap;
    f->path->crossings.Push(
        PathCrossing{top.x, top.y, bottom.x - top.x, bottom.y - top.y, portal->targetMap, u});
    *first = right ? top : bottom;
    *second = right ? bottom : top;
    return true;
  }
  return false;
}

void PathFind(PathState* path, int32_t mapId, PathNode* startNode, PathNode* goalNode,
              const PathPoint& start, const PathPoint& goal, unsigned maxCount, unsigned* count,
              PathPoint* out) {
  // Walks the reversed chain and narrows a left and a right side seen from the apex. When they
  // cross, or the goal lies outside them, a side becomes a corner, is emitted as the new apex, and
  // the walk goes back to its trapezoid. The start point itself is not emitted unless it turns out
  // to be a corner or the goal.
  Funnel f{};
  f.path = path;
  f.mapId = mapId;
  f.start = start;
  f.goal = goal;
  PathTrapezoid* startT = TrapezoidOf(path, startNode->entry);
  f.apex = {{start.x, start.y}, start.plane, startT, 0, {0.0f, 0.0f}};
  f.left = f.right = f.apex;
  f.map = start.plane;
  // No finite point equals this, so the first one emitted is not dropped as a repeat.
  f.last = {INFINITY, INFINITY, 0xFFFFFFFFu, 0};
  f.out = out;
  f.max = maxCount;
  PathNode* node = startNode;
  for (uint32_t step = 0;; ++step) {
    if (step == kMaxFindSteps) {
      PathLog(1, u"PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)", mapId,
              std::bit_cast<uint32_t>(start.x), std::bit_cast<uint32_t>(start.y),
              int32_t(start.plane), std::bit_cast<uint32_t>(goal.x),
              std::bit_cast<uint32_t>(goal.y), int32_t(goal.plane));
      break;
    }
    if (!node) break;
    // After the reversal the parent link names the successor.
    PathNode* successor = node->parent;
    if (!successor || node == goalNode) {
      const Vec2 q = {goal.x - f.apex.p.x, goal.y - f.apex.p.y};
      FunnelSide* side = nullptr;
      // The goal lies left of the left side or right of the right side, so a straight line would
      // leave the chain. That side becomes a corner and the goal is tried again from there.
      if (PathCross(q, f.left.v) < 0.0f)
        side = &f.left;
      else if (PathCross(q, f.right.v) > 0.0f)
        side = &f.right;
      if (!side) {
        Emit(&f, goal);
        break;
      }
      const FunnelSide chosen = *side;
      f.left = f.right = chosen;
      MoveApex(&f, chosen);
      node = NodeOf(&f, chosen.t);
      continue;
    }
    const PathTrapezoid& t = *TrapezoidOf(path, node->entry);
    PathTrapezoid* u = TrapezoidOf(path, successor->entry);
    Vec2 first, second;
    if (!Window(&f, t, u, &first, &second)) {
      PathLog(1, u"Next pathing trapezoid not found");
      break;
    }
    Vec2 qL = {first.x - f.apex.p.x, first.y - f.apex.p.y};
    Vec2 qR = {second.x - f.apex.p.x, second.y - f.apex.p.y};
    // Read after Window, so a portal just crossed is included in the candidates' count.
    const uint32_t crossings = path->crossings.Count();
    FunnelSide leftCandidate = f.left, rightCandidate = f.right;
    // The new left end is taken if it narrows the funnel or no left side is set; otherwise the old
    // side and direction stay. The right side mirrors this with the opposite sign.
    if (PathCross(qL, f.left.v) >= 0.0f)
      leftCandidate = {first, f.map, u, crossings, {0.0f, 0.0f}};
    else
      qL = f.left.v;
    if (PathCross(qR, f.right.v) <= 0.0f)
      rightCandidate = {second, f.map, u, crossings, {0.0f, 0.0f}};
    else
      qR = f.right.v;
    // From apex (5,5), a window (6,10)..(8,10) gives directions (1,5) and (3,5). The next window
    // (16,20)..(18,20) moves the left to (11,15), while the right stays. Their cross product is 11
    // * 5 - 3 * 15 = 10, above 0, so the sides have crossed and (8,10) is the corner.
    if (!IsZero(f.left.v) && PathCross(qL, qR) > 0.0f) {
      // The funnel closed: a corner.
      FunnelSide chosen;
      // The side that did not move is the one the route bends around; the left is tested first.
      if (leftCandidate.p.x == f.left.p.x && leftCandidate.p.y == f.left.p.y) {
        chosen = f.left;
        f.right = chosen;
        node = NodeOf(&f, chosen.t);
      } else if (rightCandidate.p.x == f.right.p.x && rightCandidate.p.y == f.right.p.y) {
        chosen = f.right;
        f.left = chosen;
        node = NodeOf(&f, chosen.t);
      } else {
        // Both sides moved in this step: the candidate nearer the apex decides which old side
        // becomes the corner, and a tie goes to the right.
        const float rx = rightCandidate.p.x - f.apex.p.x, ry = rightCandidate.p.y - f.apex.p.y;
        const float lx = leftCandidate.p.x - f.apex.p.x, ly = leftCandidate.p.y - f.apex.p.y;
        chosen = rx * rx + ry * ry <= lx * lx + ly * ly ? f.right : f.left;
      }
      MoveApex(&f, chosen);
      continue;
    }
    f.left = leftCandidate;
    f.left.v = qL;
    f.right = rightCandidate;
    f.right.v = qR;
    node = successor;
  }
  *count = f.count;
}

// Reverses the parent chain ending at node; returns the chain's first node.
PathNode* Reverse(PathNode* node) {
  PathNode* next = nullptr;
  while (node) {
    // The parent is read before its link is overwritten. Afterwards the start node comes first and
    // the former end has a null link, which PathFind takes as the end of the chain.
    PathNode* parent = node->parent;
    node->parent = next;
    next = node;
    node = parent;
  }
  return next;
}

void CleanUp(PathState* path) {
  // The queue is emptied before the nodes go back to the pool, since it points at them. Resetting
  // goes through nodeList, so the work depends on the trapezoids reached and not on the size of
  // the map.
  for (PathNode* node : path->queue) node->queue = nullptr;
  path->queue.Clear();
  for (PathNode* node : path->nodeList) {
    path->nodeTable[node->entry.reserved] = nullptr;
    path->nodePool.Delete(node);
  }
  path->nodeList.Clear();
  path->crossings.Clear();
}

}  // namespace

float PathCross(const Vec2& a, const Vec2& b) {
  // Positive when b lies counterclockwise of a. Zero stands for "no side set" and "straight ahead"
  // alike, and callers rely on both.
  if (IsZero(a) || IsZero(b)) return 0.0f;
  const float c = a.x * b.y - b.x * a.y;
  if (std::fabs(c) < 0.01f) return 0.0f;
  if (std::fabs(c) >= 1.0f) return c;
  const float la = std::sqrt(a.x * a.x + a.y * a.y), lb = std::sqrt(b.x * b.x + b.y * b.y);
  // For products between 0.01 and 1 the sine of the angle decides, so long, nearly parallel
  // vectors count as straight: (100,0) and (100,0.005) give 0.5 but a sine of 0.00005, so 0 is
  // returned.
  const float n = (a.x / la) * (b.y / lb) - (b.x / lb) * (a.y / la);
  if (-0.01f < n && n < 0.01f) return 0.0f;
  return c;
}

void PathQueryRect(PathState* path, const float mapRect[4], int32_t mapId, const PathPoint& start,
                   const PathPoint& goal, float maxDistance, unsigned maxCount,
                   unsigned* pathCount, PathPoint* pathArray) {
  ASSERTMSG(pathCount, "pathCount");
  ASSERTMSG(pathArray, "pathArray");
  ASSERTMSG(maxCount, "maxCount");
  *pathCount = 0;
  PathTrapezoid* startT = FindBufferTrapezoid(path, start);
  // A start without a trapezoid leaves the count at 0.
  if (!startT) return;
  Search s{path, {}, maxDistance};
  PathTrapezoid* goalT = PathLocatePoint(path, goal, &s.goal);
  // No search is needed inside one trapezoid: the route is the goal alone.
  if (goalT == startT) {
    pathArray[0] = s.goal;
    *pathCount = 1;
    return;
  }
  PathNode* startNode = path->nodePool.New();
  path->nodeTable[startT->serial] = startNode;
  path->nodeList.Push(startNode);
  startNode->closed = 0;
  startNode->cost = 0.0f;
  startNode->priority = 0.0f;
  startNode->entry = {start.x, start.y, start.plane, startT->serial};
  startNode->parent = nullptr;
  QueueInsert(path, startNode);
  // The expanded trapezoid closest to the goal, kept for when the goal is not reached; on a tie
  // the earlier one stays.
  PathNode* best = nullptr;
  float bestDistanceSq = INFINITY;
  bool found = false;
  while (!path->queue.Empty()) {
    PathNode* node = QueuePop(path);
    node->closed = 1;
    PathTrapezoid* t = TrapezoidOf(path, node->entry);
    // The goal is tested when popped, not when pushed, so a better entry into it can still replace
    // a queued one.
    if (t == goalT) {
      PathFind(path, mapId, Reverse(node), node, start, s.goal, maxCount, pathCount, pathArray);
      found = true;
      break;
    }
    const float d = PathTrapezoidDistanceSq(*t, s.goal.x, s.goal.y);
    if (d < bestDistanceSq) {
      bestDistanceSq = d;
      best = node;
    }
    ExpandEdge(&s, node, *t, t->upper[0], true);
    ExpandEdge(&s, node, *t, t->upper[1], true);
    ExpandEdge(&s, node, *t, t->lower[0], false);
    ExpandEdge(&s, node, *t, t->lower[1], false);
    ExpandPortal(&s, node, *t, false);
    ExpandPortal(&s, node, *t, true);
  }
  if (!found) {
    PathTrapezoid* bestT = best ? TrapezoidOf(path, best->entry) : nullptr;
    // The goal's trapezoid was not reached, but the closest one holds the same x and y: the route
    // ends there, on that trapezoid's plane.
    if (bestT && PathTrapezoidContains(*bestT, s.goal.x, s.goal.y)) {
      const PathPoint target = {s.goal.x, s.goal.y, best->entry.plane, bestT->serial};
      PathFind(path, mapId, Reverse(best), best, start, target, maxCount, pathCount, pathArray);
    } else {
      // Otherwise the query becomes a walk from the start in the direction of the requested goal.
      // The direction stays zero if the two points coincide.
      Vec2 direction = {goal.x - start.x, goal.y - start.y};
      float scale = direction.x * direction.x + direction.y * direction.y;
      if (scale > 0.0f) {
        MathInvSqrt(scale);
        direction = {direction.x * scale, direction.y * scale};
      }
      // The scratch has to be empty before another query runs on the same path.
      CleanUp(path);
      PathQueryDirRect(path, mapRect, mapId, start, direction, maxDistance, 1, maxCount,
                       pathCount, pathArray);
    }
  }
  CleanUp(path);
}

void PathQuery(PathState* path, const PathPoint& start, const PathPoint& goal, float maxDistance,
               unsigned maxCount, unsigned* pathCount, PathPoint* pathArray) {
  float rect[4];
  // Fills rect as well as returning the map id; both are passed on for the directional fallback.
  const int32_t mapId = PathCurrentMap(rect);
  PathQueryRect(path, rect, mapId, start, goal, maxDistance, maxCount, pathCount, pathArray);
}
