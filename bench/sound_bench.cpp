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
#include "engine/sound/testlib/sndscene.h"
#include "engine/sound/testlib/sndtestlib.h"
#include "engine/sound/music.h"
#include "engine/sound/sndcache.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/sndimp.h"
#include "engine/sound/sndroom.h"
#include "engine/sound/sndstate.h"
#include "engine/sound/sound.h"

namespace {

constexpr unsigned kLoops3d = SND_SCENE_LOOPS_3D;

std::atomic<long> s_allocs{0};
bool CountAlloc(size_t) {
  s_allocs.fetch_add(1, std::memory_order_relaxed);
  return false;
}

uint32_t s_clock = 1000;
uint32_t Clock() { return s_clock; }

// The scene's files in a fresh folder of each part of the scene.
SndSceneWriteFn FolderWriter() {
  char folder[] = "/tmp/soundbenchXXXXXX";
  if (!mkdtemp(folder)) return nullptr;
  return [dir = std::string(folder)](const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    wchar wide[OS_PATH_BYTES];
    PathFromOs(wide, OS_PATH_BYTES, path.c_str());
    return std::u16string(wide);
  };
}

SndScene s_scene;

// 256 live sounds: 64 looping 3-D, 64 looping 2-D, 128 long one-shots of
// which 64 follow a volume envelope (sndscene.h).
bool Setup(unsigned live) {
  Mp3Startup();
  SndSceneUseMuteDevice();
  SndSetTimeSource(Clock);
  const SndSceneWriteFn write = FolderWriter();
  if (!write || !SndSceneAddSounds(live, write, &s_scene)) return false;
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
bool SetupUpdate(unsigned live) {
  if (!Setup(live)) return false;
  const SndSceneWriteFn write = FolderWriter();
  if (!write || !SndSceneAddRoomScripts(write, &s_scene)) return false;
  Mp3GenOptions o;
  o.mode = 0;
  const std::vector<uint8_t> mp3 = Mp3GenStream(5, o, 2000);
  const std::u16string music = write("m.mp3", std::string(mp3.begin(), mp3.end()));
  SndPlayRecord info;
  info.flags = SND_FLAG_MUSIC | 3;
  MusicCreate(music.c_str(), &info);
  SndSceneUseSightAndQuality();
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
  const int queriesBefore = SndSceneSightQueries();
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
  state.counters["sight"] = double(SndSceneSightQueries() - queriesBefore) / double(state.iterations());
}
BENCHMARK(BM_SndUpdate)->Arg(256);
void BM_SndUpdate_StdBaseline(benchmark::State& state) { SndUpdateBaseline(state); }
BENCHMARK(BM_SndUpdate_StdBaseline)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
