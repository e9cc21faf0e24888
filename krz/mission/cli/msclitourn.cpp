// The tournaments: two tables (the one the windows read, the one a batch
// fills), rounds fetched on request, the player's registrations and the
// reminder of the next registered tournament. Tournament ids (32-bit) and
// round numbers (16-bit) are the server's: both tables are ordered maps, where
// a record costs only itself. The registrations and the parties waiting for
// their round keep at most MODCLI_LIST_LIMIT entries. Batch messages that do
// not alternate, messages for absent tournaments and entries beyond a full
// list are logged; they never assert.
#include <algorithm>
#include <climits>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/text/text.h"
#include "krz/const/constfmt.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "krz/mission/modcli.h"
#include "krz/party/partycli.h"

namespace {

constexpr const char* kClient = "MissionCli";
// A request less than this long after the round's last request or arrival is not sent; the caller
// gets the elapsed ms instead.
constexpr uint32_t kRoundRetryMs = 2000;
// The first stale age, not the last fresh one: at 60000 ms the stored value is still sent with the
// request, at 60001 it is replaced by 0.
constexpr uint32_t kRoundStaleMs = 60001;
// Reminder texts.
constexpr uint32_t kTextSoon = 59884;       // period 1
constexpr uint32_t kTextEntry = 59885;      // period 2, entering
constexpr uint32_t kTextMatch = 59901;      // period 3
constexpr uint32_t kTextWaiting = 61782;    // period 2, not entering
constexpr uint32_t kTextTickets = 63053;    // period 2, value 1

// The map type the reminder reads in place of the current map's (tests: the
// placeholder map table has type 0 everywhere); UINT32_MAX: none.
uint32_t s_mapTypeForTest = UINT32_MAX;

MissionTournamentState& State() { return MissionCliGetContext()->tables.tournaments; }
MissionTournamentTable& Shown() { return State().tables[State().shown]; }
// The same table as Shown() outside a batch, so a single message then changes what the windows
// read at once; during a batch it is the other table.
MissionTournamentTable& Filling() { return State().tables[State().filling]; }

// The table keeps ownership. The pointer lasts until the record is erased, replaced under its id
// or its table is cleared.
MissionTournamentRecord* Find(MissionTournamentTable& table, uint32_t id) {
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second.get();
}

// Silent during a batch, since the shown table has not changed then; MissionTournamentEnd sends
// one notice for the whole batch.
void NotifyTable() {
  if (!State().IsBatching()) ModCliNotify(MISSION_NOTICE_TOURNAMENTS, nullptr);
}

// Removes the first registration entry with the key whose type matches (0 any);
// true when one was removed (its notice and the reminder then ran).
bool RemoveRegistration(uint32_t key, uint32_t type) {
  std::vector<MissionRegistration>& list = State().registrations;
  for (size_t n = 0; n < list.size(); ++n) {
    if (list[n].key != key || (type && list[n].type != type)) continue;
    // The last entry fills the gap, so the list does not keep its order. With several entries for
    // one key this can change which of them FirstRegistration finds.
    list[n] = list.back();
    list.pop_back();
    ModCliNotify(MISSION_NOTICE_REGISTRATIONS, nullptr);
    MissionCliUpdateTournamentReminder();
    return true;
  }
  return false;
}

// Keys may repeat, and the earliest entry in the list wins. The pointer goes into the vector, so
// it must not be kept across an add or a removal.
MissionRegistration* FirstRegistration(uint32_t key) {
  for (MissionRegistration& entry : State().registrations)
    if (entry.key == key) return &entry;
  return nullptr;
}

// Spreads the message's 23 words over a new record in the filling table. The indices count from 0,
// so the header's f1 is f[0] here.
void Store(const uint32_t f[MISSION_TOURNAMENT_FIELDS]) {
  auto record = std::make_unique<MissionTournamentRecord>();
  MissionTournament& t = record->pub;
  t.id = f[0];
  t.type = f[1];
  t.nameText = f[2];
  t.descriptionText = f[3];
  for (unsigned n = 0; n < 3; ++n) t.times[n] = f[5 + n];
  for (unsigned n = 0; n < 11; ++n) t.values[n] = f[8 + n];
  t.ticketCount = f[20];
  t.ticketType = f[19];
  t.value22 = f[21];
  t.period = f[22];
  // Seconds to add to a server time to get this client's time. Sent at 9000 by the server and
  // received at 10000 here, the offset is 1000, and a server time of 9500 falls at 10500, 500 s
  // from now. The subtraction is signed because either clock may be ahead.
  t.clockOffset = int64_t(TimeGetSeconds()) - int64_t(f[4]);
  // A record already under this id is destroyed with its rounds, and pointers handed out for it
  // end here.
  Filling()[t.id] = std::move(record);
}

void CopyBounded(wchar* out, const wchar* text, unsigned chars) { StrCopy(out, text, chars); }

}  // namespace

