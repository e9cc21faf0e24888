/*
 * Dresses an auto-completing edit and its candidate list in the UI's skin. The edit's procedure
 * keeps the engine class as its base, adds the edit box class on create, and answers the list
 * query with the classes for the items and the view. That view is the second procedure, which
 * draws the popup's nine-slice and reports its insets; both steps ask the same geometry test, so
 * art and insets turn together.
 */
#include "krz/ui/controls/uictleditauto.h"

#include <utility>

#include "engine/controls/ctleditauto.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlskin.h"
#include "krz/ui/controls/uictltextsel.h"

namespace {

constexpr ImgDims POPUP_ART{32, 32};
constexpr FrameMsgInsets POPUP_INSETS{4, 4, 4, 2};

}  // namespace

bool UiCtlAutoCompletePopupFlipped(FrameId popup) {
  Vec2 position{0, 0}, size{0, 0}, parentSize{0, 0};
  uint32_t flags = 0;
  FrameGetGeometry(popup, &position, &size, &parentSize, &flags);
  // Position is in the parent's space with y upward: a popup 100 high at y 30 over an edit 24 high
  // has its centre at 80, above 12, so it counts as flipped.
  return position.y + size.y / 2 > parentSize.y / 2;
}

uintptr_t UiCtlEditAutoCompleteProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return UiCtlSkinSetBase(param, CtlEditAutoCompleteProc);
    case FRAME_MSG_CREATE:
      // The edit box's look over the engine edit beneath.
      FrameAddClass(hdr->frameId, UiCtlEditBoxProc, 0);
      break;
    case CTL_EDITAUTO_MSG_QUERY_LIST:
      // The sender preset the record; the skin names its classes only.
      if (reply) {
        auto* info = static_cast<CtlEditAutoListInfo*>(reply);
        info->itemProc = UiCtlSelectableTextProc;
        info->viewProc = UiCtlAutoCompletePopupProc;
      }
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlAutoCompletePopupProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return UiCtlSkinSetBase(param, UiCtlViewProc);
    case FRAME_MSG_DRAW_ELEMENT: {
      const auto* r = static_cast<const FrameDrawElementRecord*>(param);
      // Only element 0 is drawn here; the others fall through to the default handling.
      if (r->element != 0) break;
      FrameRect rect = r->rect;
      // Upside down: the nine-slice builds a reversed rect.
      if (UiCtlAutoCompletePopupFlipped(id)) std::swap(rect.y0, rect.y1);
      UiCtlAddArtBorder(id, rect, UI_CTL_ART_AUTO_POPUP, POPUP_ART, r->layer, r->model);
      return 0;
    }
    case FRAME_MSG_INSETS: {
      FrameMsgInsets insets = POPUP_INSETS;
      // {4, 4, 4, 2} becomes {4, 2, 4, 4}, so the narrow side follows the turned art.
      if (UiCtlAutoCompletePopupFlipped(id)) std::swap(insets.bottom, insets.top);
      return UiCtlSkinReply(reply, insets);
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
