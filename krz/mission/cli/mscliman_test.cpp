// The manifests and the mission version cache: the list codec, the cache file
// from hand-made bytes, and the rows as scripted sessions over a recording file
// client under the real download layer.
#include <gtest/gtest.h>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/time.h"
#include "krz/download/dnapi.h"
#include "krz/download/dninternal.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "testing/modcli/modclitest.h"

namespace {

// Sessions take a record as a list of integers, so a pointer to variable data goes in as one. The
// bytes it points to must outlive the Recv call that uses it.
uintptr_t P(const void* data) { return reinterpret_cast<uintptr_t>(data); }

// Copies the ids into a std::vector so that the tests can compare them with EXPECT_EQ. An empty
// input goes in with length 0, and its data pointer may be null.
std::vector<uint32_t> Decode(const std::vector<uint8_t>& bytes, bool* ok) {
  TArray<uint32_t> ids;
  *ok = MissionManifestDecodeList(bytes.data(), unsigned(bytes.size()), &ids);
  return std::vector<uint32_t>(ids.begin(), ids.end());
}

// {count 3, first 100, codes 0, 254 1 0}: 100, 101, 357.
const std::vector<uint8_t> kList = {3, 0, 100, 0, 0, 0, 0, 254, 1, 0};

// Message 0x90 with a mask whose first word is word0.
std::string MaskLine(uint32_t word0) {
  std::string line = "0x90 112 " + std::to_string(word0);
  // The 112 in the line is the mask's length in bytes, which is 28 words of four. Word 0 is
  // already there, so the loop adds the other 27.
  for (int n = 1; n < 28; ++n) line += " 0";
  return line;
}

}  // namespace

// The cases fix the step each code adds to the previous id: 0 adds 1 (100 to 101), 253 adds 254 (1
// to 255), 254 with bytes 1 0 adds 256 (101 to 357), and 255 with bytes 0 0 1 0 adds 65536. A
// count of 1 still yields two ids, so a nonzero count is not the number of results. A count of 0
// yields none, whatever follows it.
TEST(MissionManifestList, DecodesTheDeltaCodes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
    std::vector<uint32_t> ids;
  } cases[] = {
      {"codes 0, 254", kList, true, {100, 101, 357}},
      {"code 255", {1, 0, 1, 0, 0, 0, 255, 0, 0, 1, 0}, true, {1, 65537}},
      {"code 253", {1, 0, 1, 0, 0, 0, 253}, true, {1, 255}},
      {"empty buffer", {}, true, {}},
      {"count 0", {0, 0, 7, 7}, true, {}},
      {"one byte", {1}, false, {}},
      {"no first id", {1, 0, 1, 0}, false, {}},
      {"254 past the end", {1, 0, 1, 0, 0, 0, 254, 1}, false, {}},
      {"255 past the end", {1, 0, 1, 0, 0, 0, 255, 1, 0, 0}, false, {}},
  };
  for (const Case& c : cases) {
    bool ok = false;
    std::vector<uint32_t> ids = Decode(c.bytes, &ok);
    EXPECT_EQ(ok, c.ok) << c.what;
    // A refused list promises nothing about what is left in ids, so the contents are compared only
    // on success.
    if (c.ok) {
      EXPECT_EQ(ids, c.ids) << c.what;
    }
  }
}

namespace {

// A cache file image from hand-made bytes: signature, type 4, three chunks.
std::vector<uint8_t> CacheImage(uint64_t fileTime, uint32_t count, unsigned chunk1Bytes,
                                uint8_t maskByte0, uint32_t version5, uint8_t type = 4) {
  // Each chunk is written as its number, its size in bytes and its payload. Chunk 0 holds the time
  // in two halves and the count, chunk 1 the mask, chunk 2 the versions.
  ModCliBytes b;
  b.Raw("ffzt", 4).U8(type);
  b.U32(0).U32(12).U32(uint32_t(fileTime)).U32(uint32_t(fileTime >> 32)).U32(count);
  // The size field and the payload both follow chunk1Bytes, so a wrong size is the image's only
  // difference. It must be at least 1, because chunk1Bytes - 1 is unsigned and would wrap.
  b.U32(1).U32(chunk1Bytes).U8(maskByte0).Zeros(chunk1Bytes - 1);
  // 3508 is 877 versions of four bytes. All are zero except that of mission 5.
  b.U32(2).U32(3508);
  for (unsigned m = 0; m < 877; ++m) b.U32(m == 5 ? version5 : 0);
  return b.bytes;
}

// The two 32-bit halves differ, so a codec that swapped them would fail the round trip.
constexpr uint64_t kT = 0x01DB000012345678ull;
// 24 hours in units of 100 nanoseconds: 24 * 3600 * 10000000.
constexpr uint64_t kDay = 864000000000ull;

}  // namespace

