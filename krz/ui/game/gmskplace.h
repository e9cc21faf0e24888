// The skill place dialog "DlgSkillPlace" (a floating window of the game view):
// it asks where a newly learned skill should go on the skill bar. It shows the
// skill's card and the controlled character's eight bar slots; the player
// picks a slot and equips, or puts the choice off. The answer goes back to the
// server once: request 58 with the slot on equip, with -1 when the dialog is
// closed any other way by the player.
//
// A question for a skill outside the skill table (an id of 3433 or more from
// the server) is logged once and answered -1 at once; the dialog then closes
// on its first timer, so the server's question never stays open.
//
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The create record (the character client's notice 0x100000A3), copied while
// the dialog is made.
struct GmSkPlaceCreate {
  uint32_t skill;
  uint32_t word;     // kept by the game view (the NPC that asked)
  uint32_t learned;  // non-zero: a skill just learned that the player owns
};

// Children by code; the names key the form's layout.
enum : int32_t {
  GM_SKPLACE_CHILD_TITLE = 0,      // "TxtTitle"
  GM_SKPLACE_CHILD_LEARNED = 1,    // "TxtLearned"
  GM_SKPLACE_CHILD_INFO = 2,       // "SkillInfo": the skill card
  GM_SKPLACE_CHILD_NO_ROOM = 3,    // "TxtNoRoom"
  GM_SKPLACE_CHILD_LATER = 4,      // "TxtLater" (learned skills only)
  GM_SKPLACE_CHILD_EQUIP = 5,      // "BtnEquip"
  GM_SKPLACE_CHILD_CANCEL = 6,     // "BtnCancel"
  GM_SKPLACE_CHILD_BORDER = 7,     // "IconBorder"
  GM_SKPLACE_CHILD_NEW_SKILL = 8,  // the new skill's image under the chosen slot
  GM_SKPLACE_CHILD_SLOT_FIRST = 9, // 9..16: slots 0..7, "SkillIcon1".."SkillIcon8"
};

// Texts.
enum : uint32_t {
  GM_SKPLACE_TEXT_TITLE = 870,
  GM_SKPLACE_TEXT_LEARNED = 871,
  GM_SKPLACE_TEXT_LEARNED_NOT_OWNED = 56176,
  GM_SKPLACE_TEXT_NO_ROOM = 872,
  GM_SKPLACE_TEXT_NO_ROOM_NOT_OWNED = 56177,
  GM_SKPLACE_TEXT_LATER = 873,
  GM_SKPLACE_TEXT_EQUIP = 874,
  GM_SKPLACE_TEXT_EQUIP_NOT_OWNED = 56175,
  GM_SKPLACE_TEXT_CANCEL = 875,
  GM_SKPLACE_TEXT_CANCEL_NOT_OWNED = 24,
};

// The slot icons' added class: the skill tool tip while the icon shows a
// skill (placed at (12, 3) with offset (-4, -4)), the hovered icon drawn 10 %
// larger on every side and raised to layer 1.
uintptr_t GmSkillPlaceSlotIconProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Tests: the dialog's chosen slot (-1: none); false for another frame.
bool GmSkPlaceGetChosenForTest(FrameId dialog, int32_t* slot);
