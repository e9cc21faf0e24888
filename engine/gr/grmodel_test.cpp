// Models, the combiner, render gathering, picking and measuring, over real
// geosets, dynasets and materials on the recording driver.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "engine/gr/grbound_frustum.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grmodel_fixture.h"
#include "engine/gr/grperf.h"
#include "engine/gr/testlib/grrenderfake.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t END = 0xFFFFFFFFu;

class GrModels : public GrModelFixture {
 protected:
  static GrSubmodel& Sub(HGrModel model, uint32_t i) { return GrModelFromHandle(model)->m_submodel[i]; }
  static GrCombiner& Comb(HGrModel model) { return GrModelFromHandle(model)->m_combiner; }
  // One gathering of the models (in a counter batch when batched; as one run,
  // GrModelsQueueRender, when run, else one GrModelQueueRender per model) with
  // the layer mask and render flags, mixed into *hash (FNV-1a over each word's
  // bytes): per sort group its count and each item's model, submodel and
  // depth bits, then the layer totals and the counters' rises. Returns the
  // number of items gathered.
  uint32_t HashGathering(const std::vector<HGrModel>& models, uint32_t mask, uint32_t flags, bool batched,
                         uint64_t* hash, bool run = false) {
    std::map<const GrRenderItem*, std::pair<uint32_t, uint32_t>> where;
    for (uint32_t m = 0; m < models.size(); ++m)
      for (uint32_t s = 0; s < GrModelFromHandle(models[m])->m_submodel.Count(); ++s)
        where[&Sub(models[m], s)] = {m, s};
    auto mix = [&](uint32_t word) {
      for (int i = 0; i < 4; ++i) *hash = (*hash ^ ((word >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
    };
    const uint32_t counters[5] = {1, 10, 11, 12, 13};
    uint32_t before[5];
    for (int c = 0; c < 5; ++c) before[c] = GrPerfGetCounter(counters[c], GR_PERIOD_CURRENT_FRAME);
    GrSortGroups groups;
    float totals[32] = {};
    {
      std::optional<GrModelCounterBatch> batch;
      if (batched) batch.emplace();
      std::vector<CGrModelBase*> resolved;
      for (HGrModel h : models) resolved.push_back(GrModelFromHandle(h));
      if (run)
        GrModelsQueueRender(Id(m_device), uint32_t(resolved.size()), resolved.data(), totals, mask, flags, groups);
      else
        for (CGrModelBase* model : resolved) GrModelQueueRender(Id(m_device), model, totals, mask, flags, groups);
    }
    GrModelsReleaseRenderList(Id(m_device));
    uint32_t gathered = 0;
    for (uint32_t g = 0; g < GR_SORTS; ++g) {
      mix(groups[g].Count());
      gathered += groups[g].Count();
      for (const GrRenderItem* item : groups[g]) {
        const auto found = where.find(item);
        EXPECT_NE(found, where.end());
        if (found == where.end()) continue;
        mix(found->second.first);
        mix(found->second.second);
        mix(std::bit_cast<uint32_t>(static_cast<const GrSubmodel*>(item)->depth));
      }
    }
    for (float total : totals) mix(std::bit_cast<uint32_t>(total));
    for (int c = 0; c < 5; ++c) mix(GrPerfGetCounter(counters[c], GR_PERIOD_CURRENT_FRAME) - before[c]);
    return gathered;
  }
  // A geoset of count groups, one vertex each at x = group index; counts and
  // indices as the groups' transform lists.
  HGrGeoset Grouped(std::vector<uint32_t> counts, std::vector<uint32_t> indices) {
    struct V {
      float x, y, z;
      uint32_t group;
    };
    std::vector<V> v;
    for (uint32_t g = 0; g < counts.size(); ++g) v.push_back({float(g), 0, 0, g});
    std::vector<uint16_t> idx(v.size() * 3);
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint16_t(i / 3);
    return Keep(GrGeosetCreateGrouped(uint32_t(v.size()), GR_FVF_POSITION | GR_FVF_GROUP, v.data(),
                                      uint32_t(idx.size()), idx.data(), uint32_t(counts.size()),
                                      counts.data(), uint32_t(indices.size()), indices.data(), 0));
  }
  HGrDynaset Dynaset(uint32_t vertices, uint32_t indices, Vec3 min, Vec3 max) {
    HGrDynaset d = Keep(GrDynasetCreate(GR_FVF_POSITION, 0));
    std::vector<float> pos(vertices * 3, 0.0f);
    memcpy(GrDynasetLockVertices(d, vertices), pos.data(), pos.size() * 4);
    GrDynasetUnlockVertices(d, min, max);
    if (indices) {
      std::vector<uint16_t> idx(indices, 0);
      GrDynasetSetIndices(d, indices, idx.data());
    }
    return d;
  }
};

// ---------------------------------------------------------------------------
// Models

TEST_F(GrModels, CreationDefaultsOpacityCloneAndTextureSlots) {
  HGrMaterial material = Material(2);
  HGrModel model = Model({Square(0, 0, 0, 1), Square(3, 0, 0, 1)}, material);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Sub(model, i).visible, 1u);
    EXPECT_EQ(Sub(model, i).color, 0xFFFFFFFFu);
    EXPECT_EQ(Sub(model, i).snapshotId, DDI_INVALID_ID);
    EXPECT_EQ(Sub(model, i).submodel, i);
  }
  GrModelSetSubmodelColor(model, 1, 0x12345678);
  GrModelSetOpacity(model, 0x80);
  EXPECT_EQ(Sub(model, 1).color, 0x80345678u);
  EXPECT_EQ(Sub(model, 0).color, 0x80FFFFFFu);
  GrModelSetLayer(model, 5);
  GrModelSetDebugTag(model, 7);
  EXPECT_EQ(g_grCallbackTable.modelGetDebugTag(GrModelFromHandle(model)->m_id), 7u);  // slot 19
  HGrModel clone = Keep(GrModelClone(model));
  CGrModel* c = GrModelFromHandle(clone);
  EXPECT_EQ(c->m_layer, 0u);
  EXPECT_EQ(c->m_debugTag, 0u);
  EXPECT_NE(c->m_id, GrModelFromHandle(model)->m_id);
  EXPECT_EQ(Sub(clone, 1).color, 0x80345678u);
  EXPECT_EQ(Sub(clone, 1).modelId, c->m_id);
  // Texture slot 3 on a model with none: four slots, 0..2 zero.
  GrMatrix t = Translation(1, 2, 3);
  GrTransformSetTop(GR_TRANSFORM_TEXTURE, t);
  GrModelSetTextureTransform(model, 3);
  uint32_t count = 0;
  const GrMatrix* slots = IGrModelGetTextureTransforms(GrModelFromHandle(model), &count);
  ASSERT_EQ(count, 4u);
  const GrMatrix zero = {};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(memcmp(&slots[i], &zero, sizeof(zero)), 0);
  EXPECT_EQ(memcmp(&slots[3], &t, sizeof(t)), 0);
}

TEST_F(GrModels, ConstantsStaySortedAndEqualKeysOverwrite) {
  HGrModel model = Model({Square(0, 0, 0, 1)}, Material(2));
  const struct {
    uint32_t key;
    float value;
  } writes[] = {{5, 1}, {2, 2}, {9, 3}, {2, 4}, {0x80000000u, 5}};
  for (const auto& w : writes) {
    const float v[4] = {w.value, 0, 0, 0};
    GrModelSetSubmodelConstant(model, 0, w.key, v);
  }
  const GrSubmodel& sub = Sub(model, 0);
  ASSERT_EQ(sub.constantCount, 4u);
  const uint32_t keys[4] = {2, 5, 9, 0x80000000u};
  const float values[4] = {4, 1, 3, 5};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sub.constants[i].key, keys[i]);
    EXPECT_EQ(sub.constants[i].value[0], values[i]);
  }
  EXPECT_EQ(sub.constantAlloc, 12u);
}

