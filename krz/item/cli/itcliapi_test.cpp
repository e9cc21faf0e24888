// The item client's interface over sessions of item messages: queries, the
// upgrade fit test, coins texts, bags and the requests' exact sends.
#include <string>

#include "engine/text/text.h"
#include "krz/item/cli/itclitest.h"

using namespace ItemClient;

namespace {

// Moves the value up past the low eight bits before packing: 40 goes in as 0x2800, and the largest
// value used here, 1023, as 0x3FF00, which still fits in the 18 bits that LongWord's tests fill.
uint32_t ShortWord(uint32_t kind, uint32_t value) { return ItemCodeMake(kind, value << 8); }
// Packs the value unshifted, for kinds whose number takes the whole field. The tests go up to
// 0x3FFFF, so a getter that dropped the low byte would show up.
uint32_t LongWord(uint32_t kind, uint32_t value) { return ItemCodeMake(kind, value); }

// Copies coded text into a string that can be compared and printed. Building a string from a null
// pointer is undefined, so null becomes a visible marker instead. Two nulls therefore compare
// equal, and a test that must rule out null needs its own check.
std::u16string Coded(const wchar* text) { return text ? std::u16string(text) : u"(null)"; }

// Starts each test with the player's inventory in place, since most of the interface answers from
// it. Tests that need the state before the inventory arrives use ItemCliTest directly and call
// MakePlayer themselves.
class ItemApiTest : public ItemCliTest {
 protected:
  void SetUp() override {
    ItemCliTest::SetUp();
    MakePlayer();
  }
  // A detailed item of the type with the flags and modifier words.
  void Detailed(uint32_t item, uint32_t type, uint32_t flags, const std::vector<uint32_t>& words) {
    // Tests call this again and again for the same item id and rely on the new type, flags and
    // words replacing the former ones.
    Do({GeneralDetail(item, 300, type, words, 0x160, flags)});
  }
  // Runs a query inside the session and carries its value out, so that the expectation can stand
  // outside the lambda. The query must return a value, not void, of a type that can be created
  // empty.
  template <class F>
  auto Call(F fn) {
    // The decltype only names the type and doesn't call fn; the one real call is the one inside
    // Run.
    decltype(fn()) result{};
    s->Run([&] { result = fn(); });
    return result;
  }
};

}  // namespace

TEST_F(ItemApiTest, FormatCoins) {
  // Amounts below 1000 use text 2498 with one number, and an exact thousand in long form uses
  // 2499. Other amounts are split by 1000: 12345 gives 12 and 345, with text 2500 in long form and
  // 2501 in short form.
  struct Row {
    uint32_t amount;
    bool longForm;
    uint32_t text, a, b;  // b 0: one number
  } rows[] = {{999, true, 2498, 999, 0},  {0, false, 2498, 0, 0},    {1000, true, 2499, 1, 0},
              {1500, true, 2500, 1, 500}, {1500, false, 2501, 1, 500}, {12345, false, 2501, 12, 345}};
  for (const Row& row : rows) {
    s->Run([&] {
      // The result is copied at once, so the comparison holds even if encoding the expected text
      // reuses the same storage.
      std::u16string got = Coded(ItemCliFormatCoins(row.amount, row.longForm));
      // Parameters are pairs of key and value, closed by a key of 0. For amount 0 the list is 1,
      // 0, 0: the first 0 is the value of key 1 and only the second ends the list.
      std::u16string want = Coded(row.b ? TextEncodeParams(row.text, 1, row.a, 2, row.b, 0)
                                        : TextEncodeParams(row.text, 1, row.a, 0));
      EXPECT_EQ(got, want) << row.amount << " " << row.longForm;
    });
  }
}

