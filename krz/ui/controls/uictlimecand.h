// The product's look of the engine's input-method windows, which an edit box
// hands to the engine (its query 81): the candidate window and the reading
// window on the panel look, the candidate window's page buttons, items and
// page text. None keeps state of its own. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The art (content file ids).
enum : uint32_t {
  UI_CTL_IME_ART_PAGE_PUSHED = 134698,   // 32 x 32 nine-slice
  UI_CTL_IME_ART_PAGE_HOVER = 134696,    // 32 x 32 nine-slice
  UI_CTL_IME_ART_PAGE_CHECK = 157942,    // 64 x 64: the check image is the 32 x 32 cut at (32, 0)
};
// The panel look (UiCtlPanelProc class flags) of both windows.
constexpr uint32_t UI_CTL_IME_PANEL_FLAGS = 0x4;
constexpr uint32_t UI_CTL_IME_PAGE_CHECK_LAYER = 4;
// The text flag the candidate items add to their numbers.
constexpr uint32_t UI_CTL_IME_CAND_NUMBER_TEXT_FLAG = 1;
// Text effects of the page text.
constexpr uint32_t UI_CTL_IME_CAND_TEXT_EFFECTS = 17;

// The candidate window over CtlImeCandProc: the panel look instead of the
// engine's background, and the product's children (message 71).
uintptr_t UiCtlImeCandProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The reading window over CtlImeReadingProc: the panel look instead of the
// engine's background.
uintptr_t UiCtlImeReadingProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The page button over UiCtlBtnProc: pushed or hover art, the check image,
// insets {10, 10, 10, 10} moved by {2, -2, -2, 2} while pushed.
uintptr_t UiCtlImePageBtnProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The next and previous page buttons: captions ">" and "<", insets {4, 4, 4, 4}
// moved by {2, -2, -2, 2} while pushed.
uintptr_t UiCtlImeNextPageProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t UiCtlImePrevPageProc(const FrameMsgHeader* hdr, void* param, void* reply);
// A candidate over UiCtlSelectableTextProc, its number drawn with text flag 1.
uintptr_t UiCtlImeCandItemProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The page text over CtlTextProc, with text effects 17.
uintptr_t UiCtlImeCandTextProc(const FrameMsgHeader* hdr, void* param, void* reply);
