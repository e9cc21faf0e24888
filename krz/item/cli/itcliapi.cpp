// The item client's interface: queries of items, bags and inventories, the
// item texts, the upgrade fit test and the player's item requests.
#include <cstring>
#include <initializer_list>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcode.h"
#include "krz/item/itemname.h"
#include "krz/net/cli/gcgamecmd.h"
#include "net/msg/msgconn.h"

using namespace ItemClient;

namespace {

// Most calls resolve an item id, agent or bag slot to a client record through the Need helpers,
// which assert that it exists, and then either read that record or post a message with Send.
// Composed texts pass through Compose, which replaces three strings shared by the whole interface,
// and the description calls copy them into two further shared buffers. A returned text pointer is
// therefore good only until a later text call, and callers that keep it must copy it. The requests
// send ids and leave the item and bag records as they were.
constexpr uint32_t kEquipBagSlot = ITEM_BAG_SLOTS;  // 21
constexpr uint32_t kTypeUpgrade = 8;
constexpr uint32_t kDamageTypes = 14, kElements = ITEM_ELEMENTS, kTools = 10, kColors = 14;
constexpr uint32_t kDyeMixMax = 4, kUpgradeSlots = 3, kBookPages = 18;
constexpr uint32_t kFlagUniqueGreen = 0x10000000;
constexpr uint32_t kFlagPlainBlocker = 0x80, kFlagSpecialValue = 0x40;
constexpr uint32_t kFlagHiddenLine = 0x40000000;
constexpr uint32_t kTextLineBreak = 2, kTextExtraName = 2503, kTextFlagLine = 77462;

CItem* NeedItem(uint32_t itemId) {
  CItem* item = ItemCliFindItem(itemId);
  ASSERTMSG(item, "item");
  return item;
}
// Demands high detail on top of existence. Queries that may meet an item without it use
// ItemCliFindItem and test the detail themselves, as ItemCliGetSubType does.
CItem* NeedDetail(uint32_t itemId) {
  CItem* item = NeedItem(itemId);
  ASSERT(item->IsDetailHigh());
  return item;
}
CInventory* NeedPlayer() {
  CInventory* inventory = ItemCliGetContext()->player;
  ASSERTMSG(inventory, "inventory");
  return inventory;
}
CInventory* NeedInventory(uint32_t agent) {
  CInventory* inventory = ItemCliFindInventory(agent);
  ASSERTMSG(inventory, "inventory");
  return inventory;
}

uint32_t Short(const CItem* item, uint32_t kind, uint32_t none) {
  return ItemCodeGetShort(item->modifiers, item->modifierCount, kind, none);
}
uint32_t Long(const CItem* item, uint32_t kind, uint32_t none) {
  return ItemCodeGetLong(item->modifiers, item->modifierCount, kind, none);
}
// The callers pass their "none" value as the limit, so a missing code and an out-of-range one give
// the same answer: 20 against kDamageTypes (14) gives 14.
uint32_t Below(uint32_t value, uint32_t limit) { return value < limit ? value : limit; }

// The bag in the player's bag slot (21 the equipment bag), or null.
CBag* PlayerBag(CInventory* player, uint32_t bagSlot) {
  // The equipment bag is kept outside the bag array, so its number has to be caught before the
  // range check, which would reject it.
  if (bagSlot == kEquipBagSlot) return player->bagEquip;
  ASSERT(bagSlot < ITEM_BAG_SLOTS);
  return player->bag[bagSlot];
}
// Unlike PlayerBag this takes neither -1 nor the equipment bag's number. The result is null for a
// slot without a bag, and the callers test for that.
CBag* SlotBag(int32_t bagSlot) {
  ASSERT(bagSlot >= 0);
  ASSERT(uint32_t(bagSlot) < ITEM_BAG_SLOTS);
  return NeedPlayer()->bag[bagSlot];
}

// The first value is the message number. Arguments are pointer-sized so that an array's address
// can travel in the list; such an array has to stay alive until this returns. Without a connection
// the request is dropped and the caller is not told.
void Send(std::initializer_list<uintptr_t> args) {
  if (MsgConn* conn = GcGameCmdGetConnection())
    MsgConnSendArgs(conn, args.begin(), uint32_t(args.size()));
}

// The results are the name for the quantity at 0, the single name at 1 and the description at 2.
// The previous three are freed first, so neither baseName nor words may point into them.
void Compose(ItemCliContext* context, const wchar* baseName, uint32_t quantity, uint32_t type,
             uint32_t callerValue, uint32_t options, uint32_t flags, uint32_t value,
             uint32_t quotedPrice, unsigned count, const uint32_t* words) {
  for (wchar*& text : context->composed) {
    FREE(text);
    text = nullptr;
  }
  ItemNameCompose(baseName, quantity, type, callerValue, options, flags, value, quotedPrice, count,
                  words, &context->composed[0], &context->composed[1], &context->composed[2]);
}
void ComposeItem(ItemCliContext* context, const CItem* item, uint32_t quantity, uint32_t options,
                 uint32_t callerValue) {
  // A quantity of 0 stands for the item's own count.
  Compose(context, item->baseName, quantity ? quantity : item->quantity, item->data.type,
          callerValue, options, item->data.flags, item->data.value, item->quotedPrice,
          item->modifierCount, item->modifiers);
}

// Adds a line of text (with the extra name as its literal parameter when given)
// after a line break, or as the description when it is empty.
void AddLine(TextBuffer* out, uint32_t text, const wchar* literal) {
  if (out->Count()) TextAppendInto(out, kTextLineBreak);
  if (literal)
    TextAppendIntoParams(out, text, TEXT_PARAM_LITERAL_1, literal, 0);
  else
    TextAppendInto(out, text);
}
// The description with the extra lines of flags 0x4 and 0x10; null when empty.
const wchar* ExtraLines(ItemCliContext* context, const CItem* item, uint32_t flags,
                        const wchar* description) {
  // The buffer is cleared before the description is appended, so the description must not be an
  // earlier result of this function. With flags 0x4, an empty description and an extra name, the
  // text is the extra name line alone, with no break before it.
  TextBuffer* out = &context->descriptionOut;
  out->words.Clear();
  if (description && description[0]) TextAppendCodedInto(out, description);
  if ((flags & 0x4) && item->extraName && item->extraName[0])
    AddLine(out, kTextExtraName, item->extraName);
  if ((flags & 0x10) && (item->data.flags & kFlagHiddenLine)) AddLine(out, kTextFlagLine, nullptr);
  return out->Count() ? out->Ptr() : nullptr;
}

// Keeps a coded string in the name buffer (composer results go at the next
// composition, which the description may need first).
const wchar* KeepName(ItemCliContext* context, const wchar* name) {
  TextBuffer* out = &context->nameOut;
  out->words.Clear();
  // The buffer is already cleared here, so even an empty name ends the life of the name handed out
  // before.
  if (!name || !name[0]) return nullptr;
  TextAppendCodedInto(out, name);
  return out->Ptr();
}

// Reads byte by byte, lowest byte first, so a constant record needs no alignment: the bytes 1, 2,
// 0, 0 give 513.
uint32_t LoadU32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

}  // namespace

