/*
 * Turns a model's material descriptions into device materials. A CMdlMtlBuilder method finds the
 * description's slice of the flat arrays in MdlMaterials, picks a texture for each layer or
 * reference, and passes the result to the free builder functions. Several of those return null
 * when a description does not fit their form, so callers try the special forms first, then the
 * plain one, and end with a fallback material. The material mode is shared by all of them and read
 * while a material is built, so it has to be set before building starts.
 */
#include "engine/model/mdlmatbuild.h"

#include "base/os/ospath.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grstage.h"
#include "engine/model/amet/amet.h"
#include "engine/model/mdlmtlset.h"
#include "engine/model/mdlname.h"
#include "engine/model/mdltexdefaults.h"

namespace {

// Either 0 or 1, written only by ModelSetMaterialMode. It is read at build time, so a change does
// not alter materials that already exist.
uint32_t s_materialMode = 0;

constexpr uint32_t kMaxLayers = MDLEXP_MAX_MTL_SHADERS;

// Colour op "m" of the pass tables: 14 in mode 1, 13 in mode 0.
uint32_t ModeColorOp() { return s_materialMode == 1 ? 14 : 13; }

// Without a device the caps read as 0, which makes MdlMtlBuildProgram go straight to the
// multi-pass form.
uint32_t DeviceCaps() { return GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0; }

// Keeps a material the device accepts; closes it otherwise.
HGrMaterial Validated(HGrMaterial material) {
  if (!material) return nullptr;
  // With no device nothing can be validated: the material is closed as well, and the caller sees
  // null and goes on to its next form.
  if (GrDeviceExists() && GrDeviceValidateMaterial(nullptr, material)) return material;
  // The caller only gets null back and could not release the handle itself.
  HandleClose(material);
  return nullptr;
}

// Pass and program materials take their coordinate-set range from their
// stages, which must use the sets 0..n-1 without a gap (the device asserts it).
// The sets come from downloaded files: a material that breaks it is not made.
bool SetsContiguous(uint32_t count, const int32_t* texArray) {
  // No array means no explicit sets, so there is nothing to check. Negative entries below are
  // skipped for the same reason: that stage names no set.
  if (!texArray) return true;
  // Bit i of bits marks set i as used, and range is the highest used set plus one. Sets {0, 1}
  // give bits 3 and range 2, and (1 << 2) - 1 is 3, so they pass. Sets {0, 2} give bits 5 and
  // range 3, and 7 differs from 5, so they are refused. Repeated sets do no harm.
  uint32_t bits = 0, range = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (texArray[i] < 0) continue;
    // Tested before the shift below, since bits has room for sets 0 to 31 only.
    if (texArray[i] >= 32) return false;
    bits |= 1u << texArray[i];
    range = texArray[i] + 1 > int32_t(range) ? uint32_t(texArray[i]) + 1 : range;
  }
  // The shift is done in 64 bits because range can be 32, which would be undefined for a 32-bit
  // value. If no set is used, both sides are 0.
  return (uint64_t(1) << range) - 1 == bits;
}

// Layered, program and file materials sample a texture in every layer: an
// effect layer without a texture (kind 2) samples the white texture there.
// Pass materials take a missing texture as a stage without one.
struct CTextures {
  // Only the first count entries are filled in, so a reader must use the same count.
  HGrTexture t[kMaxLayers];
  CTextures(uint32_t count, const HGrTexture* textures) {
    for (uint32_t i = 0; i < count && i < kMaxLayers; ++i)
      t[i] = textures[i] ? textures[i] : MdlTexGetDefault(MDL_TEX_WHITE);
  }
};

// A layered material's layers, gathered for a builder (room for the effect's
// layers up to 16).
struct CLayers {
  uint32_t count = 0;
  HGrTexture textures[kMaxLayers] = {};
  uint32_t ops[kMaxLayers] = {};
  uint32_t flags[kMaxLayers] = {};
  int32_t texArray[kMaxLayers] = {};
  int32_t values[kMaxLayers] = {};

  // The result points into this object's arrays but copies count: it must not outlive the CLayers,
  // and has to be made again after a layer is added.
  MdlMtlLayerSet Set() const { return {count, textures, ops, flags, texArray, values}; }
  // An empty set also reads as op 0, so a caller that must tell the two apart has to look at the
  // count too, as Effect2 does.
  uint32_t FirstOp() const { return count ? ops[0] : 0; }
};

// The fallback for a description the device or the material file gave no
// material for.
HGrMaterial NoMaterial(const MdlTexSource& source, const char* kind, uint32_t index) {
  CFileDisplayName display(source.fileName ? source.fileName : u"");
  LogMsgA(2, "Model: no material for %s material %u of '%S'", kind, index, display.Get());
  return MdlMtlNewFallback();
}

