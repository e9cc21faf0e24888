// The model module's default textures and materials, made on first use and
// freed by MdlTexShutdown, and the texture made for images that cannot be
// decoded.
#pragma once

#include <cstdint>

struct HandleRec;
using HGrMaterial = HandleRec*;
using HGrMaterialProgram = HandleRec*;
using HGrTexture = HandleRec*;

enum MdlDefaultTex : unsigned {
  MDL_TEX_CLEAR,              // 0x00000000: extra layer of effect-2 materials
  MDL_TEX_MISSING,            // 0xff300000: texture path index beyond the path list
  MDL_TEX_WHITE,              // 0xffffffff
  MDL_TEX_RED,                // 0xffff0000 (debug views)
  MDL_TEX_GREEN,              // 0xff00ff00
  MDL_TEX_RED_TRANSLUCENT,    // 0x60ff0000
  MDL_TEX_GREEN_TRANSLUCENT,  // 0x6000ff00
  MDL_TEX_BLUE_TRANSLUCENT,   // 0x600000ff
  MDL_TEX_DEFAULTS,
};

enum MdlDefaultMtl : unsigned {
  MDL_MTL_RED,  // op 0
  MDL_MTL_GREEN,
  MDL_MTL_WHITE,
  MDL_MTL_WHITE_FLAGGED,    // white, layer flags 0x400000
  MDL_MTL_FALLBACK,         // white, op 0, layer flags 0x400062
  MDL_MTL_RED_TRANSLUCENT,  // op 7
  MDL_MTL_GREEN_TRANSLUCENT,
  MDL_MTL_BLUE_TRANSLUCENT,
  MDL_MTL_FLAT,  // white, op 7, layer flags 0x1a, material flags 0
  MDL_MTL_DEFAULTS,
};

// Names of the glow program's constants, in order.
constexpr unsigned MDL_GLOW_CONSTANTS = 12;
extern const char* const kMdlGlowConstantNames[MDL_GLOW_CONSTANTS];

// Makes the defaults (asserts "!s_texInitialized"); MdlTexShutdown closes them,
// clears both effects tables and forgets that they were made.
void MdlTexInitialize();
void MdlTexShutdown();
bool MdlTexIsInitialized();

// Borrowed handles of the defaults (made first when needed).
HGrTexture MdlTexGetDefault(MdlDefaultTex which);
HGrMaterial MdlMtlGetDefault(MdlDefaultMtl which);
HGrMaterialProgram MdlTexGetGlowProgram();
// A new handle of the fallback material.
HGrMaterial MdlMtlNewFallback();

// A new 4 x 4 DXT1 texture of three levels, each the one white block (colours
// 0xFFFF and 0xFFFF, every index 2).
HGrTexture MdlTexCreateWhiteTexture(uint32_t textureFlags);

// The glow program's bytes (a pixel program in the back end's binary form).
const uint8_t* MdlGlowProgramBytes(uint32_t* bytes);
