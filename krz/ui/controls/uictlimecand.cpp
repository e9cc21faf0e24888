/*
 * Gives the engine's input-method candidate and reading windows the game's look. Each procedure
 * names its base class when asked for class information, answers the few messages it changes and
 * passes the others to FrameDefProc. The candidate window hands the procedures for its page
 * buttons, rows, scroll bar and text to the engine control through the metrics message. Both
 * windows add the panel class once created; the panel draws the background, so each procedure
 * suppresses the engine's own.
 */
#include "krz/ui/controls/uictlimecand.h"

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlime.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/controls/uictlskin.h"
#include "krz/ui/controls/uictltextsel.h"

namespace {

constexpr ImgDims PAGE_ART{32, 32};
constexpr ImgDims CHECK_ART{64, 64};
// The check mark is the 32 x 32 piece at (32, 0) of the 64 x 64 art.
constexpr ImgPoint CHECK_PIECE_POS{32, 0};
constexpr ImgDims CHECK_PIECE{32, 32};
constexpr CtlBtnCheckSize PAGE_CHECK_SIZE{32, 32, 8};
constexpr FrameMsgInsets PAGE_INSETS{10, 10, 10, 10};
constexpr FrameMsgInsets ARROW_INSETS{4, 4, 4, 4};
// Opposite sides change by opposite amounts, so the content moves 2 right and 2 down and keeps its
// size.
constexpr FrameMsgInsets PUSHED_SHIFT{2, -2, -2, 2};
// The bit of layer 0 in a paint message's mask of invalid layers.
constexpr uint32_t BACKGROUND_LAYER_BIT = 1;

bool Pushed(FrameId id) { return CtlBtnIsPushed(id); }

// For a pushed page button, insets of 10 on each side become left 12, bottom 8, right 8, top 12;
// an arrow's 4 become 6, 2, 2, 6.
FrameMsgInsets WithPush(FrameId id, FrameMsgInsets insets) {
  if (!Pushed(id)) return insets;
  return {insets.left + PUSHED_SHIFT.left, insets.bottom + PUSHED_SHIFT.bottom,
          insets.right + PUSHED_SHIFT.right, insets.top + PUSHED_SHIFT.top};
}

// Element 0 is the button's face, where pushed wins over hover and a button in neither state gets
// no art. Element 1 appears only while the button is checked, on a layer of its own and not the
// record's.
void PageDrawElement(FrameId id, const FrameDrawElementRecord& r) {
  if (r.element == 0) {
    uint32_t art = 0;
    if (Pushed(id)) art = UI_CTL_IME_ART_PAGE_PUSHED;
    else if (FrameIsMouseOver(id)) art = UI_CTL_IME_ART_PAGE_HOVER;
    if (art) UiCtlAddArtBorder(id, r.rect, art, PAGE_ART, r.layer, r.model);
  } else if (r.element == 1 && CtlBtnGetChecked(id)) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(UI_CTL_IME_ART_PAGE_CHECK, path);
    FrameContentAddArt(id, r.rect, path, CHECK_ART, CHECK_PIECE_POS, CHECK_PIECE,
                       UI_CTL_ART_TEX_OP, UI_CTL_ART_LAYER_VALUE, UI_CTL_IME_PAGE_CHECK_LAYER,
                       r.model);
  }
}

// Shared by both arrows, which differ only in caption. Its insets replace those of the page button
// it is based on, since that message is answered here and goes no further.
uintptr_t ArrowProc(const FrameMsgHeader* hdr, void* param, void* reply, const wchar* caption) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, UiCtlImePageBtnProc);
      break;
    case FRAME_MSG_CREATE: {
      // The base must handle creation before the button can take a caption, and it may destroy the
      // frame on the way, hence the validity check.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      if (FrameIsValid(hdr->frameId)) CtlBtnSetLiteralText(hdr->frameId, caption);
      return result;
    }
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, WithPush(hdr->frameId, ARROW_INSETS));
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

}  // namespace

