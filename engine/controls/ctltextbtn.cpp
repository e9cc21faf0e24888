/*
 * Runs two text controls, a clickable one and a selectable list item, and orders such items by
 * their texts. Each procedure keeps its state in the frame's param slot from creation to
 * destruction, and both take decoded texts and language changes through the same helpers. The
 * button turns keys and mouse presses or releases into a clicked notice. The item never selects
 * itself: it asks its parent, and the answer comes back as a select or deselect message. It paints
 * by sending draw messages to itself. The comparison reads texts through a per-sort cache while a
 * frame list sorts.
 */
#include "engine/controls/ctltextbtn.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctlframelist.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmodel.h"

namespace {

constexpr uint32_t LAYER_SELECTION = 0;
constexpr uint32_t LAYER_TEXT = 6;
constexpr uint32_t MASK_TEXT = 1u << LAYER_TEXT;
constexpr uint32_t MASK_SELECTION = 1u << LAYER_SELECTION;

// Keys that press the text button.
enum : uint32_t {
  KEY_ENTER = 20,
  KEY_SPACE = 21,
  KEY_PAD_ENTER = 105,
};

// The link cursor.
constexpr uint32_t CURSOR_LINK = 1;

bool IsPressKey(uint32_t key) {
  return key == KEY_ENTER || key == KEY_SPACE || key == KEY_PAD_ENTER;
}

// Null when the frame has no slot or the slot is empty. The cast is unchecked: T must be the type
// the same procedure stored at creation.
template <class T>
T* StateOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<T*>(*hdr->param) : nullptr;
}

// The text to draw and measure, null while there is none.
const wchar* Shown(const CtlCodedText& text) {
  // An awaited answer hides the text even if the string is not empty, so drawing, measuring and
  // the getters agree on when there is none.
  return (text.IsAwaited() || text.IsEmpty()) ? nullptr : text.Decoded();
}

void CopyOut(TArray<wchar>* out, const wchar* text) {
  unsigned n = StrLen(text) + 1;
  out->SetCount(n);
  std::memcpy(out->Data(), text, n * sizeof(wchar));
}

// ---------------------------------------------------------------------------
// Text button

struct TextBtnState {
  ~TextBtnState() { ReleaseModels(); }
  void ReleaseModels() {
    for (HGrModel model : models) HandleClose(model);
    models.SetCount(0);
  }

  // Set by a press and kept up to date while the mouse moves with the left button held; a release
  // clicks only when it is set.
  bool pressed = false;
  CtlCodedText text;
  uint32_t color = CTL_TEXTBTN_COLOR;
  uint32_t hoverColor = CTL_TEXTBTN_HOVER_COLOR;
  uint32_t textFlags = CTL_TEXTBTN_TEXT_FLAGS;
  TArray<HGrModel> models{16};  // with CTL_TEXTBTN_STYLE_MODEL: the text layer's models
  uint32_t modelColor = 0;
  // Tells a set colour from none, since any value of modelColor, 0 included, can be a set one.
  bool modelColorSet = false;
};

// The parent may destroy the frame while it handles this, so callers that go on afterwards test
// FrameIsValid first.
void Clicked(FrameId id, uintptr_t doubleClick) {
  FrameNotifyParent(id, CTL_TEXTBTN_NOTIFY_CLICKED, 0, doubleClick);
}

void PaintTextBtn(const FrameMsgHeader* hdr, TextBtnState* s, const FrameMsgPaint& paint) {
  FrameId id = hdr->frameId;
  if (!(paint.invalid & MASK_TEXT)) return;
  bool keep = (hdr->styles & CTL_TEXTBTN_STYLE_MODEL) != 0;
  if (keep) s->ReleaseModels();
  const wchar* shown = Shown(s->text);
  if (!shown) return;
  // The hover state is read at paint time, which is why FRAME_MSG_MOUSE_OVER has to invalidate the
  // frame.
  uint32_t argb = FrameIsMouseOver(id) ? s->hoverColor : s->color;
  FrameContentAddText(id, shown, 0xFFFFFFFF, paint.clientRect, FRAME_TEXT_VCENTER,
                      FRAME_TEXT_STYLE_DEFAULT, s->textFlags, argb, nullptr,
                      keep ? &s->models : nullptr, LAYER_TEXT);
  // A model colour applies once one has been set: before that the models keep
  // the text colours above.
  if (keep && s->modelColorSet)
    for (HGrModel model : s->models) GrModelSetColor(model, s->modelColor);
}

