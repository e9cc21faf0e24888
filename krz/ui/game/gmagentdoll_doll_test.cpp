// The agent doll: its display flags, what it tells the character doll for
// the background, the equipment notices and the drops of items and gold.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclistats.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmagentdoll.h"
#include "krz/ui/game/gmdoll.h"
#include "krz/ui/game/gmitemhelpers.h"

namespace {

// The messages the character doll got, as "<id> <words...>".
std::vector<std::string> g_dollMessages;
std::vector<std::vector<uint32_t>> g_equipNotices;

uintptr_t DollRecorderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < DOLL_MSG_EX) {
    std::string line = std::to_string(hdr->msgId);
    const auto word = [&](uint32_t w) { line += " " + std::to_string(w); };
    switch (hdr->msgId) {
      case DOLL_MSG_SET_ITEM_SLOT: {
        const auto* r = static_cast<const GmDollItemSlot*>(param);
        word(r->item), word(r->slot);
        break;
      }
      case DOLL_MSG_SET_DISPLAY_FLAGS:
        word(static_cast<const GmDollDisplayFlags*>(param)->set);
        break;
      case DOLL_MSG_SET_APPEARANCE:
      case DOLL_MSG_SET_PART_MASK:
        word(uint32_t(reinterpret_cast<uintptr_t>(param)));
        break;
      case DOLL_MSG_SET_BACKGROUND:
        word(static_cast<const GmDollBackground*>(param)->color);
        break;
      case DOLL_MSG_SET_TEAM_RECORD:
        word(param ? static_cast<const uint32_t*>(param)[0] : 0xFFFFFFFFu);
        break;
      default:
        break;
    }
    g_dollMessages.push_back(line);
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t ListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == GM_AGENT_DOLL_NOTICE_EQUIP) {
    const auto* words = static_cast<const uint32_t*>(param);
    g_equipNotices.push_back({words[0], words[1]});
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// The first item type whose equipment mask passes the test.
template <class Test>
uint32_t FindType(Test test) {
  for (uint32_t type = 1; type < 46; ++type)
    if (test(ItemCliTypeGetEquipMask(type))) return type;
  return 0;
}

class GmAgentDollTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // The composite data of the test player: the agent doll's own doll makes
    // the player's composite from it (its part files are never written, so
    // nothing loads and nothing draws).
    const std::vector<uint8_t> bytes = CpsTestBuild(CpsTestPlayerData(0x7300, 0x7310));
    ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
    g_dollMessages.clear();
    g_equipNotices.clear();
    m_listener = FrameCreate(0, FRAME_STYLE_HIDDEN, 90, ListenerProc, 0, nullptr);
    FrameRegisterMessage(m_listener, GM_AGENT_DOLL_NOTICE_EQUIP);
  }
  void TearDown() override {
    MissionCliGetContext()->playerId = 0;
    MissionCliGetContext()->map = 0;
    ItemCliReset();
    CharCliContextReset();
    UiCtlFixture::TearDown();
    CompositeDataFree();
  }
  FrameId Make(uint32_t styles = 0) {
    m_doll = Ctl("agentdoll", GmAgentDollProc, styles, 0, 0, 0, 100, 150);
    FrameAddClass(FrameGetChild(m_doll, GM_AGENT_DOLL_CHILD_DOLL), DollRecorderProc,
                  CLASS_FLAG_DISPATCHABLE);
    return m_doll;
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(g_dollMessages);
    return out;
  }
  // Hero 5 as agent 70 with inventory 70 of the item client.
  static void MakeHero() {
    CharHeroMsgData data{};
    data.name = u"Aide";
    CharCliHeroDataAdd(5, data);
    CharCliHeroActivate(5, 70, 70, 0);
    ItemCliCreateInventory(70, 1);
  }
  // An item with its detail, in no bag.
  static void MakeItem(uint32_t item, uint32_t type) {
    ASSERT_FALSE(ItemCliGeneral(ItemGeneral{item, 300, type, 0, 0, 0, 0, 0, 0}));
    ItemCliDetail(ItemCliFindItem(item), 0, 1, TextEncode(1), 0, nullptr);
  }
  int32_t Query(uint32_t kind, uint32_t item) {
    int32_t result = 0;
    FrameMsgDrag drag{10, 10, kind, &item, 0, &result, 0, 0};
    CMsg::Lookup(m_doll)->msg.Send(FRAME_MSG_DRAG_OVER, &drag, nullptr);
    return result;
  }
  void Drop(uint32_t item) {
    int32_t result = 0;
    FrameMsgDrag drag{10, 10, GM_AGENT_DOLL_DRAG_ITEM, &item, 0, &result, 0, 0};
    CMsg::Lookup(m_doll)->msg.Send(FRAME_MSG_DRAG_DROP, &drag, nullptr);
  }

  FrameId m_doll = 0;
  FrameId m_listener = 0;
};

