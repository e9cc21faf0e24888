// Our compressor and decompressor against zlib's deflate (level 6) and inflate
// on the same inputs. Throughput is in uncompressed bytes; "ratio" is the
// compressed size over the input size, "delta_ratio" the size of a delta
// against a slightly changed older version over the input size. The delta
// pairs measure that delta against zlib given the older version's last 32 KB
// as a preset dictionary.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/compress/compress.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Xorshift generator: the state must not be 0, which would stay 0 for good. The callers use fixed
// seeds 1 to 4, so the inputs made here are the same on every run.
uint32_t NextRandom(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Text with a skewed vocabulary, lines and numbers.
Bytes MakeText(size_t n) {
  static const char* const words[] = {
      "the",     "of",     "and",    "a",      "to",     "in",     "is",     "you",
      "that",    "it",     "he",     "was",    "for",    "on",     "are",    "as",
      "with",    "his",    "they",   "at",     "be",     "this",   "from",   "have",
      "quest",   "sword",  "guild",  "market", "travel", "north",  "iron",   "river",
      "stone",   "gate",   "storm",  "hills",  "beyond", "ready",  "hero",   "prices",
      "archive", "stream", "server", "client", "window", "player", "damage", "health",
  };
  uint32_t s = 1;
  Bytes out;
  // The loop stops once n is reached, so the overshoot is less than one word and its separator; 32
  // spare bytes avoid a reallocation.
  out.reserve(n + 32);
  while (out.size() < n) {
    // One draw serves the whole step: the low bits choose the word, the bits from 16 up the
    // separator and those from 20 up the number.
    uint32_t r = NextRandom(s);
    // Zipf-like: low indices far more often.
    unsigned i = (r % 48) * ((r >> 8) % 48) / 48;
    // The index is at most 47 * 47 / 48 = 46, inside the table. Draws of 12 and 24 give 6, the
    // word "is".
    const char* w = words[i];
    out.insert(out.end(), w, w + strlen(w));
    // About one word in 23 ends a line and one in 23 is followed by a number; the rest get a
    // space.
    switch ((r >> 16) % 23) {
      case 0:
        out.push_back('.');
        out.push_back('\n');
        break;
      case 1: {
        char num[16];
        int len = snprintf(num, sizeof(num), " %u ", (r >> 20) % 1000);
        out.insert(out.end(), num, num + len);
        break;
      }
      default:
        out.push_back(' ');
    }
  }
  // Cuts to the exact size, possibly in the middle of a word.
  out.resize(n);
  return out;
}

// Records of counters, small values, float-like words and padding.
Bytes MakeBinary(size_t n) {
  uint32_t s = 2;
  Bytes out;
  out.reserve(n + 32);
  // Each record is 24 bytes. For 1 MB that takes 43691 records, 1048584 bytes, and the resize
  // below cuts the last 8.
  for (uint32_t i = 0; out.size() < n; ++i) {
    // A braced list is evaluated left to right, so the three draws happen in a fixed order and the
    // data is repeatable. The third field keeps its low byte zero, as a float just above 1.0.
    uint32_t fields[6] = {i, NextRandom(s) % 16, 0x3F800000u + (NextRandom(s) & 0xFF00),
                          0, 0xFFFFFFFFu,        (NextRandom(s) % 5) * 1000};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(fields);
    out.insert(out.end(), p, p + sizeof(fields));
  }
  out.resize(n);
  return out;
}

// The case with nothing to gain: independent-looking bytes, taken from the top of each draw, that
// leave a compressor no useful repeats.
Bytes MakeRandom(size_t n) {
  uint32_t s = 3;
  Bytes out(n);
  for (uint8_t& b : out) b = uint8_t(NextRandom(s) >> 24);
  return out;
}

// Returns at most limit bytes from the start of the file, and an empty result if it cannot be
// opened, which Inputs takes as a reason to leave that input out.
Bytes ReadFile(const char* path, size_t limit) {
  Bytes out;
  if (FILE* f = fopen(path, "rb")) {
    out.resize(limit);
    out.resize(fread(out.data(), 1, limit, f));
    fclose(f);
  }
  return out;
}

// An older version: a few spans replaced, inserted and removed.
Bytes OlderVersion(const Bytes& in) {
  uint32_t s = 4;
  Bytes out = in;
  // Erasing can shrink the data, so the size is tested before each edit; it also keeps the modulus
  // below above zero.
  for (int i = 0; i < 16 && out.size() > 64; ++i) {
    // An edit always fits: at 1500 bytes the start is at most 1435 and the length at most 48, so
    // it ends by 1483.
    size_t at = NextRandom(s) % (out.size() - 64);
    size_t len = 1 + NextRandom(s) % 48;
    switch (NextRandom(s) % 3) {
      case 0:
        for (size_t k = 0; k < len; ++k) out[at + k] = uint8_t(NextRandom(s));
        break;
      case 1:
        out.insert(out.begin() + at, len, uint8_t(NextRandom(s)));
        break;
      default:
        out.erase(out.begin() + at, out.begin() + at + len);
    }
  }
  return out;
}

// One test input with everything derived from it, prepared once before any timing. The benchmarks
// hold pointers to these and only read them.
struct Input {
  std::string name;
  Bytes data;
  Bytes old;   // older version for the delta
  Bytes ours;  // our compressed form
  Bytes zlib;  // raw deflate, level 6
  size_t deltaBytes = 0;
};

// Without old this is a plain compression, with it a delta. CmpCompress is told no output size, so
// the buffer counts on a result no longer than the input.
Bytes OurCompress(const Bytes& in, const Bytes* old = nullptr) {
  Bytes out(in.size());
  unsigned n = 0;
  CmpCompress(out.data(), &n, in.data(), unsigned(in.size()), old ? old->data() : nullptr,
              old ? unsigned(old->size()) : 0, 0);
  out.resize(n);
  return out;
}

// Holds one raw deflate stream (-15: no header or checksum, 32 KB window) for many runs, so that
// zlib's allocations stay out of the timed loop.
struct ZlibDeflater {
  z_stream z{};
  ZlibDeflater() { deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
  ~ZlibDeflater() { deflateEnd(&z); }
  // Returns the compressed length but leaves out at its bound size; a caller that keeps the bytes
  // must trim it.
  size_t Run(const Bytes& in, Bytes& out, const Bytes* dictionary = nullptr) {
    deflateReset(&z);
    // A reset forgets the dictionary, so it is set again on each run, before any input is fed.
    if (dictionary) deflateSetDictionary(&z, dictionary->data(), uInt(dictionary->size()));
    // Room for the worst case lets a single Z_FINISH call complete the stream.
    out.resize(deflateBound(&z, in.size()));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    return out.size() - z.avail_out;
  }
};

struct ZlibInflater {
  z_stream z{};
  ZlibInflater() { inflateInit2(&z, -15); }
  ~ZlibInflater() { inflateEnd(&z); }
  // The caller sizes out to the full uncompressed length beforehand. The result is true only if
  // the stream's end was reached, so an out that is too small gives false.
  bool Run(const Bytes& in, Bytes& out, const Bytes* dictionary = nullptr) {
    inflateReset(&z);
    // A raw stream carries no request for a dictionary, so it is given straight after the reset
    // and must be the one used to compress.
    if (dictionary) inflateSetDictionary(&z, dictionary->data(), uInt(dictionary->size()));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    return inflate(&z, Z_FINISH) == Z_STREAM_END;
  }
};

// Built on the first call and not changed afterwards, so pointers to its elements stay valid for
// the whole run.
std::vector<Input>& Inputs() {
  static std::vector<Input> inputs = [] {
    std::vector<Input> v;
    auto add = [&v](const char* name, Bytes data) {
      // Drops files that could not be read; it also keeps the ratios from dividing by zero.
      if (data.empty()) return;
      Input in;
      in.name = name;
      in.data = std::move(data);
      in.old = OlderVersion(in.data);
      in.ours = OurCompress(in.data);
      ZlibDeflater d;
      in.zlib.resize(0);
      size_t n = d.Run(in.data, in.zlib);
      // Run left the vector at deflateBound's size; this trims it to the real stream, which the
      // inflater is later fed whole.
      in.zlib.resize(n);
      in.deltaBytes = OurCompress(in.data, &in.old).size();
      v.push_back(std::move(in));
    };
    add("text", MakeText(1 << 20));
    add("binary", MakeBinary(1 << 20));
    add("random", MakeRandom(256 << 10));
    add("gpl3", ReadFile("/usr/share/common-licenses/GPL-3", 1 << 20));
    add("exe", ReadFile("/usr/bin/cmake", 2 << 20));
    // Small enough that the fixed cost of each call shows, which the large inputs hide.
    add("small_text", MakeText(1500));
    return v;
  }();
  return inputs;
}

// Speed counts uncompressed bytes in both directions, so compressing and decompressing share a
// scale. 256 KB from 1 MB gives a ratio of 0.25.
void SetCounters(benchmark::State& state, const Input& in, size_t compressed) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.data.size()));
  state.counters["ratio"] = double(compressed) / double(in.data.size());
}

