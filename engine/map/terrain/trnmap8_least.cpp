// Least forms of the terrain calls the map's queries, overlays and frame make,
// until the terrain's parts exist: the ground is the flat default terrain at
// altitude -100 (z grows downward) with the normal facing up; rays and
// segments meet that plane; there are no line vertices and no ground
// geometry; the light and display calls keep nothing.
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/map/terrain/terrain.h"

namespace {
constexpr float kGroundZ = -100.0f;
constexpr float kCellSize = 96.0f;
constexpr float kChunkSize = 3072.0f;
}  // namespace

bool TerrainQueryRay(const ITerrain::CTerrain* terrain, const Vec3& start, const Vec3& vector,
                     float* distance) {
  ASSERTMSG(terrain, "terrain");
  if (vector.z == 0) return false;
  const float t = (kGroundZ - start.z) / vector.z;
  if (!(t >= 0 && t < *distance)) return false;
  *distance = t;
  return true;
}

void TerrainQueryLineVertices(const ITerrain::CTerrain*, const Vec3&, const Vec3&,
                              TArray<Vec3>* out) {
  out->Clear();
}

bool TerrainQuerySegment(const ITerrain::CTerrain* terrain, const Vec3& a, const Vec3& b,
                         float* fraction) {
  float t = 1;
  const Vec3 vector = {b.x - a.x, b.y - a.y, b.z - a.z};
  if (!TerrainQueryRay(terrain, a, vector, &t) || t > 1) return false;
  *fraction = t;
  return true;
}

bool TerrainGetSampleAt(const ITerrain::CTerrain* terrain, const Vec2& point, uint32_t* x,
                        uint32_t* y) {
  ASSERTMSG(terrain, "terrain");
  const float i = std::round((point.x - terrain->mapRect[0]) / kCellSize);
  const float j = std::round((terrain->mapRect[3] - point.y) / kCellSize);
  if (!(i >= 0 && j >= 0 && i <= float(terrain->dims[0]) && j <= float(terrain->dims[1])))
    return false;
  *x = uint32_t(i);
  *y = uint32_t(j);
  return true;
}

void TerrainQueryNormalArea(const ITerrain::CTerrain*, const MathCircle&, Vec3* normal) {
  *normal = {0, 0, -1};
}

namespace {
// No ground: a geoset held from before goes.
uint32_t NoGround(HandleRec** geoset) {
  if (!*geoset) return 0;
  HandleClose(*geoset);
  *geoset = nullptr;
  return 1;
}
}  // namespace

uint32_t TerrainQueryGeoCircle(const ITerrain::CTerrain*, const MathCircle&, HandleRec** geoset,
                               uint32_t*) {
  return NoGround(geoset);
}
uint32_t TerrainQueryGeoQuad(const ITerrain::CTerrain*, const Vec2*, HandleRec** geoset,
                             uint32_t*) {
  return NoGround(geoset);
}


void TerrainGetElementSize(const ITerrain::CTerrain*, uint32_t element, Vec2* size) {
  const float side = element == 0 ? kChunkSize : kCellSize;
  *size = {side, side};
}
