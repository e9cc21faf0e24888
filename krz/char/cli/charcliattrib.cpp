// Attributes and professions: the two stores of the character client context,
// the server's values with the pending local changes on top, and the list of
// attributes each agent shows.
#include "krz/char/cli/charcliattrib.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "krz/char/chardata.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclisend.h"
#include "krz/const/constdata.h"
#include "krz/mission/missioncli.h"

namespace {

// Tested against ConstAttribGetFlags: an attribute with this bit can be raised or listed only
// through the agent's primary profession, not its secondary one.
constexpr uint32_t kFlagPrimaryOnly = 1;
constexpr uint32_t kMaxProfession = 10;

CharAttribStores& Stores() { return CharCliGetContext()->attribStores; }

// The state's position, or where it would be inserted.
CharAttribState* FindState(uint32_t agent, unsigned* position = nullptr) {
  TArray<CharAttribState*>& states = Stores().states;
  CharAttribState** first = std::lower_bound(
      states.begin(), states.end(), agent,
      [](const CharAttribState* state, uint32_t key) { return state->agent < key; });
  if (position) *position = unsigned(first - states.begin());
  // lower_bound stops at the first agent not below the key, so the match still has to be checked.
  // With states for agents 3 and 7, key 5 gives null and position 1, where an insert keeps the
  // order.
  return first != states.end() && (*first)->agent == agent ? *first : nullptr;
}

// For the UI requests and queries, where a missing state is a caller's mistake. The server message
// handlers use FindState instead and return.
CharAttribState* GetState(uint32_t agent) {
  CharAttribState* state = FindState(agent);
  ASSERTMSG(state, "attribState");
  return state;
}

const CharProfession* FindProfession(uint32_t agent) {
  unsigned index;
  // The order compares the agent alone, so the zeros in the key play no part in the search.
  return Stores().professions.Find({agent, 0, 0, 0, 0}, &index);
}

void NoticeValue(uint32_t code, uint32_t agent, uint32_t value) {
  CharNoticeAgentValue notice = {agent, value};
  FrameBroadcast(code, &notice, nullptr);
}

void NoticeRecord(uint32_t agent, const CharAttrib* record) {
  // The notice points at the live record inside the state, so levels and costs must be final
  // before this is called.
  CharNoticeAttribRecord notice = {agent, record};
  FrameBroadcast(CHAR_NOTICE_ATTRIB_RECORD, &notice, nullptr);
}

void NoticePoints(const CharAttribState* state) {
  NoticeValue(CHAR_NOTICE_ATTRIB_POINTS_AVAIL, state->agent, uint32_t(state->pointsAvail));
}

// A bit of the chapter mask (chapters beyond the mask have none).
uint32_t ChapterBit(uint32_t profession) {
  // The limit also keeps the shift defined, as shifting a 32-bit value by 32 or more is not. A
  // result of 0 fails even against a mask of all ones.
  uint32_t chapter = ConstCharGetProfessionChapter(profession);
  return chapter < 32 ? 1u << chapter : 0;
}

// Refund and cost from the step table, then whether this agent may raise it.
// The conditions are taken in this order: a profession of 11 (none) fails
// ProfessionHas before anything reads a profession table. Levels above 12
// (server level plus pending raises) read the table at 12.
void RecomputeCosts(const CharAttribState* state, CharAttrib* record, uint32_t attrib) {
  // Only the upper end is limited here. The callers have already kept baseValue at 0 or more; a
  // negative level would turn into a huge table index.
  unsigned level = unsigned(std::min<int32_t>(record->baseValue, CHAR_ATTRIB_LEVEL_MAX));
  record->refund = int32_t(CharDataAttribGetRefund(level));
  record->cost = int32_t(CharDataAttribGetCost(level));
  uint32_t profession = ConstAttribGetProfession(attrib);
  // Only the cost is blocked. The refund stays, so levels in an attribute of a profession the
  // agent no longer has can still be lowered.
  if (profession == 0 || !ProfessionHas(state->agent, profession) ||
      (profession != ProfessionGetPrimary(state->agent) &&
       (ConstAttribGetFlags(attrib) & kFlagPrimaryOnly)))
    record->cost = -1;
}

void ClampDelta(int32_t current, int32_t* delta) {
  // The shortened delta is written back into the pending change: at level 0 a change of -1 becomes
  // 0. Undo later takes off what was really applied, not what was asked for.
  if (*delta < 0 && current + *delta < 0) *delta = -current;
}

void Apply(CharAttribState* state, CharAttribMod* mod) {
  CharAttrib& record = state->attrib[mod->attrib];
  // Both deltas are clamped before either is added, which is what makes the assertions below hold.
  // Raising at a cost of 3 with 10 points left moves the level up by 1 and the points to 7.
  ClampDelta(record.baseValue, &mod->levelDelta);
  ClampDelta(state->pointsAvail, &mod->pointsDelta);
  record.baseValue += mod->levelDelta;
  record.value += mod->levelDelta;
  state->pointsAvail += mod->pointsDelta;
  ASSERTMSG(record.baseValue >= 0, "(int)attribState->attrib[attrib].baseValue >= 0");
  ASSERTMSG(state->pointsAvail >= 0, "(int)attribState->attribPointsAvail >= 0");
  NoticePoints(state);
}

void Undo(CharAttribState* state, const CharAttribMod& mod) {
  CharAttrib& record = state->attrib[mod.attrib];
  // Changes may be undone out of step with later ones, so the results are held at 0. If a lowering
  // took the points from 0 to 2 and a later raise spent both, undoing the lowering alone would
  // give -2.
  record.baseValue = std::max(record.baseValue - mod.levelDelta, 0);
  record.value = std::max(record.value - mod.levelDelta, 0);
  state->pointsAvail = std::max(state->pointsAvail - mod.pointsDelta, 0);
  NoticePoints(state);
}

uint32_t TakeSequence(CharAttribState* state) {
  // Numbers are reused, so they say nothing about age: with 0 and 1 pending, confirming 0 makes
  // the next request 0 again, behind 1. Age is the position in mods.
  if (state->freeSequences.Count()) return state->freeSequences.Pop();
  return state->nextSequence++;
}

// The record becomes the server's level and value with every pending change of
// the attribute on top; costs follow.
void SetRecord(CharAttribState* state, uint32_t attrib, uint32_t level, uint32_t value) {
  CharAttrib& record = state->attrib[attrib];
  record.id = attrib;
  record.baseValue = int32_t(level);
  record.value = int32_t(value);
  // The changes are taken by reference because clamping may shorten them for good. A server level
  // of 5 with one pending raise shows 6; a server level of 0 with a pending lowering shows 0 and
  // leaves that change with a delta of 0. No notice is sent here, so callers follow with
  // NoticeRecord.
  for (CharAttribMod& mod : state->mods) {
    if (mod.attrib != attrib) continue;
    ClampDelta(record.baseValue, &mod.levelDelta);
    record.baseValue += mod.levelDelta;
    record.value += mod.levelDelta;
  }
  RecomputeCosts(state, &record, attrib);
}

void Request(CharAttribState* state, uint32_t attrib, int32_t levelDelta, int32_t pointsDelta) {
  CharAttribMod* mod = state->mods.Add({TakeSequence(state), attrib, levelDelta, pointsDelta});
  // The sequence is copied out because mod points into the array, and an entry added or removed
  // while the broadcasts below run could move it.
  uint32_t sequence = mod->sequence;
  Apply(state, mod);
  CharAttrib* record = &state->attrib[attrib];
  RecomputeCosts(state, record, attrib);
  NoticeRecord(state->agent, record);
  // The sign picks the message: AttribIncrease passes +1 and AttribDecrease passes -1. The message
  // carries the sequence that AttribChangeConfirm later compares with the oldest pending change.
  if (levelDelta > 0)
    CharSend13(state->agent, sequence, attrib);
  else
    CharSend12(state->agent, sequence, attrib);
}

// Adds the profession's attributes missing from the list at level 0.
void AddProfession(CharAttribState* state, uint32_t profession, bool secondary) {
  // The enumeration keeps its place in cursor and returns CHAR_ATTRIBS when the profession has no
  // more attributes.
  unsigned cursor = 0;
  for (uint32_t attrib; (attrib = ConstAttribEnumByProfession(profession, &cursor)) != CHAR_ATTRIBS;) {
    if (secondary && (ConstAttribGetFlags(attrib) & kFlagPrimaryOnly)) continue;
    unsigned index;
    if (state->list.Find(attrib, &index)) continue;
    // The failed Find left the insertion point in index, so the list stays sorted without a second
    // search.
    state->list.InsertAt(index, attrib);
    // Needed even at level 0: it fills in the id and the costs. An untouched record has a cost of
    // 0, which AttribIncrease refuses.
    SetRecord(state, attrib, 0, 0);
    NoticeRecord(state->agent, &state->attrib[attrib]);
  }
}

void FreeStates(CharAttribStores* stores) {
  // The array holds plain pointers, so the states have to be deleted before it is freed.
  for (CharAttribState* state : stores->states) delete state;
  stores->states.Free();
}

bool ValidProfession(uint32_t profession) { return profession >= 1 && profession <= kMaxProfession; }

}  // namespace

