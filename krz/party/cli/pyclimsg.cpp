// The party client's messages on channel 0: the 27 send rows (0x96..0xb0),
// the 52 receive rows (0x1b0..0x1e3) and their handlers. Server data never
// asserts: a message naming a party, player, battle or assembly that is not
// there is refused with one log line and changes nothing.
#include <cstring>
#include <iterator>
#include <utility>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charcli.h"
#include "krz/comm/commcli.h"
#include "krz/mission/missioncli.h"
#include "krz/mission/modcli.h"
#include "krz/party/cli/pyclipriv.h"
#include "krz/party/partynotice.h"

using PartyClient::Party;

namespace {

constexpr const char* kClient = "PartyCli";
constexpr uint32_t U8 = MODCLI_U8, U16 = MODCLI_U16, U32 = MODCLI_U32, VAR = MODCLI_VARDATA;
// The chat channel of result texts.
constexpr uint32_t kResultChannel = 10;

// Builds the definition array kDef<id>: the message id first, then one code per field. __VA_OPT__
// drops the comma for messages without fields, so 0x96 becomes {0x96}.
#define PY_DEF(id, ...) constexpr uint32_t kDef##id[] = {id __VA_OPT__(, ) __VA_ARGS__};

// ---- client to server
PY_DEF(0x96)
PY_DEF(0x97)
PY_DEF(0x98)
PY_DEF(0x99, U8)
PY_DEF(0x9a, U16)
PY_DEF(0x9b, U16)
PY_DEF(0x9c, U16)
PY_DEF(0x9d, U16)
PY_DEF(0x9e, U16)
PY_DEF(0x9f, ModCliStr(20))
PY_DEF(0xa0)
PY_DEF(0xa1)
PY_DEF(0xa2, U8, ModCliStr(64))
PY_DEF(0xa3, U8)
PY_DEF(0xa4, U16, U32, U8)
PY_DEF(0xa5)
PY_DEF(0xa6, U16)
PY_DEF(0xa7, U16)
PY_DEF(0xa8, U8, ModCliStr(32), U16)
PY_DEF(0xa9)
PY_DEF(0xaa, U16)
PY_DEF(0xab, U16)
PY_DEF(0xac, U8)
PY_DEF(0xad, U8)
PY_DEF(0xae, ModCliBlk(16), U8)
PY_DEF(0xaf, U16, U8, U16, U8, U8)
PY_DEF(0xb0, U8)

// ---- server to client
PY_DEF(0x1b0, U16, U8)
PY_DEF(0x1b1, U8, U8, ModCliStr(32), U32, U8, U32)
PY_DEF(0x1b2)
PY_DEF(0x1b3, U8, U8, ModCliStr(32), U32, U8, U32)
PY_DEF(0x1b4)
PY_DEF(0x1b5, U8)
PY_DEF(0x1b6, U8)
PY_DEF(0x1b7)
PY_DEF(0x1b8)
PY_DEF(0x1b9, U16, U8, ModCliStr(122))
PY_DEF(0x1ba, U8)
PY_DEF(0x1bb, U32)
PY_DEF(0x1bc, U8)
PY_DEF(0x1bd, U16, U16, ModCliStr(20), U8, U8)
PY_DEF(0x1be, U16, U16)
PY_DEF(0x1bf, U16)
PY_DEF(0x1c0, U16, U16, U16, U8, U8)
PY_DEF(0x1c1, U16, U16, U16)
PY_DEF(0x1c2, U16)
PY_DEF(0x1c3, U16)
PY_DEF(0x1c4, U16)
PY_DEF(0x1c5, U16)
PY_DEF(0x1c6, U16)
PY_DEF(0x1c7, U16)
PY_DEF(0x1c8, U8)
PY_DEF(0x1c9, U16, U16, U8)
PY_DEF(0x1ca, U16, U16)
PY_DEF(0x1cb, U16, U16)
PY_DEF(0x1cc, U16, U16)
PY_DEF(0x1cd, U16, U16)
PY_DEF(0x1ce, U16, U16)
PY_DEF(0x1cf, U16, U16, U8)
PY_DEF(0x1d0, U16)
PY_DEF(0x1d1, U16)
PY_DEF(0x1d2, ModCliStr(122))
PY_DEF(0x1d3)
PY_DEF(0x1d4, U8)
PY_DEF(0x1d5, ModCliVar(PARTY_PLACEMENT_MAX, 2), VAR, ModCliItems(PARTY_PLACEMENT_MAX), U32, U32, U32)
PY_DEF(0x1d6)
PY_DEF(0x1d7, U8, U8, ModCliStr(122))
PY_DEF(0x1d8, U16, U8)
PY_DEF(0x1d9, U16, U16)
PY_DEF(0x1da, U16, U16)
PY_DEF(0x1db, U16, U16, U8, U8, U8, U8, U8, ModCliStr(PARTY_SEARCH_DESCRIPTION_CHARS),
       ModCliStr(PARTY_SEARCH_LEADER_CHARS), U8, U8, U8, U32)
PY_DEF(0x1dc, U16)
PY_DEF(0x1dd, U16)
PY_DEF(0x1de, U16, U8, U8)
PY_DEF(0x1df, U16, U8, U8)
PY_DEF(0x1e0, U8)
PY_DEF(0x1e1, ModCliStr(122))
PY_DEF(0x1e2, U8)
PY_DEF(0x1e3, U8)

// ---- packed records
struct RecId {
  // In these records each U8 or U16 integer field takes a full 32-bit word, whatever its width on
  // the wire, and a string takes its whole capacity. Message 0x99 with one U8 field is therefore 8
  // bytes here: the id and one word.
  uint32_t msgId;
};
struct RecValue {
  uint32_t msgId, value;
};
struct RecTwo {
  uint32_t msgId, first, second;
};
struct RecThree {
  uint32_t msgId, first, second, third;
};
// Serves both directions: 0xaf going out and 0x1c0 coming in, each with five integer fields.
struct RecFive {
  uint32_t msgId, words[5];
};
struct RecName20 {
  uint32_t msgId;
  wchar name[20];
};
struct RecEnterBattle {
  uint32_t msgId, battle;
  wchar text[64];
};
struct RecPublish {
  uint32_t msgId, type;
  wchar description[PARTY_SEARCH_DESCRIPTION_CHARS];
  uint32_t searchId;
};
struct RecTravelKey {
  uint32_t msgId;
  uint8_t key[16];
  uint32_t option;
};
struct RecBattle {
  uint32_t msgId, index, type;
  wchar name[PARTY_BATTLE_NAME_CHARS];
  uint32_t value, option, key;
};
struct RecEntryText {
  uint32_t msgId, value, flag;
  wchar text[122];
};
struct RecHenchman {
  uint32_t msgId, party, agentId;
  wchar name[PARTY_HENCHMAN_NAME_CHARS];
  uint32_t valueA, valueB;
};
struct RecText {
  uint32_t msgId;
  wchar text[122];
};
// Each list has its count in front and always takes room for PARTY_PLACEMENT_MAX elements, so the
// triples sit at a fixed offset however many values arrived. On1d5 relies on those offsets.
struct RecPlacement {
  uint32_t msgId, valueCount;
  uint16_t values[PARTY_PLACEMENT_MAX];
  uint32_t tripleCount;
  PartyPlacementTriple triples[PARTY_PLACEMENT_MAX];
};
struct RecSearch {
  uint32_t msgId, searchId, districtNumber, districtLanguage, countA, countB, type, flags;
  wchar description[PARTY_SEARCH_DESCRIPTION_CHARS];
  wchar leaderName[PARTY_SEARCH_LEADER_CHARS];
  uint32_t leaderValues[3];
  uint32_t orderValue;
};
// These checks tie each struct to the size computed from its field list. A field added to a
// definition but not to its struct, or padding slipped in by the compiler, stops the build instead
// of shifting later fields at run time. They compare sizes only, so two swapped fields of equal
// size would pass.
static_assert(MsgDefGetSendBytes(kDef0x96) == sizeof(RecId));
static_assert(MsgDefGetSendBytes(kDef0x99) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x9f) == sizeof(RecName20));
static_assert(MsgDefGetSendBytes(kDef0xa2) == sizeof(RecEnterBattle));
static_assert(MsgDefGetSendBytes(kDef0xa4) == sizeof(RecThree));
static_assert(MsgDefGetSendBytes(kDef0xa8) == sizeof(RecPublish));
static_assert(MsgDefGetSendBytes(kDef0xae) == sizeof(RecTravelKey));
static_assert(MsgDefGetSendBytes(kDef0xaf) == sizeof(RecFive));
static_assert(MsgDefGetSendBytes(kDef0x1b0) == sizeof(RecTwo));
static_assert(MsgDefGetSendBytes(kDef0x1b1) == sizeof(RecBattle));
static_assert(MsgDefGetSendBytes(kDef0x1b9) == sizeof(RecEntryText));
static_assert(MsgDefGetSendBytes(kDef0x1bd) == sizeof(RecHenchman));
static_assert(MsgDefGetSendBytes(kDef0x1c0) == sizeof(RecFive));
static_assert(MsgDefGetSendBytes(kDef0x1c1) == sizeof(RecThree));
static_assert(MsgDefGetSendBytes(kDef0x1c9) == sizeof(RecThree));
static_assert(MsgDefGetSendBytes(kDef0x1d2) == sizeof(RecText));
static_assert(MsgDefGetSendBytes(kDef0x1d5) == sizeof(RecPlacement));
static_assert(MsgDefGetSendBytes(kDef0x1d7) == sizeof(RecEntryText));
static_assert(MsgDefGetSendBytes(kDef0x1db) == sizeof(RecSearch));

