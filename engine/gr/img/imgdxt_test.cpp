#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgprec.h"
#include "engine/gr/img/imgtestimages.h"
#include "testing/testdir.h"

namespace {

using Tile = std::vector<uint32_t>;

void Bytes(const uint32_t* words, unsigned count, uint8_t* out) {
  for (unsigned i = 0; i < count; ++i)
    for (unsigned b = 0; b < 4; ++b) out[4 * i + b] = uint8_t(words[i] >> (8 * b));
}

struct Encoded {
  uint32_t words[4];
  unsigned count;
  uint8_t bytes[16];
};
Encoded Encode(Tile tile, unsigned alphaEnc, unsigned mode) {
  Encoded e{};
  ImgDxtEncodeBlock(e.words, &e.count, tile.data(), alphaEnc, mode);
  Bytes(e.words, e.count, e.bytes);
  return e;
}
Tile Decode(const Encoded& e, unsigned layout, unsigned mode) {
  Tile out(16);
  ImgDxtDecodeBlock(out.data(), e.bytes, layout, mode);
  return out;
}

TEST(ImgDxt, Palettes) {
  uint32_t p[4];
  ImgDxtColorPalette(p, 0xf800, 0x001f, true);  // red over blue: four colours
  EXPECT_EQ(p[0], 0xffff0000u);
  EXPECT_EQ(p[1], 0xff0000ffu);
  EXPECT_EQ(p[2], 0xffaa0055u);  // (2 * 255 + 0 + 1) / 3 = 170, (0 + 255 + 1) / 3 = 85
  EXPECT_EQ(p[3], 0xff5500aau);
  ImgDxtColorPalette(p, 0x001f, 0xf800, true);  // three colours: index 3 the midpoint, clear
  EXPECT_EQ(p[2], 0xff800080u);
  EXPECT_EQ(p[3], 0x00800080u);
  ImgDxtColorPalette(p, 0x1234, 0x1234, true);  // equal endpoints: three colours
  EXPECT_EQ(p[2] & 0xffffff, p[0] & 0xffffff);
  EXPECT_EQ(p[3] >> 24, 0u);
  uint32_t a[8];
  ImgDxtAlphaPalette(a, 255, 0);
  EXPECT_EQ(a[2], 219u);
  EXPECT_EQ(a[7], 36u);
  ImgDxtAlphaPalette(a, 0, 255);
  EXPECT_EQ(a[2], 51u);
  EXPECT_EQ(a[6], 0u);
  EXPECT_EQ(a[7], 255u);
}

// A tile of one colour: the slope is 0, the endpoints bracket the colour and
// are never equal.
TEST(ImgDxt, OneColourTile) {
  for (uint32_t colour : {0xff808080u, 0xff000000u, 0xffffffffu, 0xff123456u, 0xfff80000u}) {
    Encoded e = Encode(Tile(16, colour), IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
    ASSERT_EQ(e.count, 2u);
    uint16_t c0 = uint16_t(e.words[0]), c1 = uint16_t(e.words[0] >> 16);
    EXPECT_GT(c0, c1) << std::hex << colour;
    Tile out = Decode(e, 1, IMG_DXT_COLOR_PLAIN);
    for (uint32_t p : out) {
      EXPECT_EQ(p >> 24, 255u);
      for (unsigned s = 0; s < 24; s += 8)
        EXPECT_LE(std::abs(int((p >> s) & 0xff) - int((colour >> s) & 0xff)), 8) << std::hex << colour;
    }
  }
}

TEST(ImgDxt, AllTransparentTile) {
  Tile tile(16, 0x10000000);
  tile[0] = 0x7f204010;  // pixel 0's colour in 565: (4, 16, 2)
  Encoded e = Encode(tile, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
  uint16_t c = uint16_t(EQ_DN(5, 8, 0x20) << 11 | EQ_DN(6, 8, 0x40) << 5 | EQ_DN(5, 8, 0x10));
  EXPECT_EQ(e.words[0], uint32_t(c - 1) | uint32_t(c) << 16);
  EXPECT_EQ(e.words[1], 0xFFFFFFFFu);
  Encoded black = Encode(Tile(16, 0x00000000), IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
  EXPECT_EQ(black.words[0], 0x00010000u);
  EXPECT_EQ(black.words[1], 0xFFFFFFFFu);
}

TEST(ImgDxt, SomeTransparentPixelsTakeIndexThree) {
  Tile tile(16);
  for (unsigned i = 0; i < 16; ++i) tile[i] = (i % 3 ? 0xff000000u : 0x40000000u) | (i * 0x0f0a05u);
  Encoded e = Encode(tile, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
  uint16_t c0 = uint16_t(e.words[0]), c1 = uint16_t(e.words[0] >> 16);
  EXPECT_LE(c0, c1);
  for (unsigned i = 0; i < 16; ++i) {
    uint32_t index = (e.words[1] >> (2 * i)) & 3;
    if (i % 3)
      EXPECT_NE(index, 3u) << i;
    else
      EXPECT_EQ(index, 3u) << i;
  }
  uint32_t palette[4];
  ImgDxtColorPalette(palette, c0, c1, true);
  Tile out = Decode(e, 1, IMG_DXT_COLOR_PLAIN);
  for (unsigned i = 0; i < 16; i += 3) EXPECT_EQ(out[i], palette[2] & 0xffffff) << i;
}

TEST(ImgDxt, AlphaOfOnlyZeroAndFull) {
  Tile tile(16);
  for (unsigned i = 0; i < 16; ++i) tile[i] = (i & 1 ? 0xff000000u : 0) | 0x123456;
  uint32_t words[2];
  ImgDxtEncodeAlphaBlock(words, tile.data());
  EXPECT_EQ(words[0] & 0xffff, 0xfffeu);  // alpha0 254, alpha1 255
  uint64_t codes = (uint64_t(words[1]) << 32 | words[0]) >> 16;
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ((codes >> (3 * i)) & 7, i & 1 ? 7u : 6u) << i;
}

TEST(ImgDxt, BlackDxtlDecodesOpaqueBlack) {
  Encoded e = Encode(Tile(16, 0x00000000), IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_SCALED);
  ASSERT_EQ(e.count, 4u);
  // Every alpha (max of R, G, B) is 0: the six-value form, code 6 everywhere.
  EXPECT_EQ(e.bytes[0], 254);
  EXPECT_EQ(e.bytes[1], 255);
  const uint8_t sixes[3] = {0xb6, 0x6d, 0xdb};  // 0b110 repeated, lowest bits first
  for (unsigned i = 2; i < 8; ++i) EXPECT_EQ(e.bytes[i], sixes[(i - 2) % 3]) << i;
  Tile out = Decode(e, 3, IMG_DXT_COLOR_SCALED);
  for (uint32_t p : out) EXPECT_EQ(p, 0xff000000u);
}

TEST(ImgDxt, SolidWhiteWithoutThreeColours) {
  uint32_t words[2];
  ImgDxtEncodeSolidBlock(words, 0xffffffff, false);
  EXPECT_EQ(words[0], 0xFFFEFFFFu);
  EXPECT_EQ(words[1], 0u);
  ImgDxtEncodeSolidBlock(words, 0xffffffff, true);
  EXPECT_EQ(words[1], 0xAAAAAAAAu);
  EXPECT_EQ(words[0] & 0xffff, words[0] >> 16);
}

// Every colour that RGB 565 holds exactly comes back from a solid block.
TEST(ImgDxt, SolidBlocksOfExactColours) {
  for (uint32_t code = 0; code < 65536; code += 7) {
    uint32_t colour = 0xff000000u | EQ_UP(8, 5, code >> 11) << 16 | EQ_UP(8, 6, (code >> 5) & 63) << 8 |
                      EQ_UP(8, 5, code & 31);
    for (bool three : {false, true}) {
      Encoded e{};
      ImgDxtEncodeSolidBlock(e.words, colour, three);
      Bytes(e.words, 2, e.bytes);
      Tile out = Decode(e, 1, IMG_DXT_COLOR_PLAIN);
      for (uint32_t p : out) ASSERT_EQ(p, colour) << std::hex << code << " " << three;
    }
  }
}

TEST(ImgDxt, SolidAlpha) {
  uint32_t words[2];
  ImgDxtEncodeSolidAlpha(words, 0x5a);
  EXPECT_EQ(words[0], 0x5a5au);
  EXPECT_EQ(words[1], 0u);
  EXPECT_ASSERTS(ImgDxtEncodeSolidAlpha(words, 0x100), "alpha <= 0xff");
  uint8_t block[16] = {};
  uint32_t pixels[16];
  EXPECT_ASSERTS(ImgDxtDecodeBlock(pixels, block, 4, 0), "No valid case for switch variable 'alphaEnc'");
}

// Premultiplied encoding uses the alpha after quantisation.
TEST(ImgDxt, PremultipliedUsesQuantisedAlpha) {
  uint32_t tile[16];
  for (uint32_t& p : tile) p = 0x80ff0000;  // 128 -> nibble (128 * 15 + 128) / 255 = 8 -> 136
  Encoded e{};
  ImgDxtEncodeBlock(e.words, &e.count, tile, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED);
  Bytes(e.words, e.count, e.bytes);
  EXPECT_EQ(tile[5] >> 24, 136u);
  EXPECT_EQ((tile[5] >> 16) & 0xff, 136u);  // (255 * 136 + 128) / 255, not 128
  Tile out = Decode(e, 2, IMG_DXT_COLOR_PREMULTIPLIED);
  EXPECT_EQ(out[5], 0x88ff0000u);
}

// Two tiles traced through the encoder's steps by hand: axis, line fit,
// quantisation, ordering and the refinement moves.
TEST(ImgDxt, TracedTiles) {
  struct Case {
    Tile tile;
    uint16_t e0, e1;
    uint32_t indices;
  };
  // Two opaque colours, left and right half: Cr is the principal axis; the
  // fit gives (0x1a79, 0xc184), ordered to (0xc184, 0x1a79); raising the blue
  // of endpoint 1 one step (0x1a99) helps once.
  Tile a(16);
  for (unsigned i = 0; i < 16; ++i) a[i] = i % 4 < 2 ? 0xffc03020 : 0xff2050d0;
  // A red ramp over a green one with pixels 1, 6 and 11 at alpha 0x40: three
  // colours, Y the axis; the green of endpoint 1 rises three times, then its
  // red falls once.
  Tile b(16);
  for (unsigned i = 0; i < 16; ++i)
    b[i] = (i == 1 || i == 6 || i == 11 ? 0x40u : 0xffu) << 24 | (i * 16) << 16 | (255 - i * 16) << 8 | 0x80;
  const Case cases[] = {{a, 0xc184, 0x1a99, 0x50505050}, {b, 0x07f0, 0xe0cf, 0x55eaba0c}};
  for (const Case& c : cases) {
    uint16_t endpoints[2];
    uint32_t indices;
    ImgDxtEncodeColorBlock(endpoints, &indices, c.tile.data(), 128);
    EXPECT_EQ(endpoints[0], c.e0);
    EXPECT_EQ(endpoints[1], c.e1);
    EXPECT_EQ(indices, c.indices);
  }
}

// Generated tiles: random, gradients, hard edges, solid colours, alpha ramps.
std::vector<Tile> Tiles() {
  std::mt19937 rng(42);
  std::vector<Tile> tiles;
  for (unsigned n = 0; n < 200; ++n) {
    Tile t(16);
    switch (n % 5) {
      case 0:
        for (uint32_t& p : t) p = rng();
        break;
      case 1: {
        uint32_t a = rng(), b = rng();
        for (unsigned i = 0; i < 16; ++i) {
          uint32_t p = 0;
          for (unsigned s = 0; s < 32; s += 8) {
            uint32_t ca = (a >> s) & 0xff, cb = (b >> s) & 0xff;
            p |= (ca + (cb - ca) * (i % 4 + i / 4) / 6) << s;
          }
          t[i] = p;
        }
        break;
      }
      case 2: {
        uint32_t a = rng(), b = rng();
        for (unsigned i = 0; i < 16; ++i) t[i] = (i % 4) < 2 + n % 2 ? a : b;
        break;
      }
      case 3:
        std::fill(t.begin(), t.end(), rng());
        break;
      default: {
        uint32_t c = rng() & 0xffffff;
        for (unsigned i = 0; i < 16; ++i) t[i] = c | (i * 17 + n % 3) << 24;
      }
    }
    tiles.push_back(t);
  }
  return tiles;
}

TEST(ImgDxt, EncoderInvariants) {
  for (const Tile& tile : Tiles()) {
    // One-bit alpha: endpoint order follows transparency; exactly the pixels
    // below 128 decode transparent.
    Encoded e = Encode(tile, IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN);
    bool transparent = std::any_of(tile.begin(), tile.end(), [](uint32_t p) { return p >> 24 < 128; });
    uint16_t c0 = uint16_t(e.words[0]), c1 = uint16_t(e.words[0] >> 16);
    EXPECT_EQ(c0 > c1, !transparent);
    Tile out = Decode(e, 1, IMG_DXT_COLOR_PLAIN);
    for (unsigned i = 0; i < 16; ++i) ASSERT_EQ(out[i] >> 24, tile[i] >> 24 < 128 ? 0u : 255u) << i;

    // Interpolated alpha: within (max - min) / 14 + 2 in the eight-value form.
    uint32_t words[2];
    ImgDxtEncodeAlphaBlock(words, tile.data());
    uint8_t part[8];
    Bytes(words, 2, part);
    Tile alpha(tile);
    ImgDxtDecodeAlphaBlock(alpha.data(), part);
    uint32_t mn = 255, mx = 0;
    for (uint32_t p : tile) mn = std::min(mn, p >> 24), mx = std::max(mx, p >> 24);
    if (part[0] > part[1]) {
      for (unsigned i = 0; i < 16; ++i)
        ASSERT_LE(std::abs(int(alpha[i] >> 24) - int(tile[i] >> 24)), int((mx - mn) / 14 + 2)) << i;
    }
    for (unsigned i = 0; i < 16; ++i) ASSERT_EQ(alpha[i] & 0xffffff, tile[i] & 0xffffff);

    // Explicit alpha: the nibble times 17.
    ImgDxtEncodeExplicitAlpha(words, tile.data());
    Bytes(words, 2, part);
    ImgDxtDecodeExplicitAlpha(alpha.data(), part);
    for (unsigned i = 0; i < 16; ++i) ASSERT_EQ(alpha[i] >> 24, ((tile[i] >> 24) * 15 + 128) / 255 * 17);

    // The formats with an alpha part write 4 words; DXTA 2.
    EXPECT_EQ(Encode(tile, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN).count, 4u);
    EXPECT_EQ(Encode(tile, IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_NONE).count, 2u);
  }
}

// Every search form the processor runs gives the scalar form's blocks on
// every block of the benchmark pictures and on tiles made to tie (few
// colours, near-solid, half transparent), at both alpha thresholds.
TEST(ImgDxt, SearchFormsAgreeOnEveryBlock) {
  std::vector<Tile> tiles;
  for (const imgtest::DxtImage& image : imgtest::MakeDxtImages())
    for (uint32_t by = 0; by < imgtest::kSide / 4; ++by)
      for (uint32_t bx = 0; bx < imgtest::kSide / 4; ++bx) {
        Tile tile(16);
        for (uint32_t i = 0; i < 16; ++i)
          tile[i] = image.argb[size_t(4 * by + i / 4) * imgtest::kSide + 4 * bx + i % 4];
        tiles.push_back(tile);
      }
  std::mt19937 rng(77);
  static constexpr uint32_t kFew[4] = {0xff000000u, 0xffffffffu, 0x7f808080u, 0xff7f7f7fu};
  for (unsigned t = 0; t < 20000; ++t) {
    Tile tile(16);
    for (uint32_t& p : tile) {
      uint32_t r = rng();
      switch (t % 4) {
        case 0:
          p = kFew[r % 4];
          break;
        case 1:
          p = 0xff808080u + (r & 0x010101u) - ((r >> 8) & 0x010101u);
          break;
        case 2:
          p = (r & 0x00ffffffu) | (r & 0x80000000u ? 0xff000000u : 0u);
          break;
        default:
          p = r & 0xff0f0f0fu;
          break;
      }
    }
    tiles.push_back(tile);
  }
  std::vector<unsigned> forms;
  for (unsigned search : {IMG_DXT_SEARCH_SSE2, IMG_DXT_SEARCH_AVX2})
    if (ImgDxtSearchAvailable(search)) forms.push_back(search);
  for (size_t t = 0; t < tiles.size(); ++t)
    for (uint32_t threshold : {0u, 128u}) {
      uint16_t want[2];
      uint32_t wantIndices;
      ImgDxtEncodeColorBlockWith(IMG_DXT_SEARCH_SCALAR, want, &wantIndices, tiles[t].data(), threshold);
      for (unsigned search : forms) {
        uint16_t got[2];
        uint32_t gotIndices;
        ImgDxtEncodeColorBlockWith(search, got, &gotIndices, tiles[t].data(), threshold);
        ASSERT_TRUE(want[0] == got[0] && want[1] == got[1] && wantIndices == gotIndices)
            << "form " << search << " tile " << t << " threshold " << threshold;
      }
    }
#if defined(__SSE2__)
  EXPECT_FALSE(forms.empty());
#endif
}

// Two blocks at once give what each gives alone, in every alpha encoding and
// colour mode, with either block or both transparent.
TEST(ImgDxt, BlockPairEqualsTwoBlocks) {
  static constexpr unsigned kModes[][2] = {
      {IMG_DXT_ALPHA_ONE_BIT, IMG_DXT_COLOR_PLAIN},
      {IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PREMULTIPLIED},
      {IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_PLAIN},
      {IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PREMULTIPLIED},
      {IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_PLAIN},
      {IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_NONE},
      {IMG_DXT_ALPHA_INTERPOLATED, IMG_DXT_COLOR_SCALED},
  };
  std::mt19937 rng(151);
  for (unsigned t = 0; t < 3000; ++t) {
    uint32_t tiles[2][16];
    for (unsigned b = 0; b < 2; ++b) {
      // Kinds by block: random, transparent, smooth opaque.
      const unsigned kind = (t / (b ? 3 : 1)) % 3;
      for (uint32_t& p : tiles[b]) {
        const uint32_t r = rng();
        p = kind == 0 ? r : kind == 1 ? r & 0x7fffffffu : 0xff606060u + (r % 20 << 16) + (r % 7);
      }
    }
    for (const auto& mode : kModes) {
      uint32_t single[2][16], pair[2][16], want[2][4] = {}, got[2][4] = {};
      memcpy(single, tiles, sizeof(tiles));
      memcpy(pair, tiles, sizeof(tiles));
      unsigned wantCount[2], gotCount;
      for (unsigned b = 0; b < 2; ++b)
        ImgDxtEncodeBlock(want[b], &wantCount[b], single[b], mode[0], mode[1]);
      uint32_t* const words[2] = {got[0], got[1]};
      uint32_t* const pixels[2] = {pair[0], pair[1]};
      ImgDxtEncodeBlockPair(words, &gotCount, pixels, mode[0], mode[1]);
      ASSERT_EQ(gotCount, wantCount[0]);
      ASSERT_EQ(gotCount, wantCount[1]);
      ASSERT_EQ(0, memcmp(want, got, sizeof(want))) << "tile " << t << " mode " << mode[1];
      ASSERT_EQ(0, memcmp(single, pair, sizeof(single))) << "tile " << t;
    }
  }
}

}  // namespace
