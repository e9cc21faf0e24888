// The product's look of the engine's drop list and list: skin classes over
// CtlDropListProc and CtlListProc in the manner of uictlbtn.h. The drop list
// shows its art (open, enabled or disabled) with the hover highlight and opens
// its list in the drop popup's look; lists take the UI's selection highlight,
// the product's scroll bar and its text colours. No state of their own.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The content files of the art.
enum : uint32_t {
  UI_CTL_ART_DROPLIST_OPEN = 134715,      // 128 x 32 nine-slice
  UI_CTL_ART_DROPLIST = 134713,           // 128 x 32 nine-slice
  UI_CTL_ART_DROPLIST_DISABLED = 300838,  // 128 x 32 nine-slice
  UI_CTL_ART_DROP_POPUP = 134714,         // 32 x 32 nine-slice
};

// The drop list over CtlDropListProc.
uintptr_t UiCtlDropListProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The drop list's open list: a UiCtlListProc on the popup's background art.
uintptr_t UiCtlDropPopupProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The list over CtlListProc.
uintptr_t UiCtlListProc(const FrameMsgHeader* hdr, void* param, void* reply);
