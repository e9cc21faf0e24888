/*
 * Runs a drop-down menu from a toggle button and a list that exists only while the menu is open. A
 * press on the button notifies the menu, which creates or destroys the list and tells its own
 * parent that it opened; the parent then fills the list with add messages. A chosen entry notifies
 * through the list, and the menu reads its value, destroys the list and passes the value up. The
 * list's destruction resets the button and marks it until the next render, so a press in between
 * does not reopen the menu. The entries, the button and a separator line are frame classes here
 * too.
 */
#include "krz/ui/controls/uictldropmenu.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlinstance.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/uiart.h"

namespace {

// The list's placement: its top left corner at the button's bottom left.
constexpr uint32_t LIST_RECT_FLAGS = FRAME_PLACE_LEFT | FRAME_PLACE_TOP;

// The drop menu's own word: the next item code.
struct MenuState {
  // Entries and separators draw from the same counter, and neither closing nor refilling resets
  // it: an entry, a separator and an entry get 0, 1 and 2, and the first item after a refill gets
  // 3.
  int32_t nextCode = 0;
};

FrameId Button(FrameId menu) { return FrameGetChild(menu, UI_CTL_DROPMENU_CHILD_BUTTON); }
FrameId ListOf(FrameId menu) { return FrameGetChild(menu, UI_CTL_DROPMENU_CHILD_LIST); }

// Does nothing when the menu is closed. The button is not touched here: the list's destroying
// notice reaches OnNotify, which resets it however the list came to be destroyed.
void DestroyList(FrameId menu) {
  if (const FrameId list = ListOf(menu)) FrameDestroy(list);
}

// The flag travels in the message's parameter pointer. UiCtlDropMenuButtonProc answers by changing
// its state without notifying the menu, so this cannot loop back into OpenList or DestroyList.
void SetButtonOpen(FrameId button, uintptr_t open) {
  if (button) FrameSendMessage(button, UI_CTL_DROPMENU_BUTTON_MSG_OPEN, reinterpret_cast<void*>(open), nullptr);
}

// Runs when the button reports that it was switched on. The list starts empty; the parent fills it
// in answer to the opened notice, which therefore comes last, when the list is in place.
void OpenList(FrameId menu) {
  const FrameId button = Button(menu);
  // The button's user data is 1 from the list's destruction until the next render message. A press
  // in that time has already switched the button on, so it is switched off again here.
  if (button && FrameGetUserData(button)) {
    // The press that closed the list: it stays closed.
    SetButtonOpen(button, 0);
    return;
  }
  ASSERTMSG(!ListOf(menu), "!FrameGetChild(thisFrame, CTL_LIST_ENTRIES)");
  const FrameId list =
      FrameCreate(menu, UI_CTL_DROPMENU_LIST_STYLES, UI_CTL_DROPMENU_CHILD_LIST, CtlFrameListProc, 0, u"Entries");
  // Creating a frame runs other procedures, which may destroy the menu or the list, so both are
  // checked before either is used again.
  if (!FrameIsValid(menu) || !FrameIsValid(list)) return;
  FrameAddClass(list, UiCtlTipProc, 0);
  FrameSetRectFlags(list, {0, 0}, {0, 0}, LIST_RECT_FLAGS);
  FrameNotifyParent(menu, UI_CTL_DROPMENU_NOTIFY_OPENED, 0, 0);
}

// Needs an open list, so it is meant for the time after the opened notice. The item's procedure
// receives the address of the record's entry part as its create parameter, so the record must stay
// valid while the item is created.
void AddEntry(const FrameMsgHeader* hdr, const UiCtlDropMenuEntry* record, bool enabled) {
  const FrameId list = ListOf(hdr->frameId);
  ASSERTMSG(list, "listFrame");
  ASSERTMSG(record, "entry");
  auto* state = reinterpret_cast<MenuState*>(*hdr->param);
  const FrameProc proc = record->entry.entryProc ? record->entry.entryProc : UiCtlDropMenuEntryProc;
  const FrameId item = CtlFrameListAddItem(list, enabled ? 0 : uint32_t(FRAME_STYLE_DISABLED), state->nextCode++,
                                           proc, reinterpret_cast<uintptr_t>(&record->entry));
  // The value the parent gets back when this entry is chosen; OnNotify reads it from the item's
  // user data.
  if (FrameIsValid(item)) FrameSetUserData(item, record->value);
}

void AddSeparator(const FrameMsgHeader* hdr, void* reply) {
  const FrameId list = ListOf(hdr->frameId);
  ASSERTMSG(list, "listFrame");
  auto* state = reinterpret_cast<MenuState*>(*hdr->param);
  // The add-separator message uses its reply pointer as an input: it carries a frame procedure to
  // use in place of the plain separator, or null.
  const FrameProc proc = reply ? reinterpret_cast<FrameProc>(reply) : UiCtlSeparatorProc;
  CtlFrameListAddItem(list, 0, state->nextCode++, proc, 0);
}

void OnNotify(FrameId id, const FrameNotifyRecord* rec) {
  if (rec->childCode == UI_CTL_DROPMENU_CHILD_BUTTON) {
    if (rec->code == UI_CTL_DROPMENU_BUTTON_NOTIFY_CLOSED) DestroyList(id);
    if (rec->code == UI_CTL_DROPMENU_BUTTON_NOTIFY_OPENED) OpenList(id);
    return;
  }
  if (rec->childCode != UI_CTL_DROPMENU_CHILD_LIST) return;
  // Reached for each way the list can go: a press on the button, a chosen entry, the menu being
  // disabled or a destruction from elsewhere.
  if (rec->code == FRAME_NOTIFY_DESTROYING) {
    if (const FrameId button = Button(id)) {
      // Mark the button and ask for the next render message, which clears the mark. Without it, if
      // the press on the button is itself what closed the list, that same press would open it
      // again.
      FrameSetUserData(button, 1);
      FrameRegisterMessage(id, FRAME_MSG_RENDER);
      SetButtonOpen(button, 0);
    }
  } else if (rec->code == CTL_FRAMELIST_NOTIFY_ITEM) {
    const auto* item = reinterpret_cast<const FrameNotifyRecord*>(rec->value1);
    // The list wraps the item's own notification in value1. Only the notice an entry sends on a
    // completed click counts as a choice.
    if (!item || item->code != FRAME_NOTIFY_EX) return;
    // The value has to be read first, because destroying the list destroys the item that holds it.
    // The parent is told last, when the menu is already closed, so it may open or destroy things
    // freely.
    const uintptr_t value = FrameGetUserData(item->childId);
    DestroyList(id);
    if (FrameIsValid(id)) FrameNotifyParent(id, UI_CTL_DROPMENU_NOTIFY_CHOSEN, value, 0);
  }
}

}  // namespace

