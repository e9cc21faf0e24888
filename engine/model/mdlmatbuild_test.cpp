// Material construction on the recording device: each builder's result is
// checked as the interned material that the device's creation call gives for
// the arguments the builder must pass.
#include "engine/model/mdlmatbuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/os/ospath.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/path.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/model/amet/amet.h"
#include "engine/model/amet/amet_testwriter.h"
#include "engine/model/mdlname.h"
#include "engine/model/mdltexdefaults.h"
#include "platform/d3d9/d3d9pshader.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Test rows are brace-initialised in field order, so {13, 0, 1} is op 13, no flags, path 1. The
// defaults then give no blit slot, coordinate set 0 and value 0.
struct Layer {
  uint32_t op = 0;
  uint32_t flags = 0;
  uint32_t path = 0;
  uint32_t blit = MDL_BLIT_NONE;
  int32_t texArray = 0;
  int32_t value = 0;
};

// Fixture for tests that build a material twice, once through the builder and once by a direct
// device call, and compare the objects behind the two handles. Handles passed to Keep stay open
// until TearDown.
class MdlMatBuild : public GrDeviceFixture {
 protected:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    m_device = CreateValidated();
    // The material mode is not part of the fixture, so it is set here and again in TearDown;
    // otherwise a test that selects mode 1 would change what later tests build.
    ModelSetMaterialMode(0);
    unsigned error = 0;
    m_archive = FileArchiveOpen(TestWidePath(TestMakeDir("mtl") + "/content.dat").c_str(),
                                FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, m_archive);
    FileArchiveSetDefault(m_archive);
    // Three textures of different colours, so a builder that picks the wrong one yields a
    // different material. Paths 0 to 2 are valid, and 3 is the first that gives the missing
    // texture.
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t argb = 0xff000010 + i;
      m_base.push_back(GrBuildColorTexture(&argb));
    }
    m_source.fileName = u"/models/m.mdl";
    m_source.pathCount = uint32_t(m_base.size());
    // The source borrows this storage, so m_base must not grow after this point.
    m_source.baseTexs = m_base.data();
  }
  // Material handles go first, then the textures, the effect table and the shared defaults, all
  // while the device still exists. The default archive is unset before its handle is closed, so
  // the default does not refer to a closed archive.
  void TearDown() override {
    for (HandleRec* h : m_handles) HandleClose(h);
    for (HGrTexture t : m_base) HandleClose(t);
    m_materials.Clear();
    ModelEffectsClear(&m_table);
    MdlTexShutdown();
    ModelSetMaterialMode(0);
    FileArchiveSetDefault(nullptr);
    HandleCloseSafe(m_archive);
    GrDeviceFixture::TearDown();
  }
  // The capability metric is set for a particular mode, so a device whose current mode is not
  // below GR_MODES is first put into windowed mode. A second call in the same test only replaces
  // the bits.
  void SetCaps(uint32_t caps) {
    if (GrDeviceGetMode(m_device) >= GR_MODES) GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, caps);
  }
  // Adds a layered material; returns its index.
  uint32_t AddLayered(std::vector<Layer> layers, uint32_t flags = 0, uint32_t sortOrder = 2,
                      uint32_t pixelShaderId = 0) {
    // Value initialisation leaves flags2 and the animation fields at 0; the remaining fields come
    // from the arguments.
    MdlLayeredMtl d{};
    d.flags = flags;
    d.shaderCount = uint32_t(layers.size());
    d.sortOrder = sortOrder;
    d.pixelShaderId = pixelShaderId;
    m_materials.layered.Push(d);
    // One entry goes into each of the seven arrays per layer, which keeps them parallel. The
    // builder finds a material's first layer by summing earlier layer counts: after a two-layer
    // material, the next one starts at entry 2.
    for (const Layer& l : layers) {
      m_materials.layerBlit.Push(l.blit);
      m_materials.layerFlags.Push(l.flags);
      m_materials.layerTexArray.Push(l.texArray);
      m_materials.layerKey.Push(0);
      m_materials.layerValue.Push(l.value);
      m_materials.layerOp.Push(l.op);
      m_materials.layerPath.Push(l.path);
    }
    return m_materials.layered.Count() - 1;
  }
  // Takes over a handle the caller owns and passes it through, so creation calls can be wrapped
  // inside an expectation. A handle given to Keep must not be closed by the test as well.
  HGrMaterial Keep(HGrMaterial m) {
    m_handles.push_back(m);
    return m;
  }
  // Two creations with the same arguments give different handles but one object, so tests compare
  // this pointer and not the handles. A null handle gives null.
  static CGrMaterial* Obj(HGrMaterial m) { return m ? GrMaterialFromHandle(m) : nullptr; }
  // The builder only holds references to the descriptions and the source, so a temporary per call
  // suffices and sees whatever the test has added or changed by then.
  CMdlMtlBuilder Builder() { return CMdlMtlBuilder(m_materials, m_source); }
  // The expected layered material over base textures.
  HGrMaterial Expect(const std::vector<Layer>& layers, uint32_t flags, uint32_t sortOrder,
                     std::vector<uint32_t> layerFlags = {}) {
    // Calls the device directly, without the mode filter or the sort rule, so callers spell out
    // the final flags and sort order. The path indexes m_base unmasked and must be 0 to 2. A
    // non-empty layerFlags replaces the flags of all the layers and needs one entry per layer.
    std::vector<HGrTexture> t;
    std::vector<uint32_t> ops, f;
    std::vector<int32_t> a, v;
    for (size_t i = 0; i < layers.size(); ++i) {
      t.push_back(m_base[layers[i].path]);
      ops.push_back(layers[i].op);
      f.push_back(layerFlags.empty() ? layers[i].flags : layerFlags[i]);
      a.push_back(layers[i].texArray);
      v.push_back(layers[i].value);
    }
    return Keep(GrMaterialCreate(uint32_t(layers.size()), t.data(), ops.data(), f.data(), a.data(),
                                 v.data(), flags, sortOrder));
  }

  HGrDevice m_device = nullptr;
  std::vector<HGrTexture> m_base;
  std::vector<HandleRec*> m_handles;
  MdlMaterials m_materials;
  MdlTexSource m_source;
  // Empty until a test loads a file into it, so a lookup with a nonzero key finds nothing at
  // first.
  MdlEffectTable m_table;
  HArchive m_archive = nullptr;
};

