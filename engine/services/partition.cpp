/*
 * Files objects into a uniform grid by their bounding rectangles, then finds them again through
 * the cells that a range or visibility bits select. A tag joins one object to one cell and hangs
 * in two lists, the object's entry and the cell, so either side can reach the other.
 * PartitionCreate lays out the cells and must come before moves and queries. The move functions
 * bring an object's tags in line with its new cell range. A query leaves the chosen cells in
 * m_result, which the next query overwrites, and PartitionCollectRaw turns them into objects, so
 * it has to follow a query on the same cells.
 */
#include "engine/services/partition.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/math.h"

namespace {

// Zero range is the stored form of "in no cell". The tag list is not touched here, so callers free
// the tags themselves.
void ResetEntry(PartitionEntry* entry) {
  entry->range[0] = entry->range[1] = entry->range[2] = entry->range[3] = 0;
  // The first stamp a collect uses is 1, so a fresh entry does not look already visited.
  entry->queryMark = 0xFFFFFFFFu;
  entry->secondMark = 0xFFFFFFFFu;
}

// Both links must go before the tag returns to the pool, or the entry and the cell would still
// lead to a reused tag.
void FreeTag(CPartition* partition, PartitionTag* tag) {
  tag->objectLink.Unlink();
  tag->cellLink.Unlink();
  partition->m_tagPool.Delete(tag);
}

// The intersection of the rectangle with the partition's, and whether it is
// not empty.
bool Intersect(const CPartition* partition, const float rect[4], float out[4]) {
  out[0] = std::max(rect[0], partition->m_rect[0]);
  out[1] = std::max(rect[1], partition->m_rect[1]);
  out[2] = std::min(rect[2], partition->m_rect[2]);
  out[3] = std::min(rect[3], partition->m_rect[3]);
  // The strict tests count a rectangle that only touches the border, or has no width, as empty; a
  // NaN coordinate fails them too.
  return out[2] > out[0] && out[3] > out[1];
}

// Gives a half-open cell range. Rows count down from the maximum-y edge, so y is flipped and in[3]
// yields minY. With cells of size 10 and r[3] = 100, y from 15 to 32 gives floor(6.8) = 6 and
// ceil(8.5) = 9, that is rows 6 to 8. The maxima may pass m_dims by rounding, so users clamp them.
PartitionRange RangeOf(const CPartition* partition, const float in[4]) {
  const float* r = partition->m_rect;
  const float inv = partition->m_invCellSize;
  PartitionRange range;
  range.minX = MathFloorUnsigned(float((in[0] - r[0]) * inv));
  range.maxX = MathCeilUnsigned(float((in[2] - r[0]) * inv));
  range.minY = MathFloorUnsigned(float((r[3] - in[3]) * inv));
  range.maxY = MathCeilUnsigned(float((r[3] - in[1]) * inv));
  return range;
}

// The maxima are exclusive, so an empty strip adds nothing and callers need not test for it. It
// does not look for existing tags: the cells passed must not hold this object yet.
void AddTags(CPartition* partition, void* object, PartitionEntry* entry, uint32_t minX,
             uint32_t minY, uint32_t maxX, uint32_t maxY) {
  for (uint32_t cy = minY; cy < maxY; ++cy)
    for (uint32_t cx = minX; cx < maxX; ++cx) {
      PartitionTag* tag = partition->m_tagPool.New();
      tag->object = object;
      tag->cellX = uint8_t(cx);
      tag->cellY = uint8_t(cy);
      entry->tags.InsertTail(tag);
      partition->Cell(cx, cy).tags.InsertTail(tag);
    }
}

// Removes the object's tags inside `range` but outside `keep` (null: none kept).
void RemoveTags(CPartition* partition, PartitionEntry* entry, const uint8_t range[4],
                const uint8_t* keep) {
  auto inside = [](const PartitionTag* tag, const uint8_t r[4]) {
    return tag->cellX >= r[0] && tag->cellX < r[2] && tag->cellY >= r[1] && tag->cellY < r[3];
  };
  for (PartitionTag *tag = entry->tags.Head(), *next; tag; tag = next) {
    // Fetched first, because FreeTag unlinks the tag and the list could not be followed from it
    // afterwards.
    next = entry->tags.Next(tag);
    if (inside(tag, range) && !(keep && inside(tag, keep))) FreeTag(partition, tag);
  }
  if (entry->tags.Empty()) ResetEntry(entry);
}

}  // namespace

CPartition::~CPartition() {
  // Clear needs the cells to find the remaining tags, so it runs before Destroy. It also writes to
  // the entries of objects still filed, so those objects must still be alive here.
  PartitionClear(this);
  PartitionDestroy(this);
}

