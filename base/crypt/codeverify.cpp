// The verifier of downloaded code, on the project's own big numbers and
// SHA-256. The whole encoded block is built and compared as one number; the
// padding of the signature is never parsed.
#include "base/crypt/codeverify.h"

#include <cstring>
#include <mutex>

#include "base/crypt/bignum.h"
#include "base/crypt/crypt.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"

namespace {

// Holds one public key for the process and checks signed code against it. CodeVerify reads the
// trailer at the end of the data, copies the key under its lock, hashes payload and role, and
// raises the signature to the public exponent; the result must equal a block built here from the
// hash. A key has to be set first, or the check is refused. The big numbers take little-endian
// bytes, so the big-endian signature and block are reversed on the way in.
constexpr unsigned MODULUS_BYTES = 256;
constexpr unsigned EXPONENT_BYTES = 3;
// DER of DigestInfo { sha256, NULL } followed by the 32-byte hash.
constexpr uint8_t SHA256_PREFIX[19] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                       0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

// The lock guards the flag and both arrays; the arrays mean something only while set is true.
struct Key {
  std::mutex lock;
  bool set = false;
  uint8_t modulus[MODULUS_BYTES];    // little-endian
  uint8_t exponent[EXPONENT_BYTES];  // little-endian
};

Key& K() {
  static Key* key = new Key;  // never destroyed: checks may run at exit
  return *key;
}

bool Fail(unsigned role, const char* reason) {
  LogMsgA(2, "CodeVerify: role %u refused: %s", role, reason);
  return false;
}

}  // namespace

// Pointers and sizes are tested before any byte is read. The last byte is the most significant, so
// its top bit makes the modulus a full 2048 bits. The final term rules out exponent 1, with which
// the power would be the signature itself.
bool CryptRsaKeyIsSound(unsigned modulusBytes, const uint8_t* modulus, unsigned exponentBytes,
                        const uint8_t* exponent) {
  return modulus && exponent && modulusBytes == MODULUS_BYTES && exponentBytes == EXPONENT_BYTES &&
         (modulus[MODULUS_BYTES - 1] & 0x80) && (modulus[0] & 1) && (exponent[0] & 1) &&
         (exponent[0] > 1 || exponent[1] || exponent[2]);
}

bool CodeVerifySetKey(unsigned modulusBytes, const uint8_t* modulus, unsigned exponentBytes,
                      const uint8_t* exponent) {
  Key& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  if (!CryptRsaKeyIsSound(modulusBytes, modulus, exponentBytes, exponent)) {
    LogMsgA(2, "CodeVerify: key refused (%u-byte modulus, %u-byte exponent): no key", modulusBytes,
            exponentBytes);
    k.set = false;
    return false;
  }
  memcpy(k.modulus, modulus, MODULUS_BYTES);
  memcpy(k.exponent, exponent, EXPONENT_BYTES);
  k.set = true;
  return true;
}

void CodeVerifyClearKey() {
  Key& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  k.set = false;
}

bool CodeVerify(unsigned role, const void* data, unsigned bytes, unsigned* payloadBytes) {
  *payloadBytes = 0;
  const auto* p = static_cast<const uint8_t*>(data);
  // 264 bytes, an empty payload, is the least accepted; below that the offsets taken from the end
  // would wrap.
  if (!data || bytes < CODE_TRAILER_BYTES) return Fail(role, "too short");
  if (memcmp(p + bytes - 4, "ZSIG", 4) != 0) return Fail(role, "no signature mark");
  if (LoadU32(p + bytes - 8) != CODE_SIG_BYTES) return Fail(role, "wrong signature size");
  unsigned payload = bytes - CODE_TRAILER_BYTES;
  const uint8_t* sig = p + payload;  // big-endian

  Key& k = K();
  CBigNum modulus, exponent;
  {
    // The key is copied out under the lock, so the exponentiation runs without it and a key change
    // meanwhile does not touch this check.
    std::lock_guard<std::mutex> guard(k.lock);
    if (!k.set) return Fail(role, "no key");
    modulus.SetBytes(MODULUS_BYTES, k.modulus);
    exponent.SetBytes(EXPONENT_BYTES, k.exponent);
  }

  uint8_t le[MODULUS_BYTES];
  for (unsigned i = 0; i < MODULUS_BYTES; ++i) le[i] = sig[MODULUS_BYTES - 1 - i];
  CBigNum s(MODULUS_BYTES, le);
  // S and S + modulus have the same power, so only the reduced value is accepted.
  if (s.Compare(modulus) >= 0) return Fail(role, "signature not below the modulus");

  // The expected block: 00 01 FF..FF 00 DigestInfo hash, big-endian.
  uint8_t roleBytes[4];
  StoreU32(roleBytes, role);
  CryptSha256Context ctx;
  CryptSha256Init(&ctx);
  CryptSha256Update(&ctx, p, payload);
  CryptSha256Update(&ctx, roleBytes, 4);
  uint8_t hash[32];
  CryptSha256Final(&ctx, hash);
  uint8_t block[MODULUS_BYTES];
  unsigned tail = sizeof(SHA256_PREFIX) + sizeof(hash);
  block[0] = 0;
  block[1] = 1;
  // tail is 19 + 32 = 51, so 256 - 3 - 51 = 202 bytes of FF fill positions 2 to 203; the zero goes
  // to 204, the prefix to 205 and the hash to 224.
  memset(block + 2, 0xFF, MODULUS_BYTES - 3 - tail);
  block[MODULUS_BYTES - tail - 1] = 0;
  memcpy(block + MODULUS_BYTES - tail, SHA256_PREFIX, sizeof(SHA256_PREFIX));
  memcpy(block + MODULUS_BYTES - sizeof(hash), hash, sizeof(hash));
  for (unsigned i = 0; i < MODULUS_BYTES; ++i) le[i] = block[MODULUS_BYTES - 1 - i];
  CBigNum expected(MODULUS_BYTES, le);

  CBigNum m;
  m.PowMod(s, exponent, modulus);
  if (m.Compare(expected) != 0) return Fail(role, "signature does not match");
  *payloadBytes = payload;
  return true;
}
