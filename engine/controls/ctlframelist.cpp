#include "engine/controls/ctlframelist.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "engine/frame/frapi.h"

namespace {

// The ids collected for one layout or measure.
constexpr unsigned COLLECT_RESERVE = 50;

// The item list's state. The items themselves are the frame's children.
struct ListState {
  FrameId frameId = 0;
  CtlFrameListLayoutFunc layoutHandler = nullptr;
  CtlFrameListMeasureFunc measureHandler = nullptr;
  CtlFrameListSortFunc sortHandler = nullptr;
};

// The selection class's state.
struct SelectionState {
  FrameId frameId = 0;
  uint32_t hasSelection = 0;
  int32_t selectedCode = 0;
};

template <class T>
T* StateOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<T*>(*hdr->param) : nullptr;
}

int32_t CodeOf(const void* param) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(param))); }

FrameId First(FrameId list) { return FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); }
FrameId Last(FrameId list) { return FrameGetRelative(list, FRAME_REL_LAST_CHILD, 0); }
FrameId Next(FrameId list, FrameId item) {
  return FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, item);
}
FrameId Prev(FrameId list, FrameId item) {
  return FrameGetRelative(list, FRAME_REL_PREV_SIBLING, item);
}

FrameId NextShown(FrameId list, FrameId item) {
  for (FrameId f = Next(list, item); f; f = Next(list, f))
    if (FrameIsShown(f)) return f;
  return 0;
}
FrameId PrevShown(FrameId list, FrameId item) {
  for (FrameId f = Prev(list, item); f; f = Prev(list, f))
    if (FrameIsShown(f)) return f;
  return 0;
}

// The item with the code; asserts that there is one.
FrameId Item(FrameId list, int32_t code) {
  FrameId itemFrameId = FrameGetChild(list, code);
  ASSERTMSG(itemFrameId, "itemFrameId");
  return itemFrameId;
}

[[noreturn]] void BadRelation() {
  ErrAssert("No valid case for switch variable 'msg.relation'", __FILE__, __LINE__);
}

// Messages 73 and 74.
void GetRelated(FrameId list, const CtlFrameListRelatedRecord& msg, bool shownOnly) {
  FrameId found = 0;
  switch (msg.relation) {
    case CTL_FRAMELIST_REL_NEXT:
    case CTL_FRAMELIST_REL_PREV: {
      FrameId siblingFrameId = FrameGetChild(list, msg.siblingCode);
      ASSERTMSG(siblingFrameId, "siblingFrameId");
      bool next = msg.relation == CTL_FRAMELIST_REL_NEXT;
      if (shownOnly)
        found = next ? NextShown(list, siblingFrameId) : PrevShown(list, siblingFrameId);
      else
        found = next ? Next(list, siblingFrameId) : Prev(list, siblingFrameId);
      break;
    }
    case CTL_FRAMELIST_REL_FIRST:
      found = First(list);
      if (shownOnly && found && !FrameIsShown(found)) found = NextShown(list, found);
      break;
    case CTL_FRAMELIST_REL_LAST:
      found = Last(list);
      if (shownOnly && found && !FrameIsShown(found)) found = PrevShown(list, found);
      break;
    default:
      BadRelation();
  }
  if (msg.outFrame) *msg.outFrame = found;
  if (msg.outCode) *msg.outCode = found ? FrameGetChildCode(found) : 0;
}

// Message 79: the move ignores the sort handler.
void MoveItem(FrameId list, const CtlFrameListMoveRecord& msg) {
  FrameId itemFrameId = Item(list, msg.code);
  switch (msg.relation) {
    case CTL_FRAMELIST_REL_NEXT:
    case CTL_FRAMELIST_REL_PREV: {
      FrameId siblingFrameId = FrameGetChild(list, msg.siblingCode);
      ASSERTMSG(siblingFrameId, "siblingFrameId");
      FrameSetChildOrder(itemFrameId, msg.relation == CTL_FRAMELIST_REL_NEXT ? 0 : 1,
                         siblingFrameId);
      break;
    }
    case CTL_FRAMELIST_REL_FIRST:
      FrameSetChildOrder(itemFrameId, 0, 0);
      break;
    case CTL_FRAMELIST_REL_LAST:
      FrameSetChildOrder(itemFrameId, 1, 0);
      break;
    default:
      BadRelation();
  }
  FrameUpdateLayout(list);
}

