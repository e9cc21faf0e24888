// ps_1_1-1_4 and ps_2_0 decoding and validation (no SDL, no GL here).
#include "platform/d3d9/d3d9pshader.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/d3d9shadertext.h"

namespace d3d9ps {
namespace {

using d3d9sh::Fail;
using d3d9sh::kComponents;
using d3d9sh::kEndToken;
using d3d9sh::Literal;
using d3d9sh::MaskText;
using d3d9sh::SwizzleText;
using d3d9sh::TypeOf;

// Turns pixel shader token streams into checked programs and those into GLSL 3.30 fragment
// shaders, and converts tokens to text and back. Decode picks the limits of the version and lets
// Decoder walk the tokens once, checking and filling a Program. Emit writes the GLSL for that
// Program and a Variant and repeats none of the checks, so it needs a Program that Decode
// accepted. Print takes tokens as they come and shows what it cannot read as hex. Assemble checks
// syntax only, so its tokens still have to pass Decode. All of them share the table kOps.
constexpr int8_t kNo = -1;   // the version lacks the opcode
constexpr int8_t kOff = -2;  // the version has it but this back end does not translate it

// Columns: parameter tokens (with the destination) in 1.1, 1.2-1.3, 1.4, 2.0.
struct OpInfo {
  uint16_t op;
  const char* name;  // the 1.1-1.3 name
  const char* name14;  // 1.4 and 2.0, when it differs
  // Counts the tokens behind the instruction token, so a dcl has 2 (usage and register) and a def
  // has 5 (register and four floats). In 1.x the length field of the token may be 0, so this count
  // is what moves the decoder to the next instruction.
  int8_t params[4];
  // Besides the slot count, this flag sends an instruction to the texture checks and the texture
  // emitters, and in 1.x makes the decoder refuse it after an arithmetic instruction.
  bool texture;      // a texture instruction (counts against the texture slots)
  uint8_t slots20;   // instruction slots in 2.0
};
// FindOp searches by opcode, so the order of the rows is free. A new arithmetic row also needs a
// case in Emitter::Expression, whose default yields a zero vector without any error.
constexpr OpInfo kOps[] = {
    {kNop, "nop", nullptr, {0, 0, 0, 0}, false, 1},
    {kMov, "mov", nullptr, {2, 2, 2, 2}, false, 1},
    {kAdd, "add", nullptr, {3, 3, 3, 3}, false, 1},
    {kSub, "sub", nullptr, {3, 3, 3, 3}, false, 1},
    {kMad, "mad", nullptr, {4, 4, 4, 4}, false, 1},
    {kMul, "mul", nullptr, {3, 3, 3, 3}, false, 1},
    {kRcp, "rcp", nullptr, {kNo, kNo, kNo, 2}, false, 1},
    {kRsq, "rsq", nullptr, {kNo, kNo, kNo, 2}, false, 1},
    {kDp3, "dp3", nullptr, {3, 3, 3, 3}, false, 1},
    {kDp4, "dp4", nullptr, {kNo, 3, 3, 3}, false, 1},
    {kMin, "min", nullptr, {kNo, kNo, kNo, 3}, false, 1},
    {kMax, "max", nullptr, {kNo, kNo, kNo, 3}, false, 1},
    {kExp, "exp", nullptr, {kNo, kNo, kNo, 2}, false, 1},
    {kLog, "log", nullptr, {kNo, kNo, kNo, 2}, false, 1},
    {kLrp, "lrp", nullptr, {4, 4, 4, 4}, false, 2},
    {kFrc, "frc", nullptr, {kNo, kNo, kNo, 2}, false, 1},
    {kM4x4, "m4x4", nullptr, {kNo, kNo, kNo, 3}, false, 4},
    {kM4x3, "m4x3", nullptr, {kNo, kNo, kNo, 3}, false, 3},
    {kM3x4, "m3x4", nullptr, {kNo, kNo, kNo, 3}, false, 4},
    {kM3x3, "m3x3", nullptr, {kNo, kNo, kNo, 3}, false, 3},
    {kM3x2, "m3x2", nullptr, {kNo, kNo, kNo, 3}, false, 2},
    {kDcl, "dcl", nullptr, {kNo, kNo, kNo, 2}, false, 0},
    {kPow, "pow", nullptr, {kNo, kNo, kNo, 3}, false, 3},
    {kCrs, "crs", nullptr, {kNo, kNo, kNo, 3}, false, 2},
    {kAbs, "abs", nullptr, {kNo, kNo, kNo, 2}, false, 1},
    {kNrm, "nrm", nullptr, {kNo, kNo, kNo, 2}, false, 3},
    {kSinCos, "sincos", nullptr, {kNo, kNo, kNo, 4}, false, 8},
    {kTexCoord, "texcoord", "texcrd", {1, 1, 2, kNo}, true, 1},
    {kTexKill, "texkill", nullptr, {1, 1, 1, 1}, true, 1},
    {kTex, "tex", "texld", {1, 1, 2, 3}, true, 1},
    {kTexBem, "texbem", nullptr, {2, 2, kNo, kNo}, true, 1},
    {kTexBemL, "texbeml", nullptr, {2, 2, kNo, kNo}, true, 1},
    {kTexReg2Ar, "texreg2ar", nullptr, {2, 2, kNo, kNo}, true, 1},
    {kTexReg2Gb, "texreg2gb", nullptr, {2, 2, kNo, kNo}, true, 1},
    {kTexM3x2Pad, "texm3x2pad", nullptr, {2, 2, kNo, kNo}, true, 1},
    {kTexM3x2Tex, "texm3x2tex", nullptr, {2, 2, kNo, kNo}, true, 1},
    {kTexM3x3Pad, "texm3x3pad", nullptr, {2, 2, kNo, kNo}, true, 1},
    {kTexM3x3Tex, "texm3x3tex", nullptr, {2, 2, kNo, kNo}, true, 1},
    {kTexM3x3ReflectEyeConst, "texm3x3spec", nullptr, {3, 3, kNo, kNo}, true, 1},
    {kTexM3x3ReflectEyeW, "texm3x3vspec", nullptr, {2, 2, kNo, kNo}, true, 1},
    {kCnd, "cnd", nullptr, {4, 4, 4, kNo}, false, 1},
    {kDef, "def", nullptr, {5, 5, 5, 5}, false, 0},
    {kTexReg2Rgb, "texreg2rgb", nullptr, {kNo, kOff, kNo, kNo}, true, 1},
    {kTexDp3Tex, "texdp3tex", nullptr, {kNo, kOff, kNo, kNo}, true, 1},
    {kTexM3x2Depth, "texm3x2depth", nullptr, {kNo, kOff, kNo, kNo}, true, 1},
    {kTexDp3, "texdp3", nullptr, {kNo, kOff, kNo, kNo}, true, 1},
    {kTexM3x3, "texm3x3", nullptr, {kNo, kOff, kNo, kNo}, true, 1},
    {kTexDepth, "texdepth", nullptr, {kNo, kNo, kOff, kNo}, true, 1},
    {kCmp, "cmp", nullptr, {kNo, 4, 4, 4}, false, 1},
    {kBem, "bem", nullptr, {kNo, kNo, 3, kNo}, false, 2},
    {kDp2Add, "dp2add", nullptr, {kNo, kNo, kNo, 4}, false, 2},
    {kPhase, "phase", nullptr, {kNo, kNo, 0, kNo}, false, 0},
};

// Returns null for an unknown opcode, which callers with raw tokens must test. The emitter does
// not test it, because its instructions were built from rows of this table.
const OpInfo* FindOp(uint32_t op) {
  for (const OpInfo& o : kOps)
    if (o.op == op) return &o;
  return nullptr;
}

// Column of kOps::params for a version (0 1.1, 1 1.2/1.3, 2 1.4, 3 2.0).
int Column(uint8_t major, uint8_t minor) {
  // Every minor version of 1.x other than 1 and 4 lands in the shared column of 1.2 and 1.3.
  // LimitsOf has already refused versions beyond those.
  if (major == 2) return 3;
  return minor == 1 ? 0 : minor == 4 ? 2 : 1;
}

// texm3x2depth exists from 1.3 only.
int8_t ParamsOf(const OpInfo& o, uint8_t major, uint8_t minor) {
  // Column joins 1.2 and 1.3, so the one opcode that differs is split here: ps_1_2 reports it as
  // not an instruction of the version, ps_1_3 as not supported.
  if (o.op == kTexM3x2Depth && major == 1 && minor == 2) return kNo;
  return o.params[Column(major, minor)];
}

const char* NameOf(const OpInfo& o, uint8_t major, uint8_t minor) {
  return o.name14 && (major == 2 || minor == 4) ? o.name14 : o.name;
}

//                       temps textures constants samplers tex-slots arith-slots
constexpr Limits kPs11 = {2, 4, 8, 0, 4, 8};
// The sampler count is 0 because 1.x has no sampler registers: the stage is the number of the
// destination register.
constexpr Limits kPs14 = {6, 6, 8, 0, 6, 8};  // slots per phase
constexpr Limits kPs20 = {12, 8, 32, 16, 32, 64};

const char* RegName(uint8_t type) {
  switch (type) {
    case kTemp: return "r";
    case kInput: return "v";
    case kConst: return "c";
    case kTexture: return "t";
    case kColorOut: return "oC";
    case kDepthOut: return "oDepth";
    case kSampler: return "s";
    default: return "?";
  }
}

// Holds the state of one walk over one program. The slot counts, the written stages and the
// pending matrix sequence start at zero and are not reset for a second Run, so each program needs
// its own Decoder.
class Decoder {
 public:
  Decoder(Program* p, const Limits& l, std::string* e) : p_(*p), l_(l), error_(e) {}