TEST_F(GmAgentDollTest, DisplayFlagsTable) {
  struct Case {
    bool controlled;
    uint32_t mapKind, visibility, mapFlags;
    bool record;
    uint32_t flags;
  } cases[] = {
      // Only the controlled character hides anything.
      {false, 1, 0, 0, false, 0x0},
      {false, 1, 0, 0, true, 0xC},
      // Outposts read bits 0x2, 0x8, 0x20, 0x80 of the visibility word.
      {true, 0, 0, 0, false, 0xF},
      {true, 0, 0xAA, 0, false, 0x0},
      {true, 0, 0x55, 0, false, 0xF},
      {true, 0, 0x08, 0, false, 0xD},
      // Game maps read bits 0x1, 0x4, 0x10, 0x40.
      {true, 1, 0x55, 0, false, 0x0},
      {true, 1, 0x04, 0, false, 0xD},
      {true, 1, 0xAA, 0, false, 0xF},
      // Map flag 0x40000 hides the slots of bits 4 and 8, unless 0x40000000.
      {true, 1, 0x55, 0x40000, false, 0xC},
      {true, 1, 0x55, 0x40040000, false, 0x0},
      {true, 0, 0xAA, 0x40000, false, 0x0},
      // Other map kinds hide nothing.
      {true, 2, 0, 0x40000, false, 0x0},
      // A team colour record keeps the team colour and hides the cape's slots.
      {true, 1, 0, 0, true, 0xE},
      {true, 1, 0x55, 0, true, 0xC},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GmAgentDollDisplayFlags(c.controlled, c.mapKind, c.visibility, c.mapFlags, c.record),
              c.flags)
        << c.controlled << " " << c.mapKind << " " << c.visibility << " " << c.mapFlags << " "
        << c.record;
}

TEST_F(GmAgentDollTest, DollsOwnMessageIsFatal) {
  Make();
  const GmDollComposite none{nullptr};
  EXPECT_EXIT(FrameSendMessage(m_doll, DOLL_MSG_SHOW_COMPOSITE, const_cast<GmDollComposite*>(&none),
                               nullptr),
              testing::ExitedWithCode(1), "");
}

TEST_F(GmAgentDollTest, BackgroundWithoutAgentShowsTheDefaultLookHidden) {
  Make(AGENT_DOLL_STYLE_ENABLE_BACKGROUND);
  Take();
  const GmDollBackground background{0xFF102030u, 1};
  FrameSendMessage(m_doll, GM_AGENT_DOLL_MSG_SET_BACKGROUND, const_cast<GmDollBackground*>(&background),
                   nullptr);
  EXPECT_EQ(Take(), (std::vector<std::string>{
                        "72 " + std::to_string(0xFF102030u),
                        "71 " + std::to_string(CharCliAppearanceEncodeSlot(3, 1)),
                        "73 " + std::to_string(0xFFFFFFFFu),
                    }));
  EXPECT_FALSE(FrameIsShown(FrameGetChild(m_doll, GM_AGENT_DOLL_CHILD_DOLL)));
  EXPECT_TRUE(FrameTestStyles(FrameGetChild(m_doll, GM_AGENT_DOLL_CHILD_DOLL), DOLL_STYLE_BACKGROUND));
  // Without the style the message is a caller's error.
  const FrameId plain = Ctl("plain", GmAgentDollProc, 0, 0, 0, 0, 100, 150);
  EXPECT_FALSE(FrameTestStyles(FrameGetChild(plain, GM_AGENT_DOLL_CHILD_DOLL), DOLL_STYLE_BACKGROUND));
  EXPECT_EXIT(FrameSendMessage(plain, GM_AGENT_DOLL_MSG_SET_BACKGROUND,
                               const_cast<GmDollBackground*>(&background), nullptr),
              testing::ExitedWithCode(1), "");
}

