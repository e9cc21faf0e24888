// The frame list: sorted adds and the stable merge sort on the child order,
// relations, the default layout and measure and the handlers, the selection
// with its order of messages and notifications, and the forwarding of item
// notifications.
#include "engine/controls/ctlframelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;
using Codes = std::vector<int32_t>;

// The codes of the items that answer that they cannot be selected.
std::set<int32_t> g_unselectable;

// An item measuring {w, h} from its create parameter (w << 16 | h) that logs
// the selection messages into the notification log ("70 to <code>") and
// cannot be selected when its code is in g_unselectable.
uintptr_t ItemProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Creation falls through to FrameDefProc like any message not handled here; the measure and
  // selection messages are answered in full and return without it.
  switch (hdr->msgId) {
    // For this message param points at the create parameter. It is kept in the frame's own word,
    // where the measure case reads it back, so items of one proc can differ in size.
    case FRAME_MSG_CREATE:
      *hdr->param = *static_cast<uintptr_t*>(param);
      break;
    case FRAME_MSG_MEASURE: {
      auto* m = static_cast<FrameMsgMeasure*>(param);
      // Unpacks what Size packed: for 50 by 10 the word is 50 * 65536 + 10 = 3276810, whose upper
      // part gives 50 and whose low 16 bits give 10.
      uintptr_t size = *hdr->param;
      *m->result = {float(size >> 16), float(size & 0xFFFF)};
      return 0;
    }
    case CTL_FRAMELIST_ITEM_MSG_DESELECT:
    case CTL_FRAMELIST_ITEM_MSG_SELECT:
      // Item messages go into the same log as the parent's notifications, so one comparison checks
      // the order between the two kinds and not just within each.
      g_notifications.push_back(std::to_string(hdr->msgId) + " to " +
                                std::to_string(FrameGetChildCode(hdr->frameId)));
      return 0;
    case CTL_FRAMELIST_ITEM_MSG_CAN_SELECT:
      // The reply is written only to refuse. Leaving it alone keeps the sender's preset 1, which
      // means the item can be selected.
      if (g_unselectable.count(FrameGetChildCode(hdr->frameId))) *static_cast<uint32_t*>(reply) = 0;
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// The height must stay below 65536, since it is not masked and would spill into the width. The
// cast comes before the shift so that the shift is done in the wider type where uintptr_t has 64
// bits.
uintptr_t Size(uint32_t w, uint32_t h) { return uintptr_t(w) << 16 | h; }

// Counts the layout messages a list receives (stacked above it).
int g_layouts = 0;
// Passes the message on after counting, so the list below still does its layout and the counter
// only observes.
uintptr_t CountLayoutProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_REMEASURED) ++g_layouts;
  return FrameDefProc(hdr, param, reply);
}

// Sort keys: the child code divided by 10, so codes 11 and 12 are equal.
int g_compares = 0;
// The inequality check holds the sort to its contract of never comparing an item with itself. The
// strict > matters for stability: 11 and 12 give 1 > 1, false both ways round, so neither is asked
// to move behind the other, while 21 against 12 gives 2 > 1 and puts 21 after.
bool ByKey(FrameId a, FrameId b) {
  EXPECT_NE(a, b);
  ++g_compares;
  return FrameGetChildCode(a) / 10 > FrameGetChildCode(b) / 10;
}
bool ByCode(FrameId a, FrameId b) { return FrameGetChildCode(a) > FrameGetChildCode(b); }

// The records the parent received with notification 6 (copied in the call).
std::vector<FrameNotifyRecord> g_forwarded;
// value1 of notification 6 points at a record that is valid only during the call, so the record
// itself is stored and not the pointer. The message then goes on to FrameDefProc, and the
// fixture's log still gets its line for it.
uintptr_t CaptureProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    auto* n = static_cast<FrameNotifyRecord*>(param);
    if (n->code == CTL_FRAMELIST_NOTIFY_ITEM)
      g_forwarded.push_back(*reinterpret_cast<const FrameNotifyRecord*>(n->value1));
  }
  return FrameDefProc(hdr, param, reply);
}

