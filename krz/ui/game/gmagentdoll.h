// The agent label: an agent's or player's name beside its professions and
// level, kept current from the agent view's and the character client's
// notices. Party markers over other players show it. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Styles of the label frame.
enum : uint32_t {
  GM_AGENT_LABEL_STYLE_NO_LEVEL = 0x1000,   // professions without the level
  GM_AGENT_LABEL_STYLE_NO_NAME = 0x2000,    // no name line (child 0)
  GM_AGENT_LABEL_STYLE_FADED = 0x4000,      // opacity 0.5
  GM_AGENT_LABEL_STYLE_CHARACTER = 0x8000,  // the agent is named as a character
};

// Messages of the label.
enum : uint32_t {
  GM_AGENT_LABEL_MSG_SET_AGENT = 70,        // value: agent id
  GM_AGENT_LABEL_MSG_SET_HOVER_COLOR = 71,  // const uint32_t* ARGB, to both lines
  GM_AGENT_LABEL_MSG_SET_SHOWN = 72,        // value: 0 hides the texts
  GM_AGENT_LABEL_MSG_SET_LAYOUT = 73,       // value: the lines' layout option
  GM_AGENT_LABEL_MSG_SET_PLAYER = 74,       // value: player id
  GM_AGENT_LABEL_MSG_SET_NAME = 75,         // const wchar* coded name
  GM_AGENT_LABEL_MSG_SET_PROFESSIONS = 76,  // const GmAgentLabelProfessions*
};

// Children of the label.
constexpr int32_t GM_AGENT_LABEL_CHILD_NAME = 0;
constexpr int32_t GM_AGENT_LABEL_CHILD_PROFESSIONS = 1;
// The gap after the professions line.
constexpr float GM_AGENT_LABEL_GAP = 6;

struct GmAgentLabelProfessions {
  uint32_t primary;
  uint32_t secondary;
  int32_t level;  // -1: none
};

// Format flag of GmFormatAgentProfessionLevel: leave out the level.
constexpr uint32_t GM_FORMAT_NO_LEVEL = 1;

// The coded text of professions and level (scratch): both professions'
// short names and the level (text 826), one profession (825), the level
// alone (705), or the empty text 1. A level of -1 is left out.
const wchar* GmFormatProfessionLevel(uint32_t primary, uint32_t secondary, int32_t level);
// The same for an agent's professions and level; a level of 255 (none sent
// yet) is left out like flag GM_FORMAT_NO_LEVEL leaves it out.
const wchar* GmFormatAgentProfessionLevel(uint32_t agent, uint32_t flags);

// The label's frame procedure (create parameter unused).
uintptr_t GmAgentNameProfProc(const FrameMsgHeader* hdr, void* param, void* reply);

// ---------------------------------------------------------------------------
// The agent doll: the character doll (child 1) dressed as one world agent,
// with its look, equipment, cape and display flags kept current from the
// game's notices, and items dropped on it asked to be equipped.

// Styles of the agent-doll frame.
enum : uint32_t {
  AGENT_DOLL_STYLE_ENABLE_BACKGROUND = 0x1000,  // the doll's background sphere (message 85 needs it)
  AGENT_DOLL_STYLE_PANEL = 0x2000,              // a panel over the doll (child 0)
  AGENT_DOLL_STYLE_NAME_TIP = 0x4000,           // the agent's name as the doll's tool tip
};

// Messages of the agent doll (the character doll's own ids 70..83 are fatal).
enum : uint32_t {
  GM_AGENT_DOLL_MSG_SET_AGENT = 84,       // value: agent id (0 none)
  GM_AGENT_DOLL_MSG_SET_BACKGROUND = 85,  // const GmDollBackground*
  GM_AGENT_DOLL_MSG_DRAG_HIGHLIGHT = 86,  // value: flag
  GM_AGENT_DOLL_MSG_SELECT_HIGHLIGHT = 87,  // value: flag
  GM_AGENT_DOLL_MSG_SET_INTERACTION = 88,   // const GmDollInteraction*
  GM_AGENT_DOLL_MSG_SET_TEAM_RECORD = 89,   // const CompositeTabard* or null (copied)
  GM_AGENT_DOLL_MSG_FRAME_VIEW = 90,        // const GmDollFrameView*
};

// Notifications to the parent, with the doll's value.
enum : uint32_t {
  GM_AGENT_DOLL_NOTIFY_MOUSE_DOWN = 8,  // the doll notified 6
  GM_AGENT_DOLL_NOTIFY_MOUSE_OVER = 9,  // the doll notified 7
};

// Children of the agent doll.
constexpr int32_t GM_AGENT_DOLL_CHILD_PANEL = 0;
constexpr int32_t GM_AGENT_DOLL_CHILD_DOLL = 1;
constexpr int32_t GM_AGENT_DOLL_CHILD_HIGHLIGHT = 2;

// The doll's styles: with the background sphere, else without.
constexpr uint32_t GM_AGENT_DOLL_DOLL_STYLES_BACKGROUND = 0x5080;
constexpr uint32_t GM_AGENT_DOLL_DOLL_STYLES = 0x4080;

// The drag kinds the doll takes and its drop results.
enum : uint32_t {
  GM_AGENT_DOLL_DRAG_GOLD = 4,   // storage gold, over the controlled character's doll
  GM_AGENT_DOLL_DRAG_ITEM = 5,   // an item (a 4-byte item id)
  GM_AGENT_DOLL_DROP_GOLD = 5,
  GM_AGENT_DOLL_DROP_EQUIP = 6,
};
// Broadcast when an item is dropped to be equipped: uint32_t {item, agent}.
constexpr uint32_t GM_AGENT_DOLL_NOTICE_EQUIP = 0x1000009D;

// The highlight overlay (child 2): messages 70 (drag) and 71 (selection) set
// or clear its flags. The selection border (art 257163) is drawn on content
// layer 0, the drag border (art 265544) on layer 5, each as a three-part
// border 4 units outside the frame.
enum : uint32_t {
  GM_AGENT_DOLL_HIGHLIGHT_MSG_DRAG = 70,
  GM_AGENT_DOLL_HIGHLIGHT_MSG_SELECT = 71,
};
constexpr uint32_t GM_AGENT_DOLL_HIGHLIGHT_ART_SELECT = 257163;
constexpr uint32_t GM_AGENT_DOLL_HIGHLIGHT_ART_DRAG = 265544;
constexpr uint32_t GM_AGENT_DOLL_HIGHLIGHT_LAYER_SELECT = 0;
constexpr uint32_t GM_AGENT_DOLL_HIGHLIGHT_LAYER_DRAG = 5;

// The display flags the doll wears for an agent (doll message 81's set word):
// 0 unless the agent is the controlled character; then the hidden equipment
// slots by the map kind and the character's visibility word, bits 4 and 8 on
// game maps whose map flags have 0x40000 but not 0x40000000, and with a team
// colour record the cape's slots hidden and the team colour kept.
uint32_t GmAgentDollDisplayFlags(bool controlled, uint32_t mapKind, uint32_t visibility,
                                 uint32_t mapFlags, bool teamRecord);

uintptr_t GmAgentDollProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmAgentDollHighlightProc(const FrameMsgHeader* hdr, void* param, void* reply);
