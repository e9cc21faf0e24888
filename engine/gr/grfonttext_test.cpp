// Font text models: the model's shape, pages in the shared sheets, hidden
// text, and the per-frame build watch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/gr/fnt/fntcolor.h"
#include "engine/gr/fnt/fntrlewriter.h"
#include "engine/gr/fnt/fntrle.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grfont_internal.h"
#include "engine/gr/grfont_test_seams.h"
#include "engine/gr/grmodel_fixture.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexsheet.h"
#include "testing/testdir.h"

namespace {

std::vector<std::string> g_reports;

class GrFontText : public GrModelFixture {
 protected:
  void SetUp() override {
    GrModelFixture::SetUp();
    m_font = GrFontCreateDefault();
    GrFontResetCountersForTest();
    g_reports.clear();
    GrFontSetReportHookForTest([](const char* text) { g_reports.emplace_back(text); });
  }
  void TearDown() override {
    GrFontSetReportHookForTest(nullptr);
    for (HGrModel m : m_models) HandleClose(m);
    HandleClose(m_font);
    GrModelFixture::TearDown();
  }
  HGrModel Build(const std::u16string& text, float height, float x, float y,
                 std::array<float, 4> clip = {-1e6f, -1e6f, 1e6f, 1e6f}, uint32_t flags = 0) {
    const float pos[3] = {x, y, 0};
    const uint32_t color = 0xFFFFFFFF;
    HGrModel m = GrFontBuildModel(m_font, text.c_str(), uint32_t(text.size()), height, pos,
                                  clip.data(), &color, flags);
    m_models.push_back(m);
    return m;
  }
  HGrFont m_font = nullptr;
  std::vector<HGrModel> m_models;
};

TEST_F(GrFontText, ModelShapeAndTextureCoordinatesInsideTheSheet) {
  HGrModel model = Build(u"Hello, world", 21, 10, 20);
  CGrModel* m = GrModelFromHandle(model);
  EXPECT_EQ(6u, m->m_layer);
  ASSERT_EQ(1u, m->m_submodel.Count());
  const GrGeosetData* d = m->m_submodel[0].geoset->m_data;
  EXPECT_EQ(0x101u, d->vertexFvf);
  ASSERT_EQ(4u, d->vertexCount);
  const auto* v = reinterpret_cast<const float*>(d->vertices);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_GT(v[5 * i + 3], 0.0f);
    EXPECT_LT(v[5 * i + 3], 1.0f);
    EXPECT_GT(v[5 * i + 4], 0.0f);
    EXPECT_LT(v[5 * i + 4], 1.0f);
  }
  EXPECT_EQ(10.0f, v[0]);
  EXPECT_EQ(20.0f, v[11]);  // the bottom-left corner at the position
  // One sheet in the pool, with one rectangle.
  ASSERT_EQ(1u, GrFontPoolSheets().Count());
  EXPECT_EQ(1u, GrFontPoolSheets()[0]->LiveAllocations());
}

TEST_F(GrFontText, LongTextUsesTwoPagesWithIndicesRestarting) {
  // More than 8 bands of 32 rows: more than one page.
  std::u16string text;
  while (text.size() < 260) text += u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  HGrModel model = Build(text, 21, 0, 0);
  CGrModel* m = GrModelFromHandle(model);
  ASSERT_EQ(2u, m->m_submodel.Count());
  EXPECT_NE(m->m_submodel[0].material, m->m_submodel[1].material);
  EXPECT_NE(m->m_submodel[0].geoset, m->m_submodel[1].geoset);
  // Two pages of 256 x 256 (the first) and 256 x 2^k: each a whole sheet
  // width; the second page's rectangle lies in the second sheet or below the
  // first page. Coordinates stay inside the sheet, half a texel in.
  for (uint32_t s = 0; s < 2; ++s) {
    const GrGeosetData* d = m->m_submodel[s].geoset->m_data;
    EXPECT_EQ(0, d->indices[0]) << s;
    EXPECT_EQ(d->vertexCount * 3 / 2, d->indexCount);
    for (uint32_t i = 0; i < d->indexCount; ++i) EXPECT_LT(d->indices[i], d->vertexCount);
    const auto* v = reinterpret_cast<const float*>(d->vertices);
    for (uint32_t i = 0; i < d->vertexCount; ++i) {
      EXPECT_GE(v[5 * i + 3], 0.001953125f) << s << " " << i;
      EXPECT_LE(v[5 * i + 3], 1.0f - 0.001953125f) << s << " " << i;
      EXPECT_GE(v[5 * i + 4], 0.001953125f) << s << " " << i;
      EXPECT_LE(v[5 * i + 4], 1.0f + 0.001953125f) << s << " " << i;
    }
  }
}

