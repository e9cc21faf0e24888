// The trade client's channel-0 rows (8 send, 10 receive) and the result of the
// pending request. Server data never asserts: a status message with an unknown
// code, and a partner's item beyond MODCLI_LIST_LIMIT items, are refused with
// one log line; a result while no trade is open changes nothing.
#include <cstring>
#include <iterator>

#include "krz/mission/modcli.h"
#include "krz/trade/cli/trdclipriv.h"

namespace {

// Packs trade requests into flat records for ModCliSend and turns the server's records into
// changes of the thread's TradeCliContext, followed by UI notices. The senders touch no state, so
// a request's kind and arguments must already stand in the context's pending fields when its
// result arrives. That message carries just a code, and TradeCliOnResult uses the pending fields
// to find what to commit or undo. Notices can run window code that changes the same context, so
// context pointers are fetched again after a notice where they are still needed.
constexpr const char* kClient = "TradeCli";

// Client to server, in the order of the send table.
constexpr uint32_t kSendCancel[] = {TRADE_SEND_CANCEL};
constexpr uint32_t kSendOpen[] = {TRADE_SEND_OPEN, MODCLI_U32};
constexpr uint32_t kSendReady[] = {TRADE_SEND_READY};
constexpr uint32_t kSendAddItem[] = {TRADE_SEND_ADD_ITEM, MODCLI_U32, MODCLI_U8};
constexpr uint32_t kSendAccept[] = {TRADE_SEND_ACCEPT};
constexpr uint32_t kSendRemoveItem[] = {TRADE_SEND_REMOVE_ITEM, MODCLI_U32, MODCLI_U8};
constexpr uint32_t kSendRetract[] = {TRADE_SEND_RETRACT};
constexpr uint32_t kSendSubmit[] = {TRADE_SEND_SUBMIT, MODCLI_U32};

// Server to client.
constexpr uint32_t kRecvAsked[] = {TRADE_RECV_ASKED, MODCLI_U32};
constexpr uint32_t kRecvResult[] = {TRADE_RECV_RESULT, MODCLI_U8};
constexpr uint32_t kRecvStatus[] = {TRADE_RECV_STATUS, MODCLI_U8, MODCLI_U32};
constexpr uint32_t kRecvPartnerGold[] = {TRADE_RECV_PARTNER_GOLD, MODCLI_U32};
constexpr uint32_t kRecvPartnerItem[] = {TRADE_RECV_PARTNER_ITEM, MODCLI_U32, MODCLI_U8};
constexpr uint32_t kRecvOpened[] = {TRADE_RECV_OPENED, MODCLI_U32};
constexpr uint32_t kRecv6[] = {TRADE_RECV_6};
constexpr uint32_t kRecvPartnerChange[] = {TRADE_RECV_PARTNER_CHANGE};
constexpr uint32_t kRecvPartnerClear[] = {TRADE_RECV_PARTNER_CLEAR};
constexpr uint32_t kRecvEnded[] = {TRADE_RECV_ENDED};

// Records as they lie in memory: every field takes 32 bits, also those the tables list as
// MODCLI_U8. An item record is therefore 3 * 4 = 12 bytes, not 9.
struct RecId {
  uint32_t msgId;
};
struct RecValue {
  uint32_t msgId, value;  // agent id, gold or result code
};
struct RecItem {
  uint32_t msgId, itemId, quantity;
};
struct RecStatus {
  uint32_t msgId, status, value;
};
// Ties the structs to their field tables: adding a field to one alone stops the build instead of
// shifting what the handlers read.
static_assert(MsgDefGetSendBytes(kSendCancel) == sizeof(RecId));
static_assert(MsgDefGetSendBytes(kSendOpen) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kSendAddItem) == sizeof(RecItem));
static_assert(MsgDefGetSendBytes(kSendRemoveItem) == sizeof(RecItem));
static_assert(MsgDefGetSendBytes(kSendSubmit) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kRecvAsked) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kRecvResult) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kRecvStatus) == sizeof(RecStatus));
static_assert(MsgDefGetSendBytes(kRecvPartnerGold) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kRecvPartnerItem) == sizeof(RecItem));
static_assert(MsgDefGetSendBytes(kRecvOpened) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kRecvEnded) == sizeof(RecId));

