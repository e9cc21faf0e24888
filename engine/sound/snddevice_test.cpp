// The null and mute devices.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/sound/snddevice.h"
#include "engine/sound/sndstate.h"
#include "testing/testdir.h"

namespace {

// Pins down the behaviour of the null and mute devices and the byte layout of the format record.
// The null device is asked every operation once and must give its neutral answer. The mute device
// runs in a fixture whose clock the tests move by hand, so cursor positions can be checked to the
// byte from rate times time. Later tests cover its single scratch lock, its reference counts and
// its use from two threads at once.
SndWaveFormat Pcm(uint16_t channels, uint32_t rate) {
  SndWaveFormat f{};
  f.formatTag = SND_FORMAT_PCM;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.blockAlign = uint16_t(channels * 2);
  f.avgBytesPerSec = rate * f.blockAlign;
  f.bitsPerSample = 16;
  return f;
}

TEST(SndWaveFormat, IsEighteenBytesFieldByField) {
  SndWaveFormat f = Pcm(2, 44100);
  uint8_t bytes[18];
  static_assert(sizeof(f) == sizeof(bytes));
  memcpy(bytes, &f, sizeof(bytes));
  // Little-endian fields: 0xAC44 is 44100 Hz, and 0x0002B110 is 176400 bytes a second, which is
  // 44100 x 4.
  const uint8_t expected[18] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0, 0};
  EXPECT_EQ(0, memcmp(expected, bytes, sizeof(bytes)));
}

TEST(NullDevice, AnswersEveryOperationWithItsNeutralValue) {
  SndDevice* d = SndNullDevice();
  SndWaveFormat f = Pcm(1, 22050);
  uint8_t data[4] = {};
  EXPECT_EQ(nullptr, d->CreateSound(0, &f, 4, data));
  EXPECT_EQ(nullptr, d->CreateSound(SND_FLAG_LOOPING, &f, 4, nullptr));
  // A made-up record: the null device never looks at what it is given.
  struct Fake : SndDeviceSound {
  } fake;
  EXPECT_EQ(nullptr, d->DuplicateSound(&fake));
  EXPECT_EQ(0, d->CheckError());
  EXPECT_EQ(0, d->GetHardwareSoundCount());
  EXPECT_STREQ("Unknown Device", d->GetName());
  EXPECT_STREQ("Unknown Vendor", d->GetVendor());
  EXPECT_EQ(0, d->GetEaxLevel());
  EXPECT_EQ(0, d->Get2dVoices());
  EXPECT_EQ(0, d->Get3dVoices());
  EXPECT_EQ(0, d->GetSpeakerConfig());
  // An arbitrary start value: finding 77 again shows that a failed query leaves the caller's
  // variable alone.
  uint32_t position = 77;
  EXPECT_FALSE(d->GetPosition(&fake, &position));
  EXPECT_EQ(77u, position);
  EXPECT_FALSE(d->Init());
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t b1 = 0, b2 = 0;
  EXPECT_FALSE(d->Lock(&fake, 0, 4, &p1, &b1, &p2, &b2));
  EXPECT_EQ(nullptr, p1);
  EXPECT_FALSE(d->IsPlaying(&fake));
  // The rest does nothing and must not fault.
  float xyz[3] = {1, 2, 3};
  SndRoomEffect room{};
  SndSourceEffect source{};
  d->AddRef(&fake);
  d->Play(nullptr, &f, &fake);
  d->Release(&fake);
  d->SetMaxEaxLevel(3);
  d->SetMaxHardwareSounds(256);
  d->SetOptimizeStereo(true);
  d->Set3dParams(1, 0.3f, 100, 1080);
  d->ClearError();
  d->StopLooping(&fake);
  d->Update();
  d->SetFrequency(&fake, 44100);
  d->UpdateListener(xyz, xyz);
  d->SetRoomEffect(&room);
  d->SetPan(&fake, 0.5f);
  d->SetPosition(&fake, xyz);
  d->SetSourceEffect(&fake, &source);
  // Below the -10000 floor, so an out-of-range volume is covered too.
  d->SetVolume(&fake, -12000);
  d->Unlock(&fake, p1, b1, p2, b2);
  d->Shutdown();
}

