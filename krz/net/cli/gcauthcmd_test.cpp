// The authentication protocol at the handler level, and its archive files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/os/ostime.h"
#include "base/rtl/time.h"
#include "base/rtl/str.h"
#include "testing/peers/fakeauthsrv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcsrv.h"
#include "krz/net/cli/gctest_util.h"
#include "net/msg/msgtest.h"
#include "net/msg/msgtest_util.h"

namespace {

// The tests feed connection events straight into the authentication handler and check the
// connection state it keeps and the notices it posts. HandlerConn plays the server's end of one
// connection: Connect, then Key, then encrypted messages, the greeting first. The fixture supplies
// a scratch archive, test keys, a lookup that never completes and an event context. Handler calls
// run inside the harness's Run, and posted notices are waited for after it returns. Archive tests
// write a file, drop the cached copy and read the value back through the public functions.
uint64_t s_now = 1000000;
uint64_t TestClock() { return s_now; }

// A connection of the tests fed straight to the handler: no socket; the key
// record and the server's messages come as data events.
struct HandlerConn {
  // The handler's own word for this connection. The same address is passed with each event, so
  // what the handler stores there at one event is there again at the next.
  uintptr_t slot = 0;
  uint32_t recordId;
  uint8_t secret[20];
  uint8_t key[20];
  MsgCipher server;

  // Secret and key are derived from the record id and cut to 8 bits, so two connections in one
  // test have different keys. For id 101 the secret starts at 303 mod 256 = 47 and the key at 505
  // mod 256 = 249.
  explicit HandlerConn(uint32_t id) : recordId(id) {
    for (int k = 0; k < 20; ++k) {
      secret[k] = uint8_t(id * 3 + k);
      key[k] = uint8_t(id * 5 + 2 * k);
    }
    // The server's cipher starts from the same key that Key() hands to the handler, so both ends
    // agree once that record has been fed.
    MsgCipherInit(&server, 20, key);
  }
  // Stands in for the connected event that the connection layer posts. The secret in it must be
  // the one Key() uses later to build the key record; the socket is null because nothing is sent
  // over a network.
  bool Connect() {
    GcConnectedEvent event{};
    event.address.family = NET_FAMILY_IPV4;
    event.address.address = 0x0100007F;
    event.address.port = uint16_t(recordId);
    event.protocol = GC_PROTOCOL_AUTH;
    event.recordId = recordId;
    memcpy(event.secret, secret, 20);
    return GcAuthCmdOnConnEvent(GC_CONN_CONNECTED, nullptr, sizeof(event), &event, &slot);
  }
  bool Feed(const std::vector<uint8_t>& bytes) {
    return GcAuthCmdOnConnEvent(GC_CONN_DATA, nullptr, uint32_t(bytes.size()), bytes.data(),
                                &slot);
  }
  // The key record goes in without passing through the server cipher, unlike what Message sends.
  // It must therefore come after Connect and before the first Message.
  bool Key() { return Feed(MsgTestKeyRecord(secret, key)); }
  // Encrypts in place, hence the copy of the caller's bytes. The messages of one connection share
  // one cipher object, so they must be fed in the order in which they were encrypted.
  bool Message(const MsgWire& wire) {
    std::vector<uint8_t> bytes = wire.bytes;
    MsgCipherProcess(&server, uint32_t(bytes.size()), bytes.data(), bytes.data());
    return Feed(bytes);
  }
  // Message 1, which makes a connection current when there is no current one. The second argument
  // comes back as the first word of the greeting notice, which lets a test tell two greetings
  // apart.
  bool Greet(uint32_t challenge, uint32_t value) {
    return Message(MsgWire().U16(1).U32(challenge).U32(value).U32(0).U32(0));
  }
  void Event(uint32_t code) { GcAuthCmdOnConnEvent(code, nullptr, 0, nullptr, &slot); }
};

class GcAuthCmd : public testing::Test {
 protected:
  // The order matters: the cached identifier and address are dropped and the lookup is replaced
  // before GcApiInitialize runs, so initialisation meets the fresh archive and cannot start a real
  // lookup.
  void SetUp() override {
    m_archive = std::make_unique<TestArchive>("gcauthcmd");
    FakeAuthUseTestKeys();
    GcAuthCmdResetForTest();
    UseLookupProbe();  // the lookup stays pending: no connection is made
    m_harness = std::make_unique<ApiHarness>();
    m_harness->Run([] { GcApiInitialize(6112); });
  }
  // The harness goes first, while the replaced lookup, the test keys and the archive are still in
  // place for whatever its shutdown uses.
  void TearDown() override {
    m_harness.reset();
    RestoreLookup();
    MsgResetKeyParams();
    MsgResetFoldConstants();
    m_archive.reset();
  }
  std::unique_ptr<TestArchive> m_archive;
  std::unique_ptr<ApiHarness> m_harness;
};

TEST_F(GcAuthCmd, AGreetingOnASecondConnectionOnlyUpdatesItsChallenge) {
  m_harness->Run([] {
    HandlerConn a(101), b(102);
    ASSERT_TRUE(a.Connect());
    ASSERT_TRUE(b.Connect());  // neither is current yet
    ASSERT_TRUE(a.Key());
    ASSERT_TRUE(b.Key());
    EXPECT_EQ(GcAuthCmdPendingCount(), 2u);
    // The first greeting decides which connection is current: the state turns to 0 with serial
    // 101, and one of the two pending connections is left.
    ASSERT_TRUE(a.Greet(11, 1));
    uint32_t serial = 0;
    EXPECT_EQ(GcAuthCmdGetState(&serial), 0u);
    EXPECT_EQ(serial, 101u);
    // The second greeting is accepted and its notice is posted, but serial and challenge stay
    // those of connection 101. Connection 102 also keeps its place in the pending count, which
    // falls only when it is disconnected.
    ASSERT_TRUE(b.Greet(22, 2));
    EXPECT_EQ(GcAuthCmdGetState(&serial), 0u);
    EXPECT_EQ(serial, 101u);
    EXPECT_EQ(GcAuthCmdGetChallenge(), 11u);
    EXPECT_EQ(GcAuthCmdPendingCount(), 1u);  // b is still pending
    // A third connection while one is current is refused.
    HandlerConn c(103);
    EXPECT_FALSE(c.Connect());
    for (HandlerConn* conn : {&a, &b}) {
      conn->Event(GC_CONN_DISCONNECTED);
      conn->Event(GC_CONN_DESTROYED);
    }
    EXPECT_EQ(GcAuthCmdPendingCount(), 0u);
  });
  ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_GREETING, 2));
  auto greetings = m_harness->Posts(GC_NOTICE_GREETING);
  EXPECT_EQ(greetings[0].U32(0), 1u);
  EXPECT_EQ(greetings[1].U32(0), 2u);
}

