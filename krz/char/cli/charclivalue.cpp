// Agent value updates: the per-agent state, the integer and float updates,
// status and pair messages, and the controlled character's queries.
#include "krz/char/cli/charclivalue.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "engine/agent/agent.h"
#include "engine/frame/frame.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"

namespace {

// Type 41 sets the range of pools 0 and 1 together, type 42 that of pool 2. Float ids 33, 43, 52
// and 62 change pool 0, ids 16, 34, 44 and 55 change pool 2, and CharCliAgentSetPair changes pool
// 1.
constexpr unsigned kPool0 = 0, kPool1 = 1, kPool2 = 2;
// Dialog buttons and labels per agent (value types 14 and 15).
constexpr uint32_t kDialogSources = 5;

CharValueStore& Store() { return CharCliGetContext()->values; }

void Refuse(const char* op, uint32_t agent, const char* reason) {
  LogMsgA(2, "%s (agent %u): %s", op, agent, reason);
}

// The agent's state, grown with default records up to it; null (logged) for an
// id the agents refuse.
CharAgentState* StateGrow(const char* op, uint32_t agent) {
  // This must come before the array grows: a bad id would otherwise size the array, and for the
  // highest 32-bit id agent + 1 would wrap to 0.
  if (agent >= AgentGetIdLimit()) {
    Refuse(op, agent, "Agent id out of range");
    return nullptr;
  }
  TArray<CharAgentState>& states = Store().states;
  unsigned old = states.Count();
  if (agent >= old) {
    states.SetCount(agent + 1);
    // Only the added records are initialised, so known agents keep their state. With 4 records and
    // agent 6, the count becomes 7 and records 4 to 6 get defaults, though only 6 was named.
    for (unsigned n = old; n <= agent; ++n) {
      CharAgentState& state = states[n];
      for (CharPool& pool : state.pools) CharPoolInit(&pool);
      state.status = 0;
    }
  }
  // Use the pointer within the current update only; a later growth may move the records.
  return &states[agent];
}

// A new range for a pool: the value follows it while the agent is alive. A
// range of 0 (the pools divide by it) is refused.
void SetRange(const char* op, uint32_t agent, CharAgentState* state, unsigned pool, float range,
              uint32_t now) {
  // Written as a negated comparison so that a NaN is refused along with 0 and negative ranges.
  if (!(range > 0)) {
    Refuse(op, agent, "Pool range is 0");
    return;
  }
  CharPoolSetMax(&state->pools[pool], now, range, !(state->status & CHAR_STATUS_DEAD));
}

// value x the pool's range, or false (logged) when that leaves the floats.
bool Scaled(const char* op, uint32_t agent, const CharPool& pool, float value, float* out) {
  *out = value * pool.maximum;
  // Two finite factors can still overflow: 1e38 x 480 is beyond a float. The output is written
  // even then, so callers must test the result before using it.
  if (std::isfinite(*out)) return true;
  Refuse(op, agent, "Value out of range");
  return false;
}

// The integer and float updates test this after the pools and the character object have been
// updated, so the flag holds back only their view events. Status and pair messages send theirs
// regardless.
bool Synthetic() { return CharCliGetContext()->clientFlags & CHAR_CLIENT_FLAG_SYNTH; }

void Event(uint32_t entry, uint32_t agent, std::initializer_list<AvCharEventArg> args) {
  CharCliViewEvent(entry, agent, args);
}
using A = AvCharEventArg;
A U(uint32_t value) { return CharArgU(value); }
A F(float value) { return CharArgF(value); }

void ClearPending(CharValueStore& store) {
  for (uint32_t& word : store.pending) word = 0;
}

// Step 5 of an integer update: the dialog fields, the pending words and the
// agent view.
void UpdateView(uint32_t type, uint32_t agent, uint32_t source, uint32_t value) {
  CharCliContext* context = CharCliGetContext();
  CharValueStore& store = context->values;
  const uint32_t entry = AV_CHAR_EVENT_TYPE + type;
  switch (type) {
    case 0:
    case 14:
    case 15: {
      CharCliAgentGrow(context, agent);  // within the id limit: the state grew
      // Taken after the grow call, since a reference from before it might not survive the growth.
      CharAgentRecord& record = context->agents[agent];
      if (type == 0)
        record.dialog = value;
      else if (type == 14)
        record.buttons[source] = value;
      else
        record.labels[source] = value;
      // All three types send the entry of type 0 without values, so the record has to be written
      // before the event goes out.
      Event(AV_CHAR_EVENT_TYPE + 0, agent, {});
      break;
    }
    case 36:
    case 37:
      CharCliAgentGrow(context, agent);
      context->agents[agent].classWord7 = value;
      Event(entry, agent, {U(value)});
      if (type == 37) HeroSetLevel(agent, value);
      break;
    case 23: case 24: case 25: case 26: case 27:
      // Type 23 fills word A (index 0) and type 27 word E (index 4). They send no event
      // themselves; the next type 22 or 28 uses them up.
      store.pending[type - 23] = value;
      break;
    case 22: {
      // The first non-zero of D, E, C names its own entry, so that the view
      // knows which word it gets.
      const uint32_t* p = store.pending;  // A..E
      // The order of the tests decides when several words are set: with D = 5 and C = 8 pending,
      // value 9 sends the D entry with 9 and 5, and C is dropped by the clearing below.
      if (p[3])
        Event(AV_CHAR_EVENT_EMOTE_D, agent, {U(value), U(p[3])});
      else if (p[4])
        Event(AV_CHAR_EVENT_EMOTE_E, agent, {U(value), U(p[4])});
      else if (p[2])
        Event(AV_CHAR_EVENT_EMOTE_C, agent, {U(value), U(p[2])});
      else
        Event(entry, agent, {U(value), U(p[1]), U(p[0])});
      ClearPending(store);
      break;
    }
    case 28:
      // Bit 0x10 is added to word A, so the third value is non-zero even with nothing pending; A =
      // 3 goes out as 0x13.
      Event(entry, agent, {U(value), U(store.pending[1]), U(store.pending[0] | 0x10)});
      ClearPending(store);
      break;
    case 48: {
      CharNoticeAgentValue notice = {agent, value};
      FrameBroadcast(CHAR_NOTICE_VALUE_48, &notice, nullptr);
      break;
    }
    case 1: case 2: case 3: case 9: case 12: case 13: case 19: case 46: case 47: case 49:
    case 58: case 59:
      Event(entry, agent, {});
      break;
    case 45:
    case 57:
      // Both types share one entry without values, so the view cannot tell them apart.
      Event(AV_CHAR_EVENT_TYPE + 45, agent, {});
      break;
    case 4:
      Event(entry, agent, {U(source), U(0)});
      break;
    case 38: case 50: case 60: case 20:
      Event(entry, agent, {U(source), U(value)});
      break;
    case 21:
      // Type 21 reuses the entry of type 20 with the agent itself in the place of the source.
      Event(AV_CHAR_EVENT_TYPE + 20, agent, {U(agent), U(value)});
      break;
    case 6:
    case 7:
      Event(AV_CHAR_EVENT_AURA, agent, {U(value), U(type == 6 ? 1 : 0)});
      break;
    case 11: case 29: case 30: case 31: case 39: case 65: case 66:
      Event(entry, agent, {U(value)});
      break;
    case 32:
      // These mirror what CharCliAgentUpdate did to pool 2 for type 32: rate 0, then fraction 1.
      // The leading 1 selects pool 2, as ids 44 and 34 do in FloatView.
      Event(AV_CHAR_EVENT_FLOAT + 43, agent, {U(1), F(0.0f)});
      Event(AV_CHAR_EVENT_FLOAT + 33, agent, {U(1), F(1.0f)});
      break;
    case 35:
      Event(AV_CHAR_EVENT_FLOAT + 63, agent, {F(0.4f)});
      break;
    case 41:
    case 42:
      // The first value is 0 for type 41 and 1 for type 42, which tells the view whose range
      // changed.
      Event(AV_CHAR_EVENT_TYPE + 41, agent, {U(type - 41), U(value)});
      break;
    case 54:
      Event(entry, agent, {U(0), U(value)});
      break;
    default:
      break;
  }
}

void FloatView(uint32_t id, uint32_t agent, uint32_t source, float value) {
  CharValueStore& store = Store();
  switch (id) {
    case 16: case 17: case 18:
      Event(AV_CHAR_EVENT_FLOAT + 16, agent,
            {U(source), F(value), U(store.pendingSkill), U(0), U(id - 16)});
      // Cleared once sent, so that a type 10 value goes with one float event and not with later
      // ones.
      store.pendingSkill = 0;
      break;
    case 33: case 34:
      Event(AV_CHAR_EVENT_FLOAT + 33, agent, {U(id - 33), F(value)});
      break;
    case 43: case 44:
      Event(AV_CHAR_EVENT_FLOAT + 43, agent, {U(id - 43), F(value)});
      break;
    case 52: case 53:
      Event(AV_CHAR_EVENT_FLOAT + 52, agent, {U(source), U(0), F(value), U(0), U(id - 52)});
      break;
    case 55: case 56:
      Event(AV_CHAR_EVENT_FLOAT + 55, agent,
            {U(source), U(1), F(value), U(store.pendingSkill), U(id - 55)});
      store.pendingSkill = 0;
      break;
    case 61: case 63:
      Event(AV_CHAR_EVENT_FLOAT + id, agent, {F(value)});
      break;
    case 62:
      Event(AV_CHAR_EVENT_FLOAT + 62, agent, {U(0), F(value)});
      break;
    default:
      break;
  }
}

void SetStatus(uint32_t message, const char* op, uint32_t agent, uint32_t flags) {
  CharAgentState* state = StateGrow(op, agent);
  if (!state) return;
  // The new flags replace the whole word; bits absent from the message are cleared.
  state->status = flags;
  // The rate is zeroed with the value, or the pools of a dead agent would go on regenerating. A
  // later status without the flag does not refill them.
  if (flags & CHAR_STATUS_DEAD) {
    uint32_t now = AgentGetSyncTime();
    for (CharPool& pool : state->pools) {
      CharPoolSetFraction(&pool, now, 0);
      CharPoolSetRate(&pool, now, 0);
    }
  }
  Event(AV_CHAR_EVENT_MSG + message, agent, {U(flags)});
  if (CCharacter* character = CharCliAgentGetChar(agent)) character->SetStateFlags(flags);
}

}  // namespace

