// GrDeviceRenderModels over fake models: the order of the sort groups, the draw
// batches as recorded records, the light pass and the render references.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grlight.h"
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

class GrRender : public GrDeviceFixture {
 protected:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    m_device = CreateValidated();
  }
  void TearDown() override {
    for (HGrModel handle : m_handles) HandleClose(handle);
    for (HandleRec* handle : m_lights) HandleClose(handle);
    for (HandleRec* handle : m_zones) HandleClose(handle);
    GrLightResetSlots();
    GrDeviceFixture::TearDown();
  }
  CFakeRenderModel* NewModel() {
    auto* model = new CFakeRenderModel;
    m_handles.push_back(FakeModelHandle(model));
    return model;
  }
  // Renders every model, flushes, and returns the records of the flush.
  std::vector<GrRecord> Render(uint32_t flags = 0) {
    m_rec.Clear();
    GrDeviceRenderModels(m_device, uint32_t(m_handles.size()), m_handles.data(), flags);
    EXPECT_TRUE(GrDeviceFlush(m_device));
    for (const GrRecordedCall& call : m_rec.calls) ExpectBatchSizes(call.bytes);
    return m_rec.Records();
  }
  static std::vector<GrRecord> Draws(const std::vector<GrRecord>& records) {
    std::vector<GrRecord> draws;
    for (const GrRecord& r : records)
      if (r.type == DDI_CMD_DRAW_GEOSET || r.type == DDI_CMD_DRAW_DYNASET) draws.push_back(r);
    return draws;
  }

  // A zone that passes no default-zone light, holding `count` lights that reach
  // everything.
  CGrLightZone* ZoneWithLights(uint32_t count) {
    HGrLightZone zone = GrLightZoneCreate(GR_LIGHT_ZONE_NO_DEFAULT);
    m_zones.push_back(zone);
    const uint8_t white[3] = {255, 255, 255};
    for (uint32_t i = 0; i < count; ++i)
      m_lights.push_back(GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, white, 1));
    return GrLightZoneFromHandle(zone);
  }

  HGrDevice m_device = nullptr;
  std::vector<HGrModel> m_handles;
  std::vector<HandleRec*> m_lights;
  std::vector<HandleRec*> m_zones;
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
  CFakeRenderModel* model = NewModel();
  model->Add(1, 1, 7, 1, 5);   // 0: shader 1, nearest 5
  model->Add(1, 2, 7, 1, 3);   // 1: shader 2, nearest 3
  model->Add(1, 1, 7, 1, 9);   // 2
  model->Add(1, 2, 7, 1, 20);  // 3
  EXPECT_EQ(Describe(Render()), (Texts{"B", "S2", "C7", "D1/1", "D3/1", "S1", "D0/1", "D2/1"}));
}

TEST_F(GrRender, NearestGroupsThenOrderCollagesByTheirNearestItemThenSnapshots) {
  CFakeRenderModel* model = NewModel();
  model->Add(2, 1, 8, 3, 2);   // 0: collage 8, nearest 2
  model->Add(2, 1, 9, 1, 1);   // 1: collage 9, nearest 1
  model->Add(2, 1, 8, 1, 50);  // 2
  model->Add(2, 1, 9, 1, 60);  // 3: ties with 1 on every key: by submodel
  EXPECT_EQ(Describe(Render()), (Texts{"B", "S1", "C9", "D1/1", "D3/1", "C8", "D2/1", "D0/1"}));
}

TEST_F(GrRender, BackToFrontGroupsGiveEveryDrawItsOwnGroupNumber) {
  CFakeRenderModel* model = NewModel();
  model->Add(4, 5, 7, 1, 1);  // 0
  model->Add(4, 3, 7, 1, 7);  // 1
  model->Add(4, 2, 7, 1, 7);  // 2: equal depth, smaller shader first
  model->Add(4, 2, 7, 1, 4);  // 3
  EXPECT_EQ(Describe(Render()),
            (Texts{"B", "S2", "C7", "D2/1", "S3", "D1/2", "S2", "D3/3", "S5", "D0/4"}));
}

