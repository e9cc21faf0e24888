// The drop-down list: the selection by keys, clicks and program, type-ahead,
// sorting that keeps the selection on its item and the open list's rows in
// step, every way of closing with its one notification and the key capture
// released, and where the popup opens.
#include "engine/controls/ctldroplist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t KEY_ESC = 9;
constexpr uint32_t KEY_RETURN = 20;
constexpr uint32_t KEY_DOWN_ARROW = 28;
constexpr uint32_t KEY_UP_ARROW = 29;

// Answers whether a belongs after b, so a result above zero gives ascending order: "two" against
// "one" is true, equal texts are false. The data words take no part.
bool Ascending(const wchar* a, uint32_t, const wchar* b, uint32_t) { return StrCmp(a, b) > 0; }

// Ranks "two" first, else ascending: no strict weak order.
bool TwoFirst(const wchar* a, uint32_t, const wchar* b, uint32_t) {
  // Makes the order inconsistent: "two" is never after anything, while "three" is after "one".
  // "one" and "two" then compare as equal, and so do "two" and "three", yet "one" and "three" do
  // not.
  if (StrCmp(a, u"two") == 0) return false;
  return StrCmp(a, b) > 0;
}

// Drives the control through its public messages and fed input. A note reads as message, child
// code and value, so "6 4 1" is the drop list (code 4) reporting selection 1. Notes() returns what
// came since its last call, so each check covers only the steps after the previous one.
class CtlDropList : public CtlViewFixture {
 protected:
  // A tab-stop drop list of the coded strings of ids (in the create
  // parameter's form) at (x, y), 100 x 20, child code 4.
  // Without step nothing is pumped: no text has arrived yet.
  FrameId Drop(const std::vector<uint32_t>& ids, float y = 200, bool step = true) {
    // Builds the items as strings that each end in a null, with one more null closing the list:
    // ids 0 and 1 give Id(0), null, Id(1), null, null. An empty ids passes 0 instead of a pointer.
    m_coded.clear();
    for (uint32_t i : ids) m_coded += std::u16string(Id(i).c_str()) + std::u16string(1, u'\0');
    m_coded += u'\0';
    FrameId id = Ctl("drop", CtlDropListProc, CTL_STYLE_TABSTOP,
                     ids.empty() ? 0 : reinterpret_cast<uintptr_t>(m_coded.c_str()), 20, y, 100,
                     20, 0, 4);
    // Press names no target frame, so the key tests depend on the focus being here.
    FrameSetFocus(id);
    if (step) Step();
    return id;
  }
  // An empty text counts as not yet arrived, so this serves as the condition for PumpUntil. It is
  // true at once for a list without items.
  bool AllDecoded(FrameId id) {
    for (uint32_t i = 0; i < CtlDropListGetCount(id); ++i)
      if (Text(id, i).empty()) return false;
    return true;
  }
  static std::string Text(FrameId id, uint32_t index) {
    wchar buffer[32];
    CtlDropListGetItemText(id, index, buffer, 32);
    return Narrow(buffer);
  }
  static std::string Texts(FrameId id) {
    std::string out;
    // An item still undecoded leaves an empty place between the commas, so positions stay
    // readable.
    for (uint32_t i = 0; i < CtlDropListGetCount(id); ++i) out += (i ? "," : "") + Text(id, i);
    return out;
  }
  // Reads the popup list's own rows rather than the drop list's items, so a test can check that
  // both stand in the same order.
  static std::string RowTexts(FrameId list) {
    std::string out;
    for (uint32_t i = 0; i < CtlListGetRowCount(list); ++i) {
      wchar buffer[32] = {};
      CtlListItem item{};
      item.fieldMask = CtlListItem::FIELD_TEXT;
      item.index = i;
      item.textCapacity = 32;
      item.text = buffer;
      CtlListGetItem(list, &item);
      out += (i ? "," : "") + Narrow(buffer);
    }
    return out;
  }
  void Press(uint32_t key) { Feed({KeyDownRec(key), KeyUpRec(key)}); }
  // A choice in the open list: the list's button-up on the row.
  static void Choose(FrameId drop, uint32_t row) {
    // Goes straight to the popup list and names the row, so no row geometry is involved. The list
    // must be open, or there is no child to send to.
    CtlListPointRecord rec{row, 0, {0, 0}};
    CtlSendPtr(FrameGetChild(drop, CTL_LIST), CTL_LIST_MSG_BUTTON_UP, &rec);
  }

