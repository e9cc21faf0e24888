// The path and sight fake: the entries of path_least.cpp, recording the
// expansions' calls (with the zones each got). Listed by a test in place of
// path_least.cpp.
#include "engine/map/path/path.h"
#include "engine/map/testlib/maptestlib.h"

struct PathState {
  int empty = 0;
};
struct SightData {
  int empty = 0;
};
struct PathEngine {
  int empty = 0;
};

PathState* PathCreate(const uint32_t*, unsigned, const Vec2*) { return new PathState; }
PathState* PathLoad(const uint32_t*, unsigned, const void*, MsProgress*) { return new PathState; }
void PathDestroy(PathState* path) { delete path; }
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
PathEngine* PathEngineCreate() { return new PathEngine; }
PathEngine* PathEngineLoad(unsigned, const void*) { return new PathEngine; }
void PathEngineDestroy(PathEngine* engine) { delete engine; }
bool PathEngineIsPresent(const PathEngine*) { return false; }
