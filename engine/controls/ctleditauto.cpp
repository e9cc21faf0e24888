// The auto-complete edit: the candidate set, the popup list and its items'
// notifications, the completion on typing, and the keys, focus and placement.
#include "engine/controls/ctleditauto.h"

#include <algorithm>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/str.h"
#include "base/services/space.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"

namespace {

constexpr uint32_t KEY_DOWN = 28;
constexpr uint32_t KEY_UP = 31;

// The popup view's styles: a vertical bar on the right, the parent re-measured
// on size changes, a popup (drawn above the tree) that goes with a click
// elsewhere.
constexpr uint32_t LIST_STYLES = 0x20128;
// The items' styles.
constexpr uint32_t ITEM_STYLES = 0xE001;

// One candidate: its coded text (the key, ignoring ASCII case), the
// generation of the last set that held it, and its child code in the list.
struct Candidate : THashKeyStrI {
  THashLink<Candidate> link;
  // Holds the string with its 0. The hash key m_str points into this buffer, and so does the
  // creation parameter given to the popup item, so it must not be resized while the candidate is
  // in the table.
  TArray<wchar> text;
  // One bit is enough: every ReplaceSet leaves all survivors with the same mark, so the next call
  // only has to tell marked now from marked before.
  bool generation = false;
  uint32_t index = 0;
};

struct AutoState {
  FrameId frame = 0;
  // The edit's text with its 0 as TextChanged last read it, before any completion. It tells typing
  // forward from deleting, and Walk puts it back when the keys step past either end.
  TArray<wchar> lastText;
  uint32_t nextIndex = 0;
  HASHTABLE_DECLARE(Candidate, THashKeyStrI, link) candidates;
  bool generation = false;

  ~AutoState() {
    // Each candidate is unlinked before it is deleted, so the table never links to freed memory.
    while (Candidate* c = candidates.Head()) {
      candidates.Remove(c);
      delete c;
    }
  }
};

AutoState* StateOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<AutoState*>(*hdr->param) : nullptr;
}

// The count includes the 0, so an empty string has count 1 and a text's length is Count() - 1.
void SetString(TArray<wchar>* out, const wchar* text) {
  unsigned n = StrLen(text) + 1;
  out->SetCount(n);
  for (unsigned i = 0; i < n; ++i) (*out)[i] = text[i];
}

// The result always holds at least the final 0, so callers may take Count() - 1 without wrapping
// below zero.
void ReadEditText(FrameId edit, TArray<wchar>* out) {
  uint32_t length = CtlEditGetTextLength(edit);
  out->SetCount(length + 1);
  (*out)[0] = 0;
  CtlEditGetText(edit, out->Data(), length + 1);
  (*out)[length] = 0;
}

CtlEditAutoListInfo QueryListInfo(FrameId edit) {
  CtlEditAutoListInfo info{CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, 100};
  // The edit asks itself, so a class stacked above can overwrite some fields and leave the other
  // defaults standing. Such a handler is free to run its own code, so CreateList and Place check
  // their frames again afterwards.
  FrameSendMessage(edit, CTL_EDITAUTO_MSG_QUERY_LIST, nullptr, &info);
  return info;
}

// The frame list inside the popup view, or 0 when no list is shown.
FrameId ListView(const AutoState* s) { return FrameGetChild(s->frame, CTL_EDITAUTO_CHILD_LIST); }
FrameId ListOf(FrameId view) { return view ? CtlViewGetPageFrame(view) : 0; }

void AddItem(FrameId list, FrameProc itemProc, const Candidate* c) {
  // The candidate's index becomes the item's child code, which is how ReplaceSet later finds the
  // item to remove.
  CtlFrameListAddItem(list, ITEM_STYLES, int32_t(c->index), itemProc,
                      reinterpret_cast<uintptr_t>(c->text.Data()));
}

