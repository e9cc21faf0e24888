// The quadric edge-collapse reducer. One CMeshReduce per call holds every
// record in flat arrays reserved once for the input size: the uses of vertices,
// edges and faces by the triangles (one block of six, three and one per input
// triangle, so a use's triangle and corner follow from its index), the edges and
// faces (recycled through free lists, never more than their uses), open-addressed
// tables that find them by their ends, and the binary heap of edge costs. Rings
// of uses link by index. The visit stamp and the scratch list belong to the call.
#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

#include "base/rtl/math.h"
#include "base/rtl/mathplane.h"
#include "engine/gr/grfvf.h"
#include "engine/services/meshreduce/meshflat.h"
#include "engine/services/meshreduce/meshreduce.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kNone = MESH_FLAT_NONE;

enum : uint8_t {
  EDGE_BORDER = 2,
  EDGE_SEAM = 4,
};

// A use of a record (a vertex, an edge or a face) by one triangle, in the
// record's ring of uses. Vertex use 6t + 2k + j is end j of edge use 3t + k
// (corner k to k + 1 of triangle t); face use t is triangle t.
struct Use {
  uint32_t owner;  // the vertex, edge or face, kNone while detached
  uint32_t prev;
  uint32_t next;
};

struct Ring {
  uint32_t head;
  uint32_t tail;
};
constexpr Ring kEmptyRing{kNone, kNone};

template <class U>
inline void RingAppend(U* uses, Ring& ring, uint32_t node) {
  uses[node].prev = ring.tail;
  uses[node].next = kNone;
  if (ring.tail != kNone)
    uses[ring.tail].next = node;
  else
    ring.head = node;
  ring.tail = node;
}

template <class U>
inline void RingRemove(U* uses, Ring& ring, uint32_t node) {
  U& u = uses[node];
  if (u.prev != kNone)
    uses[u.prev].next = u.next;
  else
    ring.head = u.next;
  if (u.next != kNone)
    uses[u.next].prev = u.prev;
  else
    ring.tail = u.prev;
  u.prev = u.next = kNone;
}

// 96 bytes: with the array on a cache line, every record spans two lines.
struct Vertex {
  Vec3 pos;
  float uv[2];
  float q[11];
  float tq[4];
  uint32_t groupAt;  // 1 + the offset of the welded group's members in the shared list, 0 for none
  uint16_t groupCount;
  bool locked;
  bool removed;
  Ring uses;
};
static_assert(sizeof(Vertex) == 96);

struct Edge {
  uint32_t key;
  Ring uses;
  float priority;
  uint32_t collapseVertex;
  uint32_t stamp;
  uint32_t nextFree;
  uint8_t flags;
};

struct alignas(64) Face {
  uint64_t key;  // the sorted corners
  Ring uses;
  uint32_t stamp;
  uint32_t nextFree;
  // What the collapse test takes from the face's first use: its normal, the
  // normal's table length and the texture area. Positions and texture pairs
  // never change and a use's corners only change after it left the face, so
  // the values hold while that use stays first.
  uint32_t shapeOf;  // the first use they were computed for, kNone for none
  Vec3 normal;
  float normalLength;
  float textureArea;
  uint16_t corners[3];  // of that use, in its winding
};

struct HeapEntry {
  int32_t priority;
  uint32_t edge;
};

// Costs are never negative, so the bits of the float order like the float, and
// their signed difference never wraps (+inf is 0x7F800000).
inline int32_t PriorityBits(float priority) {
  if (!(priority >= 0)) priority = std::isnan(priority) ? kInf : 0.0f;
  return std::bit_cast<int32_t>(priority);
}

inline float TableSqrt(float value) {
  if (!(value > 0)) value = 0;
  MathSqrt(value);
  return value;
}

// In each lane numerator / denominator when the denominator is positive,
// else +inf for an infinite numerator and 0 for any other (NaN included).
inline __m128 SafeDivLanes(__m128 numerator, __m128 denominator) {
  const __m128 inf = _mm_set1_ps(kInf);
  const __m128 positive = _mm_cmpgt_ps(denominator, _mm_setzero_ps());
  const __m128 other = _mm_and_ps(_mm_cmpeq_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), numerator), inf), inf);
  return _mm_or_ps(_mm_and_ps(positive, _mm_div_ps(numerator, denominator)), _mm_andnot_ps(positive, other));
}

// TableSqrt in each lane (the table look-ups one by one).
inline __m128 TableSqrtLanes(__m128 value) {
  alignas(16) uint32_t bits[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(bits),
                  _mm_castps_si128(_mm_and_ps(_mm_cmpgt_ps(value, _mm_setzero_ps()), value)));
  for (uint32_t& b : bits) b = kMathSqrtTable[(b >> 16) & 0xFF] + (((b >> 24) + 63) << 23);
  return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(bits)));
}

inline Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// Half the absolute 2D cross product of the pair differences, computed through
// the length of corner 0 -> 2 and its reciprocal, both from the tables.
float TextureArea(const float* t0, const float* t1, const float* t2) {
  float ds = t2[0] - t0[0], dt = t2[1] - t0[1];
  float lengthSq = ds * ds + dt * dt;
  if (!(lengthSq > 0)) return 0;
  float length = lengthSq, inverse = lengthSq;
  MathSqrt(length);
  MathInvSqrt(inverse);
  float us = ds * inverse, ut = dt * inverse;
  float height = std::fabs(us * (t1[1] - t0[1]) - ut * (t1[0] - t0[0]));
  return 0.5f * length * height;
}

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

class CMeshReduce {
 public:
  bool Build(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
             const uint16_t* indices, unsigned lockedCount, const uint16_t* lockedVertices,
             const MeshAdjacency& adjacency, float borderWeight, float seamWeight);
  // Reduces; mode cost stops at threshold, mode count after maxCollapses.
  void Reduce(bool byCost, float threshold, unsigned maxCollapses);
  void Output(TArray<uint16_t>* out) const;

 private:
  static uint32_t EdgeKey(uint32_t a, uint32_t b) { return a < b ? (a << 16 | b) : (b << 16 | a); }
  // The vertex at end j of edge use e, and corner k of face use f.
  uint32_t EndOf(uint32_t edgeUse, unsigned j) const { return m_vertexUses[2 * edgeUse + j].owner; }
  uint32_t CornerOf(uint32_t faceUse, unsigned k) const { return m_corners[3 * faceUse + k]; }
  // The members of v's welded group, or null.
  const uint16_t* GroupOf(const Vertex& v) const { return v.groupAt ? m_shared + (v.groupAt - 1) : nullptr; }

