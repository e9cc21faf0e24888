/*
 * Implements a control that shows one chosen text and opens a popup list to pick another.
 * CtlDropListProc routes messages to handlers that work on the DropData held in the frame's word.
 * The items live there; the popup's rows are a copy that exists only while the list is open, in
 * the same order, so a row number serves as an item index. Texts are decoded on request, and an
 * answer may sort the items and rebuild the rows. Notifications and list calls can destroy the
 * control and its DropData, so handlers test FrameIsValid before using them again.
 */
#include "engine/controls/ctldroplist.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/rtl/str.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctllist.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"

namespace {

constexpr uint32_t KEY_ESCAPE = 9;
constexpr uint32_t KEY_ENTER = 20;
constexpr uint32_t KEY_SPACE = 21;
constexpr uint32_t KEY_DOWN = 28;
constexpr uint32_t KEY_UP = 29;
constexpr uint32_t KEY_RIGHT = 30;
constexpr uint32_t KEY_LEFT = 31;
constexpr uint32_t KEY_PAD_ENTER = 105;

constexpr unsigned TYPE_AHEAD_CHARS = 32;
constexpr uint32_t TYPE_AHEAD_TIMER = 0;
constexpr float TYPE_AHEAD_SECONDS = 1.0f;
constexpr uint32_t POPUP_STYLES =
    FRAME_STYLE_POPUP | FRAME_STYLE_EPHEMERAL | FRAME_STYLE_PARENT_REMEASURE;  // 0x128
constexpr float ARROW_INSET = 16;

// Both strings share one array, and the coded one stays in front because Language has to send it
// again. A coded string of 2 characters takes 3 entries with its 0, so offset becomes 3 and the
// decoded text starts at text[3].
struct Item {
  uint32_t requestId = 0;
  int32_t offset = -1;  // where the decoded text starts in text; -1 until it arrives
  uint32_t data = 0;
  TArray<wchar> text{16};  // the coded string and its 0, then the decoded text and its 0
  bool selectable = true;

  bool Decoded() const { return offset >= 0; }
  // The address is worked out on each call from the offset, so it stays right if appending moves
  // the array's storage.
  const wchar* DecodedText() const { return Decoded() ? &text[unsigned(offset)] : nullptr; }
};

// Owns the items through raw pointers: the destructor and CTL_DROPLIST_MSG_CLEAR delete them,
// while byRequest only refers to them. Each item is its own allocation, so a sort moves pointers
// and leaves byRequest correct.
struct DropData {
  TArray<Item*> items;
  // Has no closing 0. Only the first typeAheadCount entries count, as the timer resets the count
  // and leaves the old characters in place.
  wchar typeAhead[TYPE_AHEAD_CHARS] = {};
  uint32_t typeAheadCount = 0;
  float maxHeight = 2000;
  int32_t selection = CTL_DROPLIST_INDEX_NULL;
  CtlDropListSortFunc sortFunc = nullptr;
  // The open list's rows are being rebuilt; a change meanwhile (a text that
  // arrives inside a row's decode request and sorts) asks for another pass.
  bool filling = false;
  bool refill = false;
  // The items waiting for or holding a decoded text, by request id: an answer
  // finds its item without walking a list of thousands. Request ids are
  // unique, so at most one item holds each.
  std::unordered_map<uint32_t, Item*> byRequest;