void BM_Inflate(benchmark::State& state, const Input* in) {
  Bytes out(in->data.size());
  for (auto _ : state) {
    bool ok = CmpDecompress(out.data(), unsigned(out.size()), in->ours.data(),
                            unsigned(in->ours.size()), nullptr, 0);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  // Compared once, after the loop, so the check costs no measured time; it sees the output of the
  // last iteration.
  if (out != in->data) state.SkipWithError("round trip failed");
  SetCounters(state, *in, in->ours.size());
}

void BM_Inflate_zlib(benchmark::State& state, const Input* in) {
  Bytes out(in->data.size());
  ZlibInflater z;
  for (auto _ : state) {
    bool ok = z.Run(in->zlib, out);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  if (out != in->data) state.SkipWithError("round trip failed");
  SetCounters(state, *in, in->zlib.size());
}

void BM_Deflate(benchmark::State& state, const Input* in) {
  Bytes out(in->data.size());
  unsigned n = 0;
  for (auto _ : state) {
    CmpCompress(out.data(), &n, in->data.data(), unsigned(in->data.size()), nullptr, 0, 0);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  SetCounters(state, *in, n);
  // Taken from the delta made in Inputs; this benchmark does not time it.
  state.counters["delta_ratio"] = double(in->deltaBytes) / double(in->data.size());
}

void BM_Deflate_zlib(benchmark::State& state, const Input* in) {
  Bytes out;
  ZlibDeflater z;
  size_t n = 0;
  for (auto _ : state) {
    // The first run sizes out; later ones find it at the same bound and allocate nothing.
    n = z.Run(in->data, out);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  SetCounters(state, *in, n);
}

// Delta against the older version. zlib's counterpart is a preset dictionary:
// the last 32 KB of the older version (all its window can reach).
Bytes DictionaryOf(const Bytes& old) {
  // A 1 MB older version gives its last 32768 bytes; one of about 1500 bytes is used whole.
  const size_t n = std::min<size_t>(old.size(), 32768);
  return Bytes(old.end() - n, old.end());
}

void BM_DeflateDelta(benchmark::State& state, const Input* in) {
  Bytes out(in->data.size());
  unsigned n = 0;
  for (auto _ : state) {
    // Our side gets the whole older version, not just its tail as zlib does.
    CmpCompress(out.data(), &n, in->data.data(), unsigned(in->data.size()), in->old.data(),
                unsigned(in->old.size()), 0);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  SetCounters(state, *in, n);
}

void BM_DeflateDelta_zlib(benchmark::State& state, const Input* in) {
  const Bytes dictionary = DictionaryOf(in->old);
  Bytes out;
  ZlibDeflater z;
  size_t n = 0;
  for (auto _ : state) {
    n = z.Run(in->data, out, &dictionary);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  SetCounters(state, *in, n);
}

void BM_InflateDelta(benchmark::State& state, const Input* in) {
  // Packed before the loop. Decompression below must be given the same older version, since the
  // delta is made against it.
  Bytes packed = OurCompress(in->data, &in->old);
  Bytes out(in->data.size());
  for (auto _ : state) {
    bool ok = CmpDecompress(out.data(), unsigned(out.size()), packed.data(),
                            unsigned(packed.size()), in->old.data(), unsigned(in->old.size()));
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  if (out != in->data) state.SkipWithError("round trip failed");
  SetCounters(state, *in, packed.size());
}

void BM_InflateDelta_zlib(benchmark::State& state, const Input* in) {
  const Bytes dictionary = DictionaryOf(in->old);
  Bytes packed;
  {
    // The block frees the deflater before the timing starts. Run fills packed at its bound size
    // first, then resize trims it to the returned length.
    ZlibDeflater d;
    packed.resize(d.Run(in->data, packed, &dictionary));
  }
  Bytes out(in->data.size());
  ZlibInflater z;
  for (auto _ : state) {
    bool ok = z.Run(packed, out, &dictionary);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  if (out != in->data) state.SkipWithError("round trip failed");
  SetCounters(state, *in, packed.size());
}

// Registers at static initialization, before main reads the command line, because the list depends
// on which files were found. All inputs are therefore built and compressed even when a filter
// selects one benchmark.
const bool kRegistered = [] {
  for (const Input& in : Inputs()) {
    benchmark::RegisterBenchmark(("BM_Inflate/" + in.name).c_str(), BM_Inflate, &in);
    benchmark::RegisterBenchmark(("BM_Inflate_zlib/" + in.name).c_str(), BM_Inflate_zlib, &in);
    benchmark::RegisterBenchmark(("BM_Deflate/" + in.name).c_str(), BM_Deflate, &in);
    benchmark::RegisterBenchmark(("BM_Deflate_zlib/" + in.name).c_str(), BM_Deflate_zlib, &in);
    benchmark::RegisterBenchmark(("BM_DeflateDelta/" + in.name).c_str(), BM_DeflateDelta, &in);
    benchmark::RegisterBenchmark(("BM_DeflateDelta_zlib/" + in.name).c_str(), BM_DeflateDelta_zlib,
                                 &in);
    benchmark::RegisterBenchmark(("BM_InflateDelta/" + in.name).c_str(), BM_InflateDelta, &in);
    benchmark::RegisterBenchmark(("BM_InflateDelta_zlib/" + in.name).c_str(), BM_InflateDelta_zlib,
                                 &in);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