  // Takes the fields apart: register in bits 0-10 with its type, write mask in 16-19, modifiers in
  // 20-23 and shift in 24-27. Whether the instruction may write that register is left to the Check
  // functions, which know the opcode.
  bool DecodeDst(uint32_t t, Dst* d) {
    if (!(t & 0x80000000u)) return Fail(error_, "destination token %08x lacks bit 31", t);
    if (t & 0x0000E000u) return Fail(error_, "destination token %08x: relative addressing", t);
    d->type = TypeOf(t);
    d->index = uint16_t(t & 0x7FF);
    d->mask = uint8_t((t >> 16) & 0xF);
    uint32_t mods = (t >> 20) & 0xF;
    uint32_t shift = (t >> 24) & 0xF;
    // An empty mask is refused here, so Store always has a component to name and DoDcl can use a
    // non-zero mask as its sign of a declared register.
    if (d->mask == 0) return Fail(error_, "destination token %08x writes nothing", t);
    d->saturate = mods & 1;
    if (p_.Is1x()) {
      if (mods & ~1u) return Fail(error_, "destination modifiers %x in ps_1_x", mods);
      // The shift is a signed 4-bit number: 1 doubles, while 15 becomes -1 and halves.
      d->shift = int8_t(shift >= 8 ? int(shift) - 16 : int(shift));
      // 1.4 allows -3 to 3 (_d8 to _x8), the older versions -1 to 2 (_d2 to _x4). Store indexes a
      // table of seven entries with shift + 3 and relies on these bounds.
      int limit = p_.minor == 4 ? 3 : 2;
      if (d->shift > limit || d->shift < (p_.minor == 4 ? -3 : -1))
        return Fail(error_, "destination shift %d in ps_1_%u", d->shift, p_.minor);
    } else {
      if (mods & ~3u) return Fail(error_, "destination modifiers %x in ps_2_0", mods);  // pp is ignored
      if (shift) return Fail(error_, "destination shift in ps_2_0");
    }
    return true;
  }

  bool DecodeSrc(uint32_t t, Src* s) {
    if (!(t & 0x80000000u)) return Fail(error_, "source token %08x lacks bit 31", t);
    if (t & 0x0000E000u) return Fail(error_, "source token %08x: relative addressing", t);
    s->type = TypeOf(t);
    s->index = uint16_t(t & 0x7FF);
    s->swizzle = uint8_t((t >> 16) & 0xFF);
    s->modifier = uint8_t((t >> 24) & 0xF);
    bool ok;
    // The comparisons rely on the order of the kMod values: 1.1-1.3 take those up to the
    // complement, and 1.4 goes on through _x2 to _dz and _dw. 2.0 knows plain and negated sources
    // only.
    if (p_.major == 2) {
      ok = s->modifier == kModNone || s->modifier == kModNeg;
    } else if (p_.minor == 4) {
      ok = s->modifier <= kModDw;
    } else {
      ok = s->modifier <= kModComp;
    }
    if (!ok) return Fail(error_, "source modifier %u in ps_%u_%u", s->modifier, p_.major, p_.minor);
    return true;
  }

  bool CheckIndex(uint8_t type, uint32_t index) {
    // Register types not listed here have a single register, index 0. The limits for the others
    // come from the version, so c8 fails in ps_1_1 and passes in ps_2_0.
    uint32_t limit = type == kTemp      ? l_.temps
                     : type == kTexture ? l_.textures
                     : type == kConst   ? l_.constants
                     : type == kInput   ? 2
                     : type == kSampler ? l_.samplers
                                        : 1;
    if (index >= limit)
      return Fail(error_, "%s%u is outside %s0-%s%u", RegName(type), index, RegName(type), RegName(type),
                  limit - 1);
    return true;
  }

  // A register an arithmetic instruction reads.
  bool CheckArithmeticSrc(const Src& s, const Instruction& in) {
    // The emitter applies these two in the 1.4 lookups only. On an arithmetic source its SrcText
    // would drop the division without a word.
    if (s.modifier == kModDz || s.modifier == kModDw)
      return Fail(error_, "_dz/_dw on an arithmetic source");
    bool readable = s.type == kTemp || s.type == kConst || s.type == kInput ||
                    (s.type == kTexture && !(p_.major == 1 && p_.minor == 4));
    if (!readable) return Fail(error_, "register type %u cannot be read by %u", s.type, in.op);
    if (!CheckIndex(s.type, s.index)) return false;
    // The masks are filled as the walk meets each dcl, so a declaration has to come before the
    // first read of its register.
    if (p_.major == 2 && s.type == kInput && !p_.inputMasks[s.index])
      return Fail(error_, "v%u is read but not declared", s.index);
    if (p_.major == 2 && s.type == kTexture && !p_.texMasks[s.index])
      return Fail(error_, "t%u is read but not declared", s.index);
    return true;
  }

  bool CheckArithmeticDst(const Instruction& in) {
    const Dst& d = in.dst;
    // Temporaries can be written in every version. The t registers are ordinary results in 1.1-1.3
    // only, and the output registers exist in 2.0 only.
    if (d.type == kTemp) return CheckIndex(d.type, d.index);
    if (p_.major == 1 && p_.minor < 4 && d.type == kTexture) return CheckIndex(d.type, d.index);
    if (p_.major == 2 && d.type == kColorOut) {
      if (d.index != 0) return Fail(error_, "oC%u: one render target only", d.index);
      return true;
    }
    if (p_.major == 2 && d.type == kDepthOut) {
      if (d.index != 0 || in.op != kMov) return Fail(error_, "oDepth is written by mov only");
      // Makes Emit write gl_FragDepth at the end of the shader.
      p_.writesDepth = true;
      return true;
    }
    return Fail(error_, "register type %u cannot be written", d.type);
  }

  // Texture instructions of 1.1-1.3: the destination names the stage.
  bool CheckTexture13(Instruction& in) {
    const Dst& d = in.dst;
    if (d.type != kTexture || d.index >= l_.textures)
      return Fail(error_, "a texture instruction writes %s%u", RegName(d.type), d.index);
    if (d.mask != 0xF || d.saturate || d.shift) return Fail(error_, "texture instruction with modifiers");
    // texkill only tests coordinates, so it does not count as a write of its t register, and a
    // later tex of the same stage still passes.
    if (in.op == kTexKill) return true;
    if (stagesWritten_ & (1u << d.index)) return Fail(error_, "t%u written twice", d.index);
    stagesWritten_ |= 1u << d.index;
    for (uint32_t k = 0; k < in.srcCount; ++k) {
      const Src& s = in.src[k];
      if (in.op == kTexM3x3ReflectEyeConst && k == 1) {
        if (s.type != kConst || !CheckIndex(kConst, s.index)) return Fail(error_, "texm3x3spec eye is not c0-c7");
        continue;
      }
      // A source must hold the result of an earlier stage: texbem t1, t0 passes and texbem t1, t1
      // does not.
      if (s.type != kTexture || s.index >= d.index)
        return Fail(error_, "%s%u is not an earlier stage of t%u", RegName(s.type), s.index, d.index);
      if (s.modifier != kModNone && s.modifier != kModBx2)
        return Fail(error_, "source modifier %u on a texture instruction", s.modifier);
    }
    // texcoord and the pads only compute with coordinates, so they leave the sampler of their
    // stage unused.
    bool usesSampler = in.op != kTexCoord && in.op != kTexM3x2Pad && in.op != kTexM3x3Pad;
    if (usesSampler) p_.samplersUsed |= uint16_t(1u << d.index);
    // Matrix sequences: the pads run on consecutive stages, then the lookup.
    uint16_t expect = pendingOp_;
    if (expect) {
      bool ok = in.dst.index == pendingStage_ && in.src[0].index == pendingSrc_ &&
                (in.op == expect || (expect == kTexM3x3Tex && (in.op == kTexM3x3ReflectEyeConst || in.op == kTexM3x3ReflectEyeW)) ||
                 (expect == kTexM3x3Pad && in.op == kTexM3x3Pad));
      if (!ok) return Fail(error_, "texture matrix sequence broken at t%u", in.dst.index);
    } else if (in.op == kTexM3x2Tex || in.op == kTexM3x3Tex || in.op == kTexM3x3ReflectEyeConst ||
               in.op == kTexM3x3ReflectEyeW) {
      return Fail(error_, "texture matrix lookup without its pads");
    }
    pendingOp_ = 0;
    if (in.op == kTexM3x2Pad) {
      pendingOp_ = kTexM3x2Tex;
    } else if (in.op == kTexM3x3Pad) {
      // For texm3x3pad t1, t0 a second pad is expected at t2. That pad finds kTexM3x3Pad pending
      // and asks for the lookup at t3, where the two reflection forms are accepted as well as
      // texm3x3tex.
      pendingOp_ = (expect == kTexM3x3Pad) ? kTexM3x3Tex : kTexM3x3Pad;
    }
    // Stored after every instruction that gets here, matrix or not. The values are read only while
    // pendingOp_ is set.
    pendingStage_ = uint16_t(d.index + 1);
    pendingSrc_ = in.src[0].index;
    return true;
  }

