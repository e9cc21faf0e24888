// The start menu: the bar, its popup and the popup's entries (see
// gmstartmenu.h).
#include "krz/ui/game/gmstartmenu.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlmodelview.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "krz/const/constfmt.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldropmenu.h"
#include "krz/ui/game/controls/selectionframe.h"
#include "krz/ui/game/gmstartmenubase.h"
#include "krz/ui/game/gmstartmenuicon.h"

// Runs the start menu as three nested frame procedures: a bar button, the popup it opens as its
// child 0, and an entry for each visible item. A choice made on an entry, or by pressing the bar
// and dragging into the popup, becomes a notification that climbs from popup to bar, and the bar
// checks it, tells its own parent and closes the popup. Each procedure keeps a heap object in its
// frame's param word, made on create and deleted on destroy, so code after a notification must
// check the frame before touching that object. The table below sets the creation order, with
// GM_START_MENU_NO_ITEM standing for a separator.
constexpr uint32_t s_startMenuOrder[GM_START_MENU_ORDER_ENTRIES] = {
    3,  12, 6, GM_START_MENU_NO_ITEM, 16, 13, 14, 5, 4, GM_START_MENU_NO_ITEM,
    10, 11, 9, 8, GM_START_MENU_NO_ITEM, 15, 2, 0, 7, 1};

