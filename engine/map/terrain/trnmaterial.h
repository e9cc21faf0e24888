// Phase 5 of the texture task, the composite: the light map (and below level
// 0 the low-resolution colour image) become textures by ownership transfer,
// and the chunk gets the light map and the material of the display mode as
// its pending material. The compositor keeps no handle afterwards.
#pragma once

#include <cstdint>

#include "engine/map/terrain/terrain.h"

namespace ITerrain {

// A full-detail chunk (texture level 0, drawn from the atlas): 500 units.
bool TexMgrCompositeLevel0(CTerrain* terrain, CChunk* chunk, TextureTask* task,
                           int64_t* allowance);
// Any other chunk: 1300, 900, 90, 50 units by level, admitted when
// min(cost, 1000) is left (the allowance may go negative).
bool TexMgrCompositeLow(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance);

}  // namespace ITerrain