  bool CheckTexture14(Instruction& in) {
    const Dst& d = in.dst;
    if (in.op == kTexKill) {
      if (d.type != kTemp && d.type != kTexture) return Fail(error_, "texkill of register type %u", d.type);
      return CheckIndex(d.type, d.index);
    }
    if (d.type != kTemp || !CheckIndex(kTemp, d.index)) return Fail(error_, "%s writes no r0-r5", in.op == kTex ? "texld" : "texcrd");
    if (d.saturate || d.shift) return Fail(error_, "texture instruction with modifiers");
    const Src& s = in.src[0];
    // Before the phase marker the coordinate must be a t register. A temporary can serve as one
    // only in the second phase, so a program without a marker cannot use it at all.
    if (s.type != kTexture && !(s.type == kTemp && in.phase == 1))
      return Fail(error_, "%s%u cannot be a coordinate here", RegName(s.type), s.index);
    if (!CheckIndex(s.type, s.index)) return false;
    if (s.modifier != kModNone && s.modifier != kModDz && s.modifier != kModDw)
      return Fail(error_, "source modifier %u on a texture instruction", s.modifier);
    if (in.op == kTex) {
      if (s.modifier == kModDw && s.type == kTemp) return Fail(error_, "_dw on a temporary coordinate");
      // In 1.4 the destination number also selects the texture: texld r2, t0 samples stage 2.
      // Texture14 passes the same index to Sample.
      p_.samplersUsed |= uint16_t(1u << d.index);
    }
    return true;
  }

  bool CheckTexture20(Instruction& in) {
    const Dst& d = in.dst;
    if (in.op == kTexKill) {
      if (d.type != kTemp && d.type != kTexture) return Fail(error_, "texkill of register type %u", d.type);
      if (!CheckIndex(d.type, d.index)) return false;
      if (d.type == kTexture && !p_.texMasks[d.index]) return Fail(error_, "t%u is read but not declared", d.index);
      return true;
    }
    // 0 is the plain lookup, 1 the projected one (texldp) and 2 the one with a bias (texldb), as
    // Texture20 reads them.
    if (in.controls > 2) return Fail(error_, "texld controls %u", in.controls);
    if (d.type != kTemp || !CheckIndex(kTemp, d.index)) return Fail(error_, "texld writes no temporary");
    const Src& c = in.src[0];
    const Src& s = in.src[1];
    if (c.type != kTemp && c.type != kTexture) return Fail(error_, "texld coordinate of register type %u", c.type);
    if (!CheckIndex(c.type, c.index)) return false;
    if (c.type == kTexture && !p_.texMasks[c.index]) return Fail(error_, "t%u is read but not declared", c.index);
    if (s.type != kSampler || !CheckIndex(kSampler, s.index)) return Fail(error_, "texld without a sampler");
    if (!p_.samplers[s.index]) return Fail(error_, "s%u is used but not declared", s.index);
    // 0xE4 is the identity swizzle: two bits per component from the lowest up, 0, 1, 2, 3.
    if (s.modifier != kModNone || s.swizzle != 0xE4) return Fail(error_, "a modified sampler");
    p_.samplersUsed |= uint16_t(1u << s.index);
    return true;
  }

  bool DoDcl(const uint32_t* p) {
    uint32_t usage = p[0];
    Dst d;
    if (!(usage & 0x80000000u)) return Fail(error_, "dcl usage token %08x", usage);
    if (!DecodeDst(p[1], &d)) return false;
    if (d.saturate) return Fail(error_, "dcl with modifiers");
    if (d.type == kSampler) {
      // A sampler's usage token holds its type in bits 27-30, and everything below must be zero.
      // Zero in samplers stands for undeclared, which is how lookups and repeated declarations are
      // told apart.
      if (usage & 0x07FFFFFFu) return Fail(error_, "dcl usage token %08x", usage);
      uint32_t type = (usage >> 27) & 0xF;
      if (!CheckIndex(kSampler, d.index)) return false;
      if (type != kSampler2D && type != kSamplerCube) return Fail(error_, "sampler type %u", type);
      if (p_.samplers[d.index]) return Fail(error_, "s%u declared twice", d.index);
      p_.samplers[d.index] = uint8_t(type);
      return true;
    }
    if (usage & 0x7FFFFFFFu) return Fail(error_, "dcl usage token %08x", usage);
    if (d.type != kInput && d.type != kTexture) return Fail(error_, "dcl of register type %u", d.type);
    if (!CheckIndex(d.type, d.index)) return false;
    uint8_t& mask = d.type == kInput ? p_.inputMasks[d.index] : p_.texMasks[d.index];
    // The stored mask doubles as the declared flag, which works because DecodeDst lets no empty
    // mask through.
    if (mask) return Fail(error_, "%s%u declared twice", RegName(d.type), d.index);
    mask = d.mask;
    return true;
  }

  bool DoDef(const uint32_t* p) {
    Dst d;
    if (!DecodeDst(p[0], &d)) return false;
    if (d.type != kConst || d.mask != 0xF || d.saturate || d.shift || !CheckIndex(kConst, d.index))
      return Fail(error_, "def of a register that is not c0-c%u", l_.constants - 1);
    for (const Def& e : p_.defs)
      if (e.index == d.index) return Fail(error_, "c%u defined twice", d.index);
    Def def{d.index, {}};
    // The four tokens are the raw bits of the floats, so they are reinterpreted and not converted.
    for (uint32_t k = 0; k < 4; ++k) def.value[k] = std::bit_cast<float>(p[1 + k]);
    p_.defs.push_back(def);
    return true;
  }

  // Adds the cost of one instruction and refuses the program once a limit is passed. 2.0 takes the
  // cost from the table, so a sincos uses 8 of the 64 arithmetic slots. In 1.x a co-issued half is
  // free, because the pair fills one slot, and bem costs two.
  bool Count(const Instruction& in, const OpInfo& info) {
    if (p_.major == 2) {
      uint32_t& n = info.texture ? textureSlots_ : arithmeticSlots_;
      n += info.slots20;
    } else if (!in.coissue && in.op != kNop) {
      uint32_t& n = info.texture ? textureSlots_ : arithmeticSlots_;
      n += in.op == kBem ? 2 : 1;
    }
    if (textureSlots_ > l_.textureSlots)
      return Fail(error_, "more than %u texture instructions", l_.textureSlots);
    if (arithmeticSlots_ > l_.arithmeticSlots)
      return Fail(error_, "more than %u arithmetic instructions", l_.arithmeticSlots);
    // Run sets the counters back at the phase marker, so the program keeps the larger count of the
    // two phases: 3 and then 5 texture instructions are reported as 5.
    if (textureSlots_ > p_.textureSlots) p_.textureSlots = textureSlots_;
    if (arithmeticSlots_ > p_.arithmeticSlots) p_.arithmeticSlots = arithmeticSlots_;
    return true;
  }

  bool Run(const uint32_t* tokens, size_t count);

