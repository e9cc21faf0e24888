// RSAES-OAEP (PKCS #1 v2.1) with SHA-1, MGF1 and an empty label over our own big
// numbers. Every buffer that holds the card data is wiped before it is released.
#include "net/services/vlkencrypt/vlkencrypt.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/crypt/bignum.h"
#include "base/crypt/codeverify.h"
#include "base/crypt/crypt.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "net/gamelib/gmcrypt.h"
#include "net/services/vlkencrypt/vlkencrypt_seeded.h"

namespace {

// Our own default key (the private half is not kept anywhere in the project).
constexpr uint8_t kDefaultModulus[VLK_KEY_BYTES] = {
    0xF7, 0xB8, 0xF5, 0x99, 0x11, 0xD4, 0xC4, 0x34, 0x67, 0x67, 0xEF, 0xFF,
    0x25, 0x95, 0xA1, 0xC2, 0xF3, 0x0C, 0x82, 0xB8, 0x41, 0x5C, 0xC9, 0xC8,
    0xBF, 0xB1, 0x97, 0x0E, 0x84, 0xDF, 0x8C, 0x65, 0x72, 0x3F, 0x36, 0x15,
    0x9B, 0x02, 0xA7, 0xE0, 0x24, 0x73, 0xD3, 0x09, 0x4C, 0x18, 0xEC, 0xD7,
    0x71, 0x69, 0x21, 0xAB, 0x56, 0xE4, 0x54, 0x6A, 0xB8, 0x50, 0x9D, 0x0F,
    0x5C, 0xE9, 0x43, 0x0B, 0x03, 0xBC, 0x8A, 0xE5, 0xA6, 0x8E, 0xBD, 0x5A,
    0xA1, 0x08, 0x18, 0x5A, 0xCD, 0x09, 0xD7, 0x59, 0x86, 0xCE, 0x56, 0xAF,
    0xB0, 0x0A, 0x93, 0x4B, 0x64, 0x80, 0xDE, 0xFC, 0x08, 0x9B, 0x04, 0xB8,
    0xCB, 0x48, 0x62, 0x3D, 0x17, 0xDA, 0x7E, 0x5A, 0x1A, 0xBD, 0xD8, 0xD2,
    0xB0, 0x1F, 0xAC, 0xCA, 0x43, 0x80, 0x24, 0xA2, 0x42, 0xB9, 0xAA, 0xF0,
    0x1F, 0x38, 0xB9, 0xED, 0x42, 0x1B, 0x54, 0xFC, 0xA6, 0x0F, 0xD9, 0x4C,
    0xBB, 0xC6, 0x6F, 0x8E, 0x3E, 0x7B, 0x7B, 0x3F, 0x6C, 0x91, 0xED, 0x5C,
    0xDF, 0xA2, 0x70, 0x75, 0xF0, 0x5E, 0xF0, 0xCF, 0xDE, 0xE2, 0x6E, 0xCA,
    0x19, 0x1B, 0x0D, 0xBC, 0xF4, 0x89, 0x71, 0xA7, 0xDC, 0x59, 0x4E, 0xE8,
    0x55, 0x27, 0xA1, 0xFD, 0x9C, 0x7E, 0x32, 0xCB, 0xF2, 0xB8, 0x6B, 0x2E,
    0x08, 0xC8, 0xF1, 0xEA, 0x01, 0x1F, 0xF7, 0x23, 0xB3, 0x5F, 0x9D, 0xA2,
    0x63, 0xC4, 0x61, 0xE9, 0xA6, 0xD5, 0x19, 0x99, 0x17, 0x12, 0xB4, 0x89,
    0x2F, 0x08, 0x45, 0x12, 0x3B, 0x59, 0x69, 0xBF, 0x1E, 0x71, 0xC3, 0x01,
    0xAD, 0x29, 0x29, 0x88, 0xD3, 0x9A, 0xD4, 0x61, 0xA3, 0xE9, 0xFF, 0x4C,
    0x18, 0xC1, 0xED, 0x4A, 0x02, 0xA5, 0x56, 0x42, 0x40, 0xCF, 0x69, 0xF3,
    0x68, 0xB4, 0x24, 0x84, 0xB2, 0x28, 0xD6, 0xFF, 0xE4, 0x5F, 0x8C, 0xA2,
    0xED, 0x2E, 0xAE, 0x92,
};
constexpr uint8_t kDefaultExponent[VLK_EXPONENT_BYTES] = {0x01, 0x00, 0x01};  // 65537

struct PublicKey {
  uint8_t modulus[VLK_KEY_BYTES];
  uint8_t exponent[VLK_EXPONENT_BYTES];
};

constexpr PublicKey DefaultKey() {
  PublicKey key{};
  for (unsigned i = 0; i < VLK_KEY_BYTES; ++i) key.modulus[i] = kDefaultModulus[i];
  for (unsigned i = 0; i < VLK_EXPONENT_BYTES; ++i) key.exponent[i] = kDefaultExponent[i];
  return key;
}

// Constant-initialised, like the other settings blocks: a static initialiser
// that runs earlier still finds the built-in key.
constinit std::mutex s_keyLock;
constinit PublicKey s_key = DefaultKey();

PublicKey CurrentKey() {
  std::lock_guard<std::mutex> lock(s_keyLock);
  return s_key;
}

// The SHA-1 digest of the empty label, in the standard byte order.
void LabelHash(uint8_t out[VLK_HASH_BYTES]) {
  uint8_t digest[VLK_HASH_BYTES];
  CryptHash(CRYPT_ALG_SHA1, digest, 0, "");
  CryptSha1ToStandard(out, digest);
}

}  // namespace

