/*
 * Runs a scrolling list of rows, each holding one item per column, as a window procedure whose
 * state hangs on the frame's parameter slot. Row messages change the row array; texts are sent for
 * decoding under a unique id, and the answer finds its item through an index of those ids. Sizes
 * are cached on the items until forgotten, layout derives the page size and scroll bar from them,
 * and painting decides which rows show and stores the positions that hit tests use. Messages and
 * notifications can destroy the list or change its rows, so many steps recheck both before going
 * on.
 */
#include "engine/controls/ctllist.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frlayout.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"

namespace {

constexpr uint32_t NONE = CTL_LIST_INDEX_NULL;
constexpr uint32_t LAYER_HIGHLIGHT = 4;
constexpr uint32_t LAYER_TEXT = 6;
constexpr uint32_t REDRAW_MASK = (1u << LAYER_HIGHLIGHT) | (1u << LAYER_TEXT);
constexpr uint32_t ANCHOR_RIGHT = FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_FIRST;  // 0xA00
constexpr uint32_t ANCHOR_LEFT = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_FIRST;    // 0x900
// Rows fitting a height: within this much of it (rounding of measures).
constexpr float FIT_EPSILON = 0.00001f;
// Painting tolerates more overshoot than the page count does. With a height of 100 and two rows of
// 50.1 without a gap, the total of 100.2 is drawn in full, while FIT_EPSILON lets just one row
// count towards the page.
constexpr float PAINT_SLACK = 0.25f;

// Key codes of the engine.
enum : uint32_t { KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31 };

// Item state bits.
enum : uint32_t { ITEM_DRAWN = 0x1, ITEM_MEASURED = 0x2 };

// One item: the row's cell of one column. Allocated zero-filled with its
// image indexes (4-byte aligned) and its data (8-byte aligned) behind it.
struct Item {
  // Set by each paint in the list's client area, at the item's lower left corner. Hit tests rely
  // on it, so it describes the last painted state.
  Vec2 position{};
  Vec2 size{};
  // The row's height plus the gap above it, or the bare height in row 0. HitItem uses it so that
  // the gap between two rows still belongs to a row.
  float rowAdvance = 0;
  uint32_t state = 0;
  TArray<HGrModel> models{64};
  uint32_t textFlags = 0;
  int32_t value = 0;
  uint32_t color = 0;
  uint32_t effectFlags = 0;
  // The mask of the latest insert or update record. DefaultDraw reads its colour bit to choose
  // between the item's own colour and the list's text messages.
  uint32_t fieldMask = 0;
  uint32_t textId = 0;
  TArray<wchar> text{128};  // coded string and 0, then the decoded text and 0
  // Kept as an index, not a pointer, because the array may move when the decoded text is appended.
  // For a coded string of 4 characters it becomes 5, just behind the terminator.
  uint32_t offsetResolved = NONE;
  uint32_t dataBytes = 0;
  // Points into the item's own allocation, as images does, so neither may be freed separately nor
  // grown in place.
  uint8_t* data = nullptr;
  uint32_t imageCount = 0;
  uint32_t* images = nullptr;

  bool Resolved() const { return offsetResolved != NONE; }
  const wchar* Decoded() const { return Resolved() ? text.Data() + offsetResolved : u""; }
  // Closes the handles and empties the array in one step, so a second call cannot close the same
  // handle twice.
  void ReleaseModels() {
    for (HGrModel model : models) HandleClose(model);
    models.SetCount(0);
    state &= ~ITEM_DRAWN;
  }
};

struct Row {
  // Insert adds one item per column width, so widths can be indexed with an item's column.
  TArray<Item*> items{64};
};

// The text ids of every list: one process-wide counter of the interactive thread.
uint32_t s_textId = 0;
// Counts before returning, so the first id is 1 and 0 is free to mean that an item had no id yet.
uint32_t NextTextId() { return ++s_textId; }

struct ListState;

// The item operations: default, or notifications to the parent.
struct ItemOps {
  void (*draw)(ListState* s, const CtlListField& field, Item* item, const FrameRect& rect,
               const Vec2& position);
  Vec2 (*measure)(ListState* s, const CtlListField& field, Item* item, const Vec2& limits);
  void (*destroy)(Item* item);
};

struct ListState {
  const ItemOps* ops = nullptr;
  Vec2 clientSize{};
  // The area left for items after borders, column gaps and the scroll bar. Column widths are
  // fractions of dims.x.
  Vec2 dims{};
  HFrameImageList imageList = nullptr;
  // Counts the data rows that fit when the end of the list is shown, and is at least 1.
  uint32_t pageRows = 1;
  // Counts data rows, so the header is left out: with a header, firstRow 3 means that array row 4
  // is the first one shown.
  uint32_t firstRow = 0;
  TArray<Row*> rows{16};
  float scrollWidth = 0;
  uint32_t selection = NONE;
  CtlListField hover{NONE, NONE};
  // The number of rows in the last paint, header included. Setting it to 0 makes hit tests find
  // nothing until the next paint gives the items new positions.
  uint32_t visibleRows = 0;
  bool headerDrawn = false;
  // Stays false until the first layout, so a paint that comes earlier is not held to a height that
  // has not been worked out.
  bool laidOut = false;
  // The share of each column, with the last one taking what the others leave of 1.
  TArray<float> widths{64};
  FrameId frame = 0;
  // The items in the rows that hold a text, by text id: a decoded text finds
  // its item without walking every row (a list of thousands of rows asks one
  // decoding per row). Text ids are unique, so at most one item holds each.
  std::unordered_map<uint32_t, Item*> byTextId;

