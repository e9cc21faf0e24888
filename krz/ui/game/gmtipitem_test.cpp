// The item tool tips: their texts, the stack line, the refresh on item
// changes, the measure with its width limit and the layout.
#include "krz/ui/game/gmtipitem.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemcode.h"
#include "krz/item/itemnotice.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictltip.h"
#include "testing/testdir.h"

namespace {

// Builds items directly in the item client, creates real tip frames for them and compares the
// texts read back from the child controls with what the item client gives for the same item.
// Expected texts are thus computed, not spelled out, and the tests check which item, flags and
// context reach the client. For sizes and positions, FakeSizes replaces the children's own
// measuring with fixed sizes kept in two global maps, which SetUp empties before each test. Item
// data and notices are separate steps: MakeItem changes the client, and the tips follow only after
// Changed broadcasts the notice.
constexpr uint32_t kItemFile = 0x7100;

// The sizes the tips' children answer to a measure, by frame, and the limits
// they were offered.
std::map<FrameId, Vec2> g_sizes;
std::map<FrameId, Vec2> g_offered;

class GmTipItemTest : public UiCtlFixture {
 protected:
  // The base fixture comes first because the parent frame is made with it. The maps are emptied so
  // that sizes recorded for an earlier test's frames cannot answer for new ones.
  void SetUp() override {
    UiCtlFixture::SetUp();
    m_parent = Parent("owner", 0, 0, 1024, 768);
    g_sizes.clear();
    g_offered.clear();
  }
  // Removes the measure handler that FakeSizes may have installed and all items, so neither
  // reaches the next test; the base fixture goes down last.
  void TearDown() override {
    g_skin.clear();
    ItemCliReset();
    UiCtlFixture::TearDown();
  }
  // An item the item client knows in detail, with its quantity and name.
  static void MakeItem(uint32_t id, uint32_t quantity, uint32_t nameText = 37000) {
    // General data must come first, because the detail is attached to the item found by its id.
    // Calling this again for a known id replaces its name and quantity without refreshing any open
    // tip, which the refresh tests rely on.
    ItemCliGeneral({id, kItemFile, 2, 0, 0, 0, 0, 0, 0});
    const std::u16string name = TextEncode(nameText);
    ItemCliDetail(ItemCliFindItem(id), 0, quantity, name.c_str(), 0, nullptr);
  }
  static void Changed(uint32_t item) {
    // The notice's first word is the item id, the one word ItemTipProc reads.
    ItemNoticeWords notice{{item}};
    FrameBroadcast(ITEM_NOTICE_ITEM_CHANGED, &notice, nullptr);
  }
  static std::u16string Text(FrameId tip, int32_t code) {
    TArray<wchar> text;
    // The control copies its coded text into the reply array; an empty array becomes an empty
    // string.
    FrameSendMessage(FrameGetChild(tip, code), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &text);
    return text.Count() ? std::u16string(text.Data()) : std::u16string();
  }
  // Asks the client with owner value 0, as a tip without the owner style does, and returns a copy
  // of the first text.
  static std::u16string Description(uint32_t item, uint32_t flags, uint32_t context = 0) {
    const wchar *first = nullptr, *second = nullptr;
    ItemCliGetDescription(item, flags, context, 0, &first, &second);
    return first;
  }
  static std::u16string Second(uint32_t item, uint32_t flags) {
    const wchar *first = nullptr, *second = nullptr;
    ItemCliGetDescription(item, flags, 0, 0, &first, &second);
    // Repeats the fallback of SetPair: a null or empty second text is expected to show as text 1.
    return second && second[0] ? std::u16string(second) : std::u16string(TextEncode(1));
  }
  // Passes the record's address as the create parameter, the form CreateRecord reads. Tips made
  // this way share child code 7, so tests keep the returned frame id instead of looking a tip up
  // by code.
  template <class Record>
  FrameId Tip(FrameProc proc, const Record& record, uint32_t styles = 0) {
    return FrameCreate(m_parent, styles, 7, proc, uintptr_t(&record), nullptr);
  }
  // Every child of the tip answers a measure with its size in g_sizes, cut to
  // the limits it is offered.
  static void FakeSizes(FrameId tip, std::map<int32_t, Vec2> sizes) {
    // The handler captures nothing and finds its answer through the global maps by frame id. It
    // also records the limits, so tests can check what each child was offered.
    g_skin[FRAME_MSG_MEASURE] = [](const FrameMsgHeader* hdr, void* param, void*) -> uintptr_t {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      g_offered[hdr->frameId] = {m->width, m->height};
      const Vec2 size = g_sizes[hdr->frameId];
      *m->result = {std::min(size.x, m->width), std::min(size.y, m->height)};
      return 0;
    };
    for (const auto& [code, size] : sizes) {
      const FrameId child = FrameGetChild(tip, code);
      // A fatal assertion in a helper ends only the helper; the calling test runs on.
      ASSERT_TRUE(child) << code;
      g_sizes[child] = size;
      // Puts the skin procedure on the child so that the handler in g_skin answers the measure
      // instead of the text control. The tip must therefore exist, with its children, before this
      // is called.
      FrameAddClass(child, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
    }
  }
  // The tip's client size within the offered client size.
  static Vec2 Measure(FrameId tip, Vec2 limits) {
    // FrameCalcSize works with outer sizes. The insets are added to the limits and taken off the
    // result, so that callers can think in client sizes alone.
    const FrameMsgInsets in = FrameGetInsets(tip);
    const Vec2 size = FrameCalcSize(tip, {limits.x + in.left + in.right, limits.y + in.bottom + in.top});
    return {size.x - in.left - in.right, size.y - in.bottom - in.top};
  }
  // The child's rect in the tip's client area after the tip is laid out at
  // the client size.
  static FrameRect Placed(FrameId tip, int32_t code) {
    Vec2 position{}, size{};
    FrameGetGeometry(FrameGetChild(tip, code), &position, &size, nullptr, nullptr);
    // Turns position and size into two corners. The vertical axis runs upwards, so the last value
    // is the top edge.
    return {position.x, position.y, position.x + size.x, position.y + size.y};
  }

  FrameId m_parent = 0;
};

TEST_F(GmTipItemTest, ItemTipShowsTheDescriptionPairOnTheTipSkin) {
  MakeItem(40, 1);
  const GmTipItemCreate create{40, 0x7};
  const FrameId tip = Tip(GmTipItemProc, create);
  EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
  for (int32_t code : {GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND}) {
    const FrameId child = FrameGetChild(tip, code);
    ASSERT_TRUE(child) << code;
    EXPECT_TRUE(FrameHasClass(child, CtlTextMlProc));
    EXPECT_TRUE(FrameTestStyles(child, GM_TIP_ITEM_TEXT_STYLES) == GM_TIP_ITEM_TEXT_STYLES);
    // Setting and clearing nothing leaves the flags as they are and returns them, which makes this
    // a plain read.
    EXPECT_EQ(FrameSetMouseFlags(child, 0, 0), 0u) << code;
  }
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), Description(40, 0x7));
  // The plain item has no second text: text 1 stands in.
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_SECOND), std::u16string(TextEncode(1)));
  // Child code 2 is both the stack line and the compare tip's second text, so this one check shows
  // that the plain tip has neither.
  EXPECT_FALSE(FrameGetChild(tip, GM_TIP_ITEM_CHILD_STACK));
}

