// The mission client's context: creation, the reset after a lost map
// connection, destruction, the configuration tables, the game-type table and
// the queries of the API.
#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/net/cli/gcapi.h"

namespace {

// Holds the mission state of one thread context in a record reached through a property slot, and
// answers the queries out of it. Creation sets the chapter masks and the player's own map, then
// runs the same map-state reset that later follows a lost connection, so both start from the same
// defaults. Whatever reads the state goes through MissionCliGetContext, so a context must be in
// the slot before such a call. Questions about the current map read 32-bit words of its constant
// record, and a map id out of range reads as zeros.
constexpr uint32_t kMaskNone = 0xFFFFFFFFu;
constexpr uint32_t kMaskAll = 0x3F;

// The names and texts are heap copies made by MissionCliConfigSet and owned by the entries, so
// they must go before the array that holds the only pointers to them. An entry set without a text
// has a null one.
void ConfigFree(TArray<MissionConfigEntry>& table) {
  for (MissionConfigEntry& entry : table) {
    FREE(entry.name);
    FREE(entry.text);
  }
  table.Free();
}

// The reset of the map state, shared by creation and the reset after a lost
// connection.
void ResetMapState(MissionCliContext* context) {
  // What is not listed here survives a reset: the account name, the character GUID, the chapter
  // masks, the own map and the configuration. A new field that belongs to the map must be added to
  // this list, or its old value shows on the next map.
  context->characterName[0] = 0;
  context->manifestMapId = MISSION_MAP_NONE;
  context->manifestPhase = 2;
  context->manifestType = 4;
  context->stateFlags = 0;
  context->districtNumber = -1;
  context->districtLanguage = MISSION_LANGUAGE_NONE;
  // This id fails the range check of MissionCliMapWord, so the queries for the type, flags and
  // world of the current map give 0 until a map is set.
  context->mapId = MISSION_MAP_NONE;
  context->map = MISSION_MAPS;
  context->observeRequestTime = 0;
  context->playerFlags = 0;
  context->playerId = 0;
  context->serverTimeOffset = 0;
  context->summaryValue = 0;
  context->announcementNumber = 0;
  MissionTeamFree(&context->team);
  // Empties the clock, the progress bars, the feats, the observed games and the tournaments in one
  // call.
  MissionCliTablesFree(&context->tables);
  context->scores.clear();
  context->text.Free();
  context->textDropLogged = false;
  context->lastRequest = {};
  context->pending = {};
  context->deferred = {};
}

// Game types by (flag, map type), first fit.
struct GameTypeRow {
  bool flag;
  uint8_t mapType, gameType;
};
// No pair of flag and map type occurs twice, so the order of the rows does not matter now. It
// would with a duplicate, where the earlier row wins. Map type 12 gives 7 without the flag and 8
// with it.
constexpr GameTypeRow kGameTypes[] = {
    {false, 1, 5},   {false, 0, 5},   {false, 6, 5},  {false, 7, 5},  {false, 15, 5},
    {false, 19, 15}, {false, 13, 0},  {false, 5, 3},  {false, 8, 3},  {false, 9, 3},
    {false, 10, 3},  {false, 11, 3},  {false, 4, 2},  {false, 12, 7}, {true, 20, 16},
    {true, 16, 6},   {true, 1, 6},    {true, 0, 6},   {true, 6, 6},   {true, 7, 6},
    {true, 5, 4},    {true, 8, 4},    {true, 9, 4},   {true, 11, 4},  {true, 2, 1},
    {true, 14, 1},   {true, 18, 1},   {true, 3, 10},  {true, 12, 8},
};
static_assert(sizeof(kGameTypes) / sizeof(kGameTypes[0]) == 29);

uint32_t Mask(const MissionCliContext* context, unsigned n) {
  // One mask still unset makes every mask read as all chapters. With {3, 5, unset, 0x10} the
  // answer for n = 1 is 0x3F, although 5 has already arrived.
  for (uint32_t mask : context->chapterMasks)
    if (mask == kMaskNone) return kMaskAll;
  return context->chapterMasks[n];
}

uint32_t CurrentMapWord(unsigned word) {
  return MissionCliMapWord(MissionCliGetContext()->mapId, word);
}

}  // namespace

MissionCliContext* MissionCliCreate() {
  // Built in place in zeroed memory, so MissionCliDestroy has to call the destructor itself and
  // then FREE the block; a plain delete would not match.
  auto* context = new (ALLOCZERO(sizeof(MissionCliContext))) MissionCliContext();
  for (uint32_t& mask : context->chapterMasks) mask = kMaskNone;
  context->ownMapId = MISSION_MAP_NONE;
  context->ownMap = MISSION_MAPS;
  // This must follow the construction, as it clears containers that have to exist by then.
  ResetMapState(context);
  return context;
}

