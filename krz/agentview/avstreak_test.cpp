#include <cmath>

#include "engine/model/mdlmodel.h"
#include "krz/agentview/avstreak.h"
#include "krz/agentview/testlib/avfxtest.h"

namespace {

constexpr uint32_t kEdgeModel = 0x5101;
constexpr uint32_t kPlainModel = 0x5102;
// 128 segments over 1 s: one segment per 1/128 s.
constexpr float kStep = 1.0f / 128;

class AvStreakTest : public AvFxTest {
 protected:
  void SetUp() override {
    AvFxTest::SetUp();
    WriteModel(kEdgeModel, true);
    WriteModel(kPlainModel, false);
  }
  void TearDown() override {
    for (HStreak h : m_streaks) HandleCloseSafe(h);
    AvStreakShutdown();
    AvFxTest::TearDown();
  }
  HStreak Create(uint32_t streakClass, HandleRec* model, float duration) {
    HStreak h = AvStreakCreate(streakClass, model, duration, 0);
    if (h) m_streaks.push_back(h);
    return h;
  }
  bool Render(float dt) {
    TArray<HandleRec*> models;
    return AvStreakRender(dt, &models);
  }
  static Vec3 At(const AvStreakVertex& v) { return {v.x, v.y, v.z}; }
  std::vector<HStreak> m_streaks;
};

TEST_F(AvStreakTest, AModelWithoutTheTwoEdgePointsGetsNone) {
  HandleRec* model = OpenModel(kPlainModel);
  Pose(model, {0, 0, 0});
  EXPECT_EQ(Create(3, model, 1.0f), nullptr);
  EXPECT_EQ(Create(3, nullptr, 1.0f), nullptr);
  EXPECT_EQ(AvStreakCount(), 0u);
}

TEST_F(AvStreakTest, DurationsFromTheServerOutsideTheLimitMakeNone) {
  HandleRec* model = OpenModel(kEdgeModel);
  Pose(model, {0, 0, 0});
  for (float duration : {60.0f, 75.0f, NAN, INFINITY, 0.0f, -1.0f}) {
    SCOPED_TRACE(duration);
    EXPECT_EQ(Create(3, model, duration), nullptr);
  }
  EXPECT_EQ(AvStreakCount(), 0u);
  EXPECT_NE(Create(3, model, 59.9f), nullptr);
  // The list alone may own a streak: no handle, but it lives.
  EXPECT_EQ(AvStreakCreate(3, model, 1.0f, STREAK_FLAG_LIST_ONLY), nullptr);
  EXPECT_EQ(AvStreakCount(), 2u);
}

TEST_F(AvStreakTest, AClassWithoutSegmentsFinishesAtItsFirstStep) {
  HandleRec* model = OpenModel(kEdgeModel);
  Pose(model, {0, 0, 0});
  HStreak h = Create(0, model, 1.0f);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(Render(0.1f));
  EXPECT_EQ(AvStreakCount(), 0u);
  EXPECT_EQ(AvStreakGetState(h).created, 0u);
}

TEST_F(AvStreakTest, SegmentsLaidInOneFrameFollowTheCurveThroughTheLastThreeEdges) {
  HandleRec* model = OpenModel(kEdgeModel);
  const Vec3 p0 = {0, 0, 0}, p1 = {16, 0, 0}, p2 = {32, 16, 0};
  Pose(model, p0);
  HStreak h = Create(3, model, 1.0f);
  ASSERT_NE(h, nullptr);
  Pose(model, p1);
  EXPECT_TRUE(Render(kStep));
  ASSERT_EQ(AvStreakGetState(h).created, 1u);
  Pose(model, p2);
  EXPECT_TRUE(Render(4 * kStep));
  ASSERT_EQ(AvStreakGetState(h).created, 5u);
  ASSERT_EQ(AvStreakGetState(h).slots, 5u);
  // Edge A hangs 40 above the model's position.
  auto a = [](const Vec3& p) { return Vec3{p.x, p.y, p.z - 40}; };
  for (uint32_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const float f = float(k) / 4;
    const float hh = 0.75f * f * f - 0.25f * f * f * f;
    const float w0 = hh - f / 2, w1 = 1 - 2 * hh, w2 = hh + f / 2;
    const Vec3 q0 = a(p0), q1 = a(p1), q2 = a(p2);
    const Vec3 want = {w0 * q0.x + w1 * q1.x + w2 * q2.x, w0 * q0.y + w1 * q1.y + w2 * q2.y,
                       w0 * q0.z + w1 * q1.z + w2 * q2.z};
    const Vec3 got = At(AvStreakGetVertex(h, k, 2));
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.z, want.z, 1e-3f);
    // Each segment starts where the one before it ended.
    const Vec3 older = At(AvStreakGetVertex(h, k, 1));
    const Vec3 before = At(AvStreakGetVertex(h, k - 1, 2));
    EXPECT_NEAR(older.x, before.x, 1e-4f);
    EXPECT_NEAR(older.y, before.y, 1e-4f);
    // u runs 0.1 per segment; v is 1 on the A side, 0 on the B side.
    EXPECT_NEAR(AvStreakGetVertex(h, k, 2).u, 0.1f * float(k + 1), 1e-5f);
    EXPECT_EQ(AvStreakGetVertex(h, k, 2).v, 1.0f);
    EXPECT_EQ(AvStreakGetVertex(h, k, 5).v, 0.0f);
  }
  // Not a straight line: the half-way point leans off the chord p1..p2.
  const Vec3 mid = At(AvStreakGetVertex(h, 2, 2));
  EXPECT_GT(std::fabs(mid.y - 8.0f), 0.5f);
  // The newest edge is the current pose at the class's start alpha.
  EXPECT_EQ(AvStreakGetState(h).newestAlpha, 128);
  const Vec3 newest = At(AvStreakGetVertex(h, 4, 2));
  EXPECT_NEAR(newest.x, 32, 1e-4f);
  EXPECT_NEAR(newest.y, 16, 1e-4f);
}

