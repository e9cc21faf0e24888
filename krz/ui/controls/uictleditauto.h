// The edit box with auto-completion (over CtlEditAutoCompleteProc): it wears
// the edit box skin (UiCtlEditBoxProc, pushed on create), and its candidate
// list opens in the UI's popup look with selectable-text items.
// The popup's art is turned upside down when the list opened above its edit.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr uint32_t UI_CTL_ART_AUTO_POPUP = 142998;  // 32 x 32 nine-slice

uintptr_t UiCtlEditAutoCompleteProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The candidate list's view, over UiCtlViewProc.
uintptr_t UiCtlAutoCompletePopupProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Whether a popup opened above its edit (its centre above the parent's).
bool UiCtlAutoCompletePopupFlipped(FrameId popup);
