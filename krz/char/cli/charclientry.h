// The character client's entry points to its sub-states (attributes,
// professions, buffs, skills, heroes, pets, morale, observer mode, scores):
// each fetches the current thread's context and passes its arguments to the
// sub-state operation of the same name; the few that add a step say so. The
// hot-key queries that already carry the CharCli name live in charcliskill.h.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "krz/char/cli/charcliattrib.h"
#include "krz/char/cli/charclibuff.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charcliskill.h"

// --- messages
void CharCliAttribChangeConfirm(uint32_t agent, uint32_t sequence);                    // 0x36
void CharCliAttribStateCreate(uint32_t agent, uint32_t pointsAvail, uint32_t pointsTotal);  // 0x37
void CharCliAttribSetPointsAvail(uint32_t agent, uint32_t points);                     // 0x38
void CharCliAttribSetPointsTotal(uint32_t agent, uint32_t points);                     // 0x39
void CharCliAttribSetAll(uint32_t agent, unsigned count, const uint32_t* attribs,
                         const uint32_t* levels, const uint32_t* values);              // 0x3A
void CharCliAttribSet(uint32_t agent, uint32_t attrib, uint32_t level, uint32_t value);  // 0x3B
void CharCliProfessionSecondaryBits(uint32_t agent, uint32_t bits);                    // 0xB5
// ProfessionSet, then AttribRefresh of the agent.
void CharCliProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t pvp);  // 0xB6
void CharCliBuffSourceAdd(uint32_t targetAgent, uint32_t sourceAgent, uint32_t skill,
                          uint32_t value, uint32_t buffId);                            // 0x3E
void CharCliBuffSourceRemove(uint32_t agent, uint32_t buffId);                         // 0x3F
void CharCliBuffTargetAdd(uint32_t targetAgent, uint32_t sourceAgent, uint32_t skill,
                          uint32_t value, uint32_t buffId);                            // 0x40
void CharCliBuffTargetAddTimed(uint32_t agent, uint32_t skill, uint32_t value, uint32_t buffId,
                               float duration);                                        // 0x41
void CharCliBuffTargetExtendTimed(uint32_t agent, uint32_t value, uint32_t buffId,
                                  float duration);                                     // 0x42
void CharCliBuffTargetRemove(uint32_t agent, uint32_t buffId);                         // 0x43
void CharCliHotKeySetFlag(uint32_t agent, uint32_t hotKey, uint32_t value);            // 0x63
void CharCliHotKeySetFlags(uint32_t agent, uint32_t bits);                             // 0x64
void CharCliHotKeySetCasting(uint32_t agent, uint32_t skill, uint32_t copy);           // 0x67
void CharCliHotKeyClearCasting(uint32_t agent);                                        // 0x68
void CharCliAdrenalineGain(uint32_t agent, uint32_t amount);                           // 0xCE
void CharCliAdrenalineReset(uint32_t agent);                                           // 0xCF
void CharCliAdrenalineSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value);  // 0xD0
void CharCliAdrenalineSpend(uint32_t agent, uint32_t skill, uint32_t copy);            // 0xD1
void CharCliSkillInventorySetBits(unsigned count, const uint32_t* words);              // 0xD2
// SkillInventoryReplace, then notice 0x10000054 with the target skill itself.
void CharCliSkillInventoryReplace(uint32_t targetSkill, uint32_t sourceSkill,
                                  int32_t sourceCopy);                                 // 0xD5
void CharCliHotKeyAssign(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);  // 0xD8
void CharCliHotKeyLoad(uint32_t agent, unsigned count, const uint32_t* skills,
                       const uint32_t* copies, uint32_t create);                       // 0xD9
void CharCliSkillInventorySetOwned(unsigned count, const uint32_t* words);             // 0xDA
void CharCliSkillInventoryAddCopies(uint32_t skill, uint32_t copies);                  // 0xDB
void CharCliSkillInventorySetCopies(uint32_t skill, uint32_t copies);                  // 0xDC
void CharCliSkillInventoryRemove(uint32_t skill);                                      // 0xDD
void CharCliSkillPendingRemove(uint32_t agent, uint32_t skill, uint32_t copy);         // 0xE1, 0xE2
// Nothing for the controlled character: the client counts its own uses when
// it sends them.
void CharCliSkillPendingAdd(uint32_t agent, uint32_t skill, uint32_t copy);            // 0xE3
void CharCliSkillRechargeStart(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds);  // 0xE4
void CharCliSkillRechargeEnd(uint32_t agent, uint32_t skill, uint32_t copy);           // 0xE5
void CharCliSkillDisable(uint32_t agent, uint32_t skill, uint32_t copy);               // 0xE6
void CharCliSkillRechargeStartExact(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value,
                                    float seconds);                                    // 0xE7
