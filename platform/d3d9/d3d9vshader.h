// vs_1_1 vertex programs: decoding, validation and translation to GLSL 330.
// Pure functions (tokens in, a program or an error out) that need neither SDL
// nor GL, so that the fuzz target and the tests' interpreter link them alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d3d9vs {

// Register files (the register type of a parameter token).
enum RegType : uint8_t {
  kTemp = 0,
  kInput = 1,
  kConst = 2,
  kAddr = 3,
  kRastOut = 4,  // oPos 0, oFog 1, oPts 2
  kAttrOut = 5,  // oD0, oD1
  kTexOut = 6,   // oT0..oT7
};

enum Opcode : uint16_t {
  kNop = 0,
  kMov = 1,
  kAdd = 2,
  kSub = 3,
  kMad = 4,
  kMul = 5,
  kRcp = 6,
  kRsq = 7,
  kDp3 = 8,
  kDp4 = 9,
  kMin = 10,
  kMax = 11,
  kSlt = 12,
  kSge = 13,
  kExp = 14,
  kLog = 15,
  kLit = 16,
  kDst = 17,
  kFrc = 19,
  kM4x4 = 20,
  kM4x3 = 21,
  kM3x4 = 22,
  kM3x3 = 23,
  kM3x2 = 24,
  kDcl = 31,
  kExpp = 78,
  kLogp = 79,
  kDef = 81,
};

struct Dst {
  uint8_t type = 0;
  uint16_t index = 0;
  uint8_t mask = 0xF;
};
struct Src {
  uint8_t type = 0;
  uint16_t index = 0;
  uint8_t swizzle = 0xE4;  // two bits per component, x first
  bool negate = false;
  bool relative = false;  // constant index + a0.x
};
struct Instruction {
  uint16_t op = 0;
  Dst dst;
  Src src[3];
  uint8_t srcCount = 0;
  float def[4] = {};         // def: the literal
  uint32_t dclUsage = 0;     // dcl: usage | index << 16
};

// An input the program declares: register, usage and usage index.
struct InputDecl {
  uint8_t reg, usage, index;
};

struct Program {
  std::vector<Instruction> code;  // without dcl and def
  std::vector<InputDecl> inputs;
  std::vector<Instruction> defs;
  uint32_t slots = 0;
  size_t tokens = 0;  // the stream's length up to and with its end token
  uint32_t outputsWritten = 0;  // bit 0 oPos, 1 oFog, 2 oPts, 4..5 oD0..1, 8..15 oT0..7
};

// The limits the validator applies: vs_1_1's, lowered by tests to reach the
// back end's simplification.
struct Limits {
  uint32_t temps = 12, inputs = 16, constants = 256, slots = 128;
};
Limits& ActiveLimits();
void ResetLimits();

// Instruction slots an opcode takes (matrix ops count their rows).
uint32_t SlotsOf(uint16_t op);

// Decodes and validates; false with a reason for anything vs_1_1 refuses.
bool Decode(const uint32_t* tokens, size_t count, Program* program, std::string* error);
// GLSL 330 of a decoded program: inputs `vN` at location N, the outputs as the
// fixed-function pixel program's varyings, constants from the std140 block
// `VsConstants` (binding 0), and the position epilogue.
std::string Emit(const Program& program);
// Decode, validate and emit in one.
bool Translate(const uint32_t* tokens, size_t count, std::string* glsl, Program* program,
               std::string* error);
// A token stream as assembly text, one line per instruction (tokens it cannot
// read are shown raw).
std::string Print(const uint32_t* tokens, size_t count);

}  // namespace d3d9vs
