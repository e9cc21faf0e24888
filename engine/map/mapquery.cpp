/*
 * Answers questions about the current map by asking its parts (terrain, props, path, sight,
 * environment) and merging what they say. Planes tie the parts together: plane 0 is the ground,
 * and a higher plane is turned into a prop and layer through the path data, while a ray hit on a
 * prop is turned back into a plane. Altitude, ray and sight queries ask one part first and let the
 * next part replace the answer only where it is higher or nearer. The remaining functions switch
 * state or forward to one part, mostly after turning a prop key into an index. The only map field
 * written directly here is the pathDebug flag.
 */
#include "engine/map/mapquery.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtexture.h"
#include "engine/map/cubemap/cubemap.h"
#include "engine/map/environment/envapi.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapwater.h"
#include "engine/map/occluders/occluders.h"
#include "engine/map/path/path.h"
#include "engine/map/pathengine/pathengine.h"
#include "engine/map/props/props.h"
#include "engine/map/sight/sight.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/model/mdlobject.h"

// The header declares its own alias for the callback. This ties it to the props' type, so
// MapPropsSetBlitCallback can pass the pointer on without a cast.
static_assert(std::is_same_v<MapPropsBlitCallback, PropsBlitCallback>);

namespace {
// Counted in lengths of the ray's vector: a unit vector reaches 25000 units, a vector of length 2
// reaches 50000.
constexpr float kRayLength = 25000.0f;
// Level 15 in the five red bits of RGB 565 (15 << 11), the same value MapPathImageScale computes
// for a fully covered texel.
constexpr uint16_t kPathImageRed = 0x7800;
constexpr uint32_t kPathImageMinSide = 4;  // the smallest texture side

WorldMap* Current() {
  WorldMap* map = MapGetCurrent();
  ASSERTMSG(map, "map");
  return map;
}

// The prop and layer of a path plane; false for the ground or no prop.
bool PropOfPlane(WorldMap* map, uint32_t plane, int32_t* prop, int32_t* layer) {
  *prop = -1;
  *layer = -1;
  // Both outputs are already -1 here, so a map without path data reports no prop rather than stale
  // indices.
  if (!map->path) return false;
  PathGetProp(map->path, plane, prop, layer);
  return *prop >= 0 && *layer >= 0;
}

// Moves a point outside the map rectangle inside it, one unit from the
// border where the rectangle is that wide; a coordinate that is not a number
// goes to the low side.
float ClampIntoRect(float v, float lo, float hi) {
  // With the rectangle 0..100, -5 becomes 1 and 120 becomes 99. With 0..0.5 the margin shrinks to
  // 0.5 and the result is 0, still inside.
  const float margin = std::min(hi - lo, 1.0f);
  // Written as a negated >= because every comparison with NaN is false, which sends NaN into this
  // branch.
  if (!(v >= lo + margin)) v = lo + margin;
  return std::min(v, hi - margin);
}

// 5 gives 8 and 20 gives 32; 1 and 2 are raised to 4.
uint32_t CeilPow2(uint32_t v) { return std::max(std::bit_ceil(v), kPathImageMinSide); }

// An altitude radius from data: one that is not a number is refused, an
// infinite one taken as the map's diagonal (from a point of the map that
// disc reaches all of it, as the infinite one does); each logged once.
bool AltitudeRadius(const WorldMap* map, float* radius) {
  if (std::isnan(*radius)) {
    LOG_MSG_ONCE(2, u"Map altitude query refused: the radius is not a number");
    return false;
  }
  if (*radius == std::numeric_limits<float>::infinity()) {
    LOG_MSG_ONCE(2, u"Map altitude query: an infinite radius is taken as the map's diagonal");
    const float* r = map->params.rect;
    *radius = std::hypot(r[2] - r[0], r[3] - r[1]);
  }
  return true;
}
}  // namespace

