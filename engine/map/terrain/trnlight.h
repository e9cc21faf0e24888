// The light of the chunk being textured: phase 1 decodes its shadow bitmap,
// phase 2 fills the light buffer tile by tile from the sample intensities
// (darkened by the shadow bits, nothing in dark tiles) and encodes it, level
// by level, as the DXT5 light map. Each step charges its cost before it works.
#pragma once

#include <cstdint>

#include "engine/map/terrain/terrain.h"

namespace ITerrain {

constexpr unsigned TEX_SHADOW_COST = 300;
constexpr uint32_t TEX_LIGHT_ENCODE_STEP = 0x10000;

// Phase 1: the chunk's coded shadow image into m_shadowBits (all clear, with
// one log line, when it does not decode); then phase 2, step 0.
bool TexShadowStep(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance);
// Phase 2: a row step (step below 0x10000) or the encode (0x10000..0x1FFFF).
bool TexLightStep(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance);
// The charge of one row step and of the encode at texture level 0..3.
unsigned TexLightRowCost(unsigned level);
unsigned TexLightEncodeCost(unsigned level);

// The light of one tile at `level` (0..3): corners c0 top-left, c1 top-right,
// c2 bottom-left, c3 bottom-right; shadow points at the tile's first shadow
// byte (byte tx + 1 of row ty x 8 + 8 of the bitmap, rows SHADOW_STRIDE apart;
// its neighbours are read across the tile's edges); out at its first light
// texel, rows `stride` apart.
void TexLightTile(unsigned level, const int32_t corner[4], const uint8_t* shadow, uint8_t* out,
                  unsigned stride);

}  // namespace ITerrain
