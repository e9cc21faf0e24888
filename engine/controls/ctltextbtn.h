// Two small text controls on CtlDefProc, each showing one coded text (decoded
// by the frame system, again on every language change) or a literal text:
//
// - the text button (CtlTextBtnProc): a clickable, underlined text drawn in a
//   normal and a hover colour, pressed by the left button or by Enter, Space
//   or keypad Enter, with the link cursor;
// - the selectable text (CtlTextSelectableProc): an item of a selectable
//   frame list (ctlframelist.h) that asks its list to select it on a click or
//   hover, shows a selection background, can show a number in a column before
//   the text, and sorts its lists in natural order (CtlTextSelectableCompare).
#pragma once

#include "base/rtl/array.h"
#include "engine/controls/ctlshared.h"
#include "engine/frame/frame.h"

// ---------------------------------------------------------------------------
// Text button

enum : uint32_t {
  CTL_TEXTBTN_STYLE_CLICK_ON_PRESS = 0x2000,  // clicks on button or key down, not on release
  CTL_TEXTBTN_STYLE_MODEL = 0x4000,           // keeps its text models for recolouring (78)
};

enum : uint32_t {
  CTL_TEXTBTN_MSG_CLICK = 70,            // none; notification 6 unless pressed
  CTL_TEXTBTN_MSG_GET_COLOR = 71,        // uint32_t* written with the normal colour
  CTL_TEXTBTN_MSG_GET_HOVER_COLOR = 72,  // uint32_t* written with the hover colour
  CTL_TEXTBTN_MSG_GET_TEXT = 73,         // CtlTextBtnTextBuffer*
  CTL_TEXTBTN_MSG_GET_TEXT_LENGTH = 74,  // uint32_t* (0 while not decoded)
  CTL_TEXTBTN_MSG_SET_COLOR = 75,        // const uint32_t* ARGB
  CTL_TEXTBTN_MSG_SET_TEXT_FLAGS = 76,   // const uint32_t* text effect flags
  CTL_TEXTBTN_MSG_SET_HOVER_COLOR = 77,  // const uint32_t* ARGB
  CTL_TEXTBTN_MSG_SET_MODEL_COLOR = 78,  // const uint32_t* ARGB, applied to the kept models
  CTL_TEXTBTN_MSG_SET_TEXT = 79,         // const wchar* const* (a word holding the coded text)
  CTL_TEXTBTN_MSG_SET_LITERAL_TEXT = 80, // const CtlTextBtnLiteral*
};

enum : uint32_t {
  CTL_TEXTBTN_NOTIFY_CLICKED = 6,     // data: the double-click flag for a click on press
  CTL_TEXTBTN_NOTIFY_MOUSE_OVER = 7,  // value: 1 entered, 0 left
  CTL_TEXTBTN_NOTIFY_DECODED = 8,     // value: the decoded text's key
};

constexpr uint32_t CTL_TEXTBTN_COLOR = 0xFF64BEEB;
constexpr uint32_t CTL_TEXTBTN_HOVER_COLOR = 0xFF78D2FF;
// The text flags at creation: the text is underlined like a link.
constexpr uint32_t CTL_TEXTBTN_TEXT_FLAGS = 0x100;

struct CtlTextBtnTextBuffer {  // 73
  wchar* buffer;
  uint32_t size;  // characters, with the 0
};
struct CtlTextBtnLiteral {  // 80
  const wchar* text;
  uint32_t maxChars;
};

uintptr_t CtlTextBtnProc(const FrameMsgHeader* hdr, void* param, void* reply);

