/*
 * Gives the engine's button, text, view, scroll bar and slider classes the product's look. Each
 * proc names its base class on the class info message, answers the drawing, inset and size
 * messages it changes, and lets the others fall through to FrameDefProc. Drawing reads the
 * control's state at that moment and picks the art from it, so no state is kept per frame here.
 * The only shared state is the image lists of the button and scroll bar classes, which live from
 * class registration to unregistration and serve all frames of the class.
 */
#include "krz/ui/controls/uictlbtn.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlskin.h"

namespace {

// The class flags a skin reads; the frame system owns CLASS_FLAG_DISPATCHABLE.
constexpr uint32_t CLASS_FLAGS_MASK = 0x7FF;

// Cut into 21 x 21 cells this art gives six images in one row, matching the indexes 0 to 5 that
// UiCtlBtnCheckImage returns.
constexpr ImgDims CHECK_IMAGES_ART{128, 32};
constexpr ImgDims CHECK_IMAGE{21, 21};
constexpr ImgDims BUTTON_ART{32, 32};
constexpr ImgDims BANNER_ART{512, 32};
constexpr ImgDims SLIDER_TRACK_ART{32, 16};
constexpr ImgDims SLIDER_THUMB_ART{32, 32};
// Four 16 x 16 images, the indexes 0 to 3 that ScrollDraw picks from.
constexpr ImgDims SCROLL_ARROWS_ART{64, 16};
constexpr ImgDims SCROLL_ARROW{16, 16};
constexpr ImgDims SCROLL_PIECE_ART{16, 16};

// The caption's layer and its colours.
constexpr uint32_t CAPTION_LAYER = FRAME_LAYER_TEXT;
constexpr uint32_t CAPTION_TEXT_FLAGS = 0x40;
constexpr uint32_t CAPTION_COLOR = 0xFFFFFFFF;
constexpr uint32_t CAPTION_COLOR_DIM = 0xFFA0A0A0;
// Bit 0 of the caption record's reserved word: the blink's off phase.
constexpr uint32_t CAPTION_BLINK_OFF = 0x1;

constexpr CtlBtnCheckSize CHECK_SIZE{18, 18, 4};
// The least widths a measured button is raised to under the wide and wider class flags.
constexpr float WIDE_MIN = 100, WIDER_MIN = 120;

// The pushlike button's insets {left, bottom, right, top} and what pressing adds.
constexpr FrameMsgInsets INSETS{10, 11, 10, 9};
// Opposite sides change by opposite amounts, so the content moves without changing size: {10, 11,
// 10, 9} becomes {11, 10, 9, 10}, one unit right and one down, with both sums still 20.
constexpr FrameMsgInsets INSETS_DOWN{1, -1, -1, 1};
constexpr FrameMsgInsets INSETS_SMALL{6, 5, 8, 6};
// The small button's content moves down only: {6, 5, 8, 6} becomes {6, 4, 8, 7}.
constexpr FrameMsgInsets INSETS_SMALL_DOWN{0, -1, 0, 1};

constexpr uint32_t BANNER_LAYER = 2;
constexpr uint32_t BANNER_TEXT_COLOR = 0xFFFFFFFF;
constexpr uint32_t BANNER_EFFECT_FLAGS = 16;
constexpr int32_t BANNER_TEXT_STYLE = 8;
constexpr FrameMsgInsets BANNER_INSETS{12, 8, 12, 8};

constexpr CtlScrollMetrics SCROLL_METRICS{16, 16};
// {track thickness, thumb height, thumb width}: a 16 high track under a 32 x 32 thumb.
constexpr CtlSliderMetrics SLIDER_METRICS{16, 32, 32};

// The arrows' image lists: [0] the vertical bar's, [1] the horizontal bar's.
HFrameImageList s_btnCheckImageList = nullptr;
HFrameImageList s_scrollArrowImageLists[2] = {nullptr, nullptr};

uint32_t ClassFlags(const FrameMsgHeader* hdr) { return hdr->flags & CLASS_FLAGS_MASK; }

FrameMsgInsets Sum(const FrameMsgInsets& a, const FrameMsgInsets& b) {
  return {a.left + b.left, a.bottom + b.bottom, a.right + b.right, a.top + b.top};
}

// ---------------------------------------------------------------------------
// The button

void BtnDrawBackground(const FrameMsgHeader* hdr, const FrameDrawElementRecord& r) {
  const FrameId id = hdr->frameId;
  // A checked button looks held down even when nobody is pressing it.
  const bool down = CtlBtnGetChecked(id) || CtlBtnIsPushed(id);
  const uint32_t art =
      UiCtlBtnBackgroundArt(ClassFlags(hdr), hdr->styles, FrameIsEnabled(id), down);
  UiCtlAddArtBorder(id, r.rect, art, BUTTON_ART, r.layer, r.model);
  // The hover art goes on the same layer after the background, so it must stay second. It passes
  // no model pointer, which leaves r.model to the background.
  if (FrameIsMouseOver(id))
    UiCtlAddArtStretched(id, r.rect, UI_CTL_ART_BTN_HOVER, BUTTON_ART, r.layer, nullptr);
}

void BtnDrawCheckImage(const FrameMsgHeader* hdr, const FrameDrawElementRecord& r) {
  // The list exists only while the class is registered; without it the check image is left out.
  if (!s_btnCheckImageList) return;
  const FrameId id = hdr->frameId;
  const uint32_t image =
      UiCtlBtnCheckImage(FrameIsEnabled(id), CtlBtnGetChecked(id), CtlBtnIsPushed(id));
  FrameContentAddImage(id, r.rect, s_btnCheckImageList, image, r.layer, r.model);
}

void BtnInsets(const FrameMsgHeader* hdr, FrameMsgInsets* insets) {
  // Without the pushlike style the reply stays as the sender filled it, because the proc returns 0
  // without asking the base class.
  if (!(hdr->styles & CTL_BTN_STYLE_PUSHLIKE)) return;
  const FrameId id = hdr->frameId;
  const bool small = ClassFlags(hdr) & UI_CTL_BTN_FLAG_SMALL;
  FrameMsgInsets out = small ? INSETS_SMALL : INSETS;
  // Uses the same checked-or-pushed test as BtnDrawBackground, so the content shifts exactly when
  // the down art is shown.
  if (CtlBtnGetChecked(id) || CtlBtnIsPushed(id))
    out = Sum(out, small ? INSETS_SMALL_DOWN : INSETS_DOWN);
  *insets = out;
}

void BtnDrawCaption(const FrameMsgHeader* hdr, const FrameTextRecord& r) {
  const FrameId id = hdr->frameId;
  // The blink's off phase uses the dim colour too, so a blinking caption alternates between two
  // colours and does not vanish. On a disabled button both phases look alike.
  const bool dim = !FrameIsEnabled(id) || (r.reserved & CAPTION_BLINK_OFF);
  FrameContentAddText(id, r.text, uint32_t(r.length), r.rect, r.layoutFlags,
                      FRAME_TEXT_STYLE_DEFAULT, r.textFlags | CAPTION_TEXT_FLAGS,
                      dim ? CAPTION_COLOR_DIM : CAPTION_COLOR, r.params,
                      static_cast<TArray<HGrModel>*>(r.models), CAPTION_LAYER);
}

// ---------------------------------------------------------------------------
// The scroll bar

void ScrollDraw(const FrameMsgHeader* hdr, const FrameDrawElementRecord& r) {
  const FrameId id = hdr->frameId;
  const bool horz = hdr->styles & CTL_SCROLL_STYLE_HORZ;
  switch (r.element) {
    case CTL_SCROLL_DRAW_FAR_ARROW:
    case CTL_SCROLL_DRAW_START_ARROW: {
      // The index must match the order in which UiCtlScrollProc fills the array at registration.
      HFrameImageList list = s_scrollArrowImageLists[horz ? 1 : 0];
      if (!list) return;
      const uint32_t pressed = CtlScrollGetElement(id);
      // The start arrow is 0 and the far arrow 1, plus 2 while that same arrow is pressed: a
      // pressed far arrow gives 3, while the start arrow beside it stays 0.
      uint32_t image;
      if (r.element == CTL_SCROLL_DRAW_FAR_ARROW)
        image = pressed == CTL_SCROLL_ELEMENT_FAR_ARROW ? 3 : 1;
      else
        image = pressed == CTL_SCROLL_ELEMENT_START_ARROW ? 2 : 0;
      FrameContentAddImage(id, r.rect, list, image, r.layer, r.model);
      return;
    }
    // The track is drawn as nine slices, so its corners are not stretched with the bar's length;
    // the thumb below is one image stretched whole.
    case CTL_SCROLL_DRAW_TRACK:
      UiCtlAddArtBorder(id, r.rect, horz ? UI_CTL_ART_SCROLL_TRACK_HORZ : UI_CTL_ART_SCROLL_TRACK,
                        SCROLL_PIECE_ART, r.layer, r.model);
      return;
    case CTL_SCROLL_DRAW_THUMB:
      UiCtlAddArtStretched(id, r.rect, horz ? UI_CTL_ART_SCROLL_THUMB_HORZ : UI_CTL_ART_SCROLL_THUMB,
                  SCROLL_PIECE_ART, r.layer, r.model);
      return;
    default:
      return;
  }
}

// A range test, so it depends on the order of the element constants. A value inside the range
// without a case in ScrollDraw would draw nothing and still not reach the base class.
bool IsScrollElement(uint32_t element) {
  return element >= CTL_SCROLL_DRAW_FAR_ARROW && element <= CTL_SCROLL_DRAW_THUMB;
}

}  // namespace

