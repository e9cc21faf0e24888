// The UI notices of the character client (global frame messages) and their
// payloads. A payload is valid only during the broadcast; windows re-read the
// records. A notice whose parameter is "the value itself" carries it as
// (void*)(uintptr_t)value.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

enum : uint32_t {
  // Agent values and equipment.
  CHAR_NOTICE_DIALOG = 0x10000007,            // the controlled agent itself (0xBD)
  CHAR_NOTICE_VALUE_48 = 0x10000025,          // CharNoticeAgentValue (value type 48)
  CHAR_NOTICE_BUNDLE_EQUIPPED = 0x10000031,   // CharNoticeAgentValue {agent, item}
  CHAR_NOTICE_BUNDLE_REMOVED = 0x10000032,    // CharNoticeAgent
  CHAR_NOTICE_CONTROL_LOST_LOG = 0x10000013,  // parameter 0
  CHAR_NOTICE_AGENT_NAME = 0x1000001E,        // CharNoticeAgentName
  CHAR_NOTICE_CONTROLLED_PLAYER = 0x10000021, // the player id itself
  CHAR_NOTICE_ACCOUNT_CREATED = 0x1000002A,   // const CharAccountInfo*
  CHAR_NOTICE_ACCOUNT_NAME = 0x1000002B,      // const CharAccountInfo*
  CHAR_NOTICE_ACCOUNT_VALUES = 0x1000002C,    // const CharAccountInfo*
  CHAR_NOTICE_ATTRIB_REMOVED = 0x1000002D,    // CharNoticeAttrib
  CHAR_NOTICE_ATTRIB_POINTS_AVAIL = 0x1000002E,  // CharNoticeAgentValue
  CHAR_NOTICE_ATTRIB_POINTS_TOTAL = 0x1000002F,  // CharNoticeAgentValue
  CHAR_NOTICE_ATTRIB_RECORD = 0x10000030,     // CharNoticeAttribRecord
  CHAR_NOTICE_TRACKED_ADD = 0x10000036,       // CharNoticeAgent
  CHAR_NOTICE_TRACKED_REMOVE = 0x10000037,    // CharNoticeAgent
  CHAR_NOTICE_AGENT_LINK = 0x10000046,        // CharNoticeAgentLink
  CHAR_NOTICE_PLAYER_GROUP = 0x10000048,      // the player id itself
  CHAR_NOTICE_PROFESSION_BITS = 0x1000004D,   // CharNoticeAgentValue (the secondary bits)
  CHAR_NOTICE_PROFESSION = 0x1000004E,        // CharNoticeProfession
  CHAR_NOTICE_STOPPED = 0x1000004F,           // parameter 0
  CHAR_NOTICE_PLAYER_VALUE = 0x10000064,      // CharNoticePlayerValue
  // Map progress, the explored grid and map markers.
  CHAR_NOTICE_MAP_MARKED = 0x1000008E,        // parameter 0
  CHAR_NOTICE_MAP_MARKER = 0x1000008F,        // the marker id itself
  CHAR_NOTICE_MAP_POINT = 0x1000009F,         // const CharMapPosition* (a copy)
  CHAR_NOTICE_MAP_EXTRA = 0x100000C0,         // CharNoticeMapExtra
  CHAR_NOTICE_MAP_FLAGS = 0x100000C5,         // parameter 0
  CHAR_NOTICE_LOCATION = 0x10000154,          // CharNoticeLocation
  // Statistics, factions, titles and votes.
  CHAR_NOTICE_TITLE = 0x10000065,             // the title itself
  CHAR_NOTICE_STAT = 0x10000066,              // the statistic itself
  CHAR_NOTICE_FACTION_0 = 0x10000067,         // parameter 0; factions 1..3 follow
  CHAR_NOTICE_FACTION_1 = 0x10000068,
  CHAR_NOTICE_FACTION_2 = 0x10000069,
  CHAR_NOTICE_FACTION_3 = 0x1000006A,
  CHAR_NOTICE_STATS_VIS = 0x1000006B,         // CharNoticeStatsVis
  CHAR_NOTICE_VOTE_COUNTS = 0x1000006C,       // CharNoticeVoteCounts
  CHAR_NOTICE_VOTE_START = 0x1000006D,        // CharNoticeVoteStart
  // Buffs.
  CHAR_NOTICE_BUFF_TARGET_ADD = 0x10000055,   // CharNoticeBuffTarget
  CHAR_NOTICE_BUFF_TARGET_EXTEND = 0x10000056,  // CharNoticeBuffExtend
  CHAR_NOTICE_BUFF_TARGET_REMOVE = 0x10000057,  // the buff id itself
  CHAR_NOTICE_BUFF_SOURCE_ADD = 0x10000062,   // CharNoticeBuffSource
  CHAR_NOTICE_BUFF_SOURCE_REMOVE = 0x10000063,  // CharNoticeBuffRemove
  // Morale and observer mode.
  CHAR_NOTICE_MORALE = 0x10000047,            // CharNoticeAgentValue
  CHAR_NOTICE_OBSERVER_TEAMS = 0x1000010C,    // CharNoticeObserverTeams
  // Challenges, the mission log and the text list.
  CHAR_NOTICE_TEXT_LIST_ADD = 0x10000147,     // CharNoticeText
  CHAR_NOTICE_TEXT_LIST_RESET = 0x10000148,   // parameter 0
  CHAR_NOTICE_CHALLENGE_ADD = 0x10000149,     // CharNoticeChallenge
  CHAR_NOTICE_CHALLENGE_DETAILS = 0x1000014A, // CharNoticeChallenge
  CHAR_NOTICE_CHALLENGE_CLEARED = 0x1000014B, // parameter 0
  CHAR_NOTICE_CHALLENGE_POSITION = 0x1000014C,  // CharNoticeChallenge
  CHAR_NOTICE_CHALLENGE_REMOVE = 0x1000014D,  // CharNoticeId
  CHAR_NOTICE_CHALLENGE_ACTIVE = 0x1000014E,  // CharNoticeChallenge
  CHAR_NOTICE_CHALLENGE_MARKER = 0x1000014F,  // CharNoticeChallenge
  CHAR_NOTICE_MISSION_LOG_ADD = 0x10000155,   // CharNoticeMissionLog
  CHAR_NOTICE_MISSION_LOG_MARK = 0x10000156,  // CharNoticeId
  CHAR_NOTICE_MISSION_LOG_TEXT = 0x10000157,  // CharNoticeId
  // Skills, hot keys and adrenaline.
  CHAR_NOTICE_SKILL_COPY_ADDED = 0x10000051,  // CharNoticeSkillCopyAdded
  CHAR_NOTICE_SKILL_REPLACED = 0x10000054,    // the target skill itself
  CHAR_NOTICE_ADRENALINE_GAIN = 0x10000058,   // CharNoticeAdrenalineGain
  CHAR_NOTICE_ADRENALINE = 0x10000059,        // CharNoticeAgent
  CHAR_NOTICE_HOTKEY_FLAG = 0x1000005A,       // CharNoticeHotKeyFlag
  CHAR_NOTICE_SKILL_PENDING = 0x1000005B,     // CharNoticeSkillState
  CHAR_NOTICE_SKILL_CASTING = 0x1000005C,     // CharNoticeSkillState
  CHAR_NOTICE_SKILL_RECHARGE = 0x1000005D,    // CharNoticeSkillRecharge
  CHAR_NOTICE_HOTKEY = 0x1000005E,            // CharNoticeHotKey
  CHAR_NOTICE_SKILLS_OWNED = 0x1000005F,      // parameter 0
  CHAR_NOTICE_SKILL_COPY_REMOVED = 0x10000060,  // CharNoticeSkillCopy
  // Heroes and pets.
  CHAR_NOTICE_HERO_ACTIVATED = 0x10000038,    // const CharHeroActive*
  CHAR_NOTICE_HERO_ADDED = 0x10000039,        // const CharHeroData*
  CHAR_NOTICE_HERO_AI_MODE = 0x1000003A,      // const CharHeroActive*
  CHAR_NOTICE_HERO_DEACTIVATED = 0x1000003B,  // const CharHeroActive* (a copy)
  CHAR_NOTICE_HERO_DISABLED = 0x1000003C,     // const CharHeroData*
  CHAR_NOTICE_HERO_ENABLED = 0x1000003D,      // const CharHeroData*
  CHAR_NOTICE_HERO_VALUE = 0x1000003E,        // const CharHeroData*
  CHAR_NOTICE_HERO_TARGET = 0x1000003F,       // const CharHeroActive*
  CHAR_NOTICE_PET_ADDED = 0x10000049,         // CharNoticeAgentValue {agent, AI mode}
  CHAR_NOTICE_PET_REMOVED = 0x1000004A,       // the agent itself
  CHAR_NOTICE_PET_AI_MODE = 0x1000004B,       // CharNoticeAgentValue
  CHAR_NOTICE_PET_TARGET = 0x1000004C,        // CharNoticeAgentValue
  CHAR_NOTICE_HERO_POINT = 0x1000009E,        // CharNoticeHeroPoint
  CHAR_NOTICE_PET_RENAMED = 0x100000AB,       // the agent itself
  // Server texts, hints, accumulated lists and plain notices.
  CHAR_NOTICE_TEXT_PLAYER = 0x1000007E,       // CharNoticeTextPlayer
  CHAR_NOTICE_TEXT_AGENT = 0x1000007F,        // CharNoticeTextAgent
  CHAR_NOTICE_TEXT_NAMED = 0x10000080,        // CharNoticeTextNamed
  CHAR_NOTICE_TEXT_ABOUT = 0x10000081,        // CharNoticeTextAbout
  CHAR_NOTICE_TEXT2 = 0x100000A4,             // CharNoticeText2
  CHAR_NOTICE_HINT_SHOW = 0x100000DF,         // CharNoticeHint
  CHAR_NOTICE_HINT_CLOSE = 0x100000E0,        // CharNoticeId
  CHAR_NOTICE_ACCUM_B6 = 0x100000B6,          // CharNoticeAccumB6
  CHAR_NOTICE_ACCUM_B7 = 0x100000B7,          // CharNoticeAccumB7
  CHAR_NOTICE_ACCUM_52 = 0x10000052,          // CharNoticeAccum52
  CHAR_NOTICE_ACCUM_B8 = 0x100000B8,          // CharNoticeAccumB8
  CHAR_NOTICE_QUADS = 0x10000152,             // CharNoticeQuads
  CHAR_NOTICE_EVENT = 0x100000B3,             // CharNoticeEvent (kind by message, below)
  CHAR_NOTICE_TEXT_28 = 0x10000028,           // const wchar* (the text)
  CHAR_NOTICE_TEXT_29 = 0x10000029,           // CharNoticeText29
  CHAR_NOTICE_70 = 0x10000070,                // CharNoticePoint
  CHAR_NOTICE_72 = 0x10000072,                // CharNoticePointValue
  CHAR_NOTICE_73 = 0x10000073,                // CharNoticePointRecord
  CHAR_NOTICE_150 = 0x10000150,               // CharNoticeBlock
  CHAR_NOTICE_151 = 0x10000151,               // CharNoticeBlock
  CHAR_NOTICE_153 = 0x10000153,               // CharNoticeBlock153
  CHAR_NOTICE_34 = 0x10000034,                // CharNoticeValueFloat
  CHAR_NOTICE_WORD_35 = 0x10000035,           // CharNoticeId
  CHAR_NOTICE_B5 = 0x100000B5,                // CharNoticeB5
  CHAR_NOTICE_A1 = 0x100000A1,                // CharNoticeA1
  CHAR_NOTICE_SKILL_OWNED = 0x100000A3,       // CharNoticeWords {skill, value, owned}
  CHAR_NOTICE_EVENT_40 = 0x10000040,          // CharNoticeWords {value, flags & 1, flags & 2}
  CHAR_NOTICE_EVENT_41 = 0x10000041,          // CharNoticeWords {value}
  CHAR_NOTICE_EVENT_42 = 0x10000042,          // CharNoticeWords {value, flags}
  CHAR_NOTICE_EVENT_43 = 0x10000043,          // no payload; 0x10000044, 0x10000045 too
  CHAR_NOTICE_9C = 0x1000009C,                // CharNotice9C
  CHAR_NOTICE_9D = 0x1000009D,                // CharNotice9D
  CHAR_NOTICE_0C = 0x1000000C,                // CharNotice0C
  CHAR_NOTICE_17 = 0x10000017,                // CharNoticeText17
  CHAR_NOTICE_158 = 0x10000158,               // CharNotice158
  CHAR_NOTICE_B4 = 0x100000B4,                // CharNoticeWords {value, value 2}
  CHAR_NOTICE_B9 = 0x100000B9,                // CharNoticeId
  CHAR_NOTICE_BA = 0x100000BA,                // CharNoticeWords {15, value, value 2}
  CHAR_NOTICE_53 = 0x10000053,                // no payload
  CHAR_NOTICE_PREFS_SET = 0x10000061,         // the value itself
  CHAR_NOTICE_BB = 0x100000BB,                // CharNoticeWords {value, value 2}
  // Scores.
  CHAR_NOTICE_SCORES_SET = 0x10000159,        // no payload
  CHAR_NOTICE_SCORE_SLICE = 0x1000015A,       // the score store's slice count itself
};

