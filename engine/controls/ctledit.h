// The edit control: one line (or, with CTL_EDIT_STYLE_MULTILINE, wrapped
// lines) of UTF-16 text with a cursor and a selection. Every typed or pasted
// character passes a filter chosen by the style bits; the length is limited;
// a password shows as asterisks and is never copied; a coded default text
// shows while the edit is empty. Copy and paste go through the clipboard,
// Enter, Escape and Tab are told to the parent, and an edit with
// CTL_EDIT_STYLE_ENABLE_IME works with the input method.
//
// Skins stack a class above CtlEditProc that answers the draw elements
// (CTL_EDIT_ELEMENT_*), the text-draw message 79 and the queries 80 and 81.
#pragma once

#include "base/rtl/assert.h"
#include "engine/frame/frame.h"

// Style bits.
enum : uint32_t {
  CTL_EDIT_STYLE_ALPHA = 0x2000,          // letters are accepted
  CTL_EDIT_STYLE_LOWERCASE = 0x4000,      // A..Z become a..z
  CTL_EDIT_STYLE_UPPERCASE = 0x8000,      // a..z become A..Z
  CTL_EDIT_STYLE_CAPITALIZE = 0xC000,     // first letters of words upper case, the rest lower
  CTL_EDIT_STYLE_NO_PASTE = 0x10000,      // Ctrl+V does nothing
  CTL_EDIT_STYLE_ENABLE_IME = 0x20000,    // the input method follows this edit
  CTL_EDIT_STYLE_NO_SCROLLBAR = 0x40000,  // multi-line: the scroll bar is hidden
  CTL_EDIT_STYLE_MULTILINE = 0x80000,     // wrapped lines; a line feed is a character
  CTL_EDIT_STYLE_MULTIWORD = 0x100000,    // words separated by single spaces
  CTL_EDIT_STYLE_NO_NEWLINE = 0x200000,   // a line feed is refused
  CTL_EDIT_STYLE_NO_WHITESPACE = 0x400000,  // whitespace is refused
  CTL_EDIT_STYLE_NUMERIC = 0x800000,      // digits are accepted
  CTL_EDIT_STYLE_PASSWORD = 0x1000000,    // asterisks, never copied, caps-lock warning
  CTL_EDIT_STYLE_KEEP_SELECTION = 0x2000000,  // focus changes keep the selection
};

// The edit's own messages.
enum : uint32_t {
  CTL_EDIT_MSG_IS_READ_ONLY = 70,      // reply uint32_t
  CTL_EDIT_MSG_GET_TEXT = 71,          // value: buffer size in characters; reply wchar buffer
  CTL_EDIT_MSG_GET_TEXT_LENGTH = 72,   // reply uint32_t
  CTL_EDIT_MSG_SET_MARKS = 73,         // const CtlEditMarks*
  CTL_EDIT_MSG_SET_MAX_CHARS = 74,     // value: characters including the terminator, >= 1
  CTL_EDIT_MSG_SET_READ_ONLY = 75,     // value: bool
  CTL_EDIT_MSG_SET_DEFAULT_TEXT = 76,  // coded string or null
  CTL_EDIT_MSG_SET_SELECTION = 77,     // const CtlEditSelection*
  CTL_EDIT_MSG_SET_TEXT = 78,          // const wchar* (required)
  CTL_EDIT_MSG_DRAW_TEXT = 79,         // FrameTextRecord; the edit's answer draws it
  CTL_EDIT_MSG_QUERY_CAPS_WARNING = 80,  // reply CtlEditCapsWarning, preset to zeros
  CTL_EDIT_MSG_QUERY_PROCS = 81,       // reply CtlEditProcs, preset to the defaults
};

// Notifications to the parent.
enum : uint32_t {
  CTL_EDIT_NOTIFY_CHANGED = 6,
  CTL_EDIT_NOTIFY_FOCUS_GAINED = 7,
  CTL_EDIT_NOTIFY_FOCUS_LOST = 8,
  CTL_EDIT_NOTIFY_ENTER = 9,
  CTL_EDIT_NOTIFY_ESCAPE = 10,
  CTL_EDIT_NOTIFY_TAB = 11,
};

