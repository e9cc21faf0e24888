// The room effect blended from room sounds' presets, and the occlusion of 3-D
// sounds through a fake line-of-sight query.
#include "engine/sound/sndroom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/sound/sndimp_testlib.h"
#include "testing/logcapture.h"

namespace {

class SndRoomTest : public SndTest {
 protected:
  void SetUp() override {
    SndTest::SetUp();
    SndRoomEffectFree();
    g_snd.eax = 1;
  }
  void TearDown() override {
    SndTest::TearDown();
    SndRoomEffectFree();
    g_snd.eax = 0;
  }
  void LoadRooms(const std::string& text) {
    Write("rooms.ini", text);
    ASSERT_EQ(SndLoadRoomEffects(Path("rooms.ini").c_str()), 1u);
  }
  // A script sound that marks itself as a room sound with the preset index.
  HSound RoomSound(int index) {
    Write("room" + std::to_string(index) + ".scr",
          SndAsmFile("push " + std::to_string(index) + "\nroom\npush 100000\nwait"));
    HSound h = Play("room" + std::to_string(index) + ".scr");
    SndUpdateScripts();
    return h;
  }
};

TEST_F(SndRoomTest, OneRoomSoundAtFullVolumeGivesItsPresetClamped) {
  LoadRooms("[first]\nRoomEffect = -500\nDecayTime = 30\nReflectionsPan = 0.5, 2, -3\n"
            "AirAbsorptionHF = -50\n");
  RoomSound(0);
  SndRoomEffectUpdate();
  SndRoomEffect want = *SndRoomEffectPreset(0);
  EXPECT_EQ(want.decayTime, 30.0f);  // as loaded
  want.decayTime = 20.1f;
  want.reflectionsPan[1] = 1.0f;
  want.reflectionsPan[2] = -1.0f;
  const SndRoomEffect* got = SndRoomEffectCurrent();
  EXPECT_EQ(got->room, -500);
  EXPECT_EQ(got->roomHF, -100);  // the default
  EXPECT_FLOAT_EQ(got->decayTime, 20.1f);
  EXPECT_FLOAT_EQ(got->reflectionsPan[0], 0.5f);
  EXPECT_FLOAT_EQ(got->reflectionsPan[1], 1.0f);
  EXPECT_FLOAT_EQ(got->reflectionsPan[2], -1.0f);
  EXPECT_FLOAT_EQ(got->airAbsorptionHF, -50.0f);
  for (unsigned i = 0; i < sizeof(want) / 4; ++i) {
    const char* a = reinterpret_cast<const char*>(&want) + 4 * i;
    const char* b = reinterpret_cast<const char*>(got) + 4 * i;
    if (i == 0 || i == 1 || i == 2 || i == 7 || i == 16) {  // integers: exact
      EXPECT_EQ(std::memcmp(a, b, 4), 0) << "field " << i;
      continue;
    }
    float fa, fb;
    std::memcpy(&fa, a, 4);
    std::memcpy(&fb, b, 4);
    EXPECT_NEAR(fa, fb, 1e-5f * (std::fabs(fa) + 1.0f)) << "field " << i;
  }
}

TEST_F(SndRoomTest, BlendsAreClampedAndNeverOverflow) {
  SndRoomEffect big = SND_ROOM_EFFECT_DEFAULT;
  big.room = 2147483647;
  big.reflections = -2147483647 - 1;
  big.reverb = 2147483647;
  SndRoomEffect loud = SND_ROOM_EFFECT_DEFAULT;
  loud.room = -100;
  loud.decayTime = 15.0f;
  struct Case {
    const char* what;
    std::vector<const SndRoomEffect*> presets;
    std::vector<float> weights;
    int32_t room, reflections, reverb;
    float decayTime;
  } cases[] = {
      {"no sounds: the minimum", {}, {}, -10000, -10000, -10000, 0.1f},
      {"weights over 1 are clamped", {&loud, &loud}, {1.0f, 1.0f}, 0, 1000, 2000, 20.1f},
      {"half a weight", {&loud}, {0.5f}, -5050, -10000 + 3699, -10000 + 5100, 0.1f + 0.5f * 14.9f},
      {"extreme integers at weight 1", {&big}, {1.0f}, 0, -10000, 2000, 1.49f},
      {"four extremes", {&big, &big, &big, &big}, {1.0f, 1.0f, 1.0f, 1.0f}, 0, -10000, 2000,
       0.1f + 4 * 1.39f},
  };
  for (const Case& c : cases) {
    SndRoomEffect result;
    SndRoomEffectBlend(c.presets.data(), c.weights.data(), unsigned(c.presets.size()), &result);
    EXPECT_EQ(result.room, c.room) << c.what;
    EXPECT_EQ(result.reflections, c.reflections) << c.what;
    EXPECT_EQ(result.reverb, c.reverb) << c.what;
    EXPECT_NEAR(result.decayTime, c.decayTime, 1e-4f) << c.what;
  }
}

TEST_F(SndRoomTest, AnIndexBeyondThePresetsIsLeftOutAndLoggedOnce) {
  LoadRooms("[a]\nRoomEffect = -300\n");
  TestLogCapture log;
  RoomSound(5);
  RoomSound(-1);
  SndRoomEffectUpdate();
  SndRoomEffectUpdate();
  int lines = 0;
  for (const std::u16string& line : log.Messages())
    lines += line.find(u"room effect preset 5 ") != std::u16string::npos;
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(log.Contains(u"room effect preset -1 "));
  EXPECT_EQ(SndRoomEffectCurrent()->room, -10000);  // nothing blended: the minimum
  // A valid one behind them is blended.
  RoomSound(0);
  SndRoomEffectUpdate();
  EXPECT_EQ(SndRoomEffectCurrent()->room, -300);
}

TEST_F(SndRoomTest, ADestroyedSoundLeavesTheListAndOffSwitchesTheRoomOff) {
  LoadRooms("[a]\nRoomEffect = -300\n[b]\nRoomEffect = -700\n");
  HSound a = RoomSound(0);
  RoomSound(1);
  Close(a);
  SndRoomEffectUpdate();
  EXPECT_EQ(SndRoomEffectCurrent()->room, -700);
  SndRoomEffectOff();
  EXPECT_EQ(SndRoomEffectCurrent()->room, -10000);
  EXPECT_EQ(SndRoomEffectCurrent()->roomHF, 0);
  EXPECT_EQ(SndRoomEffectCurrent()->reverb, 200);
}

TEST_F(SndRoomTest, ProfilesAppendInFileOrderWithDefaults) {
  TestLogCapture log;
  EXPECT_EQ(SndLoadRoomEffects(nullptr), 0u);
  EXPECT_EQ(SndLoadRoomEffects(u""), 0u);
  EXPECT_EQ(SndLoadRoomEffects(Path("none.ini").c_str()), 0u);
  EXPECT_TRUE(log.Contains(u"Sound: Failed to load eax init file "));
  LoadRooms("[zeta]\nRoomEffect = -1\n[alpha]\nRoomEffect = -2\nReverbPan = 0.1, 0.2, 0.3\n"
            "[mid]\nRoomEffect = -3\n");
  ASSERT_EQ(SndRoomEffectPresetCount(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SndRoomEffectPreset(unsigned(i))->room, -1 - i);
  const SndRoomEffect* alpha = SndRoomEffectPreset(1);
  EXPECT_FLOAT_EQ(alpha->reverbPan[0], 0.1f);
  EXPECT_FLOAT_EQ(alpha->reverbPan[2], 0.3f);
  const SndRoomEffect* mid = SndRoomEffectPreset(2);
  EXPECT_EQ(mid->roomHF, -100);
  EXPECT_FLOAT_EQ(mid->reverbPan[0], 1.0f);
  EXPECT_FLOAT_EQ(mid->decayTime, 1.49f);
  // A second load appends; a failed one still reports the earlier presets.
  EXPECT_EQ(SndLoadRoomEffects(Path("none.ini").c_str()), 0u);
  LoadRooms("[x]\n");
  EXPECT_EQ(SndRoomEffectPresetCount(), 4u);
}

// --- occlusion

int s_queries = 0;
bool s_occluded = false;
bool s_map = true;
bool FakeMapIsCreated() { return s_map; }
bool FakeQuerySight(const float* a, const float*, uint32_t flags, float* hit, float radius) {
  ++s_queries;
  EXPECT_EQ(flags, 0x1Cu);
  EXPECT_EQ(radius, 0.0f);
  EXPECT_FLOAT_EQ(a[2], -120.0f);  // the ear above the listener (up is -z)
  if (!s_occluded) return false;
  *hit = 0.5f;
  return true;
}

class SndOcclusionTest : public SndRoomTest {
 protected:
  void SetUp() override {
    SndRoomTest::SetUp();
    SndSetMapCalls(FakeMapIsCreated, FakeQuerySight);
    SndApplyQuality(3);
    s_queries = 0;
    s_occluded = true;
    s_map = true;
    g_snd.elapsedMs = 100;
  }
  void TearDown() override {
    SndSetMapCalls(nullptr, nullptr);
    SndApplyQuality(SND_QUALITY_DEFAULT);
    g_snd.elapsedMs = 0;
    SndRoomTest::TearDown();
  }
  struct Source {
    SndSourceEffect effect;
    float target = 1.0f;
    float next = 0.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
    Source(float distance) {
      SndSourceEffectDefault(&effect);
      position[2] = -120.0f + distance;  // straight below the ear
    }
  };
  static void Compute(Source* s, int32_t roomLevel = -200) {
    SndComputeOcclusion(s->position, roomLevel, &s->effect, &s->target, &s->next);
  }
};

TEST_F(SndOcclusionTest, DistanceDecidesWhetherAndHowMuchASoundIsOccluded) {
  struct Case {
    const char* what;
    float distance;
    int32_t occlusion;
    int queries;
  } cases[] = {
      {"240 units: never occluded", 240.0f, 0, 0},
      {"just beyond 240 units", 240.01f, -796, 1},  // 0.4 less a hair of distance
      {"at 5995 units", 5995.0f, -1397, 1},
      {"farther", 20000.0f, -1397, 1},
  };
  for (const Case& c : cases) {
    s_queries = 0;
    Source s(c.distance);
    Compute(&s);
    EXPECT_EQ(s.effect.occlusion, c.occlusion) << c.what;
    EXPECT_EQ(s_queries, c.queries) << c.what;
    EXPECT_EQ(s.effect.room, -200) << c.what;
    EXPECT_EQ(s.effect.roomHF, -200) << c.what;
  }
  Source near(240.01f);
  Compute(&near);
  EXPECT_NEAR(near.target, 0.4f, 0.001f);
}

TEST_F(SndOcclusionTest, NoMapNoRoomEffectOrLowQualityMeansNoQuery) {
  struct Case {
    const char* what;
    bool map, installed;
    uint32_t eax, quality;
  } cases[] = {
      {"no map", false, true, 1, 3},
      {"no map calls", true, false, 1, 3},
      {"room effect off", true, true, 0, 3},
      {"quality 2", true, true, 1, 2},
  };
  for (const Case& c : cases) {
    s_queries = 0;
    s_map = c.map;
    SndSetMapCalls(c.installed ? FakeMapIsCreated : nullptr, c.installed ? FakeQuerySight : nullptr);
    g_snd.eax = c.eax;
    SndApplyQuality(c.quality);
    Source s(3000.0f);
    Compute(&s);
    EXPECT_EQ(s_queries, 0) << c.what;
    EXPECT_EQ(s.effect.occlusion, 0) << c.what;
    EXPECT_EQ(s.next, 0.0f) << c.what;  // due again at the next update
    EXPECT_EQ(s.effect.room, c.eax ? -200 : -10000) << c.what;
  }
}

TEST_F(SndOcclusionTest, AVisibleSoundRisesAtHalfAGainPerSecond) {
  Source s(6000.0f);
  Compute(&s);
  ASSERT_EQ(s.effect.occlusion, -1397);
  s_occluded = false;
  s_clock += 2100;  // the next check is due
  int updates = 0;
  while (s.effect.occlusion < 0 && updates < 100) {
    SndOcclusionBeginUpdate();
    Compute(&s);
    s_clock += 100;
    ++updates;
  }
  EXPECT_EQ(s.effect.occlusion, 0);
  EXPECT_LE(updates, 16);  // 1.6 s of 100 ms updates
  EXPECT_GE(updates, 15);
  EXPECT_EQ(s.target, 1.0f);
}

TEST_F(SndOcclusionTest, TheFloorKeepsEveryOcclusionBelowIt) {
  // (SndOcclusionFloorStart, the scripts' call, is a recording fake in this
  // executable: the fade starts here as it does there.)
  SndTypeFadeStart(&g_snd.fades[SND_FADE_ROOM_EFFECT], 0.5f, 0);
  SndOcclusionBeginUpdate();
  EXPECT_EQ(g_snd.fades[SND_FADE_ROOM_EFFECT].level, -602);
  for (float distance : {100.0f, 1000.0f, 10000.0f}) {
    Source s(distance);
    s_occluded = distance > 5000.0f;
    Compute(&s);
    EXPECT_LE(s.effect.occlusion, -602) << distance;
  }
  SndTypeFadeStart(&g_snd.fades[SND_FADE_ROOM_EFFECT], 1.0f, 0);
  SndOcclusionBeginUpdate();
}

TEST_F(SndOcclusionTest, BeyondFirstChecksThreeChecksAnUpdate) {
  std::vector<Source> old(10, Source(3000.0f));
  for (Source& s : old) Compute(&s);  // first checks: every one
  EXPECT_EQ(s_queries, 10);
  s_clock += 2100;
  SndOcclusionBeginUpdate();
  s_queries = 0;
  for (Source& s : old) Compute(&s);
  EXPECT_EQ(s_queries, int(SND_OCCLUSION_CHECKS));
  EXPECT_EQ(SndOcclusionCheckCount(), SND_OCCLUSION_CHECKS);
  // New sounds are checked beyond the three.
  std::vector<Source> fresh(4, Source(3000.0f));
  for (Source& s : fresh) Compute(&s);
  EXPECT_EQ(s_queries, int(SND_OCCLUSION_CHECKS) + 4);
  // The next update serves the rest.
  SndOcclusionBeginUpdate();
  s_queries = 0;
  for (Source& s : old) Compute(&s);
  EXPECT_EQ(s_queries, 3);
}

}  // namespace