TEST_F(GrModels, AMaterialChangeRaisesBothTextureSlotArrays) {
  HGrModel model = Model({Square(0, 0, 0, 1)}, Material(2));
  uint32_t a = 0, b = 0;
  IGrModelGetTextureTransforms(GrModelFromHandle(model), &a);
  IGrModelGetSecondTextureTransforms(GrModelFromHandle(model), &b);
  EXPECT_EQ(a + b, 0u);
  GrModelSetMaterial(model, Material(2, 0, 3));
  IGrModelGetTextureTransforms(GrModelFromHandle(model), &a);
  IGrModelGetSecondTextureTransforms(GrModelFromHandle(model), &b);
  EXPECT_EQ(a, 3u);
  EXPECT_EQ(b, 3u);
  // Creation sizes only the first array from materials without shader flag 0x4000.
  HGrModel created = Model({Square(0, 0, 0, 1)}, Material(2, 0, 2));
  IGrModelGetTextureTransforms(GrModelFromHandle(created), &a);
  IGrModelGetSecondTextureTransforms(GrModelFromHandle(created), &b);
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 0u);
}

// Only materials whose shader reads the second transforms (shader flag 0x4000,
// a bump-environment stage) size the second texture-slot array at creation;
// the first array takes the largest count over every material.
TEST_F(GrModels, OnlyShaderFlag4000SizesTheSecondTextureSlots) {
  // One pass: a loaded layer reading transform slots 0..slots-1, then a
  // bump-environment stage.
  auto bump = [&](uint32_t slots) {
    const uint32_t bufferOp[] = {0};
    const uint32_t stageCount[] = {2};
    const uint32_t argFlags[] = {0x1, 0x4};
    const HGrTexture textures[] = {m_texture, m_texture};
    const uint32_t colorOp[] = {GR_TEXOP_LOAD, GR_TEXOP_BUMP_ENV};
    const uint32_t alphaOp[] = {GR_TEXOP_KEEP, GR_TEXOP_KEEP};
    const uint32_t texFlags[] = {GR_TEXFLAG_TRANSFORM, 0};
    const int32_t texArray[] = {0, 0};
    const int32_t texTransform[] = {int32_t(slots) - 1, -1};
    return Keep(GrMaterialCreatePasses(1, bufferOp, stageCount, 2, argFlags, textures, colorOp,
                                       alphaOp, texFlags, texArray, texTransform, 0,
                                       GR_SORT_OPAQUE));
  };
  HGrMaterial bump2 = bump(2), bump4 = bump(4);
  HGrMaterial plain3 = Material(2, 0, 3);
  auto shaderFlags = [](HGrMaterial m) {
    GrMaterialRenderInfo info{};
    GrMaterialGetRenderInfo(GrMaterialFromHandle(m), &info);
    return info.shaderFlags;
  };
  ASSERT_NE(shaderFlags(bump2) & 0x4000u, 0u);
  ASSERT_EQ(shaderFlags(plain3) & 0x4000u, 0u);
  ASSERT_EQ(GrMaterialGetTextureTransformCount(GrMaterialFromHandle(bump2)), 2u);
  const struct {
    std::vector<HGrMaterial> materials;
    uint32_t first, second;
  } cases[] = {
      {{plain3}, 3, 0},
      {{bump2}, 2, 2},
      {{bump2, plain3}, 3, 2},
      {{plain3, bump4}, 4, 4},
      {{bump4, bump2, plain3}, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.materials.size());
    std::vector<HandleRec*> geometry;
    for (size_t i = 0; i < c.materials.size(); ++i) geometry.push_back(Square(float(i) * 3, 0, 0, 1));
    HGrModel model = Keep(GrModelCreate(uint32_t(geometry.size()), geometry.data(),
                                        c.materials.data(), nullptr, nullptr));
    uint32_t first = 0, second = 0;
    IGrModelGetTextureTransforms(GrModelFromHandle(model), &first);
    IGrModelGetSecondTextureTransforms(GrModelFromHandle(model), &second);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

TEST_F(GrModels, InvalidationReachesADeviceThatMarkedTheModel) {
  HGrModel model = Model({Square(0, 0, 0, 1)}, Material(2));
  const uint32_t id = GrModelFromHandle(model)->m_id;
  IGrIdMarkUsed(Id(m_device), DDI_ID_MODEL, id);
  m_rec.Clear();
  GrModelSetMaterial(model, Material(3));
  EXPECT_TRUE(GrDeviceFlush(m_device));
  std::vector<GrRecord> released = OfType(m_rec.Records(), DDI_CMD_RELEASE_ID);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].words, (std::vector<uint32_t>{DDI_ID_MODEL, id}));
  // Not marked any more: the next change sends nothing.
  m_rec.Clear();
  GrModelSetSubmodelGeoset(model, 0, Square(1, 0, 0, 1));
  EXPECT_TRUE(GrDeviceFlush(m_device));
  EXPECT_TRUE(OfType(m_rec.Records(), DDI_CMD_RELEASE_ID).empty());
}

TEST_F(GrModels, DeathChangesWhileQueuedAndClosingAQueuedModel) {
  HGrModel model = Captured({Square(0, 0, 0, 1)}, Material(2));
  GrModelSetDebugTag(model, 0x77);
  GrDeviceRenderModels(m_device, 1, &model, 0);
  HGrMaterial other = Material(3);
  HGrGeoset square = Square(1, 0, 0, 1);
  EXPECT_ASSERTS(GrModelSetMaterial(model, other), "m_renderRefCount == 0");
  EXPECT_ASSERTS(GrModelSetSubmodelGeoset(model, 0, square), "m_renderRefCount == 0");
  EXPECT_ASSERTS(GrModelCaptureTransforms(model), "m_renderRefCount == 0");
  EXPECT_ASSERTS(GrModelsSetLightZone(1, &model, nullptr), "m_renderRefCount == 0");
  TestLogCapture log;  // the crash report prints the messages kept for readers
  size_t before = TestReadCrashLog().size();
  EXPECT_ASSERTS(HandleClose(model), "Model closed while in render queue");
  EXPECT_NE(TestReadCrashLog().substr(before).find("Model 0x77 closed while queued for render."),
            std::string::npos);
  // Colour, visibility and constants may change while queued.
  GrModelSetColor(model, 0x11223344);
  GrModelSetVisible(model, 0);
  EXPECT_TRUE(GrDeviceFlush(m_device));
}

// ---------------------------------------------------------------------------
// The queued draw and the constant blocks, merging limits, clones

TEST_F(GrModels, ConstantsInsertedWhileQueuedLeaveTheQueuedTableAlone) {
  HGrModel model = Captured({Square(0, 0, 0, 1)}, Material(2));
  const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  GrModelSetSubmodelConstant(model, 0, 10, a);
  GrModelSetSubmodelConstant(model, 0, 20, b);
  m_rec.Clear();
  GrDeviceRenderModels(m_device, 1, &model, 0);
  for (uint32_t k = 0; k < 20; ++k) {
    const float v[4] = {float(k), 0, 0, 0};
    GrModelSetSubmodelConstant(model, 0, k < 10 ? k : 100 + k, v);  // before, between and after
  }
  EXPECT_FALSE(GrModelFromHandle(model)->m_retired.Empty());
  std::vector<GrModelConstant> seen;
  m_rec.onRecord = [&](uint32_t, const uint8_t* record) {
    if (DdiGet32(record, DDI_OFS_TYPE) != DDI_CMD_DRAW_GEOSET) return;
    auto* table = DdiGetPtr<const GrModelConstant>(record, DdiDraw::CONSTANTS);
    seen.assign(table, table + DdiGet32(record, DdiDraw::CONSTANT_COUNT));
  };
  EXPECT_TRUE(GrDeviceFlush(m_device));
  m_rec.onRecord = nullptr;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].key, 10u);
  EXPECT_EQ(memcmp(seen[0].value, a, sizeof(a)), 0);
  EXPECT_EQ(seen[1].key, 20u);
  EXPECT_EQ(memcmp(seen[1].value, b, sizeof(b)), 0);
  EXPECT_TRUE(GrModelFromHandle(model)->m_retired.Empty());
  EXPECT_EQ(Sub(model, 0).constantCount, 22u);
}

