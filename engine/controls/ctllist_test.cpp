// The multi-column list: columns, the header row, inserting, removing and the
// selection that follows, keys, searching and updating item storage, paging
// and the mirrored origin, scrolling a selection into view, the mouse and drag
// notifications, owner drawing, and the undecoded item's look.
#include "engine/controls/ctllist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmodel.h"
#include "testing/testdir.h"

namespace {

// A list notification as the parent saw it.
struct Note {
  // Holds the raw notification number; the tests spell these as literals, so {17, 2, X} reads as
  // "row 2 was selected".
  uint32_t code;
  // Stays -1 unless CaptureProc has a case that fills it; a drag record over empty space also
  // carries -1 here.
  uint32_t row;
  // Stays -1 for codes 7, 17 and 12 to 15, whose value or record has no column, which is why the
  // expected lists pair those codes with X.
  uint32_t column;
};
// Global because CaptureProc is a plain function with no access to the fixture. SetUp clears it
// between tests and Take empties it within one.
std::vector<Note> g_notes;
// Grows with each owner-draw notification, in drawing order, so its size tells how many items were
// painted since SetUp cleared it.
std::vector<HGrModel> g_ownerModels;

// Above the fixture's parent: decodes the list's records; answers owner
// measure with {10, 5} and owner draw with one text model.
uintptr_t CaptureProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    // Both tests matter: value1 is cast to list records below, which is valid only for a
    // control-specific code sent by a frame that has the list's class.
    if (n->code >= FRAME_NOTIFY_EX && FrameHasClass(n->childId, CtlListProc)) {
      Note note{n->code, CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
      switch (n->code) {
        case CTL_LIST_NOTIFY_FREE_ROW:
        case CTL_LIST_NOTIFY_SELECTED:
          // For these two codes value1 is the row number itself, not a pointer to a record.
          note.row = uint32_t(n->value1);
          break;
        case CTL_LIST_NOTIFY_DOUBLE_CLICK:
        case CTL_LIST_NOTIFY_BUTTON_UP:
        case CTL_LIST_NOTIFY_RIGHT_UP: {
          // The record is valid only during the notification, so its numbers are copied into the
          // note and the pointer is not kept.
          const auto* r = reinterpret_cast<const CtlListNotifyPoint*>(n->value1);
          note.row = r->row;
          note.column = r->column;
          break;
        }
        case CTL_LIST_NOTIFY_PRESS: {
          const auto* r = reinterpret_cast<const CtlListNotifyPress*>(n->value1);
          note.row = r->row;
          note.column = r->column;
          break;
        }
        case CTL_LIST_NOTIFY_DRAW_ITEM: {
          const auto* r = reinterpret_cast<const CtlListNotifyDraw*>(n->value1);
          note.row = r->row;
          note.column = r->column;
          // The array is the list's and may already hold models, so the count taken here separates
          // the ones added by this call from those before them.
          const unsigned before = r->models->Count();
          // The models are built in the item's own rectangle, which starts at {0, 0}. Moving them
          // to the item's place is left to the list, and the owner-draw test checks that.
          FrameCreateTextModels(n->childId, u"ab", 0xFFFFFFFF, r->rect, 0, FRAME_TEXT_STYLE_DEFAULT,
                                0, 0, nullptr, r->models);
          for (unsigned i = before; i < r->models->Count(); ++i)
            g_ownerModels.push_back((*r->models)[i]);
          break;
        }
        case CTL_LIST_NOTIFY_MEASURE_ITEM: {
          // The answer goes through the size pointer inside the record. A height of 5 instead of
          // the undecoded item's 3 lets the owner-draw test see that the parent's measure was
          // used.
          const auto* r = reinterpret_cast<const CtlListNotifyMeasure*>(n->value1);
          note.row = r->row;
          note.column = r->column;
          *r->size = {10, 5};
          break;
        }
        case CTL_LIST_NOTIFY_DRAG_END:
        case CTL_LIST_NOTIFY_DRAG_MOVE:
        case CTL_LIST_NOTIFY_DRAG_DROP:
        case CTL_LIST_NOTIFY_DRAG_OVER:
          note.row = reinterpret_cast<const CtlListNotifyDrag*>(n->value1)->row;
          break;
        case CTL_LIST_NOTIFY_HOVER_ENTER:
        case CTL_LIST_NOTIFY_HOVER_LEAVE: {
          const auto* r = reinterpret_cast<const CtlListNotifyHover*>(n->value1);
          note.row = r->row;
          note.column = r->column;
          break;
        }
        default:
          break;
      }
      // Recorded before the message is passed on, so notes keep the order in which the list sent
      // them.
      g_notes.push_back(note);
    }
  }
  // Notifications are observed, not consumed: these and all other messages continue down the
  // parent's class chain.
  return FrameDefProc(hdr, param, reply);
}

// Needed by EXPECT_EQ on vectors of notes; order counts, so the comparisons also fix the sequence
// of notifications.
bool operator==(const Note& a, const Note& b) {
  return a.code == b.code && a.row == b.row && a.column == b.column;
}
// GoogleTest calls this to print a failing note. The casts to signed show CTL_LIST_INDEX_NULL as
// -1 instead of 4294967295.
void PrintTo(const Note& n, std::ostream* os) {
  *os << "{" << n.code << ", " << int32_t(n.row) << ", " << int32_t(n.column) << "}";
}
// Short for "no row" or "no column" in expected values; passed as a row to the list it names the
// selection.
constexpr uint32_t X = CTL_LIST_INDEX_NULL;

