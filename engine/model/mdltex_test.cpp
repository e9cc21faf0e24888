// Material sets and a model's textures on the recording device: sharing and
// reuse of sets, the free list's trim and purge, the texture choice and
// loading, the blit, effect-id and parameter operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gr/grbuild.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/model/amet/amet.h"
#include "engine/model/amet/amet_testwriter.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlmtlset.h"
#include "engine/model/mdltex.h"
#include "engine/model/mdltexdefaults.h"

namespace {

const float kOrigin[3] = {0, 0, 0};
constexpr uint32_t kModelId = 0x500;

struct Layer {
  uint32_t path = 0;
  uint32_t blit = MDL_BLIT_NONE;
  uint32_t op = 0;
};

class MdlTex : public MdlModelFixture {
 protected:
  void TearDown() override {
    for (HandleRec* h : m_handles) HandleClose(h);
    ModelSetMaterialMode(0);
    while (ModelGetTexturesForcedReady() > 0) ModelSetTexturesForcedReady(0);
    MdlModelFixture::TearDown();
  }

  // A file-id model of `geosets` geosets and `animations` texture animations;
  // its texture names are file ids that never arrive, so textures stay on
  // their way.
  void WriteModel(uint32_t id = kModelId, unsigned geosets = 2, unsigned animations = 0) {
    MdlTestExpandedSkeleton s = Skeleton();
    s.secondaries.resize(animations);
    MdlTestExpandedGeometry g = Geometry();
    g.geosets.resize(geosets, g.geosets[0]);
    for (unsigned i = 0; i < geosets; ++i) g.geosets[i].material = uint16_t(i);
    WriteStream(id, MDL_STREAM_EXPANDED, Image(Build(g), Build(s)));
  }
  // Gives the loaded geometry texture names (file ids 0x900 + i) and one
  // layered material per entry of `materials`.
  static void SetMaterials(CModelGeometry* g, unsigned paths,
                           const std::vector<std::vector<Layer>>& materials) {
    if (g->m_materials.layered.Count()) return;
    for (unsigned i = 0; i < paths; ++i) {
      wchar name[FILE_ID_MAX_PATH];
      FileIdToPath(0x900 + i, name);
      g->m_textureNames.m_starts.Push(g->m_textureNames.m_chars.Count());
      for (unsigned c = 0; c <= StrLen(name); ++c) g->m_textureNames.m_chars.Push(name[c]);
    }
    MdlMaterials& m = g->m_materials;
    for (const std::vector<Layer>& layers : materials) {
      MdlLayeredMtl d{};
      d.shaderCount = uint32_t(layers.size());
      d.sortOrder = 2;
      m.layered.Push(d);
      for (const Layer& l : layers) {
        m.layerBlit.Push(l.blit);
        m.layerFlags.Push(0);
        m.layerTexArray.Push(0);
        m.layerKey.Push(0);
        m.layerValue.Push(0);
        m.layerOp.Push(l.op);
        m.layerPath.Push(l.path);
      }
    }
  }
  // Makes the model's drawable parts and material sets as the build does:
  // textures, the opaque and the translucent set, one submodel per geoset.
  static void BuildSets(HModel handle) {
    CModel* m = Object(handle);
    if (m->m_flags & MODEL_FLAG_BUILT) return;
    HandleCloseSafe(m->m_grModel);
    CModelGeometry* g = m->m_geom;
    MdlTexLoadTextures(g, m->m_flags & MODEL_CREATE_TEXTURE_OPTION1, m->m_blitTextures, m->m_flags);
    const int32_t projection = int32_t(m->m_skel->m_secondaries.size());
    MdlMtlSetAcquire(g, int32_t(ModelEffectKey(m)), m->m_blitTextures, projection, &m->m_opaqueMtls,
                     &m->m_flags);
    uint32_t scratch = 0;
    MdlMtlSetAcquire(g, MDL_MTLSET_TRANSLUCENT, m->m_blitTextures, projection,
                     &m->m_translucentMtls, &scratch);
    std::vector<HandleRec*> geosets, materials;
    for (const MdlGeoset& geoset : g->m_geosets) {
      geosets.push_back(GrBuildBoxGeoset({0, 0, 0}, {1, 1, 1}));
      materials.push_back(m->m_opaqueMtls->mtls[geoset.material]);
    }
    m->m_grModel = GrModelCreate(uint32_t(geosets.size()), geosets.data(), materials.data(), nullptr,
                                 nullptr);
    for (HandleRec* h : geosets) HandleClose(h);
    m->m_flags |= MODEL_FLAG_BUILT;
  }
  // A built model of the file with the materials.
  HModel Create(uint32_t flags = 0, const HGrTexture* blits = nullptr, uint32_t id = kModelId) {
    HModel model = ModelCreate(IdPath(id).c_str(), kOrigin, flags, blits);
    SetMaterials(Object(model)->m_geom, m_paths, m_materials);
    BuildSets(model);
    return model;
  }
  HGrTexture Keep(HGrTexture t) {
    m_handles.push_back(t);
    return t;
  }
  // The material of a set, as the interned device object.
  static CGrMaterial* Mtl(const MdlMaterialSet* set, uint32_t i) {
    return GrMaterialFromHandle(set->mtls[i]);
  }
  // The interned one-layer material over the texture (flags as the set's).
  CGrMaterial* Expect(HGrTexture texture, uint32_t mtlFlags) {
    const uint32_t op = 0, flags = 0;
    const int32_t texArray = 0, value = 0;
    HGrMaterial m = MdlMtlCreateFiltered(1, &texture, &op, &flags, &texArray, &value, mtlFlags, 2);
    m_handles.push_back(m);
    return GrMaterialFromHandle(m);
  }
  static std::vector<uint8_t> Ids(HModel model) {
    const uint8_t* ids = Object(model)->m_effectIds;
    return {ids[0], ids[1], ids[2], ids[3]};
  }

