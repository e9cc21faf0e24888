// The terrain queries' fake: the zone population's queries over functions
// set by the test. The terrains themselves are real (TerrainCreate, or
// MapTestTerrainCreate / MapTestTerrainPayload over the terrain test
// library). Listed by a test in place of the queries' least forms.
#include <utility>

#include "base/rtl/math.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/testlib/maptestlib.h"

namespace {
std::function<float(float, float)> s_height;
}  // namespace

void MapTestSetTerrainHeight(std::function<float(float x, float y)> height) {
  s_height = std::move(height);
}

// The height function at the point (the default -100), the normal function
// (default up), the unlit function (default lit).
namespace {
std::function<Vec3(float, float)> s_normal;
std::function<bool(float, float)> s_unlit;
}  // namespace

void MapTestSetTerrainNormal(std::function<Vec3(float x, float y)> normal) {
  s_normal = std::move(normal);
}
void MapTestSetTerrainUnlit(std::function<bool(float x, float y)> unlit) {
  s_unlit = std::move(unlit);
}
bool TerrainQueryAltitude(const ITerrain::CTerrain* terrain, const MathCircle& disc,
                          float* outAltitude, Vec3* outNormal) {
  ASSERTMSG(terrain, "terrain");
  *outAltitude = s_height ? s_height(disc.x, disc.y) : -100.0f;
  if (outNormal) *outNormal = s_normal ? s_normal(disc.x, disc.y) : Vec3{0, 0, -1};
  return true;
}
void TerrainQueryNormalPoint(const ITerrain::CTerrain*, const Vec2& point, Vec3* normal) {
  *normal = s_normal ? s_normal(point.x, point.y) : Vec3{0, 0, -1};
}
bool TerrainIsPointUnlit(const ITerrain::CTerrain*, const Vec2& point) {
  return s_unlit && s_unlit(point.x, point.y);
}
