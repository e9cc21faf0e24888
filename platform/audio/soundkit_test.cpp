// The sound-kit stand-in in manual mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/audio/soundkit.h"
#include "platform/audio/standin.h"

namespace {

// Checks the sound kit by rendering its output and reading the samples, with a new initialised
// system in manual mode for each fixture test. Sounds hold one constant value, so the first
// rendered sample shows the gain, the number of voices mixed or silence. Time moves on by the
// frames the tests render, which is how they bring a sound to its end. The two tests at the bottom
// make their own systems, one with a driver that does not exist and one outside manual mode.
struct Kit : testing::Test {
  KitSystem* sys = nullptr;
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioStandInSetManual(true);
    ASSERT_TRUE(KitSystemCreate(&sys));
    ASSERT_TRUE(KitSystemInit(sys, 128, 0));
  }
  void TearDown() override {
    KitSystemRelease(sys);
    AudioStandInSetManual(false);
  }
  KitSound* Sound(uint32_t mode, uint32_t frames, int16_t value) {
    // The samples are gone when this returns, so the tests rely on the sound keeping its own copy.
    std::vector<int16_t> data(frames, value);
    KitCreateInfo info{KIT_CREATE_INFO_SIZE, frames * 2, 1, 44100, KIT_FORMAT_PCM16};
    KitSound* s = nullptr;
    EXPECT_TRUE(KitSystemCreateSound(sys, data.data(), mode, &info, &s));
    return s;
  }
  std::vector<int16_t> Render(uint32_t frames) { return AudioStandInRender(frames); }
};

TEST_F(Kit, TwoDriversWithEqualCaps) {
  int count = 0;
  ASSERT_TRUE(KitSystemGetNumDrivers(sys, &count));
  ASSERT_EQ(2, count);
  char name[128];
  ASSERT_TRUE(KitSystemGetDriverName(sys, 0, name, sizeof(name)));
  EXPECT_STREQ("Primary Sound Driver", name);
  ASSERT_TRUE(KitSystemGetDriverName(sys, 1, name, sizeof(name)));
  EXPECT_EQ(AudioStandInDeviceName(), name);
  KitCaps a, b;
  ASSERT_TRUE(KitSystemGetDriverCaps(sys, 0, &a));
  ASSERT_TRUE(KitSystemGetDriverCaps(sys, 1, &b));
  EXPECT_EQ(0u, a.flags);
  EXPECT_EQ(8000, a.minFrequency);
  EXPECT_EQ(48000, a.maxFrequency);
  EXPECT_EQ(2, a.speakerMode);
  // Comparing raw bytes works because the struct is four 4-byte fields with no padding.
  EXPECT_EQ(0, memcmp(&a, &b, sizeof(a)));
  EXPECT_FALSE(KitSystemGetDriverName(sys, 2, name, sizeof(name)));
  // Starting from -1 means the zeros must come from the call.
  int h2 = -1, h3 = -1, total = -1;
  ASSERT_TRUE(KitSystemGetHardwareChannels(sys, &h2, &h3, &total));
  EXPECT_EQ(0, h2 + h3 + total);
}

TEST_F(Kit, OutputTypesAndSettingsBeforeInit) {
  // The fixture's system is already initialised and would refuse these settings, so a second one
  // is made.
  KitSystem* other = nullptr;
  ASSERT_TRUE(KitSystemCreate(&other));
  EXPECT_TRUE(KitSystemSetOutput(other, KIT_OUTPUT_WINMM));
  EXPECT_TRUE(KitSystemSetOutput(other, KIT_OUTPUT_ASIO));
  // The refused type must not replace ASIO, which the report confirms below.
  EXPECT_FALSE(KitSystemSetOutput(other, 3));
  EXPECT_TRUE(KitSystemSetMixBuffer(other, 512, 6));
  ASSERT_TRUE(KitSystemInit(other, 128, 0));
  EXPECT_FALSE(KitSystemSetMixBuffer(other, 1024, 4));  // only before Init
  KitSystemReport r;
  KitSystemGetReport(other, &r);
  EXPECT_EQ(KIT_OUTPUT_ASIO, r.output);
  EXPECT_EQ(512u, r.mixSamples);
  EXPECT_EQ(6, r.mixBuffers);
  KitSystemRelease(other);
}