// What the handlers were given.
std::vector<FrameId> g_handed;
// Puts the items on top of one another at the bottom, 5 high. The default layout would never give
// two 10 high items a bottom of 0, so the positions prove that this handler ran.
void RecordLayout(const TArray<FrameId>& items, const FrameMsgRemeasured& msg) {
  g_handed.assign(items.begin(), items.end());
  for (FrameId item : items) FrameSetRect(item, {0, 0}, {msg.clientWidth, 5});
}
// Reports the item count as the height, which lets a test read from the measured size how many
// items were handed over.
void RecordMeasure(const TArray<FrameId>& items, const FrameMsgMeasure& msg) {
  g_handed.assign(items.begin(), items.end());
  *msg.result = {7, float(items.Count())};
}

class CtlFrameList : public CtlViewFixture {
 protected:
  // The counters, captures and refusals are globals that outlive a test, so they are reset here;
  // otherwise results would depend on which tests ran before.
  void SetUp() override {
    CtlViewFixture::SetUp();
    g_layouts = 0;
    g_compares = 0;
    g_forwarded.clear();
    g_handed.clear();
    g_unselectable.clear();
    FrameAddClass(m_parent, CaptureProc, CLASS_FLAG_DISPATCHABLE);
  }
  // The list has child code 50, which is the middle number in log lines such as "8 50 1". It is
  // 200 wide and 100 high, the figures behind the expected positions in the layout tests.
  FrameId List(uint32_t styles = 0, FrameProc proc = CtlFrameListSelectionProc) {
    FrameId list = Ctl("list", proc, styles, 0, 0, 0, 200, 100, 0, 50);
    FrameAddClass(list, CountLayoutProc, CLASS_FLAG_DISPATCHABLE);
    return list;
  }
  // Height comes before width here, the reverse of Size, because the tests vary the height more
  // often. Swapping the two at a call compiles without complaint.
  static FrameId Add(FrameId list, int32_t code, uint32_t h = 10, uint32_t w = 50,
                     uint32_t styles = 0) {
    return CtlFrameListAddItem(list, styles, code, ItemProc, Size(w, h));
  }
  // Walks the frame tree itself instead of asking the list for relations, so a mistake in the
  // list's relation messages cannot hide a wrong order.
  static Codes Order(FrameId list) {
    Codes out;
    for (FrameId f = FrameGetRelative(list, FRAME_REL_FIRST_CHILD, 0); f;
         f = FrameGetRelative(list, FRAME_REL_NEXT_SIBLING, f))
      out.push_back(FrameGetChildCode(f));
    return out;
  }
  // The bottom of each item's rect in the list's client area.
  static std::vector<float> Bottoms(FrameId list, const Codes& codes) {
    // y grows upwards and a position is the lower edge, so the first item, 10 high in a list of
    // 100, has its bottom at 90.
    std::vector<float> out;
    for (int32_t code : codes) {
      Vec2 pos;
      FrameGetGeometry(CtlFrameListGetItemFrameId(list, code), &pos, nullptr, nullptr, nullptr);
      out.push_back(pos.y);
    }
    return out;
  }
  static std::pair<FrameId, int32_t> Related(FrameId list, uint32_t relation, int32_t sibling,
                                             bool shown = false) {
    // Both outputs start at 99, so a result of {0, 0} shows that the list wrote zeros for "none"
    // and did not merely leave the outputs untouched.
    FrameId frame = 99;
    int32_t code = 99;
    if (shown)
      CtlFrameListGetRelatedShownItem(list, relation, sibling, &frame, &code);
    else
      CtlFrameListGetRelatedItem(list, relation, sibling, &frame, &code);
    return {frame, code};
  }
};

