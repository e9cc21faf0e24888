// A CPU interpreter of decoded pixel programs: the oracle translated programs
// are checked against, with the translation's rules (full float arithmetic,
// rcp/rsq of 0 give FLT_MAX, 1.1-1.3 cnd tests the source's alpha, co-issued
// pairs read the registers as they were before the pair). The epilogue
// (alpha test, fog) is not part of it.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/d3d9/d3d9pshader.h"

namespace d3d9ps {

struct PsInputs {
  float v[2][4] = {};      // diffuse, specular
  float tex[8][4] = {};    // interpolated coordinates
  float c[32][4] = {};     // the device's constant file
  float bump[8][4] = {};   // M00, M01, M10, M11 per stage
  float bumpL[8][2] = {};  // luminance scale, offset per stage
};
// A lookup through sampler `n` at `coord` (2-D samplers read .xy, cube
// samplers .xyz) with a level-of-detail bias (texldb's coord.w, else 0);
// samplers the variant marks unusable are not called.
using PsSampler = std::function<void(uint32_t n, const float* coord, float bias, float* out)>;

// Runs `program` on one pixel; false when it discards. `depth` receives oDepth
// when the program writes it.
bool Interpret(const Program& program, const Variant& variant, const PsInputs& in, const PsSampler& sample,
               float* color, float* depth = nullptr);

}  // namespace d3d9ps
