/*
 * UiCtlTipProc draws a tip frame in up to three layers: a tint, a border and, if the tip is
 * closable, a close box. The close box image list is shared by all tips and lives from class
 * register to class unregister. UiCtlTipButtonProc builds on the tip and puts one small
 * UiCtlBtnProc button inside it. It passes extended messages down to that button and extended
 * notifications up to its parent, so others can deal with the pair as one control.
 */
#include "krz/ui/controls/uictltip.h"

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlshared.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlart.h"

namespace {

// Takes the dispatchable bit out of the class flags before the skin's own flags are tested.
constexpr uint32_t FLAG_MASK = ~CLASS_FLAG_DISPATCHABLE;
constexpr ImgDims BORDER_ART{32, 32};
constexpr float TINT_INSET = 2;
constexpr float CLOSE_BOX_OFFSET = 4;  // from the rect's top right corner, left and down

enum : uint32_t {
  LAYER_TINT = 0,
  LAYER_BORDER = 1,
  LAYER_CLOSE_BOX = 2,
};

// The tip button's child: a small product button over the frame's client area.
constexpr int32_t TIP_BUTTON_CHILD = 0;
// Keeps the upper 20 style bits and drops the low 12: 0x20300 becomes 0x20000.
constexpr uint32_t TIP_BUTTON_HIGH_STYLES = 0xfffff000;
constexpr uint32_t TIP_BUTTON_CHILD_STYLES = FRAME_STYLE_PARENT_CLIENT | FRAME_STYLE_PARENT_SIZE;
constexpr uint32_t TIP_BUTTON_MOUSE_FLAGS = 17;
constexpr float TIP_BUTTON_INSET_LESS = 2;

// Owned here: filled on class register, closed on class unregister.
HFrameImageList s_closeImgList = nullptr;

bool Closable(const FrameMsgHeader* hdr) { return hdr->flags & FLAG_MASK & UI_CTL_TIP_CLOSABLE; }

// The y axis points up, so the top edge is the larger y. For a corner at (100, 50) the box ends at
// right 96 and top 46 and extends left and down by its side length. Painting and hit testing both
// call this, which keeps the drawn box and the clickable one in the same place.
FrameRect CloseBox(float x1, float y1) {
  const float right = x1 - CLOSE_BOX_OFFSET, top = y1 - CLOSE_BOX_OFFSET;
  return {right - UI_CTL_CLOSE_BOX_SIDE, top - UI_CTL_CLOSE_BOX_SIDE, right, top};
}

void Paint(const FrameMsgHeader* hdr, const FrameMsgPaint* paint) {
  const FrameId id = hdr->frameId;
  const uint32_t tint = UiCtlTintOf(hdr);
  const FrameRect& r = paint->frameRect;
  // Each layer is added only when its bit is set in the paint mask. The tint lies 2 inside the
  // frame on each side: a width from 0 to 100 is filled from 2 to 98.
  if ((paint->invalid & 1u << LAYER_TINT) && UiCtlTinted(tint))
    CtlAddColorRect(id, {r.x0 + TINT_INSET, r.y0 + TINT_INSET, r.x1 - TINT_INSET, r.y1 - TINT_INSET},
                    tint, LAYER_TINT);
  // A change between tinted and untinted also changes the border art, so this layer has to be
  // repainted along with the tint.
  if (paint->invalid & 1u << LAYER_BORDER)
    UiCtlAddArtBorder(id, r, UiCtlTinted(tint) ? UI_CTL_TIP_ART_BORDER_TINTED : UI_CTL_TIP_ART_BORDER,
                      BORDER_ART, LAYER_BORDER);
  if ((paint->invalid & 1u << LAYER_CLOSE_BOX) && Closable(hdr) && s_closeImgList)
    FrameContentAddImage(id, CloseBox(r.x1, r.y1), s_closeImgList, UiCtlCloseBoxImage(id),
                         LAYER_CLOSE_BOX, nullptr);
}

}  // namespace

