// Fuzzes the trade client's channel-0 rows with the window's requests made
// between pieces of the stream. The input is a sequence of steps {selector,
// length, length bytes}: an even selector turns the bytes into trade messages
// ({id byte, taken modulo 10, then the message's fields, zeros where the bytes
// end}) and feeds them as the next piece of the plain message stream of a keyed
// channel-0 connection (enciphered with the server's mirror state, so they pass
// the real parser and dispatch); an odd one makes a request chosen by
// selector / 2, its numbers taken from the bytes. Only trade ids are composed:
// the other rows of channel 0 have fuzz targets of their own. After every step
// the trade must be in a state the client can reach; nothing may crash or
// assert. Every input starts from a fresh connection and a reset trade.
#include <vector>

#include "base/rtl/assert.h"
#include "krz/mission/modcli.h"
#include "krz/trade/cli/trdclipriv.h"
#include "testing/modcli/modclitest.h"

namespace {

uint32_t Number(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t n = 0; n < count && at + n < bytes.size(); ++n) value |= uint32_t(bytes[at + n]) << (8 * n);
  return value;
}

void Request(uint32_t kind, const std::vector<uint8_t>& bytes) {
  uint32_t a = Number(bytes, 0, 2), b = Number(bytes, 2, 2);
  switch (kind % 10) {
    case 0: TradeCliCancel(); break;
    case 1: TradeCliReadyToAccept(); break;
    case 2: TradeCliAddItem(a, b); break;
    case 3: TradeCliAccept(); break;
    case 4: TradeCliRemoveItem(a); break;
    case 5: TradeCliRetractOffer(); break;
    case 6: TradeCliSubmitOffer(Number(bytes, 0, 4)); break;
    case 7: TradeCliSetPartnerName(bytes.empty() ? nullptr : u"Partner"); break;
    case 8: TradeCliIsPartner(u"Partner"); break;
    default: TradeCliReset(); break;
  }
}

// The wire bytes of the trade messages the bytes describe.
std::vector<uint8_t> TradeStream(const std::vector<uint8_t>& bytes) {
  static const uint8_t kFieldBytes[10] = {4, 1, 5, 4, 5, 4, 0, 0, 0, 0};
  std::vector<uint8_t> wire;
  for (size_t at = 0; at < bytes.size();) {
    uint8_t id = bytes[at++] % 10;
    wire.push_back(id);
    wire.push_back(0);
    for (uint8_t n = 0; n < kFieldBytes[id]; ++n) wire.push_back(at < bytes.size() ? bytes[at++] : 0);
  }
  return wire;
}

// What the requests and rows can leave behind.
void Check() {
  const TradeCliContext* context = TradeCliGetContext();
  ASSERT(context->flags <= (TRADE_FLAG_OPEN | TRADE_FLAG_SUBMITTED | TRADE_FLAG_READY));
  ASSERT(context->pending <= TRADE_PENDING_SUBMIT);
  // Quantities travel as 8 bits both ways.
  for (const TradeItem& item : context->own.items) ASSERT(item.quantity <= TRADE_QUANTITY_MAX);
  for (const TradeItem& item : context->partner.items) ASSERT(item.quantity <= TRADE_QUANTITY_MAX);
  ASSERT(context->partner.items.Count() <= MODCLI_LIST_LIMIT);
  if (context->pending == TRADE_PENDING_ADD_ITEM) ASSERT(context->pendingArg2 <= TRADE_QUANTITY_MAX);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ModCliFuzzSession("trade_msg_fuzz").Run([&] {
    ModCliPlainConn conn(0x4f);
    ModCliForEachStep(data, size, [&](uint8_t selector, std::vector<uint8_t>& bytes) {
      if (selector & 1)
        Request(selector >> 1, bytes);
      else
        conn.Feed(TradeStream(bytes));
      Check();
    });
    TradeCliReset();
    TradeCliSetPartnerName(nullptr);
  });
  return 0;
}
