// Loading, validation and repair of archive images.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "base/rtl/archive_testutil.h"

namespace {

// An archive with three files: 1 (streams 0 and 2, also linked as 4), 2 and 3.
std::vector<uint8_t> SampleImage() {
  TestArchive a;
  EXPECT_TRUE(a.Open());
  a.Write(1, 0, Bytes(700, 'a'));
  a.Write(1, 2, Bytes(30, 'b'));
  a.Write(2, 0, Bytes(1500, 'c'));
  a.Write(3, 0, Bytes(10, 'd'));
  ArchiveLink(a.mgr, 4, 1);
  a.disk.Pump();
  return a.disk.Image();
}

const ArchiveContent kSample = {{1, {{0, Bytes(700, 'a')}, {2, Bytes(30, 'b')}}},
                                {2, {{0, Bytes(1500, 'c')}}},
                                {3, {{0, Bytes(10, 'd')}}},
                                {4, {{0, Bytes(700, 'a')}, {2, Bytes(30, 'b')}}}};

// Opens the image; fills content and the log lines.
struct Opened {
  bool ok;
  ArchiveContent content;
  std::vector<std::string> log;
  std::vector<uint8_t> image;  // after every issued operation
  uint32_t generation;
};
Opened OpenImage(const std::vector<uint8_t>& image, bool writable = true) {
  TestLog log;
  TestArchive a(image);
  Opened o = {a.Open(writable), {}, {}, {}, 0};
  if (a.mgr) {
    a.disk.Pump();
    o.content = a.Content();
    o.generation = a.mgr->generation;
  }
  o.log = log.Take();
  o.image = a.disk.Image();
  return o;
}

TEST(ArchiveLoad, SampleLoadsWithoutRepair) {
  Opened o = OpenImage(SampleImage());
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.content, kSample);
  EXPECT_TRUE(o.log.empty());
}

TEST(ArchiveLoad, ModificationFlagLoadsTheLastCommit) {
  TestArchive a(SampleImage());
  ASSERT_TRUE(a.Open());
  ArchiveSetAutoFlush(a.mgr, false);
  a.Write(9, 0, Bytes(5000, 'x'));
  ArchiveDelete(a.mgr, 2);
  a.disk.Pump();  // header bit 0 and the data reach the disk, no commit
  ASSERT_EQ(a.disk.Image()[28], HEADER_FLAG_MODIFYING);
  TestArchive b(a.disk.Image());
  ASSERT_TRUE(b.Open());
  EXPECT_EQ(b.Content(), kSample);
  // The unsaved data's space is free again: a new file of that size goes there.
  uint64_t spaceEnd = b.mgr->spaceEnd;
  EXPECT_LT(spaceEnd, a.mgr->spaceEnd);
  ArchiveSetAutoFlush(a.mgr, true);
}

TEST(ArchiveLoad, CorruptFlagVerifiesFilesAndDropsOnlyTheDamagedOne) {
  std::vector<uint8_t> image = SampleImage();
  ImageTables t(image);
  // Damage stream 2 of file 1 (the file also named 4): both names go.
  image[t.entries[t.StreamEntry(1, 2)].offset + 3] ^= 0x40;
  image[28] |= HEADER_FLAG_CORRUPT;
  Opened o = OpenImage(image);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.content, (ArchiveContent{{2, {{0, Bytes(1500, 'c')}}}, {3, {{0, Bytes(10, 'd')}}}}));
  EXPECT_EQ(o.log, std::vector<std::string>{"1:Repairing corrupt archive"});
  // Committed at once: the header is clean and the next open has nothing to do.
  EXPECT_EQ(LoadU32(o.image.data() + 28), 0u);
  Opened again = OpenImage(o.image);
  EXPECT_EQ(again.content, o.content);
  EXPECT_TRUE(again.log.empty());
}

