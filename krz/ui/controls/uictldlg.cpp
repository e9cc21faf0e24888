/*
 * Draws and runs the frame around a dialog: its border or title bar, close box, content insets,
 * hit areas and close key. UiCtlDlgProc takes the frame messages and hands the class flags to the
 * helpers, so look, insets and hit areas follow from the same bits. Paint, Insets and HitTest
 * share the title height and close box measurements, and a change to one usually needs the others
 * changed too. The close box images are one list for the whole class, held from class registration
 * to unregistration.
 */
#include "krz/ui/controls/uictldlg.h"

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlshared.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmodel.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlart.h"

namespace {

// Removes the dispatchable bit from the class flags, which leaves the dialog's own styles.
constexpr uint32_t FLAG_MASK = ~CLASS_FLAG_DISPATCHABLE;
// A resize style brings a title bar even when UI_CTL_DLG_TITLE is not set, so test HasTitleBar
// rather than that one bit.
constexpr uint32_t TITLE_BAR = UI_CTL_DLG_TITLE | UI_CTL_DLG_RESIZE_H | UI_CTL_DLG_RESIZE_V;
constexpr uint32_t RESIZE = UI_CTL_DLG_RESIZE_H | UI_CTL_DLG_RESIZE_V;

constexpr ImgDims FRAME_ART{128, 128};
constexpr ImgDims TITLE_ART{128, 32};
constexpr float TITLE_STRIP = 32;     // the title bar's share of the decoration
constexpr float TITLE_HEIGHT = 20;    // the title text's and the move strip's height
constexpr float GRIP_WIDTH = 28;
constexpr float GRIP_HEIGHT = 24;
constexpr uint32_t TRANSLUCENT_COLOR = 0x50ffffff;
constexpr uint32_t TITLE_COLOR = 0xffdcdcdc;
constexpr int32_t TITLE_STYLE = 1;
constexpr uint32_t TITLE_LAYOUT_FLAGS = 0x14;
constexpr uint32_t TITLE_TEXT_FLAGS = 0x40;

// Each value is both the layer the content is added to and the bit number tested in the paint
// message's invalid mask.
enum : uint32_t {
  LAYER_TINT = 0,
  LAYER_BORDER = 1,
  LAYER_CLOSE_BOX = 2,
  LAYER_TITLE = 3,
};

// Shared by the dialogs of this class and null outside the time the class is registered.
HFrameImageList s_imgList = nullptr;

uint32_t Flags(const FrameMsgHeader* hdr) { return hdr->flags & FLAG_MASK; }
bool HasTitleBar(uint32_t flags) { return flags & TITLE_BAR; }

// The close box's rect relative to the frame rect's corner (x1, y1): its top
// right corner lies 8 left of and 2 below it with a title bar, 10 left of and
// 2 above it without.
FrameRect CloseBox(uint32_t flags, float x1, float y1) {
  const float right = HasTitleBar(flags) ? x1 - 8 : x1 - 10;
  const float top = HasTitleBar(flags) ? y1 - 2 : y1 + 2;
  // y grows upward here, so the box's lower edge is its top minus the side.
  return {right - UI_CTL_CLOSE_BOX_SIDE, top - UI_CTL_CLOSE_BOX_SIDE, right, top};
}

// The order of the tests decides: a tint wins over the resize directions, but a dialog that cannot
// be resized gets the plain body even when tinted.
uint32_t BodyArt(uint32_t flags, uint32_t tint) {
  if (!(flags & RESIZE)) return UI_CTL_DLG_ART_BODY;
  if (UiCtlTinted(tint)) return UI_CTL_DLG_ART_BODY_TINTED;
  if ((flags & RESIZE) == RESIZE) return UI_CTL_DLG_ART_BODY_RESIZE;
  return flags & UI_CTL_DLG_RESIZE_H ? UI_CTL_DLG_ART_BODY_RESIZE_H : UI_CTL_DLG_ART_BODY_RESIZE_V;
}

// Registers the close-window key when the dialog is closable, allows it and
// the preference does not turn it off. The frame system would add a second
// registration of the same key, so the old one goes first.
void ApplyCloseKeyRule(FrameId frameId, uint32_t flags) {
  // Removing the key unconditionally also makes this work when the preference has just been turned
  // on: the test below then fails and the key stays unregistered.
  FrameUnregisterKey(frameId, UI_CTL_DLG_CLOSE_KEY, 0);
  if ((flags & UI_CTL_DLG_CLOSABLE) && !(flags & UI_CTL_DLG_NO_CLOSE_KEY) &&
      !PrefGetFlag(UI_CTL_DLG_PREF_NO_CLOSE_KEY))
    FrameRegisterKey(frameId, UI_CTL_DLG_CLOSE_KEY, 0);
}

// The title, with the hot key when there is one, cut to its limit.
uint32_t FormatTitle(FrameId frameId, wchar out[UI_CTL_DLG_TITLE_CHARS]) {
  uint32_t n = 0;
  // Accepts null text and stops at the limit, so a long title can lose part or all of the hot key.
  // No terminator is written; the caller must use the returned length.
  auto append = [&](const wchar* text) {
    for (; text && *text && n < UI_CTL_DLG_TITLE_CHARS; ++text) out[n++] = *text;
  };
  append(FrameGetTitle(frameId));
  const wchar* hotkey = FrameGetHotkeyText(frameId);
  if (hotkey && *hotkey) {
    append(u"  [");
    append(hotkey);
    append(u"]");
  }
  return n;
}

void Paint(const FrameMsgHeader* hdr, const FrameMsgPaint* paint) {
  const FrameId id = hdr->frameId;
  const uint32_t flags = Flags(hdr);
  const uint32_t tint = UiCtlTintOf(hdr);
  const FrameRect& fr = paint->frameRect;
  // The art reaches beyond the frame rect: 3 at each side, 5 below and 12 above.
  const FrameRect decoration{fr.x0 - 3, fr.y0 - 5, fr.x1 + 3, fr.y1 + 12};
  // The shift binds tighter than the mask: layer 2 tests bit value 4. Only invalid layers get
  // their content added again.
  const auto invalid = [paint](uint32_t layer) { return (paint->invalid & 1u << layer) != 0; };
  if (!HasTitleBar(flags)) {
    if (invalid(LAYER_BORDER)) {
      HGrModel model =
          UiCtlAddArtBorder(id, decoration, UI_CTL_DLG_ART_FRAME, FRAME_ART, LAYER_BORDER);
      if (model && (flags & UI_CTL_DLG_TRANSLUCENT)) GrModelSetColor(model, TRANSLUCENT_COLOR);
    }
  } else {
    // The strip's lower edge is y1 + 12 - 32 = y1 - 20, which is exactly TITLE_HEIGHT below the
    // frame's top, so the art, the title text and the move strip end at the same height.
    const FrameRect strip{decoration.x0, decoration.y1 - TITLE_STRIP, decoration.x1,
                          decoration.y1};
    const FrameRect body{decoration.x0, decoration.y0, decoration.x1,
                         decoration.y1 - TITLE_STRIP};
    if (invalid(LAYER_TINT) && UiCtlTinted(tint))
      CtlAddColorRect(id, {body.x0 + 10, body.y0 + 14, body.x1 - 10, body.y1}, tint, LAYER_TINT);
    if (invalid(LAYER_BORDER)) {
      UiCtlAddArtBorder(id, strip, UI_CTL_DLG_ART_TITLE, TITLE_ART, LAYER_BORDER);
      UiCtlAddArtBorder(id, body, BodyArt(flags, tint), FRAME_ART, LAYER_BORDER);
    }
    if (invalid(LAYER_TITLE)) {
      wchar title[UI_CTL_DLG_TITLE_CHARS];
      const uint32_t length = FormatTitle(id, title);
      // A closable dialog ends its title 12 further left to leave room for the close box.
      const float right = flags & UI_CTL_DLG_CLOSABLE ? fr.x1 - 28 : fr.x1 - 16;
      if (length)
        FrameContentAddText(id, title, length, {fr.x0 + 16, fr.y1 - TITLE_HEIGHT, right, fr.y1},
                            TITLE_LAYOUT_FLAGS, TITLE_STYLE, TITLE_TEXT_FLAGS, TITLE_COLOR,
                            nullptr, nullptr, LAYER_TITLE);
    }
  }
  if (invalid(LAYER_CLOSE_BOX) && (flags & UI_CTL_DLG_CLOSABLE) && s_imgList)
    FrameContentAddImage(id, CloseBox(flags, fr.x1, fr.y1), s_imgList, UiCtlCloseBoxImage(id),
                         LAYER_CLOSE_BOX, nullptr);
}

// The fields run left, bottom, right, top. Without the thin style they become 14, 16, 14, 10, and
// a title bar raises the top to 30. A closable dialog without a title bar has its top replaced,
// not increased, by the close box's side, thin or not.
void Insets(uint32_t flags, FrameMsgInsets* insets) {
  FrameMsgInsets r{9, 10, 9, 3};
  if (!(flags & UI_CTL_DLG_THIN)) r = {r.left + 5, r.bottom + 6, r.right + 5, r.top + 7};
  if (HasTitleBar(flags))
    r.top += TITLE_HEIGHT;
  else if (flags & UI_CTL_DLG_CLOSABLE)
    r.top = UI_CTL_CLOSE_BOX_SIDE;
  *insets = r;
}

// The hit code of a point (relative to the frame rect's lower left), or 0 to
// leave the result as it came.
uint32_t HitTest(uint32_t flags, const FrameMsgHitTest& msg) {
  const float x = msg.point.x, y = msg.point.y, w = msg.width, h = msg.height;
  // The grip is the lower right corner, 28 by 24. With one resize direction the same corner
  // reports just that edge, so the drag changes one dimension.
  if ((flags & RESIZE) && UiCtlRectContains({w - GRIP_WIDTH, 0, w, GRIP_HEIGHT}, x, y)) {
    if ((flags & RESIZE) == RESIZE) return FRAME_ELEMENT_BOTTOM_RIGHT;
    return flags & UI_CTL_DLG_RESIZE_H ? FRAME_ELEMENT_RIGHT : FRAME_ELEMENT_BOTTOM;
  }
  // Must come before the caption test: with a title bar the close box's top lies 2 below the
  // frame's, inside the move strip, and would otherwise drag the window.
  if ((flags & UI_CTL_DLG_CLOSABLE) && UiCtlRectContains(CloseBox(flags, w, h), x, y))
    return FRAME_ELEMENT_CLOSE;
  if (HasTitleBar(flags) && UiCtlRectContains({0, h - TITLE_HEIGHT, w, h}, x, y))
    return FRAME_ELEMENT_CAPTION;
  return 0;
}

}  // namespace

