// Skills, hot keys and adrenaline of every character the server reports, and
// the local player's skill inventory.
#include "krz/char/cli/charcliskill.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "engine/frame/frame.h"
#include "engine/model/mdlpreload.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclisend.h"
#include "krz/const/constdata.h"
#include "krz/mission/missioncli.h"

namespace {

constexpr uint32_t kMapOutpost = 0;
constexpr uint32_t kMapGame = 1;
// Recharge seconds from 0xE7 at or above this overflow the millisecond clock.
constexpr float kRechargeSecondsLimit = 4294967.0f;

CharModelPreloadProc s_preload = nullptr;

CharSkillStore& Store() { return CharCliGetContext()->skills; }

// On a miss the result is null and index holds the place where the agent belongs, so HotKeyLoad
// can insert there and keep the states sorted.
CharHotKeyState* StateFind(TArray<CharHotKeyState*>& states, uint32_t agent, unsigned* index) {
  return CharAgentStateFind(states, agent, index);
}

CharHotKeyState* StateGet(uint32_t agent) {
  unsigned index;
  return StateFind(Store().states, agent, &index);
}

// HotKeyLoad allocates the states and the store owns them. HotKeyStateRemove and
// CharSkillStoreClear are the two places that release them.
void StateDelete(CharHotKeyState* state) { delete state; }

// The first hot key holding (skill, copy), or CHAR_SKILL_HOTKEYS.
unsigned HotKeyFind(const CharHotKeyState* state, uint32_t skill, uint32_t copy) {
  for (unsigned n = 0; n < CHAR_SKILL_HOTKEYS; ++n)
    if (state->hotKey[n].skill == skill && state->hotKey[n].copy == copy) return n;
  return CHAR_SKILL_HOTKEYS;
}

// The hot key holding (skill, copy) of the agent's state, or null.
CharHotKey* HotKeyOf(uint32_t agent, uint32_t skill, uint32_t copy) {
  CharHotKeyState* state = StateGet(agent);
  if (!state) return nullptr;
  unsigned n = HotKeyFind(state, skill, copy);
  return n < CHAR_SKILL_HOTKEYS ? &state->hotKey[n] : nullptr;
}

// Hot key CHAR_SKILL_HOTKEYS is one past the last slot and stands for the whole bar. HotKeyAssign
// sends the same notice with a real slot when a single key changed.
void NoticeBar(uint32_t agent) {
  CharNoticeHotKey notice = {agent, CHAR_SKILL_HOTKEYS, 0, 0};
  FrameBroadcast(CHAR_NOTICE_HOTKEY, &notice, nullptr);
}

void NoticeAdrenaline(uint32_t agent) {
  CharNoticeAgent notice = {agent};
  FrameBroadcast(CHAR_NOTICE_ADRENALINE, &notice, nullptr);
}

// Shared by the casting and pending notices: value is 1 when the state begins for the skill copy
// and 0 when it ends.
void NoticeState(uint32_t code, uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value) {
  CharNoticeSkillState notice = {agent, skill, copy, value};
  FrameBroadcast(code, &notice, nullptr);
}

void NoticeRecharge(uint32_t agent, uint32_t skill, uint32_t copy, float value, float seconds) {
  CharNoticeSkillRecharge notice = {agent, skill, copy, value, seconds};
  FrameBroadcast(CHAR_NOTICE_SKILL_RECHARGE, &notice, nullptr);
}

// A skill id the constant table holds (skill 0 is no skill).
bool SkillIsValid(uint32_t skill) { return skill && skill < CONST_SKILLS; }

uint32_t SkillAdrenalineCost(uint32_t skill) {
  return LoadU16(ConstSkillGetData(skill) + CONST_SKILL_ADRENALINE_BYTE);
}

// A recharge end of now + ms, stepped past the two words that are not times.
uint32_t RechargeEnd(uint32_t ms) {
  // The sum wraps with the 32-bit clock. A sum of 0xFFFFFFFF steps to 0, which is reserved too,
  // and then to 1, which is why the step below is a loop.
  uint32_t end = TimeGetMs() + ms;
  while (end == CHAR_RECHARGE_READY || end == CHAR_RECHARGE_DISABLED) ++end;
  return end;
}

// Runs once for each agent AdrenalineGain queued and takes the oldest entry. It copies the charge
// as it stands now, not as it was at the gain, so with two gains queued the first run may already
// show both.
void AdrenalineUpdate(void*) {
  CharSkillStore& store = Store();
  // A reset between the gain and this procedure emptied the queue.
  if (!store.adrenalineQueue.Count()) return;
  uint32_t agent = store.adrenalineQueue[0];
  // The entry goes before the state is looked up, so an agent whose state was removed in the
  // meantime still uses up its own entry and the later runs keep matching theirs.
  store.adrenalineQueue.RemoveAt(0);
  CharHotKeyState* state = StateGet(agent);
  if (!state) return;
  for (CharHotKey& key : state->hotKey) key.adrenalineShown = key.adrenaline;
  NoticeAdrenaline(agent);
}

// The owned bit of skill, keeping the set to valid skills.
void OwnedSet(CharSkillStore& store, uint32_t skill, bool set) {
  if (set)
    store.owned.SetBit(skill);
  else
    store.owned.ClearBit(skill);
}

CharSkillCount* CountFind(CharSkillStore& store, uint32_t skill, unsigned* index) {
  // The order of the counts compares only the skill, so the 0 copies in the search key do not
  // matter.
  CharSkillCount key = {skill, 0};
  return store.counts.Find(key, index);
}

// On a miss the index from CountFind is the sorted insertion point, so the array stays searchable.
void CountSet(CharSkillStore& store, uint32_t skill, uint32_t copies) {
  unsigned index;
  if (CharSkillCount* entry = CountFind(store, skill, &index))
    entry->copies = copies;
  else
    store.counts.InsertAt(index, CharSkillCount{skill, copies});
}

void CountRemove(CharSkillStore& store, uint32_t skill) {
  unsigned index;
  if (CountFind(store, skill, &index)) store.counts.RemoveAt(index);
}

// Refuses outside outposts unless the client is synthetic.
bool BarEditAllowed() {
  return MissionCliGetMap() == kMapOutpost || (CharCliGetContext()->clientFlags & CHAR_CLIENT_FLAG_SYNTH);
}

// Puts the target skill where the replaced copy stood and closes the gap in the copy numbers. With
// copies 0, 1 and 2 of the source on the bar and sourceCopy 1, copy 0 stays, copy 1 becomes copy 0
// of the target with no charge or recharge, and copy 2 becomes copy 1.
void ReplaceOnBar(uint32_t targetSkill, uint32_t sourceSkill, uint32_t sourceCopy) {
  uint32_t agent = CharCliAgentGetControlled();
  SkillPreload(targetSkill);
  CharHotKeyState* state = StateGet(agent);
  if (!state) return;
  for (CharHotKey& key : state->hotKey) {
    if (key.skill != sourceSkill) continue;
    if (key.copy == sourceCopy)
      key = CharHotKey{0, 0, 0, targetSkill, 0};
    else if (key.copy > sourceCopy)
      --key.copy;
  }
  NoticeBar(agent);
}

}  // namespace

