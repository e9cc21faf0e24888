// The drop-down list.
//
// Shows one selected item of a list of items and, when opened, a popup list
// of all items (a multi-column list, CtlListProc, as child CTL_LIST) to choose
// from. Items carry a coded text decoded asynchronously, a 32-bit data word and
// a selectable flag. The control can keep its items sorted by a caller's
// function, opens and closes by mouse and keys, searches by typing while open,
// and tells its parent of selection changes (6), closing (7) and opening (8).
//
// The popup is an ephemeral popup, which the frame system itself closes on
// Escape and on a click outside: whoever destroys it, the drop list hears of
// it through the list's destroy notification, releases its key capture there
// and sends 7.
#pragma once

#include <cstdint>

#include "engine/controls/ctlshared.h"
#include "engine/frame/frame.h"

constexpr int32_t CTL_DROPLIST_INDEX_NULL = -1;
// The popup list's child code.
constexpr int32_t CTL_LIST = 0;

enum : uint32_t {
  CTL_DROPLIST_STYLE_ONE_LINE = 0x2000,  // every row of the popup is laid out on one line
};

enum : uint32_t {
  CTL_DROPLIST_MSG_ADD_ITEM = 70,               // const CtlDropListItemRecord*
  CTL_DROPLIST_MSG_ADD_UNSELECTABLE_ITEM = 71,  // const CtlDropListItemRecord*
  CTL_DROPLIST_MSG_CLEAR = 72,
  CTL_DROPLIST_MSG_CLOSE = 73,
  CTL_DROPLIST_MSG_GET_COUNT = 74,      // uint32_t*
  CTL_DROPLIST_MSG_POPUP = 75,          // reply CtlDropListPopup, zeroed; answered by a skin
  CTL_DROPLIST_MSG_GET_SELECTION = 76,  // int32_t*
  CTL_DROPLIST_MSG_GET_ITEM_TEXT = 77,  // CtlDropListTextRecord*
  CTL_DROPLIST_MSG_GET_ITEM_DATA = 78,  // CtlDropListDataRecord*
  CTL_DROPLIST_MSG_OPEN = 79,
  CTL_DROPLIST_MSG_SET_MAX_HEIGHT = 80,  // const float*
  CTL_DROPLIST_MSG_SELECT = 81,          // value: index, -1 = the last item; no notification
  CTL_DROPLIST_MSG_SET_SORT_FUNC = 82,   // CtlDropListSortFunc or null
  CTL_DROPLIST_MSG_SET_ITEM_DATA = 83,   // const CtlDropListDataRecord* (index -1: the last)
  CTL_DROPLIST_MSG_DRAW_TEXT = 84,       // FrameTextRecord*: the selected item's text
};

enum : uint32_t {
  CTL_DROPLIST_NOTIFY_SELECTED = 6,  // value: the new selection (the user changed it)
  CTL_DROPLIST_NOTIFY_CLOSED = 7,    // the popup list was destroyed
  CTL_DROPLIST_NOTIFY_OPENED = 8,    // opened by a click or by Down or Right
};

// Whether item a belongs after item b (decoded texts and data words): a > b
// sorts ascending. Items without a decoded text take part in no comparison.
using CtlDropListSortFunc = bool (*)(const wchar* textA, uint32_t dataA, const wchar* textB,
                                     uint32_t dataB);

struct CtlDropListItemRecord {  // 70, 71
  const wchar* text;  // coded
  uint32_t data;
};
struct CtlDropListTextRecord {  // 77
  uint32_t index;
  uint32_t chars;  // the buffer's size in characters
  wchar* buffer;
};
struct CtlDropListDataRecord {  // 78 (result written), 83 (data read)
  uint32_t index;
  uint32_t data;
};
// Message 75's reply: the popup's procedure (none: the default list skin) and
// its placement offsets.
struct CtlDropListPopup {
  FrameProc listProc;
  float xOffset;
  float widthExtra;
  float yOffsetBelow;
  float yOffsetAbove;
};

uintptr_t CtlDropListProc(const FrameMsgHeader* hdr, void* param, void* reply);

inline void CtlDropListAddItem(FrameId frameId, const wchar* text, uint32_t data) {
  CtlDropListItemRecord record{text, data};
  CtlSendPtr(frameId, CTL_DROPLIST_MSG_ADD_ITEM, &record);
}
inline void CtlDropListAddUnselectableItem(FrameId frameId, const wchar* text, uint32_t data) {
  CtlDropListItemRecord record{text, data};
  CtlSendPtr(frameId, CTL_DROPLIST_MSG_ADD_UNSELECTABLE_ITEM, &record);
}
inline void CtlDropListClear(FrameId frameId) { CtlSend(frameId, CTL_DROPLIST_MSG_CLEAR); }
inline void CtlDropListClose(FrameId frameId) { CtlSend(frameId, CTL_DROPLIST_MSG_CLOSE); }
inline uint32_t CtlDropListGetCount(FrameId frameId) {
  uint32_t count = 0;
  CtlSendPtr(frameId, CTL_DROPLIST_MSG_GET_COUNT, &count);
  return count;
}
inline int32_t CtlDropListGetSelection(FrameId frameId) {
  int32_t selection = CTL_DROPLIST_INDEX_NULL;
  CtlSendPtr(frameId, CTL_DROPLIST_MSG_GET_SELECTION, &selection);
  return selection;
}
inline void CtlDropListGetItemText(FrameId frameId, uint32_t index, wchar* buffer, uint32_t chars) {
  CtlDropListTextRecord record{index, chars, buffer};
  CtlSendPtr(frameId, CTL_DROPLIST_MSG_GET_ITEM_TEXT, &record);
}
inline uint32_t CtlDropListGetItemData(FrameId frameId, uint32_t index) {
  CtlDropListDataRecord record{index, 0};
  CtlSendPtr(frameId, CTL_DROPLIST_MSG_GET_ITEM_DATA, &record);
  return record.data;
}
inline void CtlDropListOpen(FrameId frameId) { CtlSend(frameId, CTL_DROPLIST_MSG_OPEN); }
inline void CtlDropListSetMaxHeight(FrameId frameId, float height) {
  CtlSendPtr(frameId, CTL_DROPLIST_MSG_SET_MAX_HEIGHT, &height);
}
inline void CtlDropListSelect(FrameId frameId, int32_t index) {
  CtlSend(frameId, CTL_DROPLIST_MSG_SELECT, uintptr_t(uint32_t(index)));
}
inline void CtlDropListSetSortFunc(FrameId frameId, CtlDropListSortFunc func) {
  CtlSendPtr(frameId, CTL_DROPLIST_MSG_SET_SORT_FUNC, reinterpret_cast<const void*>(func));
}
inline void CtlDropListSetItemData(FrameId frameId, uint32_t index, uint32_t data) {
  CtlDropListDataRecord record{index, data};
  CtlSendPtr(frameId, CTL_DROPLIST_MSG_SET_ITEM_DATA, &record);
}
inline bool CtlDropListIsOpen(FrameId frameId) { return FrameGetChild(frameId, CTL_LIST) != 0; }

// Names other parts of the program use.
inline void CtlDropListOpenList(FrameId frameId) { CtlDropListOpen(frameId); }
inline void CtlDropListCloseList(FrameId frameId) { CtlDropListClose(frameId); }
inline void CtlDropListAddDisabledItem(FrameId frameId, const wchar* text, uint32_t data) {
  CtlDropListAddUnselectableItem(frameId, text, data);
}
