// Hashes, RC4 and modular exponentiation against OpenSSL on the same inputs.
//
// Every throughput is timed in batches of about 256 KB of calls on the same
// input, ours and the anchors alike.
// Anchors: "OpenSSL" is the library as installed (it picks its fastest paths:
// SHA extensions, AVX2, ...). "OpenSSLMasked" is the same library with its SHA
// extension and AVX paths masked through OPENSSL_ia32cap, which the library reads
// once at load time: those runs happen in a child copy of this program started
// with the mask, which times each batch itself and reports the time through a
// pipe (the benchmark uses manual timing, so the pipe costs nothing).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/crypt/bignum.h"
#include "base/crypt/crypt.h"

extern char** environ;

namespace {

// CPUID(1).ECX bit 28 (AVX) in the first word; CPUID(7).EBX bits 5 (AVX2),
// 16 (AVX-512F) and 29 (SHA) in the second.
constexpr const char* kMask = "~0x1000000000000000:~0x20010020";

std::vector<uint8_t> Input(size_t bytes) {
  std::vector<uint8_t> data(bytes);
  std::mt19937 rng{uint32_t(bytes)};
  for (auto& b : data) b = uint8_t(rng());
  return data;
}

const uint8_t kRc4Key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

enum Op : uint32_t { OP_SHA1, OP_SHA256, OP_RC4 };

// Runs one OpenSSL operation reps times over bytes bytes; returns seconds.
double RunOpenSsl(Op op, size_t bytes, uint64_t reps) {
  const std::vector<uint8_t> in = Input(bytes);
  std::vector<uint8_t> out(bytes > 32 ? bytes : 32);
  RC4_KEY key;
  RC4_set_key(&key, sizeof(kRc4Key), kRc4Key);
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t r = 0; r < reps; ++r) {
    switch (op) {
      case OP_SHA1: SHA1(in.data(), bytes, out.data()); break;
      case OP_SHA256: SHA256(in.data(), bytes, out.data()); break;
      case OP_RC4: RC4(&key, bytes, in.data(), out.data()); break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --- the masked child

struct Request {
  uint32_t op;
  uint32_t bytes;
  uint64_t reps;
};

int ServeMasked(int in, int out) {
  Request req;
  while (read(in, &req, sizeof(req)) == sizeof(req)) {
    const double seconds = RunOpenSsl(Op(req.op), req.bytes, req.reps);
    if (write(out, &seconds, sizeof(seconds)) != sizeof(seconds)) return 1;
  }
  return 0;
}

class MaskedChild {
 public:
  static MaskedChild& Get() {
    static MaskedChild child;
    return child;
  }
  bool Ok() const { return m_pid > 0; }
  double Run(Op op, size_t bytes, uint64_t reps) {
    const Request req = {op, uint32_t(bytes), reps};
    double seconds = 0;
    if (write(m_to, &req, sizeof(req)) != sizeof(req) ||
        read(m_from, &seconds, sizeof(seconds)) != sizeof(seconds)) {
      return -1;
    }
    return seconds;
  }

 private:
  MaskedChild() {
    // Our ends are close-on-exec; the child's ends are duplicated onto fixed
    // numbers, so the child holds no copy of ours and sees the end of its input
    // when we close it.
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) || pipe2(fromChild, O_CLOEXEC)) return;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) return;
    exe[n] = 0;
    std::vector<std::string> env = {std::string("OPENSSL_ia32cap=") + kMask};
    for (char** e = environ; *e; ++e) {
      if (strncmp(*e, "OPENSSL_ia32cap=", 16)) env.push_back(*e);
    }
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    constexpr int kChildIn = 100, kChildOut = 101;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], kChildIn);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], kChildOut);
    std::string inArg = std::to_string(kChildIn), outArg = std::to_string(kChildOut);
    char serve[] = "--serve-masked";
    char* argv[] = {exe, serve, inArg.data(), outArg.data(), nullptr};
    if (posix_spawn(&m_pid, exe, &actions, nullptr, argv, envp.data())) m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    m_to = toChild[1];
    m_from = fromChild[0];
  }
  ~MaskedChild() {
    if (m_pid > 0) {
      close(m_to);
      close(m_from);
      waitpid(m_pid, nullptr, 0);
    }
  }
  pid_t m_pid = 0;
  int m_to = -1;
  int m_from = -1;
};

// --- ours, timed the same way as the anchors

double RunOurs(Op op, size_t bytes, uint64_t reps) {
  const std::vector<uint8_t> in = Input(bytes);
  std::vector<uint8_t> out(bytes > 32 ? bytes : 32);
  CryptRc4State key;
  CryptRc4Init(&key, sizeof(kRc4Key), kRc4Key);
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t r = 0; r < reps; ++r) {
    switch (op) {
      case OP_SHA1: CryptHash(CRYPT_ALG_SHA1, out.data(), uint32_t(bytes), in.data()); break;
      case OP_SHA256: CryptHash(CRYPT_ALG_SHA256, out.data(), uint32_t(bytes), in.data()); break;
      case OP_RC4: CryptRc4Process(&key, out.data(), bytes, in.data()); break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --- anchors

// Both anchors time batches of about 256 KB, well above the clock's grain; an
// iteration is one batch (the throughput is what the pairs compare).
uint64_t BatchReps(size_t bytes) { return bytes >= (1u << 18) ? 1 : (1u << 18) / bytes; }

template <Op op>
void BM_Ours(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0));
  const uint64_t reps = BatchReps(bytes);
  for (auto _ : state) state.SetIterationTime(RunOurs(op, bytes, reps));
  state.SetBytesProcessed(int64_t(state.iterations() * reps) * state.range(0));
}

