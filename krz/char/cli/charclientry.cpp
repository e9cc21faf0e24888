// The character client's entry points to its sub-states, and the score list
// the score messages hand to the score store.
#include "krz/char/cli/charclientry.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charclinotice.h"
#include "krz/char/chardata.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/const/constdata.h"

// --- attributes and professions

void CharCliAttribChangeConfirm(uint32_t agent, uint32_t sequence) {
  AttribChangeConfirm(agent, sequence);
}
void CharCliAttribStateCreate(uint32_t agent, uint32_t pointsAvail, uint32_t pointsTotal) {
  AttribStateCreate(agent, pointsAvail, pointsTotal);
}
// These two setters take the same argument types, so passing an available count to the total
// setter, or the reverse, still compiles. Check the name against the message when editing.
void CharCliAttribSetPointsAvail(uint32_t agent, uint32_t points) { AttribSetPointsAvail(agent, points); }
void CharCliAttribSetPointsTotal(uint32_t agent, uint32_t points) { AttribSetPointsTotal(agent, points); }
// One count covers all three arrays, so each must hold at least that many entries.
void CharCliAttribSetAll(uint32_t agent, unsigned count, const uint32_t* attribs,
                         const uint32_t* levels, const uint32_t* values) {
  AttribSetAll(agent, count, attribs, levels, values);
}
void CharCliAttribSet(uint32_t agent, uint32_t attrib, uint32_t level, uint32_t value) {
  AttribSet(agent, attrib, level, value);
}
void CharCliProfessionSecondaryBits(uint32_t agent, uint32_t bits) {
  OnProfessionSecondaryBits(agent, bits);
}
void CharCliProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t pvp) {
  // The professions are stored before the refresh, so whatever AttribRefresh reads of them is
  // already the new pair. In the other order the attributes would be refreshed against the old
  // professions.
  ProfessionSet(agent, primary, secondary, pvp);
  AttribRefresh(agent);
}

// --- buffs

void CharCliBuffSourceAdd(uint32_t targetAgent, uint32_t sourceAgent, uint32_t skill,
                          uint32_t value, uint32_t buffId) {
  // The target agent comes first and the source second. Both are plain uint32_t, so a swapped call
  // compiles and files the buff under the wrong agent.
  BuffSourceAdd(targetAgent, sourceAgent, skill, value, buffId);
}
void CharCliBuffSourceRemove(uint32_t agent, uint32_t buffId) { BuffSourceRemove(agent, buffId); }
void CharCliBuffTargetAdd(uint32_t targetAgent, uint32_t sourceAgent, uint32_t skill,
                          uint32_t value, uint32_t buffId) {
  BuffTargetAdd(targetAgent, sourceAgent, skill, value, buffId);
}
void CharCliBuffTargetAddTimed(uint32_t agent, uint32_t skill, uint32_t value, uint32_t buffId,
                               float duration) {
  BuffTargetAddTimed(agent, skill, value, buffId, duration);
}
void CharCliBuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId, float duration) {
  // No skill is passed: the agent and the buffId are all that extending or removing gives to find
  // the buff, so they must match the ones it was added with.
  BuffTargetExtendTimed(agent, value, buffId, duration);
}
void CharCliBuffTargetRemove(uint32_t agent, uint32_t buffId) { BuffTargetRemove(agent, buffId); }

// --- skills

