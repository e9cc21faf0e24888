/*
 * Shows one of two bullet images by giving the engine's image list control a list shared by all
 * bullets. The list exists from class registration to unregistration; each frame receives it on
 * creation, and later messages change only the image index.
 */
#include "krz/ui/controls/uictlbullet.h"

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlimage.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlskin.h"

namespace {

// The images lie side by side, so image 1 starts at x 13.
constexpr ImgDims ART{32, 16};
constexpr ImgDims IMAGE{13, 13};
constexpr uint32_t IMAGE_ON = 0;
constexpr uint32_t IMAGE_OFF = 1;

HFrameImageList s_bulletImageList = nullptr;

}  // namespace

uintptr_t UiCtlBulletProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return UiCtlSkinSetBase(param, CtlImageListProc);
    case FRAME_MSG_CLASS_REGISTER:
      ASSERTMSG(!s_bulletImageList, "!s_bulletImageList");
      s_bulletImageList = UiCtlImageListFromArt(UI_CTL_ART_BULLET, IMAGE, ART);
      break;
    case FRAME_MSG_CLASS_UNREGISTER:
      HandleCloseSafe(s_bulletImageList);
      s_bulletImageList = nullptr;
      break;
    case FRAME_MSG_CREATED: {
      // The base goes first so that it is set up before it is sent an image; the frame is then
      // checked in case it did not survive creation.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      if (FrameIsValid(id) && s_bulletImageList) {
        CtlImageListImage image{s_bulletImageList, IMAGE_ON};
        FrameSendMessage(id, CTL_IMAGELIST_MSG_SET_IMAGE, &image, nullptr);
      }
      return result;
    }
    // The param is the value itself, not a pointer: nonzero selects image 0, zero image 1.
    case UI_CTL_BULLET_MSG_SET_ON:
      FrameSendMessage(id, CTL_IMAGELIST_MSG_SET_IMAGE_INDEX,
                       reinterpret_cast<void*>(uintptr_t(param ? IMAGE_ON : IMAGE_OFF)), nullptr);
      return 0;
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, FrameMsgInsets{0, 0, 2, 0});
    // Answered here without the base, so a bullet measures 10 x 10 although its images are 13 x
    // 13.
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      if (m->result) *m->result = {UI_CTL_BULLET_SIDE, UI_CTL_BULLET_SIDE};
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
