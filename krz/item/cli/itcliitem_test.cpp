// Item records as scripted sessions: general data and detail, the reset form,
// the file table's callers, the type table and the modifier words.
#include "krz/item/cli/itclitest.h"
#include "net/msg/msgchannel.h"

using namespace ItemClient;

// Comparing the two truth values checks both directions: each id in the ranges must have a row,
// and 0x149 and 0x74 must have none. A failure prints the id in hex.
TEST(ItemMessages, EveryIdOfBothRangesHasARow) {
  MsgChannel* channel = MsgChannelAcquire(0, nullptr, nullptr);
  ASSERT_NE(channel, nullptr);
  for (uint32_t id = 0x134; id <= 0x16c; ++id)
    EXPECT_EQ(MsgChannelGetRecvRow(channel, id) != nullptr, id != 0x149) << std::hex << id;
  for (uint32_t id = 0x63; id <= 0x85; ++id)
    EXPECT_EQ(MsgChannelFindSendRow(channel, id) != nullptr, id != 0x74) << std::hex << id;
  MsgChannelRelease(channel);
}

// Message 0x15d for an item already known goes through ItemCliGeneral, which overwrites the record
// in place. The item therefore stays in slot 2 of its bag, while modifiers and the detail flag are
// gone until the next detail message.
TEST_F(ItemCliTest, GeneralDataOfAKnownItemKeepsItsPlaceAndDropsTheDetail) {
  MakePlayer();
  s->Recv(GeneralDetail(5, 300, 2, {ItemCodeMake(590, 3)}));
  EXPECT_TRUE(s->Notices().empty()) << "a new item is no change";
  EXPECT_TRUE(ModCliItemFakeCalls().empty());
  // Places item 5 in slot 2 of the basic bag; the notice names agent, item, bag slot and slot.
  Expect({ModCliRecv({0x13d, kPlayer, 5, kBasicBag, 2}, {}, {"0x100000ec 1 5 0 2"})});
  // File 301 replaces 300. Because the item was known, this counts as a change and sends notice
  // 0x10000104, which the first message did not.
  Expect({ModCliRecv({0x15d, 5, 301, 2, 0, 0, 0, 0, 0, 0}, {}, {"0x10000104 5"})});
  EXPECT_EQ(ModCliItemFakeCalls(), std::vector<std::string>{"CompositeItemDataChanged 5"});
  CItem* item = Item(5);
  ASSERT_NE(item, nullptr);
  On([&](ItemCliContext*) {
    EXPECT_TRUE(item->IsInInventory());
    EXPECT_FALSE(item->IsDetailHigh());
    EXPECT_EQ(item->modifiers, nullptr);
    EXPECT_EQ(item->parentBag, ItemCliFindBag(kBasicBag));
    EXPECT_EQ(item->slot, 2u);
    // Checks the link from the bag's side too: the slot must still point to the very same record.
    EXPECT_EQ(item->parentBag->GetItem(2), item);
    EXPECT_EQ(item->data.fileId, 301u);
    EXPECT_EQ(item->quantity, 1u);
    EXPECT_EQ(item->formula, ITEM_FORMULA_NONE);
  });
}

// The reset form 0x15e differs from 0x15d in that the known record is removed first, with the
// notice for leaving its slot, and a new one is made under the same id. No change notice follows,
// so the composite code is not called either.
TEST_F(ItemCliTest, ResetFormTakesTheOldRecordOutOfItsBag) {
  MakePlayer();
  s->Recv(General(5, 300, 2));
  s->Recv({0x13d, kPlayer, 5, kBasicBag, 2});
  s->Notices();
  ModCliItemFakeCalls();
  Expect({Msg(General(5, 302, 2, 0, 0x15e), {"0x100000ef 1 5 0 2"})});
  EXPECT_TRUE(ModCliItemFakeCalls().empty());
  On([&](ItemCliContext*) {
    // Looked up again by id, because a pointer taken before the reset would name the removed
    // record.
    CItem* fresh = ItemCliFindItem(5);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->IsInInventory());
    EXPECT_EQ(fresh->parentBag, nullptr);
    EXPECT_EQ(fresh->data.fileId, 302u);
    CBag* bag = ItemCliFindBag(kBasicBag);
    EXPECT_EQ(bag->GetItem(2), nullptr);
    // The bag's count has to fall with the slot, or the bag would pass for occupied while each
    // slot is empty.
    EXPECT_EQ(bag->itemCount, 0u);
  });
  // The slot is free again, and taking the fresh record out is refused.
  Expect({ModCliRecv({0x13d, kPlayer, 5, kBasicBag, 2}, {}, {"0x100000ec 1 5 0 2"}),
          ModCliRecv({0x14c, kPlayer, 5}, {}, {"0x100000ef 1 5 0 2"})});
}