 private:
  Program& p_;
  const Limits& l_;
  std::string* error_;
  uint32_t textureSlots_ = 0, arithmeticSlots_ = 0;
  // Bit n is set once tn has been written by a 1.1-1.3 texture instruction.
  uint32_t stagesWritten_ = 0;
  // The opcode, the stage and the source register that must follow in an open matrix sequence;
  // opcode 0 means there is none.
  uint16_t pendingOp_ = 0, pendingStage_ = 0, pendingSrc_ = 0;
};

// One forward pass from token 1, since Decode has already read the version. i never goes beyond
// count: operands and comments are compared with count - i before they are stepped over, a
// subtraction that therefore cannot wrap.
bool Decoder::Run(const uint32_t* tokens, size_t count) {
  bool arithmeticSeen = false;  // 1.x: texture instructions come first (per phase)
  uint8_t phase = 0;
  size_t i = 1;
  for (;;) {
    if (i >= count) return Fail(error_, "truncated: no end token");
    uint32_t t = tokens[i++];
    if (t == kEndToken) break;
    if ((t & 0xFFFF) == 0xFFFE) {  // a comment: skipped
      // Bits 16-30 of a comment token count the tokens of its body, which are skipped unread.
      uint32_t length = (t >> 16) & 0x7FFF;
      if (t & 0x80000000u) return Fail(error_, "comment token %08x", t);
      if (length > count - i) return Fail(error_, "truncated comment");
      i += length;
      continue;
    }
    const OpInfo* info = FindOp(t & 0xFFFF);
    if (!info) return Fail(error_, "unknown instruction token %08x", t);
    int8_t params = ParamsOf(*info, p_.major, p_.minor);
    if (params == kNo)
      return Fail(error_, "%s is not a ps_%u_%u instruction", info->name, p_.major, p_.minor);
    if (params == kOff) return Fail(error_, "%s is not supported", info->name);
    Instruction in;
    in.op = info->op;
    // The instruction token holds the opcode in bits 0-15, controls in 16-23, the length in 24-27
    // and co-issue in bit 30.
    in.controls = uint8_t((t >> 16) & 0xFF);
    in.coissue = (t >> 30) & 1;
    uint32_t length = (t >> 24) & 0xF;
    // The mask covers bits 28, 29 and 31 and leaves out bit 30, which is the co-issue flag read
    // above.
    if (t & 0xB0000000u) return Fail(error_, "instruction token %08x: reserved or predicate bits", t);
    if (in.controls && !(p_.major == 2 && in.op == kTex))
      return Fail(error_, "instruction token %08x: controls", t);
    // 2.0 tokens must state the right operand count. In 1.x the field may be 0, and a count that
    // is given must still agree with the table.
    if (p_.major == 2) {
      if (in.coissue) return Fail(error_, "co-issue in ps_2_0");
      if (in.op != kPhase && length != uint32_t(params))
        return Fail(error_, "%s with length %u", info->name, length);
    } else if (length != 0 && length != uint32_t(params)) {
      return Fail(error_, "%s with length %u", info->name, length);
    }
    // Has to pass before p is read, or the last instruction of a cut-off stream would take its
    // operands from behind the array. params is not negative here, as kNo and kOff have already
    // returned.
    if (size_t(params) > count - i) return Fail(error_, "truncated %s", info->name);
    const uint32_t* p = tokens + i;
    i += size_t(params);
    if (in.op == kDcl) {
      if (!DoDcl(p)) return false;
      continue;
    }
    if (in.op == kDef) {
      if (!DoDef(p)) return false;
      continue;
    }
    if (in.op == kPhase) {
      if (p_.hasPhase) return Fail(error_, "a second phase marker");
      p_.hasPhase = true;
      phase = 1;
      // The second phase may begin with texture instructions again and has the full slot counts to
      // itself.
      arithmeticSeen = false;
      textureSlots_ = arithmeticSlots_ = 0;
      in.phase = phase;
      // The marker stays in the code so that the co-issue check sees it as the previous
      // instruction. The emitter skips it.
      p_.code.push_back(in);
      continue;
    }
    in.phase = phase;
    if (in.op == kNop) {
      if (in.coissue) return Fail(error_, "co-issued nop");
      continue;
    }
    if (in.coissue) {
      // The partner is the last stored instruction. It must be arithmetic and not itself the
      // second half of a pair, so three instructions cannot be joined.
      if (info->texture || p_.code.empty() || p_.code.back().coissue || in.op == kBem ||
          FindOp(p_.code.back().op)->texture || p_.code.back().op == kPhase)
        return Fail(error_, "co-issue needs an arithmetic pair");
    }
    in.hasDst = true;
    if (!DecodeDst(p[0], &in.dst)) return false;
    // One parameter is the destination. nop, phase, dcl and def have left the loop body above, so
    // params runs from 1 to 4 and there are at most three sources. tex t0 in 1.1 has none.
    in.srcCount = uint8_t(params - 1);
    for (uint32_t k = 0; k < in.srcCount; ++k)
      if (!DecodeSrc(p[1 + k], &in.src[k])) return false;
    if (p_.major == 1) {
      if (info->texture && arithmeticSeen)
        return Fail(error_, "%s after an arithmetic instruction", NameOf(*info, p_.major, p_.minor));
      if (!info->texture) arithmeticSeen = true;
    }
    // Texture instructions are checked against an open sequence in CheckTexture13. This line
    // catches an arithmetic instruction that comes between a pad and its lookup.
    if (!info->texture && p_.major == 1 && p_.minor < 4 && pendingOp_)
      return Fail(error_, "texture matrix sequence left unfinished");
    if (info->texture) {
      bool ok = p_.major == 2 ? CheckTexture20(in) : p_.minor == 4 ? CheckTexture14(in) : CheckTexture13(in);
      if (!ok) return false;
    } else {
      if (!CheckArithmeticDst(in)) return false;
      for (uint32_t k = 0; k < in.srcCount; ++k)
        if (!CheckArithmeticSrc(in.src[k], in)) return false;
      // 0xC stands for the z and w bits of the mask.
      if (in.op == kBem && (in.dst.type != kTemp || (in.dst.mask & 0xC)))
        return Fail(error_, "bem writes .xy of a temporary");
      if (in.op == kSinCos && (in.dst.mask & 0xC)) return Fail(error_, "sincos writes .x, .y or .xy");
      if (in.op == kSinCos && (in.src[1].type != kConst || in.src[2].type != kConst))
        return Fail(error_, "sincos needs its two constants");
    }
    if (in.coissue) {
      const Dst& a = p_.code.back().dst;
      // The halves must write different components, even of different registers: .rgb is 7 and .a
      // is 8, which share no bit.
      if ((a.mask & in.dst.mask) != 0) return Fail(error_, "co-issued pair writes one component twice");
    }
    if (!Count(in, *info)) return false;
    p_.code.push_back(in);
  }
  // Catches pads at the very end of the program, where no later instruction is left to notice
  // them.
  if (pendingOp_) return Fail(error_, "texture matrix sequence left unfinished");
  // Whether a 1.4 program has two phases is known only at its end: bem runs
  // in the first phase, and the colours are read in the second only.
  if (p_.hasPhase) {
    for (const Instruction& in : p_.code) {
      if (in.op == kBem && in.phase) return Fail(error_, "bem after the phase marker");
      for (uint32_t k = 0; k < in.srcCount; ++k)
        if (!in.phase && in.src[k].type == kInput)
          return Fail(error_, "v%u is read before the phase marker", in.src[k].index);
    }
  } else {
    for (const Instruction& in : p_.code)
      if (in.op == kBem) return Fail(error_, "bem outside a first phase");
  }
  // i stands just behind the end token, so this counts the version and end tokens too. Whatever
  // follows in the caller's array is not looked at.
  p_.tokens = i;
  return true;
}

}  // namespace

// Returns null for a version that cannot be decoded. The pointers lead to constants that last as
// long as the program, so nobody frees them.
const Limits* LimitsOf(uint32_t v) {
  switch (v) {
    case 0xFFFF0101:
    case 0xFFFF0102:
    case 0xFFFF0103:
      return &kPs11;
    case 0xFFFF0104:
      return &kPs14;
    case 0xFFFF0200:
      return &kPs20;
    default:
      return nullptr;
  }
}

// Clears the result first, so nothing of an earlier program remains. On failure no partly filled
// program is left behind: the result is emptied again and keeps only the version numbers, which
// are put back after the reset.
bool Decode(const uint32_t* tokens, size_t count, Program* program, std::string* error) {
  *program = Program();
  if (!tokens || count == 0) return Fail(error, "empty token stream");
  const Limits* limits = LimitsOf(tokens[0]);
  if (!limits) return Fail(error, "version %08x is not ps_1_1-1_4 or ps_2_0", tokens[0]);
  program->major = uint8_t((tokens[0] >> 8) & 0xFF);
  program->minor = uint8_t(tokens[0] & 0xFF);
  Decoder decoder(program, *limits, error);
  if (!decoder.Run(tokens, count)) {
    uint8_t major = program->major, minor = program->minor;
    *program = Program();
    program->major = major;
    program->minor = minor;
    return false;
  }
  return true;
}

namespace {

const char* ShiftName(int shift) {
  switch (shift) {
    case 1: return "_x2";
    case 2: return "_x4";
    case 3: return "_x8";
    case -1: return "_d2";
    case -2: return "_d4";
    case -3: return "_d8";
    default: return "";
  }
}

std::string RegText(uint32_t t) {
  uint8_t type = TypeOf(t);
  uint32_t index = t & 0x7FF;
  if (type == kDepthOut) return "oDepth";
  char text[24];
  // Print receives tokens that nothing has checked, so a register type without a letter is written
  // with its number, as in reg20_3.
  if (type <= kTexture || type == kSampler || type == kColorOut)
    snprintf(text, sizeof(text), "%s%u", RegName(type), index);
  else
    snprintf(text, sizeof(text), "reg%u_%u", type, index);
  return text;
}

std::string DstText(uint32_t t) {
  uint32_t mask = (t >> 16) & 0xF;
  return mask == 0xF ? RegText(t) : RegText(t) + "." + MaskText(mask);
}

// Writes sign, register, modifier and then swizzle, as in -c1_bx2.x, the order in which ParseSrc
// takes an operand apart. A modifier without a name of its own is printed by number, which
// ParseSrc does not read back.
std::string SrcText(uint32_t t) {
  uint32_t mod = (t >> 24) & 0xF;
  uint32_t swizzle = (t >> 16) & 0xFF;
  std::string s;
  if (mod == kModNeg || mod == kModBiasNeg || mod == kModBx2Neg || mod == kModX2Neg) s += "-";
  if (mod == kModComp) s += "1-";
  if (mod == kModAbs || mod == kModAbsNeg) s += mod == kModAbsNeg ? "-abs(" : "abs(";
  s += RegText(t);
  if (mod == kModBias || mod == kModBiasNeg) s += "_bias";
  if (mod == kModBx2 || mod == kModBx2Neg) s += "_bx2";
  if (mod == kModX2 || mod == kModX2Neg) s += "_x2";
  if (mod == kModDz) s += "_dz";
  if (mod == kModDw) s += "_dw";
  if (mod > kModAbsNeg) s += "_mod" + std::to_string(mod);
  if (mod == kModAbs || mod == kModAbsNeg) s += ")";
  if (swizzle != 0xE4) {
    s += '.';
    s += SwizzleText(swizzle);
  }
  return s;
}

std::string Raw(uint32_t t) {
  char text[16];
  snprintf(text, sizeof(text), "0x%08x", t);
  return text;
}

}  // namespace

// Has no failure result. A null or empty stream gives an empty string, and a version without
// limits gives just that token as hex.
std::string Print(const uint32_t* tokens, size_t count) {
  std::string out;
  if (!tokens || count == 0) return out;
  const Limits* limits = LimitsOf(tokens[0]);
  if (!limits) return Raw(tokens[0]) + "\n";
  uint8_t major = uint8_t((tokens[0] >> 8) & 0xFF), minor = uint8_t(tokens[0] & 0xFF);
  out += "ps_" + std::to_string(major) + "_" + std::to_string(minor) + "\n";
  size_t i = 1;
  while (i < count) {
    uint32_t t = tokens[i++];
    if (t == kEndToken) {
      out += "end\n";
      break;
    }
    if ((t & 0xFFFF) == 0xFFFE) {
      uint32_t length = (t >> 16) & 0x7FFF;
      out += "// comment of " + std::to_string(length) + " tokens\n";
      // Steps only to the end of the stream when the comment claims more tokens than are left.
      i += length < count - i ? length : count - i;
      continue;
    }
    const OpInfo* info = FindOp(t & 0xFFFF);
    int8_t params = info ? ParamsOf(*info, major, minor) : kNo;
    if (params == kOff) params = info->params[1] >= 0 ? info->params[1] : info->params[2];
    // Prints only this token as hex and goes on with the one after it, since it is not known how
    // many operands to skip or too few are left.
    if (params < 0 || size_t(params) > count - i) {
      out += Raw(t) + "\n";
      continue;
    }
    const uint32_t* p = tokens + i;
    i += size_t(params);
    std::string line = (t & 0x40000000u) ? "+" : "";
    if (info->op == kDcl) {
      uint8_t type = TypeOf(p[1]);
      line += type == kSampler ? (((p[0] >> 27) & 0xF) == kSamplerCube ? "dcl_cube " : "dcl_2d ") : "dcl ";
      out += line + DstText(p[1]) + "\n";
      continue;
    }
    if (info->op == kDef) {
      line += "def " + RegText(p[0]);
      for (uint32_t k = 1; k < 5; ++k) {
        char text[32];
        // %g keeps six significant digits, so a third is printed as 0.333333.
        snprintf(text, sizeof(text), ", %g", double(std::bit_cast<float>(p[k])));
        line += text;
      }
      out += line + "\n";
      continue;
    }
    line += NameOf(*info, major, minor);
    uint32_t controls = (t >> 16) & 0xFF;
    if (info->op == kTex && controls == 1) line += "p";
    if (info->op == kTex && controls == 2) line += "b";
    if (params > 0) {
      uint32_t mods = (p[0] >> 20) & 0xF;
      uint32_t shift = (p[0] >> 24) & 0xF;
      // The same sign extension as in DecodeDst: 15 becomes -1 and prints as _d2.
      line += ShiftName(shift >= 8 ? int(shift) - 16 : int(shift));
      if (mods & 1) line += "_sat";
      line += " " + DstText(p[0]);
      for (int k = 1; k < params; ++k) line += ", " + SrcText(p[k]);
    }
    out += line + "\n";
  }
  return out;
}

namespace {

// A component letter, xyzw or rgba, as 0-3 (or -1).
int Component(char ch) {
  // The test for zero is needed because strchr also finds the terminator of the string, which
  // would count as a fifth component. Both spellings give the same number: z and b are 2.
  const char* at = ch ? strchr(kComponents, ch) : nullptr;
  if (at) return int(at - kComponents);
  const char* rgba = "rgba";
  at = ch ? strchr(rgba, ch) : nullptr;
  return at ? int(at - rgba) : -1;
}

// The register type is split: its low three bits go to bits 28-30 and its upper two to bits 11-12.
// Type 10 with index 0 gives 0xA0000800. Bit 31 is set as the decoder demands.
uint32_t RegToken(uint8_t type, uint32_t index) {
  return 0x80000000u | (uint32_t(type & 7) << 28) | (uint32_t(type & 0x18) << 8) | (index & 0x7FF);
}

// "r3", "oC0", "oDepth", ... into a type and an index.
bool ParseReg(const std::string& s, uint8_t* type, uint32_t* index) {
  size_t digits;
  if (s == "oDepth") {
    *type = kDepthOut;
    *index = 0;
    return true;
  }
  if (s.rfind("oC", 0) == 0) {
    *type = kColorOut;
    digits = 2;
  } else if (!s.empty() && strchr("rvcts", s[0])) {
    // The position in this string is the register type, so the order of the letters matters. s is
    // not among them and is handled as the sampler type.
    const char* names = "rvct";
    const char* at = strchr(names, s[0]);
    *type = at ? uint8_t(at - names) : uint8_t(kSampler);
    digits = 1;
  } else {
    return false;
  }
  if (digits >= s.size()) return false;
  // Accepts plain digits only. Whether the index exists in the version is decided by Decode.
  for (size_t k = digits; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  *index = uint32_t(atoi(s.c_str() + digits));
  return true;
}

// Splits "name.mask" at the dot.
void SplitDot(std::string* reg, std::string* tail) {
  size_t dot = reg->find('.');
  if (dot == std::string::npos) {
    tail->clear();
  } else {
    *tail = reg->substr(dot + 1);
    reg->resize(dot);
  }
}

bool ParseDst(std::string s, uint32_t mods, uint32_t* token) {
  std::string mask;
  SplitDot(&s, &mask);
  uint8_t type;
  uint32_t index;
  if (!ParseReg(s, &type, &index)) return false;
  // No mask means all four components. Otherwise each letter sets its bit, so the order of the
  // letters and repeats make no difference.
  uint32_t m = mask.empty() ? 0xF : 0;
  for (char ch : mask) {
    int k = Component(ch);
    if (k < 0) return false;
    m |= 1u << k;
  }
  *token = RegToken(type, index) | m << 16 | mods;
  return true;
}

// Removes the suffix when it matches, so a successful test also changes the string. The parsers
// rely on this to peel a name from the right.
bool EndsWith(std::string* s, const char* suffix) {
  size_t n = strlen(suffix);
  if (s->size() < n || s->compare(s->size() - n, n, suffix) != 0) return false;
  s->resize(s->size() - n);
  return true;
}

// Peels the operand from the outside in: prefix, swizzle, abs, modifier, and what is left must be
// a register. For -c1_bx2.x the sign is taken first, then x, then _bx2 becomes the negated form,
// and c1 remains.
bool ParseSrc(std::string s, uint32_t* token) {
  bool negate = false, comp = false, abs = false;
  if (s.rfind("1-", 0) == 0) {
    comp = true;
    s.erase(0, 2);
  }
  if (s.rfind("-", 0) == 0) {
    negate = true;
    s.erase(0, 1);
  }
  std::string swizzle;
  // The swizzle stands behind the modifier, so it has to go before the suffixes can be seen at the
  // end of the string.
  SplitDot(&s, &swizzle);
  if (s.rfind("abs(", 0) == 0 && EndsWith(&s, ")")) {
    abs = true;
    s.erase(0, 4);
  }
  uint32_t mod = negate ? kModNeg : kModNone;
  if (EndsWith(&s, "_bias")) mod = negate ? kModBiasNeg : kModBias;
  else if (EndsWith(&s, "_bx2")) mod = negate ? kModBx2Neg : kModBx2;
  else if (EndsWith(&s, "_x2")) mod = negate ? kModX2Neg : kModX2;
  else if (EndsWith(&s, "_dz")) mod = kModDz;
  else if (EndsWith(&s, "_dw")) mod = kModDw;
  if (comp) mod = kModComp;
  if (abs) mod = negate ? kModAbsNeg : kModAbs;
  uint8_t type;
  uint32_t index;
  if (!ParseReg(s, &type, &index)) return false;
  uint32_t sw = 0xE4;
  if (!swizzle.empty()) {
    if (swizzle.size() > 4) return false;
    sw = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      // The last letter fills the missing places: .xy becomes x, y, y, y, which is 0x54, and .w
      // becomes w four times. Scalar instructions depend on this, since they read the w component.
      int c = Component(swizzle[k < swizzle.size() ? k : swizzle.size() - 1]);
      if (c < 0) return false;
      sw |= uint32_t(c) << (2 * k);
    }
  }
  *token = RegToken(type, index) | sw << 16 | mod << 24;
  return true;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

}  // namespace

// Works in two steps: the text is cut into lines without comments and blanks, then each line
// becomes tokens. Line numbers in messages count the kept lines only. On failure the tokens made
// so far stay in the vector, so callers must go by the return value.
bool Assemble(const std::string& text, std::vector<uint32_t>* tokens, std::string* error) {
  tokens->clear();
  std::vector<std::string> lines;
  size_t start = 0;
  // The comparison admits start == size, which gives one empty line that is dropped; start then
  // lies beyond the size and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(start, end - start));
    size_t comment = line.find("//");
    if (comment != std::string::npos) line = Trim(line.substr(0, comment));
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  if (lines.empty()) return Fail(error, "no version line");
  uint32_t major = 0, minor = 0;
  if (sscanf(lines[0].c_str(), "ps_%u_%u", &major, &minor) != 2 || major > 255 || minor > 255)
    return Fail(error, "bad version line '%s'", lines[0].c_str());
  // Only the size of the numbers is checked, so that each fits its byte. A version that Decode
  // refuses, such as ps_3_0, can be assembled all the same.
  tokens->push_back(0xFFFF0000u | major << 8 | minor);
  for (size_t n = 1; n < lines.size(); ++n) {
    std::string line = lines[n];
    if (line == "end") break;
    bool coissue = line[0] == '+';
    if (coissue) line = Trim(line.substr(1));
    size_t space = line.find(' ');
    std::string name = line.substr(0, space);
    std::vector<std::string> args;
    if (space != std::string::npos) {
      std::string rest = line.substr(space + 1);
      size_t at = 0;
      // Going on up to the size makes a trailing comma produce an empty operand, so mov r0, with
      // nothing behind the comma is reported as an error.
      while (at <= rest.size()) {
        size_t comma = rest.find(',', at);
        if (comma == std::string::npos) comma = rest.size();
        args.push_back(Trim(rest.substr(at, comma - at)));
        at = comma + 1;
      }
    }
    uint32_t head = coissue ? 0x40000000u : 0;
    // Only versions from 2.0 on carry the length. 1.x tokens get 0, which the decoder accepts
    // there.
    auto lengthBits = [&](size_t params) { return major >= 2 ? uint32_t(params) << 24 : 0u; };
    if (name.rfind("dcl", 0) == 0) {
      uint32_t usage = 0x80000000u;
      if (name == "dcl_2d") usage |= uint32_t(kSampler2D) << 27;
      else if (name == "dcl_cube") usage |= uint32_t(kSamplerCube) << 27;
      else if (name != "dcl") return Fail(error, "line %zu: '%s'", n + 1, name.c_str());
      uint32_t reg;
      if (args.size() != 1 || !ParseDst(args[0], 0, &reg)) return Fail(error, "line %zu: dcl operand", n + 1);
      tokens->insert(tokens->end(), {kDcl | head | lengthBits(2), usage, reg});
      continue;
    }
    if (name == "def") {
      uint32_t reg;
      if (args.size() != 5 || !ParseDst(args[0], 0, &reg)) return Fail(error, "line %zu: def operands", n + 1);
      tokens->push_back(kDef | head | lengthBits(5));
      tokens->push_back(reg);
      for (size_t k = 1; k < 5; ++k) tokens->push_back(std::bit_cast<uint32_t>(strtof(args[k].c_str(), nullptr)));
      continue;
    }
    // Destination modifiers follow the name: "mul_x2_sat".
    uint32_t mods = 0;
    // Takes suffixes from the right until none matches: mul_x2_sat loses _sat, then _x2, and
    // leaves mul. The values 15, 14 and 13 are -1, -2 and -3 in the signed 4-bit shift field.
    for (;;) {
      if (EndsWith(&name, "_sat")) mods |= 1u << 20;
      else if (EndsWith(&name, "_pp")) mods |= 2u << 20;
      else if (EndsWith(&name, "_x2")) mods |= 1u << 24;
      else if (EndsWith(&name, "_x4")) mods |= 2u << 24;
      else if (EndsWith(&name, "_x8")) mods |= 3u << 24;
      else if (EndsWith(&name, "_d2")) mods |= 15u << 24;
      else if (EndsWith(&name, "_d4")) mods |= 14u << 24;
      else if (EndsWith(&name, "_d8")) mods |= 13u << 24;
      else break;
    }
    uint32_t controls = 0;
    if (name == "texldp") controls = 1, name = "texld";
    if (name == "texldb") controls = 2, name = "texld";
    const OpInfo* info = nullptr;
    // Matches either spelling in any version, so tex and texld give the same opcode. Whether the
    // version has the instruction is for Decode to judge.
    for (const OpInfo& o : kOps)
      if (name == o.name || (o.name14 && name == o.name14)) info = &o;
    if (!info) return Fail(error, "line %zu: unknown instruction '%s'", n + 1, name.c_str());
    tokens->push_back(info->op | head | controls << 16 | lengthBits(args.size()));
    for (size_t k = 0; k < args.size(); ++k) {
      uint32_t token;
      // The first operand is always the destination and takes the modifiers collected from the
      // name; the others are sources.
      bool ok = k == 0 ? ParseDst(args[k], mods, &token) : ParseSrc(args[k], &token);
      if (!ok) return Fail(error, "line %zu: operand '%s'", n + 1, args[k].c_str());
      tokens->push_back(token);
    }
  }
  tokens->push_back(kEndToken);
  return true;
}

}  // namespace d3d9ps

// --- GLSL emission
namespace d3d9ps {
namespace {

using d3d9sh::Num;

// Builds the shader text from a decoded program. It keeps references, so the program and the
// variant must live until Run returns. Texture13 counts matrix rows in row_, so instructions have
// to be translated in program order.
class Emitter {
 public:
  Emitter(const Program& p, const Variant& v) : p_(p), v_(v) {}

