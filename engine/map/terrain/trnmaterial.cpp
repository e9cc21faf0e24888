// Phase 5 of the texture task: the chunk's images become textures and the
// chunk gets its light map and a material of the display mode.
#include "engine/map/terrain/trnmaterial.h"

#include <bit>

#include "base/rtl/handle.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/map/terrain/trnblendlo.h"
#include "engine/map/terrain/trnlight.h"
#include "engine/map/terrain/trntexmgr.h"

namespace ITerrain {
namespace {

constexpr unsigned kCompositeLevel0Cost = 500;
constexpr unsigned kCompositeLowCost[4] = {1300, 900, 90, 50};
constexpr uint32_t kOverlayLayerValue = 2432;
constexpr uint32_t kBlankLayerValue = 0x400180;
constexpr uint32_t kFallbackLayerBits = 0x62;
constexpr uint32_t kOpModulate = 0, kOpBlendAlpha = 7, kOpOverlay = 3, kOpUnlit = 13;

unsigned Log2(uint32_t side) { return unsigned(std::countr_zero(side)); }

// The shiny condition of display modes 0 and 2.
bool WantsShiny(const CTexMgr& tex, const CChunk* chunk) {
  return tex.m_shinyStrength != 0.0f && tex.m_shinyHeight >= -chunk->altMax;
}

// Level 0: the three atlas layers without light (the plain material's last
// fallback, which every device draws).
HandleRec* Level0Layered(const CTexMgr& tex) {
  HandleRec* atlas = tex.m_tileSet.m_atlas;
  HandleRec* textures[3] = {atlas, atlas, atlas};
  const uint32_t ops[3] = {kOpModulate, kOpBlendAlpha, kOpBlendAlpha};
  const uint32_t value = TexMgrTileLayerFlags() | kFallbackLayerBits;
  const uint32_t values[3] = {value, value, value};
  const int32_t table[3] = {0, 1, 2};
  return GrMaterialCreate(3, textures, ops, values, table, nullptr, 0, 1);
}

HandleRec* Level0Unlit(const CTexMgr& tex) {
  HandleRec* atlas = tex.m_tileSet.m_atlas;
  HandleRec* textures[4] = {atlas, atlas, atlas, tex.m_blankTexture};
  const uint32_t ops[4] = {kOpModulate, kOpBlendAlpha, kOpBlendAlpha, kOpUnlit};
  const uint32_t flags = TexMgrTileLayerFlags();
  const uint32_t values[4] = {flags, flags, flags, kBlankLayerValue};
  const int32_t table[4] = {0, 1, 2, 3};
  return GrMaterialCreate(4, textures, ops, values, table, nullptr, 0, 1);
}

HandleRec* Level0Overlay(const CTexMgr& tex) {
  ASSERTMSG(tex.m_overlayTexture, "m_overlayTexture");
  HandleRec* atlas = tex.m_tileSet.m_atlas;
  HandleRec* textures[4] = {atlas, atlas, atlas, tex.m_overlayTexture};
  const uint32_t ops[4] = {kOpModulate, kOpBlendAlpha, kOpBlendAlpha, kOpOverlay};
  const uint32_t flags = TexMgrTileLayerFlags();
  const uint32_t values[4] = {flags, flags, flags, kOverlayLayerValue};
  const int32_t first[4] = {0, 1, 2, 3};
  const int32_t second[4] = {-1, -1, -1, 0};
  return GrMaterialCreate(4, textures, ops, values, first, second, 0, 1);
}

HandleRec* LowLayered(HandleRec* colour) {
  const uint32_t op = kOpModulate;
  const uint32_t value = TexMgrTileLayerFlags() | kFallbackLayerBits;
  return GrMaterialCreate(1, &colour, &op, &value, nullptr, nullptr, 0, 1);
}

HandleRec* LowUnlit(const CTexMgr& tex, HandleRec* colour) {
  HandleRec* textures[2] = {colour, tex.m_blankTexture};
  const uint32_t ops[2] = {kOpModulate, kOpUnlit};
  const uint32_t values[2] = {TexMgrTileLayerFlags(), kBlankLayerValue};
  return GrMaterialCreate(2, textures, ops, values, nullptr, nullptr, 0, 1);
}

HandleRec* LowOverlay(const CTexMgr& tex, HandleRec* colour) {
  ASSERTMSG(tex.m_overlayTexture, "m_overlayTexture");
  HandleRec* textures[2] = {colour, tex.m_overlayTexture};
  const uint32_t ops[2] = {kOpModulate, kOpOverlay};
  const uint32_t values[2] = {TexMgrTileLayerFlags(), kOverlayLayerValue};
  const int32_t second[2] = {-1, 0};
  return GrMaterialCreate(2, textures, ops, values, nullptr, second, 0, 1);
}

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

bool TexMgrCompositeLevel0(CTerrain* terrain, CChunk* chunk, TextureTask* task,
                           int64_t* allowance) {
  ASSERTMSG(task, "task");
  ASSERTMSG(chunk->texLevelBuilt == 0, "level == 0");
  if (*allowance < kCompositeLevel0Cost) return false;
  *allowance -= kCompositeLevel0Cost;
  CTexMgr& tex = terrain->texMgr;
  HandleRec* lightMap = nullptr;
  if (tex.m_lightMap) {
    lightMap = GrTextureCreate(tex.m_lightMap, GR_FORMAT_DXT5, {256, 256}, 9,
                               GR_TEXTURE_TRANSFER_OWNERSHIP);
    tex.m_lightMap = nullptr;
  }
  HandleRec* material = nullptr;
  switch (tex.m_displayMode) {
    case 0:
    case 4: material = Level0Layered(tex); break;
    case 1: material = Level0Overlay(tex); break;
    case 2: material = WantsShiny(tex, chunk) ? Level0Unlit(tex) : Level0Layered(tex); break;
    case 3: material = Level0Unlit(tex); break;
    default: BadMode();
  }
  HandOver(chunk, lightMap, material);
  return true;
}

bool TexMgrCompositeLow(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance) {
  ASSERTMSG(task, "task");
  const unsigned level = unsigned(chunk->texLevelBuilt);
  ASSERTMSG(level < 4, "level < TILE_LEVELS");
  // Admitted with 1000 left even where it costs more: the budget may go
  // negative.
  const int64_t cost = kCompositeLowCost[level];
  if (*allowance < (cost < 1000 ? cost : 1000)) return false;
  *allowance -= cost;
  CTexMgr& tex = terrain->texMgr;
  HandleRec* colour = nullptr;
  HandleRec* lightMap = nullptr;
  const uint32_t colourSide = TEX_LO_SIDE >> level, lightSide = 256u >> level;
  if (tex.m_loResBuffer) {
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
    case 4: material = LowLayered(colour); break;
    case 1: material = LowOverlay(tex, colour); break;
    case 2: material = WantsShiny(tex, chunk) ? LowUnlit(tex, colour) : LowLayered(colour); break;
    case 3: material = LowUnlit(tex, colour); break;
    default: BadMode();
  }
  HandOver(chunk, lightMap, material);
  if (colour) HandleClose(colour);
  return true;
}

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
  if (!GrDeviceExists()) return;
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

bool TexMgrTexturePhase(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance,
                        bool* done) {
  *done = false;
  switch (task->phase) {
    case 1: return TexShadowStep(terrain, chunk, task, allowance);
    case 2: return TexLightStep(terrain, chunk, task, allowance);
    case 3: return TexBlendLoStep(terrain, chunk, task, allowance);
    case 4: return TexBlendLoMips(terrain, chunk, task, allowance);
    case 5: {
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
