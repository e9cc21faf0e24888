// The whole sound update over the scene of the update benchmark
// (bench/sound_bench.cpp, BM_SndUpdate; both build it with
// testlib/sndscene.h): 64 looping 3-D sounds in two
// categories, 64 looping 2-D sounds, 128 long one-shots of which 64 follow a
// volume envelope, 8 room scripts of two presets and line-of-sight checks
// against a map stand-in, on the mute device with a fake clock. What every
// update leaves in every sound (voiced or virtual, its volumes, its source
// effect and occlusion state) and in the room effect is hashed and compared
// with the values pinned when the update was first measured: a faster update
// must leave the same results, bit for bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/random.h"
#include "engine/sound/sndapi_testlib.h"
#include "engine/sound/sndcache.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/sndroom.h"
#include "engine/sound/testlib/sndscene.h"

namespace {

constexpr unsigned kLoops3d = SND_SCENE_LOOPS_3D;
constexpr unsigned kLive = 256;  // of each half of the scene

class SndUpdatePinTest : public SndApiTest {
 protected:
  void TearDown() override {
    for (HSound h : scene.sounds) HandleClose(h);
    scene = SndScene{};
    SndDestroyAllSounds();
    SndRoomEffectFree();
    SndCategoryDestroyAll();
    SndCacheShutdown();
    SndDecodeShutdown();
    SndSetCurrentDevice(nullptr);
    SndApiTest::TearDown();
  }
  // The benchmark's scene, in its order: twice the sounds, as in a run of
  // the whole benchmark binary (the sounds' own benchmark makes the first
  // half; the amb category then holds more sounds than its limit, so the
  // voice pass leaves some virtual), then the room scripts and the checks.
  void MakeScene() {
    SndSceneUseMuteDevice();
    const SndSceneWriteFn write = [this](const std::string& name, const std::string& bytes) {
      Write(name, bytes);
      return Path(name);
    };
    for (int half = 0; half < 2; ++half) ASSERT_TRUE(SndSceneAddSounds(kLive, write, &scene));
    ASSERT_TRUE(SndSceneAddRoomScripts(write, &scene));
    SndSceneUseSightAndQuality();
  }

  // Everything the update leaves that a player hears, hashed (FNV-1a).
  uint64_t Hash() const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
      for (size_t k = 0; k < n; ++k) h = (h ^ static_cast<const uint8_t*>(p)[k]) * 1099511628211ull;
    };
    for (HSound handle : scene.sounds) {
      const CSoundImp* s = SndFromHandle(handle);
      const uint8_t alive = s != nullptr;
      mix(&alive, 1);
      if (!s) continue;
      const uint8_t state[2] = {uint8_t(s->m_virtual), uint8_t(s->m_buffer != nullptr)};
      mix(state, 2);
      mix(&s->m_info.flags, 4);
      mix(&s->m_info.volume, 4);
      mix(&s->m_info.finalVolume, 4);
      mix(&s->m_effect, sizeof(s->m_effect));
      mix(&s->m_occlusionTarget, 4);
      mix(&s->m_occlusionCheck, 4);
    }
    const uint32_t counts[4] = {SndLiveCount(), SndLoop3dCount(), SndScriptCount(),
                                SndOcclusionCheckCount()};
    mix(counts, sizeof(counts));
    mix(&SndSceneSightQueries(), 4);
    mix(SndRoomEffectCurrent(), sizeof(SndRoomEffect));
    return h;
  }

  SndScene scene;
};

TEST_F(SndUpdatePinTest, TheBenchmarksSceneUpdatesAsPinned) {
  RandomSeed(104, 151);  // the line-of-sight checks' next times
  SndSceneSightQueries() = 0;
  MakeScene();
  ASSERT_EQ(SndLoop3dCount(), 2 * kLoops3d);
  ASSERT_EQ(SndScriptCount(), 8u);
  // Voiced 3-D loops: the nearest of each category up to its limit.
  unsigned voiced = 0;
  for (HSound h : scene.loops) voiced += !SndFromHandle(h)->m_virtual;
  EXPECT_GT(voiced, 0u);
  EXPECT_LT(voiced, 2 * kLoops3d);
  // The benchmark's updates (40 ms each, the listener above the sounds with a
  // small jitter: occlusions move, voices stay), then a walk across the scene
  // (sounds leave the range and come back, voices move between sounds).
  struct Pin {
    unsigned update;
    uint64_t hash;
  };
  const Pin pins[] = {{1, 0x44c0ee65cf2834c9ull},   {2, 0xfd30a1d9fd11d6b1ull},
                      {50, 0x1892939f4cbdf082ull},  {100, 0x9eb3f8ccd707052bull},
                      {200, 0xd53fd40c4753e67dull}, {400, 0x71277b4f10eb09fdull},
                      {450, 0xa36ebc52a971035bull}, {500, 0xaecf0655c7ac0706ull},
                      {550, 0x00c6d009155fb208ull}, {600, 0xcd51e323a7aa55bcull}};
  float jitter = 0.0f;
  unsigned next = 0, checks = 0, voiceChanges = 0;
  std::vector<bool> lastVoiced(scene.loops.size());
  for (unsigned u = 1; u <= 600; ++u) {
    Now() += 40;
    jitter = jitter > 0.5f ? 0.0f : jitter + 0.1f;
    float position[3] = {jitter, 0.0f, -600.0f};
    if (u > 400) {
      position[0] = -1500.0f + 15.0f * float(u - 400);
      position[1] = 45.0f;
      position[2] = -300.0f;
    }
    const float forward[3] = {0.0f, 1.0f, 0.0f};
    SndSetListener(position, forward);
    SndUpdate();
    checks += SndOcclusionCheckCount();
    for (size_t i = 0; i < scene.loops.size(); ++i) {
      const bool v = !SndFromHandle(scene.loops[i])->m_virtual;
      voiceChanges += v != lastVoiced[i];
      lastVoiced[i] = v;
    }
    if (next < sizeof(pins) / sizeof(pins[0]) && pins[next].update == u) {
      const uint64_t h = Hash();
      EXPECT_EQ(h, pins[next].hash) << "update " << u;
      if (h != pins[next].hash) std::printf("{%u, 0x%llxull},\n", u, (unsigned long long)h);
      ++next;
    }
  }
  // The scene keeps the checks busy and the voices moving.
  EXPECT_GT(checks, 400u);
  EXPECT_GT(voiceChanges, 100u);
}

}  // namespace