// The id indexes the constant table unchecked, so callers must pass one below CONST_SKILLS. Unused
// effect slots are skipped here, and effects without a model are dropped by
// CharCliPreloadModelFile.
void SkillPreload(uint32_t skill) {
  const uint8_t* record = ConstSkillGetData(skill);
  for (unsigned n = 0; n < CONST_SKILL_EFFECT_COUNT; ++n) {
    uint32_t effect = LoadU32(record + CONST_SKILL_EFFECTS_BYTE + 4 * n);
    if (effect == CONST_EFFECT_NONE) continue;
    CharCliPreloadModelFile(LoadU32(ConstEffectGetData(effect) + CONST_EFFECT_MODEL_BYTE));
  }
}

void CharCliPreloadModelFile(uint32_t fileId) {
  if (!fileId) return;
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  (s_preload ? s_preload : ModelPreload)(path);
}

void CharCliSetModelPreloadForTest(CharModelPreloadProc proc) { s_preload = proc; }

// --- server operations

void HotKeyLoad(uint32_t agent, unsigned count, const uint32_t* skills, const uint32_t* copies,
                uint32_t create) {
  count = std::min(count, CHAR_SKILL_HOTKEYS);
  // The whole list is checked before any state is created or changed, so one bad id leaves the
  // agent's bar exactly as it was. Entries past the clamped count are neither checked nor loaded.
  for (unsigned n = 0; n < count; ++n) {
    if (skills[n] >= CONST_SKILLS) {
      LogMsgA(2, "HotKeyLoad (agent %u, hotKey %u, skill %u): Skill out of range", agent, n,
              skills[n]);
      return;
    }
  }
  TArray<CharHotKeyState*>& states = Store().states;
  unsigned index;
  CharHotKeyState* state = StateFind(states, agent, &index);
  if (!state) {
    // Without create, only an agent that already has a bar can be reloaded.
    if (!create) return;
    state = new CharHotKeyState();
    state->agent = agent;
    states.InsertAt(index, state);
  }
  // The old records sorted by (skill, copy), for the keys that stay on the bar.
  CharHotKey old[CHAR_SKILL_HOTKEYS];
  // The sort and the binary search below must use this same order, or the search would miss keys.
  auto less = [](const CharHotKey& a, const CharHotKey& b) {
    return a.skill != b.skill ? a.skill < b.skill : a.copy < b.copy;
  };
  // The copy is needed because the bar is cleared in place below. With create set, old stays
  // unfilled and is never read, and every key starts without charge or recharge even if the agent
  // had a state.
  if (!create) {
    std::copy(state->hotKey, state->hotKey + CHAR_SKILL_HOTKEYS, old);
    std::sort(old, old + CHAR_SKILL_HOTKEYS, less);
  }
  // Casting and flag bits belong to positions, which the new bar may have changed, so they start
  // over. The pending uses are left alone, since they are keyed by skill and copy.
  state->casting = CHAR_SKILL_HOTKEYS;
  state->flagBits = 0;
  for (CharHotKey& key : state->hotKey) key = {};
  bool game = MissionCliGetMap() == kMapGame;
  for (unsigned n = 0; n < count; ++n) {
    CharHotKey& key = state->hotKey[n];
    key.skill = skills[n];
    key.copy = copies[n];
    if (!create) {
      // The search gives the first record not below the key, which may be the end or another
      // skill, hence the three checks. If skill 5 copy 0 moves from slot 1 to slot 3, slot 3 takes
      // over its old record with charge and recharge end.
      const CharHotKey* found = std::lower_bound(old, old + CHAR_SKILL_HOTKEYS, key, less);
      if (found != old + CHAR_SKILL_HOTKEYS && found->skill == key.skill && found->copy == key.copy)
        key = *found;
    }
    // Skill 0 marks an empty slot and has nothing to preload. Outside game maps the models are not
    // loaded from here.
    if (game && key.skill) SkillPreload(key.skill);
  }
  NoticeBar(agent);
}