// A row record: value v, and optionally a coded text and text flags.
CtlListItem Rec(int32_t v, const wchar* text = nullptr, uint32_t flags = 0) {
  // Zeroed first, so index is 0 but FIELD_INDEX is not set; inserting such a record therefore
  // appends instead of going to row 0.
  CtlListItem r{};
  r.fieldMask = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_TEXT_FLAGS;
  r.value = v;
  r.textFlags = flags;
  if (text) {
    r.fieldMask |= CtlListItem::FIELD_TEXT;
    // The cast is needed because the same field serves as the output buffer in reads. The record
    // only points at the string, so the caller keeps it alive until the record has been used.
    r.text = const_cast<wchar*>(text);
  }
  return r;
}

class CtlList : public CtlViewFixture {
 protected:
  // The base runs first because m_parent is used below. The two globals outlive a test and must
  // start empty, and CaptureProc is added before any list exists so that it sees the notifications
  // of creation too.
  void SetUp() override {
    CtlViewFixture::SetUp();
    g_notes.clear();
    g_ownerModels.clear();
    FrameAddClass(m_parent, CaptureProc, CLASS_FLAG_DISPATCHABLE);
  }
  FrameId List(uint32_t styles = 0, const CtlListCreate* create = nullptr, float h = 100) {
    // The create record travels as a bare pointer-sized parameter, so it must live through this
    // call. The list is 200 wide, the figure the column and pointer tests compute with.
    FrameId list =
        Ctl("list", CtlListProc, styles, reinterpret_cast<uintptr_t>(create), 10, 10, 200, h);
    Step();
    return list;
  }
  // Appends rows of values first.., one column.
  static void Rows(FrameId list, int32_t first, int count, uint32_t flags = 0) {
    // No index is given, so the rows land after the existing ones: Rows(list, 1, 20) on a header
    // list puts value 1 at row 1.
    for (int i = 0; i < count; ++i) {
      CtlListItem r = Rec(first + i, nullptr, flags);
      CtlListInsertRow(list, &r);
    }
  }
  static int32_t ValueAt(FrameId list, uint32_t row, uint32_t column = 0) {
    CtlListItem r{};
    r.fieldMask = CtlListItem::FIELD_VALUE;
    r.index = row;
    r.column = column;
    CtlListGetItem(list, &r);
    // The list reports a missing row by setting index to -1, which becomes a value of -1 here;
    // test rows therefore use values from 0 up. Passing X as the row reads the selected row.
    return r.index == X ? -1 : r.value;
  }
  // A frame message as the frame system delivers it.
  static void Send(FrameId list, uint32_t msgId, void* param) {
    // Goes straight to the frame's message chain, without focus, hit testing or capture, so a test
    // decides exactly which frame gets the message.
    FrameLookup(list)->msg.Send(msgId, param, nullptr);
  }
  static void Key(FrameId list, uint32_t key) {
    // The tests use key 28 for Down, 29 for Left and 31 for Up.
    FrameMsgKey k{key, 0, 0};
    Send(list, FRAME_MSG_KEY_DOWN, &k);
  }
  static void Mouse(FrameId list, uint32_t msgId, uint32_t button, float x, float y,
                    uint32_t state, uint32_t dbl = 0) {
    // Coordinates are the list's own, with y growing upwards. For the wheel message the button
    // argument carries the wheel amount, such as 120 for one notch up.
    FrameMsgMouse m{button, dbl, x, y, 1, state, 0};
    Send(list, msgId, &m);
  }
  static CtlListField Hit(FrameId list, float x, float y) {
    // The outputs start at 7, a row and column no caller expects, so a hit test that wrote nothing
    // would fail instead of passing by chance.
    CtlListHitTestRecord r{x, y, 7, 7};
    CtlListHitTest(list, &r);
    // CtlListField puts the column first, the reverse of the hit record's order.
    return {r.column, r.row};
  }
  static std::vector<Note> Take() {
    // Swapping returns the notes so far and leaves the global empty, so the next Take covers only
    // what happened in between.
    std::vector<Note> out;
    out.swap(g_notes);
    return out;
  }
  static std::vector<Note> Selected(const std::vector<Note>& notes) {
    std::vector<Note> out;
    for (const Note& n : notes)
      if (n.code == CTL_LIST_NOTIFY_SELECTED) out.push_back(n);
    return out;
  }
  static FrameId Bar(FrameId list) { return FrameGetChild(list, CTL_LIST_CHILD_SCROLL); }
};

