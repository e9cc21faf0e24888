// The first form of the reducer, kept for the tests only: the flat form in
// meshreduce.cpp must give the same output on every input.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "base/rtl/hash.h"
#include "base/rtl/math.h"
#include "base/rtl/pri.h"
#include "engine/gr/grfvf.h"
#include "engine/services/meshreduce/meshreference.h"

namespace {

// Simplifies an indexed triangle mesh by collapsing edges, cheapest first, and writes the
// surviving triangles as indices. Build checks the input, links every triangle into rings around
// its vertices, edges and faces, and sums plane and texture quadrics at the vertices. Reduce then
// prices the edges, queues them, and moves welded copies together, with Move repricing the edges
// around each kept vertex. Output comes last and reads what is still live. All state belongs to
// one CMeshReduce, which both entry points at the end make afresh and give a different stop rule.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Bits combined on one edge, so an edge may be a border through one use and a seam through
// another; Build then adds both weights.
enum : uint8_t {
  EDGE_BORDER = 2,
  EDGE_SEAM = 4,
};

// An intrusive doubly linked list whose order is that of appending. The order affects results:
// ComputeCost and CollapseTest take the corner order from the head, and Reduce takes the two ends
// from it.
template <class N>
struct Ring {
  N* head = nullptr;
  N* tail = nullptr;
};

// The node must be detached: its old links are overwritten without being read, which would leave a
// former ring pointing at it.
template <class N>
void RingAppend(Ring<N>& ring, N* node) {
  node->prev = ring.tail;
  node->next = nullptr;
  if (ring.tail)
    ring.tail->next = node;
  else
    ring.head = node;
  ring.tail = node;
}

// The node must be in this very ring, since a node without a neighbour rewrites the ring's head or
// tail. Clearing its links leaves it ready for RingAppend.
template <class N>
void RingRemove(Ring<N>& ring, N* node) {
  if (node->prev)
    node->prev->next = node->next;
  else
    ring.head = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    ring.tail = node->prev;
  node->prev = node->next = nullptr;
}

struct Vertex;
struct EdgeUse;
struct FaceUse;
struct Edge;
struct Face;

// One end of one triangle's edge. Each corner belongs to two of the triangle's edges, so a
// triangle puts two of these into each corner's ring, and walks around a vertex must expect to
// meet a face more than once.
struct VertexUse {
  Vertex* vertex;
  EdgeUse* edgeUse;
  VertexUse* prev;
  VertexUse* next;
};

struct EdgeUse {
  Edge* edge;
  VertexUse vu[2];  // start and end corner in the triangle's winding
  FaceUse* faceUse;
  EdgeUse* prev;
  EdgeUse* next;
};

// One input triangle, stored at its triangle number. The record stays in place for the whole run,
// so pointer subtraction recovers the number and Output keeps the input order.
struct FaceUse {
  Face* face;
  EdgeUse eu[3];  // corner 0 to 1, 1 to 2, 2 to 0
  FaceUse* prev;
  FaceUse* next;
  bool live;
};

struct Vertex {
  unsigned index;
  bool locked;
  bool removed;
  Vec3 pos;
  float uv[2];
  // Sums of plane quadrics: ten distinct terms of a symmetric 4x4 matrix, then at 10 the summed
  // area that ComputeCost divides by.
  float q[11];
  // Sums over texture pairs (u, v) of weight W: W, W*u, W*v and W*(u*u + v*v). These suffice to
  // get the weighted squared distance from any pair to all those summed.
  float tq[4];
  // Points into the caller's shared list, so the adjacency must stay unchanged until the reduction
  // is over.
  const uint16_t* group;  // the welded group's members, or null
  unsigned groupCount;
  Ring<VertexUse> uses;
};

// The undirected edge between two vertex indices, shared by all triangle edges that join them in
// either direction. It is in the table just as long as it has uses.
struct Edge {
  THashLink<Edge> link;
  TPriority pri;
  uint32_t key;
  Ring<EdgeUse> uses;
  // The cost as a float. The queue orders by the integer in pri, so a change here must go through
  // Enqueue to take effect.
  float priority;
  // The end that goes away in a collapse; the other end keeps its position.
  Vertex* collapseVertex;
  uint32_t stamp;
  // Set and read within Build. Afterwards the border and seam constraints live on in the vertex
  // quadrics, so an edge made again by Move can start with no flags.
  uint8_t flags;
  Edge* nextFree;
};

// The set of three corner indices, whatever the winding: triangles 2,5,9 and 9,5,2 share one
// record and differ in their uses.
struct Face {
  THashLink<Face> link;
  uint16_t corners[3];  // sorted
  Ring<FaceUse> uses;
  uint32_t stamp;
  Face* nextFree;
};

// Costs are never negative, so the bits of the float order like the float, and
// their signed difference never wraps (+inf is 0x7F800000).
inline int32_t PriorityBits(float priority) {
  // The negated test catches NaN as well as negative values: NaN becomes infinite and sorts last,
  // a negative cost becomes 0.
  if (!(priority >= 0)) priority = std::isnan(priority) ? kInf : 0.0f;
  return std::bit_cast<int32_t>(priority);
}

// Each step can be undone (a shift-xor or a multiplication by an odd number), so different keys
// give different 32-bit hashes. Slots can still be shared, so lookups compare the key.
inline uint32_t MixHash(uint32_t key) {
  key ^= key >> 16;
  key *= 0x7feb352du;
  key ^= key >> 15;
  key *= 0x846ca68bu;
  key ^= key >> 16;
  return key;
}

// Doubles from 8 until there are at most four records a slot, up to 262144 slots. For 100 records,
// 8 and 16 slots hold 32 and 64, so the answer is 32.
inline unsigned SlotCountFor(unsigned records) {
  unsigned slots = 8;
  while (4 * slots < records && slots < (1u << 18)) slots <<= 1;
  return slots;
}

// Negative values, which rounding can produce in a difference of sums, and NaN become 0 before the
// table is asked.
inline float TableSqrt(float value) {
  if (!(value > 0)) value = 0;
  MathSqrt(value);
  return value;
}

// With no weight to divide by, a finite error counts as 0, but an infinite one stays infinite.
// That keeps a locked end uncollapsible even where its faces have no area.
inline float SafeDiv(float numerator, float denominator) {
  if (denominator > 0) return numerator / denominator;
  return std::isinf(numerator) ? kInf : 0.0f;
}

inline Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// Half the absolute 2D cross product of the pair differences, computed through
// the length of corner 0 -> 2 and its reciprocal, both from the tables.
float TextureArea(const float* t0, const float* t1, const float* t2) {
  // For corners (0,0), (1,0), (0,2) the base is (0,2), its length 2 and its unit direction (0,1).
  // Corner 1 lies 1 away from that line, so the area is 0.5 * 2 * 1 = 1, up to table precision.
  float ds = t2[0] - t0[0], dt = t2[1] - t0[1];
  float lengthSq = ds * ds + dt * dt;
  // Corners 0 and 2 coincide or hold a NaN: the reciprocal length would be useless, and the area
  // counts as 0.
  if (!(lengthSq > 0)) return 0;
  float length = lengthSq, inverse = lengthSq;
  MathSqrt(length);
  MathInvSqrt(inverse);
  float us = ds * inverse, ut = dt * inverse;
  float height = std::fabs(us * (t1[1] - t0[1]) - ut * (t1[0] - t0[0]));
  return 0.5f * length * height;
}

// Stores scale times the products of (a, b, c, d) with itself, so that QuadricEval returns scale *
// (ax + by + cz + d) squared. The weight is separate because a border plane is scaled up without
// claiming more area.
void QuadricFromPlane(float* q, float a, float b, float c, float d, float scale, float weight) {
  q[0] = a * a * scale;
  q[1] = a * b * scale;
  q[2] = a * c * scale;
  q[3] = a * d * scale;
  q[4] = b * b * scale;
  q[5] = b * c * scale;
  q[6] = b * d * scale;
  q[7] = c * c * scale;
  q[8] = c * d * scale;
  q[9] = d * d * scale;
  q[10] = weight;
}

// For the plane z = 2, that is (0, 0, 1, -2), with scale 3, the terms are q[7] = 3, q[8] = -6,
// q[9] = 12. At z = 5 this gives 75 - 60 + 12 = 27, which is 3 times the squared distance 9.
float QuadricEval(const float* q, const Vec3& p) {
  return q[0] * p.x * p.x + 2 * q[1] * p.x * p.y + 2 * q[2] * p.x * p.z + 2 * q[3] * p.x +
         q[4] * p.y * p.y + 2 * q[5] * p.y * p.z + 2 * q[6] * p.y + q[7] * p.z * p.z +
         2 * q[8] * p.z + q[9];
}

class CMeshReduce {
 public:
  CMeshReduce() : m_edgeTable(MemberOffset(&Edge::link)), m_faceTable(MemberOffset(&Face::link)),
                  m_queue(MemberOffset(&Edge::pri)) {}
  // The queue and the tables link records that live in m_edges and m_faces, so they let go of them
  // while those stores still exist.
  ~CMeshReduce() {
    m_queue.Clear();
    HashDestroy(&m_edgeTable);
    HashDestroy(&m_faceTable);
  }