namespace {

// The path lives inside the object, so it is valid only as long as the ArtPath itself; callers
// keep a named local across the call that uses it.
struct ArtPath {
  explicit ArtPath(uint32_t fileId) { FileIdToPath(fileId, path); }
  wchar path[FILE_ID_MAX_PATH];
};

// Squared, so the distance test needs no square root: a move of (3, 3) gives 18 and starts a drag,
// while (3, 2) gives 13 and does not.
constexpr float kDragThresholdSq = 4.0f * 4.0f;

// --- the bar

constexpr uint32_t kBarCaption = 842;
constexpr uint32_t kBarClassStyles = 0x38000;
constexpr float kBarWidth = 84, kBarHeight = 21;
constexpr ImgDims kBarImage{128, 27}, kBarArt{128, 128};
constexpr uint32_t kBarImages = 4;
constexpr uint32_t kBarTexOp = 7;
constexpr float kBarImageLength = 128, kBarImageGrow = 6;
constexpr int32_t kBarTextStyle = 7;
constexpr uint32_t kBarMeasureFlags = 64;
constexpr float kBarCaptionEdge = 9, kBarCaptionInset = 22;
constexpr uint32_t kBarCaptionColor = 0xFFF0F0F0;
constexpr uint32_t kBarCaptionLayer = 6;

// State of one bar frame; press and dragging describe the current left-button gesture and are
// reset by the next press.
struct Bar {
  FrameId frame = 0;
  Vec2 press{0, 0};
  bool dragging = false;
  // True while the bar's y is less than half its parent's height; it picks the end at which the
  // image and the caption are anchored.
  bool upperHalf = false;
};

// Shared by the bars and valid only between class register and class unregister; drawing asserts
// that it is there.
HFrameImageList sm_imageList = nullptr;
// An empty first character means not loaded yet. Once filled, the text is kept and not looked up
// again.
wchar s_barCaption[16] = {};

const wchar* BarCaption() {
  if (!s_barCaption[0]) StrCopy(s_barCaption, TextEncode(kBarCaption), 16);
  return s_barCaption;
}

// The existence of child 0 is the menu's open state; no separate flag is kept, and 0 means closed.
FrameId Popup(FrameId bar) { return FrameGetChild(bar, 0); }

void DestroyPopup(FrameId bar) {
  if (const FrameId popup = Popup(bar)) FrameDestroy(popup);
}

// The bar is checked again after opening, because its checked state may be set only while the
// frame still exists.
void OpenPopup(FrameId bar) {
  GmStartMenuOpenPopup(bar);
  if (FrameIsValid(bar)) CtlBtnSetChecked(bar, true);
}

void BarDrawBackground(FrameId id, const Bar& bar, FrameDrawElementRecord* record) {
  ASSERTMSG(sm_imageList, "sm_imageList");
  const bool down = CtlBtnIsPushed(id) || CtlBtnGetChecked(id);
  const bool hot = FrameIsMouseOver(id) || FrameHasFocus(id);
  const FrameRect& r = record->rect;
  // Image sizes are given for a bar 21 high and scale with the real height. At 21 the scale is 1,
  // so the image grows 3 above and below to 27 and is 128 long; on a bar 84 wide it runs 44 past
  // the end opposite its anchor.
  const float scale = (r.y1 - r.y0) / kBarHeight;
  const float grow = kBarImageGrow * scale * 0.5f, length = kBarImageLength * scale;
  const FrameRect rect = bar.upperHalf ? FrameRect{r.x0, r.y0 - grow, r.x0 + length, r.y1 + grow}
                                       : FrameRect{r.x1 - length, r.y0 - grow, r.x1, r.y1 + grow};
  FrameContentAddImage(id, rect, sm_imageList, GmStartMenuBarImage(down, hot), record->layer,
                       record->model);
}

void BarDrawCaption(FrameId id, const Bar& bar, const FrameTextRecord& r) {
  // A negative length becomes 0xFFFFFFFF instead of being passed on as a character count.
  const uint32_t length = r.length < 0 ? 0xFFFFFFFF : uint32_t(r.length);
  const Vec2 text = FrameMeasureText(id, r.text, length, r.rect, kBarMeasureFlags, kBarTextStyle, 0, nullptr);
  const float width = r.rect.x1 - r.rect.x0;
  // The inset gives way to long captions. In a width of 84, a text 40 wide leaves 35 and keeps the
  // full 22, while a text 60 wide gets only 84 - 9 - 60 = 15. Beyond 75 the inset turns negative
  // and widens the rect, so that it still equals the text's width.
  const float inset = std::min(kBarCaptionInset, width - kBarCaptionEdge - text.x);
  FrameRect rect = r.rect;
  if (bar.upperHalf) {
    rect.x0 += inset;
    rect.x1 -= kBarCaptionEdge;
  } else {
    rect.x0 += kBarCaptionEdge;
    rect.x1 -= inset;
  }
  FrameContentAddText(id, r.text, length, rect, r.layoutFlags, kBarTextStyle, r.textFlags, kBarCaptionColor,
                      r.params, static_cast<TArray<HGrModel>*>(r.models), kBarCaptionLayer);
}

// Cases that break go on to destroy the popup, and cases that return leave it as it is. The
// popup's own destruction must return, since it is already going away and only the button's
// checked state has to follow.
void BarOnPopupNotify(FrameId id, const FrameNotifyRecord& n) {
  switch (n.code) {
    case FRAME_NOTIFY_DESTROYING:
      CtlBtnSetChecked(id, false);
      return;
    case GM_START_MENU_ENTRY_NOTIFY_DROP: {
      Vec2 point{0, 0};
      // The entry gave the point in the bar's coordinates; here it is moved into those of the
      // bar's parent, which receives the notification. The pointer passed on is to a local, so the
      // receiver must read it during the call.
      FrameMapPoint(&point, id, *reinterpret_cast<const Vec2*>(n.value2), FrameGetParent(id));
      FrameNotifyParent(id, GM_START_MENU_NOTIFY_DROP, n.value1, reinterpret_cast<uintptr_t>(&point));
      break;
    }
    case GM_START_MENU_ENTRY_NOTIFY_CHOSEN:
      // An unknown or disabled item is dropped here and the popup stays open, so entries need not
      // check this before notifying.
      if (n.value1 >= GM_START_MENU_ITEMS || !GmStartMenuIsItemEnabled(uint32_t(n.value1))) return;
      FrameNotifyParent(id, GM_START_MENU_NOTIFY_CHOSEN, n.value1, 0);
      break;
    case GM_START_MENU_ENTRY_NOTIFY_CLOSE:
      break;
    default:
      return;
  }
  // The parent's handler may have destroyed the bar during the notification.
  if (FrameIsValid(id)) DestroyPopup(id);
}

// --- the popup

constexpr uint32_t kPopupChildStyles = 0x300;
// Separators take the codes -16, -15 and so on, which keeps them apart from entries, whose child
// code is their item number. The popup relies on the sign when it forwards notifications.
constexpr int32_t kFirstSeparatorCode = -16;
constexpr float kPopupMinWidth = 180;
constexpr ImgDims kPopupArt{128, 128};
constexpr uint32_t kPopupTexOp = 7;
// Insets for a popup with neither side flag set; PopupSides decides which pairs are swapped.
constexpr FrameMsgInsets kPopupInsets{4, 24, 10, 10};

struct PopupState {
  FrameId frame = 0;
  // Item highlighted through PopupHighlight, or GM_START_MENU_NO_ITEM; hovering directly over an
  // entry does not change it.
  uint32_t highlighted = GM_START_MENU_NO_ITEM;
  uint32_t separators = 0;
};

// Whether the popup's centre lies right of and above its parent's.
void PopupSides(FrameId id, bool* right, bool* above) {
  Vec2 position{0, 0}, size{0, 0}, parentSize{0, 0};
  FrameGetGeometry(id, &position, &size, &parentSize, nullptr);
  // The bar's parent is the reference: the popup lies over the bar.
  const FrameId bar = FrameGetParent(id);
  // The popup's position is relative to the bar, so the bar's own position is added before
  // comparing with the middle of the bar's parent. With the bar at x 900 in a parent 1024 wide and
  // a popup 180 wide at -96, the centre is 900 - 96 + 90 = 894, beyond 512, so right is true.
  Vec2 barPosition{0, 0}, screen{0, 0};
  FrameGetGeometry(bar, &barPosition, nullptr, &screen, nullptr);
  *right = barPosition.x + position.x + size.x * 0.5f > screen.x * 0.5f;
  *above = barPosition.y + position.y + size.y * 0.5f > screen.y * 0.5f;
}

// Builds the children in table order and skips invisible items. An entry's child code is its item
// number, which is how PopupHighlight finds it later.
void PopupCreate(const FrameMsgHeader* hdr) {
  const FrameId id = hdr->frameId;
  auto* state = new PopupState{};
  state->frame = id;
  *hdr->param = reinterpret_cast<uintptr_t>(state);
  FrameSetMouseFlags(id, 0, ~0u);
  for (const uint32_t item : s_startMenuOrder) {
    if (item == GM_START_MENU_NO_ITEM) {
      FrameCreate(id, kPopupChildStyles, kFirstSeparatorCode + int32_t(state->separators++),
                  UiCtlSeparatorProc, 0, nullptr);
    } else if (GmStartMenuIsItemVisible(item)) {
      FrameCreate(id, kPopupChildStyles, int32_t(item), GmStartMenuEntryProc, item, nullptr);
    }
  }
}

// Measuring and layout both walk the children through here, so hidden ones take no room in either.
// The next sibling is looked up from the current child after f returns, so f must not destroy that
// child.
template <class F>
void ForShownChildren(FrameId id, F&& f) {
  for (FrameId child = FrameGetRelative(id, FRAME_REL_FIRST_CHILD, 0); child;
       child = FrameGetRelative(id, FRAME_REL_NEXT_SIBLING, child))
    if (FrameIsShown(child)) f(child);
}

// Turns the old entry off before the new one on, and does nothing when the item is unchanged, so
// repeated mouse moves over one entry send no messages. An item out of range just clears the
// highlight. The on or off value travels in the message's pointer argument itself and must not be
// dereferenced.
void PopupHighlight(PopupState* state, uint32_t item) {
  if (item == state->highlighted) return;
  const FrameId id = state->frame;
  if (state->highlighted < GM_START_MENU_ITEMS)
    if (const FrameId old = FrameGetChild(id, int32_t(state->highlighted)))
      FrameSendMessage(old, GM_START_MENU_ENTRY_MSG_HIGHLIGHT, reinterpret_cast<void*>(uintptr_t(0)), nullptr);
  state->highlighted = item;
  if (item < GM_START_MENU_ITEMS)
    if (const FrameId entry = FrameGetChild(id, int32_t(item)))
      FrameSendMessage(entry, GM_START_MENU_ENTRY_MSG_HIGHLIGHT, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
}

// --- the entry

constexpr uint32_t kIconStyles = 0x1800300;
constexpr uint32_t kTitleStyles = 0x22300, kKeyStyles = 0x24300;
constexpr int32_t kEntryTextStyle = 7;
constexpr uint32_t kEntryTextEffects = 16;
constexpr uint32_t kColorEnabled = 0xFFFFEAB8, kColorDisabled = 0xFFA0A0A0;
constexpr float kEntryHeight = 24, kIconSide = 21, kTitleX = 28;
constexpr float kKeyColumn = 26, kKeyColumnWidth = 30;
// Both the starting value for the key lookup and the exclusive upper limit of keys that are shown.
constexpr uint32_t kNoKey = 117;
enum : int32_t { ENTRY_ICON = 0, ENTRY_SELECTION = 1, ENTRY_TITLE = 2, ENTRY_KEY = 3 };

struct Entry {
  Vec2 press{0, 0};
  // Set when a drag starts and cleared by the next press, so the release that ends a drag is not
  // taken for a click.
  bool dragging = false;
  FrameId frame = 0;
  uint32_t item = 0;
};

// A missing child measures as zero.
Vec2 ChildSize(FrameId parent, int32_t code) {
  const FrameId child = FrameGetChild(parent, code);
  return child ? FrameCalcSize(child, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED}) : Vec2{0, 0};
}

// The item number becomes both the entry's identity and the icon's parameter. Whether the item is
// enabled is read here once and fixes the text colours for this entry; a disabled entry is still
// created and can still be pressed, the bar refusing the choice later.
void EntryCreate(const FrameMsgHeader* hdr, uintptr_t item) {
  const FrameId id = hdr->frameId;
  ASSERTMSG(item < GM_START_MENU_ITEMS, "m_item < START_MENU_ITEMS");
  auto* entry = new Entry{};
  entry->frame = id;
  entry->item = uint32_t(item);
  *hdr->param = reinterpret_cast<uintptr_t>(entry);
  const bool enabled = GmStartMenuIsItemEnabled(entry->item);
  const FrameId icon = FrameCreate(id, kIconStyles, ENTRY_ICON, GmStartMenuIconProc, item, nullptr);
  FrameSetMouseFlags(icon, FRAME_MOUSE_FLAG_OVER, ~0u);
  const FrameId selection = FrameCreate(id, 0, ENTRY_SELECTION, SelectionFrameProc, 0, nullptr);
  FrameSetLayer(selection, -1);
  const uint32_t color = enabled ? kColorEnabled : kColorDisabled;
  const FrameId title = FrameCreate(id, kTitleStyles, ENTRY_TITLE, CtlTextProc,
                                    reinterpret_cast<uintptr_t>(GmStartMenuGetItemText(entry->item)), nullptr);
  FrameSetTextStyle(title, kEntryTextStyle);
  CtlTextSetEffectFlags(title, kEntryTextEffects);
  CtlTextSetColor(title, &color);
  uint32_t key = kNoKey;
  GmStartMenuGetItemKey(entry->item, nullptr, &key);
  // Without a key there is no ENTRY_KEY child, and measuring and layout test for that child to
  // leave the key column out.
  if (key < kNoKey) {
    const FrameId keyText = FrameCreate(id, kKeyStyles, ENTRY_KEY, CtlTextProc,
                                        reinterpret_cast<uintptr_t>(ConstKeyGetName(key)), nullptr);
    FrameSetTextStyle(keyText, kEntryTextStyle);
    CtlTextSetEffectFlags(keyText, kEntryTextEffects);
    if (!enabled) CtlTextSetColor(keyText, &color);
  }
}

// Shared by three sources: the mouse over the entry, the mouse over its icon, and the popup's
// highlight message while the bar is being dragged.
void EntryHighlight(FrameId id, bool on) {
  if (const FrameId selection = FrameGetChild(id, ENTRY_SELECTION)) SelectionFrameSetHover(selection, on);
  if (const FrameId icon = FrameGetChild(id, ENTRY_ICON))
    FrameSendMessage(icon, GM_START_MENU_ICON_MSG_SET_HIGHLIGHT, reinterpret_cast<void*>(uintptr_t(on)), nullptr);
}

// Without an icon nothing starts and dragging stays false, so the release still chooses the item.
// Otherwise the icon supplies the model handle, the drag frame is created from it, and only then
// is the handle closed here.
void EntryStartDrag(FrameId id, Entry* entry) {
  const FrameId icon = FrameGetChild(id, ENTRY_ICON);
  if (!icon) return;
  const GmStartMenuIconModelRequest request{24, 24, {12, 12}};
  HandleRec* model = nullptr;
  FrameSendMessage(icon, GM_START_MENU_ICON_MSG_MAKE_MODEL, const_cast<GmStartMenuIconModelRequest*>(&request),
                   &model);
  FrameCreateDragFrame(0, CtlDragModelProc, reinterpret_cast<uintptr_t>(&model), {24, 24}, request.hotSpot);
  HandleCloseSafe(model);
  entry->dragging = true;
  const uint32_t data = entry->item;
  FrameDragStart(id, FRAME_MOUSE_BUTTON_LEFT, 0, GM_START_MENU_DRAG_ENTRY, &data, sizeof data);
}

// The dragging flag stays until the next press: the button's release after
// the drag chooses nothing.
void EntryDragEnded(FrameId id, Entry* entry, const FrameMsgDrag& drag) {
  FrameDestroyDragFrame();
  FrameClearCursor(id);
  // A result of 0 means that no target accepted the drop, so nobody is notified and the popup
  // stays open.
  if (drag.result == 0) return;
  const FrameId popup = FrameGetParent(id);
  Vec2 point{0, 0};
  // Subtracting the hot spot of 12 turns the cursor's position into the corner of the 24 by 24
  // image: a cursor at (50, 40) gives (38, 28). The point is mapped to the popup's parent, the
  // bar, which maps it once more for its own parent.
  FrameMapPoint(&point, id, {drag.x - 12.0f, drag.y - 12.0f}, FrameGetParent(popup));
  FrameNotifyParent(id, GM_START_MENU_ENTRY_NOTIFY_DROP, entry->item, reinterpret_cast<uintptr_t>(&point));
}

}  // namespace