inline void CtlTextBtnClick(FrameId ctl) { CtlSend(ctl, CTL_TEXTBTN_MSG_CLICK); }
inline uint32_t CtlTextBtnGetColor(FrameId ctl) {
  uint32_t argb = 0;
  CtlSendPtr(ctl, CTL_TEXTBTN_MSG_GET_COLOR, &argb);
  return argb;
}
inline uint32_t CtlTextBtnGetHoverColor(FrameId ctl) {
  uint32_t argb = 0;
  CtlSendPtr(ctl, CTL_TEXTBTN_MSG_GET_HOVER_COLOR, &argb);
  return argb;
}
// The decoded or literal text ("" while a coded text is being decoded).
inline void CtlTextBtnGetText(FrameId ctl, wchar* buffer, uint32_t size) {
  CTL_ASSERT_ARG(buffer);
  CtlTextBtnTextBuffer rec{buffer, size};
  CtlSendPtr(ctl, CTL_TEXTBTN_MSG_GET_TEXT, &rec);
}
inline uint32_t CtlTextBtnGetTextLength(FrameId ctl) {
  uint32_t textLen = 0;
  CtlSendPtr(ctl, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, &textLen);
  return textLen;
}
inline void CtlTextBtnSetColor(FrameId ctl, uint32_t argb) {
  CtlSendPtr(ctl, CTL_TEXTBTN_MSG_SET_COLOR, &argb);
}
inline void CtlTextBtnSetTextFlags(FrameId ctl, uint32_t flags) {
  CtlSendPtr(ctl, CTL_TEXTBTN_MSG_SET_TEXT_FLAGS, &flags);
}
inline void CtlTextBtnSetHoverColor(FrameId ctl, uint32_t argb) {
  CtlSendPtr(ctl, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, &argb);
}
inline void CtlTextBtnSetModelColor(FrameId ctl, uint32_t argb) {
  CtlSendPtr(ctl, CTL_TEXTBTN_MSG_SET_MODEL_COLOR, &argb);
}
inline void CtlTextBtnSetText(FrameId ctl, const wchar* codedText) {
  CTL_ASSERT_ARG(codedText);
  CtlSendPtr(ctl, CTL_TEXTBTN_MSG_SET_TEXT, &codedText);
}
// Keeps at most maxChars characters of text.
inline void CtlTextBtnSetLiteralText(FrameId ctl, const wchar* text, uint32_t maxChars) {
  CTL_ASSERT_ARG(text);
  CtlTextBtnLiteral rec{text, maxChars};
  CtlSendPtr(ctl, CTL_TEXTBTN_MSG_SET_LITERAL_TEXT, &rec);
}

// ---------------------------------------------------------------------------
// Selectable text

enum : uint32_t {
  CTL_TEXTSELECTABLE_STYLE_ACTIVATE_ON_RELEASE = 0x2000,  // 8 on release over the item, not on press
  CTL_TEXTSELECTABLE_STYLE_SINGLE_LINE = 0x4000,          // one line; empty measures a font height
  CTL_TEXTSELECTABLE_STYLE_SELECT_ON_HOVER = 0x8000,      // hovering asks to be selected
};

enum : uint32_t {
  CTL_TEXTSELECTABLE_MSG_DESELECT = 70,         // none (from the list)
  CTL_TEXTSELECTABLE_MSG_SELECT = 71,           // none (from the list)
  CTL_TEXTSELECTABLE_MSG_GET_NUMBER = 72,       // reply CtlTextSelectableNumber
  CTL_TEXTSELECTABLE_MSG_IS_SELECTABLE = 73,    // reply uint32_t
  CTL_TEXTSELECTABLE_MSG_IS_SELECTED = 74,      // reply uint32_t
  CTL_TEXTSELECTABLE_MSG_GET_TEXT = 75,         // reply TArray<wchar>* (the decoded text and its 0)
  CTL_TEXTSELECTABLE_MSG_SET_NUMBER = 76,       // const CtlTextSelectableNumber*
  CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE = 77,   // value 0 or 1
  CTL_TEXTSELECTABLE_MSG_SET_CODED_TEXT = 78,   // const wchar* coded text, or null to clear
  CTL_TEXTSELECTABLE_MSG_SET_TEXT = 79,         // const wchar* literal text, or null to clear
  CTL_TEXTSELECTABLE_MSG_DRAW_TEXT = 80,        // FrameTextRecord* (sent to itself)
  CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER = 81,      // FrameTextRecord* (sent to itself)
  CTL_TEXTSELECTABLE_MSG_DRAW_SELECTION = 82,   // const FrameMsgPaint* (sent to itself)
};
// The item also answers the list's CTL_FRAMELIST_ITEM_MSG_CAN_SELECT: no while
// it is unselectable or disabled, so a list moving its selection on passes it.

