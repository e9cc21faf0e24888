// The trapezoid map build of one map index (see pathbuild.h).
#include "engine/map/path/pathbuild.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "base/rtl/bytehash.h"
#include "base/rtl/log.h"
#include "engine/map/path/pathbuildindex.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/msprogress.h"

using IPath::CVertex;
using IPath::QueryNode;
using IPath::Subsegment;
using IPath::IBuild::Trapezoid;

namespace {

// Builds the trapezoid map of one map index from wall segments and serializes it.
// PathBuildMapLocating drives the order: an unbounded root trapezoid, insertion of each segment's
// pieces, repeated removal of flat trapezoids, a flood from the seeds, then the portal pass and
// the write. All steps share one PathMapBuilder, which owns the trapezoids and query nodes, and
// whose failed flag stops the later steps. Trapezoids and sinks point at each other, so locating a
// point through the graph leads to neighbour links and back; a sink turns into an inner node in
// place when its trapezoid is cut.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Hashes the raw bytes, so two values that compare equal but differ in bits, such as +0.0 and
// -0.0, get their hash from different input.
uint32_t VertexHash(double x, double y) {
  unsigned char bytes[16];
  memcpy(bytes, &x, 8);
  memcpy(bytes + 8, &y, 8);
  return ByteHash(bytes, 16);
}

// Compacts a neighbour pair: equal entries keep only the first, an empty first
// entry takes the second.
void Compact(Trapezoid** pair) {
  if (pair[0] == pair[1]) pair[1] = nullptr;
  if (!pair[0]) {
    pair[0] = pair[1];
    pair[1] = nullptr;
  }
}

// Replaces from by to in pair; false when from is not there.
bool Replace(Trapezoid** pair, Trapezoid* from, Trapezoid* to) {
  // Both entries are tested, and a null to simply removes from: {t, n} with t replaced by null
  // becomes {n, null} after Compact. If to is already the other entry, the pair shrinks to one.
  bool found = false;
  for (int i = 0; i < 2; ++i) {
    if (pair[i] == from) {
      pair[i] = to;
      found = true;
    }
  }
  Compact(pair);
  return found;
}

}  // namespace

// Truncation goes toward zero on both sides: 1.239 becomes about 1.23 and -1.239 about -1.23. A
// small negative value such as -0.005 becomes -0.0, not +0.0.
double PathVertexSet::Truncate(double v) { return std::trunc(v / 0.01) * 0.01; }

PathVertexSet::PathVertexSet() : m_hash(offsetof(CVertex, link)) {}

CVertex* PathVertexSet::Find(double x, double y) const {
  const double tx = Truncate(x), ty = Truncate(y);
  // The stored hash takes part in the match: == alone would join +0.0 and -0.0
  // whenever they share a slot, and the numbering would depend on the slot count.
  const uint32_t hash = VertexHash(tx, ty);
  for (CVertex* v = m_hash.FindFirst(hash); v; v = m_hash.FindNext(v))
    if (v->x == tx && v->y == ty) return v;
  return nullptr;
}

CVertex* PathVertexSet::Add(double x, double y) {
  if (CVertex* v = Find(x, y)) return v;
  const double tx = Truncate(x), ty = Truncate(y);
  CVertex* v = m_pool.New();
  v->x = tx;
  v->y = ty;
  // The index is the count before this vertex, so numbering starts at 0 and has no gaps. The
  // growth test then sees the new count: with 1024 slots, vertex number 2049 raises them to 4096
  // before it is linked.
  v->index = m_count++;
  // The table stops doubling its slots by itself at 1024. More slots change
  // no answer: the vertices of one hash keep their insertion order.
  if (m_count > 2 * m_hash.SlotCount()) m_hash.SetSlotCount(4 * m_hash.SlotCount());
  m_hash.Add(v, VertexHash(tx, ty));
  return v;
}

PathMapBuilder::PathMapBuilder(uint16_t mapIndex) : map(mapIndex) {}

// Only the first failure of a builder is logged. The constant false result lets a bool caller fail
// and return in one statement.
bool PathBuildFail(PathMapBuilder* b, const char* reason) {
  if (!b->failed) LogMsgA(2, "Path build: map index %u: %s", unsigned(b->map), reason);
  b->failed = true;
  b->failure = reason;
  return false;
}

PathMapBuilder::~PathMapBuilder() {
  // Members are destroyed in reverse order of declaration, so the trapezoid pool goes before the
  // list; the list must let go of the pool's objects first.
  trapezoids.UnlinkAll();
  delete[] subsegments;
}

// A missing side lies at infinity. Otherwise the x is interpolated down the segment: from (0, 10)
// with vector (4, -10), the line at y = 5 gives 0 + (5 - 10) / -10 * 4 = 2.
double PathBuildBoundaryX(const Subsegment* s, int side, double lineX, double lineY) {
  if (!s) return side == 0 ? -kInf : kInf;
  // A segment at most 0.01 high has no usable slope, and vectorY may be 0, so the x of the line's
  // own point stands in. The exact end tests below return the stored coordinates free of rounding.
  if (std::fabs(s->endY - s->startY) <= PATH_BUILD_TOL) return lineX;
  if (lineY == s->startY) return s->startX;
  if (lineY == s->endY) return s->endX;
  return s->startX + (lineY - s->startY) / s->vectorY * s->vectorX;
}