// Draw elements the edit asks its class chain for (message 1).
enum : uint32_t {
  CTL_EDIT_ELEMENT_BACKGROUND = 0,
  CTL_EDIT_ELEMENT_CARET = 1,
  CTL_EDIT_ELEMENT_MARK = 2,        // 2 + mark value (1 or 2); kind 2 itself is never asked
  CTL_EDIT_ELEMENT_CLAUSE = 5,      // 5 + clause attribute (0..6)
  CTL_EDIT_ELEMENT_INDICATOR = 12,  // input-language indicator
  CTL_EDIT_ELEMENT_SELECTION = 13,
};

// The child codes of the edit's own children.
enum : int32_t {
  CTL_EDIT_CHILD_SCROLL = 0,        // multi-line scroll bar
  CTL_EDIT_CHILD_IME_CAND = 1,      // input-method candidate window
  CTL_EDIT_CHILD_IME_READING = 2,   // input-method reading window
  CTL_EDIT_CHILD_CAPS_WARNING = 3,  // caps-lock warning of a password edit
};

struct CtlEditMarks {
  uint32_t count;
  const uint32_t* values;
};
struct CtlEditSelection {
  uint32_t cursorIndex;
  uint32_t selectionTermIndex;
};
// Reply of message 80: a coded warning text (null: no warning) and a class
// procedure stacked on the warning's text control (null: none).
struct CtlEditCapsWarning {
  const wchar* codedText;
  FrameProc proc;
};
// Reply of message 81: the procedures of the candidate window, the reading
// window and the multi-line scroll bar.
struct CtlEditProcs {
  FrameProc candProc;
  FrameProc readingProc;
  FrameProc scrollProc;
};

uintptr_t CtlEditProc(const FrameMsgHeader* hdr, void* param, void* reply);

// One-line senders.
inline bool CtlEditIsReadOnly(FrameId frameId) {
  ASSERTMSG(frameId, "frameId");
  uint32_t readOnly = 0;
  FrameSendMessage(frameId, CTL_EDIT_MSG_IS_READ_ONLY, nullptr, &readOnly);
  return readOnly != 0;
}
// Copies at most size - 1 characters and a terminator into text.
inline void CtlEditGetText(FrameId frameId, wchar* text, uint32_t size) {
  ASSERTMSG(frameId, "frameId");
  FrameSendMessage(frameId, CTL_EDIT_MSG_GET_TEXT, reinterpret_cast<void*>(uintptr_t(size)), text);
}
inline uint32_t CtlEditGetTextLength(FrameId frameId) {
  ASSERTMSG(frameId, "frameId");
  uint32_t length = 0;
  FrameSendMessage(frameId, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
  return length;
}
inline void CtlEditSetMarks(FrameId frameId, uint32_t count, const uint32_t* values) {
  ASSERTMSG(frameId, "frameId");
  CtlEditMarks marks{count, values};
  FrameSendMessage(frameId, CTL_EDIT_MSG_SET_MARKS, &marks, nullptr);
}
inline void CtlEditSetMaxChars(FrameId frameId, uint32_t charCount) {
  ASSERTMSG(frameId, "frameId");
  FrameSendMessage(frameId, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void*>(uintptr_t(charCount)),
                   nullptr);
}
inline void CtlEditSetReadOnly(FrameId frameId, bool readOnly) {
  ASSERTMSG(frameId, "frameId");
  FrameSendMessage(frameId, CTL_EDIT_MSG_SET_READ_ONLY, reinterpret_cast<void*>(uintptr_t(readOnly)),
                   nullptr);
}
inline void CtlEditSetDefaultText(FrameId frameId, const wchar* codedText) {
  ASSERTMSG(frameId, "frameId");
  FrameSendMessage(frameId, CTL_EDIT_MSG_SET_DEFAULT_TEXT, const_cast<wchar*>(codedText), nullptr);
}
inline void CtlEditSetSelection(FrameId frameId, uint32_t cursorIndex, uint32_t selectionTermIndex) {
  ASSERTMSG(frameId, "frameId");
  CtlEditSelection selection{cursorIndex, selectionTermIndex};
  FrameSendMessage(frameId, CTL_EDIT_MSG_SET_SELECTION, &selection, nullptr);
}
inline void CtlEditSetText(FrameId frameId, const wchar* text) {
  ASSERTMSG(frameId, "frameId");
  ASSERTMSG(text, "text");
  FrameSendMessage(frameId, CTL_EDIT_MSG_SET_TEXT, const_cast<wchar*>(text), nullptr);
}
