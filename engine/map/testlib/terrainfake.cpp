// A fake of the terrain's queries for map_test: the zone population's
// queries over functions set by the test, and below the terrain calls of the
// map's queries, overlays and frame. The terrains themselves are real
// (TerrainCreate, or MapTestTerrainCreate / MapTestTerrainPayload over the
// terrain test library). Listed among the test's sources, it stands in for the
// terrain library's own queries, which the link then leaves out; the
// terrain's tests run the real ones.
#include <cmath>
#include <utility>

#include "base/rtl/math.h"
#include "engine/gr/grdevice.h"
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
  ++MapTestFakes().terrainAltitudeQueries;
  MapTestFakes().terrainAltitudeDisc = {disc.x, disc.y, disc.radius};
  *outAltitude = 0;
  if (outNormal) *outNormal = {0, 0, 0};
  // As the real query: a disc that is not a number finds nothing.
  if (!std::isfinite(disc.x) || !std::isfinite(disc.y) || std::isnan(disc.radius)) return false;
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

// --- the terrain calls of the map's queries, overlays and frame: rays and
// segments meet the height function's plane under their start, the ground
// geometry is a quad over the circle's or corners' bounds (its checksum the
// bounds' bits), the display and light calls are recorded.
#include <algorithm>
#include <bit>
#include <cmath>

#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"

namespace {
float HeightAt(float x, float y) { return s_height ? s_height(x, y) : -100.0f; }

uint32_t FakeGround(float x0, float y0, float x1, float y1, HandleRec** geoset,
                    uint32_t* checksum) {
  ++MapTestFakes().terrainGeoQueries;
  uint32_t sum = 17;
  for (float v : {x0, y0, x1, y1}) sum = sum * 31 + std::bit_cast<uint32_t>(v);
  if (*geoset && *checksum == sum) return 0;
  if (*geoset) HandleClose(*geoset);
  const float rect[4] = {x0, y0, x1, y1};
  *geoset = GrBuildQuadGeoset(rect, HeightAt((x0 + x1) / 2, (y0 + y1) / 2), 1);
  *checksum = sum;
  return 1;
}
}  // namespace

bool TerrainQueryRay(const ITerrain::CTerrain*, const Vec3& start, const Vec3& vector,
                     float* distance) {
  if (vector.z == 0) return false;
  const float t = (HeightAt(start.x, start.y) - start.z) / vector.z;
  if (!(t >= 0 && t < *distance)) return false;
  *distance = t;
  return true;
}
namespace {
std::function<void(const Vec3&, const Vec3&, TArray<Vec3>*)> s_line;
}  // namespace
void MapTestSetTerrainLine(std::function<void(const Vec3& a, const Vec3& b, TArray<Vec3>* out)> line) {
  s_line = std::move(line);
}
void TerrainQueryLineVertices(const ITerrain::CTerrain*, const Vec3& a, const Vec3& b,
                              TArray<Vec3>* out) {
  out->Clear();
  if (s_line) s_line(a, b, out);
}
bool TerrainQuerySegment(const ITerrain::CTerrain* terrain, const Vec3& a, const Vec3& b,
                         float* fraction) {
  float t = 1;
  if (!TerrainQueryRay(terrain, a, Vec3{b.x - a.x, b.y - a.y, b.z - a.z}, &t) || t > 1)
    return false;
  *fraction = t;
  return true;
}
bool TerrainGetSampleAt(const ITerrain::CTerrain* terrain, const Vec2& point, uint32_t* x,
                        uint32_t* y) {
  const float i = std::round((point.x - terrain->mapRect[0]) / 96.0f);
  const float j = std::round((terrain->mapRect[3] - point.y) / 96.0f);
  if (!(i >= 0 && j >= 0 && i <= float(terrain->dims[0]) && j <= float(terrain->dims[1])))
    return false;
  *x = uint32_t(i);
  *y = uint32_t(j);
  return true;
}
void TerrainQueryNormalArea(const ITerrain::CTerrain*, const MathCircle& circle, Vec3* normal) {
  *normal = s_normal ? s_normal(circle.x, circle.y) : Vec3{0, 0, -1};
}
uint32_t TerrainQueryGeoCircle(const ITerrain::CTerrain*, const MathCircle& c, HandleRec** geoset,
                               uint32_t* checksum) {
  MapTestFakes().terrainCircles.push_back({c.x, c.y, c.radius});
  return FakeGround(c.x - c.radius, c.y - c.radius, c.x + c.radius, c.y + c.radius, geoset,
                    checksum);
}
uint32_t TerrainQueryGeoQuad(const ITerrain::CTerrain*, const Vec2 corners[4], HandleRec** geoset,
                             uint32_t* checksum) {
  float x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
  for (int i = 1; i < 4; ++i) {
    x0 = std::min(x0, corners[i].x), x1 = std::max(x1, corners[i].x);
    y0 = std::min(y0, corners[i].y), y1 = std::max(y1, corners[i].y);
  }
  MapTestFakes().terrainQuads.push_back({corners[0], corners[1], corners[2], corners[3]});
  return FakeGround(x0, y0, x1, y1, geoset, checksum);
}
void TerrainSetLightConstants(ITerrain::CTerrain*, const uint8_t* sun, float sunIntensity,
                              const uint8_t* ambient, float ambientIntensity,
                              const Vec3& sunDirection) {
  MapTestFakes().probes.push_back("TerrainSetLightConstants");
  // The real terrains of these tests draw with the frame's light.
  if (GrDeviceExists()) TerrainSetLightValues(sun, sunIntensity, ambient, ambientIntensity, sunDirection);
}
void TerrainGetElementSize(const ITerrain::CTerrain*, uint32_t element, Vec2* size) {
  *size = element == 0 ? Vec2{3072, 3072} : Vec2{96, 96};
}
