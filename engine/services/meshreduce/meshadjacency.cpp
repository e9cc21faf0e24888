// The triangle adjacency of an indexed list: welding of coincident vertices into
// records keyed by a coarse cell of the coordinate sum, and the uses of edges
// grouped by their lower end (by weld record and by vertex index), which pair
// each use with the reverse direction. Everything lives in flat arrays of the
// call: records in creation order, an open-addressed table of fine cells with
// a bit per hashed cell, and the counted and placed lists of edge uses.
#include <algorithm>
#include <bit>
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

// The edges of a call grouped by their lower end: node s owns the entries
// from at[s] to at[s + 1], one per use of an edge (corner k to corner k + 1 of
// triangle t, use 3t + k) whose lower end is s, in use order, each holding the
// higher end (bits 33 up), whether the use runs from the higher end (bit 32)
// and the use (the low 32 bits). Two walks of a node's list pair each use
// with the first triangle of the reverse direction, through three arrays by
// higher end (stamped with the node, so never cleared). Counted and placed
// over flat arrays: no table probes, and the uses of one node lie together.
class CEdgeLists {
 public:
  void Take(CMeshBlock* block, unsigned nodes, unsigned uses) {
    m_at = block->Take<uint32_t>(size_t(nodes) + 2);
    m_entries = block->Take<uint64_t>(uses);
    m_stamp = block->Take<uint32_t>(nodes);
    m_first = block->Take<int32_t>(2 * size_t(nodes));
    m_nodes = nodes;
  }
  // Before the first Count.
  void Clear() {
    for (unsigned s = 0; s < m_nodes + 2; ++s) m_at[s] = 0;
    for (unsigned s = 0; s < m_nodes; ++s) m_stamp[s] = 0;
  }
  void Count(uint32_t a, uint32_t b) { ++m_at[(a < b ? a : b) + 2]; }
  // After the last Count: turns the counts into the places of the entries.
  void Place() {
    for (unsigned s = 2; s < m_nodes + 2; ++s) m_at[s] += m_at[s - 1];
  }
  // Use from a to b, each counted before, in use order.
  void Add(uint32_t a, uint32_t b, uint32_t use) {
    if (a <= b)
      m_entries[m_at[a + 1]++] = uint64_t(b) << 33 | use;
    else
      m_entries[m_at[b + 1]++] = uint64_t(a) << 33 | uint64_t(1) << 32 | use;
  }
  // After the last Add: writes to across[use] the first triangle of the reverse
  // direction (-1 for none); returns whether a directed edge occurs in more
  // than one use.
  bool Match(int32_t* across) {
    bool repeated = false;
    uint32_t* stamp = m_stamp;
    int32_t* first = m_first;  // 2h + direction: the first triangle of that direction of edge (s, h)
    for (unsigned s = 0; s < m_nodes; ++s) {
      const uint64_t* begin = m_entries + m_at[s];
      const uint64_t* end = m_entries + m_at[s + 1];
      for (const uint64_t* e = begin; e < end; ++e) {
        const uint32_t h = uint32_t(*e >> 33);
        if (stamp[h] != s + 1) {
          stamp[h] = s + 1;
          first[2 * h] = first[2 * h + 1] = -1;
        }
        int32_t& slot = first[2 * h + ((*e >> 32) & 1)];
        if (slot < 0)
          slot = int32_t(uint32_t(*e) / 3);
        else
          repeated = true;
      }
      // The reverse of a use from the lower end runs from the higher, and the
      // reverse of a use from a node to itself is that edge itself.
      for (const uint64_t* e = begin; e < end; ++e) {
        const uint32_t h = uint32_t(*e >> 33);
        const uint32_t reverse = h == s ? 0 : ((*e >> 32) & 1) ^ 1;
        across[uint32_t(*e)] = first[2 * h + reverse];
      }
    }
    return repeated;
  }

 private:
  uint32_t* m_at = nullptr;
  uint64_t* m_entries = nullptr;
  uint32_t* m_stamp = nullptr;
  int32_t* m_first = nullptr;
  unsigned m_nodes = 0;
};

}  // namespace

