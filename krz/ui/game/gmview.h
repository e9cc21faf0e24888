// The game view: child 6 of the "Game" frame, the world on screen and the
// parent of every HUD window and floating dialog (create parameter: the
// shell's map-connection flags, bit 0 the map opens with a cinematic).
// Interactive thread only; its state is process-wide and reset at creation.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Child codes of the game view. Codes below GMVIEW_CODE_DIRECT_TERM own a
// hide-reason byte; frames over an agent take a range base + the agent id.
enum : int32_t {
  GMVIEW_CODE_ANIM_MONITOR = 0,      // also every label window
  GMVIEW_CODE_CINEMATIC = 1,         // cinematic bars, layer 5
  GMVIEW_CODE_CREDITS = 2,
  GMVIEW_CODE_CREDITS_DIALOG = 3,
  GMVIEW_CODE_ERROR_TEXT = 4,        // "TxtError"
  GMVIEW_CODE_PERF = 7,              // "Perf", only with the perf flag
  GMVIEW_CODE_QUEST_COMPLETE = 8,
  GMVIEW_CODE_OVERLAY = 9,
  GMVIEW_CODE_BOOK = 10,
  GMVIEW_CODE_BUNDLE = 11,
  GMVIEW_CODE_CHAT = 12,
  GMVIEW_CODE_COMPASS = 13,
  GMVIEW_CODE_DAMAGE_MONITOR = 14,
  GMVIEW_CODE_CLOCK = 15,
  GMVIEW_CODE_DEV_SOUND = 16,
  GMVIEW_CODE_DEV_TEXT = 17,
  GMVIEW_CODE_FLOATING_FIRST = 18,   // floating dialogs: row + 18
  GMVIEW_CODE_FLOATING_LAST = 74,
  GMVIEW_CODE_EFFECTS = 75,
  GMVIEW_CODE_DISTRICT = 76,
  GMVIEW_CODE_DNSTAT = 77,
  GMVIEW_CODE_LEVEL_PROGRESS = 79,
  GMVIEW_CODE_MISSION_PROGRESS = 84,
  GMVIEW_CODE_MISSION_STATUS = 85,
  GMVIEW_CODE_OBSERVE_AUTO = 86,
  GMVIEW_CODE_LEAVE_PROMPT = 87,
  GMVIEW_CODE_OBSERVED_PARTIES_HUD = 88,
  GMVIEW_CODE_PARTY = 89,
  GMVIEW_CODE_REDIRECT = 90,
  GMVIEW_CODE_NPC_DIALOGUE1 = 92,
  GMVIEW_CODE_NPC_DIALOGUE2 = 93,
  GMVIEW_CODE_BLURB = 94,
  GMVIEW_CODE_HINT = 95,
  GMVIEW_CODE_NOTIFY_TEXT = 96,
  GMVIEW_CODE_UNLOCK_BLURB = 97,
  GMVIEW_CODE_SCORE_SUMMARY = 100,
  GMVIEW_CODE_SKILL_BAR = 101,
  GMVIEW_CODE_SKILL_MONITOR = 102,
  GMVIEW_CODE_SKILL_UPKEEP = 103,
  GMVIEW_CODE_SKILL_WARMUP = 104,
  GMVIEW_CODE_STAT_ENERGY = 108,
  GMVIEW_CODE_STAT_HEALTH = 109,
  GMVIEW_CODE_START_MENU_BAR = 110,
  GMVIEW_CODE_TARGET = 111,
  GMVIEW_CODE_BTN_TRADE = 112,
  GMVIEW_CODE_WEAPON_BAR = 113,
  GMVIEW_CODE_START_MENU_ICON = 114,  // 114 + start-menu item 0..16
  GMVIEW_CODE_WORLD_MAP = 133,
  GMVIEW_CODE_DIRECT_TERM = 134,      // observed party windows (several)
  GMVIEW_CODE_OBSERVED_PARTY = 134,
};

// Bases of the ranges of frames over an agent.
enum : uint32_t {
  GMVIEW_RANGE_FLOATING_TEXT = 0x1000000,
  GMVIEW_RANGE_SPEECH = 0x2000000,
  GMVIEW_RANGE_NAME = 0x3000000,
  GMVIEW_RANGE_PARTY_MARKER = 0x4000000,
  GMVIEW_AGENT_ID_LIMIT = 0x1000000,
};

// Hide reasons: bit n of a child code's byte; shown only while the byte is 0.
enum : uint32_t {
  GMVIEW_SHOW_DIRECT = 0,      // a direct toggle (trade button, party window)
  GMVIEW_SHOW_CINEMATIC = 1,   // the HUD is hidden for a cinematic
  GMVIEW_SHOW_WORLD_MAP = 2,   // the world map covers the screen
  GMVIEW_SHOW_CUSTOMIZE = 3,   // the player's HUD customization
  GMVIEW_SHOW_TYPES = 4,
};

// base + agent id; asserts the sum stays inside the range.
int32_t GmViewAgentControlCode(uint32_t rangeBase, uint32_t agentId);

uintptr_t GmViewFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Message 16: steering input. Nothing in the frame system sends it yet; the
// game view hands the first point to the walking controls and the second to
// the camera's rotation rate.
enum : uint32_t { GMVIEW_MSG_STEER = 16 };
struct GmViewMsgSteer {
  uint32_t reserved;
  float steerX, steerY;
  float rotationX, rotationY;
};

// The HUD customization list of this game view (answer to notice 0x10000169
// of the options window's customize page): observer or player list.
struct GmViewCustomizeInfo {
  FrameId view;
  uint32_t codeCount;             // 9 observing, 26 playing
  const int32_t* codes;           // child codes
  const uint8_t* forcedVisible;   // 1: shown whatever its preference says
  const uint32_t* prefs;          // window preferences
  uint32_t codeTerm;              // 135
};
void GmViewGetCustomizeInfo(FrameId view, GmViewCustomizeInfo* info);

// The width and height of the last layout; (0, 0) before it and after the
// game view is destroyed.
void GmViewGetScreenSize(float* width, float* height);

// Shows a coded text centred on screen in the error colour and fades it out
// after 1.5 s; a second one replaces the first.
void GmViewShowErrorText(FrameId view, const wchar* codedText);

void GmViewShowWorldMap(FrameId view, bool show);
void GmViewToggleWorldMap(FrameId view);
bool GmViewIsWorldMapOpaque(FrameId view);

void GmViewSetControlShown(FrameId view, int32_t code, bool visible, uint32_t showType);
void GmViewShowHudRange(FrameId view, uint32_t showType, bool visible);
void GmViewApplyHudPlacement(FrameId view, uint32_t index);
void GmViewCreatePartyMarker(FrameId view, uint32_t playerId);
void GmViewDestroyChildren(FrameId view, int32_t code);

// The selection record of notices 0x100000B1 (select by agent) and 0x100000B2
// (select by player id), broadcast by every window that selects an agent. A
// double click is always also due to a click.
enum : uint32_t {
  FLAG_DBL_CLICK = 0x1,
  FLAG_DUE_TO_CLICK = 0x2,
  FLAG_NO_INTERACT = 0x4,
};
struct UiMsgGameSelect {
  uint32_t flags;  // FLAG_*
  uint32_t id;     // agent id (0x100000B1) or player id (0x100000B2)
};
