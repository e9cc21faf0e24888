// GrDeviceRenderModels over real models (geosets and dynasets under layered
// materials, captured in snapshots): the order of the sort groups, the draw
// batches as recorded records, the light pass over real lights and zones, and the
// render references. A scripted fake model covers what no real model can carry:
// an item in the default group, and a shader id beyond the depth tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel_fixture.h"
#include "engine/gr/grperf.h"
#include "engine/gr/testlib/grrenderfake.h"
#include "testing/testdir.h"

namespace {

// One short text per record: "B" batch header, "S<shader>", "C<collage>",
// "D<submodel>/<draw group>" (a draw), "L<slot>" (a light).
std::vector<std::string> Describe(const std::vector<GrRecord>& records) {
  std::vector<std::string> out;
  for (const GrRecord& r : records) {
    switch (r.type) {
      case DDI_CMD_BATCH: out.push_back("B"); break;
      case DDI_CMD_BATCH_SHADER: out.push_back("S" + std::to_string(r.words[0])); break;
      case DDI_CMD_BATCH_COLLAGE: out.push_back("C" + std::to_string(r.words[0])); break;
      case DDI_CMD_DRAW_GEOSET:
      case DDI_CMD_DRAW_DYNASET:
        out.push_back("D" + std::to_string(r.words[1]) + "/" + std::to_string(r.words[6]));
        break;
      case DDI_CMD_LIGHT: out.push_back("L" + std::to_string(r.words[0])); break;
      default: out.push_back("?" + std::to_string(r.type));
    }
  }
  return out;
}

// Every batch header's size word covers exactly its header and the sub-records
// (22 to 25) behind it.
void ExpectBatchSizes(const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    uint32_t size = DdiGet32(bytes.data() + at, DDI_OFS_SIZE);
    uint32_t type = DdiGet32(bytes.data() + at, DDI_OFS_TYPE);
    ASSERT_GE(size, 8u);
    if (type == DDI_CMD_BATCH) {
      size_t end = at + size;
      while (end + 8 <= bytes.size()) {
        uint32_t next = DdiGet32(bytes.data() + end, DDI_OFS_TYPE);
        if (next < DDI_CMD_BATCH_COLLAGE || next > DDI_CMD_BATCH_SHADER) break;
        end += DdiGet32(bytes.data() + end, DDI_OFS_SIZE);
      }
      EXPECT_EQ(DdiGet32(bytes.data() + at, DdiBatch::BYTES), end - at);
      at = end;
    } else {
      EXPECT_FALSE(type >= DDI_CMD_BATCH_COLLAGE && type <= DDI_CMD_BATCH_SHADER)
          << "sub-record outside a batch";
      at += size;
    }
  }
  EXPECT_EQ(at, bytes.size());
}