  unsigned m_paths = 2;
  std::vector<std::vector<Layer>> m_materials = {{{0}}, {{1}}};
  std::vector<HandleRec*> m_handles;
};

TEST(MdlEffectIds, InsertionKeepsTheIdsSortedLargestFirst) {
  struct Case {
    std::vector<uint8_t> before;
    bool add;
    uint32_t id;
    std::vector<uint8_t> after;
    bool changed;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, true, 3, {3, 0, 0, 0}, true},
      {{3, 0, 0, 0}, true, 9, {9, 3, 0, 0}, true},
      {{9, 3, 0, 0}, true, 5, {9, 5, 3, 0}, true},
      {{9, 5, 3, 0}, true, 3, {9, 5, 3, 0}, false},
      {{9, 5, 3, 0}, true, 0, {9, 5, 3, 0}, false},
      {{9, 5, 3, 0}, false, 9, {5, 3, 0, 0}, true},
      {{9, 5, 3, 0}, false, 7, {9, 5, 3, 0}, false},
      {{9, 5, 3, 0}, false, 0, {9, 5, 3, 0}, false},
      {{9, 7, 5, 3}, true, 6, {9, 7, 6, 5}, true},
      {{9, 7, 5, 3}, true, 2, {9, 7, 5, 3}, false},
      {{9, 7, 5, 3}, true, 10, {10, 9, 7, 5}, true},
      {{9, 7, 5, 3}, false, 3, {9, 7, 5, 0}, true},
  };
  for (const Case& c : cases) {
    uint8_t ids[4];
    memcpy(ids, c.before.data(), 4);
    const bool changed = c.add ? MdlEffectIdsAdd(ids, c.id) : MdlEffectIdsRemove(ids, c.id);
    EXPECT_EQ(changed, c.changed) << (c.add ? "add " : "remove ") << c.id;
    EXPECT_EQ(std::vector<uint8_t>(ids, ids + 4), c.after) << (c.add ? "add " : "remove ") << c.id;
  }
}

