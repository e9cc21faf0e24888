// Item records: the type table, creation and general data, detail, removal and
// the "item changed" broadcast.
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "krz/agentview/avitem.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcode.h"
#include "krz/item/itemname.h"
#include "krz/item/itemnotice.h"
#include "krz/mission/modcli.h"

using namespace ItemClient;

namespace {

constexpr uint32_t N = ITEM_TEXT_NONE;
// Indexed by item type, so a row's position is its meaning: inserting one shifts all types behind
// it. The columns are equip slot, name text, flags and upgrade fit. Type 12, for instance, equips
// in slot 1, has name text 37294 and upgrade fit 0x351.
const ItemTypeInfo kTypes[ITEM_TYPES] = {
    {2, 37284, 0x2, 0x0},           {0, N, 0x0, 0x400},           {0, 37285, 0x2000000, 0x1E9},
    {9, N, 0x0, 0x0},               {5, 37287, 0x2, 0x182},       {0, 37288, 0x2200000, 0x1E9},
    {0, N, 0x800, 0x400},           {2, 37289, 0x2, 0x182},       {9, 37290, 0x1000000, 0x0},
    {9, 37291, 0x1080000, 0x0},     {9, 37292, 0x1080000, 0x0},   {9, 37293, 0x80000, 0x0},
    {1, 37294, 0x0, 0x351},         {6, 37295, 0x2, 0x182},       {9, N, 0x0, 0x0},
    {0, 37297, 0x2200000, 0x1E9},   {4, 37308, 0x2, 0x182},       {9, 37309, 0x0, 0x0},
    {9, 37310, 0x1080000, 0x0},     {3, 37311, 0x2, 0x182},       {9, 37312, 0x80000, 0x0},
    {9, 37313, 0x0, 0x0},           {0, 37314, 0x2000000, 0x365}, {9, N, 0x0, 0x0},
    {1, 37316, 0x0, 0x351},         {2, N, 0x0, 0x400},           {0, 37317, 0x2200000, 0x1E5},
    {0, 37318, 0x2000000, 0x1E9},   {0, 37319, 0x0, 0x400},       {9, 37320, 0x1000000, 0x0},
    {9, 37322, 0x80000, 0x0},       {9, 37379, 0x1080000, 0x0},   {0, 37380, 0x2200000, 0x1E9},
    {9, N, 0x1000000, 0x0},         {9, 37381, 0x1000000, 0x0},   {0, 37382, 0x2200000, 0x1E9},
    {0, 37383, 0x2000000, 0x1E9},   {9, 37395, 0x0, 0x400},       {9, 37384, 0x0, 0x400},
    {9, 37403, 0x0, 0x400},         {9, 37397, 0x0, 0x400},       {9, 56061, 0x0, 0x400},
    {0, 57908, 0x0, 0x400},         {9, 69414, 0x1000000, 0x0},   {7, 89031, 0x2, 0x2},
    {8, 89032, 0x2, 0x2},
};
// Answers for types beyond the table, so that callers of ItemTypeGetInfo may use the result
// without a null check.
const ItemTypeInfo kNoType = {ITEM_EQUIP_SLOT_NONE, N, 0, 0};

// Takes the pointer by reference so that the field itself becomes null and a second call frees
// nothing twice.
void FreeString(wchar*& text) {
  FREE(text);
  text = nullptr;
}

// Drops modifiers, extra name and the four name strings.
void DropDetail(CItem* item) {
  FREE(item->modifiers);
  item->modifiers = nullptr;
  item->modifierCount = 0;
  FreeString(item->extraName);
  FreeString(item->description);
  FreeString(item->baseName);
  FreeString(item->name);
  FreeString(item->singleName);
  // With the flag down, ItemCliComposeNames leaves the record alone until ItemCliDetail supplies a
  // new base name.
  item->internalFlags &= ~ITEM_FLAG_INTERNAL_DETAIL_HIGH;
}

uint32_t ItemHash(uint32_t itemId) { return THashKeyVal<unsigned>::Hash(itemId); }

}  // namespace