// The frame's word holds the MenuState from create to destroy. Add messages read it and need an
// open list, while refill and set-element do nothing when the list or the button is absent.
uintptr_t UiCtlDropMenuProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* create = reinterpret_cast<const UiCtlDropMenuCreate*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(create, "msg.createParam");
      *hdr->param = reinterpret_cast<uintptr_t>(new MenuState());
      // The button's procedure and parameter come from the caller's record, so a menu can use its
      // own button as long as it sends the opened and closed notices and takes the open message.
      FrameCreate(id, UI_CTL_DROPMENU_BUTTON_STYLES, UI_CTL_DROPMENU_CHILD_BUTTON, create->buttonProc,
                  create->buttonParam, u"Button");
      return 0;
    }
    case FRAME_MSG_DESTROY:
      delete reinterpret_cast<MenuState*>(*hdr->param);
      *hdr->param = 0;
      return 0;
    case FRAME_MSG_ENABLE: {
      const bool enabled = param != nullptr;
      // A disabled menu cannot stay open: the list goes before the button is disabled.
      if (!enabled) DestroyList(id);
      if (const FrameId button = Button(id)) FrameEnable(button, enabled ? 1 : 0);
      return 0;
    }
    case FRAME_MSG_NOTIFY:
      OnNotify(id, static_cast<const FrameNotifyRecord*>(param));
      return 0;
    case FRAME_MSG_MEASURE: {
      const auto* msg = static_cast<const FrameMsgMeasure*>(param);
      // The menu is as large as its button. The list is left out of the measure, so opening it
      // does not change the menu's size.
      if (const FrameId button = Button(id); button && msg->result) {
        FrameRect r{0, 0, msg->width, msg->height};
        Vec2 occupied{};
        FrameMarginsMeasure(button, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &r, &occupied, nullptr);
        *msg->result = occupied;
      }
      return 0;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
      if (const FrameId button = Button(id)) {
        FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
        FrameSetMargins(button, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &r, nullptr);
      }
      return 0;
    }
    case FRAME_MSG_RENDER:
      // A render has passed since the list went, so the next press may open the menu again.
      // Unregistering makes this happen once for each closing.
      if (const FrameId button = Button(id)) FrameSetUserData(button, 0);
      FrameUnregisterMessage(id, FRAME_MSG_RENDER);
      return 0;
    case UI_CTL_DROPMENU_MSG_ADD:
      AddEntry(hdr, static_cast<const UiCtlDropMenuEntry*>(param), true);
      return 0;
    case UI_CTL_DROPMENU_MSG_ADD_DISABLED:
      AddEntry(hdr, static_cast<const UiCtlDropMenuEntry*>(param), false);
      return 0;
    case UI_CTL_DROPMENU_MSG_ADD_SEPARATOR:
      AddSeparator(hdr, reply);
      return 0;
    case UI_CTL_DROPMENU_MSG_GET_BUTTON: {
      const FrameId button = Button(id);
      ASSERTMSG(button, "buttonFrameId");
      ASSERTMSG(param, "out");
      *static_cast<FrameId*>(param) = button;
      return 0;
    }
    case UI_CTL_DROPMENU_MSG_REFILL:
      // Empties the open list and repeats the opened notice, so the parent fills it by the same
      // path as on opening. A closed menu needs nothing, as its next opening starts with a new
      // list.
      if (const FrameId list = ListOf(id)) {
        CtlFrameListClear(list);
        FrameNotifyParent(id, UI_CTL_DROPMENU_NOTIFY_OPENED, 0, 0);
      }
      return 0;
    case UI_CTL_DROPMENU_MSG_SET_ELEMENT:
      if (const FrameId button = Button(id)) FrameSendMessage(button, UI_CTL_DROPMENU_BUTTON_MSG_ELEMENT, param, nullptr);
      return 0;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// The toggle button