// m_cells must be null or an array owned by the partition, since it is deleted here. Entries are
// not visited, so objects still filed need a PartitionClear beforehand.
void PartitionInit(CPartition* partition) {
  partition->m_created = 0;
  partition->m_dims[0] = partition->m_dims[1] = 0;
  partition->m_invCellSize = 0;
  partition->m_fullRange = {0, 0, 0, 0};
  std::fill(partition->m_rect, partition->m_rect + 4, 0.0f);
  delete[] partition->m_cells;
  partition->m_cells = nullptr;
  partition->m_cellCount = 0;
  partition->m_tagPool.Destroy();
  partition->m_result.Free();
  partition->m_result = TArray<PartitionCell*>(64);
  partition->m_entryOffset = 0;
  partition->m_queryStamp = 0;
}

void PartitionCreate(CPartition* partition, const float rect[4], uint32_t chunkTilesXy) {
  ASSERTMSG(MathIsPow2(chunkTilesXy), "MathIsPow2(chunkTilesXy)");
  ASSERTMSG(chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY, "chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY");
  ASSERTMSG(chunkTilesXy < (1u << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS)),
            "chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS))");
  const float cellSize = PARTITION_TILE_SIZE * float(chunkTilesXy);
  if (partition->m_created)
    PartitionClear(partition);
  else
    partition->m_created = 1;
  std::copy(rect, rect + 4, partition->m_rect);
  partition->m_invCellSize = 1.0f / cellSize;
  // Rounds to the nearest count: a width of 34 with cells of 10 gives 3 columns, and the last 4
  // units belong to no cell.
  partition->m_dims[0] = MathRoundUnsigned(float((rect[2] - rect[0]) * partition->m_invCellSize));
  partition->m_dims[1] = MathRoundUnsigned(float((rect[3] - rect[1]) * partition->m_invCellSize));
  partition->m_fullRange = {0, 0, partition->m_dims[0], partition->m_dims[1]};
  // Tags and entry ranges store cell coordinates in 8 bits, exclusive maxima included, so 255 is
  // the largest size that fits.
  ASSERTMSG(partition->m_dims[0] < 256, "m_dims.x < 256");
  ASSERTMSG(partition->m_dims[1] < 256, "m_dims.y < 256");

  // Every tag is gone after the clear, so the cells are made anew.
  const uint32_t count = partition->m_dims[0] * partition->m_dims[1];
  if (count != partition->m_cellCount) {
    delete[] partition->m_cells;
    partition->m_cells = count ? new PartitionCell[count] : nullptr;
    partition->m_cellCount = count;
  }
  // Row 0 lies at the maximum-y edge, matching the flip in RangeOf.
  float y1 = rect[3];
  for (uint32_t cy = 0; cy < partition->m_dims[1]; ++cy) {
    const float y0 = y1 - cellSize;
    float x0 = rect[0];
    for (uint32_t cx = 0; cx < partition->m_dims[0]; ++cx) {
      const float x1 = x0 + cellSize;
      PartitionCell& cell = partition->Cell(cx, cy);
      cell.rect[0] = x0;
      cell.rect[1] = y0;
      cell.rect[2] = x1;
      cell.rect[3] = y1;
      cell.visCode = 0;
      x0 = x1;
    }
    y1 = y0;
  }
}

void PartitionClear(CPartition* partition) {
  if (!partition->m_created) return;
  for (uint32_t i = 0; i < partition->m_cellCount; ++i) {
    PartitionCell& cell = partition->m_cells[i];
    // FreeTag unlinks the head, which is what moves this loop on. An object in several cells gets
    // its entry reset once per tag, with the same outcome.
    while (PartitionTag* tag = cell.tags.Head()) {
      ResetEntry(partition->EntryOf(tag->object));
      FreeTag(partition, tag);
    }
  }
}

PartitionRange PartitionGetCellRange(const CPartition* partition, const float rect[4]) {
  float in[4];
  if (!Intersect(partition, rect, in)) return {0, 0, 0, 0};
  return RangeOf(partition, in);
}

void PartitionQuery(CPartition* partition, const PartitionRange& range) {
  ASSERTMSG(partition->m_created, "m_created");
  const uint32_t maxY = std::min(range.maxY, partition->m_dims[1]);
  const uint32_t maxX = std::min(range.maxX, partition->m_dims[0]);
  const uint32_t minY = range.minY, minX = range.minX;
  partition->m_result.Clear();
  if (maxX <= minX || maxY <= minY) return;
  for (uint32_t cy = minY; cy < maxY; ++cy)
    for (uint32_t cx = minX; cx < maxX; ++cx) {
      PartitionCell& cell = partition->Cell(cx, cy);
      // Empty cells are left out. visCode is not written here, so it says nothing about this
      // result.
      if (!cell.tags.Empty()) partition->m_result.Add(&cell);
    }
}

