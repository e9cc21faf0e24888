// The product's edit box: the skin stacked on the engine edit control (its
// background art, caret, composition highlight, text colours and the
// input-method language indicator), the edit class that wears it, and the
// labelled edit box, an edit box with a markup-text label at its left.
//
// The skin keeps two process-wide materials and the indicator's image list,
// made when the class registers and released when it unregisters.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The art (content file ids).
enum : uint32_t {
  UI_CTL_EDIT_ART_BACKGROUND = 134716,          // 32 x 16 nine-slice: unfocused or read-only
  UI_CTL_EDIT_ART_BACKGROUND_FOCUSED = 134717,  // focused and editable
  UI_CTL_EDIT_ART_INDICATOR = 8959,             // 128 x 128: 49 images of 17 x 17
};
constexpr uint32_t UI_CTL_EDIT_CARET_COLOR = 0xfff0f0f0;
constexpr uint32_t UI_CTL_EDIT_COMPOSITION_COLOR = 0x60a096dc;
constexpr uint32_t UI_CTL_EDIT_TEXT_COLOR = 0xfff0f0f0;
constexpr uint32_t UI_CTL_EDIT_TEXT_COLOR_DISABLED = 0xffa0a0a0;
constexpr uint32_t UI_CTL_EDIT_INDICATOR_IMAGES = 49;
// The string of the caps-lock warning a password edit shows.
constexpr uint32_t UI_CTL_EDIT_CAPS_WARNING_TEXT = 42;

// The edit control in the product's look: CtlEditProc with UiCtlEditBoxProc
// pushed on create.
uintptr_t UiCtlEditProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The edit box skin over an engine edit.
uintptr_t UiCtlEditBoxProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The background art: the focused art only while focused and editable.
uint32_t UiCtlEditBackgroundArt(bool focused, bool readOnly);
// The indicator's image for the input method's kind (EventGetImeFlags: 0
// none, 1..4 the languages, 5 the edit's own open mark) and mode word
// (EventGetImeMode), or -1 for none. A focused edit with kind 1..4 shows it.
// A mode word below 0x10000 gives the kind when it is not 0, else image 0;
// a mode word with a high word gives high word + 4 for kind 2 and + 15 for
// kind 3. The kind and mode word come from the platform or from replayed
// input records, so a high word for another kind, or an image past the list,
// draws nothing (logged once each).
int32_t UiCtlEditIndicatorImage(bool focused, uint32_t kind, uint32_t mode);

// The labelled edit box. Create parameter: a UiCtlLabeledEditCreate*.
struct UiCtlLabeledEditCreate {
  uint32_t editStyles;
  const wchar* codedLabel;
};
enum : int32_t {
  UI_CTL_LABELED_EDIT_CHILD_EDIT = 0,
  UI_CTL_LABELED_EDIT_CHILD_LABEL = 1,
};
enum : uint32_t {
  UI_CTL_LABELED_EDIT_MSG_LABEL_SIZE = 82,   // reply Vec2: the label's measured size
  UI_CTL_LABELED_EDIT_MSG_HOVER_COLOR = 83,  // param const uint32_t*: the label's link hover colour
};
// Children: 0 the edit box (UiCtlEditProc, the given styles plus 0x300), 1
// the label (CtlTextMlProc, styles 0x300, text effects 16, no mouse). The
// edit's notifications 6..11 reach the parent unchanged; class messages
// 70..81 go to the edit. The label sits at the left, vertically centred on
// the edit; the edit fills the rest after half a font height of gap.
uintptr_t UiCtlLabeledEditProc(const FrameMsgHeader* hdr, void* param, void* reply);