TEST_F(MdlTex, EffectIdsOfABuiltModelFormItsKeyAndItsOpaqueSet) {
  WriteModel();
  HModel model = Create();
  // Without an effects table every effect key gives the fallback material.
  TestLogCapture log;
  ModelAddEffect(model, 3);
  ModelAddEffect(model, 9);
  ModelAddEffect(model, 5);
  EXPECT_EQ(Ids(model), (std::vector<uint8_t>{9, 5, 3, 0}));
  EXPECT_EQ(ModelEffectKey(Object(model)), 0x030509u);
  EXPECT_EQ(Object(model)->m_opaqueMtls->type, 0x030509);
  MdlMaterialSet* before = Object(model)->m_opaqueMtls;
  ModelAddEffect(model, 3);  // present: nothing changes
  EXPECT_EQ(Object(model)->m_opaqueMtls, before);
  ModelRemoveEffect(model, 9);
  EXPECT_EQ(Ids(model), (std::vector<uint8_t>{5, 3, 0, 0}));
  EXPECT_EQ(Object(model)->m_opaqueMtls->type, 0x0305);
  EXPECT_TRUE(log.Contains(u"no effect found for 0x30509"));
  EXPECT_EQ(Mtl(Object(model)->m_opaqueMtls, 0), GrMaterialFromHandle(MdlMtlGetDefault(MDL_MTL_FALLBACK)));
  // A model that is not built keeps its ids.
  HModel unbuilt = ModelCreate(IdPath(kModelId).c_str(), kOrigin, 0, nullptr);
  if (!(Object(unbuilt)->m_flags & MODEL_FLAG_BUILT)) {
    ModelAddEffect(unbuilt, 4);
    EXPECT_EQ(Ids(unbuilt), (std::vector<uint8_t>{0, 0, 0, 0}));
  }
  HandleClose(unbuilt);
  HandleClose(model);
}

TEST_F(MdlTex, EqualModelsShareOneOpaqueSet) {
  WriteModel();
  HModel a = Create(), b = Create();
  MdlMaterialSet* set = Object(a)->m_opaqueMtls;
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(Object(b)->m_opaqueMtls, set);
  EXPECT_EQ(set->refCount, 2u);
  EXPECT_EQ(Object(a)->m_translucentMtls, Object(b)->m_translucentMtls);
  EXPECT_NE(Object(a)->m_translucentMtls, set);
  EXPECT_EQ(Object(a)->m_translucentMtls->type, MDL_MTLSET_TRANSLUCENT);
  // Another creation flag that enters the key gives another set.
  HModel c = Create(MODEL_CREATE_TEXTURE_OPTION2);
  EXPECT_NE(Object(c)->m_opaqueMtls, set);
  EXPECT_EQ(Object(c)->m_opaqueMtls->mtlFlags, 0x802u);
  HandleClose(c);
  HandleClose(a);
  EXPECT_EQ(set->refCount, 1u);
  EXPECT_EQ(Object(b)->m_opaqueMtls, set);
  HandleClose(b);
}

TEST_F(MdlTex, AReleasedSetIsReusedWithinTenSecondsAndTrimmedAfter) {
  WriteModel();
  HModel keep = Create(MODEL_CREATE_TEXTURE_OPTION2);  // keeps the geometry loaded
  HModel a = Create();
  MdlMaterialSet* set = Object(a)->m_opaqueMtls;
  HandleClose(a);
  // Its opaque set; the translucent set's key holds no creation flag, so the
  // kept model shares it.
  EXPECT_EQ(MdlMtlSetFreeCount(), 1u);
  MdlMtlSetTrim(MDL_MTLSET_KEEP_UNITS - 1);
  HModel b = Create();
  EXPECT_EQ(Object(b)->m_opaqueMtls, set);
  EXPECT_EQ(set->refCount, 1u);
  EXPECT_EQ(MdlMtlSetFreeCount(), 0u);
  HandleClose(b);
  const unsigned live = MdlMtlSetLiveCount();
  MdlMtlSetTrim(MDL_MTLSET_KEEP_UNITS - 1);
  EXPECT_EQ(MdlMtlSetLiveCount(), live);
  MdlMtlSetTrim(1);
  EXPECT_EQ(MdlMtlSetFreeCount(), 0u);
  EXPECT_EQ(MdlMtlSetLiveCount(), live - 1);
  HandleClose(keep);
}

