// The archive manager: directory, space and commit, over the in-memory disk.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/rtl/archive_testutil.h"

namespace {

std::string TraceString(const ArchiveMemDisk& disk, size_t from = 0) {
  std::string s;
  for (size_t i = from; i < disk.trace.size(); ++i) {
    const auto& t = disk.trace[i];
    if (t.kind == 'w' && t.offset == 16 && t.bytes == 16)
      s += "H" + std::to_string(t.flags) + " ";
    else
      s += std::string(1, t.kind) + " ";
  }
  return s;
}

ArchiveContent Reload(const std::vector<uint8_t>& image, bool writable = true) {
  TestArchive b(image);
  EXPECT_TRUE(b.Open(writable));
  if (!b.mgr) return {};
  b.disk.Pump();
  return b.Content();
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a.Open());
    a.disk.Pump();
  }
  uint64_t OffsetOf(uint32_t entry) { return a.mgr->table[entry].offset; }
  // Whether an entry starts at offset or a free space holds it.
  bool InUse(uint64_t offset) {
    for (uint32_t i = 1; i < a.mgr->table.Count(); ++i)
      if (a.mgr->table[i].bytes && a.mgr->table[i].offset == offset) return true;
    CBTreeIter it;
    it.Init();
    for (void* p = it.Last(&a.mgr->freeByOffset); p; p = it.Prev()) {
      const ArchiveSpace* f = static_cast<const ArchiveSpace*>(p);
      if (f->offset <= offset && offset < f->offset + f->bytes) {
        it.End();
        return true;
      }
    }
    return false;
  }
  TestArchive a;
};

TEST_F(ArchiveTest, WritesReachTheDiskInCommitOrder) {
  size_t from = a.disk.trace.size();
  a.Write(100, 0, "hello");
  a.disk.Pump();
  // Header with bit 0, stream data, directory, table, flush, header naming the
  // new table, flush, barrier, header with bit 0 cleared.
  EXPECT_EQ(TraceString(a.disk, from), "H1 w w w f H1 f b H0 ");
  EXPECT_EQ(a.Read(100, 0), "hello");
  EXPECT_EQ(Reload(a.disk.Image()), (ArchiveContent{{100, {{0, "hello"}}}}));
}

TEST_F(ArchiveTest, StreamsFilesAndReload) {
  a.Write(7, 0, Bytes(1000, 'a'));
  a.Write(7, 3, Bytes(10, 'b'));
  a.Write(7, 1, "");
  a.Write(9, 0, Bytes(513, 'c'));
  a.Write(7, 3, Bytes(20, 'd'));  // replaces stream 3
  a.disk.Pump();
  ArchiveContent expected = {{7, {{0, Bytes(1000, 'a')}, {3, Bytes(20, 'd')}, {1, ""}}},
                             {9, {{0, Bytes(513, 'c')}}}};
  EXPECT_EQ(a.Content(), expected);
  EXPECT_EQ(a.Read(7, 3), Bytes(20, 'd'));
  EXPECT_EQ(a.Read(7, 2), "<missing>");
  // A new stream is linked right behind the first one.
  uint32_t first = ArchiveDirFind(a.mgr, 7);
  EXPECT_EQ(a.mgr->table[a.mgr->table[first].next].stream, 1);
  EXPECT_EQ(Reload(a.disk.Image()), expected);
  EXPECT_TRUE(ArchiveDelete(a.mgr, 7));
  EXPECT_FALSE(ArchiveDelete(a.mgr, 7));
  a.disk.Pump();
  EXPECT_EQ(Reload(a.disk.Image()), (ArchiveContent{{9, {{0, Bytes(513, 'c')}}}}));
}