void MissionCliDestroy(MissionCliContext* context) {
  // Null is accepted and does nothing. The configuration strings and the team are released first,
  // while the members that point to them are still alive.
  if (!context) return;
  for (TArray<MissionConfigEntry>& table : context->config) ConfigFree(table);
  MissionTeamFree(&context->team);
  context->~MissionCliContext();
  FREE(context);
}

// Affects only the context of the calling thread's current slot.
void MissionCliContextReset() { ResetMapState(MissionCliGetContext()); }

MissionCliContext* MissionCliGetContext() {
  // Only looks the record up: an empty slot trips the assertion and no context is created on
  // demand.
  auto* context = static_cast<MissionCliContext*>(PropGet(PROP_SLOT_MISSION));
  ASSERTMSG(context, "MissionCliContext");
  return context;
}

uint32_t MissionCliMapWord(uint32_t mapId, unsigned word) {
  // An id out of range reads as 0 for any word, so a caller that must tell "no map" from a real 0
  // has to check the id itself. The word index is not checked here.
  if (mapId >= CONST_MISSION_MAPS) return 0;
  uint32_t value;
  // Word n starts at byte 4 * n, so the map type, word 3, is at byte 12. The copy works at any
  // alignment of the record.
  memcpy(&value, ConstMissionGetClientData(mapId) + 4 * word, 4);
  return value;
}

// ---------------------------------------------------------------- configuration

// Stores a value (integer tables 0 and 2) or a text (table 1) under an 8-bit
// name; false when the table is full.
bool MissionCliConfigSet(unsigned table, const char* name, uint32_t value, const wchar* text) {
  TArray<MissionConfigEntry>& entries = MissionCliGetContext()->config[table];
  uint32_t hash = StrHashA(name);
  for (MissionConfigEntry& entry : entries) {
    // The hash only sorts out most names quickly. Two names can share a hash, so the string
    // comparison decides.
    if (entry.hash != hash || StrCmpA(entry.name, name)) continue;
    entry.value = value;
    // The old text is freed before the new one is copied, so the caller must not pass the entry's
    // own text back in.
    FREE(entry.text);
    entry.text = text ? StrDup(text) : nullptr;
    return true;
  }
  // Checked only after the search, so a full table still takes new values for the names it holds
  // and refuses only new names.
  if (entries.Count() >= MISSION_CONFIG_MAX_ENTRIES) return false;
  entries.Add({hash, StrDupA(name), value, text ? StrDup(text) : nullptr});
  return true;
}

uint32_t MissionCliGetConfigValue(const char* name, uint32_t defaultValue) {
  uint32_t hash = StrHashA(name);
  // Only table 2 is searched. A stored 0 is returned as 0; the default stands for a missing name
  // alone.
  for (const MissionConfigEntry& entry : MissionCliGetContext()->config[2])
    if (entry.hash == hash && !StrCmpA(entry.name, name)) return entry.value;
  return defaultValue;
}

// ---------------------------------------------------------------- identity

void MissionCliGetCharacterGuid(uint8_t guid[16]) {
  memcpy(guid, MissionCliGetContext()->characterGuid, 16);
}
void MissionCliSetCharacterGuid(const uint8_t guid[16]) {
  memcpy(MissionCliGetContext()->characterGuid, guid, 16);
}
const wchar* MissionCliGetCharacterName() { return MissionCliGetContext()->characterName; }
void MissionCliSetCharacterName(const wchar* name) {
  // A null name is stored as an empty one. The size includes the terminator, so a longer name is
  // cut to one character less.
  StrCopy(MissionCliGetContext()->characterName, name ? name : u"", MISSION_NAME_CHARS);
}
const wchar* MissionCliGetAccountName() { return MissionCliGetContext()->accountName; }
void MissionCliSetAccountName(const wchar* name) {
  StrCopy(MissionCliGetContext()->accountName, name ? name : u"", MISSION_ACCOUNT_NAME_CHARS);
}

// ---------------------------------------------------------------- chapter masks

uint32_t MissionCliGetChapterMask() {
  const MissionCliContext* context = MissionCliGetContext();
  // With masks 0x03 and 0x08 this gives 0x0B. Mask 3 enters none of the queries here, yet while it
  // is unset they all read as all chapters.
  return Mask(context, 0) | Mask(context, 2);
}
uint32_t MissionCliGetBaseChapterMask() { return Mask(MissionCliGetContext(), 0); }
uint32_t MissionCliGetPvpChapterMask() { return Mask(MissionCliGetContext(), 1); }
void MissionCliResetChapterMasks() {
  for (uint32_t& mask : MissionCliGetContext()->chapterMasks) mask = kMaskNone;
}

