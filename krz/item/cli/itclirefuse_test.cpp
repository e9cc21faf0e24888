// Server messages that name missing or misplaced records: each is refused with
// one log line and changes nothing.
#include "krz/item/cli/itclitest.h"

using namespace ItemClient;

TEST_F(ItemCliTest, RefusedMessagesChangeNothing) {
  MakePlayer();
  // 20 a sword in the basic bag at 0, 21 a loose item, 22 a bag item whose bag
  // 102 takes slot 6, 23 a bag item of the basic slot 1 (bag 103), 24 in the
  // equipment bag at 0; a type-7 bag 104 installed without a slot; agent 2
  // has an inventory of its own with a basic bag 201.
  Do({General(20, 300, 2), General(21, 300, 11), General(22, 300, ITEM_TYPE_BAG),
      General(23, 300, ITEM_TYPE_BAG), General(24, 300, 2), {0x13d, kPlayer, 20, kBasicBag, 0},
      {0x13e, kPlayer, 3, 0, 102, 4, 22}, {0x145, kPlayer, 1, 103, 4, 23},
      {0x13d, kPlayer, 24, kEquipBag, 0}, {0x13e, kPlayer, 7, 0, 104, 4, 0}, {0x143, 2, 1},
      {0x13e, 2, 1, 0, 201, 4, 0}});
  s->Run([] { ItemCliEnsureEquipLoadout(kPlayer); });
  s->Logs();
  struct Row {
    std::vector<uintptr_t> message;
    const char* reason;
  } rows[] = {
      {{0x13d, kPlayer, 99, kBasicBag, 1}, "unknown item"},
      {{0x13d, kPlayer, 21, 999, 1}, "unknown bag"},
      {{0x13d, kPlayer, 21, kBasicBag, 10}, "slot beyond the bag"},
      {{0x13d, kPlayer, 21, kBasicBag, 0}, "slot occupied"},
      {{0x13d, kPlayer, 20, kBasicBag, 1}, "item already in a bag"},
      {{0x13e, 9, 1, 2, 110, 4, 0}, "no inventory"},
      {{0x13e, kPlayer, 1, 22, 110, 4, 0}, "bag slot above 21"},
      {{0x13e, kPlayer, 2, 0, 110, 9, 0}, "second equipment bag"},
      {{0x13e, kPlayer, 1, 0, 110, 4, 0}, "bag slot occupied"},
      {{0x13e, kPlayer, 3, 0, 110, 4, 0}, "bag slot occupied"},
      {{0x143, kPlayer, 0}, "inventory exists"},
      {{0x144, 9}, "no inventory"},
      {{0x145, kPlayer, 5, 110, 4, 21}, "bag slot outside 0..4"},
      {{0x145, kPlayer, 0, 110, 4, 21}, "bag slot occupied"},
      {{0x14b, kPlayer, 0, 5}, "bag slot outside 0..4"},
      {{0x152, kPlayer, 22, kBasicBag, 3}, "bag slot outside 0..4"},
      {{0x152, kPlayer, 23, kBasicBag, 0}, "slot occupied"},
      {{0x152, kPlayer, 23, kBasicBag, 10}, "slot beyond the bag"},
      {{0x152, kPlayer, 23, 103, 0}, "bag into itself"},
      {{0x146, kPlayer, 4, 20, 0}, "set above 3"},
      {{0x147, kPlayer, 4}, "set above 3"},
      {{0x14c, kPlayer, 21}, "item in no inventory"},
      {{0x14c, kPlayer, 23}, "item in no inventory"},
      {{0x151, kPlayer, 20, 21}, "item in no inventory"},
      {{0x151, kPlayer, 20, 20}, "one item twice"},
      {{0x151, kPlayer, 20, 99}, "unknown item"},
      {{0x14d, kPlayer, 104}, "bag not in the inventory"},
      {{0x14d, kPlayer, 201}, "bag not in the inventory"},
      {{0x14d, kPlayer, 999}, "unknown bag"},
      {{0x142, kPlayer, 999}, "unknown bag"},
      {{0x148, kPlayer, 999, 4}, "unknown bag"},
      {{0x14a, kPlayer, 21, kBasicBag, 0}, "slot occupied"},
      {{0x14a, kPlayer, 21, kBasicBag, 12}, "slot beyond the bag"},
      {{0x13f, 9, 5}, "no inventory"},
      {{0x150, 9, 20}, "no inventory"},
      {{0x137, 33, 0, ItemW(u"a"), ItemW(u"b"), ItemW(u"c"), ItemW(u"d")}, "book out of range"},
      {{0x137, 0xFFFFFFFF, 0, ItemW(u"a"), ItemW(u"b"), ItemW(u"c"), ItemW(u"d")},
       "book out of range"},
      {{0x134, 99, 1, ItemF(5)}, "unknown item"},
      {{0x138, 99, 1}, "unknown item"},
      {{0x15f, 99, 0, 1, ItemW(u"x"), 0}, "unknown item"},
      {{0x158, 99, 1}, "unknown item"},
      {{0x15c, 0, 99}, "unknown item"},
      {{0x13a, 5, 0}, "file id 0"},
      // Item id 0 is "no item" to the composites and the notices.
      {General(0, 300, 2), "item id 0"},
      {General(0, 300, 2, 0, 0x15e), "item id 0"},
      {GeneralDetail(0, 300, 2, {}), "item id 0"},
      // Equipment loadouts with values the template windows cannot take.
      {{0x15b, kPlayer, 1, 9, 0, 0, 0, 0, 0, 0}, "equipment slot above 8"},
      {{0x15b, kPlayer, 1, 0, 340, 0, 0, 0, 0, 0}, "PvP item index out of range"},
      {{0x15b, kPlayer, 1, 0, 0, 4, 1, 1, 1, 0}, "upgrade count above 3"},
      {{0x15b, kPlayer, 2, 0, 0, 0, 0, 0, 0, 0, 1, 5, 2, 3, 390, 7, 0}, "unlock id out of range"},
  };
  const std::string before = Dump();
  for (const Row& row : rows) {
    s->Recv(row.message);
    char line[96];
    snprintf(line, sizeof(line), "ItemCli: message 0x%x ignored (%s)", unsigned(row.message[0]),
             row.reason);
    EXPECT_EQ(s->Logs(), std::vector<std::string>{line}) << line;
    EXPECT_TRUE(s->Notices().empty()) << line;
    EXPECT_EQ(Dump(), before) << line;
  }
  // An unlock id beyond the upgrade count is not used: accepted.
  Expect({ModCliRecv({0x15b, kPlayer, 1, 3, 339, 1, 389, 390, 390, 5}, {}, {"0x100000f8 1"})});
  On([](ItemCliContext* context) {
    const EquipLoadout* loadout = context->player->equipLoadout;
    EXPECT_EQ(loadout->ready, 1u);
    EXPECT_EQ(loadout->count, 1u);
    EXPECT_EQ(loadout->entries[0][3], 389u);
    EXPECT_EQ(loadout->entries[0][4], 0u);
    EXPECT_EQ(loadout->entries[0][6], 5u);
  });
  EXPECT_TRUE(s->Logs().empty());
}

