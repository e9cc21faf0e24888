// The sound update's per-sound steps on 256 live sounds of which 64 loop in
// 3-D, on the mute device with a fake clock: the check list, envelopes, source
// effects and the voice pass of a commit (BM_SndUpdateSounds, which also
// reports "allocs", heap allocations per iteration). The baseline does the
// least any implementation must: a std::sort of the 64 candidates by key and
// distance and one pass over 256 records computing the volume sums.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/os/ospath.h"
#include "engine/sound/mp3/mp3api.h"
#include "engine/sound/mp3/testlib/mp3writer.h"
#include "engine/sound/testlib/sndtestlib.h"
#include "engine/sound/music.h"
#include "engine/sound/sndcache.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/sndimp.h"
#include "engine/sound/sndroom.h"
#include "engine/sound/sndstate.h"
#include "engine/sound/sound.h"

namespace {

constexpr unsigned kLoops3d = 64;

std::atomic<long> s_allocs{0};
bool CountAlloc(size_t) {
  s_allocs.fetch_add(1, std::memory_order_relaxed);
  return false;
}

uint32_t s_clock = 1000;
uint32_t Clock() { return s_clock; }

std::u16string Write(const std::string& dir, const std::string& name, const void* data, size_t size) {
  const std::string path = dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(data, 1, size, f);
    fclose(f);
  }
  wchar wide[OS_PATH_BYTES];
  PathFromOs(wide, OS_PATH_BYTES, path.c_str());
  return wide;
}

void Settle() {
  for (int i = 0; i < 10000 && SndCachePendingCount(); ++i) {
    SndDecodeRunTasks();
    SndCacheUpdatePending();
  }
}

// 256 live sounds: 64 looping 3-D, 64 looping 2-D, 128 long one-shots of
// which 64 follow a volume envelope.
bool Setup(unsigned live) {
  Mp3Startup();
  SndSetCurrentDevice(SndMuteDevice());
  SndSetTimeSource(Clock);
  g_snd.maxDistanceScaleSq = 100.0f * 100.0f;
  g_snd.rangeSq = (100.0f * 1080.0f) * (100.0f * 1080.0f);
  char folder[] = "/tmp/soundbenchXXXXXX";
  if (!mkdtemp(folder)) return false;
  Mp3GenOptions o;
  o.mode = 3;
  const std::vector<uint8_t> mp3 = Mp3GenStream(3, o, 40);
  const std::u16string sample = Write(folder, "s.mp3", mp3.data(), mp3.size());
  const std::string profile = "[default]\nMinSounds = 1000\nMaxSounds = 1000\n[amb]\n"
                              "MinSounds = 40\nMaxSounds = 40\n";
  const std::u16string ini = Write(folder, "c.ini", profile.data(), profile.size());
  SndLoadCategories(ini.c_str());
  const uint32_t amb = SndCategoryKey(u"amb");
  for (unsigned i = 0; i < kLoops3d; ++i) {
    SndPlayRecord info;
    info.flags = SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_MOVING | SND_FLAG_RANGE |
                 (i % 2 ? SND_FLAG_CATEGORY : 0);
    info.category = amb;
    info.position[0] = float(i * 37 % 200);
    info.position[1] = float(i * 11 % 90);
    info.range = 12.0f;
    SndStartSound(sample.c_str(), &info);
    Settle();
  }
  for (unsigned i = kLoops3d; i < live; ++i) {
    SndPlayRecord info;
    if (i < 2 * kLoops3d) {
      info.flags = SND_FLAG_LOOPING | 1;
    } else {
      info.flags = SND_FLAG_DURATION | 1;
      info.duration = 1 << 30;
      if (i % 2) {
        info.flags |= SND_FLAG_VOLUME | SND_FLAG_VOLUME_ENVELOPE;
        info.volumeEnvelope.AddKey(-2000.0f, 0);
        info.volumeEnvelope.AddKey(0.0f, 1u << 30);
      }
    }
    SndStartSound(sample.c_str(), &info);
    Settle();
  }
  SndVoicePass();
  return SndLiveCount() + SndLoop3dCount() >= live;
}

void BM_SndUpdateSounds(benchmark::State& state) {
  const unsigned live = unsigned(state.range(0));
  static bool ready = Setup(live);
  if (!ready) {
    state.SkipWithError("setup failed");
    return;
  }
  long allocs = 0;
  float jitter = 0.0f;
  for (auto _ : state) {
    MemSetFailHook(CountAlloc);
    const long before = s_allocs.load();
    s_clock += 40;
    jitter = jitter > 0.5f ? 0.0f : jitter + 0.1f;
    g_snd.listenerPosition[0] = jitter;
    SndUpdateCheckList();
    SndCurrentDevice()->UpdateListener(g_snd.listenerPosition, g_snd.listenerForward);
    SndVoicePass();
    SndUpdateEnvelopes();
    SndUpdateSourceEffects();
    allocs += s_allocs.load() - before;
    MemSetFailHook(nullptr);
  }
  state.counters["allocs"] = double(allocs) / double(state.iterations());
  state.counters["live"] = double(SndLiveCount());
}
BENCHMARK(BM_SndUpdateSounds)->Arg(256);

struct BaselineSound {
  uint32_t key;
  float distanceSq;
  int32_t type, play, own, category, final;
};

