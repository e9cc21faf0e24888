// The byte hash shared by every hash of raw bytes: the hash tables keyed by
// bytes, HashData, crash-report digests and the dictionary coder's rolling hash
// (which sums the same table words).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

constexpr uint32_t BYTE_HASH_SEED = 0x325D1EAE;

// The fixed table of 256 words; every user shares the same values.
extern const uint32_t kByteHashTable[256];

// The hash after one byte b from the seed: the first step of every hash, as a
// table (it saves one dependent step on short keys).
extern const std::array<uint32_t, 256> kByteHashFirst;

// h := seed; for each byte b: h += T[h >> 24] ^ T[b] ^ (h >> 6), in 32 bits.
// An empty input yields the seed.
uint32_t ByteHash(const void* data, size_t bytes);

// Continues a hash over more bytes: ByteHash(a+b) == ByteHashAppend(ByteHash(a), b).
inline uint32_t ByteHashAppend(uint32_t h, const void* data, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) h += kByteHashTable[h >> 24] ^ kByteHashTable[p[i]] ^ (h >> 6);
  return h;
}

// The byte hash of a 32-bit value's four bytes in memory order.
inline uint32_t ByteHash32(uint32_t value) {
  static_assert(std::endian::native == std::endian::little, "memory order is little-endian");
  const uint32_t* t = kByteHashTable;
  uint32_t h = kByteHashFirst[value & 0xFF];
  h += t[h >> 24] ^ t[(value >> 8) & 0xFF] ^ (h >> 6);
  h += t[h >> 24] ^ t[(value >> 16) & 0xFF] ^ (h >> 6);
  h += t[h >> 24] ^ t[value >> 24] ^ (h >> 6);
  return h;
}