// ---------------------------------------------------------------- messages

void MissionTournamentBegin() {
  MissionTournamentState& state = State();
  // A second begin keeps the same filling table and empties it again below, so what the first one
  // gathered is dropped while the shown table stays untouched.
  if (state.IsBatching())
    LogMsgA(2, "MissionCli: tournament batch begun twice, the filling table restarted");
  else
    state.filling = 1 - state.shown;
  Filling().clear();
  // Registrations exist once, not per table, so they are gone from the start of the batch although
  // the old tournaments still show. No notice goes out until the end.
  state.registrations.clear();
}

void MissionTournamentEnd() {
  MissionTournamentState& state = State();
  if (!state.IsBatching()) {
    ModCliRefuse(kClient, 0x16f, "no batch");
    return;
  }
  // Must come before the switch: Shown() follows state.shown, and after the next line it would
  // name the new table and empty that. With both indices equal the batch is over, and the reminder
  // runs again.
  Shown().clear();
  state.shown = state.filling;
  ModCliNotify(MISSION_NOTICE_REGISTRATIONS, nullptr);
  ModCliNotify(MISSION_NOTICE_TOURNAMENTS, nullptr);
  MissionCliUpdateTournamentReminder();
}

void MissionTournamentAdd(const uint32_t fields[MISSION_TOURNAMENT_FIELDS]) {
  Store(fields);
  NotifyTable();
  MissionCliUpdateTournamentReminder();
}

void MissionTournamentRemove(uint32_t id) {
  if (!Find(Filling(), id)) {
    ModCliRefuse(kClient, 0x171, "no tournament");
    return;
  }
  // Runs while the record is still in the table. If the last tournament were erased first, the
  // reminder would return at its empty-table check and a reminder on display would not be
  // withdrawn.
  RemoveRegistration(id, 0);
  Filling().erase(id);
  NotifyTable();
}

void MissionTournamentClearRounds(uint32_t id) {
  MissionTournamentRecord* record = Find(Filling(), id);
  if (!record) {
    ModCliRefuse(kClient, 0x172, "no tournament");
    return;
  }
  record->rounds.clear();
  // Takes the registration out as well as the rounds; the tournament's own record stays.
  RemoveRegistration(id, 0);
  NotifyTable();
  MissionCliUpdateTournamentReminder();
}

void MissionTournamentReplace(const uint32_t fields[MISSION_TOURNAMENT_FIELDS]) {
  if (!Find(Filling(), fields[0]))
    LogMsgA(2, "MissionCli: message 0x173 for absent tournament %u, added", fields[0]);
  // Replacing is the same store as adding, so the rounds kept for this id go with the old record.
  MissionTournamentAdd(fields);
}

void MissionRegistrationAdd(uint32_t key, uint32_t type, uint32_t value, const wchar* name) {
  // Only the length is checked. A second entry for the same key is kept, and
  // MissionRegistrationRemove can tell the two apart by type.
  if (!ModCliListHasRoom(kClient, 0x174, State().registrations.size())) return;
  MissionRegistration entry = {key, type, value, {}};
  CopyBounded(entry.name, name, MISSION_TOURNAMENT_NAME_CHARS);
  State().registrations.push_back(entry);
  ModCliNotify(MISSION_NOTICE_REGISTRATIONS, nullptr);
  MissionCliUpdateTournamentReminder();
}

void MissionRegistrationRemove(uint32_t key, uint32_t type) {
  // A successful removal has already sent the notice and run the reminder; returning here keeps
  // them from going out twice. The lines below serve the case where nothing matched.
  if (RemoveRegistration(key, type)) return;
  ModCliNotify(MISSION_NOTICE_REGISTRATIONS, nullptr);
  MissionCliUpdateTournamentReminder();
}

void MissionRegistrationUpdate(uint32_t key, uint32_t type, uint32_t value, const wchar* name) {
  // Looks up by key alone, because the type is one of the fields being changed. An absent key adds
  // nothing, yet the notice still goes out.
  if (MissionRegistration* entry = FirstRegistration(key)) {
    entry->type = type;
    entry->value = value;
    CopyBounded(entry->name, name, MISSION_TOURNAMENT_NAME_CHARS);
  }
  ModCliNotify(MISSION_NOTICE_REGISTRATIONS, nullptr);
  MissionCliUpdateTournamentReminder();
}