// Shows or hides an item by the prefix rule against the edit's text; an item
// whose text is still being decoded stays as it is.
void ApplyPrefix(FrameId list, FrameId item, int32_t code, const TArray<wchar>& editText) {
  TArray<wchar> text;
  CtlSend(item, CTL_TEXTSELECTABLE_MSG_GET_TEXT, 0, &text);
  if (!FrameIsValid(list) || text.Count() <= 1 || !text[0]) return;
  unsigned length = editText.Count() ? editText.Count() - 1 : 0;
  // Only the typed length is compared, ignoring case: "Al" compares two characters and shows both
  // "Albert" and "alice", while "Ali" leaves only "alice". An empty edit text compares nothing, so
  // every decoded item is shown.
  bool show = !StrCmpI(text.Data(), editText.Data(), length);
  CtlFrameListShowItem(list, code, show);
}

// Creates the popup list with every candidate in the table's order.
void CreateList(AutoState* s) {
  FrameId edit = s->frame;
  // Callers must check that no list is shown before they call.
  ASSERTMSG(!FrameGetChild(edit, CTL_EDITAUTO_CHILD_LIST),
            "!FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST)");
  CtlEditAutoListInfo info = QueryListInfo(edit);
  if (!FrameIsValid(edit)) return;
  CtlViewFrameParams page{0, CtlFrameListSelectionProc, 0};
  FrameId view = FrameCreate(edit, LIST_STYLES, CTL_EDITAUTO_CHILD_LIST, info.viewProc,
                             reinterpret_cast<uintptr_t>(&page), nullptr);
  if (!FrameIsValid(edit) || !view || !FrameIsValid(view)) return;
  FrameSetLayer(view, -1);
  FrameId list = ListOf(view);
  if (!list) return;
  for (Candidate* c = s->candidates.Head(); c; c = s->candidates.Next(c)) {
    // An item whose text is already decoded can notify from inside its own creation, so ListNotify
    // may sort and filter it before this call returns.
    AddItem(list, info.itemProc, c);
    if (!FrameIsValid(list)) return;
  }
  // The loop adds items in the table's order, which says nothing about their texts; the compare
  // function gives the list its order by text.
  CtlFrameListSetSortFunc(list, CtlTextSelectableCompare);
}

void DestroyList(AutoState* s) {
  if (FrameId view = ListView(s)) FrameDestroy(view);
}

// Sets the edit's whole text and selects from cursor back to term, each at
// most the length the edit kept: the edit filters and cuts what it is given,
// so the text may come out shorter than the one set.
void SetTextAndSelect(FrameId edit, const wchar* text, uint32_t cursor, uint32_t term) {
  CtlEditSetText(edit, text);
  if (!FrameIsValid(edit)) return;
  // The length is read back after the edit has filtered the text. With "mcdonald  x" completed
  // from "m", cursor is 11 and term 1; an edit that keeps only "Mcdonal" gives length 7, so the
  // selection runs from 7 back to 1.
  uint32_t length = CtlEditGetTextLength(edit);
  CtlEditSetSelection(edit, std::min(cursor, length), std::min(term, length));
}

void ReplaceSet(AutoState* s, const CtlEditAutoCandidates& rec) {
  ASSERTMSG(rec.block || !rec.charCount, "block");
  // Mark and sweep: strings in the block get the flipped mark, and whatever still carries the old
  // one is removed. If the set holds strings 0 and 1 with codes 0 and 1, a block of 1 and 3
  // re-marks 1, adds 3 with code 2 and drops 0. An empty block drops them all.
  bool generation = !s->generation;
  FrameId list = ListOf(ListView(s));
  FrameProc itemProc = list ? QueryListInfo(s->frame).itemProc : nullptr;
  if (rec.charCount) {
    const wchar* cursor = rec.block;
    const wchar* end = rec.block + rec.charCount;
    while (const wchar* str = StrListNext(&cursor, end)) {
      if (!*str) continue;
      // A string repeated in the block, or differing only in ASCII case, finds the candidate
      // already stored, which keeps its first spelling, its code and its item.
      Candidate* found = HashFindStrI(&s->candidates, str);
      if (found) {
        found->generation = generation;
        continue;
      }
      auto* c = new Candidate;
      SetString(&c->text, str);
      // The key must point at the candidate's own copy, since the block belongs to the sender, and
      // it must be set before Add puts the candidate under it.
      c->m_str = c->text.Data();
      c->generation = generation;
      c->index = s->nextIndex++;
      HashLinkInit(&c->link);
      s->candidates.Add(c);
      if (list && FrameIsValid(list)) AddItem(list, itemProc, c);
    }
  }
  for (Candidate* c = s->candidates.Head(); c;) {
    // The successor is fetched first because c may be deleted below.
    Candidate* next = s->candidates.Next(c);
    if (c->generation != generation) {
      // The item goes before the candidate, because its creation parameter points at the text
      // about to be freed.
      if (list && FrameIsValid(list)) CtlFrameListRemoveItem(list, int32_t(c->index));
      s->candidates.Remove(c);
      delete c;
    }
    c = next;
  }
  s->generation = generation;
}

