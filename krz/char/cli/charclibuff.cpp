// Buffs of every agent the server reports.
#include "krz/char/cli/charclibuff.h"

#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "engine/frame/frame.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclipriv.h"

namespace {

// Looks up the current context on each call, so nothing here holds on to the array of an earlier
// one.
TArray<CharBuffState*>& States() { return CharCliGetContext()->buffs.states; }

// The state of agent, or null; *index is where it is or would go.
CharBuffState* StateFind(TArray<CharBuffState*>& states, uint32_t agent, unsigned* index) {
  // Entries before low have a smaller agent, entries from high on do not. For agents 3, 5, 9 and
  // key 5: mid 1 sets high to 1, mid 0 sets low to 1, and index 1 is the match. For key 6 the
  // search ends at 2, where 6 belongs.
  unsigned low = 0, high = states.Count();
  while (low < high) {
    unsigned mid = low + (high - low) / 2;
    if (states[mid]->agent < agent)
      low = mid + 1;
    else
      high = mid;
  }
  *index = low;
  // When each stored agent is smaller, low equals the count, so the bound must be tested before
  // the element is read.
  return low < states.Count() && states[low]->agent == agent ? states[low] : nullptr;
}

// A pure lookup: queries and removals go through here so that they never create a state.
CharBuffState* StateGet(uint32_t agent) {
  unsigned index;
  return StateFind(States(), agent, &index);
}

// Inserts at the position the failed search returned, which keeps the array sorted for the next
// binary search.
CharBuffState* StateCreate(uint32_t agent) {
  TArray<CharBuffState*>& states = States();
  unsigned index;
  if (CharBuffState* state = StateFind(states, agent, &index)) return state;
  auto* state = new CharBuffState();
  state->agent = agent;
  states.InsertAt(index, state);
  return state;
}

template <class T>
T* FindBuff(TSortedArray<T>& list, uint32_t buffId, unsigned* index) {
  // The order compares buffId alone, so the other fields of the key can stay zero. On a miss the
  // index is where the new record belongs.
  T key = {};
  key.buffId = buffId;
  return list.Find(key, index);
}

template <class T>
const T* Enum(TSortedArray<T>* list, unsigned* index) {
  // Hands out a pointer into the list and moves the caller's index on. Adding or removing buffs
  // during a walk can shift records under that index.
  if (!list || *index >= list->Count()) return nullptr;
  return &(*list)[(*index)++];
}

// Removes the buff from one list of the agent's state; false (logged) when the
// agent has no state or the list lacks the buff.
template <class T>
bool RemoveBuff(TSortedArray<T> CharBuffState::*list, const char* op, uint32_t agent,
                uint32_t buffId) {
  // The member pointer selects sources or targets, so both removals share the same checks. The
  // state remains even when its list becomes empty.
  CharBuffState* state = StateGet(agent);
  if (!state) {
    LogMsgA(2, "%s (agent %d, buffId %d): No BuffState exists for agent", op, agent, buffId);
    return false;
  }
  unsigned index;
  if (!FindBuff(state->*list, buffId, &index)) {
    LogMsgA(2, "%s (agent %d, buffId %d): BuffId is not on agent", op, agent, buffId);
    return false;
  }
  (state->*list).RemoveAt(index);
  return true;
}

}  // namespace

// Files the buff under the agent that keeps it up; the affected agent is just a field of the
// record. A refused duplicate leaves no empty state behind, because a duplicate implies the state
// was already there.
void BuffSourceAdd(uint32_t targetAgent, uint32_t sourceAgent, uint32_t skill, uint32_t value,
                   uint32_t buffId) {
  CharBuffState* state = StateCreate(sourceAgent);
  unsigned index;
  if (FindBuff(state->sources, buffId, &index)) {
    LogMsgA(2, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", sourceAgent,
            skill);
    return;
  }
  state->sources.InsertAt(index, {skill, value, buffId, targetAgent});
  // The notice points at the stored record, so its address is taken after the insertion that may
  // move records.
  CharNoticeBuffSource notice = {sourceAgent, &state->sources[index]};
  FrameBroadcast(CHAR_NOTICE_BUFF_SOURCE_ADD, &notice, nullptr);
}

