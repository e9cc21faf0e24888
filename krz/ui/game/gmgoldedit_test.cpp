// The gold edit and the storage limits: the maxima as a table, input typed
// into either edit, the spinners, the maximum following the money notices and
// the largest coin count the server can give.
#include "krz/ui/game/gmgoldedit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctledit.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/ui/controls/uictl_testutil.h"

namespace {

constexpr uint32_t kAgent = 7;

// The parent records the edit's notifications.
std::vector<std::pair<uint32_t, uintptr_t>> g_notes;
uintptr_t RecordingParent(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* notify = static_cast<const FrameNotifyRecord*>(param);
    if (notify->childCode == 1) g_notes.emplace_back(notify->code, notify->value1);
  }
  return FrameDefProc(hdr, param, reply);
}

class GmGoldEditTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    g_notes.clear();
    m_inventory = ItemCliCreateInventory(kAgent, 0);
    m_parent = FrameCreate(0, 0, 900, RecordingParent, 0, nullptr);
    FrameSetRect(m_parent, {0, 0}, {400, 200});
  }
  void TearDown() override {
    ItemCliReset();
    UiCtlFixture::TearDown();
  }
  FrameId Edit(uint32_t styles, uint32_t maximum = 0) {
    m_edit = FrameCreate(m_parent, styles, 1, GmGoldEditProc, 0, u"GmGoldEdit");
    FrameSetRect(m_edit, {10, 10}, {200, 32});
    if (maximum) Send(GM_GOLD_EDIT_MSG_SET_MAXIMUM, maximum);
    Update();
    g_notes.clear();
    return m_edit;
  }
  void Send(uint32_t msg, uint32_t value) { FrameSendMessage(m_edit, msg, &value, nullptr); }
  uint32_t Get(uint32_t msg) {
    uint32_t value = 0;
    FrameSendMessage(m_edit, msg, nullptr, &value);
    return value;
  }
  std::u16string Text(int32_t child) {
    wchar text[16] = {};
    CtlEditGetText(FrameGetChild(m_edit, child), text, 16);
    return text;
  }
  // Text typed into an edit, as its change notification tells the gold edit.
  void Type(int32_t child, const std::u16string& text) {
    const FrameId edit = FrameGetChild(m_edit, child);
    CtlEditSetText(edit, text.c_str());
    FrameNotifyRecord notify{edit, child, CTL_EDIT_NOTIFY_CHANGED, 0, 0};
    CMsg::Lookup(m_edit)->msg.Send(FRAME_MSG_NOTIFY, &notify, nullptr);
  }
  void Spin(int32_t child, uint32_t code) {
    FrameNotifyRecord notify{FrameGetChild(m_edit, child), child, code, 0, 0};
    CMsg::Lookup(m_edit)->msg.Send(FRAME_MSG_NOTIFY, &notify, nullptr);
  }

  ItemClient::CInventory* m_inventory = nullptr;
  FrameId m_parent = 0;
  FrameId m_edit = 0;
};

TEST(GmGoldLimits, DepositAndWithdrawalTable) {
  struct Case {
    uint32_t carried, stored, addable, withdrawable;
  };
  const Case cases[] = {
      {5000, 999999, 1, 95000},      // storage all but full: one coin goes in
      {80000, 950000, 50000, 20000},  // the room in storage
      {100000, 0, 100000, 0},         // the character can carry no more
      {95000, 1000, 95000, 1000},     // the stored coins, within the room
      {0, 1000000, 0, 100000},        // full storage
      {0xFFFFFFFF, 0, 1000000, 0},    // the server's largest count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GmGoldAddable(c.carried, c.stored), c.addable) << c.carried << " " << c.stored;
    EXPECT_EQ(GmGoldWithdrawable(c.carried, c.stored), c.withdrawable) << c.carried << " " << c.stored;
  }
  EXPECT_EQ(GmGoldWithdrawable(95000, 1000000), 5000u);
}

TEST(GmGoldLimits, StepTable) {
  EXPECT_EQ(GmGoldEditStep(500, 1000, false, 0, 5000), 500u);  // below 0: ignored
  EXPECT_EQ(GmGoldEditStep(1500, 1000, false, 0, 5000), 500u);
  EXPECT_EQ(GmGoldEditStep(4500, 1000, true, 0, 5000), 5000u);  // clamped
  EXPECT_EQ(GmGoldEditStep(0xFFFFFF00, 1000, true, 0, 0xFFFFFFF0), 0xFFFFFFF0u);  // past 32 bits
  EXPECT_EQ(GmGoldEditStep(10, 1, true, 20, 100), 20u);
}

TEST_F(GmGoldEditTest, StorageLimitsFollowTheItemClient) {
  m_inventory->coins = 95000;
  m_inventory->storageCoins = 1000;
  EXPECT_EQ(GmGoldGetWithdrawable(), 1000u);
  EXPECT_EQ(GmGoldGetAddable(), 95000u);
  m_inventory->coins = 100000;
  EXPECT_EQ(GmGoldGetWithdrawable(), 0u);
}