// Notifications to the list (the first two are the selectable list's item
// notifications 6 and 7).
enum : uint32_t {
  CTL_TEXTSELECTABLE_NOTIFY_DROP_SELECTION = 6,  // became disabled or unselectable while selected
  CTL_TEXTSELECTABLE_NOTIFY_SELECT_ME = 7,
  CTL_TEXTSELECTABLE_NOTIFY_ACTIVATED = 8,       // data: const FrameMsgMouse*
  CTL_TEXTSELECTABLE_NOTIFY_DECODED = 9,         // value: the decoded text's key
};

// The selection background's colours (layer 0).
constexpr uint32_t CTL_TEXTSELECTABLE_COLOR_SELECTED_HOVER = 0xFF969696;
constexpr uint32_t CTL_TEXTSELECTABLE_COLOR_SELECTED = 0xFF808080;
constexpr uint32_t CTL_TEXTSELECTABLE_COLOR_HOVER = 0xFF404040;
// The text's colour while disabled (0, the style's colour, while enabled).
constexpr uint32_t CTL_TEXTSELECTABLE_COLOR_DISABLED = 0xFF808080;

struct CtlTextSelectableNumber {  // 72, 76
  int32_t number;  // -1: none
  float width;     // the number column's width
};

uintptr_t CtlTextSelectableProc(const FrameMsgHeader* hdr, void* param, void* reply);

inline bool CtlTextSelectableIsSelectable(FrameId ctl) {
  return CtlQueryWord(ctl, CTL_TEXTSELECTABLE_MSG_IS_SELECTABLE) != 0;
}
inline bool CtlTextSelectableIsSelected(FrameId ctl) {
  return CtlQueryWord(ctl, CTL_TEXTSELECTABLE_MSG_IS_SELECTED) != 0;
}
// The decoded or literal text with its 0 ("" while being decoded).
inline void CtlTextSelectableGetText(FrameId ctl, TArray<wchar>* text) {
  CTL_ASSERT_ARG(text);
  CtlSend(ctl, CTL_TEXTSELECTABLE_MSG_GET_TEXT, 0, text);
}
inline CtlTextSelectableNumber CtlTextSelectableGetNumber(FrameId ctl) {
  return CtlQuery<CtlTextSelectableNumber>(ctl, CTL_TEXTSELECTABLE_MSG_GET_NUMBER);
}
// number -1 shows none.
inline void CtlTextSelectableSetNumber(FrameId ctl, int32_t number, float width) {
  CtlTextSelectableNumber rec{number, width};
  CtlSendPtr(ctl, CTL_TEXTSELECTABLE_MSG_SET_NUMBER, &rec);
}
inline void CtlTextSelectableSetSelectable(FrameId ctl, bool selectable) {
  CtlSend(ctl, CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE, selectable ? 1u : 0u);
}
// Null clears the text.
inline void CtlTextSelectableSetCodedText(FrameId ctl, const wchar* codedText) {
  CtlSendPtr(ctl, CTL_TEXTSELECTABLE_MSG_SET_CODED_TEXT, codedText);
}
inline void CtlTextSelectableSetText(FrameId ctl, const wchar* text) {
  CtlSendPtr(ctl, CTL_TEXTSELECTABLE_MSG_SET_TEXT, text);
}

// The frame lists' sort function for selectable texts: true when a's text
// comes after b's in natural order. Reuses two kept text arrays, so that a
// comparison allocates nothing once they have grown.
bool CtlTextSelectableCompare(FrameId a, FrameId b);

// Natural order of two texts: -1, 0 or 1. Digit runs are read as unsigned
// numbers (a leading 0 is octal, "0x" hexadecimal) and compared only where
// everything after them up to the next pair of numbers, or to the end, is
// equal; other characters compare by code unit, without case folding.
int StrCmpNatural(const wchar* a, const wchar* b);