TEST_F(ArchiveTest, StoredBytesTrailersAndBlocks) {
  // 100 bytes as they are; 40 compressed bytes with the 8-byte size trailer.
  std::string plain = Bytes(100, 'p');
  std::string packed = Bytes(40, 'c');
  uint8_t trailer[TRAILER_SIZE_RECORD_BYTES];
  ArchiveEncodeSizeTrailer(100, trailer);
  packed.append(reinterpret_cast<const char*>(trailer), sizeof(trailer));
  ArchiveSetAutoFlush(a.mgr, false);
  uint32_t e1 = a.Write(1, 0, plain);
  uint32_t e2;
  ArchiveWriteStream(a.mgr, 2, 0, &e2, packed.data(), uint32_t(packed.size()), 8);
  ArchiveSetAutoFlush(a.mgr, true);
  a.disk.Pump();
  uint32_t entry, bytes, extra;
  ASSERT_TRUE(ArchiveStreamGetInfo(a.mgr, 1, 0, &entry, &bytes, &extra));
  EXPECT_EQ(entry, e1);
  EXPECT_EQ(bytes, 100u);
  EXPECT_EQ(extra, 0u);
  ASSERT_TRUE(ArchiveStreamGetInfo(a.mgr, 2, 0, &entry, &bytes, &extra));
  EXPECT_EQ(entry, e2);
  EXPECT_EQ(bytes, 48u);
  EXPECT_EQ(extra, 8u);
  // Each occupies one whole block, one after the other.
  EXPECT_EQ(OffsetOf(e1) % 512, 0u);
  EXPECT_EQ(OffsetOf(e2) % 512, 0u);
  EXPECT_EQ(OffsetOf(e1) > OffsetOf(e2) ? OffsetOf(e1) - OffsetOf(e2) : OffsetOf(e2) - OffsetOf(e1),
            512u);
  bool hasSize;
  uint32_t size;
  std::string stored = a.Read(2, 0);
  ASSERT_TRUE(ArchiveParseTrailer(reinterpret_cast<const uint8_t*>(stored.data()) + 40, 8,
                                  &hasSize, &size));
  EXPECT_TRUE(hasSize);
  EXPECT_EQ(size, 100u);
}

TEST_F(ArchiveTest, MarkCorruptMakesTheNextOpenVerify) {
  a.Write(1, 0, "one");
  a.Write(2, 0, "two");
  a.disk.Pump();
  ArchiveMarkCorrupt(a.mgr);
  EXPECT_EQ(a.disk.trace.back().flags, uint32_t(HEADER_FLAG_CORRUPT));
  a.disk.Pump();
  std::vector<uint8_t> image = a.disk.Image();
  ImageTables t(image);
  image[t.entries[t.StreamEntry(2, 0)].offset] ^= 1;
  TestLog log;
  TestArchive b(image);
  ASSERT_TRUE(b.Open());
  b.disk.Pump();
  EXPECT_EQ(b.Content(), (ArchiveContent{{1, {{0, "one"}}}}));
  EXPECT_EQ(log.Take(), std::vector<std::string>{"1:Repairing corrupt archive"});
}

TEST_F(ArchiveTest, ReplacedSpaceIsReusedOnlyAfterTheFollowingCommit) {
  uint32_t entry = a.Write(1, 0, Bytes(100, 'a'));
  a.disk.Pump();
  uint64_t first = OffsetOf(entry);
  a.Write(1, 0, Bytes(100, 'b'));  // same size: new space
  EXPECT_NE(OffsetOf(entry), first);
  // While that commit runs, the old space stays untouched.
  uint32_t other = a.Write(2, 0, Bytes(100, 'c'));
  EXPECT_NE(OffsetOf(other), first);
  EXPECT_FALSE(InUse(first));
  // The commit of the replacement completed; its release made the space
  // available to the next commit, whose directory takes it (best fit, lowest).
  a.disk.Pump();
  EXPECT_TRUE(InUse(first));
  EXPECT_EQ(Reload(a.disk.Image()),
            (ArchiveContent{{1, {{0, Bytes(100, 'b')}}}, {2, {{0, Bytes(100, 'c')}}}}));
}

TEST_F(ArchiveTest, OldTableSpaceWaitsForTheNextCommit) {
  a.Write(1, 0, "x");
  a.disk.Pump();
  uint64_t table = a.mgr->header.tableOffset;
  uint64_t dir = a.mgr->table[INDEX_DIRECTORY].offset;
  a.Write(2, 0, "y");
  a.disk.Pump();
  // The commit that freed them has completed, but they stay reserved.
  for (int i = 0; i < 4; ++i) {
    uint32_t e = a.Write(10 + i, 0, "z");
    a.disk.Pump();
    if (i == 0) {
      EXPECT_NE(OffsetOf(e), table);
      EXPECT_NE(OffsetOf(e), dir);
    }
  }
  // After the following commit they were released and are reused.
  bool reused = false;
  for (int i = 0; i < 4; ++i) {
    uint32_t e = a.Write(20 + i, 0, "w");
    a.disk.Pump();
    reused = reused || OffsetOf(e) == table || OffsetOf(e) == dir;
  }
  EXPECT_TRUE(reused);
}