TEST_F(GmGoldEditTest, TypedPlatinumKeepsTheGoldWithinTheMaximum) {
  Edit(0, 10000);
  Send(GM_GOLD_EDIT_MSG_SET_VALUE, 2345);
  EXPECT_EQ(Text(GM_GOLD_EDIT_CHILD_PLATINUM), u"2");
  EXPECT_EQ(Text(GM_GOLD_EDIT_CHILD_GOLD), u"345");
  g_notes.clear();
  Type(GM_GOLD_EDIT_CHILD_PLATINUM, u"5");
  EXPECT_EQ(Get(GM_GOLD_EDIT_MSG_GET_VALUE), 5345u);
  EXPECT_EQ(g_notes, (std::vector<std::pair<uint32_t, uintptr_t>>{{GM_GOLD_EDIT_NOTIFY_VALUE, 5345}}));
  // Beyond the maximum the value stays and the edits show it again.
  Send(GM_GOLD_EDIT_MSG_SET_MAXIMUM, 4000);
  EXPECT_EQ(Get(GM_GOLD_EDIT_MSG_GET_VALUE), 4000u);
  Send(GM_GOLD_EDIT_MSG_SET_MAXIMUM, 3000);
  Send(GM_GOLD_EDIT_MSG_SET_VALUE, 2345);
  g_notes.clear();
  Type(GM_GOLD_EDIT_CHILD_PLATINUM, u"5");
  EXPECT_EQ(Get(GM_GOLD_EDIT_MSG_GET_VALUE), 2345u);
  EXPECT_EQ(Text(GM_GOLD_EDIT_CHILD_PLATINUM), u"2");
  EXPECT_EQ(Text(GM_GOLD_EDIT_CHILD_GOLD), u"345");
  EXPECT_TRUE(g_notes.empty());
  // Gold typed keeps the platinum.
  Type(GM_GOLD_EDIT_CHILD_GOLD, u"7");
  EXPECT_EQ(Get(GM_GOLD_EDIT_MSG_GET_VALUE), 2007u);
}

TEST_F(GmGoldEditTest, SpinnersStepAndIgnoreADropBelowZero) {
  Edit(0, 5000);
  Send(GM_GOLD_EDIT_MSG_SET_VALUE, 500);
  g_notes.clear();
  Spin(GM_GOLD_EDIT_CHILD_SPIN_PLATINUM, CTL_SCROLL_NOTIFY_LINE_NEXT);  // down
  EXPECT_EQ(Get(GM_GOLD_EDIT_MSG_GET_VALUE), 500u);
  EXPECT_TRUE(g_notes.empty());
  Spin(GM_GOLD_EDIT_CHILD_SPIN_PLATINUM, CTL_SCROLL_NOTIFY_LINE_PREV);  // up
  EXPECT_EQ(Get(GM_GOLD_EDIT_MSG_GET_VALUE), 1500u);
  Spin(GM_GOLD_EDIT_CHILD_SPIN_GOLD, CTL_SCROLL_NOTIFY_LINE_NEXT);
  EXPECT_EQ(Get(GM_GOLD_EDIT_MSG_GET_VALUE), 1499u);
  EXPECT_EQ(Text(GM_GOLD_EDIT_CHILD_GOLD), u"499");
}

TEST_F(GmGoldEditTest, MaximumFollowsTheCarriedGold) {
  m_inventory->coins = 3000;
  Edit(GM_GOLD_EDIT_STYLE_CARRIED);
  FrameSendMessage(m_edit, GM_GOLD_EDIT_MSG_SUBSCRIBE, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
  EXPECT_EQ(Get(GM_GOLD_EDIT_MSG_GET_MAXIMUM), 3000u);
  Send(GM_GOLD_EDIT_MSG_SET_MINIMUM, 1000);
  Send(GM_GOLD_EDIT_MSG_SET_VALUE, 2500);
  g_notes.clear();
  m_inventory->coins = 500;
  ItemNoticeBagSlot notice{kAgent, 500};
  FrameBroadcast(ITEM_NOTICE_COINS, &notice, nullptr);
  EXPECT_EQ(Get(GM_GOLD_EDIT_MSG_GET_MAXIMUM), 500u);
  // Clamped to the maximum, then up to the minimum; the parent hears of the
  // value, the maximum and the maximum below the minimum.
  EXPECT_EQ(Get(GM_GOLD_EDIT_MSG_GET_VALUE), 1000u);
  EXPECT_EQ(g_notes, (std::vector<std::pair<uint32_t, uintptr_t>>{{GM_GOLD_EDIT_NOTIFY_VALUE, 1000},
                                                                  {GM_GOLD_EDIT_NOTIFY_MAXIMUM, 500},
                                                                  {GM_GOLD_EDIT_NOTIFY_BELOW_MIN, 0}}));
}

// The server's coin counts are 32-bit: the largest value shows platinum 9999
// (four digits) and writes nothing past the edits' buffers.
TEST_F(GmGoldEditTest, LargestCoinCountShowsFourPlatinumDigits) {
  m_inventory->coins = 0xFFFFFFFF;
  Edit(GM_GOLD_EDIT_STYLE_CARRIED);
  EXPECT_EQ(Get(GM_GOLD_EDIT_MSG_GET_MAXIMUM), 0xFFFFFFFFu);
  Send(GM_GOLD_EDIT_MSG_SET_VALUE, 0xFFFFFFFF);
  EXPECT_EQ(Get(GM_GOLD_EDIT_MSG_GET_VALUE), 0xFFFFFFFFu);
  EXPECT_EQ(Text(GM_GOLD_EDIT_CHILD_PLATINUM), u"9999");
  EXPECT_EQ(Text(GM_GOLD_EDIT_CHILD_GOLD), u"295");
  Spin(GM_GOLD_EDIT_CHILD_SPIN_PLATINUM, CTL_SCROLL_NOTIFY_LINE_PREV);
  EXPECT_EQ(Get(GM_GOLD_EDIT_MSG_GET_VALUE), 0xFFFFFFFFu);
}

}  // namespace
