// The camera record on the agent view fixture: the requests and the kinds
// they select, the rebuilds, buffs, the placement and the own-character fade.
#include "krz/ui/game/gmcam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "base/rtl/random.h"
#include "engine/map/mapapi.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/testlib/maptestlib.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/testlib/avchartest.h"
#include "krz/agentview/testlib/avtest.h"
#include "engine/agent/agent.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclimap.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/char/testlib/charagents.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmcamstate.h"

namespace {

class GmCamTest : public AvTest {
 protected:
  void SetUp() override {
    AvTest::SetUp();
    GmCamReset();
    GmCamSetFov(75);
    GmCamFreeResetForTest();
    GmCamTestInitState();
  }
  void TearDown() override {
    GmCamReset();
    AvTest::TearDown();
    CompositeDataFree();
  }
  // Composite data for a player of race 0, profession 1: every part a plain
  // test model, so that a player character's view can build its model.
  void LoadPlayerComposites() {
    constexpr uint32_t kSkeleton = 0x7200, kParts = 0x7210;
    std::vector<uint32_t> files = CpsTestPlayerPartFiles(kParts);
    files.push_back(kSkeleton);
    for (uint32_t file : files)
      WriteStream(file, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
    const std::vector<uint8_t> bytes = CpsTestBuild(CpsTestPlayerData(kSkeleton, kParts));
    ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
  }
};

TEST_F(GmCamTest, RequestsSelectKinds) {
  struct Case {
    std::vector<uint32_t> modes;
    uint32_t kind;
  };
  const Case cases[] = {
      {{3, 2}, 3}, {{5}, 0}, {{9}, 0},  {{6, 3}, 6},  {{0, 1}, 1},
      {{10, 6}, 9}, {{7, 0}, 7}, {{8, 7}, 8}, {{4}, 5}, {{1, 4}, 2},
  };
  for (const Case& c : cases) {
    GmCamReset();
    for (uint32_t m : c.modes) GmCamSetMode(m, 1);
    EXPECT_EQ(GmCamGetKind(), c.kind) << c.modes[0];
  }
}

TEST_F(GmCamTest, RebuildsOnlyWhenTheKindChanges) {
  GmCamSetMode(3, 1);
  GmCamSetMode(2, 1);
  EXPECT_EQ(GmCamGetKind(), 3u);
  unsigned before = GmCamTestRebuildCount();
  GmCamSetMode(2, 0);
  EXPECT_EQ(GmCamGetKind(), 4u);
  EXPECT_EQ(GmCamTestRebuildCount(), before + 1);
  before = GmCamTestRebuildCount();
  GmCamSetMode(3, 1);  // its current value
  GmCamSetMode(5, 1);  // selects nothing
  GmCamSetMode(4, 1);  // below mode 3
  EXPECT_EQ(GmCamTestRebuildCount(), before);
}

TEST_F(GmCamTest, ObserverWithoutSubjectOrMarkerLeavesOutputs) {
  GmCamSetMode(8, 1);
  Vec3 eye{7, 7, 7}, target{8, 8, 8};
  float fov = 3;
  for (int i = 0; i < 3; ++i) GmCamUpdate(0.05f, &eye, &target, &fov);
  EXPECT_EQ(eye.x, 7);
  EXPECT_EQ(target.y, 8);
  EXPECT_EQ(fov, 3);
  // A marker the character client does not hold: logged, still no view.
  GmCamSetMarker(77);
  GmCamUpdate(0.05f, &eye, &target, &fov);
  EXPECT_EQ(eye.x, 7);
  bool logged = false;
  for (const std::string& line : Logs())
    if (line.find("Camera: map marker 77 not found") != std::string::npos) logged = true;
  EXPECT_TRUE(logged);
}

TEST_F(GmCamTest, FollowPlacesBehindTheSubject) {
  AddAgent(5, 0, 0);
  AddView(5, 0, 0);
  GmCamSetSubject(5);
  Vec3 eye{}, target{};
  float fov = 0;
  GmCamUpdate(0.05f, &eye, &target, &fov);
  EXPECT_TRUE(std::isfinite(eye.x) && std::isfinite(eye.z));
  EXPECT_NEAR(fov, 1.3089970f, 1e-6);
  EXPECT_LT(eye.x, target.x);  // behind the subject facing +x
  EXPECT_LE(target.z, -20.0f);
}

TEST_F(GmCamTest, LookAtTargetRemovedUpdatesAsWithout) {
  AddAgent(5, 0, 0);
  AddView(5, 0, 0);
  GmCamSetSubject(5);
  GmCamToggleTarget(99);  // an agent without a view
  EXPECT_EQ(GmCamGetLookAtTarget(), 99u);
  Vec3 eye{}, target{};
  float fov = 0;
  GmCamUpdate(0.05f, &eye, &target, &fov);  // must not assert
  EXPECT_TRUE(std::isfinite(eye.x));
}

TEST_F(GmCamTest, JitterMovesEyeAndTargetTogether) {
  AddAgent(5, 0, 0);
  AddView(5, 0, 0);
  GmCamSetSubject(5);
  Vec3 eye0, target0;
  float fov;
  GmCamUpdate(0.05f, &eye0, &target0, &fov);
  GmCamJitter(10, 2);
  int frames = 0;
  for (; frames < 60; ++frames) {
    Vec3 eye, target;
    GmCamUpdate(0.05f, &eye, &target, &fov);
    GmCamUpdate(0, &eye0, &target0, &fov);  // (a zero step keeps the shake running)
    (void)eye;
    (void)target;
  }
  Vec3 eye, target;
  GmCamUpdate(0.05f, &eye, &target, &fov);
  Vec3 eye2, target2;
  GmCamUpdate(0.05f, &eye2, &target2, &fov);
  EXPECT_NEAR(eye.x, eye2.x, 1e-3);  // stopped after its duration
}

TEST_F(GmCamTest, OverviewOffTheMapHasNoAltitude) {
  Vec3 eye, target;
  GmCamGetOverviewPlacement(Vec2{1e7f, 1e7f}, 0, &eye, &target);
  EXPECT_EQ(target.z, -80);
  EXPECT_NEAR(eye.x, 1e7f - 400 * cosf(0.224f), 1);
  EXPECT_NEAR(eye.z, -80 - 400 * sinf(0.224f), 1e-2);
}

TEST_F(GmCamTest, VersusSkillOnlyOnItsMaps) {
  SetMap(AV_MAP_GAME, 687);
  GmCamOnBuffAdded(GmCamBuff{2320, 0, 41});
  EXPECT_EQ(GmCamGetKind(), 9u);
  GmCamSetMode(1, 1);
  EXPECT_EQ(GmCamGetKind(), 2u);
  GmCamSetMode(1, 0);
  GmCamOnBuffRemoved(41);
  EXPECT_EQ(GmCamGetMode(10), 0u);
  EXPECT_EQ(GmCamGetKind(), 0u);
  SetMap(AV_MAP_GAME, 100);
  GmCamOnBuffAdded(GmCamBuff{2320, 0, 42});
  EXPECT_EQ(GmCamGetKind(), 0u);
}

TEST_F(GmCamTest, FreeKeys) {
  struct Case {
    uint32_t code;
    bool press;
    bool handled;
    uint32_t bits;
    float scale;
  };
  const Case cases[] = {
      {87, true, true, 0x01, 1},     {83, true, true, 0x02, 1},
      {83, false, true, 0x00, 1},    {0, true, false, 0x40, 1},
      {0, false, false, 0x00, 1},    {7, true, true, 0, 0.75f},
      {7, true, true, 0, 0.5625f},   {7, false, false, 0, 0.5625f},
      {8, true, true, 0, 0.75f},     {81, true, true, 0x80, 0.75f},
      {69, true, true, 0x100, 0.75f}, {12, true, false, 0x100, 0.75f},
  };
  for (const Case& c : cases) {
    const bool handled = c.press ? GmCamFreeKeyDown(c.code) : GmCamFreeKeyUp(c.code);
    EXPECT_EQ(handled, c.handled) << c.code;
    EXPECT_EQ(GmCamFreeGetKeyBits(), c.bits) << c.code;
    EXPECT_NEAR(GmCamFreeGetSpeedScale(), c.scale, 1e-6) << c.code;
  }
}

TEST_F(GmCamTest, CinematicWithoutScriptKeepsLastPlacement) {
  AddAgent(5, 0, 0);
  AddView(5, 0, 0);
  GmCamSetSubject(5);
  Vec3 eye, target;
  float fov;
  GmCamUpdate(0.05f, &eye, &target, &fov);
  GmCamSetMode(0, 1);
  EXPECT_EQ(GmCamGetKind(), 1u);
  Vec3 eye2 = eye, target2 = target;
  GmCamUpdate(0.05f, &eye2, &target2, &fov);  // no script runs: no call, no view
  EXPECT_EQ(eye2.x, eye.x);
  GmCamOnAgentGone(5);
  EXPECT_EQ(GmCamGetKind(), 1u);
}

}  // namespace

namespace {

// The state's solve over the fixture map (no terrain profile unless a test
// gives one).
class GmCamSolveTest : public GmCamTest {
 protected:
  void TearDown() override {
    MapTestSetTerrainLine(nullptr);
    GmCamTest::TearDown();
  }
  GmCamState Fresh() {
    GmCamState s;
    GmCamStateInit(&s, 1.3089970f);
    return s;
  }
};

TEST_F(GmCamSolveTest, FirstUpdateJumpsToItsGoal) {
  GmCamState s = Fresh();
  s.control = 0;
  GmCamStateUpdate(&s, 0.05f, 6, Vec3{0, 0, -100}, Vec2{1, 0}, 1.0f);
  EXPECT_EQ(s.yaw, 0);
  EXPECT_EQ(s.targetYaw, 0);
  EXPECT_EQ(s.eye.cur.x, s.eye.goal.x);
  EXPECT_EQ(s.eye.cur.z, s.eye.goal.z);
  EXPECT_LT(s.eye.cur.x, 0);  // behind the focus, looking along +x
  EXPECT_EQ(s.target.cur.z, -100);
}

TEST_F(GmCamSolveTest, ManualPitchBelowFocusCutsTheDistance) {
  GmCamState s = Fresh();
  s.control = 1;
  s.pitch = s.targetPitch = -0.5f;
  s.distance = s.targetDistance = 400;
  s.yaw = s.targetYaw = 0;
  GmCamStateUpdate(&s, 0.05f, 6, Vec3{0, 0, -200}, Vec2{1, 0}, 1.0f);
  EXPECT_NEAR(s.distance, 60 / sinf(0.5f), 1e-2);  // 125.1
  // A focus at z 0 is raised to -20 (with the eye above it).
  GmCamState t = Fresh();
  t.pitch = t.targetPitch = 0.3f;
  GmCamStateUpdate(&t, 0.05f, 6, Vec3{0, 0, 0}, Vec2{1, 0}, 1.0f);
  EXPECT_EQ(t.target.cur.z, -20);
}

// A profile of (horizontal distance, height above the focus) pairs along the
// query's segment.
void SetProfile(std::vector<std::pair<float, float>> profile) {
  MapTestSetTerrainLine([profile](const Vec3& a, const Vec3& b, TArray<Vec3>* out) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = sqrtf(dx * dx + dy * dy);
    for (const auto& [d, up] : profile)
      out->Push(Vec3{a.x + dx / len * d, a.y + dy / len * d, a.z - up});
  });
}

TEST_F(GmCamSolveTest, ClearanceRaisesOverTerrain) {
  const Vec3 focus{0, 0, -200};
  GmCamState s = Fresh();
  // A vertex 200 out and 30 higher than the focus: the line of sight passes
  // 20 over it.
  SetProfile({{0, 0}, {200, 30}, {400, 0}});
  EXPECT_NEAR(GmCamClearancePitch(&s, Vec2{1, 0}, 0.1f, 400, focus), atanf(50.0f / 200), 1e-4);
  // Terrain closer than 25 raises nothing.
  SetProfile({{0, 0}, {20, 30}, {400, 0}});
  EXPECT_EQ(GmCamClearancePitch(&s, Vec2{1, 0}, 0.1f, 400, focus), 0.1f);
  // A vertical step at 380: the segment after it is solved, not the step.
  SetProfile({{0, 0}, {380, 0}, {380, 200}, {400, 200}});
  const float slope = GmCamClearanceSlope(&s, Vec2{1, 0}, -0.1f, 400, focus);
  ASSERT_TRUE(std::isfinite(slope));
  const float x = 400 / sqrtf(1 + slope * slope);
  EXPECT_GT(x, 380);
  EXPECT_LE(x, 400);
  // Without a profile nothing is raised and nothing asserts.
  MapTestSetTerrainLine(nullptr);
  EXPECT_EQ(GmCamClearancePitch(&s, Vec2{1, 0}, 0.1f, 400, focus), 0.1f);
}

TEST_F(GmCamSolveTest, PushOutLeavesPointsOffTheMap) {
  const Vec3 off{1e7f, 1e7f, -5};
  const Vec3 got = GmCamPushOutOfTerrain(off, 50);
  EXPECT_EQ(got.z, -5);
  const Vec3 nan{NAN, 0, 0};
  EXPECT_TRUE(std::isnan(GmCamPushOutOfTerrain(nan, 50).x));
}

TEST_F(GmCamTest, OwnCharacterFade) {
  AddAgent(5, 0, 0);
  AddView(5, 0, 0);
  AvSetFocusAgent(5);
  struct Case {
    float distance;
    uint32_t agent;
    uint8_t opacity;
    bool hidden;
  };
  const Case cases[] = {
      {60, 5, 128, false}, {55, 5, 0, true}, {65, 0, 255, false},
      {50, 5, 0, true},    {NAN, 0, 255, false},
  };
  for (const Case& c : cases) {
    GmCamTestFade(Vec3{0, 0, 0}, Vec3{c.distance, 0, 0});
    EXPECT_EQ(GmCamTestFadedAgent(), c.agent) << c.distance;
    EXPECT_EQ(GmCamTestFadedOpacity(), c.opacity) << c.distance;
    EXPECT_EQ(CharCliIsHiddenByCamera(), c.hidden) << c.distance;
  }
  // The previously faded agent gets its opacity back when the focus moves on.
  GmCamTestFade(Vec3{0, 0, 0}, Vec3{55, 0, 0});
  AddAgent(6, 100, 0);
  AddView(6, 100, 0);
  AvSetFocusAgent(6);
  GmCamTestFade(Vec3{0, 0, 0}, Vec3{60, 0, 0});
  EXPECT_EQ(GmCamTestFadedAgent(), 6u);
  EXPECT_FALSE(CharCliIsHiddenByCamera());
  // None while buff 2504 is active.
  GmCamReset();
  GmCamOnBuffAdded(GmCamBuff{2504, 0, 1});
  GmCamTestFade(Vec3{0, 0, 0}, Vec3{10, 0, 0});
  EXPECT_EQ(GmCamTestFadedAgent(), 0u);
}

// The follow and walking cameras on a subject at the origin facing +x.
class GmCamFollowTest : public GmCamTest {
 protected:
  void SetUp() override {
    GmCamTest::SetUp();
    AddAgent(5, 0, 0);
    AddView(5, 0, 0);
    GmCamSetSubject(5);
  }
  void Frames(float seconds, float dt = 0.05f) {
    for (float t = 0; t < seconds - 1e-4f; t += dt) {
      AvUpdate(dt);
      GmCamUpdate(dt, &eye, &target, &fov);
    }
  }
  GmCamState& S() { return *GmCamGetState(); }
  Vec3 eye{}, target{};
  float fov = 0;
};

TEST_F(GmCamFollowTest, Buff2504RaisesTheFocusAndForcesTheRange) {
  Frames(0.05f);
  const float normalZ = S().target.cur.z;
  GmCamOnBuffAdded(GmCamBuff{2504, 0, 9});
  Frames(0.05f);
  EXPECT_EQ(S().minDistance, 400);
  EXPECT_EQ(S().maxDistance, 550);
  Vec3 p;
  AvGetAgentPos(&p, 5);
  EXPECT_NEAR(S().target.goal.x, p.x + 150, 1e-3);
  EXPECT_NEAR(S().target.goal.z, std::min(p.z - 180, -20.0f), 1e-3);
  EXPECT_NE(S().target.goal.z, normalZ);
  GmCamOnBuffRemoved(9);
  Frames(0.05f);
  EXPECT_EQ(S().minDistance, 25);
  EXPECT_EQ(S().maxDistance, 900);
}

TEST_F(GmCamFollowTest, FirstPersonInAndOut) {
  Frames(0.05f);
  GmCamOnWheel(3);  // 400 - 3 x 93.75
  EXPECT_NEAR(S().targetDistance, 118.75f, 1e-4);
  GmCamOnWheel(1);
  EXPECT_EQ(S().targetDistance, 25);
  EXPECT_TRUE(GmCamFirstPerson());
  Frames(0.5f);
  EXPECT_EQ(S().targetDistance, 2);
  GmCamOnWheel(-1);
  GmCamOnWheel(-1);
  Frames(0.1f);
  EXPECT_TRUE(GmCamFirstPerson());
  EXPECT_EQ(S().targetDistance, 2);
  GmCamOnWheel(-1);
  Frames(0.05f);
  EXPECT_FALSE(GmCamFirstPerson());
  EXPECT_EQ(S().targetDistance, 25);
  Frames(1);
  EXPECT_NEAR(S().distance, 25, 0.1f);
  GmCamOnWheel(-1);
  EXPECT_NEAR(S().targetDistance, 118.75f, 1e-4);
}

TEST_F(GmCamFollowTest, SpreadNotchesStayInFirstPerson) {
  GmCamOnWheel(3);
  GmCamOnWheel(1);
  ASSERT_TRUE(GmCamFirstPerson());
  for (int i = 0; i < 3; ++i) {
    GmCamOnWheel(-1);
    Frames(2);
  }
  EXPECT_TRUE(GmCamFirstPerson());
}

TEST_F(GmCamFollowTest, SlowZoomInOnlyWithoutPlayerZoom) {
  GmCamSetMode(GMCAM_MODE_WALKTO, 1);
  Frames(24.5f, 0.1f);
  EXPECT_GT(S().targetDistance, 275);
  Frames(0.6f, 0.1f);
  EXPECT_NEAR(S().targetDistance, 275, 1e-3);
  // After a zoom by the player it never creeps again.
  GmCamSetMode(GMCAM_MODE_WALKTO, 0);
  GmCamOnWheel(-1);
  GmCamSetMode(GMCAM_MODE_WALKTO, 1);
  const float after = S().targetDistance;
  Frames(5, 0.1f);
  EXPECT_EQ(S().targetDistance, after);
}

TEST_F(GmCamFollowTest, FreeLookKeepsTheFacingOnRotationOnly) {
  Frames(0.05f);
  GmCamSetFreeLook(true);
  const Vec2 before = CharCliGetControlledDirection();
  GmCamOnMouseMove(4, Vec2{300, 0});
  const Vec2 after = CharCliGetControlledDirection();
  EXPECT_EQ(before.x, after.x);
  EXPECT_EQ(before.y, after.y);
}

TEST_F(GmCamFollowTest, VersusFramesSubjectAndOpponent) {
  // The opponent: a view with flag 8 (its test filter) 300 away.
  AddAgent(6, 300, 0);
  AvTestView* other = AddView(6, 300, 0);
  other->filterBits = 8;
  SetMap(AV_MAP_GAME, 687);
  GmCamOnBuffAdded(GmCamBuff{2320, 0, 3});
  ASSERT_EQ(GmCamGetKind(), 9u);
  Frames(1);
  EXPECT_EQ(S().minDistance, 600);
  EXPECT_EQ(S().maxDistance, 800);
  EXPECT_NEAR(S().target.cur.x, 150, 1);
  EXPECT_GE(S().targetDistance, 600);
  EXPECT_LE(S().targetDistance, 800);
  Frames(3);
  EXPECT_NEAR(S().distance, S().targetDistance, 0.5f);
}

TEST_F(GmCamFollowTest, FreeCameraSpeedRamps) {
  Frames(0.05f);
  GmCamSetMode(GMCAM_MODE_FREE, 1);
  ASSERT_EQ(GmCamGetKind(), 3u);
  GmCamFreeKeyDown(87);
  Frames(1, 0.1f);
  EXPECT_NEAR(GmCamFreeGetSpeed(), 1800, 1e-2);
  GmCamFreeKeyUp(87);
  Frames(1, 0.1f);
  EXPECT_NEAR(GmCamFreeGetSpeed(), 50, 1e-3);
  GmCamSetMode(GMCAM_MODE_FREE, 0);
}

TEST_F(GmCamFollowTest, OrbitStopsOnInput) {
  Frames(0.05f);
  GmCamSetMode(GMCAM_MODE_DEATH, 1);
  ASSERT_EQ(GmCamGetKind(), 2u);
  Frames(0.05f);
  EXPECT_EQ(S().minDistance, 150);
  EXPECT_EQ(S().targetDistance, 700);
  const float yaw0 = S().targetYaw;
  Frames(1);
  EXPECT_NEAR(fabsf(S().targetYaw - yaw0), 0.04f, 1e-3);
  GmCamOnWheel(1);
  const float yaw1 = S().targetYaw;
  Frames(1);
  EXPECT_EQ(S().targetYaw, yaw1);
  GmCamSetMode(GMCAM_MODE_DEATH, 0);
  EXPECT_EQ(S().minDistance, 25);
}

}  // namespace