// The running sort (CtlFrameListSortRun), set for the length of a sort and
// restored after it, so that a sort started by a sort function ends as its own.
uint32_t s_sortRun = 0;
uint32_t s_lastSortRun = 0;
class SortRun {
 public:
  SortRun() : m_outer(s_sortRun) {
    if (++s_lastSortRun == 0) ++s_lastSortRun;
    s_sortRun = s_lastSortRun;
  }
  ~SortRun() { s_sortRun = m_outer; }
  SortRun(const SortRun&) = delete;
  SortRun& operator=(const SortRun&) = delete;

 private:
  uint32_t m_outer;
};

// Sorts all items: a stable bottom-up merge sort. The runs [lo, lo + w) and
// [lo + w, lo + 2w) of the child order are merged pass by pass, an item of the
// right run going first only when the left run's item belongs strictly after
// it: the comparisons and the result of merging the child list in place, done
// over a temporary array of the ids (the frame system's relation queries cost
// more than the comparisons). The child order is rewritten and the list
// re-laid out once, and only when an item moved.
void SortAll(FrameId list, CtlFrameListSortFunc handler) {
  ASSERTMSG(handler, "m_sortHandler");
  unsigned n = 0;
  for (FrameId item = First(list); item; item = Next(list, item)) ++n;
  if (n < 2) return;
  // One block: the ids, then the merge's second half.
  TArray<FrameId> ids(2 * n);
  ids.SetCount(2 * n);
  FrameId* src = ids.Data();
  FrameId* dst = src + n;
  SortRun run;
  unsigned count = 0;
  for (FrameId item = First(list); item && count < n; item = Next(list, item)) src[count++] = item;
  bool changed = false;
  for (unsigned w = 1; w < n; w = w > n / 2 ? n : 2 * w) {
    for (unsigned lo = 0; lo < n; lo += std::min(2 * w, n - lo)) {
      unsigned mid = std::min(lo + w, n), hi = std::min(lo + 2 * w, n);
      unsigned i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (handler(src[i], src[j])) {
          dst[k++] = src[j++];
          changed = true;
        } else {
          dst[k++] = src[i++];
        }
      }
      while (i < mid) dst[k++] = src[i++];
      while (j < hi) dst[k++] = src[j++];
    }
    std::swap(src, dst);
  }
  if (!changed || !FrameIsValid(list)) return;
  // Items a sort function destroyed (it should not) are left out.
  FrameId previous = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (!FrameIsValid(src[i]) || FrameGetParent(src[i]) != list) continue;
    FrameSetChildOrder(src[i], 0, previous);
    previous = src[i];
  }
  FrameUpdateLayout(list);
}

// Moves one item to its sorted place; re-lays out only when it moved.
void SortOne(FrameId list, FrameId x, CtlFrameListSortFunc handler) {
  ASSERTMSG(handler, "m_sortHandler");
  SortRun run;
  FrameId n = Next(list, x);
  FrameId p = Prev(list, x);
  if (n && handler(x, n)) {
    FrameId last = n;
    for (FrameId t = Next(list, n); t && handler(x, t); t = Next(list, t)) last = t;
    FrameSetChildOrder(x, 0, last);
  } else if (p && handler(p, x)) {
    FrameId earliest = p;
    for (FrameId t = Prev(list, p); t && handler(t, x); t = Prev(list, t)) earliest = t;
    FrameSetChildOrder(x, 1, earliest);
  } else {
    return;
  }
  FrameUpdateLayout(list);
}

