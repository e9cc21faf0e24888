// The mission client: the client's copy of what the game server says about the
// map instance the player is in (which map, its kind, the district, the local
// player's id and flags, the chapter masks, named configuration values) and
// the map connection (krz/mission/cli). Its state is the context in module
// slot 17 of the calling thread; every function works on the current thread's
// context, on the thread of the interactive event context.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// Map ids 0..876; MISSION_MAP_NONE means none.
constexpr uint32_t MISSION_MAP_NONE = 877;
// Map kinds: 0 a map where the party gathers, 1 a game map, 2 none.
constexpr uint32_t MISSION_MAP_GATHER = 0;
constexpr uint32_t MISSION_MAP_GAME = 1;
constexpr uint32_t MISSION_MAPS = 2;
// District languages 0..17; MISSION_LANGUAGE_NONE means none.
constexpr uint32_t MISSION_LANGUAGE_NONE = 18;
// Game types 0..16; MISSION_GAME_TYPES means none.
constexpr uint32_t MISSION_GAME_TYPES = 17;
constexpr unsigned MISSION_NAME_CHARS = 20;
constexpr unsigned MISSION_ACCOUNT_NAME_CHARS = 64;
constexpr unsigned MISSION_TARGET_BYTES = 24;

struct MissionCliContext;

// --- life cycle (module slot 17)
MissionCliContext* MissionCliCreate();
// Accepts null.
void MissionCliDestroy(MissionCliContext* context);
// The reset after a lost map connection: what survives is the own map, the
// chapter masks, the character identity and the account name.
void MissionCliContextReset();
// Registers the send and receive rows on channel 0 (the slot's static set-up).
void MissionCliRegisterMessages();

// --- identity and names
void MissionCliGetCharacterGuid(uint8_t guid[16]);
void MissionCliSetCharacterGuid(const uint8_t guid[16]);
const wchar* MissionCliGetCharacterName();
// Copies at most 19 characters and a terminator.
void MissionCliSetCharacterName(const wchar* name);
const wchar* MissionCliGetAccountName();
void MissionCliSetAccountName(const wchar* name);

// --- configuration: integer table 2 by 8-bit name, else the default
uint32_t MissionCliGetConfigValue(const char* name, uint32_t defaultValue);

// --- chapter masks (0x3f each while one is not received)
uint32_t MissionCliGetChapterMask();
uint32_t MissionCliGetBaseChapterMask();
uint32_t MissionCliGetPvpChapterMask();
void MissionCliResetChapterMasks();

// --- the current map
// The kind of the current map: 0 gathering, 1 game map, 2 none.
uint32_t MissionCliGetMap();
uint32_t MissionCliGetMapId();
uint32_t MissionCliGetOwnMapId();
uint32_t MissionCliGetMapFlags();
uint32_t MissionCliGetMapType();
uint32_t MissionCliGetMapWorld();
bool MissionCliIsChapterFiveMap();
// The game type of (flag, map type); MISSION_GAME_TYPES when no row fits.
uint32_t MissionCliGetGameType(bool flag, uint32_t mapType);
uint32_t MissionCliGetMapGameType(uint32_t mapId, bool flag);
// Whether a map type starts from the flag true (types 2, 14 and 18).
bool MissionCliMapTypeFlag(uint32_t mapType);
int32_t MissionCliGetDistrictNumber();
uint32_t MissionCliGetDistrictLanguage();
bool MissionCliIsAltArtTerritory();
// Whether the chat line encoder lets every character's lines through
// (the chat's "all characters" flag).
bool MissionCliGetChatMapFlag();
inline bool MissionCliChatAllowsAllCharacters() { return MissionCliGetChatMapFlag(); }

// --- the player and the connection state
bool MissionCliIsPvpMode();
bool MissionCliIsConnecting();
// The local player's id; 0 when there is none.
uint32_t MissionCliGetPlayerId();
bool MissionCliIsConnected();
bool MissionCliIsDeveloper();
bool MissionCliIsGameMaster();
bool MissionCliIsObserver();
// The local file time plus the server's offset (100-ns units).
uint64_t MissionCliGetServerTime();
uint32_t MissionCliGetSummaryValue();
// The announcement number of message 0x185.
uint32_t MissionCliGetAnnouncementNumber();

