#include "engine/gr/img/imgdxt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/gr/img/imgprec.h"

namespace {

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

uint32_t Ch(uint32_t argb, unsigned shift) { return (argb >> shift) & 0xff; }
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// --- luma and chroma

struct Ycc {
  uint32_t v[3];  // Y, Cb, Cr
};
Ycc ToYcc(uint32_t argb) {
  int32_t r = int32_t(Ch(argb, 16)), g = int32_t(Ch(argb, 8)), b = int32_t(Ch(argb, 0));
  return {{uint32_t(13992 * r + 47053 * g + 4748 * b),
           uint32_t(32897 * b - 7540 * r - 25356 * g + 0x7FFF80),
           uint32_t(32897 * r - 29881 * g - 3015 * b + 0x7FFF80)}};
}
// Each a 64-bit sum shifted right by 32 (a floor shift), clamped to 0..255.
uint32_t Clamp8(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : uint32_t(v); }
void FromYcc(const uint32_t ycc[3], uint32_t rgb[3]) {
  int64_t y = ycc[0], cb = ycc[1], cr = ycc[2];
  rgb[0] = Clamp8((65536 * y + 103197 * cr - 865677082624) >> 32);
  rgb[1] = Clamp8((65536 * y - 12272 * cb - 30688 * cr + 360378793984) >> 32);
  rgb[2] = Clamp8((65536 * y + 121613 * cb - 1020160638976) >> 32);
}

uint16_t To565(uint32_t argb) {
  return uint16_t(EQ_DN(5, 8, Ch(argb, 16)) << 11 | EQ_DN(6, 8, Ch(argb, 8)) << 5 |
                  EQ_DN(5, 8, Ch(argb, 0)));
}

// --- the colour encoder

struct Candidate {
  uint16_t e[2];
};

struct Score {
  uint32_t total;
  uint32_t indices;
  int32_t sums[3];  // blue, green, red: sum of pixel - chosen entry
};

class CColorEncoder {
 public:
  CColorEncoder(const uint32_t pixels[16], uint32_t threshold) {
    for (unsigned i = 0; i < 16; ++i) {
      m_included[i] = (pixels[i] >> 24) >= threshold;
      if (!m_included[i]) {
        m_excludedIndices |= 3u << (2 * i);
        continue;
      }
      m_ycc[i] = ToYcc(pixels[i]);
      for (unsigned k = 0; k < 3; ++k) m_channelSums[k] += int32_t(Ch(pixels[i], 8 * k));
      m_list[m_n++] = uint8_t(i);
    }
  }
  unsigned Count() const { return m_n; }

  Candidate Initial() const {
    uint32_t lo[3] = {UINT32_MAX, UINT32_MAX, UINT32_MAX}, hi[3] = {0, 0, 0};
    for (unsigned i = 0; i < 16; ++i) {
      if (!m_included[i]) continue;
      for (unsigned k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], m_ycc[i].v[k]);
        hi[k] = std::max(hi[k], m_ycc[i].v[k]);
      }
    }
    uint32_t range[3] = {2 * (hi[0] - lo[0]), hi[1] - lo[1], hi[2] - lo[2]};
    unsigned axis = range[0] < range[1] ? 1 : 0;
    if (range[2] > std::max(range[0], range[1])) axis = 2;