// Message 71.
FrameId AddItem(FrameId list, ListState* s, const CtlFrameListAddRecord& msg) {
  FrameId item = FrameCreate(list, msg.styles | CTL_FRAMELIST_ITEM_STYLES, msg.code, msg.proc,
                             msg.param, nullptr);
  // The item's creation may have destroyed it, or the list.
  if (!FrameIsValid(list) || !item || !FrameIsValid(item)) return item;
  CtlFrameListSortFunc handler = s->sortHandler;
  if (!handler) return item;
  FrameId first = First(list);
  bool before = false;
  if (first != item) {
    SortRun run;
    before = !handler(item, first);
  }
  if (before) {
    FrameSetChildOrder(item, 1, first);
    FrameUpdateLayout(list);
  } else {
    SortOne(list, item, handler);
  }
  return item;
}

void DefaultLayout(const TArray<FrameId>& items, const FrameMsgRemeasured& msg) {
  float cursor = msg.clientHeight;
  for (FrameId item : items) {
    Vec2 size = FrameCalcSize(item, {msg.clientWidth, 0});
    cursor -= size.y;
    FrameSetRect(item, {0, cursor}, {msg.clientWidth, size.y});
  }
}

void DefaultMeasure(FrameId list, const TArray<FrameId>& items, const FrameMsgMeasure& msg) {
  Vec2 size{0, 0};
  for (FrameId item : items) {
    Vec2 itemSize = FrameCalcSize(item, {msg.width, 0});
    size.x = std::max(size.x, itemSize.x);
    size.y += itemSize.y;
  }
  if (!FrameTestStyles(list, CTL_FRAMELIST_STYLE_SIZE_TO_ITEMS)) size.x = msg.width;
  if (msg.result) *msg.result = size;
}

// ---------------------------------------------------------------------------
// Selection

void ClearSelection(SelectionState* s) {
  if (!s->hasSelection) return;
  FrameId list = s->frameId;
  int32_t old = s->selectedCode;
  s->hasSelection = 0;
  FrameId itemFrameId = FrameGetChild(list, old);
  ASSERTMSG(itemFrameId, "itemFrameId");
  FrameSendMessage(itemFrameId, CTL_FRAMELIST_ITEM_MSG_DESELECT, nullptr, nullptr);
  if (!FrameIsValid(list)) return;
  FrameNotifyParent(list, CTL_FRAMELIST_NOTIFY_UNSELECTED, uintptr_t(uint32_t(old)), 0);
}

// The selection class's state of a list, reached again after a message that
// may have destroyed the list (null then).
SelectionState* Reach(FrameId list, SelectionState* s) {
  return FrameIsValid(list) && !FrameIsDestroying(list) ? s : nullptr;
}

void Select(SelectionState* s, int32_t code) {
  if (s->hasSelection && s->selectedCode == code) return;
  FrameId list = s->frameId;
  ClearSelection(s);
  if (!(s = Reach(list, s))) return;
  s->hasSelection = 1;
  s->selectedCode = code;
  FrameId itemFrameId = FrameGetChild(list, code);
  ASSERTMSG(itemFrameId, "itemFrameId");
  ASSERTMSG(FrameIsShown(itemFrameId), "FrameIsShown(itemFrameId)");
  FrameSendMessage(itemFrameId, CTL_FRAMELIST_ITEM_MSG_SELECT, nullptr, nullptr);
  if (!FrameIsValid(list)) return;
  FrameNotifyParent(list, CTL_FRAMELIST_NOTIFY_SELECTED, uintptr_t(uint32_t(code)), 0);
}

// Whether a shown item can take the selection (its answer to
// CTL_FRAMELIST_ITEM_MSG_CAN_SELECT; no answer is a yes).
bool CanSelect(FrameId item) {
  uint32_t can = 1;
  FrameSendMessage(item, CTL_FRAMELIST_ITEM_MSG_CAN_SELECT, nullptr, &can);
  return can != 0;
}

