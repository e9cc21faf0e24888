// The scrolling view: shows one caller's frame, the page, through a clip frame
// that scrolls it, adds a vertical and a horizontal scroll bar when the page
// is larger than the space, keeps an optional header across the top, scrolls
// smoothly with the mouse wheel and the bars' arrows, and scrolls a rect of the
// page into view.
//
// Frame tree under the view (child codes): 0 the clip frame (CtlViewClipProc)
// with the page as its child 0; 1 the header; 2 the horizontal bar; 3 the
// vertical bar. Page, header and clip frame carry the styles 0x300, so a page
// that changes its size lays the view out again.
//
// The view's own messages count down from 0x7fffffff; every other message from
// 70 up goes to the page, so a caller can send frame-list messages to a view
// whose page is a frame list. Every notification from 6 up that the page sends
// reaches the view's parent unchanged (code, value and data).
#pragma once

#include "base/rtl/math.h"
#include "engine/controls/ctlshared.h"
#include "engine/frame/frame.h"

// Styles of the view (control bits).
enum : uint32_t {
  CTL_VIEW_STYLE_ALIGN_BOTTOM = 0x2000,      // a page lower than the space rests on its bottom
  CTL_VIEW_STYLE_ALIGN_RIGHT = 0x4000,       // a page narrower than the space sits at its right
  CTL_VIEW_STYLE_SCROLL_ON_BOTTOM = 0x8000,  // horizontal scrolling, the bar at the bottom
  CTL_VIEW_STYLE_SCROLL_ON_LEFT = 0x10000,   // vertical scrolling, the bar on the left
  CTL_VIEW_STYLE_SCROLL_ON_RIGHT = 0x20000,  // vertical scrolling, the bar on the right
  CTL_VIEW_STYLE_SCROLL_ON_TOP = 0x40000,    // horizontal scrolling, the bar at the top
  CTL_VIEW_STYLE_SCROLL_ALWAYS = 0x80000,    // the allowed bars exist even when the page fits
};

// Child codes under the view.
enum : int32_t {
  CTL_VIEW_CHILD_CLIP = 0,  // the page is child 0 of the clip frame
  CTL_VIEW_CHILD_HEADER = 1,
  CTL_VIEW_CHILD_HSCROLL = 2,
  CTL_VIEW_CHILD_VSCROLL = 3,
};

enum : uint32_t {
  CTL_VIEW_MSG_GET_HEADER_FRAME = 0x7fffffff,  // reply FrameId
  CTL_VIEW_MSG_GET_HSCROLL_DATA = 0x7ffffffe,  // reply CtlScrollData
  CTL_VIEW_MSG_GET_SCROLL_SKIN = 0x7ffffffd,   // reply FrameProc (preset 0): a class over the bars
  CTL_VIEW_MSG_GET_PAGE_FRAME = 0x7ffffffc,    // reply FrameId
  CTL_VIEW_MSG_GET_VSCROLL_DATA = 0x7ffffffb,  // reply CtlScrollData
  CTL_VIEW_MSG_SHOW_SCROLL_BARS = 0x7ffffffa,  // value: flag
  CTL_VIEW_MSG_SCROLL_TO_RECT = 0x7ffffff9,    // const FrameRect* in page coordinates
  CTL_VIEW_MSG_SET_HEADER = 0x7ffffff8,        // const CtlViewFrameParams*
  CTL_VIEW_MSG_SET_HSCROLL_POS = 0x7ffffff7,   // value: position
  CTL_VIEW_MSG_SET_LINE_STEP = 0x7ffffff6,     // value: step
  CTL_VIEW_MSG_SET_CONTENT = 0x7ffffff5,       // const CtlViewFrameParams*
  CTL_VIEW_MSG_SET_VSCROLL_POS = 0x7ffffff4,   // value: position
  CTL_VIEW_MSG_SHOW_HEADER = 0x7ffffff3,       // value: flag
};