// Ends the life of each text still held in these buffers. The composed pointers are set to null
// because Compose frees whatever it finds in them.
void ItemCliApiFree(ItemCliContext* context) {
  for (wchar*& text : context->composed) {
    FREE(text);
    text = nullptr;
  }
  context->nameOut.words.Free();
  context->descriptionOut.words.Free();
}

// ---- module control and validation

bool ItemCliValidate(uint32_t item) { return ItemCliFindItem(item) != nullptr; }
// Answers false for an unknown id instead of asserting, which makes it the test to run before the
// queries that go through NeedDetail.
bool ItemCliHasDetail(uint32_t itemId) {
  const CItem* item = ItemCliFindItem(itemId);
  return item && item->IsDetailHigh();
}
bool ItemCliHasInventory() { return ItemCliGetContext()->player != nullptr; }
bool ItemCliHasAgentInventory(uint32_t agent) { return ItemCliFindInventory(agent) != nullptr; }

// ---- item queries

const ItemData* ItemCliGetData(uint32_t item) { return &NeedItem(item)->data; }
uint32_t ItemCliGetQuantity(uint32_t item) { return NeedItem(item)->quantity; }
bool ItemCliIsPlain(uint32_t itemId) {
  const CItem* item = NeedItem(itemId);
  return item->quantity <= 1 && !(item->extraName && item->extraName[0]) &&
         !(item->data.flags & kFlagPlainBlocker);
}
bool ItemCliHasExtraName(uint32_t itemId) {
  const CItem* item = NeedDetail(itemId);
  return item->extraName && item->extraName[0];
}
bool ItemCliIsInInventory(uint32_t item) { return NeedItem(item)->IsInInventory(); }
uint32_t ItemCliGetSlot(uint32_t item) { return NeedItem(item)->slot; }
// An item that lies in no bag gives 21 as well, so this number alone does not prove that the item
// is worn; ItemCliGetEquipSlot checks the bag's type.
uint32_t ItemCliGetItemBagSlot(uint32_t itemId) {
  const CItem* item = NeedItem(itemId);
  return item->parentBag ? item->parentBag->bagSlot : kEquipBagSlot;
}
uint32_t ItemCliGetEquipSlot(uint32_t itemId) {
  const CItem* item = NeedItem(itemId);
  return item->parentBag && item->parentBag->type == ITEM_BAG_EQUIP ? item->slot
                                                                    : ITEM_EQUIP_SLOT_NONE;
}
bool ItemCliCanEquip(uint32_t itemId) {
  const CItem* item = NeedDetail(itemId);
  // Whatever lies in bag slot 6 is refused, even when its type has equipment slots.
  if (item->parentBag && item->parentBag->bagSlot == 6) return false;
  return item->data.type != 0 && ItemTypeGetSlotMask(item->data.type) != 0;
}
uint32_t ItemCliGetEquipMask(uint32_t item) {
  return ItemTypeGetSlotMask(NeedDetail(item)->data.type);
}
uint32_t ItemCliGetEquipSetMask(uint32_t item) { return NeedItem(item)->setMask; }
uint32_t ItemCliGetOwnerAgent(uint32_t itemId) {
  const CItem* item = ItemCliFindItem(itemId);
  if (!item) return 0;
  // An installed bag's item may lie in no bag itself; its owner is then found through the bag it
  // provides.
  const CBag* bag = item->parentBag ? item->parentBag : item->ownBag;
  return bag && bag->inventory ? bag->inventory->agent : 0;
}
uint32_t ItemCliGetFormula(uint32_t item) { return NeedItem(item)->formula; }
uint32_t ItemCliGetFormulaExtra(uint32_t itemId) {
  const CItem* item = NeedItem(itemId);
  return item->formula == ITEM_FORMULA_NONE ? 0 : item->formulaExtra;
}
uint32_t ItemCliGetProfession(uint32_t item) { return NeedDetail(item)->profession; }