TEST_F(GcAuthCmd, ARequestSentBeforeADropFailsEvenWithANewConnectionUp) {
  uint32_t id = 0;
  m_harness->Run([&] {
    HandlerConn a(201), b(202);
    ASSERT_TRUE(a.Connect() && a.Key() && a.Greet(1, 1));
    // The request is queued while connection 201 is current, so it belongs to that connection. It
    // must not be carried over to 202, which has become current by the time the queue runs.
    id = QueueTestRequest(0x60);
    a.Event(GC_CONN_DISCONNECTED);
    ASSERT_TRUE(b.Connect() && b.Key() && b.Greet(2, 2));
    uint32_t serial = 0;
    EXPECT_EQ(GcAuthCmdGetState(&serial), 0u);
    EXPECT_EQ(serial, 202u);
    GcApiRunQueue();
    a.Event(GC_CONN_DESTROYED);
    b.Event(GC_CONN_DISCONNECTED);
    b.Event(GC_CONN_DESTROYED);
  });
  ASSERT_TRUE(m_harness->WaitPosts(TEST_RESULT_BASE + 0x60));
  // The result holds the code at byte 0 and the request id at byte 4, so the failure can be
  // matched to the request that was queued.
  auto result = m_harness->Posts(TEST_RESULT_BASE + 0x60)[0];
  EXPECT_EQ(result.U32(0), uint32_t(GC_RESULT_LOST));
  EXPECT_EQ(result.U32(4), id);
}

