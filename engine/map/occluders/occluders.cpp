/*
 * Keeps a list of occluders and finds those near a point through a tree over their centres. Adding
 * and clearing touch only the stored data and mark the tree dirty; the next OccludersQuery inserts
 * the whole list again before it collects. The list owns the occluders, while the nodes and the
 * results merely point to them. The stack and result arrays belong to the COccluders object, so
 * each collection overwrites the previous one's results.
 */
#include "engine/map/occluders/occluders.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"

namespace {

float DistSq(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Hands out an index, not a pointer, since adding a node can move the array.
uint32_t NewNode(COccluders* occluders) {
  const uint32_t index = occluders->nodes.Count();
  occluders->nodes.Add(OccluderNode{{nullptr, nullptr}, {0, 0}, {0, 0}, {0, 0}});
  return index;
}

// A collection frame: the node and the next slot to visit.
uint64_t Frame(uint32_t node, uint32_t slot) { return uint64_t(node) << 32 | slot; }

}  // namespace

COccluders* OccludersCreate() { return new COccluders; }

void OccludersClear(COccluders* occluders) {
  for (COccluder* occluder : occluders->occluders) delete occluder;
  occluders->occluders.Free();
  // The nodes point to the occluders just deleted, so they have to go as well.
  occluders->nodes.Free();
  occluders->treeDirty = 1;
}

void OccludersDestroy(COccluders* occluders) {
  if (!occluders) return;
  OccludersClear(occluders);
  delete occluders;
}

void OccludersAdd(COccluders* occluders, const Vec3* points, uint32_t count, uint32_t value) {
  ASSERT(count > 0);
  auto* occluder = new COccluder;
  occluder->value = value;
  occluder->points.SetCount(count);
  float sum[3] = {0, 0, 0};
  for (uint32_t i = 0; i < count; ++i) {
    occluder->points[i] = points[i];
    sum[0] += points[i].x;
    sum[1] += points[i].y;
    sum[2] += points[i].z;
  }
  // Corners at x = 0, 10, 10 and 0 give a centre x of 5.
  occluder->centre = {sum[0] / float(count), sum[1] / float(count), sum[2] / float(count)};
  occluders->occluders.Add(occluder);
  occluders->treeDirty = 1;
}

void OccluderTreeInsert(COccluders* occluders, COccluder* occluder) {
  if (occluders->nodes.Empty()) NewNode(occluders);
  uint32_t node = 0;
  for (;;) {
    OccluderNode* n = &occluders->nodes[node];
    if (n->m_planes[1]) ASSERTMSG(n->m_planes[0], "m_planes[0]");
    if (!n->m_planes[0]) {
      n->m_planes[0] = occluder;
      return;
    }
    if (!n->m_planes[1]) {
      n->m_planes[1] = occluder;
      return;
    }
    const float dA = DistSq(occluder->centre, n->m_planes[0]->centre);
    const float dB = DistSq(occluder->centre, n->m_planes[1]->centre);
    // The nearer slot; a tie goes to the slot with fewer occluders below (slot
    // 1 when as many), so occluders at one centre fill a balanced tree
    // instead of a chain one node longer every second occluder.
    const uint32_t side = dA < dB ? 0 : dB < dA ? 1 : n->count[0] < n->count[1] ? 0 : 1;
    const float d = side == 0 ? dA : dB;
    // Counted on the way down, because the occluder ends up below this slot however deep it goes.
    ++n->count[side];
    if (!n->child[side]) {
      const uint32_t child = NewNode(occluders);  // may move the nodes
      n = &occluders->nodes[node];
      n->child[side] = child;
    }
    // d is a squared distance: with radius 4 and d = 25, 16 < 25 raises the radius to 5.
    // Collection skips subtrees by this radius, so it must never be too small.
    if (n->radius[side] * n->radius[side] < d) n->radius[side] = std::sqrt(d);
    node = n->child[side];
  }
}

void OccluderTreeCollect(COccluders* occluders, const Vec3& point, float distance) {
  // Cleared before the empty check, so an empty tree leaves no earlier results behind.
  occluders->found.Clear();
  if (occluders->nodes.Empty()) return;
  TArray<uint64_t>& stack = occluders->stack;
  stack.Clear();
  stack.Push(Frame(0, 0));
  const float distanceSq = distance * distance;
  while (!stack.Empty()) {
    uint64_t& top = *stack.Last();
    const uint32_t node = uint32_t(top >> 32);
    const uint32_t slot = uint32_t(top);
    if (slot == 2) {
      stack.Pop();
      continue;
    }
    // The next slot is stored before a child is pushed, so the walk resumes there once that
    // subtree is done.
    top = Frame(node, slot + 1);
    const OccluderNode& n = occluders->nodes[node];
    const COccluder* occluder = n.m_planes[slot];
    if (!occluder) continue;
    const float sSq = DistSq(point, occluder->centre);
    if (distanceSq >= sSq) occluders->found.Add(const_cast<COccluder*>(occluder));
    // A far occluder can have near ones below it: with distance 20000 and radius 500, one 20400
    // away is not returned, but its child is still visited.
    if (n.child[slot] && std::sqrt(sSq) <= distance + n.radius[slot])
      stack.Push(Frame(n.child[slot], 0));  // `top` and `n` are not used after this
  }
}

void OccludersQuery(COccluders* occluders, const Vec3& point, TArray<Vec3>* points,
                    uint32_t* count) {
  if (occluders->treeDirty) {
    occluders->treeDirty = 0;
    occluders->nodes.Clear();
    for (COccluder* occluder : occluders->occluders) OccluderTreeInsert(occluders, occluder);
  }
  OccluderTreeCollect(occluders, point, OCCLUDERS_QUERY_DISTANCE);
  for (const COccluder* occluder : occluders->found) {
    // New points go after those the caller already has; two occluders of four corners add eight
    // points and give a count of 2.
    const unsigned at = points->Count();
    points->GrowSetCount(at + occluder->points.Count(), at + occluder->points.Count());
    for (unsigned i = 0; i < occluder->points.Count(); ++i) (*points)[at + i] = occluder->points[i];
  }
  *count = occluders->found.Count();
}

void OccludersAddDebug(COccluders* occluders, TArray<HandleRec*>* list) {
  // No occluder has a debug model in this build, so there is nothing to add
  // even with drawing on.
  (void)occluders;
  (void)list;
}

void OccludersDebugToggle() {
  LogMsg(0, u"Occlusion plane rendering is only enabled for Dev. build versions.");
}