// --- altitude
bool MapQueryAltitude(const MapPoint& point, float radius, float* altitudeOut, Vec3* normalOut) {
  ASSERTMSG(altitudeOut, "altitudeOut");
  WorldMap* map = Current();
  // On a map with the outside library's mesh that library alone answers: radius and plane play no
  // part, and the normal is straight up, which is -z here.
  if (PeHasMesh(map->pathEngine)) {
    if (normalOut) *normalOut = {0, 0, -1};
    const float at[2] = {point.x, point.y};
    return PeQueryAltitude(map->pathEngine, at, altitudeOut);
  }
  const float* r = map->params.rect;
  float x = point.x, y = point.y;
  // Negated so that a NaN coordinate is also caught. Both coordinates are then clamped, so one
  // that was inside but within a unit of the border moves too.
  if (!(x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3])) {
    LogMsg(2, u"MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)",
           double(x), double(y), point.plane, double(r[0]), double(r[1]), double(r[2]),
           double(r[3]));
    x = ClampIntoRect(x, r[0], r[2]);
    y = ClampIntoRect(y, r[1], r[3]);
  }
  *altitudeOut = 0;
  // The altitude is already 0 here, so a refused radius leaves a defined value behind the false
  // result.
  if (!AltitudeRadius(map, &radius)) return false;
  float terrainAltitude = 0;
  bool found = map->terrain &&
               TerrainQueryAltitude(map->terrain, MathCircle{x, y, radius}, &terrainAltitude,
                                    normalOut);
  // Missing ground counts as altitude 0, both in the output and as the z handed to the prop query
  // below.
  if (!found) terrainAltitude = 0;
  *altitudeOut = terrainAltitude;
  if (point.plane == 0) return found;
  // Prop layers always report straight up, replacing whatever normal the terrain query wrote.
  if (normalOut) *normalOut = {0, 0, -1};
  int32_t prop, layer;
  float propAltitude = 0;
  // On failure the result is false although altitudeOut still holds the terrain's altitude. On
  // success the smaller z wins because z grows downward: terrain -100 and prop -150 give -150.
  if (!PropOfPlane(map, point.plane, &prop, &layer) || !map->props ||
      !PropsQueryAltitude(map->props, uint32_t(prop), uint32_t(layer), Vec3{x, y, terrainAltitude},
                          radius, &propAltitude))
    return false;
  *altitudeOut = std::min(terrainAltitude, propAltitude);
  return true;
}

float MapGetAltitude(const MapPoint& point, float radius) {
  float altitude = 0;
  // A failed prop plane query gives 0 as well, not the terrain altitude it left behind, so callers
  // can't tell "none" from a surface at 0.
  return MapQueryAltitude(point, radius, &altitude, nullptr) ? altitude : 0;
}

float MapGetTerrainAltitude(const MapPoint& point, float radius) {
  WorldMap* map = Current();
  float altitude = 0;
  // Unlike MapQueryAltitude, this neither clamps the point into the map rectangle nor looks at its
  // plane.
  if (!AltitudeRadius(map, &radius)) return 0;
  const bool found = map->terrain && TerrainQueryAltitude(map->terrain,
                                                          MathCircle{point.x, point.y, radius},
                                                          &altitude, nullptr);
  if (!found) LOG_MSG_ONCE(2, u"MapGetTerrainAltitude() found no ground; 0 is answered");
  return found ? altitude : 0;
}

// --- hits and lines
bool MapQueryRayHit(const Vec3& start, const Vec3& vector, Vec3* hitOut, uint32_t* planeOut) {
  WorldMap* map = Current();
  float d = kRayLength;
  bool hit = false;
  uint32_t plane = 0;
  uint32_t propIndex = 0, propLayer = 0;
  // The prop query lowers d to its hit, and the same d then limits the terrain query, so the order
  // settles which surface is reported.
  if (map->props && PropsQueryRayHit(map->props, start, vector, &d, &propIndex, &propLayer)) {
    hit = true;
    // The path is asked for one layer below the one the ray query reports, so a reported 0 asks
    // for layer -1. Without path data the hit counts as plane 0.
    plane = map->path ? PathGetPropMap(map->path, int32_t(propIndex), int32_t(propLayer) - 1) : 0;
  }
  // The terrain only counts nearer than the prop.
  if (map->terrain && TerrainQueryRay(map->terrain, start, vector, &d)) {
    hit = true;
    plane = 0;
  }
  if (!hit) {
    *hitOut = {0, 0, 0};
    *planeOut = 0;
    return false;
  }
  *hitOut = {start.x + vector.x * d, start.y + vector.y * d, start.z + vector.z * d};
  *planeOut = plane;
  return true;
}

bool MapQueryPropRayHit(const Vec3& start, const Vec3& vector, float* distanceInOut,
                        uint32_t* propIndexOut) {
  WorldMap* map = Current();
  *propIndexOut = 0;
  bool hit = false;
  const uint32_t count = map->props ? PropsGetCount(map->props) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The bounds test works on a copy, so meeting a bounding volume can't shorten the ray. Only a
    // graphics hit lowers the caller's distance, which makes each later prop compete with the
    // nearest hit so far.
    float bounds = *distanceInOut;
    if (!PropsTestRayBounds(map->props, i, start, vector, &bounds)) continue;
    if (!PropsTestRayGraphics(map->props, i, start, vector, distanceInOut)) continue;
    *propIndexOut = i;
    hit = true;
  }
  // Index 0 is also a real prop, so only the return value tells a hit on it from a miss.
  return hit;
}

