// The weapon bar: the grid fit and key cells as tables, the slots that follow
// the flag preferences, selection with its pending switch and bundle drop,
// the cycle (with an active set beyond the four from the item client), the
// item-changed notice, drops on a slot and the release of the bar's art.
#include "krz/ui/game/gmweaponbar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frkeyremap.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/testlib/gminputfakes.h"
#include "krz/ui/game/testlib/gmitemsplitfakes.h"
#include "krz/ui/uiicon.h"

namespace {

// The recorded requests while a test's session runs.
bool g_session = false;
std::vector<std::string> g_sent;
// The held-key test answers from the item fakes while they are engaged.
bool& g_keyHeld = g_gmFakeActionKeyHeld;
uint32_t g_equipMask = 1;
bool g_canEquip = true;
// The item client's own answers, in place of the two above.
bool g_realItems = false;

}  // namespace

extern "C" {
void __real__Z20CharCliSendWeaponSetj(uint32_t);
void __wrap__Z20CharCliSendWeaponSetj(uint32_t set) {
  if (!g_session) return __real__Z20CharCliSendWeaponSetj(set);
  g_sent.push_back("set " + std::to_string(set));
}
void __real__Z20CharCliSendRequest35jjj(uint32_t, uint32_t, uint32_t);
void __wrap__Z20CharCliSendRequest35jjj(uint32_t agent, uint32_t a, uint32_t b) {
  if (!g_session) return __real__Z20CharCliSendRequest35jjj(agent, a, b);
  g_sent.push_back("announce " + std::to_string(a) + " " + std::to_string(b));
}
bool __real__Z15ItemCliCanEquipj(uint32_t);
bool __wrap__Z15ItemCliCanEquipj(uint32_t item) {
  return g_session && !g_realItems ? g_canEquip : __real__Z15ItemCliCanEquipj(item);
}
uint32_t __real__Z19ItemCliGetEquipMaskj(uint32_t);
uint32_t __wrap__Z19ItemCliGetEquipMaskj(uint32_t item) {
  return g_session && !g_realItems ? g_equipMask : __real__Z19ItemCliGetEquipMaskj(item);
}
}

namespace {

constexpr uint32_t kAgent = 7;
constexpr uint32_t kItemFile = 0x7100;

// The items the equip notice asked for.
std::vector<uint32_t> g_equipped;
uintptr_t RecordEquip(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == GM_WEAPON_SLOT_NOTICE_EQUIP && param)
    g_equipped.push_back(static_cast<const uint32_t*>(param)[0]);
  return FrameDefProc(hdr, param, reply);
}

class GmWeaponBarTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // The bundle drop is recorded by the game view's shared input fakes.
    GmInputFakeReset();
    GmInputFakeEngage(true);
    g_gmItemFakesEngaged = true;
    g_gmItemFakeCalls.clear();
    g_session = true;
    g_sent.clear();
    g_keyHeld = false;
    g_equipMask = 1;
    g_canEquip = true;
    g_realItems = false;
    g_equipped.clear();
    for (uint32_t s = 0; s < GM_WEAPON_BAR_SETS; ++s) PrefSetFlag(GM_WEAPON_BAR_PREF_SET0 + s, 1);
    m_inventory = ItemCliCreateInventory(kAgent, 0);
    m_parent = Parent("hud", 0, 0, 1024, 768);
  }
  void TearDown() override {
    if (m_bar) FrameDestroy(m_bar);
    Update();
    g_session = false;
    g_gmItemFakesEngaged = false;
    g_gmFakeActionKeyHeld = false;
    GmInputFakeReset();
    ItemCliReset();
    UiIconShutdown();
    for (uint32_t s = 0; s < GM_WEAPON_BAR_SETS; ++s) PrefSetFlag(GM_WEAPON_BAR_PREF_SET0 + s, 1);
    UiCtlFixture::TearDown();
  }
  static void MakeItem(uint32_t id) {
    ItemCliGeneral({id, kItemFile, 2, 0, 0, 0, 0, 0, 0});
    const std::u16string name = TextEncode(37000);
    ItemCliDetail(ItemCliFindItem(id), 0, 1, name.c_str(), 0, nullptr);
  }
  void Bar(float w = 208, float h = 52) {
    m_bar = FrameCreate(m_parent, 0, 113, GmWeaponBarProc, 0, u"WeaponBar");
    FrameSetRect(m_bar, {10, 10}, {w, h});
    Update();
  }
  FrameId Slot(uint32_t set) const {
    return FrameGetChild(m_bar, GM_WEAPON_BAR_SLOT_CODE + int32_t(set));
  }
  void Click(uint32_t set) {
    FrameMsgMouse mouse{FRAME_MOUSE_BUTTON_LEFT, 0, 20, 20, 1, 1, 0};
    Send(Slot(set), FRAME_MSG_MOUSE_DOWN, &mouse);
  }
  // A message of the frame system itself, as it delivers it.
  static void Send(FrameId frame, uint32_t msg, void* param) {
    CMsg::Lookup(frame)->msg.Send(msg, param, nullptr);
  }
  void Cycle(uint32_t next) { FrameSendMessage(m_bar, GM_WEAPON_BAR_MSG_CYCLE, &next, nullptr); }
  void Select(uint32_t set) { FrameSendMessage(m_bar, GM_WEAPON_BAR_MSG_SELECT, &set, nullptr); }
  // The item client's answer: 0x100000E7 comes with its new active set.
  void Answer(uint32_t notice, uint32_t set) {
    if (notice == ITEM_NOTICE_CURRENT_SET) m_inventory->currentSet = set;
    ItemNoticeBagSlot record{kAgent, set};
    FrameBroadcast(notice, &record, nullptr);
  }
  std::vector<std::string> Sent() {
    std::vector<std::string> sent;
    sent.swap(g_sent);
    for (const std::string& call : GmInputFakeTake())
      if (call == "send.dropbundle") sent.push_back("drop bundle");
    return sent;
  }

  ItemClient::CInventory* m_inventory = nullptr;
  FrameId m_parent = 0;
  FrameId m_bar = 0;
};