  ~DropData() {
    for (Item* item : items) delete item;
  }
};

// The request ids of every drop list; interactive thread only.
uint32_t s_requestCounter = 0;

// Gives null until FRAME_MSG_CREATE has stored the state and again after FRAME_MSG_DESTROY has
// cleared the word, so message cases test the result before they use it.
DropData* State(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<DropData*>(*hdr->param) : nullptr;
}

// A non-zero result is what open means in this control. No list id is stored, so a list destroyed
// from elsewhere needs no bookkeeping here.
FrameId ListOf(FrameId id) { return FrameGetChild(id, CTL_LIST); }

// The id, the map entry and the offset are set before FrameDecodeText because the answer can come
// inside that call, where Decoded looks up the id and asserts an offset of -1. A repeated request
// drops the previous id first, so a late answer to it finds no item and cannot store an outdated
// text.
void Ask(FrameId id, DropData* s, Item* item) {
  if (item->requestId) {
    auto it = s->byRequest.find(item->requestId);
    if (it != s->byRequest.end() && it->second == item) s->byRequest.erase(it);
  }
  // Raised before use, so the ids begin at 1 and 0 can stand for an item that was never asked
  // about.
  item->requestId = ++s_requestCounter;
  s->byRequest.emplace(item->requestId, item);
  item->offset = -1;
  FrameDecodeText(id, item->text.Data(), item->requestId);
}

// ---------------------------------------------------------------------------
// Sorting

bool After(const DropData* s, const Item* a, const Item* b) {
  // An item without text ranks level with every other one, and sortFunc is not handed a null text.
  if (!a->Decoded() || !b->Decoded()) return false;
  return s->sortFunc(a->DecodedText(), a->data, b->DecodedText(), b->data);
}

// A partition sort with an explicit stack, both scans bounded by the range: a
// function that is no strict order (one that ranks chosen items first) or
// items without text cannot take a scan past the range.
void Sort(DropData* s) {
  ASSERTMSG(s->sortFunc, "prop->sortFunc");
  // With fewer than two decoded texts there is nothing to order: the items
  // keep their places (a partition would move them about for nothing, and an
  // index the caller holds would name another item).
  unsigned decoded = 0;
  for (const Item* item : s->items) decoded += item->Decoded();
  if (decoded < 2) return;
  Item** a = s->items.Data();
  struct Range {
    int32_t lo, hi;
  };
  TArray<Range> pending;
  int32_t lo = 0, hi = int32_t(s->items.Count()) - 1;
  for (;;) {
    if (lo < hi) {
      // The middle item becomes the pivot, so a list already in order is split evenly. Texts 3, 1,
      // 2 become 1, 3, 2 by this swap; the first pass leaves 1 in place, and the pass over 3, 2
      // gives 1, 2, 3.
      std::swap(a[lo], a[lo + (hi - lo) / 2]);
      const Item* pivot = a[lo];
      int32_t i = lo, j = hi + 1;
      for (;;) {
        // i halts at an item that belongs after the pivot and j at one that belongs before it.
        // While i is still below j the two are on the wrong sides and change places.
        while (!After(s, a[++i], pivot))
          if (i == hi) break;
        while (!After(s, pivot, a[--j]))
          if (j == lo) break;
        if (i >= j) break;
        std::swap(a[i], a[j]);
      }
      // This puts the pivot in its final place j. Neither part below includes it, so the ranges
      // shrink with each pass and the loop ends even if the function gives contradictory answers.
      std::swap(a[lo], a[j]);
      // The smaller part first; the larger waits.
      Range left{lo, j - 1}, right{j + 1, hi};
      if (left.hi - left.lo > right.hi - right.lo) std::swap(left, right);
      // The part taken up at once is at most half of its range, so pending stays near the base-2
      // logarithm of the item count, about 10 entries for 1000 items.
      pending.Add(right);
      lo = left.lo;
      hi = left.hi;
      continue;
    }
    if (!pending.Count()) break;
    lo = pending[pending.Count() - 1].lo;
    hi = pending[pending.Count() - 1].hi;
    pending.SetCount(pending.Count() - 1);
  }
}

// ---------------------------------------------------------------------------
// The popup list

// The default list skin: a multi-column list on a black background.
uintptr_t DefaultListSkinProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlListProc;
      return 0;
    case FRAME_MSG_DRAW_ELEMENT: {
      const auto* rec = static_cast<const FrameDrawElementRecord*>(param);
      if (rec->element != 0) break;
      CtlAddColorRect(hdr->frameId, rec->rect, 0xFF000000, rec->layer, rec->model);
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uint32_t HitRow(FrameId list, const Vec2& point) {
  // The row starts as CTL_LIST_INDEX_NULL, which the callers take to mean that the point is on no
  // row.
  CtlListHitTestRecord hit{point.x, point.y, CTL_LIST_INDEX_NULL, 0};
  CtlListHitTest(list, &hit);
  return hit.row;
}

// The hover class on the popup: the row under a moving mouse with no button
// held is selected (highlighted).
uintptr_t HoverProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MOUSE_MOVE) {
    const auto* m = static_cast<const FrameMsgMouse*>(param);
    if (!m->buttonState) {
      uint32_t row = HitRow(hdr->frameId, {m->x, m->y});
      // Moves the list's highlight only. Notified acts on button releases in the list and not on
      // its selection, so the control's own selection keeps its value while the mouse passes over
      // rows.
      if (row != CTL_LIST_INDEX_NULL) CtlListSelect(hdr->frameId, row);
    }
  }
  return FrameDefProc(hdr, param, reply);
}

