/*
 * Builds a fixed set of solid-colour textures, the single-layer materials that use them, and a
 * two-texture glow pixel program, and keeps them in static handles behind one initialised flag.
 * The getters test that flag and build the whole set on first use, then hand out handles that stay
 * owned by the statics. Shutdown closes them and resets the flag, so a later getter builds the set
 * again and handles borrowed earlier must no longer be used.
 */
#include "engine/model/mdltexdefaults.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/model/amet/amet.h"
#include "engine/model/mdlmatbuild.h"
#include "engine/model/mdlmtlset.h"

// The position in this list is the binding: the glow program reads c0 and c4, so grConstColor must
// stay at index 0 and mdlGlowColor at index 4.
const char* const kMdlGlowConstantNames[MDL_GLOW_CONSTANTS] = {
    "grConstColor", "mdlGlowExtrude", "grCamera",     "mdlGlowAnim",  "mdlGlowColor", "grZhot",
    "grViewProjT0", "grViewProjT1",   "grViewProjT2", "grViewProjT3", "grOne",        "grHalf"};

namespace {

bool s_texInitialized = false;
HGrTexture s_textures[MDL_TEX_DEFAULTS];
HGrMaterial s_materials[MDL_MTL_DEFAULTS];
HGrMaterialProgram s_glowProgram;

// Indexed by MdlDefaultTex, with alpha in the top byte: 0x60ff0000 is red at 96/255, about 38
// percent opaque.
constexpr uint32_t kTextureColors[MDL_TEX_DEFAULTS] = {
    0x00000000, 0xff300000, 0xffffffff, 0xffff0000, 0xff00ff00, 0x60ff0000, 0x6000ff00, 0x600000ff};

struct MaterialDef {
  MdlDefaultTex texture;
  uint32_t op;
  uint32_t layerFlags;
  uint32_t materialFlags;
};
// Indexed by MdlDefaultMtl, so the rows must keep that enum's order.
constexpr MaterialDef kMaterials[MDL_MTL_DEFAULTS] = {
    {MDL_TEX_RED, 0, 0, 0x80},
    {MDL_TEX_GREEN, 0, 0, 0x80},
    {MDL_TEX_WHITE, 0, 0, 0x80},
    {MDL_TEX_WHITE, 0, 0x400000, 0x80},
    {MDL_TEX_WHITE, 0, 0x400062, 0x80},
    {MDL_TEX_RED_TRANSLUCENT, 7, 0, 0x80},
    {MDL_TEX_GREEN_TRANSLUCENT, 7, 0, 0x80},
    {MDL_TEX_BLUE_TRANSLUCENT, 7, 0, 0x80},
    {MDL_TEX_WHITE, 7, 0x1a, 0},
};

// The glow program: a ps_1_1 pixel program. The base layer (stage 0) tinted by
// the constant colour plus the glow layer (stage 1) in the glow colour; pixel
// constant register i carries constant name i.
//   ps_1_1
//   tex t0
//   tex t1
//   mul r0, t0, c0          ; grConstColor
//   mad r0.xyz, t1, c4, r0  ; mdlGlowColor
constexpr uint32_t kGlowTokens[] = {
    0xFFFF0101,                                                  // ps_1_1
    0x00000042, 0xB00F0000,                                      // tex t0
    0x00000042, 0xB00F0001,                                      // tex t1
    0x00000005, 0x800F0000, 0xB0E40000, 0xA0E40000,              // mul r0, t0, c0
    0x00000004, 0x80070000, 0xB0E40001, 0xA0E40004, 0x80E40000,  // mad r0.xyz, t1, c4, r0
    0x0000FFFF,                                                  // end
};
uint8_t s_glowBytes[sizeof(kGlowTokens)];

}  // namespace

// The buffer is static and refilled with the same bytes on each call, so the caller must not free
// it. Token 0xFFFF0101 is stored as 01 01 FF FF.
const uint8_t* MdlGlowProgramBytes(uint32_t* bytes) {
  // Little-endian tokens, whatever the host order.
  for (size_t i = 0; i < sizeof(kGlowTokens) / 4; ++i)
    for (size_t b = 0; b < 4; ++b) s_glowBytes[4 * i + b] = uint8_t(kGlowTokens[i] >> (8 * b));
  *bytes = uint32_t(sizeof(s_glowBytes));
  return s_glowBytes;
}

bool MdlTexIsInitialized() { return s_texInitialized; }

void MdlTexInitialize() {
  ASSERTMSG(!s_texInitialized, "!s_texInitialized");
  for (unsigned i = 0; i < MDL_TEX_DEFAULTS; ++i)
    s_textures[i] = GrBuildColorTexture(&kTextureColors[i]);
  // Runs after the texture loop because each material is given the address of its texture's
  // handle.
  for (unsigned i = 0; i < MDL_MTL_DEFAULTS; ++i) {
    const MaterialDef& d = kMaterials[i];
    const uint32_t flags = d.layerFlags;
    s_materials[i] = MdlMtlCreateFiltered(1, &s_textures[d.texture], &d.op, &flags, nullptr,
                                          nullptr, d.materialFlags, 0);
  }
  uint32_t bytes = 0;
  const uint8_t* program = MdlGlowProgramBytes(&bytes);
  s_glowProgram =
      GrMaterialProgramCreate(0, bytes, program, MDL_GLOW_CONSTANTS, kMdlGlowConstantNames);
  s_texInitialized = true;
}

void MdlTexShutdown() {
  for (HGrTexture& t : s_textures) {
    // Null handles are skipped, so shutdown also works when nothing was built.
    if (t) HandleClose(t);
    t = nullptr;
  }
  for (HGrMaterial& m : s_materials) {
    if (m) HandleClose(m);
    m = nullptr;
  }
  if (s_glowProgram) HandleClose(s_glowProgram);
  s_glowProgram = nullptr;
  s_texInitialized = false;
  ModelEffectsClear(MdlEffectGetTable(0));
  ModelEffectsClear(MdlEffectGetTable(1));
  MdlMtlSetPurge();
}

HGrTexture MdlTexGetDefault(MdlDefaultTex which) {
  ASSERT(which < MDL_TEX_DEFAULTS);
  if (!s_texInitialized) MdlTexInitialize();
  return s_textures[which];
}

HGrMaterial MdlMtlGetDefault(MdlDefaultMtl which) {
  ASSERT(which < MDL_MTL_DEFAULTS);
  if (!s_texInitialized) MdlTexInitialize();
  return s_materials[which];
}

HGrMaterialProgram MdlTexGetGlowProgram() {
  if (!s_texInitialized) MdlTexInitialize();
  return s_glowProgram;
}

// The duplicate belongs to the caller, who closes it without affecting the shared default.
HGrMaterial MdlMtlNewFallback() { return HandleDuplicate(MdlMtlGetDefault(MDL_MTL_FALLBACK)); }

HGrTexture MdlTexCreateWhiteTexture(uint32_t textureFlags) {
  // Colours 0xFFFF and 0xFFFF, every index 2.
  uint8_t block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
  // DXT1 stores the 4 x 4, 2 x 2 and 1 x 1 levels as one 8-byte block each, so one block serves
  // all three. Equal end colours select the three-colour mode, where index 2 is their average,
  // here white, while index 3 would be transparent black.
  void* levels[3] = {block, block, block};
  return GrTextureCreate(levels, GR_FORMAT_DXT1, {4, 4}, 3, textureFlags);
}
