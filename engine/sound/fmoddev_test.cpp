// The sound-kit device over the kit stand-in, in the mixer's manual mode: the
// test renders the mixer and reads what it mixed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "engine/sound/fmoddev.h"
#include "engine/sound/sndstate.h"
#include "engine/sound/sound.h"
#include "platform/audio/standin.h"
#include "testing/testdir.h"

namespace {

// Init only compares the window with null, so any non-zero value will do.
HWindow FakeWindow() { return reinterpret_cast<HWindow>(uintptr_t(0x1000)); }

// 16-bit PCM, two bytes a sample: stereo at 44100 Hz gives 176400 bytes a second and 4-byte
// frames.
SndWaveFormat Format(uint16_t channels, uint32_t rate) {
  return SndWaveFormat{SND_FORMAT_PCM,       channels, rate, rate * channels * 2u,
                       uint16_t(channels * 2), 16,       0};
}

// The device under test is one static object that outlives each test, so SetUp and TearDown bring
// the settings around it back to a known state. Tests call Init themselves, because some of them
// need drivers or parameters in place first. Sounds are made with Constant, started with PlayWith
// and checked in the output of Render, which advances the mixer by exactly the frames asked for.
struct Fmod : testing::Test {
  SndDevice* dev = SndFmodDevice();
  void SetUp() override {
    // Must be set before Init, so that SDL opens its dummy driver and the tests need no sound
    // hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioStandInSetManual(true);
    SndSetWindow(FakeWindow());
    g_snd.quality.store(SND_QUALITY_DEFAULT);
    for (uint32_t p : {SND_PARAM_WINMM, SND_PARAM_ASIO, SND_PARAM_FAST_BUFFER}) SndSetParam(p, 0);
    // Drops any driver list that an earlier test put in.
    KitTestSetDrivers(nullptr, 0);
  }
  void TearDown() override {
    dev->ClearError();
    // Harmless in tests that have already shut the device down or never started it.
    dev->Shutdown();
    KitTestSetDrivers(nullptr, 0);
    SndSetWindow(nullptr);
    AudioStandInSetManual(false);
  }
  // Returns interleaved stereo: frame n is at [2n] and [2n + 1], left first.
  std::vector<int16_t> Render(uint32_t frames) { return AudioStandInRender(frames); }
  // A sound of frames mono frames of a constant value at 44100 Hz.
  SndDeviceSound* Constant(uint32_t flags, uint32_t frames, int16_t value) {
    // This vector is gone when Constant returns, so the tests rely on CreateSound having taken the
    // data by then.
    std::vector<int16_t> samples(frames, value);
    SndWaveFormat f = Format(1, 44100);
    return dev->CreateSound(flags, &f, frames * 2, samples.data());
  }
  // Volume 0 is full gain. The mono format passed here matters only with SND_FLAG_FREQUENCY, so a
  // stereo sound can be played through this too.
  void PlayWith(SndDeviceSound* s, uint32_t flags, int32_t volume = 0) {
    SndPlayInfo info;
    info.flags = flags;
    info.finalVolume = volume;
    SndWaveFormat f = Format(1, 44100);
    dev->Play(&info, &f, s);
  }
};

TEST_F(Fmod, InitNamesTheDeviceAfterSdlsDeviceWithNoReverb) {
  ASSERT_TRUE(dev->Init());
  // The device's name field holds 48 characters, so only that much of the longer name can match.
  EXPECT_EQ(AudioStandInDeviceName().substr(0, 48), dev->GetName());
  EXPECT_STREQ("Unknown Vendor", dev->GetVendor());
  EXPECT_EQ(0, dev->GetEaxLevel());
  EXPECT_EQ(0, dev->Get2dVoices());
  EXPECT_EQ(0, dev->Get3dVoices());
  EXPECT_EQ(0, dev->GetSpeakerConfig());
  KitSystemReport r;
  KitSystemGetReport(SndFmodTestSystem(), &r);
  EXPECT_EQ(128, r.softwareChannels);
  EXPECT_EQ(KIT_SPEAKER_STEREO, r.speakerMode);
}

// Without a window Init stops before it creates a system, which the null test pointer confirms.
TEST_F(Fmod, InitFailsWithoutAWindow) {
  SndSetWindow(nullptr);
  EXPECT_FALSE(dev->Init());
  EXPECT_EQ(nullptr, SndFmodTestSystem());
}

TEST_F(Fmod, TheDeviceIsTheDriverEqualInCapsToThePrimaryOne) {
  const KitCaps plain{0, 8000, 48000, 2};
  const KitCaps reverb3{0x300, 8000, 48000, 2};
  // In the second case the maximum rates differ, 44100 against 48000, so nothing matches. In the
  // third, 0x300 has two level bits and the higher gives 3. In the fourth, D and E both match and
  // the first one listed is taken.
  struct Case {
    std::vector<KitDriverInfo> drivers;
    const char* name;
    int level;
  } cases[] = {
      {{{"Card A", plain}, {"Card B", plain}}, "Unknown Device", 0},  // no primary: reference caps 0
      {{{"Primary Sound Driver", plain}, {"Card B", {0, 8000, 44100, 2}}}, "Unknown Device", 0},
      {{{"Primary Sound Driver", reverb3}, {"Card C", reverb3}}, "Card C", 3},
      {{{"Primary Sound Driver", {0x500, 8000, 48000, 2}},
        {"Card D", {0x500, 8000, 48000, 2}},
        {"Card E", {0x500, 8000, 48000, 2}}},
       "Card D",
       3},  // 4 detected, capped at the maximum 3
      {{{"Primary Sound Driver", plain}, {"A card with a name far longer than forty-eight characters", plain}},
       "A card with a name far longer than forty-eight c",
       0},
  };
  for (const Case& c : cases) {
    KitTestSetDrivers(c.drivers.data(), int(c.drivers.size()));
    ASSERT_TRUE(dev->Init());
    EXPECT_STREQ(c.name, dev->GetName());
    EXPECT_EQ(c.level, dev->GetEaxLevel()) << c.name;
    // Init refuses to run while a system exists, so each case has to end with a Shutdown.
    dev->Shutdown();
  }
}

TEST_F(Fmod, TheMixingBufferAndOutputFollowTheDriverParametersAndQuality) {
  // The last two columns are what is expected: the buffer count and the output, which stays 0 when
  // neither output parameter is set. The row with both winmm and asio shows that WINMM wins; the
  // asio row keeps the 4 buffers that quality 4 gives.
  struct Case {
    uint32_t driverFlags, quality, fast, winmm, asio;
    int buffers, output;
  } cases[] = {
      {0x2, 2, 1, 0, 0, 10, 0},  // emulated wins over sndfastbuf
      {0, 2, 1, 0, 0, 4, 0},     {0, 0, 0, 0, 0, 8, 0},  {0, 1, 0, 0, 0, 8, 0},
      {0, 2, 0, 0, 0, 6, 0},     {0, 3, 0, 0, 0, 4, 0},  {0, 4, 0, 0, 0, 4, 0},
      {0, 4, 0, 1, 0, 10, 7},    {0, 4, 0, 1, 1, 10, 7}, {0, 4, 0, 0, 1, 4, 10},
  };
  for (const Case& c : cases) {
    // A single driver is enough, as Init reads the flags from driver 0. Identify only takes it as
    // the reference, so the device stays unnamed here.
    KitDriverInfo d[] = {{"Primary Sound Driver", {c.driverFlags, 8000, 48000, 2}}};
    KitTestSetDrivers(d, 1);
    g_snd.quality.store(c.quality);
    SndSetParam(SND_PARAM_FAST_BUFFER, c.fast);
    SndSetParam(SND_PARAM_WINMM, c.winmm);
    SndSetParam(SND_PARAM_ASIO, c.asio);
    ASSERT_TRUE(dev->Init());
    KitSystemReport r;
    KitSystemGetReport(SndFmodTestSystem(), &r);
    EXPECT_EQ(1024u, r.mixSamples);
    EXPECT_EQ(c.buffers, r.mixBuffers) << c.quality << c.fast << c.winmm << c.asio;
    EXPECT_EQ(c.output, r.output);
    dev->Shutdown();
  }
}

TEST_F(Fmod, SpeakerCodeAndOptimiseStereo) {
  KitDriverInfo d[] = {{"Primary Sound Driver", {0, 8000, 48000, 5}}};
  KitTestSetDrivers(d, 1);
  ASSERT_TRUE(dev->Init());
  // The code is derived from the driver's caps; the raw mode 5 is what the kit itself is given.
  EXPECT_EQ(3, dev->GetSpeakerConfig());
  KitSystemReport r;
  KitSystemGetReport(SndFmodTestSystem(), &r);
  EXPECT_EQ(5, r.speakerMode);
  dev->Shutdown();
  // Only Init reads this setting, hence the Shutdown before it and the second Init after it.
  dev->SetOptimizeStereo(true);
  ASSERT_TRUE(dev->Init());
  KitSystemGetReport(SndFmodTestSystem(), &r);
  EXPECT_EQ(KIT_SPEAKER_STEREO, r.speakerMode);
  // The device keeps the flag after Shutdown, and SetUp does not reset it, so later tests would
  // run in stereo.
  dev->SetOptimizeStereo(false);
}

TEST_F(Fmod, ASoundWithoutDataStartsSilentUpToTheSilenceBuffer) {
  ASSERT_TRUE(dev->Init());
  SndWaveFormat f = Format(2, 44100);
  // 1411200 bytes fill the silence buffer exactly, the largest size allowed; one byte more must
  // assert.
  SndDeviceSound* s = dev->CreateSound(SND_FLAG_STREAMING, &f, 1411200, nullptr);
  ASSERT_NE(nullptr, s);
  PlayWith(s, SND_FLAG_STREAMING);
  std::vector<int16_t> out = Render(256);
  for (int16_t v : out) ASSERT_EQ(0, v);
  dev->Release(s);
  EXPECT_ASSERTS(dev->CreateSound(SND_FLAG_STREAMING, &f, 1411201, nullptr),
                 "arrsize(buffer) >= bytes");
}

TEST_F(Fmod, TheKitModeFollowsTheSoundFlags) {
  ASSERT_TRUE(dev->Init());
  // The 3-D rows are the plain modes plus 0x80008: 0x1849 becomes 0x81851 and 0x184A becomes
  // 0x81852.
  struct Case {
    uint32_t flags, mode;
  } cases[] = {
      {0, 0x1849},
      {SND_FLAG_LOOPING, 0x184A},
      {SND_FLAG_STREAMING, 0x184A},
      {SND_FLAG_DURATION, 0x184A},
      {SND_FLAG_3D, 0x81851},
      {SND_FLAG_3D | SND_FLAG_LOOPING, 0x81852},
  };
  for (const Case& c : cases) {
    // The mode is settled at creation, so the sounds need not be played.
    SndDeviceSound* s = Constant(c.flags, 64, 0);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(c.mode, KitSoundGetMode(SndFmodTestKitSound(s))) << std::hex << c.flags;
    dev->Release(s);
  }
}

TEST_F(Fmod, LoopingFollowsTheLoopCount) {
  ASSERT_TRUE(dev->Init());
  // A duration sound loops on: Play sets no loop count for it, and loop
  // normal loops for ever until one is set.
  SndDeviceSound* duration = Constant(SND_FLAG_DURATION, 100, 1000);
  PlayWith(duration, SND_FLAG_DURATION);
  SndDeviceSound* once = Constant(0, 100, 1000);
  PlayWith(once, 0);
  // Ten times the length of either sound: the plain one ends after its first 100 frames, while the
  // other is still going round.
  Render(1000);
  EXPECT_TRUE(dev->IsPlaying(duration));
  EXPECT_FALSE(dev->IsPlaying(once));
  // Loop count 0: to the end once more, then stop.
  dev->StopLooping(duration);
  EXPECT_TRUE(dev->IsPlaying(duration));
  // Twice the sound's length, enough to finish the current pass wherever in it the voice stood.
  Render(200);
  EXPECT_FALSE(dev->IsPlaying(duration));
  dev->Release(duration);
  dev->Release(once);
}

TEST_F(Fmod, VolumeIsClampedAndMadeLinear) {
  ASSERT_TRUE(dev->Init());
  SndDeviceSound* s = Constant(SND_FLAG_LOOPING, 441, 8000);
  // -602 is a gain of 10^-0.301, about 0.5, so 8000 should come out near 4000; the tolerance
  // covers rounding.
  PlayWith(s, SND_FLAG_LOOPING, -602);
  std::vector<int16_t> out = Render(64);
  EXPECT_NEAR(4000, out[10], 8);
  EXPECT_NEAR(4000, out[11], 8);
  dev->SetVolume(s, -12000);
  out = Render(64);
  for (int16_t v : out) ASSERT_EQ(0, v);
  // A gain of 10^-5 turns 8000 into 0.08, which is 0 in 16 bits.
  dev->SetVolume(s, -10000);
  out = Render(64);
  for (int16_t v : out) ASSERT_EQ(0, v);
  dev->SetVolume(s, 0);
  out = Render(64);
  EXPECT_EQ(8000, out[10]);
  dev->Release(s);
}

TEST_F(Fmod, PlayAppliesPanFrequencyAndThreeD) {
  ASSERT_TRUE(dev->Init());
  // SND_FLAG_3D is needed at creation, which fixes the kit mode, as well as in Play, which sets
  // the distances and position.
  SndDeviceSound* s = Constant(SND_FLAG_LOOPING | SND_FLAG_3D, 441, 8000);
  // Has to come before Play, which multiplies the range by these scales: 100 * 0.15 = 15 is the
  // minimum distance.
  dev->Set3dParams(1.0f, 0.15f, 15.0f, 600.0f);
  SndPlayInfo info;
  info.flags = SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_FREQUENCY | SND_FLAG_RANGE;
  info.frequency = 0.5f;
  info.range = 100.0f;
  info.position[0] = 30.0f;  // twice the minimum distance of 15
  SndWaveFormat f = Format(1, 44100);
  dev->Play(&info, &f, s);
  AudioVoice* v = KitChannelVoice(SndFmodTestChannel(s));
  ASSERT_NE(nullptr, v);
  // Half of the format's 44100 Hz, since the play frequency is a factor.
  EXPECT_EQ(22050u, AudioVoiceGetRate(v));
  std::vector<int16_t> out = Render(64);
  // Gain 15 / (15 + 15) = 0.5, all to one side (the listener faces +y).
  EXPECT_NEAR(4000, std::max(std::abs(out[20]), std::abs(out[21])), 16);
  dev->Release(s);

  SndDeviceSound* p = Constant(SND_FLAG_LOOPING, 441, 8000);
  SndPlayInfo pan;
  pan.flags = SND_FLAG_LOOPING | SND_FLAG_PAN;
  // Fully right: the left value of frame 10 must be 0 and the right one untouched.
  pan.pan = 1.0f;
  dev->Play(&pan, &f, p);
  out = Render(64);
  EXPECT_EQ(0, out[20]);
  EXPECT_EQ(8000, out[21]);
  dev->Release(p);
}

TEST_F(Fmod, ADuplicateSharesItsSampleAndTheLastReleaseFreesIt) {
  ASSERT_TRUE(dev->Init());
  // The sample's count goes from 1 to 2 with the duplicate, while each record has a count of its
  // own. The releases below bring s from 2 to 0 and then d from 1 to 0, and the kit sound goes
  // only with the second record.
  SndDeviceSound* s = Constant(SND_FLAG_LOOPING, 441, 1000);
  SndDeviceSound* d = dev->DuplicateSound(s);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(SndFmodTestKitSound(s), SndFmodTestKitSound(d));
  uint32_t position = 0;
  EXPECT_FALSE(dev->GetPosition(d, &position));  // no voice yet
  PlayWith(s, SND_FLAG_LOOPING);
  PlayWith(d, SND_FLAG_LOOPING);
  // The voices are noted now because the records that hold them are freed further down.
  KitChannel cs = SndFmodTestChannel(s), cd = SndFmodTestChannel(d);
  Render(10);
  EXPECT_TRUE(dev->GetPosition(d, &position));
  // Ten mono frames of two bytes each: the position is in bytes, not frames.
  EXPECT_EQ(20u, position);
  // An AddRef'd sound survives one release.
  dev->AddRef(s);
  dev->Release(s);
  EXPECT_NE(nullptr, KitChannelVoice(cs));
  // The first record's last release stops its voice only.
  dev->Release(s);
  EXPECT_EQ(nullptr, KitChannelVoice(cs));
  EXPECT_NE(nullptr, KitChannelVoice(cd));
  // The last one frees the kit sound with its voice.
  dev->Release(d);
  EXPECT_EQ(nullptr, KitChannelVoice(cd));
  KitSystemReport r;
  KitSystemGetReport(SndFmodTestSystem(), &r);
  EXPECT_EQ(0, r.liveChannels);
}

TEST_F(Fmod, LocksWriteThroughAStagingCopyInTwoParts) {
  ASSERT_TRUE(dev->Init());
  SndDeviceSound* s = Constant(SND_FLAG_LOOPING, 8, 0);
  void *p1, *p2;
  uint32_t b1, b2;
  // The sound is 8 frames, 16 bytes long. Eight bytes from offset 12 leave 4 before the end and
  // wrap 4 to the start, so the first part holds frames 6 and 7 and the second frames 0 and 1.
  ASSERT_TRUE(dev->Lock(s, 12, 8, &p1, &b1, &p2, &b2));
  EXPECT_EQ(4u, b1);
  EXPECT_EQ(4u, b2);
  const int16_t a[2] = {100, 200}, b[2] = {300, 400};
  memcpy(p1, a, 4);
  memcpy(p2, b, 4);
  // A second lock while one is open fails.
  void *q1, *q2;
  uint32_t c1, c2;
  EXPECT_FALSE(dev->Lock(s, 0, 2, &q1, &c1, &q2, &c2));
  dev->Unlock(s, p1, b1, p2, b2);
  PlayWith(s, SND_FLAG_LOOPING);
  std::vector<int16_t> out = Render(8);
  const int16_t expect[8] = {300, 400, 0, 0, 0, 0, 100, 200};
  // Every second value is the left channel, one for each mono frame of the sound.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expect[i], out[size_t(i) * 2]) << i;
  dev->Release(s);
}

TEST_F(Fmod, OperationsAssertWhatTheyNeed) {
  // Runs before Init on purpose: no system exists yet.
  EXPECT_ASSERTS(dev->Update(), "s_system");
  ASSERT_TRUE(dev->Init());
  SndDeviceSound* s = Constant(0, 64, 0);
  // The sound exists but was never played, so its channel is still 0.
  EXPECT_ASSERTS(dev->IsPlaying(s), "fmodsound && fmodsound->GetChannel()");
  EXPECT_ASSERTS(dev->Release(nullptr), "fmodsound");
  dev->Release(s);
}

TEST_F(Fmod, NoAudioDriverTurnsSoundOff) {
  // SDL cannot open a driver of this name, so the kit fails to start and Init has to release the
  // system it had created.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_FALSE(dev->Init());
  EXPECT_EQ(nullptr, SndFmodTestSystem());
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST_F(Fmod, TheReportSectionIsAddedOncePerProcess) {
  // Two successful Inits in one process, then a failed assertion that ends it and writes the crash
  // log.
  auto initTwiceAndFail = [this] {
    dev->Init();
    dev->Shutdown();
    dev->Init();
    ASSERT(!"end");
  };
  // The log may already hold text from earlier runs, so only what is added after this size is
  // searched.
  size_t before = TestReadCrashLog().size();
  // EXPECT_EXIT runs the lambda in a child process, so the failed assertion does not end the test
  // program.
  EXPECT_EXIT(initTwiceAndFail(), testing::ExitedWithCode(1), "");
  std::string added = TestReadCrashLog().substr(before);
  size_t first = added.find("DirectSound Device Info");
  ASSERT_NE(std::string::npos, first) << added;
  EXPECT_EQ(std::string::npos, added.find("DirectSound Device Info", first + 1));
  EXPECT_NE(std::string::npos, added.find("Device count = 2")) << added;
}

}  // namespace