TEST_F(AvStreakTest, AStreakWhoseModelLosesItsPoseFadesOutAndFinishes) {
  HandleRec* model = OpenModel(kEdgeModel);
  Pose(model, {0, 0, 0});
  HStreak h = Create(3, model, 1.0f);
  ASSERT_NE(h, nullptr);
  Pose(model, {10, 0, 0});
  ASSERT_TRUE(Render(2 * kStep));
  ASSERT_EQ(AvStreakGetState(h).created, 2u);
  // The model loses its pose: its edge points have no position any more.
  for (MdlActionPointState& point : Object(model)->m_actionPoints) point.position[0] = INFINITY;
  // Class 3 fades 128 alpha units over 0.3 s, 21 a frame of 0.05 s: the
  // segments stay drawn for six frames, no new one is laid, and the streak
  // finishes at the seventh, once they are gone.
  int frames = 0;
  while (Render(0.05f)) {
    EXPECT_EQ(AvStreakGetState(h).created, 2u);
    ASSERT_LT(++frames, 20);
  }
  EXPECT_EQ(frames, 6);
  EXPECT_EQ(AvStreakCount(), 0u);
}

TEST_F(AvStreakTest, AStreakLaysItsClassCountOverItsDurationThenFadesAway) {
  HandleRec* model = OpenModel(kEdgeModel);
  Pose(model, {0, 0, 0});
  ASSERT_EQ(AvStreakCreate(1, model, 1.0f, STREAK_FLAG_LIST_ONLY), nullptr);
  float x = 0;
  int frames = 0;
  while (AvStreakCount()) {
    x += 4;
    Pose(model, {x, 0, 0});
    Render(0.05f);
    ASSERT_LT(++frames, 100);
  }
  // 1 s of laying (20 frames), then class 1's 0.1 s of fading (two frames).
  EXPECT_EQ(frames, 22);
}

}  // namespace
