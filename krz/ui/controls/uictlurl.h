// The URL button: a text button that opens one of UI_CTL_URL_ROWS fixed web
// pages (its create parameter is the row) through the UI's launch, which asks
// the player before the browser opens. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// One row of the URL button's table: the URL id it opens and its caption.
struct UiCtlUrlInfo {
  uint32_t urlId;
  uint32_t textId;
};
constexpr uint32_t UI_CTL_URL_ROWS = 26;
const UiCtlUrlInfo& UiCtlUrlGetInfo(uint32_t row);

// Class message: const uint32_t* row; sets the caption and the page.
constexpr uint32_t UI_CTL_URL_MSG_SET_ROW = 81;

uintptr_t UiCtlUrlProc(const FrameMsgHeader* hdr, void* param, void* reply);
