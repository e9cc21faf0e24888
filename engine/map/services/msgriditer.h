// Iterators over the tiled grids that the map and the terrain share: grids of
// cells stored in 32 x 32 tiles, reached through a row-major table of tile
// pointers (the layout of ITerrain::CTiledGrid: the cell of (x, y) lies at
// ((y & 31) << 5) | (x & 31) from entry (y >> 5) x tilesPerRow + (x >> 5)).
//
// An iterator walks a rectangle of cells row by row in runs: a run is the
// cells of one tile row that lie inside the rectangle, contiguous in memory
// from `cell` to `runEnd`. ChunkGridIter walks grids of 4-byte cells (the
// terrain heights), BlockGridIter grids of bytes (tile indices). A seek whose
// tile lies past the table restarts at (0, 0). Header only: the terrain uses
// them without the map's library.
#pragma once

#include <cstdint>

#include "base/rtl/assert.h"

// A rectangle of grid cells: x0 <= x < x1, y0 <= y < y1.
struct MsGridRect {
  uint32_t x0, y0, x1, y1;
};

constexpr uint32_t MS_GRID_TILE_LOG2 = 5;
constexpr uint32_t MS_GRID_TILE = 1u << MS_GRID_TILE_LOG2;  // cells per tile side

template <class T>
struct TMsGridIter {
  T* const* grid = nullptr;  // the tile table
  uint32_t tilesPerRow = 0;  // entries per table row
  uint32_t tileCount = 0;    // entries in the table
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t x = 0, y = 0;
  T* const* tileSlot = nullptr;  // the table entry of the current tile
  uint32_t run = 0;              // cells of the current run
  T* cell = nullptr;             // the current cell; null once the walk is over
  T* runEnd = nullptr;           // the run's last cell
};

// Positions the iterator at (x, y) with a run that ends at column `limit` or
// the tile's edge, whichever comes first. A tile past the table restarts at
// (0, 0).
template <class T>
inline void MsGridIterSeekTo(TMsGridIter<T>* iter, uint32_t x, uint32_t y, uint32_t limit) {
  uint64_t index = uint64_t(x >> MS_GRID_TILE_LOG2) +
                   uint64_t(y >> MS_GRID_TILE_LOG2) * iter->tilesPerRow;
  if (index >= iter->tileCount) {
    x = y = 0;
    index = 0;
  }
  iter->x = x;
  iter->y = y;
  const uint32_t toEdge = MS_GRID_TILE - (x & (MS_GRID_TILE - 1));
  iter->run = limit > x ? (limit - x < toEdge ? limit - x : toEdge) : 1;
  iter->tileSlot = iter->grid + index;
  iter->cell = *iter->tileSlot + ((((y & (MS_GRID_TILE - 1)) << MS_GRID_TILE_LOG2)) |
                                  (x & (MS_GRID_TILE - 1)));
  iter->runEnd = iter->cell + (iter->run - 1);
}

// Sets up a walk of `rect` over the table and seeks its first cell; an empty
// rectangle leaves `cell` null.
template <class T>
inline void MsGridIterInit(TMsGridIter<T>* iter, T* const* tiles, uint32_t tilesPerRow,
                           uint32_t tileCount, const MsGridRect& rect) {
  ASSERTMSG(rect.x0 <= rect.x1, "rect.x0 <= rect.x1");
  ASSERTMSG(rect.y0 <= rect.y1, "rect.y0 <= rect.y1");
  iter->grid = tiles;
  iter->tilesPerRow = tilesPerRow;
  iter->tileCount = tileCount;
  iter->x0 = rect.x0;
  iter->y0 = rect.y0;
  iter->x1 = rect.x1;
  iter->y1 = rect.y1;
  if (rect.x0 == rect.x1 || rect.y0 == rect.y1) {
    iter->x = rect.x0;
    iter->y = rect.y0;
    iter->tileSlot = nullptr;
    iter->run = 0;
    iter->cell = iter->runEnd = nullptr;
    return;
  }
  MsGridIterSeekTo(iter, rect.x0, rect.y0, rect.x1);
}

// The iterator over a grid of 4-byte cells.
using ChunkGridIter = TMsGridIter<float>;

// Positions at (x, y); the run ends at the rectangle's right edge or the
// tile's, whichever comes first.
inline void ChunkGridIterSeek(ChunkGridIter* iter, uint32_t x, uint32_t y) {
  MsGridIterSeekTo(iter, x, y, iter->x1);
}

// The iterator over a grid of bytes. `width` is the grid's width as the
// iterator sees it: runs end there (the rectangle's right edge for an
// iterator over a rectangle).
struct BlockGridIter : TMsGridIter<uint8_t> {
  uint32_t width = 0;
  void Seek(uint32_t seekX, uint32_t seekY) { MsGridIterSeekTo(this, seekX, seekY, width); }
};

// Steps to the next cell of the rectangle, row by row: along the run, into
// the next tile of the row at a tile edge, to the next row at the rectangle's
// right edge. False (and `cell` null) once the rectangle is done.
template <class T>
inline bool TileGridIterNext(TMsGridIter<T>* iter) {
  if (!iter->cell) return false;
  if (iter->cell != iter->runEnd) {
    ++iter->cell;
    return true;
  }
  uint32_t x = iter->x + iter->run;
  uint32_t y = iter->y;
  if (x >= iter->x1) {
    x = iter->x0;
    if (++y >= iter->y1) {
      iter->x = x;
      iter->y = y;
      iter->cell = iter->runEnd = nullptr;
      return false;
    }
  }
  MsGridIterSeekTo(iter, x, y, iter->x1);
  return true;
}

// The column of the current cell.
template <class T>
inline uint32_t MsGridIterColumn(const TMsGridIter<T>& iter) {
  return iter.x + uint32_t(iter.cell - (iter.runEnd - (iter.run - 1)));
}
