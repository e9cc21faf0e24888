// The frame list: a container control whose items are its child frames,
// addressed by the child codes the caller chose, kept in child order (the
// first child is the top item), stacked from the top down, measured and laid
// out, optionally kept sorted by a caller's comparison.
//
// CtlFrameListProc is the item list; it has no base class. The selectable
// frame list, CtlFrameListSelectionProc, names CtlFrameListProc as its base
// and adds one selected item on top: it sends 70 to the item that loses the
// selection and 71 to the one that gets it, tells the parent 7 (cleared) and
// 8 (selected), and takes its items' notifications 6 (drop my selection) and
// 7 (select me). Any other item notification from code 6 up reaches the
// list's parent as notification 6 with a pointer to a copy of the item's
// record.
#pragma once

#include "base/rtl/array.h"
#include "engine/controls/ctlshared.h"
#include "engine/frame/frame.h"
#include "engine/frame/frrect.h"

// Relations of an item to a sibling item (0, 1) or to the list (2, 3).
enum : uint32_t {
  CTL_FRAMELIST_REL_NEXT = 0,   // the item after the sibling
  CTL_FRAMELIST_REL_PREV = 1,   // the item before the sibling
  CTL_FRAMELIST_REL_FIRST = 2,  // the top item
  CTL_FRAMELIST_REL_LAST = 3,   // the bottom item
};

// Styles of the list frame.
enum : uint32_t {
  // Hidden items keep their place in measure and layout; without it only shown
  // items are stacked, and showing or hiding one re-measures and re-lays out.
  CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN = 0x2000,
  // The default measure is as wide as the widest item (else the width limit).
  CTL_FRAMELIST_STYLE_SIZE_TO_ITEMS = 0x4000,
  // The selection moves to the next shown item that can be selected (else the
  // nearest previous one) when the selected item goes away, and is cleared
  // when there is none; without it the selection is cleared.
  CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR = 0x8000,
  // The item added to an empty list becomes selected.
  CTL_FRAMELIST_STYLE_SELECT_FIRST = 0x10000,
};

// Frame styles every item is created with, besides the caller's: a size
// change of the item re-measures and re-lays out the list.
constexpr uint32_t CTL_FRAMELIST_ITEM_STYLES = FRAME_STYLE_PARENT_REMEASURE | FRAME_STYLE_PARENT_SIZE;

// Messages of the item list (70-85) and of the selection class (86-88; it
// also acts on 70, 71, 72 and 85 before or after passing them on).
enum : uint32_t {
  CTL_FRAMELIST_MSG_CLEAR = 70,                   // none
  CTL_FRAMELIST_MSG_ADD_ITEM = 71,                // CtlFrameListAddRecord*; reply FrameId (optional)
  CTL_FRAMELIST_MSG_REMOVE_ITEM = 72,             // child code as value
  CTL_FRAMELIST_MSG_GET_RELATED_ITEM = 73,        // CtlFrameListRelatedRecord*
  CTL_FRAMELIST_MSG_GET_RELATED_SHOWN_ITEM = 74,  // CtlFrameListRelatedRecord*
  CTL_FRAMELIST_MSG_GET_ITEM_FRAME_ID = 75,       // child code as value; reply FrameId (0: none)
  CTL_FRAMELIST_MSG_GET_ITEM_RECT = 76,           // child code as value; reply FrameRect (root coords)
  CTL_FRAMELIST_MSG_IS_EMPTY = 77,                // none; reply uint32_t
  CTL_FRAMELIST_MSG_IS_ITEM_SHOWN = 78,           // child code as value; reply uint32_t
  CTL_FRAMELIST_MSG_MOVE_ITEM = 79,               // CtlFrameListMoveRecord*
  CTL_FRAMELIST_MSG_SORT = 80,                    // none
  CTL_FRAMELIST_MSG_SORT_ITEM = 81,               // child code as value
  CTL_FRAMELIST_MSG_SET_LAYOUT_FUNC = 82,         // const CtlFrameListLayoutFunc* (points at null: none)
  CTL_FRAMELIST_MSG_SET_MEASURE_FUNC = 83,        // const CtlFrameListMeasureFunc*
  CTL_FRAMELIST_MSG_SET_SORT_FUNC = 84,           // const CtlFrameListSortFunc*
  CTL_FRAMELIST_MSG_SHOW_ITEM = 85,               // CtlFrameListShowRecord*
  CTL_FRAMELIST_MSG_CLEAR_SELECTION = 86,         // none
  CTL_FRAMELIST_MSG_GET_SELECTION = 87,           // none; reply CtlFrameListSelection
  CTL_FRAMELIST_MSG_SELECT_ITEM = 88,             // child code as value
};

