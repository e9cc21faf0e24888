// The chat tabs page and its page border.
#include "krz/ui/game/gmchatpage.h"

#include "base/rtl/file.h"
#include "engine/controls/ctlpage.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlskin.h"
#include "krz/ui/controls/uictltabs.h"

namespace {

constexpr ImgDims kBorderArt{32, 32};
constexpr uint32_t kBorderLayer = 0;

}  // namespace

// Takes the skinned tabs as its base class and adds two things: a state number kept in the frame's
// own parameter, and its own border class for the pages.
uintptr_t GmChatPageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, UiCtlTabsProc);
      break;
    case FRAME_MSG_CREATE:
      FrameSetMouseFlags(hdr->frameId, 0, ~0u);
      *hdr->param = GM_CHAT_PAGE_STATE_START;
      break;
    case CTL_PAGE_MSG_METRICS: {
      // The base class fills in the metrics first and only the page class is replaced afterwards;
      // the other way round the base could overwrite it.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      if (reply) static_cast<CtlPageMetrics*>(reply)->pageClass = GmChatPageBorderProc;
      return result;
    }
    case GM_CHAT_PAGE_MSG_SET_STATE: {
      const auto state = reinterpret_cast<uintptr_t>(param);
      // The state arrives in the pointer value itself. Setting the same state again costs no
      // repaint.
      if (*hdr->param != state) {
        *hdr->param = state;
        FrameInvalidate(hdr->frameId);
      }
      return 0;
    }
    case GM_CHAT_PAGE_MSG_GET_STATE:
      if (reply) *static_cast<uint32_t*>(reply) = uint32_t(*hdr->param);
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t GmChatPageBorderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      // The shift binds tighter than the &, so this tests the bit of the border's layer; the art
      // is added only when that layer is to be redrawn.
      if (paint->invalid & 1u << kBorderLayer)
        UiCtlAddArtBorder(hdr->frameId, paint->frameRect, GM_CHAT_PAGE_ART_BORDER, kBorderArt,
                          kBorderLayer);
      break;
    }
    case FRAME_MSG_INSETS:
      // Zero insets let the page's content reach the frame's edges, so the border takes no room
      // from it.
      if (reply) *static_cast<FrameMsgInsets*>(reply) = {0, 0, 0, 0};
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
