// SHA-1 (FIPS 180-1) and SHA-256 (FIPS 180-2). Blocks are read as big-endian
// words; the portable rounds are unrolled with a 16-word rolling message
// schedule. Where the processor has the SHA instructions, the block functions
// run on them instead (the choice is made once, at the first use).
#include <cstring>

#include "base/crypt/cptsha_internal.h"
#include "base/crypt/crypt.h"
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Computes SHA-1 and SHA-256 digests of data that arrives in pieces. Update gathers partial data
// in a 64-byte buffer and passes whole blocks to a block function; Final adds padding and length,
// writes the digest and wipes the context, which then needs a new Init. The block functions are
// called through a table filled at the first hash, with the hardware versions where the processor
// has them and the portable ones elsewhere. Both kinds take and leave the state in the same word
// order, so they are interchangeable.
#define KRZ_SHA_HARDWARE 1
#endif

namespace {

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
inline uint32_t Ror(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

// The bytes 12 34 56 78 give 0x12345678 on a little-endian host; memcpy allows any alignment.
inline uint32_t LoadBe32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// --- SHA-1

void Sha1BlocksPortable(uint32_t* state, const uint8_t* data, size_t blocks) {
  uint32_t a0 = state[0], b0 = state[1], c0 = state[2], d0 = state[3], e0 = state[4];
  for (; blocks; --blocks, data += 64) {
    uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = LoadBe32(data + 4 * t);
    uint32_t a = a0, b = b0, c = c0, d = d0, e = e0;

// Word t needs words t-3, t-8, t-14 and t-16. Modulo 16 these are the slots t+13, t+8, t+2 and t,
// so a new word overwrites the one 16 back; for t = 16 the slots are 13, 8, 2 and 0. The macro
// stores its result, so it must run once per round, in order of t.
#define SHA1_W(t) \
  (w[(t) & 15] = RotL32(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// d ^ (b & (c ^ d)) takes c where b is 1 and d elsewhere. The round changes only e and b; instead
// of moving the five variables along, the next round is given their names shifted by one.
#define SHA1_R0(a, b, c, d, e, t)                                      \
  e += RotL32(a, 5) + (d ^ (b & (c ^ d))) + 0x5A827999 + w[t];            \
  b = RotL32(b, 30);
// The same function and constant as SHA1_R0, for rounds 16 to 19, whose words must first be
// computed.
#define SHA1_R1(a, b, c, d, e, t)                                      \
  e += RotL32(a, 5) + (d ^ (b & (c ^ d))) + 0x5A827999 + SHA1_W(t);       \
  b = RotL32(b, 30);
#define SHA1_R2(a, b, c, d, e, t)                                      \
  e += RotL32(a, 5) + (b ^ c ^ d) + 0x6ED9EBA1 + SHA1_W(t);               \
  b = RotL32(b, 30);
// (b & c) | (d & (b | c)) is the majority of the three bits: 1, 0, 1 gives 1.
#define SHA1_R3(a, b, c, d, e, t)                                      \
  e += RotL32(a, 5) + ((b & c) | (d & (b | c))) + 0x8F1BBCDC + SHA1_W(t); \
  b = RotL32(b, 30);
#define SHA1_R4(a, b, c, d, e, t)                                      \
  e += RotL32(a, 5) + (b ^ c ^ d) + 0xCA62C1D6 + SHA1_W(t);               \
  b = RotL32(b, 30);
// After five rounds the names are back in their first places, so groups of five follow each other
// without any moves.
#define SHA1_FIVE(R, t)       \
  R(a, b, c, d, e, (t) + 0)   \
  R(e, a, b, c, d, (t) + 1)   \
  R(d, e, a, b, c, (t) + 2)   \
  R(c, d, e, a, b, (t) + 3)   \
  R(b, c, d, e, a, (t) + 4)

    // Loaded words run out after round 15, in the middle of a group of five, so rounds 15 to 19
    // are written out one by one with the names shifted as in SHA1_FIVE.
    SHA1_FIVE(SHA1_R0, 0)
    SHA1_FIVE(SHA1_R0, 5)
    SHA1_FIVE(SHA1_R0, 10)
    SHA1_R0(a, b, c, d, e, 15)
    SHA1_R1(e, a, b, c, d, 16)
    SHA1_R1(d, e, a, b, c, 17)
    SHA1_R1(c, d, e, a, b, 18)
    SHA1_R1(b, c, d, e, a, 19)
    SHA1_FIVE(SHA1_R2, 20)
    SHA1_FIVE(SHA1_R2, 25)
    SHA1_FIVE(SHA1_R2, 30)
    SHA1_FIVE(SHA1_R2, 35)
    SHA1_FIVE(SHA1_R3, 40)
    SHA1_FIVE(SHA1_R3, 45)
    SHA1_FIVE(SHA1_R3, 50)
    SHA1_FIVE(SHA1_R3, 55)
    SHA1_FIVE(SHA1_R4, 60)
    SHA1_FIVE(SHA1_R4, 65)
    SHA1_FIVE(SHA1_R4, 70)
    SHA1_FIVE(SHA1_R4, 75)

#undef SHA1_W
#undef SHA1_R0
#undef SHA1_R1
#undef SHA1_R2
#undef SHA1_R3
#undef SHA1_R4
#undef SHA1_FIVE

    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
    e0 += e;
  }
  // The running state lives in locals and is written back once; with no blocks the state keeps its
  // value.
  state[0] = a0;
  state[1] = b0;
  state[2] = c0;
  state[3] = d0;
  state[4] = e0;
}

// --- SHA-256

constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

void Sha256BlocksPortable(uint32_t* state, const uint8_t* data, size_t blocks) {
  for (; blocks; --blocks, data += 64) {
    uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = LoadBe32(data + 4 * t);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

// Word t is word t-16, already in its slot, plus word t-7 (slot t+9) and the mixed words t-15
// (slot t+1) and t-2 (slot t+14). The += changes the schedule, so each word must be evaluated
// exactly once and in order.
#define S256_W(t)                                                                     \
  (w[(t) & 15] += (Ror(w[((t) + 14) & 15], 17) ^ Ror(w[((t) + 14) & 15], 19) ^        \
                   (w[((t) + 14) & 15] >> 10)) +                                      \
                  w[((t) + 9) & 15] +                                                 \
                  (Ror(w[((t) + 1) & 15], 7) ^ Ror(w[((t) + 1) & 15], 18) ^           \
                   (w[((t) + 1) & 15] >> 3)))
// W may appear only once in the body, because S256_W changes the schedule each time it is
// evaluated. Only d and h get new values; the shifted names in S256_EIGHT do the rest of the
// rotation, and after eight rounds they are back in place.
#define S256_R(a, b, c, d, e, f, g, h, t, W)                                          \
  {                                                                                   \
    const uint32_t t1 = h + (Ror(e, 6) ^ Ror(e, 11) ^ Ror(e, 25)) + (g ^ (e & (f ^ g))) + \
                        kSha256K[t] + (W);                                            \
    const uint32_t t2 = (Ror(a, 2) ^ Ror(a, 13) ^ Ror(a, 22)) + ((a & b) | (c & (a | b))); \
    d += t1;                                                                          \
    h = t1 + t2;                                                                      \
  }
#define S256_EIGHT(t, W0, W1, W2, W3, W4, W5, W6, W7) \
  S256_R(a, b, c, d, e, f, g, h, (t) + 0, W0)         \
  S256_R(h, a, b, c, d, e, f, g, (t) + 1, W1)         \
  S256_R(g, h, a, b, c, d, e, f, (t) + 2, W2)         \
  S256_R(f, g, h, a, b, c, d, e, (t) + 3, W3)         \
  S256_R(e, f, g, h, a, b, c, d, (t) + 4, W4)         \
  S256_R(d, e, f, g, h, a, b, c, (t) + 5, W5)         \
  S256_R(c, d, e, f, g, h, a, b, (t) + 6, W6)         \
  S256_R(b, c, d, e, f, g, h, a, (t) + 7, W7)

    S256_EIGHT(0, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7])
    S256_EIGHT(8, w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15])
    for (int t = 16; t < 64; t += 16) {
      // S256_W gets slot numbers, not round numbers: t is a multiple of 16 here and the macro uses
      // its argument modulo 16. The full t is needed only to pick the constant.
      S256_EIGHT(t, S256_W(0), S256_W(1), S256_W(2), S256_W(3), S256_W(4), S256_W(5),
                 S256_W(6), S256_W(7))
      S256_EIGHT(t + 8, S256_W(8), S256_W(9), S256_W(10), S256_W(11), S256_W(12),
                 S256_W(13), S256_W(14), S256_W(15))
    }

#undef S256_W
#undef S256_R
#undef S256_EIGHT

    // state has kept the values from before the block until now, so it serves as the saved copy
    // for this addition.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

// --- the SHA instructions

#ifdef KRZ_SHA_HARDWARE

#define SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds per sha1rnds4; the schedule's next four words come from
// sha1msg1, an XOR and sha1msg2 spread over the three groups before their use.
SHA_TARGET void Sha1BlocksHardware(uint32_t* state, const uint8_t* data, size_t blocks) {
  // Reverses all 16 bytes, so each word is turned to host order and the first word lands in the
  // highest lane, where the SHA-1 instructions expect it.
  const __m128i swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // Shuffle 0x1B reverses the four words and puts a in the highest lane; the same shuffle restores
  // the order at the end.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  // e sits in the top lane. The zeros below it let the add of m[0] leave the other three message
  // words unchanged.
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
  for (; blocks; --blocks, data += 64) {
    const __m128i abcdSaved = abcd, eSaved = e0;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), swap);
    // Group 0 adds e directly. Later groups get theirs from sha1nexte, which rotates the a of four
    // rounds earlier by 30, so e[1] keeps the abcd from before group 0 for group 1.
    __m128i e[2] = {_mm_add_epi32(e0, m[0]), abcd};
    abcd = _mm_sha1rnds4_epu32(abcd, e[0], 0);
// Group g runs rounds 4g to 4g + 3. Words 16 to 19, used by group 4, are begun with sha1msg1 in
// group 1, XORed in group 2 and finished with sha1msg2 in group 3. The upper bounds 16, 17 and 18
// stop each step once its result would belong to a group after 19. abcd is saved before the rounds
// because the next group derives its e from it.
#define SHA1_GROUP(g, f)                                                   \
  {                                                                        \
    __m128i& cur = e[(g) & 1];                                             \
    cur = _mm_sha1nexte_epu32(cur, m[(g) & 3]);                            \
    e[((g) + 1) & 1] = abcd;                                               \
    if ((g) >= 3 && (g) <= 18)                                             \
      m[((g) + 1) & 3] = _mm_sha1msg2_epu32(m[((g) + 1) & 3], m[(g) & 3]); \
    abcd = _mm_sha1rnds4_epu32(abcd, cur, f);                              \
    if ((g) <= 16)                                                         \
      m[((g) + 3) & 3] = _mm_sha1msg1_epu32(m[((g) + 3) & 3], m[(g) & 3]); \
    if ((g) >= 2 && (g) <= 17)                                             \
      m[((g) + 2) & 3] = _mm_xor_si128(m[((g) + 2) & 3], m[(g) & 3]);      \
  }
    // The second argument selects the round function and constant for 20 rounds, which is five
    // groups; the first line has four because group 0 ran above.
    SHA1_GROUP(1, 0) SHA1_GROUP(2, 0) SHA1_GROUP(3, 0) SHA1_GROUP(4, 0)
    SHA1_GROUP(5, 1) SHA1_GROUP(6, 1) SHA1_GROUP(7, 1) SHA1_GROUP(8, 1) SHA1_GROUP(9, 1)
    SHA1_GROUP(10, 2) SHA1_GROUP(11, 2) SHA1_GROUP(12, 2) SHA1_GROUP(13, 2) SHA1_GROUP(14, 2)
    SHA1_GROUP(15, 3) SHA1_GROUP(16, 3) SHA1_GROUP(17, 3) SHA1_GROUP(18, 3) SHA1_GROUP(19, 3)
#undef SHA1_GROUP
    // After group 19, e[0] holds the e of the block's last rounds.
    e0 = _mm_sha1nexte_epu32(e[0], eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

// The state held as ABEF and CDGH; two rounds per sha256rnds2, the schedule's
// next four words from sha256msg1, an add of the aligned words and sha256msg2.
SHA_TARGET void Sha256BlocksHardware(uint32_t* state, const uint8_t* data, size_t blocks) {
  // Unlike the SHA-1 mask, this one swaps bytes only within each word; the first word stays in the
  // lowest lane, as the SHA-256 instructions want it.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  // From the highest lane down, the two shuffled loads read c d a b and e f g h. The align joins a
  // b with e f, and the blend joins c d with g h.
  __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);
  for (; blocks; --blocks, data += 64) {
    const __m128i abefSaved = abef, cdghSaved = cdgh;
    __m128i m[4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (g < 4) {
        m[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), swap);
      } else {
        // w[t] = w[t-16] + s0(w[t-15]) + w[t-7] + s1(w[t-2]), four at a time.
        const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(m[g & 3], m[(g + 1) & 3]),
                                              _mm_alignr_epi8(m[(g + 3) & 3], m[(g + 2) & 3], 4));
        // The align above picked words t-7 to t-4. The upper two new words depend on the lower two
        // through s1(w[t-2]); sha256msg2 resolves that itself and needs only the previous group's
        // words besides partial.
        m[g & 3] = _mm_sha256msg2_epu32(partial, m[(g + 3) & 3]);
      }
      __m128i k = _mm_add_epi32(m[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * g)));
      // sha256rnds2 reads two sums of word and constant from the low half of k. After two rounds
      // the old ABEF is the new CDGH, so only one register is computed and the two swap roles; the
      // shuffle then brings the upper two sums down for the second pair of rounds.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
      k = _mm_shuffle_epi32(k, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
    }
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }
  // Undoes the packing. From the lowest lane up the registers become a b e f and g h c d, so the
  // blend yields a b c d and the align e f g h.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#undef SHA_TARGET

// CPUID(1).ECX bits 9 (SSSE3) and 19 (SSE4.1), CPUID(7, 0).EBX bit 29 (SHA).
bool HasShaInstructions() {
  static const bool s_has = [] {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 9)) || !(c & (1u << 19))) return false;
    // Leaf 7 may be queried only if the processor reports it; otherwise the bits read would not
    // describe these features.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 29)) != 0;
  }();
  return s_has;
}