  std::string Reg(uint8_t type, uint32_t index) const {
    switch (type) {
      case kTemp: return "r" + Num(index);
      case kInput: return index ? "vSpecular" : "vDiffuse";
      case kConst:
        // A def replaces the register with its literal, so a value the application sets for that
        // register has no effect. All defs are known by now, so it does not matter where in the
        // stream they stood.
        for (const Def& d : p_.defs)
          if (d.index == index) return Literal(d.value);
        return "pc[" + Num(index) + "]";
      // In 1.1-1.3 a t register is a local variable that receives the result of its stage; in 1.4
      // and 2.0 it is the interpolated coordinate itself.
      case kTexture: return p_.major == 1 && p_.minor < 4 ? "t" + Num(index) : "vTex[" + Num(index) + "]";
      default: return "vec4(0.0)";
    }
  }

  // A source after its swizzle and modifier (_dz/_dw are applied by the
  // lookups that take them).
  std::string SrcText(const Src& s) const {
    // The swizzle comes first and the modifier works on its result, in brackets so that the text
    // fits into any larger expression: c0_bx2 becomes (2.0 * pc[0] - 1.0).
    std::string x = Reg(s.type, s.index);
    if (s.swizzle != 0xE4) {
      x += '.';
      x += SwizzleText(s.swizzle);
    }
    switch (s.modifier) {
      case kModNeg: return "(-" + x + ")";
      case kModBias: return "(" + x + " - 0.5)";
      case kModBiasNeg: return "(0.5 - " + x + ")";
      case kModBx2: return "(2.0 * " + x + " - 1.0)";
      case kModBx2Neg: return "(1.0 - 2.0 * " + x + ")";
      case kModComp: return "(1.0 - " + x + ")";
      case kModX2: return "(2.0 * " + x + ")";
      case kModX2Neg: return "(-2.0 * " + x + ")";
      default: return x;
    }
  }

