// The item helpers: the mask tests, the inventory mappings over the character
// client's hero records, and the requests of a drop (use on an agent, move
// into a bag, take off into a bag) as they go out on the test connection,
// with the interface sounds the sound fake records.
#include "krz/ui/game/gmitemhelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/testlib/charwire.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmitemsplit.h"
#include "krz/ui/game/gmitemuse.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kPlayer = 4, kAgent = 50, kHeroAgent = 70, kHeroInventory = 900, kStranger = 71;
constexpr uint32_t kHero2Agent = 72, kHero2Inventory = 901;

// The item and character requests as "id word word ...".
Lines DecodeRequests(const std::vector<uint8_t>& bytes) {
  struct Shape {
    uint32_t id;
    std::vector<unsigned> widths;
  };
  const Shape shapes[] = {{0x70, {4, 2, 1}}, {0x73, {4, 4, 2, 1}}, {0x7B, {4, 2, 1}},  {46, {4}},
                          {47, {4, 4}},      {77, {1, 2, 1}},      {78, {4, 1, 2, 1}}, {44, {}}};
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
      for (unsigned b = 0; b < w && at + b < bytes.size(); ++b)
        v |= uint32_t(bytes[at + b]) << (8 * b);
      at += w;
      line += " " + std::to_string(v);
    }
    out.push_back(line);
  }
  return out;
}

std::u16string SoundPath(uint32_t file) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(file, path);
  return path;
}

class GmItemHelpersTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LogMsgOnceForgetForTest();
    m_wire = std::make_unique<CharWire>();
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(kPlayer, kAgent, data, u"Player");
    MissionCliGetContext()->playerId = kPlayer;
    MapTestFakesReset();
    m_log = LogQueueCreate(0);
  }
  void TearDown() override {
    LogQueueDestroy(m_log);
    ItemCliReset();
    CharCliContextReset();
    MissionCliGetContext()->playerId = 0;
    m_wire.reset();
    MapTestFakesReset();
    UiCtlFixture::TearDown();
  }

  // The player's inventory: the equipment bag 100, bag slot 0 the backpack 101
  // (10 cells); bag slot 1 bag 102 of the bag item 30 holding item 25; bag
  // slot 2 bag 103 of the empty bag item 31. Items: 20 a stack of 5 and 21 a
  // single item in the backpack, 22 worn in equipment slot 3, 24 a worn stack
  // of 3 in slot 0. A hero (agent 70, inventory 900) wears item 23 in slot 2;
  // a second hero is agent 72 with inventory 901.
  void MakeInventories() {
    m_player = ItemCliCreateInventory(kAgent, 0);
    InstallEquip(m_player, 100);
    ItemClient::CBag* backpack = Bag(m_player, 0, 101, nullptr);
    Item(30, ITEM_TYPE_BAG, 1, backpack, 5);
    Item(31, ITEM_TYPE_BAG, 1, backpack, 6);
    ItemClient::CBag* filled = Bag(m_player, 1, 102, ItemCliFindItem(30));
    Bag(m_player, 2, 103, ItemCliFindItem(31));
    Item(20, 2, 5, backpack, 0);
    Item(21, 2, 1, backpack, 1);
    Item(25, 2, 1, filled, 0);
    Item(22, 2, 1, m_player->bagEquip, 3);
    Item(24, 2, 3, m_player->bagEquip, 0);
    CharHeroMsgData hero{};
    hero.name = u"Aide";
    CharCliHeroDataAdd(5, hero);
    CharCliHeroActivate(5, kHeroAgent, kHeroInventory, 0);
    hero.name = u"Second";
    CharCliHeroDataAdd(6, hero);
    CharCliHeroActivate(6, kHero2Agent, kHero2Inventory, 0);
    ItemClient::CInventory* heroInventory = ItemCliCreateInventory(kHeroInventory, 1);
    InstallEquip(heroInventory, 110);
    Item(23, 2, 1, heroInventory->bagEquip, 2);
  }
  static void InstallEquip(ItemClient::CInventory* inventory, uint32_t bagId) {
    ItemCliInstallBag(inventory,
                      ItemCliCreateBag(ITEM_BAG_EQUIP, ITEM_BAG_SLOTS, bagId, 9, nullptr));
  }
  static ItemClient::CBag* Bag(ItemClient::CInventory* inventory, uint32_t slot, uint32_t bagId,
                               ItemClient::CItem* bagItem) {
    ItemClient::CBag* bag = ItemCliCreateBag(ITEM_BAG_BASIC, slot, bagId, 10, bagItem);
    if (bagItem) {
      bagItem->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
      bagItem->ownBag = bag;
    }
    ItemCliInstallBag(inventory, bag);
    return bag;
  }
  static void Item(uint32_t id, uint32_t type, uint32_t quantity, ItemClient::CBag* bag,
                   uint32_t slot) {
    ItemCliGeneral({id, 300, type, 0, 0, 0, 0, 0, 0});
    const std::u16string name = TextEncode(37000);
    ItemClient::CItem* item = ItemCliFindItem(id);
    ItemCliDetail(item, 0, quantity, name.c_str(), 0, nullptr);
    ItemCliPlaceItem(item, bag, slot);
  }

  Lines Sent() { return DecodeRequests(m_wire->Take()); }
  std::vector<std::u16string> Sounds() {
    std::vector<std::u16string> names;
    for (const MapTestSound& sound : MapTestFakes().plays) names.push_back(sound.name);
    MapTestFakes().plays.clear();
    return names;
  }
  std::vector<std::u16string> Logged() {
    std::vector<std::u16string> lines;
    int severity = 0;
    while (const wchar* text = LogQueueNext(m_log, &severity))
      if (severity == 2) lines.push_back(text);
    return lines;
  }

  std::unique_ptr<CharWire> m_wire;
  ItemClient::CInventory* m_player = nullptr;
  LogQueue* m_log = nullptr;
};