TEST_F(MdlMatBuild, TextureChoiceRule) {
  HGrTexture blits[6] = {};
  const uint32_t argb = 0xff0000ff;
  blits[2] = GrBuildColorTexture(&argb);
  // The array is borrowed from this stack frame, so it may only be used for choices made within
  // this test.
  m_source.blitTexs = blits;
  EXPECT_EQ(MdlTexGetDefault(MDL_TEX_MISSING), MdlTexChoose(m_source, 3, 6));
  // 0x83 & 0x7F is 3, which is not below the path count of 3. Blit slot 2 does hold a texture, so
  // this shows that the path is checked before the blit slot.
  EXPECT_EQ(MdlTexGetDefault(MDL_TEX_MISSING), MdlTexChoose(m_source, 0x83, 2));
  EXPECT_EQ(m_base[1], MdlTexChoose(m_source, 1, 6));
  EXPECT_EQ(m_base[1], MdlTexChoose(m_source, 0x81, 0x3F));  // blit 31: none
  EXPECT_EQ(m_base[1], MdlTexChoose(m_source, 1, 3));        // slot 3 empty
  // 0x22 & 0x1F is 2: the source bit 0x20 is masked off and the filled slot wins over base texture
  // 1.
  EXPECT_EQ(blits[2], MdlTexChoose(m_source, 1, 0x22));
  HandleClose(blits[2]);
}

TEST_F(MdlMatBuild, SortRule) {
  // Each row is sort order, first op, expected result. The last row shows that an incoming sort
  // order of 15 has no meaning of its own: with op 14 it becomes 11.
  const uint32_t cases[][3] = {{11, 0, 15}, {2, 1, 15}, {2, 2, 15}, {0, 7, 15},
                               {0, 8, 15},  {2, 0, 11}, {0, 3, 11}, {15, 14, 11}};
  for (const auto& c : cases) EXPECT_EQ(c[2], MdlMtlSortRule(c[0], c[1])) << c[0] << " " << c[1];
}

TEST_F(MdlMatBuild, ModeFilter) {
  // Only the first layer has both 0x2 and 0x20. In mode 1 its flags become (0x22 & ~0x2) | 0x4 =
  // 0x24, while the second layer stays 0.
  const std::vector<Layer> layers = {{0, 0x22, 0}, {13, 0, 1}};
  const uint32_t i = AddLayered(layers, 0x80, 2);
  // The material flags are the description's 0x80 combined with the set's 0x2, hence 0x82 here and
  // 0x2082 once the mode filter adds 0x2000.
  HGrMaterial mode0 = Keep(Builder().Layered(i, 0, 0, 2, &m_table, nullptr));
  EXPECT_EQ(Obj(Expect(layers, 0x82, 2)), Obj(mode0));
  ModelSetMaterialMode(1);
  HGrMaterial mode1 = Keep(Builder().Layered(i, 0, 0, 2, &m_table, nullptr));
  EXPECT_EQ(Obj(Expect(layers, 0x2082, 2, {0x24, 0})), Obj(mode1));
}

TEST_F(MdlMatBuild, TwoLayerProgramWithoutProgramsIsOnePassOfLayerOne) {
  // Without the programs bit, pixel shader id 1 cannot use a program or a built-in file, which
  // leaves the multi-pass fallback.
  SetCaps(0);
  const std::vector<Layer> layers = {{0, 0x21, 0, 6, 0, 0}, {13, 0x80, 1, 6, 0, 4}};
  const uint32_t i = AddLayered(layers, 0, 2, 1);
  HGrMaterial m = Keep(Builder().Layered(i, 0, 0, 2, &m_table, nullptr));
  // Everything per stage comes from layer 1: its texture, its flags 0x80 and its value 4. Layer 0
  // contributes nothing. Sort order 2 without translucency gives buffer op 0, so the pass
  // overwrites the target.
  const uint32_t bufferOp = 0, stages = 1, args = 0x603, colorOp = 14, alphaOp = 14, flags = 0x80;
  const int32_t texArray = 0, value = 4;
  HGrMaterial want =
      Keep(GrMaterialCreatePasses(1, &bufferOp, &stages, 1, &args, &m_base[1], &colorOp, &alphaOp,
                                  &flags, &texArray, &value, 2, 2));
  EXPECT_EQ(Obj(want), Obj(m));
}

