// Least forms of the path expansion, line of sight and the outside library's
// wrapper until they exist: empty objects, nothing read or expanded (the map
// copies the payloads), and no outside library. To be replaced.
#include "engine/map/path/path.h"

struct SightData {
  int empty = 0;
};
struct PathEngine {
  int empty = 0;
};

bool PathBloat(uint32_t, const MapParams&, uint32_t, unsigned, const void*, ITerrain::CTerrain*,
               Props*, Zones*, Collision*, MsProgress*, TArray<uint8_t>*) {
  return true;
}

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
