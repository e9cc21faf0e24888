// The window placement control: while the player customises the interface,
// each movable window gets one, a transparent popup laid over the window (its
// sibling of a given child code). It shows the window's outline and name, is
// dragged and resized with the mouse (grips on the corners and edge middles)
// or nudged one screen pixel with the arrow keys, moves and sizes the window
// with it, and stores the result in the window's placement preference.
//
//   UiCtlPlaceCreate rec{targetChildCode, windowPref};
//   FrameCreate(host, 1, code, UiCtlPlaceProc, uintptr_t(&rec), name)
//
// Notices: 0x10000174 destroys it, 0x10000175 {shown} shows or hides it, and
// a placement notice of its own preference (0x10000141) re-reads the window
// once it is laid out. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

struct UiCtlPlaceCreate {
  int32_t targetCode;  // the window: a sibling's child code
  unsigned pref;       // its window preference
};

// Notices the control answers.
constexpr uint32_t UI_CTL_PLACE_MSG_DESTROY = 0x10000174;
constexpr uint32_t UI_CTL_PLACE_MSG_SHOW = 0x10000175;

// The grips: 8 x 8 squares centred on the corners and edge middles.
constexpr float UI_CTL_PLACE_GRIP = 8;
// Outline colours: with the focus, hovered, neither; the faint rect shown
// over the control while it and the window differ in size; the title.
constexpr uint32_t UI_CTL_PLACE_COLOR_FOCUS = 0xffffff00;
constexpr uint32_t UI_CTL_PLACE_COLOR_HOVER = 0xffffffff;
constexpr uint32_t UI_CTL_PLACE_COLOR = 0xffc8c8c8;
constexpr uint32_t UI_CTL_PLACE_COLOR_FAINT = 0x0f0f0f0f;
constexpr uint32_t UI_CTL_PLACE_COLOR_TITLE = 0xffffff00;
constexpr uint32_t UI_CTL_PLACE_TITLE_LAYER = 3;

uintptr_t UiCtlPlaceProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The window name's text class: CtlTextProc with text style 3.
uintptr_t UiCtlPlaceTextProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The hit code of a point (relative to the lower left, y upward) in a
// control of the given size: a grip's 4..11, 12 inside, else 0.
uint32_t UiCtlPlaceHitTest(float x, float y, float width, float height);
