/*
 * Draws a check box as an expand arrow by layering over the button skin, which handles whatever
 * this procedure passes on. Every such button shares one image list, made when the class registers
 * and closed when it unregisters. The arrow is chosen at draw time from the frame's hover and
 * checked state, so no state is stored here.
 */
#include "krz/ui/controls/uictlbtnexpand.h"

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlskin.h"

namespace {

// Two images per row: image 2 starts at x 0, y 16.
constexpr ImgDims ART{32, 32};
constexpr ImgDims IMAGE{16, 16};
constexpr uint32_t ADDED_STYLES = CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_PRESS;

HFrameImageList s_imageList = nullptr;

}  // namespace

uintptr_t UiCtlBtnExpandProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->styles |= ADDED_STYLES;
      return UiCtlSkinSetBase(param, UiCtlBtnProc);
    case FRAME_MSG_CLASS_REGISTER:
      // The list must be null here, which is why unregistering clears it after closing.
      ASSERTMSG(!s_imageList, "!s_imageList");
      s_imageList = UiCtlImageListFromArt(UI_CTL_ART_BTN_EXPAND, IMAGE, ART);
      break;
    case FRAME_MSG_CLASS_UNREGISTER:
      ASSERTMSG(s_imageList, "s_imageList");
      HandleCloseSafe(s_imageList);
      s_imageList = nullptr;
      break;
    case FRAME_MSG_DRAW_ELEMENT: {
      const auto* r = static_cast<const FrameDrawElementRecord*>(param);
      // Swallowed so that the button skin draws nothing for this element.
      if (r->element == 0) return 0;
      if (r->element == 1) {
        // Hovered but unchecked gives 3 - 0 - 2 = image 1.
        if (s_imageList)
          FrameContentAddImage(id, r->rect, s_imageList,
                               UiCtlBtnExpandImage(FrameIsMouseOver(id), CtlBtnGetChecked(id)),
                               r->layer, r->model);
        return 0;
      }
      break;
    }
    // The image depends on hover, so a change needs a redraw; the base still gets the message.
    case FRAME_MSG_MOUSE_OVER:
      FrameInvalidate(id);
      break;
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, FrameMsgInsets{0, 0, 0, 0});
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
