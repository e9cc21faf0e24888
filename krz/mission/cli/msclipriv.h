// The mission client's context (module slot 17) and the calls between its
// files; private to the client.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "krz/mission/cli/msclistate.h"
#include "krz/mission/missioncli.h"
#include "krz/mission/msnscore/msnscore.h"
#include "krz/mission/msnteam/msnteam.h"

// State flags.
enum : uint32_t {
  MISSION_STATE_PVP = 0x001,
  MISSION_STATE_CANCEL_16 = 0x002,
  MISSION_STATE_CANCEL_15 = 0x004,
  MISSION_STATE_REFRESH = 0x008,
  MISSION_STATE_DEFERRED = 0x010,
  MISSION_STATE_CONNECTING = 0x020,
  MISSION_STATE_CONNECTED = 0x040,
  MISSION_STATE_DESCRIBED = 0x080,
  MISSION_STATE_REQUEST = 0x200,
};
// Player flags.
enum : uint32_t {
  MISSION_PLAYER_FLAG_1 = 0x01,
  MISSION_PLAYER_CONNECTED = 0x02,
  MISSION_PLAYER_DEVELOPER = 0x04,
  MISSION_PLAYER_GAME_MASTER = 0x08,
  MISSION_PLAYER_OBSERVER = 0x10,
};

constexpr unsigned MISSION_CONFIG_NAME_CHARS = 128;
constexpr unsigned MISSION_CONFIG_STRING_CHARS = 256;
// Entries per configuration table: further names are refused with a log line.
constexpr unsigned MISSION_CONFIG_MAX_ENTRIES = 1024;
// The assembled text of 0x1ad keeps at most this many characters.
constexpr unsigned MISSION_TEXT_MAX_CHARS = 65536;

struct MissionConfigEntry {
  uint32_t hash;
  char* name;
  uint32_t value;
  wchar* text;  // the string table only (null: none)
};

// The last connection request: kind 1 the character's map, 2 a district, 3 a
// redirect.
struct MissionConnectRequest {
  uint32_t kind;
  uint32_t gameType;
  uint32_t mapId;
  uint8_t district[16];
  int32_t territory;
  uint32_t districtNumber;
  int32_t language;
  uint32_t flag;
};

// A map connection: pending or deferred.
struct MissionMapConnection {
  uint32_t value;
  uint32_t mapId;
  uint32_t flag;
  uint8_t target[MISSION_TARGET_BYTES];
  uint32_t value1;
  uint32_t guildValue;
  uint32_t value2;
};

struct MissionCliContext {
  uint32_t chapterMasks[4];
  uint8_t characterGuid[16];
  wchar characterName[MISSION_NAME_CHARS];
  TArray<MissionConfigEntry> config[3];  // integer table 1, string table, integer table 2
  // Manifest download state (the manifests' issue fills the rest).
  uint32_t manifestPhase;
  uint32_t manifestType;
  uint32_t manifestMapId;
  uint32_t stateFlags;
  MissionConnectRequest lastRequest;
  MissionMapConnection pending;
  MissionMapConnection deferred;
  int32_t districtNumber;
  uint32_t districtLanguage;
  uint32_t mapId;
  uint32_t ownMapId;
  uint32_t map;
  uint32_t ownMap;
  uint32_t observeRequestTime;
  TArray<wchar> text;  // the assembled text (no terminator kept)
  bool textDropLogged;
  uint32_t playerFlags;
  uint32_t playerId;
  int64_t serverTimeOffset;
  uint32_t summaryValue;
  uint32_t announcementNumber;
  MissionTeamTable team;
  MissionCliTables tables;  // clock, bars, feats, observable games, tournaments
  MissionScoreTable scores;
  wchar accountName[MISSION_ACCOUNT_NAME_CHARS];
};

// The current thread's context (asserts that the slot is filled).
MissionCliContext* MissionCliGetContext();

// --- mscliapi: the map record words of a map id below 877
uint32_t MissionCliMapWord(uint32_t mapId, unsigned word);

