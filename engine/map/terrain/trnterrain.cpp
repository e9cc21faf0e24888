// The terrain object.
#include "engine/map/terrain/trnterrain.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "base/services/space.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trnwindow.h"

namespace ITerrain {

namespace {
// The query scratch stacks: module-wide, used only on the interactive thread.
void* s_stack[TERRAIN_STACKS];
}  // namespace

// Each axis is handled alone: extent to samples, nearest whole number, then up to a whole chunk.
// Rounding comes first, so 32.4 samples stay 32 instead of growing to 64.
void TerrainAdjustDims(const float mapRect[4], uint32_t dims[2], float adjustedRect[4]) {
  ASSERTMSG(mapRect[2] - mapRect[0] >= 0, "mapRect.x1 - mapRect.x0 >= 0");
  ASSERTMSG(mapRect[3] - mapRect[1] >= 0, "mapRect.y1 - mapRect.y0 >= 0");
  for (unsigned axis = 0; axis < 2; ++axis) {
    const float extent = (mapRect[axis + 2] - mapRect[axis]) / XY_DIST;
    // Checked on the float, before the conversion to an integer, so an oversized extent is stopped
    // while its value is still exact enough to compare.
    ASSERTMSG(extent <= float(TERRAIN_MAX_DIMS), axis ? "adjDims->y <= 4096" : "adjDims->x <= 4096");
    uint32_t n = MathRoundUnsigned(extent);
    // Adding 31 and clearing the low five bits rounds up: 100 gives 131, then 128. Exact multiples
    // such as 4096 are unchanged.
    n = n ? (n + CHUNK_SIZE - 1) & ~(CHUNK_SIZE - 1) : 64;
    ASSERTMSG(n <= TERRAIN_MAX_DIMS, axis ? "adjDims->y <= 4096" : "adjDims->x <= 4096");
    dims[axis] = n;
  }
  adjustedRect[0] = mapRect[0];
  // Padding goes below the bottom edge. With a top of 10600 and 128 rows, the new bottom is 10600
  // - 96 * 128 = -1688.
  adjustedRect[1] = mapRect[3] - XY_DIST * float(dims[1]);
  adjustedRect[2] = mapRect[0] + XY_DIST * float(dims[0]);
  adjustedRect[3] = mapRect[3];
}

CTerrain* TerrainCreateRecord(const uint32_t dims[2], const float mapRect[4], uint32_t mapFlags) {
  ASSERT(dims[0] % CHUNK_SIZE == 0 && dims[1] % CHUNK_SIZE == 0);
  // The product is taken in 64 bits because a 32-bit one could wrap: 65536 * 65536 would become 0
  // and pass. Only the area is limited here, so 8192 by 2048 is accepted.
  ASSERT(uint64_t(dims[0]) * dims[1] <= uint64_t(TERRAIN_MAX_DIMS) * TERRAIN_MAX_DIMS);
  auto* terrain = new CTerrain;
  // Set before the calls below, as TerrainApplyPrefs asserts this type.
  terrain->type = TERRAIN_TYPE_CLIENT;
  for (unsigned axis = 0; axis < 2; ++axis) {
    terrain->dims[axis] = dims[axis];
    terrain->chunkDims[axis] = dims[axis] / CHUNK_SIZE;
  }
  terrain->mapFlags = mapFlags;
  for (unsigned i = 0; i < 4; ++i) terrain->mapRect[i] = mapRect[i];
  TerrainMapInit(&terrain->mapMgr, dims);
  terrain->mapMgr.showBorders = false;
  ChunkMgrInit(&terrain->chunkMgr, dims);
  TaskMgrInit(&terrain->taskMgr);
  TexMgrInit(terrain);
  UpdateMgrInit(terrain);
  // In an interactive context TexMgrInit has just stored the same preference, so this returns at
  // its comparison.
  TerrainApplyPrefs(terrain);
  // Comes last because the setter flushes and refreshes the chunks, which needs the sub-records
  // above.
  if (mapFlags & 0x20) TexMgrSetOverbright(terrain, 1);
  return terrain;
}

void TerrainStackAcquire(unsigned index) {
  ASSERTMSG(index < TERRAIN_STACKS, "index < arrsize(s_stack)");
  ASSERTMSG(!s_stack[index], "!s_stack[index]");
  s_stack[index] = SpaceAlloc(TERRAIN_STACK_BYTES, false);
}

void* TerrainStackGet(unsigned index) {
  ASSERTMSG(index < TERRAIN_STACKS, "index < arrsize(s_stack)");
  ASSERTMSG(s_stack[index], "s_stack[index]");
  return s_stack[index];
}

void TerrainStackRelease(unsigned index) {
  ASSERTMSG(index < TERRAIN_STACKS, "index < arrsize(s_stack)");
  ASSERTMSG(s_stack[index], "s_stack[index]");
  SpaceFree(s_stack[index]);
  // The pointer doubles as the busy mark, so it must be cleared for the next acquire to pass.
  s_stack[index] = nullptr;
}

void ChunkBuildQuadIndices(uint16_t out[1024 * 6]) {
  for (unsigned k = 0; k < 1024; ++k) {
    // Quads share no vertices. The highest index is 4 * 1023 + 3 = 4095, well within 16 bits.
    const uint16_t v = uint16_t(4 * k);
    uint16_t* q = out + 6 * k;
    q[0] = v;
    q[1] = uint16_t(v + 1);
    q[2] = uint16_t(v + 2);
    q[3] = uint16_t(v + 2);
    q[4] = uint16_t(v + 1);
    q[5] = uint16_t(v + 3);
  }
}

}  // namespace ITerrain