namespace {
// The same data field serves two queries, and item flag 0x40 decides which one may read it. For an
// item with high detail exactly one of ItemCliGetExtraValue and ItemCliGetSpecialValue succeeds;
// the other writes 0 and returns false.
bool ValueIf(uint32_t itemId, uint32_t* outValue, bool special) {
  const CItem* item = ItemCliFindItem(itemId);
  if (item && item->IsDetailHigh() && bool(item->data.flags & kFlagSpecialValue) == special) {
    *outValue = item->data.extra;
    return true;
  }
  *outValue = 0;
  return false;
}
}  // namespace

bool ItemCliGetExtraValue(uint32_t item, uint32_t* outValue) {
  return ValueIf(item, outValue, false);
}
bool ItemCliGetSpecialValue(uint32_t item, uint32_t* outValue) {
  return ValueIf(item, outValue, true);
}
uint32_t ItemCliGetDamageType(uint32_t item) {
  return Below(Short(NeedDetail(item), ITEM_CODE_DAMAGE_TYPE, kDamageTypes), kDamageTypes);
}
// The tolerant form of ItemCliGetDamageType: an unknown item or one without high detail gives 14
// instead of an assertion.
uint32_t ItemCliGetSubType(uint32_t itemId) {
  CItem* item = ItemCliFindItem(itemId);
  if (!item || !item->IsDetailHigh()) return kDamageTypes;
  return Below(Short(item, ITEM_CODE_DAMAGE_TYPE, kDamageTypes), kDamageTypes);
}
uint32_t ItemCliGetElement(uint32_t item) {
  return Below(Short(NeedDetail(item), ITEM_CODE_ELEMENT, kElements), kElements);
}
uint32_t ItemCliGetTool(uint32_t item) {
  return Below(Short(NeedDetail(item), ITEM_CODE_TOOL, kTools), kTools);
}
// ITEM_TYPES means "no target" and is the answer for an item that is not an upgrade, whatever its
// modifiers say.
uint32_t ItemCliGetUpgradeTarget(uint32_t itemId) {
  const CItem* item = NeedDetail(itemId);
  if (item->data.type != kTypeUpgrade) return ITEM_TYPES;
  return Below(Short(item, ITEM_CODE_UPGRADE_FIT, ITEM_TYPES), ITEM_TYPES);
}
uint32_t ItemCliGetDyeColor(uint32_t itemId, uint32_t* outValue) {
  ASSERTMSG(outValue, "components");
  const CItem* item = NeedDetail(itemId);
  uint32_t color = Long(item, ITEM_CODE_DYE_COLOR, kColors);
  // No colour is reported as 14 with an output of 0. The output alone cannot tell that from colour
  // 0, so callers go by the return value.
  if (color >= kColors) {
    *outValue = 0;
    return kColors;
  }
  *outValue = color;
  return color;
}
uint32_t ItemCliGetBook(uint32_t item) {
  return Below(Long(NeedDetail(item), ITEM_CODE_BOOK, ITEM_BOOKS), ITEM_BOOKS);
}
uint32_t ItemCliGetKind598(uint32_t item) { return Long(NeedDetail(item), ITEM_CODE_598, 0); }
uint32_t ItemCliGetKind614(uint32_t item) { return Long(NeedDetail(item), ITEM_CODE_614, 0); }
uint32_t ItemCliGetKind648(uint32_t item) { return Long(NeedDetail(item), ITEM_CODE_648, 0); }
// 0 is the answer for "none", so index 0 can never be reported as a find.
uint32_t ItemCliGetPvpItemIndex(uint32_t itemId) {
  const CItem* item = NeedDetail(itemId);
  if (!(item->data.flags & kFlagUniqueGreen)) return 0;
  uint32_t index = Long(item, ITEM_CODE_PVP_ITEM, 0);
  // The range check has to come before the constant record is fetched with this index. An index in
  // range still counts as none when the record's field read below is zero.
  if (index >= ITEM_PVP_ITEM_COUNT) return 0;
  return LoadU32(ConstItemPvpGetItem(index) + ITEM_PVP_ITEM_FILE_BYTE) ? index : 0;
}
bool ItemCliGetBookPage(uint32_t itemId, uint32_t page, const wchar* outTexts[4]) {
  const CItem* item = NeedDetail(itemId);
  uint32_t book = Long(item, ITEM_CODE_BOOK, ITEM_BOOKS);
  ItemCliContext* context = ItemCliGetContext();
  // The book is tested first because it indexes the table whose page count is read next. On
  // failure all four outputs are null; on success they point into the context's table and are not
  // copies.
  if (book >= ITEM_BOOKS || page >= context->bookTexts[book].Count()) {
    for (unsigned n = 0; n < 4; ++n) outTexts[n] = nullptr;
    return false;
  }
  const BookCell& cell = context->bookTexts[book][page];
  for (unsigned n = 0; n < 4; ++n) outTexts[n] = cell.texts[n];
  return true;
}
// The element must be that of a real record, not the ITEM_ELEMENTS that ItemCliGetElement gives
// for none.
const wchar* ItemCliGetElementText(uint32_t element) {
  return TextEncode(LoadU32(ConstItemGetElement(element) + ITEM_ELEMENT_NAME_BYTE));
}
const wchar* ItemCliFormatCoins(uint32_t amount, bool longForm) {
  // 12345 becomes 12 and 345 and uses a two-part text; 12000 uses the thousands text alone; 345
  // and also 0 use the units text. Only the two-part case looks at longForm.
  const uint32_t thousands = amount / 1000, units = amount % 1000;
  if (!thousands) return TextEncodeParams(2498, 1, units, 0);
  if (!units) return TextEncodeParams(2499, 1, thousands, 0);
  return TextEncodeParams(longForm ? 2500 : 2501, 1, thousands, 2, units, 0);
}
uint32_t ItemCliGetTypeEquipSlot(uint32_t type) { return ItemTypeGetEquipSlot(type); }
uint32_t ItemCliTypeGetEquipMask(uint32_t type) { return ItemTypeGetSlotMask(type); }
uint32_t ItemCliTypeGetNameText(uint32_t type) { return ItemTypeGetInfo(type)->nameText; }

