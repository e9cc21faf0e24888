// The 2-D BSP tree of a zone polygon's edges and its point, circle and
// segment queries. Every walk keeps its own stack: no recursion.
#include "base/rtl/assert.h"
#include "base/rtl/random.h"
#include "engine/map/zones/znzone.h"

namespace IZones {

namespace {

// The value grows with the edge's length and is no distance, so callers use its sign alone.
float Side(const BspNode& node, Vec2 p) {
  return (p.x - node.origin.x) * node.direction.y - (p.y - node.origin.y) * node.direction.x;
}

// Returns an index because the push may move the array, which invalidates references to nodes
// taken earlier.
int32_t NewNode(CZoneList* list, Vec2 p, Vec2 v) {
  const int32_t index = int32_t(list->m_bspNodes.Count());
  list->m_bspNodes.Push(BspNode{p, v, -1, -1});
  return index;
}

// Makes a node of the piece the missing child, or queues the piece under it.
void Place(CZoneList* list, int32_t node, bool front, Vec2 p, Vec2 v) {
  const int32_t child = front ? list->m_bspNodes[unsigned(node)].front
                              : list->m_bspNodes[unsigned(node)].back;
  if (child < 0) {
    const int32_t made = NewNode(list, p, v);
    // Taken after NewNode, whose push may have moved the parent.
    BspNode& parent = list->m_bspNodes[unsigned(node)];
    (front ? parent.front : parent.back) = made;
  } else {
    list->m_segmentStack.Push(BspSegment{child, p, v});
  }
}

}  // namespace

// Needs the zone's vertices in m_vertices and firstVertex and vertexCount set. The root is created
// first, so the zone's nodes are contiguous from bspRoot on.
void ZoneBspBuild(CZoneList* list, Zone* zone) {
  ASSERTMSG(zone->vertexCount > 2, "zone->vertexCount > 2");
  const uint32_t n = zone->vertexCount;
  // Stays valid throughout, since building adds nodes but no vertices.
  const Vec2* vertices = list->m_vertices.Data() + zone->firstVertex;
  CRandom random(0);
  uint32_t edges[ZONE_MAX_VERTICES];
  TArray<uint32_t> bigEdges;
  uint32_t* order = edges;
  if (n - 1 > ZONE_MAX_VERTICES) {
    bigEdges.SetCount(n - 1);
    order = bigEdges.Data();
  }
  for (uint32_t i = 0; i + 1 < n; ++i) order[i] = i;
  // Each swap draws from the whole range. The order of these draws fixes the shape of the tree, so
  // changing the loop changes the trees.
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const uint32_t j = random.Get() % (n - 1);
    const uint32_t t = order[i];
    order[i] = order[j];
    order[j] = t;
  }
  auto edge = [&](uint32_t from, uint32_t to, Vec2* p, Vec2* v) {
    *p = vertices[from];
    *v = Vec2{vertices[to].x - vertices[from].x, vertices[to].y - vertices[from].y};
  };
  Vec2 p, v;
  edge(order[0], order[0] + 1, &p, &v);
  zone->bspRoot = NewNode(list, p, v);
  for (uint32_t i = 1; i + 1 < n; ++i) {
    edge(order[i], order[i] + 1, &p, &v);
    ZoneBspInsert(list, zone->bspRoot, p, v);
  }
  // The edge from the last vertex back to the first is outside the shuffle, where order[i] + 1
  // would run past the last vertex.
  edge(n - 1, 0, &p, &v);
  ZoneBspInsert(list, zone->bspRoot, p, v);
  list->m_segmentStack.Free();
}

// Sends the edge down from the root and cuts it at node lines that cross it, so one edge can
// become several nodes. The shared stack must be empty on entry and is empty again on return.
void ZoneBspInsert(CZoneList* list, int32_t root, Vec2 p, Vec2 v) {
  TArray<BspSegment>& stack = list->m_segmentStack;
  ASSERT(stack.Empty());
  stack.Push(BspSegment{root, p, v});
  while (!stack.Empty()) {
    BspSegment entry = *stack.Last();
    stack.Cut(stack.Count() - 1);
    int32_t node = entry.node;
    for (;;) {
      // A copy, because adding a node below may move the array.
      const BspNode n = list->m_bspNodes[unsigned(node)];
      float t, u;
      // t is the position along the piece. Cuts within 0.0001 of an end are ignored, so edges that
      // meet at a vertex do not leave slivers. u is not tested: a node divides by its whole line,
      // not just its edge.
      if (MathLineIntersect2(entry.p, entry.v, n.origin, n.direction, &t, &u) && t > 0.0001f &&
          t < 0.9999f) {
        // With a vector of length 10 and t = 0.3, the first piece has length 3 and the second
        // starts there with length 7.
        const Vec2 first = {t * entry.v.x, t * entry.v.y};
        const Vec2 start2 = {entry.p.x + first.x, entry.p.y + first.y};
        const Vec2 second = {entry.v.x - first.x, entry.v.y - first.y};
        const bool firstFront = !(Side(n, entry.p) < 0);
        Place(list, node, firstFront, entry.p, first);
        Place(list, node, !firstFront, start2, second);
        break;
      }
      // One end may lie on the line, as with edges that share a vertex, so the midpoint decides
      // the side. A piece along the line itself gives 0 and goes to the back.
      const Vec2 mid = {entry.p.x + entry.v.x * 0.5f, entry.p.y + entry.v.y * 0.5f};
      const bool front = Side(n, mid) > 0;
      const int32_t child = front ? n.front : n.back;
      if (child < 0) {
        const int32_t made = NewNode(list, entry.p, entry.v);
        BspNode& parent = list->m_bspNodes[unsigned(node)];
        (front ? parent.front : parent.back) = made;
        break;
      }
      node = child;
    }
  }
}

