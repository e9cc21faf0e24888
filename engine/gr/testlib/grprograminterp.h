// Tests: a built-in pixel program run on the CPU interpreter, every sampler a
// 2-D texture whose texels `texel` answers by coordinate (tests of the
// built-in programs check them against their formulas this way).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/d3d9/testlib/psinterp.h"

using GrTexelProc = std::function<void(uint32_t sampler, float u, float v, float* rgba)>;

inline void GrRunPixelProgram(const char* name, const uint32_t* tokens, uint32_t count,
                              const d3d9ps::PsInputs& in, const GrTexelProc& texel, float* out) {
  d3d9ps::Program program;
  std::string error;
  EXPECT_TRUE(d3d9ps::Decode(tokens, count, &program, &error)) << name << ": " << error;
  d3d9ps::Variant variant;
  for (uint8_t& t : variant.textures) t = 1;
  d3d9ps::Interpret(program, variant, in,
                    [&](uint32_t n, const float* coord, float, float* o) {
                      texel(n, coord[0], coord[1], o);
                    },
                    out);
}