// Ids 1 and 2 are treated alike: both send the description to MdlMtlBuildProgram first.
bool IsPixelProgram(uint32_t id) {
  if (id == 0) return false;
  ASSERTMSG(id == 1 || id == 2, "No valid case for switch variable 'mtlData->pixelShaderId'");
  return true;
}

}  // namespace

// The counts in layered and binary give the offsets into the flat arrays, so the arrays are freed
// together. Keeping some of them would leave counts that point at freed entries.
void MdlMaterials::Clear() {
  layered.Free();
  layerBlit.Free();
  layerFlags.Free();
  layerTexArray.Free();
  layerKey.Free();
  layerValue.Free();
  layerOp.Free();
  layerPath.Free();
  binary.Free();
  texRefs.Free();
  values.Free();
  consts.Free();
}

uint32_t ModelGetMaterialMode() { return s_materialMode; }

void ModelSetMaterialMode(uint32_t mode) {
  ASSERT(mode <= 1);
  // Free sets were made for the old mode: they must not be reused.
  if (mode != s_materialMode) MdlMtlSetPurge();
  s_materialMode = mode;
}

// An index outside the path table wins over everything and gives the missing texture, even if the
// blit id has a replacement. After that a replacement set for the blit id goes before the model's
// own texture.
HGrTexture MdlTexChoose(const MdlTexSource& source, uint32_t path, uint32_t blit) {
  const uint32_t p = path & MDL_PATH_INDEX_MASK, b = blit & MDL_BLIT_ID_MASK;
  if (p >= source.pathCount) return MdlTexGetDefault(MDL_TEX_MISSING);
  if (b < MODEL_NUM_TEX_BLITIDS && source.blitTexs && source.blitTexs[b]) return source.blitTexs[b];
  ASSERTMSG(source.baseTexs && source.baseTexs[p], "baseTexs[texPathIndex]");
  return source.baseTexs[p];
}

// Gives 15 or 11. Sort order 2 with first op 0 gives 11, with first op 7 it gives 15, and sort
// order 11 gives 15 whatever the op.
uint32_t MdlMtlSortRule(uint32_t sortOrder, uint32_t firstOp) {
  if (sortOrder == 11 || firstOp == 1 || firstOp == 2 || firstOp == 7 || firstOp == 8) return 15;
  return 11;
}

// The plain form, one entry per layer, used when no special form fits. Returns null for no layers
// or for refused flags, and callers then take the fallback.
HGrMaterial MdlMtlCreateFiltered(uint32_t layerCount, const HGrTexture* textures,
                                 const uint32_t* ops, const uint32_t* layerFlags,
                                 const int32_t* texArray, const int32_t* values, uint32_t flags,
                                 uint32_t sortOrder) {
  ASSERT(layerCount <= kMaxLayers);
  if (!layerCount) return nullptr;
  // The caller's flags are const, so mode 1 edits a copy. In mode 0, or without flags, the
  // caller's pointer is passed on as it is.
  uint32_t filtered[kMaxLayers];
  const uint32_t* useFlags = layerFlags;
  if (s_materialMode == 1 && layerFlags) {
    for (uint32_t i = 0; i < layerCount; ++i) {
      filtered[i] = layerFlags[i];
      // Both bits must be set: 0x22 becomes 0x24, while 0x20 or 0x02 alone stays. One such layer
      // is enough to add 0x2000 to the whole material.
      if ((filtered[i] & 0x22) == 0x22) {
        filtered[i] = (filtered[i] & ~0x2u) | 0x4;
        flags |= 0x2000;
      }
    }
    useFlags = filtered;
  }
  // Runs after the mode 1 change, so the flags tested are the ones the device will get.
  if (const char* broken = GrTexFlagsValidate(layerCount, useFlags)) {
    // Layer flags come from downloaded files: the device would assert on them.
    LogMsgA(2, "Model: layer flags refused (%s)", broken);
    return nullptr;
  }
  const CTextures sampled(layerCount, textures);
  return GrMaterialCreate(layerCount, sampled.t, ops, useFlags, texArray, values, flags, sortOrder);
}