// Ending a connection can be noticed by failed receiving, by the disconnect and by the
// destruction. The pending count must drop by one at the first of these and stay there; a second
// decrement of an unsigned 0 would wrap to 4294967295.
TEST_F(GcAuthCmd, TheDisconnectStepsMayRunThreeTimes) {
  m_harness->Run([] {
    HandlerConn a(301);
    ASSERT_TRUE(a.Connect());
    EXPECT_EQ(GcAuthCmdPendingCount(), 1u);
    // A handshake record of an unknown type ends receiving: the first run.
    EXPECT_FALSE(a.Feed({3, 2}));
    EXPECT_EQ(GcAuthCmdPendingCount(), 0u);
    a.Event(GC_CONN_DISCONNECTED);
    EXPECT_EQ(GcAuthCmdPendingCount(), 0u);
    a.Event(GC_CONN_DESTROYED);
    EXPECT_EQ(GcAuthCmdPendingCount(), 0u);
    EXPECT_EQ(GcAuthCmdGetState(nullptr), NET_PENDING);  // the lookup, not the count

    // The same for a current connection: its keep-alive ends with it.
    HandlerConn b(302);
    ASSERT_TRUE(b.Connect() && b.Key() && b.Greet(5, 5));
    EXPECT_FALSE(b.Message(MsgWire().U16(99)));  // a message without a row
    // Refusing the message already takes the connection out of the current place, before a
    // disconnect event arrives.
    EXPECT_NE(GcAuthCmdGetState(nullptr), 0u);
    b.Event(GC_CONN_DISCONNECTED);
    b.Event(GC_CONN_DESTROYED);
    EXPECT_EQ(GcAuthCmdPendingCount(), 0u);
  });
}

// Server messages from wire bytes made by hand.
TEST_F(GcAuthCmd, ServerMessagesFromHandMadeBytes) {
  m_harness->Run([] {
    HandlerConn a(401);
    ASSERT_TRUE(a.Connect() && a.Key() && a.Greet(3, 4));
    uint8_t ident[16];
    for (int k = 0; k < 16; ++k) ident[k] = uint8_t(0xA0 + k);
    // 16: status, date (day 2, minute 90), identifier, two names, text.
    ASSERT_TRUE(a.Message(MsgWire().U16(16).U32(3).U32(2 | 90u << 16).Data(ident, 16)
                              .Str(u"Bo").Str(u"Bob").Str(u"hi there")));
    GcFriend f{};
    ASSERT_TRUE(GcApiGetFriend(ident, &f));
    EXPECT_EQ(f.status, 3u);
    EXPECT_EQ(std::u16string(f.name), u"Bo");
    EXPECT_EQ(std::u16string(f.name2), u"Bob");
    EXPECT_EQ(std::u16string(f.text), u"hi there");
    EXPECT_EQ(f.padding, 0u);
    // The time is in units of 100 nanoseconds. The low 16 bits of the date word are days and the
    // high 16 bits minutes, so 2 days and 90 minutes add 1728000000000 + 54000000000 =
    // 1782000000000 to the fixed base.
    EXPECT_EQ(uint64_t(f.timeHigh) << 32 | f.timeLow,
              94354848000000000ull + 2 * 864000000000ull + 90 * 600000000ull);
    // 32: value, i16, i8, i8, name.
    ASSERT_TRUE(a.Message(MsgWire().U16(32).U32(77).U16(513).U8(4).U8(5).Str(u"Cy")));
    // 12: value, name, text.
    ASSERT_TRUE(a.Message(MsgWire().U16(12).U32(9).Str(u"Di").Str(u"abc")));
    // 24: value, two 8-byte values, {u16 feature, u16 count} list.
    ASSERT_TRUE(a.Message(MsgWire().U16(24).U32(0).Data(ident, 8).Data(ident, 8).U16(8)
                              .U16(6).U16(60).U16(2).U16(20)));
    // The 8 before the list equals the size in bytes of its two 4-byte pairs. Feature 6 is sent
    // before feature 2, so these checks also show that a count is found by its feature number and
    // not by its position.
    EXPECT_EQ(GcApiGetAccountFeatureCount(2), 20);
    EXPECT_EQ(GcApiGetAccountFeatureCount(6), 60);
    a.Event(GC_CONN_DISCONNECTED);
    a.Event(GC_CONN_DESTROYED);
    GcApiLogout();
  });
  ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_CODE40));
  HarnessPost standing = m_harness->Posts(GC_NOTICE_CODE40)[0];
  // The notice is laid out differently from the message: the name comes first in a field of 40
  // bytes, then the 32-bit value at 40, the two 8-bit values at 44 and 48, and the 16-bit value
  // last, each widened to 4 bytes.
  ASSERT_EQ(standing.data.size(), 56u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(standing.data.data())), u"Cy");
  EXPECT_EQ(standing.U32(40), 77u);
  EXPECT_EQ(standing.U32(44), 4u);
  EXPECT_EQ(standing.U32(48), 5u);
  EXPECT_EQ(standing.U32(52), 513u);
  ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_TEXT));
  HarnessPost text = m_harness->Posts(GC_NOTICE_TEXT)[0];
  // The fixed part is 4 bytes of value, 40 of name and 4 of zeros at the end. The three characters
  // of text take bytes 44 to 49, which gives 54 bytes in total, so the size depends on the length
  // of the text.
  ASSERT_EQ(text.data.size(), 48u + 2 * 3);
  EXPECT_EQ(text.U32(0), 9u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text.data.data() + 4)), u"Di");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text.data.data() + 44)), u"abc");
  EXPECT_EQ(text.data[50], 0);  // terminator and two zero bytes
  EXPECT_EQ(text.data[53], 0);
  EXPECT_TRUE(m_harness->WaitPosts(GC_NOTICE_FEATURES));
}

