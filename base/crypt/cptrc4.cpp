// The RC4 stream cipher: key schedule and generator.
#include <bit>
#include <cstring>

#include "base/crypt/crypt.h"
#include "base/rtl/assert.h"

static_assert(std::endian::native == std::endian::little, "keystream words are applied little-endian");

void CryptRc4Init(CryptRc4State* state, uint32_t bytes, const void* key) {
  ASSERTMSG(bytes, "bytes");
  ASSERTMSG(key, "data");
  const uint8_t* k = (const uint8_t*)key;
  uint8_t* s = state->s;
  for (unsigned n = 0; n < 256; ++n) s[n] = uint8_t(n);
  unsigned j = 0;
  uint32_t index = 0;
  for (unsigned n = 0; n < 256; ++n) {
    const uint8_t t = s[n];
    j = (j + t + k[index]) & 0xFF;
    s[n] = s[j];
    s[j] = t;
    if (++index == bytes) index = 0;
  }
  state->i = 0;
  state->j = 0;
}

void CryptRc4Process(CryptRc4State* state, void* out, size_t bytes, const void* in) {
  ASSERTMSG(in || !bytes, "buffer || !bytes");
  const uint8_t* src = (const uint8_t*)in;
  uint8_t* dst = (uint8_t*)out;
  uint8_t* s = state->s;
  uint8_t i = uint8_t(state->i);
  uint8_t j = uint8_t(state->j);
  auto next = [&]() -> uint8_t {
    i = uint8_t(i + 1);
    const uint8_t si = s[i];
    j = uint8_t(j + si);
    const uint8_t sj = s[j];
    s[i] = sj;
    s[j] = si;
    return s[uint8_t(si + sj)];
  };
  size_t n = 0;
  // Eight keystream bytes are gathered into one word and applied at once: the
  // byte stores would otherwise sit on the state's critical path.
  for (; n + 8 <= bytes; n += 8) {
    uint64_t stream = 0;
    for (unsigned b = 0; b < 8; ++b) stream |= uint64_t(next()) << (8 * b);
    uint64_t word;
    std::memcpy(&word, src + n, 8);
    word ^= stream;  // little-endian: byte b of the word is byte n + b
    std::memcpy(dst + n, &word, 8);
  }
  for (; n < bytes; ++n) dst[n] = src[n] ^ next();
  state->i = i;
  state->j = j;
}