// Real models on the recording driver: the camera of GrModelFixture at
// (0, -50, 0) looks along +y, so a square at y = depth - 50 lies at about that
// depth.
class GrRender : public GrModelFixture {
 protected:
  void TearDown() override {
    for (HGrModel handle : m_fakes) HandleClose(handle);
    GrModelFixture::TearDown();
  }
  // A blank texture of its own: a collage of its own.
  HGrTexture Texture() { return Keep(GrTextureCreateBlank(GR_FORMAT_ARGB8888, {4, 4}, 0, 0)); }
  // A one-layer material. Distinct variants make distinct shaders (material flags
  // the shader's identity takes); `flags` adds flags the shader ignores (the
  // draw flags); lit materials read the vertex colour (shader flag 0x80000);
  // translucent ones blend (layer op 4).
  HGrMaterial Mat(uint32_t variant, HGrTexture texture, uint32_t sortOrder, uint32_t flags = 0,
                  bool lit = false, bool translucent = false) {
    static constexpr uint32_t kVariants[4] = {0, GR_MATERIAL_DISABLE_CULLING, 0x20, 0x40};
    const uint32_t op = translucent ? 4u : uint32_t(GR_TEXOP_LOAD);
    const uint32_t texFlags =
        lit ? uint32_t(GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_VERTEX) : 0u;
    const int32_t texArray = 0, texTransform = -1;
    HGrMaterial m = Keep(GrMaterialCreate(1, &texture, &op, &texFlags, &texArray, &texTransform,
                                          kVariants[variant] | flags, sortOrder));
    EXPECT_EQ(Info(m).sortOrder, sortOrder);
    EXPECT_EQ((Info(m).shaderFlags & 0x80000) != 0, lit);
    return m;
  }
  static GrMaterialRenderInfo Info(HGrMaterial m) {
    GrMaterialRenderInfo info{};
    GrMaterialGetRenderInfo(GrMaterialFromHandle(m), &info);
    return info;
  }
  static std::string S(HGrMaterial m) { return "S" + std::to_string(Info(m).shaderId); }
  static std::string C(HGrMaterial m) { return "C" + std::to_string(Info(m).collageId); }
  // A model of one square submodel per entry {material, depth}, not captured.
  HGrModel Build(const std::vector<std::pair<HGrMaterial, float>>& items) {
    std::vector<HandleRec*> geometry, materials;
    for (const auto& [material, depth] : items) {
      geometry.push_back(Square(0, depth - 50, 0, 0.5f));
      materials.push_back(material);
    }
    HGrModel model = Keep(GrModelCreate(uint32_t(items.size()), geometry.data(), materials.data(),
                                        nullptr, nullptr));
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    return model;
  }
  // Later captures take a new snapshot: setting the view drops the current one.
  static void NewSnapshot() { GrTransformSetTop(GR_TRANSFORM_VIEW, *GrTransformGetTop(GR_TRANSFORM_VIEW)); }
  static uint32_t Snapshot(HGrModel model) {
    uint32_t id, occluders;
    const MathPlane *planes, *occ;
    float far;
    GrSnapshotGetCullInfo(GrModelFromHandle(model)->m_frustum, &id, &planes, &far, &occluders, &occ);
    return id;
  }
  static uint32_t ModelId(HGrModel model) { return GrModelFromHandle(model)->m_id; }
  static GrSubmodel& Sub(HGrModel model, uint32_t i) { return GrModelFromHandle(model)->m_submodel[i]; }
  // Renders the models, flushes, and returns the records of the flush but the
  // texture-use records (a material's textures met by the device).
  std::vector<GrRecord> Render(std::vector<HGrModel> models, uint32_t flags = 0) {
    m_rec.Clear();
    GrDeviceRenderModels(m_device, uint32_t(models.size()), models.data(), flags);
    EXPECT_TRUE(GrDeviceFlush(m_device));
    for (const GrRecordedCall& call : m_rec.calls) ExpectBatchSizes(call.bytes);
    std::vector<GrRecord> records;
    for (const GrRecord& r : m_rec.Records())
      if (r.type != DDI_CMD_TEXTURE_USE) records.push_back(r);
    return records;
  }
  static std::vector<GrRecord> Draws(const std::vector<GrRecord>& records) {
    std::vector<GrRecord> draws;
    for (const GrRecord& r : records)
      if (r.type == DDI_CMD_DRAW_GEOSET || r.type == DDI_CMD_DRAW_DYNASET) draws.push_back(r);
    return draws;
  }
  // A zone that passes no default-zone light, holding `count` lights that reach
  // everything.
  HGrLightZone ZoneWithLights(uint32_t count) {
    HGrLightZone zone = Keep(GrLightZoneCreate(GR_LIGHT_ZONE_NO_DEFAULT));
    const uint8_t white[3] = {255, 255, 255};
    for (uint32_t i = 0; i < count; ++i)
      Keep(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, white, 1));
    return zone;
  }
  // A dynaset of four vertices and six indices in the format, a square at depth.
  HGrDynaset Dynaset(uint32_t fvf, float depth) {
    HGrDynaset d = Keep(GrDynasetCreate(fvf, 0));
    const uint32_t size = GrDynasetVertexSize(fvf);
    std::vector<uint8_t> bytes(size_t(size) * 4, 0);
    const float y = depth - 50;
    const float corners[4][3] = {{-0.5f, y, -0.5f}, {0.5f, y, -0.5f}, {0.5f, y, 0.5f}, {-0.5f, y, 0.5f}};
    for (uint32_t i = 0; i < 4; ++i) memcpy(&bytes[size_t(i) * size], corners[i], 12);
    memcpy(GrDynasetLockVertices(d, 4), bytes.data(), bytes.size());
    GrDynasetUnlockVertices(d, {-0.5f, y, -0.5f}, {0.5f, y, 0.5f});
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    GrDynasetSetIndices(d, 6, idx);
    return d;
  }
  CFakeRenderModel* NewFake() {
    auto* model = new CFakeRenderModel;
    m_fakes.push_back(FakeModelHandle(model));
    return model;
  }

  std::vector<HGrModel> m_fakes;
};