TEST(NullDevice, WhileCurrentEveryCreationFails) {
  SndSetCurrentDevice(SndNullDevice());
  SndWaveFormat f = Pcm(2, 44100);
  EXPECT_EQ(nullptr, SndCurrentDevice()->CreateSound(0, &f, 1024, nullptr));
}

// The mute device on a clock the test sets.
uint32_t g_now = 0;
uint32_t Now() { return g_now; }

struct Mute : testing::Test {
  SndDevice* d = SndMuteDevice();
  void SetUp() override {
    // 256 ms before 0x80000000, so the first 500 ms pass of a test crosses it and elapsed time
    // must come out right there.
    g_now = 0x7FFFFF00;  // near a sign change of the clock
    SndSetTimeSource(Now);
    ASSERT_TRUE(d->Init());
  }
  void TearDown() override {
    // Shut down while the test clock is still in place; only then does the time source go back to
    // the default.
    d->Shutdown();
    SndSetTimeSource(nullptr);
  }
  // Moves the clock first and then makes the listener call, so the device meets the new time
  // there. The vectors only serve as valid input.
  void Pass(uint32_t ms) {
    g_now += ms;
    d->UpdateListener(SND_LISTENER_UP, SND_LISTENER_UP);
  }
  uint32_t Position(SndDeviceSound* s) {
    // No buffer here is this large, so a cursor that was never written cannot pass for a real one.
    uint32_t p = 0xFFFFFFFF;
    EXPECT_TRUE(d->GetPosition(s, &p));
    return p;
  }
};

TEST_F(Mute, ReportsNeutrallyAndIgnoresItsSetters) {
  EXPECT_STREQ("Unknown Device", d->GetName());
  EXPECT_STREQ("Unknown Vendor", d->GetVendor());
  EXPECT_EQ(0, d->CheckError());
  EXPECT_EQ(0, d->GetEaxLevel());
  EXPECT_EQ(0, d->Get2dVoices());
  EXPECT_EQ(0, d->Get3dVoices());
  EXPECT_EQ(0, d->GetSpeakerConfig());
  SndWaveFormat f = Pcm(1, 44100);
  SndDeviceSound* s = d->CreateSound(0, &f, 4410, nullptr);
  d->Play(nullptr, &f, s);
  d->SetFrequency(s, 88200);  // the rate stays the format's
  d->SetVolume(s, -12000);
  Pass(50);
  // The cursor rests on the last byte, 4409, hence the one added.
  EXPECT_EQ(4410u, Position(s) + 1);  // 50 ms is 4410 bytes: the end
  d->Release(s);
}

TEST_F(Mute, AOneShotPlaysAndStopsAtItsLastByte) {
  SndWaveFormat f = Pcm(1, 44100);
  // One second of sound: 44100 frames of 2 bytes.
  SndDeviceSound* s = d->CreateSound(0, &f, 88200, nullptr);
  ASSERT_NE(nullptr, s);
  EXPECT_FALSE(d->IsPlaying(s));
  d->Play(nullptr, &f, s);
  EXPECT_TRUE(d->IsPlaying(s));
  EXPECT_EQ(0u, Position(s));
  Pass(500);
  EXPECT_TRUE(d->IsPlaying(s));
  EXPECT_EQ(44100u, Position(s));
  // Lands exactly on the end, 88200 bytes in. The sound must count as finished at that point, not
  // one step later, and the cursor must stay on 88199 however much time follows.
  Pass(500);
  EXPECT_FALSE(d->IsPlaying(s));
  EXPECT_EQ(88199u, Position(s));
  Pass(500);
  EXPECT_EQ(88199u, Position(s));
  d->Release(s);
}