void CharCliViewEvent(uint32_t entry, uint32_t agent, std::initializer_list<AvCharEventArg> args) {
  // The argument array has a fixed size, so the count is checked before the copy loop fills it.
  ASSERT(args.size() <= AV_CHAR_EVENT_MAX_ARGS);
  AvCharEventArgs event = {};
  event.entry = entry;
  event.agent = agent;
  for (const AvCharEventArg& arg : args) event.args[event.argCount++] = arg;
  AvCharEvent(event);
}

// The order is: check the input, change the pools, tell the character object, store the words
// later updates need, then tell the view. A refused source or agent id returns before any of these
// steps.
void CharCliAgentUpdate(uint32_t type, uint32_t agent, uint32_t source, uint32_t value) {
  static const char* const op = "CharCliAgentUpdate";
  // UpdateView uses the source as an index into the record's buttons and labels for these types,
  // so the limit has to be enforced here, before anything changes.
  if ((type == 14 || type == 15) && source >= kDialogSources) {
    LogMsgA(2, "%s (type %u, agent %u): Dialog source %u out of range", op, type, agent, source);
    return;
  }
  CharAgentState* state = StateGrow(op, agent);
  if (!state) return;
  uint32_t now = AgentGetSyncTime();
  switch (type) {
    case 32:
      // Pool 2 is filled and its regeneration stopped.
      CharPoolSetFraction(&state->pools[kPool2], now, 1.0f);
      CharPoolSetRate(&state->pools[kPool2], now, 0);
      break;
    case 41:
      SetRange(op, agent, state, kPool0, float(value), now);
      SetRange(op, agent, state, kPool1, float(value), now);
      break;
    case 42:
      SetRange(op, agent, state, kPool2, float(value), now);
      break;
    default:
      break;
  }
  CCharacter* character = CharCliAgentGetChar(agent);
  if (character) character->OnAgentEvent(type, source, value);
  // A source of 0 means there is nobody to turn toward.
  if ((type == 4 || type == 50 || type == 60) && source && character)
    CharCliTurnToward(character, source);
  CharValueStore& store = Store();
  // Kept until a float update with id 16 to 18, 55 or 56 sends it to the view. Stored before the
  // return below, so it is recorded even when view events are held back.
  if (type == 10) store.pendingSkill = value;
  // What is kept is the agent the message names, not its value.
  if (type == 64) store.word64 = agent;
  if (Synthetic() || type > CHAR_VALUE_TYPE_LAST) return;
  UpdateView(type, agent, source, value);
}