bool MapQueryTerrainHit(const Vec3& start, const Vec3& vector, float* distanceInOut) {
  WorldMap* map = Current();
  return map->terrain && TerrainQueryRay(map->terrain, start, vector, distanceInOut);
}

void MapQueryTerrainLine(const Vec3& a, const Vec3& b, TArray<Vec3>* out) {
  WorldMap* map = Current();
  // Cleared before the terrain check, so a map without terrain gives an empty line and not the
  // caller's old points.
  out->Clear();
  if (map->terrain) TerrainQueryLineVertices(map->terrain, a, b, out);
}

bool MapQuerySight(const Vec3& a, const Vec3& b, uint32_t flags, float* distanceInOut,
                   float range) {
  WorldMap* map = Current();
  // A segment of no length has no direction to test and is never blocked.
  if (a.x == b.x && a.y == b.y && a.z == b.z) return false;
  // The sight sets its fraction to 1 before lowering it: a miss keeps ours.
  const float p0[3] = {a.x, a.y, a.z}, p1[3] = {b.x, b.y, b.z};
  float fraction = 1;
  bool hit = map->sight && SightQuerySegment(map->sight, p0, p1, flags, &fraction, range);
  // The result is a fraction of a..b, not a length, and the caller's earlier value does not limit
  // the search. If the sight is met at 0.6 and the terrain at 0.4, the answer is 0.4; with the
  // sight at 0.3 it stays 0.3.
  if (hit) *distanceInOut = fraction;
  float terrainFraction = 0;
  if ((flags & MAP_SIGHT_TERRAIN) && map->terrain &&
      TerrainQuerySegment(map->terrain, a, b, &terrainFraction) &&
      (!hit || terrainFraction < *distanceInOut)) {
    *distanceInOut = terrainFraction;
    hit = true;
  }
  return hit;
}

uint32_t MapGetSurfaceType(const MapPoint& point) {
  WorldMap* map = Current();
  if (point.plane > 0) {
    int32_t prop, layer;
    if (!PropOfPlane(map, point.plane, &prop, &layer) || !map->props) return 0;
    HandleRec* model = PropsGetModel(map->props, uint32_t(prop));
    if (!model) return 0;
    // The flags are copied out before the handle is closed, so every return below leaves no handle
    // open.
    const uint32_t flags = ModelGetGeomFlags(model);
    HandleClose(model);
    // The first match wins, so the order matters: flags 0x180 give 28, not 12.
    if (flags & 0x100) return 28;
    if (flags & 0x10) return 40;
    if (flags & 0x80) return 12;
    return 0;
  }
  uint32_t x, y;
  if (!map->terrain || !TerrainGetSampleAt(map->terrain, Vec2{point.x, point.y}, &x, &y)) return 0;
  // Keeps bits 2 to 5 of the tile value, so 0x2B gives 40. Ground with none of them set answers 4,
  // which keeps 0 for "unknown".
  const uint32_t bits = TerrainGetTileValue(map->terrain, x, y) & 0x3C;
  return bits ? bits : 4;
}

void MapGetTerrainNormal(const MapPoint& point, float radius, Vec3* normalOut) {
  WorldMap* map = Current();
  if (point.plane > 0 || !map->terrain) {
    *normalOut = {0, 0, -1};
    return;
  }
  TerrainQueryNormalArea(map->terrain, MathCircle{point.x, point.y, radius}, normalOut);
}

// --- path data
bool MapIsOnPath(const MapPoint& point) {
  WorldMap* map = Current();
  return map->path && PathIsPointNear(map->path, point);
}

void MapSetPropPathState(uint32_t propKey, uint32_t layer, uint32_t enable) {
  WorldMap* map = Current();
  if (!map->props || !map->path) return;
  const int32_t prop = PropsFindByKey(map->props, propKey);
  if (prop < 0) return;
  const uint32_t mapIndex = PathGetPropMap(map->path, prop, int32_t(layer));
  // Index 0 is the ground's plane, so a layer without a map of its own must stop here and leave
  // the ground's state alone.
  if (!mapIndex) return;
  if (enable)
    PathEnableMap(map->path, mapIndex);
  else
    PathDisableMap(map->path, mapIndex);
}