uintptr_t UiCtlImeCandProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, CtlImeCandProc);
      break;
    // The engine control is created first and the panel class added to the finished frame,
    // provided it survived.
    case FRAME_MSG_CREATE: {
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      if (FrameIsValid(hdr->frameId))
        FrameAddClass(hdr->frameId, UiCtlPanelProc, UI_CTL_IME_PANEL_FLAGS);
      return result;
    }
    case FRAME_MSG_PAINT: {
      // The panel draws the background: the engine's is left out.
      if (!param) break;
      // Works on a copy, so the caller's message keeps its mask. Clearing bit 0 turns a mask of 7
      // into 6: the other layers still paint.
      FrameMsgPaint paint = *static_cast<const FrameMsgPaint*>(param);
      paint.invalid &= ~BACKGROUND_LAYER_BIT;
      return FrameDefProc(hdr, &paint, reply);
    }
    case CTL_IME_CAND_MSG_METRICS:
      // The procedures named here are the ones the engine control uses for the parts of the
      // window, so replacing a part's look starts in this record.
      return UiCtlSkinReply(reply,
                            CtlImeCandMetrics{UiCtlImeNextPageProc, UiCtlImePrevPageProc,
                                              UiCtlImeCandItemProc, UiCtlScrollProc,
                                              UiCtlImeCandTextProc, 2, 3, 6, 16, 60, 24});
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlImeReadingProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, CtlImeReadingProc);
      break;
    case FRAME_MSG_CREATE: {
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      if (FrameIsValid(hdr->frameId))
        FrameAddClass(hdr->frameId, UiCtlPanelProc, UI_CTL_IME_PANEL_FLAGS);
      return result;
    }
    // This control draws its background as an element, not through a paint layer bit. Returning 0
    // without calling FrameDefProc leaves it out, while other elements go on to the engine.
    case FRAME_MSG_DRAW_ELEMENT:
      if (param && static_cast<const FrameDrawElementRecord*>(param)->element ==
                       CTL_IME_READING_DRAW_BACKGROUND)
        return 0;
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlImePageBtnProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, UiCtlBtnProc);
      break;
    case FRAME_MSG_DRAW_ELEMENT: {
      const auto* r = static_cast<const FrameDrawElementRecord*>(param);
      // Elements 0 and 1 are answered here even when nothing is drawn for them, so a button at
      // rest doesn't fall back to the base button's art. Higher elements go to the base.
      if (r->element > 1) break;
      PageDrawElement(hdr->frameId, *r);
      return 0;
    }
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, WithPush(hdr->frameId, PAGE_INSETS));
    case CTL_BTN_MSG_CHECK_SIZE:
      // The width and height match CHECK_PIECE, so the mark is drawn at its own size.
      return UiCtlSkinReply(reply, PAGE_CHECK_SIZE);
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlImeNextPageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return ArrowProc(hdr, param, reply, u">");
}

uintptr_t UiCtlImePrevPageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return ArrowProc(hdr, param, reply, u"<");
}

// A selectable text row that changes only how its number is drawn; the candidate's text keeps the
// base's drawing.
uintptr_t UiCtlImeCandItemProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, UiCtlSelectableTextProc);
      break;
    case CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER:
      if (param) {
        // The caller's record stays as it is.
        FrameTextRecord copy = *static_cast<const FrameTextRecord*>(param);
        // Added with OR, so the flags the caller chose stay in force.
        copy.textFlags |= UI_CTL_IME_CAND_NUMBER_TEXT_FLAG;
        return FrameDefProc(hdr, &copy, reply);
      }
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlImeCandTextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      UiCtlSkinSetBase(param, CtlTextProc);
      break;
    case FRAME_MSG_CREATE: {
      // The effect flags are set on the text control, so its own creation has to run first; a
      // frame lost during creation is left alone.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      if (FrameIsValid(hdr->frameId))
        CtlTextSetEffectFlags(hdr->frameId, UI_CTL_IME_CAND_TEXT_EFFECTS);
      return result;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
