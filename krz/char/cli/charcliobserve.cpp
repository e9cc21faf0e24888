// Morale, observer mode and scores.
#include "krz/char/cli/charcliobserve.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "engine/frame/frame.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charclinotice.h"
#include "krz/char/charpool.h"
#include "krz/char/cli/charclimap.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"

namespace {

// A near character adds 1, so the watched character or the selected target alone outweighs a team
// of 99 near ones.
constexpr float kWeightFocus = 100.0f;
constexpr float kNearSquared = 1562500.0f;  // 1250 units
constexpr float kMidSquared = 4000000.0f;   // 2000 units
// A character that is not a player counts for its team only with at least one of these flags.
constexpr uint32_t kObservedFlags =
    CCharacter::FLAG_CLASS_BIT4 | CCharacter::FLAG_CLASS_BIT5 | CCharacter::FLAG_DISPLAYED;

// Dereferences the pointer unchecked, so it may be used only between CharObserveCreate and
// CharObserveFree.
ObserverState& Observer() { return *CharCliGetContext()->observer; }
CharScoreStore& Scores() { return CharCliGetContext()->scores; }

// Binary search, so teams must be sorted by token. On a miss it returns null, but *index is still
// set to the place where the token keeps the order: with tokens 5 and 20, a search for 10 gives
// index 1.
CharObserverTeam* TeamFind(TArray<CharObserverTeam>& teams, uint32_t token, unsigned* index) {
  CharObserverTeam* first = std::lower_bound(
      teams.begin(), teams.end(), token,
      [](const CharObserverTeam& team, uint32_t key) { return team.teamToken < key; });
  *index = unsigned(first - teams.begin());
  return first != teams.end() && first->teamToken == token ? first : nullptr;
}

// The words a score message must carry: 3 per slice of every kind in the mask.
uint64_t ScoreWords(uint64_t slices, uint32_t kindMask) {
  // Multiplied in 64 bits, so a huge slice count from a message cannot wrap round to a matching
  // word count. Three slices with mask 0b101 need 3 * 3 * 2 = 18 words.
  return CHAR_SCORE_COLUMNS * slices * uint64_t(std::popcount(kindMask));
}

// Kind k's slices, the kind array grown to hold it.
TArray<CharScoreSlice>& ScoreKind(CharScoreStore& store, unsigned kind) {
  // Growing to reach kind 2 also makes kind 1, which stays without slices. A later call may
  // reallocate the array, so callers finish with one kind before asking for the next.
  if (kind >= store.kinds.Count()) store.kinds.Reallocate(kind + 1, kind + 1);
  return store.kinds[kind];
}

}  // namespace

// --- morale

void MoraleSet(uint32_t agent, uint32_t value) {
  CharMoraleStore& store = CharCliGetContext()->morale;
  CharMorale* record = store.Find(THashKeyVal<uint32_t>(agent));
  if (!record) {
    record = new CharMorale();
    // The key must be in place before Add, which files the record under it.
    record->m_value = agent;
    record->value = 0;
    store.Add(record);
  }
  record->value = value;
  // The notice goes out on every set, even when the value is the same as before.
  CharNoticeAgentValue notice = {agent, value};
  FrameBroadcast(CHAR_NOTICE_MORALE, &notice, nullptr);
}

uint32_t MoraleGet(uint32_t agent) {
  CharMorale* record = CharCliGetContext()->morale.Find(THashKeyVal<uint32_t>(agent));
  // An agent without a record reads as 0, just like one whose stored value is 0.
  return record ? record->value : 0;
}

static void MoraleFree(CharMoraleStore& store) {
  while (CharMorale* record = store.Head()) {
    // Unlinked before the delete, so that the table never holds a freed record.
    store.Remove(record);
    delete record;
  }
  store.Clear();
}

void MoraleStoreClear() { MoraleFree(CharCliGetContext()->morale); }

// --- observer

void ObserverState::OnTimer() {
  uint32_t currTime = AgentGetSyncTime();
  // Updates only when the armed time is exactly now; a firing at another time falls through and is
  // armed again for timerTime.
  if ((timerFlags & TIMER_UPDATE) && timerTime == currTime) {
    // Cleared before the update, because ObserverUpdate sets the flag again when it finds a spot.
    // Clearing it afterwards would end the cycle after one round.
    timerFlags &= ~TIMER_UPDATE;
    ObserverUpdate();
  }
  CharTimerArm(this, timerFlags, 1, &timerTime);
  // The signed difference stays right when the millisecond clock wraps: target 5 minus now
  // 0xFFFFFFFB is 10, still ahead.
  ASSERTMSG(!IsLinked() || (int32_t(GetTargetMs() - currTime) >= 0),
            "!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)");
}

void ObserverSetFocusAgent(uint32_t agent) {
  ObserverState& observer = Observer();
  observer.focusAgent = agent;
  // Agent and marker exclude each other; a marker left here would take over as the spot once the
  // agent becomes invalid.
  observer.focusMarker = 0;
  AvSetFocusAgent(agent);
  ObserverUpdate();
}

