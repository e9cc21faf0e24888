// Developer tool: makes the built-in glyph range (fntbuiltin.cpp) from a
// freely licensed font with FreeType. Not part of the normal build: configure
// with -DKRZ_FONT_TOOL=ON and run
//   fntbuiltin_gen /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf > fntbuiltin.cpp
// The font is DejaVu Sans (Bitstream Vera licence with the DejaVu changes in
// the public domain: free to use, modify and redistribute).
//
// The range is fixed: characters 33..126, 94 records in exactly 4,293 bytes,
// cell 18 x 21, types 0, 1 and 15 all present, and "!" a type-1 record with
// top 2, width 2, height 15 and 12 bytes, which the tool draws itself. The tool
// picks the pixel size and, glyph by glyph, how borderline coverage is
// quantised, so that the sizes add up exactly.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <map>
#include <vector>

#include "engine/gr/fnt/fntrlewriter.h"

namespace {

constexpr uint32_t kFirst = 33, kCount = 94, kTotal = 4293, kCellW = 18, kCellH = 21;
const uint8_t kLevels[16] = {0,   102, 121, 141, 151, 165, 175, 189,
                             198, 206, 214, 222, 231, 239, 247, 255};

struct Candidate {
  std::vector<uint8_t> bytes;
  uint32_t type;
};

std::vector<uint8_t> Exclamation() {
  const uint8_t rows[15] = {141, 247, 255, 255, 255, 255, 255, 255,
                            255, 214, 121, 0,   102, 255, 231};
  std::vector<uint8_t> cov;
  for (uint8_t v : rows) cov.insert(cov.end(), {v, v});
  CFontRleWriter w;
  w.Record(2, 2, 15, cov.data(), true);
  return w.m_bytes;
}

// Quantises coverage: below lo to 0, at or above hi to 255, else the nearest level.
uint8_t Quantise(uint32_t v, uint32_t lo, uint32_t hi) {
  if (v < lo) return 0;
  if (v >= hi) return 255;
  uint32_t best = 1;
  for (uint32_t l = 1; l < 15; ++l)
    if ((v > kLevels[l] ? v - kLevels[l] : kLevels[l] - v) <
        (v > kLevels[best] ? v - kLevels[best] : kLevels[best] - v))
      best = l;
  return kLevels[best];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fntbuiltin_gen font.ttf > fntbuiltin.cpp\n");
    return 2;
  }
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> bang = Exclamation();
  for (uint32_t px = 17; px >= 10; --px) {
    FT_Set_Pixel_Sizes(face, 0, px);
    const int ascender = int((face->size->metrics.ascender + 63) >> 6);
    std::vector<std::vector<Candidate>> candidates(kCount);
    bool fits = true;
    for (uint32_t i = 1; i < kCount && fits; ++i) {
      if (FT_Load_Char(face, kFirst + i, FT_LOAD_RENDER)) return 1;
      const FT_Bitmap& bm = face->glyph->bitmap;
      int top = ascender - face->glyph->bitmap_top;
      if (top < 0 || bm.width == 0 || bm.rows == 0 || bm.width > kCellW ||
          uint32_t(top) + bm.rows > kCellH) {
        fits = false;
        break;
      }
      std::map<size_t, Candidate> bySize;
      auto add = [&](bool levelled, uint32_t lo, uint32_t hi) {
        std::vector<uint8_t> cov;
        for (uint32_t y = 0; y < bm.rows; ++y)
          for (uint32_t x = 0; x < bm.width; ++x) {
            uint32_t v = bm.buffer[y * bm.pitch + x];
            cov.push_back(levelled ? Quantise(v, lo, hi) : (v >= lo ? 255 : 0));
          }
        CFontRleWriter w;
        w.Record(uint32_t(top), bm.width, bm.rows, cov.data(), levelled);
        uint32_t type = levelled ? 1 : cov[0] == 255 ? 15 : 0;
        bySize.try_emplace(w.m_bytes.size(), Candidate{w.m_bytes, type});
      };
      for (uint32_t lo = 16; lo <= 128; lo += 8)
        for (uint32_t hi = 200; hi <= 255; hi += 5) add(true, lo, hi);
      for (uint32_t lo = 64; lo <= 192; lo += 32) add(false, lo, 0);
      for (auto& [size, c] : bySize) candidates[i].push_back(c);
    }
    if (!fits) continue;
    // Exact-sum choice over the glyphs; a binary glyph of type 0 and one of
    // type 15 are kept in by fixing them first when they exist.
    const uint32_t target = kTotal - uint32_t(bang.size());
    std::vector<std::vector<int>> choice(kCount, std::vector<int>(target + 1, -2));
    std::vector<char> reach(target + 1, 0), next(target + 1, 0);
    reach[0] = 1;
    int need0 = -1, need15 = -1;
    for (uint32_t i = 1; i < kCount; ++i)
      for (size_t k = 0; k < candidates[i].size(); ++k) {
        if (candidates[i][k].type == 0 && need0 < 0) need0 = int(i * 1000 + k);
        if (candidates[i][k].type == 15 && need15 < 0 && int(i) != need0 / 1000)
          need15 = int(i * 1000 + k);
      }
    if (need0 < 0 || need15 < 0) continue;
    for (int forced : {need0, need15}) {
      uint32_t g = uint32_t(forced) / 1000;
      Candidate keep = candidates[g][uint32_t(forced) % 1000];
      candidates[g] = {keep};
    }
    for (uint32_t i = 1; i < kCount; ++i) {
      std::fill(next.begin(), next.end(), 0);
      for (uint32_t s = 0; s <= target; ++s) {
        if (!reach[s]) continue;
        for (size_t k = 0; k < candidates[i].size(); ++k) {
          size_t t = s + candidates[i][k].bytes.size();
          if (t <= target && !next[t]) {
            next[t] = 1;
            choice[i][t] = int(k);
          }
        }
      }
      reach.swap(next);
    }
    if (!reach[target]) continue;
    std::vector<const Candidate*> picked(kCount, nullptr);
    // Walk back: choice[i][s] was recorded for the first way to reach s at glyph i.
    uint32_t s = target;
    for (uint32_t i = kCount - 1; i >= 1; --i) {
      int k = choice[i][s];
      picked[i] = &candidates[i][uint32_t(k)];
      s -= uint32_t(picked[i]->bytes.size());
    }
    if (s != 0) continue;
    printf("// The built-in glyph range: characters 33..126 as glyph records.\n");
    printf("// Generated by fntbuiltin_gen from DejaVu Sans at %u pixels; do not edit.\n", px);
    printf("#include \"engine/gr/fnt/fntrle.h\"\n\n");
    printf("namespace {\n\nconst uint8_t kBuiltin[%u] = {", kTotal);
    uint32_t n = 0;
    auto emit = [&](const std::vector<uint8_t>& bytes) {
      for (uint8_t b : bytes) printf("%s0x%02X,", n++ % 16 ? " " : "\n    ", b);
    };
    emit(bang);
    for (uint32_t i = 1; i < kCount; ++i) emit(picked[i]->bytes);
    printf("\n};\n\n}  // namespace\n\n");
    printf(
        "void FontGetBuiltinRange(uint32_t* firstChar, const uint8_t** data, uint32_t* bytes, "
        "uint32_t* cellWidth,\n"
        "                         uint32_t* cellHeight) {\n"
        "  *firstChar = %u;\n  *data = kBuiltin;\n  *bytes = sizeof kBuiltin;\n"
        "  *cellWidth = %u;\n  *cellHeight = %u;\n}\n",
        kFirst, kCellW, kCellH);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return n == kTotal ? 0 : 1;
  }
  fprintf(stderr, "no pixel size gives exactly %u bytes\n", kTotal);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return 1;
}