// Spreads layers 1 to 3 over up to three passes. Layer 0 is never sampled and layers from index 4
// on are ignored. Each pass after the first samples its own layer and then layer 1 again.
HGrMaterial MdlMtlBuildMultiPass(const MdlMtlLayerSet& l, uint32_t flags, uint32_t sortOrder,
                                 uint32_t effectFlag, uint32_t translucent) {
  if (l.count < 2) return nullptr;
  // Op of the first pass: 0 for sort order 2 unless the caller asks for a translucent result, 7
  // otherwise.
  const uint32_t blend = (sortOrder == 2 && !translucent) ? 0 : 7;
  const uint32_t m = ModeColorOp();
  const bool e = effectFlag != 0;
  // A layer op of 3 becomes 4 when it is used as a pass op, the same change MdlMtlBuildAllOp3
  // makes.
  auto bufferOp = [](uint32_t op) { return op == 3 ? 4u : op; };
  auto alphaOf = [](uint32_t op) { return op == 7 ? 21u : 16u; };
  struct Stage {
    uint32_t layer, args, colorOp, alphaOp, flags;
  };
  Stage stages[5];
  // The entries of passStages must add up to total, because the stages of all passes lie one after
  // another: 1 + 2 = 3 for three layers and 1 + 2 + 2 = 5 for four, the size of the arrays.
  uint32_t passOps[3], passStages[3], passes, total;
  const uint32_t f1 = l.flags ? l.flags[1] : 0;
  auto flagsOf = [&](uint32_t i) { return l.flags ? l.flags[i] : 0u; };
  if (l.count == 2) {
    passes = 1;
    passOps[0] = blend;
    passStages[0] = 1;
    stages[0] = {1, 0x603, 14, 14, f1};
    total = 1;
  } else if (l.count == 3) {
    passes = 2;
    passOps[0] = blend;
    passStages[0] = 1;
    passOps[1] = bufferOp(l.ops[2]);
    passStages[1] = 2;
    stages[0] = {1, 0xc03, m, 14, f1};
    // effectFlag changes only the stage of the last layer used: this one with three layers, the
    // one for layer 3 with four. With two layers it has no effect.
    stages[1] = {2, e ? 0x303u : 3u, e ? 13u : 0u, alphaOf(l.ops[2]), flagsOf(2) | 0x80000};
    stages[2] = {1, 2, 16, 14, f1 | 0x80000};
    total = 3;
  } else {
    passes = 3;
    passOps[0] = blend;
    passStages[0] = 1;
    passOps[1] = bufferOp(l.ops[2]);
    passStages[1] = 2;
    passOps[2] = bufferOp(l.ops[3]);
    passStages[2] = 2;
    stages[0] = {1, 0xc03, m, 14, f1};
    stages[1] = {2, 3, 0, alphaOf(l.ops[2]), flagsOf(2) | 0x80000};
    stages[2] = {1, 2, 16, 14, f1 | 0x80000};
    stages[3] = {3, e ? 0x303u : 3u, e ? 13u : 0u, alphaOf(l.ops[3]), flagsOf(3) | 0x80000};
    stages[4] = {1, 2, 16, 14, f1 | 0x80000};
    total = 5;
  }
  uint32_t args[5], colorOps[5], alphaOps[5], texFlags[5];
  HGrTexture textures[5];
  int32_t texArray[5], values[5];
  // Splits the stage table into the parallel arrays the device call takes. A layer used by two
  // stages has its texture, set and value repeated.
  for (uint32_t i = 0; i < total; ++i) {
    const Stage& s = stages[i];
    args[i] = s.args;
    colorOps[i] = s.colorOp;
    alphaOps[i] = s.alphaOp;
    texFlags[i] = s.flags;
    textures[i] = l.textures[s.layer];
    texArray[i] = l.texArray ? l.texArray[s.layer] : 0;
    values[i] = l.values ? l.values[s.layer] : 0;
  }
  // Checks the stages, not the layers. With sets 0, 1, 2 on layers 0 to 2 the stages use 1, 2, 1,
  // which leaves out set 0, so no material is made.
  if (!SetsContiguous(total, texArray)) return nullptr;
  return Validated(GrMaterialCreatePasses(passes, passOps, passStages, total, args, textures,
                                          colorOps, alphaOps, texFlags, texArray, values, flags,
                                          sortOrder));
}

// Tries the glow program, then built-in material data, then passes. A two-layer set on a device
// with the glow cap never gets to the later forms, even if its creation fails.
HGrMaterial MdlMtlBuildProgram(const MdlMtlLayerSet& l, uint32_t flags, uint32_t sortOrder,
                               uint32_t effectFlag, uint32_t translucent) {
  const uint32_t caps = DeviceCaps();
  if (caps & MDL_CAPS_PROGRAMS) {
    const bool opaque = sortOrder == 2 && !translucent;
    if ((caps & MDL_CAPS_GLOW) && l.count == 2) {
      const HGrMaterialProgram program = MdlTexGetGlowProgram();
      const uint32_t textureCount = l.count, frameBlend = opaque ? 0 : 7;
      // Made or not, this is the result.
      if (!SetsContiguous(l.count, l.texArray)) return nullptr;
      const CTextures sampled(l.count, l.textures);
      return GrMaterialCreateProgram(1, &program, nullptr, &textureCount, sampled.t, l.flags,
                                     l.texArray, l.values, &frameBlend, flags | 0x1800000,
                                     sortOrder);
    }
    HGrMaterial material = nullptr;
    uint32_t bytes = 0;
    const uint8_t* data = nullptr;
    // Built-in data exists here for two layers, or for three in mode 1 when the last op is 14.
    // Other sets leave data null and drop to the passes.
    if (l.count == 2)
      data = MdlBuiltinMaterial(opaque ? MDL_BUILTIN_OPAQUE2 : MDL_BUILTIN_BLEND2, s_materialMode,
                                &bytes);
    else if (l.count == 3 && l.ops[2] == 14 && s_materialMode == 1)
      data = MdlBuiltinMaterial(MDL_BUILTIN_THREE, s_materialMode, &bytes);
    if (data) {
      const CTextures sampled(l.count, l.textures);
      material = GrMaterialCreateFromData(bytes, data, l.count, sampled.t, 0, nullptr, flags);
    }
    if (material) return material;
  }
  return MdlMtlBuildMultiPass(l, flags, sortOrder, effectFlag, translucent);
}

