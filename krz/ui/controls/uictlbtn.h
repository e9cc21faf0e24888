// The product's look of the engine's button, text strip, scroll view, scroll
// bar and slider: skin classes that sit above the engine control's procedure
// on the same frame. Each names the engine procedure as its base (message 4),
// so creating a frame with the skin alone builds the whole control, and draws
// the elements the control asks for (message 1) in the game's art, answering
// the control's metric requests.
//
// The low class flags of a skin's own entry choose variants of its look
// (FrameAddClass(frame, UiCtlBtnProc, flags), FrameSetClassFlags); the frame's
// styles from 0x800 up are the engine control's.
//
// None keeps state per frame. The button keeps one process-wide image list of
// its check marks, the scroll bar two of its arrows; each is made when its
// class registers (message 5) and released when its last frame is gone
// (message 6). Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Class flags of UiCtlBtnProc.
enum : uint32_t {
  UI_CTL_BTN_FLAG_SMALL = 0x1,    // the small button's art and insets
  UI_CTL_BTN_FLAG_WIDE = 0x2,     // at least 100 units wide
  UI_CTL_BTN_FLAG_WIDER = 0x4,    // at least 120 units wide (without UI_CTL_BTN_FLAG_WIDE)
};

// The content files of the skins' art.
enum : uint32_t {
  UI_CTL_ART_BTN_CHECK_IMAGES = 134699,       // 128 x 32: six 21 x 21 check marks
  UI_CTL_ART_BTN_HOVER = 134700,              // 32 x 32, stretched (also the drop list's)
  UI_CTL_ART_BTN_DEFAULT_DOWN = 195338,       // 32 x 32 nine-slice: a key button checked or pushed
  UI_CTL_ART_BTN_DEFAULT_UP = 134702,         // a key button (styles 0x4000 or 0x400000)
  UI_CTL_ART_BTN_DISABLED = 134703,
  UI_CTL_ART_BTN_DOWN = 134704,
  UI_CTL_ART_BTN_UP = 134705,
  UI_CTL_ART_BTN_SMALL_DISABLED = 134707,
  UI_CTL_ART_BTN_SMALL_DOWN = 134708,
  UI_CTL_ART_BTN_SMALL_UP = 134709,
  UI_CTL_ART_BANNER_TEXT = 164469,            // 512 x 32 nine-slice
  UI_CTL_ART_SLIDER_TRACK = 134729,           // 32 x 16 nine-slice
  UI_CTL_ART_SLIDER_TRACK_DISABLED = 205451,
  UI_CTL_ART_SLIDER_THUMB = 134730,           // 32 x 32 stretched
  UI_CTL_ART_SLIDER_THUMB_DISABLED = 205452,
  UI_CTL_ART_SCROLL_ARROWS = 134723,          // 64 x 16: four 16 x 16 arrows (vertical bar)
  UI_CTL_ART_SCROLL_ARROWS_HORZ = 134724,
  UI_CTL_ART_SCROLL_THUMB = 134725,           // 16 x 16 stretched
  UI_CTL_ART_SCROLL_THUMB_HORZ = 134726,
  UI_CTL_ART_SCROLL_TRACK = 134727,           // 16 x 16 nine-slice
  UI_CTL_ART_SCROLL_TRACK_HORZ = 134728,
};

// The button: push buttons, check boxes and radio buttons over CtlBtnProc.
// Only a frame with the pushlike style (0x20000) gets a background, a hover
// highlight and the caption insets; every button gets the check mark images
// and the white caption (grey while disabled or in a blink's off phase).
uintptr_t UiCtlBtnProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The title bar's text strip over CtlTextProc: white text on the banner art.
uintptr_t UiCtlBannerTextProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The scroll view over CtlViewProc: its bars take UiCtlScrollProc.
uintptr_t UiCtlViewProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The scroll bar over CtlScrollProc, in the vertical or horizontal art.
uintptr_t UiCtlScrollProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The slider over CtlSliderProc, in the enabled or disabled art.
uintptr_t UiCtlSliderProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The button's background art: the small set with UI_CTL_BTN_FLAG_SMALL, else
// the key set (styles 0x4000 or 0x400000) or the plain set; disabled first,
// then checked or pushed, then normal.
uint32_t UiCtlBtnBackgroundArt(uint32_t classFlags, uint32_t styles, bool enabled, bool down);
// The check mark image: enabled 0 normal, 1 pushed, 2 checked, 3 checked and
// pushed; disabled 4 checked, 5 unchecked.
uint32_t UiCtlBtnCheckImage(bool enabled, bool checked, bool pushed);
