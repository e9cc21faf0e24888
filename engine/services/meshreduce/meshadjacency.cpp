// The triangle adjacency of an indexed list: welding of coincident vertices into
// records keyed by a coarse cell of the coordinate sum, and the two directed
// edge tables (by weld record and by vertex index). Everything lives in flat
// arrays of the call: records in creation order, open-addressed tables of
// record indices and of 32-bit edge keys.
#include <cmath>
#include <cstring>

#include "engine/services/meshreduce/meshflat.h"
#include "engine/services/meshreduce/meshreduce.h"

namespace {

struct WeldRecord {
  int64_t cell;
  int32_t space[3];  // the fine cell: each coordinate / (2.002 tolerance), rounded down
  float pos[3];
  int32_t head;      // first vertex of the record's list, -1 for none
  int32_t cellNext;  // the next record (in creation order) of the same lookup key, -1 for none
  unsigned count;
};

// The cell of a coordinate sum: computed in double, NaN counting as 0 and the
// value clamped to the 32-bit range before it becomes an integer.
int64_t CellOf(const float pos[3], double cellSize) {
  double cell = (double(pos[0]) + double(pos[1]) + double(pos[2])) / cellSize;
  if (std::isnan(cell)) return 0;
  if (cell > 2147483647.0) return 2147483647;
  if (cell < -2147483648.0) return -2147483648ll;
  return int64_t(cell);  // truncates toward zero
}

// The fine cell of a position: each coordinate divided by the cell width (a
// little more than twice the tolerance), rounded down in double, NaN counting
// as 0, clamped to the 32-bit range. Points within the tolerance of it along an
// axis lie in its own cell or the neighbour on the nearer side: side[k] is -1
// or +1 for that neighbour, 0 when both neighbours must be searched (a
// coordinate too large, or not finite, for the fraction to tell).
void SpaceOf(const float pos[3], double width, int32_t space[3], int side[3]) {
  for (int k = 0; k < 3; ++k) {
    const double q = double(pos[k]) / width;
    double c = std::floor(q);
    side[k] = std::fabs(q) < 1e12 ? (q - c < 0.5 ? -1 : 1) : 0;
    if (std::isnan(c)) c = 0;
    if (c > 2147483647.0) c = 2147483647.0;
    if (c < -2147483648.0) c = -2147483648.0;
    space[k] = int32_t(c);
  }
}

inline uint64_t SpaceKey(int64_t x, int64_t y, int64_t z) {
  return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y) * 0xC2B2AE3D27D4EB4Full ^
         uint64_t(z) * 0x165667B19E3779F9ull;
}

// Directed edges: a 32-bit key (two 16-bit ends) and the first triangle that
// produced it.
class CEdgeTable {
 public:
  void Take(CMeshBlock* block, unsigned reserve) { m_table.Take(block, reserve); }
  // Adds key with triangle unless present; returns whether it was present.
  bool AddOnce(uint32_t key, int32_t triangle) {
    bool added = false;
    m_table.FindOrAdd(key, uint32_t(triangle), &added);
    return !added;
  }
  int32_t TriangleOf(uint32_t key) const {
    uint32_t value = m_table.Find(key);
    return value == MESH_FLAT_NONE ? -1 : int32_t(value);
  }

 private:
  CMeshKeyTable m_table;
};

inline uint32_t PairKey(uint32_t a, uint32_t b) { return (a << 16) | b; }

}  // namespace