void CharCliHotKeySetFlag(uint32_t agent, uint32_t hotKey, uint32_t value) {
  HotKeySetFlag(agent, hotKey, value);
}
void CharCliHotKeySetFlags(uint32_t agent, uint32_t bits) { HotKeySetFlags(agent, bits); }
void CharCliHotKeySetCasting(uint32_t agent, uint32_t skill, uint32_t copy) {
  HotKeySetCasting(agent, skill, copy);
}
void CharCliHotKeyClearCasting(uint32_t agent) { HotKeyClearCasting(agent); }
void CharCliAdrenalineGain(uint32_t agent, uint32_t amount) { AdrenalineGain(agent, amount); }
void CharCliAdrenalineReset(uint32_t agent) { AdrenalineReset(agent); }
void CharCliAdrenalineSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value) {
  AdrenalineSet(agent, skill, copy, value);
}
void CharCliAdrenalineSpend(uint32_t agent, uint32_t skill, uint32_t copy) {
  AdrenalineSpend(agent, skill, copy);
}
void CharCliSkillInventorySetBits(unsigned count, const uint32_t* words) {
  SkillInventorySetBits(count, words);
}
void CharCliSkillInventoryReplace(uint32_t targetSkill, uint32_t sourceSkill, int32_t sourceCopy) {
  // The replacement is done before the broadcast, so a listener that queries the skill inventory
  // from its handler sees the result and not the old skill.
  SkillInventoryReplace(targetSkill, sourceSkill, sourceCopy);
  // The skill id itself travels in the pointer argument. Listeners must cast it back to an integer
  // and never dereference it; replacing into skill 9 sends the value 9.
  FrameBroadcast(CHAR_NOTICE_SKILL_REPLACED, reinterpret_cast<void*>(uintptr_t(targetSkill)),
                 nullptr);
}
void CharCliHotKeyAssign(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
  HotKeyAssign(agent, hotKey, skill, copy);
}
// The count applies to both skills and copies: entry n of one goes with entry n of the other, and
// the two must be equally long.
void CharCliHotKeyLoad(uint32_t agent, unsigned count, const uint32_t* skills,
                       const uint32_t* copies, uint32_t create) {
  HotKeyLoad(agent, count, skills, copies, create);
}
void CharCliSkillInventorySetOwned(unsigned count, const uint32_t* words) {
  SkillInventorySetOwned(count, words);
}
void CharCliSkillInventoryAddCopies(uint32_t skill, uint32_t copies) {
  SkillInventoryAddCopies(skill, copies);
}
void CharCliSkillInventorySetCopies(uint32_t skill, uint32_t copies) {
  SkillInventorySetCopies(skill, copies);
}
void CharCliSkillInventoryRemove(uint32_t skill) { SkillInventoryRemove(skill); }
void CharCliSkillPendingRemove(uint32_t agent, uint32_t skill, uint32_t copy) {
  SkillPendingRemove(agent, skill, copy);
}
void CharCliSkillPendingAdd(uint32_t agent, uint32_t skill, uint32_t copy) {
  // Agent 0 is not taken for the controlled character: the first test lets it through to
  // SkillPendingAdd even if the getter answers 0. Without the early return a use by the controlled
  // character would be counted twice, once when sent and once when reported.
  if (agent && agent == CharCliAgentGetControlled()) return;
  SkillPendingAdd(agent, skill, copy);
}
void CharCliSkillRechargeStart(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds) {
  SkillRechargeStart(agent, skill, copy, seconds);
}
void CharCliSkillRechargeEnd(uint32_t agent, uint32_t skill, uint32_t copy) {
  SkillRechargeEnd(agent, skill, copy);
}
void CharCliSkillDisable(uint32_t agent, uint32_t skill, uint32_t copy) {
  SkillDisable(agent, skill, copy);
}
void CharCliSkillRechargeStartExact(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value,
                                    float seconds) {
  SkillRechargeStartExact(agent, skill, copy, value, seconds);
}

// --- heroes and pets

void CharCliSetAiMode(uint32_t agent, uint32_t mode) {
  // Nothing here tells whether the agent is a hero or a pet, so both setters get the same
  // arguments and each has to cope with an agent it does not hold. CharCliSetTargetAgent works the
  // same way.
  HeroSetAiMode(agent, mode);
  PetSetAiMode(agent, mode);
}
void CharCliSetTargetAgent(uint32_t agent, uint32_t target) {
  HeroSetTargetAgent(agent, target);
  PetSetTargetAgent(agent, target);
}
void CharCliCommandMoveToPoint(uint32_t agent, float x, float y, uint32_t plane) {
  CommandMoveToPoint(agent, x, y, plane);
}
void CharCliHeroActivate(uint32_t hero, uint32_t agent, uint32_t inventoryId, uint32_t aiMode) {
  HeroActivate(hero, agent, inventoryId, aiMode);
}
void CharCliHeroDataAdd(uint32_t hero, const CharHeroMsgData& data) { HeroDataAdd(hero, data); }
// Keyed by agent, while Disable, Enable and DataSetValue below are keyed by hero. Both ids are
// uint32_t, so the compiler does not catch a mix-up.
void CharCliHeroDeactivate(uint32_t agent) { HeroDeactivate(agent); }
void CharCliHeroDisable(uint32_t hero) { HeroDisable(hero); }
void CharCliHeroEnable(uint32_t hero) { HeroEnable(hero); }
void CharCliHeroDataSetValue(uint32_t hero, uint32_t value) { HeroDataSetValue(hero, value); }
void CharCliPetAdd(uint32_t agent, uint32_t owner, const wchar* name, uint32_t value3,
                   uint32_t value4, uint32_t aiMode) {
  PetAdd(agent, owner, name, value3, value4, aiMode);
}
void CharCliPetRemove(uint32_t agent) { PetRemove(agent); }
void CharCliPetRename(uint32_t agent, const wchar* name) { PetRename(agent, name); }