// The edit's text changed (its notification 6).
void TextChanged(AutoState* s, uint32_t styles) {
  FrameId edit = s->frame;
  TArray<wchar> text;
  ReadEditText(edit, &text);
  uint32_t length = text.Count() - 1;
  if (length || (styles & CTL_EDITAUTO_STYLE_SHOW_EMPTY)) {
    // Without the focus the list is left alone and nothing is completed, but lastText is still
    // brought up to date.
    if (FrameHasFocus(edit)) {
      FrameId view = ListView(s);
      if (view) {
        FrameId list = ListOf(view);
        FrameId item = 0;
        int32_t code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item && FrameIsValid(list)) {
          ApplyPrefix(list, item, code, text);
          int32_t sibling = code;
          item = 0;
          CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, sibling, &item, &code);
        }
      } else {
        CreateList(s);
      }
      if (!FrameIsValid(edit)) return;
      // Looked up again, since the branch above may just have created the list.
      FrameId list = ListOf(ListView(s));
      uint32_t lastLength = s->lastText.Count() ? s->lastText.Count() - 1 : 0;
      // Only a text longer than the last one is completed. After "a" became "Albert", typing l
      // gives "Al", 2 against 1, and completes; Backspace then removes the selected tail and
      // leaves "Al", 2 against 2, so the deletion stands.
      if (list && length > lastLength) {
        FrameId item = 0;
        int32_t code = 0;
        CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        if (item) {
          TArray<wchar> candidate;
          CtlSend(item, CTL_TEXTSELECTABLE_MSG_GET_TEXT, 0, &candidate);
          // An item with no decoded text yet is too short to pass, so nothing is completed from
          // it. An equal length passes and just takes over the candidate's letter case.
          if (candidate.Count() && candidate.Count() - 1 >= length) {
            // The cursor goes to the end and the selection reaches back to the typed part, so the
            // next key replaces the added tail: for "a" and "Albert" it runs from 6 to 1 and
            // covers "lbert".
            SetTextAndSelect(edit, candidate.Data(), candidate.Count() - 1, length);
            if (!FrameIsValid(edit)) return;
          }
        }
      } else if (list) {
        // With no item selected, the next Up or Down starts again from an end of the list.
        CtlFrameListClearSelection(list);
        if (!FrameIsValid(edit)) return;
      }
    }
  } else {
    DestroyList(s);
    if (!FrameIsValid(edit)) return;
  }
  // Stores the text read on entry, not the completed one, and only after the length comparison
  // above has used the old value.
  s->lastText = static_cast<TArray<wchar>&&>(text);
}