// The component has to pass every stage: type and profession, exactly one component group, the
// base's flags for that group, the base type's mask, and last a fit modifier that names the base.
// A component without any fit modifier is refused.
bool ItemCliCanUpgrade(uint32_t baseItem, uint32_t componentItem) {
  const CItem* base = ItemCliFindItem(baseItem);
  ASSERT(base);
  ASSERT(base->IsDetailHigh());
  const CItem* component = ItemCliFindItem(componentItem);
  ASSERT(component);
  ASSERT(component->IsDetailHigh());
  if (component->data.type != kTypeUpgrade) return false;
  // A component without a profession goes on any base; otherwise both professions must be equal.
  if (component->profession != ITEM_PROFESSION_NONE && component->profession != base->profession)
    return false;
  const uint32_t c = component->data.flags, f = base->data.flags, t = base->data.type;
  const uint32_t fit = ItemTypeGetInfo(t)->upgradeFit;
  const bool b26 = c & 0x4000000, b16 = c & 0x10000, b20 = c & 0x100000;
  // The three flags choose the rule and the mask bit below, so they must not overlap: 0x4010000
  // sets two of them and is refused, as is a component with none.
  if (int(b26) + int(b16) + int(b20) != 1) return false;
  uint32_t bit;
  if (b26) {
    if (!(f & 0x8000000)) return false;
    bit = 6;
  } else if (b16) {
    // Refuses a base that has 0x2 and 0x40 but not 0x400: flags 0x42 fail, while 0x442 passes.
    // Flag 0x4000 refuses in either case.
    if ((f & 0x442) == 0x42 || (f & 0x4000)) return false;
    bit = 7;
  } else {
    // Bit 9 of the type's mask makes base flag 0x400 a condition; types without that bit need no
    // such flag.
    if (((fit & 0x200) && !(f & 0x400)) || (f & 0x8000)) return false;
    bit = 8;
  }
  // Bits 6 to 8 of the type's mask tell which component groups it takes; bits 0 to 5 are the
  // classes tested in the loop below.
  if (!(fit & (1u << bit))) return false;
  for (unsigned n = 0; n < component->modifierCount; ++n) {
    const uint32_t word = component->modifiers[n];
    if (!ItemCodeIsModifier(word) || ItemCodeKind(word) != ITEM_CODE_UPGRADE_FIT) continue;
    const uint32_t x = ItemCodeShort(word);
    // The fit value is either an exact type or one of six codes for a class of types. Equality is
    // tried first, so a value such as 0 can match its own type without the class bit.
    if (x == t) return true;
    int fitBit = -1;
    switch (x) {
      case 0: fitBit = 1; break;
      case 37: fitBit = 5; break;
      case 38: fitBit = 3; break;
      case 39: fitBit = 4; break;
      case 40: fitBit = 0; break;
      case 41: fitBit = 2; break;
      default: break;
    }
    // Values outside the six codes keep -1, which must not reach the shift. Code 38, for example,
    // gives bit 3 and fits each type whose mask contains 0x8. A modifier that does not match
    // leaves the later ones to be tried.
    if (fitBit >= 0 && (fit & (1u << fitBit))) return true;
  }
  return false;
}

// ---- item texts

const wchar* ItemCliGetName(uint32_t itemId, uint32_t flags, uint32_t quantity) {
  const CItem* item = NeedDetail(itemId);
  // The stored name serves only when both low option bits are set and no quantity is given. It
  // belongs to the item, whereas the composed names below are freed by the next composition.
  if ((flags & 3) == 3 && !quantity) return item->name;
  ItemCliContext* context = ItemCliGetContext();
  ComposeItem(context, item, quantity, flags, 0);
  return context->composed[(flags & 2) ? 0 : 1];
}

void ItemCliGetDescription(uint32_t itemId, uint32_t flags, uint32_t quantity, uint32_t value,
                           const wchar** outName, const wchar** outDescription) {
  const CItem* item = NeedDetail(itemId);
  ItemCliContext* context = ItemCliGetContext();
  const wchar *name, *description;
  // The mask leaves out bit 0x2, since that bit only picks between the two stored names: 0xFF
  // gives the name, 0xFD the single name. If another of the low eight bits is missing, as in 0x7F,
  // the texts are composed anew.
  if ((flags & 0xFD) == 0xFD && !quantity) {
    name = (flags & 2) ? item->name : item->singleName;
    description = item->description;
  } else {
    ComposeItem(context, item, quantity, flags, value);
    name = context->composed[(flags & 2) ? 0 : 1];
    description = context->composed[2];
  }
  // Name and description are copied into separate buffers, so both stay usable together until the
  // next call that fills them.
  if (outName) *outName = KeepName(context, name);
  if (outDescription) *outDescription = ExtraLines(context, item, flags, description);
}