// Copies the record out, so the handler needs no alignment from the source. R must be a plain
// struct that memcpy can fill, and the record must hold at least sizeof(R) bytes.
template <typename R>
R Read(const void* record) {
  R r;
  memcpy(&r, record, sizeof(r));
  return r;
}

PartyCliState& State() { return PartyCliGetContext()->state; }

void Send(const void* record, uint32_t bytes) { ModCliSend(record, bytes); }
void SendId(uint32_t id) {
  RecId r = {id};
  Send(&r, sizeof(r));
}
void SendValue(uint32_t id, uint32_t value) {
  RecValue r = {id, value};
  Send(&r, sizeof(r));
}

void NotifyResult(uint32_t code, uint32_t resultCode, const wchar* text) {
  PartyNoticeResult notice = {resultCode, text};
  ModCliNotify(code, &notice);
}
// The detail is either an index into the entry result texts or 8 when the text comes from
// elsewhere; that table lists eight ids, at 0 to 7.
void NotifyEntryResult(uint32_t code, uint32_t detail, const wchar* text) {
  PartyNoticeEntryResult notice = {code, detail, text};
  ModCliNotify(PARTY_NOTICE_ENTRY_RESULT, &notice);
}
// Prints a result code's text in the result channel, then the notice.
void PrintResult(uint32_t notice, uint32_t code) {
  const wchar* text = PartyCliResultText(code);
  CommCliPrintMessage(kResultChannel, text);
  NotifyResult(notice, code, text);
}
void NotifyPlayer(uint32_t code, const Party* party, const PartyPlayerEntry* player) {
  PartyNoticePlayer notice = {PartyCliNoticeId(party->partyId), player};
  ModCliNotify(code, &notice);
}

// The record a (building) party argument addresses: the assembly when its id
// matches, else the stored party.
Party* Target(uint32_t party, bool* building) {
  // While an assembly for party 7 is open, added players, henchmen and heroes of party 7 go into
  // it even if a stored party 7 exists. The caller uses the building result to hold back notices,
  // since the assembled party is not visible until 0x1d1.
  Party* open = State().building;
  *building = open && open->partyId == party;
  return *building ? open : PartyCliFindParty(party);
}

// ---------------------------------------------------------------- own party, battles, results

uint32_t On1b0(const void* record, uintptr_t) {
  // Names the own party, whose record must already exist, usually from an assembly closed by
  // 0x1d1. It also drops the pending requests, so that requests they were blocking can be made
  // again.
  RecTwo r = Read<RecTwo>(record);
  Party* party = PartyCliFindParty(r.first);
  if (!party) return ModCliRefuse(kClient, 0x1b0, "party without a record");
  PartyCliState& state = State();
  state.own = party;
  state.flags &= ~PARTY_FLAG_PENDING_MASK;
  state.flags = r.second ? state.flags | PARTY_FLAG_LEADER : state.flags & ~PARTY_FLAG_LEADER;
  // The called order holds positions in the own party's player list, and own may now point to a
  // party with fewer players. It has to be trimmed before any listener reads it.
  PartyCliTrimCalledOrder();
  AvRefreshAllAllies();
  PartyNoticeParty notice = {r.first, r.second};
  ModCliNotify(PARTY_NOTICE_PARTY, &notice);
  if (r.second) ModCliNotify(PARTY_NOTICE_LEADER, nullptr);
  return 1;
}

// Fills or overwrites the battle at the index given. The index is one byte on the wire, so the
// table never passes 256 slots; new slots below it are set to null. An existing entry is reused,
// so pointers to it stay valid but show the new data.
void StoreBattle(const void* record) {
  RecBattle r = Read<RecBattle>(record);
  TArray<PartyBattleEntry*>& battles = State().battles;
  if (r.index >= battles.Count()) {
    unsigned old = battles.Count();
    battles.SetCount(r.index + 1);
    for (unsigned n = old; n <= r.index; ++n) battles[n] = nullptr;
  }
  PartyBattleEntry*& slot = battles[r.index];
  if (!slot) slot = static_cast<PartyBattleEntry*>(ALLOCZERO(sizeof(PartyBattleEntry)));
  slot->index = r.index;
  slot->type = r.type;
  StrCopy(slot->name, r.name, PARTY_BATTLE_NAME_CHARS);
  slot->value = r.value;
  slot->option = r.option;
  slot->key = r.key;
}

