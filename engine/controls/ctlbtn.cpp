/*
 * Implements a clickable control that serves as push button, check box or radio button, chosen by
 * style bits. The procedure at the end receives the frame's messages and works on a heap state
 * whose address sits in the frame's parameter word from creation to destruction. Mouse, key and
 * request messages meet in Click, which changes the checked state, clears radio siblings and
 * notifies the parent. Look and state queries go out as messages to the button's own frame, so a
 * class stacked above can answer them first. Parent notifications may destroy the frame, so its
 * validity is tested before the state is used again.
 */
#include "engine/controls/ctlbtn.h"

#include <algorithm>

#include "base/rtl/handle.h"
#include "base/services/tokentable.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctlshared.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grbuild.h"

namespace {

enum : uint32_t {
  BTN_CHECKED = 0x1,
  BTN_BLINK = 0x2,  // blink phase: the caption is hidden
  BTN_PUSHED = 0x4,
};

// Content layers of the button; the masks hold one bit per layer, as tested against the invalid
// bits of a paint message.
enum : uint32_t {
  LAYER_IMAGE = 4,
  LAYER_CAPTION = 6,
  MASK_IMAGE = 1u << LAYER_IMAGE,
  MASK_CAPTION = 1u << LAYER_CAPTION,
};

// Engine key codes of the registered keys.
enum : uint32_t {
  KEY_ESCAPE = 9,
  KEY_ENTER = 20,
  KEY_SPACE = 21,
  KEY_PAD_ENTER = 105,
};

constexpr uint32_t TIMER_BLINK = 0;
// Flags of a hot key's second registration. Adding and removing must use the same value, or the
// Alt registration would outlive the caption.
constexpr uint32_t HOTKEY_ALT_FLAGS = FRAME_KEY_FLAG_PRIORITY | FRAME_KEY_FLAG_ALT;

struct BtnState {
  uint32_t flags = 0;
  CtlCodedText text;
  // A duplicate handle owned by the button, closed when the list is replaced or the frame is
  // destroyed.
  HFrameImageList imageList = nullptr;
  uint32_t imageIndex = 0;
  // Seconds between blink phases; above 0 only while blinking is on, which the timer case relies
  // on.
  float blink = 0;
  wchar hotKey = 0;  // the registered hot key, 0 when none
};

// Null before creation has stored a state and after destruction has zeroed the word, hence the
// null tests in the message cases.
BtnState* State(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<BtnState*>(*hdr->param) : nullptr;
}

bool HasMarkArea(uint32_t styles) {
  return (styles & (CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_RADIO)) &&
         !(styles & CTL_BTN_STYLE_PUSHLIKE);
}

// The two style bits form one field, so 0x300000 is a choice of its own and not both others
// together. With 0x200000 a text 16 high asks for a width of at least 72.
float WideFactor(uint32_t styles) {
  switch (styles & CTL_BTN_STYLE_WIDE) {
    case 0x100000: return 3.0f;
    case 0x200000: return 4.5f;
    case 0x300000: return 6.0f;
    default: return 1.0f;
  }
}

void Redraw(FrameId frameId) {
  FrameInvalidate(frameId);
  FrameUpdateLayout(frameId);
}

// Undoes both registrations of AddHotKey. The stored key is what was registered, so this must run
// while it still holds the old key, whatever the caption has become.
void RemoveHotKey(FrameId frameId, BtnState* s) {
  if (!s->hotKey) return;
  FrameUnregisterKey(frameId, s->hotKey, 0);
  FrameUnregisterKey(frameId, s->hotKey, HOTKEY_ALT_FLAGS);
  s->hotKey = 0;
}

// The decoded or literal caption, null while there is none.
const wchar* Caption(const BtnState* s) {
  return (s->text.IsAwaited() || s->text.IsEmpty()) ? nullptr : s->text.Decoded();
}

// Drops the old key first, so repeated calls don't pile up registrations. A caption "_save"
// registers 'S' twice, plain and with Alt; a caption without a usable key leaves none.
void AddHotKey(FrameId frameId, BtnState* s) {
  RemoveHotKey(frameId, s);
  const wchar* caption = Caption(s);
  wchar key = caption ? CtlBtnHotKey(caption) : 0;
  if (!key) return;
  FrameRegisterKey(frameId, key, 0);
  FrameRegisterKey(frameId, key, HOTKEY_ALT_FLAGS);
  s->hotKey = key;
}

CtlBtnCheckSize AskCheckSize(FrameId frameId) {
  // Starts at zero because this class has no answer of its own; a skin that has a mark fills it
  // in.
  CtlBtnCheckSize size{};
  FrameSendMessage(frameId, CTL_BTN_MSG_CHECK_SIZE, nullptr, &size);
  return size;
}

bool IsButton(FrameId frameId) { return FrameHasClass(frameId, CtlBtnProc); }

// Unchecks a radio sibling without a notification.
void Uncheck(FrameId sibling) {
  // Push buttons and check boxes among the siblings stay as they are, yet they don't end the walk.
  if (FrameTestStyles(sibling, CTL_BTN_STYLE_RADIO)) CtlBtnSetChecked(sibling, false);
}

// Clears the other radio buttons between the group's start and the next group's start. With
// buttons 0 to 4, where 0 and 3 start groups, a click on 2 unchecks 1 and 0 and stops before 3.
void ClearGroup(FrameId frameId, uint32_t styles) {
  FrameId parent = FrameGetParent(frameId);
  // A button that starts a group has no members before it, so only the forward walk applies.
  if (!(styles & CTL_BTN_STYLE_GROUP)) {
    for (FrameId sib = FrameGetRelative(parent, FRAME_REL_PREV_SIBLING, frameId); sib;
         sib = FrameGetRelative(parent, FRAME_REL_PREV_SIBLING, sib)) {
      if (!IsButton(sib)) break;
      Uncheck(sib);
      // Tested after the uncheck, because the group's start still belongs to this group. The
      // forward walk tests before it, since a start found there belongs to the next one.
      if (FrameTestStyles(sib, CTL_BTN_STYLE_GROUP)) break;
    }
  }
  for (FrameId sib = FrameGetRelative(parent, FRAME_REL_NEXT_SIBLING, frameId); sib;
       sib = FrameGetRelative(parent, FRAME_REL_NEXT_SIBLING, sib)) {
    if (!IsButton(sib) || FrameTestStyles(sib, CTL_BTN_STYLE_GROUP)) break;
    Uncheck(sib);
  }
}

// The click. The notifications may destroy the button (a dialog that closes
// itself), so the state is touched again only while the frame lives.
void Click(FrameId frameId, uint32_t styles) {
  if (!FrameIsEnabled(frameId)) return;
  if (styles & CTL_BTN_STYLE_CHECK) {
    bool was = CtlBtnGetChecked(frameId);
    // The new state is set before the parent hears of it, so a handler that asks for the checked
    // state gets the new value.
    CtlBtnSetChecked(frameId, !was);
    FrameNotifyParent(frameId, was ? CTL_BTN_NOTIFY_UNCHECKED : CTL_BTN_NOTIFY_CHECKED, 0, 0);
    if (!FrameIsValid(frameId)) return;
  } else if (styles & CTL_BTN_STYLE_RADIO) {
    // A click on a radio button that is already checked skips the checked notification but still
    // clears the group and reports the click.
    if (!CtlBtnGetChecked(frameId)) {
      CtlBtnSetChecked(frameId, true);
      FrameNotifyParent(frameId, CTL_BTN_NOTIFY_CHECKED, 0, 0);
      if (!FrameIsValid(frameId)) return;
    }
    ClearGroup(frameId, styles);
    if (!FrameIsValid(frameId)) return;
  }
  FrameNotifyParent(frameId, CTL_BTN_NOTIFY_CLICKED, 0, 0);
}

void Paint(const FrameMsgHeader* hdr, BtnState* s, const FrameMsgPaint& paint) {
  FrameId id = hdr->frameId;
  CtlBtnCheckSize check = AskCheckSize(id);
  bool mark = HasMarkArea(hdr->styles);
  float w = paint.clientWidth, h = paint.clientHeight;
  bool haveRect = false;
  FrameRect image{};
  // The rectangle is worked out even when the image layer is valid, since the caption's left edge
  // depends on it. An image list takes the place of the check mark.
  if (s->imageList) {
    Vec2 dims = FrameImageListGetDims(s->imageList);
    image = {0, (h - dims.y) / 2, dims.x, (h - dims.y) / 2 + dims.y};
    haveRect = true;
  } else if (mark) {
    // Centred vertically: a mark 12 high in a client area of 22 spans 5 to 17.
    image = {0, (h - check.height) / 2, check.width, (h - check.height) / 2 + check.height};
    haveRect = true;
  }
  if (paint.invalid & MASK_IMAGE) {
    if (s->imageList)
      FrameContentAddImage(id, image, s->imageList, s->imageIndex, LAYER_IMAGE, nullptr);
    else if (mark)
      FrameDrawElement(id, 1, 0, image, LAYER_IMAGE, nullptr);
  }
  const wchar* caption = Caption(s);
  if ((paint.invalid & MASK_CAPTION) && caption) {
    float x0 = haveRect ? image.x1 : 0;
    // A mark 10 wide with a gap of 4 puts the caption at 14.
    if (mark) x0 += check.gap;
    FrameRect rect{x0, 0, w, h};
    // Sent as a message instead of drawn here, so a skin can draw the caption itself. The blink
    // phase travels in the record, and the default drawing checks it there.
    FrameSendTextMessage(id, CTL_BTN_MSG_DRAW_TEXT, caption, -1, &rect,
                         mark ? FRAME_TEXT_VCENTER : FRAME_TEXT_VCENTER | FRAME_TEXT_CENTER, 2,
                         (s->flags & BTN_BLINK) ? 1u : 0u, nullptr, nullptr);
  }
}

// Computes the wanted client size. A check box with a mark 40 high and 18 wide, a gap of 4 and a
// short text 16 high gives a width of 16 + 22 = 38 and a height of 40.
void Measure(const FrameMsgHeader* hdr, BtnState* s, const FrameMsgMeasure& m) {
  FrameId id = hdr->frameId;
  CtlBtnCheckSize check = AskCheckSize(id);
  bool mark = HasMarkArea(hdr->styles);
  float x = mark ? check.width + check.gap : 0;
  Vec2 size{};
  const wchar* caption = Caption(s);
  if (!caption) {
    if (s->imageList) {
      size = FrameImageListGetDims(s->imageList);
    } else {
      float fh = FrameGetFontHeight(id);
      size = {fh, fh};
    }
  } else {
    // Starting the rectangle after the mark leaves the text only the remaining width; without a
    // mark the caption is kept to a single line.
    FrameRect rect{x, 0, m.width, m.height};
    size = FrameMeasureText(id, caption, 0xFFFFFFFF, rect, mark ? 0u : uint32_t(FRAME_TEXT_SINGLE_LINE),
                            FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
  }
  // Applied before the mark is added, so the minimum width concerns the caption alone.
  size.x = std::max(size.x, size.y * WideFactor(hdr->styles));
  if (mark) {
    size.x += check.width + check.gap;
    size.y = std::max(size.y, check.height);
  }
  if (m.result) *m.result = size;
}

void DrawBackground(const FrameMsgHeader* hdr, const FrameDrawElementRecord& r) {
  FrameId id = hdr->frameId;
  uint32_t checked = 0, pushed = 0;
  // Asked by message and not read from the flags, so a class above can report other states for the
  // same drawing.
  FrameSendMessage(id, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
  FrameSendMessage(id, CTL_BTN_MSG_IS_PUSHED, nullptr, &pushed);
  // Checked or pushed outranks the mouse-over colour.
  uint32_t argb = (checked || pushed)         ? 0xff8080ffu
                  : FrameIsMouseOver(id) ? 0xff808080u
                                              : 0xff404040u;
  FrameRect rect{r.rect.x0 + 1, r.rect.y0 + 1, r.rect.x1 - 1, r.rect.y1 - 1};
  CtlAddColorRect(id, rect, argb, r.layer, r.model);
}

void SetBlink(FrameId frameId, BtnState* s, const float* seconds) {
  float interval = seconds ? *seconds : 0.0f;
  // Only the change from stopped to running sets the timer and begins with the hidden phase. A new
  // interval during blinking is just stored and takes effect when the running timer next fires.
  if (interval > 0 && s->blink <= 0) {
    FrameKillTimer(frameId, TIMER_BLINK);
    FrameSetTimer(frameId, TIMER_BLINK, interval);
    s->flags |= BTN_BLINK;
  } else if (interval <= 0 && s->blink > 0) {
    FrameKillTimer(frameId, TIMER_BLINK);
    s->flags ^= BTN_BLINK;
  }
  s->blink = interval;
  FrameInvalidateLayers(frameId, MASK_CAPTION);
}

void Create(const FrameMsgHeader* hdr, const wchar* coded) {
  FrameId id = hdr->frameId;
  // The state must be reachable through the frame before the caption is set, because the decoded
  // text may arrive inside that request and its handler looks the state up.
  BtnState* s = new BtnState{};
  *hdr->param = reinterpret_cast<uintptr_t>(s);
  if (coded) s->text.SetCoded(id, coded, 0);
  FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
  uint32_t styles = hdr->styles;
  if (styles & CTL_BTN_STYLE_KEYS) {
    FrameRegisterKey(id, KEY_ENTER, 0);
    FrameRegisterKey(id, KEY_PAD_ENTER, 0);
    FrameRegisterKey(id, KEY_SPACE, 0);
  }
  // Enter gets priority, which lets it reach the button while another frame has the focus; Space
  // does not, so a focused frame keeps it.
  if (styles & CTL_BTN_STYLE_DEFAULT) {
    FrameRegisterKey(id, KEY_ENTER, FRAME_KEY_FLAG_PRIORITY);
    FrameRegisterKey(id, KEY_PAD_ENTER, FRAME_KEY_FLAG_PRIORITY);
    FrameRegisterKey(id, KEY_SPACE, 0);
  }
  if (styles & CTL_BTN_STYLE_CANCEL) FrameRegisterKey(id, KEY_ESCAPE, FRAME_KEY_FLAG_PRIORITY);
}

void Destroy(const FrameMsgHeader* hdr) {
  BtnState* s = State(hdr);
  if (!s) return;
  HandleCloseSafe(s->imageList);
  s->text.Clear();
  delete s;
  *hdr->param = 0;
}

}  // namespace

wchar CtlBtnHotKey(const wchar* caption) {
  if (!caption) return 0;
  for (; *caption; ++caption) {
    // The first underscore decides: "a_b_c" gives 'B', and "_ x" gives 0 without looking further.
    if (*caption != u'_') continue;
    // At the end of the caption this reads the terminator, so "Quit_" yields 0.
    wchar ch = caption[1];
    if (ch >= u'a' && ch <= u'z') ch = wchar(ch - u'a' + u'A');
    if ((ch >= u'0' && ch <= u'9') || (ch && UnicodeIsLetter(ch))) return ch;
    return 0;
  }
  return 0;
}

// Cases that break go on to the base class through FrameDefProc. After a click that destroyed the
// frame the procedure returns at once, as neither the state nor the frame may be used any more.
uintptr_t CtlBtnProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  BtnState* s = State(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_DRAW_ELEMENT: {
      auto* r = static_cast<FrameDrawElementRecord*>(param);
      // Only the background is drawn here; other elements, such as the check mark, pass on.
      if (r->element == 0) {
        DrawBackground(hdr, *r);
        return 0;
      }
      break;
    }
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
      break;
    case FRAME_MSG_PAINT:
      if (s) Paint(hdr, s, *static_cast<FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_CREATE:
      Create(hdr, reinterpret_cast<const wchar*>(*static_cast<uintptr_t*>(param)));
      s = State(hdr);
      break;
    case FRAME_MSG_DESTROY:
      Destroy(hdr);
      s = nullptr;
      break;
    // These changes can alter the colours of background and caption, so the whole frame is
    // repainted.
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_FOCUS:
    case FRAME_MSG_MOUSE_OVER:
    case FRAME_MSG_SHOW:
      FrameInvalidate(id);
      break;
    case 15: {
      auto* words = static_cast<const uint32_t*>(param);
      if (words && words[1] == 1) {
        Click(id, hdr->styles);
        // Written before the validity test, so the sender gets its answer even if the click
        // destroyed the button.
        if (reply) *static_cast<uint32_t*>(reply) = 1;
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case FRAME_MSG_INSETS:
      // A frame of 100 x 30 keeps a client area of 92 x 22.
      if (reply) *static_cast<FrameMsgInsets*>(reply) = {4, 4, 4, 4};
      return 0;
    // The key itself isn't examined: registrations and focus decide which keys arrive, and each
    // one clicks.
    case FRAME_MSG_KEY_DOWN:
      Click(id, hdr->styles);
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_MOUSE_DOWN: {
      auto* m = static_cast<FrameMsgMouse*>(param);
      if (s && m->button == FRAME_MOUSE_BUTTON_LEFT && FrameIsEnabled(id) &&
          !(s->flags & BTN_PUSHED)) {
        s->flags |= BTN_PUSHED;
        Redraw(id);
        if (hdr->styles & CTL_BTN_STYLE_CLICK_ON_PRESS) {
          Click(id, hdr->styles);
          if (!FrameIsValid(id)) return 0;
        }
      }
      break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
      auto* m = static_cast<FrameMsgMouse*>(param);
      if (s && (m->buttonState & 1u) && FrameIsEnabled(id)) {
        // While the button is held, the pushed state follows the mouse: dragging out clears it,
        // dragging back sets it again, and only a change redraws.
        uint32_t pushed = m->over ? BTN_PUSHED : 0u;
        if ((s->flags & BTN_PUSHED) != pushed) {
          s->flags ^= BTN_PUSHED;
          Redraw(id);
        }
      }
      break;
    }
    case FRAME_MSG_MOUSE_UP: {
      auto* m = static_cast<FrameMsgMouse*>(param);
      if (s && m->button == FRAME_MOUSE_BUTTON_LEFT && (s->flags & BTN_PUSHED)) {
        // Cleared before the click, so the parent's handler sees a released button and the state
        // needs no touch afterwards. A release after dragging out finds the flag already clear and
        // doesn't click.
        s->flags &= ~BTN_PUSHED;
        Redraw(id);
        if (m->over && !(hdr->styles & CTL_BTN_STYLE_CLICK_ON_PRESS)) {
          Click(id, hdr->styles);
          if (!FrameIsValid(id)) return 0;
        }
      }
      break;
    }
    case FRAME_MSG_MEASURE:
      if (s) Measure(hdr, s, *static_cast<FrameMsgMeasure*>(param));
      break;
    case FRAME_MSG_TEXT_STYLE:
      FrameInvalidateLayers(id, MASK_IMAGE | MASK_CAPTION);
      FrameUpdateSize(id);
      break;
    case FRAME_MSG_DECODED_TEXT:
      if (s && s->text.OnDecoded(static_cast<FrameMsgDecodedText*>(param))) {
        FrameInvalidateLayers(id, MASK_CAPTION);
        FrameUpdateSize(id);
        AddHotKey(id, s);
      }
      break;
    case FRAME_MSG_TIMER:
      if (s && static_cast<FrameMsgTimer*>(param)->code == TIMER_BLINK && s->blink > 0) {
        s->flags ^= BTN_BLINK;
        // Set anew for each phase with the current interval, which is how a changed interval comes
        // into force.
        FrameKillTimer(id, TIMER_BLINK);
        FrameSetTimer(id, TIMER_BLINK, s->blink);
        FrameInvalidateLayers(id, MASK_CAPTION);
      }
      break;
    case FRAME_MSG_LANGUAGE:
      // The answer may arrive inside the request (and registers the new hot
      // key itself); while it is awaited, the old hot key goes.
      if (s && s->text.OnLanguage(id, 0)) {
        // Handlers may have run inside the request, so the state is looked up again.
        s = State(hdr);
        if (s && s->text.IsAwaited()) {
          RemoveHotKey(id, s);
          FrameInvalidateLayers(id, MASK_CAPTION);
          FrameUpdateSize(id);
        }
      }
      break;
    case CTL_BTN_MSG_CLICK:
      // A request during a mouse press is dropped, so it adds no click to the one the release may
      // bring.
      if (s && !(s->flags & BTN_PUSHED)) {
        Click(id, hdr->styles);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    case CTL_BTN_MSG_SET_CHECKED:
      if (s) {
        // The parameter is the value itself, not a pointer. This path sends no notification; those
        // come from Click alone.
        uint32_t want = reinterpret_cast<uintptr_t>(param) ? BTN_CHECKED : 0u;
        if ((s->flags & BTN_CHECKED) != want) {
          s->flags ^= BTN_CHECKED;
          Redraw(id);
        }
      }
      break;
    case CTL_BTN_MSG_GET_CHECKED:
      ASSERTMSG(reply, "checked");
      *static_cast<uint32_t*>(reply) = (s && (s->flags & BTN_CHECKED)) ? 1 : 0;
      break;
    case CTL_BTN_MSG_IS_PUSHED:
      ASSERTMSG(reply, "pushed");
      *static_cast<uint32_t*>(reply) = (s && (s->flags & BTN_PUSHED)) ? 1 : 0;
      break;
    case CTL_BTN_MSG_SET_IMAGE_INDEX:
      if (s) {
        s->imageIndex = uint32_t(reinterpret_cast<uintptr_t>(param));
        // The index doesn't enter the measured size, so no size update is needed.
        FrameInvalidateLayers(id, MASK_IMAGE);
      }
      break;
    case CTL_BTN_MSG_SET_IMAGE_LIST:
      if (s) {
        auto* list = static_cast<HFrameImageList>(param);
        HFrameImageList old = s->imageList;
        // The new handle is duplicated before the old one is closed, so passing the list already
        // in use is fine.
        s->imageList = list ? HandleDuplicate(list) : nullptr;
        HandleCloseSafe(old);
        FrameInvalidateLayers(id, MASK_IMAGE);
        FrameUpdateSize(id);
      }
      break;
    case CTL_BTN_MSG_SET_TEXT:
      ASSERTMSG(param, "codedText");
      if (s) {
        // The old key has to go before the new text is requested: the decoded caption may arrive
        // inside SetCoded and register its own key, which a later removal would take away.
        RemoveHotKey(id, s);
        FrameInvalidateLayers(id, MASK_CAPTION);
        FrameUpdateSize(id);
        s->text.SetCoded(id, static_cast<const wchar*>(param), 0);
      }
      break;
    case CTL_BTN_MSG_SET_BLINK:
      if (s) SetBlink(id, s, static_cast<const float*>(param));
      break;
    case CTL_BTN_MSG_SET_LITERAL_TEXT:
      ASSERTMSG(param, "text");
      if (s) {
        RemoveHotKey(id, s);
        s->text.SetLiteral(static_cast<const wchar*>(param));
        FrameInvalidateLayers(id, MASK_CAPTION);
        FrameUpdateSize(id);
        // A literal text needs no decoding, so its hot key is registered within the same message.
        AddHotKey(id, s);
      }
      break;
    case CTL_BTN_MSG_DRAW_TEXT: {
      auto* r = static_cast<FrameTextRecord*>(param);
      // A nonzero word marks the hidden blink phase: nothing is added, and the invalidated caption
      // layer stays empty.
      if (r->reserved) break;
      uint32_t argb = !FrameIsEnabled(id)    ? 0xff808080u
                      : FrameIsMouseOver(id) ? 0xffffffffu
                                             : 0xffdcdcdcu;
      FrameContentAddText(id, r->text, uint32_t(r->length), r->rect, r->layoutFlags,
                          FRAME_TEXT_STYLE_DEFAULT, r->textFlags, argb, r->params,
                          static_cast<TArray<HGrModel>*>(r->models), LAYER_CAPTION);
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