TEST_F(GrModels, MergingTakesOnlyActiveVerticesAndBakesTheTransforms) {
  const float v[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {9, 9, 9}};
  const uint16_t idx[6] = {0, 1, 2, 0, 1, 3};
  HGrGeoset geoset = Keep(GrGeosetCreate(4, GR_FVF_POSITION, v, 6, idx, 0));
  GrGeosetSetIndices(geoset, 3, idx, 3, 0);  // vertex 3 no longer active
  HGrGeoset second = Square(0, 0, 0, 1);
  const HandleRec* geosets[2] = {geoset, second};
  const float x[2][4] = {{1, 0, 0, 10}, {1, 0, 0, 20}}, y[2][4] = {{0, 1, 0, 0}, {0, 1, 0, 5}},
              z[2][4] = {{0, 0, 1, 0}, {0, 0, 1, 0}};
  const float u[2][3] = {{1, 0, 0}, {1, 0, 0}}, w[2][3] = {{0, 1, 0}, {0, 1, 0}};
  HGrModel model = Keep(GrModelCreateTransformed(2, geosets, Material(2), x, y, z, u, w, 0x120));
  auto* merged = static_cast<CGrGeoset*>(IGrModelGetSubmodelGeometry(GrModelFromHandle(model), 0));
  const GrGeosetData& d = *merged->m_data;
  ASSERT_EQ(d.vertexCount, 7u);
  EXPECT_EQ(d.indexCount, 9u);
  EXPECT_EQ(d.vertexFvf, GrFvfMake(true, 3, 1));
  EXPECT_EQ(d.Position(1).x, 11.0f);
  EXPECT_EQ(d.Position(3).x, 19.0f);  // second geoset: -1 + 20
  EXPECT_EQ(d.Position(3).y, 5.0f);
  for (uint32_t i = 0; i < d.indexCount; ++i) EXPECT_LT(d.indices[i], 7u);
  EXPECT_EQ(d.indices[3], 3u);
  // Set 1 zero, set 2 the placement's (x, y).
  for (uint32_t n = 0; n < 7; ++n) {
    const float* set1 = reinterpret_cast<const float*>(d.vertices + size_t(n) * d.stride +
                                                       GrFvfGetTexCoordOffset(d.vertexFvf, 1));
    EXPECT_EQ(set1[0], 0.0f);
    EXPECT_EQ(set1[1], 0.0f);
    EXPECT_EQ(set1[2], n < 3 ? 10.0f : 20.0f);
    EXPECT_EQ(set1[3], n < 3 ? 0.0f : 5.0f);
  }
}

TEST_F(GrModels, MergingPastSixteenBitIndicesLeavesTheRestOutAndLogsOnce) {
  const uint32_t n = 30000;
  std::vector<float> pos(size_t(n) * 3);
  for (uint32_t i = 0; i < n; ++i) pos[i * 3] = float(i % 100);
  std::vector<uint16_t> idx(n);
  for (uint32_t i = 0; i < n; ++i) idx[i] = uint16_t(i);
  std::vector<const HandleRec*> geosets;
  for (int i = 0; i < 3; ++i)
    geosets.push_back(Keep(GrGeosetCreate(n, GR_FVF_POSITION, pos.data(), n, idx.data(), 0)));
  std::vector<float> x(12, 0), y(12, 0), z(12, 0), uv(9, 0);
  for (int i = 0; i < 3; ++i) {
    x[i * 4] = 1;
    y[i * 4 + 1] = 1;
    z[i * 4 + 2] = 1;
    uv[i * 3] = 1;
  }
  TestLogCapture log;
  HGrModel model = Keep(GrModelCreateTransformed(
      3, geosets.data(), Material(2), reinterpret_cast<const float(*)[4]>(x.data()),
      reinterpret_cast<const float(*)[4]>(y.data()), reinterpret_cast<const float(*)[4]>(z.data()),
      reinterpret_cast<const float(*)[3]>(uv.data()), reinterpret_cast<const float(*)[3]>(uv.data()),
      0));
  auto* merged = static_cast<CGrGeoset*>(IGrModelGetSubmodelGeometry(GrModelFromHandle(model), 0));
  const GrGeosetData& d = *merged->m_data;
  EXPECT_EQ(d.vertexCount, 2 * n);
  EXPECT_EQ(d.indexCount, 2 * n);
  for (uint32_t i = 0; i < d.indexCount; ++i) ASSERT_EQ(d.indices[i], i) << i;
  uint32_t lines = 0;
  for (const std::u16string& m : log.Messages())
    if (m.find(u"1 of 3 geosets left out, over 65536 vertices") != std::u16string::npos) ++lines;
  EXPECT_EQ(lines, 1u);
}