namespace {

constexpr uint32_t HOVER = 0x1, OPEN = 0x2;

// The button keeps its own open bit and reports each change made by a press; the menu corrects the
// bit by message when the list closes or may not open.
class DropMenuButton : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    if (FrameTestStyles(m_frameId, UI_CTL_DROPMENU_BUTTON_STYLE_BARE)) FrameSetMouseFlags(m_frameId, 0, ~0u);
    // The create parameter points to a word that holds the record's address, and the record's
    // first word is the element to show. If either pointer is null, the element is 0.
    const auto* record = createParam ? reinterpret_cast<const uintptr_t*>(*createParam) : nullptr;
    m_element = record ? record[0] : 0;
  }

  // Each bit of the invalid mask stands for one layer. A closed button under the pointer draws
  // elements 2, 5 and 3; an open one draws 1 and 4, since the hover element is left out while
  // open. The bare style drops the background, 1 or 2.
  void OnPaint(const FrameMsgPaint* msg) override {
    const FrameId id = m_frameId;
    const bool open = m_state & OPEN;
    const FrameRect& r = msg->frameRect;
    if ((msg->invalid & 0x1) && !FrameTestStyles(id, UI_CTL_DROPMENU_BUTTON_STYLE_BARE))
      FrameDrawElement(id, open ? 1 : 2, 0, r, 0, nullptr);
    if (msg->invalid & 0x2) FrameDrawElement(id, open ? 4 : 5, m_element, r, 1, nullptr);
    if ((msg->invalid & 0x4) && !open && ((m_state & HOVER) || FrameIsMouseOver(id)))
      FrameDrawElement(id, 3, 0, r, 2, nullptr);
  }

  void OnMouseDown(const FrameMsgMouse* msg) override {
    if (msg->button != FRAME_MOUSE_BUTTON_LEFT) return;
    // The bit changes before the notice because the menu may answer with an open message of 0
    // during the call; changing it afterwards would undo that answer.
    m_state ^= OPEN;
    FrameInvalidate(m_frameId);
    FrameNotifyParent(m_frameId,
                      (m_state & OPEN) ? UI_CTL_DROPMENU_BUTTON_NOTIFY_OPENED : UI_CTL_DROPMENU_BUTTON_NOTIFY_CLOSED,
                      0, 0);
  }

  void OnMouseHover(uintptr_t over) override { Set(HOVER, over != 0); }

  // Square, with the side limited by the tighter dimension and the maximum: offered 30 by 20 with
  // a maximum above 20, it takes 20 by 20.
  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    const float side = std::min({msg->width, msg->height, UI_CTL_DROPMENU_BUTTON_MAX});
    *msg->result = {side, side};
  }

  void Set(uint32_t bit, bool on) {
    m_state = on ? (m_state | bit) : (m_state & ~bit);
    FrameInvalidate(m_frameId);
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
    // One range test picks out the button's messages, so the element message's id must lie between
    // those of hover and open to be handled below.
    if (hdr->msgId < UI_CTL_DROPMENU_BUTTON_MSG_HOVER || hdr->msgId > UI_CTL_DROPMENU_BUTTON_MSG_OPEN) return false;
    *result = 0;
    // Without an instance in the frame's word there is nothing to update; the message still counts
    // as handled, with result 0.
    if (!hdr->param || !*hdr->param) return true;
    auto* self = UiCtlInstanceGet<DropMenuButton>(hdr);
    const uintptr_t value = reinterpret_cast<uintptr_t>(param);
    if (hdr->msgId == UI_CTL_DROPMENU_BUTTON_MSG_HOVER) self->Set(HOVER, value != 0);
    if (hdr->msgId == UI_CTL_DROPMENU_BUTTON_MSG_OPEN) self->Set(OPEN, value != 0);
    if (hdr->msgId == UI_CTL_DROPMENU_BUTTON_MSG_ELEMENT) {
      self->m_element = value;
      FrameInvalidate(self->m_frameId);
    }
    return true;
  }

  uint32_t m_state = 0;
  uintptr_t m_element = 0;
};