TEST_F(ArchiveTest, DeletingTheLastFileShrinksTheSpaceEnd) {
  a.Write(1, 0, Bytes(600, 'a'));
  a.Write(2, 0, Bytes(600, 'b'));
  a.disk.Pump();
  uint32_t e3 = a.Write(3, 0, Bytes(600, 'c'));
  a.disk.Pump();
  a.Write(4, 0, Bytes(600, 'd'));  // a fourth file to delete too
  a.disk.Pump();
  uint64_t end3 = OffsetOf(e3);
  // Delete in two commits so the waiting spaces end at the space end.
  ArchiveSetAutoFlush(a.mgr, false);
  EXPECT_TRUE(ArchiveDelete(a.mgr, 4));
  EXPECT_TRUE(ArchiveDelete(a.mgr, 3));
  ArchiveSetAutoFlush(a.mgr, true);
  a.disk.Pump();
  // Another commit releases what the previous one freed (its tables too).
  a.Write(5, 0, "x");
  a.disk.Pump();
  ArchiveDelete(a.mgr, 5);
  a.disk.Pump();
  ArchiveDelete(a.mgr, 2);
  a.disk.Pump();
  EXPECT_LE(a.mgr->spaceEnd, end3 + 4096);
  uint64_t before = a.mgr->spaceEnd;
  // Now only file 1 remains: commits cycle through a few blocks at the end.
  for (int i = 0; i < 4; ++i) {
    a.Write(6, 0, "y");
    a.disk.Pump();
    ArchiveDelete(a.mgr, 6);
    a.disk.Pump();
  }
  EXPECT_LE(a.mgr->spaceEnd, before);
  EXPECT_EQ(Reload(a.disk.Image()), (ArchiveContent{{1, {{0, Bytes(600, 'a')}}}}));
}

TEST_F(ArchiveTest, SpaceEndMovesBackOverAFreeSpaceBeforeIt) {
  a.Write(1, 0, "keep");
  a.disk.Pump();
  ArchiveSetAutoFlush(a.mgr, false);
  uint32_t mid = a.Write(2, 0, Bytes(2000, 'm'));
  uint32_t last = a.Write(3, 0, Bytes(700, 'l'));
  ArchiveSetAutoFlush(a.mgr, true);
  a.disk.Pump();
  uint64_t midOffset = OffsetOf(mid);
  ASSERT_LT(midOffset, OffsetOf(last));
  ArchiveDelete(a.mgr, 2);
  a.disk.Pump();
  ArchiveDelete(a.mgr, 3);
  a.disk.Pump();
  a.Write(4, 0, "x");  // one more commit releases the last deletion
  a.disk.Pump();
  // The space of file 2 and file 3 merged into the end; nothing free is left
  // behind at the end of the file.
  CBTreeIter it;
  it.Init();
  void* lastFree = it.Last(&a.mgr->freeByOffset);
  if (lastFree) {
    const ArchiveSpace* s = static_cast<ArchiveSpace*>(lastFree);
    EXPECT_LT(s->offset + s->bytes, a.mgr->spaceEnd);
  }
  it.End();
}

