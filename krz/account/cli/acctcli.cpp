// The account client's context, its unlock records and the account channel's
// receive rows (0x0F..0x1D on protocol 0).
#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/frame/frame.h"
#include "krz/account/cli/acctclipriv.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcli.h"
#include "net/msg/msgchannel.h"

// ---------------------------------------------------------------- id managers

uint32_t AccountIdManager::New(void* record) {
  // Reuses a released id before growing the table, so ids stay small. An id must not be kept after
  // its release, since a later New may give it to another record.
  if (!m_free.Empty()) {
    uint32_t id = m_free.Pop();
    m_slots[id] = record;
    return id;
  }
  return m_slots.Push(record);
}

void AccountIdManager::Release(uint32_t id) {
  // The check has to come before the slot is cleared. It also stops a second release, which would
  // put the same id on the free list twice and hand it to two records.
  ASSERT(Validate(id));
  m_slots[id] = nullptr;
  m_free.Add(id);
}

// ---------------------------------------------------------------- context

AccountCliContext* AccountCliContextCreate() { return new AccountCliContext(); }

// Accepts null. The templates go first, while the context they are reached through is still whole,
// and the arrays are freed before the context itself.
void AccountCliContextFree(AccountCliContext* context) {
  if (!context) return;
  AccountCliTemplatesFree(context);
  context->counters.Free();
  context->unlockFlags.Free();
  context->pvp.Free();
  context->pending.Free();
  context->skillUnlocks.Free();
  delete context;
}

// The context must be installed in its property slot before a message or a query arrives; a null
// slot is a caller's error and asserts.
AccountCliContext* AccountCliGetContext() {
  auto* context = static_cast<AccountCliContext*>(PropGet(PROP_SLOT_ACCOUNT));
  ASSERTMSG(context, "context");
  return context;
}

void AccountCliOnConnect() {}

// Drops the counters and a half-received batch of PvP unlocks. The committed PvP set, its ready
// bit, the flags and the skill unlocks stay until messages replace them. The log latch is cleared
// along with the batch it belongs to.
void AccountCliReset() {
  AccountCliContext* context = AccountCliGetContext();
  context->counters.Free();
  context->pending.Free();
  context->pendingFullLogged = false;
}

// ---------------------------------------------------------------- unlocks

namespace {

// A binary search, which relies on OnCounter keeping the array sorted by id without duplicates.
const AccountUnlockCounter* FindCounter(const AccountCliContext* context, uint32_t id) {
  const auto& c = context->counters;
  const AccountUnlockCounter* at = std::lower_bound(
      c.begin(), c.end(), id, [](const AccountUnlockCounter& r, uint32_t key) { return r.id < key; });
  return at != c.end() && at->id == id ? at : nullptr;
}

// The index record of an unlock (records sorted by unlock id), or null; *at is
// where it lies or would be inserted.
AccountPvpIndex* FindIndex(AccountPvpSet* set, uint32_t unlockId, unsigned* at = nullptr) {
  AccountPvpIndex* found = std::lower_bound(
      set->index.begin(), set->index.end(), unlockId,
      [](const AccountPvpIndex& r, uint32_t key) { return r.unlockId < key; });
  // Set whether or not the id is found. Past the last record it equals the count, which InsertAt
  // takes as an append.
  if (at) *at = unsigned(found - set->index.begin());
  return found != set->index.end() && found->unlockId == unlockId ? found : nullptr;
}

// Drops the words no index record refers to (unlocks updated with another word
// count leave their old words behind); every record's words stay the same.
void CompactWords(AccountPvpSet* set) {
  // Copies the live words in index order and repoints each record. With records (first 5, count 2)
  // and (first 0, count 3) in 7 words, the new array holds 5 words and the records start at 0 and
  // 2; the old words 3 and 4 are gone. Pointers into the old array are dead afterwards.
  TArray<uint32_t> words;
  for (AccountPvpIndex& record : set->index) {
    uint32_t first = words.Count();
    for (uint32_t n = 0; n < record.wordCount; ++n) words.Add(set->words[record.firstWord + n]);
    // Must follow the copy, which still reads from the old offset.
    record.firstWord = first;
  }
  set->words.Free();
  set->words = static_cast<TArray<uint32_t>&&>(words);
}

// Growing may move the storage, so words must not point into the array itself.
void AppendWords(TArray<uint32_t>* array, uint32_t count, const uint32_t* words) {
  for (uint32_t n = 0; n < count; ++n) array->Add(words[n]);
}

// The words an unlock has when the account holds no own version of it. The count is capped at the
// number of words a table record has room for, so a caller that trusts it stays inside the record.
// The pointer leads into the constant table and is not the caller's to free.
const uint32_t* DefaultWords(uint32_t unlockId, uint32_t* count) {
  const uint8_t* record = ConstItemPvpGetUnlock(unlockId);
  uint32_t n = LoadU32(record + ITEM_PVP_UNLOCK_DEFAULT_COUNT_BYTE);
  *count = n < ITEM_PVP_UNLOCK_DEFAULT_WORDS_MAX ? n : ITEM_PVP_UNLOCK_DEFAULT_WORDS_MAX;
  return reinterpret_cast<const uint32_t*>(record + ITEM_PVP_UNLOCK_DEFAULT_WORDS_BYTE);
}

}  // namespace

