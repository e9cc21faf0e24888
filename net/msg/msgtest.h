// The message layer's test protocol and helpers, shared by the tests, the fuzz
// targets and the benchmark: a channel whose definitions cover every field type,
// structs with variable blocks and strings, and a message longer than the send
// buffer; a parameter block whose server side the tests hold; a mirror of the
// server's cipher; and a writer of wire bytes by hand.
#pragma once

#include <string>
#include <vector>

#include "base/rtl/types.h"
#include "net/msg/msgconn.h"

constexpr uint32_t MSGTEST_PROTOCOL = 0x35;

// Message ids of the test protocol (the same definitions in both tables).
enum : uint32_t {
  MSGTEST_EMPTY = 0,
  MSGTEST_WORDS = 1,   // dword, vec1, vec2, vec3
  MSGTEST_INTS = 2,    // integers of 1..4 bytes, one of the alternate type
  MSGTEST_BLOCKS = 3,  // 16-byte block, 3-byte alternate block
  MSGTEST_VAR = 4,     // up to 128 words; up to 10 bytes (alternate types)
  MSGTEST_STRINGS = 5, // capacity 20, capacity 256
  MSGTEST_TABLE = 6,   // word, up to 64 items of {word, string 20}
  MSGTEST_MIXED = 7,   // byte, up to 8 items of {u16, up to 16 u16 values, string 8}
  MSGTEST_LARGE = 9,   // three 512-byte blocks and a word: longer than the send buffer
  MSGTEST_IDS = 10,
};
const uint32_t* MsgTestDef(uint32_t id, uint32_t* words);

// Registers the test protocol (idempotent); handlers append to MsgTestReceived.
void MsgTestRegister();

struct MsgTestRecord {
  uint32_t id;
  std::vector<uint8_t> bytes;  // the record with insignificant bytes zeroed
};
// The received records, in order, and how many the handler should accept before
// it returns 0 (~0u: all).
std::vector<MsgTestRecord>& MsgTestReceived();
extern uint32_t g_msgTestAccept;
// Called by the handlers after recording a message (id, the receive's param).
extern void (*g_msgTestOnMessage)(uint32_t id, uintptr_t param);

// A record's significant bytes (variable blocks past their count and strings past
// their terminator zeroed), as long as the record's used part.
std::vector<uint8_t> MsgTestNormalize(const void* record);

// The tests' parameter block, with the server's private value, and fold
// constants different from the defaults.
struct MsgTestServer {
  uint8_t params[MSG_KEY_PARAM_BYTES];
  uint8_t privateValue[32];
};
const MsgTestServer& MsgTestServerParams();
MsgFoldConstants MsgTestFold();

// The server's side of the key agreement: from the client's record payload (its
// public value) and the server's 20 key bytes, the connection key.
void MsgTestServerKey(const uint8_t* clientPublic, uint32_t publicBytes, const uint8_t nonce[20],
                      uint8_t key[20]);
// The key record that gives the connection created with this secret (and the
// test block) the key.
std::vector<uint8_t> MsgTestKeyRecord(const uint8_t secret[20], const uint8_t key[20]);

// Creates a connection of the test protocol without socket, keyed with key
// through a key record; *serverCipher (if given) is the server's mirror state.
MsgConn* MsgTestKeyedConn(const uint8_t key[20], MsgCipher* serverCipher);

// Wire bytes by hand.
struct MsgWire {
  std::vector<uint8_t> bytes;
  MsgWire& U8(uint32_t v) { bytes.push_back(uint8_t(v)); return *this; }
  MsgWire& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  MsgWire& U32(uint32_t v) { return U16(v).U16(v >> 16); }
  MsgWire& Data(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
    return *this;
  }
  MsgWire& Str(const std::u16string& s) {
    U16(uint32_t(s.size()));
    for (char16_t c : s) U16(c);
    return *this;
  }
};

// A packed record by hand (4-byte units, little-endian).
struct MsgRecord {
  std::vector<uint8_t> bytes;
  MsgRecord& U32(uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(v >> (8 * k)));
    return *this;
  }
  MsgRecord& Data(const void* data, size_t n, size_t room) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
    bytes.insert(bytes.end(), room - n, 0);
    return *this;
  }
  MsgRecord& Str(const std::u16string& s, size_t capacity) {
    for (char16_t c : s) bytes.push_back(uint8_t(c)), bytes.push_back(uint8_t(c >> 8));
    bytes.insert(bytes.end(), 2 * (capacity - s.size()), 0);
    return *this;
  }
  MsgRecord& Zero(size_t n) {
    bytes.insert(bytes.end(), n, 0);
    return *this;
  }
};

// One example of every test message: its packed record, its argument slots
// (pointing into storage owned by the example) and its wire bytes.
struct MsgTestExample {
  uint32_t id;
  MsgRecord record;
  std::vector<uintptr_t> args;
  MsgWire wire;
  std::vector<std::vector<uint8_t>> storage;  // heap blocks: args stay valid when moved
};
std::vector<MsgTestExample> MsgTestExamples();