uint32_t On1b1(const void* record, uintptr_t) {
  StoreBattle(record);
  // A battle of type 6 is stored without a notice.
  if (Read<RecBattle>(record).type != 6) ModCliNotify(PARTY_NOTICE_BATTLES, nullptr);
  return 1;
}
uint32_t On1b2(const void*, uintptr_t) {
  PartyCliFreeBattles();
  ModCliNotify(PARTY_NOTICE_BATTLES, nullptr);
  return 1;
}
// Stores a battle silently, so that a run of these rows can be followed by one 0x1b4, which sends
// the single notice for the whole list.
uint32_t On1b3(const void* record, uintptr_t) {
  StoreBattle(record);
  return 1;
}
uint32_t On1b4(const void*, uintptr_t) {
  ModCliNotify(PARTY_NOTICE_BATTLES, nullptr);
  return 1;
}
uint32_t On1b5(const void* record, uintptr_t) {
  uint32_t index = Read<RecValue>(record).value;
  TArray<PartyBattleEntry*>& battles = State().battles;
  // The index comes from the server and is checked before use. The slot is set to null but the
  // table is not shortened, so the other battles keep their indices.
  if (index >= battles.Count()) return ModCliRefuse(kClient, 0x1b5, "battle beyond the table");
  FREE(battles[index]);
  battles[index] = nullptr;
  ModCliNotify(PARTY_NOTICE_BATTLES, nullptr);
  return 1;
}
uint32_t On1b6(const void* record, uintptr_t) {
  State().flags &= ~PARTY_FLAG_LOCK_PENDING;
  PrintResult(PARTY_NOTICE_LOCK_RESULT, Read<RecValue>(record).value);
  return 1;
}
// The lock confirmed by the server. It takes one membership lock, which On1b8 gives back, and
// turns the pending flag into the locked flag before the notice, so listeners already see the new
// state.
uint32_t On1b7(const void*, uintptr_t) {
  PartyCliLockMembership();
  PartyCliState& state = State();
  state.flags = (state.flags & ~PARTY_FLAG_LOCK_PENDING) | PARTY_FLAG_LOCKED;
  PartyCliNotifyValue(PARTY_NOTICE_LOCKED, 1);
  return 1;
}
// The counterpart of On1b7: the battles go away with the lock, and the flags are cleared before
// the first notice. If no membership lock is held, the release at the end is logged and the count
// stays at 0.
uint32_t On1b8(const void*, uintptr_t) {
  PartyCliFreeBattles();
  State().flags &= ~(PARTY_FLAG_LOCK_PENDING | PARTY_FLAG_LOCKED);
  ModCliNotify(PARTY_NOTICE_BATTLES, nullptr);
  PartyCliNotifyValue(PARTY_NOTICE_LOCKED, 0);
  PartyCliUnlockMembership(0x1b8);
  return 1;
}
uint32_t On1b9(const void* record, uintptr_t) {
  // Used in place instead of copied, so the text pointer in the notice points into the message
  // record. A listener that wants to keep the text has to copy it.
  const RecEntryText& r = *static_cast<const RecEntryText*>(record);
  uint32_t value = r.value, flag = r.flag;
  PartyCliState& state = State();
  state.flags = flag ? state.flags | PARTY_FLAG_ENTRY_ANNOUNCED
                     : state.flags & ~PARTY_FLAG_ENTRY_ANNOUNCED;
  PartyNoticeEntryText notice = {r.text, flag, value};
  ModCliNotify(PARTY_NOTICE_ENTRY_TEXT, &notice);
  return 1;
}
uint32_t On1ba(const void* record, uintptr_t) {
  PrintResult(PARTY_NOTICE_REQUEST_RESULT, Read<RecValue>(record).value);
  return 1;
}
uint32_t On1bb(const void* record, uintptr_t) {
  // Bit 0 of this word makes PartyCliIsEntryBusy true whatever the entry state is.
  State().statusWord = Read<RecValue>(record).value;
  MissionCliUpdateTournamentReminder();
  return 1;
}
// The server's value replaces whatever PartyCliSetModeFlag set in advance, and this is where
// listeners get the notice.
uint32_t On1bc(const void* record, uintptr_t) {
  uint32_t on = Read<RecValue>(record).value;
  PartyCliState& state = State();
  state.flags = on ? state.flags | PARTY_FLAG_MODE : state.flags & ~PARTY_FLAG_MODE;
  PartyCliNotifyValue(PARTY_NOTICE_MODE, on);
  return 1;
}

// ---------------------------------------------------------------- henchmen and heroes

uint32_t On1bd(const void* record, uintptr_t) {
  RecHenchman r = Read<RecHenchman>(record);
  bool building;
  Party* party = Target(r.party, &building);
  // An unknown party is passed over here without a log line, as in the other henchman and hero
  // handlers.
  if (!party) return 1;
  // A henchman already listed is left as it is, and its name and values are not updated.
  for (const PartyHenchmanEntry& henchman : party->henchmen)
    if (henchman.agentId == r.agentId) return 1;
  PartyHenchmanEntry* entry = party->henchmen.New();
  entry->agentId = r.agentId;
  StrCopy(entry->name, r.name, PARTY_HENCHMAN_NAME_CHARS);
  entry->valueA = r.valueA;
  entry->valueB = r.valueB;
  party->dirty = true;
  if (building) return 1;
  // The notice carries a pointer into the henchmen array, which holds only until that array
  // changes.
  PartyNoticeHenchman notice = {PartyCliNoticeId(party->partyId), entry};
  ModCliNotify(PARTY_NOTICE_HENCHMAN_ADDED, &notice);
  AvCharRefreshAlly(r.agentId);
  return 1;
}
// Works on stored parties only, never on the open assembly. The notice names the henchman by agent
// id, because the entry is already gone when it is sent.
uint32_t On1be(const void* record, uintptr_t) {
  RecTwo r = Read<RecTwo>(record);
  Party* party = PartyCliFindParty(r.first);
  unsigned position;
  if (!party || !PartyCliFindHenchman(r.first, r.second, &position)) return 1;
  party->henchmen.RemoveAt(position);
  party->dirty = true;
  PartyCliNotifyPair(PARTY_NOTICE_HENCHMAN_REMOVED, PartyCliNoticeId(party->partyId), r.second);
  AvCharRefreshAlly(r.second);
  return 1;
}
uint32_t On1bf(const void* record, uintptr_t) {
  Party* party = PartyCliFindParty(Read<RecValue>(record).value);
  if (!party) return 1;
  party->henchmen.Clear();
  party->dirty = true;
  PartyCliNotifyValue(PARTY_NOTICE_HENCHMEN_CLEARED, PartyCliNoticeId(party->partyId));
  AvRefreshAllAllies();
  return 1;
}
uint32_t On1c0(const void* record, uintptr_t) {
  RecFive r = Read<RecFive>(record);
  bool building;
  Party* party = Target(r.words[0], &building);
  if (!party) return 1;
  // The entry takes the message words in another order than they arrive: word 2, the agent id also
  // used for the refresh below, goes in ahead of word 1.
  PartyHeroEntry* hero = party->heroes.New();
  *hero = {r.words[2], r.words[1], r.words[3], {0, 0}, r.words[4]};
  party->dirty = true;
  if (building) return 1;
  PartyNoticeHero notice = {PartyCliNoticeId(party->partyId), hero};
  ModCliNotify(PARTY_NOTICE_HERO_ADDED, &notice);
  AvCharRefreshAlly(r.words[2]);
  return 1;
}
uint32_t On1c1(const void* record, uintptr_t) {
  RecThree r = Read<RecThree>(record);
  Party* party = PartyCliFindParty(r.first);
  if (!party) return 1;
  for (unsigned n = 0; n < party->heroes.Count(); ++n) {
    if (party->heroes[n].agentId != r.third) continue;
    // Saved before RemoveAt, because the entry no longer exists when the notice is built. A hero
    // whose id is 0 is removed without a notice.
    uint32_t heroId = party->heroes[n].heroId;
    party->heroes.RemoveAt(n);
    party->dirty = true;
    if (heroId) {
      PartyNoticeHeroRemoved notice = {PartyCliNoticeId(party->partyId), r.third, r.second, heroId};
      ModCliNotify(PARTY_NOTICE_HERO_REMOVED, &notice);
    }
    break;
  }
  // Runs even when no hero matched, so the agent's display is refreshed either way.
  AvCharRefreshAlly(r.third);
  return 1;
}