TEST_F(ArchiveTest, LinksKeepDataUntilTheLastIdGoes) {
  a.Write(10, 0, "data");
  EXPECT_TRUE(ArchiveLink(a.mgr, 20, 10));
  EXPECT_TRUE(ArchiveLink(a.mgr, 5, 10));
  EXPECT_FALSE(ArchiveLink(a.mgr, 30, 99));
  EXPECT_TRUE(ArchiveLink(a.mgr, 10, 10));
  uint32_t lo, hi;
  ASSERT_TRUE(ArchiveGetLinkRange(a.mgr, 20, &lo, &hi));
  EXPECT_EQ(lo, 5u);
  EXPECT_EQ(hi, 20u);
  EXPECT_TRUE(ArchiveDelete(a.mgr, 10));
  EXPECT_EQ(a.Read(20, 0), "data");
  a.disk.Pump();
  EXPECT_EQ(Reload(a.disk.Image()), (ArchiveContent{{5, {{0, "data"}}}, {20, {{0, "data"}}}}));
  EXPECT_TRUE(ArchiveDelete(a.mgr, 20));
  EXPECT_TRUE(ArchiveDelete(a.mgr, 5));
  a.disk.Pump();
  EXPECT_EQ(a.mgr->table.Count(), uint32_t(INDEX_FIRST_FILE));
  // Relinking an id that was the last name of another file frees that file.
  a.Write(1, 0, "one");
  a.Write(2, 0, "two");
  EXPECT_TRUE(ArchiveLink(a.mgr, 2, 1));
  EXPECT_EQ(a.Read(2, 0), "one");
  a.disk.Pump();
  EXPECT_EQ(Reload(a.disk.Image()), (ArchiveContent{{1, {{0, "one"}}}, {2, {{0, "one"}}}}));
}

TEST_F(ArchiveTest, AutoFlushOffBatchesIntoOneCommit) {
  uint32_t gen = a.mgr->generation;
  ArchiveSetAutoFlush(a.mgr, false);
  size_t from = a.disk.trace.size();
  a.Write(1, 0, "a");
  a.Write(2, 0, "b");
  a.Write(3, 0, "c");
  ArchiveDelete(a.mgr, 2);
  a.disk.Pump();
  EXPECT_EQ(TraceString(a.disk, from), "H1 w w w ");
  EXPECT_EQ(a.mgr->generation, gen);
  ArchiveSetAutoFlush(a.mgr, true);
  a.disk.Pump();
  EXPECT_EQ(a.mgr->generation, gen + 1);
  EXPECT_EQ(Reload(a.disk.Image()), (ArchiveContent{{1, {{0, "a"}}}, {3, {{0, "c"}}}}));
}

TEST_F(ArchiveTest, ChangeDuringACommitStartsTheNextOneAtTheBarrier) {
  uint32_t gen = a.mgr->generation;
  size_t from = a.disk.trace.size();
  a.Write(1, 0, "a");
  EXPECT_EQ(a.mgr->writeState, uint32_t(STATE_TABLE_WRITTEN));
  a.Write(2, 0, "b");  // while the commit runs
  EXPECT_TRUE(a.mgr->dirty);
  while (a.mgr->writeState != STATE_HEADER_WRITTEN) ASSERT_TRUE(a.disk.Step());
  a.Write(3, 0, "c");
  a.disk.Pump();
  EXPECT_EQ(a.mgr->generation, gen + 2);
  // Bit 0 stays set until the last commit completes.
  EXPECT_EQ(TraceString(a.disk, from), "H1 w w w f w H1 f b w w w f H1 f b H0 ");
  EXPECT_EQ(Reload(a.disk.Image()).size(), 3u);
}

