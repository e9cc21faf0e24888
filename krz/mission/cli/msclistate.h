// The mission client's tables that the mission and tournament windows show:
// the clock and the progress bars (mscliclock, mscliprogress), the feat lists
// (msclifeat), the observable games (mscliobserve) and the tournaments
// (msclitourn). Private to the client: members of its context, filled by the
// channel-0 rows of msclimsg through the message bodies below and emptied by
// the client's reset. Bodies never assert on server data: what breaks the
// rules is refused with ModCliRefuse's line.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "krz/mission/missioncli.h"

// An owned copy of a server text; empty reads as none where a text may be absent.
using MissionText = std::u16string;
inline const wchar* MissionTextOrNull(const MissionText& text) {
  return text.empty() ? nullptr : text.c_str();
}

// ---------------------------------------------------------------- clock

enum : uint32_t { MISSION_CLOCK_RUNNING = 0x4 };
struct MissionClock {
  uint32_t limit;  // ms, 0 counts up without limit
  uint32_t time;   // running: the ms clock at the start; stopped: the elapsed ms
  uint32_t flags;  // bits 0 and 1 from the server, MISSION_CLOCK_RUNNING
  MissionText text;
};
// A running or stopped timer's reading against its limit (the clock and the
// timed score slots): elapsed without a limit, else what is left, 0 at the end.
uint32_t MissionTimerReading(uint32_t limit, uint32_t time, bool running);

void MissionClockRemove();                                               // 0x17d
void MissionClockCorrect(uint32_t elapsed);                              // 0x17e
void MissionClockStart(const wchar* text, uint32_t flags, uint32_t elapsed,
                       uint32_t limit);                                  // 0x17f
void MissionClockStop(uint32_t elapsed);                                 // 0x180
void MissionClockSetText(const wchar* text, uint32_t flag);              // 0x181

// ---------------------------------------------------------------- progress bars

struct MissionBar {
  uint32_t id;
  int32_t value;
  float rate;
  float fraction;
  uint32_t fillColor;
  uint32_t borderColor;
  MissionText text;
  MissionText text2;
};
struct MissionBarTable {
  std::array<std::unique_ptr<MissionBar>, MISSION_PROGRESS_BARS> byId;
  std::vector<uint32_t> order;  // ids in order of creation
};
// The bodies: null when taken, else the reason of the refusal.
const char* MissionBarAdd(uint32_t id, const wchar* text, const wchar* text2, uint32_t value,
                          float rate, float fraction, uint32_t fill, uint32_t border);  // 0x19e
const char* MissionBarRemove(uint32_t id);                                             // 0x19f
const char* MissionBarUpdate(uint32_t id, uint32_t value, float rate, float fraction,
                             uint32_t fill, uint32_t border);                          // 0x1a0
const char* MissionBarSetTexts(uint32_t id, const wchar* text, const wchar* text2);  // 0x1a1

// ---------------------------------------------------------------- feats

struct MissionFeatEntry {
  MissionFeat pub;
  std::vector<wchar> block;  // the main text, then each item text, each terminated
};
struct MissionFeatGroup {
  uint32_t group;
  uint32_t subgroup;
  bool complete;
  uint32_t completeTime;  // ms clock at completion
  std::vector<std::unique_ptr<MissionFeatEntry>> entries;  // by index, null gaps
};
// At most MODCLI_LIST_LIMIT groups and as many entries over all groups: an
// entry of a new group or at a new index beyond either is refused.
struct MissionFeatTable {
  std::unordered_map<uint32_t, MissionFeatGroup> groups;  // by (group << 16) | subgroup
  size_t entries = 0;  // the entries of every group (not the gaps)
};
// 0x190: items holds count texts of the message.
void MissionFeatAdd(uint32_t group, uint32_t value, uint32_t subgroup, uint32_t index,
                    uint32_t value2, const wchar* text, unsigned count, const wchar* const* items);
void MissionFeatComplete(uint32_t group, uint32_t subgroup);  // 0x191