// Appends the item's row to the list (its coded text; the list decodes it).
void InsertRow(FrameId list, const Item* item, uint32_t styles) {
  CtlListItem row{};
  row.fieldMask = CtlListItem::FIELD_TEXT_FLAGS | CtlListItem::FIELD_TEXT;
  row.index = CTL_LIST_INDEX_NULL;
  if (!item->selectable) row.textFlags |= CtlListItem::TEXT_UNSELECTABLE;
  if (styles & CTL_DROPLIST_STYLE_ONE_LINE) row.textFlags |= CtlListItem::TEXT_ONE_LINE;
  row.text = const_cast<wchar*>(item->text.Data());
  CtlListInsertRow(list, &row);
}

// Rebuilds the open list's rows from the items (clearing it first unless it
// is new) and selects the selection's row. Passes again while a nested change
// asked for it, so the rows end in the items' order.
void FillRows(FrameId id, DropData* s, FrameId list, uint32_t styles, bool clear) {
  // Inserting a row can bring in a decoded text, whose sort leads back here. The nested call only
  // sets refill; the outer loop then abandons its half-built pass and starts over.
  if (s->filling) {
    s->refill = true;
    return;
  }
  s->filling = true;
  do {
    s->refill = false;
    if (clear) CtlListClear(list);
    // A second pass finds the rows of the abandoned one, so it has to clear even a list that was
    // new at the start.
    clear = true;
    for (unsigned i = 0; i < s->items.Count() && !s->refill; ++i) {
      InsertRow(list, s->items[i], styles);
      // The state was deleted together with the control, so not even filling may be reset on this
      // path.
      if (!FrameIsValid(id)) return;
      if (!FrameIsValid(list)) break;
    }
    if (!FrameIsValid(list)) {
      s->filling = false;
      return;
    }
  } while (s->refill);
  s->filling = false;
  if (s->selection != CTL_DROPLIST_INDEX_NULL) CtlListSelect(list, uint32_t(s->selection));
}

// Appends an item (and its row to an open list, so rows and items stay in
// step), then asks for its text: the answer may arrive inside the request and
// must find the item.
void AddItem(FrameId id, DropData* s, uint32_t styles, const wchar* coded, uint32_t data,
             bool selectable) {
  auto* item = new Item;
  unsigned n = StrLen(coded);
  item->text.SetCount(n + 1);
  // Runs up to and including n to take the closing 0 along.
  for (unsigned i = 0; i <= n; ++i) item->text[i] = coded[i];
  item->data = data;
  item->selectable = selectable;
  s->items.Add(item);
  if (FrameId list = ListOf(id)) {
    // A row appended in the middle of a rebuild could be doubled or out of order, so another full
    // pass is requested instead.
    if (s->filling) {
      s->refill = true;
    } else {
      InsertRow(list, item, styles);
      if (!FrameIsValid(id)) return;
    }
  }
  Ask(id, s, item);
}

// All callers check first that no list is open. OwnMessage does not handle CTL_DROPLIST_MSG_POPUP,
// so an answer has to come from another class on the chain; without a listProc the default skin is
// used. The list's creation is also reported to Notified, which asks for the layout that places
// it.
void Open(FrameId id, DropData* s, uint32_t styles) {
  ASSERTMSG(!ListOf(id), "!FrameGetChild(frameId, CTL_LIST)");
  CtlDropListPopup popup = CtlQuery<CtlDropListPopup>(id, CTL_DROPLIST_MSG_POPUP);
  FrameId list = FrameCreate(id, POPUP_STYLES, CTL_LIST,
                             popup.listProc ? popup.listProc : DefaultListSkinProc, 0, nullptr);
  if (!FrameIsValid(id) || !FrameIsValid(list)) return;
  FrameAddClass(list, HoverProc, CLASS_FLAG_DISPATCHABLE);
  FillRows(id, s, list, styles, false);
  if (!FrameIsValid(id)) return;
  // Only a tab-stop control takes the keys and the focus. Notified releases the capture when the
  // list is destroyed.
  if (styles & CTL_STYLE_TABSTOP) {
    FrameCaptureKeys(id, FRAME_KEY_FLAG_PRIORITY);
    FrameSetFocus(id);
  }
}