// Describe with every run of light records as one text "L*<count>".
std::vector<std::string> DescribeRuns(const std::vector<GrRecord>& records) {
  std::vector<std::string> out;
  uint32_t run = 0;
  for (const std::string& text : Describe(records)) {
    if (text[0] == 'L') {
      ++run;
      continue;
    }
    if (run) out.push_back("L*" + std::to_string(run));
    run = 0;
    out.push_back(text);
  }
  if (run) out.push_back("L*" + std::to_string(run));
  return out;
}

using Texts = std::vector<std::string>;

TEST_F(GrRender, NearestGroupsOrderShadersByTheirNearestItem) {
  HGrTexture t = Texture();
  HGrMaterial a = Mat(0, t, 1), b = Mat(1, t, 1);
  HGrModel model = Build({{a, 5}, {b, 3}, {a, 9}, {b, 20}});
  GrModelCaptureTransforms(model);
  EXPECT_EQ(Describe(Render({model})), (Texts{"B", S(b), C(b), "D1/1", "D3/1", S(a), "D0/1", "D2/1"}));
}

TEST_F(GrRender, NearestGroupsThenOrderCollagesByTheirNearestItemThenSnapshots) {
  HGrTexture t8 = Texture(), t9 = Texture();
  HGrMaterial m8 = Mat(0, t8, 2), m9 = Mat(0, t9, 2);
  ASSERT_EQ(S(m8), S(m9));
  // The near collage-8 item in a model of its own, made first and captured in
  // a snapshot of its own. Snapshot ids come from a recycled pool: when the
  // other model's is smaller, it alone puts that model's far item first.
  HGrModel near = Build({{m8, 2}});
  HGrModel model = Build({{m9, 1}, {m8, 50}, {m9, 60}});
  GrModelCaptureTransforms(model);
  NewSnapshot();
  GrModelCaptureTransforms(near);
  ASSERT_NE(Snapshot(model), Snapshot(near));
  ASSERT_LT(ModelId(near), ModelId(model));
  const bool modelFirst = Snapshot(model) < Snapshot(near);
  std::vector<GrRecord> records = Render({near, model});
  // 0 and 2 tie on every key: by submodel.
  EXPECT_EQ(Describe(records), (Texts{"B", S(m9), C(m9), "D0/1", "D2/1", C(m8),
                                      modelFirst ? "D1/1" : "D0/1", modelFirst ? "D0/1" : "D1/1"}));
  std::vector<GrRecord> draws = Draws(records);
  EXPECT_EQ(draws[2].words[0], ModelId(modelFirst ? model : near));
  EXPECT_EQ(draws[3].words[0], ModelId(modelFirst ? near : model));
}

TEST_F(GrRender, BackToFrontGroupsGiveEveryDrawItsOwnGroupNumber) {
  HGrTexture t = Texture();
  std::vector<HGrMaterial> m = {Mat(0, t, 4, 0, false, true), Mat(1, t, 4, 0, false, true),
                                Mat(2, t, 4, 0, false, true)};
  std::sort(m.begin(), m.end(), [](HGrMaterial x, HGrMaterial y) {
    return Info(x).shaderId < Info(y).shaderId;
  });
  ASSERT_LT(Info(m[0]).shaderId, Info(m[1]).shaderId);
  ASSERT_LT(Info(m[1]).shaderId, Info(m[2]).shaderId);
  HGrModel model = Build({{m[2], 1}, {m[1], 7}, {m[0], 7}, {m[0], 4}});
  GrModelCaptureTransforms(model);
  // Farthest first; 1 and 2 at equal depth: the smaller shader first.
  EXPECT_EQ(Describe(Render({model})),
            (Texts{"B", S(m[0]), C(m[0]), "D2/1", S(m[1]), "D1/2", S(m[0]), "D3/3", S(m[2]), "D0/4"}));
}

