// The bars' arithmetic: the fill boundary (clamped), the strip's texture
// columns, the stat fill sources, the ease and colour fades, the action
// flash, the thin bar's spring and the rate arrows' places.
#include "krz/ui/controls/uictlprogress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr FrameRect BAR{10, 0, 110, 16};
constexpr UiCtlProgressImage STAT_IMAGE{16, 16, 5, 4};
constexpr UiCtlProgressImage ACTION_IMAGE{256, 16, 180, 186};

TEST(UiCtlProgress, TheFillBoundaryPerValueAndMaximumStaysInTheFrame) {
  struct Case {
    uint32_t value, maximum;
    float boundary;
  };
  const Case cases[] = {
      {0, 100, 10},   {50, 100, 60},  {100, 100, 110}, {1, 3, 10 + 100.0f / 3},
      {5, 0, 10},     {0, 0, 10},     // a maximum of 0 is an empty bar
      {150, 100, 110},                // past the maximum: at the edge, not past it
      {0xFFFFFFFFu, 1, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << "/" << c.maximum);
    const UiCtlProgressStrip strip =
        UiCtlProgressBuildStrip(BAR, UiCtlProgressFraction(c.value, c.maximum), STAT_IMAGE);
    EXPECT_NEAR(strip.boundary, c.boundary, 1e-4f);
    // Every quad inside the rect, in order, without gaps.
    ASSERT_GE(strip.count, 1u);
    EXPECT_EQ(strip.quads[0].x0, BAR.x0);
    EXPECT_EQ(strip.quads[strip.count - 1].x1, BAR.x1);
    for (uint32_t i = 0; i < strip.count; ++i) {
      EXPECT_LT(strip.quads[i].x0, strip.quads[i].x1);
      EXPECT_GE(strip.quads[i].u0, 0.0f);
      EXPECT_LE(strip.quads[i].u1, 1.0f);
      if (i) {
        EXPECT_EQ(strip.quads[i].x0, strip.quads[i - 1].x1);
      }
    }
  }
}

TEST(UiCtlProgress, TheTipValuesChooseTheColumnsOfFillTipAndRest) {
  // The action images: filled to 180, empty from 186.
  UiCtlProgressTip tip = UiCtlProgressTipColumns(ACTION_IMAGE);
  EXPECT_FLOAT_EQ(tip.fillEnd, 180.0f / 256);
  EXPECT_FLOAT_EQ(tip.emptyStart, 186.0f / 256);
  // The small images: filled to 5, a tip 4 wide, empty from 9.
  tip = UiCtlProgressTipColumns(STAT_IMAGE);
  EXPECT_FLOAT_EQ(tip.fillEnd, 5.0f / 16);
  EXPECT_FLOAT_EQ(tip.emptyStart, 9.0f / 16);
  // Halfway along a 16-high bar the 4-column tip is 4 wide round the boundary.
  UiCtlProgressStrip strip = UiCtlProgressBuildStrip(BAR, 0.5f, STAT_IMAGE);
  ASSERT_EQ(strip.count, 3u);
  const std::vector<float> got{strip.quads[0].x1, strip.quads[1].x0, strip.quads[1].x1,
                               strip.quads[2].x0};
  EXPECT_EQ(got, (std::vector<float>{58, 58, 62, 62}));
  EXPECT_FLOAT_EQ(strip.quads[0].u0, 0);
  EXPECT_FLOAT_EQ(strip.quads[0].u1, 5.0f / 16);
  EXPECT_FLOAT_EQ(strip.quads[1].u0, 5.0f / 16);
  EXPECT_FLOAT_EQ(strip.quads[1].u1, 9.0f / 16);
  EXPECT_FLOAT_EQ(strip.quads[2].u0, 9.0f / 16);
  EXPECT_FLOAT_EQ(strip.quads[2].u1, 1);
  // Full: the tip is cut at the right edge, its texture alike.
  strip = UiCtlProgressBuildStrip(BAR, 1.0f, STAT_IMAGE);
  ASSERT_EQ(strip.count, 2u);
  EXPECT_EQ(strip.quads[1].x0, 108);
  EXPECT_EQ(strip.quads[1].x1, 110);
  EXPECT_FLOAT_EQ(strip.quads[1].u1, 7.0f / 16);
}

TEST(UiCtlProgress, TheStatFillSourcePerSkinAndColour) {
  struct Case {
    uint32_t skin, colorId, source;
  };
  const Case cases[] = {
      {0, 8, 0},  {4, 8, 4},  {5, 8, 5},  {6, 8, 6},   {7, 8, 8},   {8, 8, 9},
      {9, 8, 18}, {5, 3, 13}, {5, 0, 10}, {5, 7, 17},  {4, 3, 18},  {9, 0, 18},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UiCtlProgressStatFillSource(c.skin, c.colorId), c.source)
        << c.skin << " " << c.colorId;
}

