// Statistics, faction values, titles with their tiers, and votes: numbers about
// the player's character that the attribute, faction, title and store windows
// show. Statistic deltas change the running sum at once; the confirmed values
// follow in a flush queued behind the agent view's actions, so the windows see
// a change after the effects already shown.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr unsigned CHAR_STATS = 15;
constexpr unsigned CHAR_STATS_VIS = 8;
constexpr unsigned CHAR_FACTIONS = 4;
constexpr unsigned CHAR_VOTES = 6;
constexpr unsigned CHAR_TITLE_WORDS = 8;

struct CharStat {
  uint32_t sum;
  uint32_t confirmed;
};

struct CharTitle {
  uint32_t data[CHAR_TITLE_WORDS];  // word 1 is the title's value
  wchar* name;                      // owned coded strings, null when absent
  wchar* description;
};

struct CharTier {
  uint32_t flags;  // bit 0: the number is shown in tenths
  uint32_t number;
  wchar* name;  // owned coded string, null when absent
};

struct CharStatsStore {
  CharStat stat[CHAR_STATS] = {};
  uint32_t pendingStat = 0;  // scheduled flushes, 0 or 1
  uint32_t visibility = 0;
  uint32_t faction[CHAR_FACTIONS] = {};
  TArray<CharTitle> titles{6};
  TArray<CharTier> tiers{21};
  uint32_t vote[2] = {};
};
struct CharCliContext;
// The reset (the tiers survive it).
void CharCliStatsReset(CharCliContext* context);
void CharCliStatsFree(CharCliContext* context);

void CharCliStatsSet(const uint32_t values[CHAR_STATS]);  // 0xE8
void CharCliStatAdd(uint32_t stat, int32_t delta);        // 0xED
// The deferred flush (run through the agent view's action queue).
void CharCliStatsFlush();
uint32_t CharCliGetStat(uint32_t stat);
uint32_t CharCliGetStatBalance();
void CharCliStatsVisSet(uint32_t bits, uint32_t mask);  // 0xEE
bool CharCliIsStatVisible(uint32_t vis);
uint32_t CharCliGetStatsVisibility();

void CharCliFactionSet0(uint32_t value);  // 0xE9 .. 0xEC
void CharCliFactionSet1(uint32_t value);
void CharCliFactionSet2(uint32_t value);
void CharCliFactionSet3(uint32_t value);
uint32_t CharCliGetFaction0();
uint32_t CharCliGetFaction1();
uint32_t CharCliGetFaction2();
uint32_t CharCliGetFaction3();

void CharCliTitleSet(uint32_t title, const uint32_t data[CHAR_TITLE_WORDS], const wchar* name,
                     const wchar* description);             // 0xF5
void CharCliTitleSetValue(uint32_t title, uint32_t value);  // 0xF4
// The next title with a non-zero value; 0xFFFFFFFF at the end.
uint32_t CharCliTitleEnum(unsigned* index);
// Null beyond the count: callers ask for titles the character may lack.
const CharTitle* CharCliTitleGet(uint32_t title);
const wchar* CharCliTitleGetName(uint32_t title);
const wchar* CharCliTitleGetDesc(uint32_t title);
uint32_t CharCliTitleGetValue(uint32_t title);
void CharCliTierSet(uint32_t tier, uint32_t flags, uint32_t number, const wchar* name);  // 0xF2
const CharTier* CharCliTitleTierGet(uint32_t tier);
// A scratch coded string of the number (in tenths when flags bit 0).
const wchar* CharCliTierFormat(uint32_t flags, uint32_t number);
// The tier's name, with its number when asked (sexFlag chooses the form);
// null for a tier without a name.
const wchar* CharCliTierGetName(uint32_t tier, bool sexFlag, bool withNumber);

void CharCliVoteSetCounts(uint32_t value0, uint32_t value1);  // 0xFB
void CharCliVoteStart(const wchar* text, uint32_t value);     // 0xFC
uint32_t CharCliVoteGetCount0();
uint32_t CharCliVoteGetCount1();
// The mission's two tallies, the two values notice 0x1000006C announces: the
// first (value 0) is the count still to go, the second (value 1) the count
// reached; the mission icon of the effect windows shows them.
uint32_t CharCliGetMissionTally1();
uint32_t CharCliGetMissionTally2();
void CharCliSendVote(const wchar* text, uint32_t vote);
