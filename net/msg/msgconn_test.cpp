/*
 * Exercises message connections without a network: sending, parsing, the handshake gate, the send
 * queue, traffic counters and the connection table. Pair holds a keyed connection plus the
 * server's two cipher states; what the connection writes lands in Sink and is deciphered by Sent,
 * and plain bytes pass through Encipher before MsgConnReceive parses them. Both ciphers are
 * streams, so bytes must be processed once and in order, or the two sides lose step. Handlers
 * record into the shared MsgTestReceived list, which a new Pair clears. Queue and traffic tests
 * run on a settable clock inside a property context.
 */
#include "net/msg/msgconn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "net/msg/msgtest.h"
#include "net/msg/msgtest_util.h"

namespace {

const uint8_t kKey[20] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23,
                          0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x55, 0xAA, 0x0F, 0xF0};

// Collects what a connection without socket writes.
struct Sink {
  std::vector<std::vector<uint8_t>> writes;
  // Each call stays a separate entry, so a test can check how many writes took place and how long
  // each was; All joins them in order.
  static void Write(void* context, const void* data, uint32_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    static_cast<Sink*>(context)->writes.emplace_back(p, p + bytes);
  }
  std::vector<uint8_t> All() const {
    std::vector<uint8_t> all;
    for (const auto& w : writes) all.insert(all.end(), w.begin(), w.end());
    return all;
  }
};

// A keyed connection with the server's mirror states in both directions.
struct Pair {
  // Owned by the Pair, whose destructor destroys it. A test that destroys it early must store a
  // live connection here, or it would be destroyed twice.
  MsgConn* mc;
  MsgCipher fromClient;  // deciphers what the client sends
  MsgCipher toClient;    // enciphers what the server sends
  Sink sink;
  // Resets the two globals that handlers share. An accept value of ~0u keeps handlers from ending
  // receiving in these tests; a small value makes a later handler stop it.
  Pair() {
    MsgTestReceived().clear();
    g_msgTestAccept = ~0u;
    mc = MsgTestKeyedConn(kKey, &fromClient);
    // Both directions start from the same key state. The copy must be taken before either state
    // has processed a byte; after that each advances on its own.
    toClient = fromClient;
    // The connection keeps a pointer to the sink member, so a Pair must not be copied or moved.
    // Nothing written before this call can reach the sink, which therefore holds only enciphered
    // message bytes.
    MsgConnSetWriteProc(mc, &Sink::Write, &sink);
  }
  ~Pair() { MsgConnDestroy(mc, 0, 0); }
  // Takes what was written since the last call and deciphers it in place. Clearing the sink
  // matters: a second pass over the same bytes would meet a later part of the stream and yield
  // garbage.
  std::vector<uint8_t> Sent() {
    std::vector<uint8_t> all = sink.All();
    sink.writes.clear();
    MsgCipherProcess(&fromClient, uint32_t(all.size()), all.data(), all.data());
    return all;
  }
  // Advances the server's sending state by the length of plain, so results must be handed to
  // MsgConnReceive in the order they were made, with none left out in between.
  std::vector<uint8_t> Encipher(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out(plain.size());
    MsgCipherProcess(&toClient, uint32_t(plain.size()), plain.data(), out.data());
    return out;
  }
};

TEST(MsgConn, RecordsAndSlotsGiveTheHandMadeWireBytes) {
  for (MsgTestExample& e : MsgTestExamples()) {
    SCOPED_TRACE(e.id);
    Pair pair;
    MsgConnSend(pair.mc, uint32_t(e.record.bytes.size()), e.record.bytes.data());
    MsgConnFlush(pair.mc);
    EXPECT_EQ(pair.Sent(), e.wire.bytes);
    // Sent on the same connection as the record form, so this also checks that the cipher stream
    // carries on correctly across two flushes.
    MsgConnSendArgs(pair.mc, e.args.data(), uint32_t(e.args.size()));
    MsgConnFlush(pair.mc);
    EXPECT_EQ(pair.Sent(), e.wire.bytes);
  }
}

