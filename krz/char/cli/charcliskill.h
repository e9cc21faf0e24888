// Skills, hot keys and adrenaline: the bar of 8 hot keys of every character
// that fights with skills (the player's and the heroes'), with the charge,
// recharge, flag bit and casting state the server reports per hot key and the
// uses it has not yet answered; and the local player's skill inventory (owned
// skills and their copy counts). Records change on server messages; the UI
// changes only skills and copies, and only in outposts (swapping anywhere).
//
// Server values never reach an assertion: a hot key above 7, a skill of 0 or
// of CONST_SKILLS or more, a (skill, copy) the bar does not hold where one is
// required, copies of 0 and bad recharge seconds are logged and change
// nothing. The owned set never holds bit 0 or a bit from CONST_SKILLS on.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/bitarray.h"

constexpr unsigned CHAR_SKILL_HOTKEYS = 8;
// The adrenaline of one strike.
constexpr uint32_t CHAR_ADRENALINE_STRIKE = 25;
// Recharge end words that are not times.
constexpr uint32_t CHAR_RECHARGE_READY = 0;
constexpr uint32_t CHAR_RECHARGE_DISABLED = 0xFFFFFFFF;
// HotKeyGetRecharge's answer for a disabled hot key.
constexpr uint32_t CHAR_RECHARGE_UNUSABLE = 0x7FFFFFFF;

struct CharHotKey {
  uint32_t adrenaline;
  uint32_t adrenalineShown;  // catches up in the agent view's action order
  uint32_t rechargeEnd;      // 0 ready, 0xFFFFFFFF disabled, else TimeGetMs at the end
  uint32_t skill;            // 0 empty
  uint32_t copy;
};

struct CharSkillPending {
  uint32_t key;  // skill * 65536 + copy
  uint32_t refCount;
  bool operator<(const CharSkillPending& other) const { return key < other.key; }
};

struct CharHotKeyState {
  uint32_t agent;
  CharHotKey hotKey[CHAR_SKILL_HOTKEYS];
  uint32_t flagBits;
  TSortedArray<CharSkillPending> pending{32};
  uint32_t casting;  // CHAR_SKILL_HOTKEYS when none
};

struct CharSkillCount {
  uint32_t skill;
  uint32_t copies;
  bool operator<(const CharSkillCount& other) const { return skill < other.skill; }
};

struct CharSkillStore {
  TArray<CharHotKeyState*> states{1};  // sorted by agent
  CBitArray owned;
  TSortedArray<CharSkillCount> counts{32};
  CBitArray secondBits;
  TArray<uint32_t> adrenalineQueue{64};  // first in, first out
};

// --- server operations
void HotKeyLoad(uint32_t agent, unsigned count, const uint32_t* skills, const uint32_t* copies,
                uint32_t create);                                                      // 0xD9
void HotKeyAssign(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);     // 0xD8
void HotKeySetFlag(uint32_t agent, uint32_t hotKey, uint32_t value);                   // 0x63
void HotKeySetFlags(uint32_t agent, uint32_t bits);                                    // 0x64
void HotKeySetCasting(uint32_t agent, uint32_t skill, uint32_t copy);                  // 0x67
void HotKeyClearCasting(uint32_t agent);                                               // 0x68
void AdrenalineGain(uint32_t agent, uint32_t amount);                                  // 0xCE
void AdrenalineReset(uint32_t agent);                                                  // 0xCF
void AdrenalineSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value);     // 0xD0
void AdrenalineSpend(uint32_t agent, uint32_t skill, uint32_t copy);                   // 0xD1
void SkillPendingAdd(uint32_t agent, uint32_t skill, uint32_t copy);                   // 0xE3
void SkillPendingRemove(uint32_t agent, uint32_t skill, uint32_t copy);                // 0xE1, 0xE2
void SkillRechargeStart(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds);  // 0xE4
void SkillRechargeStartExact(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value,
                             float seconds);                                           // 0xE7
void SkillRechargeEnd(uint32_t agent, uint32_t skill, uint32_t copy);                  // 0xE5
void SkillDisable(uint32_t agent, uint32_t skill, uint32_t copy);                      // 0xE6
void SkillInventorySetBits(unsigned count, const uint32_t* words);                     // 0xD2
void SkillInventorySetOwned(unsigned count, const uint32_t* words);                    // 0xDA
void SkillInventoryAddCopies(uint32_t skill, uint32_t copies);                         // 0xDB
void SkillInventorySetCopies(uint32_t skill, uint32_t copies);                         // 0xDC
void SkillInventoryRemove(uint32_t skill);                                             // 0xDD
void SkillInventoryReplace(uint32_t targetSkill, uint32_t sourceSkill, int32_t sourceCopy);  // 0xD5
void HotKeyStateRemove(uint32_t agent);                                                // 0xF7

// --- UI operations
void CharCliHotKeySet(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
void CharCliHotKeySetAll(uint32_t agent, unsigned count, const uint32_t* skills);
void CharCliHotKeySwap(uint32_t agent, uint32_t hotKey1, uint32_t hotKey2);
// The map kind (MissionCliGetMap); sends only in a game map (kind 1).
uint32_t CharCliHotKeyUse(uint32_t agent, uint32_t hotKey, uint32_t target);
void CharCliHotKeyCancel(uint32_t agent, uint32_t hotKey);
const CharHotKey* CharCliHotKeyGet(uint32_t agent, uint32_t hotKey);
void CharCliHotKeyGetSkill(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
uint32_t CharCliHotKeyGetRecharge(uint32_t agent, uint32_t hotKey);
bool CharCliHotKeyIsDisabled(uint32_t agent, uint32_t bit);
bool CharCliHotKeyIsPending(uint32_t agent, uint32_t hotKey);
bool CharCliHotKeyIsCasting(uint32_t agent, uint32_t hotKey);
bool CharCliSkillInventoryEnum(unsigned* index, uint32_t* skill, uint32_t* copies);
uint32_t CharCliSkillInventoryGetCopies(uint32_t skill);

// Preloads the models of the skill's effects (skill below CONST_SKILLS).
void SkillPreload(uint32_t skill);
// Preloads the model of a content file id (0: none).
void CharCliPreloadModelFile(uint32_t fileId);
// Test seam: the model preload the skills and the costume auras call (null:
// ModelPreload).
using CharModelPreloadProc = uint32_t (*)(const wchar* fileName);
void CharCliSetModelPreloadForTest(CharModelPreloadProc proc);

struct CharCliContext;
// Empties the states, the inventory and the adrenaline queue.
void CharSkillStoreClear(CharCliContext* context);
