/*
 * Defines a small protocol on the message channel layer and what is needed to check it from both
 * ends. Registered handlers reduce an incoming record to its significant bytes and append it to
 * one shared list, while two globals set the verdict and an extra hook. The key helpers play the
 * server's half of a Diffie-Hellman exchange with a fixed private value, so a connection can be
 * keyed without a network. The examples state a message as packed record, argument slots and wire
 * bytes; all three must match the definition tables, so changing a definition means changing its
 * example.
 */
#include "net/msg/msgtest.h"

#include <cstring>

#include "base/crypt/bignum.h"
#include "base/rtl/endian.h"
#include "net/msg/msgchannel.h"

namespace {

// The first word of a definition is its message id and the field words follow, which is why walks
// over a definition start at index 1.
constexpr uint32_t kEmpty[] = {MSGTEST_EMPTY};
constexpr uint32_t kWords[] = {MSGTEST_WORDS, 0x400, 0x01, 0x12, 0x23};
constexpr uint32_t kInts[] = {MSGTEST_INTS, 0x104, 0x204, 0x304, 0x404, 0x208};
constexpr uint32_t kBlocks[] = {MSGTEST_BLOCKS, 0x1005, 0x309};
constexpr uint32_t kVar[] = {MSGTEST_VAR, 0x802b, 0x6, 0xA0B, 0xA};
constexpr uint32_t kStrings[] = {MSGTEST_STRINGS, 0x1417, 0x10017};
constexpr uint32_t kTable[] = {MSGTEST_TABLE, 0x404, 0x400C, 0x404, 0x1417};
constexpr uint32_t kMixed[] = {MSGTEST_MIXED, 0x104, 0x80C, 0x204, 0x101B, 0x6, 0x817};
constexpr uint32_t kLarge[] = {MSGTEST_LARGE, 0x20005, 0x20009, 0x20005, 0x404};

// The structs that map these records: 4-byte units, sizes checked against the
// definitions.
struct TableItem {
  uint32_t value;
  wchar name[20];
};
struct TableRecord {
  uint32_t id;
  uint32_t header;
  uint32_t count;
  TableItem items[64];
};
// An item takes 4 + 20 x 2 = 44 bytes, so the record is 12 + 64 x 44 = 2828. The zero fill in
// MsgTestExamples depends on the same item size.
static_assert(MsgDefGetSendBytes(kTable) == sizeof(TableRecord));
static_assert(MsgDefGetSendBytes(kTable) == 2828);
struct MixedItem {
  uint32_t small;
  uint32_t valueCount;
  uint16_t values[16];
  wchar label[8];
};
struct MixedRecord {
  uint32_t id;
  uint32_t tag;
  uint32_t count;
  MixedItem items[8];
};
// An item takes 4 + 4 + 32 + 16 = 56 bytes, the record 12 + 8 x 56 = 460.
static_assert(MsgDefGetSendBytes(kMixed) == sizeof(MixedRecord));

struct Def {
  const uint32_t* words;
  uint32_t count;
};
template <size_t N>
constexpr Def D(const uint32_t (&w)[N]) {
  return {w, uint32_t(N)};
}
// Indexed by message id, so the order must follow the ids. The empty entry for id 8 keeps id 9 in
// its place; lookup and registration pass over it by its zero count.
const Def kDefs[MSGTEST_IDS] = {D(kEmpty), D(kWords), D(kInts),  D(kBlocks), D(kVar),
                                D(kStrings), D(kTable), D(kMixed), {nullptr, 0}, D(kLarge)};

// The record is logged before the verdict, so a refused message still appears in the list. The
// hook runs before g_msgTestAccept is read and can change the verdict on the current message.
// Starting from 2, two messages return 1 and later ones 0; ~0u is not counted down.
uint32_t Handler(const void* record, uintptr_t param) {
  uint32_t id;
  memcpy(&id, record, 4);
  MsgTestReceived().push_back({id, MsgTestNormalize(record)});
  if (g_msgTestOnMessage) g_msgTestOnMessage(id, param);
  if (g_msgTestAccept == 0) return 0;
  if (g_msgTestAccept != ~0u) --g_msgTestAccept;
  return 1;
}


void AddU16s(std::vector<uint8_t>* out, const std::u16string& s) {
  for (char16_t c : s) out->push_back(uint8_t(c)), out->push_back(uint8_t(c >> 8));
}

}  // namespace

