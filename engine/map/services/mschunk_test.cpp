/*
 * Runs the chunk header functions over small byte arrays, checking both the result and where the
 * cursor stops, since a failed read may still have moved it. The last test drives the progress
 * ranges through a callback that records each reported value.
 */
#include "engine/map/services/mschunk.h"

#include <gtest/gtest.h>

#include "engine/map/services/msprogress.h"

namespace {

TEST(MsChunk, StrippedOneByteSectionEndsAtTheEnd) {
  const uint8_t data[] = {7};
  const uint8_t* cursor = data;
  EXPECT_TRUE(MsChunkReadTag(MAP_STAGE_STRIP, &cursor, data + 1, 7, nullptr));
  EXPECT_EQ(cursor, data + 1);
  EXPECT_FALSE(MsChunkReadTag(MAP_STAGE_STRIP, &cursor, data + 1, 7, nullptr));
}

TEST(MsChunk, BloatedLengthMustFit) {
  // Tag 3, length 2, two payload bytes: fits exactly; one byte less does not.
  const uint8_t data[] = {3, 2, 0, 0, 0, 0xAA, 0xBB};
  // In the shorter pass one byte is left for a length of 2, so the read fails, yet the cursor and
  // length are still updated.
  for (size_t size : {sizeof(data), sizeof(data) - 1}) {
    const uint8_t* cursor = data;
    uint32_t length = 0;
    EXPECT_EQ(MsChunkReadTag(MAP_STAGE_BLOAT, &cursor, data + size, 3, &length),
              size == sizeof(data));
    EXPECT_EQ(cursor, data + 5);
    EXPECT_EQ(length, 2u);
  }
}

TEST(MsChunk, MismatchingTagAdvancesPastTheHeader) {
  const uint8_t data[] = {4, 0, 0, 0, 0};
  const uint8_t* cursor = data;
  EXPECT_FALSE(MsChunkReadTag(MAP_STAGE_BLOAT, &cursor, data + 5, 3, nullptr));
  EXPECT_EQ(cursor, data + 5);
  cursor = data;
  // The tag would match, but four bytes cannot hold the 5-byte header, so the read fails before
  // comparing tags.
  EXPECT_FALSE(MsChunkReadTag(MAP_STAGE_BLOAT, &cursor, data + 4, 4, nullptr));  // header too short
  EXPECT_EQ(cursor, data);
}

TEST(MsChunk, WriteThenEndStoresTheLength) {
  TArray<uint8_t> buffer;
  // A leading byte puts the tag at index 1 and its length field at 2, so a wrong base offset would
  // show.
  buffer.Push(0x11);
  size_t offset = 0;
  MsChunkWriteTag(MAP_STAGE_BLOAT, 9, 0, &offset, &buffer);
  EXPECT_EQ(offset, 2u);
  for (int i = 0; i < 10; ++i) buffer.Push(uint8_t(i));
  MsChunkEndTag(MAP_STAGE_BLOAT, offset, &buffer);
  // 1 leading byte + 5 header bytes + 10 contents = 16; the stored length is 16 - 2 - 4 = 10.
  ASSERT_EQ(buffer.Count(), 16u);
  EXPECT_EQ(buffer[1], 9);
  EXPECT_EQ(buffer[2], 10);
  const uint8_t* cursor = buffer.Data() + 1;
  uint32_t length = 0;
  unsigned tag = 0;
  EXPECT_TRUE(MsChunkReadAnyTag(MAP_STAGE_BLOAT, &cursor, buffer.end(), &tag, &length));
  EXPECT_EQ(tag, 9u);
  EXPECT_EQ(length, 10u);
  MsChunkWriteTag(MAP_STAGE_STRIP, 5, 0, nullptr, &buffer);
  EXPECT_EQ(buffer.Count(), 17u);
}

TEST(MsChunk, OvershootingSkipStopsAtTheEnd) {
  const uint8_t data[] = {1, 2, 0, 0, 0, 0xAA, 0xBB, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  const uint8_t* end = data + sizeof(data);
  const uint8_t* cursor = data;
  EXPECT_TRUE(MsChunkSkipTag(MAP_STAGE_BLOAT, &cursor, end));
  EXPECT_EQ(cursor, data + 7);
  // The second section claims 0xFFFFFFFF bytes with one left, so the cursor is clamped to end
  // instead of advanced by the length.
  EXPECT_FALSE(MsChunkSkipTag(MAP_STAGE_BLOAT, &cursor, end));
  EXPECT_EQ(cursor, end);
}

void Record(uintptr_t, void* user, float value) {
  static_cast<std::vector<float>*>(user)->push_back(value);
}

TEST(MsProgress, SiblingsFollowAndNestedRangesDivideTheirShare) {
  std::vector<float> values;
  MsProgress progress;
  MsProgressInit(&progress, Record, &values);
  MsProgressPush(&progress, 0.5f);
  MsProgressPush(&progress, 0.5f);
  MsProgressPop(&progress);
  MsProgressPush(&progress, 0.5f);
  MsProgressPop(&progress);
  MsProgressPop(&progress);
  MsProgressPush(&progress, 0.25f);
  MsProgressPop(&progress);
  // The inner halves of the outer 0.5 end at 0.25 and 0.5, closing the outer range gives 0.5
  // again, and the 0.25 sibling ends at 0.75.
  EXPECT_EQ(values, (std::vector<float>{0.25f, 0.5f, 0.5f, 0.75f}));
}

}  // namespace