void PartitionCollectRaw(CPartition* partition, void (*add)(void* context, void* object),
                         void* context) {
  // A new stamp per call makes all earlier marks stale without visiting any entry.
  const uint32_t stamp = ++partition->m_queryStamp;
  for (PartitionCell* cell : partition->m_result)
    for (PartitionTag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
      PartitionEntry* entry = partition->EntryOf(tag->object);
      // An object spanning several result cells is reported at the first one only. The callback
      // must not move or remove objects, since the loop reads the next link from this tag after
      // the call.
      if (entry->queryMark == stamp) continue;
      entry->queryMark = stamp;
      add(context, tag->object);
    }
}

void PartitionMoveRect(CPartition* partition, void* object, const float rect[4]) {
  ASSERTMSG(partition->m_created, "m_created");
  float in[4];
  if (!Intersect(partition, rect, in)) {
    PartitionRemove(partition, object);
    return;
  }
  PartitionRange r = RangeOf(partition, in);
  // The clamp can empty the range: with width 34 and cells of 10, x from 31 to 33 gives minX 3 and
  // maxX 4, clamped to 3.
  r.maxX = std::min(r.maxX, partition->m_dims[0]);
  r.maxY = std::min(r.maxY, partition->m_dims[1]);
  const uint8_t n[4] = {uint8_t(r.minX), uint8_t(r.minY), uint8_t(r.maxX), uint8_t(r.maxY)};
  const bool newEmpty = !(n[2] > n[0] && n[3] > n[1]);
  PartitionEntry* entry = partition->EntryOf(object);
  uint8_t o[4];
  std::copy(entry->range, entry->range + 4, o);
  // Movement within the same cells ends here with no list work.
  if (std::equal(n, n + 4, o)) return;

  const bool oldEmpty = !(o[2] > o[0] && o[3] > o[1]);
  const uint8_t i[4] = {std::max(o[0], n[0]), std::max(o[1], n[1]), std::min(o[2], n[2]),
                        std::min(o[3], n[3])};
  const bool overlap = i[2] > i[0] && i[3] > i[1];
  if (!oldEmpty && !newEmpty && overlap && !std::equal(i, i + 4, o)) {
    // Only the strips that leave or enter change; the cells of I keep their tags.
    RemoveTags(partition, entry, o, i);
    AddTags(partition, object, entry, n[0], n[1], n[2], i[1]);  // rows above I
    AddTags(partition, object, entry, n[0], i[1], i[0], i[3]);  // left of I
    AddTags(partition, object, entry, i[2], i[1], n[2], i[3]);  // right of I
    AddTags(partition, object, entry, n[0], i[3], n[2], n[3]);  // rows below I
  } else {
    if (!oldEmpty || !entry->tags.Empty()) PartitionRemove(partition, object);
    if (!newEmpty) AddTags(partition, object, entry, n[0], n[1], n[2], n[3]);
  }
  if (newEmpty)
    entry->range[0] = entry->range[1] = entry->range[2] = entry->range[3] = 0;
  else
    std::copy(n, n + 4, entry->range);
}

// Files the circle by its bounding square, so corner cells it does not reach may be tagged too. A
// radius of zero makes the rectangle empty, which removes the object.
void PartitionMoveCircle(CPartition* partition, void* object, float x, float y, float radius) {
  const float rect[4] = {x - radius, y - radius, x + radius, y + radius};
  PartitionMoveRect(partition, object, rect);
}

// Follows the object's own tag list, so no cell is searched, and an object that is in no cell is
// accepted.
void PartitionRemove(CPartition* partition, void* object) {
  ASSERTMSG(partition->m_created, "m_created");
  PartitionEntry* entry = partition->EntryOf(object);
  ResetEntry(entry);
  while (PartitionTag* tag = entry->tags.Head()) FreeTag(partition, tag);
}

// Moves a cell range into window coordinates in which the camera's chunk is chunk 12. A chunk is
// 16 >> level cells wide. At level 1, cell 45 with the camera in chunk 4 is cell 5 of chunk 5, so
// it maps to (5 - 4 + 12) * 8 + 5 = 109.
PartitionRange PartitionRangeToVisWindow(const PartitionRange& range, int32_t cameraChunkX,
                                         int32_t cameraChunkY, uint32_t level) {
  const uint32_t shift = 4 - level;
  const uint32_t mask = (1u << shift) - 1;
  auto convert = [&](uint32_t v, int32_t camera) {
    int32_t out = int32_t(v & mask) + int32_t(uint32_t(int32_t(v >> shift) - camera + 12) << shift);
    return out < 0 ? 0u : uint32_t(out);
  };
  PartitionRange out;
  out.minX = convert(range.minX, cameraChunkX);
  out.minY = convert(range.minY, cameraChunkY);
  // Only the minima are converted; the maxima follow from the size, so the range keeps its extent.
  out.maxX = range.maxX - range.minX + out.minX;
  out.maxY = range.maxY - range.minY + out.minY;
  return out;
}