uint32_t g_msgTestAccept = ~0u;
void (*g_msgTestOnMessage)(uint32_t id, uintptr_t param) = nullptr;

std::vector<MsgTestRecord>& MsgTestReceived() {
  static std::vector<MsgTestRecord> received;
  return received;
}

// For an id out of range or without a definition the result is null and *words is left unwritten.
const uint32_t* MsgTestDef(uint32_t id, uint32_t* words) {
  if (id >= MSGTEST_IDS || !kDefs[id].count) return nullptr;
  *words = kDefs[id].count;
  return kDefs[id].words;
}

void MsgTestRegister() {
  // The initializer of a function-local static runs once, even with several threads arriving
  // together, so repeated calls do not register the channel again.
  static bool registered = [] {
    MsgSendRow send[MSGTEST_IDS];
    MsgRecvRow recv[MSGTEST_IDS];
    unsigned n = 0;
    for (const Def& def : kDefs) {
      if (!def.count) continue;
      send[n] = {def.words, def.count};
      recv[n] = {def.words, def.count, &Handler};
      ++n;
    }
    MsgChannelRegister(MSGTEST_PROTOCOL, nullptr, send, n, recv, n);
    return true;
  }();
  (void)registered;
}

// Walks definition and record in step: field indexes the definition words, pos is the byte offset
// in the record. pos moves by a field's full room even where less of it is significant. The words
// after a struct field are all taken as its item, so a struct has to come last and cannot nest. An
// unknown id yields just the four id bytes.
std::vector<uint8_t> MsgTestNormalize(const void* recordData) {
  const uint8_t* record = static_cast<const uint8_t*>(recordData);
  uint32_t words = 0;
  const uint32_t* def = MsgTestDef(LoadU32(record), &words);
  std::vector<uint8_t> out(record, record + 4);
  if (!def) return out;
  uint32_t pos = 4, varBytes = 0, structFirst = 0, itemsLeft = 0;
  for (uint32_t field = 1;; ++field) {
    // Reached at the end of the definition, once per item. With three items itemsLeft is 2 during
    // the first, then 1, then 0, and the next arrival ends the walk. Unused items are not copied.
    if (field >= words) {
      if (!itemsLeft) break;
      --itemsLeft;
      field = structFirst;
    }
    uint32_t w = def[field], c = MSG_FIELD_COUNT_GET(w);
    size_t at = out.size();
    switch (MSG_FIELD_TYPE_GET(w)) {
      case MSG_FIELD_VARCOUNT:
        // The count is in elements and the shift turns it into bytes: 3 dwords give 12 bytes to
        // keep, and the resize below zero-fills the rest of the 512-byte room. Count and block are
        // two definition words, both consumed here.
        varBytes = LoadU32(record + pos) << MSG_FIELD_INDEX_GET(w);
        out.insert(out.end(), record + pos, record + pos + 4);
        pos += 4;
        out.insert(out.end(), record + pos, record + pos + varBytes);
        out.resize(at + 4 + (c << MSG_FIELD_INDEX_GET(w)), 0);
        pos += c << MSG_FIELD_INDEX_GET(w);
        ++field;  // the block
        break;
      case MSG_FIELD_STRING: {
        // Both bytes of a unit must be zero to end the string; without a terminator the scan stops
        // at the capacity.
        uint32_t len = 0;
        while (len < c && (record[pos + 2 * len] || record[pos + 2 * len + 1])) ++len;
        out.insert(out.end(), record + pos, record + pos + 2 * len);
        out.resize(at + 2 * c, 0);
        pos += 2 * c;
        break;
      }
      case MSG_FIELD_STRUCT:
        itemsLeft = LoadU32(record + pos);
        out.insert(out.end(), record + pos, record + pos + 4);
        pos += 4;
        structFirst = field + 1;
        // With no items, jumping past the definition ends the walk. Otherwise the first item is
        // deducted now, because the loop runs straight into it.
        if (!itemsLeft) field = words;
        else --itemsLeft;
        break;
      default: {
        // Integers fill four record bytes whatever their width on the wire. Data blocks are not
        // padded: the MSGTEST_BLOCKS record ends at 4 + 16 + 3 = 23 bytes.
        uint32_t size = 4;
        uint32_t type = MSG_FIELD_TYPE_GET(w);
        if (type == MSG_FIELD_VEC2) size = 8;
        if (type == MSG_FIELD_VEC3) size = 12;
        if (type == MSG_FIELD_DATA || type == MSG_FIELD_DATA_ALT) size = c;
        out.insert(out.end(), record + pos, record + pos + size);
        pos += size;
      }
    }
  }
  return out;
}

