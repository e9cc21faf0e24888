/*
 * Steps decals through AvDecalUpdate with chosen frame times and reads their count, pending bits
 * and alpha back. The fixture supplies a white texture because the decal classes have none of
 * their own, and AvDecalTestAdd refuses a decal without one. Ages add up over the steps of a test,
 * so changing one dt shifts the later expectations.
 */
#include "krz/agentview/avdecal.h"

#include <gtest/gtest.h>

#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/testlib/avtest.h"

namespace {

class AvDecalTest : public AvTest {
 protected:
  void SetUp() override {
    AvTest::SetUp();
    const uint32_t white = 0xFFFFFFFF;
    m_texture = GrBuildColorTexture(&white);
  }
  void TearDown() override {
    // Released before the base class tears down, the reverse of SetUp.
    HandleCloseSafe(m_texture);
    AvTest::TearDown();
  }
  HandleRec* m_texture = nullptr;
};

TEST_F(AvDecalTest, WithoutDecalsTheStepDoesNothing) {
  AvDecalUpdate(1);
  AvDecalUpdate(NAN);
  EXPECT_EQ(AvDecalTestCount(), 0u);
  EXPECT_FALSE(AvDecalTestAdd(2, 0, 0, 10, m_texture));
  EXPECT_EQ(AvDecalTestCount(), 0u);
}

TEST_F(AvDecalTest, AClassOneDecalShowsAtOnceFadesFrom20To30AndGoes) {
  ASSERT_TRUE(AvDecalTestAdd(1, 0, 0, 20, m_texture));
  // No 0x8: the class grows from 0 to 0, so there is no growth step.
  EXPECT_EQ(AvDecalTestPending(0), 0x1u | 0x2 | 0x4);
  EXPECT_EQ(AvDecalTestAlpha(0), 0u);
  struct Step {
    float dt;
    uint32_t alpha;
    uint32_t count;
  } steps[] = {
      {0.5f, 128, 1},  // full alpha after the first step
      {19.0f, 128, 1}, // 19.5 s
      {5.5f, 64, 1},   // 25 s: half way out
      {4.0f, 13, 1},   // 29 s
      {0.5f, 6, 1},    // 29.5 s
      {0.75f, 0, 0},   // past 30 s: hidden and gone
  };
  for (const Step& s : steps) {
    AvDecalUpdate(s.dt);
    ASSERT_EQ(AvDecalTestCount(), s.count);
    if (s.count) {
      EXPECT_EQ(AvDecalTestAlpha(0), s.alpha);
    }
  }
  AvDecalUpdate(1);
  EXPECT_EQ(AvDecalTestCount(), 0u);
}

TEST_F(AvDecalTest, AClassZeroDecalFadesInOverItsFirstSecondAndTheLastTakesAGonePlace) {
  ASSERT_TRUE(AvDecalTestAdd(1, 0, 0, 20, m_texture));
  ASSERT_TRUE(AvDecalTestAdd(0, 100, 0, 20, m_texture));
  AvDecalUpdate(0.25f);
  EXPECT_EQ(AvDecalTestAlpha(1), 64u);  // 255 x 0.25, rounded
  AvDecalUpdate(0.5f);
  EXPECT_EQ(AvDecalTestAlpha(1), 191u);
  AvDecalUpdate(0.5f);
  EXPECT_EQ(AvDecalTestAlpha(1), 255u);
  // The class-1 decal goes after 30 s; the class-0 one moves into its place.
  AvDecalUpdate(30);
  ASSERT_EQ(AvDecalTestCount(), 1u);
  EXPECT_EQ(AvDecalTestAlpha(0), 255u);
  // 255 x (1 - 11.25 / 20) is 111.56, which rounds to 112.
  AvDecalUpdate(140);  // 171.25 s
  EXPECT_EQ(AvDecalTestAlpha(0), 112u);
  // 181.25 s is past the 180 s lifetime.
  AvDecalUpdate(10);
  EXPECT_EQ(AvDecalTestCount(), 0u);
}

}  // namespace
