// Tool tips of the product windows: the text tip, which shows one fixed coded
// string, and the content tip, which shows the text of a content object that a
// caller-supplied factory makes and that may ask for a rebuild when game
// notices arrive while the tip is shown.
//
//   text tip:    FrameSetTip(frame, 0, UiTipTextProc, codedText, StrBytes(codedText))
//   content tip: UiTipContentCreate create{factory, data};
//                FrameSetTip(frame, UI_TIP_STYLE_NARROW, UiTipContentProc, &create, sizeof(create))
//
// Both tips name the product's tip skin (UiCtlTipProc) as their base class and
// show their text in child 0, a multi-line text that never takes the pointer.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/frame/frame.h"

// The tip frame's style bits that limit its width (measure, message 52).
enum : uint32_t {
  UI_TIP_STYLE_NARROW = 0x1000,  // 200 units: every content tip
  UI_TIP_STYLE_WIDE = 0x2000,    // 600 units (without 0x1000)
};
constexpr float UI_TIP_WIDTH_NARROW = 200.0f;
constexpr float UI_TIP_WIDTH_WIDE = 600.0f;
constexpr float UI_TIP_WIDTH_DEFAULT = 400.0f;
// Child 0's styles: the multi-line text of either tip.
constexpr uint32_t UI_TIP_TEXT_STYLES = 0x280;
enum : int32_t { UI_TIP_CHILD_TEXT = 0 };

// The width limit of a tip frame with these styles.
float UiTipWidthLimit(uint32_t styles);

// What a content tip shows. The four operations stand in this order; the base
// has no data and no behaviour of its own.
class UiTipContent {
 public:
  // Bit 0 of flags frees the object (the tip destroys it with 1).
  virtual void Destroy(uint32_t flags) {
    if (flags & 1) delete this;
  }
  // The coded string to show, read at once (owned by the content).
  virtual const wchar* GetText() = 0;
  // Every frame message of the tip that the tip does not handle itself;
  // non-zero asks for the text to be rebuilt.
  virtual uint32_t OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply) = 0;
  // Appends the global message ids (notices) the tip must subscribe to; may
  // append nothing.
  virtual void GetMsgIds(TArray<uint32_t>* ids) = 0;

 protected:
  UiTipContent() = default;
  virtual ~UiTipContent() = default;
};

// The content tip's create parameter, copied by the frame system.
struct UiTipContentCreate {
  UiTipContent* (*factory)(const UiTipContentCreate* create);
  uint32_t data;
};

uintptr_t UiTipTextProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t UiTipContentProc(const FrameMsgHeader* hdr, void* param, void* reply);