// A flush asked for names the commit count at which every change made so far
// is durable: the count is reached exactly when the barrier after the header
// naming those changes completes, and with auto-flush off a change made while
// a commit runs gets a commit of its own right after it.
TEST_F(ArchiveTest, FlushNamesTheCommitThatMakesEveryChangeDurable) {
  ArchiveSetAutoFlush(a.mgr, false);
  uint64_t done = ArchiveCommitsDone(a.mgr);
  EXPECT_EQ(ArchiveFlush(a.mgr), done);  // nothing pending: nothing to wait for
  EXPECT_EQ(a.disk.Queued(), 0u);

  a.Write(1, 0, "one");
  a.disk.Pump();
  uint64_t target = ArchiveFlush(a.mgr);
  EXPECT_EQ(target, done + 1);
  EXPECT_EQ(Reload(a.disk.CrashImage(0)), ArchiveContent{});
  // Once the count is reached, no crash loses the change.
  while (ArchiveCommitsDone(a.mgr) < target) ASSERT_TRUE(a.disk.Step());
  EXPECT_EQ(Reload(a.disk.CrashImage(0)), (ArchiveContent{{1, {{0, "one"}}}}));
  a.disk.Pump();
  EXPECT_EQ(ArchiveFlush(a.mgr), target);

  // A commit is running when the flush is asked for: a change made before it
  // waits for the next commit, which follows at once although auto-flush is off.
  a.Write(2, 0, "two");
  uint64_t running = ArchiveFlush(a.mgr);
  EXPECT_EQ(ArchiveFlush(a.mgr), running);  // asked twice: still that commit
  ASSERT_TRUE(a.disk.Step());  // its first write is on disk, the commit is not
  a.Write(3, 0, "three");
  uint64_t next = ArchiveFlush(a.mgr);
  EXPECT_EQ(next, running + 1);
  while (ArchiveCommitsDone(a.mgr) < running) ASSERT_TRUE(a.disk.Step());
  EXPECT_EQ(Reload(a.disk.CrashImage(0)).count(3), 0u);
  while (ArchiveCommitsDone(a.mgr) < next) ASSERT_TRUE(a.disk.Step());
  EXPECT_EQ(Reload(a.disk.CrashImage(0)),
            (ArchiveContent{{1, {{0, "one"}}}, {2, {{0, "two"}}}, {3, {{0, "three"}}}}));
  a.disk.Pump();
  EXPECT_EQ(ArchiveCommitsDone(a.mgr), next);  // nothing more was committed
  EXPECT_EQ(ArchiveIoError(a.mgr), 0u);
}

// A write of the commit a flush waits for fails: the count is never reached
// and the failure's result is kept, also for every later flush.
TEST_F(ArchiveTest, FlushOfAFailedCommitKeepsTheFailure) {
  TestLog log;
  ArchiveSetAutoFlush(a.mgr, false);
  a.Write(1, 0, "one");
  uint64_t target = ArchiveFlush(a.mgr);
  a.disk.FailWrites(1);  // the header that marks the change
  a.disk.Pump();
  EXPECT_LT(ArchiveCommitsDone(a.mgr), target);
  EXPECT_EQ(ArchiveIoError(a.mgr), 4u);
  a.Write(2, 0, "two");
  EXPECT_LE(ArchiveFlush(a.mgr), ArchiveCommitsDone(a.mgr));  // nothing to wait for
  EXPECT_EQ(a.disk.Queued(), 1u);  // only the new data's write
  a.disk.Pump();
  EXPECT_EQ(ArchiveIoError(a.mgr), 4u);
  EXPECT_EQ(log.Take(), std::vector<std::string>{
                            "1:Archive write failed: changes since the last commit are lost"});
  EXPECT_EQ(Reload(a.disk.Image()), ArchiveContent{});
}

TEST_F(ArchiveTest, FailedFlushKeepsTheLastCommitAndStopsCommitting) {
  TestLog log;
  a.Write(1, 0, "one");
  a.disk.Pump();
  std::vector<uint8_t> committed = a.disk.Image();
  uint64_t table = a.mgr->header.tableOffset;
  a.disk.FailNextFlush();
  size_t from = a.disk.trace.size();
  a.Write(2, 0, "two");
  a.disk.Pump();
  // No header named the new table; the best-effort header marks the damage.
  EXPECT_EQ(TraceString(a.disk, from), "H1 w w w f H3 f ");
  EXPECT_TRUE(a.mgr->ioFailed);
  // Later changes are kept in memory but never committed.
  a.Write(3, 0, "three");
  ArchiveSetAutoFlush(a.mgr, true);
  a.disk.Pump();
  EXPECT_EQ(a.Read(3, 0), "three");
  uint8_t tail[16];
  memcpy(tail, a.disk.Image().data() + 16, 16);
  EXPECT_EQ(LoadU64(tail), table);
  EXPECT_EQ(LoadU32(tail + 12), 3u);
  EXPECT_EQ(log.Take(),  // logged once
            std::vector<std::string>{"1:Archive write failed: changes since the last commit are lost"});
  // The next open repairs and finds the last commit.
  EXPECT_EQ(Reload(a.disk.Image()), (ArchiveContent{{1, {{0, "one"}}}}));
}