TEST_F(Mute, PositionsAdvanceByWholeFrames) {
  SndWaveFormat f = Pcm(2, 22050);  // 88200 bytes a second, 4 a frame
  SndDeviceSound* s = d->CreateSound(0, &f, 1 << 20, nullptr);
  d->Play(nullptr, &f, s);
  Pass(1);  // 88.2 bytes: 88
  EXPECT_EQ(88u, Position(s));
  // Both steps are cut to whole 4-byte frames: 22 frames make 88 bytes, 66 more make 264, together
  // 352.
  Pass(3);  // 264.6: 264
  EXPECT_EQ(352u, Position(s));
  d->Release(s);
}

TEST_F(Mute, LoopingSoundsWrapUntilTheirLoopStops) {
  SndWaveFormat f = Pcm(1, 44100);
  // Each flag of SND_DEVICE_LOOP_FLAGS alone must be enough to make the sound loop.
  for (uint32_t flag : {uint32_t(SND_FLAG_LOOPING), uint32_t(SND_FLAG_DURATION),
                        uint32_t(SND_FLAG_STREAMING)}) {
    SndDeviceSound* s = d->CreateSound(flag, &f, 88200, nullptr);
    d->Play(nullptr, &f, s);
    Pass(700);  // 61740
    Pass(700);  // 123480 - 88200
    EXPECT_TRUE(d->IsPlaying(s)) << flag;
    EXPECT_EQ(35280u, Position(s)) << flag;
    d->StopLooping(s);
    // From 35280 there are 52920 bytes left, which is 600 ms, so 800 ms would wrap again if the
    // loop were still on.
    Pass(800);  // past the end once more
    EXPECT_FALSE(d->IsPlaying(s)) << flag;
    EXPECT_EQ(88199u, Position(s)) << flag;
    d->Release(s);
  }
}

TEST_F(Mute, WithoutListenerUpdatesSoundsEndThroughUpdate) {
  SndWaveFormat f = Pcm(2, 44100);
  SndDeviceSound* s = d->CreateSound(0, &f, 17640, nullptr);  // 100 ms
  d->Play(nullptr, &f, s);
  // Six steps of 16 ms reach 96 ms and the seventh 112 ms, past the 100 ms of sound. The limit of
  // 8 leaves one to spare and keeps a sound that never ends from hanging the test.
  for (int frame = 0; frame < 8 && d->IsPlaying(s); ++frame) {
    g_now += 16;
    d->Update();
  }
  EXPECT_FALSE(d->IsPlaying(s));
  EXPECT_EQ(17639u, Position(s));
  d->Release(s);
}

// With no bytes there is no last byte to rest on, so the cursor stays 0, and a loop flag must not
// keep the sound alive.
TEST_F(Mute, AnEmptySoundEndsAtOnce) {
  SndWaveFormat f = Pcm(1, 44100);
  for (uint32_t flags : {0u, uint32_t(SND_FLAG_LOOPING)}) {
    SndDeviceSound* s = d->CreateSound(flags, &f, 0, nullptr);
    d->Play(nullptr, &f, s);
    Pass(10);
    EXPECT_FALSE(d->IsPlaying(s));
    EXPECT_EQ(0u, Position(s));
    d->Release(s);
  }
}

TEST_F(Mute, LockHandsOutTheScratchBufferInOnePart) {
  SndWaveFormat f = Pcm(1, 44100);
  SndDeviceSound* s = d->CreateSound(0, &f, 8000000, nullptr);
  void* p1 = nullptr;
  // p2 and b2 start out non-null and non-zero, so the checks below prove that Lock itself clears
  // them.
  void* p2 = &p1;
  uint32_t b1 = 0, b2 = 7;
  // From offset 100 this range runs 100 bytes past the end of the sound. A real ring would split
  // it in two; here it must still come back whole.
  ASSERT_TRUE(d->Lock(s, 100, 8000000, &p1, &b1, &p2, &b2));
  ASSERT_NE(nullptr, p1);
  EXPECT_EQ(8000000u, b1);
  EXPECT_EQ(nullptr, p2);
  EXPECT_EQ(0u, b2);
  // Touches 8004096 bytes, so a smaller scratch buffer would show up under a memory checker.
  memset(p1, 0x5A, size_t(b1) + 4096);  // the scratch holds bytes + 4096
  d->Unlock(s, p1, b1, p2, b2);
  ASSERT_TRUE(d->Lock(s, 0, 16, &p1, &b1, &p2, &b2));  // open again after Unlock
  d->Unlock(s, p1, b1, p2, b2);
  d->Release(s);
}

