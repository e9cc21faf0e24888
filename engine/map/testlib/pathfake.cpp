// A fake of the path expansion recording the expansions' calls (with the
// zones each got). The path data, line of sight and the outside library's
// wrapper are the real ones. Listed by a test before krz_path, so the real
// expansion (pathbloat.cpp) is not pulled in.
#include "engine/map/path/path.h"
#include "engine/map/testlib/maptestlib.h"

bool PathBloat(uint32_t, const MapParams&, uint32_t, unsigned, const void*, ITerrain::CTerrain*,
               Props*, Zones* zones, Collision*, MsProgress*, TArray<uint8_t>*) {
  ++MapTestFakes().pathBloat;
  MapTestFakes().pathBloatZones.push_back(zones);
  return true;
}
