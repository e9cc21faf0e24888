/*
 * Expands cloth records from packed model data into a fuller form that also holds springs and,
 * where possible, a reduced second level. MdlClothExpandSection walks the records with one cursor;
 * ExpandRecord checks a record, builds its second level, makes the springs of both levels and only
 * then writes. Locked vertices come first in the vertex buffer and keep their numbers throughout,
 * so "v < lockCount" is the test for a locked one. Bad input fails the whole section, while a
 * second level that cannot be built or validated is merely dropped through a flag.
 */
#include "engine/model/mdlcloth.h"

#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "base/rtl/log.h"
#include "engine/gr/grfvf.h"
#include "engine/model/mdlformat.h"
#include "engine/services/meshreduce/meshreduce.h"

namespace {

constexpr float kClothWeldTolerance = 0.1f;
// Pairs this close or closer get no spring, which also drops a pair made of one vertex twice.
constexpr float kMinSpringLength = 0.001f;

// Filled by memcpy from the start of a vertex, so it must stay three packed floats in this order.
struct Vec {
  float x, y, z;
};

// Copies instead of casting, because the vertex bytes need not be aligned for floats. The position
// must be the first 12 bytes of the vertex.
inline Vec PositionOf(const uint8_t* vertices, unsigned vertexSize, unsigned v) {
  Vec p;
  std::memcpy(&p, vertices + size_t(v) * vertexSize, sizeof(p));
  return p;
}
inline Vec Sub(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec Cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Vec& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// Half the length of the cross product, so the area is never negative, whichever way the corners
// wind.
inline float Area(const Vec& x, const Vec& y, const Vec& z) {
  return 0.5f * Length(Cross(Sub(y, x), Sub(z, x)));
}

// An ordered set of vertex pairs (smaller, larger), in order of first insertion.
class CPairSet {
 public:
  // Sorting the two ends makes both directions of an edge one entry: (7, 3) and (3, 7) both give
  // the key 0x00030007 and are stored once as (3, 7). A pair of equal ends is kept.
  void Add(uint16_t a, uint16_t b) {
    if (a > b) std::swap(a, b);
    if (m_seen.insert(uint32_t(a) << 16 | b).second) m_pairs.push_back({a, b});
  }
  const std::vector<std::pair<uint16_t, uint16_t>>& Pairs() const { return m_pairs; }

 private:
  // Only answers whether a pair is new; the vector beside it keeps the order, so the output does
  // not depend on hashing.
  std::unordered_set<uint32_t> m_seen;
  std::vector<std::pair<uint16_t, uint16_t>> m_pairs;
};

// The second level: the reduced list and the renumbering.
struct Level2 {
  std::vector<uint8_t> vertices;        // renumbered vertex buffer
  std::vector<uint16_t> indices1;       // renumbered level-1 indices
  std::vector<uint16_t> indices2;       // renumbered level-2 indices
  std::vector<uint16_t> remap;          // old vertex -> new
  unsigned vertexCount = 0;             // locked vertices and those of level 2
  // Row k - vertexCount belongs to dropped vertex k, and the triangles below use the same rows.
  std::vector<float> weights;           // (V - vertexCount) x 3
  std::vector<uint16_t> triangles;      // (V - vertexCount) x 3
};

// Fails only when the reduction fails, before any renumbering. The caller must have made sure that
// each simulated vertex is used by an index; an unused one would keep the remap value 0xFFFF and
// leave a zeroed slot in the new buffer.
bool BuildLevel2(unsigned vertexCount, unsigned vertexSize, uint32_t fvf, const uint8_t* vertices,
                 unsigned indexCount, const uint16_t* indices, unsigned lockCount,
                 const MeshAdjacency& adjacency, Level2* out) {
  // The locked vertices are simply the first lockCount numbers, listed for the reducer.
  std::vector<uint16_t> locked(lockCount);
  for (unsigned i = 0; i < lockCount; ++i) locked[i] = uint16_t(i);
  TArray<uint16_t> reduced;
  if (!MeshReduceToCount(fvf, vertexCount, vertices, indexCount, indices, lockCount, locked.data(),
                         adjacency, indexCount / 6, 100, 100, &reduced))
    return false;

  // Renumber: locked vertices keep their place, then the vertices of level 2,
  // then the rest, in order of first use.
  constexpr uint16_t kNone = 0xFFFF;
  // 0xFFFF can mark "no number yet" because the vertex count comes from a 16-bit field, so the
  // highest real number is 65534.
  out->remap.assign(vertexCount, kNone);
  out->vertices.assign(size_t(vertexCount) * vertexSize, 0);
  unsigned next = lockCount;
  for (unsigned i = 0; i < lockCount; ++i) {
    out->remap[i] = uint16_t(i);
    std::memcpy(&out->vertices[size_t(i) * vertexSize], vertices + size_t(i) * vertexSize, vertexSize);
  }
  // Gives a vertex the next free number on first use and copies its data there at once, so the
  // buffer and the remap cannot disagree.
  auto renumber = [&](uint16_t v) {
    if (out->remap[v] == kNone) {
      out->remap[v] = uint16_t(next);
      std::memcpy(&out->vertices[size_t(next) * vertexSize], vertices + size_t(v) * vertexSize,
                  vertexSize);
      ++next;
    }
    return out->remap[v];
  };
  out->indices2.clear();
  // Level 2 has to be renumbered before level 1: this packs its vertices right behind the locked
  // ones, so that the second level needs only a prefix of the shared buffer.
  for (uint16_t v : reduced) out->indices2.push_back(renumber(v));
  out->indices1.clear();
  for (unsigned i = 0; i < indexCount; ++i) out->indices1.push_back(renumber(indices[i]));
  // With 4 locked vertices, 10 in all and 3 simulated ones in level 2, those three become 4, 5 and
  // 6. The largest index plus one is then 7, and vertices 7 to 9 are the dropped ones that need
  // transitions.
  unsigned largest = 0;
  for (uint16_t v : out->indices2) largest = std::max<unsigned>(largest, v + 1u);
  out->vertexCount = largest;

  // Transitions: each dropped vertex follows the level-2 triangle whose
  // barycentric reconstruction lies nearest (the first on equal distances). A
  // degenerate triangle with the vertex on its line (weights 0/0) is skipped;
  // when every triangle is skipped the first one takes weights (1, 0, 0).
  out->weights.clear();
  out->triangles.clear();
  const uint8_t* renumbered = out->vertices.data();
  for (unsigned k = out->vertexCount; k < vertexCount; ++k) {
    float weights[3];
    uint16_t triangle[3];
    MdlClothTransition(renumbered + size_t(k) * vertexSize, renumbered, vertexSize,
                       unsigned(out->indices2.size()), out->indices2.data(), weights, triangle);
    out->weights.insert(out->weights.end(), weights, weights + 3);
    out->triangles.insert(out->triangles.end(), triangle, triangle + 3);
  }
  return true;
}

}  // namespace

// Weights come from the areas of the three triangles that the point forms with the edges. For
// corners (0,0,0), (4,0,0), (0,4,0) and the point (1,1,0) the areas are 4, 2, 2, so the weights
// are 0.5, 0.25, 0.25 and rebuild the point exactly. The areas carry no sign, so a point outside
// is rebuilt somewhere inside the triangle, and the distance between the two ranks the candidates.
void MdlClothTransition(const uint8_t* position, const uint8_t* vertices, unsigned vertexSize,
                        unsigned indexCount, const uint16_t* indices, float weights[3],
                        uint16_t triangle[3]) {
  Vec p;
  std::memcpy(&p, position, sizeof(p));
  bool found = false;
  float best = 0;
  // The fallback is set up first and survives if no triangle qualifies. With fewer than three
  // indices the triangle stays (0, 0, 0).
  weights[0] = 1;
  weights[1] = weights[2] = 0;
  triangle[0] = triangle[1] = triangle[2] = 0;
  if (indexCount >= 3) std::memcpy(triangle, indices, 3 * sizeof(uint16_t));
  for (unsigned t = 0; t + 3 <= indexCount; t += 3) {
    const uint16_t* tri = indices + t;
    Vec a = PositionOf(vertices, vertexSize, tri[0]), b = PositionOf(vertices, vertexSize, tri[1]),
        c = PositionOf(vertices, vertexSize, tri[2]);
    float wa = Area(p, b, c), wb = Area(p, c, a), wc = Area(p, a, b);
    float s = wa + wb + wc;
    // Written as a negation so that a NaN sum is skipped as well as a zero one.
    if (!(s > 0) || !std::isfinite(s)) continue;
    wa /= s;
    wb /= s;
    wc /= s;
    Vec r = {wa * a.x + wb * b.x + wc * c.x, wa * a.y + wb * b.y + wc * c.y, wa * a.z + wb * b.z + wc * c.z};
    Vec d = Sub(r, p);
    float distSq = d.x * d.x + d.y * d.y + d.z * d.z;
    // The strict comparison keeps the earlier triangle on a tie.
    if (!found || distSq < best) {
      found = true;
      best = distSq;
      weights[0] = wa;
      weights[1] = wb;
      weights[2] = wc;
      std::memcpy(triangle, tri, 3 * sizeof(uint16_t));
    }
  }
}

// Collects the triangle edges and, with bend set, the pairs of corners facing each other across a
// shared edge, then measures them. Results are appended, two entries in pairs for each one in
// lengths. On false the arrays may already hold some springs.
bool MdlClothSprings(unsigned vertexCount, unsigned vertexSize, const uint8_t* vertices,
                     unsigned indexCount, const uint16_t* indices, unsigned lockCount,
                     const MeshAdjacency& adjacency, bool bend, TArray<uint16_t>* pairs,
                     TArray<float>* lengths) {
  (void)vertexCount;
  CPairSet set;
  unsigned triangles = indexCount / 3;
  for (unsigned t = 0; t < triangles; ++t) {
    const uint16_t* tri = indices + 3 * t;
    for (unsigned k = 0; k < 3; ++k) set.Add(tri[k], tri[(k + 1) % 3]);
    if (!bend) continue;
    for (unsigned k = 0; k < 3; ++k) {
      // Entry 3 * t + k names the triangle across the edge from corner k to the next corner. A
      // table of another size counts as having no neighbours.
      int32_t other = adjacency.adjacency.Count() == indexCount ? adjacency.adjacency[3 * t + k] : -1;
      if (other < 0 || unsigned(other) >= triangles) continue;
      // For triangles (0, 1, 2) and (2, 1, 3) the shared edge is 1-2, mine is 0 and the
      // neighbour's remaining corner is 3, giving the pair (0, 3). The neighbour finds the same
      // pair from its side, and the set keeps it once.
      uint16_t a = tri[k], b = tri[(k + 1) % 3], mine = tri[(k + 2) % 3];
      const uint16_t* theirs = indices + 3 * unsigned(other);
      for (unsigned j = 0; j < 3; ++j) {
        if (theirs[j] == a || theirs[j] == b) continue;
        // Two triangles over the same three vertices have no second corner to pair with.
        if (theirs[j] != mine) set.Add(mine, theirs[j]);
        break;
      }
    }
  }
  for (const auto& [a, b] : set.Pairs()) {
    // A pair with both ends locked gets no spring.
    if (a < lockCount && b < lockCount) continue;
    float length = Length(Sub(PositionOf(vertices, vertexSize, a), PositionOf(vertices, vertexSize, b)));
    // Finite positions can still overflow when squared: ends 2e19 apart give 4e38, beyond the
    // float range.
    if (!std::isfinite(length)) return false;
    if (length <= kMinSpringLength) continue;
    pairs->Push(a);
    pairs->Push(b);
    lengths->Push(length);
  }
  return true;
}

// Accepts a level only if each locked vertex is used by a triangle and each edge can be reached
// from a locked vertex along other edges. A mesh with no triangles or no locked vertices is
// refused.
bool MdlClothValidate(unsigned level2VertexCount, unsigned indexCount, const uint16_t* indices,
                      unsigned lockCount) {
  if (indexCount == 0 || indexCount % 3 || lockCount == 0) return false;
  // The marks must cover the largest index as well as the locked vertices, since the given count
  // may be lower than either.
  unsigned vertexCount = level2VertexCount;
  for (unsigned i = 0; i < indexCount; ++i) vertexCount = std::max<unsigned>(vertexCount, indices[i] + 1u);
  std::vector<uint8_t> used(std::max(vertexCount, lockCount), 0);
  for (unsigned i = 0; i < indexCount; ++i) used[indices[i]] = 1;
  for (unsigned v = 0; v < lockCount; ++v)
    if (!used[v]) return false;

  // The unique edges in order of first appearance, and each vertex's edges.
  CPairSet set;
  for (unsigned i = 0; i < indexCount; i += 3)
    for (unsigned k = 0; k < 3; ++k) set.Add(indices[i + k], indices[i + (k + 1) % 3]);
  const auto& edges = set.Pairs();
  std::vector<std::vector<unsigned>> around(used.size());
  for (unsigned e = 0; e < edges.size(); ++e) {
    around[edges[e].first].push_back(e);
    // An edge from a vertex to itself is listed once.
    if (edges[e].second != edges[e].first) around[edges[e].second].push_back(e);
  }
  std::vector<uint8_t> edgeMarked(edges.size(), 0), entered(used.size(), 0);
  std::vector<unsigned> stack;
  // Flood fill with an explicit stack. A vertex is marked when pushed, so it is pushed at most
  // once, even if several locked vertices lead to it.
  for (unsigned start = 0; start < lockCount; ++start) {
    if (entered[start]) continue;
    entered[start] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      unsigned v = stack.back();
      stack.pop_back();
      for (unsigned e : around[v]) {
        edgeMarked[e] = 1;
        unsigned other = edges[e].first == v ? edges[e].second : edges[e].first;
        if (!entered[other]) {
          entered[other] = 1;
          stack.push_back(other);
        }
      }
    }
  }
  // An edge left unmarked lies in a piece of cloth without any locked vertex; the first one is
  // logged and decides the result.
  for (unsigned e = 0; e < edges.size(); ++e) {
    if (edgeMarked[e]) continue;
    LogMsgA(2, "Cloth edge (%u, %u) is not connected to a locked vertex.", unsigned(edges[e].first),
            unsigned(edges[e].second));
    return false;
  }
  return true;
}

