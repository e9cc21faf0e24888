// The map's water (chunk kind 6): one large disc at the water level, moved by
// slow waves and drawn with one of five techniques chosen from the
// environment's water parameters and what the device can do: 0 the pattern
// texture alone; 1 32 layered materials cycling over noise textures; 2 a
// multi-pass material with a bump-offset reflection; 3 and 4 programs (the
// built-in material data of mapwater_builtin.h, or with capability bit 0x200
// program materials) that add a Fresnel term and, for 4, a specular spot.
// Techniques 1-4 read a reflection rendered each frame into the water's own
// render target. Runs on the interactive thread.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/gr/img/imgfmt.h"

struct HandleRec;
using HGrModel = HandleRec*;
using HGrTexture = HandleRec*;
struct MapWater;

// Filled by the environment each frame.
struct MapWaterParams {
  float level;          // height above z = 0: the surface's mean z is -level
  float radius;         // of the disc
  float waveAmplitude;
  float detailScale;    // second layer's scale; technique 1: 0 stops the noise cycle
  float layer2Strength; // above 0 asks for technique 2 or better
  float layer2Speed;
  float baseScale;
  float baseSpeed;
  float fresnel;        // above 0 asks for technique 3 or better
  float specular;       // not 0 (with a Fresnel strength) asks for technique 4
  float specularSize;
  Vec2 direction;       // of the scrolling, a unit vector
  uint32_t colour;      // ARGB; alpha 0 is used as 1 and 255 as 254
  uint32_t patternColour;
};

enum : uint32_t {
  MAP_WATER_TECHNIQUES = 5,
  MAP_WATER_NONE = 5,  // nothing built yet
  MAP_WATER_NOISE_LAYERS = 32,
  // The translucent techniques' (1-4) sort order, back to front: before the
  // shore's surf (SHORE_SORT_ORDER 6), which lies a unit above the surface and
  // writes no depth, so water drawn after it would cover it. Technique 0 is
  // opaque and draws with the opaque surfaces.
  MAP_WATER_SORT_ORDER = 5,
};

MapWater* MapWaterCreate();
MapWater* MapWaterLoad(unsigned bytes, const void* data, const wchar* fileNames);
void MapWaterDestroy(MapWater* water);

// The per-frame step: waves, parameters, the technique and the frame's
// transforms and constants. *reflectionNeeded: whether the reflection pass
// should be drawn.
void MapWaterUpdate(MapWater* water, float dt, const Vec3& camera, const Vec3& lightDirection,
                    uint32_t sunColour, const MapWaterParams& params, uint32_t* reflectionNeeded);
float MapWaterGetZ(const MapWater* water);
// Appends the model when visible (the list must have room); returns the count.
// Techniques 3 and 4 also hand the device the transforms their programs read.
uint32_t MapWaterAddRender(MapWater* water, uint32_t count, HGrModel* models);
// Renders the models into the reflection target (clipped to what lies above
// the surface and up to one unit below), then returns to the back buffer.
void MapWaterRenderReflection(MapWater* water, uint32_t count, const HGrModel* models);
// Each stores the value and, when it changes anything, forces a rebuild.
void MapWaterSetPatternName(MapWater* water, const wchar* name);
void MapWaterSetPerturbName(MapWater* water, const wchar* name);
void MapWaterSetReflectQuality(MapWater* water, uint32_t quality);

// The 25 named constants the water programs read, in register order.
constexpr uint32_t MAP_WATER_PROGRAM_CONSTANTS = 25;
extern const char* const kMapWaterConstantNames[MAP_WATER_PROGRAM_CONSTANTS];

// The generated textures' texels, one level (width x height of that level).
// Fresnel: 8-bit alpha; specular: 8-bit luminance; perturbation: two signed
// bytes (first, second) per texel.
void MapWaterFresnelLevel(uint32_t width, uint32_t height, uint8_t* texels);
void MapWaterSpecularLevel(uint32_t width, uint32_t height, uint8_t* texels);
void MapWaterPerturbationLevel(uint32_t width, uint32_t height, float amplitude, int8_t* texels);

// Tests: what the water holds now.
struct MapWaterInfo {
  uint32_t technique;
  uint32_t available[MAP_WATER_TECHNIQUES];
  uint32_t reflectQuality;
  ImgDims reflectDims;
  HGrTexture reflectTarget, colourTexture, fresnel, pattern, perturbation, specular;
  uint32_t noiseCount;  // noise textures held
  HGrTexture noise[MAP_WATER_NOISE_LAYERS];
  HandleRec* material[MAP_WATER_NOISE_LAYERS];
  HGrModel model;
  uint32_t visible;
  uint32_t layer;  // technique 1's layer shown
  uint32_t colour;  // colour last used
  float radius;
};
MapWaterInfo MapWaterGetInfo(const MapWater* water);
// Tests: the wave phases back to 0.
void MapWaterResetWavesForTest();