  uint32_t FindEdge(uint32_t a, uint32_t b) const { return m_edgeTable.Find(EdgeKey(a, b)); }
  uint32_t MakeEdge(uint32_t key);
  void FreeEdge(uint32_t edge);
  static uint64_t FaceKey(uint16_t a, uint16_t b, uint16_t c);
  uint64_t FaceKeyOf(uint32_t faceUse) const {
    return FaceKey(uint16_t(CornerOf(faceUse, 0)), uint16_t(CornerOf(faceUse, 1)), uint16_t(CornerOf(faceUse, 2)));
  }
  uint32_t FindOrMakeFace(uint16_t a, uint16_t b, uint16_t c);
  void KeyFace(uint32_t index, uint64_t key, CMeshIndexTable::Slot* slot);
  void PushFreeFace(uint32_t index);
  void FreeFace(uint32_t face);
  void AttachEdgeUse(uint32_t edgeUse);
  void DetachEdgeUse(uint32_t edgeUse);
  void AttachFaceUse(uint32_t faceUse);
  void DetachFaceUse(uint32_t faceUse);
  void DeleteFaceUse(uint32_t faceUse);
  void Move(uint32_t from, uint32_t to);
  // An edge's cost in two steps: the quadric and texture terms of both
  // directions (the cheaper one's cost, or +inf, left in its priority), then
  // the collapse tests of that direction, which may raise it fourfold. The
  // first step reads only vertices, so the steps of all the edges that are
  // costed together run one after the other (their arithmetic overlaps).
  bool CostEnds(uint32_t edge, uint32_t* ia, uint32_t* ib);
  void CostTermsPair(uint32_t edge1, uint32_t edge2);
  void CostTerms(const uint32_t* edges, uint32_t count);
  void CostTests(uint32_t edge);
  void Enqueue(uint32_t edge);
  void SetPriority(uint32_t edge, float priority);
  bool CollapseTest(uint32_t x, uint32_t y);
  struct CollapseSums {
    float sumLength = 0, area0 = 0, area1 = 0;
  };
  bool CollapseFace(Face& face, uint32_t x, uint32_t y, CollapseSums& sums) const;
  template <typename Visit>
  bool ForEachFace(uint32_t x, Visit&& visit);
  void ListFaces();
  uint32_t NearestCopy(uint32_t kept, uint32_t mover);

  // The binary heap of queued edges by the bits of their priority: the same
  // sift rules as the runtime's priority queue, so equal costs leave in the
  // same order (an equal priority stops a sift).
  static bool Before(const HeapEntry& a, const HeapEntry& b) {
    return int32_t(uint32_t(a.priority) - uint32_t(b.priority)) < 0;
  }
  void SiftUp(HeapEntry entry, uint32_t index);
  void SiftDown(HeapEntry entry, uint32_t index);
  void HeapInsert(uint32_t edge, int32_t priority);
  void HeapRemoveAt(uint32_t index);

  unsigned m_vertexCount = 0;
  unsigned m_triangleCount = 0;
  unsigned m_edgeReserve = 0;
  unsigned m_faceReserve = 0;
  unsigned m_edgeUsed = 0;
  unsigned m_faceUsed = 0;
  bool m_hasTexture = false;
  bool m_failed = false;  // a store ran out: by construction never, checked in every build
  uint32_t m_stamp = 0;
  const uint16_t* m_indices = nullptr;
  const uint16_t* m_shared = nullptr;  // the adjacency's shared list
  CMeshBlock m_block;  // every array below
  Vertex* m_vertices = nullptr;
  Use* m_vertexUses = nullptr;  // 6 per triangle
  Use* m_edgeUses = nullptr;    // 3 per triangle
  Use* m_faceUses = nullptr;    // 1 per triangle
  bool* m_live = nullptr;       // per triangle
  // Corner k of face use f (the vertex of its vertex use 6f + 2k), and the
  // position and texture pair of every vertex, packed for the collapse test.
  uint16_t* m_corners = nullptr;
  struct Point {
    Vec3 pos;
    float uv[2];
  };
  Point* m_points = nullptr;
  Edge* m_edges = nullptr;
  Face* m_faces = nullptr;
  uint32_t m_freeEdges = kNone;
  uint32_t m_freeFaces = kNone;
  CMeshKeyTable m_edgeTable;
  CMeshIndexTable m_faceTable;
  HeapEntry* m_heap = nullptr;     // one entry per edge at most
  uint32_t* m_heapIndex = nullptr;  // per edge: its heap entry, kNone when not queued
  uint32_t* m_edgeList = nullptr;   // scratch of Move: the edges round the kept vertex
  MathPlane* m_planes = nullptr;  // of the input triangles, while building
  float* m_areas = nullptr;
  uint32_t m_heapCount = 0;
  struct Parallel {
    uint32_t removed;
    uint32_t kept;
    uint32_t edge;
  };
  TArray<Parallel> m_parallel;  // scratch of the reduction loop
  // During the first costing pass, which changes no ring: the faces round
  // each vertex in its ring's order, each once (vertex v's from
  // m_faceListAt[v] to m_faceListAt[v + 1]), so that the collapse tests of a
  // vertex's edges do not walk its ring again. Null outside that pass.
  uint32_t* m_faceListAt = nullptr;
  uint32_t* m_faceList = nullptr;
};

// The sifts keep the arrays in locals: the stores through them would otherwise
// make the compiler read the members again at every level.
void CMeshReduce::SiftUp(HeapEntry entry, uint32_t index) {
  HeapEntry* heap = m_heap;
  uint32_t* heapIndex = m_heapIndex;
  while (index > 0) {
    uint32_t parent = (index - 1) / 2;
    const HeapEntry above = heap[parent];
    if (!Before(entry, above)) break;
    heap[index] = above;
    heapIndex[above.edge] = index;
    index = parent;
  }
  heap[index] = entry;
  heapIndex[entry.edge] = index;
}

void CMeshReduce::SiftDown(HeapEntry entry, uint32_t index) {
  HeapEntry* heap = m_heap;
  uint32_t* heapIndex = m_heapIndex;
  const uint32_t count = m_heapCount;
  for (;;) {
    uint32_t child = 2 * index + 1;
    if (child >= count) break;
    if (child + 1 < count && Before(heap[child + 1], heap[child])) ++child;
    const HeapEntry below = heap[child];
    if (!Before(below, entry)) break;
    heap[index] = below;
    heapIndex[below.edge] = index;
    index = child;
  }
  heap[index] = entry;
  heapIndex[entry.edge] = index;
}

