// A geometry's texture loading and a model's texture, effect-id and parameter
// operations over its material sets.
#include "engine/model/mdltex.h"

#include <cstring>

#include "base/os/ospath.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexcube.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/model/amet/amet.h"
#include "engine/model/mdldebug.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlmtlset.h"
#include "engine/model/mdlname.h"
#include "engine/model/mdltexdefaults.h"

namespace {

// A count, not a flag, so that several users may overlap. Calls that add and calls that subtract
// must balance, because any value other than 0 counts as forced.
int32_t s_forcedReady = 0;

// Loads texture path p of the geometry: a name the name check refuses gives a
// new handle of the missing texture, so the layer still draws.
HGrTexture LoadTexture(const CModelGeometry* geom, uint32_t p, bool cube, uint32_t flags) {
  // The index must be below the name count; LoadLayer checks that for itself and for the path
  // after it.
  const wchar* name = geom->m_textureNames.Get(p);
  const wchar* modelPath = geom->Name();
  wchar path[MDL_NAME_MAX_PATH];
  uint32_t fileId = 0;
  switch (MdlClassifyName(modelPath, name, MDL_NAME_DATA, &fileId, path)) {
    case MDL_NAME_FILE_ID:
      FileIdToPath(fileId, path);
      break;
    case MDL_NAME_PATH:
      // Only a relative name of a model with a real path is joined to a folder; a model named by
      // file id has none. A leading slash or a colon in second place marks an absolute name. With
      // model "a/b.mdl", the name "t.dds" becomes "a/t.dds".
      if (!FileIdFromPath(modelPath) && path[0] != u'/' && path[0] != u'\\' &&
          !(path[0] && path[1] == u':')) {
        // Relative to the model file's folder. Linux names are case-sensitive,
        // so the name keeps its case.
        wchar folder[MDL_NAME_MAX_PATH], joined[MDL_NAME_MAX_PATH];
        PathGetDirectory(folder, modelPath, MDL_NAME_MAX_PATH);
        PathCombine(joined, folder, path, MDL_NAME_MAX_PATH);
        // When the joined path can't be normalized, it is used as joined.
        if (!PathFromString(path, joined, MDL_NAME_MAX_PATH)) StrCopy(path, joined, MDL_NAME_MAX_PATH);
      }
      break;
    default: {
      CFileDisplayName display(modelPath);
      LOG_MSG_ONCE(2, u"Model: refused texture name '%s' in '%s'", name, display.Get());
      // A duplicate, because the geometry later closes each texture it holds and must not close
      // the shared default.
      return HandleDuplicate(MdlTexGetDefault(MDL_TEX_MISSING));
    }
  }
  return cube ? GrTextureCubeCreateFromFile(path, flags) : GrTextureCreateFromFile(path, flags);
}

// One layer (or binary texture reference) of texture loading.
void LoadLayer(CModelGeometry* geom, uint32_t pathWord, uint32_t blitWord, uint32_t flags2Bit,
               HGrTexture* blitTexs, uint32_t modelFlags) {
  const uint32_t pathCount = geom->m_textureNames.Count();
  // 1.
  const uint32_t p = pathWord & MDL_PATH_INDEX_MASK, b = blitWord & MDL_BLIT_ID_MASK;
  // An index equal to the count is already outside, such as 2 with two names. Nothing is loaded
  // for such a layer.
  if (p >= pathCount) return;
  const bool cube = pathWord & MDL_PATH_CUBE;
  // 2.
  if (b >= MODEL_NUM_TEX_BLITIDS) {
    // The first layer to use a path decides whether it loads as a cube and with a single level;
    // later layers share that texture.
    if (!geom->m_baseTexs[p]) geom->m_baseTexs[p] = LoadTexture(geom, p, cube, flags2Bit);
    return;
  }
  // 3.
  if (blitTexs[b]) return;
  // A model that asks for no default textures can still use one that another model of this
  // geometry has loaded. If there is none, the assertion below fires.
  if (!(modelFlags & MODEL_CREATE_NO_BLIT_TEXTURES)) {
    if (!geom->m_defaultBlitTexs[b]) {
      uint32_t flags = cube ? 0 : GR_TEXTURE_ENABLE_MODIFICATION;
      if (modelFlags & MODEL_CREATE_TEXTURE_OPTION1) flags |= 0x80;
      geom->m_defaultBlitTexs[b] = LoadTexture(geom, p, cube, flags | flags2Bit);
    }
    // The source texture is the next path; the last path has none.
    if ((blitWord & MDL_BLIT_SOURCE) && !geom->m_sourceBlitTexs[b] && p + 1 < pathCount)
      geom->m_sourceBlitTexs[b] = LoadTexture(geom, p + 1, false, 0);
  }
  ASSERTMSG(geom->m_defaultBlitTexs[b], "m_defaultBlitTexs[blitTexId]");
  // The model gets a texture of its own on the geometry's image, so closing the model's slot
  // leaves the geometry's default open.
  blitTexs[b] = GrTextureCreateReference(geom->m_defaultBlitTexs[b]);
}

// Gives null for a model that is not built, which makes adding or removing an effect id do nothing
// before the build.
CModel* Built(HModel handle) {
  CModel* m = ModelFromHandle(handle);
  return (m->m_flags & MODEL_FLAG_BUILT) ? m : nullptr;
}

// The count of the skeleton's secondaries is also the index of the first texture transform slot
// after theirs.
int32_t Projection(const CModel* m) { return int32_t(m->m_skel->m_secondaries.size()); }

// Steps after a change of the effect ids.
void AfterEffectChange(CModel* m, bool added) {
  // The key is formed from the ids just changed: 9, 5 and 3 give 0x030509. This comes first, since
  // the steps below read the new set and the model flags it brings.
  MdlMtlSetAcquire(m->m_geom, int32_t(ModelEffectKey(m)), m->m_blitTextures, Projection(m),
                   &m->m_opaqueMtls, &m->m_flags);
  MdlTexApplyEffectConstants(m);
  if (added) {
    if (m->m_flags & MODEL_FLAG_EFFECT_COLOR) MdlTexApplyParamColor(m);
    const uint32_t geomFlags = m->m_geom->m_geometryFlags;
    if ((m->m_flags & MODEL_FLAG_EFFECT_PROJECTION) &&
        !(geomFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) && m->m_grModel) {
      // With three secondaries the slot is 3, or 4 when the geometry also reserves an identity
      // transform.
      uint32_t slot = uint32_t(Projection(m));
      if (geomFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) ++slot;
      GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
      // The scale acts on a point before the translation, so u = 0.5x + 0.5 and v = 0.5 - 0.5y.
      // The range -1..1 becomes 0..1 with v turned over: y = 1 gives v = 0.
      GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0.0f});
      GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1.0f});
      GrModelSetTextureTransform(m->m_grModel, slot);
    }
  }
  ModelApplyMaterialSet(m);
}

}  // namespace

