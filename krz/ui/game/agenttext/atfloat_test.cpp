// The rising text's alpha ramps, the name's distance fade and the bubble's
// tail position.
#include <gtest/gtest.h>

#include <cmath>

#include "krz/ui/game/agenttext/atfloat.h"
#include "krz/ui/game/agenttext/atmonolog.h"
#include "krz/ui/game/agenttext/atname.h"

namespace {

TEST(AtFloatMotion, RowZeroClimbsFor125SecondsWithItsRamps) {
  const AtFloatMotion& fast = AtFloatGetMotion(0);
  // From -15 up 50 units at 40 units per second.
  EXPECT_FLOAT_EQ(fast.length / fast.speed, 1.25f);
  const struct {
    float p;
    uint32_t alpha;
  } cases[] = {{0, 0},      {0.025f, 128}, {0.05f, 255}, {0.3f, 255},
               {0.5f, 255}, {0.75f, 128},  {0.9f, 51},   {1, 0}};
  for (const auto& c : cases) EXPECT_EQ(AtFloatAlpha(fast, c.p), c.alpha) << c.p;
  const AtFloatMotion& slow = AtFloatGetMotion(1);
  EXPECT_EQ(AtFloatAlpha(slow, 0.125f), 128u);
  EXPECT_EQ(AtFloatAlpha(slow, 0.6f), 255u);
  EXPECT_EQ(AtFloatAlpha(slow, 0.875f), 128u);
}

TEST(AtNameFade, ByDistance) {
  EXPECT_FLOAT_EQ(AtNameDistanceOpacity(2000.0f * 2000.0f), 0.83125f);
  EXPECT_FLOAT_EQ(AtNameDistanceOpacity(900.0f * 900.0f), 1.0f);
  EXPECT_FLOAT_EQ(AtNameDistanceOpacity(5000.0f * 5000.0f), 0.55f);
  EXPECT_FLOAT_EQ(AtNameDistanceOpacity(NAN), 1.0f);
}

TEST(AtMonologTail, StaysInsideTheBubble) {
  // A 100-wide bubble whose text is 92 wide; origin at x = 50.
  EXPECT_FLOAT_EQ(AtMonologTailPosition(0, 50, 92, 100), 4);     // speaker far left
  EXPECT_FLOAT_EQ(AtMonologTailPosition(400, 50, 92, 100), 88);  // far right: width - 12
  EXPECT_FLOAT_EQ(AtMonologTailPosition(100, 50, 92, 100), 46);  // over the middle
}

}  // namespace
