// Queries and services of the current map: where the ground is under a point
// (terrain and walkable prop layers), what a ray, a segment or a line of sight
// meets, what lies underfoot, the path data's state switches and debug view,
// and one-line services forwarding to one part of the map. Every function
// requires a current map (the path queries of mappath.h answer open ground
// without one). Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/mappath.h"

struct HandleRec;
struct EnvLightBlock;

// --- altitude (z grows downward)
// The altitude of the highest walkable surface of the point's plane under the
// disc of radius around (x, y); normalOut may be null. A point outside the map
// rectangle is logged and answered for the nearest point inside it. A radius
// that is not a number finds nothing and an infinite one counts as the map's
// diagonal (each logged once); past the map every radius answers alike.
bool MapQueryAltitude(const MapPoint& point, float radius, float* altitudeOut, Vec3* normalOut);
float MapGetAltitude(const MapPoint& point, float radius);  // 0 when none
// The terrain alone under the disc (the point as given); 0 when there is no
// ground there (logged once), with the radius taken as above.
float MapGetTerrainAltitude(const MapPoint& point, float radius);

// --- hits and lines
// The first prop or terrain hit of start + t * vector within t < 25000;
// without one hitOut = (0, 0, 0) and planeOut = 0.
bool MapQueryRayHit(const Vec3& start, const Vec3& vector, Vec3* hitOut, uint32_t* planeOut);
// The nearest prop whose bounds and graphics the ray meets before
// *distanceInOut (lowered to the hit).
bool MapQueryPropRayHit(const Vec3& start, const Vec3& vector, float* distanceInOut,
                        uint32_t* propIndexOut);
bool MapQueryTerrainHit(const Vec3& start, const Vec3& vector, float* distanceInOut);
void MapQueryTerrainLine(const Vec3& a, const Vec3& b, TArray<Vec3>* out);
// The line of sight a..b; flags bit 0x10 tests the terrain too.
constexpr uint32_t MAP_SIGHT_TERRAIN = 0x10;
bool MapQuerySight(const Vec3& a, const Vec3& b, uint32_t flags, float* distanceInOut, float range);
// The surface code under the point (a multiple of 4; 0 unknown).
uint32_t MapGetSurfaceType(const MapPoint& point);
void MapGetTerrainNormal(const MapPoint& point, float radius, Vec3* normalOut);

// --- path data
bool MapIsOnPath(const MapPoint& point);
// False when the path data did not match the map it was built for.
bool MapPathIsValid();
// Opens (enable) or closes a prop layer's walkable map to paths.
void MapSetPropPathState(uint32_t propKey, uint32_t layer, uint32_t enable);
void MapSetPropSightState(uint32_t propKey, uint32_t state);
// Shows or hides the path data's walkable mask over the terrain.
void MapTogglePathDebug();
// Scales the walkable mask (bytes 0 or 1) into RGB 565 pixels of power-of-two
// dims at least the mask's: red where the mask is set, in 16 steps.
void MapPathImageScale(ImgDims srcDims, const uint8_t* mask, ImgDims dstDims, uint16_t* pixels);
// Installs the current map's path data as the path queries' (mappath.h); the
// map module calls these when a map becomes current and before it goes.
class WorldMap;
void MapPathInstall();
void MapPathUninstall(WorldMap* map);

// --- services
void MapEnvFade(uint32_t fromTag, uint32_t toTag, float seconds);
void MapFireworksStart(const wchar* const textures[4], const wchar* skyTexture,
                       const wchar* sound, uint32_t launchKind);
void MapFireworksStop();
// which 0: the light; 1: the base light.
void MapGetLight(uint32_t which, EnvLightBlock* out);
uint32_t MapGetWaterKind();
float MapGetWaterHeight();
HandleRec* MapGetCubeMapNear(const Vec3& point);
HandleRec* MapGetCubeMap(uint32_t kind);
uint32_t MapEnableTerrainUpdates(bool enable);
const uint32_t* MapGetTileValues(unsigned* countOut);
// The lighting texture of the terrain chunk holding sample (x, y) (x below
// the terrain's sample columns, y below its rows): a duplicate handle the
// caller closes, null without one.
HandleRec* MapGetChunkLightMap(uint32_t x, uint32_t y);
// Element 0: a terrain chunk; 1: a sample cell. MAP_ELEMENTS elements.
constexpr uint32_t MAP_ELEMENTS = 2;
void MapGetTerrainElement(Vec2* out, uint32_t element);
void MapToggleTerrainBorders();
void MapPropsBlitTexture(uint32_t key, uint32_t blitId);
void MapPropsPlaySequence(uint32_t key, uint32_t sequenceId, uint32_t flags);
void MapPropsSetColorAdjust(uint32_t key, const float values[5]);
// The texture treatment of the keyed prop (PropsSetBlitCallback: a null
// callback removes it); called with the blitted texture, the user value and
// 1 for the second blit texture.
using MapPropsBlitCallback = void (*)(HandleRec* texture, uintptr_t userValue, uint32_t second);
void MapPropsSetBlitCallback(uint32_t key, MapPropsBlitCallback callback, uintptr_t userValue);
void MapPropsCycleVisMode();
const wchar* MapGetPropModelName(uint32_t index);
void MapPathToggleDebug(uint32_t color);
void MapOccludersDebug();