  // Backs the pointer handed over at creation; the next Drop call overwrites it.
  std::u16string m_coded;
};

TEST_F(CtlDropList, CreatedWithTextsItSelectsTheFirstAndEmptyNone) {
  FrameId two = Drop({0, 1});
  EXPECT_EQ(CtlDropListGetCount(two), 2u);
  EXPECT_EQ(CtlDropListGetSelection(two), 0);
  // The creation strings carry no data words, so such items start with 0.
  EXPECT_EQ(CtlDropListGetItemData(two, 1), 0u);
  ASSERT_TRUE(PumpUntil([&] { return AllDecoded(two); }));
  EXPECT_EQ(Texts(two), "zero,one");
  FrameId none = Drop({});
  EXPECT_EQ(CtlDropListGetSelection(none), -1);
  EXPECT_FALSE(CtlDropListIsOpen(none));
}

TEST_F(CtlDropList, KeysOpenAndStepWithinTheItems) {
  FrameId drop = Drop({0, 1});
  CtlDropListSelect(drop, CTL_DROPLIST_INDEX_NULL);  // the last
  EXPECT_EQ(CtlDropListGetSelection(drop), 1);
  CtlDropListSelect(drop, 0);
  EXPECT_EQ(Notes(), Lines{});  // by program: quiet
  // The first Down only opens the list: it sends 8 and leaves the selection at 0.
  Press(KEY_DOWN_ARROW);
  EXPECT_TRUE(CtlDropListIsOpen(drop));
  EXPECT_EQ(Notes(), Lines{"8 4 0"});
  EXPECT_EQ(CtlDropListGetSelection(drop), 0);
  Press(KEY_UP_ARROW);  // at 0: stays
  EXPECT_EQ(Notes(), Lines{});
  Press(KEY_DOWN_ARROW);
  // There is no wrap-around and no repeated notice: two presses from 0 give a single 6, with value
  // 1.
  Press(KEY_DOWN_ARROW);  // at the last: stays
  EXPECT_EQ(Notes(), Lines{"6 4 1"});
  EXPECT_EQ(CtlDropListGetSelection(drop), 1);
  EXPECT_EQ(CtlListGetSelection(FrameGetChild(drop, CTL_LIST)), 1u);
}

TEST_F(CtlDropList, WithoutItemsTheKeysOpenButSelectNothing) {
  FrameId drop = Drop({});
  Press(KEY_DOWN_ARROW);
  EXPECT_TRUE(CtlDropListIsOpen(drop));
  Press(KEY_DOWN_ARROW);
  Press(KEY_UP_ARROW);
  EXPECT_EQ(CtlDropListGetSelection(drop), -1);
  EXPECT_EQ(Notes(), Lines{"8 4 0"});
  // With items, Down from none takes the first and Up from none the last.
  CtlDropListAddItem(drop, Id(2).c_str(), 7);
  CtlDropListAddItem(drop, Id(3).c_str(), 8);
  // Items added while the list is open show up as rows at once.
  EXPECT_EQ(CtlListGetRowCount(FrameGetChild(drop, CTL_LIST)), 2u);
  Press(KEY_DOWN_ARROW);
  EXPECT_EQ(Notes(), Lines{"6 4 0"});
  CtlDropListSelect(drop, CTL_DROPLIST_INDEX_NULL);
  CtlDropListClear(drop);  // closes, empties
  EXPECT_EQ(Notes(), Lines{"7 4 0"});
  CtlDropListAddItem(drop, Id(2).c_str(), 7);
  CtlDropListAddItem(drop, Id(3).c_str(), 8);
  CtlDropListOpen(drop);
  // Taking the last item proves that clearing reset the selection to none: from the earlier
  // selection 1, Up would have gone to 0. Opening by program also sent no 8, as the next check
  // shows.
  Press(KEY_UP_ARROW);
  EXPECT_EQ(Notes(), Lines{"6 4 1"});
  EXPECT_EQ(CtlDropListGetItemData(drop, 1), 8u);
}

