// Frame fonts: the definition walk, the per-index cache with its shared
// references, the family and step fallbacks and the font scale.
#include "engine/frame/frfont.h"

#include <gtest/gtest.h>

#include "base/rtl/handle.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grfont_internal.h"
#include "testing/testdir.h"

namespace {

class FrameFonts : public testing::Test {
 protected:
  void SetUp() override {
    FrFontTestReset();
    FrameSetScreenSize(1280, 1024);  // one pixel is one frame unit
  }
  void TearDown() override { FrFontTestReset(); }

  // Registers a definition without files (the built-in glyphs) of the given
  // cell height.
  static void Define(uint32_t family, uint32_t step, uint32_t index, uint32_t height,
                     uint32_t flags = 0) {
    FrameFontRegister(family, step, index, flags, {8, height}, 0, nullptr, nullptr);
  }

  struct Got {
    const CGrFont* font = nullptr;  // the object: every reference is a new handle
    float height = 0;
    uint32_t flags = 0;
  };
  // FrameGetFont, closing the reference at once (the cache keeps its own).
  static Got Get(uint32_t index) {
    Got got;
    HGrFont handle = nullptr;
    FrameGetFont(index, &handle, &got.height, &got.flags);
    got.font = GrFontFromHandle(handle);
    HandleClose(handle);
    return got;
  }
};

TEST_F(FrameFonts, NothingRegisteredGivesTheDefaultFontAtHeight14) {
  Got a = Get(0);
  Got b = Get(3);
  ASSERT_TRUE(a.font);
  EXPECT_EQ(a.font, b.font);  // index 3 shares index 0's font
  EXPECT_FLOAT_EQ(a.height, 14);
  EXPECT_FLOAT_EQ(b.height, 14);
  EXPECT_EQ(b.flags, 0u);
  EXPECT_FLOAT_EQ(FrameGetFontScale(), 1);
}

TEST_F(FrameFonts, IndexWalksDownToTheNearestDefinitionWithAHeight) {
  Define(0, 0, 0, 10, 0x1);
  Define(0, 0, 2, 20, 0x8);
  Define(0, 0, 4, 30, 0x40);
  FrameFontRegister(0, 0, 6, 0x10, {8, 40}, 0, nullptr, nullptr);
  struct Case {
    uint32_t index, usedIndex;
    float height;
    uint32_t flags;
  } cases[] = {
      {0, 0, 10, 0x1}, {1, 0, 10, 0}, {2, 2, 20, 0x8}, {3, 2, 20, 0},
      {4, 4, 30, 0x40}, {5, 4, 30, 0}, {6, 6, 40, 0x10}, {99, 6, 40, 0},  // beyond: the largest
  };
  for (const Case& c : cases) {
    Got got = Get(c.index);
    SCOPED_TRACE(c.index);
    EXPECT_EQ(got.font, Get(c.usedIndex).font);
    EXPECT_FLOAT_EQ(got.height, c.height);
    EXPECT_EQ(got.flags, c.flags);
  }
}

TEST_F(FrameFonts, FilesBecomeRangesAndTheHeightComesFromTheFont) {
  const std::u16string a = TestWidePath("/fonts/a.fnt"), b = TestWidePath("/fonts/b.fnt");
  const wchar* names[] = {a.c_str(), u"", nullptr, b.c_str()};
  const FrameFontRange ranges[] = {{0x10020, 0x1007F}, {0xA0, 0x100}, {0x100, 0x200}, {0x400, 0x500}};
  FrameFontRegister(0, 0, 0, 0x100, {9, 17}, 4, names, ranges);
  HGrFont font = nullptr;
  float height = 0;
  uint32_t flags = 0;
  FrameGetFont(0, &font, &height, &flags);
  ASSERT_TRUE(font);
  EXPECT_FLOAT_EQ(height, 17);
  EXPECT_EQ(flags, 0x100u);
  const CGrFont* f = GrFontFromHandle(font);
  ASSERT_EQ(f->m_ranges.size(), 2u);  // empty and absent names add no range
  EXPECT_EQ(f->m_ranges[0]->path, a);
  EXPECT_EQ(f->m_ranges[0]->first, 0x20);  // low 16 bits as they stand
  EXPECT_EQ(f->m_ranges[0]->termChar, 0x7F);
  EXPECT_EQ(f->m_ranges[1]->path, b);
  EXPECT_EQ(f->m_ranges[1]->first, 0x400);
  EXPECT_EQ(f->m_ranges[1]->termChar, 0x500);
  HandleClose(font);
}

TEST_F(FrameFonts, HeightIsInFrameUnits) {
  Define(0, 0, 0, 20);
  FrameSetScreenSize(1024, 768);  // drawn at 90 percent: a pixel is 1 / 0.9 units
  EXPECT_FLOAT_EQ(Get(0).height, 20 * FrameGetPixelSize());
  FrameSetScreenSize(1280, 1024);
}

TEST_F(FrameFonts, ReferencesOutliveAFlushAndChangesFlush) {
  Define(0, 0, 0, 10);
  Define(0, 1, 0, 12);
  Define(1, 0, 0, 14);
  HGrFont held = nullptr;
  FrameGetFont(0, &held, nullptr, nullptr);
  FrameFontFlush();
  uint32_t w = 0, h = 0;
  GrFontGetMetrics(held, &w, &h);  // still a live font: the built-in glyphs' cell
  EXPECT_EQ(h, 21u);
  EXPECT_NE(Get(0).font, GrFontFromHandle(held));  // the flush emptied the cache
  HandleClose(held);

  FrameFontSetScaleStep(1);
  EXPECT_FLOAT_EQ(Get(0).height, 12);
  FrameFontSetFamily(1);
  EXPECT_FLOAT_EQ(Get(0).height, 14);  // family 1 has only step 0: the step is clamped
  FrameFontSetFamily(7);                // beyond the families: family 0
  EXPECT_FLOAT_EQ(Get(0).height, 12);
  FrameFontSetScaleStep(-3);  // negative steps use step 0
  EXPECT_FLOAT_EQ(Get(0).height, 10);
}

TEST_F(FrameFonts, FontScale) {
  EXPECT_FLOAT_EQ(FrameGetFontScale(), 1);  // nothing registered
  Define(0, 0, 0, 20);
  Define(0, 1, 0, 30);
  Define(0, 2, 1, 30);  // step 2 never registers index 0
  EXPECT_FLOAT_EQ(FrameGetFontScale(), 1);
  FrameFontSetScaleStep(1);
  EXPECT_FLOAT_EQ(FrameGetFontScale(), 1.5f);
  FrameFontSetScaleStep(2);
  EXPECT_FLOAT_EQ(FrameGetFontScale(), 0);
  FrameFontSetScaleStep(5);  // clamped to step 2
  EXPECT_FLOAT_EQ(FrameGetFontScale(), 0);
  FrameFontSetScaleStep(-3);
  EXPECT_NEAR(FrameGetFontScale(), 0.7f, 1e-6f);
  FrameFontSetScaleStep(-4);
  EXPECT_NEAR(FrameGetFontScale(), 0.6f, 1e-6f);
  FrameFontSetScaleStep(-9);
  EXPECT_NEAR(FrameGetFontScale(), 0.1f, 1e-6f);
  FrameFontSetScaleStep(0);
}

TEST_F(FrameFonts, FontScaleWithAFamilyButNoBase) {
  Define(1, 0, 0, 30);  // family 0 has no steps: no divisor
  FrameFontSetFamily(1);
  EXPECT_FLOAT_EQ(FrameGetFontScale(), 1);
}

TEST_F(FrameFonts, Assertions) {
  EXPECT_ASSERTS((FrameFontRegister(0, 0, 0, 0, {8, 0}, 0, nullptr, nullptr)), "extents.y");
  EXPECT_ASSERTS((FrameFontRegister(0, 0, 0, 0, {8, 8}, 1, nullptr, nullptr)),
                 "!fileCount || filenames");
  const wchar* names[] = {u"x"};
  EXPECT_ASSERTS((FrameFontRegister(0, 0, 0, 0, {8, 8}, 1, names, nullptr)),
                 "!fileCount || charRange");
  const FrameFontRange range{65, 90};
  auto registerTwice = [&] {
    for (int i = 0; i < 2; ++i) FrameFontRegister(0, 0, 0, 0, {8, 8}, 1, names, &range);
  };
  EXPECT_ASSERTS(registerTwice(), "data->fileCount == 0");
  EXPECT_ASSERTS(
      {
        Define(0, 0, 2, 20);  // indices 0 and 1 have no height
        Get(1);
      },
      "(*fontDataArray)[fontDataIndex].height != 0");
  EXPECT_ASSERTS(
      {
        FrameFontSetScaleStep(-10);
        FrameGetFontScale();
      },
      "s_curScale > -10");
}

}  // namespace
