// The gold display: the platinum split, the followed gold, the affordability
// colour, the coin icons' drag sources and the styles that may not meet.
#include "krz/ui/game/gmgold.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "testing/testdir.h"

namespace {

// Checks the display against an item client whose coins the tests set by hand. The fixture creates
// an inventory and a parent window, and Gold builds a display, optionally sends it an amount and
// lets the layout settle. The tests then read the children's coded texts, colours, visibility and
// styles. Notices are broadcast by hand, so changing the inventory alone does not reach a display
// that already exists.
constexpr uint32_t kAgent = 7;

class GmGoldTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // With an inventory for the agent in place, the display's gold readers can return the coins
    // set on m_inventory.
    m_inventory = ItemCliCreateInventory(kAgent, 0);
    m_parent = Parent("owner", 0, 0, 1024, 768);
  }
  void TearDown() override {
    // The item client's state is process-wide, so it is cleared before the next test builds its
    // own.
    ItemCliReset();
    UiCtlFixture::TearDown();
  }
  // An amount of 0 sends no message, which leaves a following display with the gold it read at
  // creation.
  FrameId Gold(uint32_t styles, uint32_t amount = 0) {
    const FrameId id = FrameCreate(m_parent, styles, 1, GmGoldProc, 0, nullptr);
    FrameSetRect(id, {10, 10}, {200, 20});
    if (amount) FrameSendMessage(id, GM_GOLD_MSG_SET_AMOUNT, &amount, nullptr);
    Update();
    return id;
  }
  // Reads the coded form of a text, not the resolved string, so the comparisons don't depend on
  // text files. A missing text reads as empty.
  static std::u16string Coded(FrameId gold, int32_t child) {
    TArray<wchar> text;
    CtlTextGetCodedText(FrameGetChild(gold, child), &text);
    return text.Count() ? std::u16string(text.Data()) : std::u16string();
  }
  // Builds the same coded number as the display's SetNumber, with text 4 and one number parameter.
  static std::u16string Number(uint32_t n) {
    return TextEncodeParams(4, TEXT_PARAM_NUMBER_1, n, 0);
  }
  static bool Shown(FrameId gold, int32_t child) {
    return FrameIsShown(FrameGetChild(gold, child));
  }

  ItemClient::CInventory* m_inventory = nullptr;
  FrameId m_parent = 0;
};

TEST(GmGoldSplit, PlatinumTable) {
  struct Case {
    uint32_t amount, styles, platinum, gold;
    bool shown;
  };
  // The rows sit on both sides of the 1000 threshold, force platinum on for a small amount, and
  // end with the largest 32-bit amount, 4294967 * 1000 + 295.
  const Case cases[] = {
      {999, 0, 0, 999, false},
      {1000, 0, 1, 0, true},
      {999, GM_GOLD_STYLE_PLATINUM, 0, 999, true},
      {12345, 0, 12, 345, true},
      {0xFFFFFFFF, 0, 4294967, 295, true},
  };
  for (const Case& c : cases) {
    const GmGoldSplit split = GmGoldSplitAmount(c.amount, c.styles);
    EXPECT_EQ(split.platinum, c.platinum) << c.amount;
    EXPECT_EQ(split.gold, c.gold) << c.amount;
    EXPECT_EQ(split.showPlatinum, c.shown) << c.amount;
  }
}