// Copies the record out, so the untyped pointer needs no alignment and no handler keeps a pointer
// into it.
template <typename R>
R Read(const void* record) {
  R r;
  memcpy(&r, record, sizeof(r));
  return r;
}

void SendId(uint32_t id) {
  RecId record = {id};
  ModCliSend(&record, sizeof(record));
}
void SendValue(uint32_t id, uint32_t value) {
  RecValue record = {id, value};
  ModCliSend(&record, sizeof(record));
}
void SendItem(uint32_t id, uint32_t itemId, uint32_t quantity) {
  RecItem record = {id, itemId, quantity};
  ModCliSend(&record, sizeof(record));
}

void NotifyItem(uint32_t code, uint32_t itemId) {
  TradeNoticeItem notice = {itemId};
  ModCliNotify(code, &notice);
}

void NotifyOpened(uint32_t askedByPartner, uint32_t agentId) {
  TradeNoticeOpened notice = {askedByPartner, agentId};
  ModCliNotify(TRADE_NOTICE_OPENED, &notice);
}

// Ends the trade: one removal notice per own item in order, the closing
// notice, then flags, pending request and both offers cleared. The offer is
// read again after every notice: a window may change the trade meanwhile.
void EndTrade(uint32_t closingNotice) {
  for (unsigned n = 0; n < TradeCliGetContext()->own.items.Count(); ++n)
    NotifyItem(TRADE_NOTICE_OWN_REMOVED, TradeCliGetContext()->own.items[n].itemId);
  ModCliNotify(closingNotice, nullptr);
  TradeCliContext* context = TradeCliGetContext();
  // Cleared only after the closing notice, so its receivers can still read the final offers.
  // Writing 0 also drops TRADE_FLAG_OPEN, and from then on TradeCliOnResult ignores results.
  context->flags = 0;
  context->pending = TRADE_PENDING_NONE;
  context->pendingArg1 = 0;
  context->pendingArg2 = 0;
  TradeCliClearOffer(&context->own);
  TradeCliClearOffer(&context->partner);
}

// The pending request completed (result 0).
void OnDone(TradeCliContext* context) {
  switch (context->pending) {
    case TRADE_PENDING_ADD_ITEM: {
      uint32_t itemId = context->pendingArg1;
      // The offer grows only once the server agrees: arguments 7 and 3 append {7, 3}, and the
      // notice carries 7.
      context->own.items.Add({itemId, context->pendingArg2});
      NotifyItem(TRADE_NOTICE_OWN_ADDED, itemId);
      context = TradeCliGetContext();
      context->pendingArg1 = context->pendingArg2 = 0;
      break;
    }
    case TRADE_PENDING_ACCEPT:
      // An accept uses up both states: flags 7 (open, submitted, ready) become 1 (open).
      context->flags &= ~(TRADE_FLAG_SUBMITTED | TRADE_FLAG_READY);
      context->pendingArg1 = 0;
      break;
    case TRADE_PENDING_REMOVE_ITEM: {
      uint32_t itemId = context->pendingArg1;
      TArray<TradeItem>& items = context->own.items;
      for (unsigned n = 0; n < items.Count(); ++n) {
        // Both id and quantity must match, and only the first match goes: for 7 and 2, {7, 5}
        // stays and {7, 2} is removed. Leaving the loop at once matters because the notice may
        // have changed the array. Without a match there is no removal notice, yet the request
        // still completes.
        if (items[n].itemId != itemId || items[n].quantity != context->pendingArg2) continue;
        items.RemoveAt(n);
        NotifyItem(TRADE_NOTICE_OWN_REMOVED, itemId);
        break;
      }
      context = TradeCliGetContext();
      context->pendingArg1 = context->pendingArg2 = 0;
      break;
    }
    case TRADE_PENDING_RETRACT:
      context->flags &= ~TRADE_FLAG_SUBMITTED;
      context->pendingArg1 = 0;
      break;
    case TRADE_PENDING_SUBMIT:
      // The result has no amount, so the gold comes from the request. TRADE_FLAG_SUBMITTED is left
      // as it is here; a refusal takes it back.
      context->own.gold = context->pendingArg1;
      context->pendingArg1 = 0;
      break;
    default: break;
  }
  // Pending goes to none before the final notice, so a window may send its next request while
  // handling it; during the item notices above the request still counts as outstanding.
  context->pending = TRADE_PENDING_NONE;
  ModCliNotify(TRADE_NOTICE_DONE, nullptr);
}

