// The posse roster: a row of small agent dolls, the player's own character
// and the heroes the player has in the party, padded with empty dolls to
// eight places. One of them is selected, and the selection is shared by
// every roster open at the same time (notice 0x100001B0), so that the
// windows that show the selected character follow each other. Interactive
// thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Messages of the roster.
enum : uint32_t {
  GM_POSSE_ROSTER_MSG_GET_SELECTED = 70,  // reply uint32_t: the selected agent
  GM_POSSE_ROSTER_MSG_SELECT = 71,        // value: agent id
};
// Notification to the parent: the newly selected agent (value 1).
constexpr uint32_t GM_POSSE_ROSTER_NOTIFY_SELECTED = 6;
// Broadcast when the shared selection changes (parameter: the agent id as
// the value).
constexpr uint32_t GM_POSSE_ROSTER_NOTICE_SELECTION = 0x100001B0;

// Child codes: an agent's doll is 0x1000000 + its agent id; the empty places
// are 0..7.
constexpr int32_t GM_POSSE_ROSTER_CHILD_DOLL_FIRST = 0x1000000;
constexpr int32_t GM_POSSE_ROSTER_CHILD_DOLL_TERM = 0x2000000;
constexpr uint32_t GM_POSSE_ROSTER_PLACES = 8;
// Styles of an agent's doll and of an empty place.
constexpr uint32_t GM_POSSE_ROSTER_DOLL_STYLES = 0x7300;
constexpr uint32_t GM_POSSE_ROSTER_EMPTY_STYLES = 0x3300;
// The dolls' backgrounds.
constexpr uint32_t GM_POSSE_ROSTER_COLOR_AGENT = 0xFF100060;
constexpr uint32_t GM_POSSE_ROSTER_COLOR_SELECTED = 0xFFF0D050;
constexpr uint32_t GM_POSSE_ROSTER_COLOR_EMPTY = 0xFF000000;
// A doll's width at most, and its height over its width.
constexpr float GM_POSSE_ROSTER_DOLL_SIZE_MAX = 45;
constexpr float GM_POSSE_ROSTER_DOLL_ASPECT = 1.5f;

// The shared selection (0 while no roster is open).
uint32_t GmPosseRosterGetSharedSelection();

uintptr_t GmPosseRosterProc(const FrameMsgHeader* hdr, void* param, void* reply);