TEST_F(CtlDropList, AClickOpensAndAChoiceInTheListSelectsAndCloses) {
  FrameId drop = Drop({0, 1, 2});
  // The point (50, 210) lies inside the control, which spans (20, 200) to (120, 220).
  Feed({DownRec(0, 50, 210, 1), UpRec(0, 50, 210, 0)});
  ASSERT_TRUE(CtlDropListIsOpen(drop));
  EXPECT_EQ(Notes(), Lines{"8 4 0"});
  Choose(drop, 2);
  EXPECT_FALSE(CtlDropListIsOpen(drop));
  // The selection is reported before the closing, so a parent handling 7 has already been told the
  // new value.
  EXPECT_EQ(Notes(), (Lines{"6 4 2", "7 4 0"}));
  EXPECT_EQ(CtlDropListGetSelection(drop), 2);
}

TEST_F(CtlDropList, TypingSelectsTheFirstMatchIgnoringCaseUntilAPause) {
  WriteLateStrings({u"Alpha", u"delta", u"Dev", u"Echo"});
  FrameId drop = Drop({4, 5, 6, 7});
  ASSERT_TRUE(PumpUntil([&] { return AllDecoded(drop); }));
  CtlDropListOpen(drop);
  Notes();
  // "D" selects "delta" at 1. "DE" still matches it first, so no second notice is sent; "DEV"
  // moves on to "Dev" at 2.
  Press('D');
  Press('E');
  EXPECT_EQ(CtlDropListGetSelection(drop), 1);
  Press('V');
  EXPECT_EQ(CtlDropListGetSelection(drop), 2);
  EXPECT_EQ(Notes(), (Lines{"6 4 1", "6 4 2"}));
  // Long enough to end the typed prefix: the next "E" starts afresh and finds "Echo", whereas
  // "DEVE" would match nothing.
  Step(1.1f);
  Press('E');
  EXPECT_EQ(CtlDropListGetSelection(drop), 3);
}

TEST_F(CtlDropList, ASortFunctionOrdersTheItemsAndTheSelectionStaysOnItsItem) {
  // The late file's texts arrive only once it is written.
  FrameId drop = Drop({4, 5, 6, 7}, 200, false);
  CtlDropListSelect(drop, 3);  // "three", before any text has arrived
  CtlDropListSetSortFunc(drop, Ascending);
  WriteLateStrings({u"zero", u"one", u"two", u"three"});
  ASSERT_TRUE(PumpUntil([&] { return AllDecoded(drop); }));
  EXPECT_EQ(Texts(drop), "one,three,two,zero");
  EXPECT_EQ(Text(drop, uint32_t(CtlDropListGetSelection(drop))), "three");
  // The selected index moved from 3 to 1 as the texts arrived, but the item stayed the same, so no
  // 6 is sent.
  EXPECT_EQ(Notes(), Lines{});
}

TEST_F(CtlDropList, TextsArrivingWhileOpenLeaveEachRowOnTheItemItSelects) {
  FrameId drop = Drop({4, 5, 6, 7}, 200, false);
  CtlDropListSelect(drop, 0);  // "zero"
  CtlDropListSetSortFunc(drop, Ascending);
  CtlDropListOpen(drop);
  WriteLateStrings({u"zero", u"one", u"two", u"three"});
  FrameId list = FrameGetChild(drop, CTL_LIST);
  // Waits for the rows as well as the items, since both must end in the sorted order.
  ASSERT_TRUE(PumpUntil([&] {
    return AllDecoded(drop) && RowTexts(list) == "one,three,two,zero";
  })) << RowTexts(list) << " / " << Texts(drop);
  EXPECT_EQ(CtlDropListGetSelection(drop), 3);
  EXPECT_EQ(CtlListGetSelection(list), 3u);
  // Row 1 held "one" when the list opened and holds "three" after sorting; the choice must follow
  // the present order.
  Choose(drop, 1);
  EXPECT_EQ(Text(drop, uint32_t(CtlDropListGetSelection(drop))), "three");
}

