// vs_1_1 decoding, validation and GLSL emission (no SDL, no GL here).
#include "platform/d3d9/d3d9vshader.h"

#include <bit>
#include <cstdio>

#include "platform/d3d9/d3d9shadertext.h"

namespace d3d9vs {
namespace {

using d3d9sh::Cat;
using d3d9sh::Fail;
using d3d9sh::Literal;
using d3d9sh::MaskText;
using d3d9sh::SwizzleText;
using d3d9sh::TypeOf;
using d3d9sh::kEndToken;

// Decode checks against these limits and Emit declares its temporaries from them. Both must see
// the same values for one program, or the GLSL could name a register that was not declared.
Limits g_limits;

constexpr uint32_t kVersion = 0xFFFE0101;

struct OpInfo {
  uint16_t op;
  const char* name;
  uint8_t sources;  // source operands after the destination
};
// Decode and Print both size instructions from this table. The zeros for dcl and def are not their
// operand counts, which both functions handle as special cases.
constexpr OpInfo kOps[] = {
    {kNop, "nop", 0},   {kMov, "mov", 1},    {kAdd, "add", 2},   {kSub, "sub", 2},
    {kMad, "mad", 3},   {kMul, "mul", 2},    {kRcp, "rcp", 1},   {kRsq, "rsq", 1},
    {kDp3, "dp3", 2},   {kDp4, "dp4", 2},    {kMin, "min", 2},   {kMax, "max", 2},
    {kSlt, "slt", 2},   {kSge, "sge", 2},    {kExp, "exp", 1},   {kLog, "log", 1},
    {kLit, "lit", 1},   {kDst, "dst", 2},    {kFrc, "frc", 1},   {kM4x4, "m4x4", 2},
    {kM4x3, "m4x3", 2}, {kM3x4, "m3x4", 2},  {kM3x3, "m3x3", 2}, {kM3x2, "m3x2", 2},
    {kDcl, "dcl", 0},   {kExpp, "expp", 1},  {kLogp, "logp", 1}, {kDef, "def", 0},
};

// Returns null for an opcode without an entry, such as 18, and the callers then refuse the token
// or print it raw.
const OpInfo* FindOp(uint32_t op) {
  for (const OpInfo& o : kOps)
    if (o.op == op) return &o;
  return nullptr;
}

// Rows a matrix op reads and the destination components it writes.
uint32_t MatrixRows(uint16_t op) {
  // The second digit of the name counts the rows and the first the components per row: m3x4 reads
  // four registers and uses xyz of each.
  switch (op) {
    case kM4x4:
    case kM3x4:
      return 4;
    case kM4x3:
    case kM3x3:
      return 3;
    case kM3x2:
      return 2;
    default:
      return 1;
  }
}

bool DecodeDst(uint32_t t, Dst* d, std::string* error) {
  if (!(t & 0x80000000u)) return Fail(error, "destination token %08x lacks bit 31", t);
  // The mask covers bits 13 to 15 and 20 to 27, so relative addressing and result modifiers such
  // as saturate (0x00100000) are refused here.
  if (t & 0x0FF0E000u) return Fail(error, "destination token %08x: modifiers vs_1_1 lacks", t);
  d->type = TypeOf(t);
  // Eleven bits allow indices up to 2047; the range for the register type is checked later by
  // CheckDst or by the dcl and def branches.
  d->index = uint16_t(t & 0x7FF);
  d->mask = uint8_t((t >> 16) & 0xF);
  if (d->mask == 0) return Fail(error, "destination token %08x writes nothing", t);
  return true;
}

bool DecodeSrc(uint32_t t, Src* s, std::string* error) {
  if (!(t & 0x80000000u)) return Fail(error, "source token %08x lacks bit 31", t);
  uint32_t modifier = (t >> 24) & 0xF;
  // Of the source modifiers only 0 (none) and 1 (negate) pass; bits 14 and 15 must be clear as
  // well.
  if (modifier > 1 || (t & 0x0000C000u))
    return Fail(error, "source token %08x: modifiers vs_1_1 lacks", t);
  s->type = TypeOf(t);
  s->index = uint16_t(t & 0x7FF);
  // Two bits select each component, x lowest. 0xE4 is 11 10 01 00 in binary, which reads w, z, y,
  // x from the top and so leaves the register unchanged.
  s->swizzle = uint8_t((t >> 16) & 0xFF);
  s->negate = modifier == 1;
  s->relative = (t & 0x2000) != 0;
  return true;
}

// A source register is inside vs_1_1's files (`rows` consecutive registers).
bool CheckSrc(const Src& s, uint32_t rows, uint32_t declaredInputs, std::string* error) {
  const Limits& l = g_limits;
  // For a relative constant the checks below see only the base index, because a0 is known only
  // when the shader runs. The emitted function C() clamps the sum instead.
  if (s.relative && s.type != kConst)
    return Fail(error, "relative addressing of register type %u", s.type);
  switch (s.type) {
    case kTemp:
      // The last register read is index + rows - 1. For a matrix at c253 with four rows the sum is
      // 257, above 256, so c252 is the highest start that passes.
      if (s.index + rows > l.temps) return Fail(error, "r%u is outside r0-r%u", s.index + rows - 1, l.temps - 1);
      return true;
    case kInput:
      if (s.index + rows > l.inputs) return Fail(error, "v%u is outside v0-v%u", s.index + rows - 1, l.inputs - 1);
      // declaredInputs holds the declarations seen so far in the stream, so a dcl has to come
      // before the first read of its register.
      for (uint32_t k = 0; k < rows; ++k)
        if (!((declaredInputs >> (s.index + k)) & 1)) return Fail(error, "v%u is read but not declared", s.index + k);
      return true;
    case kConst:
      if (s.index + rows > l.constants)
        return Fail(error, "c%u is outside c0-c%u", s.index + rows - 1, l.constants - 1);
      return true;
    default:
      return Fail(error, "register type %u cannot be read", s.type);
  }
}

bool CheckDst(const Dst& d, uint16_t op, std::string* error) {
  switch (d.type) {
    case kTemp:
      if (d.index >= g_limits.temps) return Fail(error, "r%u is outside r0-r%u", d.index, g_limits.temps - 1);
      return true;
    case kAddr:
      // a0 has a single component and is loaded by mov alone; add with the same destination is
      // refused.
      if (d.index != 0 || d.mask != 1 || op != kMov)
        return Fail(error, "only mov a0.x writes the address register");
      return true;
    case kRastOut:
      if (d.index > 2) return Fail(error, "output register %u of type 4", d.index);
      return true;
    case kAttrOut:
      if (d.index > 1) return Fail(error, "oD%u", d.index);
      return true;
    case kTexOut:
      if (d.index > 7) return Fail(error, "oT%u", d.index);
      return true;
    // Inputs and constants end here. A def also targets a constant, but Decode handles it before
    // calling CheckDst.
    default:
      return Fail(error, "register type %u cannot be written", d.type);
  }
}

}  // namespace

// Returns the live global, so a change affects later Decode and Emit calls until ResetLimits
// restores the defaults.
Limits& ActiveLimits() { return g_limits; }
void ResetLimits() { g_limits = Limits(); }

uint32_t SlotsOf(uint16_t op) {
  switch (op) {
    case kDcl:
    case kDef:
    case kNop:
      return 0;
    default:
      return MatrixRows(op);
  }
}

// Walks the stream once, with i at the next unread token and never above count. Declarations and
// definitions go to their own lists and the rest to code. After a failure the program may hold the
// instructions accepted so far, and its token count is still zero.
bool Decode(const uint32_t* tokens, size_t count, Program* program, std::string* error) {
  *program = Program();
  if (!tokens || count == 0) return Fail(error, "empty token stream");
  if (tokens[0] != kVersion) return Fail(error, "version %08x is not vs_1_1", tokens[0]);
  uint32_t declared = 0;
  size_t i = 1;
  for (;;) {
    if (i >= count) return Fail(error, "truncated: no end token");
    uint32_t t = tokens[i++];
    if (t == kEndToken) break;
    if ((t & 0xFFFF) == 0xFFFE) {  // a comment: skipped
      uint32_t length = (t >> 16) & 0x7FFF;
      // Comparing with count - i cannot wrap, because i is at most count here. The comment's
      // payload is jumped over unread, so an end token inside it does not end the shader.
      if (length > count - i) return Fail(error, "truncated comment");
      i += length;
      continue;
    }
    // An instruction token with any of its upper 16 bits set is refused, even when the low half is
    // a known opcode.
    const OpInfo* info = (t & 0xFFFF0000u) ? nullptr : FindOp(t & 0xFFFF);
    if (!info) return Fail(error, "unknown instruction token %08x", t);
    Instruction in;
    in.op = info->op;
    // dcl takes a usage token and a register, def a register and four floats, and the others a
    // destination plus their sources: mad has 1 + 3 = 4.
    size_t operands = in.op == kNop ? 0 : in.op == kDcl ? 2 : in.op == kDef ? 5 : 1 + info->sources;
    // Checked before p is read, so the operand accesses below stay inside the stream.
    if (operands > count - i) return Fail(error, "truncated %s", info->name);
    const uint32_t* p = tokens + i;
    i += operands;
    if (in.op == kNop) continue;
    if (in.op == kDcl) {
      // Only the usage in bits 0 to 3 and the usage index in bits 16 to 19 may be set besides bit
      // 31.
      if (!(p[0] & 0x80000000u) || (p[0] & 0x7FF0FFF0u))
        return Fail(error, "dcl usage token %08x", p[0]);
      if (!DecodeDst(p[1], &in.dst, error)) return false;
      uint8_t usage = uint8_t(p[0] & 0xF), index = uint8_t((p[0] >> 16) & 0xF);
      if (usage > 13) return Fail(error, "dcl usage %u", usage);
      if (in.dst.type != kInput || in.dst.index >= g_limits.inputs)
        return Fail(error, "dcl of a register that is not v0-v%u", g_limits.inputs - 1);
      // The index was checked against the input limit above, which with the default of 16 keeps
      // this shift inside the 32-bit mask.
      if ((declared >> in.dst.index) & 1) return Fail(error, "v%u declared twice", in.dst.index);
      declared |= 1u << in.dst.index;
      program->inputs.push_back({uint8_t(in.dst.index), usage, index});
      continue;
    }
    if (!DecodeDst(p[0], &in.dst, error)) return false;
    if (in.op == kDef) {
      // A def supplies all four components, so a partial write mask is refused like a wrong
      // register.
      if (in.dst.type != kConst || in.dst.index >= g_limits.constants || in.dst.mask != 0xF)
        return Fail(error, "def of a register that is not c0-c%u", g_limits.constants - 1);
      for (uint32_t k = 0; k < 4; ++k) in.def[k] = std::bit_cast<float>(p[1 + k]);
      // Refusing duplicates lets RegisterText and C() take the first matching definition without
      // an order rule between them.
      for (Instruction& d : program->defs)
        if (d.dst.index == in.dst.index) return Fail(error, "c%u defined twice", in.dst.index);
      program->defs.push_back(in);
      continue;
    }
    if (!CheckDst(in.dst, in.op, error)) return false;
    in.srcCount = info->sources;
    for (uint32_t k = 0; k < in.srcCount; ++k) {
      if (!DecodeSrc(p[1 + k], &in.src[k], error)) return false;
      // The matrix is the second source (k == 1) and spans several registers; the vector before it
      // is a single register.
      uint32_t rows = k == 1 ? MatrixRows(in.op) : 1;
      if (!CheckSrc(in.src[k], rows, declared, error)) return false;
    }
    // Matrix instructions count once per row: 32 of m4x4 fill the default 128 slots, and one more
    // mov makes 129 and is refused.
    program->slots += SlotsOf(in.op);
    if (program->slots > g_limits.slots)
      return Fail(error, "%u instruction slots, more than %u", program->slots, g_limits.slots);
    // CheckDst has bounded the index of each type, so the three groups do not overlap: oD1 sets
    // bit 5 and oT7 bit 15.
    if (in.dst.type == kRastOut)
      program->outputsWritten |= 1u << in.dst.index;
    else if (in.dst.type == kAttrOut)
      program->outputsWritten |= 0x10u << in.dst.index;
    else if (in.dst.type == kTexOut)
      program->outputsWritten |= 0x100u << in.dst.index;
    program->code.push_back(in);
  }
  // i now stands just past the end token, so this length includes it and leaves out whatever
  // follows.
  program->tokens = i;
  return true;
}

namespace {

std::string RegisterText(const Program& p, uint8_t type, uint32_t index, bool relative) {
  switch (type) {
    case kTemp:
      return Cat("r", index);
    case kInput:
      return Cat("v", index);
    case kConst:
      // A relative read goes through C(), because which register it meets, defined or uniform, is
      // decided at run time.
      if (relative) return Cat("C(a0 + ", index) + ")";
      // A directly addressed constant with a def becomes its literal in the text. All defs are
      // searched, so it does not matter where in the stream the def stood.
      for (const Instruction& d : p.defs)
        if (d.dst.index == index) return Literal(d.def);
      return Cat("c[", index) + "]";
    default:
      return "vec4(0.0)";
  }
}

// row selects the following registers of a matrix operand; the swizzle and the sign apply to each
// row alike.
std::string SrcText(const Program& p, const Src& s, uint32_t row = 0) {
  std::string text = RegisterText(p, s.type, s.index + row, s.relative);
  if (s.swizzle != 0xE4) {
    text += '.';
    text += SwizzleText(s.swizzle);
  }
  // The parentheses keep the minus bound to this operand and apart from a preceding operator, as
  // in "(a - (-b))".
  return s.negate ? "(-" + text + ")" : text;
}

std::string Expression(const Program& p, const Instruction& in) {
  std::string a = in.srcCount > 0 ? SrcText(p, in.src[0]) : "";
  std::string b = in.srcCount > 1 ? SrcText(p, in.src[1]) : "";
  std::string c = in.srcCount > 2 ? SrcText(p, in.src[2]) : "";
  // Builds one dot product per row and fills the unused components with 0.0. For m4x3 the result
  // is three dot4 calls and a zero. The fourth character of the helper's name decides whether the
  // operands are cut to .xyz.
  auto rows = [&](const char* dot, uint32_t n) {
    std::string s = "vec4(";
    for (uint32_t k = 0; k < 4; ++k) {
      if (k) s += ", ";
      s += k < n ? std::string(dot) + "(" + a + (dot[3] == '3' ? ".xyz" : "") + ", " +
                       SrcText(p, in.src[1], k) + (dot[3] == '3' ? ".xyz" : "") + ")"
                 : "0.0";
    }
    return s + ")";
  };
  switch (in.op) {
    case kMov: return a;
    case kAdd: return "(" + a + " + " + b + ")";
    case kSub: return "(" + a + " - " + b + ")";
    case kMad: return "(" + a + " * " + b + " + " + c + ")";
    case kMul: return "(" + a + " * " + b + ")";
    // The scalar operations read w of the swizzled source. With a replicated swizzle such as .xxxx
    // that is x, and without one it is the register's own w.
    case kRcp: return "vec4(Rcp(" + a + ".w))";
    case kRsq: return "vec4(Rsq(" + a + ".w))";
    case kDp3: return "vec4(dot(" + a + ".xyz, " + b + ".xyz))";
    case kDp4: return "vec4(dot(" + a + ", " + b + "))";
    case kMin: return "min(" + a + ", " + b + ")";
    case kMax: return "max(" + a + ", " + b + ")";
    // The comparison gives a bvec4, and the vec4 constructor turns true into 1.0 and false into
    // 0.0.
    case kSlt: return "vec4(lessThan(" + a + ", " + b + "))";
    case kSge: return "vec4(greaterThanEqual(" + a + ", " + b + "))";
    case kExp: return "vec4(Exp2(" + a + ".w))";
    case kLog: return "vec4(Log2(" + a + ".w))";
    case kExpp: return "Expp(" + a + ".w)";
    case kLogp: return "Logp(" + a + ".w)";
    case kLit: return "Lit(" + a + ")";
    case kDst: return "vec4(1.0, " + a + ".y * " + b + ".y, " + a + ".z, " + b + ".w)";
    case kFrc: return "(" + a + " - floor(" + a + "))";
    case kM4x4: return rows("dot4", 4);
    case kM4x3: return rows("dot4", 3);
    case kM3x4: return rows("dot3", 4);
    case kM3x3: return rows("dot3", 3);
    case kM3x2: return rows("dot3", 2);
    default: return "vec4(0.0)";
  }
}

// Removes the components a matrix operation has no row for, so the 0.0 fillers from Expression are
// not stored: m3x3 with a full mask 0xF becomes 7 and leaves the destination's w as it was.
uint8_t WrittenMask(const Instruction& in) {
  switch (in.op) {
    case kM4x3:
    case kM3x3:
      return in.dst.mask & 7;
    case kM3x2:
      return in.dst.mask & 3;
    default:
      return in.dst.mask;
  }
}

// The text must begin with #version, because GLSL allows only comments and white space before it.
// Expression writes calls to the helpers below by name, so the two must change together.
const char kPrelude[] = R"(#version 330 core
layout(std140) uniform VsConstants { vec4 c[256]; };
uniform vec4 uViewport;
uniform vec4 uDepth;  // x: DEPTHBIAS
uniform vec4 uClip[6];
out vec4 vDiffuse;
out vec4 vSpecular;
out float vFog;
out vec4 vTex[8];
out float gl_ClipDistance[6];
invariant gl_Position;
const float kMax = 3.402823466e38;
// The arithmetic of shader hardware of this generation: no infinity enters.
float Rcp(float x) {
  if (x == 0.0) return (floatBitsToUint(x) & 0x80000000u) != 0u ? -kMax : kMax;
  return clamp(1.0 / x, -kMax, kMax);
}
float Rsq(float x) { return x == 0.0 ? kMax : min(inversesqrt(abs(x)), kMax); }
float Exp2(float x) { return min(exp2(x), kMax); }
float Log2(float x) { float a = abs(x); return a == 0.0 ? -kMax : log2(a); }
vec4 Expp(float x) { float f = floor(x); return vec4(Exp2(f), x - f, Exp2(x), 1.0); }
vec4 Logp(float x) {
  float a = abs(x);
  if (a == 0.0) return vec4(-kMax, 1.0, -kMax, 1.0);
  float e = floor(log2(a));
  return vec4(e, a / exp2(e), log2(a), 1.0);
}
vec4 Lit(vec4 s) {
  float p = clamp(s.w, -128.0, 128.0);
  float specular = (s.x > 0.0 && s.y > 0.0) ? min(pow(s.y, p), kMax) : 0.0;
  return vec4(1.0, max(s.x, 0.0), specular, 1.0);
}
float dot4(vec4 a, vec4 b) { return dot(a, b); }
float dot3(vec3 a, vec3 b) { return dot(a, b); }
)";

}  // namespace