  // A lookup through sampler `n` at coordinate expression `c` (a vec4).
  std::string Sample(uint32_t n, const std::string& c, bool project, bool bias) const {
    // Kind 0 means no texture, 1 a 2-D texture and 2 a cube.
    uint8_t type = n < 16 ? v_.textures[n] : 0;
    // The shader declares eight samplers only, so higher numbers read the same opaque black as an
    // empty stage.
    if (n >= 8 || type == 0) return "vec4(0.0, 0.0, 0.0, 1.0)";
    std::string sampler = "uTex" + Num(n);
    // Cube lookups return before the projected case, so their direction is never divided. A bias
    // is taken from the coordinate's w.
    if (type == 2) return "texture(" + sampler + ", (" + c + ").xyz" + (bias ? ", (" + c + ").w)" : ")");
    if (project) return "texture(" + sampler + ", Proj(" + c + "))";
    return "texture(" + sampler + ", (" + c + ").xy" + (bias ? ", (" + c + ").w)" : ")");
  }

  // Gives an expression with all four components for every instruction, even scalar ones. Store
  // can then apply shift, saturation and mask in the same way to each.
  std::string Expression(const Instruction& in) const {
    std::string a = in.srcCount > 0 ? SrcText(in.src[0]) : "";
    std::string b = in.srcCount > 1 ? SrcText(in.src[1]) : "";
    std::string c = in.srcCount > 2 ? SrcText(in.src[2]) : "";
    // The rows of the matrix are consecutive registers from the second source on: m3x3 with c0
    // uses c0, c1 and c2. Each row keeps the source's swizzle and modifier, and components beyond
    // the last row are 0.
    auto rows = [&](uint32_t width, uint32_t n) {
      std::string s = "vec4(";
      for (uint32_t k = 0; k < 4; ++k) {
        if (k) s += ", ";
        Src row = in.src[1];
        row.index = uint16_t(row.index + k);
        s += k < n ? (width == 3 ? "dot((" + a + ").xyz, (" + SrcText(row) + ").xyz)"
                                 : "dot(" + a + ", " + SrcText(row) + ")")
                   : std::string("0.0");
      }
      return s + ")";
    };
    bool ps13 = p_.major == 1 && p_.minor < 4;
    switch (in.op) {
      case kMov: return a;
      case kAdd: return "(" + a + " + " + b + ")";
      case kSub: return "(" + a + " - " + b + ")";
      case kMad: return "(" + a + " * " + b + " + " + c + ")";
      case kMul: return "(" + a + " * " + b + ")";
      case kDp3: return "vec4(dot((" + a + ").xyz, (" + b + ").xyz))";
      case kDp4: return "vec4(dot(" + a + ", " + b + "))";
      // mix takes the operands of lrp in reverse order. For lrp r0, c3, c0, c2 with c3 = 0.5, c0.x
      // = 0.2 and c2.x = 1 the result is 0.2 * 0.5 + 1 * 0.5 = 0.6.
      case kLrp: return "mix(" + c + ", " + b + ", " + a + ")";
      case kCnd:
        // 1.1-1.3 make one choice for the whole vector from w, 1.4 chooses per component. The
        // comparison is strict, so exactly 0.5 takes the last operand, while cmp below takes the
        // first choice at exactly 0.
        if (ps13) return "((" + a + ").w > 0.5 ? " + b + " : " + c + ")";
        return "mix(" + c + ", " + b + ", vec4(greaterThan(" + a + ", vec4(0.5))))";
      case kCmp: return "mix(" + c + ", " + b + ", vec4(greaterThanEqual(" + a + ", vec4(0.0))))";
      case kRcp: return "vec4(Rcp((" + a + ").w))";
      case kRsq: return "vec4(Rsq((" + a + ").w))";
      case kExp: return "vec4(exp2((" + a + ").w))";
      case kLog: return "vec4(Log2((" + a + ").w))";
      case kPow: return "vec4(Pow((" + a + ").w, (" + b + ").w))";
      case kFrc: return "fract(" + a + ")";
      case kAbs: return "abs(" + a + ")";
      // Scales all four components by the length of xyz alone. A zero vector stays zero, because
      // Rsq returns a finite maximum and not infinity.
      case kNrm: return "(" + a + " * Rsq(dot((" + a + ").xyz, (" + a + ").xyz)))";
      case kMin: return "min(" + a + ", " + b + ")";
      case kMax: return "max(" + a + ", " + b + ")";
      case kCrs: return "vec4(cross((" + a + ").xyz, (" + b + ").xyz), 0.0)";
      case kDp2Add: return "vec4(dot((" + a + ").xy, (" + b + ").xy) + (" + c + ").w)";
      // Puts the cosine in x and the sine in y. The two constant operands are not needed, since
      // GLSL has both functions.
      case kSinCos: return "vec4(cos((" + a + ").w), sin((" + a + ").w), 0.0, 0.0)";
      case kM4x4: return rows(4, 4);
      case kM4x3: return rows(4, 3);
      case kM3x4: return rows(3, 4);
      case kM3x3: return rows(3, 3);
      case kM3x2: return rows(3, 2);
      case kBem: {
        // The matrix belongs to the stage with the destination's number. It is packed as M00, M01,
        // M10, M11, so the new x is a.x + M00 * b.x + M10 * b.y.
        std::string m = "uBump[" + Num(in.dst.index) + "]";
        return "vec4((" + a + ").xy + vec2(" + m + ".x * (" + b + ").x + " + m + ".z * (" + b + ").y, " + m +
               ".y * (" + b + ").x + " + m + ".w * (" + b + ").y), 0.0, 0.0)";
      }
      default: return "vec4(0.0)";
    }
  }