// Item 6 becomes the bag item of bag 102 and item 7 the held item. After the reset form both ids
// exist again as new records, but the links must be null: they belonged to the removed records and
// do not pass to the new ones.
TEST_F(ItemCliTest, ResetFormClearsTheBagItemAndHeldLinks) {
  MakePlayer();
  s->Recv(General(6, 300, ITEM_TYPE_BAG));
  s->Recv(General(7, 300, 6));
  // Creates bag 102 in bag slot 4 from item 6.
  s->Recv({0x145, kPlayer, 1, 102, 4, 6});
  s->Recv({0x150, kPlayer, 7});
  s->Recv(General(6, 300, ITEM_TYPE_BAG, 0, 0x15e));
  s->Recv(General(7, 300, 6, 0, 0x15e));
  s->Notices();
  On([&](ItemCliContext* context) {
    EXPECT_EQ(ItemCliFindBag(102)->bagItem, nullptr);
    EXPECT_EQ(context->player->heldItem, nullptr);
  });
}

// The 64 words arrive without a terminator, so ItemCliDetail appends one and counts 65. The last
// word and the terminator are both checked, as an error in the size of the copy would show there
// first.
TEST_F(ItemCliTest, DetailStoresTheWordsWithTheirTerminator) {
  s->Recv(General(7, 300, 2));
  std::vector<uintptr_t> detail = {0x15f, 7, 9, 3, ItemW(ItemBaseName()), 64};
  // Each word differs in kind and value, so a word stored in the wrong place cannot pass for the
  // right one.
  for (uint32_t n = 0; n < 64; ++n) detail.push_back(ItemCodeMake(600 + n, n));
  Expect({Msg(detail, {})});
  On([&](ItemCliContext*) {
    CItem* item = ItemCliFindItem(7);
    EXPECT_TRUE(item->IsDetailHigh());
    ASSERT_EQ(item->modifierCount, 65u);
    EXPECT_EQ(item->modifiers[63], ItemCodeMake(663, 63));
    EXPECT_EQ(item->modifiers[64], ITEM_CODE_TERMINATOR);
    EXPECT_EQ(item->quantity, 3u);
    EXPECT_EQ(item->data.extra, 9u);
    EXPECT_TRUE(TextValidateCoded(item->name));
    EXPECT_TRUE(TextValidateCoded(item->singleName));
    EXPECT_EQ(std::u16string(item->baseName), ItemBaseName());
  });
  // Words that already end with the terminator are kept as they came.
  s->Recv({0x15f, 7, 0, 1, ItemW(ItemBaseName()), 2, ItemCodeMake(590, 1), ITEM_CODE_TERMINATOR});
  On([&](ItemCliContext*) { EXPECT_EQ(ItemCliFindItem(7)->modifierCount, 2u); });
}

// A base name that is not a coded string would end the client when the
// composer nests it: it is kept as the coded text of string 0, with a log line.
TEST_F(ItemCliTest, AMalformedBaseNameIsKeptAsString0) {
  s->Recv(General(7, 300, 2));
  s->Logs();
  // Plain text, an empty name and a sequence that is not a valid code all have to end the same
  // way, with one log line each. Item 7 keeps its record through the rounds, so each name replaces
  // the one before.
  for (const char16_t* name : {u"Axe", u"", u"\x0100\x0105"}) {
    s->Recv({0x15f, 7, 0, 1, ItemW(name), 1, ItemCodeMake(589, 1 << 8)});
    EXPECT_EQ(s->Logs(), std::vector<std::string>{"ItemCli: base name of item 7 is not a coded string"});
    On([&](ItemCliContext*) {
      const CItem* item = ItemCliFindItem(7);
      EXPECT_EQ(std::u16string(item->baseName), std::u16string(TextEncode(0)));
      EXPECT_TRUE(TextValidateCoded(item->name));
      EXPECT_TRUE(TextValidateCoded(item->singleName));
    });
  }
}

