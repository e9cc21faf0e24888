// The sky's built-in programs (two vs_1_1 vertex programs, four ps_2_0 pixel
// programs) and the built-in material data of the dome and the overlay for
// devices without program materials: "AMAT" version-4 files of our own whose
// "DX9S" block holds the programs and their named constants. Each program's
// assembly text sits next to its tokens; the generator test
// (envsky_builtin_test.cpp) rebuilds tokens and files from the texts.
#pragma once

#include <cstdint>

struct EnvSkyBuiltinProgram {
  const char* name;
  const char* text;
  const uint32_t* tokens;
  uint32_t count;
};

enum EnvSkyProgram : uint32_t {
  ENV_SKY_VS_DOME,
  ENV_SKY_VS_OVERLAY,
  ENV_SKY_PS_DOME1,
  ENV_SKY_PS_DOME2,
  ENV_SKY_PS_OVERLAY1,
  ENV_SKY_PS_OVERLAY2,
  ENV_SKY_PROGRAMS,
};
extern const EnvSkyBuiltinProgram kEnvSkyPrograms[ENV_SKY_PROGRAMS];

// The constant names of the program materials, in register order: the
// vertex programs' (the dome's scroll is "skyCloudScroll1", the overlay's
// "skyCloudScroll2") and the pixel programs'.
constexpr uint32_t ENV_SKY_VS_CONSTANTS = 6;
constexpr uint32_t ENV_SKY_PS_CONSTANTS = 3;
extern const char* const kEnvSkyDomeVsConstants[ENV_SKY_VS_CONSTANTS];
extern const char* const kEnvSkyOverlayVsConstants[ENV_SKY_VS_CONSTANTS];
extern const char* const kEnvSkyPsConstants[ENV_SKY_PS_CONSTANTS];

// The program's tokens as little-endian bytes.
const uint8_t* EnvSkyProgramBytes(EnvSkyProgram program, uint32_t* bytes);
// The built-in material of the dome (textures ramp 1, texture 1, and for two
// layers ramp 2, texture 2) or of the overlay (the layers' third textures),
// for one or two layers.
const uint8_t* EnvSkyBuiltinMaterial(bool overlay, uint32_t layers, uint32_t* bytes);
