// The current map's path data as the path queries of mappath.h ask it: the
// map's own path (point location, the walks and searches, the obstacle grid
// with the map rectangle) or, when the map has it, the outside path-finding
// library's data.
#include <cmath>
#include <memory>

#include "base/rtl/assert.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "engine/map/path/path.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/pathengine/pathengine.h"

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
    if (UsesPathEngine()) {
      const float start[2] = {from.x, from.y}, goal[2] = {to.x, to.y};
      PeQueryPath(m_map->pathEngine, start, goal, false, maxLength, maxCount, &count,
                  LibraryPoints(maxCount));
      return TakeLibraryPoints(count, maxCount, points);
    }
    PathQuery(m_map->path, from, to, maxLength, maxCount, &count, points);
    return count;
  }
  // Through the library, flags bit 0 stops the walk at the first wall as it
  // does on the map's own path data; otherwise the walk slides along it.
  unsigned WalkDir(const MapPoint& from, const Vec2& unitDirection, float length, uint32_t flags,
                   unsigned maxCount, MapPoint* points) override {
    unsigned count = 0;
    if (UsesPathEngine()) {
      const float start[2] = {from.x, from.y};
      const float vector[2] = {unitDirection.x * length, unitDirection.y * length};
      PeQueryMove(m_map->pathEngine, start, vector, flags & 1, maxCount, &count,
                  LibraryPoints(maxCount));
      return TakeLibraryPoints(count, maxCount, points);
    }
    PathQueryDir(m_map->path, from, unitDirection, length, flags & 1, maxCount, &count, points);
    return count;
  }
  bool UsesPathEngine() override { return PeHasMesh(m_map->pathEngine); }

 private:
  // The library's points (x, y, 0, 0) land in a buffer kept for the map's
  // queries and become points of plane 0.
  float (*LibraryPoints(unsigned maxCount))[4] {
    if (m_libraryCapacity < maxCount) {
      m_libraryPoints = std::make_unique<float[][4]>(maxCount);
      m_libraryCapacity = maxCount;
    }
    return m_libraryPoints.get();
  }
  unsigned TakeLibraryPoints(unsigned count, unsigned maxCount, MapPoint* points) const {
    if (count > maxCount) count = maxCount;
    for (unsigned i = 0; i < count; ++i)
      points[i] = {m_libraryPoints[i][0], m_libraryPoints[i][1], 0, 0};
    return count;
  }

  WorldMap* m_map;
  std::unique_ptr<float[][4]> m_libraryPoints;
  unsigned m_libraryCapacity = 0;
};

// The debug walls stand on the map's walkable surfaces.
float DebugAltitude(const MapPoint& point, float) {
  return MapIsCreated() ? MapGetAltitude(point, 0) : 0.0f;
}

// Path data of its own: a map without (the default map) keeps the queries on
// open ground rather than finding nothing walkable anywhere.
bool HasPathData(const WorldMap* map) {
  return (map->path && map->path->staticData->map.Count() > 0) || PeHasMesh(map->pathEngine);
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