void HotKeyAssign(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
  CharHotKeyState* state = StateGet(agent);
  if (!state) return;
  if (hotKey >= CHAR_SKILL_HOTKEYS || skill >= CONST_SKILLS) {
    LogMsgA(2, "HotKeyAssign (agent %u, hotKey %u, skill %u, copy %u): Hot key or skill out of range",
            agent, hotKey, skill, copy);
    return;
  }
  // The record is written anew, so charge and recharge are lost even when the slot already held
  // the same skill copy. Skill 0 empties the slot.
  state->hotKey[hotKey] = CharHotKey{0, 0, 0, skill, copy};
  if (skill && MissionCliGetMap() == kMapGame) SkillPreload(skill);
  CharNoticeHotKey notice = {agent, hotKey, skill, copy};
  FrameBroadcast(CHAR_NOTICE_HOTKEY, &notice, nullptr);
}

// Broadcasts even when the bit already had this value, while HotKeySetFlags reports only the bits
// that changed.
void HotKeySetFlag(uint32_t agent, uint32_t hotKey, uint32_t value) {
  if (hotKey >= CHAR_SKILL_HOTKEYS) {
    LogMsgA(2, "HotKeySetFlag (agent %u, hotKey %u, value %u): Hot key out of range", agent, hotKey,
            value);
    return;
  }
  CharHotKeyState* state = StateGet(agent);
  if (!state) return;
  if (value)
    state->flagBits |= 1u << hotKey;
  else
    state->flagBits &= ~(1u << hotKey);
  CharNoticeHotKeyFlag notice = {agent, hotKey, value};
  FrameBroadcast(CHAR_NOTICE_HOTKEY_FLAG, &notice, nullptr);
}

void HotKeySetFlags(uint32_t agent, uint32_t bits) {
  CharHotKeyState* state = StateGet(agent);
  if (!state) return;
  // Keeps the bits of the eight hot keys; higher bits would have no slot to report.
  bits &= 0xFF;
  // The exclusive or marks the keys that differ. Going from 0x05 to 0x06 gives 0x03, so hot key 0
  // is reported with 0 and hot key 1 with 1, while hot key 2 stays set and silent.
  uint32_t changed = state->flagBits ^ bits;
  state->flagBits = bits;
  for (unsigned n = 0; n < CHAR_SKILL_HOTKEYS; ++n) {
    if (!(changed >> n & 1)) continue;
    CharNoticeHotKeyFlag notice = {agent, n, bits >> n & 1};
    FrameBroadcast(CHAR_NOTICE_HOTKEY_FLAG, &notice, nullptr);
  }
}