TEST_F(CtlList, ColumnsTakeTheRestAndTooWideIsFatal) {
  const float widths[] = {0.5f, 0.3f};
  // Three columns need two fractions; the third column gets what remains, 200 - 100 - 60 = 40.
  const CtlListCreate create{3, widths, nullptr};
  FrameId list = List(0, &create);
  CtlListItem recs[3] = {Rec(1), Rec(2), Rec(3)};
  // A row is inserted from one record per column, so the array must have as many elements as the
  // list has columns.
  CtlListInsertRow(list, recs);
  Step();
  // 200 wide, the bar hidden: columns of 100, 60 and 40 (rows of height 3 at the top).
  const float y = 100 - 2;
  // The probes sit one unit either side of the column edges at 100 and 160.
  EXPECT_EQ(Hit(list, 99, y).column, 0u);
  EXPECT_EQ(Hit(list, 101, y).column, 1u);
  EXPECT_EQ(Hit(list, 159, y).column, 1u);
  EXPECT_EQ(Hit(list, 161, y).column, 2u);
  EXPECT_EQ(Hit(list, 161, y).row, 0u);
  // The only row covers y 97 to 100, so a point at y 50 is inside the list but on no row.
  EXPECT_EQ(Hit(list, 100, 50).row, X);
  EXPECT_EQ(ValueAt(list, 0, 2), 3);

  // The first column takes 0.5 of the width and leaves 0.5, so a fraction of 0.6 no longer fits
  // and creation stops.
  const float tooWide[] = {0.5f, 0.6f};
  const CtlListCreate bad{3, tooWide, nullptr};
  EXPECT_ASSERTS(List(0, &bad), "colWidth <= remainingWidth");
}

TEST_F(CtlList, AHeaderIsRowZeroAndStays) {
  std::u16string a = Id(0), b = Id(1);
  CtlListItem header[2] = {Rec(0, a.c_str()), Rec(0, b.c_str())};
  const float widths[] = {0.5f};
  const CtlListCreate create{2, widths, header};
  FrameId list = List(CTL_LIST_STYLE_HEADER, &create);
  EXPECT_EQ(CtlListGetRowCount(list), 1u);
  CtlListItem row[2] = {Rec(7), Rec(8)};
  CtlListInsertRow(list, row);
  CtlListInsertRow(list, row);
  // The header counts as a row here: one header and two inserted rows make three.
  EXPECT_EQ(CtlListGetRowCount(list), 3u);
  // The header cannot be selected; Down with no selection takes row 1.
  CtlListSelect(list, 0);
  EXPECT_EQ(CtlListGetSelection(list), X);
  Key(list, 28);
  EXPECT_EQ(CtlListGetSelection(list), 1u);
  EXPECT_ASSERTS(CtlListRemoveRow(list, 0),
                 "!FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) || index != "
                 "CTL_LIST_INDEX_HEADER");
  Take();
  CtlListClear(list);
  EXPECT_EQ(CtlListGetRowCount(list), 1u);
  EXPECT_EQ(CtlListGetSelection(list), X);
  // Clearing frees rows from the last to the first, so each reported index is still valid when
  // sent. The header is not freed, and losing the selection sends no notification 17.
  EXPECT_EQ(Take(), (std::vector<Note>{{7, 2, X}, {7, 1, X}}));
  // The header's text still decodes and reads back.
  ASSERT_TRUE(PumpUntil([&] {
    // The buffer is zeroed on each attempt, so until the text has been decoded the comparison
    // simply fails and the pump goes on.
    wchar buf[16] = {};
    CtlListItem r{};
    r.fieldMask = CtlListItem::FIELD_TEXT;
    r.index = 0;
    r.column = 1;
    r.text = buf;
    r.textCapacity = 16;
    CtlListGetItem(list, &r);
    return Narrow(buf) == "one";
  }));
  // With only the header left nothing can scroll, so the range shrinks to a single position.
  EXPECT_EQ(CtlScrollGetRange(Bar(list)).max, 0);
}

TEST_F(CtlList, InsertingShiftsTheSelectionAndAnIndexPastTheEndAppends) {
  FrameId list = List();
  Rows(list, 0, 5);
  CtlListSelect(list, 3);
  CtlListItem r = Rec(100);
  // Without this flag the index would be ignored and the row appended.
  r.fieldMask |= CtlListItem::FIELD_INDEX;
  r.index = 2;
  CtlListInsertRow(list, &r);
  EXPECT_EQ(ValueAt(list, 2), 100);
  EXPECT_EQ(ValueAt(list, 3), 2);
  // The selection belongs to the row, not to the number: the row of value 3 was pushed from index
  // 3 to 4.
  EXPECT_EQ(CtlListGetSelection(list), 4u);
  r.value = 200;
  // Only six rows exist, so index 9 is past the end and the row becomes row 6; the selection
  // before it does not shift.
  r.index = 9;
  CtlListInsertRow(list, &r);
  EXPECT_EQ(CtlListGetRowCount(list), 7u);
  EXPECT_EQ(ValueAt(list, 6), 200);
  EXPECT_EQ(CtlListGetSelection(list), 4u);
  // Renumbering the selected row is not a new selection, and selecting by message does not notify
  // either, so no notification 17 is expected.
  EXPECT_TRUE(Selected(Take()).empty());
}