TEST_F(CtlFrameList, AddsUnderASortHandlerInOrder) {
  FrameId list = List();
  CtlFrameListSetSortFunc(list, ByCode);
  FrameId only = Add(list, 3);
  EXPECT_TRUE(only);
  EXPECT_EQ(Order(list), Codes{3});
  // With 3 in place, 1 has to go in front and 2 between the two. The next three adds cover the end
  // (7), the front (0) and a gap in the middle (5 between 3 and 7).
  Add(list, 1);
  Add(list, 2);
  EXPECT_EQ(Order(list), (Codes{1, 2, 3}));
  Add(list, 7);
  Add(list, 0);
  Add(list, 5);
  EXPECT_EQ(Order(list), (Codes{0, 1, 2, 3, 5, 7}));
  // Without a handler an item stays last.
  CtlFrameListSetSortFunc(list, nullptr);
  Add(list, 4);
  EXPECT_EQ(Order(list), (Codes{0, 1, 2, 3, 5, 7, 4}));
  // Message 81 moves one item to its place once a handler is set again; the
  // new handler sorts all first, so move 4 out of place by hand.
  CtlFrameListSetSortFunc(list, ByCode);
  EXPECT_EQ(Order(list), (Codes{0, 1, 2, 3, 4, 5, 7}));
  // The sibling code 0 is ignored for the top and bottom relations, although an item 0 exists
  // here. The order becomes 4, 0, 1, 2, 3, 5, 7, and sorting the one item has to carry 4 down to
  // between 3 and 5.
  CtlFrameListMoveItem(list, 4, CTL_FRAMELIST_REL_FIRST, 0);
  CtlFrameListSortItem(list, 4);
  EXPECT_EQ(Order(list), (Codes{0, 1, 2, 3, 4, 5, 7}));
  // The opposite direction: 1 starts at the bottom and has to travel up to its place between 0 and
  // 2.
  CtlFrameListMoveItem(list, 1, CTL_FRAMELIST_REL_LAST, 0);
  CtlFrameListSortItem(list, 1);
  EXPECT_EQ(Order(list), (Codes{0, 1, 2, 3, 4, 5, 7}));
}

