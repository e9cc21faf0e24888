// The trade client (module slot 22): the state of one player-to-player trade,
// whether a trade is open, both offers (gold and items), the partner's name and
// the one request that may be outstanding. The trade window drives it through
// the requests below; the game server answers on channel 0 (client messages
// 0..7, server messages 0..9) and every change reaches the window as a notice.
// Everything runs on the thread of the interactive event context.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// Trade flags.
enum : uint32_t {
  TRADE_FLAG_OPEN = 1,
  TRADE_FLAG_SUBMITTED = 2,
  TRADE_FLAG_READY = 4,
};

// The request that waits for its result (message 1).
enum : uint32_t {
  TRADE_PENDING_NONE = 0,
  TRADE_PENDING_CANCEL = 1,
  TRADE_PENDING_READY = 2,
  TRADE_PENDING_ADD_ITEM = 3,
  TRADE_PENDING_ACCEPT = 4,
  TRADE_PENDING_REMOVE_ITEM = 5,
  TRADE_PENDING_RETRACT = 6,
  TRADE_PENDING_SUBMIT = 7,
};

// The one status code of server message 2.
constexpr uint32_t TRADE_STATUS_OFFER_COUNT = 0;
// Quantities travel as 8 bits: a larger stack cannot be offered.
constexpr uint32_t TRADE_QUANTITY_MAX = 255;

// Channel-0 message ids.
enum : uint32_t {
  // client to server
  TRADE_SEND_CANCEL = 1,       // {}
  TRADE_SEND_OPEN = 0,         // agent id (32)
  TRADE_SEND_READY = 7,        // {}
  TRADE_SEND_ADD_ITEM = 2,     // item id (32), quantity (8)
  TRADE_SEND_ACCEPT = 4,       // {}
  TRADE_SEND_REMOVE_ITEM = 5,  // item id (32), quantity (8)
  TRADE_SEND_RETRACT = 6,      // {}
  TRADE_SEND_SUBMIT = 3,       // gold (32)
  // server to client
  TRADE_RECV_ASKED = 0,          // agent id (32): the partner asked, the client answers 0
  TRADE_RECV_RESULT = 1,         // result code (8)
  TRADE_RECV_STATUS = 2,         // status code (8), value (32)
  TRADE_RECV_PARTNER_GOLD = 3,   // gold (32)
  TRADE_RECV_PARTNER_ITEM = 4,   // item id (32), quantity (8)
  TRADE_RECV_OPENED = 5,         // agent id (32): the player asked
  TRADE_RECV_6 = 6,              // {}
  TRADE_RECV_PARTNER_CHANGE = 7, // {}: the partner changed the offer (readiness gone)
  TRADE_RECV_PARTNER_CLEAR = 8,  // {}
  TRADE_RECV_ENDED = 9,          // {}
};

// UI notices (global frame messages); the parameter is the record's address
// (null where there is none).
enum : uint32_t {
  TRADE_NOTICE_OWN_ADDED = 0x10000102,      // TradeNoticeItem
  TRADE_NOTICE_OWN_REMOVED = 0x10000103,    // TradeNoticeItem
  TRADE_NOTICE_ENDED_RESULT = 0x1000015D,   // none: result code 2 ended the trade
  TRADE_NOTICE_PARTNER_GOLD = 0x1000015E,   // none
  TRADE_NOTICE_ENDED = 0x1000015F,          // none: message 9 ended the trade
  TRADE_NOTICE_OPENED = 0x10000160,         // TradeNoticeOpened
  TRADE_NOTICE_6 = 0x10000161,              // none: message 6, relayed
  TRADE_NOTICE_PARTNER_CLEARED = 0x10000162,// none
  TRADE_NOTICE_RESULT_3 = 0x10000163,       // none: result code 3, relayed
  TRADE_NOTICE_STATUS = 0x10000164,         // TradeNoticeValue: message 2's value
  TRADE_NOTICE_REFUSED = 0x10000165,        // none: the pending request was refused
  TRADE_NOTICE_DONE = 0x10000166,           // none: the pending request completed
};

struct TradeNoticeItem {
  uint32_t itemId;
};
struct TradeNoticeOpened {
  uint32_t askedByPartner;  // 1: message 0 (the partner asked), 0: message 5
  uint32_t agentId;
};
struct TradeNoticeValue {
  uint32_t value;
};

// One entry of an offer.
struct TradeItem {
  uint32_t itemId;
  uint32_t quantity;
};

// Requests: true when the request was sent. While one waits for its result
// every other request is refused (false, nothing sent).
// Without an open trade: true and nothing else.
bool TradeCliCancel();
bool TradeCliReadyToAccept();
// False also for a quantity above 255 (it travels as 8 bits).
bool TradeCliAddItem(uint32_t itemId, uint32_t quantity);
// False also while the player has not declared readiness.
bool TradeCliAccept();
// False also when the item is not in the own offer.
bool TradeCliRemoveItem(uint32_t itemId);
// False also while no offer is submitted.
bool TradeCliRetractOffer();
// False also while an offer is submitted.
bool TradeCliSubmitOffer(uint32_t gold);

// The offers: the item array stays valid until the next change of the trade.
void TradeCliGetOwnOffer(uint32_t* outGold, uint32_t* outCount, const TradeItem** outItems);
void TradeCliGetPartnerOffer(uint32_t* outGold, uint32_t* outCount, const TradeItem** outItems);
bool TradeCliIsPending();
// Whether a partner name is set and equals name.
bool TradeCliIsPartner(const wchar* name);
// Stores a copy of the name (null clears it).
void TradeCliSetPartnerName(const wchar* name);
// Clears both offers, the flags and the pending request; also ends the trade
// after a lost connection.
void TradeCliReset();