uint32_t AccountCliUnlockGetRemaining(uint32_t id) {
  const AccountUnlockCounter* counter = FindCounter(AccountCliGetContext(), id);
  // The comparison guards the unsigned subtraction: with total 3 and used 5 the result is 0, not
  // 4294967294. An unknown id also gives 0.
  return counter && counter->total > counter->used ? counter->total - counter->used : 0;
}

uint32_t AccountCliUnlockGetTotal(uint32_t id) {
  const AccountUnlockCounter* counter = FindCounter(AccountCliGetContext(), id);
  return counter ? counter->total : 0;
}

// Returns the account's own words when it holds the unlock, otherwise the table's defaults. The
// pointer may lead into the live set, where a later update or commit can move or free the words,
// so use it at once and do not store it.
const uint32_t* AccountCliPvpUnlockGetWords(uint32_t unlockId, uint32_t* count) {
  AccountCliContext* context = AccountCliGetContext();
  if (context->pvp.bits.TestBit(unlockId)) {
    if (const AccountPvpIndex* record = FindIndex(&context->pvp, unlockId)) {
      *count = record->wordCount;
      return context->pvp.words.Data() + record->firstWord;
    }
  }
  return DefaultWords(unlockId, count);
}

void AccountCliPvpUnlockDescribe(uint32_t unlockId, uint32_t flags, const wchar** outText,
                                 const wchar** outValue) {
  uint32_t count = 0;
  const uint32_t* words = AccountCliPvpUnlockGetWords(unlockId, &count);
  ItemCliGetPvpUnlockText(unlockId, flags, count, words, outText, outValue);
}

// These getters return references to the live sets, so their contents change as messages arrive.
const CBitArray& AccountCliPvpUnlockGetBits() { return AccountCliGetContext()->pvp.bits; }
// Becomes true with the first commit, even of an empty batch, and tells an account without unlocks
// from one whose list has not arrived yet.
bool AccountCliPvpUnlockIsReady() { return AccountCliGetContext()->flags & 1; }
const CBitArray& AccountCliSkillUnlockGetBits() { return AccountCliGetContext()->skillUnlocks; }
const CBitArray& AccountCliFlagGetBits() { return AccountCliGetContext()->unlockFlags; }

// ---------------------------------------------------------------- messages

