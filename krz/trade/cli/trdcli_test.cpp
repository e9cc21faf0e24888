// The trade client as scripted sessions: each request and server message with
// the messages it sends and the notices it raises, through the real parser and
// dispatch.
#include <gtest/gtest.h>

#include "krz/trade/cli/trdclipriv.h"
#include "net/msg/msgchannel.h"
#include "testing/modcli/modclitest.h"

namespace {

// Turns a notice's payload into decimal text, so that an opened notice with the words 1 and 77
// reads "1 77". The words are copied out with memcpy, which asks no alignment of the payload.
std::string Words(const void* p, unsigned count) {
  std::string line;
  for (unsigned n = 0; n < count; ++n) {
    uint32_t word;
    memcpy(&word, static_cast<const uint8_t*>(p) + 4 * n, 4);
    line += (n ? " " : "") + std::to_string(word);
  }
  return line;
}

// Every test gets a new session whose listeners turn notices into text. A step lists the messages
// it must send and the notices it must raise as strings: the id or code in hex, then the words in
// decimal.
class TradeTest : public testing::Test {
 protected:
  void SetUp() override {
    s = std::make_unique<ModCliSession>();
    // These notices are compared by code alone: their listener returns no text, so a step expects
    // just "0x10000166". The codes in the next loop add one word, as in "0x10000102 5", and the
    // opened notice adds two.
    for (uint32_t code : {TRADE_NOTICE_ENDED_RESULT, TRADE_NOTICE_PARTNER_GOLD, TRADE_NOTICE_ENDED,
                          TRADE_NOTICE_6, TRADE_NOTICE_PARTNER_CLEARED, TRADE_NOTICE_RESULT_3,
                          TRADE_NOTICE_REFUSED, TRADE_NOTICE_DONE})
      s->Listen(code, [](const void*) { return std::string(); });
    for (uint32_t code : {TRADE_NOTICE_OWN_ADDED, TRADE_NOTICE_OWN_REMOVED, TRADE_NOTICE_STATUS})
      s->Listen(code, [](const void* p) { return Words(p, 1); });
    s->Listen(TRADE_NOTICE_OPENED, [](const void* p) { return Words(p, 2); });
    s->Run([] {
      TradeCliReset();
      TradeCliSetPartnerName(nullptr);
    });
  }
  void TearDown() override { s.reset(); }
  // Each fault becomes a non-fatal failure, so the checks after the table still run and one
  // mistake can show up in several places.
  void Expect(const std::vector<ModCliStep>& steps) {
    for (const std::string& fault : s->RunTable(steps)) ADD_FAILURE() << fault;
  }
  // A request as a step that checks its answer.
  static ModCliStep Ask(std::function<bool()> request, bool expected,
                        std::vector<std::string> sends = {}, std::vector<std::string> notices = {}) {
    // The step runs only after Ask has returned, so the request and the expected answer are
    // captured by value.
    return ModCliCall([request, expected] { EXPECT_EQ(request(), expected); }, std::move(sends),
                      std::move(notices));
  }
  // Writes an offer as its gold followed by id and quantity pairs: 500 gold with two of item 9
  // reads "500 9x2", and an empty offer reads "0". The line is put together inside Run, because
  // the item pointer leads into the context's own array.
  std::string Offer(bool own) {
    std::string line;
    s->Run([&] {
      uint32_t gold = 0, count = 0;
      const TradeItem* items = nullptr;
      if (own)
        TradeCliGetOwnOffer(&gold, &count, &items);
      else
        TradeCliGetPartnerOffer(&gold, &count, &items);
      line = std::to_string(gold);
      for (uint32_t n = 0; n < count; ++n)
        line += " " + std::to_string(items[n].itemId) + "x" + std::to_string(items[n].quantity);
    });
    return line;
  }
  uint32_t Flags() {
    uint32_t flags = 0;
    s->Run([&] { flags = TradeCliGetContext()->flags; });
    return flags;
  }
  std::unique_ptr<ModCliSession> s;
};

}  // namespace

