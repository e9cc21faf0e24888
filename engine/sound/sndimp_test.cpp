// Sounds and handles over the sample cache, the recording device and a fake
// clock: starting and refusing, ranks, voices, envelopes, volumes, the check
// list and stopping.
#include "engine/sound/sndimp.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/sound/sndimp_testlib.h"
#include "testing/testdir.h"

uint32_t SndTest::s_clock;

namespace {

using SndImpTest = SndTest;

TEST_F(SndImpTest, CallerErrorsAreFatal) {
  EXPECT_ASSERTS(SndPlay(Path("mono.mp3").c_str(), SND_FLAG_NO_HANDLE | SND_FLAG_LOOPING),
                 "(info.flags & SND_FLAG_LOOPING) == 0");
  EXPECT_ASSERTS(SndPlay(Path("mono.mp3").c_str(), SND_FLAG_3D), "! (flags & NOT_ALLOWED)");
  EXPECT_ASSERTS(SndPlay(nullptr, 0), "filename");
  EXPECT_ASSERTS(SndIsActive(nullptr), "handle");
  EXPECT_ASSERTS(SndStart(nullptr), "handle");
  HSound h = Play("mono.mp3");
  EXPECT_ASSERTS(SndSetSoundVolume(h, 1.5f), "volume <= SND_MAX_VOLUME");
  EXPECT_ASSERTS(SndSetSoundVolume(h, -0.5f), "volume >= SND_MIN_VOLUME");
}

TEST_F(SndImpTest, OneShotPlaysWithAHandleAndWithout) {
  HSound h = Play("mono.mp3", 1);
  ASSERT_TRUE(h);
  EXPECT_TRUE(SndIsActive(h));
  EXPECT_EQ(dev.Playing(), 1u);
  EXPECT_EQ(SndLiveCount(), 1u);
  EXPECT_FALSE(SndPlay(Path("mono.mp3").c_str(), SND_FLAG_NO_HANDLE));
  EXPECT_EQ(dev.Playing(), 2u);
  // Each sound carries the default category and is counted there.
  EXPECT_EQ(SndCategoryLookup(SND_CATEGORY_DEFAULT)->GetNumPlaying(), 2u);
  EXPECT_EQ(dev.Played()[0]->info.category, SND_CATEGORY_DEFAULT);
}

TEST_F(SndImpTest, NullDeviceGivesEmptyHandles) {
  SndSetCurrentDevice(nullptr);
  HSound h = SndPlay(Path("mono.mp3").c_str(), 0);
  ASSERT_TRUE(h);
  handles.push_back(h);
  EXPECT_FALSE(SndIsActive(h));
  EXPECT_EQ(SndGetLevel(h), 0.0f);
  SndStart(h);  // an empty handle: nothing
  SndStop(h, 100);
  EXPECT_EQ(SndSoundCount(), 0u);
}

TEST_F(SndImpTest, RangeDecidesWhetherAOneShotIsHeard) {
  const struct {
    float range, x;
    bool heard;
  } cases[] = {
      {12.0f, 1199.0f, true},   {12.0f, 1201.0f, false},
      {0.0f, 107999.0f, true},  {0.0f, 108001.0f, false},  // the default range 1080
  };
  for (const auto& c : cases) {
    HSound h = Play3d("mono.mp3", 0, c.x, c.range);
    ASSERT_TRUE(h);
    EXPECT_EQ(bool(SndIsActive(h)), c.heard) << c.range << " " << c.x;
  }
  EXPECT_EQ(dev.Playing(), 2u);
}

TEST_F(SndImpTest, LoopBeyondRangeStaysVirtualUntilTheListenerComesNear) {
  HSound h = Play3d("mono.mp3", SND_FLAG_LOOPING, 5000.0f, 12.0f);
  ASSERT_TRUE(SndIsActive(h));
  EXPECT_TRUE(SndFromHandle(h)->IsVirtual());
  EXPECT_EQ(dev.Playing(), 0u);
  SndVoicePass();
  EXPECT_TRUE(SndFromHandle(h)->IsVirtual());
  SetListener(4000.0f);
  SndVoicePass();
  EXPECT_FALSE(SndFromHandle(h)->IsVirtual());
  EXPECT_EQ(dev.Playing(), 1u);
  // The loop is not counted in its category.
  EXPECT_EQ(SndCategoryLookup(SND_CATEGORY_DEFAULT)->GetNumPlaying(), 0u);
  // Leaving again releases the voice.
  SetListener(-5000.0f);
  SndVoicePass();
  EXPECT_TRUE(SndFromHandle(h)->IsVirtual());
  EXPECT_EQ(dev.Playing(), 0u);
}

TEST_F(SndImpTest, LoopThatGetsNoBufferStaysVirtual) {
  HSound h = Play3d("mono.mp3", SND_FLAG_LOOPING, 5000.0f, 12.0f);
  SetListener(4000.0f);
  dev.failDuplicate = true;
  SndVoicePass();
  EXPECT_TRUE(SndFromHandle(h)->IsVirtual());
  EXPECT_EQ(SndLiveCount(), 0u);
  // The sample is read again at the next play; the loop starts only once.
  dev.failDuplicate = false;
  Play3d("mono.mp3", SND_FLAG_LOOPING, 4000.0f, 12.0f);
  SndVoicePass();
  EXPECT_FALSE(SndFromHandle(h)->IsVirtual());
  EXPECT_EQ(SndLoop3dCount(), 2u);
  EXPECT_EQ(SndLiveCount(), 2u);
  EXPECT_EQ(dev.Playing(), 2u);
}

TEST_F(SndImpTest, VoicePassGivesTheLimitToTheNearest) {
  LoadCategories("[default]\nMinSounds = 2\nMaxSounds = 2\n");
  HSound a = Play3d("mono.mp3", SND_FLAG_LOOPING, 10.0f);
  HSound b = Play3d("mono.mp3", SND_FLAG_LOOPING, 20.0f);
  HSound c = Play3d("mono.mp3", SND_FLAG_LOOPING, 30.0f);
  SndVoicePass();
  EXPECT_FALSE(SndFromHandle(a)->IsVirtual());
  EXPECT_FALSE(SndFromHandle(b)->IsVirtual());
  EXPECT_TRUE(SndFromHandle(c)->IsVirtual());
  EXPECT_EQ(dev.Playing(), 2u);
  SetListener(40.0f);
  SndVoicePass();
  EXPECT_TRUE(SndFromHandle(a)->IsVirtual());
  EXPECT_FALSE(SndFromHandle(b)->IsVirtual());
  EXPECT_FALSE(SndFromHandle(c)->IsVirtual());
  EXPECT_EQ(dev.Playing(), 2u);
  // Equal distances keep the list order.
  SetListener(20.0f);
  SndVoicePass();
  EXPECT_FALSE(SndFromHandle(a)->IsVirtual());
  EXPECT_FALSE(SndFromHandle(b)->IsVirtual());
  EXPECT_TRUE(SndFromHandle(c)->IsVirtual());
}

// A seeded run of voice passes over looping 3-D sounds of two categories with
// many equal distances, a moving listener, moving sounds, a loop that gets no
// buffer, closed loops and new ones: the voices after every pass are pinned
// (virtual or not, in creation order), so a change of how the pass sorts or
// chooses must give the same voices.
TEST_F(SndImpTest, VoicesOfASeededRunOfPassesArePinned) {
  LoadCategories("[default]\nMinSounds = 5\nMaxSounds = 5\n[amb]\nMinSounds = 3\nMaxSounds = 3\n");
  const uint32_t amb = SndCategoryKey(u"amb");
  uint32_t random = 12345;
  auto next = [&random] {
    random = random * 1103515245u + 12345u;
    return (random >> 16) & 0x7FFF;
  };
  std::vector<HSound> sounds;
  auto start = [&] {
    SndPlayRecord info;
    info.flags = SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_MOVING | (next() % 3 ? SND_FLAG_CATEGORY : 0);
    info.category = amb;
    info.position[0] = float(next() % 6) * 10.0f;
    info.position[1] = float(next() % 2) * 10.0f;
    HSound h = SndStartSound(Path("mono.mp3").c_str(), &info);
    Settle();
    ASSERT_TRUE(h);
    handles.push_back(h);
    sounds.push_back(h);
  };
  for (int i = 0; i < 24; ++i) start();
  uint64_t digest = 14695981039346656037u;
  unsigned voiced = 0;
  for (int pass = 0; pass < 60; ++pass) {
    SetListener(float(next() % 8) * 10.0f - 10.0f);
    const unsigned pick = next() % sounds.size();
    if (pass % 4 == 1) {
      const float p[3] = {float(next() % 6) * 10.0f, 0.0f, 0.0f};
      SndSetSoundPosition(sounds[pick], p);
    }
    if (pass % 9 == 4) {
      Close(sounds[pick]);
      sounds.erase(sounds.begin() + long(pick));
      start();
    }
    dev.failDuplicate = pass % 13 == 6;
    SndVoicePass();
    for (HSound h : sounds) {
      const bool isVirtual = SndFromHandle(h)->IsVirtual();
      voiced += !isVirtual;
      digest = (digest ^ (isVirtual ? 1u : 2u)) * 1099511628211u;
    }
    digest = (digest ^ dev.Playing()) * 1099511628211u;
  }
  dev.failDuplicate = false;
  EXPECT_EQ(voiced, 361u);
  EXPECT_EQ(digest, 17669184899625868941u);
}

// The voice pass skips a pass whose inputs did not change. A scripted run
// changes one input at a time (the listener, a sound's position, the
// categories' limits, the range, loops ending and starting, a buffer refused)
// with passes between where nothing changes: after every pass the voices, the
// distances and the device's voices are the same as those of full passes.
TEST_F(SndImpTest, SkippedVoicePassesLeaveWhatFullPassesLeave) {
  const uint32_t amb = SndCategoryKey(u"amb");
  auto run = [&](bool incremental, unsigned* skipped) {
    LoadCategories("[default]\nMinSounds = 2\nMaxSounds = 7\n[amb]\nMinSounds = 1\nMaxSounds = 4\n");
    SndVoicePassSetIncremental(incremental);
    g_snd.voiceHeadroom = 1.0f;
    uint32_t random = 777;
    auto next = [&random] {
      random = random * 1103515245u + 12345u;
      return (random >> 16) & 0x7FFF;
    };
    std::vector<HSound> sounds;
    auto start = [&] {
      SndPlayRecord info;
      info.flags = SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_MOVING | SND_FLAG_RANGE |
                   (next() % 2 ? SND_FLAG_CATEGORY : 0);
      info.category = amb;
      info.range = 0.5f;  // 50 units with the scale of 100
      info.position[0] = float(next() % 8) * 10.0f;
      info.position[1] = float(next() % 3) * 10.0f;
      HSound h = SndStartSound(Path("mono.mp3").c_str(), &info);
      Settle();
      ASSERT_TRUE(h);
      handles.push_back(h);
      sounds.push_back(h);
    };
    for (int i = 0; i < 20; ++i) start();
    std::vector<uint64_t> digests;
    *skipped = 0;
    for (int step = 0; step < 96; ++step) {
      const unsigned pick = next() % sounds.size();
      switch (step % 8) {
        case 1: SetListener(float(next() % 9) * 10.0f - 10.0f); break;
        case 2: {
          const float p[3] = {float(next() % 8) * 10.0f, float(next() % 3) * 10.0f, 0.0f};
          SndSetSoundPosition(sounds[pick], p);
          break;
        }
        case 4:
          g_snd.voiceHeadroom = float(next() % 5) / 4.0f;
          SndUpdateCategoryLimits();
          break;
        case 5:
          Close(sounds[pick]);
          sounds.erase(sounds.begin() + long(pick));
          start();
          break;
        case 6: dev.failDuplicate = true; break;
        case 7:
          g_snd.maxDistanceScaleSq = step % 16 == 7 ? 60.0f * 60.0f : 100.0f * 100.0f;
          break;
        default: break;  // nothing changes
      }
      std::vector<uint32_t> passes;
      for (HSound h : sounds) passes.push_back(SndFromHandle(h)->m_voicePass);
      SndVoicePass();
      dev.failDuplicate = false;
      uint64_t digest = 14695981039346656037u;
      bool same = true;
      for (size_t i = 0; i < sounds.size(); ++i) {
        CSoundImp* sound = SndFromHandle(sounds[i]);
        uint32_t distance;
        std::memcpy(&distance, &sound->m_distanceSq, 4);
        digest = (digest ^ (sound->IsVirtual() ? 1u : 2u)) * 1099511628211u;
        digest = (digest ^ distance) * 1099511628211u;
        same = same && sound->m_voicePass == passes[i];
      }
      digest = (digest ^ dev.Playing()) * 1099511628211u;
      digest = (digest ^ SndLiveCount()) * 1099511628211u;
      digests.push_back(digest);
      *skipped += same;
    }
    for (HSound h : sounds) Close(h);
    SndDestroyAllSounds();
    SetListener(0.0f);
    g_snd.maxDistanceScaleSq = 100.0f * 100.0f;
    g_snd.voiceHeadroom = 1.0f;
    SndVoicePassSetIncremental(true);
    return digests;
  };
  unsigned skippedFull = 0, skippedIncremental = 0;
  const std::vector<uint64_t> full = run(false, &skippedFull);
  const std::vector<uint64_t> incremental = run(true, &skippedIncremental);
  EXPECT_EQ(skippedFull, 0u);
  EXPECT_GT(skippedIncremental, 20u);
  ASSERT_EQ(full.size(), incremental.size());
  for (size_t i = 0; i < full.size(); ++i) EXPECT_EQ(full[i], incremental[i]) << "pass " << i;
}

TEST_F(SndImpTest, FullLiveQueueEvictsOnlyForAHigherRank) {
  LoadCategories("[default]\nMinSounds = 400\nMaxSounds = 400\n");
  Play("mono.mp3");
  for (unsigned i = 1; i < SND_MAX_LIVE; ++i) SndPlay(Path("mono.mp3").c_str(), SND_FLAG_NO_HANDLE);
  EXPECT_EQ(SndLiveCount(), SND_MAX_LIVE);
  EXPECT_EQ(dev.Playing(), SND_MAX_LIVE);
  HSound dialogue = Play("mono.mp3", 4);
  EXPECT_TRUE(SndIsActive(dialogue));
  EXPECT_EQ(SndLiveCount(), SND_MAX_LIVE);
  EXPECT_EQ(dev.Playing(), SND_MAX_LIVE);
  // The evicted one is the oldest of the lowest rank: the first.
  EXPECT_FALSE(SndIsActive(handles[0]));
  HSound plain = Play("mono.mp3");
  EXPECT_FALSE(SndIsActive(plain));
  EXPECT_EQ(SndLiveCount(), SND_MAX_LIVE);
}

TEST_F(SndImpTest, EvictingASoundOfTheSameWaitingSampleRefusesItInTurn) {
  LoadCategories("[default]\nMinSounds = 400\nMaxSounds = 400\n");
  Play("mono.mp3", 1);
  for (unsigned i = 1; i < SND_MAX_LIVE; ++i) SndPlay(Path("mono.mp3").c_str(), 1 | SND_FLAG_NO_HANDLE);
  Write("other.mp3", Mp3([] {
    Mp3GenOptions o;
    o.mode = 3;
    return o;
  }(), 6));
  // Two sounds wait for the same sample (its decode has not run); the later
  // one has the lowest rank of all, so the first one's start evicts it while
  // the cache walks the sample's sounds.
  HSound dialogue = SndPlay(Path("other.mp3").c_str(), 4);
  HSound low = SndPlay(Path("other.mp3").c_str(), 0);
  handles.push_back(dialogue);
  handles.push_back(low);
  EXPECT_TRUE(SndIsActive(low));
  Settle();
  EXPECT_TRUE(SndIsActive(dialogue));
  EXPECT_FALSE(SndIsActive(low));
  // One sound left for the dialogue; the queue held one beyond the cap.
  EXPECT_EQ(SndLiveCount(), SND_MAX_LIVE + 1);
  EXPECT_EQ(SndSoundCount(), SND_MAX_LIVE + 1);
}

TEST_F(SndImpTest, RanksOrderByLoopTypeAndPriority) {
  EXPECT_EQ(SndRank(SND_FLAG_LOOPING | 4), 6u);
  EXPECT_EQ(SndRank(4), 5u);
  EXPECT_EQ(SndRank(3), 4u);
  EXPECT_EQ(SndRank(2 | SND_FLAG_PRIORITY), 3u);
  EXPECT_EQ(SndRank(SND_FLAG_PRIORITY), 2u);
  EXPECT_EQ(SndRank(1 | SND_FLAG_PRIORITY), 2u);
  EXPECT_EQ(SndRank(1), 1u);
  EXPECT_EQ(SndRank(0), 0u);
}

TEST_F(SndImpTest, CategoryLimitRefusesCountedSounds) {
  LoadCategories("[default]\nMinSounds = 2\nMaxSounds = 2\n");
  EXPECT_TRUE(SndIsActive(Play("mono.mp3")));
  EXPECT_TRUE(SndIsActive(Play("mono.mp3")));
  EXPECT_FALSE(SndIsActive(Play("mono.mp3")));
  // An ended one frees its place.
  dev.EndAll();
  SndUpdateCheckList();
  EXPECT_EQ(SndSoundCount(), 0u);
  EXPECT_TRUE(SndIsActive(Play("mono.mp3")));
}

TEST_F(SndImpTest, StereoSamplePlayedIn3dPlaysAs2d) {
  HSound h = Play3d("stereo.mp3", SND_FLAG_MOVING, 1.0e6f, 12.0f);
  ASSERT_TRUE(SndIsActive(h));  // never out of range: not 3-D
  ASSERT_EQ(dev.Played().size(), 1u);
  EXPECT_EQ(dev.Played()[0]->info.flags & (SND_FLAG_3D | SND_FLAG_MOVING), 0u);
  HSound mono = Play3d("mono.mp3", SND_FLAG_MOVING, 10.0f);
  ASSERT_TRUE(SndIsActive(mono));
  EXPECT_NE(dev.Played()[1]->info.flags & SND_FLAG_3D, 0u);
  EXPECT_GT(dev.Played()[1]->sourceEffects, 0);
}

TEST(SndEnvelope, InterpolatesBetweenKeysAndHoldsTheLast) {
  SndEnvelope e(false);
  ASSERT_TRUE(e.AddKey(-10000.0f, 0));
  ASSERT_TRUE(e.AddKey(0.0f, 1000));
  EXPECT_EQ(e.First(), -10000.0f);
  EXPECT_EQ(e.Advance(500), -5000.0f);
  EXPECT_FALSE(e.Finished());
  EXPECT_EQ(e.Advance(499), -10.0f);
  EXPECT_EQ(e.Advance(1), 0.0f);
  EXPECT_TRUE(e.Finished());
  EXPECT_EQ(e.Advance(5000), 0.0f);
  // Integer values truncate toward zero.
  SndEnvelope t(false);
  t.AddKey(-100.0f, 0);
  t.AddKey(0.0f, 3);
  EXPECT_EQ(t.Advance(1), -66.0f);
  // Floats interpolate exactly.
  SndEnvelope f(true);
  f.AddKey(0.5f, 0);
  f.AddKey(1.5f, 100);
  EXPECT_FLOAT_EQ(f.Advance(25), 0.75f);
}

// An integer envelope keeps its value over stretches of a pair of keys and
// computes nothing there: over slow, fast, falling, flat and wide pairs,
// advanced by steps of many sizes, every value is the one interpolated from
// the keys and truncated.
TEST(SndEnvelope, HeldValuesAreTheInterpolatedOnes) {
  struct Key {
    float value;
    uint32_t time;
  };
  const std::vector<std::vector<Key>> cases = {
      {{-2000.0f, 0}, {0.0f, 1u << 30}},
      {{-10000.0f, 0}, {0.0f, 1000}},
      {{0.0f, 0}, {-10000.0f, 3000}, {-10000.0f, 4000}, {-1.0f, 4001}, {-700.0f, 90000}},
      {{-2000000000.0f, 0}, {2000000000.0f, 1000000}},
      {{-3.0f, 0}, {3.0f, 100000}, {5.0f, 100000}, {-5.0f, 100100}},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    SndEnvelope e(false);
    for (const Key& key : cases[c]) ASSERT_TRUE(e.AddKey(key.value, key.time));
    // The value at elapsed time t, from the keys.
    auto expected = [&](uint64_t t) {
      const std::vector<Key>& keys = cases[c];
      for (size_t i = 0; i + 1 < keys.size(); ++i) {
        if (t >= keys[i + 1].time) continue;
        const float a = float(int32_t(keys[i].value)), b = float(int32_t(keys[i + 1].value));
        const float v = a + (b - a) * float(uint32_t(t) - keys[i].time) /
                                float(keys[i + 1].time - keys[i].time);
        return float(int32_t(v));
      }
      return float(int32_t(keys.back().value));
    };
    uint32_t random = 99 + uint32_t(c);
    uint64_t elapsed = 0;
    for (int step = 0; step < 4000 && elapsed < cases[c].back().time + 50u; ++step) {
      random = random * 1103515245u + 12345u;
      const uint32_t r = (random >> 16) & 0x7FFF;
      const uint32_t ms = r % 17 == 0 ? r * 37 : r % 5 == 0 ? 0 : 1 + r % 97;
      elapsed += ms;
      ASSERT_EQ(e.Advance(ms), expected(elapsed)) << "case " << c << " at " << elapsed;
      if (step == 1000) {  // a copy goes on from where the envelope stands
        SndEnvelope copy(false);
        copy.CopyFrom(e);
        ASSERT_EQ(copy.Advance(40), expected(elapsed + 40)) << "case " << c;
      }
    }
  }
}

TEST(SndEnvelope, AddingRules) {
  SndEnvelope e(true);
  EXPECT_TRUE(e.AddKey(0.7f, 200));  // a first key after 0 adds the same value at 0
  ASSERT_EQ(e.Count(), 2u);
  EXPECT_EQ(e.m_keys.Data()[0].time, 0u);
  EXPECT_EQ(e.m_keys.Data()[0].value.f, 0.7f);
  EXPECT_FALSE(e.AddKey(1.0f, 100));  // before the last key
  EXPECT_TRUE(e.AddKey(1.0f, 200));   // equal times are kept
  EXPECT_EQ(e.Count(), 3u);
  SndEnvelope full(false);
  for (unsigned i = 0; i < SND_ENVELOPE_MAX_KEYS; ++i) ASSERT_TRUE(full.AddKey(0.0f, i));
  EXPECT_FALSE(full.AddKey(0.0f, 1000));
  EXPECT_EQ(full.Count(), SND_ENVELOPE_MAX_KEYS);
  SndEnvelope none(false);
  EXPECT_ASSERTS(none.Advance(1), "m_keys.Count()");
}

TEST_F(SndImpTest, VolumeEnvelopeStepsTheDeviceVolume) {
  SndPlayRecord info;
  info.volumeEnvelope.AddKey(-10000.0f, 0);
  info.volumeEnvelope.AddKey(0.0f, 1000);
  info.flags = SND_FLAG_VOLUME | SND_FLAG_VOLUME_ENVELOPE;
  g_snd.volume[0] = 0;
  HSound h = SndStartSound(Path("mono.mp3").c_str(), &info);
  handles.push_back(h);
  Settle();
  ASSERT_TRUE(SndIsActive(h));
  SndTestSound* voice = dev.Played().at(0);
  EXPECT_EQ(voice->info.finalVolume, -10000);
  s_clock += 500;
  SndUpdateEnvelopes();
  EXPECT_EQ(voice->volumes.back(), -5000);
  s_clock += 10;  // below the preset's step: nothing
  SndUpdateEnvelopes();
  EXPECT_EQ(voice->volumes.size(), 1u);
  s_clock += 600;
  SndUpdateEnvelopes();
  EXPECT_EQ(voice->volumes.back(), 0);
  EXPECT_EQ(SndFromHandle(h)->m_info.flags & SND_FLAG_VOLUME_ENVELOPE, 0u);
  EXPECT_FALSE(SndFromHandle(h)->m_envelopeLink.IsLinked());
}

TEST_F(SndImpTest, FrequencyAndPanEnvelopesReachTheDevice) {
  SndPlayRecord info;
  info.frequencyEnvelope.AddKey(1.0f, 0);
  info.frequencyEnvelope.AddKey(2.0f, 100);
  info.panEnvelope.AddKey(-1.0f, 0);
  info.panEnvelope.AddKey(1.0f, 100);
  info.flags = SND_FLAG_FREQUENCY | SND_FLAG_FREQUENCY_ENVELOPE | SND_FLAG_PAN | SND_FLAG_PAN_ENVELOPE;
  HSound h = SndStartSound(Path("mono.mp3").c_str(), &info);
  handles.push_back(h);
  Settle();
  ASSERT_TRUE(SndIsActive(h));
  SndTestSound* voice = dev.Played().at(0);
  EXPECT_EQ(voice->info.frequency, 1.0f);
  s_clock += 50;
  SndUpdateEnvelopes();
  ASSERT_EQ(voice->frequencies.size(), 1u);
  EXPECT_EQ(voice->frequencies[0], 66150u);  // 1.5 x 44100 Hz
  ASSERT_EQ(voice->pans.size(), 1u);
  EXPECT_FLOAT_EQ(voice->pans[0], 0.0f);
}

TEST_F(SndImpTest, ClosingAOneShotLetsItFinishAndClosingALoopEndsIt) {
  HSound once = Play("mono.mp3");
  HSound loop = Play("mono.mp3", SND_FLAG_LOOPING);
  ASSERT_EQ(dev.Playing(), 2u);
  Close(once);
  EXPECT_EQ(SndSoundCount(), 2u);
  EXPECT_EQ(dev.Playing(), 2u);
  Close(loop);
  EXPECT_EQ(SndSoundCount(), 1u);
  EXPECT_EQ(dev.Playing(), 1u);
  SndUpdateCheckList();
  EXPECT_EQ(SndSoundCount(), 1u);  // still playing
  dev.EndAll();
  SndUpdateCheckList();
  EXPECT_EQ(SndSoundCount(), 0u);
  EXPECT_EQ(SndCategoryLookup(SND_CATEGORY_DEFAULT)->GetNumPlaying(), 0u);
}

TEST_F(SndImpTest, DetachedSoundPlaysOnWithoutItsHandle) {
  HSound loop = Play("mono.mp3", SND_FLAG_LOOPING);
  SndDetach(loop);
  EXPECT_FALSE(SndIsActive(loop));
  Close(loop);
  EXPECT_EQ(SndSoundCount(), 1u);
  EXPECT_EQ(dev.Playing(), 1u);
}

TEST_F(SndImpTest, StopWithFadeHandsTheBufferToAFade) {
  HSound a = Play("mono.mp3");
  HSound b = Play("mono.mp3");
  SndTestSound* va = dev.Played().at(0);
  SndTestSound* vb = dev.Played().at(1);
  const uint32_t pending = SndDecodePendingCount();
  SndStop(a, 500);
  EXPECT_FALSE(SndIsActive(a));
  EXPECT_EQ(SndDecodePendingCount(), pending + 1);
  EXPECT_EQ(va->refs, 1);  // the fade's own reference
  SndStop(b, 0);
  EXPECT_FALSE(SndIsActive(b));
  EXPECT_EQ(SndDecodePendingCount(), pending + 1);
  EXPECT_EQ(vb->refs, 0);
  EXPECT_EQ(SndSoundCount(), 0u);
}

TEST_F(SndImpTest, StopAllFadesVoicesAndEndsEverySound) {
  Play("mono.mp3");
  Play3d("mono.mp3", SND_FLAG_LOOPING, 1.0e6f, 12.0f);  // virtual
  const uint32_t pending = SndDecodePendingCount();
  SndStopAll(300);
  EXPECT_EQ(SndDecodePendingCount(), pending + 1);
  EXPECT_EQ(SndSoundCount(), 0u);
  EXPECT_EQ(SndLoop3dCount(), 0u);
}

TEST_F(SndImpTest, VolumeSumsTheTypeThePlayTheOwnAndTheCategory) {
  g_snd.volume[1] = -100;
  g_snd.fades[1].level = -50;
  EXPECT_EQ(SndComputeVolume(1, -200, -300, -400), -1050);
  EXPECT_EQ(SndComputeVolume(1, 5000, 0, 0), 0);
  EXPECT_EQ(SndComputeVolume(1, -20000, 0, 0), -10000);
  // Values from outside cannot overflow the sum.
  EXPECT_EQ(SndComputeVolume(1, 0, INT32_MAX, INT32_MAX), 0);
  EXPECT_EQ(SndComputeVolume(1, INT32_MIN, INT32_MIN, INT32_MIN), -10000);
  // An inactive window without global focus is silent.
  g_snd.active = 0;
  EXPECT_EQ(SndComputeVolume(1, 0, 0, 0), -10000);
  g_snd.globalFocus = 1;
  EXPECT_EQ(SndComputeVolume(1, 0, 0, 0), -150);
}

TEST_F(SndImpTest, OwnVolumeReachesTheDeviceWhenItChanges) {
  LoadCategories("[default]\nVolume = -100\n");
  HSound h = Play("mono.mp3", 1);
  SndTestSound* voice = dev.Played().at(0);
  EXPECT_EQ(voice->info.finalVolume, SND_VOLUME_DEFAULT - 100);
  SndSetSoundVolume(h, 0.5f);
  ASSERT_EQ(voice->volumes.size(), 1u);
  EXPECT_EQ(voice->volumes[0], SND_VOLUME_DEFAULT - 100 + SndVolumeToDb(0.5f));
  SndSetSoundVolume(h, 0.5f);
  EXPECT_EQ(voice->volumes.size(), 1u);
  g_snd.active = 0;
  SndRefreshAllVolumes();
  EXPECT_EQ(voice->volumes.back(), -10000);
}

TEST_F(SndImpTest, DurationSoundEndsOnTheCheckListAfterItsDuration) {
  SndPlayRecord info;
  info.flags = SND_FLAG_DURATION;
  info.duration = 300;
  HSound h = SndStartSound(Path("mono.mp3").c_str(), &info);
  handles.push_back(h);
  Settle();
  ASSERT_TRUE(SndIsActive(h));
  s_clock += 299;
  SndUpdateCheckList();
  EXPECT_TRUE(SndIsActive(h));
  s_clock += 1;
  SndUpdateCheckList();
  EXPECT_FALSE(SndIsActive(h));
}

TEST_F(SndImpTest, CheckListStopsAtTheFirstLiveSound) {
  Play("mono.mp3");
  Play("mono.mp3");
  Play("mono.mp3");
  dev.Played()[1]->playing = false;
  dev.Played()[2]->playing = false;
  SndUpdateCheckList();  // the first lives: the others wait
  EXPECT_EQ(SndSoundCount(), 3u);
  SndUpdateCheckList();  // the two ended ones go, the first is alive again
  EXPECT_EQ(SndSoundCount(), 1u);
}

TEST_F(SndImpTest, MovingSoundsFollowTheirPositionBeyondTheThreshold) {
  HSound h = Play3d("mono.mp3", SND_FLAG_MOVING, 10.0f);
  const float near[3] = {20.0f, 0.0f, 0.0f};  // 100 below the move threshold
  EXPECT_EQ(SndSetSoundPosition(h, near), 1u);
  EXPECT_EQ(SndFromHandle(h)->m_info.position[0], 10.0f);
  const float far[3] = {60.0f, 0.0f, 0.0f};
  g_snd.changed3d = 0;
  SndSetSoundPosition(h, far);
  EXPECT_EQ(SndFromHandle(h)->m_info.position[0], 60.0f);
  EXPECT_EQ(g_snd.changed3d, 1u);
  HSound fixed = Play3d("mono.mp3", 0, 10.0f);
  SndSetSoundPosition(fixed, far);
  EXPECT_EQ(SndFromHandle(fixed)->m_info.position[0], 10.0f);
  SndStop(fixed, 0);
  EXPECT_EQ(SndSetSoundPosition(fixed, far), 0u);
}

TEST_F(SndImpTest, SourceEffectsRefreshForLiveVoicesInTheWorldOnly) {
  Play3d("mono.mp3", 0, 10.0f);
  Play("mono.mp3");
  const int before = dev.Played().at(0)->sourceEffects;
  SndUpdateSourceEffects();
  EXPECT_EQ(dev.Played().at(0)->sourceEffects, before + 1);
  EXPECT_EQ(dev.Played().at(1)->sourceEffects, 0);  // a 2-D sound gets none
}

}  // namespace
