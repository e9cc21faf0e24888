// Bags and inventories as message scripts with the notices each step gives.
#include "krz/item/cli/itclitest.h"

using namespace ItemClient;

namespace {

// Feeds scripts of server messages to the item client and compares the notices of each step, in
// order, with the expected text. A notice is written as its number followed by its fields:
// "0x100000ef 1 27 0 2" says that for agent 1 item 27 was taken out of bag slot 0, slot 2. After
// the messages, many tests also inspect the bags, items and sets directly. The fixture creates the
// player and items 20 to 27, which the tests then place and move.
class ItemBagTest : public ItemCliTest {
 protected:
  void SetUp() override {
    ItemCliTest::SetUp();
    MakePlayer();
    // 20 a sword, 21 a two-handed weapon, 22 a shield, 23 a held item of type
    // 6, 24 an armour piece, 25..27 plain items.
    Quiet({General(20, 300, 2), General(21, 300, 5, ITEM_FLAG_TWO_HANDED), General(22, 300, 12),
           General(23, 300, 6), General(24, 300, 0), General(25, 300, 11), General(26, 300, 11),
           General(27, 300, 11)});
  }
};

}  // namespace

TEST_F(ItemBagTest, ABagMessageForAnInstalledBagIdReplacesIt) {
  Do({{0x13d, kPlayer, 25, kBasicBag, 3}});
  // Item 25 sits in slot 3 of the old bag. Replacing the bag unlinks the item without a taken-out
  // notice, so the bag's own notice is the only one expected.
  Expect({ModCliRecv({0x13e, kPlayer, 1, 0, kBasicBag, 12, 0}, {}, {"0x100000e1 1 0 0"})});
  On([&](ItemCliContext* context) {
    CBag* bag = ItemCliFindBag(kBasicBag);
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(bag->Size(), 12u);
    EXPECT_EQ(context->player->bag[0], bag);
    CItem* item = ItemCliFindItem(25);
    EXPECT_FALSE(item->IsInInventory());
    EXPECT_EQ(item->parentBag, nullptr);
  });
  // Replaced into another slot: the first slot no longer names the bag.
  Expect({ModCliRecv({0x13e, kPlayer, 1, 2, kBasicBag, 4, 0}, {}, {"0x100000e1 1 2 0"}),
          ModCliRecv({0x13e, kPlayer, 1, 0, 110, 4, 0}, {}, {"0x100000e1 1 0 0"})});
  On([&](ItemCliContext* context) {
    EXPECT_EQ(context->player->bag[2], ItemCliFindBag(kBasicBag));
    EXPECT_EQ(context->player->bag[0], ItemCliFindBag(110));
  });
}

TEST_F(ItemBagTest, PlacingIntoABagOfType7SendsNothing) {
  Expect({ModCliRecv({0x13e, kPlayer, 7, 3, 102, 4, 0}, {}, {}),
          ModCliRecv({0x13d, kPlayer, 25, 102, 1}, {}, {})});
  // The message named bag slot 3, but a bag of this type stores ITEM_BAG_SLOTS instead.
  EXPECT_EQ(Bag(102)->bagSlot, ITEM_BAG_SLOTS);
  EXPECT_EQ(Item(25)->parentBag, Bag(102));
}

TEST_F(ItemBagTest, TakingOutOfTheEquipmentBag) {
  // The last field of 0x100000ee is the item's set mask. Slot 0 puts item 20 into set 0, so the
  // mask becomes 1 and returns to 0 when the item leaves. Taking out gives the unequipped notice,
  // then the taken-out notice with 21 as its bag slot, and the set changes last.
  Expect({
      ModCliRecv({0x13d, kPlayer, 20, kEquipBag, 0}, {},
                 {"0x100000ed 1 20 0 1", "0x100000ee 1 20 1", "0x100000e9 1 0"}),
      ModCliRecv({0x14c, kPlayer, 20}, {},
                 {"0x100000f0 1 20 0", "0x100000ef 1 20 21 0", "0x100000ee 1 20 0",
                  "0x100000e9 1 0"}),
  });
}

