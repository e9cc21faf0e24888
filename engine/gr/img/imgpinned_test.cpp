// Pinned outputs of the hot paths: the DXT encoders and the ARGB 8888 / RGB 565
// conversions and blend. Every hash below was taken from the straightforward
// per-pixel code before any vector path existed; a faster path must give the
// same bytes. On a mismatch the test prints the whole table as it now is.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgtestimages.h"
#include "testing/testdir.h"

namespace {

using imgtest::kSide;

// FNV-1a over n bytes: xor in a byte, then multiply, wrapping modulo 2^64. Passing an earlier
// result as h continues that hash, and with n == 0 h comes back unchanged, so Fnv(nullptr, 0) is
// just the start value. It reads memory byte by byte, so hashing 16-bit and 32-bit pixels ties the
// result to the machine's byte order.
uint64_t Fnv(const void* data, size_t n, uint64_t h = 14695981039346656037ull) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Runs ImgBlt on a single level. ImgBlt takes arrays of pointers and pitches, so the pointers go
// into one-element arrays and the by-value pitch parameters lend their addresses. Pitches are in
// bytes.
void Blt(void* dest, uint32_t destFormat, size_t destPitch, const void* source,
         uint32_t sourceFormat, size_t sourcePitch, uint32_t flags, ImgDims dims) {
  void* d[1] = {dest};
  const void* s[1] = {source};
  ImgBlt(d, nullptr, destFormat, &destPitch, s, nullptr, sourceFormat, &sourcePitch, dims, 1, flags,
         nullptr);
}

// A target of the encoder runs. The name becomes part of the key in kPinned; blockBytes is the
// size of one 4x4 block and sets both the pitch and the size of the output buffer, so it must
// match the format.
struct EncodeFormat {
  const char* name;
  uint32_t format;
  size_t blockBytes;
};
// Encoding draws nothing from the random generator, so a new row leaves the other hashes alone. It
// does add twelve keys, one for each of the four benchmark pictures and the eight contents, and
// each needs its entry in kPinned.
constexpr EncodeFormat kEncodeFormats[] = {
    {"dxt1", GR_FORMAT_DXT1, 8},  {"dxt2", GR_FORMAT_DXT2, 16}, {"dxt3", GR_FORMAT_DXT3, 16},
    {"dxt4", GR_FORMAT_DXT4, 16}, {"dxt5", GR_FORMAT_DXT5, 16}, {"dxta", GR_FORMAT_DXTA, 8},
    {"dxtl", GR_FORMAT_DXTL, 16}, {"dxtn", GR_FORMAT_DXTN, 16},
};

// Encodes dims pixels of an ARGB 8888 source (pitch in bytes) and hashes the blocks.
uint64_t EncodeHash(const EncodeFormat& f, const uint32_t* argb, size_t pitch, ImgDims dims) {
  // Rounded up, because a partly covered tile still takes a whole block: 13x9 pixels give 4 x 3 =
  // 12 blocks, which is 96 bytes at 8 bytes a block.
  size_t blocksX = (dims.x + 3) / 4, blocksY = (dims.y + 3) / 4;
  // The fixed fill makes a block that the encoder fails to write show up as the same wrong bytes
  // on every run.
  std::vector<uint8_t> blocks(blocksX * blocksY * f.blockBytes, 0xcd);
  // The destination pitch counts the bytes of one row of blocks, not of one row of pixels.
  Blt(blocks.data(), f.format, blocksX * f.blockBytes, argb, GR_FORMAT_ARGB8888, pitch, 0, dims);
  return Fnv(blocks.data(), blocks.size());
}

// The conversions and the blend over dims pixels, with padded rows when pad is
// set (the padding must stay untouched, so it is hashed too).
struct BltHashes {
  // The zeros matter: ComputeAll uses a fresh BltHashes as the start of its hash chains.
  uint64_t to565 = 0, from565 = 0, blend = 0, blendXrgb = 0;
};
// All three sources share sourceStride, which counts pixels; each call scales it by its own pixel
// size to get the pitch in bytes. Each operation writes a new buffer, so no result depends on the
// one before.
BltHashes BltHash(const uint32_t* argb, const uint32_t* argbDest, const uint16_t* rgb565,
                  size_t sourceStride, ImgDims dims, unsigned pad) {
  BltHashes h;
  // w is the padded output row in pixels and n the whole buffer: 13x9 with pad 2 gives w = 15 and
  // n = 135.
  size_t w = dims.x + pad, n = w * dims.y;
  // The padding keeps this value unless a conversion writes beyond dims.x, which then changes the
  // hash.
  std::vector<uint16_t> out565(n, 0xbeef);
  Blt(out565.data(), GR_FORMAT_RGB565, 2 * w, argb, GR_FORMAT_ARGB8888, 4 * sourceStride, 0, dims);
  h.to565 = Fnv(out565.data(), 2 * n);
  std::vector<uint32_t> out(n, 0xdeadbeef);
  Blt(out.data(), GR_FORMAT_ARGB8888, 4 * w, rgb565, GR_FORMAT_RGB565, 2 * sourceStride, 0, dims);
  h.from565 = Fnv(out.data(), 4 * n);
  // Source and destination have the same format in each pass. The pinned blend and blendxrgb
  // hashes agree for every picture, so both formats must blend to identical bytes, the top byte
  // included.
  for (uint32_t format : {GR_FORMAT_ARGB8888, GR_FORMAT_XRGB8888}) {
    // Blending reads the destination as well as writing it, so each format needs a fresh copy;
    // reusing the buffer would blend over the first result.
    std::vector<uint32_t> dest(n, 0xdeadbeef);
    // Copies the visible pixels only, from rows sourceStride apart to rows w apart, so that the
    // padding keeps its fill value.
    for (uint32_t y = 0; y < dims.y; ++y)
      for (uint32_t x = 0; x < dims.x; ++x) dest[y * w + x] = argbDest[y * sourceStride + x];
    Blt(dest.data(), format, 4 * w, argb, format, 4 * sourceStride, GR_BLT_BLEND, dims);
    (format == GR_FORMAT_ARGB8888 ? h.blend : h.blendXrgb) = Fnv(dest.data(), 4 * n);
  }
  return h;
}

// Small pictures of the kinds that reach the edges of the rules.
enum class Content { kRandom, kAlpha0, kAlpha255, kAlpha0Or255, kFewColours, kSolid, kNearSolid, kSmooth };
// Pairs a content with the last part of its keys in the result table.
struct ContentName {
  Content content;
  const char* name;
};
// The generator is seeded anew for each row, so the order of the rows has no effect on the hashes.
constexpr ContentName kContents[] = {
    {Content::kRandom, "random"},         {Content::kAlpha0, "alpha0"},
    {Content::kAlpha255, "alpha255"},     {Content::kAlpha0Or255, "alpha0or255"},
    {Content::kFewColours, "fewcolours"}, {Content::kSolid, "solid"},
    {Content::kNearSolid, "nearsolid"},   {Content::kSmooth, "smooth"},
};
// Makes one pixel and takes exactly one number from rng whatever the content, even for kSolid,
// which ignores it. The draws that follow therefore line up across contents: the 565 sources are
// the same for all eight, which is why their blt/from565 hashes are equal. A case that drew twice
// or not at all would shift everything after it.
uint32_t Pixel(Content c, std::mt19937& rng) {
  // One opaque colour, one with alpha 0x80, and one with alpha 0 whose colour bytes are not zero.
  static constexpr uint32_t kFew[3] = {0xff102030u, 0x80f0e0d0u, 0x00808080u};
  uint32_t r = rng();
  switch (c) {
    case Content::kRandom:
      return r;
    case Content::kAlpha0:
      return r & 0xffffff;
    case Content::kAlpha255:
      return r | 0xff000000u;
    case Content::kAlpha0Or255:
      // Bit 7 is also the top bit of blue, so alpha follows blue: 0x12345680 becomes 0xff345680,
      // while 0x1234567f becomes 0x0034567f.
      return (r & 0xffffff) | ((r >> 7) & 1 ? 0xff000000u : 0);
    case Content::kFewColours:
      return kFew[r % 3];
    case Content::kSolid:
      return 0xc0a05010u;
    case Content::kNearSolid:
      // Each colour channel gains 0 or 1 and loses 0 or 1, so it stays within 0x7e..0x7f+1 and
      // nothing carries or borrows into its neighbour. For r = 0x100 green gains one and blue
      // loses one: 0xff7f807e.
      return 0xff7f7f7fu + (r & 0x010101u) - ((r >> 8) & 0x010101u);
    // 0x64 is 100, so each channel lies in 100..123 and never carries into the next one. The %
    // binds tighter than the shift, so the remainder is taken first and then moved into place.
    case Content::kSmooth:
      // Opaque channels within 24 levels of each other: tiles on both sides
      // of the spread below which the colour fit's sums are exact.
      return 0xff646464u + (r % 24 << 16) + ((r >> 8) % 24 << 8) + (r >> 16) % 24;
  }
  // Each enumerator returns inside the switch; this only gives the function a value on the path
  // after it.
  return 0;
}

// No width or height is a multiple of 4, so each picture ends in partial tiles on the right and at
// the bottom. Widths such as 17 and 31 also leave odd pixels over after groups of 4, 8 or 16. The
// order counts: the generator and the hash chains run on from one size to the next.
constexpr ImgDims kEdgeSizes[] = {{1, 1},  {3, 5},  {5, 3},  {6, 7},
                                  {13, 9}, {17, 2}, {2, 17}, {31, 5}};

// Recomputes the full set of hashes under the keys that kPinned uses: 96 encode, 36 blt and 8
// colorblock entries. The inputs must be the same on every run, so the random pictures come
// straight from std::mt19937, whose output the C++ standard fixes; a standard distribution would
// not give that guarantee.
std::map<std::string, uint64_t> ComputeAll() {
  std::map<std::string, uint64_t> out;
  // The benchmark pictures, whole, through every encoder.
  for (const imgtest::DxtImage& image : imgtest::MakeDxtImages())
    for (const EncodeFormat& f : kEncodeFormats)
      out[std::string("encode/") + f.name + "/" + image.name] =
          EncodeHash(f, image.argb.data(), 4 * kSide, {kSide, kSide});
  {
    imgtest::BltImages images;
    BltHashes h = BltHash(images.argb.data(), images.argbDest.data(), images.rgb565.data(), kSide,
                          {kSide, kSide}, 0);
    out["blt/to565/bench"] = h.to565;
    out["blt/from565/bench"] = h.from565;
    out["blt/blend/bench"] = h.blend;
    out["blt/blendxrgb/bench"] = h.blendXrgb;
  }
  // The edge pictures: each content at every edge size (one hash per content
  // and operation over all sizes), source rows padded.
  for (const ContentName& c : kContents) {
    // The same seed for each content. Random, alpha0, alpha255 and alpha0or255 thus share their
    // colour bytes and differ in alpha alone, and their blt/to565 hashes are equal.
    std::mt19937 rng(0x51ced);
    uint64_t encode[std::size(kEncodeFormats)];
    // The encode chains start from the FNV start value.
    for (uint64_t& e : encode) e = Fnv(nullptr, 0);
    // These chains start from 0 instead, and the pinned hashes depend on that.
    BltHashes blt;
    for (const ImgDims& dims : kEdgeSizes) {
      // In pixels. The three extra pixels of each row are filled from the generator too, so code
      // that lets them into a partial tile can change the hash.
      size_t stride = dims.x + 3;
      std::vector<uint32_t> argb(stride * dims.y), dest(stride * dims.y);
      std::vector<uint16_t> rgb565(stride * dims.y);
      // The order of the three fills is part of the pinned result, since all of them draw from the
      // one generator.
      for (uint32_t& p : argb) p = Pixel(c.content, rng);
      for (uint32_t& p : dest) p = Pixel(c.content, rng);
      // Keeps the low 16 bits of the draw, so any 565 value can occur.
      for (uint16_t& p : rgb565) p = uint16_t(rng());
      for (size_t k = 0; k < std::size(kEncodeFormats); ++k) {
        uint64_t v = EncodeHash(kEncodeFormats[k], argb.data(), 4 * stride, dims);
        // Folds the eight bytes of this size's hash into the chain for the format, so that a
        // change at any one size shows in the single pinned value.
        encode[k] = Fnv(&v, sizeof(v), encode[k]);
      }
      // Output rows get two pixels of padding while source rows have three, so source and
      // destination pitches differ here, unlike in the benchmark run.
      BltHashes h = BltHash(argb.data(), dest.data(), rgb565.data(), stride, dims, 2);
      blt.to565 = Fnv(&h.to565, 8, blt.to565);
      blt.from565 = Fnv(&h.from565, 8, blt.from565);
      blt.blend = Fnv(&h.blend, 8, blt.blend);
      blt.blendXrgb = Fnv(&h.blendXrgb, 8, blt.blendXrgb);
    }
    for (size_t k = 0; k < std::size(kEncodeFormats); ++k)
      out[std::string("encode/") + kEncodeFormats[k].name + "/" + c.name] = encode[k];
    out[std::string("blt/to565/") + c.name] = blt.to565;
    out[std::string("blt/from565/") + c.name] = blt.from565;
    out[std::string("blt/blend/") + c.name] = blt.blend;
    out[std::string("blt/blendxrgb/") + c.name] = blt.blendXrgb;
  }
  // The colour encoder alone on single tiles, both thresholds.
  for (const ContentName& c : kContents) {
    // A generator of its own, so that changing the edge sizes above does not disturb these hashes.
    std::mt19937 rng(0x7175);
    uint64_t h = Fnv(nullptr, 0);
    for (unsigned t = 0; t < 2000; ++t) {
      uint32_t tile[16];
      for (uint32_t& p : tile) p = Pixel(c.content, rng);
      // The same tile goes through both thresholds, 0 first; this order is part of the hash.
      for (uint32_t threshold : {0u, 128u}) {
        // Neither output is initialised, so the encoder has to set both endpoints and all the
        // indices for every tile, or the hash would not repeat.
        uint16_t endpoints[2];
        uint32_t indices;
        ImgDxtEncodeColorBlock(endpoints, &indices, tile, threshold);
        h = Fnv(endpoints, sizeof(endpoints), h);
        h = Fnv(&indices, sizeof(indices), h);
      }
    }
    out[std::string("colorblock/") + c.name] = h;
  }
  return out;
}

// Sorted by key, the order in which the test prints. Equal rows carry meaning: dxtl and dxtn agree
// for random and the three alpha contents, so alpha does not affect those blocks, and dxt2 matches
// dxt3, as dxt4 matches dxt5, wherever the picture is fully opaque.
const std::map<std::string, uint64_t> kPinned = {
    {"blt/blend/alpha0", 0xf5bafc58bb78c1b2ull},
    {"blt/blend/alpha0or255", 0x54338f78fb047b31ull},
    {"blt/blend/alpha255", 0x5b8e692a0d59ae83ull},
    {"blt/blend/bench", 0xac451cb3a2a5fb4cull},
    {"blt/blend/fewcolours", 0x2ede6db8d470fdacull},
    {"blt/blend/nearsolid", 0x7b56bd8878c843c1ull},
    {"blt/blend/random", 0x1690023e51cf6b4bull},
    {"blt/blend/smooth", 0xb939d76d5bd4d52cull},
    {"blt/blend/solid", 0xcfb91555a13dafb6ull},
    {"blt/blendxrgb/alpha0", 0xf5bafc58bb78c1b2ull},
    {"blt/blendxrgb/alpha0or255", 0x54338f78fb047b31ull},
    {"blt/blendxrgb/alpha255", 0x5b8e692a0d59ae83ull},
    {"blt/blendxrgb/bench", 0xac451cb3a2a5fb4cull},
    {"blt/blendxrgb/fewcolours", 0x2ede6db8d470fdacull},
    {"blt/blendxrgb/nearsolid", 0x7b56bd8878c843c1ull},
    {"blt/blendxrgb/random", 0x1690023e51cf6b4bull},
    {"blt/blendxrgb/smooth", 0xb939d76d5bd4d52cull},
    {"blt/blendxrgb/solid", 0xcfb91555a13dafb6ull},
    {"blt/from565/alpha0", 0x5e29fe7513452b9eull},
    {"blt/from565/alpha0or255", 0x5e29fe7513452b9eull},
    {"blt/from565/alpha255", 0x5e29fe7513452b9eull},
    {"blt/from565/bench", 0x8db5c62758f4e63full},
    {"blt/from565/fewcolours", 0x5e29fe7513452b9eull},
    {"blt/from565/nearsolid", 0x5e29fe7513452b9eull},
    {"blt/from565/random", 0x5e29fe7513452b9eull},
    {"blt/from565/smooth", 0x5e29fe7513452b9eull},
    {"blt/from565/solid", 0x5e29fe7513452b9eull},
    {"blt/to565/alpha0", 0x394a6d5977041259ull},
    {"blt/to565/alpha0or255", 0x394a6d5977041259ull},
    {"blt/to565/alpha255", 0x394a6d5977041259ull},
    {"blt/to565/bench", 0x3ab3145b2a5ad826ull},
    {"blt/to565/fewcolours", 0x9bd9c1cf581c912dull},
    {"blt/to565/nearsolid", 0x2e7a081310b4a67aull},
    {"blt/to565/random", 0x394a6d5977041259ull},
    {"blt/to565/smooth", 0x8e0f1cf14e8b1c1cull},
    {"blt/to565/solid", 0x1e25c38974ba3305ull},
    {"colorblock/alpha0", 0xc9dbc91317d832fdull},
    {"colorblock/alpha0or255", 0x78bc9ed80275e871ull},
    {"colorblock/alpha255", 0x3283786129dd6d6dull},
    {"colorblock/fewcolours", 0xcf7eb0262e1a87acull},
    {"colorblock/nearsolid", 0x77c9967d2c2cdf65ull},
    {"colorblock/random", 0x33dea2d9ad0d1959ull},
    {"colorblock/smooth", 0xf329ffe4ca7dfc55ull},
    {"colorblock/solid", 0xb4506e87b8e75025ull},
    {"encode/dxt1/alpha0", 0x1e9eee847060e680ull},
    {"encode/dxt1/alpha0or255", 0xd858c2cbf4ebe236ull},
    {"encode/dxt1/alpha255", 0xc668e74d5a9b1984ull},
    {"encode/dxt1/fewcolours", 0x7ac8285e0606a36full},
    {"encode/dxt1/gradient", 0x549468554ef0ee88ull},
    {"encode/dxt1/nearsolid", 0x898be05ee36e9dfeull},
    {"encode/dxt1/noise", 0xeaa77ac41d2d574aull},
    {"encode/dxt1/random", 0x0c0d3ae3b524c830ull},
    {"encode/dxt1/shapes", 0x71939675bdb24ffeull},
    {"encode/dxt1/sines", 0x3ba596609292caf7ull},
    {"encode/dxt1/smooth", 0xe85706a461ce081bull},
    {"encode/dxt1/solid", 0xe7500a2dc3e9a646ull},
    {"encode/dxt2/alpha0", 0xe266130e93fd77b1ull},
    {"encode/dxt2/alpha0or255", 0x108631e642e05946ull},
    {"encode/dxt2/alpha255", 0x379536ba9c202c40ull},
    {"encode/dxt2/fewcolours", 0x0d464f4ca1173c97ull},
    {"encode/dxt2/gradient", 0x066eeb4346402698ull},
    {"encode/dxt2/nearsolid", 0x357fe5606d7fdf6aull},
    {"encode/dxt2/noise", 0xe625d1e1ec998db2ull},
    {"encode/dxt2/random", 0x4f2f915fb6f90524ull},
    {"encode/dxt2/shapes", 0xeb510c575f815645ull},
    {"encode/dxt2/sines", 0x10239fdbe52628c6ull},
    {"encode/dxt2/smooth", 0x1a21053fb742e849ull},
    {"encode/dxt2/solid", 0x2d9e468162e6212bull},
    {"encode/dxt3/alpha0", 0xa5d707c4e1608357ull},
    {"encode/dxt3/alpha0or255", 0xef2d178b5ac63c03ull},
    {"encode/dxt3/alpha255", 0x379536ba9c202c40ull},
    {"encode/dxt3/fewcolours", 0xf4e98000ccf83663ull},
    {"encode/dxt3/gradient", 0x066eeb4346402698ull},
    {"encode/dxt3/nearsolid", 0x357fe5606d7fdf6aull},
    {"encode/dxt3/noise", 0xb85a2bb8336885ddull},
    {"encode/dxt3/random", 0x1913f589d81ec908ull},
    {"encode/dxt3/shapes", 0x4215728f4664ca0eull},
    {"encode/dxt3/sines", 0x775b98b4b67c02a2ull},
    {"encode/dxt3/smooth", 0x1a21053fb742e849ull},
    {"encode/dxt3/solid", 0xe92410e05323ee16ull},
    {"encode/dxt4/alpha0", 0x290f6d49c3f129f6ull},
    {"encode/dxt4/alpha0or255", 0xe8a2584168e98dbdull},
    {"encode/dxt4/alpha255", 0xe9c2369dfd304218ull},
    {"encode/dxt4/fewcolours", 0x76b65b623ba70765ull},
    {"encode/dxt4/gradient", 0xba7fe57bb13f9b00ull},
    {"encode/dxt4/nearsolid", 0x83ebbc6f4d463879ull},
    {"encode/dxt4/noise", 0x1af0e0c7fc13260bull},
    {"encode/dxt4/random", 0x822f27693e29b65bull},
    {"encode/dxt4/shapes", 0x232489004b5d036bull},
    {"encode/dxt4/sines", 0xaf627f9d7b10f72bull},
    {"encode/dxt4/smooth", 0xdc33a5de0490b367ull},
    {"encode/dxt4/solid", 0x2edd9639575484a9ull},
    {"encode/dxt5/alpha0", 0x89b81afd67cfa16cull},
    {"encode/dxt5/alpha0or255", 0x5dadff8ec86aa5a9ull},
    {"encode/dxt5/alpha255", 0xe9c2369dfd304218ull},
    {"encode/dxt5/fewcolours", 0x362f1d6fe7329c75ull},
    {"encode/dxt5/gradient", 0xba7fe57bb13f9b00ull},
    {"encode/dxt5/nearsolid", 0x83ebbc6f4d463879ull},
    {"encode/dxt5/noise", 0x69248d4308c3a6f5ull},
    {"encode/dxt5/random", 0xf8de12f1b579fa34ull},
    {"encode/dxt5/shapes", 0xa5c7566467676a2bull},
    {"encode/dxt5/sines", 0x62108a5d1e11930full},
    {"encode/dxt5/smooth", 0xdc33a5de0490b367ull},
    {"encode/dxt5/solid", 0x8205ab675d2e2484ull},
    {"encode/dxta/alpha0", 0xe40e954d9f78db36ull},
    {"encode/dxta/alpha0or255", 0xf2956f20f899e322ull},
    {"encode/dxta/alpha255", 0xc303f986416ab6dbull},
    {"encode/dxta/fewcolours", 0x04a04f530bcc2683ull},
    {"encode/dxta/gradient", 0x855e41c199ba2325ull},
    {"encode/dxta/nearsolid", 0xc303f986416ab6dbull},
    {"encode/dxta/noise", 0xe402a192423998baull},
    {"encode/dxta/random", 0x4f63879efea42e72ull},
    {"encode/dxta/shapes", 0xc37f48a890fcd458ull},
    {"encode/dxta/sines", 0x387db9e2d91311c9ull},
    {"encode/dxta/smooth", 0xc303f986416ab6dbull},
    {"encode/dxta/solid", 0xb59ce034b3ba4c25ull},
    {"encode/dxtl/alpha0", 0x7a525499ae7930b2ull},
    {"encode/dxtl/alpha0or255", 0x7a525499ae7930b2ull},
    {"encode/dxtl/alpha255", 0x7a525499ae7930b2ull},
    {"encode/dxtl/fewcolours", 0x552bc340d4e223d1ull},
    {"encode/dxtl/gradient", 0xf6f0726efeca4f8dull},
    {"encode/dxtl/nearsolid", 0xc1a16e0f7257345eull},
    {"encode/dxtl/noise", 0x0c5c5c8d25cd230eull},
    {"encode/dxtl/random", 0x7a525499ae7930b2ull},
    {"encode/dxtl/shapes", 0x38e0bd2fc441d546ull},
    {"encode/dxtl/sines", 0x24944aa0e4410856ull},
    {"encode/dxtl/smooth", 0x6037657872528c13ull},
    {"encode/dxtl/solid", 0xc9ff000f79669111ull},
    {"encode/dxtn/alpha0", 0x6dd8e6c48230e557ull},
    {"encode/dxtn/alpha0or255", 0x6dd8e6c48230e557ull},
    {"encode/dxtn/alpha255", 0x6dd8e6c48230e557ull},
    {"encode/dxtn/fewcolours", 0x3e5092080160c582ull},
    {"encode/dxtn/gradient", 0x18f25b942477d35dull},
    {"encode/dxtn/nearsolid", 0xb7a366f00a688118ull},
    {"encode/dxtn/noise", 0xba463647d3643892ull},
    {"encode/dxtn/random", 0x6dd8e6c48230e557ull},
    {"encode/dxtn/shapes", 0x463b73004af8b99dull},
    {"encode/dxtn/sines", 0x29dbbf0c1b082b96ull},
    {"encode/dxtn/smooth", 0x89bcc79c6d6bbe19ull},
    {"encode/dxtn/solid", 0x95b95d0f977137d9ull},
};

// Compares everything in one go and prints rows in the source form of kPinned, so that an intended
// change can be pasted over the table.
TEST(ImgPinned, HotPathsKeepTheirBytes) {
  std::map<std::string, uint64_t> now = ComputeAll();
  // Map equality covers the keys as well as the hashes: an entry that is new, or pinned but no
  // longer computed, fails the test too.
  bool same = now == kPinned;
  EXPECT_TRUE(same);
  // EXPECT_TRUE does not leave the test on failure, so the table still gets printed.
  if (!same)
    for (const auto& [name, hash] : now) {
      auto it = kPinned.find(name);
      // The cast fits %llx on platforms where uint64_t is unsigned long. The notes at the end of a
      // row are C++ comments, so pasted rows still compile.
      printf("    {\"%s\", 0x%016llxull},%s\n", name.c_str(), static_cast<unsigned long long>(hash),
             it == kPinned.end()  ? "  // new"
             : it->second == hash ? ""
                                  : "  // differs");
    }
}

}  // namespace
