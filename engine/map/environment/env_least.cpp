// Least form of the environment until it exists: an empty part; the payload
// is not read. To be replaced.
#include "engine/map/mapparts.h"

struct Environment {
  int empty = 0;
};

Environment* EnvCreate(const MapParams&) { return new Environment; }
Environment* EnvImport(const MapParams&, unsigned, const void*, const wchar*, ITerrain::CTerrain*,
                       MapWater*) {
  return new Environment;
}
void EnvDestroy(Environment* environment) { delete environment; }
