// The item client's records and its internal operations: the context in module
// slot 16 (items by id, bags, inventories by agent, assignment timers, the file
// table, quote lists and book page texts), shared by its sources.
//
// Everything here is driven by the server's item messages. Records point at
// each other (an item at its parent bag and its own bag, a bag at its items,
// its bag item and its inventory, an inventory at its bags, its held item and
// its equipment-set items): every pointer to a record is cleared before the
// record goes, so a later message never reaches a freed record.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/pool.h"
#include "engine/text/text.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemtimer.h"

constexpr uint32_t ITEM_EQUIP_SLOTS = 9;
constexpr uint32_t ITEM_PLAYER_EQUIP_SETS = 4;
constexpr uint32_t ITEM_EQUIP_SET_MASK = 0xF;
constexpr uint32_t ITEM_BAG_SLOT_BASIC_FIRST = 0;
constexpr uint32_t ITEM_BAG_SLOT_BASIC_LAST = 4;
constexpr uint32_t ITEM_TYPES = 46;
constexpr uint32_t ITEM_TYPE_BAG = 3;
constexpr uint32_t ITEM_TYPE_BOOK = 43;
constexpr uint32_t ITEM_EQUIP_SLOT_NONE = 9;
constexpr uint32_t ITEM_FORMULA_NONE = 1498;
constexpr uint32_t ITEM_PROFESSION_NONE = 11;
constexpr uint32_t ITEM_QUOTE_LISTS = 6;
constexpr uint32_t ITEM_EQUIP_LOADOUT_ENTRIES = 7;
constexpr uint32_t ITEM_TEXT_NONE = 100298;

enum : uint32_t {
  ITEM_FLAG_COMPOSITE = 0x4,
  ITEM_FLAG_PICKED_UP = 0x2000,
  ITEM_FLAG_TWO_HANDED = 0x200000,
  ITEM_FLAG_INTERNAL_ASSIGNED = 1,
  ITEM_FLAG_INTERNAL_DETAIL_HIGH = 2,
  ITEM_FLAG_INTERNAL_INVENTORY = 4,
};

enum : uint32_t {
  ITEM_BAG_BASIC = 1,
  ITEM_BAG_EQUIP = 2,
  ITEM_BAG_SLOT6 = 3,
  ITEM_BAG_STORAGE = 4,
  ITEM_BAG_SLOT5 = 5,
  ITEM_BAG_UNINITIALISED = 7,
};

struct ItemTypeInfo {
  uint32_t equipSlot;  // 0..8, 9 none
  uint32_t nameText;   // ITEM_TEXT_NONE none
  uint32_t flags;
  uint32_t upgradeFit;
};
// The row of the type (the default row {9, none, 0, 0} for types 46 and above).
const ItemTypeInfo* ItemTypeGetInfo(uint32_t type);
uint32_t ItemTypeGetEquipSlot(uint32_t type);
// 1 << slot, 0 for slot 9.
uint32_t ItemTypeGetSlotMask(uint32_t type);

namespace ItemClient {

struct CBag;
struct CInventory;

struct CItem {
  uint32_t id = 0;
  uint32_t agent = 0;          // world agent, 0 none
  CBag* ownBag = nullptr;      // the bag the item provides
  CBag* parentBag = nullptr;   // the bag it lies in
  uint32_t* modifiers = nullptr;
  uint32_t modifierCount = 0;  // with the terminator
  wchar* extraName = nullptr;
  ItemData data = {};
  wchar* description = nullptr;
  wchar* baseName = nullptr;
  wchar* name = nullptr;
  wchar* singleName = nullptr;
  uint32_t internalFlags = 0;
  uint32_t quotedPrice = 0;
  uint16_t formula = ITEM_FORMULA_NONE;
  uint8_t formulaExtra = 0;
  uint16_t quantity = 0;
  uint8_t setMask = 0;
  uint8_t profession = ITEM_PROFESSION_NONE;
  uint8_t slot = 0;
  THashLink<CItem> link;