namespace {

// A cinematic script's camera that a test sets frame by frame.
struct FakeScript {
  bool running = false;
  Vec3 eye{0, 0, 0}, target{0, 0, 0};
  float fov = 1.0f;
  uint32_t flags = 0;
  unsigned calls = 0;
};
FakeScript s_script;

class GmCamCinematicTest : public GmCamFollowTest {
 protected:
  void SetUp() override {
    GmCamFollowTest::SetUp();
    s_script = FakeScript{};
    static const GmCamCinematicSource source = {
        [] { return s_script.running; },
        [](float, float position[3], float lookAt[3], float* fov, uint32_t* flags) {
          ++s_script.calls;
          position[0] = s_script.eye.x, position[1] = s_script.eye.y, position[2] = s_script.eye.z;
          lookAt[0] = s_script.target.x, lookAt[1] = s_script.target.y, lookAt[2] = s_script.target.z;
          *fov = s_script.fov;
          *flags = s_script.flags;
          if (*flags & 1) s_script.running = false;
        }};
    GmCamTestSetCinematicSource(&source);
  }
  void TearDown() override {
    GmCamTestSetCinematicSource(nullptr);
    GmCamFollowTest::TearDown();
  }
  void Script(Vec3 e, Vec3 t, float f, uint32_t flags) {
    s_script.running = true;
    s_script.eye = e;
    s_script.target = t;
    s_script.fov = f;
    s_script.flags = flags;
  }
};

TEST_F(GmCamCinematicTest, CutAndSmoothFrames) {
  Frames(0.05f);
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
  Script({100, 0, -200}, {0, 0, -100}, 1.0f, 0);
  Frames(0.05f);
  EXPECT_EQ(eye.x, 100);
  EXPECT_EQ(target.z, -100);
  EXPECT_EQ(fov, 1.0f);
  EXPECT_EQ(S().reverseEye.cur.x, -100);  // 2 x target - eye
  // A smooth frame moves a part of the way (spherically around the target).
  Script({0, 100, -200}, {0, 0, -100}, 2.0f, 2);
  Frames(0.05f);
  EXPECT_GT(eye.x, 0);
  EXPECT_LT(eye.x, 100);
  EXPECT_GT(eye.y, 0);
  EXPECT_NEAR(fov, 1.5f, 1e-4);
  const float radius = sqrtf(eye.x * eye.x + eye.y * eye.y + (eye.z + 100) * (eye.z + 100));
  EXPECT_NEAR(radius, sqrtf(100 * 100 + 100 * 100), 1e-2);
}

TEST_F(GmCamCinematicTest, EndSelectsTheNextKindInTheSameFrame) {
  Frames(0.05f);
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
  Script({100, 0, -200}, {0, 0, -100}, 1.0f, 1);
  Frames(0.05f);
  EXPECT_EQ(GmCamGetMode(GMCAM_MODE_CINEMATIC), 0u);
  EXPECT_EQ(GmCamGetKind(), 0u);
  EXPECT_EQ(eye.x, 100);  // the cinematic's last frame
  EXPECT_EQ(target.x, 0);
  // No script: no call into the cinematic client, the last placement stays.
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
  const unsigned calls = s_script.calls;
  const Vec3 last = eye;
  Frames(0.05f);
  EXPECT_EQ(s_script.calls, calls);
  EXPECT_EQ(eye.x, last.x);
}

TEST_F(GmCamCinematicTest, StraightUpReturnsTheLastPlacement) {
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
  Script({100, 0, -200}, {0, 0, -100}, 1.0f, 0);
  Frames(0.05f);
  Script({0, 0, -300}, {0, 0, -100}, 1.0f, 0);
  Frames(0.05f);
  EXPECT_EQ(eye.x, 100);
  EXPECT_EQ(eye.z, -200);
}

TEST_F(GmCamCinematicTest, BrokenScriptCameraKeepsTheLastFrame) {
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
  Script({100, 0, -200}, {0, 0, -100}, 1.0f, 0);
  Frames(0.05f);
  Script({NAN, 0, -200}, {0, 0, HUGE_VALF}, 0.0f, 0);
  Frames(0.05f);
  EXPECT_EQ(eye.x, 100);
  EXPECT_EQ(fov, 1.0f);
}

TEST_F(GmCamCinematicTest, JitterAndShakeOffsets) {
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
  Script({100, 0, -200}, {0, 0, -100}, 1.0f, 0);
  Frames(0.05f);
  // Jitter: one offset for eye and target, each part within +-5, for 2 s.
  GmCamJitter(10, 2);
  int shaken = 0;
  for (int i = 0; i < 50; ++i) {
    Frames(0.05f);
    const Vec3 d = eye - Vec3{100, 0, -200};
    const Vec3 dt = target - Vec3{0, 0, -100};
    EXPECT_NEAR(d.x, dt.x, 1e-4);
    EXPECT_NEAR(d.z, dt.z, 1e-4);
    EXPECT_LE(fabsf(d.x), 5);
    EXPECT_LE(fabsf(d.y), 5);
    shaken += d.x != 0 || d.y != 0 || d.z != 0;
  }
  EXPECT_GE(shaken, 35);
  EXPECT_EQ(eye.x, 100);  // over after 2 s
  // A smooth shake at phase 0 adds its current offset: the second of three
  // draws of three values.
  RandomSeed(11, 12);
  std::vector<float> draws;
  for (int i = 0; i < 9; ++i) draws.push_back((RandomFloat() - 0.5f) * 8);
  RandomSeed(11, 12);
  GmCamShake(8, 0.5f, 1);
  GmCamUpdate(0, &eye, &target, &fov);
  EXPECT_NEAR(eye.x - 100, draws[3], 1e-5);
  EXPECT_NEAR(eye.y, draws[4], 1e-5);
  EXPECT_NEAR(eye.z + 200, draws[5], 1e-5);
}

TEST_F(GmCamFollowTest, BuffsReplayIntoFollowNotOrbit) {
  GmCamOnBuffAdded(GmCamBuff{2504, 0, 7});
  GmCamSetSubject(5);  // rebuild: the follow camera gets the buff
  Frames(0.05f);
  EXPECT_EQ(S().minDistance, 400);
  GmCamSetMode(GMCAM_MODE_DEATH, 1);
  Frames(0.05f);
  EXPECT_EQ(S().minDistance, 150);
  GmCamSetMode(GMCAM_MODE_DEATH, 0);
  Frames(0.05f);
  EXPECT_EQ(S().minDistance, 400);
}

TEST_F(GmCamFollowTest, WalkAlignSwingsBehindUnlessBlocked) {
  Frames(0.05f);
  GmCamSetMode(GMCAM_MODE_STEER, 1);
  FaceAgent(5, 0, 1);  // the subject turns to +y
  Frames(0.1f);
  GmCamOnMouseMove(4, Vec2{100, 0});  // a rotation: blocked for 1 s
  const float rotated = S().targetYaw;
  Frames(0.9f);
  EXPECT_EQ(S().targetYaw, rotated);
  Frames(0.3f);
  EXPECT_NEAR(S().targetYaw, 1.5707964f, 1e-3);
  // With flag preference 91 it never swings.
  PrefSetFlag(91, 1);
  GmCamOnMouseMove(4, Vec2{100, 0});
  Frames(0.05f);  // the first blocked frame holds the view shown now
  const float held = S().targetYaw;
  Frames(3);
  EXPECT_EQ(S().targetYaw, held);
  PrefSetFlag(91, 0);
  GmCamSetMode(GMCAM_MODE_STEER, 0);
}

TEST_F(GmCamFollowTest, LookAtTargetAlignsAndWalkAlignIgnoresTheMouse) {
  AddAgent(6, 0, 300);
  AddView(6, 0, 300);
  Frames(0.05f);
  GmCamToggleTarget(6);
  Frames(0.05f);
  EXPECT_NEAR(S().targetYaw, 1.5707964f, 1e-4);
  EXPECT_EQ(S().tension, 3);
  GmCamSetMode(GMCAM_MODE_STEER, 1);
  Frames(0.05f);
  const float yaw = S().targetYaw;
  GmCamOnMouseMove(4, Vec2{200, 50});
  EXPECT_EQ(S().targetYaw, yaw);
  GmCamSetMode(GMCAM_MODE_STEER, 0);
}

}  // namespace

