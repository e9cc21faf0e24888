// Colour adjustment: affine matrices and their application to every stored
// format with colour or luminance. All per-pixel work is 16.16 fixed point
// with 64-bit sums, so no coefficient can make a result wrap.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgprec.h"
#include "engine/gr/img/imgreg.h"
#include "engine/gr/img/imgxform.h"

// Builds 3x4 colour matrices in floating point and applies them in place to image levels. The
// matrix builders each multiply a step onto the caller's matrix, so a chain of calls composes one
// adjustment; it must start from a valid matrix such as the identity. ImgAdjApply converts the
// result to fixed point once and hands it to the adjuster found for the format. Adjusters widen
// stored colours to 8 bits per channel, transform them and narrow them again, while block formats
// work on endpoints or on decoded pixels.
void ImgAdjMatrixIdentity(ImgAdjMatrix* matrix) {
  *matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
}

// Replaces target with m times target, so m acts after whatever target already does. Offsets pass
// through m as well: an offset of 10 followed by a scale of 2 gives 2v + 20. The product is built
// in a local because target is read until the last element is done.
void ImgAdjMatrixConcat(const ImgAdjMatrix* m, ImgAdjMatrix* target) {
  ImgAdjMatrix r;
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) {
      float s = 0;
      for (unsigned k = 0; k < 3; ++k) s += m->m[i][k] * target->m[k][j];
      r.m[i][j] = s;
    }
    float off = m->m[i][3];
    for (unsigned k = 0; k < 3; ++k) off += m->m[i][k] * target->m[k][3];
    r.m[i][3] = off;
  }
  *target = r;
}

void ImgAdjMatrixChannelBrightnessContrast(float blueBrightness, float greenBrightness,
                                           float redBrightness, float contrast,
                                           ImgAdjMatrix* target) {
  const float brightness[3] = {blueBrightness, greenBrightness, redBrightness};
  ImgAdjMatrix m{};
  for (unsigned i = 0; i < 3; ++i) {
    m.m[i][i] = contrast;
    // Contrast pivots on 128 and brightness 1 adds 256. With brightness 0 and contrast 2 the
    // offset is -128, so 128 stays 128 and 64 becomes 0; brightness 0 with contrast 1 changes
    // nothing.
    m.m[i][3] = (2 * brightness[i] + 1 - contrast) * 128;
  }
  ImgAdjMatrixConcat(&m, target);
}

void ImgAdjMatrixBrightnessContrast(float brightness, float contrast, ImgAdjMatrix* target) {
  ImgAdjMatrixChannelBrightnessContrast(brightness, brightness, brightness, contrast, target);
}

// Has no offset of its own, so a zero channel stays zero unless earlier steps in target gave it an
// offset.
void ImgAdjMatrixScale(float blue, float green, float red, ImgAdjMatrix* target) {
  ImgAdjMatrix m{};
  m.m[0][0] = blue;
  m.m[1][1] = green;
  m.m[2][2] = red;
  ImgAdjMatrixConcat(&m, target);
}

void ImgAdjMatrixHueSaturation(float angle, float saturation, float value, ImgAdjMatrix* target) {
  // An orthonormal basis whose third axis is grey.
  const ImgAdjMatrix c = {{{0.707107f, 0, -0.707107f, 0},
                           {-0.408248f, 0.816497f, -0.408248f, 0},
                           {0.577350f, 0.577350f, 0.577350f, 0}}};
  // The transpose of an orthonormal matrix is its inverse, so ct leads back from the basis to
  // blue, green and red.
  ImgAdjMatrix ct{};
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 3; ++j) ct.m[i][j] = c.m[j][i];
  const float sc = saturation * std::cos(angle), ss = saturation * std::sin(angle);
  // Turns and scales the two colour axes and scales the grey axis by value. The angle is in
  // radians. Saturation 0 clears both colour axes, leaving every channel at the mean of the three
  // times value.
  const ImgAdjMatrix turn = {{{sc, ss, 0, 0}, {-ss, sc, 0, 0}, {0, 0, value, 0}}};
  // The order matters, since each call acts after the previous ones: into the basis, turn, then
  // back out.
  ImgAdjMatrixConcat(&c, target);
  ImgAdjMatrixConcat(&turn, target);
  ImgAdjMatrixConcat(&ct, target);
}

