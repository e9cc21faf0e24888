// The hybrid filterbank (IMDCT with windowing and overlap-add per subband)
// and the polyphase synthesis into 16-bit PCM, with the processor check that
// picks the synthesis window's kernel once at start.
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KRZ_MP3_X86 1
#endif

#include "engine/sound/mp3/mp3internal.h"

int Mp3CpuFeatures() {
#ifdef KRZ_MP3_X86
  // Leaf 1 of CPUID reports MMX in bit 23 and SSE in bit 25 of EDX. Without the MMX bit the result
  // is 0, so SSE is only ever reported together with MMX.
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  if (!(d & (1u << 23))) return 0;
  int features = MP3_CPU_MMX;
  if (d & (1u << 25)) features |= MP3_CPU_SSE;
  // Reported, never used: there are no 3DNow! kernels.
  if (__get_cpuid(0x80000000, &a, &b, &c, &d) && a > 0x80000000 &&
      __get_cpuid(0x80000001, &a, &b, &c, &d) && (d & (1u << 31)))
    features |= MP3_CPU_3DNOW;
  return features;
#else
  return 0;
#endif
}

// Each nonzero line adds its scaled cosine row, then the block is windowed and overlap-added.
// `overlap` carries the second half of one block into the next call for the same channel and
// subband, so calls must follow stream order.
void Mp3ImdctLong(float* lines, int subband, float* out, float* overlap, const float* window) {
  // The 36 outputs are x[9..26] and their mirrors: x[17 - i] = -x[i] and
  // x[53 - i] = x[i] (the coefficients are exact negatives and copies, so the
  // mirrored sums are too).
  alignas(16) float half[18];
  for (int i = 0; i < 18; ++i) half[i] = 0;
  for (int k = 0; k < 18; ++k) {
    const float v = lines[k];
    if (v == 0.0f) continue;
    // The offset 9 makes row[i] the coefficient of output 9 + i, the first of the 18 outputs that
    // are summed directly.
    const float* row = g_mp3.imdctLongCos[k] + 9;
    for (int i = 0; i < 18; ++i) half[i] += row[i] * v;
  }
  float x[36];
  for (int i = 0; i < 18; ++i) x[9 + i] = half[i];
  // The mirrors fill the ends: i = 9 gives x[8] and i = 17 gives x[0], then i = 18 gives x[35] and
  // i = 26 gives x[27]. The window is not symmetric for every block type, so it can only be
  // applied afterwards.
  for (int i = 9; i < 18; ++i) x[17 - i] = -x[i];
  for (int i = 18; i < 27; ++i) x[53 - i] = x[i];
  for (int i = 0; i < 36; ++i) x[i] *= window[i];
  for (int i = 0; i < 18; ++i) {
    out[i] = x[i] + overlap[i];
    overlap[i] = x[i + 18];
  }
  // Odd subbands come out of the polyphase split with their spectrum reversed; negating every
  // second time sample turns it back. `overlap` is kept without this sign, which is applied on
  // output.
  if (subband & 1)
    for (int i = 1; i < 18; i += 2) out[i] = -out[i];
}

// Three 12-point transforms are added at offsets 6, 12 and 18, so they cover outputs 6..29 and the
// rest stays zero. No window is passed because imdctShortCos already contains it. The lines must
// be grouped six per window, the order BuildReorder's table gives.
void Mp3ImdctShort(float* lines, int subband, float* out, float* overlap) {
  float block[36];
  for (int i = 0; i < 36; ++i) block[i] = 0;
  for (int w = 0; w < 3; ++w) {
    float y[12];
    for (int i = 0; i < 12; ++i) y[i] = 0;
    for (int k = 0; k < 6; ++k) {
      const float v = lines[6 * w + k];
      const float* row = g_mp3.imdctShortCos[k];
      for (int i = 0; i < 12; ++i) y[i] += row[i] * v;
    }
    for (int i = 0; i < 12; ++i) block[6 + 6 * w + i] += y[i];
  }
  for (int i = 0; i < 18; ++i) {
    out[i] = block[i] + overlap[i];
    overlap[i] = block[i + 18];
  }
  if (subband & 1)
    for (int i = 1; i < 18; i += 2) out[i] = -out[i];
}

// The 33 sums are V[0..15] for `bankE` and V[32..48] for rows 0..16 of `bankOther`. Row 16 of
// `bankE` is not written here: V[16] is a sum over cosines of odd multiples of pi/2, which are 0,
// so that cell has to hold zero.
void Mp3Dct32(const float hybrid[32][18], int slot, float* bankE, float* bankOther, int column) {
  float v[33];
  for (int r = 0; r < 33; ++r) v[r] = 0;
  for (int k = 0; k < 32; ++k) {
    const float s = hybrid[k][slot];
    if (s == 0.0f) continue;
    const float* row = g_mp3.dctMatrix[k];
    for (int r = 0; r < 33; ++r) v[r] += row[r] * s;
  }
  for (int r = 0; r < 16; ++r) bankE[16 * r + column] = v[r];
  for (int r = 0; r < 17; ++r) bankOther[16 * r + column] = v[16 + r];
}

