// The progress bar.
//
// Shows a current value out of a maximum as the filled part of its rectangle,
// horizontal or vertical by its shape (vertical when higher than wide), with an
// optional text: a coded text of the caller's, or an automatic "N%" or
// "N / M". It can also run by itself towards 0 or the maximum at a number of
// increments per second and tell its parent when it gets there.
//
// It draws through two messages it sends to itself (78 for the whole bar, 77
// for the text) and the draw-element request 1 on layer 4 for the fill, so a
// skin class stacked above may draw any part. The helpers below let a skin lay
// out a vertical bar as a horizontal one and turn the models back.
#pragma once

#include <cstdint>

#include "engine/controls/ctlshared.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frame.h"
#include "engine/gr/grmodel.h"

enum : uint32_t {
  CTL_PROGRESS_STYLE_PERCENT = 0x2000,   // "N%" with current x 100 / maximum
  CTL_PROGRESS_STYLE_FRACTION = 0x4000,  // "current / maximum" (when PERCENT is clear)
  CTL_PROGRESS_AUTO_TEXT_STYLE_MASK = 0x6000,
};

enum : uint32_t {
  CTL_PROGRESS_MSG_GET_POS = 70,      // reply uint32_t
  CTL_PROGRESS_MSG_GET_MAX = 71,      // reply uint32_t
  CTL_PROGRESS_MSG_SET_POS = 72,      // value: current
  CTL_PROGRESS_MSG_SET_RATE = 73,     // const float*: increments per second (0 stops)
  CTL_PROGRESS_MSG_SET_MAX = 74,      // value: maximum
  CTL_PROGRESS_MSG_SET_PERCENT = 75,  // value: current = percentage x maximum / 100
  CTL_PROGRESS_MSG_SET_CODED_TEXT = 76,  // const wchar* coded text, or null to clear
  CTL_PROGRESS_MSG_DRAW_TEXT = 77,    // FrameTextRecord*: draws the text (default: layer 6)
  CTL_PROGRESS_MSG_DRAW = 78,         // CtlProgressDrawRecord*: draws the bar
  CTL_PROGRESS_MSG_INVALIDATE = 79,   // value: part bits (CTL_PROGRESS_PART_*)
};

// Parts of message 79: the bar (layer 4) and the text (layer 6).
enum : uint32_t {
  CTL_PROGRESS_PART_BACK = 0x1,
  CTL_PROGRESS_PART_FILL = 0x2,
  CTL_PROGRESS_PART_TEXT = 0x4,
};

// Notification to the parent: a run reached 0 or the maximum (or found current
// above the maximum) and stopped.
enum : uint32_t { CTL_PROGRESS_NOTIFY_RUN_DONE = 6 };

// The automatic text is formatted into a buffer of this many characters.
constexpr unsigned CTL_PROGRESS_TEXT_CHARS = 64;

// Message 78's record, built on every paint: the paint record, then the values.
struct CtlProgressDrawRecord {
  FrameMsgPaint paint;  // the layers being rebuilt, the client size and rects
  uint32_t current;
  uint32_t maximum;
  const wchar* text;    // the display text, null when there is none
};

uintptr_t CtlProgressProc(const FrameMsgHeader* hdr, void* param, void* reply);

// A valid rectangle is vertical when it is higher than wide.
bool CtlProgressRectIsVertical(const FrameRect& rect);
// Turns a vertical rectangle {x0, y0, x1, y1} into {y0, -x1, y1, -x0}.
void CtlProgressRotateRect(FrameRect* rect);
// Gives each model the world transform that turns it a quarter turn back
// (x to y, y to -x), so what was laid out in a turned rectangle lands in the
// vertical one.
void CtlProgressRotateModels(unsigned count, const HGrModel* models);

inline uint32_t CtlProgressGetPos(FrameId frameId) {
  return CtlQueryWord(frameId, CTL_PROGRESS_MSG_GET_POS);
}
inline uint32_t CtlProgressGetMax(FrameId frameId) {
  return CtlQueryWord(frameId, CTL_PROGRESS_MSG_GET_MAX);
}
inline void CtlProgressSetPos(FrameId frameId, uint32_t current) {
  CtlSend(frameId, CTL_PROGRESS_MSG_SET_POS, current);
}
inline void CtlProgressSetRate(FrameId frameId, float incrementsPerSecond) {
  CtlSendPtr(frameId, CTL_PROGRESS_MSG_SET_RATE, &incrementsPerSecond);
}
inline void CtlProgressSetMax(FrameId frameId, uint32_t maximum) {
  CtlSend(frameId, CTL_PROGRESS_MSG_SET_MAX, maximum);
}
inline void CtlProgressSetPercent(FrameId frameId, uint32_t percentage) {
  CtlSend(frameId, CTL_PROGRESS_MSG_SET_PERCENT, percentage);
}
inline void CtlProgressSetCodedText(FrameId frameId, const wchar* codedText) {
  CtlSendPtr(frameId, CTL_PROGRESS_MSG_SET_CODED_TEXT, codedText);
}
inline void CtlProgressInvalidate(FrameId frameId, uint32_t parts) {
  CtlSend(frameId, CTL_PROGRESS_MSG_INVALIDATE, parts);
}

// Names other parts of the program use.
inline void CtlProgressRectTurn(FrameRect* rect) { CtlProgressRotateRect(rect); }
inline void CtlProgressModelsTurn(unsigned count, const HGrModel* models) {
  CtlProgressRotateModels(count, models);
}
