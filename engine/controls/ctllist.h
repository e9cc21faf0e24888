// The multi-column list: rows of items in fixed-proportion columns with its
// own vertical scroll bar, an optional header row, per-item coded text decoded
// asynchronously, small images before the text, a per-item user value and
// binary data, one selected row with keyboard navigation, hover, click and
// drag-and-drop notifications, owner-drawn items, searching, moving and
// updating rows.
//
// Its rows are not frames: the list keeps item records and draws them itself
// as graphics models on its content layers (text on layer 6, the selection
// highlight as draw element 1 on layer 4). Rows stay in the order they were
// inserted or moved; the list never sorts. Its base is CtlDefProc.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/controls/ctlshared.h"
#include "engine/frame/frame.h"

struct FrameMsgDrag;

// A row index: -1 names the selection (or "none"); row 0 is the header of a
// header list.
constexpr uint32_t CTL_LIST_INDEX_NULL = 0xFFFFFFFF;
constexpr uint32_t CTL_LIST_INDEX_HEADER = 0;

// The list's scroll bar child.
constexpr int32_t CTL_LIST_CHILD_SCROLL = 0;

// Styles.
enum : uint32_t {
  CTL_LIST_STYLE_HEADER = 0x2000,          // row 0 is a header: never selected, scrolled, removed
  CTL_LIST_STYLE_SCROLL_ON_LEFT = 0x4000,  // the scroll bar on the left, the columns after it
  CTL_LIST_STYLE_NO_SELECT = 0x8000,       // nothing can be selected
  CTL_LIST_STYLE_ORIGIN_BOTTOM = 0x10000,  // rows stacked from the bottom up, position mirrored
  CTL_LIST_STYLE_OWNER_DRAW = 0x20000,     // the parent measures (11) and draws (9) every item
  CTL_LIST_STYLE_SCROLL_ALWAYS = 0x40000,  // the scroll bar shows even when all rows fit
};

// Messages. Several "get" messages write through their parameter.
enum : uint32_t {
  CTL_LIST_MSG_INSERT_ROW = 70,      // const CtlListItem[columns]
  CTL_LIST_MSG_CLEAR = 71,           // none
  CTL_LIST_MSG_REMOVE_ROW = 72,      // value: row, -1 the selection
  CTL_LIST_MSG_REFRESH = 73,         // const CtlListField* {column, row}, each -1 = all
  CTL_LIST_MSG_FIND = 74,            // CtlListItem*: index set to the first match or -1
  CTL_LIST_MSG_HIT_TEST = 75,        // CtlListHitTestRecord*
  CTL_LIST_MSG_GET_ITEM = 76,        // CtlListItem*
  CTL_LIST_MSG_GET_ROW_COUNT = 77,   // uint32_t* (header included)
  CTL_LIST_MSG_METRICS = 78,         // reply CtlListMetrics*, zeroed; answered by a skin
  CTL_LIST_MSG_GET_FIRST_ROW = 79,   // uint32_t*
  CTL_LIST_MSG_GET_SELECTION = 80,   // uint32_t*
  CTL_LIST_MSG_BUTTON_UP = 81,       // const CtlListPointRecord*: notification 10
  CTL_LIST_MSG_MOVE_ROW = 82,        // const CtlListMoveRecord*
  CTL_LIST_MSG_RIGHT_UP = 83,        // const CtlListPointRecord*: notification 16
  CTL_LIST_MSG_SET_IMAGE_LIST = 84,  // HFrameImageList or null (a duplicate is kept)
  CTL_LIST_MSG_SET_ITEM = 85,        // const CtlListItem*
  CTL_LIST_MSG_SCROLL_TO = 86,       // value: row
  CTL_LIST_MSG_ADD_SCROLL_CLASS = 87,  // FrameProc
  CTL_LIST_MSG_SELECT = 88,          // value: row or -1 (no notification)
  CTL_LIST_MSG_DRAW_TEXT = 89,           // FrameTextRecord*: an item's text
  CTL_LIST_MSG_DRAW_TEXT_DISABLED = 90,  // FrameTextRecord*: a row that cannot be selected
  CTL_LIST_MSG_DRAW_TEXT_SELECTED = 91,  // FrameTextRecord*: the selected row
};