TEST_F(GrModels, ACloneUpdatesItsOwnDynamicBoundsAfterTheOriginalIsGone) {
  HGrDynaset dynaset = Dynaset(3, 3, {0, 0, 0}, {2, 2, 2});
  HGrModel original = Model({dynaset}, Material(2));
  HGrModel clone = Keep(GrModelClone(original));
  Close(original);
  GrDynasetLockVertices(dynaset, 3);
  GrDynasetUnlockVertices(dynaset, {4, 4, 4}, {6, 6, 6});
  uint32_t count = 0;
  const CGrSphere* spheres = IGrModelGetSpheres(GrModelFromHandle(clone), &count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(spheres[0].x, 5.0f);  // world slot 0 is zero until set: translation 0
  EXPECT_EQ(Comb(clone).m_combinedBound[0].m_centre.z, 5.0f);
}

// ---------------------------------------------------------------------------
// Combiner

TEST_F(GrModels, CombinerEdgeCases) {
  const struct {
    const char* name;
    std::vector<uint32_t> counts, indices;
    uint32_t range;
    std::vector<uint32_t> worldToCombined, program;
    uint32_t entries;
  } cases[] = {
      {"one group on slot 0", {1}, {0}, 1, {0}, {END, END, END, END}, 1},
      {"blend reads the direct slot", {1, 2}, {0, 0, 1}, 2, {0, 1}, {END, END, 1, 0, 1, END, END}, 2},
      {"two single groups on one slot", {1, 1}, {0, 0}, 2, {1}, {END, END, END, 0, 1, END}, 2},
      {"an unused slot gets its own entry", {1}, {1}, 1, {1, 0}, {END, END, END, END}, 2},
  };
  HGrMaterial material = Material(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HGrModel model = Model({Grouped(c.counts, c.indices)}, material);
    GrCombiner& comb = Comb(model);
    EXPECT_EQ(comb.Range(), c.range);
    EXPECT_EQ(std::vector<uint32_t>(comb.m_worldToCombined.begin(), comb.m_worldToCombined.end()),
              c.worldToCombined);
    EXPECT_EQ(std::vector<uint32_t>(comb.m_instructions.begin(), comb.m_instructions.end()),
              c.program);
    EXPECT_EQ(comb.m_combined.Count(), c.entries);
  }
  // The blend: entry 1 is the average of slots 0 and 1; the unused slot is writable.
  HGrModel blend = Model({Grouped({1, 2}, {0, 0, 1})}, material);
  SetWorld(blend, 0, Translation(1, 0, 0));
  SetWorld(blend, 1, Translation(3, 0, 4));
  uint32_t count = 0;
  const GrMatrix* t = IGrModelGetSubmodelTransforms(GrModelFromHandle(blend), 0, &count);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(t[0].m[0][3], 1.0f);
  EXPECT_EQ(t[1].m[0][3], 2.0f);
  EXPECT_EQ(t[1].m[2][3], 2.0f);
  HGrModel unused = Model({Grouped({1}, {1})}, material);
  SetWorld(unused, 0, Translation(7, 0, 0));
  EXPECT_EQ(IGrModelGetWorldTransform(GrModelFromHandle(unused), 0)->m[0][3], 7.0f);
}

TEST_F(GrModels, TheDriversTransformReadsSeeTheCombinedTransforms) {
  HGrModel model = Model({Square(0, 0, 0, 1), Grouped({2}, {0, 1})}, Material(2, 0, 1));
  SetWorld(model, 0, Translation(2, 0, 0));
  SetWorld(model, 1, Translation(4, 0, 0));
  GrMatrix texture = Translation(0.5f, 0.25f, 0);
  GrTransformSetTop(GR_TRANSFORM_TEXTURE, texture);
  GrModelSetTextureTransform(model, 0);
  const uint32_t id = GrModelFromHandle(model)->m_id;
  const GrMatrix* transforms = nullptr;
  g_grCallbackTable.modelGetSubmodelTransforms(id, 1, &transforms);  // slot 40
  EXPECT_EQ(transforms[0].m[0][3], 3.0f);
  uint32_t count = 0;
  const float* matrices = nullptr;
  g_grCallbackTable.modelGetSubmodelMatrices(id, 0, &count, &matrices);  // slot 41
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(matrices[12], 2.0f);  // row-vector form: the translation in the last row
  const uint32_t index = 0, flag3d = 1;
  g_grCallbackTable.modelGetTexCoordMatrices(id, 1, &index, &flag3d, &matrices);  // slot 43
  EXPECT_EQ(matrices[12], 0.5f);
  EXPECT_EQ(matrices[13], 0.25f);
}

TEST_F(GrModels, AGeometryChangeKeepsTheWorldSlotsAndLoadReadsThemBack) {
  HGrModel model = Model({Grouped({1, 1}, {0, 1})}, Material(2));
  SetWorld(model, 0, Translation(1, 0, 0));
  SetWorld(model, 1, Translation(0, 2, 0));
  // The new geometry needs three slots: the first two keep their transforms.
  GrModelSetGeosets(model, 1, std::vector<HandleRec*>{Grouped({1, 1, 1}, {2, 1, 0})}.data());
  EXPECT_EQ(Comb(model).m_worldToCombined.Count(), 3u);
  GrModelLoadWorldTransform(model, 1);
  EXPECT_EQ(GrTransformGetTop(GR_TRANSFORM_WORLD)->m[1][3], 2.0f);
  GrModelLoadWorldTransform(model, 0);
  EXPECT_EQ(GrTransformGetTop(GR_TRANSFORM_WORLD)->m[0][3], 1.0f);
  const GrMatrix zero = {};
  EXPECT_EQ(memcmp(IGrModelGetWorldTransform(GrModelFromHandle(model), 2), &zero, sizeof(zero)), 0);
}

TEST_F(GrModels, CombinerAveragesMatchTheDirectFormBitForBit) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  HGrMaterial material = Material(2);
  for (int round = 0; round < 20; ++round) {
    const uint32_t slots = 1 + rng() % 12;
    std::vector<HandleRec*> geometry;
    std::vector<std::vector<std::vector<uint32_t>>> groups;  // per submodel, per group
    for (uint32_t s = 0, subs = 1 + rng() % 3; s < subs; ++s) {
      std::vector<uint32_t> counts, indices;
      groups.emplace_back();
      for (uint32_t g = 0, n = 1 + rng() % 5; g < n; ++g) {
        std::vector<uint32_t> pool(slots);
        for (uint32_t i = 0; i < slots; ++i) pool[i] = i;
        std::shuffle(pool.begin(), pool.end(), rng);
        const uint32_t take = std::min<uint32_t>(slots, 1 + rng() % 4);
        groups.back().emplace_back(pool.begin(), pool.begin() + take);
        counts.push_back(take);
        indices.insert(indices.end(), pool.begin(), pool.begin() + take);
      }
      geometry.push_back(Grouped(counts, indices));
    }
    HGrModel model = Model(geometry, material);
    const uint32_t worldSlots = Comb(model).m_worldToCombined.Count();
    std::vector<GrMatrix> world(worldSlots);
    for (uint32_t s = 0; s < worldSlots; ++s) {
      float rows[3][4];
      for (auto& row : rows)
        for (float& value : row) value = uniform(-3, 3);
      GrMatrixFromRows(&world[s], rows[0], rows[1], rows[2]);
      SetWorld(model, s, world[s]);
    }
    for (uint32_t sub = 0; sub < groups.size(); ++sub) {
      uint32_t count = 0;
      const GrMatrix* t = IGrModelGetSubmodelTransforms(GrModelFromHandle(model), sub, &count);
      ASSERT_EQ(count, groups[sub].size());
      for (uint32_t g = 0; g < count; ++g) {
        const std::vector<uint32_t>& list = groups[sub][g];
        const float scale[5] = {0, 1, 0.5f, 0.33333334f, 0.25f};
        GrMatrix expected;
        expected.flags = 0;
        for (uint32_t s : list) expected.flags |= world[s].flags;
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 4; ++c) {
            float sum = world[list[0]].m[r][c];
            for (size_t k = 1; k < list.size(); ++k) sum += world[list[k]].m[r][c];
            expected.m[r][c] = list.size() == 1 ? sum : sum * scale[list.size()];
          }
        EXPECT_EQ(memcmp(&t[g], &expected, sizeof(expected)), 0)
            << "round " << round << " submodel " << sub << " group " << g;
      }
    }
    Close(model);
  }
}

TEST_F(GrModels, BadWorldTransformsBecomeTheIdentityWithAtMostEightReports) {
  HGrModel model = Model({Grouped({1}, {0})}, Material(2));
  GrModelSetDebugTag(model, 0x42);
  TestLogCapture log;
  SetWorld(model, 0, Translation(0, 1e6f, 0));
  GrMatrix identity;
  GrMatrixIdentity(&identity);
  EXPECT_EQ(memcmp(IGrModelGetWorldTransform(GrModelFromHandle(model), 0), &identity,
                   sizeof(identity)),
            0);
  EXPECT_EQ(log.Messages().size(), 4u);
  EXPECT_NE(log.Messages()[0].find(u"Bad transform (index 0) set on model 0x42."),
            std::u16string::npos);
  GrMatrix nanRow = Translation(1, 2, 3);
  nanRow.m[1][1] = std::nanf("");
  SetWorld(model, 0, nanRow);
  EXPECT_EQ(memcmp(IGrModelGetWorldTransform(GrModelFromHandle(model), 0), &identity,
                   sizeof(identity)),
            0);
  for (int i = 2; i < 8; ++i) SetWorld(model, 0, Translation(0, 0, -2e6f));
  EXPECT_EQ(log.Messages().size(), 32u);
  SetWorld(model, 0, Translation(kInf, 0, 0));  // the ninth: silent
  EXPECT_EQ(log.Messages().size(), 32u);
  SetWorld(model, 0, Translation(5, 0, 0));
  EXPECT_EQ(IGrModelGetWorldTransform(GrModelFromHandle(model), 0)->m[0][3], 5.0f);
}

TEST_F(GrModels, AnOutOfRangeInstructionIsReportedAndRebuilt) {
  HGrModel model = Model({Grouped({1, 2}, {0, 0, 1})}, Material(2));
  GrModelSetDebugTag(model, 9);
  GrCombiner& comb = Comb(model);
  std::vector<uint32_t> program(comb.m_instructions.begin(), comb.m_instructions.end());
  comb.m_instructions[3] = 50;  // the two-source record reads entry 50
  comb.m_combinedDirty = 1;
  TestLogCapture log;
  uint32_t count = 0;
  IGrModelGetSubmodelTransforms(GrModelFromHandle(model), 0, &count);
  ASSERT_EQ(log.Messages().size(), 2u);
  EXPECT_EQ(log.Messages()[0], u"GrCombiner: Invalid combine instruction at 2 of 7 for model 0x9");
  EXPECT_EQ(log.Messages()[1],
            u"GrCombiner: All instructions: ffffffff ffffffff 00000001 00000032 00000001 ffffffff "
            u"ffffffff ");
  EXPECT_EQ(std::vector<uint32_t>(comb.m_instructions.begin(), comb.m_instructions.end()), program);
  EXPECT_EQ(comb.m_combinedDirty, 1u);
}

// ---------------------------------------------------------------------------
// Gathering

TEST_F(GrModels, RenderFlag2SplitsSortOrder16) {
  HGrModel model = Model({Square(0, 0, 0, 1), Square(2, 0, 0, 1)}, Material(2));
  GrModelSetSubmodelMaterial(model, 1, Material(16, 0, 0, 4));  // translucent
  GrModelCaptureTransforms(model);
  std::vector<GrRecord> last = OfType(Render({model}, GR_RENDER_LAST_ORDER), DDI_CMD_DRAW_GEOSET);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].words[1], 1u);
  std::vector<GrRecord> rest = OfType(Render({model}), DDI_CMD_DRAW_GEOSET);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].words[1], 0u);
}