void HotKeySetCasting(uint32_t agent, uint32_t skill, uint32_t copy) {
  CharHotKeyState* state = StateGet(agent);
  if (!state) return;
  unsigned n = HotKeyFind(state, skill, copy);
  if (n == CHAR_SKILL_HOTKEYS) {
    LogMsgA(2, "HotKeySetCasting (agent %u, skill %u, copy %u): Skill copy not on the bar", agent,
            skill, copy);
    return;
  }
  // A repeated message for the slot already casting sends no second notice.
  if (state->casting == n) return;
  // At most one hot key casts at a time, so the previous one is reported as ended before the new
  // one is reported as begun. The new slot is stored before either notice goes out.
  uint32_t old = state->casting;
  state->casting = n;
  if (old != CHAR_SKILL_HOTKEYS)
    NoticeState(CHAR_NOTICE_SKILL_CASTING, agent, state->hotKey[old].skill, state->hotKey[old].copy, 0);
  NoticeState(CHAR_NOTICE_SKILL_CASTING, agent, skill, copy, 1);
}

void HotKeyClearCasting(uint32_t agent) {
  CharHotKeyState* state = StateGet(agent);
  if (!state || state->casting == CHAR_SKILL_HOTKEYS) return;
  // The reference points at the slot itself, so it stays good after casting is reset on the next
  // line.
  const CharHotKey& key = state->hotKey[state->casting];
  state->casting = CHAR_SKILL_HOTKEYS;
  NoticeState(CHAR_NOTICE_SKILL_CASTING, agent, key.skill, key.copy, 0);
}

// Raises the true charge at once but leaves adrenalineShown behind. The shown charge catches up in
// AdrenalineUpdate, which the agent view runs after its actions.
void AdrenalineGain(uint32_t agent, uint32_t amount) {
  CharHotKeyState* state = StateGet(agent);
  if (!state) return;
  bool changed = false;
  for (CharHotKey& key : state->hotKey) {
    // A key counts as ready only when the word is cleared. A recharge whose time has passed still
    // blocks the gain until SkillRechargeEnd resets it.
    if (key.rechargeEnd != CHAR_RECHARGE_READY || !key.skill) continue;
    uint32_t cost = SkillAdrenalineCost(key.skill);
    if (!cost) continue;
    // The charge stops at the skill's cost: with a cost of 100, a charge of 90 and a gain of 25 it
    // becomes 100. Once full, a further gain counts as no change.
    uint32_t value = std::min(cost, key.adrenaline + amount);
    if (value != key.adrenaline) changed = true;
    key.adrenaline = value;
  }
  if (!changed) return;
  CharNoticeAdrenalineGain notice = {agent, float(CHAR_ADRENALINE_STRIKE)};
  FrameBroadcast(CHAR_NOTICE_ADRENALINE_GAIN, &notice, nullptr);
  // Each queued agent is paired with one scheduled AdrenalineUpdate, so the two calls must stay
  // together. Runs that find the queue emptied by a clear do nothing.
  Store().adrenalineQueue.Add(agent);
  AvRunAfterActions(AdrenalineUpdate, nullptr);
}

void AdrenalineReset(uint32_t agent) {
  CharHotKeyState* state = StateGet(agent);
  if (!state) return;
  // True and shown charge drop together without going through the queue. An update still queued
  // for this agent simply copies the charge it finds.
  for (CharHotKey& key : state->hotKey) key.adrenaline = key.adrenalineShown = 0;
  NoticeAdrenaline(agent);
}

void AdrenalineSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value) {
  // An empty slot is stored as skill 0, copy 0, so HotKeyOf could match it; skill 0 is refused
  // before the lookup.
  if (!skill) {
    LogMsgA(2, "AdrenalineSet (agent %u, skill %u, copy %u): No skill", agent, skill, copy);
    return;
  }
  CharHotKey* key = HotKeyOf(agent, skill, copy);
  if (!key) return;
  key->adrenaline = key->adrenalineShown = value;
  NoticeAdrenaline(agent);
}

// The used skill copy loses its whole charge and every other filled slot loses one strike.
void AdrenalineSpend(uint32_t agent, uint32_t skill, uint32_t copy) {
  if (!skill) {
    LogMsgA(2, "AdrenalineSpend (agent %u, skill %u, copy %u): No skill", agent, skill, copy);
    return;
  }
  CharHotKeyState* state = StateGet(agent);
  if (!state) return;
  // Takes off one strike without going below zero, which would wrap the unsigned word: 10 and 25
  // become 0, and 26 becomes 1. It is applied to the true and the shown charge separately because
  // the shown one may lag, so 60 and 35 become 35 and 10.
  auto spend = [](uint32_t word) { return word < CHAR_ADRENALINE_STRIKE + 1 ? 0 : word - CHAR_ADRENALINE_STRIKE; };
  for (CharHotKey& key : state->hotKey) {
    if (!key.skill) continue;
    if (key.skill == skill && key.copy == copy) {
      key.adrenaline = key.adrenalineShown = 0;
    } else {
      key.adrenaline = spend(key.adrenaline);
      key.adrenalineShown = spend(key.adrenalineShown);
    }
  }
  NoticeAdrenaline(agent);
}