// The result only points into the geometry and into names. Both must outlive it, and neither may
// be resized while it is in use.
MdlTexSource MdlTexSourceOf(const CModelGeometry* geom, const HGrTexture* blitTexs,
                            TArray<const wchar*>* names) {
  const unsigned n = geom->m_materialNames.Count();
  // The full count is set before the data pointer is taken below, so no later growth can move the
  // array.
  names->SetCount(n);
  for (unsigned i = 0; i < n; ++i) (*names)[i] = geom->m_materialNames.Get(i);
  MdlTexSource s;
  s.fileName = geom->Name();
  s.pathCount = geom->m_textureNames.Count();
  s.baseTexs = geom->m_baseTexs.data();
  s.mipTexs = geom->m_mipTexs.empty() ? nullptr : geom->m_mipTexs.data();
  s.mtlNameCount = geom->m_materialNames.Count();
  s.mtlNames = n ? names->Data() : nullptr;
  s.blitTexs = blitTexs;
  return s;
}

void MdlTexLoadTextures(CModelGeometry* geom, uint32_t blitDefault, HGrTexture* blitTexs,
                        uint32_t modelFlags) {
  ASSERTMSG(blitTexs, "blitTexs");
  // The option bit of blitDefault replaces the one in modelFlags, whichever way the latter was
  // set.
  modelFlags = (modelFlags & ~uint32_t(MODEL_CREATE_TEXTURE_OPTION1)) |
               (blitDefault & MODEL_CREATE_TEXTURE_OPTION1);
  // Resizing keeps the textures that are already there and adds null entries, so a second model of
  // the geometry loads only what is absent.
  geom->m_baseTexs.resize(geom->m_textureNames.Count(), nullptr);
  const MdlMaterials& materials = geom->m_materials;
  // The layer arrays are flat over all materials, so this index is not reset: after a material
  // with two shaders, the next one starts at layer 2.
  uint32_t layer = 0;
  for (const MdlLayeredMtl& mtl : materials.layered) {
    const uint32_t flags2Bit = (mtl.flags2 & 0x8) ? uint32_t(GR_TEXTURE_SINGLE_LEVEL) : 0u;
    for (uint32_t i = 0; i < mtl.shaderCount; ++i, ++layer)
      LoadLayer(geom, materials.layerPath[layer], materials.layerBlit[layer], flags2Bit, blitTexs,
                modelFlags);
  }
  // These references come after the layers, so a path that a layer has already loaded keeps the
  // flags it was loaded with.
  for (const MdlBinaryTexRef& ref : materials.texRefs)
    LoadLayer(geom, ref.path, ref.blit, 0, blitTexs, modelFlags);
}