std::string Emit(const Program& p) {
  std::string s = kPrelude;
  for (const InputDecl& d : p.inputs)
    s += Cat("layout(location = ", d.reg) + Cat(") in vec4 v", d.reg) + ";\n";
  // Relative reads: the index is clamped into the file, and defined registers
  // read their literal.
  s += "vec4 C(int i) {\n  i = clamp(i, 0, 255);\n";
  // Definitions are tested ahead of the uniform block, as their values are in the program text and
  // need not be present in c.
  for (const Instruction& d : p.defs)
    s += Cat("  if (i == ", d.dst.index) + ") return " + Literal(d.def) + ";\n";
  s += "  return c[i];\n}\nvoid main() {\n";
  // The temporaries start at zero, so a register read before it is written has a defined value.
  for (uint32_t r = 0; r < g_limits.temps; ++r) s += Cat("  vec4 r", r) + " = vec4(0.0);\n";
  // Unwritten outputs keep the defaults: white diffuse, black specular, fog
  // factor 1, coordinates (0, 0, 0, 1).
  s += "  int a0 = 0;\n  vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\n  float oFog = 1.0;\n"
       "  vec4 oD0 = vec4(1.0);\n  vec4 oD1 = vec4(0.0);\n  vec4 oT[8];\n"
       "  for (int i = 0; i < 8; ++i) oT[i] = vec4(0.0, 0.0, 0.0, 1.0);\n";
  for (const Instruction& in : p.code) {
    // The whole right-hand side is one expression, so an instruction may read the register it
    // writes: its sources are evaluated before the assignment.
    std::string e = Expression(p, in);
    uint8_t mask = WrittenMask(in);
    std::string name;
    switch (in.dst.type) {
      case kAddr:
        // floor comes before int because int truncates toward zero: -0.5 must give -1, not 0.
        s += "  a0 = int(floor((" + e + ").x));\n";
        continue;
      case kRastOut:
        if (in.dst.index == 1) {
          s += "  oFog = (" + e + ").x;\n";
          continue;
        }
        if (in.dst.index == 2) continue;  // point size: points are drawn 1 pixel wide
        name = "oPos";
        break;
      case kAttrOut:
        name = Cat("oD", in.dst.index);
        break;
      case kTexOut:
        name = Cat("oT[", in.dst.index) + "]";
        break;
      default:
        name = Cat("r", in.dst.index);
        break;
    }
    // A partial write selects the same components on both sides, as in "r0.xy = (e).xy", and keeps
    // the others.
    if (mask == 0xF) {
      s += "  " + name + " = " + e + ";\n";
    } else {
      std::string m = MaskText(mask);
      s += "  " + name + "." + m + " = (" + e + ")." + m + ";\n";
    }
  }
  // After the division by w, p.w / uViewport.z adds 1 / width, half a pixel of a clip range 2
  // units wide. Depth 0 maps to -w and depth w to w, so the bias is doubled to survive the halving
  // into window depth. The clip distances use p from before the flip, so planes stay in the
  // platform's clip space.
  s += R"(  vDiffuse = clamp(oD0, 0.0, 1.0);
  vSpecular = clamp(oD1, 0.0, 1.0);
  vFog = oFog;
  for (int i = 0; i < 8; ++i) vTex[i] = oT[i];
  vec4 p = oPos;
  // From the platform's clip space: y down to our row order, its half-pixel
  // offset, and its [0, w] depth range with the depth bias.
  gl_Position = vec4(p.x + p.w / uViewport.z, -p.y + p.w / uViewport.w,
                     2.0 * p.z - p.w + 2.0 * uDepth.x * p.w, p.w);
  for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(uClip[i], p);
}
)";
  return s;
}

