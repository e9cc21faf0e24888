// A fake of the line of sight: every map gets a sight, and a segment query
// asks the function the test set (no hit without one) and is recorded. Listed
// by a test before krz_path, so the real sight (sight.cpp) is not pulled in.
#include <utility>

#include "engine/map/sight/sight.h"
#include "engine/map/testlib/maptestlib.h"

struct Sight {
  float rect[4];
};

namespace {
std::function<bool(const MapTestSightQuery&, float*)> s_sight;
}  // namespace

void MapTestSetSight(std::function<bool(const MapTestSightQuery& query, float* fraction)> sight) {
  s_sight = std::move(sight);
}

Sight* SightCreate(const float rect0[4], const float[4]) {
  return new Sight{{rect0[0], rect0[1], rect0[2], rect0[3]}};
}
Sight* SightImport(const float rect0[4], const float rect1[4], const void*, unsigned) {
  return SightCreate(rect0, rect1);
}
void SightDestroy(Sight* sight) { delete sight; }
void SightSetState(Sight*, uint32_t, uint32_t) {}
bool SightQuerySegment(Sight*, const float p0[3], const float p1[3], uint32_t flags,
                       float* fraction, float radius) {
  const MapTestSightQuery query{{p0[0], p0[1], p0[2]}, {p1[0], p1[1], p1[2]}, flags, radius};
  MapTestFakes().sightQueries.push_back(query);
  float hit = 1;
  if (!s_sight || !s_sight(query, &hit)) return false;
  *fraction = hit;
  return true;
}
void SightSetQueryCounterForTest(Sight*, uint32_t) {}
uint32_t SightGetTreeDepth(const Sight*) { return 0; }