TEST_F(GmAgentDollTest, SettingAnAgentEmptiesTheSlotsAndDressesIt) {
  MakeHero();
  Make();
  FrameSendMessage(m_doll, GM_AGENT_DOLL_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{70}),
                   nullptr);
  EXPECT_TRUE(FrameIsShown(FrameGetChild(m_doll, GM_AGENT_DOLL_CHILD_DOLL)));
  const std::vector<std::string> messages = Take();
  // The nine slots emptied first, then the cape (none) and the display flags
  // (a hero: none), then the inventory's nine slots (all empty).
  ASSERT_GE(messages.size(), 9u + 2u + 9u);
  for (uint32_t slot = 0; slot < 9; ++slot) EXPECT_EQ(messages[slot], "76 0 " + std::to_string(slot));
  EXPECT_NE(std::find(messages.begin(), messages.end(), "79 " + std::to_string(0xFFFFFFFFu)),
            messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), "81 0"), messages.end());
  // The same agent again changes nothing.
  FrameSendMessage(m_doll, GM_AGENT_DOLL_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{70}),
                   nullptr);
  EXPECT_TRUE(Take().empty());
  // A team colour record keeps the team colour and hides the cape's slots.
  const uint32_t cape[7] = {0x35, 1, 2, 3, 4, 5, 6};
  FrameSendMessage(m_doll, GM_AGENT_DOLL_MSG_SET_TEAM_RECORD, const_cast<uint32_t*>(cape), nullptr);
  EXPECT_EQ(Take(), (std::vector<std::string>{"79 53", "81 12"}));
  // No agent: the doll hidden.
  FrameSendMessage(m_doll, GM_AGENT_DOLL_MSG_SET_AGENT, nullptr, nullptr);
  EXPECT_FALSE(FrameIsShown(FrameGetChild(m_doll, GM_AGENT_DOLL_CHILD_DOLL)));
}

// The equipment notices carry the item client's records {agent, item, slot,
// shown} and {agent, item, slot}: only the doll's agent's, only its nine
// slots (a slot of the server's bag beyond them is logged and ignored).
TEST_F(GmAgentDollTest, EquipmentNoticesDressOnlyItsAgentsNineSlots) {
  MakeHero();
  Make();
  FrameSendMessage(m_doll, GM_AGENT_DOLL_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{70}),
                   nullptr);
  Take();
  for (uint32_t slot = 0; slot < 9; ++slot) {
    ItemNoticeSlot shown{70, 500 + slot, slot, 1};
    FrameBroadcast(ITEM_NOTICE_EQUIPPED, &shown, nullptr);
  }
  std::vector<std::string> expected;
  for (uint32_t slot = 0; slot < 9; ++slot)
    expected.push_back("76 " + std::to_string(500 + slot) + " " + std::to_string(slot));
  EXPECT_EQ(Take(), expected);
  // Not shown: the slot emptied.
  ItemNoticeSlot hidden{70, 600, 2, 0};
  FrameBroadcast(ITEM_NOTICE_EQUIPPED, &hidden, nullptr);
  EXPECT_EQ(Take(), std::vector<std::string>{"76 0 2"});
  // Another agent's, and slots 9 and beyond: nothing.
  ItemNoticeSlot other{71, 601, 3, 1};
  FrameBroadcast(ITEM_NOTICE_EQUIPPED, &other, nullptr);
  for (uint32_t slot : {9u, 21u, 0xFFFFFFFFu}) {
    ItemNoticeSlot far{70, 602, slot, 1};
    FrameBroadcast(ITEM_NOTICE_EQUIPPED, &far, nullptr);
    ItemNoticeBag off{70, 602, slot};
    FrameBroadcast(ITEM_NOTICE_UNEQUIPPED, &off, nullptr);
  }
  EXPECT_TRUE(Take().empty());
  ItemNoticeBag off{70, 504, 4};
  FrameBroadcast(ITEM_NOTICE_UNEQUIPPED, &off, nullptr);
  ItemNoticeBag otherOff{71, 504, 4};
  FrameBroadcast(ITEM_NOTICE_UNEQUIPPED, &otherOff, nullptr);
  EXPECT_EQ(Take(), std::vector<std::string>{"76 0 4"});
}