void ItemCliGetNameAndDescription(uint32_t item, uint32_t flags, uint32_t quantity,
                                  const wchar** outName, const wchar** outDescription) {
  ItemCliGetDescription(item, flags, quantity, 0, outName, outDescription);
}

const wchar* ItemCliGetDescriptionText(uint32_t itemId, uint32_t flags, uint32_t value) {
  const CItem* item = NeedDetail(itemId);
  ItemCliContext* context = ItemCliGetContext();
  const wchar* description = item->description;
  // Bits 0x2, 0x8 and 0x10 do not force a composition: 0xE5 and 0xFF both use the stored
  // description, 0x65 does not. Bit 0x10 still has its effect afterwards, in ExtraLines.
  if (value || (flags & 0xE5) != 0xE5) {
    ComposeItem(context, item, 0, flags, value);
    description = context->composed[2];
  }
  return ExtraLines(context, item, flags, description);
}

namespace {
// Composes a definition whose base name is a text id; name and description
// stay in the interface's buffers.
void ComposeDefinition(uint32_t nameText, uint32_t type, uint32_t options, uint32_t itemFlags,
                       unsigned count, const uint32_t* words, const wchar** outName,
                       const wchar** outDescription) {
  ItemCliContext* context = ItemCliGetContext();
  TextBuffer baseName;
  TextEncodeInto(&baseName, nameText);
  // The base name sits in a local buffer that has to live through this call. Bit 0 of the item
  // flags is masked out, and the quantity is fixed at 1.
  Compose(context, baseName.Ptr(), 1, type, 0, options, itemFlags & ~1u, 0, 0, count, words);
  // The first composed name is taken whatever the options say; bit 0x2 does not choose between two
  // names here as it does for items.
  if (outName) *outName = KeepName(context, context->composed[0]);
  if (outDescription) {
    TextBuffer* out = &context->descriptionOut;
    out->words.Clear();
    if (context->composed[2] && context->composed[2][0])
      TextAppendCodedInto(out, context->composed[2]);
    *outDescription = out->Count() ? out->Ptr() : nullptr;
  }
}
// The PvP item record's modifier word count (a byte), at most the words it holds.
uint32_t PvpItemWordCount(const uint8_t* def) {
  // The limit keeps the callers' reads within the record and, in ItemCliGetPvpItemText, the writes
  // within its fixed word array.
  return Below(def[ITEM_PVP_ITEM_WORD_COUNT_BYTE], ITEM_PVP_ITEM_WORDS_MAX);
}
}  // namespace

void ItemCliGetPvpItemText(uint32_t pvpItemIndex, uint32_t flags, const wchar** outName,
                           const wchar** outDescription) {
  ASSERT(pvpItemIndex < ITEM_PVP_ITEM_COUNT);
  const uint8_t* def = ConstItemPvpGetItem(pvpItemIndex);
  const uint32_t count = PvpItemWordCount(def);
  uint32_t words[ITEM_PVP_ITEM_WORDS_MAX];
  for (uint32_t n = 0; n < count; ++n) words[n] = LoadU32(def + ITEM_PVP_ITEM_WORDS_BYTE + 4 * n);
  ComposeDefinition(LoadU32(def + ITEM_PVP_ITEM_NAME_BYTE), LoadU32(def + ITEM_PVP_ITEM_TYPE_BYTE),
                    flags, LoadU32(def + ITEM_PVP_ITEM_FLAGS_BYTE), count, words, outName,
                    outDescription);
}

bool ItemCliGetPvpItemRequirement(uint32_t pvpItemIndex, uint32_t* outAttribute,
                                  uint32_t* outValue) {
  ASSERT(pvpItemIndex < ITEM_PVP_ITEM_COUNT);
  *outAttribute = CONST_ATTRIBS;
  *outValue = 0;
  const uint8_t* def = ConstItemPvpGetItem(pvpItemIndex);
  const uint32_t count = PvpItemWordCount(def);
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t word = LoadU32(def + ITEM_PVP_ITEM_WORDS_BYTE + 4 * n);
    if (!ItemCodeIsModifier(word)) continue;
    const uint32_t kind = ItemCodeKind(word);
    // A word of kind 1 fills the outputs but does not end the search, and a later requirement word
    // replaces its values. Only a requirement word gives true; after false the outputs hold the
    // last kind 1 word, or the defaults if there was none.
    if (kind != ITEM_CODE_REQUIREMENT && kind != 1) continue;
    *outAttribute = ItemCodeShort(word);
    *outValue = ItemCodeByte(word);
    if (kind == ITEM_CODE_REQUIREMENT) return true;
  }
  return false;
}

// The modifiers come from the caller, not from the unlock's record, which supplies just the name
// and the flags.
void ItemCliGetPvpUnlockText(uint32_t unlockIndex, uint32_t flags, uint32_t count,
                             const uint32_t* modifiers, const wchar** outName,
                             const wchar** outDescription) {
  ASSERT(unlockIndex < ITEM_PVP_UNLOCK_COUNT);
  const uint8_t* def = ConstItemPvpGetUnlock(unlockIndex);
  ComposeDefinition(LoadU32(def + ITEM_PVP_UNLOCK_NAME_BYTE), kTypeUpgrade, flags,
                    LoadU32(def + ITEM_PVP_UNLOCK_FLAGS_BYTE), count, modifiers, outName,
                    outDescription);
}