// A notification of the popup list: its items' own arrive as 6 with a copy
// of the item's record.
void ListNotify(AutoState* s, const FrameNotifyRecord& n) {
  if (n.childCode != CTL_EDITAUTO_CHILD_LIST || n.code != CTL_FRAMELIST_NOTIFY_ITEM) return;
  const auto* item = reinterpret_cast<const FrameNotifyRecord*>(n.value1);
  if (!item || !FrameIsValid(item->childId)) return;
  FrameId edit = s->frame;
  FrameId list = FrameGetParent(item->childId);
  if (item->code == CTL_TEXTSELECTABLE_NOTIFY_DECODED && item->value1 == 0) {
    // The text has just become known, so the item can now take its sorted place and then be shown
    // or hidden against what the edit holds at this moment.
    CtlFrameListSortItem(list, item->childCode);
    if (!FrameIsValid(item->childId)) return;
    TArray<wchar> text;
    ReadEditText(edit, &text);
    ApplyPrefix(list, item->childId, item->childCode, text);
  } else if (item->code == CTL_TEXTSELECTABLE_NOTIFY_ACTIVATED) {
    TArray<wchar> text;
    CtlSend(item->childId, CTL_TEXTSELECTABLE_MSG_GET_TEXT, 0, &text);
    // An array without even a 0 would make Count() - 1 wrap around.
    if (text.Count() == 0) SetString(&text, u"");
    uint32_t length = text.Count() - 1;
    // Term 0 selects the whole text taken, with the cursor at its end.
    SetTextAndSelect(edit, text.Data(), length, 0);
    if (!FrameIsValid(edit)) return;
    // This destroys the item whose notification is being handled, so neither it nor its record may
    // be used afterwards.
    DestroyList(s);
  }
}

// Up and Down walk through the shown items. Returns false when the edit died.
bool Walk(AutoState* s, uint32_t key) {
  FrameId edit = s->frame;
  FrameId view = ListView(s);
  if (!view) return true;
  FrameId list = ListOf(view);
  bool down = key == KEY_DOWN;
  FrameId item = 0;
  int32_t code = 0;
  int32_t selected = 0;
  if (CtlFrameListGetSelection(list, &selected)) {
    // Hidden items are skipped. With "Albert" and "alice" shown and none selected, Up takes
    // "alice", Up again "Albert", and a further Up finds no item and brings back the typed text.
    CtlFrameListGetRelatedShownItem(list, down ? CTL_FRAMELIST_REL_NEXT : CTL_FRAMELIST_REL_PREV,
                                    selected, &item, &code);
    if (!item) {
      CtlFrameListClearSelection(list);
      if (!FrameIsValid(edit)) return false;
      const wchar* last = s->lastText.Count() ? s->lastText.Data() : u"";
      TArray<wchar> copy;
      // Setting the text may lead back into TextChanged, which replaces lastText, so the edit is
      // handed a separate copy.
      SetString(&copy, last);
      CtlEditSetText(edit, copy.Data());
      if (!FrameIsValid(edit)) return false;
    }
  } else {
    CtlFrameListGetRelatedShownItem(list, down ? CTL_FRAMELIST_REL_FIRST : CTL_FRAMELIST_REL_LAST,
                                    0, &item, &code);
  }
  if (item) {
    CtlFrameListSelectItem(list, code);
    if (!FrameIsValid(edit)) return false;
    TArray<wchar> text;
    CtlSend(item, CTL_TEXTSELECTABLE_MSG_GET_TEXT, 0, &text);
    if (text.Count() == 0) SetString(&text, u"");
    CtlEditSetText(edit, text.Data());
    if (!FrameIsValid(edit)) return false;
  }
  if (!FrameIsValid(list)) return true;
  if (CtlFrameListGetSelection(list, &selected)) {
    FrameRect rect;
    CtlFrameListGetItemRect(list, selected, &rect);
    Vec2 p0, p1;
    // The item's rectangle comes in root coordinates; both corners are mapped into the list's
    // client area, then shifted by its insets into the page coordinates the view scrolls by.
    FrameMapPoint(&p0, 0, {rect.x0, rect.y0}, list);
    FrameMapPoint(&p1, 0, {rect.x1, rect.y1}, list);
    FrameMsgInsets insets = FrameGetInsets(list);
    FrameRect page{p0.x + insets.left, p0.y + insets.bottom, p1.x + insets.left,
                   p1.y + insets.bottom};
    CtlViewScrollToRect(view, page);
  }
  return FrameIsValid(edit);
}