// Cases that break go on to FrameDefProc after their own work; insets and hit tests return at
// once, so the default handling does not follow their answer.
uintptr_t UiCtlDlgProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_REGISTER:
      ASSERTMSG(!s_imgList, "!s_imgList");
      s_imgList = UiCtlCloseBoxImageList();
      break;
    case FRAME_MSG_CLASS_UNREGISTER:
      HandleCloseSafe(s_imgList);
      s_imgList = nullptr;
      break;
    case FRAME_MSG_CREATE:
      ApplyCloseKeyRule(id, Flags(hdr));
      FrameRegisterMessage(id, PREF_MSG_FLAG);
      break;
    case PREF_MSG_FLAG: {
      const auto* notice = static_cast<const PrefNotice*>(param);
      // The notice is sent for other preferences too; only this one affects the key.
      if (notice && notice->pref == UI_CTL_DLG_PREF_NO_CLOSE_KEY) ApplyCloseKeyRule(id, Flags(hdr));
      break;
    }
    case FRAME_MSG_PAINT:
      Paint(hdr, static_cast<const FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_INSETS:
      ASSERTMSG(reply, "reply");
      Insets(Flags(hdr), static_cast<FrameMsgInsets*>(reply));
      return 0;
    case FRAME_MSG_HIT_TEST: {
      const auto* msg = static_cast<const FrameMsgHitTest*>(param);
      const uint32_t code = HitTest(Flags(hdr), *msg);
      // Code 0 leaves the caller's result untouched.
      if (code && msg->result) *msg->result = code;
      return 0;
    }
    case FRAME_MSG_KEY_DOWN:
      if (static_cast<const FrameMsgKey*>(param)->key == UI_CTL_DLG_CLOSE_KEY) FrameClose(id);
      break;
    case FRAME_MSG_NONCLIENT_STATE:
      UiCtlOnNonClientState(id, param);
      break;
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_RESIZE_END:
      // The frame id itself travels in the pointer parameter; receivers must cast it back and not
      // dereference it.
      if (!(Flags(hdr) & UI_CTL_DLG_NO_PLACE_NOTICE))
        FrameBroadcast(UI_CTL_DLG_MSG_PLACED, reinterpret_cast<void*>(uintptr_t(id)), nullptr);
      break;
    case UI_CTL_MSG_SET_TINT:
      UiCtlStoreTint(hdr, param);
      break;
    default:
      break;
  }
  // A handler above may have closed the frame: FrameDefProc answers 0 for a
  // frame that is gone.
  return FrameDefProc(hdr, param, reply);
}