TEST(ArchiveLoad, CorruptFlagStaysOnDiskUntilTheRepairIsCommitted) {
  std::vector<uint8_t> image = SampleImage();
  image[28] |= HEADER_FLAG_CORRUPT;
  TestArchive a(image);
  ASSERT_TRUE(a.Open());
  a.disk.Step();  // the repair's commit has started, nothing completed
  for (const auto& t : a.disk.trace) {
    if (t.kind == 'w' && t.offset == 16) {
      EXPECT_TRUE(t.flags & HEADER_FLAG_CORRUPT);
    }
  }
  a.disk.Pump();
  EXPECT_EQ(LoadU32(a.disk.Image().data() + 28), 0u);
}

TEST(ArchiveLoad, HeaderOnlyFileIsFormattedAgain) {
  TestArchive fresh;
  ASSERT_TRUE(fresh.Open());
  std::vector<uint8_t> image(fresh.disk.Image().begin(), fresh.disk.Image().begin() + 32);
  image[28] = 1;  // a crash during formatting: table size 0, bit 0
  Opened ro = OpenImage(image, false);
  EXPECT_FALSE(ro.ok);
  Opened rw = OpenImage(image, true);
  EXPECT_TRUE(rw.ok);
  EXPECT_TRUE(rw.content.empty());
  EXPECT_EQ(rw.generation, 1u);
  EXPECT_FALSE(OpenImage(std::vector<uint8_t>(31, 0), false).ok);
}

// Two commits around the wrap of the generation: 0xFFFFFFFF, then 1.
std::vector<uint8_t> WrappedGenerations(uint64_t* olderTable, uint64_t* newerTable) {
  TestArchive a;
  EXPECT_TRUE(a.Open());
  a.disk.Pump();
  a.mgr->generation = 0xFFFFFFFE;
  a.Write(1, 0, "old");
  a.disk.Pump();
  EXPECT_EQ(a.mgr->generation, 0xFFFFFFFFu);
  *olderTable = a.mgr->header.tableOffset;
  a.Write(1, 0, "new");
  a.disk.Pump();
  EXPECT_EQ(a.mgr->generation, 1u);
  *newerTable = a.mgr->header.tableOffset;
  // The first commit's table (generation 1 too) would tie: wipe it.
  std::vector<uint8_t> image = a.disk.Image();
  EXPECT_NE(*olderTable, 512u);
  EXPECT_NE(*newerTable, 512u);
  std::fill(image.begin() + 512, image.begin() + 512 + 384, 0);
  return image;
}

TEST(ArchiveLoad, DamagedHeaderStartScansForTheNewestTable) {
  uint64_t older, newer;
  std::vector<uint8_t> image = WrappedGenerations(&older, &newer);
  image[9] ^= 0x01;  // block size no longer a power of two, CRC wrong
  // Read-only: the scan finds generation 1 (newer than 0xFFFFFFFF), nothing is written.
  {
    TestLog log;
    TestArchive a(image);
    ASSERT_TRUE(a.Open(false));
    EXPECT_EQ(a.mgr->generation, 1u);
    EXPECT_EQ(a.mgr->header.tableOffset, newer);
    EXPECT_EQ(a.Read(1, 0), "new");
    EXPECT_EQ(a.disk.Image(), image);
  }
  // Writable: bytes 0..15 are rewritten before the repair's commit.
  TestArchive a(image);
  ASSERT_TRUE(a.Open(true));
  ASSERT_GE(a.disk.trace.size(), 2u);
  EXPECT_EQ(a.disk.trace[0].kind, 's');
  EXPECT_EQ(a.disk.trace[0].offset, 0u);
  EXPECT_EQ(a.disk.trace[0].bytes, 16u);
  a.disk.Pump();
  EXPECT_TRUE(ArchiveHeaderIsValid(a.disk.Image().data()));
  Opened o = OpenImage(a.disk.Image());
  EXPECT_EQ(o.content, (ArchiveContent{{1, {{0, "new"}}}}));
  EXPECT_TRUE(o.log.empty());
}

TEST(ArchiveLoad, ScanSkipsADamagedNewerTable) {
  uint64_t older, newer;
  std::vector<uint8_t> image = WrappedGenerations(&older, &newer);
  image[newer + 30] ^= 0x10;  // the newest table's CRC fails
  Opened o = OpenImage(image);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.content, (ArchiveContent{{1, {{0, "old"}}}}));
  EXPECT_EQ(o.log, std::vector<std::string>{"1:Repairing corrupt archive"});
}