TEST_F(GmTipItemTest, StackLineTable) {
  // The rows sit on both sides of a whole stack: 9 of 10 is still a part, 10 of 10 is one stack.
  // 25 of 10 drops the remainder and shows 2, and a stack size of 1 gives the full quantity, 250.
  struct Row {
    uint32_t quantity, stackSize;
    bool whole;
  } rows[] = {{5, 10, false}, {25, 10, true}, {10, 10, true}, {9, 10, false}, {250, 1, true}};
  for (const Row& r : rows) {
    // Uses the same id for each row, so the call only replaces the quantity that the next tip
    // reads.
    MakeItem(41, r.quantity);
    const GmTipItemStackCreate create{41, r.stackSize, 0};
    const FrameId tip = Tip(GmTipItemStackProc, create);
    const std::u16string name = ItemCliGetName(41, 0, 0);
    const std::u16string expected =
        r.whole ? TextEncodeParams(1060, TEXT_PARAM_SEGMENT_1, name.c_str(), TEXT_PARAM_NUMBER_1,
                                   r.quantity / r.stackSize, TEXT_PARAM_NUMBER_1 + 1, r.stackSize, 0)
                : TextEncodeParams(1061, TEXT_PARAM_SEGMENT_1, name.c_str(), TEXT_PARAM_NUMBER_1,
                                   r.stackSize, 0);
    EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_STACK), expected) << r.quantity << " of " << r.stackSize;
    EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), Description(41, 0));
    // The stack line keeps the text control's plain styles.
    EXPECT_EQ(FrameTestStyles(FrameGetChild(tip, GM_TIP_ITEM_CHILD_STACK), ~0u), 0u);
    FrameDestroy(tip);
  }
}

