// The frame background painter.
#include "krz/ui/controls/uictlframeborder.h"

#include <algorithm>

#include "engine/controls/ctlshared.h"
#include "engine/frame/frcontent.h"

const UiCtlFrameBorderLook UI_CTL_FRAME_BORDER_LOOKS[4] = {
    {0, 0xC0101418, 1, 0xFF5A5A5A},
    {1, 0x00000000, 2, 0xFF7A6A50},
    {4, 0x60000000, 1, 0x40A0A0A0},
    {36, 0xD0181818, 1, 0xFF6E6E6E},
};

const UiCtlFrameBorderLook* UiCtlFrameBorderFind(uint32_t param) {
  for (const UiCtlFrameBorderLook& look : UI_CTL_FRAME_BORDER_LOOKS)
    if (look.param == param) return &look;
  return nullptr;
}

namespace {

// The low class flags are the parameter; the dispatchable bit is the frame system's.
constexpr uint32_t kParamMask = 0xFFFF;

void Paint(FrameId id, uint32_t param, const FrameMsgPaint& paint) {
  // The shift binds tighter than the &, so this tests the background layer's bit. Nothing is added
  // when that layer is not being repainted.
  if (!(paint.invalid & 1u << FRAME_LAYER_BACKGROUND)) return;
  const UiCtlFrameBorderLook* look = UiCtlFrameBorderFind(param);
  if (!look) return;
  const FrameRect r = paint.frameRect;
  if (look->fill >> 24) CtlAddColorRect(id, r, look->fill, FRAME_LAYER_BACKGROUND);
  if (!(look->border >> 24) || look->borderWidth <= 0) return;
  // The width is capped at half the shorter side so opposite bands meet but do not cross: a border
  // of 2 in a frame 3 wide becomes 1.5.
  const float w = std::min({look->borderWidth, (r.x1 - r.x0) / 2, (r.y1 - r.y0) / 2});
  if (w <= 0) return;
  // The side bands stop short of the top and bottom ones, so each corner is painted once. With a
  // translucent border such as 0x40A0A0A0, an overlap would blend twice and show.
  const FrameRect bands[4] = {
      {r.x0, r.y0, r.x1, r.y0 + w},          // bottom
      {r.x0, r.y1 - w, r.x1, r.y1},          // top
      {r.x0, r.y0 + w, r.x0 + w, r.y1 - w},  // left
      {r.x1 - w, r.y0 + w, r.x1, r.y1 - w},  // right
  };
  for (const FrameRect& band : bands) CtlAddColorRect(id, band, look->border, FRAME_LAYER_BACKGROUND);
}

}  // namespace

uintptr_t UiCtlFrameBorderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The background is painted before the message goes on to the other classes.
  if (hdr->msgId == FRAME_MSG_PAINT && param)
    Paint(hdr->frameId, hdr->flags & kParamMask, *static_cast<const FrameMsgPaint*>(param));
  return FrameDefProc(hdr, param, reply);
}