TEST(GmWeaponBarGrid, FitTable) {
  struct Case {
    float w, h;
    uint32_t columns, rows;
    float cell;
  };
  const Case cases[] = {
      {200, 100, 2, 2, 100 / 1.75f},  // 2:1 lies nearest to 1
      {300, 100, 4, 1, 300 / 3.25f},  // 3:1 nearest to 4
      {400, 0, 4, 1, 0},              // no height
      {100, 200, 1, 4, 200 / 3.25f},  // 1:2 nearest to 0.25
      {130, 100, 2, 2, 100 / 1.75f},  // 1.3 nearest to 1
      {325, 100, 4, 1, 100},          // 3.25: 4 lies nearer than 1; 325 / 3.25
  };
  for (const Case& c : cases) {
    const GmWeaponBarGrid g = GmWeaponBarGridFit(c.w, c.h);
    EXPECT_EQ(g.columns, c.columns) << c.w << " x " << c.h;
    EXPECT_EQ(g.rows, c.rows) << c.w << " x " << c.h;
    EXPECT_FLOAT_EQ(g.cell, c.cell) << c.w << " x " << c.h;
  }
  // A tie goes to the first: 2.5 lies 1.5 from both 1 and 4.
  EXPECT_EQ(GmWeaponBarGridFit(250, 100).columns, 2u);
}

TEST(GmWeaponBarGrid, KeyCellTable) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {32, 10}, {43, 21}, {48, 9}, {95, 9}, {49, 0}, {57, 8}, {96, 0}, {104, 8},
      {31, 24}, {44, 24}, {58, 24}, {105, 24}, {117, 24}, {0, 24}};
  for (const auto& [key, cell] : cases) EXPECT_EQ(GmWeaponSlotKeyCell(key), cell) << key;
  EXPECT_EQ(GmWeaponSlotAlpha(0.75f), 0u);
  EXPECT_EQ(GmWeaponSlotAlpha(1.0f), 255u);
  EXPECT_EQ(GmWeaponSlotAlpha(0.875f), 128u);  // 127.5 rounds up
}

TEST_F(GmWeaponBarTest, SlotsFollowTheFlagPreferences) {
  PrefSetFlag(GM_WEAPON_BAR_PREF_SET0 + 1, 0);
  Bar();
  EXPECT_TRUE(Slot(0));
  EXPECT_FALSE(Slot(1));
  ASSERT_TRUE(Slot(3));
  EXPECT_EQ(FrameGetChild(m_bar, GM_WEAPON_BAR_SLOT_CODE + 3), Slot(3));
  // The present slots fill the grid in set order: the third (set 3) is the
  // third cell of the row.
  Vec2 pos, size, parent;
  FrameGetGeometry(Slot(3), &pos, &size, &parent, nullptr);
  EXPECT_FLOAT_EQ(pos.x, 2 * 0.75f * 52);
  EXPECT_FLOAT_EQ(size.x, 52);
  PrefSetFlag(GM_WEAPON_BAR_PREF_SET0 + 1, 1);
  Update();
  EXPECT_TRUE(Slot(1));
  PrefSetFlag(GM_WEAPON_BAR_PREF_SET0 + 0, 0);
  Update();
  EXPECT_FALSE(Slot(0));
}