TEST_F(GmAgentDollTest, HeroRefusesArmourAndTakesAWeapon) {
  const uint32_t weaponType = FindType([](uint32_t mask) { return mask && !(mask & ~3u); });
  const uint32_t armourType = FindType([](uint32_t mask) { return GmItemEquipMaskIsArmor(mask); });
  ASSERT_NE(weaponType, 0u);
  ASSERT_NE(armourType, 0u);
  MakeHero();
  MakeItem(801, weaponType);
  MakeItem(802, armourType);
  Make();
  // Without an agent nothing is taken.
  EXPECT_EQ(Query(GM_AGENT_DOLL_DRAG_ITEM, 801), 0);
  FrameSendMessage(m_doll, GM_AGENT_DOLL_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{70}),
                   nullptr);
  EXPECT_EQ(Query(GM_AGENT_DOLL_DRAG_ITEM, 801), int32_t(GM_AGENT_DOLL_DROP_EQUIP));
  EXPECT_EQ(Query(GM_AGENT_DOLL_DRAG_ITEM, 802), 0);
  // An item the client does not know, and gold over a hero: refused.
  EXPECT_EQ(Query(GM_AGENT_DOLL_DRAG_ITEM, 999), 0);
  EXPECT_EQ(Query(GM_AGENT_DOLL_DRAG_GOLD, 0), 0);
  Drop(802);
  EXPECT_TRUE(g_equipNotices.empty());
  Drop(801);
  EXPECT_EQ(g_equipNotices, (std::vector<std::vector<uint32_t>>{{801, 70}}));
}

// The controlled character (the local player's agent) wears the display
// flags of its visibility word, renewed by the character client's notice.
TEST_F(GmAgentDollTest, ControlledCharacterWearsItsDisplayFlags) {
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  CharCliPlayerSet(4, 7, data, TextEncode(1));
  MissionCliGetContext()->playerId = 4;
  MissionCliGetContext()->map = 0;
  CharCliStatsVisSet(0x2, 0xFF);
  Make();
  FrameSendMessage(m_doll, GM_AGENT_DOLL_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{7}),
                   nullptr);
  const std::vector<std::string> messages = Take();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "81 14"), messages.end());
  // Storage gold over the own doll: nothing can be withdrawn yet.
  EXPECT_EQ(Query(GM_AGENT_DOLL_DRAG_GOLD, 0), 0);
  CharCliStatsVisSet(0x0A, 0xFF);
  CharNoticeStatsVis notice{0xFF, 0x0A};
  FrameBroadcast(CHAR_NOTICE_STATS_VIS, &notice, nullptr);
  const std::vector<std::string> renewed = Take();
  ASSERT_FALSE(renewed.empty());
  EXPECT_EQ(renewed.back(), "81 12");
}

TEST_F(GmAgentDollTest, DollNotificationsReachTheParentRenumbered) {
  Make();
  Notes();
  const FrameId doll = FrameGetChild(m_doll, GM_AGENT_DOLL_CHILD_DOLL);
  FrameNotifyParent(doll, DOLL_NOTIFY_MOUSE_DOWN, 3, 0);
  FrameNotifyParent(doll, DOLL_NOTIFY_MOUSE_OVER, 1, 0);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"8 0 3", "9 0 1"}));
}

TEST_F(GmAgentDollTest, HighlightBordersOnTheirLayers) {
  Make();
  FrameSendMessage(m_doll, GM_AGENT_DOLL_MSG_SELECT_HIGHLIGHT, reinterpret_cast<void*>(uintptr_t{1}),
                   nullptr);
  const FrameId highlight = FrameGetChild(m_doll, GM_AGENT_DOLL_CHILD_HIGHLIGHT);
  ASSERT_TRUE(highlight);
  Step();
  EXPECT_GT(LayerCount(highlight, GM_AGENT_DOLL_HIGHLIGHT_LAYER_SELECT), 0u);
  EXPECT_EQ(LayerCount(highlight, GM_AGENT_DOLL_HIGHLIGHT_LAYER_DRAG), 0u);
  FrameSendMessage(m_doll, GM_AGENT_DOLL_MSG_DRAG_HIGHLIGHT, reinterpret_cast<void*>(uintptr_t{1}),
                   nullptr);
  FrameSendMessage(m_doll, GM_AGENT_DOLL_MSG_SELECT_HIGHLIGHT, nullptr, nullptr);
  Step();
  EXPECT_EQ(LayerCount(highlight, GM_AGENT_DOLL_HIGHLIGHT_LAYER_SELECT), 0u);
  EXPECT_GT(LayerCount(highlight, GM_AGENT_DOLL_HIGHLIGHT_LAYER_DRAG), 0u);
}

}  // namespace
