// The equipment colour panes over a real creation context: the emphasised
// slot, the head's hidden colours, show head and the colours' way to the
// context as item colours.
#include "krz/ui/game/charcreate/critemcolor.h"

#include <gtest/gtest.h>

#include "base/rtl/time.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/game/controls/gmctlcolorpick.h"

namespace {

TEST(CrItemColorTables, EmphasisNoHelmAndIndexes) {
  EXPECT_EQ(CrItemColorEmphasisedSlot(6), 1u);
  for (uint32_t p : {0u, 1u, 5u, 9u, 10u}) EXPECT_EQ(CrItemColorEmphasisedSlot(p), 0u) << p;
  EXPECT_TRUE(CrItemColorNoHelmColor(6));
  EXPECT_TRUE(CrItemColorNoHelmColor(9));
  EXPECT_FALSE(CrItemColorNoHelmColor(1));
  EXPECT_FALSE(CrItemColorNoHelmColor(CR_PROFESSION_NONE));
  for (unsigned i = 0; i < CONST_CREATION_COLORS; ++i)
    EXPECT_EQ(CrItemColorIndexOf(ConstCreationColorGet(i)), int32_t(i));
  EXPECT_EQ(CrItemColorIndexOf(9), 0);
  EXPECT_EQ(CrItemColorIndexOf(0), -1);
  EXPECT_EQ(CrItemColorIndexOf(13), -1);
}

class CrItemColorTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    TimeUseContextClock();
    m_root = CtlFixture::Parent("root", 0, 0, 1024, 768);
    m_context.Init(0, 7);
    m_context.SetPvp(false);
    m_context.SetState(4);
  }
  void TearDown() override {
    if (m_group) FrameDestroy(m_group);
    ItemCliReset();
    TimeUseOsClock();
    UiCtlFixture::TearDown();
  }
  FrameId Group() {
    m_group = FrameCreate(m_root, 0, 5, CrItemColorFrameProc, uintptr_t(&m_context), u"ItemColor");
    FrameSetRect(m_group, {0, 0}, {600, 400});
    Step();
    return m_group;
  }
  FrameId Pick(uint32_t slot) const { return FrameGetChild(m_group, int32_t(slot)); }
  FrameId Colors(uint32_t slot) const { return FrameGetChild(Pick(slot), CR_ITEM_COLOR_PICK_CHILD_COLORS); }
  FrameId ShowHead() const { return FrameGetChild(Pick(0), CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD); }
  int32_t Selected(uint32_t slot) const {
    int32_t selected = -2;
    FrameSendMessage(Colors(slot), GM_CTL_COLOR_PICK_MSG_GET_SELECTED, nullptr, &selected);
    return selected;
  }
  void PickColor(uint32_t slot, uint32_t index) {
    FrameSendMessage(Colors(slot), GM_CTL_COLOR_PICK_MSG_SELECT, reinterpret_cast<void*>(uintptr_t(index)), nullptr);
    Step();
  }

  // The player's equipment bag in the item client, as its messages make it.
  void EquipBag() {
    ItemClient::CInventory* inventory = ItemCliCreateInventory(40, 0);
    m_bag = ItemCliCreateBag(ITEM_BAG_EQUIP, ITEM_BAG_SLOTS, 900, ITEM_EQUIP_SLOTS, nullptr);
    ItemCliInstallBag(inventory, m_bag);
  }
  // The server puts a head piece on: its general data, its detail with the
  // profession when given, then the equip notice.
  void EquipHead(uint32_t id, uint32_t profession, bool detail = true) {
    ItemCliGeneral({id, 0x7001, 2, 0, 0, 0, 0, 0, 0});
    ItemClient::CItem* item = ItemCliFindItem(id);
    ASSERT_TRUE(item);
    if (detail) {
      const std::u16string name = TextEncode(37000);
      ItemCliDetail(item, 0, 1, name.c_str(), 0, nullptr);
      item->profession = uint8_t(profession);
    }
    if (ItemClient::CItem* there = m_bag->GetItem(kHeadEquip)) ItemCliTakeOut(there);
    ItemCliPlaceItem(item, m_bag, kHeadEquip);
    m_context.OnItemEquipped(id);
    Step();
  }
  static constexpr uint32_t kHeadEquip = 4;

  FrameId m_root = 0, m_group = 0;
  CrContext m_context;
  ItemClient::CBag* m_bag = nullptr;
};