TEST_F(MdlMatBuild, GlowProgramWithProgramAndGlowBits) {
  SetCaps(MDL_CAPS_PROGRAMS | MDL_CAPS_GLOW);
  const std::vector<Layer> layers = {{0, 0x21, 0, 6, 0, 0}, {13, 0, 1, 6, 1, 0}};
  const uint32_t i = AddLayered(layers, 0x80, 11, 2);
  HGrMaterial m = Keep(Builder().Layered(i, 0, 0, 2, &m_table, nullptr));
  const HGrMaterialProgram glow = MdlTexGetGlowProgram();
  // Sort order 11 gives blend 7. The program material receives both layers with their own flags
  // and coordinate sources, and 0x1800000 is added to the material flags 0x80 | 0x2.
  const uint32_t count = 2, blend = 7;
  const HGrTexture t[2] = {m_base[0], m_base[1]};
  const uint32_t f[2] = {0x21, 0};
  const int32_t a[2] = {0, 1}, v[2] = {0, 0};
  HGrMaterial want = Keep(
      GrMaterialCreateProgram(1, &glow, nullptr, &count, t, f, a, v, &blend, 0x82 | 0x1800000, 11));
  EXPECT_EQ(Obj(want), Obj(m));

  // Programs without the glow bit: the built-in two-layer file of the mode.
  SetCaps(MDL_CAPS_PROGRAMS);
  HGrMaterial file = Keep(Builder().Layered(i, 0, 0, 2, &m_table, nullptr));
  uint32_t bytes = 0;
  // The same description now has sort order 11 rather than 2, so it takes the blended variant.
  // Only the textures and material flags are passed on; the layer flags and coordinate sources are
  // not.
  const uint8_t* data = MdlBuiltinMaterial(MDL_BUILTIN_BLEND2, 0, &bytes);
  HGrMaterial wantFile = Keep(GrMaterialCreateFromData(bytes, data, 2, t, 0, nullptr, 0x82));
  EXPECT_EQ(Obj(wantFile), Obj(file));
}

TEST_F(MdlMatBuild, MultiPassTable) {
  const HGrTexture t[4] = {m_base[0], m_base[1], m_base[2], m_base[0]};
  // The values 10 to 13 and the layer flags differ per layer, so a stage that takes its data from
  // the wrong layer gives a different material.
  const uint32_t ops[4] = {0, 13, 7, 3};
  const uint32_t f[4] = {0x1, 0x2, 0x4, 0x8};
  const int32_t a[4] = {1, 0, 1, 2}, v[4] = {10, 11, 12, 13};
  struct Want {
    uint32_t passes;
    std::vector<uint32_t> bufferOps, stageCounts;
    std::vector<uint32_t> layer, args, colorOps, alphaOps, flags;
  };
  // Mode 0 ("m" = 13), effect flag set, translucent.
  const Want wants[] = {
      {1, {7}, {1}, {1}, {0x603}, {14}, {14}, {0x2}},
      {2,
       {7, 7},
       {1, 2},
       {1, 2, 1},
       {0xc03, 0x303, 2},
       {13, 13, 16},
       {14, 21, 14},
       {0x2, 0x4 | 0x80000, 0x2 | 0x80000}},
      {3,
       {7, 7, 4},
       {1, 2, 2},
       {1, 2, 1, 3, 1},
       {0xc03, 3, 2, 0x303, 2},
       {13, 0, 16, 13, 16},
       {14, 21, 14, 16, 14},
       {0x2, 0x4 | 0x80000, 0x2 | 0x80000, 0x8 | 0x80000, 0x2 | 0x80000}},
  };
  // Row n - 2 describes n layers, made in n - 1 passes. Each row's layer list names the source
  // layer of every stage; layer 0 appears in none of them. Stages after the first pass carry the
  // extra layer flag 0x80000.
  for (uint32_t n = 2; n <= 4; ++n) {
    const Want& w = wants[n - 2];
    HGrMaterial m = Keep(MdlMtlBuildMultiPass({n, t, ops, f, a, v}, 0, 11, 1, 1));
    std::vector<HGrTexture> st;
    std::vector<int32_t> sa, sv;
    // Spreads the per-layer data over the stages. For three layers the list 1, 2, 1 gives the
    // values 11, 12, 11: layer 1 is sampled again in the second pass.
    for (uint32_t l : w.layer) {
      st.push_back(t[l]);
      sa.push_back(a[l]);
      sv.push_back(v[l]);
    }
    HGrMaterial want = Keep(GrMaterialCreatePasses(
        w.passes, w.bufferOps.data(), w.stageCounts.data(), uint32_t(w.layer.size()), w.args.data(),
        st.data(), w.colorOps.data(), w.alphaOps.data(), w.flags.data(), sa.data(), sv.data(), 0,
        11));
    // Needed before the comparison, because Obj turns a null handle into null and two failed
    // creations would compare equal.
    ASSERT_NE(nullptr, m) << n;
    EXPECT_EQ(Obj(want), Obj(m)) << n << " layers";
  }
  // Opaque sort order 2, not translucent: the first pass writes (buffer op 0).
  HGrMaterial opaque = Keep(MdlMtlBuildMultiPass({2, t, ops, f, a, v}, 0, 2, 0, 0));
  // The same single stage of layer 1 as in the first row; only the buffer op changes from 7 to 0.
  const uint32_t bufferOp = 0, stages = 1, args = 0x603, c = 14, al = 14, fl = 0x2;
  EXPECT_EQ(Obj(Keep(GrMaterialCreatePasses(1, &bufferOp, &stages, 1, &args, &t[1], &c, &al, &fl,
                                            &a[1], &v[1], 0, 2))),
            Obj(opaque));
  // A single layer has no row in the table, so there is nothing to build and the result is null.
  EXPECT_EQ(nullptr, MdlMtlBuildMultiPass({1, t, ops, f, a, v}, 0, 2, 0, 0));
  // Stages that would leave coordinate set 0 unused: not made (the device
  // asserts on such ranges).
  const int32_t gap[4] = {0, 1, 1, 1};
  // The only stage samples layer 1, whose coordinate set is now 1. That layer 0 uses set 0 does
  // not help, since layer 0 is not part of the pass.
  EXPECT_EQ(nullptr, MdlMtlBuildMultiPass({2, t, ops, f, gap, v}, 0, 2, 0, 0));
}

