// The party client's context (module slot 19) and the calls between its
// files; private to the client.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/pool.h"
#include "krz/party/partycli.h"

namespace PartyClient {

struct Party {
  uint32_t partyId = 0;
  TArray<PartyPlayerEntry> players{21};
  TArray<PartyHenchmanEntry> henchmen{4};
  TArray<PartyHeroEntry> heroes{10};
  TArray<uint32_t> agents{64};
  // Derived (rebuilt when dirty).
  TArray<PartyMemberEntry> members{21};
  struct IndexEntry {
    uint32_t id, position;
  };
  TArray<IndexEntry> agentIndex{32};
  TArray<IndexEntry> playerIndex{32};
  uint32_t partyValue = 0;
  bool dirty = true;
  TLink<Party> link;  // in one invitation list

};

}  // namespace PartyClient

// Party flags.
enum : uint32_t {
  PARTY_FLAG_LOCK_PENDING = 0x1,
  PARTY_FLAG_CANCEL_PENDING = 0x2,
  PARTY_FLAG_ENTRY_PENDING = 0x4,
  PARTY_FLAG_PENDING_MASK = 0x7,
  PARTY_FLAG_ENTRY_ANNOUNCED = 0x8,
  PARTY_FLAG_MODE = 0x10,
  PARTY_FLAG_REDIRECT = 0x20,
  PARTY_FLAG_LOCKED = 0x40,
  PARTY_FLAG_LEADER = 0x80,
  PARTY_FLAG_OBSERVE_READY = 0x100,
};
// Context flags.
constexpr uint32_t PARTY_CONTEXT_PLACEMENT_VALID = 0x1;

struct PartyCliState {
  TArray<PartyBattleEntry*> battles{64};
  uint32_t flags = 0;
  uint32_t statusWord = 0;
  LIST_DECLARE(PartyClient::Party, link) invitationsIn;
  LIST_DECLARE(PartyClient::Party, link) invitationsOut;
  uint32_t membershipLocks = 0;
  TArray<PartyClient::Party*> parties{64};
  PartyClient::Party* building = nullptr;
  PartyClient::Party* own = nullptr;
  uint32_t entryState = 0;
  TBlockPool<PartyClient::Party> pool;
  TArray<uint32_t> calledOrder{64};
};

struct PartySearchList {
  uint32_t ownId = 0;
  TArray<uint32_t> requestsOut{64};  // bit n: the own entry asked to join entry n
  TArray<uint32_t> requestsIn{64};   // bit n: entry n asked to join the own entry
  TArray<PartySearchEntry*> entries{64};
};

struct PartyCliContext {
  uint32_t flags = 0;
  PartyCliState state;
  TArray<uint32_t> placementValues{64};
  TArray<PartyPlacementTriple> placementTriples{21};
  PartySearchList search;
};

PartyCliContext* PartyCliCreate();
void PartyCliDestroy(PartyCliContext* context);
// The current thread's context (asserts that the slot is filled).
PartyCliContext* PartyCliGetContext();

// The stored party of an id (0: the own party), or null.
PartyClient::Party* PartyCliFindParty(uint32_t party);
bool PartyCliFindPlayerIn(const PartyClient::Party* party, uint32_t playerId, unsigned* outPosition);
// A fresh record from the pool.
PartyClient::Party* PartyCliNewParty(uint32_t partyId);
void PartyCliFreeParty(PartyClient::Party* party);
// Stores a record under its id (the table grows); the slot must be empty.
void PartyCliStoreParty(PartyClient::Party* party);
// Frees every battle entry.
void PartyCliFreeBattles();
// The membership lock: a taken count from 0 broadcasts 0x10000128 {1}; a
// release to 0 broadcasts {0}; a release at 0 is ignored with a log line.
void PartyCliLockMembership();
void PartyCliUnlockMembership(uint32_t messageId);
// Broadcasts a notice of one word / of {party, word}.
void PartyCliNotifyValue(uint32_t code, uint32_t value);
void PartyCliNotifyPair(uint32_t code, uint32_t party, uint32_t value);
// The party id as notices report it: the own party's id is 0.
uint32_t PartyCliNoticeId(uint32_t partyId);
// The player's position in the own party's removal: drops it from the called
// target order and shifts later positions down by one.
void PartyCliDropCalledPosition(unsigned position);
// Drops the positions at or beyond the own party's player count (after the own
// party changed or its players were replaced).
void PartyCliTrimCalledOrder();
// The four words of the current map's mission record read by result codes 46,
// 47 and 68.
enum : unsigned {
  PARTY_MAP_WORD_PARAM1 = 20,
  PARTY_MAP_WORD_PARAM2 = 21,
  PARTY_MAP_WORD_MINUEND = 22,
  PARTY_MAP_WORD_SUBTRAHEND = 23,
};

// The entry result texts of 0x1e2 and 0x1e3 (server index 0..7).
constexpr unsigned PARTY_ENTRY_RESULTS = 8;
// The coded text of an entry result index; null beyond the table.
const wchar* PartyCliEntryResultText(uint32_t index);
// A word of the current map's mission record; 0 without a current map.
uint32_t PartyCliMapWord(unsigned word);

// --- pyclisearch: frees every search entry and empties the table.
void PartyCliSearchClear(PartyCliContext* context);

// The search messages: 0x1d9 (set) / 0x1da (clear), 0x1db, 0x1dc, 0x1dd,
// 0x1de and 0x1df. The last three answer false for a search id beyond the
// table (0x1dd also for an empty slot).
void PartyCliSearchOnRequest(uint32_t from, uint32_t to, bool set);
void PartyCliSearchOnEntry(const PartySearchEntry& fields);
void PartyCliSearchOnOwnId(uint32_t searchId);
bool PartyCliSearchOnRemove(uint32_t searchId);
bool PartyCliSearchOnCounts(uint32_t searchId, uint32_t countA, uint32_t countB);
bool PartyCliSearchOnType(uint32_t searchId, uint32_t type, uint32_t flags);

// --- pyclimsg: the channel
void PartyCliRegisterMessages();