// The content masks: message 17's two 8-byte values, little-endian; a later
// message 24 replaces them; logout clears them.
TEST_F(GcAuthCmd, ContentMasksComeFromTheLoginDataAndTheFeatureList) {
  m_harness->Run([] {
    HandlerConn a(402);
    ASSERT_TRUE(a.Connect() && a.Key() && a.Greet(3, 4));
    const uint8_t maskA[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    const uint8_t maskB[8] = {0xF0, 0, 0, 0, 0, 0, 0x20, 0};
    const uint8_t block[16] = {};
    // 17: id, two values, two 8-byte values, two 16-byte blocks, value,
    // feature list, 8-bit value, value.
    ASSERT_TRUE(a.Message(MsgWire().U16(17).U32(0).U32(5).U32(0).Data(maskA, 8).Data(maskB, 8)
                              .Data(block, 16).Data(block, 16).U32(0).U16(0).U8(0).U32(0)));
    // The first byte on the wire is the lowest: 0x01 ends up in bits 0 to 7 and 0x88 in bits 56 to
    // 63. In the second mask the 0x20 is byte 6 and lands in bits 48 to 55.
    EXPECT_EQ(GcApiGetContentMaskA(0), 0x8807060504030201ull);
    EXPECT_EQ(GcApiGetContentMaskB(0), 0x00200000000000F0ull);
    EXPECT_EQ(GcApiGetContentMaskA(1), 0x8807060504030201ull);  // the flag changes nothing
    const uint8_t laterA[8] = {0x3F};
    const uint8_t laterB[8] = {0, 0, 0x02};
    ASSERT_TRUE(a.Message(MsgWire().U16(24).U32(0).Data(laterA, 8).Data(laterB, 8).U16(0)));
    // The new masks share few bits with the old ones, so a merge would show: had the values been
    // combined, 0x88 would still stand in the top byte of the first mask.
    EXPECT_EQ(GcApiGetContentMaskA(0), 0x3Full);
    EXPECT_EQ(GcApiGetContentMaskB(0), 0x20000ull);
    a.Event(GC_CONN_DISCONNECTED);
    a.Event(GC_CONN_DESTROYED);
    GcApiLogout();
    EXPECT_EQ(GcApiGetContentMaskA(0), 0u);
    EXPECT_EQ(GcApiGetContentMaskB(0), 0u);
  });
}

TEST_F(GcAuthCmd, TheDispatcherIgnoresEventsOfUnknownRecords) {
  m_harness->Run([] {
    struct {
      PostedEvent posted;
      uint8_t payload[60];
    } event{};
    for (uint32_t code : {GC_EVENT_DATA, GC_EVENT_CLOSED, GC_EVENT_DESTROY, GC_EVENT_CONNECTED}) {
      // For data, closed and destroy events the record is named by the event's source, here 4242.
      // The connected event carries the id in its payload instead, which is why the loop fills
      // that in separately.
      event.posted = {code, 4242, 60};
      if (code == GC_EVENT_CONNECTED) {
        GcConnectedEvent connected{};
        connected.protocol = GC_PROTOCOL_AUTH;
        connected.recordId = 4242;  // no such record is alive
        memcpy(event.payload, &connected, sizeof(connected));
      }
      uint32_t stop = 0;
      EventInfo info{EVENT_MODE_LIVE, EVENT_POSTED, sizeof(event), &stop, nullptr};
      GcSrvOnEvent(&info, &event);
      // The event is stopped even though its record is unknown, so later handlers do not see it,
      // and no connection object is created for it.
      EXPECT_EQ(stop, 1u) << code;
      EXPECT_EQ(GcSrvCount(), 0u) << code;
    }
    // Other codes are left to the next handler.
    event.posted = {GC_NOTICE_GREETING, 0, 4};
    uint32_t stop = 0;
    EventInfo info{EVENT_MODE_LIVE, EVENT_POSTED, 16, &stop, nullptr};
    GcSrvOnEvent(&info, &event);
    EXPECT_EQ(stop, 0u);
  });
}

TEST_F(GcAuthCmd, AStoredAddressIsUsedForHalfADay) {
  GcAuthCmdSetClock(TestClock);
  NetAddress address{};
  address.family = NET_FAMILY_IPV4;
  address.address = 0x0A00000A;
  address.port = 0x1234;
  struct Case {
    uint64_t age;
    bool used;
  };
  // The limit itself still counts as fresh. With the clock at 1000000, a stamp of 956801 is 43199
  // seconds old and used, while 956800 is 43200 seconds old and gives an all-zero address.
  for (Case c : {Case{0, true}, Case{43199, true}, Case{43200, false}, Case{900000, false}}) {
    SCOPED_TRACE(c.age);
    struct {
      NetAddress address;
      uint32_t time;
    } stored{address, uint32_t(s_now - c.age)};
    WriteArchiveFile(GC_AUTH_STATE_FILE, GC_AUTH_STREAM_ADDRESS,
                     std::string(reinterpret_cast<char*>(&stored), sizeof(stored)));
    // Without this the address cached in the previous round would be returned and the file just
    // written would not be read.
    GcAuthCmdResetForTest();
    NetAddress read{};
    m_harness->Run([&] { read = GcAuthCmdGetLastAddress(); });
    NetAddress zero{};
    EXPECT_EQ(0, memcmp(&read, c.used ? &address : &zero, sizeof(read)));
  }
  // Saving writes the address with the time; the same address again writes nothing.
  m_harness->Run([&] { GcAuthCmdSaveLastAddress(address); });
  std::string written = ReadArchiveFile(GC_AUTH_STATE_FILE, GC_AUTH_STREAM_ADDRESS);
  ASSERT_EQ(written.size(), 28u);
  EXPECT_EQ(0, memcmp(written.data(), &address, 24));
  uint32_t time;
  memcpy(&time, written.data() + 24, 4);
  // The last round of the loop left a stamp of 100000 in the file, so finding the current clock
  // value here proves that the save wrote the file.
  EXPECT_EQ(time, uint32_t(s_now));
  GcAuthCmdSetClock(nullptr);
}

// A stored identifier is kept when its computer hash matches, whatever the count. With another
// hash it is replaced and the count goes up by one, until the count is above 2: a count of 2 gives
// a new identifier and count 3, a count of 3 keeps the old one.
TEST_F(GcAuthCmd, AMachineIdentifierFromAnotherComputerIsReplacedUntilTheCountPassesTwo) {
  wchar computer[257] = {};
  OsGetComputerName(257, computer);
  // Flipping the lowest bit of this hash in the cases below gives a value that is certain to
  // differ from it on whatever computer the test runs.
  uint32_t ownHash = StrHashI(computer);
  struct Stored {
    uint8_t id[16];
    uint32_t count;
    uint32_t hash;
  };
  struct Case {
    uint32_t count;
    uint32_t hash;
    bool kept;
  };
  const Case cases[] = {
      {1, ownHash, true},  {7, ownHash, true},       {0, ownHash ^ 1, false},
      {2, ownHash ^ 1, false}, {3, ownHash ^ 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Stored stored{};
    memset(stored.id, 0x5A, 16);
    stored.count = c.count;
    stored.hash = c.hash;
    WriteArchiveFile(GC_AUTH_STATE_FILE, GC_AUTH_STREAM_MACHINE,
                     std::string(reinterpret_cast<char*>(&stored), sizeof(stored)));
    GcAuthCmdResetForTest();
    uint8_t id[16];
    // The function returns a pointer, so the 16 bytes are copied out while still inside Run.
    m_harness->Run([&] { memcpy(id, GcAuthCmdGetMachineId(), 16); });
    std::string now = ReadArchiveFile(GC_AUTH_STATE_FILE, GC_AUTH_STREAM_MACHINE);
    ASSERT_EQ(now.size(), 24u);
    Stored after;
    memcpy(&after, now.data(), 24);
    if (c.kept) {
      EXPECT_EQ(0, memcmp(id, stored.id, 16));
      EXPECT_EQ(after.count, c.count);
    } else {
      EXPECT_NE(0, memcmp(id, stored.id, 16));
      // The new identifier must also have reached the archive; otherwise the next run would find
      // the old one and replace it again.
      EXPECT_EQ(0, memcmp(id, after.id, 16));
      EXPECT_EQ(after.count, c.count + 1);
      EXPECT_EQ(after.hash, ownHash);
    }
  }
}

TEST(GcAuthCmdChannel, TheTablesHoldEveryRowWithItsDefinitionsSize) {
  TestArchive archive("gcauthcmd_rows");  // registering opens the server data file
  const MsgSendRow* send;
  const MsgRecvRow* recv;
  GcAuthCmdGetRows(&send, &recv);
  // Known sizes of a few packed records, counted by hand from the rows.
  EXPECT_EQ(MsgDefGetSendBytes(send[0].def, send[0].count), 8u);        // 0: id, i32
  EXPECT_EQ(GcAuthCmdRecvRecordBytes(23), 4u + 4u + 4096u);              // chunk
  EXPECT_EQ(GcAuthCmdRecvRecordBytes(26), 4u + 4u + 4u + 11u * 8u);      // 11 items
  // A 16-bit message id and an 8-bit value each take 4 bytes in the packed record. The feature
  // list has room for 200 bytes plus a 4-byte length whatever was sent, so this record has 280
  // bytes.
  EXPECT_EQ(GcAuthCmdRecvRecordBytes(17), 4u * 4 + 8 + 8 + 16 + 16 + 4 + 4 + 200 + 4 + 4);
  uint32_t lastSend = 0, lastRecv = 0;
  for (unsigned n = 0; n < GC_AUTH_SEND_ROWS; ++n) {
    // The first row has no predecessor, and its id may be 0, which the strict comparison would
    // reject. Rising ids also rule out two rows for the same message.
    if (n) {
      EXPECT_GT(send[n].def[0], lastSend);
    }
    lastSend = send[n].def[0];
  }
  for (unsigned n = 0; n < GC_AUTH_RECV_ROWS; ++n) {
    if (n) {
      EXPECT_GT(recv[n].def[0], lastRecv);
    }
    lastRecv = recv[n].def[0];
    EXPECT_NE(recv[n].dispatch, nullptr);
  }
  EXPECT_EQ(lastSend, 56u);
  EXPECT_EQ(lastRecv, 38u);
  GcAuthCmdRegisterChannel();
  unsigned sendRows = 0, recvRows = 0;
  ASSERT_TRUE(MsgChannelGetTableSizes(GC_PROTOCOL_AUTH, nullptr, &sendRows, &recvRows));
  // The highest id plus one gives the size: 56 + 1 and 38 + 1. With 51 and 32 rows, 6 send slots
  // and 7 receive slots have no definition behind them.
  EXPECT_EQ(sendRows, 57u);  // tables indexed by message id
  EXPECT_EQ(recvRows, 39u);
  GcAuthCmdUnregisterChannel();
}

}  // namespace