TEST_F(ItemBagTest, WeaponSlotsAndTheHeldItem) {
  // The last field of 0x100000ed tells whether the item is shown. Placing item 21 therefore
  // announces 21 with 1 and then shield 22 with 0. The shield stays in set 0 although hidden, so
  // it gets no new mask notice. The final message, with item 0, ends the holding and shows item 21
  // again.
  Expect({
      ModCliRecv({0x13d, kPlayer, 22, kEquipBag, 1}, {},
                 {"0x100000ed 1 22 1 1", "0x100000ee 1 22 1", "0x100000e9 1 0"}),
      // A two-handed weapon in slot 0 hides the shield.
      ModCliRecv({0x13d, kPlayer, 21, kEquipBag, 0}, {},
                 {"0x100000ed 1 21 0 1", "0x100000ed 1 22 1 0", "0x100000ee 1 21 1",
                  "0x100000e9 1 0"}),
      // A held item hides both; one of type 6 is shown in slot 0.
      ModCliRecv({0x150, kPlayer, 23}, {},
                 {"0x100000ed 1 21 0 0", "0x100000ed 1 23 0 1", "0x100000ed 1 22 1 0"}),
      // Emptying slot 1 re-announces slot 0 with the held item.
      ModCliRecv({0x14c, kPlayer, 22}, {},
                 {"0x100000f0 1 22 1", "0x100000ed 1 21 0 0", "0x100000ed 1 23 0 1",
                  "0x100000ef 1 22 21 1", "0x100000ee 1 22 0", "0x100000e9 1 0"}),
      ModCliRecv({0x150, kPlayer, 0}, {}, {"0x100000ed 1 21 0 1"}),
  });
}

TEST_F(ItemBagTest, EquipmentSetsOfThePlayer) {
  // Each set is one bit of the mask: set 2 gives 4 and set 3 gives 8, so item 20 in both has 12.
  // Moving it to storage clears bit 4 first, leaving 8, and then 8, leaving 0. Selecting set 3 a
  // second time changes nothing and sends nothing.
  Expect({
      ModCliRecv({0x146, kPlayer, 2, 20, 22}, {},
                 {"0x100000ee 1 20 4", "0x100000ee 1 22 4", "0x100000e9 1 2"}),
      ModCliRecv({0x146, kPlayer, 3, 20, 0}, {}, {"0x100000ee 1 20 12", "0x100000e9 1 3"}),
      ModCliRecv({0x147, kPlayer, 3}, {}, {"0x100000e7 1 3"}),
      ModCliRecv({0x147, kPlayer, 3}, {}, {}),
      // Into storage: out of its sets, lowest set first.
      ModCliRecv({0x13e, kPlayer, 4, 8, 103, 4, 0}, {}, {}),
      ModCliRecv({0x14a, kPlayer, 20, 103, 0}, {},
                 {"0x100000ec 1 20 8 0", "0x100000ee 1 20 8", "0x100000e9 1 2",
                  "0x100000ee 1 20 0", "0x100000e9 1 3"}),
  });
  On([&](ItemCliContext* context) {
    EXPECT_EQ(context->player->storageBagCount, 1u);
    // Item 22 was not moved, so it keeps its place in set 2 while the entry of item 20 becomes
    // null.
    EXPECT_EQ(context->player->sets[2][1], ItemCliFindItem(22));
    EXPECT_EQ(context->player->sets[2][0], nullptr);
  });
}