  bool IsAssigned() const { return internalFlags & ITEM_FLAG_INTERNAL_ASSIGNED; }
  bool IsDetailHigh() const { return internalFlags & ITEM_FLAG_INTERNAL_DETAIL_HIGH; }
  bool IsInInventory() const { return internalFlags & ITEM_FLAG_INTERNAL_INVENTORY; }
};

struct CBag {
  uint32_t type = ITEM_BAG_UNINITIALISED;
  uint32_t bagSlot = 0;  // 0..20, ITEM_BAG_SLOTS for the equipment bag and unplaced bags
  uint32_t bagId = 0;
  CItem* bagItem = nullptr;
  uint32_t itemCount = 0;
  CInventory* inventory = nullptr;
  TArray<CItem*> slots{16};  // its count is the bag's size
  uint32_t arrayIndex = 0;   // in the context's bag array

  uint32_t Size() const { return slots.Count(); }
  CItem* GetItem(uint32_t slot) const { return slot < slots.Count() ? slots.Data()[slot] : nullptr; }
};

struct EquipLoadout {
  uint32_t count;
  uint32_t entries[ITEM_EQUIP_LOADOUT_ENTRIES][7];
  uint32_t ready;
};

struct CInventory {
  uint32_t agent = 0;
  CBag* bag[ITEM_BAG_SLOTS] = {};
  CBag* bagEquip = nullptr;
  CItem* heldItem = nullptr;
  uint32_t storageBagCount = 0;
  CItem* sets[ITEM_PLAYER_EQUIP_SETS][2] = {};  // main hand, off hand
  uint32_t currentSet = 0;
  EquipLoadout* equipLoadout = nullptr;
  uint32_t notPlayer = 0;
  uint32_t coins = 0;
  uint32_t storageCoins = 0;
  THashLink<CInventory> link;
};

// A content file the client asked for on an item's behalf.
struct FileDef {
  uint32_t fileId = 0;
  THashLink<FileDef> link;
  uint32_t done = 0;
};

// The download layer's calls the file table makes (a test puts fakes here).
struct FileCalls {
  int32_t (*request)(unsigned count, const uint32_t* ids, uint32_t flags);
  void (*addDone)(void (*callback)(), bool whenComplete);
  void (*removeDone)(void (*callback)());
};

struct CFileTable {
  HASH_DECLARE(FileDef, link) defs;
  TBlockPool<FileDef> pool;
  TArray<uint32_t> pending{16};  // item ids waiting for their files
  bool registered = false;
  bool notices = false;
};

struct Quote {
  uint32_t a, b, c, time;
};
struct QuoteList {
  TArray<Quote> quotes{16};
  uint32_t value = 0;
};

struct BookCell {
  wchar texts[4][8];
};

// The timer that ends an item's assignment, one per assigned item, keyed by
// the item id in the context's timer table.
class CAssignTimer : public CItemTimer {
 public:
  explicit CAssignTimer(uint32_t item) : itemId(item) {}
  // OnCancel for what is left, out of the table and the agent clock, freed.
  void DestroySelf();

  uint32_t itemId;
  uint32_t assignedAgent = 0;
  THashLink<CAssignTimer> link;

 protected:
  void OnFire(void* object, uint32_t value) override;
};

// One record per world agent of class 4.
struct ItemAgent {
  uint32_t agent = 0;
  uint32_t item = 0;
  bool viewMade = false;
  TLink<ItemAgent> link;
};

}  // namespace ItemClient

struct ItemCliContext {
  ItemCliContext();
  ~ItemCliContext();
  ItemCliContext(const ItemCliContext&) = delete;
  ItemCliContext& operator=(const ItemCliContext&) = delete;