void MissionTournamentQueueParty(uint32_t id, const wchar* name, const wchar* tag,
                                 uint32_t opponent, const uint32_t values[15], uint32_t status) {
  if (!ModCliListHasRoom(kClient, 0x177, State().pendingParties.size())) return;
  MissionTournamentParty party = {};
  party.id = id;
  CopyBounded(party.name, name, MISSION_TOURNAMENT_NAME_CHARS);
  CopyBounded(party.tag, tag, MISSION_TOURNAMENT_TAG_CHARS);
  // 0xffff stands for no opponent and becomes -1, which leaves 0 as a real value.
  party.opponent = opponent == 0xffff ? -1 : int32_t(opponent);
  for (unsigned n = 0; n < 15; ++n) party.values[n] = values[n];
  party.status = status;
  State().pendingParties.push_back(party);
}

void MissionTournamentRound(uint32_t tournament, uint32_t round, uint32_t value) {
  MissionTournamentState& state = State();
  MissionTournamentRecord* record = Find(Filling(), tournament);
  if (!record) {
    // The waiting parties carry no tournament or round of their own. Left here, they would end up
    // in the next round that arrives.
    state.pendingParties.clear();
    return;
  }
  MissionRoundRecord& entry = record->rounds[round];
  // The arrival counts as a request, so a round just received is not asked for again within
  // kRoundRetryMs.
  entry.requestTime = TimeGetMs();
  entry.value = value;
  entry.parties = std::move(state.pendingParties);
  // A moved-from vector has no guaranteed content; the clear makes it empty for the next round.
  state.pendingParties.clear();
  // Numbers run from 1 in order of arrival, so the party at position 0 has number 1.
  for (size_t n = 0; n < entry.parties.size(); ++n) entry.parties[n].number = uint32_t(n + 1);
  MissionNoticeRound notice = {tournament, round};
  ModCliNotify(MISSION_NOTICE_TOURNAMENT_ROUND, &notice);
}

// Works on the state it is given rather than on State(), and sends no notices. Equal indices also
// end a batch that was under way.
void MissionTournamentFree(MissionTournamentState* state) {
  for (MissionTournamentTable& table : state->tables) table.clear();
  state->shown = state->filling = 0;
  state->reminderShown = false;
  state->registrations.clear();
  state->pendingParties.clear();
}

// ---------------------------------------------------------------- API

void MissionTournamentSetMapTypeForTest(uint32_t mapType) { s_mapTypeForTest = mapType; }

const MissionTournament* MissionCliGetTournament(uint32_t id) {
  MissionTournamentRecord* record = Find(Shown(), id);
  return record ? &record->pub : nullptr;
}

// The cursor is the lowest id still to visit, so the walk goes on even if records come or go
// between calls. It has 64 bits because id 0xFFFFFFFF is valid: after it the cursor is
// 0x100000000, which ends the walk instead of wrapping to 0.
const MissionTournament* MissionCliNextTournament(uint64_t* cursor) {
  if (*cursor > UINT32_MAX) return nullptr;
  MissionTournamentTable& table = Shown();
  auto it = table.lower_bound(uint32_t(*cursor));
  if (it == table.end()) {
    *cursor = uint64_t(UINT32_MAX) + 1;
    return nullptr;
  }
  *cursor = uint64_t(it->first) + 1;
  return &it->second->pub;
}

unsigned MissionCliGetTournamentCount() { return unsigned(Shown().size()); }

uint32_t MissionCliGetTournamentEntryType(uint32_t key) {
  const MissionRegistration* entry = FirstRegistration(key);
  return entry ? entry->type : 0;
}

namespace {

// Reads the shown table, while MissionTournamentRound writes the filling one: a round that arrives
// during a batch is seen only after the batch ends.
const MissionRoundRecord* FindRound(uint32_t tournament, uint32_t round) {
  const MissionTournamentRecord* record = Find(Shown(), tournament);
  if (!record) return nullptr;
  auto it = record->rounds.find(round);
  return it == record->rounds.end() ? nullptr : &it->second;
}

}  // namespace

const MissionTournamentParty* MissionCliGetTournamentParty(uint32_t tournament, uint32_t round,
                                                           unsigned position) {
  const MissionRoundRecord* entry = FindRound(tournament, round);
  return entry && position < entry->parties.size() ? &entry->parties[position] : nullptr;
}

unsigned MissionCliGetTournamentPartyCount(uint32_t tournament, uint32_t round) {
  const MissionRoundRecord* entry = FindRound(tournament, round);
  return entry ? unsigned(entry->parties.size()) : 0;
}