namespace {

TEST(GmCamPrintTest, PositionLineByteForByte) {
  GmCamState s;
  GmCamStateInit(&s, 1.3089970f);
  s.target.cur = Vec3{1, 2, -3};
  s.eye.cur = Vec3{1, 102, -3};
  char line[256];
  const unsigned n = GmCamFormatPosition(s, line);
  const std::string want =
      "TargetPos: (1, 2, -3)    CameraPos: (1, 102, -3)    Angle: (90, 0)    "
      "ViewDistance: (100)    Fov: (75)";
  EXPECT_EQ(std::string(line, n), want);
  // Huge values are cut at 255 characters.
  s.target.cur = Vec3{3e38f, 3e38f, 3e38f};
  s.eye.cur = Vec3{-3e38f, -3e38f, -3e38f};
  EXPECT_LE(GmCamFormatPosition(s, line), 255u);
}

class GmCamObserverTest : public GmCamFollowTest {
 protected:
  void SetUp() override {
    GmCamFollowTest::SetUp();
    Frames(0.05f);
    GmCamSetMode(GMCAM_MODE_OBSERVE2, 1);
    GmCamSetSubject(5);
    ASSERT_EQ(GmCamGetKind(), 8u);
  }
};

TEST_F(GmCamObserverTest, IdleFactor) {
  struct Case {
    float timer, want;
  };
  // Wanted distance 500; from 1000 with f x dt of the way.
  const Case cases[] = {{3, 1000 - 0.2f * 0.1f * 500}, {2, 1000}, {1, 1000}, {8, 1000 - 0.1f * 500}};
  for (const Case& c : cases) {
    S().targetDistance = 1000;
    S().rotationTimer = c.timer;
    AvUpdate(0.1f);
    GmCamUpdate(0.1f, &eye, &target, &fov);
    EXPECT_NEAR(S().targetDistance, c.want, 1e-2) << c.timer;
  }
}

TEST_F(GmCamObserverTest, LookAheadSnapsTo45Degrees) {
  // Agents of another group 1500 out at 30 degrees from the subject's.
  const float a = 0.5235988f;
  AddAgent(7, 1500 * cosf(a), 1500 * sinf(a), 99);
  AvTestView* v = AddView(7, 1500 * cosf(a), 1500 * sinf(a));
  v->filterBits = 8;
  S().rotationTimer = 10;
  Vec3 p;
  AvGetAgentPos(&p, 5);
  const Vec2 eye0{S().eye.cur.x, S().eye.cur.y};
  const float yaw0 = S().targetYaw;
  AvUpdate(0.1f);
  GmCamUpdate(0.1f, &eye, &target, &fov);
  const float q = 0.7853982f;
  const float wanted = atan2f(p.y + 600 * sinf(q) - eye0.y, p.x + 600 * cosf(q) - eye0.x);
  float diff = wanted - yaw0;
  if (diff > 3.1415927f) diff -= 6.2831855f;
  if (diff < -3.1415927f) diff += 6.2831855f;
  // The yaw blend grew from 1 by dt: ky = 1.1 x 1 x 0.1.
  EXPECT_NEAR(S().targetYaw, yaw0 + 0.11f * diff, 1e-3);
}

}  // namespace

