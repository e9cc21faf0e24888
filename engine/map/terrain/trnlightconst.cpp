// The terrain materials' two light constants, set every frame from the
// environment's light. In an object file of its own so that tests of the map
// can link a fake of it.
#include <algorithm>

#include "engine/gr/grdevice.h"
#include "engine/gr/grmatconst.h"
#include "engine/map/terrain/terrain.h"

void TerrainSetLightConstants(ITerrain::CTerrain* terrain, const uint8_t sun[3],
                              float sunIntensity, const uint8_t ambient[3],
                              float ambientIntensity, const Vec3& sunDirection) {
  ASSERTMSG(terrain, "terrainPtr");
  ASSERTMSG(terrain->type == ITerrain::TERRAIN_TYPE_CLIENT,
            "terrainPtr->type == TERRAIN_TYPE_CLIENT");
  static const uint32_t s_ambientId = GrMatConstGetId("lightAmbient");
  static const uint32_t s_litId = GrMatConstGetId("lightDiffusePlusAmbient");
  // Colours are blue, green, red bytes; the constants red, green, blue, alpha.
  float lightAmbient[4], lit[4];
  const float w = sunDirection.z * sunIntensity;
  for (unsigned c = 0; c < 3; ++c) {
    lightAmbient[c] = float(ambient[2 - c]) / 255.0f * ambientIntensity;
    lit[c] = std::min(1.0f, lightAmbient[c] + w * float(sun[2 - c]) / 255.0f);
  }
  lightAmbient[3] = lit[3] = 1.0f;
  GrDeviceSetConstant(nullptr, s_ambientId, lightAmbient);
  GrDeviceSetConstant(nullptr, s_litId, lit);
}