TEST_F(GmItemHelpersTest, MasksNameArmourAndWeaponSlots) {
  struct Case {
    uint32_t mask;
    bool armor, weapon;
  } cases[] = {{0, false, false},   {0x1, false, true},  {0x2, false, true},
               {0x3, false, true},  {0x4, true, false},  {0x100, true, false},
               {0x1FF, true, true}, {0x101, true, true}, {0x1FC, true, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(GmItemEquipMaskIsArmor(c.mask), c.armor) << c.mask;
    EXPECT_EQ(GmItemEquipMaskIsWeapon(c.mask), c.weapon) << c.mask;
  }
  // A bit past the nine slots is the caller's error.
  EXPECT_EXIT(GmItemEquipMaskIsArmor(0x200), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmItemEquipMaskIsWeapon(0x201), testing::ExitedWithCode(1), "");
}

// Both directions over the player, a hero and ids of nobody.
TEST_F(GmItemHelpersTest, InventoriesAndAgentsMapBothWays) {
  MakeInventories();
  struct Case {
    uint32_t inventory, agent;
  } cases[] = {{kAgent, kAgent}, {kHeroInventory, kHeroAgent}, {kHero2Inventory, kHero2Agent}};
  for (const Case& c : cases) {
    EXPECT_EQ(GmItemGetInventoryAgent(c.inventory), c.agent);
    EXPECT_EQ(GmItemGetAgentInventory(c.agent), c.inventory);
  }
  EXPECT_EQ(GmItemGetInventoryAgent(902), 0u);
  EXPECT_EQ(GmItemGetAgentInventory(kStranger), 0u);
  CharCliHeroDeactivate(kHeroAgent);
  EXPECT_EQ(GmItemGetInventoryAgent(kHeroInventory), 0u);
  EXPECT_EQ(GmItemGetAgentInventory(kHeroAgent), 0u);
  EXPECT_EXIT(GmItemGetInventoryAgent(0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmItemGetAgentInventory(0), testing::ExitedWithCode(1), "");
}

TEST_F(GmItemHelpersTest, HeroInventoryMapsBothWays) {
  CharHeroMsgData data{};
  data.name = u"Aide";
  CharCliHeroDataAdd(5, data);
  CharCliHeroActivate(5, 70, 900, 0);
  EXPECT_EQ(GmItemGetAgentInventory(70), 900u);
  EXPECT_EQ(GmItemGetInventoryAgent(900), 70u);
  // Neither the player's nor a hero's.
  EXPECT_EQ(GmItemGetAgentInventory(71), 0u);
  EXPECT_EQ(GmItemGetInventoryAgent(901), 0u);
  CharCliHeroDeactivate(70);
  EXPECT_EQ(GmItemGetAgentInventory(70), 0u);
}

// The use sound plays every time; the request goes to the character (46), to
// a hero (47) or nowhere.
TEST_F(GmItemHelpersTest, UseOnAgent) {
  MakeInventories();
  struct Case {
    uint32_t agent;
    Lines sent;
  } cases[] = {{kAgent, {"46 21"}},
               {kHeroAgent, {"47 70 21"}},
               {kHero2Agent, {"47 72 21"}},
               {kStranger, {}}};
  for (const Case& c : cases) {
    GmItemUseOnAgent(21, c.agent);
    EXPECT_EQ(Sent(), c.sent) << c.agent;
    EXPECT_EQ(Sounds(), std::vector<std::u16string>{SoundPath(GM_ITEM_SOUND_USE)}) << c.agent;
  }
  EXPECT_EXIT(GmItemUseOnAgent(0, kAgent), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmItemUseOnAgent(21, 0), testing::ExitedWithCode(1), "");
}

// (bag item filled or empty, equipped, stack total, quantity) -> the request.
// The item client's moves play nothing; a take-off plays its sound and goes
// through the character client with the target bag's id.
TEST_F(GmItemHelpersTest, MoveToBagChoosesTheRequest) {
  MakeInventories();
  struct Case {
    const char* what;
    uint32_t item, quantity, bag, position;
    Lines sent;
    bool unequipSound;
  } cases[] = {
      {"the whole stack", 20, 5, 2, 4, {"112 20 103 4"}, false},
      {"a part of the stack", 20, 2, 2, 4, {"115 20 2 103 4"}, false},
      {"a single item to any cell", 21, 1, 0, 255, {"112 21 101 255"}, false},
      {"a bag that holds items stays", 30, 1, 0, 7, {}, false},
      {"an empty bag leaves its slot", 31, 1, 0, 7, {"123 31 101 8"}, false},
      {"the player's worn item", 22, 1, 2, 3, {"77 3 103 3"}, true},
      {"a worn stack, whole", 24, 3, 0, 1, {"77 0 101 1"}, true},
      {"the hero's worn item", 23, 1, 0, 9, {"78 70 2 101 9"}, true},
  };
  for (const Case& c : cases) {
    GmItemMoveToBag(c.item, c.quantity, c.bag, c.position);
    EXPECT_EQ(Sent(), c.sent) << c.what;
    EXPECT_EQ(Sounds(), c.unequipSound
                            ? std::vector<std::u16string>{SoundPath(GM_ITEM_SOUND_UNEQUIP)}
                            : std::vector<std::u16string>{})
        << c.what;
  }
  EXPECT_TRUE(Logged().empty());
}

// A drop carries what the player saw when the drag began: an item gone since,
// a stack that shrank below the quantity or a part of a worn stack is logged
// once and sends nothing. Zero ids, a zero quantity and a bag slot of 21 or
// more are the UI's own values and stay fatal.
TEST_F(GmItemHelpersTest, StaleDropsAreLoggedAndSendNothing) {
  MakeInventories();
  struct Case {
    const char* what;
    uint32_t item, quantity;
    const char16_t* line;
  } cases[] = {
      {"an unknown item", 4711, 1, u"GmItem: move of unknown item 4711 ignored"},
      {"more than the stack", 20, 6, u"GmItem: move of 6 of item 20 ignored: its stack holds 5"},
      {"a part of a worn stack", 24, 2,
       u"GmItem: move of 2 of equipped item 24 ignored: its stack holds 3"},
  };
  for (const Case& c : cases) {
    GmItemMoveToBag(c.item, c.quantity, 0, 0);
    EXPECT_EQ(Sent(), Lines{}) << c.what;
    EXPECT_EQ(Sounds(), std::vector<std::u16string>{}) << c.what;
    EXPECT_EQ(Logged(), std::vector<std::u16string>{c.line}) << c.what;
    // Once within the log's window.
    GmItemMoveToBag(c.item, c.quantity, 0, 0);
    EXPECT_TRUE(Logged().empty()) << c.what;
  }
  EXPECT_EXIT(GmItemMoveToBag(0, 1, 0, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmItemMoveToBag(20, 0, 0, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GmItemMoveToBag(20, 1, ITEM_BAG_SLOTS, 0), testing::ExitedWithCode(1), "");
}

// Taking off: the owner's request with the target bag's id (0 for an empty
// bag slot); an owner of 0 or a stranger sends nothing, and 0 plays nothing.
TEST_F(GmItemHelpersTest, UnequipToBag) {
  MakeInventories();
  struct Case {
    uint32_t agent, bag;
    Lines sent;
    bool sound;
  } cases[] = {{kAgent, 0, {"77 4 101 2"}, true},
               {kHeroAgent, 5, {"78 70 4 0 2"}, true},
               {kStranger, 0, {}, true},
               {0, 0, {}, false}};
  for (const Case& c : cases) {
    GmItemUnequipToBag(c.agent, 4, c.bag, 2);
    EXPECT_EQ(Sent(), c.sent) << c.agent;
    EXPECT_EQ(Sounds().size(), c.sound ? 1u : 0u) << c.agent;
  }
}

}  // namespace
