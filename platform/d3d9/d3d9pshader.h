// ps_1_1-1_4 and ps_2_0 pixel programs: decoding and validation against each
// version's opcode table, register files and instruction limits. Pure functions
// (tokens in, a program or an error out) that need neither SDL nor GL, so that
// the fuzz target and the tests link them alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d3d9ps {

// Register files (the register type of a parameter token, bits 28-30 and 11-12).
enum RegType : uint8_t {
  kTemp = 0,
  kInput = 1,     // v0, v1: the interpolated colours
  kConst = 2,
  kTexture = 3,   // t#: 1.1-1.3 stage results, 1.4/2.0 coordinates
  kColorOut = 8,  // oC0 (2.0)
  kDepthOut = 9,  // oDepth (2.0)
  kSampler = 10,  // s# (2.0)
};

enum Opcode : uint16_t {
  kNop = 0, kMov = 1, kAdd = 2, kSub = 3, kMad = 4, kMul = 5, kRcp = 6, kRsq = 7,
  kDp3 = 8, kDp4 = 9, kMin = 10, kMax = 11, kExp = 14, kLog = 15, kLrp = 18, kFrc = 19,
  kM4x4 = 20, kM4x3 = 21, kM3x4 = 22, kM3x3 = 23, kM3x2 = 24, kDcl = 31, kPow = 32,
  kCrs = 33, kAbs = 35, kNrm = 36, kSinCos = 37,
  kTexCoord = 64,  // texcrd in 1.4
  kTexKill = 65,
  kTex = 66,  // texld in 1.4 and 2.0 (controls 1 = texldp, 2 = texldb)
  kTexBem = 67, kTexBemL = 68, kTexReg2Ar = 69, kTexReg2Gb = 70, kTexM3x2Pad = 71,
  kTexM3x2Tex = 72, kTexM3x3Pad = 73, kTexM3x3Tex = 74, kTexM3x3ReflectEyeConst = 76,
  kTexM3x3ReflectEyeW = 77, kCnd = 80, kDef = 81, kTexReg2Rgb = 82, kTexDp3Tex = 83,
  kTexM3x2Depth = 84, kTexDp3 = 85, kTexM3x3 = 86, kTexDepth = 87, kCmp = 88,
  kBem = 89, kDp2Add = 90,
  kPhase = 0xFFFD,
};

// Source modifiers (bits 24-27 of a source token).
enum SrcMod : uint8_t {
  kModNone = 0, kModNeg = 1, kModBias = 2, kModBiasNeg = 3, kModBx2 = 4, kModBx2Neg = 5,
  kModComp = 6, kModX2 = 7, kModX2Neg = 8, kModDz = 9, kModDw = 10, kModAbs = 11,
  kModAbsNeg = 12,
};

struct Dst {
  uint8_t type = 0;
  uint16_t index = 0;
  uint8_t mask = 0xF;
  bool saturate = false;
  int8_t shift = 0;  // 1 x2, 2 x4, 3 x8, -1 d2, -2 d4, -3 d8
};
struct Src {
  uint8_t type = 0;
  uint16_t index = 0;
  uint8_t swizzle = 0xE4;  // two bits per component, x first
  uint8_t modifier = kModNone;
};
struct Instruction {
  uint16_t op = 0;
  uint8_t controls = 0;  // texld: 1 projected (texldp), 2 biased (texldb)
  bool coissue = false;  // 1.x: runs beside the previous instruction
  bool hasDst = false;
  Dst dst;
  Src src[4];
  uint8_t srcCount = 0;
  uint8_t phase = 0;  // 1.4: 1 after the phase marker
};

struct Def {
  uint16_t index;
  float value[4];
};

enum SamplerType : uint8_t { kSamplerNone = 0, kSampler2D = 2, kSamplerCube = 3 };

struct Program {
  uint8_t major = 0, minor = 0;
  std::vector<Instruction> code;  // without dcl and def
  std::vector<Def> defs;
  uint8_t samplers[16] = {};      // 2.0: declared sampler types
  uint8_t inputMasks[2] = {};     // 2.0: declared v0/v1 components
  uint8_t texMasks[8] = {};       // 2.0: declared t# components
  uint16_t samplersUsed = 0;      // bit per sampler (1.x: per stage) a lookup reads
  uint32_t textureSlots = 0, arithmeticSlots = 0;  // 1.4: of the larger phase
  bool writesDepth = false;
  bool hasPhase = false;
  size_t tokens = 0;  // the stream's length up to and with its end token

  bool Is1x() const { return major == 1; }
};

// One version's files and limits.
struct Limits {
  uint32_t temps, textures, constants, samplers, textureSlots, arithmeticSlots;
};
// The limits of a version token's shader model, or null for a refused version.
const Limits* LimitsOf(uint32_t versionToken);

// Decodes and validates; false with a reason for anything the version refuses,
// including the texture opcodes this back end does not translate.
bool Decode(const uint32_t* tokens, size_t count, Program* program, std::string* error);
// What a program's GLSL depends on besides its tokens: per sampler (1.x: per
// stage), the texture bound there (0 none or unusable, 1 2-D, 2 cube), and for
// 1.1-1.3 the stages' projected bits.
struct Variant {
  uint8_t textures[16] = {};
  uint8_t projected = 0;
};
// GLSL 330 fragment program of a decoded program: it reads the varyings the
// vertex programs write (vDiffuse, vSpecular, vFog, vTex[8]), constants from
// the std140 block `PsConstants` (binding 1), samplers uTex0-uTex7, the bump
// matrices uBump[8] (M00, M01, M10, M11) and uBumpL[8] (scale, offset), and
// ends with the alpha test (uAlpha) and fog (uFog). Samplers without a usable
// texture of their type read (0, 0, 0, 1).
std::string Emit(const Program& program, const Variant& variant);

// A token stream as assembly text, one line per instruction (tokens it cannot
// read are shown raw).
std::string Print(const uint32_t* tokens, size_t count);
// Assembles the text form Print writes (one instruction a line, first line the
// version), for tests and fuzz seeds; false with a reason on a line it cannot
// read. Registers r t c v s oC oDepth; modifiers _sat _x2 _x4 _x8 _d2 _d4 _d8,
// _bias _bx2 _x2 _dz _dw on sources, 1- and - and abs(); "+" before an
// instruction co-issues it; "texldp"/"texldb" for the 2.0 variants;
// "dcl_2d s0", "dcl_cube s1", "dcl t0.xy"; "def c0, 1, 0, 0, 1".
bool Assemble(const std::string& text, std::vector<uint32_t>* tokens, std::string* error);

}  // namespace d3d9ps