// ---- bags, inventory and equipment

uint32_t ItemCliGetInventoryAgent() {
  const CInventory* player = ItemCliGetContext()->player;
  return player ? player->agent : 0;
}
uint32_t ItemCliGetGold() { return NeedPlayer()->coins; }
uint32_t ItemCliGetGoldStorage() { return NeedPlayer()->storageCoins; }
uint32_t ItemCliGetStorageBagCount() { return NeedPlayer()->storageBagCount; }
uint32_t ItemCliGetEquipSet() { return NeedPlayer()->currentSet; }
void ItemCliGetEquipSetItems(uint32_t set, uint32_t outItems[2]) {
  const CInventory* player = NeedPlayer();
  ASSERT(set <= 3);
  const CItem* main = player->sets[set][0];
  const CItem* off = player->sets[set][1];
  outItems[0] = main ? main->id : 0;
  // A two-handed main item hides the second one: it is reported as 0 even while the set still has
  // an item there.
  outItems[1] = off && !(main && (main->data.flags & ITEM_FLAG_TWO_HANDED)) ? off->id : 0;
}
// Negative slots count as basic too, among them -1, which MoveTarget reads as "the first basic bag
// with room".
bool ItemCliIsBagSlotBasic(int32_t bagSlot) { return bagSlot < 5; }
// 0 stands for both -1 and a slot without a bag. ItemCliBagUninstall sends it on as it is.
uint32_t ItemCliGetBagId(int32_t bagSlot) {
  if (bagSlot == -1) return 0;
  CInventory* player = NeedPlayer();
  ASSERT(bagSlot >= 0);
  const CBag* bag = PlayerBag(player, uint32_t(bagSlot));
  return bag ? bag->bagId : 0;
}
uint32_t ItemCliGetBagItem(int32_t bagSlot) {
  const CBag* bag = SlotBag(bagSlot);
  return bag && bag->bagItem ? bag->bagItem->id : 0;
}
uint32_t ItemCliGetBagItemCount(int32_t bagSlot) {
  const CBag* bag = SlotBag(bagSlot);
  return bag ? bag->itemCount : 0;
}
uint32_t ItemCliGetBagSize(int32_t bagSlot) {
  const CBag* bag = SlotBag(bagSlot);
  return bag ? bag->Size() : 0;
}
void ItemCliGetBagItems(int32_t bagSlot, TArray<uint32_t>* items) {
  const CBag* bag = SlotBag(bagSlot);
  // Without a bag the caller's array is left untouched, old contents included.
  if (!bag) return;
  // There is one entry per bag slot, with 0 for an empty one, so an index in the array is also the
  // slot number.
  items->SetCount(bag->Size());
  for (uint32_t n = 0; n < bag->Size(); ++n) {
    const CItem* item = bag->GetItem(n);
    (*items)[n] = item ? item->id : 0;
  }
}
void ItemCliGetBagItemSlot(uint32_t itemId, uint32_t* outBagSlot, uint32_t* outCount) {
  const CItem* item = NeedItem(itemId);
  *outBagSlot = kEquipBagSlot;
  *outCount = 0;
  // Only an installed bag changes the defaults; any other item, or a bag not in use, answers 21
  // and 0.
  if (item->data.type == ITEM_TYPE_BAG && item->ownBag) {
    *outBagSlot = item->ownBag->bagSlot;
    *outCount = item->ownBag->itemCount;
  }
}
// Starting from 0, each answer is passed back as prevItem to get the next item with this key, and
// 0 ends the walk. The position is read from prevItem's present place, so moving that item between
// calls moves the walk as well.
uint32_t ItemCliFindNextItem(uint32_t key, uint32_t prevItem) {
  CInventory* player = NeedPlayer();
  uint32_t bagSlot = 0, slot = 0;
  if (prevItem) {
    const CItem* prev = ItemCliFindItem(prevItem);
    ASSERT(prev);
    ASSERT(prev->parentBag && prev->parentBag->inventory == player);
    // An item outside the basic bags has no place in this order, so the walk ends there.
    if (prev->parentBag->type != ITEM_BAG_BASIC || prev->parentBag->bagSlot > ITEM_BAG_SLOT_BASIC_LAST)
      return 0;
    bagSlot = prev->parentBag->bagSlot;
    // The search resumes just behind the previous item: after bag 1, slot 4 it goes on at bag 1,
    // slot 5, and then at slot 0 of bag 2.
    slot = prev->slot + 1u;
  }
  for (; bagSlot <= ITEM_BAG_SLOT_BASIC_LAST; ++bagSlot, slot = 0) {
    const CBag* bag = player->bag[bagSlot];
    if (!bag || bag->type != ITEM_BAG_BASIC) continue;
    for (; slot < bag->Size(); ++slot) {
      const CItem* item = bag->GetItem(slot);
      if (item && item->data.extra == key) return item->id;
    }
  }
  return 0;
}
void ItemCliGetCarriedItems(uint32_t agent, uint32_t max, uint32_t* outIds, uint32_t* outCount) {
  const CInventory* inventory = NeedInventory(agent);
  *outCount = 0;
  auto addBag = [&](const CBag* bag) {
    if (!bag) return;
    // The array needs room for max ids. The basic bags come first and the equipment last, so worn
    // items are the first to be left out when the room runs short.
    for (uint32_t n = 0; n < bag->Size() && *outCount < max; ++n)
      if (const CItem* item = bag->GetItem(n)) outIds[(*outCount)++] = item->id;
  };
  for (uint32_t n = ITEM_BAG_SLOT_BASIC_FIRST; n <= ITEM_BAG_SLOT_BASIC_LAST; ++n)
    addBag(inventory->bag[n]);
  addBag(inventory->bagEquip);
}
uint32_t ItemCliGetEquippedItem(uint32_t agent, uint32_t slot, uint32_t* outShown) {
  ASSERT(slot < ITEM_EQUIP_SLOTS);
  const CInventory* inventory = NeedInventory(agent);
  const CItem* item = inventory->bagEquip ? inventory->bagEquip->GetItem(slot) : nullptr;
  *outShown = item ? ItemCliIsShown(inventory, item) : 0;
  return item ? item->id : 0;
}
bool ItemCliGetEquipLoadout(uint32_t agent, ItemEquipLoadout* out) {
  const CInventory* inventory = NeedInventory(agent);
  const EquipLoadout* loadout = inventory->equipLoadout;
  // The entries are copied as raw bytes between two types, so their sizes have to agree.
  static_assert(sizeof(out->entries) == sizeof(loadout->entries));
  // A loadout that was requested but is not ready counts as missing, and the caller gets a zeroed
  // record instead of old entries.
  if (!loadout || !loadout->ready) {
    *out = {};
    return false;
  }
  out->count = loadout->count;
  memcpy(out->entries, loadout->entries, sizeof(out->entries));
  return true;
}
bool ItemCliIsEquipLoadoutReady(uint32_t agent) {
  const CInventory* inventory = ItemCliFindInventory(agent);
  return inventory && inventory->equipLoadout && inventory->equipLoadout->ready;
}