void MapSetPropSightState(uint32_t propKey, uint32_t state) {
  WorldMap* map = Current();
  if (map->sight) SightSetState(map->sight, propKey, state);
}

void MapPathImageScale(ImgDims srcDims, const uint8_t* mask, ImgDims dstDims, uint16_t* pixels) {
  ASSERTMSG(dstDims.x >= srcDims.x && dstDims.y >= srcDims.y,
            "dstDims.x >= srcDims.x && dstDims.y >= srcDims.y");
  ASSERTMSG(MathIsPow2(dstDims.x) && MathIsPow2(dstDims.y),
            "MathIsPow2(dstDims.x) && MathIsPow2(dstDims.y)");
  // Same size needs no blending. Any nonzero byte counts as set here, while the scaling below uses
  // the byte as a weight and so relies on 0 or 1.
  if (srcDims == dstDims) {
    for (uint32_t i = 0; i < srcDims.x * srcDims.y; ++i) pixels[i] = mask[i] ? kPathImageRed : 0;
    return;
  }
  // In units of 1 / dst per source cell: texel i covers [i src, (i + 1) src)
  // and cell c covers [c dst, (c + 1) dst); the weights of a texel sum to
  // A = src.x src.y.
  const uint64_t area = uint64_t(srcDims.x) * srcDims.y;
  auto overlap = [](uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) -> uint64_t {
    const uint64_t lo = std::max(a0, b0), hi = std::min(a1, b1);
    // Tested before subtracting, because the unsigned difference of spans that don't meet would
    // wrap to a huge weight.
    return hi > lo ? hi - lo : 0;
  };
  for (uint32_t ty = 0; ty < dstDims.y; ++ty) {
    const uint64_t y0 = uint64_t(ty) * srcDims.y, y1 = y0 + srcDims.y;
    for (uint32_t tx = 0; tx < dstDims.x; ++tx) {
      const uint64_t x0 = uint64_t(tx) * srcDims.x, x1 = x0 + srcDims.x;
      uint64_t sum = 0;
      // Starts at the cell holding the texel's first edge and stops at the first cell past its
      // end. As the target is at least as large as the source, that is at most two cells per axis.
      for (uint32_t cy = uint32_t(y0 / dstDims.y); cy < srcDims.y && cy * uint64_t(dstDims.y) < y1;
           ++cy) {
        const uint64_t wy = overlap(y0, y1, uint64_t(cy) * dstDims.y, uint64_t(cy + 1) * dstDims.y);
        for (uint32_t cx = uint32_t(x0 / dstDims.x);
             cx < srcDims.x && cx * uint64_t(dstDims.x) < x1; ++cx) {
          const uint64_t wx =
              overlap(x0, x1, uint64_t(cx) * dstDims.x, uint64_t(cx + 1) * dstDims.x);
          sum += wx * wy * mask[size_t(cy) * srcDims.x + cx];
        }
      }
      // Coverage is rounded to 0..256, then to 0..15. Full coverage gives (256 * 15 + 128) >> 8 =
      // 15, and half gives 8. A sum of 8 in an area of 12 gives 171, then level 10.
      const uint64_t level = ((sum * 256 + area / 2) / area * 15 + 128) >> 8;
      pixels[size_t(ty) * dstDims.x + tx] = uint16_t(level << 11);
    }
  }
}

void MapTogglePathDebug() {
  WorldMap* map = Current();
  // Switching off comes before the checks for path and terrain, so the view can be left whatever
  // the map still has.
  if (map->pathDebug) {
    map->pathDebug = 0;
    if (map->terrain) TerrainSetDisplayMode(map->terrain, 0);
    return;
  }
  if (!map->path || !map->terrain) return;
  uint32_t dims[2] = {};
  TArray<uint8_t> mask;
  PathGetTileMapRect(map->path, map->params.rect, dims, &mask);
  // The scaler reads dims[0] * dims[1] bytes without checking, so an empty or short mask ends here
  // with the view still off.
  if (!dims[0] || !dims[1] || mask.Count() < size_t(dims[0]) * dims[1]) return;
  // Texture sides are powers of two of at least 4.
  const uint32_t w = CeilPow2(dims[0]), h = CeilPow2(dims[1]);
  // The image is never taller than it is wide: a 5 x 20 mask gives 32 x 32, a 20 x 5 mask gives 32
  // x 8.
  const ImgDims image = {std::max(w, h), h};
  void** bits = GrImageAlloc(GR_FORMAT_RGB565, image, 1, nullptr);
  ASSERTMSG(bits, "bits");
  MapPathImageScale(ImgDims{dims[0], dims[1]}, mask.Data(), image,
                    static_cast<uint16_t*>(bits[0]));
  HandleRec* texture = GrTextureCreate(bits, GR_FORMAT_RGB565, image, 1, 0);
  // The pixels must outlive the texture's creation, so they are freed only now. The local texture
  // handle is closed after the terrain has been given it.
  GrImageFree(bits);
  TerrainSetOverlayTexture(map->terrain, texture);
  if (texture) HandleClose(texture);
  map->pathDebug = 1;
  TerrainSetDisplayMode(map->terrain, 1);
}

