// The item helpers' mask test and the inventory mappings over the character
// client's hero records.
#include <gtest/gtest.h>

#include "krz/char/charcli.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclihero.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmitemhelpers.h"

using GmItemHelpersTest = UiCtlFixture;

TEST_F(GmItemHelpersTest, ArmorMaskIsBits2To8) {
  struct Case {
    uint32_t mask;
    bool armor;
  } cases[] = {{0, false}, {0x1, false}, {0x2, false}, {0x3, false}, {0x4, true},
               {0x100, true}, {0x1FF, true}, {0x101, true}};
  for (const Case& c : cases) EXPECT_EQ(GmItemEquipMaskIsArmor(c.mask), c.armor) << c.mask;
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
  CharCliContextReset();
}