// The hero setter, then the pet setter.
void CharCliSetAiMode(uint32_t agent, uint32_t mode);                                  // 0x61
void CharCliSetTargetAgent(uint32_t agent, uint32_t target);                           // 0x62
void CharCliCommandMoveToPoint(uint32_t agent, float x, float y, uint32_t plane);      // 0x65
void CharCliHeroActivate(uint32_t hero, uint32_t agent, uint32_t inventoryId, uint32_t aiMode);  // 0x71
void CharCliHeroDataAdd(uint32_t hero, const CharHeroMsgData& data);                   // 0x72, 0x73
void CharCliHeroDeactivate(uint32_t agent);                                            // 0x74
void CharCliHeroDisable(uint32_t hero);                                                // 0x75
void CharCliHeroEnable(uint32_t hero);                                                 // 0x76
void CharCliHeroDataSetValue(uint32_t hero, uint32_t value);                           // 0x78
void CharCliPetAdd(uint32_t agent, uint32_t owner, const wchar* name, uint32_t value3,
                   uint32_t value4, uint32_t aiMode);                                  // 0xB1
void CharCliPetRemove(uint32_t agent);                                                 // 0xB2
void CharCliPetRename(uint32_t agent, const wchar* name);                              // 0xB3
void CharCliMoraleSet(uint32_t agent, uint32_t value);                                 // 0x9B
// AvSelectSetTarget(agent) as well when select is non-zero.
void CharCliObserverSetFocusAgent(uint32_t agent, uint32_t select);                    // 0xAB
// AvSelectSetTarget(0) when the marker was accepted.
void CharCliObserverSetFocusPoint(uint32_t markerId, uint32_t value);                  // 0xAC
// The score list: appended by 0xBE (capped as the other server lists), handed
// to the score store and then freed (0xC0) or emptied (0xC1).
void CharCliScoreListAdd(unsigned count, const uint32_t* values);                      // 0xBE
void CharCliScoreSetAll(uint32_t sliceCount, uint32_t kindMask);                       // 0xC0
void CharCliScoreAddTimeSlice(uint32_t timeSlice, uint32_t kindMask);                  // 0xC1

// --- queries and commands
void CharCliAttribDecrease(uint32_t agent, uint32_t attrib);
void CharCliAttribIncrease(uint32_t agent, uint32_t attrib);
const CharAttrib* CharCliAttribEnum(uint32_t agent, unsigned* index);
void CharCliAttribRequestSet(uint32_t agent, unsigned count, const uint32_t* attribs,
                             const uint32_t* levels);
const CharAttrib* CharCliAgentGetAttribute(uint32_t agent, uint32_t attrib);
int32_t CharCliAgentGetAttributePoints(uint32_t agent);
uint32_t CharCliAgentGetAttributePointsTotal(uint32_t agent);
uint32_t CharCliAgentGetPrimaryProfession(uint32_t agent);  // 11: none
uint32_t CharCliAgentGetSecondaryProfession(uint32_t agent);
uint32_t CharCliAgentGetSecondaryBits(uint32_t agent);
const CharBuffSource* CharCliBuffSourceEnum(uint32_t agent, unsigned* index);
const CharBuffTarget* CharCliBuffTargetEnum(uint32_t agent, unsigned* index);
void CharCliSkillBarGetSlot(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
const CharHeroActive* CharCliHeroEnum(unsigned* index);
const CharHeroData* CharCliHeroDataEnum(unsigned* index);
unsigned CharCliHeroGetCount();
unsigned CharCliHeroDataGetCount();
const CharHeroData* CharCliHeroGetData(uint32_t hero);
const CharHeroActive* CharCliHeroFindByAgent(uint32_t agent);
bool CharCliHeroDataIsDisabled(uint32_t hero);
// The first word of the pet's record (its agent); 0 at the end.
uint32_t CharCliPetEnum(unsigned* index);
bool CharCliPetFind(uint32_t agent, CharPet* out);
uint32_t CharCliMoraleGet(uint32_t agent);
void CharCliObserverUpdate();
uint32_t CharCliScoreEnumKinds(unsigned* index);
void CharCliScoreGetSeries(uint32_t kind, unsigned column, TArray<uint32_t>* out);
// The next skill after *id (up to 3432) listed in the store whose two key
// words equal the keys: true with *id and *outId set to it, else false.
bool CharCliSkillFindNext(uint32_t keyA, uint32_t keyB, uint32_t* id, uint32_t* outId);
// The skill trainer's cost of the index (the only skill table taking one).
uint32_t CharCliSkillGetData(unsigned index);