void MdlTexLoadMipTextures(CModelGeometry* geom) {
  // Each path's mip-level view texture is loaded once and kept with the
  // geometry (MdlTex gives the white texture for what it cannot use).
  if (geom->m_mipTexs.size() == geom->m_textureNames.Count()) return;
  // The array's size serves as the mark that the work is done, which is why it is tested above.
  // Without texture names 0 equals 0 and nothing happens.
  geom->m_mipTexs.resize(geom->m_textureNames.Count(), nullptr);
  for (uint32_t p = 0; p < geom->m_mipTexs.size(); ++p)
    if (!geom->m_mipTexs[p]) geom->m_mipTexs[p] = MdlTex(geom->Name(), geom->m_textureNames.Get(p));
}

void MdlTexFreeGeometry(CModelGeometry* geom) {
  // Entries may be null where no layer used the path as a base texture.
  for (HGrTexture& t : geom->m_baseTexs) HandleCloseSafe(t);
  for (HGrTexture& t : geom->m_mipTexs) HandleCloseSafe(t);
  geom->m_baseTexs.clear();
  geom->m_mipTexs.clear();
  for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i) {
    HandleCloseSafe(geom->m_defaultBlitTexs[i]);
    HandleCloseSafe(geom->m_sourceBlitTexs[i]);
    // The slots are a fixed array that is not cleared like the vectors, so they are set to null; a
    // later load or a second call then finds no closed handles.
    geom->m_defaultBlitTexs[i] = geom->m_sourceBlitTexs[i] = nullptr;
  }
}