// Notifications to the list's parent.
enum : uint32_t {
  CTL_FRAMELIST_NOTIFY_ITEM = 6,       // value: const FrameNotifyRecord* (a copy, valid during the call)
  CTL_FRAMELIST_NOTIFY_UNSELECTED = 7, // value: the child code that was selected
  CTL_FRAMELIST_NOTIFY_SELECTED = 8,   // value: the newly selected child code
};

// Messages the selectable list sends to its items (no parameter), and the
// item notifications it consumes.
//
// CTL_FRAMELIST_ITEM_MSG_CAN_SELECT asks an item, before the selection moves
// on to it, whether it can take the selection: the reply, a uint32_t preset to
// 1, is set to 0 by an item that cannot. Its id lies above the ids classes
// give their own messages, so items of every class can be asked; an item that
// does not answer can be selected. The answer must not change the frames.
enum : uint32_t {
  CTL_FRAMELIST_ITEM_MSG_DESELECT = 70,
  CTL_FRAMELIST_ITEM_MSG_SELECT = 71,
  CTL_FRAMELIST_ITEM_MSG_CAN_SELECT = 0xF000,
  CTL_FRAMELIST_ITEM_NOTIFY_DROP_SELECTION = 6,
  CTL_FRAMELIST_ITEM_NOTIFY_SELECT_ME = 7,
};

// The handlers. The items are the ids of the items that take part, in child
// order (all items with CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN, else the shown
// ones). The layout handler places them itself for the list's layout message;
// the measure handler writes the list's client size into msg.result.
using CtlFrameListLayoutFunc = void (*)(const TArray<FrameId>& items,
                                        const FrameMsgRemeasured& msg);
using CtlFrameListMeasureFunc = void (*)(const TArray<FrameId>& items,
                                         const FrameMsgMeasure& msg);
// True when item a belongs after item b (false for equal items); asked only
// with two different items.
using CtlFrameListSortFunc = bool (*)(FrameId a, FrameId b);

// Message records.
struct CtlFrameListAddRecord {  // 71
  uint32_t styles;
  int32_t code;
  FrameProc proc;
  uintptr_t param;  // the item's create parameter
};
struct CtlFrameListRelatedRecord {  // 73, 74
  uint32_t relation;
  int32_t siblingCode;  // read for relations 0 and 1
  FrameId* outFrame;    // optional: the found item, 0 when none
  int32_t* outCode;     // optional: its child code, 0 when none
};
struct CtlFrameListMoveRecord {  // 79
  int32_t code;
  uint32_t relation;    // 0 after the sibling, 1 before it, 2 to the top, 3 to the bottom
  int32_t siblingCode;  // read for relations 0 and 1
};
struct CtlFrameListShowRecord {  // 85
  int32_t code;
  uint32_t show;
};
struct CtlFrameListSelection {  // 87's reply
  uint32_t hasSelection;
  int32_t code;
};

uintptr_t CtlFrameListProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CtlFrameListSelectionProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The sort any frame list is running: 0 when none, else an id that is new for
// each sort (all items, one item, or an add under a sort handler). Nothing but
// the sort function runs during a sort, so a sort function may keep what it
// fetched about an item for the length of one run.
uint32_t CtlFrameListSortRun();

// Collects the items that take part in measure and layout into items (emptied
// first), as the default layout and measure and the handlers see them.
void CtlFrameListCollectItems(FrameId list, TArray<FrameId>* items);