void PartitionQueryVisible(CPartition* partition, float x, float y, uint32_t radius,
                           uint32_t level, const uint32_t* mainRows,
                           const uint32_t* reflectionRows) {
  ASSERTMSG(partition->m_created, "this->IsCreated()");
  ASSERTMSG(level < MAP_VIS_MIP_LEVELS, "level < MAP_VIS_MIP_LEVELS");
  partition->m_result.Clear();
  const float* r = partition->m_rect;
  // The point clamped into the rectangle (a point that is none takes its
  // corner); tiles count from the maximum-y edge.
  if (!(x >= r[0])) x = r[0];
  if (x > r[2] - 1) x = r[2] - 1;
  if (!(y >= r[1])) y = r[1];
  if (y > r[3] - 1) y = r[3] - 1;
  const float tx = std::floor((x - r[0]) / PARTITION_TILE_SIZE);
  const float ty = std::floor((r[3] - y) / PARTITION_TILE_SIZE);
  const uint32_t tile[2] = {tx > 0 ? uint32_t(tx) : 0u, ty > 0 ? uint32_t(ty) : 0u};
  const int32_t cameraChunk[2] = {int32_t(tile[0] >> 5), int32_t(tile[1] >> 5)};
  // A cell is taken as 2^(level + 1) tiles wide, so level must agree with the chunkTilesXy given
  // to PartitionCreate: 4 tiles go with level 1.
  const uint32_t cell[2] = {tile[0] >> (level + 1), tile[1] >> (level + 1)};
  const PartitionRange& full = partition->m_fullRange;
  auto low = [](uint32_t c, uint32_t rad, uint32_t floor) {
    const uint32_t v = c > rad ? c - rad : 0;
    return v > floor ? v : floor;
  };
  auto high = [](uint32_t c, uint32_t rad, uint32_t ceiling) {
    // The 64-bit sum keeps a huge radius from wrapping. The bound is exclusive: cell 10 with
    // radius 2 covers cells 8 to 11, and radius 0 selects nothing.
    const uint64_t v = uint64_t(c) + rad;
    return v < ceiling ? uint32_t(v) : ceiling;
  };
  PartitionRange range;
  range.minX = low(cell[0], radius, full.minX);
  range.minY = low(cell[1], radius, full.minY);
  range.maxX = high(cell[0], radius, full.maxX);
  range.maxY = high(cell[1], radius, full.maxY);
  if (range.maxX <= range.minX || range.maxY <= range.minY) return;
  const PartitionRange window =
      PartitionRangeToVisWindow(range, cameraChunk[0], cameraChunk[1], level);
  const uint32_t side = 400u >> level;
  // Each row starts on a whole word: 400 bits take 13 words, 200 bits take 7.
  const uint32_t words = (side + 31) / 32;
  auto bit = [&](const uint32_t* rows, uint32_t wx, uint32_t wy) -> uint32_t {
    // A null mask, or a position outside the window, counts as not visible.
    if (!rows || wx >= side || wy >= side) return 0;
    return (rows[wy * words + (wx >> 5)] >> (wx & 31)) & 1;
  };
  for (uint32_t cy = range.minY; cy < range.maxY; ++cy)
    for (uint32_t cx = range.minX; cx < range.maxX; ++cx) {
      PartitionCell& c = partition->Cell(cx, cy);
      if (c.tags.Empty()) continue;
      const uint32_t wx = window.minX + (cx - range.minX), wy = window.minY + (cy - range.minY);
      // 1 means seen in the main rows, 2 in the reflection rows, 3 in both. Skipped cells keep an
      // older visCode, so it is valid only for cells in m_result.
      const uint32_t code = bit(mainRows, wx, wy) | bit(reflectionRows, wx, wy) << 1;
      if (!code) continue;
      c.visCode = code;
      partition->m_result.Add(&c);
    }
}

// Leaves the entries alone, so PartitionClear has to run first wherever objects live on, or their
// lists would point to freed tags.
void PartitionDestroy(CPartition* partition) {
  partition->m_result.Free();
  partition->m_tagPool.Destroy();
  delete[] partition->m_cells;
  partition->m_cells = nullptr;
  partition->m_cellCount = 0;
}