void ImgAdjMatrixToFixed(const ImgAdjMatrix& matrix, int32_t fixed[12]) {
  for (unsigned i = 0; i < 3; ++i)
    for (unsigned j = 0; j < 4; ++j) {
      // Limits are checked before the cast, because converting an out-of-range double to int32_t
      // is undefined. 1.5 becomes 98304.
      double v = double(matrix.m[i][j]) * 65536.0;
      int32_t f;
      if (!(v == v)) f = 0;  // not a number
      else if (v >= 2147483647.0) f = INT32_MAX;
      else if (v <= -2147483648.0) f = INT32_MIN;
      else f = int32_t(v);  // truncates toward zero
      fixed[4 * i + j] = f;
    }
}

namespace {

// Channels in the order blue, green, red, 0..255 each.
inline void Transform(const int32_t* mx, const uint32_t in[3], uint32_t out[3]) {
  for (unsigned k = 0; k < 3; ++k) {
    const int32_t* row = mx + 4 * k;
    // Each product stays below 2^39 in magnitude, so the sum fits easily. Row 3 is the offset,
    // already in 16.16, and is added unscaled.
    int64_t t = int64_t(row[0]) * in[0] + int64_t(row[1]) * in[1] + int64_t(row[2]) * in[2] +
                row[3];
    // 0xFFFFFF is just under 256 in 16.16, so the shift yields at most 255. The shift drops the
    // fraction: 1.5 times 101 gives 151.
    if (t > 0xFFFFFF) t = 0xFFFFFF;
    if (t < 0) t = 0;
    out[k] = uint32_t(t) >> 16;
  }
}

inline uint32_t Luminance(const int32_t* mx, uint32_t l) {
  const uint32_t in[3] = {l, l, l};
  uint32_t out[3];
  Transform(mx, in, out);
  // The weights add up to 65793, not 65536, to make up for the truncating division: three equal
  // channels of value l come back as exactly l, up to 255.
  return (4701 * out[0] + 46649 * out[1] + 14443 * out[2]) / 65536;
}

size_t Pixels(const ImgDims& d) { return size_t(d.x) * d.y; }

// A plain packed format: 8-bit channels out of and back into a value of B bytes.
template <unsigned B, class Codec>
class CPlainAdjuster : public CImgAdjuster {
 public:
  using CImgAdjuster::CImgAdjuster;
  void Adjust(void* bits, const ImgDims& dims, const int32_t* mx) const override {
    uint8_t* p = static_cast<uint8_t*>(bits);
    for (size_t i = 0, n = Pixels(dims); i < n; ++i, p += B) {
      // Assembling the value byte by byte, lowest first, handles 3-byte pixels and needs neither
      // alignment nor a particular host byte order.
      uint32_t v = 0;
      for (unsigned k = 0; k < B; ++k) v |= uint32_t(p[k]) << (8 * k);
      uint32_t in[3], out[3];
      Codec::Widen(v, in);
      Transform(mx, in, out);
      // Narrow also gets the old value, from which it takes the bits that are not colour.
      v = Codec::Narrow(v, out);
      for (unsigned k = 0; k < B; ++k) p[k] = uint8_t(v >> (8 * k));
    }
  }
};

// The top byte passes through unchanged. For 3-byte pixels it is zero and is never stored.
struct Codec8888 {
  static void Widen(uint32_t v, uint32_t c[3]) {
    c[0] = v & 0xff, c[1] = (v >> 8) & 0xff, c[2] = (v >> 16) & 0xff;
  }
  static uint32_t Narrow(uint32_t v, const uint32_t c[3]) {
    return (v & 0xff000000u) | c[2] << 16 | c[1] << 8 | c[0];
  }
};
struct Codec4444 {
  static void Widen(uint32_t v, uint32_t c[3]) {
    for (unsigned k = 0; k < 3; ++k) c[k] = EQ_UP(8, 4, (v >> (4 * k)) & 0xf);
  }
  static uint32_t Narrow(uint32_t v, const uint32_t c[3]) {
    return (v & 0xf000) | EQ_DN(4, 8, c[2]) << 8 | EQ_DN(4, 8, c[1]) << 4 | EQ_DN(4, 8, c[0]);
  }
};
// KEEP masks the bits carried over from the old value: 0x8000 preserves the alpha bit, while 0
// clears the top bit.
template <uint32_t KEEP>
struct Codec555 {
  static void Widen(uint32_t v, uint32_t c[3]) {
    for (unsigned k = 0; k < 3; ++k) c[k] = EQ_UP(8, 5, (v >> (5 * k)) & 0x1f);
  }
  static uint32_t Narrow(uint32_t v, const uint32_t c[3]) {
    return (v & KEEP) | EQ_DN(5, 8, c[2]) << 10 | EQ_DN(5, 8, c[1]) << 5 | EQ_DN(5, 8, c[0]);
  }
};
// Green has six bits and no bit is spare, so Narrow ignores the old value.
struct Codec565 {
  static void Widen(uint32_t v, uint32_t c[3]) {
    c[0] = EQ_UP(8, 5, v & 0x1f), c[1] = EQ_UP(8, 6, (v >> 5) & 0x3f),
    c[2] = EQ_UP(8, 5, (v >> 11) & 0x1f);
  }
  static uint32_t Narrow(uint32_t, const uint32_t c[3]) {
    return EQ_DN(5, 8, c[2]) << 11 | EQ_DN(6, 8, c[1]) << 5 | EQ_DN(5, 8, c[0]);
  }
};

// AL 88: luminance byte 0, alpha byte 1.
class CAdjAl88 : public CImgAdjuster {
 public:
  using CImgAdjuster::CImgAdjuster;
  void Adjust(void* bits, const ImgDims& dims, const int32_t* mx) const override {
    uint8_t* p = static_cast<uint8_t*>(bits);
    for (size_t i = 0, n = Pixels(dims); i < n; ++i, p += 2) p[0] = uint8_t(Luminance(mx, p[0]));
  }
};
// AL 44: luminance low nibble, alpha high nibble.
class CAdjAl44 : public CImgAdjuster {
 public:
  using CImgAdjuster::CImgAdjuster;
  void Adjust(void* bits, const ImgDims& dims, const int32_t* mx) const override {
    uint8_t* p = static_cast<uint8_t*>(bits);
    for (size_t i = 0, n = Pixels(dims); i < n; ++i, ++p) {
      // Only the low nibble is adjusted; the high one is merged back untouched.
      uint32_t l = Luminance(mx, EQ_UP(8, 4, *p & 0xf));
      *p = uint8_t((*p & 0xf0) | EQ_DN(4, 8, l));
    }
  }
};
// AL 8 and L 8: the byte is the luminance (and in AL 8 also the alpha).
class CAdjL8 : public CImgAdjuster {
 public:
  using CImgAdjuster::CImgAdjuster;
  void Adjust(void* bits, const ImgDims& dims, const int32_t* mx) const override {
    uint8_t* p = static_cast<uint8_t*>(bits);
    for (size_t i = 0, n = Pixels(dims); i < n; ++i, ++p) *p = uint8_t(Luminance(mx, *p));
  }
};

// Blue comes from the low five bits, which matches the channel order Transform expects.
uint16_t AdjustEndpoint(const int32_t* mx, uint16_t c) {
  const uint32_t in[3] = {EQ_UP(8, 5, c & 0x1f), EQ_UP(8, 6, (c >> 5) & 0x3f),
                          EQ_UP(8, 5, (c >> 11) & 0x1f)};
  uint32_t out[3];
  Transform(mx, in, out);
  return uint16_t(EQ_DN(5, 8, out[2]) << 11 | EQ_DN(6, 8, out[1]) << 5 | EQ_DN(5, 8, out[0]));
}

// The low bit of each of the sixteen 2-bit pixel indices.
constexpr uint32_t kLowBits = 0x55555555;

// The colour half of a block (8 bytes). keepMode: DXT1, whose blocks keep
// their mode; otherwise the four-colour order is forced.
void AdjustColorHalf(uint8_t* half, const int32_t* mx, bool keepMode) {
  const uint16_t c0 = LoadU16(half), c1 = LoadU16(half + 2);
  uint16_t n0 = AdjustEndpoint(mx, c0), n1 = AdjustEndpoint(mx, c1);
  uint32_t indices = LoadU32(half + 4);
  // In DXT1 the integer order of the endpoints selects the mode, so it is read from the old
  // endpoints before the adjusted ones replace them.
  const bool fourColor = keepMode ? c0 > c1 : true;
  if (fourColor) {
    if (n0 == n1) {
      // Equal endpoints would make DXT1 read the block as three-colour, where index 3 is
      // transparent. Index 0 everywhere gives the one remaining colour.
      indices = 0;
    } else if (n0 < n1) {
      std::swap(n0, n1);
      // Flipping the low bit exchanges 0 with 1 and 2 with 3, which matches the swapped endpoints
      // and the two blends between them.
      indices ^= kLowBits;
    }
  } else if (n0 > n1) {
    // Three-colour block: back into colour0 <= colour1; indices 0 and 1
    // exchange, 2 (the midpoint) and 3 (transparent) stay.
    std::swap(n0, n1);
    // The shifted, inverted high bit lets the flip through only where it is 0: index 00 becomes
    // 01, while 10 and 11 get a zero mask.
    indices ^= ~(indices >> 1) & kLowBits;
  }
  StoreU16(half, n0);
  StoreU16(half + 2, n1);
  StoreU32(half + 4, indices);
}

// BYTES is the block size and OFFSET the start of its colour half; in 16-byte blocks the first 8
// bytes hold alpha and are left alone.
template <unsigned BYTES, unsigned OFFSET, bool KEEP_MODE>
class CAdjDxt : public CImgAdjuster {
 public:
  using CImgAdjuster::CImgAdjuster;
  void Adjust(void* bits, const ImgDims& dims, const int32_t* mx) const override {
    uint8_t* p = static_cast<uint8_t*>(bits);
    // Partial blocks at the edges count as whole ones: 5 x 5 pixels make 2 x 2 blocks.
    const size_t blocks = size_t((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    for (size_t i = 0; i < blocks; ++i, p += BYTES) AdjustColorHalf(p + OFFSET, mx, KEEP_MODE);
  }
};

// Adjusts decoded pixels instead of endpoints, then encodes the whole block anew. Alpha is carried
// through each pixel's top byte and is encoded again with the colour.
class CAdjDxtl : public CImgAdjuster {
 public:
  using CImgAdjuster::CImgAdjuster;
  void Adjust(void* bits, const ImgDims& dims, const int32_t* mx) const override {
    uint8_t* p = static_cast<uint8_t*>(bits);
    const size_t blocks = size_t((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    for (size_t i = 0; i < blocks; ++i, p += 16) {
      uint32_t px[16];
      ImgDxtDecodeBlock(px, p, 3, IMG_DXT_COLOR_SCALED);
      for (uint32_t& v : px) {
        uint32_t in[3], out[3];
        Codec8888::Widen(v, in);
        Transform(mx, in, out);
        v = Codec8888::Narrow(v, out);
      }
      uint32_t words[4];
      unsigned count = 0;
      ImgDxtEncodeBlock(words, &count, px, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_SCALED);
      // The four words must fill the 16-byte block exactly, as they are stored over the old one.
      ASSERT(count == 4);
      for (unsigned k = 0; k < 4; ++k) StoreU32(p + 4 * k, words[k]);
    }
  }
};

CPlainAdjuster<4, Codec8888> s_adj8888(GR_FORMAT_ARGB8888), s_adjX8888(GR_FORMAT_XRGB8888);
CPlainAdjuster<2, Codec4444> s_adj4444(GR_FORMAT_ARGB4444);
CPlainAdjuster<2, Codec555<0x8000>> s_adj1555(GR_FORMAT_ARGB1555);
CPlainAdjuster<3, Codec8888> s_adj888(GR_FORMAT_RGB888);
CPlainAdjuster<2, Codec565> s_adj565(GR_FORMAT_RGB565);
CPlainAdjuster<2, Codec555<0>> s_adj555(GR_FORMAT_RGB555);
CAdjAl88 s_adjAl88(GR_FORMAT_AL88);
CAdjAl44 s_adjAl44(GR_FORMAT_AL44);
CAdjL8 s_adjAl8(GR_FORMAT_AL8), s_adjL8(GR_FORMAT_L8);
CAdjDxt<8, 0, true> s_adjDxt1(GR_FORMAT_DXT1);
// These formats differ only in their alpha, so the same colour-half adjuster serves all four.
CAdjDxt<16, 8, false> s_adjDxt2(GR_FORMAT_DXT2), s_adjDxt3(GR_FORMAT_DXT3),
    s_adjDxt4(GR_FORMAT_DXT4), s_adjDxt5(GR_FORMAT_DXT5);
CAdjDxtl s_adjDxtl(GR_FORMAT_DXTL);

}  // namespace

// Changes the pixels in place. Each level is adjusted from its own contents, not rebuilt from
// level 0, and paletted formats are refused because their pixels hold indices, not colours.
void ImgAdjApply(void* const* levels, uint32_t format, ImgDims dims, unsigned levelCount,
                 const ImgAdjMatrix* matrix) {
  ASSERT(ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE));
  ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
  ASSERTMSG(levelCount, "levels");
  ASSERT(matrix);
  const CImgAdjuster* adj = ImgAdjFind(format);
  ASSERT(adj);
  int32_t fixed[12];
  // Converted once, so all levels use identical coefficients.
  ImgAdjMatrixToFixed(*matrix, fixed);
  for (unsigned level = 0; level < levelCount; ++level)
    adj->Adjust(levels[level], ImgCalcLevelDims(dims, level), fixed);
}