TEST_F(MdlMatBuild, RefusedValidationFallsThroughToTheNextBuilder) {
  SetCaps(0);
  // The device now refuses to validate, so the multi-pass attempt that follows from the missing
  // programs bit yields nothing. The builder must then go on to the plain layered material with
  // both layers, not to the fallback.
  m_rec.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_ERR_NOT_POSSIBLE);
  const std::vector<Layer> layers = {{0, 0, 0}, {13, 0, 1}};
  const uint32_t i = AddLayered(layers, 0, 2, 1);
  HGrMaterial m = Keep(Builder().Layered(i, 0, 0, 2, &m_table, nullptr));
  EXPECT_EQ(Obj(Expect(layers, 2, 2)), Obj(m));
}

TEST_F(MdlMatBuild, TranslucentAllOp3) {
  const std::vector<Layer> layers = {{3, 0x8, 0}, {3, 0, 1}};
  const uint32_t i = AddLayered(layers, 0, 2);
  HGrMaterial m = Keep(Builder().Translucent(i, 0, 2, &m_table, nullptr));
  // Op 3 becomes op 4 on both layers, each layer's flags gain 0x12 (0x8 becomes 0x1a, 0 becomes
  // 0x12), and the sort order 2 is replaced by 11.
  const std::vector<Layer> want = {{4, 0x8, 0}, {4, 0, 1}};
  EXPECT_EQ(Obj(Expect(want, 2, 11, {0x1a, 0x12})), Obj(m));
  // A layer with flag 0x1 is not all-op-3: the layered builder with key 0.
  const std::vector<Layer> other = {{3, 0x21, 0}, {3, 0, 1}};
  // This is the second description, so its layers start at entry 2 of the arrays. Its ops, layer
  // flags and sort order come through unchanged.
  const uint32_t j = AddLayered(other, 0, 2);
  EXPECT_EQ(Obj(Expect(other, 2, 2)), Obj(Keep(Builder().Translucent(j, 0, 2, &m_table, nullptr))));
}

TEST_F(MdlMatBuild, TranslucentTwoStage) {
  // First op 7, then op 13: one pass, alpha from the 0x22 layer.
  const std::vector<Layer> layers = {{7, 0x22, 0, 6, 0, 1}, {13, 0x8, 1, 6, 1, 2}};
  const uint32_t i = AddLayered(layers, 0, 2);
  HGrMaterial m = Keep(Builder().Translucent(i, 0, 2, &m_table, nullptr));
  const uint32_t bufferOp = 7, stages = 2;
  const uint32_t args[2] = {0x601 + 0x2, 1}, colorOps[2] = {13, 13}, alphaOps[2] = {13, 16};
  // The mask removes 0x1, 0x2, 0x8, 0x10, 0x20, 0x40 and 0x40000, so both stages end up with flags
  // 0 here. The 0x22 still matters beforehand, as it decides which layer supplies alpha.
  const uint32_t flags[2] = {0x22 & ~0x4007bu, 0x8 & ~0x4007bu};
  const HGrTexture t[2] = {m_base[0], m_base[1]};
  const int32_t a[2] = {0, 1}, v[2] = {1, 2};
  // The final 15 comes from the sort rule, because the first op is 7; the description's own sort
  // order of 2 is not used.
  HGrMaterial want = Keep(GrMaterialCreatePasses(1, &bufferOp, &stages, 2, args, t, colorOps,
                                                 alphaOps, flags, a, v, 2, 15));
  EXPECT_EQ(Obj(want), Obj(m));
}