void CMeshReduce::HeapInsert(uint32_t edge, int32_t priority) {
  uint32_t index = m_heapCount++;
  SiftUp(HeapEntry{priority, edge}, index);
}

void CMeshReduce::HeapRemoveAt(uint32_t index) {
  m_heapIndex[m_heap[index].edge] = kNone;
  HeapEntry last = m_heap[--m_heapCount];
  if (index == m_heapCount) return;
  if (index > 0 && Before(last, m_heap[(index - 1) / 2]))
    SiftUp(last, index);
  else
    SiftDown(last, index);
}

// A new edge record of key (not yet in the table), or kNone when the store is
// full.
uint32_t CMeshReduce::MakeEdge(uint32_t key) {
  uint32_t index = m_freeEdges;
  if (index != kNone) {
    m_freeEdges = m_edges[index].nextFree;
  } else {
    if (m_edgeUsed >= m_edgeReserve) {
      m_failed = true;
      return kNone;
    }
    index = m_edgeUsed++;
    m_heapIndex[index] = kNone;
  }
  Edge& edge = m_edges[index];
  edge.key = key;
  edge.uses = kEmptyRing;
  edge.priority = 0;
  edge.collapseVertex = kNone;
  edge.stamp = 0;
  edge.flags = 0;
  edge.nextFree = kNone;
  return index;
}

void CMeshReduce::FreeEdge(uint32_t index) {
  Edge& edge = m_edges[index];
  m_edgeTable.Erase(edge.key, index);
  if (m_heapIndex[index] != kNone) HeapRemoveAt(m_heapIndex[index]);
  edge.nextFree = m_freeEdges;
  m_freeEdges = index;
}

uint64_t CMeshReduce::FaceKey(uint16_t a, uint16_t b, uint16_t c) {
  if (a > b) std::swap(a, b);
  if (b > c) std::swap(b, c);
  if (a > b) std::swap(a, b);
  return uint64_t(a) << 32 | uint64_t(b) << 16 | c;
}

uint32_t CMeshReduce::FindOrMakeFace(uint16_t a, uint16_t b, uint16_t c) {
  const uint64_t key = FaceKey(a, b, c);
  CMeshIndexTable::Slot* slot = m_faceTable.Locate(key);
  if (slot->value != kNone) return slot->value;
  uint32_t index = m_freeFaces;
  if (index != kNone) {
    m_freeFaces = m_faces[index].nextFree;
  } else {
    if (m_faceUsed >= m_faceReserve) {
      m_failed = true;
      return kNone;
    }
    index = m_faceUsed++;
  }
  m_faces[index].uses = kEmptyRing;
  m_faces[index].nextFree = kNone;
  KeyFace(index, key, slot);
  return index;
}

// A face record takes a key (its table slot, found empty): nothing of its
// shape is known yet.
void CMeshReduce::KeyFace(uint32_t index, uint64_t key, CMeshIndexTable::Slot* slot) {
  Face& face = m_faces[index];
  face.key = key;
  face.stamp = 0;
  face.shapeOf = kNone;
  *slot = CMeshIndexTable::Slot{key, index};
}

void CMeshReduce::FreeFace(uint32_t index) {
  m_faceTable.Erase(m_faces[index].key, index);
  PushFreeFace(index);
}

// A face record, out of the table, onto the free list.
void CMeshReduce::PushFreeFace(uint32_t index) {
  m_faces[index].nextFree = m_freeFaces;
  m_freeFaces = index;
}

// Links an edge use (detached) into the edge between its two corners.
void CMeshReduce::AttachEdgeUse(uint32_t eu) {
  const uint32_t key = EdgeKey(EndOf(eu, 0), EndOf(eu, 1));
  CMeshKeyTable::Slot* slot = m_edgeTable.Locate(key);
  uint32_t edge = slot->value;
  if (edge == kNone) {
    edge = MakeEdge(key);
    if (edge != kNone) *slot = CMeshKeyTable::Slot{key, edge};
  }
  m_edgeUses[eu].owner = edge;
  if (edge != kNone) RingAppend(m_edgeUses, m_edges[edge].uses, eu);
}

void CMeshReduce::DetachEdgeUse(uint32_t eu) {
  uint32_t edge = m_edgeUses[eu].owner;
  if (edge == kNone) return;
  RingRemove(m_edgeUses, m_edges[edge].uses, eu);
  if (m_edges[edge].uses.head == kNone) FreeEdge(edge);
  m_edgeUses[eu].owner = kNone;
}

void CMeshReduce::AttachFaceUse(uint32_t fu) {
  uint32_t face = FindOrMakeFace(uint16_t(CornerOf(fu, 0)), uint16_t(CornerOf(fu, 1)), uint16_t(CornerOf(fu, 2)));
  m_faceUses[fu].owner = face;
  if (face != kNone) RingAppend(m_faceUses, m_faces[face].uses, fu);
}

void CMeshReduce::DetachFaceUse(uint32_t fu) {
  uint32_t face = m_faceUses[fu].owner;
  if (face == kNone) return;
  RingRemove(m_faceUses, m_faces[face].uses, fu);
  if (m_faces[face].uses.head == kNone) FreeFace(face);
  m_faceUses[fu].owner = kNone;
}

void CMeshReduce::DeleteFaceUse(uint32_t fu) {
  for (uint32_t eu = 3 * fu; eu < 3 * fu + 3; ++eu) {
    for (uint32_t vu = 2 * eu; vu < 2 * eu + 2; ++vu)
      RingRemove(m_vertexUses, m_vertices[m_vertexUses[vu].owner].uses, vu);
    DetachEdgeUse(eu);
  }
  DetachFaceUse(fu);
  m_live[fu] = false;
}