// ---------------------------------------------------------------- the map

uint32_t MissionCliGetMap() { return MissionCliGetContext()->map; }
uint32_t MissionCliGetMapId() { return MissionCliGetContext()->mapId; }
uint32_t MissionCliGetOwnMapId() { return MissionCliGetContext()->ownMapId; }
uint32_t MissionCliGetMapFlags() { return CurrentMapWord(4); }
uint32_t MissionCliGetMapType() { return CurrentMapWord(3); }
uint32_t MissionCliGetMapWorld() { return CurrentMapWord(1); }
bool MissionCliIsChapterFiveMap() {
  return MissionCliGetContext()->mapId < CONST_MISSION_MAPS && CurrentMapWord(0) == 5;
}

uint32_t MissionCliGetGameType(bool flag, uint32_t mapType) {
  for (const GameTypeRow& row : kGameTypes)
    if (row.flag == flag && row.mapType == mapType) return row.gameType;
  // No row fits: the value is one past the game types and must not be used as an index into a
  // table of that size.
  return MISSION_GAME_TYPES;
}

uint32_t MissionCliGetMapGameType(uint32_t mapId, bool flag) {
  // Without this check a missing map would read as map type 0, which has rows of its own and would
  // give 5 or 6.
  if (mapId >= CONST_MISSION_MAPS) return MISSION_GAME_TYPES;
  return MissionCliGetGameType(flag, MissionCliMapWord(mapId, 3));
}

bool MissionCliMapTypeFlag(uint32_t mapType) {
  // These are the map types that the table of game types turns into game type 1, and they have
  // rows only with the flag set.
  return mapType == 2 || mapType == 14 || mapType == 18;
}

int32_t MissionCliGetDistrictNumber() { return MissionCliGetContext()->districtNumber; }
uint32_t MissionCliGetDistrictLanguage() { return MissionCliGetContext()->districtLanguage; }

bool MissionCliIsAltArtTerritory() {
  int32_t territory = GcApiGetAccountTerritory();
  return territory == 5 || territory == 6;
}

bool MissionCliGetChatMapFlag() {
  const MissionCliContext* context = MissionCliGetContext();
  uint32_t type = CurrentMapWord(3);
  // Map type 4 is enough by itself, whatever kind of map the context is in. Territory -2 is enough
  // even with no map at all.
  if (context->mapId < CONST_MISSION_MAPS && type == 4) return true;
  if (GcApiGetTerritory() == -2) return true;
  // The last way needs a game map with a valid id, and then either bit 18 of its flags or map type
  // 6.
  return context->map == MISSION_MAP_GAME && context->mapId < CONST_MISSION_MAPS &&
         ((CurrentMapWord(4) & 0x40000) || type == 6);
}

// ---------------------------------------------------------------- player and state

bool MissionCliIsPvpMode() { return MissionCliGetContext()->stateFlags & MISSION_STATE_PVP; }
bool MissionCliIsConnecting() {
  return MissionCliGetContext()->stateFlags & (MISSION_STATE_CONNECTING | MISSION_STATE_REQUEST);
}
uint32_t MissionCliGetPlayerId() { return MissionCliGetContext()->playerId; }
bool MissionCliIsConnected() {
  return MissionCliGetContext()->playerFlags & MISSION_PLAYER_CONNECTED;
}
bool MissionCliIsDeveloper() {
  return MissionCliGetContext()->playerFlags & MISSION_PLAYER_DEVELOPER;
}
bool MissionCliIsGameMaster() {
  return MissionCliGetContext()->playerFlags & MISSION_PLAYER_GAME_MASTER;
}
bool MissionCliIsObserver() {
  return MissionCliGetContext()->playerFlags & MISSION_PLAYER_OBSERVER;
}

uint64_t MissionCliGetServerTime() {
  // The sum is taken modulo 2^64, so a negative offset works as a subtraction: -10000000 gives a
  // time one second back, in units of 100 ns.
  return TimeGetFileTime() + uint64_t(MissionCliGetContext()->serverTimeOffset);
}

uint32_t MissionCliGetSummaryValue() { return MissionCliGetContext()->summaryValue; }
uint32_t MissionCliGetAnnouncementNumber() { return MissionCliGetContext()->announcementNumber; }