void CharAttribStoresClear(CharAttribStores* stores) {
  FreeStates(stores);
  stores->professions.Free();
}

// --- server messages

void AttribStateCreate(uint32_t agent, uint32_t pointsAvail, uint32_t pointsTotal) {
  unsigned position;
  if (FindState(agent, &position)) {
    LogMsgA(2, "AttribStateCreate (agent %d): State already created", agent);
    return;
  }
  auto* state = new CharAttribState();
  state->agent = agent;
  // Only the low byte of both totals is kept here, so 0x105 becomes 5. AttribSetPointsAvail and
  // AttribSetPointsTotal take the full value.
  state->pointsAvail = int32_t(pointsAvail & 0xFF);
  state->pointsTotal = pointsTotal & 0xFF;
  Stores().states.InsertAt(position, state);
}

void AttribSetPointsAvail(uint32_t agent, uint32_t points) {
  CharAttribState* state = FindState(agent);
  if (!state) {
    LogMsgA(2, "AttribSetPointsAvail (agent %d, points %d): No attribute state", agent, points);
    return;
  }
  state->pointsAvail = int32_t(points);
  if (state->pointsAvail < 0) state->pointsAvail = 0;  // a u32 beyond i32 reads as none
  // The server's figure does not include the pending changes, so they are applied again, oldest
  // first. Given 10 points and a pending -3 the agent has 7; given 2, the change shrinks to -2 and
  // leaves 0.
  for (CharAttribMod& mod : state->mods) {
    ClampDelta(state->pointsAvail, &mod.pointsDelta);
    state->pointsAvail += mod.pointsDelta;
  }
  ASSERTMSG(state->pointsAvail >= 0, "(int)attribState->attribPointsAvail >= 0");
  NoticeValue(CHAR_NOTICE_ATTRIB_POINTS_AVAIL, agent, points);
}