// The client receives ten ids but sends only eight, so the two loops end at different numbers.
TEST(TradeMessages, EveryIdHasARow) {
  MsgChannel* channel = MsgChannelAcquire(0, nullptr, nullptr);
  ASSERT_NE(channel, nullptr);
  for (uint32_t id = 0; id <= 9; ++id) EXPECT_NE(MsgChannelGetRecvRow(channel, id), nullptr) << id;
  for (uint32_t id = 0; id <= 7; ++id) EXPECT_NE(MsgChannelFindSendRow(channel, id), nullptr) << id;
  MsgChannelRelease(channel);
}

// Cancelling without an open trade answers true but sends nothing. Results that arrive while no
// request waits raise no notice and leave the flags at 0.
TEST_F(TradeTest, NothingHappensWithoutAnOpenTrade) {
  Expect({
      Ask(TradeCliCancel, true),
      ModCliRecv({TRADE_RECV_RESULT, 0}),
      ModCliRecv({TRADE_RECV_RESULT, 2}),
      ModCliRecv({TRADE_RECV_RESULT, 3}),
  });
  EXPECT_EQ(Flags(), 0u);
}

// An item enters or leaves the own offer only when result 0 arrives, with its own notice ahead of
// the general 0x10000166. Item 8 is refused by result 1, so it cannot be removed later. Item 5
// goes out with the quantity it was added with, 3, which leaves 7x255. The add of 256 fails on its
// quantity alone, since no request waits at that point.
TEST_F(TradeTest, ItemsComeAndGoByRequestAndResult) {
  Expect({
      ModCliRecv({TRADE_RECV_ASKED, 77}, {"0x0 77"}, {"0x10000160 1 77"}),
      Ask([] { return TradeCliAddItem(5, 3); }, true, {"0x2 5 3"}),
      Ask([] { return TradeCliAddItem(6, 1); }, false),  // one request at a time
      Ask(TradeCliCancel, false),
      ModCliRecv({TRADE_RECV_RESULT, 0}, {}, {"0x10000102 5", "0x10000166"}),
      Ask([] { return TradeCliAddItem(7, 256); }, false),  // travels as 8 bits
      Ask([] { return TradeCliAddItem(7, 255); }, true, {"0x2 7 255"}),
      ModCliRecv({TRADE_RECV_RESULT, 0}, {}, {"0x10000102 7", "0x10000166"}),
      Ask([] { return TradeCliAddItem(8, 1); }, true, {"0x2 8 1"}),
      ModCliRecv({TRADE_RECV_RESULT, 1}, {}, {"0x10000165"}),
      Ask([] { return TradeCliRemoveItem(8); }, false),  // not offered
      Ask([] { return TradeCliRemoveItem(5); }, true, {"0x5 5 3"}),
      ModCliRecv({TRADE_RECV_RESULT, 0}, {}, {"0x10000103 5", "0x10000166"}),
  });
  EXPECT_EQ(Offer(true), "0 7x255");
}

// The pending quantity is changed from 3 to 2 behind the client's back, so the result no longer
// matches the offered 5x3. The request still ends with 0x10000166, but no removal notice comes and
// the item stays.
TEST_F(TradeTest, ARemovalWithAnotherQuantityRemovesNothing) {
  Expect({
      ModCliRecv({TRADE_RECV_OPENED, 12}, {}, {"0x10000160 0 12"}),
      Ask([] { return TradeCliAddItem(5, 3); }, true, {"0x2 5 3"}),
      ModCliRecv({TRADE_RECV_RESULT, 0}, {}, {"0x10000102 5", "0x10000166"}),
      Ask([] { return TradeCliRemoveItem(5); }, true, {"0x5 5 3"}),
      ModCliCall([] { TradeCliGetContext()->pendingArg2 = 2; }),
      ModCliRecv({TRADE_RECV_RESULT, 0}, {}, {"0x10000166"}),
  });
  EXPECT_EQ(Offer(true), "0 5x3");
  s->Run([] { EXPECT_FALSE(TradeCliIsPending()); });
}