// Follows one child per inner node, so the cost is the depth of the path taken. After clean-up and
// flood a child, or the root itself, can be null, and callers must handle the null result.
Trapezoid* PathBuildLocate(const PathMapBuilder* b, double qx, double qy) {
  const QueryNode* node = b->root;
  while (node) {
    if (node->type == SINK_NODE) return node->trapezoid;
    node = node->child[PathBuildNodeSide(node, qx, qy)];
  }
  return nullptr;
}

namespace {

QueryNode* NewSink(PathMapBuilder* b, Trapezoid* t) {
  QueryNode* node = b->nodePool.New();
  // Zeroing also sets marks, pass and both children, which the clean-up and flood read. Since pass
  // numbers start at 1, a pass of 0 means not yet visited.
  memset(static_cast<void*>(node), 0, sizeof(*node));
  node->type = SINK_NODE;
  node->id = ++b->nodeIds;
  node->trapezoid = t;
  t->sink = node;
  return node;
}

// The four corner x values are computed once from the sides and the top and bottom points.
// Neighbours and sink start out null, and the caller must fill them. The list insertion and
// trapezoidCount must stay in step, because the walks use the count as their step limit.
Trapezoid* NewTrapezoid(PathMapBuilder* b, const Subsegment* left, const Subsegment* right,
                        double topX, double topY, double bottomX, double bottomY) {
  Trapezoid* t = b->trapezoidPool.New();
  t->id = ++b->trapezoidIds;
  t->index = 0;
  t->above[0] = t->above[1] = t->below[0] = t->below[1] = nullptr;
  t->left = left;
  t->right = right;
  t->topX = topX;
  t->topY = topY;
  t->bottomX = bottomX;
  t->bottomY = bottomY;
  t->leftXTop = PathBuildBoundaryX(left, 0, topX, topY);
  t->rightXTop = PathBuildBoundaryX(right, 1, topX, topY);
  t->leftXBottom = PathBuildBoundaryX(left, 0, bottomX, bottomY);
  t->rightXBottom = PathBuildBoundaryX(right, 1, bottomX, bottomY);
  t->sink = nullptr;
  t->portalLeft = t->portalRight = PATH_NO_PORTAL;
  t->portalCut[0] = t->portalCut[1] = false;
  b->trapezoids.InsertTail(t);
  ++b->trapezoidCount;
  return t;
}

// Touches neither the neighbours nor the sink: the caller must already have redirected or dropped
// every link to t.
void FreeTrapezoid(PathMapBuilder* b, Trapezoid* t) {
  b->trapezoids.Unlink(t);
  --b->trapezoidCount;
  b->trapezoidPool.Delete(t);
}

}  // namespace

// Creates the root: one unbounded trapezoid, the query graph's only sink.
void PathBuildStart(PathMapBuilder* b) {
  Trapezoid* t = NewTrapezoid(b, nullptr, nullptr, kInf, kInf, -kInf, -kInf);
  b->root = NewSink(b, t);
}

Trapezoid* PathBuildSplitAtPoint(PathMapBuilder* b, Trapezoid* t, double px, double py,
                                 Trapezoid** lowerOut) {
  // Both halves keep the left and right segments, since a horizontal cut changes only the heights.
  // Creation order fixes the ids, upper before lower.
  Trapezoid* u = NewTrapezoid(b, t->left, t->right, t->topX, t->topY, px, py);
  Trapezoid* l = NewTrapezoid(b, t->left, t->right, px, py, t->bottomX, t->bottomY);
  for (int side = 0; side < 2; ++side) u->portalCut[side] = l->portalCut[side] = t->portalCut[side];
  u->above[0] = t->above[0];
  u->above[1] = t->above[1];
  u->below[0] = l;
  l->above[0] = u;
  l->below[0] = t->below[0];
  l->below[1] = t->below[1];
  bool linked = true;
  for (Trapezoid* n : t->above)
    if (n && !Replace(n->below, t, u)) linked = false;
  for (Trapezoid* n : t->below)
    if (n && !Replace(n->above, t, l)) linked = false;
  // The old sink becomes the Y node in place, so every parent that pointed at it now leads to the
  // split without being searched for. Child 0 is above, child 1 below.
  QueryNode* node = t->sink;
  node->type = Y_NODE;
  node->trapezoid = nullptr;
  node->x = px;
  node->y = py;
  node->child[0] = NewSink(b, u);
  node->child[1] = NewSink(b, l);
  FreeTrapezoid(b, t);
  if (!linked) PathBuildFail(b, "a split trapezoid's neighbour does not link back");
  if (lowerOut) *lowerOut = l;
  return u;
}