// ---------------------------------------------------------------------------
// The entry

constexpr uint32_t ICON_STYLES = 0x1300, TEXT_STYLES = 0xa0200;
constexpr uint32_t TEXT_EFFECT_FLAGS = 64;
constexpr FrameMsgInsets ENTRY_INSETS{0, 2, 0, 2};
constexpr float EDGE_SHRINK = 2, ICON_GAP = 4;
// Edge bits for FrameMarginsShrink: 12 is left (4) and right (8) together, so EDGE_SHRINK comes
// off both sides, while the icon's gap comes off the left only.
constexpr uint32_t EDGES_SIDES = 12, EDGE_LEFT = 4;
constexpr uint32_t ICON_MARGINS = 0x86, TEXT_MARGINS = 0x60;
// Measured, the text takes its own size beside the icon: its placement
// fills whatever room it is given, which would make an entry as big as the
// room offered, and its width adds to the icon's.
constexpr uint32_t TEXT_MEASURE_MARGINS = FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_ADVANCE_X;

// An entry is an optional icon and a text side by side. It holds no state of its own: colours and
// highlight are worked out from the frame's enabled and mouse-over state whenever either changes.
class DropMenuEntry : public UiCtlInstance {
 public:
  FrameId Icon() const { return FrameGetChild(m_frameId, UI_CTL_DROPMENU_ENTRY_CHILD_ICON); }
  FrameId Text() const { return FrameGetChild(m_frameId, UI_CTL_DROPMENU_ENTRY_CHILD_TEXT); }

