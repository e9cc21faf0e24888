// The party records: the member queries, the derived member list with its
// indexes by agent and by player, the called-target order and the team agents
// the character client registers.
#include <utility>

#include "krz/mission/modcli.h"
#include "krz/party/cli/pyclipriv.h"
#include "krz/party/partynotice.h"

using PartyClient::Party;

namespace {

// Party ids come as 16-bit values from the wire.
constexpr uint32_t kPartyIds = 0x10000;

using IndexEntry = Party::IndexEntry;

// Sorts an index by id in place: the middle element is the pivot, an explicit
// stack keeps the larger range while the smaller is handled first (so the
// stack never holds more than log2(count) ranges). Which of two equal ids ends
// first depends on this exact procedure, and a look-up finds that one.
void SortIndex(IndexEntry* entries, unsigned count) {
  if (count < 2) return;
  struct Range {
    int low, high;
  };
  Range stack[64];
  unsigned depth = 0;
  int low = 0, high = int(count) - 1;
  for (;;) {
    while (low < high) {
      // The pivot is copied by value because the swaps may move its element. The two scans need no
      // bounds checks: at first the pivot element stops them, later the elements already swapped
      // do.
      uint32_t pivot = entries[low + (high - low) / 2].id;
      int i = low, j = high;
      while (i <= j) {
        while (entries[i].id < pivot) ++i;
        while (entries[j].id > pivot) --j;
        // Entries equal to the pivot are swapped too, so equal ids can change order. With ids 5,
        // 3, 5 the first pass gives 3, 5, 5, and the pass over the last two swaps them, leaving
        // the entry that came third ahead of the one that came first.
        if (i <= j) {
          std::swap(entries[i], entries[j]);
          ++i;
          --j;
        }
      }
      // Ranges of one or no elements may be pushed as well; the inner loop skips them when they
      // are popped.
      if (j - low < high - i) {
        stack[depth++] = {i, high};
        high = j;
      } else {
        stack[depth++] = {low, j};
        low = i;
      }
    }
    if (depth == 0) return;
    --depth;
    low = stack[depth].low;
    high = stack[depth].high;
  }
}

// Kind 0 files the id in the player index, any other kind in the agent index. The position is the
// count before the add, so it equals the new entry's place in the member list, and sorting an
// index later leaves it valid.
void AddMember(Party* party, uint32_t kind, uint32_t id) {
  uint32_t position = party->members.Count();
  party->members.Add({position, kind, id});
  (kind == 0 ? party->playerIndex : party->agentIndex).Add({id, position});
}

// Refills the list and both indexes from the four source arrays, but only when the party is marked
// dirty, so code that changes a source array must set that flag. Players 7 and 9, hero 20 owned by
// 9 and henchman 30 give the order 7, 9, 20, 30.
void Rebuild(Party* party) {
  if (!party->dirty) return;
  party->members.Clear();
  party->agentIndex.Clear();
  party->playerIndex.Clear();
  unsigned total = party->players.Count() + party->henchmen.Count() + party->heroes.Count() +
                   party->agents.Count();
  party->members.ReserveExtra(total);
  for (const PartyPlayerEntry& player : party->players) {
    AddMember(party, 0, player.playerId);
    // Heroes follow their owner directly; one whose owner is not among the players gets no member
    // entry.
    for (const PartyHeroEntry& hero : party->heroes)
      if (hero.ownerPlayerId == player.playerId) AddMember(party, 1, hero.agentId);
  }
  for (const PartyHenchmanEntry& henchman : party->henchmen) AddMember(party, 1, henchman.agentId);
  for (uint32_t agent : party->agents) AddMember(party, 1, agent);
  SortIndex(party->agentIndex.Data(), party->agentIndex.Count());
  SortIndex(party->playerIndex.Data(), party->playerIndex.Count());
  party->dirty = false;
}

// The result points into the member list, which the next rebuild clears and refills, so it should
// not be kept across party changes.
const PartyMemberEntry* Lookup(Party* party, bool byAgent, uint32_t id) {
  if (!party) return nullptr;
  Rebuild(party);
  TArray<IndexEntry>& index = byAgent ? party->agentIndex : party->playerIndex;
  // Finds the first entry whose id is not below the wanted one, so among equal ids the one sorted
  // first wins. For ids 3, 5, 5 and a search for 5 it stops at slot 1.
  unsigned low = 0, high = index.Count();
  while (low < high) {
    unsigned mid = low + (high - low) / 2;
    if (index[mid].id < id)
      low = mid + 1;
    else
      high = mid;
  }
  // The search ends at the count when every id is smaller, so the bound must be tested before the
  // entry is read.
  if (low >= index.Count() || index[low].id != id) return nullptr;
  return party->members.At(index[low].position);
}

template <class T>
const T* At(TArray<T>& array, unsigned position) {
  return position < array.Count() ? &array[position] : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- members

unsigned PartyCliGetPlayerCount(uint32_t party) {
  Party* p = PartyCliFindParty(party);
  return p ? p->players.Count() : 0;
}
const PartyPlayerEntry* PartyCliGetPlayer(uint32_t party, unsigned position) {
  Party* p = PartyCliFindParty(party);
  return p ? At(p->players, position) : nullptr;
}
unsigned PartyCliGetHenchmanCount(uint32_t party) {
  Party* p = PartyCliFindParty(party);
  return p ? p->henchmen.Count() : 0;
}
const PartyHenchmanEntry* PartyCliGetHenchman(uint32_t party, unsigned position) {
  Party* p = PartyCliFindParty(party);
  return p ? At(p->henchmen, position) : nullptr;
}
unsigned PartyCliGetHeroCount(uint32_t party) {
  Party* p = PartyCliFindParty(party);
  return p ? p->heroes.Count() : 0;
}
const PartyHeroEntry* PartyCliGetHero(uint32_t party, unsigned position) {
  Party* p = PartyCliFindParty(party);
  return p ? At(p->heroes, position) : nullptr;
}
unsigned PartyCliGetAgentCount(uint32_t party) {
  Party* p = PartyCliFindParty(party);
  return p ? p->agents.Count() : 0;
}
const uint32_t* PartyCliGetAgent(uint32_t party, unsigned position) {
  Party* p = PartyCliFindParty(party);
  return p ? At(p->agents, position) : nullptr;
}
uint32_t PartyCliGetPartyValue(uint32_t party) {
  Party* p = PartyCliFindParty(party);
  return p ? p->partyValue : 0;
}

// Takes the record itself, so callers that already hold one need no look-up by id. A null party
// counts as not found, and the output is written only on success.
bool PartyCliFindPlayerIn(const Party* party, uint32_t playerId, unsigned* outPosition) {
  if (!party) return false;
  for (unsigned n = 0; n < party->players.Count(); ++n) {
    if (party->players.Data()[n].playerId != playerId) continue;
    if (outPosition) *outPosition = n;
    return true;
  }
  return false;
}

bool PartyCliFindPlayer(uint32_t party, uint32_t playerId, unsigned* outPosition) {
  return PartyCliFindPlayerIn(PartyCliFindParty(party), playerId, outPosition);
}

bool PartyCliFindHenchman(uint32_t party, uint32_t agentId, unsigned* outPosition) {
  Party* p = PartyCliFindParty(party);
  if (!p) return false;
  for (unsigned n = 0; n < p->henchmen.Count(); ++n) {
    if (p->henchmen[n].agentId != agentId) continue;
    if (outPosition) *outPosition = n;
    return true;
  }
  return false;
}

bool PartyCliFindHeroOwner(uint32_t party, uint32_t heroAgentId, uint32_t* outOwner) {
  Party* p = PartyCliFindParty(party);
  if (!p) return false;
  for (const PartyHeroEntry& hero : p->heroes) {
    if (hero.agentId != heroAgentId) continue;
    if (outOwner) *outOwner = hero.ownerPlayerId;
    return true;
  }
  return false;
}

// An unknown party or player counts as toggled.
bool PartyCliIsPlayerToggled(uint32_t party, uint32_t playerId) {
  Party* p = PartyCliFindParty(party);
  unsigned position;
  // Success here also proves that the party is not null and that the position is set.
  if (!PartyCliFindPlayerIn(p, playerId, &position)) return true;
  return p->players[position].flags & PARTY_PLAYER_TOGGLED;
}

// The position counts through the combined member list, not through the players alone.
const PartyMemberEntry* PartyCliGetMember(uint32_t party, unsigned position) {
  Party* p = PartyCliFindParty(party);
  if (!p) return nullptr;
  Rebuild(p);
  return At(p->members, position);
}

const PartyMemberEntry* PartyCliFindMemberByAgent(uint32_t party, uint32_t agent) {
  return Lookup(PartyCliFindParty(party), true, agent);
}

const PartyMemberEntry* PartyCliFindMemberByPlayer(uint32_t party, uint32_t playerId) {
  return Lookup(PartyCliFindParty(party), false, playerId);
}

// ---------------------------------------------------------------- called targets

const PartyPlayerEntry* PartyCliGetCalledTarget(unsigned n) {
  PartyCliState& state = PartyCliGetContext()->state;
  unsigned count = state.calledOrder.Count();
  if (!state.own || n >= count) return nullptr;
  return At(state.own->players, state.calledOrder[count - 1 - n]);
}

void PartyCliSetCalledTarget(uint32_t playerId, uint32_t targetAgent) {
  PartyCliState& state = PartyCliGetContext()->state;
  unsigned position;
  if (!PartyCliFindPlayerIn(state.own, playerId, &position)) return;
  PartyPlayerEntry& player = state.own->players[position];
  uint32_t old = player.calledTarget;
  player.calledTarget = targetAgent;
  bool wasNewest = false;
  // A player with a target is taken out of the order before being added again, so a repeated call
  // moves to the newest place instead of appearing twice.
  if (old) {
    for (unsigned n = 0; n < state.calledOrder.Count(); ++n) {
      if (state.calledOrder[n] != position) continue;
      // Must be worked out before the removal, which changes the count.
      wasNewest = n + 1 == state.calledOrder.Count();
      state.calledOrder.RemoveAt(n);
      break;
    }
  }
  PartyNoticeCalledTarget notice = {0, 0, playerId};
  if (targetAgent) {
    state.calledOrder.Add(position);
    notice = {playerId, targetAgent, 0};
  } else if (wasNewest && state.calledOrder.Count()) {
    const PartyPlayerEntry* newest = PartyCliGetCalledTarget(0);
    if (newest) notice = {newest->playerId, newest->calledTarget, playerId};
  }
  ModCliNotify(PARTY_NOTICE_CALLED_TARGET, &notice);
}

// The order holds positions in the player array, so those above the dropped one move down by one:
// dropping 1 from 0, 2, 1 leaves 0, 1.
void PartyCliDropCalledPosition(unsigned position) {
  TArray<uint32_t>& order = PartyCliGetContext()->state.calledOrder;
  for (unsigned n = 0; n < order.Count();) {
    if (order[n] == position) {
      // The index stays put because another entry now fills this slot.
      order.RemoveAt(n);
      continue;
    }
    if (order[n] > position) --order[n];
    ++n;
  }
}

// Removes positions past the end of the own party's players; without an own party the limit is 0
// and the order is emptied.
void PartyCliTrimCalledOrder() {
  PartyCliState& state = PartyCliGetContext()->state;
  unsigned players = state.own ? state.own->players.Count() : 0;
  for (unsigned n = 0; n < state.calledOrder.Count();) {
    if (state.calledOrder[n] >= players)
      state.calledOrder.RemoveAt(n);
    else
      ++n;
  }
}

// ---------------------------------------------------------------- team agents

void PartyCliAddAgent(uint32_t agent, uint32_t party) {
  if (party >= kPartyIds) return;
  Party* p = PartyCliFindParty(party);
  if (!p) {
    if (party == 0) return;  // no own party to add to
    p = PartyCliNewParty(party);
    PartyCliStoreParty(p);
  }
  for (uint32_t existing : p->agents)
    if (existing == agent) return;
  p->agents.Add(agent);
  // The member list is not rebuilt here but at the next member query.
  p->dirty = true;
  PartyNoticeAgent notice = {PartyCliNoticeId(p->partyId), p->agents.Last()};
  ModCliNotify(PARTY_NOTICE_AGENT_ADDED, &notice);
}

void PartyCliRemoveAgent(uint32_t agent, uint32_t party) {
  Party* p = PartyCliFindParty(party);
  if (!p) return;
  // Adding refuses duplicates, so the first match is enough. An agent that is not listed sends no
  // notice.
  for (unsigned n = 0; n < p->agents.Count(); ++n) {
    if (p->agents[n] != agent) continue;
    p->agents.RemoveAt(n);
    p->dirty = true;
    PartyCliNotifyPair(PARTY_NOTICE_AGENT_REMOVED, PartyCliNoticeId(p->partyId), agent);
    return;
  }
}
