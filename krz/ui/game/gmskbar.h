// The skill bar: the eight skill slots of one agent's bar, shared by the HUD's
// "SkillBar" (game view child 101), the deck builder and the hero commanders.
// The creator names the agent with bar message 71. Each slot shows its skill
// through a skill image (child 2), uses it on a click, and takes skills by
// drag and drop; the slots follow the character client's skill-bar notices.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Style bits of the bar (the slots inherit the first three).
enum : uint32_t {
  SKILL_BAR_STYLE_ALWAYS_TIP = 0x1000,            // tips stay on when flag preference 52 is on
  SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON = 0x2000,  // the slots open the deck builder
  SKILL_BAR_STYLE_USABLE = 0x4000,                // a click uses the skill; key labels
  SKILL_BAR_STYLE_BACKGROUND = 0x8000,            // the bar draws its edge art
  SKILL_BAR_STYLE_SINGLE_ROW = 0x10000,           // one row of eight
};
// Screen edges (0 bottom, 1 left, 2 right, 3 top; MODE_EDGES: not set) and
// mode types (0 locked on game maps, 1 unlocked in outposts; MODE_TYPES: not
// set).
constexpr uint32_t MODE_EDGES = 4, MODE_TYPES = 2;
constexpr uint32_t CHAR_SKILL_BAR_SLOTS = 8;

// Bar messages.
enum : uint32_t {
  GM_SKBAR_MSG_GET_ICON_SIZE = 70,  // reply: Vec2, the size of slot 0
  GM_SKBAR_MSG_SET_AGENT = 71,      // integer: the agent id
};
// Slot messages.
enum : uint32_t {
  GM_SKSLOT_MSG_SET_AGENT = 70,  // integer: the agent id
  GM_SKSLOT_MSG_SET_MODE = 71,   // const GmSkSlotMode*
};
struct GmSkSlotMode {
  uint32_t edge, type;
};
// The slot's skill image.
constexpr int32_t GM_SKSLOT_CHILD_IMAGE = 2;
// The darkener over a deck-builder button while the deck builder is open.
constexpr int32_t GM_SKSLOT_CHILD_DARKENER = 0;

// The drag of a skill (drag kind MOUSE_OP_DRAG_SKILL): a hot key index of
// CHAR_SKILL_BAR_SLOTS marks a skill from outside any bar (a list, the deck
// builder). Drop effects a target answers: refuse, take into a slot, take off
// the bar.
constexpr uint32_t MOUSE_OP_DRAG_SKILL = 8;
struct SkillDragData {
  uint32_t skill, agent, hotKey;
};
enum : int32_t { SKILL_DROP_REFUSE = 0, SKILL_DROP_PLACE = 3, SKILL_DROP_REMOVE = 5 };

// Notices the bar and its slots exchange with the deck builder and the game
// view.
enum : uint32_t {
  GM_SKBAR_NOTICE_DECK_AGENT = 0x1000018B,     // {agent or 0}: the deck builder's agent
  GM_SKBAR_NOTICE_QUERY_DECK = 0x1000018C,     // reply word: the deck builder's agent
  GM_SKBAR_NOTICE_TOGGLE_DECK = 0x1000018D,    // {agent}: open or close the deck builder
  GM_SKBAR_NOTICE_HINT = 0x1000019A,           // {hint target}: 6 + n flashes slot n
  GM_SKBAR_NOTICE_QUERY_AI_KEY = 0x1000019B,   // reply word: key action 208 held
};

// Art of the bar's edges: file id, outward margins {left, lower, right,
// upper}, the slots' tip placement {owner, tip} and offset, and mirroring.
struct GmSkBarArt {
  uint32_t fileId;
  float margins[4];
  uint32_t tipOwner, tipTip;
  float tipX, tipY;
  bool mirrorH, mirrorV;
};
const GmSkBarArt& GmSkBarGetArt(uint32_t type, uint32_t edge);

// The grid of a bar of size w x h.
struct GmSkBarGrid {
  uint32_t columns, rows;
  float cell;
};
GmSkBarGrid SkillBarComputeGrid(float width, float height, bool singleRow);

// The bar's current mode (MODE_EDGES and MODE_TYPES while unset); false for a
// frame that is not a skill bar.
bool GmSkBarGetMode(FrameId bar, uint32_t* edge, uint32_t* type);

uintptr_t GmSkBarProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmSkSlotProc(const FrameMsgHeader* hdr, void* param, void* reply);