TEST_F(GrRender, GroupsFollowInAscendingOrderSharingGroupNumbersOutsideBackToFront) {
  CFakeRenderModel* first = NewModel();
  CFakeRenderModel* second = NewModel();
  first->Add(12, 4, 7, 2, 1);  // 0
  first->Add(11, 4, 7, 2, 1);  // 1
  first->Add(2, 4, 7, 2, 1);   // 2
  second->Add(12, 4, 7, 1, 9);  // 0: smaller snapshot before the first model's
  second->Add(2, 4, 7, 2, 9);   // 1: ties with first's 2: by model id
  EXPECT_LT(first->m_id, second->m_id);
  EXPECT_EQ(Describe(Render()),
            (Texts{"B", "S4", "C7", "D2/1", "D1/1", "D1/2", "D0/3", "D0/3"}));
  // The 12s: the second model's item, then the first's.
  std::vector<GrRecord> draws = Draws(m_rec.Records());
  EXPECT_EQ(draws[3].words[DdiDraw::MODEL / 4 - 2], second->m_id);
  EXPECT_EQ(draws[4].words[DdiDraw::MODEL / 4 - 2], first->m_id);
}

TEST_F(GrRender, DrawRecordsCarryTheItemAndTheStateRecordsItsDepths) {
  CFakeRenderModel* model = NewModel();
  static GrModelConstant constants[2] = {};
  GrRenderItem& geoset = model->Add(3, 6, 9, 4, 2.5f);
  geoset.constants = constants;
  geoset.constantCount = 2;
  geoset.drawFlags = 0x10;
  geoset.color = 0x80402010;
  GrRenderItem& halved = model->Add(3, 6, 9, 4, 8);
  halved.drawFlags = 0x2000;
  halved.color = 0xFF81C3FF;
  auto* dynaset = new CFakeDynaset(0x1);
  dynaset->AddRef();
  GrRenderItem& dynamic = model->Add(3, 6, 9, 5, 1);
  dynamic.dynasetId = dynaset->m_id;
  dynamic.shaderFlags = 0x80000;  // lit, but no normals: mask 0 without asking the lights
  dynamic.lightMask = 0xFFFF;
  std::vector<GrRecord> records = Render();
  const uint32_t dynasetId = dynaset->m_id;
  dynaset->Release();
  std::vector<uint32_t> ptr = GrPtrWords(constants), none = GrPtrWords(nullptr);
  const uint32_t id = model->m_id;
  std::vector<GrRecord> expected = {
      {DDI_CMD_BATCH, {0, 16 + 16 + 16 + 3 * 52}},
      {DDI_CMD_BATCH_SHADER, {6, 0}},
      {DDI_CMD_BATCH_COLLAGE, {9, std::bit_cast<uint32_t>(1.0f)}},
      {DDI_CMD_DRAW_GEOSET, {id, 0, 100, 4, 0x10, 0x80402010, 1, 0, ptr[0], ptr[1], 2}},
      {DDI_CMD_DRAW_GEOSET, {id, 1, 101, 4, 0x2000, 0x7F40617F, 1, 0, none[0], none[1], 0}},
      {DDI_CMD_DRAW_DYNASET,
       {id, 2, dynasetId, 5, 0, 0xFF808080, 1, 0, none[0], none[1], 0}},
  };
  EXPECT_EQ(records, expected);
}

TEST_F(GrRender, ACallWhoseModelsYieldNothingWritesNothing) {
  CFakeRenderModel* model = NewModel();
  model->Add(16, 1, 1, 1, 1);  // left out without GR_RENDER_LAST_ORDER
  EXPECT_TRUE(Render().empty());
  GrDeviceRenderModels(m_device, 0, nullptr, 0);
  EXPECT_TRUE(GrDeviceFlush(m_device));
  EXPECT_TRUE(m_rec.Records().empty());
}

