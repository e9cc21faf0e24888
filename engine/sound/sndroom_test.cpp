// The room effect blended from room sounds' presets, and the occlusion of 3-D
// sounds through a fake line-of-sight query.
#include "engine/sound/sndroom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/random.h"
#include "engine/sound/sndimp_testlib.h"
#include "testing/logcapture.h"

namespace {

// Checks the blend of room presets and the occlusion of 3-D sounds on the shared engine state
// g_snd. The room tests load presets from ini text, start script sounds that raise the room
// signal, call SndRoomEffectUpdate and read the result with SndRoomEffectCurrent. The occlusion
// tests add a fake map whose answers come from s_map and s_occluded and whose queries are counted
// in s_queries. Their time comes from s_clock and g_snd.elapsedMs, and SndOcclusionBeginUpdate has
// to run before each new round of checks. The last test drives real voices and pins a digest of
// their state.
class SndRoomTest : public SndTest {
 protected:
  void SetUp() override {
    SndTest::SetUp();
    // Loading appends to the presets, so any left from before would shift the indices that the
    // tests count from 0.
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
    // The 1 means success and not the number of presets: texts with several sections are loaded
    // through here too. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(SndLoadRoomEffects(Path("rooms.ini").c_str()), 1u);
  }
  // A script sound that marks itself as a room sound with the preset index.
  HSound RoomSound(int index) {
    // The script raises its signal with the index and then waits, so the sound is still alive when
    // the test updates the blend.
    Write("room" + std::to_string(index) + ".scr",
          SndAsmFile("push " + std::to_string(index) + "\nroom\npush 100000\nwait"));
    HSound h = Play("room" + std::to_string(index) + ".scr");
    // The script has to run as far as its room instruction before the sound is on the room list.
    SndUpdateScripts();
    return h;
  }
};

// At weight 1 the blend gives back the preset itself, so what differs is the clamping: decay 30
// becomes 20.1, pan 2 becomes 1 and pan -3 becomes -1. The stored preset keeps its loaded values.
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
  // Compares the records as 4-byte words. The integer fields are named by word index, so a field
  // added or moved in SndRoomEffect changes the list below.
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
    // The float fields go through the blend's arithmetic and may be rounded. The tolerance grows
    // with the value, and the added 1 keeps it above zero for a field that is 0.
    EXPECT_NEAR(fa, fb, 1e-5f * (std::fabs(fa) + 1.0f)) << "field " << i;
  }
}

// The expected values follow minimum + sum of weight * (preset - minimum), then the clamp. Half of
// loud's room is -10000 + 0.5 * 9900 = -5050; two at full weight reach 9800 and are clamped to 0.
TEST_F(SndRoomTest, BlendsAreClampedAndNeverOverflow) {
  SndRoomEffect big = SND_ROOM_EFFECT_DEFAULT;
  big.room = 2147483647;
  // Written as a subtraction because 2147483648 does not fit an int, so the lowest value cannot be
  // written as one negated int literal. Subtracting the minimum from room's 2147483647 would
  // overflow 32 bits as well.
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

// With one preset loaded, 5 and -1 are both out of range. Neither adds to the blend, and a second
// update with the same sounds does not log again.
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
  // Only the second sound counts now. With both at full weight the sum would be -10000 + 9700 +
  // 9300, which is clamped to 0.
  EXPECT_EQ(SndRoomEffectCurrent()->room, -700);
  SndRoomEffectOff();
  EXPECT_EQ(SndRoomEffectCurrent()->room, -10000);
  // The record for the switched-off room has roomHF 0, while a preset loaded without that key gets
  // -100.
  EXPECT_EQ(SndRoomEffectCurrent()->roomHF, 0);
  EXPECT_EQ(SndRoomEffectCurrent()->reverb, 200);
}

