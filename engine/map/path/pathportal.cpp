// The portal pass and the section writer of one map index's build (see
// pathbuild.h).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/log.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/services/mschunk.h"

using IPath::CVertex;
using IPath::QueryNode;
using IPath::Subsegment;
using IPath::IBuild::PortalRecord;
using IPath::IBuild::Trapezoid;
using IPath::IBuild::TrapezoidTag;

PortalEdgeTable::~PortalEdgeTable() { hash.Clear(); }

PortalEdgeTable* PortalEdgeTableCreate() { return new PortalEdgeTable; }

void PortalEdgeTableDestroy(PortalEdgeTable* table) { delete table; }

namespace {

uint32_t EdgeKey(unsigned map, unsigned id) { return uint32_t(map) << 16 | id; }

// True when the side (0 left, 1 right) of t is a portal side.
bool IsPortalSide(const Trapezoid* t, int side) {
  const Subsegment* s = side ? t->right : t->left;
  return s && s->portal != -1 && !t->portalCut[side];
}

// Cuts the portal side of t to the stretch the target map index recorded. A
// split frees t: returns true then, with the first trapezoid made here (the
// pieces go to the list's tail and are visited in turn).
bool ClipPortalSide(PathMapBuilder* b, PortalEdgeTable* edges, Trapezoid* t, int side,
                    Trapezoid** created) {
  const Subsegment* s = side ? t->right : t->left;
  const PortalRecord& r = b->portals[unsigned(s->portal)];
  const PortalEdge* e = edges->hash.Find(THashKeyVal<uint32_t>(EdgeKey(r.targetMap, r.id)));
  if (!e) return false;
  const double high = std::min(t->topY, e->topY);
  const double low = std::max(t->bottomY, e->bottomY);
  if (high < low) {
    t->portalCut[side] = true;
    return false;
  }
  Trapezoid* rest = t;
  bool split = false;
  if (high != t->topY) {
    Trapezoid* lower = nullptr;
    Trapezoid* upper = PathBuildSplitAtPoint(b, t, e->topX, e->topY, &lower);
    b->vertices.Add(e->topX, e->topY);
    upper->portalCut[side] = true;
    *created = upper;
    rest = lower;
    split = true;
  }
  if (low != rest->bottomY) {
    Trapezoid* lower = nullptr;
    Trapezoid* upper = PathBuildSplitAtPoint(b, rest, e->bottomX, e->bottomY, &lower);
    b->vertices.Add(e->bottomX, e->bottomY);
    lower->portalCut[side] = true;
    if (!split) *created = upper;
    split = true;
  }
  return split;
}

void Tag(PathMapBuilder* b, PortalRecord::List* list, Trapezoid* t) {
  TrapezoidTag* tag = b->tagPool.New();
  tag->trapezoid = t;
  tag->next = nullptr;
  if (list->tail)
    list->tail->next = tag;
  else
    list->head = tag;
  list->tail = tag;
  ++list->count;
}

void EmptyList(PortalRecord::List* list) { *list = PortalRecord::List{0, 0, nullptr, nullptr}; }

// Gathers one side's trapezoids, top down, and keeps the contiguous run from
// the top; for another target the run is recorded in edges.
void CollectPortalSide(PathMapBuilder* b, PortalEdgeTable* edges, unsigned record, int side) {
  PortalRecord::List& list = b->portals[record].trapezoidList[side];
  const unsigned first = b->portalTrapezoids.Count();
  for (TrapezoidTag* tag = list.head; tag; tag = tag->next) b->portalTrapezoids.Push(tag->trapezoid);
  Trapezoid** begin = b->portalTrapezoids.Data() + first;
  Trapezoid** end = b->portalTrapezoids.Data() + b->portalTrapezoids.Count();
  // Stable: zero-height trapezoids on a portal side are kept and can tie on
  // both keys; they keep the order in which they were tagged.
  std::stable_sort(begin, end, [](const Trapezoid* x, const Trapezoid* y) {
    return x->topY > y->topY || (x->topY == y->topY && x->topX > y->topX);
  });
  unsigned run = 1;
  while (begin + run < end && std::fabs(begin[run]->topY - begin[run - 1]->bottomY) <= PATH_BUILD_TOL)
    ++run;
  b->portalTrapezoids.Cut(first + run);
  if (run >= PATH_BUILD_MAX_PORTAL_TRAPEZOIDS) {
    PathBuildFail(b, "a portal side has 1024 trapezoids or more");
    return;
  }
  if (first > 0xFFFF) {
    PathBuildFail(b, "the portal trapezoids pass 65535 entries");
    return;
  }
  list.count = run;
  list.first = first;
  const PortalRecord& r = b->portals[record];
  if (r.targetMap == b->map || !edges) return;
  const Trapezoid* top = b->portalTrapezoids[first];
  const Trapezoid* bottom = b->portalTrapezoids[first + run - 1];
  PortalEdge* e = edges->pool.New();
  e->m_value = EdgeKey(b->map, r.id);
  e->topX = side == SIDE_LEFT ? top->rightXTop : top->leftXTop;
  e->topY = top->topY;
  e->bottomX = side == SIDE_LEFT ? bottom->rightXBottom : bottom->leftXBottom;
  e->bottomY = bottom->bottomY;
  edges->hash.Add(e);
}

}  // namespace

