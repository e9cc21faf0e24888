// Tests: a built-in pixel program run on the CPU interpreter, every sampler a
// 2-D texture answered by GrTestTexel (tests of the built-in programs check
// them against their formulas this way).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/d3d9/testlib/psinterp.h"

// What sampler n answers at a coordinate: smooth in the coordinate and
// different per sampler, so that every tap is told apart.
inline void GrTestTexel(uint32_t n, float u, float v, float* rgba) {
  rgba[0] = 0.2f + 0.5f * std::fabs(std::sin(7 * u + float(n)));
  rgba[1] = 0.1f + 0.6f * std::fabs(std::cos(5 * v - float(n)));
  rgba[2] = 0.3f + 0.4f * std::fabs(std::sin(3 * u + 2 * v));
  rgba[3] = 0.3f + 0.15f * float(n);
}

// A texel's four channels, for tests that compare them by value.
struct GrTestRgba {
  float c[4];
};
inline GrTestRgba GrTestTexelAt(uint32_t n, float u, float v) {
  GrTestRgba t;
  GrTestTexel(n, u, v, t.c);
  return t;
}

inline void GrRunPixelProgram(const char* name, const uint32_t* tokens, uint32_t count,
                              const d3d9ps::PsInputs& in, float* out) {
  d3d9ps::Program program;
  std::string error;
  EXPECT_TRUE(d3d9ps::Decode(tokens, count, &program, &error)) << name << ": " << error;
  d3d9ps::Variant variant;
  for (uint8_t& t : variant.textures) t = 1;
  d3d9ps::Interpret(program, variant, in,
                    [](uint32_t n, const float* coord, float, float* o) {
                      GrTestTexel(n, coord[0], coord[1], o);
                    },
                    out);
}
