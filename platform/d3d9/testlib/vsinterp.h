// A CPU interpreter of decoded vs_1_1 programs: the oracle that translated
// programs are checked against, with the same arithmetic rules (rsq and rcp
// of 0 give FLT_MAX, colour outputs saturated, relative indices clamped).
#pragma once

#include "platform/d3d9/d3d9vshader.h"

namespace d3d9vs {

struct VsOutputs {
  float pos[4] = {0, 0, 0, 1};
  float fog = 1;
  float d[2][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}};
  float t[8][4] = {};
  VsOutputs() {
    for (auto& c : t) c[3] = 1;
  }
};

// Runs `program` on one vertex: inputs v0..v15 and the constant file.
VsOutputs Interpret(const Program& program, const float (*inputs)[4], const float (*constants)[4]);

}  // namespace d3d9vs
