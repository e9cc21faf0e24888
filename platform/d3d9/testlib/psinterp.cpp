/*
 * Runs one decoded pixel program on the CPU for a single pixel. Interpret builds a Machine, whose
 * Run walks the instructions in order: texture instructions go to a handler chosen by shader
 * version, the rest through Arith, whose value Store scales, saturates and masks into a register.
 * Later instructions see earlier ones only through the registers and, in 1.1 to 1.3, the matrix
 * rows that pad instructions leave behind. A texkill that fires ends the run at once, leaving
 * color and depth unwritten.
 */
#include "platform/d3d9/testlib/psinterp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace d3d9ps {
namespace {

struct V4 {
  float v[4] = {};
  float& operator[](int k) { return v[k]; }
  float operator[](int k) const { return v[k]; }
};

// A zero gives the largest finite float with the zero's sign rather than infinity, so multiplying
// the result by 0 gives 0 and not NaN.
float Rcp(float x) { return x == 0 ? (std::signbit(x) ? -FLT_MAX : FLT_MAX) : 1 / x; }
float Rsq(float x) { return x == 0 ? FLT_MAX : 1 / std::sqrt(std::fabs(x)); }
float Log2(float x) { return x == 0 ? -FLT_MAX : std::log2(std::fabs(x)); }
float Pow(float x, float y) { return x == 0 ? (y > 0 ? 0 : FLT_MAX) : std::exp2(y * std::log2(std::fabs(x))); }
V4 Splat(float f) { return V4{{f, f, f, f}}; }

// Keeps references only, so the program, variant, inputs and sampler must outlive it. Good for one
// Run: the registers and row_ start at zero with the object, and Run clears only odepth_.
class Machine {
 public:
  Machine(const Program& p, const Variant& v, const PsInputs& in, const PsSampler& s)
      : p_(p), var_(v), in_(in), sample_(s) {}

  V4 Reg(uint8_t type, uint32_t index) const {
    switch (type) {
      case kTemp: return r_[index];
      case kInput: return V4{{in_.v[index][0], in_.v[index][1], in_.v[index][2], in_.v[index][3]}};
      case kConst: {
        // A constant the program defines itself hides the device's constant of the same index.
        for (const Def& d : p_.defs)
          if (d.index == index) return V4{{d.value[0], d.value[1], d.value[2], d.value[3]}};
        return V4{{in_.c[index][0], in_.c[index][1], in_.c[index][2], in_.c[index][3]}};
      }
      case kTexture:
        // In 1.1 to 1.3 a t register holds what the stage's texture instruction wrote; from 1.4 on
        // it reads as the interpolated coordinate.
        if (p_.major == 1 && p_.minor < 4) return t_[index];
        return Tex(index);
      default: return V4{};
    }
  }
  V4 Tex(uint32_t n) const { return V4{{in_.tex[n][0], in_.tex[n][1], in_.tex[n][2], in_.tex[n][3]}}; }

  V4 Src(const d3d9ps::Src& s) const {
    V4 x = Reg(s.type, s.index), o;
    // Two bits per component, lowest first: 0xE4 keeps xyzw in place, 0xFF copies w to all four.
    for (int k = 0; k < 4; ++k) o[k] = x[(s.swizzle >> (2 * k)) & 3];
    for (int k = 0; k < 4; ++k) {
      float f = o[k];
      // Applied after the swizzle; kModBx2 turns 0.75 into 0.5 and 0.25 into -0.5. kModDz and
      // kModDw change nothing here, since Texture14 does their divide.
      switch (s.modifier) {
        case kModNeg: f = -f; break;
        case kModBias: f = f - 0.5f; break;
        case kModBiasNeg: f = 0.5f - f; break;
        case kModBx2: f = 2 * f - 1; break;
        case kModBx2Neg: f = 1 - 2 * f; break;
        case kModComp: f = 1 - f; break;
        case kModX2: f = 2 * f; break;
        case kModX2Neg: f = -2 * f; break;
        default: break;
      }
      o[k] = f;
    }
    return o;
  }