TEST(ArchiveLoad, RepairProgressCountsTheScanAndTheFiles) {
  TestArchive a;
  ASSERT_TRUE(a.Open());
  a.Write(1, 0, Bytes(3 * 1024 * 1024 - 20000, 'p'));
  a.disk.Pump();
  std::vector<uint8_t> image = a.disk.Image();
  ASSERT_GT(image.size(), 2u * 1024 * 1024);
  ASSERT_LE(image.size(), 3u * 1024 * 1024);
  image[0] = 'X';
  TestArchive b(image);
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  b.disk.onProgress = [&](uint32_t done, uint32_t total) { calls.push_back({done, total}); };
  ASSERT_TRUE(b.Open(false));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), std::make_pair(0u, 13u));
  EXPECT_EQ(calls.back(), std::make_pair(13u, 13u));
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_LE(calls[i - 1].first, calls[i].first);
  EXPECT_EQ(b.Read(1, 0), Bytes(3 * 1024 * 1024 - 20000, 'p'));
}

// Tables that fail validation even though their CRCs are right.
TEST(ArchiveLoad, InvalidTablesAreRejected) {
  const std::vector<uint8_t> good = SampleImage();
  ImageTables base(good);
  uint32_t f1 = base.dir[0].entry, s2 = base.StreamEntry(1, 2), f2 = base.StreamEntry(2, 0),
           f3 = base.StreamEntry(3, 0);
  struct Case {
    const char* name;
    std::function<void(ImageTables&)> edit;
    bool valid;
  } cases[] = {
      {"unchanged", [](ImageTables&) {}, true},
      {"count differs from size", [](ImageTables& t) { t.descriptor.count++; }, false},
      {"descriptor third word", [](ImageTables& t) { t.descriptor.reserved = 1; }, false},
      {"entry 3 elsewhere", [](ImageTables& t) { t.entries[3].offset += 512; }, false},
      {"entry 1 size", [](ImageTables& t) { t.entries[1].bytes = 31; }, false},
      {"entry 2 flags", [](ImageTables& t) { t.entries[2].flags = 1; }, false},
      {"entry 2 stream", [](ImageTables& t) { t.entries[2].stream = 1; }, false},
      {"misaligned", [&](ImageTables& t) { t.entries[f2].offset += 8; }, false},
      {"overlap", [&](ImageTables& t) { t.entries[f3].offset = t.entries[f2].offset; }, false},
      {"overrun", [&](ImageTables& t) { t.entries[f2].bytes = 0x7FFFFFFF; }, false},
      {"overlaps the header", [&](ImageTables& t) { t.entries[f3].offset = 0; }, false},
      {"next out of range", [&](ImageTables& t) { t.entries[f2].next = 9999; }, false},
      {"next below 16", [&](ImageTables& t) { t.entries[f2].next = 3; }, false},
      {"self loop", [&](ImageTables& t) { t.entries[s2].next = s2; }, false},
      {"cycle", [&](ImageTables& t) { t.entries[s2].next = f1; }, false},
      {"shared entry", [&](ImageTables& t) { t.entries[f2].next = s2; }, false},
      {"reaches a first entry", [&](ImageTables& t) { t.entries[f3].next = f2; }, false},
      {"repeated stream", [&](ImageTables& t) { t.entries[s2].stream = 0; }, false},
      {"free entry in chain",
       [&](ImageTables& t) {
         t.entries.push_back({});
         t.descriptor.count++;
         t.entries[3].bytes += 24;
         t.entries[s2].next = uint32_t(t.entries.size() - 1);
       },
       false},
      // Only that stream reads as corrupt: the table loads.
      {"trailer longer than data", [&](ImageTables& t) { t.entries[f3].extra = 11; }, true},
      {"orphan chain is allowed",
       [&](ImageTables& t) {
         t.entries[f1].next = 0;  // stream 2 no longer reached
       },
       true},
  };
  for (const Case& c : cases) {
    ImageTables t(good);
    c.edit(t);
    std::vector<uint8_t> image = t.Build();
    TestArchive a(good);
    ASSERT_TRUE(a.Open(false));
    a.disk.SetImage(image);
    uint32_t generation;
    EXPECT_EQ(ArchiveLoadTable(a.mgr, t.tableOffset, t.entries[3].bytes, image.size(), &generation),
              c.valid)
        << c.name;
  }
}