TEST(MissionVersionCacheFile, ReadsAndWritesTheSameBytes) {
  std::vector<uint8_t> image = CacheImage(kT, 877, 112, 0x21, 0xabcdef01u);
  MissionVersionCache cache = {};
  // The third argument is the current time. Passing the file's own time makes its age zero, so the
  // mask is kept.
  ASSERT_TRUE(MissionVersionCacheDecode(image.data(), unsigned(image.size()), kT, &cache));
  EXPECT_EQ(cache.fileTime, kT);
  EXPECT_EQ(cache.mask[0], 0x21);
  EXPECT_EQ(cache.versions[5], 0xabcdef01u);
  EXPECT_EQ(cache.flags, 0u);
  TArray<uint8_t> out;
  MissionVersionCacheEncode(cache, &out);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), image);
}

TEST(MissionVersionCacheFile, KeepsTheMaskForTwentyFourHours) {
  std::vector<uint8_t> image = CacheImage(kT, 877, 112, 0x21, 7);
  MissionVersionCache cache = {};
  // An age of exactly 24 hours still counts as fresh, and the stored time is left as it was.
  ASSERT_TRUE(MissionVersionCacheDecode(image.data(), unsigned(image.size()), kT + kDay, &cache));
  EXPECT_EQ(cache.mask[0], 0x21);
  EXPECT_EQ(cache.fileTime, kT);
  EXPECT_FALSE(cache.flags & MISSION_CACHE_DIRTY);
  const uint64_t later = kT + kDay + 10000000;  // one second more
  // Decoding into the same cache also shows that the old mask byte 0x21 is overwritten, not just
  // left unset. The versions survive, the time restarts at the given one, and the dirty flag marks
  // the change for saving.
  ASSERT_TRUE(MissionVersionCacheDecode(image.data(), unsigned(image.size()), later, &cache));
  EXPECT_EQ(cache.mask[0], 0);
  EXPECT_EQ(cache.versions[5], 7u);
  EXPECT_EQ(cache.fileTime, later);
  EXPECT_TRUE(cache.flags & MISSION_CACHE_DIRTY);
}

// Each image departs from a valid one in a single respect, so a failure points at the check that
// let it through.
TEST(MissionVersionCacheFile, RefusesOtherShapes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
  } cases[] = {
      {"count 876", CacheImage(kT, 876, 112, 1, 1)},
      {"mask of 111", CacheImage(kT, 877, 111, 1, 1)},
      {"type 3", CacheImage(kT, 877, 112, 1, 1, 3)},
      {"cut short", [] {
         std::vector<uint8_t> image = CacheImage(kT, 877, 112, 1, 1);
         image.resize(image.size() - 1);
         return image;
       }()},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    MissionVersionCache cache = {};
    EXPECT_FALSE(MissionVersionCacheDecode(c.image.data(), unsigned(c.image.size()), kT, &cache))
        << c.what;
  }
}