namespace {

// Notice records passed as param live on the handler's stack, so a receiver must copy what it
// wants to keep.
void Notify(uint32_t code, void* param) { FrameBroadcast(code, param, nullptr); }
// Carries a number in the pointer itself; the receiver converts it back and must not dereference
// it.
void* Value(uint32_t value) { return reinterpret_cast<void*>(uintptr_t(value)); }

// Each definition below is the message id followed by one descriptor per field. Fields of these
// three kinds each take a full 32-bit word in the received record, whatever their name suggests,
// which is why the structs use uint32_t throughout.
constexpr uint32_t I8 = 0x104, I16 = 0x204, I32 = 0x404;
constexpr uint32_t kR0F[] = {0x0F, I16, I16, I16};
constexpr uint32_t kR10[] = {0x10, I8};
constexpr uint32_t kR11[] = {0x11, I16};
constexpr uint32_t kR12[] = {0x12, I16};
constexpr uint32_t kR16[] = {0x16, 0x7a17};
constexpr uint32_t kR17[] = {0x17, I8, I8, I32, I32, I8};
constexpr uint32_t kR18[] = {0x18, 0x82b, 0x6};
constexpr uint32_t kR19[] = {0x19, I16, I8, 0x400c, I32};
constexpr uint32_t kR1A[] = {0x1A, I16, 0x400c, I32};
constexpr uint32_t kR1B[] = {0x1B};
constexpr uint32_t kR1C[] = {0x1C, I16, I8};
constexpr uint32_t kR1D[] = {0x1D, 0x802b, 0x6};

// A record mirrors its definition field by field. The assertion after it compares total bytes
// only, so the order of the fields has to be kept in step by hand.
struct RecCounter {
  uint32_t msgId, id, total, used;
};
static_assert(MsgDefGetSendBytes(kR0F) == sizeof(RecCounter));
struct RecValue {
  uint32_t msgId, value;
};
static_assert(MsgDefGetSendBytes(kR10) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kR11) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kR12) == sizeof(RecValue));
struct RecText {
  uint32_t msgId;
  wchar text[122];
};
static_assert(MsgDefGetSendBytes(kR16) == sizeof(RecText));
struct RecFlag {
  uint32_t msgId, flag, value, word1, word2, quiet;
};
static_assert(MsgDefGetSendBytes(kR17) == sizeof(RecFlag));
template <unsigned N>
struct RecWords {
  // The array has a fixed capacity of N words, of which the first count are in use.
  uint32_t msgId, count;
  uint32_t words[N];
};
static_assert(MsgDefGetSendBytes(kR18) == sizeof(RecWords<8>));
static_assert(MsgDefGetSendBytes(kR1D) == sizeof(RecWords<128>));
struct RecPvp {
  // The quiet word sits before the count here, while RecPending has none, since pending unlocks
  // are not announced one by one.
  uint32_t msgId, unlockId, quiet, count;
  uint32_t words[64];
};
static_assert(MsgDefGetSendBytes(kR19) == sizeof(RecPvp));
struct RecPending {
  uint32_t msgId, unlockId, count;
  uint32_t words[64];
};
static_assert(MsgDefGetSendBytes(kR1A) == sizeof(RecPending));
struct RecEmpty {
  uint32_t msgId;
};
static_assert(MsgDefGetSendBytes(kR1B) == sizeof(RecEmpty));
struct RecSkill {
  uint32_t msgId, skill, quiet;
};
static_assert(MsgDefGetSendBytes(kR1C) == sizeof(RecSkill));

// Logs and rejects an id that would index past the unlock table. The handlers then drop the
// message but still return 1, as they do after a successful one.
bool UnlockIdValid(const char* message, uint32_t unlockId) {
  if (unlockId < ITEM_PVP_UNLOCK_COUNT) return true;
  LogMsgA(2, "AccountCli %s (unlock %u): Unlock id out of range", message, unlockId);
  return false;
}
bool SkillIdValid(const char* message, uint32_t skill) {
  if (skill < CONST_SKILLS) return true;
  LogMsgA(2, "AccountCli %s (skill %u): Skill id out of range", message, skill);
  return false;
}