    uint32_t low[3], high[3];
    low[axis] = lo[axis];
    high[axis] = hi[axis];
    double sumP = 0;
    for (unsigned i = 0; i < 16; ++i)
      if (m_included[i]) sumP += double(m_ycc[i].v[axis]);
    double n = double(m_n);
    double meanP = sumP / n;
    for (unsigned k = 0; k < 3; ++k) {
      if (k == axis) continue;
      double v = 0, c = 0, sumK = 0;
      for (unsigned i = 0; i < 16; ++i) {
        if (!m_included[i]) continue;
        double dp = double(m_ycc[i].v[axis]) - meanP;
        v += dp * dp;
        c += dp * double(m_ycc[i].v[k]);
        sumK += double(m_ycc[i].v[k]);
      }
      double slope = 0;
      if (v >= 1.0 && std::fabs(c / v) <= 100.0) slope = c / v;
      double intercept = (sumK - slope * sumP) / n;
      low[k] = ClampUnsigned(slope * double(lo[axis]) + intercept);
      high[k] = ClampUnsigned(slope * double(hi[axis]) + intercept);
    }
    uint32_t lowRgb[3], highRgb[3];
    FromYcc(low, lowRgb);
    FromYcc(high, highRgb);
    Candidate c;
    c.e[0] = uint16_t((lowRgb[0] * 31 / 255) << 11 | (lowRgb[1] * 63 / 255) << 5 | lowRgb[2] * 31 / 255);
    c.e[1] = uint16_t(((highRgb[0] * 31 + 254) / 255) << 11 | ((highRgb[1] * 63 + 254) / 255) << 5 |
                      (highRgb[2] * 31 + 254) / 255);
    if (c.e[0] == c.e[1]) {
      if ((c.e[1] & 0x1f) == 31)
        --c.e[0];
      else
        ++c.e[1];
    }
    Order(c);
    return c;
  }

  // Swaps the pair when its order does not match the block's transparency.
  void Order(Candidate& c) const {
    bool threeColor = m_n < 16;
    if (threeColor ? c.e[0] > c.e[1] : c.e[0] < c.e[1]) std::swap(c.e[0], c.e[1]);
  }

  Score Evaluate(const Candidate& c) const {
    return m_n == 16 ? EvaluateWith<4>(c) : EvaluateWith<3>(c);
  }

  // Each included pixel takes the first entry with the smallest distance
  // among the first CHOICES; the sums of (pixel - chosen entry) per channel
  // come from the pixels' own sums less the chosen entries' counted colours.
  template <unsigned CHOICES>
  Score EvaluateWith(const Candidate& c) const {
    bool transparent = m_n < 16;
    if (c.e[0] != c.e[1]) ASSERT((c.e[0] > c.e[1]) == (!transparent));
    uint32_t palette[4];
    ImgDxtColorPalette(palette, c.e[0], c.e[1], false);
    int32_t ey[4], ecb[4], ecr[4];
    for (unsigned j = 0; j < 4; ++j) {
      Ycc e = ToYcc(palette[j]);
      ey[j] = int32_t(e.v[0]);
      ecb[j] = int32_t(e.v[1]);
      ecr[j] = int32_t(e.v[2]);
    }
    Score s = {0, m_excludedIndices, {0, 0, 0}};
    unsigned counts[4] = {0, 0, 0, 0};
    for (unsigned k = 0; k < m_n; ++k) {
      unsigned i = m_list[k];
      int32_t y = int32_t(m_ycc[i].v[0]), cb = int32_t(m_ycc[i].v[1]), cr = int32_t(m_ycc[i].v[2]);
      uint32_t best = 2 * uint32_t(std::abs(y - ey[0])) + uint32_t(std::abs(cb - ecb[0])) +
                      uint32_t(std::abs(cr - ecr[0]));
      unsigned chosen = 0;
      for (unsigned j = 1; j < CHOICES; ++j) {
        uint32_t d = 2 * uint32_t(std::abs(y - ey[j])) + uint32_t(std::abs(cb - ecb[j])) +
                     uint32_t(std::abs(cr - ecr[j]));
        chosen = d < best ? j : chosen;
        best = d < best ? d : best;
      }
      s.total += best;
      s.indices |= chosen << (2 * i);
      ++counts[chosen];
    }
    for (unsigned k = 0; k < 3; ++k) {
      int32_t chosenSum = 0;
      for (unsigned j = 0; j < CHOICES; ++j) chosenSum += int32_t(counts[j] * Ch(palette[j], 8 * k));
      s.sums[k] = m_channelSums[k] - chosenSum;
    }
    return s;
  }

 private:
  static uint32_t ClampUnsigned(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return uint32_t(v);
  }

  Ycc m_ycc[16];
  bool m_included[16];
  uint8_t m_list[16];              // the included pixels, in order
  uint32_t m_excludedIndices = 0;  // index 3 at every excluded pixel
  int32_t m_channelSums[3] = {0, 0, 0};
  unsigned m_n = 0;
};

// --- alpha parts

void WriteAlphaPart(uint32_t words[2], uint32_t alpha0, uint32_t alpha1, uint64_t codes) {
  uint64_t v = alpha0 | alpha1 << 8 | codes << 16;
  words[0] = uint32_t(v);
  words[1] = uint32_t(v >> 32);
}

}  // namespace

