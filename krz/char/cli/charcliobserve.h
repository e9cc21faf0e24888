// Morale per agent, observer mode and the match's scores.
//
// Observer mode follows one agent or one map marker and every 5000 ms of agent
// time ranks the teams by how close their characters stand to the watched spot
// (notice CHAR_NOTICE_OBSERVER_TEAMS); teams of equal weight keep ascending
// token order. Scores keep, per score kind, three values per time slice; score
// messages whose word count does not match their mask and slices, or that add a
// slice out of order, are logged and change nothing.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "engine/agent/agent.h"

struct CharMorale : THashKeyVal<uint32_t> {  // keyed by agent
  THashLink<CharMorale> link;
  uint32_t value;
};
using CharMoraleStore = THashTableDeclare<CharMorale, THashKeyVal<uint32_t>, &CharMorale::link>;

void MoraleSet(uint32_t agent, uint32_t value);  // 0x9B
uint32_t MoraleGet(uint32_t agent);
void MoraleStoreClear();

constexpr uint32_t CHAR_OBSERVER_PERIOD_MS = 5000;

struct CharObserverTeam {
  float weight;
  uint32_t teamToken;
};

class ObserverState : public CAgentTimer {
 public:
  enum : uint32_t { TIMER_UPDATE = 1 };
  void OnTimer() override;

  TArray<CharObserverTeam> teams{32};  // sorted by team token between updates
  uint32_t timerFlags = 0;
  uint32_t timerTime = 0;  // synchronised agent time
  uint32_t focusAgent = 0;
  uint32_t focusMarker = 0;
};

void ObserverSetFocusAgent(uint32_t agent);  // 0xAB
// 0xAC: false (logged, nothing changed) for a marker the context does not hold.
bool ObserverSetFocusPoint(uint32_t markerId);
void ObserverUpdate();
void ObserverReset();
const ObserverState* ObserverGet();

constexpr unsigned CHAR_SCORE_COLUMNS = 3;
// Slice counts from the server are refused from here on.
constexpr uint32_t CHAR_SCORE_SLICE_LIMIT = 0x10000;

struct CharScoreSlice {
  uint32_t value[CHAR_SCORE_COLUMNS];
};

struct CharScoreStore {
  TArrayArray<CharScoreSlice> kinds;
  uint32_t m_timeSliceCount = 0;
};

void ScoreSetAll(uint32_t sliceCount, uint32_t kindMask, unsigned wordCount,
                 const uint32_t* words);  // 0xC0
void ScoreAddTimeSlice(uint32_t timeSlice, uint32_t kindMask, unsigned wordCount,
                       const uint32_t* words);  // 0xC1
// The next kind at or after *index with slices, advancing past it; 0 when none
// is left.
uint32_t ScoreEnumKinds(unsigned* index);
// Appends the column's value of every slice of the kind, in slice order.
void ScoreGetSeries(uint32_t kind, unsigned column, TArray<uint32_t>* out);
uint32_t ScoreGetSliceCount();

struct CharCliContext;
void CharObserveCreate(CharCliContext* context);
// Frees the morale records, the observer (its timer cancelled) and the scores.
void CharObserveFree(CharCliContext* context);