TEST(ArchiveLoad, DirectoryCrossCheck) {
  const std::vector<uint8_t> good = SampleImage();
  ImageTables t(good);
  uint32_t f3 = t.StreamEntry(3, 0), s2 = t.StreamEntry(1, 2);
  ASSERT_EQ(t.dir.size(), 4u);
  // Record of file 3 names reserved entry 1; file 2's names the stream entry s2
  // (not a first entry) and file 4's an entry beyond the table; entry f3 is left
  // without a name.
  t.dir[0] = t.dir[0];
  for (ArchiveDirRecord& r : t.dir) {
    if (r.fileId == 3) r.entry = 1;
    if (r.fileId == 2) r.entry = s2;
    if (r.fileId == 4) r.entry = 5000;
  }
  t.dir.push_back({77, 0x80000001});  // ignored: stands for no file
  // The directory grew by a record: move it to free space at the end.
  t.entries[2].offset = (t.image.size() + 511) / 512 * 512;
  t.entries[2].bytes = uint32_t(t.dir.size() * 8);
  t.image.resize(t.entries[2].offset + 512);
  Opened o = OpenImage(t.Build());
  ASSERT_TRUE(o.ok);
  uint32_t f2 = ImageTables(good).StreamEntry(2, 0);
  std::vector<std::string> expected = {
      "2:Entry 1 exists in directory but not mft",
      "2:Entry " + std::to_string(f2) + " exists in mft but not directory",
      "2:Entry " + std::to_string(s2) + " exists in directory but not mft",
      "2:Entry " + std::to_string(f3) + " exists in mft but not directory",
      "2:Entry 5000 exists in directory but not mft",
  };
  std::sort(expected.begin() + 1, expected.begin() + 4, [](const std::string& a, const std::string& b) {
    return std::stoul(a.substr(8)) < std::stoul(b.substr(8));
  });
  EXPECT_EQ(o.log, expected);
  EXPECT_EQ(o.content, (ArchiveContent{{1, {{0, Bytes(700, 'a')}, {2, Bytes(30, 'b')}}}}));
  // The cleaned directory was not committed (no repair was needed), so a
  // writable reopen sees the same; writing commits the clean one.
  TestArchive a(o.image);
  ASSERT_TRUE(a.Open());
  a.Write(8, 0, "eight");
  a.disk.Pump();
  Opened again = OpenImage(a.disk.Image());
  EXPECT_TRUE(again.log.empty());
  EXPECT_EQ(again.content.size(), 2u);
}

// Every name of a file names its second stream instead of its first: freeing the
// unnamed chain also frees (and may cut off) the entry the names point to; the
// names must go too.
TEST(ArchiveLoad, NamesOfAChainFreedByTheCrossCheckGo) {
  const std::vector<uint8_t> good = SampleImage();
  ImageTables t(good);
  uint32_t f1 = t.StreamEntry(1, 0), s2 = t.StreamEntry(1, 2);
  for (ArchiveDirRecord& r : t.dir)
    if (r.entry == f1) r.entry = s2;
  TestLog log;
  TestArchive a(t.Build());
  ASSERT_TRUE(a.Open(false));
  EXPECT_EQ(ArchiveCheck(a.mgr), nullptr);
  EXPECT_EQ(a.Content(), (ArchiveContent{{2, {{0, Bytes(1500, 'c')}}}, {3, {{0, Bytes(10, 'd')}}}}));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{
                            "2:Entry " + std::to_string(f1) + " exists in mft but not directory",
                            "2:Entry " + std::to_string(s2) + " exists in directory but not mft"}));
}