namespace {

class GmCamOrbitCharTest : public AvCharTest {
 protected:
  void SetUp() override {
    AvCharTest::SetUp();
    GmCamReset();
    GmCamSetFov(75);
    GmCamTestInitState();
  }
  void TearDown() override {
    GmCamReset();
    AvCharTest::TearDown();
  }
  void Frames(float seconds, float dt = 0.05f) {
    for (float t = 0; t < seconds - 1e-4f; t += dt) {
      AvUpdate(dt);
      GmCamUpdate(dt, &eye, &target, &fov);
    }
  }
  Vec3 eye{}, target{};
  float fov = 0;
};

TEST_F(GmCamOrbitCharTest, FocusSinksWhenTheSubjectDies) {
  CCharView* view = AddChar(4);
  ASSERT_TRUE(view);
  view->m_bounds[1][1] = 100;  // a character 100 tall
  GmCamSetSubject(4);
  Frames(0.05f);
  GmCamSetMode(GMCAM_MODE_DEATH, 1);
  const float h = AvGetAgentHeight(4);
  ASSERT_EQ(h, 100.0f);
  Frames(0.5f);
  GmCamState& s = *GmCamGetState();
  EXPECT_NEAR(s.targetHeightOffset, std::max(-50.0f, -0.92f * h), 1e-3);
  AvCharSetStatus(4, 0x10);
  Frames(0.2f);
  ASSERT_TRUE(AvGetCharFlags(4) & 0x10);
  EXPECT_NEAR(s.targetHeightOffset, std::max(-50.0f, -0.92f * h) + 20, 2.0f);
  Frames(1);
  EXPECT_EQ(s.targetHeightOffset, 0);
}

}  // namespace