  void OnCreate(const uintptr_t* createParam) override {
    const FrameId id = m_frameId;
    const auto* p = createParam ? reinterpret_cast<const UiCtlDropMenuEntryParam*>(*createParam) : nullptr;
    ASSERTMSG(p, "msg.createParam");
    if (p->iconProc) {
      FrameCreate(id, ICON_STYLES, UI_CTL_DROPMENU_ENTRY_CHILD_ICON, p->iconProc, p->iconParam, u"Icon");
      // Creating a child may end with this frame destroyed, and the instance with it, so validity
      // is checked before any further use. The colours come last because they are sent to the
      // children.
      if (!FrameIsValid(id)) return;
    }
    const FrameId text = FrameCreate(id, TEXT_STYLES, UI_CTL_DROPMENU_ENTRY_CHILD_TEXT, CtlTextProc,
                                     reinterpret_cast<uintptr_t>(p->text), u"Text");
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(text)) CtlTextSetEffectFlags(text, TEXT_EFFECT_FLAGS);
    ApplyColors();
  }

  void OnPaint(const FrameMsgPaint* msg) override {
    if ((msg->invalid & 0x1) && FrameIsMouseOver(m_frameId))
      UiArtAddHighlight(m_frameId, msg->frameRect, 0, false, true, nullptr);
  }

  void OnEnable(uintptr_t) override { ApplyColors(); }
  void OnMouseHover(uintptr_t) override {
    ApplyColors();
    FrameInvalidate(m_frameId);
  }
  void OnGetInsets(FrameMsgInsets* insets) override { *insets = ENTRY_INSETS; }

  // The choice is made on release, and only with the pointer still over the entry, so pressing and
  // dragging off chooses nothing. The notice leads the menu to destroy the list and this entry, so
  // nothing may use the instance after it.
  void OnMouseUp(const FrameMsgMouse* msg) override {
    if (msg->button != FRAME_MOUSE_BUTTON_LEFT || !FrameIsEnabled(m_frameId) || !FrameIsMouseOver(m_frameId))
      return;
    FrameNotifyParent(m_frameId, FRAME_NOTIFY_EX, 0, 0);
  }

  // Must divide the width as OnMeasure counts it: 2 units off each side, the icon at the left, a
  // gap of 4, and the text in what remains. Without an icon the gap is left out too.
  void OnResized(const FrameMsgRemeasured* msg) override {
    FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
    FrameMarginsShrink(EDGE_SHRINK, EDGES_SIDES, &r);
    if (const FrameId icon = Icon()) {
      FrameSetMargins(icon, ICON_MARGINS, &r, nullptr);
      FrameMarginsShrink(ICON_GAP, EDGE_LEFT, &r);
    }
    if (const FrameId text = Text()) FrameSetMargins(text, TEXT_MARGINS, &r, nullptr);
  }

  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    FrameRect r{0, 0, msg->width, msg->height};
    Vec2 occupied{};
    FrameMarginsShrink(EDGE_SHRINK, EDGES_SIDES, &r);
    if (const FrameId icon = Icon()) {
      FrameMarginsMeasure(icon, ICON_MARGINS, &r, &occupied, nullptr);
      FrameMarginsAdvance(ICON_GAP, ICON_MARGINS, &r, &occupied);
    }
    if (const FrameId text = Text()) FrameMarginsMeasure(text, TEXT_MEASURE_MARGINS, &r, &occupied, nullptr);
    // Adds back the side shrink taken off the rect above. With an icon 16 wide and a text 50 wide
    // the entry asks for 2 + 16 + 4 + 50 + 2 = 74.
    occupied.x += 2 * EDGE_SHRINK;
    *msg->result = occupied;
  }

 private:
  // Called after creation and on each enable or hover change. The icon is told it is hot only when
  // the entry is both enabled and hovered, so a disabled entry does not light up.
  void ApplyColors() {
    const FrameId id = m_frameId;
    const bool enabled = FrameIsEnabled(id), hovered = FrameIsMouseOver(id);
    if (const FrameId text = Text()) {
      const uint32_t color = UiCtlDropMenuEntryColor(enabled, hovered);
      CtlTextSetColor(text, &color);
    }
    if (const FrameId icon = Icon())
      FrameSendMessage(icon, UI_CTL_DROPMENU_ICON_MSG_HOT, reinterpret_cast<void*>(uintptr_t(enabled && hovered)),
                       nullptr);
  }
};

}  // namespace

uintptr_t UiCtlDropMenuButtonProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<DropMenuButton>(hdr, param, reply);
}

uintptr_t UiCtlDropMenuEntryProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<DropMenuEntry>(hdr, param, reply);
}

// Disabled wins over hovered, so a disabled entry keeps its colour under the pointer.
uint32_t UiCtlDropMenuEntryColor(bool enabled, bool hovered) {
  return !enabled ? UI_CTL_DROPMENU_TEXT_DISABLED : hovered ? UI_CTL_DROPMENU_TEXT_HOVERED : UI_CTL_DROPMENU_TEXT_COLOR;
}

// ---------------------------------------------------------------------------
// The separator

