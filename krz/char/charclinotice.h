// The UI notices of the character client (global frame messages) and their
// payloads. A payload is valid only during the broadcast; windows re-read the
// records. A notice whose parameter is "the value itself" carries it as
// (void*)(uintptr_t)value.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

enum : uint32_t {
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
