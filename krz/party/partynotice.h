// The party client's UI notices (global frame messages) and their records,
// shared with the windows. The parameter is the record's address (none where
// the comment says so). Party ids equal to the own party's id are reported
// as 0, except in 0x10000112.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "krz/party/partycli.h"

enum : uint32_t {
  PARTY_NOTICE_PARTY = 0x10000112,            // PartyNoticeParty
  PARTY_NOTICE_CALLED_TARGET = 0x10000113,    // PartyNoticeCalledTarget
  PARTY_NOTICE_BATTLES = 0x10000114,          // none
  PARTY_NOTICE_LOCK_RESULT = 0x10000115,      // PartyNoticeResult
  PARTY_NOTICE_LOCKED = 0x10000116,           // PartyNoticeValue {1 locked, 0 unlocked}
  PARTY_NOTICE_REQUEST_RESULT = 0x10000117,   // PartyNoticeResult
  PARTY_NOTICE_MODE = 0x10000118,             // PartyNoticeValue {mode flag}
  PARTY_NOTICE_HENCHMAN_ADDED = 0x10000119,   // PartyNoticeHenchman
  PARTY_NOTICE_HENCHMAN_REMOVED = 0x1000011a, // PartyNoticePartyId {party, agent id}
  PARTY_NOTICE_HENCHMEN_CLEARED = 0x1000011b, // PartyNoticeValue {party}
  PARTY_NOTICE_HERO_ADDED = 0x1000011c,       // PartyNoticeHero
  PARTY_NOTICE_HERO_REMOVED = 0x1000011d,     // PartyNoticeHeroRemoved
  PARTY_NOTICE_INVITATION_IN = 0x1000011e,    // PartyNoticeValue {party}
  PARTY_NOTICE_INVITATION_OUT = 0x1000011f,   // PartyNoticeValue {party}
  PARTY_NOTICE_LEADER = 0x10000120,           // none
  PARTY_NOTICE_PLAYER_ADDED = 0x10000121,     // PartyNoticePlayer
  PARTY_NOTICE_PLAYER_CONNECTED = 0x10000122, // PartyNoticePlayer
  PARTY_NOTICE_PLAYER_BIT2_CLEARED = 0x10000123,  // PartyNoticePlayer
  PARTY_NOTICE_PLAYER_DISCONNECTED = 0x10000124,  // PartyNoticePlayer
  PARTY_NOTICE_PLAYER_BIT2_SET = 0x10000125,  // PartyNoticePlayer
  PARTY_NOTICE_PLAYER_REMOVED = 0x10000126,   // PartyNoticePartyId {party, player id}
  PARTY_NOTICE_PLAYER_TOGGLE = 0x10000127,    // PartyNoticePlayer
  PARTY_NOTICE_MEMBERSHIP_LOCK = 0x10000128,  // PartyNoticeValue {1 first taken, 0 last released}
  PARTY_NOTICE_OBSERVE_READY = 0x10000129,    // none
  PARTY_NOTICE_CANCEL_RESULT = 0x1000012a,    // PartyNoticeResult
  PARTY_NOTICE_ENTRY_TEXT = 0x1000012b,       // PartyNoticeEntryText
  PARTY_NOTICE_PLACEMENT = 0x1000012c,        // PartyNoticePlacement
  PARTY_NOTICE_REDIRECT = 0x1000012d,         // none
  PARTY_NOTICE_ENTRY_STATE = 0x1000012e,      // PartyNoticeValue {1 / 0}
  PARTY_NOTICE_INVITATION_UNLINKED = 0x1000012f,  // PartyNoticePartyId {party, reason 0..3}
  PARTY_NOTICE_PARTY_VALUE = 0x10000130,      // PartyNoticePartyId {party, value}
  PARTY_NOTICE_SEARCH_ADDED = 0x10000131,     // PartyNoticeSearch {entry, 0}
  PARTY_NOTICE_SEARCH_OWN = 0x10000132,       // PartyNoticeValue {own search id}
  PARTY_NOTICE_SEARCH_REMOVED = 0x10000133,   // PartyNoticeValue {search id}
  PARTY_NOTICE_SEARCH_CHANGED = 0x10000134,   // PartyNoticeSearch {entry, change mask}
  PARTY_NOTICE_SEARCH_REQUEST_IN = 0x10000135,  // PartyNoticePartyId {from, to}
  PARTY_NOTICE_SEARCH_REQUEST_END = 0x10000136, // PartyNoticeValue {the other id}
  PARTY_NOTICE_SEARCH_REQUEST_OUT = 0x10000137, // PartyNoticePartyId {to, to}
  PARTY_NOTICE_ENTRY_RESULT = 0x10000138,     // PartyNoticeEntryResult
  PARTY_NOTICE_AGENT_ADDED = 0x10000139,      // PartyNoticeAgent {party, slot of the agent id}
  PARTY_NOTICE_AGENT_REMOVED = 0x1000013a,    // PartyNoticePartyId {party, agent id}
  PARTY_NOTICE_ENTRY_INDEX = 0x1000013c,      // PartyNoticeResult {index, text}
};

struct PartyNoticeValue {
  uint32_t value;
};
struct PartyNoticeParty {
  uint32_t party, leader;
};
// {party, a second word}.
struct PartyNoticePartyId {
  uint32_t party, value;
};
struct PartyNoticeCalledTarget {
  uint32_t playerId, target, clearedPlayerId;
};
struct PartyNoticeResult {
  uint32_t code;
  const wchar* text;
};
struct PartyNoticeEntryResult {
  uint32_t code, detail;
  const wchar* text;
};
struct PartyNoticeEntryText {
  const wchar* text;
  uint32_t flag, value;
};
struct PartyNoticeHenchman {
  uint32_t party;
  const PartyHenchmanEntry* henchman;
};
struct PartyNoticeHero {
  uint32_t party;
  const PartyHeroEntry* hero;
};
struct PartyNoticeHeroRemoved {
  uint32_t party, heroAgentId, ownerPlayerId, heroId;
};
struct PartyNoticePlayer {
  uint32_t party;
  const PartyPlayerEntry* player;
};
struct PartyNoticeAgent {
  uint32_t party;
  const uint32_t* agent;
};
struct PartyNoticePlacement {
  uint32_t valueCount;
  const uint32_t* values;
  uint32_t tripleCount;
  const PartyPlacementTriple* triples;
};
struct PartySearchEntry;
struct PartyNoticeSearch {
  const PartySearchEntry* entry;
  uint32_t mask;
};