TEST_F(Kit, PlayAlwaysGetsAChannelAndEndedHandlesGoStale) {
  // 0x1849 is raw, memory, software, 2-D and loop off.
  KitSound* once = Sound(0x1849, 4, 100);
  std::vector<KitChannel> channels;
  // 300 plays go well past the 128 given to KitSystemInit. Nothing is rendered in between, so none
  // has ended and each needs its own slot.
  for (int i = 0; i < 300; ++i) {
    KitChannel c = 0;
    ASSERT_TRUE(KitSystemPlaySound(sys, once, false, &c)) << i;
    channels.push_back(c);
  }
  // 8 frames run past the 4-frame sound and end every channel.
  Render(8);
  bool playing = true;
  EXPECT_TRUE(KitChannelIsPlaying(channels[0], &playing));
  EXPECT_FALSE(playing);
  // A new play reuses an ended slot; the old handle then answers false.
  KitChannel c = 0;
  ASSERT_TRUE(KitSystemPlaySound(sys, once, true, &c));
  EXPECT_FALSE(KitChannelIsPlaying(channels[0], &playing));
  EXPECT_FALSE(KitChannelSetVolume(channels[0], 1.0f));
  ASSERT_TRUE(KitChannelIsPlaying(c, &playing));
  EXPECT_TRUE(playing);  // paused counts as playing
  KitSoundRelease(once);
}

TEST_F(Kit, ReleasingASoundStopsItsChannels) {
  // 0x184A is the same mode with loop normal in place of loop off, so the channels do not end by
  // themselves.
  KitSound* loop = Sound(0x184A, 64, 1000);
  KitChannel a = 0, b = 0;
  ASSERT_TRUE(KitSystemPlaySound(sys, loop, false, &a));
  ASSERT_TRUE(KitSystemPlaySound(sys, loop, false, &b));
  // Two voices of 1000 add up to 2000.
  EXPECT_EQ(2000, Render(4)[0]);
  KitSoundRelease(loop);
  EXPECT_EQ(nullptr, KitChannelVoice(a));
  EXPECT_EQ(nullptr, KitChannelVoice(b));
  EXPECT_EQ(0, Render(4)[0]);
}

TEST_F(Kit, ThreeDChangesWaitForTheUpdate) {
  // 0x81852 is world relative, raw, memory, software, 3-D and loop normal.
  KitSound* loop = Sound(0x81852, 64, 8000);
  KitChannel c = 0;
  ASSERT_TRUE(KitSystemPlaySound(sys, loop, true, &c));
  ASSERT_TRUE(KitChannelSet3dMinMaxDistance(c, 10.0f, 1000.0f));
  ASSERT_TRUE(KitChannelSetPaused(c, false));  // unpausing applies them
  EXPECT_EQ(8000, Render(4)[0]);
  const float far[3] = {0, 20, 0}, zero[3] = {0, 0, 0};
  ASSERT_TRUE(KitChannelSet3dAttributes(c, far, zero));
  // The new position is stored but not yet sent, so the level is unchanged.
  EXPECT_EQ(8000, Render(4)[0]);
  ASSERT_TRUE(KitSystemUpdate(sys));
  EXPECT_EQ(4000, Render(4)[0]);  // 10 / (10 + 10)
  // Values that are not numbers are refused and change nothing.
  const float nan[3] = {std::nanf(""), 0, 0};
  EXPECT_FALSE(KitChannelSet3dAttributes(c, nan, zero));
  EXPECT_FALSE(KitSystemSetListener(sys, 0, nan, zero, zero, zero));
  EXPECT_FALSE(KitChannelSetPan(c, std::nanf("")));
  EXPECT_FALSE(KitChannelSetFrequency(c, std::nanf("")));
  ASSERT_TRUE(KitChannelSetVolume(c, std::nanf("")));  // silence
  EXPECT_EQ(0, Render(4)[0]);
  ASSERT_TRUE(KitChannelSetVolume(c, 1.0f));
  // An update would send anything the refused calls had left behind; the level returning to 4000
  // shows they left nothing.
  ASSERT_TRUE(KitSystemUpdate(sys));
  EXPECT_EQ(4000, Render(4)[0]);
  // Loop counts: -1 and 0 only.
  EXPECT_FALSE(KitChannelSetLoopCount(c, 3));
  EXPECT_TRUE(KitChannelSetLoopCount(c, 0));
  // 100 frames carry the 64-frame sound past its end, where a loop count of 0 stops it.
  Render(100);
  bool playing = true;
  ASSERT_TRUE(KitChannelIsPlaying(c, &playing));
  EXPECT_FALSE(playing);
  KitSoundRelease(loop);
}

TEST(KitOutput, NoAudioDriverMeansNoSystem) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  KitSystem* sys = nullptr;
  EXPECT_FALSE(KitSystemCreate(&sys));
  EXPECT_EQ(nullptr, sys);
  // Puts a working driver back for the tests that follow in this process.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(KitOutput, OpensTheOutputOutsideManualMode) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  KitSystem* sys = nullptr;
  ASSERT_TRUE(KitSystemCreate(&sys));
  // Outside manual mode these values go to a real output on the dummy driver: 10 buffers of 1024
  // samples.
  ASSERT_TRUE(KitSystemSetMixBuffer(sys, 1024, 10));
  ASSERT_TRUE(KitSystemInit(sys, 128, 0));
  EXPECT_TRUE(KitSystemRelease(sys));
}

}  // namespace
