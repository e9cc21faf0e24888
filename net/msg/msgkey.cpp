// The connection handshake: the key-agreement parameter block, the client's
// opening record, the record layer of the handshake mode, and the connection
// cipher with its key fold.
#include <cstring>
#include <mutex>

#include "base/crypt/bignum.h"
#include "base/crypt/crypt.h"
#include "base/os/socket.h"
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "net/gamelib/gmcrypt.h"
#include "net/msg/msgconn_internal.h"

namespace {


// Our own block: a 512-bit prime P, the generator 2, and a public value S = 2^y
// mod P whose private y is the server's. A deployment replaces it through the
// settings (MsgSetKeyParams), together with the fold constants.
struct KeyParams {
  // Byte offsets are 0 for the version, 4 for the generator, 8 for P and 72 for S. MsgKeyAgree
  // reads a block by those offsets and not through this struct, so the two must change together.
  uint32_t version;
  uint32_t generator;
  // Least significant word first: bit 0 of prime[0] tells odd from even, and the top bit of
  // prime[15] is bit 511.
  uint32_t prime[16];
  uint32_t serverPublic[16];
};
// 4 + 4 + 64 + 64 = 136 bytes with no padding. The memcpy calls to and from settings blocks depend
// on it.
static_assert(sizeof(KeyParams) == MSG_KEY_PARAM_BYTES);
constexpr KeyParams kDefaultParams = {
    MSG_KEY_PARAM_VERSION,
    2,
    {0x6C976BE7, 0xFFE1AB54, 0x5F33CB85, 0x86B639EE, 0x974E4214, 0xFA37A276, 0x8BEBBDC5,
     0x0851B777, 0x3719087A, 0x2E5F4209, 0x27E36438, 0x84BDD99F, 0xB652FB89, 0xD01ACAC2,
     0x8E0EC2BB, 0xEFCB95F6},
    {0xCAD6D4D5, 0xC03DF1FA, 0xE6725F75, 0xEC0D1965, 0x5C56DF93, 0x850893F7, 0x1D2E60DD,
     0xDC0EFF9F, 0x4132DD12, 0x75DB6C05, 0x80F6664E, 0x3EC49A08, 0xF4B6152F, 0x61C5BA44,
     0x60D100FA, 0x4B802EBA},
};
// The block is kept as bytes (little-endian on the wire and in the settings); the
// words above are little-endian on every platform this builds for.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// The seven words of k are added or subtracted in the fold and the three of m are used in its bit
// operations. Both ends need the same ten words, or the same key gives them different streams.
constexpr MsgFoldConstants kFoldDefaults = {
    {0x1F71248B, 0xDF7FD4C5, 0xCFFA74CF, 0x8E49E1FE, 0x5BD7910E, 0xBB98CB5C, 0x35D18D8A},
    {0x1F003597, 0xDFF3114E, 0x190A9E07},
};

// Guards s_params and s_fold. Readers copy them out under the lock, so nobody sees a half-replaced
// block.
constinit std::mutex s_settingsLock;
constinit KeyParams s_params = kDefaultParams;
constinit MsgFoldConstants s_fold = kFoldDefaults;

bool AllZero(const void* data, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t n = 0; n < bytes; ++n)
    if (p[n]) return false;
  return true;
}

// ---- The handshake records

uint32_t MsgConnOnKeyRecord(MsgConn* mc, uintptr_t param, const uint8_t* record) {
  // The length byte counts the type byte and itself, so a key record is exactly 2 + 20 = 22 bytes.
  if (mc->mode != MSGCONN_MODE_HANDSHAKE || record[1] != 2 + MSGCONN_SECRET_BYTES) {
    LogMsgA(2, "Message connection %u: key record of %u bytes", mc->protocolId,
            unsigned(record[1]));
    return 0;
  }
  uint8_t key[MSGCONN_SECRET_BYTES];
  // The server sends its key XORed with the shared secret, so the same XOR here recovers it.
  for (uint32_t k = 0; k < MSGCONN_SECRET_BYTES; ++k) key[k] = mc->secret[k] ^ record[2 + k];
  // Leaving handshake mode is what stops the loop in MsgConnReceiveRecords. It happens before the
  // callback, which therefore already finds the connection keyed even if it refuses.
  mc->mode = MSGCONN_MODE_ENCRYPTED;
  MsgCipherInit(&mc->recvCipher, sizeof(key), key);
  // Both directions start from the same state and then advance separately, each by the bytes it
  // processes. The server has to copy its state the same way.
  mc->sendCipher = mc->recvCipher;
  CryptWipe(key, sizeof(key));
  return mc->callback(param, 0);
}

