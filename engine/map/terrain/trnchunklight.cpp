// The chunk lighting texture asked for by the ground cover and the map.
#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/map/terrain/terrain.h"

// Finds the chunk that holds cell (x, y) and returns a duplicate of its light map handle rather
// than the chunk's own, or null when the chunk or its light map is absent.
HandleRec* TerrainGetChunkLightMap(const ITerrain::CTerrain* terrain, uint32_t x, uint32_t y,
                                   int32_t* level) {
  ASSERTMSG(terrain, "terrainPtr");
  ASSERTMSG(terrain->type == ITerrain::TERRAIN_TYPE_CLIENT,
            "terrainPtr->type == TERRAIN_TYPE_CLIENT");
  ASSERTMSG(x < terrain->dims[0] && y < terrain->dims[1],
            "coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y");
  // Chunks are 32 cells wide: cell (70, 33) is in chunk (2, 1).
  const ITerrain::CChunk* chunk = terrain->chunkMgr.Get(x >> 5, y >> 5);
  // Written before the null return, so level is set on every path.
  if (level) *level = chunk ? chunk->texLevelBuilt : 0;
  if (!chunk) return nullptr;
  HandleRec* lightMap = chunk->handles[ITerrain::CHUNK_HANDLE_LIGHT_MAP];
  return lightMap ? HandleDuplicate(lightMap) : nullptr;
}
