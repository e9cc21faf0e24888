// Frame classes shared by the store, the account wizard screens and character
// creation: four push-button classes that differ in their caption and one
// style bit, and three store panes (logo, top bar, warning text). Each answers
// class information (message 4) with its styles, base class and create
// parameter; the page tables that place them belong to their screens.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The buttons, over the product button UiCtlBtnProc (style 0x20000, pushlike).
uintptr_t StoreBtnCancelProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t StoreBtnNextProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t StoreBtnPrevProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t StoreBtnCheckoutNextProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The captions' texts and the style bits each button adds to 0x20000.
constexpr uint32_t STORE_BTN_STYLE = 0x20000;
constexpr uint32_t STORE_BTN_CANCEL_TEXT = 24, STORE_BTN_CANCEL_STYLE = 0x2000;
constexpr uint32_t STORE_BTN_NEXT_TEXT = 28, STORE_BTN_NEXT_STYLE = 0x4000;
constexpr uint32_t STORE_BTN_PREV_TEXT = 27, STORE_BTN_PREV_STYLE = 0x2000;
constexpr uint32_t STORE_BTN_CHECKOUT_NEXT_TEXT = 37736, STORE_BTN_CHECKOUT_NEXT_STYLE = 0x4000;

// The account-edit wizard's page masks (a control shows on page n when bit n
// is set): its two page groups and the rows that use them. Every page 0..23
// shows exactly one of "BtnPrev" and "BtnCancel".
constexpr uint32_t UI_WIZARD_PAGES_GROUP_ONE = 0x3F8000;  // pages 15..21
constexpr uint32_t UI_WIZARD_PAGES_GROUP_TWO = 0x7F0;     // pages 4..10
constexpr uint32_t UI_WIZARD_MASK_BORDER = UI_WIZARD_PAGES_GROUP_ONE;
constexpr uint32_t UI_WIZARD_MASK_BTN_CANCEL =
    UI_WIZARD_PAGES_GROUP_ONE | (1u << 12) | (1u << 13) | (1u << 14) | (1u << 23);
constexpr uint32_t UI_WIZARD_MASK_BTN_PREV =
    UI_WIZARD_PAGES_GROUP_TWO | 0xFu | (1u << 11) | (1u << 22);
static_assert(UI_WIZARD_MASK_BTN_CANCEL == 0xBFF000);
static_assert(UI_WIZARD_MASK_BTN_PREV == 0x400FFF);
constexpr uint32_t UI_WIZARD_PAGES = 24;

// The store panes. The logo shows the logo art and a caption line; a left
// click notifies the parent with 6 (leave the store page) and plays the
// select sound. The top bar shows the top bar art; the warning is a text
// control with text 40542.
uintptr_t StorePaneLogo(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t StorePaneTopBar(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t StorePaneWarning(const FrameMsgHeader* hdr, void* param, void* reply);

constexpr uint32_t STORE_PANE_LOGO_ART = 134737;    // 512 x 128
constexpr uint32_t STORE_PANE_LOGO_TEXT = 33141;
constexpr uint32_t STORE_PANE_TOP_BAR_ART = 200563;  // 256 x 8
constexpr uint32_t STORE_PANE_WARNING_TEXT = 40542;
constexpr uint32_t STORE_PANE_NOTIFY_LEAVE = 6;
constexpr uint32_t UI_SOUND_SELECT = 175330;