TEST_F(CtlFrameList, SortingAllIsStableAndLaysOutOnlyWhenSomethingMoved) {
  // The keys are the codes divided by 10, so items sharing a tens digit must keep the order they
  // were added in. The first case has to end as 11, 12, 13, 21, 22, 31, 32: the groups are
  // reversed, but not the items inside them.
  struct Case {
    const char* name;
    Codes codes;
  } cases[] = {
      {"reversed with equal keys", {31, 32, 21, 22, 11, 12, 13}},
      {"already sorted", {11, 12, 21, 31, 32}},
      {"one item", {11}},
      {"interleaved", {51, 11, 52, 12, 41, 53, 13, 42, 21, 61, 14, 22, 62}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameId list = List();
    for (int32_t code : c.codes) Add(list, code);
    // Works off the layouts caused by creating and filling the list, so that the count started
    // below covers the sort alone.
    Step();
    g_layouts = 0;
    CtlFrameListSetSortFunc(list, ByKey);
    Codes want = c.codes;
    // The reference result. Its comparison asks whether a comes before b, whereas ByKey asks
    // whether a belongs after b, hence < here and > there.
    std::stable_sort(want.begin(), want.end(), [](int32_t a, int32_t b) { return a / 10 < b / 10; });
    EXPECT_EQ(Order(list), want);
    Step();
    // However many items moved, one layout follows in the next step; when the order was already
    // right there must be none.
    EXPECT_EQ(g_layouts, want == c.codes ? 0 : 1);
    // Sorting a sorted list moves nothing and lays out nothing.
    g_layouts = 0;
    CtlFrameListSort(list);
    Step();
    EXPECT_EQ(Order(list), want);
    EXPECT_EQ(g_layouts, 0);
    FrameDestroy(list);
  }
}

TEST_F(CtlFrameList, TheSortHandlerSortsOnlyWhenItChanges) {
  FrameId list = List();
  for (int32_t code : {30, 10, 20}) Add(list, code);
  // Message 80 without a handler does nothing.
  CtlFrameListSort(list);
  // Sorting a single item without a handler is equally harmless, and the order checked next covers
  // both calls.
  CtlFrameListSortItem(list, 30);
  EXPECT_EQ(Order(list), (Codes{30, 10, 20}));
  CtlFrameListSetSortFunc(list, ByKey);
  EXPECT_EQ(Order(list), (Codes{10, 20, 30}));
  // The same handler again: no sort, no comparison.
  CtlFrameListMoveItem(list, 30, CTL_FRAMELIST_REL_FIRST, 0);
  // With 30 on top the list is out of order on purpose, so an unwanted sort would show in the
  // order as well as in the comparison count.
  g_compares = 0;
  CtlFrameListSetSortFunc(list, ByKey);
  EXPECT_EQ(g_compares, 0);
  EXPECT_EQ(Order(list), (Codes{30, 10, 20}));
  // Null keeps the current order.
  CtlFrameListSetSortFunc(list, nullptr);
  EXPECT_EQ(Order(list), (Codes{30, 10, 20}));
}

TEST_F(CtlFrameList, RelationsAndMoves) {
  FrameId list = List();
  EXPECT_TRUE(CtlFrameListIsEmpty(list));
  using R = std::pair<FrameId, int32_t>;
  // An empty list answers top and bottom with zeros and does not assert, in the plain and the
  // shown form alike.
  for (bool shown : {false, true}) {
    EXPECT_EQ(Related(list, CTL_FRAMELIST_REL_FIRST, 0, shown), R(0, 0));
    EXPECT_EQ(Related(list, CTL_FRAMELIST_REL_LAST, 0, shown), R(0, 0));
  }
  FrameId a = Add(list, 1), b = Add(list, 2), c = Add(list, 3);
  EXPECT_FALSE(CtlFrameListIsEmpty(list));
  struct Case {
    uint32_t relation;
    int32_t sibling;
    R want;
  } cases[] = {
      {CTL_FRAMELIST_REL_NEXT, 1, {b, 2}}, {CTL_FRAMELIST_REL_NEXT, 3, {0, 0}},
      {CTL_FRAMELIST_REL_PREV, 2, {a, 1}}, {CTL_FRAMELIST_REL_PREV, 1, {0, 0}},
      {CTL_FRAMELIST_REL_FIRST, 0, {a, 1}}, {CTL_FRAMELIST_REL_LAST, 0, {c, 3}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Related(list, k.relation, k.sibling), k.want) << k.relation << " " << k.sibling;
    EXPECT_EQ(Related(list, k.relation, k.sibling, true), k.want) << k.relation << " " << k.sibling;
  }
  // The shown forms skip hidden items.
  CtlFrameListShowItem(list, 1, false);
  CtlFrameListShowItem(list, 2, false);
  EXPECT_FALSE(CtlFrameListIsItemShown(list, 1));
  EXPECT_TRUE(CtlFrameListIsItemShown(list, 3));
  EXPECT_EQ(Related(list, CTL_FRAMELIST_REL_FIRST, 0, true), R(c, 3));
  // The search goes past hidden 2 and hidden 1 and runs out, whereas the plain form would stop at
  // 2.
  EXPECT_EQ(Related(list, CTL_FRAMELIST_REL_PREV, 3, true), R(0, 0));
  EXPECT_EQ(Related(list, CTL_FRAMELIST_REL_FIRST, 0), R(a, 1));
  // Now the list has items but no shown one, which the shown forms must answer just like an empty
  // list.
  CtlFrameListShowItem(list, 3, false);
  EXPECT_EQ(Related(list, CTL_FRAMELIST_REL_FIRST, 0, true), R(0, 0));
  EXPECT_EQ(Related(list, CTL_FRAMELIST_REL_LAST, 0, true), R(0, 0));
  // Out pointers are optional.
  CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_LAST, 0, nullptr, nullptr);
  // Moves: after, before, top and bottom.
  CtlFrameListMoveItem(list, 1, CTL_FRAMELIST_REL_NEXT, 3);
  // The three items are still hidden at this point. Moving works on the child order and takes no
  // account of whether an item is shown.
  EXPECT_EQ(Order(list), (Codes{2, 3, 1}));
  CtlFrameListMoveItem(list, 1, CTL_FRAMELIST_REL_PREV, 3);
  EXPECT_EQ(Order(list), (Codes{2, 1, 3}));
  CtlFrameListMoveItem(list, 3, CTL_FRAMELIST_REL_FIRST, 0);
  EXPECT_EQ(Order(list), (Codes{3, 2, 1}));
  CtlFrameListMoveItem(list, 3, CTL_FRAMELIST_REL_LAST, 0);
  EXPECT_EQ(Order(list), (Codes{2, 1, 3}));
  // The one query that answers 0 for an unknown code.
  EXPECT_EQ(CtlFrameListGetItemFrameId(list, 42), 0u);
  CtlFrameListRemoveItem(list, 2);
  EXPECT_EQ(Order(list), (Codes{1, 3}));
  CtlFrameListClear(list);
  EXPECT_TRUE(CtlFrameListIsEmpty(list));
}