void ImgDxtColorPalette(uint32_t palette[4], uint16_t color0, uint16_t color1, bool withAlpha) {
  uint32_t c[2][3];
  for (unsigned e = 0; e < 2; ++e) {
    uint32_t v = e ? color1 : color0;
    c[e][0] = EQ_UP(8, 5, v >> 11);
    c[e][1] = EQ_UP(8, 6, (v >> 5) & 63);
    c[e][2] = EQ_UP(8, 5, v & 31);
  }
  uint32_t opaque = withAlpha ? 255 : 0;
  uint32_t c2[3], c3[3];
  bool four = color0 > color1;
  for (unsigned k = 0; k < 3; ++k) {
    if (four) {
      c2[k] = (2 * c[0][k] + c[1][k] + 1) / 3;
      c3[k] = (c[0][k] + 2 * c[1][k] + 1) / 3;
    } else {
      c2[k] = c3[k] = (c[0][k] + c[1][k] + 1) / 2;
    }
  }
  palette[0] = Argb(opaque, c[0][0], c[0][1], c[0][2]);
  palette[1] = Argb(opaque, c[1][0], c[1][1], c[1][2]);
  palette[2] = Argb(opaque, c2[0], c2[1], c2[2]);
  palette[3] = Argb(four ? opaque : 0, c3[0], c3[1], c3[2]);
}

void ImgDxtAlphaPalette(uint32_t palette[8], uint32_t a0, uint32_t a1) {
  palette[0] = a0;
  palette[1] = a1;
  if (a0 > a1) {
    for (uint32_t i = 1; i <= 6; ++i) palette[1 + i] = ((7 - i) * a0 + i * a1 + 3) / 7;
  } else {
    for (uint32_t i = 1; i <= 4; ++i) palette[1 + i] = ((5 - i) * a0 + i * a1 + 2) / 5;
    palette[6] = 0;
    palette[7] = 255;
  }
}

void ImgDxtEncodeColorBlock(uint16_t endpoints[2], uint32_t* indices, const uint32_t pixels[16],
                            uint32_t alphaThreshold) {
  CColorEncoder encoder(pixels, alphaThreshold);
  unsigned n = encoder.Count();
  if (!n) {
    uint16_t c = To565(pixels[0]);
    endpoints[0] = c ? uint16_t(c - 1) : 0;
    endpoints[1] = c ? c : 1;
    *indices = 0xFFFFFFFF;
    return;
  }
  static constexpr uint16_t kStep[3] = {1, 0x20, 0x800};
  static constexpr uint16_t kMask[3] = {0x1F, 0x7E0, 0xF800};
  Candidate candidate = encoder.Initial(), bestPair = candidate;
  uint32_t best = 0xFFFFFFFF;
  int32_t sums[3] = {0, 0, 0};
  unsigned t = 0;
  for (;;) {
    Score s = encoder.Evaluate(candidate);
    if (s.total < best) {
      best = s.total;
      bestPair = candidate;
      endpoints[0] = candidate.e[0];
      endpoints[1] = candidate.e[1];
      *indices = s.indices;
      for (unsigned k = 0; k < 3; ++k) sums[k] = s.sums[k];
      if (s.total < uint32_t(n) << 19) return;
      if (t) --t;
    }
    unsigned channel = t / 2;
    if (channel == 3) return;
    candidate = bestPair;
    uint16_t& e = candidate.e[t % 2];
    uint32_t field = e & kMask[channel];
    field = sums[channel] <= 0 ? field - kStep[channel] : field + kStep[channel];
    e = uint16_t((e & ~kMask[channel]) | (field & kMask[channel]));
    encoder.Order(candidate);
    ++t;
  }
}

uint32_t ImgDxtEncodeAlphaBlock(uint32_t words[2], const uint32_t pixels[16]) {
  static constexpr uint32_t kRemap8[8] = {1, 7, 6, 5, 4, 3, 2, 0};
  static constexpr uint32_t kRemap6[6] = {0, 2, 3, 4, 5, 1};
  uint32_t mn = 255, mx = 0, above0 = 255, below255 = 0;
  for (unsigned i = 0; i < 16; ++i) {
    uint32_t a = pixels[i] >> 24;
    mn = std::min(mn, a);
    mx = std::max(mx, a);
    if (a > 0) above0 = std::min(above0, a);
    if (a < 255) below255 = std::max(below255, a);
  }
  uint64_t codes = 0;
  if (above0 < below255 && 7 * (below255 - above0) >= 5 * (mx - mn)) {
    uint32_t range = mx - mn;
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t a = pixels[i] >> 24;
      uint32_t index = (range / 14 + a - mn) * 7 / range;
      ASSERT(index < arrsize(kRemap8));
      codes |= uint64_t(kRemap8[index]) << (3 * i);
    }
    WriteAlphaPart(words, mx, mn, codes);
  } else {
    uint32_t lo = std::min(above0, 254u);
    uint32_t hi = std::max(lo + 1, below255);
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t a = pixels[i] >> 24, code;
      if (a == 0) {
        code = 6;
      } else if (a == 255) {
        code = 7;
      } else {
        uint32_t index = ((hi - lo) / 10 + a - lo) * 5 / (hi - lo);
        ASSERT(index <= 5);
        code = kRemap6[index];
      }
      codes |= uint64_t(code) << (3 * i);
    }
    WriteAlphaPart(words, lo, hi, codes);
  }
  return words[0];
}

