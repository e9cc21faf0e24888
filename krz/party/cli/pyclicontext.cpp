// The party client's context: creation for module slot 19, the state queries,
// the battles and their visible list, the invitation lists, the membership
// lock, the result texts and the reset.
#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/mission/missioncli.h"
#include "krz/mission/modcli.h"
#include "krz/party/cli/pyclipriv.h"
#include "krz/party/partynotice.h"

using PartyClient::Party;

namespace {

// The string id of a result code without a text of its own.
constexpr uint32_t kTextStrs = 100298;
// Code 42 holds this same id in the table below, so a code without a text of its own reads exactly
// like code 42.
constexpr uint32_t kTextNoEntry = 2599;
constexpr uint32_t kText70Param = 82779;

// Indexed by result code; 80 ids are listed, for codes 0 to 79. Codes 2, 33, 40 and 41 hold
// 100298, the kTextStrs marker that PartyCliResultText replaces with kTextNoEntry. Inserting an id
// in the middle would shift the text of each later code.
constexpr uint32_t kResultTexts[PARTY_RESULT_CODES] = {
    59896, 63117, 100298, 2582,  2583,  2584,  62668, 55090, 55091, 2585,  2587,  2588,  2589,
    62670, 2590,  2591,   59836, 59837, 61676, 59897, 64065, 64066, 64067, 61677, 59898, 59838,
    59899, 61678, 59900,  64903, 68607, 80958, 2592,  100298, 2593, 2594,  2595,  2596,  2597,
    2598,  100298, 100298, 2599, 2600,  75274, 77637, 2601,  2602,  2603,  2604,  2605,  2606,
    2607,  2608,  2609,   2610,  2611,  2612,  2613,  2614,  2615,  57807, 57808, 2616,  51802,
    2617,  51803, 2618,   57809, 2619,  82876, 83575, 83576, 85987, 88098, 88099, 89153, 89154,
    89155, 89156};

constexpr uint32_t kEntryResultTexts[PARTY_ENTRY_RESULTS] = {33746, 2620, 2621, 2622,
                                                             2623,  2624, 2625, 51804};

// Empties both invitation lists before deleting, because the list links live inside the Party
// records. The own pointer only borrows a record from the parties table, so it is cleared and not
// deleted; the assembly is not in the table yet and needs its own delete.
void FreeParties(PartyCliState& state) {
  state.invitationsIn.UnlinkAll();
  state.invitationsOut.UnlinkAll();
  for (Party*& party : state.parties) {
    if (party) state.pool.Delete(party);
    party = nullptr;
  }
  state.parties.Clear();
  if (state.building) state.pool.Delete(state.building);
  state.building = nullptr;
  state.own = nullptr;
}

}  // namespace

// The memory is zeroed before the constructor runs in it. PartyCliDestroy mirrors this with an
// explicit destructor call followed by FREE, so plain delete must not be used on the result.
PartyCliContext* PartyCliCreate() {
  return new (ALLOCZERO(sizeof(PartyCliContext))) PartyCliContext();
}

void PartyCliDestroy(PartyCliContext* context) {
  if (!context) return;
  FreeParties(context->state);
  for (PartyBattleEntry* battle : context->state.battles) FREE(battle);
  PartyCliSearchClear(context);
  context->~PartyCliContext();
  FREE(context);
}

// Asserts when the module slot holds no context, so the functions that go through it can run only
// while the context is installed there.
PartyCliContext* PartyCliGetContext() {
  auto* context = static_cast<PartyCliContext*>(PropGet(PROP_SLOT_PARTY));
  ASSERTMSG(context, "PartyCliContext");
  return context;
}

// ---------------------------------------------------------------- parties

Party* PartyCliFindParty(uint32_t party) {
  PartyCliState& state = PartyCliGetContext()->state;
  // Id 0 is an alias for the own party, which may be null. The table itself never answers for id
  // 0, and a gap in it gives null just like an id beyond its end.
  if (party == 0) return state.own;
  return party < state.parties.Count() ? state.parties[party] : nullptr;
}

// The caller owns the new record until it hands it to PartyCliStoreParty or returns it with
// PartyCliFreeParty.
Party* PartyCliNewParty(uint32_t partyId) {
  Party* party = PartyCliGetContext()->state.pool.New();
  party->partyId = partyId;
  return party;
}