TEST_F(GmGoldTest, ShowsThePlatinumSplit) {
  // One below the threshold: both the platinum text and its icon must be hidden.
  const FrameId low = Gold(0, 999);
  EXPECT_FALSE(Shown(low, GM_GOLD_CHILD_PLATINUM_TEXT));
  EXPECT_FALSE(Shown(low, GM_GOLD_CHILD_PLATINUM_ICON));
  EXPECT_EQ(Coded(low, GM_GOLD_CHILD_GOLD_TEXT), Number(999));
  // An even thousand still shows its gold part as 0 next to the platinum 1.
  const FrameId even = Gold(0, 1000);
  EXPECT_TRUE(Shown(even, GM_GOLD_CHILD_PLATINUM_TEXT));
  EXPECT_EQ(Coded(even, GM_GOLD_CHILD_PLATINUM_TEXT), Number(1));
  EXPECT_EQ(Coded(even, GM_GOLD_CHILD_GOLD_TEXT), Number(0));
  // The style forces the platinum part on, so it has to read 0 here, not stay empty.
  const FrameId always = Gold(GM_GOLD_STYLE_PLATINUM, 999);
  EXPECT_TRUE(Shown(always, GM_GOLD_CHILD_PLATINUM_TEXT));
  EXPECT_EQ(Coded(always, GM_GOLD_CHILD_PLATINUM_TEXT), Number(0));
  // The plain amount: one number and the label.
  const FrameId plain = Gold(GM_GOLD_STYLE_PLAIN, 12345);
  EXPECT_FALSE(Shown(plain, GM_GOLD_CHILD_PLATINUM_TEXT));
  EXPECT_EQ(Coded(plain, GM_GOLD_CHILD_GOLD_TEXT), Number(12345));
  EXPECT_EQ(Coded(plain, GM_GOLD_CHILD_LABEL), std::u16string(TextEncode(31685)));
}

TEST_F(GmGoldTest, FollowsTheCarriedGold) {
  // Set before the display is created, because OnCreate reads the carried gold once: 2500 splits
  // into 2 and 500.
  m_inventory->coins = 2500;
  const FrameId gold = Gold(GM_GOLD_STYLE_CARRIED);
  EXPECT_EQ(Coded(gold, GM_GOLD_CHILD_PLATINUM_TEXT), Number(2));
  EXPECT_EQ(Coded(gold, GM_GOLD_CHILD_GOLD_TEXT), Number(500));
  ItemNoticeBagSlot notice{kAgent, 40};
  // The inventory still holds 2500, so the 40 can only have come from the notice's value. Falling
  // below 1000 also hides the platinum part again.
  FrameBroadcast(ITEM_NOTICE_COINS, &notice, nullptr);
  EXPECT_EQ(Coded(gold, GM_GOLD_CHILD_GOLD_TEXT), Number(40));
  EXPECT_FALSE(Shown(gold, GM_GOLD_CHILD_PLATINUM_TEXT));
  // The storage notice is not this display's.
  notice.value = 7000;
  FrameBroadcast(ITEM_NOTICE_STORAGE_COINS, &notice, nullptr);
  EXPECT_EQ(Coded(gold, GM_GOLD_CHILD_GOLD_TEXT), Number(40));
}

TEST_F(GmGoldTest, AffordabilityWithTheAccountColoursTheShortfall) {
  m_inventory->coins = 600;
  m_inventory->storageCoins = 500;
  // Together 600 + 500 = 1100, which covers 1000 but not 1200.
  const FrameId enough = Gold(GM_GOLD_STYLE_AFFORD_ACCOUNT, 1000);
  const FrameId shortOf = Gold(GM_GOLD_STYLE_AFFORD_ACCOUNT, 1200);
  for (int32_t child : {GM_GOLD_CHILD_GOLD_TEXT, GM_GOLD_CHILD_PLATINUM_TEXT}) {
    EXPECT_EQ(CtlTextGetColor(FrameGetChild(enough, child)), GM_GOLD_COLOR);
    EXPECT_EQ(CtlTextGetColor(FrameGetChild(shortOf, child)), GM_GOLD_COLOR_SHORT);
  }
  // The carried gold alone is short of 1000; more in storage makes 1200.
  const FrameId carriedOnly = Gold(GM_GOLD_STYLE_AFFORD, 1000);
  EXPECT_EQ(CtlTextGetColor(FrameGetChild(carriedOnly, GM_GOLD_CHILD_GOLD_TEXT)), GM_GOLD_COLOR_SHORT);
  // Carried and storage now make 600 + 700 = 1300. The price of 1200 has not changed, so the
  // notice must renew the colour alone.
  m_inventory->storageCoins = 700;
  ItemNoticeBagSlot notice{kAgent, 700};
  FrameBroadcast(ITEM_NOTICE_STORAGE_COINS, &notice, nullptr);
  EXPECT_EQ(CtlTextGetColor(FrameGetChild(shortOf, GM_GOLD_CHILD_GOLD_TEXT)), GM_GOLD_COLOR);
}