// ---------------------------------------------------------------- observable games

struct MissionObserveRecord {
  MissionObservedGame pub;
  std::vector<wchar> names;  // both teams' names, each terminated
};
// One team item of 0x19b.
struct MissionObserveTeamItem {
  uint32_t flags, color;
  uint32_t cape[7];
  const wchar* name;
};
struct MissionObserveTable {
  std::vector<std::unique_ptr<MissionObserveRecord>> list;  // arrival order
  std::unordered_map<uint32_t, MissionObserveRecord*> byKey;  // the first of a key
  std::vector<std::unique_ptr<MissionObserveRecord>> pending;
};
void MissionObserveQueue(uint32_t key, uint32_t mapId, uint32_t minutes, const uint32_t bytes[3],
                         unsigned teams, const MissionObserveTeamItem* items);  // 0x19b
void MissionObserveCommit();                                                     // 0x19c
void MissionObserveFree(MissionObserveTable* table);

// ---------------------------------------------------------------- tournaments

struct MissionRoundRecord {
  uint32_t requestTime;  // ms clock of the last request, 0 none
  uint32_t value;
  std::vector<MissionTournamentParty> parties;
};
struct MissionTournamentRecord {
  MissionTournament pub;
  std::map<uint32_t, MissionRoundRecord> rounds;  // by round number
};
using MissionTournamentTable = std::map<uint32_t, std::unique_ptr<MissionTournamentRecord>>;
struct MissionRegistration {
  uint32_t key;  // a tournament id
  uint32_t type;
  uint32_t value;
  wchar name[MISSION_TOURNAMENT_NAME_CHARS];
};
struct MissionTournamentState {
  MissionTournamentTable tables[2];
  unsigned shown;    // the table the API reads
  unsigned filling;  // the table messages write; differs from shown during a batch
  bool reminderShown;
  std::vector<MissionRegistration> registrations;
  std::vector<MissionTournamentParty> pendingParties;
  bool IsBatching() const { return shown != filling; }
};
// Message 0x170's fields f1..f23 as the packed record's words.
constexpr unsigned MISSION_TOURNAMENT_FIELDS = 23;
void MissionTournamentBegin();                                             // 0x16e
void MissionTournamentEnd();                                               // 0x16f
void MissionTournamentAdd(const uint32_t fields[MISSION_TOURNAMENT_FIELDS]);  // 0x170
void MissionTournamentRemove(uint32_t id);                                 // 0x171
void MissionTournamentClearRounds(uint32_t id);                            // 0x172
void MissionTournamentReplace(const uint32_t fields[MISSION_TOURNAMENT_FIELDS]);  // 0x173
void MissionRegistrationAdd(uint32_t key, uint32_t type, uint32_t value,
                            const wchar* name);                              // 0x174
void MissionRegistrationRemove(uint32_t key, uint32_t type);                 // 0x175
void MissionRegistrationUpdate(uint32_t key, uint32_t type, uint32_t value,
                               const wchar* name);                           // 0x176
// 0x177: the party record as the message gives it (opponent 0xffff: none).
void MissionTournamentQueueParty(uint32_t id, const wchar* name, const wchar* tag,
                                 uint32_t opponent, const uint32_t values[15], uint32_t status);
void MissionTournamentRound(uint32_t tournament, uint32_t round, uint32_t value);  // 0x178
void MissionTournamentFree(MissionTournamentState* state);
// Tests: the reminder reads this map type instead of the current map's
// (UINT32_MAX restores the current map's).
void MissionTournamentSetMapTypeForTest(uint32_t mapType);

// The tables of the context (members of MissionCliContext).
struct MissionCliTables {
  std::optional<MissionClock> clock;
  MissionBarTable bars;
  MissionFeatTable feats;
  MissionObserveTable observe;
  MissionTournamentState tournaments;
};
// Empties every table (the client's reset).
void MissionCliTablesFree(MissionCliTables* tables);