TEST_F(CtlFrameList, TheDefaultLayoutStacksFromTheTop) {
  for (uint32_t styles : {0u, uint32_t(CTL_FRAMELIST_STYLE_LAYOUT_HIDDEN)}) {
    SCOPED_TRACE(styles);
    FrameId list = List(styles);
    // The tops stack down from the list's height: 100 - 10 = 90, 90 - 20 = 70, 70 - 30 = 40. With
    // no item hidden, both styles must give the same result.
    Add(list, 1, 10);
    Add(list, 2, 20);
    Add(list, 3, 30);
    Step();
    EXPECT_EQ(Bottoms(list, {1, 2, 3}), (std::vector<float>{90, 70, 40}));
    Vec2 size;
    FrameGetGeometry(CtlFrameListGetItemFrameId(list, 2), nullptr, &size, nullptr, nullptr);
    // The item measures 50 wide but is laid out 200 wide: the default layout stretches items to
    // the list's width and takes only the height from their measure.
    EXPECT_EQ(size.x, 200);
    EXPECT_EQ(size.y, 20);
    // A hidden item keeps its place only with the style.
    CtlFrameListShowItem(list, 2, false);
    Step();
    // Without the style item 3 moves up into the gap, 90 - 30 = 60. With it the 20 of hidden item
    // 2 stay reserved, and item 3 remains at 40.
    EXPECT_EQ(Bottoms(list, {1, 3}), (std::vector<float>{90, styles ? 40.0f : 60.0f}));
    CtlFrameListShowItem(list, 2, true);
    Step();
    EXPECT_EQ(Bottoms(list, {1, 2, 3}), (std::vector<float>{90, 70, 40}));
    // The rect in root coordinates: the list sits at the parent's origin.
    FrameRect rect;
    CtlFrameListGetItemRect(list, 3, &rect);
    EXPECT_EQ(rect.x0, 0);
    EXPECT_EQ(rect.y0, 40);
    EXPECT_EQ(rect.x1, 200);
    EXPECT_EQ(rect.y1, 70);
    FrameDestroy(list);
  }
}

TEST_F(CtlFrameList, TheDefaultMeasureAndTheHandlers) {
  for (uint32_t styles : {0u, uint32_t(CTL_FRAMELIST_STYLE_SIZE_TO_ITEMS)}) {
    FrameId list = List(styles);
    Add(list, 1, 10, 50);
    Add(list, 2, 20, 80);
    // The hidden item is both the widest and the tallest. If it were counted, the width would be
    // 120 with the style and the height 70, instead of 80 and 10 + 20 = 30.
    Add(list, 3, 40, 120, FRAME_STYLE_HIDDEN);
    Vec2 size = FrameCalcSize(list, {200, 0});
    EXPECT_EQ(size.x, styles ? 80 : 200);
    EXPECT_EQ(size.y, 30);
    FrameDestroy(list);
  }
  // The handlers get the items that take part, in child order.
  FrameId list = List();
  FrameId a = Add(list, 1), b = Add(list, 2);
  Add(list, 3, 10, 50, FRAME_STYLE_HIDDEN);
  CtlFrameListSetMeasureFunc(list, RecordMeasure);
  EXPECT_EQ(FrameCalcSize(list, {200, 0}).y, 2);
  EXPECT_EQ(g_handed, (std::vector<FrameId>{a, b}));
  g_layouts = 0;
  CtlFrameListSetLayoutFunc(list, RecordLayout);
  // The measure handler filled the same record with the same ids, so it is emptied before the
  // layout handler is checked.
  g_handed.clear();
  Step();
  EXPECT_EQ(g_layouts, 1);
  EXPECT_EQ(g_handed, (std::vector<FrameId>{a, b}));
  EXPECT_EQ(Bottoms(list, {1, 2}), (std::vector<float>{0, 0}));
  // The same handler again re-lays out nothing.
  g_layouts = 0;
  CtlFrameListSetLayoutFunc(list, RecordLayout);
  Step();
  EXPECT_EQ(g_layouts, 0);
}