  HASH_DECLARE(ItemClient::CAssignTimer, link) timers;
  TArray<ItemClient::CBag*> bagArray{64};
  TArray<uint32_t> bagFree{64};
  TBlockPool<ItemClient::CBag> bagPool;
  TArray<ItemClient::BookCell> bookTexts[33];  // per book, per page
  ItemClient::CFileTable fileTable;
  HASH_DECLARE(ItemClient::CItem, link) itemTable;
  TBlockPool<ItemClient::CItem> itemPool;
  HASH_DECLARE(ItemClient::CInventory, link) inventoryTable;
  ItemClient::CInventory* player = nullptr;
  TArray<ItemClient::Quote> pendingQuotes{16};
  ItemClient::QuoteList* quoteLists[ITEM_QUOTE_LISTS] = {};
  LIST_DECLARE(ItemClient::ItemAgent, link) agents;
  // The interface's text results: the last composition's outputs and the
  // description with its extra lines (valid until the next text call).
  wchar* composed[3] = {};
  TextBuffer nameOut, descriptionOut;
};

// ---- interface (itcliapi)
// Frees the interface's text results.
void ItemCliApiFree(ItemCliContext* context);

// ---- context (itclicontext)
ItemCliContext* ItemCliGetContext();
ItemCliContext* ItemCliContextCreate();
void ItemCliContextDestroy(ItemCliContext* context);
constexpr const char* ITEM_CLI_NAME = "ItemCli";
// Logs the refusal of a server message (severity 2) and returns 1.
uint32_t ItemCliRefuse(uint32_t messageId, const char* reason);

// ---- items (itcliitem)
ItemClient::CItem* ItemCliFindItem(uint32_t itemId);
struct ItemGeneral {
  uint32_t itemId, fileId, type, material, color, formula, formulaExtra, flags, value;
};
// Creates or updates the item; true when it existed. A file id of 0 is the
// caller's to refuse.
bool ItemCliGeneral(const ItemGeneral& general);
void ItemCliDetail(ItemClient::CItem* item, uint32_t extra, uint32_t quantity, const wchar* baseName,
                   unsigned wordCount, const uint32_t* words);
// Removes the record: out of its bag (as 0x14C, notices included), out of the
// held and set positions and its own bag's link; ends its assignment.
void ItemCliRemoveItem(ItemClient::CItem* item);
// Refreshes the world view, notice 0x10000104, composite refresh.
void ItemCliItemChanged(ItemClient::CItem* item);
// Recomposes the names (when detailed) after a quantity or price change.
void ItemCliComposeNames(ItemClient::CItem* item, bool withSingleName);
// The file ids of a book's pages and the book itself (bookfiles seam).
void ItemCliBookFiles(uint32_t book, TArray<uint32_t>* files);

// ---- bags (itclibag)
ItemClient::CBag* ItemCliFindBag(uint32_t bagId);
ItemClient::CBag* ItemCliCreateBag(uint32_t type, uint32_t bagSlot, uint32_t bagId, uint32_t size,
                                   ItemClient::CItem* bagItem);
// Takes the bag out of its inventory, empties it without notices, clears its
// bag item's own-bag link and frees it.
void ItemCliDestroyBag(ItemClient::CBag* bag);
void ItemCliBagSetSize(ItemClient::CBag* bag, uint32_t size);
// Requires bag and an empty slot below its size (the caller checks).
void ItemCliPlaceItem(ItemClient::CItem* item, ItemClient::CBag* bag, uint32_t slot);
// Requires the item to lie in its parent bag at its slot (the caller checks).
void ItemCliTakeOut(ItemClient::CItem* item);
// True when the item lies where its parent bag and slot say.
bool ItemCliIsPlaced(const ItemClient::CItem* item);
void ItemCliCompactBag(ItemClient::CBag* bag);
void ItemCliResizeBag(ItemClient::CBag* bag, uint32_t size);