namespace {

TEST_F(GmCamTest, PointViewOfAMarker) {
  CharCliMapMarkerSet(3, CharMapPosition{100, 200, 0, 0}, 0, 0, 0, nullptr);
  GmCamSetMode(GMCAM_MODE_OBSERVE, 1);
  GmCamSetMarker(3);
  Vec3 eye{}, target{};
  float fov = 0;
  GmCamUpdate(0.05f, &eye, &target, &fov);
  GmCamState& s = *GmCamGetState();
  EXPECT_EQ(s.minDistance, 150);
  EXPECT_EQ(s.maxDistance, 1400);
  EXPECT_NEAR(s.target.cur.x, 100, 1e-3);
  EXPECT_NEAR(s.target.cur.y, 200, 1e-3);
  EXPECT_NEAR(s.target.cur.z, AV_TEST_GROUND - 100, 1e-3);
  // Leaving it restores the limits and flags.
  GmCamSetMode(GMCAM_MODE_OBSERVE, 0);
  EXPECT_EQ(s.minDistance, 25);
  EXPECT_EQ(s.flags & (GMCAM_FLAG_NOSIGHT | GMCAM_FLAG_ABOVEGROUND), 0u);
}

}  // namespace

namespace {

// The push-out over a real terrain of flat ground at altitude A.
TEST_F(GmCamSolveTest, PushOutLiftsAPointOutOfFlatGround) {
  constexpr float A = -300;
  WorldMap* map = MapGetCurrent();
  ASSERT_TRUE(map);
  TerrainDestroy(map->terrain);
  map->terrain =
      MapTestTerrainCreate(map->params.rect, map->params.flags, [](float, float) { return A; });
  ASSERT_NE(map->terrain, nullptr);
  float rect[4];
  MapGetRect(rect);
  struct Case {
    Vec3 point;
    float wantZ;
  };
  const Case cases[] = {
      {{10, 20, A - 20}, A - 50},                         // 20 above the ground: to 50
      {{10, 20, A - 80}, A - 80},                         // clear of it already
      {{rect[0] + 1, rect[3] - 1, A - 20}, A - 50},       // the map's corner: cells clamped
      {{rect[2] - 1, rect[1] + 1, A - 20}, A - 50},       // the opposite corner
      {{rect[2] + 10, 0, A - 20}, A - 20},                // outside the map rectangle
  };
  for (const Case& c : cases) {
    const Vec3 got = GmCamPushOutOfTerrain(c.point, 50);
    EXPECT_NEAR(got.z, c.wantZ, 1e-2) << c.point.x << " " << c.point.y;
    EXPECT_EQ(got.x, c.point.x);
  }
}

}  // namespace