namespace {

// Appends one expanded record to out. Writing starts after the last check, so a record that fails
// adds nothing of its own.
bool ExpandRecord(MdlCursor* section, TArray<uint8_t>* out) {
  const uint8_t* head = section->Take(MDL_DL_CLOTH_HEAD_BYTES);
  if (!head) return false;
  uint32_t n0 = LoadU32(head + MDL_DL_CLOTH_OFS_N0), n1 = LoadU32(head + MDL_DL_CLOTH_OFS_N1);
  uint8_t flags = head[MDL_DL_CLOTH_OFS_FLAGS];
  unsigned texSets = head[MDL_DL_CLOTH_OFS_TEXSETS];
  unsigned vertexCount = LoadU16(head + MDL_DL_CLOTH_OFS_VERTEX_COUNT);
  uint32_t indexCount = LoadU32(head + MDL_DL_CLOTH_OFS_INDEX_COUNT);
  unsigned lockCount = LoadU16(head + MDL_DL_CLOTH_OFS_LOCK_COUNT);
  unsigned colliders = head[MDL_DL_CLOTH_OFS_COLLIDERS];
  unsigned softLocks = LoadU16(head + MDL_DL_CLOTH_OFS_SOFT_LOCKS);
  if (lockCount > vertexCount || texSets > GR_FVF_MAX_TEXCOORDS || indexCount % 3) return false;
  // One word per vertex or only per locked vertex, depending on the flag.
  unsigned words = (flags & MDL_CLOTH_FLAG_ALL_WORDS) ? vertexCount : lockCount;
  // The record's own size must lie inside the section.
  uint64_t body = MdlDlClothBytes(n0, n1, flags, uint8_t(texSets), uint16_t(vertexCount), indexCount,
                                  uint16_t(lockCount), uint8_t(colliders), uint16_t(softLocks)) -
                  MDL_DL_CLOTH_HEAD_BYTES;
  if (!section->Has(body, 1)) return false;
  const unsigned vertexSize = unsigned(MDL_CLOTH_VERTEX_BASE_BYTES + MDL_CLOTH_TEXSET_BYTES * texSets);
  // The sum is taken in 64 bits, since two 32-bit counts could wrap.
  const uint8_t* lists = section->Take(uint64_t(n0) + n1, 4);
  const uint8_t* vertexWords = section->Take(words, 4);
  const uint8_t* vertices = section->Take(vertexCount, vertexSize);
  const uint8_t* indexBytes = section->Take(indexCount, MDL_INDEX_BYTES);
  const uint8_t* colliderBytes = section->Take(colliders, MDL_CLOTH_COLLIDER_BYTES);
  const uint8_t* softLockBytes = section->Take(softLocks, MDL_DL_SOFT_LOCK_BYTES);
  if (section->Failed()) return false;

  std::vector<uint16_t> indices(indexCount);
  for (uint32_t i = 0; i < indexCount; ++i) {
    indices[i] = LoadU16(indexBytes + 2 * size_t(i));
    // The later steps use the indices to address vertices without another check.
    if (indices[i] >= vertexCount) return false;
  }
  for (unsigned v = 0; v < vertexCount; ++v) {
    float pos[3];
    std::memcpy(pos, vertices + size_t(v) * vertexSize, sizeof(pos));
    if (!std::isfinite(pos[0]) || !std::isfinite(pos[1]) || !std::isfinite(pos[2])) return false;
  }
  for (unsigned s = 0; s < softLocks; ++s) {
    unsigned v = LoadU16(softLockBytes + MDL_DL_SOFT_LOCK_BYTES * s);
    // A soft lock must name a simulated vertex, because its weight is stored at the vertex number
    // minus lockCount.
    if (v < lockCount || v >= vertexCount) return false;
  }
  // The expanded head holds the counts in u32 and u16 fields.
  if (indexCount > UINT32_MAX || colliders > 0xFF) return false;

  // With no simulated vertices there is nothing to reduce.
  if (vertexCount == lockCount) flags |= MDL_CLOTH_FLAG_NO_LEVEL2;
  const uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(texSets);
  MeshAdjacency adjacency;
  MeshReduceBuildAdjacency(vertexSize, vertexCount, vertices, indexCount, indices.data(),
                           kClothWeldTolerance, &adjacency);

  // An unused simulated vertex cannot be renumbered: no second level then.
  if (!(flags & MDL_CLOTH_FLAG_NO_LEVEL2)) {
    std::vector<uint8_t> used(vertexCount, 0);
    for (uint16_t v : indices) used[v] = 1;
    for (unsigned v = lockCount; v < vertexCount; ++v)
      if (!used[v]) {
        flags |= MDL_CLOTH_FLAG_NO_LEVEL2;
        break;
      }
  }

  Level2 level2;
  const uint8_t* finalVertices = vertices;
  const uint16_t* indices1 = indices.data();
  std::vector<uint16_t> remap;
  if (!(flags & MDL_CLOTH_FLAG_NO_LEVEL2)) {
    if (BuildLevel2(vertexCount, vertexSize, fvf, vertices, indexCount, indices.data(), lockCount,
                    adjacency, &level2)) {
      finalVertices = level2.vertices.data();
      indices1 = level2.indices1.data();
      // A remap that stays empty means the original numbering is in use; the code below relies on
      // this.
      remap = level2.remap;
    } else {
      flags |= MDL_CLOTH_FLAG_NO_LEVEL2;
    }
  }
  auto newIndex = [&remap](unsigned v) { return remap.empty() ? v : unsigned(remap[v]); };

  // Soft lock weights, one per simulated vertex.
  std::vector<float> softWeights;
  if (softLocks && vertexCount > lockCount) {
    softWeights.assign(vertexCount - lockCount, 0.0f);
    for (unsigned s = 0; s < softLocks; ++s) {
      const uint8_t* record = softLockBytes + MDL_DL_SOFT_LOCK_BYTES * s;
      // With 4 locked vertices, a soft lock on old vertex 9 that became 5 lands in slot 1. A byte
      // of 51 gives 0.2 and 255 gives 1. If a vertex is named twice, the later record wins.
      softWeights[newIndex(LoadU16(record)) - lockCount] = float(record[2]) / 255.0f;
    }
  }

  // Springs of level 1 over the final buffer.
  MeshReduceBuildAdjacency(vertexSize, vertexCount, finalVertices, indexCount, indices1,
                           kClothWeldTolerance, &adjacency);
  const bool bend = head[MDL_DL_CLOTH_OFS_BEND] != 0;
  TArray<uint16_t> springs1, springs2;
  TArray<float> lengths1, lengths2;
  if (!MdlClothSprings(vertexCount, vertexSize, finalVertices, indexCount, indices1, lockCount,
                       adjacency, bend, &springs1, &lengths1))
    return false;
  unsigned level2VertexCount = 0;
  const uint16_t* indices2 = nullptr;
  unsigned indexCount2 = 0;
  if (!(flags & MDL_CLOTH_FLAG_NO_LEVEL2)) {
    level2VertexCount = level2.vertexCount;
    MeshAdjacency adjacency2;
    // The prefix of the buffer is enough, as no level-2 index reaches level2VertexCount.
    MeshReduceBuildAdjacency(vertexSize, level2VertexCount, finalVertices, unsigned(level2.indices2.size()),
                             level2.indices2.data(), kClothWeldTolerance, &adjacency2);
    if (!MdlClothSprings(level2VertexCount, vertexSize, finalVertices, unsigned(level2.indices2.size()),
                         level2.indices2.data(), lockCount, adjacency2, bend, &springs2, &lengths2))
      return false;
    // This also catches a reduction that lost a locked vertex or cut a piece loose.
    if (MdlClothValidate(level2VertexCount, unsigned(level2.indices2.size()), level2.indices2.data(),
                         lockCount)) {
      indices2 = level2.indices2.data();
      indexCount2 = unsigned(level2.indices2.size());
    } else {
      // Only the second level goes. The renumbered vertices and level-1 indices stay, because
      // springs1 was built over them.
      flags |= MDL_CLOTH_FLAG_NO_LEVEL2;
      springs2.Clear();
      lengths2.Clear();
    }
  }
  // Both spring counts are written as 16-bit fields.
  if (lengths1.Count() > 0xFFFF || lengths2.Count() > 0xFFFF) return false;
  const bool hasLevel2 = !(flags & MDL_CLOTH_FLAG_NO_LEVEL2);
  // Must match the rows made in BuildLevel2: 10 vertices with 7 in level 2 give 3 transitions, so
  // 9 weights and 9 indices.
  const unsigned transitions = hasLevel2 ? vertexCount - level2VertexCount : 0;

  // The fields and arrays follow one fixed order, and the counts in the head give the lengths of
  // the arrays behind it.
  MdlWriter w(out);
  w.Bytes(head, 12);  // n0, n1, material
  w.U8(flags);
  w.Bytes(head + MDL_DL_CLOTH_OFS_MASS, 7);  // mass, rigidness, bend, texture sets
  w.U16(uint16_t(vertexCount));
  w.U32(indexCount);
  w.U32(lockCount);
  w.U32(colliders);
  w.U16(uint16_t(softWeights.size()));
  w.U16(uint16_t(lengths1.Count()));
  w.U16(uint16_t(lengths2.Count()));
  w.U16(uint16_t(level2VertexCount));
  w.U32(indexCount2);
  w.Bytes(lists, (size_t(n0) + n1) * 4);
  if (remap.empty()) {
    w.Bytes(vertexWords, size_t(words) * 4);
  } else {
    // Words follow their vertices to the new numbers. If there are words for locked vertices only,
    // they keep their places, so the array is still large enough.
    std::vector<uint32_t> moved(words);
    for (unsigned i = 0; i < words; ++i) moved[newIndex(i)] = LoadU32(vertexWords + 4 * size_t(i));
    for (uint32_t word : moved) w.U32(word);
  }
  w.Bytes(finalVertices, size_t(vertexCount) * vertexSize);
  for (uint32_t i = 0; i < indexCount; ++i) w.U16(indices1[i]);
  w.Bytes(colliderBytes, size_t(colliders) * MDL_CLOTH_COLLIDER_BYTES);
  for (float weight : softWeights) w.F32(weight);
  for (uint16_t v : springs1) w.U16(v);
  for (float length : lengths1) w.F32(length);
  for (uint16_t v : springs2) w.U16(v);
  for (float length : lengths2) w.F32(length);
  for (unsigned i = 0; i < indexCount2; ++i) w.U16(indices2[i]);
  for (unsigned i = 0; i < transitions * 3; ++i) w.F32(level2.weights[i]);
  for (unsigned i = 0; i < transitions * 3; ++i) w.U16(level2.triangles[i]);
  return true;
}

}  // namespace

// On false, out may still hold the records expanded before the bad one. Bytes left over after the
// last record also count as failure.
bool MdlClothExpandSection(const uint8_t* data, size_t bytes, uint32_t count, TArray<uint8_t>* out) {
  MdlCursor section(data, bytes);
  for (uint32_t i = 0; i < count; ++i)
    if (!ExpandRecord(&section, out)) return false;
  return section.AtEnd();
}