TEST_F(CtlList, RemovingTheSelectedRowSelectsANeighbour) {
  struct Case {
    uint32_t selected;
    uint32_t unselectable;  // a row that cannot be selected, or -1
    int32_t selectedValue;  // the value of the row selected afterwards
  };
  const Case cases[] = {
      {2, X, 3},  // the former row 3
      {2, 3, 1},  // row 3 cannot be selected: the row above
      {4, X, 3},  // the last row: the one above
  };
  for (const Case& c : cases) {
    FrameId list = List();
    for (int i = 0; i < 5; ++i) {
      // Flag 1 is TEXT_UNSELECTABLE. When unselectable is X no loop index equals it, so all five
      // rows can be selected.
      CtlListItem r = Rec(i, nullptr, uint32_t(i) == c.unselectable ? 1 : 0);
      CtlListInsertRow(list, &r);
    }
    CtlListSelect(list, c.selected);
    Take();
    CtlListRemoveRow(list, X);
    // Compared by value because indexes shift after the removal. In the first case the selection
    // stays at index 2, but that index now holds value 3; in the second it drops to index 1, and
    // in the third to 3.
    EXPECT_EQ(ValueAt(list, CtlListGetSelection(list)), c.selectedValue) << c.selected;
    const uint32_t sel = CtlListGetSelection(list);
    // The order is part of the contract: the row is announced with its old index while being
    // freed, and then the new selection with its index after the removal.
    EXPECT_EQ(Take(), (std::vector<Note>{{7, c.selected, X}, {17, sel, X}}));
    FrameDestroy(list);
  }
}

TEST_F(CtlList, RemovingEveryRowLeavesAValidRange) {
  FrameId list = List();
  Rows(list, 0, 3);
  // Rows move up after each removal, so removing row 0 three times empties the list.
  for (int i = 0; i < 3; ++i) CtlListRemoveRow(list, 0);
  EXPECT_EQ(CtlListGetRowCount(list), 0u);
  const CtlScrollRange range = CtlScrollGetRange(Bar(list));
  EXPECT_EQ(range.min, 0);
  // The maximum is normally the row count minus one, as 19 for 20 rows; with no rows it must be 0
  // and not go below the minimum.
  EXPECT_EQ(range.max, 0);
  // Runs the empty list through a further step, so layout and drawing are exercised with no rows.
  Step();
}

TEST_F(CtlList, KeysStopAtTheEndsAndStillNotify) {
  FrameId list = List();
  Rows(list, 0, 3);
  // Row 3 exists but cannot be selected, so the keyboard has to treat row 2 as the last one.
  CtlListItem last = Rec(3, nullptr, 1);
  CtlListInsertRow(list, &last);
  // Up with no selection: the last selectable row.
  Key(list, 31);
  EXPECT_EQ(CtlListGetSelection(list), 2u);
  EXPECT_EQ(Take(), (std::vector<Note>{{17, 2, X}}));
  // Down on the last selectable row keeps it and still notifies.
  Key(list, 28);
  EXPECT_EQ(CtlListGetSelection(list), 2u);
  EXPECT_EQ(Take(), (std::vector<Note>{{17, 2, X}}));
  Key(list, 29);  // Left
  // Left acts like Up in this list, moving the selection from row 2 to row 1.
  EXPECT_EQ(CtlListGetSelection(list), 1u);
  // With no items nothing is selected.
  CtlListClear(list);
  Take();
  Key(list, 28);
  // The key still notifies on an empty list, with -1 as the selection, so a parent must be ready
  // for that value.
  EXPECT_EQ(Take(), (std::vector<Note>{{17, X, X}}));
}

TEST_F(CtlList, AnUndecodedItemMeasuresThreeHighAndDrawsABlackLine) {
  std::u16string late = Id(5);  // its file is not there
  FrameId list = List();
  CtlListItem r = Rec(0, late.c_str());
  CtlListInsertRow(list, &r);
  // Starts negative so that the expected width of 0 proves the list wrote it.
  Vec2 size{-1, -1};
  FrameMsgMeasure m{200, 100, &size};
  FrameLookup(list)->msg.Send(FRAME_MSG_MEASURE, &m, nullptr);
  EXPECT_EQ(size.x, 0);
  EXPECT_EQ(size.y, 3);
  Step();
  // An item whose text has not arrived still contributes one model to the text layer, the black
  // line that stands in for it.
  ASSERT_EQ(LayerCount(list, 6), 1u);
  EXPECT_EQ(ModelColor(LayerModel(list, 6, 0)), 0xFF000000u);
  // Once decoded, the text's line replaces it.
  WriteLateFile();
  ASSERT_TRUE(PumpUntil([&] {
    // Measuring is repeated on each try: it writes size through the pointer in m, and the height
    // goes from 3 to 16 when the text arrives.
    FrameLookup(list)->msg.Send(FRAME_MSG_MEASURE, &m, nullptr);
    return size.y == 16;
  }));
  EXPECT_EQ(size.x, 16);  // "five"
}