  std::string DstName(const Dst& d) const {
    if (d.type == kColorOut) return "oC0";
    if (d.type == kDepthOut) return "oDepth";
    return Reg(d.type, d.index);
  }

  // The statement that stores `value` (a vec4) through the destination's
  // shift, saturation and mask.
  std::string Store(const Dst& d, const std::string& value) const {
    std::string v = value;
    static const char* kShift[] = {"0.125", "0.25", "0.5", "", "2.0", "4.0", "8.0"};
    // The order is shift, then saturation, then mask: 0.7 with _x2_sat becomes 1.4 and then 1.
    // Clamping first would let 1.4 through.
    if (d.shift) v = "(" + v + " * " + kShift[d.shift + 3] + ")";
    if (d.saturate) v = "clamp(" + v + ", 0.0, 1.0)";
    if (d.mask == 0xF) return "  " + DstName(d) + " = " + v + ";\n";
    std::string m = MaskText(d.mask);
    // The value gets the same components as the destination, because GLSL wants equal sizes on
    // both sides of an assignment.
    return "  " + DstName(d) + "." + m + " = (" + v + ")." + m + ";\n";
  }

  // 1.1-1.3 texture instructions: stage n = the destination, coordinate vTex[n].
  std::string Texture13(const Instruction& in) {
    uint32_t n = in.dst.index;
    std::string tc = "vTex[" + Num(n) + "]";
    std::string src = in.srcCount ? SrcText(in.src[0]) : "";
    bool project = (v_.projected >> n) & 1;
    std::string t = "t" + Num(n);
    switch (in.op) {
      case kTex: return "  " + t + " = " + Sample(n, tc, project, false) + ";\n";
      // 1.1-1.3 deliver coordinates clamped to 0 to 1, with w set to 1.
      case kTexCoord: return "  " + t + " = clamp(vec4(" + tc + ".xyz, 1.0), 0.0, 1.0);\n";
      case kTexKill: return "  if (any(lessThan(" + tc + ".xyz, vec3(0.0)))) discard;\n";
      case kTexBem:
      case kTexBemL: {
        // The stage's projected bit divides its own coordinate, not the bend.
        std::string m = "uBump[" + Num(n) + "]";
        std::string base = project && v_.textures[n] != 2 ? "Proj(" + tc + ")" : tc + ".xy";
        // Adds the source's r and g, turned by the stage's matrix, to the coordinate after any
        // division. The finished coordinate is then sampled without projection so that it is not
        // divided a second time.
        std::string c = "vec4(" + base + " + vec2(" + m + ".x * " + src + ".r + " + m + ".z * " + src + ".g, " +
                        m + ".y * " + src + ".r + " + m + ".w * " + src + ".g), " + tc + ".zw)";
        std::string out = "  " + t + " = " + Sample(n, c, false, false) + ";\n";
        if (in.op == kTexBemL)
          out += "  " + t + ".rgb *= " + src + ".b * uBumpL[" + Num(n) + "].x + uBumpL[" + Num(n) + "].y;\n";
        return out;
      }
      // The source's alpha serves as u and its red as v.
      case kTexReg2Ar: return "  " + t + " = " + Sample(n, "vec4(" + src + ".a, " + src + ".r, 0.0, 1.0)", false, false) + ";\n";
      case kTexReg2Gb: return "  " + t + " = " + Sample(n, "vec4(" + src + ".g, " + src + ".b, 0.0, 1.0)", false, false) + ";\n";
      case kTexM3x2Pad:
      case kTexM3x3Pad:
        // The first pad of a sequence fills m0 and the second m1. The lookup adds the last row and
        // sets row_ back to 0, so a later sequence starts at m0 again.
        return "  m" + Num(row_++) + " = dot(" + tc + ".xyz, " + src + ".xyz);\n";
      case kTexM3x2Tex: {
        std::string out = "  m1 = dot(" + tc + ".xyz, " + src + ".xyz);\n";
        row_ = 0;
        return out + "  " + t + " = " + Sample(n, "vec4(m0, m1, 0.0, 1.0)", false, false) + ";\n";
      }
      case kTexM3x3Tex:
      case kTexM3x3ReflectEyeConst:
      case kTexM3x3ReflectEyeW: {
        std::string out = "  m2 = dot(" + tc + ".xyz, " + src + ".xyz);\n";
        row_ = 0;
        std::string c = "vec4(m0, m1, m2, 1.0)";
        if (in.op != kTexM3x3Tex) {
          // The eye vector is a constant, or the w components of the three stages of the sequence.
          // The decoder has made sure that the two pads sit on stages n - 2 and n - 1, so the
          // subtraction cannot wrap.
          std::string eye = in.op == kTexM3x3ReflectEyeConst
                                ? "(" + SrcText(in.src[1]) + ").xyz"
                                : "vec3(vTex[" + Num(n - 2) + "].w, vTex[" + Num(n - 1) + "].w, " + tc + ".w)";
          // Reflects the eye vector at the normal: 2 * N * dot(N, E) / dot(N, N) - E. Dividing by
          // the squared length means the normal need not have unit length.
          out += "  { vec3 nrm = vec3(m0, m1, m2); vec3 eye = " + eye +
                 "; mv = vec4(2.0 * nrm * dot(nrm, eye) * Rcp(dot(nrm, nrm)) - eye, 1.0); }\n";
          c = "mv";
        }
        return out + "  " + t + " = " + Sample(n, c, false, false) + ";\n";
      }
      default: return "";
    }
  }