// A map position of markers and challenges: x and y are +infinity when there
// is none; the word is kept as received.
struct CharMapPosition {
  float x, y;
  uint32_t plane;
  uint32_t word;
};

struct CharNoticeAgent {
  uint32_t agent;
};
struct CharNoticeAgentName {
  uint32_t agent;
  const wchar* name;
};
struct CharNoticeAgentLink {
  uint32_t key;
  uint32_t value;
};
struct CharNoticePlayerValue {
  uint32_t playerId;
  uint32_t value;
};

struct CharAttrib;
struct CharNoticeAttrib {
  uint32_t agent;
  uint32_t attrib;
};
struct CharNoticeAgentValue {
  uint32_t agent;
  uint32_t value;
};
struct CharNoticeAttribRecord {
  uint32_t agent;
  const CharAttrib* record;
};
struct CharNoticeProfession {
  uint32_t agent;
  uint32_t primary;
  uint32_t secondary;
};

struct CharNoticeId {
  uint32_t id;
};
struct CharNoticeMapExtra {
  uint32_t mapId;
  uint32_t value;
};
struct CharNoticeLocationBlock {
  uint32_t kind;  // 4
  uint32_t value;
  uint32_t zero;
  uint32_t value2;
};
struct CharNoticeLocation {
  uint32_t zero;
  uint32_t one;
  const CharNoticeLocationBlock* block;
};
struct CharNoticeStatsVis {
  uint32_t mask;
  uint32_t visibility;
};
struct CharNoticeVoteCounts {
  uint32_t value0;
  uint32_t value1;
};
struct CharNoticeVoteStart {
  const wchar* text;
  uint32_t value;
};
struct CharBuffSource;
struct CharBuffTarget;
struct CharNoticeBuffSource {
  uint32_t agent;
  const CharBuffSource* record;
};
struct CharNoticeBuffTarget {
  uint32_t agent;
  const CharBuffTarget* record;
};
struct CharNoticeBuffRemove {
  uint32_t agent;
  uint32_t buffId;
};
struct CharNoticeBuffExtend {
  uint32_t buffId;
  uint32_t value;
  float duration;
};
// The team tokens, heaviest team first.
struct CharNoticeObserverTeams {
  uint32_t count;
  const uint32_t* tokens;
};
struct CharNoticeChallenge {
  uint32_t id;
  CharMapPosition marker;
  uint32_t map;
  uint32_t flags;
};
struct CharNoticeMissionLog {
  uint32_t id;
  const wchar* name;
  uint32_t flags;
};
struct CharNoticeText {
  const wchar* text;
  uint32_t value;
};

