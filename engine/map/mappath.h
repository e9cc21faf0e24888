// Path queries of the current map, as the agents use them: the time until a
// moving circle touches an obstacle, whether a point is walkable, walking
// distances, straight walks and short paths. Each query asks the current map's
// path data (a module slot of its own). While no map has installed path data the answers
// are those of open ground: no obstacle, every point valid, straight lines.
#pragma once
#include "base/rtl/math.h"
#include "base/rtl/types.h"

// A point of the map: x, y and the path plane (0 the terrain, n > 0 a walkable
// layer of a prop); the fourth word is filled by the path data (0 otherwise).
struct MapPoint {
  float x, y;
  uint32_t plane;
  uint32_t reserved;
};

// The search area of an obstacle query, in world units.
struct MapSearchRect {
  float x0, y0, x1, y1;
};

// What the current map's path data answers. The map installs its own.
class IMapPathData {
 public:
  virtual ~IMapPathData() = default;
  // Seconds until the circle (position, radius) moving with velocity (units per
  // second) touches an obstacle found within rect, with the obstacle's centre and
  // radius; +infinity when none. Never called with a zero velocity.
  virtual float QueryObstacle(const MapPoint& position, const Vec2& velocity, float radius,
                              const MapSearchRect& rect, MapPoint* centre, float* obstacleRadius) = 0;
  // True when the point lies on walkable ground of its plane and outside obstacles.
  virtual bool IsPointValid(const MapPoint& point) = 0;
  // Up to maxCount points of a path from `from` to `to` (the last one `to`)
  // found within maxLength; returns the count, 0 when there is none.
  virtual unsigned FindPoints(const MapPoint& from, const MapPoint& to, float maxLength,
                              unsigned maxCount, MapPoint* points) = 0;
  // Walks from `from` along the unit direction for length; writes up to maxCount
  // points (the last one where the walk ended, with its plane); returns the count.
  virtual unsigned WalkDir(const MapPoint& from, const Vec2& unitDirection, float length,
                           uint32_t flags, unsigned maxCount, MapPoint* points) = 0;
  // True when an outside path-finding library answers: paths are then asked
  // of FindPoints without the straight walk first, and a walk along a
  // direction gets its plain length (no half unit added).
  virtual bool UsesPathEngine() { return false; }
};

// Installs (or with null removes) the calling thread's current path data. The map
// module does this when a map is loaded; tests install fixtures.
void MapPathSetCurrent(IMapPathData* data);
IMapPathData* MapPathGetCurrent();

// Seconds until the circle at position with radius, moving with velocity, touches
// an obstacle within rect; +infinity (centre (+inf, +inf)) when none, always for
// a zero velocity. Never negative.
float MapQueryPathObstacle(const MapPoint& position, const Vec2& velocity, float radius,
                           const MapSearchRect& rect, MapPoint* centreOut, float* radiusOut);
bool MapIsPathPointValid(const MapPoint& point);
// Walking distance between two points, at most maxLength + 1.
float MapQueryPathLength(const MapPoint& a, const MapPoint& b, float maxLength, uint32_t straight);
// A path of at most maxCount points from `from` to `to`.
void MapQueryPath(const MapPoint& from, const MapPoint& to, float maxLength, unsigned maxCount,
                  unsigned* countOut, MapPoint* pointsOut);
// A walk from `from` along direction for its length + 0.5.
void MapQueryPathDir(const MapPoint& from, const Vec2& direction, uint32_t flags, unsigned maxCount,
                     unsigned* countOut, MapPoint* pointsOut);