void SkillPendingAdd(uint32_t agent, uint32_t skill, uint32_t copy) {
  CharHotKeyState* state = StateGet(agent);
  if (!state) return;
  // Skill and copy share one word, so skill 3 copy 1 gives 196609. Keys stay distinct as long as
  // the copy is below 65536.
  CharSkillPending key = {skill * 65536 + copy, 1};
  unsigned index;
  // Several unanswered uses of the same copy are counted in one entry. Only the first sends the
  // notice, and only the last SkillPendingRemove withdraws it.
  if (CharSkillPending* entry = state->pending.Find(key, &index)) {
    ++entry->refCount;
    return;
  }
  state->pending.InsertAt(index, key);
  NoticeState(CHAR_NOTICE_SKILL_PENDING, agent, skill, copy, 1);
}

void SkillPendingRemove(uint32_t agent, uint32_t skill, uint32_t copy) {
  CharHotKeyState* state = StateGet(agent);
  if (!state) return;
  CharSkillPending key = {skill * 65536 + copy, 0};
  unsigned index;
  CharSkillPending* entry = state->pending.Find(key, &index);
  if (!entry) {
    LogMsgA(2, "Pending skill %u copy %d not found", skill, int32_t(copy));
    return;
  }
  // Entries are inserted with a count of 1 and erased on reaching 0, so a stored entry always has
  // at least one use left.
  ASSERT(entry->refCount);
  if (--entry->refCount) return;
  state->pending.RemoveAt(index);
  NoticeState(CHAR_NOTICE_SKILL_PENDING, agent, skill, copy, 0);
}

void SkillRechargeStart(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds) {
  CharHotKey* key = HotKeyOf(agent, skill, copy);
  if (!key) return;
  // Remembers whether a charge was visible, so the adrenaline notice is sent only when the display
  // has something to clear.
  bool shown = key->adrenalineShown != 0;
  key->adrenaline = key->adrenalineShown = 0;
  if (shown) NoticeAdrenaline(agent);
  // Zero seconds means no recharge, so the key becomes ready at once and needs no
  // SkillRechargeEnd.
  key->rechargeEnd = seconds ? RechargeEnd(seconds * 1000) : CHAR_RECHARGE_READY;
  NoticeRecharge(agent, skill, copy, float(seconds), float(seconds));
}

void SkillRechargeStartExact(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value,
                             float seconds) {
  // Checked before the conversion to an integer, which has no usable result for NaN, infinity or
  // values out of range. The largest float below the limit is 4294966.5, whose 4294966500 ms still
  // fit in 32 bits.
  if (!std::isfinite(seconds) || seconds < 0 || seconds >= kRechargeSecondsLimit) {
    LogMsgA(2, "SkillRechargeStartExact (agent %u, skill %u, copy %u, seconds %g): Seconds out of range",
            agent, skill, copy, double(seconds));
    return;
  }
  CharHotKey* key = HotKeyOf(agent, skill, copy);
  if (!key) return;
  // Other values are rounded to whole milliseconds, so 1.25 becomes 1250. A tiny positive value
  // may round to 0 ms but still counts as a recharge until SkillRechargeEnd. Unlike
  // SkillRechargeStart, this leaves the adrenaline untouched.
  if (seconds == 0)
    key->rechargeEnd = CHAR_RECHARGE_READY;
  else
    key->rechargeEnd = RechargeEnd(uint32_t(std::llround(double(seconds) * 1000.0)));
  NoticeRecharge(agent, skill, copy, float(value), seconds);
}

void SkillRechargeEnd(uint32_t agent, uint32_t skill, uint32_t copy) {
  // Also lifts SkillDisable. No notice is sent; CharCliHotKeyGetRecharge returns 0 from here on.
  if (CharHotKey* key = HotKeyOf(agent, skill, copy)) key->rechargeEnd = CHAR_RECHARGE_READY;
}

void SkillDisable(uint32_t agent, uint32_t skill, uint32_t copy) {
  CharHotKey* key = HotKeyOf(agent, skill, copy);
  if (!key) return;
  bool shown = key->adrenalineShown != 0;
  key->adrenaline = key->adrenalineShown = 0;
  if (shown) NoticeAdrenaline(agent);
  key->rechargeEnd = CHAR_RECHARGE_DISABLED;
  // Infinity tells listeners that this recharge has no end time of its own.
  NoticeRecharge(agent, skill, copy, INFINITY, INFINITY);
}