#endif  // KRZ_SHA_HARDWARE

// The block functions in use, chosen at the first hash.
struct ShaProcs {
  CryptShaBlocksProc sha1;
  CryptShaBlocksProc sha256;
};
// The static is initialised once, even when several threads hash for the first time together, and
// is not changed afterwards. An entry stays portable when its hardware getter returns null.
const ShaProcs& Procs() {
  static const ShaProcs s_procs = [] {
    ShaProcs procs = {&Sha1BlocksPortable, &Sha256BlocksPortable};
    if (CryptShaBlocksProc p = CryptSha1HardwareProc()) procs.sha1 = p;
    if (CryptShaBlocksProc p = CryptSha256HardwareProc()) procs.sha256 = p;
    return procs;
  }();
  return s_procs;
}
void Sha1Blocks(uint32_t* state, const uint8_t* data, size_t blocks) { Procs().sha1(state, data, blocks); }
void Sha256Blocks(uint32_t* state, const uint8_t* data, size_t blocks) { Procs().sha256(state, data, blocks); }

}  // namespace

// Bypasses the table, so the portable rounds can be run and compared even where the hardware
// version is in use.
void CryptSha1BlocksPortable(uint32_t* state, const uint8_t* data, size_t blocks) {
  Sha1BlocksPortable(state, data, blocks);
}
void CryptSha256BlocksPortable(uint32_t* state, const uint8_t* data, size_t blocks) {
  Sha256BlocksPortable(state, data, blocks);
}