// Base types: 2 (fit 0x1E9: bits 0, 3, 5, 6, 7, 8), 4 (0x182: 1, 7, 8), 12
// (0x351: 0, 4, 6, 8, 9).
TEST_F(ItemApiTest, CanUpgradeTruthTable) {
  // A target word names either the base's own type or a group tied to one fit bit: 0 needs bit 1,
  // 37 bit 5, 38 bit 3, 39 bit 4, 40 bit 0 and 41 bit 2. Type 12 has fit 0x351, which contains
  // 0x10, so target 39 is accepted there, while type 2 with 0x1E9 lacks that bit and is refused.
  struct Row {
    // Profession 11 stands for none. Most rows use it on both sides, so that the profession can't
    // decide the result.
    uint32_t baseType, baseFlags, baseProfession;
    // The component must be of type 8 and carry exactly one of the tested flag bits. The row with
    // two bits also sets base flag 0x8000000, which 0x4000000 needs, so its refusal can't come
    // from that flag being absent.
    uint32_t compType, compFlags, compProfession;
    // One matching target is enough, whatever its place in the list; an empty list fits nothing.
    std::vector<uint32_t> targets;
    bool expected;
    const char* what;
  } rows[] = {
      {2, 0, 11, 5, 0x10000, 11, {2}, false, "component not of type 8"},
      {2, 0, 3, 8, 0x10000, 4, {2}, false, "other profession"},
      {2, 0, 3, 8, 0x10000, 3, {2}, true, "same profession"},
      {2, 0, 3, 8, 0x10000, 11, {2}, true, "component of no profession"},
      {2, 0, 11, 8, 0, 11, {2}, false, "no flag bit"},
      {2, 0x8000000, 11, 8, 0x4010000, 11, {2}, false, "two flag bits"},
      {2, 0, 11, 8, 0x4000000, 11, {2}, false, "0x4000000 without base 0x8000000"},
      {2, 0x8000000, 11, 8, 0x4000000, 11, {2}, true, "0x4000000 with base 0x8000000"},
      {4, 0x8000000, 11, 8, 0x4000000, 11, {4}, false, "fit bit 6 missing"},
      {2, 0x42, 11, 8, 0x10000, 11, {2}, false, "0x10000 on base 0x42"},
      {2, 0x442, 11, 8, 0x10000, 11, {2}, true, "0x10000 on base 0x442"},
      {2, 0x4000, 11, 8, 0x10000, 11, {2}, false, "0x10000 on base 0x4000"},
      {12, 0, 11, 8, 0x100000, 11, {12}, false, "fit 0x200 without base 0x400"},
      {12, 0x400, 11, 8, 0x100000, 11, {12}, true, "fit 0x200 with base 0x400"},
      {12, 0x8400, 11, 8, 0x100000, 11, {12}, false, "base 0x8000"},
      {2, 0, 11, 8, 0x100000, 11, {2}, true, "0x100000 without fit 0x200"},
      {4, 0, 11, 8, 0x10000, 11, {0}, true, "target 0, fit bit 1"},
      {2, 0, 11, 8, 0x10000, 11, {0}, false, "target 0 without fit bit 1"},
      {2, 0, 11, 8, 0x10000, 11, {37}, true, "target 37, fit bit 5"},
      {2, 0, 11, 8, 0x10000, 11, {38}, true, "target 38, fit bit 3"},
      {2, 0, 11, 8, 0x10000, 11, {39}, false, "target 39 without fit bit 4"},
      {12, 0x400, 11, 8, 0x100000, 11, {39}, true, "target 39, fit bit 4"},
      {2, 0, 11, 8, 0x10000, 11, {40}, true, "target 40, fit bit 0"},
      {2, 0, 11, 8, 0x10000, 11, {41}, false, "target 41 without fit bit 2"},
      {2, 0, 11, 8, 0x10000, 11, {5}, false, "another type"},
      {2, 0, 11, 8, 0x10000, 11, {}, false, "no target"},
      {2, 0, 11, 8, 0x10000, 11, {5, 2}, true, "the second target fits"},
  };
  for (const Row& row : rows) {
    std::vector<uint32_t> words;
    // Each target becomes a modifier word of its own, in row order, so {5, 2} makes the search
    // pass over a word that doesn't fit.
    for (uint32_t target : row.targets) words.push_back(ShortWord(ITEM_CODE_UPGRADE_FIT, target));
    Detailed(30, row.baseType, row.baseFlags, {});
    Detailed(31, row.compType, row.compFlags, words);
    // Both professions are sent for each row, so none is left over from the row before.
    Do({{0x159, 30, row.baseProfession}, {0x159, 31, row.compProfession}});
    EXPECT_EQ(Call([] { return ItemCliCanUpgrade(30, 31); }), row.expected) << row.what;
  }
}