// The pending request was refused (result 1).
void OnRefused(TradeCliContext* context) {
  // Own items and gold need no rollback here: OnDone is where a request writes them. What a
  // refusal undoes is a flag: ready for a ready request, submitted for a submit.
  switch (context->pending) {
    case TRADE_PENDING_READY: context->flags &= ~TRADE_FLAG_READY; break;
    case TRADE_PENDING_ADD_ITEM:
    case TRADE_PENDING_REMOVE_ITEM: context->pendingArg1 = context->pendingArg2 = 0; break;
    case TRADE_PENDING_SUBMIT:
      context->pendingArg1 = 0;
      context->flags &= ~TRADE_FLAG_SUBMITTED;
      break;
    default: break;
  }
  context->pending = TRADE_PENDING_NONE;
  ModCliNotify(TRADE_NOTICE_REFUSED, nullptr);
}

// ---------------------------------------------------------------- handlers

void Open(uint32_t askedByPartner, uint32_t agentId) {
  // The flag goes up before anything is sent or announced, because TradeCliOnResult drops results
  // until it is set. Only a trade the partner asked for is answered.
  TradeCliGetContext()->flags |= TRADE_FLAG_OPEN;
  if (askedByPartner) SendValue(TRADE_SEND_OPEN, agentId);
  NotifyOpened(askedByPartner, agentId);
}

uint32_t OnAsked(const void* record, uintptr_t) {
  Open(1, Read<RecValue>(record).value);
  return 1;
}

uint32_t OnOpened(const void* record, uintptr_t) {
  Open(0, Read<RecValue>(record).value);
  return 1;
}

uint32_t OnResult(const void* record, uintptr_t) {
  TradeCliOnResult(Read<RecValue>(record).value);
  return 1;
}

uint32_t OnStatus(const void* record, uintptr_t) {
  RecStatus r = Read<RecStatus>(record);
  if (r.status != TRADE_STATUS_OFFER_COUNT)
    return ModCliRefuse(kClient, TRADE_RECV_STATUS, "status code");
  TradeNoticeValue notice = {r.value};
  ModCliNotify(TRADE_NOTICE_STATUS, &notice);
  return 1;
}

uint32_t OnPartnerGold(const void* record, uintptr_t) {
  // Stored before the notice, which carries no amount: the receiver has to read the partner's
  // offer.
  TradeCliGetContext()->partner.gold = Read<RecValue>(record).value;
  ModCliNotify(TRADE_NOTICE_PARTNER_GOLD, nullptr);
  return 1;
}

uint32_t OnPartnerItem(const void* record, uintptr_t) {
  RecItem r = Read<RecItem>(record);
  // Entries are appended as they come, so two records for item 7 make two entries. A full list
  // drops the item and still returns 1.
  TArray<TradeItem>& items = TradeCliGetContext()->partner.items;
  if (ModCliListHasRoom(kClient, TRADE_RECV_PARTNER_ITEM, items.Count()))
    items.Add({r.itemId, r.quantity});
  return 1;
}