void SkillInventorySetBits(unsigned count, const uint32_t* words) {
  CBitArray& bits = Store().secondBits;
  // Emptied first, so that a shorter list leaves no old bits behind its end.
  bits.Clear();
  bits.SetBytes(words, std::min(count, 128u) * 4);
}

// Replaces the owned set but not the copy counts. A count left for a skill no longer owned is not
// reported, because CharCliSkillInventoryGetCopies checks the owned bit first.
void SkillInventorySetOwned(unsigned count, const uint32_t* words) {
  CBitArray& owned = Store().owned;
  owned.Clear();
  owned.SetBytes(words, std::min(count, 128u) * 4);
  // Skill 0 and the bits past the table are no skills: the skill windows read
  // the record of every owned skill.
  bool refused = owned.TestBit(0);
  owned.ClearBit(0);
  // The search starts at the first id past the table: with 100 skills that would be word 3 from
  // bit 4 up. Each pass clears the bit it found, so the same search moves on to the next one and
  // ends when none is left.
  for (int bit = owned.FindSet(CONST_SKILLS / 32, ~0u << (CONST_SKILLS % 32)); bit >= 0;
       bit = owned.FindSet(CONST_SKILLS / 32, ~0u << (CONST_SKILLS % 32))) {
    refused = true;
    owned.ClearBit(unsigned(bit));
  }
  owned.Trim();
  if (refused) LogMsgA(2, "SkillInventorySetOwned: Skill 0 or skills out of range cleared");
  FrameBroadcast(CHAR_NOTICE_SKILLS_OWNED, nullptr, nullptr);
}

void SkillInventoryAddCopies(uint32_t skill, uint32_t copies) {
  if (!SkillIsValid(skill) || !copies) {
    LogMsgA(2, "SkillInventoryAddCopies (skill %u, copies %u): Skill or copies out of range", skill,
            copies);
    return;
  }
  CharSkillStore& store = Store();
  OwnedSet(store, skill, true);
  CountSet(store, skill, copies);
  // Despite the name, copies is the new total, not an increment. The copy reported as added is the
  // last one, so a total of 3 reports copy 2.
  CharNoticeSkillCopyAdded notice = {skill, int32_t(copies - 1), -1};
  FrameBroadcast(CHAR_NOTICE_SKILL_COPY_ADDED, &notice, nullptr);
}

void SkillInventorySetCopies(uint32_t skill, uint32_t copies) {
  if (!SkillIsValid(skill)) {
    LogMsgA(2, "SkillInventorySetCopies (skill %u, copies %u): Skill out of range", skill, copies);
    return;
  }
  CharSkillStore& store = Store();
  // Copies of 3 set the owned bit and store an entry; 1 sets the bit and drops the entry, since an
  // owned skill without one counts as a single copy; 0 clears both. No notice is sent.
  OwnedSet(store, skill, copies != 0);
  if (copies > 1)
    CountSet(store, skill, copies);
  else
    CountRemove(store, skill);
}

void SkillInventoryRemove(uint32_t skill) {
  CharSkillStore& store = Store();
  store.owned.ClearBit(skill);
  unsigned index;
  // An owned skill without a count entry has one copy.
  uint32_t copies = 1;
  if (CharSkillCount* entry = CountFind(store, skill, &index)) {
    copies = entry->copies;
    store.counts.RemoveAt(index);
  }
  // The bit and the count are already gone when the notices start. The copies are reported from
  // the highest down, so 3 copies give 2, 1, 0, and each number reported is the last one left.
  for (uint32_t copy = copies; copy-- > 0;) {
    CharNoticeSkillCopy notice = {skill, copy};
    FrameBroadcast(CHAR_NOTICE_SKILL_COPY_REMOVED, &notice, nullptr);
  }
}

void SkillInventoryReplace(uint32_t targetSkill, uint32_t sourceSkill, int32_t sourceCopy) {
  CharSkillStore& store = Store();
  unsigned index;
  const CharSkillCount* source = CountFind(store, sourceSkill, &index);
  // Without an entry the owned bit decides between one copy and none. With 0 copies every
  // sourceCopy fails the check below, so a source that is not owned is refused there.
  uint32_t copies = source ? source->copies : store.owned.TestBit(sourceSkill) ? 1 : 0;
  unsigned targetIndex;
  if (!SkillIsValid(targetSkill) || targetSkill == sourceSkill || sourceCopy < 0 ||
      CountFind(store, targetSkill, &targetIndex) || uint32_t(sourceCopy) >= copies) {
    LogMsgA(2, "SkillInventoryReplace (targetSkill %u, sourceSkill %u, sourceSkillCopy %d): Inconsistent replacement",
            targetSkill, sourceSkill, sourceCopy);
    return;
  }
  OwnedSet(store, targetSkill, true);
  CharNoticeSkillCopyAdded added = {targetSkill, 0, -1};
  FrameBroadcast(CHAR_NOTICE_SKILL_COPY_ADDED, &added, nullptr);
  // Of 3 copies 2 remain in the entry. With a single copy, with or without an entry, the source
  // leaves the inventory altogether.
  if (source && copies >= 2) {
    store.counts[index].copies = copies - 1;
  } else {
    if (source) store.counts.RemoveAt(index);
    store.owned.ClearBit(sourceSkill);
  }
  CharNoticeSkillCopy removed = {sourceSkill, uint32_t(sourceCopy)};
  FrameBroadcast(CHAR_NOTICE_SKILL_COPY_REMOVED, &removed, nullptr);
  // The bar follows once the inventory is settled, so its copy numbers match the reduced count.
  ReplaceOnBar(targetSkill, sourceSkill, uint32_t(sourceCopy));
}