// --- mscligame: the map side
// Map description (0x197) and its share of 0x1a2.
void MissionCliDescribeMap(uint32_t playerId, uint32_t mapId, uint32_t mapKind,
                           uint32_t district, uint32_t language, uint32_t observe);
void MissionCliOnPvpMode();  // 0x187
void MissionCliReadyCheck();
// The languages message 0x8f carries for the "Language" and "LanguageAudio"
// preferences: 0 for a text language above 10 or of 7, and for an audio
// language the client does not offer.
void MissionCliReadyLanguages(uint32_t language, uint32_t audio, uint32_t* outLanguage,
                              uint32_t* outAudio);
// Map load: 0x193 (flag true) and 0x1a2 (flag false).
void MissionCliLoadMap(uint32_t mapFileId, uint32_t mapId, uint32_t mapKind, float x, float y,
                       uint32_t facing, uint32_t connectFlags, const uint8_t serverTime[8],
                       bool flag);
void MissionCliErrorRedirect(uint32_t mapId);  // 0x18f
// Its body for the map's type: a type without a game type is logged and
// redirects nowhere.
void MissionCliRedirectMapType(uint32_t mapId, uint32_t mapType);
// 0x1a3.
void MissionCliConnectOther(const uint8_t target[MISSION_TARGET_BYTES], uint32_t value,
                            int32_t territory, uint32_t mapId, uint32_t flag, uint32_t value2);
void MissionCliStartRefresh();  // 0x18c
void MissionCliStartMapConnection(const MissionMapConnection& connection, uint32_t noticeValue);
// The posted-result handler's body: code, payload and its byte count.
void MissionCliOnPosted(uint32_t code, const void* data, uint32_t bytes);
// Writes (or, when it must not be kept, deletes) the reconnect record.
void MissionCliWriteReconnectRecord();

// The reconnect record (file 11), exactly 73 bytes, little-endian.
constexpr uint32_t MISSION_RECONNECT_FILE = 11;
constexpr unsigned MISSION_RECONNECT_BYTES = 73;
struct MissionReconnectRecord {
  uint32_t build;
  uint32_t value;
  uint32_t mapId;
  uint32_t flag;
  uint8_t target[MISSION_TARGET_BYTES];
  uint32_t value1;
  uint32_t value2;
  uint8_t guid[16];
  uint32_t minutes;
};
void MissionReconnectEncode(const MissionReconnectRecord& record,
                            uint8_t bytes[MISSION_RECONNECT_BYTES]);
// Whether the bytes are a valid record now (all zero in *record otherwise).
bool MissionReconnectDecode(const uint8_t* bytes, unsigned count, MissionReconnectRecord* record);

// --- mscliman: the manifest side (the manifests' issue builds them)
void MissionCliManifestStop();
void MissionCliFillSkillFiles();

// --- the module reset after a lost connection: eight resets in this order
// (account, cinematic, comm, party, character, item, guild, trade). Tests
// replace the table with recorders; null restores it.
using MissionCliResetProc = void (*)();
constexpr unsigned MISSION_RESETS = 8;
void MissionCliSetResetTableForTest(const MissionCliResetProc* table);
void MissionCliModuleReset();
// The connect hooks of a completed map connection (account, guild), the same way.
constexpr unsigned MISSION_CONNECT_HOOKS = 2;
void MissionCliSetConnectHooksForTest(const MissionCliResetProc* hooks);

// --- mscliapi: configuration (table 0 integer 1, 1 strings, 2 integer 2);
// false when the table is full
bool MissionCliConfigSet(unsigned table, const char* name, uint32_t value, const wchar* text);

// --- msclimsg: senders of the map side
void MissionCliSendEmpty(uint32_t msgId);  // 0x87, 0x8a
void MissionCliSendLoaded(const uint8_t identity[16]);  // 0x8e
void MissionCliSendReady(uint32_t language, uint32_t audioLanguage);  // 0x8f
// Requests of the feats, observable games and tournaments.
void MissionCliSendFeatRequest(uint32_t group, uint32_t subgroup);          // 0x8b
void MissionCliSendObserve(uint32_t key);                                   // 0x8c
void MissionCliSendRoundRequest(uint32_t tournament, uint32_t round, uint32_t value);  // 0x94
