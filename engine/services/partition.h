// The spatial partition: a coarse square grid over the map in which objects of
// one kind are tagged in every cell their rectangle touches, so that the objects
// near a point or inside a rectangle are found without visiting all of them.
//
// Each object embeds a PartitionEntry at a fixed offset (the partition's entry
// position); a query fills the result array with the non-empty cells of a cell
// range and a collection turns those cells into a list of distinct objects. Tags
// come from a block pool, so placing and moving objects allocates no tag singly.
// Interactive thread only; misuse is a fatal assertion.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/pool.h"

// The map's visibility grid that a cell lines up with: a cell is a power of two
// from MAP_VIS_TILES_PER_BIT_XY tiles up to, not including,
// 1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS).
constexpr uint32_t MAP_VIS_TILES_PER_BIT_XY = 2;
constexpr uint32_t MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr uint32_t MAP_VIS_MIP_LEVELS = 5;
// World units per map tile.
constexpr float PARTITION_TILE_SIZE = 96.0f;

// One tag: the object in one cell.
struct PartitionTag {
  void* object;
  uint8_t cellX;
  uint8_t cellY;
  TLink<PartitionTag> objectLink;
  TLink<PartitionTag> cellLink;
};

// The block an object embeds at the partition's entry position.
struct PartitionEntry {
  LIST_DECLARE(PartitionTag, objectLink) tags;
  // The half-open cell range the object is tagged in (all zero: not placed).
  uint8_t range[4] = {0, 0, 0, 0};  // minX, minY, maxX, maxY
  // The stamp of the last collection that listed the object; -1 when not placed.
  uint32_t queryMark = 0xFFFFFFFFu;
  // The owner's own mark; -1 when not placed.
  uint32_t secondMark = 0xFFFFFFFFu;

  PartitionEntry() = default;
  PartitionEntry(const PartitionEntry&) = delete;
  PartitionEntry& operator=(const PartitionEntry&) = delete;
};

// A half-open range of cells: minX <= cx < maxX, minY <= cy < maxY.
struct PartitionRange {
  uint32_t minX, minY, maxX, maxY;
};

struct PartitionCell {
  LIST_DECLARE(PartitionTag, cellLink) tags;
  // The cell's world rectangle {x0, y0, x1, y1}.
  float rect[4] = {0, 0, 0, 0};
  // Written by visibility-culled queries only: bit 0 and bit 1 for the two sets.
  uint32_t visCode = 0;
};

struct CPartition {
  uint32_t m_created = 0;
  uint32_t m_dims[2] = {0, 0};
  float m_invCellSize = 0;
  PartitionRange m_fullRange = {0, 0, 0, 0};
  float m_rect[4] = {0, 0, 0, 0};
  // m_dims[0] x m_dims[1] cells, row by row; row 0 lies along the maximum-y edge.
  PartitionCell* m_cells = nullptr;
  uint32_t m_cellCount = 0;
  TBlockPool<PartitionTag> m_tagPool;
  // Where the PartitionEntry lies inside every object of this partition.
  uint32_t m_entryOffset = 0;
  TArray<PartitionCell*> m_result{64};
  // Raised by each collection.
  uint32_t m_queryStamp = 0;

  CPartition() = default;
  CPartition(const CPartition&) = delete;
  CPartition& operator=(const CPartition&) = delete;
  ~CPartition();

  PartitionEntry* EntryOf(void* object) const {
    return reinterpret_cast<PartitionEntry*>(static_cast<char*>(object) + m_entryOffset);
  }
  PartitionCell& Cell(uint32_t cx, uint32_t cy) { return m_cells[cx + cy * m_dims[0]]; }
};

// Empties the record: not created, no cells, empty pool and result array. The
// owner then sets m_entryOffset and m_queryStamp (0).
void PartitionInit(CPartition* partition);
// Sets the partition up over the world rectangle {x0, y0, x1, y1} with cells of
// 96 x chunkTilesXy units; a created partition is cleared first.
void PartitionCreate(CPartition* partition, const float rect[4], uint32_t chunkTilesXy);
// Removes every tag; each object met has its entry reset. Nothing before the
// first create.
void PartitionClear(CPartition* partition);
// The cell range a world rectangle covers, unclamped; all zero when it misses.
PartitionRange PartitionGetCellRange(const CPartition* partition, const float rect[4]);
// Fills the result array with the non-empty cells of the range, row-major.
void PartitionQuery(CPartition* partition, const PartitionRange& range);
// Appends every object tagged in the result cells to out, each once.
template <class T>
void PartitionCollect(CPartition* partition, TArray<T*>* out);
// Tags the object in exactly the cells the rectangle touches.
void PartitionMoveRect(CPartition* partition, void* object, const float rect[4]);
void PartitionMoveCircle(CPartition* partition, void* object, float x, float y, float radius);
// Drops all the object's tags and resets its entry.
void PartitionRemove(CPartition* partition, void* object);
// A cell range at a visibility level in the coordinates of the camera-centred
// visibility window (12 chunks before the camera's chunk on each axis).
PartitionRange PartitionRangeToVisWindow(const PartitionRange& range, int32_t cameraChunkX,
                                         int32_t cameraChunkY, uint32_t level);
// The visibility-culled query: fills the result array, row-major, with the
// non-empty cells within radius cells of the point (the range [cell - radius,
// cell + radius) on each axis, clamped to the partition) whose bit is set in
// the main or the reflection rows of the camera-centred visibility window at
// level (rows of ((400 >> level) + 31) / 32 words); each listed cell's visCode
// is 1 (main only), 2 (reflection only) or 3 (both).
void PartitionQueryVisible(CPartition* partition, float x, float y, uint32_t radius,
                           uint32_t level, const uint32_t* mainRows,
                           const uint32_t* reflectionRows);
// Frees the result array, the tag pool and the cells; call PartitionClear first.
void PartitionDestroy(CPartition* partition);

// The untyped step of PartitionCollect: calls add(context, object) once per
// object.
void PartitionCollectRaw(CPartition* partition, void (*add)(void* context, void* object),
                         void* context);

template <class T>
void PartitionCollect(CPartition* partition, TArray<T*>* out) {
  PartitionCollectRaw(
      partition,
      [](void* context, void* object) {
        static_cast<TArray<T*>*>(context)->Add(static_cast<T*>(object));
      },
      out);
}
