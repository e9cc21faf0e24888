// Form files and control layouts: the designed layout of windows, from INI-style
// form files (downloaded data) or registered by code, and the frame's link to them.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

struct IFrame;

// The frame's form link.
struct FrFormLink {
  uint32_t formHash = 0xFFFFFFFF;  // no form
  uint32_t layoutIndex = 0xFFFFFFFF;
};

// Anchor bits of a control ctl.
enum : uint32_t {
  FRAME_FORM_BOTTOM = 0x1,
  FRAME_FORM_LEFT = 0x2,
  FRAME_FORM_RIGHT = 0x4,
  FRAME_FORM_TOP = 0x8,
  FRAME_FORM_SCREEN = 0x10,
  FRAME_FORM_REGISTERED = 0x80000000,
};

// A control of a registered form (16 bits of each size and position are used).
struct FrameFormControl {
  int32_t childCode;
  int32_t x, y;
  int32_t width, height;
  uint32_t flags;
  int32_t minWidth, minHeight;
};

// Loads a form file; failures and collisions are logged and skipped.
void FrameLoadForms(const wchar* filename);
// Adds the form unless its name is known, then attaches it to the frame (0: the root).
void FrameRegisterForm(FrameId frameId, const wchar* formName, int32_t defWidth,
                       int32_t defHeight, uint32_t controlCount,
                       const FrameFormControl* controls);
void FrameSetForm(FrameId frameId, const wchar* formName);

// Queries of the layout.
bool FrFormHasLayout(const IFrame* frame);
// The default size of the frame's form ({0, 0} without one).
void FrFormGetDefaultSize(const IFrame* frame, int32_t* width, int32_t* height);
void FrFormGetMinSize(const IFrame* frame, int32_t* width, int32_t* height);
// The control size for the parent's client size ({0, 0} without a ctl).
void FrFormGetControlSize(const IFrame* frame, int32_t parentWidth, int32_t parentHeight,
                          int32_t* width, int32_t* height);
// The control position in form coordinates (y downward from the parent's top).
void FrFormGetControlPosition(const IFrame* frame, int32_t parentWidth, int32_t parentHeight,
                              int32_t width, int32_t height, int32_t* x, int32_t* y);