// Makes a single pass from one to four layers. The first op must be 0, 1, 2, 7 or 8 and the later
// ones 13 or 14; other sets return null so that the caller can try another form.
HGrMaterial MdlMtlBuildTwoStage(const MdlMtlLayerSet& l, uint32_t flags, uint32_t sortOrder) {
  if (l.count == 0 || l.count > 4) return nullptr;
  const uint32_t first = l.ops[0];
  if (!(first == 0 || first == 1 || first == 2 || first == 7 || first == 8)) return nullptr;
  for (uint32_t i = 1; i < l.count; ++i)
    if (l.ops[i] != 13 && l.ops[i] != 14) return nullptr;
  auto flagsOf = [&](uint32_t i) { return l.flags ? l.flags[i] : 0u; };
  // One layer with both bits of 0x22 is enough to change the arguments and colour op of the first
  // stage.
  bool alpha = false;
  for (uint32_t i = 0; i < l.count; ++i)
    if ((flagsOf(i) & 0x22) == 0x22) alpha = true;
  uint32_t args[4], colorOps[4], alphaOps[4], texFlags[4];
  HGrTexture textures[4];
  int32_t texArray[4], values[4];
  uint32_t n = 0;
  // Appends a stage at n, which can fall behind the layer index once a layer is left out. The flag
  // bits in 0x4007b are removed from every stage.
  auto add = [&](uint32_t layer, uint32_t arg, uint32_t colorOp, uint32_t alphaOp) {
    args[n] = arg;
    colorOps[n] = colorOp;
    alphaOps[n] = alphaOp;
    texFlags[n] = flagsOf(layer) & ~0x4007bu;
    textures[n] = l.textures[layer];
    texArray[n] = l.texArray ? l.texArray[layer] : 0;
    values[n] = l.values ? l.values[layer] : 0;
    ++n;
  };
  // Layer 0 always gets a stage. With alpha and first op 0 the argument is 0x601 + 0x20 = 0x621;
  // without alpha and with first op 1 it is 0x201 + 0x2 = 0x203.
  add(0, (alpha ? 0x601u : 0x201u) + (first == 0 ? 0x20u : 0x2u), alpha ? ModeColorOp() : 0u, 13);
  // A later layer is dropped only if all three bits of 0x200022 are set.
  for (uint32_t i = 1; i < l.count; ++i)
    if ((flagsOf(i) & 0x200022) != 0x200022) add(i, 1, l.ops[i], 16);
  const uint32_t bufferOp = 7;
  // Only kept layers count: with sets 0, 1, 2, dropping layer 1 leaves 0 and 2, and the gap makes
  // this form fail.
  if (!SetsContiguous(n, texArray)) return nullptr;
  return Validated(GrMaterialCreatePasses(1, &bufferOp, &n, n, args, textures, colorOps, alphaOps,
                                          texFlags, texArray, values, flags,
                                          MdlMtlSortRule(sortOrder, first)));
}

// Accepts a set only if every layer has op 3 and none of the flag bits in 0x7. The ops become 4
// and each layer gains flags 0x12, so flags of 0 turn into 0x12.
HGrMaterial MdlMtlBuildAllOp3(const MdlMtlLayerSet& l, uint32_t flags, uint32_t sortOrder) {
  if (l.count == 0) return nullptr;
  uint32_t ops[kMaxLayers], texFlags[kMaxLayers];
  for (uint32_t i = 0; i < l.count; ++i) {
    const uint32_t f = l.flags ? l.flags[i] : 0;
    if (l.ops[i] != 3 || (f & 0x7)) return nullptr;
    ops[i] = 4;
    texFlags[i] = f | 0x12;
  }
  const CTextures sampled(l.count, l.textures);
  return GrMaterialCreate(l.count, sampled.t, ops, texFlags, l.texArray, l.values, flags,
                          MdlMtlSortRule(sortOrder, l.ops[0]));
}