  V4 Sample(uint32_t n, V4 c, bool project, bool bias = false) const {
    uint8_t type = n < 16 ? var_.textures[n] : 0;
    // An unusable sampler reads as opaque black without a call to sample_.
    if (n >= 8 || type == 0) return V4{{0, 0, 0, 1}};
    // Type 2 is a cube map, whose coordinate is a direction: dividing only x and y would turn it.
    if (project && type != 2) {
      float w = Rcp(c[3]);
      c[0] *= w, c[1] *= w;
    }
    V4 out;
    sample_(n, c.v, bias ? c[3] : 0.0f, out.v);
    return out;
  }

  void Store(const Dst& d, V4 value) {
    // A shift of 1 doubles, -1 halves. Scaling comes before saturation, so 0.75 with shift 1 and
    // saturate stores 1, not 1.5.
    float scale = d.shift >= 0 ? float(1 << d.shift) : 1.0f / float(1 << -d.shift);
    V4* target = d.type == kTemp ? &r_[d.index]
                 : d.type == kTexture ? &t_[d.index]
                 : d.type == kColorOut ? &oc_
                                       : &odepth_;
    for (int k = 0; k < 4; ++k) {
      if (!((d.mask >> k) & 1)) continue;
      float f = d.shift ? value[k] * scale : value[k];
      if (d.saturate) f = std::clamp(f, 0.0f, 1.0f);
      (*target)[k] = f;
    }
  }

  // Only reads registers and returns the result, so Run can evaluate both halves of a co-issued
  // pair before storing either. Operands the instruction lacks are zero.
  V4 Arith(const Instruction& in) const {
    V4 a = in.srcCount > 0 ? Src(in.src[0]) : V4{};
    V4 b = in.srcCount > 1 ? Src(in.src[1]) : V4{};
    V4 c = in.srcCount > 2 ? Src(in.src[2]) : V4{};
    V4 o;
    auto each = [&](auto f) {
      for (int k = 0; k < 4; ++k) o[k] = f(a[k], b[k], c[k]);
      return o;
    };
    auto dot = [](const V4& x, const V4& y, int n) {
      float s = 0;
      for (int k = 0; k < n; ++k) s += x[k] * y[k];
      return s;
    };
    bool ps13 = p_.major == 1 && p_.minor < 4;
    switch (in.op) {
      case kMov: return a;
      case kAdd: return each([](float x, float y, float) { return x + y; });
      case kSub: return each([](float x, float y, float) { return x - y; });
      case kMad: return each([](float x, float y, float z) { return x * y + z; });
      case kMul: return each([](float x, float y, float) { return x * y; });
      case kDp3: return Splat(dot(a, b, 3));
      case kDp4: return Splat(dot(a, b, 4));
      case kLrp: return each([](float x, float y, float z) { return z + (y - z) * x; });
      case kCnd:
        if (ps13) return a[3] > 0.5f ? b : c;
        return each([](float x, float y, float z) { return x > 0.5f ? y : z; });
      case kCmp: return each([](float x, float y, float z) { return x >= 0 ? y : z; });
      case kRcp: return Splat(Rcp(a[3]));
      case kRsq: return Splat(Rsq(a[3]));
      case kExp: return Splat(std::exp2(a[3]));
      case kLog: return Splat(Log2(a[3]));
      case kPow: return Splat(Pow(a[3], b[3]));
      case kFrc: return each([](float x, float, float) { return x - std::floor(x); });
      case kAbs: return each([](float x, float, float) { return std::fabs(x); });
      case kNrm: {
        // The length comes from xyz but w is scaled too: (3, 0, 4, 10) becomes (0.6, 0, 0.8, 2).
        float s = Rsq(dot(a, a, 3));
        return each([s](float x, float, float) { return x * s; });
      }
      case kMin: return each([](float x, float y, float) { return std::min(x, y); });
      case kMax: return each([](float x, float y, float) { return std::max(x, y); });
      case kCrs: return V4{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0}};
      case kDp2Add: return Splat(a[0] * b[0] + a[1] * b[1] + c[3]);
      case kSinCos: return V4{{std::cos(a[3]), std::sin(a[3]), 0, 0}};
      case kM4x4: case kM4x3: case kM3x4: case kM3x3: case kM3x2: {
        int width = in.op == kM4x4 || in.op == kM4x3 ? 4 : 3;
        int rows = in.op == kM4x4 || in.op == kM3x4 ? 4 : in.op == kM3x2 ? 2 : 3;
        // Each row is the next register after src[1]: m4x3 with c4 takes c4, c5 and c6. The
        // swizzle and modifier of src[1] apply to every row.
        for (int k = 0; k < 4; ++k) {
          d3d9ps::Src row = in.src[1];
          row.index = uint16_t(row.index + k);
          o[k] = k < rows ? dot(a, Src(row), width) : 0;
        }
        return o;
      }
      case kBem: {
        const float* m = in_.bump[in.dst.index];
        return V4{{a[0] + m[0] * b[0] + m[2] * b[1], a[1] + m[1] * b[0] + m[3] * b[1], 0, 0}};
      }
      default: return V4{};
    }
  }

