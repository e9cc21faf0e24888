// Graphics fonts: ranges from files (missing, damaged, idle), the layout rules
// and the levels derived from a range's coverage.
#include "engine/gr/grfont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/gr/fnt/fntrlewriter.h"
#include "engine/gr/grfont_internal.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Three glyphs 'A' (4 x 6 solid), 'B' (2 x 6 solid) and 'C' (3 x 3 of
// coverage 0 and 255), each at the top of a 16-row cell.
std::vector<uint8_t> ThreeGlyphs() {
  CFontRleWriter w;
  std::vector<uint8_t> a(24, 255), b(12, 255), c = {255, 0, 255, 0, 255, 0, 255, 0, 255};
  EXPECT_TRUE(w.Record(2, 4, 6, a.data(), false));
  EXPECT_TRUE(w.Record(2, 2, 6, b.data(), false));
  EXPECT_TRUE(w.Record(4, 3, 3, c.data(), false));
  return w.m_bytes;
}

class GrFonts : public testing::Test {
 protected:
  void SetUp() override { m_dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override {
    for (HGrFont f : m_fonts) HandleClose(f);
  }
  std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = m_dir + "/" + name;
    TestWriteFile(path, std::string(bytes.begin(), bytes.end()));
    return TestWidePath(path);
  }
  HGrFont Font(int automatic = 0) {
    m_fonts.push_back(GrFontCreate(automatic, 8, 16));
    return m_fonts.back();
  }
  static uint32_t Count(HGrFont font, const std::u16string& text, float maxWidth = 1e30f,
                        uint32_t flags = 0) {
    uint32_t n = 0;
    GrFontMeasure(font, text.c_str(), uint32_t(text.size()), maxWidth, 16, flags, &n, nullptr);
    return n;
  }
  static float Width(HGrFont font, const std::u16string& text, uint32_t flags = 0) {
    float w = 0;
    GrFontMeasure(font, text.c_str(), uint32_t(text.size()), 1e30f, 16, flags, nullptr, &w);
    return w;
  }

  std::string m_dir;
  std::vector<HGrFont> m_fonts;
};

TEST_F(GrFonts, LayoutEdgeCases) {
  HGrFont font = Font();
  GrFontAddRange(font, 'A', 'D', Write("abc", ThreeGlyphs()).c_str());
  // gap (16 + 23) / 24 = 1, space (16 + 3) / 4 = 4.
  EXPECT_EQ(0.0f, Width(font, u""));
  EXPECT_EQ(4.0f, Width(font, u" "));
  EXPECT_EQ(4.0f, Width(font, u"Z"));  // outside every range
  const float a = Width(font, u"A");
  EXPECT_EQ(5.0f, a);  // 4 wide, profiled, advanced by the gap
  EXPECT_EQ(0u, Count(font, u"AB", 2.0f));
  EXPECT_EQ(1u, Count(font, u"AB", a));
  // Mnemonic underscores: a marker counts but takes no room; a doubled one is
  // drawn; without the flag both are ordinary (glyph-less) characters.
  EXPECT_EQ(2u, Count(font, u"_A", 1e30f, GR_FONT_MNEMONIC));
  EXPECT_EQ(a, Width(font, u"_A", GR_FONT_MNEMONIC));
  EXPECT_EQ(4.0f, Width(font, u"__", GR_FONT_MNEMONIC));
  EXPECT_EQ(8.0f, Width(font, u"__"));
  // Widths scale with the height; limits too large or negative are none.
  float w = 0;
  GrFontMeasure(font, u"AB", 2, 1e30f, 32, 0, nullptr, &w);
  EXPECT_EQ(2 * Width(font, u"AB"), w);
  EXPECT_EQ(3u, Count(font, u"ABC", 1e30f));
  EXPECT_EQ(3u, Count(font, u"ABC", -5.0f));
  uint32_t cw = 0, ch = 0;
  GrFontGetMetrics(font, &cw, &ch);
  EXPECT_EQ(8u, cw);
  EXPECT_EQ(16u, ch);
}

TEST_F(GrFonts, MissingRangeLogsOnceAndLaysOutSpaces) {
  HGrFont font = Font();
  GrFontAddRange(font, 'A', '[', Write("none", {}).c_str());
  TestLogCapture log;
  GrFontAddRange(font, 'a', 'd', TestWidePath(m_dir + "/absent").c_str());
  EXPECT_EQ(8.0f, Width(font, u"ab"));
  EXPECT_EQ(8.0f, Width(font, u"ab"));
  int failures = 0;
  for (const std::u16string& m : log.Messages())
    if (m.find(u"Failed to load font range 0x61 - 0x64") != std::u16string::npos) ++failures;
  EXPECT_EQ(1, failures);
  EXPECT_EQ(GR_FONT_RANGE_FAILED, GrFontFromHandle(font)->m_ranges[1]->state);
}

