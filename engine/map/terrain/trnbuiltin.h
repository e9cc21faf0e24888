// The terrain's built-in programs (vs_1_1 vertex and ps_1_1 pixel programs)
// and the built-in material data of the plain, shiny and display-mode-4
// routes for devices without program materials: "AMAT" version-4 files of our
// own whose "DX9S" block holds the programs with their named constants. Each
// program's assembly text sits next to its tokens; the generator test
// (trnbuiltin_test.cpp) rebuilds tokens and files from the texts. They are
// the program's own data: nothing is ever loaded from content in their place.
//
// Vertex inputs: v0 the position, v1 the normal, v2..v5 texture coordinate
// sets 0..3 (full-detail chunks: three atlas layers and the light map; other
// chunks: set 0 for both the colour image and the light map).
// Vertex constants in register order: the 15 names of kTrnProgramConstants
// (c0..c14), then "lightDiffusePlusAmbient" (c15) and "lightAmbient" (c16),
// which only the built-in data's plain vertex programs read.
#pragma once

#include <cstdint>

struct TrnBuiltinProgram {
  const char* name;
  const char* text;
  const uint32_t* tokens;
  uint32_t count;
};

enum TrnProgram : uint32_t {
  TRN_VS_PLAIN,       // full detail: four coordinate sets, the two lights as colours
  TRN_VS_LO_PLAIN,    // other chunks: set 0 for the colour image and the light map
  TRN_VS_SHINY,       // the reflection vector and the shiny factor
  TRN_VS_SHINY_BUMP,  // the normal texture's coordinates and the tangent frame with the eye
  TRN_PS_PLAIN,       // program material: lerp(B x D, B x A, L.a), three atlas layers and the light map
  TRN_PS_LO_PLAIN,    // program material: the same with the colour image as B
  TRN_PS_DATA,        // built-in data: B x saturate((1 - L.a) x D + A)
  TRN_PS_DATA_X2,     // built-in data, overbright: 2 x B x ((1 - L.a) x D + A)
  TRN_PS_LO_DATA,     // the two built-in data programs with the colour image as B
  TRN_PS_LO_DATA_X2,
  TRN_PS_SHINY,       // cube map along the reflection x shiny factor
  TRN_PS_SHINY_BUMP,  // the same along the reflection about the bumped normal
  TRN_PS_GREY,        // display mode 4's second pass: constant grey 0.5
  TRN_PROGRAMS,
};
extern const TrnBuiltinProgram kTrnPrograms[TRN_PROGRAMS];

// The named constants of the terrain programs, in register order.
constexpr uint32_t TRN_PROGRAM_CONSTANTS = 15;
extern const char* const kTrnProgramConstants[TRN_PROGRAM_CONSTANTS];

// The program's tokens as little-endian bytes.
const uint8_t* TrnProgramBytes(TrnProgram program, uint32_t* bytes);

// The built-in materials (textures in the order of each comment).
enum TrnBuiltinMaterial : uint32_t {
  TRN_AMAT_PLAIN,          // atlas x3, light map
  TRN_AMAT_PLAIN_X2,
  TRN_AMAT_LO_PLAIN,       // colour, light map
  TRN_AMAT_LO_PLAIN_X2,
  TRN_AMAT_SHINY,          // atlas x3, light map, cube map
  TRN_AMAT_SHINY_BUMP,     // atlas x3, light map, shiny texture, cube map
  TRN_AMAT_LO_SHINY,       // colour, light map, cube map
  TRN_AMAT_LO_SHINY_BUMP,  // colour, light map, shiny texture, cube map
  TRN_AMAT_MODE4,          // atlas x3, light map
  TRN_AMAT_MODE4_X2,
  TRN_AMAT_LO_MODE4,       // colour, light map
  TRN_AMAT_LO_MODE4_X2,
  TRN_AMATS,
};
const uint8_t* TrnBuiltinMaterialData(TrnBuiltinMaterial material, uint32_t* bytes);