// Resolves the name to a path and loads the material. A null folderPath means the name is already
// complete, as it is for file ids.
HGrMaterial MdlMtlLoadFile(const wchar* folderPath, const wchar* name, uint32_t textureCount,
                           const HGrTexture* textures, uint32_t valueCount, const uint32_t* values,
                           uint32_t flags) {
  wchar path[MDL_NAME_MAX_PATH];
  // Relative means not a file id, no leading slash of either kind and no drive letter. name[0] is
  // tested before name[1] so that an empty name is not read past its end.
  const bool relative =
      !FileIdFromPath(name) && name[0] != u'/' && name[0] != u'\\' && !(name[0] && name[1] == u':');
  if (folderPath && !FileIdFromPath(folderPath) && relative) {
    // Joined to the model's folder; Linux names are case-sensitive, so the
    // name keeps its case.
    wchar folder[MDL_NAME_MAX_PATH], joined[MDL_NAME_MAX_PATH];
    PathGetDirectory(folder, folderPath, MDL_NAME_MAX_PATH);
    PathCombine(joined, folder, name, MDL_NAME_MAX_PATH);
    // The joined path is used unchanged if it cannot be converted.
    if (!PathFromString(path, joined, MDL_NAME_MAX_PATH)) StrCopy(path, joined, MDL_NAME_MAX_PATH);
  } else {
    StrCopy(path, name, MDL_NAME_MAX_PATH);
  }
  if (s_materialMode == 0) flags |= 0x4000;
  return GrMaterialCreateFromFile(path, textureCount, textures, valueCount, values, flags);
}

// --- the builders of one description -------------------------------------

CMdlMtlBuilder::CMdlMtlBuilder(const MdlMaterials& materials, const MdlTexSource& source)
    : m_materials(materials), m_source(source) {}

// Layers of all descriptions lie one after another, so the start is the sum of the counts before
// it: with counts 2, 3, 1, material 2 starts at layer 5. FirstTexRef and FirstValue work the same
// way on the binary descriptions.
uint32_t CMdlMtlBuilder::FirstLayer(uint32_t mtlIndex) const {
  uint32_t first = 0;
  for (uint32_t i = 0; i < mtlIndex; ++i) first += m_materials.layered[i].shaderCount;
  return first;
}
uint32_t CMdlMtlBuilder::FirstTexRef(uint32_t mtlIndex) const {
  uint32_t first = 0;
  for (uint32_t i = 0; i < mtlIndex; ++i) first += m_materials.binary[i].texRefCount;
  return first;
}
uint32_t CMdlMtlBuilder::FirstValue(uint32_t mtlIndex) const {
  uint32_t first = 0;
  for (uint32_t i = 0; i < mtlIndex; ++i) first += m_materials.binary[i].valueCount;
  return first;
}

namespace {

// The description's layers with their textures chosen.
void GatherLayers(const MdlMaterials& m, const MdlTexSource& source, uint32_t first, uint32_t count,
                  CLayers* out) {
  // The limit is strict so that one slot stays free: Effect2 appends a layer to a gathered set.
  ASSERTMSG(count < MDLEXP_MAX_MTL_SHADERS, "mtlData->shaderCount < MDLEXP_MAX_MTL_SHADERS");
  out->count = count;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t l = first + i;
    out->textures[i] = MdlTexChoose(source, m.layerPath[l], m.layerBlit[l]);
    out->ops[i] = m.layerOp[l];
    out->flags[i] = m.layerFlags[l];
    out->texArray[i] = m.layerTexArray[l];
    out->values[i] = m.layerValue[l];
  }
}

}  // namespace

// Builds the description as it stands or with an effect applied to its layers. A key that finds no
// effect gives the fallback at once, not the unchanged material.
HGrMaterial CMdlMtlBuilder::Layered(uint32_t mtlIndex, uint32_t effectKey, int32_t projection,
                                    uint32_t setMtlFlags, const MdlEffectTable* table,
                                    uint32_t* setFlags) {
  const MdlLayeredMtl& d = m_materials.layered[mtlIndex];
  CLayers l;
  GatherLayers(m_materials, m_source, FirstLayer(mtlIndex), d.shaderCount, &l);
  uint32_t effectFlag = 0;
  // Sort order 11 and a first op of 3 leave the description untouched, even when a key is given.
  if (effectKey && d.sortOrder != 11 && l.FirstOp() != 3) {
    const uint8_t* record = nullptr;
    uint32_t scratch = 0;
    // The call gets the layer arrays and the address of the count, so the code after it must use
    // l.count and not d.shaderCount.
    if (!MdlEffectApplyLayers(table, effectKey, l.textures, l.ops, l.flags, l.texArray, l.values,
                              &l.count, projection, setFlags ? setFlags : &scratch, &record)) {
      LogMsgA(1, "no effect found for 0x%x", effectKey);
      return MdlMtlNewFallback();
    }
    effectFlag = MdlEffectRecordFlags(record) & MDL_EFFECT_TAKES_COLOR;
  }
  const uint32_t flags = setMtlFlags | d.flags;
  if (IsPixelProgram(d.pixelShaderId))
    if (HGrMaterial material = MdlMtlBuildProgram(l.Set(), flags, d.sortOrder, effectFlag, 0))
      return material;
  HGrMaterial material = MdlMtlCreateFiltered(l.count, l.textures, l.ops, l.flags, l.texArray,
                                              l.values, flags, d.sortOrder);
  return material ? material : NoMaterial(m_source, "layered", mtlIndex);
}

