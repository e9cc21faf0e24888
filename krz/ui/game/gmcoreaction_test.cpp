// The core actions over a world of agent views with the player's own
// controlled character: the offered list and the default of a target as one
// table (agent type, death, allegiance, player character, outpost, invitable,
// the weapon's attack bit, a bundle, observing, the character itself, the
// character dead); each world action performed with and without the action
// key and the suppress flag, its request read back from the test connection;
// the core action control's menu (texts, the observer's disabled entry, the
// choice, the refill on a new target) and an agent that lost its view; the
// agent status control's action menu at its left.
#include "krz/ui/game/gmcoreaction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/map/mapapi.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charagents.h"
#include "krz/char/testlib/charwire.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictldropmenu.h"
#include "krz/ui/game/gmagentstatus.h"
#include "krz/ui/game/gmwalk.h"
#include "krz/ui/game/testlib/gminputfakes.h"
#include "krz/ui/game/testlib/gmitemsplitfakes.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kPlainAgentDef = 8;
int g_plainAgent;
void IgnoreAgentNotice(const AgentNotice*) {}
void PlainAgentFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance,
                       float*, uint32_t*) {
  *callback = IgnoreAgentNotice;
  *instance = &g_plainAgent;
}

// The trade notice as the game view hears it.
Lines g_heard;
uintptr_t ListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == GM_CORE_ACTION_NOTICE_TRADE && param) {
    g_heard.push_back("trade " + std::to_string(*static_cast<const uint32_t*>(param)));
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// The character requests as "id word ...", in the widths they are sent with.
Lines Decode(const std::vector<uint8_t>& bytes) {
  struct Shape {
    uint32_t id;
    std::vector<unsigned> widths;
  };
  const Shape shapes[] = {{33, {1, 4}}, {36, {4, 1}}, {49, {4}},       {55, {4, 1}},
                          {60, {4, 4, 4}}, {61, {4, 1}}, {69, {4, 4, 4}}, {79, {4, 1}},
                          {191, {4, 4}}};
  Lines out;
  size_t at = 0;
  while (at + 2 <= bytes.size()) {
    const uint32_t id = bytes[at] | bytes[at + 1] << 8;
    at += 2;
    const Shape* shape = nullptr;
    for (const Shape& s : shapes)
      if (s.id == id) shape = &s;
    if (!shape) {
      out.push_back("? " + std::to_string(id));
      break;
    }
    std::string line = std::to_string(id);
    for (unsigned w : shape->widths) {
      uint32_t v = 0;
      for (unsigned b = 0; b < w && at + b < bytes.size(); ++b) v |= uint32_t(bytes[at + b]) << (8 * b);
      at += w;
      line += " " + std::to_string(v);
    }
    out.push_back(line);
  }
  return out;
}

constexpr uint32_t kMapId = 7;
constexpr uint32_t kOwnPlayer = 4, kOtherPlayer = 8;
// The controlled character, a monster, an invitable one, another player's
// character, a gadget, an item on the ground, an agent without a view.
constexpr uint32_t kMe = 30, kFoe = 40, kInvitable = 41, kPlayerChar = 42, kGadget = 43,
                   kGroundItem = 44, kNoView = 45;
constexpr uint32_t kWeapon = 900, kEquipBag = 901;
constexpr float kGadgetX = 430, kGadgetY = 55;

class GmCoreActionTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LogMsgOnceForgetForTest();
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    SetMap(1);
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    AgentDefRegister(kPlainAgentDef, PlainAgentFactory);
    AgentDefRegister(KRZ_AGENTDEF_CHAR, CharCliCharacterCreate);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldRect(rect);
    AvResetForMap();
    const std::vector<uint8_t> composites = CpsTestBuild(CpsTestPlayerData(0x7200, 0x7210));
    ASSERT_TRUE(CompositeDataParse(composites.data(), unsigned(composites.size())));
    const uint32_t plain[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0, 0, 0, 5};
    const uint32_t invitable[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0x10, 0, 0, 5};
    CharCliClassSetData(1, plain, u"plain");
    CharCliClassSetData(2, invitable, u"invitable");
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kOtherPlayer, kPlayerChar, data, u"Ann");
    MissionCliGetContext()->playerId = kOwnPlayer;
    // The player's own character, controlled.
    CharCliGetContext()->localPlayerId = kOwnPlayer;
    CharCliPlayerSet(kOwnPlayer, kMe, data, u"Me");
    CharTestCreateAgent(kMe, KRZ_AGENTDEF_CHAR, CHAR_CLASS_PLAYER_BASE + kOwnPlayer, 0, 100, 100);
    ASSERT_EQ(CharCliAgentGetControlled(), kMe);
    ASSERT_TRUE(AvHasCharData(kMe));
    CharTestCreateAgent(kFoe, kPlainAgentDef, 0, MakeTag("foe1"), 200, 0);
    AvCreateChar(kFoe, CHAR_CLASS_MONSTER_BASE + 1);
    CharTestCreateAgent(kInvitable, kPlainAgentDef, 0, MakeTag("foe1"), 300, 0);
    AvCreateChar(kInvitable, CHAR_CLASS_MONSTER_BASE + 2);
    CharTestCreateAgent(kPlayerChar, kPlainAgentDef, 0, MakeTag("foe1"), 400, 0);
    AvCreatePlayerChar(kPlayerChar, CHAR_CLASS_MONSTER_BASE + 1, kOtherPlayer);
    CharTestCreateAgent(kGadget, kPlainAgentDef, 0, 0, kGadgetX, kGadgetY);
    AvCreateGadget(kGadget, 1);
    CharTestCreateAgent(kGroundItem, kPlainAgentDef, 0, 0, 500, 0);
    AvCreateItem(kGroundItem, 77);
    AgentNotifyDeliver();
    Settle();
    // The player's inventory with the weapon in equipment slot 0.
    ItemClient::CInventory* inventory = ItemCliCreateInventory(kMe, 0);
    ItemClient::CBag* bag = ItemCliCreateBag(ITEM_BAG_EQUIP, ITEM_BAG_SLOTS, kEquipBag, 9, nullptr);
    ItemCliInstallBag(inventory, bag);
    ItemCliGeneral(ItemGeneral{kWeapon, 300, 2, 0, 0, 0, 0, 0, 0});
    ItemCliPlaceItem(ItemCliFindItem(kWeapon), bag, 0);
    m_wire = std::make_unique<CharWire>();
    m_owner = FrameCreate(Parent("owner", 0, 0, 1024, 768), 0, 1, ListenerProc, 0, u"Owner");
    FrameSetRect(m_owner, {0, 0}, {1024, 768});
    FrameRegisterMessage(m_owner, GM_CORE_ACTION_NOTICE_TRADE);
    g_heard.clear();
    GmInputFakeReset();
    g_gmItemFakesEngaged = true;
    g_gmFakeActionKeyHeld = false;
  }
  void TearDown() override {
    g_gmItemFakesEngaged = false;
    g_gmFakeActionKeyHeld = false;
    GmInputFakeReset();
    GmWalkDetach();
    GmWalkTestInitState();
    if (FrameIsValid(m_owner)) FrameDestroy(m_owner);
    m_wire.reset();
    ItemCliReset();
    AvSelectSetTarget(0);
    // The controlled character's object goes with its agent.
    AgentRemove(kMe);
    AgentNotifyDeliver();
    CharCliGetContext()->localPlayerId = 0;
    AvShutdown();
    AgentNotifyDeliver();
    for (AgentNotifyEntry& entry : AgentGetContext()->noticeRegistry)
      if (entry.callback) entry.callback = IgnoreAgentNotice;
    AgentRemoveAll(1);
    MapDestroy();
    CompositeDataFree();
    CharCliPlayerRemove(kOtherPlayer);
    CharCliPlayerRemove(kOwnPlayer);
    MissionCliContext* mission = MissionCliGetContext();
    mission->playerFlags = 0;
    mission->playerId = 0;
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }
  static void SetMap(uint32_t kind) {
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = kind;
    mission->mapId = mission->ownMapId = kMapId;
  }
  // The views take their queued changes.
  static void Settle() {
    for (int i = 0; i < 4; ++i) AvUpdate(0.1f);
  }
  static void SetDead(uint32_t agent, bool dead) {
    AvCharSetStatus(agent, dead ? 0x10 : 0);
    if (CCharacter* character = CharCliAgentGetChar(agent)) {
      character->m_status = dead ? (character->m_status | CHAR_STATUS_DEAD)
                                 : (character->m_status & ~CHAR_STATUS_DEAD);
    }
    Settle();
  }
  static void SetWeaponFlags(uint32_t flags) { ItemCliFindItem(kWeapon)->data.flags = flags; }
  static void SetBundle(bool carried) {
    CCharacter* me = CharCliAgentGetChar(kMe);
    me->m_weaponType = carried ? 6 : CHAR_WEAPON_NONE;
    me->m_equipment[0] = carried ? 950 : 0;
  }
  static Lines List(uint32_t agent) {
    TArray<uint32_t> list;
    GmCoreActionGetList(agent, &list);
    Lines out;
    for (unsigned i = 0; i < list.Count(); ++i) out.push_back(std::to_string(list.Data()[i]));
    return out;
  }
  Lines Sent() { return Decode(m_wire->Take()); }
  static Lines Heard() {
    Lines out;
    out.swap(g_heard);
    return out;
  }

  std::vector<uint8_t> m_maps;
  std::unique_ptr<CharWire> m_wire;
  FrameId m_owner = 0;
};