TEST_F(SndRoomTest, TheBlendFollowsItsSoundsFromUpdateToUpdate) {
  LoadRooms("[a]\nRoomEffect = -500\nDecayTime = 3\n[b]\nRoomEffect = -900\nDecayTime = 5\n");
  HSound a = RoomSound(0);
  SndRoomEffectUpdate();
  EXPECT_EQ(SndRoomEffectCurrent()->room, -500);
  SndSetSoundVolume(a, 0.5f);  // the weight follows the own volume
  SndRoomEffectUpdate();
  const SndRoomEffect half = *SndRoomEffectCurrent();
  // Half the volume is half the weight: -10000 + 0.5 * 9500 = -5250.
  EXPECT_EQ(half.room, -5250);
  SndRoomEffectUpdate();
  // An update with unchanged inputs must leave the record the same to the last bit.
  EXPECT_EQ(std::memcmp(SndRoomEffectCurrent(), &half, sizeof(half)), 0);
  SndRoomEffectOff();
  EXPECT_EQ(SndRoomEffectCurrent()->room, -10000);
  // Switching off replaces the current record, so unchanged sounds are no reason to skip the blend
  // here.
  SndRoomEffectUpdate();  // the same sounds give the blend again
  EXPECT_EQ(std::memcmp(SndRoomEffectCurrent(), &half, sizeof(half)), 0);
  HSound b = RoomSound(1);
  SndRoomEffectUpdate();
  EXPECT_EQ(SndRoomEffectCurrent()->room, 0);  // weights above 1: clamped
  // The decay stays within its range and shows the plain sum: 0.1 + 0.5 * 2.9 + 1 * 4.9 = 6.45.
  EXPECT_NEAR(SndRoomEffectCurrent()->decayTime, 6.45f, 0.001f);
  Close(a);
  SndRoomEffectUpdate();
  EXPECT_EQ(SndRoomEffectCurrent()->room, -900);
  EXPECT_FLOAT_EQ(SndRoomEffectCurrent()->decayTime, 5.0f);
  // Copied first, so that the argument does not refer into the preset list while that list grows.
  const SndRoomEffect first = *SndRoomEffectPreset(0);
  SndRoomEffectAddPreset(first);  // more presets: the same blend
  SndRoomEffectUpdate();
  EXPECT_EQ(SndRoomEffectCurrent()->room, -900);
  Close(b);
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
  // The section names are out of alphabetical order, so a sorted load would fail here.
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
  // A section without keys still makes a preset, added behind the first three.
  EXPECT_EQ(SndRoomEffectPresetCount(), 4u);
}

// --- occlusion

int s_queries = 0;
bool s_occluded = false;
bool s_map = true;
bool FakeMapIsCreated() { return s_map; }
// Stands in for the map's line of sight: true means blocked, with the hit halfway along. It also
// checks in each call that the line starts at the ear and that flags and radius are as expected.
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
    // Quality 3 lets checks be made; at quality 2 no query is sent.
    SndApplyQuality(3);
    s_queries = 0;
    s_occluded = true;
    s_map = true;
    // At half a gain per second, 100 ms gives a step of 0.05 in each update.
    g_snd.elapsedMs = 100;
  }
  void TearDown() override {
    SndSetMapCalls(nullptr, nullptr);
    SndApplyQuality(SND_QUALITY_DEFAULT);
    g_snd.elapsedMs = 0;
    SndRoomTest::TearDown();
  }
  // The state a caller keeps for one sound between calls. A next check time of 0 marks a sound not
  // yet checked, and a target of 1 is an open line of sight.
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
  // Passes no memo, so the results come from the state in the Source alone.
  static void Compute(Source* s, int32_t roomLevel = -200) {
    SndComputeOcclusion(s->position, roomLevel, &s->effect, &s->target, &s->next);
  }
};

// Occlusion is 2000 * log10(gain), so a gain of 0.4 is about -796 and one near 0.2 about -1397.
// The first check takes effect at once, without a fade, and 20000 units are no more occluded than
// 5995.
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

// The sound is far enough away to be checked, so in each case a single condition holds the query
// back. Its next check time stays 0, so it still counts as new.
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

// From a gain of about 0.2 to 1 at 0.05 an update takes 16 updates, or 15 if rounding helps. The
// first pass of the loop makes the due check that sets the target to 1.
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
  // The fade reaches the level only when an update begins. A gain of 0.5 is 2000 * log10(0.5),
  // about -602.
  SndOcclusionBeginUpdate();
  EXPECT_EQ(g_snd.fades[SND_FADE_ROOM_EFFECT].level, -602);
  // The two nearer sounds have a clear line and are held down by the floor alone; the farthest is
  // blocked and already lies below it.
  for (float distance : {100.0f, 1000.0f, 10000.0f}) {
    Source s(distance);
    s_occluded = distance > 5000.0f;
    Compute(&s);
    EXPECT_LE(s.effect.occlusion, -602) << distance;
  }
  // Puts the floor back to full gain, since g_snd outlives this test.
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
  // All ten are due after 2100 ms, but only three may be checked in one update.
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
  // The three checked before are not due again at this clock, so the checks go to the next three
  // in order.
  EXPECT_EQ(s_queries, 3);
}