using namespace ITerrain;

void TerrainApplyPrefs(CTerrain* terrain) {
  ASSERTMSG(terrain, "terrainPtr");
  ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
  const int quality = TerrainGetPref(TERRAIN_PREF_TEX_QUALITY);
  if (quality == terrain->texMgr.m_texQuality) return;
  // Stores the new quality, which is what makes a repeated call return at the comparison above.
  TexMgrSetQuality(terrain, quality);
  UpdateMgrInvalidateRect(terrain, UpdateMgrWindow(terrain->updateMgr), 0);
  terrain->updateMgr.flags |= UPDATE_FLAG_LOD_PENDING;
  UpdateMgrFlush(terrain);
}

CTerrain* TerrainCreate(const float mapRect[4], uint32_t mapFlags) {
  uint32_t dims[2];
  float rect[4];
  TerrainAdjustDims(mapRect, dims, rect);
  CTerrain* terrain = TerrainCreateRecord(dims, rect, mapFlags);
  CTerrainMap& map = terrain->mapMgr;
  // Inner samples -100, the extra row and column 0.
  for (uint32_t y = 0; y < dims[1]; ++y)
    for (uint32_t x = 0; x < dims[0]; ++x) map.heights.At(x, y) = -100.0f;
  TerrainMapUpdateAllRanges(&map);
  const uint8_t zero = 0;
  const uint32_t zeroValue = 0;
  // Every sample has tile index 0, so the tables need an entry 0: TexMgrComputeCornerOrder looks
  // the draw order up by that index.
  TerrainMapSetTileBytes(&map, 1, &zero);
  TerrainMapSetTileValues(&map, 1, &zeroValue);
  const CTexMgr& tex = terrain->texMgr;
  // The light on flat ground. With the initial values it is 0.55 + 0.7 * 0.6428 = 0.99995, which
  // becomes level 255; the cap keeps brighter settings within a byte.
  float light = tex.m_ambient + tex.m_diffuse * std::sin(tex.m_lightElevation);
  light = light < 1.0f ? light : 1.0f;
  ShadowStoreSetBlank(&map.shadows);
  const uint8_t level = uint8_t(MathRoundUnsigned(255.0f * light));
  for (uint32_t y = 0; y < dims[1]; ++y)
    for (uint32_t x = 0; x < dims[0]; ++x) map.intensity.At(x, y) = level;
  // An empty list installs the single SolidWhite tile, or does nothing outside an interactive
  // context.
  TexMgrSetTiles(terrain, 0, nullptr);
  TexMgrSetShadowColor(terrain, 0);
  return terrain;
}

void TerrainDestroy(CTerrain* terrain) {
  ASSERTMSG(terrain, "terrain");
  // Flushed first, while the records that queued work uses still exist. The sub-records then go in
  // the reverse order of their creation.
  UpdateMgrFlush(terrain);
  UpdateMgrDestroy(terrain);
  TexMgrDestroy(terrain);
  TaskMgrDestroy(&terrain->taskMgr);
  ChunkMgrDestroy(&terrain->chunkMgr);
  TerrainMapDestroy(&terrain->mapMgr);
  delete terrain;
  // These three calls take no terrain, so they act on module-wide state and not just on the one
  // destroyed.
  SplitPoolReset();
  LineTraceFree();
  GeoListFree();
}
