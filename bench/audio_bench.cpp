// The mixer's render of 32 voices into one 1024-frame block against SDL's own
// mixing of the same voices: SDL_MixAudioFormat for voices at the output rate,
// and SDL_AudioStream's conversion to 44100 Hz followed by SDL_MixAudioFormat
// for voices at 22050 Hz. Items are output frames.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/audio.h"

namespace {

// Both sides run the same voice count and block size, so items per second compare directly. At
// 22050 Hz the same 44100 source frames last two seconds instead of one.
constexpr uint32_t kVoices = 32;
constexpr uint32_t kBlock = 1024;          // output frames per iteration
constexpr uint32_t kSourceFrames = 44100;  // one second a voice (stereo)

// Interleaved stereo, a sine on the left and a cosine on the right. The step grows with the voice
// number, so no two voices carry the same wave. The peak of 3000 keeps a single voice far inside
// 16 bits.
std::vector<int16_t> Source(uint32_t voice, uint32_t frames) {
  std::vector<int16_t> s(2 * size_t(frames));
  for (uint32_t i = 0; i < frames; ++i) {
    s[2 * i] = int16_t(3000 * std::sin(0.01 * (voice + 1) * i));
    s[2 * i + 1] = int16_t(3000 * std::cos(0.013 * (voice + 1) * i));
  }
  return s;
}

void Mix(benchmark::State& state, uint32_t rate) {
  AudioMixer* mixer = AudioMixerCreate();
  std::vector<AudioVoice*> voices;
  for (uint32_t v = 0; v < kVoices; ++v) {
    std::vector<int16_t> s = Source(v, kSourceFrames);
    // The size is in bytes: 88200 samples of two bytes make 176400.
    AudioBuffer* b = AudioBufferCreate(mixer, 2, rate, uint32_t(s.size() * 2), s.data());
    AudioVoice* voice = AudioVoiceCreate(mixer, b);
    // Gives up the bench's own hold before the voice plays, so this relies on the voice keeping
    // the buffer alive.
    AudioBufferRelease(b);
    AudioVoiceSetVolume(voice, -300);
    // Staggered starts, so the voices read different places: voice 31 begins at 12400, still
    // inside the source.
    AudioVoicePlay(voice, v * 400, true);
    voices.push_back(voice);
  }
  std::vector<int16_t> out(2 * kBlock);
  for (auto _ : state) {
    AudioMixerRender(mixer, out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
  AudioMixerDestroy(mixer);
}

// SDL's volume for -300 hundredths of a decibel (10^-0.15 of 128).
constexpr int kSdlVolume = 91;

// The anchor keeps by hand what the mixer keeps per voice: a source, a read cursor and, if the
// rate differs, a converter. Streams stays empty at the output rate, so it may be indexed only
// under the same rate test.
void Mix_SDL(benchmark::State& state, uint32_t rate) {
  std::vector<std::vector<int16_t>> sources;
  std::vector<SDL_AudioStream*> streams;
  std::vector<uint32_t> cursor;
  for (uint32_t v = 0; v < kVoices; ++v) {
    sources.push_back(Source(v, kSourceFrames));
    cursor.push_back(v * 400 % kSourceFrames);
    if (rate != AUDIO_RATE)
      streams.push_back(SDL_NewAudioStream(AUDIO_S16SYS, 2, int(rate), AUDIO_S16SYS, 2,
                                           int(AUDIO_RATE)));
  }
  // Source frames that fill one output block: 1024 at 44100 Hz, 1024 * 22050 / 44100 = 512 at
  // 22050 Hz.
  const uint32_t inFrames = uint32_t(uint64_t(kBlock) * rate / AUDIO_RATE);
  std::vector<int16_t> out(2 * kBlock), converted(2 * kBlock);
  for (auto _ : state) {
    // SDL_MixAudioFormat adds into its destination, so without this each block would pile onto the
    // last.
    memset(out.data(), 0, out.size() * 2);
    for (uint32_t v = 0; v < kVoices; ++v) {
      // A block is never split across the loop point. From cursor 0, 43 blocks of 1024 reach
      // 44032; the next would pass 44100, so the last 68 frames are dropped and the voice
      // restarts.
      if (cursor[v] + inFrames > kSourceFrames) cursor[v] = 0;
      const int16_t* in = sources[v].data() + 2 * size_t(cursor[v]);
      cursor[v] += inFrames;
      const uint8_t* block = reinterpret_cast<const uint8_t*>(in);
      if (rate != AUDIO_RATE) {
        SDL_AudioStreamPut(streams[v], in, int(inFrames * 4));
        // The converter can hold frames back and return less than a full block, so only the bytes
        // it returned are mixed; with none, or an error, the voice sits out this block.
        int got = SDL_AudioStreamGet(streams[v], converted.data(), int(kBlock * 4));
        if (got <= 0) continue;
        SDL_MixAudioFormat(reinterpret_cast<uint8_t*>(out.data()),
                           reinterpret_cast<const uint8_t*>(converted.data()), AUDIO_S16SYS,
                           uint32_t(got), kSdlVolume);
      } else {
        SDL_MixAudioFormat(reinterpret_cast<uint8_t*>(out.data()), block, AUDIO_S16SYS,
                           kBlock * 4, kSdlVolume);
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
  for (SDL_AudioStream* s : streams) SDL_FreeAudioStream(s);
}

void BM_Mix(benchmark::State& state) { Mix(state, AUDIO_RATE); }
void BM_Mix_SDL(benchmark::State& state) { Mix_SDL(state, AUDIO_RATE); }
void BM_Mix22050(benchmark::State& state) { Mix(state, 22050); }
void BM_Mix22050_SDL(benchmark::State& state) { Mix_SDL(state, 22050); }

}  // namespace

BENCHMARK(BM_Mix)->Name("BM_Mix/32voices");
BENCHMARK(BM_Mix_SDL)->Name("BM_Mix_SDL/32voices");
BENCHMARK(BM_Mix22050)->Name("BM_Mix/32voices-22050");
BENCHMARK(BM_Mix22050_SDL)->Name("BM_Mix_SDL/32voices-22050");

BENCHMARK_MAIN();
