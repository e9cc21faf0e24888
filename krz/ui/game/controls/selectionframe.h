// The selection frame: a frame that draws the UI's highlight around itself
// while hovered or selected, placed behind the other children of a list item
// or a skill entry. It takes no mouse input; its owner tells it the state.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

enum : uint32_t {
  SELECTION_FRAME_MSG_HOVER = 70,   // value: non-zero sets the hover look, zero clears it
  SELECTION_FRAME_MSG_SELECT = 71,  // value: non-zero sets the selected look, zero clears it
  SELECTION_FRAME_MSG_GET_BITS = 72,  // reply uint32_t*: bit 0 hover, bit 1 selected
};
enum : uint32_t {
  SELECTION_FRAME_BIT_HOVER = 0x1,
  SELECTION_FRAME_BIT_SELECTED = 0x2,
};
// The content layer the highlight is drawn on.
constexpr uint32_t SELECTION_FRAME_LAYER = 0;

uintptr_t SelectionFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);

inline void SelectionFrameSetHover(FrameId frame, bool on) {
  FrameSendMessage(frame, SELECTION_FRAME_MSG_HOVER, reinterpret_cast<void*>(uintptr_t(on)), nullptr);
}
inline void SelectionFrameSetSelected(FrameId frame, bool on) {
  FrameSendMessage(frame, SELECTION_FRAME_MSG_SELECT, reinterpret_cast<void*>(uintptr_t(on)),
                   nullptr);
}
inline uint32_t SelectionFrameGetBits(FrameId frame) {
  uint32_t bits = 0;
  FrameSendMessage(frame, SELECTION_FRAME_MSG_GET_BITS, nullptr, &bits);
  return bits;
}