// The one-line senders.
inline void CtlFrameListClear(FrameId list) { CtlSend(list, CTL_FRAMELIST_MSG_CLEAR); }
inline FrameId CtlFrameListAddItem(FrameId list, uint32_t styles, int32_t code, FrameProc proc,
                                   uintptr_t param) {
  CtlFrameListAddRecord rec{styles, code, proc, param};
  FrameId item = 0;
  CtlSendPtr(list, CTL_FRAMELIST_MSG_ADD_ITEM, &rec, &item);
  return item;
}
inline void CtlFrameListRemoveItem(FrameId list, int32_t code) {
  CtlSend(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, uintptr_t(uint32_t(code)));
}
inline void CtlFrameListGetRelatedItem(FrameId list, uint32_t relation, int32_t siblingCode,
                                       FrameId* outFrame, int32_t* outCode) {
  CtlFrameListRelatedRecord rec{relation, siblingCode, outFrame, outCode};
  CtlSendPtr(list, CTL_FRAMELIST_MSG_GET_RELATED_ITEM, &rec);
}
inline void CtlFrameListGetRelatedShownItem(FrameId list, uint32_t relation,
                                            int32_t siblingCode, FrameId* outFrame,
                                            int32_t* outCode) {
  CtlFrameListRelatedRecord rec{relation, siblingCode, outFrame, outCode};
  CtlSendPtr(list, CTL_FRAMELIST_MSG_GET_RELATED_SHOWN_ITEM, &rec);
}
// 0 when no item has the code.
inline FrameId CtlFrameListGetItemFrameId(FrameId list, int32_t code) {
  FrameId item = 0;
  CtlSend(list, CTL_FRAMELIST_MSG_GET_ITEM_FRAME_ID, uintptr_t(uint32_t(code)), &item);
  return item;
}
// The item's rect in root coordinates.
inline void CtlFrameListGetItemRect(FrameId list, int32_t code, FrameRect* itemRect) {
  CTL_ASSERT_ARG(itemRect);
  *itemRect = {};
  CtlSend(list, CTL_FRAMELIST_MSG_GET_ITEM_RECT, uintptr_t(uint32_t(code)), itemRect);
}
inline bool CtlFrameListIsEmpty(FrameId list) {
  return CtlQueryWord(list, CTL_FRAMELIST_MSG_IS_EMPTY) != 0;
}
inline bool CtlFrameListIsItemShown(FrameId list, int32_t code) {
  return CtlQueryWord(list, CTL_FRAMELIST_MSG_IS_ITEM_SHOWN, uintptr_t(uint32_t(code))) != 0;
}
inline void CtlFrameListMoveItem(FrameId list, int32_t code, uint32_t relation,
                                 int32_t siblingCode) {
  CtlFrameListMoveRecord rec{code, relation, siblingCode};
  CtlSendPtr(list, CTL_FRAMELIST_MSG_MOVE_ITEM, &rec);
}
inline void CtlFrameListSort(FrameId list) { CtlSend(list, CTL_FRAMELIST_MSG_SORT); }
inline void CtlFrameListSortItem(FrameId list, int32_t code) {
  CtlSend(list, CTL_FRAMELIST_MSG_SORT_ITEM, uintptr_t(uint32_t(code)));
}
inline void CtlFrameListSetLayoutFunc(FrameId list, CtlFrameListLayoutFunc func) {
  CtlSendPtr(list, CTL_FRAMELIST_MSG_SET_LAYOUT_FUNC, &func);
}
inline void CtlFrameListSetMeasureFunc(FrameId list, CtlFrameListMeasureFunc func) {
  CtlSendPtr(list, CTL_FRAMELIST_MSG_SET_MEASURE_FUNC, &func);
}
inline void CtlFrameListSetSortFunc(FrameId list, CtlFrameListSortFunc func) {
  CtlSendPtr(list, CTL_FRAMELIST_MSG_SET_SORT_FUNC, &func);
}
inline void CtlFrameListShowItem(FrameId list, int32_t code, bool show) {
  CtlFrameListShowRecord rec{code, show ? 1u : 0u};
  CtlSendPtr(list, CTL_FRAMELIST_MSG_SHOW_ITEM, &rec);
}
inline void CtlFrameListClearSelection(FrameId list) {
  CtlSend(list, CTL_FRAMELIST_MSG_CLEAR_SELECTION);
}
// True when an item is selected; its code goes to selectedCode (0 when none).
inline bool CtlFrameListGetSelection(FrameId list, int32_t* selectedCode) {
  CTL_ASSERT_ARG(selectedCode);
  CtlFrameListSelection sel{};
  CtlSend(list, CTL_FRAMELIST_MSG_GET_SELECTION, 0, &sel);
  *selectedCode = sel.hasSelection ? sel.code : 0;
  return sel.hasSelection != 0;
}
inline void CtlFrameListSelectItem(FrameId list, int32_t code) {
  CtlSend(list, CTL_FRAMELIST_MSG_SELECT_ITEM, uintptr_t(uint32_t(code)));
}
