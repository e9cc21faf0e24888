// Crash consistency: whatever a crash keeps of the issued I/O, the next open
// finds exactly the newest commit whose header reached the disk.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "base/rtl/archive_testutil.h"

namespace {

// The generation of the table a header names (0 when it names none or the
// image cannot say).
uint32_t NamedGeneration(const std::vector<uint8_t>& image) {
  if (image.size() < 32 || !ArchiveHeaderIsValid(image.data())) return 0;
  uint64_t offset = LoadU64(image.data() + 16);
  uint32_t bytes = LoadU32(image.data() + 24);
  if (!bytes || offset + 24 > image.size()) return 0;
  return LoadU32(image.data() + offset + 4);
}

// Drives an archive while keeping a model of its content and a snapshot of the
// content each commit wrote.
struct Scripted {
  TestArchive a;
  std::map<uint32_t, uint32_t> names;
  std::map<uint32_t, std::map<uint8_t, std::string>> files;
  uint32_t nextFile = 1;
  std::map<uint32_t, ArchiveContent> committed;  // generation -> content
  uint32_t lastGeneration = 0;

  explicit Scripted(std::vector<uint8_t> image = {}) : a(std::move(image)) {
    EXPECT_TRUE(a.Open());
    // Ids naming one first entry are links to one file.
    ArchiveContent start = a.Content();
    std::map<uint32_t, uint32_t> fileOfEntry;
    for (const ArchiveDirRecord& r : a.mgr->slots) {
      if (!r.fileId) continue;
      if (!fileOfEntry.count(r.entry)) fileOfEntry[r.entry] = nextFile++;
      names[r.fileId] = fileOfEntry[r.entry];
      files[names[r.fileId]] = start[r.fileId];
    }
    Note();
  }
  ArchiveContent Model() {
    ArchiveContent c;
    for (auto& [id, f] : names) c[id] = files[f];
    return c;
  }
  // A commit copies the manager's state when it starts.
  void Note() {
    if (a.mgr->generation != lastGeneration) {
      lastGeneration = a.mgr->generation;
      committed[lastGeneration] = Model();
    }
  }
  void Write(uint32_t id, uint8_t stream, const std::string& data) {
    // The model changes first: a commit may start inside the call.
    if (!names.count(id)) names[id] = nextFile++;
    files[names[id]][stream] = data;
    a.Write(id, stream, data);
    Note();
  }
  void Delete(uint32_t id) {
    names.erase(id);
    ArchiveDelete(a.mgr, id);
    Note();
  }
  void Link(uint32_t id, uint32_t existing) {
    if (names.count(existing)) names[id] = names[existing];
    ArchiveLink(a.mgr, id, existing);
    Note();
  }
  void AutoFlush(bool on) {
    ArchiveSetAutoFlush(a.mgr, on);
    Note();
  }
  bool Step() {
    bool stepped = a.disk.Step();
    Note();
    return stepped;
  }
};

struct CrashChecker {
  std::mt19937 rng{7};
  uint64_t images = 0;

  // Every crash image of the disk's present state: any subset of the writes
  // since the last flush, the last kept one possibly torn at a sector.
  void CheckAll(Scripted& s) {
    const ArchiveMemDisk& disk = s.a.disk;
    size_t k = disk.Unflushed().size();
    uint32_t durableGeneration = NamedGeneration(disk.Durable());
    std::vector<uint64_t> subsets;
    if (k <= 6) {
      for (uint64_t m = 0; m < (uint64_t(1) << k); ++m) subsets.push_back(m);
    } else {
      subsets = {0, (uint64_t(1) << k) - 1};
      for (int i = 0; i < 48; ++i) subsets.push_back(rng() & ((uint64_t(1) << k) - 1));
    }
    for (uint64_t keep : subsets) {
      int last = -1;
      for (size_t i = 0; i < k; ++i)
        if (keep >> i & 1) last = int(i);
      uint32_t sectors = last < 0 ? 1 : ArchiveMemDisk::SectorsOf(disk.Unflushed()[last]);
      for (uint32_t torn = 0; torn < sectors; torn += torn ? sectors : 1) {
        CheckImage(s, disk.CrashImage(keep, torn), durableGeneration);
        if (sectors > 2 && torn == 1) CheckImage(s, disk.CrashImage(keep, sectors - 1), durableGeneration);
      }
    }
  }