TEST_F(MdlTex, AMaterialModeChangePurgesTheFreeSets) {
  WriteModel();
  HModel keep = Create(MODEL_CREATE_TEXTURE_OPTION2);
  HandleClose(Create());
  EXPECT_EQ(MdlMtlSetFreeCount(), 1u);
  ModelSetMaterialMode(0);  // no change: nothing purged
  EXPECT_EQ(MdlMtlSetFreeCount(), 1u);
  ModelSetMaterialMode(1);
  EXPECT_EQ(MdlMtlSetFreeCount(), 0u);
  EXPECT_EQ(MdlMtlSetLiveCount(), 2u);  // the kept model's
  EXPECT_EQ(ModelGetMaterialMode(), 1u);
  HandleClose(keep);
}

TEST_F(MdlTex, TheForcedReadyCounterDrawsBeforeTexturesLoad) {
  WriteModel();
  HModel waiting = Create();
  EXPECT_FALSE(ModelAreTexturesReady(Object(waiting)));
  EXPECT_EQ(Object(waiting)->m_opaqueMtls->mtlFlags, 2u);
  ModelSetTexturesForcedReady(1);
  EXPECT_TRUE(ModelAreTexturesReady(Object(waiting)));
  // Sets made now do not wait for textures ...
  HModel forced = Create(MODEL_CREATE_TEXTURE_OPTION2);
  MdlMaterialSet* set = Object(forced)->m_opaqueMtls;
  EXPECT_EQ(set->mtlFlags, 0x800u);
  ModelSetTexturesForcedReady(0);
  // ... and keep their key: their materials are ready, the waiting model's not.
  EXPECT_EQ(set->mtlFlags, 0x800u);
  EXPECT_TRUE(ModelAreTexturesReady(Object(forced)));
  EXPECT_FALSE(ModelAreTexturesReady(Object(waiting)));
  // A model made now gets a set that waits again.
  HModel later = Create(MODEL_CREATE_TEXTURE_OPTION2);
  EXPECT_NE(Object(later)->m_opaqueMtls, set);
  EXPECT_EQ(Object(later)->m_opaqueMtls->mtlFlags, 0x802u);
  // Creation flag 0x20 never waits.
  HModel noWait = Create(MODEL_CREATE_NO_TEXTURE_WAIT);
  EXPECT_TRUE(ModelAreTexturesReady(Object(noWait)));
  for (HModel m : {waiting, forced, later, noWait}) HandleClose(m);
}

TEST_F(MdlTex, TextureChoiceOfALayer) {
  // Material 0: path index equal to the path count; 1: blit id 6 (base
  // texture 1); 2: blit slot 2 from path 0 with a source texture in path 1;
  // 3: blit slot 3 from the last path with bit 0x20: no source texture.
  m_materials = {{{2}}, {{1, 6}}, {{0, 2 | MDL_BLIT_SOURCE}}, {{1, 3 | MDL_BLIT_SOURCE}}};
  WriteModel(kModelId, 4);
  HModel model = Create();
  CModel* m = Object(model);
  CModelGeometry* g = m->m_geom;
  const MdlMaterialSet* set = m->m_opaqueMtls;
  EXPECT_EQ(Mtl(set, 0), Expect(MdlTexGetDefault(MDL_TEX_MISSING), 2));
  ASSERT_NE(g->m_baseTexs[1], nullptr);
  EXPECT_EQ(g->m_baseTexs[0], nullptr);  // only blit slots read path 0
  EXPECT_EQ(Mtl(set, 1), Expect(g->m_baseTexs[1], 2));
  ASSERT_NE(g->m_defaultBlitTexs[2], nullptr);
  ASSERT_NE(g->m_sourceBlitTexs[2], nullptr);
  ASSERT_NE(m->m_blitTextures[2], nullptr);
  EXPECT_EQ(Mtl(set, 2), Expect(m->m_blitTextures[2], 2));
  EXPECT_NE(g->m_defaultBlitTexs[3], nullptr);
  EXPECT_EQ(g->m_sourceBlitTexs[3], nullptr);
  // ModelGetTexture gives new handles of both, and none where there is none.
  HGrTexture blit = nullptr, source = nullptr;
  ModelGetTexture(model, 2, &blit, &source);
  EXPECT_EQ(GrTextureRefFromHandle(blit), GrTextureRefFromHandle(m->m_blitTextures[2]));
  EXPECT_EQ(GrTextureRefFromHandle(source), GrTextureRefFromHandle(g->m_sourceBlitTexs[2]));
  HandleClose(blit);
  HandleClose(source);
  ModelGetTexture(model, 3, nullptr, &source);
  EXPECT_EQ(source, nullptr);
  ModelGetTexture(model, 5, &blit, nullptr);
  EXPECT_EQ(blit, nullptr);
  EXPECT_ASSERTS(ModelGetTexture(model, 6, &blit, nullptr), "blitTexId < MODEL_NUM_TEX_BLITIDS");
  HandleClose(model);
}