TEST_F(ItemApiTest, KindGettersReadOutOfRangeValuesAsNone) {
  // For the limited kinds, "none" is the number just after the last valid one: element 40 is
  // returned as it is, while 500 or a missing word gives 41. Kinds 598, 614 and 648 have no such
  // limit, so 0x3FFFF comes back whole and a missing word gives 0. The upgrade target also depends
  // on the item's type: a valid value 4 on type 2 still reads as 46.
  struct Row {
    // A word of 0 means that the item gets no modifier word at all.
    uint32_t type, word;
    uint32_t (*get)(uint32_t);
    uint32_t expected;
  } rows[] = {
      {2, ShortWord(ITEM_CODE_ELEMENT, 40), ItemCliGetElement, 40},
      {2, ShortWord(ITEM_CODE_ELEMENT, 500), ItemCliGetElement, 41},
      {2, 0, ItemCliGetElement, 41},
      {2, ShortWord(ITEM_CODE_DAMAGE_TYPE, 13), ItemCliGetDamageType, 13},
      {2, ShortWord(ITEM_CODE_DAMAGE_TYPE, 900), ItemCliGetDamageType, 14},
      {2, ShortWord(ITEM_CODE_DAMAGE_TYPE, 5), ItemCliGetSubType, 5},
      {2, ShortWord(ITEM_CODE_DAMAGE_TYPE, 900), ItemCliGetSubType, 14},
      {2, ShortWord(ITEM_CODE_TOOL, 9), ItemCliGetTool, 9},
      {2, ShortWord(ITEM_CODE_TOOL, 10), ItemCliGetTool, 10},
      {2, ShortWord(ITEM_CODE_TOOL, 1023), ItemCliGetTool, 10},
      {8, ShortWord(ITEM_CODE_UPGRADE_FIT, 45), ItemCliGetUpgradeTarget, 45},
      {8, ShortWord(ITEM_CODE_UPGRADE_FIT, 46), ItemCliGetUpgradeTarget, 46},
      {8, ShortWord(ITEM_CODE_UPGRADE_FIT, 700), ItemCliGetUpgradeTarget, 46},
      {2, ShortWord(ITEM_CODE_UPGRADE_FIT, 4), ItemCliGetUpgradeTarget, 46},
      {43, LongWord(ITEM_CODE_BOOK, 32), ItemCliGetBook, 32},
      {43, LongWord(ITEM_CODE_BOOK, 0x3FFFF), ItemCliGetBook, 33},
      {2, LongWord(ITEM_CODE_598, 0x3FFFF), ItemCliGetKind598, 0x3FFFF},
      {2, LongWord(ITEM_CODE_614, 7), ItemCliGetKind614, 7},
      {2, LongWord(ITEM_CODE_648, 9), ItemCliGetKind648, 9},
      {2, 0, ItemCliGetKind648, 0},
  };
  for (const Row& row : rows) {
    std::vector<uint32_t> words;
    if (row.word) words.push_back(row.word);
    Detailed(30, row.type, 0, words);
    EXPECT_EQ(Call([&] { return row.get(30); }), row.expected) << std::hex << row.word;
  }
  // The sub-type of an unknown item is "none", never a fatal check.
  EXPECT_EQ(Call([] { return ItemCliGetSubType(4321); }), 14u);
  // The dye colour: out value and result.
  struct Dye {
    // Without a valid colour the result is 14 but the out value is 0, so a caller must test the
    // result and not the out value.
    uint32_t word, result, out;
  } dyes[] = {{LongWord(ITEM_CODE_DYE_COLOR, 13), 13, 13},
              {LongWord(ITEM_CODE_DYE_COLOR, 14), 14, 0},
              {LongWord(ITEM_CODE_DYE_COLOR, 0x3FFFF), 14, 0},
              {0, 14, 0}};
  for (const Dye& dye : dyes) {
    std::vector<uint32_t> words;
    if (dye.word) words.push_back(dye.word);
    Detailed(30, 2, 0, words);
    // No row expects 99, so the check on out also proves that it is written when no colour is
    // found.
    uint32_t out = 99, result = 0;
    s->Run([&] { result = ItemCliGetDyeColor(30, &out); });
    EXPECT_EQ(result, dye.result) << std::hex << dye.word;
    EXPECT_EQ(out, dye.out) << std::hex << dye.word;
  }
  // The PvP item index: only with flag 0x10000000; beyond the table it is 0.
  Detailed(30, 2, 0x10000000, {LongWord(ITEM_CODE_PVP_ITEM, 340)});
  // The flag is set here, so the 0 comes from index 340 and not from a missing flag.
  EXPECT_EQ(Call([] { return ItemCliGetPvpItemIndex(30); }), 0u);
}