const ItemTypeInfo* ItemTypeGetInfo(uint32_t type) {
  return type < ITEM_TYPES ? &kTypes[type] : &kNoType;
}
uint32_t ItemTypeGetEquipSlot(uint32_t type) { return ItemTypeGetInfo(type)->equipSlot; }
// Type 0 equips in slot 2 and gives mask 4. A type without a slot must give 0, as shifting by the
// none value would yield a bit that stands for no slot.
uint32_t ItemTypeGetSlotMask(uint32_t type) {
  uint32_t slot = ItemTypeGetEquipSlot(type);
  return slot == ITEM_EQUIP_SLOT_NONE ? 0 : 1u << slot;
}

// The chain may hold items with the same hash, so the id decides. Returns null for an unknown
// item.
CItem* ItemCliFindItem(uint32_t itemId) {
  ItemCliContext* context = ItemCliGetContext();
  uint32_t hash = ItemHash(itemId);
  for (CItem* item = context->itemTable.FindFirst(hash); item;
       item = context->itemTable.FindNext(item))
    if (item->id == itemId) return item;
  return nullptr;
}

// Creates the record or overwrites a known one in place, and returns true if it was known. The
// same address stays valid, so pointers to the item from bags and sets survive. Quoted price and
// inventory flag are carried over; detail, formula, profession and quantity start afresh.
bool ItemCliGeneral(const ItemGeneral& general) {
  ItemCliContext* context = ItemCliGetContext();
  CItem* item = ItemCliFindItem(general.itemId);
  const bool existed = item != nullptr;
  uint32_t quotedPrice = 0, inventoryBit = 0;
  if (item) {
    if (item->IsAssigned()) ItemCliEndAssignment(item);
    quotedPrice = item->quotedPrice;
    inventoryBit = item->internalFlags & ITEM_FLAG_INTERNAL_INVENTORY;
    DropDetail(item);
  } else {
    item = context->itemPool.New();
    item->id = general.itemId;
    context->itemTable.Add(item, ItemHash(general.itemId));
  }
  // The top bit asks for the file to be entered in the file table and is not part of the id:
  // 0x80000010 means file 16 with the request.
  const bool marker = general.fileId & 0x80000000u;
  item->data.fileId = general.fileId & 0x7FFFFFFFu;
  item->data.type = uint8_t(general.type);
  item->data.material = uint8_t(general.material);
  item->data.color = uint16_t(general.color);
  item->data.value = general.value;
  item->data.flags = general.flags;
  item->quantity = 1;
  // The message sends the formula one higher than it is stored, so that 0 can mean none: 1 is kept
  // as formula 0.
  if (general.formula) {
    item->formula = uint16_t(general.formula - 1);
    item->formulaExtra = uint8_t(general.formulaExtra);
  } else {
    item->formula = ITEM_FORMULA_NONE;
    item->formulaExtra = 0;
  }
  item->profession = ITEM_PROFESSION_NONE;
  item->quotedPrice = quotedPrice;
  item->internalFlags = inventoryBit;
  // An item in the inventory keeps its place, since its bag's slot still points to this record.
  // Any other starts without bag, slot and sets.
  if (!inventoryBit) {
    item->parentBag = nullptr;
    item->slot = 0;
    item->setMask = 0;
  }
  // A composite item's files come from its manifest instead, through ItemCliRequestCompositeFiles.
  if (marker && !(item->data.flags & ITEM_FLAG_COMPOSITE))
    ItemCliFileEnter(item->id, 1, &item->data.fileId);
  return existed;
}

// Builds the texts anew from the base name, quantity, value, quoted price and modifiers. Does
// nothing before the detail has come. The item takes ownership of the composed strings; without
// withSingleName the old single name is kept.
void ItemCliComposeNames(CItem* item, bool withSingleName) {
  if (!item->IsDetailHigh()) return;
  wchar *name = nullptr, *single = nullptr, *description = nullptr;
  uint32_t wordCount = item->modifierCount;
  ItemNameCompose(item->baseName, item->quantity, item->data.type, 0, ITEM_NAME_OPTIONS_ALL,
                  item->data.flags, item->data.value, item->quotedPrice, wordCount, item->modifiers,
                  &name, withSingleName ? &single : nullptr, &description);
  FREE(item->name);
  item->name = name;
  if (withSingleName) {
    FREE(item->singleName);
    item->singleName = single;
  }
  FREE(item->description);
  item->description = nullptr;
  // An empty description is stored as null, so a reader has one case to test for instead of two.
  if (description && description[0])
    item->description = description;
  else
    FREE(description);
}

