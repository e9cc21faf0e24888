// The block decoder against an independent DXT library's decompressor on
// random blocks: endpoints and alpha endpoints must be equal, interpolated
// entries within 1 (the library rounds differently). For index 3 of a
// three-colour DXT1 block only the alpha is compared: decoders differ on that
// pixel's colour, and ours keeps the midpoint. In DXT3 and DXT5 our palette
// keeps the three-colour rule for colour0 <= colour1, while the other decoder
// always interpolates four colours there: those blocks compare endpoints only.
#include <gtest/gtest.h>
#include <squish.h>

#include <random>

#include "base/rtl/endian.h"
#include "engine/gr/img/imgdxt.h"

namespace {

struct Format {
  int flags;
  unsigned bytes, layout;
  bool interpolated;
};

TEST(ImgDxtOracle, DecoderAgreesWithAnotherDecoder) {
  const Format formats[] = {{squish::kDxt1, 8, 1, false}, {squish::kDxt3, 16, 2, false}, {squish::kDxt5, 16, 3, true}};
  std::mt19937 rng(77);
  for (const Format& f : formats) {
    for (unsigned n = 0; n < 2000; ++n) {
      uint8_t block[16];
      for (uint8_t& b : block) b = uint8_t(rng());
      if (n % 4 == 0) std::swap(block[f.bytes - 8], block[f.bytes - 6]);  // both colour orders often
      uint32_t ours[16];
      ImgDxtDecodeBlock(ours, block, f.layout, IMG_DXT_COLOR_PLAIN);
      uint8_t theirs[64];
      squish::Decompress(theirs, block, f.flags);
      const uint8_t* colourHalf = block + f.bytes - 8;
      bool three = LoadU16(colourHalf) <= LoadU16(colourHalf + 2);
      uint32_t indices = LoadU32(colourHalf + 4);
      uint64_t alphaBits = LoadU64(block);
      for (unsigned i = 0; i < 16; ++i) {
        unsigned index = (indices >> (2 * i)) & 3;
        int tolerance = index < 2 ? 0 : 1;
        uint32_t a = ours[i] >> 24;
        if (f.layout == 1 && three && index == 3) {
          ASSERT_EQ(a, theirs[4 * i + 3]) << n << " " << i;
          continue;
        }
        const unsigned shifts[3] = {16, 8, 0};  // R, G, B
        bool colourRuleDiffers = f.layout != 1 && three && index >= 2;
        for (unsigned c = 0; c < 3 && !colourRuleDiffers; ++c)
          ASSERT_LE(std::abs(int((ours[i] >> shifts[c]) & 0xff) - int(theirs[4 * i + c])), tolerance)
              << f.flags << " block " << n << " pixel " << i << " channel " << c;
        int alphaTolerance = 0;
        if (f.interpolated && ((alphaBits >> (16 + 3 * i)) & 7) >= 2) alphaTolerance = 1;
        ASSERT_LE(std::abs(int(a) - int(theirs[4 * i + 3])), alphaTolerance) << f.flags << " " << n << " " << i;
      }
    }
  }
}

}  // namespace