int MeshReduceBuildAdjacency(unsigned vertexSize, unsigned vertexCount, const void* vertices,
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

  // Every array of the call in one block.
  WeldRecord* records = nullptr;
  uint32_t* indexMap = nullptr;
  int32_t* useNext = nullptr;
  int32_t* cellTail = nullptr;  // per first record of a key: the last one
  CMeshIndexTable cells;
  CEdgeTable weldEdges, indexEdges;
  CMeshBlock block;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) block.Allocate();
    records = block.Take<WeldRecord>(weldCount);
    indexMap = block.Take<uint32_t>(weldCount);
    useNext = block.Take<int32_t>(weldCount);
    cellTail = block.Take<int32_t>(weldCount);
    cells.Take(&block, weldCount);
    weldEdges.Take(&block, indexCount);
    indexEdges.Take(&block, indexCount);
  }

  // 1. Welding, vertices in index order.
  unsigned recordCount = 0;
  const auto* bytes = static_cast<const uint8_t*>(vertices);
  // Records within the tolerance of a position lie in its fine cell or the
  // nearer neighbour along each axis (eight cells; 27 when a coordinate is out
  // of range), so with a finite positive tolerance the search looks only
  // there; it picks the same record as a walk of the keys c - 1, c, c + 1 in
  // order, each key's records in creation order: the lowest key, then the
  // oldest record. Without one it walks the coarse keys themselves. Either
  // table maps a key to its first record; the others follow through cellNext.
  const bool useSpace = tolerance > 0 && std::isfinite(tolerance);
  for (unsigned v = 0; v < weldCount; ++v) {
    float pos[3];
    std::memcpy(pos, bytes + size_t(v) * vertexSize, sizeof(pos));
    int64_t cell = CellOf(pos, cellSize);
    int32_t found = -1;
    auto within = [&](const WeldRecord& r) {
      double dx = double(pos[0]) - r.pos[0], dy = double(pos[1]) - r.pos[1], dz = double(pos[2]) - r.pos[2];
      return dx * dx + dy * dy + dz * dz <= toleranceSq;
    };
    int32_t fine[3] = {};
    if (useSpace) {
      int side[3];
      SpaceOf(pos, double(tolerance) * 2.002, fine, side);
      int64_t low[3], high[3];
      for (int k = 0; k < 3; ++k) {
        low[k] = int64_t(fine[k]) - (side[k] <= 0 ? 1 : 0);
        high[k] = int64_t(fine[k]) + (side[k] >= 0 ? 1 : 0);
      }
      int64_t bestRank = 3;
      for (int64_t x = low[0]; x <= high[0]; ++x)
        for (int64_t y = low[1]; y <= high[1]; ++y)
          for (int64_t z = low[2]; z <= high[2]; ++z) {
            int32_t first = int32_t(cells.Find(SpaceKey(x, y, z), [&](uint32_t r) {
              const WeldRecord& w = records[r];
              return w.space[0] == x && w.space[1] == y && w.space[2] == z;
            }));
            for (int32_t r = first; r >= 0; r = records[r].cellNext) {
              int64_t rank = records[r].cell - cell + 1;
              if (rank < 0 || rank > 2 || rank > bestRank) continue;
              if (rank == bestRank && found >= 0 && r > found) continue;
              if (!within(records[r])) continue;
              bestRank = rank;
              found = r;
            }
          }
    } else {
      for (int64_t key = cell - 1; key <= cell + 1 && found < 0; ++key) {
        int32_t first = int32_t(cells.Find(uint64_t(key), [&](uint32_t r) { return records[r].cell == key; }));
        for (int32_t r = first; r >= 0; r = records[r].cellNext) {
          if (within(records[r])) {
            found = r;
            break;
          }
        }
      }
    }
    if (found < 0) {
      found = int32_t(recordCount++);
      WeldRecord& record = records[found];
      record.cell = cell;
      std::memcpy(record.pos, pos, sizeof(pos));
      std::memcpy(record.space, fine, sizeof(fine));
      record.head = -1;
      record.cellNext = -1;
      record.count = 0;
      // Appended to its key's chain, which stays in creation order.
      uint64_t key = useSpace ? SpaceKey(fine[0], fine[1], fine[2]) : uint64_t(cell);
      bool added = false;
      int32_t first = int32_t(cells.FindOrAdd(key, uint32_t(found), &added, [&](uint32_t r) {
        const WeldRecord& w = records[r];
        return useSpace ? (w.space[0] == fine[0] && w.space[1] == fine[1] && w.space[2] == fine[2])
                        : w.cell == cell;
      }));
      if (!added) records[cellTail[first]].cellNext = found;
      cellTail[first] = found;
    }
    WeldRecord& record = records[found];
    useNext[v] = record.head;
    record.head = int32_t(v);
    ++record.count;
    indexMap[v] = uint32_t(found);
  }

  // 2. Directed edges by weld pair and by index pair.
  int repeated = 0;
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
  return repeated;
}
