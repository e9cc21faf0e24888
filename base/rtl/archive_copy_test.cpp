#include "base/rtl/archive_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/archive_testutil.h"

namespace {

struct CopyFixture {
  TestArchive src, dst;
  CopyFixture() {
    EXPECT_TRUE(src.Open());
    EXPECT_TRUE(dst.Open());
    // Group {5, 9}: streams 0 and 1. Group {7}: stream 0. Group {0x80000003}: a delta base.
    src.Write(5, 0, Bytes(3000, 'a'));
    src.Write(5, 1, Bytes(700, 'b'));
    ArchiveLink(src.mgr, 9, 5);
    src.Write(7, 0, Bytes(1200, 'c'));
    src.Write(0x80000003, 0, Bytes(100, 'd'));
    src.disk.Pump();
  }
  std::vector<ArchiveFileInfo> List(TestArchive& a) {
    TArray<ArchiveFileInfo> list;
    ArchiveListFiles(a.mgr, &list);
    return std::vector<ArchiveFileInfo>(list.begin(), list.end());
  }
  // Copies with progress returning stopAfter calls' worth of "go on".
  uint32_t Copy(int stopAfter = -1, int* calls = nullptr) {
    TArray<ArchiveFileInfo> list;
    ArchiveListFiles(src.mgr, &list);
    struct Ctx {
      int stopAfter;
      int calls;
      uint64_t lastTotal;
    } ctx{stopAfter, 0, 0};
    uint32_t canceled = 7;
    ArchiveCopyFiles(
        src.mgr, dst.mgr, &list,
        [](void* c, uint64_t done, uint64_t total) {
          Ctx* x = static_cast<Ctx*>(c);
          EXPECT_LE(done, total);
          x->lastTotal = total;
          ++x->calls;
          return x->stopAfter < 0 || x->calls < x->stopAfter ? 1 : 0;
        },
        &ctx, &canceled);
    dst.disk.Pump();
    if (calls) *calls = ctx.calls;
    return canceled;
  }
  // The destination as reloaded from its disk image after the commit.
  ArchiveContent Reloaded() {
    dst.Close();
    TestArchive again(dst.disk.Image());
    EXPECT_TRUE(again.Open(false));
    EXPECT_EQ(ArchiveCheck(again.mgr), nullptr);
    return again.Content();
  }
};

TEST(ArchiveCopy, ListGroupsStreams) {
  CopyFixture f;
  std::vector<ArchiveFileInfo> list = f.List(f.src);
  ASSERT_EQ(list.size(), 4u);
  unsigned found = 0;
  for (const ArchiveFileInfo& r : list) {
    if (r.highestId == 9) {
      EXPECT_EQ(r.lowestId, 5u);
      EXPECT_EQ(r.bytes, r.stream == 0 ? 3000u : 700u);
      ++found;
    }
    if (r.highestId == 7) {
      EXPECT_EQ(r.lowestId, 7u);
    }
    EXPECT_EQ(r.copyFlags, 0);
    EXPECT_NE(r.offset, 0u);
  }
  EXPECT_EQ(found, 2u);
}

TEST(ArchiveCopy, IntoEmptyDestination) {
  CopyFixture f;
  int calls = 0;
  EXPECT_EQ(f.Copy(-1, &calls), 0u);
  EXPECT_EQ(calls, 3);  // the delta base is not copied
  EXPECT_EQ(f.dst.Read(5, 0), Bytes(3000, 'a'));
  EXPECT_EQ(f.dst.Read(9, 1), Bytes(700, 'b'));
  uint32_t lo, hi;
  ASSERT_TRUE(ArchiveGetLinkRange(f.dst.mgr, 9, &lo, &hi));
  EXPECT_EQ(lo, 5u);
  EXPECT_EQ(hi, 9u);
  ArchiveContent content = f.Reloaded();
  std::vector<uint32_t> ids;
  for (const auto& [id, streams] : content) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 7, 9}));  // no temporary id remains
  EXPECT_EQ(content[7][0], Bytes(1200, 'c'));
}

TEST(ArchiveCopy, HeldGroupsCopyNothing) {
  CopyFixture f;
  EXPECT_EQ(f.Copy(), 0u);
  std::string before = Summary(f.dst.Content());
  int calls = 0;
  EXPECT_EQ(f.Copy(-1, &calls), 0u);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Summary(f.dst.Content()), before);
}