TEST(UiCtlProgress, TheEaseAndTheColourFadePerChannel) {
  EXPECT_FLOAT_EQ(UiCtlProgressEase(0.1f, 0.2f), 0.5f);
  EXPECT_FLOAT_EQ(UiCtlProgressEase(0, 0.2f), 1.0f);
  EXPECT_FLOAT_EQ(UiCtlProgressEase(0.2f, 0.2f), 0.0f);
  EXPECT_FLOAT_EQ(UiCtlProgressEase(1, 0), 1.0f);
  // A step past the end stays at the end (the polynomial alone falls back
  // to 0 beyond c = 1.5).
  EXPECT_FLOAT_EQ(UiCtlProgressEase(-1, 0.2f), 1.0f);
  EXPECT_FLOAT_EQ(UiCtlProgressEase(-0.15f, 0.2f), 1.0f);
  EXPECT_FLOAT_EQ(UiCtlProgressEase(0.5f, 0.2f), 0.0f);
  // Halfway (0.25 s of 0.5 s left): each channel halfway, rounded once.
  EXPECT_EQ(UiCtlProgressFadeColor(0xFF000000, 0x80FF6401, 0.25f, 0.5f), 0xC0803201u);
  EXPECT_EQ(UiCtlProgressFadeColor(0xFFFFFFFF, 0x00000000, 0.5f, 0.5f), 0xFFFFFFFFu);
  EXPECT_EQ(UiCtlProgressFadeColor(0xFFFFFFFF, 0x10203040, 0, 0.5f), 0x10203040u);
}

TEST(UiCtlProgress, TheActionFlashRisesFallsAndEnds) {
  struct Case {
    float t, amount;
    bool running;
  };
  const Case cases[] = {{0, 0, true},     {0.1f, 0.5f, true}, {0.2f, 1, true},
                        {0.7f, 0.5f, true}, {1.2f, 0, false}};
  for (const Case& c : cases) {
    float amount = -1;
    EXPECT_EQ(UiCtlProgressFlashAmount(c.t, &amount), c.running) << c.t;
    EXPECT_NEAR(amount, c.amount, 1e-5f) << c.t;
  }
}

TEST(UiCtlProgress, TheSpringStepMatchesTheClosedForm) {
  float amount = 1, velocity = 0;
  UiCtlProgressSpringStep(&amount, &velocity, 0, 0.1f);
  // w = 4, x = 0.4: e = 1 / (1 + 0.4 + 0.08 + 0.064/6), k = 0.4.
  const double e = 1 / (1 + 0.4 + 0.08 + 0.064 / 6);
  EXPECT_NEAR(amount, (1 + 0.4) * e, 1e-5);
  EXPECT_NEAR(velocity, (0 - 4 * 0.4) * e, 1e-5);
  // It settles on the target.
  for (int i = 0; i < 100; ++i) UiCtlProgressSpringStep(&amount, &velocity, 0, 0.1f);
  EXPECT_NEAR(amount, 0, 1e-3);
}

TEST(UiCtlProgress, TheRateArrowsPlacesWithAndWithoutText) {
  // A 200-wide bar, arrows 16 high and 10 wide, centre 110.
  const FrameRect rect{10, 0, 210, 16};
  struct Case {
    int32_t count;
    float textWidth;
    std::vector<float> xs;
  };
  const Case cases[] = {
      {3, 0, {125, 135, 145}},    // from centre + 15
      {3, 40, {140, 150, 160}},   // from centre + (40 + 20) / 2
      {-2, 0, {85, 75}},          // ending at centre - 15
      {-2, 40, {70, 60}},         // ending at centre - 30
      {12, 0, {80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190}},  // right - 13 w
      {30, 0, {}},                // cannot start inside: none
      {-30, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " " << c.textWidth);
    float xs[64];
    const uint32_t n = UiCtlProgressArrowPlaces(rect, c.count, 16, c.textWidth, xs, 64);
    EXPECT_EQ(std::vector<float>(xs, xs + n), c.xs);
  }
  // A count whose arrows run past the edge stops there.
  const FrameRect narrow{0, 0, 60, 16};
  float xs[64];
  // Five fit from the left edge (right - 6 w); a sixth would start past it.
  ASSERT_EQ(UiCtlProgressArrowPlaces(narrow, 5, 16, 40, xs, 64), 5u);
  EXPECT_EQ(std::vector<float>(xs, xs + 5), (std::vector<float>{0, 10, 20, 30, 40}));
  EXPECT_EQ(UiCtlProgressArrowPlaces(narrow, 6, 16, 40, xs, 64), 0u);
  EXPECT_EQ(UiCtlProgressArrowPlaces(narrow, -6, 16, 0, xs, 64), 0u);
  // Never more than the caller's room.
  EXPECT_EQ(UiCtlProgressArrowPlaces(rect, 12, 16, 0, xs, 3), 3u);
  EXPECT_EQ(UiCtlProgressArrowPlaces(rect, 0, 16, 0, xs, 64), 0u);
  EXPECT_EQ(UiCtlProgressArrowPlaces(rect, INT32_MIN, 16, 0, xs, 64), 0u);
}

}  // namespace
