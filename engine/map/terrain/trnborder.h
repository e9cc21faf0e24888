// The chunk border overlay: translucent ridge strips that follow the ground
// along a chunk's top and left edges (so all chunks together draw the chunk
// grid), plus midline strips that draw a rectangle one and a half chunks
// inside the terrain's edges. Shown while the terrain's border display is on.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/map/terrain/terrain.h"

namespace ITerrain {

constexpr uint32_t BORDER_GRID_COLOR = 0x6000FF00;
constexpr uint32_t BORDER_MIDLINE_COLOR = 0x600F0FFF;
// Per segment of a strip (one pair of consecutive samples).
constexpr unsigned BORDER_SEGMENT_VERTICES = 6;
constexpr unsigned BORDER_SEGMENT_TRIANGLES = 4;
constexpr unsigned BORDER_STRIP_SEGMENTS = CHUNK_SIZE;

// Makes the chunk's border model when the display is on and it has none;
// closes it when the display is off.
void ChunkBuildBorderOverlay(CChunk* chunk, CTerrain* terrain);

}  // namespace ITerrain
