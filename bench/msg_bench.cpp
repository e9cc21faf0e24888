// Message packing and parsing through a pair of connections, against the floor
// of copying the same wire bytes and running the connection cipher over them in
// both directions.
//
// BM_MsgRoundTrip: the sender encodes each message of the mix from its packed
// record into its send buffer, enciphers it on flush; the receiver deciphers and
// parses the bytes and calls a counting handler. Items are messages. The counter
// allocs_per_msg counts heap allocations in the timed loop (expected 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "base/os/exe/mem.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgtest.h"

namespace {

constexpr uint32_t kBenchProtocol = 0x36;
std::atomic<uint64_t> s_allocations{0};
uint64_t s_handled = 0;

uint32_t Count(const void*, uintptr_t) {
  ++s_handled;
  return 1;
}

bool CountAllocation(size_t) {
  s_allocations.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void Register() {
  static bool done = [] {
    std::vector<MsgSendRow> send;
    std::vector<MsgRecvRow> recv;
    for (uint32_t id = 0; id < MSGTEST_IDS; ++id) {
      uint32_t words;
      if (const uint32_t* def = MsgTestDef(id, &words)) {
        send.push_back({def, words});
        recv.push_back({def, words, Count});
      }
    }
    MsgChannelRegister(kBenchProtocol, nullptr, send.data(), unsigned(send.size()), recv.data(),
                       unsigned(recv.size()));
    return true;
  }();
  (void)done;
}

// The wire of the sender goes into a buffer that is reused every round.
struct Wire {
  uint8_t bytes[1 << 16];
  uint32_t used = 0;
  static void Write(void* context, const void* data, uint32_t n) {
    Wire* wire = static_cast<Wire*>(context);
    memcpy(wire->bytes + wire->used, data, n);
    wire->used += n;
  }
};

uint32_t Accept(uintptr_t, uint32_t) { return 1; }

// A connection keyed through a key record, as after a handshake.
MsgConn* Keyed(const uint8_t key[20]) {
  static const uint8_t secret[20] = {1, 2, 3};
  MsgConn* mc = MsgConnCreate(nullptr, kBenchProtocol, Accept, MSG_KEY_PARAM_BYTES,
                              MsgTestServerParams().params, 20, secret);
  std::vector<uint8_t> record = MsgTestKeyRecord(secret, key);
  MsgConnReceive(mc, record.data(), uint32_t(record.size()), 0);
  return mc;
}

// The mixes: "typical" is the small messages of a game session (integers,
// words, short strings, a table of a few rows, a variable block); "large" the
// 1.5 KB message that crosses the send buffer.
std::vector<MsgTestExample> Mix(int which) {
  std::vector<MsgTestExample> out;
  for (auto& e : MsgTestExamples()) {
    bool large = e.id == MSGTEST_LARGE;
    if ((which == 1) == large) out.push_back(std::move(e));
  }
  return out;
}

void BM_MsgRoundTrip(benchmark::State& state, int which) {
  Register();
  const uint8_t key[20] = {9, 8, 7};
  std::vector<MsgTestExample> mix = Mix(which);
  MsgConn* sender = Keyed(key);
  MsgConn* receiver = Keyed(key);
  static Wire wire;
  MsgConnSetWriteProc(sender, &Wire::Write, &wire);
  uint64_t bytes = 0, messages = 0;
  s_allocations = 0;
  MemSetFailHook(CountAllocation);
  for (auto _ : state) {
    wire.used = 0;
    for (const MsgTestExample& e : mix)
      MsgConnSend(sender, uint32_t(e.record.bytes.size()), e.record.bytes.data());
    MsgConnFlushIfPending(sender);
    MsgConnReceive(receiver, wire.bytes, wire.used, 0);
    bytes += wire.used;
    messages += mix.size();
  }
  MemSetFailHook(nullptr);
  if (s_handled < messages) state.SkipWithError("messages lost");
  state.SetItemsProcessed(int64_t(messages));
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["allocs_per_msg"] =
      messages ? double(s_allocations.load()) / double(messages) : 0.0;
  MsgConnDestroy(sender, 0, 0);
  MsgConnDestroy(receiver, 0, 0);
}

void BM_MsgRoundTrip_memcpy(benchmark::State& state, int which) {
  std::vector<MsgTestExample> mix = Mix(which);
  std::vector<uint8_t> plain;
  for (const MsgTestExample& e : mix)
    plain.insert(plain.end(), e.wire.bytes.begin(), e.wire.bytes.end());
  const uint8_t key[20] = {9, 8, 7};
  MsgCipher send, recv;
  MsgCipherInit(&send, 20, key);
  recv = send;
  std::vector<uint8_t> wire(plain.size()), out(plain.size());
  uint64_t bytes = 0, messages = 0;
  for (auto _ : state) {
    memcpy(wire.data(), plain.data(), plain.size());
    MsgCipherProcess(&send, uint32_t(wire.size()), wire.data(), wire.data());
    MsgCipherProcess(&recv, uint32_t(wire.size()), wire.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    bytes += plain.size();
    messages += mix.size();
  }
  state.SetItemsProcessed(int64_t(messages));
  state.SetBytesProcessed(int64_t(bytes));
}

}  // namespace

BENCHMARK_CAPTURE(BM_MsgRoundTrip, typical, 0);
BENCHMARK_CAPTURE(BM_MsgRoundTrip_memcpy, typical, 0);
BENCHMARK_CAPTURE(BM_MsgRoundTrip, large, 1);
BENCHMARK_CAPTURE(BM_MsgRoundTrip_memcpy, large, 1);

BENCHMARK_MAIN();
