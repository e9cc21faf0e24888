// The terrain's per-frame update: every frame it spends a budget of cost units
// on task steps (build, install, predecimate, the decimation pass, light,
// texture) and installs finished chunks batch by batch, so neighbouring chunks
// of one batch change on the same frame. Each step charges its cost before it
// works and ends the frame's run when the units left do not cover it.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/map/terrain/terrain.h"

constexpr uint32_t MAP_TERRAIN_BUDGETS = 3;

// The camera update, then one run at the frame's allowance when run is set.
void TerrainUpdate(ITerrain::CTerrain* terrain, const Vec3& eye, const Vec3& target, bool run);
// Budget level 0, 1 or 2: 3000, 5000 or 5000000 thousands of units a frame.
void TerrainSetBudget(ITerrain::CTerrain* terrain, uint32_t budget);
// Clears (enable) or sets the pause flag; returns the new flags.
uint32_t TerrainEnableUpdates(ITerrain::CTerrain* terrain, bool enable);

namespace ITerrain {

// The step costs in units.
enum : uint32_t {
  COST_BUILD = 120,
  COST_BUILD_DETAIL = 1000,
  COST_INSTALL = 100,
  COST_INSTALL_DETAIL = 130,
  COST_INSTALL_HEIGHTS = 970,
  COST_INSTALL_HEIGHTS_DETAIL = 1000,
  COST_PREDECIMATE = 45,
  COST_STITCH = 5,
  COST_LIGHT = 1000,
};
// Thousands of units a frame by budget level.
extern const uint32_t kTerrainBudgets[MAP_TERRAIN_BUDGETS];

inline bool ChunkIsBuilt(const CChunk* chunk) { return chunk && chunk->FlagTest(CHUNK_FLAG_BUILT); }

// allowance: thousands of units, 0 for the frame's (max(budget, boost)).
void UpdateMgrRun(CTerrain* terrain, uint32_t allowance);
// Runs until the chunk is triangulated; stops when a run did no step or the
// scheduler is empty. True when the chunk is now triangulated. The pause flag
// is restored as it was.
bool UpdateMgrFlushChunk(CTerrain* terrain, CChunk* chunk, uint32_t allowance);
// One step of a decimation pass (by its phase); false when it did nothing.
bool UpdateMgrDecimateStep(CTerrain* terrain, DecimateTask* task, int64_t* allowance);
// Runs the active decimation pass to its end.
void UpdateMgrFinishDecimate(CTerrain* terrain);
// Swaps the chunk's pending geometry, material and index data in.
void ChunkInstall(CTerrain* terrain, CChunk* chunk);

// The drawing order of the corners of each tile of the chunk into
// m_cornerOrder, kept while m_cornerCoord names the chunk (trntexmgr.cpp).
void TexMgrComputeCornerOrder(CTerrain* terrain, CChunk* chunk);
// The corner-order byte of one tile from its corners' drawing orders: an
// exchange sort over the position pairs (0,1) (0,2) (0,3) (1,2) (1,3) (2,3)
// that swaps only on a strictly greater order, so equal orders keep their
// corner order.
uint8_t TexCornerOrderByte(const uint8_t orders[4]);

// The compositor's texture phases (trntileset.cpp, trntexmgr.cpp,
// trnmaterial.cpp).
// Seeds the compositor's variant sequence for a chunk: (x << 16) ^ y.
void TexMgrSeedRandom(CTerrain* terrain, const uint32_t coord[2]);
// Frees the images of the texture task being abandoned.
void TexMgrFreeImages(CTerrain* terrain);
// One step of texture phase 1..5; *allowance is charged. Returns false when it
// made no progress; sets *done when the task is finished.
bool TexMgrTexturePhase(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance,
                        bool* done);
// Writes the atlas layers (texture sets 0 to 2) of cell (i, j)'s four
// full-detail vertices.
void TexBlendHiTile(CTerrain* terrain, CChunk* chunk, uint32_t i, uint32_t j,
                    TerrainDetailVertex quad[4]);
// The compositor's display mode (1: one terrain-wide texture).
uint32_t TexMgrDisplayMode(const CTerrain* terrain);

}  // namespace ITerrain