void AttribSetPointsTotal(uint32_t agent, uint32_t points) {
  CharAttribState* state = FindState(agent);
  if (!state) {
    LogMsgA(2, "AttribSetPointsTotal (agent %d, points %d): No attribute state", agent, points);
    return;
  }
  state->pointsTotal = points;
  NoticeValue(CHAR_NOTICE_ATTRIB_POINTS_TOTAL, agent, points);
}

void AttribSet(uint32_t agent, uint32_t attrib, uint32_t level, uint32_t value) {
  CharAttribState* state = FindState(agent);
  if (!state) {
    LogMsgA(2, "AttribSet (agent %d, attrib %d): No attribute state", agent, attrib);
    return;
  }
  // Checked before use because attrib indexes the state's fixed array and level is looked up in
  // the cost tables. The value is only stored, so it has no limit.
  if (attrib >= CHAR_ATTRIBS || level > CHAR_ATTRIB_LEVEL_MAX) {
    LogMsgA(2, "AttribSet (agent %d, attrib %d, level %d): Attribute or level out of range", agent,
            attrib, level);
    return;
  }
  state->list.Insert(attrib);
  SetRecord(state, attrib, level, value);
  NoticeRecord(agent, &state->attrib[attrib]);
  // Comes last because it judges the new record: an attribute just set to level and value 0 that
  // the professions do not support is taken off the list again.
  AttribRefresh(agent);
}

void AttribSetAll(uint32_t agent, unsigned count, const uint32_t* attribs, const uint32_t* levels,
                  const uint32_t* values) {
  CharAttribState* state = FindState(agent);
  if (!state) {
    LogMsgA(2, "AttribSetAll (agent %d, count %d): No attribute state", agent, count);
    return;
  }
  // Checked whole before anything is undone.
  for (unsigned i = 0; i < count; ++i) {
    if (attribs[i] < CHAR_ATTRIBS && levels[i] <= CHAR_ATTRIB_LEVEL_MAX) continue;
    LogMsgA(2, "AttribSetAll (agent %d, attrib %d, level %d): Attribute or level out of range",
            agent, attribs[i], levels[i]);
    return;
  }
  // All pending changes are given up rather than replayed. The records are wiped just below, so
  // the lasting effect of Undo is on the points, and the sequences become free for new requests.
  for (const CharAttribMod& mod : state->mods) {
    state->freeSequences.Add(mod.sequence);
    Undo(state, mod);
  }
  // Must be empty before SetRecord runs, or the old deltas would be added to the server's new
  // levels.
  state->mods.Free();
  for (CharAttrib& record : state->attrib) record = {};
  state->list.Clear();
  for (unsigned i = 0; i < count; ++i) {
    state->list.Insert(attribs[i]);
    SetRecord(state, attribs[i], levels[i], values[i]);
    NoticeRecord(agent, &state->attrib[attribs[i]]);
  }
  AttribRefresh(agent);
}