bool ObserverSetFocusPoint(uint32_t markerId) {
  CharCliContext* context = CharCliGetContext();
  // The agent view focuses only a marker record that exists.
  if (!CharCliMapMarkerFind(context, markerId)) {
    LogMsgA(2, "ObserverSetFocusPoint (marker %u): No such marker", markerId);
    return false;
  }
  ObserverState& observer = *context->observer;
  // ObserverUpdate prefers a valid agent to the marker, so the old agent has to go for the marker
  // to count.
  observer.focusAgent = 0;
  observer.focusMarker = markerId;
  AvSetFocusMarker(markerId);
  ObserverUpdate();
  return true;
}

// Collects the teams from the players' live agents, finds the watched spot, adds up a weight per
// team from its characters' distances, then broadcasts the tokens by weight and arms the next
// round.
void ObserverUpdate() {
  CharCliContext* context = CharCliGetContext();
  ObserverState& observer = *context->observer;
  TArray<CharObserverTeam>& teams = observer.teams;
  teams.Clear();
  for (const CharPlayer& player : context->players) {
    if (!player.agent || !AgentIsValid(player.agent)) continue;
    uint32_t token = AgentGetTeamToken(player.agent);
    unsigned index;
    // Token 0 is no team. The index of a failed search is the insertion point, so the list stays
    // sorted and free of duplicates.
    if (token && !TeamFind(teams, token, &index)) teams.InsertAt(index, {0, token});
  }
  Vec2 spot;
  if (observer.focusAgent && AgentIsValid(observer.focusAgent)) {
    AgentGetPosition2d(&spot, observer.focusAgent);
  } else if (const CharMapMarker* marker = CharCliMapMarkerFind(context, observer.focusMarker)) {
    spot = {marker->position.x, marker->position.y};
  } else {
    return;  // no spot: no notice, and the timer is not armed again
  }
  for (CharObserverTeam& team : teams) team.weight = 0;
  uint32_t manualTarget = AvSelectGetManualTarget();
  for (CCharacter* character : context->characters) {
    if (!character->IsPlayer() && !(character->m_flags & kObservedFlags)) continue;
    uint32_t agent = character->m_agent;
    if (!AgentIsValid(agent)) continue;
    unsigned index;
    // Only teams with a live player agent are listed, so characters of any other team are left
    // out.
    CharObserverTeam* team = TeamFind(teams, AgentGetTeamToken(agent), &index);
    if (!team) continue;
    Vec2 position;
    AgentGetPosition2d(&position, agent);
    float dx = position.x - spot.x, dy = position.y - spot.y;
    float d2 = dx * dx + dy * dy;
    // Being watched and being the selected target at once still adds 100 only once. Otherwise
    // squared distances are compared, which saves the root: 1000 units give 1000000 and weight 1,
    // 1500 give 2250000 and 0.5, 2500 give 6250000 and 0.25.
    if (agent == observer.focusAgent || (manualTarget && agent == manualTarget))
      team->weight += kWeightFocus;
    else if (d2 <= kNearSquared)
      team->weight += 1.0f;
    else if (d2 <= kMidSquared)
      team->weight += 0.5f;
    else
      team->weight += 0.25f;
  }
  // Heaviest first; equal weights keep the token order the array is kept in.
  TArray<CharObserverTeam> ranked{32};
  // The ranking is sorted in a copy, because observer.teams must remain in token order for
  // TeamFind and for readers of ObserverGet.
  ranked.SetCountExact(teams.Count());
  if (teams.Count()) memcpy(ranked.Data(), teams.Data(), teams.Bytes());
  std::stable_sort(
      ranked.begin(), ranked.end(),
      [](const CharObserverTeam& a, const CharObserverTeam& b) { return a.weight > b.weight; });
  TArray<uint32_t> tokens{32};
  for (const CharObserverTeam& team : ranked) tokens.Add(team.teamToken);
  // The notice points into tokens, so the array may be freed only after the broadcast. With a spot
  // but no teams it still goes out, with count 0.
  CharNoticeObserverTeams notice = {tokens.Count(), tokens.Data()};
  FrameBroadcast(CHAR_NOTICE_OBSERVER_TEAMS, &notice, nullptr);
  ranked.Free();
  tokens.Free();
  // Counted from this update, so a change of focus also restarts the 5000 ms.
  observer.timerTime = AgentGetSyncTime() + CHAR_OBSERVER_PERIOD_MS;
  observer.timerFlags |= ObserverState::TIMER_UPDATE;
  CharTimerArm(&observer, observer.timerFlags, 1, &observer.timerTime);
}

static void ObserverResetState(ObserverState& observer) {
  observer.teams.Free();
  observer.timerFlags = 0;
  observer.timerTime = 0;
  observer.focusAgent = 0;
  observer.focusMarker = 0;
}

// A linked timer stays in its queue: when it fires it finds nothing armed and
// unlinks itself.
void ObserverReset() { ObserverResetState(Observer()); }

