// Heroes and pets: the account's hero pool (level, values, the look lent by
// the player), the heroes active as agents (AI mode, command point, target)
// and the pets of characters. Both stores mirror the server; inconsistent
// messages (duplicates, heroes or agents that are not there, hero ids outside
// 1..37) are logged and change nothing.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "krz/char/charclinotice.h"

constexpr unsigned CHAR_HERO_APPEARANCE_WORDS = 5;
constexpr unsigned CHAR_HERO_NAME_CHARS = 20;  // with the terminator
constexpr uint32_t CHAR_HERO_FLAG_DISABLED = 0x1;

struct CharHeroData {
  uint32_t hero;
  uint32_t agent;  // 0 while not active
  uint32_t level;
  uint32_t values[5];  // values 3..7
  uint32_t flags;
  uint32_t look;  // 0: the hero's own look
  uint32_t appearance[CHAR_HERO_APPEARANCE_WORDS];
  uint32_t colors[CHAR_HERO_APPEARANCE_WORDS];
  wchar name[CHAR_HERO_NAME_CHARS];
  bool operator<(const CharHeroData& other) const { return hero < other.hero; }
};

struct CharHeroActive {
  uint32_t hero;
  uint32_t agent;
  uint32_t inventoryId;
  uint32_t aiMode;
  CharMapPosition commandPoint;  // +infinity when none
  uint32_t targetAgent;
  bool operator<(const CharHeroActive& other) const { return agent < other.agent; }
};

struct CharPet {
  uint32_t agent;
  uint32_t owner;
  wchar* name;  // owned
  uint32_t values[2];
  uint32_t aiMode;
  uint32_t targetAgent;
  bool operator<(const CharPet& other) const { return agent < other.agent; }
};

struct CharHeroStore {
  TSortedArray<CharHeroActive> active{7};
  TSortedArray<CharHeroData> pool{2};
  TSortedArray<CharPet> pets{9};
};

// The fields of messages 0x72 and 0x73 after the hero id.
struct CharHeroMsgData {
  uint32_t level;
  uint32_t values[5];
  uint32_t disabled;
  uint32_t look;
  uint32_t appearance[CHAR_HERO_APPEARANCE_WORDS];
  uint32_t colors[CHAR_HERO_APPEARANCE_WORDS];
  const wchar* name;  // null for 0x72
};

// --- server operations
void HeroDataAdd(uint32_t hero, const CharHeroMsgData& data);  // 0x72 (look 0), 0x73
void HeroActivate(uint32_t hero, uint32_t agent, uint32_t inventoryId, uint32_t aiMode);  // 0x71
void HeroDeactivate(uint32_t agent);  // 0x74
void HeroDisable(uint32_t hero);      // 0x75
void HeroEnable(uint32_t hero);       // 0x76
void HeroDataSetValue(uint32_t hero, uint32_t value);  // 0x78
void HeroSetAiMode(uint32_t agent, uint32_t mode);     // 0x61 (with PetSetAiMode)
void PetSetAiMode(uint32_t agent, uint32_t mode);
void HeroSetTargetAgent(uint32_t agent, uint32_t target);  // 0x62 (with PetSetTargetAgent)
void PetSetTargetAgent(uint32_t agent, uint32_t target);
void CommandMoveToPoint(uint32_t agent, float x, float y, uint32_t plane);  // 0x65
void HeroSetLevel(uint32_t agent, uint32_t level);  // agent value type 37
void HeroRemoveAgent(uint32_t agent);               // 0xF7
void PetAdd(uint32_t agent, uint32_t owner, const wchar* name, uint32_t value3, uint32_t value4,
            uint32_t aiMode);  // 0xB1
void PetRemove(uint32_t agent);                      // 0xB2
void PetRename(uint32_t agent, const wchar* name);   // 0xB3
void PetRemoveAgent(uint32_t agent);                 // 0xF7

// The player lends the hero its look (look != 0: the equipped items' and
// shown costumes' appearance and the player's name) or takes it back (0).
// No notice.
void HeroSetPlayerLook(uint32_t hero, uint32_t look);

// --- queries
const CharHeroActive* HeroEnumActive(unsigned* index);
const CharHeroData* HeroDataEnum(unsigned* index);
const CharHeroData* HeroDataFind(uint32_t hero);
const CharHeroActive* HeroFindByAgent(uint32_t agent);
bool HeroDataIsDisabled(uint32_t hero);
bool PetEnum(unsigned* index, CharPet* out);
bool PetFindByAgent(uint32_t agent, CharPet* out);

struct CharCliContext;
void HeroStoreClear(CharCliContext* context);
void PetStoreClear(CharCliContext* context);

// Notice payload of 0x1000009E.
struct CharNoticeHeroPoint {
  uint32_t agent;
  CharMapPosition point;
};
