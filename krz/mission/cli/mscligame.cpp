// The mission client's map side: the connection requests, the connection
// API's posted results (codes 29, 30 and 31), the module reset after a lost
// connection, the map description and load, the ready check, redirects and
// the reconnect record.
#include <cmath>
#include <numbers>

#include "base/rtl/assert.h"
#include "base/rtl/crc32.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/event/event.h"
#include "engine/map/mapapi.h"
#include "krz/account/acctcli.h"
#include "krz/char/charcli.h"
#include "krz/cinematic/cinematiccli.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/guild/guildcli.h"
#include "krz/item/itemcli.h"
#include "krz/lang/langapi.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "krz/mission/modcli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcgamecmd.h"
#include "krz/net/cli/gcresults.h"
#include "krz/party/partycli.h"
#include "krz/pref/prapi.h"
#include "krz/trade/tradecli.h"

namespace {

constexpr const char* kClient = "MissionCli";
// The value preferences "Language" and "LanguageAudio".
constexpr unsigned kPrefLanguage = 10;
constexpr unsigned kPrefLanguageAudio = 11;
// Far shorter than kRecordMaxAgeMinutes, so a running refresh keeps the stored record young enough
// to be accepted.
constexpr float kRefreshSeconds = 60.0f;
// Stored as the record's first byte; MissionReconnectDecode refuses a different value.
constexpr uint32_t kRecordVersion = 1;
// The limit is inclusive: a record 10 minutes old is accepted, one of 11 is refused.
constexpr uint32_t kRecordMaxAgeMinutes = 10;
// The connection API's request kinds (low 16 bits).
constexpr uint32_t kKindConnectRequest = 15;
constexpr uint32_t kKindMapServer = 16;
constexpr uint32_t kGameTypeCharacter = 11;
// MissionCliConnectOther leaves the territory unchanged when it is given this value.
constexpr int32_t kTerritoryCurrent = -3;

// MissionCliModuleReset runs these in the order listed.
const MissionCliResetProc kResets[MISSION_RESETS] = {
    AccountCliReset, CinematicCliReset,   CommCliResetSentLines, PartyCliReset,
    CharCliContextReset, ItemCliReset,    GuildCliReset,         TradeCliReset,
};
// The loop count is fixed at MISSION_RESETS, so a table put in its place must have that many
// entries.
const MissionCliResetProc* s_resets = kResets;
const MissionCliResetProc kConnectHooks[MISSION_CONNECT_HOOKS] = {AccountCliOnConnect,
                                                                  GuildCliOnConnect};
const MissionCliResetProc* s_connectHooks = kConnectHooks;

// Writes the low byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02
// 01. Get32 reads the same order back.
void Put32(uint8_t* p, uint32_t value) {
  for (int n = 0; n < 4; ++n) p[n] = uint8_t(value >> (8 * n));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void NotifyEnded(uint32_t result, const uint8_t target[MISSION_TARGET_BYTES], uint32_t value) {
  MissionNoticeConnectEnded notice = {result, {}, value};
  memcpy(notice.target, target, MISSION_TARGET_BYTES);
  ModCliNotify(MISSION_NOTICE_CONNECT_ENDED, &notice);
}

// The reconnect record as stored, or all zero when it is not valid now.
bool ReadRecord(MissionReconnectRecord* record) {
  *record = {};
  unsigned error = 0;
  HFile file = FileOpenId(MISSION_RECONNECT_FILE, FILE_OPEN_READ, &error);
  if (!file) return false;
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  // The decode copies the fields out while the file is still locked, so the record holds no
  // pointer into the data. It also takes a null pointer and then reports an invalid record.
  bool valid = MissionReconnectDecode(static_cast<const uint8_t*>(data), bytes, record);
  FileUnlock(file, data);
  HandleClose(file);
  return valid;
}

// Adds its own next timer, so the rewriting goes on until the timer is cancelled, as OnGameClosed
// does.
void OnRefreshTimer(const EventInfo*, const EventTimerInfo*) {
  MissionCliWriteReconnectRecord();
  EventTimerAdd(kRefreshSeconds, OnRefreshTimer, 0);
}

// Splits a posted event into header and payload for MissionCliOnPosted. The payload size is the
// smaller of what the header states and what really follows it: with 28 bytes present, a stated
// 100 becomes 28 and a stated 20 stays 20.
void OnPostedEvent(const EventInfo* info, const void* data) {
  PostedEvent posted;
  if (info->bytes < sizeof(posted)) return;
  memcpy(&posted, data, sizeof(posted));
  uint32_t payload = info->bytes - uint32_t(sizeof(posted));
  if (posted.bytes < payload) payload = posted.bytes;
  MissionCliOnPosted(posted.code, static_cast<const uint8_t*>(data) + sizeof(posted), payload);
}

// The request fields every connection request carries.
void RequestGameServer(int32_t gameType, uint32_t mapId, uint32_t district, int32_t territory,
                       const uint8_t block[16], uint32_t value) {
  // The character's name and guid come from the context at the time of sending, so a repeated
  // request uses the current character.
  MissionCliContext* context = MissionCliGetContext();
  GcApiRequestGameServer(gameType, mapId, district, territory, context->characterName,
                         context->characterGuid, block, value);
}

// Rebuilds a map connection from the stored record. The notice value is 0 here, while a connection
// that follows a server's answer passes 1. The guild value is not in the record;
// MissionCliStartMapConnection fills it in.
void StartRecord(const MissionReconnectRecord& record) {
  MissionMapConnection connection = {};
  connection.value = record.value;
  connection.mapId = record.mapId;
  connection.flag = record.flag;
  memcpy(connection.target, record.target, MISSION_TARGET_BYTES);
  connection.value1 = record.value1;
  connection.value2 = record.value2;
  MissionCliStartMapConnection(connection, 0);
}

// Takes the answer to a game server request: on success it goes straight on to the map connection,
// otherwise it falls back, stays silent or reports the end. The map id is checked on success
// alone, before it is used for the MissionCliMapWord lookup.
void OnGameServer(MissionCliContext* context, const GcResultGameServer& r) {
  if (r.result == 0 && r.map >= CONST_MISSION_MAPS) {
    ModCliRefuse(kClient, GC_RESULT_CODE_GAME_SERVER, "map id");
    return;
  }
  // The cancel mark goes with the request, so that a later request can be cancelled in its turn.
  context->stateFlags &= ~(MISSION_STATE_REQUEST | MISSION_STATE_CANCEL_15);
  if (r.result == 0) {
    MissionMapConnection connection = {};
    connection.value = r.gameType;
    connection.mapId = r.map;
    connection.flag = MissionCliMapTypeFlag(MissionCliMapWord(r.map, 3));
    memcpy(connection.target, r.address.bytes, MISSION_TARGET_BYTES);
    connection.value1 = r.lastValue;
    // The flag given to MissionCliConnect travels on to the map connection; the other request
    // kinds pass 0.
    connection.value2 = context->lastRequest.kind == 1 ? context->lastRequest.flag : 0;
    MissionCliStartMapConnection(connection, 1);
    return;
  }
  // Result 20 falls back to game type 1 on map 0. The redirect stores kind 3 with map 0, so a
  // second result 20 fails this test and is reported below instead of going round again.
  if (r.result == 20 && (context->lastRequest.kind == 2 || context->lastRequest.mapId)) {
    MissionCliRedirect(1, 0, kTerritoryCurrent, 0, -1);
    return;
  }
  // Result 1 ends the request without a notice.
  if (r.result == 1) return;
  NotifyEnded(r.result, r.address.bytes, r.lastValue);
}

// Ends a connection attempt. The end is notified for success and failure alike, with the result
// telling them apart, and after that a deferred connection takes precedence over the ready check.
void OnConnectGame(MissionCliContext* context, const GcResultConnectGame& r) {
  context->stateFlags &= ~(MISSION_STATE_CONNECTING | MISSION_STATE_CANCEL_16);
  if (r.result == 0) {
    if (context->playerFlags & MISSION_PLAYER_CONNECTED)
      LogMsgA(2, "MissionCli: map connection completed while already connected");
    // Set before the hooks run, so they already see the player as connected. OnGameClosed and
    // MissionCliDisconnect reset the modules if this flag is set.
    context->playerFlags |= MISSION_PLAYER_CONNECTED;
    for (unsigned n = 0; n < MISSION_CONNECT_HOOKS; ++n) s_connectHooks[n]();
    MissionCliFillSkillFiles();
  }
  NotifyEnded(r.result, r.address.bytes, 0);
  if (context->stateFlags & MISSION_STATE_DEFERRED) {
    context->stateFlags &= ~MISSION_STATE_DEFERRED;
    // A copy is passed because MissionCliStartMapConnection takes a reference and reads it again
    // after its notice, whose receivers may change the context.
    MissionMapConnection deferred = context->deferred;
    MissionCliStartMapConnection(deferred, 1);
    return;
  }
  // One of the two bits MissionCliReadyCheck waits for. If the description came first, the ready
  // message goes out from here.
  context->stateFlags |= MISSION_STATE_CONNECTED;
  MissionCliReadyCheck();
}

void OnGameClosed(MissionCliContext* context, uint32_t result) {
  context->stateFlags |= MISSION_STATE_CONNECTED;
  // Must be decided before the refresh flag is cleared below. A lost connection with the refresh
  // running writes the record once more, so its age counts from now; other endings delete it.
  if (result == GC_RESULT_LOST && (context->stateFlags & MISSION_STATE_REFRESH))
    MissionCliWriteReconnectRecord();
  else
    MissionCliDeleteReconnectRecord();
  context->stateFlags &= ~MISSION_STATE_REFRESH;
  EventTimerCancel(OnRefreshTimer, 0);
  MissionNoticeValue notice = {result};
  // Goes out before the module reset, so receivers run while the context has not yet been reset.
  ModCliNotify(MISSION_NOTICE_CONNECTION_LOST, &notice);
  if (context->playerFlags & MISSION_PLAYER_CONNECTED) {
    MissionCliModuleReset();
    MissionCliGetContext()->playerFlags &= ~MISSION_PLAYER_CONNECTED;
  }
}

}  // namespace

// ---------------------------------------------------------------- the reset

void MissionCliSetResetTableForTest(const MissionCliResetProc* table) {
  // Null restores the built-in table. The pointer is kept, not the entries, so a test's table must
  // live until it is replaced.
  s_resets = table ? table : kResets;
}

void MissionCliSetConnectHooksForTest(const MissionCliResetProc* hooks) {
  s_connectHooks = hooks ? hooks : kConnectHooks;
}

// Stops the manifest and resets the mission context first, so both are done by the time the other
// modules' resets run.
void MissionCliModuleReset() {
  MissionCliManifestStop();
  MissionCliContextReset();
  for (unsigned n = 0; n < MISSION_RESETS; ++n) s_resets[n]();
}

// ---------------------------------------------------------------- requests

void MissionCliConnect(bool flag) {
  MissionCliContext* context = MissionCliGetContext();
  context->stateFlags |= MISSION_STATE_REQUEST;
  // Cleared as a whole so that no field of an earlier request kind remains. It is filled before
  // sending because OnGameServer and MissionCliRepeatConnect read it later.
  context->lastRequest = {};
  context->lastRequest.kind = 1;
  context->lastRequest.flag = flag ? 1 : 0;
  const uint8_t zero[16] = {};
  RequestGameServer(kGameTypeCharacter, 0, 0, kTerritoryCurrent, zero, 0);
}

// Asks by the 16-byte district block, leaving map and district number at 0. The block is kept in
// lastRequest so that the request can be repeated.
void MissionCliConnectDistrict(uint32_t gameType, const uint8_t district[16]) {
  MissionCliContext* context = MissionCliGetContext();
  context->stateFlags |= MISSION_STATE_REQUEST;
  context->lastRequest = {};
  context->lastRequest.kind = 2;
  context->lastRequest.gameType = gameType;
  memcpy(context->lastRequest.district, district, 16);
  RequestGameServer(int32_t(gameType), 0, 0, kTerritoryCurrent, district, uint32_t(-1));
}

// Asks for a map by game type, territory, district number and language. A language of -1 is sent
// as 0xffffffff.
void MissionCliRedirect(uint32_t gameType, uint32_t mapId, int32_t territory,
                        uint32_t districtNumber, int32_t language) {
  // Logged ahead of the assertion, so the values are on record if it fails. Just the low five bits
  // are tested: 18 is logged, while 33 is not, as 33 & 31 is 1.
  if ((gameType & 31) > 16) LogMsgA(2, "RedirectMission: %d %08x", mapId, gameType);
  ASSERTMSG(gameType < MISSION_GAME_TYPES, "gameType < GAME_TYPES");
  MissionCliContext* context = MissionCliGetContext();
  context->stateFlags |= MISSION_STATE_REQUEST;
  context->lastRequest = {};
  context->lastRequest.kind = 3;
  context->lastRequest.gameType = gameType;
  context->lastRequest.mapId = mapId;
  context->lastRequest.territory = territory;
  context->lastRequest.districtNumber = districtNumber;
  context->lastRequest.language = language;
  const uint8_t zero[16] = {};
  RequestGameServer(int32_t(gameType), mapId, districtNumber, territory, zero, uint32_t(language));
}

// Sends the last request again and returns its kind; with no request stored it sends nothing and
// returns 0.
uint32_t MissionCliRepeatConnect() {
  // A copy is needed: the functions called below clear lastRequest before they read their
  // arguments, so a district pointer into the context would point at zeros.
  const MissionConnectRequest last = MissionCliGetContext()->lastRequest;
  switch (last.kind) {
    case 1: MissionCliConnect(last.flag != 0); break;
    case 2: MissionCliConnectDistrict(last.gameType, last.district); break;
    case 3:
      MissionCliRedirect(last.gameType, last.mapId, last.territory, last.districtNumber,
                         last.language);
      break;
    default: break;
  }
  return last.kind;
}

// Cancels a map connection under way at most once: the mark set here stays until OnConnectGame
// receives the result.
uint32_t MissionCliCancelConnect() {
  MissionCliContext* context = MissionCliGetContext();
  if ((context->stateFlags & MISSION_STATE_CONNECTING) &&
      !(context->stateFlags & MISSION_STATE_CANCEL_16)) {
    context->stateFlags |= MISSION_STATE_CANCEL_16;
    GcApiCancelRequests(kKindMapServer);
  }
  return GcGameCmdGetState();
}

// Cancels both stages, first the game server request and then the map connection, and returns the
// connection state from the second step.
uint32_t MissionCliCancelRequests() {
  MissionCliContext* context = MissionCliGetContext();
  if ((context->stateFlags & MISSION_STATE_REQUEST) &&
      !(context->stateFlags & MISSION_STATE_CANCEL_15)) {
    context->stateFlags |= MISSION_STATE_CANCEL_15;
    GcApiCancelRequests(kKindConnectRequest);
  }
  return MissionCliCancelConnect();
}

void MissionCliGetConnectTarget(uint8_t target[MISSION_TARGET_BYTES]) {
  memcpy(target, MissionCliGetContext()->pending.target, MISSION_TARGET_BYTES);
}

void MissionCliRegisterConnectHandler() { EventHandlerRegister(EVENT_POSTED, OnPostedEvent, 0); }

// Unregisters first, so later posted results no longer reach this client. Deleting the record
// means there is nothing to reconnect to after a chosen disconnect.
void MissionCliDisconnect() {
  EventHandlerUnregister(EVENT_POSTED, OnPostedEvent);
  if (MissionCliGetContext()->playerFlags & MISSION_PLAYER_CONNECTED) MissionCliModuleReset();
  MissionCliDeleteReconnectRecord();
}

// ---------------------------------------------------------------- map connection

void MissionCliStartMapConnection(const MissionMapConnection& connection, uint32_t noticeValue) {
  MissionCliContext* context = MissionCliGetContext();
  // True when the map already loaded is the gather map being connected to and the connection's
  // flag is set: from gather map 5 to map 5 with flag 1 the notice carries 1, with flag 0 it
  // carries 0.
  bool sameMap = MapIsCreated() && uint32_t(MapGetId()) == connection.mapId &&
                 context->map == MISSION_MAP_GATHER && connection.flag;
  MissionNoticeMapConnect notice = {connection.mapId, sameMap ? 1u : 0u, noticeValue};
  ModCliNotify(MISSION_NOTICE_MAP_CONNECT, &notice);
  // The notice runs other code, so the context is fetched again before it is changed.
  context = MissionCliGetContext();
  context->stateFlags |= MISSION_STATE_CONNECTING;
  context->pending = connection;
  // Replaces whatever the caller left in this field with the guild client's current value.
  context->pending.guildValue = GuildCliGetConnectValue();
  EventSetMapId(connection.mapId);
  NetAddress address;
  // The raw bytes are copied over the address, which works only while both have the same size.
  static_assert(sizeof(address) == MISSION_TARGET_BYTES);
  memcpy(&address, connection.target, sizeof(address));
  GcApiConnectGame(connection.value, connection.mapId, &address, connection.value1,
                   context->pending.guildValue, connection.value2);
}

// Copies each result out of the payload once its length is checked. A payload that is too short is
// dropped, and bytes beyond the structure are ignored.
void MissionCliOnPosted(uint32_t code, const void* data, uint32_t bytes) {
  MissionCliContext* context = MissionCliGetContext();
  switch (code) {
    case GC_RESULT_CODE_GAME_SERVER: {
      GcResultGameServer r;
      if (bytes < sizeof(r)) return;
      memcpy(&r, data, sizeof(r));
      OnGameServer(context, r);
      return;
    }
    case GC_RESULT_CODE_CONNECT_GAME: {
      GcResultConnectGame r;
      if (bytes < sizeof(r)) return;
      memcpy(&r, data, sizeof(r));
      OnConnectGame(context, r);
      return;
    }
    case GC_NOTICE_GAME_CLOSED: {
      uint32_t result;
      if (bytes < sizeof(result)) return;
      memcpy(&result, data, sizeof(result));
      OnGameClosed(context, result);
      return;
    }
    default: return;
  }
}

// ---------------------------------------------------------------- map messages

void MissionCliDescribeMap(uint32_t playerId, uint32_t mapId, uint32_t mapKind,
                           uint32_t district, uint32_t language, uint32_t observe) {
  MissionCliContext* context = MissionCliGetContext();
  context->playerId = playerId;
  context->mapId = mapId;
  context->map = mapKind;
  context->districtNumber = int32_t(district);
  // Values at or above MISSION_LANGUAGE_NONE are stored as that one value.
  context->districtLanguage = language < MISSION_LANGUAGE_NONE ? language : MISSION_LANGUAGE_NONE;
  if (observe) {
    context->playerFlags |= MISSION_PLAYER_OBSERVER;
  } else {
    // Skipped for an observer, so ownMapId and ownMap keep naming the last map described without
    // observing.
    context->ownMapId = mapId;
    context->ownMap = mapKind;
  }
}

// Sets both bits together, so the ready check that follows already takes the PvP branch.
void MissionCliOnPvpMode() {
  MissionCliGetContext()->stateFlags |= MISSION_STATE_PVP | MISSION_STATE_DESCRIBED;
  MissionCliReadyCheck();
}

// Called from the connection side and the description side, so whichever comes second sends the
// ready message. In PvP mode that is an empty 0x87 without languages.
void MissionCliReadyCheck() {
  const MissionCliContext* context = MissionCliGetContext();
  const uint32_t ready = MISSION_STATE_CONNECTED | MISSION_STATE_DESCRIBED;
  if ((context->stateFlags & ready) != ready) return;
  if (context->stateFlags & MISSION_STATE_PVP) {
    MissionCliSendEmpty(0x87);
    return;
  }
  uint32_t language = 0, audio = 0;
  MissionCliReadyLanguages(PrefGetValue(kPrefLanguage), PrefGetValue(kPrefLanguageAudio),
                           &language, &audio);
  MissionCliSendReady(language, audio);
}

// Replaces unusable languages by 0. Text language 3 stays 3, while 7 and 11 become 0. The audio
// value reaches LangIsValid only when it is at most 10.
void MissionCliReadyLanguages(uint32_t language, uint32_t audio, uint32_t* outLanguage,
                              uint32_t* outAudio) {
  *outLanguage = language > 10 || language == 7 ? 0 : language;
  *outAudio = audio > 10 || !LangIsValid(audio) ? 0 : audio;
}

// Has the map loaded by the receiver of a notice and tells the server how it went: 0x8a for a
// missing file or a failed load, the loaded message for a success with flag set, and nothing for a
// success without it.
void MissionCliLoadMap(uint32_t mapFileId, uint32_t mapId, uint32_t mapKind, float x, float y,
                       uint32_t facing, uint32_t connectFlags, const uint8_t serverTime[8],
                       bool flag) {
  if (!mapFileId) {
    ModCliRefuse(kClient, flag ? 0x193 : 0x1a2, "map file");
    MissionCliSendEmpty(0x8a);
    return;
  }
  // Server time minus local time: 1000 against 900 gives 100, and a server that is behind gives a
  // negative offset. Stored before the notice so that receivers can use it.
  MissionCliGetContext()->serverTimeOffset =
      int64_t(ModCliLoad64(serverTime) - TimeGetFileTime());
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(mapFileId, path);
  // The receiver reports success by writing through the notice's pointer. If nobody does, it stays
  // 0 and counts as a failed load.
  uint32_t result = 0;
  // The facing byte is scaled so that 255 is a full turn: 0 gives 0, 255 gives 2 pi, and 64 gives
  // about 1.58 radians.
  MissionNoticeMapLoad notice = {path,
                                 mapId,
                                 mapKind,
                                 x,
                                 y,
                                 float(facing) * 2.0f * std::numbers::pi_v<float> / 255.0f,
                                 connectFlags,
                                 &result};
  ModCliNotify(MISSION_NOTICE_MAP_LOAD, &notice);
  if (!result) {
    // The map's expanded streams: a map that no window loaded keeps none.
    FileArchiveDeleteStream(nullptr, mapFileId, 1);
    FileArchiveDeleteStream(nullptr, mapFileId, 2);
    MissionCliSendEmpty(0x8a);
  } else if (flag) {
    uint8_t identity[16];
    GcApiGetAccountBlock(identity);
    MissionCliSendLoaded(identity);
  }
}

void MissionCliErrorRedirect(uint32_t mapId) {
  MissionCliRedirectMapType(mapId, MissionCliMapWord(mapId, 3));
}

// Works out the game type from the map type and asks for that map in the current territory. A type
// outside the valid range is logged and no request is made, which keeps the assertion in
// MissionCliRedirect from failing.
void MissionCliRedirectMapType(uint32_t mapId, uint32_t mapType) {
  bool flag = MissionCliMapTypeFlag(mapType);
  uint32_t gameType = MissionCliGetGameType(flag, mapType);
  if (gameType >= MISSION_GAME_TYPES) {
    LogMsgA(2, "OnErrorRedirect: ms%d mp%d", mapId, flag ? 1 : 0);
    return;
  }
  MissionCliRedirect(gameType, mapId, kTerritoryCurrent, 0, -1);
}

void MissionCliConnectOther(const uint8_t target[MISSION_TARGET_BYTES], uint32_t value,
                            int32_t territory, uint32_t mapId, uint32_t flag, uint32_t value2) {
  if (territory != kTerritoryCurrent) GcApiSetTerritory(territory);
  MissionMapConnection connection = {};
  connection.value = value;
  connection.mapId = mapId;
  connection.flag = flag;
  memcpy(connection.target, target, MISSION_TARGET_BYTES);
  // The value2 argument goes into the connection's value1; the connection's own value2 stays 0.
  connection.value1 = value2;
  MissionCliContext* context = MissionCliGetContext();
  if (!(context->stateFlags & MISSION_STATE_CONNECTING)) {
    MissionCliStartMapConnection(connection, 1);
    return;
  }
  // One connection runs at a time, so this one waits until OnConnectGame has the running one's
  // result. There is a single slot: a later call replaces the waiting connection.
  context->deferred = connection;
  context->stateFlags |= MISSION_STATE_DEFERRED;
}

// ---------------------------------------------------------------- reconnect record

void MissionReconnectEncode(const MissionReconnectRecord& record,
                            uint8_t bytes[MISSION_RECONNECT_BYTES]) {
  // The fields are packed without gaps, and the fixed offsets need a 24-byte target: 17 + 24 = 41,
  // where value1 starts. The guid fills 49 to 64 and the minutes 65 to 68.
  bytes[0] = uint8_t(kRecordVersion);
  Put32(bytes + 1, record.build);
  Put32(bytes + 5, record.value);
  Put32(bytes + 9, record.mapId);
  Put32(bytes + 13, record.flag);
  memcpy(bytes + 17, record.target, MISSION_TARGET_BYTES);
  Put32(bytes + 41, record.value1);
  Put32(bytes + 45, record.value2);
  memcpy(bytes + 49, record.guid, 16);
  Put32(bytes + 65, record.minutes);
  // Covers the 69 bytes before it, so it must be written last.
  Put32(bytes + 69, Crc32(0, bytes, 69));
}

// Clears the record first and fills it after the last test, so a refused record leaves zeros
// rather than part of its fields.
bool MissionReconnectDecode(const uint8_t* bytes, unsigned count, MissionReconnectRecord* record) {
  *record = {};
  if (!bytes || count != MISSION_RECONNECT_BYTES) return false;
  // A record written by another build is refused even if its checksum is right.
  if (bytes[0] != kRecordVersion || Get32(bytes + 1) != BuildGetNumber()) return false;
  if (Get32(bytes + 69) != Crc32(0, bytes, 69)) return false;
  uint32_t minutes = Get32(bytes + 65), now = TimeGetMinutes();
  // A time stamp in the future is refused too: minutes 100 is accepted while now is 100 to 110,
  // and refused at 99 and at 111.
  if (minutes > now || now - minutes > kRecordMaxAgeMinutes) return false;
  uint32_t mapId = Get32(bytes + 9);
  if (mapId >= CONST_MISSION_MAPS) return false;
  record->build = Get32(bytes + 1);
  record->value = Get32(bytes + 5);
  record->mapId = mapId;
  record->flag = Get32(bytes + 13);
  memcpy(record->target, bytes + 17, MISSION_TARGET_BYTES);
  record->value1 = Get32(bytes + 41);
  record->value2 = Get32(bytes + 45);
  memcpy(record->guid, bytes + 49, 16);
  record->minutes = minutes;
  return true;
}

// Saves the pending connection with the character's guid and the current minute, so each call also
// renews the record's age.
void MissionCliWriteReconnectRecord() {
  const MissionCliContext* context = MissionCliGetContext();
  const MissionMapConnection& pending = context->pending;
  // Deletes instead of just returning, so that a record of an earlier connection does not remain
  // for one that must not be resumed.
  if (!pending.flag || (context->stateFlags & MISSION_STATE_PVP)) {
    MissionCliDeleteReconnectRecord();
    return;
  }
  MissionReconnectRecord record = {};
  record.build = BuildGetNumber();
  record.value = pending.value;
  record.mapId = pending.mapId;
  record.flag = pending.flag;
  memcpy(record.target, pending.target, MISSION_TARGET_BYTES);
  record.value1 = pending.value1;
  record.value2 = pending.value2;
  memcpy(record.guid, context->characterGuid, 16);
  record.minutes = TimeGetMinutes();
  uint8_t bytes[MISSION_RECONNECT_BYTES];
  MissionReconnectEncode(record, bytes);
  unsigned error = 0;
  HFile file = FileOpenId(MISSION_RECONNECT_FILE, FILE_OPEN_WRITE, &error);
  if (!file) {
    LogMsgA(2, "MissionCli: reconnect record not written (error %u)", error);
    return;
  }
  FileWrite(file, bytes, MISSION_RECONNECT_BYTES);
  HandleClose(file);
}

void MissionCliDeleteReconnectRecord() { FileArchiveDelete(nullptr, MISSION_RECONNECT_FILE); }

// Writes at once rather than a minute later, then starts the timer. The cancel before it keeps a
// repeated call from leaving two timers running.
void MissionCliStartRefresh() {
  MissionCliGetContext()->stateFlags |= MISSION_STATE_REFRESH;
  MissionCliWriteReconnectRecord();
  EventTimerCancel(OnRefreshTimer, 0);
  EventTimerAdd(kRefreshSeconds, OnRefreshTimer, 0);
}

// Returns whether a connection was started, not whether it succeeded; that comes later through
// OnConnectGame. The guild refresh precedes the start, which reads the guild client's connect
// value.
bool MissionCliReconnect() {
  MissionReconnectRecord record;
  if (!ReadRecord(&record)) return false;
  GuildCliRefresh();
  StartRecord(record);
  return true;
}

bool MissionCliHasReconnectRecord(const uint8_t characterGuid[16]) {
  MissionReconnectRecord record;
  // The validity test has to come first: an invalid record is all zero and would match an all-zero
  // guid.
  return ReadRecord(&record) && !memcmp(record.guid, characterGuid, 16);
}

// Gives all zeros when there is no valid record, as ReadRecord clears it before reading.
void MissionCliGetReconnectTarget(uint8_t target[MISSION_TARGET_BYTES]) {
  MissionReconnectRecord record;
  ReadRecord(&record);
  memcpy(target, record.target, MISSION_TARGET_BYTES);
}