// Returns 0 when a request was sent, the elapsed ms when it is too early, or
// MISSION_TOURNAMENT_ABSENT. A round without a record is asked for with value 0.
uint32_t MissionCliRequestTournamentRound(uint32_t tournament, uint32_t round) {
  MissionTournamentRecord* record = Find(Shown(), tournament);
  if (!record) return MISSION_TOURNAMENT_ABSENT;
  uint32_t value = 0;
  auto it = record->rounds.find(round);
  uint32_t now = TimeGetMs();
  if (it != record->rounds.end()) {
    MissionRoundRecord& entry = it->second;
    value = entry.value;
    if (entry.requestTime) {
      // Unsigned, so the difference stays right when the ms clock wraps.
      uint32_t elapsed = now - entry.requestTime;
      if (elapsed < kRoundRetryMs) return elapsed;
      if (elapsed >= kRoundStaleMs) value = 0;
    }
    // 0 means no request was made, so a clock reading of exactly 0 is stored as 1.
    entry.requestTime = now ? now : 1;
  }
  MissionCliSendRoundRequest(tournament, round, value);
  return 0;
}

void MissionCliUpdateTournamentReminder() {
  MissionTournamentState& state = State();
  uint32_t mapType = s_mapTypeForTest != UINT32_MAX ? s_mapTypeForTest : MissionCliGetMapType();
  if (state.IsBatching() || Shown().empty() || (mapType != 4 && mapType != 15)) return;
  uint64_t best = UINT64_MAX;
  const wchar* text = nullptr;
  uint32_t kind = 0, bestId = 0;
  int64_t now = int64_t(TimeGetSeconds());
  for (const auto& [id, record] : Shown()) {
    const MissionRegistration* entry = FirstRegistration(id);
    if (!entry) continue;
    const MissionTournament& t = record->pub;
    // Type 1 counts only on maps of type 4 and type 0 only on maps of type 15; other types count
    // on both.
    if ((t.type == 1 && mapType != 4) || (t.type == 0 && mapType != 15)) continue;
    int64_t left = int64_t(t.times[2]) + t.clockOffset - now;
    uint64_t remaining = left > 0 ? uint64_t(left) : 0;
    // On a tie the earlier one stays, and the ordered map makes that the lower id.
    if (remaining >= best) continue;
    switch (entry->value) {
      case 1: case 4: case 6: case 7: case 8: case 9: case 10: case 11: case 12: break;
      // This continues the loop over the tournaments, so entries with other values are passed
      // over.
      default: continue;
    }
    const wchar* name = TextEncode(t.nameText);
    uint32_t first = t.values[2], matchKind = t.values[3], second = t.values[4];
    const wchar* candidate = nullptr;
    uint32_t candidateKind = 4;
    if (t.period == 1) {
      candidate = TextEncodeParams(kTextSoon, TEXT_PARAM_SEGMENT_1, name, 0);
    } else if (t.period == 3) {
      candidate = TextEncodeParams(kTextMatch, TEXT_PARAM_SEGMENT_1, name,
                                   TEXT_PARAM_SEGMENT_1 + 1,
                                   ConstObserveGetMatchText(matchKind, first, second),
                                   TEXT_PARAM_NUMBER_1, first, TEXT_PARAM_NUMBER_1 + 1, second, 0);
    } else if (t.period == 2) {
      uint32_t id2 = kTextTickets;
      if (entry->value != 1) {
        if (PartyCliIsEntryBusy()) {
          id2 = kTextEntry;
          candidateKind = PartyCliIsEntryActive() && PartyCliIsLeader() ? 6 : 4;
        } else {
          id2 = kTextWaiting;
          candidateKind = 5;
        }
      }
      candidate = TextEncodeParams(id2, TEXT_PARAM_NUMBER_1, first, TEXT_PARAM_NUMBER_1 + 1,
                                   second, TEXT_PARAM_SEGMENT_1, name, TEXT_PARAM_LITERAL_1 + 1,
                                   entry->name, TEXT_PARAM_SEGMENT_1 + 2,
                                   ConstObserveGetMatchText(matchKind, first, second), 0);
    }
    // A period other than 1 to 3 has no text. best is lowered only after this check, so such a
    // tournament cannot hide a later one.
    if (!candidate) continue;
    best = remaining;
    text = candidate;
    kind = candidateKind;
    bestId = id;
  }
  if (text) {
    MissionNoticeReminder notice = {text, kind, bestId,
                                    uint32_t(std::min<uint64_t>(best, UINT32_MAX))};
    ModCliNotify(MISSION_NOTICE_TOURNAMENT_REMINDER, &notice);
    state.reminderShown = true;
  } else if (state.reminderShown) {
    // An empty notice withdraws the reminder. Clearing the flag sends it once, not at each later
    // update without a candidate.
    MissionNoticeReminder notice = {};
    ModCliNotify(MISSION_NOTICE_TOURNAMENT_REMINDER, &notice);
    state.reminderShown = false;
  }
}
