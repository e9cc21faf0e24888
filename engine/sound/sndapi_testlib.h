// The fixture of the sound API's tests: a fake clock, sample and script files
// in a folder of the test's own, and the wrapping device (over the mute
// device) chosen by SndInit for preferences 0..3. Every option goes back to
// its default at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/sound/mp3/mp3api.h"
#include "engine/sound/mp3/testlib/mp3writer.h"
#include "engine/sound/sndapi.h"
#include "engine/sound/sndimp.h"
#include "engine/sound/sndstate.h"
#include "engine/sound/testlib/sndfiles.h"
#include "engine/sound/testlib/sndtestlib.h"
#include "testing/testdir.h"

class SndApiTest : public SndFilesTest {
 protected:
  static uint32_t& Now() {
    static uint32_t now = 10000;
    return now;
  }
  static uint32_t Clock() { return Now(); }

  void SetUp() override {
    Mp3Startup();
    Now() = 10000;
    SndSetTimeSource(Clock);
    SndSetTestDevice(&wrap);
    SndSetDeviceType(SND_DEVICE_MUTE);
    MakeDir();
    Mp3GenOptions o;
    o.mode = 3;
    Write("mono.mp3", Mp3(o, 8));
    Write("long.mp3", Mp3(o, 400));
  }
  void TearDown() override {
    for (HandleRec* h : handles) HandleClose(h);
    handles.clear();
    SndShutdown();
    SndSetTestDevice(nullptr);
    SndSetUpdateHook(nullptr);
    SndSetDeviceType(SND_DEVICE_AUTO);
    SndSetMapCalls(nullptr, nullptr);
    g_snd.hardware3d = 0;
    g_snd.optimizeStereo = 0;
    g_snd.eax = 0;
    g_snd.globalFocus = 0;
    g_snd.active = 1;
    g_snd.mode3d = SND_3D_SOFTWARE;
    SndApplyQuality(SND_QUALITY_DEFAULT);
    g_snd.voiceLimit = 32;
    g_snd.voiceHeadroom = 1.0f;
    for (int32_t& v : g_snd.volume) v = SND_VOLUME_DEFAULT;
    for (SndTypeFade& fade : g_snd.fades) fade = SndTypeFade{};
    for (int i = 0; i < 3; ++i) g_snd.listenerPosition[i] = 0.0f;
    g_snd.listenerForward[0] = g_snd.listenerForward[2] = 0.0f;
    g_snd.listenerForward[1] = 1.0f;
    g_snd.changed3d = g_snd.listenerSet = 0;
    g_snd.lastCommitMs = g_snd.lastFadeMs = 0;
    SndSetTimeSource(nullptr);
  }
  // Plays and keeps the handle (closed at the end).
  HSound Play(const std::string& name, uint32_t flags = 0) {
    HSound h = SndPlay(Path(name).c_str(), flags);
    if (h) handles.push_back(h);
    return h;
  }
  // The clock moves by ms and the update runs.
  static uint32_t Update(uint32_t ms = 20) {
    Now() += ms;
    return SndUpdate();
  }
  // Updates (20 ms of the fake clock each, real time passing) until done.
  static bool UpdateUntil(const std::function<bool()>& done, unsigned ms = 10000) {
    return TestWaitUntil([&] {
      Update();
      return done();
    }, ms);
  }

  SndWrapDevice wrap;
  std::vector<HandleRec*> handles;
};
