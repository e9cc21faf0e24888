// Basic answers about the terrain's grid: the size of a chunk or a cell, the
// sample nearest a point and whether a point of the ground receives no light.
#include <cmath>

#include "base/rtl/handle.h"
#include "engine/gr/grtexture.h"
#include "engine/map/terrain/trnquery.h"

namespace ITerrain {

namespace {
constexpr float kChunkWorld = XY_DIST * CHUNK_SIZE;
// 1 / 3072 as the single-precision value the light lookup has always used
// (slightly above the exact quotient).
constexpr float kInvChunkWorld = 0.00032552084f;
}  // namespace

bool PointToSample(const float mapRect[4], const uint32_t chunkDims[2], const Vec2& point,
                   uint32_t* x, uint32_t* y) {
  const float dx = point.x - mapRect[0], dy = mapRect[3] - point.y;
  const float half = XY_DIST / 2;
  // Written so that a value that is not a number is refused too.
  if (!(dx >= -half && dy >= -half && dx < kChunkWorld * float(chunkDims[0]) + half &&
        dy < kChunkWorld * float(chunkDims[1]) + half))
    return false;
  *x = MathRoundUnsigned(dx / XY_DIST);
  *y = MathRoundUnsigned(dy / XY_DIST);
  return true;
}

}  // namespace ITerrain

using namespace ITerrain;

void TerrainGetElementSize(const CTerrain*, uint32_t element, Vec2* size) {
  switch (element) {
    case 0: *size = {kChunkWorld, kChunkWorld}; return;
    case 1: *size = {XY_DIST, XY_DIST}; return;
    default: ErrAssert("No valid case for switch variable 'element'", __FILE__, __LINE__);
  }
}

bool TerrainGetSampleAt(const CTerrain* terrain, const Vec2& point, uint32_t* x, uint32_t* y) {
  ASSERTMSG(terrain, "terrain");
  ASSERTMSG(x && y, "coord");
  return PointToSample(terrain->mapRect, terrain->chunkDims, point, x, y);
}

bool TerrainIsPointUnlit(const CTerrain* terrain, const Vec2& point) {
  ASSERTMSG(terrain, "terrain");
  const float* m = terrain->mapRect;
  if (!(point.x >= m[0] && point.x < m[2] && point.y >= m[1] && point.y < m[3])) return false;
  const float u = (point.x - m[0]) * kInvChunkWorld, v = (m[3] - point.y) * kInvChunkWorld;
  uint32_t chunk[2] = {MathFloorUnsigned(u), MathFloorUnsigned(v)};
  ImgUV fraction = {u - float(chunk[0]), v - float(chunk[1])};
  // The bottom edge, and points a fraction of a unit left of the right edge
  // (the factor lies above 1 / 3072), reach the index chunkDims: they read
  // the last chunk at its far side.
  if (chunk[0] >= terrain->chunkDims[0]) chunk[0] = terrain->chunkDims[0] - 1, fraction.x = 1;
  if (chunk[1] >= terrain->chunkDims[1]) chunk[1] = terrain->chunkDims[1] - 1, fraction.y = 1;
  int32_t level = 0;
  HandleRec* lightMap =
      TerrainGetChunkLightMap(terrain, chunk[0] * CHUNK_SIZE, chunk[1] * CHUNK_SIZE, &level);
  if (!lightMap) return false;
  const unsigned mip = level <= 1 ? unsigned(2 - level) : 0u;
  const uint32_t alpha = GrTextureSampleAlpha(lightMap, fraction, mip);
  HandleClose(lightMap);
  // The light map stores 255 - light.
  return alpha == 255;
}