uint32_t MsgConnOnErrorRecord(MsgConn* mc, uintptr_t param, const uint8_t* record) {
  // Two header bytes plus a four-byte status make 6. Longer records are accepted and the extra
  // bytes ignored.
  if (mc->mode == MSGCONN_MODE_HANDSHAKE && record[1] >= 6) {
    uint32_t code = LoadU32(record + 2);
    LogMsgA(1, "Message connection %u: the server ended the connection with status %u",
            mc->protocolId, code);
    // The callback's answer is dropped: a status ends receiving whatever it returns.
    mc->callback(param, code);
  } else {
    LogMsgA(2, "Message connection %u: status record of %u bytes", mc->protocolId,
            unsigned(record[1]));
  }
  return 0;
}

// Zero from a handler makes MsgConnReceiveRecords stop and report failure; other values let it go
// on.
uint32_t HandleRecord(MsgConn* mc, const uint8_t* record, uintptr_t param) {
  switch (record[0]) {
    case MSGCONN_RECORD_KEY:
      return MsgConnOnKeyRecord(mc, param, record);
    case MSGCONN_RECORD_STATUS:
      return MsgConnOnErrorRecord(mc, param, record);
    default:
      LogMsgA(2, "Message connection %u: handshake record of type %u", mc->protocolId,
              unsigned(record[0]));
      return 0;
  }
}

// Returns the failure value, so the caller can log and leave in one statement.
uint32_t BadLength(MsgConn* mc, uint32_t length) {
  LogMsgA(2, "Message connection %u: handshake record of length %u", mc->protocolId, length);
  return 0;
}

}  // namespace

// ---- The parameter block and the fold constants

MsgKeyParamBlock MsgGetKeyParams() {
  MsgKeyParamBlock copy;
  copy.bytes = MSG_KEY_PARAM_BYTES;
  std::lock_guard<std::mutex> guard(s_settingsLock);
  memcpy(copy.data, &s_params, sizeof(copy.data));
  return copy;
}

const void* MsgGetDefaultKeyParams() { return &kDefaultParams; }

bool MsgSetKeyParams(uint32_t bytes, const void* params) {
  KeyParams block;
  const char* fault = nullptr;
  if (bytes != MSG_KEY_PARAM_BYTES || !params) {
    fault = "size";
  } else {
    // Checks and the final store both use this local copy, so the stored bytes are the ones that
    // were checked. The caller's pointer needs no alignment.
    memcpy(&block, params, sizeof(block));
    // A group that cannot hide the key is refused: with P = 1 or an even P, a
    // generator or server value of 0, 1 or P - 1, or a value not below P, the
    // shared value is 0, 1 or ±1 and the key is the server's bytes in the clear.
    CBigNum prime(sizeof(block.prime), block.prime);
    uint32_t primeMinusOne[16];
    memcpy(primeMinusOne, block.prime, sizeof(primeMinusOne));
    // For odd P, clearing bit 0 subtracts one without a borrow: a low word ending in 0xCF becomes
    // 0xCE.
    primeMinusOne[0] &= ~1u;  // P is odd once the check below passed
    CBigNum pMinus1(sizeof(primeMinusOne), primeMinusOne);
    CBigNum serverPublic(sizeof(block.serverPublic), block.serverPublic);
    CBigNum one(1);
    // The first failing check names the fault. The prime test has to come before the public value
    // test, because pMinus1 is P - 1 only when P is odd.
    if (block.version != MSG_KEY_PARAM_VERSION)
      fault = "version";
    else if (!(block.prime[0] & 1) || !(block.prime[15] & 0x80000000u))
      fault = "prime";
    else if (block.generator < 2)  // below P, which has its top bit set
      fault = "generator";
    else if (serverPublic.Compare(one) <= 0 || serverPublic.Compare(pMinus1) >= 0)
      fault = "public value";
  }
  if (fault) {
    LogMsgA(2, "Key-agreement parameters refused (%s of a %u-byte block); keeping those in use",
            fault, bytes);
    return false;
  }
  std::lock_guard<std::mutex> guard(s_settingsLock);
  s_params = block;
  return true;
}

void MsgResetKeyParams() {
  std::lock_guard<std::mutex> guard(s_settingsLock);
  s_params = kDefaultParams;
}