TEST(ArchiveLoad, DuplicateFileIdInvalidatesTheDirectory) {
  const std::vector<uint8_t> good = SampleImage();
  ImageTables t(good);
  t.dir[1].fileId = t.dir[0].fileId;
  TestArchive a(good);
  ASSERT_TRUE(a.Open(false));
  std::vector<uint8_t> image = t.Build();
  a.disk.SetImage(image);
  EXPECT_FALSE(ArchiveLoadDirectory(a.mgr, t.entries[2].offset, t.entries[2].bytes, t.entries[2].crc));
  // The open falls back to the scan, which finds no older intact table here
  // with a valid directory... or an older one; either way nothing crashes and
  // the result is consistent.
  Opened o = OpenImage(image);
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.log.front(), "1:Repairing corrupt archive");
}

}  // namespace

namespace {

// Random damage to the table and the directory with their CRCs recomputed, so
// every check behind the CRCs is reached. Whatever the damage, the open must
// succeed (writable), never crash, and leave a manager whose next commit loads
// cleanly with everything written after the open.
TEST(ArchiveLoad, MutatedTablesAndDirectoriesWithValidCrcs) {
  const std::vector<uint8_t> good = SampleImage();
  std::mt19937 rng(4242);
  int repaired = 0, clean = 0, crossChecked = 0, formatted = 0;
  for (int round = 0; round < 300; ++round) {
    ImageTables t(good);
    const uint32_t count = uint32_t(t.entries.size());
    auto pick = [&](std::initializer_list<uint32_t> special) {
      switch (rng() % 3) {
        case 0:
          return uint32_t(rng());
        case 1:
          return uint32_t(rng() % (count + 2));
        default:
          return *(special.begin() + rng() % special.size());
      }
    };
    for (uint32_t edits = 1 + rng() % 3; edits--;) {
      if (rng() % 4 == 0 && !t.dir.empty()) {
        ArchiveDirRecord& r = t.dir[rng() % t.dir.size()];
        if (rng() % 2)
          r.fileId = pick({0, 1, 2, 3, 4, t.dir[0].fileId});
        else
          r.entry = pick({0, 1, 2, 3, 15, 16, count - 1, count, 0x80000000u, 0x7FFFFFFFu});
        continue;
      }
      ArchiveEntry& e = t.entries[1 + rng() % (count - 1)];
      const ArchiveEntry& other = t.entries[1 + rng() % (count - 1)];
      switch (rng() % 7) {
        case 0:
          e.offset = rng() % 2 ? other.offset : uint64_t(pick({0, 512, 513, 1024})) * (rng() % 3 ? 1 : 512);
          break;
        case 1:
          e.bytes = pick({0, 1, 32, 511, 512, 513, other.bytes, 0xFFFFFFFFu});
          break;
        case 2:
          e.extra = uint16_t(pick({0, 4, 8, e.bytes, e.bytes + 1u}));
          break;
        case 3:
          e.flags = uint8_t(rng() % 4 ? rng() % 4 : rng());
          break;
        case 4:
          e.stream = uint8_t(rng() % 4);
          break;
        case 5:
          e.next = pick({0, 3, 16, count - 1, count, uint32_t(&e - t.entries.data())});
          break;
        case 6:
          e.crc = rng();
          break;
      }
    }
    std::vector<uint8_t> image = t.Build();
    // Read-only first: it may fail, but must not crash or write.
    {
      TestArchive ro(image);
      if (ro.Open(false)) {
        ASSERT_STREQ(ArchiveCheck(ro.mgr), nullptr) << round;
        ro.disk.Pump();
      }
      ASSERT_EQ(ro.disk.Image(), image);
    }
    TestLog log;
    TestArchive a(image);
    ASSERT_TRUE(a.Open(true));
    ASSERT_STREQ(ArchiveCheck(a.mgr), nullptr) << round;
    a.disk.Pump();
    std::vector<std::string> lines = log.Take();
    bool wasRepaired = false;
    for (const std::string& l : lines) {
      wasRepaired |= l == "1:Repairing corrupt archive";
      crossChecked += l.find("exists in") != std::string::npos;
    }
    formatted += a.mgr->generation == 1;
    (wasRepaired ? repaired : clean)++;
    // Whatever survived, new work commits and loads without complaint.
    a.Write(500, 0, Bytes(1200, 'n'));
    a.Write(1, 7, "seven");
    ArchiveLink(a.mgr, 501, 500);
    ArchiveDelete(a.mgr, 3);
    a.disk.Pump();
    ArchiveContent before = a.Content(false);
    TestLog reloadLog;
    TestArchive b(a.disk.Image());
    ASSERT_TRUE(b.Open(true)) << round;
    b.disk.Pump();
    ASSERT_STREQ(ArchiveCheck(b.mgr), nullptr) << round;
    ASSERT_TRUE(reloadLog.Take().empty()) << round;
    ArchiveContent after = b.Content(false);
    ASSERT_EQ(Summary(after), Summary(before)) << round;
    ASSERT_EQ(after[501][0], Bytes(1200, 'n'));
    ASSERT_EQ(after[1][7], "seven");
  }
  // The damage reached every path.
  EXPECT_GT(repaired, 30);
  EXPECT_GT(clean, 30);
  EXPECT_GT(crossChecked, 10);
  printf("mutations: %d repaired, %d loaded, %d cross-check lines, %d formatted\n", repaired, clean,
         crossChecked, formatted);
}

}  // namespace

