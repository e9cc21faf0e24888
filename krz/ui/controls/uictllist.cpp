/*
 * Puts the product's art, insets and text colours on the engine's drop list and list by answering
 * selected frame messages and passing the rest to FrameDefProc. The drop list replies with POPUP,
 * which names UiCtlDropPopupProc as the class of its open list. That class draws only the
 * background and has UiCtlListProc as its base, so the metrics, selection and text of an open list
 * are handled there. Cases that draw return 0 without passing the message on, so the classes below
 * do not draw the same element again.
 */
#include "krz/ui/controls/uictllist.h"

#include "base/rtl/assert.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctllist.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlskin.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/uiart.h"

namespace {

constexpr ImgDims DROPLIST_ART{128, 32};
constexpr ImgDims HOVER_ART{32, 32};
constexpr ImgDims POPUP_ART{32, 32};
// The hover highlight lies this far inside the drop list's rect on every side.
constexpr float HOVER_INSET = 3;
// In the order left, bottom, right, top: a 120 x 32 drop list keeps a client area of 70 x 12.
constexpr FrameMsgInsets DROPLIST_INSETS{14, 9, 36, 11};
constexpr FrameMsgInsets POPUP_INSETS{4, 4, 4, 2};
// The open list's class and its placement under (or over) the drop list.
constexpr CtlDropListPopup POPUP{UiCtlDropPopupProc, 4, -4, 5, -5};
// {scroll-bar class, left, bottom, right, top borders, row and column spacing}.
constexpr CtlListMetrics LIST_METRICS{UiCtlScrollProc, 4, 2, 4, 2, 2, 2};

constexpr uint32_t TEXT_LAYER = FRAME_LAYER_TEXT;
constexpr uint32_t TEXT_FLAGS = 0x10;
constexpr uint32_t TEXT_LAYOUT_FLAGS_DROPLIST = FRAME_TEXT_VCENTER;
constexpr uint32_t COLOR_DROPLIST_TEXT = 0xFFFFFFFF;
constexpr uint32_t COLOR_TEXT = 0xFFF0F0F0;
constexpr uint32_t COLOR_TEXT_DISABLED = 0xFFA0A0A0;
constexpr uint32_t COLOR_TEXT_SELECTED = 0xFFFFEAB8;

// The selected row's highlight: the row grown by these {left, bottom, right, top}.
constexpr FrameMsgInsets SELECTION_GROW{3, 1, 5, 1};

// Layout and text flags from the record are kept and the skin's are added to them, while style,
// colour and layer are decided here alone.
void DrawText(FrameId frameId, const FrameTextRecord& r, uint32_t layoutFlags, uint32_t color) {
  FrameContentAddText(frameId, r.text, uint32_t(r.length), r.rect, r.layoutFlags | layoutFlags,
                      FRAME_TEXT_STYLE_DEFAULT, r.textFlags | TEXT_FLAGS, color, r.params,
                      static_cast<TArray<HGrModel>*>(r.models), TEXT_LAYER);
}

void DropListDrawBackground(FrameId id, const FrameDrawElementRecord& r) {
  // Open is tested first, so an open drop list shows the open art even when it is disabled.
  const uint32_t art = CtlDropListIsOpen(id) ? UI_CTL_ART_DROPLIST_OPEN
                       : FrameIsEnabled(id)  ? UI_CTL_ART_DROPLIST
                                             : UI_CTL_ART_DROPLIST_DISABLED;
  UiCtlAddArtBorder(id, r.rect, art, DROPLIST_ART, r.layer, r.model);
  if (FrameIsMouseOver(id)) {
    // The rect is in client coordinates and so starts below zero: for a 120 x 32 drop list it is
    // {-14, -9, 106, 23}, which makes the highlight {-11, -6, 103, 20}.
    const FrameRect hover{r.rect.x0 + HOVER_INSET, r.rect.y0 + HOVER_INSET,
                          r.rect.x1 - HOVER_INSET, r.rect.y1 - HOVER_INSET};
    UiCtlAddArtStretched(id, hover, UI_CTL_ART_BTN_HOVER, HOVER_ART, r.layer, nullptr);
  }
}

}  // namespace

uintptr_t UiCtlDropListProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, CtlDropListProc);
      break;
    case FRAME_MSG_DRAW_ELEMENT: {
      const auto* r = static_cast<const FrameDrawElementRecord*>(param);
      // Only element 0, the background, is replaced; other elements go on to the base class.
      if (r->element != 0) break;
      DropListDrawBackground(id, *r);
      return 0;
    }
    // The art depends on both states and the text colour on the first, so either change needs a
    // repaint. The message still travels on to the base class.
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_MOUSE_OVER:
      FrameInvalidate(id);
      break;
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, DROPLIST_INSETS);
    case CTL_DROPLIST_MSG_POPUP:
      return UiCtlSkinReply(reply, POPUP);
    case CTL_DROPLIST_MSG_DRAW_TEXT:
      DrawText(id, *static_cast<const FrameTextRecord*>(param), TEXT_LAYOUT_FLAGS_DROPLIST,
               FrameIsEnabled(id) ? COLOR_DROPLIST_TEXT : COLOR_TEXT_DISABLED);
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlDropPopupProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      // The base is the skinned list, not CtlListProc, so messages not answered here reach
      // UiCtlListProc next.
      UiCtlSkinSetBase(param, UiCtlListProc);
      break;
    case FRAME_MSG_DRAW_ELEMENT: {
      const auto* r = static_cast<const FrameDrawElementRecord*>(param);
      if (r->element != 0) break;
      UiCtlAddArtBorder(hdr->frameId, r->rect, UI_CTL_ART_DROP_POPUP, POPUP_ART, r->layer,
                        r->model);
      return 0;
    }
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, POPUP_INSETS);
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlListProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, CtlListProc);
      break;
    case FRAME_MSG_DRAW_ELEMENT: {
      const auto* r = static_cast<const FrameDrawElementRecord*>(param);
      if (r->element != CTL_LIST_DRAW_SELECTION) break;
      // Bottom is subtracted and top added because y grows upwards: a row of {0, 0, 100, 20}
      // becomes {-3, -1, 105, 21}.
      const FrameRect row{r->rect.x0 - SELECTION_GROW.left, r->rect.y0 - SELECTION_GROW.bottom,
                          r->rect.x1 + SELECTION_GROW.right, r->rect.y1 + SELECTION_GROW.top};
      UiArtAddHighlight(id, row, r->layer, true, false, r->model);
      return 0;
    }
    case CTL_LIST_MSG_METRICS:
      return UiCtlSkinReply(reply, LIST_METRICS);
    case CTL_LIST_MSG_DRAW_TEXT:
      // The three text messages differ only in colour; 0 leaves the record's layout flags as they
      // are.
      DrawText(id, *static_cast<const FrameTextRecord*>(param), 0, COLOR_TEXT);
      return 0;
    case CTL_LIST_MSG_DRAW_TEXT_DISABLED:
      DrawText(id, *static_cast<const FrameTextRecord*>(param), 0, COLOR_TEXT_DISABLED);
      return 0;
    case CTL_LIST_MSG_DRAW_TEXT_SELECTED:
      DrawText(id, *static_cast<const FrameTextRecord*>(param), 0, COLOR_TEXT_SELECTED);
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