TEST_F(GrFontText, HiddenTextGivesOnePageWithoutTexels) {
  HGrModel model = Build(u"Hidden", 21, 0, 0, {100, 100, 200, 200});
  CGrModel* m = GrModelFromHandle(model);
  ASSERT_EQ(1u, m->m_submodel.Count());
  // The one page (4 x 4, its full height) took a rectangle; nothing in the
  // sheet is visible.
  ASSERT_EQ(1u, GrFontPoolSheets().Count());
  CIGrTextureSheet* sheet = GrFontPoolSheets()[0];
  EXPECT_EQ(1u, sheet->LiveAllocations());
  auto* data = static_cast<CIGrTexture2dData*>(sheet->Texture()->Data());
  const auto* texels = static_cast<const uint16_t*>(data->m_bits[0]);
  uint32_t visible = 0;
  for (uint32_t i = 0; i < 256 * 256; ++i) visible += (texels[i] >> 12) != 0;
  EXPECT_EQ(0u, visible);
}

TEST_F(GrFontText, FortyLinesFillSheetsInOrderAndClosingFreesThem) {
  std::u16string line;
  while (line.size() < 60) line += u"The quick brown fox ";
  for (int i = 0; i < 40; ++i) Build(line, 21, 0, 0);
  TArray<CIGrTextureSheet*>& sheets = GrFontPoolSheets();
  ASSERT_GE(sheets.Count(), 2u);
  uint32_t live = 0;
  for (CIGrTextureSheet* s : sheets) live += s->LiveAllocations();
  EXPECT_EQ(40u, live);
  // The first sheet is full before the second is used.
  EXPECT_FALSE(sheets[0]->CanFit({256, 32}));
  for (HGrModel mdl : m_models) HandleClose(mdl);
  m_models.clear();
  for (CIGrTextureSheet* s : sheets) EXPECT_EQ(0u, s->LiveAllocations());
  const uint32_t count = sheets.Count();
  Build(line, 21, 0, 0);
  EXPECT_EQ(count, sheets.Count());  // the freed rectangles are reused
  EXPECT_EQ(1u, sheets[0]->LiveAllocations());
}

TEST_F(GrFontText, FrequentBuildsReachTheReport) {
  const float pos[3] = {0, 0, 0};
  const float clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
  const uint32_t color = 0xFFFFFFFF;
  // Frames 16 ms apart on the context clock, however slow the builds run.
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  TimeUseContextClock();
  TimeSetRealTime(TIME_EPOCH_FILETIME, 0xFFFFFF00u);
  GrFontUpdate();
  int frames = 0;
  for (; frames < 40 && g_reports.empty(); ++frames) {
    for (int i = 0; i < 51; ++i)
      HandleClose(GrFontBuildModel(m_font, u"x", 1, 21, pos, clip, &color, 0));
    TimeAdvance(16);
    GrFontUpdate();
  }
  // The first busy frame counts nothing; then 51 a frame, less one: 16 frames.
  EXPECT_EQ(17, frames);
  // A frame more than 100 ms after the last one restarts the total.
  for (int i = 0; i < 10; ++i)
    HandleClose(GrFontBuildModel(m_font, u"x", 1, 21, pos, clip, &color, 0));
  TimeAdvance(101);
  GrFontUpdate();
  EXPECT_EQ(0u, GrFontGetRunningTotalForTest());
  for (int i = 0; i < 10; ++i)
    HandleClose(GrFontBuildModel(m_font, u"x", 1, 21, pos, clip, &color, 0));
  TimeAdvance(100);
  GrFontUpdate();
  EXPECT_EQ(9u, GrFontGetRunningTotalForTest());
  TimeUseOsClock();
  PropContextSet(nullptr);
  PropContextDestroy(context);
  EXPECT_EQ("GrFontBuildModel(): Extremely frequent calls. 1 pages allocated.", g_reports[0]);
}

