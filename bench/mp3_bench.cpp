// The MP3 decoder against libmpg123's default decoder (16-bit output into a
// preallocated buffer) on three streams encoded at start by the system's
// encoder from the tests' signal generator with a fixed seed. Both report
// bytes of PCM per second and the real-time factor ("realtime": seconds of
// sound decoded per second); ours also reports "allocs", heap allocations per
// iteration.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/sound/mp3/mp3api.h"
#include "engine/sound/mp3/testlib/mp3signal.h"

namespace {

struct Input {
  const char* name;
  int rate;
  int channels;
  const char* args;
  std::vector<uint8_t> bytes;
  size_t pcmBytes = 0;
};

// Built on first call and kept for the process. The registered benchmarks hold pointers to its
// elements, so the vector must not grow or be reordered afterwards.
std::vector<Input>& Inputs() {
  static std::vector<Input> inputs = [] {
    std::vector<Input> list = {{"44100_joint_128k", 44100, 2, "-m j -b 128", {}},
                               {"22050_mono_64k", 22050, 1, "-b 64", {}},
                               {"11025_stereo_32k", 11025, 2, "-m s -b 32", {}}};
    char folder[] = "/tmp/mp3benchXXXXXX";
    // Without a scratch folder each entry keeps empty bytes, which makes both benchmarks skip it
    // with an error.
    if (!mkdtemp(folder)) return list;
    for (Input& in : list) {
      const std::vector<int16_t> pcm = Mp3MakeSignal(Mp3Signal::Music, in.rate, in.channels, 30.0, -3, 20261215);
      in.bytes = Mp3Encode(pcm, in.rate, in.channels, in.args, folder);
    }
    std::remove(folder);
    return list;
  }();
  return inputs;
}

std::atomic<long> s_allocs{0};
bool CountAlloc(size_t) {
  s_allocs.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void BM_Mp3Decode(benchmark::State& state, Input* in) {
  if (in->bytes.empty()) {
    state.SkipWithError("the encoder (lame) is not installed");
    return;
  }
  Mp3Startup();
  auto decoder = std::make_unique<Mp3Decoder>();
  std::vector<uint8_t> out(MP3_MAX_FRAME_PCM_BYTES);
  size_t pcm = 0;
  long allocs = 0;
  for (auto _ : state) {
    // The hook is set only around the decoding, after the decoder and the output buffer exist, so
    // neither their allocations nor the benchmark library's are counted.
    MemSetFailHook(CountAlloc);
    const long before = s_allocs.load();
    Mp3Open(decoder.get(), in->bytes.data(), int(in->bytes.size()), nullptr);
    pcm = 0;
    for (;;) {
      // Pointer and room are reset before each call, so each one overwrites the same buffer, and
      // the distance dst has moved is the number of bytes written. A result other than 1 ends the
      // stream.
      uint8_t* dst = out.data();
      int room = int(out.size());
      if (Mp3Decode(decoder.get(), &dst, &room) != 1) break;
      pcm += size_t(dst - out.data());
    }
    allocs += s_allocs.load() - before;
    MemSetFailHook(nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(pcm) * state.iterations());
  // Two bytes per sample: 44100 Hz stereo is 176400 bytes per second of sound. pcm holds one
  // iteration's total, hence the scaling by the iteration count.
  const double seconds = double(pcm) / (2.0 * in->channels * in->rate);
  state.counters["realtime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocs"] = double(allocs) / double(state.iterations());
}

void BM_Mp3Decode_mpg123(benchmark::State& state, Input* in) {
  if (in->bytes.empty()) {
    state.SkipWithError("the encoder (lame) is not installed");
    return;
  }
  std::vector<unsigned char> out(1 << 20);
  size_t pcm = 0;
  for (auto _ : state) {
    int err = MPG123_OK;
    // Creating and deleting the handle falls inside the timed loop, so its setup cost is part of
    // the result.
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the accepted formats so that the next call leaves exactly one, matching the rate,
    // channels and sample size used for the seconds below.
    mpg123_format_none(mh);
    mpg123_format(mh, in->rate, in->channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    // The whole stream is fed at once, so a later request for more data means the input is used
    // up.
    mpg123_feed(mh, in->bytes.data(), in->bytes.size());
    pcm = 0;
    for (;;) {
      size_t done = 0;
      const int r = mpg123_read(mh, out.data(), out.size(), &done);
      // Added before the result is checked, because the call that ends the loop can still deliver
      // bytes.
      pcm += done;
      // A new format is announced before the first samples and is no end of stream.
      if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && done > 0)) continue;
      if (r != MPG123_OK) break;
    }
    mpg123_delete(mh);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(pcm) * state.iterations());
  const double seconds = double(pcm) / (2.0 * in->channels * in->rate);
  state.counters["realtime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Runs during static initialisation, so the streams are encoded before main starts, whichever
// benchmarks are selected.
const bool s_registered = [] {
  for (Input& in : Inputs()) {
    benchmark::RegisterBenchmark((std::string("BM_Mp3Decode/") + in.name).c_str(), BM_Mp3Decode, &in)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_Mp3Decode_mpg123/") + in.name).c_str(), BM_Mp3Decode_mpg123, &in)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
BENCHMARK_MAIN();