TEST_F(GmTipItemTest, RefreshOnlyForTheMatchingItem) {
  MakeItem(42, 1, 37000);
  MakeItem(43, 1, 37001);
  const GmTipItemCreate create{42, 0};
  const FrameId tip = Tip(GmTipItemProc, create);
  const GmTipItemStackCreate stackCreate{43, 10, 0};
  const FrameId stack = Tip(GmTipItemStackProc, stackCreate);
  const std::u16string before = Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION);
  const std::u16string stackBefore = Text(stack, GM_TIP_ITEM_CHILD_STACK);
  // The items change in the client; only the notice of an item refreshes it.
  MakeItem(42, 1, 37002);
  MakeItem(43, 30, 37003);
  // An id that no tip shows must leave both tips alone, although their items have already changed
  // in the client.
  Changed(99);
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), before);
  EXPECT_EQ(Text(stack, GM_TIP_ITEM_CHILD_STACK), stackBefore);
  // Item 43 went from 1 to 30 with stacks of 10, so its line changes from the part text to the one
  // with 3 stacks. The other tip must not move yet.
  Changed(43);
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), before);
  EXPECT_NE(Text(stack, GM_TIP_ITEM_CHILD_STACK), stackBefore);
  EXPECT_EQ(Text(stack, GM_TIP_ITEM_CHILD_DESCRIPTION), Description(43, 0));
  Changed(42);
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), Description(42, 0));
  EXPECT_NE(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), before);
}

TEST_F(GmTipItemTest, CompareTipRefreshesEitherItem) {
  MakeItem(44, 1, 37000);
  MakeItem(45, 1, 37001);
  const GmTipItemCompareCreate create{44, 45, 0};
  const FrameId tip = Tip(GmTipItemCompareProc, create);
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), Description(44, 0));
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION_2), Description(45, 0));
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_SECOND_2), Second(45, 0));
  const std::u16string first = Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION);
  MakeItem(44, 1, 37002);
  MakeItem(45, 1, 37003);
  // Both items have new names by now, but only 45 is announced. The first pair keeping its old
  // text shows that the halves are refreshed separately.
  Changed(45);
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), first);
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION_2), Description(45, 0));
  Changed(44);
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), Description(44, 0));
  EXPECT_NE(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), first);
}