// ---------------------------------------------------------------- invitations

bool InList(const TList<Party>& list, const Party* party) {
  for (Party* p = list.Head(); p; p = list.Next(p))
    if (p == party) return true;
  return false;
}

// Shared by 0x1c2 (outgoing) and 0x1c3 (incoming). A party has a single link and can be in just
// one of the two lists, so one that is already linked is refused rather than moved.
uint32_t Link(uint32_t msgId, bool in, uint32_t notice, const void* record) {
  uint32_t id = Read<RecValue>(record).value;
  Party* party = PartyCliFindParty(id);
  if (!party) return ModCliRefuse(kClient, msgId, "invitation of a party without a record");
  if (party->link.IsLinked()) return ModCliRefuse(kClient, msgId, "party already in a list");
  PartyCliState& state = State();
  (in ? state.invitationsIn : state.invitationsOut).InsertTail(party);
  PartyCliNotifyValue(notice, PartyCliNoticeId(party->partyId));
  return 1;
}
// Shared by 0x1c4 to 0x1c7, which differ in the list they expect and in the reason passed on in
// the notice: 0 and 2 for the incoming list, 1 and 3 for the outgoing one.
uint32_t Unlink(uint32_t msgId, bool in, uint32_t reason, const void* record) {
  uint32_t id = Read<RecValue>(record).value;
  Party* party = PartyCliFindParty(id);
  if (!party) return ModCliRefuse(kClient, msgId, "invitation of a party without a record");
  PartyCliState& state = State();
  TList<Party>& list = in ? state.invitationsIn : state.invitationsOut;
  // The link alone tells only that the party is in some list, so the expected list is walked.
  // Unlinking through the wrong list is avoided this way.
  if (!InList(list, party)) return ModCliRefuse(kClient, msgId, "party not in the list");
  list.Unlink(party);
  PartyCliNotifyPair(PARTY_NOTICE_INVITATION_UNLINKED, PartyCliNoticeId(party->partyId), reason);
  return 1;
}
uint32_t On1c2(const void* r, uintptr_t) { return Link(0x1c2, false, PARTY_NOTICE_INVITATION_OUT, r); }
uint32_t On1c3(const void* r, uintptr_t) { return Link(0x1c3, true, PARTY_NOTICE_INVITATION_IN, r); }
uint32_t On1c4(const void* r, uintptr_t) { return Unlink(0x1c4, false, 1, r); }
uint32_t On1c5(const void* r, uintptr_t) { return Unlink(0x1c5, true, 0, r); }
uint32_t On1c6(const void* r, uintptr_t) { return Unlink(0x1c6, true, 2, r); }
uint32_t On1c7(const void* r, uintptr_t) { return Unlink(0x1c7, false, 3, r); }

// Sends the notice when leadership is lost as well as when it is gained, with no value; listeners
// read the flag through PartyCliIsLeader.
uint32_t On1c8(const void* record, uintptr_t) {
  PartyCliState& state = State();
  state.flags = Read<RecValue>(record).value ? state.flags | PARTY_FLAG_LEADER
                                             : state.flags & ~PARTY_FLAG_LEADER;
  ModCliNotify(PARTY_NOTICE_LEADER, nullptr);
  return 1;
}

// ---------------------------------------------------------------- players

uint32_t On1c9(const void* record, uintptr_t) {
  RecThree r = Read<RecThree>(record);
  bool building;
  Party* party = Target(r.first, &building);
  if (!party) return ModCliRefuse(kClient, 0x1c9, "player of a party without a record");
  // The wire byte is translated into the client's own flags: bit 0 means connected, bit 1 toggled.
  // A value of 3 sets both, and 0 gives a player with neither.
  PartyPlayerEntry* player = party->players.New();
  *player = {r.second, 0, (r.third & 1 ? PARTY_PLAYER_CONNECTED : 0u) |
                              (r.third & 2 ? PARTY_PLAYER_TOGGLED : 0u)};
  party->dirty = true;
  if (!building) NotifyPlayer(PARTY_NOTICE_PLAYER_ADDED, party, player);
  return 1;
}

// A player message's party and player: null (refused or ignored) when either
// is missing.
PartyPlayerEntry* FindPlayer(uint32_t msgId, uint32_t partyId, uint32_t playerId, bool ignoreParty,
                             Party** outParty, unsigned* outPosition = nullptr) {
  Party* party = PartyCliFindParty(partyId);
  unsigned position;
  if (!party) {
    if (!ignoreParty) ModCliRefuse(kClient, msgId, "player of a party without a record");
    return nullptr;
  }
  // ignoreParty silences only the missing party above; a player missing from a known party is
  // logged in either case. The pointer returned at the end goes into the players array and is
  // valid until that array changes.
  if (!PartyCliFindPlayerIn(party, playerId, &position)) {
    ModCliRefuse(kClient, msgId, "player not in the party");
    return nullptr;
  }
  *outParty = party;
  if (outPosition) *outPosition = position;
  return &party->players[position];
}

