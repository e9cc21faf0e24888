// Least form of the terrain's map entries until the terrain exists: every
// terrain is the default one (no payload is read) and nothing is expanded. To
// be replaced by the terrain object, import and expansion.
#include "engine/map/terrain/terrain.h"

#include "base/rtl/math.h"

namespace {
// The one place here that makes a terrain; the three create entries share it. The caller owns the
// result and gives it back through TerrainDestroy.
ITerrain::CTerrain* MakeDefault(const float mapRect[4], uint32_t mapFlags) {
  auto* terrain = new ITerrain::CTerrain;
  ITerrain::TerrainInitDefault(terrain, mapRect, mapFlags);
  return terrain;
}
}  // namespace

ITerrain::CTerrain* TerrainCreate(const float mapRect[4], uint32_t mapFlags) {
  return MakeDefault(mapRect, mapFlags);
}

// The payload, names and progress are ignored, so even a corrupt payload gives a default terrain
// and not null.
ITerrain::CTerrain* TerrainCreateFromData(const float mapRect[4], uint32_t mapFlags, unsigned,
                                          const void*, const wchar*, MsProgress*) {
  return MakeDefault(mapRect, mapFlags);
}

ITerrain::CTerrain* TerrainCreateForExpansion(const float mapRect[4], uint32_t mapFlags, unsigned,
                                              const void*, MsProgress*) {
  return MakeDefault(mapRect, mapFlags);
}

// True with dst untouched tells the caller to take the payload over as it is.
bool TerrainBloat(MapBloatState*, unsigned, const void*, MsProgress*, TArray<uint8_t>*) {
  return true;
}

// A null terrain is allowed, as delete ignores it.
void TerrainDestroy(ITerrain::CTerrain* terrain) { delete terrain; }

// The called helper asserts the rectangle's bounds. With dims 64, x1 may be up to 65, which takes
// in the extra fringe column.
void TerrainHeightIterInit(ChunkGridIter* iter, const ITerrain::CTerrain* terrain,
                           const MsGridRect& rect) {
  ITerrain::TerrainMapHeightIterInit(iter, terrain, rect);
}
void TerrainTileIterInit(BlockGridIter* iter, const ITerrain::CTerrain* terrain,
                         const MsGridRect& rect) {
  ITerrain::TerrainMapTileIterInit(iter, terrain, rect);
}
const uint16_t* TerrainGetTileColors(const ITerrain::CTerrain* terrain, unsigned* count) {
  ASSERTMSG(terrain, "terrain");
  *count = terrain->mapMgr.tileColors.Count();
  return terrain->mapMgr.tileColors.Data();
}

// Neither the disc's place nor its size changes the answer: it is the default terrain's uniform
// height, -100. The radius assert also rejects NaN, since that comparison is then false.
bool TerrainQueryAltitude(const ITerrain::CTerrain* terrain, const MathCircle& disc,
                          float* outAltitude, Vec3* outNormal) {
  ASSERTMSG(terrain, "terrain");
  ASSERTMSG(disc.radius >= 0, "circle.radius >= 0");
  *outAltitude = -100.0f;
  // Up is negative z, and the normal is optional.
  if (outNormal) *outNormal = {0, 0, -1};
  return true;
}
void TerrainQueryNormalPoint(const ITerrain::CTerrain*, const Vec2&, Vec3* normal) {
  *normal = {0, 0, -1};
}
bool TerrainIsPointUnlit(const ITerrain::CTerrain*, const Vec2&) { return false; }
const uint32_t* TerrainGetTileValues(const ITerrain::CTerrain* terrain, unsigned* count) {
  ASSERTMSG(terrain, "terrain");
  ASSERTMSG(count, "count");
  *count = terrain->mapMgr.tileValues.Count();
  // The pointer leads into the terrain's own table, so it must not be used after the terrain is
  // destroyed.
  return terrain->mapMgr.tileValues.Data();
}