uintptr_t UiCtlTipProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_REGISTER:
      // Register and unregister must alternate; a second register would lose the handle already
      // held.
      ASSERTMSG(!s_closeImgList, "!s_closeImgList");
      s_closeImgList = UiCtlCloseBoxImageList();
      break;
    case FRAME_MSG_CLASS_UNREGISTER:
      HandleCloseSafe(s_closeImgList);
      // Clearing the pointer lets a later register pass its assert and keeps Paint from using a
      // closed list.
      s_closeImgList = nullptr;
      break;
    case FRAME_MSG_PAINT:
      Paint(hdr, static_cast<const FrameMsgPaint*>(param));
      break;
    // The order is left, bottom, right, top. A closable tip has 20 at the top instead of 9, to
    // leave room for the close box.
    case FRAME_MSG_INSETS:
      ASSERTMSG(reply, "reply");
      *static_cast<FrameMsgInsets*>(reply) = {7, 9, 7, Closable(hdr) ? 20.0f : 9.0f};
      return 0;
    case FRAME_MSG_HIT_TEST: {
      const auto* msg = static_cast<const FrameMsgHitTest*>(param);
      if (Closable(hdr) && msg->result &&
          UiCtlRectContains(CloseBox(msg->width, msg->height), msg->point.x, msg->point.y))
        *msg->result = FRAME_ELEMENT_CLOSE;
      // Does not go on to the base; outside the close box the caller's result stays as it was.
      return 0;
    }
    case FRAME_MSG_NONCLIENT_STATE:
      UiCtlOnNonClientState(hdr->frameId, param);
      break;
    case UI_CTL_MSG_SET_TINT:
      UiCtlStoreTint(hdr, param);
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiCtlTipButtonProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  const uint32_t msgId = hdr->msgId;
  // Extended messages are meant for the button inside, so they skip the tip's handling and the
  // child's answer is returned. Before the child exists, or once it is gone, the answer is 0.
  if (msgId >= FRAME_MSG_EX) {
    const FrameId child = id ? FrameGetChild(id, TIP_BUTTON_CHILD) : 0;
    return child ? FrameSendMessage(child, msgId, param, reply) : 0;
  }
  switch (msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = UiCtlTipProc;
      break;
    case FRAME_MSG_CREATE: {
      // The caller's create parameter is handed on to the button; a null param gives it 0.
      const uintptr_t createParam = param ? *static_cast<const uintptr_t*>(param) : 0;
      // The child takes the caller's high style bits, while its low ones are replaced by the two
      // parent styles.
      const uint32_t styles = (hdr->styles & TIP_BUTTON_HIGH_STYLES) | TIP_BUTTON_CHILD_STYLES;
      const FrameId child =
          FrameCreate(id, styles, TIP_BUTTON_CHILD, UiCtlBtnProc, createParam, nullptr);
      // Creation can fail, so the small flag is set only on a valid child.
      if (FrameIsValid(child)) FrameSetClassFlags(child, UiCtlBtnProc, UI_CTL_BTN_FLAG_SMALL, 0);
      break;
    }
    case FRAME_MSG_ENABLE: {
      // The new state is the pointer value itself: nonzero means enabled.
      const bool enabled = reinterpret_cast<uintptr_t>(param) != 0;
      const uint32_t set = enabled ? TIP_BUTTON_MOUSE_FLAGS : 0;
      const uint32_t clear = enabled ? 0 : TIP_BUTTON_MOUSE_FLAGS;
      const FrameId child = FrameGetChild(id, TIP_BUTTON_CHILD);
      if (child) FrameEnable(child, enabled);
      // Enabling the child may have ended either frame.
      if (!FrameIsValid(id)) return 0;
      // The same mouse flags are set or cleared on both frames, so a disabled control gives up the
      // mouse as a whole.
      FrameSetMouseFlags(id, set, clear);
      if (child && FrameIsValid(child)) FrameSetMouseFlags(child, set, clear);
      break;
    }
    case FRAME_MSG_INSETS: {
      // The tip's insets must be filled in first, since they are reduced in place. Without a close
      // box, 7, 9, 7, 9 becomes 5, 7, 5, 7; with one, the top goes from 20 to 18.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      auto* insets = static_cast<FrameMsgInsets*>(reply);
      if (!insets) return result;
      insets->left -= TIP_BUTTON_INSET_LESS;
      insets->bottom -= TIP_BUTTON_INSET_LESS;
      insets->right -= TIP_BUTTON_INSET_LESS;
      insets->top -= TIP_BUTTON_INSET_LESS;
      return result;
    }
    case FRAME_MSG_NOTIFY: {
      const auto* note = static_cast<const FrameNotifyRecord*>(param);
      // Sends the child's extended notifications on under this frame's id, so the parent hears
      // from the control it created and not from the inner button.
      if (note->code >= FRAME_NOTIFY_EX) FrameNotifyParent(id, note->code, note->value1, note->value2);
      break;
    }
    case FRAME_MSG_MEASURE: {
      // The base measures first and its result stands if there is no child; otherwise the button's
      // size for the same available space replaces it.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      const auto* measure = static_cast<const FrameMsgMeasure*>(param);
      if (!FrameIsValid(id) || !measure->result) return result;
      const FrameId child = FrameGetChild(id, TIP_BUTTON_CHILD);
      if (child) *measure->result = FrameCalcSize(child, {measure->width, measure->height});
      return result;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