// Notifications to the parent (value: a record valid during the call, except
// 7 and 17, whose value is a row).
enum : uint32_t {
  CTL_LIST_NOTIFY_DOUBLE_CLICK = 6,  // CtlListNotifyPoint
  CTL_LIST_NOTIFY_FREE_ROW = 7,      // value: the row about to be freed
  CTL_LIST_NOTIFY_PRESS = 8,         // CtlListNotifyPress
  CTL_LIST_NOTIFY_DRAW_ITEM = 9,     // CtlListNotifyDraw (owner draw)
  CTL_LIST_NOTIFY_BUTTON_UP = 10,    // CtlListNotifyPoint (column not set)
  CTL_LIST_NOTIFY_MEASURE_ITEM = 11, // CtlListNotifyMeasure (owner draw)
  CTL_LIST_NOTIFY_DRAG_END = 12,     // CtlListNotifyDrag, for messages 36, 37, 38, 40
  CTL_LIST_NOTIFY_DRAG_MOVE = 13,
  CTL_LIST_NOTIFY_DRAG_DROP = 14,
  CTL_LIST_NOTIFY_DRAG_OVER = 15,
  CTL_LIST_NOTIFY_RIGHT_UP = 16,     // CtlListNotifyPoint (column not set)
  CTL_LIST_NOTIFY_SELECTED = 17,     // value: the selection
  CTL_LIST_NOTIFY_HOVER_ENTER = 18,  // CtlListNotifyHover
  CTL_LIST_NOTIFY_HOVER_LEAVE = 19,  // CtlListNotifyHover
};

// The draw-element kind of the selection highlight (layer 4).
constexpr uint32_t CTL_LIST_DRAW_SELECTION = 1;

// The record of inserting, updating, reading and searching items.
struct CtlListItem {
  enum : uint32_t {
    FIELD_DATA = 0x1,
    FIELD_TEXT_FLAGS = 0x2,
    FIELD_IMAGES = 0x4,
    FIELD_INDEX = 0x8,
    FIELD_VALUE = 0x10,
    FIELD_TEXT = 0x20,
    FIELD_COLOR = 0x40,
  };
  // Text flags.
  enum : uint32_t {
    TEXT_UNSELECTABLE = 0x1,  // the row cannot be selected; drawn with message 90
    TEXT_ONE_LINE = 0x2,      // the text is laid out on one line
  };
  uint32_t fieldMask;
  uint32_t dataBytes;
  void* data;  // read: the buffer
  uint32_t textFlags;
  uint32_t imageCount;
  uint32_t* images;  // read: the buffer
  uint32_t index;    // row; CTL_LIST_INDEX_NULL: the selection, or "not found"
  uint32_t column;   // ignored by a one-column list
  int32_t value;
  uint32_t textCapacity;  // read: the buffer's size in characters
  wchar* text;            // a coded string (insert, update, find) or a buffer (read)
  uint32_t color;
  uint32_t effectFlags;
};

// The create parameter (a pointer to it, or null: one column).
struct CtlListCreate {
  uint32_t columns;
  const float* widths;             // columns - 1 fractions; the last column takes the rest
  const CtlListItem* headerItems;  // columns records, with CTL_LIST_STYLE_HEADER
};

// Message 78's reply, zeroed; the list itself does not answer it.
struct CtlListMetrics {
  FrameProc scrollClass;  // added on the scroll bar at creation
  float leftBorder, bottomBorder, rightBorder, topBorder;
  float rowSpacing, columnSpacing;
};

struct CtlListField {
  uint32_t column;
  uint32_t row;
};

struct CtlListHitTestRecord {  // 75: a point in list coordinates
  float x, y;
  uint32_t row;     // out, -1 when nothing is hit
  uint32_t column;  // out
};
struct CtlListPointRecord {  // 81, 83
  uint32_t row;  // -1: the selection
  uint32_t column;
  Vec2 point;  // in list coordinates
};
struct CtlListMoveRecord {  // 82
  uint32_t srcIndex;
  uint32_t dstIndex;
};

