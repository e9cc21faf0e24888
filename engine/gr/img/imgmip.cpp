/*
 * Builds smaller image levels by halving the one above with a filter object picked by pixel
 * format. The filter objects are static and enter a shared registry as they are constructed;
 * generation looks one up once, then calls its width, height or two-way routine for each level.
 * Those routines come from one template, instantiated per packed layout: pixels are loaded as
 * integers, split into channels, combined by the layout's rule, packed and stored. The stand-alone
 * averaging helpers run the same combining code on ARGB 8888 values, so they agree with generated
 * levels.
 */
#include "engine/gr/img/imgmip.h"

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"

// A function-local static, because filters register during static initialization: the first
// registration constructs the table. Its construction finishes before that filter's does, so the
// table is destroyed after the static filters, whose destructors still unlink from it.
THash<CImgMipFilter>& ImgMipRegistry() {
  static HASH_DECLARE(CImgMipFilter, m_link) s_registry;
  return s_registry;
}

CImgMipFilter::CImgMipFilter(uint32_t format) : m_format(format) {
  HashLinkInit(&m_link);
  // The format serves as the hash key, which is what ImgMipFind searches by.
  ImgMipRegistry().Add(this, format);
}

CImgMipFilter::~CImgMipFilter() { m_link.Unlink(); }

const CImgMipFilter* ImgMipFind(uint32_t format) {
  const THash<CImgMipFilter>& registry = ImgMipRegistry();
  // The format is compared on each candidate, so the result does not rest on the hash lookup
  // alone.
  for (const CImgMipFilter* f = registry.FindFirst(format); f; f = registry.FindNext(f))
    if (f->m_format == format) return f;
  return nullptr;
}

void ImgMipGenerate(void* const* levels, uint32_t format, ImgDims dims, const size_t* pitches,
                    unsigned levelsProvided, unsigned levelsRequested) {
  ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
  // At least one level must exist as a source; with 0, the levelsProvided - 1 below would wrap.
  ASSERT(levelsProvided);
  ASSERT(levelsProvided <= levelsRequested);
  const CImgMipFilter* shrink = ImgMipFind(format);
  ASSERT(shrink);
  ImgDims prevDims = ImgCalcLevelDims(dims, levelsProvided - 1);
  // Each pass reads the level written by the pass before, so the order must be ascending. Equal
  // provided and requested counts write nothing, though the format must still have a filter.
  for (unsigned level = levelsProvided; level < levelsRequested; ++level) {
    // A side must be even or already 1, since an odd side would leave a last column or row without
    // a partner.
    ASSERT((prevDims.x == 1) || !(prevDims.x & 1));
    ASSERT((prevDims.y == 1) || !(prevDims.y & 1));
    ImgDims nextDims = {prevDims.x > 1 ? prevDims.x / 2 : 1, prevDims.y > 1 ? prevDims.y / 2 : 1};
    size_t destPitch = pitches ? pitches[level] : 0;
    size_t sourcePitch = pitches ? pitches[level - 1] : 0;
    if (nextDims.x < prevDims.x) {
      if (nextDims.y < prevDims.y)
        shrink->ShrinkXY(levels[level], destPitch, nextDims, levels[level - 1], sourcePitch);
      else
        shrink->ShrinkX(levels[level], destPitch, nextDims, levels[level - 1], sourcePitch);
    } else {
      // Reached with the width at 1, so the height must still shrink. Asking for a level beyond 1
      // x 1 stops here.
      ASSERT(prevDims.y > nextDims.y);
      shrink->ShrinkY(levels[level], destPitch, nextDims, levels[level - 1], sourcePitch);
    }
    prevDims = nextDims;
  }
}

namespace {

enum class Rule { kMean, kAlphaWeighted, kMajority };

// A packed layout: field widths from bit 0, the last one the alpha (0: none).
struct Layout {
  unsigned bytes;
  unsigned widths[4];
  Rule rule;
};

uint32_t LoadPixel(const uint8_t* p, unsigned bytes) {
  switch (bytes) {
    case 1: return p[0];
    case 2: return LoadU16(p);
    // Three-byte pixels are put together bytewise, as a four-byte read would run past the last
    // pixel.
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: return LoadU32(p);
  }
}
void StorePixel(uint8_t* p, unsigned bytes, uint32_t v) {
  switch (bytes) {
    case 1: p[0] = uint8_t(v); break;
    case 2: StoreU16(p, uint16_t(v)); break;
    case 3:
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v >> 16);
      break;
    default: StoreU32(p, v); break;
  }
}

