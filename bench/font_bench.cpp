// Text models: one line built into a model and closed, against FreeType
// rendering the same characters into one 8-bit line converted to ARGB 4444.
//
// BM_FontBuildModel/line40 builds (and closes) the model of a 40-character
// line in a generated 16-pixel range: layout, bands, conversion through the
// colour ramp, sheet packing, geosets, materials and the model.
// BM_FontBuildModel_FreeType/line40 renders the same 40 characters of DejaVu
// Sans at 16 pixels with FreeType (no glyph cache) into one 8-bit line, and
// converts the line to ARGB 4444 through a 256-entry table. Both report lines
// per second (items/s).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/fnt/fntrlewriter.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grfont_internal.h"

#ifdef KRZ_BENCH_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace {

constexpr char16_t kLine[] = u"The quick brown fox jumps over a lazy 42";
static_assert(sizeof(kLine) / sizeof(kLine[0]) == 41);
constexpr uint32_t kCellWidth = 14, kCellHeight = 19;

// Glyph records for 0x21..0x7E: a ring of anti-aliased coverage, its size
// varying by character, standing at the baseline of a 16-pixel line.
std::vector<uint8_t> GenerateRange() {
  CFontRleWriter w;
  static const uint8_t kLevels[16] = {0,   102, 121, 141, 151, 165, 175, 189,
                                      198, 206, 214, 222, 231, 239, 247, 255};
  for (uint32_t ch = 0x21; ch < 0x7F; ++ch) {
    const uint32_t width = 4 + ch % 9;
    const uint32_t height = 8 + ch % 5 + (ch >= 'A' && ch <= 'Z' ? 3 : 0);
    const uint32_t top = 16 - height;
    std::vector<uint8_t> coverage(width * height);
    const float cx = (width - 1) * 0.5f, cy = (height - 1) * 0.5f;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const float dx = (x - cx) / (cx + 0.5f), dy = (y - cy) / (cy + 0.5f);
        const float d = std::fabs(std::sqrt(dx * dx + dy * dy) - 0.7f);
        const int level = d < 0.3f ? int((0.3f - d) / 0.3f * 15.0f + 0.5f) : 0;
        coverage[y * width + x] = kLevels[level];
      }
    w.Record(top, width, height, coverage.data(), true);
  }
  return w.m_bytes;
}

void BM_FontBuildModel(benchmark::State& state) {
  const std::vector<uint8_t> range = GenerateRange();
  HGrFont font = GrFontCreate(1, kCellWidth, kCellHeight);
  GrFontFromHandle(font)->AddRangeData(0x21, range.data(), uint32_t(range.size()));
  const float pos[3] = {10, 20, 0};
  const float clip[4] = {0, 0, 1024, 768};
  const uint32_t color = 0xFFFFE0A0;
  for (auto _ : state) {
    HGrModel model = GrFontBuildModel(font, kLine, 40, 16, pos, clip, &color, 0);
    benchmark::DoNotOptimize(model);
    HandleClose(model);
  }
  state.SetItemsProcessed(state.iterations());
  HandleClose(font);
}
BENCHMARK(BM_FontBuildModel)->Name("BM_FontBuildModel/line40");

#ifdef KRZ_BENCH_FREETYPE
void BM_FontBuildModel_FreeType(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) ||
      FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) ||
      FT_Set_Pixel_Sizes(face, 0, 16)) {
    state.SkipWithError("DejaVu Sans not available");
    if (library) FT_Done_FreeType(library);
    return;
  }
  uint16_t table[256];
  for (uint32_t c = 0; c < 256; ++c) table[c] = uint16_t(((c >> 4) << 12) | 0x0FEA);
  constexpr uint32_t kWidth = 512, kHeight = 20, kBaseline = 15;
  std::vector<uint8_t> line(kWidth * kHeight);
  std::vector<uint16_t> texels(kWidth * kHeight);
  for (auto _ : state) {
    std::memset(line.data(), 0, line.size());
    int32_t penX = 1;
    for (uint32_t i = 0; i < 40; ++i) {
      if (FT_Load_Char(face, kLine[i], FT_LOAD_RENDER)) continue;
      const FT_GlyphSlot g = face->glyph;
      const FT_Bitmap& b = g->bitmap;
      for (uint32_t y = 0; y < b.rows; ++y) {
        const int32_t row = int32_t(kBaseline) - g->bitmap_top + int32_t(y);
        if (row < 0 || row >= int32_t(kHeight)) continue;
        for (uint32_t x = 0; x < b.width; ++x) {
          const int32_t col = penX + g->bitmap_left + int32_t(x);
          if (col < 0 || col >= int32_t(kWidth)) continue;
          uint8_t& d = line[size_t(row) * kWidth + size_t(col)];
          const uint8_t s = b.buffer[y * uint32_t(b.pitch) + x];
          if (s > d) d = s;
        }
      }
      penX += int32_t(g->advance.x >> 6);
    }
    for (size_t i = 0; i < line.size(); ++i) texels[i] = table[line[i]];
    benchmark::DoNotOptimize(texels.data());
  }
  state.SetItemsProcessed(state.iterations());
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_FontBuildModel_FreeType)->Name("BM_FontBuildModel_FreeType/line40");
#endif

}  // namespace
