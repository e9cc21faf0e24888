// Least form of the zones until their subsystem exists: an empty zones part
// that keeps the terrain and environment it is handed; the payload is not read
// and nothing is expanded (the map copies the payload). To be replaced.
#include "engine/map/mapparts.h"

struct Zones {
  ITerrain::CTerrain* terrain = nullptr;
  Environment* environment = nullptr;
};

Zones* ZonesCreate(const float*, uint32_t) { return new Zones; }
Zones* ZonesLoad(const float*, uint32_t, unsigned, const void*, const wchar*) { return new Zones; }
void ZonesDestroy(Zones* zones) { delete zones; }
bool ZonesBloat(unsigned, const void*, const wchar*, MsProgress*, TArray<uint8_t>*) { return true; }
void ZonesSetTerrain(Zones* zones, ITerrain::CTerrain* terrain) { zones->terrain = terrain; }
void ZonesSetEnvironment(Zones* zones, Environment* environment) {
  zones->environment = environment;
}
