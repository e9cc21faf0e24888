// The sample cache, with a recording sound fake, the recording device and
// sample files in a temporary folder.
#include "engine/sound/sndcache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/sound/mp3/testlib/mp3writer.h"
#include "engine/sound/snddecode_testdev.h"
#include "engine/sound/sndstate.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Drives the cache through real files and a recording device, with FakeSound standing in for the
// engine's sounds. MakeSound is installed as the maker, so each SndCachePlay that is not refused
// by SND_FLAG_SINGLE attaches a FakeSound, which then takes its buffer, stream or script from the
// entry. The fixture's Play also calls Settle, which runs decode tasks and pending steps on the
// test's own thread until nothing waits. Tests then compare entry counts, charged bytes and the
// live and refused counters, which SetUp resets.
uint32_t g_clock = 5000;

// An empty script file (a chunk file of type 8 without chunks).
std::string EmptyScriptFile() {
  HRiff riff = RiffCreate(SND_SCRIPT_RIFF_TYPE);
  TArray<uint8_t> out;
  RiffSave(riff, &out);
  HandleClose(riff);
  return std::string(out.begin(), out.end());
}

uint32_t Clock() { return g_clock; }

// The sound as the sounds' object behaves towards the cache.
struct FakeSound final : CSndSound {
  explicit FakeSound(CSndCacheImp* e) : entry(e) {
    ++live;
    // Registered so that TearDown can destroy whatever a test leaves alive.
    g_live.push_back(this);
  }
  static std::vector<FakeSound*> g_live;
  static int live;
  static int refused;
  CSndCacheImp* entry;
  SndDeviceSound* buffer = nullptr;
  bool streaming = false;
  HDecodeTask task = nullptr;
  int played = 0;

  void Destroy() override {
    // Only streamed buffers were charged per sound; a duplicate of the static buffer costs nothing
    // extra, so it gives nothing back.
    if (streaming && buffer) entry->GiveBackStreamBytes();
    entry->RemoveSound(this);
    if (buffer) SndCurrentDevice()->Release(buffer);
    HandleCloseSafe(task);
    g_live.erase(std::find(g_live.begin(), g_live.end(), this));
    --live;
    delete this;
  }
  void DetachHandle() override {}
  void SetPosition(const float*) override {}
  void SetVolume(int32_t) override {}
  HSndScriptContext GetContext() override { return script; }
  SndDeviceSound* GetBuffer() override { return buffer; }
  int32_t GetFinalVolume() override { return 0; }
  bool IsVirtual() override { return false; }
  // The first call creates the task and reports not ready, which keeps the entry pending; later
  // calls poll it. On failure it returns true without a buffer, so that the cache goes on to Play,
  // which refuses, and the sound is destroyed.
  bool PrepareStream() override {
    if (!streaming) {
      streaming = true;
      task = entry->CreateDecodeTask();
      if (task) return false;
      entry->MarkInvalid();
      return true;
    }
    uint32_t bytes = 0;
    if (!entry->PollDecodeTask(&task, &buffer, &bytes)) return false;
    if (buffer)
      entry->AddStreamBytes();
    else
      entry->MarkInvalid();
    return true;
  }
  bool Play() override {
    // A streaming sound already got its buffer in PrepareStream; any other takes a duplicate here.
    // Null counts as refused, and the cache then destroys the sound.
    if (!streaming) buffer = entry->DuplicateStatic();
    if (!buffer) ++refused;
    played += buffer != nullptr;
    return buffer != nullptr;
  }
  bool IsAlive() override { return true; }
  // The stored code doubles as the context, so GetContext is no longer null and the cache does not
  // start the script again.
  void StartScript(HSndScriptCode code) override { script = code; }
  HSndScriptCode script = nullptr;
  void RefreshTypeVolume() override {}
  int32_t GetOwnVolume() override { return 0; }
  float GetLevel() override { return entry->GetLevel(); }
  void ResetScript() override {}
};
int FakeSound::live;
std::vector<FakeSound*> FakeSound::g_live;
int FakeSound::refused;
std::vector<FakeSound*> g_made;

CSndSound* MakeSound(CSndCacheImp* entry, void*, const SndPlayInfo*) {
  auto* sound = new FakeSound(entry);
  // AddSound is the maker's duty: without it the cache's load step would not find the sound.
  entry->AddSound(sound);
  // Unlike g_live, this list keeps the pointers of destroyed sounds, so a test may follow an
  // element only while that sound is alive.
  g_made.push_back(sound);
  return sound;
}

class SndCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    Mp3Startup();
    SndSetCurrentDevice(&dev);
    SndSetTimeSource(Clock);
    SndCacheSetSoundCreate(MakeSound);
    // The budget outlives a test, so it is set anew here in case an earlier test lowered it.
    SndCacheSetBudget(64u << 20);
    FakeSound::live = FakeSound::refused = 0;
    g_made.clear();
    dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    Mp3GenOptions o;
    o.mode = 0;
    const std::vector<uint8_t> mp3 = Mp3GenStream(21, o, 8);
    Write("a.mp3", std::string(mp3.begin(), mp3.end()));
  }
  // Sounds go first, because destroying an entry asserts that it has none. The device stays
  // current until the cache is shut down, since entries release their static buffers through it.
  void TearDown() override {
    while (!FakeSound::g_live.empty()) FakeSound::g_live.back()->Destroy();
    SndCacheShutdown();
    SndDecodeShutdown();
    SndCacheSetSoundCreate(nullptr);
    SndSetTimeSource(nullptr);
    SndSetCurrentDevice(nullptr);
    for (unsigned t = 0; t < SND_NUM_TYPES; ++t) g_snd.volume[t] = SND_VOLUME_DEFAULT;
  }
  void Write(const std::string& name, const std::string& content) {
    TestWriteFile(dir + "/" + name, content);
  }
  std::u16string Path(const std::string& name) { return TestWidePath(dir + "/" + name); }
  // Plays and runs updates and decode passes until nothing is pending.
  bool Play(const std::string& name, uint32_t flags = 0) {
    const std::u16string path = Path(name);
    // The result is taken before settling and says only that a sound was made; it may still be
    // refused, which FakeSound::refused shows.
    const bool made = SndCachePlay(path.c_str(), nullptr, flags, nullptr);
    Settle();
    return made;
  }
  void Settle() {
    // The files are read asynchronously: wait for them.
    TestWaitUntil([] {
      SndDecodeRunTasks();
      SndCacheUpdatePending();
      return SndCachePendingCount() == 0;
    }, 5000);
    // The fake clock stands still otherwise, so it is moved on by one reap interval before the
    // reap.
    g_clock += SND_REAP_INTERVAL_MS;
    SndDecodeReap();
  }
  RecDevice dev;
  std::string dir;
};

TEST_F(SndCacheTest, CaseOnlyDifferenceSharesAnEntryAndThreeDMakesAnother) {
  EXPECT_TRUE(Play("a.mp3"));
  EXPECT_EQ(SndCacheEntryCount(), 1u);
  // The same path in other letters finds the same entry.
  std::u16string mixed = Path("a.mp3");
  // Only the last five characters change, \"a.mp3\" to \"A.MP3\": 32 is the distance from a small
  // to a capital letter, and the dot and digit are left alone.
  for (size_t i = mixed.size() - 5; i < mixed.size(); ++i)
    if (mixed[i] >= u'a' && mixed[i] <= u'z') mixed[i] = char16_t(mixed[i] - 32);
  EXPECT_TRUE(SndCachePlay(mixed.c_str(), nullptr, 0, nullptr));
  Settle();
  EXPECT_EQ(SndCacheEntryCount(), 1u);
  EXPECT_EQ(dev.sounds.size(), 3u);  // the static buffer and two duplicates
  // The 3-D flag is one of the key bits, so the same path gets a second entry.
  EXPECT_TRUE(Play("a.mp3", SND_FLAG_3D));
  EXPECT_EQ(SndCacheEntryCount(), 2u);
  EXPECT_EQ(FakeSound::refused, 0);
}

TEST_F(SndCacheTest, SingleRefusesASecondSoundWhileTheFirstLives) {
  EXPECT_TRUE(Play("a.mp3", SND_FLAG_SINGLE));
  // Refused before any sound is made, so the live count stays 1. Once the first sound is destroyed
  // the entry is idle, and the flag lets the next play through.
  EXPECT_FALSE(Play("a.mp3", SND_FLAG_SINGLE));
  EXPECT_EQ(FakeSound::live, 1);
  g_made[0]->Destroy();
  EXPECT_TRUE(Play("a.mp3", SND_FLAG_SINGLE));
}

TEST_F(SndCacheTest, MissingFileLogsOncePerEntry) {
  TestLogCapture log;
  // The first play logs and marks the entry invalid; the other two find it and do not open the
  // file again. Each still makes a sound that is refused, hence three refusals and none alive.
  for (int i = 0; i < 3; ++i) Play("missing.mp3");
  size_t lines = 0;
  for (const std::u16string& m : log.Messages()) lines += m.find(u"not found") != std::u16string::npos;
  EXPECT_EQ(lines, 1u);
  EXPECT_EQ(log.Severity(u"not found"), 2);
  EXPECT_EQ(FakeSound::live, 0);
  EXPECT_EQ(FakeSound::refused, 3);
}