TEST_F(GrFonts, DamagedRangeKeepsItsGoodGlyphs) {
  std::vector<uint8_t> good = ThreeGlyphs();
  HGrFont reference = Font();
  GrFontAddRange(reference, 'A', 'D', Write("good", good).c_str());
  const float ab = Width(reference, u"AB");

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t term;
  };
  std::vector<uint8_t> truncated(good.begin(), good.end() - 2);
  std::vector<uint8_t> extra = good;
  extra.insert(extra.end(), good.begin(), good.begin() + 4);
  for (const Case& c : {Case{"truncated", truncated, 'D'}, Case{"extra", extra, 'D'}}) {
    HGrFont font = Font();
    GrFontAddRange(font, 'A', c.term, Write(c.name, c.bytes).c_str());
    TestLogCapture log;
    EXPECT_EQ(ab, Width(font, u"AB")) << c.name;
    Width(font, u"ABC");
    int reports = 0;
    for (const std::u16string& m : log.Messages())
      if (m.find(u"Font range 0x41 - 0x44: invalid glyph data at byte") != std::u16string::npos)
        ++reports;
    EXPECT_EQ(1, reports) << c.name;
  }
  // The truncated range lost 'C', which lays out as a space.
  HGrFont font = m_fonts[1];
  EXPECT_EQ(Width(reference, u"AB ") , Width(font, u"ABC"));
}

TEST_F(GrFonts, IdleRangesUnloadAndReload) {
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  TimeUseContextClock();
  TimeSetRealTime(TIME_EPOCH_FILETIME, 0xFFFFF000u);  // near the 32-bit wrap
  GrFontUpdate();
  HGrFont font = Font();
  GrFontAddRange(font, 'A', 'D', Write("abc", ThreeGlyphs()).c_str());
  const float a = Width(font, u"A");
  GrFontRange* range = GrFontFromHandle(font)->m_ranges[0].get();
  TimeAdvance(300000);
  GrFontUpdate();
  GrFontUnloadIdleRanges();
  EXPECT_EQ(GR_FONT_RANGE_LOADED, range->state);  // exactly 300000 ms: kept
  TimeAdvance(1);
  GrFontUpdate();
  GrFontUnloadIdleRanges();
  EXPECT_EQ(GR_FONT_RANGE_UNLOADED, range->state);
  EXPECT_TRUE(range->data.empty());
  EXPECT_EQ(a, Width(font, u"A"));
  EXPECT_EQ(GR_FONT_RANGE_LOADED, range->state);
  TimeUseOsClock();
  PropContextSet(nullptr);
  PropContextDestroy(context);
}

TEST_F(GrFonts, AutomaticLevelsFollowTheHistogram) {
  // One glyph of 100 texels: 10 at 102, 60 at 165, 30 at 255 (levelled values).
  std::vector<uint8_t> cov;
  cov.insert(cov.end(), 10, 102);
  cov.insert(cov.end(), 60, 165);
  cov.insert(cov.end(), 30, 255);
  CFontRleWriter w;
  ASSERT_TRUE(w.Record(0, 10, 10, cov.data(), true));
  HGrFont font = Font(1);
  GrFontAddRange(font, 'A', 'B', Write("levels", w.m_bytes).c_str());
  Width(font, u"A");
  CGrFont* f = GrFontFromHandle(font);
  // Level 2: the mode of bins from the median of 1..254 (165) up: 165.
  // Level 1: the 90th percentile of 1..164: 102. Level 3: the 95th of 166..255: 255.
  EXPECT_EQ(0, f->m_levels[0]);
  EXPECT_EQ(102, f->m_levels[1]);
  EXPECT_EQ(165, f->m_levels[2]);
  EXPECT_EQ(255, f->m_levels[3]);
  EXPECT_EQ(51, f->m_midLevel);
  EXPECT_EQ(1u, f->m_glyphGap);
  EXPECT_EQ(4u, f->m_spaceWidth);
}

TEST_F(GrFonts, DefaultFontUsesTheBuiltInRange) {
  m_fonts.push_back(GrFontCreateDefault());
  uint32_t cw = 0, ch = 0;
  GrFontGetMetrics(m_fonts.back(), &cw, &ch);
  EXPECT_EQ(18u, cw);
  EXPECT_EQ(21u, ch);
  CGrFont* f = GrFontFromHandle(m_fonts.back());
  EXPECT_EQ(33, f->m_ranges[0]->first);
  EXPECT_EQ(127, f->m_ranges[0]->termChar);
  float w = 0;
  GrFontMeasure(m_fonts.back(), u"Hello", 5, 1e30f, 21, 0, nullptr, &w);
  EXPECT_GT(w, 20.0f);
}

}  // namespace