TEST_F(ItemCliTest, TolerantMessages) {
  MakePlayer();
  const std::string before = Dump();
  // An unknown item in 0x14c, an absent inventory in 0x141, 0x15b before any
  // request and list 6 of 0x157 are ignored without a line.
  Expect({ModCliRecv({0x14c, kPlayer, 99}, {}, {}), ModCliRecv({0x141, 9}, {}, {}),
          ModCliRecv({0x15b, kPlayer, 1, 0, 0, 0, 0, 0, 0, 0}, {}, {}),
          ModCliRecv({0x13c, 1, 2, 3}, {}, {}), ModCliRecv({0x13b, 2, 7}, {}, {}),
          ModCliRecv({0x15a, 0, 0}, {}, {}), ModCliRecv({0x15c, 0, 0}, {}, {})});
  EXPECT_TRUE(s->Logs().empty());
  EXPECT_EQ(Dump(), before);
}

TEST_F(ItemCliTest, RelayedNotices) {
  Expect({
      ModCliRecv({0x135, 4}, {}, {"0x100000f1 4"}),
      ModCliRecv({0x136, 4, 5}, {}, {"0x100000f2 4 5"}),
      ModCliRecv({0x13b, 3, 7}, {}, {"0x100000e8 0 7"}),
      ModCliRecv({0x153, 9, 1, 2}, {}, {"0x10000101 9 1 2"}),
      ModCliRecv({0x15a, 8, 8}, {}, {"0x100000f5 8"}),
      ModCliRecv({0x15c, 8, 8}, {}, {"0x100000f9 8"}),
      ModCliRecv({0x162, 1, 2, 3, ItemW(u"\x0003\0\x0004\0\x0005\0")}, {},
                 {"0x100000fb 1 2 3 4 5"}),
      // A shorter list leaves the other slots 0, whatever came before.
      ModCliRecv({0x169, 1, 2, 1, ItemW(u"\x0009\0")}, {}, {"0x10000106 1 2 9 0 0"}),
      ModCliRecv({0x163}, {}, {"0x100000fc"}),
      ModCliRecv({0x164}, {}, {"0x100000fd"}),
      ModCliRecv({0x165}, {}, {"0x100000fe"}),
      ModCliRecv({0x166, 3}, {}, {"0x100000ff 3"}),
      ModCliRecv({0x168, 1, 2}, {}, {"0x10000107 1 2"}),
      ModCliRecv({0x16a}, {}, {"0x10000108"}),
      ModCliRecv({0x16b}, {}, {"0x10000109"}),
      ModCliRecv({0x16c, 6}, {}, {"0x1000010a 6"}),
  });
  Do({General(20, 300, 2)});
  Expect({ModCliRecv({0x15c, 21, 20}, {}, {"0x100000f7 20", "0x100000f6 21"})});
  EXPECT_EQ(Item(20), nullptr);
}
