// The algorithm switch of the cryptographic interface and the key derivation.
#include <cstring>
#include <mutex>

#include "base/crypt/crypt.h"
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"

namespace {

// Selects the hash or cipher by algorithm number and derives 20-byte keys. A hash call runs one
// Init, Update, Final sequence over a list of buffers, and an unsupported number ends in the
// assertion here. Key derivation folds its input to 20 bytes and mixes them with constants read
// from a process-wide copy under a lock. RC4 keys live behind handles: creating one runs the key
// schedule, and each later processing call continues the keystream where the previous one stopped.
[[noreturn]] void BadAlgorithm() {
  ErrAssert("No valid case for switch variable 'algorithm'", __FILE__, __LINE__);
}


// Our own values; a deployment replaces them through the settings.
constexpr CryptDeriveConstants kDeriveDefaults = {
    {0xF1CF4012, 0xC1357DC9, 0x67D3C490, 0x4ED6CB1B, 0x1F9D260E},
    {0xF96D6ECA, 0x36B8200E, 0x4D6B713A},
};

// Guards s_derive. Reader and writer copy the whole struct under it, so a derivation cannot mix
// old and new constants.
std::mutex s_deriveLock;
CryptDeriveConstants s_derive = kDeriveDefaults;

}  // namespace

void CryptHash(unsigned algorithm, void* digest, uint32_t bytes, const void* data) {
  CryptHashBuffers(algorithm, digest, 1, &bytes, &data);
}

// The buffers are hashed as one joined message, so "ab" and "c" give the digest of "abc", and a
// count of 0 gives that of the empty message. digest needs room for 20 bytes with SHA-1 and 32
// with SHA-256.
void CryptHashBuffers(unsigned algorithm, void* digest, uint32_t count, const uint32_t sizes[],
                      const void* const datas[]) {
  ASSERTMSG(digest, "digest");
  ASSERT(!count || (sizes && datas));
  switch (algorithm) {
    case CRYPT_ALG_SHA1: {
      CryptSha1Context ctx;
      CryptSha1Init(&ctx);
      for (uint32_t n = 0; n < count; ++n) CryptSha1Update(&ctx, datas[n], sizes[n]);
      CryptSha1Final(&ctx, (uint8_t*)digest);
      break;
    }
    case CRYPT_ALG_SHA256: {
      CryptSha256Context ctx;
      CryptSha256Init(&ctx);
      for (uint32_t n = 0; n < count; ++n) CryptSha256Update(&ctx, datas[n], sizes[n]);
      CryptSha256Final(&ctx, (uint8_t*)digest);
      break;
    }
    default:
      BadAlgorithm();
  }
}

// CryptSha1Final stores each state word little-endian, while the standard digest is big-endian:
// the word 0x67452301 arrives as 01 23 45 67 and leaves as 67 45 23 01. Going through v lets out
// and digest be the same array.
void CryptSha1ToStandard(uint8_t out[20], const uint8_t digest[20]) {
  for (int w = 0; w < 5; ++w) {
    uint32_t v;
    std::memcpy(&v, digest + 4 * w, 4);
    v = __builtin_bswap32(v);
    std::memcpy(out + 4 * w, &v, 4);
  }
}

const CryptDeriveConstants& CryptDeriveDefaults() { return kDeriveDefaults; }

void CryptSetDeriveConstants(const CryptDeriveConstants& constants) {
  std::lock_guard<std::mutex> lock(s_deriveLock);
  s_derive = constants;
}

CryptDeriveConstants CryptGetDeriveConstants() {
  std::lock_guard<std::mutex> lock(s_deriveLock);
  return s_derive;
}

void CryptDeriveKey(unsigned algorithm, uint32_t reserved, uint32_t bytes, const void* data,
                    TArray<uint8_t>* output) {
  ASSERT(output);
  output->SetCount(CRYPT_DERIVED_KEY_BYTES);
  CryptDeriveKey(algorithm, reserved, bytes, data, output->Data());
}

