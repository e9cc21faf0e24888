// The decode thread and its tasks, on a recording device and a fake clock.
#include "engine/sound/snddecode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "base/os/event.h"
#include "base/rtl/handle.h"
#include "engine/sound/mp3/testlib/mp3writer.h"
#include "engine/sound/snddecode_testdev.h"
#include "engine/sound/sndstate.h"
#include "testing/logcapture.h"

namespace {

// Milliseconds that pass only when a test adds to them, so intervals and fades can be hit exactly.
// The value carries over from test to test, because nothing resets it.
uint32_t g_now = 1000;
uint32_t FakeNow() { return g_now; }

// The same seed, frame count and rate give the same stream, which lets a test decode it once for
// reference PCM and again under other conditions.
std::vector<uint8_t> Stream(uint32_t seed, int frames, int rate = 44100) {
  Mp3GenOptions o;
  o.sampleRate = rate;
  o.mode = 0;
  return Mp3GenStream(seed, o, frames);
}

std::vector<uint8_t> WithAmp(uint32_t start, uint32_t end, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {'A', 'M', 'P'};
  // Low byte first: 1152 (0x480) becomes 80 04 00 00. With the three letters this makes the 11
  // header bytes.
  for (uint32_t v : {start, end})
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Drives the tasks by hand: the test itself calls SndDecodeRunTasks and moves the clock, so pass
// counts are exact. A decode thread exists only in the tests that call SndDecodeStartup.
class SndDecodeTest : public testing::Test {
 protected:
  void SetUp() override {
    // SndDecodeStartup would build the MP3 tables, but most tests never call it, so they are built
    // here.
    Mp3Startup();
    SndSetCurrentDevice(&dev);
    SndSetTimeSource(FakeNow);
    SndApplyQuality(SND_QUALITY_DEFAULT);
    // The jump clears the 166 ms limit left by an earlier test's reap, so the next call really
    // reaps and sets a new base time. After that, adding 165 gives no reap and adding 166 gives
    // one.
    g_now += 100000;
    SndDecodeReap();  // the reap clock starts here
  }
  void TearDown() override {
    // Goes first: destroying the tasks releases their sounds through the device and stops plug-in
    // contexts through the call table, so both must still be in place.
    SndDecodeShutdown();
    SndDecodeSetPluginCalls(nullptr);
    SndSetTimeSource(nullptr);
    SndSetCurrentDevice(nullptr);
    SndApplyQuality(SND_QUALITY_DEFAULT);
  }
  // Runs passes until the task is ready; the passes taken (0 when it never is).
  int RunUntilReady(HDecodeTask* task, SndDeviceSound** sound, uint32_t* bytes) {
    // The format is needed only to make the call; no test looks at it. The pass limit turns a task
    // that never finishes into a failed expectation instead of a hung test.
    SndWaveFormat wfx{};
    for (int pass = 1; pass < 100000; ++pass) {
      SndDecodeRunTasks();
      if (SndDecodeGetResult(task, sound, bytes, &wfx)) return pass;
    }
    return 0;
  }
  // The whole-file PCM of data; empty when it gave no sound.
  std::vector<uint8_t> DecodeWhole(const std::vector<uint8_t>& data, uint32_t flags = 0) {
    // No file handle is passed, so the task reads straight from the caller's bytes. They must stay
    // alive until the result is in; a temporary argument does, as it lasts to the end of the
    // calling expression.
    HDecodeTask task = SndDecodeCreate(nullptr, data.data(), uint32_t(data.size()), flags, nullptr);
    SndDeviceSound* sound = nullptr;
    uint32_t bytes = 0;
    EXPECT_GT(RunUntilReady(&task, &sound, &bytes), 0);
    EXPECT_EQ(task, nullptr);
    // The handle is already closed by SndDecodeGetResult, so this destroys the finished task and
    // keeps it out of later finished counts.
    Reap();
    if (!sound) return {};
    RecSound* rec = RecDevice::Rec(sound);
    EXPECT_EQ(bytes, rec->data.size());
    std::vector<uint8_t> pcm = rec->data;
    dev.Release(sound);
    return pcm;
  }
  // A stream task opened by its first pass.
  HDecodeTask OpenStream(const std::vector<uint8_t>& data, uint32_t flags, SndDeviceSound** sound,
                         uint32_t* bytes) {
    // The caller owns what comes back: one reference of the sound and the open handle. The bytes
    // must outlive the stream, which goes on reading them at each refill. A failed expectation
    // does not stop the test here, so callers check both results themselves.
    HDecodeTask task = SndDecodeCreate(nullptr, data.data(), uint32_t(data.size()), flags, nullptr);
    EXPECT_EQ(RunUntilReady(&task, sound, bytes), 1);
    return task;
  }
  void Reap() {
    // Exactly the shortest step that lets a reap through.
    g_now += SND_REAP_INTERVAL_MS;
    SndDecodeReap();
  }

  // The fixture is built anew for each test, so its list of sounds starts empty. As a member it
  // outlives TearDown, where the last tasks release their sounds.
  RecDevice dev;
};

TEST_F(SndDecodeTest, ShouldStreamBySizeAndAmpHeader) {
  std::vector<uint8_t> plain(262145, 0);
  // The 11 header bytes count towards the size, so the total is again 262145, one above the limit.
  std::vector<uint8_t> amp = WithAmp(1, 0, std::vector<uint8_t>(262145 - 11, 0));
  std::vector<uint8_t> ampZero = WithAmp(0, 0, std::vector<uint8_t>(262145 - 11, 0));
  // The limit itself, 262144, does not stream. Above it, a header with a non-zero count keeps
  // looping or duration-bound data out of streaming, while a header with both counts 0 acts as if
  // there were none.
  struct Case {
    const std::vector<uint8_t>* data;
    uint32_t bytes, flags;
    bool streams;
  } cases[] = {
      {&plain, 262144, 0, false},
      {&plain, 262145, 0, true},
      {&plain, 262145, SND_FLAG_LOOPING, true},
      {&amp, 262145, 0, true},
      {&amp, 262145, SND_FLAG_LOOPING, false},
      {&amp, 262145, SND_FLAG_DURATION, false},
      {&ampZero, 262145, SND_FLAG_LOOPING, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SndDecodeShouldStream(c.data->data(), c.bytes, c.flags), c.streams)
        << c.bytes << " " << c.flags;
}

TEST_F(SndDecodeTest, AmpHeaderParse) {
  // 11 header bytes and 3 of payload: parsing must move the pointer by 11 and leave a count of 3.
  std::vector<uint8_t> data = WithAmp(1152, 7, {1, 2, 3});
  const uint8_t* p = data.data();
  uint32_t n = uint32_t(data.size());
  SndAmpHeader h;
  ASSERT_TRUE(SndParseAmpHeader(&p, &n, &h));
  EXPECT_EQ(h.startCount, 1152u);
  EXPECT_EQ(h.endCount, 7u);
  EXPECT_EQ(p, data.data() + 11);
  EXPECT_EQ(n, 3u);
  // Exactly 10 bytes, or another signature: no header.
  for (uint32_t size : {10u, 11u}) {
    // Exactly 11 bytes. The first round claims only 10 of them, the second keeps the length but
    // breaks the last letter. The header struct still holds 1152 and 7 from above, so a sum of 0
    // proves that a failed parse clears it.
    std::vector<uint8_t> d = WithAmp(5, 5, {});
    if (size == 11u) d[2] = 'X';
    p = d.data();
    n = size;
    EXPECT_FALSE(SndParseAmpHeader(&p, &n, &h));
    EXPECT_EQ(p, d.data());
    EXPECT_EQ(h.startCount + h.endCount, 0u);
  }
}

TEST_F(SndDecodeTest, AmpTrimDropsStartBytes) {
  const std::vector<uint8_t> data = Stream(3, 12);
  const std::vector<uint8_t> pcm = DecodeWhole(data);
  // Keeps the iterator arithmetic below inside the vector.
  ASSERT_GT(pcm.size(), 2304u);
  const std::vector<uint8_t> trimmed = DecodeWhole(WithAmp(1152, 0, data));
  EXPECT_EQ(trimmed, std::vector<uint8_t>(pcm.begin() + 2304, pcm.end()));
  // The counts are in single 16-bit values, not stereo pairs: 1152 drops 2304 bytes at the front,
  // and 10 drops 20 bytes at the end.
  const std::vector<uint8_t> both = DecodeWhole(WithAmp(1152, 10, data));
  EXPECT_EQ(both, std::vector<uint8_t>(pcm.begin() + 2304, pcm.end() - 20));
}

TEST_F(SndDecodeTest, AmpCountsAbovePcmGiveNoSound) {
  const std::vector<uint8_t> data = Stream(4, 3);
  const size_t samples = DecodeWhole(data).size() / 2;
  // Dropping exactly as much as there is already counts as too much, whether from one side or as
  // the sum of two halves. The last pair has a sum that does not fit 32 bits.
  for (auto [start, end] : {std::pair<uint32_t, uint32_t>{uint32_t(samples), 0},
                            {uint32_t(samples / 2), uint32_t(samples / 2)},
                            {0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    EXPECT_TRUE(DecodeWhole(WithAmp(start, end, data)).empty()) << start << " " << end;
  }
  EXPECT_TRUE(dev.sounds.size() == 1u);  // only the plain decode made a sound
}

TEST_F(SndDecodeTest, PcmBeyondTheCapGivesNoSoundAndOneLogLine) {
  const std::vector<uint8_t> data = Stream(13, 30);
  // Room for 10 of the 30 frames, so the limit is met in the middle of the decode.
  SndDecodeSetMaxPcm(10 * 4608);
  TestLogCapture log;
  const std::vector<uint8_t> pcm = DecodeWhole(data);
  // The cap is global and TearDown leaves it alone, so it goes back before the checks. The decode
  // at the end then shows that the same data is sound.
  SndDecodeSetMaxPcm(0);
  EXPECT_TRUE(pcm.empty());
  EXPECT_TRUE(dev.sounds.empty());
  size_t lines = 0;
  for (const std::u16string& m : log.Messages()) lines += m.find(u"decodes beyond") != std::u16string::npos;
  EXPECT_EQ(lines, 1u);
  EXPECT_FALSE(DecodeWhole(data).empty());
}

TEST_F(SndDecodeTest, StepsPerTurnFollowQuality) {
  const std::vector<uint8_t> data = Stream(5, 30);
  // Each frame gives 4608 bytes: 1152 samples, 2 channels, 2 bytes.
  const uint32_t frames = uint32_t(DecodeWhole(data).size() / 4608);
  ASSERT_GT(frames, 20u);
  // The division rounds up. With 30 frames there are 31 calls, which take 8 passes at 4 steps each
  // and 3 passes at 12.
  for (auto [quality, steps] : {std::pair<uint32_t, uint32_t>{0, 4}, {4, 12}}) {
    SndApplyQuality(quality);
    HDecodeTask task = SndDecodeCreate(nullptr, data.data(), uint32_t(data.size()), 0, nullptr);
    SndDeviceSound* sound = nullptr;
    uint32_t bytes = 0;
    // frames decode calls and one that finds the end.
    EXPECT_EQ(uint32_t(RunUntilReady(&task, &sound, &bytes)), (frames + 1 + steps - 1) / steps);
    ASSERT_TRUE(sound);
    dev.Release(sound);
  }
  // Zero steps per turn waits.
  g_snd.presetDecodeSteps.store(0);
  HDecodeTask task = SndDecodeCreate(nullptr, data.data(), uint32_t(data.size()), 0, nullptr);
  for (int i = 0; i < 5; ++i) SndDecodeRunTasks();
  SndDeviceSound* sound = nullptr;
  uint32_t bytes = 0;
  SndWaveFormat wfx;
  EXPECT_FALSE(SndDecodeGetResult(&task, &sound, &bytes, &wfx));
  // The task is still pending here; SndDecodeShutdown in TearDown destroys it, and SndApplyQuality
  // brings the step count back.
  HandleClose(task);
}

TEST_F(SndDecodeTest, DecodesInProgressRiseAndFall) {
  const std::vector<uint8_t> data = Stream(6, 2);
  // The count rises at creation, before any pass has run, and falls only when the task is
  // destroyed, not when its result is fetched.
  const uint32_t before = SndDecodeGetDecodes();
  HDecodeTask a = SndDecodeCreate(nullptr, data.data(), uint32_t(data.size()), 0, nullptr);
  HDecodeTask b = SndDecodeCreate(nullptr, data.data(), uint32_t(data.size()), SND_FLAG_STREAMING, nullptr);
  EXPECT_EQ(SndDecodeGetDecodes(), before + 1);  // streams are not sample decodes
  SndDeviceSound* sound = nullptr;
  uint32_t bytes = 0;
  ASSERT_GT(RunUntilReady(&a, &sound, &bytes), 0);
  dev.Release(sound);
  EXPECT_EQ(SndDecodeGetDecodes(), before + 1);  // finished, not yet reaped
  Reap();
  EXPECT_EQ(SndDecodeGetDecodes(), before);
  HandleClose(b);
}

// A stream's ring, read by a listener that moves the cursor step by step.
struct Listener {
  explicit Listener(SndDeviceSound* sound) : rec(RecDevice::Rec(sound)) {}
  RecSound* rec;
  uint32_t cursor = 0;
  std::vector<uint8_t> heard;
  // Reads before it moves the cursor, so the bytes are taken before the next pass may overwrite
  // them. In a ring of 18432 with the cursor at 18000, 3001 bytes are 432 from the end and 2569
  // from the start, and the cursor lands on 2569.
  void Hear(uint32_t bytes) {
    const uint32_t size = uint32_t(rec->data.size());
    for (uint32_t i = 0; i < bytes; ++i) heard.push_back(rec->data[(cursor + i) % size]);
    cursor = (cursor + bytes) % size;
    // The device reports this as its play position, from which the next refill works out its room.
    rec->position = cursor;
  }
};

// The default ring and a small one (the size the fuzz target sets).
TEST_F(SndDecodeTest, StreamRingReproducesWholeFilePcm) {
  // 200 frames are more than the 152 the default ring holds, so even that one must be refilled to
  // get through the data.
  const std::vector<uint8_t> data = Stream(7, 200);
  const std::vector<uint8_t> pcm = DecodeWhole(data);
  for (uint32_t units : {0u, 4u}) {
    SCOPED_TRACE(units);
    SndDecodeSetStreamUnits(units);
    HDecodeTask task = SndDecodeCreate(nullptr, data.data(), uint32_t(data.size()), SND_FLAG_STREAMING, nullptr);
    SndDeviceSound* sound = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(RunUntilReady(&task, &sound, &bytes), 1);  // the ring is made here
    // The size is read when a stream opens, and the pass above opened it, so the setting can go
    // back before an assertion might leave the test.
    SndDecodeSetStreamUnits(0);
    ASSERT_TRUE(task);  // a stream keeps its handle
    RecSound* rec = RecDevice::Rec(sound);
    EXPECT_EQ(bytes, (units ? units : 152u) * 4608u);
    ASSERT_LT(bytes, pcm.size());
    Listener l(sound);
    // The steps of 3001 and 10007 are odd, so the cursor falls inside samples and frames and the
    // refills wrap at changing places. The second condition ends the loop if the stream never
    // finishes.
    while (SndDecodeFinishedCount() == 0 && l.heard.size() < 4 * pcm.size()) {
      l.Hear(units ? 3001 : 10007);
      SndDecodeRunTasks();
    }
    // Told to stop looping, the ring plays on to its end.
    ASSERT_EQ(SndDecodeFinishedCount(), 1u);
    l.Hear(bytes - l.cursor);
    ASSERT_GE(l.heard.size(), pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), l.heard.begin()));
    // The rest is silence, and the ring was told to stop once.
    EXPECT_EQ(rec->stopLooping, 1);
    for (size_t i = pcm.size(); i < l.heard.size(); ++i) ASSERT_EQ(l.heard[i], 0) << i;
    // No refill wrote into the 32 bytes in front of the cursor.
    for (size_t i = 1; i < rec->locks.size(); ++i) {
      const auto& lk = rec->locks[i];
      // The distance forward from the start of the write to the cursor, around the ring; adding
      // the size first keeps the unsigned subtraction from going below zero. With size 18432,
      // offset 17000 and cursor 2000 the room is 3432, so at most 3400 bytes may be written. The
      // loop skips lock 0, the fill at opening.
      const uint32_t room = (lk.cursor + bytes - lk.offset) % bytes;
      EXPECT_LE(lk.bytes + 32, room) << i;
    }
    dev.Release(sound);
    HandleClose(task);
    // The next round's loop waits for the finished count to leave 0, so this task must be gone by
    // then. Reaping takes it only because its handle was closed first.
    Reap();
  }
}

TEST_F(SndDecodeTest, LoopingStreamRestartsWithoutGap) {
  // 40 frames are far less than the ring holds, so the data restarts several times within the
  // first fill alone.
  const std::vector<uint8_t> data = Stream(8, 40);
  const std::vector<uint8_t> pcm = DecodeWhole(data);
  SndDeviceSound* sound = nullptr;
  uint32_t bytes = 0;
  HDecodeTask task = OpenStream(data, SND_FLAG_STREAMING | SND_FLAG_LOOPING, &sound, &bytes);
  ASSERT_TRUE(task && sound);
  Listener l(sound);
  while (l.heard.size() < 2 * bytes) {
    l.Hear(9001);
    SndDecodeRunTasks();
  }
  EXPECT_EQ(SndDecodeFinishedCount(), 0u);
  // The modulo expects the first byte of a new round directly after the last of the old one; a
  // single byte of silence in between would shift everything after it.
  for (size_t i = 0; i < l.heard.size(); ++i) ASSERT_EQ(l.heard[i], pcm[i % pcm.size()]) << i;
  EXPECT_EQ(l.rec->stopLooping, 0);
  dev.Release(sound);
  HandleClose(task);
}

TEST_F(SndDecodeTest, FailedLockEndsStream) {
  const std::vector<uint8_t> data = Stream(9, 10);
  SndDeviceSound* sound = nullptr;
  uint32_t bytes = 0;
  HDecodeTask task = OpenStream(data, SND_FLAG_STREAMING | SND_FLAG_LOOPING, &sound, &bytes);
  ASSERT_TRUE(task && sound);
  // With the cursor moved on there is room to refill, so the next pass has to lock the ring.
  RecDevice::Rec(sound)->position = bytes / 2;
  dev.failLock = true;
  SndDecodeRunTasks();
  EXPECT_EQ(SndDecodeFinishedCount(), 1u);
  dev.Release(sound);
  HandleClose(task);
}

TEST_F(SndDecodeTest, FailedLockAtOpenReleasesTheRing) {
  const std::vector<uint8_t> data = Stream(9, 10);
  dev.failLock = true;
  HDecodeTask task = SndDecodeCreate(nullptr, data.data(), uint32_t(data.size()), SND_FLAG_STREAMING, nullptr);
  SndDeviceSound* sound = nullptr;
  uint32_t bytes = 0;
  ASSERT_EQ(RunUntilReady(&task, &sound, &bytes), 1);
  EXPECT_EQ(sound, nullptr);
  EXPECT_EQ(task, nullptr);
  ASSERT_EQ(dev.sounds.size(), 1u);
  // The device keeps its record after the last release, so the test can tell a ring that was made
  // and given back from one never made.
  EXPECT_EQ(dev.sounds[0]->refs, 0);
}

TEST_F(SndDecodeTest, ClosedHandleEndsStreamAndReapDestroysIt) {
  const std::vector<uint8_t> data = Stream(10, 10);
  SndDeviceSound* sound = nullptr;
  uint32_t bytes = 0;
  HDecodeTask task = OpenStream(data, SND_FLAG_STREAMING | SND_FLAG_LOOPING, &sound, &bytes);
  ASSERT_TRUE(task && sound);
  // The record stays readable because the task still holds its own reference.
  dev.Release(sound);
  RecSound* rec = RecDevice::Rec(sound);
  EXPECT_EQ(rec->refs, 1);  // the task's own
  HandleClose(task);
  // The stream notices the closed handle only in a pass. That moves it to the finished list, where
  // it keeps its reference until a reap.
  SndDecodeRunTasks();
  EXPECT_EQ(SndDecodeFinishedCount(), 1u);
  // The clock has stood still since the reap in SetUp, so this is 165 ms after it and the next
  // line makes it 166.
  g_now += SND_REAP_INTERVAL_MS - 1;
  SndDecodeReap();
  EXPECT_EQ(SndDecodeFinishedCount(), 1u);
  g_now += 1;
  SndDecodeReap();
  EXPECT_EQ(SndDecodeFinishedCount(), 0u);
  EXPECT_EQ(rec->refs, 0);
}

TEST_F(SndDecodeTest, UndecodableLoopingStreamEnds) {
  // One frame whose main data lies before the stream: found, never decoded.
  std::vector<uint8_t> data = Stream(11, 1);
  // The side information after the 4-byte frame header starts with the 9-bit main_data_begin.
  // Setting all nine bits points 511 bytes back, and nothing comes before the first frame.
  data[4] = 0xFF;
  data[5] |= 0x80;
  // The stream has to come first: the whole-file rounds leave through the continue without a reap,
  // and their finished tasks would spoil its count of 1. With looping set, a task that restarted
  // after every fruitless round would never end.
  for (uint32_t flags : {SND_FLAG_STREAMING | SND_FLAG_LOOPING, 0u, uint32_t(SND_FLAG_LOOPING)}) {
    HDecodeTask task = SndDecodeCreate(nullptr, data.data(), uint32_t(data.size()), flags, nullptr);
    SndDeviceSound* sound = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(RunUntilReady(&task, &sound, &bytes), 1) << flags;
    if (!sound) continue;  // whole-file: no sound at all
    Listener l(sound);
    for (int i = 0; i < 200 && SndDecodeFinishedCount() == 0; ++i) {
      l.Hear(bytes / 3);
      SndDecodeRunTasks();
    }
    EXPECT_EQ(SndDecodeFinishedCount(), 1u);
    EXPECT_EQ(l.rec->stopLooping, 1);
    dev.Release(sound);
    HandleClose(task);
    Reap();
  }
}

TEST_F(SndDecodeTest, FadeStepsThenReleases) {
  SndDeviceSound* sound = dev.CreateSound(0, nullptr, 4, nullptr);
  RecSound* rec = RecDevice::Rec(sound);
  SndDecodeFade(sound, 1000, -602);
  EXPECT_EQ(rec->refs, 2);
  // Time added before each pass, not absolute times: the passes see 0, 500 and 1000 ms.
  for (uint32_t step : {0u, 500u, 500u}) {
    g_now += step;
    SndDecodeRunTasks();
  }
  // Volumes are in hundredths of a decibel. Halfway the amplitude is halved, which is 6.02 dB:
  // -602 - 602 = -1204. The end is 100 dB below the start: -602 - 10000 = -10602.
  EXPECT_EQ(rec->volumes, (std::vector<int32_t>{-602, -1204, -10602}));
  EXPECT_EQ(SndDecodeFinishedCount(), 1u);
  Reap();
  EXPECT_EQ(rec->refs, 1);
  // A fade of 0 is silent at its first step, in the same millisecond.
  SndDecodeFade(sound, 0, -602);
  // The clock has not moved, so elapsed time and fade length are both 0, and this must count as
  // the end of the fade, not its start.
  SndDecodeRunTasks();
  EXPECT_EQ(rec->volumes.back(), -10602);
  EXPECT_EQ(SndDecodeFinishedCount(), 1u);
  Reap();
  EXPECT_EQ(rec->refs, 1);
}

TEST_F(SndDecodeTest, IdlePassWaitsWithoutLimit) {
  EXPECT_EQ(SndDecodeRunTasks(), EVENT_INFINITE);
  SndDeviceSound* sound = dev.CreateSound(0, nullptr, 4, nullptr);
  SndDecodeFade(sound, 1000, 0);
  // The fade has only begun, so it stays pending and its own interval sets the wait.
  EXPECT_EQ(SndDecodeRunTasks(), SND_FADE_INTERVAL_MS);
  EXPECT_EQ(SndDecodePendingCount(), 1u);
}

int g_callbacks;
void CountCallback(void*) { ++g_callbacks; }

TEST_F(SndDecodeTest, CallbackRunsAtOnceForAGoneTask) {
  const std::vector<uint8_t> data = Stream(12, 2);
  HDecodeTask task = SndDecodeCreate(nullptr, data.data(), uint32_t(data.size()), 0, nullptr);
  HDecodeTask second = HandleDuplicate(task);
  HandleClose(task);  // the object lives on through the duplicate
  g_callbacks = 0;
  // The task is still alive, so the callback is only stored. Having one also lets a reap destroy
  // the task while this handle is open.
  SndDecodeSetCallback(second, CountCallback, nullptr);
  EXPECT_EQ(g_callbacks, 0);
  SndDecodeRunTasks();
  Reap();  // no thread running: destroyed without calling back
  EXPECT_EQ(g_callbacks, 0);
  // The handle now names a destroyed task, so the call cannot store anything and runs the function
  // itself.
  SndDecodeSetCallback(second, CountCallback, nullptr);
  EXPECT_EQ(g_callbacks, 1);
  HandleClose(second);
}

TEST_F(SndDecodeTest, ShutdownJoinsAndDestroysWithoutCallbacks) {
  SndDecodeStartup();
  SndDeviceSound* sound = dev.CreateSound(0, nullptr, 4, nullptr);
  // The fake clock stands still, so the fade cannot run out while the thread works on it.
  SndDecodeFade(sound, 100000, 0);  // stays pending
  // An MP3 frame starts with a byte of 0xFF; there is none here, so the task ends quickly without
  // a sound.
  std::vector<uint8_t> bad(64, 0x11);
  HDecodeTask task = SndDecodeCreate(nullptr, bad.data(), uint32_t(bad.size()), 0, nullptr);
  g_callbacks = 0;
  SndDecodeSetCallback(task, CountCallback, nullptr);
  // Waits in real time, up to about two seconds, since the thread does not follow the fake clock.
  // Nothing reaps meanwhile, so the task is still on the finished list when SndDecodeShutdown
  // destroys it.
  for (int i = 0; i < 1000 && SndDecodeFinishedCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(SndDecodeFinishedCount(), 1u);
  SndDecodeShutdown();
  EXPECT_TRUE(SndDecodeThreadEnded(0));
  EXPECT_EQ(SndDecodePendingCount() + SndDecodeFinishedCount(), 0u);
  EXPECT_EQ(g_callbacks, 0);
  EXPECT_EQ(RecDevice::Rec(sound)->refs, 1);
  // The handle stays the test's to close, even after the shutdown has destroyed its task.
  HandleClose(task);
}

TEST_F(SndDecodeTest, DeviceErrorEndsThread) {
  // Set before the thread starts, so the thread cannot get through a pass without it.
  dev.error = 1;
  SndDecodeStartup();
  SndDeviceSound* sound = dev.CreateSound(0, nullptr, 4, nullptr);
  SndDecodeFade(sound, 100000, 0);  // wakes the thread
  EXPECT_TRUE(SndDecodeThreadEnded(10000));
  // Must also work when the thread has ended by itself; the pending fade is destroyed here.
  SndDecodeShutdown();
}

// A plug-in stream through a fake context.
struct FakePlugin {
  // Consistent values: 22050 Hz times 2 channels times 2 bytes is 88200 bytes a second, in blocks
  // of 4.
  SndWaveFormat format{SND_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
  bool hasFormat = true;
  std::vector<uint8_t> data;
  size_t pos = 0;
  // At most this many bytes per call. 333 is no multiple of the 4-byte block, so the stream must
  // join pieces that end inside a sample.
  uint32_t chunk = 333;
  int stops = 0;
};
// The stream code only hands the context on to the call table, so a pointer to the fake can stand
// in for it. The fake calls must therefore be set before such a stream runs.
FakePlugin* Fake(MusicPluginContext* c) { return reinterpret_cast<FakePlugin*>(c); }
const SndPluginCalls kFakeCalls = {
    [](MusicPluginContext* c, SndWaveFormat* f) {
      *f = Fake(c)->format;
      return Fake(c)->hasFormat;
    },
    [](MusicPluginContext* c, void* dest, uint32_t bytes) {
      FakePlugin* p = Fake(c);
      const uint32_t n = uint32_t(std::min<size_t>({bytes, p->chunk, p->data.size() - p->pos}));
      // At the end of the data n is 0, which is also how the fake reports that nothing is left.
      // The copy is skipped then, as an empty vector may have a null data pointer.
      if (n) memcpy(dest, p->data.data() + p->pos, n);
      p->pos += n;
      return n;
    },
    [](MusicPluginContext* c) { ++Fake(c)->stops; },
};

TEST_F(SndDecodeTest, PluginStreamRingAndOddCounts) {
  SndDecodeSetPluginCalls(&kFakeCalls);
  FakePlugin plugin;
  // i * 7 alone would repeat every 256 bytes; the added i >> 8 stretches that to 65536. The ring
  // size is no multiple of it, so bytes left from the previous lap would not match.
  for (uint32_t i = 0; i < 1000000; ++i) plugin.data.push_back(uint8_t(i * 7 + (i >> 8)));
  HDecodeTask task = SndDecodeCreatePluginStream(reinterpret_cast<MusicPluginContext*>(&plugin));
  SndDeviceSound* sound = nullptr;
  uint32_t bytes = 0;
  ASSERT_EQ(RunUntilReady(&task, &sound, &bytes), 1);
  EXPECT_EQ(bytes, 352800u);  // four seconds
  Listener l(sound);
  while (l.heard.size() < 900000) {
    l.Hear(12345);
    SndDecodeRunTasks();
  }
  EXPECT_TRUE(std::equal(l.heard.begin(), l.heard.end(), plugin.data.begin()));
  dev.Release(sound);
  HandleClose(task);
  // The pass ends the stream and the reap destroys it, which is when the context is stopped. Both
  // must happen while the local plug-in still exists.
  SndDecodeRunTasks();
  Reap();
  EXPECT_EQ(plugin.stops, 1);
}

TEST_F(SndDecodeTest, PluginStreamAllZeroEnd) {
  SndDecodeSetPluginCalls(&kFakeCalls);
  // Holds no data, so the first request already returns 0. The ring is made all the same and plays
  // silence until the stream ends.
  FakePlugin plugin;
  plugin.format = {SND_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  HDecodeTask task = SndDecodeCreatePluginStream(reinterpret_cast<MusicPluginContext*>(&plugin));
  SndDeviceSound* sound = nullptr;
  uint32_t bytes = 0;
  ASSERT_EQ(RunUntilReady(&task, &sound, &bytes), 1);
  // Four seconds at 16000 bytes a second.
  EXPECT_EQ(bytes, 64000u);
  Listener l(sound);
  for (int i = 0; i < 100 && SndDecodeFinishedCount() == 0; ++i) {
    l.Hear(7000);
    SndDecodeRunTasks();
  }
  EXPECT_EQ(SndDecodeFinishedCount(), 1u);
  EXPECT_EQ(l.rec->stopLooping, 1);
  for (uint8_t b : l.heard) ASSERT_EQ(b, 0);
  dev.Release(sound);
  HandleClose(task);
  SndDecodeShutdown();  // before the plug-in goes
  EXPECT_EQ(plugin.stops, 1);
}

TEST_F(SndDecodeTest, PluginFormatTable) {
  // Each refused row breaks one rule and keeps the other fields in step where it can: 7999 Hz
  // comes with 31996 bytes a second, 3 channels with a block of 6. The last row is off by a single
  // byte per second.
  struct Case {
    SndWaveFormat f;
    bool ok;
  } cases[] = {
      {{1, 2, 44100, 176400, 4, 16, 0}, true},
      {{1, 1, 8000, 16000, 2, 16, 0}, true},
      {{1, 2, 48000, 192000, 4, 16, 0}, true},
      {{2, 2, 44100, 176400, 4, 16, 0}, false},
      {{1, 3, 44100, 264600, 6, 16, 0}, false},
      {{1, 0, 44100, 0, 0, 16, 0}, false},
      {{1, 2, 44100, 88200, 2, 8, 0}, false},
      {{1, 2, 7999, 31996, 4, 16, 0}, false},
      {{1, 2, 48001, 192004, 4, 16, 0}, false},
      {{1, 2, 44100, 176400, 0, 16, 0}, false},
      {{1, 2, 44100, 176401, 4, 16, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SndDecodeFormatAccepted(&c.f), c.ok) << c.f.samplesPerSec;
  // A refused format fails Open: ready with no sound.
  SndDecodeSetPluginCalls(&kFakeCalls);
  FakePlugin plugin;
  // Everything else in the default format is acceptable, so the refusal comes from this field
  // alone.
  plugin.format.blockAlign = 0;
  HDecodeTask task = SndDecodeCreatePluginStream(reinterpret_cast<MusicPluginContext*>(&plugin));
  SndDeviceSound* sound = nullptr;
  uint32_t bytes = 0;
  ASSERT_EQ(RunUntilReady(&task, &sound, &bytes), 1);
  EXPECT_EQ(sound, nullptr);
  // The format is refused before any device sound is made.
  EXPECT_TRUE(dev.sounds.empty());
  SndDecodeShutdown();  // before the plug-in goes
}

// Writes the fuzz seeds of snd_task_fuzz into $KRZ_SEED_DIR.
TEST(SndDecodeSeeds, DISABLED_Write) {
  // GoogleTest skips tests named DISABLED_ unless told to run them. The directory must exist
  // already, since opening a file does not create it.
  const char* dir = getenv("KRZ_SEED_DIR");
  ASSERT_TRUE(dir);
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  int n = 0;
  // One rate each from MPEG-1, MPEG-2 and MPEG-2.5, with seeds 100 to 102. Each gives a plain file
  // and one with an AMP header, six in all.
  for (int rate : {44100, 22050, 8000}) {
    const std::vector<uint8_t> s = Stream(uint32_t(100 + n++), 4, rate);
    write("plain_" + std::to_string(rate), s);
    write("amp_" + std::to_string(rate), WithAmp(1152, 576, s));
  }
}

}  // namespace
