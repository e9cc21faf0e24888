// The party search list: the parties that advertise themselves on the current
// map by search id, and the join requests between them and the own entry.
// Server data never asserts: a search id beyond the table is refused by the
// message handler with one log line.
#include "base/os/exe/mem.h"
#include "krz/mission/modcli.h"
#include "krz/party/cli/pyclipriv.h"
#include "krz/party/partynotice.h"

namespace {

PartySearchList& List() { return PartyCliGetContext()->search; }

// Null both for an id beyond the table and for an empty slot; callers that must tell the two apart
// check the count themselves.
PartySearchEntry* Entry(uint32_t searchId) {
  PartySearchList& list = List();
  return searchId < list.entries.Count() ? list.entries[searchId] : nullptr;
}

// Bit n is bit n % 32 of word n / 32, so n = 35 is bit 3 of word 1. Bits beyond the array read as
// clear.
bool GetBit(const TArray<uint32_t>& bits, uint32_t n) {
  return n / 32 < bits.Count() && (bits.Data()[n / 32] >> (n % 32) & 1);
}
void SetBit(TArray<uint32_t>& bits, uint32_t n) {
  if (n / 32 >= bits.Count()) {
    unsigned old = bits.Count();
    bits.SetCount(n / 32 + 1);
    // The added words are zeroed here so that no stray request bits appear beside the one being
    // set.
    for (unsigned i = old; i < bits.Count(); ++i) bits[i] = 0;
  }
  bits[n / 32] |= 1u << (n % 32);
}
void ClearBit(TArray<uint32_t>& bits, uint32_t n) {
  if (n / 32 < bits.Count()) bits[n / 32] &= ~(1u << (n % 32));
}

void NotifySearch(uint32_t code, const PartySearchEntry* entry, uint32_t mask) {
  PartyNoticeSearch notice = {entry, mask};
  ModCliNotify(code, &notice);
}

}  // namespace

// The table owns its entries, so they are freed before the pointers are dropped.
void PartyCliSearchClear(PartyCliContext* context) {
  for (PartySearchEntry* entry : context->search.entries) FREE(entry);
  context->search.entries.Clear();
}

uint32_t PartyCliSearchGetOwnId() { return List().ownId; }
// The pointer stays valid across updates, until the entry is removed or the list is cleared.
const PartySearchEntry* PartyCliSearchGetParty(uint32_t searchId) { return Entry(searchId); }

const PartySearchEntry* PartyCliSearchEnum(uint32_t* cursor) {
  PartySearchList& list = List();
  while (*cursor < list.entries.Count()) {
    // The cursor advances before the test, so the next call resumes after the returned entry and
    // empty slots are passed over.
    const PartySearchEntry* entry = list.entries[(*cursor)++];
    if (entry) return entry;
  }
  return nullptr;
}

bool PartyCliSearchIsRequestFrom(uint32_t searchId) { return GetBit(List().requestsIn, searchId); }
bool PartyCliSearchIsRequestTo(uint32_t searchId) { return GetBit(List().requestsOut, searchId); }

void PartyCliSearchOnRequest(uint32_t from, uint32_t to, bool set) {
  // A request needs both entries to be stored; otherwise it is dropped silently.
  if (!Entry(from) || !Entry(to)) return;
  PartySearchList& list = List();
  uint32_t other;
  if (from == list.ownId) {
    (set ? SetBit : ClearBit)(list.requestsOut, to);
    other = to;
    if (set) PartyCliNotifyPair(PARTY_NOTICE_SEARCH_REQUEST_OUT, to, to);
  } else if (to == list.ownId) {
    (set ? SetBit : ClearBit)(list.requestsIn, from);
    other = from;
    if (set) PartyCliNotifyPair(PARTY_NOTICE_SEARCH_REQUEST_IN, from, to);
  } else {
    return;
  }
  // Clearing reports the other side's id even if the bit was not set.
  if (!set) PartyCliNotifyValue(PARTY_NOTICE_SEARCH_REQUEST_END, other);
}

void PartyCliSearchOnEntry(const PartySearchEntry& fields) {
  PartySearchList& list = List();
  uint32_t id = fields.searchId;
  if (id >= list.entries.Count()) {
    unsigned old = list.entries.Count();
    list.entries.SetCount(id + 1);
    // New slots must be null, since null is what marks a slot as empty.
    for (unsigned n = old; n <= id; ++n) list.entries[n] = nullptr;
  }
  PartySearchEntry*& slot = list.entries[id];
  bool existing = slot != nullptr;
  // An existing entry is overwritten in place, which keeps pointers to it valid.
  if (!existing) slot = static_cast<PartySearchEntry*>(ALLOCZERO(sizeof(PartySearchEntry)));
  *slot = fields;
  NotifySearch(existing ? PARTY_NOTICE_SEARCH_CHANGED : PARTY_NOTICE_SEARCH_ADDED, slot, 0);
}

void PartyCliSearchOnOwnId(uint32_t searchId) {
  PartySearchList& list = List();
  list.ownId = searchId;
  // The request bits are relative to the own entry, so they mean nothing once its id changes.
  list.requestsIn.Clear();
  list.requestsOut.Clear();
  PartyCliNotifyValue(PARTY_NOTICE_SEARCH_OWN, searchId);
}

bool PartyCliSearchOnRemove(uint32_t searchId) {
  PartySearchList& list = List();
  if (!Entry(searchId)) return false;
  // The bits go with the entry, or a later entry under the same id would inherit its requests.
  if (GetBit(list.requestsIn, searchId) || GetBit(list.requestsOut, searchId)) {
    ClearBit(list.requestsIn, searchId);
    ClearBit(list.requestsOut, searchId);
    PartyCliNotifyValue(PARTY_NOTICE_SEARCH_REQUEST_END, searchId);
  }
  FREE(list.entries[searchId]);
  list.entries[searchId] = nullptr;
  // Sent after the slot is emptied, so a listener that looks the id up finds no entry.
  PartyCliNotifyValue(PARTY_NOTICE_SEARCH_REMOVED, searchId);
  return true;
}

bool PartyCliSearchOnCounts(uint32_t searchId, uint32_t countA, uint32_t countB) {
  // False is kept for an id beyond the table; an empty slot within it is accepted and ignored.
  if (searchId >= List().entries.Count()) return false;
  PartySearchEntry* entry = Entry(searchId);
  if (!entry) return true;
  entry->countA = countA;
  entry->countB = countB;
  NotifySearch(PARTY_NOTICE_SEARCH_CHANGED, entry, 1);
  return true;
}

bool PartyCliSearchOnType(uint32_t searchId, uint32_t type, uint32_t flags) {
  if (searchId >= List().entries.Count()) return false;
  PartySearchEntry* entry = Entry(searchId);
  if (!entry) return true;
  // Compared before the fields are overwritten: 4 marks a new type, 2 new flags, and 6 both. A
  // mask of 0 sends no notice.
  uint32_t mask = (entry->type != type ? 4u : 0u) | (entry->flags != flags ? 2u : 0u);
  entry->type = type;
  entry->flags = flags;
  if (mask) NotifySearch(PARTY_NOTICE_SEARCH_CHANGED, entry, mask);
  return true;
}
