// Frame text: styles, line fitting and breaking (spaces, line feeds, cut
// words, East Asian text), placement, pens and measuring. The test font lays
// every character out 4 units wide and 16 high (characters outside its ranges
// take the space width), so widths below are counts of characters times 4.
#include "engine/frame/frtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/frame/frame_testutil.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frscale.h"
#include "testing/testdir.h"

namespace {

struct Line {
  std::u16string drawn;
  uint32_t consumed;
  bool operator==(const Line&) const = default;
};
void PrintTo(const Line& l, std::ostream* os) {
  *os << '"' << std::string(l.drawn.begin(), l.drawn.end()) << "\"/" << l.consumed;
}

class FrameTextTest : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    FrFontTestReset();
    FrTextTestReset();
    FrameSetScreenSize(1280, 1024);  // one pixel is one unit
    // A range that is never used: every character lays out as a space.
    const wchar* names[] = {u"/nonexistent/unused.fnt"};
    const FrameFontRange range{1, 2};
    FrameFontRegister(0, 0, 0, 0, {8, 16}, 1, names, &range);
    const uint32_t white = 0xFFFFFFFF;
    FrameTextStyleSet(0, 0, 0, &white, u"Body");
  }
  void TearDown() override {
    FrTextTestReset();
    FrFontTestReset();
    FrameFixture::TearDown();
  }

  struct Result {
    std::vector<Line> lines;
    std::vector<FrameTextLine> raw;
    FrameRect bounds{};
    uint32_t chars = 0;
  };
  Result Layout(const std::u16string& text, FrameRect rect, uint32_t layoutFlags = 0,
                Vec2* pen = nullptr, uint32_t length = 0xFFFFFFFF) {
    Result r;
    TArray<FrameTextLine> lines;
    FrameTextParams params;
    params.flags = FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_LINES |
                   (pen ? uint32_t(FRAME_TEXT_PARAM_PEN) : 0u);
    params.bounds = &r.bounds;
    params.chars = &r.chars;
    params.lineData = &lines;
    params.pen = pen;
    FrameTextLayout(m_root, text.c_str(), length, rect, layoutFlags, FRAME_TEXT_STYLE_DEFAULT, 0, 0,
                    &params, nullptr);
    for (const FrameTextLine& l : lines) {
      r.lines.push_back({std::u16string(l.start, l.drawn), l.consumed});
      r.raw.push_back(l);
    }
    return r;
  }
};