void CharCliAgentUpdateFloat(uint32_t id, uint32_t agent, uint32_t source, float value) {
  static const char* const op = "CharCliAgentUpdateFloat";
  if (!std::isfinite(value)) {
    LogMsgA(2, "%s (id %u, agent %u): Value is not finite", op, id, agent);
    return;
  }
  // Ids 33 and 34 set a fraction of the range, so anything above 1 is cut to 1 and still applied;
  // the character and the view get the cut value too.
  if ((id == 33 || id == 34) && value > 1.0f) {
    LogMsgA(2, "%s (id %u, agent %u): Fraction %g above 1", op, id, agent, double(value));
    value = 1.0f;
  }
  CharAgentState* state = StateGrow(op, agent);
  if (!state) return;
  uint32_t now = AgentGetSyncTime();
  CharPool* pools = state->pools;
  float delta;
  switch (id) {
    case 16:
    case 55:
      // The value is a fraction of the range: 0.1 with a range of 50 gives a change of 5. It is
      // added to the pool's value as of now, because the pool moves with time.
      if (Scaled(op, agent, pools[kPool2], value, &delta))
        CharPoolAdd(&pools[kPool2], now, CharPoolGetValue(&pools[kPool2], now), delta, true);
      break;
    case 33:
    case 34: {
      CharPool& pool = pools[id == 33 ? kPool0 : kPool2];
      // The scaled product serves only as the overflow test here; the pool takes the fraction
      // itself.
      if (Scaled(op, agent, pool, value, &delta)) CharPoolSetFraction(&pool, now, value);
      break;
    }
    case 43:
    case 44: {
      CharPool& pool = pools[id == 43 ? kPool0 : kPool2];
      // Unlike the fraction above, the rate is handed over scaled: 0.02 with a range of 480
      // becomes 9.6.
      if (Scaled(op, agent, pool, value, &delta)) CharPoolSetRate(&pool, now, delta);
      break;
    }
    case 52:
    case 62:
      if (Scaled(op, agent, pools[kPool0], value, &delta)) {
        // The change starts from the lower of pools 0 and 1. With pool 0 at 300, pool 1 at 250, a
        // range of 480 and a value of -0.1, the base is 250 and the change -48.
        float base = std::min(CharPoolGetValue(&pools[kPool0], now),
                              CharPoolGetValue(&pools[kPool1], now));
        CharPoolAdd(&pools[kPool0], now, base, delta, false);
      }
      break;
    default:
      break;
  }
  // Reached even when the pool step was refused or the id changes no pool, such as 17 or 53.
  if (CCharacter* character = CharCliAgentGetChar(agent)) character->SetEventValue(id, value);
  if (Synthetic()) return;
  FloatView(id, agent, source, value);
}

