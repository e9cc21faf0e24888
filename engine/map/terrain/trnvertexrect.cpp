// The sample (vertex) rectangles of the terrain: the one under a world
// rectangle, snapped to the 96-unit lattice and aligned, and the whole grid's.
#include <algorithm>
#include <cmath>

#include "engine/map/terrain/trnquery.h"

namespace ITerrain {

namespace {
// World coordinates beyond this are refused before any rounding (the
// rounding helpers take values of at most 2^21 cells).
constexpr float kWorldLimit = 67108864.0f;

bool Usable(float v) { return std::isfinite(v) && std::fabs(v) <= kWorldLimit; }
}  // namespace

bool WorldRectToVertexRect(const float mapRect[4], const uint32_t dims[2], const float worldRect[4],
                           uint32_t alignment, MsGridRect* vertexRect, uint32_t outCentre[2],
                           uint32_t outSize[2]) {
  ASSERTMSG(MathIsPow2(alignment), "MathBitCount(alignment) == 1");
  *vertexRect = {0, 0, 0, 0};
  // Rectangles come from map data: one that is inverted, not a number or far
  // beyond any map is no rectangle of the terrain.
  const float x0 = worldRect[0], y0 = worldRect[1], x1 = worldRect[2], y1 = worldRect[3];
  if (!Usable(x0) || !Usable(y0) || !Usable(x1) || !Usable(y1) || !(x1 >= x0) || !(y1 >= y0))
    return false;
  const float hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
  const float cx = XY_DIST * MathRoundFloat((x0 + hx) / XY_DIST);
  const float cy = XY_DIST * MathRoundFloat((y0 + hy) / XY_DIST);
  const float left = cx - hx, right = cx + hx, bottom = cy - hy, top = cy + hy;
  const float* m = mapRect;
  // Wholly off the map: nothing below, and no negative value reaches the
  // unsigned rounding.
  if (right < m[0] || left > m[2] || top < m[1] || bottom > m[3]) return false;
  if (outSize) {
    outSize[0] = uint32_t(MathRound(right / XY_DIST) - MathRound(left / XY_DIST) + 1);
    outSize[1] = uint32_t(MathRound(top / XY_DIST) - MathRound(bottom / XY_DIST) + 1);
  }
  const float l = std::max(left, m[0]), r = std::min(right, m[2]);
  const float b = std::max(bottom, m[1]), t = std::min(top, m[3]);
  MsGridRect rect = {MathRoundUnsigned((l - m[0]) / XY_DIST), MathRoundUnsigned((m[3] - t) / XY_DIST),
                     MathRoundUnsigned((r - m[0]) / XY_DIST) + 1,
                     MathRoundUnsigned((m[3] - b) / XY_DIST) + 1};
  if (alignment > 1) {
    const uint32_t mask = alignment - 1;
    rect.x0 &= ~mask;
    rect.y0 &= ~mask;
    rect.x1 = std::min((rect.x1 + mask) & ~mask, dims[0]);
    rect.y1 = std::min((rect.y1 + mask) & ~mask, dims[1]);
  }
  *vertexRect = rect;
  if (outCentre) {
    // The snapped centre of a rectangle reaching past the map's edge may lie
    // off the map: it is taken at the nearest edge.
    outCentre[0] = MathRoundUnsigned((std::clamp(cx, m[0], m[2]) - m[0]) / XY_DIST);
    outCentre[1] = MathRoundUnsigned((m[3] - std::clamp(cy, m[1], m[3])) / XY_DIST);
  }
  return rect.x0 < rect.x1 && rect.y0 < rect.y1;
}

}  // namespace ITerrain

using namespace ITerrain;

bool TerrainWorldRectToVertexRect(const CTerrain* terrain, const float worldRect[4],
                                  uint32_t alignment, MsGridRect* vertexRect, uint32_t outCentre[2],
                                  uint32_t outSize[2]) {
  ASSERTMSG(terrain, "terrain");
  ASSERTMSG(vertexRect, "vertexRect");
  return WorldRectToVertexRect(terrain->mapRect, terrain->dims, worldRect, alignment, vertexRect,
                               outCentre, outSize);
}

void TerrainGetVertexBounds(const CTerrain* terrain, MsGridRect* out) {
  ASSERTMSG(terrain, "terrain");
  *out = {0, 0, terrain->dims[0] + 1, terrain->dims[1] + 1};
}