void AttribChangeConfirm(uint32_t agent, uint32_t sequence) {
  CharAttribState* state = FindState(agent);
  if (!state) return;
  // Only the front of the queue can be confirmed. With sequences 4 and then 2 pending, a
  // confirmation of 2 is logged and both stay.
  if (!state->mods.Count() || state->mods[0].sequence != sequence) {
    LogMsgA(2, "AttribChangeConfirm (agent %d, sequence %d): Not the oldest pending change", agent,
            sequence);
    return;
  }
  // A copy, because after RemoveAt the front entry is another change or none, and the sequence is
  // still needed. Undo takes the local delta off, leaving the server's values with the remaining
  // changes on top.
  CharAttribMod mod = state->mods[0];
  Undo(state, mod);
  state->mods.RemoveAt(0);
  state->freeSequences.Add(mod.sequence);
}

void ProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t pvp) {
  // The chapter table asserts on professions beyond 10; 0 is none.
  if (primary > kMaxProfession || secondary > kMaxProfession) {
    LogMsgA(2, "ProfessionSet (agent %d, primary %d, secondary %d): Profession out of range", agent,
            primary, secondary);
    return;
  }
  CharProfession* record = Stores().professions.Insert({agent, 0, 0, 0, 0});
  record->primary = primary;
  record->secondary = secondary;
  record->pvp = pvp ? 1 : 0;
  CharNoticeProfession notice = {agent, primary, secondary};
  FrameBroadcast(CHAR_NOTICE_PROFESSION, &notice, nullptr);
}

void OnProfessionSecondaryBits(uint32_t agent, uint32_t bits) {
  unsigned index;
  // No record is made here: bits that arrive before the agent's ProfessionSet are logged and
  // dropped.
  CharProfession* record = Stores().professions.Find({agent, 0, 0, 0, 0}, &index);
  if (!record) {
    LogMsgA(2, "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array",
            agent, bits);
    return;
  }
  record->secondaryBits = bits;
  NoticeValue(CHAR_NOTICE_PROFESSION_BITS, agent, bits);
}

// --- requests