TEST_F(MdlMatBuild, Effect2) {
  // With a first op of 0 only the first layer survives. It keeps flags 0x21, coordinate source 2
  // and value 3, but samples white in place of base texture 1.
  const std::vector<Layer> layers = {{0, 0x21, 1, 6, 2, 3}, {13, 0, 2}};
  const uint32_t i = AddLayered(layers, 0x80, 2);
  HGrMaterial m = Keep(Builder().Effect2(i, 2));
  const HGrTexture white = MdlTexGetDefault(MDL_TEX_WHITE);
  const uint32_t op = 0, flags = 0x21;
  const int32_t a = 2, v = 3;
  // The description's 0x80 is not carried over: the material flags are the set's 0x2 plus 0x10,
  // and the sort order is 0.
  EXPECT_EQ(Obj(Keep(GrMaterialCreate(1, &white, &op, &flags, &a, &v, 0x12, 0))), Obj(m));
  // A first op other than 0: every layer and the clear one.
  const std::vector<Layer> other = {{7, 0, 1}, {13, 0, 2}};
  const uint32_t j = AddLayered(other, 0x80, 2);
  HGrMaterial m2 = Keep(Builder().Effect2(j, 2));
  // Both layers keep their own textures here, and the clear texture is appended as a third layer
  // with op 1 and the generated coordinate source -1.
  const HGrTexture t[3] = {m_base[1], m_base[2], MdlTexGetDefault(MDL_TEX_CLEAR)};
  const uint32_t ops[3] = {7, 13, 1}, f[3] = {0, 0, 0};
  const int32_t as[3] = {0, 0, -1}, vs[3] = {0, 0, 0};
  EXPECT_EQ(Obj(Keep(GrMaterialCreate(3, t, ops, f, as, vs, 0x12, 0))), Obj(m2));
}

TEST_F(MdlMatBuild, EffectsOfTheLayeredBuilder) {
  const std::vector<Layer> layers = {{0, 0, 0}};
  const uint32_t i = AddLayered(layers, 0, 2);
  {
    // No table: the fallback, logged.
    TestLogCapture log;
    HGrMaterial m = Keep(Builder().Layered(i, 5, 0, 2, &m_table, nullptr));
    EXPECT_EQ(Obj(MdlMtlGetDefault(MDL_MTL_FALLBACK)), Obj(m));
    EXPECT_TRUE(log.Contains(u"no effect found for 0x5"));
  }
  {
    // Key 0 looks nothing up.
    TestLogCapture log;
    // The table is still empty, so the missing log line shows that key 0 skips the lookup and does
    // not merely survive a failed one.
    HGrMaterial m = Keep(Builder().Layered(i, 0, 0, 2, &m_table, nullptr));
    EXPECT_EQ(Obj(Expect(layers, 2, 2)), Obj(m));
    EXPECT_FALSE(log.Contains(u"no effect found"));
  }
  // A table with key 5: one colour layer appended (stored op 1 is op 3).
  AmetTestFile f;
  f.colors = {0xff808080};
  AmetTestEffect e;
  e.key = 5;
  e.flags = 3;
  e.layers = {{1, 0, 0, 0x9, 1}};
  f.effects = {e};
  const std::string dir = TestMakeDir("mtleffect");
  TestWriteFile(dir + "/e.amet", CAmetTestWriter::Write(f));
  // The table is written to disk and read back through the real loader. Its colour textures exist
  // only after this call, so the expected texture array below has to be filled afterwards.
  ASSERT_TRUE(ModelEffectsInitialize(&m_table, TestWidePath(dir + "/e.amet").c_str()));
  uint32_t setFlags = 0;
  HGrMaterial m = Keep(Builder().Layered(i, 5, 7, 2, &m_table, &setFlags));
  const HGrTexture t[2] = {m_base[0], m_table.colors[0]};
  // The stored layer flags 0x9 arrive as 0x21. The appended layer uses coordinate set 1, and its
  // value 7 is the projection argument given to Layered.
  const uint32_t ops[2] = {0, 3}, fl[2] = {0, 0x21};
  const int32_t a[2] = {0, 1}, v[2] = {0, 7};
  EXPECT_EQ(Obj(Keep(GrMaterialCreate(2, t, ops, fl, a, v, 2, 2))), Obj(m));
  // The effect has flags 3 and adds both 0x1000 and 0x800 to a word that started at 0.
  EXPECT_EQ(0x1800u, setFlags);
  // A layer without texture samples white.
  ModelEffectsClear(&m_table);
  AmetTestEffect none;
  none.key = 6;
  none.layers = {{1, 2, 0, 0x9, 0}};
  f.effects = {e, none};
  TestWriteFile(dir + "/e.amet", CAmetTestWriter::Write(f));
  ASSERT_TRUE(ModelEffectsInitialize(&m_table, TestWidePath(dir + "/e.amet").c_str()));
  // The ops and layer flags are the same as for effect 5. This layer uses coordinate set 0, and
  // its value stays 0 although projection 7 is passed again.
  const HGrTexture tw[2] = {m_base[0], MdlTexGetDefault(MDL_TEX_WHITE)};
  const int32_t a0[2] = {0, 0}, v0[2] = {0, 0};
  EXPECT_EQ(Obj(Keep(GrMaterialCreate(2, tw, ops, fl, a0, v0, 2, 2))),
            Obj(Keep(Builder().Layered(i, 6, 7, 2, &m_table, nullptr))));
  // Sort order 11 and a first op 3 are left alone.
  const uint32_t j = AddLayered({{3, 0, 0}}, 0, 2);
  // Key 5 is in the table, but the first op 3 keeps the effect layer from being appended, so the
  // one-layer material comes back as described.
  EXPECT_EQ(Obj(Expect({{3, 0, 0}}, 2, 2)),
            Obj(Keep(Builder().Layered(j, 5, 7, 2, &m_table, nullptr))));
  ModelEffectsClear(&m_table);
}