TEST_F(GmGoldTest, CoinIconsDragTheFollowedGoldOnly) {
  const FrameId carried = Gold(GM_GOLD_STYLE_CARRIED);
  // The gold icon is looked up by its child code; its style shows that the display's carried style
  // was translated into the icon's own.
  const FrameId icon = FrameGetChild(carried, GM_GOLD_CHILD_GOLD_ICON);
  EXPECT_TRUE(FrameTestStyles(icon, GM_GOLD_ICON_STYLE_CARRIED));
  // Without gold no drag starts; with gold the coin goes under the cursor
  // and a drag of kind 3 runs until it ends.
  FrameMsgMouse press{FRAME_MOUSE_BUTTON_LEFT, 0, 10, 10, 1, 1, 0};
  // The press goes straight to the icon's frame, past the mouse routing, so the test does not
  // depend on where the layout put it.
  CMsg::Lookup(icon)->msg.Send(FRAME_MSG_MOUSE_DOWN, &press, nullptr);
  EXPECT_FALSE(FrameGetChild(FrameGetParent(m_parent), FRAME_CODE_DRAG));
  // Press reads this amount from the item client. The broadcast that follows renews the icon's
  // cursor and the display's number.
  m_inventory->coins = 50;
  ItemNoticeBagSlot notice{kAgent, 50};
  FrameBroadcast(ITEM_NOTICE_COINS, &notice, nullptr);
  CMsg::Lookup(icon)->msg.Send(FRAME_MSG_MOUSE_DOWN, &press, nullptr);
  // The running drag shows as a child with the drag code under the parent of m_parent.
  EXPECT_TRUE(FrameGetChild(FrameGetParent(m_parent), FRAME_CODE_DRAG));
  // Cancelling ends the drag, and the drag frame has to be gone afterwards.
  FrameDragCancel();
  Update();
  EXPECT_FALSE(FrameGetChild(FrameGetParent(m_parent), FRAME_CODE_DRAG));
  // A display that drags nothing has disabled icons.
  const FrameId fixed = Gold(GM_GOLD_STYLE_CARRIED | GM_GOLD_STYLE_NO_DRAG);
  EXPECT_FALSE(FrameTestStyles(FrameGetChild(fixed, GM_GOLD_CHILD_GOLD_ICON),
                               GM_GOLD_ICON_STYLE_CARRIED | GM_GOLD_ICON_STYLE_STORAGE));
  EXPECT_FALSE(FrameIsEnabled(FrameGetChild(fixed, GM_GOLD_CHILD_GOLD_ICON)));
  // The platinum icon is checked here, as both icons get the same source.
  const FrameId storage = Gold(GM_GOLD_STYLE_STORAGE);
  EXPECT_TRUE(FrameTestStyles(FrameGetChild(storage, GM_GOLD_CHILD_PLATINUM_ICON),
                              GM_GOLD_ICON_STYLE_STORAGE));
}

TEST_F(GmGoldTest, BothAffordabilityStylesAreFatal) {
  // The display is created inside the macro because the assertion fires in OnCreate.
  EXPECT_ASSERTS(Gold(GM_GOLD_STYLE_AFFORD | GM_GOLD_STYLE_AFFORD_ACCOUNT),
                 "!(showAffordability && showAffordabilityWithAccount)");
}

}  // namespace