TEST_F(GrModels, AModelOutsideTheLayerMaskIsQueuedAndReleased) {
  HGrModel model = Captured({Square(0, 0, 0, 1)}, Material(2));
  GrModelSetLayer(model, 3);
  GrSortGroups groups;
  float totals[32] = {};
  CGrModel* m = GrModelFromHandle(model);
  GrModelQueueRender(Id(m_device), m, totals, ~(1u << 3), 0, groups);
  EXPECT_EQ(m->m_renderRefCount, 1u);
  EXPECT_EQ(GrModelsQueuedCount(Id(m_device)), 1u);
  for (const auto& group : groups) EXPECT_EQ(group.Count(), 0u);
  GrModelsReleaseRenderList(Id(m_device));
  EXPECT_EQ(m->m_renderRefCount, 0u);
  EXPECT_EQ(GrModelsQueuedCount(Id(m_device)), 0u);
}

// A layer's total rises by each gathered item in turn, in submodel order,
// whatever lanes of a cull record are culled: never by a record's sum. From
// 2^25 + 4 (floats 4 apart there) the first square's 2 triangles round up to
// 2^25 + 8 and each next one's back down to it, where a record's sum of 8
// would give more; a total of -0 gives the kept squares' sum. The model is
// gathered twice, queued by itself and as a run (whose second gather takes
// the record's kept lanes at once).
TEST_F(GrModels, ALayerTotalRisesItemByItemInOrder) {
  struct Case {
    const char* what;
    float from;
    std::array<bool, 4> kept;  // false: the square stands behind the eye
    float want;
  };
  const Case cases[] = {
      {"all four kept", 33554436.0f, {true, true, true, true}, 33554440.0f},
      {"the first culled", 33554436.0f, {false, true, true, true}, 33554440.0f},
      {"only the last kept", 33554436.0f, {false, false, false, true}, 33554440.0f},
      {"from -0, the first two culled", -0.0f, {false, false, true, true}, 8.0f},
  };
  HGrMaterial material = Material(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HandleRec*> squares;
    for (uint32_t s = 0; s < 4; ++s)
      squares.push_back(Square(float(s) * 3, c.kept[s] ? 20.0f : -100.0f, 0, 1));
    HGrModel model = Captured(squares, material);
    GrModelSetLayer(model, 5);
    CGrModelBase* const twice[2] = {GrModelFromHandle(model), GrModelFromHandle(model)};
    for (bool run : {false, true}) {
      GrSortGroups groups;
      for (TArray<GrRenderItem*>& group : groups) group.ReserveExtra(8);  // room for a record's four
      float totals[32] = {};
      totals[5] = c.from;
      if (run) {
        GrModelsQueueRender(Id(m_device), 2, twice, totals, ~0u, 0, groups);
      } else {
        for (CGrModelBase* m : twice) GrModelQueueRender(Id(m_device), m, totals, ~0u, 0, groups);
      }
      GrModelsReleaseRenderList(Id(m_device));
      EXPECT_EQ(std::bit_cast<uint32_t>(totals[5]), std::bit_cast<uint32_t>(c.want))
          << totals[5] << (run ? " as a run" : "");
    }
  }
}

TEST_F(GrModels, DepthsAreNeverNegative) {
  // A square around the eye: the depth formula goes below 0.
  HGrModel model = Captured({Square(0, -50, 0, 30)}, Material(2));
  Sub(model, 0).depth = -1;
  EXPECT_EQ(OfType(Render({model}), DDI_CMD_DRAW_GEOSET).size(), 1u);
  EXPECT_EQ(Sub(model, 0).depth, 0.0f);
}

TEST_F(GrModels, DynasetsCountTrianglesFromVerticesWithoutIndices) {
  HGrMaterial material = Material(2);
  HGrModel five = Captured({Dynaset(5, 0, {-1, -1, -1}, {1, 1, 1})}, material);
  HGrModel two = Captured({Dynaset(2, 0, {-1, -1, -1}, {1, 1, 1})}, material);
  const uint32_t triangles = GrPerfGetCounter(12, GR_PERIOD_CURRENT_FRAME);
  std::vector<GrRecord> draws = OfType(Render({five, two}), DDI_CMD_DRAW_DYNASET);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].words[0], GrModelFromHandle(five)->m_id);
  EXPECT_EQ(GrPerfGetCounter(12, GR_PERIOD_CURRENT_FRAME), triangles + 1);
}

TEST_F(GrModels, CountersAndLayerTotalsRise) {
  HGrModel model = Captured({Square(0, 0, 0, 1), Square(2, 0, 0, 1), Square(4, 0, 0, 1)},
                            Material(2, 0, 2));
  GrModelSetLayer(model, 20);
  GrModelSetSubmodelVisible(model, 1, 0);
  uint32_t before[14];
  for (uint32_t c : {1u, 10u, 11u, 12u, 13u}) before[c] = GrPerfGetCounter(c, GR_PERIOD_CURRENT_FRAME);
  const float total = Ptr(m_device)->m_layerTriangles[20];
  Render({model});
  auto added = [&](uint32_t c) { return GrPerfGetCounter(c, GR_PERIOD_CURRENT_FRAME) - before[c]; };
  EXPECT_EQ(added(10), 3u);
  EXPECT_EQ(added(11), 2u);
  EXPECT_EQ(added(12), 4u);
  EXPECT_EQ(added(13), 8u);
  EXPECT_EQ(added(1), 2u + 1u);  // two texture slots, one world slot
  EXPECT_EQ(Ptr(m_device)->m_layerTriangles[20], total + 4);
}

// The gathering keeps a geoset's counts in the submodel's cull record: they
// follow the geoset's indices when these are replaced, and the submodel's
// geoset when that is; a destroyed geoset moves the generation on (its address
// may return as another geoset).
TEST_F(GrModels, GatheredCountsFollowReplacedIndicesAndGeosets) {
  HGrGeoset square = Square(0, 0, 0, 1);
  HGrModel model = Captured({square}, Material(2));
  auto render = [&] {
    const uint32_t triangles = GrPerfGetCounter(12, GR_PERIOD_CURRENT_FRAME);
    const uint32_t vertices = GrPerfGetCounter(13, GR_PERIOD_CURRENT_FRAME);
    Render({model});
    return std::pair(GrPerfGetCounter(12, GR_PERIOD_CURRENT_FRAME) - triangles,
                     GrPerfGetCounter(13, GR_PERIOD_CURRENT_FRAME) - vertices);
  };
  EXPECT_EQ(render(), std::pair(2u, 4u));
  EXPECT_EQ(render(), std::pair(2u, 4u));
  const uint16_t idx[3] = {0, 1, 2};
  GrGeosetSetIndices(square, 3, idx, 3, 0);
  EXPECT_EQ(render(), std::pair(1u, 3u));
  const uint16_t none[1] = {0};
  GrGeosetSetIndices(square, 0, none, 1, 0);
  EXPECT_EQ(render(), std::pair(0u, 0u));
  GrModelSetSubmodelGeoset(model, 0, Square(1, 0, 0, 1));
  EXPECT_EQ(render(), std::pair(2u, 4u));
  const uint64_t generation = GrGeosetGeneration();
  HandleClose(GrGeosetCreate(3, GR_FVF_POSITION, std::vector<float>(9).data(), 3, idx, 0));
  EXPECT_GT(GrGeosetGeneration(), generation);
}

// Every lane's counts, past the first four submodels too, with geosets and
// dynamic geometry side by side in one cull record; and the model's transform
// count, kept with it, after texture slots grow and in a clone.
TEST_F(GrModels, GatheredCountsOfEveryLaneAndTheTransformCount) {
  HGrMaterial material = Material(2, 0, 2);
  HGrGeoset last = Square(0, 0, 0, 1);
  HGrModel model =
      Captured({Square(0, 0, 0, 1), Dynaset(5, 0, {-1, -1, -1}, {1, 1, 1}), Square(2, 0, 0, 1),
                Square(4, 0, 0, 1), Dynaset(5, 0, {-1, -1, -1}, {1, 1, 1}), last},
               material);
  auto render = [&](HGrModel m) {
    uint32_t before[3];
    const uint32_t counters[3] = {12, 13, 1};
    for (int c = 0; c < 3; ++c) before[c] = GrPerfGetCounter(counters[c], GR_PERIOD_CURRENT_FRAME);
    Render({m});
    std::array<uint32_t, 3> added;
    for (int c = 0; c < 3; ++c)
      added[c] = GrPerfGetCounter(counters[c], GR_PERIOD_CURRENT_FRAME) - before[c];
    return added;
  };
  // Four squares (2 triangles, 4 vertices) and two dynasets of 5 vertices (1
  // triangle); two texture slots and one world slot.
  EXPECT_EQ(render(model), (std::array<uint32_t, 3>{10, 26, 3}));
  const uint16_t idx[3] = {0, 1, 2};
  GrGeosetSetIndices(last, 3, idx, 3, 0);
  EXPECT_EQ(render(model), (std::array<uint32_t, 3>{9, 25, 3}));
  GrModelSetTextureTransform(model, 4);
  EXPECT_EQ(render(model), (std::array<uint32_t, 3>{9, 25, 6}));
  HGrModel clone = Keep(GrModelClone(model));
  EXPECT_EQ(render(clone), (std::array<uint32_t, 3>{9, 25, 6}));
}