TEST_F(ArchiveTest, FailedWriteIsReportedByTheNextFlush) {
  a.Write(1, 0, "one");
  a.disk.Pump();
  uint64_t table = a.mgr->header.tableOffset;
  a.disk.FailWrites(2);  // the header and the data of the next change
  a.Write(2, 0, "two");
  a.disk.Pump();
  EXPECT_TRUE(a.mgr->ioFailed);
  EXPECT_EQ(LoadU64(a.disk.Image().data() + 16), table);
  // A later flush would report success: nothing more is committed anyway.
  a.Write(3, 0, "three");
  a.disk.Pump();
  EXPECT_EQ(LoadU64(a.disk.Image().data() + 16), table);
  EXPECT_EQ(Reload(a.disk.Image()), (ArchiveContent{{1, {{0, "one"}}}}));
}

TEST_F(ArchiveTest, ReadOnlyOpenWritesNothing) {
  a.Write(1, 0, "one");
  a.disk.Pump();
  std::vector<uint8_t> image = a.disk.Image();
  image[28] |= HEADER_FLAG_CORRUPT;  // asks for a repair
  TestArchive b(image);
  ASSERT_TRUE(b.Open(false));
  EXPECT_EQ(b.Read(1, 0), "one");
  b.disk.Pump();
  EXPECT_EQ(b.disk.Image(), image);
  EXPECT_EQ(b.disk.trace.size(), 1u);  // the one read above
  TestArchive c(std::vector<uint8_t>(100, 0x55));
  EXPECT_FALSE(c.Open(false));
  EXPECT_EQ(c.mgr, nullptr);
}

TEST_F(ArchiveTest, GarbageIsFormattedWhenWritable) {
  TestArchive b(std::vector<uint8_t>(3000, 0x55));
  ASSERT_TRUE(b.Open(true));
  b.disk.Pump();
  EXPECT_EQ(b.mgr->generation, 1u);
  EXPECT_TRUE(b.Content().empty());
}

// Random writes, deletes, links and auto-flush switches, with the queue pumped
// at random moments, checked against a model after every reload.
TEST_F(ArchiveTest, RandomisedAgainstAModel) {
  std::mt19937 rng(99);
  std::map<uint32_t, uint32_t> names;                     // file id -> file
  std::map<uint32_t, std::map<uint8_t, std::string>> files;  // file -> streams
  uint32_t nextFile = 1;
  auto expected = [&]() {
    ArchiveContent c;
    for (auto& [id, f] : names) c[id] = files[f];
    return c;
  };
  for (int op = 0; op < 1500; ++op) {
    uint32_t id = 1 + rng() % 40;
    uint32_t r = rng() % 100;
    if (r < 55) {
      uint8_t stream = uint8_t(rng() % 4);
      std::string data = Bytes(rng() % 3 ? rng() % 700 : rng() % 5000, char(op));
      a.Write(id, stream, data);
      if (!names.count(id)) names[id] = nextFile++;
      files[names[id]][stream] = data;
    } else if (r < 75) {
      EXPECT_EQ(ArchiveDelete(a.mgr, id), names.count(id) != 0);
      names.erase(id);
    } else if (r < 85) {
      uint32_t other = 1 + rng() % 40;
      EXPECT_EQ(ArchiveLink(a.mgr, id, other), names.count(other) != 0);
      if (names.count(other)) names[id] = names[other];
    } else if (r < 90) {
      ArchiveSetAutoFlush(a.mgr, rng() % 3 != 0);
    } else {
      for (uint32_t n = rng() % 12; n-- && a.disk.Step();) {
      }
    }
    ASSERT_STREQ(ArchiveCheck(a.mgr), nullptr) << op;
    if (op % 250 == 249) {
      ArchiveSetAutoFlush(a.mgr, true);
      a.disk.Pump();
      ASSERT_EQ(a.Content(), expected()) << op;
      ASSERT_EQ(Reload(a.disk.Image()), expected()) << op;
    }
  }
}

}  // namespace