bool Translate(const uint32_t* tokens, size_t count, std::string* glsl, Program* program,
               std::string* error) {
  Program local;
  // Callers may pass null for program or glsl; decoding still needs somewhere to put its result.
  // After a refusal *glsl is left unchanged.
  Program* p = program ? program : &local;
  if (!Decode(tokens, count, p, error)) return false;
  if (glsl) *glsl = Emit(*p);
  return true;
}

namespace {
// Works on raw tokens without validation, so that Print can also show operands which Decode
// refuses.
std::string ParamText(uint32_t t, bool dst) {
  static const char* kRast[] = {"oPos", "oFog", "oPts"};
  uint8_t type = TypeOf(t);
  uint32_t index = t & 0x7FF;
  std::string s;
  if (!dst && ((t >> 24) & 0xF) == 1) s += "-";
  switch (type) {
    case kTemp: s += Cat("r", index); break;
    case kInput: s += Cat("v", index); break;
    case kConst:
      s += (t & 0x2000) ? Cat("c[a0.x + ", index) + "]" : Cat("c", index);
      break;
    case kAddr: s += Cat("a", index); break;
    // The index can be as large as 2047, so it is compared with the table's length before the
    // lookup.
    case kRastOut: s += index < 3 ? kRast[index] : Cat("o?", index); break;
    case kAttrOut: s += Cat("oD", index); break;
    case kTexOut: s += Cat("oT", index); break;
    default: s += Cat("?", type) + Cat("_", index); break;
  }
  if (dst) {
    uint8_t mask = uint8_t((t >> 16) & 0xF);
    if (mask != 0xF) {
      s += '.';
      s += MaskText(mask);
    }
  } else {
    uint8_t sw = uint8_t((t >> 16) & 0xFF);
    if (sw != 0xE4) {
      s += '.';
      s += SwizzleText(sw);
    }
  }
  return s;
}
}  // namespace