// The close path destroys the list; its destroy notification does the rest.
void Close(FrameId id) {
  if (FrameId list = ListOf(id)) FrameDestroy(list);
}

// The user changed the selection: stored, shown, told.
bool UserSelect(FrameId id, DropData* s, int32_t index) {
  // An unchanged index ends here with no redraw and no notification, for instance when the down
  // key is pressed on the last item.
  if (index == s->selection) return true;
  s->selection = index;
  FrameInvalidate(id);
  FrameNotifyParent(id, CTL_DROPLIST_NOTIFY_SELECTED, uintptr_t(uint32_t(index)), 0);
  // The parent may destroy the control while it is being told. False warns the caller that s is
  // gone as well.
  if (!FrameIsValid(id)) return false;
  if (FrameId list = ListOf(id)) CtlListSelect(list, uint32_t(index));
  return FrameIsValid(id);
}

// Sorts, keeping the selection on its item (found again after the sort, no
// notification); an open list's rows are rebuilt in the new order.
void SortItems(FrameId id, DropData* s, uint32_t styles) {
  // Remembered as a pointer because an index names another item once the order changes: if the
  // chosen third item sorts to the front, selection has to go from 2 to 0.
  const Item* selected =
      s->selection != CTL_DROPLIST_INDEX_NULL ? s->items[unsigned(s->selection)] : nullptr;
  Sort(s);
  if (selected) {
    for (unsigned i = 0; i < s->items.Count(); ++i)
      if (s->items[i] == selected) s->selection = int32_t(i);
  }
  if (FrameId list = ListOf(id)) FillRows(id, s, list, styles, true);
}

// ---------------------------------------------------------------------------
// Messages

void Decoded(FrameId id, DropData* s, uint32_t styles, const FrameMsgDecodedText* msg) {
  auto found = s->byRequest.find(msg->key);
  // An id that is no longer listed, after a clear or a newer request, stores nothing.
  if (found != s->byRequest.end()) {
    Item* item = found->second;
    ASSERTMSG(item->offset == -1, "ptr->offset == (unsigned)-1");
    // At this point text ends with the 0 of the coded string, so its count is the index at which
    // the decoded text will begin.
    item->offset = int32_t(item->text.Count());
    unsigned n = StrLen(msg->text);
    for (unsigned i = 0; i <= n; ++i) item->text.Add(msg->text[i]);
  }
  if (s->sortFunc) {
    SortItems(id, s, styles);
    if (!FrameIsValid(id)) return;
  }
  FrameInvalidate(id);
  FrameUpdateSize(id);
}

void Language(FrameId id, DropData* s) {
  for (unsigned i = 0; i < s->items.Count(); ++i) {
    Item* item = s->items[i];
    if (item->text.Count() <= 1) continue;
    // Cuts off the old decoded text and keeps the coded string with its 0, so the new answer is
    // appended at the same offset.
    if (item->Decoded()) item->text.SetCount(unsigned(item->offset));
    Ask(id, s, item);
    if (!FrameIsValid(id)) return;
  }
}