TEST_F(ItemCliTest, InventoryAgentIsZeroBeforeTheInventory) {
  // Both variables start with the opposite of what is expected, so a query that never ran can't
  // pass.
  uint32_t agent = 99;
  bool has = true;
  s->Run([&] {
    agent = ItemCliGetInventoryAgent();
    has = ItemCliHasInventory();
  });
  EXPECT_EQ(agent, 0u);
  EXPECT_FALSE(has);
  MakePlayer();
  s->Run([&] { agent = ItemCliGetInventoryAgent(); });
  EXPECT_EQ(agent, kPlayer);
}

// A hero's inventory (message 0x143) is known by its agent apart from the
// player's; nothing else counts as one.
TEST_F(ItemCliTest, AgentInventoryKnownOnceItArrives) {
  const auto has = [&](uint32_t agent) {
    bool result = false;
    s->Run([&] { result = ItemCliHasAgentInventory(agent); });
    return result;
  };
  EXPECT_FALSE(has(2));
  Quiet({{0x143, 2, 1}});
  EXPECT_TRUE(has(2));
  EXPECT_FALSE(has(kPlayer));
  // 0 is also what ItemCliGetInventoryAgent returns when there is no inventory, so it must not be
  // taken for a known agent.
  EXPECT_FALSE(has(0));
  MakePlayer();
  EXPECT_TRUE(has(kPlayer));
  // Message 0x144 takes the agent's inventory away again, and the agent is then as unknown as
  // before 0x143.
  Do({{0x144, 2}});
  EXPECT_FALSE(has(2));
}