void CMeshReduce::Move(uint32_t from, uint32_t to) {
  Vertex& source = m_vertices[from];
  Vertex& target = m_vertices[to];
  source.removed = true;
  Use* uses = m_vertexUses;
  // The source's ring goes onto the end of the target's whole, in its order:
  // the same ring as appending its uses one by one, and nothing below reads
  // a vertex ring.
  const uint32_t moved = source.uses.head;
  if (moved != kNone) {
    uses[moved].prev = target.uses.tail;
    if (target.uses.tail != kNone)
      uses[target.uses.tail].next = moved;
    else
      target.uses.head = moved;
    target.uses.tail = source.uses.tail;
    source.uses = kEmptyRing;
  }
  for (uint32_t vu = moved; vu != kNone; vu = uses[vu].next) {
    uses[vu].owner = to;
    if (!(vu & 1)) m_corners[vu / 2] = uint16_t(to);
    uint32_t eu = vu >> 1;
    // Detach first, so a store never holds more edges or faces than uses.
    DetachEdgeUse(eu);
    AttachEdgeUse(eu);
    // A face use whose corners did not change (the moved end was not its
    // corner's first end) and that is already its face's last use would be
    // detached and appended to the same place: left as it is.
    uint32_t fu = vu / 6;
    uint32_t face = m_faceUses[fu].owner;
    if (face != kNone) {
      Face& record = m_faces[face];
      const uint64_t key = FaceKeyOf(fu);
      if (record.uses.tail == fu && record.key == key) continue;
      // The face's only use takes new corners: its key leaves the table, and
      // the record either takes the new key (it would be freed and taken
      // again from the free list at once) or is freed and the use joins the
      // face of that key. The same steps as a detach and an attach.
      if (record.uses.head == fu && record.uses.tail == fu) {
        m_faceTable.Erase(record.key, face);
        CMeshIndexTable::Slot* slot = m_faceTable.Locate(key);
        if (slot->value == kNone) {
          KeyFace(face, key, slot);
        } else {
          record.uses = kEmptyRing;
          PushFreeFace(face);
          m_faceUses[fu].owner = slot->value;
          RingAppend(m_faceUses, m_faces[slot->value].uses, fu);
        }
        continue;
      }
    }
    DetachFaceUse(fu);
    AttachFaceUse(fu);
  }
  for (int i = 0; i < 11; ++i) target.q[i] += source.q[i];
  for (int i = 0; i < 4; ++i) target.tq[i] += source.tq[i];
  // Every edge around the kept vertex once, in ring order.
  uint32_t stamp = ++m_stamp;
  uint32_t* around = m_edgeList;
  uint32_t count = 0;
  for (uint32_t vu = target.uses.head; vu != kNone; vu = uses[vu].next) {
    uint32_t edge = m_edgeUses[vu >> 1].owner;
    if (edge == kNone || m_edges[edge].stamp == stamp) continue;
    m_edges[edge].stamp = stamp;
    around[count++] = edge;
  }
  CostTerms(around, count);
  for (uint32_t i = 0; i < count; ++i) {
    CostTests(around[i]);
    Enqueue(around[i]);
  }
}

// One face round x in the collapse test: adds its normal's length and texture
// area before and after x moves to y; false when the face would turn thin or
// flip.
inline bool CMeshReduce::CollapseFace(Face& face, uint32_t x, uint32_t y, CollapseSums& sums) const {
  // A table length below 0.001 is a squared length below this (NaN included).
  const float kThinSq = std::bit_cast<float>(MESH_THIN_SQUARED_BITS);
  const Point* points = m_points;
  const uint32_t first = face.uses.head;
  if (face.shapeOf != first) {
    const uint16_t* corners = m_corners + 3 * size_t(first);
    face.shapeOf = first;
    for (unsigned k = 0; k < 3; ++k) face.corners[k] = corners[k];
    const Point& p0 = points[corners[0]];
    const Point& p1 = points[corners[1]];
    const Point& p2 = points[corners[2]];
    face.normal = MathVec3Cross(Sub(p1.pos, p0.pos), Sub(p2.pos, p0.pos));
    face.normalLength = TableSqrt(MathVec3Dot(face.normal, face.normal));
    face.textureArea = TextureArea(p0.uv, p1.uv, p2.uv);
  }
  // The corners with x replaced by y.
  uint32_t c[3];
  for (unsigned k = 0; k < 3; ++k) c[k] = face.corners[k] == x ? y : face.corners[k];
  const Vec3 n0 = face.normal;
  sums.sumLength += face.normalLength;
  sums.area0 += face.textureArea;
  if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) return true;
  const Point* v[3] = {&points[c[0]], &points[c[1]], &points[c[2]]};
  Vec3 n1 = MathVec3Cross(Sub(v[1]->pos, v[0]->pos), Sub(v[2]->pos, v[0]->pos));
  if (!(MathVec3Dot(n1, n1) >= kThinSq) && sums.sumLength >= 0.001f) return false;
  if (MathVec3Dot(n0, n1) < 0.001f) return false;
  sums.area1 += TextureArea(v[0]->uv, v[1]->uv, v[2]->uv);
  return true;
}

// Calls visit(face index) once for each face round vertex x, in its ring's
// order, while visit returns true; false when it stopped the walk. A vertex's
// two uses of a triangle sit next to each other in its ring (a triangle
// appends them together, a move carries them over in order and a deletion
// takes both): a use of the same triangle as the one before it is passed over
// without a look at its face, whose stamp would turn it away.
template <typename Visit>
[[gnu::always_inline]] inline bool CMeshReduce::ForEachFace(uint32_t x, Visit&& visit) {
  const uint32_t stamp = ++m_stamp;
  const Use* uses = m_vertexUses;
  const Use* faceUses = m_faceUses;
  Face* faces = m_faces;
  uint32_t lastFaceUse = kNone;
  for (uint32_t vu = m_vertices[x].uses.head; vu != kNone; vu = uses[vu].next) {
    const uint32_t fu = vu / 6;
    if (fu == lastFaceUse) continue;
    lastFaceUse = fu;
    const uint32_t faceIndex = faceUses[fu].owner;
    if (faceIndex == kNone || faces[faceIndex].stamp == stamp) continue;
    faces[faceIndex].stamp = stamp;
    if (!visit(faceIndex)) return false;
  }
  return true;
}

// The faces round every vertex, in the order of the collapse test's ring walk.
void CMeshReduce::ListFaces() {
  uint32_t* list = m_faceList;
  uint32_t* listAt = m_faceListAt;
  uint32_t count = 0;
  for (unsigned x = 0; x < m_vertexCount; ++x) {
    listAt[x] = count;
    ForEachFace(x, [&](uint32_t faceIndex) {
      list[count++] = faceIndex;
      return true;
    });
  }
  listAt[m_vertexCount] = count;
}

bool CMeshReduce::CollapseTest(uint32_t x, uint32_t y) {
  CollapseSums sums;
  Face* faces = m_faces;
  if (m_faceListAt) {
    const uint32_t* list = m_faceList;
    for (uint32_t i = m_faceListAt[x], end = m_faceListAt[x + 1]; i < end; ++i)
      if (!CollapseFace(faces[list[i]], x, y, sums)) return false;
  } else if (!ForEachFace(x, [&](uint32_t faceIndex) {
               return CollapseFace(faces[faceIndex], x, y, sums);
             })) {
    return false;
  }
  return !(0.6f * sums.area0 > sums.area1);
}