// The offered actions and the default, one row per target and state.
TEST_F(GmCoreActionTest, ListAndDefaultByTargetAndState) {
  struct Case {
    const char* what;
    uint32_t agent;
    uint32_t allegiance;  // 0: left as it is
    bool dead = false;
    uint32_t map = 1;
    bool weapon = false;  // the equipped item has the attack bit
    bool bundle = false;
    bool observing = false;
    bool meDead = false;
    Lines list;
    uint32_t def;  // 7: not asked (no view)
  };
  const Case cases[] = {
      // Nothing for an agent without a view or while observing.
      {"no view", kNoView, 0, false, 1, true, false, false, false, {}, 7},
      {"none", 0, 0, false, 1, true, false, false, false, {}, 7},
      {"observing", kFoe, 3, false, 1, true, false, true, false, {}, 0},
      // Only the call for the character itself or while it is dead.
      {"self", kMe, 0, false, 1, true, false, false, false, {"3"}, 1},
      {"controlled dead", kFoe, 3, false, 1, true, false, false, true, {"3"}, 0},
      // Gadgets, items and the other non-characters.
      {"gadget", kGadget, 0, false, 1, false, false, false, false, {"29", "25", "3"}, 5},
      {"item", kGroundItem, 0, false, 1, false, false, false, false, {"27", "25", "3"}, 3},
      // Hostile and attackable characters.
      {"hostile, weapon", kFoe, 3, false, 1, true, false, false, false, {"24", "25", "3"}, 0},
      {"allegiance 2, weapon", kFoe, 2, false, 1, true, false, false, false, {"24", "25", "3"}, 0},
      {"hostile, no attack bit", kFoe, 3, false, 1, false, false, false, false, {"25", "3"}, 1},
      {"hostile, bundle", kFoe, 3, false, 1, true, true, false, false, {"25", "3"}, 1},
      {"dead foe", kFoe, 3, true, 1, true, false, false, false, {"25", "3"}, 1},
      // NPCs and allies.
      {"allegiance 6", kFoe, 6, false, 1, false, false, false, false, {"26", "25", "3"}, 2},
      {"ally, game map", kFoe, 1, false, 1, false, false, false, false, {"25", "3"}, 1},
      {"ally, outpost, not invitable", kFoe, 4, false, 0, false, false, false, false, {"25", "3"}, 1},
      {"invitable, outpost", kInvitable, 5, false, 0, false, false, false, false, {"26", "25", "3"}, 2},
      {"invitable, game map", kInvitable, 1, false, 1, false, false, false, false, {"25", "3"}, 1},
      {"allegiance 7", kFoe, 7, false, 1, true, false, false, false, {"25", "3"}, 6},
      // Another player's character: trade is added unless hostile.
      {"friendly player, outpost", kPlayerChar, 1, false, 0, false, false, false, false,
       {"25", "28", "3"}, 1},
      {"hostile player", kPlayerChar, 3, false, 1, true, false, false, false, {"24", "25", "3"}, 0},
      {"dead player", kPlayerChar, 1, true, 1, false, false, false, false, {"25", "28", "3"}, 1},
      {"player, allegiance 7", kPlayerChar, 7, false, 1, false, false, false, false,
       {"25", "28", "3"}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMap(c.map);
    MissionCliGetContext()->playerFlags = c.observing ? uint32_t{MISSION_PLAYER_OBSERVER} : 0u;
    SetWeaponFlags(c.weapon ? 1u << 25 : 1u << 24);
    SetBundle(c.bundle);
    SetDead(kMe, c.meDead);
    if (c.allegiance) AvCharSetAllegiance(c.agent, c.allegiance);
    if (c.agent == kFoe || c.agent == kPlayerChar) SetDead(c.agent, c.dead);
    Settle();
    if (c.allegiance) {
      ASSERT_EQ(AvGetCharAllegiance(c.agent), c.allegiance);
    }
    EXPECT_EQ(List(c.agent), c.list);
    if (c.def != 7) {
      EXPECT_EQ(GmCoreActionGetDefault(c.agent), c.def);
    }
  }
}

TEST_F(GmCoreActionTest, CanAttackNeedsTheWeaponBitAndNoBundle) {
  SetWeaponFlags(1u << 25);
  EXPECT_TRUE(GmCoreActionCanAttack());
  SetBundle(true);
  EXPECT_FALSE(GmCoreActionCanAttack());
  SetBundle(false);
  SetWeaponFlags(~(1u << 25));
  EXPECT_FALSE(GmCoreActionCanAttack());
  // No item in slot 0, then no inventory at all.
  SetWeaponFlags(1u << 25);
  ItemCliTakeOut(ItemCliFindItem(kWeapon));
  EXPECT_FALSE(GmCoreActionCanAttack());
  ItemCliReset();
  EXPECT_FALSE(GmCoreActionCanAttack());
}

// Each world action's request and its call flag: the action key gives the
// flag unless the caller suppresses it.
TEST_F(GmCoreActionTest, PerformSendsEachActionWithItsCallFlag) {
  AvCharSetAllegiance(kFoe, 3);
  AvCharSetAllegiance(kPlayerChar, 1);
  Settle();
  struct Case {
    const char* what;
    uint32_t action, agent;
    bool key, suppress;
    Lines sent, heard;
  };
  const Case cases[] = {
      {"attack", 0, kFoe, false, false, {"36 40 0"}, {}},
      {"attack, key", 0, kFoe, true, false, {"36 40 1"}, {}},
      {"attack, key suppressed", 0, kFoe, true, true, {"36 40 0"}, {}},
      {"approach a living character", 1, kFoe, false, false, {"49 40"}, {}},
      {"approach, key: also calls", 1, kFoe, true, false, {"49 40", "33 3 40"}, {}},
      {"approach, key suppressed", 1, kFoe, true, true, {"49 40"}, {}},
      {"talk", 2, kFoe, false, false, {"55 40 0"}, {}},
      {"talk, key", 2, kFoe, true, false, {"55 40 1"}, {}},
      {"pick up", 3, kGroundItem, false, false, {"61 44 0"}, {}},
      {"pick up, key", 3, kGroundItem, true, false, {"61 44 1"}, {}},
      {"pick up, key suppressed", 3, kGroundItem, true, true, {"61 44 0"}, {}},
      {"trade", 4, kPlayerChar, true, false, {}, {"trade 42"}},
      {"gadget", 5, kGadget, false, false, {"79 43 0"}, {}},
      {"gadget, key", 5, kGadget, true, false, {"79 43 1"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_gmFakeActionKeyHeld = c.key;
    GmCoreActionPerform(c.action, c.agent, c.suppress);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(Heard(), c.heard);
  }
}

// Attacking happens on game maps only and turns the automatic target into the
// hand-picked one; every other action needs the character alive.
TEST_F(GmCoreActionTest, AttackOnGameMapsAndOthersNeedTheCharacterAlive) {
  // The nearest automatic target: the living character of allegiance 6.
  AvCharSetAllegiance(kFoe, 6);
  Settle();
  AvSetFocusPoint({200, 0, 0});
  AvSelectEnableNearestAuto(true);
  ASSERT_EQ(AvSelectGetAutoTarget(), kFoe);
  Sent();  // the character client tells the server its new target
  SetMap(0);
  GmCoreActionPerform(GM_CORE_ACTION_ATTACK, kFoe, false);
  EXPECT_EQ(Sent(), Lines{});
  EXPECT_EQ(AvSelectGetManualTarget(), 0u);
  SetMap(1);
  GmCoreActionPerform(GM_CORE_ACTION_ATTACK, kInvitable, false);
  EXPECT_EQ(Sent(), Lines{"36 41 0"});
  EXPECT_EQ(AvSelectGetManualTarget(), 0u);  // not the automatic target
  GmCoreActionPerform(GM_CORE_ACTION_ATTACK, kFoe, false);
  EXPECT_EQ(Sent(), Lines{"36 40 0"});
  EXPECT_EQ(AvSelectGetManualTarget(), kFoe);
  AvSelectEnableNearestAuto(false);

  SetDead(kMe, true);
  g_gmFakeActionKeyHeld = true;
  for (uint32_t action = 1; action < GM_CORE_ACTION_NONE; ++action) {
    SCOPED_TRACE(action);
    GmCoreActionPerform(action, action == 5 ? kGadget : kPlayerChar, false);
    EXPECT_EQ(Sent(), Lines{});
    EXPECT_EQ(Heard(), Lines{});
  }
}

// Approaching anything but a living character walks to its position (and
// calls it under the key); calling a dead character uses kind 0.
TEST_F(GmCoreActionTest, ApproachWalksToNonCharactersAndTheDead) {
  GmWalkSetPlayer(kOwnPlayer);
  GmCoreActionPerform(GM_CORE_ACTION_APPROACH, kGadget, false);
  EXPECT_FLOAT_EQ(GmWalkGetState().lastMoveTarget.x, kGadgetX);
  EXPECT_FLOAT_EQ(GmWalkGetState().lastMoveTarget.y, kGadgetY);
  for (const std::string& line : Sent()) EXPECT_NE(line.rfind("49 ", 0), 0u) << line;
  SetDead(kFoe, true);
  g_gmFakeActionKeyHeld = true;
  GmCoreActionPerform(GM_CORE_ACTION_APPROACH, kFoe, false);
  EXPECT_FLOAT_EQ(GmWalkGetState().lastMoveTarget.x, 200);
  const Lines sent = Sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "33 3 40");
  // Calling from the menu: kind 0 for the dead, 10 for the living.
  GmCoreActionOnChosen(CORE_ACTION_CALL_TARGET, kFoe);
  EXPECT_EQ(Sent(), Lines{"33 0 40"});
  SetDead(kFoe, false);
  GmCoreActionOnChosen(CORE_ACTION_CALL_TARGET, kFoe);
  EXPECT_EQ(Sent(), Lines{"33 10 40"});
  // Only 3 and 24..29 are chosen; nothing for an agent without a view.
  g_gmFakeActionKeyHeld = false;
  GmCoreActionOnChosen(uint32_t{CORE_ACTION_WORLD_FIRST} + GM_CORE_ACTION_TALK, kFoe);
  EXPECT_EQ(Sent(), Lines{"55 40 0"});
  for (uint32_t action : {0u, 23u, 30u, 31u}) GmCoreActionOnChosen(action, kFoe);
  GmCoreActionOnChosen(CORE_ACTION_CALL_TARGET, kNoView);
  GmCoreActionOnChosen(CORE_ACTION_WORLD_FIRST, kNoView);
  EXPECT_EQ(Sent(), Lines{});
}

// ------------------------------------------------------------ the control

class GmCoreActionControlTest : public GmCoreActionTest {
 protected:
  FrameId Control() {
    m_control = FrameCreate(m_owner, 0x100, 5, GmCoreActionProc, 0, nullptr);
    FrameSetRect(m_control, {10, 10}, {24, 24});
    Step();
    return m_control;
  }
  FrameId Menu() const { return FrameGetChild(m_control, GM_CORE_ACTION_CHILD_MENU); }
  FrameId Button() const {
    FrameId button = 0;
    FrameSendMessage(Menu(), UI_CTL_DROPMENU_MSG_GET_BUTTON, &button, nullptr);
    return button;
  }
  FrameId ListFrame() const { return FrameGetChild(Menu(), UI_CTL_DROPMENU_CHILD_LIST); }
  void Press() {
    FrameMsgMouse m{FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 1, 0};
    FrameLookup(Button())->msg.Send(FRAME_MSG_MOUSE_DOWN, &m, nullptr);
  }
  void Msg(uint32_t msg, uintptr_t value) {
    FrameSendMessage(m_control, msg, reinterpret_cast<void*>(value), nullptr);
  }
  // The open list's entries: "value text" with "(off)" for a disabled one.
  // The open list's entry frames in their order (a refill numbers its
  // entries on from the last ones).
  std::vector<FrameId> EntryFrames() const {
    std::vector<FrameId> out;
    const FrameId list = ListFrame();
    if (!list) return out;
    for (int32_t code = 0; code < 256; ++code)
      if (const FrameId entry = FrameGetChild(list, code)) out.push_back(entry);
    return out;
  }
  Lines Entries() const {
    Lines out;
    for (const FrameId entry : EntryFrames()) {
      TArray<wchar> coded;
      CtlTextGetCodedText(FrameGetChild(entry, UI_CTL_DROPMENU_ENTRY_CHILD_TEXT), &coded);
      std::string text = "?";
      for (uint32_t id : {38887u, 38888u, 38889u, 38890u, 38891u, 38892u, 38893u, 38894u, 38895u})
        if (coded.Count() && std::u16string(coded.Data()) == std::u16string(TextEncode(id)))
          text = std::to_string(id);
      out.push_back(std::to_string(FrameGetUserData(entry)) + " " + text +
                    (FrameIsEnabled(entry) ? "" : " (off)"));
    }
    return out;
  }
  void Choose(size_t index) {
    const std::vector<FrameId> entries = EntryFrames();
    ASSERT_LT(index, entries.size());
    const FrameId entry = entries[index];
    FrameLookup(entry)->state |= FRAME_STATE_MOUSE_OVER;
    FrameMsgMouse m{FRAME_MOUSE_BUTTON_LEFT, 0, 5, 5, 1, 0, 0};
    FrameLookup(entry)->msg.Send(FRAME_MSG_MOUSE_UP, &m, nullptr);
  }
  static void RenderBegin() {
    FrameMsgRender r{};
    CMsg::Broadcast(FRAME_MSG_RENDER, &r, nullptr);
  }
  FrameId m_control = 0;
};

TEST_F(GmCoreActionControlTest, MenuListsTheTargetsActionsWithTheirTexts) {
  AvCharSetAllegiance(kFoe, 3);
  SetWeaponFlags(1u << 25);
  Settle();
  Control();
  ASSERT_TRUE(Menu());
  EXPECT_TRUE(FrameTestStyles(Menu(), GM_CORE_ACTION_MENU_STYLES));
  Msg(GM_CORE_ACTION_MSG_SET_AGENT, kFoe);
  Press();
  EXPECT_EQ(Entries(), (Lines{"24 38887", "25 38890", "3 38888"}));
  // The list open: a new target refills it; the same target does not.
  Msg(GM_CORE_ACTION_MSG_SET_AGENT, kGroundItem);
  EXPECT_EQ(Entries(), (Lines{"27 38893", "25 38891", "3 38888"}));
  Msg(GM_CORE_ACTION_MSG_SET_AGENT, kGadget);
  EXPECT_EQ(Entries(), (Lines{"29 38895", "25 38891", "3 38888"}));
  // A dead character: walking to it.
  SetDead(kFoe, true);
  Msg(GM_CORE_ACTION_MSG_SET_AGENT, kFoe);
  EXPECT_EQ(Entries(), (Lines{"25 38891", "3 38888"}));
  // Choosing calls the dead with kind 0.
  Choose(1);
  EXPECT_FALSE(ListFrame());
  EXPECT_EQ(Sent(), Lines{"33 0 40"});
}

TEST_F(GmCoreActionControlTest, ObserverAndLostViewGetTheDisabledEntry) {
  AvCharSetAllegiance(kFoe, 3);
  Settle();
  Control();
  Msg(GM_CORE_ACTION_MSG_SET_AGENT, kFoe);
  MissionCliGetContext()->playerFlags = MISSION_PLAYER_OBSERVER;
  Press();
  EXPECT_EQ(Entries(), Lines{"31 38889 (off)"});
  Press();
  ASSERT_FALSE(ListFrame());
  MissionCliGetContext()->playerFlags = 0;
  RenderBegin();
  Press();
  EXPECT_EQ(Entries(), (Lines{"25 38890", "3 38888"}));
  // A zero clears the target without a refill: the open list stays as it was
  // and the next opening finds nothing.
  Msg(GM_CORE_ACTION_MSG_SET_AGENT, 0);
  EXPECT_EQ(Entries(), (Lines{"25 38890", "3 38888"}));
  Press();
  RenderBegin();
  Press();
  EXPECT_EQ(Entries(), Lines{"31 38889 (off)"});
  // An agent without a view clears the control as 0 does (no refill, no
  // fault), and so does one whose view went.
  Msg(GM_CORE_ACTION_MSG_SET_AGENT, kFoe);
  EXPECT_EQ(Entries(), (Lines{"25 38890", "3 38888"}));
  Msg(GM_CORE_ACTION_MSG_SET_AGENT, kNoView);
  EXPECT_EQ(Entries(), (Lines{"25 38890", "3 38888"}));
  Press();
  RenderBegin();
  Press();
  EXPECT_EQ(Entries(), Lines{"31 38889 (off)"});
  // An agent whose view went since.
  Msg(GM_CORE_ACTION_MSG_SET_AGENT, kGroundItem);
  EXPECT_EQ(Entries(), (Lines{"27 38893", "25 38891", "3 38888"}));
  AvDestroyAgent(kGroundItem);
  Msg(GM_CORE_ACTION_MSG_SET_AGENT, kGroundItem);
  EXPECT_EQ(Entries(), (Lines{"27 38893", "25 38891", "3 38888"}));
  Press();
  RenderBegin();
  Press();
  EXPECT_EQ(Entries(), Lines{"31 38889 (off)"});
  // The other target fields replace the agent.
  Msg(GM_CORE_ACTION_MSG_SET_AGENT, kFoe);
  Msg(GM_CORE_ACTION_MSG_SET_PLAYER, kOtherPlayer);
  EXPECT_EQ(Entries(), Lines{"31 38889 (off)"});
}

// The button's element kinds 2..5 are plain colour rectangles: closed, the
// background is element 2 on layer 0 and the mark element 5 on layer 1;
// open, the mark is element 4 (the colour materials' texels are within a
// step or two of the colours).
TEST_F(GmCoreActionControlTest, ButtonElementsAreColourRects) {
  Control();
  const FrameId button = Button();
  ASSERT_TRUE(button);
  Repaint(button);
  ASSERT_EQ(LayerCount(button, 0), 1u);
  ASSERT_EQ(LayerCount(button, 1), 1u);
  EXPECT_TRUE(NearColor(ModelColor(Layer(button, 0)[0]), GM_CORE_ACTION_ELEMENT_COLORS[0], 3)) << std::hex << ModelColor(Layer(button, 0)[0]);
  EXPECT_TRUE(NearColor(ModelColor(Layer(button, 1)[0]), GM_CORE_ACTION_ELEMENT_COLORS[3], 3)) << std::hex << ModelColor(Layer(button, 1)[0]);
  Press();
  Repaint(button);
  ASSERT_EQ(LayerCount(button, 1), 1u);
  EXPECT_TRUE(NearColor(ModelColor(Layer(button, 1)[0]), GM_CORE_ACTION_ELEMENT_COLORS[2], 3)) << std::hex << ModelColor(Layer(button, 1)[0]);
}

// The agent status control with the core actions: child 0 at the left gets
// the shown agent; a player's agent that has no view clears it.
TEST_F(GmCoreActionControlTest, StatusControlCarriesTheMenuAtItsLeft) {
  AvCharSetAllegiance(kFoe, 3);
  Settle();
  const FrameId status = FrameCreate(m_owner, 0x4100, 6, GmAgentStatusProc, kFoe, nullptr);
  FrameSetRect(status, {10, 10}, {200, 30});
  Step();
  m_control = FrameGetChild(status, AGENT_STATUS_CHILD_CORE_ACTIONS);
  ASSERT_TRUE(m_control);
  Vec2 actionsAt, actionsSize, nameAt, nameSize;
  FrameGetGeometry(m_control, &actionsAt, &actionsSize, nullptr, nullptr);
  FrameGetGeometry(FrameGetChild(status, AGENT_STATUS_CHILD_NAME), &nameAt, &nameSize, nullptr, nullptr);
  EXPECT_FLOAT_EQ(actionsAt.x, 0);
  EXPECT_GT(actionsSize.x, 0);
  EXPECT_GE(nameAt.x, actionsAt.x + actionsSize.x + 3);
  Press();
  EXPECT_EQ(Entries(), (Lines{"25 38890", "3 38888"}));
  Press();
  RenderBegin();
  // A player whose agent has no view.
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
  CharCliPlayerSet(77, kNoView, data, u"Gone");
  FrameSendMessage(status, AGENT_STATUS_MSG_SET_PLAYER, reinterpret_cast<void*>(uintptr_t{77}), nullptr);
  Press();
  EXPECT_EQ(Entries(), Lines{"31 38889 (off)"});
  CharCliPlayerRemove(77);
}

}  // namespace