TEST(MsgConn, EveryExampleParsesToItsRecord) {
  Pair pair;
  std::vector<uint8_t> stream;
  auto examples = MsgTestExamples();
  for (auto& e : examples) stream.insert(stream.end(), e.wire.bytes.begin(), e.wire.bytes.end());
  std::vector<uint8_t> enciphered = pair.Encipher(stream);
  // All the examples go in one call. With no framing between messages, a field read at the wrong
  // length would shift everything behind it and spoil the later comparisons.
  EXPECT_EQ(MsgConnReceive(pair.mc, enciphered.data(), uint32_t(enciphered.size()), 0), 1u);
  ASSERT_EQ(MsgTestReceived().size(), examples.size());
  for (size_t n = 0; n < examples.size(); ++n) {
    EXPECT_EQ(MsgTestReceived()[n].id, examples[n].id);
    EXPECT_EQ(MsgTestReceived()[n].bytes, MsgTestNormalize(examples[n].record.bytes.data()))
        << examples[n].id;
  }
}

TEST(MsgConn, BytesSplitAtEveryPositionParseAsUnsplit) {
  std::vector<uint8_t> stream;
  auto examples = MsgTestExamples();
  // The loop over cuts below builds a new connection and parses the whole stream for each
  // position, so its work grows with the square of the stream length. Cuts inside these three
  // messages are not tried here.
  for (auto& e : examples)
    if (e.id != MSGTEST_LARGE && e.id != MSGTEST_STRINGS && e.id != MSGTEST_TABLE)
      stream.insert(stream.end(), e.wire.bytes.begin(), e.wire.bytes.end());
  std::vector<MsgTestRecord> whole;
  {
    Pair pair;
    auto data = pair.Encipher(stream);
    ASSERT_EQ(MsgConnReceive(pair.mc, data.data(), uint32_t(data.size()), 0), 1u);
    // Has to be a copy: the next Pair clears the shared list.
    whole = MsgTestReceived();
  }
  ASSERT_EQ(whole.size(), 6u);
  // Both ends are included, so at cut 0 the first call gets no bytes and at the full size the
  // second gets none. An empty receive must return 1 and leave the parse state as it was.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    Pair pair;
    auto data = pair.Encipher(stream);
    ASSERT_EQ(MsgConnReceive(pair.mc, data.data(), uint32_t(cut), 0), 1u);
    ASSERT_EQ(MsgConnReceive(pair.mc, data.data() + cut, uint32_t(data.size() - cut), 0), 1u);
    ASSERT_EQ(MsgTestReceived().size(), whole.size()) << cut;
    for (size_t n = 0; n < whole.size(); ++n) {
      ASSERT_EQ(MsgTestReceived()[n].bytes, whole[n].bytes) << "cut " << cut << " message " << n;
    }
  }
  // One byte per call.
  Pair pair;
  // The loop above interrupts the stream once; here each multi-byte field is interrupted after
  // every byte, so the parser must resume repeatedly within the same field.
  auto data = pair.Encipher(stream);
  for (uint8_t byte : data) ASSERT_EQ(MsgConnReceive(pair.mc, &byte, 1, 0), 1u);
  ASSERT_EQ(MsgTestReceived().size(), whole.size());
  for (size_t n = 0; n < whole.size(); ++n) EXPECT_EQ(MsgTestReceived()[n].bytes, whole[n].bytes);
}