TEST_F(CtlList, FindByTextNeedsTheDecodingAndByDataEqualCounts) {
  std::u16string one = Id(5);  // its file comes later
  FrameId list = List();
  CtlListItem r = Rec(0, one.c_str());
  uint32_t data4 = 0x11223344;
  r.fieldMask |= CtlListItem::FIELD_DATA;
  r.data = &data4;
  r.dataBytes = 4;
  CtlListInsertRow(list, &r);

  CtlListItem find{};
  find.fieldMask = CtlListItem::FIELD_TEXT;
  find.text = const_cast<wchar*>(one.c_str());
  CtlListFind(list, &find);
  EXPECT_EQ(find.index, X);
  // Gives the decoder ample turns while the file is still absent, so the second miss shows that
  // the text is really required and not merely a little late.
  for (int i = 0; i < 20; ++i) Pump();
  CtlListFind(list, &find);
  EXPECT_EQ(find.index, X);
  WriteLateFile();
  ASSERT_TRUE(PumpUntil([&] {
    // Find rewrites index on each call, so the same record can be reused until the row turns up.
    CtlListFind(list, &find);
    return find.index == 0;
  }));

  // A longer record never matches (nor reads past the item's 4 bytes).
  uint64_t data8 = 0x11223344;
  CtlListItem byData{};
  byData.fieldMask = CtlListItem::FIELD_DATA;
  byData.data = &data8;
  byData.dataBytes = 8;
  CtlListFind(list, &byData);
  EXPECT_EQ(byData.index, X);
  // Same buffer, shorter count: on a little-endian machine its first four bytes equal the item's
  // data, so the byte count alone made the earlier search miss.
  byData.dataBytes = 4;
  CtlListFind(list, &byData);
  EXPECT_EQ(byData.index, 0u);
  // Images likewise.
  CtlListItem byImages{};
  // The item was stored without images, so a search for two must find nothing, even though the
  // images asked for are zeros.
  uint32_t images[2] = {0, 0};
  byImages.fieldMask = CtlListItem::FIELD_IMAGES;
  byImages.images = images;
  byImages.imageCount = 2;
  CtlListFind(list, &byImages);
  EXPECT_EQ(byImages.index, X);
}

TEST_F(CtlList, UpdatesOverwriteTheFirstImagesAndNeverGrowThem) {
  FrameId list = List();
  CtlListItem r = Rec(0);
  uint32_t images[3] = {1, 2, 3};
  r.fieldMask |= CtlListItem::FIELD_IMAGES;
  r.images = images;
  r.imageCount = 3;
  CtlListInsertRow(list, &r);
  // Two images written over {1, 2, 3} give {8, 9, 3}: the count in an update says how many to
  // overwrite, not how many the item has afterwards.
  uint32_t two[2] = {8, 9};
  CtlListItem u{};
  u.fieldMask = CtlListItem::FIELD_IMAGES;
  u.images = two;
  u.imageCount = 2;
  u.index = 0;
  CtlListSetItem(list, &u);
  uint32_t out[4] = {};
  CtlListItem read{};
  read.fieldMask = CtlListItem::FIELD_IMAGES;
  read.images = out;
  // Going in, this is the buffer's capacity; coming back, it is the number of images the item
  // holds, here 3.
  read.imageCount = 4;
  read.index = 0;
  CtlListGetItem(list, &read);
  EXPECT_EQ(read.imageCount, 3u);
  EXPECT_EQ(out[0], 8u);
  EXPECT_EQ(out[1], 9u);
  EXPECT_EQ(out[2], 3u);
  uint32_t four[4] = {};
  u.images = four;
  // One more than the item's three: the storage is sized at insertion, so an update that needs
  // more is refused with an assertion.
  u.imageCount = 4;
  EXPECT_ASSERTS(
      CtlListSetItem(list, &u),
      "!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.imageCount <= ptr->imageCount");
}

TEST_F(CtlList, PagesOfFiveRowsOfTwenty) {
  FrameId list = List(0, nullptr, 16);  // rows 3 high: 5 fit
  Rows(list, 0, 20);
  Step();
  FrameId bar = Bar(list);
  EXPECT_EQ(CtlScrollGetPageSize(bar), 5u);
  EXPECT_EQ(CtlScrollGetRange(bar).min, 0);
  // The range runs to the last row, 20 - 1 = 19, and not to the last useful first row; the limit
  // of 15 is applied when scrolling.
  EXPECT_EQ(CtlScrollGetRange(bar).max, 19);
  EXPECT_TRUE(FrameIsShown(bar));
  CtlListScrollTo(list, 19);
  // The first row stops at 20 - 5 = 15, so the last page stays full even when the target is the
  // last row.
  EXPECT_EQ(CtlListGetFirstRow(list), 15u);
  CtlListScrollTo(list, 10);
  Step();
  // Notifying from the bar stands in for a click on it. The list moves by four rows, one less than
  // the page of five, so a row stays in view, and it sets the bar's position itself.
  FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_PAGE_NEXT, 0, 0);
  EXPECT_EQ(CtlListGetFirstRow(list), 14u);
  EXPECT_EQ(CtlScrollGetPos(bar), 14);
  Step();
  FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_PAGE_PREV, 0, 0);
  // Paging back does not mirror paging forward: 10 to 14 was four rows, while 14 to 8 is six, so
  // neither expected value can be derived from the other.
  EXPECT_EQ(CtlListGetFirstRow(list), 8u);
  Step();
  FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_LINE_NEXT, 0, 0);
  EXPECT_EQ(CtlListGetFirstRow(list), 9u);
  // The wheel: up scrolls one row back.
  Mouse(list, FRAME_MSG_MOUSE_WHEEL, 120, 5, 5, 0);
  EXPECT_EQ(CtlListGetFirstRow(list), 8u);
  Step();
  // The top row drawn is row 8.
  EXPECT_EQ(Hit(list, 5, 15).row, 8u);
  // Row 8 covers y 13 to 16 and each following row is 3 lower, which puts row 12 at 1 to 4, the
  // last of the five that fit.
  EXPECT_EQ(Hit(list, 5, 1).row, 12u);
}

