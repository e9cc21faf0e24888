// The path's least forms' fake: the entries of path_least.cpp (the path
// expansion, line of sight and the outside library's wrapper), recording the
// expansions' calls (with the zones each got), the sight queries and the
// outside library's routes. The path data itself is the real one. Listed by a
// test in place of path_least.cpp.
#include "engine/map/mappath.h"
#include "engine/map/path/path.h"
#include "engine/map/testlib/maptestlib.h"

struct SightData {
  int empty = 0;
};
struct PathEngine {
  int empty = 0;
};

bool PathBloat(uint32_t, const MapParams&, uint32_t, unsigned, const void*, ITerrain::CTerrain*,
               Props*, Zones* zones, Collision*, MsProgress*, TArray<uint8_t>*) {
  ++MapTestFakes().pathBloat;
  MapTestFakes().pathBloatZones.push_back(zones);
  return true;
}
SightData* SightCreate(const uint32_t*, const float*) { return new SightData; }
SightData* SightLoad(const uint32_t*, const float*, unsigned, const void*) { return new SightData; }
void SightDestroy(SightData* sight) { delete sight; }
bool SightBloat(MapBloatState*, uint32_t, unsigned, const void*, Props*, Zones* zones, MsProgress*,
                TArray<uint8_t>*) {
  ++MapTestFakes().sightBloat;
  MapTestFakes().sightBloatZones.push_back(zones);
  return true;
}
bool SightQuery(SightData*, const Vec3&, const Vec3&, uint32_t, float* distance, float) {
  MapTestFakeCalls& fakes = MapTestFakes();
  ++fakes.sightQueries;
  if (fakes.sightBlockedAt < 0) return false;
  *distance = fakes.sightBlockedAt;
  return true;
}
void SightSetPropState(SightData*, uint32_t propKey, uint32_t state) {
  MapTestFakes().sightStates.push_back({propKey, state});
}
PathEngine* PathEngineCreate() { return new PathEngine; }
PathEngine* PathEngineLoad(unsigned, const void*) { return new PathEngine; }
void PathEngineDestroy(PathEngine* engine) { delete engine; }
bool PathEngineIsPresent(const PathEngine*) { return MapTestFakes().pathEnginePresent; }
bool PathEngineAltitude(PathEngine*, const MapPoint&, float, float* altitude) {
  *altitude = MapTestFakes().pathEngineAltitude;
  return true;
}
// A path: the goal; a walk: the point the direction reaches.
void PathEngineFindPath(PathEngine*, const MapPoint&, const MapPoint& to, uint32_t, float,
                        unsigned, unsigned* countOut, MapPoint* pointsOut) {
  ++MapTestFakes().pathEngineFinds;
  pointsOut[0] = to;
  *countOut = 1;
}
void PathEngineWalkDir(PathEngine*, const MapPoint& from, const Vec2& direction, uint32_t,
                       unsigned, unsigned* countOut, MapPoint* pointsOut) {
  ++MapTestFakes().pathEngineWalks;
  pointsOut[0] = {from.x + direction.x, from.y + direction.y, from.plane, 0};
  *countOut = 1;
}
