// The selection frame (see selectionframe.h).
#include "krz/ui/game/controls/selectionframe.h"

#include "base/rtl/assert.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "krz/ui/uiart.h"

namespace {

// Keeps a hover bit and a selected bit for one frame and paints a highlight from them. The frame's
// param slot owns the heap state: create fills it, destroy frees it and zeroes the slot. Hover and
// select messages go through SetBit, which asks for a repaint, and the paint case then reads the
// bits back.
struct SelectionFrame {
  FrameId frameId;
  uint32_t bits;
};

SelectionFrame* Get(const FrameMsgHeader* hdr) {
  ASSERTMSG(hdr->param && *hdr->param, "selection frame state");
  return reinterpret_cast<SelectionFrame*>(*hdr->param);
}

void SetBit(SelectionFrame* s, uint32_t bit, bool on) {
  const uint32_t bits = on ? s->bits | bit : s->bits & ~bit;
  // Setting a state the frame already has, such as hover on twice, stops here and causes no
  // repaint.
  if (bits == s->bits) return;
  s->bits = bits;
  FrameInvalidate(s->frameId);
}

}  // namespace

uintptr_t SelectionFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      *hdr->param = reinterpret_cast<uintptr_t>(new SelectionFrame{hdr->frameId, 0});
      FrameSetMouseFlags(hdr->frameId, 0, ~0u);
      break;
    }
    case FRAME_MSG_DESTROY:
      // Get asserts on an empty slot, so the slot is tested first and a destroy without state
      // still reaches FrameDefProc.
      if (hdr->param && *hdr->param) {
        delete Get(hdr);
        *hdr->param = 0;
      }
      break;
    case SELECTION_FRAME_MSG_HOVER:
      SetBit(Get(hdr), SELECTION_FRAME_BIT_HOVER, param != nullptr);
      return 0;
    case SELECTION_FRAME_MSG_SELECT:
      SetBit(Get(hdr), SELECTION_FRAME_BIT_SELECTED, param != nullptr);
      return 0;
    case SELECTION_FRAME_MSG_GET_BITS:
      if (reply) *static_cast<uint32_t*>(reply) = Get(hdr)->bits;
      return 0;
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      const uint32_t bits = Get(hdr)->bits;
      // The shift binds tighter than the &, so with layer 0 the mask is 1.
      if (paint->invalid & 1u << SELECTION_FRAME_LAYER)
        UiArtAddHighlight(hdr->frameId, paint->frameRect, SELECTION_FRAME_LAYER,
                          bits & SELECTION_FRAME_BIT_SELECTED, bits & SELECTION_FRAME_BIT_HOVER,
                          nullptr);
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
