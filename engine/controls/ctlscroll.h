// The scroll bar and the slider.
//
// The scroll bar shows an integer position inside an inclusive integer range
// with a page size: two arrows, a track and a proportional thumb, vertical or
// horizontal, with auto-repeat, thumb dragging, keys and a smooth animated
// scroll. It never moves its own position in answer to the user: it asks its
// parent with notifications (6/7 a line, 8/9 a page, 10 a position) and the
// parent sets the position (usually with CtlScrollSetPos).
//
// The slider edits an integer value inside a range with a knob on a track; it
// moves its own value and tells its parent (6 pressed, 7 changed, 8 released).
//
// Both draw through draw-element requests to their own class chain, so a skin
// class stacked above may answer them; the defaults are flat colour rectangles.
#pragma once

#include <cstdint>

#include "base/rtl/assert.h"
#include "engine/frame/frame.h"

// ---------------------------------------------------------------------------
// Scroll bar

enum : uint32_t {
  CTL_SCROLL_STYLE_HORZ = 0x2000,         // horizontal; without it vertical
  CTL_SCROLL_STYLE_REVERSE = 0x4000,      // the position runs from the far end
  CTL_SCROLL_STYLE_ARROWS_ONLY = 0x8000,  // only the arrows; no stretching when measured
};

// The scroll bar's own messages.
enum : uint32_t {
  CTL_SCROLL_MSG_METRICS = 70,        // CtlScrollMetrics* reply, zeroed; answered by a skin
  CTL_SCROLL_MSG_GET_ELEMENT = 71,    // reply uint32_t: the pressed element
  CTL_SCROLL_MSG_GET_PAGE_SIZE = 72,  // reply uint32_t
  CTL_SCROLL_MSG_GET_POS = 73,        // reply int32_t
  CTL_SCROLL_MSG_GET_RANGE = 74,      // reply CtlScrollRange
  CTL_SCROLL_MSG_SMOOTH_SCROLL = 75,  // value: signed delta in positions
  CTL_SCROLL_MSG_SHOW_RANGE = 76,     // const CtlScrollRange* {first, end (exclusive)}
  CTL_SCROLL_MSG_SET_PAGE_SIZE = 77,  // value: page size (0 is taken as 1)
  CTL_SCROLL_MSG_SET_POS = 78,        // value: signed position (clamped; no notification)
  CTL_SCROLL_MSG_SET_RANGE = 79,      // const CtlScrollRange* {min, max}, inclusive
};

// Notifications to the parent. The owner adds for 6 and 8 and subtracts for 7
// and 9, whatever CTL_SCROLL_STYLE_REVERSE says.
enum : uint32_t {
  CTL_SCROLL_NOTIFY_LINE_NEXT = 6,  // value 0: one line towards the far end (+1)
  CTL_SCROLL_NOTIFY_LINE_PREV = 7,  // value 0: one line towards the start (-1)
  CTL_SCROLL_NOTIFY_PAGE_NEXT = 8,  // value 0: one page towards the far end
  CTL_SCROLL_NOTIFY_PAGE_PREV = 9,  // value 0: one page towards the start
  CTL_SCROLL_NOTIFY_SET_POS = 10,  // value: the clamped position to set (an int32_t, sign-extended)
};

// The elements of the bar: hit-test results and the pressed element.
enum : uint32_t {
  CTL_SCROLL_ELEMENT_NONE = 0,
  CTL_SCROLL_ELEMENT_FAR_ARROW = 1,    // right, or bottom
  CTL_SCROLL_ELEMENT_START_ARROW = 2,  // left, or top
  CTL_SCROLL_ELEMENT_FAR_TRACK = 3,    // between the thumb and the far arrow
  CTL_SCROLL_ELEMENT_START_TRACK = 4,  // between the start arrow and the thumb
  CTL_SCROLL_ELEMENT_THUMB = 5,
};

// The draw-element kinds the bar requests (FrameDrawElementRecord::element).
enum : uint32_t {
  CTL_SCROLL_DRAW_FAR_ARROW = 1,    // layer 4
  CTL_SCROLL_DRAW_START_ARROW = 2,  // layer 4
  CTL_SCROLL_DRAW_TRACK = 3,        // layer 4, between the arrows
  CTL_SCROLL_DRAW_THUMB = 4,        // layer 5
};

// The default thickness across the axis.
constexpr float CTL_SCROLL_DEFAULT_THICKNESS = 12.0f;

// Message 70's reply, zeroed before it is sent; a zero field takes the
// default (thickness 12, arrow length = the bar's size across its axis).
struct CtlScrollMetrics {
  float thickness;
  float arrowLength;
};

// A range {min, max} (inclusive), or for message 76 {first, end} (end exclusive).
struct CtlScrollRange {
  int32_t min;
  int32_t max;
};

uintptr_t CtlScrollProc(const FrameMsgHeader* hdr, void* param, void* reply);

