#include <cmath>
#include <functional>

#include "engine/model/mdlmodel.h"
#include "engine/model/mdlpreload.h"
#include "krz/agentview/avproj.h"
#include "krz/agentview/avstreak.h"
#include "krz/agentview/testlib/avfxtest.h"

namespace {

constexpr uint32_t kArrowFile = 0x5301;

struct Landing {
  Vec3 at;
  uint32_t index;
};
std::vector<Landing> s_landings;
HandleRec* RecordLanding(HandleRec*, uint32_t index, const Vec3& at, bool) {
  s_landings.push_back({at, index});
  return nullptr;
}

class AvProjTest : public AvFxTest {
 protected:
  void SetUp() override {
    AvFxTest::SetUp();
    WriteModel(kArrowFile, true, {{0xF60D3909, 1.0f}});
    ModelPreloadSetReadyForTest([](HandleRec*) { return true; });
    ProjectileSetSoundForTest(RecordLanding);
    s_landings.clear();
  }
  void TearDown() override {
    ProjectilesShutdown();
    AvStreakShutdown();
    ProjectileSetSoundForTest(nullptr);
    MapTestSetTerrainLine(nullptr);
    AvFxTest::TearDown();
  }
  // A terrain line of 11 samples from a to b (both ends included) whose
  // heights come from the function of the distance along the line; the
  // default is the ground of the fixture.
  static void Terrain(std::function<float(float distance)> height = {}) {
    MapTestSetTerrainLine([height](const Vec3& a, const Vec3& b, TArray<Vec3>* out) {
      const float length = std::hypot(b.x - a.x, b.y - a.y);
      for (unsigned i = 0; i <= 10; ++i) {
        const float f = float(i) / 10;
        const float d = f * length;
        out->Add({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, height ? height(d) : AV_TEST_GROUND});
      }
    });
  }
  bool Update(float dt) {
    TArray<HandleRec*> models;
    return ProjectilesUpdate(dt, &models);
  }
  static constexpr Vec3 kStart = {0, 0, AV_TEST_GROUND};
};

TEST_F(AvProjTest, LaunchesAreRefusedOrSolvedOverTheTerrain) {
  const float nan = NAN, inf = INFINITY;
  // A hill of the given height (above the start: negative) at distance 500.
  auto hill = [](float top) {
    return [top](float d) { return d == 500 ? AV_TEST_GROUND + top : AV_TEST_GROUND; };
  };
  struct Case {
    const char* name;
    Vec3 end;
    float time;
    std::function<float(float)> terrain;  // empty: flat
    bool launched;
    float gravity;
  } cases[] = {
      {"11 units apart", {11, 0, AV_TEST_GROUND}, 1, {}, false, 0},
      {"12 units apart", {12, 0, AV_TEST_GROUND}, 1, {}, true, 720},
      {"5001 units apart", {5001, 0, AV_TEST_GROUND}, 1, {}, false, 0},
      {"flat and equal heights", {1000, 0, AV_TEST_GROUND}, 1, {}, true, 720},
      // The default arc passes 180 above the middle: a hill 200 high raises
      // g to 800, which passes through its top.
      {"a hill", {1000, 0, AV_TEST_GROUND}, 1, hill(-200), true, 800},
      {"a low hill", {1000, 0, AV_TEST_GROUND}, 1, hill(-150), true, 720},
      {"a hill wanting more than 7200", {1000, 0, AV_TEST_GROUND}, 0.5f, hill(-2000), true, 7200},
      {"a short flight skips the check", {1000, 0, AV_TEST_GROUND}, 0.2f, hill(-2000), true, 720},
      {"a flight time of 0", {1000, 0, AV_TEST_GROUND}, 0, {}, false, 0},
      {"a NaN flight time", {1000, 0, AV_TEST_GROUND}, nan, {}, false, 0},
      {"an infinite flight time", {1000, 0, AV_TEST_GROUND}, inf, {}, false, 0},
      {"a NaN end", {nan, 0, AV_TEST_GROUND}, 1, {}, false, 0},
      {"an infinite end height", {1000, 0, inf}, 1, {}, false, 0},
      {"an infinite end y", {1000, -inf, AV_TEST_GROUND}, 1, {}, false, 0},
      // vz = -720 * 10 is beyond 5000.
      {"an arc too steep", {1000, 0, AV_TEST_GROUND}, 10, {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terrain(c.terrain);
    Projectile* p = ProjectileLaunch(kArrowFile, kStart, c.end, c.time, 0);
    ASSERT_EQ(p != nullptr, c.launched);
    if (!p) continue;
    EXPECT_FLOAT_EQ(p->gravity, c.gravity);
    const float T = c.time;
    EXPECT_FLOAT_EQ(p->velocity.z, -c.gravity * T);  // equal heights
    EXPECT_FLOAT_EQ(p->velocity.x, c.end.x / T);
    EXPECT_EQ(p->velocity.y, 0);
    if (c.gravity != 720 && c.gravity != 7200) {
      // The raised arc passes through the hill's top.
      const Vec3 top = ProjectileGetPosition(p, 500 / p->velocity.x);
      EXPECT_NEAR(top.z, c.terrain(500), 1e-2f);
    }
  }
  // A start that is not finite, and a line without terrain samples.
  Terrain();
  EXPECT_EQ(ProjectileLaunch(kArrowFile, {nan, 0, 0}, {1000, 0, 0}, 1, 0), nullptr);
  MapTestSetTerrainLine(nullptr);
  EXPECT_EQ(ProjectileLaunch(kArrowFile, kStart, {1000, 0, AV_TEST_GROUND}, 1, 0), nullptr);
  // A model file still being read.
  Terrain();
  WriteModel(0x5302, false);
  ModelPreloadSetReadyForTest([](HandleRec*) { return false; });
  EXPECT_EQ(ProjectileLaunch(0x5302, kStart, {1000, 0, AV_TEST_GROUND}, 1, 0), nullptr);
}

TEST_F(AvProjTest, AProjectileFliesAlongItsArcFacingItsPath) {
  Terrain();
  Projectile* p = ProjectileLaunch(kArrowFile, kStart, {1000, 0, AV_TEST_GROUND}, 1, 0);
  ASSERT_NE(p, nullptr);
  Projectile* back = ProjectileLaunch(kArrowFile, kStart, {0, 1000, AV_TEST_GROUND}, 1,
                                      PROJECTILE_FLAG_BACKWARDS);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(Update(0.25f));
  const CModel* m = Object(p->model);
  // At 0.25 s: 250 along and 0.25 (-720 + 180) = -135 up.
  EXPECT_FLOAT_EQ(m->m_position[0], 250);
  EXPECT_FLOAT_EQ(m->m_position[2], AV_TEST_GROUND - 135);
  // Forward along (1000, 0, -720 + 360), up perpendicular on the upper side.
  const float length = std::hypot(1000.0f, 360.0f);
  EXPECT_NEAR(m->m_forward[0], 1000 / length, 1e-5f);
  EXPECT_NEAR(m->m_forward[2], -360 / length, 1e-5f);
  EXPECT_LT(m->m_up[2], 0);
  EXPECT_NEAR(m->m_up[0] * m->m_forward[0] + m->m_up[2] * m->m_forward[2], 0, 1e-5f);
  // Backwards: the model faces its launch point.
  EXPECT_NEAR(Object(back->model)->m_forward[1], -1000 / length, 1e-5f);
  EXPECT_EQ(ProjectilesGetActiveCount(), 2u);
}

TEST_F(AvProjTest, AProjectileLandsWithItsSoundUnlessItsFrameIsMoreThanASecondLate) {
  Terrain();
  ASSERT_NE(ProjectileLaunch(kArrowFile, kStart, {1000, 0, AV_TEST_GROUND}, 1, 0), nullptr);
  Update(0.5f);
  Update(0.6f);
  ASSERT_EQ(s_landings.size(), 1u);
  EXPECT_EQ(s_landings[0].index, 0u);
  EXPECT_NEAR(s_landings[0].at.x, 1000, 1e-3f);
  EXPECT_NEAR(s_landings[0].at.z, AV_TEST_GROUND, 1e-3f);
  EXPECT_EQ(ProjectilesGetActiveCount(), 0u);
  // The record comes back for the next launch.
  ASSERT_NE(ProjectileLaunch(kArrowFile, kStart, {1000, 0, AV_TEST_GROUND}, 1, 0), nullptr);
  Update(0.5f);
  Update(1.6f);
  EXPECT_EQ(s_landings.size(), 1u);
  EXPECT_EQ(ProjectilesGetActiveCount(), 0u);
}

TEST_F(AvProjTest, AStreakClassTrailsAStreakOverTheRemainingFlight) {
  Terrain();
  Projectile* p = ProjectileLaunch(kArrowFile, kStart, {1000, 0, AV_TEST_GROUND}, 1, 0);
  ASSERT_NE(p, nullptr);
  ProjectileSetStreakClass(p, 3);
  Update(0.25f);
  EXPECT_EQ(AvStreakCount(), 1u);
  Update(0.25f);
  EXPECT_EQ(AvStreakCount(), 1u);
  // A flight of a minute or more (a server time) trails no streak.
  Projectile* slow = ProjectileLaunch(kArrowFile, kStart, {4000, 0, AV_TEST_GROUND}, 0.5f, 0);
  ASSERT_NE(slow, nullptr);
  slow->flightTime = 61;
  ProjectileSetStreakClass(slow, 3);
  Update(0.1f);
  EXPECT_EQ(AvStreakCount(), 1u);
}

}  // namespace