// Sets or clears one player flag and sends the notice even if the flag already had that value. The
// handlers below differ only in the bit, the direction, the notice and whether an unknown party is
// worth a log line.
uint32_t PlayerFlag(uint32_t msgId, uint32_t bit, bool set, bool ignoreParty, uint32_t notice,
                    const void* record) {
  RecThree r = Read<RecThree>(record);
  Party* party;
  PartyPlayerEntry* player = FindPlayer(msgId, r.first, r.second, ignoreParty, &party);
  if (!player) return 1;
  player->flags = set ? player->flags | bit : player->flags & ~bit;
  NotifyPlayer(notice, party, player);
  return 1;
}
uint32_t On1ca(const void* r, uintptr_t) {
  return PlayerFlag(0x1ca, PARTY_PLAYER_BIT2, false, false, PARTY_NOTICE_PLAYER_BIT2_CLEARED, r);
}
uint32_t On1cb(const void* r, uintptr_t) {
  return PlayerFlag(0x1cb, PARTY_PLAYER_BIT2, true, false, PARTY_NOTICE_PLAYER_BIT2_SET, r);
}
uint32_t On1cc(const void* r, uintptr_t) {
  return PlayerFlag(0x1cc, PARTY_PLAYER_CONNECTED, true, false, PARTY_NOTICE_PLAYER_CONNECTED, r);
}
uint32_t On1cd(const void* r, uintptr_t) {
  return PlayerFlag(0x1cd, PARTY_PLAYER_CONNECTED, false, true, PARTY_NOTICE_PLAYER_DISCONNECTED, r);
}
uint32_t On1cf(const void* r, uintptr_t) {
  RecThree rec = Read<RecThree>(r);
  return PlayerFlag(0x1cf, PARTY_PLAYER_TOGGLED, rec.third != 0, false, PARTY_NOTICE_PLAYER_TOGGLE, r);
}
uint32_t On1ce(const void* record, uintptr_t) {
  RecTwo r = Read<RecTwo>(record);
  Party* party;
  unsigned position;
  if (!FindPlayer(0x1ce, r.first, r.second, true, &party, &position)) return 1;
  party->players.RemoveAt(position);
  party->dirty = true;
  // Called targets are kept by player position, and the removal has just moved later players down
  // by one. Without this step the called order would point at the wrong player or past the end.
  // Only the own party has a called order.
  if (party == State().own) PartyCliDropCalledPosition(position);
  PartyCliNotifyPair(PARTY_NOTICE_PLAYER_REMOVED, PartyCliNoticeId(party->partyId), r.second);
  // The player may have no agent here, in which case there is nothing to refresh.
  if (uint32_t agent = CharCliPlayerGetAgent(r.second)) AvCharRefreshAlly(agent);
  return 1;
}

// ---------------------------------------------------------------- assembly

uint32_t On1d0(const void* record, uintptr_t) {
  PartyCliState& state = State();
  // Only one assembly can be open. A second 0x1d0 is refused and the open one keeps its contents
  // until a matching 0x1d1 or a reset.
  if (state.building) return ModCliRefuse(kClient, 0x1d0, "assembly already open");
  state.building = PartyCliNewParty(Read<RecValue>(record).value);
  return 1;
}
uint32_t On1d1(const void* record, uintptr_t) {
  uint32_t id = Read<RecValue>(record).value;
  PartyCliState& state = State();
  Party* building = state.building;
  if (!building) return ModCliRefuse(kClient, 0x1d1, "no assembly open");
  if (building->partyId != id) return ModCliRefuse(kClient, 0x1d1, "assembly of another party");
  // From here the local pointer owns the record, and each path below either frees it or stores it.
  // Clearing the field first means no later step can reach it as the open assembly.
  state.building = nullptr;
  if (Party* existing = PartyCliFindParty(id)) {
    // The contents move into the existing record instead of replacing it, so the own pointer, an
    // invitation link and the party value all survive. The emptied assembly is then freed.
    existing->players = std::move(building->players);
    existing->henchmen = std::move(building->henchmen);
    existing->heroes = std::move(building->heroes);
    existing->dirty = true;
    PartyCliFreeParty(building);
    // The own party may have come back with fewer players, which would leave called positions past
    // the end.
    if (existing == state.own) PartyCliTrimCalledOrder();
  } else if (id == 0) {
    // Party 0 names the own party; without one there is no slot to store it in.
    PartyCliFreeParty(building);
    return ModCliRefuse(kClient, 0x1d1, "assembly of the own party without one");
  } else {
    PartyCliStoreParty(building);
  }
  AvRefreshAllAllies();
  return 1;
}
// The server's text of 0x1d2 is accepted; nothing is known to be done with it.
uint32_t On1d2(const void*, uintptr_t) { return 1; }

// ---------------------------------------------------------------- entry

uint32_t On1d3(const void*, uintptr_t) {
  State().flags |= PARTY_FLAG_OBSERVE_READY;
  ModCliNotify(PARTY_NOTICE_OBSERVE_READY, nullptr);
  return 1;
}
uint32_t On1d4(const void* record, uintptr_t) {
  State().flags &= ~PARTY_FLAG_CANCEL_PENDING;
  PrintResult(PARTY_NOTICE_CANCEL_RESULT, Read<RecValue>(record).value);
  return 1;
}
// The notice lends out the context's own arrays, so the pointers hold only until the next 0x1d5 or
// a reset.
void NotifyPlacement() {
  PartyCliContext* context = PartyCliGetContext();
  PartyNoticePlacement notice = {context->placementValues.Count(), context->placementValues.Data(),
                                 context->placementTriples.Count(), context->placementTriples.Data()};
  ModCliNotify(PARTY_NOTICE_PLACEMENT, &notice);
}
uint32_t On1d5(const void* record, uintptr_t) {
  const auto* r = static_cast<const uint8_t*>(record);
  uint32_t valueCount, tripleCount;
  // The counts are read alone first and checked against the capacity, before they size the arrays
  // or limit the copies from the record.
  memcpy(&valueCount, r + offsetof(RecPlacement, valueCount), 4);
  memcpy(&tripleCount, r + offsetof(RecPlacement, tripleCount), 4);
  if (valueCount > PARTY_PLACEMENT_MAX || tripleCount > PARTY_PLACEMENT_MAX)
    return ModCliRefuse(kClient, 0x1d5, "placement list too long");
  PartyCliContext* context = PartyCliGetContext();
  context->placementValues.SetCount(valueCount);
  for (unsigned n = 0; n < valueCount; ++n) {
    uint16_t value;
    memcpy(&value, r + offsetof(RecPlacement, values) + 2 * n, 2);
    context->placementValues[n] = value;
  }
  context->placementTriples.SetCount(tripleCount);
  // An empty list may have no storage behind it, and memcpy must not be given a null pointer even
  // for zero bytes.
  if (tripleCount)
    memcpy(context->placementTriples.Data(), r + offsetof(RecPlacement, triples),
           tripleCount * sizeof(PartyPlacementTriple));
  // Marks the lists as cached, so PartyCliRequestPlacement answers from them without asking the
  // server until PartyCliReset clears the mark. It is set even when both lists are empty.
  context->flags |= PARTY_CONTEXT_PLACEMENT_VALID;
  NotifyPlacement();
  return 1;
}
uint32_t On1d6(const void*, uintptr_t) {
  State().flags |= PARTY_FLAG_REDIRECT;
  ModCliNotify(PARTY_NOTICE_REDIRECT, nullptr);
  return 1;
}
uint32_t On1d7(const void* record, uintptr_t) {
  const RecEntryText& r = *static_cast<const RecEntryText*>(record);
  uint32_t entryState = r.value, flag = r.flag;
  PartyCliState& state = State();
  // Any 0x1d7 settles an open entry or cancel request. The announced flag survives only if both
  // the state and the flag are nonzero.
  if (entryState && flag)
    state.flags = (state.flags & ~(PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_ENTRY_PENDING)) |
                  PARTY_FLAG_ENTRY_ANNOUNCED;
  else
    state.flags &= ~(PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_ENTRY_PENDING | PARTY_FLAG_ENTRY_ANNOUNCED);
  // A repeated state stops here: the flags above are updated, but no lock is taken and no notice
  // goes out.
  if (entryState == state.entryState) return 1;
  uint32_t old = state.entryState;
  state.entryState = entryState;
  // The membership lock follows the change between zero and nonzero, not each state. For states 0,
  // 2, 3, 0 it is taken once at 2 and released once at the last 0; the step from 2 to 3 only
  // updates the reminder. The text is announced only on leaving state 0.
  if (old == 0) {
    PartyCliLockMembership();
    PartyCliNotifyValue(PARTY_NOTICE_ENTRY_STATE, 1);
    if (r.text[0]) {
      PartyNoticeEntryText notice = {r.text, flag, 0};
      ModCliNotify(PARTY_NOTICE_ENTRY_TEXT, &notice);
    }
  } else if (entryState == 0) {
    PartyCliNotifyValue(PARTY_NOTICE_ENTRY_STATE, 0);
    PartyCliUnlockMembership(0x1d7);
  }
  MissionCliUpdateTournamentReminder();
  return 1;
}
uint32_t On1d8(const void* record, uintptr_t) {
  RecTwo r = Read<RecTwo>(record);
  Party* party = PartyCliFindParty(r.first);
  if (!party) return 1;
  party->partyValue = r.second;
  PartyCliNotifyPair(PARTY_NOTICE_PARTY_VALUE, PartyCliNoticeId(party->partyId), r.second);
  return 1;
}
// Ends a pending entry request with a result code whose text the client looks up itself. 0x1e1
// does the same with a text sent by the server, and 0x1e2 with an index into the entry result
// texts.
uint32_t On1e0(const void* record, uintptr_t) {
  uint32_t code = Read<RecValue>(record).value;
  State().flags &= ~PARTY_FLAG_ENTRY_PENDING;
  NotifyEntryResult(code, 8, PartyCliResultText(code));
  return 1;
}
uint32_t On1e1(const void* record, uintptr_t) {
  State().flags &= ~PARTY_FLAG_ENTRY_PENDING;
  NotifyEntryResult(PARTY_RESULT_SENT, 8, static_cast<const RecText*>(record)->text);
  return 1;
}
uint32_t On1e2(const void* record, uintptr_t) {
  uint32_t index = Read<RecValue>(record).value;
  // Cleared before the index is checked, so even a refused message leaves the player free to
  // request entry again.
  State().flags &= ~PARTY_FLAG_ENTRY_PENDING;
  const wchar* text = PartyCliEntryResultText(index);
  if (!text) return ModCliRefuse(kClient, 0x1e2, "entry result index beyond the table");
  NotifyEntryResult(PARTY_RESULT_SENT, index, text);
  return 1;
}
// Uses the same texts as 0x1e2 but leaves the pending flag alone and sends a different notice, so
// it does not end an entry request.
uint32_t On1e3(const void* record, uintptr_t) {
  uint32_t index = Read<RecValue>(record).value;
  const wchar* text = PartyCliEntryResultText(index);
  if (!text) return ModCliRefuse(kClient, 0x1e3, "entry result index beyond the table");
  NotifyResult(PARTY_NOTICE_ENTRY_INDEX, index, text);
  return 1;
}

