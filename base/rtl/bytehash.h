// The byte hash shared by every hash of raw bytes: the hash tables keyed by
// bytes, HashData, crash-report digests and the dictionary coder's rolling hash
// (which sums the same table words).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t BYTE_HASH_SEED = 0x325D1EAE;

// The fixed table of 256 words; every user shares the same values.
extern const uint32_t kByteHashTable[256];

// h := seed; for each byte b: h += T[h >> 24] ^ T[b] ^ (h >> 6), in 32 bits.
// An empty input yields the seed.
uint32_t ByteHash(const void* data, size_t bytes);

// Continues a hash over more bytes: ByteHash(a+b) == ByteHashAppend(ByteHash(a), b).
inline uint32_t ByteHashAppend(uint32_t h, const void* data, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i)
    h += kByteHashTable[h >> 24] ^ kByteHashTable[p[i]] ^ (h >> 6);
  return h;
}