// Tries the translucent forms in turn: program, single pass, the two-layer case below, then all
// layers with op 3. If none fits, the ordinary material is built without an effect.
HGrMaterial CMdlMtlBuilder::Translucent(uint32_t mtlIndex, int32_t projection, uint32_t setMtlFlags,
                                        const MdlEffectTable* table, uint32_t* setFlags) {
  const MdlLayeredMtl& d = m_materials.layered[mtlIndex];
  CLayers l;
  GatherLayers(m_materials, m_source, FirstLayer(mtlIndex), d.shaderCount, &l);
  const uint32_t f = setMtlFlags | d.flags;
  if (IsPixelProgram(d.pixelShaderId))
    if (HGrMaterial material = MdlMtlBuildProgram(l.Set(), f, 15, 0, 1)) return material;
  if (HGrMaterial material = MdlMtlBuildTwoStage(l.Set(), f, d.sortOrder)) return material;
  // Ops 0 and 5 never get through MdlMtlBuildTwoStage, which wants 13 or 14 after the first layer,
  // so the pair is handled here.
  if (l.count == 2 && l.ops[0] == 0 && l.ops[1] == 5 && (l.flags[1] & 0x22) == 0x22) {
    // One pass of two stages, layer 1 first.
    const uint32_t bufferOp = 7, stageCount = 2;
    const uint32_t args[2] = {0xc03, 9};
    // The layers are swapped, so flags, sets and values below must be swapped in the same way to
    // stay with their texture.
    const HGrTexture textures[2] = {l.textures[1], l.textures[0]};
    const uint32_t colorOps[2] = {ModeColorOp(), 19};
    const uint32_t alphaOps[2] = {0, 0};
    const uint32_t texFlags[2] = {l.flags[1] & ~0x7bu, l.flags[0] & ~0x7bu};
    const int32_t texArray[2] = {l.texArray[1], l.texArray[0]};
    const int32_t values[2] = {l.values[1], l.values[0]};
    if (SetsContiguous(2, texArray)) {
      if (HGrMaterial material = Validated(GrMaterialCreatePasses(
              1, &bufferOp, &stageCount, 2, args, textures, colorOps, alphaOps, texFlags, texArray,
              values, f, MdlMtlSortRule(d.sortOrder, 0))))
        return material;
    }
  }
  if (HGrMaterial material = MdlMtlBuildAllOp3(l.Set(), f, d.sortOrder)) return material;
  // Key 0 turns the effect step off. setMtlFlags is passed rather than f because Layered adds the
  // description's flags itself.
  return Layered(mtlIndex, 0, projection, setMtlFlags, table, setFlags);
}

// Builds the material with a clear layer added at the end. The description's own flags are not
// used, only setMtlFlags with 0x10.
HGrMaterial CMdlMtlBuilder::Effect2(uint32_t mtlIndex, uint32_t setMtlFlags) {
  const MdlLayeredMtl& d = m_materials.layered[mtlIndex];
  CLayers l;
  GatherLayers(m_materials, m_source, FirstLayer(mtlIndex), d.shaderCount, &l);
  // Read before the clear layer is added: for an empty description it would otherwise give that
  // layer's op 1.
  const uint32_t firstOp = l.FirstOp();
  // The clear layer after the description's.
  const uint32_t n = l.count++;
  l.textures[n] = MdlTexGetDefault(MDL_TEX_CLEAR);
  l.ops[n] = 1;
  l.flags[n] = 0;
  // A negative set is skipped by SetsContiguous, so the added layer cannot cause a gap.
  l.texArray[n] = -1;
  l.values[n] = 0;
  const uint32_t flags = setMtlFlags | 0x10;
  // The added layer counts here: a description of one layer takes the two-layer forms, and one of
  // two layers goes to the passes with the clear layer as its third.
  if (IsPixelProgram(d.pixelShaderId))
    if (HGrMaterial material = MdlMtlBuildProgram(l.Set(), flags, d.sortOrder, 0, 0))
      return material;
  HGrMaterial material;
  // Ops {7, 13} give three layers, clear one included. Ops {0, 13} take the other branch: one
  // white layer with the op, flags, set and value of layer 0. An empty description gives the clear
  // layer alone.
  if (firstOp != 0 || n == 0) {
    material =
        MdlMtlCreateFiltered(l.count, l.textures, l.ops, l.flags, l.texArray, l.values, flags, 0);
  } else {
    HGrTexture white = MdlTexGetDefault(MDL_TEX_WHITE);
    material = MdlMtlCreateFiltered(1, &white, &l.ops[0], &l.flags[0], &l.texArray[0], &l.values[0],
                                    flags, 0);
  }
  return material ? material : NoMaterial(m_source, "layered", mtlIndex);
}