TEST_F(SndCacheTest, MutedOneShotIsNotDecodedUntilHeardAgain) {
  // Flags 0 mean type 0, so this is the volume that the load decision reads.
  g_snd.volume[0] = SND_VOLUME_SILENT;
  EXPECT_TRUE(Play("a.mp3"));
  EXPECT_EQ(FakeSound::live, 0);  // refused
  EXPECT_TRUE(dev.sounds.empty());
  // Looping forces the decode despite the silence, while the pan bit keeps this play off the entry
  // that was skipped above.
  EXPECT_TRUE(Play("a.mp3", SND_FLAG_LOOPING | SND_FLAG_PAN));
  EXPECT_EQ(FakeSound::live, 1);  // a looping one is decoded
  g_snd.volume[0] = SND_VOLUME_DEFAULT;
  // The skipped entry remained valid but empty, so this play reopens its file, now passes the
  // volume test and leaves two sounds alive in two entries.
  EXPECT_TRUE(Play("a.mp3"));
  EXPECT_EQ(FakeSound::live, 2);  // the same entry reopens and plays
  EXPECT_EQ(SndCacheEntryCount(), 2u);
}

TEST_F(SndCacheTest, IdleEntryTrimmedOnceBudgetReached) {
  EXPECT_TRUE(Play("a.mp3"));
  const uint32_t bytes = SndCacheGetBytes();
  ASSERT_GT(bytes, 0u);
  g_made[0]->Destroy();
  EXPECT_EQ(SndCacheIdleCount(), 1u);
  // Trimming starts when the total equals the budget: one byte of slack keeps the entry, and a
  // budget of exactly its size destroys it.
  SndCacheSetBudget(bytes + 1);
  SndCacheTrim();
  EXPECT_EQ(SndCacheEntryCount(), 1u);
  SndCacheSetBudget(bytes);
  SndCacheTrim();
  EXPECT_EQ(SndCacheEntryCount(), 0u);
  EXPECT_EQ(SndCacheGetBytes(), 0u);
}

TEST_F(SndCacheTest, EntriesWithSoundsAreNeverTrimmed) {
  EXPECT_TRUE(Play("a.mp3"));
  // The total is far above one byte, but the entry is in use and so not on the idle list; the trim
  // finds nothing to destroy.
  SndCacheSetBudget(1);
  SndCacheTrim();
  EXPECT_EQ(SndCacheEntryCount(), 1u);
}

TEST_F(SndCacheTest, BudgetTable) {
  EXPECT_EQ(SndCacheBudgetForMemory(256), 16u << 20);
  EXPECT_EQ(SndCacheBudgetForMemory(300), 32u << 20);
  EXPECT_EQ(SndCacheBudgetForMemory(512), 64u << 20);
  // 271 and 272, like 400 below, sit on the edges of the table: a limit itself already belongs to
  // the larger budget.
  EXPECT_EQ(SndCacheBudgetForMemory(271), 16u << 20);
  EXPECT_EQ(SndCacheBudgetForMemory(272), 32u << 20);
  EXPECT_EQ(SndCacheBudgetForMemory(400), 64u << 20);
}

TEST_F(SndCacheTest, FailedDuplicationReleasesTheStaticBuffer) {
  EXPECT_TRUE(Play("a.mp3"));
  ASSERT_EQ(dev.sounds.size(), 2u);
  RecSound* staticBuffer = dev.sounds[0].get();
  // The second play finds the loaded buffer but cannot duplicate it, so the cache releases the
  // buffer and the new sound is refused. The first sound keeps its own duplicate, which was never
  // charged, so the total falls to 0 with one sound alive.
  dev.failDuplicate = true;
  EXPECT_TRUE(Play("a.mp3"));
  EXPECT_EQ(staticBuffer->refs, 0);
  EXPECT_EQ(SndCacheGetBytes(), 0u);
  EXPECT_EQ(FakeSound::live, 1);
  // The next play loads the sample again.
  dev.failDuplicate = false;
  EXPECT_TRUE(Play("a.mp3"));
  EXPECT_EQ(FakeSound::live, 2);
  EXPECT_GT(SndCacheGetBytes(), 0u);
}