static_assert(VLK_KEY_BYTES == CODE_SIG_BYTES && VLK_EXPONENT_BYTES == 3, "the shared key check");

bool VlkSetPublicKey(unsigned modulusBytes, const uint8_t* modulus, unsigned exponentBytes,
                     const uint8_t* exponent) {
  const bool sound = CryptRsaKeyIsSound(modulusBytes, modulus, exponentBytes, exponent);
  if (!sound) {
    LogMsg(2, u"Card encryption key rejected (%u-byte modulus, %u-byte exponent): using the "
              u"built-in key",
           modulusBytes, exponentBytes);
    VlkResetPublicKey();
    return false;
  }
  std::lock_guard<std::mutex> lock(s_keyLock);
  std::memcpy(s_key.modulus, modulus, VLK_KEY_BYTES);
  std::memcpy(s_key.exponent, exponent, VLK_EXPONENT_BYTES);
  return true;
}

void VlkResetPublicKey() {
  std::lock_guard<std::mutex> lock(s_keyLock);
  std::memcpy(s_key.modulus, kDefaultModulus, VLK_KEY_BYTES);
  std::memcpy(s_key.exponent, kDefaultExponent, VLK_EXPONENT_BYTES);
}

void VlkMgf1(const void* seed, unsigned seedBytes, void* target, unsigned targetBytes) {
  ASSERT(seed || !seedBytes);
  ASSERT(target || !targetBytes);
  uint8_t* out = (uint8_t*)target;
  for (uint32_t counter = 0; targetBytes; ++counter) {
    const uint8_t counterBytes[4] = {uint8_t(counter >> 24), uint8_t(counter >> 16),
                                     uint8_t(counter >> 8), uint8_t(counter)};
    const uint32_t sizes[2] = {seedBytes, 4};
    const void* datas[2] = {seed, counterBytes};
    uint8_t t[VLK_HASH_BYTES];
    CryptHashBuffers(CRYPT_ALG_SHA1, t, 2, sizes, datas);
    CryptSha1ToStandard(t, t);
    const unsigned n = std::min<unsigned>(VLK_HASH_BYTES, targetBytes);
    for (unsigned i = 0; i < n; ++i) out[i] ^= t[i];
    out += n;
    targetBytes -= n;
    CryptWipe(t, sizeof(t));
  }
}

