// The water's built-in programs (a vs_1_1 vertex program, the ps_2_0 pixel
// programs of the first pass and of technique 4's specular pass) and the
// built-in material data of techniques 3 and 4 for devices without program
// materials: "AMAT" version-4 files of our own whose "DX9S" block holds the
// programs with the 25 named constants in register order. Each program's
// assembly text sits next to its tokens; the generator test
// (mapwater_builtin_test.cpp) rebuilds tokens and files from the texts.
#pragma once

#include <cstdint>

struct MapWaterBuiltinProgram {
  const char* name;
  const char* text;
  const uint32_t* tokens;
  uint32_t count;
};

enum MapWaterProgram : uint32_t {
  MAP_WATER_VS,
  MAP_WATER_PS,
  MAP_WATER_PS_SPECULAR,
  MAP_WATER_PROGRAMS,
};
extern const MapWaterBuiltinProgram kMapWaterPrograms[MAP_WATER_PROGRAMS];

// The program's tokens as little-endian bytes.
const uint8_t* MapWaterProgramBytes(MapWaterProgram program, uint32_t* bytes);
// Technique 3's material (textures perturbation, reflection, Fresnel,
// pattern) or 4's (the same and the specular texture, a second, additive
// pass).
const uint8_t* MapWaterBuiltinMaterial(uint32_t technique, uint32_t* bytes);