void SndUpdateBaseline(benchmark::State& state) {
  const unsigned live = unsigned(state.range(0));
  std::vector<BaselineSound> sounds(live);
  for (unsigned i = 0; i < live; ++i)
    sounds[i] = {i % 2 ? 0x30000017u : 0xD2FA8D3Fu, float(i * 37 % 200), int32_t(i % 5),
                 -100, 0, -50, 0};
  std::vector<BaselineSound> candidates(sounds.begin(), sounds.begin() + kLoops3d);
  const int32_t volume[5] = {-193, -193, -193, -193, -193};
  for (auto _ : state) {
    std::sort(candidates.begin(), candidates.end(), [](const BaselineSound& a, const BaselineSound& b) {
      return a.key != b.key ? a.key < b.key : a.distanceSq < b.distanceSq;
    });
    for (BaselineSound& s : sounds) {
      const int64_t sum = int64_t(volume[s.type]) + s.play + s.own + s.category;
      s.final = int32_t(std::clamp<int64_t>(sum, -10000, 0));
    }
    benchmark::DoNotOptimize(sounds.data());
    benchmark::DoNotOptimize(candidates.data());
    // Restore the candidates' order so every iteration sorts the same input.
    std::copy(sounds.begin(), sounds.begin() + kLoops3d, candidates.begin());
  }
}
void BM_SndUpdateSounds_StdBaseline(benchmark::State& state) { SndUpdateBaseline(state); }
BENCHMARK(BM_SndUpdateSounds_StdBaseline)->Arg(256);

// The whole sound update: the sounds above, their 64 looping 3-D ones with
// line-of-sight checks against a map stand-in, 8 scripts waiting in a loop
// (room sounds of two presets) and a streaming music, the decode thread
// running beside it. Its pair is the same baseline work.
int s_sightQueries = 0;
bool BenchMapIsCreated() { return true; }
bool BenchQuerySight(const float*, const float*, uint32_t, float* hit, float) {
  *hit = 0.5f;
  return (++s_sightQueries & 1) != 0;
}

bool SetupUpdate(unsigned live) {
  if (!Setup(live)) return false;
  char folder[] = "/tmp/soundbenchXXXXXX";
  if (!mkdtemp(folder)) return false;
  const std::string rooms = "[a]\nRoomEffect = -500\n[b]\nRoomEffect = -900\n";
  SndLoadRoomEffects(Write(folder, "r.ini", rooms.data(), rooms.size()).c_str());
  const std::string script[2] = {"push 0\nroom\nloop:\npush 50\nwait\njmp loop",
                                 "push 1\nroom\nloop:\npush 70\nwait\njmp loop"};
  for (unsigned i = 0; i < 8; ++i) {
    const std::string file = SndAsmFile(script[i % 2]);
    char name[16];
    snprintf(name, sizeof(name), "s%u.scr", i);
    const std::u16string path = Write(folder, name, file.data(), file.size());
    SndPlayRecord info;
    SndStartSound(path.c_str(), &info);
    Settle();
  }
  Mp3GenOptions o;
  o.mode = 0;
  const std::vector<uint8_t> mp3 = Mp3GenStream(5, o, 2000);
  const std::u16string music = Write(folder, "m.mp3", mp3.data(), mp3.size());
  SndPlayRecord info;
  info.flags = SND_FLAG_MUSIC | 3;
  MusicCreate(music.c_str(), &info);
  SndSetMapCalls(BenchMapIsCreated, BenchQuerySight);
  g_snd.eax = 1;
  SndApplyQuality(4);
  SndDecodeStartup();
  for (int i = 0; i < 20000 && MusicCurrentState() != MUSIC_PLAYING; ++i) {
    s_clock += 20;
    SndUpdate();
    usleep(100);
  }
  return MusicCurrentState() == MUSIC_PLAYING && SndScriptCount() == 8;
}

void BM_SndUpdate(benchmark::State& state) {
  const unsigned live = unsigned(state.range(0));
  static bool ready = SetupUpdate(live);
  if (!ready) {
    state.SkipWithError("setup failed");
    return;
  }
  long allocs = 0;
  float jitter = 0.0f;
  const int queriesBefore = s_sightQueries;
  for (auto _ : state) {
    MemSetFailHook(CountAlloc);
    const long before = s_allocs.load();
    s_clock += 40;
    jitter = jitter > 0.5f ? 0.0f : jitter + 0.1f;
    // Above the sounds (up is -z): every 3-D sound is far enough for checks.
    const float position[3] = {jitter, 0.0f, -600.0f}, forward[3] = {0.0f, 1.0f, 0.0f};
    SndSetListener(position, forward);
    SndUpdate();
    allocs += s_allocs.load() - before;
    MemSetFailHook(nullptr);
  }
  state.counters["allocs"] = double(allocs) / double(state.iterations());
  state.counters["live"] = double(SndLiveCount());
  state.counters["sight"] = double(s_sightQueries - queriesBefore) / double(state.iterations());
}
BENCHMARK(BM_SndUpdate)->Arg(256);
void BM_SndUpdate_StdBaseline(benchmark::State& state) { SndUpdateBaseline(state); }
BENCHMARK(BM_SndUpdate_StdBaseline)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
