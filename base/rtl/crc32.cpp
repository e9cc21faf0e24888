#include "base/rtl/crc32.h"

#include <array>

#include "base/rtl/assert.h"
#include "base/rtl/crc32_internal.h"
#include "base/rtl/endian.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KRZ_CRC32_CLMUL 1
#endif

namespace {

// Slicing-by-16 tables: table[0] is the classic byte table, table[k][b] the CRC
// of byte b followed by k zero bytes.
constexpr size_t kSlices = 16;
using CrcTables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr CrcTables MakeTables() {
  CrcTables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][b] = c;
  }
  for (uint32_t b = 0; b < 256; ++b)
    for (size_t k = 1; k < kSlices; ++k)
      t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}

constexpr CrcTables s_tables = MakeTables();


// Works on the inverted register (c = ~crc).
uint32_t TableUpdate(uint32_t c, const uint8_t* p, size_t bytes) {
  const auto& t = s_tables;
  while (bytes >= 16) {
    uint32_t a = c ^ LoadU32(p);
    uint32_t b = LoadU32(p + 4);
    uint32_t d = LoadU32(p + 8);
    uint32_t e = LoadU32(p + 12);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
        t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
        t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^
        t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
    p += 16;
    bytes -= 16;
  }
  while (bytes--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
  return c;
}

#ifdef KRZ_CRC32_CLMUL

// Folding constants for the reflected polynomial: x^k mod P for the distances
// used below, bit-reflected and shifted for the reflected domain.
//   k1, k2: fold a 128-bit lane forward by 512 bits (four lanes in flight)
//   k3, k4: fold forward by 128 bits
//   k5:     fold the last 64 bits by 32 bits
//   poly, mu: Barrett reduction of 64 bits to the 32-bit remainder
constexpr uint64_t kK1 = 0x154442bd4, kK2 = 0x1c6e41596;
constexpr uint64_t kK3 = 0x1751997d0, kK4 = 0x0ccaa009e;
constexpr uint64_t kK5 = 0x163cd6124;
constexpr uint64_t kPoly = 0x1db710641, kMu = 0x1f7011641;

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k,
                                                             __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folds whole 16-byte blocks (at least 64 bytes) into the inverted register.
__attribute__((target("pclmul,sse4.1"))) uint32_t ClmulBlocks(uint32_t c, const uint8_t* p,
                                                              size_t bytes) {
  __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(int(c)));
  __m128i x1 = Load128(p + 16);
  __m128i x2 = Load128(p + 32);
  __m128i x3 = Load128(p + 48);
  p += 64;
  bytes -= 64;

  const __m128i k12 = _mm_set_epi64x(int64_t(kK2), int64_t(kK1));
  while (bytes >= 64) {
    x0 = Fold(x0, k12, Load128(p));
    x1 = Fold(x1, k12, Load128(p + 16));
    x2 = Fold(x2, k12, Load128(p + 32));
    x3 = Fold(x3, k12, Load128(p + 48));
    p += 64;
    bytes -= 64;
  }

  const __m128i k34 = _mm_set_epi64x(int64_t(kK4), int64_t(kK3));
  x0 = Fold(x0, k34, x1);
  x0 = Fold(x0, k34, x2);
  x0 = Fold(x0, k34, x3);
  while (bytes >= 16) {
    x0 = Fold(x0, k34, Load128(p));
    p += 16;
    bytes -= 16;
  }

  // 128 -> 64 bits (multiplying by x^32 on the way), then 64 -> 32 via k5.
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(k34, x0, 0x01), _mm_srli_si128(x0, 8));
  __m128i t = _mm_srli_si128(x0, 4);
  x0 = _mm_and_si128(x0, mask32);
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(x0, _mm_cvtsi64_si128(int64_t(kK5)), 0x00), t);

  // Barrett reduction.
  const __m128i pm = _mm_set_epi64x(int64_t(kMu), int64_t(kPoly));
  t = x0;
  x0 = _mm_and_si128(x0, mask32);
  x0 = _mm_clmulepi64_si128(x0, pm, 0x10);
  x0 = _mm_and_si128(x0, mask32);
  x0 = _mm_clmulepi64_si128(x0, pm, 0x00);
  x0 = _mm_xor_si128(x0, t);
  return uint32_t(_mm_extract_epi32(x0, 1));
}

uint32_t Crc32Clmul(uint32_t crc, const void* data, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  if (bytes >= 64) {
    size_t blocks = bytes & ~size_t(15);
    c = ClmulBlocks(c, p, blocks);
    p += blocks;
    bytes -= blocks;
  }
  return ~TableUpdate(c, p, bytes);
}

bool HasClmul() {
  static const bool s_has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return s_has;
}

#endif  // KRZ_CRC32_CLMUL

}  // namespace

uint32_t Crc32Portable(uint32_t crc, const void* data, size_t bytes) {
  return ~TableUpdate(~crc, static_cast<const uint8_t*>(data), bytes);
}

Crc32Proc Crc32ClmulProc() {
#ifdef KRZ_CRC32_CLMUL
  if (HasClmul()) return Crc32Clmul;
#endif
  return nullptr;
}

uint32_t Crc32(uint32_t crc, const void* data, size_t bytes) {
  ASSERT(data || !bytes);
#ifdef KRZ_CRC32_CLMUL
  // Below this the tables win: folding has a fixed cost of a few multiplications.
  if (bytes >= 64 && HasClmul()) return Crc32Clmul(crc, data, bytes);
#endif
  return Crc32Portable(crc, data, bytes);
}