// Null when built for another processor family or when the processor lacks the instructions.
CryptShaBlocksProc CryptSha1HardwareProc() {
#ifdef KRZ_SHA_HARDWARE
  if (HasShaInstructions()) return &Sha1BlocksHardware;
#endif
  return nullptr;
}
CryptShaBlocksProc CryptSha256HardwareProc() {
#ifdef KRZ_SHA_HARDWARE
  if (HasShaInstructions()) return &Sha256BlocksHardware;
#endif
  return nullptr;
}

void CryptWipe(void* data, size_t bytes) {
  // Lets data be null when there is nothing to wipe.
  if (!bytes) return;
  std::memset(data, 0, bytes);
  // Keeps the stores: the compiler must assume the buffer is read afterwards.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

void CryptSha1Init(CryptSha1Context* ctx) {
  ASSERTMSG(ctx, "shsInfo");
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xEFCDAB89;
  ctx->state[2] = 0x98BADCFE;
  ctx->state[3] = 0x10325476;
  ctx->state[4] = 0xC3D2E1F0;
  // The count is in bits, split into two halves. The buffer needs no clearing, as only bytes
  // already written to it are read.
  ctx->countLo = ctx->countHi = 0;
}

void CryptSha1Update(CryptSha1Context* ctx, const void* data, size_t bytes) {
  ASSERTMSG(ctx, "shsInfo");
  ASSERTMSG(data || !bytes, "buffer || !bytes");
  if (!bytes) return;
  const uint8_t* p = (const uint8_t*)data;
  // The bit count also tells how full the buffer is: after 100 bytes it is 800, and 800 / 8 modulo
  // 64 leaves 36 bytes waiting. It must be read before the count is advanced.
  size_t used = (ctx->countLo >> 3) & 63;
  const uint64_t bits = ((uint64_t(ctx->countHi) << 32) | ctx->countLo) + uint64_t(bytes) * 8;
  ctx->countLo = uint32_t(bits);
  ctx->countHi = uint32_t(bits >> 32);
  if (used) {
    // With 36 bytes waiting and 100 new ones, 28 complete the block; of the remaining 72, 64 are
    // hashed straight from the input and 8 are kept.
    const size_t take = bytes < 64 - used ? bytes : 64 - used;
    std::memcpy(ctx->buffer + used, p, take);
    p += take;
    bytes -= take;
    used += take;
    if (used < 64) return;
    Sha1Blocks(ctx->state, ctx->buffer, 1);
  }
  if (bytes >= 64) {
    Sha1Blocks(ctx->state, p, bytes / 64);
    p += bytes & ~size_t(63);
    bytes &= 63;
  }
  // The buffer is empty whenever this is reached, so the remainder goes to its start.
  if (bytes) std::memcpy(ctx->buffer, p, bytes);
}

void CryptSha1Final(CryptSha1Context* ctx, uint8_t digest[20]) {
  ASSERTMSG(ctx, "shsInfo");
  ASSERTMSG(digest, "digest");
  size_t used = (ctx->countLo >> 3) & 63;
  // At most 63 bytes are waiting here, so there is room for the 0x80 byte.
  ctx->buffer[used++] = 0x80;
  // The length takes the last 8 bytes. With 55 bytes waiting used is now 56 and it still fits;
  // with 56 it is 57, and the padding runs into one more block.
  if (used > 56) {
    std::memset(ctx->buffer + used, 0, 64 - used);
    Sha1Blocks(ctx->state, ctx->buffer, 1);
    used = 0;
  }
  std::memset(ctx->buffer + used, 0, 56 - used);
  // Padding is written straight into the buffer, not through Update, so the count still covers the
  // message alone.
  StoreBe32(ctx->buffer + 56, ctx->countHi);
  StoreBe32(ctx->buffer + 60, ctx->countLo);
  Sha1Blocks(ctx->state, ctx->buffer, 1);
  // Little-endian words, unlike the SHA-256 digest; CryptSha1ToStandard converts them to the
  // standard order.
  for (int i = 0; i < 5; ++i) StoreU32(digest + 4 * i, ctx->state[i]);
  CryptWipe(ctx, sizeof(*ctx));
}

void CryptSha256Init(CryptSha256Context* ctx) {
  ASSERTMSG(ctx, "shsInfo");
  static constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(ctx->state, kInit, sizeof(kInit));
  ctx->bitCount = 0;
  ctx->bufferBytes = 0;
}

void CryptSha256Update(CryptSha256Context* ctx, const void* data, size_t bytes) {
  ASSERTMSG(ctx, "shsInfo");
  ASSERTMSG(data || !bytes, "buffer || !bytes");
  if (!bytes) return;
  const uint8_t* p = (const uint8_t*)data;
  ctx->bitCount += uint64_t(bytes) * 8;
  if (ctx->bufferBytes) {
    const size_t used = ctx->bufferBytes;
    const size_t take = bytes < 64 - used ? bytes : 64 - used;
    std::memcpy(ctx->buffer + used, p, take);
    p += take;
    bytes -= take;
    // Stored before the early return, so the next Update or Final finds the bytes just added.
    ctx->bufferBytes = uint32_t(used + take);
    if (ctx->bufferBytes < 64) return;
    Sha256Blocks(ctx->state, ctx->buffer, 1);
    ctx->bufferBytes = 0;
  }
  if (bytes >= 64) {
    Sha256Blocks(ctx->state, p, bytes / 64);
    p += bytes & ~size_t(63);
    bytes &= 63;
  }
  if (bytes) std::memcpy(ctx->buffer, p, bytes);
  // bytes is below 64 here and the buffer held nothing before the copy, so this is the whole
  // waiting count, zero included.
  ctx->bufferBytes = uint32_t(bytes);
}

void CryptSha256Final(CryptSha256Context* ctx, uint8_t digest[32]) {
  ASSERTMSG(ctx, "shsInfo");
  ASSERTMSG(digest, "digest");
  size_t used = ctx->bufferBytes;
  ctx->buffer[used++] = 0x80;
  // For the 3-byte message "abc" used is 4, so bytes 4 to 55 are zeroed and the last 8 hold the
  // bit length 24 in a single block.
  if (used > 56) {
    std::memset(ctx->buffer + used, 0, 64 - used);
    Sha256Blocks(ctx->state, ctx->buffer, 1);
    used = 0;
  }
  std::memset(ctx->buffer + used, 0, 56 - used);
  StoreBe32(ctx->buffer + 56, uint32_t(ctx->bitCount >> 32));
  StoreBe32(ctx->buffer + 60, uint32_t(ctx->bitCount));
  Sha256Blocks(ctx->state, ctx->buffer, 1);
  // Big-endian, the standard order, which CodeVerify relies on when it copies the hash into its
  // expected block.
  for (int i = 0; i < 8; ++i) StoreBe32(digest + 4 * i, ctx->state[i]);
  CryptWipe(ctx, sizeof(*ctx));
}