  bool Build(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
             const uint16_t* indices, unsigned lockedCount, const uint16_t* lockedVertices,
             const MeshAdjacency& adjacency, float borderWeight, float seamWeight);
  // Reduces; mode cost stops at threshold, mode count after maxCollapses.
  void Reduce(bool byCost, float threshold, unsigned maxCollapses);
  void Output(TArray<uint16_t>* out) const;

 private:
  Edge* FindEdge(unsigned a, unsigned b) const;
  Edge* MakeEdge(unsigned a, unsigned b);
  void FreeEdge(Edge* edge);
  Face* FindOrMakeFace(uint16_t a, uint16_t b, uint16_t c);
  void FreeFace(Face* face);
  void AttachEdgeUse(EdgeUse* eu);
  void AttachFaceUse(FaceUse* fu);
  void DeleteFaceUse(FaceUse* fu);
  void Move(Vertex* from, Vertex* to);
  void ComputeCost(Edge* edge);
  void Enqueue(Edge* edge);
  void SetPriority(Edge* edge, float priority);
  bool CollapseTest(Vertex* x, Vertex* y);
  Vertex* NearestCopy(Vertex* kept, const Vertex* mover);

  unsigned m_vertexCount = 0;
  unsigned m_triangleCount = 0;
  unsigned m_edgeReserve = 0;
  unsigned m_faceReserve = 0;
  unsigned m_edgeUsed = 0;
  unsigned m_faceUsed = 0;
  bool m_hasTexture = false;
  bool m_failed = false;  // a store ran out: by construction never, checked in every build
  // Raised before each walk that must see an edge or face once; a record holding the current value
  // has been seen. New records start at 0, which differs from the first stamp, 1.
  uint32_t m_stamp = 0;
  const uint16_t* m_indices = nullptr;
  std::unique_ptr<Vertex[]> m_vertices;
  std::unique_ptr<FaceUse[]> m_faceUses;
  std::unique_ptr<Edge[]> m_edges;
  std::unique_ptr<Face[]> m_faces;
  Edge* m_freeEdges = nullptr;
  Face* m_freeFaces = nullptr;
  THash<Edge> m_edgeTable;
  THash<Face> m_faceTable;
  TPriQueue<Edge> m_queue;
  struct Parallel {
    Vertex* removed;
    Vertex* kept;
    // Good for comparing priorities before the first collapse of a round. After that the record
    // may have been freed and reused, so Reduce looks the edge up again.
    Edge* edge;
  };
  TArray<Parallel> m_parallel;  // scratch of the reduction loop
};

Edge* CMeshReduce::FindEdge(unsigned a, unsigned b) const {
  // The smaller index goes into the high half, so both directions give one key: 7 to 3 and 3 to 7
  // are both 0x00030007. Both indices must be below 65536.
  uint32_t key = a < b ? (a << 16 | b) : (b << 16 | a);
  uint32_t hash = MixHash(key);
  for (Edge* e = m_edgeTable.FindFirst(hash); e; e = m_edgeTable.FindNext(e))
    if (e->key == key) return e;
  return nullptr;
}

// Takes a freed record before a new one and resets every field that outlives a use. The caller
// must have found no such edge, as a second record with the same key would split its uses.
Edge* CMeshReduce::MakeEdge(unsigned a, unsigned b) {
  Edge* edge = m_freeEdges;
  if (edge) {
    m_freeEdges = edge->nextFree;
  } else {
    if (m_edgeUsed >= m_edgeReserve) {
      m_failed = true;
      return nullptr;
    }
    edge = &m_edges[m_edgeUsed++];
  }
  edge->key = a < b ? (a << 16 | b) : (b << 16 | a);
  edge->uses = {};
  edge->priority = 0;
  edge->collapseVertex = nullptr;
  edge->stamp = 0;
  edge->flags = 0;
  edge->nextFree = nullptr;
  m_edgeTable.Add(edge, MixHash(edge->key));
  return edge;
}

// The caller has removed the last use. The edge being collapsed was already taken off the queue,
// hence the test before removing it there. The record's memory remains valid on the free list.
void CMeshReduce::FreeEdge(Edge* edge) {
  m_edgeTable.Remove(edge);
  if (edge->pri.IsLinked()) m_queue.Remove(edge);
  edge->nextFree = m_freeEdges;
  m_freeEdges = edge;
}

Face* CMeshReduce::FindOrMakeFace(uint16_t a, uint16_t b, uint16_t c) {
  // Three compare-and-swap steps sort the corners: 9,2,5 becomes 2,9,5, then 2,5,9, and the last
  // step has nothing to do.
  if (a > b) std::swap(a, b);
  if (b > c) std::swap(b, c);
  if (a > b) std::swap(a, b);
  // The three indices overlap in the mixed word, so different corner sets can have the same hash
  // and the loop compares all three corners.
  uint32_t hash = MixHash((uint32_t(c) << 16 | a) ^ (uint32_t(b) << 8));
  for (Face* f = m_faceTable.FindFirst(hash); f; f = m_faceTable.FindNext(f))
    if (f->corners[0] == a && f->corners[1] == b && f->corners[2] == c) return f;
  Face* face = m_freeFaces;
  if (face) {
    m_freeFaces = face->nextFree;
  } else {
    if (m_faceUsed >= m_faceReserve) {
      m_failed = true;
      return nullptr;
    }
    face = &m_faces[m_faceUsed++];
  }
  face->corners[0] = a;
  face->corners[1] = b;
  face->corners[2] = c;
  face->uses = {};
  face->stamp = 0;
  face->nextFree = nullptr;
  m_faceTable.Add(face, hash);
  return face;
}

void CMeshReduce::FreeFace(Face* face) {
  m_faceTable.Remove(face);
  face->nextFree = m_freeFaces;
  m_freeFaces = face;
}

// Links an edge use (detached) into the edge between its two corners.
void CMeshReduce::AttachEdgeUse(EdgeUse* eu) {
  unsigned a = eu->vu[0].vertex->index, b = eu->vu[1].vertex->index;
  Edge* edge = FindEdge(a, b);
  if (!edge) edge = MakeEdge(a, b);
  eu->edge = edge;
  if (edge) RingAppend(edge->uses, eu);
}

// The first end of each edge use names corners 0, 1 and 2. The face use must be detached, and all
// three vertices set.
void CMeshReduce::AttachFaceUse(FaceUse* fu) {
  Face* face = FindOrMakeFace(uint16_t(fu->eu[0].vu[0].vertex->index),
                              uint16_t(fu->eu[1].vu[0].vertex->index),
                              uint16_t(fu->eu[2].vu[0].vertex->index));
  fu->face = face;
  if (face) RingAppend(face->uses, fu);
}

// Takes a triangle out of every ring, six vertex uses and three edge uses included, and frees an
// edge or face once its last use is gone. The record itself stays, marked so that Output passes
// over it.
void CMeshReduce::DeleteFaceUse(FaceUse* fu) {
  for (EdgeUse& eu : fu->eu) {
    for (VertexUse& vu : eu.vu) RingRemove(vu.vertex->uses, &vu);
    if (eu.edge) {
      RingRemove(eu.edge->uses, &eu);
      if (!eu.edge->uses.head) FreeEdge(eu.edge);
      eu.edge = nullptr;
    }
  }
  if (fu->face) {
    RingRemove(fu->face->uses, fu);
    if (!fu->face->uses.head) FreeFace(fu->face);
    fu->face = nullptr;
  }
  fu->live = false;
}

// Hands all uses of one vertex to another. The two must differ, or the loop would put each use
// back into the ring it is emptying. Costs wait until after the loop, because a triangle's two
// uses of the corner move one at a time and disagree in between.
void CMeshReduce::Move(Vertex* from, Vertex* to) {
  from->removed = true;
  while (VertexUse* vu = from->uses.head) {
    RingRemove(from->uses, vu);
    vu->vertex = to;
    RingAppend(to->uses, vu);
    EdgeUse* eu = vu->edgeUse;
    // Detach first, so a store never holds more edges or faces than uses.
    if (eu->edge) {
      RingRemove(eu->edge->uses, eu);
      if (!eu->edge->uses.head) FreeEdge(eu->edge);
      eu->edge = nullptr;
    }
    AttachEdgeUse(eu);
    FaceUse* fu = eu->faceUse;
    if (fu->face) {
      RingRemove(fu->face->uses, fu);
      if (!fu->face->uses.head) FreeFace(fu->face);
      fu->face = nullptr;
    }
    AttachFaceUse(fu);
  }
  // The kept vertex inherits the planes of the removed one, so later costs still measure against
  // the surface as it was at the start.
  for (int i = 0; i < 11; ++i) to->q[i] += from->q[i];
  for (int i = 0; i < 4; ++i) to->tq[i] += from->tq[i];
  // Every edge around the kept vertex once.
  uint32_t stamp = ++m_stamp;
  // The local stamp is needed: ComputeCost runs CollapseTest, which raises m_stamp during this
  // walk.
  for (VertexUse* vu = to->uses.head; vu; vu = vu->next) {
    Edge* edge = vu->edgeUse->edge;
    if (!edge || edge->stamp == stamp) continue;
    edge->stamp = stamp;
    ComputeCost(edge);
    Enqueue(edge);
  }
}

// Tries x at the position of y on each distinct face around x and returns false if the result is
// poor. Nothing is moved, and ComputeCost answers a false with a higher cost, not a ban.
bool CMeshReduce::CollapseTest(Vertex* x, Vertex* y) {
  uint32_t stamp = ++m_stamp;
  float sumLength = 0, area0 = 0, area1 = 0;
  for (VertexUse* vu = x->uses.head; vu; vu = vu->next) {
    Face* face = vu->edgeUse->faceUse->face;
    if (!face || face->stamp == stamp) continue;
    face->stamp = stamp;
    const FaceUse* first = face->uses.head;
    const Vertex* c[3] = {first->eu[0].vu[0].vertex, first->eu[1].vu[0].vertex,
                          first->eu[2].vu[0].vertex};
    Vec3 n0 = MathVec3Cross(Sub(c[1]->pos, c[0]->pos), Sub(c[2]->pos, c[0]->pos));
    sumLength += TableSqrt(MathVec3Dot(n0, n0));
    area0 += TextureArea(c[0]->uv, c[1]->uv, c[2]->uv);
    for (auto& corner : c)
      if (corner == x) corner = y;
    // A face that contains both ends disappears in the collapse and has no new normal to judge.
    // Its texture area was already added to the old sum and is missing from the new one.
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
    Vec3 n1 = MathVec3Cross(Sub(c[1]->pos, c[0]->pos), Sub(c[2]->pos, c[0]->pos));
    float length1 = TableSqrt(MathVec3Dot(n1, n1));
    if (length1 < 0.001f && sumLength >= 0.001f) return false;
    // The normals are not unit length, so the limit depends on the triangles' sizes as well as on
    // the angle. A flipped face gives a negative product and fails.
    if (MathVec3Dot(n0, n1) < 0.001f) return false;
    area1 += TextureArea(c[0]->uv, c[1]->uv, c[2]->uv);
  }
  // Fails when less than 60 percent of the texture area remains: from 2 to 1, 1.2 exceeds 1 and
  // the test fails. Without texture both sums are 0 and it passes.
  return !(0.6f * area0 > area1);
}

// Prices both directions and stores the cheaper one with the end it removes. The edge needs at
// least one use, since its ends are read from the first. It doesn't touch the queue; callers
// follow with Enqueue.
void CMeshReduce::ComputeCost(Edge* edge) {
  const EdgeUse* first = edge->uses.head;
  Vertex* a = first->vu[0].vertex;
  Vertex* b = first->vu[1].vertex;
  if (a == b || (a->group && a->group == b->group)) {
    // An edge inside one welded group has no collapse that keeps the group whole.
    edge->collapseVertex = b;
    edge->priority = kInf;
    return;
  }
  float q[11], t[4];
  for (int i = 0; i < 11; ++i) q[i] = a->q[i] + b->q[i];
  for (int i = 0; i < 4; ++i) t[i] = a->tq[i] + b->tq[i];
  float weight = q[10];
  float w = m_hasTexture ? t[0] : 0.0f;
  // Weight times the root of the mean squared plane distance at the target; the division by the
  // weights comes later, for both parts together.
  auto geometric = [&](const Vertex* target) {
    return weight * TableSqrt(SafeDiv(std::fabs(QuadricEval(q, target->pos)), weight));
  };
  auto texture = [&](const Vertex* target) {
    if (!m_hasTexture) return 0.0f;
    float c = target->uv[0], d = target->uv[1];
    // Expands the sum of weight * |target pair - pair| squared from the four stored terms, so no
    // list of the original pairs is needed.
    float e = t[0] * (c * c + d * d) - 2 * (c * t[1] + d * t[2]) + t[3];
    float s = TableSqrt(SafeDiv(e, t[0]));
    float r = TableSqrt(t[0] * s * 1.4142135f / 6.2831855f);
    return w * r;
  };
  // gA is the cost of removing a, hence measured at b, and a locked a makes it infinite. gB is the
  // reverse.
  float gA = a->locked ? kInf : geometric(b);
  float gB = b->locked ? kInf : geometric(a);
  float costA = SafeDiv(gA + texture(b), w + weight);
  float costB = SafeDiv(gB + texture(a), w + weight);
  Vertex* removed = b;
  Vertex* kept = a;
  float cost = costB;
  // On a tie the second end is removed. With both ends locked the costs are both infinite and the
  // edge stays at infinity.
  if (costB > costA) {
    removed = a;
    kept = b;
    cost = costA;
  }
  edge->collapseVertex = removed;
  if (!std::isinf(cost)) {
    bool ok = CollapseTest(removed, kept);
    // The whole welded group moves with the removed vertex, so each copy must pass the test too;
    // one failure makes the collapse four times as dear.
    for (unsigned i = 0; ok && removed->group && i < removed->groupCount; ++i) {
      Vertex* copy = &m_vertices[removed->group[i]];
      if (copy != removed) ok = CollapseTest(copy, kept);
    }
    if (!ok) cost *= 4;
  }
  edge->priority = std::isnan(cost) ? kInf : cost;
}

// Works for edges in the queue and outside it, as Move may reprice an edge still queued or one
// just made.
void CMeshReduce::Enqueue(Edge* edge) {
  int32_t bits = PriorityBits(edge->priority);
  if (edge->pri.IsLinked()) {
    m_queue.SetPriority(edge, bits);
  } else {
    edge->pri.m_priority = bits;
    m_queue.Insert(edge);
  }
}

void CMeshReduce::SetPriority(Edge* edge, float priority) {
  edge->priority = priority;
  Enqueue(edge);
}

bool CMeshReduce::Build(uint32_t fvf, unsigned vertexCount, const void* vertices,
                        unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                        const uint16_t* lockedVertices, const MeshAdjacency& adjacency,
                        float borderWeight, float seamWeight) {
  unsigned stride = GrFvfGetVertexSize(fvf);
  // Bad sizes, null arrays and adjacency of another length are refused before anything is stored.
  // Later failures leave a half-built object, which must not be reduced.
  if (stride < 12 || indexCount % 3 || (vertexCount && !vertices) || (indexCount && !indices) ||
      (lockedCount && !lockedVertices) || adjacency.adjacency.Count() != indexCount ||
      adjacency.weldedAdjacency.Count() != indexCount)
    return false;
  for (unsigned i = 0; i < indexCount; ++i)
    if (indices[i] >= vertexCount) return false;
  for (unsigned i = 0; i < lockedCount; ++i)
    if (lockedVertices[i] >= vertexCount) return false;

  m_vertexCount = vertexCount;
  m_triangleCount = indexCount / 3;
  m_indices = indices;
  m_hasTexture = (fvf & GR_FVF_TEXCOORD_FIRST) != 0;
  unsigned uvOffset = GrFvfGetVertexSize(fvf & 0xFF);

  // 1. Vertices.
  m_vertices.reset(new Vertex[vertexCount ? vertexCount : 1]);
  const auto* bytes = static_cast<const uint8_t*>(vertices);
  for (unsigned v = 0; v < vertexCount; ++v) {
    Vertex& vertex = m_vertices[v];
    // The array's plain members start undefined, and the quadrics are summed into, so every vertex
    // is cleared first.
    vertex = Vertex{};
    vertex.index = v;
    std::memcpy(&vertex.pos, bytes + size_t(v) * stride, 12);
    if (m_hasTexture) std::memcpy(vertex.uv, bytes + size_t(v) * stride + uvOffset, 8);
  }
  // 2. Welded groups from the shared blocks; a vertex in two blocks is refused.
  const TArray<uint16_t>& shared = adjacency.shared;
  // Each block is a count followed by that many vertices: 2,4,9,3,1,5,7 means the groups {4,9} and
  // {1,5,7}.
  for (unsigned i = 0; i < shared.Count();) {
    unsigned count = shared[i];
    // A zero count is refused, and the count is compared with what remains after it, so the
    // members can be read without passing the end.
    if (count == 0 || count > shared.Count() - i - 1) return false;
    const uint16_t* members = shared.Data() + i + 1;
    for (unsigned k = 0; k < count; ++k) {
      if (members[k] >= vertexCount) return false;
      Vertex& member = m_vertices[members[k]];
      if (member.group) return false;
      member.group = members;
      member.groupCount = count;
    }
    i += count + 1;
  }

  // 3. Stores reserved once: one edge per index, one face per triangle.
  m_edgeReserve = indexCount;
  m_faceReserve = m_triangleCount;
  m_faceUses.reset(new FaceUse[m_triangleCount ? m_triangleCount : 1]);
  m_edges.reset(new Edge[m_edgeReserve ? m_edgeReserve : 1]);
  m_faces.reset(new Face[m_faceReserve ? m_faceReserve : 1]);
  m_edgeTable.SetSlotCount(SlotCountFor(m_edgeReserve));
  m_faceTable.SetSlotCount(SlotCountFor(m_faceReserve));

  std::unique_ptr<MathPlane[]> planes(new MathPlane[m_triangleCount ? m_triangleCount : 1]);
  std::unique_ptr<float[]> areas(new float[m_triangleCount ? m_triangleCount : 1]);
  for (unsigned t = 0; t < m_triangleCount; ++t) {
    FaceUse* fu = &m_faceUses[t];
    fu->live = true;
    fu->prev = fu->next = nullptr;
    Vertex* corner[3];
    for (unsigned k = 0; k < 3; ++k) corner[k] = &m_vertices[indices[3 * t + k]];
    for (unsigned k = 0; k < 3; ++k) {
      EdgeUse* eu = &fu->eu[k];
      eu->faceUse = fu;
      eu->prev = eu->next = nullptr;
      for (unsigned j = 0; j < 2; ++j) {
        VertexUse* vu = &eu->vu[j];
        // Edge k runs from corner k to the next, so for k = 2 the second end wraps round to corner
        // 0.
        vu->vertex = corner[(k + j) % 3];
        vu->edgeUse = eu;
        RingAppend(vu->vertex->uses, vu);
      }
      AttachEdgeUse(eu);
      if (!eu->edge) return false;
      // No triangle across the edge even after welding makes a border. If welding changes the
      // neighbour, the vertices there are split, which makes a seam.
      if (adjacency.weldedAdjacency[3 * t + k] == -1) eu->edge->flags |= EDGE_BORDER;
      if (adjacency.adjacency[3 * t + k] != adjacency.weldedAdjacency[3 * t + k])
        eu->edge->flags |= EDGE_SEAM;
    }
    AttachFaceUse(fu);
    if (!fu->face) return false;
    MathPlaneFromPoints(&planes[t], corner[0]->pos, corner[1]->pos, corner[2]->pos);
    Vec3 cross = MathVec3Cross(Sub(corner[1]->pos, corner[0]->pos), Sub(corner[2]->pos, corner[0]->pos));
    float area = 0.5f * std::sqrt(MathVec3Dot(cross, cross));
    areas[t] = area;
    float quadric[11];
    const MathPlane& p = planes[t];
    // Area serves as both scale and weight, so large faces count for more and dividing by the
    // weight gives a mean over area.
    QuadricFromPlane(quadric, p.nx, p.ny, p.nz, p.distance, area, area);
    for (Vertex* v : corner)
      for (int i = 0; i < 11; ++i) v->q[i] += quadric[i];
  }
  // 4. Texture quadrics, weighted by the faces' areas so far.
  if (m_hasTexture) {
    for (unsigned v = 0; v < vertexCount; ++v) {
      Vertex& vertex = m_vertices[v];
      // This must run after all faces are summed and before the constraints of step 5, which add
      // further area to q[10].
      float weight = vertex.q[10], u = vertex.uv[0], w = vertex.uv[1];
      vertex.tq[0] = weight;
      vertex.tq[1] = weight * u;
      vertex.tq[2] = weight * w;
      vertex.tq[3] = weight * (u * u + w * w);
    }
  }
  // 5. Border and seam constraints: a plane through the edge, perpendicular
  // to each face on it.
  for (Edge* edge = m_edgeTable.Head(); edge; edge = m_edgeTable.Next(edge)) {
    if (!(edge->flags & (EDGE_BORDER | EDGE_SEAM))) continue;
    float scale = ((edge->flags & EDGE_BORDER) ? borderWeight : 0.0f) +
                  ((edge->flags & EDGE_SEAM) ? seamWeight : 0.0f);
    // The first use fixes the direction for all uses. The opposite direction would flip the
    // plane's normal and distance together and leave the quadric the same.
    Vertex* a = edge->uses.head->vu[0].vertex;
    Vertex* b = edge->uses.head->vu[1].vertex;
    Vec3 along = Sub(b->pos, a->pos);
    for (EdgeUse* eu = edge->uses.head; eu; eu = eu->next) {
      unsigned t = unsigned(eu->faceUse - m_faceUses.get());
      const MathPlane& p = planes[t];
      Vec3 normal = MathVec3Cross(Vec3{p.nx, p.ny, p.nz}, along);
      MathVec3Normalize(&normal);
      float d = -MathVec3Dot(normal, a->pos);
      float quadric[11];
      QuadricFromPlane(quadric, normal.x, normal.y, normal.z, d, areas[t] * scale, areas[t]);
      for (int i = 0; i < 11; ++i) {
        a->q[i] += quadric[i];
        // A degenerate triangle can have an edge from a vertex to itself, which must receive the
        // constraint once.
        if (b != a) b->q[i] += quadric[i];
      }
    }
  }
  // 6. Welded groups share the sums of their quadrics.
  for (unsigned i = 0; i < shared.Count(); i += shared[i] + 1u) {
    unsigned count = shared[i];
    const uint16_t* members = shared.Data() + i + 1;
    // The sums are completed before any member is overwritten, or later members would add totals
    // in place of their own share.
    float q[11] = {}, t[4] = {};
    for (unsigned k = 0; k < count; ++k) {
      const Vertex& member = m_vertices[members[k]];
      for (int j = 0; j < 11; ++j) q[j] += member.q[j];
      for (int j = 0; j < 4; ++j) t[j] += member.tq[j];
    }
    for (unsigned k = 0; k < count; ++k) {
      Vertex& member = m_vertices[members[k]];
      std::memcpy(member.q, q, sizeof(q));
      std::memcpy(member.tq, t, sizeof(t));
    }
  }
  // 7. Locks.
  for (unsigned i = 0; i < lockedCount; ++i) m_vertices[lockedVertices[i]].locked = true;
  return !m_failed;
}

// Picks the live copy of the kept vertex whose texture pair is closest to the mover's. The kept
// vertex is considered first and wins ties; null means no copy is left.
Vertex* CMeshReduce::NearestCopy(Vertex* kept, const Vertex* mover) {
  Vertex* best = nullptr;
  float bestDist = 0;
  auto consider = [&](Vertex* copy) {
    if (copy->removed || copy == mover) return;
    float du = copy->uv[0] - mover->uv[0], dv = copy->uv[1] - mover->uv[1];
    float dist = du * du + dv * dv;
    if (!best || dist < bestDist) {
      best = copy;
      bestDist = dist;
    }
  };
  consider(kept);
  for (unsigned i = 0; kept->group && i < kept->groupCount; ++i) consider(&m_vertices[kept->group[i]]);
  return best;
}

void CMeshReduce::Reduce(bool byCost, float threshold, unsigned maxCollapses) {
  // Every edge is priced and queued before the first collapse, infinite ones included, as a later
  // Move can make them affordable.
  for (Edge* edge = m_edgeTable.Head(); edge; edge = m_edgeTable.Next(edge)) {
    ComputeCost(edge);
    Enqueue(edge);
  }
  unsigned collapses = 0;
  while (!m_failed && !m_queue.Empty()) {
    Edge* taken = m_queue.Top();
    // The top is the cheapest edge, so none behind it is under the threshold either. A cost equal
    // to the threshold is not collapsed.
    if (byCost && !(taken->priority < threshold)) break;
    if (!byCost && collapses >= maxCollapses) break;
    m_queue.Dequeue();
    if (std::isinf(taken->priority)) break;

    Vertex* first = taken->uses.head->vu[0].vertex;
    Vertex* second = taken->uses.head->vu[1].vertex;
    bool removeFirst = taken->collapseVertex == first;
    Vertex* removed = removeFirst ? first : second;
    Vertex* kept = removeFirst ? second : first;

    // 4. The parallel edges between the two ends' welded copies.
    m_parallel.Clear();
    // Welded vertices must move together or the surface would tear, so every edge between a copy
    // of one end and a copy of the other belongs to the same collapse.
    unsigned firstCopies = first->group ? first->groupCount : 1;
    unsigned secondCopies = second->group ? second->groupCount : 1;
    for (unsigned i = 0; i < firstCopies; ++i) {
      Vertex* a = first->group ? &m_vertices[first->group[i]] : first;
      for (unsigned j = 0; j < secondCopies; ++j) {
        Vertex* b = second->group ? &m_vertices[second->group[j]] : second;
        Edge* edge = a == b ? nullptr : FindEdge(a->index, b->index);
        if (!edge) continue;
        // All copies must go in the direction chosen for the taken edge, whichever end was cheaper
        // for them.
        edge->collapseVertex = removeFirst ? a : b;
        m_parallel.Push({removeFirst ? a : b, removeFirst ? b : a, edge});
      }
    }
    Edge* higher = nullptr;
    for (const Parallel& p : m_parallel) {
      if (p.edge->priority > taken->priority) {
        higher = p.edge;
        break;
      }
    }
    // The bundle waits until its dearest edge is due. Taken at 1 with parallel edges at 3 and 5,
    // it is queued again at 3, then at 5, and collapses when it comes up there. The cost rises
    // each time, so this ends.
    if (higher) {
      SetPriority(taken, higher->priority);
      continue;
    }
    // A locked copy on the removed side cannot move: this edge never collapses.
    bool blocked = removed->locked;
    for (const Parallel& p : m_parallel) blocked = blocked || p.removed->locked;
    for (unsigned i = 0; removed->group && i < removed->groupCount; ++i)
      blocked = blocked || m_vertices[removed->group[i]].locked;
    // Infinity puts the edge behind every finite one, where the loop stops.
    if (blocked) {
      SetPriority(taken, kInf);
      continue;
    }
    // 5. Collapse each parallel edge still present.
    for (const Parallel& p : m_parallel) {
      // An earlier edge of the same bundle may already have moved this copy.
      if (p.removed->removed || p.kept->removed) continue;
      // The stored pointer may be stale after earlier moves, hence the new lookup. Deleting the
      // last face on the edge frees its record but leaves it readable with an empty ring, which
      // ends the loop below.
      Edge* edge = FindEdge(p.removed->index, p.kept->index);
      if (!edge) continue;
      while (edge->uses.head) DeleteFaceUse(edge->uses.head->faceUse);
      Move(p.removed, p.kept);
    }
    // 6. Every copy of the removed vertex onto the kept vertex's copy with the
    // nearest texture pair.
    for (unsigned i = 0; removed->group && i < removed->groupCount; ++i) {
      Vertex* copy = &m_vertices[removed->group[i]];
      Vertex* target = NearestCopy(kept, copy);
      if (target) Move(copy, target);
    }
    // Counts the whole bundle as one collapse, however many triangles it removed.
    ++collapses;
  }
}

// Appends to the list without clearing it. The first end of each edge use gives the corners in
// their original winding; if a store ran out, the input indices are copied instead.
void CMeshReduce::Output(TArray<uint16_t>* out) const {
  if (m_failed) {
    for (unsigned i = 0; i < m_triangleCount * 3; ++i) out->Push(m_indices[i]);
    return;
  }
  for (unsigned t = 0; t < m_triangleCount; ++t) {
    const FaceUse& fu = m_faceUses[t];
    if (!fu.live) continue;
    for (const EdgeUse& eu : fu.eu) out->Push(uint16_t(eu.vu[0].vertex->index));
  }
}

}  // namespace

