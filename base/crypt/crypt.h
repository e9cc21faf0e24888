// The small cryptographic interface: SHA-1 and SHA-256 digests over one or
// several buffers, RC4 keys, and the derivation that folds any number of key
// bytes into a 20-byte RC4 key. The algorithm is chosen by number.
//
// SHA-1 digests of this interface are the five state words each written least
// significant byte first: every group of four bytes is reversed compared with the
// standard digest (the empty input gives EE A3 39 DA ..., not DA 39 A3 EE ...).
// Where a standard SHA-1 byte string is needed, reverse the bytes back per word
// (CryptSha1ToStandard). SHA-256 digests are standard.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"

enum : unsigned {
  CRYPT_ALG_SHA1 = 0,
  CRYPT_ALG_SHA256 = 1,
  CRYPT_ALG_RC4 = 2,
};

constexpr unsigned CRYPT_SHA1_DIGEST_BYTES = 20;
constexpr unsigned CRYPT_SHA256_DIGEST_BYTES = 32;
constexpr unsigned CRYPT_DERIVED_KEY_BYTES = 20;

// Digest of one buffer (20 bytes for SHA-1, 32 for SHA-256).
void CryptHash(unsigned algorithm, void* digest, uint32_t bytes, const void* data);
// Digest of the concatenation of count buffers.
void CryptHashBuffers(unsigned algorithm, void* digest, uint32_t count, const uint32_t sizes[],
                      const void* const datas[]);
// Reverses each 4-byte group of a 20-byte SHA-1 digest of this interface into the
// standard byte order (or back). out may be digest.
void CryptSha1ToStandard(uint8_t out[20], const uint8_t digest[20]);

// Folds bytes (at least 1) of key data into a 20-byte RC4 key: output is resized
// to 20 bytes and filled.
void CryptDeriveKey(unsigned algorithm, uint32_t reserved, uint32_t bytes, const void* data,
                    TArray<uint8_t>* output);
// The same into a caller's 20-byte buffer.
void CryptDeriveKey(unsigned algorithm, uint32_t reserved, uint32_t bytes, const void* data,
                    uint8_t output[CRYPT_DERIVED_KEY_BYTES]);

// RC4 keys are handed out as handles of type "HCryptKey" with the access key
// 'cryp'; HandleClose destroys the key.
using HCryptKey = HandleRec*;
constexpr uint32_t CRYPT_KEY_ACCESS = MakeTag("cryp");
// A key from bytes (at least 1) of key material.
HCryptKey CryptKeyCreate(unsigned algorithm, uint32_t bytes, const void* data);
// Resizes output to bytes and fills it with input XOR the key's next bytes
// keystream bytes; the key's state advances.
void CryptKeyProcess(HCryptKey key, TArray<uint8_t>* output, uint32_t bytes, const void* input);
// The same into a caller's buffer (output may be input).
void CryptKeyProcess(HCryptKey key, void* output, uint32_t bytes, const void* input);

// The derivation's fixed addends and masks. They are a deployment value: they
// must equal those of whoever enciphers the texts this program decodes. The
// compiled-in defaults hold until the settings replace them at start-up.
struct CryptDeriveConstants {
  uint32_t k[5];  // addends K1..K5
  uint32_t m[3];  // masks M1..M3
};
const CryptDeriveConstants& CryptDeriveDefaults();
void CryptSetDeriveConstants(const CryptDeriveConstants& constants);
CryptDeriveConstants CryptGetDeriveConstants();

// Zeroes a buffer that held a secret, in a way the compiler keeps.
void CryptWipe(void* data, size_t bytes);

// Incremental hashing, for callers that produce their input piecewise.
struct CryptSha1Context {
  uint32_t state[5];
  uint32_t countLo;  // bit count, low and high words
  uint32_t countHi;
  uint8_t buffer[64];
};
void CryptSha1Init(CryptSha1Context* ctx);
void CryptSha1Update(CryptSha1Context* ctx, const void* data, size_t bytes);
// Writes the interface's digest (state words little-endian) and wipes the context.
void CryptSha1Final(CryptSha1Context* ctx, uint8_t digest[20]);

struct CryptSha256Context {
  uint64_t bitCount;
  uint32_t bufferBytes;
  uint32_t state[8];
  uint8_t buffer[64];
};
void CryptSha256Init(CryptSha256Context* ctx);
void CryptSha256Update(CryptSha256Context* ctx, const void* data, size_t bytes);
// Writes the standard digest and wipes the context.
void CryptSha256Final(CryptSha256Context* ctx, uint8_t digest[32]);

// The RC4 generator state behind a key.
struct CryptRc4State {
  uint32_t i;
  uint32_t j;
  uint8_t s[256];
};
void CryptRc4Init(CryptRc4State* state, uint32_t bytes, const void* key);
// out = in XOR the next bytes keystream bytes; out may be in.
void CryptRc4Process(CryptRc4State* state, void* out, size_t bytes, const void* in);
