// The built-in material data of the post-processing passes: "AMAT" version-4
// files of our own whose "DX9S" block holds one technique of one pass, a
// vs_1_1 program that places the unit square (or the wave grid) on the screen
// and computes the texture coordinates, and a ps_2_0 program of the pass's
// arithmetic. Each program's assembly text sits next to its tokens; the
// generator test (postproc_builtin_test.cpp) rebuilds the tokens and the files
// from the texts and fails, printing the new arrays, when they differ.
#pragma once

#include <cstdint>

#include "engine/services/postproc/postproc.h"

struct PostProcBuiltinProgram {
  const char* name;
  const char* text;  // pixel programs: d3d9ps::Assemble's input; vertex: d3d9vs::Print
  const uint32_t* tokens;
  uint32_t count;
};

enum PostProcProgram : uint32_t {
  POSTPROC_VS_HALF,        // the source at (x, y) + 0.5 ScreenDimsInv
  POSTPROC_VS_COMBINE,     // the scene as VS_HALF, the blurred copy at + 0.125 ScreenDimsInv
  POSTPROC_VS_DOWNSAMPLE,  // four taps at (1, 1), (3, 1), (1, 3), (3, 3) texels
  POSTPROC_VS_BLUR_H,      // four taps along x from "BlurParams"
  POSTPROC_VS_BLUR_V,      // four taps along y
  POSTPROC_VS_ZOOM,        // the centred enlargement of "MotionBlur"
  POSTPROC_VS_WAVE,        // the grid moved by "DistortAFT", coordinates as VS_COMBINE
  POSTPROC_PS_DOWNSAMPLE,
  POSTPROC_PS_BLUR,
  POSTPROC_PS_COPY,
  POSTPROC_PS_ZOOM,
  POSTPROC_PS_BLOOM,
  POSTPROC_PS_ADD_SMOOTH,
  POSTPROC_PS_SAT,
  POSTPROC_PS_TINT,
  POSTPROC_PROGRAMS,
};
extern const PostProcBuiltinProgram kPostProcPrograms[POSTPROC_PROGRAMS];

// The material data of a pass.
const uint8_t* PostProcBuiltinMaterial(PostProcPass pass, uint32_t* bytes);