TEST_F(GmWeaponBarTest, ClickAsksForTheSetAndWaitsForTheAnswer) {
  Bar();
  Click(2);
  EXPECT_EQ(Sent(), std::vector<std::string>{"set 2"});
  // Pending: clicks on other slots do nothing.
  Click(1);
  Select(3);
  EXPECT_TRUE(Sent().empty());
  // The answer for the pending set makes it current; the next click on it
  // drops a carried bundle instead of switching.
  Answer(ITEM_NOTICE_CURRENT_SET, 2);
  Click(2);
  EXPECT_EQ(Sent(), std::vector<std::string>{"drop bundle"});
  // 0x100000E8 clears a pending set.
  Click(0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"set 0"});
  Answer(ITEM_NOTICE_VALUE_E8, 0);
  Click(1);
  EXPECT_EQ(Sent(), std::vector<std::string>{"set 1"});
}

TEST_F(GmWeaponBarTest, SelectingTheActiveSetDropsABundle) {
  Bar();
  Select(0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"drop bundle"});
  // A set whose preference is off is not selected.
  PrefSetFlag(GM_WEAPON_BAR_PREF_SET0 + 3, 0);
  Select(3);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(GmWeaponBarTest, HeldShowKeyAnnouncesTheSetsItems) {
  MakeItem(40);
  MakeItem(41);
  ItemCliSetEquipSet(m_inventory, 1, ItemCliFindItem(40), ItemCliFindItem(41));
  Bar();
  g_keyHeld = true;
  Select(1);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"set 1", "announce 40 41"}));
  Answer(ITEM_NOTICE_VALUE_E8, 0);
  // A set without items announces nothing.
  Select(2);
  EXPECT_EQ(Sent(), std::vector<std::string>{"set 2"});
}

TEST_F(GmWeaponBarTest, CycleSkipsSetsThatAreOffAndStaysWhenNoneOther) {
  PrefSetFlag(GM_WEAPON_BAR_PREF_SET0 + 1, 0);
  Bar();
  Cycle(1);
  EXPECT_EQ(Sent(), std::vector<std::string>{"set 2"});
  Answer(ITEM_NOTICE_CURRENT_SET, 2);
  Cycle(0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"set 0"});
  Answer(ITEM_NOTICE_CURRENT_SET, 0);
  Cycle(0);  // backwards from 0: 3
  EXPECT_EQ(Sent(), std::vector<std::string>{"set 3"});
  Answer(ITEM_NOTICE_CURRENT_SET, 3);
  for (uint32_t s = 0; s < 3; ++s) PrefSetFlag(GM_WEAPON_BAR_PREF_SET0 + s, 0);
  Cycle(1);
  Cycle(0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(GmWeaponBarTest, ActiveSetBeyondTheFourStartsTheCycleAtZero) {
  m_inventory->currentSet = 4;
  Bar();
  Cycle(1);
  EXPECT_EQ(Sent(), std::vector<std::string>{"set 1"});
  Answer(ITEM_NOTICE_VALUE_E8, 0);
  Cycle(0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"set 3"});
}

TEST_F(GmWeaponBarTest, ItemChangedRenewsTheSlotAndAShakeChangesNothing) {
  MakeItem(40);
  ItemCliSetEquipSet(m_inventory, 1, ItemCliFindItem(40), nullptr);
  Bar();
  const HGrModel before = LayerModel(Slot(1), 4, 0);
  ASSERT_TRUE(before);
  const HGrModel other = LayerModel(Slot(2), 4, 0);
  // The shake notice: its first word is a float, never an item.
  const float shake[3] = {16.0f, 0.25f, 0.0f};
  FrameBroadcast(0x10000072, const_cast<float*>(shake), nullptr);
  ItemNoticeWords changed{{40}};
  Update();
  EXPECT_EQ(LayerModel(Slot(1), 4, 0), before);
  FrameBroadcast(GM_WEAPON_SLOT_NOTICE_ITEM_CHANGED, &changed, nullptr);
  Update();
  EXPECT_NE(LayerModel(Slot(1), 4, 0), before);
  EXPECT_EQ(LayerModel(Slot(2), 4, 0), other);
}

TEST_F(GmWeaponBarTest, ActiveSlotGrowsAndTheHitTestFollowsItsScale) {
  Bar();
  const auto hit = [&](uint32_t set, float x, float y) {
    uint32_t result = 7;
    FrameMsgHitTest msg{{x, y}, 52, 52, &result};
    Send(Slot(set), FRAME_MSG_HIT_TEST_CLIENT, &msg);
    return result;
  };
  // Set 0 is active at full size; set 1 at 0.75 leaves 6.5 units round it.
  EXPECT_EQ(hit(0, 3, 3), 1u);
  EXPECT_EQ(hit(1, 3, 3), 0u);
  EXPECT_EQ(hit(1, 7, 7), 1u);
  EXPECT_EQ(hit(1, 45, 45), 1u);
  EXPECT_EQ(hit(1, 46, 46), 0u);
  // Switching grows set 1 at 2 per second and shrinks set 0.
  Click(1);
  Answer(ITEM_NOTICE_CURRENT_SET, 1);
  const auto tick = [](float dt) {
    FrameMsgTick msg{dt, dt};
    CMsg::Broadcast(FRAME_MSG_TICK, &msg, nullptr);
  };
  tick(0.1f);  // 0.95 and 0.8: 1.3 units round set 1, 5.2 round set 0
  EXPECT_EQ(hit(1, 3, 3), 1u);
  EXPECT_EQ(hit(1, 1, 1), 0u);
  EXPECT_EQ(hit(0, 4, 4), 0u);
  EXPECT_EQ(hit(0, 6, 6), 1u);
  tick(0.1f);
  tick(0.1f);
  EXPECT_EQ(hit(1, 1, 1), 1u);
  EXPECT_EQ(hit(0, 3, 3), 0u);
}