TEST_F(CtlFrameList, SelectingSendsInOrder) {
  FrameId list = List();
  for (int32_t code : {1, 2, 3}) Add(list, code);
  // Reading the log also empties it. This call drops whatever the adds produced, so the next
  // comparison sees only the selection.
  Notes();
  CtlFrameListSelectItem(list, 1);
  // A parent line reads notification, list code, value. The item is told before the parent, so a
  // parent reacting to 8 finds the item already informed.
  EXPECT_EQ(Notes(), (Lines{"71 to 1", "8 50 1"}));
  CtlFrameListSelectItem(list, 1);
  EXPECT_EQ(Notes(), Lines{});
  CtlFrameListSelectItem(list, 3);
  // The old selection is taken down completely, item and parent, before the new one is announced.
  EXPECT_EQ(Notes(), (Lines{"70 to 1", "7 50 1", "71 to 3", "8 50 3"}));
  int32_t code = 0;
  EXPECT_TRUE(CtlFrameListGetSelection(list, &code));
  EXPECT_EQ(code, 3);
  CtlFrameListClearSelection(list);
  EXPECT_EQ(Notes(), (Lines{"70 to 3", "7 50 3"}));
  EXPECT_FALSE(CtlFrameListGetSelection(list, &code));
  CtlFrameListClearSelection(list);
  EXPECT_EQ(Notes(), Lines{});
  // The item asks: 7 selects it, 6 from the selected one drops it.
  FrameNotifyParent(CtlFrameListGetItemFrameId(list, 2), 7, 0, 0);
  EXPECT_EQ(Notes(), (Lines{"71 to 2", "8 50 2"}));
  // Item 1 is not the selected one, so its request to drop the selection must leave item 2
  // selected.
  FrameNotifyParent(CtlFrameListGetItemFrameId(list, 1), 6, 0, 0);
  EXPECT_EQ(Notes(), Lines{});
  FrameNotifyParent(CtlFrameListGetItemFrameId(list, 2), 6, 0, 0);
  EXPECT_EQ(Notes(), (Lines{"70 to 2", "7 50 2"}));
  // Clearing the list clears the selection before the items go.
  CtlFrameListSelectItem(list, 1);
  Notes();
  CtlFrameListClear(list);
  EXPECT_EQ(Notes(), (Lines{"70 to 1", "7 50 1"}));
}