uint32_t On6(const void*, uintptr_t) {
  ModCliNotify(TRADE_NOTICE_6, nullptr);
  return 1;
}

// Does what OnPartnerClear does and also withdraws the player's readiness, so flags 7 become 3
// before the notice; a new TradeCliAccept then needs readiness declared again.
uint32_t OnPartnerChange(const void*, uintptr_t) {
  TradeCliContext* context = TradeCliGetContext();
  TradeCliClearOffer(&context->partner);
  context->flags &= ~TRADE_FLAG_READY;
  ModCliNotify(TRADE_NOTICE_PARTNER_CLEARED, nullptr);
  return 1;
}

uint32_t OnPartnerClear(const void*, uintptr_t) {
  TradeCliClearOffer(&TradeCliGetContext()->partner);
  ModCliNotify(TRADE_NOTICE_PARTNER_CLEARED, nullptr);
  return 1;
}

uint32_t OnEnded(const void*, uintptr_t) {
  EndTrade(TRADE_NOTICE_ENDED);
  return 1;
}

const MsgSendRow kSendRows[] = {
    ModCliSendRow(kSendCancel),     ModCliSendRow(kSendOpen),   ModCliSendRow(kSendReady),
    ModCliSendRow(kSendAddItem),    ModCliSendRow(kSendAccept), ModCliSendRow(kSendRemoveItem),
    ModCliSendRow(kSendRetract),    ModCliSendRow(kSendSubmit),
};
const MsgRecvRow kRecvRows[] = {
    ModCliRow(kRecvAsked, OnAsked),
    ModCliRow(kRecvResult, OnResult),
    ModCliRow(kRecvStatus, OnStatus),
    ModCliRow(kRecvPartnerGold, OnPartnerGold),
    ModCliRow(kRecvPartnerItem, OnPartnerItem),
    ModCliRow(kRecvOpened, OnOpened),
    ModCliRow(kRecv6, On6),
    ModCliRow(kRecvPartnerChange, OnPartnerChange),
    ModCliRow(kRecvPartnerClear, OnPartnerClear),
    ModCliRow(kRecvEnded, OnEnded),
};
static_assert(std::size(kSendRows) == 8 && std::size(kRecvRows) == 10);

}  // namespace

void TradeCliRegisterMessages() {
  MsgChannelRegister(0, nullptr, kSendRows, unsigned(std::size(kSendRows)), kRecvRows,
                     unsigned(std::size(kRecvRows)));
}

void TradeCliSendCancel() { SendId(TRADE_SEND_CANCEL); }
void TradeCliSendReady() { SendId(TRADE_SEND_READY); }
// No range check here: quantity goes out as 8 bits, so the caller must keep it within
// TRADE_QUANTITY_MAX.
void TradeCliSendAddItem(uint32_t itemId, uint32_t quantity) {
  SendItem(TRADE_SEND_ADD_ITEM, itemId, quantity);
}
void TradeCliSendAccept() { SendId(TRADE_SEND_ACCEPT); }
void TradeCliSendRemoveItem(uint32_t itemId, uint32_t quantity) {
  SendItem(TRADE_SEND_REMOVE_ITEM, itemId, quantity);
}
void TradeCliSendRetract() { SendId(TRADE_SEND_RETRACT); }
void TradeCliSendSubmit(uint32_t gold) { SendValue(TRADE_SEND_SUBMIT, gold); }

void TradeCliOnResult(uint32_t code) {
  TradeCliContext* context = TradeCliGetContext();
  if (!(context->flags & TRADE_FLAG_OPEN)) return;
  switch (code) {
    case 0: OnDone(context); return;
    case 1: OnRefused(context); return;
    case 2: EndTrade(TRADE_NOTICE_ENDED_RESULT); return;
    // Relayed only: pending keeps its value, so the request is still outstanding afterwards. The
    // same holds for codes above 3, which send no notice.
    case 3: ModCliNotify(TRADE_NOTICE_RESULT_3, nullptr); return;
    default: return;
  }
}