// Thousands of items whose texts are asked again by a language change: the
// first requests' answers land nowhere, the new ones, in reverse order, each on
// the item that asked.
TEST_F(CtlDropList, EveryDecodedTextFindsItsItemAmongThousands) {
  constexpr uint32_t kItems = 2000;
  const std::u16string zero = Id(0);
  FrameId drop = Drop({});
  HeldDecodes::keys.clear();
  // Added before any item, so that the key of every decode request is recorded and the answers can
  // be given by hand.
  FrameAddClass(drop, HeldDecodes::Proc, CLASS_FLAG_DISPATCHABLE);
  for (uint32_t i = 0; i < kItems; ++i) CtlDropListAddItem(drop, zero.c_str(), i);
  ASSERT_TRUE(PumpUntil([&] { return HeldDecodes::keys.size() == kItems; }));
  std::vector<uint32_t> first = HeldDecodes::keys;
  std::sort(first.begin(), first.end());

  FrameMsgLanguage lang{0, 0};
  FrameLookup(drop)->msg.Send(FRAME_MSG_LANGUAGE, &lang, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return HeldDecodes::keys.size() == 2 * kItems; }));
  std::vector<uint32_t> again(HeldDecodes::keys.begin() + kItems, HeldDecodes::keys.end());
  // Requests may be recorded in any order. Sorted, the key at position i is taken as that of item
  // i, which the answers below rely on.
  std::sort(again.begin(), again.end());
  // The new keys all lie above the old ones, so no stale answer can match a request still waiting.
  ASSERT_GT(again.front(), first.back());
  ASSERT_EQ(std::adjacent_find(again.begin(), again.end()), again.end());

  for (uint32_t key : first) HeldDecodes::Answer(drop, key, "stale");
  for (uint32_t i = 0; i < kItems; ++i) EXPECT_EQ(Text(drop, i), "") << i;
  // Runs from 1999 down to 0; testing before the decrement keeps the unsigned counter from
  // wrapping inside the loop.
  for (uint32_t i = kItems; i-- > 0;) HeldDecodes::Answer(drop, again[i], "item " + std::to_string(i));
  for (uint32_t i = 0; i < kItems; ++i) {
    ASSERT_EQ(CtlDropListGetItemData(drop, i), i);
    EXPECT_EQ(Text(drop, i), "item " + std::to_string(i));
  }
}

TEST_F(CtlDropList, AComparatorThatRanksAnItemFirstSortsWithoutFault) {
  // Undecoded items among them: the late file's ids 4 and 5 never arrive.
  FrameId drop = Drop({3, 4, 2, 0, 5, 1, 2, 0, 3, 1}, 200, false);
  CtlDropListSetSortFunc(drop, TwoFirst);
  ASSERT_TRUE(PumpUntil([&] {
    unsigned decoded = 0;
    for (uint32_t i = 0; i < CtlDropListGetCount(drop); ++i) decoded += !Text(drop, i).empty();
    // Eight of the ten items use ids 0 to 3; the other two stay empty.
    return decoded == 8;
  }));
  // Checks only that no item was lost, because this comparator defines no single right order. An
  // inconsistent comparator is undefined behaviour for std::sort, so the control's sorting must
  // not depend on a consistent one.
  EXPECT_EQ(CtlDropListGetCount(drop), 10u);
}