namespace {

TEST_F(GmCamOrbitCharTest, FollowFocusLowersForFlag2000) {
  CCharView* view = AddChar(4);
  ASSERT_TRUE(view);
  view->m_bounds[1][1] = 100;
  GmCamSetSubject(4);
  Frames(0.05f);
  Vec3 p;
  AvGetAgentPos(&p, 4);
  GmCamState& s = *GmCamGetState();
  EXPECT_NEAR(s.target.goal.z, std::min(p.z - 92, -20.0f), 1e-3);
  AvCharSetStatus(4, 0x2000);
  Frames(0.05f);
  ASSERT_TRUE(AvGetCharFlags(4) & 0x2000);
  AvGetAgentPos(&p, 4);
  EXPECT_NEAR(s.target.goal.z, std::min(p.z - 33, -20.0f), 1e-3);
  // The walking cameras keep 0.92.
  GmCamSetMode(GMCAM_MODE_KEYWALK, 1);
  Frames(0.05f);
  AvGetAgentPos(&p, 4);
  EXPECT_NEAR(s.target.goal.z, std::min(p.z - 92, -20.0f), 1e-3);
}

}  // namespace

namespace {

TEST_F(GmCamCinematicTest, ShakesThatAreNotNumbersAreRefused) {
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
  Script({100, 0, -200}, {0, 0, -100}, 1.0f, 0);
  Frames(0.05f);
  const std::function<void()> calls[] = {
      [] { GmCamShake(NAN, 0.5f, 1); },      [] { GmCamShake(5, 0.5f, HUGE_VALF); },
      [] { GmCamShake(5, -1, 1); },           [] { GmCamJitter(HUGE_VALF, 1); },
      [] { GmCamJitter(NAN, 1); },
  };
  for (const auto& call : calls) {
    call();
    Frames(0.05f);
    EXPECT_EQ(eye.x, 100);
    EXPECT_EQ(target.z, -100);
  }
}

}  // namespace

