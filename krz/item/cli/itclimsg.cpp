// The item client's messages on channel 0: the 34 send rows (0x63..0x85
// without 0x74), the 56 receive rows (0x134..0x16c without 0x149) and their
// handlers. A handler checks everything the message names before its first
// change: a refused message logs one line and changes nothing.
#include <cstring>
#include <iterator>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "krz/agentview/avitem.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcode.h"
#include "krz/item/itemnotice.h"
#include "krz/mission/modcli.h"

using namespace ItemClient;

namespace {

constexpr uint32_t U8 = MODCLI_U8, U16 = MODCLI_U16, U32 = MODCLI_U32, F32 = MODCLI_F32,
                   VAR = MODCLI_VARDATA;
constexpr uint32_t NAME = ModCliStr(64), EXTRA_NAME = ModCliStr(32), PAGE_TEXT = ModCliStr(8);
// WORDS unpacks to a count and an array whose element layout is the field after it, here one U32.
// VALUES with VAR unpacks to a count and three words, as RecValues shows.
constexpr uint32_t WORDS = ModCliItems(ITEM_CODE_MAX_WORDS), VALUES = ModCliVar(3, 4);

// The id is pasted into the name as it is spelled, so SEND and RECV must write it with the same
// digits and case. __VA_OPT__ drops the comma for a message without fields, such as 0x76.
#define IT_DEF(id, ...) constexpr uint32_t kDef##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
// The nine general fields in the order of RecGeneral after its msgId. 0x15d, 0x15e, 0x160 and
// 0x161 share them, so a change here moves the detail part of the last two as well.
#define IT_GENERAL U32, U32, U8, U8, U16, U16, U8, U32, U32

// ---- client to server
IT_DEF(0x63, U32)
IT_DEF(0x64, U32, U32, U8)
IT_DEF(0x65, U32, U8, U16, U8)
IT_DEF(0x66, U16)
IT_DEF(0x67, U32)
IT_DEF(0x68, U32, ModCliVar(4, 4), VAR)
IT_DEF(0x69, U32, U8)
IT_DEF(0x6a, U32, U32)
IT_DEF(0x6b, U32, U32)
IT_DEF(0x6c, U32, U32)
IT_DEF(0x6d, U32, U32)
IT_DEF(0x6e, U32)
IT_DEF(0x6f, U8, ModCliItems(6), U8, U32)
IT_DEF(0x70, U32, U16, U8)
IT_DEF(0x71, U16)
IT_DEF(0x72, U8, U8)
IT_DEF(0x73, U32, U32, U16, U8)
IT_DEF(0x75, U16, U32, U32)
IT_DEF(0x76)
IT_DEF(0x77)
IT_DEF(0x78)
IT_DEF(0x79, U8)
IT_DEF(0x7a, U32, U32)
IT_DEF(0x7b, U32, U16, U8)
IT_DEF(0x7c, U32)
IT_DEF(0x7d, U8, U32)
IT_DEF(0x7e, U16, U32)
IT_DEF(0x7f)
IT_DEF(0x80)
IT_DEF(0x81, U8)
IT_DEF(0x82, U8, U8)
IT_DEF(0x83, U16)
IT_DEF(0x84, U16, U16, ModCliVar(4, 2), VAR, U8, U8, U8)
IT_DEF(0x85, U8, U8, U8)

// ---- server to client
IT_DEF(0x134, U32, U16, F32)
IT_DEF(0x135, U32)
IT_DEF(0x136, U32, U32)
IT_DEF(0x137, U32, U8, PAGE_TEXT, PAGE_TEXT, PAGE_TEXT, PAGE_TEXT)
IT_DEF(0x138, U32, U32)
IT_DEF(0x139, U32, EXTRA_NAME)
IT_DEF(0x13a, U32, U32)
IT_DEF(0x13b, U8, U32)
IT_DEF(0x13c, U32, U16, U8)
IT_DEF(0x13d, U16, U32, U16, U8)
IT_DEF(0x13e, U16, U8, U8, U16, U8, U32)
IT_DEF(0x13f, U16, U32)
IT_DEF(0x140, U16, U32)
IT_DEF(0x141, U16)
IT_DEF(0x142, U16, U16)
IT_DEF(0x143, U16, U8)
IT_DEF(0x144, U16)
IT_DEF(0x145, U16, U8, U16, U8, U32)
IT_DEF(0x146, U16, U8, U32, U32)
IT_DEF(0x147, U16, U8)
IT_DEF(0x148, U16, U16, U8)
IT_DEF(0x14a, U16, U32, U16, U8)
IT_DEF(0x14b, U16, U8, U8)
IT_DEF(0x14c, U16, U32)
IT_DEF(0x14d, U16, U16)
IT_DEF(0x14e, U16, U32)
IT_DEF(0x14f, U16, U32)
IT_DEF(0x150, U16, U32)
IT_DEF(0x151, U16, U32, U32)
IT_DEF(0x152, U16, U32, U16, U8)
IT_DEF(0x153, U32, U8, U8)
IT_DEF(0x154, U32, U32)
IT_DEF(0x155, U32)
IT_DEF(0x156, U32, U32, U32, U32)
IT_DEF(0x157, U8, U8)
IT_DEF(0x158, U32, U16)
IT_DEF(0x159, U32, U8)
IT_DEF(0x15a, U32, U32)
IT_DEF(0x15b, U16, ModCliItems(ITEM_EQUIP_LOADOUT_ENTRIES), U8, U16, U8, U16, U16, U16, U16)
IT_DEF(0x15c, U32, U32)
IT_DEF(0x15d, IT_GENERAL)
IT_DEF(0x15e, IT_GENERAL)
IT_DEF(0x15f, U32, U32, U32, NAME, WORDS, U32)
IT_DEF(0x160, IT_GENERAL, U32, U32, NAME, WORDS, U32)
IT_DEF(0x161, IT_GENERAL, U32, U32, NAME, WORDS, U32)
IT_DEF(0x162, U16, U32, VALUES, VAR)
IT_DEF(0x163)
IT_DEF(0x164)
IT_DEF(0x165)
IT_DEF(0x166, U8)
IT_DEF(0x167, U16, U16)
IT_DEF(0x168, U8, U32)
IT_DEF(0x169, U16, U32, VALUES, VAR)
IT_DEF(0x16a)
IT_DEF(0x16b)
IT_DEF(0x16c, U8)

// ---- packed records
struct RecW1 {
  // An integer takes a full 32-bit word in the record whatever its width in the message, so
  // messages with the same number of plain fields share one of these structs.
  uint32_t msgId, a;
};
struct RecW2 {
  uint32_t msgId, a, b;
};
struct RecW3 {
  uint32_t msgId, a, b, c;
};
struct RecW4 {
  uint32_t msgId, a, b, c, d;
};
struct RecW5 {
  uint32_t msgId, a, b, c, d, e;
};
// One definition is checked for each size. For example 0x145 has five plain fields of mixed widths
// and must give RecW5: six words with the msgId, 24 bytes. A handler added for another message
// needs a struct of the same field count.
static_assert(MsgDefGetSendBytes(kDef0x135) == sizeof(RecW1));
static_assert(MsgDefGetSendBytes(kDef0x136) == sizeof(RecW2));
static_assert(MsgDefGetSendBytes(kDef0x134) == sizeof(RecW3));
static_assert(MsgDefGetSendBytes(kDef0x13d) == sizeof(RecW4));
static_assert(MsgDefGetSendBytes(kDef0x145) == sizeof(RecW5));
struct RecPage {
  uint32_t msgId, book, page;
  wchar texts[4][8];
};
static_assert(MsgDefGetSendBytes(kDef0x137) == sizeof(RecPage));
struct RecExtraName {
  uint32_t msgId, item;
  wchar name[32];
};
static_assert(MsgDefGetSendBytes(kDef0x139) == sizeof(RecExtraName));
struct RecBag {
  uint32_t msgId, agent, type, bagSlot, bagId, size, bagItem;
};
static_assert(MsgDefGetSendBytes(kDef0x13e) == sizeof(RecBag));
// The count comes before a full-size array, so each entry has a fixed place and only the first
// count entries carry data. An entry is seven words, one for each field after ModCliItems in
// 0x15b.
struct RecLoadout {
  uint32_t msgId, agent, count;
  uint32_t entries[ITEM_EQUIP_LOADOUT_ENTRIES][7];
};
static_assert(MsgDefGetSendBytes(kDef0x15b) == sizeof(RecLoadout));
struct RecGeneral {
  uint32_t msgId, item, fileId, type, material, color, formula, formulaExtra, flags, value;
};
static_assert(MsgDefGetSendBytes(kDef0x15d) == sizeof(RecGeneral));
// The tail shared by 0x15f, 0x160 and 0x161. It has no msgId of its own because it follows either
// a msgId and item id or a whole RecGeneral.
struct RecDetail {
  uint32_t extra, quantity;
  wchar name[64];
  uint32_t count;
  uint32_t words[ITEM_CODE_MAX_WORDS];
};
struct RecDetailOnly {
  uint32_t msgId, item;
  RecDetail detail;
};
static_assert(MsgDefGetSendBytes(kDef0x15f) == sizeof(RecDetailOnly));
struct RecGeneralDetail {
  RecGeneral general;
  RecDetail detail;
};
static_assert(MsgDefGetSendBytes(kDef0x160) == sizeof(RecGeneralDetail));
// Only the first count values belong to the message. NotifyValues is the reader that respects
// this.
struct RecValues {
  uint32_t msgId, a, b, count, values[3];
};
static_assert(MsgDefGetSendBytes(kDef0x162) == sizeof(RecValues));

template <typename T>
const T& Rec(const void* record) {
  // The cast checks nothing: the struct must fit the definition that kRecvRows pairs with the
  // handler. A handler shared by messages of different sizes may read only the fields which the
  // current msgId has.
  return *static_cast<const T*>(record);
}

// Returns the result of ItemCliRefuse, so that a handler can refuse and leave in one statement.
uint32_t Refuse(uint32_t msgId, const char* reason) { return ItemCliRefuse(msgId, reason); }

void NotifyWords(uint32_t code, std::initializer_list<uint32_t> words) {
  // Words not given stay 0. The longest list passed in is the five words of NotifyValues; the loop
  // has no bound of its own, so a longer one must still fit the notice.
  ItemNoticeWords notice = {};
  unsigned n = 0;
  for (uint32_t word : words) notice.words[n++] = word;
  ModCliNotify(code, &notice);
}

// The notice of a relayed message with a list of three values: the slots the
// list did not fill are 0 (the record is reused between messages).
void NotifyValues(uint32_t code, const RecValues& r) {
  uint32_t values[3] = {};
  // Both limits matter: the count ends the list and 3 bounds the arrays. A count of 2 with values
  // 7 and 9 sends 7, 9, 0.
  for (uint32_t n = 0; n < r.count && n < 3; ++n) values[n] = r.values[n];
  NotifyWords(code, {r.a, r.b, values[0], values[1], values[2]});
}

// ---- items

uint32_t OnAssign(const void* record, uintptr_t) {
  const auto& r = Rec<RecW3>(record);
  CItem* item = ItemCliFindItem(r.a);
  if (!item) return Refuse(r.msgId, "unknown item");
  float seconds;
  // The record holds the float as a raw 32-bit word, so its bits are copied, not converted:
  // 0x3fc00000 becomes 1.5. A plain cast of the integer would give a huge number.
  memcpy(&seconds, &r.c, 4);
  ItemCliAssign(item, r.b, ItemCliDurationMs(seconds));
  return 1;
}

uint32_t OnBookClose(const void* record, uintptr_t) {
  NotifyWords(ITEM_NOTICE_BOOK_CLOSE, {Rec<RecW1>(record).a});
  return 1;
}

uint32_t OnBookOpen(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  NotifyWords(ITEM_NOTICE_BOOK_OPEN, {r.a, r.b});
  return 1;
}

uint32_t OnBookPage(const void* record, uintptr_t) {
  const auto& r = Rec<RecPage>(record);
  // The readers ask only for books below ITEM_BOOKS; the book sizes a table.
  if (r.book >= ITEM_BOOKS) return Refuse(r.msgId, "book out of range");
  // Pages may arrive in any order. Missing cells up to the page are added empty first, so page 3
  // on an empty row creates four cells and a later page 1 finds its cell ready.
  TArray<BookCell>& row = ItemCliGetContext()->bookTexts[r.book];
  while (row.Count() <= r.page) *row.New() = {};
  for (unsigned n = 0; n < 4; ++n) StrCopy(row[r.page].texts[n], r.texts[n], 8);
  return 1;
}

uint32_t OnQuantity(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  CItem* item = ItemCliFindItem(r.a);
  if (!item) return Refuse(r.msgId, "unknown item");
  item->quantity = uint16_t(r.b);
  // The quantity is stored first, so the names are composed from the new value, and the change is
  // reported last, when both agree.
  ItemCliComposeNames(item, false);
  ItemCliItemChanged(item);
  return 1;
}

uint32_t OnExtraName(const void* record, uintptr_t) {
  const auto& r = Rec<RecExtraName>(record);
  CItem* item = ItemCliFindItem(r.item);
  if (!item) return Refuse(r.msgId, "unknown item");
  // The item owns its extra name, so the old one is freed before it is replaced. The new one must
  // be a copy because the record is reused for later messages.
  FREE(item->extraName);
  item->extraName = StrDup(r.name);
  ItemCliItemChanged(item);
  return 1;
}

uint32_t OnFile(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  if (!r.b) return Refuse(r.msgId, "file id 0");
  // The function takes a count and an array; the one file id in the record serves as an array of
  // length 1.
  ItemCliFileEnter(r.a, 1, &r.b);
  return 1;
}

uint32_t OnKindValue(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  // Only kind 3 leads to a notice. Other kinds are accepted without effect and without a log line.
  if (r.a == 3) NotifyWords(ITEM_NOTICE_VALUE_E8, {0, r.b});
  return 1;
}

// Accepts the message and does nothing. Its row keeps 0x13c among the received messages with a
// definition of its length.
uint32_t OnIgnored(const void*, uintptr_t) { return 1; }

// The general data of 0x15d..0x161; true when the handler goes on.
bool General(const RecGeneral& r, const RecDetail* detail, bool* outExisted) {
  // Item id 0 means "no item" to the item's neighbours (the composites, the
  // notices): refused.
  if (!r.item) {
    // The result of Refuse is dropped: false tells the handler to stop, and the handler itself
    // returns 1.
    Refuse(r.msgId, "item id 0");
    return false;
  }
  if (!r.fileId) {
    // Logged and ignored: an item without a file cannot be shown.
    if (detail) {
      // Packs the first two characters of the name into one number for the log, the first in the
      // low half: 0x0041 and 0x0002 give 0x00020041.
      int32_t name = int32_t(uint32_t(detail->name[0]) | uint32_t(detail->name[1]) << 16);
      LogMsgA(2, "FileId=0, item name=%d. type=%d", name, int(r.type));
    } else {
      LogMsgA(2, "FileId=0, type=%d", int(r.type));
    }
    return false;
  }
  // These two messages start the item afresh: an item already known under the id is removed, with
  // its quotes, and built again. 0x15d and 0x160 update the known item instead.
  const bool reset = r.msgId == 0x15e || r.msgId == 0x161;
  if (reset) {
    if (CItem* old = ItemCliFindItem(r.item)) {
      // The quotes go first, so their notices are sent while the old item can still be found.
      ItemCliQuoteRemoveItem(r.item);
      ItemCliRemoveItem(old);
    }
  }
  // The initializer is positional and must follow the field order of ItemGeneral. In the line
  // after it ItemCliGeneral has to stay left of the &&, because it does the actual work: with
  // !reset in front, a reset message would skip it. After a reset existed is false, so the item
  // counts as new.
  ItemGeneral general = {r.item,  r.fileId,       r.type,  r.material, r.color,
                         r.formula, r.formulaExtra, r.flags, r.value};
  *outExisted = ItemCliGeneral(general) && !reset;
  return true;
}

// The base name is a coded string the composer nests: a malformed one is kept
// as the coded text of string 0 (what decoding shows for it).
void Detail(CItem* item, const RecDetail& d) {
  const wchar* name = d.name;
  // Checked before the item is touched, since the composer later nests this text in others. The
  // replacement lets the rest of the detail data be applied even when the name is bad.
  if (!TextValidateCoded(name)) {
    LogMsgA(2, "%s: base name of item %u is not a coded string", ITEM_CLI_NAME, item->id);
    name = TextEncode(0);
  }
  ItemCliDetail(item, d.extra, d.quantity, name, d.count, d.words);
}

uint32_t OnGeneral(const void* record, uintptr_t) {
  const auto& r = Rec<RecGeneral>(record);
  bool existed = false;
  // Returns 1 in this case too, as General has already logged the reason.
  if (!General(r, nullptr, &existed)) return 1;
  // Only an item that was there before is reported as changed; a new or reset one is not.
  if (existed) ItemCliItemChanged(ItemCliFindItem(r.item));
  return 1;
}

uint32_t OnGeneralDetail(const void* record, uintptr_t) {
  const auto& r = Rec<RecGeneralDetail>(record);
  bool existed = false;
  if (!General(r.general, &r.detail, &existed)) return 1;
  // Looked up after General, not before: a reset removes the old object, and a pointer taken
  // earlier would refer to it.
  CItem* item = ItemCliFindItem(r.general.item);
  Detail(item, r.detail);
  if (existed) ItemCliItemChanged(item);
  return 1;
}

uint32_t OnDetail(const void* record, uintptr_t) {
  const auto& r = Rec<RecDetailOnly>(record);
  CItem* item = ItemCliFindItem(r.item);
  // This message only fills in an item already known through its general data; it never creates
  // one.
  if (!item) return Refuse(r.msgId, "unknown item");
  Detail(item, r.detail);
  return 1;
}

uint32_t OnPrice(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  CItem* item = ItemCliFindItem(r.a);
  if (!item) return Refuse(r.msgId, "unknown item");
  // 0x155 carries just the item id, so r.b is not part of its record and must not be used. That
  // message clears the price to 0.
  item->quotedPrice = r.msgId == 0x154 ? r.b : 0;
  ItemCliComposeNames(item, true);
  ItemCliItemChanged(item);
  return 1;
}

uint32_t OnQuote(const void* record, uintptr_t) {
  const auto& r = Rec<RecW4>(record);
  ItemCliQuoteAdd(r.a, r.b, r.c, r.d);
  return 1;
}

uint32_t OnQuoteCommit(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  // Tested here because the commit uses the number as an array index. A list out of range is
  // dropped without a log line, and the waiting quotes stay for the next commit.
  if (r.a < ITEM_QUOTE_LISTS) ItemCliQuoteCommit(r.a, r.b);
  return 1;
}

uint32_t OnPickedUp(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  CItem* item = ItemCliFindItem(r.a);
  if (!item) return Refuse(r.msgId, "unknown item");
  // The assignment ends and the flag is cleared whether or not the item has an agent; only the
  // pick-up in the view needs one.
  ItemCliEndAssignment(item);
  item->data.flags &= ~ITEM_FLAG_PICKED_UP;
  if (item->agent) AvItemPickUp(item->agent, r.b);
  return 1;
}

uint32_t OnProfession(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  CItem* item = ItemCliFindItem(r.a);
  if (!item) return Refuse(r.msgId, "unknown item");
  // The field is a U8 in 0x159, so the narrowing loses nothing.
  item->profession = uint8_t(r.b);
  return 1;
}

uint32_t OnReadded(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  // The notice goes out only when both fields name the same item and it is not 0. Any other pair
  // is accepted without effect.
  if (r.a && r.a == r.b) NotifyWords(ITEM_NOTICE_ITEM_READDED, {r.a});
  return 1;
}

uint32_t OnAddRemove(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  // The first id is the added item, the second the removed one, and 0 means none. Equal ids give a
  // single notice and the item is kept: 5, 5 sends ITEM_NOTICE_ITEM_BOTH for 5, while 9, 7 removes
  // 7, reports that, then reports 9 as added.
  if (r.a && r.a == r.b) {
    NotifyWords(ITEM_NOTICE_ITEM_BOTH, {r.a});
    return 1;
  }
  CItem* removed = r.b ? ItemCliFindItem(r.b) : nullptr;
  // Comes before both notices, so a wrong removed id also stops the report of the added item.
  if (r.b && !removed) return Refuse(r.msgId, "unknown item");
  if (removed) {
    ItemCliRemoveItem(removed);
    // The item is gone by now, so the notice takes the id from the record and not from the object.
    NotifyWords(ITEM_NOTICE_ITEM_REMOVED, {r.b});
  }
  // The added id is passed on without a lookup; nothing here needs the item to be known yet.
  if (r.a) NotifyWords(ITEM_NOTICE_ITEM_ADDED, {r.a});
  return 1;
}

uint32_t OnItemAction(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  AvAgentItemAction(r.a, r.b);
  return 1;
}

// ---- relayed notices

uint32_t OnSkillTome(const void* record, uintptr_t) {
  const auto& r = Rec<RecW3>(record);
  NotifyWords(ITEM_NOTICE_SKILL_TOME, {r.a, r.b, r.c});
  return 1;
}
uint32_t OnSalvage(const void* record, uintptr_t) {
  NotifyValues(ITEM_NOTICE_SALVAGE, Rec<RecValues>(record));
  return 1;
}
uint32_t OnUpgradeAsk(const void* record, uintptr_t) {
  NotifyValues(ITEM_NOTICE_UPGRADE_ASK, Rec<RecValues>(record));
  return 1;
}
uint32_t OnUpgradeOpen(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  NotifyWords(ITEM_NOTICE_UPGRADE_OPEN, {r.a, r.b});
  return 1;
}
uint32_t OnEmpty(const void* record, uintptr_t) {
  // Maps messages without fields to their notices. Their records hold only the msgId, so r.a must
  // not be read here, and the notice gets a null pointer instead of words.
  static constexpr struct {
    uint32_t msgId, code;
  } kCodes[] = {{0x163, ITEM_NOTICE_SALVAGE_CLOSE}, {0x164, ITEM_NOTICE_FD},
                {0x165, ITEM_NOTICE_FE},            {0x16a, ITEM_NOTICE_UPGRADE_CLOSE},
                {0x16b, ITEM_NOTICE_109}};
  for (const auto& row : kCodes)
    if (row.msgId == Rec<RecW1>(record).msgId) ModCliNotify(row.code, nullptr);
  return 1;
}
uint32_t OnValue(const void* record, uintptr_t) {
  const auto& r = Rec<RecW1>(record);
  // Of the two messages sent here, 0x166 and 0x16c, the first picks ITEM_NOTICE_FF and the other
  // ITEM_NOTICE_10A.
  NotifyWords(r.msgId == 0x166 ? ITEM_NOTICE_FF : ITEM_NOTICE_10A, {r.a});
  return 1;
}

// ---- bags and inventories

uint32_t OnPlace(const void* record, uintptr_t) {
  const auto& r = Rec<RecW4>(record);
  CItem* item = ItemCliFindItem(r.b);
  CBag* bag = ItemCliFindBag(r.c);
  if (!item) return Refuse(r.msgId, "unknown item");
  if (!bag) return Refuse(r.msgId, "unknown bag");
  // Must come before GetItem, which is then asked only for a slot the bag has.
  if (r.d >= bag->Size()) return Refuse(r.msgId, "slot beyond the bag");
  if (bag->GetItem(r.d)) return Refuse(r.msgId, "slot occupied");
  // This message only places items that are in no bag. OnMove is the one that takes an item out of
  // its old place first.
  if (ItemCliIsPlaced(item)) return Refuse(r.msgId, "item already in a bag");
  ItemCliPlaceItem(item, bag, r.d);
  // Done after the item has its place, and only for items flagged as composite.
  if (item->data.flags & ITEM_FLAG_COMPOSITE) ItemCliRequestCompositeFiles(item);
  return 1;
}

uint32_t OnBag(const void* record, uintptr_t) {
  const auto& r = Rec<RecBag>(record);
  CInventory* inventory = ItemCliFindInventory(r.agent);
  if (!inventory) return Refuse(r.msgId, "no inventory");
  // Starts as ITEM_BAG_SLOTS, one past the last index, meaning no place in the bag array. The
  // equipment bag and other types without a case below keep it. Basic and storage bags use the
  // slot from the message, and two types have the fixed slots 6 and 5.
  uint32_t bagSlot = ITEM_BAG_SLOTS;
  if (r.type == ITEM_BAG_BASIC || r.type == ITEM_BAG_STORAGE)
    bagSlot = r.bagSlot;
  else if (r.type == ITEM_BAG_SLOT6)
    bagSlot = 6;
  else if (r.type == ITEM_BAG_SLOT5)
    bagSlot = 5;
  // The test is "above", not "at or above", so that the value for no slot passes. The test for an
  // occupied slot then skips it, as the array has no such element.
  if (bagSlot > ITEM_BAG_SLOTS) return Refuse(r.msgId, "bag slot above 21");
  // A bag that already has this id is about to be replaced. It therefore does not count as an
  // occupant in the two checks below, and sending the same bag again succeeds.
  CBag* old = ItemCliFindBag(r.bagId);
  if (r.type == ITEM_BAG_EQUIP && inventory->bagEquip && inventory->bagEquip != old)
    return Refuse(r.msgId, "second equipment bag");
  if (r.type != ITEM_BAG_EQUIP && bagSlot < ITEM_BAG_SLOTS && inventory->bag[bagSlot] &&
      inventory->bag[bagSlot] != old)
    return Refuse(r.msgId, "bag slot occupied");
  // Nothing is refused from here on. The old bag goes first, so two bags never share one id.
  if (old) ItemCliDestroyBag(old);
  CItem* bagItem = ItemCliFindItem(r.bagItem);
  CBag* bag = ItemCliCreateBag(r.type, bagSlot, r.bagId, r.size, bagItem);
  if (bagItem) {
    // Links the item to the bag it stands for. OnBagToBag finds the bag through ownBag, and
    // OnRemoveBag clears that link.
    bagItem->internalFlags |= ITEM_FLAG_INTERNAL_INVENTORY;
    bagItem->ownBag = bag;
  }
  ItemCliInstallBag(inventory, bag);
  return 1;
}

uint32_t OnCoins(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  CInventory* inventory = ItemCliFindInventory(r.a);
  if (!inventory) return Refuse(r.msgId, "no inventory");
  // Two independent choices cover four messages: 0x13f adds and 0x14e subtracts coins, 0x140 adds
  // and 0x14f subtracts storage coins.
  const bool storage = r.msgId == 0x140 || r.msgId == 0x14f;
  const bool add = r.msgId == 0x13f || r.msgId == 0x140;
  uint32_t& coins = storage ? inventory->storageCoins : inventory->coins;
  coins = add ? coins + r.b : coins - r.b;
  // Sends the new total, not the difference: 100 coins and 0x14e with 30 report 70.
  ItemNoticeBagSlot notice = {inventory->agent, coins};
  ModCliNotify(storage ? ITEM_NOTICE_STORAGE_COINS : ITEM_NOTICE_COINS, &notice);
  return 1;
}

uint32_t OnInventoryGone(const void* record, uintptr_t) {
  const auto& r = Rec<RecW1>(record);
  CInventory* inventory = ItemCliFindInventory(r.a);
  // 0x141 may name an agent that has no inventory and is then simply done; 0x144 for such an agent
  // is refused.
  if (!inventory) return r.msgId == 0x141 ? 1 : Refuse(r.msgId, "no inventory");
  ItemCliDestroyInventory(inventory);
  return 1;
}

uint32_t OnCompact(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  CBag* bag = ItemCliFindBag(r.b);
  if (!bag) return Refuse(r.msgId, "unknown bag");
  ItemCliCompactBag(bag);
  return 1;
}

uint32_t OnInventory(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  // An agent has one inventory at most. A second message would otherwise create another beside the
  // first.
  if (ItemCliFindInventory(r.a)) return Refuse(r.msgId, "inventory exists");
  ItemCliCreateInventory(r.a, r.b);
  return 1;
}

uint32_t OnBasicBag(const void* record, uintptr_t) {
  const auto& r = Rec<RecW5>(record);  // agent, bag slot, bag id, size, bag item
  CInventory* inventory = ItemCliFindInventory(r.a);
  if (!inventory) return Refuse(r.msgId, "no inventory");
  // Checked before the slot indexes the bag array below. The last basic slot is itself allowed.
  if (r.b > ITEM_BAG_SLOT_BASIC_LAST) return Refuse(r.msgId, "bag slot outside 0..4");
  CBag* old = ItemCliFindBag(r.c);
  // A bag with the same id may hold the slot, since it is destroyed and replaced further down.
  if (inventory->bag[r.b] && inventory->bag[r.b] != old)
    return Refuse(r.msgId, "bag slot occupied");
  CItem* bagItem = ItemCliFindItem(r.e);
  // The item may still lie in a bag as an ordinary item. It is taken out before it becomes the
  // item of a bag slot. An item id that finds nothing leaves bagItem null, and the bag is made
  // without one.
  if (bagItem && ItemCliIsPlaced(bagItem)) {
    // Read before the item is taken out, while its parent bag is still known. The sets to clear
    // belong to the inventory it came from.
    CInventory* from = bagItem->parentBag->inventory;
    ItemCliTakeOut(bagItem);
    if (from && bagItem->setMask) ItemCliTakeOutOfSets(from, bagItem);
  }
  if (old) ItemCliDestroyBag(old);
  CBag* bag = ItemCliCreateBag(ITEM_BAG_BASIC, r.b, r.c, r.d, bagItem);
  ItemCliInstallBasicBag(inventory, bag, bagItem);
  return 1;
}

uint32_t OnSetItems(const void* record, uintptr_t) {
  const auto& r = Rec<RecW4>(record);  // agent, set, main, off
  CInventory* inventory = ItemCliFindInventory(r.a);
  if (!inventory) return Refuse(r.msgId, "no inventory");
  if (r.b >= ITEM_PLAYER_EQUIP_SETS) return Refuse(r.msgId, "set above 3");
  // An id of 0 empties that half of the set. An id that finds no item also arrives as null instead
  // of refusing the message.
  ItemCliSetEquipSet(inventory, r.b, r.c ? ItemCliFindItem(r.c) : nullptr,
                     r.d ? ItemCliFindItem(r.d) : nullptr);
  return 1;
}

uint32_t OnChooseSet(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  CInventory* inventory = ItemCliFindInventory(r.a);
  if (!inventory) return Refuse(r.msgId, "no inventory");
  if (r.b >= ITEM_PLAYER_EQUIP_SETS) return Refuse(r.msgId, "set above 3");
  ItemCliChooseSet(inventory, r.b);
  return 1;
}

uint32_t OnResize(const void* record, uintptr_t) {
  const auto& r = Rec<RecW3>(record);
  CBag* bag = ItemCliFindBag(r.b);
  if (!bag) return Refuse(r.msgId, "unknown bag");
  ItemCliResizeBag(bag, r.c);
  return 1;
}

uint32_t OnMove(const void* record, uintptr_t) {
  const auto& r = Rec<RecW4>(record);  // agent, item, bag id, slot
  CItem* item = ItemCliFindItem(r.b);
  CBag* bag = ItemCliFindBag(r.c);
  if (!item) return Refuse(r.msgId, "unknown item");
  if (!bag) return Refuse(r.msgId, "unknown bag");
  if (r.d >= bag->Size()) return Refuse(r.msgId, "slot beyond the bag");
  CItem* occupant = bag->GetItem(r.d);
  // The item may already sit in the target slot. It is then taken out and put back in the same
  // place.
  if (occupant && occupant != item) return Refuse(r.msgId, "slot occupied");
  // An item in no bag is accepted too, so this message can also give an item its first place.
  if (ItemCliIsPlaced(item)) ItemCliTakeOut(item);
  ItemCliPlaceItem(item, bag, r.d);
  // An item moved to storage leaves the equipment sets. A nonzero setMask means it is in at least
  // one.
  if (bag->type == ITEM_BAG_STORAGE && bag->inventory && item->setMask)
    ItemCliTakeOutOfSets(bag->inventory, item);
  return 1;
}

uint32_t OnSwapBags(const void* record, uintptr_t) {
  const auto& r = Rec<RecW3>(record);
  CInventory* inventory = ItemCliFindInventory(r.a);
  if (!inventory) return Refuse(r.msgId, "no inventory");
  if (r.b > ITEM_BAG_SLOT_BASIC_LAST || r.c > ITEM_BAG_SLOT_BASIC_LAST)
    return Refuse(r.msgId, "bag slot outside 0..4");
  // Swapping a slot with itself is valid and needs no work.
  if (r.b != r.c) ItemCliSwapBasicBags(inventory, r.b, r.c);
  return 1;
}

uint32_t OnRemoveFromInventory(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  CItem* item = ItemCliFindItem(r.b);
  // An item that is already unknown needs no removal, so this counts as success and not as a
  // refusal.
  if (!item) return 1;
  if (!item->IsInInventory() || !ItemCliIsPlaced(item))
    return Refuse(r.msgId, "item in no inventory");
  // Taken before the item leaves its bag, because the way to the inventory leads through
  // parentBag.
  CInventory* inventory = item->parentBag->inventory;
  ItemCliTakeOut(item);
  if (inventory && item->setMask) ItemCliTakeOutOfSets(inventory, item);
  return 1;
}

uint32_t OnRemoveBag(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  CInventory* inventory = ItemCliFindInventory(r.a);
  CBag* bag = ItemCliFindBag(r.b);
  if (!inventory) return Refuse(r.msgId, "no inventory");
  if (!bag) return Refuse(r.msgId, "unknown bag");
  // Both may exist and still not belong together, so the link is tested before the bag is removed
  // from this inventory.
  if (!ItemCliInventoryHoldsBag(inventory, bag)) return Refuse(r.msgId, "bag not in the inventory");
  // Otherwise the item would keep pointing to the removed bag. The test for equality leaves the
  // link alone if the item already stands for another bag.
  if (bag->bagItem && bag->bagItem->ownBag == bag) bag->bagItem->ownBag = nullptr;
  ItemCliRemoveBag(inventory, bag);
  return 1;
}

uint32_t OnHeld(const void* record, uintptr_t) {
  const auto& r = Rec<RecW2>(record);
  CInventory* inventory = ItemCliFindInventory(r.a);
  if (!inventory) return Refuse(r.msgId, "no inventory");
  // An id of 0 means nothing is held; an id that finds no item has the same effect.
  ItemCliSetHeldItem(inventory, r.b ? ItemCliFindItem(r.b) : nullptr);
  return 1;
}

uint32_t OnSwapItems(const void* record, uintptr_t) {
  const auto& r = Rec<RecW3>(record);
  CItem* item1 = ItemCliFindItem(r.b);
  CItem* item2 = ItemCliFindItem(r.c);
  if (!item1 || !item2) return Refuse(r.msgId, "unknown item");
  if (item1 == item2) return Refuse(r.msgId, "one item twice");
  if (!item1->IsInInventory() || !item2->IsInInventory() || !ItemCliIsPlaced(item1) ||
      !ItemCliIsPlaced(item2))
    return Refuse(r.msgId, "item in no inventory");
  // Both places are saved before either item is taken out, as the items lose them then.
  CBag *bag1 = item1->parentBag, *bag2 = item2->parentBag;
  const uint32_t slot1 = item1->slot, slot2 = item2->slot;
  // The item that goes into storage leaves the sets of the inventory it comes from. Each direction
  // is tested on its own, since only one of the bags may be storage.
  if (bag2->type == ITEM_BAG_STORAGE && bag1->inventory && item1->setMask)
    ItemCliTakeOutOfSets(bag1->inventory, item1);
  if (bag1->type == ITEM_BAG_STORAGE && bag2->inventory && item2->setMask)
    ItemCliTakeOutOfSets(bag2->inventory, item2);
  // Both come out before either goes in, so each target slot is empty when it is filled. With
  // item1 in slot 2 of one bag and item2 in slot 5 of another, item1 ends in that slot 5 and item2
  // in that slot 2.
  ItemCliTakeOut(item1);
  ItemCliTakeOut(item2);
  ItemCliPlaceItem(item1, bag2, slot2);
  ItemCliPlaceItem(item2, bag1, slot1);
  return 1;
}

uint32_t OnBagToBag(const void* record, uintptr_t) {
  const auto& r = Rec<RecW4>(record);  // agent, bag item, bag id, slot
  CInventory* inventory = ItemCliFindInventory(r.a);
  CItem* item = ItemCliFindItem(r.b);
  CBag* target = ItemCliFindBag(r.c);
  if (!inventory) return Refuse(r.msgId, "no inventory");
  if (!item) return Refuse(r.msgId, "unknown item");
  CBag* own = item->ownBag;
  // The item must stand for a bag that is installed in a basic slot of this very inventory. The
  // range test comes first because the slot is then used as an index.
  if (!own || own->bagSlot > ITEM_BAG_SLOT_BASIC_LAST || inventory->bag[own->bagSlot] != own)
    return Refuse(r.msgId, "bag slot outside 0..4");
  if (!target) return Refuse(r.msgId, "unknown bag");
  // The item cannot be stored in the bag it stands for, because that bag leaves the inventory with
  // it.
  if (target == own) return Refuse(r.msgId, "bag into itself");
  if (r.d >= target->Size()) return Refuse(r.msgId, "slot beyond the bag");
  if (target->GetItem(r.d)) return Refuse(r.msgId, "slot occupied");
  if (ItemCliIsPlaced(item)) return Refuse(r.msgId, "item already in a bag");
  // The bag leaves its slot while own can still be reached; after that the link is cut and the
  // item is placed like any other.
  ItemCliUninstallBasicBag(inventory, own->bagSlot);
  item->ownBag = nullptr;
  ItemCliPlaceItem(item, target, r.d);
  return 1;
}

uint32_t OnEquipLoadout(const void* record, uintptr_t) {
  const auto& r = Rec<RecLoadout>(record);
  CInventory* inventory = ItemCliFindInventory(r.agent);
  // Without a loadout buffer nobody is waiting for the data, so it is dropped without a refusal.
  if (!inventory || !inventory->equipLoadout) return 1;
  // The template windows hand these values to calls that require them in range.
  for (uint32_t n = 0; n < r.count && n < ITEM_EQUIP_LOADOUT_ENTRIES; ++n) {
    const uint32_t* e = r.entries[n];  // slot, index, upgrades, three unlocks, dye
    if (e[0] >= ITEM_EQUIP_SLOTS) return Refuse(r.msgId, "equipment slot above 8");
    if (e[1] >= ITEM_PVP_ITEM_COUNT) return Refuse(r.msgId, "PvP item index out of range");
    if (e[2] > 3) return Refuse(r.msgId, "upgrade count above 3");
    // Only the unlocks that the upgrade count covers are checked, and the copy below takes only
    // those. With a count of 1, e[3] matters and e[4] and e[5] are ignored.
    for (uint32_t u = 0; u < e[2]; ++u)
      if (e[3 + u] >= ITEM_PVP_UNLOCK_COUNT) return Refuse(r.msgId, "unlock id out of range");
  }
  EquipLoadout* loadout = inventory->equipLoadout;
  // Starts after all entries have passed, so a refused message leaves the previous loadout whole.
  // The zeros also fill the unlock places the copy skips: an entry with one upgrade ends with
  // out[4] and out[5] at 0.
  memset(loadout, 0, sizeof(*loadout));
  loadout->count = r.count < ITEM_EQUIP_LOADOUT_ENTRIES ? r.count : ITEM_EQUIP_LOADOUT_ENTRIES;
  for (uint32_t n = 0; n < loadout->count; ++n) {
    const uint32_t* e = r.entries[n];
    uint32_t* out = loadout->entries[n];
    out[0] = e[0];
    out[1] = e[1];
    out[2] = e[2];
    for (uint32_t u = 0; u < e[2]; ++u) out[3 + u] = e[3 + u];
    out[6] = e[6];
  }
  // Set only once the entries are complete, and before the notice, so a reader that reacts to it
  // finds the loadout ready.
  loadout->ready = 1;
  NotifyWords(ITEM_NOTICE_EQUIP_LOADOUT, {inventory->agent});
  return 1;
}

#define SEND(id) ModCliSendRow(kDef##id)
const MsgSendRow kSendRows[] = {
    SEND(0x63), SEND(0x64), SEND(0x65), SEND(0x66), SEND(0x67), SEND(0x68), SEND(0x69),
    SEND(0x6a), SEND(0x6b), SEND(0x6c), SEND(0x6d), SEND(0x6e), SEND(0x6f), SEND(0x70),
    SEND(0x71), SEND(0x72), SEND(0x73), SEND(0x75), SEND(0x76), SEND(0x77), SEND(0x78),
    SEND(0x79), SEND(0x7a), SEND(0x7b), SEND(0x7c), SEND(0x7d), SEND(0x7e), SEND(0x7f),
    SEND(0x80), SEND(0x81), SEND(0x82), SEND(0x83), SEND(0x84), SEND(0x85),
};
// Catches a row that was lost or listed twice when the definitions above change.
static_assert(std::size(kSendRows) == 34);

#define RECV(id, handler) ModCliRow(kDef##id, handler)
// Each definition is paired here with its handler, and the handler's record struct must fit it.
// Where several ids share a handler, as with OnCoins or OnPrice, the handler tells them apart by
// the msgId in the record.
const MsgRecvRow kRecvRows[] = {
    RECV(0x134, OnAssign),        RECV(0x135, OnBookClose),      RECV(0x136, OnBookOpen),
    RECV(0x137, OnBookPage),      RECV(0x138, OnQuantity),       RECV(0x139, OnExtraName),
    RECV(0x13a, OnFile),          RECV(0x13b, OnKindValue),      RECV(0x13c, OnIgnored),
    RECV(0x13d, OnPlace),         RECV(0x13e, OnBag),            RECV(0x13f, OnCoins),
    RECV(0x140, OnCoins),         RECV(0x141, OnInventoryGone),  RECV(0x142, OnCompact),
    RECV(0x143, OnInventory),     RECV(0x144, OnInventoryGone),  RECV(0x145, OnBasicBag),
    RECV(0x146, OnSetItems),      RECV(0x147, OnChooseSet),      RECV(0x148, OnResize),
    RECV(0x14a, OnMove),          RECV(0x14b, OnSwapBags),       RECV(0x14c, OnRemoveFromInventory),
    RECV(0x14d, OnRemoveBag),     RECV(0x14e, OnCoins),          RECV(0x14f, OnCoins),
    RECV(0x150, OnHeld),          RECV(0x151, OnSwapItems),      RECV(0x152, OnBagToBag),
    RECV(0x153, OnSkillTome),     RECV(0x154, OnPrice),          RECV(0x155, OnPrice),
    RECV(0x156, OnQuote),         RECV(0x157, OnQuoteCommit),    RECV(0x158, OnPickedUp),
    RECV(0x159, OnProfession),    RECV(0x15a, OnReadded),        RECV(0x15b, OnEquipLoadout),
    RECV(0x15c, OnAddRemove),     RECV(0x15d, OnGeneral),        RECV(0x15e, OnGeneral),
    RECV(0x15f, OnDetail),        RECV(0x160, OnGeneralDetail),  RECV(0x161, OnGeneralDetail),
    RECV(0x162, OnSalvage),       RECV(0x163, OnEmpty),          RECV(0x164, OnEmpty),
    RECV(0x165, OnEmpty),         RECV(0x166, OnValue),          RECV(0x167, OnItemAction),
    RECV(0x168, OnUpgradeOpen),   RECV(0x169, OnUpgradeAsk),     RECV(0x16a, OnEmpty),
    RECV(0x16b, OnEmpty),         RECV(0x16c, OnValue),
};
static_assert(std::size(kRecvRows) == 56);

}  // namespace

void ItemCliRegisterMessages() {
  // Both tables have static storage, so their addresses stay valid after this call returns.
  MsgChannelRegister(0, nullptr, kSendRows, unsigned(std::size(kSendRows)), kRecvRows,
                     unsigned(std::size(kRecvRows)));
}