// The ends of an edge, or false (the edge then costs +inf and no end
// moves) for an edge inside one welded group, which no collapse can take
// keeping the group whole.
bool CMeshReduce::CostEnds(uint32_t edgeIndex, uint32_t* ia, uint32_t* ib) {
  Edge& edge = m_edges[edgeIndex];
  const uint32_t first = edge.uses.head;
  *ia = EndOf(first, 0);
  *ib = EndOf(first, 1);
  const Vertex& a = m_vertices[*ia];
  const Vertex& b = m_vertices[*ib];
  if (*ia == *ib || (a.groupAt && a.groupAt == b.groupAt)) {
    edge.collapseVertex = *ib;
    edge.priority = kInf;
    return false;
  }
  return true;
}

// The cost terms of two edges (the same edge twice for one) at once in the
// lanes of SSE2 registers: lane 0 moves the first edge's end a onto its end
// b (cost A, evaluated at b), lane 1 moves b onto a (cost B, at a), lanes 2
// and 3 do the same for the second edge. Each lane takes the same single
// operations in the same order as the one-direction form (no fused or
// reordered operation), so each gives the bits it would alone.
void CMeshReduce::CostTermsPair(uint32_t edge1, uint32_t edge2) {
  uint32_t ia1, ib1, ia2, ib2;
  const bool live1 = CostEnds(edge1, &ia1, &ib1);
  const bool live2 = edge2 == edge1 ? live1 : CostEnds(edge2, &ia2, &ib2);
  if (!live1 && !live2) return;
  if (!live1) edge1 = edge2, ia1 = ia2, ib1 = ib2;
  if (!live2 || edge2 == edge1) edge2 = edge1, ia2 = ia1, ib2 = ib1;
  const Vertex* a1 = &m_vertices[ia1];
  const Vertex* b1 = &m_vertices[ib1];
  const Vertex* a2 = &m_vertices[ia2];
  const Vertex* b2 = &m_vertices[ib2];
  static_assert(offsetof(Vertex, q) + 11 * sizeof(float) == offsetof(Vertex, tq));
  const __m128 two = _mm_set1_ps(2.0f);
  // The summed quadrics: q0..q3, q4..q7, q8..q10 with the first texture sum
  // (the next member), and the texture sums; twice each where the form doubles.
  const __m128 q0a = _mm_add_ps(_mm_loadu_ps(a1->q), _mm_loadu_ps(b1->q));
  const __m128 q4a = _mm_add_ps(_mm_loadu_ps(a1->q + 4), _mm_loadu_ps(b1->q + 4));
  const __m128 q8a = _mm_add_ps(_mm_loadu_ps(a1->q + 8), _mm_loadu_ps(b1->q + 8));
  const __m128 tqa = _mm_add_ps(_mm_loadu_ps(a1->tq), _mm_loadu_ps(b1->tq));
  const __m128 q0b = _mm_add_ps(_mm_loadu_ps(a2->q), _mm_loadu_ps(b2->q));
  const __m128 q4b = _mm_add_ps(_mm_loadu_ps(a2->q + 4), _mm_loadu_ps(b2->q + 4));
  const __m128 q8b = _mm_add_ps(_mm_loadu_ps(a2->q + 8), _mm_loadu_ps(b2->q + 8));
  const __m128 tqb = _mm_add_ps(_mm_loadu_ps(a2->tq), _mm_loadu_ps(b2->tq));
  const __m128 twoQ0a = _mm_mul_ps(two, q0a), twoQ4a = _mm_mul_ps(two, q4a), twoQ8a = _mm_mul_ps(two, q8a);
  const __m128 twoQ0b = _mm_mul_ps(two, q0b), twoQ4b = _mm_mul_ps(two, q4b), twoQ8b = _mm_mul_ps(two, q8b);
  // Element i of the first edge's vector in lanes 0 and 1, of the second's in 2 and 3.
#define KRZ_PAIR(va, vb, i) _mm_shuffle_ps(va, vb, _MM_SHUFFLE(i, i, i, i))
  // x, y, z, s and t of the targets: b1, a1, b2, a2.
  const __m128 pb1 = _mm_loadu_ps(&b1->pos.x), pa1 = _mm_loadu_ps(&a1->pos.x);
  const __m128 pb2 = _mm_loadu_ps(&b2->pos.x), pa2 = _mm_loadu_ps(&a2->pos.x);
  const __m128 low1 = _mm_unpacklo_ps(pb1, pa1), high1 = _mm_unpackhi_ps(pb1, pa1);
  const __m128 low2 = _mm_unpacklo_ps(pb2, pa2), high2 = _mm_unpackhi_ps(pb2, pa2);
  const __m128 px = _mm_movelh_ps(low1, low2), py = _mm_movehl_ps(low2, low1);
  const __m128 pz = _mm_movelh_ps(high1, high2), ps = _mm_movehl_ps(high2, high1);
  const __m128 pt = _mm_setr_ps(b1->uv[1], a1->uv[1], b2->uv[1], a2->uv[1]);
  // QuadricEval, term by term in its order.
  __m128 e = _mm_mul_ps(_mm_mul_ps(KRZ_PAIR(q0a, q0b, 0), px), px);
  e = _mm_add_ps(e, _mm_mul_ps(_mm_mul_ps(KRZ_PAIR(twoQ0a, twoQ0b, 1), px), py));
  e = _mm_add_ps(e, _mm_mul_ps(_mm_mul_ps(KRZ_PAIR(twoQ0a, twoQ0b, 2), px), pz));
  e = _mm_add_ps(e, _mm_mul_ps(KRZ_PAIR(twoQ0a, twoQ0b, 3), px));
  e = _mm_add_ps(e, _mm_mul_ps(_mm_mul_ps(KRZ_PAIR(q4a, q4b, 0), py), py));
  e = _mm_add_ps(e, _mm_mul_ps(_mm_mul_ps(KRZ_PAIR(twoQ4a, twoQ4b, 1), py), pz));
  e = _mm_add_ps(e, _mm_mul_ps(KRZ_PAIR(twoQ4a, twoQ4b, 2), py));
  e = _mm_add_ps(e, _mm_mul_ps(_mm_mul_ps(KRZ_PAIR(q4a, q4b, 3), pz), pz));
  e = _mm_add_ps(e, _mm_mul_ps(KRZ_PAIR(twoQ8a, twoQ8b, 0), pz));
  e = _mm_add_ps(e, KRZ_PAIR(q8a, q8b, 1));
  const __m128 weight = KRZ_PAIR(q8a, q8b, 2);
  __m128 g = _mm_mul_ps(weight, TableSqrtLanes(SafeDivLanes(_mm_andnot_ps(_mm_set1_ps(-0.0f), e), weight)));
  const __m128 locked = _mm_castsi128_ps(_mm_setr_epi32(a1->locked ? -1 : 0, b1->locked ? -1 : 0,
                                                        a2->locked ? -1 : 0, b2->locked ? -1 : 0));
  g = _mm_or_ps(_mm_and_ps(locked, _mm_set1_ps(kInf)), _mm_andnot_ps(locked, g));
  __m128 texture = _mm_setzero_ps(), w = _mm_setzero_ps();
  if (m_hasTexture) {
    const __m128 t0 = KRZ_PAIR(tqa, tqb, 0);
    __m128 f = _mm_mul_ps(t0, _mm_add_ps(_mm_mul_ps(ps, ps), _mm_mul_ps(pt, pt)));
    f = _mm_sub_ps(f, _mm_mul_ps(two, _mm_add_ps(_mm_mul_ps(ps, KRZ_PAIR(tqa, tqb, 1)),
                                                 _mm_mul_ps(pt, KRZ_PAIR(tqa, tqb, 2)))));
    f = _mm_add_ps(f, KRZ_PAIR(tqa, tqb, 3));
    const __m128 root = TableSqrtLanes(SafeDivLanes(f, t0));
    const __m128 r = TableSqrtLanes(
        _mm_div_ps(_mm_mul_ps(_mm_mul_ps(t0, root), _mm_set1_ps(1.4142135f)), _mm_set1_ps(6.2831855f)));
    w = t0;
    texture = _mm_mul_ps(w, r);
  }
#undef KRZ_PAIR
  alignas(16) float costs[4];
  _mm_store_ps(costs, SafeDivLanes(_mm_add_ps(g, texture), _mm_add_ps(w, weight)));
  // The cheaper direction of each edge (b moves when they tie).
  Edge& first = m_edges[edge1];
  first.collapseVertex = costs[1] > costs[0] ? ia1 : ib1;
  first.priority = costs[1] > costs[0] ? costs[0] : costs[1];
  Edge& second = m_edges[edge2];
  second.collapseVertex = costs[3] > costs[2] ? ia2 : ib2;
  second.priority = costs[3] > costs[2] ? costs[2] : costs[3];
}

