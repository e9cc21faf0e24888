// Path data as the map file layer builds it: chunk kind 8 "Path". Line of
// sight (kind 17) is in engine/map/sight, the outside path-finding library's
// wrapper (kind 22) in engine/map/pathengine.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"

struct MsProgress;
struct MapParams;
struct MapBloatState;
struct Props;
struct Zones;
struct Collision;
struct PathState;
struct MapPoint;
struct MapSearchRect;
struct HandleRec;
namespace ITerrain {
struct CTerrain;
}

// --- path data (kind 8)
// PathState: the path object of one map (pathdata.h).
// No map indexes (locates nothing) and a copy of the start points.
PathState* PathCreate(const uint32_t guid[4], unsigned startCount, const Vec2* starts);
// Imports a Bloated path payload; null when it is damaged in any way.
PathState* PathLoad(const uint32_t guid[4], unsigned bytes, const void* data, MsProgress* progress);
void PathDestroy(PathState* path);
// Writes the Bloated path payload from the parts built earlier in the same
// expansion; zones may be null (a map without zones).
bool PathBloat(uint32_t version, const MapParams& params, uint32_t flags, unsigned bytes,
               const void* data, ITerrain::CTerrain* terrain, Props* props, Zones* zones,
               Collision* collision, MsProgress* progress, TArray<uint8_t>* dst);

// The map index of a prop's walkable layer; 0 when there is none.
uint32_t PathGetPropMap(PathState* path, int32_t prop, int32_t layer);
// The prop and layer of a map index: -1 and -1 for the ground, and (after two
// log lines) for an index beyond the map count.
void PathGetProp(PathState* path, uint32_t mapIndex, int32_t* propIndex, int32_t* propLayer);
// Closes or opens a map index to searches and walks entering it through a
// portal; an index beyond the map count changes nothing.
void PathDisableMap(PathState* path, uint32_t mapIndex);
void PathEnableMap(PathState* path, uint32_t mapIndex);
// False when the rebuilt path data did not match the map's checksum.
bool PathIsInSync(const PathState* path);
// True when the point lies in a trapezoid of its map index (or on a boundary
// within reach of the buffered location, unmoved) and in no obstacle circle.
// mapRect: {min x, min y, max x, max y}.
bool PathIsPointWalkable(PathState* path, const float mapRect[4], const MapPoint& point);
// True when point location finds a trapezoid, directly or within the buffer.
bool PathIsPointNear(PathState* path, const MapPoint& point);
// The fraction of vector at which the circle (start, radius) first touches an
// obstacle found within searchRect {x0, y0, x1, y1}: 0 when it already
// overlaps one it moves into, +infinity for none (centre (+inf, +inf), radius 0).
float PathQueryObstacle(PathState* path, const float mapRect[4], const Vec2& start,
                        const Vec2& vector, float radius, const float searchRect[4],
                        Vec2* obstacleCenter, float* obstacleRadius);
// The walkability tile map of the current map's rectangle at 96 units per
// tile (origin min x, max y): 1 where the ground's trapezoids leave a tile
// uncovered, 0 under them. PathGetTileMapRect takes the rectangle.
void PathGetTileMap(PathState* path, uint32_t tileDims[2], TArray<uint8_t>* tileMap);
void PathGetTileMapRect(PathState* path, const float mapRect[4], uint32_t tileDims[2],
                        TArray<uint8_t>* tileMap);
// A walking path from start to goal: up to maxCount corner points after the
// start, the last one the goal (or the point nearest it), each with its map
// index and trapezoid. Only candidates nearer than maxDistance are searched;
// when nothing leads to the goal, the straight walk toward it. maxCount > 0.
void PathQuery(PathState* path, const MapPoint& start, const MapPoint& goal, float maxDistance,
               unsigned maxCount, unsigned* pathCount, MapPoint* pathArray);
// A walk from start along the unit direction for distance: straight 1 stops
// at the first wall, 0 slides along walls. Writes the turning and stopping
// points (not the start); 0 points when a step limit is reached.
void PathQueryDir(PathState* path, const MapPoint& start, const Vec2& direction, float distance,
                  uint32_t straight, unsigned maxCount, unsigned* pathCount, MapPoint* pathArray);
// The debug walls of the ground: built in colour (ARGB) when absent, else
// dropped; appended to a render list (TArray<HGrModel>) while they exist.
void PathToggleDebugModel(PathState* path, uint32_t color);
void PathRenderDebug(PathState* path, TArray<HandleRec*>* renderList);
// Where the debug walls stand: the map's altitude under a point, searched from
// the given height (z grows downward). Until the map installs its own the
// walls stand on z = 0.
using PathAltitudeProc = float (*)(const MapPoint& point, float searchHeight);
void PathSetAltitudeProc(PathAltitudeProc proc);