TEST_F(GrFontText, PageTexelsMaxCombineTheGlyphsThroughTheRamp) {
  // Overlapping glyph cells ("AV" kerns) show the max-combination.
  const std::u16string text = u"AVa_b";
  const uint32_t color = 0xC080FF40;
  const float pos[3] = {5, 7, 0};
  const float clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
  HGrModel model = GrFontBuildModel(m_font, text.c_str(), uint32_t(text.size()), 21, pos, clip,
                                    &color, GR_FONT_MNEMONIC);
  m_models.push_back(model);
  CGrFont* font = GrFontFromHandle(m_font);
  const uint32_t cellHeight = font->m_cellHeight;

  // The oracle: every glyph's coverage decoded and max-combined at its
  // placement; band column 0 is text column -1. The mnemonic underlines "b".
  std::vector<uint8_t> coverage(256 * 32, 0);
  GrFontLayoutState state;
  uint32_t width = 0;
  for (wchar ch : text) {
    GrFontLayoutStep step = font->Step(&state, ch, GR_FONT_MNEMONIC);
    if (step.kind != GrFontLayoutStep::GLYPH) continue;
    width = step.width;
    CFontRle rle;
    ASSERT_TRUE(rle.Init(step.data + step.glyph->m_offset, nullptr));
    const uint32_t top = rle.m_top, w = rle.m_width, h = rle.m_height;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t value = 0;
        ASSERT_TRUE(rle.ReadTexel(&value));
        if (top + y >= cellHeight) continue;
        uint8_t& d = coverage[(top + y) * 256 + step.placement + x + 1];
        d = std::max(d, value);
      }
    if (step.marked)
      for (uint32_t x = 0; x < w; ++x) coverage[(cellHeight - 1) * 256 + step.placement + x + 1] = 255;
  }
  const uint8_t t01[2] = {font->m_levels[0], font->m_levels[1]};
  const uint8_t t23[2] = {font->m_levels[2], font->m_levels[3]};
  const uint32_t* ramp = FontColorGetRamp(2, color, t01, t23);

  // The page in the sheet: its rectangle from the texture coordinates.
  CGrModel* m = GrModelFromHandle(model);
  const GrGeosetData* d = m->m_submodel[0].geoset->m_data;
  const auto* v = reinterpret_cast<const float*>(d->vertices);
  const uint32_t rx = uint32_t((v[3] - 0.001953125f) * 256 + 0.5f);
  const uint32_t ry = uint32_t((v[4] - 0.001953125f) * 256 + 0.5f);
  const uint32_t pageWidth = uint32_t((v[8] + 0.001953125f) * 256 + 0.5f) - rx;
  EXPECT_GE(pageWidth, width + 2);
  auto* sheet = static_cast<CIGrTexture2dData*>(GrFontPoolSheets()[0]->Texture()->Data());
  ASSERT_EQ(uint32_t(GR_FORMAT_ARGB4444), sheet->m_format);
  const auto* texels = static_cast<const uint16_t*>(sheet->m_bits[0]);
  uint32_t mismatches = 0, drawn = 0;
  for (uint32_t y = 0; y < 24; ++y)
    for (uint32_t x = 0; x < width + 2; ++x) {
      const uint16_t want = uint16_t(ramp[coverage[y * 256 + x]]);
      const uint16_t got = texels[(ry + y) * 256 + rx + x];
      if (want != got) ++mismatches;
      if (coverage[y * 256 + x]) ++drawn;
    }
  EXPECT_EQ(0u, mismatches);
  EXPECT_GT(drawn, 50u);
}

TEST_F(GrFontText, RangesWithDifferentStatisticsKeepTheLevelsInOrder) {
  // The first range puts level 2 at 231 and level 1 at 214; the second pulls
  // level 2 down to 102, below level 1: the ramp needs level 1 <= level 2.
  auto record = [](std::vector<std::pair<uint8_t, int>> runs) {
    std::vector<uint8_t> coverage;
    for (auto [value, count] : runs) coverage.insert(coverage.end(), size_t(count), value);
    CFontRleWriter w;
    EXPECT_TRUE(w.Record(0, 10, 10, coverage.data(), true));
    return std::string(w.m_bytes.begin(), w.m_bytes.end());
  };
  const std::string dir = TestMakeDir("levels");
  TestWriteFile(dir + "/a", record({{214, 10}, {231, 60}, {255, 30}}));
  TestWriteFile(dir + "/b", record({{102, 60}, {121, 10}, {0, 30}}));
  HGrFont font = GrFontCreate(1, 10, 10);
  GrFontAddRange(font, 'A', 'B', TestWidePath(dir + "/a").c_str());
  GrFontAddRange(font, 'B', 'C', TestWidePath(dir + "/b").c_str());
  const float pos[3] = {0, 0, 0};
  const float clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
  const uint32_t color = 0xFFFFFFFF;
  m_models.push_back(GrFontBuildModel(font, u"AB", 2, 10, pos, clip, &color, 0));
  const CGrFont* f = GrFontFromHandle(font);
  EXPECT_LE(f->m_levels[0], f->m_levels[1]);
  EXPECT_LE(f->m_levels[1], f->m_levels[2]);
  EXPECT_LE(f->m_levels[2], f->m_levels[3]);
  EXPECT_EQ(102, f->m_levels[2]);
  HandleClose(m_models.back());
  m_models.pop_back();
  HandleClose(font);
}

}  // namespace