// The cost terms of count edges, two at a time.
void CMeshReduce::CostTerms(const uint32_t* edges, uint32_t count) {
  uint32_t i = 0;
  for (; i + 1 < count; i += 2) CostTermsPair(edges[i], edges[i + 1]);
  if (i < count) CostTermsPair(edges[i], edges[i]);
}

void CMeshReduce::CostTests(uint32_t edgeIndex) {
  Edge& edge = m_edges[edgeIndex];
  float cost = edge.priority;
  if (!std::isinf(cost)) {
    const uint32_t removed = edge.collapseVertex;
    const uint32_t first = edge.uses.head;
    const uint32_t kept = EndOf(first, 0) == removed ? EndOf(first, 1) : EndOf(first, 0);
    bool ok = CollapseTest(removed, kept);
    const Vertex& r = m_vertices[removed];
    const uint16_t* group = GroupOf(r);
    for (unsigned i = 0; ok && group && i < r.groupCount; ++i) {
      uint32_t copy = group[i];
      if (copy != removed) ok = CollapseTest(copy, kept);
    }
    if (!ok) cost *= 4;
  }
  edge.priority = std::isnan(cost) ? kInf : cost;
}

void CMeshReduce::Enqueue(uint32_t edgeIndex) {
  Edge& edge = m_edges[edgeIndex];
  int32_t bits = PriorityBits(edge.priority);
  if (m_heapIndex[edgeIndex] != kNone) HeapRemoveAt(m_heapIndex[edgeIndex]);
  HeapInsert(edgeIndex, bits);
}

void CMeshReduce::SetPriority(uint32_t edge, float priority) {
  m_edges[edge].priority = priority;
  Enqueue(edge);
}