// The nearest item after (next) or before the selected one that is shown and
// can be selected; 0 when there is none, or when asking an item took the list
// or the item asked away.
FrameId SelectableNeighbour(FrameId list, FrameId selected, bool next) {
  if (!FrameIsValid(list) || !FrameIsValid(selected)) return 0;
  for (FrameId f = next ? NextShown(list, selected) : PrevShown(list, selected); f;
       f = next ? NextShown(list, f) : PrevShown(list, f)) {
    bool can = CanSelect(f);
    if (!FrameIsValid(list) || !FrameIsValid(f) || !FrameIsValid(selected)) return 0;
    if (can) return f;
  }
  return 0;
}

// The selected item goes away (removed, hidden, made unselectable, or it
// asked): with CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR the selection moves to the
// nearest shown item after it that can be selected, else before it; when
// there is none, or without the style, it is cleared. Items that cannot be
// selected are passed over, so the move never selects one. Runs while the
// item still exists.
void MoveSelectionOn(SelectionState* s) {
  if (!s->hasSelection) return;
  FrameId list = s->frameId;
  FrameId neighbour = 0;
  if (FrameTestStyles(list, CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR)) {
    int32_t code = s->selectedCode;
    FrameId selected = FrameGetChild(list, code);
    ASSERTMSG(selected, "itemFrameId");
    neighbour = SelectableNeighbour(list, selected, true);
    if (!neighbour) neighbour = SelectableNeighbour(list, selected, false);
    // An answer that moved the selection itself (or took the list) stands.
    if (!(s = Reach(list, s)) || !s->hasSelection || s->selectedCode != code) return;
  }
  if (neighbour)
    Select(s, FrameGetChildCode(neighbour));
  else
    ClearSelection(s);
}

bool IsSelected(const SelectionState* s, int32_t code) {
  return s->hasSelection && s->selectedCode == code;
}

}  // namespace

uint32_t CtlFrameListSortRun() { return s_sortRun; }

void CtlFrameListCollectItems(FrameId list, TArray<FrameId>* items) {
  ASSERTMSG(items, "items");
  items->SetCount(0);
  bool all = FrameTestStyles(list, CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN) != 0;
  for (FrameId item = First(list); item; item = Next(list, item))
    if (all || FrameIsShown(item)) items->Add(item);
}