const ObserverState* ObserverGet() { return CharCliGetContext()->observer; }

// --- scores

void ScoreSetAll(uint32_t sliceCount, uint32_t kindMask, unsigned wordCount,
                 const uint32_t* words) {
  // The limit is needed besides the word count: an empty mask needs 0 words for any number of
  // slices.
  if (sliceCount >= CHAR_SCORE_SLICE_LIMIT || ScoreWords(sliceCount, kindMask) != wordCount) {
    LogMsgA(2, "ScoreSetAll (slices %u, mask 0x%x, words %u): Word count does not match",
            sliceCount, kindMask, wordCount);
    return;
  }
  CharScoreStore& store = Scores();
  // All kinds are dropped first, so a kind absent from the new mask disappears.
  store.kinds.Reallocate(0, 0);
  const uint32_t* word = words;
  // Each round clears the lowest set bit, so 0b101 visits kinds 0 and 2. The words must come in
  // that order: by kind, then slice, then column.
  for (uint32_t mask = kindMask; mask; mask &= mask - 1) {
    TArray<CharScoreSlice>& kind = ScoreKind(store, MathLowBitPos(mask));
    kind.SetCountExact(sliceCount);
    for (CharScoreSlice& slice : kind)
      for (uint32_t& value : slice.value) value = *word++;
  }
  ASSERTMSG(word == words + wordCount, "scoreDataCurr == scoreData + scoreCount");
  store.m_timeSliceCount = sliceCount;
}

void ScoreAddTimeSlice(uint32_t timeSlice, uint32_t kindMask, unsigned wordCount,
                       const uint32_t* words) {
  CharScoreStore& store = Scores();
  // Only the next slice is accepted: with 3 slices stored, its number must be 3.
  if (ScoreWords(1, kindMask) != wordCount || timeSlice != store.m_timeSliceCount) {
    LogMsgA(2,
            "ScoreAddTimeSlice (slice %u, mask 0x%x, words %u): Out of order or word count does "
            "not match",
            timeSlice, kindMask, wordCount);
    return;
  }
  const uint32_t* word = words;
  for (uint32_t mask = kindMask; mask; mask &= mask - 1) {
    TArray<CharScoreSlice>& kind = ScoreKind(store, MathLowBitPos(mask));
    unsigned old = kind.Count();
    // A kind missing from earlier messages lags behind and is filled with zeros. If kind 1 first
    // appears in slice 2, its slices 0 and 1 become zero and slice 2 takes the words below.
    if (old <= timeSlice) {
      kind.SetCount(timeSlice + 1);
      memset(kind.Data() + old, 0, (timeSlice + 1 - old) * sizeof(CharScoreSlice));
    }
    for (uint32_t& value : kind[timeSlice].value) value = *word++;
  }
  ASSERTMSG(word == words + wordCount, "scoreDataCurr == scoreData + scoreCount");
  // Counts the slice for the whole match; kinds outside the mask stay shorter until they appear
  // again.
  ++store.m_timeSliceCount;
}

// Start with *index at 0. With slices in kinds 0 and 2, the calls return 0 and then 2, skip the
// empty kind 1 and leave *index at 3.
uint32_t ScoreEnumKinds(unsigned* index) {
  CharScoreStore& store = Scores();
  for (; *index < store.kinds.Count(); ++*index)
    if (store.kinds[*index].Count()) return (*index)++;
  return 0;
}

void ScoreGetSeries(uint32_t kind, unsigned column, TArray<uint32_t>* out) {
  CharScoreStore& store = Scores();
  // The kind must lie within the array, as those from ScoreEnumKinds do. One without slices
  // appends nothing.
  ASSERTMSG(kind < store.kinds.Count(), "index < m_count");
  ASSERT(column < CHAR_SCORE_COLUMNS);
  TArray<CharScoreSlice>& slices = store.kinds[kind];
  unsigned first = out->Count();
  out->SetCount(first + slices.Count());
  // Taken after SetCount, since growing the array may move its storage.
  uint32_t* target = out->Data() + first;
  for (const CharScoreSlice& slice : slices) *target++ = slice.value[column];
  ASSERTMSG(target == out->end(), "scoreDataPtr == scoreData->Term()");
}

uint32_t ScoreGetSliceCount() { return Scores().m_timeSliceCount; }

// --- lifetime

void CharObserveCreate(CharCliContext* context) {
  context->morale.SetSlotCount(8);
  context->observer = new ObserverState();
  ObserverResetState(*context->observer);
}

void CharObserveFree(CharCliContext* context) {
  MoraleFree(context->morale);
  if (context->observer) {
    // The timer has to leave its queue before the delete, or the queue would keep a pointer to
    // freed memory.
    AgentTimerCancel(context->observer);
    delete context->observer;
    // With the pointer null, a second call skips the observer.
    context->observer = nullptr;
  }
  context->scores.kinds.Reallocate(0, 0);
  context->scores.m_timeSliceCount = 0;
}