namespace {

// x of a non-horizontal segment at height y, exact at its ends.
double SegmentXAt(double sx, double sy, double ex, double ey, double vx, double vy, double y) {
  // The exact ends avoid a rounding error that could push an endpoint past a corner it is meant to
  // touch.
  if (y == sy) return sx;
  if (y == ey) return ex;
  return sx + (y - sy) / vy * vx;
}

// Plain coordinates, so the crossing tests can run both on a single subsegment, as in Walk, and on
// the whole clipped segment, as in InsertSubsegment.
struct WalkSegment {
  double sx, sy, ex, ey, vx, vy;
};

WalkSegment ToWalk(const Subsegment& s) {
  return {s.startX, s.startY, s.endX, s.endY, s.vectorX, s.vectorY};
}

bool NotHorizontal(const WalkSegment& s) { return std::fabs(s.ey - s.sy) > PATH_BUILD_TOL; }

// p above the point (x, y) in (y, then x) order with tolerance on y.
bool AbovePoint(double px, double py, double x, double y) {
  // With a tolerance of 0.01, (5, 10.005) is above (4, 10): the heights count as equal and the
  // greater x decides. A point with the same x and nearly the same height is neither above nor
  // below.
  return py > y + PATH_BUILD_TOL || (std::fabs(py - y) <= PATH_BUILD_TOL && px > x);
}
bool BelowPoint(double px, double py, double x, double y) {
  return py < y - PATH_BUILD_TOL || (std::fabs(py - y) <= PATH_BUILD_TOL && px < x);
}

// The segment must start above and end below the bottom point, and its x at that height must lie
// between the bottom corners, widened by the tolerance. An unbounded bottom is never crossed,
// because no finite end lies below minus infinity.
bool CrossesBottom(const WalkSegment& s, const Trapezoid* n) {
  if (!NotHorizontal(s)) return false;
  if (!AbovePoint(s.sx, s.sy, n->bottomX, n->bottomY)) return false;
  if (!BelowPoint(s.ex, s.ey, n->bottomX, n->bottomY)) return false;
  const double x = SegmentXAt(s.sx, s.sy, s.ex, s.ey, s.vx, s.vy, n->bottomY);
  return x >= n->leftXBottom - PATH_BUILD_TOL && x <= n->rightXBottom + PATH_BUILD_TOL;
}

bool CrossesTop(const WalkSegment& s, const Trapezoid* n) {
  if (!NotHorizontal(s)) return false;
  if (std::fabs(s.ey - n->topY) <= PATH_BUILD_TOL ? !(n->topX > s.ex) : !(s.sy >= n->topY))
    return false;
  if (std::fabs(s.sy - n->topY) <= PATH_BUILD_TOL ? !(n->topX < s.ex) : !(s.ey <= n->topY))
    return false;
  // On an unbounded side the corner is infinite and that half of the range test always passes. An
  // infinite topY does not get this far, as no finite start reaches it.
  const double x = SegmentXAt(s.sx, s.sy, s.ex, s.ey, s.vx, s.vy, n->topY);
  return x >= n->leftXTop - PATH_BUILD_TOL && x <= n->rightXTop + PATH_BUILD_TOL;
}

// Positive means right of a downward segment, negative left, zero on its line. For a segment from
// (0, 10) with vector (0, -10), the point (3, 5) gives 0 - 3 * -10 = 30.
double SideOf(const Subsegment* seg, double x, double y) {
  return (y - seg->startY) * seg->vectorX - (x - seg->startX) * seg->vectorY;
}

// The top height is excluded. Near the bottom height the x order against the bottom point decides
// instead of the height. A start exactly on the line of a side segment counts as inside.
bool HoldsStart(const WalkSegment& s, const Trapezoid* n) {
  if (!(s.sy < n->topY)) return false;
  if (std::fabs(s.sy - n->bottomY) <= PATH_BUILD_TOL ? !(n->bottomX <= s.sx) : !(s.sy > n->bottomY))
    return false;
  if (n->left && SideOf(n->left, s.sx, s.sy) < 0.0) return false;
  if (n->right && SideOf(n->right, s.sx, s.sy) > 0.0) return false;
  return true;
}

// One step of a walk: the neighbour pair to try (above for up, below for down).
Trapezoid* WalkCandidate(const WalkSegment& s, Trapezoid* const* pair, bool up) {
  if (pair[1]) {
    bool (*first)(const WalkSegment&, const Trapezoid*) = up ? CrossesBottom : CrossesTop;
    bool (*second)(const WalkSegment&, const Trapezoid*) = up ? CrossesTop : CrossesBottom;
    // Each test is tried on both neighbours before the next test starts, so a weaker match on
    // pair[0] cannot win over a stronger one on pair[1]. Swapping the loops could change the
    // chosen trapezoid, and with it the output.
    for (auto test : {first, second, HoldsStart})
      for (int i = 0; i < 2; ++i)
        if (test(s, pair[i])) return pair[i];
    return nullptr;
  }
  Trapezoid* n = pair[0];
  if (n && (CrossesTop(s, n) || CrossesBottom(s, n) || HoldsStart(s, n))) return n;
  return nullptr;
}

// Walks up (toward the start) or down (toward the end) from t. Each step
// leaves a trapezoid for one strictly above or below it, so the count of
// trapezoids bounds the steps; reaching it means broken links.
Trapezoid* Walk(PathMapBuilder* b, Trapezoid* t, const Subsegment& sub, bool up) {
  const WalkSegment s = ToWalk(sub);
  for (uint32_t steps = 0; steps <= b->trapezoidCount; ++steps) {
    Trapezoid* n = WalkCandidate(s, up ? t->above : t->below, up);
    // Running out of candidates is a normal end: the current trapezoid is the answer. Null is
    // returned only when the step limit is hit.
    if (!n) return t;
    // Going up, the step is refused when the start is not above the neighbour's bottom point,
    // because t then already reaches the start. Going down, the end and the neighbour's top point
    // play the same part.
    if (up ? !AbovePoint(s.sx, s.sy, n->bottomX, n->bottomY)
           : !BelowPoint(s.ex, s.ey, n->topX, n->topY))
      return t;
    t = n;
  }
  PathBuildFail(b, "a walk does not end");
  return nullptr;
}

// One crossed trapezoid t with its left piece lp and right piece rp. t stays alive until its sink
// is rewired, because the linking steps still read its neighbour pairs.
struct Row {
  Trapezoid* t;
  Trapezoid* lp;
  Trapezoid* rp;
};

// A piece at most 0.01 wide at an edge counts as a point there and gets no neighbour across that
// edge.
bool NarrowBottom(const Trapezoid* p) {
  return std::fabs(p->leftXBottom - p->rightXBottom) <= PATH_BUILD_TOL;
}
bool NarrowTop(const Trapezoid* p) { return std::fabs(p->leftXTop - p->rightXTop) <= PATH_BUILD_TOL; }

void SetPair(Trapezoid** pair, Trapezoid* a, Trapezoid* c) {
  pair[0] = a;
  pair[1] = c;
}

// The outer links of the bottom row (down = true) or the top row: the pieces'
// pair on that side and the neighbours' back links. False on a broken link.
bool LinkOuter(Row& row, bool down) {
  Trapezoid* t = row.t;
  Trapezoid** tPair = down ? t->below : t->above;
  Trapezoid** lPair = down ? row.lp->below : row.lp->above;
  Trapezoid** rPair = down ? row.rp->below : row.rp->above;
  const bool lNarrow = down ? NarrowBottom(row.lp) : NarrowTop(row.lp);
  const bool rNarrow = down ? NarrowBottom(row.rp) : NarrowTop(row.rp);
  // With two neighbours each piece takes the one on its side; with a single neighbour both pieces
  // share it.
  if (!lNarrow && !rNarrow) {
    SetPair(lPair, tPair[0], nullptr);
    SetPair(rPair, tPair[1] ? tPair[1] : tPair[0], nullptr);
  } else if (rNarrow && !lNarrow) {
    // The right piece has no width at this edge, so the left one inherits all the neighbours. The
    // next branch mirrors this.
    SetPair(lPair, tPair[0], tPair[1]);
    SetPair(rPair, nullptr, nullptr);
  } else if (lNarrow && !rNarrow) {
    SetPair(rPair, tPair[0], tPair[1]);
    SetPair(lPair, nullptr, nullptr);
  } else {
    SetPair(lPair, nullptr, nullptr);
    SetPair(rPair, nullptr, nullptr);
  }
  // Each of two neighbours is taken to have t as its entry 0, so that entry is overwritten without
  // a check. The links come from the pairs just set, so a narrow piece, whose pair is empty,
  // writes nothing.
  if (tPair[1]) {
    for (Trapezoid* piece : {row.lp, row.rp}) {
      Trapezoid** pair = down ? piece->below : piece->above;
      for (int i = 0; i < 2; ++i) {
        if (!pair[i]) continue;
        Trapezoid** back = down ? pair[i]->above : pair[i]->below;
        back[0] = piece;
      }
    }
    return true;
  }
  Trapezoid* n = tPair[0];
  if (!n) return true;
  Trapezoid** back = down ? n->above : n->below;
  // The neighbour also touches a sibling of t, and its pair has room for only two. The left piece
  // takes over the slot if t was entry 0, the right piece if t was entry 1; if that piece is
  // narrow, the sibling remains alone.
  if (back[1]) {
    if (back[0] == t) {
      if (lNarrow)
        SetPair(back, back[1], nullptr);
      else
        back[0] = row.lp;
    } else if (back[1] == t) {
      back[1] = rNarrow ? nullptr : row.rp;
    } else {
      return false;
    }
    return true;
  }
  // Here t was the neighbour's only entry, so both pieces can go in, left first. A narrow piece is
  // left out and the other moves to the front.
  if (back[0] != t) return false;
  if (lNarrow)
    SetPair(back, rNarrow ? nullptr : row.rp, nullptr);
  else
    SetPair(back, row.lp, rNarrow ? nullptr : row.rp);
  return true;
}

// The links between two consecutive rows: from the upper row to the one below
// it (down) or from the lower row to the one above it.
bool LinkInner(Row& row, const Row& other, bool down) {
  // Sets only the row's own pairs toward the other row, so InsertSubsegment calls it once in each
  // direction.
  Trapezoid* const* tPair = down ? row.t->below : row.t->above;
  Trapezoid** lPair = down ? row.lp->below : row.lp->above;
  Trapezoid** rPair = down ? row.rp->below : row.rp->above;
  // The segment goes on into the left neighbour, so the right neighbour lies wholly on its right
  // side: it joins the right piece's pair and links back to that piece. The other branch is the
  // mirror case.
  if (tPair[0] == other.t) {
    SetPair(lPair, other.lp, nullptr);
    SetPair(rPair, other.rp, tPair[1]);
    if (tPair[1]) (down ? tPair[1]->above : tPair[1]->below)[0] = row.rp;
  } else if (tPair[1] == other.t) {
    SetPair(lPair, tPair[0], other.lp);
    SetPair(rPair, other.rp, nullptr);
    if (tPair[0]) (down ? tPair[0]->above : tPair[0]->below)[0] = row.lp;
  } else {
    return false;
  }
  return true;
}

// The lower piece absorbs the upper one of equal bounds.
void MergeTrapezoids(PathMapBuilder* b, Trapezoid* lower, Trapezoid* upper) {
  // The lower piece keeps its bottom and takes over the upper one's top, corners and upper
  // neighbours. The upper piece's sink is deleted, so no query node may point to it yet;
  // InsertSubsegment therefore merges before it wires the next row's node.
  lower->above[0] = upper->above[0];
  lower->above[1] = upper->above[1];
  lower->topX = upper->topX;
  lower->topY = upper->topY;
  lower->leftXTop = upper->leftXTop;
  lower->rightXTop = upper->rightXTop;
  for (Trapezoid* n : upper->above)
    if (n && !Replace(n->below, upper, lower)) PathBuildFail(b, "a merged piece's neighbour does not link back");
  b->nodePool.Delete(upper->sink);
  FreeTrapezoid(b, upper);
}

// The piece gets its sink at once, so that the crossed trapezoid's node can later take it as a
// child.
Trapezoid* NewPiece(PathMapBuilder* b, const Trapezoid* t, const Subsegment* left,
                    const Subsegment* right) {
  Trapezoid* p = NewTrapezoid(b, left, right, t->topX, t->topY, t->bottomX, t->bottomY);
  NewSink(b, p);
  return p;
}

// Threads one subsegment through the map: splits at its ends, cuts every
// trapezoid it crosses into a left and a right piece, links and merges them.
bool InsertSubsegment(PathMapBuilder* b, PathLocateIndex* index, const Subsegment* sub,
                      const WalkSegment& clipped, TArray<Row>* rows) {
  auto locate = [&](double x, double y) {
    return index ? index->Locate(x, y) : PathBuildLocate(b, x, y);
  };
  // Locates a point a tenth of the way in, since an endpoint can lie on a corner shared by several
  // trapezoids, then walks up to the trapezoid that reaches the start.
  Trapezoid* t = locate(sub->startX + 0.1 * sub->vectorX, sub->startY + 0.1 * sub->vectorY);
  if (!t || !(t = Walk(b, t, *sub, true))) return PathBuildFail(b, "the start of a subsegment lies in no trapezoid");
  // If the start already is the top point of t, an earlier split made this cut, and another would
  // give a trapezoid of no height.
  if (!(sub->startX == t->topX && sub->startY == t->topY))
    PathBuildSplitAtPoint(b, t, sub->startX, sub->startY, nullptr);

  t = locate(sub->endX - 0.1 * sub->vectorX, sub->endY - 0.1 * sub->vectorY);
  if (!t || !(t = Walk(b, t, *sub, false))) return PathBuildFail(b, "the end of a subsegment lies in no trapezoid");
  // The segment lies above its end, so the upper half is the one it crosses and the rows begin
  // there. The end has to be located after the start split, which may have replaced the trapezoid
  // that holds it.
  if (!(sub->endX == t->bottomX && sub->endY == t->bottomY))
    t = PathBuildSplitAtPoint(b, t, sub->endX, sub->endY, nullptr);

  // The crossed trapezoids are distinct ones of the map as it stands before
  // the pieces: more rows than that means a cycle of links. (The pieces are
  // counted too, so the live count cannot be the bound.)
  const uint32_t crossable = b->trapezoidCount;
  rows->Clear();
  for (;;) {
    Row row{t, nullptr, nullptr};
    row.lp = NewPiece(b, t, t->left, sub);
    row.rp = NewPiece(b, t, sub, t->right);
    rows->Push(row);
    if (rows->Count() > crossable) return PathBuildFail(b, "the crossed trapezoids do not end");
    // The climb ends at the trapezoid whose top is at the start's height, with its top point not
    // left of the start.
    if (std::fabs(t->topY - sub->startY) <= PATH_BUILD_TOL && t->topX >= sub->startX) break;
    // The whole clipped segment, not just this piece, decides between two upper neighbours. If
    // above[0] is not crossed, above[1] is taken without a test, and a null one ends the climb.
    Trapezoid* next = t->above[0] && CrossesBottom(clipped, t->above[0]) ? t->above[0] : t->above[1];
    if (!next) break;
    t = next;
  }

  const unsigned count = rows->Count();
  // Rows run from bottom to top, so row 0 carries the outer links below and the last row those
  // above.
  if (!LinkOuter((*rows)[0], true) || !LinkOuter((*rows)[count - 1], false)) return PathBuildFail(b, "an outer neighbour of the crossed trapezoids does not link back");
  for (unsigned i = 1; i < count; ++i)
    if (!LinkInner((*rows)[i], (*rows)[i - 1], true)) return PathBuildFail(b, "a crossed trapezoid is not above the previous one");
  for (unsigned i = 0; i + 1 < count; ++i)
    if (!LinkInner((*rows)[i], (*rows)[i + 1], false)) return PathBuildFail(b, "a crossed trapezoid is not below the next one");

  // curL and curR are the pieces still open to growth on each side. If the crossed trapezoids have
  // left segments A, A, B, the first two left pieces merge and the third starts anew; the first
  // two X nodes then share one sink, which makes the graph a DAG and not a tree.
  Trapezoid* curL = (*rows)[0].lp;
  Trapezoid* curR = (*rows)[0].rp;
  for (unsigned i = 0; i < count; ++i) {
    Row& row = (*rows)[i];
    // As in the point split, the old sink becomes the inner node in place, so its parents need no
    // change. The segment is copied into the node.
    QueryNode* node = row.t->sink;
    node->type = X_NODE;
    node->trapezoid = nullptr;
    node->segment = *sub;
    node->child[0] = curL->sink;
    node->child[1] = curR->sink;
    FreeTrapezoid(b, row.t);
    if (i + 1 == count) break;
    Row& next = (*rows)[i + 1];
    if (next.lp->left == curL->left && next.lp->right == curL->right)
      MergeTrapezoids(b, curL, next.lp);
    else
      curL = next.lp;
    if (next.rp->left == curR->left && next.rp->right == curR->right)
      MergeTrapezoids(b, curR, next.rp);
    else
      curR = next.rp;
  }
  // A merge can mark the build failed without stopping the loop, so the flag is read at the end.
  return !b->failed;
}

bool SegmentValid(const PathSegment& s) {
  for (double v : {s.startX, s.startY, s.endX, s.endY, s.vectorX, s.vectorY})
    if (!std::isfinite(v)) return false;
  // The vector must equal end minus start exactly, without tolerance. For horizontal segments, (5,
  // 3) to (2, 3) is accepted and the reverse is refused.
  if (s.vectorX != s.endX - s.startX || s.vectorY != s.endY - s.startY) return false;
  // Downward and never of zero length: the start is greater in (y, then x) order.
  return s.startY > s.endY || (s.startY == s.endY && s.startX > s.endX);
}

}  // namespace