// --- the team table of a competitive game map (parties by team token)
template <class T>
class TArray;
uint32_t MissionCliGetTeamCount();
// Appends the token of every party record, in arrival order.
void MissionCliGetTeams(TArray<uint32_t>* tokens);
// The party id of the index-th record with the token (0 the first); 0 ends the walk.
uint32_t MissionCliGetTeamPartyId(uint32_t teamToken, unsigned index);
bool MissionCliValidateTeam(uint32_t teamToken);
// A party's colour id, 0 without a record.
uint32_t MissionCliGetPartyTeamColor(uint32_t partyId);
// A party's team, 7 without a record.
uint32_t MissionCliGetPartyTeam(uint32_t partyId);
// The first and second value of the party's account info, else of its guild
// info; 0 when it has neither (or its flags promised one that never came).
uint32_t MissionCliGetPartyInfoValue(uint32_t partyId);
uint32_t MissionCliGetPartyInfoValue2(uint32_t partyId);
// The guild cape (seven words) of a party flagged with one, else null.
const uint32_t* MissionCliGetPartyGuildCape(uint32_t partyId);
// The party's name as a coded text: the account name (text 8), else the guild
// name and tag (text 2654), else the party name (text 2656); text 3 without a
// record.
const wchar* MissionCliGetPartyName(uint32_t partyId);

// --- requests
// Message 0x89: create a character with this name (at most 19 characters) and
// the 8 bytes.
void MissionCliSendName(const wchar* name, const uint8_t bytes[8]);
inline void MissionCliCreateCharacter(const wchar* name, const uint8_t bytes[8]) {
  MissionCliSendName(name, bytes);
}

// --- the map connection (mscligame)
// Asks the connection API for the character's map (flag kept as 0/1).
void MissionCliConnect(bool flag);
void MissionCliConnectDistrict(uint32_t gameType, const uint8_t district[16]);
void MissionCliRedirect(uint32_t gameType, uint32_t mapId, int32_t territory,
                        uint32_t districtNumber, int32_t language);
// Repeats the last request; returns its kind (1..3), or the kind when it is none of them.
uint32_t MissionCliRepeatConnect();
// Starts the map connection of a valid reconnect record; false without one.
bool MissionCliReconnect();
bool MissionCliHasReconnectRecord(const uint8_t characterGuid[16]);
void MissionCliGetReconnectTarget(uint8_t target[MISSION_TARGET_BYTES]);
void MissionCliDeleteReconnectRecord();
void MissionCliGetConnectTarget(uint8_t target[MISSION_TARGET_BYTES]);
uint32_t MissionCliCancelConnect();
uint32_t MissionCliCancelRequests();
// Registers (and MissionCliDisconnect unregisters) the handler of the
// connection API's posted results 29, 30 and 31 on the active event context.
void MissionCliRegisterConnectHandler();
void MissionCliDisconnect();

// --- the mission clock, progress bars and score slots (mscliclock,
// mscliprogress, msnscore); times count on the 32-bit millisecond clock
// (TimeGetMs)
// False and 0 without a clock; else true and the clock's reading: the elapsed
// ms when it has no limit, else the ms left (0 once the limit is passed).
bool MissionCliGetClock(uint32_t* ms);
// The same reading of a timed score slot; 0 for an absent or untimed slot.
uint32_t MissionCliGetScoreTimer(uint32_t slot);
constexpr unsigned MISSION_PROGRESS_BARS = 32;
// A progress bar; the texts stay the bar's (null: none).
struct MissionProgressBar {
  uint32_t id;
  const wchar* text;
  const wchar* text2;  // the tooltip
  int32_t value;       // the bar control's display setting
  float rate;          // fraction per second
  float fraction;      // 0..1
  uint32_t fillColor;  // ARGB
  uint32_t borderColor;
};
// False and a zero-filled record for an absent bar.
bool MissionCliGetProgressBar(uint32_t id, MissionProgressBar* out);
// Advances every bar's fraction by seconds x rate, kept within 0..1.
void MissionCliProgressTick(float seconds);

