// The terrain's view window: the square of chunks around the camera that
// exists as chunk records and is drawn. It follows the eye in whole chunks,
// creates and releases records at its edges and turns every change (a chunk
// entering it, a change of level of detail, an invalidated texture or
// lighting) into tasks keyed with the current generation. It also hands the
// visible chunks' models to the map's render passes. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/map/terrain/terrain.h"

struct HandleRec;

// The process-wide detail level (1 or 2; 0 is taken as 1): the window's
// radius is the view radius times this, at most 12 chunks.
void TerrainSetDetailLevel(uint32_t level);
uint32_t TerrainGetDetailLevel();
// Appends the models and border models of the window's built chunks that the
// map's visibility set `pass` (0 main, 1 reflection) marks visible at its
// chunk level; returns the new count. The handles stay the chunks'.
uint32_t TerrainGetModels(ITerrain::CTerrain* terrain, uint32_t pass, TArray<HandleRec*>* models);

namespace ITerrain {

// Flags of UpdateMgrQueueLoad and UpdateMgrQueueRefresh.
constexpr uint32_t TERRAIN_LOAD_HEIGHTS = 1;
constexpr uint32_t TERRAIN_LOAD_LIGHT = 2;
constexpr uint32_t TERRAIN_MAX_VIEW_RADIUS = 12;

// A rectangle of chunks, x1 and y1 exclusive.
struct ChunkRect {
  uint32_t x0, y0, x1, y1;
  bool operator==(const ChunkRect&) const = default;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
  bool Contains(uint32_t x, uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
ChunkRect UpdateMgrWindow(const CUpdateMgr& update);

// The camera update of every frame: the near-detail flag, the boost, a new
// generation and a window move when the eye enters another 1536-unit cell.
void UpdateMgrSetCamera(CTerrain* terrain, const Vec3& eye, const Vec3& target, bool run);
// Moves the window to centre (cx, cy), in chunks.
void UpdateMgrMoveWindow(CTerrain* terrain, int32_t cx, int32_t cy);
// Creates the chunks of rect that have no record and queues their tasks.
void UpdateMgrQueueLoad(CTerrain* terrain, const ChunkRect& rect, uint32_t flags);
// Queues retexturing (and relighting, or rebuilding of full-detail chunks) of
// the built chunks of rect.
void UpdateMgrQueueRefresh(CTerrain* terrain, const ChunkRect& rect, uint32_t flags);
// A new generation, then a load or a refresh of rect.
void UpdateMgrInvalidateRect(CTerrain* terrain, const ChunkRect& rect, uint32_t flags);
void UpdateMgrRefreshRect(CTerrain* terrain, const ChunkRect& rect, uint32_t flags);
// Releases the chunks of rect with everything that refers to them.
void UpdateMgrReleaseRect(CTerrain* terrain, const ChunkRect& rect);
// Links a chunk being built with its built neighbours, and passes on the
// pending-edge marks of splits waiting on either side.
void UpdateMgrLinkNeighbours(CTerrain* terrain, CChunk* chunk);
// Re-evaluates the level of detail of the window's built chunks.
void UpdateMgrReevaluateLod(CTerrain* terrain);
uint32_t UpdateMgrCollectModels(CTerrain* terrain, uint32_t pass, TArray<HandleRec*>* models);

}  // namespace ITerrain