uint32_t OnCounter(const void* data, uintptr_t) {
  auto* rec = static_cast<const RecCounter*>(data);
  auto& counters = AccountCliGetContext()->counters;
  // Finds the place that keeps the array sorted. With ids 2 and 5 stored, a message for 4 gives
  // position 1 and is inserted between them; one for 5 also gives 1 and overwrites the record.
  // Totals are replaced, not added up.
  unsigned at = unsigned(std::lower_bound(counters.begin(), counters.end(), rec->id,
                                          [](const AccountUnlockCounter& r, uint32_t key) {
                                            return r.id < key;
                                          }) -
                         counters.begin());
  AccountUnlockCounter counter = {rec->id, rec->total, rec->used};
  if (at < counters.Count() && counters[at].id == rec->id)
    counters[at] = counter;
  else
    counters.InsertAt(at, counter);
  AccountNoticeUnlock notice = {rec->id, rec->total, rec->used};
  Notify(ACCOUNT_NOTICE_UNLOCK, &notice);
  return 1;
}

uint32_t OnFlagClear(const void* data, uintptr_t) {
  auto* rec = static_cast<const RecValue*>(data);
  AccountCliGetContext()->unlockFlags.ClearBit(rec->value);
  // Sent even if the flag was already clear.
  Notify(ACCOUNT_NOTICE_FLAG_CLEARED, Value(rec->value));
  return 1;
}

uint32_t OnPvpRemove(const void* data, uintptr_t) {
  auto* rec = static_cast<const RecValue*>(data);
  AccountPvpSet& set = AccountCliGetContext()->pvp;
  // Removing an unlock that is not held changes nothing and sends no notice.
  if (!set.bits.TestBit(rec->value)) return 1;
  set.bits.ClearBit(rec->value);
  unsigned at = 0;
  // Only the index record goes; its words stay in the array unused until CompactWords drops them.
  // The bit and the record have to go together, since AccountCliPvpUnlockGetWords looks at both.
  if (FindIndex(&set, rec->value, &at)) set.index.RemoveAt(at);
  Notify(ACCOUNT_NOTICE_PVP_REMOVED, Value(rec->value));
  return 1;
}

uint32_t OnSkillRemove(const void* data, uintptr_t) {
  auto* rec = static_cast<const RecValue*>(data);
  if (!SkillIdValid("0x12", rec->value)) return 1;
  AccountCliGetContext()->skillUnlocks.ClearBit(rec->value);
  Notify(ACCOUNT_NOTICE_SKILL_REMOVED, Value(rec->value));
  return 1;
}

uint32_t OnText(const void* data, uintptr_t) {
  auto* rec = static_cast<const RecText*>(data);
  // Passes a pointer into the received message, so the text is good only during the broadcast. The
  // cast merely fits the void pointer parameter; receivers must not write through it.
  Notify(ACCOUNT_NOTICE_TEXT, const_cast<wchar*>(rec->text));
  return 1;
}

uint32_t OnFlagSet(const void* data, uintptr_t) {
  auto* rec = static_cast<const RecFlag*>(data);
  AccountCliGetContext()->unlockFlags.SetBit(rec->flag);
  // Quiet suppresses the notice, not the change. The other values of the message are passed on to
  // receivers and not kept.
  if (!rec->quiet) {
    AccountNoticeFlag notice = {rec->flag, rec->value, rec->word1, rec->word2};
    Notify(ACCOUNT_NOTICE_FLAG_SET, &notice);
  }
  return 1;
}

uint32_t OnFlags(const void* data, uintptr_t) {
  auto* rec = static_cast<const RecWords<8>*>(data);
  CBitArray& flags = AccountCliGetContext()->unlockFlags;
  flags.Clear();
  // The message replaces the whole set. The count is in 32-bit words, hence the factor of 4; the
  // full 8 words cover 256 flags.
  flags.SetBytes(rec->words, rec->count * 4);
  Notify(ACCOUNT_NOTICE_FLAGS, nullptr);
  return 1;
}

