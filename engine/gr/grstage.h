// Texture operations, texture flags, the stage definition that the driver
// reads, and the layer packer: a list of texture layers (operation and flags
// each) turned into the stage definitions of one pass, within the stage
// capacity the driver gives for that pass.
#pragma once

#include <cstdint>

// Texture operations. 16 and above are effects, not layer operations; GR_TEXOPS
// as an alpha operation marks a pass's frame-blend stage, and as a reverse or an
// argument operation stands for "none".
enum : uint32_t {
  GR_TEXOP_LOAD = 0,
  GR_TEXOP_ADD = 3,
  GR_TEXOP_BLEND_TEXTURE_ALPHA = 7,
  GR_TEXOP_MODULATE = 13,
  GR_TEXOP_MODULATE_2X = 14,
  GR_TEXOP_FIRST_EFFECT = 16,
  GR_TEXOP_KEEP = 16,  // select the current value
  GR_TEXOP_BUMP_ENV = 23,
  GR_TEXOPS = 24,
};

// Texture flags (one word per layer or stage).
enum : uint32_t {
  GR_TEXFLAG_ADD_ARG = 0x1,
  GR_TEXFLAG_MODULATE_ARG = 0x2,
  GR_TEXFLAG_MODULATE_2X_ARG = 0x4,
  GR_TEXFLAG_OP_ARG_MASK = 0x7,
  GR_TEXFLAG_ARG_COLOR_CONSTANT = 0x8,
  GR_TEXFLAG_ARG_ALPHA_CONSTANT = 0x10,
  GR_TEXFLAG_ARG_COLOR_VERTEX = 0x20,
  GR_TEXFLAG_ARG_ALPHA_VERTEX = 0x40,
  GR_TEXFLAG_ARG_COLOR_MASK = 0x28,
  GR_TEXFLAG_ARG_ALPHA_MASK = 0x50,
  GR_TEXFLAG_TRANSFORM = 0x800,
  GR_TEXFLAG_GENERATED_3D = 0x1000,
  GR_TEXFLAG_KEEP_OPAQUE = 0x40000,
  GR_TEXFLAG_CARRY = 0x80000,
  GR_TEXFLAG_DXTL = 0x100000,
  GR_TEXFLAG_TEXTURE_IDENTITY = 0x200000,
  GR_TEXFLAG_NEW_PASS = 0x400000,
  GR_TEXFLAG_BUMP_STAGE = 0x800000,
  DDI_TEXFLAG_PROCEDURAL_3D = 0x1000000,
};

constexpr uint32_t SHADER_MAX_STAGES = 7;
constexpr uint32_t SHADER_MAX_PASSES = 8;
constexpr int32_t GR_STAGE_NONE = 0x7FFFFFFF;

// One stage definition: nine 32-bit words, read by the driver as they are.
struct GrStageDef {
  uint32_t argFlags;
  uint32_t colorOp;
  uint32_t alphaOp;  // GR_TEXOPS marks the frame-blend stage
  uint32_t texFlags;
  int32_t texLayer;
  int32_t texArray;
  int32_t texTransform;
  int32_t pixelProgram;
  int32_t vertexProgram;
};
static_assert(sizeof(GrStageDef) == 36, "the driver reads nine 32-bit words");

// The operation table.
uint32_t GrTexOpReverse(uint32_t op);  // GR_TEXOPS when there is none
bool GrTexOpIsClassA(uint32_t op);     // 3 and 13
bool GrTexOpIsClassB(uint32_t op);     // 3, 4, 6 and 13
bool GrTexOpIsLoad(uint32_t op);       // 0, 1 and 2
bool GrTexOpReadsAlpha(uint32_t op);
// The operation a layer's flags apply with its extra argument, or GR_TEXOPS.
uint32_t GrTexFlagsArgOp(uint32_t texFlags);

// Checks a layered material's flag list (identity and argument bits, one bit per
// argument mask, DXTL against argument bits and against constant colours).
// Returns the text of the first rule broken, or null.
const char* GrTexFlagsValidate(uint32_t layerCount, const uint32_t* texFlags);

// Packs passes 0 to pass and writes the requested one (see grstage.cpp):
// stageCount[pass] holds its capacity on entry and its stage count on return,
// earlier entries the counts those passes delivered. Returns true when the pass
// was written; false when the layers ran out before it (lastPass then set), or,
// with checked set, when a rule of the packer is broken (the checks that are
// fatal assertions otherwise), so that outside data draw a fallback instead.
bool GrStageBuildPass(uint32_t layerCount, const uint32_t* texOp, const uint32_t* texFlags,
                      uint32_t pass, uint32_t* stageCount, GrStageDef* stages, uint32_t* lastPass,
                      bool checked = false);
