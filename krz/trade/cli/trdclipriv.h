// The trade client's context (module slot 22) and the calls between its files;
// private to the client.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "krz/trade/tradecli.h"

// Offers grow by 32 entries.
constexpr unsigned TRADE_OFFER_CHUNK = 32;

struct TradeOffer {
  uint32_t gold = 0;
  TArray<TradeItem> items{TRADE_OFFER_CHUNK};
};

struct TradeCliContext {
  uint32_t flags = 0;
  uint32_t pending = TRADE_PENDING_NONE;
  uint32_t pendingArg1 = 0;  // item id or gold of the pending request
  uint32_t pendingArg2 = 0;  // quantity of the pending request
  TradeOffer own;
  TradeOffer partner;
  wchar* partnerName = nullptr;  // set by the trade window; null: none
};

TradeCliContext* TradeCliCreate();
void TradeCliDestroy(TradeCliContext* context);
// The current thread's context (asserts that the slot is filled).
TradeCliContext* TradeCliGetContext();
// Empties an offer: gold 0, no items.
void TradeCliClearOffer(TradeOffer* offer);

// --- trdclisess: the channel
void TradeCliRegisterMessages();
// Sends a request's message (its packed record is built from the words).
void TradeCliSendCancel();
void TradeCliSendReady();
void TradeCliSendAddItem(uint32_t itemId, uint32_t quantity);
void TradeCliSendAccept();
void TradeCliSendRemoveItem(uint32_t itemId, uint32_t quantity);
void TradeCliSendRetract();
void TradeCliSendSubmit(uint32_t gold);
// The result of the pending request (message 1).
void TradeCliOnResult(uint32_t code);
