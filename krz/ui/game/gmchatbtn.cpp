// The chat state button.
#include "krz/ui/game/gmchatbtn.h"

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlskin.h"

namespace {

constexpr ImgDims kImage{40, 32};
constexpr ImgDims kArt{64, 64};
constexpr uint32_t kFormat = 2, kTexOp = 7, kLayerValue = 18, kImageCount = 2;
constexpr uint32_t kLayer = 5;

// Owned by the frame: created in FRAME_MSG_CREATE, kept as a pointer in the frame's parameter
// slot, and freed in FRAME_MSG_DESTROY.
struct ChatBtn {
  HFrameImageList images = nullptr;
  uint32_t state = GM_CHAT_BTN_STATE_NONE;
};

ChatBtn* BtnOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<ChatBtn*>(*hdr->param) : nullptr;
}

}  // namespace

int32_t GmChatBtnStateImage(uint32_t state) {
  // States 1 and 2 share image 1. A state of 4 or more also yields -1, so an out-of-range value
  // draws nothing and does not read past the table.
  static constexpr int32_t kImages[GM_CHAT_BTN_STATES] = {0, 1, 1, -1};
  return state < GM_CHAT_BTN_STATES ? kImages[state] : -1;
}

uintptr_t GmChatBtnProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, UiCtlBtnProc);
      break;
    case FRAME_MSG_CREATE: {
      auto* btn = new ChatBtn;
      wchar path[FILE_ID_MAX_PATH];
      FileIdToPath(GM_CHAT_BTN_ART, path);
      btn->images =
          FrameImageListCreateFromArt(kFormat, kTexOp, kLayerValue, kImage, kArt, path, kImageCount);
      *hdr->param = reinterpret_cast<uintptr_t>(btn);
      break;
    }
    case FRAME_MSG_DESTROY:
      // The image list is closed while the record still holds its handle. The slot is then zeroed
      // so that BtnOf returns null for a message that comes later.
      if (ChatBtn* btn = BtnOf(hdr)) {
        HandleCloseSafe(btn->images);
        delete btn;
        *hdr->param = 0;
      }
      break;
    case FRAME_MSG_PAINT: {
      const ChatBtn* btn = BtnOf(hdr);
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      const int32_t image = btn ? GmChatBtnStateImage(btn->state) : -1;
      // The shift binds before the mask, so this tests bit 5 (value 32) of the invalid layers and
      // adds the image just when its layer is repainted.
      if (btn && btn->images && image >= 0 && (paint->invalid & 1u << kLayer))
        FrameContentAddImage(hdr->frameId, paint->frameRect, btn->images, uint32_t(image), kLayer,
                             nullptr);
      break;
    }
    case GM_CHAT_BTN_MSG_SET_STATE: {
      ChatBtn* btn = BtnOf(hdr);
      const auto state = uint32_t(reinterpret_cast<uintptr_t>(param));
      // Setting the same state again costs no repaint.
      if (btn && state != btn->state) {
        btn->state = state;
        FrameInvalidate(hdr->frameId);
      }
      return 0;
    }
    // Answered here so that they do not reach the base button's handling.
    case FRAME_MSG_DRAW_ELEMENT:
    case FRAME_MSG_INSETS:
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
