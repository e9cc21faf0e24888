// The current map's path data as the path queries of mappath.h ask it: the
// map's own path (point location, the walks and searches, the obstacle grid
// with the map rectangle) or, when the map has it, the outside path-finding
// library's data.
#include <cmath>

#include "base/rtl/assert.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "engine/map/path/path.h"
#include "engine/map/path/pathdata.h"

namespace {

// A walk through the outside library is along the direction with its plain
// length.
class MapPathData final : public IMapPathData {
 public:
  explicit MapPathData(WorldMap* map) : m_map(map) {}

  float QueryObstacle(const MapPoint& position, const Vec2& velocity, float radius,
                      const MapSearchRect& rect, MapPoint* centre, float* obstacleRadius) override {
    const float search[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    Vec2 c = {INFINITY, INFINITY};
    const float s = PathQueryObstacle(m_map->path, m_map->params.rect, Vec2{position.x, position.y},
                                      velocity, radius, search, &c, obstacleRadius);
    *centre = {c.x, c.y, position.plane, 0};
    return s;
  }
  bool IsPointValid(const MapPoint& point) override {
    return PathIsPointWalkable(m_map->path, m_map->params.rect, point);
  }
  unsigned FindPoints(const MapPoint& from, const MapPoint& to, float maxLength, unsigned maxCount,
                      MapPoint* points) override {
    unsigned count = 0;
    if (UsesPathEngine())
      PathEngineFindPath(m_map->pathEngine, from, to, 0, maxLength, maxCount, &count, points);
    else
      PathQuery(m_map->path, from, to, maxLength, maxCount, &count, points);
    return count;
  }
  unsigned WalkDir(const MapPoint& from, const Vec2& unitDirection, float length, uint32_t flags,
                   unsigned maxCount, MapPoint* points) override {
    unsigned count = 0;
    if (UsesPathEngine()) {
      const Vec2 direction = {unitDirection.x * length, unitDirection.y * length};
      PathEngineWalkDir(m_map->pathEngine, from, direction, flags, maxCount, &count, points);
    } else {
      PathQueryDir(m_map->path, from, unitDirection, length, flags & 1, maxCount, &count, points);
    }
    return count;
  }
  bool UsesPathEngine() override {
    return m_map->pathEngine && PathEngineIsPresent(m_map->pathEngine);
  }

 private:
  WorldMap* m_map;
};

// The debug walls stand on the map's walkable surfaces.
float DebugAltitude(const MapPoint& point, float) {
  return MapIsCreated() ? MapGetAltitude(point, 0) : 0.0f;
}

// Path data of its own: a map without (the default map) keeps the queries on
// open ground rather than finding nothing walkable anywhere.
bool HasPathData(const WorldMap* map) {
  return (map->path && map->path->staticData->map.Count() > 0) ||
         (map->pathEngine && PathEngineIsPresent(map->pathEngine));
}

}  // namespace

void MapPathInstall() {
  WorldMap* map = MapGetCurrent();
  ASSERTMSG(map, "map");
  ASSERTMSG(!map->pathData, "!map->pathData");
  if (!HasPathData(map)) return;
  map->pathData = new MapPathData(map);
  MapPathSetCurrent(map->pathData);
  PathSetAltitudeProc(DebugAltitude);
}

void MapPathUninstall(WorldMap* map) {
  if (!map->pathData) return;
  if (MapPathGetCurrent() == map->pathData) {
    MapPathSetCurrent(nullptr);
    PathSetAltitudeProc(nullptr);
  }
  delete map->pathData;
  map->pathData = nullptr;
}