// Loads a material file with the description's values. With a key and a valid table the effect
// entry supplies the file and textures; otherwise both come from the model.
HGrMaterial CMdlMtlBuilder::Binary(uint32_t mtlIndex, uint32_t setMtlFlags, uint32_t effectKey,
                                   const MdlEffectTable* table, const uint8_t** entryOut) {
  const MdlBinaryMtl& d = m_materials.binary[mtlIndex];
  const uint32_t firstRef = FirstTexRef(mtlIndex), firstValue = FirstValue(mtlIndex);
  // Cleared first, so the caller gets an entry only when the replacement was really loaded, never
  // with a fallback.
  if (entryOut) *entryOut = nullptr;
  const wchar* ownName = d.nameIndex < m_source.mtlNameCount && m_source.mtlNames[d.nameIndex]
                             ? m_source.mtlNames[d.nameIndex]
                             : u"";
  TArray<uint32_t> values;
  values.SetCount(d.valueCount);
  for (uint32_t i = 0; i < d.valueCount; ++i) values[i] = m_materials.values[firstValue + i].value;
  TArray<HGrTexture> textures;
  wchar path[MDL_NAME_MAX_PATH];
  const wchar* folder;
  const uint8_t* entry = nullptr;
  if (effectKey && table && table->valid) {
    entry = MdlEffectFindEntry(table, effectKey, m_source.fileName, ownName);
    if (!entry) return MdlMtlNewFallback();
    MdlEffectEntryInfo info;
    MdlEffectGetEntry(entry, &info);
    textures.SetCount(info.texCount);
    for (uint32_t i = 0; i < info.texCount; ++i) {
      uint32_t kind, index;
      MdlEffectGetEntryTexture(entry, i, &kind, &index);
      // Kind 1 takes a texture of the effect table, kind 2 one of the model's own references.
      if (kind == 1) {
        textures[i] = table->textures[index];
      } else if (kind == 2 && index < d.texRefCount) {
        const MdlBinaryTexRef& r = m_materials.texRefs[firstRef + index];
        textures[i] = MdlTexChoose(m_source, r.path, r.blit);
      } else {
        // Checked when the table was read but for the replaced material's
        // reference count, known only here.
        LogMsgA(2, "Model: effect 0x%x names texture %u of a binary material with %u", effectKey,
                index, d.texRefCount);
        return MdlMtlNewFallback();
      }
    }
    // The flag byte is read only if the table has at least 16 bytes. It tells whether the entry
    // holds a file id or a name.
    const bool ids = table->bytes.Count() >= 16 && (table->bytes[12] & MDL_EFFECT_FILE_IDS);
    if (ids) {
      FileIdToPath(info.replacementId, path);
      folder = nullptr;
    } else {
      // A relative name under the art root, checked as every name of the table.
      wchar name[MDL_NAME_MAX_PATH];
      unsigned i = 0;
      // Stops one short of the buffer size, so a name without a terminator is cut and the zero
      // written after the loop still fits.
      for (; i + 1 < MDL_NAME_MAX_PATH; ++i) {
        // Two bytes per character, low byte first: 0x41 0x00 gives 0x0041, the letter A.
        const wchar c = wchar(info.replacementName[2 * i] | info.replacementName[2 * i + 1] << 8);
        if (!c) break;
        name[i] = c;
      }
      name[i] = 0;
      wchar idModel[FILE_ID_MAX_PATH];
      FileIdToPath(MDL_EFFECT_FILE_ID, idModel);
      uint32_t fileId = 0;
      switch (MdlClassifyName(idModel, name, MDL_NAME_DATA, &fileId, path)) {
        case MDL_NAME_FILE_ID:
          FileIdToPath(fileId, path);
          folder = nullptr;
          break;
        case MDL_NAME_PATH:
          folder = MdlEffectGetArtRoot();
          break;
        default:
          LOG_MSG_ONCE(2, u"ModelEffects: refused name '%s'", name);
          return MdlMtlNewFallback();
      }
    }
  } else {
    textures.SetCount(d.texRefCount);
    for (uint32_t i = 0; i < d.texRefCount; ++i) {
      const MdlBinaryTexRef& r = m_materials.texRefs[firstRef + i];
      textures[i] = MdlTexChoose(m_source, r.path, r.blit);
    }
    uint32_t fileId = 0;
    switch (MdlClassifyName(m_source.fileName, ownName, MDL_NAME_DATA, &fileId, path)) {
      case MDL_NAME_FILE_ID:
        FileIdToPath(fileId, path);
        folder = nullptr;
        break;
      case MDL_NAME_PATH:
        folder = m_source.fileName;
        break;
      default: {
        CFileDisplayName display(m_source.fileName ? m_source.fileName : u"");
        LOG_MSG_ONCE(2, u"Model: refused material name '%s' in '%s'", ownName, display.Get());
        return MdlMtlNewFallback();
      }
    }
  }
  HGrMaterial material = MdlMtlLoadFile(folder, path, textures.Count(), textures.Data(),
                                        values.Count(), values.Data(), d.flags | setMtlFlags);
  if (!material) return NoMaterial(m_source, "binary", mtlIndex);
  if (entryOut) *entryOut = entry;
  return material;
}

