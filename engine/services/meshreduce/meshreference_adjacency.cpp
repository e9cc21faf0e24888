// The first form of the adjacency, kept for the tests only: the flat form in
// meshadjacency.cpp must give the same lists on every input.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "base/rtl/hash.h"
#include "engine/services/meshreduce/meshreference.h"

namespace {

struct WeldRecord {
  THashLink<WeldRecord> link;
  THashLink<WeldRecord> spaceLink;  // in the table of fine cells
  int64_t cell;
  int32_t space[3];  // the fine cell: each coordinate / (1.001 tolerance), rounded down
  float pos[3];
  int32_t head;  // first vertex of the record's list, -1 for none
  unsigned count;
};

struct DirEdge {
  THashLink<DirEdge> link;
  uint64_t key;
  int32_t triangle;
};

inline uint32_t MixKey(uint64_t key) {
  key ^= key >> 33;
  key *= 0xff51afd7ed558ccdull;
  key ^= key >> 33;
  return uint32_t(key);
}

inline unsigned SlotCountFor(unsigned records) {
  unsigned slots = 8;
  while (4 * slots < records && slots < (1u << 18)) slots <<= 1;
  return slots;
}

// The cell of a coordinate sum: computed in double, NaN counting as 0 and the
// value clamped to the 32-bit range before it becomes an integer.
int64_t CellOf(const float pos[3], double cellSize) {
  double cell = (double(pos[0]) + double(pos[1]) + double(pos[2])) / cellSize;
  if (std::isnan(cell)) return 0;
  if (cell > 2147483647.0) return 2147483647;
  if (cell < -2147483648.0) return -2147483648ll;
  return int64_t(cell);  // truncates toward zero
}

// The fine cell of a position: each coordinate divided by a little more than the tolerance,
// rounded down in double, NaN counting as 0, clamped to the 32-bit range.
void SpaceOf(const float pos[3], double tolerance, int32_t space[3]) {
  for (int k = 0; k < 3; ++k) {
    double c = std::floor(double(pos[k]) / tolerance);
    if (std::isnan(c)) c = 0;
    if (c > 2147483647.0) c = 2147483647.0;
    if (c < -2147483648.0) c = -2147483648.0;
    space[k] = int32_t(c);
  }
}

inline uint32_t SpaceHash(int64_t x, int64_t y, int64_t z) {
  return MixKey(uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y) * 0xC2B2AE3D27D4EB4Full ^
                uint64_t(z) * 0x165667B19E3779F9ull);
}

class CEdgeTable {
 public:
  explicit CEdgeTable(unsigned reserve)
      : m_table(MemberOffset(&DirEdge::link)), m_store(new DirEdge[reserve ? reserve : 1]) {
    m_table.SetSlotCount(SlotCountFor(reserve));
  }
  ~CEdgeTable() { HashDestroy(&m_table); }
  DirEdge* Find(uint64_t key) const {
    uint32_t hash = MixKey(key);
    for (DirEdge* e = m_table.FindFirst(hash); e; e = m_table.FindNext(e))
      if (e->key == key) return e;
    return nullptr;
  }
  // Adds key with triangle unless present; returns whether it was present.
  bool AddOnce(uint64_t key, int32_t triangle) {
    if (Find(key)) return true;
    DirEdge* e = &m_store[m_used++];
    e->key = key;
    e->triangle = triangle;
    m_table.Add(e, MixKey(key));
    return false;
  }
  int32_t TriangleOf(uint64_t key) const {
    DirEdge* e = Find(key);
    return e ? e->triangle : -1;
  }

 private:
  THash<DirEdge> m_table;
  std::unique_ptr<DirEdge[]> m_store;
  unsigned m_used = 0;
};

inline uint64_t PairKey(uint32_t a, uint32_t b) { return (uint64_t(a) << 32) | b; }

}  // namespace

