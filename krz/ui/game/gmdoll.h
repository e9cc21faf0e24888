// The character doll: a frame class that draws one character model inside a
// UI frame, with two lights of its own, an optional textured background
// sphere and a small camera that orbits the model, frames points of the body
// and follows the mouse. The model is a player composite made from a packed
// appearance word, or a composite handed in by the owner. Character
// creation's appearance cells, the dye and stylist windows, the agent doll,
// the roster and the other windows that show a character create a frame with
// GmDollFrameProc and drive it with the messages below. Interactive thread
// only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

struct HandleRec;
using HComposite = HandleRec*;
struct CompositeTabard;

// Styles of the doll frame.
enum : uint32_t {
  DOLL_STYLE_BACKGROUND = 0x1000,        // make the background sphere
  DOLL_STYLE_FULL_DETAIL = 0x2000,       // passed to the player composite's creation
  DOLL_STYLE_SCALE_TO_HEIGHT = 0x4000,   // the model 72 units tall, centre height 34
  DOLL_STYLE_BACKGROUND_PASS = 0x8000,   // the background in its own multi-pass draw first
  DOLL_STYLE_PLAYER_TYPE_7 = 0x10000,    // player composite of type 7 instead of 6
  DOLL_STYLE_IGNORE_ITEMS = 0x20000,     // item slot changes are ignored
};

// The doll's own messages (70..83); classes built on the doll number theirs
// from DOLL_MSG_EX.
enum : uint32_t {
  DOLL_MSG_FREEZE = 70,             // const float*: seconds the animation stands still
  DOLL_MSG_SET_APPEARANCE = 71,     // value: packed appearance word
  DOLL_MSG_SET_BACKGROUND = 72,     // const GmDollBackground*; needs DOLL_STYLE_BACKGROUND
  DOLL_MSG_SET_PART_MASK = 73,      // value: part mask (-1 hides the model)
  DOLL_MSG_SHOW_COMPOSITE = 74,     // const GmDollComposite*
  DOLL_MSG_SHOW_CLOSE_UP = 75,      // const GmDollComposite*: the same, close-up framing
  DOLL_MSG_SET_ITEM_SLOT = 76,      // const GmDollItemSlot*
  DOLL_MSG_SET_INTERACTION = 77,    // const GmDollInteraction*
  DOLL_MSG_SET_OPACITY = 78,        // const float*: 0..1
  DOLL_MSG_SET_TEAM_RECORD = 79,    // const CompositeTabard* or null (copied)
  DOLL_MSG_SET_TEAM_COLOR = 80,     // value: team colour id
  DOLL_MSG_SET_DISPLAY_FLAGS = 81,  // const GmDollDisplayFlags*
  DOLL_MSG_FRAME_VIEW = 82,         // const GmDollFrameView*
  DOLL_MSG_SET_ITEM = 83,           // const GmDollCompositeItem*
  DOLL_MSG_EX = 84,
};

// Notification codes to the parent.
enum : uint32_t {
  DOLL_NOTIFY_MOUSE_DOWN = 6,  // a mouse button went down on the doll
  DOLL_NOTIFY_MOUSE_OVER = 7,  // the mouse entered or left the doll
};

// Display flags (message 81).
enum : uint32_t {
  DOLL_DISPLAY_NO_TEAM_COLOR = 0x1,
  DOLL_DISPLAY_NO_SLOT4 = 0x2,  // keep item slot 4 empty
  DOLL_DISPLAY_NO_SLOT7 = 0x4,  // keep item slot 7 empty
  DOLL_DISPLAY_NO_SLOT8 = 0x8,  // keep item slot 8 empty
};

// Views (rows of the doll's view table): points of the body the camera
// frames. DOLL_VIEW_NONE is no view.
constexpr uint32_t DOLL_VIEWS = 14;
constexpr uint32_t DOLL_VIEW_NONE = 14;
constexpr uint32_t DOLL_VIEW_HEAD_COMPUTED = 3;  // field of view from the head's size
constexpr uint32_t DOLL_VIEW_FIGURE = 6;         // the whole figure

constexpr unsigned DOLL_ITEM_SLOTS = 9;

// Parameters of the messages.
struct GmDollBackground {  // 72
  uint32_t color;          // ARGB
  uint32_t immediate;      // non-zero: no fade
};
struct GmDollComposite {  // 74, 75
  HComposite composite;   // a handle of the caller's; the doll takes its own (null: none)
};
struct GmDollItemSlot {  // 76
  uint32_t item;
  uint32_t slot;         // 0..8
  uint32_t color;
};
struct GmDollInteraction {  // 77
  uint32_t rotatable;       // the mouse turns the figure
  uint32_t cursor;          // the doll's rotate cursor over the frame
  uint32_t cameraView;      // view zoomed by the mouse, DOLL_VIEW_NONE for none
};
struct GmDollDisplayFlags {  // 81: new = (old & ~clear) | set
  uint32_t clear;
  uint32_t set;
};
struct GmDollFrameView {  // 82
  uint32_t view;
  uint32_t immediate;      // non-zero: jump, no smoothing
};
struct GmDollCompositeItem {  // 83: CompositeSetItem(composite, id, color, material)
  uint32_t id;                // below 3803
  uint32_t material;
  uint32_t color;
};

// The doll's frame procedure. The create parameter is unused.
uintptr_t GmDollFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