TEST(MsgConn, AMessageLongerThanTheSendBufferIsFlushedPartWayAndArrivesWhole) {
  auto examples = MsgTestExamples();
  MsgTestExample& large = examples.back();
  ASSERT_EQ(large.id, MSGTEST_LARGE);
  ASSERT_GT(large.wire.bytes.size(), MSGCONN_SEND_BUFFER);
  Pair pair;
  // The write counts below, one after the send and two after the flush, hold only while this
  // example is longer than one send buffer and shorter than two.
  MsgConnSend(pair.mc, uint32_t(large.record.bytes.size()), large.record.bytes.data());
  ASSERT_EQ(pair.sink.writes.size(), 1u);  // the full buffer went out at once
  EXPECT_EQ(pair.sink.writes[0].size(), MSGCONN_SEND_BUFFER);
  MsgConnFlushIfPending(pair.mc);
  ASSERT_EQ(pair.sink.writes.size(), 2u);
  // Sent also empties the sink, so the last check sees only what the next flush writes.
  EXPECT_EQ(pair.Sent(), large.wire.bytes);
  MsgConnFlushIfPending(pair.mc);  // nothing pending: nothing written
  EXPECT_TRUE(pair.sink.writes.empty());

  // And received in one piece by a peer.
  auto data = pair.Encipher(large.wire.bytes);
  ASSERT_EQ(MsgConnReceive(pair.mc, data.data(), uint32_t(data.size()), 0), 1u);
  ASSERT_EQ(MsgTestReceived().size(), 1u);
  EXPECT_EQ(MsgTestReceived()[0].bytes, MsgTestNormalize(large.record.bytes.data()));
}

TEST(MsgConn, SendsBeforeTheKeyRecordAreDropped) {
  MsgTestRegister();
  const uint8_t secret[20] = {9};
  MsgConn* mc = MsgConnCreate(nullptr, MSGTEST_PROTOCOL, [](uintptr_t, uint32_t) -> uint32_t {
    return 1;
  }, MSG_KEY_PARAM_BYTES, MsgTestServerParams().params, 20, secret);
  ASSERT_NE(mc, nullptr);
  Sink sink;
  MsgConnSetWriteProc(mc, &Sink::Write, &sink);
  EXPECT_EQ(MsgConnGetMode(mc), MSGCONN_MODE_HANDSHAKE);
  auto examples = MsgTestExamples();
  for (auto& e : examples) {
    MsgConnSend(mc, uint32_t(e.record.bytes.size()), e.record.bytes.data());
    MsgConnSendArgs(mc, e.args.data(), uint32_t(e.args.size()));
  }
  // Dropped sends leave nothing pending, so this call is allowed during the handshake, whereas
  // MsgConnFlush asserts the encrypted mode.
  MsgConnFlushIfPending(mc);
  EXPECT_TRUE(sink.writes.empty());
  EXPECT_ASSERTS(MsgConnFlush(mc), "mc->mode == MSGCONN_MODE_ENCRYPTED");
  MsgConnDestroy(mc, 0, 0);
  EXPECT_EQ(MsgConnCreate(nullptr, 0x7A, [](uintptr_t, uint32_t) -> uint32_t { return 1; }, 0,
                          nullptr, 0, nullptr),
            nullptr);  // no channel
}

