// The cloud layers: a disc of 28072 units' radius under the eye at each
// selected environment's cloud height, its texture fixed to the ground and
// drifting with the wind, fading as the eye nears the layer. An environment
// with a band fraction hides its clouds where the ground rises into the
// band, through a texture made once per map from the terrain's heights.
#pragma once

#include <cstdint>

#include "engine/map/environment/envapi.h"
#include "engine/map/environment/envsky.h"

struct Environment;
struct HandleRec;
struct ImgDims;
namespace ITerrain {
struct CTerrain;
}

constexpr uint32_t ENV_CLOUD_BANDS = 5;
constexpr float ENV_CLOUD_RADIUS = 28072.0f;

// A vertex of format 0x109, as the sky's.
using EnvCloudVertex = EnvSkyVertex;
constexpr uint32_t ENV_CLOUD_DISC_VERTICES = 7 * 24;
constexpr uint32_t ENV_CLOUD_DISC_INDICES = 6 * 23 * 6;
void EnvCloudsBuildDisc(EnvCloudVertex* vertices, uint16_t* indices);

// The band's alpha byte at ground altitude g for cloud height h and band
// fraction f: 255 below the band, falling linearly through it, 0 above.
uint32_t EnvCloudsBandAlpha(float g, float h, float f);

// The band image of a terrain: its vertex grid's sides rounded up to powers
// of two, halved; level 0 is white texels with the band alpha of the ground
// sampled under each (the grid's fringe included).
ImgDims EnvCloudsBandDims(const ITerrain::CTerrain* terrain);
void EnvCloudsBandTexels(const ITerrain::CTerrain* terrain, float height, float band,
                         uint32_t* texels);

// Tests.
struct EnvCloudsInfo {
  HandleRec* bands[ENV_CLOUD_BANDS];
  float bandHeights[ENV_CLOUD_BANDS];
  HandleRec* layers[2];
  bool banded[2];
  uint32_t rebuilds;
  uint32_t layerAlpha[2];  // the alpha last given to each layer model
  float scroll[2];
};
EnvCloudsInfo EnvCloudsGetInfo(const Environment* environment);