  std::string Texture14(const Instruction& in) const {
    if (in.op == kTexKill)
      return "  if (any(lessThan(" + Reg(in.dst.type, in.dst.index) + ".xyz, vec3(0.0)))) discard;\n";
    const Src& s = in.src[0];
    Src plain = s;
    // The modifier is taken off because the division is written out here. _dz divides x and y by
    // z, _dw by w.
    plain.modifier = kModNone;
    std::string c = SrcText(plain);
    if (s.modifier == kModDz || s.modifier == kModDw) {
      std::string d = s.modifier == kModDz ? ".z" : ".w";
      c = "vec4((" + c + ").xy * Rcp((" + c + ")" + d + "), 1.0, 1.0)";
      // A cube lookup takes the undivided direction.
      if (in.op == kTex && v_.textures[in.dst.index] == 2) c = SrcText(plain);
    }
    if (in.op == kTexCoord) return Store(in.dst, "vec4((" + c + ").xyz, 1.0)");
    return Store(in.dst, Sample(in.dst.index, c, false, false));
  }

  std::string Texture20(const Instruction& in) const {
    if (in.op == kTexKill) {
      // 2.0 tests the components of the mask (1.x: x, y and z).
      std::string m = MaskText(in.dst.mask);
      std::string zero = m.size() == 1 ? "0.0" : "vec" + Num(m.size()) + "(0.0)";
      // lessThan takes vectors only, so a mask with one component needs a plain comparison.
      std::string test = m.size() == 1 ? Reg(in.dst.type, in.dst.index) + "." + m + " < 0.0"
                                       : "any(lessThan(" + Reg(in.dst.type, in.dst.index) + "." + m + ", " + zero + "))";
      return "  if (" + test + ") discard;\n";
    }
    std::string c = SrcText(in.src[0]);
    return Store(in.dst, Sample(in.src[1].index, c, in.controls == 1, in.controls == 2));
  }

  std::string Run() {
    // All eight samplers are declared, used or not, and their GLSL type follows the variant. A
    // stage that changes from 2-D to cube therefore needs different shader text.
    std::string samplers;
    for (uint32_t i = 0; i < 8; ++i)
      samplers += std::string("uniform ") + (v_.textures[i] == 2 ? "samplerCube" : "sampler2D") + " uTex" + Num(i) + ";\n";
    std::string body;
    bool ps13 = p_.major == 1 && p_.minor < 4;
    for (size_t k = 0; k < p_.code.size(); ++k) {
      const Instruction& in = p_.code[k];
      if (in.op == kPhase) continue;
      const OpInfo* info = FindOp(in.op);
      if (info->texture) {
        body += p_.major == 2 ? Texture20(in) : ps13 ? Texture13(in) : Texture14(in);
        continue;
      }
      // A co-issued pair reads the registers as they were before the pair.
      if (k + 1 < p_.code.size() && p_.code[k + 1].coissue) {
        // Both values are computed into a0 and a1 before either is stored. In mov r0.rgb, c2 with
        // +mov r0.a, r0.r the alpha thus gets the old red. The braces let the next pair declare
        // the same names, and the extra step of k passes over the second half.
        const Instruction& next = p_.code[k + 1];
        body += "  { vec4 a0 = " + Expression(in) + ";\n    vec4 a1 = " + Expression(next) + ";\n";
        body += "  " + Store(in.dst, "a0") + "  " + Store(next.dst, "a1") + "  }\n";
        ++k;
        continue;
      }
      body += Store(in.dst, Expression(in));
    }
    std::string regs;
    // Registers start at zero because GLSL leaves an unset local undefined, and a program may read
    // a register it never wrote.
    for (uint32_t i = 0; i < 12; ++i) regs += "  vec4 r" + Num(i) + " = vec4(0.0);\n";
    if (ps13)
      for (uint32_t i = 0; i < 4; ++i) regs += "  vec4 t" + Num(i) + " = vec4(0.0);\n";
    // oDepth starts as the fragment's own depth.
    regs += "  vec4 oC0 = vec4(0.0);\n  vec4 oDepth = vec4(gl_FragCoord.z);\n";
    regs += "  float m0 = 0.0, m1 = 0.0, m2 = 0.0;\n  vec4 mv = vec4(0.0);\n";
    // 1.x has no output register; its colour is whatever r0 holds at the end.
    std::string result = p_.major == 2 ? "oC0" : "r0";
    // The helpers replace infinities by the largest float: Rcp(0) is kMax and Log2(0) is -kMax.
    // After the program comes the alpha test on alpha rounded to a byte, so 0.4 compares as 102. A
    // function value not listed, such as 1, passes nothing. Fog follows and mixes the colour only:
    // a factor of 1 keeps the program's colour, 0 gives the fog's, and alpha stays. gl_FragDepth
    // is written only for programs that set oDepth.
    return R"(#version 330 core
in vec4 vDiffuse;
in vec4 vSpecular;
in float vFog;
in vec4 vTex[8];
)" + samplers + R"(// Members of blocks without an instance name share the program's scope with
// the vertex program's c[256]: this file is pc.
layout(std140) uniform PsConstants { vec4 pc[32]; };
uniform ivec4 uAlpha;   // test on, function, reference
uniform vec4 uFog;      // colour, on
uniform vec4 uBump[8];  // per stage: M00, M01, M10, M11
uniform vec2 uBumpL[8]; // per stage: luminance scale, offset
out vec4 oColor;
const float kMax = 3.402823466e38;
float Rcp(float x) { return x == 0.0 ? (sign(x) < 0.0 ? -kMax : kMax) : 1.0 / x; }
float Rsq(float x) { return x == 0.0 ? kMax : inversesqrt(abs(x)); }
float Log2(float x) { return x == 0.0 ? -kMax : log2(abs(x)); }
float Pow(float x, float y) { return x == 0.0 ? (y > 0.0 ? 0.0 : kMax) : exp2(y * log2(abs(x))); }
vec2 Proj(vec4 c) { return c.xy * Rcp(c.w); }
void main() {
)" + regs + body + "  vec4 cur = " + result + R"(;
  if (uAlpha.x != 0) {
    int a = int(round(clamp(cur.a, 0.0, 1.0) * 255.0));
    int r = uAlpha.z;
    bool pass = uAlpha.y == 8 || (uAlpha.y == 2 && a < r) || (uAlpha.y == 3 && a == r) ||
                (uAlpha.y == 4 && a <= r) || (uAlpha.y == 5 && a > r) ||
                (uAlpha.y == 6 && a != r) || (uAlpha.y == 7 && a >= r);
    if (!pass) discard;
  }
  if (uFog.a != 0.0) cur.rgb = mix(uFog.rgb, cur.rgb, clamp(vFog, 0.0, 1.0));
  oColor = cur;
)" + (p_.writesDepth ? "  gl_FragDepth = oDepth.x;\n" : "") + "}\n";
  }

 private:
  const Program& p_;
  const Variant& v_;
  // The matrix row that the next pad writes, 0 or 1.
  uint32_t row_ = 0;
};

}  // namespace

// The text depends on the program and the variant alone. Constants, bump matrices, alpha test and
// fog are uniforms, so changing their values needs no new shader.
std::string Emit(const Program& program, const Variant& variant) {
  Emitter e(program, variant);
  return e.Run();
}

}  // namespace d3d9ps