// ---------------------------------------------------------------- search (pyclisearch)

uint32_t On1d9(const void* r, uintptr_t) {
  RecTwo rec = Read<RecTwo>(r);
  PartyCliSearchOnRequest(rec.first, rec.second, true);
  return 1;
}
uint32_t On1da(const void* r, uintptr_t) {
  RecTwo rec = Read<RecTwo>(r);
  PartyCliSearchOnRequest(rec.first, rec.second, false);
  return 1;
}
uint32_t On1db(const void* r, uintptr_t) {
  RecSearch rec = Read<RecSearch>(r);
  // Starts zeroed and is filled field by field, because the record has its fields in another order
  // than the entry.
  PartySearchEntry entry = {};
  entry.searchId = rec.searchId;
  entry.type = rec.type;
  entry.flags = rec.flags;
  entry.districtNumber = rec.districtNumber;
  entry.districtLanguage = rec.districtLanguage;
  entry.countA = rec.countA;
  entry.countB = rec.countB;
  StrCopy(entry.description, rec.description, PARTY_SEARCH_DESCRIPTION_CHARS);
  StrCopy(entry.leaderName, rec.leaderName, PARTY_SEARCH_LEADER_CHARS);
  memcpy(entry.leaderValues, rec.leaderValues, sizeof(entry.leaderValues));
  entry.orderValue = rec.orderValue;
  PartyCliSearchOnEntry(entry);
  return 1;
}
uint32_t On1dc(const void* r, uintptr_t) {
  PartyCliSearchOnOwnId(Read<RecValue>(r).value);
  return 1;
}
// The search code reports a missing entry by returning false, and the log line is written here, as
// in 0x1de and 0x1df.
uint32_t On1dd(const void* r, uintptr_t) {
  return PartyCliSearchOnRemove(Read<RecValue>(r).value) ? 1
             : ModCliRefuse(kClient, 0x1dd, "search entry beyond the table or empty");
}
uint32_t On1de(const void* r, uintptr_t) {
  RecThree rec = Read<RecThree>(r);
  return PartyCliSearchOnCounts(rec.first, rec.second, rec.third)
             ? 1
             : ModCliRefuse(kClient, 0x1de, "search entry beyond the table");
}
uint32_t On1df(const void* r, uintptr_t) {
  RecThree rec = Read<RecThree>(r);
  return PartyCliSearchOnType(rec.first, rec.second, rec.third)
             ? 1
             : ModCliRefuse(kClient, 0x1df, "search entry beyond the table");
}

#define SEND(id) ModCliSendRow(kDef##id)
#define RECV(id, handler) ModCliRow(kDef##id, handler)