// A read that fails during the load (header, table, directory, scan or file
// check) says nothing about the file's bytes: the open fails, nothing is
// repaired, formatted or written, and a later clean open sees everything.
TEST(ArchiveLoad, AFailedReadAtAnyPointOfTheLoadChangesNothing) {
  std::vector<uint8_t> clean = SampleImage();
  std::vector<uint8_t> flagged = clean;
  flagged[28] |= HEADER_FLAG_CORRUPT;  // the load checks every file
  std::vector<uint8_t> scanned = clean;
  scanned[9] ^= 0x01;  // the header start fails its checks: the load scans
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
  } cases[] = {{"clean", clean}, {"corrupt flag", flagged}, {"damaged header", scanned}};
  for (const Case& c : cases) {
    uint64_t reads;
    {
      TestArchive probe(c.image);
      ASSERT_TRUE(probe.Open(false)) << c.name;
      reads = probe.disk.SyncReads();
    }
    ASSERT_GT(reads, 0u);
    for (uint64_t k = 0; k < reads; ++k) {
      for (bool writable : {true, false}) {
        TestLog log;
        TestArchive a(c.image);
        a.disk.FailSyncReadsFrom(k);
        EXPECT_FALSE(a.Open(writable)) << c.name << " read " << k;
        EXPECT_EQ(a.mgr, nullptr);
        EXPECT_EQ(a.disk.Image(), c.image) << c.name << " read " << k;
        for (const auto& t : a.disk.trace) EXPECT_EQ(t.kind, 'r') << c.name << " read " << k;
      }
    }
    Opened o = OpenImage(c.image);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.content, kSample) << c.name;
  }
}

// A stream entry whose trailer is longer than its stored bytes costs only that
// stream: the table of the last commit loads with every other change.
TEST(ArchiveLoad, ABadTrailerLengthCostsOnlyItsStream) {
  TestArchive a;
  ASSERT_TRUE(a.Open());
  a.Write(1, 0, Bytes(700, 'a'));
  a.disk.Pump();
  a.Write(2, 0, Bytes(300, 'b'));
  a.Write(3, 0, Bytes(50, 'c'));
  a.disk.Pump();
  ImageTables t(a.disk.Image());
  t.entries[t.StreamEntry(3, 0)].extra = 60;
  std::vector<uint8_t> image = t.Build();
  TestArchive b(image);
  ASSERT_TRUE(b.Open(false));
  EXPECT_EQ(b.Read(1, 0), Bytes(700, 'a'));
  EXPECT_EQ(b.Read(2, 0), Bytes(300, 'b'));
  uint32_t entry, stored, extra;
  ASSERT_TRUE(ArchiveStreamGetInfo(b.mgr, 3, 0, &entry, &stored, &extra));
  EXPECT_GT(extra, stored);
  b.Close();
  // The repair drops that file alone.
  image[28] |= HEADER_FLAG_CORRUPT;
  Opened o = OpenImage(image);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(o.content, (ArchiveContent{{1, {{0, Bytes(700, 'a')}}}, {2, {{0, Bytes(300, 'b')}}}}));
}