// Returns false with the output untouched when Build refuses the input. The collapse limit passed
// to Reduce is ignored in this mode.
bool MeshReferenceToCost(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
                      const uint16_t* indices, unsigned lockedCount, const uint16_t* lockedVertices,
                      const MeshAdjacency& adjacency, float threshold, float borderWeight,
                      float seamWeight, TArray<uint16_t>* out) {
  CMeshReduce reduce;
  if (!reduce.Build(fvf, vertexCount, vertices, indexCount, indices, lockedCount, lockedVertices,
                    adjacency, borderWeight, seamWeight))
    return false;
  reduce.Reduce(true, threshold, 0);
  reduce.Output(out);
  return true;
}

bool MeshReferenceToCount(uint32_t fvf, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                       const uint16_t* lockedVertices, const MeshAdjacency& adjacency,
                       unsigned targetTriangles, float borderWeight, float seamWeight,
                       TArray<uint16_t>* out) {
  CMeshReduce reduce;
  if (!reduce.Build(fvf, vertexCount, vertices, indexCount, indices, lockedCount, lockedVertices,
                    adjacency, borderWeight, seamWeight))
    return false;
  unsigned triangles = indexCount / 3;
  // Reckons two triangles per collapse, rounded down: from 100 to 41 allows 59 / 2 = 29 collapses,
  // which leaves 42 if each removes two. A target at or above the present count allows none.
  unsigned collapses = targetTriangles < triangles ? (triangles - targetTriangles) / 2 : 0;
  reduce.Reduce(false, 0, collapses);
  reduce.Output(out);
  return true;
}