const MsgSendRow kSendRows[] = {
    SEND(0x96), SEND(0x97), SEND(0x98), SEND(0x99), SEND(0x9a), SEND(0x9b), SEND(0x9c),
    SEND(0x9d), SEND(0x9e), SEND(0x9f), SEND(0xa0), SEND(0xa1), SEND(0xa2), SEND(0xa3),
    SEND(0xa4), SEND(0xa5), SEND(0xa6), SEND(0xa7), SEND(0xa8), SEND(0xa9), SEND(0xaa),
    SEND(0xab), SEND(0xac), SEND(0xad), SEND(0xae), SEND(0xaf), SEND(0xb0),
};
const MsgRecvRow kRecvRows[] = {
    RECV(0x1b0, On1b0), RECV(0x1b1, On1b1), RECV(0x1b2, On1b2), RECV(0x1b3, On1b3),
    RECV(0x1b4, On1b4), RECV(0x1b5, On1b5), RECV(0x1b6, On1b6), RECV(0x1b7, On1b7),
    RECV(0x1b8, On1b8), RECV(0x1b9, On1b9), RECV(0x1ba, On1ba), RECV(0x1bb, On1bb),
    RECV(0x1bc, On1bc), RECV(0x1bd, On1bd), RECV(0x1be, On1be), RECV(0x1bf, On1bf),
    RECV(0x1c0, On1c0), RECV(0x1c1, On1c1), RECV(0x1c2, On1c2), RECV(0x1c3, On1c3),
    RECV(0x1c4, On1c4), RECV(0x1c5, On1c5), RECV(0x1c6, On1c6), RECV(0x1c7, On1c7),
    RECV(0x1c8, On1c8), RECV(0x1c9, On1c9), RECV(0x1ca, On1ca), RECV(0x1cb, On1cb),
    RECV(0x1cc, On1cc), RECV(0x1cd, On1cd), RECV(0x1ce, On1ce), RECV(0x1cf, On1cf),
    RECV(0x1d0, On1d0), RECV(0x1d1, On1d1), RECV(0x1d2, On1d2), RECV(0x1d3, On1d3),
    RECV(0x1d4, On1d4), RECV(0x1d5, On1d5), RECV(0x1d6, On1d6), RECV(0x1d7, On1d7),
    RECV(0x1d8, On1d8), RECV(0x1d9, On1d9), RECV(0x1da, On1da), RECV(0x1db, On1db),
    RECV(0x1dc, On1dc), RECV(0x1dd, On1dd), RECV(0x1de, On1de), RECV(0x1df, On1df),
    RECV(0x1e0, On1e0), RECV(0x1e1, On1e1), RECV(0x1e2, On1e2), RECV(0x1e3, On1e3),
};
// Catches a row left out of either table: 0x96 to 0xb0 is 27 ids and 0x1b0 to 0x1e3 is 52. A row
// repeated in place of another would still pass.
static_assert(std::size(kSendRows) == 27 && std::size(kRecvRows) == 52);

// ---------------------------------------------------------------- request guards

Party* Own() { return State().own; }

// The lock and unlock guard: 80 if leader, else 55; 42 in the wrong lock
// state; 2 while a request is pending.
uint32_t LockCode(bool wantLocked) {
  const PartyCliState& state = State();
  // Each later test overwrites the code, so pending wins over the wrong lock state, and that wins
  // over not being leader. A member who is not leader and asks to lock an already locked party
  // gets 42, not 55.
  uint32_t code = state.flags & PARTY_FLAG_LEADER ? PARTY_RESULT_SENT : PARTY_RESULT_NOT_LEADER;
  if (bool(state.flags & PARTY_FLAG_LOCKED) == wantLocked) code = PARTY_RESULT_WRONG_STATE;
  if (state.flags & PARTY_FLAG_PENDING_MASK) code = PARTY_RESULT_PENDING;
  return code;
}

uint32_t RequestLockChange(uint32_t msgId, bool lock) {
  uint32_t code = LockCode(lock);
  if (code == PARTY_RESULT_SENT) {
    SendId(msgId);
    // Blocks further requests until the server answers; 0x1b6, 0x1b7 and 0x1b8 clear it. The
    // locked flag itself changes only with 0x1b7 and 0x1b8, not here.
    State().flags |= PARTY_FLAG_LOCK_PENDING;
  } else {
    PrintResult(PARTY_NOTICE_REQUEST_RESULT, code);
  }
  return code;
}

void RefuseEntry(uint32_t code) {
  State().flags &= ~PARTY_FLAG_ENTRY_PENDING;
  NotifyEntryResult(code, 8, PartyCliResultText(code));
}

// Common path of the map entry requests. An entry already active is reported before missing
// leadership, and a pending request overrides both. The caller gets the code back, and a refusal
// also goes out as an entry result notice.
uint32_t EnterMap(uint32_t mapId, uint32_t value, uint32_t option) {
  const PartyCliState& state = State();
  uint32_t code = state.entryState ? PARTY_RESULT_WRONG_STATE
                  : state.flags & PARTY_FLAG_LEADER ? PARTY_RESULT_SENT
                                                    : PARTY_RESULT_NOT_LEADER;
  if (state.flags & PARTY_FLAG_PENDING_MASK) code = PARTY_RESULT_PENDING;
  if (code != PARTY_RESULT_SENT) {
    RefuseEntry(code);
    return code;
  }
  if (!Own()) {  // the server made us leader of no party: nothing to enter with
    RefuseEntry(PARTY_RESULT_WRONG_STATE);
    return PARTY_RESULT_WRONG_STATE;
  }
  // MISSION_MAP_NONE stands for no particular map: the shorter 0xa3 is sent and value is dropped.
  if (mapId == MISSION_MAP_NONE) {
    SendValue(0xa3, option);
  } else {
    RecThree r = {0xa4, mapId, value, option};
    Send(&r, sizeof(r));
  }
  State().flags |= PARTY_FLAG_ENTRY_PENDING;
  return code;
}

bool LeaderWithParty() { return (State().flags & PARTY_FLAG_LEADER) && Own(); }

}  // namespace

void PartyCliRegisterMessages() {
  // The row tables have static storage, so they outlive the registration.
  MsgChannelRegister(0, nullptr, kSendRows, unsigned(std::size(kSendRows)), kRecvRows,
                     unsigned(std::size(kRecvRows)));
}

void PartyCliNotifyPlacement() { NotifyPlacement(); }

// ---------------------------------------------------------------- requests

uint32_t PartyCliRequestLock() { return Own() ? RequestLockChange(0x96, true) : PARTY_RESULT_WRONG_STATE; }
uint32_t PartyCliRequestUnlock() {
  return Own() ? RequestLockChange(0x97, false) : PARTY_RESULT_WRONG_STATE;
}

void PartyCliRequestPlacement() {
  // Listeners get the same notice either way: at once from the cached lists, or later when the
  // server answers 0x98 with 0x1d5.
  if (PartyCliGetContext()->flags & PARTY_CONTEXT_PLACEMENT_VALID)
    NotifyPlacement();
  else
    SendId(0x98);
}

void PartyCliSetModeFlag(bool on) {
  if (!Own()) return;
  PartyCliState& state = State();
  // Changed at once, before the server answers and without a notice; 0x1bc later brings the
  // server's value. Leadership is not required.
  state.flags = on ? state.flags | PARTY_FLAG_MODE : state.flags & ~PARTY_FLAG_MODE;
  SendValue(0x99, on);
}

namespace {
void Invitation(uint32_t msgId, uint32_t party, bool in) {
  // The id travels as 16 bits, so a larger one is dropped: 0x10005 would otherwise reach the
  // server as party 5.
  if (!LeaderWithParty() || party >= 0x10000) return;
  Party* p = PartyCliFindParty(party);
  PartyCliState& state = State();
  // Accept and decline need the party in the incoming list, cancel in the outgoing one. A stale
  // click on an invitation that is already gone therefore sends nothing. The list itself changes
  // only when the server's unlink row arrives.
  if (!p || !InList(in ? state.invitationsIn : state.invitationsOut, p)) return;
  SendValue(msgId, party);
}
// Cuts the value to the 16 bits of the wire field, and does nothing unless the player leads an
// existing party.
void LeaderSend(uint32_t msgId, uint32_t value) {
  if (LeaderWithParty()) SendValue(msgId, value & 0xffff);
}
}  // namespace

