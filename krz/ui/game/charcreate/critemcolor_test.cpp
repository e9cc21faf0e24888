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
#include "krz/const/constdata.h"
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

  FrameId m_root = 0, m_group = 0;
  CrContext m_context;
};

TEST_F(CrItemColorTest, TheHeadIsEmphasisedAndEveryPickShowsItsSlotsColour) {
  Group();
  EXPECT_FLOAT_EQ(FrameGetOpacity(Pick(0)), 1);
  for (uint32_t slot = 1; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
    EXPECT_FLOAT_EQ(FrameGetOpacity(Pick(slot)), CR_ITEM_COLOR_DIM) << slot;
    EXPECT_EQ(Selected(slot), CrItemColorIndexOf(m_context.GetSlotColour(slot))) << slot;
  }
  EXPECT_TRUE(ShowHead());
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

}  // namespace