TEST_F(ItemApiTest, BagIdsAndBagContents) {
  // Message 0x13d places an item by agent, item, bag id and slot; here item 20 goes to slot 3 of
  // the basic bag.
  Do({General(20, 300, 2), {0x13d, kPlayer, 20, kBasicBag, 3}});
  s->Run([&] {
    EXPECT_EQ(ItemCliGetBagId(21), kEquipBag);
    // A negative bag slot and a slot without a bag both give id 0, so callers may pass -1 without
    // a check of their own.
    EXPECT_EQ(ItemCliGetBagId(-1), 0u);
    EXPECT_EQ(ItemCliGetBagId(0), kBasicBag);
    EXPECT_EQ(ItemCliGetBagId(3), 0u);
    EXPECT_EQ(ItemCliGetBagSize(0), 10u);
    EXPECT_EQ(ItemCliGetBagItemCount(0), 1u);
    EXPECT_EQ(ItemCliGetBagSize(3), 0u);
    // The array starts with 16 entries on purpose: the call has to cut it to the bag's size of 10.
    // Entries are indexed by slot, with 0 for an empty one, so item 20 is found at index 3.
    TArray<uint32_t> items(16);
    ItemCliGetBagItems(0, &items);
    ASSERT_EQ(items.Count(), 10u);
    EXPECT_EQ(items[3], 20u);
    EXPECT_EQ(items[0], 0u);
    EXPECT_EQ(ItemCliGetItemBagSlot(20), 0u);
    EXPECT_EQ(ItemCliGetSlot(20), 3u);
    // 9 is the answer for an item that isn't equipped, because 0 is a real equipment slot, as
    // EquippedItemsAndSets shows for item 22.
    EXPECT_EQ(ItemCliGetEquipSlot(20), 9u);
    EXPECT_EQ(ItemCliGetOwnerAgent(20), kPlayer);
    EXPECT_EQ(ItemCliGetOwnerAgent(999), 0u);
    // Bag slots 4 and 5 lie on either side of the limit of the basic ones.
    EXPECT_TRUE(ItemCliIsBagSlotBasic(4));
    EXPECT_FALSE(ItemCliIsBagSlotBasic(5));
  });
}

TEST_F(ItemApiTest, EquippedItemsAndSets) {
  // Message 0x146 stores a set as number, main hand and off hand. It doesn't put the items into a
  // bag: only 22 is placed in the equipment bag, by 0x13d.
  Do({General(20, 300, 5, ITEM_FLAG_TWO_HANDED), General(21, 300, 12), General(22, 300, 2),
      {0x13d, kPlayer, 22, kEquipBag, 0}, {0x146, kPlayer, 1, 20, 21}, {0x146, kPlayer, 2, 22, 21}});
  s->Run([&] {
    uint32_t items[2] = {9, 9};
    ItemCliGetEquipSetItems(1, items);
    EXPECT_EQ(items[0], 20u);
    EXPECT_EQ(items[1], 0u) << "a two-handed main hand hides the stored off hand";
    ItemCliGetEquipSetItems(2, items);
    EXPECT_EQ(items[0], 22u);
    EXPECT_EQ(items[1], 21u);
    // Set 3 was never sent, and the call must clear both entries instead of leaving those of set
    // 2.
    ItemCliGetEquipSetItems(3, items);
    EXPECT_EQ(items[0], 0u);
    EXPECT_EQ(items[1], 0u);
    uint32_t shown = 9;
    EXPECT_EQ(ItemCliGetEquippedItem(kPlayer, 0, &shown), 22u);
    EXPECT_EQ(shown, 1u);
    // Item 21 is the off hand of set 2 but lies in no bag, so equipment slot 1 counts as empty and
    // shown is cleared as well.
    EXPECT_EQ(ItemCliGetEquippedItem(kPlayer, 1, &shown), 0u);
    EXPECT_EQ(shown, 0u);
    EXPECT_EQ(ItemCliGetEquipSlot(22), 0u);
    EXPECT_EQ(ItemCliGetItemBagSlot(22), 21u);
    uint32_t ids[8], count = 0;
    // Items known only from a set aren't carried: 20 and 21 are left out and the count is 1. The
    // array isn't initialised, so it may be read only below count.
    ItemCliGetCarriedItems(kPlayer, 8, ids, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ids[0], 22u);
  });
}

TEST_F(ItemApiTest, FindNextItemByKey) {
  // 20 and 22 carry key 7 in the basic bag; 21 lies in the equipment bag.
  Do({General(20, 300, 11), General(21, 300, 2), General(22, 300, 11),
      {0x15f, 20, 7, 1, ItemW(ItemBaseName()), 0}, {0x15f, 21, 7, 1, ItemW(ItemBaseName()), 0},
      {0x15f, 22, 7, 1, ItemW(ItemBaseName()), 0}, {0x13d, kPlayer, 20, kBasicBag, 2},
      {0x13d, kPlayer, 22, kBasicBag, 5}, {0x13d, kPlayer, 21, kEquipBag, 0}});
  s->Run([&] {
    // The second argument is the item to continue after, with 0 to start. Passing each result back
    // in walks the matches in slot order, 20 then 22, and 0 ends the walk.
    EXPECT_EQ(ItemCliFindNextItem(7, 0), 20u);
    EXPECT_EQ(ItemCliFindNextItem(7, 20), 22u);
    EXPECT_EQ(ItemCliFindNextItem(7, 22), 0u);
    EXPECT_EQ(ItemCliFindNextItem(8, 0), 0u);
    EXPECT_EQ(ItemCliFindNextItem(7, 21), 0u) << "from a non-basic bag nothing is found";
  });
}

