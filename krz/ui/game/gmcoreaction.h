// Core actions: what the player can do to another agent. The six world
// actions (attack, approach or walk to it, talk, pick it up, trade, use a
// gadget) and calling the target to the party; the rules that decide which
// actions a target offers and which one a click on it performs; the code that
// performs them; and the core action control, the drop menu of the agent
// status control (child 0 with AGENT_STATUS_STYLE_CORE_ACTIONS) that lists
// the offered actions. The game view uses the same default and perform
// functions when the player interacts with an agent in the world.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// The world actions; GM_CORE_ACTION_NONE (WORLD_ACTIONS) is no interaction.
enum : uint32_t {
  GM_CORE_ACTION_ATTACK = 0,
  GM_CORE_ACTION_APPROACH = 1,
  GM_CORE_ACTION_TALK = 2,
  GM_CORE_ACTION_PICK_UP = 3,
  GM_CORE_ACTION_TRADE = 4,
  GM_CORE_ACTION_GADGET = 5,
  GM_CORE_ACTION_NONE = 6,
};

// Core action ids: world action w is core action CORE_ACTION_WORLD_FIRST + w;
// CORE_ACTION_CALL_TARGET calls the target to the party.
enum : uint32_t {
  CORE_ACTION_CALL_TARGET = 3,
  CORE_ACTION_WORLD_FIRST = 24,
  CORE_ACTION_WORLD_TERM = 30,
  WORLD_ACTIONS = 6,
  CORE_ACTIONS = 31,
};

// The menu texts: the world actions', approaching a living character or
// walking to anything else, calling the target and the empty menu's entry.
constexpr uint32_t GM_CORE_ACTION_TEXT_ATTACK = 38887;
constexpr uint32_t GM_CORE_ACTION_TEXT_CALL = 38888;
constexpr uint32_t GM_CORE_ACTION_TEXT_NONE = 38889;
constexpr uint32_t GM_CORE_ACTION_TEXT_APPROACH = 38890;
constexpr uint32_t GM_CORE_ACTION_TEXT_WALK = 38891;
constexpr uint32_t GM_CORE_ACTION_TEXT_TALK = 38892;
constexpr uint32_t GM_CORE_ACTION_TEXT_PICK_UP = 38893;
constexpr uint32_t GM_CORE_ACTION_TEXT_TRADE = 38894;
constexpr uint32_t GM_CORE_ACTION_TEXT_GADGET = 38895;

// The notice of world action 4: the game view starts a player trade with
// the agent {agent id}.
constexpr uint32_t GM_CORE_ACTION_NOTICE_TRADE = 0x100001A0;

// Empties the list and fills it with the core actions the agent offers: the
// default world action first when offered, the other offered world actions in
// the order attack, pick up, gadget, approach, talk, trade, then calling the
// target. Nothing for an agent without a view or while observing; only
// calling the target for the controlled character itself or while it is dead.
void GmCoreActionGetList(uint32_t agent, TArray<uint32_t>* list);
// The world action for clicking the agent (a valid agent): 0..5, or
// GM_CORE_ACTION_NONE. Trade (4) is never the answer: the game view keeps it
// for the second action.
uint32_t GmCoreActionGetDefault(uint32_t agent);
// Performs the world action (below GM_CORE_ACTION_NONE) on the valid agent.
// The call flag of the request is whether the player holds the action key,
// unless suppressCall (the game view's single click) suppresses it. Every
// action but attacking needs the controlled character alive.
void GmCoreActionPerform(uint32_t action, uint32_t agent, bool suppressCall);
// Whether the player can attack: the inventory's equipment slot 0 holds an
// item whose flags have bit 25, and the controlled character carries no
// bundle.
bool GmCoreActionCanAttack();
// A core action chosen from the menu: CORE_ACTION_CALL_TARGET or a world
// action's id (24..29) on the agent, under the action key; nothing for an
// agent without a view or any other id.
void GmCoreActionOnChosen(uint32_t coreAction, uint32_t agent);
// Fills the drop menu with the agent's core actions (the disabled entry
// GM_CORE_ACTION_TEXT_NONE when it offers none).
void GmCoreActionFillMenu(FrameId menu, uint32_t agent);

// The core action control.
enum : int32_t { GM_CORE_ACTION_CHILD_MENU = 0 };
constexpr uint32_t GM_CORE_ACTION_MENU_STYLES = 0x80;
enum : uint32_t {
  GM_CORE_ACTION_MSG_SET_AGENT = 70,   // value: agent id (one without a view counts as 0)
  GM_CORE_ACTION_MSG_SET_NAME = 71,    // const wchar*: a decoded name (19 characters kept)
  GM_CORE_ACTION_MSG_SET_PLAYER = 72,  // value: player id
  GM_CORE_ACTION_MSG_SET_WORD = 73,    // value: another target word
};
constexpr unsigned GM_CORE_ACTION_NAME_CHARS = 20;
// The drop menu button's elements 2..5 as plain colour rectangles.
constexpr uint32_t GM_CORE_ACTION_ELEMENT_COLORS[4] = {0xFF808080, 0x80FFFFFF, 0x808080FF,
                                                       0x8080FF80};
uintptr_t GmCoreActionProc(const FrameMsgHeader* hdr, void* param, void* reply);