void ImgDxtDecodeAlphaBlock(uint32_t pixels[16], const void* alphaPart) {
  uint64_t v = LoadU64(static_cast<const uint8_t*>(alphaPart));
  uint32_t palette[8];
  ImgDxtAlphaPalette(palette, uint32_t(v & 0xff), uint32_t((v >> 8) & 0xff));
  uint64_t codes = v >> 16;
  for (unsigned i = 0; i < 16; ++i)
    pixels[i] = (pixels[i] & 0xffffff) | palette[(codes >> (3 * i)) & 7] << 24;
}

void ImgDxtEncodeExplicitAlpha(uint32_t words[2], const uint32_t pixels[16]) {
  uint64_t v = 0;
  for (unsigned i = 0; i < 16; ++i) v |= uint64_t(((pixels[i] >> 24) * 15 + 128) / 255) << (4 * i);
  words[0] = uint32_t(v);
  words[1] = uint32_t(v >> 32);
}

void ImgDxtDecodeExplicitAlpha(uint32_t pixels[16], const void* alphaPart) {
  uint64_t v = LoadU64(static_cast<const uint8_t*>(alphaPart));
  for (unsigned i = 0; i < 16; ++i)
    pixels[i] = (pixels[i] & 0xffffff) | g_alphaExpandTable[(v >> (4 * i)) & 15];
}

void ImgDxtEncodeBlock(uint32_t* words, unsigned* wordCount, uint32_t pixels[16],
                       unsigned alphaEnc, unsigned mode) {
  if (mode == IMG_DXT_COLOR_SCALED)
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t p = pixels[i];
      uint32_t m = std::max(Ch(p, 16), std::max(Ch(p, 8), Ch(p, 0)));
      pixels[i] = (p & 0xffffff) | m << 24;
    }
  unsigned count = 0;
  if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT) {
    ImgDxtEncodeExplicitAlpha(words, pixels);
    count = 2;
  } else if (alphaEnc == IMG_DXT_ALPHA_INTERPOLATED) {
    ImgDxtEncodeAlphaBlock(words, pixels);
    count = 2;
  }
  if (mode == IMG_DXT_COLOR_NONE) {
    *wordCount = count;
    return;
  }
  if (count && (mode == IMG_DXT_COLOR_PREMULTIPLIED || mode == IMG_DXT_COLOR_SCALED)) {
    uint8_t part[8];
    StoreU32(part, words[0]);
    StoreU32(part + 4, words[1]);
    if (alphaEnc == IMG_DXT_ALPHA_EXPLICIT)
      ImgDxtDecodeExplicitAlpha(pixels, part);
    else
      ImgDxtDecodeAlphaBlock(pixels, part);
  }
  if (mode == IMG_DXT_COLOR_PREMULTIPLIED) {
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t p = pixels[i], a = p >> 24;
      pixels[i] = Argb(a, (Ch(p, 16) * a + 128) / 255, (Ch(p, 8) * a + 128) / 255,
                       (Ch(p, 0) * a + 128) / 255);
    }
  } else if (mode == IMG_DXT_COLOR_SCALED) {
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t p = pixels[i], a = p >> 24;
      if (!a) {
        pixels[i] = 0;
        continue;
      }
      auto scale = [a](uint32_t c) { return std::min(255u, (c * 255 + a / 2) / a); };
      pixels[i] = Argb(a, scale(Ch(p, 16)), scale(Ch(p, 8)), scale(Ch(p, 0)));
    }
  }
  uint16_t endpoints[2];
  uint32_t indices;
  ImgDxtEncodeColorBlock(endpoints, &indices, pixels, alphaEnc == IMG_DXT_ALPHA_ONE_BIT ? 128 : 0);
  words[count] = uint32_t(endpoints[0]) | uint32_t(endpoints[1]) << 16;
  words[count + 1] = indices;
  *wordCount = count + 2;
}

