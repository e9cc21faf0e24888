// The fixture of the sound tests: the recording device, a fake clock, the
// listener of the start-up parameters (maximum-distance scale 100, default
// range 1080) and sample files in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sound/mp3/testlib/mp3writer.h"
#include "engine/sound/sndcache.h"
#include "engine/sound/sndimp.h"
#include "engine/sound/sndstate.h"
#include "engine/sound/testlib/sndfiles.h"
#include "engine/sound/testlib/sndtestlib.h"
#include "testing/testdir.h"

class SndTest : public SndFilesTest {
 protected:
  static uint32_t s_clock;
  static uint32_t Clock() { return s_clock; }

  void SetUp() override {
    Mp3Startup();
    SndSetCurrentDevice(&dev);
    SndSetTimeSource(Clock);
    s_clock = 10000;
    SndCategoryDestroyAll();
    SndCacheSetBudget(64u << 20);
    g_snd.maxDistanceScaleSq = 100.0f * 100.0f;
    g_snd.rangeSq = (100.0f * 1080.0f) * (100.0f * 1080.0f);
    SetListener(0.0f);
    g_snd.active = 1;
    g_snd.globalFocus = 0;
    MakeDir();
    Mp3GenOptions o;
    o.mode = 3;  // mono
    Write("mono.mp3", Mp3(o, 8));
    o.mode = 0;
    Write("stereo.mp3", Mp3(o, 8));
  }
  void TearDown() override {
    for (HSound h : handles) HandleClose(h);
    handles.clear();
    SndDestroyAllSounds();
    SndCacheShutdown();
    SndDecodeShutdown();
    SndCategoryDestroyAll();
    SndSetTimeSource(nullptr);
    SndSetCurrentDevice(nullptr);
    ResetState();
  }
  static void ResetState() {
    g_snd.maxDistanceScaleSq = 0.0f;
    g_snd.rangeSq = 0.0f;
    SetListener(0.0f);
    g_snd.active = 1;
    g_snd.globalFocus = 0;
    g_snd.changed3d = 0;
    g_snd.voiceHeadroom = 1.0f;
    for (unsigned t = 0; t < SND_NUM_TYPES; ++t) g_snd.volume[t] = SND_VOLUME_DEFAULT;
    for (SndTypeFade& fade : g_snd.fades) fade = SndTypeFade{};
  }
  void LoadCategories(const std::string& text) {
    Write("cat.ini", text);
    SndLoadCategories(Path("cat.ini").c_str());
  }
  static void SetListener(float x) {
    g_snd.listenerPosition[0] = x;
    g_snd.listenerPosition[1] = 0.0f;
    g_snd.listenerPosition[2] = 0.0f;
  }
  // Runs decode passes and cache steps until nothing is pending.
  static void Settle() {
    TestWaitUntil([] {
      SndDecodeRunTasks();
      SndCacheUpdatePending();
      return SndCachePendingCount() == 0;
    }, 5000);
  }
  // Plays and keeps the handle (closed at the end of the test).
  HSound Play(const std::string& name, uint32_t flags = 0) {
    HSound h = SndPlay(Path(name).c_str(), flags);
    Settle();
    if (h) handles.push_back(h);
    return h;
  }
  HSound Play3d(const std::string& name, uint32_t flags, float x, float range = 0.0f) {
    const float position[3] = {x, 0.0f, 0.0f};
    HSound h = SndPlay3d(Path(name).c_str(), flags, position, range);
    Settle();
    if (h) handles.push_back(h);
    return h;
  }
  // Closes a kept handle now.
  void Close(HSound h) {
    for (size_t i = 0; i < handles.size(); ++i)
      if (handles[i] == h) handles.erase(handles.begin() + long(i));
    HandleClose(h);
  }

  SndTestDevice dev;
  std::vector<HSound> handles;
};