// The small flag is tested first and has no default variant, so a small button with the default
// style still gets the small art. Disabled comes before down in both sizes: a disabled, checked
// button shows the disabled art.
uint32_t UiCtlBtnBackgroundArt(uint32_t classFlags, uint32_t styles, bool enabled, bool down) {
  if (classFlags & UI_CTL_BTN_FLAG_SMALL) {
    if (!enabled) return UI_CTL_ART_BTN_SMALL_DISABLED;
    return down ? UI_CTL_ART_BTN_SMALL_DOWN : UI_CTL_ART_BTN_SMALL_UP;
  }
  if (!enabled) return UI_CTL_ART_BTN_DISABLED;
  if (styles & (CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_KEYS))
    return down ? UI_CTL_ART_BTN_DEFAULT_DOWN : UI_CTL_ART_BTN_DEFAULT_UP;
  return down ? UI_CTL_ART_BTN_DOWN : UI_CTL_ART_BTN_UP;
}

// For an enabled button, checked adds 2 and pushed adds 1, so checked and pushed gives 3. Disabled
// ignores pushed and runs the other way round: 4 is checked, 5 unchecked.
uint32_t UiCtlBtnCheckImage(bool enabled, bool checked, bool pushed) {
  if (!enabled) return checked ? 4 : 5;
  return (checked ? 2 : 0) + (pushed ? 1 : 0);
}