TEST_F(CrItemColorTest, TheHeadIsEmphasisedAndEveryPickShowsItsSlotsColour) {
  Group();
  EXPECT_FLOAT_EQ(FrameGetOpacity(Pick(0)), 1);
  for (uint32_t slot = 1; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
    EXPECT_FLOAT_EQ(FrameGetOpacity(Pick(slot)), CR_ITEM_COLOR_DIM) << slot;
    EXPECT_EQ(Selected(slot), CrItemColorIndexOf(m_context.GetSlotColour(slot))) << slot;
  }
  EXPECT_TRUE(ShowHead());
  // Its box is 16 x 16 with 2 before the caption (the skin's are 18 x 18, 4).
  CtlBtnCheckSize check{};
  FrameSendMessage(ShowHead(), CTL_BTN_MSG_CHECK_SIZE, nullptr, &check);
  EXPECT_FLOAT_EQ(check.height, 16);
  EXPECT_FLOAT_EQ(check.width, 16);
  EXPECT_FLOAT_EQ(check.gap, 2);
  EXPECT_FALSE(FrameGetChild(Pick(1), CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD));
  EXPECT_TRUE(FrameGetChild(m_group, CR_ITEM_COLOR_CHILD_LABEL + 4));
}

TEST_F(CrItemColorTest, AHeadColourTicksShowHeadAndClearingItKeepsTheColour) {
  Group();
  ASSERT_FALSE(m_context.TestFlags(CR_FLAG_SHOW_HEAD));
  PickColor(0, 3);
  EXPECT_EQ(m_context.GetSlotColour(0), ConstCreationColorGet(3));
  EXPECT_TRUE(CtlBtnGetChecked(ShowHead()));
  EXPECT_TRUE(m_context.TestFlags(CR_FLAG_SHOW_HEAD));
  FrameSendMessage(ShowHead(), CTL_BTN_MSG_CLICK, nullptr, nullptr);
  Step();
  EXPECT_FALSE(CtlBtnGetChecked(ShowHead()));
  EXPECT_FALSE(m_context.TestFlags(CR_FLAG_SHOW_HEAD));
  EXPECT_EQ(m_context.GetSlotColour(0), ConstCreationColorGet(3));
}

TEST_F(CrItemColorTest, IndexZeroOnTheTorsoIsItemColourNineAndStaysAfterAProfessionChange) {
  Group();
  PickColor(1, 3);
  PickColor(1, 0);
  EXPECT_EQ(m_context.GetSlotColour(1), 9u);
  EXPECT_EQ(Selected(1), 0);
  // Another profession's broadcast selects the slot's colour again.
  CMsg::Broadcast(CR_MSG_PROFESSION_CHANGED, nullptr, nullptr);
  EXPECT_EQ(Selected(1), 0);
  // The head's ticking is the head's alone.
  EXPECT_FALSE(CtlBtnGetChecked(ShowHead()));
}

TEST_F(CrItemColorTest, ProfessionsSixAndNineHideTheHeadColoursWhenTheServerChangesTheProfession) {
  EquipBag();
  Group();
  EquipHead(70, 1);
  ASSERT_TRUE(FrameIsShown(Colors(0)));
  // The server answers each profession request and equips that profession's head.
  struct Case {
    uint32_t profession;
    bool hidden;
    uint32_t emphasised;
  };
  const Case cases[] = {{6, true, 1}, {1, false, 0}, {9, true, 0}, {4, false, 0}};
  uint32_t id = 71;
  for (const Case& c : cases) {
    m_context.OnProfessionChanged(c.profession);
    EquipHead(id++, c.profession);
    EXPECT_EQ(FrameIsShown(Colors(0)), !c.hidden) << c.profession;
    for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot)
      EXPECT_FLOAT_EQ(FrameGetOpacity(Pick(slot)), slot == c.emphasised ? 1 : CR_ITEM_COLOR_DIM)
          << c.profession << " " << slot;
    // Show head stays for the piece without colours.
    EXPECT_TRUE(ShowHead());
  }
}

TEST_F(CrItemColorTest, AHeadPieceWhoseDetailHasNotArrivedKeepsItsColours) {
  // The server may equip a piece before it sent the piece's detail: the pick
  // knows no profession for it yet and shows the colours.
  EquipBag();
  Group();
  EquipHead(80, 6, false);
  EXPECT_TRUE(FrameIsShown(Colors(0)));
  m_context.OnProfessionChanged(6);
  Step();
  EXPECT_TRUE(FrameIsShown(Colors(0)));
}

}  // namespace
