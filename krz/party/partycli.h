// The party client: what the player's client knows about the parties on the
// current map (the own party, the other parties by party id, invitations,
// battles, target calls, a few state flags) and the party search list. Its
// state is the context of module slot 19 of the calling thread; the game
// server's party messages fill it, the windows, the agent view and the chat
// read it. Party arguments are party ids: 0 names the own party; an id that
// names no party gives the empty answer (none, 0 or false).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr unsigned PARTY_HENCHMAN_NAME_CHARS = 20;
constexpr unsigned PARTY_BATTLE_NAME_CHARS = 32;
constexpr unsigned PARTY_SEARCH_DESCRIPTION_CHARS = 32;
constexpr unsigned PARTY_SEARCH_LEADER_CHARS = 20;
constexpr unsigned PARTY_PLACEMENT_MAX = 16;

// Result codes the client produces itself (server codes 0..79 index the
// result text table).
enum : uint32_t {
  PARTY_RESULT_PENDING = 2,      // a request is pending
  PARTY_RESULT_WRONG_STATE = 42, // wrong lock or entry state
  PARTY_RESULT_NOT_LEADER = 55,  // the player does not lead the party
  PARTY_RESULT_CODES = 80,
  PARTY_RESULT_SENT = 80,        // allowed and sent
};

// Player flags.
enum : uint32_t {
  PARTY_PLAYER_CONNECTED = 0x1,
  PARTY_PLAYER_TOGGLED = 0x2,
  PARTY_PLAYER_BIT2 = 0x4,
};

struct PartyPlayerEntry {
  uint32_t playerId;
  uint32_t calledTarget;  // agent id, 0 none
  uint32_t flags;
};
struct PartyHenchmanEntry {
  uint32_t agentId;
  wchar name[PARTY_HENCHMAN_NAME_CHARS];
  uint32_t valueA, valueB;
};
struct PartyHeroEntry {
  uint32_t agentId;
  uint32_t ownerPlayerId;
  uint32_t heroId;
  uint32_t reserved[2];  // kept 0
  uint32_t value;
};
// A member of a party's derived member list: kind 0 a player id, 1 an agent id.
struct PartyMemberEntry {
  uint32_t position;
  uint32_t kind;
  uint32_t id;
};
struct PartyBattleEntry {
  uint32_t index;
  uint32_t type;
  wchar name[PARTY_BATTLE_NAME_CHARS];
  uint32_t value;
  uint32_t option;
  uint32_t key;  // names a tournament when non-zero
};
struct PartyPlacementTriple {
  uint32_t a, b, c;
};

// An entry of the party search list (owned by the list; its address stays
// while the entry exists).
struct PartySearchEntry {
  uint32_t searchId;
  uint32_t type;
  uint32_t flags;  // bit 0: the advertising party's mode flag
  uint32_t districtNumber;
  uint32_t districtLanguage;
  uint32_t countA, countB;
  wchar description[PARTY_SEARCH_DESCRIPTION_CHARS];
  wchar leaderName[PARTY_SEARCH_LEADER_CHARS];
  uint32_t leaderValues[3];
  uint32_t orderValue;
};

// --- state
uint32_t PartyCliGetPartyId();
bool PartyCliIsLeader();
bool PartyCliIsLocked();
bool PartyCliGetModeFlag();
bool PartyCliIsObserveReady();
bool PartyCliIsMembershipLocked();
bool PartyCliIsEntryActive();
bool PartyCliIsEntryBusy();

// --- members
unsigned PartyCliGetPlayerCount(uint32_t party);
const PartyPlayerEntry* PartyCliGetPlayer(uint32_t party, unsigned position);
unsigned PartyCliGetHenchmanCount(uint32_t party);
const PartyHenchmanEntry* PartyCliGetHenchman(uint32_t party, unsigned position);
unsigned PartyCliGetHeroCount(uint32_t party);
const PartyHeroEntry* PartyCliGetHero(uint32_t party, unsigned position);
unsigned PartyCliGetAgentCount(uint32_t party);
const uint32_t* PartyCliGetAgent(uint32_t party, unsigned position);
uint32_t PartyCliGetPartyValue(uint32_t party);
bool PartyCliFindPlayer(uint32_t party, uint32_t playerId, unsigned* outPosition);
bool PartyCliFindHenchman(uint32_t party, uint32_t agentId, unsigned* outPosition);
bool PartyCliFindHeroOwner(uint32_t party, uint32_t heroAgentId, uint32_t* outOwner);
// True for a party that does not exist and for a player not in the party.
bool PartyCliIsPlayerToggled(uint32_t party, uint32_t playerId);
const PartyMemberEntry* PartyCliGetMember(uint32_t party, unsigned position);
const PartyMemberEntry* PartyCliFindMemberByAgent(uint32_t party, uint32_t agent);
const PartyMemberEntry* PartyCliFindMemberByPlayer(uint32_t party, uint32_t playerId);