// Returns whether the key was consumed.
bool Key(FrameId id, DropData* s, uint32_t styles, uint32_t key) {
  // While the list is closed only down and right do anything, namely open it. Other keys are
  // returned unconsumed, so Tab still reaches CtlDefProc.
  bool open = ListOf(id) != 0;
  int32_t count = int32_t(s->items.Count());
  int32_t next = s->selection;
  switch (key) {
    case KEY_ESCAPE:
    case KEY_ENTER:
    case KEY_PAD_ENTER:
      if (!open) return false;
      Close(id);
      return true;
    case KEY_DOWN:
    case KEY_RIGHT:
      if (!open) {
        Open(id, s, styles);
        if (FrameIsValid(id)) FrameNotifyParent(id, CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
        return true;
      }
      // The upper bound holds the index on the last item: with 5 items, down on item 4 gives 4
      // again and UserSelect has nothing to do.
      if (count) next = std::min(next + 1, count - 1);
      break;
    case KEY_UP:
    case KEY_LEFT:
      if (!open) return false;
      // With nothing selected the first step up goes to the last item; from item 0 it stays at 0.
      if (count) next = next == CTL_DROPLIST_INDEX_NULL ? count - 1 : std::max(next - 1, 0);
      break;
    default: {
      if (!open || !(styles & CTL_STYLE_TABSTOP)) return false;
      if (s->typeAheadCount < TYPE_AHEAD_CHARS)
        s->typeAhead[s->typeAheadCount++] = wchar(key == KEY_SPACE ? 32 : key);
      for (uint32_t i = 0; i < s->items.Count(); ++i) {
        wchar text[TYPE_AHEAD_CHARS];
        CtlDropListGetItemText(id, i, text, TYPE_AHEAD_CHARS);
        // The length test rules out texts shorter than the typed part: after three keys, a text of
        // two characters cannot match. The first match in item order wins, and without one next
        // keeps the current selection.
        if (StrLen(text) >= s->typeAheadCount &&
            StrCmpI(text, s->typeAhead, s->typeAheadCount) == 0) {
          next = int32_t(i);
          break;
        }
      }
      // Each key restarts the timer, so the typed characters are dropped one second after the last
      // key and not after the first.
      FrameKillTimer(id, TYPE_AHEAD_TIMER);
      FrameSetTimer(id, TYPE_AHEAD_TIMER, TYPE_AHEAD_SECONDS);
      break;
    }
  }
  UserSelect(id, s, next);
  return true;
}

// Completes a drag from the control onto the open list, converting the point from the control's
// coordinates to the list's before looking up the row. A release off the rows leaves the list
// open, which is what happens after a plain click that opened it.
void MouseUp(FrameId id, DropData* s, const FrameMsgMouse& m) {
  FrameId list = ListOf(id);
  if (!list) return;
  Vec2 point;
  FrameMapPoint(&point, id, {m.x, m.y}, list);
  uint32_t row = HitRow(list, point);
  if (row == CTL_LIST_INDEX_NULL || !FrameIsValid(id)) return;
  if (!UserSelect(id, s, int32_t(row))) return;
  Close(id);
}

// Covers the drag with the left button held, when HoverProc does nothing because it acts only with
// no button down. The row is highlighted, and the selection is left for MouseUp to change.
void MouseMove(FrameId id, const FrameMsgMouse& m) {
  FrameId list = ListOf(id);
  if (!list || !(m.buttonState & 1)) return;
  Vec2 point;
  FrameMapPoint(&point, id, {m.x, m.y}, list);
  uint32_t row = HitRow(list, point);
  if (row != CTL_LIST_INDEX_NULL && FrameIsValid(list)) CtlListSelect(list, row);
}

void Notified(FrameId id, DropData* s, const FrameNotifyRecord& rec) {
  if (rec.childCode != CTL_LIST) return;
  switch (rec.code) {
    case FRAME_NOTIFY_CREATED:
      // DrawBackground colours the arrow by whether a list exists, so opening it calls for a
      // redraw.
      FrameInvalidate(id);
      FrameUpdateLayout(id);
      break;
    case FRAME_NOTIFY_DESTROYING:
      // Whoever destroyed the list (this control, or the frame system on
      // Escape or an outside click), the capture goes and the parent hears.
      FrameReleaseKeys(id);
      FrameNotifyParent(id, CTL_DROPLIST_NOTIFY_CLOSED, 0, 0);
      if (!FrameIsValid(id)) return;
      FrameInvalidate(id);
      FrameUpdateLayout(id);
      break;
    case CTL_LIST_NOTIFY_BUTTON_UP:
    case CTL_LIST_NOTIFY_RIGHT_UP: {
      // Here value1 holds the address of a row number. A number that names no item is dropped,
      // because UserSelect stores the index unchecked and Paint uses it to reach into items.
      uint32_t row = *reinterpret_cast<const uint32_t*>(rec.value1);
      if (row >= s->items.Count()) break;
      if (!UserSelect(id, s, int32_t(row))) return;
      Close(id);
      break;
    }
    default:
      break;
  }
}

void LayoutList(FrameId id, const DropData* s, const FrameMsgRemeasured& msg) {
  FrameId list = ListOf(id);
  if (!list) return;
  CtlDropListPopup popup = CtlQuery<CtlDropListPopup>(id, CTL_DROPLIST_MSG_POPUP);
  const FrameRect& r = msg.rect;
  float width = r.x1 - r.x0;
  Vec2 size = FrameCalcSize(list, {width, s->maxHeight});
  float x = r.x0 + popup.xOffset;
  // y grows upwards and names the list's lower edge. If the control's bottom is 100 above the
  // root's and the list is 150 high, without offsets, that edge falls at -50 and the list moves to
  // the top of the control at r.y1.
  float y = r.y0 - size.y + popup.yOffsetBelow;
  Vec2 root;
  FrameMapPoint(&root, id, {x, y}, 0);
  if (root.y < 0) y = r.y1 + popup.yOffsetAbove;  // no room below: above
  // The x offset comes off the width again, so the right edge stays in line with the control: a
  // width of 100 with xOffset 4 and no extra gives a list from 4 to 100.
  FrameSetRect(list, {x, y}, {width - popup.xOffset + popup.widthExtra, size.y});
}

void Measure(FrameId id, const DropData* s, const FrameMsgMeasure& m) {
  float font = FrameGetFontHeight(id);
  // One font height is the least width, so a control whose texts have not arrived still has a
  // size. Decoded asks for a new size when one does arrive.
  float width = font;
  for (const Item* item : s->items) {
    if (!item->Decoded()) continue;
    Vec2 size = FrameMeasureText(id, item->DecodedText(), 0xFFFFFFFF, {0, 0, m.width, m.height}, 0,
                                 FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    width = std::max(width, size.x);
  }
  if (m.result) *m.result = {width, font};
}

void Paint(FrameId id, const DropData* s, const FrameMsgPaint& paint) {
  if (s->selection == CTL_DROPLIST_INDEX_NULL) return;
  const Item* item = s->items[unsigned(s->selection)];
  if (!item->Decoded()) return;
  FrameTextRecord text{item->DecodedText(), -1, {0, 0, paint.clientWidth, paint.clientHeight},
                       0, 0, 0, nullptr, nullptr};
  // Sent as a message and not drawn directly, so a class ahead of this one on the chain can draw
  // the text its own way; OwnMessage holds the default drawing.
  CtlSendPtr(id, CTL_DROPLIST_MSG_DRAW_TEXT, &text);
}

void DrawBackground(FrameId id, const FrameDrawElementRecord& rec) {
  FrameRect arrow = rec.rect;
  // The arrow is a square at the right end: in a rectangle of 100 by 20 it runs from 80 to 100. In
  // one narrower than it is high, the maximum keeps it inside and the rest shrinks to no width.
  arrow.x0 = std::max(rec.rect.x0, rec.rect.x1 - (rec.rect.y1 - rec.rect.y0));
  FrameRect rest = rec.rect;
  rest.x1 = arrow.x0;
  CtlAddColorRect(id, rest, 0xFF202020, rec.layer);
  CtlAddColorRect(id, arrow, ListOf(id) ? 0xFF8080FF : 0xFF404040, rec.layer);
}

// An index where -1 names the last item.
uint32_t Index(const DropData* s, uint32_t index) {
  // With no items the subtraction wraps to the largest value, so callers must allow for an empty
  // list.
  return index == uint32_t(-1) ? s->items.Count() - 1 : index;
}

// Messages 70-84; true when consumed.
bool OwnMessage(const FrameMsgHeader* hdr, DropData* s, void* param) {
  FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case CTL_DROPLIST_MSG_ADD_ITEM:
    case CTL_DROPLIST_MSG_ADD_UNSELECTABLE_ITEM: {
      const auto* rec = static_cast<const CtlDropListItemRecord*>(param);
      ASSERTMSG(rec && rec->text, "text");
      AddItem(id, s, hdr->styles, rec->text, rec->data, hdr->msgId == CTL_DROPLIST_MSG_ADD_ITEM);
      return true;
    }
    case CTL_DROPLIST_MSG_CLEAR:
      // The list goes first, while the items are still intact, because closing it notifies the
      // parent, which may call back into this control or destroy it.
      Close(id);
      if (!FrameIsValid(id)) return true;
      for (Item* item : s->items) delete item;
      s->items.SetCount(0);
      // The map points to the deleted items, so it has to be emptied with them; answers still on
      // their way then find nothing.
      s->byRequest.clear();
      s->selection = CTL_DROPLIST_INDEX_NULL;
      FrameInvalidate(id);
      FrameUpdateSize(id);
      return true;
    case CTL_DROPLIST_MSG_CLOSE:
      Close(id);
      return true;
    case CTL_DROPLIST_MSG_GET_COUNT:
      *static_cast<uint32_t*>(param) = s->items.Count();
      return true;
    case CTL_DROPLIST_MSG_GET_SELECTION:
      *static_cast<int32_t*>(param) = s->selection;
      return true;
    case CTL_DROPLIST_MSG_GET_ITEM_TEXT: {
      auto* rec = static_cast<CtlDropListTextRecord*>(param);
      ASSERTMSG(rec->index < s->items.Count(), "msg->index < prop->items.Count()");
      const Item* item = s->items[rec->index];
      StrCopy(rec->buffer, item->Decoded() ? item->DecodedText() : u"", rec->chars);
      return true;
    }
    case CTL_DROPLIST_MSG_GET_ITEM_DATA: {
      auto* rec = static_cast<CtlDropListDataRecord*>(param);
      ASSERTMSG(rec->index < s->items.Count(), "msg->index < prop->items.Count()");
      rec->data = s->items[rec->index]->data;
      return true;
    }
    case CTL_DROPLIST_MSG_OPEN:
      // Open asserts that there is no list, so a request while it is open is ignored here.
      if (!ListOf(id)) Open(id, s, hdr->styles);
      return true;
    case CTL_DROPLIST_MSG_SET_MAX_HEIGHT:
      s->maxHeight = *static_cast<const float*>(param);
      if (ListOf(id)) FrameUpdateLayout(id);
      return true;
    case CTL_DROPLIST_MSG_SELECT: {
      auto index = uint32_t(reinterpret_cast<uintptr_t>(param));
      ASSERTMSG(index == uint32_t(-1) || index < s->items.Count(),
                "selection == (unsigned)-1 || selection < prop->items.Count()");
      auto selection = int32_t(Index(s, index));
      if (selection == s->selection) return true;
      // The parent is not notified on this path; only UserSelect does that.
      s->selection = selection;
      FrameInvalidate(id);
      if (FrameId list = ListOf(id)) CtlListSelect(list, uint32_t(selection));
      return true;
    }
    case CTL_DROPLIST_MSG_SET_SORT_FUNC: {
      auto func = reinterpret_cast<CtlDropListSortFunc>(param);
      if (func == s->sortFunc) return true;
      s->sortFunc = func;
      // Taking the function away keeps the present order and only ends the sorting of texts that
      // arrive later.
      if (func) {
        SortItems(id, s, hdr->styles);
        if (FrameIsValid(id)) FrameInvalidate(id);
      }
      return true;
    }
    case CTL_DROPLIST_MSG_SET_ITEM_DATA: {
      const auto* rec = static_cast<const CtlDropListDataRecord*>(param);
      ASSERTMSG(rec->index == uint32_t(-1) || rec->index < s->items.Count(),
                "msg.index == (unsigned)-1 || msg.index < prop->items.Count()");
      // The assertion accepts -1 even for an empty control, so the count is tested before Index is
      // used.
      if (s->items.Count()) s->items[Index(s, rec->index)]->data = rec->data;
      return true;
    }
    case CTL_DROPLIST_MSG_DRAW_TEXT:
      FrameContentAddTextRecord(id, static_cast<const FrameTextRecord*>(param));
      return true;
    default:
      return false;
  }
}

}  // namespace