// ---- requests

void ItemCliBookRequest(uint32_t item) {
  NeedItem(item);
  Send({0x63, item});
}
void ItemCliBookSetPage(uint32_t bookItem, uint32_t item, uint32_t page) {
  NeedItem(bookItem);
  NeedItem(item);
  Send({0x64, bookItem, item, page});
}
void ItemCliBookPageToBag(uint32_t bookItem, uint32_t page, int32_t bagSlot, uint32_t slot) {
  NeedItem(bookItem);
  ASSERT(page < kBookPages);
  CInventory* player = NeedPlayer();
  uint32_t bagId = 0;
  // Both -1 and the equipment bag's number are sent as bag id 0. For other slots a missing bag
  // means that nothing is sent.
  if (bagSlot != -1 && uint32_t(bagSlot) != kEquipBagSlot) {
    ASSERT(bagSlot >= 0);
    const CBag* bag = PlayerBag(player, uint32_t(bagSlot));
    if (!bag) return;
    bagId = bag->bagId;
  }
  Send({0x65, bookItem, page, bagId, slot});
}
void ItemCliDestroy(uint32_t item) {
  NeedItem(item);
  Send({0x67, item});
}
void ItemCliDyeMix(uint32_t targetItem, uint32_t count, const uint32_t* dyeItems) {
  NeedItem(targetItem);
  ASSERT(count > 0);
  ASSERT(count <= kDyeMixMax);
  for (uint32_t n = 0; n < count; ++n) NeedItem(dyeItems[n]);
  // The dye ids travel as the address of the caller's array, with the count telling how many to
  // read.
  Send({0x68, targetItem, count, reinterpret_cast<uintptr_t>(dyeItems)});
}
void ItemCliBagInstall(uint32_t bagItem, uint32_t bagSlot) {
  const CItem* item = NeedItem(bagItem);
  ASSERT(item->data.type == ITEM_TYPE_BAG);
  ASSERT(!item->ownBag);
  // The slot is sent counted from one: bag slot 0 goes out as 1.
  Send({0x69, bagItem, bagSlot + 1});
}
void ItemCliBagUninstall(uint32_t bagItem, int32_t bagSlot, uint32_t slot) {
  const CItem* item = NeedItem(bagItem);
  ASSERT(item->data.type == ITEM_TYPE_BAG);
  ASSERT(item->ownBag);
  NeedPlayer();
  // The target slot is counted from one here too, while the move requests send it counted from
  // zero.
  Send({0x7b, bagItem, ItemCliGetBagId(bagSlot), slot + 1});
}
void ItemCliUseOnItem(uint32_t sourceItem, uint32_t targetItem) {
  NeedItem(sourceItem);
  NeedItem(targetItem);
  Send({0x6a, sourceItem, targetItem});
}
void ItemCliUseWithSkill(uint32_t item, uint32_t skill) {
  NeedItem(item);
  Send({0x6b, item, skill});
}
void ItemCliUse(uint32_t item) {
  NeedItem(item);
  Send({0x6e, item});
}

namespace {
// The target bag of a move: bag slot -1 is the first basic bag with a free
// slot. Null when there is none or the item already lies there.
const CBag* MoveTarget(uint32_t itemId, int32_t bagSlot, uint32_t slot) {
  CInventory* player = NeedPlayer();
  const CBag* bag = nullptr;
  if (bagSlot == -1) {
    // The loop ends at the first bag found. A bag has room when it holds fewer items than its
    // size, whichever slot the caller named.
    for (uint32_t n = ITEM_BAG_SLOT_BASIC_FIRST; n <= ITEM_BAG_SLOT_BASIC_LAST && !bag; ++n)
      if (player->bag[n] && player->bag[n]->itemCount < player->bag[n]->Size()) bag = player->bag[n];
  } else {
    ASSERT(bagSlot >= 0);
    bag = PlayerBag(player, uint32_t(bagSlot));
  }
  if (!bag) return nullptr;
  const CItem* item = ItemCliFindItem(itemId);
  // An item the client does not know passes this test; ItemCliMoveQuantity turns it away itself.
  if (item && item->parentBag == bag && item->slot == slot) return nullptr;
  return bag;
}
}  // namespace