template <Op op>
void BM_OpenSsl(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0));
  const uint64_t reps = BatchReps(bytes);
  for (auto _ : state) state.SetIterationTime(RunOpenSsl(op, bytes, reps));
  state.SetBytesProcessed(int64_t(state.iterations() * reps) * state.range(0));
}

template <Op op>
void BM_OpenSslMasked(benchmark::State& state) {
  MaskedChild& child = MaskedChild::Get();
  if (!child.Ok()) {
    state.SkipWithError("masked child did not start");
    return;
  }
  const size_t bytes = size_t(state.range(0));
  const uint64_t reps = BatchReps(bytes);
  for (auto _ : state) {
    const double seconds = child.Run(op, bytes, reps);
    if (seconds < 0) {
      state.SkipWithError("masked child failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * reps) * state.range(0));
}

#define SIZES ->Arg(64)->Arg(1024)->Arg(65536)
BENCHMARK(BM_Ours<OP_SHA1>)->Name("BM_Sha1") SIZES->UseManualTime();
BENCHMARK(BM_OpenSsl<OP_SHA1>)->Name("BM_Sha1_OpenSSL") SIZES->UseManualTime();
BENCHMARK(BM_OpenSslMasked<OP_SHA1>)->Name("BM_Sha1_OpenSSLMasked") SIZES->UseManualTime();
BENCHMARK(BM_Ours<OP_SHA256>)->Name("BM_Sha256") SIZES->UseManualTime();
BENCHMARK(BM_OpenSsl<OP_SHA256>)->Name("BM_Sha256_OpenSSL") SIZES->UseManualTime();
BENCHMARK(BM_OpenSslMasked<OP_SHA256>)->Name("BM_Sha256_OpenSSLMasked") SIZES->UseManualTime();
BENCHMARK(BM_Ours<OP_RC4>)->Name("BM_Rc4") SIZES->UseManualTime();
BENCHMARK(BM_OpenSsl<OP_RC4>)->Name("BM_Rc4_OpenSSL") SIZES->UseManualTime();
BENCHMARK(BM_OpenSslMasked<OP_RC4>)->Name("BM_Rc4_OpenSSLMasked") SIZES->UseManualTime();
#undef SIZES

// --- modular exponentiation: random base and exponent of the modulus's size, odd
// modulus with its top bit set (as the key agreement's prime and the RSA modulus).

struct PowModInput {
  std::vector<uint32_t> base, exponent, modulus;
  explicit PowModInput(int bits, uint32_t exponentValue = 0) {
    std::mt19937 rng{uint32_t(bits) + exponentValue};
    const size_t limbs = size_t(bits) / 32;
    base.resize(limbs);
    modulus.resize(limbs);
    for (auto& x : base) x = rng();
    for (auto& x : modulus) x = rng();
    modulus.back() |= 0x80000000;
    modulus[0] |= 1;
    base.back() &= 0x7FFFFFFF;
    if (exponentValue) {
      exponent = {exponentValue};
    } else {
      exponent.resize(limbs);
      for (auto& x : exponent) x = rng();
    }
  }
};

void BM_PowMod(benchmark::State& state) {
  const PowModInput in(int(state.range(0)), uint32_t(state.range(1)));
  const CBigNum g(uint32_t(4 * in.base.size()), in.base.data());
  const CBigNum e(uint32_t(4 * in.exponent.size()), in.exponent.data());
  const CBigNum m(uint32_t(4 * in.modulus.size()), in.modulus.data());
  CBigNum r;
  for (auto _ : state) {
    r.PowMod(g, e, m);
    benchmark::DoNotOptimize(r.Limbs());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_PowMod_OpenSSL(benchmark::State& state) {
  const PowModInput in(int(state.range(0)), uint32_t(state.range(1)));
  auto toBn = [](const std::vector<uint32_t>& limbs) {
    return BN_lebin2bn((const unsigned char*)limbs.data(), int(4 * limbs.size()), nullptr);
  };
  BIGNUM* g = toBn(in.base);
  BIGNUM* e = toBn(in.exponent);
  BIGNUM* m = toBn(in.modulus);
  BIGNUM* r = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  for (auto _ : state) {
    BN_mod_exp(r, g, e, m, ctx);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  BN_CTX_free(ctx);
  BN_free(r);
  BN_free(m);
  BN_free(e);
  BN_free(g);
}

// Inputs: bits of the modulus, then a small public exponent (0: a full one).
BENCHMARK(BM_PowMod)->ArgNames({"bits", "e"})->Args({512, 0})->Args({2048, 0})->Args({2048, 65537})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PowMod_OpenSSL)->ArgNames({"bits", "e"})->Args({512, 0})->Args({2048, 0})
    ->Args({2048, 65537})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && !strcmp(argv[1], "--serve-masked")) {
    return ServeMasked(atoi(argv[2]), atoi(argv[3]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