TEST_F(CtlDropList, EveryWayOfClosingSendsOneCloseAndReleasesTheCapture) {
  FrameId ok = Ctl("ok", CtlBtnProc, CTL_BTN_STYLE_DEFAULT, 0, 300, 250, 60, 20, 0, 9);
  FrameId other = Ctl("other", CtlBtnProc, CTL_STYLE_TABSTOP, 0, 300, 200, 60, 20, 0, 10);
  const char* ways[] = {"escape", "outside click", "focus loss", "hiding"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    FrameId drop = Drop({0, 1});
    CtlDropListOpen(drop);
    ASSERT_TRUE(CtlDropListIsOpen(drop));
    EXPECT_TRUE(FrameHasKeyCapture(drop));
    Notes();
    // While open, Enter goes to the drop list (which closes), not to the button.
    if (std::string(way) == "escape") {
      Press(KEY_ESC);
    } else if (std::string(way) == "outside click") {
      Feed({DownRec(0, 380, 20, 1), UpRec(0, 380, 20, 0)});
    } else if (std::string(way) == "focus loss") {
      FrameSetFocus(other);
    } else {
      FrameShow(drop, 0);
    }
    EXPECT_FALSE(CtlDropListIsOpen(drop));
    EXPECT_FALSE(FrameHasKeyCapture(drop));
    EXPECT_EQ(Notes(), Lines{"7 4 0"});
    FrameSetFocus(drop);
    // With the capture released, Enter reaches the default button, which reports 6 under its own
    // code 9. A capture left behind would keep the key at the drop list.
    Press(KEY_RETURN);
    EXPECT_EQ(Notes(), Lines{"6 9 0"});
    FrameDestroy(drop);
  }
  (void)ok;
}

TEST_F(CtlDropList, WhileOpenEnterGoesToTheDropList) {
  Ctl("ok", CtlBtnProc, CTL_BTN_STYLE_DEFAULT, 0, 300, 250, 60, 20, 0, 9);
  FrameId drop = Drop({0, 1});
  CtlDropListOpen(drop);
  Notes();
  Press(KEY_RETURN);
  EXPECT_FALSE(CtlDropListIsOpen(drop));
  // One 7 and nothing from code 9 shows that the default button never got the key; no 6 comes
  // either, as the selection did not change.
  EXPECT_EQ(Notes(), Lines{"7 4 0"});
}

TEST_F(CtlDropList, TheListOpensAboveWhenThereIsNoRoomBelow) {
  struct Case {
    float y;
    bool below;
  };
  for (const Case& c : {Case{200, true}, Case{10, false}}) {
    SCOPED_TRACE(c.y);
    FrameId drop = Drop({0, 1, 2, 3}, c.y);
    CtlDropListOpen(drop);
    Step();
    FrameId list = FrameGetChild(drop, CTL_LIST);
    Vec2 position, size;
    FrameGetGeometry(list, &position, &size, nullptr, nullptr);
    EXPECT_GT(size.y, 0);
    if (c.below) {
      // The position is relative to the drop list, with y growing upward: a list 60 high would sit
      // at -60, its top edge on the control's bottom edge.
      EXPECT_FLOAT_EQ(position.y, -size.y);
    } else {
      // 20 is the control's height, so the list's bottom edge rests on its top.
      EXPECT_FLOAT_EQ(position.y, 20);
    }
    FrameDestroy(drop);
  }
}

TEST_F(CtlDropList, MisuseIsFatal) {
  FrameId drop = Drop({0, 1});
  // With two items the valid indices are 0 and 1. Selecting and setting data also accept -1 for
  // the last item, while the two getters do not. The expected strings repeat the control's
  // assertion conditions, so rewording one there means changing it here.
  EXPECT_ASSERTS(CtlDropListSelect(drop, 2),
                 "selection == (unsigned)-1 || selection < prop->items.Count()");
  EXPECT_ASSERTS(CtlDropListGetItemData(drop, 2), "msg->index < prop->items.Count()");
  wchar buffer[8];
  EXPECT_ASSERTS(CtlDropListGetItemText(drop, 2, buffer, 8), "msg->index < prop->items.Count()");
  EXPECT_ASSERTS(CtlDropListSetItemData(drop, 5, 1),
                 "msg.index == (unsigned)-1 || msg.index < prop->items.Count()");
  EXPECT_ASSERTS(CtlDropListAddItem(drop, nullptr, 0), "text");
}

}  // namespace
