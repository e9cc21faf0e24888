// The model floaters' curves and the floating number's characters and
// materials.
#include <gtest/gtest.h>

#include <string>

#include "krz/ui/game/agenttext/atmodelfloat.h"
#include "krz/ui/game/agenttext/atmodelnumber.h"

namespace {

TEST(AtCurve, EachPointAtItsOwnTimeAndTheEndsBeyondTheCurve) {
  AtSplineStartup();
  for (uint32_t s = 0; s < FLOATER_SPLINES; ++s) {
    const AtSpline& spline = AtSplineGet(s);
    EXPECT_FLOAT_EQ(spline.duration, 1.25f) << s;
    for (const AtCurve* curve : {&spline.scale, &spline.opacity, &spline.rise}) {
      for (uint32_t i = 0; i < curve->count; ++i)
        EXPECT_FLOAT_EQ(AtCurveEvaluate(*curve, curve->points[i].time), curve->points[i].value)
            << s << " " << i;
      EXPECT_FLOAT_EQ(AtCurveEvaluate(*curve, -1), curve->points[0].value);
      EXPECT_FLOAT_EQ(AtCurveEvaluate(*curve, 5), curve->points[curve->count - 1].value);
    }
  }
}

TEST(AtCurve, LinearAndCatmullRomValuesWorkedByHand) {
  AtSplineStartup();
  // Spline 0's rise is linear: half way at 0.625 s.
  EXPECT_FLOAT_EQ(AtCurveEvaluate(AtSplineGet(0).rise, 0.625f), (42.102146f + 150) / 2);
  // At f = 0.5 a Catmull-Rom segment is (-P0 + 9 P1 + 9 P2 - P3) / 16.
  // Spline 0 opacity between 0.200865 and 0.424039.
  EXPECT_NEAR(AtCurveEvaluate(AtSplineGet(0).opacity, (0.200865f + 0.424039f) / 2),
              (-0.001 + 9 * 0.37137 + 9 * 1 - 1) / 16, 1e-5);
  // Spline 1 scale between its first two points (the first point repeated before).
  EXPECT_NEAR(AtCurveEvaluate(AtSplineGet(1).scale, 0.07879f / 2),
              (-0.7574 + 9 * 0.7574 + 9 * 1.230104 - 0.88414) / 16, 1e-5);
  // Spline 1 opacity's last segment (the last point repeated after).
  EXPECT_NEAR(AtCurveEvaluate(AtSplineGet(1).opacity, 1.185f), (-1 + 9 * 1 + 9 * 0 - 0) / 16.0,
              1e-5);
  // Spline 2 is linear throughout.
  EXPECT_NEAR(AtCurveEvaluate(AtSplineGet(2).scale, 0.218691f / 2),
              (0.432134 + 0.7574) / 2, 1e-6);
  // A curve with equal times takes the earlier point (f = 0).
  const AtCurvePoint same[] = {{0, 1}, {1, 2}, {1, 3}, {2, 4}};
  EXPECT_FLOAT_EQ(AtCurveEvaluate({same, 4, false}, 0.5f), 1.5f);
  EXPECT_FLOAT_EQ(AtCurveEvaluate({nullptr, 0, false}, 0.5f), 0);
}

TEST(AtCurveDeathTest, SplineBeyondTheTableAsserts) {
  EXPECT_EXIT(AtSplineGet(FLOATER_SPLINES), testing::ExitedWithCode(1), "");
}

std::string Characters(int32_t value) {
  uint8_t cells[AT_NUMBER_MAX_CHARACTERS];
  const uint32_t n = AtNumberCharacters(value, cells);
  std::string text;
  for (uint32_t k = 0; k < n; ++k)
    text += cells[k] == AT_CELL_MINUS ? '-' : cells[k] == AT_CELL_PLUS ? '+' : char('0' + cells[k]);
  return text;
}

TEST(AtNumber, CharactersOfValues) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {{0, "0"},          {-7, "-7"},          {7, "+7"},
               {123456, "+23456"}, {99999, "+99999"},  {-100000, "-00000"},
               {INT32_MIN, "-83648"}, {INT32_MAX, "+83647"}};
  for (const auto& c : cases) EXPECT_EQ(Characters(c.value), c.text) << c.value;
}

TEST(AtNumber, MaterialByKindValueAndAllegiance) {
  EXPECT_EQ(AtNumberMaterialIndex(0, 5, false), 0u);
  EXPECT_EQ(AtNumberMaterialIndex(0, 5, true), 0u);
  EXPECT_EQ(AtNumberMaterialIndex(0, -5, true), 4u);
  EXPECT_EQ(AtNumberMaterialIndex(0, 0, false), 3u);
  EXPECT_EQ(AtNumberMaterialIndex(2, -5, true), 1u);
  EXPECT_EQ(AtNumberMaterialIndex(1, 5, true), 2u);
  EXPECT_EQ(AtNumberMaterialIndex(7, -5, false), 2u);
}

}  // namespace
