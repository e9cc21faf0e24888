// Scripts the agent value messages on a fresh character client context with
// three character agents (ids 1..3, agent 1 the controlled player): integer
// and float updates (0x9E/0x9F, 0xA1/0xA2), the pair (0x9C), both statuses
// (0xEF/0xF0), equipment (0x6C..0x6E), sounds (0xA7/0xA8), the dialog (0xBD)
// and the forwards of 0xA3, 0xA6 and 0x5B, with types, agents, sources,
// values and floats taken from the input. Nothing may crash or assert, and
// after every step every pool of every state is finite with a range above 0.
//
// Each step is an operation byte followed by a form byte: bit 0 set takes raw
// 32-bit ids and values, otherwise small ones that reach the handlers' cases.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/agent/agent.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclisend.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/char/testlib/charagents.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/pref/prapi.h"

namespace {

// The sounds start nothing (the sound system is not running here).
HandleRec* NoPlay(const wchar*, uint32_t, const float*, float) { return nullptr; }
void NoStop(HandleRec*, uint32_t) {}
uint32_t NoActive(HandleRec*) { return 0; }
void NoClose(HandleRec*) {}
const CharSoundCalls kNoSound = {NoPlay, NoStop, NoActive, NoClose};

void CreateChar(uint32_t agent, uint32_t classId) {
  CharTestCreateAgent(agent, KRZ_AGENTDEF_CHAR, classId, 0, 100.0f * agent, 100);
}

void CheckPools() {
  for (const CharAgentState& state : CharCliGetContext()->values.states) {
    for (const CharPool& pool : state.pools) {
      ASSERT(std::isfinite(pool.value) && std::isfinite(pool.rate));
      ASSERT(std::isfinite(pool.maximum) && pool.maximum > 0);
    }
  }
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
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  // The views' timings read the interactive context's clock.
  auto* clock = static_cast<TimeContextClock*>(PropGet(PROP_SLOT_TIME));
  if (clock && !clock->realTime) TimeSetRealTime(TIME_EPOCH_FILETIME, 0);
  CharCliSetSoundCallsForTest(&kNoSound);
  const float rect[4] = {0, 0, 10000, 10000};
  AgentSetWorldRect(rect);
  CharCliGetContext()->localPlayerId = 4;
  CreateChar(1, CHAR_CLASS_PLAYER_BASE + 4);
  CreateChar(2, CHAR_CLASS_MONSTER_BASE + 1);
  CreateChar(3, CHAR_CLASS_PLAYER_BASE + 5);
  CharFuzzReader in{data, size};
  while (in.More()) {
    uint32_t op = in.U8() % 12;
    bool raw = in.U8() & 1;
    uint32_t agent = raw ? in.U32() : in.U8() % 5;
    if (op == 0 || op == 1) {
      uint32_t type = raw ? in.U32() : in.U8() % 70;
      uint32_t source = raw ? in.U32() : in.U8() % 6;
      uint32_t value = raw ? in.U32() : in.U8();
      CharCliSetClientFlags(op == 1 ? CHAR_CLIENT_FLAG_SYNTH : 0);
      CharCliAgentUpdate(type, agent, source, value);
    } else if (op == 2) {
      uint32_t id = raw ? in.U32() : in.U8() % 66;
      uint32_t source = raw ? in.U32() : in.U8() % 6;
      float value = raw ? in.F32() : float(int8_t(in.U8())) / 16.0f;
      CharCliAgentUpdateFloat(id, agent, source, value);
    } else if (op == 3) {
      float a = raw ? in.F32() : float(int8_t(in.U8())) / 16.0f;
      float b = raw ? in.F32() : float(int8_t(in.U8())) / 16.0f;
      CharCliAgentSetPair(agent, a, b);
    } else if (op == 4 || op == 5) {
      uint32_t flags = raw ? in.U32() : in.U8() << 4;
      if (op == 4)
        CharCliAgentSetStatusA(agent, flags);
      else
        CharCliAgentSetStatusB(agent, flags);
    } else if (op == 6) {
      uint32_t slot = raw ? in.U32() : in.U8() % 10;
      CharCliAgentSetEquipmentSlot(agent, slot, in.U32());
    } else if (op == 7) {
      uint32_t items[CHAR_EQUIP_SLOTS];
      for (uint32_t& item : items) item = raw ? in.U32() : in.U8();
      CharCliAgentSetEquipment(agent, items);
    } else if (op == 8) {
      CharPosition position = {in.F32(), in.F32(), in.U32()};
      CharCliPlaySoundAt(position, in.U32());
      CharCliAgentPlaySound(agent, in.U32());
    } else if (op == 9) {
      CharCliAgentViewDialog(agent);
    } else if (op == 10) {
      CharCliAgentViewForward7(agent, {in.F32(), in.F32(), in.U32()}, in.F32(), in.U32(), 0, 0);
      CharCliAgentViewForward8(agent, in.U32(), in.U32());
      CharCliControlledViewForward(agent, in.U32(), in.U32());
    } else {
      for (uint32_t n = 1; n <= 3; ++n)
        if (CCharacter* character = CharCliAgentGetChar(n)) CharCliTurnToward(character, agent);
    }
    CheckPools();
    AgentNotifyDeliver();  // as every frame does
  }
  CharTestFreeContextAndAgents();
  CharCliSetSoundCallsForTest(nullptr);
  PropContextDestroy(context);
  PropContextSet(nullptr);
  return 0;
}
