// The stat line of the character windows: a name at the left and a value in
// a small framed box at the right; with the value box on its own, the small
// "+" button of statistics and a titled panel frame. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The stat line's children and messages.
enum : int32_t {
  UI_CTL_STAT_CHILD_NAME = 0,
  UI_CTL_STAT_CHILD_VALUE = 1,
};
enum : uint32_t {
  UI_CTL_STAT_MSG_SET_NAME = 70,    // param: coded name
  UI_CTL_STAT_MSG_SET_TEXT = 71,    // param: coded value text
  UI_CTL_STAT_MSG_SET_NUMBER = 72,  // param: the number, a signed 32-bit value
};
// The strings of message 72: a number at least 0 and a negative one (shown
// with its magnitude), each with the number as numeric parameter 1.
constexpr uint32_t UI_CTL_STAT_STRING_NUMBER = 4;
constexpr uint32_t UI_CTL_STAT_STRING_NEGATIVE = 5;
constexpr uint32_t UI_CTL_STAT_NAME_COLOR = 0xffffeab8;
constexpr uint32_t UI_CTL_STAT_VALUE_COLOR = 0xfff0f0f0;
constexpr float UI_CTL_STAT_VALUE_MIN_WIDTH = 23;
constexpr float UI_CTL_STAT_GAP = 5;

// The art (content file ids).
enum : uint32_t {
  UI_CTL_TITLED_PANEL_ART_TITLE = 134732,  // 128 x 32 nine-slice
};
constexpr uint32_t UI_CTL_TITLED_PANEL_TITLE_COLOR = 0xffdcdcdc;

// The stat line: the value box placed at the right (margin flags 0x8A), the
// name in the rest at the left (0x86); measured the same way with 5 units
// between them.
uintptr_t UiCtlStatProc(const FrameMsgHeader* hdr, void* param, void* reply);
// Sets the value box's text to the number: string 4 with the number, or
// string 5 with its magnitude for a negative number (-2147483648 gives
// 2147483648).
inline void UiCtlStatSetNumber(FrameId frameId, int32_t number) {
  FrameSendMessage(frameId, UI_CTL_STAT_MSG_SET_NUMBER,
                   reinterpret_cast<void*>(uintptr_t(uint32_t(number))), nullptr);
}
// The value box over CtlTextProc (styles 0xa4000 added): off-white text with
// effects 64 on the plain panel look with a bottom inset 2 smaller, measured
// at least 23 wide.
uintptr_t UiCtlStatValueProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The small "+" button over UiCtlBtnProc (pushlike, class flag 1); a create
// parameter of 0 gives the caption "+".
uintptr_t UiCtlPlusBtnProc(const FrameMsgHeader* hdr, void* param, void* reply);
// A light frame with its title (FrameGetTitle) on a title strip above the
// top edge; insets {0, 0, 0, 20}.
uintptr_t UiCtlTitledPanelProc(const FrameMsgHeader* hdr, void* param, void* reply);
