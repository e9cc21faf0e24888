// The command stream: appending, redirection while a queue executes, and flush
// results.
#include <gtest/gtest.h>

#include "engine/gr/grddi.h"
#include "engine/gr/grdevice_testutil.h"

namespace {

using GrStream = GrDeviceFixture;

void PutCaps(void* record, uint32_t mask) {
  DdiPut32(record, DDI_OFS_TYPE, DDI_CMD_DISABLE_CAPS);
  DdiPut32(record, DdiDisableCaps::MASK, mask);
}

TEST_F(GrStream, ThreeEmptyQueuesMakeNoCallAndSucceed) {
  HGrDevice device = CreateValidated();
  EXPECT_TRUE(Ptr(device)->FlushQueues());
  EXPECT_TRUE(m_rec.calls.empty());
}

TEST_F(GrStream, RecordsCarryTheirSizeAndSurviveTheBufferGrowing) {
  HGrDevice device = CreateValidated();
  // More than one growth step of records, each filled right after its append.
  const uint32_t count = 70000 / 12;
  for (uint32_t i = 0; i < count; ++i) {
    void* record = GrDeviceQueueCommandById(Id(device), GR_QUEUE_DRAW, DdiDisableCaps::SIZE);
    EXPECT_EQ(DdiGet32(record, DDI_OFS_SIZE), DdiDisableCaps::SIZE);
    PutCaps(record, i);
  }
  EXPECT_TRUE(Ptr(device)->FlushQueues());
  ASSERT_EQ(m_rec.calls.size(), 1u);
  std::vector<GrRecord> records = m_rec.Records();
  ASSERT_EQ(records.size(), count);
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(records[i], (GrRecord{6, {i}}));
}

TEST_F(GrStream, AppendsDuringQueueTwoRunNextFlushAndDuringQueueZeroRunInThisOne) {
  HGrDevice device = CreateValidated();
  uint32_t id = Id(device);
  // The driver appends while it runs the marker records: during queue 2 (a
  // clear) and during queue 0 (a release).
  m_rec.onRecord = [id](uint32_t, const uint8_t* record) {
    uint32_t type = DdiGet32(record, DDI_OFS_TYPE);
    if (type == DDI_CMD_CLEAR) PutCaps(GrDeviceQueueCommandById(id, GR_QUEUE_DRAW, 12), 2);
    if (type == DDI_CMD_RELEASE_ID)
      PutCaps(GrDeviceQueueCommandById(id, GR_QUEUE_RELEASE, 12), 0);
  };
  uint8_t* release = Ptr(device)->QueueCommand(GR_QUEUE_RELEASE, DdiReleaseId::SIZE);
  DdiPut32(release, DDI_OFS_TYPE, DDI_CMD_RELEASE_ID);
  uint8_t* clear = Ptr(device)->QueueCommand(GR_QUEUE_DRAW, DdiClear::SIZE);
  DdiPut32(clear, DDI_OFS_TYPE, DDI_CMD_CLEAR);
  EXPECT_TRUE(Ptr(device)->FlushQueues());
  // Queue 0, then queue 1 with what queue 0's record appended, then queue 2.
  ASSERT_EQ(m_rec.calls.size(), 3u);
  EXPECT_EQ(GrRecordTypes(m_rec.calls[0].Records()), std::vector<uint32_t>{28});
  EXPECT_EQ(m_rec.calls[1].Records(), (std::vector<GrRecord>{{6, {0}}}));
  EXPECT_EQ(GrRecordTypes(m_rec.calls[2].Records()), std::vector<uint32_t>{0});
  m_rec.Clear();
  m_rec.onRecord = nullptr;
  EXPECT_TRUE(Ptr(device)->FlushQueues());
  ASSERT_EQ(m_rec.calls.size(), 1u);
  EXPECT_EQ(m_rec.calls[0].Records(), (std::vector<GrRecord>{{6, {2}}}));
}

TEST_F(GrStream, TheResultIsThatOfTheLastNonEmptyQueue) {
  HGrDevice device = CreateValidated();
  struct Case {
    uint32_t releaseResult, clearResult;
    bool expected;
  };
  for (const Case& c : {Case{DDI_ERR_NOT_POSSIBLE, DDI_OK, true},
                        Case{DDI_OK, DDI_ERR_NOT_POSSIBLE, false}}) {
    m_rec.SetResult(DDI_CMD_RELEASE_ID, c.releaseResult);
    m_rec.SetResult(DDI_CMD_CLEAR, c.clearResult);
    DdiPut32(Ptr(device)->QueueCommand(GR_QUEUE_RELEASE, 16), DDI_OFS_TYPE, DDI_CMD_RELEASE_ID);
    DdiPut32(Ptr(device)->QueueCommand(GR_QUEUE_DRAW, 16), DDI_OFS_TYPE, DDI_CMD_CLEAR);
    EXPECT_EQ(Ptr(device)->FlushQueues(), c.expected);
    // Every queue is empty afterwards, whatever the driver answered.
    for (uint32_t q = 0; q < GR_QUEUES; ++q) EXPECT_EQ(Ptr(device)->Queued(q), 0u);
  }
}

TEST_F(GrStream, DirectEntriesDefaultToNoDirect3DAndTheNullAnswer) {
  // Outside the recorder's lifetime: a program without a back end.
  DdiExecuteProc d3d = DdiSetExecute(GR_INTERFACE_DIRECT3D9, nullptr);
  DdiExecuteProc null = DdiSetExecute(GR_INTERFACE_NULL, nullptr);
  EXPECT_EQ(DdiGetExecute(GR_INTERFACE_DIRECT3D9)(0, 0, nullptr), uint32_t(DDI_ERR_NO_DIRECT3D));
  EXPECT_EQ(DdiGetExecute(GR_INTERFACE_NULL)(0, 0, nullptr), uint32_t(DDI_ERR_NOT_POSSIBLE));
  // So no device can be made, and the choice falls back to interface 1.
  EXPECT_EQ(GrDeviceCreate(0, 0, nullptr), nullptr);
  EXPECT_EQ(GrDeviceGetInterface(nullptr), 3u);
  DdiSetExecute(GR_INTERFACE_DIRECT3D9, d3d);
  DdiSetExecute(GR_INTERFACE_NULL, null);
}

TEST_F(GrStream, RecordSizesAreWholeWordsAndPointerFieldsFollowTheirLayout) {
  // The layouts the back end reads: sizes of the records with pointers.
  EXPECT_EQ(DdiAdapterVendor::SIZE, 28u);
  EXPECT_EQ(DdiGetWindow::SIZE, 16u);
  EXPECT_EQ(DdiCreate::SIZE, 20u);
  EXPECT_EQ(DdiReadPixels::SIZE, 36u);
  EXPECT_EQ(DdiAdapterInfo::SIZE, 40u);
  EXPECT_EQ(DdiDisplayMode::SIZE, 48u);
  EXPECT_EQ(DdiPerfGraph::SIZE, 20u);
  EXPECT_EQ(DdiDraw::SIZE, 52u);
  // An unaligned pointer field reads back what was written.
  alignas(8) uint8_t record[DdiCreate::SIZE] = {};
  int target = 0;
  DdiPutPtr(record, DdiCreate::TABLE, &target);
  EXPECT_EQ(DdiGetPtr<int>(record, DdiCreate::TABLE), &target);
  EXPECT_EQ(GrDecodeRecords(record, 4), (std::vector<GrRecord>{{DDI_CMD_TYPES, {}}}));
}

TEST_F(GrStream, DeathFlushInsideAFlushAndBadQueuesAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  HGrDevice device = CreateValidated();
  uint32_t id = Id(device);
  EXPECT_EXIT(GrDeviceQueueCommandById(id, GR_QUEUES, 8), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        m_rec.onRecord = [](uint32_t, const uint8_t*) { GrDeviceFlush(nullptr); };
        GrDeviceClear(device, GR_CLEAR_DEPTH, nullptr);
        GrDeviceFlush(device);
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