void MeasureTextBtn(FrameId id, const TextBtnState* s, const FrameMsgMeasure& m) {
  Vec2 size{0, 0};
  // Uses the layout and text flags of PaintTextBtn, so that the size fits what is drawn; no text
  // measures 0 by 0.
  if (const wchar* shown = Shown(s->text))
    size = FrameMeasureText(id, shown, 0xFFFFFFFF, {0, 0, m.width, m.height}, FRAME_TEXT_VCENTER,
                            FRAME_TEXT_STYLE_DEFAULT, s->textFlags, nullptr);
  if (m.result) *m.result = size;
}

void TextChanged(FrameId id) {
  FrameInvalidateLayers(id, MASK_TEXT);
  FrameUpdateSize(id);
}

// ---------------------------------------------------------------------------
// Selectable text

struct SelectableState {
  FrameId frameId = 0;
  bool selected = false;
  bool selectable = true;
  CtlCodedText text;
  uint32_t textFlags = 0;
  // -1 means no number, and then painting and measuring ignore numberWidth.
  int32_t number = -1;
  float numberWidth = 0;
};

// A decoded string for the control's coded text: shown anew and its parent
// told with notifyCode. False when the frame went away meanwhile.
bool TextDecoded(FrameId id, CtlCodedText* text, const FrameMsgDecodedText* msg, uint32_t notifyCode) {
  // True here as well: the result tells whether the frame lives, not whether the answer was taken.
  if (!text->OnDecoded(msg)) return true;
  TextChanged(id);
  if (!FrameIsValid(id)) return false;
  FrameNotifyParent(id, notifyCode, msg->key, 0);
  return FrameIsValid(id);
}

// A language change: the coded text asks for its string anew and is shown
// anew. False when the frame went away meanwhile.
bool LanguageChanged(FrameId id, CtlCodedText* text, const FrameMsgLanguage* msg) {
  if (!text->OnLanguageMessage(id, msg)) return true;
  // Tested before TextChanged, because the request may be answered on the spot and the parent told
  // of it.
  if (!FrameIsValid(id)) return false;
  TextChanged(id);
  return true;
}

void DrawSelectableText(FrameId id, const FrameTextRecord& r) {
  uint32_t argb = FrameIsEnabled(id) ? 0u : CTL_TEXTSELECTABLE_COLOR_DISABLED;
  FrameContentAddText(id, r.text, uint32_t(r.length), r.rect, r.layoutFlags,
                      FRAME_TEXT_STYLE_DEFAULT, r.textFlags, argb, r.params,
                      static_cast<TArray<HGrModel>*>(r.models), LAYER_TEXT);
}

void PaintSelectable(FrameId id, SelectableState* s, FrameMsgPaint* paint) {
  // The number column takes numberWidth from the left, cut at the right edge. With a rectangle
  // from 0 to 200 and a width of 30 the number gets 0 to 30 and the text 30 to 200; a width of 300
  // leaves the text no room.
  if (paint->invalid & MASK_TEXT) {
    FrameRect textRect = paint->clientRect;
    if (s->number != -1) {
      float split = std::min(textRect.x0 + s->numberWidth, textRect.x1);
      // Room for the longest int: -2147483648 is 11 characters, 12 with the ending 0.
      wchar digits[16];
      StrPrintf(digits, 16, u"%i", s->number);
      FrameRect numberRect{textRect.x0, textRect.y0, split, textRect.y1};
      // Drawn by message, so a skin can replace it; digits and numberRect live on this stack and
      // are good only until the call returns.
      FrameSendTextMessage(id, CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER, digits, -1, &numberRect,
                           s->textFlags, 0, 0, nullptr, nullptr);
      if (!FrameIsValid(id)) return;
      textRect.x0 = split;
    }
    // Read after the number's message, which a skin may answer with a new text.
    if (const wchar* shown = Shown(s->text)) {
      FrameSendTextMessage(id, CTL_TEXTSELECTABLE_MSG_DRAW_TEXT, shown, -1, &textRect,
                           s->textFlags, 0, 0, nullptr, nullptr);
      if (!FrameIsValid(id)) return;
    }
  }
  FrameSendMessage(id, CTL_TEXTSELECTABLE_MSG_DRAW_SELECTION, paint, nullptr);
}

