// The character client: what the game server says about characters (the
// account name record, player, monster class and per-agent records, ...). Its
// state is the context in module slot 11 of the calling thread; every operation
// works on the current thread's context.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// Character class ids: the top four bits say what the low 28 bits are.
constexpr uint32_t CHAR_CLASS_BASE_MASK = 0xF0000000;
constexpr uint32_t CHAR_CLASS_MONSTER_BASE = 0x20000000;  // + monster class index
constexpr uint32_t CHAR_CLASS_PLAYER_BASE = 0x30000000;   // + player id
// Player ids and monster class indexes from the server are refused from here on:
// arrays are sized by them.
constexpr uint32_t CHAR_SERVER_ID_LIMIT = 0x10000;

// clientFlags bits.
constexpr uint32_t CHAR_CLIENT_FLAG_SYNTH = 2;

constexpr unsigned CHAR_ACCOUNT_VALUES = 6;

// The account name record (message 0x30).
struct CharAccountInfo {
  const wchar* name;  // points at buffer
  uint32_t values[CHAR_ACCOUNT_VALUES];
  wchar* buffer;  // the owned copy of the name
};

struct CharCliContext;

// --- context (module slot 11)
CharCliContext* CharCliContextCreate();
// Accepts null.
void CharCliContextFree(CharCliContext* context);
// Empties the current thread's context when a game connection is left.
void CharCliContextReset();

// --- account name record
void CharCliAccountInfoCreate(const wchar* name, const uint32_t values[CHAR_ACCOUNT_VALUES]);
void CharCliAccountNameSet(const wchar* name);
void CharCliAccountInfoSet(const uint32_t values[CHAR_ACCOUNT_VALUES]);
// Null until message 0x30.
const CharAccountInfo* CharCliGetAccountInfo();
void CharCliSetClientFlags(uint32_t flags);
uint32_t CharCliGetClientFlags();

// Sends the character preference blob for the controlled character.
void CharCliSendBlob67(unsigned bytes, const uint8_t* data);

// --- records
constexpr unsigned CHAR_CLASS_DATA_WORDS = 8;

// Monster classes (index = class id - CHAR_CLASS_MONSTER_BASE).
void CharCliClassSetData(uint32_t classIndex, const uint32_t data[CHAR_CLASS_DATA_WORDS],
                         const wchar* codedName);
void CharCliClassSetIds(uint32_t classIndex, unsigned count, const uint32_t* ids);
// Players (id 0 is never a player).
void CharCliPlayerSetName(uint32_t playerId, const wchar* name);
void CharCliPlayerSet(uint32_t playerId, uint32_t agent, const uint32_t data[CHAR_CLASS_DATA_WORDS],
                      const wchar* name);
void CharCliPlayerRemove(uint32_t playerId);
void CharCliPlayerSetGroupValue(uint32_t playerId, uint32_t value);
void CharCliPlayerSetGroup(uint32_t playerId, uint32_t leaderId);
void CharCliPlayerSetValue(uint32_t playerId, uint32_t value);
// Per-agent records.
void CharCliAgentSetColor(uint32_t agent, uint32_t color);
void CharCliAgentSetName(uint32_t agent, const wchar* codedName);
void CharCliAgentSetOverrideClass(uint32_t agent, uint32_t classIndex);
// The local player's coded name (message 0xAE).
void CharCliSetPlayerName(const wchar* codedName);