// --- calls, battles, invitations, texts
// The own party's player whose call is the n-th most recent (0 newest).
const PartyPlayerEntry* PartyCliGetCalledTarget(unsigned n);
const PartyBattleEntry* PartyCliGetBattle(uint32_t index);
// The next visible battle from *cursor (start 0), the cursor left behind it.
const PartyBattleEntry* PartyCliEnumBattles(uint32_t* cursor);
void PartyCliGetInvitationsIn(TArray<uint32_t>* out);
void PartyCliGetInvitationsOut(TArray<uint32_t>* out);
// The coded text of a result code (codes 80 and above: string 2599).
const wchar* PartyCliResultText(uint32_t code);

// --- changes made by other clients
// A party player calls a target (0 clears); notice 0x10000113.
void PartyCliSetCalledTarget(uint32_t playerId, uint32_t targetAgent);
// Team agents of game maps (the character client): the party record is made
// when missing; notices 0x10000139 / 0x1000013a.
void PartyCliAddAgent(uint32_t agent, uint32_t party);
void PartyCliRemoveAgent(uint32_t agent, uint32_t party);

// --- the party search list
uint32_t PartyCliSearchGetOwnId();
const PartySearchEntry* PartyCliSearchGetParty(uint32_t searchId);
// The next entry in id order from *cursor (start 0), the cursor left behind it.
const PartySearchEntry* PartyCliSearchEnum(uint32_t* cursor);
bool PartyCliSearchIsRequestFrom(uint32_t searchId);
bool PartyCliSearchIsRequestTo(uint32_t searchId);

// --- requests (only the leader's reach the server). The guarded ones return
// the result code: 80 sent, else 2, 42 or 55 (printed in chat channel 10 for
// lock, unlock and cancel; notice 0x10000138 for entries).
uint32_t PartyCliRequestLock();
uint32_t PartyCliRequestUnlock();
void PartyCliRequestPlacement();
void PartyCliSetModeFlag(bool on);
void PartyCliAcceptInvitation(uint32_t party);
void PartyCliCancelInvitation(uint32_t party);
void PartyCliDeclineInvitation(uint32_t party);
void PartyCliInviteAgent(uint32_t agentId);
void PartyCliInvitePlayer(uint32_t playerId);
void PartyCliInviteByName(const wchar* name);
void PartyCliLeave();
uint32_t PartyCliCancelEntry();
uint32_t PartyCliEnterBattle(uint32_t battle, const wchar* text);
uint32_t PartyCliEnterBattleByKey(uint32_t key, const wchar* text);
uint32_t PartyCliRequestEnterMap(uint32_t option);
uint32_t PartyCliRequestEnterMapWith(uint32_t mapId, uint32_t value, uint32_t option);
void PartyCliAcceptRedirect();
void PartyCliHenchmanRequest(uint32_t agentId);
void PartyCliPlayerRequest(uint32_t playerId);
void PartyCliSearchPublish(uint32_t type, const wchar* description, uint32_t searchId);
void PartyCliSearchLeaderAction();
void PartyCliSearchRequestJoin(uint32_t searchId);
void PartyCliSearchCancelJoin(uint32_t searchId);
void PartyCliSearchSetType(uint32_t type);
void PartyCliSetOwnToggle(bool on);
// The travel requests: the words of the travel target, the caller's option.
void PartyCliSendTravelToKey(const uint8_t key[16], uint32_t option);
void PartyCliSendTravelToMap(uint32_t mapId, uint32_t territory, uint32_t district,
                             uint32_t language, uint32_t option);
void PartyCliSendTravelOther(uint32_t option);

// The names the battle selection uses.
inline uint32_t PartyCliBeginBattleSelect() { return PartyCliRequestLock(); }
inline uint32_t PartyCliEndBattleSelect() { return PartyCliRequestUnlock(); }
inline uint32_t PartyCliCancelStart() { return PartyCliCancelEntry(); }
inline const PartyPlayerEntry* PartyCliGetCaller(unsigned n) { return PartyCliGetCalledTarget(n); }
inline void PartyCliGetInvitesIn(TArray<uint32_t>* out) { PartyCliGetInvitationsIn(out); }
inline void PartyCliGetInvitesOut(TArray<uint32_t>* out) { PartyCliGetInvitationsOut(out); }

// Empties the party client's records after a lost connection.
void PartyCliReset();
