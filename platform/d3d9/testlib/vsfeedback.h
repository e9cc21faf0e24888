// The transform-feedback harness: runs a vs_1_1 token stream through its GLSL
// translation on the renderer and captures every output before the position
// epilogue (colours not yet saturated), for comparison with the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/testlib/vsinterp.h"

namespace d3d9vs {

// One vertex's inputs v0..v15.
struct VsInputs {
  float v[16][4] = {};
};

// Needs a stand-in device's GL context current on this thread (any device
// call makes it so). Leaves the program, vertex array, buffer bindings and
// rasterizer state as it found them. False with a reason when the tokens are
// refused or GL fails.
bool CaptureOutputs(const uint32_t* tokens, size_t count, const std::vector<VsInputs>& vertices,
                    const float (*constants)[4], std::vector<VsOutputs>* out, std::string* error);

}  // namespace d3d9vs
