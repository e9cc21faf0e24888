// The character information pane (frame "Info", child 14 of the character
// selection screen): the selected character's name, chapter, level,
// professions, kind (PvP or role-play) and last location, read from its
// summary. It also answers questions about the shown character.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Class messages; 70..74 need a reply pointer.
enum : uint32_t {
  UI_CH_INFO_MSG_GET_CHAPTER = 70,    // reply: int32_t chapter (-1 when the summary is not valid)
  UI_CH_INFO_MSG_GET_PVP = 71,        // reply: uint32_t flag
  UI_CH_INFO_MSG_GET_PRIMARY = 72,    // reply: uint32_t profession (11 none)
  UI_CH_INFO_MSG_GET_SECONDARY = 73,  // reply: uint32_t profession (11 none)
  UI_CH_INFO_MSG_GET_VALID = 74,      // reply: uint32_t flag
  UI_CH_INFO_MSG_SHOW = 75,           // param: const wchar* name
};

// Children.
enum : int32_t {
  UI_CH_INFO_CHILD_CHAPTER = 0,
  UI_CH_INFO_CHILD_LEVEL = 1,
  UI_CH_INFO_CHILD_LOCATION = 2,
  UI_CH_INFO_CHILD_NAME = 3,
  UI_CH_INFO_CHILD_PROFESSIONS = 4,
  UI_CH_INFO_CHILD_INVALID = 5,
  UI_CH_INFO_CHILD_KIND = 6,
};

// Flags of the shown character.
enum : uint32_t {
  UI_CH_INFO_FLAG_PVP = 0x1,
  UI_CH_INFO_FLAG_VALID = 0x2,
  UI_CH_INFO_FLAG_STATS = 0x4,
};
constexpr uint32_t UI_CH_INFO_PROFESSION_NONE = 11;

// The create parameter is the name (const wchar*) of the character to show.
uintptr_t UiChInfoFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