TEST_F(MdlTex, WithoutDefaultBlitsAModelTakesTheLoadedDefaultOrAsserts) {
  m_materials = {{{0, 1}}, {{1}}};
  WriteModel();
  // Nothing loaded the default yet: a caller error.
  EXPECT_ASSERTS(Create(MODEL_CREATE_NO_BLIT_TEXTURES), "m_defaultBlitTexs[blitTexId]");
  // Given every slot, the model loads no default.
  const uint32_t red = 0xFFFF0000;
  HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
  blits[1] = Keep(GrBuildColorTexture(&red));
  HModel given = Create(MODEL_CREATE_NO_BLIT_TEXTURES, blits);
  EXPECT_EQ(Object(given)->m_geom->m_defaultBlitTexs[1], nullptr);
  // Once another model loaded it, the model takes a reference to it.
  HModel loader = Create();
  HModel taking = Create(MODEL_CREATE_NO_BLIT_TEXTURES);
  CModelGeometry* g = Object(taking)->m_geom;
  ASSERT_NE(g->m_defaultBlitTexs[1], nullptr);
  EXPECT_EQ(GrTextureRefFromHandle(Object(taking)->m_blitTextures[1])->Data(),
            GrTextureRefFromHandle(g->m_defaultBlitTexs[1])->Data());
  for (HModel m : {given, loader, taking}) HandleClose(m);
}

TEST_F(MdlTex, RefusedTextureNamesDrawTheMissingTexture) {
  m_materials = {{{0}}, {{1}}};
  WriteModel();
  HModel model = ModelCreate(IdPath(kModelId).c_str(), kOrigin, 0, nullptr);
  CModelGeometry* g = Object(model)->m_geom;
  SetMaterials(g, 1, m_materials);
  const std::u16string bad = u"../../outside.dds";
  g->m_textureNames.m_starts.Push(g->m_textureNames.m_chars.Count());
  for (char16_t c : bad) g->m_textureNames.m_chars.Push(c);
  g->m_textureNames.m_chars.Push(0);
  TestLogCapture log;
  BuildSets(model);
  EXPECT_TRUE(log.Contains(u"refused texture name '../../outside.dds'"));
  EXPECT_EQ(GrTextureRefFromHandle(g->m_baseTexs[1]),
            GrTextureRefFromHandle(MdlTexGetDefault(MDL_TEX_MISSING)));
  EXPECT_EQ(Mtl(Object(model)->m_opaqueMtls, 1), Expect(MdlTexGetDefault(MDL_TEX_MISSING), 2));
  HandleClose(model);
}