TEST_F(MdlMatBuild, BinaryBuilder) {
  // The model's own material file, beside it (a file that is missing is not
  // shared between creations).
  const std::string dir = TestMakeDir("mtlbinary");
  TestMakeDir("mtlbinary/mat");
  uint32_t builtinBytes = 0;
  const uint8_t* builtin = MdlBuiltinMaterial(MDL_BUILTIN_OPAQUE2, 0, &builtinBytes);
  // A built-in material serves as the content of the model's own file, so the loader has a valid
  // two-layer material to read from disk.
  TestWriteFile(dir + "/mat/own.amat",
                std::string(reinterpret_cast<const char*>(builtin), builtinBytes));
  const std::u16string modelPath = TestWidePath(dir + "/m.mdl");
  m_source.fileName = modelPath.c_str();
  const std::vector<std::u16string> names = {u"mat/own.amat"};
  // The source borrows this pointer array. Replacing its element later in the test changes the
  // name the builder sees without touching m_source.
  const wchar* namePtrs[1] = {names[0].c_str()};
  m_source.mtlNames = namePtrs;
  m_source.mtlNameCount = 1;
  MdlBinaryMtl d{};
  d.flags = 0x80;
  d.nameIndex = 0;
  d.texRefCount = 2;
  d.valueCount = 1;
  m_materials.binary.Push(d);
  // The fields are flags, path and blit. The textures are handed over in reference order, so base
  // texture 2 comes first and base texture 0 second.
  m_materials.texRefs.Push({0, 2, 6});
  m_materials.texRefs.Push({0, 0, 6});
  m_materials.values.Push({0, 5, 1});
  // A non-null marker that is not dereferenced; the check after the call proves that Binary itself
  // writes null when the material's own file is used.
  const uint8_t* entry = reinterpret_cast<const uint8_t*>(1);
  HGrMaterial m = Keep(Builder().Binary(0, 2, 0, &m_table, &entry));
  EXPECT_EQ(nullptr, entry);
  const HGrTexture t[2] = {m_base[2], m_base[0]};
  const uint32_t values[1] = {5};
  // The relative name is joined to the folder of the model file, not to the working directory. In
  // mode 0 the loader also adds 0x4000 to the flags.
  const std::u16string full = TestWidePath(dir + "/mat/own.amat");
  HGrMaterial want = Keep(GrMaterialCreateFromFile(full.c_str(), 2, t, 1, values, 0x82 | 0x4000));
  EXPECT_EQ(Obj(want), Obj(m));

  // Key 5 of a file-id table replaces it.
  AmetTestFile f;
  f.ids = true;
  wchar idPath[FILE_ID_MAX_PATH];
  f.nameIds = {0x321};
  f.texIds = {0x5001};
  AmetTestEffect e;
  e.key = 5;
  AmetTestEntry entryDef;
  entryDef.replacementId = 0x7001;
  // Pairs of kind and index. Kind 2 takes one of the material's own references: index 1 is path 0,
  // so base texture 0. Kind 1 takes a texture of the table, here number 0.
  entryDef.textures = {{2, 1}, {1, 0}};
  e.entries = {entryDef};
  f.effects = {e};
  TestWriteFile(dir + "/e.amet", CAmetTestWriter::Write(f));
  ASSERT_TRUE(ModelEffectsInitialize(&m_table, TestWidePath(dir + "/e.amet").c_str()));
  // The table identifies materials by file id, so the material name has to become the path form of
  // id 0x321 for the entry to match.
  FileIdToPath(0x321, idPath);
  const std::u16string idName(idPath);
  namePtrs[0] = idName.c_str();
  HGrMaterial r = Keep(Builder().Binary(0, 2, 5, &m_table, &entry));
  EXPECT_NE(nullptr, entry);
  wchar replacement[FILE_ID_MAX_PATH];
  FileIdToPath(0x7001, replacement);
  const HGrTexture rt[2] = {m_base[0], m_table.textures[0]};
  // The replacement changes the file and the textures, while the value list with its 5 and the
  // material flags still come from the description.
  EXPECT_EQ(Obj(Keep(GrMaterialCreateFromFile(replacement, 2, rt, 1, values, 0x82 | 0x4000))),
            Obj(r));
  // A key without entry for this name: the fallback.
  {
    TestLogCapture log;
    // The entry pointer is non-null from the successful build before, so the null check shows that
    // a failed lookup resets it.
    HGrMaterial none = Keep(Builder().Binary(0, 2, 6, &m_table, &entry));
    EXPECT_EQ(nullptr, entry);
    EXPECT_EQ(Obj(MdlMtlGetDefault(MDL_MTL_FALLBACK)), Obj(none));
    EXPECT_TRUE(log.Contains(u"no effect found for 0x6"));
  }
  ModelEffectsClear(&m_table);
  // A kind-2 index beyond the material's references: the fallback.
  e.entries[0].textures = {{2, 2}};
  f.effects = {e};
  TestWriteFile(dir + "/e.amet", CAmetTestWriter::Write(f));
  ASSERT_TRUE(ModelEffectsInitialize(&m_table, TestWidePath(dir + "/e.amet").c_str()));
  EXPECT_EQ(Obj(MdlMtlGetDefault(MDL_MTL_FALLBACK)),
            Obj(Keep(Builder().Binary(0, 2, 5, &m_table, &entry))));
  ModelEffectsClear(&m_table);
}