// --- services
void MapGetLight(uint32_t which, EnvLightBlock* out) {
  WorldMap* map = Current();
  switch (which) {
    case 0:
      EnvGetLight(map->environment, out);
      break;
    case 1:
      EnvGetBaseLight(map->environment, out);
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'type'");
  }
}

uint32_t MapGetWaterKind() { return EnvGetWaterKind(Current()->environment); }
float MapGetWaterHeight() { return MapWaterGetZ(Current()->water); }
HandleRec* MapGetCubeMapNear(const Vec3& point) {
  return CubeMapFindNearest(Current()->cubeMap, point);
}
HandleRec* MapGetCubeMap(uint32_t kind) { return CubeMapGetGlobal(Current()->cubeMap, kind); }
uint32_t MapEnableTerrainUpdates(bool enable) {
  return TerrainEnableUpdates(Current()->terrain, enable);
}
const uint32_t* MapGetTileValues(unsigned* countOut) {
  return TerrainGetTileValues(Current()->terrain, countOut);
}

HandleRec* MapGetChunkLightMap(uint32_t x, uint32_t y) {
  WorldMap* map = Current();
  return map->terrain ? TerrainGetChunkLightMap(map->terrain, x, y, nullptr) : nullptr;
}

void MapGetTerrainElement(Vec2* out, uint32_t element) {
  WorldMap* map = Current();
  ASSERTMSG(element < MAP_ELEMENTS, "element < MAP_ELEMENTS");
  // Repeats the asserted condition, so where execution continues past the assert the caller gets a
  // zero size and the terrain is not asked for an unknown element.
  if (element >= MAP_ELEMENTS) {
    *out = {0, 0};
    return;
  }
  TerrainGetElementSize(map->terrain, element, out);
}

void MapToggleTerrainBorders() { TerrainToggleBorders(Current()->terrain); }

// Like the three keyed functions after it, this looks the key up on each call and does nothing
// when no prop has it.
void MapPropsBlitTexture(uint32_t key, uint32_t blitId) {
  WorldMap* map = Current();
  const int32_t prop = PropsFindByKey(map->props, key);
  if (prop >= 0) PropsBlitTexture(map->props, uint32_t(prop), blitId);
}
void MapPropsPlaySequence(uint32_t key, uint32_t sequenceId, uint32_t flags) {
  WorldMap* map = Current();
  const int32_t prop = PropsFindByKey(map->props, key);
  if (prop >= 0) PropsPlaySequence(map->props, uint32_t(prop), sequenceId, flags);
}
void MapPropsSetColorAdjust(uint32_t key, const float values[5]) {
  WorldMap* map = Current();
  const int32_t prop = PropsFindByKey(map->props, key);
  if (prop >= 0) PropsSetColorAdjust(map->props, uint32_t(prop), values);
}
void MapPropsSetBlitCallback(uint32_t key, MapPropsBlitCallback callback, uintptr_t userValue) {
  WorldMap* map = Current();
  const int32_t prop = PropsFindByKey(map->props, key);
  if (prop >= 0) PropsSetBlitCallback(map->props, uint32_t(prop), callback, userValue);
}
void MapPropsCycleVisMode() { PropsCycleVisMode(Current()->props); }
// Takes a prop index, such as MapQueryPropRayHit returns, and not a key like the functions above.
const wchar* MapGetPropModelName(uint32_t index) {
  return PropsGetModelName(Current()->props, index);
}
// Toggles the path's own debug model. It is independent of MapTogglePathDebug, whose pathDebug
// flag and terrain overlay stay as they are.
void MapPathToggleDebug(uint32_t color) {
  WorldMap* map = Current();
  if (map->path) PathToggleDebugModel(map->path, color);
}
void MapOccludersDebug() { OccludersDebugToggle(); }
