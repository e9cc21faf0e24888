// The trapezoid map build of one map index (see pathbuild.h).
#include "engine/map/path/pathbuild.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/bytehash.h"
#include "engine/map/path/pathdata.h"

using IPath::CVertex;
using IPath::QueryNode;
using IPath::Subsegment;
using IPath::IBuild::Trapezoid;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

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
  v->index = m_count++;
  m_hash.Add(v, VertexHash(tx, ty));
  return v;
}

PathMapBuilder::PathMapBuilder(uint16_t mapIndex) : map(mapIndex) {}

PathMapBuilder::~PathMapBuilder() {
  trapezoids.UnlinkAll();
  delete[] subsegments;
}

double PathBuildBoundaryX(const Subsegment* s, int side, double lineX, double lineY) {
  if (!s) return side == 0 ? -kInf : kInf;
  if (std::fabs(s->endY - s->startY) <= PATH_BUILD_TOL) return lineX;
  if (lineY == s->startY) return s->startX;
  if (lineY == s->endY) return s->endX;
  return s->startX + (lineY - s->startY) / s->vectorY * s->vectorX;
}

Trapezoid* PathBuildLocate(const PathMapBuilder* b, double qx, double qy) {
  const QueryNode* node = b->root;
  while (node) {
    if (node->type == SINK_NODE) return node->trapezoid;
    if (node->type == Y_NODE) {
      node = (qy > node->y || (qy == node->y && qx >= node->x)) ? node->child[0] : node->child[1];
    } else {
      const Subsegment& s = node->segment;
      const double c = (qy - s.startY) * s.vectorX - (qx - s.startX) * s.vectorY;
      node = c <= 0.0 ? node->child[0] : node->child[1];
    }
  }
  return nullptr;
}

namespace {

QueryNode* NewSink(PathMapBuilder* b, Trapezoid* t) {
  QueryNode* node = b->nodePool.New();
  memset(static_cast<void*>(node), 0, sizeof(*node));
  node->type = SINK_NODE;
  node->id = ++b->nodeIds;
  node->trapezoid = t;
  t->sink = node;
  return node;
}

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
  b->trapezoids.InsertTail(t);
  ++b->trapezoidCount;
  return t;
}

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
  Trapezoid* u = NewTrapezoid(b, t->left, t->right, t->topX, t->topY, px, py);
  Trapezoid* l = NewTrapezoid(b, t->left, t->right, px, py, t->bottomX, t->bottomY);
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
  QueryNode* node = t->sink;
  node->type = Y_NODE;
  node->trapezoid = nullptr;
  node->x = px;
  node->y = py;
  node->child[0] = NewSink(b, u);
  node->child[1] = NewSink(b, l);
  FreeTrapezoid(b, t);
  if (!linked) b->failed = true;
  if (lowerOut) *lowerOut = l;
  return u;
}