TEST_F(GrRender, GroupsFollowInAscendingOrderSharingGroupNumbersOutsideBackToFront) {
  HGrTexture t = Texture();
  HGrMaterial m12 = Mat(0, t, 12), m3 = Mat(0, t, 3), m2 = Mat(0, t, 2);
  ASSERT_EQ(S(m12), S(m2));
  HGrModel first = Build({{m12, 1}, {m3, 1}, {m2, 1}});
  HGrModel second = Build({{m12, 9}});
  HGrModel third = Build({{m2, 9}});
  // The second model in a snapshot of its own; the first and third share one.
  GrModelCaptureTransforms(second);
  NewSnapshot();
  GrModelCaptureTransforms(first);
  GrModelCaptureTransforms(third);
  ASSERT_NE(Snapshot(second), Snapshot(first));
  ASSERT_EQ(Snapshot(first), Snapshot(third));
  std::vector<GrRecord> records = Render({third, second, first});
  // Order 2: the first's and the third's items tie on every key: in the order
  // the models were given.
  EXPECT_EQ(Describe(records), (Texts{"B", S(m2), C(m2), "D0/1", "D2/1", "D1/2", "D0/3", "D0/3"}));
  std::vector<GrRecord> draws = Draws(records);
  EXPECT_EQ(draws[0].words[0], ModelId(third));
  EXPECT_EQ(draws[1].words[0], ModelId(first));
  // The 12s by snapshot (the pool decides which is smaller).
  const bool secondFirst = Snapshot(second) < Snapshot(first);
  EXPECT_EQ(draws[3].words[0], ModelId(secondFirst ? second : first));
  EXPECT_EQ(draws[4].words[0], ModelId(secondFirst ? first : second));
}

// Items equal on every key are drawn in the order the models were given,
// whatever ids the models hold: a model made later may hold the smaller id
// (freed ids are handed out again), and two translucent items at one depth
// must blend the same way in every frame.
TEST_F(GrRender, ItemsEqualOnEveryKeyKeepTheOrderTheModelsWereGiven) {
  HGrTexture t = Texture();
  for (uint32_t order : {2u, 5u, 12u}) {  // nearest first, back to front, by state
    SCOPED_TRACE(order);
    HGrMaterial m = Mat(0, t, order, 0, false, order == 5);
    HGrModel made[2] = {Build({{m, 4}}), Build({{m, 4}})};
    GrModelsCaptureTransforms(2, made);
    ASSERT_LT(ModelId(made[0]), ModelId(made[1]));
    for (bool reversed : {false, true}) {
      const HGrModel a = made[reversed ? 1 : 0], b = made[reversed ? 0 : 1];
      const std::vector<GrRecord> draws = Draws(Render({a, b}));
      ASSERT_EQ(draws.size(), 2u);
      EXPECT_EQ(draws[0].words[0], ModelId(a)) << reversed;
      EXPECT_EQ(draws[1].words[0], ModelId(b)) << reversed;
    }
  }
}