// The layout is a template argument, so widths and rule are constants in each instantiation. A
// reference argument needs an object with static storage, hence the namespace-scope layouts below.
template <const Layout& L>
struct Pixels {
  static void Unpack(uint32_t v, uint32_t ch[4]) {
    unsigned shift = 0;
    for (unsigned c = 0; c < 4; ++c) {
      ch[c] = L.widths[c] ? (v >> shift) & ((1u << L.widths[c]) - 1) : 0;
      shift += L.widths[c];
    }
  }
  // Channels are not masked, so each value must fit its width. The combining rules keep to this,
  // as no mean exceeds the largest input.
  static uint32_t Pack(const uint32_t ch[4]) {
    uint32_t v = 0;
    unsigned shift = 0;
    for (unsigned c = 0; c < 4; ++c) {
      v |= ch[c] << shift;
      shift += L.widths[c];
    }
    return v;
  }

  // The format's pixel rule on n (2 or 4) packed pixels.
  template <unsigned N>
  static uint32_t Combine(const uint32_t* pixels) {
    uint32_t ch[N][4];
    for (unsigned i = 0; i < N; ++i) Unpack(pixels[i], ch[i]);
    uint32_t out[4] = {0, 0, 0, 0};
    bool equalAlpha = true;
    // Equal alphas take the plain mean under every rule. This also catches all-zero alphas, so the
    // divisors a and k further down cannot be 0.
    for (unsigned i = 1; i < N; ++i) equalAlpha &= ch[i][3] == ch[0][3];
    auto mean = [&] {
      for (unsigned c = 0; c < 4; ++c) {
        // Starting at N / 2 rounds halves up: 1 and 2 give (1 + 1 + 2) / 2 = 2. Equal alphas come
        // out unchanged.
        uint32_t sum = N / 2;
        for (unsigned i = 0; i < N; ++i) sum += ch[i][c];
        out[c] = sum / N;
      }
    };
    if (L.rule == Rule::kMean || equalAlpha) {
      mean();
    } else if (L.rule == Rule::kAlphaWeighted) {
      // Weighted colours and alpha are truncated, not rounded. For 0x40ff0000, 0xc00000ff and two
      // zero pixels, a is 256: red is 255 * 64 / 256 = 63, blue 255 * 192 / 256 = 191, and alpha
      // 256 / 4 = 64.
      uint32_t a = 0;
      for (unsigned i = 0; i < N; ++i) a += ch[i][3];
      ASSERT(a);
      for (unsigned c = 0; c < 3; ++c) {
        uint32_t sum = 0;
        for (unsigned i = 0; i < N; ++i) sum += ch[i][c] * ch[i][3];
        out[c] = sum / a;
      }
      out[3] = a / N;
    } else if (N == 2) {
      return ch[0][3] ? pixels[0] : pixels[1];  // the opaque one, unchanged
    } else {
      // One-bit alpha, four pixels: only opaque ones add colour, and k counts them. Two of four
      // are enough for an opaque result; a single one passes on its colour with alpha 0.
      uint32_t k = 0;
      for (unsigned i = 0; i < N; ++i) {
        if (!ch[i][3]) continue;
        ++k;
        for (unsigned c = 0; c < 3; ++c) out[c] += ch[i][c];
      }
      for (unsigned c = 0; c < 3; ++c) out[c] /= k;
      out[3] = k >= 2 ? 1 : 0;
    }
    return Pack(out);
  }
};

template <const Layout& L>
class CMipFilter : public CImgMipFilter {
 public:
  using CImgMipFilter::CImgMipFilter;
  using P = Pixels<L>;

  void ShrinkXY(void* dest, size_t destPitch, const ImgDims& destDims, const void* source,
                size_t sourcePitch) const override {
    if (!destPitch) destPitch = size_t(destDims.x) * L.bytes;
    // A tight source row is twice the destination width, because both sides were halved exactly.
    // Only destDims.x pixels are written per row, so padding in a wider pitch stays as it was.
    if (!sourcePitch) sourcePitch = 2 * size_t(destDims.x) * L.bytes;
    for (uint32_t y = 0; y < destDims.y; ++y) {
      uint8_t* d = static_cast<uint8_t*>(dest) + y * destPitch;
      const uint8_t* s0 = static_cast<const uint8_t*>(source) + 2 * y * sourcePitch;
      const uint8_t* s1 = s0 + sourcePitch;
      for (uint32_t x = 0; x < destDims.x; ++x, d += L.bytes, s0 += 2 * L.bytes,
                    s1 += 2 * L.bytes) {
        uint32_t p[4] = {LoadPixel(s0, L.bytes), LoadPixel(s0 + L.bytes, L.bytes),
                         LoadPixel(s1, L.bytes), LoadPixel(s1 + L.bytes, L.bytes)};
        StorePixel(d, L.bytes, P::template Combine<4>(p));
      }
    }
  }
  void ShrinkX(void* dest, size_t destPitch, const ImgDims& destDims, const void* source,
               size_t sourcePitch) const override {
    if (!destPitch) destPitch = size_t(destDims.x) * L.bytes;
    if (!sourcePitch) sourcePitch = 2 * size_t(destDims.x) * L.bytes;
    for (uint32_t y = 0; y < destDims.y; ++y) {
      uint8_t* d = static_cast<uint8_t*>(dest) + y * destPitch;
      const uint8_t* s = static_cast<const uint8_t*>(source) + y * sourcePitch;
      for (uint32_t x = 0; x < destDims.x; ++x, d += L.bytes, s += 2 * L.bytes) {
        uint32_t p[2] = {LoadPixel(s, L.bytes), LoadPixel(s + L.bytes, L.bytes)};
        StorePixel(d, L.bytes, P::template Combine<2>(p));
      }
    }
  }
  void ShrinkY(void* dest, size_t destPitch, const ImgDims& destDims, const void* source,
               size_t sourcePitch) const override {
    if (!destPitch) destPitch = size_t(destDims.x) * L.bytes;
    // The width is unchanged here, so a tight source row is as long as a destination row, without
    // the factor 2 of the other routines.
    if (!sourcePitch) sourcePitch = size_t(destDims.x) * L.bytes;
    for (uint32_t y = 0; y < destDims.y; ++y) {
      uint8_t* d = static_cast<uint8_t*>(dest) + y * destPitch;
      const uint8_t* s0 = static_cast<const uint8_t*>(source) + 2 * y * sourcePitch;
      const uint8_t* s1 = s0 + sourcePitch;
      for (uint32_t x = 0; x < destDims.x; ++x, d += L.bytes, s0 += L.bytes, s1 += L.bytes) {
        uint32_t p[2] = {LoadPixel(s0, L.bytes), LoadPixel(s1, L.bytes)};
        StorePixel(d, L.bytes, P::template Combine<2>(p));
      }
    }
  }
};