namespace {

TEST_F(GmCamFollowTest, RotationRateTurnsLikeAMouseMove) {
  Frames(0.05f);
  GmCamSetFreeLook(true);
  const float yaw0 = S().targetYaw, pitch0 = S().targetPitch;
  GmCamSetInvertY(true);
  GmCamSetRotationRate(Vec2{1, 0.5f});  // the inverted axis negates y
  Frames(0.05f);
  // 1 x 0.05 x 1600 = 80 units of 0.0013962634 rad.
  EXPECT_NEAR(S().targetYaw, yaw0 - 80 * 0.0013962634f, 1e-4);
  EXPECT_NEAR(S().targetPitch, std::min(pitch0 + 40 * 0.0013962634f, 0.9424779f), 1e-4);
  EXPECT_LT(S().rotationTimer, 0.1f);
  GmCamSetRotationRate(Vec2{0, 0});
  GmCamSetInvertY(false);
}

}  // namespace

namespace {

// The sight step of the solve: the eye comes in to where the sight fake says
// the segment from the focus to the eye is blocked.
class GmCamSightTest : public GmCamSolveTest {
 protected:
  void SetUp() override {
    GmCamSolveTest::SetUp();
    MapTestFakesReset();
  }
  void TearDown() override {
    MapTestSetSight(nullptr);
    GmCamSolveTest::TearDown();
  }
  // One first update at a fixed pitch of 0.3 looking along +x at the focus.
  GmCamState Solve(float distance, uint32_t flags) {
    GmCamState s = Fresh();
    s.control = 1;
    s.flags |= flags;
    s.pitch = s.targetPitch = 0.3f;
    s.yaw = s.targetYaw = 0;
    s.distance = s.targetDistance = distance;
    GmCamStateUpdate(&s, 0.05f, 6, kFocus, Vec2{1, 0}, 1.0f);
    return s;
  }
  static Vec3 Unblocked(float distance) {
    return kFocus - Vec3{cosf(0.3f), 0, sinf(0.3f)} * distance;
  }
  static constexpr Vec3 kFocus{0, 0, -200};
};

TEST_F(GmCamSightTest, TheEyeComesInToTheHit) {
  struct Case {
    float distance;
    uint32_t flags;
    bool hit;
    bool asked;
  };
  const Case cases[] = {
      {400, 0, true, true},   // blocked halfway: the eye at 200
      {400, 0, false, true},  // open: the eye stays
      {56, 0, true, true},    // just beyond the near limit
      {55, 0, true, false},   // close to the focus the sight is not asked
      {400, GMCAM_FLAG_NOSIGHT, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " flags " << c.flags << " hit " << c.hit);
    MapTestFakesReset();
    MapTestSetSight([&](const MapTestSightQuery&, float* fraction) {
      *fraction = 0.5f;
      return c.hit;
    });
    const GmCamState s = Solve(c.distance, c.flags);
    const auto& queries = MapTestFakes().sightQueries;
    ASSERT_EQ(queries.size(), c.asked ? 1u : 0u);
    const Vec3 open = Unblocked(c.distance);
    if (c.asked) {
      // From the focus to the eye, the kinds of flag 4, no sphere.
      EXPECT_NEAR(queries[0].a.x, kFocus.x, 1e-4);
      EXPECT_NEAR(queries[0].a.z, kFocus.z, 1e-4);
      EXPECT_NEAR(queries[0].b.x, open.x, 1e-3);
      EXPECT_NEAR(queries[0].b.z, open.z, 1e-3);
      EXPECT_EQ(queries[0].flags, 4u);
      EXPECT_EQ(queries[0].radius, 0);
    }
    const Vec3 want = c.asked && c.hit ? kFocus + (open - kFocus) * 0.5f : open;
    EXPECT_NEAR(s.eye.cur.x, want.x, 1e-3);
    EXPECT_NEAR(s.eye.cur.y, want.y, 1e-3);
    EXPECT_NEAR(s.eye.cur.z, want.z, 1e-3);
    // The target and the reverse eye are not touched by the sight.
    EXPECT_NEAR(s.target.cur.z, kFocus.z, 1e-4);
    EXPECT_NEAR(s.reverseEye.cur.x, kFocus.x + cosf(0.3f) * c.distance, 1e-3);
  }
}

TEST_F(GmCamSightTest, AHitAtTheFocusPutsTheEyeOnIt) {
  MapTestSetSight([](const MapTestSightQuery&, float* fraction) {
    *fraction = 0;
    return true;
  });
  const GmCamState s = Solve(400, 0);
  EXPECT_NEAR(s.eye.cur.x, kFocus.x, 1e-4);
  EXPECT_NEAR(s.eye.cur.z, kFocus.z, 1e-4);
}

// The placement as the game view reads it, and the view vector with and
// without the look-behind.
TEST_F(GmCamFollowTest, PlacementViewVectorAndLookBehind) {
  Frames(2);
  Vec3 e, t;
  float f = 0;
  GmCamGetPlacement(&e, &t, &f);
  EXPECT_EQ(e.x, eye.x);
  EXPECT_EQ(e.z, eye.z);
  EXPECT_EQ(t.x, target.x);
  EXPECT_EQ(f, fov);
  EXPECT_EQ(e.x, S().eye.cur.x);
  Vec3 v = GmCamGetViewVector(1);
  EXPECT_NEAR(v.x, t.x - e.x, 1e-4);
  EXPECT_NEAR(v.z, t.z - e.z, 1e-4);
  EXPECT_GT(v.x, 0);  // behind the subject, looking along +x
  // Looking behind: the eye moves to the reverse eye, in front of the subject.
  GmCamSetLookBehind(1);
  Frames(0.05f);
  EXPECT_EQ(eye.x, S().reverseEye.cur.x);
  EXPECT_GT(eye.x, target.x);
  GmCamGetPlacement(&e, &t, &f);
  EXPECT_EQ(e.x, S().reverseEye.cur.x);
  v = GmCamGetViewVector(1);
  EXPECT_NEAR(v.x, target.x - S().reverseEye.cur.x, 1e-4);
  EXPECT_LT(v.x, 0);
  // The vector without the look-behind is the forward one.
  v = GmCamGetViewVector(0);
  EXPECT_NEAR(v.x, S().target.cur.x - S().eye.cur.x, 1e-4);
  EXPECT_GT(v.x, 0);
  // The free camera refuses the look-behind; turning it off always works.
  GmCamSetLookBehind(0);
  GmCamSetMode(GMCAM_MODE_FREE, 1);
  GmCamSetLookBehind(1);
  v = GmCamGetViewVector(1);
  EXPECT_NEAR(v.x, S().target.cur.x - S().eye.cur.x, 1e-4);
  GmCamSetMode(GMCAM_MODE_FREE, 0);
}

}  // namespace