const MsgFoldConstants& MsgFoldDefaults() { return kFoldDefaults; }

bool MsgSetFoldConstants(const MsgFoldConstants& constants) {
  if (AllZero(&constants, sizeof(constants))) {
    LogMsgA(2, "Connection key fold constants refused (all zero); keeping those in use");
    return false;
  }
  std::lock_guard<std::mutex> guard(s_settingsLock);
  s_fold = constants;
  return true;
}

MsgFoldConstants MsgGetFoldConstants() {
  std::lock_guard<std::mutex> guard(s_settingsLock);
  return s_fold;
}

void MsgResetFoldConstants() {
  std::lock_guard<std::mutex> guard(s_settingsLock);
  s_fold = kFoldDefaults;
}

// ---- Key agreement

void MsgKeyAgree(uint32_t paramBytes, const void* params, uint32_t secretBytes,
                 const void* secret, CBigNum* outShared, CBigNum* outPublic) {
  ASSERT(outShared && outPublic);
  // An unusable block returns quietly and leaves both outputs as the caller passed them.
  if (paramBytes != MSG_KEY_PARAM_BYTES || !params) return;
  const uint8_t* block = static_cast<const uint8_t*>(params);
  if (LoadU32(block) != MSG_KEY_PARAM_VERSION) return;
  CBigNum prime(64, block + 8);
  CBigNum serverPublic(64, block + 72);
  CBigNum generator(LoadU32(block + 4));
  CBigNum seed(secretBytes, secret);
  CBigNum exponent;
  // The exponent x is derived from the secret as seed, so the same secret gives the same x and the
  // same public value.
  exponent.Rand(512, &seed);
  // This is S^x = 2^(xy) mod P with the default block. The server gets the same number by raising
  // the client's public value to y.
  outShared->PowMod(serverPublic, exponent, prime);
  outPublic->PowMod(generator, exponent, prime);
}

void MsgConnOpenHandshake(MsgConn* mc, uint32_t paramBytes, const void* params,
                          uint32_t secretBytes, const void* secret) {
  ASSERTMSG(mc->callback, "callback");
  // A caller passes either no secret or at least 20 bytes, of which the first 20 are used.
  ASSERT(!secretBytes || (secret && secretBytes >= MSGCONN_SECRET_BYTES));
  if (secretBytes)
    memcpy(mc->secret, secret, MSGCONN_SECRET_BYTES);
  else
    GmRandom(MSGCONN_SECRET_BYTES, mc->secret);

  if (paramBytes != MSG_KEY_PARAM_BYTES || !params ||
      LoadU32(static_cast<const uint8_t*>(params)) != MSG_KEY_PARAM_VERSION)
    LogMsgA(2, "Message connection %u: no key agreement (parameter block of %u bytes)",
            mc->protocolId, paramBytes);
  CBigNum shared, clientPublic;
  // mc->secret is the seed here and is overwritten below with the shared value, so this call has
  // to come first.
  MsgKeyAgree(paramBytes, params, MSGCONN_SECRET_BYTES, mc->secret, &shared, &clientPublic);

  // The connection secret becomes the low 160 bits of the shared value.
  memset(mc->secret, 0, sizeof(mc->secret));
  uint32_t sharedBytes;
  const void* sharedData = shared.GetData(&sharedBytes);
  // A shared value shorter than 20 bytes fills the low end and the memset above leaves zeros in
  // the rest. An empty one skips the copy.
  if (sharedBytes)
    memcpy(mc->secret, sharedData,
           sharedBytes < MSGCONN_SECRET_BYTES ? sharedBytes : MSGCONN_SECRET_BYTES);

  if (mc->socket) {
    uint32_t publicBytes;
    const void* publicData = clientPublic.GetData(&publicBytes);
    ASSERT(publicBytes <= 64);
    uint8_t record[2 + 64];
    record[0] = MSGCONN_RECORD_PUBLIC;
    // The length includes the header: a full 64-byte public value gives 66.
    record[1] = uint8_t(publicBytes + 2);
    if (publicBytes) memcpy(record + 2, publicData, publicBytes);
    ExeSocketSend(mc->socket, record, publicBytes + 2);
  }
}