int MeshReduceBuildAdjacency(unsigned vertexSize, unsigned vertexCount, const void* vertices,
                             unsigned indexCount, const uint16_t* indices, float tolerance,
                             MeshAdjacency* result) {
  result->adjacency.SetCount(indexCount);
  result->weldedAdjacency.SetCount(indexCount);
  result->shared.Clear();
  bool valid = vertexSize >= 12 && indexCount % 3 == 0 && (vertexCount || !indexCount) &&
               (vertices || !vertexCount) && (indices || !indexCount);
  for (unsigned i = 0; valid && i < indexCount; ++i)
    if (indices[i] >= vertexCount) valid = false;
  if (!valid) {
    for (unsigned i = 0; i < indexCount; ++i) {
      result->adjacency[i] = -1;
      result->weldedAdjacency[i] = -1;
    }
    return 0;
  }

  // Indices are 16-bit, so no vertex beyond 65535 can be used or shared.
  unsigned weldCount = vertexCount < 0x10000 ? vertexCount : 0x10000;
  const double toleranceSq = double(tolerance) * double(tolerance);
  const double cellSize = 10.0 * double(tolerance);

  // Every array of the call in one block. The table of cells gets twice the
  // slots its records need (short probes), and a bit per hashed cell tells
  // the empty cells, most of those the search looks at, without a probe.
  const unsigned occupiedBits = std::bit_width(std::max(16u * weldCount, 512u) - 1);
  const unsigned occupiedShift = 64 - occupiedBits;
  WeldRecord* records = nullptr;
  uint32_t* indexMap = nullptr;
  int32_t* useNext = nullptr;
  int32_t* cellTail = nullptr;  // per first record of a key: the last one
  uint64_t* occupied = nullptr;
  CMeshIndexTable cells;
  CEdgeLists weldEdges, indexEdges;
  CMeshBlock block;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) block.Allocate();
    records = block.Take<WeldRecord>(weldCount);
    indexMap = block.Take<uint32_t>(weldCount);
    useNext = block.Take<int32_t>(weldCount);
    cellTail = block.Take<int32_t>(weldCount);
    occupied = block.Take<uint64_t>(size_t(1) << (occupiedBits - 6));
    cells.Take(&block, 2 * weldCount);
    weldEdges.Take(&block, weldCount, indexCount);
    indexEdges.Take(&block, weldCount, indexCount);
  }
  std::memset(occupied, 0, (size_t(1) << (occupiedBits - 6)) * sizeof(uint64_t));
  auto isOccupied = [&](uint64_t key) {
    const uint64_t bit = key >> occupiedShift;
    return (occupied[bit >> 6] >> (bit & 63)) & 1;
  };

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
    int32_t ownFirst = -1;  // the first record of the vertex's own fine cell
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
            const uint64_t key = SpaceKey(x, y, z);
            if (!isOccupied(key)) continue;
            int32_t first = int32_t(cells.Find(key, [&](uint32_t r) {
              const WeldRecord& w = records[r];
              return w.space[0] == x && w.space[1] == y && w.space[2] == z;
            }));
            if (x == fine[0] && y == fine[1] && z == fine[2]) ownFirst = first;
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
      // Appended to its key's chain, which stays in creation order. The fine
      // search has just looked the vertex's own cell up.
      int32_t first;
      if (useSpace) {
        const uint64_t key = SpaceKey(fine[0], fine[1], fine[2]);
        first = ownFirst;
        if (first < 0) {
          cells.Add(key, uint32_t(found));
          const uint64_t bit = key >> occupiedShift;
          occupied[bit >> 6] |= uint64_t(1) << (bit & 63);
        }
      } else {
        bool added = false;
        first = int32_t(cells.FindOrAdd(uint64_t(cell), uint32_t(found), &added,
                                        [&](uint32_t r) { return records[r].cell == cell; }));
        if (added) first = -1;
      }
      if (first >= 0)
        records[cellTail[first]].cellNext = found;
      else
        first = found;
      cellTail[first] = found;
    }
    WeldRecord& record = records[found];
    useNext[v] = record.head;
    record.head = int32_t(v);
    ++record.count;
    indexMap[v] = uint32_t(found);
  }

  // 2. The uses of edges by weld pair and by index pair, counted and placed.
  const unsigned triangles = indexCount / 3;
  weldEdges.Clear();
  indexEdges.Clear();
  for (unsigned t = 0; t < triangles; ++t) {
    const uint32_t corner[3] = {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};
    const uint32_t weld[3] = {indexMap[corner[0]], indexMap[corner[1]], indexMap[corner[2]]};
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned next = k == 2 ? 0 : k + 1;
      weldEdges.Count(weld[k], weld[next]);
      indexEdges.Count(corner[k], corner[next]);
    }
  }
  weldEdges.Place();
  indexEdges.Place();
  for (unsigned t = 0; t < triangles; ++t) {
    const uint32_t corner[3] = {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};
    const uint32_t weld[3] = {indexMap[corner[0]], indexMap[corner[1]], indexMap[corner[2]]};
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned next = k == 2 ? 0 : k + 1;
      weldEdges.Add(weld[k], weld[next], 3 * t + k);
      indexEdges.Add(corner[k], corner[next], 3 * t + k);
    }
  }
  // 3. The triangle across each edge: the first of the reverse direction.
  const int repeated = weldEdges.Match(result->weldedAdjacency.Data()) ? 1 : 0;
  indexEdges.Match(result->adjacency.Data());
  // 4. Shared blocks, records in creation order.
  unsigned sharedCount = 0;
  for (unsigned r = 0; r < recordCount; ++r)
    if (records[r].count >= 2) sharedCount += records[r].count + 1;
  result->shared.SetCount(sharedCount);
  uint16_t* shared = result->shared.Data();
  for (unsigned r = 0; r < recordCount; ++r) {
    if (records[r].count < 2) continue;
    *shared++ = uint16_t(records[r].count);
    for (int32_t v = records[r].head; v >= 0; v = useNext[v]) *shared++ = uint16_t(v);
  }
  return repeated;
}
