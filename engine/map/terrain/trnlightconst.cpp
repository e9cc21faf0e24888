// The terrain materials' two light constants, set every frame from the
// environment's light. In an object file of its own so that tests of the map
// can link a fake of it (which sets the constants too, through
// TerrainSetLightValues in trnmaterial.cpp).
#include "engine/map/terrain/terrain.h"

void TerrainSetLightConstants(ITerrain::CTerrain* terrain, const uint8_t sun[3],
                              float sunIntensity, const uint8_t ambient[3],
                              float ambientIntensity, const Vec3& sunDirection) {
  ASSERTMSG(terrain, "terrainPtr");
  ASSERTMSG(terrain->type == ITerrain::TERRAIN_TYPE_CLIENT,
            "terrainPtr->type == TERRAIN_TYPE_CLIENT");
  TerrainSetLightValues(sun, sunIntensity, ambient, ambientIntensity, sunDirection);
}
