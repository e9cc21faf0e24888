// Direction walks: from a located point along a fixed direction through the
// trapezoids of the path data, crossing shared edges and open portals. The
// straight mode stops at the first wall; the slide mode slides along walls and
// takes its first direction up again where the wall falls away. Single
// precision in the written order: the server checks moves against the same
// trapezoids. Every loop has a cap; a walk that reaches one writes nothing.
#include <bit>
#include <cmath>

#include "base/rtl/assert.h"
#include "engine/map/mapfile_internal.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/pathquery_internal.h"

namespace {

constexpr uint32_t kMaxSteps = 500;        // trapezoids per straight walk
constexpr uint32_t kMaxPasses = 500;       // slide passes
constexpr uint32_t kMaxBarriers = 500;     // barrier changes per slide
constexpr uint32_t kMaxBarrierTries = 20;  // further tries of the next barrier
// The two values pair up to a direction of almost exactly unit length: 0.001 squared plus
// 0.99999899 squared is about 0.999999.
constexpr float kOffAxis = 0.001f;
constexpr float kOnAxis = 0.99999899f;
constexpr float kMapMargin = 1024.0f;

// One log line per process for the step limits; cleared by the test hook.
bool g_limitLogged = false;

// A wall stretch being slid along. From a to b it runs the way SetEdges lays out the outline, so
// the trapezoid's inside is on the right of v. Its map and trapezoid can be ahead of the walker's,
// which take them over when the slide bends or ends.
struct Barrier {
  Vec2 a, b, v;
  uint32_t edge;
  uint32_t map;
  PathTrapezoid* trapezoid;
  uint32_t side;  // 0: the slide goes toward b, 1: toward a
};

// The whole state of one query. Position, map and trapezoid belong together, and after a change of
// t SetEdges must run before the next StraightWalk step. The direction has about unit length,
// since ray parameters are used as distances.
struct Walker {
  PathState* path;
  const float* rect;
  int32_t mapId;
  float x, y;
  uint32_t map;
  PathTrapezoid* t;
  float dx, dy;
  float remaining;
  Vec2 edgeStart[PATH_EDGES], edgeVec[PATH_EDGES];
  // The edge by which the previous trapezoid was left. Its opposite is the edge just crossed,
  // which the next step must not take as its exit.
  uint32_t entry;
  Barrier barrier;
  PathPoint* out;
  unsigned count, max;
  uint32_t startX, startY, startMap, dirX, dirY;
};

// PATH_EDGE_NONE maps to itself, so with no entry edge no candidate is excluded.
uint32_t Opposite(uint32_t edge) { return edge < PATH_EDGES ? (edge + 2) & 3 : PATH_EDGE_NONE; }

// Lays the edges end to end, clockwise with y upward: top rightward, right side down, bottom
// leftward, left side up. Barriers and the tests in Slide rely on this orientation.
void SetEdges(Walker* w) {
  const PathTrapezoid& t = *w->t;
  w->edgeStart[PATH_EDGE_TOP] = {t.xTopLeft, t.yTop};
  w->edgeVec[PATH_EDGE_TOP] = {t.xTopRight - t.xTopLeft, 0.0f};
  w->edgeStart[PATH_EDGE_RIGHT] = {t.xTopRight, t.yTop};
  w->edgeVec[PATH_EDGE_RIGHT] = {t.xBottomRight - t.xTopRight, t.yBottom - t.yTop};
  w->edgeStart[PATH_EDGE_BOTTOM] = {t.xBottomRight, t.yBottom};
  w->edgeVec[PATH_EDGE_BOTTOM] = {t.xBottomLeft - t.xBottomRight, 0.0f};
  w->edgeStart[PATH_EDGE_LEFT] = {t.xBottomLeft, t.yBottom};
  w->edgeVec[PATH_EDGE_LEFT] = {t.xTopLeft - t.xBottomLeft, t.yTop - t.yBottom};
}

void LogWalk(const Walker& w) {
  PathLog(1, u"PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", w.mapId, w.startX, w.startY,
          int32_t(w.startMap), w.dirX, w.dirY);
}

void LogLimit(const Walker& w, uint32_t limit) {
  if (g_limitLogged || MapIsPlayback()) return;
  g_limitLogged = true;
  PathLog(1, u"PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", w.mapId, w.startX,
          w.startY, int32_t(w.startMap), w.dirX, w.dirY, int32_t(limit));
}

// Once the output is full, further points are dropped while the walk goes on. A point at exactly
// the last position is not added twice; if its plane differs it replaces the last one, so a portal
// crossing leaves the plane entered, not the one left.
void Write(Walker* w) {
  if (w->count == w->max) return;
  const PathPoint p = {w->x, w->y, w->map, w->t ? w->t->serial : 0};
  if (w->count) {
    PathPoint& last = w->out[w->count - 1];
    if (last.x == p.x && last.y == p.y) {
      if (last.plane != p.plane) last = p;
      return;
    }
  }
  w->out[w->count++] = p;
}

void SetBarrier(Walker* w, Vec2 a, Vec2 b, uint32_t edge) {
  Barrier& r = w->barrier;
  r.a = a;
  r.b = b;
  r.v = {b.x - a.x, b.y - a.y};
  r.edge = edge;
  r.map = w->map;
  r.trapezoid = w->t;
  // Picks the end of the barrier that the direction leans toward. Against a top edge, where v
  // points to +x, direction (0.6, 0.8) gives side 0 and a slide to the right, and (-0.6, 0.8)
  // gives side 1. A dot product of 0 counts as side 1.
  r.side = r.v.x * w->dx + r.v.y * w->dy <= 0.0f ? 1 : 0;
}

bool MapEnabled(PathState* path, uint32_t map) {
  // A map beyond the flag array counts as not enabled, which also keeps the index in range.
  return map < path->mapFlags.Count() && !(path->mapFlags[map] & PATH_MAP_DISABLED);
}

// Crosses the exit edge at the position; true when the walk moved into another
// trapezoid, false when a barrier was set.
bool Cross(Walker* w, uint32_t edge) {
  PathTrapezoid& t = *w->t;
  if (edge == PATH_EDGE_TOP || edge == PATH_EDGE_BOTTOM) {
    const bool top = edge == PATH_EDGE_TOP;
    PathEdgeWindows e = PathEdgeWindowsOf(t, top);
    for (uint32_t i = 0; i < e.count; ++i) {
      const float h = top ? e.next[i]->yBottom : e.next[i]->yTop;
      const float d = (top ? t.yTop : t.yBottom) - h;
      // A neighbour whose height differs by 0.01 or more is logged, but the crossing goes on as
      // usual.
      if (d >= 0.01f || d <= -0.01f) LogWalk(*w);
    }
    const PathEdgeChoice c = PathEdgeDecide(e, w->x, w->dx > 0.0f ? 1 : -1, true);
    // Crossing the top or bottom changes neither map nor position, so no point is written;
    // SetEdges is left to the caller.
    if (c.next) {
      w->t = c.next;
      return true;
    }
    const float y = top ? t.yTop : t.yBottom;
    // The barrier is just the closed stretch from lo to hi, not the whole edge, so a slide stops
    // where the next opening begins.
    if (top)
      SetBarrier(w, {c.lo, y}, {c.hi, y}, edge);
    else
      SetBarrier(w, {c.hi, y}, {c.lo, y}, edge);
    return false;
  }
  const bool right = edge == PATH_EDGE_RIGHT;
  PathPortal* portal = PathSidePortal(w->path, w->map, t, right);
  if (portal && portal->pair && MapEnabled(w->path, portal->targetMap)) {
    PathPortal* partner = portal->pair;
    for (uint32_t i = 0; i < partner->refCount; ++i) {
      PathTrapezoid* u = partner->refs[i];
      // The partner's side facing this one.
      Vec2 s, v;
      if (right) {
        s = {u->xBottomLeft, u->yBottom};
        v = {u->xTopLeft - u->xBottomLeft, u->yTop - u->yBottom};
      } else {
        s = {u->xTopRight, u->yTop};
        v = {u->xBottomRight - u->xTopRight, u->yBottom - u->yTop};
      }
      float lengthSq = v.x * v.x + v.y * v.y;
      // A side without length has no direction to project on and would lead to a division by zero.
      if (lengthSq == 0.0f) continue;
      const float along = (w->x - s.x) * v.x + (w->y - s.y) * v.y;
      MathInv(lengthSq);
      const float p = along * lengthSq;
      // p is the position's place along the partner's side, 0 at its start and 1 at its end. The
      // tolerance scales with the side: on one 200 long, 2 units beyond either end still match.
      // The first match in refs order wins.
      if (p >= -0.01f && p <= 1.01f) {
        w->t = u;
        // The map must change before Write, so that the point carries the plane being entered.
        w->map = partner->map;
        Write(w);
        return true;
      }
    }
  }
  if (right)
    SetBarrier(w, {t.xTopRight, t.yTop}, {t.xBottomRight, t.yBottom}, edge);
  else
    SetBarrier(w, {t.xBottomLeft, t.yBottom}, {t.xTopLeft, t.yTop}, edge);
  return false;
}

// WALK_BLOCKED means that Cross has set the barrier and that some distance remains, which is what
// Slide starts from.
enum WalkResult { WALK_FAIL, WALK_DONE, WALK_BLOCKED };

bool InsideWidened(const Walker& w) {
  return w.rect[0] - kMapMargin <= w.x && w.x < w.rect[2] + kMapMargin &&
         w.rect[1] - kMapMargin <= w.y && w.y < w.rect[3] + kMapMargin;
}

// The corner rule for several exit edges at one ray parameter.
uint32_t CornerEdge(const Walker& w, const uint32_t* tied, uint32_t tiedCount) {
  const PathTrapezoid& t = *w.t;
  // The tied edges meet near one corner, so the nearest corner is looked up first. The edge chosen
  // is the one that, followed away from this corner, agrees best with the direction. At the top
  // right corner of a square, direction (0.6, 0.8) scores -0.6 for the top and -0.8 for the right
  // side, so the walk leaves through the top.
  const bool topCorner = std::fabs(w.y - t.yTop) < std::fabs(w.y - t.yBottom);
  const float left = topCorner ? t.xTopLeft : t.xBottomLeft;
  const float right = topCorner ? t.xTopRight : t.xBottomRight;
  const Vec2 corner = {std::fabs(w.x - left) < std::fabs(w.x - right) ? left : right,
                       topCorner ? t.yTop : t.yBottom};
  uint32_t best = PATH_EDGE_NONE;
  float bestDot = 0.0f;
  for (uint32_t edge = 0; edge < PATH_EDGES; ++edge) {
    bool isTied = false;
    for (uint32_t i = 0; i < tiedCount; ++i) isTied |= tied[i] == edge;
    if (!isTied || edge == Opposite(w.entry)) continue;
    // In a trapezoid without height the sides are horizontal or mere points, so they are no way
    // out.
    if (t.yTop == t.yBottom && (edge == PATH_EDGE_LEFT || edge == PATH_EDGE_RIGHT)) continue;
    Vec2 v = w.edgeVec[edge];
    const Vec2 s = w.edgeStart[edge];
    // An edge that does not start at the corner ends there, so it is turned round to lead away
    // from it.
    if (!(std::fabs(s.x - corner.x) <= 0.01f && std::fabs(s.y - corner.y) <= 0.01f))
      v = {-v.x, -v.y};
    float scale = v.x * v.x + v.y * v.y;
    float dot = 0.0f;
    if (scale > 0.0f) {
      MathInvSqrt(scale);
      dot = (v.x * w.dx + v.y * w.dy) * scale;
    }
    // The first candidate is taken even with a negative score. If none is left the result is
    // PATH_EDGE_NONE and the walk fails.
    if (best == PATH_EDGE_NONE || dot > bestDot) {
      best = edge;
      bestDot = dot;
    }
  }
  return best;
}

WalkResult StraightWalk(Walker* w) {
  for (uint32_t step = 0;; ++step) {
    if (step == kMaxSteps) {
      LogLimit(*w, kMaxSteps);
      return WALK_FAIL;
    }
    const PathTrapezoid& t = *w->t;
    // The vertical direction leaves one of top and bottom as a possible exit, so three candidates
    // suffice and `tied` cannot overflow.
    const uint32_t order[3] = {w->dy > 0.0f ? uint32_t(PATH_EDGE_TOP) : uint32_t(PATH_EDGE_BOTTOM),
                               PATH_EDGE_LEFT, PATH_EDGE_RIGHT};
    const Vec2 position = {w->x, w->y}, direction = {w->dx, w->dy};
    uint32_t tied[3];
    uint32_t tiedCount = 0;
    float best = 0.0f;
    uint32_t nearest = PATH_EDGE_NONE;
    float nearestT = 0.0f, nearestOff = 0.0f;
    for (uint32_t edge : order) {
      if (edge == Opposite(w->entry)) continue;
      float rayT = 0.0f, edgeU = 0.0f;
      if (!MathLineIntersect2(position, direction, w->edgeStart[edge], w->edgeVec[edge], &rayT,
                              &edgeU))
        continue;
      if (edgeU >= -0.001f && edgeU <= 1.001f) {
        // The largest parameter wins, not the smallest: from inside a convex shape the line also
        // meets an edge behind the position, at a negative value. Hits within 0.01 of the best are
        // kept as a tie, which means a corner.
        if (!tiedCount || rayT > best + 0.01f) {
          best = rayT;
          tied[0] = edge;
          tiedCount = 1;
        } else if (rayT >= best - 0.01f) {
          tied[tiedCount++] = edge;
        }
      } else {
        // Keeps the edge missed by the smallest fraction of its length. It is used when rounding
        // lets the ray slip past all candidates.
        const float off = edgeU < 0.0f ? -edgeU : edgeU - 1.0f;
        if (nearest == PATH_EDGE_NONE || off < nearestOff) {
          nearest = edge;
          nearestOff = off;
          nearestT = rayT;
        }
      }
    }
    uint32_t exit;
    float rayT;
    if (tiedCount == 1) {
      exit = tied[0];
      rayT = best;
    } else if (tiedCount > 1) {
      exit = CornerEdge(*w, tied, tiedCount);
      rayT = best;
    } else {
      exit = nearest;
      rayT = nearestT;
    }
    if (exit == PATH_EDGE_NONE) return WALK_FAIL;
    // The exit point and the distance to it.
    float ex, ey;
    bool clamped = false;
    if (exit == PATH_EDGE_TOP || exit == PATH_EDGE_BOTTOM) {
      const bool top = exit == PATH_EDGE_TOP;
      const float lo = top ? t.xTopLeft : t.xBottomLeft, hi = top ? t.xTopRight : t.xBottomRight;
      ex = w->x + w->dx * rayT;
      ey = top ? t.yTop : t.yBottom;
      // A near miss can lie beyond the edge's end, so the exit is pulled back to the corner; the
      // ray parameter then no longer gives the distance, which is measured anew below.
      if (ex < lo) {
        ex = lo;
        clamped = true;
      } else if (ex > hi) {
        ex = hi;
        clamped = true;
      }
    } else {
      const bool right = exit == PATH_EDGE_RIGHT;
      ex = w->x + w->dx * rayT;
      ey = w->y + w->dy * rayT;
      if (ey > t.yTop) {
        ex = right ? t.xTopRight : t.xTopLeft;
        ey = t.yTop;
        clamped = true;
      } else if (ey < t.yBottom) {
        ex = right ? t.xBottomRight : t.xBottomLeft;
        ey = t.yBottom;
        clamped = true;
      }
    }
    float distance;
    if (clamped) {
      const float ddx = ex - w->x, ddy = ey - w->y;
      distance = std::sqrt(ddx * ddx + ddy * ddy);
    } else {
      // A slightly negative parameter, from a position just past the edge, must not add to the
      // remaining distance.
      distance = rayT > 0.0f ? rayT : 0.0f;
    }
    // With 50 remaining and an edge 30 away the walk moves to the edge and keeps 20. With exactly
    // 30 remaining it ends on the edge without crossing it.
    if (w->remaining > distance) {
      w->x = ex;
      w->y = ey;
      w->remaining = w->remaining - distance;
    } else {
      w->x = w->x + w->dx * w->remaining;
      w->y = w->y + w->dy * w->remaining;
      w->remaining = 0.0f;
      // An end point outside the map rectangle widened by the margin is left out, while points
      // already written stay and the walk still counts as done.
      if (InsideWidened(*w)) Write(w);
      return WALK_DONE;
    }
    if (!Cross(w, exit)) {
      Write(w);
      return WALK_BLOCKED;
    }
    w->entry = exit;
    // Without this the next step would intersect the ray with the trapezoid just left.
    SetEdges(w);
  }
}

// The edge that follows `edge` of a trapezoid for a slide toward its side.
uint32_t FollowingEdge(const PathTrapezoid& t, uint32_t edge, uint32_t side) {
  // An edge squeezed to a point and without a neighbour has nothing to slide along, so the switch
  // goes straight to the opposite side.
  const bool topLength = t.upper[0] || t.xTopRight - t.xTopLeft != 0.0f;
  const bool bottomLength = t.lower[0] || t.xBottomRight - t.xBottomLeft != 0.0f;
  switch (edge) {
    case PATH_EDGE_TOP:
      return side ? PATH_EDGE_LEFT : PATH_EDGE_RIGHT;
    case PATH_EDGE_BOTTOM:
      return side ? PATH_EDGE_RIGHT : PATH_EDGE_LEFT;
    case PATH_EDGE_RIGHT:
      if (side) return topLength ? PATH_EDGE_TOP : PATH_EDGE_LEFT;
      return bottomLength ? PATH_EDGE_BOTTOM : PATH_EDGE_LEFT;
    default:
      if (side) return bottomLength ? PATH_EDGE_BOTTOM : PATH_EDGE_RIGHT;
      return topLength ? PATH_EDGE_TOP : PATH_EDGE_RIGHT;
  }
}

// The two sides turn in opposite senses and wrap round: edge 0 becomes 3 for side 0 and 1 for side
// 1.
uint32_t TurnEdge(uint32_t edge, uint32_t side) { return side ? (edge + 1) & 3 : (edge + 3) & 3; }

// The barrier after the current one, from the position at its end. False when
// the tries run out (logged).
bool NextBarrier(Walker* w, Barrier* next) {
  *next = w->barrier;
  const uint32_t side = next->side;
  next->edge = FollowingEdge(*next->trapezoid, next->edge, side);
  for (uint32_t tries = 0;; ++tries) {
    if (tries > kMaxBarrierTries) {
      LogLimit(*w, kMaxBarrierTries);
      return false;
    }
    PathTrapezoid& t = *next->trapezoid;
    const uint32_t edge = next->edge;
    if (edge == PATH_EDGE_TOP || edge == PATH_EDGE_BOTTOM) {
      const bool top = edge == PATH_EDGE_TOP;
      // Toward b on the top edge is +x, on the bottom edge -x.
      const int travel = (side == 0) == top ? 1 : -1;
      const PathEdgeChoice c = PathEdgeDecide(PathEdgeWindowsOf(t, top), w->x, travel, false);
      // The edge is open here, so the boundary goes on inside the neighbour and the search repeats
      // with one of its edges.
      if (c.next) {
        next->trapezoid = c.next;
        next->edge = TurnEdge(edge, side);
        continue;
      }
      const float y = top ? t.yTop : t.yBottom;
      next->a = top ? Vec2{c.lo, y} : Vec2{c.hi, y};
      next->b = top ? Vec2{c.hi, y} : Vec2{c.lo, y};
      break;
    }
    const bool right = edge == PATH_EDGE_RIGHT;
    const Vec2 upperEnd = {right ? t.xTopRight : t.xTopLeft, t.yTop};
    const Vec2 lowerEnd = {right ? t.xBottomRight : t.xBottomLeft, t.yBottom};
    auto near = [&](Vec2 p) {
      return std::fabs(w->x - p.x) <= 0.01f && std::fabs(w->y - p.y) <= 0.01f;
    };
    // A side can carry the slide on only from one of its ends; from elsewhere the search turns to
    // another edge.
    if (!near(upperEnd) && !near(lowerEnd)) {
      next->edge = TurnEdge(edge, side);
      continue;
    }
    PathPortal* portal = PathSidePortal(w->path, next->map, t, right);
    if (portal && portal->pair && MapEnabled(w->path, portal->targetMap)) {
      const PathPortal* partner = portal->pair;
      PathTrapezoid* found = nullptr;
      PathTrapezoid* remembered = nullptr;
      // True where the slide heads upward. Then a partner trapezoid that merely begins at this
      // height still continues the way, but is used only if none starts lower.
      const bool rememberLevel = (right && side == 1) || (!right && side == 0);
      for (uint32_t i = 0; i < partner->refCount && !found; ++i) {
        PathTrapezoid* u = partner->refs[i];
        if (u->yBottom < w->y) {
          found = u;
        } else if (u->yBottom == w->y) {
          if (rememberLevel && !remembered) remembered = u;
        }
      }
      if (!found) found = remembered;
      if (found) {
        // Go on along the boundary of the partner's trapezoid from its side
        // facing this one.
        next->trapezoid = found;
        next->map = partner->map;
        next->edge = TurnEdge(right ? PATH_EDGE_LEFT : PATH_EDGE_RIGHT, side);
        continue;
      }
    }
    next->a = right ? upperEnd : lowerEnd;
    next->b = right ? lowerEnd : upperEnd;
    break;
  }
  // The result can have zero length; Slide steps over such barriers.
  next->v = {next->b.x - next->a.x, next->b.y - next->a.y};
  return true;
}

enum SlideResult { SLIDE_FAIL, SLIDE_DONE, SLIDE_LEFT };

// Moves to the barrier's end, asks NextBarrier what follows and decides whether to go on along it,
// leave the wall or stop. SLIDE_LEFT hands over a walker ready for StraightWalk.
SlideResult Slide(Walker* w) {
  for (uint32_t changes = 0;; ++changes) {
    if (changes == kMaxBarriers) {
      LogLimit(*w, kMaxBarriers);
      return SLIDE_FAIL;
    }
    Barrier& r = w->barrier;
    const Vec2 end = r.side ? r.a : r.b;
    if (r.edge == PATH_EDGE_TOP || r.edge == PATH_EDGE_BOTTOM) {
      const float d = end.x - w->x;
      const float distance = std::fabs(d);
      // A barrier exactly as long as the remaining distance takes the other branch, which sets
      // remaining to exactly 0, so the equality test further down is reliable.
      if (distance < w->remaining) {
        w->x = end.x;
        w->remaining = w->remaining - distance;
      } else {
        w->x = w->x + (d < 0.0f ? -w->remaining : w->remaining);
        w->remaining = 0.0f;
      }
    } else {
      const float ex = end.x - w->x, ey = end.y - w->y;
      const float distance = std::sqrt(ex * ex + ey * ey);
      if (distance < w->remaining) {
        w->x = end.x;
        w->y = end.y;
        w->remaining = w->remaining - distance;
      } else {
        Vec2 u = r.side ? Vec2{-r.v.x, -r.v.y} : r.v;
        float scale = u.x * u.x + u.y * u.y;
        if (scale > 0.0f) {
          MathInvSqrt(scale);
          w->x = w->x + u.x * scale * w->remaining;
          w->y = w->y + u.y * scale * w->remaining;
        }
        w->remaining = 0.0f;
      }
    }
    if (w->remaining == 0.0f) {
      Write(w);
      return SLIDE_DONE;
    }
    Barrier next;
    if (!NextBarrier(w, &next)) return SLIDE_FAIL;
    for (uint32_t takes = 0; next.v.x == 0.0f && next.v.y == 0.0f; ++takes) {
      if (!next.trapezoid) {
        Write(w);
        w->remaining = 0.0f;
        return SLIDE_DONE;
      }
      if (takes == kMaxBarriers) {
        LogLimit(*w, kMaxBarriers);
        return SLIDE_FAIL;
      }
      // NextBarrier starts from w->barrier, so the zero-length piece must become current before
      // asking for the one after it.
      w->barrier = next;
      if (!NextBarrier(w, &next)) return SLIDE_FAIL;
    }
    bool leave = false, stop = false;
    float lengthSq = next.v.x * next.v.x + next.v.y * next.v.y;
    // A barrier shorter than 0.01 gives no dependable direction, so it is followed without a
    // decision.
    if (lengthSq >= 0.0001f) {
      MathInvSqrt(lengthSq);
      const float g = next.v.x * lengthSq, h = next.v.y * lengthSq;
      float along = w->dx * g + w->dy * h;
      if (r.side == 1) along = -along;
      // A negative cross product means that the direction points inward, away from the next wall:
      // along a top edge, g = 1 and h = 0, a direction with dy = -0.8 gives -0.8 and the slide
      // leaves.
      if (w->dy * g - w->dx * h < 0.0f)
        leave = true;
      else if (along < 0.0f)
        stop = true;
      else if (next.map != w->map)
        leave = true;
    }
    if (leave || stop) {
      w->map = next.map;
      w->t = next.trapezoid;
      Write(w);
      if (stop) {
        w->remaining = 0.0f;
        return SLIDE_DONE;
      }
      // The slide ended on the outline without crossing an edge, so the next walk may leave by any
      // of them.
      w->entry = PATH_EDGE_NONE;
      SetEdges(w);
      return SLIDE_LEFT;
    }
    const float cross = r.v.x * next.v.y - r.v.y * next.v.x;
    // A point is written where the wall bends; pieces in one line merge into a single run.
    if (cross != 0.0f) {
      w->map = next.map;
      w->t = next.trapezoid;
      Write(w);
    }
    w->barrier = next;
  }
}

}  // namespace

