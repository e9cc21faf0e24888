// The character messages received: one enciphered stream of the combat
// messages (value updates, buffs, recharges, adrenaline, statistics) for 200
// character agents, fed through MsgConnReceive into the character client's
// real handlers, against the same stream parsed and dispatched over a copy of
// the same definitions whose handlers only return 1. Items are messages; the
// goal is ours/anchor of at least 0.5 (the handlers cost no more than the
// parse they follow).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/agent/agent.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclirecv.h"
#include "krz/char/cli/charclitext.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/char/testlib/charagents.h"
#include "krz/pref/prapi.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgtest.h"

namespace {

constexpr uint32_t kNullProtocol = 0x37;
constexpr unsigned kAgents = 200;
const uint8_t kKey[20] = {0x6B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

HandleRec* NoPlay(const wchar*, uint32_t, const float*, float) { return nullptr; }
void NoStop(HandleRec*, uint32_t) {}
uint32_t NoActive(HandleRec*) { return 0; }
void NoClose(HandleRec*) {}
const CharSoundCalls kNoSound = {NoPlay, NoStop, NoActive, NoClose};

uint32_t Null(const void*, uintptr_t) { return 1; }

void RegisterNull() {
  static bool done = [] {
    static std::vector<MsgRecvRow> rows(CharRecvRows(), CharRecvRows() + CHAR_RECV_ROWS);
    for (MsgRecvRow& row : rows) row.dispatch = Null;
    MsgChannelRegister(kNullProtocol, nullptr, nullptr, 0, rows.data(), unsigned(rows.size()));
    return true;
  }();
  (void)done;
}

// The combat stream: ten messages per agent.
std::vector<uint8_t> CombatStream() {
  MsgWire w;
  for (uint32_t agent = 1; agent <= kAgents; ++agent) {
    w.U16(0x9E).U32(26).U32(agent).U32(1);
    w.U16(0x9F).U32(27).U32(agent).U32(1 + agent % kAgents).U32(2);
    w.U16(0xA1).U32(34).U32(agent).U32(0x3F000000);
    w.U16(0xA2).U32(34).U32(agent).U32(1 + agent % kAgents).U32(0x3E800000);
    w.U16(0x40).U32(agent).U32(1 + agent % kAgents).U16(5).U32(1).U32(agent);
    w.U16(0x43).U32(agent).U32(agent);
    w.U16(0xE4).U32(agent).U16(1).U32(0).U32(10);
    w.U16(0xE5).U32(agent).U16(1).U32(0);
    w.U16(0xCE).U32(agent).U32(5);
    w.U16(0xED).U32(3).U32(1);
  }
  return w.bytes;
}

MsgConn* Keyed(uint32_t protocol) {
  MsgConn* mc = MsgConnCreate(nullptr, protocol, [](uintptr_t, uint32_t) -> uint32_t { return 1; },
                              0, nullptr, 20, kKey);
  uint8_t record[22] = {MSGCONN_RECORD_KEY, 22};
  memcpy(record + 2, kKey, 20);
  MsgConnReceive(mc, record, 22, 0);
  return mc;
}

// Character agents get their views, which build their models and read the
// preferences: set up once for the process, as the client has them.
void EnsureViewsCanBuild() {
  static bool done = [] {
    CharTestEnsureArchive();
    PrefInitialize();
    return true;
  }();
  (void)done;
}

void Run(benchmark::State& state, uint32_t protocol) {
  EnsureViewsCanBuild();
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  auto* clock = static_cast<TimeContextClock*>(PropGet(PROP_SLOT_TIME));
  if (clock && !clock->realTime) TimeSetRealTime(TIME_EPOCH_FILETIME, 0);
  CharCliSetSoundCallsForTest(&kNoSound);
  const float rect[4] = {0, 0, 10000, 10000};
  AgentSetWorldRect(rect);
  for (uint32_t agent = 1; agent <= kAgents; ++agent)
    CharTestCreateAgent(agent, KRZ_AGENTDEF_CHAR, CHAR_CLASS_MONSTER_BASE + 1, 0, 10.0f * agent, 100);
  RegisterNull();
  MsgConn* mc = Keyed(protocol);
  MsgCipher server;
  MsgCipherInit(&server, 20, kKey);
  const std::vector<uint8_t> plain = CombatStream();
  std::vector<uint8_t> bytes(plain.size());
  uint64_t messages = 0;
  for (auto _ : state) {
    memcpy(bytes.data(), plain.data(), plain.size());
    MsgCipherProcess(&server, uint32_t(bytes.size()), bytes.data(), bytes.data());
    if (!MsgConnReceive(mc, bytes.data(), uint32_t(bytes.size()), 0)) {
      state.SkipWithError("the connection ended");
      break;
    }
    AgentNotifyDeliver();
    messages += 10 * kAgents;
  }
  state.SetItemsProcessed(int64_t(messages));
  MsgConnDestroy(mc, 0, 0);
  CharTestFreeContextAndAgents();
  CharCliSetSoundCallsForTest(nullptr);
  PropContextDestroy(context);
  PropContextSet(nullptr);
}

void BM_CharRecv(benchmark::State& state) { Run(state, 0); }
void BM_CharRecv_Null(benchmark::State& state) { Run(state, kNullProtocol); }

BENCHMARK(BM_CharRecv)->Name("BM_CharRecv/combat");
BENCHMARK(BM_CharRecv_Null)->Name("BM_CharRecv_Null/combat");

}  // namespace

BENCHMARK_MAIN();