namespace {

// Each test gets its own session. Code that touches the client's context or the download layer
// goes through s->Run.
class MissionManifestTest : public testing::Test {
 protected:
  void SetUp() override {
    s = std::make_unique<ModCliSession>();
    // Turns the notice into text as the count followed by the ids, so one skill file 101 reads "1
    // 101" in the expected lines.
    s->Listen(MISSION_NOTICE_SKILL_FILES, [](const void* param) {
      const auto* n = static_cast<const MissionNoticeSkillFiles*>(param);
      std::string text = std::to_string(n->count);
      for (unsigned i = 0; i < n->count; ++i) text += " " + std::to_string(n->ids[i]);
      return text;
    });
    // The recording file client has to be in place before a manifest requests anything. Deleting
    // the version file keeps one test's saved cache out of the next.
    s->Run([] {
      ModCliFakeFileClientInstall();
      FileArchiveDelete(nullptr, MISSION_VERSION_FILE);
    });
  }
  void TearDown() override {
    // The manifest side is stopped before the download layer is reset, and both happen while the
    // session still exists.
    s->Run([] {
      MissionCliManifestStop();
      DownloadTestReset();
    });
    s.reset();
  }
  void Expect(const std::vector<ModCliStep>& steps) {
    for (const std::string& fault : s->RunTable(steps)) ADD_FAILURE() << fault;
  }
  // Sets the map kind directly, without a map description. MISSION_MAPS stands for no map.
  void SetMap(uint32_t map) {
    s->Run([map] { MissionCliGetContext()->map = map; });
  }
  std::vector<std::string> Requests() {
    std::vector<std::string> lines;
    // The swap empties the recorder, so each call returns only the lines since the last one.
    s->Run([&] { lines.swap(ModCliFakeFileClientLines()); });
    return lines;
  }
  // A manifest of the files list (phase 1) and no composites.
  void SendManifest(uint32_t type, uint32_t map, uint32_t version,
                    const std::vector<uint8_t>& files) {
    // The order matters: 0x196 selects the phase, 0x194 adds bytes to that phase's buffer, and
    // 0x195 ends the manifest with its type, map and version.
    s->Recv({0x196, 1});
    s->Recv({0x194, files.size(), P(files.data())});
    s->Recv({0x195, type, map, version});
  }
  uint32_t CurrentType() {
    uint32_t type = 0;
    s->Run([&] { type = MissionCliGetContext()->manifestType; });
    return type;
  }
  std::unique_ptr<ModCliSession> s;
};

}  // namespace

TEST_F(MissionManifestTest, RequestsTheDecodedFilesWithTheTypesFlags) {
  SetMap(0);
  SendManifest(2, 12, 1, kList);
  // The number after "request" depends on the type. These tests expect 1 for types 0 and 2, 2 for
  // type 1, and 0 for type 3.
  EXPECT_EQ(Requests(), std::vector<std::string>{"request 1 100 101 357"});
  EXPECT_EQ(CurrentType(), 2u);
}

TEST_F(MissionManifestTest, BrokenListsAndMessagesAreRefused) {
  SetMap(0);
  // Code 254 needs two more bytes and has only one, so the list as a whole is refused.
  const std::vector<uint8_t> broken = {1, 0, 1, 0, 0, 0, 254, 1};
  s->Logs();
  SendManifest(0, 12, 1, broken);
  EXPECT_TRUE(Requests().empty());
  // Type 4 is the value while no manifest is current.
  EXPECT_EQ(CurrentType(), 4u);
  // The buffers were emptied: the next manifest's list is only its own.
  s->Recv({0x196, 1});
  s->Recv({0x194, kList.size(), P(kList.data())});
  s->Recv({0x196, 0});
  s->Recv({0x195, 2, 12, 1});
  EXPECT_EQ(Requests(), std::vector<std::string>{"request 1 100 101 357"});
  // Phase 2, data without a phase, a type of 4, and no map.
  s->Recv({0x196, 2});
  s->Recv({0x194, kList.size(), P(kList.data())});
  s->Recv({0x195, 4, 12, 1});
  SetMap(MISSION_MAPS);
  s->Recv({0x195, 0, 12, 1});
  std::vector<std::string> logs = s->Logs();
  // One line each for the broken list, phase 2, the data without a phase, type 4, and the manifest
  // without a map.
  EXPECT_EQ(logs.size(), 5u);
  for (const std::string& line : logs) EXPECT_NE(line.find("MissionCli: message 0x19"), std::string::npos) << line;
}