void DrawSelection(FrameId id, const SelectableState* s, const FrameMsgPaint& paint) {
  if (!(paint.invalid & MASK_SELECTION) || !s->selectable) return;
  bool over = FrameIsMouseOver(id);
  uint32_t argb = s->selected ? (over ? CTL_TEXTSELECTABLE_COLOR_SELECTED_HOVER
                                      : CTL_TEXTSELECTABLE_COLOR_SELECTED)
                  : over      ? CTL_TEXTSELECTABLE_COLOR_HOVER
                              : 0u;
  if (argb) CtlAddColorRect(id, paint.frameRect, argb, LAYER_SELECTION);
}

void MeasureSelectable(const FrameMsgHeader* hdr, const SelectableState* s,
                       const FrameMsgMeasure& m) {
  FrameId id = hdr->frameId;
  // Example: 200 wide with a number column of 30 leaves 170 for the text; a text 50 wide then
  // gives 80 in all. With a number the height is at least one font height, even without text, and
  // both sides are capped at the offered size.
  bool number = s->number != -1;
  Vec2 size{0, 0};
  if (const wchar* shown = Shown(s->text)) {
    // With a number the text has the width beside its column.
    float width = number ? std::max(m.width - s->numberWidth, 0.0f) : m.width;
    size = FrameMeasureText(id, shown, 0xFFFFFFFF, {0, 0, width, m.height}, s->textFlags,
                            FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
  } else if (hdr->styles & CTL_TEXTSELECTABLE_STYLE_SINGLE_LINE) {
    size = {0, std::min(FrameGetFontHeight(id), m.height)};
  }
  if (number) {
    size.x = std::min(size.x + s->numberWidth, m.width);
    size.y = std::min(std::max(FrameGetFontHeight(id), size.y), m.height);
  }
  if (m.result) *m.result = size;
}

// Asks the list to drop the selection (the item went disabled or unselectable).
void DropSelection(FrameId id) {
  // The selected flag stays set until the parent sends the deselect message.
  FrameNotifyParent(id, CTL_TEXTSELECTABLE_NOTIFY_DROP_SELECTION, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Text button

uintptr_t CtlTextBtnProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Standard messages mostly go on to FrameDefProc, while the control's own ones end here with 0.
  // A failed FrameIsValid test returns at once, because the state s points to was deleted with the
  // frame.
  FrameId id = hdr->frameId;
  TextBtnState* s = StateOf<TextBtnState>(hdr);
  bool onPress = (hdr->styles & CTL_TEXTBTN_STYLE_CLICK_ON_PRESS) != 0;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
      break;
    case FRAME_MSG_CREATE: {
      const auto* coded = reinterpret_cast<const wchar*>(*static_cast<uintptr_t*>(param));
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      s = new TextBtnState{};
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
      FrameSetCursor(id, CURSOR_LINK);
      // The answer may arrive inside the request: the state is reachable now.
      if (coded) s->text.SetCoded(id, coded, 0);
      if (!FrameIsValid(id)) return 0;
      break;
    }
    case FRAME_MSG_DESTROY:
      delete s;
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_PAINT:
      if (s) PaintTextBtn(hdr, s, *static_cast<const FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_MEASURE:
      if (s) MeasureTextBtn(id, s, *static_cast<const FrameMsgMeasure*>(param));
      break;
    case FRAME_MSG_TEXT_STYLE:
      TextChanged(id);
      break;
    case FRAME_MSG_FOCUS:
      FrameInvalidate(id);
      break;
    case FRAME_MSG_MOUSE_OVER:
      FrameInvalidate(id);
      FrameNotifyParent(id, CTL_TEXTBTN_NOTIFY_MOUSE_OVER, param ? 1 : 0, 0);
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_KEY_DOWN: {
      const auto* key = static_cast<const FrameMsgKey*>(param);
      if (!s || !IsPressKey(key->key)) break;
      // The key is used up here: returning at once needs no validity test even if the click ended
      // the frame.
      s->pressed = true;
      if (onPress) Clicked(id, 0);
      return 0;
    }
    case FRAME_MSG_KEY_UP: {
      const auto* key = static_cast<const FrameMsgKey*>(param);
      if (!s || !IsPressKey(key->key) || !s->pressed) break;
      // Cleared before the notice, because the state may be gone once the parent has been told.
      s->pressed = false;
      if (!onPress) {
        Clicked(id, 0);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* m = static_cast<const FrameMsgMouse*>(param);
      if (!s || m->button != FRAME_MOUSE_BUTTON_LEFT) break;
      s->pressed = true;
      if (onPress) {
        // Only a click on the press carries the double-click flag; the other callers pass 0.
        Clicked(id, m->doubleClick);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
      const auto* m = static_cast<const FrameMsgMouse*>(param);
      // With the button held, leaving the text disarms the press and coming back arms it again, so
      // that the release counts only over the text.
      if (s && (m->buttonState & (1u << FRAME_MOUSE_BUTTON_LEFT))) s->pressed = m->over != 0;
      break;
    }
    case FRAME_MSG_MOUSE_UP: {
      const auto* m = static_cast<const FrameMsgMouse*>(param);
      if (!s || m->button != FRAME_MOUSE_BUTTON_LEFT || !s->pressed) break;
      s->pressed = false;
      if (m->over && !onPress) {
        Clicked(id, 0);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case FRAME_MSG_DECODED_TEXT:
      if (s && !TextDecoded(id, &s->text, static_cast<const FrameMsgDecodedText*>(param),
                            CTL_TEXTBTN_NOTIFY_DECODED))
        return 0;
      break;
    case FRAME_MSG_LANGUAGE:
      if (s && !LanguageChanged(id, &s->text, static_cast<const FrameMsgLanguage*>(param))) return 0;
      break;
    case CTL_TEXTBTN_MSG_CLICK:
      // A click asked for by message is dropped while a key or button holds the control pressed.
      if (s && !s->pressed) {
        Clicked(id, 0);
        if (!FrameIsValid(id)) return 0;
      }
      return 0;
    case CTL_TEXTBTN_MSG_GET_COLOR:
    case CTL_TEXTBTN_MSG_GET_HOVER_COLOR:
      ASSERTMSG(param, "color");
      if (s)
        *static_cast<uint32_t*>(param) =
            hdr->msgId == CTL_TEXTBTN_MSG_GET_COLOR ? s->color : s->hoverColor;
      return 0;
    case CTL_TEXTBTN_MSG_GET_TEXT: {
      ASSERTMSG(param, "param");
      const auto* rec = static_cast<const CtlTextBtnTextBuffer*>(param);
      ASSERTMSG(rec->buffer, "text");
      const wchar* shown = s ? Shown(s->text) : nullptr;
      StrCopy(rec->buffer, shown ? shown : u"", rec->size);
      return 0;
    }
    // The ending 0 is not counted: "one" gives 3, so a buffer for the text needs 4.
    case CTL_TEXTBTN_MSG_GET_TEXT_LENGTH: {
      ASSERTMSG(param, "textLen");
      const wchar* shown = s ? Shown(s->text) : nullptr;
      *static_cast<uint32_t*>(param) = shown ? StrLen(shown) : 0;
      return 0;
    }
    case CTL_TEXTBTN_MSG_SET_COLOR:
    case CTL_TEXTBTN_MSG_SET_HOVER_COLOR:
      ASSERTMSG(param, "color");
      if (s) {
        uint32_t argb = *static_cast<const uint32_t*>(param);
        (hdr->msgId == CTL_TEXTBTN_MSG_SET_COLOR ? s->color : s->hoverColor) = argb;
        FrameInvalidate(id);
      }
      return 0;
    case CTL_TEXTBTN_MSG_SET_TEXT_FLAGS:
      ASSERTMSG(param, "flags");
      if (s) {
        s->textFlags = *static_cast<const uint32_t*>(param);
        FrameInvalidate(id);
        FrameUpdateSize(id);
      }
      return 0;
    case CTL_TEXTBTN_MSG_SET_MODEL_COLOR:
      ASSERTMSG(param, "color");
      if (s) {
        // The colour is kept for later rebuilds and given at once to the models now held, if there
        // are any.
        s->modelColor = *static_cast<const uint32_t*>(param);
        s->modelColorSet = true;
        for (HGrModel model : s->models) GrModelSetColor(model, s->modelColor);
      }
      return 0;
    case CTL_TEXTBTN_MSG_SET_TEXT: {
      ASSERTMSG(param, "param");
      const wchar* coded = *static_cast<const wchar* const*>(param);
      ASSERTMSG(coded, "codedText");
      if (s) {
        // The text shown so far goes with its string.
        TextChanged(id);
        if (!FrameIsValid(id)) return 0;
        s->text.SetCoded(id, coded, 0);
      }
      return 0;
    }
    case CTL_TEXTBTN_MSG_SET_LITERAL_TEXT: {
      ASSERTMSG(param, "param");
      const auto* rec = static_cast<const CtlTextBtnLiteral*>(param);
      ASSERTMSG(rec->text, "text");
      if (s) {
        // Cut to maxChars with an ending 0 of its own: "hello" with maxChars 3 keeps "hel" in 4
        // elements.
        unsigned length = std::min<unsigned>(StrLen(rec->text), rec->maxChars);
        TArray<wchar> kept(length + 1);
        kept.SetCount(length + 1);
        for (unsigned i = 0; i < length; ++i) kept[i] = rec->text[i];
        kept[length] = 0;
        s->text.SetLiteral(kept.Data());
      }
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// ---------------------------------------------------------------------------
// Selectable text

uintptr_t CtlTextSelectableProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Selecting is a round trip: a left press sends SELECT_ME, and only the parent's
  // CTL_TEXTSELECTABLE_MSG_SELECT sets the flag and repaints.
  FrameId id = hdr->frameId;
  SelectableState* s = StateOf<SelectableState>(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
      break;
    case FRAME_MSG_CREATE: {
      const auto* coded = reinterpret_cast<const wchar*>(*static_cast<uintptr_t*>(param));
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      s = new SelectableState{};
      s->frameId = id;
      if (hdr->styles & CTL_TEXTSELECTABLE_STYLE_SINGLE_LINE) s->textFlags = FRAME_TEXT_SINGLE_LINE;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
      if (coded) s->text.SetCoded(id, coded, 0);
      if (!FrameIsValid(id)) return 0;
      break;
    }
    case FRAME_MSG_DESTROY:
      delete s;
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_PAINT:
      if (s) {
        PaintSelectable(id, s, static_cast<FrameMsgPaint*>(param));
        if (!FrameIsValid(id)) return 0;
      }
      break;
    case FRAME_MSG_INSETS:
      if (reply) *static_cast<FrameMsgInsets*>(reply) = {1, 0, 1, 2};
      return 0;
    case FRAME_MSG_MEASURE:
      if (s) MeasureSelectable(hdr, s, *static_cast<const FrameMsgMeasure*>(param));
      break;
    case FRAME_MSG_TEXT_STYLE:
      TextChanged(id);
      break;
    case FRAME_MSG_ENABLE:
      // DrawSelectableText picks its colour by the enabled state, so the text is built anew. A
      // null param means disabled, and a disabled item may not stay selected.
      FrameInvalidateLayers(id, MASK_TEXT);
      if (s && !param && s->selected) {
        DropSelection(id);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    case FRAME_MSG_MOUSE_OVER:
      if (s && s->selectable) FrameInvalidate(id);
      break;
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* m = static_cast<const FrameMsgMouse*>(param);
      if (!s || m->button != FRAME_MOUSE_BUTTON_LEFT) break;
      // Asked for before the activation, so the parent can select the item first; on an item
      // already selected only the activation is sent.
      if (s->selectable && !s->selected) {
        FrameNotifyParent(id, CTL_TEXTSELECTABLE_NOTIFY_SELECT_ME, 0, 0);
        if (!FrameIsValid(id)) return 0;
      }
      // The style picks press or release for the activation; FRAME_MSG_MOUSE_UP tests the
      // opposite, so one click activates once.
      if (!(hdr->styles & CTL_TEXTSELECTABLE_STYLE_ACTIVATE_ON_RELEASE)) {
        FrameNotifyParent(id, CTL_TEXTSELECTABLE_NOTIFY_ACTIVATED, 0,
                          reinterpret_cast<uintptr_t>(m));
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case FRAME_MSG_MOUSE_MOVE:
      if (s && (hdr->styles & CTL_TEXTSELECTABLE_STYLE_SELECT_ON_HOVER) && s->selectable &&
          !s->selected) {
        FrameNotifyParent(id, CTL_TEXTSELECTABLE_NOTIFY_SELECT_ME, 0, 0);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    case FRAME_MSG_MOUSE_UP: {
      const auto* m = static_cast<const FrameMsgMouse*>(param);
      if (s && m->button == FRAME_MOUSE_BUTTON_LEFT && m->over &&
          (hdr->styles & CTL_TEXTSELECTABLE_STYLE_ACTIVATE_ON_RELEASE)) {
        FrameNotifyParent(id, CTL_TEXTSELECTABLE_NOTIFY_ACTIVATED, 0,
                          reinterpret_cast<uintptr_t>(m));
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case FRAME_MSG_DECODED_TEXT:
      if (s && !TextDecoded(id, &s->text, static_cast<const FrameMsgDecodedText*>(param),
                            CTL_TEXTSELECTABLE_NOTIFY_DECODED))
        return 0;
      break;
    case FRAME_MSG_LANGUAGE:
      if (s && !LanguageChanged(id, &s->text, static_cast<const FrameMsgLanguage*>(param))) return 0;
      break;
    case CTL_TEXTSELECTABLE_MSG_DESELECT:
      ASSERTMSG(s, "ptr");
      // Select and deselect must alternate; a repeated one asserts rather than being ignored.
      ASSERTMSG(s->selected, "m_selected");
      s->selected = false;
      FrameInvalidate(id);
      return 0;
    case CTL_TEXTSELECTABLE_MSG_SELECT:
      ASSERTMSG(s, "ptr");
      ASSERTMSG(!s->selected, "!m_selected");
      ASSERTMSG(s->selectable, "m_selectable");
      s->selected = true;
      FrameInvalidate(id);
      return 0;
    case CTL_TEXTSELECTABLE_MSG_GET_NUMBER:
      ASSERTMSG(reply, "reply");
      *static_cast<CtlTextSelectableNumber*>(reply) = {s ? s->number : -1,
                                                       s ? s->numberWidth : 0.0f};
      return 0;
    case CTL_TEXTSELECTABLE_MSG_IS_SELECTABLE:
      ASSERTMSG(reply, "reply");
      *static_cast<uint32_t*>(reply) = (s && s->selectable) ? 1 : 0;
      return 0;
    // The reply is only ever set to 0: for an item that can be selected the caller's value stands,
    // so the caller has to fill it beforehand.
    case CTL_FRAMELIST_ITEM_MSG_CAN_SELECT:
      // The list moving its selection on passes over an item that is
      // unselectable or disabled (either would drop the selection at once).
      if (s && reply && (!s->selectable || !FrameIsEnabled(id))) *static_cast<uint32_t*>(reply) = 0;
      return 0;
    case CTL_TEXTSELECTABLE_MSG_IS_SELECTED:
      ASSERTMSG(reply, "reply");
      *static_cast<uint32_t*>(reply) = (s && s->selected) ? 1 : 0;
      return 0;
    case CTL_TEXTSELECTABLE_MSG_GET_TEXT: {
      ASSERTMSG(reply, "reply");
      const wchar* shown = s ? Shown(s->text) : nullptr;
      CopyOut(static_cast<TArray<wchar>*>(reply), shown ? shown : u"");
      return 0;
    }
    case CTL_TEXTSELECTABLE_MSG_SET_NUMBER: {
      ASSERTMSG(param, "param");
      const auto* rec = static_cast<const CtlTextSelectableNumber*>(param);
      // The same pair again costs no rebuild. A change moves the text and alters the size, hence
      // TextChanged.
      if (s && (rec->number != s->number || rec->width != s->numberWidth)) {
        s->number = rec->number;
        s->numberWidth = rec->width;
        TextChanged(id);
      }
      return 0;
    }
    case CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE: {
      bool selectable = param != nullptr;
      if (s && selectable != s->selectable) {
        // Stored before the notice, so that the parent already finds the item unselectable while
        // it drops the selection.
        s->selectable = selectable;
        FrameInvalidate(id);
        if (!selectable && s->selected) {
          DropSelection(id);
          if (!FrameIsValid(id)) return 0;
        }
      }
      return 0;
    }
    case CTL_TEXTSELECTABLE_MSG_SET_CODED_TEXT: {
      if (!s) return 0;
      const auto* coded = static_cast<const wchar*>(param);
      // A string equal to the kept one is not requested again. A literal must be ruled out first,
      // because Coded returns literals too and an equal literal is still not a coded string.
      if (!coded) {
        s->text.Clear();
        TextChanged(id);
      } else if (s->text.IsEmpty() || s->text.IsLiteral() || StrCmp(coded, s->text.Coded()) != 0) {
        TextChanged(id);
        if (!FrameIsValid(id)) return 0;
        s->text.SetCoded(id, coded, 0);
      }
      return 0;
    }
    case CTL_TEXTSELECTABLE_MSG_SET_TEXT: {
      if (!s) return 0;
      const auto* text = static_cast<const wchar*>(param);
      // Null clears. Otherwise this mirrors the case above: only an equal literal counts as
      // unchanged, not an equal coded string.
      if (!text) {
        s->text.Clear();
        TextChanged(id);
      } else if (!s->text.IsLiteral() || StrCmp(text, s->text.Coded()) != 0) {
        s->text.SetLiteral(text);
        TextChanged(id);
      }
      return 0;
    }
    case CTL_TEXTSELECTABLE_MSG_DRAW_TEXT:
    case CTL_TEXTSELECTABLE_MSG_DRAW_NUMBER:
      ASSERTMSG(param, "param");
      DrawSelectableText(id, *static_cast<const FrameTextRecord*>(param));
      return 0;
    case CTL_TEXTSELECTABLE_MSG_DRAW_SELECTION:
      ASSERTMSG(param, "param");
      if (s) DrawSelection(id, s, *static_cast<const FrameMsgPaint*>(param));
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

namespace {

// The texts CtlTextSelectableCompare fetched during the running sort of a
// frame list. Nothing but the sort function runs during a sort, so each item's
// text is fetched once per sort instead of once per comparison (a sort makes
// about n log n comparisons, and each fetch is a message to a frame of its
// own). Entries of an earlier sort count as empty; the arrays keep their
// capacity, so a steady sort allocates nothing.
class SortTextCache {
 public:
  SortTextCache() : m_pool(1024), m_slots(256), m_fetched(100) {
    m_fetched.ReserveExtra(100);
    // The count must be a power of two, as Probe masks with count - 1. Run 0 marks the slots as
    // unused, which works because Find is called only with a run that is not 0.
    m_slots.SetCount(256);
    for (Slot& slot : m_slots) slot = Slot{};
  }

  // Makes sure both texts are in the pool (fetching through message 75 what
  // the run has not seen yet) and returns their offsets.
  void Find(uint32_t run, FrameId a, FrameId b, uint32_t* offsetA, uint32_t* offsetB) {
    // A new run number makes every slot stale at once, without clearing the table; the pool
    // restarts at offset 0.
    if (run != m_run) {
      m_run = run;
      m_used = 0;
      m_pool.SetCount(0);
    }
    *offsetA = Offset(a);
    *offsetB = Offset(b);
  }
  // Callers get offsets because fetching the second text may move the pool; a pointer must be
  // taken only after both are in, and lasts until the next Find.
  const wchar* Text(uint32_t offset) const { return m_pool.Data() + offset; }

 private:
  struct Slot {
    FrameId frameId = 0;
    uint32_t run = 0;
    uint32_t offset = 0;
  };

  // The multiplier is odd, so neighbouring ids fall into different slots: with 256 slots id 1 goes
  // to 177 and id 2 to 98.
  static uint32_t Hash(FrameId id) { return id * 2654435761u; }

  Slot* Probe(FrameId id) {
    uint32_t mask = m_slots.Count() - 1;
    // Walks on from the hashed slot, wrapping from 255 to 0 in a table of 256, until it meets the
    // id or a slot not of this run, which is free. It ends because at least half the slots are
    // free.
    for (uint32_t i = Hash(id) & mask;; i = (i + 1) & mask) {
      Slot& slot = m_slots[i];
      if (slot.run != m_run || slot.frameId == id) return &slot;
    }
  }

  void Grow() {
    // After the swap old holds the filled table and m_slots the empty one, which gets twice the
    // count: 256 becomes 512. The mask changes with it, so live entries are placed anew; their
    // pool offsets stay valid.
    TArray<Slot> old(m_slots.Count() * 2);
    std::swap(old, m_slots);
    m_slots.SetCount(old.Count() * 2);
    for (Slot& slot : m_slots) slot = Slot{};
    for (const Slot& slot : old)
      if (slot.run == m_run) *Probe(slot.frameId) = slot;
  }

  uint32_t Offset(FrameId id) {
    Slot* slot = Probe(id);
    if (slot->run == m_run) return slot->offset;
    // Keeps the table at most half full: with 256 slots the 129th text gives 258 > 256 and grows
    // it. The slot found before belonged to the old table, so Probe runs again.
    if (2 * (m_used + 1) > m_slots.Count()) {
      Grow();
      slot = Probe(id);
    }
    CtlTextSelectableGetText(id, &m_fetched);
    uint32_t offset = m_pool.Count();
    // The fetched count includes the ending 0. If nothing was fetched, one 0 is stored, so every
    // offset leads to a terminated string. Texts of 4 and 6 elements lie at 0 and 4, the next one
    // at 10.
    unsigned count = m_fetched.Count() ? m_fetched.Count() : 1;
    m_pool.SetCount(offset + count);
    if (m_fetched.Count())
      std::memcpy(m_pool.Data() + offset, m_fetched.Data(), count * sizeof(wchar));
    else
      m_pool[offset] = 0;
    *slot = Slot{id, m_run, offset};
    ++m_used;
    return offset;
  }

  uint32_t m_run = 0;
  uint32_t m_used = 0;
  TArray<wchar> m_pool;
  TArray<Slot> m_slots;  // a power of two, at most half used
  TArray<wchar> m_fetched;
};

}  // namespace

// True when a belongs after b: "item 10" against "item 9" gives true, as 10 is greater than 9.
bool CtlTextSelectableCompare(FrameId a, FrameId b) {
  // 0 means that no frame list is sorting; the cache is then left alone, since texts may change
  // between calls.
  uint32_t run = CtlFrameListSortRun();
  if (run) {
    static SortTextCache* s_cache = new SortTextCache;
    uint32_t offsetA = 0, offsetB = 0;
    s_cache->Find(run, a, b, &offsetA, &offsetB);
    return StrCmpNatural(s_cache->Text(offsetA), s_cache->Text(offsetB)) > 0;
  }
  // Outside a sort: both texts fetched into two arrays kept for the process,
  // which allocate nothing once they hold the longest text seen.
  static TArray<wchar>* s_texts = [] {
    auto* texts = new TArray<wchar>[2];
    texts[0].ReserveExtra(100);
    texts[1].ReserveExtra(100);
    return texts;
  }();
  CtlTextSelectableGetText(a, &s_texts[0]);
  CtlTextSelectableGetText(b, &s_texts[1]);
  return StrCmpNatural(s_texts[0].Data(), s_texts[1].Data()) > 0;
}

namespace {

// StrToUnsigned with base 0 at a digit, with the end it returns, except that
// "0x" without a hex digit (which takes nothing) reads as the number 0 and
// moves past its '0'. A run that starts with 1..9 is read here (decimal,
// saturating at 0xFFFFFFFF with every digit consumed, as StrToUnsigned does).
uint32_t ReadNumber(const wchar* s, const wchar** end) {
  if (*s != u'0') {
    uint64_t value = 0;
    for (; *s >= u'0' && *s <= u'9'; ++s) {
      value = value * 10 + uint32_t(*s - u'0');
      // Clamping at each digit keeps the product within 64 bits however long the run is, and a
      // clamped value stays clamped: 4294967296 reads as 4294967295.
      if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
    }
    *end = s;
    return uint32_t(value);
  }
  uint32_t value = StrToUnsigned(s, end, 0);
  // The loop in StrCmpNatural depends on at least one character being consumed; without this it
  // would stay at "0x" forever.
  if (*end == s) {
    *end = s + 1;
    return 0;
  }
  return value;
}

}  // namespace

int StrCmpNatural(const wchar* a, const wchar* b) {
  ASSERTMSG(a, "str1");
  ASSERTMSG(b, "str2");
  uint32_t na = 0, nb = 0;
  // A number difference waits: it decides at the next place where both strings have digits or at
  // their common end, while a differing character in between decides first. "1.2" against "1.10"
  // reads 1 and 1, passes the point, reads 2 and 10 and gives -1 at the end.
  for (;;) {
    wchar ca = *a, cb = *b;
    if (ca >= u'0' && ca <= u'9' && cb >= u'0' && cb <= u'9') {
      if (na != nb) return na > nb ? 1 : -1;
      na = ReadNumber(a, &a);
      nb = ReadNumber(b, &b);
      continue;
    }
    if (ca != cb) return ca > cb ? 1 : -1;
    // Both strings end here. Equal numbers spelled differently compare equal: "0x10" and "16" give
    // 0.
    if (!ca) return na == nb ? 0 : na > nb ? 1 : -1;
    ++a;
    ++b;
  }
}