// Stores the detail, composes the names and, for a book, requests its files. The old modifiers and
// base name are freed before the new ones are copied, so neither words nor baseName may point into
// the item itself.
void ItemCliDetail(CItem* item, uint32_t extra, uint32_t quantity, const wchar* baseName,
                   unsigned wordCount, const uint32_t* words) {
  item->data.extra = extra;
  item->quantity = uint16_t(quantity);
  // Words that already end with the terminator are kept as they came.
  const bool terminated = wordCount && words[wordCount - 1] == ITEM_CODE_TERMINATOR;
  // 64 words without the terminator take 65 places, 2 words ending in it take 2, and no words at
  // all still take 1.
  const unsigned count = terminated ? wordCount : wordCount + 1;
  FREE(item->modifiers);
  item->modifiers = static_cast<uint32_t*>(ALLOC(count * sizeof(uint32_t)));
  if (wordCount) memcpy(item->modifiers, words, wordCount * sizeof(uint32_t));
  item->modifiers[count - 1] = ITEM_CODE_TERMINATOR;
  item->modifierCount = count;
  FREE(item->baseName);
  item->baseName = StrDup(baseName);
  // Has to be set before the names are composed, because ItemCliComposeNames returns at once
  // without it.
  item->internalFlags |= ITEM_FLAG_INTERNAL_DETAIL_HIGH;
  ItemCliComposeNames(item, true);
  if (item->data.type != ITEM_TYPE_BOOK) return;
  const uint32_t* word = ItemCodeFind(item->modifiers, item->modifierCount, ITEM_CODE_BOOK);
  if (!word) return;
  uint32_t book = ItemCodeLong(*word);
  // A number equal to ITEM_BOOKS is the value for no book and passes silently; only larger ones
  // are logged.
  if (book == ITEM_BOOKS) return;
  if (book > ITEM_BOOKS) {
    LogMsgA(2, "%s: book %u of item %u unknown, no files requested", ITEM_CLI_NAME, book, item->id);
    return;
  }
  TArray<uint32_t> files(16);
  ItemCliBookFiles(book, &files);
  if (files.Count()) ItemCliFileEnter(item->id, files.Count(), files.Data());
}

// Removes the references to the record before the record itself: its bag slot, held and set
// pointers, bags made from it, and its assignment. Only then does it return to the pool, which may
// hand the memory out again.
void ItemCliRemoveItem(CItem* item) {
  ItemCliContext* context = ItemCliGetContext();
  // Out of its bag first, as a removal from the inventory does: no slot keeps
  // the record.
  if (ItemCliIsPlaced(item)) {
    // Read before the take-out, while parentBag still leads to the inventory; the sets need it
    // afterwards.
    CInventory* inventory = item->parentBag->inventory;
    ItemCliTakeOut(item);
    if (inventory && item->setMask) ItemCliTakeOutOfSets(inventory, item);
  }
  item->parentBag = nullptr;
  ItemCliForgetItem(item);
  for (CBag* bag : context->bagArray)
    if (bag && bag->bagItem == item) bag->bagItem = nullptr;
  item->ownBag = nullptr;
  if (item->IsAssigned()) ItemCliEndAssignment(item);
  DropDetail(item);
  item->quotedPrice = 0;
  context->itemTable.Remove(item);
  context->itemPool.Delete(item);
}

// Refreshes the agent first, if the item has one, then tells the client's listeners and finally
// the composite code.
void ItemCliItemChanged(CItem* item) {
  if (item->agent) AvItemRefresh(item->agent);
  ItemNoticeWords notice = {{item->id}};
  ModCliNotify(ITEM_NOTICE_ITEM_CHANGED, &notice);
  CompositeItemDataChanged(item->id);
}
