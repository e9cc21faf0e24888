// The transforming row routines with SSE2: the same per-field arithmetic as the
// scalar walk in grfvf_internal.h, four lanes at a time, so the bytes are the
// same. Each product and sum is the scalar one in the scalar order (no fused
// multiply-add: -ffp-contract=off, and SSE2 has none):
//   point      ((m0 * x + m1 * y) + m2 * z) + m3
//   direction  (m0 * x + m1 * y) + m2 * z
//   pack       bits 15..22 of clamp(c) * (0.5 - 2^-21) + 1.5, NaN 128
// Lane r of a result is row r of the matrix, so the matrix is used as columns,
// which are kept per group in a small cache (groups repeat).
// Only x86-64 builds include this; other targets use the scalar walk.
#pragma once

#include <emmintrin.h>

#include "engine/gr/grfvf_internal.h"

namespace grfvf_simd {

using grfvf_detail::Load32;
using grfvf_detail::Store32;

// A matrix as four columns: (m00, m10, m20, 0) .. (m03, m13, m23, 0).
struct alignas(16) Columns {
  __m128 c[4];
};

// Columns of the transforms last used, direct-mapped by the low bits of the
// group. Local to one conversion: the transforms may change between calls.
class ColumnCache {
 public:
  static constexpr uint32_t kEntries = 16;
  ColumnCache() {
    for (uint32_t& tag : m_tags) tag = 0xFFFFFFFFu;
  }
  GRFVF_INLINE const Columns& Get(const GrMatrix* transforms, uint32_t group) {
    const uint32_t slot = group & (kEntries - 1);
    if (m_tags[slot] != group) [[unlikely]] {
      Fill(&m_entries[slot], transforms[group]);
      m_tags[slot] = group;
    }
    return m_entries[slot];
  }

 private:
  static void Fill(Columns* out, const GrMatrix& m) {
    __m128 r0 = _mm_loadu_ps(m.m[0]);
    __m128 r1 = _mm_loadu_ps(m.m[1]);
    __m128 r2 = _mm_loadu_ps(m.m[2]);
    __m128 r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    out->c[0] = r0;
    out->c[1] = r1;
    out->c[2] = r2;
    out->c[3] = r3;
  }
  Columns m_entries[kEntries];
  uint32_t m_tags[kEntries];
};

// Three floats into lanes 0..2. A 16-byte load when the vertex holds 4 more bytes
// after the field (lane 3 is then never used), else an exact 12-byte load.
template <bool WIDE>
GRFVF_INLINE __m128 Load3(const uint8_t* p) {
  if constexpr (WIDE) {
    return _mm_loadu_ps(reinterpret_cast<const float*>(p));
  } else {
    // The 64-bit integer load and store take any alignment; vertex fields are
    // only 4-byte aligned.
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    const __m128 z = _mm_load_ss(reinterpret_cast<const float*>(p + 8));
    return _mm_movelh_ps(xy, z);
  }
}
// Lanes 0..2 to 12 bytes. WIDE writes lane 3 too, into the next field, which is
// written after it.
template <bool WIDE>
GRFVF_INLINE void Store3(uint8_t* p, __m128 v) {
  if constexpr (WIDE) {
    _mm_storeu_ps(reinterpret_cast<float*>(p), v);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(v));
    _mm_store_ss(reinterpret_cast<float*>(p + 8), _mm_movehl_ps(v, v));
  }
}

GRFVF_INLINE __m128 Direction(const Columns& m, __m128 v) {
  const __m128 x = _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
  const __m128 y = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128 z = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c[0], x), _mm_mul_ps(m.c[1], y)),
                    _mm_mul_ps(m.c[2], z));
}
GRFVF_INLINE __m128 Point(const Columns& m, __m128 p) {
  return _mm_add_ps(Direction(m, p), m.c[3]);
}

// The packing byte of each lane (as a 32-bit lane).
GRFVF_INLINE __m128i PackBytes(__m128 c) {
  // max(a, b) is a > b ? a : b and min(a, b) is a < b ? a : b, as the scalar
  // selects: NaN becomes -1 here and 128 below.
  const __m128 low = _mm_max_ps(c, _mm_set1_ps(-1.0f));
  const __m128 clamped = _mm_min_ps(low, _mm_set1_ps(1.0f));
  const __m128 f = _mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(0.5f - 0x1p-21f)), _mm_set1_ps(1.5f));
  const __m128i bytes = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(f), 15), _mm_set1_epi32(0xFF));
  const __m128i nan = _mm_castps_si128(_mm_cmpunord_ps(c, c));
  return _mm_or_si128(_mm_andnot_si128(nan, bytes), _mm_and_si128(nan, _mm_set1_epi32(128)));
}