// Submitting and readying set their flags at once, and a refusal takes them back. That is why 70
// can be submitted after 60 was refused, while 50 fails after 100 was granted, until a retract
// succeeds. Accept needs a readiness that was not refused.
TEST_F(TradeTest, OffersAreSubmittedRetractedReadiedAndAccepted) {
  Expect({
      ModCliRecv({TRADE_RECV_OPENED, 12}, {}, {"0x10000160 0 12"}),
      Ask(TradeCliRetractOffer, false),  // nothing submitted
      Ask([] { return TradeCliSubmitOffer(100); }, true, {"0x3 100"}),
      ModCliRecv({TRADE_RECV_RESULT, 0}, {}, {"0x10000166"}),
      Ask([] { return TradeCliSubmitOffer(50); }, false),  // submitted already
      Ask(TradeCliRetractOffer, true, {"0x6"}),
      ModCliRecv({TRADE_RECV_RESULT, 0}, {}, {"0x10000166"}),
      Ask([] { return TradeCliSubmitOffer(60); }, true, {"0x3 60"}),
      ModCliRecv({TRADE_RECV_RESULT, 1}, {}, {"0x10000165"}),  // refused: not submitted
      Ask([] { return TradeCliSubmitOffer(70); }, true, {"0x3 70"}),
      ModCliRecv({TRADE_RECV_RESULT, 0}, {}, {"0x10000166"}),
      Ask(TradeCliAccept, false),  // not ready
      Ask(TradeCliReadyToAccept, true, {"0x7"}),
      ModCliRecv({TRADE_RECV_RESULT, 1}, {}, {"0x10000165"}),
      Ask(TradeCliAccept, false),  // readiness refused
      Ask(TradeCliReadyToAccept, true, {"0x7"}),
      ModCliRecv({TRADE_RECV_RESULT, 0}, {}, {"0x10000166"}),
  });
  EXPECT_EQ(Flags(), uint32_t(TRADE_FLAG_OPEN | TRADE_FLAG_SUBMITTED | TRADE_FLAG_READY));
  EXPECT_EQ(Offer(true), "70");
  // Result 3 raises its notice but does not release the cancel, so the second cancel answers
  // false. At the end only the open flag is left, with submitted and ready both gone.
  Expect({
      Ask(TradeCliAccept, true, {"0x4"}),
      ModCliRecv({TRADE_RECV_RESULT, 0}, {}, {"0x10000166"}),
      Ask(TradeCliCancel, true, {"0x1"}),
      ModCliRecv({TRADE_RECV_RESULT, 3}, {}, {"0x10000163"}),  // relayed, still pending
      Ask(TradeCliCancel, false),
  });
  EXPECT_EQ(Flags(), uint32_t(TRADE_FLAG_OPEN));
}

TEST_F(TradeTest, ThePartnersOfferFollowsTheServer) {
  // Reads the log out before the steps, so that the count of one below covers only the refused
  // status message.
  s->Logs();
  // The partner's items and gold are taken in although no trade has been opened in this session
  // yet.
  Expect({
      ModCliRecv({TRADE_RECV_PARTNER_ITEM, 9, 2}),  // no notice
      ModCliRecv({TRADE_RECV_PARTNER_ITEM, 10, 255}),
      ModCliRecv({TRADE_RECV_PARTNER_GOLD, 500}, {}, {"0x1000015e"}),
      ModCliRecv({TRADE_RECV_STATUS, 0, 4}, {}, {"0x10000164 4"}),
      ModCliRecv({TRADE_RECV_STATUS, 1, 4}),  // refused
      ModCliRecv({TRADE_RECV_6}, {}, {"0x10000161"}),
  });
  EXPECT_EQ(Offer(false), "500 9x2 10x255");
  std::vector<std::string> logs = s->Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "TradeCli: message 0x2 ignored (status code)");
  Expect({
      ModCliRecv({TRADE_RECV_OPENED, 3}, {}, {"0x10000160 0 3"}),
      Ask(TradeCliReadyToAccept, true, {"0x7"}),
      ModCliRecv({TRADE_RECV_RESULT, 0}, {}, {"0x10000166"}),
      ModCliRecv({TRADE_RECV_PARTNER_CLEAR}, {}, {"0x10000162"}),
  });
  // Clear and change raise the same notice and both empty the partner's offer. They differ in the
  // flags: readiness survives a clear here, whereas the change below drops it.
  EXPECT_EQ(Offer(false), "0");
  EXPECT_EQ(Flags(), uint32_t(TRADE_FLAG_OPEN | TRADE_FLAG_READY));
  Expect({
      ModCliRecv({TRADE_RECV_PARTNER_ITEM, 9, 2}),
      ModCliRecv({TRADE_RECV_PARTNER_CHANGE}, {}, {"0x10000162"}),
  });
  EXPECT_EQ(Offer(false), "0");
  EXPECT_EQ(Flags(), uint32_t(TRADE_FLAG_OPEN));
}

