// Debug drawing modes: the drawers of modes 2 to 5, the clear override, the
// substitution in the draw batches, the lighting rule and the release of the
// drawer's textures.
#include "engine/gr/grdebug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/testlib/grrenderfake.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"

namespace {

class GrDebug : public GrDeviceFixture {
 protected:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    m_device = CreateValidated();
  }
  void TearDown() override {
    // Mode 0 releases the drawer and its materials while the device and the fixture still exist.
    GrDeviceSetDebugMode(m_device, 0);
    GrDeviceFixture::TearDown();
  }
  // Reads the device's field afresh on each call, because every mode change releases the drawer an
  // earlier call returned.
  const CGrDebugDrawer* Drawer() { return Ptr(m_device)->m_debugDrawer; }

  HGrDevice m_device = nullptr;
};

TEST_F(GrDebug, OnlyModesTwoToFiveHaveADrawerAndEachModeSendsThePerformanceDisplay) {
  // GrDeviceSetDebugMode queues the performance display command on the current device, not on the
  // one whose mode it sets, so the test device has to be current for its record to be seen.
  GrDeviceSetCurrent(m_device);
  const struct {
    // Mode 0 comes last, after a mode with a drawer, so the row also checks that the drawer goes
    // away.
    uint32_t mode, records, show;
  } cases[] = {{1, 0, 1}, {2, 2, 0}, {3, 2, 0}, {4, 2, 0}, {5, 6, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    m_rec.Clear();
    GrDeviceSetDebugMode(m_device, c.mode);
    EXPECT_EQ(GrDeviceGetDebugMode(m_device), c.mode);
    EXPECT_EQ(Drawer() ? Drawer()->RecordCount() : 0u, c.records) << c.mode;
    EXPECT_TRUE(GrDeviceFlush(m_device));
    std::vector<GrRecord> records = m_rec.Records();
    ASSERT_FALSE(records.empty());
    // Just the last record is compared; others may precede it in the same flush.
    EXPECT_EQ(records.back(), (GrRecord{DDI_CMD_PERF_DISPLAY, {c.show}})) << c.mode;
  }
  GrDeviceSetCurrent(nullptr);
}

TEST_F(GrDebug, ModesTwoAndThreeClearTheColourToo) {
  const struct {
    // The call asks for a depth clear, flag 2. Modes 2 and 3 add bit 1, which makes 3, and replace
    // the colour; modes 4 and 0 pass both through.
    uint32_t mode, flags, color;
  } cases[] = {{2, 3, 0x00000080}, {3, 3, 0x00000080}, {4, 2, 0x12345678}, {0, 2, 0x12345678}};
  for (const auto& c : cases) {
    GrDeviceSetDebugMode(m_device, c.mode);
    // Sends what the mode change and pending settings queued, so that the recording below holds
    // nothing but the clear.
    EXPECT_TRUE(GrDeviceFlush(m_device));
    m_rec.Clear();
    const uint32_t color = 0x12345678;
    GrDeviceClear(m_device, GR_CLEAR_DEPTH, &color);
    EXPECT_TRUE(GrDeviceFlush(m_device));
    EXPECT_EQ(m_rec.Records(), (std::vector<GrRecord>{{DDI_CMD_CLEAR, {c.flags, c.color}}}))
        << c.mode;
  }
}

TEST_F(GrDebug, RecordsHoldTheirMaterialsRenderDescriptions) {
  GrDeviceSetDebugMode(m_device, 5);
  const CGrDebugDrawer* drawer = Drawer();
  for (uint32_t i = 0; i < 6; ++i) {
    const CGrDebugDrawer::Record& record = drawer->GetRecord(i);
    GrMaterialRenderInfo info;
    GrMaterialGetRenderInfo(record.material, &info);
    EXPECT_EQ(record.shaderId, info.shaderId);
    EXPECT_EQ(record.collageId, info.collageId);
    EXPECT_EQ(record.shaderFlags, info.shaderFlags);
    // The parity of the index decides the flags: even records cull, odd ones have 0x80 as well.
    EXPECT_EQ(record.drawFlags, (i & 1) ? 0x180u : 0x100u);
    EXPECT_EQ(info.sortOrder != 0, true);  // the material chose its order
  }
  // One texture per record, so one collage each.
  for (uint32_t i = 1; i < 6; ++i)
    EXPECT_NE(drawer->GetRecord(i - 1).collageId, drawer->GetRecord(i).collageId);
}

TEST_F(GrDebug, TheSubstitutionChoosesByMaterialClass) {
  const struct {
    // In the first row 0x80 gives 1 and 0x20000 adds 4, so record 5. The row with mode 2, a
    // translucent shader and 0x20000 expects 0, since a drawer with two records looks at 0x80
    // alone.
    uint32_t mode, shaderFlags, drawFlags, record;
  } cases[] = {
      {5, 0, 0x20000 | 0x80, 5}, {5, 0x4000000, 0, 2}, {5, 0x4000000, 0x80, 3},
      {5, 0, 0x40000, 4},        {5, 0, 0, 0},         {5, 0, 0x80, 1},
      {2, 0x4000000, 0x20000, 0}, {2, 0, 0x80, 1},     {4, 0, 0x80, 1},
  };
  for (const auto& c : cases) {
    GrDeviceSetDebugMode(m_device, c.mode);
    EXPECT_EQ(Drawer()->ChooseRecord(c.shaderFlags, c.drawFlags), c.record)
        << c.mode << " " << c.shaderFlags << " " << c.drawFlags;
  }
}

TEST_F(GrDebug, BatchesCarryTheDrawersShaderAndCollageAndLightEveryItemWithNormals) {
  GrDeviceSetDebugMode(m_device, 5);
  auto* model = new CFakeRenderModel;
  HGrModel handle = FakeModelHandle(model);
  GrRenderItem& special = model->Add(2, 1, 7, 1, 2);
  // 0x20000 is one of the special class bits and 0x80 turns culling off, which leads to record 5.
  special.drawFlags = 0x20000 | 0x80;
  special.color = 0xFFFFFFFF;
  GrRenderItem& translucent = model->Add(2, 1, 8, 1, 4);
  // The translucent bit without 0x80 leads to record 2.
  translucent.shaderFlags = 0x4000000;  // not lit by its own flags
  // Both items (lit by the drawer) take the zone's one light, sent once.
  HGrLightZone zone = GrLightZoneCreate(GR_LIGHT_ZONE_NO_DEFAULT);
  const uint8_t white[3] = {255, 255, 255};
  HGrLight light = GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, white, 1);
  special.lightZone[0] = translucent.lightZone[0] = GrLightZoneFromHandle(zone);
  GrLightResetSlots();
  EXPECT_TRUE(GrDeviceFlush(m_device));  // the mode's command 14
  m_rec.Clear();
  GrDeviceRenderModels(m_device, 1, &handle, 0);
  EXPECT_TRUE(GrDeviceFlush(m_device));

  const CGrDebugDrawer::Record& r5 = Drawer()->GetRecord(5);
  const CGrDebugDrawer::Record& r2 = Drawer()->GetRecord(2);
  std::vector<GrRecord> records = m_rec.Records();
  ASSERT_EQ(records.size(), 8u);
  EXPECT_EQ(records[0].type, uint32_t(DDI_CMD_LIGHT));
  // With the light record gone, seven remain. The first is not compared; then each item has three
  // in a row: shader, collage and the batch itself, at 1 to 3 for the special item and 4 to 6 for
  // the translucent one.
  records.erase(records.begin());
  EXPECT_EQ(records[1], (GrRecord{DDI_CMD_BATCH_SHADER, {r5.shaderId, r5.shaderFlags}}));
  // The depth stays that of the item's own collage (7: nearest 2).
  EXPECT_EQ(records[2], (GrRecord{DDI_CMD_BATCH_COLLAGE, {r5.collageId, 0x40000000}}));
  EXPECT_EQ(records[3].words[4], r5.drawFlags);
  EXPECT_EQ(records[3].words[7], 0x1u);
  EXPECT_EQ(records[4], (GrRecord{DDI_CMD_BATCH_SHADER, {r2.shaderId, r2.shaderFlags}}));
  // 0x40800000 is the float 4.0, the depth given to the second item, as 0x40000000 is 2.0 for the
  // first.
  EXPECT_EQ(records[5], (GrRecord{DDI_CMD_BATCH_COLLAGE, {r2.collageId, 0x40800000}}));
  EXPECT_EQ(records[6].words[4], r2.drawFlags);
  EXPECT_EQ(records[6].words[7], 0x1u);
  // The render items keep their own description.
  EXPECT_EQ(special.shaderId, 1u);
  EXPECT_EQ(special.drawFlags, 0x20080u);
  HandleClose(handle);
  HandleClose(light);
  HandleClose(zone);
}