  bool Header() const { return FrameTestStyles(frame, CTL_LIST_STYLE_HEADER) != 0; }
  bool Bottom() const { return FrameTestStyles(frame, CTL_LIST_STYLE_ORIGIN_BOTTOM) != 0; }
  uint32_t FirstData() const { return Header() ? 1 : 0; }
  // Compares before subtracting, since an unsigned count below the header's 1 would wrap to a huge
  // number.
  uint32_t DataRows() const {
    uint32_t first = FirstData();
    return rows.Count() > first ? rows.Count() - first : 0;
  }
  bool IsItem(uint32_t row) const { return row < rows.Count() && rows[row]->items.Count(); }
  Item* At(uint32_t row, uint32_t column) const { return rows[row]->items[column]; }
  FrameId Bar() const { return FrameGetChild(frame, CTL_LIST_CHILD_SCROLL); }
};

ListState* State(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<ListState*>(*hdr->param) : nullptr;
}

// Asks the frame itself, so a class on it can supply the metrics; without an answer they stay
// zero. The message may run foreign code, which is why many callers check the frame afterwards.
CtlListMetrics Metrics(FrameId list) {
  CtlListMetrics m{};
  FrameSendMessage(list, CTL_LIST_MSG_METRICS, nullptr, &m);
  return m;
}

void Redraw(const ListState* s) { FrameInvalidateLayers(s->frame, REDRAW_MASK); }

// ---------------------------------------------------------------------------
// Items

size_t ImagesOffset() { return (sizeof(Item) + 3) & ~size_t(3); }

// Takes the item, its image indexes and its data from one allocation. If the images start at 200
// and there are three, they end at 212 and the data starts at 216, the next multiple of 8. Empty
// parts get null pointers.
Item* NewItem(uint32_t imageCount, uint32_t dataBytes) {
  const size_t imagesAt = ImagesOffset();
  const size_t dataAt = (imagesAt + size_t(imageCount) * 4 + 7) & ~size_t(7);
  auto* mem = static_cast<uint8_t*>(
      MemAlloc(dataAt + dataBytes, MEM_FLAG_ZERO, __FILE__, __LINE__));
  Item* item = new (mem) Item;
  item->imageCount = imageCount;
  item->images = imageCount ? reinterpret_cast<uint32_t*>(mem + imagesAt) : nullptr;
  item->dataBytes = dataBytes;
  item->data = dataBytes ? mem + dataAt : nullptr;
  return item;
}

void FreeItem(Item* item) {
  item->ReleaseModels();
  // The item was built in place in raw memory, so its destructor is called by hand. Freeing the
  // block then also releases the images and data behind it.
  item->~Item();
  MemFree(item);
}

void DefaultDestroy(Item* item) { FreeItem(item); }

// Replaces the whole buffer, so an earlier decoded text is dropped. The new id makes a late answer
// to the old text find no item. The caller has to file the item again with IndexText.
void SetCodedText(Item* item, const wchar* coded) {
  unsigned n = StrLen(coded) + 1;
  item->text.SetCount(n);
  std::memcpy(item->text.Data(), coded, n * sizeof(wchar));
  item->offsetResolved = NONE;
  item->textId = NextTextId();
}

// Drops the cached measure; the next RowHeight measures the item again. The old size stays in
// place until then.
void Forget(Item* item) { item->state = 0; }

void ForgetAll(ListState* s) {
  for (Row* row : s->rows)
    for (Item* item : row->items) Forget(item);
}

// Files the item under its text id (when it has a text), forgetting the id
// it was filed under before.
void IndexText(ListState* s, Item* item, uint32_t oldId) {
  // The old entry goes only if it still names this item. An oldId of 0 means the item was not
  // filed before.
  if (oldId) {
    auto it = s->byTextId.find(oldId);
    if (it != s->byTextId.end() && it->second == item) s->byTextId.erase(it);
  }
  if (item->text.Count()) s->byTextId.emplace(item->textId, item);
}

void UnindexText(ListState* s, const Item* item) {
  if (!item->text.Count()) return;
  auto it = s->byTextId.find(item->textId);
  if (it != s->byTextId.end() && it->second == item) s->byTextId.erase(it);
}

// Expects a row already taken out of the array. All texts leave the index before the first item is
// destroyed, so the index does not point at freed memory.
void FreeRow(ListState* s, Row* row) {
  for (Item* item : row->items) UnindexText(s, item);
  for (Item* item : row->items) s->ops->destroy(item);
  row->~Row();
  MemFree(row);
}

Row* NewRow() { return new (MemAlloc(sizeof(Row), 0, __FILE__, __LINE__)) Row; }

// The item in the rows with the text id; null when none.
Item* FindTextId(const ListState* s, uint32_t id) {
  auto it = s->byTextId.find(id);
  return it != s->byTextId.end() ? it->second : nullptr;
}

// Whether the row is still in the list; looks at the row index it was last
// seen at first (where it almost always still is).
bool RowHolds(const ListState* s, const Row* row, uint32_t hint) {
  // Compares pointers without reading through row, so it gives an answer even when the row was
  // freed in a callback.
  if (hint < s->rows.Count() && s->rows[hint] == row) return true;
  for (const Row* r : s->rows)
    if (r == row) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Measuring

uint32_t LayoutFlagsOf(const Item* item) {
  return (item->textFlags & CtlListItem::TEXT_ONE_LINE) ? uint32_t(FRAME_TEXT_SINGLE_LINE) : 0u;
}

// Until its text is decoded an item counts as 3 high and 0 wide, just room for the placeholder
// line. Afterwards the text starts behind the images: two images at a font height of 12 put the
// pen at 24. The result is at least one line high, so an empty text still makes a full row.
Vec2 DefaultMeasure(ListState* s, const CtlListField&, Item* item, const Vec2& limits) {
  if (!item->Resolved()) return {0, 3};
  const float line = FrameGetFontHeight(s->frame);
  Vec2 pen{float(item->imageCount) * line, 0};
  FrameTextParams params{};
  params.flags = FRAME_TEXT_PARAM_PEN;
  params.pen = &pen;
  Vec2 size = FrameMeasureText(s->frame, item->Decoded(), 0xFFFFFFFF, {0, 0, limits.x, limits.y},
                               LayoutFlagsOf(item), FRAME_TEXT_STYLE_DEFAULT, item->effectFlags,
                               &params);
  size.y = std::max(size.y, line);
  return size;
}

Vec2 OwnerMeasure(ListState* s, const CtlListField& field, Item*, const Vec2& limits) {
  // The parent writes through the pointer to this variable during the notification. If it does not
  // answer, the item measures as zero.
  Vec2 size{0, 0};
  CtlListNotifyMeasure rec{field.row, field.column, limits.x, limits.y, &size, {0, 0}};
  FrameNotifyParent(s->frame, CTL_LIST_NOTIFY_MEASURE_ITEM, reinterpret_cast<uintptr_t>(&rec), 0);
  return size;
}

// The row's height; measures its items not yet measured.
float RowHeight(ListState* s, uint32_t r, const CtlListMetrics& m) {
  Row* row = s->rows[r];
  float height = 0;
  for (uint32_t c = 0; c < row->items.Count(); ++c) {
    Item* item = row->items[c];
    if (!(item->state & ITEM_MEASURED)) {
      const float w = c < s->widths.Count() ? s->widths[c] : 0;
      // The limit is the column's share of the list: a width of 0.25 with dims.x of 400 lets the
      // item wrap at 100.
      item->size = s->ops->measure(s, {c, r}, item, {w * s->dims.x, s->dims.y});
      item->state |= ITEM_MEASURED;
    }
    height = std::max(height, item->size.y);
  }
  // All cells take the height of the tallest one. Cells of 12 and 20 with a row gap of 2 both end
  // up 20 high with an advance of 22, or 20 in row 0.
  for (Item* item : row->items) {
    item->size.y = height;
    item->rowAdvance = height + (r ? m.rowSpacing : 0);
  }
  return height;
}

// Counts from the last row backwards, because the page size sets how far the list can scroll and
// the final page has to show the last row whole. With a height of 100, rows of 30 and a gap of 5,
// three rows fit exactly: 30 + 35 + 35. A header takes its space first.
void ComputePageRows(ListState* s, const CtlListMetrics& m) {
  const float limit = s->dims.y + FIT_EPSILON;
  float total = 0;
  uint32_t counted = 0;
  const uint32_t first = s->FirstData();
  if (first && s->rows.Count()) {
    total = RowHeight(s, 0, m);
    ++counted;
  }
  uint32_t fit = 0;
  for (uint32_t r = s->rows.Count(); r-- > first;) {
    float add = RowHeight(s, r, m) + (counted ? m.rowSpacing : 0);
    if (total + add > limit) break;
    total += add;
    ++counted;
    ++fit;
  }
  // A page of 0 rows would let the list scroll past its last row, so one row counts even if it is
  // too tall or the list is empty.
  fit = std::max(fit, 1u);
  if (fit != s->pageRows) {
    s->pageRows = fit;
    if (FrameId bar = s->Bar()) CtlScrollSetPageSize(bar, fit);
  }
}

// ---------------------------------------------------------------------------
// Scrolling

int32_t BarPosition(const ListState* s) {
  if (!s->Bottom()) return int32_t(s->firstRow);
  int64_t pos = int64_t(s->rows.Count()) - s->pageRows - s->firstRow;
  return int32_t(std::max<int64_t>(pos, 0));
}

void SetBarPosition(const ListState* s) {
  if (FrameId bar = s->Bar()) CtlScrollSetPos(bar, BarPosition(s));
}

void SetBarRange(const ListState* s) {
  FrameId bar = s->Bar();
  if (!bar) return;
  // No data row left still gives a valid range: the maximum is at least 0.
  const int32_t max = std::max<int32_t>(int32_t(s->DataRows()) - 1, 0);
  CtlScrollSetRange(bar, {0, max});
}

// Signed 64-bit arithmetic keeps a short list from wrapping. A header, 20 data rows and a page of
// 5 give 21 - 5 - 1 = 15.
int64_t MaxFirst(const ListState* s) {
  return std::max<int64_t>(int64_t(s->rows.Count()) - s->pageRows - s->FirstData(), 0);
}

// Other functions may pass a target out of range, as it is clamped here. A real move clears
// visibleRows, since the stored item positions no longer fit, and updates the bar; setBar forces
// that update even without a move.
void ScrollTo(ListState* s, int64_t f, bool setBar = false) {
  f = std::clamp<int64_t>(f, 0, MaxFirst(s));
  if (uint32_t(f) != s->firstRow) {
    s->firstRow = uint32_t(f);
    s->visibleRows = 0;
    Redraw(s);
    setBar = true;
  }
  if (setBar) SetBarPosition(s);
}

// Brings a row into view: the first shown row when above, the last when below.
void ShowRow(ListState* s, uint32_t r) {
  if (r < s->FirstData()) return;
  // Scroll positions count data rows. With firstRow 3 and a page of 5, data row 9 lies below the
  // view and scrolls to 9 - 5 + 1 = 5, which shows rows 5 to 9.
  const int64_t d = int64_t(r) - s->FirstData();
  if (d < s->firstRow)
    ScrollTo(s, d);
  else if (d >= int64_t(s->firstRow) + s->pageRows)
    ScrollTo(s, d - s->pageRows + 1);
}

// ---------------------------------------------------------------------------
// Selecting

bool Selectable(const ListState* s, uint32_t r) {
  // The flag of the first column decides for the entire row, whatever the other columns carry.
  return s->IsItem(r) && !(s->At(r, 0)->textFlags & CtlListItem::TEXT_UNSELECTABLE);
}

// Returns false when the list went away during the notification.
bool Select(ListState* s, uint32_t r, bool notify) {
  FrameId list = s->frame;
  // A list without selection reports success here, so no selection is stored and no notification
  // is sent.
  if (FrameTestStyles(list, CTL_LIST_STYLE_NO_SELECT)) return true;
  ASSERTMSG(r == NONE || s->IsItem(r), "index == (unsigned)-1 || IsItem(index)");
  if (r != s->selection) {
    Redraw(s);
    // An unselectable row clears the selection instead of leaving the old one.
    if (r != NONE && !Selectable(s, r)) r = NONE;
    s->selection = r;
    if (r != NONE) {
      ShowRow(s, r);
      Redraw(s);
    }
  }
  // Sent even when the selection did not change, so clicking the selected row again still reaches
  // the parent.
  if (notify) {
    FrameNotifyParent(list, CTL_LIST_NOTIFY_SELECTED, s->selection, 0);
    return FrameIsValid(list);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Drawing

void AddModel(Item* item, HGrModel model) {
  // Skips null, so the array holds just handles that ReleaseModels can close.
  if (model) item->models.Add(model);
}

// Draws at the origin, in a rect that starts at 0, 0; PlaceModels moves the finished models to the
// item's place. An item still waiting for its text gets a line one unit thick in the middle of its
// 3 unit height.
void DefaultDraw(ListState* s, const CtlListField& field, Item* item, const FrameRect& rect,
                 const Vec2&) {
  FrameId list = s->frame;
  const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  if (!item->Resolved()) {
    HGrModel model = nullptr;
    CtlAddColorRect(list, {0, 1, w, 2}, 0xFF000000, LAYER_TEXT, &model);
    AddModel(item, model);
    return;
  }
  const float line = FrameGetFontHeight(list);
  Vec2 pen{float(item->imageCount) * line, 0};
  FrameRect bounds{};
  FrameTextParams params{};
  params.flags = FRAME_TEXT_PARAM_PEN | FRAME_TEXT_PARAM_BOUNDS;
  params.bounds = &bounds;
  params.pen = &pen;
  if (item->fieldMask & CtlListItem::FIELD_COLOR) {
    FrameContentAddText(list, item->Decoded(), 0xFFFFFFFF, rect, LayoutFlagsOf(item),
                        FRAME_TEXT_STYLE_DEFAULT, item->effectFlags, item->color, &params,
                        &item->models, LAYER_TEXT);
  } else {
    // An item without its own colour is drawn through a message to the list, so a class on the
    // frame can style the text. Selection wins over the unselectable look.
    uint32_t msg = CTL_LIST_MSG_DRAW_TEXT;
    if (field.row == s->selection)
      msg = CTL_LIST_MSG_DRAW_TEXT_SELECTED;
    else if (item->textFlags & CtlListItem::TEXT_UNSELECTABLE)
      msg = CTL_LIST_MSG_DRAW_TEXT_DISABLED;
    FrameSendTextMessage(list, msg, item->Decoded(), -1, &rect, LayoutFlagsOf(item), 0, 0,
                         &params, &item->models);
  }
  if (!s->imageList || !FrameIsValid(list)) return;
  for (uint32_t i = 0; i < item->imageCount; ++i) {
    const float x = float(i) * line;
    // Images that would cross the right edge are left out whole. With a font height of 12 and a
    // width of 30, two fit and the third, ending at 36, ends the loop.
    if (x + line > w) break;
    HGrModel model = nullptr;
    FrameContentAddImage(list, {x, h - line, x + line, h}, s->imageList, item->images[i],
                         LAYER_TEXT, &model);
    AddModel(item, model);
  }
}

void OwnerDraw(ListState* s, const CtlListField& field, Item* item, const FrameRect& rect,
               const Vec2& position) {
  // The parent appends its models to the item's array. Remembering the count beforehand lets just
  // the new ones be handed to the frame.
  const unsigned before = item->models.Count();
  CtlListNotifyDraw rec{field.row, field.column, rect, position, &item->models};
  FrameNotifyParent(s->frame, CTL_LIST_NOTIFY_DRAW_ITEM, reinterpret_cast<uintptr_t>(&rec), 0);
  if (!FrameIsValid(s->frame) || item->models.Count() <= before) return;
  FrameContentAddModels(s->frame, item->models.Count() - before, item->models.Data() + before,
                        LAYER_TEXT);
}

const ItemOps kDefaultOps{DefaultDraw, DefaultMeasure, DefaultDestroy};
const ItemOps kOwnerOps{OwnerDraw, OwnerMeasure, DefaultDestroy};

// The world transform is saved, reset and moved to the item before the models take it, so they do
// not inherit what was loaded before. The pop gives later drawing its old transform back.
void PlaceModels(Item* item) {
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrTransformTranslate(GR_TRANSFORM_WORLD, {item->position.x, item->position.y, 0});
  for (HGrModel model : item->models) GrModelSetWorldTransform(model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void Paint(ListState* s, const FrameMsgPaint& msg) {
  FrameId list = s->frame;
  const CtlListMetrics m = Metrics(list);
  if (!FrameIsValid(list)) return;
  // Once a layout has run, the painted height has to match the one it worked with, or the rows
  // chosen here would not agree with the page size.
  ASSERTMSG(!s->laidOut || std::fabs(msg.clientHeight - s->dims.y - m.bottomBorder - m.topBorder) < 0.001f,
            "fabs(msg.dims.y - m_dims.y - metrics.bottomBorder - metrics.topBorder) < 0.001f");
  // 1. The rows that fit.
  const float limit = s->dims.y + PAINT_SLACK;
  const uint32_t count = s->rows.Count();
  const uint32_t firstShown = s->firstRow + s->FirstData();
  float total = 0;
  uint32_t visible = 0;
  s->headerDrawn = false;
  if (s->FirstData() && count) {
    float h = RowHeight(s, 0, m);
    // A header higher than the area is not drawn, and the data rows then get the full height.
    if (h <= limit) {
      total = h;
      visible = 1;
      s->headerDrawn = true;
    }
  }
  uint32_t end = firstShown;
  for (; end < count; ++end) {
    // The gap is added from the second shown row on, so n rows take n - 1 gaps.
    float add = RowHeight(s, end, m) + (visible ? m.rowSpacing : 0);
    if (total + add > limit) break;
    total += add;
    ++visible;
  }
  s->visibleRows = visible;
  // 2. Rows not drawn give up their models.
  for (uint32_t r = s->FirstData(); r < count; ++r) {
    // Rows scrolled out of view close their models here, so the number of models follows the
    // visible rows and not the length of the list.
    if (r >= firstShown && r < end) continue;
    for (Item* item : s->rows[r]->items) item->ReleaseModels();
  }
  // 3. Each drawn row placed and drawn.
  const bool drawItems = msg.invalid & (1u << LAYER_TEXT);
  const float x0 = (FrameTestStyles(list, CTL_LIST_STYLE_SCROLL_ON_LEFT) ? s->scrollWidth : 0) +
                   m.leftBorder;
  float offset = 0;
  FrameRect highlight{};
  bool highlighted = false;
  // Row numbers are collected up front because drawing an item can run code that changes the list;
  // the bounds check in the loop catches rows that went away meanwhile.
  TArray<uint32_t> drawn(16);
  if (s->headerDrawn) drawn.Add(0);
  for (uint32_t r = firstShown; r < end; ++r) drawn.Add(r);
  for (uint32_t i = 0; i < drawn.Count(); ++i) {
    const uint32_t r = drawn[i];
    if (r >= s->rows.Count()) break;
    Row* row = s->rows[r];
    const float h = row->items.Count() ? row->items[0]->size.y : 0;
    if (i) offset += m.rowSpacing;
    // Heights run upward. With a bottom border of 4, dims.y of 100, rows of 20 and a gap of 2, the
    // first two rows sit at 84 and 62, or at 4 and 26 when the origin is at the bottom.
    const float y = s->Bottom() ? m.bottomBorder + offset : m.bottomBorder + s->dims.y - offset - h;
    float x = x0;
    for (uint32_t c = 0; c < row->items.Count(); ++c) {
      Item* item = row->items[c];
      const float w = s->widths[c] * s->dims.x;
      Vec2 snapped{};
      FrameSnapPointToPixel(&snapped, {x, y});
      item->position = snapped;
      if (drawItems) {
        // Old models are closed before drawing, since the draw operations append to the array and
        // would otherwise pile up a second set.
        item->ReleaseModels();
        s->ops->draw(s, {c, r}, item, {0, 0, w, h}, snapped);
        // The frame is tested first, because the state is gone along with it. Then the row itself
        // must still be in the list before its item is touched.
        if (!FrameIsValid(list) || !RowHolds(s, row, r)) return;
        item->state |= ITEM_DRAWN;
        PlaceModels(item);
      }
      x += w + m.columnSpacing;
    }
    if (r == s->selection && row->items.Count()) {
      // The highlight starts at the first cell and spans dims.x, so it is one bar across the
      // columns.
      const Vec2 p = row->items[0]->position;
      highlight = {p.x, p.y, p.x + s->dims.x, p.y + h};
      highlighted = true;
    }
    offset += h;
  }
  // 4. The selection highlight.
  if (highlighted && (msg.invalid & (1u << LAYER_HIGHLIGHT)))
    FrameDrawElement(list, CTL_LIST_DRAW_SELECTION, 0, highlight, LAYER_HIGHLIGHT, nullptr);
}

// ---------------------------------------------------------------------------
// Layout and measure

void Layout(ListState* s, const FrameMsgRemeasured& msg) {
  FrameId list = s->frame;
  const CtlListMetrics m = Metrics(list);
  if (!FrameIsValid(list)) return;
  const Vec2 client{msg.clientWidth, msg.clientHeight};
  bool remeasured = false;
  // A new client size changes the limits the items were measured against, so their cached sizes no
  // longer hold.
  if (client.x != s->clientSize.x || client.y != s->clientSize.y) {
    ForgetAll(s);
    remeasured = true;
  }
  s->clientSize = client;
  s->laidOut = true;
  const float columns = float(s->widths.Count());
  // Starts again from the client size in each layout; the bar's width is then taken off once and
  // does not add up over several layouts.
  s->dims = {client.x - m.leftBorder - m.rightBorder - columns * m.columnSpacing,
             client.y - m.topBorder - m.bottomBorder};
  // The page size is worked out for the full width first, because it goes to the bar before the
  // bar is asked whether there is anything to scroll.
  ComputePageRows(s, m);
  FrameId bar = s->Bar();
  if (bar) {
    const bool show = FrameTestStyles(list, CTL_LIST_STYLE_SCROLL_ALWAYS) ||
                      CtlScrollIsScrollable(bar);
    FrameShow(bar, show ? 1 : 0);
    if (!FrameIsValid(list)) return;
    if (show && FrameIsValid(bar)) {
      Vec2 size = FrameCalcSize(bar, client);
      if (!FrameIsValid(list)) return;
      // Leaves a quarter of the font height between bar and items: a bar 16 wide with a font
      // height of 12 takes 19.
      s->scrollWidth = size.x + FrameGetFontHeight(list) / 4;
      s->dims.x -= s->scrollWidth;
      // The columns are narrower now and texts may wrap differently, so the items are measured
      // again and the page is counted a second time.
      ForgetAll(s);
      remeasured = true;
      ComputePageRows(s, m);
    } else {
      s->scrollWidth = 0;
    }
  }
  // Clamps firstRow to the new page size and sets the bar even if nothing moved.
  ScrollTo(s, s->firstRow, true);
  if (remeasured) Redraw(s);
}

// Measures the items against the offered size and leaves their cached sizes alone, since the offer
// need not become the real size. It adds rows from the top until one no longer fits, and the width
// comes from the widest row accepted.
void Measure(ListState* s, const FrameMsgMeasure& msg) {
  if (!msg.result) return;
  FrameId list = s->frame;
  const CtlListMetrics m = Metrics(list);
  if (!FrameIsValid(list)) return;
  const uint32_t columns = s->widths.Count();
  // Gaps lie between columns: three columns with a spacing of 4 take 8.
  const float gaps = float(columns ? columns - 1 : 0) * m.columnSpacing;
  const float availW = msg.width - m.leftBorder - m.rightBorder - gaps;
  const float availH = msg.height - m.topBorder - m.bottomBorder;
  float widest = 0, total = 0;
  const uint32_t firstShown = s->firstRow + s->FirstData();
  for (uint32_t r = 0; r < s->rows.Count(); ++r) {
    Row* row = s->rows[r];
    float width = 0, height = 0;
    for (uint32_t c = 0; c < row->items.Count(); ++c) {
      Vec2 size = s->ops->measure(s, {c, r}, row->items[c], {s->widths[c] * availW, availH});
      // If a callback removed the list or the row, the measure stops and leaves the caller's
      // result as it was.
      if (!FrameIsValid(list) || !RowHolds(s, row, r)) return;
      width += size.x;
      height = std::max(height, size.y);
    }
    // In an unscrolled list one row goes without a gap, so three rows of 20 with a gap of 2 need
    // 64.
    if (r != firstShown) height += m.rowSpacing;
    if (total + height > availH + FIT_EPSILON) break;
    total += height;
    widest = std::max(widest, width);
  }
  *msg.result = {widest + m.leftBorder + m.rightBorder + gaps,
                 total + m.topBorder + m.bottomBorder};
}

// Size, drawing and scroll bar after rows came or went.
void RowsChanged(ListState* s) {
  FrameUpdateSize(s->frame);
  FrameUpdateLayout(s->frame);
  Redraw(s);
  SetBarRange(s);
  // With the origin at the bottom the bar position depends on the row count, so it has to be set
  // again even when firstRow stayed the same. The range comes first, as the new position may lie
  // outside the old one.
  if (s->Bottom()) SetBarPosition(s);
}

// ---------------------------------------------------------------------------
// Row operations

// Builds one item from its record (its index and column already set).
Item* BuildItem(const CtlListItem& rec) {
  uint32_t imageCount = 0, dataBytes = 0;
  if (rec.fieldMask & CtlListItem::FIELD_IMAGES) {
    ASSERTMSG(!rec.imageCount || rec.images, "!imageCount || images");
    imageCount = rec.imageCount;
  }
  if (rec.fieldMask & CtlListItem::FIELD_DATA) {
    ASSERTMSG(!rec.dataBytes || rec.data, "!dataBytes || data");
    dataBytes = rec.dataBytes;
  }
  // The room for images and data is fixed here for the item's life; Update can fill it again but
  // not enlarge it.
  Item* item = NewItem(imageCount, dataBytes);
  if (imageCount) std::memcpy(item->images, rec.images, size_t(imageCount) * 4);
  if (dataBytes) std::memcpy(item->data, rec.data, dataBytes);
  if (rec.fieldMask & CtlListItem::FIELD_TEXT_FLAGS) item->textFlags = rec.textFlags;
  if (rec.fieldMask & CtlListItem::FIELD_VALUE) item->value = rec.value;
  if (rec.fieldMask & CtlListItem::FIELD_COLOR) {
    item->color = rec.color;
    item->effectFlags = rec.effectFlags;
  }
  item->fieldMask = rec.fieldMask;
  // The text is stored but not yet filed or sent for decoding; Insert does both once the row is in
  // the list.
  if ((rec.fieldMask & CtlListItem::FIELD_TEXT) && rec.text) SetCodedText(item, rec.text);
  return item;
}

// Asks the decodings of a row's texts. The answers may arrive inside the
// request, so the row is in the list already; false when the list went away.
bool AskRow(ListState* s, Row* row, uint32_t pos) {
  FrameId list = s->frame;
  for (uint32_t c = 0; c < row->items.Count(); ++c) {
    Item* item = row->items[c];
    if (!item->text.Count() || item->Resolved()) continue;
    FrameDecodeText(list, item->text.Data(), item->textId);
    // Also false when the row itself was removed during the request, since the loop would
    // otherwise go on reading its items.
    if (!FrameIsValid(list) || !RowHolds(s, row, pos)) return false;
  }
  return true;
}

// Expects one record per column and takes the position from the first. The row enters the array
// and the text index before decoding is asked for, because Decoded looks the item up there. If the
// row or the list is lost in between, the rest is skipped.
void Insert(ListState* s, const CtlListItem* recs) {
  ASSERTMSG(recs, "msg");
  const uint32_t count = s->rows.Count();
  uint32_t pos = count;
  // A missing index, or one at or beyond the end, appends the row.
  if ((recs[0].fieldMask & CtlListItem::FIELD_INDEX) && recs[0].index < count) pos = recs[0].index;
  // With a header, position 0 may be filled just while the list is empty, which is when Create
  // inserts the header row.
  ASSERTMSG(!(s->Header() && pos == CTL_LIST_INDEX_HEADER) || !count,
            "!(header && insert == CTL_LIST_INDEX_HEADER) || !m_rowArray.Count()");
  Row* row = NewRow();
  for (uint32_t c = 0; c < s->widths.Count(); ++c) {
    CtlListItem rec = recs[c];
    rec.index = pos;
    rec.column = c;
    row->items.Add(BuildItem(rec));
  }
  s->rows.InsertAt(pos, row);
  for (Item* item : row->items) IndexText(s, item, 0);
  if (!AskRow(s, row, pos)) return;
  // The stored hover is an index and may now name another row, so it is dropped without a leave
  // notification.
  s->hover = {NONE, NONE};
  // Keeps the same row selected: with row 3 selected, inserting at 2 or 3 makes it 4, and
  // inserting at 4 leaves it at 3.
  if (s->selection != NONE && s->selection >= pos) ++s->selection;
  RowsChanged(s);
}

// The row to select after the selected row r went: the row now at r, then
// r - 1 down to 0, then the rows after r.
uint32_t NextSelection(const ListState* s, uint32_t r) {
  const uint32_t n = s->rows.Count();
  if (r < n && Selectable(s, r)) return r;
  // Starts below both r and the count: if the last of five rows was selected and removed, r and n
  // are both 4 and the search begins at 3. The header carries the unselectable flag, so reaching
  // row 0 does not select it.
  for (uint32_t i = std::min(r, n); i-- > 0;)
    if (Selectable(s, i)) return i;
  for (uint32_t i = r + 1; i < n; ++i)
    if (Selectable(s, i)) return i;
  return NONE;
}

void Remove(ListState* s, uint32_t r) {
  FrameId list = s->frame;
  // NONE stands for the selected row. With no selection it stays NONE and the range check below
  // ends the call.
  if (r == NONE) r = s->selection;
  ASSERTMSG(!s->Header() || r != CTL_LIST_INDEX_HEADER,
            "!FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER");
  if (r >= s->rows.Count()) return;
  s->hover = {NONE, NONE};
  // The parent is told while the row is still in the list, so it can read the item's value or
  // data. It may change the list in doing so, hence the second check.
  FrameNotifyParent(list, CTL_LIST_NOTIFY_FREE_ROW, r, 0);
  if (!FrameIsValid(list) || r >= s->rows.Count()) return;
  Row* row = s->rows[r];
  s->rows.RemoveAt(r);
  FreeRow(s, row);
  ScrollTo(s, s->firstRow);
  bool notify = false;
  // Rows behind the removed one move up: with row 5 selected, removing row 3 makes it 4 and sends
  // no notification. Removing the selected row picks a neighbour, and the parent hears of it last,
  // when the state is complete.
  if (s->selection != NONE && s->selection > r) {
    --s->selection;
  } else if (s->selection == r) {
    s->selection = NextSelection(s, r);
    notify = true;
  }
  s->visibleRows = 0;
  RowsChanged(s);
  if (notify) FrameNotifyParent(list, CTL_LIST_NOTIFY_SELECTED, s->selection, 0);
}

// Removes rows from the end, so indexes reported to the parent stay right for the rows still
// there, and stops before the header. The selection is dropped without a notification.
void Clear(ListState* s) {
  FrameId list = s->frame;
  const uint32_t first = s->FirstData();
  while (s->rows.Count() > first) {
    const uint32_t r = s->rows.Count() - 1;
    FrameNotifyParent(list, CTL_LIST_NOTIFY_FREE_ROW, r, 0);
    if (!FrameIsValid(list)) return;
    // The parent may have removed rows itself during the notification; the loop then looks at the
    // new last row.
    if (r >= s->rows.Count()) continue;
    Row* row = s->rows[r];
    s->rows.RemoveAt(r);
    FreeRow(s, row);
  }
  s->selection = NONE;
  s->hover = {NONE, NONE};
  s->visibleRows = 0;
  s->firstRow = 0;
  ForgetAll(s);
  FrameUpdateLayout(list);
  Redraw(s);
  FrameUpdateSize(list);
  if (FrameId bar = s->Bar()) {
    CtlScrollSetRange(bar, {0, 0});
    CtlScrollSetPos(bar, 0);
  }
  ComputePageRows(s, Metrics(list));
}

// A list with one column accepts any column number and uses 0.
uint32_t ColumnOf(const ListState* s, uint32_t column) {
  return s->widths.Count() == 1 ? 0 : column;
}

void Update(ListState* s, const CtlListItem& msg) {
  FrameId list = s->frame;
  ASSERTMSG(msg.index < s->rows.Count(), "msg.index < m_rowArray.Count()");
  const uint32_t column = ColumnOf(s, msg.column);
  ASSERTMSG(column < s->rows[msg.index]->items.Count(), "field.column < m_widths.Count()");
  Item* item = s->At(msg.index, column);
  if (msg.fieldMask & CtlListItem::FIELD_IMAGES) {
    ASSERTMSG(!msg.imageCount || msg.images, "!imageCount || images");
    // An update has to fit the room the item was created with. The stored count does not change:
    // writing one image over three replaces the first and keeps the other two.
    ASSERTMSG(msg.imageCount <= item->imageCount,
              "!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.imageCount <= ptr->imageCount");
    if (msg.imageCount) std::memcpy(item->images, msg.images, size_t(msg.imageCount) * 4);
  }
  if (msg.fieldMask & CtlListItem::FIELD_DATA) {
    ASSERTMSG(!msg.dataBytes || msg.data, "!dataBytes || data");
    ASSERTMSG(msg.dataBytes <= item->dataBytes,
              "!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.dataBytes <= ptr->dataBytes");
    if (msg.dataBytes) std::memcpy(item->data, msg.data, msg.dataBytes);
  }
  item->fieldMask = msg.fieldMask;
  bool textChanged = false;
  if ((msg.fieldMask & CtlListItem::FIELD_TEXT) && msg.text) {
    // Taken before SetCodedText gives the item a new id; without the old one its entry could not
    // be removed from the index.
    const uint32_t oldId = item->text.Count() ? item->textId : 0;
    SetCodedText(item, msg.text);
    IndexText(s, item, oldId);
    textChanged = true;
  }
  if (msg.fieldMask & CtlListItem::FIELD_TEXT_FLAGS) item->textFlags = msg.textFlags;
  if (msg.fieldMask & CtlListItem::FIELD_VALUE) item->value = msg.value;
  if (msg.fieldMask & CtlListItem::FIELD_COLOR) {
    item->color = msg.color;
    item->effectFlags = msg.effectFlags;
  }
  Forget(item);
  if (textChanged) FrameUpdateSize(list);
  Redraw(s);
  // Asked last: the answer may arrive inside the request.
  if (textChanged) FrameDecodeText(list, item->text.Data(), item->textId);
}

void Read(const ListState* s, CtlListItem* msg) {
  ASSERTMSG(msg, "msg");
  // An empty mask asks for nothing and leaves the record untouched, its index included.
  if (!msg->fieldMask) return;
  if (msg->index == NONE) msg->index = s->selection;
  // Also catches the case where the selection was asked for and there is none; the index NONE then
  // tells the caller that nothing was read.
  if (msg->index >= s->rows.Count()) {
    msg->index = NONE;
    return;
  }
  const uint32_t column = ColumnOf(s, msg->column);
  ASSERTMSG(column < s->widths.Count(), "colIndex < m_widths.Count()");
  const Item* item = s->At(msg->index, column);
  if (msg->fieldMask & CtlListItem::FIELD_TEXT) {
    ASSERTMSG(msg->text, "text");
    // Hands out the decoded text, which is empty while the answer is still pending.
    if (msg->textCapacity) StrCopy(msg->text, item->Decoded(), msg->textCapacity);
  }
  if (msg->fieldMask & CtlListItem::FIELD_IMAGES) {
    const uint32_t n = std::min(msg->imageCount, item->imageCount);
    if (n) {
      ASSERTMSG(msg->images, "images");
      std::memcpy(msg->images, item->images, size_t(n) * 4);
    }
    // Tells the caller how many images were copied: room for 8 and an item with 3 gives 3.
    msg->imageCount = n;
  }
  if (msg->fieldMask & CtlListItem::FIELD_DATA) {
    const uint32_t n = std::min(msg->dataBytes, item->dataBytes);
    if (n) {
      ASSERTMSG(msg->data, "data");
      std::memcpy(msg->data, item->data, n);
    }
  }
  if (msg->fieldMask & CtlListItem::FIELD_TEXT_FLAGS) msg->textFlags = item->textFlags;
  if (msg->fieldMask & CtlListItem::FIELD_VALUE) msg->value = item->value;
  if (msg->fieldMask & CtlListItem::FIELD_COLOR) {
    msg->color = item->color;
    msg->effectFlags = item->effectFlags;
  }
}

// An images or data field matches only with equal counts and equal bytes: the
// item's storage is as large as its own count, no larger.
bool Matches(const CtlListItem& msg, const Item* item) {
  const uint32_t mask = msg.fieldMask;
  if (mask & CtlListItem::FIELD_TEXT) {
    // An item matches by text only after its decoding arrived, although the comparison itself uses
    // the coded string, which ends at the first terminator in the buffer.
    if (!item->Resolved() || !item->text.Count()) return false;
    if (StrCmp(msg.text ? msg.text : u"", item->text.Data()) != 0) return false;
  }
  if ((mask & CtlListItem::FIELD_TEXT_FLAGS) && msg.textFlags != item->textFlags) return false;
  if (mask & CtlListItem::FIELD_IMAGES) {
    if (msg.imageCount != item->imageCount) return false;
    if (msg.imageCount &&
        (!msg.images || std::memcmp(msg.images, item->images, size_t(msg.imageCount) * 4)))
      return false;
  }
  if (mask & CtlListItem::FIELD_DATA) {
    if (msg.dataBytes != item->dataBytes) return false;
    if (msg.dataBytes && (!msg.data || std::memcmp(msg.data, item->data, msg.dataBytes)))
      return false;
  }
  if ((mask & CtlListItem::FIELD_VALUE) && msg.value != item->value) return false;
  if ((mask & CtlListItem::FIELD_COLOR) &&
      (msg.color != item->color || msg.effectFlags != item->effectFlags))
    return false;
  return true;
}

// Uses one record for both the question and the answer: the fields named in the mask have to
// match, and index receives the first matching row or NONE. The header is skipped.
void Find(const ListState* s, CtlListItem* msg) {
  ASSERTMSG(msg, "msg");
  msg->index = NONE;
  const uint32_t column = ColumnOf(s, msg->column);
  ASSERTMSG(column < s->widths.Count(), "column < m_widths.Count()");
  for (uint32_t r = s->FirstData(); r < s->rows.Count(); ++r) {
    if (column < s->rows[r]->items.Count() && Matches(*msg, s->At(r, column))) {
      msg->index = r;
      return;
    }
  }
}

// The destination is the index the row has afterwards, because it is inserted once the source is
// gone. Moving row 0 to 2 turns A B C D into B C A D.
void Move(ListState* s, const CtlListMoveRecord& msg) {
  ASSERTMSG(s->IsItem(msg.srcIndex), "IsItem(msg.srcIndex)");
  ASSERTMSG(s->IsItem(msg.dstIndex), "IsItem(msg.dstIndex)");
  if (s->Header()) {
    ASSERTMSG(msg.srcIndex != CTL_LIST_INDEX_HEADER, "msg.srcIndex != CTL_LIST_INDEX_HEADER");
    ASSERTMSG(msg.dstIndex != CTL_LIST_INDEX_HEADER, "msg.dstIndex != CTL_LIST_INDEX_HEADER");
  }
  const uint32_t src = msg.srcIndex, dst = msg.dstIndex;
  if (src == dst) return;
  Row* row = s->rows[src];
  s->rows.RemoveAt(src);
  s->rows.InsertAt(dst, row);
  uint32_t& sel = s->selection;
  // The selection stays with its row. Moving 0 to 2 shifts a selected row 2 to 1; moving 3 to 1
  // shifts a selected row 1 to 2; a selected row that moves takes the destination.
  if (sel == src)
    sel = dst;
  else if (sel != NONE && src < sel && sel <= dst)
    --sel;
  else if (sel != NONE && dst <= sel && sel < src)
    ++sel;
  s->hover = {NONE, NONE};
  Redraw(s);
}

void Decoded(ListState* s, const FrameMsgDecodedText& msg) {
  Item* item = FindTextId(s, msg.key);
  // No item has this id when its text was replaced, its row was removed or the language changed
  // after the request, so the late answer is dropped.
  if (!item) return;
  ASSERTMSG(item->offsetResolved == NONE, "item->offsetResolved == (unsigned)-1");
  const unsigned at = item->text.Count();
  const unsigned n = StrLen(msg.text) + 1;
  // The decoded text goes behind the coded one, which stays for Find and for decoding again after
  // a language change.
  item->text.SetCount(at + n);
  std::memcpy(item->text.Data() + at, msg.text, n * sizeof(wchar));
  item->offsetResolved = at;
  Forget(item);
  FrameUpdateSize(s->frame);
  FrameUpdateLayout(s->frame);
  Redraw(s);
}

void Language(ListState* s) {
  FrameId list = s->frame;
  // The items to ask again, collected first: an answer may arrive inside a
  // request.
  TArray<Item*> asked(64);
  for (Row* row : s->rows) {
    for (Item* item : row->items) {
      if (!item->text.Count()) continue;
      // Cuts the buffer back to the coded string and its terminator, dropping the old decoded
      // text.
      item->text.SetCount(StrLen(item->text.Data()) + 1);
      item->offsetResolved = NONE;
      const uint32_t oldId = item->textId;
      // A new id keeps an answer still under way in the previous language from being taken for the
      // new one.
      item->textId = NextTextId();
      IndexText(s, item, oldId);
      Forget(item);
      asked.Add(item);
    }
  }
  FrameUpdateSize(list);
  FrameUpdateLayout(list);
  Redraw(s);
  for (Item* item : asked) {
    FrameDecodeText(list, item->text.Data(), item->textId);
    if (!FrameIsValid(list)) return;
  }
}

// ---------------------------------------------------------------------------
// Hit test, mouse and keys

std::string AncestryPath(FrameId list) {
  std::string path;
  for (FrameId f = list; f; f = FrameGetParent(f)) {
    path += ',';
    path += std::to_string(FrameGetChildCode(f));
  }
  return path;
}

bool HitItem(const ListState* s, uint32_t r, const Vec2& p, CtlListField* out) {
  const Row* row = s->rows[r];
  for (uint32_t c = 0; c < row->items.Count(); ++c) {
    const Item* item = row->items[c];
    const float w = s->widths[c] * s->dims.x;
    // The lower edges are included and the upper ones are not, so a point on the border of two
    // touching cells hits just one.
    if (p.x >= item->position.x && p.x < item->position.x + w && p.y >= item->position.y &&
        p.y < item->position.y + item->rowAdvance) {
      *out = {c, r};
      return true;
    }
  }
  return false;
}

// Looks at the rows of the last paint, since others have no current position. With a header,
// firstRow 3 and six visible rows, it tries row 0 and then rows 4 to 8. A point outside them gives
// NONE for both row and column.
CtlListField HitTest(const ListState* s, const Vec2& p) {
  const uint32_t count = s->rows.Count();
  if (count < s->firstRow + s->visibleRows) {
    LogMsgA(2, "Field out of bounds %s", AncestryPath(s->frame).c_str());
    ASSERTMSG(false, "Field out of bounds");
  }
  CtlListField field{NONE, NONE};
  uint32_t data = s->visibleRows;
  if (s->headerDrawn && data) {
    if (HitItem(s, 0, p, &field)) return field;
    --data;
  }
  const uint32_t start = s->firstRow + s->FirstData();
  for (uint32_t r = start; r < start + data && r < count; ++r)
    if (HitItem(s, r, p, &field)) return field;
  return {NONE, NONE};
}

Vec2 ToParent(FrameId list, const Vec2& p) {
  Vec2 out{};
  FrameMapPoint(&out, list, p, FrameGetParent(list));
  return out;
}

// Gives the point relative to the item's lower left corner, or 0, 0 when no item was hit. The row
// has to exist otherwise.
Vec2 ItemPoint(const ListState* s, const CtlListField& f, const Vec2& p) {
  if (f.row == NONE) return {0, 0};
  const Item* item = s->At(f.row, f.column);
  return {p.x - item->position.x, p.y - item->position.y};
}

int32_t ValueAt(const ListState* s, const CtlListField& f) {
  return f.row == NONE ? 0 : s->At(f.row, f.column)->value;
}

void NotifyHover(ListState* s, uint32_t code, const CtlListField& f, const Vec2& p) {
  CtlListNotifyHover rec{f.row, f.column, ValueAt(s, f), ToParent(s->frame, p),
                         ItemPoint(s, f, p)};
  FrameNotifyParent(s->frame, code, reinterpret_cast<uintptr_t>(&rec), 0);
}

// Returns false when the list went away.
bool SetHover(ListState* s, const CtlListField& f, const Vec2& p) {
  if (f.row == s->hover.row && f.column == s->hover.column) return true;
  FrameId list = s->frame;
  const CtlListField old = s->hover;
  // The new hover is stored before the parent is told, so a nested mouse message sees it. Leave
  // comes before enter.
  s->hover = f;
  // The row left may have been removed since, and NotifyHover reads its value and position.
  if (old.row != NONE && old.row < s->rows.Count()) {
    NotifyHover(s, CTL_LIST_NOTIFY_HOVER_LEAVE, old, p);
    if (!FrameIsValid(list)) return false;
  }
  if (f.row != NONE) {
    NotifyHover(s, CTL_LIST_NOTIFY_HOVER_ENTER, f, p);
    if (!FrameIsValid(list)) return false;
  }
  return true;
}

void MouseDown(ListState* s, const FrameMsgMouse& m) {
  FrameId list = s->frame;
  const Vec2 p{m.x, m.y};
  const CtlListField f = HitTest(s, p);
  if (f.row == NONE || !Selectable(s, f.row)) return;
  // Selecting notifies the parent, which may destroy the list or change its rows, so the hit is
  // checked again before it is used below.
  if (!Select(s, f.row, true)) return;
  if (!s->IsItem(f.row) || f.column >= s->rows[f.row]->items.Count()) return;
  if (m.button == FRAME_MOUSE_BUTTON_LEFT && m.doubleClick) {
    CtlListNotifyPoint rec{f.row, f.column, ToParent(list, p)};
    FrameNotifyParent(list, CTL_LIST_NOTIFY_DOUBLE_CLICK, reinterpret_cast<uintptr_t>(&rec), 0);
  } else if (m.buttonState == 1) {
    const Item* item = s->At(f.row, f.column);
    CtlListNotifyPress rec{f.row,
                           f.column,
                           item->value,
                           ToParent(list, p),
                           ItemPoint(s, f, p),
                           {s->widths[f.column] * s->dims.x, item->size.y},
                           m.buttonState,
                           m.modifiers};
    FrameNotifyParent(list, CTL_LIST_NOTIFY_PRESS, reinterpret_cast<uintptr_t>(&rec), 0);
  }
}

// Reports the selected row with column 0, not the item under the pointer. It goes as a message to
// the list, and ButtonUp turns that into the parent's notification.
void MouseUp(const ListState* s, const FrameMsgMouse& m) {
  if (s->selection == NONE) return;
  uint32_t msgId = 0;
  if (m.button == FRAME_MOUSE_BUTTON_LEFT)
    msgId = CTL_LIST_MSG_BUTTON_UP;
  else if (m.button == FRAME_MOUSE_BUTTON_RIGHT)
    msgId = CTL_LIST_MSG_RIGHT_UP;
  if (!msgId) return;
  CtlListPointRecord rec{s->selection, 0, {m.x, m.y}};
  FrameSendMessage(s->frame, msgId, &rec, nullptr);
}

// Messages 81 and 83.
void ButtonUp(const ListState* s, uint32_t code, const CtlListPointRecord* rec) {
  ASSERTMSG(rec, "msg");
  // NONE stands for the selected row; if that is NONE too, the range check ends the call.
  const uint32_t row = rec->row == NONE ? s->selection : rec->row;
  if (row >= s->rows.Count()) return;
  CtlListNotifyPoint out{row, rec->column, ToParent(s->frame, rec->point)};
  FrameNotifyParent(s->frame, code, reinterpret_cast<uintptr_t>(&out), 0);
}

void Drag(const ListState* s, uint32_t msgId, FrameMsgDrag* drag) {
  // Indexed by the message's distance from the first drag message, so the order here has to follow
  // the message numbers. A 0 marks a message that is not passed on.
  static const uint32_t kCodes[] = {CTL_LIST_NOTIFY_DRAG_END, CTL_LIST_NOTIFY_DRAG_MOVE,
                                    CTL_LIST_NOTIFY_DRAG_DROP, 0, CTL_LIST_NOTIFY_DRAG_OVER};
  const uint32_t code = kCodes[msgId - FRAME_MSG_DRAG_FIRST];
  if (!code || !drag) return;
  const Vec2 p{drag->x, drag->y};
  CtlListField f = HitTest(s, p);
  // The pointer may be over any column, but the value and the point inside the item refer to the
  // row's first item.
  CtlListField first{0, f.row};
  CtlListNotifyDrag rec{f.row, f.row == NONE ? 0 : s->At(f.row, 0)->value, ToParent(s->frame, p),
                        ItemPoint(s, f.row == NONE ? f : first, p), drag};
  FrameNotifyParent(s->frame, code, reinterpret_cast<uintptr_t>(&rec), 0);
}

// Steps to the next selectable row and skips the others. With no selection, down starts at row 0
// and up starts from the last row. If no further row is found the selection stays, and the parent
// is still notified.
void Key(ListState* s, const FrameMsgKey& k) {
  const uint32_t n = s->rows.Count();
  uint32_t r = s->selection;
  if (k.key == KEY_DOWN || k.key == KEY_RIGHT) {
    for (uint32_t i = (s->selection == NONE ? 0 : s->selection + 1); i < n; ++i) {
      if (Selectable(s, i)) {
        r = i;
        break;
      }
    }
  } else if (k.key == KEY_UP || k.key == KEY_LEFT) {
    const uint32_t from = s->selection == NONE ? n : s->selection;
    for (uint32_t i = from; i-- > 0;) {
      if (Selectable(s, i)) {
        r = i;
        break;
      }
    }
  }
  if (r != NONE && !s->IsItem(r)) r = NONE;
  Select(s, r, true);
}

void Wheel(ListState* s, const FrameMsgMouse& m) {
  // The button field carries the signed wheel movement here. Just its sign counts, so each message
  // scrolls one row.
  int64_t d = int32_t(m.button) > 0 ? -1 : 1;
  if (s->Bottom()) d = -d;
  ScrollTo(s, int64_t(s->firstRow) + d);
}

void BarNotification(ListState* s, const FrameNotifyRecord& n) {
  // Notifications of other children are ignored, as is one from a bar that belongs to a different
  // parent.
  if (n.childCode != CTL_LIST_CHILD_SCROLL || FrameGetParent(n.childId) != s->frame) return;
  const int64_t d = s->Bottom() ? -1 : 1;
  const int64_t first = s->firstRow, visible = s->visibleRows;
  switch (n.code) {
    case CTL_SCROLL_NOTIFY_LINE_NEXT:
      ScrollTo(s, first + d);
      break;
    case CTL_SCROLL_NOTIFY_LINE_PREV:
      ScrollTo(s, first - d);
      break;
    case CTL_SCROLL_NOTIFY_PAGE_NEXT:
      // Keeps one row in common between pages: without a header, firstRow 10 and five visible rows
      // move to 14, which was the last row shown.
      ScrollTo(s, first + d * (visible - 1));
      break;
    case CTL_SCROLL_NOTIFY_PAGE_PREV:
      ScrollTo(s, first - d * (visible + 1));
      break;
    case CTL_SCROLL_NOTIFY_SET_POS: {
      const int64_t pos = int32_t(uint32_t(n.value1));
      // Turns the bar position round as BarPosition does: with 20 rows, five visible, position 0
      // gives firstRow 15.
      ScrollTo(s, s->Bottom() ? int64_t(s->rows.Count()) - visible - pos : pos);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Creation and destruction

void Create(const FrameMsgHeader* hdr, void* param) {
  FrameId id = hdr->frameId;
  ASSERTMSG(!*hdr->param, "!obj");
  // The state goes into the frame's slot before the child and the header are created, since
  // messages sent during those steps look for it there.
  auto* s = new ListState;
  s->frame = id;
  *hdr->param = reinterpret_cast<uintptr_t>(s);
  // Chosen once from the creation styles; changing the owner draw style later has no effect on the
  // operations.
  s->ops = (hdr->styles & CTL_LIST_STYLE_OWNER_DRAW) ? &kOwnerOps : &kDefaultOps;
  FrameSetMouseFlags(id, FRAME_MOUSE_FLAG_RIGHT | FRAME_MOUSE_FLAG_WHEEL, 0);
  FrameRegisterMessage(id, FRAME_MSG_LANGUAGE);
  FrameCreate(id, 0, CTL_LIST_CHILD_SCROLL, CtlScrollProc, 0, nullptr);
  if (!FrameIsValid(id)) return;
  FrameAddAnchor(id, CTL_LIST_CHILD_SCROLL,
                 (hdr->styles & CTL_LIST_STYLE_SCROLL_ON_LEFT) ? ANCHOR_LEFT : ANCHOR_RIGHT, -1);
  const auto* create = reinterpret_cast<const CtlListCreate*>(*static_cast<uintptr_t*>(param));
  if (create) {
    ASSERTMSG(create->columns, "create->columns");
    ASSERTMSG(!s->widths.Count(), "!m_widths.Count()");
    // The record gives widths for all columns but the last, which takes the rest: three columns
    // with 0.3 and 0.5 leave 0.2. Widths adding up to more than 1 are fatal.
    float remaining = 1.0f;
    for (uint32_t c = 0; c + 1 < create->columns; ++c) {
      ASSERTMSG(create->widths, "create->widths");
      const float w = create->widths[c];
      ASSERTMSG(w > -FLT_EPSILON, "colWidth > -FLT_EPSILON");
      ASSERTMSG(w <= remaining, "colWidth <= remainingWidth");
      s->widths.Add(w);
      remaining -= w;
    }
    s->widths.Add(remaining);
  } else {
    s->widths.Add(1.0f);
  }
  if (hdr->styles & CTL_LIST_STYLE_HEADER) {
    ASSERTMSG(!(hdr->styles & CTL_LIST_STYLE_ORIGIN_BOTTOM),
              "!FrameTestStyles(m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM)");
    ASSERTMSG(create, "create");
    ASSERTMSG(create->headerItems, "create->headerItems");
    TArray<CtlListItem> header(64);
    for (uint32_t c = 0; c < s->widths.Count(); ++c) {
      CtlListItem rec = create->headerItems[c];
      // The position is forced to 0 so that the row lands in the header's place whatever the
      // caller's record says. The other fields are kept.
      rec.fieldMask |= CtlListItem::FIELD_INDEX;
      rec.index = 0;
      if (!(rec.fieldMask & CtlListItem::FIELD_TEXT_FLAGS)) {
        rec.fieldMask |= CtlListItem::FIELD_TEXT_FLAGS;
        rec.textFlags = 0;
      }
      // This flag is what keeps clicks, keys and the search for a next selection off the header.
      rec.textFlags |= CtlListItem::TEXT_UNSELECTABLE;
      header.Add(rec);
    }
    Insert(s, header.Data());
    if (!FrameIsValid(id)) return;
  }
  ComputePageRows(s, Metrics(id));
}

// Takes the rows from the end, header included, and tells the parent of each while it can still be
// read. The slot is cleared last, so later messages find no state.
void Destroy(const FrameMsgHeader* hdr, ListState* s) {
  if (!s) return;
  FrameId id = hdr->frameId;
  while (s->rows.Count()) {
    const uint32_t r = s->rows.Count() - 1;
    FrameNotifyParent(id, CTL_LIST_NOTIFY_FREE_ROW, r, 0);
    if (r >= s->rows.Count()) continue;
    Row* row = s->rows[r];
    s->rows.RemoveAt(r);
    FreeRow(s, row);
  }
  HandleCloseSafe(s->imageList);
  delete s;
  *hdr->param = 0;
}

// The list's own messages; false for the others.
bool OwnMessage(const FrameMsgHeader* hdr, ListState* s, void* param) {
  FrameId id = hdr->frameId;
  // Some messages carry a row index in the parameter itself and not a pointer to a record.
  const auto value = uint32_t(reinterpret_cast<uintptr_t>(param));
  switch (hdr->msgId) {
    case CTL_LIST_MSG_INSERT_ROW:
      Insert(s, static_cast<const CtlListItem*>(param));
      return true;
    case CTL_LIST_MSG_CLEAR:
      Clear(s);
      return true;
    case CTL_LIST_MSG_REMOVE_ROW:
      Remove(s, value);
      return true;
    case CTL_LIST_MSG_REFRESH: {
      ASSERTMSG(param, "msg");
      const auto& f = *static_cast<const CtlListField*>(param);
      for (uint32_t r = 0; r < s->rows.Count(); ++r) {
        // NONE matches any row, and likewise any column, so a record with both set to NONE makes
        // the whole list measure again.
        if (f.row != NONE && f.row != r) continue;
        for (uint32_t c = 0; c < s->rows[r]->items.Count(); ++c)
          if (f.column == NONE || f.column == c) Forget(s->At(r, c));
      }
      FrameUpdateSize(id);
      FrameUpdateLayout(id);
      Redraw(s);
      return true;
    }
    case CTL_LIST_MSG_FIND:
      Find(s, static_cast<CtlListItem*>(param));
      return true;
    case CTL_LIST_MSG_HIT_TEST: {
      ASSERTMSG(param, "msg");
      auto* rec = static_cast<CtlListHitTestRecord*>(param);
      const CtlListField f = HitTest(s, {rec->x, rec->y});
      rec->row = f.row;
      rec->column = f.column;
      return true;
    }
    case CTL_LIST_MSG_GET_ITEM:
      Read(s, static_cast<CtlListItem*>(param));
      return true;
    case CTL_LIST_MSG_GET_ROW_COUNT:
      ASSERTMSG(param, "msg");
      *static_cast<uint32_t*>(param) = s->rows.Count();
      return true;
    case CTL_LIST_MSG_GET_FIRST_ROW:
      ASSERTMSG(param, "msg");
      *static_cast<uint32_t*>(param) = s->firstRow;
      return true;
    case CTL_LIST_MSG_GET_SELECTION:
      ASSERTMSG(param, "msg");
      *static_cast<uint32_t*>(param) = s->selection;
      return true;
    case CTL_LIST_MSG_BUTTON_UP:
      ButtonUp(s, CTL_LIST_NOTIFY_BUTTON_UP, static_cast<const CtlListPointRecord*>(param));
      return true;
    case CTL_LIST_MSG_MOVE_ROW:
      ASSERTMSG(param, "msg");
      Move(s, *static_cast<const CtlListMoveRecord*>(param));
      return true;
    case CTL_LIST_MSG_RIGHT_UP:
      ButtonUp(s, CTL_LIST_NOTIFY_RIGHT_UP, static_cast<const CtlListPointRecord*>(param));
      return true;
    case CTL_LIST_MSG_SET_IMAGE_LIST: {
      // The new handle is duplicated before the old one is closed, so passing the list's current
      // image list again does not close it too early.
      HFrameImageList next = param ? HandleDuplicate(static_cast<HandleRec*>(param)) : nullptr;
      HandleCloseSafe(s->imageList);
      s->imageList = next;
      Redraw(s);
      return true;
    }
    case CTL_LIST_MSG_SET_ITEM:
      ASSERTMSG(param, "msg");
      Update(s, *static_cast<const CtlListItem*>(param));
      return true;
    case CTL_LIST_MSG_SCROLL_TO:
      ASSERTMSG(value < s->rows.Count(), "index < m_rowArray.Count()");
      // Converts an array row to a data row. The header would give -1, which ScrollTo clamps to 0.
      ScrollTo(s, int64_t(value) - s->FirstData());
      return true;
    case CTL_LIST_MSG_ADD_SCROLL_CLASS: {
      FrameId bar = s->Bar();
      ASSERTMSG(bar, "scroll");
      ASSERTMSG(param, "proc");
      FrameAddClass(bar, reinterpret_cast<FrameProc>(param), CLASS_FLAG_DISPATCHABLE);
      return true;
    }
    case CTL_LIST_MSG_SELECT:
      ASSERTMSG(value == NONE || value < s->rows.Count(),
                "index == (unsigned)-1 || index < m_rowArray.Count()");
      // Selecting by message changes the selection without telling the parent, unlike a click or a
      // key.
      Select(s, value, false);
      return true;
    case CTL_LIST_MSG_DRAW_TEXT:
    case CTL_LIST_MSG_DRAW_TEXT_DISABLED:
    case CTL_LIST_MSG_DRAW_TEXT_SELECTED:
      // The list's own answer to the text messages DefaultDraw sends: the three looks are drawn
      // alike, as the record describes.
      FrameContentAddTextRecord(id, static_cast<const FrameTextRecord*>(param));
      return true;
    default:
      return false;
  }
}

}  // namespace

uintptr_t CtlListProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId id = hdr->frameId;
  // Read once at the start, so it is null while the creation message runs; Create works on the
  // state it allocates itself.
  ListState* s = State(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
      break;
    case FRAME_MSG_PAINT:
      if (s) Paint(s, *static_cast<const FrameMsgPaint*>(param));
      break;
    case FRAME_MSG_CREATE:
      Create(hdr, param);
      if (!FrameIsValid(id)) return 0;
      break;
    case FRAME_MSG_CREATED:
      if (s) {
        const CtlListMetrics m = Metrics(id);
        if (!FrameIsValid(id)) return 0;
        if (m.scrollClass)
          if (FrameId bar = s->Bar()) FrameAddClass(bar, m.scrollClass, CLASS_FLAG_DISPATCHABLE);
      }
      break;
    case FRAME_MSG_DESTROY:
      Destroy(hdr, s);
      break;
    case FRAME_MSG_KEY_DOWN:
      if (s) Key(s, *static_cast<const FrameMsgKey*>(param));
      break;
    case FRAME_MSG_MOUSE_DOWN:
      if (s) MouseDown(s, *static_cast<const FrameMsgMouse*>(param));
      break;
    case FRAME_MSG_MOUSE_OVER:
      // A zero parameter ends the hover, so the parent gets its leave notification without an
      // enter.
      if (s && !reinterpret_cast<uintptr_t>(param)) SetHover(s, {NONE, NONE}, {0, 0});
      break;
    case FRAME_MSG_DRAG_END:
    case FRAME_MSG_DRAG_MOVE:
    case FRAME_MSG_DRAG_DROP:
    case FRAME_MSG_DRAG_OVER:
      if (s) Drag(s, hdr->msgId, static_cast<FrameMsgDrag*>(param));
      break;
    case FRAME_MSG_MOUSE_MOVE:
      if (s) {
        const auto& m = *static_cast<const FrameMsgMouse*>(param);
        // The hover stays where it is while a button is held.
        if (!m.buttonState) SetHover(s, HitTest(s, {m.x, m.y}), {m.x, m.y});
      }
      break;
    case FRAME_MSG_MOUSE_UP:
      if (s) MouseUp(s, *static_cast<const FrameMsgMouse*>(param));
      break;
    case FRAME_MSG_MOUSE_WHEEL:
      if (s) Wheel(s, *static_cast<const FrameMsgMouse*>(param));
      break;
    case FRAME_MSG_NOTIFY:
      if (s) BarNotification(s, *static_cast<const FrameNotifyRecord*>(param));
      break;
    case FRAME_MSG_REMEASURED:
      if (s) Layout(s, *static_cast<const FrameMsgRemeasured*>(param));
      break;
    case FRAME_MSG_MEASURE:
      if (s) {
        Measure(s, *static_cast<const FrameMsgMeasure*>(param));
        // Ends here so that the default procedure does not get to answer the measure as well.
        return 0;
      }
      break;
    case FRAME_MSG_TEXT_STYLE:
      if (s) {
        // A new text style can change the font height and the wrapping, so no cached size can be
        // kept.
        ForgetAll(s);
        FrameUpdateLayout(id);
        Redraw(s);
        FrameUpdateSize(id);
      }
      break;
    case FRAME_MSG_DECODED_TEXT:
      if (s) Decoded(s, *static_cast<const FrameMsgDecodedText*>(param));
      break;
    case FRAME_MSG_LANGUAGE:
      if (s) Language(s);
      break;
    default:
      // The metrics message is left to the default procedure. Other messages from this range need
      // the state, so they are fatal before creation and after destruction.
      if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId != CTL_LIST_MSG_METRICS) {
        ASSERTMSG(s, "ptr");
        if (OwnMessage(hdr, s, param)) {
          if (!FrameIsValid(id)) return 0;
          // The text messages are fully handled at this point; the list's other messages continue
          // to the default procedure.
          if (hdr->msgId >= CTL_LIST_MSG_DRAW_TEXT && hdr->msgId <= CTL_LIST_MSG_DRAW_TEXT_SELECTED)
            return 0;
        }
      }
      break;
  }
  if (!FrameIsValid(id)) return 0;
  return FrameDefProc(hdr, param, reply);
}