// Result 2 and message 9 end the trade the same way, each with its own
// closing notice.
TEST_F(TradeTest, TheTradeEnds) {
  // Both endings run in one session, so the second round also shows that the first left nothing
  // behind. The trade ends while a submit still waits, so the ending has to release that request
  // too. Own items are reported as removed in the order they were added, 5 then 7, ahead of the
  // closing notice; the partner's item 9 gets no notice.
  for (bool byMessage : {false, true}) {
    ModCliStep end = byMessage ? ModCliRecv({TRADE_RECV_ENDED}, {},
                                            {"0x10000103 5", "0x10000103 7", "0x1000015f"})
                               : ModCliRecv({TRADE_RECV_RESULT, 2}, {},
                                            {"0x10000103 5", "0x10000103 7", "0x1000015d"});
    Expect({
        ModCliRecv({TRADE_RECV_OPENED, 12}, {}, {"0x10000160 0 12"}),
        Ask([] { return TradeCliAddItem(5, 1); }, true, {"0x2 5 1"}),
        ModCliRecv({TRADE_RECV_RESULT, 0}, {}, {"0x10000102 5", "0x10000166"}),
        Ask([] { return TradeCliAddItem(7, 2); }, true, {"0x2 7 2"}),
        ModCliRecv({TRADE_RECV_RESULT, 0}, {}, {"0x10000102 7", "0x10000166"}),
        ModCliRecv({TRADE_RECV_PARTNER_ITEM, 9, 2}),
        Ask([] { return TradeCliSubmitOffer(9); }, true, {"0x3 9"}),
        end,
    });
    EXPECT_EQ(Flags(), 0u);
    EXPECT_EQ(Offer(true), "0");
    EXPECT_EQ(Offer(false), "0");
    s->Run([] { EXPECT_FALSE(TradeCliIsPending()); });
  }
}

// The reset comes while a submit waits and the partner has offered 5 gold. Both are dropped
// without any message or notice, since the step lists none.
TEST_F(TradeTest, ResetAndPartnerName) {
  Expect({
      ModCliRecv({TRADE_RECV_OPENED, 12}, {}, {"0x10000160 0 12"}),
      ModCliRecv({TRADE_RECV_PARTNER_GOLD, 5}, {}, {"0x1000015e"}),
      Ask([] { return TradeCliSubmitOffer(9); }, true, {"0x3 9"}),
      ModCliCall([] {
        TradeCliSetPartnerName(u"Ann");
        TradeCliReset();
      }),
  });
  EXPECT_EQ(Flags(), 0u);
  EXPECT_EQ(Offer(false), "0");
  s->Run([] {
    EXPECT_FALSE(TradeCliIsPending());
    EXPECT_TRUE(TradeCliIsPartner(u"Ann"));  // the window's, kept
    EXPECT_FALSE(TradeCliIsPartner(u"Bob"));
    // A null name matches nobody, even while a partner is set, and once the partner's name is
    // cleared "Ann" no longer matches either.
    EXPECT_FALSE(TradeCliIsPartner(nullptr));
    TradeCliSetPartnerName(nullptr);
    EXPECT_FALSE(TradeCliIsPartner(u"Ann"));
  });
}