TEST_F(GmWeaponBarTest, DroppedWeaponEquipsOrSelects) {
  MakeItem(40);
  Bar();
  const uint32_t item = 40;
  const auto drag = [&](uint32_t set, uint32_t msg) {
    int32_t result = 0;
    FrameMsgDrag record{10, 10, GM_WEAPON_SLOT_DRAG_ITEM, &item, 0, &result, 0, 0};
    Send(Slot(set), msg, &record);
    return result;
  };
  EXPECT_EQ(drag(1, FRAME_MSG_DRAG_OVER), GM_WEAPON_SLOT_DROP_EQUIP);
  g_equipMask = 4;  // not a weapon or off-hand item
  EXPECT_EQ(drag(1, FRAME_MSG_DRAG_OVER), 0);
  g_equipMask = 2;
  g_canEquip = false;
  EXPECT_EQ(drag(1, FRAME_MSG_DRAG_OVER), 0);
  g_canEquip = true;
  // On an inactive slot the drop selects its set.
  drag(1, FRAME_MSG_DRAG_DROP);
  EXPECT_EQ(Sent(), std::vector<std::string>{"set 1"});
  // On the active slot (set 0 again once the server refused the switch) it
  // asks for the item to be equipped: {item, agent}.
  Answer(ITEM_NOTICE_VALUE_E8, 0);
  const FrameId listener = FrameCreate(m_parent, 0, 77, RecordEquip, 0, nullptr);
  FrameRegisterMessage(listener, GM_WEAPON_SLOT_NOTICE_EQUIP);
  drag(0, FRAME_MSG_DRAG_DROP);
  EXPECT_TRUE(Sent().empty());
  ASSERT_EQ(g_equipped.size(), 1u);
  EXPECT_EQ(g_equipped[0], 40u);
  // Something not a weapon is neither selected nor equipped.
  g_equipMask = 4;
  drag(2, FRAME_MSG_DRAG_DROP);
  drag(0, FRAME_MSG_DRAG_DROP);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(g_equipped.size(), 1u);
}

// A dragged item the server sent without its detail (the item client keeps
// its general data only) is no weapon to the slots: neither taken nor
// dropped, and the client goes on.
TEST_F(GmWeaponBarTest, DraggedItemWithoutDetailIsNotTaken) {
  ItemCliGeneral({42, kItemFile, 2, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(ItemCliValidate(42));
  ASSERT_FALSE(ItemCliHasDetail(42));
  Bar();
  g_realItems = true;
  const FrameId listener = FrameCreate(m_parent, 0, 77, RecordEquip, 0, nullptr);
  FrameRegisterMessage(listener, GM_WEAPON_SLOT_NOTICE_EQUIP);
  const uint32_t item = 42;
  for (uint32_t set : {0u, 1u}) {
    int32_t result = 0;
    FrameMsgDrag over{10, 10, GM_WEAPON_SLOT_DRAG_ITEM, &item, 0, &result, 0, 0};
    Send(Slot(set), FRAME_MSG_DRAG_OVER, &over);
    EXPECT_EQ(result, 0) << set;
    FrameMsgDrag drop{10, 10, GM_WEAPON_SLOT_DRAG_ITEM, &item, 0, &result, 0, 0};
    Send(Slot(set), FRAME_MSG_DRAG_DROP, &drop);
  }
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(g_equipped.empty());
}

// The bar's art lives from its creation to its destruction: a second bar made
// and destroyed leaves the handle count where it found it.
TEST_F(GmWeaponBarTest, DestroyedBarReleasesItsArt) {
  Bar();
  FrameDestroy(m_bar);
  m_bar = 0;
  Update();
  const uint32_t handles = HandleLiveCount();
  Bar();
  EXPECT_GT(HandleLiveCount(), handles);
  FrameDestroy(m_bar);
  m_bar = 0;
  Update();
  EXPECT_EQ(HandleLiveCount(), handles);
}

}  // namespace