// Notification to the parent: a layout changed the page's size (value: a
// CtlViewResizeInfo*, valid during the call).
constexpr uint32_t CTL_VIEW_NOTIFY_RESIZE = 0x7fffffff;

// The default scroll amount of a wheel notch or an arrow step.
constexpr int32_t CTL_VIEW_LINE_STEP = 32;

// A page or header to create: the view's create parameter (the page; null for
// none) and the record of CtlViewSetContent and CtlViewSetHeader. The frame is
// created with styles | 0x300.
struct CtlViewFrameParams {
  uint32_t styles;
  FrameProc proc;
  uintptr_t param;
};

// One bar's state; all zero when the bar does not exist.
struct CtlScrollData {
  uint32_t page;
  int32_t min, max, pos;
};

struct CtlViewResizeInfo {
  Vec2 oldSize;
  CtlScrollData oldH, oldV;
  Vec2 newSize;
  CtlScrollData newH, newV;
};

// The view (no base class) and its clip frame, which passes its page's
// notifications from 6 up on to the view.
uintptr_t CtlViewProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CtlViewClipProc(const FrameMsgHeader* hdr, void* param, void* reply);

inline FrameId CtlViewGetHeaderFrame(FrameId view) {
  return CtlQueryWord(view, CTL_VIEW_MSG_GET_HEADER_FRAME);
}
inline FrameId CtlViewGetPageFrame(FrameId view) {
  return CtlQueryWord(view, CTL_VIEW_MSG_GET_PAGE_FRAME);
}
inline void CtlViewGetHScrollData(FrameId view, CtlScrollData* data) {
  CTL_ASSERT_ARG(data);
  *data = {};
  CtlSend(view, CTL_VIEW_MSG_GET_HSCROLL_DATA, 0, data);
}
inline void CtlViewGetVScrollData(FrameId view, CtlScrollData* data) {
  CTL_ASSERT_ARG(data);
  *data = {};
  CtlSend(view, CTL_VIEW_MSG_GET_VSCROLL_DATA, 0, data);
}
// Whether the bars that the layout creates are shown (1, the default) or kept
// hidden (0); lays the view out again.
inline void CtlViewShowScrollBars(FrameId view, bool show) {
  CtlSend(view, CTL_VIEW_MSG_SHOW_SCROLL_BARS, show ? 1 : 0);
}
// Asks the bars to bring the rect (page coordinates, y upward) into view.
inline void CtlViewScrollToRect(FrameId view, const FrameRect& rect) {
  CtlSendPtr(view, CTL_VIEW_MSG_SCROLL_TO_RECT, &rect);
}
// Replaces the header (proc null: none).
inline void CtlViewSetHeader(FrameId view, uint32_t styles, FrameProc proc, uintptr_t param) {
  CtlViewFrameParams params{styles, proc, param};
  CtlSendPtr(view, CTL_VIEW_MSG_SET_HEADER, &params);
}
// Replaces the page (proc null: none).
inline void CtlViewSetContent(FrameId view, uint32_t styles, FrameProc proc, uintptr_t param) {
  CtlViewFrameParams params{styles, proc, param};
  CtlSendPtr(view, CTL_VIEW_MSG_SET_CONTENT, &params);
}
inline void CtlViewSetHScrollPos(FrameId view, int32_t pos) {
  CtlSend(view, CTL_VIEW_MSG_SET_HSCROLL_POS, uintptr_t(intptr_t(pos)));
}
inline void CtlViewSetVScrollPos(FrameId view, int32_t pos) {
  CtlSend(view, CTL_VIEW_MSG_SET_VSCROLL_POS, uintptr_t(intptr_t(pos)));
}
inline void CtlViewSetLineStep(FrameId view, int32_t step) {
  CtlSend(view, CTL_VIEW_MSG_SET_LINE_STEP, uintptr_t(intptr_t(step)));
}
// Shows or hides the header, which must exist; lays the view out again.
inline void CtlViewShowHeader(FrameId view, bool show) {
  CtlSend(view, CTL_VIEW_MSG_SHOW_HEADER, show ? 1 : 0);
}