bool PathBuildResolvePortals(PathMapBuilder* b, const PathPortalDefinition* definitions,
                             unsigned definitionCount, PortalEdgeTable* edges) {
  b->portals.Clear();
  b->portalTrapezoids.Clear();
  for (unsigned i = 0; i < definitionCount; ++i) {
    PortalRecord r{};
    r.targetMap = definitions[i].targetMap;
    r.id = definitions[i].id;
    r.flags = definitions[i].flags;
    b->portals.Push(r);
  }
  if (b->failed) return false;

  // Sides shared with a lower map index, cut to the stretch it recorded.
  if (b->map > 0 && edges) {
    for (Trapezoid* t = b->trapezoids.Head(); t;) {
      Trapezoid* next = b->trapezoids.Next(t);
      Trapezoid* created = nullptr;
      bool freed = false;
      for (int side = 0; side < 2 && !freed && !b->failed; ++side)
        if (IsPortalSide(t, side)) freed = ClipPortalSide(b, edges, t, side, &created);
      if (b->failed) return false;
      // t's pieces are at the tail: after the trapezoids that followed t.
      t = freed ? (next ? next : created) : b->trapezoids.Next(t);
    }
  }

  for (Trapezoid* t = b->trapezoids.Head(); t; t = b->trapezoids.Next(t)) {
    if (IsPortalSide(t, 0)) {
      t->portalLeft = uint16_t(t->left->portal);
      Tag(b, &b->portals[t->portalLeft].trapezoidList[SIDE_RIGHT], t);
    }
    if (IsPortalSide(t, 1)) {
      t->portalRight = uint16_t(t->right->portal);
      Tag(b, &b->portals[t->portalRight].trapezoidList[SIDE_LEFT], t);
    }
  }

  // Records appended here (the same-map copies) are visited in turn.
  for (unsigned i = 0; i < b->portals.Count(); ++i) {
    for (;;) {
      PortalRecord& r = b->portals[i];
      PortalRecord::List* lists = r.trapezoidList;
      if (b->failed) {
        EmptyList(&lists[SIDE_LEFT]);
        EmptyList(&lists[SIDE_RIGHT]);
        break;
      }
      if (lists[SIDE_LEFT].count && lists[SIDE_RIGHT].count) {
        if (r.targetMap == b->map) {
          // Two one-sided records: this one keeps the left side, the copy
          // the right side; a single side mark closes one of them.
          PortalRecord copy = r;
          EmptyList(&copy.trapezoidList[SIDE_LEFT]);
          EmptyList(&r.trapezoidList[SIDE_RIGHT]);
          const uint16_t copyIndex = uint16_t(b->portals.Count());
          for (TrapezoidTag* tag = copy.trapezoidList[SIDE_RIGHT].head; tag; tag = tag->next)
            tag->trapezoid->portalLeft = copyIndex;
          const uint8_t marks = r.flags & 3;
          if (marks == 1) copy.flags = PATH_PORTAL_CLOSED;
          if (marks == 2) r.flags = PATH_PORTAL_CLOSED;
          b->portals.Push(copy);  // r is not used past this point
          continue;
        }
        const Trapezoid* t = lists[SIDE_RIGHT].head->trapezoid;
        LogMsgA(2, "Failure: Dual-sided portal singleton at (%f, %f)", t->leftXTop, t->topY);
        b->failed = true;
        if (!b->failure) b->failure = "Failure: Dual-sided portal singleton";
        continue;
      }
      if (lists[SIDE_LEFT].count)
        CollectPortalSide(b, edges, i, SIDE_LEFT);
      else if (lists[SIDE_RIGHT].count)
        CollectPortalSide(b, edges, i, SIDE_RIGHT);
      break;
    }
  }
  return !b->failed;
}