// --- morale, observer mode and scores

void CharCliMoraleSet(uint32_t agent, uint32_t value) { MoraleSet(agent, value); }

void CharCliObserverSetFocusAgent(uint32_t agent, uint32_t select) {
  ObserverSetFocusAgent(agent);
  // With select 0 the focus moves but the current selection stays. Focusing 5 with select 0 and
  // then 6 with select 1 selects only 6.
  if (select) AvSelectSetTarget(agent);
}

void CharCliObserverSetFocusPoint(uint32_t markerId, uint32_t) {
  // The selection is cleared only when the marker was accepted, so a refused marker leaves the
  // player's target alone. The second message value is not used.
  if (ObserverSetFocusPoint(markerId)) AvSelectSetTarget(0);
}

// Values pile up in the context over any number of calls until CharCliScoreSetAll or
// CharCliScoreAddTimeSlice takes them, so one list may arrive in several messages.
void CharCliScoreListAdd(unsigned count, const uint32_t* values) {
  TArray<uint32_t>& list = CharCliGetContext()->text.scoreList;
  // Comparing with the room left avoids the overflow of count + Count(): with 10 entries held, a
  // count of 0xFFFFFFFF would wrap to 9 and pass. The subtraction cannot wrap while the list stays
  // within the limit, which this test ensures for what is added here. A batch that fills the list
  // exactly is accepted.
  if (count > CHAR_ACCUM_LIMIT - list.Count()) {
    // The batch is dropped whole, not cut to fit; entries from earlier batches remain.
    LogMsgA(2, "CharCliScoreListAdd (count %u): List full at %u entries; dropped", count,
            list.Count());
    return;
  }
  for (unsigned n = 0; n < count; ++n) list.Add(values[n]);
}

void CharCliScoreSetAll(uint32_t sliceCount, uint32_t kindMask) {
  TArray<uint32_t>& list = CharCliGetContext()->text.scoreList;
  // The store reads the list through a raw pointer, so this has to come before the list is
  // released.
  ScoreSetAll(sliceCount, kindMask, list.Count(), list.Data());
  // Sent whatever ScoreSetAll made of the list, and after it, so listeners can query the scores at
  // once.
  FrameBroadcast(CHAR_NOTICE_SCORES_SET, nullptr, nullptr);
  // The list must end up empty even if the store refused it. Six values left behind would put the
  // next three at positions 6 to 8, and the store would be handed nine.
  CharCliGetContext()->text.scoreList.Free();
}

void CharCliScoreAddTimeSlice(uint32_t timeSlice, uint32_t kindMask) {
  TArray<uint32_t>& list = CharCliGetContext()->text.scoreList;
  ScoreAddTimeSlice(timeSlice, kindMask, list.Count(), list.Data());
  // The notice carries the store's slice count after the call, not the timeSlice argument. With
  // two slices held, adding slice 2 sends 3. An empty list for slice 3 is then refused, yet the
  // notice still goes out, again with 3.
  FrameBroadcast(CHAR_NOTICE_SCORE_SLICE, reinterpret_cast<void*>(uintptr_t(ScoreGetSliceCount())),
                 nullptr);
  CharCliGetContext()->text.scoreList.Clear();
}

// --- queries and commands