TEST_F(MdlTex, SetBlitTextureReplacesAndRestoresTheSlot) {
  m_materials = {{{0, 1}}, {{1}}};
  WriteModel();
  HModel model = Create();
  CModel* m = Object(model);
  CModelGeometry* g = m->m_geom;
  ASSERT_NE(g->m_defaultBlitTexs[1], nullptr);
  // The model's slot is a texture of its own on the geometry's image.
  EXPECT_NE(m->m_blitTextures[1], g->m_defaultBlitTexs[1]);
  EXPECT_EQ(GrTextureRefFromHandle(m->m_blitTextures[1])->Data(),
            GrTextureRefFromHandle(g->m_defaultBlitTexs[1])->Data());
  const uint32_t red = 0xFFFF0000;
  HGrTexture dyed = Keep(GrBuildColorTexture(&red));
  MdlMaterialSet* oldOpaque = m->m_opaqueMtls;
  ModelSetBlitTexture(model, 1, dyed);
  EXPECT_EQ(GrTextureRefFromHandle(m->m_blitTextures[1]), GrTextureRefFromHandle(dyed));
  EXPECT_NE(m->m_opaqueMtls, oldOpaque);
  EXPECT_EQ(m->m_opaqueMtls->blitTexs[1], m->m_blitTextures[1]);
  EXPECT_EQ(Mtl(m->m_opaqueMtls, 0), Expect(dyed, 2));
  EXPECT_EQ(m->m_translucentMtls->blitTexs[1], m->m_blitTextures[1]);
  EXPECT_EQ(GrModelFromHandle(m->m_grModel)->m_submodel[0].material, Mtl(m->m_opaqueMtls, 0));
  EXPECT_EQ(MdlMtlSetLiveCount(), 4u);  // the old two wait on the free list
  // None: the slot takes the geometry's default again.
  ModelSetBlitTexture(model, 1, nullptr);
  ASSERT_NE(m->m_blitTextures[1], nullptr);
  EXPECT_EQ(GrTextureRefFromHandle(m->m_blitTextures[1])->Data(),
            GrTextureRefFromHandle(g->m_defaultBlitTexs[1])->Data());
  EXPECT_EQ(Mtl(m->m_opaqueMtls, 0), Expect(m->m_blitTextures[1], 2));
  HandleClose(model);
}

TEST_F(MdlTex, BlitTexturePutsTheGeometryImageBack) {
  m_materials = {{{0, 0}}, {{1}}};
  WriteModel();
  HModel model = Create();
  CModel* m = Object(model);
  CModelGeometry* g = m->m_geom;
  // The geometry's image has alpha 0x60; the model's own texture 0xA0.
  const uint32_t image = 0x60FF0000, dyed = 0xA000FF00;
  HandleClose(g->m_defaultBlitTexs[0]);
  g->m_defaultBlitTexs[0] = GrBuildColorTextureEx(&image, GR_TEXTURE_ENABLE_MODIFICATION);
  HGrTexture own = Keep(GrBuildColorTextureEx(&dyed, GR_TEXTURE_ENABLE_MODIFICATION));
  ModelSetBlitTexture(model, 0, own);
  EXPECT_EQ(GrTextureSampleAlpha(own, {0.5f, 0.5f}, 0), 0xA0u);
  ModelBlitTexture(model, 4);  // no blit texture of that id: nothing
  ModelBlitTexture(model, 0);
  EXPECT_EQ(GrTextureSampleAlpha(m->m_blitTextures[0], {0.5f, 0.5f}, 0), 0x60u);
  EXPECT_ASSERTS(ModelBlitTexture(model, 6), "blitTexId < MODEL_NUM_TEX_BLITIDS");
  HandleClose(model);
}

TEST_F(MdlTex, SetParamStoresAndRecolours) {
  WriteModel();
  HModel model = Create();
  CModel* m = Object(model);
  const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  uint32_t words[4];
  memcpy(words, colour, sizeof(words));
  ModelSetParam(model, 2, words);
  EXPECT_EQ(memcmp(m->m_params[2], colour, sizeof(colour)), 0);
  EXPECT_FALSE(m->m_flags & MODEL_FLAG_RECOLOR);
  ModelSetParam(model, 3, words);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_RECOLOR);
  EXPECT_ASSERTS(ModelSetParam(model, 4, words), "No valid case for switch variable 'param'");
  // Slot 0 colours the submodels only while an effect takes the model colour;
  // values outside 0..1 are clamped.
  const float wild[4] = {2.0f, -1.0f, NAN, 1.0f};
  memcpy(words, wild, sizeof(words));
  CGrModel* gr = GrModelFromHandle(m->m_grModel);
  const uint32_t before = gr->m_submodel[0].color;
  ModelSetParam(model, 0, words);
  EXPECT_EQ(gr->m_submodel[0].color, before);
  m->m_flags |= MODEL_FLAG_EFFECT_COLOR;
  ModelSetParam(model, 0, words);
  EXPECT_EQ(gr->m_submodel[0].color, 0xFFFF0000u);
  EXPECT_EQ(gr->m_submodel[1].color, 0xFFFF0000u);
  HandleClose(model);
}