void CharCliAgentSetPair(uint32_t agent, float a, float b) {
  static const char* const op = "CharCliAgentSetPair";
  if (!std::isfinite(a) || !std::isfinite(b)) {
    Refuse(op, agent, "Value is not finite");
    return;
  }
  CharAgentState* state = StateGrow(op, agent);
  if (!state) return;
  uint32_t now = AgentGetSyncTime();
  CharPool& pool = state->pools[kPool1];
  float value, rate;
  // Both products are tested before either is applied, so the pool never gets a new value with its
  // old rate. The view below gets the unscaled pair in either case.
  if (Scaled(op, agent, pool, a, &value) && Scaled(op, agent, pool, b, &rate)) {
    CharPoolSetValue(&pool, now, value);
    CharPoolSetRate(&pool, now, rate);
  }
  Event(AV_CHAR_EVENT_MSG + 0x9C, agent, {F(a), F(b)});
}

// Differs from CharCliAgentSetStatusB only in the message id, which picks the view entry, and in
// the name logged.
void CharCliAgentSetStatusA(uint32_t agent, uint32_t flags) {
  SetStatus(0xEF, "CharCliAgentSetStatusA", agent, flags);
}

void CharCliAgentSetStatusB(uint32_t agent, uint32_t flags) {
  SetStatus(0xF0, "CharCliAgentSetStatusB", agent, flags);
}