TEST_F(GrRender, DrawRecordsCarryTheItemAndTheStateRecordsItsDepths) {
  HGrTexture t = Texture();
  // Flags 0x1000 and 0x2000 are draw flags only: one shader for all three.
  HGrMaterial flagged = Mat(0, t, 3, 0x1000), halved = Mat(0, t, 3, GR_DRAW_HALF_COLOR);
  HGrMaterial plain = Mat(0, t, 3);
  ASSERT_EQ(S(flagged), S(plain));
  ASSERT_EQ(S(halved), S(plain));
  HGrDynaset dynaset = Dynaset(GR_FVF_POSITION, 1);
  std::vector<HandleRec*> geometry = {Square(0, 2.5f - 50, 0, 0.5f), Square(0, 8 - 50, 0, 0.5f),
                                      dynaset};
  std::vector<HandleRec*> materials = {flagged, halved, plain};
  HGrModel model = Keep(GrModelCreate(3, geometry.data(), materials.data(), nullptr, nullptr));
  GrModelSetWorldTransform(model, 0);
  const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  GrModelSetSubmodelConstant(model, 0, 7, a);
  GrModelSetSubmodelConstant(model, 0, 3, b);
  GrModelSetSubmodelColor(model, 0, 0x80402010);
  GrModelSetSubmodelColor(model, 1, 0xFF81C3FF);
  GrModelCaptureTransforms(model);
  std::vector<GrRecord> records = Render({model});
  const uint32_t snapshot = Snapshot(model);
  const uint32_t id = ModelId(model);
  std::vector<uint32_t> ptr = GrPtrWords(Sub(model, 0).constants), none = GrPtrWords(nullptr);
  // The collage record carries the nearest depth of its items: the dynaset's.
  const float nearest = Sub(model, 2).depth;
  EXPECT_LT(nearest, Sub(model, 0).depth);
  const GrMaterialRenderInfo info = Info(plain);
  std::vector<GrRecord> expected = {
      {DDI_CMD_BATCH, {0, 16 + 16 + 16 + 3 * 52}},
      {DDI_CMD_BATCH_SHADER, {info.shaderId, info.shaderFlags}},
      {DDI_CMD_BATCH_COLLAGE, {info.collageId, std::bit_cast<uint32_t>(nearest)}},
      {DDI_CMD_DRAW_GEOSET,
       {id, 0, Sub(model, 0).geosetId, snapshot, 0x1000, 0x80402010, 1, 0, ptr[0], ptr[1], 2}},
      {DDI_CMD_DRAW_GEOSET,
       {id, 1, Sub(model, 1).geosetId, snapshot, GR_DRAW_HALF_COLOR, 0x7F40617F, 1, 0, none[0],
        none[1], 0}},
      {DDI_CMD_DRAW_DYNASET,
       {id, 2, Sub(model, 2).dynasetId, snapshot, 0, 0xFFFFFFFF, 1, 0, none[0], none[1], 0}},
  };
  EXPECT_EQ(records, expected);
}

TEST_F(GrRender, ACallWhoseModelsYieldNothingWritesNothing) {
  HGrModel model = Build({{Mat(0, Texture(), 16, 0, false, true), 1}});
  GrModelCaptureTransforms(model);
  EXPECT_TRUE(Render({model}).empty());  // left out without GR_RENDER_LAST_ORDER
  GrDeviceRenderModels(m_device, 0, nullptr, 0);
  EXPECT_TRUE(GrDeviceFlush(m_device));
  EXPECT_TRUE(m_rec.Records().empty());
}

TEST_F(GrRender, TheLastOrderFlagReachesTheModelsAndDrawsOnlySortOrder16) {
  HGrTexture t = Texture();
  HGrMaterial last = Mat(0, t, 16, 0, false, true), other = Mat(0, t, 5, 0, false, true);
  HGrModel model = Build({{last, 1}, {other, 1}});
  GrModelSetLayer(model, 31);  // every layer is rendered
  GrModelCaptureTransforms(model);
  EXPECT_EQ(Describe(Render({model}, GR_RENDER_LAST_ORDER)), (Texts{"B", S(last), C(last), "D0/1"}));
  EXPECT_EQ(Describe(Render({model})), (Texts{"B", S(last), C(last), "D1/1"}));
}

TEST_F(GrRender, KeepingDepthsReusesThoseOfThePreviousCall) {
  HGrTexture t = Texture();
  HGrMaterial ma = Mat(0, t, 1), mb = Mat(1, t, 1);
  HGrModel a = Build({{ma, 5}});
  HGrModel b = Build({{mb, 3}});
  GrModelCaptureTransforms(a);
  GrModelCaptureTransforms(b);
  EXPECT_EQ(Describe(Render({a, b})), (Texts{"B", S(mb), C(mb), "D0/1", S(ma), "D0/1"}));
  // a moves to depth 1, b to depth 10.
  SetWorld(a, 0, Translation(0, -4, 0));
  SetWorld(b, 0, Translation(0, 7, 0));
  GrModelCaptureTransforms(a);
  GrModelCaptureTransforms(b);
  EXPECT_EQ(Describe(Render({a, b}, GR_RENDER_KEEP_DEPTHS)),
            (Texts{"B", S(mb), C(mb), "D0/1", S(ma), "D0/1"}));
  EXPECT_EQ(Describe(Render({a, b})), (Texts{"B", S(ma), C(ma), "D0/1", S(mb), "D0/1"}));
}

