// The low-resolution colour image of a chunk drawn without the atlas: phase 3
// composes each tile from its layers' low-resolution cells in DXT form, tile
// level by tile level (mip k - L from tile level k, L the chunk's texture
// level, the generator re-seeded before each so every mip picks the same
// variants), and phase 4 reduces the remaining mips down to 1 x 1.
#pragma once

#include <cstdint>

#include "engine/map/terrain/terrain.h"

namespace ITerrain {

constexpr unsigned TEX_BLEND_LO_COST = 1000;
constexpr unsigned TEX_BLEND_LO_MIPS_COST = 265;
constexpr uint32_t TEX_LO_SIDE = 1024;

// Phase 3: `step` is the next tile row | (tile level - L) << 16.
bool TexBlendLoStep(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance);
// Phase 4: the mips from 4 - L down, each from the one above; then phase 5.
bool TexBlendLoMips(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance);
// The tile rows one step of tile level k composes.
unsigned TexBlendLoRowsPerStep(unsigned k);

}  // namespace ITerrain