TEST_F(SndCacheTest, StreamingSoundsAddAndGiveBackBufferBytes) {
  Mp3GenOptions o;
  o.mode = 0;
  std::vector<uint8_t> big;
  // The file must grow past the streaming threshold, or it would be decoded into one static buffer
  // and charged once for both sounds.
  while (big.size() <= SND_DECODE_STREAM_BYTES) {
    const std::vector<uint8_t> part = Mp3GenStream(uint32_t(big.size() + 1), o, 100);
    big.insert(big.end(), part.begin(), part.end());
  }
  Write("long.mp3", std::string(big.begin(), big.end()));
  EXPECT_TRUE(Play("long.mp3"));
  // One stream buffer is 152 * 4608 = 700416 bytes. Each sound has its own, so two make 1400832,
  // and destroying them gives the bytes back one buffer at a time.
  EXPECT_EQ(SndCacheGetBytes(), 152u * 4608u);
  EXPECT_TRUE(Play("long.mp3"));
  EXPECT_EQ(SndCacheGetBytes(), 2u * 152u * 4608u);
  EXPECT_EQ(FakeSound::live, 2);
  g_made[0]->Destroy();
  EXPECT_EQ(SndCacheGetBytes(), 152u * 4608u);
  g_made[1]->Destroy();
  EXPECT_EQ(SndCacheGetBytes(), 0u);
}

TEST_F(SndCacheTest, ScriptFilesCompileOnceAndSurviveReinitialisation) {
  const std::string script = EmptyScriptFile();
  Write("s.scr", script);
  EXPECT_TRUE(Play("s.scr"));
  ASSERT_EQ(FakeSound::live, 1);
  EXPECT_TRUE(g_made[0]->script);
  EXPECT_EQ(SndCacheGetBytes(), script.size());  // the file's bytes are charged
  EXPECT_TRUE(Play("s.scr"));        // compiled once: the second sound starts it too
  EXPECT_TRUE(g_made[1]->script);
  EXPECT_TRUE(Play("a.mp3"));
  while (!FakeSound::g_live.empty()) FakeSound::g_live.back()->Destroy();
  // The sounds were destroyed above because dropping the sample's entry requires it to have none.
  // The script entry is idle too but stays, with its bytes still charged.
  SndCacheDropUnscripted();
  EXPECT_EQ(SndCacheEntryCount(), 1u);
  EXPECT_EQ(SndCacheGetBytes(), script.size());
  // A header without chunks is a script with neither strings nor code.
  Write("bare.scr", std::string("ffzt\x08", 5));
  EXPECT_TRUE(Play("bare.scr"));
  ASSERT_EQ(FakeSound::live, 1);
  EXPECT_TRUE(g_made.back()->script);
}

}  // namespace

namespace {

TEST_F(SndCacheTest, LevelEntryFeedsItsFilterAndStoresTheLevel) {
  EXPECT_TRUE(Play("a.mp3", SND_FLAG_LEVEL));
  ASSERT_EQ(FakeSound::live, 1);
  CSndCacheImp* entry = g_made[0]->entry;
  ASSERT_TRUE(entry->m_filter);
  float level = 0.0f;
  // The level may still be 0 after the first steps, so up to 20 steps of 10 ms are tried, ending
  // at the first level above 0.
  for (int i = 0; i < 20 && level == 0.0f; ++i) {
    entry->LevelStep(10);
    level = g_made[0]->GetLevel();
  }
  EXPECT_GT(level, 0.0f);
  // Without the flag no filter is made.
  EXPECT_TRUE(Play("a.mp3", SND_FLAG_PAN));
  EXPECT_FALSE(g_made.back()->entry->m_filter);
}

}  // namespace

namespace {

TEST_F(SndCacheTest, PathsAreCutAt259Characters) {
  TestLogCapture log;
  std::u16string a(259, u'x');
  std::u16string b = a;
  a += u"1.mp3";
  b += u"2.mp3";
  // Both names lose their differing ends in the cut and become the same 259 letters, so the second
  // play finds the first one's entry. Both calls return true because a sound was made each time,
  // though the missing file gets both refused.
  EXPECT_TRUE(SndCachePlay(a.c_str(), nullptr, 0, nullptr));
  EXPECT_TRUE(SndCachePlay(b.c_str(), nullptr, 0, nullptr));
  Settle();
  EXPECT_EQ(SndCacheEntryCount(), 1u);
  // The file is looked for under the cut path.
  EXPECT_TRUE(log.Contains(u"'" + std::u16string(259, u'x') + u"' not found"));
  EXPECT_EQ(FakeSound::live, 0);
}

}  // namespace