// A zero width adds nothing to the shift, so the alpha of kAl88 starts at bit 8 and that of kAl44
// at bit 4.
constexpr Layout kArgb8888 = {4, {8, 8, 8, 8}, Rule::kAlphaWeighted};
constexpr Layout kArgb4444 = {2, {4, 4, 4, 4}, Rule::kAlphaWeighted};
constexpr Layout kArgb1555 = {2, {5, 5, 5, 1}, Rule::kMajority};
constexpr Layout kRgb888 = {3, {8, 8, 8, 0}, Rule::kMean};
constexpr Layout kRgb565 = {2, {5, 6, 5, 0}, Rule::kMean};
constexpr Layout kRgb555 = {2, {5, 5, 5, 0}, Rule::kMean};  // bit 15 is read as and written 0
constexpr Layout kAl88 = {2, {8, 0, 0, 8}, Rule::kAlphaWeighted};
constexpr Layout kAl44 = {1, {4, 0, 0, 4}, Rule::kAlphaWeighted};
constexpr Layout kByte = {1, {8, 0, 0, 0}, Rule::kMean};

// XRGB 8888 shares ARGB 8888's set (its top byte takes part as alpha); L 8 and
// A 8 share AL 8's.
CMipFilter<kArgb8888> s_mipArgb8888(GR_FORMAT_ARGB8888);
CMipFilter<kArgb8888> s_mipXrgb8888(GR_FORMAT_XRGB8888);
CMipFilter<kArgb4444> s_mipArgb4444(GR_FORMAT_ARGB4444);
CMipFilter<kArgb1555> s_mipArgb1555(GR_FORMAT_ARGB1555);
CMipFilter<kRgb888> s_mipRgb888(GR_FORMAT_RGB888);
CMipFilter<kRgb565> s_mipRgb565(GR_FORMAT_RGB565);
CMipFilter<kRgb555> s_mipRgb555(GR_FORMAT_RGB555);
CMipFilter<kAl88> s_mipAl88(GR_FORMAT_AL88);
CMipFilter<kAl44> s_mipAl44(GR_FORMAT_AL44);
CMipFilter<kByte> s_mipAl8(GR_FORMAT_AL8);
CMipFilter<kByte> s_mipL8(GR_FORMAT_L8);
CMipFilter<kByte> s_mipA8(GR_FORMAT_A8);

}  // namespace

uint32_t ImgMipAverage4(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
  uint32_t p[4] = {p0, p1, p2, p3};
  return Pixels<kArgb8888>::Combine<4>(p);
}
uint32_t ImgMipAverage2(uint32_t p0, uint32_t p1) {
  uint32_t p[2] = {p0, p1};
  return Pixels<kArgb8888>::Combine<2>(p);
}
uint32_t ImgMipUnpremultiply(uint32_t value) {
  uint32_t a = value >> 24;
  if (!a) return value;
  uint32_t out = a << 24;
  for (unsigned shift = 0; shift < 24; shift += 8) {
    // The division truncates: 0x40 under alpha 0x80 gives 64 * 255 / 128 = 127. A colour above its
    // alpha would exceed 255 and spill into the next field, hence the cap.
    uint32_t c = ((value >> shift) & 0xff) * 255 / a;
    out |= (c > 255 ? 255 : c) << shift;
  }
  return out;
}