TEST_F(ItemApiTest, EquipLoadoutFollowsTheRequest) {
  // Before the request the server's loadout is ignored.
  Do({{0x15b, kPlayer, 1, 3, 5, 1, 7, 0, 0, 2}});
  // The loadout has arrived but nobody asked for it, so it must be neither ready nor readable, and
  // a refused read leaves the count at 0.
  s->Run([&] {
    ItemEquipLoadout loadout;
    EXPECT_FALSE(ItemCliIsEquipLoadoutReady(kPlayer));
    EXPECT_FALSE(ItemCliGetEquipLoadout(kPlayer, &loadout));
    EXPECT_EQ(loadout.count, 0u);
  });
  Expect({ModCliCall([] { ItemCliRequestEquipLoadout(kPlayer); }, {"0x83 1"})});
  // Sending the request doesn't make the loadout ready; only the answer that follows does.
  s->Run([&] { EXPECT_FALSE(ItemCliIsEquipLoadoutReady(kPlayer)); });
  // The same message as at the start is now accepted, because the request came before it.
  Do({{0x15b, kPlayer, 1, 3, 5, 1, 7, 0, 0, 2}});
  s->Run([&] {
    ItemEquipLoadout loadout;
    EXPECT_TRUE(ItemCliIsEquipLoadoutReady(kPlayer));
    ASSERT_TRUE(ItemCliGetEquipLoadout(kPlayer, &loadout));
    EXPECT_EQ(loadout.count, 1u);
    // After the agent, the message holds the number of entries and then seven values for each,
    // kept in the order sent.
    const uint32_t want[7] = {3, 5, 1, 7, 0, 0, 2};
    for (unsigned n = 0; n < 7; ++n) EXPECT_EQ(loadout.entries[0][n], want[n]) << n;
  });
}

TEST_F(ItemApiTest, NamesFromTheRecordAndComposed) {
  Detailed(30, 2, 0, {});
  s->Run([&] {
    const CItem* item = ItemCliFindItem(30);
    // This compares pointers, not contents: with quantity 0 the call hands out the record's own
    // text.
    EXPECT_EQ(ItemCliGetName(30, 3, 0), item->name) << "the stored name, not composed";
    const wchar* name = ItemCliGetName(30, 3, 5);
    ASSERT_NE(name, nullptr);
    EXPECT_NE(name, item->name);
    // Composed for 5 (the stored quantity is 1), options 3: colourised.
    const std::u16string counted = TextEncodeParams(2357, 1, 5, 10, ItemBaseName(), 0);
    // The texts are nested: 2357 joins the count 5 with the base name, and the result is passed as
    // the key 10 text of 2365.
    EXPECT_EQ(Coded(name), Coded(TextEncodeParams(2365, 10, counted.c_str(), 0)));
  });
}