namespace {

void PutU32(TArray<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->Push(uint8_t(v >> (8 * i)));
}
void PutU16(TArray<uint8_t>* out, uint16_t v) {
  out->Push(uint8_t(v));
  out->Push(uint8_t(v >> 8));
}
void PutF32(TArray<uint8_t>* out, float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  PutU32(out, v);
}
void SetU32(TArray<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[unsigned(at + i)] = uint8_t(v >> (8 * i));
}

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kFirstIndex[3] = {0, 0x40000000, 0x80000000};

uint32_t TrapezoidRef(const Trapezoid* t) { return t ? t->index : kNone; }
uint32_t NodeRef(const QueryNode* n) { return n ? kFirstIndex[n->type] + n->index : kNone; }

}  // namespace

bool PathBuildWrite(PathMapBuilder* b, int stage, const double* seedsXY, unsigned seedCount,
                    TArray<uint8_t>* out) {
  // Trapezoids in list order; query nodes in one depth-first walk from the
  // root, right and below subtrees first, each type in its own sequence.
  uint32_t trapezoids = 0;
  for (Trapezoid* t = b->trapezoids.Head(); t; t = b->trapezoids.Next(t)) t->index = trapezoids++;
  TArray<QueryNode*> byType[3];
  if (b->root) {
    TArray<QueryNode*> stack;
    stack.Push(b->root);
    while (!stack.Empty()) {
      QueryNode* node = stack.Pop();
      if (node->marks & IPath::NODE_NUMBERED) continue;
      node->marks |= IPath::NODE_NUMBERED;
      node->index = byType[node->type].Push(node);
      if (node->type == SINK_NODE) continue;
      for (QueryNode* child : node->child)
        if (child && !(child->marks & IPath::NODE_NUMBERED)) stack.Push(child);
    }
  }

  size_t at;
  MsChunkWriteTag(stage, 0, 32, &at, out);
  const size_t header = out->Count();
  for (int i = 0; i < 8; ++i) PutU32(out, 0);
  uint32_t counts[8] = {};

  // Nothing reached: every count 0 and every section empty, which the import
  // takes as a map index that locates nothing.
  if (!b->root) seedCount = 0;
  counts[0] = seedCount;
  MsChunkWriteTag(stage, 11, 16 * seedCount, nullptr, out);  // 16 x count, as the readers expect
  for (unsigned i = 0; i < seedCount; ++i) {
    PutF32(out, float(seedsXY[2 * i]));
    PutF32(out, float(seedsXY[2 * i + 1]));
  }

  MsChunkWriteTag(stage, 1, 0, &at, out);
  for (const CVertex* v = b->root ? b->vertices.Head() : nullptr; v; v = b->vertices.Next(v)) {
    PutF32(out, float(v->x));
    PutF32(out, float(v->y));
    ++counts[1];
  }
  MsChunkEndTag(stage, at, out);

  MsChunkWriteTag(stage, 2, 0, &at, out);
  for (Trapezoid* t = b->trapezoids.Head(); t; t = b->trapezoids.Next(t)) {
    for (const Trapezoid* n : {t->above[0], t->above[1], t->below[0], t->below[1]})
      PutU32(out, TrapezoidRef(n));
    PutU16(out, t->portalLeft);
    PutU16(out, t->portalRight);
    float topY = float(t->topY), bottomY = float(t->bottomY);
    float leftTop = float(t->leftXTop), rightTop = float(t->rightXTop);
    float leftBottom = float(t->leftXBottom), rightBottom = float(t->rightXBottom);
    if (rightTop < leftTop) rightTop = leftTop;
    if (rightBottom < leftBottom) rightBottom = leftBottom;
    if (topY < bottomY) topY = bottomY;
    const float inf = std::numeric_limits<float>::infinity();
    if (leftTop == -inf || leftBottom == -inf || rightTop == inf || rightBottom == inf ||
        topY == inf || bottomY == -inf) {
      if (!b->failed) LogMsgA(2, "Failure: Infinite trapezoid bounds");
      b->failed = true;
      if (!b->failure) b->failure = "Failure: Infinite trapezoid bounds";
    }
    for (float f : {topY, bottomY, leftTop, rightTop, leftBottom, rightBottom}) PutF32(out, f);
    ++counts[2];
  }
  MsChunkEndTag(stage, at, out);

  MsChunkWriteTag(stage, 3, 0, &at, out);
  out->Push(b->root ? b->root->type : uint8_t(SINK_NODE));
  MsChunkEndTag(stage, at, out);

  auto vertexOf = [&](double x, double y) -> uint32_t {
    const CVertex* v = b->vertices.Find(x, y);
    if (!v) {
      PathBuildFail(b, "a query node's point is not a vertex");
      return 0;
    }
    return v->index;
  };
  MsChunkWriteTag(stage, 4, 0, &at, out);
  for (QueryNode* n : byType[X_NODE]) {
    PutU32(out, vertexOf(n->segment.startX, n->segment.startY));
    PutU32(out, vertexOf(n->segment.endX, n->segment.endY));
    PutU32(out, NodeRef(n->child[0]));
    PutU32(out, NodeRef(n->child[1]));
  }
  counts[3] = byType[X_NODE].Count();
  MsChunkEndTag(stage, at, out);

  MsChunkWriteTag(stage, 5, 0, &at, out);
  for (QueryNode* n : byType[Y_NODE]) {
    PutU32(out, vertexOf(n->x, n->y));
    PutU32(out, NodeRef(n->child[0]));
    PutU32(out, NodeRef(n->child[1]));
  }
  counts[4] = byType[Y_NODE].Count();
  MsChunkEndTag(stage, at, out);

  MsChunkWriteTag(stage, 6, 0, &at, out);
  for (QueryNode* n : byType[SINK_NODE]) PutU32(out, n->trapezoid->index);
  counts[5] = byType[SINK_NODE].Count();
  MsChunkEndTag(stage, at, out);

  // The portal trapezoids, each record's run contiguous; then the records.
  // The empty form writes none.
  MsChunkWriteTag(stage, 10, 0, &at, out);
  if (b->root) {
    for (const Trapezoid* t : b->portalTrapezoids) PutU32(out, t->index);
    counts[7] = b->portalTrapezoids.Count();
  }
  MsChunkEndTag(stage, at, out);
  MsChunkWriteTag(stage, 9, 0, &at, out);
  if (b->root) {
    for (const PortalRecord& r : b->portals) {
      const PortalRecord::List& list =
          r.trapezoidList[SIDE_LEFT].count ? r.trapezoidList[SIDE_LEFT] : r.trapezoidList[SIDE_RIGHT];
      PutU16(out, uint16_t(list.count));
      PutU16(out, uint16_t(list.first));
      PutU16(out, r.targetMap);
      PutU16(out, r.id);
      out->Push(r.flags);
    }
    counts[6] = b->portals.Count();
  }
  MsChunkEndTag(stage, at, out);

  for (int i = 0; i < 8; ++i) SetU32(out, header + 4 * i, counts[i]);
  return !b->failed;
}

