// Least form of the terrain's lighting constants the map's frame sets, until
// the compositor's lighting lands: it keeps nothing.
#include "engine/map/terrain/terrain.h"

void TerrainSetLightConstants(ITerrain::CTerrain*, const uint8_t*, float, const uint8_t*, float,
                              const Vec3&) {}
