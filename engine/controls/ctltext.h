// The text control: one coded string (decoded by the frame system, again on
// every language change) or literal text, laid out in the frame with the
// frame's text style. With CTLTEXT_STYLE_MODEL it keeps the text models of its
// last rebuild, so that their colour changes without a rebuild. It tells its
// parent 6 (value: the request's key) when a decoded text has arrived.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "engine/frame/frame.h"

enum : uint32_t {
  CTLTEXT_STYLE_HCENTER = 0x4000,
  CTLTEXT_STYLE_RIGHT = 0x8000,
  CTLTEXT_STYLE_BOTTOM = 0x10000,
  CTLTEXT_STYLE_VCENTER = 0x20000,
  CTLTEXT_STYLE_SINGLE_LINE = 0x80000,  // one line; an empty text is one font height high
  CTLTEXT_STYLE_MODEL = 0x100000,       // keeps its text models for recolouring
};

enum : uint32_t {
  CTLTEXT_MSG_GET_CODED_TEXT = 70,    // reply TArray<wchar>*
  CTLTEXT_MSG_GET_COLOR = 71,         // reply uint32_t
  CTLTEXT_MSG_GET_DECODED_TEXT = 72,  // reply TArray<wchar>*
  CTLTEXT_MSG_SET_MODEL_COLOR = 73,   // const uint32_t* ARGB
  CTLTEXT_MSG_SET_COLOR = 74,         // const uint32_t* ARGB (0: the style's colour)
  CTLTEXT_MSG_SET_EFFECT_FLAGS = 75,  // value
  CTLTEXT_MSG_SET_CODED_TEXT = 76,    // coded string
  CTLTEXT_MSG_SET_TEXT = 77,          // literal text
};

constexpr uint32_t CTLTEXT_NOTIFY_DECODED = 6;

uintptr_t CtlTextProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The layout flags of the text styles.
uint32_t CtlTextLayoutFlags(uint32_t styles);

// The kept text up to its first 0 (the coded string or the literal text),
// with its 0; just the 0 when there is none.
inline void CtlTextGetCodedText(FrameId frameId, TArray<wchar>* codedText) {
  ASSERT(frameId);
  ASSERT(codedText);
  FrameSendMessage(frameId, CTLTEXT_MSG_GET_CODED_TEXT, nullptr, codedText);
}
// The decoded text with its 0; just the 0 before it has arrived.
inline void CtlTextGetDecodedText(FrameId frameId, TArray<wchar>* text) {
  ASSERT(frameId);
  ASSERT(text);
  FrameSendMessage(frameId, CTLTEXT_MSG_GET_DECODED_TEXT, nullptr, text);
}
inline uint32_t CtlTextGetColor(FrameId frameId) {
  ASSERT(frameId);
  uint32_t color = 0;
  FrameSendMessage(frameId, CTLTEXT_MSG_GET_COLOR, nullptr, &color);
  return color;
}
inline void CtlTextSetModelColor(FrameId frameId, uint32_t argb) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTLTEXT_MSG_SET_MODEL_COLOR, &argb, nullptr);
}
inline void CtlTextSetColor(FrameId frameId, const uint32_t* argb) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTLTEXT_MSG_SET_COLOR, const_cast<uint32_t*>(argb), nullptr);
}
inline void CtlTextSetEffectFlags(FrameId frameId, uint32_t flags) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTLTEXT_MSG_SET_EFFECT_FLAGS, reinterpret_cast<void*>(uintptr_t(flags)),
                   nullptr);
}
inline void CtlTextSetCodedText(FrameId frameId, const wchar* codedText) {
  ASSERT(frameId);
  ASSERT(codedText);
  FrameSendMessage(frameId, CTLTEXT_MSG_SET_CODED_TEXT, const_cast<wchar*>(codedText), nullptr);
}
inline void CtlTextSetText(FrameId frameId, const wchar* text) {
  ASSERT(frameId);
  ASSERT(text);
  FrameSendMessage(frameId, CTLTEXT_MSG_SET_TEXT, const_cast<wchar*>(text), nullptr);
}