TEST_F(ItemApiTest, DescriptionGetsTheExtraLines) {
  Do({GeneralDetail(30, 300, 2, {}, 0x160, 0x40000000), {0x139, 30, ItemW(u"Blade")}});
  s->Run([&] {
    // The mask 0xFF asks for all the parts. 0xEB is the same without 0x4 and 0x10, and as this
    // item has no modifier words, nothing remains and the result is null.
    const wchar* description = ItemCliGetDescriptionText(30, 0xFF, 0);
    TextBuffer want;
    TextAppendIntoParams(&want, 2503, TEXT_PARAM_LITERAL_1, u"Blade", 0);
    // Text 2 stands between the two lines. The whole coded string is compared, so order and
    // separator both count.
    TextAppendInto(&want, 2);
    TextAppendInto(&want, 77462);
    EXPECT_EQ(Coded(description), Coded(want.Ptr()));
    EXPECT_TRUE(TextValidateCoded(description));
    EXPECT_EQ(ItemCliGetDescriptionText(30, 0xEB, 0), nullptr) << "without flags 0x4 and 0x10";
    EXPECT_TRUE(ItemCliHasExtraName(30));
    EXPECT_FALSE(ItemCliIsPlain(30));
  });
}

TEST_F(ItemApiTest, MoveToTheFirstBasicBagWithRoom) {
  // Bag 101 in slot 0 gets size 1 and is filled; slot 1 is empty; bag 103 in
  // slot 2 of size 1 is full.
  Do({General(20, 300, 11), General(21, 300, 11), General(22, 300, 11), General(25, 300, 11),
      {0x148, kPlayer, kBasicBag, 1}, {0x13d, kPlayer, 20, kBasicBag, 0},
      {0x13e, kPlayer, 1, 2, 103, 1, 0}, {0x13d, kPlayer, 21, 103, 0}});
  // Bag slot -1 asks for the first basic bag with room. With none free the call returns false, and
  // the empty list requires that nothing is sent.
  Expect({ModCliCall([] { EXPECT_FALSE(ItemCliMove(25, -1, 0)); }, {}),
          ModCliCall([] { EXPECT_FALSE(ItemCliMoveQuantity(25, 1, -1, 0)); }, {})});
  // Bag 104 in slot 3 with room: empty and full slots are passed.
  Do({{0x13e, kPlayer, 1, 3, 104, 2, 0}, {0x13d, kPlayer, 22, 104, 0}});
  // Slots 0 and 2 are full and 1 has no bag, so the item goes to bag 104. With a bag slot named,
  // only the target is looked up: moving 22 to slot 0 is sent although item 20 lies there. A move
  // to slot 1, which has no bag, is refused, as is a quantity of 2, while a quantity of 1 is sent.
  Expect({ModCliCall([] { EXPECT_TRUE(ItemCliMove(25, -1, 1)); }, {"0x70 25 104 1"}),
          // Where it already lies: nothing.
          ModCliCall([] { EXPECT_FALSE(ItemCliMove(22, 3, 0)); }, {}),
          ModCliCall([] { EXPECT_FALSE(ItemCliMove(22, 1, 0)); }, {}),
          ModCliCall([] { EXPECT_TRUE(ItemCliMove(22, 0, 0)); }, {"0x70 22 101 0"}),
          ModCliCall([] { EXPECT_FALSE(ItemCliMoveQuantity(22, 2, 0, 0)); }, {}),
          ModCliCall([] { EXPECT_TRUE(ItemCliMoveQuantity(22, 1, 21, 4)); }, {"0x73 22 1 100 4"})});
}