void HotKeyStateRemove(uint32_t agent) {
  TArray<CharHotKeyState*>& states = Store().states;
  unsigned index;
  if (CharHotKeyState* state = StateFind(states, agent, &index)) {
    // The pointer leaves the list before the state is deleted, so no lookup can reach freed
    // memory.
    states.RemoveAt(index);
    StateDelete(state);
  }
}

// --- UI operations

void CharCliHotKeySet(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
  CharHotKeyState* state = StateGet(agent);
  if (!state) return;
  ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
  if (!BarEditAllowed()) return;
  // The change is sent and then applied locally without waiting for an answer. The slot starts
  // with no charge, no recharge and a cleared flag bit.
  CharSend90(agent, hotKey, skill, copy);
  state->hotKey[hotKey] = CharHotKey{0, 0, 0, skill, copy};
  state->flagBits &= ~(1u << hotKey);
  NoticeBar(agent);
}

void CharCliHotKeySetAll(uint32_t agent, unsigned count, const uint32_t* skills) {
  CharHotKeyState* state = StateGet(agent);
  if (!state || !BarEditAllowed()) return;
  count = std::min(count, CHAR_SKILL_HOTKEYS);
  CharSend91(agent, count, skills);
  // Runs over all slots, not just count, so a shorter list empties the rest of the bar.
  for (unsigned n = 0; n < CHAR_SKILL_HOTKEYS; ++n) {
    CharHotKey& key = state->hotKey[n];
    key = {};
    if (n >= count) continue;
    key.skill = skills[n];
    // The copy number is how many earlier slots hold the same skill: skills 7, 9, 7 get copies 0,
    // 0, 1.
    for (unsigned j = 0; j < n; ++j)
      if (skills[j] == skills[n]) ++key.copy;
  }
  state->flagBits = 0;
  NoticeBar(agent);
}

void CharCliHotKeySwap(uint32_t agent, uint32_t hotKey1, uint32_t hotKey2) {
  CharHotKeyState* state = StateGet(agent);
  if (!state) return;
  ASSERTMSG(hotKey1 < CHAR_SKILL_HOTKEYS, "hotKey1 < arrsize(hotKeyState->hotKey)");
  ASSERTMSG(hotKey2 < CHAR_SKILL_HOTKEYS, "hotKey2 < arrsize(hotKeyState->hotKey)");
  CharHotKey& a = state->hotKey[hotKey1];
  CharHotKey& b = state->hotKey[hotKey2];
  // Two filled slots are sent as a swap, one filled slot as a move to the other position, and two
  // empty slots send nothing. This must come before the swap, because a and b refer to the slots
  // themselves.
  if (a.skill && b.skill)
    CharSend92(agent, a.skill, a.copy, b.skill, b.copy);
  else if (a.skill)
    CharSend93(agent, a.skill, a.copy, hotKey2);
  else if (b.skill)
    CharSend93(agent, b.skill, b.copy, hotKey1);
  // Whole records trade places, so charge and recharge move along with the skill.
  std::swap(a, b);
  // The flag bits are kept apart from the records and have to be exchanged by hand; both are read
  // before either is cleared. Swapping hot keys 1 and 4 with flagBits 0x02 gives bit1 1 and bit2
  // 0, and so 0x10.
  uint32_t bit1 = state->flagBits >> hotKey1 & 1, bit2 = state->flagBits >> hotKey2 & 1;
  state->flagBits &= ~((1u << hotKey1) | (1u << hotKey2));
  state->flagBits |= bit2 << hotKey1 | bit1 << hotKey2;
  NoticeBar(agent);
}

// Only sends the request. The bar is not changed here; pending, casting and recharge states arrive
// through the server operations.
uint32_t CharCliHotKeyUse(uint32_t agent, uint32_t hotKey, uint32_t target) {
  uint32_t map = MissionCliGetMap();
  if (map != kMapGame) return map;
  uint32_t skill, copy;
  CharCliHotKeyGetSkill(agent, hotKey, &skill, &copy);
  CharSend26(agent, skill, copy, target);
  return map;
}