// An effects table whose key 7 adds a projection layer (record flag bit 1)
// taking the model colour (bit 0).
class MdlTexEffects : public MdlTex {
 protected:
  void SetUp() override {
    MdlTex::SetUp();
    AmetTestFile f;
    f.ids = true;
    f.colors = {0xFF00FF00};
    AmetTestEffect e;
    e.key = 7;
    e.flags = MDL_EFFECT_TAKES_COLOR | MDL_EFFECT_PROJECTION;
    AmetTestLayer l;
    l.type = 0;  // the colour texture
    e.layers.push_back(l);
    // The binary material named by file id 0x321 is replaced, with a value
    // constant and an animated one.
    f.nameIds = {0x321};
    f.constNames = {"mdlTestValue", "mdlTestAnimated"};
    f.values = {{0x3F800000, 0x40000000, 0x40400000, 0x40800000}};
    AmetTestEntry entry;
    entry.replacementId = 0x7001;
    entry.consts = {{0, MDL_EFFECT_CONST_VALUE, 0}, {1, MDL_EFFECT_CONST_ANIMATED, 1}};
    e.entries = {entry};
    f.effects.push_back(e);
    const std::string bytes = CAmetTestWriter::Write(f);
    WriteStream(0x600, 0, MdlBytes(bytes.begin(), bytes.end()));
    ModelEffectsSetup(0x600, nullptr);
    ASSERT_TRUE(MdlEffectGetTable(0)->valid);
  }
};

TEST_F(MdlTexEffects, AProjectionEffectStoresTheFixedTransformInItsSlot) {
  WriteModel(kModelId, 2, 3);  // three texture animations
  HModel model = Create();
  CModel* m = Object(model);
  const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  uint32_t words[4];
  memcpy(words, colour, sizeof(words));
  ModelSetParam(model, 0, words);
  ModelAddEffect(model, 7);
  EXPECT_EQ(m->m_opaqueMtls->type, 7);
  EXPECT_EQ(m->m_opaqueMtls->flags, MODEL_FLAG_EFFECT_COLOR | MODEL_FLAG_EFFECT_PROJECTION);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_EFFECT_PROJECTION);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_EFFECT_COLOR);
  // The slot after the three animated ones holds scale (0.5, -0.5) and offset 0.5.
  GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
  GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0.0f});
  GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1.0f});
  const GrMatrix expected = *GrTransformGetTop(GR_TRANSFORM_TEXTURE);
  uint32_t count = 0;
  const GrMatrix* slots = IGrModelGetTextureTransforms(GrModelFromHandle(m->m_grModel), &count);
  ASSERT_GT(count, 3u);
  EXPECT_EQ(memcmp(slots[3].m, expected.m, sizeof(expected.m)), 0);
  EXPECT_FLOAT_EQ(slots[3].m[0][0], 0.5f);
  EXPECT_FLOAT_EQ(slots[3].m[1][1], -0.5f);
  // Parameter 0 coloured the geoset submodels: 255, 127, 63.
  CGrModel* gr = GrModelFromHandle(m->m_grModel);
  EXPECT_EQ(gr->m_submodel[0].color, 0xFFFF7F3Fu);
  EXPECT_EQ(gr->m_submodel[1].color, 0xFFFF7F3Fu);
  // Removing the effect drops the bits with the set.
  ModelRemoveEffect(model, 7);
  EXPECT_FALSE(m->m_flags & (MODEL_FLAG_EFFECT_PROJECTION | MODEL_FLAG_EFFECT_COLOR));
  HandleClose(model);
}

