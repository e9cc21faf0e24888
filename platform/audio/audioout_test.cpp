// The output through SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "base/os/osinput.h"
#include "platform/audio/audio.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"
#include "platform/window/window.h"
#include "testing/testdir.h"

namespace {

struct Output : testing::Test {
  AudioMixer* mixer = AudioMixerCreate();
  AudioOutput* output = nullptr;
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    output = AudioOutputOpen(mixer, 1024, 2);
    ASSERT_NE(nullptr, output);
  }
  void TearDown() override {
    AudioOutputClose(output);
    AudioMixerDestroy(mixer);
  }
  // A 100 ms one-shot (stereo, 44100 Hz) playing on a voice of its own.
  AudioVoice* Play100ms() {
    std::vector<int16_t> samples(2 * 4410, 8000);
    AudioBuffer* b = AudioBufferCreate(mixer, 2, 44100, uint32_t(samples.size() * 2),
                                       samples.data());
    AudioVoice* v = AudioVoiceCreate(mixer, b);
    AudioBufferRelease(b);
    AudioVoicePlay(v, 0, false);
    return v;
  }
};

TEST_F(Output, ASoundPlaysToItsEndAndClosingEndsTheThread) {
  EXPECT_STREQ("dummy", AudioOutputDriverName(output));
  AudioVoice* v = Play100ms();
  EXPECT_TRUE(TestWaitUntil([&] { return !AudioVoiceIsPlaying(v); }));
  EXPECT_EQ(4410u * 4, AudioVoiceGetCursor(v));
  AudioVoiceDestroy(v);
  // Closing joins the output thread (ThreadWaitClose) and gives back audio.
  AudioOutputClose(output);
  output = nullptr;
  EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_AUDIO));
  // It opens again.
  output = AudioOutputOpen(mixer, 512, 4);
  ASSERT_NE(nullptr, output);
}

// The window layer starts and stops only its own share of SDL: a desktop
// started and stopped while the output is open leaves audio running.
TEST_F(Output, ADesktopStartedAndStoppedLeavesAudioRunning) {
  WinSoftReset();
  OsInputResetForTest();
  WinSdlUseOffscreen();
  WinSdlInstall();
  WinCreateInfo info;
  info.proc = [](HWindow w, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
    if (m == WM_CREATE || m == WM_DESTROY) return 0;
    return WinDefWindowProc(w, m, wp, lp);
  };
  HWindow w = WinCreate(info);
  ASSERT_NE(nullptr, w);
  EXPECT_TRUE(WinSdlIsStarted());
  EXPECT_TRUE(WinDestroy(w));
  EXPECT_FALSE(WinSdlIsStarted());
  WinSetBackend(nullptr);
  WinSoftReset();
  OsInputResetForTest();
  EXPECT_NE(0u, SDL_WasInit(SDL_INIT_AUDIO));
  AudioVoice* v = Play100ms();
  EXPECT_TRUE(TestWaitUntil([&] { return !AudioVoiceIsPlaying(v); }));
  AudioVoiceDestroy(v);
}

TEST(OutputNoDevice, WithoutAnAudioDeviceOpenFails) {
  // A driver that does not exist stands for a machine without audio.
  setenv("SDL_AUDIODRIVER", "none-such", 1);
  AudioMixer* mixer = AudioMixerCreate();
  EXPECT_EQ(nullptr, AudioOutputOpen(mixer, 1024, 2));
  EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_AUDIO));
  AudioMixerDestroy(mixer);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