unsigned VlkEncrypt(unsigned dstBytes, void* dst, const wchar* first, const wchar* second) {
  uint8_t seed[VLK_HASH_BYTES] = {};
  GmRandom(VLK_HASH_BYTES, seed);
  const unsigned written = VlkEncryptWithSeed(dstBytes, dst, first, second, seed);
  CryptWipe(seed, sizeof(seed));
  return written;
}

unsigned VlkEncryptWithSeed(unsigned dstBytes, void* dst, const wchar* first, const wchar* second,
                            const uint8_t seedIn[VLK_HASH_BYTES]) {
  ASSERT(dst);
  ASSERT(seedIn);
  ASSERT(first);
  ASSERT(second);
  // 1. The message: "%s:%s" in UTF-8. Every character takes at least one byte,
  // so a text of more than 214 characters cannot fit.
  const unsigned chars = StrLen(first) + 1 + StrLen(second);
  ASSERTMSG(chars <= VLK_MAX_MESSAGE_BYTES, "srcBytes <= destBytes - 2 * HASH_LEN - 2");
  wchar text[VLK_MAX_MESSAGE_BYTES + 1];
  StrPrintf(text, arrsize(text), u"%s:%s", first, second);
  char message[3 * VLK_MAX_MESSAGE_BYTES + 1];
  const unsigned mLen = StrToUtf8(message, text, sizeof(message));
  CryptWipe(text, sizeof(text));

  // 2. The key; k is the modulus's byte length.
  const PublicKey key = CurrentKey();
  const CBigNum n(VLK_KEY_BYTES, key.modulus);
  const CBigNum e(VLK_EXPONENT_BYTES, key.exponent);
  const unsigned k = 4 * n.Count();
  ASSERT(k == VLK_KEY_BYTES);
  if (mLen > k - 2 * VLK_HASH_BYTES - 2) {
    CryptWipe(message, sizeof(message));
    ErrAssert("srcBytes <= destBytes - 2 * HASH_LEN - 2", __FILE__, __LINE__);
  }
  ASSERTMSG(dstBytes >= k, "dstBytes >= outBytes");

  // 3. EM = 0x00 | seed | lHash | zeros | 0x01 | message.
  uint8_t em[VLK_KEY_BYTES] = {};
  uint8_t* seed = em + 1;
  uint8_t* db = em + 1 + VLK_HASH_BYTES;
  const unsigned dbBytes = k - 1 - VLK_HASH_BYTES;
  LabelHash(db);
  em[k - mLen - 1] = 0x01;
  std::memcpy(em + k - mLen, message, mLen);
  CryptWipe(message, sizeof(message));

  // 4. The seed.
  std::memcpy(seed, seedIn, VLK_HASH_BYTES);

  // 5. Mask the data block with the seed, then the seed with the masked block.
  VlkMgf1(seed, VLK_HASH_BYTES, db, dbBytes);
  VlkMgf1(db, dbBytes, seed, VLK_HASH_BYTES);

  // 6. m = EM as a big-endian integer; c = m^e mod N.
  uint8_t reversed[VLK_KEY_BYTES];
  for (unsigned i = 0; i < k; ++i) reversed[i] = em[k - 1 - i];
  CryptWipe(em, sizeof(em));
  CBigNum m(k, reversed);
  CryptWipe(reversed, sizeof(reversed));
  CBigNum c;
  c.PowMod(m, e, n);

  // 7. c big-endian, exactly k bytes (zeros first when c is shorter).
  uint32_t cBytes = 0;
  const uint8_t* cData = (const uint8_t*)c.GetData(&cBytes);
  uint8_t* out = (uint8_t*)dst;
  for (unsigned i = 0; i < k; ++i) {
    const unsigned le = k - 1 - i;  // index into the little-endian form
    out[i] = le < cBytes ? cData[le] : 0;
  }
  return k;
}
