// Statistics, faction values, titles, tiers and votes.
#include "krz/char/cli/charclistats.h"

#include <iterator>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclisend.h"
#include "krz/comm/commcli.h"

namespace {

// Statistic 0 has its own event entry and passes just the delta; the other shown ones share an
// entry and pass a kind first.
constexpr uint32_t kStatShownAlone = 0;
constexpr uint32_t kStatRank = 9;
constexpr uint32_t kChannelRank = 10;
constexpr uint32_t kStringRank = 84410;
constexpr uint32_t kStringTenths = 33145;
constexpr uint32_t kStringNumber = 4;
constexpr uint32_t kStringTierNamed = 33146;
// The first of two neighbouring forms: CharCliTierGetName takes 10 when sexFlag is set and 11
// otherwise.
constexpr uint32_t kStringTierForm = 10;

CharStatsStore& Store() { return CharCliGetContext()->stats; }

// Callers must overwrite both pointers or drop the array right afterwards, as the set and the
// reset do.
void TitleFree(CharTitle* title) {
  FREE(title->name);
  FREE(title->description);
}

// The names are owned by the entries, so they are freed before the array that holds them.
void TiersFree(CharStatsStore& store) {
  for (CharTier& tier : store.tiers) FREE(tier.name);
  store.tiers.Free();
}

// The notice id is computed from n, so the four faction notices must stay consecutive. It is sent
// even when the value is unchanged.
void FactionSet(unsigned n, uint32_t value) {
  Store().faction[n] = value;
  FrameBroadcast(CHAR_NOTICE_FACTION_0 + n, nullptr, nullptr);
}

// Takes no context through its argument, so a queued flush holds no pointer that could go stale.
void FlushProc(void*) { CharCliStatsFlush(); }

// Grows an array indexed by a server id; false (nothing changed) at the limit.
template <class T>
bool GrowFor(TArray<T>& array, uint32_t index) {
  // Checked first, so index + 1 cannot wrap and a huge id cannot cause a huge allocation.
  if (index >= CHAR_SERVER_ID_LIMIT) return false;
  unsigned old = array.Count();
  if (index < old) return true;
  array.SetCount(index + 1);
  // Clears the gap as well as the asked slot: growing from 3 entries for index 6 clears 3 to 6.
  // Their null strings can then be freed and tested like any other.
  for (unsigned n = old; n <= index; ++n) array[n] = T{};
  return true;
}

}  // namespace

// Clears without broadcasting. A flush may still be queued; with pendingStat at 0 it finds nothing
// to do.
void CharCliStatsReset(CharCliContext* context) {
  CharStatsStore& store = context->stats;
  for (CharStat& stat : store.stat) stat = {};
  store.pendingStat = 0;
  store.visibility = 0;
  for (uint32_t& value : store.faction) value = 0;
  for (CharTitle& title : store.titles) TitleFree(&title);
  store.titles.Free();
  store.vote[0] = store.vote[1] = 0;
}

void CharCliStatsFree(CharCliContext* context) {
  CharCliStatsReset(context);
  TiersFree(context->stats);
}

// --- statistics

void CharCliStatsSet(const uint32_t values[CHAR_STATS]) {
  CharStatsStore& store = Store();
  for (uint32_t n = 0; n < CHAR_STATS; ++n) {
    uint32_t old = store.stat[n].confirmed;
    // Sets both values at once, so deltas not yet flushed are replaced and a waiting flush finds
    // no difference.
    store.stat[n] = {values[n], values[n]};
    // A statistic that was 0 is filled silently: 0 to 5 sends nothing, 5 to 7 does.
    if (old && old != values[n]) FrameBroadcast(CHAR_NOTICE_STAT, (void*)(uintptr_t)n, nullptr);
  }
}

void CharCliStatAdd(uint32_t stat, int32_t delta) {
  CharCliContext* context = CharCliGetContext();
  CharStatsStore& store = context->stats;
  if (stat >= CHAR_STATS) {
    LogMsgA(2, "CharCliStatAdd (stat %u, delta %d): No such statistic", stat, delta);
    return;
  }
  // The unsigned sum handles negative deltas by wrapping: 10 plus uint32_t(-3) is 7.
  store.stat[stat].sum += uint32_t(delta);
  // Losses change the sum but raise no event, and without a controlled character there is no agent
  // to show it on.
  if (context->playerControlledChar && delta >= 0) {
    AvCharEventArgs event = {};
    event.agent = context->playerControlledChar->m_agent;
    if (stat == kStatShownAlone) {
      event.entry = AV_CHAR_EVENT_STAT_0;
      event.args[event.argCount++].u = uint32_t(delta);
    } else {
      // Maps a statistic to the kind the event carries, so statistic 5 goes out as kind 3. One
      // that is not listed leaves event.entry at 0 and raises no event.
      static constexpr struct { uint32_t stat, kind; } kShown[] = {{1, 0}, {3, 1}, {5, 3}, {11, 2}};
      for (const auto& shown : kShown) {
        if (shown.stat != stat) continue;
        event.entry = AV_CHAR_EVENT_STAT;
        event.args[event.argCount++].u = shown.kind;
        event.args[event.argCount++].u = uint32_t(delta);
      }
    }
    if (event.entry) AvCharEvent(event);
  }
  // Several adds share one flush: with 10 confirmed, adding 3 and 4 gives a single notice for 17.
  // The flag is set before the call, so the flush would find it even if it ran at once.
  if (!store.pendingStat) {
    store.pendingStat = 1;
    AvRunAfterActions(FlushProc, nullptr);
  }
}