// 0x80000010 is file 16 with the top bit as the mark. Item 9 carries the mark as well, but its
// composite flag keeps it out of the file table; the mark is stripped from both ids all the same.
TEST_F(ItemCliTest, MarkedFileIdsEnterTheFileTableUnlessComposite) {
  Expect({Msg(General(8, 0x80000010, 2), {})});
  EXPECT_EQ(ModCliItemFakeCalls(), std::vector<std::string>{"DownloadRequest 0x14 16"});
  s->Recv(General(9, 0x80000011, 2, ITEM_FLAG_COMPOSITE));
  EXPECT_TRUE(ModCliItemFakeCalls().empty());
  EXPECT_EQ(Item(8)->data.fileId, 16u);
  EXPECT_EQ(Item(9)->data.fileId, 17u);
}

// The request goes out on placement, not with the general data, and names the manifest's files 41
// and 42, not the composite 40 itself. Its flags are 0x10 and not 0x14, since composite files are
// requested without the dependency mark.
TEST_F(ItemCliTest, PlacingACompositeItemRequestsItsCompositeFiles) {
  MakePlayer();
  ModCliItemFake().manifests[40] = {41, 42};
  s->Recv(General(9, 40, 2, ITEM_FLAG_COMPOSITE));
  s->Recv({0x13d, kPlayer, 9, kBasicBag, 0});
  EXPECT_EQ(ModCliItemFakeCalls(), std::vector<std::string>{"DownloadRequest 0x10 41 42"});
  // An unknown composite needs no files.
  s->Recv(General(10, 50, 2, ITEM_FLAG_COMPOSITE));
  s->Recv({0x13d, kPlayer, 10, kBasicBag, 1});
  EXPECT_TRUE(ModCliItemFakeCalls().empty());
}

// The three files go out in one request, because ItemCliDetail hands the whole list to
// ItemCliFileEnter at once. The item's own file 500 is not among them, as its id lacks the top
// bit.
TEST_F(ItemCliTest, BookDetailEntersThePageAndBookFiles) {
  ModCliItemFake().books[2] = {300, 301, 400};
  s->Recv(GeneralDetail(10, 500, ITEM_TYPE_BOOK, {ItemCodeMake(ITEM_CODE_BOOK, 2)}));
  EXPECT_EQ(ModCliItemFakeCalls(), std::vector<std::string>{"DownloadRequest 0x14 300 301 400"});
  // Book 33 is none; a book number beyond it is logged and asks for nothing.
  s->Logs();
  s->Recv(GeneralDetail(11, 500, ITEM_TYPE_BOOK, {ItemCodeMake(ITEM_CODE_BOOK, 33)}));
  s->Recv(GeneralDetail(12, 500, ITEM_TYPE_BOOK, {ItemCodeMake(ITEM_CODE_BOOK, 900)}));
  EXPECT_TRUE(ModCliItemFakeCalls().empty());
  EXPECT_EQ(s->Logs(), std::vector<std::string>{"ItemCli: book 900 of item 12 unknown, no files requested"});
}

// A file id of zero is refused before any record is touched, in the plain form and in the form
// with detail. Item 5 keeps file 300 from its first message, and item 6 is never created.
TEST_F(ItemCliTest, AFileIdOfZeroIsLoggedAndChangesNothing) {
  s->Recv(General(5, 300, 2));
  s->Logs();
  Expect({Msg(General(5, 0, 4), {}), Msg(GeneralDetail(6, 0, 4, {}), {})});
  // The log shows the name's first two words as one number.
  const char16_t* name = ItemBaseName();
  // The first word goes in the low half: words 1 and 2 would give 0x20001, printed as 131073.
  const uint32_t first = uint32_t(name[0]) | uint32_t(name[1]) << 16;
  EXPECT_EQ(s->Logs(), (std::vector<std::string>{
                           "FileId=0, type=4",
                           "FileId=0, item name=" + std::to_string(first) + ". type=4"}));
  EXPECT_EQ(Item(5)->data.fileId, 300u);
  EXPECT_EQ(Item(6), nullptr);
}