// Notification records.
struct CtlListNotifyPoint {  // 6, 10, 16
  uint32_t row;
  uint32_t column;
  Vec2 point;  // in the parent's coordinates
};
struct CtlListNotifyPress {  // 8
  uint32_t row;
  uint32_t column;
  int32_t value;
  Vec2 point;      // in the parent's coordinates
  Vec2 itemPoint;  // relative to the item
  Vec2 itemSize;
  uint32_t buttonState;
  uint32_t modifiers;
};
struct CtlListNotifyDraw {  // 9: the parent adds models to *models
  uint32_t row;
  uint32_t column;
  FrameRect rect;  // {0, 0, width, height}
  Vec2 position;
  TArray<HandleRec*>* models;
};
struct CtlListNotifyMeasure {  // 11: the parent writes *size
  uint32_t row;
  uint32_t column;
  float widthLimit, heightLimit;
  Vec2* size;
  Vec2 preset;
};
struct CtlListNotifyDrag {  // 12..15
  uint32_t row;  // the row under the point, or -1
  int32_t value; // that row's first item's user value, or 0
  Vec2 point;
  Vec2 itemPoint;
  FrameMsgDrag* drag;
};
struct CtlListNotifyHover {  // 18, 19
  uint32_t row;
  uint32_t column;
  int32_t value;
  Vec2 point;
  Vec2 itemPoint;
};

uintptr_t CtlListProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The senders.
inline void CtlListInsertRow(FrameId list, const CtlListItem* items) {
  CTL_ASSERT_ARG(items);
  CtlSendPtr(list, CTL_LIST_MSG_INSERT_ROW, items);
}
inline void CtlListClear(FrameId list) { CtlSend(list, CTL_LIST_MSG_CLEAR); }
inline void CtlListRemoveRow(FrameId list, uint32_t row) {
  CtlSend(list, CTL_LIST_MSG_REMOVE_ROW, row);
}
inline void CtlListRefresh(FrameId list, uint32_t row, uint32_t column) {
  CtlListField field{column, row};
  CtlSendPtr(list, CTL_LIST_MSG_REFRESH, &field);
}
inline void CtlListFind(FrameId list, CtlListItem* item) {
  CTL_ASSERT_ARG(item);
  CtlSendPtr(list, CTL_LIST_MSG_FIND, item);
}
inline void CtlListHitTest(FrameId list, CtlListHitTestRecord* record) {
  CTL_ASSERT_ARG(record);
  CtlSendPtr(list, CTL_LIST_MSG_HIT_TEST, record);
}
inline void CtlListGetItem(FrameId list, CtlListItem* item) {
  CTL_ASSERT_ARG(item);
  CtlSendPtr(list, CTL_LIST_MSG_GET_ITEM, item);
}
inline uint32_t CtlListGetRowCount(FrameId list) {
  uint32_t count = 0;
  CtlSendPtr(list, CTL_LIST_MSG_GET_ROW_COUNT, &count);
  return count;
}
inline uint32_t CtlListGetFirstRow(FrameId list) {
  uint32_t row = 0;
  CtlSendPtr(list, CTL_LIST_MSG_GET_FIRST_ROW, &row);
  return row;
}
inline uint32_t CtlListGetSelection(FrameId list) {
  uint32_t row = CTL_LIST_INDEX_NULL;
  CtlSendPtr(list, CTL_LIST_MSG_GET_SELECTION, &row);
  return row;
}
inline void CtlListMoveRow(FrameId list, uint32_t src, uint32_t dst) {
  CtlListMoveRecord rec{src, dst};
  CtlSendPtr(list, CTL_LIST_MSG_MOVE_ROW, &rec);
}
inline void CtlListSetImageList(FrameId list, HandleRec* images) {
  CtlSendPtr(list, CTL_LIST_MSG_SET_IMAGE_LIST, images);
}
inline void CtlListSetItem(FrameId list, const CtlListItem* item) {
  CTL_ASSERT_ARG(item);
  CtlSendPtr(list, CTL_LIST_MSG_SET_ITEM, item);
}
inline void CtlListScrollTo(FrameId list, uint32_t row) {
  CtlSend(list, CTL_LIST_MSG_SCROLL_TO, row);
}
inline void CtlListAddScrollClass(FrameId list, FrameProc proc) {
  CTL_ASSERT_ARG(proc);
  CtlSendPtr(list, CTL_LIST_MSG_ADD_SCROLL_CLASS, reinterpret_cast<const void*>(proc));
}
inline void CtlListSelect(FrameId list, uint32_t row) { CtlSend(list, CTL_LIST_MSG_SELECT, row); }