// The server may send an item's general data again without its detail (the
// item client then drops the names) or remove it: a tip open on the item keeps
// its texts, a tip made for it shows text 1, each logs once, and the client
// goes on.
TEST_F(GmTipItemTest, ChangedItemWithoutDetailKeepsTheTexts) {
  // Forgets which lines were already logged, since a line logged by an earlier test would
  // otherwise be missing from the count below.
  LogMsgOnceForgetForTest();
  LogQueue* log = LogQueueCreate(0);
  MakeItem(46, 1, 37000);
  MakeItem(47, 5, 37001);
  MakeItem(48, 1, 37002);
  const GmTipItemCreate create{46, 0};
  const FrameId tip = Tip(GmTipItemProc, create);
  const GmTipItemStackCreate stackCreate{47, 10, 0};
  const FrameId stack = Tip(GmTipItemStackProc, stackCreate);
  // Shares item 46 with the plain tip, so one notice for 46 reaches two tips, and has 48 as the
  // item that will be removed.
  const GmTipItemCompareCreate compareCreate{46, 48, 0};
  const FrameId compare = Tip(GmTipItemCompareProc, compareCreate);
  const std::u16string before = Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION);
  const std::u16string stackBefore = Text(stack, GM_TIP_ITEM_CHILD_STACK);
  const std::u16string compareBefore = Text(compare, GM_TIP_ITEM_CHILD_DESCRIPTION_2);
  // General data alone: the item stays known without its detail.
  for (uint32_t id : {46u, 47u}) ItemCliGeneral({id, kItemFile, 2, 0, 0, 0, 0, 0, 0});
  // Confirms the precondition: sending general data again has really dropped the detail.
  ASSERT_FALSE(ItemCliHasDetail(46));
  Changed(46);
  Changed(47);
  // The compare tip's second item gone from the client altogether.
  ItemCliRemoveItem(ItemCliFindItem(48));
  Changed(48);
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), before);
  EXPECT_EQ(Text(stack, GM_TIP_ITEM_CHILD_STACK), stackBefore);
  EXPECT_EQ(Text(compare, GM_TIP_ITEM_CHILD_DESCRIPTION_2), compareBefore);
  // A tip made (on hover, from a weapon slot or a bag) for an item without its
  // detail shows text 1.
  ItemCliGeneral({49, kItemFile, 2, 0, 0, 0, 0, 0, 0});
  // No tip was open on item 49 before, so there are no earlier texts to keep. This takes the
  // creation path, where text 1 is written to both children.
  const GmTipItemStackCreate bare{49, 10, 0};
  const FrameId made = Tip(GmTipItemStackProc, bare);
  EXPECT_EQ(Text(made, GM_TIP_ITEM_CHILD_DESCRIPTION), std::u16string(TextEncode(1)));
  EXPECT_EQ(Text(made, GM_TIP_ITEM_CHILD_SECOND), std::u16string(TextEncode(1)));
  unsigned refusals = 0;
  int severity = 0;
  // Empties the queue and counts only the tips' own lines, so other log output does not disturb
  // the result.
  while (const wchar* line = LogQueueNext(log, &severity))
    if (std::u16string(line).find(u"GmTipItem: item") != std::u16string::npos) ++refusals;
  LogQueueDestroy(log);
  // Once per item (the compare tip's refusal of item 46 is the plain tip's line).
  EXPECT_EQ(refusals, 4u);
  // The detail back: the next change shows it.
  MakeItem(46, 1, 37003);
  // A refusal is not final: the tip stayed registered, so the first notice after the detail
  // returns fills it again.
  Changed(46);
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), Description(46, 0));
}

