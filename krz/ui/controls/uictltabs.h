// The tab control's look: the page control (CtlPageProc) asks its skin for
// the classes of its pages and tab buttons and the strip's measures; the
// pages wear the page art, the tab buttons the checked or unchecked art.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

enum : uint32_t {
  UI_CTL_ART_TAB_PAGE = 134720,           // 32 x 32 nine-slice
  UI_CTL_ART_TAB_BTN_CHECKED = 134721,    // 32 x 32 nine-slice
  UI_CTL_ART_TAB_BTN_UNCHECKED = 134722,  // 32 x 32 nine-slice
};
constexpr uint32_t UI_CTL_TAB_CAPTION_COLOR = 0xFFFFFFFF;
constexpr uint32_t UI_CTL_TAB_CAPTION_COLOR_DISABLED = 0xFFA0A0A0;

// Over CtlPageProc: the tab record for variant 0 (the strip shown), an
// all-zero record for any other.
uintptr_t UiCtlTabsProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The skin of each page.
uintptr_t UiCtlTabPageProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The skin of each tab button (a CtlBtnProc the page control made).
uintptr_t UiCtlTabBtnProc(const FrameMsgHeader* hdr, void* param, void* reply);