void ImgDxtDecodeBlock(uint32_t pixels[16], const void* block, unsigned alphaLayout, unsigned mode) {
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  unsigned alphaEnc = alphaLayout;
  switch (alphaEnc) {
    case 1:
    case 2:
    case 3:
      break;
    default:
      ErrAssert("No valid case for switch variable 'alphaEnc'", __FILE__, __LINE__);
  }
  uint32_t palette[4] = {0, 0, 0, 0};
  uint32_t indices = 0;
  if (mode != IMG_DXT_COLOR_NONE) {
    const uint8_t* colour = bytes + (alphaLayout == 1 ? 0 : 8);
    ImgDxtColorPalette(palette, LoadU16(colour), LoadU16(colour + 2), alphaLayout == 1);
    indices = LoadU32(colour + 4);
  }
  for (unsigned i = 0; i < 16; ++i) pixels[i] = palette[(indices >> (2 * i)) & 3];
  if (alphaLayout == 2) ImgDxtDecodeExplicitAlpha(pixels, bytes);
  if (alphaLayout == 3) ImgDxtDecodeAlphaBlock(pixels, bytes);
  if (mode == IMG_DXT_COLOR_PREMULTIPLIED) {
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t p = pixels[i], a = p >> 24;
      if (!a) continue;
      auto scale = [a](uint32_t c) { return std::min(255u, (c * 255 + a / 2) / a); };
      pixels[i] = Argb(a, scale(Ch(p, 16)), scale(Ch(p, 8)), scale(Ch(p, 0)));
    }
  } else if (mode == IMG_DXT_COLOR_SCALED) {
    for (unsigned i = 0; i < 16; ++i) {
      uint32_t p = pixels[i], a = p >> 24;
      pixels[i] = Argb(255, (Ch(p, 16) * a + 128) / 255, (Ch(p, 8) * a + 128) / 255,
                       (Ch(p, 0) * a + 128) / 255);
    }
  }
}

void ImgDxtEncodeSolidBlock(uint32_t words[2], uint32_t argb, bool threeColorAllowed) {
  // Per channel (red, green, blue): the representable values around c and
  // where c lies between them, in twelfths.
  static constexpr unsigned kBits[3] = {5, 6, 5}, kShift[3] = {11, 5, 0};
  uint32_t a = 0, b = 0;
  unsigned differing = 0, positions = 0;
  for (unsigned k = 0; k < 3; ++k) {
    uint32_t c = Ch(argb, 16 - 8 * k);
    uint32_t top = (1u << kBits[k]) - 1;
    uint32_t lo = kBits[k] == 5 ? (c - c / 32) >> 3 : (c - c / 64) >> 2;
    auto widen = [&](uint32_t v) { return kBits[k] == 5 ? EQ_UP(8, 5, v) : EQ_UP(8, 6, v); };
    // At the channel's top value the colour is exact (and lo + 1 does not exist).
    uint32_t w = lo == top ? 0 : (c - widen(lo)) * 12 / (widen(lo + 1) - widen(lo));
    uint32_t ca, cb;
    if (w <= 1) {
      ca = lo, cb = lo;
    } else if (w <= 5) {
      ca = lo, cb = lo + 1;
    } else if (w <= 9) {
      ca = lo + 1, cb = lo;
    } else {
      ca = lo + 1, cb = lo + 1;
    }
    a |= ca << kShift[k];
    b |= cb << kShift[k];
    if (ca != cb) {
      ++differing;
      positions += ca == lo ? w : 12 - w;
    }
  }
  uint32_t v = differing ? (positions + differing / 2) / differing : 0;
  if (threeColorAllowed && (v == 5 || v == 6 || !differing)) {
    if (a > b) std::swap(a, b);
    words[0] = a | b << 16;
    words[1] = 0xAAAAAAAA;
    return;
  }
  if (!differing) {
    if (b == 0xFFFF) {
      --a;
      v = 12;
    } else {
      ++b;
      v = 0;
    }
  }
  uint32_t fromFirst = v;
  if (a < b) {
    std::swap(a, b);
    fromFirst = 12 - v;
  }
  uint32_t index = fromFirst <= 1 ? 0 : fromFirst <= 5 ? 2 : fromFirst <= 9 ? 3 : 1;
  words[0] = a | b << 16;
  words[1] = index * 0x55555555u;
}

void ImgDxtEncodeSolidAlpha(uint32_t words[2], uint32_t alpha) {
  ASSERT(alpha <= 0xff);
  WriteAlphaPart(words, alpha, alpha, 0);
}