// Gives 0 to 3, one index for each of the kBarImages pictures: pushed but not hot is 2, pushed and
// hot is 3.
uint32_t GmStartMenuBarImage(bool down, bool hot) { return (down ? 2u : 0u) + (hot ? 1u : 0u); }

// Either branch can run handlers outside this code, so callers that go on using the bar check the
// frame first.
void GmStartMenuBarToggle(FrameId bar) {
  if (Popup(bar))
    DestroyPopup(bar);
  else
    OpenPopup(bar);
}

// Lies over the ordinary button procedure: cases that break fall through to FrameDefProc, and
// cases that return replace the button's behaviour. The bar pointer is null before create and
// after destroy, so the handlers that use it test it first.
uintptr_t GmStartMenuBarProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  auto* bar = hdr->param ? reinterpret_cast<Bar*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->styles |= kBarClassStyles;
      *info->baseProc = UiCtlBtnProc;
      *info->baseParam = reinterpret_cast<uintptr_t>(BarCaption());
      break;
    }
    case FRAME_MSG_CLASS_REGISTER: {
      ASSERTMSG(!sm_imageList, "!sm_imageList");
      const ArtPath art(GM_START_MENU_ART_BAR);
      sm_imageList = FrameImageListCreateFromArt(0, kBarTexOp, 0, kBarImage, kBarArt, art.path, kBarImages);
      break;
    }
    case FRAME_MSG_CLASS_UNREGISTER:
      ASSERTMSG(sm_imageList, "sm_imageList");
      HandleClose(sm_imageList);
      sm_imageList = nullptr;
      break;
    case FRAME_MSG_CREATE:
      bar = new Bar{};
      bar->frame = id;
      *hdr->param = reinterpret_cast<uintptr_t>(bar);
      // The bar takes part in the drop search: it answers the icons' drags.
      FrameSetMouseFlags(id, FRAME_MOUSE_FLAG_DROP, 0);
      break;
    case FRAME_MSG_DESTROY:
      delete bar;
      *hdr->param = 0;
      bar = nullptr;
      break;
    case FRAME_MSG_MEASURE: {
      // The default runs first and its size is then overwritten, so the bar is 84 by 21 whatever
      // its caption needs.
      FrameDefProc(hdr, param, reply);
      auto* measure = static_cast<FrameMsgMeasure*>(param);
      if (measure && measure->result) *measure->result = {kBarWidth, kBarHeight};
      return 0;
    }
    case FRAME_MSG_INSETS:
      if (reply) *static_cast<FrameMsgInsets*>(reply) = {0, 0, 0, 0};
      return 0;
    case FRAME_MSG_GEOMETRY: {
      const auto* geometry = static_cast<const FrameMsgGeometry*>(param);
      if (bar && geometry) {
        // Redraws only when the bar crosses the middle of its parent: with a height of 768, y 100
        // gives true and y 700 gives false.
        const bool upper = geometry->parentHeight * 0.5f > geometry->y;
        if (upper != bar->upperHalf) {
          bar->upperHalf = upper;
          FrameInvalidate(id);
        }
      }
      break;
    }
    case FRAME_MSG_DRAW_ELEMENT: {
      auto* record = static_cast<FrameDrawElementRecord*>(param);
      if (bar && record && record->element == 0) {
        BarDrawBackground(id, *bar, record);
        return 0;
      }
      break;
    }
    case CTL_BTN_MSG_DRAW_TEXT:
      if (bar && param) {
        BarDrawCaption(id, *bar, *static_cast<const FrameTextRecord*>(param));
        return 0;
      }
      break;
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if (!bar || !mouse || mouse->button != FRAME_MOUSE_BUTTON_LEFT) break;
      // The button handles the press before the popup is toggled. Both steps may destroy the frame
      // and with it the Bar object, hence a check after each; writing the press position without
      // the second check could touch freed memory.
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      if (!FrameIsValid(id)) return result;
      GmStartMenuBarToggle(id);
      if (!FrameIsValid(id)) return result;
      bar->press = {mouse->x, mouse->y};
      bar->dragging = false;
      return result;
    }
    case FRAME_MSG_MOUSE_MOVE: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      const FrameId popup = Popup(id);
      // Dragging matters only with the left button held and the popup open. As the press itself
      // opens the popup, one press, drag and release can pick an item.
      if (!bar || !mouse || !(mouse->buttonState & 1u) || !popup) break;
      const float dx = mouse->x - bar->press.x, dy = mouse->y - bar->press.y;
      // Once past the threshold the flag stays set, so moving back near the press point keeps the
      // highlight following the mouse.
      if (!bar->dragging && dx * dx + dy * dy >= kDragThresholdSq) bar->dragging = true;
      if (bar->dragging) {
        Vec2 point{0, 0};
        FrameMapPoint(&point, id, {mouse->x, mouse->y}, popup);
        FrameSendMessage(popup, GM_START_MENU_POPUP_MSG_HIGHLIGHT, &point, nullptr);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case FRAME_MSG_MOUSE_UP: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      const FrameId popup = Popup(id);
      // A release without a drag falls through and leaves the popup open, so a plain click opens
      // the menu for a second click on an entry.
      if (bar && mouse && bar->dragging && popup) {
        bar->dragging = false;
        Vec2 point{0, 0};
        FrameMapPoint(&point, id, {mouse->x, mouse->y}, popup);
        FrameSendMessage(popup, GM_START_MENU_POPUP_MSG_CHOOSE, &point, nullptr);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case FRAME_MSG_DRAG_OVER: {
      const auto* drag = static_cast<const FrameMsgDrag*>(param);
      if (drag && drag->kind == GM_START_MENU_DRAG_ICON && drag->resultPtr)
        *drag->resultPtr = GM_START_MENU_DROP_BAR;
      break;
    }
    case FRAME_MSG_NOTIFY: {
      const auto* notify = static_cast<const FrameNotifyRecord*>(param);
      // Checks the id as well as the code, so only the popup that is currently child 0 is listened
      // to; other notifications go to the button.
      if (notify && notify->childCode == 0 && notify->childId == Popup(id)) {
        BarOnPopupNotify(id, *notify);
        return 0;
      }
      break;
    }
    case GM_START_MENU_BAR_MSG_TOGGLE:
      GmStartMenuBarToggle(id);
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t GmStartMenuPopupProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  auto* state = hdr->param ? reinterpret_cast<PopupState*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      PopupCreate(hdr);
      break;
    case FRAME_MSG_DESTROY:
      delete state;
      *hdr->param = 0;
      break;
    case FRAME_MSG_MEASURE: {
      FrameDefProc(hdr, param, reply);
      auto* measure = static_cast<FrameMsgMeasure*>(param);
      if (!measure || !measure->result) return 0;
      // As wide as the widest shown child but at least 180, and as high as all of them together:
      // three children 24 high give 72.
      Vec2 size{kPopupMinWidth, 0};
      ForShownChildren(id, [&](FrameId child) {
        const Vec2 c = FrameCalcSize(child, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
        size.x = std::max(size.x, c.x);
        size.y += c.y;
      });
      *measure->result = size;
      return 0;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
      float y = 0;
      ForShownChildren(id, [&](FrameId child) {
        // The height is asked for again at the real client width, since it may differ from the one
        // at unlimited width; y then carries the bottom of one child to the next.
        const float h = FrameCalcSize(child, {msg->clientWidth, FRAME_SIZE_UNLIMITED}).y;
        FrameSetRect(child, {0, y}, {msg->clientWidth, h});
        y += h;
      });
      break;
    }
    case FRAME_MSG_INSETS: {
      bool right = false, above = false;
      PopupSides(id, &right, &above);
      FrameMsgInsets insets = kPopupInsets;
      // The wider margins change sides with the popup's position, using the same flags as the
      // border's mirroring in the paint case, so the content keeps to the border's opening.
      if (right) std::swap(insets.left, insets.right);
      if (above) std::swap(insets.bottom, insets.top);
      if (reply) *static_cast<FrameMsgInsets*>(reply) = insets;
      return 0;
    }
    case FRAME_MSG_PAINT: {
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      // The border is added only when the background layer is being rebuilt.
      if (paint && (paint->invalid & 1u << FRAME_LAYER_BACKGROUND)) {
        bool right = false, above = false;
        PopupSides(id, &right, &above);
        // A reversed rect mirrors the border's art.
        FrameRect rect = paint->frameRect;
        if (right) std::swap(rect.x0, rect.x1);
        if (above) std::swap(rect.y0, rect.y1);
        const ArtPath art(GM_START_MENU_ART_POPUP);
        FrameContentAddArtBorderThirds(id, rect, art.path, kPopupArt, kPopupTexOp, 0, FRAME_LAYER_BACKGROUND,
                                       nullptr);
      }
      return result;
    }
    case GM_START_MENU_POPUP_MSG_CHOOSE: {
      ASSERTMSG(param, "param");
      const uint32_t item = GmStartMenuHitTest(id, *static_cast<const Vec2*>(param));
      // A point over no item notifies nobody, so letting go outside the entries leaves the popup
      // open.
      if (item < GM_START_MENU_ITEMS) FrameNotifyParent(id, GM_START_MENU_ENTRY_NOTIFY_CHOSEN, item, 0);
      return 0;
    }
    case GM_START_MENU_POPUP_MSG_HIGHLIGHT:
      ASSERTMSG(param, "param");
      if (state) PopupHighlight(state, GmStartMenuHitTest(id, *static_cast<const Vec2*>(param)));
      return 0;
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      // Passes an entry's drop, choice or close on under the popup's own identity, which is what
      // the bar expects from child 0. The range test relies on these codes being consecutive, and
      // the sign test leaves the separators out.
      if (n && n->code >= GM_START_MENU_ENTRY_NOTIFY_DROP && n->code <= GM_START_MENU_ENTRY_NOTIFY_CLOSE &&
          n->childCode >= 0) {
        FrameNotifyParent(id, n->code, n->value1, n->value2);
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t GmStartMenuEntryProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  auto* entry = hdr->param ? reinterpret_cast<Entry*>(*hdr->param) : nullptr;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      // On create, param points to the word given to FrameCreate, here the item number.
      EntryCreate(hdr, *static_cast<const uintptr_t*>(param));
      break;
    case FRAME_MSG_DESTROY:
      delete entry;
      *hdr->param = 0;
      break;
    case FRAME_MSG_MEASURE: {
      FrameDefProc(hdr, param, reply);
      auto* measure = static_cast<FrameMsgMeasure*>(param);
      if (!measure || !measure->result) return 0;
      // A title 80 wide with a key 12 wide needs 24 + 80 + 4 + 30 = 138. A key wider than 26 gets
      // its own width plus 8 instead of the fixed column, so a key 40 wide makes it 156.
      float width = 24 + ChildSize(id, ENTRY_TITLE).x + 4;
      if (FrameGetChild(id, ENTRY_KEY)) {
        const float key = ChildSize(id, ENTRY_KEY).x;
        width += key <= kKeyColumn ? kKeyColumnWidth : key + 8;
      }
      *measure->result = {width, kEntryHeight};
      return 0;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
      const float w = msg->clientWidth, h = msg->clientHeight;
      if (const FrameId icon = FrameGetChild(id, ENTRY_ICON))
        FrameSetRect(icon, {0, (h - kIconSide) * 0.5f}, {kIconSide, kIconSide});
      if (const FrameId selection = FrameGetChild(id, ENTRY_SELECTION)) FrameSetRect(selection, {0, 0}, {w, h});
      if (const FrameId title = FrameGetChild(id, ENTRY_TITLE))
        FrameSetRect(title, {kTitleX, 0}, {ChildSize(id, ENTRY_TITLE).x, kEntryHeight});
      if (const FrameId key = FrameGetChild(id, ENTRY_KEY)) {
        const float kw = ChildSize(id, ENTRY_KEY).x;
        // A narrow key is centred 13 from the right edge, so that short keys line up in a column:
        // in a width of 180 a key 12 wide starts at 161. A wide one ends 4 before the edge
        // instead, so 40 wide starts at 136.
        const float x = kw <= kKeyColumn ? w - 13 - kw * 0.5f : w - kw - 4;
        FrameSetRect(key, {x, 0}, {kw, h});
      }
      break;
    }
    case FRAME_MSG_MOUSE_OVER:
      EntryHighlight(id, reinterpret_cast<uintptr_t>(param) != 0);
      break;
    case GM_START_MENU_ENTRY_MSG_HIGHLIGHT:
      EntryHighlight(id, reinterpret_cast<uintptr_t>(param) != 0);
      return 0;
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      // The icon reports its own hovering, which is applied to the whole entry so that it looks
      // the same wherever the mouse is.
      if (n && n->childCode == ENTRY_ICON && n->code == GM_START_MENU_ICON_NOTIFY_HOVER) {
        EntryHighlight(id, n->value1 != 0);
        return 0;
      }
      break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if (entry && mouse && mouse->button == FRAME_MOUSE_BUTTON_LEFT) {
        entry->press = {mouse->x, mouse->y};
        entry->dragging = false;
      }
      break;
    }
    case FRAME_MSG_MOUSE_UP: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      // The choice is made on release, not on press, so that the same press can still become a
      // drag. The bar may close the popup during the notification and delete this entry, so the
      // case returns at once.
      if (entry && mouse && mouse->button == FRAME_MOUSE_BUTTON_LEFT && !entry->dragging) {
        FrameNotifyParent(id, GM_START_MENU_ENTRY_NOTIFY_CHOSEN, entry->item, 0);
        return 0;
      }
      break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if (entry && mouse && !entry->dragging && (mouse->buttonState & 1u)) {
        const float dx = mouse->x - entry->press.x, dy = mouse->y - entry->press.y;
        // EntryStartDrag sets the dragging flag, so further moves of the same press do not start a
        // second drag.
        if (dx * dx + dy * dy >= kDragThresholdSq) EntryStartDrag(id, entry);
      }
      break;
    }
    case FRAME_MSG_DRAG_END:
      if (entry && param) {
        const FrameMsgDrag drag = *static_cast<const FrameMsgDrag*>(param);
        EntryDragEnded(id, entry, drag);
        // An accepted drop makes the bar close the popup and this entry with it, so the default
        // must not run on the dead frame.
        if (!FrameIsValid(id)) return 0;
      }
      break;
    case FRAME_MSG_DRAG_MOVE:
      if (param) GmStartMenuSetDragCursor(id, static_cast<const FrameMsgDrag*>(param)->result);
      break;
    case 15: {
      const auto* words = static_cast<const uint32_t*>(param);
      // The second word decides: 1 chooses the item as a click would and 2 asks the bar to close
      // the popup. Other values go to the default; a handled one writes 1 to the reply.
      if (entry && words && (words[1] == 1 || words[1] == 2)) {
        FrameNotifyParent(id, words[1] == 1 ? GM_START_MENU_ENTRY_NOTIFY_CHOSEN : GM_START_MENU_ENTRY_NOTIFY_CLOSE,
                          entry->item, 0);
        if (reply) *static_cast<uint32_t*>(reply) = 1;
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
