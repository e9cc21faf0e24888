// Payment card encryption: the card number and code, joined as "number:code" and
// converted to UTF-8, are encrypted with RSAES-OAEP (SHA-1, MGF1, empty label)
// under the card processor's 2048-bit public key into a 256-byte block. Only the
// holder of the private key reads them.
#pragma once

#include "base/rtl/types.h"

constexpr unsigned VLK_KEY_BYTES = 256;       // modulus and ciphertext size
constexpr unsigned VLK_EXPONENT_BYTES = 3;    // public exponent size
constexpr unsigned VLK_HASH_BYTES = 20;       // SHA-1
constexpr unsigned VLK_MAX_MESSAGE_BYTES = VLK_KEY_BYTES - 2 * VLK_HASH_BYTES - 2;  // 214

// Encrypts first and second joined as "%s:%s" into dst (at least 256 bytes);
// returns the bytes written, 256. The UTF-8 text may hold at most 214 bytes.
unsigned VlkEncrypt(unsigned dstBytes, void* dst, const wchar* first, const wchar* second);

// XORs the MGF1 (SHA-1) mask of the seed over the target.
void VlkMgf1(const void* seed, unsigned seedBytes, void* target, unsigned targetBytes);

// The public key is a deployment value: our own key is compiled in, and the
// settings replace it at start-up. Both values are little-endian. A key that is
// not a 256-byte modulus with its top bit set and odd, with a 3-byte exponent
// that is odd and at least 3, is rejected with a log line and the compiled-in
// key is used. Returns whether the given key was taken.
bool VlkSetPublicKey(unsigned modulusBytes, const uint8_t* modulus, unsigned exponentBytes,
                     const uint8_t* exponent);
// Back to the compiled-in key.
void VlkResetPublicKey();
