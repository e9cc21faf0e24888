// The creation wizard's equipment colour panes (frame "ItemColor",
// CrItemColorFrameProc in crcontext.h): one slot pick (CrItemColorSlotProc)
// per visible starter piece (head, torso, legs, hands, feet) with the piece's
// icon and a row of the eight creation colours; the head's also has a check
// box that shows or hides the head piece on the creation model. The picks
// deal in creation colour indexes 0..7, the context in item colours.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr uint32_t CR_ITEM_COLOR_SLOTS = 5;
// Children of the group: the picks by creation slot, their labels from 5.
constexpr int32_t CR_ITEM_COLOR_CHILD_LABEL = 5;
// Children of a slot pick.
enum : int32_t {
  CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD = 0,
  CR_ITEM_COLOR_PICK_CHILD_ICON = 1,
  CR_ITEM_COLOR_PICK_CHILD_COLORS = 2,
};
// Slot pick messages: the slot's item colour (value), its item (value), a
// refresh of the icon.
enum : uint32_t {
  CR_ITEM_COLOR_MSG_SET_COLOR = 70,
  CR_ITEM_COLOR_MSG_SET_ITEM = 71,
  CR_ITEM_COLOR_MSG_REFRESH = 72,
};
// Notifications of a slot pick to the group: show head ticked (value 1) or
// cleared (0); a colour picked (value 1 the slot, value 2 the index).
constexpr uint32_t CR_ITEM_COLOR_NOTIFY_SHOW_HEAD = 6;
constexpr uint32_t CR_ITEM_COLOR_NOTIFY_COLOR = 7;
// The dimmed picks' opacity and the hover fade.
constexpr float CR_ITEM_COLOR_DIM = 0.1f, CR_ITEM_COLOR_FADE_SECONDS = 0.25f;

// The slot shown first: the torso for profession 6, else the head.
uint32_t CrItemColorEmphasisedSlot(uint32_t profession);
// Whether an item of the profession shows no head colours (6 and 9).
bool CrItemColorNoHelmColor(uint32_t profession);
// The creation colour index of an item colour, -1 for none.
int32_t CrItemColorIndexOf(uint32_t itemColor);

uintptr_t CrItemColorSlotProc(const FrameMsgHeader* hdr, void* param, void* reply);