TEST(MsgConn, MessagesBreakingTheirDefinitionEndReceivingWithALogLine) {
  struct Case {
    const char* name;
    std::vector<uint8_t> wire;
    // Searched for as a part of the captured log text, not compared with a whole line.
    const char* log;
  };
  // Each wire ends right at the offending id or count, so the refusal must come from that value
  // alone, without waiting for the data it announces. String fields of 20 and 256 units accept
  // lengths up to 19 and 255, leaving one unit for the terminator. Ids are logged in decimal:
  // 0x1234 appears as 4660.
  const Case cases[] = {
      {"unknown id", MsgWire().U16(8).bytes, "no handler for message 8"},
      {"id beyond the table", MsgWire().U16(0x1234).bytes, "no handler for message 4660"},
      {"element count", MsgWire().U16(MSGTEST_VAR).U16(129).bytes, "element count 129 above 128"},
      {"second count", MsgWire().U16(MSGTEST_VAR).U16(0).U16(11).bytes,
       "element count 11 above 10"},
      {"string length", MsgWire().U16(MSGTEST_STRINGS).U16(20).bytes, "string length 20 above 19"},
      {"huge string", MsgWire().U16(MSGTEST_STRINGS).U16(0).U16(0xFFFF).bytes,
       "string length 65535 above 255"},
      {"item count", MsgWire().U16(MSGTEST_TABLE).U32(1).U8(65).bytes, "item count 65 above 64"},
      {"inner count", MsgWire().U16(MSGTEST_MIXED).U8(1).U8(1).U16(5).U16(17).bytes,
       "element count 17 above 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // A new connection for each case, because a refused message ends receiving for good.
    Pair pair;
    // A good message first: it is delivered before the bad one ends receiving.
    std::vector<uint8_t> stream = MsgWire().U16(MSGTEST_EMPTY).bytes;
    stream.insert(stream.end(), c.wire.begin(), c.wire.end());
    auto data = pair.Encipher(stream);
    EXPECT_EQ(MsgConnReceive(pair.mc, data.data(), uint32_t(data.size()), 0), 0u);
    EXPECT_EQ(MsgTestReceived().size(), 1u);
    EXPECT_NE(log.Text().find(c.log), std::string::npos) << log.Text();
    // Receiving stays off.
    auto more = pair.Encipher(MsgWire().U16(MSGTEST_EMPTY).bytes);
    EXPECT_EQ(MsgConnReceive(pair.mc, more.data(), uint32_t(more.size()), 0), 0u);
    EXPECT_EQ(MsgTestReceived().size(), 1u);
  }
}

TEST(MsgConn, StringLimitsStructCountZeroAndAHandlerThatStops) {
  Pair pair;
  std::u16string longest(19, u'q');
  auto stream = MsgWire()
                    .U16(MSGTEST_STRINGS).Str(u"").Str(u"")
                    .U16(MSGTEST_STRINGS).Str(longest).Str(u"a")
                    .U16(MSGTEST_TABLE).U32(77).U8(0)
                    .U16(MSGTEST_EMPTY)
                    .U16(MSGTEST_WORDS).U32(1)  // half a message
                    .bytes;
  auto data = pair.Encipher(stream);
  ASSERT_EQ(MsgConnReceive(pair.mc, data.data(), uint32_t(data.size()), 0), 1u);
  // The WORDS message has only the first of its seven words, so it stays in progress and is not
  // delivered yet.
  ASSERT_EQ(MsgTestReceived().size(), 4u);
  // Two empty strings still take their full room in the record: 20 and 256 UTF-16 units, or 40 +
  // 512 bytes.
  EXPECT_EQ(MsgTestReceived()[0].bytes,
            MsgTestNormalize(MsgRecord().U32(MSGTEST_STRINGS).Zero(40 + 512).bytes.data()));
  EXPECT_EQ(MsgTestReceived()[1].bytes,
            MsgTestNormalize(
                MsgRecord().U32(MSGTEST_STRINGS).Str(longest, 20).Str(u"a", 256).bytes.data()));
  // As recorded here, a table without items ends after its count, at 12 bytes, while a record
  // given to MsgConnSend must reserve all 64 items.
  EXPECT_EQ(MsgTestReceived()[2].bytes, (MsgRecord().U32(MSGTEST_TABLE).U32(77).U32(0).bytes));

  // The rest of the half message, then a message whose handler ends receiving.
  g_msgTestAccept = 1;
  auto rest = pair.Encipher(
      MsgWire().U32(2).U32(3).U32(4).U32(5).U32(6).U32(7).U16(MSGTEST_EMPTY).U16(MSGTEST_EMPTY)
          .bytes);
  EXPECT_EQ(MsgConnReceive(pair.mc, rest.data(), uint32_t(rest.size()), 0), 0u);
  ASSERT_EQ(MsgTestReceived().size(), 6u);
  EXPECT_EQ(MsgTestReceived()[4].id, MSGTEST_WORDS);
  EXPECT_EQ(MsgTestReceived()[5].id, MSGTEST_EMPTY);
}

TEST(MsgConn, AHandlerThatDestroysItsConnectionEndsReceivingSafely) {
  // The connection is freed only after the receive call returns: under the
  // address sanitizer a read of it after the handler would fail the test.
  MsgTestReceived().clear();
  g_msgTestAccept = ~0u;
  MsgCipher server;
  // Not held in a Pair, whose destructor would destroy the connection a second time.
  MsgConn* mc = MsgTestKeyedConn(kKey, &server);
  g_msgTestOnMessage = [](uint32_t id, uintptr_t param) {
    if (id == MSGTEST_WORDS) MsgConnDestroy(reinterpret_cast<MsgConn*>(param), 0, 0);
  };
  auto plain = MsgWire()
                   .U16(MSGTEST_EMPTY)
                   .U16(MSGTEST_WORDS).U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U32(7)
                   .U16(MSGTEST_EMPTY)
                   .bytes;
  std::vector<uint8_t> data(plain.size());
  MsgCipherProcess(&server, uint32_t(plain.size()), plain.data(), data.data());
  // The connection travels as param so that the hook can find it. The pointer is dangling once
  // this returns. A failed EXPECT, unlike an ASSERT, still goes on to the line that removes the
  // hook.
  EXPECT_EQ(MsgConnReceive(mc, data.data(), uint32_t(data.size()), reinterpret_cast<uintptr_t>(mc)),
            0u);
  // The hook is global. Left in place, it would call MsgConnDestroy with a null connection when
  // another test receives a WORDS message with param 0.
  g_msgTestOnMessage = nullptr;
  // Nothing after the destroying handler is parsed.
  ASSERT_EQ(MsgTestReceived().size(), 2u);
  EXPECT_EQ(MsgTestReceived()[1].id, MSGTEST_WORDS);
}

TEST(MsgConn, SendChecksRecordsAndSlotsAgainstTheDefinition) {
  Pair pair;
  auto examples = MsgTestExamples();
  // Uses the message id as an index into the examples; the check below guards that the two agree.
  MsgTestExample& table = examples[MSGTEST_TABLE];
  ASSERT_EQ(table.id, MSGTEST_TABLE);
  // The size must match the definition exactly: one 4-byte unit too few or too many is refused
  // with the same error.
  std::vector<uint8_t> shortRecord(table.record.bytes.begin(), table.record.bytes.end() - 4);
  EXPECT_ASSERTS(MsgConnSend(pair.mc, uint32_t(shortRecord.size()), shortRecord.data()),
                 "MsgDefErr: 6");
  std::vector<uint8_t> longRecord = table.record.bytes;
  longRecord.resize(longRecord.size() + 4);
  EXPECT_ASSERTS(MsgConnSend(pair.mc, uint32_t(longRecord.size()), longRecord.data()),
                 "MsgDefErr: 6");
  std::vector<uintptr_t> fewer(table.args.begin(), table.args.end() - 1);
  EXPECT_ASSERTS(MsgConnSendArgs(pair.mc, fewer.data(), uint32_t(fewer.size())), "MsgDefErr: 6");
  // A record whose struct count is 0 still reserves every item.
  auto empty = MsgRecord().U32(MSGTEST_TABLE).U32(1).U32(0).Zero(44 * 64).bytes;
  MsgConnSend(pair.mc, uint32_t(empty.size()), empty.data());
  uintptr_t slots[] = {MSGTEST_TABLE, 1, 0};
  MsgConnSendArgs(pair.mc, slots, 3);
  MsgConnFlush(pair.mc);
  auto expect = MsgWire().U16(MSGTEST_TABLE).U32(1).U8(0).U16(MSGTEST_TABLE).U32(1).U8(0).bytes;
  // Only the two valid messages appear, so the refused sends before them must have left no bytes
  // in the send buffer.
  EXPECT_EQ(pair.Sent(), expect);

  auto tooMany = MsgRecord().U32(MSGTEST_TABLE).U32(1).U32(65).Zero(44 * 64).bytes;
  EXPECT_ASSERTS(MsgConnSend(pair.mc, uint32_t(tooMany.size()), tooMany.data()),
                 "structCount <= MSG_FIELD_COUNT_GET(*cmd)");
  // Twenty units and a terminator need 21, but the field has room for 20, so the longest string it
  // takes is 19.
  std::u16string twenty(20, u'x');
  uintptr_t strSlots[] = {MSGTEST_STRINGS, reinterpret_cast<uintptr_t>(twenty.c_str()),
                          reinterpret_cast<uintptr_t>(u"")};
  EXPECT_ASSERTS(MsgConnSendArgs(pair.mc, strSlots, 3), "strLen < MSG_FIELD_COUNT_GET(*cmd)");
  uintptr_t varSlots[] = {MSGTEST_VAR, 129, 0, 0, 0};
  EXPECT_ASSERTS(MsgConnSendArgs(pair.mc, varSlots, 5), "*msg <= MSG_FIELD_COUNT_GET(*cmd)");
  // The first array has room for 128 elements of 4 bytes, 512 in all; a count of 129 would need
  // 516.
  auto varRecord = MsgRecord().U32(MSGTEST_VAR).U32(129).Zero(512).U32(0).Zero(10).bytes;
  EXPECT_ASSERTS(MsgConnSend(pair.mc, uint32_t(varRecord.size()), varRecord.data()),
                 "varBytes <= maxVarBytes");
  // Even a message without fields has a 4-byte record, its id, so 3 bytes are too few.
  uint32_t tiny = MSGTEST_EMPTY;
  EXPECT_ASSERTS(MsgConnSend(pair.mc, 3, &tiny), "bytes >= sizeof(dword)");
  EXPECT_ASSERTS(MsgConnSend(pair.mc, 4, nullptr), "msg");
}

// The send queue on a clock the test sets.
class MsgQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
    TimeUseContextClock();
    TimeSetRealTime(TIME_EPOCH_FILETIME, 100000);
  }
  // Undone in this order so that neither the clock nor the current context refers to the context
  // when it is destroyed.
  void TearDown() override {
    TimeUseOsClock();
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
  }
  PropContext* m_context = nullptr;
};