TEST_F(GrRender, TheLastOrderFlagReachesTheModelsAndDrawsOnlySortOrder16) {
  CFakeRenderModel* model = NewModel();
  model->Add(16, 1, 1, 1, 1);
  model->Add(5, 1, 1, 1, 1);
  EXPECT_EQ(Describe(Render(GR_RENDER_LAST_ORDER)), (Texts{"B", "S1", "C1", "D0/1"}));
  EXPECT_EQ(Describe(Render()), (Texts{"B", "S1", "C1", "D1/1"}));
  EXPECT_EQ(model->flagsSeen, (std::vector<uint32_t>{GR_RENDER_LAST_ORDER, 0}));
  EXPECT_EQ(model->masksSeen, (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu}));
}

TEST_F(GrRender, KeepingDepthsReusesThoseOfThePreviousCall) {
  CFakeRenderModel* model = NewModel();
  GrRenderItem& a = model->Add(1, 1, 7, 1, 5);
  GrRenderItem& b = model->Add(1, 2, 7, 1, 3);
  EXPECT_EQ(Describe(Render()), (Texts{"B", "S2", "C7", "D1/1", "S1", "D0/1"}));
  a.depth = 1;
  b.depth = 10;
  EXPECT_EQ(Describe(Render(GR_RENDER_KEEP_DEPTHS)), (Texts{"B", "S2", "C7", "D1/1", "S1", "D0/1"}));
  // A shader id beyond the table, first met under the flag, starts at depth 0.
  model->Add(1, 4000, 7, 1, 100);
  EXPECT_EQ(Describe(Render(GR_RENDER_KEEP_DEPTHS)),
            (Texts{"B", "S4000", "C7", "D2/1", "S2", "D1/1", "S1", "D0/1"}));
  EXPECT_EQ(Describe(Render()),
            (Texts{"B", "S1", "C7", "D0/1", "S2", "D1/1", "S4000", "D2/1"}));
}

TEST_F(GrRender, AnItemThatFindsNoLightSlotStartsTheNextBatchAfterItsLights) {
  CFakeRenderModel* model = NewModel();
  // Four items of 16 distinct lights each: the third item's first light would be
  // the 33rd of the batch.
  for (int i = 0; i < 4; ++i) {
    GrRenderItem& item = model->Add(2, 1, 7, 1, float(i));
    item.shaderFlags = 0x80000;
    item.lightZone[0] = ZoneWithLights(16);
  }
  std::vector<GrRecord> records = Render();
  EXPECT_EQ(DescribeRuns(records), (Texts{"L*32", "B", "S1", "C7", "D0/1", "D1/1", "L*32", "B", "S1",
                                          "C7", "D2/1", "D3/1"}));
  std::vector<uint32_t> masks;
  for (const GrRecord& draw : Draws(records)) masks.push_back(draw.words[7]);
  EXPECT_EQ(masks, (std::vector<uint32_t>{0xFFFF, 0xFFFF0000u, 0xFFFF, 0xFFFF0000u}));
}

TEST_F(GrRender, TheFirstItemOfABatchStaysInItWhenNoSlotIsLeft) {
  CFakeRenderModel* model = NewModel();
  for (int i = 0; i < 3; ++i) {
    GrRenderItem& item = model->Add(2, 1, 7, 1, float(i));
    item.shaderFlags = 0x80000;
    item.lightZone[0] = ZoneWithLights(33);
  }
  EXPECT_EQ(DescribeRuns(Render()), (Texts{"L*32", "B", "S1", "C7", "D0/1", "L*32", "B", "S1", "C7",
                                           "D1/1", "L*32", "B", "S1", "C7", "D2/1"}));
}