TEST_F(MdlMatBuild, LayerFlagsTheDeviceRefusesGiveTheFallback) {
  // An identity texture without an operation argument (a stored flag 0x10
  // alone): the device asserts on it, so the material is the fallback.
  const uint32_t i = AddLayered({{0, 0x200000, 0}}, 0, 2);
  TestLogCapture log;
  HGrMaterial m = Keep(Builder().Layered(i, 0, 0, 2, &m_table, nullptr));
  EXPECT_EQ(Obj(MdlMtlGetDefault(MDL_MTL_FALLBACK)), Obj(m));
  EXPECT_TRUE(log.Contains(u"Model: no material for layered material 0 of '/models/m.mdl'"));
  // No layers at all: the same.
  const uint32_t j = AddLayered({}, 0, 2);
  EXPECT_EQ(Obj(MdlMtlGetDefault(MDL_MTL_FALLBACK)),
            Obj(Keep(Builder().Layered(j, 0, 0, 2, &m_table, nullptr))));
}

TEST_F(MdlMatBuild, MipViewBuilders) {
  HGrTexture mips[3];
  // These colours differ from the base textures, so taking a base texture by mistake would give
  // another material.
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t argb = 0xff100000 + i;
    mips[i] = GrBuildColorTexture(&argb);
  }
  m_source.mipTexs = mips;
  // Path 7 is beyond the three names, so the second layer must show the missing texture and not
  // read past the mip array.
  const uint32_t i = AddLayered({{0, 0x21, 1}, {13, 0, 7}}, 0x80, 2);
  HGrMaterial m = Keep(Builder().MipLayered(i));
  const HGrTexture t[2] = {mips[1], MdlTexGetDefault(MDL_TEX_MISSING)};
  // Both layers gain 0x10000 on top of their own flags. MipLayered takes no set flags, so the
  // material flags stay at the description's 0x80.
  const uint32_t ops[2] = {0, 13}, f[2] = {0x10021, 0x10000};
  const int32_t a[2] = {0, 0}, v[2] = {0, 0};
  EXPECT_EQ(Obj(Keep(GrMaterialCreate(2, t, ops, f, a, v, 0x80, 2))), Obj(m));
  for (HGrTexture h : mips) HandleClose(h);
}

TEST_F(MdlMatBuild, DefaultsAreMadeOnceAndShutDown) {
  // The explicit call succeeds because this test has not asked for a default yet; defaults are
  // also made on first use, and a second initialisation asserts.
  MdlTexInitialize();
  EXPECT_TRUE(MdlTexIsInitialized());
  EXPECT_ASSERTS(MdlTexInitialize(), "!s_texInitialized");
  // The fallback: white, op 0, layer flags 0x400062, material flags 0x80.
  const HGrTexture white = MdlTexGetDefault(MDL_TEX_WHITE);
  const uint32_t op = 0, flags = 0x400062;
  EXPECT_EQ(Obj(Keep(GrMaterialCreate(1, &white, &op, &flags, nullptr, nullptr, 0x80, 0))),
            Obj(MdlMtlGetDefault(MDL_MTL_FALLBACK)));
  // A new handle onto the shared fallback object. The caller owns it and closes it separately from
  // the default's own handle.
  HGrMaterial fallback = Keep(MdlMtlNewFallback());
  EXPECT_NE(MdlMtlGetDefault(MDL_MTL_FALLBACK), fallback);
  EXPECT_EQ(Obj(MdlMtlGetDefault(MDL_MTL_FALLBACK)), Obj(fallback));
  // Ends the defaults while the handle from above is still open. The getter after it makes them
  // anew, and TearDown shuts them down again.
  MdlTexShutdown();
  EXPECT_FALSE(MdlTexIsInitialized());
  EXPECT_NE(nullptr, MdlTexGetGlowProgram());  // made again on use
}

TEST_F(MdlMatBuild, GlowProgramIsAValidPixelProgram) {
  uint32_t bytes = 0;
  const uint8_t* data = MdlGlowProgramBytes(&bytes);
  // The program is read as 32-bit tokens put together from little-endian bytes, so a length that
  // is not a multiple of 4 would lose its tail.
  ASSERT_EQ(0u, bytes % 4);
  std::vector<uint32_t> tokens(bytes / 4);
  for (size_t i = 0; i < tokens.size(); ++i)
    tokens[i] = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 |
                uint32_t(data[4 * i + 2]) << 16 | uint32_t(data[4 * i + 3]) << 24;
  // The version token of a ps_1_1 program.
  EXPECT_EQ(0xFFFF0101u, tokens[0]);
  d3d9ps::Program program;
  std::string error;
  ASSERT_TRUE(d3d9ps::Decode(tokens.data(), tokens.size(), &program, &error)) << error;
  // The decoder consumed every token, so nothing follows the end of the program.
  EXPECT_EQ(tokens.size(), program.tokens);
  EXPECT_EQ(0x3u, program.samplersUsed);  // both layers
  // The device holds the bytes and the twelve names.
  const auto* object =
      static_cast<CGrIdObject*>(HandleGetObject(MdlTexGetGlowProgram(), GR_MATERIAL_PROGRAM_TAG));
  // Filled by the device, which reports the program bytes and the constant names it holds for this
  // id.
  const void* held = nullptr;
  uint32_t heldSize = 0, count = 0;
  const char* const* names = nullptr;
  IGrPixelProgramGetData(object->GetId(), &held, &heldSize, &count, &names);
  ASSERT_EQ(bytes, heldSize);
  EXPECT_EQ(0, memcmp(held, data, bytes));
  ASSERT_EQ(12u, count);
  const char* const want[12] = {"grConstColor", "mdlGlowExtrude", "grCamera",     "mdlGlowAnim",
                                "mdlGlowColor", "grZhot",         "grViewProjT0", "grViewProjT1",
                                "grViewProjT2", "grViewProjT3",   "grOne",        "grHalf"};
  // The order of the names matters, not just their presence. The program text below reads c0 and
  // c4, and entries 0 and 4 are grConstColor and mdlGlowColor.
  for (uint32_t i = 0; i < 12; ++i) EXPECT_STREQ(want[i], names[i]);
  std::vector<uint32_t> assembled;
  // Colour is t0 * c0 + t1 * c4. The mad writes only xyz, so alpha remains that of t0 * c0.
  // Assembling this text must give exactly the stored tokens.
  ASSERT_TRUE(d3d9ps::Assemble("ps_1_1\ntex t0\ntex t1\nmul r0, t0, c0\nmad r0.xyz, t1, c4, r0",
                               &assembled, &error))
      << error;
  EXPECT_EQ(assembled, tokens);
}