// Returns 0 to end receiving, otherwise one more than the bytes consumed, so that consuming
// nothing still differs from failure. A 22-byte key record followed by 14 enciphered bytes returns
// 23, and the rest starts at offset 22.
uint32_t MsgConnReceiveRecords(MsgConn* mc, const uint8_t* data, uint32_t bytes,
                               uintptr_t param) {
  uint32_t pos = 0;
  while (mc->mode == MSGCONN_MODE_HANDSHAKE && pos < bytes) {
    const uint8_t* record;
    uint32_t left = bytes - pos;
    // Fast path: nothing is gathered yet and the whole record lies in this read, so it is used in
    // place.
    if (!mc->handshakeBytes && left >= 2 && data[pos + 1] <= left) {
      record = data + pos;
      // A length below 2 could not cover its own header; with 0, pos would never advance.
      if (record[1] < 2) return BadLength(mc, record[1]);
      pos += record[1];
    } else {
      // A record in pieces: gather it (TCP may split anywhere).
      if (mc->handshakeBytes < 2) {
        uint32_t take = 2 - mc->handshakeBytes;
        if (take > left) take = left;
        memcpy(mc->handshake + mc->handshakeBytes, data + pos, take);
        mc->handshakeBytes += take;
        pos += take;
        left -= take;
        if (mc->handshakeBytes < 2) break;
      }
      uint32_t length = mc->handshake[1];
      if (length < 2) return BadLength(mc, length);
      // Cannot underflow: length is at least 2, and a record that reached its length has reset
      // handshakeBytes.
      uint32_t take = length - mc->handshakeBytes;
      if (take > left) take = left;
      memcpy(mc->handshake + mc->handshakeBytes, data + pos, take);
      mc->handshakeBytes += take;
      pos += take;
      if (mc->handshakeBytes < length) break;
      // Reset before handling, so the next record starts afresh. The gathered bytes stay in the
      // buffer for HandleRecord.
      mc->handshakeBytes = 0;
      record = mc->handshake;
    }
    if (!HandleRecord(mc, record, param)) return 0;
  }
  return pos + 1;
}

// ---- The connection cipher

void MsgCipherInit(MsgCipher* cipher, uint32_t keyBytes, const void* key) {
  ASSERT(cipher);
  ASSERTMSG(keyBytes <= 20, "init");
  uint8_t k[20] = {};
  const uint8_t* from = static_cast<const uint8_t*>(key);
  for (uint32_t n = 0; n < keyBytes && n < 20; ++n) k[n] ^= from[n];

  // One copy serves the whole fold, so a concurrent change cannot mix two sets of constants.
  const MsgFoldConstants c = MsgGetFoldConstants();
  uint32_t w[5];
  for (unsigned n = 0; n < 5; ++n) w[n] = LoadU32(k + 4 * n);
  const uint32_t a = w[0] + c.k[0];
  const uint32_t b = w[1] + c.k[2] + RotL32(a, 5);
  // The masked term is m[1] without the bits set in both a and m[0]. With a = 6, m[0] = 3 and m[1]
  // = 7, a & m[0] is 2 and the term is 5.
  const uint32_t d = w[2] + RotL32(b, 5) + (~(a & c.m[0]) & c.m[1]) + c.k[4];
  const uint32_t e = RotL32(a, 30) + c.k[5] + w[3] + (b ^ d ^ c.m[1]);
  // w[4] is updated before w[3], whose sum needs the earlier value.
  const uint32_t oldW4 = w[4];
  w[0] += c.k[1];
  w[1] -= c.k[3];
  w[2] += d;
  w[4] += e;
  w[3] += RotL32(e, 5) + oldW4 + (d ^ c.m[2]) + c.k[6] + b;
  for (unsigned n = 0; n < 5; ++n) StoreU32(k + 4 * n, w[n]);

  // RC4 is keyed with the full 20 folded bytes, however short the caller's key was.
  CryptRc4Init(cipher, sizeof(k), k);
  CryptWipe(k, sizeof(k));
  CryptWipe(w, sizeof(w));
}

// One call serves both directions because RC4 XORs a keystream. The state advances with each byte,
// so both ends must process the same bytes in the same order.
void MsgCipherProcess(MsgCipher* cipher, uint32_t bytes, const void* in, void* out) {
  CryptRc4Process(cipher, out, bytes, in);
}

void MsgCipherWipe(MsgConn* mc) {
  CryptWipe(mc->secret, sizeof(mc->secret));
  CryptWipe(&mc->recvCipher, sizeof(mc->recvCipher));
  CryptWipe(&mc->sendCipher, sizeof(mc->sendCipher));
  CryptWipe(mc->handshake, sizeof(mc->handshake));
}