// Within a counter batch the gathers' counters stay put; its end adds what the
// models would have added one by one.
TEST_F(GrModels, ACounterBatchAddsTheSameTotalsAtItsEnd) {
  HGrMaterial material = Material(2, 0, 2);
  HGrModel a = Captured({Square(0, 0, 0, 1), Square(2, 0, 0, 1)}, material);
  HGrModel b = Captured({Square(0, 0, 0, 1), Square(0, -100, 0, 1)}, material);  // one behind
  auto read = [] {
    std::vector<uint32_t> v;
    for (uint32_t c : {1u, 10u, 11u, 12u, 13u}) v.push_back(GrPerfGetCounter(c, GR_PERIOD_CURRENT_FRAME));
    return v;
  };
  auto queue = [&] {
    GrSortGroups groups;
    float totals[32] = {};
    for (HGrModel m : {a, b}) GrModelQueueRender(Id(m_device), GrModelFromHandle(m), totals, ~0u, 0, groups);
    GrModelsReleaseRenderList(Id(m_device));
  };
  const std::vector<uint32_t> start = read();
  queue();
  const std::vector<uint32_t> single = read();
  {
    GrModelCounterBatch batch;
    queue();
    EXPECT_EQ(read(), single);
  }
  const std::vector<uint32_t> batched = read();
  for (size_t i = 0; i < start.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(single[i], start[i]);
    EXPECT_EQ(batched[i] - single[i], single[i] - start[i]);
  }
}

// A render call marks the textures of every gathered material, also when
// materials alternate from model to model (the gather marks a run of one
// material once).
TEST_F(GrModels, ARenderCallMarksTheTexturesOfAlternatingMaterials) {
  HGrTexture second = Keep(GrTextureCreateBlank(GR_FORMAT_ARGB8888, {4, 4}, 0, 0));
  const uint32_t op = GR_TEXOP_LOAD;
  HGrMaterial a = Material(2);
  HGrMaterial b = Keep(GrMaterialCreate(1, &second, &op, nullptr, nullptr, nullptr, 0, 2));
  std::vector<HGrModel> models;
  for (HGrMaterial m : {a, b, a, a}) models.push_back(Captured({Square(0, 0, 0, 1)}, m));
  std::vector<uint32_t> ids;
  for (HGrMaterial m : {a, b}) {
    GrMaterialRenderInfo info;
    GrMaterialGetRenderInfo(GrMaterialFromHandle(m), &info);
    uint32_t count = 0;
    const uint32_t* collage = nullptr;
    IGrCollageGetIds(info.collageId, &count, &collage);
    ASSERT_EQ(count, 1u);
    ids.push_back(collage[0]);
  }
  ASSERT_NE(ids[0], ids[1]);
  std::vector<GrRecord> use = OfType(Render(models), DDI_CMD_TEXTURE_USE);
  ASSERT_EQ(use.size(), 1u);
  const std::vector<uint32_t>& words = use[0].words;  // the word count, then the set
  for (uint32_t id : ids) {
    ASSERT_LT(id / 32 + 1, words.size());
    EXPECT_NE(words[1 + id / 32] & (1u << (id % 32)), 0u) << id;
  }
}

// A run queues every model and gathers a model of another type through its own
// entry, in its place among the others.
TEST_F(GrModels, ARunGathersOtherModelTypesInTheirPlace) {
  HGrMaterial material = Material(2);
  HGrModel a = Captured({Square(0, 0, 0, 1)}, material);
  HGrModel b = Captured({Square(2, 0, 0, 1)}, material);
  CFakeRenderModel fake;
  fake.Add(2, 1, 1, 1, 0.5f);
  CGrModelBase* run[3] = {GrModelFromHandle(a), &fake, GrModelFromHandle(b)};
  GrSortGroups groups;
  float totals[32] = {};
  GrModelsQueueRender(Id(m_device), 3, run, totals, ~0u, GR_RENDER_KEEP_DEPTHS, groups);
  EXPECT_EQ(GrModelsQueuedCount(Id(m_device)), 3u);
  for (CGrModelBase* model : run) EXPECT_EQ(model->m_renderRefCount, 1u);
  EXPECT_EQ(fake.flagsSeen, std::vector<uint32_t>{GR_RENDER_KEEP_DEPTHS});
  const std::vector<GrRenderItem*> expected = {&Sub(a, 0), &fake.items[0], &Sub(b, 0)};
  EXPECT_EQ(std::vector<GrRenderItem*>(groups[2].begin(), groups[2].end()), expected);
  GrModelsReleaseRenderList(Id(m_device));
  for (CGrModelBase* model : run) EXPECT_EQ(model->m_renderRefCount, 0u);
}

// A model whose own gather queues other models on the same device takes up
// the room the run reserved for its list: the models after it are still
// listed (the list grows), counted once and gathered in order.
TEST_F(GrModels, ARunGoesOnPastAModelWhoseGatherQueuesOthers) {
  HGrMaterial material = Material(2);
  std::vector<HGrModel> inner, outer;
  for (uint32_t m = 0; m < 70; ++m) inner.push_back(Captured({Square(0.01f * float(m), 20, 0, 1)}, material));
  for (uint32_t m = 0; m < 130; ++m) outer.push_back(Captured({Square(0.01f * float(m), 10, 0, 1)}, material));
  struct Queuing : CFakeRenderModel {
    std::vector<CGrModelBase*> queue;
    void GatherRenderItems(uint32_t deviceId, float* layerTotals, uint32_t layerMask,
                           uint32_t flags, GrSortGroups& groups) override {
      for (CGrModelBase* model : queue)
        GrModelQueueRender(deviceId, model, layerTotals, layerMask, flags, groups);
    }
  } queuing;
  for (HGrModel h : inner) queuing.queue.push_back(GrModelFromHandle(h));
  // Three outer models, the queuing one, then the rest.
  std::vector<CGrModelBase*> run;
  for (uint32_t m = 0; m < 3; ++m) run.push_back(GrModelFromHandle(outer[m]));
  run.push_back(&queuing);
  for (uint32_t m = 3; m < outer.size(); ++m) run.push_back(GrModelFromHandle(outer[m]));
  GrSortGroups groups;
  float totals[32] = {};
  GrModelsQueueRender(Id(m_device), uint32_t(run.size()), run.data(), totals, ~0u, 0, groups);
  EXPECT_EQ(GrModelsQueuedCount(Id(m_device)), run.size() + inner.size());
  for (CGrModelBase* model : run) EXPECT_EQ(model->m_renderRefCount, 1u);
  for (HGrModel h : inner) EXPECT_EQ(GrModelFromHandle(h)->m_renderRefCount, 1u);
  std::vector<GrRenderItem*> expected;
  for (uint32_t m = 0; m < 3; ++m) expected.push_back(&Sub(outer[m], 0));
  for (HGrModel h : inner) expected.push_back(&Sub(h, 0));
  for (uint32_t m = 3; m < outer.size(); ++m) expected.push_back(&Sub(outer[m], 0));
  EXPECT_EQ(std::vector<GrRenderItem*>(groups[2].begin(), groups[2].end()), expected);
  EXPECT_EQ(totals[0], 2.0f * float(expected.size()));
  GrModelsReleaseRenderList(Id(m_device));
  for (CGrModelBase* model : run) EXPECT_EQ(model->m_renderRefCount, 0u);
  for (HGrModel h : inner) EXPECT_EQ(GrModelFromHandle(h)->m_renderRefCount, 0u);
}