void CharCliAttribDecrease(uint32_t agent, uint32_t attrib) { AttribDecrease(agent, attrib); }
void CharCliAttribIncrease(uint32_t agent, uint32_t attrib) { AttribIncrease(agent, attrib); }
const CharAttrib* CharCliAttribEnum(uint32_t agent, unsigned* index) { return AttribEnum(agent, index); }
void CharCliAttribRequestSet(uint32_t agent, unsigned count, const uint32_t* attribs,
                             const uint32_t* levels) {
  AttribRequestSet(agent, count, attribs, levels);
}
const CharAttrib* CharCliAgentGetAttribute(uint32_t agent, uint32_t attrib) {
  // The attribute id must be below CHAR_ATTRIBS; callers check ids from outside before asking.
  ASSERTMSG(attrib < CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
  return AttribGet(agent, attrib);
}
int32_t CharCliAgentGetAttributePoints(uint32_t agent) { return AttribGetPointsAvail(agent); }
uint32_t CharCliAgentGetAttributePointsTotal(uint32_t agent) { return AttribGetPointsTotal(agent); }
uint32_t CharCliAgentGetPrimaryProfession(uint32_t agent) { return ProfessionGetPrimary(agent); }
uint32_t CharCliAgentGetSecondaryProfession(uint32_t agent) { return ProfessionGetSecondary(agent); }
uint32_t CharCliAgentGetSecondaryBits(uint32_t agent) { return ProfessionGetSecondaryBits(agent); }
const CharBuffSource* CharCliBuffSourceEnum(uint32_t agent, unsigned* index) {
  return BuffSourceEnum(agent, index);
}
const CharBuffTarget* CharCliBuffTargetEnum(uint32_t agent, unsigned* index) {
  return BuffTargetEnum(agent, index);
}
void CharCliSkillBarGetSlot(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
  // Answers through the public hot-key query, so both names give the same skill and copy for a
  // slot.
  CharCliHotKeyGetSkill(agent, hotKey, skill, copy);
}
const CharHeroActive* CharCliHeroEnum(unsigned* index) { return HeroEnumActive(index); }
const CharHeroData* CharCliHeroDataEnum(unsigned* index) { return HeroDataEnum(index); }
// This count and the next read different arrays, active and pool, so they need not agree and
// neither bounds an index into the other.
unsigned CharCliHeroGetCount() { return CharCliGetContext()->heroes.active.Count(); }
unsigned CharCliHeroDataGetCount() { return CharCliGetContext()->heroes.pool.Count(); }
const CharHeroData* CharCliHeroGetData(uint32_t hero) { return HeroDataFind(hero); }
const CharHeroActive* CharCliHeroFindByAgent(uint32_t agent) { return HeroFindByAgent(agent); }
bool CharCliHeroDataIsDisabled(uint32_t hero) { return HeroDataIsDisabled(hero); }
uint32_t CharCliPetEnum(unsigned* index) {
  CharPet pet;
  // The record is copied into a local that is read only when PetEnum reports one. Since 0 marks
  // the end, loops should stop on it.
  return PetEnum(index, &pet) ? pet.agent : 0;
}
bool CharCliPetFind(uint32_t agent, CharPet* out) { return PetFindByAgent(agent, out); }
uint32_t CharCliMoraleGet(uint32_t agent) { return MoraleGet(agent); }
void CharCliObserverUpdate() { ObserverUpdate(); }
uint32_t CharCliScoreEnumKinds(unsigned* index) { return ScoreEnumKinds(index); }
void CharCliScoreGetSeries(uint32_t kind, unsigned column, TArray<uint32_t>* out) {
  ScoreGetSeries(kind, column, out);
}

// The caller keeps *id between calls as the cursor. Starting from 0 with skills 3 and 12 listed
// under the keys, the calls give 3, then 12, then false. The search begins at *id + 1, so a start
// of 0 never returns skill 0. On false both outputs keep their earlier values.
bool CharCliSkillFindNext(uint32_t keyA, uint32_t keyB, uint32_t* id, uint32_t* outId) {
  constexpr uint32_t kLast = CONST_SKILLS - 1;
  // The test against *id catches wrap-around: for *id 0xFFFFFFFF the first candidate is 0, which
  // is not greater, so the loop ends at once instead of starting over. A cursor at or past the
  // last skill also ends it before any record is read.
  for (uint32_t skill = *id + 1; skill > *id && skill <= kLast; ++skill) {
    const uint8_t* data = ConstSkillGetData(skill);
    uint32_t a, b;
    // The keys sit at byte offsets in a raw record, so they are copied out and no alignment is
    // assumed.
    memcpy(&a, data + CONST_SKILL_KEY_A_BYTE, 4);
    memcpy(&b, data + CONST_SKILL_KEY_B_BYTE, 4);
    // The store byte must be exactly 1; any other non-zero value counts as not listed.
    if (data[CONST_SKILL_STORE_FLAGS_BYTE] == 1 && a == keyA && b == keyB) {
      *id = *outId = skill;
      return true;
    }
  }
  return false;
}

// The cost comes from chardata, not from the skill records that CharCliSkillFindNext walks.
uint32_t CharCliSkillGetData(unsigned index) { return CharDataSkillGetTrainingCost(index); }