// Reads malformed streams too: a missing end, cut operands and unknown tokens each produce text,
// not an error.
std::string Print(const uint32_t* tokens, size_t count) {
  std::string s;
  char raw[32];
  if (!tokens || count == 0) return "(empty)\n";
  size_t i = 0;
  if (tokens[0] == kVersion) {
    s += "vs_1_1\n";
    i = 1;
  }
  while (i < count) {
    uint32_t t = tokens[i++];
    if (t == kEndToken) return s + "end\n";
    if ((t & 0xFFFF) == 0xFFFE) {
      uint32_t length = (t >> 16) & 0x7FFF;
      s += Cat("// comment of ", length) + " tokens\n";
      // A length beyond the stream is cut to what remains, after which the loop ends and the
      // missing end token is reported.
      i += length < count - i ? length : count - i;
      continue;
    }
    const OpInfo* info = (t & 0xFFFF0000u) ? nullptr : FindOp(t & 0xFFFF);
    if (!info) {
      snprintf(raw, sizeof(raw), "?? %08x\n", t);
      s += raw;
      // The length of an unknown instruction is not known, so reading resumes at the very next
      // token and its operands are printed as if they were instructions.
      continue;
    }
    size_t operands = info->op == kNop ? 0 : info->op == kDcl ? 2 : info->op == kDef ? 5 : 1 + info->sources;
    if (operands > count - i) return s + info->name + " (truncated)\n";
    const uint32_t* p = tokens + i;
    i += operands;
    s += info->name;
    if (info->op == kDcl) {
      snprintf(raw, sizeof(raw), "_%u_%u ", p[0] & 0xF, (p[0] >> 16) & 0xF);
      s += raw;
      s += ParamText(p[1], true);
    } else if (info->op == kDef) {
      s += ' ';
      s += ParamText(p[0], true);
      for (uint32_t k = 1; k < 5; ++k) {
        snprintf(raw, sizeof(raw), ", %g", double(std::bit_cast<float>(p[k])));
        s += raw;
      }
    } else if (operands) {
      s += ' ';
      s += ParamText(p[0], true);
      for (size_t k = 1; k < operands; ++k) {
        s += ", ";
        s += ParamText(p[k], false);
      }
    }
    s += "\n";
  }
  // Reached when the tokens run out on an instruction or comment boundary without an end token.
  return s + "(no end token)\n";
}

}  // namespace d3d9vs