bool PathBuildInsertSegments(PathMapBuilder* b, const PathSegment* segments, unsigned count,
                             const std::function<void(unsigned)>& progress) {
  delete[] b->subsegments;
  // Trapezoids keep pointers into this array, so it cannot grow during the insertion and its full
  // size is reserved here: 10 segments allow 20 subsegments.
  b->subsegmentCapacity = 2 * count;
  b->subsegments = new Subsegment[b->subsegmentCapacity ? b->subsegmentCapacity : 1];
  b->subsegmentTerm = 0;
  PathBsp* bsp = PathBspCreate(b->map);
  std::unique_ptr<PathLocateIndex> index;
  if (b->locateIndex && b->root) index = std::make_unique<PathLocateIndex>(segments, count, b->root);
  TArray<PathSplitPoint> splits;
  TArray<Row> rows;
  for (unsigned i = 0; i < count && !b->failed; ++i) {
    const PathSegment& seg = segments[i];
    if (!SegmentValid(seg)) {
      PathBuildFail(b, "a segment is not finite, of zero length or not oriented downward");
      break;
    }
    PathSegment clipped;
    splits.Clear();
    PathBspInsert(bsp, seg, &clipped, &splits);
    if (!splits.Empty()) {
      // Split points enclose one subsegment fewer than their number: 4 points need 3 entries. The
      // count is at least 1 here, so the subtraction cannot wrap.
      if (b->subsegmentTerm + splits.Count() - 1 > b->subsegmentCapacity) {
        PathBuildFail(b, "the subsegment array is full");
        break;
      }
      double prevX = 0, prevY = 0;
      const WalkSegment whole{clipped.startX, clipped.startY, clipped.endX,
                              clipped.endY, clipped.vectorX, clipped.vectorY};
      for (unsigned k = 0; k < splits.Count(); ++k) {
        // The points are computed from the original segment and not from the previous piece, so
        // errors do not add up. Each point is carried over in prevX and prevY, so consecutive
        // subsegments meet at identical coordinates.
        const double px = seg.startX + splits[k].t * seg.vectorX;
        const double py = seg.startY + splits[k].t * seg.vectorY;
        if (splits[k].isNew) b->vertices.Add(px, py);
        if (k > 0) {
          Subsegment* sub = &b->subsegments[b->subsegmentTerm++];
          *sub = Subsegment{prevX, prevY, px, py, px - prevX, py - prevY, seg.map, seg.portal};
          if (!InsertSubsegment(b, index.get(), sub, whole, &rows)) {
            PathBuildFail(b, "a subsegment could not be inserted");
            break;
          }
        }
        prevX = px;
        prevY = py;
      }
    }
    // Also called for a segment that yielded no split points, so the reported count follows the
    // input.
    if (progress) progress(i + 1);
  }
  // Failures above leave the loop with break instead of returning, so this release is reached on
  // every path.
  PathBspDestroy(bsp);
  return !b->failed;
}

