// The character client's context and records, shared by the client's sources
// and its tests.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "base/rtl/array.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charcliattrib.h"
#include "krz/char/cli/charclibuff.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/char/cli/charclimap.h"
#include "krz/char/cli/charcliobserve.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/char/cli/charclistats.h"
#include "krz/char/cli/charclitext.h"
#include "krz/char/cli/charclivalue.h"

class CCharacter;

constexpr unsigned CHAR_CLASS_WORDS = 8;

// Class data word 4: the class flags.
constexpr unsigned CHAR_CLASS_WORD_FLAGS = 4;
constexpr unsigned CHAR_CLASS_WORD_COLOR = 2;
constexpr unsigned CHAR_CLASS_WORD_LOOK = 3;
constexpr unsigned CHAR_CLASS_WORD_7 = 7;

// A list of u32 ids inside a record (records are moved as raw bytes, so no
// owning array type): grows by `chunk` entries, released with CharIdListFree.
struct CharIdList {
  uint32_t* data;
  unsigned count;
  unsigned alloc;
};
void CharIdListAdd(CharIdList* list, uint32_t id, unsigned chunk);
// Removes entry index; the last entry takes its place.
void CharIdListRemoveAt(CharIdList* list, unsigned index);
// Exactly count entries copied from ids.
void CharIdListSet(CharIdList* list, unsigned count, const uint32_t* ids);
void CharIdListFree(CharIdList* list);

struct CharMonsterClass {
  uint32_t data[CHAR_CLASS_WORDS];
  wchar* name;              // owned coded string, null when absent
  CharIdList partIds;  // sized exactly
};

struct CharGroup {
  uint32_t leader;
  uint32_t value;
  CharIdList members;  // player ids (growth 64)
};

struct CharPlayer {
  uint32_t agent;
  uint32_t data[CHAR_CLASS_WORDS];
  wchar* codedName;  // owned
  wchar* name;       // owned literal name
  uint32_t leader;   // the player id whose group this player is in
  uint32_t value;    // message 0xF3
  CharGroup group;   // the group this player leads
};

struct CharAgentRecord {
  uint32_t dialog;
  uint32_t buttons[5];
  uint32_t labels[5];
  uint32_t classWord7;
  uint32_t color;  // used when its top byte is non-zero
  wchar* name;     // owned coded string
};

struct CharDisplayRecord {
  uint32_t agent;
  uint32_t teamToken;
  uint32_t classId;
  bool operator<(const CharDisplayRecord& other) const { return agent < other.agent; }
};

struct CharAgentLink {
  uint32_t key;
  uint32_t value;
};

// The last position sent to the server: {x, y} start at +infinity.
struct CharSentPosition {
  float x, y;
  uint32_t plane;
  uint32_t extra;
};

struct CharCliContext {
  CharAccountInfo* acctNameData = nullptr;
  TSortedArray<CharDisplayRecord> display{21};
  uint32_t clientFlags = 0;
  TSortedArray<uint32_t> trackedAgents{64};
  TArray<CharAgentLink> agentLinks{32};
  uint32_t localPlayerId = 0;
  CCharacter* playerControlledChar = nullptr;
  wchar* localPlayerName = nullptr;  // owned coded name
  CharSentPosition lastSentPosition = {};
  uint32_t playerTeamToken = 0;
  TArray<CharAgentRecord> agents{4};
  TArray<CharMonsterClass> monsterClasses{5};
  TArray<CharPlayer> players{3};
  // Growing player getters that have logged a refused id (bit per getter:
  // 1 CharCliPlayerGetAgent, 2 CharCliPlayerGetData); each logs once.
  uint32_t playerReadsRefused = 0;
  TArray<CCharacter*> characters{16};  // creation order
  CharAttribStores attribStores;
  CharMapStore map;
  CharStatsStore stats;
  CharBuffStore buffs;
  CharMoraleStore morale;
  ObserverState* observer = nullptr;
  CharScoreStore scores;  // the reset leaves it alone: the next 0xC0 replaces it
  CharChallengeStore challenges;
  CharSkillStore skills;
  CharHeroStore heroes;
  CharValueStore values;
  CharTextStore text;  // pending texts, accumulated lists, preload and score lists
  // The played character's chapter (CharCliSetSummaryWord); the reset keeps it.
  uint32_t summaryChapter = 0;
  bool summaryChapterKnown = false;
  // What the standing and party queries answer (valid until their next call).
  uint32_t standingRecord[2] = {};
  uint32_t partyRecord[2] = {};
};

// The state of agent in an array of state pointers sorted by their agent
// member, or null; *index is where it is or would go.
template <class T>
T* CharAgentStateFind(TArray<T*>& states, uint32_t agent, unsigned* index) {
  unsigned low = 0, high = states.Count();
  while (low < high) {
    unsigned mid = low + (high - low) / 2;
    if (states[mid]->agent < agent)
      low = mid + 1;
    else
      high = mid;
  }
  *index = low;
  return low < states.Count() && states[low]->agent == agent ? states[low] : nullptr;
}

// One agent-view entry for the agent with the given arguments.
void CharCliViewEvent(uint32_t entry, uint32_t agent, std::initializer_list<AvCharEventArg> args);
inline AvCharEventArg CharArgU(uint32_t value) { return AvCharEventArg{.u = value}; }
inline AvCharEventArg CharArgF(float value) { return AvCharEventArg{.f = value}; }

// The current thread's context (asserts that there is one).
CharCliContext* CharCliGetContext();

void CharCliResetSentPosition(CharCliContext* context);

// Record lifetimes (charclirec.cpp).
void CharCliRecordsFree(CharCliContext* context);
wchar* CharCliKeepCoded(const wchar* coded, const char* op, const char* what, uint64_t id);
// Grows the per-agent records to hold agent; false for an id the agents refuse.
bool CharCliAgentGrow(CharCliContext* context, uint64_t agent);
void CharCliAgentRecordClear(CharAgentRecord* record);
// Eight zero words for a class without a record.
const uint32_t* CharCliMonsterClassData(CharCliContext* context, uint32_t index);
// The agent's team token; 0 for an agent the agents do not know.
uint32_t CharCliAgentTeamToken(uint32_t agent);
// Releases every member and deletes the character objects still listed.
void CharCliContextDestroy(CharCliContext* context);