const MsgTestServer& MsgTestServerParams() {
  static MsgTestServer server = [] {
    // Zeroed first, so that if S comes out shorter than the prime, the bytes after it are zero.
    MsgTestServer s{};
    // A 512-bit prime of the tests, generator 5, private value y, S = 5^y mod P.
    static const uint32_t prime[16] = {
        0x225919CF, 0x62E13347, 0x5C1037BF, 0x0F593B8F, 0xF3AAC25F, 0xF387C121, 0x62A0AA7F,
        0x86CBAF86, 0x3558361A, 0x1E5AE2B7, 0x5641BA7C, 0x42F3565F, 0x89426E46, 0xE354DB7A,
        0x3055F3B1, 0xDEF64C1C};
    uint32_t version = 1, generator = 5;
    // Layout of the block: version at 0, generator at 4, prime at 8, S at 72. MsgTestServerKey
    // reads the prime back from offset 8.
    memcpy(s.params, &version, 4);
    memcpy(s.params + 4, &generator, 4);
    memcpy(s.params + 8, prime, 64);
    for (int k = 0; k < 32; ++k) s.privateValue[k] = uint8_t(0x3B + 29 * k);
    CBigNum p(64, prime), g(generator), y(32, s.privateValue), S;
    S.PowMod(g, y, p);
    uint32_t bytes;
    const void* data = S.GetData(&bytes);
    memcpy(s.params + 72, data, bytes);
    return s;
  }();
  return server;
}

MsgFoldConstants MsgTestFold() {
  return {{0x01234567, 0x89ABCDEF, 0x0F1E2D3C, 0x4B5A6978, 0x87969594, 0xA3B2C1D0, 0x13579BDF},
          {0x2468ACE0, 0xFDB97531, 0x0C0FFEE0}};
}

// Raising the client's public value to y gives the number the client gets from S, since (5^a)^y =
// (5^y)^a mod P. Its first 20 bytes, taken as zero past its end, are XORed with the nonce.
void MsgTestServerKey(const uint8_t* clientPublic, uint32_t publicBytes, const uint8_t nonce[20],
                      uint8_t key[20]) {
  const MsgTestServer& server = MsgTestServerParams();
  CBigNum a(publicBytes, clientPublic), y(32, server.privateValue), p(64, server.params + 8), shared;
  shared.PowMod(a, y, p);
  uint32_t bytes;
  const uint8_t* data = static_cast<const uint8_t*>(shared.GetData(&bytes));
  for (int k = 0; k < 20; ++k) key[k] = uint8_t((uint32_t(k) < bytes ? data[k] : 0) ^ nonce[k]);
}

