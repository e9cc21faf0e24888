// The sky around the eye: a dome of 11 rings whose layers come from the sky
// sections of the base and of the regions at the focus point (at most two,
// blended by weight), scrolled with the environment's speeds, and the sun
// disc. Textures are cached by name for the sky's whole life; a missing or
// unusable texture shows the transparent placeholder.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "base/rtl/types.h"

struct Environment;
struct HandleRec;

constexpr uint32_t ENV_SKY_RINGS = 11;
constexpr uint32_t ENV_SKY_RING_VERTICES = 24;
constexpr uint32_t ENV_SKY_MAX_LAYERS = 2;

// A vertex of format 0x109: position, ARGB colour, one texture pair.
struct EnvSkyVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(EnvSkyVertex) == 24);

// The dome of the given radius: 264 vertices and 1320 indices.
void EnvSkyBuildDome(float radius, EnvSkyVertex* vertices, uint16_t* indices);
constexpr uint32_t ENV_SKY_DOME_VERTICES = ENV_SKY_RINGS * ENV_SKY_RING_VERTICES;
constexpr uint32_t ENV_SKY_DOME_INDICES = (ENV_SKY_RINGS - 1) * (ENV_SKY_RING_VERTICES - 1) * 6;
// The sun quad: four vertices toward the unit direction d.
void EnvSkyBuildSunQuad(float radius, float halfWidth, float halfHeight, const Vec3& d,
                        EnvSkyVertex vertices[4]);

// Fills the texture cache with the named texture (nothing for a null name).
void EnvSkyLoadTexture(Environment* environment, const wchar* name);

// How the dome's and the overlay's materials were made: fixed-function layers,
// a program material, or the built-in material data.
enum : uint32_t { ENV_SKY_ROUTE_FIXED, ENV_SKY_ROUTE_PROGRAM, ENV_SKY_ROUTE_BUILTIN };

// Tests: what the sky holds now.
struct EnvSkyInfo {
  bool created;
  bool useShaders;
  HandleRec* domeModel;
  HandleRec* overlayModel;
  HandleRec* sunModel;
  HandleRec* domeMaterial;
  uint32_t layerCount;
  uint32_t rebuilds;      // layer rebuilds so far
  float domeOffset;       // fmod(accumulator / 2 pi, 1) of each scroll
  float overlayOffset;
  uint32_t domeColor;     // the colour last given to the dome model
  uint32_t materialLayers;  // the dome material's layers: ops and values
  uint32_t materialOps[4];
  uint32_t materialValues[4];
  HandleRec* overlayMaterial;
  uint32_t domeRoute;     // ENV_SKY_ROUTE_*
  uint32_t overlayRoute;
};
EnvSkyInfo EnvSkyGetInfo(const Environment* environment);
// The cached texture of the name: null when not cached.
HandleRec* EnvSkyFindCachedTexture(const Environment* environment, const wchar* name);
// Whether the cached texture is a duplicate of the placeholder.
bool EnvSkyCachedIsPlaceholder(const Environment* environment, const wchar* name);