TEST_F(CtlFrameList, TheSelectionMovesOnBeforeItsItemGoes) {
  struct Case {
    const char* name;
    uint32_t styles;
    int32_t removed;
    bool hide;
    Lines want;
  } cases[] = {
      {"middle, to the next", CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR, 2, false,
       {"70 to 2", "7 50 2", "71 to 3", "8 50 3"}},
      {"last, to the previous", CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR, 3, false,
       {"70 to 3", "7 50 3", "71 to 2", "8 50 2"}},
      {"hidden middle, to the next", CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR, 2, true,
       {"70 to 2", "7 50 2", "71 to 3", "8 50 3"}},
      {"without the style, cleared", 0, 2, false, {"70 to 2", "7 50 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameId list = List(c.styles);
    for (int32_t code : {1, 2, 3}) Add(list, code);
    CtlFrameListSelectItem(list, c.removed);
    Notes();
    if (c.hide)
      CtlFrameListShowItem(list, c.removed, false);
    else
      CtlFrameListRemoveItem(list, c.removed);
    // The item has to exist when 70 reaches it, since ItemProc reads its child code for the log.
    // That is why the selection moves before the removal.
    EXPECT_EQ(Notes(), c.want);
    FrameDestroy(list);
  }
  // A hidden neighbour is skipped; with none shown left the selection clears.
  FrameId list = List(CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR);
  for (int32_t code : {1, 2, 3}) Add(list, code);
  CtlFrameListShowItem(list, 3, false);
  CtlFrameListSelectItem(list, 2);
  CtlFrameListShowItem(list, 1, false);
  Notes();
  CtlFrameListRemoveItem(list, 2);
  EXPECT_EQ(Notes(), (Lines{"70 to 2", "7 50 2"}));
}

TEST_F(CtlFrameList, TheSelectionMovesOnlyToAnItemThatCanTakeIt) {
  struct Case {
    const char* name;
    int32_t selected;
    std::set<int32_t> unselectable;
    bool hide;  // else the item asks to drop its selection
    Lines want;
  } cases[] = {
      {"next unselectable, to the one after", 2, {3}, false,
       {"70 to 2", "7 50 2", "71 to 4", "8 50 4"}},
      {"all after unselectable, to the previous", 3, {4}, true,
       {"70 to 3", "7 50 3", "71 to 2", "8 50 2"}},
      {"previous unselectable, to the one before", 4, {3}, false,
       {"70 to 4", "7 50 4", "71 to 2", "8 50 2"}},
      {"none left, cleared", 2, {1, 3, 4}, true, {"70 to 2", "7 50 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameId list = List(CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR);
    for (int32_t code : {1, 2, 3, 4}) Add(list, code);
    CtlFrameListSelectItem(list, c.selected);
    // Set only after the starting selection is made, so the refusals bear on the search for a
    // neighbour alone. That search looks at later items first, nearest first, then at earlier ones
    // going back: from 4 with 3 refusing, it ends at 2.
    g_unselectable = c.unselectable;
    Notes();
    // In the drop case the item stays shown and in place, so the search must move off it and not
    // pick it again.
    if (c.hide)
      CtlFrameListShowItem(list, c.selected, false);
    else
      FrameNotifyParent(CtlFrameListGetItemFrameId(list, c.selected),
                        CTL_FRAMELIST_ITEM_NOTIFY_DROP_SELECTION, 0, 0);
    EXPECT_EQ(Notes(), c.want);
    FrameDestroy(list);
    g_unselectable.clear();
  }
}

TEST_F(CtlFrameList, ASelectedItemDestroyedDirectlyTakesTheSelectionAlong) {
  for (uint32_t styles : {0u, uint32_t(CTL_FRAMELIST_STYLE_SELECT_NEIGHBOR)}) {
    SCOPED_TRACE(styles);
    FrameId list = List(styles);
    for (int32_t code : {1, 2, 3}) Add(list, code);
    CtlFrameListSelectItem(list, 2);
    Notes();
    // Bypasses the list's remove message, yet the log must be the same as for a removal through
    // the list, neighbour style included.
    FrameDestroy(CtlFrameListGetItemFrameId(list, 2));
    EXPECT_EQ(Notes(), styles ? (Lines{"70 to 2", "7 50 2", "71 to 3", "8 50 3"})
                              : (Lines{"70 to 2", "7 50 2"}));
    // A later selection, and a new item with the old code, go on cleanly.
    Add(list, 2);
    // Selects 1 first so that selecting 2 is a real change. The new item 2 is a different frame
    // from the destroyed one and must be selectable under the reused code.
    CtlFrameListSelectItem(list, 1);
    CtlFrameListSelectItem(list, 2);
    int32_t code = 0;
    EXPECT_TRUE(CtlFrameListGetSelection(list, &code));
    EXPECT_EQ(code, 2);
    // Destroying the list itself tells its parent nothing of the selection.
    Notes();
    FrameDestroy(list);
    EXPECT_EQ(Notes(), Lines{});
  }
}

TEST_F(CtlFrameList, TheFirstItemAddedIsSelectedWithTheStyle) {
  FrameId list = List(CTL_FRAMELIST_STYLE_SELECT_FIRST);
  Add(list, 4);
  EXPECT_EQ(Notes(), (Lines{"71 to 4", "8 50 4"}));
  Add(list, 5);
  EXPECT_EQ(Notes(), Lines{});
  CtlFrameListClear(list);
  EXPECT_EQ(Notes(), (Lines{"70 to 4", "7 50 4"}));
  // The clear left the list empty, so the style applies again; it is not limited to the first item
  // in the list's life.
  Add(list, 6);
  EXPECT_EQ(Notes(), (Lines{"71 to 6", "8 50 6"}));
  // A list without the selection class ignores the selection messages.
  FrameId plain = List(CTL_FRAMELIST_STYLE_SELECT_FIRST, CtlFrameListProc);
  Add(plain, 1);
  CtlFrameListSelectItem(plain, 1);
  EXPECT_EQ(Notes(), Lines{});
}

TEST_F(CtlFrameList, ItemNotificationsReachTheParentAsCopies) {
  for (FrameProc proc : {CtlFrameListSelectionProc, CtlFrameListProc}) {
    FrameId list = List(0, proc);
    FrameId item = Add(list, 12);
    Notes();
    g_forwarded.clear();
    FrameNotifyParent(item, 9, 77, 88);
    FrameUpdateSize(item);  // notification 4, below 6: not forwarded
    FrameNotifyParent(item, 7, 0, 0);
    bool selectable = proc == CtlFrameListSelectionProc;
    // The selectable list forwards only the 9 and consumes the 7, while the plain list forwards
    // both. The assertion stops the test on a wrong count because the lines below index into the
    // records.
    ASSERT_EQ(g_forwarded.size(), selectable ? 1u : 2u);
    EXPECT_EQ(g_forwarded[0].childId, item);
    EXPECT_EQ(g_forwarded[0].childCode, 12);
    EXPECT_EQ(g_forwarded[0].code, 9u);
    EXPECT_EQ(g_forwarded[0].value1, 77u);
    EXPECT_EQ(g_forwarded[0].value2, 88u);
    Lines notes = Notes();
    // The selectable list took the 7: the item got selected.
    if (selectable) {
      ASSERT_EQ(notes.size(), 3u);
      // The value of notification 6 is a pointer that differs from run to run, so only the part of
      // the line before it is compared.
      EXPECT_EQ(notes[0].substr(0, 5), "6 50 ");
      EXPECT_EQ(notes[1], "71 to 12");
      EXPECT_EQ(notes[2], "8 50 12");
    } else {
      EXPECT_EQ(g_forwarded[1].code, 7u);
      EXPECT_EQ(notes.size(), 2u);
    }
    FrameDestroy(list);
  }
}

TEST_F(CtlFrameList, MisuseIsFatal) {
  FrameId list = List();
  Add(list, 1);
  // Hidden for the last check below, which needs an item that exists but is not shown.
  Add(list, 2, 10, 50, FRAME_STYLE_HIDDEN);
  FrameId out = 0;
  int32_t code = 0;
  EXPECT_ASSERTS(CtlFrameListRemoveItem(list, 9), "itemFrameId");
  EXPECT_ASSERTS(CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_NEXT, 9, &out, &code),
                 "siblingFrameId");
  // 4 is the first value past the four relations; it must assert and not be taken for one of them.
  EXPECT_ASSERTS(CtlFrameListGetRelatedItem(list, 4, 0, &out, &code),
                 "No valid case for switch variable 'msg.relation'");
  EXPECT_ASSERTS(CtlFrameListMoveItem(list, 1, 7, 0),
                 "No valid case for switch variable 'msg.relation'");
  EXPECT_ASSERTS(CtlFrameListGetItemRect(list, 1, nullptr), "itemRect");
  // Sent directly because the one-line sender always supplies a reply. An unknown code alone only
  // answers 0, as the relations test shows, so it is the null reply that asserts here.
  EXPECT_ASSERTS(FrameSendMessage(list, CTL_FRAMELIST_MSG_GET_ITEM_FRAME_ID, nullptr, nullptr),
                 "itemFrameId");
  EXPECT_ASSERTS(FrameSendMessage(list, CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, nullptr), "isEmpty");
  EXPECT_ASSERTS(FrameSendMessage(list, CTL_FRAMELIST_MSG_IS_ITEM_SHOWN,
                                  reinterpret_cast<void*>(uintptr_t(1)), nullptr),
                 "isShown");
  EXPECT_ASSERTS(FrameSendMessage(list, CTL_FRAMELIST_MSG_GET_SELECTION, nullptr, nullptr),
                 "selection");
  EXPECT_ASSERTS(CtlFrameListGetSelection(list, nullptr), "selectedCode");
  // Selecting requires a shown item: a hidden one is refused with an assertion and not silently
  // skipped.
  EXPECT_ASSERTS(CtlFrameListSelectItem(list, 2), "FrameIsShown(itemFrameId)");
}

}  // namespace
