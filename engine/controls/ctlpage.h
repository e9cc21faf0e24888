// The tabbed page control.
//
// Holds a set of pages, each a caller's frame, and one tab button per page
// along its top edge; one page is shown at a time and clicking a tab shows its
// page. Tabs share the width of one row (squeezed to a common cap when they do
// not fit) or wrap into further rows; the strip can hide itself while there is
// only one page.
//
// Children are told apart by child code: a page has its code p >= 0, its tab
// the code ~p (always negative). Each page and each tab carries one class slot
// for a skin, whose index is the frame's user value.
#pragma once

#include <cstdint>

#include "engine/controls/ctlshared.h"
#include "engine/frame/frame.h"

enum : uint32_t {
  CTL_PAGE_STYLE_HIDE_SINGLE_TAB = 0x2000,   // no strip while there is at most one tab
  CTL_PAGE_STYLE_FIT_PAGE_HEIGHT = 0x8000,   // measured height follows the current page
  CTL_PAGE_STYLE_FIT_PAGE_WIDTH = 0x10000,   // measured width follows the current page
  CTL_PAGE_STYLE_WRAP_TABS = 0x20000,        // tabs that do not fit start new rows below
};

enum : uint32_t {
  CTL_PAGE_MSG_ADD_PAGE = 70,         // const CtlPageAddRecord*; reply FrameId (optional)
  CTL_PAGE_MSG_DISABLE_PAGE = 71,     // value: page code
  CTL_PAGE_MSG_ENABLE_PAGE = 72,      // value: page code
  CTL_PAGE_MSG_GET_SELECTION = 73,    // reply int32_t: current page code, -1 = none
  CTL_PAGE_MSG_GET_PAGE_FRAME = 74,   // value: page code; reply FrameId
  CTL_PAGE_MSG_GET_TAB_PAGE = 75,     // value: a tab's child code; reply int32_t page code
  CTL_PAGE_MSG_IS_PAGE_ENABLED = 76,  // value: page code; reply uint32_t
  CTL_PAGE_MSG_SELECT_PAGE = 77,      // value: page code; no notification
  CTL_PAGE_MSG_METRICS = 78,          // value: the hidden-strip flag; reply CtlPageMetrics
};

enum : uint32_t {
  CTL_PAGE_NOTIFY_SELECTED = 6,  // value: page code, after a tab click
  CTL_PAGE_NOTIFY_PAGE = 7,      // value: const CtlPageNotifyRecord*, during the call
};

// The tab button's styles: clicks on the press, and the frame style 0x100.
constexpr uint32_t CTL_PAGE_TAB_STYLES = 0x10100;

inline bool IsBtnCode(int32_t code) { return code < 0; }

struct CtlPageAddRecord {
  uintptr_t tabParam;   // the tab button's create parameter (its caption)
  uint32_t pageStyles;
  int32_t pageCode;     // >= 0
  FrameProc pageProc;
  uintptr_t pageParam;
};

// Message 78's reply, zeroed before it is sent. The control answers with the
// defaults; a skin class above it answers with its own.
struct CtlPageMetrics {
  FrameProc pageClass;   // skin class put on each page, or none
  FrameProc tabClass;    // skin class put on each tab, or none
  float leftMargin;      // x of the first tab in a row (0)
  float tabSpacing;      // gap after each tab (1)
  float pageGap;         // gap between the lowest tab row and the pages (0)
  float tabHeight;       // height of a tab row (20)
  float minTabWidth;     // (0)
};

struct CtlPageNotifyRecord {
  int32_t pageCode;
  uint32_t code;     // the page's notification code
  uintptr_t value;   // its first value
};

uintptr_t CtlPageProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The cap of the tabs' widths in one row: tabs of the natural widths, each
// followed by spacing, squeezed into avail. Returns FRAME_SIZE_UNLIMITED when
// they fit as they are.
float CtlPageTabCap(const float* widths, unsigned count, float spacing, float avail);

inline FrameId CtlPageAddPage(FrameId ctl, uintptr_t tabParam, uint32_t styles, int32_t code,
                              FrameProc proc, uintptr_t param) {
  CtlPageAddRecord record{tabParam, styles, code, proc, param};
  FrameId page = 0;
  CtlSendPtr(ctl, CTL_PAGE_MSG_ADD_PAGE, &record, &page);
  return page;
}
inline void CtlPageDisablePage(FrameId ctl, int32_t code) {
  CtlSend(ctl, CTL_PAGE_MSG_DISABLE_PAGE, uintptr_t(intptr_t(code)));
}
inline void CtlPageEnablePage(FrameId ctl, int32_t code) {
  CtlSend(ctl, CTL_PAGE_MSG_ENABLE_PAGE, uintptr_t(intptr_t(code)));
}
inline int32_t CtlPageGetSelection(FrameId ctl) {
  int32_t code = -1;
  CtlSend(ctl, CTL_PAGE_MSG_GET_SELECTION, 0, &code);
  return code;
}
inline FrameId CtlPageGetPageFrame(FrameId ctl, int32_t code) {
  FrameId page = 0;
  CtlSend(ctl, CTL_PAGE_MSG_GET_PAGE_FRAME, uintptr_t(intptr_t(code)), &page);
  return page;
}
inline int32_t CtlPageGetTabPage(FrameId ctl, int32_t tabCode) {
  int32_t code = -1;
  CtlSend(ctl, CTL_PAGE_MSG_GET_TAB_PAGE, uintptr_t(intptr_t(tabCode)), &code);
  return code;
}
inline bool CtlPageIsPageEnabled(FrameId ctl, int32_t code) {
  uint32_t enabled = 0;
  CtlSend(ctl, CTL_PAGE_MSG_IS_PAGE_ENABLED, uintptr_t(intptr_t(code)), &enabled);
  return enabled != 0;
}
inline void CtlPageSelectPage(FrameId ctl, int32_t code) {
  CtlSend(ctl, CTL_PAGE_MSG_SELECT_PAGE, uintptr_t(intptr_t(code)));
}