// Places the list below the edit, or above it when the root has no room below.
void Place(AutoState* s) {
  FrameId edit = s->frame;
  FrameId view = ListView(s);
  if (!view) return;
  CtlEditAutoListInfo info = QueryListInfo(edit);
  if (!FrameIsValid(view)) return;
  Vec2 position{}, size{}, parentSize{};
  uint32_t flags = 0;
  FrameGetGeometry(edit, &position, &size, &parentSize, &flags);
  Vec2 origin = position;
  // The edit's position is in its parent's coordinates, but the list is the edit's child, so the
  // position is mapped into the edit's own client area.
  if (FrameId parent = FrameGetParent(edit)) FrameMapPoint(&origin, parent, position, edit);
  float width = std::max(0.0f, size.x - info.xOffset + info.widthExtra);
  Vec2 measured = FrameCalcSize(view, {width, info.maxHeight});
  float x = origin.x + info.xOffset;
  // The y axis points up, so the list's height is subtracted to make its top edge meet the edit's
  // bottom edge.
  float y = origin.y + info.yOffsetBelow - measured.y;
  Vec2 root;
  FrameMapPoint(&root, edit, {x, y}, 0);
  // With default offsets, a list 40 high under an edit at root y 10 would start at -30, so it is
  // moved to begin at the edit's top edge instead.
  if (root.y < 0) y = origin.y + size.y + info.yOffsetFar;
  FrameSetRect(view, {x, y}, {width, measured.y});
}

}  // namespace

// Messages that leave the switch by break go on to the base edit through FrameDefProc; those that
// return 0 end here. After any step that can destroy the edit, its id is checked first, so a dead
// frame is not passed on.
uintptr_t CtlEditAutoCompleteProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  AutoState* s = StateOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlEditProc;
      break;
    case FRAME_MSG_CREATE:
      s = new AutoState;
      s->frame = id;
      SetString(&s->lastText, u"");
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      break;
    case FRAME_MSG_DESTROY:
      delete s;
      // Cleared so that a message arriving later in the teardown finds no state instead of a freed
      // one.
      if (hdr->param) *hdr->param = 0;
      break;
    case FRAME_MSG_KEY_DOWN: {
      uint32_t key = static_cast<const FrameMsgKey*>(param)->key;
      if (key == KEY_DOWN || key == KEY_UP) {
        if (s) Walk(s, key);
        // Both keys are consumed even when no list is shown, so the base edit does not get them.
        return 0;
      }
      break;
    }
    case FRAME_MSG_FOCUS:
      if (s) {
        // A nonzero param means the focus was gained, zero that it was lost.
        if (reinterpret_cast<uintptr_t>(param)) {
          if ((hdr->styles & CTL_EDITAUTO_STYLE_SHOW_EMPTY) && !ListView(s)) CreateList(s);
        } else {
          DestroyList(s);
        }
        if (!FrameIsValid(id)) return 0;
      }
      break;
    case FRAME_MSG_NOTIFY:
      if (s) {
        ListNotify(s, *static_cast<const FrameNotifyRecord*>(param));
        if (!FrameIsValid(id)) return 0;
      }
      break;
    case FRAME_MSG_NOTIFY_SELF: {
      // The class updates and leaves the handled word 0: the parent hears it too.
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (s && n->code == CTL_EDIT_NOTIFY_CHANGED) {
        TextChanged(s, hdr->styles);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    }
    case FRAME_MSG_REMEASURED:
      if (s) {
        // The popup's styles have its parent re-measured when its size changes, so the list is
        // placed again as items are added, shown or hidden.
        Place(s);
        if (!FrameIsValid(id)) return 0;
      }
      break;
    case CTL_EDITAUTO_MSG_SET_CANDIDATES:
      ASSERTMSG(param, "param");
      if (s) ReplaceSet(s, *static_cast<const CtlEditAutoCandidates*>(param));
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