TEST_F(MissionManifestTest, PrioritiesDecideBetweenManifests) {
  SetMap(0);
  // Type 2 while type 0 (both priority 3) is current: no cancel.
  s->Run([] { ModCliFakeFileClientLines().clear(); });
  SendManifest(0, 12, 1, kList);
  SendManifest(2, 12, 1, kList);
  std::vector<std::string> lines = Requests();
  // Two lines for two manifests: a cancel would have added a third.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "request 1 100 101 357");
  EXPECT_EQ(CurrentType(), 2u);
  // Type 1 (priority 2) while type 2 (priority 3) is current is dropped.
  SendManifest(1, 14, 1, kList);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(CurrentType(), 2u);
}

TEST_F(MissionManifestTest, AHigherPriorityCancelsTheBackgroundManifest) {
  SetMap(0);
  SendManifest(3, 12, 1, kList);
  EXPECT_EQ(Requests(), std::vector<std::string>{"request 0 100 101 357"});
  EXPECT_EQ(CurrentType(), 3u);
  SendManifest(1, 13, 1, kList);
  // The cancel has to come before the new request, and comparing the whole vector checks that
  // order.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"cancel 1", "request 2 100 101 357"}));
  EXPECT_EQ(CurrentType(), 1u);
}

TEST_F(MissionManifestTest, ABackgroundManifestWaitsForAnIdleLayer) {
  SetMap(0);
  SendManifest(2, 12, 1, kList);  // the layer is busy now
  // Drops the first manifest's request, so that an empty list below means the second one asked for
  // nothing.
  Requests();
  SendManifest(3, 13, 1, kList);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(CurrentType(), 2u);
}

TEST_F(MissionManifestTest, AGameMapsCompletionRecordsNotifiesAndAcknowledges) {
  SetMap(MISSION_MAP_GAME);
  s->Run([] {
    // Two skill files in the set; 101 is one of the manifest's.
    MissionManifest& m = MissionCliGetContext()->manifest;
    // Only 101 is both in the set and in kList, so the notice names it alone. 5000 is not in the
    // manifest, and 100 and 357 are not skill files.
    m.skillSet.Add(101);
    m.skillSet.Add(5000);
  });
  SendManifest(0, 12, 9, kList);
  EXPECT_EQ(s->SentLines(), std::vector<std::string>{});
  Expect({ModCliCall([] { ModCliFakeFileClientFinish(); }, {"0x86"}, {"0x10000111 1 101"})});
  s->Run([] {
    const MissionVersionCache& cache = MissionCliGetVersionCacheForTest();
    EXPECT_EQ(cache.versions[12], 9u);
    // Mission 12 is bit 4 of byte 1: 12 / 8 is 1 and 12 % 8 is 4, which gives 0x10.
    EXPECT_TRUE(cache.mask[1] & 0x10);
    EXPECT_FALSE(cache.flags & MISSION_CACHE_DIRTY);
    EXPECT_EQ(MissionCliGetContext()->manifestType, 4u);
    EXPECT_TRUE(FileArchiveHasFile(nullptr, MISSION_VERSION_FILE, 0));
  });
}

TEST_F(MissionManifestTest, AMapIdBeyondTheMissionsIsRequestedButNotRecorded) {
  SetMap(MISSION_MAP_GAME);
  // 900 lies past the 877 missions of the cache. The files are still requested and the completion
  // is still acknowledged with 0x86.
  SendManifest(0, 900, 9, kList);
  Expect({ModCliCall([] { ModCliFakeFileClientFinish(); }, {"0x86"})});
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(MissionManifestTest, MissionVersionsAskForTheChangedOne) {
  s->Run([] {
    // A cache with missions 3 and 4 at version 2 (bits clear: a fresh mask).
    MissionVersionCache cache = {};
    cache.versions[3] = cache.versions[4] = 2;
    // The current time keeps the written cache well inside its 24 hours.
    cache.fileTime = TimeGetFileTime();
    TArray<uint8_t> image;
    MissionVersionCacheEncode(cache, &image);
    unsigned error = 0;
    HFile file = FileOpenId(MISSION_VERSION_FILE, FILE_OPEN_WRITE, &error);
    FileWrite(file, image.Data(), image.Count());
    HandleClose(file);
  });
  SetMap(0);
  // The record is a count of 3 and then pairs of mission and version. Missions 3 and 4 match the
  // cache, while 6 has version 0 there and 1 here, so only 6 is asked for.
  Expect({ModCliRecv({0x19d, 3, 3, 2, 4, 2, 6, 1}, {"0x91 6"})});
  s->Run([] {
    const MissionVersionCache& cache = MissionCliGetVersionCacheForTest();
    // 0x18 is bits 3 and 4, the two missions whose versions matched.
    EXPECT_EQ(cache.mask[0], 0x18);
    EXPECT_FALSE(cache.flags & MISSION_CACHE_DIRTY);  // saved before asking
  });
  // The background manifest of mission 6 completes: recorded, then the mask.
  SendManifest(3, 6, 1, kList);
  std::vector<std::string> sent;
  s->Run([] { ModCliFakeFileClientFinish(); });
  sent = s->SentLines();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].substr(0, 12), "0x90 112 88 ");  // 0x58: bits 3, 4 and 6
}