bool CMeshReduce::Build(uint32_t fvf, unsigned vertexCount, const void* vertices,
                        unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                        const uint16_t* lockedVertices, const MeshAdjacency& adjacency,
                        float borderWeight, float seamWeight) {
  unsigned stride = GrFvfGetVertexSize(fvf);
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

  // Every array in one block, stores reserved once: one edge per index, one
  // face per triangle.
  m_edgeReserve = indexCount;
  m_faceReserve = m_triangleCount;
  const size_t triangles = m_triangleCount;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) m_block.Allocate();
    m_vertices = m_block.Take<Vertex>(vertexCount);
    m_points = m_block.Take<Point>(vertexCount);
    m_vertexUses = m_block.Take<Use>(6 * triangles);
    m_edgeUses = m_block.Take<Use>(3 * triangles);
    m_faceUses = m_block.Take<Use>(triangles);
    m_live = m_block.Take<bool>(triangles);
    m_corners = m_block.Take<uint16_t>(3 * triangles);
    m_edges = m_block.Take<Edge>(m_edgeReserve);
    m_faces = m_block.Take<Face>(m_faceReserve);
    m_heap = m_block.Take<HeapEntry>(m_edgeReserve);
    m_heapIndex = m_block.Take<uint32_t>(m_edgeReserve);
    m_edgeList = m_block.Take<uint32_t>(m_edgeReserve);
    m_planes = m_block.Take<MathPlane>(triangles);
    m_areas = m_block.Take<float>(triangles);
    m_faceListAt = m_block.Take<uint32_t>(size_t(vertexCount) + 1);
    m_faceList = m_block.Take<uint32_t>(3 * triangles);
    m_edgeTable.Take(&m_block, m_edgeReserve);
    m_faceTable.Take(&m_block, m_faceReserve);
  }

  // 1. Vertices.
  const auto* bytes = static_cast<const uint8_t*>(vertices);
  for (unsigned v = 0; v < vertexCount; ++v) {
    Vertex& vertex = m_vertices[v];
    vertex = Vertex{};
    vertex.uses = kEmptyRing;
    std::memcpy(&vertex.pos, bytes + size_t(v) * stride, 12);
    if (m_hasTexture) std::memcpy(vertex.uv, bytes + size_t(v) * stride + uvOffset, 8);
  }
  // 2. Welded groups from the shared blocks; a vertex in two blocks is refused.
  const TArray<uint16_t>& shared = adjacency.shared;
  m_shared = shared.Data();
  for (unsigned i = 0; i < shared.Count();) {
    unsigned count = shared[i];
    if (count == 0 || count > shared.Count() - i - 1) return false;
    const uint16_t* members = shared.Data() + i + 1;
    for (unsigned k = 0; k < count; ++k) {
      if (members[k] >= vertexCount) return false;
      Vertex& member = m_vertices[members[k]];
      if (member.groupAt) return false;
      member.groupAt = i + 2;
      member.groupCount = uint16_t(count);
    }
    i += count + 1;
  }

  // 3. The faces' uses of vertices, edges and faces.
  for (unsigned v = 0; v < vertexCount; ++v) {
    std::memcpy(&m_points[v].pos, &m_vertices[v].pos, sizeof(Vec3));
    std::memcpy(m_points[v].uv, m_vertices[v].uv, sizeof(m_points[v].uv));
  }
  // Every use starts its record's ring here, so a use is appended as it is
  // made, with the ends and corners at hand instead of read back; each edge
  // or face is made at its first use, in use order.
  MathPlane* planes = m_planes;
  float* areas = m_areas;
  Vertex* vertexRecords = m_vertices;
  Use* vertexUses = m_vertexUses;
  Use* edgeUses = m_edgeUses;
  Use* faceUses = m_faceUses;
  uint16_t* corners = m_corners;
  const int32_t* across = adjacency.adjacency.Data();
  const int32_t* weldedAcross = adjacency.weldedAdjacency.Data();
  // The table slots of the triangle a few ahead are loaded early: the probes
  // of the edges and the face are the random accesses of this loop.
  constexpr unsigned kAhead = 8;
  for (unsigned t = 0; t < m_triangleCount; ++t) {
    if (t + kAhead < m_triangleCount) {
      const uint16_t* ahead = indices + 3 * (t + kAhead);
      m_edgeTable.Prefetch(EdgeKey(ahead[0], ahead[1]));
      m_edgeTable.Prefetch(EdgeKey(ahead[1], ahead[2]));
      m_edgeTable.Prefetch(EdgeKey(ahead[2], ahead[0]));
      m_faceTable.Prefetch(FaceKey(ahead[0], ahead[1], ahead[2]));
    }
    m_live[t] = true;
    const uint16_t corner[3] = {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};
    for (unsigned k = 0; k < 3; ++k) {
      const uint32_t eu = 3 * t + k;
      const uint32_t a = corner[k], b = corner[k == 2 ? 0 : k + 1];
      vertexUses[2 * eu].owner = a;
      RingAppend(vertexUses, vertexRecords[a].uses, 2 * eu);
      vertexUses[2 * eu + 1].owner = b;
      RingAppend(vertexUses, vertexRecords[b].uses, 2 * eu + 1);
      corners[eu] = uint16_t(a);
      const uint32_t key = EdgeKey(a, b);
      CMeshKeyTable::Slot* slot = m_edgeTable.Locate(key);
      uint32_t edge = slot->value;
      if (edge == kNone) {
        edge = MakeEdge(key);
        if (edge == kNone) return false;
        *slot = CMeshKeyTable::Slot{key, edge};
      }
      edgeUses[eu].owner = edge;
      Edge& record = m_edges[edge];
      RingAppend(edgeUses, record.uses, eu);
      if (weldedAcross[eu] == -1) record.flags |= EDGE_BORDER;
      if (across[eu] != weldedAcross[eu]) record.flags |= EDGE_SEAM;
    }
    const uint32_t face = FindOrMakeFace(corner[0], corner[1], corner[2]);
    if (face == kNone) return false;
    faceUses[t].owner = face;
    RingAppend(faceUses, m_faces[face].uses, t);
    const Vec3& p0 = vertexRecords[corner[0]].pos;
    const Vec3& p1 = vertexRecords[corner[1]].pos;
    const Vec3& p2 = vertexRecords[corner[2]].pos;
    MathPlane& p = planes[t];
    p = MathPlaneFromPointsInline(p0, p1, p2);
    Vec3 cross = MathVec3Cross(Sub(p1, p0), Sub(p2, p0));
    float area = 0.5f * std::sqrt(MathVec3Dot(cross, cross));
    areas[t] = area;
    float quadric[11];
    QuadricFromPlane(quadric, p.nx, p.ny, p.nz, p.distance, area, area);
    for (uint32_t v : corner) {
      float* q = vertexRecords[v].q;  // read once: the stores could otherwise reach the member
      for (int i = 0; i < 11; ++i) q[i] += quadric[i];
    }
  }
  // 4. Texture quadrics, weighted by the faces' areas so far.
  if (m_hasTexture) {
    for (unsigned v = 0; v < vertexCount; ++v) {
      Vertex& vertex = m_vertices[v];
      float weight = vertex.q[10], u = vertex.uv[0], w = vertex.uv[1];
      vertex.tq[0] = weight;
      vertex.tq[1] = weight * u;
      vertex.tq[2] = weight * w;
      vertex.tq[3] = weight * (u * u + w * w);
    }
  }
  // 5. Border and seam constraints: a plane through the edge, perpendicular
  // to each face on it. Edges in creation order (none was freed yet).
  for (uint32_t e = 0; e < m_edgeUsed; ++e) {
    const Edge& edge = m_edges[e];
    if (!(edge.flags & (EDGE_BORDER | EDGE_SEAM))) continue;
    float scale = ((edge.flags & EDGE_BORDER) ? borderWeight : 0.0f) +
                  ((edge.flags & EDGE_SEAM) ? seamWeight : 0.0f);
    const uint32_t ia = EndOf(edge.uses.head, 0), ib = EndOf(edge.uses.head, 1);
    Vertex* a = &m_vertices[ia];
    Vertex* b = &m_vertices[ib];
    Vec3 along = Sub(b->pos, a->pos);
    for (uint32_t eu = edge.uses.head; eu != kNone; eu = m_edgeUses[eu].next) {
      unsigned t = eu / 3;
      const MathPlane& p = planes[t];
      Vec3 normal = MathVec3Cross(Vec3{p.nx, p.ny, p.nz}, along);
      MathVec3Normalize(&normal);
      float d = -MathVec3Dot(normal, a->pos);
      float quadric[11];
      QuadricFromPlane(quadric, normal.x, normal.y, normal.z, d, areas[t] * scale, areas[t]);
      for (int i = 0; i < 11; ++i) {
        a->q[i] += quadric[i];
        if (b != a) b->q[i] += quadric[i];
      }
    }
  }
  // 6. Welded groups share the sums of their quadrics.
  for (unsigned i = 0; i < shared.Count(); i += shared[i] + 1u) {
    unsigned count = shared[i];
    const uint16_t* members = shared.Data() + i + 1;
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

uint32_t CMeshReduce::NearestCopy(uint32_t kept, uint32_t mover) {
  uint32_t best = kNone;
  float bestDist = 0;
  const Vertex& m = m_vertices[mover];
  auto consider = [&](uint32_t copy) {
    const Vertex& c = m_vertices[copy];
    if (c.removed || copy == mover) return;
    float du = c.uv[0] - m.uv[0], dv = c.uv[1] - m.uv[1];
    float dist = du * du + dv * dv;
    if (best == kNone || dist < bestDist) {
      best = copy;
      bestDist = dist;
    }
  };
  consider(kept);
  const Vertex& k = m_vertices[kept];
  const uint16_t* group = GroupOf(k);
  for (unsigned i = 0; group && i < k.groupCount; ++i) consider(group[i]);
  return best;
}

void CMeshReduce::Reduce(bool byCost, float threshold, unsigned maxCollapses) {
  // Edges in creation order (none was freed yet). No ring changes in this
  // pass: the collapse tests take the faces round each vertex from its list.
  ListFaces();
  for (uint32_t e = 0; e < m_edgeUsed; ++e) m_edgeList[e] = e;
  CostTerms(m_edgeList, m_edgeUsed);
  for (uint32_t e = 0; e < m_edgeUsed; ++e) {
    CostTests(e);
    Enqueue(e);
  }
  m_faceListAt = nullptr;
  unsigned collapses = 0;
  while (!m_failed && m_heapCount) {
    const uint32_t taken = m_heap[0].edge;
    const float takenPriority = m_edges[taken].priority;
    if (byCost && !(takenPriority < threshold)) break;
    if (!byCost && collapses >= maxCollapses) break;
    HeapRemoveAt(0);
    if (std::isinf(takenPriority)) break;

    const uint32_t head = m_edges[taken].uses.head;
    const uint32_t first = EndOf(head, 0);
    const uint32_t second = EndOf(head, 1);
    const bool removeFirst = m_edges[taken].collapseVertex == first;
    const uint32_t removed = removeFirst ? first : second;
    const uint32_t kept = removeFirst ? second : first;
    const Vertex& firstVertex = m_vertices[first];
    const Vertex& secondVertex = m_vertices[second];

    // 4. The parallel edges between the two ends' welded copies.
    m_parallel.Clear();
    const uint16_t* firstGroup = GroupOf(firstVertex);
    const uint16_t* secondGroup = GroupOf(secondVertex);
    unsigned firstCopies = firstGroup ? firstVertex.groupCount : 1;
    unsigned secondCopies = secondGroup ? secondVertex.groupCount : 1;
    for (unsigned i = 0; i < firstCopies; ++i) {
      uint32_t a = firstGroup ? firstGroup[i] : first;
      for (unsigned j = 0; j < secondCopies; ++j) {
        uint32_t b = secondGroup ? secondGroup[j] : second;
        uint32_t edge = a == b ? kNone : FindEdge(a, b);
        if (edge == kNone) continue;
        m_edges[edge].collapseVertex = removeFirst ? a : b;
        m_parallel.Push({removeFirst ? a : b, removeFirst ? b : a, edge});
      }
    }
    uint32_t higher = kNone;
    for (const Parallel& p : m_parallel) {
      if (m_edges[p.edge].priority > takenPriority) {
        higher = p.edge;
        break;
      }
    }
    if (higher != kNone) {
      SetPriority(taken, m_edges[higher].priority);
      continue;
    }
    // A locked copy on the removed side cannot move: this edge never collapses.
    const Vertex& removedVertex = m_vertices[removed];
    bool blocked = removedVertex.locked;
    for (const Parallel& p : m_parallel) blocked = blocked || m_vertices[p.removed].locked;
    const uint16_t* removedGroup = GroupOf(removedVertex);
    for (unsigned i = 0; removedGroup && i < removedVertex.groupCount; ++i)
      blocked = blocked || m_vertices[removedGroup[i]].locked;
    if (blocked) {
      SetPriority(taken, kInf);
      continue;
    }
    // 5. Collapse each parallel edge still present.
    for (const Parallel& p : m_parallel) {
      if (m_vertices[p.removed].removed || m_vertices[p.kept].removed) continue;
      uint32_t edge = FindEdge(p.removed, p.kept);
      if (edge == kNone) continue;
      while (m_edges[edge].uses.head != kNone) DeleteFaceUse(m_edges[edge].uses.head / 3);
      Move(p.removed, p.kept);
    }
    // 6. Every copy of the removed vertex onto the kept vertex's copy with the
    // nearest texture pair.
    for (unsigned i = 0; removedGroup && i < removedVertex.groupCount; ++i) {
      uint32_t copy = removedGroup[i];
      uint32_t target = NearestCopy(kept, copy);
      if (target != kNone) Move(copy, target);
    }
    ++collapses;
  }
}

void CMeshReduce::Output(TArray<uint16_t>* out) const {
  if (m_failed) {
    for (unsigned i = 0; i < m_triangleCount * 3; ++i) out->Push(m_indices[i]);
    return;
  }
  for (unsigned t = 0; t < m_triangleCount; ++t) {
    if (!m_live[t]) continue;
    for (unsigned k = 0; k < 3; ++k) out->Push(uint16_t(CornerOf(t, k)));
  }
}

}  // namespace

