/*
 * Checks the handshake and connection cipher from fixed vectors up to a real loopback connection.
 * The first tests call the cipher, key agreement and settings directly or feed handmade bytes to a
 * connection without a socket, and compare streams, callback codes, logs and parsed messages. The
 * last two run a server thread against a client driven by socket notifications, with a mutex and
 * condition variable joining the notifications to the test body. Fold constants, received messages
 * and callback codes are shared state, so the fixture sets them up before each test.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/crypt/bignum.h"
#include "base/crypt/crypt.h"
#include "base/os/socket.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgtest.h"
#include "net/msg/msgtest_socket.h"
#include "net/msg/msgtest_util.h"

namespace {

const uint8_t kKey[20] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23,
                          0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x55, 0xAA, 0x0F, 0xF0};
// Connections made by Create start from this secret. MsgTestKeyRecord takes the same one, so the
// record it builds yields kKey on the client.
const uint8_t kSecret[20] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 7, 8, 9, 10,
                             11,   12,   13,   14,   15,   16,   17, 18, 19, 20};

// Every test runs with the tests' own fold constants (as the server would).
class MsgKey : public testing::Test {
 protected:
  void SetUp() override {
    // Has to precede any MsgCipherInit: the fold reads the constants at keying time, and the
    // expected streams below were taken with these.
    ASSERT_TRUE(MsgSetFoldConstants(MsgTestFold()));
    MsgTestRegister();
    // Messages and codes live outside the fixture object, so an earlier test's entries would
    // otherwise still be there.
    MsgTestReceived().clear();
    g_msgTestAccept = ~0u;
    s_codes.clear();
  }
  // Puts back the fold constants but not the parameter block; the test that replaces the block
  // resets it itself.
  void TearDown() override { MsgResetFoldConstants(); }

  static uint32_t Callback(uintptr_t param, uint32_t code) {
    s_codes.push_back(code);
    // Nonzero lets receiving go on, zero ends it.
    return param == 0;  // a parameter of 1 makes the callback refuse
  }
  // With no socket the client's public record is not sent, and the tests hand in the server's
  // bytes through MsgConnReceive.
  static MsgConn* Create() {
    return MsgConnCreate(nullptr, MSGTEST_PROTOCOL, Callback, MSG_KEY_PARAM_BYTES,
                         MsgTestServerParams().params, 20, kSecret);
  }
  // Static because Callback is a plain function with no fixture object to reach.
  static std::vector<uint32_t> s_codes;
};
std::vector<uint32_t> MsgKey::s_codes;

TEST_F(MsgKey, CipherKnownAnswersAndFoldsOfTheirOwn) {
  MsgCipher cipher;
  // Enciphering zeros in place leaves the bare keystream in the buffer, which can then be compared
  // with a known answer.
  uint8_t stream[16] = {};
  MsgCipherInit(&cipher, 20, kKey);
  MsgCipherProcess(&cipher, 16, stream, stream);
  const uint8_t expected[16] = {0x03, 0xC3, 0x04, 0xAF, 0x2E, 0x4D, 0x86, 0x16,
                                0x26, 0x17, 0x1F, 0xD5, 0x42, 0xE5, 0x70, 0x0F};
  EXPECT_EQ(0, memcmp(stream, expected, 16));

  // A short key is padded with zeros before the fold.
  uint8_t shortStream[8] = {};
  // Five letters without the terminator; the other 15 key bytes are zero.
  MsgCipherInit(&cipher, 5, "abcde");
  MsgCipherProcess(&cipher, 8, shortStream, shortStream);
  const uint8_t shortExpected[8] = {0x8F, 0xE8, 0xEF, 0x5F, 0x49, 0x4E, 0x40, 0x69};
  EXPECT_EQ(0, memcmp(shortStream, shortExpected, 8));

  // The compiled-in constants give another stream.
  MsgResetFoldConstants();
  // The buffer still holds the first stream. Without clearing it, the result would be the XOR of
  // both.
  memset(stream, 0, 16);
  MsgCipherInit(&cipher, 20, kKey);
  MsgCipherProcess(&cipher, 16, stream, stream);
  const uint8_t defaults[16] = {0x81, 0xD9, 0x75, 0xD6, 0xB2, 0x9F, 0xD2, 0x02,
                                0xF2, 0x34, 0x9D, 0xFF, 0xC4, 0x57, 0x10, 0x1F};
  EXPECT_EQ(0, memcmp(stream, defaults, 16));

  // Not the stream of the general RC4 key of the crypt interface.
  CryptRc4State rc4;
  // Keys RC4 with the same 20 bytes but no fold, to show that the fold changes the stream.
  CryptRc4Init(&rc4, 20, kKey);
  uint8_t plain[16] = {};
  CryptRc4Process(&rc4, plain, 16, plain);
  EXPECT_NE(0, memcmp(plain, stream, 16));

  // One byte over the 20-byte limit trips the assertion.
  EXPECT_ASSERTS(MsgCipherInit(&cipher, 21, kKey), "init");
}

TEST_F(MsgKey, TwoStatesKeyedAlikeDecipherWhatTheOtherEnciphers) {
  MsgCipher a, b;
  MsgCipherInit(&a, 20, kKey);
  MsgCipherInit(&b, 20, kKey);
  std::string text = "A short text for the server, in several calls.";
  std::string copy = text;
  // The 46 bytes go through as 10 and 36 on one side and in one piece on the other. The keystream
  // position depends on the bytes processed, not on how the calls divide them.
  MsgCipherProcess(&a, 10, copy.data(), copy.data());
  MsgCipherProcess(&a, uint32_t(copy.size() - 10), copy.data() + 10, copy.data() + 10);
  EXPECT_NE(copy, text);
  MsgCipherProcess(&b, uint32_t(copy.size()), copy.data(), copy.data());
  EXPECT_EQ(copy, text);
}

TEST_F(MsgKey, KeyAgreementMatchesTheServersComputation) {
  CBigNum shared, pub;
  MsgKeyAgree(MSG_KEY_PARAM_BYTES, MsgTestServerParams().params, 20, kSecret, &shared, &pub);
  // Count is in 32-bit words, so 16 is the full 512 bits. More than 8 shows that the exponent was
  // large enough for the power to wrap around P.
  ASSERT_GT(pub.Count(), 8u);
  EXPECT_LE(pub.Count(), 16u);
  uint32_t bytes;
  const uint8_t* data = static_cast<const uint8_t*>(pub.GetData(&bytes));
  // The nonce is zero, so the key the server computes is the bare shared value and can be compared
  // directly.
  uint8_t nonce[20] = {}, key[20];
  MsgTestServerKey(data, bytes, nonce, key);  // the low 20 bytes of pub^y mod P
  uint32_t sharedBytes;
  const uint8_t* sharedData = static_cast<const uint8_t*>(shared.GetData(&sharedBytes));
  EXPECT_EQ(0, memcmp(key, sharedData, 20));

  // The exponent depends on the secret only.
  CBigNum again, againPub;
  // The same secret must give the same exponent, and so the same two results.
  MsgKeyAgree(MSG_KEY_PARAM_BYTES, MsgTestServerParams().params, 20, kSecret, &again, &againPub);
  EXPECT_EQ(again.Compare(shared), 0);
  EXPECT_EQ(againPub.Compare(pub), 0);

  // A block of another size or version does nothing.
  uint8_t block[MSG_KEY_PARAM_BYTES];
  memcpy(block, MsgTestServerParams().params, sizeof(block));
  // Changes the low byte of the version word, so the block is refused by version while its size is
  // right.
  block[0] = 2;
  CBigNum none, nonePub;
  MsgKeyAgree(MSG_KEY_PARAM_BYTES, block, 20, kSecret, &none, &nonePub);
  // One byte short of 136, with an otherwise good block, so the size check alone refuses it.
  MsgKeyAgree(135, MsgTestServerParams().params, 20, kSecret, &none, &nonePub);
  // No words in either number shows that the early return left the outputs untouched.
  EXPECT_EQ(none.Count(), 0u);
  EXPECT_EQ(nonePub.Count(), 0u);
}

TEST_F(MsgKey, AKeyRecordAndMessagesInOneReadAreParsedInThatRead) {
  MsgConn* mc = Create();
  std::vector<uint8_t> data = MsgTestKeyRecord(kSecret, kKey);
  MsgCipher server;
  // Keyed with the key the record carries, so its stream starts where the client's receive cipher
  // will.
  MsgCipherInit(&server, 20, kKey);
  // The wire form packs the values 1 to 5 into 1, 2, 3, 4 and 2 bytes after a two-byte id, 14
  // bytes in all. The parsed record holds each one as 32 bits.
  auto plain = MsgWire().U16(MSGTEST_INTS).U8(1).U16(2).U8(3).U8(0).U8(0).U32(4).U16(5).bytes;
  std::vector<uint8_t> enciphered(plain.size());
  MsgCipherProcess(&server, uint32_t(plain.size()), plain.data(), enciphered.data());
  // The read is 22 record bytes plus 14 enciphered ones. The handshake loop has to stop at offset
  // 22 and leave the remainder to the cipher.
  data.insert(data.end(), enciphered.begin(), enciphered.end());
  EXPECT_EQ(MsgConnReceive(mc, data.data(), uint32_t(data.size()), 0), 1u);
  EXPECT_EQ(MsgConnGetMode(mc), MSGCONN_MODE_ENCRYPTED);
  EXPECT_EQ(s_codes, std::vector<uint32_t>{0});
  ASSERT_EQ(MsgTestReceived().size(), 1u);
  EXPECT_EQ(MsgTestReceived()[0].bytes,
            MsgRecord().U32(MSGTEST_INTS).U32(1).U32(2).U32(3).U32(4).U32(5).bytes);
  MsgConnDestroy(mc, 0, 0);
}

TEST_F(MsgKey, AHandshakeRecordSplitAnywhereIsReassembled) {
  std::vector<uint8_t> data = MsgTestKeyRecord(kSecret, kKey);
  MsgCipher server;
  MsgCipherInit(&server, 20, kKey);
  auto plain = MsgWire().U16(MSGTEST_EMPTY).bytes;
  std::vector<uint8_t> enciphered(plain.size());
  MsgCipherProcess(&server, uint32_t(plain.size()), plain.data(), enciphered.data());
  data.insert(data.end(), enciphered.begin(), enciphered.end());
  // The data is a 22-byte key record and a two-byte message, so cut runs from 0 to 24. A cut of 1
  // splits the header, 22 falls between record and message, and 23 splits the message id. The two
  // end values make one of the reads empty, which must still succeed.
  for (size_t cut = 0; cut <= data.size(); ++cut) {
    MsgTestReceived().clear();
    s_codes.clear();
    // A fresh connection per cut, since keying cannot be repeated on one already in encrypted
    // mode.
    MsgConn* mc = Create();
    EXPECT_EQ(MsgConnReceive(mc, data.data(), uint32_t(cut), 0), 1u) << cut;
    EXPECT_EQ(MsgConnReceive(mc, data.data() + cut, uint32_t(data.size() - cut), 0), 1u) << cut;
    EXPECT_EQ(s_codes, std::vector<uint32_t>{0}) << cut;
    EXPECT_EQ(MsgTestReceived().size(), 1u) << cut;
    MsgConnDestroy(mc, 0, 0);
  }
  // One byte at a time.
  MsgConn* mc = Create();
  // Also covers a header that arrives in two reads and a payload gathered over twenty more.
  for (uint8_t byte : data) EXPECT_EQ(MsgConnReceive(mc, &byte, 1, 0), 1u);
  EXPECT_EQ(MsgConnGetMode(mc), MSGCONN_MODE_ENCRYPTED);
  MsgConnDestroy(mc, 0, 0);
}

TEST_F(MsgKey, BadHandshakeRecordsEndReceivingWithoutKeying) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // Codes the callback should have seen; empty where the record is refused before reaching it.
    std::vector<uint32_t> codes;
    const char* log;
  };
  std::vector<uint8_t> key21 = MsgTestKeyRecord(kSecret, kKey);
  // The length byte and the actual size are changed together. The record is then complete and gets
  // refused for its length, instead of waiting for more bytes.
  key21[1] = 21;
  key21.pop_back();
  std::vector<uint8_t> key23 = MsgTestKeyRecord(kSecret, kKey);
  key23[1] = 23;
  key23.push_back(0);
  // Status codes are little-endian: 0x39, 0x30, 0, 0 is 0x3039, or 12345. Three payload bytes are
  // too few for a code, while bytes after the fourth are ignored.
  const Case cases[] = {
      {"key record of 21", key21, {}, "key record of 21 bytes"},
      {"key record of 23", key23, {}, "key record of 23 bytes"},
      {"status of 5", {2, 5, 1, 2, 3}, {}, "status record of 5 bytes"},
      {"status of 6", {2, 6, 0x39, 0x30, 0, 0}, {12345}, "status 12345"},
      {"status of 8", {2, 8, 7, 0, 0, 0, 9, 9}, {7}, "status 7"},
      {"client record", {0, 2}, {}, "handshake record of type 0"},
      {"type 3", {3, 2}, {}, "handshake record of type 3"},
      {"length 0", {1, 0}, {}, "handshake record of length 0"},
      {"length 1", {1, 1}, {}, "handshake record of length 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_codes.clear();
    LogCapture log;
    MsgConn* mc = Create();
    EXPECT_EQ(MsgConnReceive(mc, c.bytes.data(), uint32_t(c.bytes.size()), 0), 0u);
    // A refused record must leave the connection unkeyed.
    EXPECT_EQ(MsgConnGetMode(mc), MSGCONN_MODE_HANDSHAKE);
    EXPECT_EQ(s_codes, c.codes);
    EXPECT_NE(log.Text().find(c.log), std::string::npos) << log.Text();
    auto good = MsgTestKeyRecord(kSecret, kKey);
    EXPECT_EQ(MsgConnReceive(mc, good.data(), uint32_t(good.size()), 0), 0u);  // stays off
    MsgConnDestroy(mc, 0, 0);
  }

  // A callback that refuses ends receiving after keying.
  s_codes.clear();
  MsgConn* mc = Create();
  auto good = MsgTestKeyRecord(kSecret, kKey);
  // The parameter 1 makes Callback return 0. The mode is encrypted all the same, because the key
  // is installed before the callback runs.
  EXPECT_EQ(MsgConnReceive(mc, good.data(), uint32_t(good.size()), 1), 0u);
  EXPECT_EQ(MsgConnGetMode(mc), MSGCONN_MODE_ENCRYPTED);
  MsgConnDestroy(mc, 0, 0);

  // A second key record is enciphered data, not a record.
  mc = Create();
  ASSERT_EQ(MsgConnReceive(mc, good.data(), uint32_t(good.size()), 0), 1u);
  // The same bytes now pass through the receive cipher, and what comes out is not accepted as a
  // message.
  EXPECT_EQ(MsgConnReceive(mc, good.data(), uint32_t(good.size()), 0), 0u);
  // One code comes from the connection whose callback refused and one from this connection. The
  // repeated record adds none.
  EXPECT_EQ(s_codes, (std::vector<uint32_t>{0, 0}));
  MsgConnDestroy(mc, 0, 0);
}

TEST_F(MsgKey, ParameterBlocksAndFoldConstantsFromTheSettingsAreValidated) {
  MsgKeyParamBlock inUse = MsgGetKeyParams();
  EXPECT_EQ(inUse.bytes, MSG_KEY_PARAM_BYTES);
  // Relies on the defaults being in use on entry, which is why this test resets the block before
  // it ends.
  EXPECT_EQ(0, memcmp(inUse.data, MsgGetDefaultKeyParams(), inUse.bytes));

  const uint8_t* good = MsgTestServerParams().params;
  using Block = std::vector<uint8_t>;
  // Offsets are bytes into the block: 4 is the generator, 8 to 71 is P and 72 to 135 is S, with
  // the lowest byte first.
  auto setWord = [](Block& b, int offset, uint32_t v) { memcpy(b.data() + offset, &v, 4); };
  // P - 1 of the test block, into S.
  auto sIsPMinus = [](Block& b, uint8_t minus) {
    memcpy(b.data() + 72, b.data() + 8, 64);
    // Subtracting 1 gives 0xCE and 2 gives 0xCD, so the other 63 bytes can stay as copied from P.
    b[72] = uint8_t(b[72] - minus);  // the low byte of P is 0xCF: no borrow
  };
  struct Case {
    const char* name;
    uint32_t bytes;
    std::function<void(Block&)> change;
    // Text expected in the log. It ties each refusal to the check that was meant to catch it.
    const char* log;
  };
  // Each entry breaks one property of a good block. b[8] holds the lowest bit of P and b[71] its
  // highest, so clearing those makes P even or shorter than 512 bits.
  const Case cases[] = {
      {"short", 135, [](Block&) {}, "size of a 135-byte block"},
      {"long", 137, [](Block&) {}, "size of a 137-byte block"},
      {"version", 136, [](Block& b) { b[0] ^= 3; }, "version"},
      {"generator 0", 136, [&](Block& b) { setWord(b, 4, 0); }, "generator"},
      {"generator 1", 136, [&](Block& b) { setWord(b, 4, 1); }, "generator"},
      {"prime 0", 136, [](Block& b) { std::fill(b.begin() + 8, b.begin() + 72, 0); }, "prime"},
      {"prime 1", 136,
       [&](Block& b) {
         std::fill(b.begin() + 8, b.begin() + 72, 0);
         b[8] = 1;
       },
       "prime"},
      {"prime even", 136, [](Block& b) { b[8] &= 0xFE; }, "prime"},
      {"prime short of 512 bits", 136, [](Block& b) { b[71] &= 0x7F; }, "prime"},
      {"public 0", 136, [](Block& b) { std::fill(b.begin() + 72, b.begin() + 136, 0); },
       "public value"},
      {"public 1", 136,
       [](Block& b) {
         std::fill(b.begin() + 72, b.begin() + 136, 0);
         b[72] = 1;
       },
       "public value"},
      {"public P - 1", 136, [&](Block& b) { sIsPMinus(b, 1); }, "public value"},
      {"public P", 136, [&](Block& b) { sIsPMinus(b, 0); }, "public value"},
      {"public above P", 136, [](Block& b) { std::fill(b.begin() + 72, b.begin() + 136, 0xFF); },
       "public value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block block(good, good + MSG_KEY_PARAM_BYTES);
    c.change(block);
    // Room for the 137-byte case, so the size passed never exceeds the buffer.
    block.resize(140, 0);
    LogCapture log;
    EXPECT_FALSE(MsgSetKeyParams(c.bytes, block.data()));
    EXPECT_NE(log.Text().find(c.log), std::string::npos) << log.Text();
    // A refused block must leave the defaults in use, checked after each case.
    EXPECT_EQ(0, memcmp(MsgGetKeyParams().data, MsgGetDefaultKeyParams(), 136));
  }
  // The edges that are still sound groups: S = 2 and S = P - 2, g = 2.
  for (uint8_t edge : {0, 2}) {
    // An edge of 0 stands for S = 2, the smallest value accepted, and an edge of 2 for S = P - 2,
    // the largest.
    Block block(good, good + MSG_KEY_PARAM_BYTES);
    setWord(block, 4, 2);
    if (edge) {
      sIsPMinus(block, edge);
    } else {
      std::fill(block.begin() + 72, block.end(), 0);
      block[72] = 2;
    }
    EXPECT_TRUE(MsgSetKeyParams(MSG_KEY_PARAM_BYTES, block.data())) << int(edge);
  }
  EXPECT_TRUE(MsgSetKeyParams(MSG_KEY_PARAM_BYTES, MsgGetDefaultKeyParams()));
  EXPECT_TRUE(MsgSetKeyParams(MSG_KEY_PARAM_BYTES, good));
  MsgKeyParamBlock copy = MsgGetKeyParams();
  EXPECT_EQ(0, memcmp(copy.data, good, 136));
  // A right size with a null pointer is refused as well, before anything is copied.
  EXPECT_FALSE(MsgSetKeyParams(MSG_KEY_PARAM_BYTES, nullptr));
  EXPECT_EQ(0, memcmp(MsgGetKeyParams().data, good, 136));  // the block in use stays
  MsgResetKeyParams();
  EXPECT_EQ(0, memcmp(MsgGetKeyParams().data, MsgGetDefaultKeyParams(), 136));
  // The copy handed out earlier is the caller's own: replacing the block leaves it.
  EXPECT_EQ(0, memcmp(copy.data, good, 136));

  // SetUp installed the tests' own constants. Going back to the defaults first gives the final
  // comparison a known set to find unchanged.
  MsgResetFoldConstants();
  MsgFoldConstants zero{};
  LogCapture log;
  EXPECT_FALSE(MsgSetFoldConstants(zero));
  EXPECT_NE(log.Text().find("fold constants refused"), std::string::npos);
  MsgFoldConstants now = MsgGetFoldConstants();
  EXPECT_EQ(0, memcmp(&now, &MsgFoldDefaults(), sizeof(now)));
}

// ---- A loopback server of the tests: a listening socket and a thread that
// speaks the server's side (the key record, then the connection cipher).

// The client: the socket's notifications drive the message connection.
struct Client {
  // Notify holds this while it changes the members below, and the test body takes it before
  // reading them or sending.
  std::mutex lock;
  std::condition_variable changed;
  MsgConn* mc = nullptr;
  ExeSocket* socket = nullptr;
  bool disconnected = false;
  bool receiveEnded = false;
  std::vector<uint32_t> codes;

  static uint32_t OnCode(uintptr_t param, uint32_t code) {
    // Takes no lock: it runs inside MsgConnReceive, called from Notify, which already holds the
    // mutex. Locking it again would deadlock.
    reinterpret_cast<Client*>(param)->codes.push_back(code);
    return 1;
  }
  static uint32_t Notify(ExeSocket* socket, unsigned code, void* record, uintptr_t* userWord) {
    Client* client;
    // The socket's user word is not set until the connected notification stores the client there,
    // so these two codes find it in the connect record.
    if (code == SOCKET_NOTIFY_FAILED || code == SOCKET_NOTIFY_CONNECTED)
      client = reinterpret_cast<Client*>(static_cast<ExeSocketConnectRecord*>(record)->userValue);
    else
      client = reinterpret_cast<Client*>(*userWord);
    std::lock_guard<std::mutex> guard(client->lock);
    uint32_t result = 1;
    if (code == SOCKET_NOTIFY_CONNECTED) {
      *userWord = reinterpret_cast<uintptr_t>(client);
      client->socket = socket;
      // No secret is passed, so the handshake draws a random one and the server has to work from
      // the public value it is sent.
      client->mc = MsgConnCreate(socket, MSGTEST_PROTOCOL, OnCode, MSG_KEY_PARAM_BYTES,
                                 MsgTestServerParams().params, 0, nullptr);
    } else if (code == SOCKET_NOTIFY_RECEIVED) {
      auto* data = static_cast<ExeSocketDataRecord*>(record);
      // Takes the whole read whatever the outcome. The connection gathers split handshake records
      // itself, so nothing needs to be offered again.
      data->consumed = data->bytes;
      if (!MsgConnReceive(client->mc, data->data, data->bytes, reinterpret_cast<uintptr_t>(client))) {
        client->receiveEnded = true;
        // Passes the refusal on to the socket layer as the notification's result.
        result = 0;
      }
    } else if (code == SOCKET_NOTIFY_DISCONNECTED) {
      client->disconnected = true;
    }
    // Wakes the waiting test after each notification; WaitFor then checks its predicate again.
    client->changed.notify_all();
    return result;
  }
  // The predicate runs with the mutex held, so it may read the members directly. After ten seconds
  // the result is false, and the test fails instead of hanging.
  template <typename F>
  bool WaitFor(F predicate) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), predicate);
  }
};

TEST_F(MsgKey, ALoopbackServerExchangesMessagesBothWaysAndEndsWithAStatus) {
  Listener listener;
  Client client;
  auto examples = MsgTestExamples();
  // The examples' wire forms end to end: both what the server sends and what it expects back.
  std::vector<uint8_t> allWire;
  for (auto& e : examples) allWire.insert(allWire.end(), e.wire.bytes.begin(), e.wire.bytes.end());

  std::vector<uint8_t> fromClient;
  // ASSERT_ inside the lambda leaves just the lambda, so a failure here ends the server thread and
  // the test body goes on.
  std::thread server([&] {
    int fd = listener.Accept();
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> header = ReadExactly(fd, 2);
    ASSERT_EQ(header.size(), 2u);
    EXPECT_EQ(header[0], MSGCONN_RECORD_PUBLIC);
    ASSERT_GT(header[1], 2);
    // The length byte includes the two header bytes already read, so 66 leaves 64 to read.
    std::vector<uint8_t> clientPublic = ReadExactly(fd, header[1] - 2u);
    uint8_t nonce[20], key[20];
    // Twenty different nonzero bytes from 1 to 248, so a missing or misplaced XOR with the nonce
    // would give a wrong key.
    for (int k = 0; k < 20; ++k) nonce[k] = uint8_t(k * 13 + 1);
    MsgTestServerKey(clientPublic.data(), uint32_t(clientPublic.size()), nonce, key);
    MsgCipher toClient, decipher;
    MsgCipherInit(&toClient, 20, key);
    // Copied before either is used, because the client also starts both directions from one state.
    decipher = toClient;
    // The key record and every example message in one write.
    std::vector<uint8_t> reply = {MSGCONN_RECORD_KEY, 22};
    reply.insert(reply.end(), nonce, nonce + 20);
    std::vector<uint8_t> enciphered(allWire.size());
    MsgCipherProcess(&toClient, uint32_t(allWire.size()), allWire.data(), enciphered.data());
    reply.insert(reply.end(), enciphered.begin(), enciphered.end());
    // Key record and messages leave in a single write, so the client may find them in the same
    // read.
    SendAll(fd, reply);
    // The client answers with the same messages.
    fromClient = ReadExactly(fd, allWire.size());
    MsgCipherProcess(&decipher, uint32_t(fromClient.size()), fromClient.data(), fromClient.data());
    close(fd);
  });

  uint32_t key = 0;
  ExeSocketConnect(&key, &listener.address, &Client::Notify, 0, reinterpret_cast<uintptr_t>(&client),
                   nullptr, 0, 0, 0, 65535, 65535);
  // Waits until the last example has been parsed, which needs both the key agreement and the
  // receive cipher to have worked.
  ASSERT_TRUE(client.WaitFor([&] { return MsgTestReceived().size() == examples.size(); }));
  {
    std::lock_guard<std::mutex> guard(client.lock);
    EXPECT_EQ(client.codes, std::vector<uint32_t>{0});
    for (size_t n = 0; n < examples.size(); ++n)
      EXPECT_EQ(MsgTestReceived()[n].bytes, MsgTestNormalize(examples[n].record.bytes.data()));
    for (auto& e : examples) {
      // Odd ids are sent as a record and even ids as an argument list, so both ways of sending
      // have to produce the same wire bytes.
      if (e.id % 2)
        MsgConnSend(client.mc, uint32_t(e.record.bytes.size()), e.record.bytes.data());
      else
        MsgConnSendArgs(client.mc, e.args.data(), uint32_t(e.args.size()));
    }
    // The server is waiting for the full byte count, so anything still held back has to go out
    // before the join.
    MsgConnFlushIfPending(client.mc);
  }
  // fromClient is written by the server thread, so it may be read only after the join.
  server.join();
  EXPECT_EQ(fromClient, allWire);
  // The server closed its end. Waiting for the notification first means the client object is no
  // longer needed by Notify when the socket is deleted.
  ASSERT_TRUE(client.WaitFor([&] { return client.disconnected; }));
  ExeSocketDelete(client.socket);
  MsgConnDestroy(client.mc, 0, 0);
}

TEST_F(MsgKey, AStatusRecordFromTheServerEndsTheConnectionWithItsCode) {
  Listener listener;
  Client client;
  std::thread server([&] {
    int fd = listener.Accept();
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> header = ReadExactly(fd, 2);
    ASSERT_EQ(header.size(), 2u);
    // Drains the client's public record; otherwise the recv below would return one of its bytes
    // instead of the end of the stream.
    ReadExactly(fd, header[1] - 2u);
    SendAll(fd, {MSGCONN_RECORD_STATUS, 6, 0x11, 0x22, 0x33, 0x44});
    // The client shuts the connection down: the read sees its end.
    uint8_t byte;
    pollfd p{fd, POLLIN, 0};
    // Waits up to ten seconds for the client to act. A recv of 0 then means the client closed its
    // side without sending anything more.
    poll(&p, 1, 10000);
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);
  });
  uint32_t key = 0;
  ExeSocketConnect(&key, &listener.address, &Client::Notify, 0, reinterpret_cast<uintptr_t>(&client),
                   nullptr, 0, 0, 0, 65535, 65535);
  // Both flags are needed: receiving ended because of the status record, and the socket then
  // reported the disconnect.
  ASSERT_TRUE(client.WaitFor([&] { return client.receiveEnded && client.disconnected; }));
  server.join();
  // The four bytes 0x11, 0x22, 0x33, 0x44 are read lowest first. A single code also shows that no
  // key record was reported before it.
  EXPECT_EQ(client.codes, std::vector<uint32_t>{0x44332211});
  ExeSocketDelete(client.socket);
  MsgConnDestroy(client.mc, 0, 0);
}

}  // namespace