void CharCliHotKeyCancel(uint32_t agent, uint32_t hotKey) {
  if (MissionCliGetMap() != kMapGame) return;
  uint32_t skill, copy;
  CharCliHotKeyGetSkill(agent, hotKey, &skill, &copy);
  CharSend27(agent, skill, copy);
}

// The pointer leads into the live state: its contents change with later messages, and it must not
// be kept past HotKeyStateRemove or CharSkillStoreClear.
const CharHotKey* CharCliHotKeyGet(uint32_t agent, uint32_t hotKey) {
  ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
  CharHotKeyState* state = StateGet(agent);
  return state ? &state->hotKey[hotKey] : nullptr;
}

void CharCliHotKeyGetSkill(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
  const CharHotKey* key = CharCliHotKeyGet(agent, hotKey);
  *skill = key ? key->skill : 0;
  *copy = key ? key->copy : 0;
}

uint32_t CharCliHotKeyGetRecharge(uint32_t agent, uint32_t hotKey) {
  const CharHotKey* key = CharCliHotKeyGet(agent, hotKey);
  if (!key || key->rechargeEnd == CHAR_RECHARGE_READY) return 0;
  if (key->rechargeEnd == CHAR_RECHARGE_DISABLED) return CHAR_RECHARGE_UNUSABLE;
  // With an end of 5000, a clock of 4200 gives 800. At 5100 the answer is 1 rather than 0, and it
  // stays 1 until SkillRechargeEnd resets the word.
  uint32_t now = TimeGetMs();
  // Visible until the server's end of the recharge.
  return now < key->rechargeEnd ? key->rechargeEnd - now : 1;
}

bool CharCliHotKeyIsDisabled(uint32_t agent, uint32_t bit) {
  CharHotKeyState* state = StateGet(agent);
  // The range check comes before the shift, because shifting a 32-bit word by 32 or more is
  // undefined.
  return state && bit < 32 && (state->flagBits >> bit & 1);
}

bool CharCliHotKeyIsPending(uint32_t agent, uint32_t hotKey) {
  ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
  CharHotKeyState* state = StateGet(agent);
  if (!state) return false;
  const CharHotKey& key = state->hotKey[hotKey];
  // Must pack skill and copy as SkillPendingAdd does. The count plays no part in the search.
  CharSkillPending entry = {key.skill * 65536 + key.copy, 0};
  unsigned index;
  return state->pending.Find(entry, &index) != nullptr;
}

// Pass a real slot: CHAR_SKILL_HOTKEYS itself equals the stored value for no casting and would
// give true.
bool CharCliHotKeyIsCasting(uint32_t agent, uint32_t hotKey) {
  CharHotKeyState* state = StateGet(agent);
  return state && state->casting == hotKey;
}

// Start with an index of 0 and call until it returns false; index then carries the next id to look
// at. With skills 3 and 40 owned, the calls give 3 and leave 4, give 40 and leave 41, and then
// return false with skill and copies 0.
bool CharCliSkillInventoryEnum(unsigned* index, uint32_t* skill, uint32_t* copies) {
  const CBitArray& owned = Store().owned;
  int bit = -1;
  // The word check keeps a start past the end of the set from being searched; the mask hides the
  // ids already visited in the first word.
  if (*index / 32 < owned.Words()) bit = owned.FindSet(*index / 32, ~0u << (*index % 32));
  if (bit < 0) {
    *skill = *copies = 0;
    return false;
  }
  *skill = uint32_t(bit);
  ASSERTMSG(*skill, "*skill");
  *copies = CharCliSkillInventoryGetCopies(*skill);
  ASSERTMSG(*copies, "*copies");
  *index = *skill + 1;
  return true;
}

uint32_t CharCliSkillInventoryGetCopies(uint32_t skill) {
  CharSkillStore& store = Store();
  // The owned bit decides; the count entry only tells how many copies beyond that.
  if (!store.owned.TestBit(skill)) return 0;
  unsigned index;
  const CharSkillCount* entry = CountFind(store, skill, &index);
  return entry ? entry->copies : 1;
}

void CharSkillStoreClear(CharCliContext* context) {
  CharSkillStore& store = context->skills;
  // The array holds plain pointers, so the states must be deleted before it is freed.
  for (CharHotKeyState* state : store.states) StateDelete(state);
  store.states.Free();
  store.owned.Free();
  store.counts.Free();
  store.secondBits.Free();
  // An AdrenalineUpdate still scheduled finds the queue empty and returns.
  store.adrenalineQueue.Free();
}