// Same word count: the words are overwritten in place. New unlock or other count: the words are
// appended and the record points at them. A record at offset 10 with 2 words that receives 3,
// while the array holds 40, moves to offset 40 and leaves words 10 and 11 unused.
uint32_t OnPvpUpdate(const void* data, uintptr_t) {
  auto* rec = static_cast<const RecPvp*>(data);
  if (!UnlockIdValid("0x19", rec->unlockId)) return 1;
  AccountPvpSet& set = AccountCliGetContext()->pvp;
  set.bits.SetBit(rec->unlockId);
  unsigned at = 0;
  AccountPvpIndex* record = FindIndex(&set, rec->unlockId, &at);
  if (record && record->wordCount == rec->count) {
    // An empty array may have no storage at all.
    if (rec->count) memcpy(set.words.Data() + record->firstWord, rec->words, rec->count * 4);
  } else {
    // Reaching the limit triggers a clean-up of unused words; the update itself is stored either
    // way.
    if (set.words.Count() + rec->count > ACCOUNT_PVP_MAX_WORDS) {
      CompactWords(&set);
      record = FindIndex(&set, rec->unlockId, &at);
    }
    if (record) {
      // The current count is the offset of the first word about to be appended, so this has to
      // happen before AppendWords.
      record->firstWord = set.words.Count();
      record->wordCount = rec->count;
    } else {
      set.index.InsertAt(at, {rec->unlockId, set.words.Count(), rec->count});
    }
    AppendWords(&set.words, rec->count, rec->words);
  }
  if (!rec->quiet) {
    AccountNoticePvp notice = {rec->unlockId, nullptr, nullptr, 0};
    // Runs after the words are stored, because it looks them up again through the context and
    // should describe the new state.
    AccountCliPvpUnlockDescribe(rec->unlockId, 1, &notice.text, &notice.value);
    // Comes from the constant table; it is unrelated to the firstWord of an index record, which is
    // an offset into the set's words.
    notice.firstWord =
        LoadU32(ConstItemPvpGetUnlock(rec->unlockId) + ITEM_PVP_UNLOCK_FIRST_WORD_BYTE);
    Notify(ACCOUNT_NOTICE_PVP_UPDATED, &notice);
  }
  return 1;
}

// Collects one unlock of a batch that becomes visible only with OnPvpCommit; until then queries
// answer from the old set. Records are appended in order of arrival, unsorted, so FindIndex must
// not be used on the pending set.
uint32_t OnPvpPending(const void* data, uintptr_t) {
  auto* rec = static_cast<const RecPending*>(data);
  if (!UnlockIdValid("0x1A", rec->unlockId)) return 1;
  AccountCliContext* context = AccountCliGetContext();
  AccountPvpSet& set = context->pending;
  if (set.words.Count() + rec->count > ACCOUNT_PVP_MAX_WORDS) {
    if (!context->pendingFullLogged)
      LogMsgA(2, "AccountCli 0x1A (unlock %u): Pending unlocks full, dropped", rec->unlockId);
    // Limits the log to one line per batch; a commit or a reset arms it again.
    context->pendingFullLogged = true;
    return 1;
  }
  // Set only once the words are known to fit, so the bits and the index name the same unlocks.
  set.bits.SetBit(rec->unlockId);
  set.index.Add({rec->unlockId, set.words.Count(), rec->count});
  AppendWords(&set.words, rec->count, rec->words);
  return 1;
}