// A failed synchronous write is an I/O failure like a queued one: the archive
// stops committing. Formatting whose header write fails gives no archive.
TEST_F(ArchiveTest, FailedSynchronousWritesStopTheCommits) {
  {
    TestLog log;
    TestArchive garbage(std::vector<uint8_t>(3000, 0x55));
    garbage.disk.FailSyncWrites(1);
    EXPECT_FALSE(garbage.Open(true));
    EXPECT_EQ(garbage.mgr, nullptr);
    EXPECT_EQ(garbage.disk.Image(), std::vector<uint8_t>(3000, 0x55));
    EXPECT_EQ(garbage.disk.Queued(), 0u);
  }
  // Bytes 0..15 damaged: the repair rewrites them first; when that fails,
  // nothing names a new table.
  a.Write(1, 0, "one");
  a.disk.Pump();
  std::vector<uint8_t> image = a.disk.Image();
  image[9] ^= 0x01;
  TestLog log;
  TestArchive b(image);
  b.disk.FailSyncWrites(1);
  ASSERT_TRUE(b.Open(true));
  b.disk.Pump();
  EXPECT_TRUE(b.mgr->ioFailed);
  EXPECT_EQ(LoadU64(b.disk.Image().data() + 16), LoadU64(image.data() + 16));
  b.Write(2, 0, "two");
  b.disk.Pump();
  EXPECT_EQ(LoadU64(b.disk.Image().data() + 16), LoadU64(image.data() + 16));
  b.Close();
  EXPECT_EQ(Reload(b.disk.Image()), (ArchiveContent{{1, {{0, "one"}}}}));
}

// An archive without files commits an empty directory, also after every id
// was deleted.
TEST_F(ArchiveTest, DeletingEveryIdLeavesAnEmptyDirectory) {
  a.Write(1, 0, "one");
  a.Write(2, 0, "two");
  ArchiveLink(a.mgr, 3, 1);
  a.disk.Pump();
  EXPECT_GT(a.mgr->table[INDEX_DIRECTORY].bytes, 0u);
  for (uint32_t id : {1u, 2u, 3u}) EXPECT_TRUE(ArchiveDelete(a.mgr, id));
  a.disk.Pump();
  EXPECT_EQ(a.mgr->table[INDEX_DIRECTORY].bytes, 0u);
  EXPECT_TRUE(a.mgr->slots.Empty());
  ImageTables t(a.disk.Image());
  EXPECT_EQ(t.entries[INDEX_DIRECTORY].bytes, 0u);
  EXPECT_TRUE(Reload(a.disk.Image()).empty());
}

// Closing with auto-flush off drops the uncommitted changes with one log line,
// and the engine is never told to cut below what the committed table names.
TEST_F(ArchiveTest, CloseWithUncommittedChangesSaysSoAndKeepsTheCommittedEnd) {
  a.Write(1, 0, Bytes(5000, 'a'));
  a.Write(2, 0, Bytes(3000, 'b'));
  a.disk.Pump();
  std::vector<uint8_t> committed = a.disk.Image();
  uint64_t committedEnd = 0;
  for (const ArchiveEntry& e : a.mgr->table)
    if (e.bytes) committedEnd = std::max(committedEnd, e.offset + ArchiveRoundUp(a.mgr, e.bytes));
  ArchiveSetAutoFlush(a.mgr, false);
  ArchiveDelete(a.mgr, 2);
  a.Write(3, 0, "three");
  a.disk.Pump();
  TestLog log;
  uint64_t end;
  ArchiveDestroy(a.mgr, &end);
  a.mgr = nullptr;
  EXPECT_GE(end, committedEnd);
  EXPECT_EQ(log.Take(), std::vector<std::string>{
                            "1:Archive closed with 2 uncommitted changes: they are dropped"});
  std::vector<uint8_t> cut(a.disk.Image().begin(), a.disk.Image().begin() + end);
  EXPECT_EQ(Reload(cut), (ArchiveContent{{1, {{0, Bytes(5000, 'a')}}}, {2, {{0, Bytes(3000, 'b')}}}}));
}

// A manager without write procedures refuses changes instead of asserting.
TEST_F(ArchiveTest, ReadOnlyManagerRefusesChanges) {
  a.Write(1, 0, "one");
  a.disk.Pump();
  TestArchive b(a.disk.Image());
  ASSERT_TRUE(b.Open(false));
  TestLog log;
  EXPECT_FALSE(ArchiveDelete(b.mgr, 1));
  EXPECT_FALSE(ArchiveLink(b.mgr, 2, 1));
  EXPECT_EQ(log.Take().size(), 2u);
  EXPECT_EQ(b.Read(1, 0), "one");
  EXPECT_EQ(b.disk.Image(), a.disk.Image());
}