namespace {

// A quarter turn anticlockwise about the origin, then to the vertical rect's
// bottom right corner: the horizontal model built along x over [0, length]
// and across y over [0, thickness] covers the rect, its length upward.
void TurnUpright(HGrModel model, const FrameRect& r) {
  // The rows give x' = r.x1 - y and y' = r.y0 + x. For a rect from (10, 20) to (13, 120), model
  // point (0, 0) lands on (13, 20) and (100, 3) on (10, 120).
  const float row0[4] = {0, -1, 0, r.x1};
  const float row1[4] = {1, 0, 0, r.y0};
  const float row2[4] = {0, 0, 1, 0};
  // The turn is built on a pushed identity matrix, so it neither picks up the current world
  // transform nor leaks into later drawing.
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
  GrModelSetWorldTransform(model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// The separator's model over the horizontal rect h.
HGrModel AddSeparatorModel(FrameId id, uint32_t styles, FrameRect h) {
  wchar path[FILE_ID_MAX_PATH];
  HGrModel model = nullptr;
  if (styles & UI_CTL_SEPARATOR_BORDER) {
    // The rect is a copy, so the caller's stays as it was. The widening runs along the length; on
    // a vertical separator, turned afterwards, it reaches below and above the rect.
    h.x0 -= UI_CTL_SEPARATOR_WIDEN_BEFORE;
    h.x1 += UI_CTL_SEPARATOR_WIDEN_AFTER;
    FileIdToPath(UI_CTL_SEPARATOR_ART_BORDER, path);
    const float c = UI_CTL_SEPARATOR_BORDER_CORNER;
    FrameContentAddArtBorder(id, h, FrameBorderCorners{c, c, c, c}, path, UI_CTL_SEPARATOR_BORDER_DIMS,
                             UI_CTL_ART_TEX_OP, UI_CTL_ART_LAYER_VALUE, 0, &model);
  } else {
    FileIdToPath((styles & UI_CTL_SEPARATOR_ALT) ? UI_CTL_SEPARATOR_ART_ALT : UI_CTL_SEPARATOR_ART, path);
    FrameContentAddArt(id, h, path, UI_CTL_SEPARATOR_LINE_ART_DIMS, {0, 0}, UI_CTL_SEPARATOR_LINE_CUT,
                       UI_CTL_ART_TEX_OP, UI_CTL_ART_LAYER_VALUE, 0, &model);
  }
  return model;
}

}  // namespace

uintptr_t UiCtlSeparatorProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  const bool vertical = hdr->styles & UI_CTL_SEPARATOR_VERTICAL;
  const bool bordered = hdr->styles & UI_CTL_SEPARATOR_BORDER;
  const float pixel = FrameGetPixelSize();
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      FrameSetMouseFlags(id, 0, ~0u);
      break;
    case FRAME_MSG_PAINT: {
      const auto* msg = static_cast<const FrameMsgPaint*>(param);
      if (!(msg->invalid & 0x1)) break;
      // The line over the client rect (its insets are the room round it); a
      // vertical separator is the horizontal one turned upright.
      const FrameRect& r = msg->clientRect;
      // Swaps the sides and moves the origin to 0, as TurnUpright expects: a client rect from (10,
      // 20) to (13, 120) becomes 100 long and 3 thick.
      const FrameRect h = vertical ? FrameRect{0, 0, r.y1 - r.y0, r.x1 - r.x0} : r;
      if (HGrModel model = AddSeparatorModel(id, hdr->styles, h)) {
        if (vertical) TurnUpright(model, r);
        // The model handle returned by the add call is owned here and must be closed once the
        // transform is set, or each paint would leak one.
        HandleClose(model);
      }
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      const auto* msg = static_cast<const FrameMsgMeasure*>(param);
      if (!msg->result) return 0;
      // Thickness is counted in screen pixels, so the line stays one pixel thick at any interface
      // scale.
      const float thickness = (bordered ? UI_CTL_SEPARATOR_BORDER_PIXELS : 1) * pixel;
      // Along its length it claims nothing: it stretches over what its list
      // or window gives it, and a list sized to its items stays as wide as
      // its entries.
      *msg->result = vertical ? Vec2{thickness, 0} : Vec2{0, thickness};
      return 0;
    }
    case FRAME_MSG_INSETS: {
      if (!reply) return 0;
      FrameMsgInsets insets{0, 0, 0, 0};
      // Room across the line only, also in pixels: a plain horizontal separator has 3 below and 4
      // above, which with its 1 pixel line makes 8. A bordered one gets no insets.
      if (!bordered)
        insets = vertical ? FrameMsgInsets{3 * pixel, 0, 3 * pixel, 0} : FrameMsgInsets{0, 3 * pixel, 0, 4 * pixel};
      *static_cast<FrameMsgInsets*>(reply) = insets;
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
