// The terrain object: the record's construction shared by the empty terrain
// and the import, the dims rule, the preferences pushed into a terrain, the
// query scratch stacks and the quad index list.
#pragma once

#include <cstdint>

#include "engine/map/terrain/terrain.h"

namespace ITerrain {

// Sample dims of the map rectangle (nearest whole samples; 0 becomes 64,
// others rounded up to a multiple of 32) and the rectangle they cover, which
// keeps the left and top edges. A negative extent or more than 4096 samples
// asserts: the map's parameter load refuses such rectangles first.
void TerrainAdjustDims(const float mapRect[4], uint32_t dims[2], float adjustedRect[4]);

// A new record of the given dims (multiples of 32, product at most 0x1000000)
// and rectangle: the terrain map, the sub-records, the preferences applied,
// overbright from map flag 0x20. Heights and tile indices are left 0.
CTerrain* TerrainCreateRecord(const uint32_t dims[2], const float mapRect[4], uint32_t mapFlags);

// The query scratch stacks: four slots of TERRAIN_STACK_BYTES, module-wide
// (interactive thread only). Acquiring a busy slot or using an empty one is
// fatal.
constexpr unsigned TERRAIN_STACK_BYTES = 16376;
constexpr unsigned TERRAIN_STACKS = 4;
void TerrainStackAcquire(unsigned index);
void* TerrainStackGet(unsigned index);
void TerrainStackRelease(unsigned index);

// 1024 quads of u16 indices: 4k, 4k+1, 4k+2, 4k+2, 4k+1, 4k+3.
void ChunkBuildQuadIndices(uint16_t out[1024 * 6]);

}  // namespace ITerrain

// Pushes the texture quality preference into terrain when it differs from the
// compositor's: the view window invalidated and a level-of-detail pass queued.
void TerrainApplyPrefs(ITerrain::CTerrain* terrain);
