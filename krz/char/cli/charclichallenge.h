// Challenges (the quests of the quest log, each with texts, a marker and a
// map), the tracked challenge, the completed set, the mission log and a list of
// texts. The server fills them; the quest log and the maps read them and send
// the requests here. A missing or refused text reads as the empty string.
//
// Messages about a challenge without a record are logged and dropped; ids at
// or above CHAR_CHALLENGE_COMPLETED_LIMIT are not set in the completed set (one
// message could otherwise grow it to 512 MiB).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/types.h"
#include "krz/char/charclinotice.h"

constexpr uint32_t CHAR_CHALLENGE_FLAG_DESC_FILLED = 1;
constexpr uint32_t CHAR_CHALLENGE_FLAG_MARKER = 2;
constexpr uint32_t CHAR_CHALLENGE_MAP_NONE = 877;
// The completed set as the server replaces it: 64 words.
constexpr uint32_t CHAR_CHALLENGE_COMPLETED_LIMIT = 64 * 32;
constexpr uint32_t CHAR_CHALLENGE_NONE = 0xFFFFFFFF;

struct CharChallenge {
  uint32_t id;
  uint32_t flags;
  wchar* name;  // owned coded strings, null when absent
  wchar* description;
  wchar* third;
  uint32_t value;
  CharMapPosition marker;
  uint32_t map;
  wchar* objective1;
  wchar* objective2;
  bool operator<(const CharChallenge& other) const { return id < other.id; }
};

struct CharMissionLogEntry {
  uint32_t id;
  wchar* name;  // owned coded string, null when absent
  uint32_t flags;
  bool operator<(const CharMissionLogEntry& other) const { return id < other.id; }
};

struct CharTextListEntry {
  uint32_t value;
  wchar* text;  // owned coded string, null when absent
};

struct CharChallengeStore {
  TSortedArray<CharChallenge> challengeSortArray{4};
  uint32_t tracked = 0;
  CBitArray completed;
  TSortedArray<CharMissionLogEntry> missionLog{21};
  TArray<CharTextListEntry> textList{32};
};
struct CharCliContext;
// The reset: challenges (tracked 0), the text list and the mission log; the
// completed set survives.
void CharCliChallengeReset(CharCliContext* context);
void CharCliChallengeFree(CharCliContext* context);
void CharCliMissionLogFree(CharCliContext* context);

// --- server messages
void CharCliChallengeAdd(uint32_t id, const CharMapPosition& marker, uint32_t map, uint32_t flags,
                         const wchar* name, const wchar* description, const wchar* third,
                         uint32_t value);  // 0x48
void CharCliChallengeAddInfo(uint32_t id, uint32_t flags, const wchar* name,
                             const wchar* description, const wchar* third, uint32_t value);  // 0x4F
void CharCliChallengeSetDetails(uint32_t id, const wchar* objective1,
                                const wchar* objective2);                                    // 0x4B
void CharCliChallengeSetText2(uint32_t id, const wchar* text);                               // 0x53
void CharCliChallengeSetMarker(uint32_t id, const CharMapPosition& marker, uint32_t map);    // 0x4C
void CharCliChallengeSetPosition(uint32_t id, const CharMapPosition& marker, uint32_t map);  // 0x50
void CharCliChallengeSetActivePosition(uint32_t id, const CharMapPosition& marker,
                                       uint32_t map);                         // 0x52
void CharCliChallengeRemove(uint32_t id);                                     // 0x51
void CharCliChallengeComplete(uint32_t id);                                   // 0x49
void CharCliChallengeSetCompleted(unsigned byteCount, const uint8_t* bytes);  // 0x4A
void CharCliMissionLogAdd(uint32_t id, uint32_t flags, const wchar* name);    // 0xBA
void CharCliMissionLogMark(uint32_t id);                                      // 0xBB
void CharCliMissionLogSetText(uint32_t id, const wchar* name);                // 0xBC
void CharCliTextListAdd(const wchar* text, uint32_t value);                   // 0xB8
void CharCliTextListReset();                                                  // 0xB9
void CharCliLogClear();                                                       // 0xAA

// --- queries and requests of the UI (their callers pass ids they listed)
struct CharChallengeInfo {
  const wchar* name;
  const wchar* description;
  uint32_t flags;
};
struct CharChallengeDetails {
  const wchar* objective1;
  const wchar* objective2;
  const wchar* third;
  uint32_t value;
};
struct CharMissionLogInfo {
  const wchar* name;
  uint32_t flags;
};
// The next challenge id in id order; CHAR_CHALLENGE_NONE at the end.
uint32_t CharCliChallengeEnum(unsigned* index);
CharChallengeInfo CharCliChallengeGetInfo(uint32_t id);
bool CharCliChallengeGetDetails(uint32_t id, CharChallengeDetails* out);
// Each out may be null.
bool CharCliChallengeGetActive(uint32_t* outId, CharMapPosition* outMarker, uint32_t* outMap);
const CBitArray* CharCliGetCompletedChallenges();
void CharCliChallengeAbandon(uint32_t id);
void CharCliChallengeRequestInfo(uint32_t id);
void CharCliChallengeSetActive(uint32_t id);
void CharCliChallengeClearActive();
uint32_t CharCliMissionLogEnum(unsigned* index);
CharMissionLogInfo CharCliMissionLogGet(uint32_t id);
bool CharCliTextListEnum(unsigned* index, const wchar** outText, uint32_t* outValue);