bool MeshReduceToCost(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
                      const uint16_t* indices, unsigned lockedCount, const uint16_t* lockedVertices,
                      const MeshAdjacency& adjacency, float threshold, float borderWeight,
                      float seamWeight, TArray<uint16_t>* out) {
  auto reduce = std::make_unique<CMeshReduce>();
  if (!reduce->Build(fvf, vertexCount, vertices, indexCount, indices, lockedCount, lockedVertices,
                    adjacency, borderWeight, seamWeight))
    return false;
  reduce->Reduce(true, threshold, 0);
  reduce->Output(out);
  return true;
}

bool MeshReduceToCount(uint32_t fvf, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                       const uint16_t* lockedVertices, const MeshAdjacency& adjacency,
                       unsigned targetTriangles, float borderWeight, float seamWeight,
                       TArray<uint16_t>* out) {
  auto reduce = std::make_unique<CMeshReduce>();
  if (!reduce->Build(fvf, vertexCount, vertices, indexCount, indices, lockedCount, lockedVertices,
                    adjacency, borderWeight, seamWeight))
    return false;
  unsigned triangles = indexCount / 3;
  unsigned collapses = targetTriangles < triangles ? (triangles - targetTriangles) / 2 : 0;
  reduce->Reduce(false, 0, collapses);
  reduce->Output(out);
  return true;
}