// Hot keys: one hot key's new skill, or the whole bar (hotKey = 8, skill and
// copy 0).
struct CharNoticeHotKey {
  uint32_t agent;
  uint32_t hotKey;
  uint32_t skill;
  uint32_t copy;
};
struct CharNoticeHotKeyFlag {
  uint32_t agent;
  uint32_t hotKey;
  uint32_t value;
};
// A pending use added (1) or gone (0); the casting hot key's skill started (1)
// or ended (0).
struct CharNoticeSkillState {
  uint32_t agent;
  uint32_t skill;
  uint32_t copy;
  uint32_t value;
};
struct CharNoticeSkillRecharge {
  uint32_t agent;
  uint32_t skill;
  uint32_t copy;
  float value;
  float seconds;
};
struct CharNoticeAdrenalineGain {
  uint32_t agent;
  float strike;  // 25
};
struct CharNoticeSkillCopyAdded {
  uint32_t skill;
  int32_t copy;
  int32_t value;  // -1
};
struct CharNoticeSkillCopy {
  uint32_t skill;
  uint32_t copy;
};

// --- server texts, hints, lists and plain notices. Texts are coded strings,
// null when absent; counts are 32-bit whatever the pointer size.
struct CharNoticeTextPlayer {
  uint32_t value;
  const wchar* text;
};
struct CharNoticeTextAgent {
  uint32_t value;
  const wchar* text;
  const wchar* data;
  uint32_t agent;
  uint32_t zero;
};
struct CharNoticeTextNamed {
  uint32_t value;
  const wchar* text;
  const wchar* sender;
  const wchar* data;
};
struct CharNoticeTextAbout {
  uint32_t value;
  const wchar* text;
  uint32_t playerId;
};
struct CharNoticeText2 {
  uint32_t one;  // 1
  uint32_t agent;
  const wchar* text;
};
struct CharNoticeHint {
  uint32_t hintId;
  const wchar* data;
  uint32_t value;
  uint32_t ms;  // seconds x 1000 + 500
  uint32_t value2;
};
struct CharNoticeAccumB6 {
  uint32_t value;
  uint32_t count;
  const uint32_t* list;
};
struct CharNoticeAccumB7 {
  uint32_t value;
  uint32_t count;
  const uint32_t* list0;
  const uint32_t* list1;
};
struct CharNoticeAccum52 {
  uint32_t count1;
  const uint32_t* list1;
  uint32_t count0;
  const uint32_t* list0;
};
struct CharNoticeAccumB8 {
  uint32_t value;
  uint32_t count0;
  const uint32_t* list0;
  uint32_t count1;
  const uint32_t* list1;
};
struct CharQuad;
struct CharNoticeQuads {
  const wchar* data;
  uint32_t count;
  const CharQuad* records;
  uint32_t value;
};
// Every event notice begins with this head; the caster-set flag is cleared
// after each notice. The rest depends on the message:
// 0xC2: the head alone (third = value);
// 0xC4: CharNoticeEventList; 0xC6: CharNoticeEventWords (third = value);
// 0xC7, 0xC8, 0xCC: CharNoticeEventValues; 0xC9: CharNoticeEventFloat;
// 0xCA: CharNoticeEventPairs.
struct CharNoticeEvent {
  uint32_t kind;
  uint32_t caster;
  uint32_t third;
  uint32_t casterSet;
};
struct CharNoticeEventList {
  CharNoticeEvent head;
  float scale;  // 1
  uint32_t count;  // list 0's count - 1
  const uint32_t* values;  // list 0 from its second value
  const wchar* data;
  uint32_t first;  // list 0's first value
};
struct CharNoticeEventWords {
  CharNoticeEvent head;
  uint32_t count;
  const uint32_t* words;
};
struct CharNoticeEventValues {
  CharNoticeEvent head;
  uint32_t values[3];
};
struct CharNoticeEventFloat {
  CharNoticeEvent head;
  float value;
  uint32_t count;
  const uint32_t* list;
};
struct CharEventPair {
  uint32_t value;  // bits 0..30
  uint32_t flag;   // bit 31
};
struct CharNoticeEventPairs {
  CharNoticeEvent head;
  uint32_t count;
  const CharEventPair* pairs;
};
struct CharNoticeText29 {
  const wchar* text1;
  const wchar* text2;
  uint32_t value1;
  float minusOne;
  uint32_t value2;
};
struct CharNoticePoint {
  float x, y;
};
struct CharNoticePointValue {
  float x, y;
  uint32_t value;
};
struct CharNoticePointRecord {
  float x, y;
  CharMapPosition point;
};
struct CharNoticeBlockData {
  uint32_t four;  // 4
  uint32_t values[3];
};
// 0x10000150 and 0x10000151; present 0 and no block when every value is 0.
struct CharNoticeBlock {
  uint32_t zero;
  uint32_t present;
  const CharNoticeBlockData* block;
};
struct CharNoticeBlock153 {
  CharNoticeBlock base;
  uint32_t second;  // & 3
  uint32_t first;   // & 3
};
struct CharNoticeValueFloat {
  uint32_t value;
  float fifth;
};
struct CharNoticeB5 {
  uint32_t value;
  uint32_t count;
  const uint32_t* records;  // count records of 30 words
};
struct CharNoticeA1 {
  uint32_t value;
  const wchar* text;
  uint32_t value3;
  uint32_t value4;
};
struct CharNoticeWords {
  uint32_t words[3];
};
struct CharNotice9C {
  uint32_t value1;
  uint32_t value2;
  uint32_t count;
  const int32_t (*knots)[2];  // {x, y}
};
struct CharNotice9D {
  int32_t halves[2];  // low, high
  uint32_t value;
};
struct CharNotice0C {
  uint32_t value;
  const wchar* text;
  const wchar* text2;
  uint32_t zero;
  uint32_t value2;
};
struct CharNoticeText17 {
  uint32_t value;
  const wchar* data;
};
struct CharNotice158 {
  uint32_t value1;
  const wchar* text1;
  uint32_t value2;
  const wchar* text2;
  uint32_t value3;
};
