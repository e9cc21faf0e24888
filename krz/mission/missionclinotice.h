// The mission client's UI notices (global frame messages) and their records,
// shared with the windows. The parameter is the record's address unless said
// otherwise; a word that carries a text or a record is a pointer member.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "krz/mission/missioncli.h"

enum : uint32_t {
  MISSION_NOTICE_CHAPTER_MASKS = 0x10000006,   // none
  MISSION_NOTICE_ANNOUNCE = 0x10000029,        // MissionNoticeAnnounce
  MISSION_NOTICE_FEAT_GROUP = 0x10000084,      // {group, subgroup}
  MISSION_NOTICE_PLAYER_FLAGS = 0x1000008a,    // none
  MISSION_NOTICE_CLOCK_REMOVED = 0x10000091,   // none
  MISSION_NOTICE_CLOCK = 0x10000092,           // {flag bit 0, flag bit 1, text}
  MISSION_NOTICE_CREATE_ASK = 0x10000093,      // none
  MISSION_NOTICE_CHAR_ACCEPTED = 0x10000094,   // MissionNoticeCharAccepted
  MISSION_NOTICE_CREATE_REFUSED = 0x10000095,  // MissionNoticeValue
  MISSION_NOTICE_MAP_LOAD = 0x10000096,        // MissionNoticeMapLoad
  MISSION_NOTICE_CREDITS = 0x10000097,         // MissionNoticeValue {chapter}
  MISSION_NOTICE_192 = 0x10000098,             // MissionNotice192
  MISSION_NOTICE_SUMMARY_ASK = 0x10000099,     // MissionNoticeSummaryAsk
  MISSION_NOTICE_TEXT = 0x100000a0,            // MissionNoticeText
  MISSION_NOTICE_DIALOG_TEXT = 0x100000a8,     // MissionNoticeText
  MISSION_NOTICE_DISTRICT = 0x100000c3,        // the district number itself
  MISSION_NOTICE_OBSERVE_LIST = 0x1000010d,    // none
  MISSION_NOTICE_CONNECTION_LOST = 0x1000010e, // MissionNoticeValue {result}
  MISSION_NOTICE_MAP_CONNECT = 0x1000010f,     // MissionNoticeMapConnect
  MISSION_NOTICE_CONNECT_ENDED = 0x10000110,   // MissionNoticeConnectEnded
  MISSION_NOTICE_BAR_ADDED = 0x100000ac,       // MissionNoticeValue {bar id}
  MISSION_NOTICE_BAR_REMOVED = 0x100000ad,     // MissionNoticeValue {bar id}
  MISSION_NOTICE_BAR_CHANGED = 0x100000ae,     // MissionNoticeValue {bar id}
  MISSION_NOTICE_SCORE = 0x100000af,           // MissionNoticeScore
  MISSION_NOTICE_SCORE_REMOVED = 0x100000b0,   // MissionNoticeValue {slot}
  MISSION_NOTICE_REGISTRATIONS = 0x10000114,   // none
  MISSION_NOTICE_TOURNAMENT_REMINDER = 0x1000013b,  // MissionNoticeReminder
  MISSION_NOTICE_TOURNAMENTS = 0x1000015b,     // none
  MISSION_NOTICE_TOURNAMENT_ROUND = 0x1000015c,  // MissionNoticeRound
};

// 0x10000092: the clock started or changed.
struct MissionNoticeClock {
  uint32_t flag0;
  uint32_t flag1;
  const wchar* text;
};

// 0x10000084: a feat list complete or fresh.
struct MissionNoticeFeatGroup {
  uint32_t group;
  uint32_t subgroup;
};

// The fields of a score slot as message 0x1a4 set them.
struct MissionScoreFields {
  uint32_t flags;  // 0x2 timed, 0x4 the box has a tooltip
  uint32_t limit;  // ms
  const wchar* text;
  uint32_t color;  // ARGB
  const wchar* text2;
  uint32_t color2;
  uint32_t byte1;
  uint32_t byte2;
};
// 0x100000af: a score slot set; the fields are valid during the broadcast.
struct MissionNoticeScore {
  uint32_t slot;
  const MissionScoreFields* fields;
};

// 0x1000013b: the player's next tournament (all zero: none any more).
struct MissionNoticeReminder {
  const wchar* text;  // coded
  uint32_t kind;
  uint32_t tournament;
  uint32_t seconds;  // remaining
};

// 0x1000015c: a tournament round received.
struct MissionNoticeRound {
  uint32_t tournament;
  uint32_t round;
};

// 0x10000029: an announcement line.
struct MissionNoticeAnnounce {
  const wchar* text;
  const wchar* text2;  // null: none
  uint32_t zero;
  float seconds;       // -1.0
  uint32_t color;      // ARGB
};

struct MissionNoticeValue {
  uint32_t value;
};

// 0x10000094: the server accepted a new character.
struct MissionNoticeCharAccepted {
  uint32_t guid[4];
  const wchar* name;
  uint32_t value;
  uint32_t summaryBytes;
  const uint8_t* summary;
};

// 0x10000096: the map to load. A window that loaded the map sets *result
// non-zero during the broadcast.
struct MissionNoticeMapLoad {
  const wchar* fileName;
  uint32_t mapId;
  uint32_t mapKind;
  float x, y;
  float facing;  // radians
  uint32_t connectFlags;  // bit 0x1: enter without a loading screen
  uint32_t* result;
};

struct MissionNotice192 {
  uint32_t zero;
  uint32_t isTwo;
};

struct MissionNoticeSummaryAsk {
  uint32_t mapId, value8, value32;
};

struct MissionNoticeText {
  const wchar* text;
};

struct MissionNoticeMapConnect {
  uint32_t mapId;
  uint32_t sameMap;
  uint32_t value;
};

struct MissionNoticeConnectEnded {
  uint32_t result;
  uint8_t target[MISSION_TARGET_BYTES];
  uint32_t value;
};
