// The product's look of the engine's selectable text (CtlTextSelectableProc):
// the list items of the UI's lists and the input-method candidate window.
// The text in the UI's colours (grey while disabled, gold while selected,
// off-white otherwise) with the number column beside it, and the UI's
// selection highlight (selected, hovered, or both) in place of the engine's
// grey background. No state of its own. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr uint32_t UI_CTL_TEXTSEL_COLOR = 0xFFF0F0F0;
constexpr uint32_t UI_CTL_TEXTSEL_COLOR_DISABLED = 0xFFA0A0A0;
constexpr uint32_t UI_CTL_TEXTSEL_COLOR_SELECTED = 0xFFFFEAB8;
// The highlight's content layer (the text lies on the engine's layer 6).
constexpr uint32_t UI_CTL_TEXTSEL_HIGHLIGHT_LAYER = 5;
// Text flags the skin adds to the text (80) and to the number column (81).
constexpr uint32_t UI_CTL_TEXTSEL_TEXT_FLAGS = 0x10;
constexpr uint32_t UI_CTL_TEXTSEL_NUMBER_FLAGS = 0x11;
// Layout flags the skin adds to both.
constexpr uint32_t UI_CTL_TEXTSEL_LAYOUT_FLAGS = 4;

// The selectable text over CtlTextSelectableProc. A derived skin may answer
// messages 80 and 81 itself, adding its own flags to the record, and hand them
// on here (FrameDefProc).
uintptr_t UiCtlSelectableTextProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The colour the skin gives the item's text: grey while disabled, else gold
// while selected, else off-white.
uint32_t UiCtlSelectableTextColor(bool enabled, bool selected);