// Cases that return 0 consume the message; those that break hand it on through FrameDefProc to the
// base CtlDefProc, which supplies Tab navigation.
uintptr_t CtlDropListProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  DropData* s = State(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
      return 0;
    case FRAME_MSG_DRAW_ELEMENT: {
      const auto* rec = static_cast<const FrameDrawElementRecord*>(param);
      if (rec->element != 0) break;
      DrawBackground(id, *rec);
      return 0;
    }
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!s, "!*hdr.param");
      s = new DropData;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      // The create parameter: coded strings, each with its 0, ended by an
      // empty one. Their items carry data 0 and are selectable.
      const auto* coded = reinterpret_cast<const wchar*>(*static_cast<uintptr_t*>(param));
      // Steps over each string together with its 0, so after one of 2 characters the next begins 3
      // further on. A null address adds no items.
      for (const wchar* text = coded; text && *text; text += StrLen(text) + 1) {
        AddItem(id, s, hdr->styles, text, 0, true);
        if (!FrameIsValid(id)) return 0;
      }
      // The first item starts out selected without a notification. A control created empty stays
      // unselected when items are added later.
      if (s->items.Count()) s->selection = 0;
      FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
      return 0;
    }
    case FRAME_MSG_DESTROY:
      delete s;
      if (hdr->param) *hdr->param = 0;
      return 0;
    case FRAME_MSG_PAINT:
      if (s) Paint(id, s, *static_cast<const FrameMsgPaint*>(param));
      return 0;
    case FRAME_MSG_INSETS: {
      auto* insets = static_cast<FrameMsgInsets*>(reply);
      if (insets) *insets = {0, 0, ARROW_INSET, 0};
      return 0;
    }
    case FRAME_MSG_KEY_DOWN:
      if (s && Key(id, s, hdr->styles, static_cast<const FrameMsgKey*>(param)->key)) return 0;
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_FOCUS:
      // A null param means that the focus was lost, and the list does not outlive it.
      if (!reinterpret_cast<uintptr_t>(param)) Close(id);
      if (FrameIsValid(id)) FrameInvalidate(id);
      break;
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* m = static_cast<const FrameMsgMouse*>(param);
      if (!s || m->button != FRAME_MOUSE_BUTTON_LEFT) break;
      if (ListOf(id)) {
        Close(id);
      } else {
        Open(id, s, hdr->styles);
        if (FrameIsValid(id)) FrameNotifyParent(id, CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
      }
      // The press does not get to CtlDefProc, which would set the focus; Open does that itself for
      // a tab stop.
      return 0;
    }
    case FRAME_MSG_MOUSE_MOVE:
      if (s) MouseMove(id, *static_cast<const FrameMsgMouse*>(param));
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_MOUSE_UP: {
      const auto* m = static_cast<const FrameMsgMouse*>(param);
      if (s && m->button == FRAME_MOUSE_BUTTON_LEFT) MouseUp(id, s, *m);
      if (!FrameIsValid(id)) return 0;
      break;
    }
    case FRAME_MSG_NOTIFY:
      if (s) Notified(id, s, *static_cast<const FrameNotifyRecord*>(param));
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_SHOW:
      if (!reinterpret_cast<uintptr_t>(param)) Close(id);
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_REMEASURED:
      if (s) LayoutList(id, s, *static_cast<const FrameMsgRemeasured*>(param));
      break;
    case FRAME_MSG_MEASURE:
      if (s) Measure(id, s, *static_cast<const FrameMsgMeasure*>(param));
      return 0;
    case FRAME_MSG_TEXT_STYLE:
      FrameInvalidate(id);
      FrameUpdateSize(id);
      break;
    case FRAME_MSG_DECODED_TEXT:
      if (s) Decoded(id, s, hdr->styles, static_cast<const FrameMsgDecodedText*>(param));
      return 0;
    case FRAME_MSG_TIMER:
      if (s && static_cast<const FrameMsgTimer*>(param)->code == TYPE_AHEAD_TIMER)
        s->typeAheadCount = 0;
      break;
    case FRAME_MSG_LANGUAGE:
      if (s) Language(id, s);
      return 0;
    default:
      // A message that OwnMessage does not know, such as CTL_DROPLIST_MSG_POPUP, goes on down the
      // chain.
      if (s && hdr->msgId >= FRAME_MSG_EX && OwnMessage(hdr, s, param)) return 0;
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