namespace {

int16_t ClipToSample(double s) {
  // Damaged data can give sums far outside the sample range: clip before
  // converting (a NaN clips to the bottom).
  if (!(s >= -32768.0)) return -32768;
  if (s > 32767.0) return 32767;
  // In the default rounding mode ties go to the even value, so 2.5 becomes 2.
  return int16_t(std::nearbyint(s));
}

// Folds 32 outputs onto 17 stored rows: j = 17 reads row 15 and j = 31 reads row 1. The sign that
// goes with the mirroring is already in synthWindow.
int BankRow(int j) { return j <= 16 ? j : 32 - j; }

}  // namespace

void Mp3SynthWindowPortable(const float* bank, int column, int16_t* out, int stride) {
  for (int j = 0; j < 32; ++j) {
    const float* row = bank + 16 * BankRow(j);
    // Window entry n has age (n - column) mod 16. With column 3, n = 3 reads entry 16 (newest) and
    // n = 2 reads entry 15 (oldest); the doubled table spares a wraparound.
    const float* window = g_mp3.synthWindow[j] + 16 - column;
    double sum = 0;
    for (int n = 0; n < 16; ++n) sum += double(window[n]) * double(row[n]);
    out[j * stride] = ClipToSample(sum);
  }
}

void Mp3SynthWindowSse(const float* bank, int column, int16_t* out, int stride) {
#ifdef KRZ_MP3_X86
  for (int j = 0; j < 32; j += 4) {
    __m128 sums[4];
    for (int q = 0; q < 4; ++q) {
      const float* row = bank + 16 * BankRow(j + q);
      const float* window = g_mp3.synthWindow[j + q] + 16 - column;
      // Bank rows are read with aligned loads, so `bank` must be 16-byte aligned; the window start
      // moves with `column` and needs unaligned ones. The sums are float where the portable kernel
      // uses double.
      __m128 acc = _mm_mul_ps(_mm_loadu_ps(window), _mm_load_ps(row));
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(window + 4), _mm_load_ps(row + 4)));
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(window + 8), _mm_load_ps(row + 8)));
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(window + 12), _mm_load_ps(row + 12)));
      sums[q] = acc;
    }
    // Transpose and add: lane q of the result is the sum of sums[q].
    _MM_TRANSPOSE4_PS(sums[0], sums[1], sums[2], sums[3]);
    __m128 total = _mm_add_ps(_mm_add_ps(sums[0], sums[1]), _mm_add_ps(sums[2], sums[3]));
    // Clip in float (a NaN becomes the bottom), then round to nearest.
    total = _mm_min_ps(total, _mm_set1_ps(32767.0f));
    total = _mm_max_ps(total, _mm_set1_ps(-32768.0f));
    const __m128i ints = _mm_cvtps_epi32(total);
    alignas(16) int32_t values[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(values), ints);
    for (int q = 0; q < 4; ++q) out[(j + q) * stride] = int16_t(values[q]);
  }
#else
  Mp3SynthWindowPortable(bank, column, out, stride);
#endif
}

// Turns 576 lines of one channel into 18 slots of 32 samples. `pcm` points at this channel's first
// sample, and the step between samples is the channel count.
void Mp3Synthesize(Mp3Decoder* mp, int gr, int ch, float* spectrum, int subbandLimit, int16_t* pcm) {
  const Mp3GranuleInfo* g = &mp->gr[gr][ch];
  alignas(16) float hybrid[32][18];
  const bool shortBlocks = g->window_switching_flag && g->block_type == 2;
  const int type = g->window_switching_flag ? (g->block_type & 3) : 0;
  for (int sb = 0; sb < 32; ++sb) {
    float* lines = spectrum + 18 * sb;
    float* overlap = mp->overlap[ch][sb];
    // From the limit up the lines count as zero, so the transform is skipped: the saved overlap
    // goes out with the odd-subband signs and is cleared for the next granule.
    if (sb >= subbandLimit) {
      for (int i = 0; i < 18; ++i) hybrid[sb][i] = (sb & 1) && (i & 1) ? -overlap[i] : overlap[i];
      for (int i = 0; i < 18; ++i) overlap[i] = 0;
    } else if (sb < 2 && shortBlocks && g->mixed_block_flag) {
      Mp3ImdctLong(lines, sb, hybrid[sb], overlap, g_mp3.imdctWindow[0]);
    } else if (shortBlocks) {
      Mp3ImdctShort(lines, sb, hybrid[sb], overlap);
    } else {
      // Window 2 is filled with zeros, so type 2 is mapped to the normal window here.
      Mp3ImdctLong(lines, sb, hybrid[sb], overlap, g_mp3.imdctWindow[type == 2 ? 0 : type]);
    }
  }
  const int channels = mp->channels;
  for (int slot = 0; slot < 18; ++slot) {
    // References, so ring position and bank parity carry over to the channel's next granule.
    int& column = mp->ringColumn[ch];
    int& parity = mp->bankParity[ch];
    float* bankE = &mp->banks[ch][parity][0][0];
    float* bankOther = &mp->banks[ch][1 - parity][0][0];
    // The new column must be in place before the kernel runs, since the window gives it age 0.
    Mp3Dct32(hybrid, slot, bankE, bankOther, column);
    int16_t* out = pcm + 32 * slot * channels;
    if (g_mp3.useSse) Mp3SynthWindowSse(bankE, column, out, channels);
    else Mp3SynthWindowPortable(bankE, column, out, channels);
    // Steps back by one modulo 16 (0 goes to 15), which ages each older column by one. Swapping
    // the banks as well makes each bank alternate between the two halves of V, as synthWindow's
    // signs expect.
    column = (column + 15) & 15;
    parity = 1 - parity;
  }
  (void)gr;
}