TEST_F(CtlList, OriginBottomPositionZeroShowsTheLastRows) {
  FrameId list = List(CTL_LIST_STYLE_ORIGIN_BOTTOM, nullptr, 16);
  Rows(list, 0, 20);
  Step();
  FrameId bar = Bar(list);
  FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_SET_POS, 0, 0);
  // The position is mirrored: bar position 0 corresponds to first row 20 - 5 = 15, the end of the
  // list.
  EXPECT_EQ(CtlListGetFirstRow(list), 15u);
  EXPECT_EQ(CtlScrollGetPos(bar), 0);
  Step();
  // Rows stack upwards from the bottom.
  EXPECT_EQ(Hit(list, 5, 1).row, 15u);
  // Row 15 lies at y 0 to 3 and each later row 3 higher, so row 19 covers 12 to 15.
  EXPECT_EQ(Hit(list, 5, 13).row, 19u);
}

TEST_F(CtlList, SelectingARowAboveTheShownRowsMakesItTheFirst) {
  for (bool header : {false, true}) {
    CtlListItem head = Rec(0);
    const CtlListCreate create{1, nullptr, &head};
    // A header list is 3 units taller to make room for the header row, so five rows can scroll in
    // both variants and the same numbers apply.
    FrameId list = List(header ? uint32_t(CTL_LIST_STYLE_HEADER) : 0u, header ? &create : nullptr,
                        header ? 19 : 16);
    Rows(list, 1, 20);
    Step();
    // Offset from a position among the scrolled rows to a row index, which counts the header.
    const uint32_t first = header ? 1 : 0;
    CtlListScrollTo(list, 10 + first);
    // The first shown row is reported without counting the header: on the header list, scrolling
    // to row 11 also gives 10.
    EXPECT_EQ(CtlListGetFirstRow(list), 10u);
    CtlListSelect(list, 4 + first);
    EXPECT_EQ(CtlListGetFirstRow(list), 4u);
    // Below the shown rows: it becomes the last shown.
    CtlListSelect(list, 15 + first);
    // The list scrolls only as far as needed: with five rows shown, 15 is the last one when the
    // first is 15 - 5 + 1 = 11.
    EXPECT_EQ(CtlListGetFirstRow(list), 11u);
    Step();
    // The highlight is drawn with the selected row.
    EXPECT_EQ(LayerCount(list, 4), 1u) << header;
    // Back at the top, the five shown rows no longer include the selected one. It stays selected,
    // but the highlight layer must be empty after the next step.
    CtlListScrollTo(list, first);
    Step();
    EXPECT_EQ(LayerCount(list, 4), 0u) << header;
    FrameDestroy(list);
  }
}

TEST_F(CtlList, MouseHoverClicksAndDrags) {
  FrameId list = List();
  Rows(list, 0, 3);
  Step();
  // Rows of height 3 from the top: row 0 at y 97..100, row 1 at 94..97.
  Mouse(list, FRAME_MSG_MOUSE_MOVE, 0, 5, 98, 0);
  Mouse(list, FRAME_MSG_MOUSE_MOVE, 0, 5, 95, 0);
  Mouse(list, FRAME_MSG_MOUSE_MOVE, 0, 5, 95, 0);
  // Ends the hover, so the list sends the leave for row 1; the repeated move to the same item
  // before it sends nothing.
  Send(list, FRAME_MSG_MOUSE_OVER, nullptr);
  EXPECT_EQ(Take(), (std::vector<Note>{{18, 0, 0}, {19, 0, 0}, {18, 1, 0}, {19, 1, 0}}));

  Mouse(list, FRAME_MSG_MOUSE_DOWN, 0, 5, 95, 1);
  Mouse(list, FRAME_MSG_MOUSE_DOWN, 0, 5, 95, 1, 1);
  // A press selects first and then reports itself. The double click selects again, but sends 6 in
  // place of 8.
  EXPECT_EQ(Take(), (std::vector<Note>{{17, 1, X}, {8, 1, 0}, {17, 1, X}, {6, 1, 0}}));
  Mouse(list, FRAME_MSG_MOUSE_UP, 0, 5, 95, 0);
  Mouse(list, FRAME_MSG_MOUSE_UP, 2, 5, 95, 0);
  // Releasing button 0 gives notification 10 and button 2 gives 16; neither changes the selection.
  EXPECT_EQ(Take(), (std::vector<Note>{{10, 1, 0}, {16, 1, 0}}));

  // In this order the four messages produce notifications 12, 13, 14 and 15.
  const uint32_t drags[] = {36, 37, 38, 40};
  for (uint32_t msgId : drags) {
    FrameMsgDrag d{5, 98, 1, nullptr, 0, nullptr, 0, 0};
    Send(list, msgId, &d);
  }
  // Three rows reach down only to y 91, so this point is below them; the parent is still told,
  // with row -1.
  FrameMsgDrag outside{5, 20, 1, nullptr, 0, nullptr, 0, 0};
  Send(list, 38, &outside);
  EXPECT_EQ(Take(), (std::vector<Note>{{12, 0, X}, {13, 0, X}, {14, 0, X}, {15, 0, X}, {14, X, X}}));
}