uintptr_t CtlFrameListProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  ListState* s = StateOf<ListState>(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = nullptr;
      return 0;
    case FRAME_MSG_CREATE:
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      s = new ListState{};
      s->frameId = id;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      break;
    case FRAME_MSG_DESTROY:
      delete s;
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_NOTIFY: {
      // An item's own notifications reach the list's parent as 6 with a copy.
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n->code < FRAME_NOTIFY_EX) break;
      FrameNotifyRecord copy = *n;
      FrameNotifyParent(id, CTL_FRAMELIST_NOTIFY_ITEM, reinterpret_cast<uintptr_t>(&copy), 0);
      return 0;
    }
    case FRAME_MSG_REMEASURED: {
      if (!s) break;
      const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
      TArray<FrameId> items(COLLECT_RESERVE);
      items.ReserveExtra(COLLECT_RESERVE);
      CtlFrameListCollectItems(id, &items);
      if (s->layoutHandler)
        s->layoutHandler(items, *msg);
      else
        DefaultLayout(items, *msg);
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      if (!s) break;
      const auto* msg = static_cast<const FrameMsgMeasure*>(param);
      TArray<FrameId> items(COLLECT_RESERVE);
      items.ReserveExtra(COLLECT_RESERVE);
      CtlFrameListCollectItems(id, &items);
      if (s->measureHandler)
        s->measureHandler(items, *msg);
      else
        DefaultMeasure(id, items, *msg);
      return 0;
    }
    case CTL_FRAMELIST_MSG_CLEAR:
      FrameDestroyChildren(id);
      return 0;
    case CTL_FRAMELIST_MSG_ADD_ITEM: {
      ASSERTMSG(s, "ptr");
      ASSERTMSG(param, "param");
      FrameId item = AddItem(id, s, *static_cast<const CtlFrameListAddRecord*>(param));
      if (reply) *static_cast<FrameId*>(reply) = item;
      return 0;
    }
    case CTL_FRAMELIST_MSG_REMOVE_ITEM:
      FrameDestroy(Item(id, CodeOf(param)));
      return 0;
    case CTL_FRAMELIST_MSG_GET_RELATED_ITEM:
    case CTL_FRAMELIST_MSG_GET_RELATED_SHOWN_ITEM:
      ASSERTMSG(param, "param");
      GetRelated(id, *static_cast<const CtlFrameListRelatedRecord*>(param),
                 hdr->msgId == CTL_FRAMELIST_MSG_GET_RELATED_SHOWN_ITEM);
      return 0;
    case CTL_FRAMELIST_MSG_GET_ITEM_FRAME_ID:
      ASSERTMSG(reply, "itemFrameId");
      *static_cast<FrameId*>(reply) = FrameGetChild(id, CodeOf(param));
      return 0;
    case CTL_FRAMELIST_MSG_GET_ITEM_RECT: {
      ASSERTMSG(reply, "itemRect");
      FrameId item = Item(id, CodeOf(param));
      Vec2 position, size, root;
      FrameGetGeometry(item, &position, &size, nullptr, nullptr);
      FrameMapPoint(&root, id, position, 0);
      *static_cast<FrameRect*>(reply) = {root.x, root.y, root.x + size.x, root.y + size.y};
      return 0;
    }
    case CTL_FRAMELIST_MSG_IS_EMPTY:
      ASSERTMSG(reply, "isEmpty");
      *static_cast<uint32_t*>(reply) = First(id) ? 0 : 1;
      return 0;
    case CTL_FRAMELIST_MSG_IS_ITEM_SHOWN: {
      FrameId item = Item(id, CodeOf(param));
      ASSERTMSG(reply, "isShown");
      *static_cast<uint32_t*>(reply) = FrameIsShown(item) ? 1 : 0;
      return 0;
    }
    case CTL_FRAMELIST_MSG_MOVE_ITEM:
      ASSERTMSG(param, "param");
      MoveItem(id, *static_cast<const CtlFrameListMoveRecord*>(param));
      return 0;
    case CTL_FRAMELIST_MSG_SORT:
      ASSERTMSG(s, "ptr");
      if (s->sortHandler) SortAll(id, s->sortHandler);
      return 0;
    case CTL_FRAMELIST_MSG_SORT_ITEM:
      ASSERTMSG(s, "ptr");
      if (s->sortHandler) SortOne(id, Item(id, CodeOf(param)), s->sortHandler);
      return 0;
    case CTL_FRAMELIST_MSG_SET_LAYOUT_FUNC: {
      ASSERTMSG(s, "ptr");
      ASSERTMSG(param, "param");
      auto func = *static_cast<const CtlFrameListLayoutFunc*>(param);
      if (func != s->layoutHandler) {
        s->layoutHandler = func;
        FrameUpdateLayout(id);
      }
      return 0;
    }
    case CTL_FRAMELIST_MSG_SET_MEASURE_FUNC: {
      ASSERTMSG(s, "ptr");
      ASSERTMSG(param, "param");
      auto func = *static_cast<const CtlFrameListMeasureFunc*>(param);
      if (func != s->measureHandler) {
        s->measureHandler = func;
        FrameUpdateSize(id);
      }
      return 0;
    }
    case CTL_FRAMELIST_MSG_SET_SORT_FUNC: {
      ASSERTMSG(s, "ptr");
      ASSERTMSG(param, "param");
      auto func = *static_cast<const CtlFrameListSortFunc*>(param);
      if (func != s->sortHandler) {
        s->sortHandler = func;
        if (func) SortAll(id, func);
      }
      return 0;
    }
    case CTL_FRAMELIST_MSG_SHOW_ITEM: {
      ASSERTMSG(param, "param");
      const auto* msg = static_cast<const CtlFrameListShowRecord*>(param);
      FrameId item = Item(id, msg->code);
      bool was = FrameIsShown(item);
      FrameShow(item, msg->show ? 1 : 0);
      if (!FrameIsValid(id) || !FrameIsValid(item)) return 0;
      if (!FrameTestStyles(id, CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN) && was != FrameIsShown(item)) {
        FrameUpdateSize(id);
        if (FrameIsValid(id)) FrameUpdateLayout(id);
      }
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t CtlFrameListSelectionProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  SelectionState* s = StateOf<SelectionState>(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlFrameListProc;
      return 0;
    case FRAME_MSG_CREATE:
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      s = new SelectionState{};
      s->frameId = id;
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      break;
    case FRAME_MSG_DESTROY:
      delete s;
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_NOTIFY: {
      // Items notify while the list is torn down too (codes below 6).
      if (!s) break;
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n->code == CTL_FRAMELIST_ITEM_NOTIFY_SELECT_ME) {
        Select(s, n->childCode);
        return 0;
      }
      if (n->code == CTL_FRAMELIST_ITEM_NOTIFY_DROP_SELECTION) {
        if (IsSelected(s, n->childCode)) MoveSelectionOn(s);
        return 0;
      }
      // The selected item destroyed other than by message 72 (by its owner, or
      // closing itself): the selection moves on as for a removal, while the
      // item still exists. Otherwise the list would keep a code that names no
      // item, or a later item given the same code, and send it message 70.
      if (n->code == FRAME_NOTIFY_DESTROYING && IsSelected(s, n->childCode) &&
          !FrameIsDestroying(id)) {
        MoveSelectionOn(s);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case CTL_FRAMELIST_MSG_CLEAR:
      ASSERTMSG(s, "ptr");
      ClearSelection(s);
      if (!FrameIsValid(id)) return 0;
      break;
    case CTL_FRAMELIST_MSG_ADD_ITEM: {
      ASSERTMSG(s, "ptr");
      ASSERTMSG(param, "param");
      int32_t code = static_cast<const CtlFrameListAddRecord*>(param)->code;
      uintptr_t result = FrameDefProc(hdr, param, reply);
      if (!(s = Reach(id, s))) return result;
      if (FrameTestStyles(id, CTL_FRAMELIST_STYLE_SELECT_FIRST)) {
        FrameId first = First(id);
        if (first && first == Last(id)) Select(s, code);
      }
      return result;
    }
    case CTL_FRAMELIST_MSG_REMOVE_ITEM:
      ASSERTMSG(s, "ptr");
      if (IsSelected(s, CodeOf(param))) {
        MoveSelectionOn(s);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    case CTL_FRAMELIST_MSG_SHOW_ITEM: {
      ASSERTMSG(s, "ptr");
      ASSERTMSG(param, "param");
      const auto* msg = static_cast<const CtlFrameListShowRecord*>(param);
      if (!msg->show && IsSelected(s, msg->code)) {
        MoveSelectionOn(s);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case CTL_FRAMELIST_MSG_CLEAR_SELECTION:
      ASSERTMSG(s, "ptr");
      ClearSelection(s);
      return 0;
    case CTL_FRAMELIST_MSG_GET_SELECTION:
      ASSERTMSG(s, "ptr");
      ASSERTMSG(reply, "selection");
      *static_cast<CtlFrameListSelection*>(reply) = {s->hasSelection,
                                                     s->hasSelection ? s->selectedCode : 0};
      return 0;
    case CTL_FRAMELIST_MSG_SELECT_ITEM:
      ASSERTMSG(s, "ptr");
      Select(s, CodeOf(param));
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