TEST_F(FrameTextTest, Fitting) {
  struct Case {
    const char* name;
    std::u16string text;
    float width;
    uint32_t layoutFlags;
    std::vector<Line> lines;
  } cases[] = {
      {"breaks at the last space that fits, eating it", u"aaa bbb ccc", 30, 0,
       {{u"aaa bbb", 8}, {u"ccc", 3}}},
      {"blanks before the break are not drawn", u"aa   bbbbb", 20, 0, {{u"aa", 5}, {u"bbbbb", 5}}},
      {"a word wider than the line is cut at the fit", u"abcdefghij", 20, 0,
       {{u"abcde", 5}, {u"fghij", 5}}},
      {"a line feed ends the line and is consumed", u"ab\ncd", 100, 0, {{u"ab", 3}, {u"cd", 2}}},
      {"an empty line between two feeds", u"a\n\nb", 100, 0, {{u"a", 2}, {u"", 1}, {u"b", 1}}},
      {"one line only, feeds not special", u"ab\ncd efgh", 20, FRAME_TEXT_SINGLE_LINE,
       {{u"ab\ncd", 5}}},
      {"wide text breaks between any two characters", u"一二三四五六", 16, 0,
       {{u"一二三四", 4}, {u"五六", 2}}},
      {"never before a no-begin character", u"一二三四。五", 16, 0,
       {{u"一二三", 3}, {u"四。五", 3}}},
      {"never after a no-end character", u"一二（三四", 12, 0, {{u"一二", 2}, {u"（三四", 3}}},
      {"Latin after wide text may break at the seam", u"一二abcd", 16, 0,
       {{u"一二", 2}, {u"abcd", 4}}},
      {"a closing bracket stays on its word's line", u"aa (bb) cc", 28, 0,
       {{u"aa (bb)", 8}, {u"cc", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Layout(c.text, {0, 0, c.width, 200}, c.layoutFlags).lines, c.lines);
  }
}

TEST_F(FrameTextTest, LengthAndLineLimit) {
  Result r = Layout(u"aaa bbb ccc", {0, 0, 100, 200}, 0, nullptr, 5);
  EXPECT_EQ(r.lines, (std::vector<Line>{{u"aaa b", 5}}));
  EXPECT_EQ(r.chars, 5u);
  // Height 34 holds (34 + 2) / (16 + 2) = 2 lines.
  r = Layout(u"a\nb\nc\nd", {0, 0, 100, 34});
  EXPECT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.chars, 4u);
  // An inverted rect still fits one line, against a width of 0.
  r = Layout(u"abc", {10, 10, 0, 0});
  ASSERT_EQ(r.lines.size(), 1u);
}

TEST_F(FrameTextTest, Placement) {
  struct Case {
    const char* name;
    uint32_t flags;
    float left0, lower0, left1, lower1;
  } cases[] = {
      {"top left", 0, 0, 84, 0, 66},
      {"right", FRAME_TEXT_RIGHT, 100 - 16, 84, 100 - 8, 66},
      {"centred lines (snapped)", FRAME_TEXT_CENTER, 42, 84, 46, 66},
      {"bottom", FRAME_TEXT_BOTTOM, 0, 18, 0, 0},
      {"centred block", FRAME_TEXT_VCENTER, 0, 51, 0, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Layout(u"abcd\nef", {0, 0, 100, 100}, c.flags);
    ASSERT_EQ(r.raw.size(), 2u);
    EXPECT_FLOAT_EQ(r.raw[0].left, c.left0);
    EXPECT_FLOAT_EQ(r.raw[0].lower, c.lower0);
    EXPECT_FLOAT_EQ(r.raw[0].right, c.left0 + 16);
    EXPECT_FLOAT_EQ(r.raw[0].upper, c.lower0 + 16);
    EXPECT_FLOAT_EQ(r.raw[1].left, c.left1);
    EXPECT_FLOAT_EQ(r.raw[1].lower, c.lower1);
  }
  Result r = Layout(u"abcd\nef", {0, 0, 100, 100});
  EXPECT_FLOAT_EQ(r.bounds.x0, 0);
  EXPECT_FLOAT_EQ(r.bounds.y0, 66);
  EXPECT_FLOAT_EQ(r.bounds.x1, 16);
  EXPECT_FLOAT_EQ(r.bounds.y1, 100);
}

TEST_F(FrameTextTest, LineBoxesSnapToWholePixels) {
  FrameSetScreenSize(1000, 700);  // drawn at 90 percent: a pixel is 1.1111112 units
  const float p = FrameGetPixelSize();
  ASSERT_NEAR(p, 1.1111112f, 1e-6f);
  const float h = 16 * p;  // the font's cell height in frame units
  for (uint32_t flags : {0u, uint32_t(FRAME_TEXT_CENTER), uint32_t(FRAME_TEXT_RIGHT),
                         uint32_t(FRAME_TEXT_VCENTER)}) {
    Result r = Layout(u"abc\nde", {0.3f, 0.7f, 101.9f, 77.7f}, flags);
    ASSERT_EQ(r.raw.size(), 2u);
    for (const FrameTextLine& line : r.raw) {
      EXPECT_NEAR(line.left / p, std::round(line.left / p), 1e-3) << flags;
      EXPECT_NEAR(line.lower / p, std::round(line.lower / p), 1e-3) << flags;
      EXPECT_NEAR(line.upper - line.lower, h, 1e-4);
    }
  }
  FrameSetScreenSize(1280, 1024);
}

TEST_F(FrameTextTest, OneEffectBitIsKept) {
  // Style 2 draws with the built-in glyphs (size index 1 has no files).
  FrameFontRegister(0, 0, 1, 0, {8, 16}, 0, nullptr, nullptr);
  const uint32_t white = 0xFFFFFFFF;
  FrameTextStyleSet(2, 1, 0, &white, nullptr);
  FrameTextStyleSet(3, 1, 0x01, &white, nullptr);
  auto width = [&](int32_t style, uint32_t textFlags) {
    return FrameMeasureText(m_root, u"abcd", 0xFFFFFFFF, {0, 0, 500, 100}, 0, style, textFlags,
                            nullptr)
        .x;
  };
  // 0x01 (one more pixel between glyphs) wins over 0x08: 0x09 measures as 0x01.
  EXPECT_GT(width(2, 0x01), width(2, 0));
  EXPECT_FLOAT_EQ(width(2, 0x09), width(2, 0x01));
  // A style's flags join the text's.
  EXPECT_FLOAT_EQ(width(3, 0x08), width(2, 0x01));
}

TEST_F(FrameTextTest, PenIndentsAndChains) {
  Vec2 pen{0, 0};
  Result r = Layout(u"aaa", {0, 0, 100, 100}, 0, &pen);
  EXPECT_FLOAT_EQ(pen.x, 12);
  // The second text continues where the first one's line ended.
  r = Layout(u"bb cc", {0, 0, 24, 100}, 0, &pen);
  ASSERT_EQ(r.lines, (std::vector<Line>{{u"bb", 3}, {u"cc", 2}}));
  EXPECT_FLOAT_EQ(r.raw[0].left, 12);
  EXPECT_FLOAT_EQ(r.raw[1].left, 0);
  EXPECT_FLOAT_EQ(r.bounds.x0, 0);  // the bounds start before the indent
  EXPECT_FLOAT_EQ(pen.x, 8);
  EXPECT_FLOAT_EQ(pen.y, -18);
  // With an indent, a word that does not fit moves to the next line whole.
  pen = {12, 0};
  r = Layout(u"abcdefghij", {0, 0, 20, 100}, 0, &pen);
  EXPECT_EQ(r.lines, (std::vector<Line>{{u"", 0}, {u"abcde", 5}, {u"fghij", 5}}));
  // A pen lowers the top edge: y1 + pen y, but not below y0.
  pen = {0, -30};
  r = Layout(u"a", {0, 0, 100, 100}, 0, &pen);
  EXPECT_FLOAT_EQ(r.raw[0].lower, 100 - 30 - 16);
}

TEST_F(FrameTextTest, Measure) {
  EXPECT_EQ(FrameMeasureText(m_root, u"", 0xFFFFFFFF, {0, 0, 100, 100}, 0, -1, 0, nullptr).x, 0);
  Vec2 size = FrameMeasureText(m_root, u"abcd\nef", 0xFFFFFFFF, {0, 0, 100, 100}, 0, -1, 0,
                               nullptr);
  EXPECT_FLOAT_EQ(size.x, 16);
  EXPECT_FLOAT_EQ(size.y, 34);
  // The caller's wanted outputs are still filled.
  uint32_t chars = 0;
  FrameTextParams params;
  params.flags = FRAME_TEXT_PARAM_CHARS;
  params.chars = &chars;
  FrameMeasureText(m_root, u"abc", 2, {0, 0, 100, 100}, 0, -1, 0, &params);
  EXPECT_EQ(chars, 2u);
  EXPECT_FLOAT_EQ(FrameGetFontHeight(m_root), 16);
  EXPECT_FLOAT_EQ(FrameTextStyleGetHeight(0), 16);
}

TEST_F(FrameTextTest, Styles) {
  FrTextTestReset();
  FrameTextStyle builtin = FrameTextStyleGet(3);
  EXPECT_EQ(builtin.color, 0xFFFFFFFFu);
  EXPECT_EQ(builtin.name, nullptr);
  const uint32_t red = 0xFFFF0000, blue = 0x800000FF;
  FrameTextStyleSet(0, 1, 0x100, &red, u"Title");
  FrameTextStyleSet(3, 2, 0x80, &blue, u"Small");
  FrameTextStyle gap = FrameTextStyleGet(1);  // skipped over: never set
  EXPECT_EQ(gap.font, 0u);
  EXPECT_EQ(gap.flags, 0u);
  EXPECT_EQ(gap.color, 0xFFFFFFFFu);
  FrameTextStyle beyond = FrameTextStyleGet(99);  // the last style
  EXPECT_EQ(beyond.font, 2u);
  EXPECT_EQ(beyond.color, blue);
  EXPECT_EQ(FrameTextStyleFind(u"title"), 0);
  EXPECT_EQ(FrameTextStyleFind(u"SMALL"), 3);
  EXPECT_EQ(FrameTextStyleFind(u"Body"), -1);
  const uint32_t clear = 0x00FFFFFF;
  EXPECT_ASSERTS(FrameTextStyleSet(0, 0, 0, &clear, nullptr), "color.a != 0");
  EXPECT_ASSERTS(FrameTextStyleFind(nullptr), "textMlFontTag");
  EXPECT_ASSERTS(FrameTextStyleGetHeight(FRAME_TEXT_STYLE_DEFAULT),
                 "style != FRAME_TEXT_STYLE_DEFAULT");
}

}  // namespace