// ---- inventories (itcliinv)
ItemClient::CInventory* ItemCliFindInventory(uint32_t agent);
ItemClient::CInventory* ItemCliCreateInventory(uint32_t agent, uint32_t notPlayer);
void ItemCliDestroyInventory(ItemClient::CInventory* inventory);
// Requires the checks of the 0x13E handler: no second equipment bag, a free slot.
void ItemCliInstallBag(ItemClient::CInventory* inventory, ItemClient::CBag* bag);
void ItemCliInstallBasicBag(ItemClient::CInventory* inventory, ItemClient::CBag* bag,
                            ItemClient::CItem* bagItem);
// Takes the bag off its basic slot (0..4, checked by the caller).
void ItemCliUninstallBasicBag(ItemClient::CInventory* inventory, uint32_t bagSlot);
// Takes the bag out of its inventory's slot or equipment bag, without notices.
void ItemCliDetachBag(ItemClient::CInventory* inventory, ItemClient::CBag* bag);
// Removes the bag from its inventory (the caller checks that it is there).
void ItemCliRemoveBag(ItemClient::CInventory* inventory, ItemClient::CBag* bag);
bool ItemCliInventoryHoldsBag(const ItemClient::CInventory* inventory, const ItemClient::CBag* bag);
// The shown state of an equipped item (inventory may be null).
uint32_t ItemCliIsShown(const ItemClient::CInventory* inventory, const ItemClient::CItem* item);
void ItemCliAnnounceSlot(ItemClient::CInventory* inventory, uint32_t slot);
void ItemCliSetHeldItem(ItemClient::CInventory* inventory, ItemClient::CItem* item);
void ItemCliSetEquipSet(ItemClient::CInventory* inventory, uint32_t set, ItemClient::CItem* main,
                        ItemClient::CItem* off);
void ItemCliRefreshCurrentSet(ItemClient::CInventory* inventory);
void ItemCliTakeOutOfSets(ItemClient::CInventory* inventory, ItemClient::CItem* item);
void ItemCliChooseSet(ItemClient::CInventory* inventory, uint32_t set);
void ItemCliSwapBasicBags(ItemClient::CInventory* inventory, uint32_t a, uint32_t b);
// Clears every held or set position naming the item, in every inventory.
void ItemCliForgetItem(ItemClient::CItem* item);
// The equipment loadout record of the agent's inventory, made (ready 0)
// when missing; null without an inventory.
ItemClient::EquipLoadout* ItemCliEnsureEquipLoadout(uint32_t agent);

// ---- assignment timers (itcliassign)
ItemClient::CAssignTimer* ItemCliFindTimer(uint32_t itemId);
// Duration in seconds from the server -> ms: NaN, 0 or less gives 0; rounded,
// at most 0x7FFFFFFF.
uint32_t ItemCliDurationMs(float seconds);
void ItemCliAssign(ItemClient::CItem* item, uint32_t assignedAgent, uint32_t ms);
void ItemCliEndAssignment(ItemClient::CItem* item);
uint32_t ItemCliAssignedAgent(uint32_t itemId);
void ItemCliDestroyTimers(ItemCliContext* context);

// ---- file table (itclifile)
void ItemCliSetFileCalls(const ItemClient::FileCalls* calls);  // null: the download layer
void ItemCliFileEnter(uint32_t itemId, unsigned count, const uint32_t* fileIds);
void ItemCliRequestCompositeFiles(const ItemClient::CItem* item);
void ItemCliFileReset(ItemCliContext* context);
void ItemCliFileFree(ItemCliContext* context);
void ItemCliFileEnableNotices(ItemCliContext* context);

// ---- quotes (itclimarket)
void ItemCliQuoteAdd(uint32_t a, uint32_t b, uint32_t c, uint32_t age);
void ItemCliQuoteCommit(uint32_t list, uint32_t value);
void ItemCliQuoteRemoveItem(uint32_t itemId);
void ItemCliQuoteReset(ItemCliContext* context, bool notify);

// ---- item agents (itcliagent)
void ItemCliAgentRegister();
void ItemCliAgentFreeAll(ItemCliContext* context);

// ---- messages (itclimsg)
void ItemCliRegisterMessages();