// --- feats (msclifeat): lists by (group, subgroup) sent on request
constexpr unsigned MISSION_FEAT_ITEMS = 8;
struct MissionFeat {
  uint32_t group;
  uint32_t value;
  uint32_t subgroup;
  uint32_t index;
  uint32_t value2;
  uint32_t itemCount;  // 0..8
  const wchar* text;
  const wchar* items[MISSION_FEAT_ITEMS];  // null past itemCount
};
// The entry, or null.
const MissionFeat* MissionCliGetFeat(uint32_t group, uint32_t subgroup, uint32_t index);
// Notice 0x10000084 at once for a list completed less than a minute ago, else
// message 0x8b.
void MissionCliRequestFeats(uint32_t group, uint32_t subgroup);

// --- observable games (mscliobserve)
constexpr unsigned MISSION_OBSERVE_NAME_CHARS = 48;
struct MissionObservedTeam {
  uint32_t colorId;  // 0 none
  uint32_t flag;     // bit 0 of the item's first byte
  uint32_t capeFlag; // bit 1 of the item's first byte
  uint32_t cape[7];  // the guild cape's seven words
  const wchar* name;
};
struct MissionObservedGame {
  uint32_t key;
  uint32_t mapId;
  uint32_t minutes;  // running time
  uint32_t bytes[3];
  uint32_t teamCount;               // 0..2
  MissionObservedTeam teams[2];     // an absent team is all zeros
};
// Message 0x8d, at most once per 15 s; a request sooner only raises 0x1000010d.
void MissionCliRequestObservedGames();
unsigned MissionCliGetObservedGameCount();
// The game at a position of the list, or null past the end.
const MissionObservedGame* MissionCliGetObservedGame(unsigned index);
const MissionObservedGame* MissionCliFindObservedGame(uint32_t key);
// Message 0x8c for a game of the list (a key no longer listed is logged and
// not sent).
void MissionCliObserveGame(uint32_t key);

// --- tournaments (msclitourn; the party client's battle list reads them)
constexpr unsigned MISSION_TOURNAMENT_NAME_CHARS = 33;  // 32 characters and the terminator
constexpr unsigned MISSION_TOURNAMENT_TAG_CHARS = 6;    // 5 characters and the terminator
struct MissionTournament {
  uint32_t id;
  uint32_t type;             // 0 or 1
  uint32_t nameText;         // text id
  uint32_t descriptionText;  // text id; 100298 none
  // Seconds since 2001-01-01 on the server's clock; times[2] is the time the
  // reminder counts down to.
  uint32_t times[3];
  // Fields 9..19 of the message: values[3] is the match kind, values[2] and
  // values[4] its two numbers (ConstObserveGetMatchText (kind, [2], [4])).
  uint32_t values[11];
  uint32_t ticketCount;
  uint32_t ticketType;  // 0..31
  uint32_t value22;
  uint32_t period;      // 0..5; 1, 2 and 3 are reminded
  // TimeGetSeconds at arrival minus the server's time of sending.
  int64_t clockOffset;
};
// One party's entry in a round.
struct MissionTournamentParty {
  uint32_t id;
  wchar name[MISSION_TOURNAMENT_NAME_CHARS];
  wchar tag[MISSION_TOURNAMENT_TAG_CHARS];
  int32_t opponent;     // position of the opposing party in the round, -1 none
  uint32_t values[15];  // the fields between the opponent and the status
  uint32_t status;
  uint32_t number;      // within the round, from 1
};
// The tournament of the shown table with that id, or null.
const MissionTournament* MissionCliGetTournament(uint32_t id);
// The first tournament of the shown table with an id at or after *cursor, the
// cursor set past it; null at the end.
const MissionTournament* MissionCliNextTournament(uint64_t* cursor);
unsigned MissionCliGetTournamentCount();
// The type of the first registration entry with the key, 0 when none.
uint32_t MissionCliGetTournamentEntryType(uint32_t key);
const MissionTournamentParty* MissionCliGetTournamentParty(uint32_t tournament, uint32_t round,
                                                           unsigned position);
unsigned MissionCliGetTournamentPartyCount(uint32_t tournament, uint32_t round);
// Asks for a round (message 0x94) and returns 0; a round asked for less than
// 2000 ms ago returns the ms since and sends nothing; an absent tournament
// returns MISSION_TOURNAMENT_ABSENT and sends nothing.
constexpr uint32_t MISSION_TOURNAMENT_ABSENT = 0xFFFFFFFFu;
uint32_t MissionCliRequestTournamentRound(uint32_t tournament, uint32_t round);
// Recomputes the tournament reminder (reads PartyCliIsEntryBusy).
void MissionCliUpdateTournamentReminder();