bool ZoneBspContainsPoint(const CZoneList* list, const Zone* zone, Vec2 point) {
  int32_t node = zone->bspRoot;
  if (node < 0) return false;
  for (;;) {
    const BspNode& n = list->m_bspNodes[unsigned(node)];
    // A point exactly on the line gives 0 and takes the back side.
    if (Side(n, point) > 0) {
      if (n.front < 0) return true;
      node = n.front;
    } else {
      if (n.back < 0) return false;
      node = n.back;
    }
  }
}

// Walks down by the centre's side but follows both children where the circle reaches across a
// node's line. One path that ends outside makes the answer false; true needs the stack to run
// empty.
bool ZoneBspContainsCircle(CZoneList* list, const Zone* zone, Vec2 point, float radius) {
  TArray<int32_t>& stack = list->m_bspStack;
  stack.Clear();
  stack.Push(zone->bspRoot);
  const float r2 = radius * radius;
  while (!stack.Empty()) {
    int32_t node = *stack.Last();
    stack.Cut(stack.Count() - 1);
    while (node >= 0) {
      const BspNode& n = list->m_bspNodes[unsigned(node)];
      const Vec2 rel = {point.x - n.origin.x, point.y - n.origin.y};
      float inv = n.direction.x * n.direction.x + n.direction.y * n.direction.y;
      MathInv(inv);
      // k is the centre's projection along the edge, and w the remainder at right angles to the
      // line. For the line y = 0 and centre (500, 100), w is (0, 100), and a radius of 100.5
      // crosses since 10100.25 > 10000.
      const float k = (rel.x * n.direction.x + rel.y * n.direction.y) * inv;
      const Vec2 w = {rel.x - n.direction.x * k, rel.y - n.direction.y * k};
      if (r2 > w.x * w.x + w.y * w.y) {
        // A line the circle crosses with a child missing on either side settles the answer as
        // false.
        if (n.front < 0 || n.back < 0) {
          stack.Clear();
          return false;
        }
        stack.Push(n.front);
        stack.Push(n.back);
        break;
      }
      if (Side(n, point) > 0) {
        node = n.front;  // a missing front child ends this path inside
      } else {
        if (n.back < 0) {
          stack.Clear();
          return false;
        }
        node = n.back;
      }
    }
  }
  return true;
}

void ZoneBspClassifySegment(CZoneList* list, const Zone* zone, Vec2 p, Vec2 v, bool* someInside,
                            bool* whollyInside) {
  // Pieces that end in a missing front child set some, and those that end in a missing back child
  // clear whole. Neither is ever set back, so the order of the pieces does not matter.
  bool some = false, whole = true;
  TArray<BspSegment>& stack = list->m_segmentStack;
  stack.Clear();
  stack.Push(BspSegment{zone->bspRoot, p, v});
  while (!stack.Empty()) {
    BspSegment entry = *stack.Last();
    stack.Cut(stack.Count() - 1);
    // Reached only for a zone without a tree, as children are pushed below only when they exist;
    // both results are then false.
    if (entry.node < 0) {
      whole = false;
      continue;
    }
    int32_t node = entry.node;
    for (;;) {
      const BspNode n = list->m_bspNodes[unsigned(node)];
      const float sp = Side(n, entry.p);
      const float se = Side(n, Vec2{entry.p.x + entry.v.x, entry.p.y + entry.v.y});
      float t, u;
      // Cuts only when the ends lie strictly on opposite sides, so a segment that merely ends on
      // the line stays in one piece.
      if (((sp < 0 && se > 0) || (sp > 0 && se < 0)) &&
          MathLineIntersect2(entry.p, entry.v, n.origin, n.direction, &t, &u)) {
        const Vec2 first = {t * entry.v.x, t * entry.v.y};
        const Vec2 start2 = {entry.p.x + first.x, entry.p.y + first.y};
        const Vec2 second = {entry.v.x - first.x, entry.v.y - first.y};
        // The piece from p to the cut belongs to the side p is on, and the remainder to the other
        // side.
        const BspSegment front = sp > 0 ? BspSegment{n.front, entry.p, first}
                                        : BspSegment{n.front, start2, second};
        const BspSegment back = sp > 0 ? BspSegment{n.back, start2, second}
                                       : BspSegment{n.back, entry.p, first};
        if (n.front < 0)
          some = true;
        else
          stack.Push(front);
        if (n.back < 0)
          whole = false;
        else
          stack.Push(back);
        break;
      }
      // An uncut segment moves on as a whole, by the side of its start point.
      if (sp > 0) {
        if (n.front < 0) {
          some = true;
          break;
        }
        node = n.front;
      } else {
        if (n.back < 0) {
          whole = false;
          break;
        }
        node = n.back;
      }
    }
  }
  *someInside = some;
  *whollyInside = whole;
}

}  // namespace IZones