// Never grows the array. An unnamed agent below the highest named id has a default record, so null
// only means that the id lies beyond the array.
const CharAgentState* CharCliAgentGetState(uint32_t agent) {
  TArray<CharAgentState>& states = Store().states;
  return agent < states.Count() ? &states[agent] : nullptr;
}

uint32_t CharValueInitialStatus(uint32_t agent) {
  const CharAgentState* state = CharCliAgentGetState(agent);
  return state ? state->status : 0;
}

uint32_t CharCliGetAgentWord64() { return Store().word64; }

void CharCliTurnToward(CCharacter* character, uint32_t agent) {
  if (!AgentIsValid(agent) || (character->m_flags & CCharacter::FLAG_CLASS_BIT12)) return;
  Vec2 from, to;
  AgentGetPosition2d(&from, character->m_agent);
  AgentGetPosition2d(&to, agent);
  float dx = to.x - from.x, dy = to.y - from.y;
  // Without a distance there is no direction, and atan2 would yield angle 0 and turn the agent for
  // no reason.
  if (dx == 0 && dy == 0) return;
  AgentRotate(character->m_agent, std::atan2(dy, dx), CHAR_TURN_TOWARD_RATE, 0);
}

Vec2 CharCliGetControlledDirection() {
  const CCharacter* character = CharCliGetContext()->playerControlledChar;
  if (!character) return Vec2{0, 0};
  return Vec2{character->m_desiredDir[0], character->m_desiredDir[1]};
}

// An event time of 0 counts as no event. An event 2499 ms old is still recent, one of 2500 ms is
// not.
bool CharCliControlledHadRecentEvent() {
  const CCharacter* character = CharCliGetContext()->playerControlledChar;
  return character && character->m_eventTime &&
         TimeDiff(AgentGetSyncTime(), character->m_eventTime) < int32_t(CHAR_RECENT_EVENT_MS);
}

bool CharCliIsControlledHeld() {
  const CCharacter* character = CharCliGetContext()->playerControlledChar;
  return character && character->IsHeld();
}

namespace {
// Kept outside the context, so clearing the context's stores leaves it alone; it changes only
// through the setter below.
bool s_hiddenByCamera = false;
}  // namespace

void CharCliSetHiddenByCamera(bool hidden) { s_hiddenByCamera = hidden; }
bool CharCliIsHiddenByCamera() { return s_hiddenByCamera; }