  void CheckImage(Scripted& s, const std::vector<uint8_t>& image, uint32_t durableGeneration) {
    images++;
    uint32_t named = NamedGeneration(image);
    // No commit whose header was flushed is lost.
    if (durableGeneration) {
      ASSERT_GE(int32_t(named - durableGeneration), 0) << images;
    }
    if (images % 4 == 0) {
      // A read that fails during the load of a crash image changes nothing.
      TestLog failedReadLog;
      TestArchive c(image);
      uint64_t failAt = images / 4 % 7;
      c.disk.FailSyncReadsFrom(failAt);
      if (c.Open(true)) {
        ASSERT_LE(c.disk.SyncReads(), failAt) << images;
      } else {
        ASSERT_TRUE(c.disk.Image() == image) << images;
        ASSERT_EQ(c.disk.Queued(), 0u) << images;
      }
    }
    TestLog log;
    TestArchive b(image);
    bool ok = b.Open(false);
    if (!named) {
      // Only a crash before the first commit's header: nothing to find.
      if (ok) {
        ASSERT_TRUE(b.Content().empty());
      }
      return;
    }
    ASSERT_TRUE(ok) << images;
    ASSERT_STREQ(ArchiveCheck(b.mgr), nullptr) << images;
    ASSERT_EQ(b.mgr->generation, named) << images;
    ASSERT_TRUE(s.committed.count(named)) << named;
    ASSERT_EQ(Summary(b.Content()), Summary(s.committed[named]))
        << "generation " << named << " image " << images;
    ASSERT_TRUE(log.Take().empty()) << images;
  }
};

// A script of changes; after each change and each carried-out operation every
// crash image is checked.
TEST(ArchiveCrash, EveryCrashFindsTheNewestCommitWhoseHeaderSurvived) {
  Scripted s;
  CrashChecker check;
  auto settle = [&](int maxSteps) {
    check.CheckAll(s);
    for (int i = 0; i < maxSteps && s.Step(); ++i) check.CheckAll(s);
  };
  std::vector<std::function<void()>> script = {
      [&] { s.Write(1, 0, Bytes(600, 'a')); },
      [&] { s.Write(2, 0, Bytes(100, 'b')); },
      [&] { s.Write(1, 3, Bytes(1500, 'c')); },
      [&] { s.Link(7, 1); },
      [&] { s.Delete(1); },
      [&] {
        s.AutoFlush(false);
        for (uint32_t id = 10; id < 34; ++id) s.Write(id, 0, Bytes(id * 13, char(id)));
        s.Delete(2);
        s.AutoFlush(true);
      },
      [&] { s.Write(7, 0, Bytes(600, 'z')); },  // same size: new space
      [&] { s.Write(11, 0, ""); },
      [&] {
        for (uint32_t id = 10; id < 30; id += 2) s.Delete(id);
      },
      [&] { s.Write(40, 1, Bytes(3000, 'q')); },
  };
  for (size_t i = 0; i < script.size(); ++i) {
    script[i]();
    // Sometimes the next change comes while a commit runs.
    settle(i % 3 == 1 ? 3 : 1000);
    ASSERT_FALSE(testing::Test::HasFatalFailure()) << "step " << i;
  }
  settle(1000);
  EXPECT_GT(check.images, 500u);
  EXPECT_EQ(Summary(s.a.Content()), Summary(s.Model()));
}

// Sessions that crash at random moments and carry on from what the reopen found.
TEST(ArchiveCrash, SessionsContinueFromWhatTheCrashKept) {
  std::mt19937 rng(2024);
  std::vector<uint8_t> image;
  ArchiveContent content;
  uint32_t lastNamed = 0;
  for (int session = 0; session < 12; ++session) {
    Scripted s(image);
    if (session) {
      ASSERT_EQ(Summary(s.a.Content()), Summary(content)) << session;
    }
    uint32_t loaded = s.a.mgr->generation;
    int ops = 5 + rng() % 25;
    for (int op = 0; op < ops; ++op) {
      uint32_t id = 1 + rng() % 12;
      switch (rng() % 6) {
        case 0:
        case 1:
        case 2:
          s.Write(id, uint8_t(rng() % 3), Bytes(rng() % 2000, char(op + session)));
          break;
        case 3:
          s.Delete(id);
          break;
        case 4:
          s.Link(id, 1 + rng() % 12);
          break;
        case 5:
          for (uint32_t n = rng() % 8; n-- && s.Step();) {
          }
          break;
      }
    }
    for (uint32_t n = rng() % 20; n-- && s.Step();) {
    }
    // Crash: keep a random subset of the unflushed writes.
    size_t k = s.a.disk.Unflushed().size();
    uint64_t keep = k >= 64 ? ~uint64_t(0) : (uint64_t(rng()) << 32 | rng()) & ((uint64_t(1) << k) - 1);
    image = s.a.disk.CrashImage(keep, rng() % 2);
    uint32_t named = NamedGeneration(image);
    ASSERT_TRUE(s.committed.count(named)) << session;
    content = s.committed[named];
    if (session && loaded != named) {
      // A new session's first commit skips one generation.
      EXPECT_NE(named, lastNamed + 1) << session;
    }
    lastNamed = named;
    s.a.Close();
  }
}

// A commit whose table reached the disk but whose header did not, then a session
// that commits on: its tables must be newer than the lost one, or a later table
// scan could take the lost table (and the data it names, since overwritten).
TEST(ArchiveCrash, ANewSessionOutnumbersALostCommit) {
  std::vector<uint8_t> crashed;
  {
    Scripted s;
    s.Write(1, 0, "one");
    s.a.disk.Pump();
    s.Write(2, 0, "lost");
    // Carry out everything up to the first flush of the commit.
    while (s.a.mgr->writeState == STATE_TABLE_WRITTEN) s.Step();
    crashed = s.a.disk.Durable();  // the header naming the new table is unflushed
  }
  ASSERT_EQ(NamedGeneration(crashed), 2u);  // the lost table is generation 3
  Scripted s(crashed);
  ASSERT_EQ(s.a.Content(), (ArchiveContent{{1, {{0, "one"}}}}));
  s.Write(3, 0, "three");
  s.a.disk.Pump();
  EXPECT_EQ(NamedGeneration(s.a.disk.Image()), 4u);
  std::vector<uint8_t> image = s.a.disk.Image();
  image[1] = 'Y';  // bytes 0..15 damaged: the open scans
  TestArchive b(image);
  ASSERT_TRUE(b.Open(false));
  EXPECT_EQ(b.mgr->generation, 4u);
  EXPECT_EQ(b.Content(), (ArchiveContent{{1, {{0, "one"}}}, {3, {{0, "three"}}}}));
}

}  // namespace