TEST_F(ItemBagTest, ANonPlayerInventoryKeepsEverySetMask) {
  Quiet({{0x143, 2, 1}, {0x13e, 2, 2, 0, 200, 9, 0}});
  // Agent 2 is not the player. Equipping and taking out still send their notices, but set messages
  // send none and the masks stay 0.
  Expect({
      ModCliRecv({0x13d, 2, 20, 200, 0}, {}, {"0x100000ed 2 20 0 1"}),
      ModCliRecv({0x146, 2, 0, 21, 22}, {}, {}),
      ModCliRecv({0x147, 2, 1}, {}, {}),
      ModCliRecv({0x14c, 2, 20}, {}, {"0x100000f0 2 20 0", "0x100000ef 2 20 21 0"}),
  });
  for (uint32_t id : {20u, 21u, 22u}) EXPECT_EQ(Item(id)->setMask, 0u) << id;
}

TEST_F(ItemBagTest, CoinsWrapAsUnsigned32Bits) {
  // 10 - 20 wraps to 2^32 - 10 = 4294967286. The second amount is counted separately: 5 - 6 wraps
  // to 4294967295.
  Expect({
      ModCliRecv({0x13f, kPlayer, 10}, {}, {"0x100000ea 1 10"}),
      ModCliRecv({0x14e, kPlayer, 20}, {}, {"0x100000ea 1 4294967286"}),
      ModCliRecv({0x140, kPlayer, 5}, {}, {"0x100000eb 1 5"}),
      ModCliRecv({0x14f, kPlayer, 6}, {}, {"0x100000eb 1 4294967295"}),
  });
}

TEST_F(ItemBagTest, DestroyingAnInventoryDestroysItsBags) {
  Do({{0x13d, kPlayer, 24, kEquipBag, 2}, {0x13d, kPlayer, 25, kBasicBag, 0}});
  // A bag item whose bag goes loses its link.
  Quiet({General(6, 300, ITEM_TYPE_BAG)});
  s->Recv({0x145, kPlayer, 1, 102, 4, 6});
  // No notices are expected although two of the bags hold items. The items outlive the inventory
  // and must not keep pointers to its bags.
  Expect({ModCliRecv({0x144, kPlayer}, {}, {})});
  On([&](ItemCliContext* context) {
    EXPECT_EQ(ItemCliFindBag(kEquipBag), nullptr);
    EXPECT_EQ(ItemCliFindBag(kBasicBag), nullptr);
    EXPECT_EQ(ItemCliFindBag(102), nullptr);
    EXPECT_EQ(context->player, nullptr);
    for (uint32_t id : {24u, 25u}) {
      EXPECT_FALSE(ItemCliFindItem(id)->IsInInventory()) << id;
      EXPECT_EQ(ItemCliFindItem(id)->parentBag, nullptr) << id;
    }
    EXPECT_EQ(ItemCliFindItem(6)->ownBag, nullptr);
  });
}

TEST_F(ItemBagTest, CompactionResizeAndTheBasicSwap) {
  Do({{0x13d, kPlayer, 25, kBasicBag, 1}, {0x13d, kPlayer, 26, kBasicBag, 4},
      {0x13d, kPlayer, 27, kBasicBag, 7}});
  // Items 25, 26 and 27 move from slots 1, 4 and 7 to 0, 1 and 2, with one notice for the whole
  // bag.
  Expect({ModCliRecv({0x142, kPlayer, kBasicBag}, {}, {"0x100000e2 1 0"})});
  for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(Item(25 + n)->slot, n);
  // With size 2 the slots 0 and 1 remain, so item 27 in slot 2 is taken out before the resize
  // notice. Growing to 6 does not bring it back: slot 2 is empty. Swapping a bag slot with itself
  // is silent.
  Expect({
      ModCliRecv({0x148, kPlayer, kBasicBag, 2}, {},
                 {"0x100000ef 1 27 0 2", "0x100000e5 1 0 2"}),
      ModCliRecv({0x148, kPlayer, kBasicBag, 6}, {}, {"0x100000e5 1 0 6"}),
      ModCliRecv({0x14b, kPlayer, 2, 2}, {}, {}),
      ModCliRecv({0x14b, kPlayer, 0, 3}, {}, {"0x100000e3 1 0 3"}),
  });
  On([&](ItemCliContext* context) {
    CBag* bag = ItemCliFindBag(kBasicBag);
    EXPECT_EQ(bag->Size(), 6u);
    EXPECT_EQ(bag->GetItem(2), nullptr);
    EXPECT_EQ(ItemCliFindItem(27)->parentBag, nullptr);
    // Bag slot 3 was empty, so the swap moves the bag there and leaves slot 0 null.
    EXPECT_EQ(bag->bagSlot, 3u);
    EXPECT_EQ(context->player->bag[3], bag);
    EXPECT_EQ(context->player->bag[0], nullptr);
  });
}

