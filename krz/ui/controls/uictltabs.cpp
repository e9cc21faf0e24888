/*
 * Three frame procedures give the page control its tab look. UiCtlTabsProc sits over CtlPageProc
 * and answers its metrics query with a record naming the other two procedures as the page and tab
 * button classes. Those two draw nine-slice art on layer 0, and the tab button also draws its
 * caption on the text layer. They hold no state: the checked and enabled states are read from the
 * frame whenever a message needs them. What a procedure does not answer itself goes on through
 * FrameDefProc.
 */
#include "krz/ui/controls/uictltabs.h"

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlpage.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlskin.h"

namespace {

constexpr ImgDims ART{32, 32};
// After the two classes come left margin 8, tab spacing 0, page gap -2, tab height 26 and minimum
// tab width 0. The order must match the fields of CtlPageMetrics.
constexpr CtlPageMetrics METRICS{UiCtlTabPageProc, UiCtlTabBtnProc, 8, 0, -2, 26, 0};
constexpr FrameMsgInsets PAGE_INSETS{8, 8, 8, 12};
// Both tab sets add up to 32 across and 16 down, so a change of checked state moves the caption by
// 2 and leaves its room unchanged.
constexpr FrameMsgInsets TAB_INSETS_CHECKED{16, 4, 16, 12};
constexpr FrameMsgInsets TAB_INSETS{16, 2, 16, 14};
constexpr uint32_t ART_LAYER = 0;
constexpr uint32_t CAPTION_LAYER = FRAME_LAYER_TEXT;
constexpr uint32_t CAPTION_TEXT_FLAGS = 0x40;

// Tests the art layer's bit in the paint mask; the shift binds before the &. With layer 0, a mask
// of 1 gives true and a mask of 2 gives false, so the art is added only when its own layer is due.
bool ArtInvalid(const void* param) {
  return static_cast<const FrameMsgPaint*>(param)->invalid & 1u << ART_LAYER;
}

}  // namespace

uintptr_t UiCtlTabsProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return UiCtlSkinSetBase(param, CtlPageProc);
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, FrameMsgInsets{0, 0, 0, 0});
    case CTL_PAGE_MSG_METRICS:
      // The variant travels in the pointer value itself, so null means variant 0 and param must
      // not be dereferenced here.
      return UiCtlSkinReply(reply, param == nullptr ? METRICS : CtlPageMetrics{});
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlTabPageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT:
      if (ArtInvalid(param))
        UiCtlAddArtBorder(hdr->frameId, static_cast<const FrameMsgPaint*>(param)->frameRect,
                          UI_CTL_ART_TAB_PAGE, ART, ART_LAYER);
      break;
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, PAGE_INSETS);
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlTabBtnProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_DRAW_ELEMENT:
      // The art stands for the engine button's own background.
      if (static_cast<const FrameDrawElementRecord*>(param)->element == 0) return 0;
      // Elements other than 0 are still drawn by the classes below.
      break;
    case FRAME_MSG_PAINT:
      if (ArtInvalid(param))
        UiCtlAddArtBorder(id, static_cast<const FrameMsgPaint*>(param)->frameRect,
                          CtlBtnGetChecked(id) ? UI_CTL_ART_TAB_BTN_CHECKED
                                               : UI_CTL_ART_TAB_BTN_UNCHECKED,
                          ART, ART_LAYER);
      break;
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, CtlBtnGetChecked(id) ? TAB_INSETS_CHECKED : TAB_INSETS);
    // Ends with return 0 instead of going on to FrameDefProc, so the caption is drawn once, in
    // this skin's colours. The record's own text flags are kept and 0x40 is added to them.
    case CTL_BTN_MSG_DRAW_TEXT: {
      const auto& r = *static_cast<const FrameTextRecord*>(param);
      FrameContentAddText(id, r.text, uint32_t(r.length), r.rect, r.layoutFlags,
                          FRAME_TEXT_STYLE_DEFAULT, r.textFlags | CAPTION_TEXT_FLAGS,
                          FrameIsEnabled(id) ? UI_CTL_TAB_CAPTION_COLOR
                                             : UI_CTL_TAB_CAPTION_COLOR_DISABLED,
                          r.params, static_cast<TArray<HGrModel>*>(r.models), CAPTION_LAYER);
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