// Three direction vectors (lanes 0..2) to three words x << 16 | y << 8 | z.
GRFVF_INLINE void StoreFrame(uint8_t* p, __m128 n, __m128 t, __m128 b) {
  // Lanes reversed to (z, y, x, -): packed to bytes, each word then reads
  // z | y << 8 | x << 16 | (lane 3) << 24, and lane 3 is masked off.
  constexpr int kReverse = _MM_SHUFFLE(3, 0, 1, 2);
  const __m128i bn = PackBytes(_mm_shuffle_ps(n, n, kReverse));
  const __m128i bt = PackBytes(_mm_shuffle_ps(t, t, kReverse));
  const __m128i bb = PackBytes(_mm_shuffle_ps(b, b, kReverse));
  // Bytes are 0..255, so the saturating packs keep them.
  const __m128i words = _mm_and_si128(
      _mm_packus_epi16(_mm_packs_epi32(bn, bt), _mm_packs_epi32(bb, _mm_setzero_si128())),
      _mm_set1_epi32(0x00FFFFFF));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), words);
  Store32(p + 8, uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(words, 8))));
}

// The byte offset of a component of a constant format.
template <uint32_t FVF, uint32_t BIT>
inline constexpr unsigned kOffset = GrFvfGetComponentOffset(FVF, BIT);
// Whether the vertex holds 16 bytes from the component on.
template <uint32_t FVF, uint32_t BIT>
inline constexpr bool kWide = kOffset<FVF, BIT> + 16 <= GrFvfGetVertexSize(FVF);

// A 3-float component of a source vertex, and one written to a destination vertex.
template <uint32_t FVF, uint32_t BIT>
GRFVF_INLINE __m128 Get3(const uint8_t* vertex) {
  return Load3<kWide<FVF, BIT>>(vertex + kOffset<FVF, BIT>);
}
template <uint32_t FVF, uint32_t BIT>
GRFVF_INLINE void Put3(uint8_t* vertex, __m128 v) {
  Store3<kWide<FVF, BIT>>(vertex + kOffset<FVF, BIT>, v);
}

// The transforming conversion of the constant formats DST <- SRC: the field walk
// of grfvf_detail::ConvertRange with transform set.
template <uint32_t DST, uint32_t SRC>
uint8_t* ConvertTransformed(uint8_t* d, const uint8_t* s, uint32_t count,
                            const GrMatrix* transforms) {
  constexpr uint32_t P = GR_FVF_POSITION, G = GR_FVF_GROUP, N = GR_FVF_NORMAL;
  constexpr uint32_t C = GR_FVF_DIFFUSE, T = GR_FVF_TANGENT, B = GR_FVF_BITANGENT;
  constexpr uint32_t F = GR_FVF_TANGENT_FRAME;
  constexpr uint32_t kNTB = N | T | B;
  static_assert(!(DST & G), "a transforming conversion has no group words to write");
  constexpr unsigned kSrcSize = GrFvfGetVertexSize(SRC), kDstSize = GrFvfGetVertexSize(DST);
  constexpr bool kPack = (DST & F) && !(SRC & F) && (SRC & kNTB) == kNTB;
  constexpr bool kNeedN = (SRC & N) && ((DST & N) || kPack);
  constexpr bool kNeedT = (SRC & T) && ((DST & T) || kPack);
  constexpr bool kNeedB = (SRC & B) && ((DST & B) || kPack);

  ColumnCache cache;
  for (uint32_t i = 0; i < count; ++i, s += kSrcSize, d += kDstSize) {
    uint32_t group = 0;
    if constexpr ((SRC & G) != 0) group = Load32(s + kOffset<SRC, G>) & 0xFF;
    const Columns& m = cache.Get(transforms, group);
    if constexpr ((DST & P) != 0) {
      if constexpr ((SRC & P) != 0) {
        Put3<DST, P>(d, Point(m, Get3<SRC, P>(s)));
      } else {
        Put3<DST, P>(d, _mm_setzero_ps());
      }
    }
    __m128 n = _mm_setzero_ps(), t = n, b = n;
    if constexpr (kNeedN) n = Direction(m, Get3<SRC, N>(s));
    if constexpr (kNeedT) t = Direction(m, Get3<SRC, T>(s));
    if constexpr (kNeedB) b = Direction(m, Get3<SRC, B>(s));
    if constexpr ((DST & N) != 0) Put3<DST, N>(d, n);
    if constexpr ((DST & C) != 0) Store32(d + kOffset<DST, C>, (SRC & C) ? Load32(s + kOffset<SRC, C>) : 0);
    if constexpr ((DST & T) != 0) Put3<DST, T>(d, t);
    if constexpr ((DST & B) != 0) Put3<DST, B>(d, b);
    if constexpr ((DST & F) != 0) {
      if constexpr ((SRC & F) != 0) {
        memcpy(d + kOffset<DST, F>, s + kOffset<SRC, F>, 12);
      } else if constexpr (kPack) {
        StoreFrame(d + kOffset<DST, F>, n, t, b);
      } else {
        memset(d + kOffset<DST, F>, 0, 12);
      }
    }
    for (uint32_t set = 0; set < GR_FVF_MAX_TEXCOORDS; ++set) {
      const uint32_t bit = GR_FVF_TEXCOORD_FIRST << set;
      if (!(DST & bit)) continue;
      const unsigned dstOffset = GrFvfGetTexCoordOffset(DST, set);
      if (SRC & bit) {
        memcpy(d + dstOffset, s + GrFvfGetTexCoordOffset(SRC, set), 8);
      } else {
        memset(d + dstOffset, 0, 8);
      }
    }
  }
  return d;
}

}  // namespace grfvf_simd
