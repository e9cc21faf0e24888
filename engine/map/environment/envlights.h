// The environment's lights: a directional sun light in the device's default
// light zone (spread over the map), a copy of it in a zone of its own for the
// sky and cloud models, and a white fill light in a third zone that always
// shines from the viewer's side.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "engine/map/environment/envapi.h"

struct HandleRec;

struct EnvLights {
  HandleRec* fillLight = nullptr;
  HandleRec* fillZone = nullptr;
  HandleRec* sunLight = nullptr;
  Vec3 sunDirection = {1, 0, 0};
  HandleRec* zoneSunLight = nullptr;
  HandleRec* sunZone = nullptr;
};

void EnvLightsConstruct(EnvLights* lights);
// Closes the sun light, the fill zone, the fill light, the sun zone and the
// zone sun light, in that order.
void EnvLightsDestruct(EnvLights* lights);
// Creates the lights from the base light block; the default zone is spread
// over the map rectangle.
void EnvLightsInit(EnvLights* lights, const float rect[4], const EnvLightBlock& block);
// Sends the colours that changed from prev to next, the sun direction when
// its angle changed, and turns the fill light with the view every frame.
void EnvLightsUpdate(EnvLights* lights, const Vec3& viewDir, const EnvLightBlock& prev,
                     const EnvLightBlock& next);
const Vec3& EnvLightsDirection(const EnvLights* lights);
// 0 the default zone, 1 the fill zone, 2 the sun zone; others are fatal.
void EnvLightsSelectZone(EnvLights* lights, uint32_t zone);
