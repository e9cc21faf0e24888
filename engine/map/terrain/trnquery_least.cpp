// Least forms of the terrain's queries until they exist: the ground is flat at
// altitude -100 with the normal facing up (-z), everywhere lit. In an object
// file of its own, so a test may link a fake of these in its place.
#include "base/rtl/assert.h"
#include "engine/map/terrain/terrain.h"

bool TerrainQueryAltitude(const ITerrain::CTerrain* terrain, const MathCircle& disc,
                          float* outAltitude, Vec3* outNormal) {
  ASSERTMSG(terrain, "terrain");
  ASSERTMSG(disc.radius >= 0, "circle.radius >= 0");
  *outAltitude = -100.0f;
  if (outNormal) *outNormal = {0, 0, -1};
  return true;
}

void TerrainQueryNormalPoint(const ITerrain::CTerrain*, const Vec2&, Vec3* normal) {
  *normal = {0, 0, -1};
}

bool TerrainIsPointUnlit(const ITerrain::CTerrain*, const Vec2&) { return false; }
