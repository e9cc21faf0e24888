// Least forms of line of sight and the outside library's wrapper until they
// exist: empty objects, nothing read or expanded (the map copies the
// payloads), and no outside library (its queries answer open ground: the goal
// itself, a walk to its end, no altitude); the line of sight is never blocked.
// To be replaced.
#include "engine/map/path/path.h"
#include "engine/map/mappath.h"

struct SightData {
  int empty = 0;
};
struct PathEngine {
  int empty = 0;
};

SightData* SightCreate(const uint32_t*, const float*) { return new SightData; }
SightData* SightLoad(const uint32_t*, const float*, unsigned, const void*) { return new SightData; }
void SightDestroy(SightData* sight) { delete sight; }
bool SightBloat(MapBloatState*, uint32_t, unsigned, const void*, Props*, Zones*, MsProgress*,
                TArray<uint8_t>*) {
  return true;
}

PathEngine* PathEngineCreate() { return new PathEngine; }
PathEngine* PathEngineLoad(unsigned, const void*) { return new PathEngine; }
void PathEngineDestroy(PathEngine* engine) { delete engine; }
bool PathEngineIsPresent(const PathEngine*) { return false; }

bool PathEngineAltitude(PathEngine*, const MapPoint&, float, float* altitude) {
  *altitude = 0;
  return false;
}
void PathEngineFindPath(PathEngine*, const MapPoint&, const MapPoint& to, uint32_t, float, unsigned,
                        unsigned* countOut, MapPoint* pointsOut) {
  pointsOut[0] = to;
  *countOut = 1;
}
void PathEngineWalkDir(PathEngine*, const MapPoint& from, const Vec2& direction, uint32_t, unsigned,
                       unsigned* countOut, MapPoint* pointsOut) {
  pointsOut[0] = {from.x + direction.x, from.y + direction.y, from.plane, 0};
  *countOut = 1;
}

bool SightQuery(SightData*, const Vec3&, const Vec3&, uint32_t, float*, float) { return false; }
void SightSetPropState(SightData*, uint32_t, uint32_t) {}