void CharCliStatsFlush() {
  // The queued flush may outlive the context or follow a reset that already
  // cleared the flag: then there is nothing to confirm.
  auto* context = static_cast<CharCliContext*>(PropGet(PROP_SLOT_CHAR));
  if (!context || !context->stats.pendingStat) return;
  CharStatsStore& store = context->stats;
  --store.pendingStat;
  ASSERTMSG(!store.pendingStat, "!context->pendingStat");
  // The changed statistics are collected first and announced in a second loop, so a listener that
  // reads another statistic during a notice already sees its new value.
  uint32_t changed[CHAR_STATS];
  unsigned changedCount = 0;
  for (uint32_t n = 0; n < CHAR_STATS; ++n) {
    if (store.stat[n].sum == store.stat[n].confirmed) continue;
    store.stat[n].confirmed = store.stat[n].sum;
    changed[changedCount++] = n;
  }
  for (unsigned i = 0; i < changedCount; ++i) {
    uint32_t n = changed[i];
    FrameBroadcast(CHAR_NOTICE_STAT, (void*)(uintptr_t)n, nullptr);
    if (n != kStatRank) continue;
    uint32_t value = store.stat[n].confirmed;
    // Values up to 10 give 5, 11 to 15 give 10, and from 16 on 15; a value of 12 is printed with
    // 10.
    uint32_t band = value < 11 ? 5 : value < 16 ? 10 : 15;
    CommCliPrintMessage(kChannelRank, TextEncodeParams(kStringRank, 1, value, 2, band, 0));
  }
}

// Returns the confirmed value, so a delta is not visible here until its flush has run.
uint32_t CharCliGetStat(uint32_t stat) {
  CharStatsStore& store = Store();
  ASSERTMSG(stat < std::size(store.stat), "stat < arrsize(context->stat)");
  return store.stat[stat].confirmed;
}

uint32_t CharCliGetStatBalance() {
  CharStatsStore& store = Store();
  uint32_t a = store.stat[1].confirmed, b = store.stat[3].confirmed;
  // Equal values give 4; otherwise 1 when statistic 3 is larger and 0 when statistic 1 is.
  return a == b ? 4 : b > a ? 1 : 0;
}

void CharCliStatsVisSet(uint32_t bits, uint32_t mask) {
  CharStatsStore& store = Store();
  // Bits outside the mask keep their state: visibility 0110 with mask 0011 and bits 0001 becomes
  // 0101.
  store.visibility = bits | (store.visibility & ~mask);
  CharNoticeStatsVis notice = {mask, store.visibility};
  FrameBroadcast(CHAR_NOTICE_STATS_VIS, &notice, nullptr);
}

// Takes a bit number from 0 to 7, not a mask.
bool CharCliIsStatVisible(uint32_t vis) {
  ASSERTMSG(vis < CHAR_STATS_VIS, "vis < CHAR_STATS_VIS");
  return (Store().visibility >> vis) & 1;
}

uint32_t CharCliGetStatsVisibility() { return Store().visibility; }

// --- factions

void CharCliFactionSet0(uint32_t value) { FactionSet(0, value); }
void CharCliFactionSet1(uint32_t value) { FactionSet(1, value); }
void CharCliFactionSet2(uint32_t value) { FactionSet(2, value); }
void CharCliFactionSet3(uint32_t value) { FactionSet(3, value); }
uint32_t CharCliGetFaction0() { return Store().faction[0]; }
uint32_t CharCliGetFaction1() { return Store().faction[1]; }
uint32_t CharCliGetFaction2() { return Store().faction[2]; }
uint32_t CharCliGetFaction3() { return Store().faction[3]; }

// --- titles and tiers

void CharCliTitleSet(uint32_t title, const uint32_t data[CHAR_TITLE_WORDS], const wchar* name,
                     const wchar* description) {
  CharStatsStore& store = Store();
  if (!GrowFor(store.titles, title)) {
    LogMsgA(2, "CharCliTitleSet (title %u): Title id out of range", title);
    return;
  }
  // Both new strings are made before the old ones are freed, so the arguments may point at this
  // title's current strings.
  wchar* nameCopy = CharCliKeepCoded(name, "CharCliTitleSet", "title", title);
  wchar* descCopy = CharCliKeepCoded(description, "CharCliTitleSet", "title", title);
  // Taken after GrowFor, because growing can move the array.
  CharTitle& record = store.titles[title];
  TitleFree(&record);
  for (unsigned n = 0; n < CHAR_TITLE_WORDS; ++n) record.data[n] = data[n];
  record.name = nameCopy;
  record.description = descCopy;
  // The id itself travels in the pointer argument; listeners must not dereference it.
  FrameBroadcast(CHAR_NOTICE_TITLE, (void*)(uintptr_t)title, nullptr);
}