// A seeded run of updates over live 3-D voices: sight that comes and goes,
// elapsed times of 0 to 200 ms, the floor fading, the room effect and the
// quality switching, the listener moving, voice passes between. Every sound's
// source effect, target and next check after each pass are pinned, with the
// queries and the source effects handed to the device.
TEST_F(SndOcclusionTest, SourceEffectsOfASeededRunOfUpdatesArePinned) {
  LoadCategories("[default]\nMinSounds = 12\nMaxSounds = 12\nEffects = -300\n"
                 "[amb]\nMinSounds = 3\nMaxSounds = 3\nEffects = 500\n");
  const uint32_t amb = SndCategoryKey(u"amb");
  RandomSeed(7, 11);
  uint32_t random = 987;
  // The test has its own generator, giving 0 to 32767, so draws made inside the engine cannot
  // shift its sequence. The unsigned product may wrap.
  auto next = [&random] {
    random = random * 1103515245u + 12345u;
    return (random >> 16) & 0x7FFF;
  };
  std::vector<HSound> sounds;
  for (int i = 0; i < 16; ++i) {
    SndPlayRecord info;
    // The last four sounds do not loop and can end during the run. Sounds 1, 5, 9 and 13 are in
    // amb, one more than its MaxSounds of 3.
    info.flags = SND_FLAG_3D | SND_FLAG_MOVING | (i < 12 ? uint32_t(SND_FLAG_LOOPING) : 0u) |
                 (i % 4 == 1 ? SND_FLAG_CATEGORY : 0);
    info.category = amb;
    info.position[0] = float(next() % 40) * 50.0f;  // some within 240 units
    info.position[1] = float(next() % 3) * 100.0f;
    info.position[2] = -120.0f;
    HSound h = SndStartSound(Path("mono.mp3").c_str(), &info);
    Settle();
    ASSERT_TRUE(h);
    handles.push_back(h);
    sounds.push_back(h);
  }
  Play("mono.mp3", SND_FLAG_LOOPING);  // a 2-D voice among them
  uint64_t digest = 14695981039346656037u;
  // The multiplication after each xor makes the digest depend on the order of the values as well
  // as on the values.
  auto mix = [&digest](uint32_t v) { digest = (digest ^ v) * 1099511628211u; };
  // Takes the exact bits of the float, so even a difference in the last place changes the digest.
  auto bits = [](float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
  };
  s_queries = 0;
  unsigned changes = 0;  // occlusions that moved since the previous pass
  std::vector<int32_t> last(sounds.size(), 0);
  for (int pass = 0; pass < 120; ++pass) {
    // About one pass in eight jumps 1.5 to 2.5 seconds, which brings checks due; the others move
    // by less than 120 ms.
    s_clock += next() % 8 == 0 ? 1500 + next() % 1000 : next() % 120;
    g_snd.elapsedMs = next() % 6 == 0 ? 0 : next() % 201;
    s_occluded = next() % 2 != 0;
    if (pass % 17 == 5)
      SndTypeFadeStart(&g_snd.fades[SND_FADE_ROOM_EFFECT], float(next() % 11) / 10.0f, 0);
    if (pass % 23 == 11) g_snd.eax = !g_snd.eax;
    // Comes at passes 13, 42, 71 and 100, so the quality goes 2, 3, 2, 3.
    if (pass % 29 == 13) SndApplyQuality(pass % 2 ? 2 : 3);
    SetListener(float(next() % 5) * 40.0f);
    SndOcclusionBeginUpdate();
    if (pass % 3 == 0) SndVoicePass();
    if (pass % 31 == 7) {
      const float p[3] = {float(next() % 40) * 50.0f, 0.0f, -120.0f};
      SndSetSoundPosition(sounds[next() % sounds.size()], p);
    }
    SndUpdateSourceEffects();
    for (size_t i = 0; i < sounds.size(); ++i) {
      const CSoundImp* s = SndFromHandle(sounds[i]);
      if (!s) {
        // A sound that has ended leaves a mark, so the pass in which it ended is pinned too.
        mix(0xDEAD);
        continue;
      }
      changes += s->m_effect.occlusion != last[i];
      last[i] = s->m_effect.occlusion;
      // Twelve words cover 48 bytes of the effect record; if the record's size changes, this count
      // has to follow.
      uint32_t words[12];
      std::memcpy(words, &s->m_effect, sizeof(words));
      for (uint32_t w : words) mix(w);
      mix(bits(s->m_occlusionTarget));
      mix(bits(s->m_occlusionCheck));
      mix(s->m_virtual);
    }
    // The running count, mixed after each pass, pins when the queries were made and not only their
    // total.
    mix(uint32_t(s_queries));
  }
  for (SndTestSound* voice : dev.Played()) mix(uint32_t(voice->sourceEffects));
  SndTypeFadeStart(&g_snd.fades[SND_FADE_ROOM_EFFECT], 1.0f, 0);
  SndOcclusionBeginUpdate();
  // The two plain counts come before the digest because they show what kind of change occurred,
  // while a differing digest only shows that there was one.
  EXPECT_EQ(s_queries, 61);
  EXPECT_EQ(changes, 776u);
  EXPECT_EQ(digest, 11254932203732544423u);
}

}  // namespace
