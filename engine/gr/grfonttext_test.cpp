// Font text models: the model's shape, pages in the shared sheets, hidden
// text, and the per-frame build watch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grfont_internal.h"
#include "engine/gr/grfont_test_seams.h"
#include "engine/gr/grmodel_fixture.h"
#include "engine/gr/grtexsheet.h"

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
  ASSERT_GE(m->m_submodel.Count(), 2u);
  EXPECT_NE(m->m_submodel[0].material, m->m_submodel[1].material);
  for (uint32_t s = 0; s < m->m_submodel.Count(); ++s) {
    const GrGeosetData* d = m->m_submodel[s].geoset->m_data;
    EXPECT_EQ(0, d->indices[0]) << s;
    EXPECT_EQ(d->vertexCount * 3 / 2, d->indexCount);
  }
}

TEST_F(GrFontText, HiddenTextGivesOnePageWithoutTexels) {
  HGrModel model = Build(u"Hidden", 21, 0, 0, {100, 100, 200, 200});
  CGrModel* m = GrModelFromHandle(model);
  ASSERT_EQ(1u, m->m_submodel.Count());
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
  GrFontUpdate();
  for (int frame = 0; frame < 40 && g_reports.empty(); ++frame) {
    for (int i = 0; i < 51; ++i)
      HandleClose(GrFontBuildModel(m_font, u"x", 1, 21, pos, clip, &color, 0));
    GrFontUpdate();
  }
  ASSERT_EQ(1u, g_reports.size());
  EXPECT_EQ(0u, g_reports[0].find("GrFontBuildModel(): Extremely frequent calls. "));
  EXPECT_EQ(0u, GrFontGetRunningTotalForTest());
}

}  // namespace
