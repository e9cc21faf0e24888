/*
 * Runs one decoded vertex program on the CPU for a single vertex. Each instruction fetches its
 * operands through swizzle and sign, computes a four-component result and copies the masked
 * components to a temporary or an output; a0 and the fog output take the x component directly. All
 * state is local to the call, so runs do not affect each other. The colours are clamped to 0..1
 * only after the last instruction, and outputs the program does not write keep the defaults of
 * VsOutputs.
 */
#include "platform/d3d9/testlib/vsinterp.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace d3d9vs {
namespace {

using Vec = std::array<float, 4>;

float Rcp(float x) {
  if (x == 0) return std::signbit(x) ? -FLT_MAX : FLT_MAX;
  // Clamped because the reciprocal of a tiny denormal overflows to infinity.
  return std::clamp(1.0f / x, -FLT_MAX, FLT_MAX);
}
float Rsq(float x) { return x == 0 ? FLT_MAX : std::min(1.0f / std::sqrt(std::fabs(x)), FLT_MAX); }
float Exp2(float x) { return std::min(std::exp2(x), FLT_MAX); }
float Log2(float x) { return x == 0 ? -FLT_MAX : std::log2(std::fabs(x)); }

}  // namespace

VsOutputs Interpret(const Program& p, const float (*inputs)[4], const float (*constants)[4]) {
  VsOutputs out;
  Vec r[32] = {};
  int a0 = 0;
  auto reg = [&](uint8_t type, int index, bool relative) -> Vec {
    Vec v{};
    switch (type) {
      case kTemp:
        return r[index];
      case kInput:
        memcpy(v.data(), inputs[index], 16);
        return v;
      case kConst: {
        // The clamp comes before the search of defs, so an indirect read can also find a constant
        // the program defines. With a0 = -3, index 2 gives -1 and reads c0.
        if (relative) index = std::clamp(a0 + index, 0, 255);
        for (const Instruction& d : p.defs)
          if (d.dst.index == index) return {d.def[0], d.def[1], d.def[2], d.def[3]};
        memcpy(v.data(), constants[index], 16);
        return v;
      }
      default:
        return v;
    }
  };
  // row steps on to later registers, which is how the matrix instructions walk their rows.
  auto src = [&](const Src& s, int row) {
    Vec v = reg(s.type, s.index + row, s.relative), w;
    for (int k = 0; k < 4; ++k) w[k] = v[(s.swizzle >> (2 * k)) & 3] * (s.negate ? -1.0f : 1.0f);
    return w;
  };
  auto dot = [](const Vec& a, const Vec& b, int n) {
    float s = 0;
    for (int k = 0; k < n; ++k) s += a[k] * b[k];
    return s;
  };
  for (const Instruction& in : p.code) {
    Vec a = in.srcCount > 0 ? src(in.src[0], 0) : Vec{};
    Vec b = in.srcCount > 1 ? src(in.src[1], 0) : Vec{};
    Vec c = in.srcCount > 2 ? src(in.src[2], 0) : Vec{};
    Vec res{};
    auto each = [&](auto f) {
      for (int k = 0; k < 4; ++k) res[k] = f(a[k], b[k], c[k]);
    };
    auto fill = [&](float x) { res = {x, x, x, x}; };
    // A copy, since matrix cases narrow it so that rows they do not compute leave the target
    // unchanged.
    uint8_t mask = in.dst.mask;
    int rows = 0, width = 4;
    switch (in.op) {
      case kMov: res = a; break;
      case kAdd: each([](float x, float y, float) { return x + y; }); break;
      case kSub: each([](float x, float y, float) { return x - y; }); break;
      case kMad: each([](float x, float y, float z) { return x * y + z; }); break;
      case kMul: each([](float x, float y, float) { return x * y; }); break;
      case kRcp: fill(Rcp(a[3])); break;
      case kRsq: fill(Rsq(a[3])); break;
      case kDp3: fill(dot(a, b, 3)); break;
      case kDp4: fill(dot(a, b, 4)); break;
      case kMin: each([](float x, float y, float) { return std::min(x, y); }); break;
      case kMax: each([](float x, float y, float) { return std::max(x, y); }); break;
      case kSlt: each([](float x, float y, float) { return x < y ? 1.0f : 0.0f; }); break;
      case kSge: each([](float x, float y, float) { return x >= y ? 1.0f : 0.0f; }); break;
      case kExp: fill(Exp2(a[3])); break;
      case kLog: fill(Log2(a[3])); break;
      case kExpp: {
        // An input of 2.5 gives 4, 0.5, about 5.657 and 1.
        float f = std::floor(a[3]);
        res = {Exp2(f), a[3] - f, Exp2(a[3]), 1};
        break;
      }
      case kLogp: {
        float x = std::fabs(a[3]);
        if (x == 0) {
          res = {-FLT_MAX, 1, -FLT_MAX, 1};
        } else {
          // Splits x into exponent and mantissa: 10 gives e = 3, 10 / 8 = 1.25 and a log2 of about
          // 3.32.
          float e = std::floor(std::log2(x));
          res = {e, x / std::exp2(e), std::log2(x), 1};
        }
        break;
      }
      case kLit: {
        float power = std::clamp(a[3], -128.0f, 128.0f);
        // No highlight unless both a[0] and a[1] are positive, which also keeps pow away from a
        // zero or negative base.
        float specular = a[0] > 0 && a[1] > 0 ? std::min(std::pow(a[1], power), FLT_MAX) : 0.0f;
        res = {1, std::max(a[0], 0.0f), specular, 1};
        break;
      }
      case kDst: res = {1, a[1] * b[1], a[2], b[3]}; break;
      case kFrc: each([](float x, float, float) { return x - std::floor(x); }); break;
      case kM4x4: rows = 4; break;
      case kM4x3: rows = 3; mask &= 7; break;
      case kM3x4: rows = 4; width = 3; break;
      case kM3x3: rows = 3; width = 3; mask &= 7; break;
      case kM3x2: rows = 2; width = 3; mask &= 3; break;
      default: break;
    }
    for (int k = 0; k < rows; ++k) res[k] = dot(a, src(in.src[1], k), width);
    float* target = nullptr;
    switch (in.dst.type) {
      case kAddr:
        // Floors rather than truncates, so -1.5 becomes -2. The continue skips the masked copy, as
        // a0 is a single int.
        a0 = int(std::floor(res[0]));
        continue;
      case kTemp: target = r[in.dst.index].data(); break;
      case kRastOut:
        // Index 1 is fog and index 0 the position; a write to another index is dropped.
        if (in.dst.index == 1) out.fog = res[0];
        if (in.dst.index != 0) continue;
        target = out.pos;
        break;
      case kAttrOut: target = out.d[in.dst.index]; break;
      case kTexOut: target = out.t[in.dst.index]; break;
      default: continue;
    }
    for (int k = 0; k < 4; ++k)
      if ((mask >> k) & 1) target[k] = res[k];
  }
  for (auto& d : out.d)
    for (float& x : d) x = std::clamp(x, 0.0f, 1.0f);
  return out;
}

}  // namespace d3d9vs