TEST_F(GmTipItemTest, OwnerValueOnlyWithStyle0x1000) {
  // A hero (agent 70, level 12) whose inventory holds an item whose
  // description line takes the owner's value.
  CharHeroMsgData hero{};
  hero.name = u"Aide";
  CharCliHeroDataAdd(5, hero);
  // Ties hero 5 to agent 70 and inventory 900, the link OwnerValue follows from the item's
  // inventory to the agent.
  CharCliHeroActivate(5, 70, 900, 0);
  AvCharSetLevel(70, 12);
  ItemClient::CInventory* inventory = ItemCliCreateInventory(900, 1);
  ItemClient::CBag* bag = ItemCliCreateBag(ITEM_BAG_EQUIP, ITEM_BAG_SLOTS, 990, 9, nullptr);
  ItemCliInstallBag(inventory, bag);
  ItemCliGeneral({60, kItemFile, 2, 0, 0, 0, 0, 0, 0});
  // One item code followed by the terminator; this is what makes the second text depend on the
  // value passed in.
  const uint32_t words[2] = {ItemCodeMake(573, 15 << 8 | 5), ITEM_CODE_TERMINATOR};
  const std::u16string name = TextEncode(37000);
  ItemCliDetail(ItemCliFindItem(60), 0, 1, name.c_str(), 2, words);
  // Being in a bag of inventory 900 is what gives item 60 an owner; without this step it would be
  // as loose as item 61.
  ItemCliPlaceItem(ItemCliFindItem(60), bag, 0);
  // Not in an inventory: no owner, no value.
  MakeItem(61, 1);
  // Sends the detail again with the same codes, so that item 61 also has a line that takes a
  // value. The only difference from item 60 is then the missing inventory.
  ItemCliDetail(ItemCliFindItem(61), 0, 1, name.c_str(), 2, words);

  const auto Valued = [](uint32_t item, uint32_t value) {
    const wchar *first = nullptr, *second = nullptr;
    ItemCliGetDescription(item, 0, 0, value, &first, &second);
    return std::u16string(second);
  };
  // Guards the test itself: if the two texts were equal, the checks below would pass whatever
  // value the tip used.
  ASSERT_NE(Valued(60, 12), Valued(60, 0));
  const GmTipItemCreate create{60, 0};
  EXPECT_EQ(Text(Tip(GmTipItemProc, create, GM_TIP_ITEM_STYLE_OWNER_VALUE), GM_TIP_ITEM_CHILD_SECOND),
            Valued(60, 12));
  // The same item without the style must be described with 0, even though it has an owner at level
  // 12.
  EXPECT_EQ(Text(Tip(GmTipItemProc, create), GM_TIP_ITEM_CHILD_SECOND), Valued(60, 0));
  const GmTipItemCreate loose{61, 0};
  EXPECT_EQ(Text(Tip(GmTipItemProc, loose, GM_TIP_ITEM_STYLE_OWNER_VALUE), GM_TIP_ITEM_CHILD_SECOND),
            Valued(61, 0));
  // Drops the hero data added above; this fixture's TearDown resets only the item client by name.
  CharCliContextReset();
}

TEST_F(GmTipItemTest, ContextTipPassesItsContextWord) {
  MakeItem(46, 1);
  const GmTipItemContextCreate create{46, 25, 0x2};
  const FrameId tip = Tip(GmTipItemContextProc, create);
  EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), Description(46, 0x2, 25));
  // Shows that context 25 changes this item's text, so the match above could not come from a tip
  // that passed 0.
  EXPECT_NE(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), Description(46, 0x2, 0));
}

TEST_F(GmTipItemTest, ElementTipTextsFollowTheElementFlag) {
  // ITEM_ELEMENTS serves as the mark for not found, and the loop keeps the first element of each
  // sort.
  uint32_t plain = ITEM_ELEMENTS, flagged = ITEM_ELEMENTS;
  for (uint32_t e = 0; e < ITEM_ELEMENTS; ++e) {
    uint32_t& found = (LoadU32(ConstItemGetElement(e) + 4) & 1) ? flagged : plain;
    if (found == ITEM_ELEMENTS) found = e;
  }
  // A plain element must exist in the table. A flagged one is optional, and the loop below skips
  // it when none was found.
  ASSERT_LT(plain, ITEM_ELEMENTS);
  for (uint32_t e : {plain, flagged}) {
    if (e == ITEM_ELEMENTS) continue;
    const GmTipItemElementCreate create{e};
    const FrameId tip = Tip(GmTipItemElementProc, create);
    EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
    EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), std::u16string(ItemCliGetElementText(e)));
    EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_SECOND),
              std::u16string(TextEncode(e == flagged ? 2458 : 2457)));
    FrameDestroy(tip);
  }
}