uint32_t CharCliAgentGetControlled();
// --- the words of the character summary (what the selection screen shows)
// The played character's chapter: the UI gives it from the summary the server
// sent when the character was chosen (SetSummaryWord) or says that summary
// could not be read (ForgetSummaryWord). It belongs to the character, not to
// the game connection: the context reset keeps it.
void CharCliSetSummaryWord(uint32_t chapter);
void CharCliForgetSummaryWord();
// False while the chapter is unknown.
bool CharCliGetSummaryWord(uint32_t* chapter);
// The agent's level as the agent view reads it: the level the server gave
// (agent value types 36 and 37), else the class's default level (byte 0 of
// class word 7). False while that is 0: the client does not know the level.
bool CharCliAgentGetSummaryWord(uint32_t agent, uint32_t* level);
uint32_t CharCliPlayerGetAgent(uint32_t playerId);
// Eight words; zeros for an unknown player.
const uint32_t* CharCliPlayerGetData(uint32_t playerId);
const wchar* CharCliPlayerGetEncodedName(uint32_t playerId);
const wchar* CharCliPlayerGetName(uint32_t playerId);
const wchar* CharCliPlayerGetCharName(uint32_t playerId);
uint32_t CharCliPlayerGetValue(uint32_t playerId);
// The group the player's leader leads: {leader, value, members, member count}.
struct CharGroupInfo {
  uint32_t leader;
  uint32_t value;
  const uint32_t* members;
  unsigned memberCount;
};
bool CharCliPlayerGetGroup(uint32_t playerId, CharGroupInfo* out);
uint32_t CharCliPlayerFindByName(const wchar* name);
const wchar* CharCliGetPlayerName();
bool CharCliIsPvpCharacter();
const uint32_t* CharCliClassGetData(uint32_t classId);
// The dialog text reference; 0 when none or when the agent has no record.
uint32_t CharCliAgentGetDialog(uint32_t agent);
uint32_t CharCliAgentGetDialogButton(uint32_t agent, unsigned id);
uint32_t CharCliAgentGetDialogButtonLabel(uint32_t agent, unsigned id);
uint32_t CharCliAppearanceEncodeSlot(unsigned slot, uint32_t value);
uint32_t CharCliAppearanceDecodeSlot(unsigned slot, uint32_t word);
void CharCliExperienceGetLevel(uint32_t experience, uint32_t* level, uint32_t* progress);

// --- allegiance, targets and agent lists
void CharCliSetTeamToken(uint32_t token);
uint32_t CharCliAgentGetAllegiance(uint32_t agent);
bool CharCliIsNonHostile(uint32_t allegiance);
bool CharCliIsValidTarget(uint32_t targetType, uint32_t targetAgent);
void CharCliDisplayAdd(uint32_t agent, uint32_t teamToken, uint32_t classId);
bool CharCliDisplayHas(uint32_t agent);
// Whether the agent is one of the player's party agents: the display records
// (message 0xA9) are the party-agent table.
bool CharCliIsPartyAgent(uint32_t agent);
// The switch that hides the own guild tag on the own character: always off
// (no message carries it).
bool CharCliGetOwnTagFlag();
// The player's standing record {player id, standing} towards the local
// player: 0 the local player, 1 a member of the local player's group, 2 any
// other player; null for an id without a player record. Valid until the next
// call.
const uint32_t* CharCliPlayerGetStandingRecord(uint32_t playerId);
// A player's party record {leader's player id, group value}: the group record
// of the player's leader (messages 0xB0 and 0xAF), so it names the player only
// when the player leads the group. Null when the player is in no group or the
// leader's group record was never set. Valid until the next call.
const uint32_t* CharCliPlayerGetPartyRecord(uint32_t playerId);
// The monster class data of the agent's display record.
const uint32_t* CharCliDisplayGetClass(uint32_t agent);
void CharCliTrackedAgentAdd(uint32_t agent);
uint32_t CharCliTrackedAgentEnum(unsigned* index);
void CharCliAgentSetLink(uint32_t key, uint32_t value);
uint32_t CharCliAgentGetLink(uint32_t key);
// The agent's counter, the value its link record carries (what notice
// 0x10000046 {agent, value} announces); 0 without one. The effect windows'
// counter icon shows it.
uint32_t CharCliGetCounter(uint32_t agent);
void CharCliAgentRemove(uint32_t agent);
void CharCliAgentForget(uint32_t agent);

// Class data of an agent's effective and base class (zeros for a non-character).
const uint32_t* CharCliAgentGetClassData(uint32_t agent);
const uint32_t* CharCliAgentGetBaseClassData(uint32_t agent);
uint32_t CharCliAgentGetColor(uint32_t agent);
uint32_t CharCliAgentGetClassWord7(uint32_t agent);
bool CharCliAgentEnumModelParts(uint32_t agent, unsigned* index, uint32_t* partId);
const wchar* CharCliAgentGetName(uint32_t agent);