TEST_F(GrModels, DeathRenderingWithoutASnapshot) {
  HGrModel model = Model({Square(0, 0, 0, 1)}, Material(2));
  EXPECT_ASSERTS(GrDeviceRenderModels(m_device, 1, &model, 0), "m_frustum");
}

// ---------------------------------------------------------------------------
// Picking and measuring

TEST_F(GrModels, PickingFindsTheNearerSubmodelAndHonoursTheFlag) {
  HGrModel model = Model({Square(0, 10, 0, 1), Square(0, 0, 0, 1)}, Material(2));
  GrModelSetSubmodelMaterial(model, 1, Material(5, 0, 0, 4));  // translucent
  EXPECT_NE(Sub(model, 1).shaderFlags & 0x4000000u, 0u);
  SetWorld(model, 0, Translation(0, 0, 0));
  float dist = 1000;
  EXPECT_TRUE(GrModelIntersectRay(model, {0, -50, 0}, {0, 1, 0}, 0, &dist, 0));
  EXPECT_NEAR(dist, 50, 1e-3f);
  dist = 1000;
  EXPECT_TRUE(GrModelIntersectRay(model, {0, -50, 0}, {0, 1, 0}, 0, &dist, 1));
  EXPECT_NEAR(dist, 60, 1e-3f);
  // A limit nearer than both: no hit, the distance kept.
  dist = 20;
  EXPECT_FALSE(GrModelIntersectRay(model, {0, -50, 0}, {0, 1.009f, 0}, 0, &dist, 0));
  EXPECT_EQ(dist, 20.0f);
}

TEST_F(GrModels, PickingADynasetOnlyModelFindsNothing) {
  HGrModel model = Model({Dynaset(3, 3, {-1, -1, -1}, {1, 1, 1})}, Material(2));
  float dist = 1000;
  EXPECT_FALSE(GrModelIntersectRay(model, {0, -50, 0}, {0, 1, 0}, 0, &dist, 0));
  EXPECT_EQ(dist, 1000.0f);
}

TEST_F(GrModels, DeathPickingWithALongDirection) {
  HGrModel model = Model({Square(0, 0, 0, 1)}, Material(2));
  float dist = 1000;
  TestLogCapture log;  // the crash report prints the messages kept for readers
  const size_t before = TestReadCrashLog().size();
  EXPECT_ASSERTS(GrModelIntersectRay(model, {0, -50, 0}, {0, 0, 1.05f}, 0, &dist, 0),
                 "Invalid unit vector");
  EXPECT_NE(TestReadCrashLog().substr(before).find("(0, 0, 1.05) magnitude 1.05"),
            std::string::npos);
}

TEST_F(GrModels, MeasuringGivesRadiusAndHeightOverNonEmptySpheres) {
  HGrMaterial material = Material(2);
  HGrModel a = Model({Square(10, 0, 0, 1)}, material);
  HGrModel b = Model({Square(0, 0, 5, 2)}, material);
  SetWorld(a, 0, Translation(0, 0, 0));
  SetWorld(b, 0, Translation(0, 0, 1));
  HGrModel both[2] = {a, b};
  float radius, lowest, highest;
  GrBoundMeasureModels(2, both, {0, 0}, &radius, &lowest, &highest);
  const float ra = std::sqrt(2.0f), rb = 2 * std::sqrt(2.0f);
  // The bounds' square roots come from the table: within a few hundredths.
  EXPECT_NEAR(radius, 10 + ra, 0.05f);
  EXPECT_NEAR(lowest, -ra, 0.05f);
  EXPECT_NEAR(highest, 6 + rb, 0.05f);
  HGrDynaset empty = Keep(GrDynasetCreate(GR_FVF_POSITION, 0));
  HGrModel none = Model({empty}, material);
  GrBoundMeasureModels(1, &none, {0, 0}, &radius, &lowest, &highest);
  EXPECT_EQ(radius, 0.0f);
  EXPECT_EQ(lowest, kInf);
  EXPECT_EQ(highest, -kInf);
}

// The gathering reads a submodel it skips or culls from the model's cull
// records, copies of the records' bounds, visible flags and materials. Every
// public call that changes one of them keeps the copies exact, and the gather
// gives what the one-by-one test of the records gives: the same items in the
// same groups with the same depths.
TEST_F(GrModels, CullRecordsFollowEveryChangeOfBoundsVisibilityAndMaterial) {
  HGrMaterial plain = Material(2), last = Material(16, 0, 0, 4), other = Material(5, 0, 0, 4);
  std::vector<HandleRec*> squares;
  for (uint32_t s = 0; s < 6; ++s) squares.push_back(Square(float(s) * 3 - 8, float(s) * 20, 0, 1));
  std::vector<HandleRec*> mats(6, plain);
  const uint32_t visible[6] = {1, 0, 1, 1, 0, 1};
  HGrModel model = Keep(GrModelCreate(6, squares.data(), mats.data(), visible, nullptr));
  GrModelCaptureTransforms(model);
  HGrDynaset dynaset = Dynaset(6, 0, {-1, 20, -1}, {1, 20, 1});
  HGrModel mixed = Captured({Square(0, 10, 0, 1), dynaset}, plain);
  std::vector<HGrModel> models = {model, mixed};

  // The items, model by model, that the records give one by one.
  auto expected = [&](uint32_t flags) {
    std::vector<std::vector<std::pair<const GrRenderItem*, uint32_t>>> groups(GR_SORTS);
    for (HGrModel h : models) {
      CGrModel* m = GrModelFromHandle(h);
      if (m->m_combiner.m_combinedDirty || m->m_combiner.m_dynasetToBound.Count())
        GrCombinerUpdate(&m->m_combiner, m->m_submodel.Count(), m->m_submodel.Data(), 0);
      uint32_t id, occluders;
      const MathPlane *planes, *occluderPlanes;
      float far;
      GrSnapshotGetCullInfo(m->m_frustum, &id, &planes, &far, &occluders, &occluderPlanes);
      for (GrSubmodel& sub : m->m_submodel) {
        float depth = 0;
        if (!sub.visible ||
            !GrBoundTestFrustum(sub.bounds, planes, far, occluders, occluderPlanes, &depth))
          continue;
        if (((flags & GR_RENDER_LAST_ORDER) != 0) != (sub.sortOrder == 16)) continue;
        groups[sub.sortOrder].push_back({&sub, std::bit_cast<uint32_t>(std::max(depth, 0.0f))});
      }
    }
    return groups;
  };
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    for (HGrModel h : models) {
      CGrModel* m = GrModelFromHandle(h);
      if (m->m_combiner.m_combinedDirty)
        GrCombinerUpdate(&m->m_combiner, m->m_submodel.Count(), m->m_submodel.Data(), 0);
      EXPECT_TRUE(GrCombinerCullMatches(m->m_combiner, m->m_submodel.Count(), m->m_submodel.Data()));
    }
    for (uint32_t flags : {0u, uint32_t(GR_RENDER_LAST_ORDER)}) {
      const auto want = expected(flags);
      GrSortGroups groups;
      float totals[32] = {};
      std::vector<CGrModelBase*> run;
      for (HGrModel h : models) run.push_back(GrModelFromHandle(h));
      GrModelsQueueRender(Id(m_device), uint32_t(run.size()), run.data(), totals, ~0u, flags, groups);
      GrModelsReleaseRenderList(Id(m_device));
      for (uint32_t g = 0; g < GR_SORTS; ++g) {
        std::vector<std::pair<const GrRenderItem*, uint32_t>> got;
        for (const GrRenderItem* item : groups[g]) got.push_back({item, std::bit_cast<uint32_t>(item->depth)});
        EXPECT_EQ(got, want[g]) << "group " << g << " flags " << flags;
      }
    }
  };
  check("created");
  GrModelSetSubmodelVisible(model, 1, 1);
  GrModelSetSubmodelVisible(model, 5, 0);
  check("one submodel's visibility");
  GrModelSetVisible(model, 0);
  check("every submodel hidden");
  GrModelSetVisible(model, 7);
  check("every submodel shown");
  GrModelSetSubmodelMaterial(model, 2, last);
  GrModelSetSubmodelMaterial(model, 4, other);
  check("one submodel's material");
  GrModelSetMaterial(mixed, last);
  check("the model's material");
  SetWorld(model, 0, Translation(30, 100, 0));
  check("a world transform");
  GrModelObjectResetWorldTransform(GrModelFromHandle(model), 0);
  check("a world transform reset");
  GrModelSetSubmodelGeoset(model, 3, Square(0, 2000, 0, 1));  // past the far plane
  check("one submodel's geoset");
  HandleRec* two[2] = {Square(-60, 40, 0, 1), Square(0, 400, 0, 50)};
  GrModelSetGeosets(model, 2, two);
  check("the first geosets");
  memset(GrDynasetLockVertices(dynaset, 6), 0, 6 * 12);
  GrDynasetUnlockVertices(dynaset, {-1, -80, -1}, {1, -79, 1});  // behind the eye
  check("a dynaset's bound");
  HGrModel clone = Keep(GrModelClone(model));
  models.push_back(clone);
  GrModelSetSubmodelVisible(clone, 0, 0);
  SetWorld(clone, 0, Translation(2, 0, 0));
  check("a clone and its own changes");
}

