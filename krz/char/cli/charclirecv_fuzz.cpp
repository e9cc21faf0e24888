// Fuzzes the character messages received: arbitrary plain byte streams go
// through a keyed channel-0 connection (enciphered with the server's mirror
// state first, so the fuzzer steers the parser and the handlers rather than
// the cipher) into the real dispatch, in a world of a controlled player agent
// (1) and two monster agents (2, 3), over the services the target links.
// After every piece the context must still be consistent:
// sorted stores sorted, every server list within its cap, the explored grid
// of x * y / 32 words. The first byte sets the piece size.
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/agent/agent.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclitext.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/char/testlib/charagents.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/pref/prapi.h"
#include "net/msg/msgconn.h"

namespace {

// The sounds, downloads and preferences are not running here.
HandleRec* NoPlay(const wchar*, uint32_t, const float*, float) { return nullptr; }
void NoStop(HandleRec*, uint32_t) {}
uint32_t NoActive(HandleRec*) { return 0; }
void NoClose(HandleRec*) {}
const CharSoundCalls kNoSound = {NoPlay, NoStop, NoActive, NoClose};
const CharTextServices kNoServices = {
    [](unsigned, const uint32_t*, uint32_t) -> int32_t { return 0; },
    [](unsigned, uint32_t) {},
    [](unsigned, uint32_t) {},
    [](unsigned, const uint8_t*) {},
};

template <class T>
bool Sorted(const TArray<T>& list) {
  for (unsigned n = 1; n < list.Count(); ++n)
    if (list[n] < list[n - 1]) return false;
  return true;
}

void CheckContext() {
  CharCliContext* context = CharCliGetContext();
  const CharTextStore& text = context->text;
  ASSERT(Sorted(text.preload));
  for (unsigned n = 1; n < text.preload.Count(); ++n) ASSERT(text.preload[n - 1] != text.preload[n]);
  ASSERT(Sorted(context->display) && Sorted(context->trackedAgents));
  ASSERT(Sorted(context->heroes.active) && Sorted(context->heroes.pool) && Sorted(context->heroes.pets));
  for (const auto& list : text.accum) ASSERT(list.Count() <= CHAR_ACCUM_LIMIT);
  for (const auto& pending : text.text) ASSERT(pending.Count() <= CHAR_ACCUM_LIMIT);
  ASSERT(text.quads.Count() <= CHAR_ACCUM_LIMIT && text.preload.Count() <= CHAR_ACCUM_LIMIT);
  ASSERT(text.scoreList.Count() <= CHAR_ACCUM_LIMIT);
  const CharMapStore& map = context->map;
  ASSERT(uint64_t(map.mapBits.Count()) == uint64_t(map.mapDims.x) * map.mapDims.y / 32);
}

// Character agents get their views, which build their models: the
// preferences and a player composite data set (no model files: the models
// stay unloaded) are set up once for the process, as the client has them.
void EnsureViewsCanBuild() {
  static bool done = false;
  if (done) return;
  done = true;
  CharTestEnsureArchive();
  PrefInitialize();
  const std::vector<uint8_t> bytes = CpsTestBuild(CpsTestPlayerData(0x7200, 0x7210));
  ASSERT(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnsureViewsCanBuild();
  if (!size) return 0;
  CharTestEnsureArchive();
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  // The connection's traffic counters read the interactive context's clock.
  auto* clock = static_cast<TimeContextClock*>(PropGet(PROP_SLOT_TIME));
  if (clock && !clock->realTime) TimeSetRealTime(TIME_EPOCH_FILETIME, 0);
  CharCliSetSoundCallsForTest(&kNoSound);
  CharCliSetTextServicesForTest(&kNoServices);
  const float rect[4] = {0, 0, 10000, 10000};
  AgentSetWorldRect(rect);
  CharCliGetContext()->localPlayerId = 4;
  CharTestCreateAgent(1, KRZ_AGENTDEF_CHAR, CHAR_CLASS_PLAYER_BASE + 4, 0, 100, 100);
  CharTestCreateAgent(2, KRZ_AGENTDEF_CHAR, CHAR_CLASS_MONSTER_BASE + 1, 0, 200, 100);
  CharTestCreateAgent(3, KRZ_AGENTDEF_CHAR, CHAR_CLASS_MONSTER_BASE + 2, 0, 300, 100);

  static const uint8_t key[20] = {0x6B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  // Without key agreement the connection secret is zero and the key record's
  // payload is the key itself.
  MsgConn* mc = MsgConnCreate(nullptr, 0, [](uintptr_t, uint32_t) -> uint32_t { return 1; }, 0,
                              nullptr, 20, key);
  uint8_t record[22] = {MSGCONN_RECORD_KEY, 22};
  memcpy(record + 2, key, 20);
  MsgConnReceive(mc, record, 22, 0);
  MsgCipher server;
  MsgCipherInit(&server, 20, key);
  uint32_t piece = data[0] ? data[0] : 4096;
  std::vector<uint8_t> stream(data + 1, data + size);
  MsgCipherProcess(&server, uint32_t(stream.size()), stream.data(), stream.data());
  for (size_t at = 0; at < stream.size(); at += piece) {
    uint32_t n = uint32_t(stream.size() - at < piece ? stream.size() - at : piece);
    uint32_t more = MsgConnReceive(mc, stream.data() + at, n, 0);
    CheckContext();
    AgentNotifyDeliver();  // as every frame does
    if (!more) break;
  }
  MsgConnDestroy(mc, 0, 0);
  CharTestFreeContextAndAgents();
  CharCliSetSoundCallsForTest(nullptr);
  CharCliSetTextServicesForTest(nullptr);
  PropContextDestroy(context);
  PropContextSet(nullptr);
  return 0;
}