namespace {

// The heights must be exactly equal. A second neighbour above or below rules removal out, because
// removal joins one upper to one lower neighbour, and a side on a portal segment must survive for
// the portal pass.
bool IsDegenerate(const Trapezoid* t) {
  return t->topY == t->bottomY && !t->above[1] && !t->below[1] &&
         !(t->left && t->left->portal != -1) && !(t->right && t->right->portal != -1);
}

// The first non-degenerate trapezoid along a chain of below[0] (down) or
// above[0] links, null when the chain ends.
Trapezoid* FirstKept(const PathMapBuilder* b, Trapezoid* t, bool down) {
  // The starting trapezoid itself is not tested. The step limit ends the search even if the links
  // formed a cycle.
  for (uint32_t steps = 0; t && steps <= b->trapezoidCount; ++steps) {
    t = down ? t->below[0] : t->above[0];
    if (t && !IsDegenerate(t)) return t;
  }
  return nullptr;
}

}  // namespace

bool PathBuildRemoveDegenerate(PathMapBuilder* b) {
  if (!b->root) return false;
  // Without a degenerate trapezoid the pass below changes nothing: spare the
  // walk over the whole graph (the last pass of every clean-up).
  bool any = false;
  for (const Trapezoid* t = b->trapezoids.Head(); t && !any; t = b->trapezoids.Next(t))
    any = IsDegenerate(t);
  if (!any) return false;
  // A fresh number per pass marks visited nodes without having to clear the marks of the pass
  // before.
  const uint32_t pass = ++b->degeneratePass;
  TArray<QueryNode*> stack;
  TArray<QueryNode*> queue;
  b->root->pass = pass;
  stack.Push(b->root);
  // A sink can hang under several parents. Each parent is rewired, but the sink is queued once, so
  // it is freed once. Freeing waits until the graph walk is over, because FirstKept still follows
  // the links of flat trapezoids.
  auto queueSink = [&](QueryNode* sink) {
    if (sink->marks & IPath::NODE_DEGENERATE_VISITED) return;
    sink->marks |= IPath::NODE_DEGENERATE_VISITED;
    queue.Push(sink);
  };
  while (!stack.Empty()) {
    QueryNode* node = stack.Pop();
    if (node->type == SINK_NODE) continue;
    for (int i = 0; i < 2; ++i) {
      QueryNode* child = node->child[i];
      if (!child) continue;
      if (child->type == SINK_NODE && IsDegenerate(child->trapezoid)) {
        queueSink(child);
        if (node->type == Y_NODE) {
          // A query on the removed line goes below from the above side, above
          // from the below side.
          Trapezoid* kept = FirstKept(b, child->trapezoid, i == 0);
          node->child[i] = kept ? kept->sink : nullptr;
        } else {
          node->child[i] = nullptr;
        }
        continue;
      }
      if (child->pass != pass) {
        child->pass = pass;
        stack.Push(child);
      }
    }
  }
  bool removed = false;
  for (QueryNode* sink : queue) {
    if (sink == b->root) {
      sink->marks &= uint8_t(~IPath::NODE_DEGENERATE_VISITED);
      continue;
    }
    Trapezoid* t = sink->trapezoid;
    // Joins the two neighbours across the removed line: with A above t above C, A's lower entry
    // becomes C and C's upper entry becomes A. A missing neighbour is passed on as null, which
    // drops the entry.
    if (t->above[0]) Replace(t->above[0]->below, t, t->below[0]);
    if (t->below[0]) Replace(t->below[0]->above, t, t->above[0]);
    b->nodePool.Delete(sink);
    FreeTrapezoid(b, t);
    removed = true;
  }
  // True asks for another pass: when two entries of a neighbour become equal, Compact leaves one,
  // and a trapezoid kept for its second neighbour may now qualify.
  return removed;
}

