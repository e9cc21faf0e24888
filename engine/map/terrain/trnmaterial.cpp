// Phase 5 of the texture task: the chunk's images become textures and the
// chunk gets its light map and a material of the display mode.
#include "engine/map/terrain/trnmaterial.h"

#include <algorithm>
#include <bit>

#include "base/rtl/handle.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grbuild.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "engine/map/terrain/trnblendlo.h"
#include "engine/map/terrain/trnbuiltin.h"
#include "engine/map/terrain/trnlight.h"
#include "engine/map/terrain/trntexmgr.h"

namespace ITerrain {
namespace {

// Work units taken from the caller's allowance for one finished chunk. A detail chunk has a single
// price; the others are priced by texLevelBuilt, so the array has one entry for each level from 0
// to 3.
constexpr unsigned kCompositeLevel0Cost = 500;
constexpr unsigned kCompositeLowCost[4] = {1300, 900, 90, 50};
constexpr uint32_t kOverlayLayerValue = 2432;
constexpr uint32_t kBlankLayerValue = 0x400180;
// Or-ed into the tile layer flags only by the layered fallbacks, which draw the colour layers with
// no light map behind them.
constexpr uint32_t kFallbackLayerBits = 0x62;
constexpr uint32_t kOpModulate = 0, kOpBlendAlpha = 7, kOpOverlay = 3, kOpUnlit = 13;
constexpr uint32_t kProgramFlags = 0x1000400, kPassFlags = 0x1000000, kShinyDataFlags = 0x1000000;
// The bump variant's flat normal textures when the map names none.
constexpr uint32_t kShinyFlatLevel0 = 0xFF0000FF, kShinyFlatLow = 0xFF8080FF;

// Counts trailing zero bits, so the result is the logarithm only for a power of two: 256 gives 8.
// A side of 0 would give 32.
unsigned Log2(uint32_t side) { return unsigned(std::countr_zero(side)); }

// The shiny condition of display modes 0 and 2.
bool WantsShiny(const CTexMgr& tex, const CChunk* chunk) {
  // A strength of exactly 0 switches the effect off. Otherwise the chunk qualifies when height
  // plus altMax is not negative: with a height of 50, an altMax of -30 passes (50 >= 30) and an
  // altMax of -60 does not (50 >= 60).
  return tex.m_shinyStrength != 0.0f && tex.m_shinyHeight >= -chunk->altMax;
}

// No current map (a terrain textured outside one): no cube map, so the
// plain route.
HandleRec* MapCubeMapNear(const Vec3& point) {
  return MapGetCurrent() ? MapGetCubeMapNear(point) : nullptr;
}
// Shared by every terrain in the process. TexMgrSetCubeMapLookup never leaves it null, so
// CubeMapFor calls it without a check.
TexCubeMapLookupFn s_cubeMapLookup = MapCubeMapNear;

// Without a device (tests of the task) no capability is present: the built-in
// data, which needs none.
uint32_t Caps() { return GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0; }
// True only when every bit of the mask is present; a plain caps & bits test would already pass
// with one of several.
bool HasAll(uint32_t caps, uint32_t bits) { return (caps & bits) == bits; }

// Makes a material from one of the data blocks compiled into the program. The order of textures
// must match what that block expects, so each caller lists them by hand. The result is a new
// handle that the caller closes.
HandleRec* BuiltIn(TrnBuiltinMaterial which, uint32_t count, HandleRec* const* textures,
                   uint32_t flags) {
  uint32_t bytes = 0;
  const uint8_t* data = TrnBuiltinMaterialData(which, &bytes);
  return GrMaterialCreateFromData(bytes, data, count, textures, 0, nullptr, flags);
}

HandleRec* Program(TrnProgram which) {
  uint32_t bytes = 0;
  const uint8_t* data = TrnProgramBytes(which, &bytes);
  // Relies on the order of the TrnProgram enum: the vertex programs come first and
  // TRN_VS_SHINY_BUMP is the last of them. A vertex program added after it would be created as a
  // pixel program.
  const bool vertex = which <= TRN_VS_SHINY_BUMP;
  return GrMaterialProgramCreate(vertex, bytes, data, TRN_PROGRAM_CONSTANTS,
                                 kTrnProgramConstants);
}

// A program material of one or two passes: pass p draws pixel program ps[p]
// (with vertex program vs[p], none when TRN_PROGRAMS) over counts[p] of the
// textures.
HandleRec* ProgramMaterial(uint32_t passes, const TrnProgram* ps, const TrnProgram* vs,
                           const uint32_t* counts, HandleRec* const* textures, const uint32_t* values,
                           const int32_t* table, const uint32_t* frameBlend) {
  // Both slots start as null, so a one-pass material hands over a null second entry instead of an
  // uninitialised one.
  HandleRec* pixel[2] = {};
  HandleRec* vertex[2] = {};
  for (uint32_t p = 0; p < passes; ++p) {
    pixel[p] = Program(ps[p]);
    // TRN_PROGRAMS, the count of programs, doubles as the mark for no vertex program. Program must
    // not be called with it.
    vertex[p] = vs[p] < TRN_PROGRAMS ? Program(vs[p]) : nullptr;
  }
  HandleRec* material = GrMaterialCreateProgram(passes, pixel, vertex, counts, textures, values,
                                                table, nullptr, frameBlend, kProgramFlags, 1);
  // The material's shader keeps its own references of the programs.
  for (uint32_t p = 0; p < passes; ++p) {
    HandleClose(pixel[p]);
    if (vertex[p]) HandleClose(vertex[p]);
  }
  return material;
}

// A program or pass material asked for with validation state `state`: the
// first build asks the device; a refusal releases the material and sets the
// state to 0, so that kind is never built again.
HandleRec* Validated(uint32_t* state, HandleRec* material) {
  // A material that could not be created says nothing about the device's answer, so the state is
  // left alone and a later chunk tries again.
  if (!material) return nullptr;
  // Bit 0 means the device has not been asked yet, bit 1 that the kind is usable. A state of 3
  // becomes 2 when accepted and 0 when refused; with 2 the question is skipped. Callers must test
  // the state for non-zero before they build the material, because the argument is already created
  // by the time this function runs.
  if (*state & 1) {
    *state &= ~1u;
    if (!GrDeviceValidateMaterial(nullptr, material)) {
      HandleClose(material);
      *state &= ~2u;
      return nullptr;
    }
    *state |= 2;
  }
  return material;
}

// Level 0: the three atlas layers without light (the plain material's last
// fallback, which every device draws).
HandleRec* Level0Layered(const CTexMgr& tex) {
  // The same atlas is bound three times, one for each tile layer. The first layer is the base and
  // the next two are blended over it by alpha.
  HandleRec* atlas = tex.m_tileSet.m_atlas;
  HandleRec* textures[3] = {atlas, atlas, atlas};
  const uint32_t ops[3] = {kOpModulate, kOpBlendAlpha, kOpBlendAlpha};
  const uint32_t value = TexMgrTileLayerFlags() | kFallbackLayerBits;
  const uint32_t values[3] = {value, value, value};
  const int32_t table[3] = {0, 1, 2};
  return GrMaterialCreate(3, textures, ops, values, table, nullptr, 0, 1);
}

HandleRec* Level0Overlay(const CTexMgr& tex) {
  // The overlay texture has to exist before display mode 1 is used, since nothing here creates it.
  // The light map is not part of this material.
  ASSERTMSG(tex.m_overlayTexture, "m_overlayTexture");
  HandleRec* atlas = tex.m_tileSet.m_atlas;
  HandleRec* textures[4] = {atlas, atlas, atlas, tex.m_overlayTexture};
  const uint32_t ops[4] = {kOpModulate, kOpBlendAlpha, kOpBlendAlpha, kOpOverlay};
  const uint32_t flags = TexMgrTileLayerFlags();
  const uint32_t values[4] = {flags, flags, flags, kOverlayLayerValue};
  const int32_t first[4] = {0, 1, 2, 3};
  // Only the overlay layer has an entry in the second table; -1 marks the three atlas layers as
  // having none.
  const int32_t second[4] = {-1, -1, -1, 0};
  return GrMaterialCreate(4, textures, ops, values, first, second, 0, 1);
}

// The one-layer counterpart of Level0Layered: the chunk's own colour texture without its light
// map. TexMgrMaterialLow ends here when the program route is closed.
HandleRec* LowLayered(HandleRec* colour) {
  const uint32_t op = kOpModulate;
  const uint32_t value = TexMgrTileLayerFlags() | kFallbackLayerBits;
  return GrMaterialCreate(1, &colour, &op, &value, nullptr, nullptr, 0, 1);
}

HandleRec* LowOverlay(const CTexMgr& tex, HandleRec* colour) {
  ASSERTMSG(tex.m_overlayTexture, "m_overlayTexture");
  HandleRec* textures[2] = {colour, tex.m_overlayTexture};
  const uint32_t ops[2] = {kOpModulate, kOpOverlay};
  const uint32_t values[2] = {TexMgrTileLayerFlags(), kOverlayLayerValue};
  // As in Level0Overlay, the second table is used by the overlay layer alone. The first table is
  // left out here because the colour texture needs no choice between atlas layers.
  const int32_t second[2] = {-1, 0};
  return GrMaterialCreate(2, textures, ops, values, nullptr, second, 0, 1);
}

// The shiny routes' cube map: the environment's nearest to the chunk's top.
HandleRec* CubeMapFor(const CChunk* chunk) {
  // May return null, for instance with no current map. The shiny functions then take the plain
  // route, so callers need not check.
  return s_cubeMapLookup(Vec3{chunk->origin[0], chunk->origin[1], chunk->altMax});
}

// The bump variant's normal texture: the map's, else a flat one of the
// given colour built once.
HandleRec* ShinyTexture(CTexMgr* tex, uint32_t argb) {
  // One texel is enough for a flat texture. The handle stays with the texture manager, so the
  // material builders must not close it; TexMgrSetShiny releases it.
  if (!tex->m_shinyTexture) tex->m_shinyTexture = GrBuildColorTexture(&argb);
  return tex->m_shinyTexture;
}

// Ends the caller's ownership of both handles, so neither may be used after the call. A null
// handle is still passed to the chunk but not closed. The colour texture of a low chunk is not
// covered and TexMgrCompositeLow closes it itself.
void HandOver(CChunk* chunk, HandleRec* lightMap, HandleRec* material) {
  ChunkSetLightMap(chunk, lightMap);
  ChunkSetMaterial(chunk, material);
  if (lightMap) HandleClose(lightMap);
  if (material) HandleClose(material);
}

[[noreturn]] void BadMode() {
  ErrAssert("No valid case for switch variable 'm_displayMode'", __FILE__, __LINE__);
}

}  // namespace

// Passing null brings back the map's own lookup. The previous function is returned so that a
// caller can put it back when finished.
TexCubeMapLookupFn TexMgrSetCubeMapLookup(TexCubeMapLookupFn lookup) {
  const TexCubeMapLookupFn previous = s_cubeMapLookup;
  s_cubeMapLookup = lookup ? lookup : MapCubeMapNear;
  return previous;
}

// Tries the routes from best to simplest: built-in data if the device lacks program materials,
// else a pixel program, then a pass material, then plain layers. Each refused kind is remembered
// in its state word, so later chunks go straight to the next route. The caller owns the returned
// handle and keeps its own light map handle.
HandleRec* TexMgrMaterialLevel0(CTexMgr* tex, HandleRec* lightMap) {
  HandleRec* atlas = tex->m_tileSet.m_atlas;
  HandleRec* textures[4] = {atlas, atlas, atlas, lightMap};
  const uint32_t caps = Caps();
  if (!(caps & TRN_CAPS_PROGRAM_MATERIALS))
    return BuiltIn(tex->m_overbright ? TRN_AMAT_PLAIN_X2 : TRN_AMAT_PLAIN, 4, textures, 0);
  const uint32_t flags = TexMgrTileLayerFlags();
  // Non-zero covers both not yet asked and accepted. Once the device has refused, the state is 0
  // and no program is created for nothing.
  if (tex->m_programState &&
      HasAll(caps, TRN_CAPS_PIXEL_PROGRAMS | TRN_CAPS_VERTEX_PROGRAMS_EX)) {
    const TrnProgram ps = TRN_PS_PLAIN, vs = TRN_PROGRAMS;
    const uint32_t count = 4, blend = 0;
    // The three atlas layers share the tile flags and the light map, as the fourth texture, takes
    // none. The same pattern returns in the other program materials of this level.
    const uint32_t values[4] = {flags, flags, flags, 0};
    const int32_t table[4] = {0, 1, 2, 3};
    if (HandleRec* m = Validated(&tex->m_programState,
                                 ProgramMaterial(1, &ps, &vs, &count, textures, values, table,
                                                 &blend)))
      return m;
  }
  // Reached when programs are missing, refused or failed to build. It has a state word of its own,
  // so a refusal of programs does not close this route.
  if (tex->m_passState) {
    // One pass with four stages: three atlas layers and the light map on top.
    const uint32_t bufferOp = 0, stages = 4;
    const uint32_t argFlags[4] = {3, 3, 3, 0x30};
    const uint32_t colorOps[4] = {kOpModulate, kOpBlendAlpha, kOpBlendAlpha, kOpUnlit};
    const uint32_t alphaOps[4] = {16, 16, 16, 16};
    const uint32_t values[4] = {flags, flags, flags, 0};
    const int32_t table[4] = {0, 1, 2, -1};
    if (HandleRec* m = Validated(
            &tex->m_passState,
            GrMaterialCreatePasses(1, &bufferOp, &stages, 4, argFlags, textures, colorOps,
                                   alphaOps, values, table, nullptr, kPassFlags, 1)))
      return m;
  }
  // This route leaves the light map out of the material, though the chunk still receives it
  // through HandOver.
  return Level0Layered(*tex);
}

HandleRec* TexMgrMaterialLevel0Shiny(CTexMgr* tex, HandleRec* lightMap, HandleRec* cubeMap) {
  const uint32_t caps = Caps();
  // Both conditions are needed because the second pass reads the cube map and has its own vertex
  // program. The plain function reads the capabilities again and makes its own choice.
  if (!cubeMap || !HasAll(caps, TRN_CAPS_PIXEL_PROGRAMS | TRN_CAPS_VERTEX_PROGRAMS))
    return TexMgrMaterialLevel0(tex, lightMap);
  HandleRec* atlas = tex->m_tileSet.m_atlas;
  // Decides the form of both attempts below: one built-in block that holds the whole effect, or a
  // two-pass program material put together here.
  const bool builtIn = !(caps & TRN_CAPS_PROGRAM_MATERIALS);
  const uint32_t flags = TexMgrTileLayerFlags();
  HandleRec* material = nullptr;
  // The bump variant is tried from quality 3 upwards. Below that, or when its creation fails,
  // material stays null and the simpler shiny variant is built.
  if (tex->m_texQuality >= 3) {
    HandleRec* shiny = ShinyTexture(tex, kShinyFlatLevel0);
    if (builtIn) {
      HandleRec* textures[6] = {atlas, atlas, atlas, lightMap, shiny, cubeMap};
      material = BuiltIn(TRN_AMAT_SHINY_BUMP, 6, textures, kShinyDataFlags);
    } else {
      // The passes take their textures one after the other. With counts of 4 and 4, the plain pass
      // reads entries 0 to 3 and the bump pass entries 4 to 7, which is why the normal texture is
      // listed three times before the cube map. The built-in block above takes it once.
      HandleRec* textures[8] = {atlas, atlas, atlas, lightMap, shiny, shiny, shiny, cubeMap};
      const TrnProgram ps[2] = {TRN_PS_PLAIN, TRN_PS_SHINY_BUMP};
      const TrnProgram vs[2] = {TRN_PROGRAMS, TRN_VS_SHINY_BUMP};
      const uint32_t counts[2] = {4, 4}, blends[2] = {0, 3};
      const uint32_t values[8] = {flags, flags, flags, 0, 0, 0, 0, 0};
      // The numbering restarts with each pass: 0 to 3 for the plain pass, then 0 to 3 again for
      // the shiny one.
      const int32_t table[8] = {0, 1, 2, 3, 0, 1, 2, 3};
      material = ProgramMaterial(2, ps, vs, counts, textures, values, table, blends);
    }
  }
  if (!material) {
    if (builtIn) {
      HandleRec* textures[5] = {atlas, atlas, atlas, lightMap, cubeMap};
      material = BuiltIn(TRN_AMAT_SHINY, 5, textures, kShinyDataFlags);
    } else {
      HandleRec* textures[5] = {atlas, atlas, atlas, lightMap, cubeMap};
      const TrnProgram ps[2] = {TRN_PS_PLAIN, TRN_PS_SHINY};
      const TrnProgram vs[2] = {TRN_PROGRAMS, TRN_VS_SHINY};
      // The plain pass takes four textures and the shiny pass just the cube map, five in all.
      // Counts must add up to the length of textures, values and table.
      const uint32_t counts[2] = {4, 1}, blends[2] = {0, 3};
      const uint32_t values[5] = {flags, flags, flags, 0, 0};
      const int32_t table[5] = {0, 1, 2, 3, 0};
      material = ProgramMaterial(2, ps, vs, counts, textures, values, table, blends);
    }
  }
  // If both shiny attempts failed, the chunk still gets a plain material rather than none.
  return material ? material : TexMgrMaterialLevel0(tex, lightMap);
}

HandleRec* TexMgrMaterialLevel0Flat(CTexMgr* tex) {
  HandleRec* atlas = tex->m_tileSet.m_atlas;
  // The blank texture stands where the light map would be, so the tiles are drawn without the
  // chunk's own lighting.
  HandleRec* textures[4] = {atlas, atlas, atlas, tex->m_blankTexture};
  const uint32_t ops[4] = {kOpModulate, kOpBlendAlpha, kOpBlendAlpha, kOpUnlit};
  const uint32_t flags = TexMgrTileLayerFlags();
  const uint32_t values[4] = {flags, flags, flags, kBlankLayerValue};
  const int32_t table[4] = {0, 1, 2, 3};
  return GrMaterialCreate(4, textures, ops, values, table, nullptr, 0, 1);
}

// Same idea as TexMgrMaterialLevel0, with the chunk's finished colour texture in place of the
// three atlas layers. There is no pass route here: after a refused program it goes directly to the
// single layer.
HandleRec* TexMgrMaterialLow(CTexMgr* tex, HandleRec* colour, HandleRec* lightMap) {
  HandleRec* textures[2] = {colour, lightMap};
  const uint32_t caps = Caps();
  if (!(caps & TRN_CAPS_PROGRAM_MATERIALS))
    return BuiltIn(tex->m_overbright ? TRN_AMAT_LO_PLAIN_X2 : TRN_AMAT_LO_PLAIN, 2, textures, 0);
  // A separate state word from level 0, because the device is asked about a different pixel
  // program and may answer differently.
  if (tex->m_loProgramState &&
      HasAll(caps, TRN_CAPS_PIXEL_PROGRAMS | TRN_CAPS_VERTEX_PROGRAMS_EX)) {
    const TrnProgram ps = TRN_PS_LO_PLAIN, vs = TRN_PROGRAMS;
    const uint32_t count = 2, blend = 0;
    const uint32_t values[2] = {TexMgrTileLayerFlags(), 0};
    const int32_t table[2] = {0, 0};
    if (HandleRec* m = Validated(&tex->m_loProgramState,
                                 ProgramMaterial(1, &ps, &vs, &count, textures, values, table,
                                                 &blend)))
      return m;
  }
  return LowLayered(colour);
}

// Follows TexMgrMaterialLevel0Shiny step by step: bump variant, simple shiny variant, then the
// plain low material. A change in the fallback order of one should be made in both.
HandleRec* TexMgrMaterialLowShiny(CTexMgr* tex, HandleRec* colour, HandleRec* lightMap,
                                  HandleRec* cubeMap) {
  const uint32_t caps = Caps();
  if (!cubeMap || !HasAll(caps, TRN_CAPS_PIXEL_PROGRAMS | TRN_CAPS_VERTEX_PROGRAMS))
    return TexMgrMaterialLow(tex, colour, lightMap);
  const bool builtIn = !(caps & TRN_CAPS_PROGRAM_MATERIALS);
  const uint32_t flags = TexMgrTileLayerFlags();
  HandleRec* material = nullptr;
  if (tex->m_texQuality >= 3) {
    HandleRec* shiny = ShinyTexture(tex, kShinyFlatLow);
    if (builtIn) {
      HandleRec* textures[4] = {colour, lightMap, shiny, cubeMap};
      material = BuiltIn(TRN_AMAT_LO_SHINY_BUMP, 4, textures, kShinyDataFlags);
    } else {
      HandleRec* textures[6] = {colour, lightMap, shiny, shiny, shiny, cubeMap};
      const TrnProgram ps[2] = {TRN_PS_LO_PLAIN, TRN_PS_SHINY_BUMP};
      const TrnProgram vs[2] = {TRN_PROGRAMS, TRN_VS_SHINY_BUMP};
      // The plain pass needs only colour and light map, so it takes entries 0 and 1 and the bump
      // pass entries 2 to 5. The table is split the same way: 0, 0 and then 0, 1, 2, 3.
      const uint32_t counts[2] = {2, 4}, blends[2] = {0, 3};
      const uint32_t values[6] = {flags, 0, 0, 0, 0, 0};
      const int32_t table[6] = {0, 0, 0, 1, 2, 3};
      material = ProgramMaterial(2, ps, vs, counts, textures, values, table, blends);
    }
  }
  if (!material) {
    // This list serves both forms, since the simple shiny variant reads the same three textures in
    // the same order either way.
    HandleRec* textures[3] = {colour, lightMap, cubeMap};
    if (builtIn) {
      material = BuiltIn(TRN_AMAT_LO_SHINY, 3, textures, kShinyDataFlags);
    } else {
      const TrnProgram ps[2] = {TRN_PS_LO_PLAIN, TRN_PS_SHINY};
      const TrnProgram vs[2] = {TRN_PROGRAMS, TRN_VS_SHINY};
      const uint32_t counts[2] = {2, 1}, blends[2] = {0, 3};
      const uint32_t values[3] = {flags, 0, 0};
      const int32_t table[3] = {0, 0, 0};
      material = ProgramMaterial(2, ps, vs, counts, textures, values, table, blends);
    }
  }
  return material ? material : TexMgrMaterialLow(tex, colour, lightMap);
}

// Display modes 2 and 3 use this for low chunks; the light map is replaced by the blank texture.
HandleRec* TexMgrMaterialLowFlat(CTexMgr* tex, HandleRec* colour) {
  HandleRec* textures[2] = {colour, tex->m_blankTexture};
  const uint32_t ops[2] = {kOpModulate, kOpUnlit};
  const uint32_t values[2] = {TexMgrTileLayerFlags(), kBlankLayerValue};
  return GrMaterialCreate(2, textures, ops, values, nullptr, nullptr, 0, 1);
}

// Finishes a detail chunk. False means the allowance was too small and nothing has been changed,
// so the call can be repeated later with a fresh allowance.
bool TexMgrCompositeLevel0(CTerrain* terrain, CChunk* chunk, TextureTask* task,
                           int64_t* allowance) {
  ASSERTMSG(task, "task");
  ASSERTMSG(chunk->texLevelBuilt == 0, "level == 0");
  if (*allowance < kCompositeLevel0Cost) return false;
  *allowance -= kCompositeLevel0Cost;
  CTexMgr& tex = terrain->texMgr;
  HandleRec* lightMap = nullptr;
  if (tex.m_lightMap) {
    // Nine mip levels take 256 down to 1. Ownership of the buffer moves to the texture, so the
    // pointer is cleared below; otherwise the manager could use or free it a second time. Without
    // a buffer the light map stays null.
    lightMap = GrTextureCreate(tex.m_lightMap, GR_FORMAT_DXT5, {256, 256}, 9,
                               GR_TEXTURE_TRANSFER_OWNERSHIP);
    tex.m_lightMap = nullptr;
  }
  HandleRec* material = nullptr;
  // Mode 0 picks shiny or plain for each chunk. Mode 2 uses the same test but draws the chunks
  // that would shine with the blank texture, which makes them stand out. Mode 3 draws all chunks
  // that way, mode 1 adds the overlay and mode 4 uses built-in data whatever the capabilities are.
  switch (tex.m_displayMode) {
    case 0:
      material = WantsShiny(tex, chunk)
                     ? TexMgrMaterialLevel0Shiny(&tex, lightMap, CubeMapFor(chunk))
                     : TexMgrMaterialLevel0(&tex, lightMap);
      break;
    case 1: material = Level0Overlay(tex); break;
    case 2:
      material = WantsShiny(tex, chunk) ? TexMgrMaterialLevel0Flat(&tex)
                                        : TexMgrMaterialLevel0(&tex, lightMap);
      break;
    case 3: material = TexMgrMaterialLevel0Flat(&tex); break;
    case 4: {
      HandleRec* atlas = tex.m_tileSet.m_atlas;
      HandleRec* textures[4] = {atlas, atlas, atlas, lightMap};
      material = BuiltIn(tex.m_overbright ? TRN_AMAT_MODE4_X2 : TRN_AMAT_MODE4, 4, textures, 0);
      break;
    }
    default: BadMode();
  }
  // Must come after the material is built, because it closes the light map handle that the
  // builders above read.
  HandOver(chunk, lightMap, material);
  return true;
}

bool TexMgrCompositeLow(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance) {
  ASSERTMSG(task, "task");
  const unsigned level = unsigned(chunk->texLevelBuilt);
  // The level indexes the cost table and shifts the texture sides below, so it has to be checked
  // first.
  ASSERTMSG(level < 4, "level < TILE_LEVELS");
  // Admitted with 1000 left even where it costs more: the budget may go
  // negative.
  const int64_t cost = kCompositeLowCost[level];
  // The threshold is the smaller of cost and 1000. Level 0 costs 1300 but runs with 1000 left,
  // leaving -300; level 1 needs its full 900. A negative rest stops further chunks until the
  // allowance is filled again.
  if (*allowance < (cost < 1000 ? cost : 1000)) return false;
  *allowance -= cost;
  CTexMgr& tex = terrain->texMgr;
  HandleRec* colour = nullptr;
  HandleRec* lightMap = nullptr;
  // Each level halves both sides. At level 3 the light map is 256 >> 3 = 32 wide, and Log2(32) + 1
  // gives its 6 mip levels.
  const uint32_t colourSide = TEX_LO_SIDE >> level, lightSide = 256u >> level;
  if (tex.m_loResBuffer) {
    // As with the light map, the texture takes over the buffer, and the manager's pointer is
    // cleared so that the next chunk cannot write into it.
    colour = GrTextureCreate(tex.m_loResBuffer, GR_FORMAT_DXT1, {colourSide, colourSide},
                             Log2(colourSide) + 1,
                             GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_SINGLE_LEVEL_HINT);
    tex.m_loResBuffer = nullptr;
  }
  if (tex.m_lightMap) {
    lightMap = GrTextureCreate(tex.m_lightMap, GR_FORMAT_DXT5, {lightSide, lightSide},
                               Log2(lightSide) + 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    tex.m_lightMap = nullptr;
  }
  HandleRec* material = nullptr;
  switch (tex.m_displayMode) {
    case 0:
      material = WantsShiny(tex, chunk)
                     ? TexMgrMaterialLowShiny(&tex, colour, lightMap, CubeMapFor(chunk))
                     : TexMgrMaterialLow(&tex, colour, lightMap);
      break;
    case 1: material = LowOverlay(tex, colour); break;
    case 2:
      material = WantsShiny(tex, chunk) ? TexMgrMaterialLowFlat(&tex, colour)
                                        : TexMgrMaterialLow(&tex, colour, lightMap);
      break;
    case 3: material = TexMgrMaterialLowFlat(&tex, colour); break;
    case 4: {
      HandleRec* textures[2] = {colour, lightMap};
      material =
          BuiltIn(tex.m_overbright ? TRN_AMAT_LO_MODE4_X2 : TRN_AMAT_LO_MODE4, 2, textures, 0);
      break;
    }
    default: BadMode();
  }
  HandOver(chunk, lightMap, material);
  // Closed last, because every material above is built from it.
  if (colour) HandleClose(colour);
  return true;
}

// Replaces the settings that WantsShiny and the shiny builders read, then passes them to the
// shaders as constants. Chunks that already have a material are not rebuilt here. With a null name
// the texture stays empty and ShinyTexture makes a flat one when it is first needed.
void TexMgrSetShiny(CTerrain* terrain, const wchar* name, float strength, float scale,
                    float nScale, float height) {
  CTexMgr& tex = terrain->texMgr;
  if (tex.m_shinyTexture) HandleClose(tex.m_shinyTexture);
  tex.m_shinyTexture = nullptr;
  tex.m_shinyStrength = strength;
  tex.m_shinyScale = scale;
  tex.m_shinyNScale = nScale;
  tex.m_shinyHeight = height;
  if (name) tex.m_shinyTexture = GrTextureCreateFromFile(name, 0);
  // The settings above are kept even without a device, since the choice of route depends on them;
  // only the shader constants need one.
  if (!GrDeviceExists()) return;
  // The shaders get the reciprocal, so a scale of 4 is sent as 0.25. A scale of 0 is sent as 0 to
  // avoid the division.
  const float k = scale != 0.0f ? 1.0f / scale : 0.0f;
  const struct {
    const char* name;
    float value[4];
  } constants[] = {
      {"trnShinyScale", {k, k, k, k}},
      {"trnShinyStrength", {strength, strength, strength, strength}},
      {"trnShinyHeight", {-1.0f / (2.0f * height), 0.0f, 0.0f, 0.0f}},
      {"trnNScale", {nScale, 0.0f, 0.0f, 0.0f}},
      {"trnConst0", {1.0f, 0.0f, 0.0f, 0.0f}},
      {"trnShinyStep", {-0.472f, 17.8571415f, -2.0f, 3.0f}},
  };
  for (const auto& c : constants) GrDeviceSetConstant(nullptr, GrMatConstGetId(c.name), c.value);
}

// Runs one step of the chunk's texture task and returns whether the step did any work. Only phase
// 5 can set done; when its allowance is too small both results are false and the same phase has to
// be called again.
bool TexMgrTexturePhase(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance,
                        bool* done) {
  *done = false;
  switch (task->phase) {
    case 1: return TexShadowStep(terrain, chunk, task, allowance);
    case 2: return TexLightStep(terrain, chunk, task, allowance);
    case 3: return TexBlendLoStep(terrain, chunk, task, allowance);
    case 4: return TexBlendLoMips(terrain, chunk, task, allowance);
    case 5: {
      // The detail flag decides between the tile atlas and the chunk's own colour texture. A
      // flagged chunk must be at level 0, as TexMgrCompositeLevel0 asserts.
      const bool detail = chunk->FlagTest(CHUNK_FLAG_DETAIL);
      const bool worked = detail ? TexMgrCompositeLevel0(terrain, chunk, task, allowance)
                                 : TexMgrCompositeLow(terrain, chunk, task, allowance);
      *done = worked;
      return worked;
    }
    default: ErrAssert("No valid case for switch variable 'task->phase'", __FILE__, __LINE__);
  }
}

}  // namespace ITerrain

void TerrainSetLightValues(const uint8_t sun[3], float sunIntensity, const uint8_t ambient[3],
                           float ambientIntensity, const Vec3& sunDirection) {
  // The ids are looked up on the first call only and kept for the life of the process.
  static const uint32_t s_ambientId = GrMatConstGetId("lightAmbient");
  static const uint32_t s_litId = GrMatConstGetId("lightDiffusePlusAmbient");
  // Colours are blue, green, red bytes; the constants red, green, blue, alpha.
  float lightAmbient[4], lit[4];
  // The sun's share is scaled by the vertical part of its direction, so a sun at the horizon (z of
  // 0) adds nothing and only the ambient light remains.
  const float w = sunDirection.z * sunIntensity;
  for (unsigned c = 0; c < 3; ++c) {
    // The index 2 - c turns the byte order round: constant 0, red, reads byte 2. An ambient byte
    // of 51 at intensity 1 gives 0.2.
    lightAmbient[c] = float(ambient[2 - c]) / 255.0f * ambientIntensity;
    // Only the sum is capped at 1. With ambient 0.2 and a sun byte of 255, a w of 0.5 gives 0.7,
    // while a w of 0.9 would give 1.1 and is cut to 1.
    lit[c] = std::min(1.0f, lightAmbient[c] + w * float(sun[2 - c]) / 255.0f);
  }
  lightAmbient[3] = lit[3] = 1.0f;
  GrDeviceSetConstant(nullptr, s_ambientId, lightAmbient);
  GrDeviceSetConstant(nullptr, s_litId, lit);
}