void AttribIncrease(uint32_t agent, uint32_t attrib) {
  CharAttribState* state = GetState(agent);
  ASSERTMSG(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
  const CharAttrib& record = state->attrib[attrib];
  // A cost of 0 or -1 means the level cannot be bought. The points already include pending
  // changes, so quick repeated raises cannot overspend: with 5 points and a cost of 3, the first
  // leaves 2 and another at 3 is refused.
  if (record.cost == 0 || record.cost == -1 || record.cost > state->pointsAvail) return;
  Request(state, attrib, +1, -record.cost);
}

void AttribDecrease(uint32_t agent, uint32_t attrib) {
  CharAttribState* state = GetState(agent);
  ASSERTMSG(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
  const CharAttrib& record = state->attrib[attrib];
  if (record.baseValue == 0) return;
  // Lowering a raise that is still pending does not cancel it; it queues a second change behind
  // it, and the two are confirmed one by one.
  Request(state, attrib, -1, record.refund);
}

void AttribRequestSet(uint32_t agent, unsigned count, const uint32_t* attribs,
                      const uint32_t* levels) {
  // Called for its assertion alone. Nothing changes locally and no sequence is taken, so the new
  // levels show only when a server message sets them.
  GetState(agent);
  CharSend14(agent, count, attribs, levels);
}

// --- queries and upkeep

void AttribRefresh(uint32_t agent) {
  CharAttribState* state = FindState(agent);
  if (!state) return;  // 0xB6 may come for an agent without attributes
  uint32_t primary = ProfessionGetPrimary(agent);
  uint32_t secondary = ProfessionGetSecondary(agent);
  uint32_t controlled = CharCliAgentGetControlled();
  // Every chapter is allowed for other agents. Only the controlled agent is limited to a chapter
  // mask, and its pvp flag picks which one.
  uint32_t mask = 0xFFFFFFFF;
  if (controlled && agent == controlled)
    mask = ProfessionGetFlags(agent) ? MissionCliGetPvpChapterMask() : MissionCliGetChapterMask();
  // Walks backwards because RemoveAt shifts the later entries down; going forwards would skip the
  // one after each removal.
  for (unsigned i = state->list.Count(); i-- > 0;) {
    uint32_t attrib = state->list[i];
    uint32_t profession = ConstAttribGetProfession(attrib);
    if (profession != 0 && ProfessionHas(agent, profession) &&
        !(profession != primary && (ConstAttribGetFlags(attrib) & kFlagPrimaryOnly)) &&
        (mask & ChapterBit(profession)))
      continue;
    const CharAttrib& record = state->attrib[attrib];
    // An attribute that no longer fits the professions stays listed while it still has a level or
    // value, so bought levels remain visible and can be lowered.
    if (record.baseValue || record.value) continue;
    state->list.RemoveAt(i);
    CharNoticeAttrib notice = {agent, attrib};
    FrameBroadcast(CHAR_NOTICE_ATTRIB_REMOVED, &notice, nullptr);
  }
  // Profession 11 (no record) and 0 add nothing.
  if (ValidProfession(primary) && (mask & ChapterBit(primary))) AddProfession(state, primary, false);
  // The range check has to come first, because the chapter lookup asserts on professions above 10
  // and an agent without a record answers 11.
  if (ValidProfession(secondary) && (mask & ChapterBit(secondary)))
    AddProfession(state, secondary, true);
}

bool AttribHasState(uint32_t agent) { return FindState(agent) != nullptr; }

const CharAttrib* AttribGet(uint32_t agent, uint32_t attrib) {
  CharAttribState* state = GetState(agent);
  ASSERTMSG(attrib < CHAR_ATTRIBS, "attrib < arrsize(attribState->attrib)");
  // Points into the state, so it is valid until the state is removed. An attribute that is not
  // listed still has a record to return.
  return &state->attrib[attrib];
}

const CharAttrib* AttribEnum(uint32_t agent, unsigned* index) {
  CharAttribState* state = GetState(agent);
  if (*index >= state->list.Count()) return nullptr;
  // The index is a position in the sorted list, not an attribute number. An AttribRefresh between
  // two calls can shift positions, so an enumeration should not span one.
  return &state->attrib[state->list[(*index)++]];
}

int32_t AttribGetPointsAvail(uint32_t agent) { return GetState(agent)->pointsAvail; }
uint32_t AttribGetPointsTotal(uint32_t agent) { return GetState(agent)->pointsTotal; }

void AttribStateRemove(uint32_t agent) {
  unsigned position;
  CharAttribState* state = FindState(agent, &position);
  if (!state) return;
  // Pending changes go with the state. The agent's profession record is kept apart and needs
  // ProfessionRemove.
  Stores().states.RemoveAt(position);
  delete state;
}

// Unlike CharAttribStoresClear, this keeps the profession records.
void AttribStoreClear() { FreeStates(&Stores()); }

uint32_t ProfessionGetPrimary(uint32_t agent) {
  const CharProfession* record = FindProfession(agent);
  // An agent without a record answers 11, which differs from the 0 of a record that has no
  // profession set.
  return record ? record->primary : CHAR_PROFESSION_NONE;
}
uint32_t ProfessionGetSecondary(uint32_t agent) {
  const CharProfession* record = FindProfession(agent);
  return record ? record->secondary : CHAR_PROFESSION_NONE;
}
uint32_t ProfessionGetSecondaryBits(uint32_t agent) {
  const CharProfession* record = FindProfession(agent);
  return record ? record->secondaryBits : 0;
}
uint32_t ProfessionGetFlags(uint32_t agent) {
  const CharProfession* record = FindProfession(agent);
  return record ? record->pvp : 0;
}
bool ProfessionHas(uint32_t agent, uint32_t profession) {
  const CharProfession* record = FindProfession(agent);
  // Asking for profession 0 is true for a record whose secondary is 0, which is why RecomputeCosts
  // and AttribRefresh rule out 0 before calling this.
  return record && (record->primary == profession || record->secondary == profession);
}
void ProfessionRemove(uint32_t agent) {
  unsigned index;
  if (Stores().professions.Find({agent, 0, 0, 0, 0}, &index)) Stores().professions.RemoveAt(index);
}