TEST_F(MdlMatBuild, BuiltinFilesLoadOnTheNullDevice) {
  HGrDevice null = Create(GR_INTERFACE_NULL);
  ASSERT_NE(nullptr, null);
  // The null device becomes the current one, so the materials below are created there and not on
  // the recording device.
  GrDeviceSetCurrent(null);
  const struct {
    MdlBuiltinMtl which;
    uint32_t mode, layers;
    uint32_t transforms = 0;  // the impostor picture's coordinates take transform 0
  } cases[] = {{MDL_BUILTIN_OPAQUE2, 0, 2},
               {MDL_BUILTIN_OPAQUE2, 1, 2},
               {MDL_BUILTIN_BLEND2, 0, 2},
               {MDL_BUILTIN_BLEND2, 1, 2},
               {MDL_BUILTIN_THREE, 1, 3},
               {MDL_BUILTIN_IMPOSTOR, 0, 1, 1},
               {MDL_BUILTIN_IMPOSTOR, 1, 1, 1}};
  // The mode is passed directly to MdlBuiltinMaterial, so the global material mode plays no part.
  // The three-layer file is tried only in mode 1.
  for (const auto& c : cases) {
    uint32_t bytes = 0;
    const uint8_t* data = MdlBuiltinMaterial(c.which, c.mode, &bytes);
    ASSERT_EQ(nullptr, AmatCheckHeader(data, bytes));
    uint32_t size = 0;
    const uint8_t* block = AmatFindBlock(data, bytes, AmatTag("GRSN"), &size);
    ASSERT_NE(nullptr, block);
    AmatLayers layers{};
    ASSERT_TRUE(AmatReadLayers(block + 8, size, &layers));
    // The layer count read from the file must match the texture count passed to the creation
    // below; m_base has three textures, enough for the largest case.
    EXPECT_EQ(c.layers, layers.count);
    TestLogCapture log;
    // Transform slot 0 for the impostor picture. The other cases pass a count of 0 along with the
    // same pointer.
    const uint32_t slot = 0;
    HGrMaterial m = Keep(GrMaterialCreateFromData(bytes, data, c.layers, m_base.data(),
                                                  c.transforms, &slot, 0));
    EXPECT_TRUE(GrMaterialIsValid(Obj(m))) << int(c.which) << " mode " << c.mode;
    EXPECT_TRUE(GrMaterialIsReady(m));
    EXPECT_TRUE(log.Messages().empty());
  }
}

TEST_F(MdlMatBuild, WhiteTextureIsOneWhiteDxt1Block) {
  HGrTexture t = MdlTexCreateWhiteTexture(0);
  ASSERT_NE(nullptr, t);
  const uint32_t id = GrTextureRefGetId(GrTextureRefFromHandle(t));
  uint32_t dims[2] = {}, levels = 0, flags = 0;
  IGrTextureGetInfo(id, dims, &levels, &flags);
  // A 4x4 texture has the levels 4x4, 2x2 and 1x1. DXT1 stores 4x4 texels per block, so even the
  // smaller levels take one whole 8-byte block.
  EXPECT_EQ(3u, levels);
  EXPECT_EQ(4u, dims[0]);
  EXPECT_EQ(4u, dims[1]);
  for (uint32_t level = 0; level < 3; ++level) {
    uint8_t block[8] = {};
    DdiTextureBlt(id, block, GR_FORMAT_DXT1, 8, level);
    // Both end colours are 0xFFFF, white in 565. Each 0xAA byte holds index 2 four times. With
    // equal end colours index 2 is their average, so white and opaque, whereas index 3 would be
    // transparent.
    const uint8_t want[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(0, memcmp(want, block, 8)) << level;
  }
  // Reading level 0 back as ARGB checks the decoded result too: 16 texels in rows of 4 texels,
  // hence the pitch of 16 bytes.
  std::vector<uint32_t> pixels(16);
  DdiTextureBlt(id, pixels.data(), GR_FORMAT_ARGB8888, 16, 0);
  for (uint32_t p : pixels) EXPECT_EQ(0xFFFFFFFFu, p);
  HandleClose(t);
}

}  // namespace