TEST(ArchiveCopy, CancelAfterFirstStreamCommitsAValidDestination) {
  CopyFixture f;
  f.dst.Write(100, 0, "kept");
  f.dst.disk.Pump();
  int calls = 0;
  EXPECT_EQ(f.Copy(1, &calls), 1u);
  EXPECT_EQ(calls, 1);
  ArchiveContent content = f.Reloaded();
  EXPECT_EQ(content[100][0], "kept");
  // The first stream in source order went in: a one-stream group is complete,
  // a stream of the two-stream group waits under its temporary id.
  unsigned streams = 0;
  for (const auto& [id, s] : content)
    if (id != 100) streams += unsigned(s.size());
  EXPECT_EQ(streams, 1u);
}

TEST(ArchiveCopy, DestinationHoldingPartOfAGroupLosesNothing) {
  CopyFixture f;
  f.dst.Write(5, 0, "destination's own stream 0");
  f.dst.Write(5, 2, "destination's stream 2");
  f.dst.disk.Pump();
  EXPECT_EQ(f.Copy(), 0u);
  EXPECT_EQ(f.dst.Read(5, 0), "destination's own stream 0");
  EXPECT_EQ(f.dst.Read(5, 2), "destination's stream 2");
  EXPECT_EQ(f.dst.Read(5, 1), Bytes(700, 'b'));
  EXPECT_EQ(f.dst.Read(9, 1), Bytes(700, 'b'));
  EXPECT_EQ(f.dst.Read(9, 0), "destination's own stream 0");
  ArchiveContent content = f.Reloaded();
  EXPECT_EQ(content[5].size(), 3u);
  EXPECT_EQ(content.count(0x80000009), 0u);
}

TEST(ArchiveCopy, CorruptSourceStreamIsSkipped) {
  CopyFixture f;
  uint32_t entry, stored, extra;
  ASSERT_TRUE(ArchiveStreamGetInfo(f.src.mgr, 7, 0, &entry, &stored, &extra));
  std::vector<uint8_t> image = f.src.disk.Image();
  image[f.src.mgr->table[entry].offset + 10] ^= 0xFF;
  f.src.disk.SetImage(image);
  EXPECT_EQ(f.Copy(), 0u);
  EXPECT_EQ(f.dst.Read(7, 0), "<missing>");
  EXPECT_EQ(f.dst.Read(5, 0), Bytes(3000, 'a'));
}

// The file store keeps a replaced file's old name as a delta name (bit 31)
// linked to the current file: such a mixed group is copied under its plain
// names, and a group of delta names alone is not copied.
TEST(ArchiveCopy, MixedGroupsAreCopiedUnderTheirPlainNames) {
  TestArchive src, dst;
  ASSERT_TRUE(src.Open());
  ASSERT_TRUE(dst.Open());
  src.Write(5, 0, Bytes(900, 'p'));                 // plain group {5}
  src.Write(7, 0, Bytes(800, 'm'));                 // mixed group {7, 0x80000002}
  src.Write(7, 1, Bytes(90, 'n'));
  ASSERT_TRUE(ArchiveLink(src.mgr, 0x80000002, 7));
  src.Write(0x80000003, 0, Bytes(100, 'd'));        // delta-only group
  src.disk.Pump();
  TArray<ArchiveFileInfo> list;
  ArchiveListFiles(src.mgr, &list);
  uint32_t canceled = 7;
  ArchiveCopyFiles(
      src.mgr, dst.mgr, &list, [](void*, uint64_t, uint64_t) { return 1; }, nullptr, &canceled);
  dst.disk.Pump();
  EXPECT_EQ(canceled, 0u);
  dst.Close();
  TestArchive again(dst.disk.Image());
  ASSERT_TRUE(again.Open(false));
  EXPECT_EQ(ArchiveCheck(again.mgr), nullptr);
  EXPECT_EQ(again.Content(), (ArchiveContent{{5, {{0, Bytes(900, 'p')}}},
                                             {7, {{0, Bytes(800, 'm')}, {1, Bytes(90, 'n')}}}}));
}

}  // namespace