// Computes the shared value from the client's side and masks the key with it; XOR with the same
// shared bytes gives the key back. The length byte 22 counts the two header bytes and the 20
// masked ones.
std::vector<uint8_t> MsgTestKeyRecord(const uint8_t secret[20], const uint8_t key[20]) {
  const MsgTestServer& server = MsgTestServerParams();
  CBigNum shared, pub;
  MsgKeyAgree(MSG_KEY_PARAM_BYTES, server.params, 20, secret, &shared, &pub);
  uint32_t bytes;
  const uint8_t* data = static_cast<const uint8_t*>(shared.GetData(&bytes));
  std::vector<uint8_t> record = {MSGCONN_RECORD_KEY, 22};
  for (uint32_t k = 0; k < 20; ++k) record.push_back(uint8_t((k < bytes ? data[k] : 0) ^ key[k]));
  return record;
}

namespace {
uint32_t AcceptCallback(uintptr_t, uint32_t) { return 1; }
}  // namespace

// The connection and the key record must use the same secret: otherwise their shared values differ
// and the connection's key would not match serverCipher.
MsgConn* MsgTestKeyedConn(const uint8_t key[20], MsgCipher* serverCipher) {
  MsgTestRegister();
  const uint8_t secret[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  MsgConn* mc = MsgConnCreate(nullptr, MSGTEST_PROTOCOL, AcceptCallback, MSG_KEY_PARAM_BYTES,
                              MsgTestServerParams().params, 20, secret);
  std::vector<uint8_t> record = MsgTestKeyRecord(secret, key);
  MsgConnReceive(mc, record.data(), uint32_t(record.size()), 0);
  if (serverCipher) MsgCipherInit(serverCipher, 20, key);
  return mc;
}

std::vector<MsgTestExample> MsgTestExamples() {
  std::vector<MsgTestExample> out;
  // The reference holds until the next add, which may reallocate out, so each scope below adds
  // once and finishes its example.
  auto add = [&](uint32_t id) -> MsgTestExample& {
    out.emplace_back();
    MsgTestExample& e = out.back();
    e.id = id;
    e.record.U32(id);
    e.args.push_back(id);
    e.wire.U16(id);
    return e;
  };
  // The address is that of the inner vector's heap buffer, which survives moves as storage or out
  // grows. A copied example would still point into the original's storage.
  auto block = [](MsgTestExample& e, std::vector<uint8_t> bytes) -> uintptr_t {
    e.storage.push_back(std::move(bytes));
    return reinterpret_cast<uintptr_t>(e.storage.back().data());
  };
  // The argument is zero-terminated, while the wire form carries a length and no terminator.
  auto text = [&](MsgTestExample& e, const std::u16string& s) -> uintptr_t {
    std::vector<uint8_t> bytes;
    AddU16s(&bytes, s);
    bytes.push_back(0), bytes.push_back(0);
    return block(e, std::move(bytes));
  };

  add(MSGTEST_EMPTY);
  {
    auto& e = add(MSGTEST_WORDS);
    // Vectors take one argument slot per component: 1 + 1 + 2 + 3 = 7 values.
    const uint32_t v[] = {0xDEADBEEF, 7, 0x11223344, 0x55667788, 1, 2, 0xFFFFFFFF};
    for (uint32_t x : v) e.record.U32(x), e.args.push_back(x), e.wire.U32(x);
  }
  {
    auto& e = add(MSGTEST_INTS);
    const uint32_t v[] = {0xAB, 0xBEEF, 0x123456, 0x89ABCDEF, 0x7FFF};
    const uint32_t n[] = {1, 2, 3, 4, 2};
    for (int k = 0; k < 5; ++k) {
      e.record.U32(v[k]), e.args.push_back(v[k]);
      // Only the low bytes travel, lowest first: 0x123456 in three bytes is 56 34 12.
      for (uint32_t b = 0; b < n[k]; ++b) e.wire.U8(v[k] >> (8 * b));
    }
  }
  {
    auto& e = add(MSGTEST_BLOCKS);
    std::vector<uint8_t> a(16), b = {0xC0, 0xFF, 0xEE};
    for (int k = 0; k < 16; ++k) a[k] = uint8_t(0xA0 + k);
    e.record.Data(a.data(), 16, 16).Data(b.data(), 3, 3);
    e.wire.Data(a.data(), 16).Data(b.data(), 3);
    e.args.push_back(block(e, a));
    e.args.push_back(block(e, b));
  }
  {
    auto& e = add(MSGTEST_VAR);
    std::vector<uint8_t> words(12), bytes = {9, 8, 7, 6, 5};
    for (int k = 0; k < 12; ++k) words[k] = uint8_t(k * 17);
    // The record keeps the full room of both blocks, 512 and 10 bytes; the wire carries only the
    // 12 and 5 bytes in use.
    e.record.U32(3).Data(words.data(), 12, 512).U32(5).Data(bytes.data(), 5, 10);
    e.wire.U16(3).Data(words.data(), 12).U16(5).Data(bytes.data(), 5);
    e.args.push_back(3);
    e.args.push_back(block(e, words));
    e.args.push_back(5);
    e.args.push_back(block(e, bytes));
  }
  {
    auto& e = add(MSGTEST_STRINGS);
    // 255 units plus the terminator exactly fill the capacity of 256.
    std::u16string a = u"Grüße", b(255, u'x');
    e.record.Str(a, 20).Str(b, 256);
    e.wire.Str(a).Str(b);
    e.args.push_back(text(e, a));
    e.args.push_back(text(e, b));
  }
  {
    auto& e = add(MSGTEST_TABLE);
    e.record.U32(0x42).U32(3);
    e.wire.U32(0x42).U8(3);
    e.args.push_back(0x42);
    e.args.push_back(3);
    const std::u16string names[] = {u"", u"one", std::u16string(19, u'z')};
    for (int k = 0; k < 3; ++k) {
      e.record.U32(k + 100).Str(names[k], 20);
      e.wire.U32(k + 100).Str(names[k]);
      e.args.push_back(k + 100);
      e.args.push_back(text(e, names[k]));
    }
    // The 61 unused items bring the record to its full size; the wire ends after the third.
    e.record.Zero(44 * 61);
  }
  {
    auto& e = add(MSGTEST_MIXED);
    e.record.U32(0x5A).U32(2);
    e.wire.U8(0x5A).U8(2);
    e.args.push_back(0x5A);
    e.args.push_back(2);
    for (int k = 0; k < 2; ++k) {
      std::vector<uint8_t> values;
      // The first item gets one value, the second four: 0x0100 to 0x0103, low byte first.
      for (int v = 0; v <= k * 3; ++v) values.push_back(uint8_t(v)), values.push_back(uint8_t(k));
      uint32_t count = uint32_t(values.size() / 2);
      std::u16string label = k ? u"seven.." : u"";
      e.record.U32(0x1234 + k).U32(count).Data(values.data(), values.size(), 32).Str(label, 8);
      e.wire.U16(0x1234 + k).U16(count).Data(values.data(), values.size()).Str(label);
      e.args.push_back(0x1234 + k);
      e.args.push_back(count);
      e.args.push_back(block(e, values));
      e.args.push_back(text(e, label));
    }
    e.record.Zero(56 * 6);
  }
  {
    auto& e = add(MSGTEST_LARGE);
    for (int k = 0; k < 3; ++k) {
      std::vector<uint8_t> b(512);
      // Adding k makes the three blocks differ at every position, so swapped blocks would show.
      for (int n = 0; n < 512; ++n) b[n] = uint8_t(n * 7 + k);
      e.record.Data(b.data(), 512, 512);
      e.wire.Data(b.data(), 512);
      e.args.push_back(block(e, b));
    }
    e.record.U32(0xCAFEF00D);
    e.wire.U32(0xCAFEF00D);
    e.args.push_back(0xCAFEF00D);
  }
  return out;
}
