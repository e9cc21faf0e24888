// A chunk's error field: one byte per quadtree node of size 2 or more, how far
// the node's two triangles miss the heights inside it (0 exact, 255 the cap).
// The level of detail keeps a node coarse while this is small enough.
#pragma once

#include <cstdint>

#include "engine/map/terrain/terrain.h"

namespace ITerrain {

// Fills chunk->m_errorField from the height grid, level by level in node order.
void ChunkComputeErrorField(const CTerrain* terrain, CChunk* chunk);
// The error of the node of size s (samples) with corner (px, py): the RMS-like
// distance of its (s + 1)^2 samples from the planes through its corners,
// 4 sqrt(sum d^2) / (s + 1)^2, rounded and capped at 255.
uint8_t NodeError(const CTerrain* terrain, uint32_t px, uint32_t py, uint32_t s);

}  // namespace ITerrain