TEST_F(GrDebug, SwitchingModesReleasesTheOldDrawersTextures) {
  // Textures may exist before the test starts, so the counts below are all relative to this one.
  const uint32_t live = GrTexture2dGetLiveCount();
  GrDeviceSetDebugMode(m_device, 5);
  // Mode 5 makes one texture for each of its six records, even where two records have the same
  // colour.
  EXPECT_EQ(GrTexture2dGetLiveCount(), live + 6);
  // Mode 4's second layer loads, so its materials keep only the second texture.
  GrDeviceSetDebugMode(m_device, 4);
  // The six old textures are gone. Of the two that mode 4 makes, the first dies when its handle is
  // closed.
  EXPECT_EQ(GrTexture2dGetLiveCount(), live + 1);
  GrDeviceSetDebugMode(m_device, 3);
  // Both layers and both materials of mode 3 share a single texture.
  EXPECT_EQ(GrTexture2dGetLiveCount(), live + 1);
  GrDeviceSetDebugMode(m_device, 1);
  EXPECT_EQ(GrTexture2dGetLiveCount(), live);
  EXPECT_EQ(Drawer(), nullptr);
}

// GR_DEBUGS is the first value past the valid modes, so the range assertion ends the process
// before the old drawer is touched. The threadsafe style runs the death statement in a freshly
// started test process.
TEST_F(GrDebug, DeathModeSixIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(GrDeviceSetDebugMode(m_device, GR_DEBUGS), testing::ExitedWithCode(1), "");
}

}  // namespace
