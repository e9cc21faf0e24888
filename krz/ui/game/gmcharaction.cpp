// The character action menu (see gmcharaction.h).
#include "krz/ui/game/gmcharaction.h"

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/uiart.h"

namespace {

// Runs a button that opens a list of character actions as its child 0 and tells its parent which
// one was chosen. An action can be picked by clicking an entry or by pressing the button, dragging
// onto an entry and releasing; both paths end in Choose. The existence of the child menu is the
// sole record of being open, and its destruction unchecks the button by whatever route it closes.
// Each entry's child code is its action number, which links mask bits, text table, hit test and
// notifications. Notifying the parent may destroy the button, so validity is checked again before
// its state is used.
constexpr uint32_t kActionTexts[GM_CHAR_ACTIONS] = {443, 439, 440, 441, 442, 445};
constexpr uint32_t kButtonClassStyles = 0x38000;
constexpr uint32_t kNoParamStyle = FRAME_STYLE_DISABLED;
// Limits the mask to known actions, so stray higher bits do not open an empty menu.
constexpr uint32_t kActionMask = (1u << GM_CHAR_ACTIONS) - 1;
// Kept squared to avoid a root: a move of 3 by 3 gives 18 and starts a drag, 2 by 3 gives 13 and
// does not.
constexpr float kDragThresholdSq = 4.0f * 4.0f;
constexpr uint32_t kEntryTextStyles = 0x20280;
constexpr uint32_t kEntryTextEffects = 16;
constexpr FrameMsgInsets kEntryInsets{1, 0, 1, 2};
constexpr uint32_t kEntryPaintLayer = 5;
constexpr uint32_t kEntryPaintMask = 1u << kEntryPaintLayer;

// Owned by the button's frame through the message parameter: allocated on create and deleted on
// destroy. The highlighted field tracks the entry lit by dragging; plain hovering is handled
// inside the entries.
struct CharAction {
  uint32_t highlighted = GM_CHAR_ACTION_NONE;
  FrameId frame = 0;
  uint32_t mask = 0;
  Vec2 press{0, 0};
  bool dragging = false;
  wchar name[GM_CHAR_ACTION_NAME_CHARS] = {};
};

struct Entry {
  FrameId frame = 0;
  uint32_t flags = 0;  // bit 0: highlighted
};

// Yields zero while the menu is closed, so callers can use the result as the open test.
FrameId Menu(FrameId id) { return FrameGetChild(id, 0); }

void OpenMenu(FrameId id, CharAction* state) {
  const FrameId menu = FrameCreate(id, GM_CHAR_ACTION_MENU_STYLES, 0, CtlFrameListProc, 0, nullptr);
  FrameAddClass(menu, UiCtlTipProc, 0);
  for (uint32_t action = 0; action < GM_CHAR_ACTIONS; ++action) {
    if (!(state->mask & (1u << action))) continue;
    // Lives on the stack of this loop pass. The entry must read it during its creation and may not
    // keep the pointer; it builds its text right there.
    const GmCharActionEntryCreate create{action, state->name};
    CtlFrameListAddRecord record{0, int32_t(action), GmCharActionEntryProc,
                                 reinterpret_cast<uintptr_t>(&create)};
    FrameSendMessage(menu, CTL_FRAMELIST_MSG_ADD_ITEM, &record, nullptr);
  }
  // The entries are new and unlit, so a value left from an earlier menu would make Highlight skip
  // the first entry or address the wrong one.
  state->highlighted = GM_CHAR_ACTION_NONE;
  FrameUpdateLayout(id);
}

// The action of the menu's entry under the point (the button's
// coordinates), left and bottom edges inside; GM_CHAR_ACTION_NONE for none.
uint32_t HitTest(FrameId id, Vec2 point) {
  const FrameId menu = Menu(id);
  ASSERTMSG(menu, "menu");
  for (FrameId item = FrameGetRelative(menu, FRAME_REL_FIRST_CHILD, 0); item;
       item = FrameGetRelative(menu, FRAME_REL_NEXT_SIBLING, item)) {
    const int32_t code = FrameGetChildCode(item);
    // Children with other codes and hidden entries are passed over, so the result can index the
    // action table directly.
    if (code < 0 || uint32_t(code) >= GM_CHAR_ACTIONS || !FrameIsShown(item)) continue;
    Vec2 local{0, 0}, size{0, 0};
    FrameMapPoint(&local, id, point, item);
    FrameGetGeometry(item, nullptr, &size, nullptr, nullptr);
    if (local.x >= 0 && local.x < size.x && local.y >= 0 && local.y < size.y) return uint32_t(code);
  }
  return GM_CHAR_ACTION_NONE;
}

void Highlight(FrameId id, CharAction* state, uint32_t action) {
  // Mouse moves arrive constantly during a drag; stopping here avoids recolouring and repainting
  // while the pointer stays on one entry.
  if (action == state->highlighted) return;
  const FrameId menu = Menu(id);
  if (state->highlighted < GM_CHAR_ACTIONS)
    if (const FrameId old = FrameGetChild(menu, int32_t(state->highlighted)))
      FrameSendMessage(old, GM_CHAR_ACTION_ENTRY_MSG_HIGHLIGHT, reinterpret_cast<void*>(uintptr_t(0)), nullptr);
  state->highlighted = action;
  if (action < GM_CHAR_ACTIONS)
    if (const FrameId entry = FrameGetChild(menu, int32_t(action)))
      FrameSendMessage(entry, GM_CHAR_ACTION_ENTRY_MSG_HIGHLIGHT, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
}

// Reports the action and closes the menu.
void Choose(FrameId id, uint32_t action) {
  // The parent's handler may destroy the button or close the menu itself, so both are looked up
  // again afterwards. Callers must likewise check the button before touching its state.
  FrameNotifyParent(id, GM_CHAR_ACTION_NOTIFY_CHOSEN, action, 0);
  if (FrameIsValid(id))
    if (const FrameId menu = Menu(id)) FrameDestroy(menu);
}

void EntrySetHighlight(FrameId id, Entry* entry, bool on) {
  // The flag is read by the paint step, while the text colour has to be set directly on the child;
  // the layer is then invalidated so the background follows.
  entry->flags = on ? (entry->flags | 1u) : (entry->flags & ~1u);
  const uint32_t color = on ? GM_CHAR_ACTION_COLOR_HIGHLIGHT : GM_CHAR_ACTION_COLOR;
  if (const FrameId text = FrameGetChild(id, 0)) CtlTextSetColor(text, &color);
  FrameInvalidateLayers(id, kEntryPaintMask);
}

}  // namespace

uint32_t GmCharActionText(uint32_t action) {
  ASSERTMSG(action < GM_CHAR_ACTIONS, "createParam.action < CHAR_ACTIONS");
  return kActionTexts[action];
}

uintptr_t GmCharActionProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  auto* state = hdr->param ? reinterpret_cast<CharAction*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->styles |= kButtonClassStyles;
      // Without create data there is no name and no mask, so the button starts out disabled.
      if (!info->createParam) *info->styles |= kNoParamStyle;
      *info->baseProc = UiCtlBtnProc;
      *info->baseParam = 0;  // the caption is the name, set once made
      break;
    }
    case FRAME_MSG_CREATE: {
      state = new CharAction{};
      state->frame = id;
      *hdr->param = reinterpret_cast<uintptr_t>(state);
      // Absent create data leaves the mask at zero and the name empty. The name is copied, with
      // its length bounded, because menus are built from it long after this message.
      if (const auto* create = reinterpret_cast<const GmCharActionCreate*>(*static_cast<const uintptr_t*>(param))) {
        state->mask = create->mask;
        StrCopy(state->name, create->name, GM_CHAR_ACTION_NAME_CHARS);
      }
      break;
    }
    case FRAME_MSG_CREATED:
      if (state) CtlBtnSetLiteralText(id, state->name);
      break;
    case FRAME_MSG_DESTROY:
      delete state;
      *hdr->param = 0;
      state = nullptr;
      break;
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if (!state || !mouse || mouse->button != FRAME_MOUSE_BUTTON_LEFT) break;
      // The button's own press first (it checks or un-checks itself).
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      // The default handling can destroy the frame, and the state with it, so nothing may be
      // touched before this check.
      if (!FrameIsValid(id)) return result;
      // A second press closes an open menu. With no permitted action neither branch applies, and
      // the button is unchecked below.
      if (const FrameId menu = Menu(id))
        FrameDestroy(menu);
      else if (state->mask & kActionMask)
        OpenMenu(id, state);
      if (!FrameIsValid(id)) return result;
      if (!Menu(id)) CtlBtnSetChecked(id, false);
      state->press = {mouse->x, mouse->y};
      state->dragging = false;
      // The default handling has already run above; leaving through break would run it a second
      // time.
      return result;
    }
    case FRAME_MSG_MOUSE_MOVE: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if (!state || !mouse || !(mouse->buttonState & 1u) || !Menu(id)) break;
      const float dx = mouse->x - state->press.x, dy = mouse->y - state->press.y;
      // Once a drag has begun it continues even if the pointer returns near the press point, so
      // highlighting stays live until release.
      if (state->dragging || dx * dx + dy * dy >= kDragThresholdSq) {
        Highlight(id, state, HitTest(id, {mouse->x, mouse->y}));
        state->dragging = true;
      }
      break;
    }
    case FRAME_MSG_MOUSE_UP: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      // A release without a drag goes to the default handling and leaves the menu open, so an
      // entry can then be clicked.
      if (!state || !mouse || !state->dragging || !Menu(id)) break;
      state->dragging = false;
      const uint32_t action = HitTest(id, {mouse->x, mouse->y});
      // Releasing away from the entries ends the drag but keeps the menu open.
      if (action < GM_CHAR_ACTIONS) {
        Choose(id, action);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      // Matching the frame as well as the code ignores a menu that is no longer the current one.
      if (!n || n->childCode != 0 || n->childId != Menu(id)) break;
      if (n->code == FRAME_NOTIFY_DESTROYING) {
        CtlBtnSetChecked(id, false);
        return 0;
      }
      // The menu's measured size changed (an entry's text arrived after the
      // menu was placed): place it again, or entries beyond its old rect stay
      // clipped away and out of reach of the mouse.
      if (n->code == FRAME_NOTIFY_SIZE) {
        FrameUpdateLayout(id);
        return 0;
      }
      if (n->code == CTL_FRAMELIST_NOTIFY_ITEM && n->value1) {
        // The list wraps the entry's own notification in its value. The inner child code is the
        // action, which is why the entry sends none itself.
        const auto* item = reinterpret_cast<const FrameNotifyRecord*>(n->value1);
        if (item->code == GM_CHAR_ACTION_ENTRY_NOTIFY_CLICKED && item->childCode >= 0 &&
            uint32_t(item->childCode) < GM_CHAR_ACTIONS)
          Choose(id, uint32_t(item->childCode));
        return 0;
      }
      break;
    }
    case FRAME_MSG_REMEASURED:
      if (const FrameId menu = Menu(id)) {
        // Measured without limits so the menu takes its natural size instead of being squeezed
        // into the button, then placed directly against the button at an offset of its full
        // height.
        const Vec2 size = FrameCalcSize(menu, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
        FrameSetRect(menu, {0, -size.y}, size);
      }
      break;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t GmCharActionEntryProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  auto* entry = hdr->param ? reinterpret_cast<Entry*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* create = reinterpret_cast<const GmCharActionEntryCreate*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(create, "createParam");
      const uint32_t textId = GmCharActionText(create->action);
      entry = new Entry{};
      entry->frame = id;
      *hdr->param = reinterpret_cast<uintptr_t>(entry);
      // The character name fills the text's literal parameter; a null name becomes an empty
      // string.
      const wchar* coded = TextEncodeParams(textId, TEXT_PARAM_LITERAL_1, create->name ? create->name : u"", 0);
      const FrameId text = FrameCreate(id, kEntryTextStyles, 0, CtlTextProc, reinterpret_cast<uintptr_t>(coded), nullptr);
      ASSERTMSG(text, "descText");
      CtlTextSetEffectFlags(text, kEntryTextEffects);
      const uint32_t color = GM_CHAR_ACTION_COLOR;
      CtlTextSetColor(text, &color);
      FrameInvalidateLayers(id, kEntryPaintMask);
      break;
    }
    case FRAME_MSG_DESTROY:
      delete entry;
      *hdr->param = 0;
      entry = nullptr;
      break;
    case FRAME_MSG_INSETS:
      if (reply) *static_cast<FrameMsgInsets*>(reply) = kEntryInsets;
      return 0;
    case FRAME_MSG_MOUSE_OVER:
      // Hovering lights the entry and still reaches the default handling, whereas the button's own
      // highlight message ends here. Both share one flag, so the latest message wins.
      if (entry) EntrySetHighlight(id, entry, reinterpret_cast<uintptr_t>(param) != 0);
      break;
    case GM_CHAR_ACTION_ENTRY_MSG_HIGHLIGHT:
      if (entry) EntrySetHighlight(id, entry, reinterpret_cast<uintptr_t>(param) != 0);
      return 0;
    case FRAME_MSG_MOUSE_UP: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if (mouse && mouse->button == FRAME_MOUSE_BUTTON_LEFT) {
        // The choice closes the menu and with it this entry, so the handler returns at once
        // without touching its state or calling the default.
        FrameNotifyParent(id, GM_CHAR_ACTION_ENTRY_NOTIFY_CLICKED, 0, 0);
        return 0;
      }
      break;
    }
    case FRAME_MSG_PAINT: {
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      // Drawn just when its layer is due for repainting, so updates to other layers do not add the
      // highlight again.
      if (entry && paint && (paint->invalid & kEntryPaintMask))
        UiArtAddHighlight(id, paint->frameRect, kEntryPaintLayer, false, entry->flags & 1u, nullptr);
      return result;
    }
    case FRAME_MSG_MEASURE: {
      FrameDefProc(hdr, param, reply);
      auto* measure = static_cast<FrameMsgMeasure*>(param);
      const FrameId text = FrameGetChild(id, 0);
      ASSERTMSG(text, "descText");
      // Replaces whatever the default handling measured with the size of the text, so the menu
      // grows to fit its captions.
      if (measure && measure->result) *measure->result = FrameCalcSize(text, {measure->width, measure->height});
      return 0;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
      if (const FrameId text = FrameGetChild(id, 0)) FrameSetRect(text, {0, 0}, {msg->clientWidth, msg->clientHeight});
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