TEST_F(MsgQueueTest, FlushesQueuedConnectionsOnTheirIntervalAndAnEmptyFlushKeepsTheTime) {
  MsgQueue* queue = MsgQueueCreate(16);
  EXPECT_TRUE(std::isinf(MsgQueueGetFlushDelay(queue)));
  Pair a, b;
  MsgConnSetQueue(a.mc, queue);
  MsgConnSetQueue(b.mc, queue);
  uintptr_t empty[] = {MSGTEST_EMPTY};
  MsgConnSendArgs(a.mc, empty, 1);
  // The first check finds the queue due.
  EXPECT_LE(MsgQueueGetFlushDelay(queue), 0.0f);
  // A negative delay means the flush is overdue, here by 1 ms. Asking again with the clock unmoved
  // gives the same answer.
  EXPECT_FLOAT_EQ(MsgQueueGetFlushDelay(queue), -0.001f);
  MsgConnSendArgs(b.mc, empty, 1);
  MsgConnSendArgs(a.mc, empty, 1);  // relinked at the tail
  MsgQueueFlush(queue);
  // Both messages of the first connection arrive in one stream, though it was queued twice.
  EXPECT_EQ(a.Sent(), MsgWire().U16(0).U16(0).bytes);
  EXPECT_EQ(b.Sent(), MsgWire().U16(0).bytes);
  EXPECT_TRUE(std::isinf(MsgQueueGetFlushDelay(queue)));

  TimeAdvance(5);
  MsgQueueFlush(queue);  // empty: the last flush time stays
  MsgConnSendArgs(a.mc, empty, 1);
  // Five ms of the 16 have passed since the flush that wrote something, leaving 11. Had the empty
  // flush stored its time, the delay would be 0.016.
  EXPECT_FLOAT_EQ(MsgQueueGetFlushDelay(queue), 0.011f);
  TimeAdvance(20);
  EXPECT_FLOAT_EQ(MsgQueueGetFlushDelay(queue), -0.009f);
  MsgQueueSetInterval(queue, 100);
  // The new interval counts from the same last flush: 100 - 25 = 75 ms.
  EXPECT_FLOAT_EQ(MsgQueueGetFlushDelay(queue), 0.075f);

  // Destroying a queued connection unlinks it.
  MsgConnDestroy(a.mc, 0, 0);
  // Gives the destructor a live connection. It has no sink, and the Pair's cipher states do not
  // follow it, so Sent and Encipher no longer fit this Pair.
  a.mc = MsgTestKeyedConn(kKey, nullptr);
  EXPECT_TRUE(std::isinf(MsgQueueGetFlushDelay(queue)));
  MsgConnSetQueue(b.mc, queue);
  MsgConnSendArgs(b.mc, empty, 1);
  // The second connection is still queued here and outlives the queue; its own destruction at the
  // end of the test must not touch the freed queue.
  MsgQueueDestroy(queue);
  MsgQueueDestroy(nullptr);
}