TEST_F(MissionManifestTest, MissionsBeyondTheCacheAreSkipped) {
  s->Logs();
  // 877 is the first id past 0 to 876. It is logged and sets no bit, and the mask still goes out.
  Expect({ModCliRecv({0x19d, 1, 877, 2}, {MaskLine(0)})});
  EXPECT_EQ(s->Logs().size(), 1u);
}

TEST_F(MissionManifestTest, ALanguageChangeSendsItAndClearsTheMask) {
  SetMap(0);
  // Version 0 equals what an empty cache holds for mission 3, so its bit is set at once: 1 << 3 is
  // 8.
  Expect({ModCliRecv({0x19d, 1, 3, 0}, {MaskLine(8)})});
  s->Run([] { MissionCliGetContext()->playerFlags |= MISSION_PLAYER_CONNECTED; });
  Expect({ModCliCall([] { MissionCliSetLanguage(3); }, {"0x92 3"}),
          ModCliCall([] { MissionCliSetAudioLanguage(11); })});
  s->Run([] {
    const MissionVersionCache& cache = MissionCliGetVersionCacheForTest();
    EXPECT_EQ(cache.mask[0], 0);
    // The cleared mask has already been saved, so the cache is not dirty.
    EXPECT_FALSE(cache.flags & MISSION_CACHE_DIRTY);
  });
}

TEST_F(MissionManifestTest, APhaseBufferPast16MiBDropsTheManifest) {
  SetMap(0);
  std::vector<uint8_t> chunk(1024, 0);
  s->Logs();
  s->Run([] {
    // Most of the way there without 16000 messages.
    MissionCliGetContext()->manifest.buffers[1].SetCount((16u << 20) - 1024);
    // 0x194 is accepted only during a phase. It is set directly here because a 0x196 message might
    // touch the prepared buffer.
    MissionCliGetContext()->manifestPhase = 1;
  });
  // These 1024 bytes fill the buffer to exactly 16 MiB, which is still allowed. The single byte
  // after them crosses the limit, logs one line and empties the buffer.
  s->Recv({0x194, chunk.size(), P(chunk.data())});
  EXPECT_TRUE(s->Logs().empty());
  s->Recv({0x194, 1, P(chunk.data())});
  EXPECT_EQ(s->Logs().size(), 1u);
  s->Run([] { EXPECT_EQ(MissionCliGetContext()->manifest.buffers[1].Count(), 0u); });
}

TEST_F(MissionManifestTest, NoBackgroundManifestWhileTheLoadingScreenTracksDownloads) {
  SetMap(0);
  s->Run([] {
    // An empty function takes the place of the table flush while the test begins and ends
    // tracking.
    DownloadTestSetTableFlush([](bool) {});
    DownloadTrackBegin(false, true);
  });
  SendManifest(3, 12, 1, kList);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(CurrentType(), 4u);
  s->Run([] {
    DownloadTrackEnd();
    DownloadTestSetTableFlush(nullptr);
  });
  // The same manifest goes through once tracking has ended, so tracking alone held it back.
  SendManifest(3, 12, 1, kList);
  EXPECT_EQ(Requests(), std::vector<std::string>{"request 0 100 101 357"});
}