inline uint32_t CtlScrollGetElement(FrameId frameId) {
  ASSERT(frameId);
  uint32_t element = 0;
  FrameSendMessage(frameId, CTL_SCROLL_MSG_GET_ELEMENT, nullptr, &element);
  return element;
}
inline uint32_t CtlScrollGetPageSize(FrameId frameId) {
  ASSERT(frameId);
  uint32_t page = 0;
  FrameSendMessage(frameId, CTL_SCROLL_MSG_GET_PAGE_SIZE, nullptr, &page);
  return page;
}
inline int32_t CtlScrollGetPos(FrameId frameId) {
  ASSERT(frameId);
  int32_t pos = 0;
  FrameSendMessage(frameId, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
  return pos;
}
inline void CtlScrollGetRange(FrameId frameId, CtlScrollRange* range) {
  ASSERT(frameId);
  ASSERT(range);
  FrameSendMessage(frameId, CTL_SCROLL_MSG_GET_RANGE, nullptr, range);
}
inline CtlScrollRange CtlScrollGetRange(FrameId frameId) {
  CtlScrollRange range{};
  CtlScrollGetRange(frameId, &range);
  return range;
}
// Starts (or restarts) an animated scroll by delta positions over 0.25 s.
inline void CtlScrollSmoothScroll(FrameId frameId, int32_t delta) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTL_SCROLL_MSG_SMOOTH_SCROLL, reinterpret_cast<void*>(intptr_t(delta)),
                   nullptr);
}
// Asks the parent for the position that brings {first, end} into view.
inline void CtlScrollShowRange(FrameId frameId, const CtlScrollRange& range) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTL_SCROLL_MSG_SHOW_RANGE, const_cast<CtlScrollRange*>(&range),
                   nullptr);
}
inline void CtlScrollSetPageSize(FrameId frameId, uint32_t page) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTL_SCROLL_MSG_SET_PAGE_SIZE, reinterpret_cast<void*>(uintptr_t(page)),
                   nullptr);
}
inline void CtlScrollSetPos(FrameId frameId, int32_t pos) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTL_SCROLL_MSG_SET_POS, reinterpret_cast<void*>(intptr_t(pos)),
                   nullptr);
}
inline void CtlScrollSetRange(FrameId frameId, const CtlScrollRange& range) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTL_SCROLL_MSG_SET_RANGE, const_cast<CtlScrollRange*>(&range), nullptr);
}
// True when the page (0, before one is set, counts as 1) is shorter than the
// range's count of positions.
bool CtlScrollIsScrollable(FrameId frameId);

// ---------------------------------------------------------------------------
// Slider

constexpr uint32_t CTL_SLIDER_STYLE_VERT = 0x2000;  // vertical; without it horizontal

enum : uint32_t {
  CTL_SLIDER_MSG_SET_RANGE = 70,  // const CtlSliderRange* {min, max}
  CTL_SLIDER_MSG_SET_VALUE = 71,  // value: int32_t within the range; no notification
  CTL_SLIDER_MSG_GET_VALUE = 72,  // reply int32_t
  CTL_SLIDER_MSG_METRICS = 73,    // CtlSliderMetrics* reply, zeroed; answered {4, 16, 8}
};

enum : uint32_t {
  CTL_SLIDER_NOTIFY_PRESSED = 6,   // value 0: the left button went down on the slider
  CTL_SLIDER_NOTIFY_CHANGED = 7,   // value: the new value, changed by the user
  CTL_SLIDER_NOTIFY_RELEASED = 8,  // value: the value at the left button's release
};

// The draw-element kinds the slider requests.
enum : uint32_t {
  CTL_SLIDER_DRAW_TRACK = 1,  // layer 4
  CTL_SLIDER_DRAW_KNOB = 2,   // layer 5
};

struct CtlSliderRange {
  int32_t min;
  int32_t max;
};

// Message 73's reply.
struct CtlSliderMetrics {
  float trackThickness;
  float knobHeight;
  float knobWidth;
};

// The create parameter is a const CtlSliderRange* or null (the range 0..0
// until message 70 sets one).
uintptr_t CtlSliderProc(const FrameMsgHeader* hdr, void* param, void* reply);

inline void CtlSliderSetRange(FrameId frameId, const CtlSliderRange& range) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTL_SLIDER_MSG_SET_RANGE, const_cast<CtlSliderRange*>(&range), nullptr);
}
inline void CtlSliderSetValue(FrameId frameId, int32_t value) {
  ASSERT(frameId);
  FrameSendMessage(frameId, CTL_SLIDER_MSG_SET_VALUE, reinterpret_cast<void*>(intptr_t(value)),
                   nullptr);
}
inline int32_t CtlSliderGetValue(FrameId frameId) {
  ASSERT(frameId);
  int32_t value = 0;
  FrameSendMessage(frameId, CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
  return value;
}