// Fake: real shader ids stay small, so the table's end is met only by a
// scripted id (a new one each run: the tables live as long as the process).
TEST_F(GrRender, AShaderBeyondTheDepthTableFirstMetUnderKeepingDepthsStartsAtZero) {
  static uint32_t s_beyond = 4000;
  const uint32_t beyond = s_beyond += 1000;
  const std::string sb = "S" + std::to_string(beyond);
  CFakeRenderModel* model = NewFake();
  model->Add(1, 1, 7, 1, 5);
  model->Add(1, 2, 7, 1, 3);
  EXPECT_EQ(Describe(Render(m_fakes)), (Texts{"B", "S2", "C7", "D1/1", "S1", "D0/1"}));
  model->Add(1, beyond, 7, 1, 100);
  EXPECT_EQ(Describe(Render(m_fakes, GR_RENDER_KEEP_DEPTHS)),
            (Texts{"B", sb, "C7", "D2/1", "S2", "D1/1", "S1", "D0/1"}));
  EXPECT_EQ(Describe(Render(m_fakes)), (Texts{"B", "S2", "C7", "D1/1", "S1", "D0/1", sb, "D2/1"}));
  EXPECT_EQ(model->flagsSeen, (std::vector<uint32_t>{0, GR_RENDER_KEEP_DEPTHS, 0}));
  EXPECT_EQ(model->masksSeen, (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
}

TEST_F(GrRender, AnItemThatFindsNoLightSlotStartsTheNextBatchAfterItsLights) {
  // Four lit models of 16 distinct lights each: the third model's first light
  // would be the 33rd of the batch.
  HGrMaterial lit = Mat(0, Texture(), 2, 0, true);
  std::vector<HGrModel> models;
  for (int i = 0; i < 4; ++i) {
    HGrModel model = Build({{lit, float(i + 1)}});
    HandleRec* zone = ZoneWithLights(16);
    GrModelsSetLightZone(1, &model, zone);
    GrModelCaptureTransforms(model);
    models.push_back(model);
  }
  std::vector<GrRecord> records = Render(models);
  EXPECT_EQ(DescribeRuns(records), (Texts{"L*32", "B", S(lit), C(lit), "D0/1", "D0/1", "L*32", "B",
                                          S(lit), C(lit), "D0/1", "D0/1"}));
  std::vector<uint32_t> masks, ids;
  for (const GrRecord& draw : Draws(records)) {
    masks.push_back(draw.words[7]);
    ids.push_back(draw.words[0]);
  }
  EXPECT_EQ(masks, (std::vector<uint32_t>{0xFFFF, 0xFFFF0000u, 0xFFFF, 0xFFFF0000u}));
  EXPECT_EQ(ids, (std::vector<uint32_t>{ModelId(models[0]), ModelId(models[1]),
                                        ModelId(models[2]), ModelId(models[3])}));
}

TEST_F(GrRender, TheFirstItemOfABatchStaysInItWhenNoSlotIsLeft) {
  HGrMaterial lit = Mat(0, Texture(), 2, 0, true);
  std::vector<HGrModel> models;
  for (int i = 0; i < 3; ++i) {
    HGrModel model = Build({{lit, float(i + 1)}});
    HandleRec* zone = ZoneWithLights(33);
    GrModelsSetLightZone(1, &model, zone);
    GrModelCaptureTransforms(model);
    models.push_back(model);
  }
  EXPECT_EQ(DescribeRuns(Render(models)),
            (Texts{"L*32", "B", S(lit), C(lit), "D0/1", "L*32", "B", S(lit), C(lit), "D0/1", "L*32",
                   "B", S(lit), C(lit), "D0/1"}));
}

TEST_F(GrRender, OnlyLitItemsWithNormalsAskForLights) {
  HGrTexture t = Texture();
  HGrMaterial lit = Mat(0, t, 2, 0, true), unlit = Mat(0, t, 2);
  std::vector<HandleRec*> geometry = {Square(0, 0 - 50, 0, 0.5f), Square(0, 1 - 50, 0, 0.5f),
                                      Dynaset(GR_FVF_POSITION, 2),
                                      Dynaset(GR_FVF_POSITION | GR_FVF_NORMAL, 3)};
  // A lit geoset, an unlit geoset, a lit dynaset without normals and one with.
  std::vector<HandleRec*> materials = {lit, unlit, lit, lit};
  HGrModel model = Keep(GrModelCreate(4, geometry.data(), materials.data(), nullptr, nullptr));
  GrModelSetWorldTransform(model, 0);
  HandleRec* zone = ZoneWithLights(1);
  GrModelsSetLightZone(1, &model, zone);
  GrModelCaptureTransforms(model);
  std::vector<GrRecord> records = Render({model});
  // The one light is sent once for the batch.
  EXPECT_EQ(Describe(records),
            (Texts{"L0", "B", S(lit), C(lit), "D0/1", "D2/1", "D3/1", S(unlit), "D1/1"}));
  std::vector<uint32_t> masks;
  for (const GrRecord& draw : Draws(records)) masks.push_back(draw.words[7]);
  EXPECT_EQ(masks, (std::vector<uint32_t>{1, 0, 1, 0}));
}

TEST_F(GrRender, CountersRiseAndRenderReferencesEndWithTheSubFrame) {
  HGrMaterial material = Mat(0, Texture(), 2);
  HGrModel first = Build({{material, 1}});
  HGrModel second = Build({{material, -10}});  // behind the camera: nothing gathered
  GrModelSetLayer(first, 3);
  GrModelCaptureTransforms(first);
  GrModelCaptureTransforms(second);
  const uint32_t calls = GrPerfGetCounter(0, GR_PERIOD_CURRENT_FRAME);
  const uint32_t models = GrPerfGetCounter(8, GR_PERIOD_CURRENT_FRAME);
  const float layer3 = Ptr(m_device)->m_layerTriangles[3];
  const float layer0 = Ptr(m_device)->m_layerTriangles[0];
  const HGrModel both[2] = {first, second};
  GrDeviceRenderModels(m_device, 2, both, 0);
  EXPECT_EQ(GrPerfGetCounter(0, GR_PERIOD_CURRENT_FRAME), calls + 1);
  EXPECT_EQ(GrPerfGetCounter(8, GR_PERIOD_CURRENT_FRAME), models + 2);
  EXPECT_EQ(Ptr(m_device)->m_layerTriangles[3], layer3 + 2);  // the square's two triangles
  EXPECT_EQ(Ptr(m_device)->m_layerTriangles[0], layer0);
  EXPECT_EQ(GrModelFromHandle(first)->m_renderRefCount, 1u);
  EXPECT_EQ(GrModelFromHandle(second)->m_renderRefCount, 1u);
  EXPECT_EQ(GrModelsQueuedCount(Id(m_device)), 2u);
  EXPECT_TRUE(GrDeviceFlush(m_device));
  EXPECT_EQ(GrModelFromHandle(first)->m_renderRefCount, 0u);
  EXPECT_EQ(GrModelFromHandle(second)->m_renderRefCount, 0u);
  EXPECT_EQ(GrModelsQueuedCount(Id(m_device)), 0u);
}

// Fake: the base class's check, without a real model's destruction behind it
// (grmodel_test closes a queued real model and reads the crash log).
TEST_F(GrRender, AModelClosedWhileQueuedIsFatal) {
  CFakeRenderModel* model = NewFake();
  model->Add(2, 1, 1, 1, 1);
  GrDeviceRenderModels(m_device, 1, m_fakes.data(), 0);
  EXPECT_ASSERTS(HandleClose(m_fakes.back()), "Model closed while in render queue");
  EXPECT_TRUE(GrDeviceFlush(m_device));
}

// Fake: no material has sort order 0.
TEST_F(GrRender, DeathAnItemInTheDefaultGroupOrABadHandleIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CFakeRenderModel* model = NewFake();
  model->Add(0, 1, 1, 1, 1);
  EXPECT_EXIT(GrDeviceRenderModels(m_device, 1, m_fakes.data(), 0), testing::ExitedWithCode(1),
              "");
  HGrModel wrong = HandleCreate(new CFakeDynaset(1), "HGrModel", GR_MODEL_TAG, nullptr, nullptr);
  EXPECT_EXIT(GrDeviceRenderModels(m_device, 1, &wrong, 0), testing::ExitedWithCode(1), "");
  HandleClose(wrong);
}

}  // namespace