namespace {

// The versus camera without an opponent on the controlled character (made
// through the character client's factory): walking last, once the camera
// faced the heading, it keeps the move direction on the character's facing; a
// rotation after the walk leaves the direction alone.
TEST_F(GmCamTest, VersusAlignsTheMoveDirectionWhenWalkingLast) {
  AgentDefRegister(KRZ_AGENTDEF_CHAR, CharCliCharacterCreate);
  CharCliGetContext()->localPlayerId = 4;
  LoadPlayerComposites();
  CharTestCreateAgent(7, KRZ_AGENTDEF_CHAR, CHAR_CLASS_PLAYER_BASE + 4, 0, 0, 0);
  ASSERT_TRUE(CharCliAgentGetChar(7));  // with its character view
  FaceAgent(7, 1, 0);
  GmCamSetSubject(7);
  SetMap(AV_MAP_GAME, 687);
  GmCamOnBuffAdded(GmCamBuff{2320, 0, 3});
  ASSERT_EQ(GmCamGetKind(), 9u);
  Vec3 eye, target;
  float fov;
  GmCamState& s = *GmCamGetState();
  auto frames = [&](float seconds) {
    for (float t = 0; t < seconds - 1e-4f; t += 0.05f) {
      AvUpdate(0.05f);
      GmCamUpdate(0.05f, &eye, &target, &fov);
    }
  };
  frames(2);  // the camera swings behind the facing
  EXPECT_EQ(s.minDistance, 25);
  EXPECT_EQ(s.maxDistance, 900);
  // Walking last: rotation and interaction older than the walk.
  s.walkTimer = 0;
  s.rotationTimer = s.interactionTimer = 5;
  ASSERT_EQ(CharCliSetMoveDirection(0, 1), 0u);
  frames(0.05f);
  Vec2 d = CharCliGetControlledDirection();
  EXPECT_NEAR(d.x, 1, 1e-4);
  EXPECT_NEAR(d.y, 0, 1e-4);
  // Rotated last: the direction stays as the player set it.
  s.walkTimer = 5;
  s.rotationTimer = 0;
  ASSERT_EQ(CharCliSetMoveDirection(0, 1), 0u);
  frames(0.05f);
  d = CharCliGetControlledDirection();
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 1);
}

}  // namespace