TEST_F(GmTipItemTest, MeasureNeverWiderThan400) {
  MakeItem(47, 1);
  const GmTipItemCreate create{47, 0};
  // Each row gives the offered width, the two text widths and the expected result. 800 is cut to
  // 400 before the text of 1000 is measured; 390 fits; an offer of 300 stays the limit; and for 50
  // and 60 the wider text decides.
  struct Row {
    float offered, first, second, width;
  } rows[] = {{800, 1000, 50, 400}, {800, 120, 390, 390}, {300, 1000, 50, 300}, {800, 50, 60, 60}};
  for (const Row& r : rows) {
    const FrameId tip = Tip(GmTipItemProc, create);
    FakeSizes(tip, {{GM_TIP_ITEM_CHILD_DESCRIPTION, {r.first, 20}},
                    {GM_TIP_ITEM_CHILD_SECOND, {r.second, 10}}});
    const Vec2 size = Measure(tip, {r.offered, 500});
    EXPECT_EQ(size.x, r.width) << r.offered << " " << r.first << " " << r.second;
    EXPECT_EQ(size.y, 20 + 5 + 10);
    // Checks the offer itself, not just the result: the child must never be asked to measure for
    // more than 400.
    EXPECT_LE(g_offered[FrameGetChild(tip, GM_TIP_ITEM_CHILD_DESCRIPTION)].x, 400);
    FrameDestroy(tip);
    // The sizes belong to the children of the destroyed tip; the next row records its own.
    g_sizes.clear();
  }
}

TEST_F(GmTipItemTest, MeasurePairAndItsHeightLimit) {
  MakeItem(48, 1);
  const GmTipItemCreate create{48, 0};
  const FrameId tip = Tip(GmTipItemProc, create);
  const FrameId first = FrameGetChild(tip, GM_TIP_ITEM_CHILD_DESCRIPTION);
  const FrameId second = FrameGetChild(tip, GM_TIP_ITEM_CHILD_SECOND);
  FakeSizes(tip, {{GM_TIP_ITEM_CHILD_DESCRIPTION, {100, 30}}, {GM_TIP_ITEM_CHILD_SECOND, {140, 40}}});
  // An expected offer of -1 means that the offer is not checked. In the first row the second text
  // is offered 500 - 30 = 470 and the height is 30 + 5 + 40 = 75. In the last, the first text
  // takes all 30, so the second gets no height and no gap is added, yet its width of 140 still
  // counts.
  struct Row {
    Vec2 limits, size, secondOffered;
  } rows[] = {
      {{400, 500}, {140, 75}, {400, 470}},
      {{120, 500}, {120, 75}, {120, 470}},
      // Height runs out: the second text gets what is left, the gap fits in h.
      {{400, 50}, {140, 50}, {400, 20}},
      {{400, 30}, {140, 30}, {400, -1}},
  };
  for (const Row& r : rows) {
    const Vec2 size = GmTipItemMeasure(tip, first, second, r.limits);
    EXPECT_EQ(size.x, r.size.x) << r.limits.x << "x" << r.limits.y;
    EXPECT_EQ(size.y, r.size.y) << r.limits.x << "x" << r.limits.y;
    if (r.secondOffered.y >= 0) {
      EXPECT_EQ(g_offered[second].y, r.secondOffered.y) << r.limits.x << "x" << r.limits.y;
    }
  }
  // A second text without height adds no gap.
  g_sizes[second] = {0, 0};
  // Only the first text's 30 remains, without the gap of 5.
  EXPECT_EQ(GmTipItemMeasure(tip, first, second, {400, 500}).y, 30);
}