  // texkill: 1.x tests x, y and z; 2.0 the components of its mask.
  static bool Negative(const V4& x, uint8_t mask = 0x7) {
    for (int k = 0; k < 4; ++k)
      if (((mask >> k) & 1) && x[k] < 0) return true;
    return false;
  }

  // Handles 1.1 to 1.3, where the destination number is also the stage, coordinate and sampler.
  // Writes t_[n] whole, without Store's mask or shift; false means discard.
  bool Texture13(const Instruction& in) {
    uint32_t n = in.dst.index;
    V4 tc = Tex(n);
    V4 s = in.srcCount ? Src(in.src[0]) : V4{};
    V4& t = t_[n];
    switch (in.op) {
      case kTex: t = Sample(n, tc, (var_.projected >> n) & 1); break;
      case kTexCoord:
        t = V4{{std::clamp(tc[0], 0.0f, 1.0f), std::clamp(tc[1], 0.0f, 1.0f), std::clamp(tc[2], 0.0f, 1.0f), 1}};
        break;
      case kTexKill: return !Negative(tc);
      case kTexBem:
      case kTexBemL: {
        // The stage's projected bit divides its own coordinate, not the bend.
        const float* m = in_.bump[n];
        V4 c = tc;
        if (((var_.projected >> n) & 1) && var_.textures[n] != 2) {
          float w = Rcp(tc[3]);
          c[0] *= w, c[1] *= w;
        }
        c[0] += m[0] * s[0] + m[2] * s[1];
        c[1] += m[1] * s[0] + m[3] * s[1];
        t = Sample(n, c, false);
        if (in.op == kTexBemL)
          for (int k = 0; k < 3; ++k) t[k] *= s[2] * in_.bumpL[n][0] + in_.bumpL[n][1];
        break;
      }
      case kTexReg2Ar: t = Sample(n, V4{{s[3], s[0], 0, 1}}, false); break;
      case kTexReg2Gb: t = Sample(n, V4{{s[1], s[2], 0, 1}}, false); break;
      case kTexM3x2Pad:
      // Pads only record a row. The closing instruction puts the last one at a fixed place and
      // resets row_, so the next matrix starts at m_[0] again.
      case kTexM3x3Pad: m_[row_++] = tc[0] * s[0] + tc[1] * s[1] + tc[2] * s[2]; break;
      case kTexM3x2Tex:
        m_[1] = tc[0] * s[0] + tc[1] * s[1] + tc[2] * s[2];
        row_ = 0;
        t = Sample(n, V4{{m_[0], m_[1], 0, 1}}, false);
        break;
      default: {  // texm3x3tex, texm3x3spec and texm3x3vspec: a lookup along the vector
        m_[2] = tc[0] * s[0] + tc[1] * s[1] + tc[2] * s[2];
        row_ = 0;
        V4 c{{m_[0], m_[1], m_[2], 1}};
        if (in.op != kTexM3x3Tex) {
          // Without a constant eye vector, its x, y and z are the w of the coordinates of stages
          // n-2, n-1 and n, so n must be at least 2.
          V4 e = in.op == kTexM3x3ReflectEyeConst ? Src(in.src[1]) : V4{{in_.tex[n - 2][3], in_.tex[n - 1][3], tc[3], 0}};
          float nn = m_[0] * m_[0] + m_[1] * m_[1] + m_[2] * m_[2];
          float ne = m_[0] * e[0] + m_[1] * e[1] + m_[2] * e[2];
          // Reflects e about the vector m_, which need not be unit length because of the divide by
          // nn. m_ = (0, 0, 2) and e = (1, 0, 1) give nn = 4, ne = 2 and c = (-1, 0, 1).
          for (int k = 0; k < 3; ++k) c[k] = 2 * m_[k] * ne * Rcp(nn) - e[k];
        }
        t = Sample(n, c, false);
      }
    }
    return true;
  }