void PartyCliAcceptInvitation(uint32_t party) { Invitation(0x9a, party, true); }
void PartyCliCancelInvitation(uint32_t party) { Invitation(0x9b, party, false); }
void PartyCliDeclineInvitation(uint32_t party) { Invitation(0x9c, party, true); }
void PartyCliInviteAgent(uint32_t agentId) { LeaderSend(0x9d, agentId); }
void PartyCliInvitePlayer(uint32_t playerId) { LeaderSend(0x9e, playerId); }
void PartyCliInviteByName(const wchar* name) {
  if (!LeaderWithParty() || !name) return;
  RecName20 r = {0x9f, {}};
  StrCopy(r.name, name, 20);
  Send(&r, sizeof(r));
}

void PartyCliLeave() {
  const Party* own = Own();
  if (!own) return;
  // Sends only when the party has at least two members of any kind. One player with one hero
  // counts 2 and can leave; a player alone sends nothing. The own party stays as it is until the
  // server's rows change it.
  if (own->players.Count() + own->henchmen.Count() + own->heroes.Count() >= 2) SendId(0xa0);
}

uint32_t PartyCliCancelEntry() {
  PartyCliState& state = State();
  // A pending lock request does not stop a cancel; only an entry or cancel still in flight does.
  if (state.flags & (PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_ENTRY_PENDING)) {
    PrintResult(PARTY_NOTICE_REQUEST_RESULT, PARTY_RESULT_WRONG_STATE);
    return PARTY_RESULT_WRONG_STATE;
  }
  if (!Own()) {
    PrintResult(PARTY_NOTICE_REQUEST_RESULT, PARTY_RESULT_WRONG_STATE);
    return PARTY_RESULT_WRONG_STATE;
  }
  SendId(0xa1);
  state.flags |= PARTY_FLAG_CANCEL_PENDING;
  return PARTY_RESULT_SENT;
}

uint32_t PartyCliEnterBattle(uint32_t battle, const wchar* text) {
  const PartyCliState& state = State();
  uint32_t code;
  // The first failing test decides, in this order: pending, not locked or already entering, not
  // leader, no such battle. Unlike the map entry, this needs a locked party. Battle 0 is turned
  // down even if slot 0 is filled.
  if (state.flags & PARTY_FLAG_PENDING_MASK)
    code = PARTY_RESULT_PENDING;
  else if (!(state.flags & PARTY_FLAG_LOCKED) || state.entryState != 0)
    code = PARTY_RESULT_WRONG_STATE;
  else if (!(state.flags & PARTY_FLAG_LEADER))
    code = PARTY_RESULT_NOT_LEADER;
  else
    code = battle != 0 && PartyCliGetBattle(battle) && Own() ? PARTY_RESULT_SENT
                                                             : PARTY_RESULT_WRONG_STATE;
  if (code != PARTY_RESULT_SENT) {
    RefuseEntry(code);
    return code;
  }
  RecEnterBattle r = {0xa2, battle, {}};
  // A null text goes out as an empty one, since the record starts zeroed.
  if (text) StrCopy(r.text, text, 64);
  Send(&r, sizeof(r));
  State().flags |= PARTY_FLAG_ENTRY_PENDING;
  return code;
}

uint32_t PartyCliEnterBattleByKey(uint32_t key, const wchar* text) {
  const PartyCliState& state = State();
  // Starts at 1 because PartyCliEnterBattle refuses battle 0. The first battle with the key wins.
  for (unsigned n = 1; n < state.battles.Count(); ++n)
    if (state.battles[n] && state.battles[n]->key == key) return PartyCliEnterBattle(n, text);
  // No match passes 0 on purpose, so the refusal takes the usual path with its code and notice.
  return PartyCliEnterBattle(0, text);
}

uint32_t PartyCliRequestEnterMap(uint32_t option) { return EnterMap(MISSION_MAP_NONE, 0, option); }
uint32_t PartyCliRequestEnterMapWith(uint32_t mapId, uint32_t value, uint32_t option) {
  // Any id from MISSION_MAP_NONE upwards is treated as no map, and the request goes out as 0xa3
  // without it.
  return EnterMap(mapId < MISSION_MAP_NONE ? mapId : MISSION_MAP_NONE, value, option);
}

void PartyCliAcceptRedirect() {
  PartyCliState& state = State();
  uint32_t need = PARTY_FLAG_LEADER | PARTY_FLAG_REDIRECT;
  // Comparing with the whole mask demands both flags: leadership alone or a redirect alone is not
  // enough. A failed test is silent, with no code or notice.
  if ((state.flags & need) != need || (state.flags & PARTY_FLAG_PENDING_MASK) || state.entryState)
    return;
  SendId(0xa5);
  state.flags |= PARTY_FLAG_ENTRY_PENDING;
}

void PartyCliHenchmanRequest(uint32_t agentId) { LeaderSend(0xa6, agentId); }
void PartyCliPlayerRequest(uint32_t playerId) { LeaderSend(0xa7, playerId); }

void PartyCliSearchPublish(uint32_t type, const wchar* description, uint32_t searchId) {
  if (!(State().flags & PARTY_FLAG_LEADER)) return;
  // A search id without a known entry is sent as 0. Only the leader flag is checked, so an own
  // party record is not needed here.
  RecPublish r = {0xa8, type & 0xff, {}, PartyCliSearchGetParty(searchId) ? searchId : 0};
  if (description) StrCopy(r.description, description, PARTY_SEARCH_DESCRIPTION_CHARS);
  Send(&r, sizeof(r));
}
void PartyCliSearchLeaderAction() {
  if (State().flags & PARTY_FLAG_LEADER) SendId(0xa9);
}
void PartyCliSearchRequestJoin(uint32_t searchId) {
  if (PartyCliSearchGetParty(searchId)) SendValue(0xaa, searchId);
}
void PartyCliSearchCancelJoin(uint32_t searchId) {
  if (PartyCliSearchGetParty(searchId)) SendValue(0xab, searchId);
}
void PartyCliSearchSetType(uint32_t type) {
  // Sent only while the player has a search entry of their own, that is, a nonzero own id.
  if (PartyCliSearchGetOwnId()) SendValue(0xac, type & 0xff);
}

void PartyCliSetOwnToggle(bool on) {
  // Changes nothing locally; the player's toggled flag follows from the server's 0x1cf.
  if (Own()) SendValue(0xad, on);
}

// The key must point to 16 readable bytes, which are copied unchanged. No party or leader check is
// made, and the same goes for the two travel requests below.
void PartyCliSendTravelToKey(const uint8_t key[16], uint32_t option) {
  RecTravelKey r = {0xae, {}, option & 0xff};
  memcpy(r.key, key, 16);
  Send(&r, sizeof(r));
}
void PartyCliSendTravelToMap(uint32_t mapId, uint32_t territory, uint32_t district,
                             uint32_t language, uint32_t option) {
  // Each value is cut to the width of its wire field: map and district to 16 bits, the others to
  // 8. A map id of 0x12345 would go out as 0x2345.
  RecFive r = {0xaf, {mapId & 0xffff, territory & 0xff, district & 0xffff, language & 0xff,
                      option & 0xff}};
  Send(&r, sizeof(r));
}
void PartyCliSendTravelOther(uint32_t option) { SendValue(0xb0, option & 0xff); }