TEST_F(CtlList, OwnerDrawAsksTheParentAndPlacesItsModels) {
  FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
  Rows(list, 0, 2);
  Step();
  std::vector<Note> notes = Take();
  bool measured = false, drawn = false;
  for (const Note& n : notes) {
    measured |= n.code == CTL_LIST_NOTIFY_MEASURE_ITEM;
    drawn |= n.code == CTL_LIST_NOTIFY_DRAW_ITEM && n.row == 1;
  }
  EXPECT_TRUE(measured);
  EXPECT_TRUE(drawn);
  // One model for each of the two rows means each item was drawn exactly once during the setup and
  // the step.
  ASSERT_EQ(g_ownerModels.size(), 2u);
  EXPECT_EQ(LayerCount(list, 6), 2u);
  // Rows 5 high from the top: row 1's item at y 90.
  const GrMatrix* world = IGrModelGetWorldTransform(GrModelFromHandle(g_ownerModels[1]), 0);
  ASSERT_TRUE(world);
  EXPECT_EQ(world->m[0][3], 0);
  // Row 0 takes y 95 to 100 and row 1 takes 90 to 95. The parent built the model at the origin, so
  // the 90 in the translation column comes from the list.
  EXPECT_EQ(world->m[1][3], 90);
}

TEST_F(CtlList, MisuseIsFatal) {
  FrameId list = List();
  Rows(list, 0, 2);
  // Only -1 is accepted outside the row range, as the request to select nothing.
  EXPECT_ASSERTS(CtlListSelect(list, 5), "index == (unsigned)-1 || index < m_rowArray.Count()");
  EXPECT_ASSERTS(CtlListScrollTo(list, 2), "index < m_rowArray.Count()");
  EXPECT_ASSERTS(CtlListMoveRow(list, 0, 2), "IsItem(msg.dstIndex)");
  CtlListItem u{};
  u.fieldMask = CtlListItem::FIELD_VALUE;
  // One past the last row. An insert would append for such an index, but an update must name an
  // existing row.
  u.index = 2;
  EXPECT_ASSERTS(CtlListSetItem(list, &u), "msg.index < m_rowArray.Count()");
  CtlListItem head = Rec(0);
  const CtlListCreate create{1, nullptr, &head};
  // A proper header record is supplied, so what fails is the combination of the two styles: a
  // header cannot be used with rows stacked from the bottom.
  EXPECT_ASSERTS(List(CTL_LIST_STYLE_HEADER | CTL_LIST_STYLE_ORIGIN_BOTTOM, &create),
                 "CTL_LIST_STYLE_ORIGIN_BOTTOM");
}

TEST_F(CtlList, MovingARowTakesTheSelectionWithIt) {
  FrameId list = List();
  Rows(list, 0, 4);
  CtlListSelect(list, 1);
  // The destination is the row's final index: values 0, 1, 2, 3 become 0, 2, 3, 1.
  CtlListMoveRow(list, 1, 3);
  EXPECT_EQ(ValueAt(list, 3), 1);
  EXPECT_EQ(ValueAt(list, 1), 2);
  EXPECT_EQ(CtlListGetSelection(list), 3u);
  CtlListMoveRow(list, 0, 3);
  // Moving row 0 to the end gives 2, 3, 1, 0, so the selected value 1 slides from index 3 to 2
  // without being moved itself.
  EXPECT_EQ(CtlListGetSelection(list), 2u);
  EXPECT_TRUE(Take().empty());
}

TEST_F(CtlList, ALanguageChangeAsksEveryTextAgain) {
  std::u16string one = Id(1), two = Id(2);
  FrameId list = List();
  CtlListItem r = Rec(0, one.c_str());
  CtlListInsertRow(list, &r);
  // Returns an empty string until the row's text is decoded, because the buffer starts zeroed;
  // that makes it usable as a polling condition.
  auto text = [&](uint32_t row) {
    wchar buf[16] = {};
    CtlListItem read{};
    read.fieldMask = CtlListItem::FIELD_TEXT;
    read.index = row;
    read.text = buf;
    read.textCapacity = 16;
    CtlListGetItem(list, &read);
    return Narrow(buf);
  };
  ASSERT_TRUE(PumpUntil([&] { return text(0) == "one"; }));
  // A second row of a text already loaded: its answer may come inside the
  // insert, and the row is there to take it.
  CtlListItem second = Rec(1, two.c_str());
  CtlListInsertRow(list, &second);
  ASSERT_TRUE(PumpUntil([&] { return text(1) == "two"; }));
  FrameMsgLanguage lang{0, 0};
  Send(list, FRAME_MSG_LANGUAGE, &lang);
  ASSERT_TRUE(PumpUntil([&] { return text(0) == "one" && text(1) == "two"; }));
  Step();
  // Both rows must again have a text model once the texts have been asked for anew.
  EXPECT_EQ(LayerCount(list, 6), 2u);
  // An update replaces the text and asks for it.
  CtlListItem u{};
  u.fieldMask = CtlListItem::FIELD_TEXT;
  u.text = const_cast<wchar*>(two.c_str());
  u.index = 0;
  CtlListSetItem(list, &u);
  ASSERT_TRUE(PumpUntil([&] { return text(0) == "two"; }));
}