  bool Texture14(const Instruction& in) {
    if (in.op == kTexKill) return !Negative(Reg(in.dst.type, in.dst.index));
    d3d9ps::Src plain = in.src[0];
    // The modifier is read separately below as a divide of the coordinate, so Src must only apply
    // the swizzle here.
    plain.modifier = kModNone;
    V4 c = Src(plain);
    uint8_t mod = in.src[0].modifier;
    bool cube = in.op == kTex && var_.textures[in.dst.index] == 2;
    if ((mod == kModDz || mod == kModDw) && !cube) {
      float d = Rcp(mod == kModDz ? c[2] : c[3]);
      c = V4{{c[0] * d, c[1] * d, 1, 1}};
    }
    if (in.op == kTexCoord) c[3] = 1;
    Store(in.dst, in.op == kTexCoord ? c : Sample(in.dst.index, c, false));
    return true;
  }

  bool Texture20(const Instruction& in) {
    if (in.op == kTexKill) return !Negative(Reg(in.dst.type, in.dst.index), in.dst.mask);
    Store(in.dst, Sample(in.src[1].index, Src(in.src[0]), in.controls == 1, in.controls == 2));
    return true;
  }

  bool Run(float* color, float* depth) {
    odepth_ = V4{};
    bool ps13 = p_.major == 1 && p_.minor < 4;
    for (size_t k = 0; k < p_.code.size(); ++k) {
      const Instruction& in = p_.code[k];
      if (in.op == kPhase) continue;
      // The opcodes from kTexCoord to kTexDepth count as texture instructions, except kCnd and
      // kDef, which lie in that range but are not.
      bool texture = in.op >= kTexCoord && in.op <= kTexDepth && in.op != kCnd && in.op != kDef;
      if (texture) {
        bool kept = p_.major == 2 ? Texture20(in) : ps13 ? Texture13(in) : Texture14(in);
        if (!kept) return false;
        continue;
      }
      // Both results are computed before either store, so the second half cannot see what the
      // first wrote; the extra ++k keeps it from running again.
      if (k + 1 < p_.code.size() && p_.code[k + 1].coissue) {
        V4 a = Arith(in), b = Arith(p_.code[k + 1]);
        Store(in.dst, a);
        Store(p_.code[k + 1].dst, b);
        ++k;
        continue;
      }
      Store(in.dst, Arith(in));
    }
    // 1.x programs leave their colour in r0, 2.0 in the colour output register.
    const V4& out = p_.major == 2 ? oc_ : r_[0];
    memcpy(color, out.v, 16);
    if (depth && p_.writesDepth) *depth = odepth_[0];
    return true;
  }

 private:
  const Program& p_;
  const Variant& var_;
  const PsInputs& in_;
  const PsSampler& sample_;
  V4 r_[12], t_[4], oc_, odepth_;
  float m_[3] = {};
  uint32_t row_ = 0;
};

}  // namespace

bool Interpret(const Program& program, const Variant& variant, const PsInputs& in, const PsSampler& sample,
               float* color, float* depth) {
  Machine m(program, variant, in, sample);
  return m.Run(color, depth);
}

}  // namespace d3d9ps