void PathDirTestClearLimitLog() { g_limitLogged = false; }

void PathQueryDirRect(PathState* path, const float mapRect[4], int32_t mapId,
                      const PathPoint& start, const Vec2& direction, float distance,
                      uint32_t straight, unsigned maxCount, unsigned* pathCount,
                      PathPoint* pathArray) {
  ASSERTMSG(pathCount, "pathCount");
  ASSERTMSG(pathArray, "pathArray");
  *pathCount = 0;
  // The count starts at 0 and *pathCount is set at the very end, so an early return reports no
  // points even if some are already in pathArray.
  Walker w{};
  w.path = path;
  w.rect = mapRect;
  w.mapId = mapId;
  w.out = pathArray;
  w.max = maxCount;
  // The raw bits let a log line reproduce the query exactly, without rounding from printing.
  w.startX = std::bit_cast<uint32_t>(start.x);
  w.startY = std::bit_cast<uint32_t>(start.y);
  w.startMap = start.plane;
  w.dirX = std::bit_cast<uint32_t>(direction.x);
  w.dirY = std::bit_cast<uint32_t>(direction.y);
  PathPoint located;
  w.t = PathLocatePoint(path, start, &located);
  if (!w.t) return;
  // The walk starts from the located point. It is not written itself, so the output begins with
  // the first portal, wall or end reached.
  w.x = located.x;
  w.y = located.y;
  w.map = located.plane;
  w.dx = direction.x;
  w.dy = direction.y;
  // Keeps the direction off the axes, so that dy is never 0 and the ray is not parallel to top and
  // bottom. Direction (1, 0) becomes (0.99999899, 0.001) and (0, -1) becomes (0.001, -0.99999899).
  // The small component is made positive whatever its sign was.
  if (std::fabs(w.dy) < kOffAxis) {
    w.dx = w.dx > 0.0f ? kOnAxis : -kOnAxis;
    w.dy = kOffAxis;
  } else if (std::fabs(w.dx) < kOffAxis) {
    w.dx = kOffAxis;
    w.dy = w.dy > 0.0f ? kOnAxis : -kOnAxis;
  }
  w.remaining = distance;
  w.entry = PATH_EDGE_NONE;
  SetEdges(&w);
  if (StraightWalk(&w) == WALK_FAIL) return;
  if (!straight) {
    PathTrapezoid* passStart = nullptr;
    for (uint32_t pass = 0; w.remaining != 0.0f; ++pass) {
      // Two slides starting in the same trapezoid mean that the walk between them did not get out
      // of it, so the query ends with the points found so far.
      if (w.t == passStart) break;
      passStart = w.t;
      const SlideResult slide = Slide(&w);
      if (slide == SLIDE_FAIL) return;
      if (w.remaining == 0.0f) break;
      if (pass + 1 == kMaxPasses) {
        LogLimit(w, kMaxPasses);
        return;
      }
      if (StraightWalk(&w) == WALK_FAIL) return;
    }
  }
  *pathCount = w.count;
}

// Runs PathQueryDirRect with the rectangle and id of the current map.
void PathQueryDir(PathState* path, const PathPoint& start, const Vec2& direction, float distance,
                  uint32_t straight, unsigned maxCount, unsigned* pathCount, PathPoint* pathArray) {
  float rect[4];
  const int32_t mapId = PathCurrentMap(rect);
  PathQueryDirRect(path, rect, mapId, start, direction, distance, straight, maxCount, pathCount,
                   pathArray);
}