TEST_F(Mute, DuplicateIsTheSameRecordWithOneMoreReference) {
  SndWaveFormat f = Pcm(1, 44100);
  SndDeviceSound* s = d->CreateSound(0, &f, 4410, nullptr);
  SndDeviceSound* dup = d->DuplicateSound(s);
  EXPECT_EQ(s, dup);
  d->Release(dup);
  // Still alive: a play through the first reference works (ASan would report a
  // use after free otherwise).
  d->Play(nullptr, &f, s);
  EXPECT_TRUE(d->IsPlaying(s));
  // The count goes from 1 to 2, back to 1 and then to 0 over these three calls.
  d->AddRef(s);
  d->Release(s);
  d->Release(s);  // the last reference frees it
}

TEST(MuteDeathTest, ASecondLockBeforeUnlockIsFatal) {
  auto twice = [] {
    SndDevice* d = SndMuteDevice();
    d->Init();
    SndWaveFormat f = Pcm(1, 44100);
    SndDeviceSound* s = d->CreateSound(0, &f, 64, nullptr);
    void* p1;
    void* p2;
    uint32_t b1, b2;
    // The first lock stays open on purpose, so the next one meets the flag still set.
    d->Lock(s, 0, 64, &p1, &b1, &p2, &b2);
    d->Lock(s, 0, 64, &p1, &b1, &p2, &b2);
  };
  EXPECT_ASSERTS(twice(), "!s_bufferLocked");
  // The opposite case: Unlock with no lock open must stop as well.
  auto unlockAlone = [] {
    SndDevice* d = SndMuteDevice();
    SndWaveFormat f = Pcm(1, 44100);
    SndDeviceSound* s = d->CreateSound(0, &f, 64, nullptr);
    d->Unlock(s, nullptr, 0, nullptr, 0);
  };
  EXPECT_ASSERTS(unlockAlone(), "s_bufferLocked");
}

// The decode thread creates and releases sounds while the interactive thread
// advances them: clean under the sanitizers.
TEST_F(Mute, CreateAndReleaseOnOneThreadWhileAnotherAdvances) {
  SndSetTimeSource(nullptr);  // the real clock: the fake is not shared safely
  std::atomic<bool> done{false};
  std::thread decode([&] {
    SndWaveFormat f = Pcm(2, 44100);
    std::vector<SndDeviceSound*> live;
    for (int i = 0; i < 4000; ++i) {
      // Every third sound loops. Sizes run from 400 to 449 bytes, under 3 ms at 176400 bytes a
      // second, so one-shots can end while this thread still holds them.
      SndDeviceSound* s = d->CreateSound(i % 3 ? 0u : uint32_t(SND_FLAG_LOOPING), &f, 400 + i % 50, nullptr);
      d->Play(nullptr, &f, s);
      live.push_back(s);
      // Keeps the newest 20 sounds alive, so the other thread has both playing and just released
      // sounds to deal with.
      if (live.size() > 20) {
        uint32_t p;
        d->GetPosition(live.front(), &p);
        d->IsPlaying(live.front());
        d->Release(live.front());
        live.erase(live.begin());
      }
    }
    // The last 20 go back before done is set, so no sound is left when TearDown shuts the device
    // down.
    for (SndDeviceSound* s : live) d->Release(s);
    done = true;
  });
  float at[3] = {0, 0, 0};
  while (!done) {
    d->UpdateListener(at, at);
    d->Update();
  }
  // Must come before the test returns, since the thread uses done and d by reference.
  decode.join();
}

}  // namespace