void PartyCliFreeParty(Party* party) { PartyCliGetContext()->state.pool.Delete(party); }

// Takes ownership of the record and files it under its id. The table grows to fit: with 2 slots
// and id 5 it becomes 6 long, and slots 2 to 5 are set to null before the record goes into slot 5.
// The slot must be free, since overwriting it would lose the old record.
void PartyCliStoreParty(Party* party) {
  PartyCliState& state = PartyCliGetContext()->state;
  uint32_t id = party->partyId;
  if (id >= state.parties.Count()) {
    unsigned old = state.parties.Count();
    state.parties.SetCount(id + 1);
    for (unsigned n = old; n <= id; ++n) state.parties[n] = nullptr;
  }
  ASSERT(!state.parties[id]);
  state.parties[id] = party;
}

void PartyCliNotifyValue(uint32_t code, uint32_t value) {
  PartyNoticeValue notice = {value};
  ModCliNotify(code, &notice);
}

void PartyCliNotifyPair(uint32_t code, uint32_t party, uint32_t value) {
  PartyNoticePartyId notice = {party, value};
  ModCliNotify(code, &notice);
}

// Notices name the own party as 0, the same alias that PartyCliFindParty accepts, so a listener
// can pass the id straight back.
uint32_t PartyCliNoticeId(uint32_t partyId) {
  const Party* own = PartyCliGetContext()->state.own;
  return own && own->partyId == partyId ? 0 : partyId;
}

// ---------------------------------------------------------------- state

uint32_t PartyCliGetPartyId() {
  const Party* own = PartyCliGetContext()->state.own;
  return own ? own->partyId : 0;
}
bool PartyCliIsLeader() { return PartyCliGetContext()->state.flags & PARTY_FLAG_LEADER; }
bool PartyCliIsLocked() { return PartyCliGetContext()->state.flags & PARTY_FLAG_LOCKED; }
bool PartyCliGetModeFlag() { return PartyCliGetContext()->state.flags & PARTY_FLAG_MODE; }
bool PartyCliIsObserveReady() { return PartyCliGetContext()->state.flags & PARTY_FLAG_OBSERVE_READY; }
bool PartyCliIsMembershipLocked() { return PartyCliGetContext()->state.membershipLocks > 0; }
bool PartyCliIsEntryActive() { return PartyCliGetContext()->state.entryState != 0; }
bool PartyCliIsEntryBusy() {
  const PartyCliState& state = PartyCliGetContext()->state;
  return state.entryState == 3 || (state.statusWord & 1);
}

// Locks are counted, and only the step from 0 to 1 sends a notice. With two holders the count runs
// 0, 1, 2, 1, 0, and listeners hear one lock and one unlock.
void PartyCliLockMembership() {
  if (PartyCliGetContext()->state.membershipLocks++ == 0)
    PartyCliNotifyValue(PARTY_NOTICE_MEMBERSHIP_LOCK, 1);
}

void PartyCliUnlockMembership(uint32_t messageId) {
  PartyCliState& state = PartyCliGetContext()->state;
  // The server can send a release without an earlier lock, so this is logged under messageId and
  // the count stays at 0.
  if (state.membershipLocks == 0) {
    ModCliRefuse("PartyCli", messageId, "membership lock released while none is held");
    return;
  }
  if (--state.membershipLocks == 0) PartyCliNotifyValue(PARTY_NOTICE_MEMBERSHIP_LOCK, 0);
}

// ---------------------------------------------------------------- battles

const PartyBattleEntry* PartyCliGetBattle(uint32_t index) {
  const PartyCliState& state = PartyCliGetContext()->state;
  return index < state.battles.Count() ? state.battles[index] : nullptr;
}

// Start with a cursor of 0 and call until null. The cursor moves past skipped entries too, so each
// call resumes after the last battle returned.
const PartyBattleEntry* PartyCliEnumBattles(uint32_t* cursor) {
  for (;;) {
    const PartyCliState& state = PartyCliGetContext()->state;
    if (*cursor >= state.battles.Count()) return nullptr;
    const PartyBattleEntry* battle = state.battles[(*cursor)++];
    if (!battle) continue;
    // A battle with a key is shown only while its tournament is known. Type 6 also needs a
    // tournament whose entry type is 0, types 7 and 8 one whose entry type is not 0; with key 0
    // these three types are skipped.
    const void* tournament = battle->key ? MissionCliGetTournament(battle->key) : nullptr;
    if (battle->key && !tournament) continue;
    if (battle->type == 6 && !(tournament && MissionCliGetTournamentEntryType(battle->key) == 0))
      continue;
    if ((battle->type == 7 || battle->type == 8) &&
        !(tournament && MissionCliGetTournamentEntryType(battle->key) != 0))
      continue;
    return battle;
  }
}