void BuffSourceRemove(uint32_t agent, uint32_t buffId) {
  if (!RemoveBuff(&CharBuffState::sources, "BuffSourceRemove", agent, buffId)) return;
  CharNoticeBuffRemove notice = {agent, buffId};
  FrameBroadcast(CHAR_NOTICE_BUFF_SOURCE_REMOVE, &notice, nullptr);
}

// Shared by maintained and timed buffs, so a duplicate of either kind is logged under the same
// name.
static void TargetInsert(uint32_t agent, const CharBuffTarget& record) {
  CharBuffState* state = StateCreate(agent);
  unsigned index;
  if (FindBuff(state->targets, record.buffId, &index)) {
    LogMsgA(2, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already",
            agent, record.skill, record.buffId);
    return;
  }
  state->targets.InsertAt(index, record);
  CharNoticeBuffTarget notice = {agent, &state->targets[index]};
  FrameBroadcast(CHAR_NOTICE_BUFF_TARGET_ADD, &notice, nullptr);
}

void BuffTargetAdd(uint32_t targetAgent, uint32_t sourceAgent, uint32_t skill, uint32_t value,
                   uint32_t buffId) {
  TargetInsert(targetAgent, {skill, value, buffId, sourceAgent, 0, 0});
}

void BuffTargetAddTimed(uint32_t agent, uint32_t skill, uint32_t value, uint32_t buffId,
                        float duration) {
  // Source 0 is what marks the buff as timed, and the extension checks it. The start time is the
  // local clock when the message is handled.
  TargetInsert(agent, {skill, value, buffId, 0, duration, TimeGetMs()});
}

void BuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId, float duration) {
  CharBuffState* state = StateGet(agent);
  if (!state) {
    LogMsgA(2, "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent", agent,
            buffId);
    return;
  }
  unsigned index;
  CharBuffTarget* target = FindBuff(state->targets, buffId, &index);
  if (!target) {
    LogMsgA(2, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", agent,
            buffId);
    return;
  }
  // A maintained buff lasts as long as its source keeps it up.
  if (target->sourceAgent) {
    LogMsgA(2, "BuffTargetExtendTimed (agent %d, buffId %d): Buff is not timed", agent, buffId);
    return;
  }
  // The new duration replaces the old one and counts from now; the remaining time is not added.
  target->duration = duration;
  target->startTime = TimeGetMs();
  // The value travels in the notice alone; the record keeps the one it was added with.
  CharNoticeBuffExtend notice = {buffId, value, duration};
  FrameBroadcast(CHAR_NOTICE_BUFF_TARGET_EXTEND, &notice, nullptr);
}

void BuffTargetRemove(uint32_t agent, uint32_t buffId) {
  if (!RemoveBuff(&CharBuffState::targets, "BuffTargetRemove", agent, buffId)) return;
  // The buff id itself is passed in place of a pointer, so a listener must cast it back and not
  // dereference it.
  FrameBroadcast(CHAR_NOTICE_BUFF_TARGET_REMOVE, (void*)(uintptr_t)buffId, nullptr);
}

const CharBuffSource* BuffSourceEnum(uint32_t agent, unsigned* index) {
  CharBuffState* state = StateGet(agent);
  return Enum(state ? &state->sources : nullptr, index);
}

const CharBuffTarget* BuffTargetEnum(uint32_t agent, unsigned* index) {
  CharBuffState* state = StateGet(agent);
  return Enum(state ? &state->targets : nullptr, index);
}

bool BuffHasState(uint32_t agent) { return StateGet(agent) != nullptr; }

// Drops both lists of the agent at once, without a notice. An unknown agent is ignored.
void BuffStateRemove(uint32_t agent) {
  TArray<CharBuffState*>& states = States();
  unsigned index;
  CharBuffState* state = StateFind(states, agent, &index);
  if (!state) return;
  states.RemoveAt(index);
  delete state;
}

// The array holds bare pointers, so each state is deleted before the array is freed. Taking the
// context as a parameter lets the caller name which one to empty.
void CharBuffStoreFree(CharCliContext* context) {
  TArray<CharBuffState*>& states = context->buffs.states;
  for (CharBuffState* state : states) delete state;
  states.Free();
}

void BuffStoreClear() { CharBuffStoreFree(CharCliGetContext()); }