TEST_F(ItemBagTest, BagItemsBetweenBasicSlotsAndBags) {
  Quiet({General(6, 300, ITEM_TYPE_BAG)});
  // Item 6 is the bag item of bag 102, and item 25 lies inside that bag. When item 6 becomes an
  // ordinary item in the first bag, the contents leave first, then bag 102 leaves slot 1, and item
  // 6 is placed last.
  Expect({
      ModCliRecv({0x145, kPlayer, 1, 102, 4, 6}, {}, {"0x100000e1 1 1 6"}),
      ModCliRecv({0x13d, kPlayer, 25, 102, 0}, {}, {"0x100000ec 1 25 1 0"}),
      // The bag item goes into the first bag: its own bag leaves slot 1.
      ModCliRecv({0x152, kPlayer, 6, kBasicBag, 5}, {},
                 {"0x100000ef 1 25 1 0", "0x100000e4 1 1", "0x100000ec 1 6 0 5"}),
  });
  On([&](ItemCliContext* context) {
    EXPECT_EQ(context->player->bag[1], nullptr);
    EXPECT_EQ(ItemCliFindItem(6)->ownBag, nullptr);
    EXPECT_EQ(ItemCliFindItem(6)->parentBag, ItemCliFindBag(kBasicBag));
  });
  // Back into slot 2 (out of the bag first), then removed from the inventory.
  Expect({
      ModCliRecv({0x145, kPlayer, 2, 102, 4, 6}, {},
                 {"0x100000ef 1 6 0 5", "0x100000e1 1 2 6"}),
      ModCliRecv({0x14d, kPlayer, 102}, {}, {"0x100000e4 1 2"}),
  });
  // Removing a bag from the inventory clears the inventory's slot and the item's link to it, but
  // does not destroy the bag.
  On([&](ItemCliContext* context) {
    EXPECT_EQ(context->player->bag[2], nullptr);
    EXPECT_EQ(ItemCliFindItem(6)->ownBag, nullptr);
    EXPECT_NE(ItemCliFindBag(102), nullptr) << "the record stays until the server destroys it";
  });
}

TEST_F(ItemBagTest, SwappingTwoItems) {
  Do({{0x13d, kPlayer, 25, kBasicBag, 1}, {0x13d, kPlayer, 20, kEquipBag, 0}});
  // Both items are taken out before either is placed, so each target slot is empty when it is
  // filled. Item 25 takes over equipment slot 0 and with it the place in set 0, and item 20 goes
  // to slot 1 of the basic bag.
  Expect({ModCliRecv({0x151, kPlayer, 25, 20}, {},
                     {"0x100000ef 1 25 0 1", "0x100000f0 1 20 0", "0x100000ef 1 20 21 0",
                      "0x100000ee 1 20 0", "0x100000e9 1 0", "0x100000ed 1 25 0 1",
                      "0x100000ee 1 25 1", "0x100000e9 1 0", "0x100000ec 1 20 0 1"})});
  EXPECT_EQ(Item(25)->parentBag, Bag(kEquipBag));
  EXPECT_EQ(Item(20)->slot, 1u);
}
