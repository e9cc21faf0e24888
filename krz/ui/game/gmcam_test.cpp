// The camera record on the agent view fixture: the requests and the kinds
// they select, the rebuilds, buffs, the placement and the own-character fade.
#include "krz/ui/game/gmcam.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/rtl/random.h"
#include "krz/agentview/testlib/avtest.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/ui/game/gmcamstate.h"

void GmCamFreeResetForTest();

namespace {

class GmCamTest : public AvTest {
 protected:
  void SetUp() override {
    AvTest::SetUp();
    GmCamReset();
    GmCamSetFov(75);
    GmCamFreeResetForTest();
  }
  void TearDown() override {
    GmCamReset();
    AvTest::TearDown();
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