TEST_F(GmTipItemTest, CompareAndStackMeasure) {
  MakeItem(49, 5);
  MakeItem(50, 1);
  const GmTipItemCompareCreate compare{49, 50, 0};
  const FrameId tip = Tip(GmTipItemCompareProc, compare);
  FakeSizes(tip, {{GM_TIP_ITEM_CHILD_DESCRIPTION, {100, 30}},
                  {GM_TIP_ITEM_CHILD_SECOND, {80, 10}},
                  {GM_TIP_ITEM_CHILD_DESCRIPTION_2, {200, 20}},
                  {GM_TIP_ITEM_CHILD_SECOND_2, {90, 10}}});
  const float font = FrameGetFontHeight(tip);
  Vec2 size = Measure(tip, {800, 500});
  EXPECT_EQ(size.x, 200);
  // The first pair is 30 + 5 + 10 = 45, the second 20 + 5 + 10 = 35, with half a font height
  // between them.
  EXPECT_EQ(size.y, 45 + font / 2 + 35);
  // The second description is offered what the first pair leaves; the half font height is not
  // taken off the offer.
  EXPECT_EQ(g_offered[FrameGetChild(tip, GM_TIP_ITEM_CHILD_DESCRIPTION_2)].y, 500 - 45);

  const GmTipItemStackCreate stack{49, 2, 0};
  const FrameId stackTip = Tip(GmTipItemStackProc, stack);
  FakeSizes(stackTip, {{GM_TIP_ITEM_CHILD_DESCRIPTION, {100, 30}},
                       {GM_TIP_ITEM_CHILD_SECOND, {80, 10}},
                       {GM_TIP_ITEM_CHILD_STACK, {500, 12}}});
  size = Measure(stackTip, {800, 500});
  // The stack line asks for 500 and is held to the 400 that Measure offers, which then decides the
  // width of the tip.
  EXPECT_EQ(size.x, 400);
  EXPECT_EQ(size.y, 45 + font + 12);
  // Unlike the compare tip, the full line of space above the stack text is already taken off its
  // offer.
  EXPECT_EQ(g_offered[FrameGetChild(stackTip, GM_TIP_ITEM_CHILD_STACK)].y, 500 - 45 - font);
}

TEST_F(GmTipItemTest, LayoutStacksTheTextsWithTheirGaps) {
  MakeItem(51, 5);
  // Comparing an item with itself is enough here, because the faked sizes and not the texts decide
  // the layout.
  const GmTipItemCompareCreate compare{51, 51, 0};
  const FrameId tip = Tip(GmTipItemCompareProc, compare);
  FakeSizes(tip, {{GM_TIP_ITEM_CHILD_DESCRIPTION, {100, 30}},
                  {GM_TIP_ITEM_CHILD_SECOND, {80, 10}},
                  {GM_TIP_ITEM_CHILD_DESCRIPTION_2, {200, 20}},
                  {GM_TIP_ITEM_CHILD_SECOND_2, {90, 10}}});
  const float font = FrameGetFontHeight(tip);
  const FrameMsgInsets in = FrameGetInsets(tip);
  // The insets are added so that the client area is exactly 300 x 200, the size the expected
  // rectangles are worked out for.
  FrameSetRect(tip, {0, 0}, {300 + in.left + in.right, 200 + in.bottom + in.top});
  // Lets the frame system lay out the tip before the positions are read.
  Step();
  // The top of the second pair. From 200 downwards, the first description takes 30, the gap 5 and
  // the second text 10, which reaches 155; half a font height lies below that.
  const float top2 = 200 - 30 - 5 - 10 - font / 2;
  const FrameRect expected[4] = {{0, 170, 100, 200},
                                 {0, 155, 80, 165},
                                 {0, top2 - 20, 200, top2},
                                 {0, top2 - 35, 90, top2 - 25}};
  const int32_t codes[4] = {GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND,
                            GM_TIP_ITEM_CHILD_DESCRIPTION_2, GM_TIP_ITEM_CHILD_SECOND_2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Placed(tip, codes[i]), expected[i]) << codes[i];
}

TEST_F(GmTipItemTest, CallerFaultsAreFatal) {
  MakeItem(52, 1);
  const GmTipItemStackCreate noStack{52, 0, 0};
  // The assertion comes from Create, before any division by the stack size.
  EXPECT_ASSERTS(Tip(GmTipItemStackProc, noStack), "m_stackSize");
  // Item 0 is not handled like an item without detail: it must assert, not log and show text 1.
  const GmTipItemCreate noItem{0, 0};
  EXPECT_ASSERTS(Tip(GmTipItemProc, noItem), "itemId");
  // Parameter 0 means that there is no create record at all.
  EXPECT_ASSERTS(FrameCreate(m_parent, 0, 8, GmTipItemProc, 0, nullptr), "msg.createParam");
  // The count itself is the first index past the end, so this tests the exact bound.
  const GmTipItemCreate pvp{ITEM_PVP_ITEM_COUNT, 0};
  EXPECT_ASSERTS(Tip(GmTipItemPvpProc, pvp), "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
}

}  // namespace