void MdlTexApplyEffectConstants(CModel* m) {
  ASSERTMSG(m->m_opaqueMtls, "iMtls&&m_iOpaqueMtls");
  if (!m->m_grModel) return;
  const MdlMaterialSet* set = m->m_opaqueMtls;
  const CModelGeometry* geom = m->m_geom;
  auto apply = [&](uint32_t submodel, uint32_t mtl) {
    // A material is skipped when it lies outside the set, when the effect has no entry for it, or
    // when there is no effects table.
    if (mtl >= set->mtlCount || !set->effectEntries[mtl] || !set->table) return;
    const uint8_t* entry = set->effectEntries[mtl];
    MdlEffectEntryInfo info;
    MdlEffectGetEntry(entry, &info);
    for (uint32_t c = 0; c < info.constCount; ++c) {
      const char* name;
      uint32_t kind, value;
      MdlEffectGetEntryConst(set->table, entry, c, &name, &kind, &value);
      // Only plain values are bound here. The set lists the animated constants separately.
      if (kind != MDL_EFFECT_CONST_VALUE) continue;
      uint32_t words[4];
      MdlEffectGetValue(set->table, value, words);
      float v[4];
      // The words hold float bit patterns, so they are copied and not converted: 0x3F800000
      // becomes 1.0.
      memcpy(v, words, sizeof(v));
      GrModelSetSubmodelConstant(m->m_grModel, submodel, GrMatConstGetId(name), v);
    }
  };
  // Geosets use their own index as submodel index; cloths have to ask for theirs.
  for (uint32_t i = 0; i < geom->m_geosets.size(); ++i) apply(i, geom->m_geosets[i].material);
  for (uint32_t c = 0; c < geom->m_cloths.size(); ++c)
    apply(MdlClothSubmodel(geom, c), MdlClothMaterial(geom, c));
}

void MdlTexApplyParamColor(CModel* m) {
  if (!m->m_grModel) return;
  const float* p = m->m_params[0];
  // Values meant to lie in 0..1; others are clamped (a float outside the
  // integer range has no defined conversion).
  auto byte = [](float f) {
    const float v = f * 255.0f;
    // The fraction is cut off, so 0.5 gives 127. NaN fails both comparisons and becomes 0.
    return v >= 255.0f ? 255u : v > 0.0f ? uint32_t(v) : 0u;
  };
  // Alpha is fixed at 0xFF and the fourth parameter value is not read: 1.0, 0.5, 0.25 gives
  // 0xFFFF7F3F.
  const uint32_t argb = 0xFF000000u | byte(p[0]) << 16 | byte(p[1]) << 8 | byte(p[2]);
  const CModelGeometry* geom = m->m_geom;
  for (uint32_t i = 0; i < geom->m_geosets.size(); ++i) GrModelSetSubmodelColor(m->m_grModel, i, argb);
  for (uint32_t c = 0; c < geom->m_cloths.size(); ++c)
    GrModelSetSubmodelColor(m->m_grModel, MdlClothSubmodel(geom, c), argb);
}

bool ModelAreTexturesReady(const CModel* m) {
  if (s_forcedReady) return true;
  const MdlMaterialSet* set = m->m_opaqueMtls;
  if (!set) return true;  // not built: the placeholder's material is its own
  bool ready = true;
  for (const MdlGeoset& g : m->m_geom->m_geosets) {
    ASSERTMSG(g.material < set->mtlCount && set->mtls[g.material], "mtls[mtlIndex]");
    // The call stands before the && so that each geoset's material is asked, even after one was
    // found not ready.
    ready = GrMaterialIsReady(set->mtls[g.material]) && ready;
  }
  return ready;
}

void ModelSetTexturesForcedReady(uint32_t flag) { s_forcedReady += flag ? 1 : -1; }
int32_t ModelGetTexturesForcedReady() { return s_forcedReady; }

void ModelGetTexture(HModel model, uint32_t blitTexId, HGrTexture* blitTex, HGrTexture* sourceTex) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(blitTexId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
  if (blitTex) {
    HGrTexture t = m->m_blitTextures[blitTexId];
    *blitTex = t ? HandleDuplicate(t) : nullptr;
  }
  if (sourceTex) {
    HGrTexture t = m->m_geom->m_sourceBlitTexs[blitTexId];
    *sourceTex = t ? HandleDuplicate(t) : nullptr;
  }
}