int MeshReferenceBuildAdjacency(unsigned vertexSize, unsigned vertexCount, const void* vertices,
                             unsigned indexCount, const uint16_t* indices, float tolerance,
                             MeshAdjacency* result) {
  result->adjacency.SetCount(indexCount);
  result->weldedAdjacency.SetCount(indexCount);
  result->shared.Clear();
  for (unsigned i = 0; i < indexCount; ++i) {
    result->adjacency[i] = -1;
    result->weldedAdjacency[i] = -1;
  }
  bool valid = vertexSize >= 12 && indexCount % 3 == 0 && (vertexCount || !indexCount) &&
               (vertices || !vertexCount) && (indices || !indexCount);
  for (unsigned i = 0; valid && i < indexCount; ++i)
    if (indices[i] >= vertexCount) valid = false;
  if (!valid) return 0;

  // Indices are 16-bit, so no vertex beyond 65535 can be used or shared.
  unsigned weldCount = vertexCount < 0x10000 ? vertexCount : 0x10000;
  const double toleranceSq = double(tolerance) * double(tolerance);
  const double cellSize = 10.0 * double(tolerance);

  // 1. Welding, vertices in index order.
  std::unique_ptr<WeldRecord[]> records(new WeldRecord[weldCount ? weldCount : 1]);
  std::unique_ptr<uint32_t[]> indexMap(new uint32_t[weldCount ? weldCount : 1]);
  std::unique_ptr<int32_t[]> useNext(new int32_t[weldCount ? weldCount : 1]);
  unsigned recordCount = 0;
  THash<WeldRecord> welds(MemberOffset(&WeldRecord::link));
  welds.SetSlotCount(SlotCountFor(weldCount));
  const auto* bytes = static_cast<const uint8_t*>(vertices);
  // Records within the tolerance of a position lie in the 27 fine cells
  // around its own, so with a finite positive tolerance the search looks only
  // there; it picks the same record as a walk of the keys c - 1, c, c + 1 in
  // order, each key's records in creation order.
  const bool useSpace = tolerance > 0 && std::isfinite(tolerance);
  THash<WeldRecord> space(MemberOffset(&WeldRecord::spaceLink));
  if (useSpace) space.SetSlotCount(SlotCountFor(weldCount));
  for (unsigned v = 0; v < weldCount; ++v) {
    float pos[3];
    std::memcpy(pos, bytes + size_t(v) * vertexSize, sizeof(pos));
    int64_t cell = CellOf(pos, cellSize);
    WeldRecord* found = nullptr;
    auto within = [&](const WeldRecord* r) {
      double dx = double(pos[0]) - r->pos[0], dy = double(pos[1]) - r->pos[1],
             dz = double(pos[2]) - r->pos[2];
      return dx * dx + dy * dy + dz * dz <= toleranceSq;
    };
    int32_t fine[3] = {};
    if (useSpace) {
      SpaceOf(pos, double(tolerance) * 1.001, fine);
      int64_t bestRank = 3;
      for (int64_t x = int64_t(fine[0]) - 1; x <= int64_t(fine[0]) + 1; ++x)
        for (int64_t y = int64_t(fine[1]) - 1; y <= int64_t(fine[1]) + 1; ++y)
          for (int64_t z = int64_t(fine[2]) - 1; z <= int64_t(fine[2]) + 1; ++z) {
            uint32_t hash = SpaceHash(x, y, z);
            for (WeldRecord* r = space.FindFirst(hash); r; r = space.FindNext(r)) {
              if (r->space[0] != x || r->space[1] != y || r->space[2] != z) continue;
              int64_t rank = r->cell - cell + 1;
              if (rank < 0 || rank > 2 || rank > bestRank) continue;
              if (rank == bestRank && found && r > found) continue;
              if (!within(r)) continue;
              bestRank = rank;
              found = r;
            }
          }
    } else {
      for (int64_t key = cell - 1; key <= cell + 1 && !found; ++key) {
        uint32_t hash = MixKey(uint64_t(key));
        for (WeldRecord* r = welds.FindFirst(hash); r; r = welds.FindNext(r)) {
          if (r->cell == key && within(r)) {
            found = r;
            break;
          }
        }
      }
    }
    if (!found) {
      found = &records[recordCount++];
      found->cell = cell;
      std::memcpy(found->pos, pos, sizeof(pos));
      found->head = -1;
      found->count = 0;
      welds.Add(found, MixKey(uint64_t(cell)));
      if (useSpace) {
        std::memcpy(found->space, fine, sizeof(fine));
        space.Add(found, SpaceHash(fine[0], fine[1], fine[2]));
      }
    }
    useNext[v] = found->head;
    found->head = int32_t(v);
    ++found->count;
    indexMap[v] = uint32_t(found - records.get());
  }

  // 2. Directed edges by weld pair and by index pair.
  int repeated = 0;
  CEdgeTable weldEdges(indexCount), indexEdges(indexCount);
  unsigned triangles = indexCount / 3;
  for (unsigned t = 0; t < triangles; ++t) {
    for (unsigned k = 0; k < 3; ++k) {
      uint16_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
      if (weldEdges.AddOnce(PairKey(indexMap[a], indexMap[b]), int32_t(t))) repeated = 1;
      indexEdges.AddOnce(PairKey(a, b), int32_t(t));
    }
  }
  // 3. The triangle across each edge: the reverse directed edge.
  for (unsigned t = 0; t < triangles; ++t) {
    for (unsigned k = 0; k < 3; ++k) {
      uint16_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
      result->weldedAdjacency[3 * t + k] = weldEdges.TriangleOf(PairKey(indexMap[b], indexMap[a]));
      result->adjacency[3 * t + k] = indexEdges.TriangleOf(PairKey(b, a));
    }
  }
  // 4. Shared blocks, records in creation order.
  for (unsigned r = 0; r < recordCount; ++r) {
    if (records[r].count < 2) continue;
    result->shared.Push(uint16_t(records[r].count));
    for (int32_t v = records[r].head; v >= 0; v = useNext[v]) result->shared.Push(uint16_t(v));
  }
  HashDestroy(&space);
  HashDestroy(&welds);
  return repeated;
}