void PartyCliFreeBattles() {
  PartyCliState& state = PartyCliGetContext()->state;
  for (PartyBattleEntry* battle : state.battles) FREE(battle);
  state.battles.Clear();
}

// ---------------------------------------------------------------- invitations

void PartyCliGetInvitationsIn(TArray<uint32_t>* out) {
  // Appends to the array without clearing it first; the ids come out in the order in which the
  // invitations were linked.
  const PartyCliState& state = PartyCliGetContext()->state;
  for (Party* party = state.invitationsIn.Head(); party; party = state.invitationsIn.Next(party))
    out->Add(party->partyId);
}

void PartyCliGetInvitationsOut(TArray<uint32_t>* out) {
  const PartyCliState& state = PartyCliGetContext()->state;
  for (Party* party = state.invitationsOut.Head(); party; party = state.invitationsOut.Next(party))
    out->Add(party->partyId);
}

// ---------------------------------------------------------------- texts

uint32_t PartyCliMapWord(unsigned word) {
  // Reads the word-th 32-bit little-endian value of the current map's client data, byte by byte so
  // that alignment does not matter. Bytes 10 27 00 00 (hex) give 0x2710, or 10000. Without a
  // current map the result is 0.
  uint32_t map = MissionCliGetMapId();
  if (map >= MISSION_MAP_NONE) return 0;
  const uint8_t* record = ConstMissionGetClientData(map);
  return uint32_t(record[4 * word]) | uint32_t(record[4 * word + 1]) << 8 |
         uint32_t(record[4 * word + 2]) << 16 | uint32_t(record[4 * word + 3]) << 24;
}

const wchar* PartyCliResultText(uint32_t code) {
  uint32_t id = code < PARTY_RESULT_CODES ? kResultTexts[code] : kTextStrs;
  if (id == kTextStrs) return TextEncode(kTextNoEntry);
  // Only these codes need values filled into their text; 46, 47 and 68 take them from the current
  // map's data, so the same code can read differently on another map.
  switch (code) {
    case 46:
    case 47:
      return TextEncodeParams(id, TEXT_PARAM_NUMBER_1, PartyCliMapWord(PARTY_MAP_WORD_PARAM1),
                              TEXT_PARAM_NUMBER_1 + 1, PartyCliMapWord(PARTY_MAP_WORD_PARAM2), 0);
    case 68:
      return TextEncodeParams(id, TEXT_PARAM_NUMBER_1,
                              PartyCliMapWord(PARTY_MAP_WORD_MINUEND) -
                                  PartyCliMapWord(PARTY_MAP_WORD_SUBTRAHEND),
                              0);
    case 70:
      return TextEncodeParams(id, TEXT_PARAM_SEGMENT_1, TextEncode(kText70Param), 0);
    default:
      return TextEncode(id);
  }
}

// Null for an index beyond the table, which the handlers of 0x1e2 and 0x1e3 use to refuse the
// message.
const wchar* PartyCliEntryResultText(uint32_t index) {
  return index < PARTY_ENTRY_RESULTS ? TextEncode(kEntryResultTexts[index]) : nullptr;
}

// ---------------------------------------------------------------- reset

void PartyCliReset() {
  // Returns the context to an empty state but keeps it allocated, unlike PartyCliDestroy. The lock
  // count drops to 0 without a notice.
  PartyCliContext* context = PartyCliGetContext();
  PartyCliState& state = context->state;
  FreeParties(state);
  state.flags = 0;
  state.entryState = 0;
  state.membershipLocks = 0;
  PartyCliFreeBattles();
  state.calledOrder.Clear();
  // Must come after FreeParties, which still hands records back to this pool.
  state.pool.Destroy();
  PartyCliSearchClear(context);
  context->placementValues.Clear();
  context->placementTriples.Clear();
  context->flags = 0;
}