bool PathBuildFloodFromSeeds(PathMapBuilder* b, const double* seedsXY, unsigned seedCount) {
  for (unsigned i = 0; i < 2 * seedCount; ++i)
    if (!std::isfinite(seedsXY[i])) return PathBuildFail(b, "a seed point is not finite");
  if (!b->root) return true;

  TArray<Trapezoid*> flood;
  for (unsigned i = 0; i < seedCount; ++i) {
    Trapezoid* t = PathBuildLocate(b, seedsXY[2 * i], seedsXY[2 * i + 1]);
    // A seed in no trapezoid is skipped without failing, and one in an area already flooded adds
    // nothing.
    if (!t || (t->sink->marks & IPath::NODE_REACHED)) continue;
    t->sink->marks |= IPath::NODE_REACHED;
    flood.Push(t);
    while (!flood.Empty()) {
      Trapezoid* c = flood.Pop();
      for (Trapezoid* n : {c->above[0], c->above[1], c->below[0], c->below[1]}) {
        if (n && !(n->sink->marks & IPath::NODE_REACHED)) {
          // Marked when pushed, not when popped, so no trapezoid enters the stack twice.
          n->sink->marks |= IPath::NODE_REACHED;
          flood.Push(n);
        }
      }
    }
  }

  // Bottom-up unreachable marks over the query graph (a DAG), each node once.
  struct Frame {
    // An inner node is pushed twice: the first visit, with expanded false, pushes its unvisited
    // children; the second reads the marks on its children. A sink needs one visit.
    QueryNode* node;
    bool expanded;
  };
  TArray<Frame> stack;
  TArray<QueryNode*> all;
  b->root->marks |= IPath::NODE_PRUNE_VISITED;
  stack.Push({b->root, false});
  while (!stack.Empty()) {
    Frame frame = stack.Pop();
    QueryNode* node = frame.node;
    if (node->type == SINK_NODE) {
      if (!(node->marks & IPath::NODE_REACHED)) node->marks |= IPath::NODE_UNREACHABLE;
      all.Push(node);
      continue;
    }
    if (!frame.expanded) {
      stack.Push({node, true});
      for (QueryNode* child : node->child) {
        if (child && !(child->marks & IPath::NODE_PRUNE_VISITED)) {
          child->marks |= IPath::NODE_PRUNE_VISITED;
          stack.Push({child, false});
        }
      }
      continue;
    }
    bool reachable = false;
    for (QueryNode* child : node->child)
      if (child && !(child->marks & IPath::NODE_UNREACHABLE)) reachable = true;
    if (!reachable) node->marks |= IPath::NODE_UNREACHABLE;
    all.Push(node);
  }

  // Clear the links into unreachable nodes, then free those nodes (with their
  // trapezoids for sinks) and any trapezoid left outside the graph.
  for (QueryNode* node : all) {
    // All links are cleared before the first node is freed, so this loop never reads the marks of
    // a deleted child.
    if (node->type == SINK_NODE || (node->marks & IPath::NODE_UNREACHABLE)) continue;
    for (QueryNode*& child : node->child)
      if (child && (child->marks & IPath::NODE_UNREACHABLE)) child = nullptr;
  }
  // With a null root PathBuildLocate finds nothing, and the clean-up and flood return early.
  if (b->root->marks & IPath::NODE_UNREACHABLE) b->root = nullptr;
  for (QueryNode* node : all) {
    if (!(node->marks & IPath::NODE_UNREACHABLE)) continue;
    if (node->type == SINK_NODE) {
      FreeTrapezoid(b, node->trapezoid);
    }
    b->nodePool.Delete(node);
  }
  // Catches trapezoids whose sink the graph no longer leads to. The successor is read before t is
  // unlinked. The flood follows all four links, so no remaining trapezoid has a freed one as
  // neighbour.
  for (Trapezoid* t = b->trapezoids.Head(); t;) {
    Trapezoid* next = b->trapezoids.Next(t);
    if (!(t->sink->marks & IPath::NODE_REACHED)) {
      b->nodePool.Delete(t->sink);
      FreeTrapezoid(b, t);
    }
    t = next;
  }
  return true;
}

