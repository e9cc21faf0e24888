// The button control: push button, check box and radio button in one class.
// It keeps a caption (a coded string decoded by the frame system, or a literal
// text) with an optional hot key taken from it, an optional image of an image
// list, a checked and a pushed state and a blinking caption. It clicks on
// mouse release (or press), on its registered keys and on request, tells its
// parent (6 clicked, 7 became checked, 8 became unchecked) and keeps radio
// groups consistent. A derived class draws its own look through the draw
// element requests and messages 79 and 80.
#pragma once

#include "base/rtl/assert.h"
#include "engine/frame/frame.h"

using HFrameImageList = HandleRec*;

enum : uint32_t {
  CTL_BTN_STYLE_CANCEL = 0x2000,          // Escape (key 9) with priority
  CTL_BTN_STYLE_DEFAULT = 0x4000,         // Enter and keypad Enter with priority, Space without
  CTL_BTN_STYLE_CHECK = 0x8000,           // check box
  CTL_BTN_STYLE_CLICK_ON_PRESS = 0x10000, // clicks on the left press instead of the release
  CTL_BTN_STYLE_PUSHLIKE = 0x20000,       // check box or radio drawn like a plain button
  CTL_BTN_STYLE_RADIO = 0x40000,          // radio button
  CTL_BTN_STYLE_GROUP = 0x80000,          // this radio button starts a group
  CTL_BTN_STYLE_WIDE = 0x300000,          // minimum width 1, 3, 4.5 or 6 times the height
  CTL_BTN_STYLE_KEYS = 0x400000,          // Enter, keypad Enter and Space without priority
};

// The button's own messages.
enum : uint32_t {
  CTL_BTN_MSG_CLICK = 70,            // none; clicks unless pushed
  CTL_BTN_MSG_SET_CHECKED = 71,      // value
  CTL_BTN_MSG_GET_CHECKED = 72,      // reply uint32_t
  CTL_BTN_MSG_IS_PUSHED = 73,        // reply uint32_t
  CTL_BTN_MSG_SET_IMAGE_INDEX = 74,  // value
  CTL_BTN_MSG_SET_IMAGE_LIST = 75,   // HFrameImageList or null
  CTL_BTN_MSG_SET_TEXT = 76,         // coded caption
  CTL_BTN_MSG_SET_BLINK = 77,        // const float* seconds, or null to stop
  CTL_BTN_MSG_SET_LITERAL_TEXT = 78, // decoded caption
  CTL_BTN_MSG_DRAW_TEXT = 79,        // FrameTextRecord, blink phase in its reserved word
  CTL_BTN_MSG_CHECK_SIZE = 80,       // reply CtlBtnCheckSize
};

// Notifications to the parent (value 0).
enum : uint32_t {
  CTL_BTN_NOTIFY_CLICKED = 6,
  CTL_BTN_NOTIFY_CHECKED = 7,
  CTL_BTN_NOTIFY_UNCHECKED = 8,
};

// Message 80's reply: the check mark's size and the gap before the caption.
struct CtlBtnCheckSize {
  float height, width, gap;
};

uintptr_t CtlBtnProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The hot key of a caption: the character after its first '_', 'a'..'z'
// upper-cased; only a digit or a letter counts. 0 when there is none.
wchar CtlBtnHotKey(const wchar* caption);

inline void CtlBtnClick(FrameId frameId) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTL_BTN_MSG_CLICK, nullptr, nullptr);
}
inline void CtlBtnSetChecked(FrameId frameId, bool checked) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTL_BTN_MSG_SET_CHECKED, reinterpret_cast<void*>(uintptr_t(checked)),
                   nullptr);
}
inline bool CtlBtnGetChecked(FrameId frameId) {
  ASSERT(frameId);
  uint32_t checked = 0;
  FrameSendMessage(frameId, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
  return checked != 0;
}
inline bool CtlBtnIsPushed(FrameId frameId) {
  ASSERT(frameId);
  uint32_t pushed = 0;
  FrameSendMessage(frameId, CTL_BTN_MSG_IS_PUSHED, nullptr, &pushed);
  return pushed != 0;
}
inline void CtlBtnSetImageIndex(FrameId frameId, uint32_t index) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTL_BTN_MSG_SET_IMAGE_INDEX, reinterpret_cast<void*>(uintptr_t(index)),
                   nullptr);
}
inline void CtlBtnSetImageList(FrameId frameId, HFrameImageList list) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTL_BTN_MSG_SET_IMAGE_LIST, list, nullptr);
}
inline void CtlBtnSetText(FrameId frameId, const wchar* codedText) {
  ASSERT(frameId);
  ASSERT(codedText);
  FrameSendMessage(frameId, CTL_BTN_MSG_SET_TEXT, const_cast<wchar*>(codedText), nullptr);
}
// Null stops the blinking.
inline void CtlBtnSetBlink(FrameId frameId, const float* seconds) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTL_BTN_MSG_SET_BLINK, const_cast<float*>(seconds), nullptr);
}
inline void CtlBtnSetLiteralText(FrameId frameId, const wchar* text) {
  ASSERT(frameId);
  ASSERT(text);
  FrameSendMessage(frameId, CTL_BTN_MSG_SET_LITERAL_TEXT, const_cast<wchar*>(text), nullptr);
}
