// Driver object ids: the managers, the id objects and the per-device records.
#include "engine/gr/grid.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "engine/gr/grddi.h"
#include "engine/gr/testlib/grrecorder.h"

namespace {

// An object without an id of the process-wide managers: for local managers.
struct Plain : CGrIdObject {
  // With no process-wide id, the destructor has nothing to release, and the local manager only
  // stores the pointer. The objects may therefore die while still listed there.
  Plain() : CGrIdObject(DDI_IDS) {}
};

// Local per-device records that queue into buffers of their own.
struct QueuedRecord {
  uint32_t deviceId;
  uint32_t queue;
  std::vector<uint8_t> bytes;
};
// Plays the device queue for the records under test: each call gets a buffer of its own, kept in
// call order until Take.
struct RecordSink {
  // A deque keeps references to its elements valid when it grows at the end, so a pointer returned
  // by Queue outlives later calls.
  std::deque<QueuedRecord> queued;
  static uint8_t* Queue(void* context, uint32_t deviceId, uint32_t queue, uint32_t bytes) {
    auto* sink = static_cast<RecordSink*>(context);
    sink->queued.push_back({deviceId, queue, std::vector<uint8_t>(bytes)});
    // QueueProc promises a buffer whose size word is already written; the records fill in only
    // what follows it.
    DdiPut32(sink->queued.back().bytes.data(), DDI_OFS_SIZE, bytes);
    return sink->queued.back().bytes.data();
  }
  // (device, queue, record) of everything queued so far, then forgets it.
  std::vector<std::tuple<uint32_t, uint32_t, GrRecord>> Take() {
    std::vector<std::tuple<uint32_t, uint32_t, GrRecord>> out;
    for (QueuedRecord& q : queued)
      out.emplace_back(q.deviceId, q.queue, GrDecodeRecords(q.bytes.data(), q.bytes.size())[0]);
    queued.clear();
    return out;
  }
};

TEST(GrIdMgr, GivesFromOneAndReusesReleasedIdsLastInFirstOut) {
  CGrIdMgr mgr;
  Plain a, b, c, d, e;
  EXPECT_EQ(mgr.Add(&a), 1u);
  EXPECT_EQ(mgr.Add(&b), 2u);
  EXPECT_EQ(mgr.Add(&c), 3u);
  mgr.Remove(2);
  mgr.Remove(3);
  EXPECT_FALSE(mgr.IsValid(2));
  // Id 3 was freed last, so it comes back first, then 2.
  EXPECT_EQ(mgr.Add(&d), 3u);
  EXPECT_EQ(mgr.Add(&e), 2u);
  EXPECT_EQ(mgr.Get(2), &e);
  EXPECT_EQ(mgr.Get(0), nullptr);
  EXPECT_FALSE(mgr.IsValid(0));
  // The array has entries 0 to 3, so 4 lies past its end; IsValid answers false where Get would
  // assert.
  EXPECT_FALSE(mgr.IsValid(4));
}

// Tests order the free ids: the lowest is given first, then the next, then
// new ones, whatever order they were freed in.
TEST(GrIdMgr, OrderedFreeIdsAreGivenLowestFirst) {
  CGrIdMgr mgr;
  Plain objects[6];
  for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(mgr.Add(&objects[i]), i + 1);
  // The free list is 2, 5, 1, 4 and sorts to 5, 4, 2, 1. Popping from the end gives 1, 2, 4, 5; id
  // 3 was never freed, so the next new id is 6.
  for (uint32_t id : {2u, 5u, 1u, 4u}) mgr.Remove(id);
  mgr.OrderFreeIdsForTest();
  for (uint32_t id : {1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(mgr.Add(&objects[5]), id);
}

TEST(GrIdObject, TakesAnIdOfItsTypeAndGivesItBackAtItsEnd) {
  auto* first = new CGrIdObject(DDI_ID_MATERIAL);
  uint32_t id = first->GetId();
  EXPECT_NE(id, DDI_INVALID_ID);
  EXPECT_EQ(first->GetType(), uint32_t(DDI_ID_MATERIAL));
  EXPECT_EQ(IdMgrGet(DDI_ID_MATERIAL, id), first);
  EXPECT_EQ(GrIdResolve(DDI_ID_MATERIAL, id), first);
  delete first;
  EXPECT_FALSE(GrIdMgr(DDI_ID_MATERIAL).IsValid(id));
  CGrIdObject second(DDI_ID_MATERIAL);
  // The id freed by the delete is on top of the free list, so the next material takes it.
  EXPECT_EQ(second.GetId(), id);

  // Shared objects get their id when they enter their hash.
  CGrIdObject shared(DDI_IDS);
  EXPECT_EQ(shared.GetId(), DDI_INVALID_ID);
  EXPECT_EQ(shared.GetType(), uint32_t(DDI_IDS));
  shared.AssignId(DDI_ID_PIXEL_PROGRAM);
  EXPECT_EQ(GrIdResolve(DDI_ID_PIXEL_PROGRAM, shared.GetId()), &shared);
}

TEST(GrIdDeathTest, DeadIdsAndSecondIdsAreFatal) {
  // The threadsafe style runs the test program again for each death test instead of only forking,
  // so the child does not depend on threads of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CGrIdObject object(DDI_ID_MATERIAL);
  // An id 1000 past the newest lies beyond the manager's array, so the range assert in Get ends
  // the process.
  EXPECT_EXIT(GrIdResolve(DDI_ID_MATERIAL, object.GetId() + 1000), testing::ExitedWithCode(1),
              "");
  // The object already has a material id, and AssignId accepts only objects without one.
  EXPECT_EXIT(object.AssignId(DDI_ID_COLLAGE), testing::ExitedWithCode(1), "");
}

class GrIdRecordsTest : public testing::Test {
 protected:
  // Declared before the records, which keep its address and queue into it.
  RecordSink m_sink;
  CGrIdRecords m_records{RecordSink::Queue, &m_sink};
};

TEST_F(GrIdRecordsTest, ATypeNeverMarkedQueuesNothing) {
  m_records.MarkUsed(1, DDI_ID_TEXTURE, 5);
  // Id 5 is marked, but as a texture; ids of different types are independent, and the material
  // type has no mark at all.
  m_records.ReleaseNotice(DDI_ID_MATERIAL, 5);
  EXPECT_TRUE(m_sink.Take().empty());
}

TEST_F(GrIdRecordsTest, ReleaseGoesToEveryHolderHighestDeviceFirstAndOnlyOnce) {
  m_records.MarkUsed(1, DDI_ID_MODEL, 7);
  m_records.MarkUsed(2, DDI_ID_MODEL, 7);
  // Device 3 holds another model, so it must be passed over in the scan that starts from it.
  m_records.MarkUsed(3, DDI_ID_MODEL, 8);
  m_records.ReleaseNotice(DDI_ID_MODEL, 7);
  using Entry = std::tuple<uint32_t, uint32_t, GrRecord>;
  std::vector<Entry> expected = {
      {2, GR_QUEUE_RELEASE, {DDI_CMD_RELEASE_ID, {DDI_ID_MODEL, 7}}},
      {1, GR_QUEUE_RELEASE, {DDI_CMD_RELEASE_ID, {DDI_ID_MODEL, 7}}},
  };
  EXPECT_EQ(m_sink.Take(), expected);
  // The next object with that id queues nothing until a device marks it again.
  m_records.ReleaseNotice(DDI_ID_MODEL, 7);
  EXPECT_TRUE(m_sink.Take().empty());
  m_records.MarkUsed(1, DDI_ID_MODEL, 7);
  m_records.ReleaseNotice(DDI_ID_MODEL, 7);
  expected = {{1, GR_QUEUE_RELEASE, {DDI_CMD_RELEASE_ID, {DDI_ID_MODEL, 7}}}};
  EXPECT_EQ(m_sink.Take(), expected);
  EXPECT_TRUE(m_records.IsMarked(3, DDI_ID_MODEL, 8));
}

TEST_F(GrIdRecordsTest, TextureUseMarkingSelectsByRotatingBitUnlessThereAreManyIds) {
  std::vector<uint32_t> many;
  for (uint32_t i = 0; i < 40; ++i) many.push_back(i + 1);
  // The mask is 0, yet all 40 ids are taken because the count is at least 32.
  m_records.MarkTexturesUsed(1, 40, many.data(), 0, 0);
  EXPECT_EQ(m_records.TextureUseNewBits(1), 40u);
  m_records.SendTextureUse(1);
  // Ids 1..40: bits 1..31 of word 0 and bits 0..8 of word 1.
  GrRecord expected{DDI_CMD_TEXTURE_USE, {2, 0xFFFFFFFE, 0x1FF}};
  EXPECT_EQ(std::get<2>(m_sink.Take().at(0)), expected);

  const uint32_t few[] = {3, 4, 5};
  // Mask bits 0 and 2 choose ids 3 and 5, so word 0 is sent with bits 3 and 5 set; id 4 is left
  // out.
  m_records.MarkTexturesUsed(2, 3, few, 0b101, 0);
  m_records.SendTextureUse(2);
  expected = {DDI_CMD_TEXTURE_USE, {1, (1u << 3) | (1u << 5)}};
  EXPECT_EQ(std::get<2>(m_sink.Take().at(0)), expected);

  // Invalid ids are skipped; a bit already set is not new.
  const uint32_t again[] = {3, DDI_INVALID_ID};
  // Device 2 was not cleared after its send, so id 3 is still set and the count stays at 2.
  m_records.MarkTexturesUsed(2, 2, again, 0xFFFFFFFF, 0);
  EXPECT_EQ(m_records.TextureUseNewBits(2), 2u);
}

TEST_F(GrIdRecordsTest, AfterAFlushTheSetKeepsItsWordsAllZero) {
  // Id 70 is in word 2, so the set has three words. After the clear they are still sent, all zero.
  const uint32_t ids[] = {70};
  m_records.MarkTexturesUsed(1, 1, ids, 1, 0);
  m_records.SendTextureUse(1);
  m_records.ClearTextureUse(1);
  m_sink.Take();
  EXPECT_EQ(m_records.TextureUseNewBits(1), 0u);
  m_records.SendTextureUse(1);
  auto sent = m_sink.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<1>(sent[0]), uint32_t(GR_QUEUE_UPLOAD));
  GrRecord expected{DDI_CMD_TEXTURE_USE, {3, 0, 0, 0}};
  EXPECT_EQ(std::get<2>(sent[0]), expected);
  // A device without a set sends nothing.
  m_records.SendTextureUse(5);
  EXPECT_TRUE(m_sink.Take().empty());
}

TEST_F(GrIdRecordsTest, RegionNoticeGoesToTheHoldersOfTheTexture) {
  m_records.MarkUsed(1, DDI_ID_TEXTURE, 4);
  m_records.MarkUsed(3, DDI_ID_TEXTURE, 4);
  // Device 2 holds a different texture and must get no command.
  m_records.MarkUsed(2, DDI_ID_TEXTURE, 9);
  const uint32_t rect[4] = {1, 2, 3, 4};
  m_records.RegionNotice(4, rect);
  using Entry = std::tuple<uint32_t, uint32_t, GrRecord>;
  std::vector<Entry> expected = {
      {3, GR_QUEUE_UPLOAD, {DDI_CMD_TEXTURE_REGION, {4, 1, 2, 3, 4}}},
      {1, GR_QUEUE_UPLOAD, {DDI_CMD_TEXTURE_REGION, {4, 1, 2, 3, 4}}},
  };
  EXPECT_EQ(m_sink.Take(), expected);
}

TEST_F(GrIdRecordsTest, ReleasingADeviceLeavesAnEmptyRecord) {
  m_records.MarkUsed(2, DDI_ID_GEOSET, 3);
  const uint32_t ids[] = {1};
  m_records.MarkTexturesUsed(2, 1, ids, 1, 0);
  m_records.ReleaseDevice(2);
  EXPECT_FALSE(m_records.IsMarked(2, DDI_ID_GEOSET, 3));
  // The word count drops to 0 here, whereas ClearTextureUse would have kept it.
  EXPECT_EQ(m_records.TextureUseWordCount(2), 0u);
  // The geoset type still counts as marked, so the scan runs, but device 2's fresh record has no
  // bit to release.
  m_records.ReleaseNotice(DDI_ID_GEOSET, 3);
  m_records.SendTextureUse(2);
  EXPECT_TRUE(m_sink.Take().empty());
  // The record is usable again.
  m_records.MarkUsed(2, DDI_ID_GEOSET, 3);
  EXPECT_TRUE(m_records.IsMarked(2, DDI_ID_GEOSET, 3));
}

}  // namespace