namespace {

// Reports the fraction done of the innermost progress range.
void ReportWithin(MsProgress* progress, float fraction) {
  // Needs at least one pushed range. With a range from 0.2 to 0.6, a fraction of 0.5 gives the
  // value 0.4.
  const MsProgressRange& range = *progress->m_tasks.Last();
  progress->value = range.begin + fraction * (range.end - range.begin);
  if (progress->callback) {
    progress->lastReported = progress->value;
    progress->callback(0, progress->userData, progress->value);
  }
}

}  // namespace

bool PathBuildMap(int stage, uint16_t mapIndex, const PathSegment* segments, unsigned segmentCount,
                  const PathPortalDefinition* portals, unsigned portalCount,
                  const double* seedsXY, unsigned seedCount, MsProgress* progress,
                  PortalEdgeTable* edges, TArray<uint8_t>* out) {
  return PathBuildMapLocating(true, stage, mapIndex, segments, segmentCount, portals, portalCount,
                              seedsXY, seedCount, progress, edges, out);
}

bool PathBuildMapLocating(bool locateIndex, int stage, uint16_t mapIndex,
                          const PathSegment* segments, unsigned segmentCount,
                          const PathPortalDefinition* portals, unsigned portalCount,
                          const double* seedsXY, unsigned seedCount, MsProgress* progress,
                          PortalEdgeTable* edges, TArray<uint8_t>* out) {
  // The builder is local, so every return, early or not, releases the whole map through its
  // destructor.
  PathMapBuilder b(mapIndex);
  b.locateIndex = locateIndex;
  // Portal indexes index the definitions and are written as u16 after
  // same-map splits have doubled the records at most.
  if (portalCount > PATH_BUILD_MAX_PORTALS)
    return PathBuildFail(&b, "more than 32767 portal definitions");
  for (unsigned i = 0; i < segmentCount; ++i)
    if (segments[i].portal != -1 &&
        (segments[i].portal < 0 || unsigned(segments[i].portal) >= portalCount))
      return PathBuildFail(&b, "a segment names a portal definition that does not exist");
  PathBuildStart(&b);
  // 0.8 of the share for the insertion, advanced per segment; 0.1 for the
  // clean-up and the flood; 0.1 for the portals.
  if (progress) MsProgressPush(progress, 0.8f);
  // With no segments this is never called, so the division by segmentCount cannot meet a zero.
  auto perSegment = [&](unsigned done) {
    if (progress) ReportWithin(progress, float(done) / float(segmentCount));
  };
  const bool inserted = PathBuildInsertSegments(&b, segments, segmentCount, perSegment);
  // Ranges are popped and pushed whether or not the step before succeeded, which keeps the
  // caller's progress stack balanced after a failure.
  if (progress) {
    MsProgressPop(progress);
    MsProgressPush(progress, 0.1f);
  }
  if (inserted) {
    // One pass can make further trapezoids removable, so passes repeat until one removes nothing;
    // each successful pass frees at least one, so this ends.
    while (PathBuildRemoveDegenerate(&b)) {
    }
    PathBuildFloodFromSeeds(&b, seedsXY, seedCount);
  }
  if (progress) {
    MsProgressPop(progress);
    MsProgressPush(progress, 0.1f);
  }
  if (!b.failed) PathBuildResolvePortals(&b, portals, portalCount, edges);
  if (progress) MsProgressPop(progress);
  // out may already hold the sections of earlier map indexes. The length noted here lets a failed
  // build cut off only what it appended.
  const unsigned before = out->Count();
  if (!b.failed) PathBuildWrite(&b, stage, seedsXY, seedCount, out);
  if (b.failed) out->Cut(before);
  return !b.failed;
}