// False means that nothing was sent. True means only that the request was handed to Send; the
// item's record does not change here.
bool ItemCliMove(uint32_t item, int32_t bagSlot, uint32_t slot) {
  const CBag* bag = MoveTarget(item, bagSlot, slot);
  if (!bag) return false;
  Send({0x70, item, bag->bagId, slot});
  return true;
}
bool ItemCliMoveQuantity(uint32_t itemId, uint32_t quantity, int32_t bagSlot, uint32_t slot) {
  const CBag* bag = MoveTarget(itemId, bagSlot, slot);
  if (!bag) return false;
  const CItem* item = ItemCliFindItem(itemId);
  // The whole stack may be moved, but not more: 5 of 5 is sent, 6 of 5 is not.
  if (!item || quantity > item->quantity) return false;
  Send({0x73, itemId, quantity, bag->bagId, slot});
  return true;
}
void ItemCliAuxiliaryBagRequest(int32_t bagSlot) {
  if (bagSlot != 6) return;
  if (const CBag* bag = NeedPlayer()->bag[6]) Send({0x71, bag->bagId});
}
void ItemCliBagSwap(int32_t bagSlotA, int32_t bagSlotB) {
  if (bagSlotA < 0 || bagSlotB < 0) return;
  // Only the first slot has to hold a bag, so a bag can also be swapped with an empty slot. The
  // message carries slot numbers, not bag ids.
  if (SlotBag(bagSlotA)) Send({0x72, uint32_t(bagSlotA), uint32_t(bagSlotB)});
}
void ItemCliUseOnInventoryItem(uint32_t sourceItem, uint32_t agent, uint32_t targetItem) {
  ASSERT(sourceItem);
  ASSERT(agent);
  ASSERT(targetItem);
  NeedInventory(agent);
  NeedItem(sourceItem);
  NeedItem(targetItem);
  Send({0x75, agent, sourceItem, targetItem});
}
void ItemCliSalvageCancel() { Send({0x76}); }
void ItemCliRequest119() { Send({0x77}); }
void ItemCliSalvageItem() { Send({0x78}); }
void ItemCliSalvageComponent(uint32_t index) {
  ASSERT(index < kUpgradeSlots);
  Send({0x79, index});
}
void ItemCliTransferCoins(uint32_t carried, uint32_t storage) { Send({0x7a, carried, storage}); }
void ItemCliRead(uint32_t item) {
  ASSERT(item);
  NeedItem(item);
  Send({0x7c, item});
}
void ItemCliRequest125(uint32_t value, uint32_t item) {
  ASSERT(item);
  NeedItem(item);
  Send({0x7d, value, item});
}
void ItemCliRequest126(uint32_t agent, uint32_t item) {
  ASSERT(agent);
  NeedInventory(agent);
  ASSERT(item);
  NeedItem(item);
  Send({0x7e, agent, item});
}
void ItemCliUpgradeCancel() { Send({0x7f}); }
void ItemCliUpgradeAccept() { Send({0x80}); }
void ItemCliSetSlotDye(uint32_t equipSlot, uint32_t color) {
  ASSERT(equipSlot < ITEM_EQUIP_SLOTS);
  ASSERT(color < kColors);
  Send({0x82, equipSlot, color});
}
void ItemCliRequestEquipLoadout(uint32_t agent) {
  NeedInventory(agent);
  // Cleared before sending, so that ItemCliGetEquipLoadout and ItemCliIsEquipLoadoutReady stop
  // answering with the earlier loadout at once.
  ItemCliEnsureEquipLoadout(agent)->ready = 0;
  Send({0x83, agent});
}
void ItemCliEquipPvpItem(uint32_t agent, uint32_t pvpItemIndex, uint32_t unlockCount,
                         const uint32_t* unlockIds, uint32_t dye, uint32_t equipSlot,
                         uint32_t value) {
  NeedInventory(agent);
  // The unlock array below has three places, so this has to hold before the loop fills it.
  ASSERT(unlockCount <= kUpgradeSlots);
  ASSERT(pvpItemIndex < ITEM_PVP_ITEM_COUNT);
  // ITEM_EQUIP_SLOTS itself is accepted here, one past the last real slot, in contrast to
  // ItemCliSetSlotDye.
  ASSERT(equipSlot <= ITEM_EQUIP_SLOTS);
  // The ids are narrowed to 16 bits and unused places stay 0. The message carries the address of
  // this local array, so it has to be read before Send returns.
  uint16_t unlocks[kUpgradeSlots] = {};
  for (uint32_t n = 0; n < unlockCount; ++n) {
    ASSERT(unlockIds[n] < ITEM_PVP_UNLOCK_COUNT);
    unlocks[n] = uint16_t(unlockIds[n]);
  }
  Send({0x84, agent, pvpItemIndex, unlockCount, reinterpret_cast<uintptr_t>(unlocks), dye,
        equipSlot, value});
}