void CharCliTitleSetValue(uint32_t title, uint32_t value) {
  CharStatsStore& store = Store();
  // Slots that were merely cleared while growing have no description, so a value for a title not
  // yet described is ignored.
  if (title >= store.titles.Count() || !store.titles[title].description) return;
  store.titles[title].data[1] = value;
  FrameBroadcast(CHAR_NOTICE_TITLE, (void*)(uintptr_t)title, nullptr);
}

// The caller's index is the cursor and is left one past the title returned. With values 0, 5, 0, 2
// the calls give 1, then 3, then the end mark.
uint32_t CharCliTitleEnum(unsigned* index) {
  CharStatsStore& store = Store();
  for (; *index < store.titles.Count(); ++*index)
    if (store.titles[*index].data[1]) return (*index)++;
  return 0xFFFFFFFF;
}

// Points into the array, so it must not be kept across a CharCliTitleSet that may grow it. A gap
// slot returns a cleared record, not null.
const CharTitle* CharCliTitleGet(uint32_t title) {
  CharStatsStore& store = Store();
  return title < store.titles.Count() ? &store.titles[title] : nullptr;
}

const wchar* CharCliTitleGetName(uint32_t title) {
  const CharTitle* record = CharCliTitleGet(title);
  return record ? record->name : nullptr;
}

const wchar* CharCliTitleGetDesc(uint32_t title) {
  const CharTitle* record = CharCliTitleGet(title);
  return record ? record->description : nullptr;
}

// Gives 0 both for an unknown title and for one whose value is 0.
uint32_t CharCliTitleGetValue(uint32_t title) {
  const CharTitle* record = CharCliTitleGet(title);
  return record ? record->data[1] : 0;
}

void CharCliTierSet(uint32_t tier, uint32_t flags, uint32_t number, const wchar* name) {
  CharStatsStore& store = Store();
  if (!GrowFor(store.tiers, tier)) {
    LogMsgA(2, "CharCliTierSet (tier %u): Tier id out of range", tier);
    return;
  }
  wchar* copy = CharCliKeepCoded(name, "CharCliTierSet", "tier", tier);
  CharTier& record = store.tiers[tier];
  FREE(record.name);
  // The record takes over the copy. Unlike a title change, this sends no notice.
  record = {flags, number, copy};
}

const CharTier* CharCliTitleTierGet(uint32_t tier) {
  CharStatsStore& store = Store();
  return tier < store.tiers.Count() ? &store.tiers[tier] : nullptr;
}

const wchar* CharCliTierFormat(uint32_t flags, uint32_t number) {
  // In tenths, 125 is split into 12 and 5, two parameters of the same text.
  if (flags & 1) return TextEncodeParams(kStringTenths, 1, number / 10, 2, number % 10, 0);
  return TextEncodeParams(kStringNumber, 1, number, 0);
}

const wchar* CharCliTierGetName(uint32_t tier, bool sexFlag, bool withNumber) {
  const CharTier* record = CharCliTitleTierGet(tier);
  if (!record || !record->name) return nullptr;
  // This is the tier's own string, valid until the tier is set again or freed, while the numbered
  // form below is newly encoded text.
  if (!withNumber) return record->name;
  const wchar* formatted = CharCliTierFormat(record->flags, record->number);
  const wchar* form = TextEncode(kStringTierForm + (sexFlag ? 0 : 1));
  return TextAppendParams(form, kStringTierNamed, 10, record->name, 11, formatted, 0);
}

// --- votes

void CharCliVoteSetCounts(uint32_t value0, uint32_t value1) {
  CharStatsStore& store = Store();
  store.vote[0] = value0;
  store.vote[1] = value1;
  CharNoticeVoteCounts notice = {value0, value1};
  FrameBroadcast(CHAR_NOTICE_VOTE_COUNTS, &notice, nullptr);
}

void CharCliVoteStart(const wchar* text, uint32_t value) {
  // A null text becomes an empty string, so listeners get a valid pointer. Nothing is stored.
  CharNoticeVoteStart notice = {text ? text : u"", value};
  FrameBroadcast(CHAR_NOTICE_VOTE_START, &notice, nullptr);
}

uint32_t CharCliVoteGetCount0() { return Store().vote[0]; }
uint32_t CharCliVoteGetCount1() { return Store().vote[1]; }
// Shares its storage with the vote counts, so CharCliVoteSetCounts changes both readings.
uint32_t CharCliGetMissionTally1() { return Store().vote[0]; }
uint32_t CharCliGetMissionTally2() { return Store().vote[1]; }

void CharCliSendVote(const wchar* text, uint32_t vote) {
  // Just sends the choice; the stored counts are not touched here.
  ASSERTMSG(vote < CHAR_VOTES, "vote < CHAR_VOTES");
  CharSend190(text, vote);
}