uint32_t OnPvpCommit(const void*, uintptr_t) {
  AccountCliContext* context = AccountCliGetContext();
  AccountPvpSet& pending = context->pending;
  // Look-ups are binary searches: a server that sends ids out of order or twice
  // gets them sorted, the last arrival of an id standing.
  std::stable_sort(pending.index.begin(), pending.index.end(),
                   [](const AccountPvpIndex& a, const AccountPvpIndex& b) {
                     return a.unlockId < b.unlockId;
                   });
  // Keeps the last record of each run of equal ids. For ids 3, 3, 7 the first is skipped, the
  // second moves to place 0 and the third to place 1, and the array is cut to 2. The write
  // position never passes the read position, so no unread record is overwritten. An empty batch is
  // cut to 0.
  unsigned kept = 0;
  for (unsigned n = 0; n < pending.index.Count(); ++n) {
    if (n + 1 < pending.index.Count() &&
        pending.index[n + 1].unlockId == pending.index[n].unlockId)
      continue;
    pending.index[kept++] = pending.index[n];
  }
  pending.index.Cut(kept);
  // The batch replaces the live set completely, so an unlock it does not name is no longer held.
  context->pvp.Free();
  context->pvp.words = static_cast<TArray<uint32_t>&&>(pending.words);
  context->pvp.index = static_cast<TArray<AccountPvpIndex>&&>(pending.index);
  // The live bits were just freed, so this amounts to a copy.
  context->pvp.bits.Or(pending.bits);
  // Comes after the words, index and bits have been taken over, and leaves the set empty for the
  // next batch.
  pending.Free();
  context->pendingFullLogged = false;
  context->flags |= 1;
  Notify(ACCOUNT_NOTICE_PVP_COMMITTED, nullptr);
  return 1;
}

uint32_t OnSkillAdd(const void* data, uintptr_t) {
  auto* rec = static_cast<const RecSkill*>(data);
  if (!SkillIdValid("0x1C", rec->skill)) return 1;
  AccountCliGetContext()->skillUnlocks.SetBit(rec->skill);
  if (!rec->quiet) {
    AccountNoticeSkill notice = {rec->skill, rec->quiet};
    Notify(ACCOUNT_NOTICE_SKILL_ADDED, &notice);
  }
  return 1;
}

uint32_t OnSkills(const void* data, uintptr_t) {
  auto* rec = static_cast<const RecWords<128>*>(data);
  CBitArray& skills = AccountCliGetContext()->skillUnlocks;
  skills.Clear();
  // The message has room for 128 words, 4096 bits, which is more than there are skills, so bits
  // past the end of the table can arrive.
  skills.SetBytes(rec->words, rec->count * 4);
  // Skills past the table would reach its bound assertion in every reader.
  int bad = skills.FindSet(CONST_SKILLS / 32, ~0u << (CONST_SKILLS % 32));
  // The search starts in the word that holds the first invalid bit and masks out the valid bits
  // below it. With 3433 skills that is word 107 from bit 9 up, since 107 * 32 = 3424. Only the
  // first bad skill is logged, but the loop clears them all.
  if (bad >= 0) {
    LogMsgA(2, "AccountCli 0x1D (skill %d): Skill id out of range, cleared", bad);
    for (unsigned skill = CONST_SKILLS; skill < skills.Words() * 32; ++skill)
      if (skills.TestBit(skill)) skills.ClearBit(skill);
  }
  Notify(ACCOUNT_NOTICE_SKILLS, nullptr);
  return 1;
}

// Takes the length from the array type, so a definition and its row cannot disagree about it.
template <size_t N>
constexpr MsgRecvRow Row(const uint32_t (&def)[N], MsgHandler handler) {
  return {def, uint32_t(N), handler};
}

// A new message needs a definition, a matching record, a handler and a row here. The table is
// static because its rows are handed out by pointer.
const MsgRecvRow kRecvRows[] = {
    Row(kR0F, OnCounter),   Row(kR10, OnFlagClear),  Row(kR11, OnPvpRemove),
    Row(kR12, OnSkillRemove), Row(kR16, OnText),     Row(kR17, OnFlagSet),
    Row(kR18, OnFlags),     Row(kR19, OnPvpUpdate),  Row(kR1A, OnPvpPending),
    Row(kR1B, OnPvpCommit), Row(kR1C, OnSkillAdd),   Row(kR1D, OnSkills),
};

}  // namespace

void AccountCliRegisterChannel() {
  MsgChannelRegister(0, nullptr, nullptr, 0, kRecvRows,
                     unsigned(sizeof(kRecvRows) / sizeof(kRecvRows[0])));
}
