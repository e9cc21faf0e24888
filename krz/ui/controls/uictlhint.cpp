/*
 * Draws the hint's border and close box and answers its layout and hit-test messages. The class
 * flags in each message header select the look and whether there is a close box, so no state is
 * kept per frame. The close box images are shared by all hints: they are made when the class
 * registers and closed when it unregisters. Painting and hit testing take the box from the same
 * function, which keeps the drawn and the clickable place together.
 */
#include "krz/ui/controls/uictlhint.h"

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlskin.h"

namespace {

constexpr ImgDims BORDER_ART{32, 32};
constexpr ImgDims CLOSE_ART{32, 16};
constexpr ImgDims CLOSE_IMAGE{16, 16};
constexpr float CLOSE_SIDE = 16;
constexpr float CLOSE_RIGHT = 2;
constexpr float CLOSE_DOWN = 10;
// In the order left, bottom, right, top.
constexpr FrameMsgInsets INSETS{10, 12, 10, 12};
// CLOSE_DOWN + CLOSE_SIDE = 10 + 16 = 26, so the content begins level with the close box's lower
// edge.
constexpr float CLOSABLE_TOP = 26;

enum : uint32_t {
  LAYER_BORDER = 1,
  LAYER_CLOSE_BOX = 2,
};

// The looks: standard, style 0x4, warning (0x2).
enum Look : uint32_t { LOOK_STANDARD, LOOK_ALT, LOOK_WARNING, LOOK_COUNT };
constexpr uint32_t BORDER[LOOK_COUNT] = {UI_CTL_ART_HINT, UI_CTL_ART_HINT_ALT,
                                         UI_CTL_ART_HINT_WARNING};
// The alternative look borrows the warning's close art, though each look still gets its own image
// list.
constexpr uint32_t CLOSE[LOOK_COUNT] = {UI_CTL_ART_HINT_CLOSE, UI_CTL_ART_HINT_CLOSE_WARNING,
                                        UI_CTL_ART_HINT_CLOSE_WARNING};

HFrameImageList s_closeImgLists[LOOK_COUNT] = {};

uint32_t Flags(const FrameMsgHeader* hdr) { return hdr->flags & ~CLASS_FLAG_DISPATCHABLE; }
bool Closable(const FrameMsgHeader* hdr) { return Flags(hdr) & UI_CTL_HINT_CLOSABLE; }
// Warning wins when both bits are set: flags 0x6 give LOOK_WARNING.
Look LookOf(const FrameMsgHeader* hdr) {
  const uint32_t flags = Flags(hdr);
  return flags & UI_CTL_HINT_WARNING ? LOOK_WARNING
         : flags & UI_CTL_HINT_ALT   ? LOOK_ALT
                                     : LOOK_STANDARD;
}

// 1 while the pointer tracks or presses the close box, else 0.
uint32_t CloseImage(FrameId id) {
  uint32_t click = 0, track = 0;
  FrameNonclientGetState(id, &click, &track);
  return (track == FRAME_ELEMENT_CLOSE || click == FRAME_ELEMENT_CLOSE) ? 1 : 0;
}

// Each bit of paint.invalid stands for one layer, so border and close box are redrawn
// independently: 2 is the border, 4 the close box. The box is computed from a zero origin and then
// moved to the frame rect's corner.
void Paint(const FrameMsgHeader* hdr, const FrameMsgPaint& paint) {
  const FrameId id = hdr->frameId;
  const FrameRect& r = paint.frameRect;
  const Look look = LookOf(hdr);
  if (paint.invalid & 1u << LAYER_BORDER)
    UiCtlAddArtBorder(id, r, BORDER[look], BORDER_ART, LAYER_BORDER);
  if ((paint.invalid & 1u << LAYER_CLOSE_BOX) && Closable(hdr) && s_closeImgLists[look]) {
    const FrameRect box = UiCtlHintCloseBox(r.x1 - r.x0, r.y1 - r.y0);
    FrameContentAddImage(id, {r.x0 + box.x0, r.y0 + box.y0, r.x0 + box.x1, r.y0 + box.y1},
                         s_closeImgLists[look], CloseImage(id), LAYER_CLOSE_BOX, nullptr);
  }
}

}  // namespace

// Y grows upwards, so the top edge is measured down from the height. For 200 x 80: right 198, top
// 70, left 182, bottom 54.
FrameRect UiCtlHintCloseBox(float width, float height) {
  const float right = width - CLOSE_RIGHT, top = height - CLOSE_DOWN;
  return {right - CLOSE_SIDE, top - CLOSE_SIDE, right, top};
}

uintptr_t UiCtlHintProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_REGISTER:
      // Registering again without unregistering would overwrite live handles.
      ASSERTMSG(!s_closeImgLists[LOOK_STANDARD], "!s_closeStandardImgList");
      ASSERTMSG(!s_closeImgLists[LOOK_WARNING], "!s_closeWarningImgList");
      for (uint32_t look = 0; look < LOOK_COUNT; ++look)
        s_closeImgLists[look] = UiCtlImageListFromArt(CLOSE[look], CLOSE_IMAGE, CLOSE_ART);
      break;
    case FRAME_MSG_CLASS_UNREGISTER:
      for (HFrameImageList& list : s_closeImgLists) {
        HandleCloseSafe(list);
        // Cleared so that the class can register again and pass the assertions above.
        list = nullptr;
      }
      break;
    case FRAME_MSG_PAINT:
      Paint(hdr, *static_cast<const FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_INSETS: {
      FrameMsgInsets insets = INSETS;
      if (Closable(hdr)) insets.top = CLOSABLE_TOP;
      return UiCtlSkinReply(reply, insets);
    }
    case FRAME_MSG_HIT_TEST: {
      const auto* msg = static_cast<const FrameMsgHitTest*>(param);
      // Elsewhere the result stays as the caller set it. A hint that isn't closable never reports
      // the close element, even at the box's place.
      if (Closable(hdr) && msg->result &&
          UiCtlRectContains(UiCtlHintCloseBox(msg->width, msg->height), msg->point.x,
                            msg->point.y))
        *msg->result = FRAME_ELEMENT_CLOSE;
      return 0;
    }
    case FRAME_MSG_NONCLIENT_STATE:
      UiCtlOnNonClientState(hdr->frameId, param);
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