uintptr_t UiCtlBtnProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, CtlBtnProc);
      break;
    case FRAME_MSG_CLASS_REGISTER:
      // A list still held here would be overwritten and its handle lost, so registration must
      // alternate with unregistration, which sets the pointer back to null.
      ASSERTMSG(!s_btnCheckImageList, "!s_btnCheckImageList");
      s_btnCheckImageList =
          UiCtlImageListFromArt(UI_CTL_ART_BTN_CHECK_IMAGES, CHECK_IMAGE, CHECK_IMAGES_ART);
      break;
    case FRAME_MSG_CLASS_UNREGISTER:
      HandleCloseSafe(s_btnCheckImageList);
      s_btnCheckImageList = nullptr;
      break;
    case FRAME_MSG_DRAW_ELEMENT: {
      const auto* r = static_cast<const FrameDrawElementRecord*>(param);
      // Element 0 is the background and element 1 the check image. Element 0 returns 0 even when
      // nothing is drawn, so a button that is not pushlike does not fall back to the base class's
      // background.
      if (r->element == 0) {
        if (hdr->styles & CTL_BTN_STYLE_PUSHLIKE) BtnDrawBackground(hdr, *r);
        return 0;
      }
      if (r->element == 1) {
        BtnDrawCheckImage(hdr, *r);
        return 0;
      }
      break;
    }
    case FRAME_MSG_INSETS:
      ASSERTMSG(reply, "reply");
      BtnInsets(hdr, static_cast<FrameMsgInsets*>(reply));
      return 0;
    case FRAME_MSG_MEASURE: {
      // The base class measures first, since the minimum is applied to its result. With the wide
      // flag a width of 72 becomes 100 and 130 stays; the height is untouched. If both flags are
      // set, wide wins and the minimum is 100.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      const auto* measure = static_cast<const FrameMsgMeasure*>(param);
      if (measure->result) {
        const uint32_t flags = ClassFlags(hdr);
        if (flags & UI_CTL_BTN_FLAG_WIDE)
          measure->result->x = std::max(measure->result->x, WIDE_MIN);
        else if (flags & UI_CTL_BTN_FLAG_WIDER)
          measure->result->x = std::max(measure->result->x, WIDER_MIN);
      }
      return result;
    }
    case CTL_BTN_MSG_DRAW_TEXT:
      BtnDrawCaption(hdr, *static_cast<const FrameTextRecord*>(param));
      return 0;
    case CTL_BTN_MSG_CHECK_SIZE:
      return UiCtlSkinReply(reply, CHECK_SIZE);
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlBannerTextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, CtlTextProc);
      break;
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      // Draws only when this layer is being rebuilt, then breaks so that the text control still
      // paints its text.
      if (paint->invalid & 1u << BANNER_LAYER)
        UiCtlAddArtBorder(hdr->frameId, paint->frameRect, UI_CTL_ART_BANNER_TEXT, BANNER_ART,
                          BANNER_LAYER, nullptr);
      break;
    }
    case FRAME_MSG_CREATE: {
      // The text control below is made already (classes are created base first).
      const FrameId id = hdr->frameId;
      // The colour is passed by address; the constant has static storage, so the pointer outlives
      // this call.
      CtlTextSetColor(id, &BANNER_TEXT_COLOR);
      CtlTextSetEffectFlags(id, BANNER_EFFECT_FLAGS);
      FrameSetTextStyle(id, BANNER_TEXT_STYLE);
      // If the frame is gone after these calls, the message must not be passed on with its dead
      // id.
      if (!FrameIsValid(id)) return 0;
      break;
    }
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, BANNER_INSETS);
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlViewProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, CtlViewProc);
      break;
    // The view draws nothing itself here; this answer is what brings UiCtlScrollProc in for its
    // scroll bars.
    case CTL_VIEW_MSG_GET_SCROLL_SKIN:
      return UiCtlSkinReply<FrameProc>(reply, UiCtlScrollProc);
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlScrollProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, CtlScrollProc);
      break;
    case FRAME_MSG_CLASS_REGISTER:
      ASSERTMSG(!s_scrollArrowImageLists[0] && !s_scrollArrowImageLists[1],
                "!s_scrollArrowImageLists");
      s_scrollArrowImageLists[0] =
          UiCtlImageListFromArt(UI_CTL_ART_SCROLL_ARROWS, SCROLL_ARROW, SCROLL_ARROWS_ART);
      s_scrollArrowImageLists[1] =
          UiCtlImageListFromArt(UI_CTL_ART_SCROLL_ARROWS_HORZ, SCROLL_ARROW, SCROLL_ARROWS_ART);
      break;
    case FRAME_MSG_CLASS_UNREGISTER:
      // Iterates by reference, so the null lands in the array itself; a copy would leave closed
      // handles for ScrollDraw to use and trip the assert at the next registration.
      for (HFrameImageList& list : s_scrollArrowImageLists) {
        HandleCloseSafe(list);
        list = nullptr;
      }
      break;
    case FRAME_MSG_DRAW_ELEMENT: {
      const auto* r = static_cast<const FrameDrawElementRecord*>(param);
      // Elements outside the scroll bar's own set go on to the base class.
      if (!IsScrollElement(r->element)) break;
      ScrollDraw(hdr, *r);
      return 0;
    }
    case CTL_SCROLL_MSG_METRICS:
      return UiCtlSkinReply(reply, SCROLL_METRICS);
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlSliderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, CtlSliderProc);
      break;
    case FRAME_MSG_DRAW_ELEMENT: {
      const auto* r = static_cast<const FrameDrawElementRecord*>(param);
      // The slider's art depends on the enabled state alone; pressing or hovering does not change
      // it.
      const bool enabled = FrameIsEnabled(id);
      if (r->element == CTL_SLIDER_DRAW_TRACK) {
        UiCtlAddArtBorder(id, r->rect,
                          enabled ? UI_CTL_ART_SLIDER_TRACK : UI_CTL_ART_SLIDER_TRACK_DISABLED,
                          SLIDER_TRACK_ART, r->layer, r->model);
        return 0;
      }
      if (r->element == CTL_SLIDER_DRAW_KNOB) {
        UiCtlAddArtStretched(id, r->rect,
                    enabled ? UI_CTL_ART_SLIDER_THUMB : UI_CTL_ART_SLIDER_THUMB_DISABLED,
                    SLIDER_THUMB_ART, r->layer, r->model);
        return 0;
      }
      break;
    }
    case FRAME_MSG_ENABLE:
      // The track and thumb art are chosen at draw time, so without this a slider would keep its
      // old look after being enabled or disabled. The message still goes on to the base class.
      FrameInvalidate(id);
      break;
    case CTL_SLIDER_MSG_METRICS:
      return UiCtlSkinReply(reply, SLIDER_METRICS);
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
