// The sound API on the wrapping device (over the mute device) with a fake
// clock: options and their edge cases, start-up, the update's order and its
// error path, shutdown and re-initialisation, fades, headroom, parameters and
// callbacks.
#include "engine/sound/sndapi.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "base/os/ossysinfo.h"
#include "engine/sound/music.h"
#include "engine/sound/sndapi_testlib.h"
#include "engine/sound/sndcache.h"
#include "engine/sound/snddecode.h"
#include "testing/logcapture.h"

namespace {

// Checks the sound API from outside: the tests call its functions, then read g_snd, the counters
// of the wrapping device and the captured log. The SndApiTest fixture supplies that device as
// wrap, and Update moves the fake clock by the given milliseconds before an update is judged.
// Tests that need an open device call SndInit first, and UpdateUntil waits for work of the decode
// thread. The two SndApiUnits tests run without the fixture, so this one puts back the global
// volume it changes.
TEST(SndApiUnits, VolumesConvertAndClamp) {
  // 2000 * log10(0.8) is about -193.8, so the expected value shows that the fraction is dropped,
  // not rounded.
  EXPECT_EQ(SndVolumeToDb(0.8f), -193);
  // The formula alone would give about -4008; so small a volume must count as silence instead.
  EXPECT_EQ(SndVolumeToDb(0.0099f), -10000);
  EXPECT_EQ(SndVolumeToDb(1.0f), 0);
  const int32_t saved = g_snd.volume[1];
  // The power for -10000 is 0.00001, but the getter has to report exactly 0.
  g_snd.volume[1] = -10000;
  EXPECT_EQ(SndGetVolume(1), 0.0f);
  g_snd.volume[1] = saved;
  EXPECT_EQ(SndGetStat(5), 0u);
}

// The decibel table gives exactly the power it stands for, inside its range
// and beyond.
TEST(SndApiUnits, DecibelsToVolumesMatchThePowerEverywhere) {
  // Goes 100 past both -10000 and 0. The comparison is exact, so a table that is merely close
  // would fail.
  for (int32_t db = -10100; db <= 100; ++db)
    ASSERT_EQ(SndDbToVolume(db), std::pow(10.0f, float(db) / 2000.0f)) << db;
  // The extremes leave the range of a float: the low ones give 0 and the high ones infinity, which
  // compares equal to itself.
  for (int32_t db : {INT32_MIN, -2000000, 2000000, INT32_MAX})
    EXPECT_EQ(SndDbToVolume(db), std::pow(10.0f, float(db) / 2000.0f)) << db;
}

TEST_F(SndApiTest, SetVolumeClampsAndResetOptionsRestoresTheDefaults) {
  struct Case {
    float in;
    // 1.5 is clamped to 1, which is 0 dB, and -1 to the minimum; 0.5 gives 2000 * log10(0.5),
    // about -602.
    int32_t db;
  } cases[] = {{1.5f, 0}, {-1.0f, -10000}, {0.5f, -602}, {0.8f, -193}};
  for (const Case& c : cases) {
    SndSetVolume(2, c.in);
    EXPECT_EQ(g_snd.volume[2], c.db) << c.in;
  }
  SndSetVolume(0, 0.1f);
  SndSetGlobalFocus(1);
  SndSetEax(1);
  SndSetQuality(4);
  SndResetOptions();
  EXPECT_EQ(g_snd.volume[0], SND_VOLUME_DEFAULT);
  EXPECT_EQ(SndGetGlobalFocus(), 0u);
  EXPECT_EQ(SndGetEax(), 0u);
  EXPECT_EQ(SndGetQuality(), SND_QUALITY_DEFAULT);
}

TEST_F(SndApiTest, TheFirstUpdateReportsNoTimeAndAStallAtMost200) {
  SndInit(1);
  // Nothing came before the first update, so it sets the baseline and reports 0 ms.
  EXPECT_EQ(Update(0), Now());
  EXPECT_EQ(g_snd.elapsedMs.load(), 0u);
  Update(30);
  EXPECT_EQ(g_snd.elapsedMs.load(), 30u);
  Update(5000);
  EXPECT_EQ(g_snd.elapsedMs.load(), 200u);
}

// Each row asks for a different level from the one before, because an equal level returns early
// and would test nothing. The limits match the presets since the mode is software here.
TEST_F(SndApiTest, QualityIsClampedAndTheSameLevelDoesNothing) {
  struct Case {
    int32_t level;
    uint32_t want;
  } cases[] = {{7, 4}, {-3, 0}, {3, 3}, {1, 1}};
  for (const Case& c : cases) {
    SndSetQuality(c.level);
    EXPECT_EQ(SndGetQuality(), c.want) << c.level;
    EXPECT_EQ(g_snd.voiceLimit, SND_QUALITY_PRESETS[c.want].voiceLimit) << c.level;
  }
  // A marker value: had the second request for level 1 recomputed the limit, the 5 would be
  // overwritten.
  g_snd.voiceLimit = 5;
  SndSetQuality(1);
  EXPECT_EQ(g_snd.voiceLimit, 5u);
}

// 20 two-dimensional voices are below the 28 needed, so the limit is fixed at 28 on every level.
// With 32 the full mode applies, and the limit is the smaller of the preset and the 40
// three-dimensional voices.
TEST_F(SndApiTest, HardwareThreeDFollowsTheDevicesVoices) {
  struct Case {
    int voices2d, voices3d;
    uint32_t mode;
    uint32_t limits[SND_QUALITY_LEVELS];
  } cases[] = {
      {20, 64, SND_3D_HARDWARE_FEW, {28, 28, 28, 28, 28}},
      {32, 40, SND_3D_HARDWARE, {28, 36, 40, 40, 40}},
  };
  for (const Case& c : cases) {
    wrap.voices2d = c.voices2d;
    wrap.voices3d = c.voices3d;
    SndInit(1);
    // Read after SndInit, so the check below counts just the reopening caused by the option.
    const int inits = wrap.inits;
    SndSetHardware3d(1);
    EXPECT_EQ(wrap.inits, inits + 1);  // re-opened
    EXPECT_EQ(g_snd.mode3d.load(), c.mode);
    for (uint32_t q = 0; q < SND_QUALITY_LEVELS; ++q) {
      SndSetQuality(int32_t(q));
      EXPECT_EQ(g_snd.voiceLimit, c.limits[q]) << c.voices2d << " q" << q;
    }
    SndSetHardware3d(0);
    EXPECT_EQ(g_snd.mode3d.load(), SND_3D_SOFTWARE);
    EXPECT_EQ(SndGetEax(), 0u);
    SndShutdown();
    // The loop above ends on the highest level, and SndShutdown doesn't reset it, so the next row
    // would start from there.
    SndSetQuality(int32_t(SND_QUALITY_DEFAULT));
  }
  wrap.voices3d = 16;
  EXPECT_EQ(SndDeviceHasHardware3d(), 0u);  // sound is off: the null device
  SndInit(1);
  EXPECT_EQ(SndDeviceHasHardware3d(), 1u);
  EXPECT_EQ(SndDeviceHasEax(), 0u);
  // The queries ask the device each time, so the new values show without another SndInit.
  wrap.eaxLevel = 2;
  wrap.speakers = 3;
  EXPECT_EQ(SndDeviceHasEax(), 1u);
  EXPECT_EQ(SndDeviceGetSpeakerConfig(), 3);
}

// The rows build on each other: the third stores the position at 25, which the fourth repeats so
// that only its direction differs. The distances are compared squared, 576 against 625, and the
// right-angled turn has a dot product of 0.
TEST_F(SndApiTest, SmallMovesAndTurnsOfTheListenerAreIgnored) {
  SndInit(1);
  struct Case {
    const char* what;
    float position[3], direction[3];
    bool replaced;
  } cases[] = {
      {"a turn by 180 degrees", {0, 0, 0}, {0, -1, 0}, false},
      {"a move of 24 units", {24, 0, 0}, {0, 1, 0}, false},
      {"a move of 25 units", {25, 0, 0}, {0, 1, 0}, true},
      {"a turn by 90 degrees", {25, 0, 0}, {1, 0, 0}, true},
  };
  for (const Case& c : cases) {
    float before[6];
    // 12 bytes are the three floats of a vector; position and direction go side by side into the
    // array.
    std::memcpy(before, g_snd.listenerPosition, 12);
    std::memcpy(before + 3, g_snd.listenerForward, 12);
    // Cleared so that the check shows an ignored placement raising the flag as well.
    g_snd.listenerSet = 0;
    SndSetListener(c.position, c.direction);
    EXPECT_EQ(g_snd.listenerSet, 1u) << c.what;
    const bool replaced = std::memcmp(before, g_snd.listenerPosition, 12) != 0 ||
                          std::memcmp(before + 3, g_snd.listenerForward, 12) != 0;
    EXPECT_EQ(replaced, c.replaced) << c.what;
  }
}

TEST_F(SndApiTest, PreferenceFourIsSilentAndFiveFailsToInit) {
  TestLogCapture log;
  SndSetDeviceType(SND_DEVICE_NONE);
  SndInit(1);
  EXPECT_TRUE(SndIsOff());
  // SND_DEVICE_NONE is above the range the test device covers, and OpenDevice leaves before any
  // Init.
  EXPECT_EQ(wrap.inits, 0);
  HSound h = Play("mono.mp3");
  // A handle still comes back when sound is off; it just isn't active.
  ASSERT_TRUE(h);
  EXPECT_FALSE(SndIsActive(h));
  EXPECT_FALSE(log.Contains(u"Sound failed to init"));
  // An unknown preference also gets the null device, but here OpenDevice goes on to Init, which
  // fails and is logged.
  SndSetDeviceType(5);
  SndInit(1);
  EXPECT_TRUE(SndIsOff());
  EXPECT_EQ(log.Severity(u"Sound failed to init"), 2);
  // A device that fails its own Init does the same.
  SndSetDeviceType(SND_DEVICE_MUTE);
  wrap.initResult = false;
  SndInit(1);
  EXPECT_TRUE(SndIsOff());
}

TEST_F(SndApiTest, ParametersAreStoredAndTheMusicKeysReachTheRequest) {
  const uint32_t count = SndGetParamCount();
  EXPECT_EQ(SndGetParam(0x12345678), 0u);
  EXPECT_FALSE(SndHasParam(0x12345678));
  EXPECT_EQ(SndSetParam(0x12345678, -5), -5);
  EXPECT_EQ(SndGetParamCount(), count + 1);
  // The getter returns the stored bits as unsigned, so -5 reads as 4294967291.
  EXPECT_EQ(SndGetParam(0x12345678), uint32_t(-5));
  SndSetParam(0x12345678, 6);
  // Setting a known key overwrites its record, so the count stays.
  EXPECT_EQ(SndGetParamCount(), count + 1);
  SndSetParam(0xFFFFFFFF, 1);  // keys compared as unsigned values
  EXPECT_EQ(SndGetParam(0xFFFFFFFF), 1u);
  SndSetMusicState(3, 4);
  SndSetMapId(77);
  uint32_t request[6];
  MusicGetRequest(request);
  EXPECT_EQ(request[1], 3u);
  EXPECT_EQ(request[2], 77u);
  EXPECT_EQ(MusicGetStateParam(), 4u);
  // Shutdown frees them; setting still stores after it.
  SndShutdown();
  EXPECT_EQ(SndGetParam(0x12345678), 0u);
  SndSetParam(0x12345678, 9);
  EXPECT_EQ(SndGetParam(0x12345678), 9u);
}

int s_calls = 0;
// Adds its argument to the counter, which proves the argument arrived, then removes its own record
// while still running.
void CountAndUnregister(void* argument) {
  s_calls += int(reinterpret_cast<uintptr_t>(argument));
  SndUnregisterFile(0xC0FFEE);
}

TEST_F(SndApiTest, ACallbackRunsWithItsArgumentAndMayUnregisterItself) {
  s_calls = 0;
  SndInvokeCallback(0xC0FFEE);  // none registered
  SndRegisterFile(CountAndUnregister, 0xC0FFEE, reinterpret_cast<void*>(uintptr_t(5)));
  SndInvokeCallback(0xC0FFEE);
  EXPECT_EQ(s_calls, 5);
  SndInvokeCallback(0xC0FFEE);  // it unregistered itself
  EXPECT_EQ(s_calls, 5);
  // Removing a key that is no longer there must do nothing.
  SndUnregisterFile(0xC0FFEE);
}

TEST_F(SndApiTest, InitHandsTheDeviceReportToTheSystemInformation) {
  wrap.name = "A sound device with a long name";
  wrap.vendor = "A vendor with a long name";
  wrap.voices2d = 8;
  wrap.voices3d = 16;
  wrap.eaxLevel = 2;
  SndInit(1);
  char name[24], text[16];
  uint32_t numbers = 0;
  OsGetSoundInfo(name, text, &numbers);
  // The buffers hold 24 and 16 characters, so 23 and 15 remain beside the terminator.
  EXPECT_STREQ(name, std::string(wrap.name).substr(0, 23).c_str());
  EXPECT_STREQ(text, std::string(wrap.vendor).substr(0, 15).c_str());
  // The EAX level takes the low 4 bits, the 2-D voices start at bit 4 and the 3-D voices at bit
  // 16: 2 + 8 * 16 + 16 * 65536 = 1048706.
  EXPECT_EQ(numbers, 2u | ((8u | 16u << 12) << 4));
  EXPECT_EQ(SndGetParam(SND_PARAM_INIT), 0u);
  EXPECT_TRUE(SndHasParam(SND_PARAM_MAP_ID));
}

std::vector<std::pair<unsigned, int>> s_steps;
SndWrapDevice* s_wrap = nullptr;
// Packs both counters into one number, 100 per device update, which stays unambiguous while there
// are fewer than 100 commits. The hook takes no argument of its own, hence the global pointer to
// the device.
void RecordStep(unsigned step) { s_steps.push_back({step, s_wrap->commits + 100 * s_wrap->updates}); }

TEST_F(SndApiTest, TheUpdateRunsItsStepsInOrderAndCommitsAtTheSixth) {
  SndInit(1);
  s_wrap = &wrap;
  s_steps.clear();
  SndSetUpdateHook(RecordStep);
  const int commits = wrap.commits, updates = wrap.updates;
  Update(500);
  ASSERT_EQ(s_steps.size(), 14u);
  for (unsigned i = 0; i < 14; ++i) EXPECT_EQ(s_steps[i].first, i + 1);
  const int before = commits + 100 * updates;
  for (unsigned i = 0; i < 14; ++i) {
    int want = before;
    if (i + 1 >= 6) want += 1;    // the commit at step 6 (the listener was set at start)
    if (i + 1 >= 13) want += 100;  // the device's update at 13
    EXPECT_EQ(s_steps[i].second, want) << "step " << i + 1;
  }
  // Without a change and within the interval there is no commit on this device.
  s_steps.clear();
  // The first commit cleared listenerSet and nobody has placed the listener since.
  Update(10);
  EXPECT_EQ(wrap.commits, commits + 1);
  // A new listener position commits once the software interval passed.
  const float p[3] = {1000, 0, 0}, d[3] = {0, 1, 0};
  SndSetListener(p, d);
  Update(100);
  EXPECT_EQ(wrap.commits, commits + 2);
  EXPECT_EQ(wrap.lastListener[0], 1000.0f);
}

TEST_F(SndApiTest, ASeriousDeviceErrorTurnsSoundOff) {
  TestLogCapture log;
  SndInit(1);
  Play("long.mp3");
  Play("long.mp3", SND_FLAG_LOOPING);
  ASSERT_TRUE(UpdateUntil([] { return SndLiveCount() == 2; }));
  // The device reports this through CheckError at the end of the next update, which then runs
  // SndShutdown.
  wrap.error = 1;
  Update();
  EXPECT_EQ(log.Severity(u"A serious sound error occurred, turning off sound."), 2);
  EXPECT_TRUE(SndIsOff());
  EXPECT_EQ(SndSoundCount(), 0u);
  EXPECT_EQ(SndLiveCount(), 0u);
  for (HandleRec* h : handles) EXPECT_FALSE(SndIsActive(h));
}

TEST_F(SndApiTest, ShutdownLeavesNothingAliveAndEveryCallAfterItIsHarmless) {
  // The long wait keeps the script alive while its sample and its music play.
  Write("m.scr", SndAsmFile("push 0\nplay\npush 0\npush 0\npush 0\npush 1\nmusic\npush 100000\nwait",
                            {u"long.mp3", u"long.mp3"}));
  SndInit(1);
  Play("long.mp3", SND_FLAG_LOOPING);
  Play("m.scr");
  // A child sample and a music of the script, and a looping sample.
  ASSERT_TRUE(UpdateUntil([] { return SndLiveCount() == 2 && MusicCurrentState() == MUSIC_PLAYING; }));
  SndRegisterFile(CountAndUnregister, 1, nullptr);
  SndShutdown();
  EXPECT_TRUE(SndIsOff());
  EXPECT_EQ(SndSoundCount(), 0u);
  EXPECT_EQ(MusicCount(), 0u);
  EXPECT_EQ(SndCacheEntryCount(), 0u);
  EXPECT_EQ(SndDecodePendingCount() + SndDecodeFinishedCount(), 0u);
  EXPECT_TRUE(SndDecodeThreadEnded(0));
  SndSetMusicState(1, 2);
  SndSetMapId(3);
  // Null outputs are fine here because the shutdown freed the callback under key 1, and a missing
  // key writes nothing.
  SndFindCallback(1, nullptr, nullptr);
  // Every call after it works on the null device.
  Update();
  HSound h = Play("mono.mp3");
  EXPECT_FALSE(SndIsActive(h));
  SndSetSoundVolume(h, 0.5f);
  SndStop(h, 100);
  const float p[3] = {1, 2, 3}, d[3] = {0, 1, 0};
  SndSetListener(p, d);
  SndSetListenerParams(1, 0.3f, 100, 1080);
  SndSetVolume(1, 0.3f);
  SndSetMasterVolume(0.4f);
  SndSetHardware3d(1);
  SndSetOptimizeStereo(1);
  SndSetEax(0);
  SndSetQuality(3);
  SndSetActive(0);
  SndStopAll(100);
  SndResetOptions();
  EXPECT_EQ(SndGetPluginStatus(), 0u);
  EXPECT_EQ(SndGetStat(0), 0u);
  SndShutdown();
  // Neither the device options nor SndResetOptions may reopen the device while sound is off.
  EXPECT_EQ(wrap.inits, 1);
}

TEST_F(SndApiTest, ReinitKeepsScriptCodeAndReopensTheRest) {
  Write("w.scr", SndAsmFile("push 100000\nwait"));
  SndInit(1);
  HSound loop = Play("long.mp3", SND_FLAG_LOOPING);
  HSound script = Play("w.scr");
  ASSERT_TRUE(UpdateUntil([] { return SndLiveCount() == 1 && SndScriptCount() == 1; }));
  // One entry for the looping sample and one for the script; the sample's is dropped by the
  // reopening.
  EXPECT_EQ(SndCacheEntryCount(), 2u);
  SndSetHardware3d(1);
  EXPECT_EQ(wrap.inits, 2);
  EXPECT_EQ(wrap.shutdowns, 1);
  EXPECT_GE(wrap.clearErrors, 1);
  EXPECT_FALSE(SndIsOff());
  EXPECT_FALSE(SndIsActive(loop));
  EXPECT_TRUE(SndIsActive(script));
  EXPECT_EQ(SndScriptCount(), 1u);
  EXPECT_EQ(SndCacheEntryCount(), 1u);  // the script's code stays
  EXPECT_FALSE(SndDecodeThreadEnded(0));  // running again
  // The same flag again changes nothing.
  SndSetHardware3d(1);
  EXPECT_EQ(wrap.inits, 2);
  // A re-initialisation that fails turns sound off.
  TestLogCapture log;
  wrap.initResult = false;
  // The changed option forces a reopening, and the refused Init leads OpenDevice to a full
  // shutdown.
  SndSetOptimizeStereo(1);
  EXPECT_TRUE(log.Contains(u"Sound failed to re-initialize"));
  EXPECT_TRUE(SndIsOff());
}

TEST_F(SndApiTest, TypeFadesMoveInTheVolumeDomainAndTheMasterScalesEveryType) {
  SndInit(1);
  Update(0);
  Update(100);
  for (unsigned t = 0; t < SND_NUM_TYPES; ++t) EXPECT_EQ(g_snd.fades[t].level, 0) << t;
  SndFadeType(1, 0.0f, 1000);
  Update(500);
  // Halfway through, the volume is 0.5, or -602. A fade running in decibels would be far quieter
  // by then.
  EXPECT_EQ(g_snd.fades[1].level, SndVolumeToDb(0.5f));
  EXPECT_EQ(g_snd.fades[1].active, 1u);
  Update(500);
  EXPECT_EQ(g_snd.fades[1].level, SND_VOLUME_SILENT);
  // The fade reached silence in the update before; it takes one more step to be marked inactive.
  Update(100);
  EXPECT_EQ(g_snd.fades[1].level, SND_VOLUME_SILENT);
  EXPECT_EQ(g_snd.fades[1].active, 0u);
  SndFadeType(1, 1.0f, 0);
  SndSetMasterVolume(0.5f);
  Update(100);
  for (unsigned t = 0; t < SND_NUM_TYPES; ++t) EXPECT_EQ(g_snd.fades[t].level, -602) << t;
  // A sound of any type plays at the type's volume plus the master's level.
  EXPECT_EQ(SndComputeVolume(4, 0, 0, 0), SND_VOLUME_DEFAULT - 602);
  // Fades step at most every envelope step of the preset (40 ms at level 2).
  SndFadeType(2, 0.0f, 1000);
  // 20 ms are short of the 40 ms step, so the level holds; the next 20 complete it.
  Update(20);
  EXPECT_EQ(g_snd.fades[2].level, -602);
  Update(20);
  EXPECT_LT(g_snd.fades[2].level, -602);
}

TEST_F(SndApiTest, HeadroomRisesSlowlyAndFallsQuickly) {
  SndInit(1);
  Update(0);
  struct Case {
    float start;
    uint32_t limit, elapsed;
    float want;
  } cases[] = {
      {0.5f, 32, 200, 0.5f + 0.03f * 0.2f},  // nothing plays: rises towards 1
      {0.95f, 32, 200, 0.95f},               // within 0.1 of the target
      {1.0f, 0, 200, 1.0f - 0.5f * 0.2f},    // no voices at all: falls towards 0
      {0.3f, 0, 100, 0.3f - 0.3f * 0.1f},    // by at most the distance
  };
  for (const Case& c : cases) {
    // Both are set straight before the update, which doesn't recompute the limit, so each row sees
    // exactly one headroom step. The times stay within the 200 ms cap.
    g_snd.voiceHeadroom = c.start;
    g_snd.voiceLimit = c.limit;
    Update(c.elapsed);
    EXPECT_NEAR(g_snd.voiceHeadroom, c.want, 1e-6f) << c.start << " " << c.limit;
  }
}

}  // namespace