void ModelSetBlitTexture(HModel model, uint32_t blitTexId, HGrTexture texture) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(blitTexId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
  CModelGeometry* geom = m->m_geom;
  const bool built = m->m_flags & MODEL_FLAG_BUILT;
  if (m->m_opaqueMtls) {
    // The flags this set gave the model are cleared while the set is still held, so none of them
    // outlives it.
    m->m_flags &= ~m->m_opaqueMtls->flags;
    MdlMtlSetRelease(geom, m->m_opaqueMtls);
    m->m_opaqueMtls = nullptr;
  }
  if (m->m_translucentMtls) {
    MdlMtlSetRelease(geom, m->m_translucentMtls);
    m->m_translucentMtls = nullptr;
  }
  // Closed only after both sets are released, because a set records the model's blit texture
  // handles.
  HandleCloseSafe(m->m_blitTextures[blitTexId]);
  m->m_blitTextures[blitTexId] = texture ? HandleDuplicate(texture) : nullptr;
  // A model that is not built has no sets: its textures wait for the build.
  if (!built) return;
  // When no texture was given, the slot is null now and this call fills it with a reference to the
  // geometry's default. It must run before the sets are made from the slots.
  MdlTexLoadTextures(geom, m->m_flags & MODEL_CREATE_TEXTURE_OPTION1, m->m_blitTextures, m->m_flags);
  MdlMtlSetAcquire(geom, int32_t(ModelEffectKey(m)), m->m_blitTextures, Projection(m),
                   &m->m_opaqueMtls, &m->m_flags);
  // Takes the translucent set's flags, so that only the opaque set affects the model's own.
  uint32_t scratch = 0;
  MdlMtlSetAcquire(geom, MDL_MTLSET_TRANSLUCENT, m->m_blitTextures, Projection(m),
                   &m->m_translucentMtls, &scratch);
  ModelApplyMaterialSet(m);
}

void ModelBlitTexture(HModel model, uint32_t blitTexId) {
  CModel* m = ModelFromHandle(model);
  ASSERTMSG(blitTexId < MODEL_NUM_TEX_BLITIDS, "blitTexId < MODEL_NUM_TEX_BLITIDS");
  HGrTexture dest = m->m_blitTextures[blitTexId], source = m->m_geom->m_defaultBlitTexs[blitTexId];
  // Does nothing unless the model has a texture in the slot and the geometry has a default for it.
  if (dest && source) GrTextureBltWhole(dest, {0, 0}, source, 0);
}

void ModelAddEffect(HModel model, uint32_t id) {
  CModel* m = Built(model);
  // The add reports false when the list stays as it was, as for id 0 or an id already present, and
  // then the material set is not rebuilt.
  if (!m || !MdlEffectIdsAdd(m->m_effectIds, id)) return;
  AfterEffectChange(m, true);
}

void ModelRemoveEffect(HModel model, uint32_t id) {
  CModel* m = Built(model);
  if (!m || !MdlEffectIdsRemove(m->m_effectIds, id)) return;
  // After a removal, the colour and the projection transform are not set again.
  AfterEffectChange(m, false);
}

void ModelSetParam(HModel model, uint32_t slot, const uint32_t values[4]) {
  CModel* m = ModelFromHandle(model);
  if (slot > 3) {
    ASSERTMSG(false, "No valid case for switch variable 'param'");
    return;
  }
  // The raw words are stored even before the build; the reactions below need a built model.
  memcpy(m->m_params[slot], values, sizeof(m->m_params[slot]));
  if (!(m->m_flags & MODEL_FLAG_BUILT)) return;
  if (slot == 0 && (m->m_flags & MODEL_FLAG_EFFECT_COLOR)) MdlTexApplyParamColor(m);
  // Slot 3 only raises a flag here, while slot 0 is applied at once if the current effect takes
  // the colour.
  if (slot == 3) m->m_flags |= MODEL_FLAG_RECOLOR;
}