void CryptDeriveKey(unsigned algorithm, uint32_t reserved, uint32_t bytes, const void* data,
                    uint8_t output[CRYPT_DERIVED_KEY_BYTES]) {
  (void)reserved;
  if (algorithm != CRYPT_ALG_RC4) BadAlgorithm();
  // The fold below divides by bytes, so an empty input has to stop here.
  ASSERTMSG(bytes, "bytes");
  ASSERTMSG(data, "data");
  ASSERT(output);
  const uint8_t* src = (const uint8_t*)data;

  // Fold: repeat short inputs, XOR the bytes beyond 20 back over the start.
  uint8_t k[20];
  // Three bytes A B C become A B C A B and so on up to 20; of 22 bytes the last two are XORed into
  // k[0] and k[1].
  for (uint32_t n = 0; n < 20; ++n) k[n] = src[n % bytes];
  for (uint32_t n = 20; n < bytes; ++n) k[n % 20] ^= src[n];
  uint32_t w[5];
  std::memcpy(w, k, sizeof(w));

  const CryptDeriveConstants c = CryptGetDeriveConstants();
  // Each value feeds the next, so the order is fixed, and w must keep the folded input until all
  // five are done.
  const uint32_t a = w[0] + c.k[0];
  const uint32_t b = w[1] + c.k[1] + RotL32(a, 5);
  const uint32_t cc = w[2] + RotL32(b, 5) + (~(a & c.m[0]) & c.m[1]) + c.k[2];
  // ((p ^ q) & b) ^ q takes the bits of p where b is 1 and those of q where b is 0.
  const uint32_t d = w[3] + RotL32(cc, 5) + (((RotL32(a, 30) ^ c.m[2]) & b) ^ c.m[2]) + c.k[3];
  const uint32_t e =
      RotL32(d, 5) + c.k[4] + w[0] + (((RotL32(a, 30) ^ RotL32(b, 30)) & cc) ^ RotL32(a, 30)) + w[4];
  // Replaced, not added to as the other four words are: the old w[0] is already part of e.
  w[0] = e;
  w[1] += d;
  w[2] += RotL32(cc, 30);
  w[3] += RotL32(b, 30);
  w[4] += RotL32(a, 30);
  std::memcpy(output, w, sizeof(w));
  CryptWipe(k, sizeof(k));
  CryptWipe(w, sizeof(w));
}

// --- RC4 keys behind handles

namespace {

class CCryptKey : public CHandleObject {
 public:
  virtual void Process(uint32_t reserved, void* output, uint32_t bytes, const void* input) = 0;
};

// The state is the key together with the place in the keystream: 10 bytes and then 6 give the same
// output as 16 at once. Decryption is the same operation, started from a key object at the same
// place.
class CCryptRc4Key final : public CCryptKey {
 public:
  CCryptRc4Key(uint32_t bytes, const void* data) { CryptRc4Init(&m_state, bytes, data); }
  ~CCryptRc4Key() override { CryptWipe(&m_state, sizeof(m_state)); }
  void Process(uint32_t reserved, void* output, uint32_t bytes, const void* input) override {
    (void)reserved;
    CryptRc4Process(&m_state, output, bytes, input);
  }

 private:
  CryptRc4State m_state;
};

CCryptKey* KeyObject(HCryptKey key) {
  ASSERT(key);
  return HandleGet<CCryptKey>(key, CRYPT_KEY_ACCESS);
}

}  // namespace

// The key schedule runs in the constructor, so data need not outlive the call. It reads at most
// 256 key bytes and repeats a shorter key.
HCryptKey CryptKeyCreate(unsigned algorithm, uint32_t bytes, const void* data) {
  if (algorithm != CRYPT_ALG_RC4) BadAlgorithm();
  ASSERTMSG(bytes, "bytes");
  ASSERTMSG(data, "data");
  return HandleCreate(new CCryptRc4Key(bytes, data), "HCryptKey", CRYPT_KEY_ACCESS, nullptr,
                      nullptr);
}

void CryptKeyProcess(HCryptKey key, TArray<uint8_t>* output, uint32_t bytes, const void* input) {
  ASSERT(output);
  CCryptKey* object = KeyObject(key);
  output->SetCount(bytes);
  object->Process(0, output->Data(), bytes, input);
}

// output may be the same buffer as input, since the cipher reads each word or byte before it
// stores the result there.
void CryptKeyProcess(HCryptKey key, void* output, uint32_t bytes, const void* input) {
  ASSERT(output || !bytes);
  KeyObject(key)->Process(0, output, bytes, input);
}