// Types 3, 14 and 23 are rows without slot and name inside the table, while 46 and 255 lie beyond
// it and get kNoType; both kinds must answer alike. Types 44 and 45 are the last two rows, so a
// row missing anywhere before them would show here. Slot 7 gives mask 0x80 and slot 8 gives 0x100.
TEST(ItemTypes, SlotsNamesAndMasks) {
  struct Row {
    uint32_t type, slot, name, mask;
  } rows[] = {
      {3, 9, ITEM_TEXT_NONE, 0}, {14, 9, ITEM_TEXT_NONE, 0}, {23, 9, ITEM_TEXT_NONE, 0},
      {46, 9, ITEM_TEXT_NONE, 0}, {255, 9, ITEM_TEXT_NONE, 0}, {0, 2, 37284, 4},
      {12, 1, 37294, 2},          {44, 7, 89031, 0x80},       {45, 8, 89032, 0x100},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ItemTypeGetEquipSlot(row.type), row.slot) << row.type;
    EXPECT_EQ(ItemTypeGetInfo(row.type)->nameText, row.name) << row.type;
    EXPECT_EQ(ItemTypeGetSlotMask(row.type), row.mask) << row.type;
  }
  // These two values pin the flags and the upgrade fit to their columns, which the rows above do
  // not look at.
  EXPECT_EQ(ItemTypeGetInfo(5)->flags, 0x2200000u);
  EXPECT_EQ(ItemTypeGetInfo(22)->upgradeFit, 0x365u);
}

// Covers how a modifier word splits into its parts and how a list of words is searched. The short
// value has ten bits when read as signed: from 512 on, 1024 is subtracted, so 513 becomes -511 and
// 1023 becomes -1.
TEST(ItemCode, FieldsAndLookUps) {
  struct Row {
    uint32_t shortValue;
    int32_t signedValue;
  } rows[] = {{1023, -1}, {512, -512}, {511, 511}, {0, 0}, {513, -511}};
  for (const Row& row : rows)
    EXPECT_EQ(ItemCodeShortSigned(row.shortValue << 8), row.signedValue) << row.shortValue;
  // The kind stands from bit 20 upwards, with two flag bits at 19 and 18 below it. The low part
  // 0x2A55 reads as 0x2A55 when long, as 0x2A when short and as 0x55 for the byte; the flags must
  // not leak into any of these.
  const uint32_t word = 592u << 20 | 1u << 19 | 1u << 18 | 0x2A55;
  EXPECT_EQ(ItemCodeKind(word), 592u);
  EXPECT_TRUE(ItemCodeIsGroupEnd(word));
  EXPECT_TRUE(ItemCodeIsHidden(word));
  EXPECT_EQ(ItemCodeShort(word), 0x2Au);
  EXPECT_EQ(ItemCodeLong(word), 0x2A55u);
  EXPECT_EQ(ItemCodeByte(word), 0x55u);
  // Kind 587 appears twice, with 3 and then 9, to show that the first one wins. Kind 647 stands
  // behind the terminator and must not be found, so the look-up gives its default 33 although the
  // count of 6 includes the word.
  const uint32_t words[] = {ItemCodeMake(587, 3 << 8), ItemCodeMake(592, 7 << 8),
                            ItemCodeMake(587, 9 << 8), 0xC1000000, ITEM_CODE_TERMINATOR,
                            ItemCodeMake(647, 5)};
  EXPECT_EQ(ItemCodeGetShort(words, 6, 587, 14), 3u) << "the first word of a kind";
  EXPECT_EQ(ItemCodeGetShort(words, 6, 606, 10), 10u) << "the default without one";
  EXPECT_EQ(ItemCodeGetLong(words, 6, 647, 33), 33u) << "the scan ends at the terminator";
  // Kind 592 is the second word, so a count of 1 stops short of it and the default 41 comes back.
  EXPECT_EQ(ItemCodeGetLong(words, 1, 592, 41), 41u) << "and at the count";
}
