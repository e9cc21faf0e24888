/*
 * Puts the map's path queries on top of whatever path data is installed in the module slot. Each
 * query fetches that object anew and falls back to open-ground geometry when there is none.
 * Answers from the path data are tidied before they reach the caller: times are made non-negative,
 * and point counts are clamped or asserted against the buffer size.
 */
#include "engine/map/mappath.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/rtl/prop.h"

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr unsigned kPathLengthPoints = 20;

// Distance in x and y only; the planes play no part.
float Dist(const MapPoint& a, const MapPoint& b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}
}  // namespace

void MapPathSetCurrent(IMapPathData* data) { PropSet(PROP_SLOT_MAPPATH, data); }

IMapPathData* MapPathGetCurrent() {
  return static_cast<IMapPathData*>(PropGet(PROP_SLOT_MAPPATH));
}

float MapQueryPathObstacle(const MapPoint& position, const Vec2& velocity, float radius,
                           const MapSearchRect& rect, MapPoint* centreOut, float* radiusOut) {
  *centreOut = {kInf, kInf, 0, 0};
  *radiusOut = 0;
  IMapPathData* data = MapPathGetCurrent();
  if (!data || (velocity.x == 0 && velocity.y == 0)) return kInf;
  float s = data->QueryObstacle(position, velocity, radius, rect, centreOut, radiusOut);
  if (!(s >= 0)) s = kInf;  // never negative, NaN counts as none
  // The path data may have written the outputs before reporting no hit, so they are reset to agree
  // with the infinite result.
  if (s == kInf) {
    *centreOut = {kInf, kInf, 0, 0};
    *radiusOut = 0;
  }
  return s;
}

bool MapIsPathPointValid(const MapPoint& point) {
  IMapPathData* data = MapPathGetCurrent();
  return !data || data->IsPointValid(point);
}

float MapQueryPathLength(const MapPoint& a, const MapPoint& b, float maxLength, uint32_t straight) {
  // The points in one order, so (a, b) and (b, a) measure the same path.
  const MapPoint* first = &a;
  const MapPoint* second = &b;
  // The measurement starts from the point on the higher plane or, on the same plane, from the one
  // with the larger y.
  if (a.plane < b.plane || (a.plane == b.plane && a.y < b.y)) std::swap(first, second);
  float dx = second->x - first->x, dy = second->y - first->y;
  float d2 = dx * dx + dy * dy;
  float cap = maxLength + 1;
  IMapPathData* data = MapPathGetCurrent();
  float result;
  // Points on one plane and at most a unit apart are measured straight, without a path search.
  if (!data || (first->plane == second->plane && d2 <= 1) || straight) {
    result = std::sqrt(d2);
  } else {
    MapPoint points[kPathLengthPoints];
    unsigned count = data->FindPoints(*first, *second, maxLength + 500, kPathLengthPoints, points);
    // The clamp keeps the loop and the last index inside the 20-entry array.
    if (count > kPathLengthPoints) count = kPathLengthPoints;
    if (count) {
      result = Dist(*first, points[0]);
      for (unsigned i = 1; i < count; ++i) result += Dist(points[i - 1], points[i]);
      // This leg is zero when the path already ends at the second point; otherwise it closes the
      // gap in a straight line.
      result += Dist(points[count - 1], *second);
    } else {
      // No path reads as just beyond the limit: with maxLength 100 the answer is 101.
      result = cap;
    }
  }
  // Written this way round, a NaN length also yields the cap.
  return result < cap ? result : cap;
}

void MapQueryPath(const MapPoint& from, const MapPoint& to, float maxLength, unsigned maxCount,
                  unsigned* countOut, MapPoint* pointsOut) {
  ASSERT(maxCount);
  float dx = to.x - from.x, dy = to.y - from.y;
  float d2 = dx * dx + dy * dy;
  IMapPathData* data = MapPathGetCurrent();
  // Nearly coincident points are answered at once, which also keeps the division by distance below
  // away from zero. Only x and y are compared, so this holds across planes too.
  if (!data || d2 <= 1.0f / 8388608.0f) {
    pointsOut[0] = to;
    *countOut = 1;
    return;
  }
  if (data->UsesPathEngine()) {
    const unsigned count = data->FindPoints(from, to, maxLength, maxCount, pointsOut);
    *countOut = count > maxCount ? maxCount : count;
    return;
  }
  // Straight first: when the walk toward `to` gets there on its plane, that is the path.
  float distance = std::sqrt(d2);
  Vec2 unit = {dx / distance, dy / distance};
  // The walk aims half a unit past the target. For a distance of 10 it may end at 10.5, which
  // counts as arrived and is then replaced by the exact target; one stopped at 9.8 falls through
  // to the path search.
  unsigned count = data->WalkDir(from, unit, distance + 0.5f, 1, maxCount, pointsOut);
  if (count > maxCount) count = maxCount;
  if (count) {
    const MapPoint& last = pointsOut[count - 1];
    if (Dist(from, last) >= distance && last.plane == to.plane && MapIsPathPointValid(to)) {
      pointsOut[count - 1] = to;
      // Earlier points on `to` itself collapse into it.
      while (count > 1 && pointsOut[count - 2].x == to.x && pointsOut[count - 2].y == to.y) {
        // The target moves down one slot, so the shortened list still ends with it, plane
        // included.
        pointsOut[count - 2] = to;
        --count;
      }
      *countOut = count;
      return;
    }
  }
  // The search overwrites the points left by the failed walk, and the count can be 0 when it finds
  // no path.
  count = data->FindPoints(from, to, maxLength, maxCount, pointsOut);
  *countOut = count > maxCount ? maxCount : count;
}

void MapQueryPathDir(const MapPoint& from, const Vec2& direction, uint32_t flags, unsigned maxCount,
                     unsigned* countOut, MapPoint* pointsOut) {
  ASSERT(maxCount);
  ASSERT(countOut);
  ASSERT(pointsOut);
  float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  IMapPathData* data = MapPathGetCurrent();
  if (data && data->UsesPathEngine()) {
    // A zero direction still reaches the path engine, as a zero vector, because dividing by its
    // length would give NaN.
    const Vec2 unit = length > 0 ? Vec2{direction.x / length, direction.y / length} : Vec2{0, 0};
    *countOut = data->WalkDir(from, unit, length, flags, maxCount, pointsOut);
    ASSERT(*countOut <= maxCount);
    return;
  }
  // Without a path engine a zero direction stays at the start, and the division below is never by
  // zero.
  if (length == 0) {
    pointsOut[0] = from;
    *countOut = 1;
    return;
  }
  Vec2 unit = {direction.x / length, direction.y / length};
  if (!data) {
    // On open ground the walk ends on the starting plane: direction (3, 4) has length 5, so the
    // end is (3.3, 4.4) from the start.
    pointsOut[0] = {from.x + unit.x * (length + 0.5f), from.y + unit.y * (length + 0.5f), from.plane,
                    0};
    *countOut = 1;
    return;
  }
  unsigned count = data->WalkDir(from, unit, length + 0.5f, flags, maxCount, pointsOut);
  *countOut = count;
  // Unlike MapQueryPath, a count above maxCount is asserted here, not clamped.
  ASSERT(*countOut <= maxCount);
}