TEST_F(ItemApiTest, RequestsSendTheirRows) {
  // 20 an item, 21 a bag item without a bag, 22 the bag item of bag 102 in
  // slot 1, 23 a bag item of the slot-6 bag 106.
  Do({General(20, 300, 2), General(21, 300, ITEM_TYPE_BAG), General(22, 300, ITEM_TYPE_BAG),
      General(23, 300, ITEM_TYPE_BAG), {0x145, kPlayer, 1, 102, 4, 22},
      {0x13e, kPlayer, 3, 0, 106, 4, 23}, {0x143, 2, 1}});
  // Static, because the lambdas below capture nothing and could not use local arrays otherwise.
  // The dye request always has room for four ids, so two dyes are followed by two zeros.
  static const uint32_t dyes[] = {20, 21};
  // The ids are packed two to a word, the first in the low 16 bits: 389 * 65536 + 7 = 25493511.
  // The second word is unused here and sent as 0.
  static const uint32_t unlocks[] = {7, 389};
  // Bag slots are turned into bag ids (slot 1 into 102), but BagInstall and the last value of
  // BagUninstall send the slot plus one: 2 becomes 3 and 4 becomes 5. A slot without a bag isn't
  // treated alike everywhere: BagUninstall sends id 0, while BookPageToBag for slot 4 sends
  // nothing. BagSwap needs a bag in its first slot, so (1, 3) is sent and (3, 1) is not.
  Expect({
      ModCliCall([] { ItemCliBookRequest(20); }, {"0x63 20"}),
      ModCliCall([] { ItemCliBookSetPage(20, 21, 3); }, {"0x64 20 21 3"}),
      ModCliCall([] { ItemCliBookPageToBag(20, 17, -1, 2); }, {"0x65 20 17 0 2"}),
      ModCliCall([] { ItemCliBookPageToBag(20, 17, 21, 2); }, {"0x65 20 17 0 2"}),
      ModCliCall([] { ItemCliBookPageToBag(20, 1, 1, 2); }, {"0x65 20 1 102 2"}),
      ModCliCall([] { ItemCliBookPageToBag(20, 1, 4, 2); }, {}),
      ModCliCall([] { ItemCliDestroy(20); }, {"0x67 20"}),
      ModCliCall([] { ItemCliDyeMix(20, 2, dyes); }, {"0x68 20 2 20 21 0 0"}),
      ModCliCall([] { ItemCliBagInstall(21, 2); }, {"0x69 21 3"}),
      ModCliCall([] { ItemCliBagUninstall(22, 0, 4); }, {"0x7b 22 101 5"}),
      ModCliCall([] { ItemCliBagUninstall(22, 3, 4); }, {"0x7b 22 0 5"}),
      ModCliCall([] { ItemCliUseOnItem(20, 21); }, {"0x6a 20 21"}),
      ModCliCall([] { ItemCliUseWithSkill(20, 77); }, {"0x6b 20 77"}),
      ModCliCall([] { ItemCliUse(20); }, {"0x6e 20"}),
      ModCliCall([] { ItemCliAuxiliaryBagRequest(6); }, {"0x71 106"}),
      ModCliCall([] { ItemCliAuxiliaryBagRequest(1); }, {}),
      ModCliCall([] { ItemCliBagSwap(1, 3); }, {"0x72 1 3"}),
      ModCliCall([] { ItemCliBagSwap(3, 1); }, {}),
      ModCliCall([] { ItemCliBagSwap(-1, 1); }, {}),
      ModCliCall([] { ItemCliUseOnInventoryItem(20, 2, 21); }, {"0x75 2 20 21"}),
      ModCliCall([] { ItemCliSalvageCancel(); }, {"0x76"}),
      ModCliCall([] { ItemCliRequest119(); }, {"0x77"}),
      ModCliCall([] { ItemCliSalvageItem(); }, {"0x78"}),
      ModCliCall([] { ItemCliSalvageComponent(2); }, {"0x79 2"}),
      ModCliCall([] { ItemCliTransferCoins(1000, 70000); }, {"0x7a 1000 70000"}),
      ModCliCall([] { ItemCliRead(20); }, {"0x7c 20"}),
      ModCliCall([] { ItemCliRequest125(4, 20); }, {"0x7d 4 20"}),
      ModCliCall([] { ItemCliRequest126(2, 20); }, {"0x7e 2 20"}),
      ModCliCall([] { ItemCliUpgradeCancel(); }, {"0x7f"}),
      ModCliCall([] { ItemCliUpgradeAccept(); }, {"0x80"}),
      ModCliCall([] { ItemCliSetSlotDye(8, 13); }, {"0x82 8 13"}),
      ModCliCall([] { ItemCliEquipPvpItem(kPlayer, 339, 2, unlocks, 5, 9, 1); },
                 {"0x84 1 339 2 25493511 0 5 9 1"}),
  });
}