// Sent and received blocks are counted with 52 bytes of packet overhead, on
// interactive contexts only.
uint32_t TrafficAfterOneSecond(uint32_t counter) {
  MsgPerfReset();
  // Twice the 4096 ms a rate can cover, so traffic from a previous call is out of range.
  TimeAdvance(8192);
  Pair pair;  // receives the 22-byte key record
  uintptr_t empty[] = {MSGTEST_EMPTY};
  MsgConnSendArgs(pair.mc, empty, 1);
  MsgConnFlush(pair.mc);
  TimeAdvance(1024);
  MsgConnSendArgs(pair.mc, empty, 1);
  MsgConnFlush(pair.mc);
  // Five EMPTY messages of 2 bytes each, matching the length of 10 passed below.
  auto data = pair.Encipher(MsgWire().U16(0).U16(0).U16(0).U16(0).U16(0).bytes);
  MsgConnReceive(pair.mc, data.data(), 10, 0);
  return MsgPerfGetRate(counter);
}

TEST_F(MsgQueueTest, TrafficIsCountedWithPacketOverheadOnlyOnInteractiveContexts) {
  // An EMPTY message is just its 2-byte id, so the rate is 54 * 1000 / 1024, rounded down to 52.
  // The receive side gives 62 * 1000 / 1024, or 60; the 22-byte key record is not in it.
  EXPECT_EQ(TrafficAfterOneSecond(MSGPERF_SEND), (2u + 52) * 1000 / 1024);
  EXPECT_EQ(TrafficAfterOneSecond(MSGPERF_RECV), (10u + 52) * 1000 / 1024);
  PropContext* quiet = PropContextCreate(0);
  PropContextSet(quiet);
  TimeSetRealTime(TIME_EPOCH_FILETIME, 300000);
  EXPECT_EQ(TrafficAfterOneSecond(MSGPERF_SEND), 0u);
  EXPECT_EQ(TrafficAfterOneSecond(MSGPERF_RECV), 0u);
  // TearDown expects the fixture's context to be current again, and the quiet one must not be
  // current when it is destroyed.
  PropContextSet(m_context);
  PropContextDestroy(quiet);
}

TEST(MsgProp, TheConnectionTableClearsEntries) {
  PropContext* context = PropContextCreate(0);
  PropContextSet(context);
  Pair pair;
  MsgPropSetConn(pair.mc, 3);
  EXPECT_EQ(MsgPropGetConn(3), pair.mc);
  // Storing at index 3 made the table four entries long, so 4 is the first index out of range.
  EXPECT_ASSERTS(MsgPropRemoveConn(pair.mc, 4), "index < m_count");
  // An entry is cleared only for the connection it holds; a mismatch asserts.
  EXPECT_ASSERTS(MsgPropRemoveConn(nullptr, 3), "prop->msgConns[playerId] == msgConn");
  MsgConnDestroy(pair.mc, 0, 3);
  EXPECT_EQ(MsgPropGetConn(3), nullptr);
  // Replaces the destroyed connection for the Pair's destructor. That runs after the context is
  // gone, which works because it passes player id 0 and so leaves the table alone.
  pair.mc = MsgTestKeyedConn(kKey, nullptr);
  PropContextSet(nullptr);
  EXPECT_ASSERTS(MsgPropRemoveConn(pair.mc, 1), "prop");
  PropContextDestroy(context);
}

}  // namespace