// Same as the plain path of Layered but with the mip textures: blit ids, effects and pixel
// programs play no part, and each layer gains flag 0x10000.
HGrMaterial CMdlMtlBuilder::MipLayered(uint32_t mtlIndex) {
  const MdlLayeredMtl& d = m_materials.layered[mtlIndex];
  const uint32_t first = FirstLayer(mtlIndex);
  CLayers l;
  ASSERTMSG(d.shaderCount < MDLEXP_MAX_MTL_SHADERS,
            "mtlData->shaderCount < MDLEXP_MAX_MTL_SHADERS");
  l.count = d.shaderCount;
  for (uint32_t i = 0; i < l.count; ++i) {
    const uint32_t p = m_materials.layerPath[first + i] & MDL_PATH_INDEX_MASK;
    // A bad index, no mip table or an empty entry in it all end in the missing texture, so no
    // layer is left without one.
    l.textures[i] = p < m_source.pathCount && m_source.mipTexs && m_source.mipTexs[p]
                        ? m_source.mipTexs[p]
                        : MdlTexGetDefault(MDL_TEX_MISSING);
    l.ops[i] = m_materials.layerOp[first + i];
    l.flags[i] = m_materials.layerFlags[first + i] | 0x10000;
    l.texArray[i] = m_materials.layerTexArray[first + i];
    l.values[i] = m_materials.layerValue[first + i];
  }
  HGrMaterial material = MdlMtlCreateFiltered(l.count, l.textures, l.ops, l.flags, l.texArray,
                                              l.values, d.flags, d.sortOrder);
  return material ? material : NoMaterial(m_source, "layered", mtlIndex);
}

// The mip version of Binary: it keeps the model's own file and values and takes no effect.
// Textures are chosen by path index alone, as in MipLayered.
HGrMaterial CMdlMtlBuilder::MipBinary(uint32_t mtlIndex) {
  const MdlBinaryMtl& d = m_materials.binary[mtlIndex];
  const uint32_t firstRef = FirstTexRef(mtlIndex), firstValue = FirstValue(mtlIndex);
  TArray<HGrTexture> textures;
  textures.SetCount(d.texRefCount);
  for (uint32_t i = 0; i < d.texRefCount; ++i) {
    const uint32_t p = m_materials.texRefs[firstRef + i].path & MDL_PATH_INDEX_MASK;
    textures[i] = p < m_source.pathCount && m_source.mipTexs && m_source.mipTexs[p]
                      ? m_source.mipTexs[p]
                      : MdlTexGetDefault(MDL_TEX_MISSING);
  }
  TArray<uint32_t> values;
  values.SetCount(d.valueCount);
  for (uint32_t i = 0; i < d.valueCount; ++i) values[i] = m_materials.values[firstValue + i].value;
  const wchar* ownName = d.nameIndex < m_source.mtlNameCount && m_source.mtlNames[d.nameIndex]
                             ? m_source.mtlNames[d.nameIndex]
                             : u"";
  wchar path[MDL_NAME_MAX_PATH];
  uint32_t fileId = 0;
  // Right for a relative name, which is joined to the model's folder. A file id resets it to null
  // because its path is complete.
  const wchar* folder = m_source.fileName;
  switch (MdlClassifyName(m_source.fileName, ownName, MDL_NAME_DATA, &fileId, path)) {
    case MDL_NAME_FILE_ID:
      FileIdToPath(fileId, path);
      folder = nullptr;
      break;
    case MDL_NAME_PATH:
      break;
    default:
      return MdlMtlNewFallback();
  }
  HGrMaterial material = MdlMtlLoadFile(folder, path, textures.Count(), textures.Data(),
                                        values.Count(), values.Data(), d.flags);
  return material ? material : NoMaterial(m_source, "binary", mtlIndex);
}