// Thousands of rows whose texts come back in reverse order: each answer lands
// on the item that asked for it, and the answers of a removed row and of a
// replaced text land nowhere.
TEST_F(CtlList, EveryDecodedTextFindsItsItemAmongThousandsOfRows) {
  constexpr int32_t kRows = 2000;
  std::u16string zero = Id(0), one = Id(1);
  FrameId list = List();
  HeldDecodes::keys.clear();
  // Added before any row is inserted, so that all the decode requests are caught and the test can
  // choose when, and in which order, to answer them.
  FrameAddClass(list, HeldDecodes::Proc, CLASS_FLAG_DISPATCHABLE);
  for (int32_t i = 0; i < kRows; ++i) {
    CtlListItem r = Rec(i, zero.c_str());
    CtlListInsertRow(list, &r);
  }
  // All rows use the same coded string, yet each makes its own request with its own key.
  ASSERT_TRUE(PumpUntil([&] { return HeldDecodes::keys.size() == size_t(kRows); }));
  // Text ids are handed out in the order the rows asked.
  std::vector<uint32_t> asked = HeldDecodes::keys;
  // Requests may be collected in any order; sorting restores the order of asking, so asked[i] is
  // the key of the row with value i. The next check rules out shared keys.
  std::sort(asked.begin(), asked.end());
  ASSERT_EQ(std::adjacent_find(asked.begin(), asked.end()), asked.end());

  CtlListRemoveRow(list, 5);  // rows from 6 move up one
  CtlListItem u{};
  u.fieldMask = CtlListItem::FIELD_TEXT;
  u.text = const_cast<wchar*>(one.c_str());
  u.index = 7;  // the row of value 8
  CtlListSetItem(list, &u);
  ASSERT_TRUE(PumpUntil([&] { return HeldDecodes::keys.size() == size_t(kRows) + 1; }));
  // The newest request belongs to the update. It has a fresh key, so an answer to the old text of
  // the same item can be told apart.
  const uint32_t replaced = HeldDecodes::keys.back();
  EXPECT_GT(replaced, asked.back());

  // The new text is answered first, so the stale answer for value 8 arrives later, in the loop
  // below, and must not overwrite it. That loop also answers the removed row's key.
  HeldDecodes::Answer(list, replaced, "new");
  for (int32_t i = kRows; i-- > 0;)
    HeldDecodes::Answer(list, asked[size_t(i)], "row " + std::to_string(i));
  ASSERT_EQ(CtlListGetRowCount(list), uint32_t(kRows - 1));
  for (uint32_t r = 0; r < uint32_t(kRows - 1); ++r) {
    wchar buf[16] = {};
    CtlListItem read{};
    read.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_VALUE;
    read.index = r;
    read.text = buf;
    read.textCapacity = 16;
    CtlListGetItem(list, &read);
    const int32_t value = read.value;
    // Value 5 is gone, so rows 0 to 4 hold their own number and from row 5 on the value is one
    // higher: row 7 holds 8.
    ASSERT_EQ(value, int32_t(r < 5 ? r : r + 1));
    EXPECT_EQ(Narrow(buf), value == 8 ? "new" : "row " + std::to_string(value)) << r;
  }
}

TEST_F(CtlList, ItemTextsAreDrawnThroughTheMessageOfTheirRowState) {
  std::u16string a = Id(0), b = Id(1), c = Id(2);
  CtlListItem head = Rec(0, a.c_str());
  const CtlListCreate create{1, nullptr, &head};
  FrameId list = List(CTL_LIST_STYLE_HEADER, &create);
  CtlListItem r1 = Rec(1, b.c_str()), r2 = Rec(2, c.c_str());
  CtlListInsertRow(list, &r1);
  CtlListInsertRow(list, &r2);
  CtlListSelect(list, 2);
  std::map<uint32_t, std::vector<std::string>> drawn;
  for (uint32_t msgId : {89u, 90u, 91u}) {
    // Records the text under the message that drew it and then passes the message on, so the
    // default drawing still creates the models counted at the end.
    g_skin[msgId] = [&drawn, msgId](const FrameMsgHeader* hdr, void* param, void* reply) {
      drawn[msgId].push_back(Narrow(static_cast<const FrameTextRecord*>(param)->text));
      return FrameDefProc(hdr, param, reply);
    };
  }
  FrameAddClass(list, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
  // Finding row 2 by its text succeeds only after decoding, so this waits for the last row's text
  // before the drawing is examined.
  ASSERT_TRUE(PumpUntil([&] {
    CtlListItem find{};
    find.fieldMask = CtlListItem::FIELD_TEXT;
    find.text = const_cast<wchar*>(c.c_str());
    CtlListFind(list, &find);
    return find.index == 2;
  }));
  // Drops what was drawn while waiting, so the comparisons below cover a single step with one text
  // per row.
  drawn.clear();
  Step();
  EXPECT_EQ(drawn[89], std::vector<std::string>{"one"});
  // The header goes through the message for rows that cannot be selected, although its own text
  // flags are 0.
  EXPECT_EQ(drawn[90], std::vector<std::string>{"zero"});
  EXPECT_EQ(drawn[91], std::vector<std::string>{"two"});
  EXPECT_EQ(LayerCount(list, 6), 3u);
  EXPECT_EQ(LayerCount(list, 4), 1u);
}

}  // namespace