// Pinned output of the gathering: the benchmark's scene (1000 models of 4
// squares, half behind the eye, from a fixed generator) and edge inputs (squares
// across each side and the far plane, at the eye, hidden submodels, other sort
// orders and layers outside the mask), gathered in a counter batch in both
// order passes, model by model and as one run. The groups' items (model,
// submodel, depth bits), the layer totals and the counters' rises are hashed;
// the values were computed with the plain gathering and must not change when
// it is made faster.
TEST_F(GrModels, GatheringKeepsItsPinnedOutput) {
  std::mt19937 rng(1234);
  auto spread = [&](float low, float high) { return low + (high - low) * float(rng() % 100000u) / 100000.0f; };
  HGrMaterial materials[3] = {Material(2), Material(5, 0, 0, 4), Material(16, 0, 0, 4)};
  std::vector<HGrModel> models;
  for (uint32_t m = 0; m < 1000; ++m) {
    const float side = (m & 1) ? 1.0f : -1.0f;
    std::vector<HandleRec*> squares;
    for (uint32_t s = 0; s < 4; ++s)
      squares.push_back(Square(spread(-100, 100), -50 + side * spread(10, 800), spread(-100, 100), 1));
    models.push_back(Captured(squares, materials[m % 14 == 1 ? 1 : m % 14 == 3 ? 2 : 0]));
  }
  // Edge inputs: across the sides, at the far plane, at the eye, large, tiny.
  const float edges[][4] = {{-40, 0, 0, 2}, {40, 0, 0, 2},   {0, 0, 41, 2},   {0, 0, -41, 2},
                            {0, 949, 0, 3}, {0, 951, 0, 60}, {0, -50, 0, 30}, {0, -49.5f, 0, 0.25f},
                            {0, 5, 0, 500}, {3, 2, 1, 0.001f}};
  for (const auto& e : edges) models.push_back(Captured({Square(e[0], e[1], e[2], e[3])}, materials[0]));
  GrModelSetSubmodelVisible(models[3], 1, 0);
  GrModelSetLayer(models[5], 3);
  GrModelSetLayer(models[9], 7);
  for (bool run : {false, true}) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint32_t flags : {0u, uint32_t(GR_RENDER_LAST_ORDER)})
      HashGathering(models, ~(1u << 7), flags, true, &hash, run);
    EXPECT_EQ(hash, 0xfa393cacd076f492ull) << std::hex << hash << (run ? " as a run" : "");
  }
}

// Pinned output of the gathering over edge scenes: models of 1 to 10 submodels
// (so that every count of a last partial group of four occurs), wholly culled,
// partly culled and wholly visible, with hidden submodels at every position,
// materials of other sort orders mixed inside a model, squares across each
// plane (whose box corners decide) and large ones around the eye, a dynaset,
// and a second camera whose snapshot carries an occluder that hides some
// squares. Hashed as above, model by model and as one run; the values come from
// the plain gathering.
TEST_F(GrModels, GatheringKeepsItsPinnedOutputOnEdgeScenes) {
  std::mt19937 rng(777);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  auto spread = [&](float low, float high) { return low + (high - low) * float(rng() % 100000u) / 100000.0f; };
  HGrMaterial materials[3] = {Material(2), Material(5, 0, 0, 4), Material(16, 0, 0, 4)};
  // Where a square stands: 0 in view, 1 behind the eye, 2 past the far plane,
  // 3 out at a side, 4 across a side plane, 5 across the far plane, 6 around
  // the eye, 7 behind the occluder.
  bool swapped = false;
  auto at = [&](float x, float y, float z, float h) { return swapped ? Square(x, z, y, h) : Square(x, y, z, h); };
  auto square = [&](uint32_t where) -> HandleRec* {
    const float d = spread(20, 900), h = spread(0.01f, 4);
    const float s = pick(2) ? 1.0f : -1.0f;
    switch (where) {
      case 0: return at(spread(-0.4f, 0.4f) * d, -50 + d, spread(-0.4f, 0.4f) * d, h);
      case 1: return at(spread(-100, 100), -50 - d, spread(-100, 100), h);
      case 2: return at(spread(-10, 10), 960 + d, spread(-10, 10), h);
      case 3: return pick(2) ? at(s * 0.7f * d, -50 + d, 0, h) : at(0, -50 + d, s * 0.7f * d, h);
      case 4: return pick(2) ? at(s * 0.5463f * d, -50 + d, 0, 1 + h) : at(0, -50 + d, s * 0.5463f * d, 1 + h);
      case 5: return at(spread(-5, 5), 949 + spread(-3, 3), spread(-5, 5), 1 + h);
      case 6: return at(spread(-2, 2), -50 + spread(-2, 2), spread(-2, 2), spread(1, 40));
      default: return at(spread(-3, 3), spread(20, 200), spread(-3, 3), spread(0.1f, 2));
    }
  };
  std::vector<HGrModel> models;
  auto build = [&](uint32_t count, uint32_t occluded) {
    for (uint32_t m = 0; m < count; ++m) {
      const uint32_t subs = 1 + m % 10;
      // Wholly culled, wholly in view, mixed, or with every submodel hidden (a
      // model never has no submodels, this is the empty one of the gathering).
      const uint32_t kind = (m / 10) % 4;
      std::vector<HandleRec*> geometry;
      std::vector<HandleRec*> mats;
      for (uint32_t s = 0; s < subs; ++s) {
        const uint32_t where = kind == 0 ? 1 + pick(3) : kind == 1 ? 0 : occluded ? pick(8) : pick(7);
        geometry.push_back(square(where));
        mats.push_back(materials[pick(5) == 0 ? 1 + pick(2) : 0]);
      }
      HGrModel model = Keep(GrModelCreate(subs, geometry.data(), mats.data(), nullptr, nullptr));
      for (uint32_t s = 0; s < subs; ++s)
        if (kind == 3 || pick(6) == 0) GrModelSetSubmodelVisible(model, s, 0);
      GrModelCaptureTransforms(model);
      models.push_back(model);
    }
  };
  build(200, 0);
  // A model with a dynaset among geosets.
  HandleRec* mixed[3] = {Square(0, 10, 0, 1), Dynaset(6, 0, {-1, 20, -1}, {1, 20, 1}), Square(0, -60, 0, 1)};
  models.push_back(Captured({mixed[0], mixed[1], mixed[2]}, materials[0]));
  // A second camera at (0, 0, -50) looking along +z (a view of one translation),
  // whose snapshot has an occluder square at z = 0 (x and y within 10 of the
  // axis); its scene is the first one with y and z swapped.
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformTranslate(GR_TRANSFORM_VIEW, {0, 0, 50});
  const Vec3 quad[4] = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}};
  GrTransformSetOccluders(1, quad);
  swapped = true;
  build(200, 1);
  for (bool run : {false, true}) {
    uint64_t hash = 0xcbf29ce484222325ull;
    uint32_t gathered = 0;
    for (bool batched : {true, false})
      for (uint32_t flags : {0u, uint32_t(GR_RENDER_LAST_ORDER)})
        gathered += HashGathering(models, ~0u, flags, batched, &hash, run);
    EXPECT_GT(gathered, 400u);
    EXPECT_EQ(hash, 0x2fe5e84a5a158319ull) << std::hex << hash << (run ? " as a run" : "");
  }
}

}  // namespace
