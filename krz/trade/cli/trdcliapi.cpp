// The trade client's context and API: creation and destruction for module slot
// 22, the seven requests (at most one waits for its result), the queries and
// the reset.
#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "krz/trade/cli/trdclipriv.h"

// The constructor runs in memory from ALLOCZERO, so the context must be given back through
// TradeCliDestroy, which calls the destructor by hand and then FREE, and not with delete.
TradeCliContext* TradeCliCreate() {
  return new (ALLOCZERO(sizeof(TradeCliContext))) TradeCliContext();
}

void TradeCliDestroy(TradeCliContext* context) {
  if (!context) return;
  // The name is a plain pointer that the destructor does not release, so it is freed while the
  // context can still be read. A null context is accepted and ignored.
  FREE(context->partnerName);
  context->~TradeCliContext();
  FREE(context);
}

TradeCliContext* TradeCliGetContext() {
  auto* context = static_cast<TradeCliContext*>(PropGet(PROP_SLOT_TRADE));
  ASSERTMSG(context, "TradeCliContext");
  return context;
}

void TradeCliClearOffer(TradeOffer* offer) {
  offer->gold = 0;
  offer->items.Clear();
}

// ---------------------------------------------------------------- requests

bool TradeCliCancel() {
  TradeCliContext* context = TradeCliGetContext();
  // With no open trade there is nothing to cancel, which counts as success. This is tested before
  // the pending request, so the answer is true even if one waits.
  if (!(context->flags & TRADE_FLAG_OPEN)) return true;
  if (context->pending != TRADE_PENDING_NONE) return false;
  context->pending = TRADE_PENDING_CANCEL;
  TradeCliSendCancel();
  return true;
}

bool TradeCliReadyToAccept() {
  TradeCliContext* context = TradeCliGetContext();
  if (context->pending != TRADE_PENDING_NONE) return false;
  // Set before the server answers, but TradeCliAccept stays blocked meanwhile by the pending
  // request.
  context->flags |= TRADE_FLAG_READY;
  context->pending = TRADE_PENDING_READY;
  TradeCliSendReady();
  return true;
}

bool TradeCliAddItem(uint32_t itemId, uint32_t quantity) {
  TradeCliContext* context = TradeCliGetContext();
  // A quantity of 255 passes and 256 is refused. The item is not put into the own offer here; its
  // id and quantity are only kept with the pending request.
  if (context->pending != TRADE_PENDING_NONE || quantity > TRADE_QUANTITY_MAX) return false;
  context->pending = TRADE_PENDING_ADD_ITEM;
  context->pendingArg1 = itemId;
  context->pendingArg2 = quantity;
  TradeCliSendAddItem(itemId, quantity);
  return true;
}

bool TradeCliAccept() {
  TradeCliContext* context = TradeCliGetContext();
  if (context->pending != TRADE_PENDING_NONE || !(context->flags & TRADE_FLAG_READY)) return false;
  context->pending = TRADE_PENDING_ACCEPT;
  TradeCliSendAccept();
  return true;
}

bool TradeCliRemoveItem(uint32_t itemId) {
  TradeCliContext* context = TradeCliGetContext();
  if (context->pending != TRADE_PENDING_NONE) return false;
  // The first entry with this id supplies the quantity, so an item is taken back whole: 5x3 sends
  // 5 and 3. The entry stays in the offer for now, and an id that is not offered sends nothing and
  // answers false.
  for (const TradeItem& item : context->own.items) {
    if (item.itemId != itemId) continue;
    context->pending = TRADE_PENDING_REMOVE_ITEM;
    context->pendingArg1 = itemId;
    context->pendingArg2 = item.quantity;
    TradeCliSendRemoveItem(itemId, item.quantity);
    return true;
  }
  return false;
}

bool TradeCliRetractOffer() {
  TradeCliContext* context = TradeCliGetContext();
  if (context->pending != TRADE_PENDING_NONE || !(context->flags & TRADE_FLAG_SUBMITTED))
    return false;
  context->pending = TRADE_PENDING_RETRACT;
  TradeCliSendRetract();
  return true;
}

bool TradeCliSubmitOffer(uint32_t gold) {
  TradeCliContext* context = TradeCliGetContext();
  if (context->pending != TRADE_PENDING_NONE || (context->flags & TRADE_FLAG_SUBMITTED))
    return false;
  context->pending = TRADE_PENDING_SUBMIT;
  context->pendingArg1 = gold;
  // Marked as submitted at once, while the offer's own gold is left alone; the amount waits in
  // pendingArg1.
  context->flags |= TRADE_FLAG_SUBMITTED;
  TradeCliSendSubmit(gold);
  return true;
}

// ---------------------------------------------------------------- queries

namespace {

// Any out pointer may be null and is then skipped. The items are not copied: the pointer leads
// into the offer's array, so read it before the offer changes.
void GetOffer(const TradeOffer& offer, uint32_t* outGold, uint32_t* outCount,
              const TradeItem** outItems) {
  if (outGold) *outGold = offer.gold;
  if (outCount) *outCount = offer.items.Count();
  if (outItems) *outItems = offer.items.Data();
}

}  // namespace

void TradeCliGetOwnOffer(uint32_t* outGold, uint32_t* outCount, const TradeItem** outItems) {
  GetOffer(TradeCliGetContext()->own, outGold, outCount, outItems);
}

void TradeCliGetPartnerOffer(uint32_t* outGold, uint32_t* outCount, const TradeItem** outItems) {
  GetOffer(TradeCliGetContext()->partner, outGold, outCount, outItems);
}

bool TradeCliIsPending() { return TradeCliGetContext()->pending != TRADE_PENDING_NONE; }

bool TradeCliIsPartner(const wchar* name) {
  const TradeCliContext* context = TradeCliGetContext();
  // Without a stored name or with a null argument the answer is false, and StrCmp is not reached.
  return context->partnerName && name && !StrCmp(context->partnerName, name);
}

void TradeCliSetPartnerName(const wchar* name) {
  TradeCliContext* context = TradeCliGetContext();
  FREE(context->partnerName);
  // The context owns this copy, which is freed by the next call here or by TradeCliDestroy. Null
  // leaves no partner set.
  context->partnerName = name ? StrDup(name) : nullptr;
}

// Works on the client's side only and sends nothing to the server. A waiting request is forgotten,
// so new ones are possible straight away, while the partner's name is kept.
void TradeCliReset() {
  TradeCliContext* context = TradeCliGetContext();
  TradeCliClearOffer(&context->own);
  TradeCliClearOffer(&context->partner);
  context->flags = 0;
  context->pending = TRADE_PENDING_NONE;
  context->pendingArg1 = 0;
}