TEST_F(GrRender, OnlyLitItemsWithNormalsAskForLights) {
  CFakeRenderModel* model = NewModel();
  auto* plain = new CFakeDynaset(0x101);
  auto* normals = new CFakeDynaset(0x105);
  plain->AddRef();
  normals->AddRef();
  CGrLightZone* zone = ZoneWithLights(1);
  GrRenderItem* items[4];
  items[0] = &model->Add(2, 1, 7, 1, 0);  // geoset, lit
  items[0]->shaderFlags = 0x80000;
  items[1] = &model->Add(2, 1, 7, 1, 1);  // geoset, unlit
  items[2] = &model->Add(2, 1, 7, 1, 2);  // lit, no normals
  items[2]->shaderFlags = 0x80000;
  items[2]->dynasetId = plain->m_id;
  items[3] = &model->Add(2, 1, 7, 1, 3);  // lit, normals
  items[3]->shaderFlags = 0x80000;
  items[3]->dynasetId = normals->m_id;
  for (GrRenderItem* item : items) item->lightZone[0] = zone;
  std::vector<GrRecord> records = Render();
  // The one light is sent once for the batch.
  EXPECT_EQ(Describe(records), (Texts{"L0", "B", "S1", "C7", "D0/1", "D1/1", "D2/1", "D3/1"}));
  std::vector<uint32_t> masks;
  for (const GrRecord& draw : Draws(records)) masks.push_back(draw.words[7]);
  EXPECT_EQ(masks, (std::vector<uint32_t>{1, 0, 0, 1}));
  plain->Release();
  normals->Release();
}

TEST_F(GrRender, CountersRiseAndRenderReferencesEndWithTheSubFrame) {
  CFakeRenderModel* first = NewModel();
  CFakeRenderModel* second = NewModel();
  first->Add(2, 1, 1, 1, 1);
  first->layer = 3;
  const uint32_t calls = GrPerfGetCounter(0, GR_PERIOD_CURRENT_FRAME);
  const uint32_t models = GrPerfGetCounter(8, GR_PERIOD_CURRENT_FRAME);
  const float layer3 = Ptr(m_device)->m_layerTriangles[3];
  GrDeviceRenderModels(m_device, uint32_t(m_handles.size()), m_handles.data(), 0);
  EXPECT_EQ(GrPerfGetCounter(0, GR_PERIOD_CURRENT_FRAME), calls + 1);
  EXPECT_EQ(GrPerfGetCounter(8, GR_PERIOD_CURRENT_FRAME), models + 2);
  EXPECT_EQ(Ptr(m_device)->m_layerTriangles[3], layer3 + 1);
  EXPECT_EQ(first->m_renderRefCount, 1u);
  EXPECT_EQ(second->m_renderRefCount, 1u);
  EXPECT_EQ(GrModelsQueuedCount(Id(m_device)), 2u);
  EXPECT_TRUE(GrDeviceFlush(m_device));
  EXPECT_EQ(first->m_renderRefCount, 0u);
  EXPECT_EQ(second->m_renderRefCount, 0u);
  EXPECT_EQ(GrModelsQueuedCount(Id(m_device)), 0u);
}

TEST_F(GrRender, AModelClosedWhileQueuedIsFatal) {
  CFakeRenderModel* model = NewModel();
  model->Add(2, 1, 1, 1, 1);
  GrDeviceRenderModels(m_device, 1, m_handles.data(), 0);
  EXPECT_ASSERTS(HandleClose(m_handles.back()), "Model closed while in render queue");
  EXPECT_TRUE(GrDeviceFlush(m_device));
}

TEST_F(GrRender, DeathAnItemInTheDefaultGroupOrABadHandleIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CFakeRenderModel* model = NewModel();
  model->Add(0, 1, 1, 1, 1);
  EXPECT_EXIT(GrDeviceRenderModels(m_device, 1, m_handles.data(), 0), testing::ExitedWithCode(1),
              "");
  HGrModel wrong = HandleCreate(new CFakeDynaset(1), "HGrModel", GR_MODEL_TAG, nullptr, nullptr);
  EXPECT_EXIT(GrDeviceRenderModels(m_device, 1, &wrong, 0), testing::ExitedWithCode(1), "");
  HandleClose(wrong);
}

}  // namespace