TEST_F(MdlTexEffects, BinaryEffectEntriesBindValueConstantsAndListAnimatedOnes) {
  WriteModel();
  HModel model = ModelCreate(IdPath(kModelId).c_str(), kOrigin, 0, nullptr);
  CModelGeometry* g = Object(model)->m_geom;
  // Material 0 layered; material 1 binary, the replaced file with three
  // constants of its own.
  m_materials = {{{0}}};
  SetMaterials(g, m_paths, m_materials);
  wchar name[FILE_ID_MAX_PATH];
  FileIdToPath(0x321, name);
  g->m_materialNames.m_starts.Push(0);
  for (unsigned c = 0; c <= StrLen(name); ++c) g->m_materialNames.m_chars.Push(name[c]);
  MdlBinaryMtl d{};
  d.flags2 = 1;
  d.constFirst = 1;
  d.constEnd = 3;
  g->m_materials.binary.Push(d);
  for (uint32_t i = 0; i < 3; ++i) g->m_materials.consts.Push({0, 0, 0});
  BuildSets(model);
  CModel* m = Object(model);
  // Without an effect the material's own constants are animated.
  const MdlMaterialSet* plain = m->m_opaqueMtls;
  EXPECT_EQ(plain->constFirst[1], 0u);
  EXPECT_EQ(plain->constEnd[1], 2u);
  EXPECT_EQ(std::vector<uint32_t>(plain->animatedConsts.begin(), plain->animatedConsts.end()),
            (std::vector<uint32_t>{1, 2}));
  ModelAddEffect(model, 7);
  const MdlMaterialSet* set = m->m_opaqueMtls;
  ASSERT_NE(set->effectEntries[1], nullptr);
  // The entry's animated constant: value index 1 + the material's first, 1.
  EXPECT_EQ(std::vector<uint32_t>(set->animatedConsts.begin(), set->animatedConsts.end()),
            (std::vector<uint32_t>{2}));
  // The value constant is set on the binary material's submodel only.
  CGrModel* gr = GrModelFromHandle(m->m_grModel);
  ASSERT_EQ(gr->m_submodel[1].constantCount, 1u);
  EXPECT_EQ(gr->m_submodel[1].constants[0].key, GrMatConstGetId("mdlTestValue"));
  const float want[4] = {1, 2, 3, 4};
  EXPECT_EQ(memcmp(gr->m_submodel[1].constants[0].value, want, sizeof(want)), 0);
  EXPECT_EQ(gr->m_submodel[0].constantCount, 0u);
  // The submodels draw with the new set's materials.
  EXPECT_EQ(gr->m_submodel[1].material, GrMaterialFromHandle(set->mtls[1]));
  HandleClose(model);
}

TEST_F(MdlTex, SubmodelsTakeTheTranslucentSetBelowFullOpacity) {
  WriteModel();
  HModel model = Create();
  CModel* m = Object(model);
  CGrModel* gr = GrModelFromHandle(m->m_grModel);
  m->m_appliedOpacity = 128;
  ModelApplyMaterialSet(m);
  EXPECT_EQ(gr->m_submodel[0].material, Mtl(m->m_translucentMtls, 0));
  EXPECT_EQ(gr->m_submodel[1].material, Mtl(m->m_translucentMtls, 1));
  m->m_flags |= MODEL_FLAG_EFFECT_COLOR;  // an effect taking the colour keeps the opaque set
  ModelApplyMaterialSet(m);
  EXPECT_EQ(gr->m_submodel[1].material, Mtl(m->m_opaqueMtls, 1));
  m->m_flags &= ~uint32_t(MODEL_FLAG_EFFECT_COLOR);
  m->m_appliedOpacity = 255;
  ModelApplyMaterialSet(m);
  EXPECT_EQ(gr->m_submodel[0].material, Mtl(m->m_opaqueMtls, 0));
  HandleClose(model);
}

TEST_F(MdlTexEffects, RefillingTheTablesPurgesFreeSetsAndAssertsOnLiveOnes) {
  WriteModel();
  HandleClose(Create());
  EXPECT_GT(MdlMtlSetFreeCount(), 0u);
  ModelEffectsSetup(0x600, nullptr);
  EXPECT_EQ(MdlMtlSetLiveCount(), 0u);
  HModel model = Create();
  EXPECT_ASSERTS(ModelEffectsSetup(0x600, nullptr), "no material set may live");
  HandleClose(model);
}

}  // namespace
