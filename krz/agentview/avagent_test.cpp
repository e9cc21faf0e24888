// The base view: turning, placing on the ground, the distance fade, the state
// bits and their overlay notices, markers, floaters and the picking tests.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/agent/agent.h"
#include "engine/map/testlib/maptestlib.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/testlib/avtest.h"

namespace {

using namespace IAgentView;

using AvViewTest = AvTest;

// The tests put agents into a test world, move or turn them, run a view's Update with a chosen
// time step and compare what the view then reports. Some tables build state up on one view, others
// start afresh for each row. Notices() and Logs() hand over what has been gathered and empty it,
// so a call whose result is dropped clears the way for the next check. The manager flags and the
// hiding of overlays are global, which is why the tests that change them put them back.
constexpr float kPi = 3.14159265358979f;

// The turning rate is the remaining angle times 6.3661976 per second, but at least 5 rad/s, and a
// remainder under a degree is taken in one go. From 3 to -3 the short way leads across pi and is
// 0.2832 rad, which gives 1.8 rad/s, raised to 5, so 0.01 s brings the view to 3.05.
TEST_F(AvViewTest, TurningSnapsWithinADegreeAndOtherwiseTurnsAtTheRate) {
  struct Case {
    float from, to;  // facing angles
    float dt;
    float angle;  // after one update
    uint32_t bits;
  } cases[] = {
      {0, 0.0087f, 0.1f, 0.0087f, VIEW_STATE_TURN_UP},            // under a degree: snaps
      {0, -0.0087f, 0.1f, -0.0087f, VIEW_STATE_TURN_DOWN},
      {0, kPi / 2, 0.01f, kPi / 2 * 6.3661976f * 0.01f, VIEW_STATE_TURN_UP},  // 10 rad/s
      {0, -kPi / 2, 0.01f, -kPi / 2 * 6.3661976f * 0.01f, VIEW_STATE_TURN_DOWN},
      {0, kPi, 0.01f, kPi * 6.3661976f * 0.01f, VIEW_STATE_TURN_UP},  // 180 degrees: 20 rad/s
      {0, 0.0175f, 0.001f, 0.005f, VIEW_STATE_TURN_UP},  // a degree: the 5 rad/s floor
      {0, 0.1f, 0.01f, 0.05f, VIEW_STATE_TURN_UP},       // 0.64 rad/s raised to 5
      {0, 0.1f, 1.0f, 0.1f, VIEW_STATE_TURN_UP},         // the step never passes the target
      {3.0f, -3.0f, 0.01f, 3.0f + 0.05f, VIEW_STATE_TURN_UP},  // across the wrap
      {0, 0, 0.01f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " in " << c.dt);
    AddAgent(2, 0, 0);
    FaceAgent(2, cosf(c.from), std::fabs(sinf(c.from)) < 1e-6f ? 0.0f : sinf(c.from));
    // The view is added once the agent faces the start angle, so that it starts out with that
    // facing. The agent turns to the target afterwards, and that difference is what the single
    // Update works on.
    AvTestView* view = AddView(2, 0, 0);
    // Exact axes (sin(pi) in float is a hair below 0).
    auto snap = [](float v) { return std::fabs(v) < 1e-6f ? 0.0f : v; };
    FaceAgent(2, snap(cosf(c.to)), snap(sinf(c.to)));
    view->Update(c.dt);
    float angle = view->FacingAngle();
    // Angles above pi are brought down by a full turn on both sides, so a view that reports
    // -0.0087 as about 6.2745 still matches.
    if (angle > kPi) angle -= 2 * kPi;
    const float want = c.angle > kPi ? c.angle - 2 * kPi : c.angle;
    EXPECT_NEAR(angle, want, 1e-4f);
    EXPECT_NEAR(view->Facing().x, cosf(want), 1e-4f);
    EXPECT_EQ(view->State() & (VIEW_STATE_TURN_UP | VIEW_STATE_TURN_DOWN), c.bits);
    // The rows reuse agent 2, so the view and then its agent must go before the next row adds them
    // again.
    ManagerRemoveView(view);
    AgentRemoveAll(1);
  }
}

// The first update turns up by about 0.1 rad. The new target lies at about -0.2 rad, so the second
// update turns down and adds its bit without clearing the first. Code that reads the two bits must
// therefore expect to find both set.
TEST_F(AvViewTest, TurningBackKeepsTheOtherBitAndStandingClearsBoth) {
  AvTestView* view = AddView(2, 0, 0);
  FaceAgent(2, 0, 1);
  view->Update(0.01f);
  FaceAgent(2, 1, -0.2f);
  view->Update(0.01f);
  EXPECT_EQ(view->State() & (VIEW_STATE_TURN_UP | VIEW_STATE_TURN_DOWN),
            VIEW_STATE_TURN_UP | VIEW_STATE_TURN_DOWN);
  // Giving the agent the view's own facing leaves no angle to turn, which is the case that clears
  // both bits.
  FaceAgent(2, view->Facing().x, view->Facing().y);
  view->Update(0.01f);
  EXPECT_EQ(view->State() & (VIEW_STATE_TURN_UP | VIEW_STATE_TURN_DOWN), 0u);
}

TEST_F(AvViewTest, ThePositionStandsOnTheGroundAndAViewOnAPlaneRequeriesEveryFrame) {
  unsigned queries = 0;
  // Counting the terrain callbacks shows when the view really asks for the ground and when it
  // reuses the height it has.
  MapTestSetTerrainHeight([&](float, float) {
    ++queries;
    return AV_TEST_GROUND;
  });
  AvTestView* ground = AddView(2, 100, 100);
  PlaceAgent(2, 200, 100);
  ground->Update(0.01f);
  // The view stands one unit above the ground: z grows downwards, so higher means a smaller z.
  EXPECT_EQ(ground->Position().z, AV_TEST_GROUND - 1);
  const unsigned afterMove = queries;
  EXPECT_GT(afterMove, 0u);
  // Standing on plane 0: no more queries.
  ground->Update(0.01f);
  ground->Update(0.01f);
  EXPECT_EQ(queries, afterMove);
  // Standing on plane 1 (no prop holds it, so the query fails): every frame.
  AvTestView* raised = AddView(3, 300, 300);
  PlaceAgent(3, 300, 300, 1);
  raised->Update(0.01f);
  EXPECT_TRUE(raised->State() & VIEW_STATE_ALTITUDE_FAILED);
  const unsigned before = queries;
  raised->Update(0.01f);
  raised->Update(0.01f);
  // Two updates add exactly two queries, one per frame, because a failed altitude is not kept for
  // the next frame.
  EXPECT_EQ(queries, before + 2);
}

// The opacity falls evenly from 4750 to 5000 units. At 4875 half is left, 127 of 255 or 100 of a
// base of 200. The cinematic flag replaces the base by 255 unless the view keeps its opacity, so a
// base of 100 gives 255 near the camera, or 100 with the keep bit.
TEST_F(AvViewTest, FadeWithTheCameraDistance) {
  AvTestView* view = AddView(2, 0, 0);
  view->Update(0.01f);
  const Vec3 p = view->Position();
  struct Case {
    float distance;
    uint8_t base;
    bool cinematic, keep;
    uint8_t opacity;
  } cases[] = {
      {100, 255, false, false, 255},  {4750, 255, false, false, 255},
      {4875, 255, false, false, 127}, {4875, 200, false, false, 100},
      {4999, 200, false, false, 1},   {5001, 200, false, false, 0},
      {100, 100, true, false, 255},   {100, 100, true, true, 100},
      {4875, 100, true, false, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    // The camera is moved along x from the view's own position, so the offset is the distance
    // itself.
    AvSetCamera({p.x + c.distance, p.y, p.z}, {p.x, p.y, p.z});
    view->SetBaseOpacity(c.base);
    view->SetKeepOpacity(c.keep);
    if (c.cinematic) AvManagerGet().flags |= AV_MANAGER_CINEMATIC;
    else AvManagerGet().flags &= ~AV_MANAGER_CINEMATIC;
    view->UpdateFade();
    EXPECT_EQ(view->CurrentOpacity(), c.opacity);
  }
  AvManagerGet().flags = 0;
}

// The steps build on each other: one view carries its state from row to row, so a row's notices
// depend on the rows before it and the order must stay. Highlighting moves the fifth field from -6
// to -4. When the highlight goes while the target bit is still set, the field becomes -5, and it
// returns to -6 once that bit is cleared too.
TEST_F(AvViewTest, StateChangesSendTheOverlayNotices) {
  const std::string shown = "2 1 1 plate -6 4278255360 9 0 null 0 0";
  struct Step {
    uint32_t mask;
    bool on;
    std::vector<AvTestNotice> notices;
  } steps[] = {
      {VIEW_STATE_SECONDARY, false, {}},  // clearing a bit that is not set
      {VIEW_STATE_OVERLAY_FILTER, true, {{AV_NOTICE_OVERLAY_SHOWN, shown}}},
      {VIEW_STATE_OVERLAY_FILTER, true, {}},
      {VIEW_STATE_HIGHLIGHTED,
       true,
       {{AV_NOTICE_OVERLAY_CHANGED, "2 1 1 plate -4 4278255360 9 256 line 4294967295 4"}}},
      {VIEW_STATE_TARGETED, true, {}},  // the highlight's style wins
      {VIEW_STATE_HIGHLIGHTED,
       false,
       {{AV_NOTICE_OVERLAY_CHANGED, "2 1 1 plate -5 4278255360 9 0 null 0 0"}}},
      {VIEW_STATE_TARGETED, false, {{AV_NOTICE_OVERLAY_CHANGED, shown}}},
      {VIEW_STATE_OVERLAY_FILTER, false, {{AV_NOTICE_OVERLAY_HIDDEN, "2"}}},
      // Proximity only: not prominent, in the proximity colour.
      {VIEW_STATE_PROXIMITY_FILTER, true, {}},
      {VIEW_STATE_NEAR_FOCUS,
       true,
       {{AV_NOTICE_OVERLAY_SHOWN, "2 0 0 plate -6 4278190335 9 0 null 0 0"}}},
      {VIEW_STATE_PLATE_SUPPRESSED, true, {{AV_NOTICE_OVERLAY_HIDDEN, "2"}}},
      {VIEW_STATE_PLATE_SUPPRESSED, false,
       {{AV_NOTICE_OVERLAY_SHOWN, "2 0 0 plate -6 4278190335 9 0 null 0 0"}}},
      {VIEW_STATE_OVERLAY_FILTER, true, {{AV_NOTICE_OVERLAY_CHANGED, shown}}},
      {VIEW_STATE_OVERLAYS_HIDDEN, true, {{AV_NOTICE_OVERLAY_HIDDEN, "2"}}},
  };
  AvTestView* view = AddView(2, 0, 0);
  // Drops what adding the view has sent, so that the first step starts from an empty list.
  Notices();
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << step.mask << " " << step.on);
    view->SetState(step.mask, step.on);
    // The whole list is compared, so a surplus notice fails the step just as a missing one does.
    EXPECT_EQ(Notices(), step.notices);
  }
}

TEST_F(AvViewTest, AViewWithoutAPlateSendsOnlyTheHiddenNotice) {
  AvTestView* view = AddView(2, 0, 0);
  // Without a plate text there is nothing to show, so the shown notice is left out. The hidden
  // notice carries just the agent and is sent all the same.
  view->plate.text = nullptr;
  view->SetState(VIEW_STATE_OVERLAY_FILTER, true);
  EXPECT_TRUE(Notices().empty());
  view->SetState(VIEW_STATE_OVERLAY_FILTER, false);
  EXPECT_EQ(Notices(), (std::vector<AvTestNotice>{{AV_NOTICE_OVERLAY_HIDDEN, "2"}}));
}

TEST_F(AvViewTest, TheSharedViewOfAgentZeroReadsNothing) {
  // Overlays are hidden first so that a state bit taken over from that setting would show up in
  // the view's state.
  AvHideOverlays();
  AvTestView view(0, VIEW_TYPE_CHAR);
  EXPECT_EQ(view.State(), 0u);
  EXPECT_EQ(view.Facing().x, 1.0f);
  EXPECT_EQ(view.CurrentOpacity(), 255);
  AvShowOverlays();
}

// The limits are inclusive at 5000 units and exclude an opacity of 1: distance 5000 with a base of
// 2 still sends, while 5001 units, a base of 1 or hidden overlays each suppress all three kinds of
// floater.
TEST_F(AvViewTest, FloatersNeedShownOverlaysNearnessAndOpacity) {
  AvTestView* view = AddView(2, 0, 0);
  view->Update(0.01f);
  const Vec3 p = view->Position();
  struct Case {
    float distance;
    uint8_t base;
    bool hidden;
    bool sent;
  } cases[] = {{100, 255, false, true},  {5000, 2, false, true}, {5001, 255, false, false},
               {100, 1, false, false},   {100, 255, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    AvSetCamera({p.x + c.distance, p.y, p.z}, p);
    view->SetBaseOpacity(c.base);
    if (c.hidden) AvHideOverlays();
    Notices();
    view->FloatText(1, u"hit", 0xFF00FF00u, 4, 5);
    view->FloatNumber(-12, 7, 1);
    view->FloatMessage(u"msg", 3, 4, 5);
    const auto notices = Notices();
    if (c.sent) {
      // The number floater has no text and sends its source 7 and value -12 in the last two
      // fields. The message floater sends its last argument, 5, as the second field.
      EXPECT_EQ(notices,
                (std::vector<AvTestNotice>{
                    {AV_NOTICE_FLOAT_TEXT, "2 1 hit 4278255360 4 5 0 0 0 0"},
                    {AV_NOTICE_FLOAT_NUMBER, "2 1 null 0 0 0 0 0 7 -12"},
                    {AV_NOTICE_FLOAT_MESSAGE, "2 5 msg 3 4 0 0 0 0 0"}}));
    } else {
      EXPECT_TRUE(notices.empty());
    }
    if (c.hidden) AvShowOverlays();
  }
}

TEST_F(AvViewTest, SkillFloatersNameTheSkillAndAnUnknownSkillIsLoggedOncePerId) {
  AvTestView* view = AddView(2, 0, 0);
  view->Update(0.01f);
  AvSetCamera({0, 0, -500}, view->Position());
  Notices();
  Logs();
  view->FloatSkill(12, 30, 7, 1);
  // The style changes one field of the notice, the one after the skill id, from 1 to 2.
  AvSetSkillFloaterStyle(1);
  view->FloatSkill(12, 30, 7, 1);
  auto notices = Notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].id, AV_NOTICE_FLOAT_NUMBER);
  const std::string tail = " 0 7 0 12 1 7 30";
  // Comparing the tail alone leaves the fields before it open.
  EXPECT_EQ(notices[0].fields.substr(notices[0].fields.size() - tail.size()), tail);
  EXPECT_EQ(notices[1].fields.substr(notices[1].fields.size() - tail.size()),
            " 0 7 0 12 2 7 30");
  // The repeated id 3433 is logged once, 70000 gets its own line, and neither sends a notice.
  view->FloatSkill(3433, 1, 7, 1);
  view->FloatSkill(3433, 1, 7, 1);
  view->FloatSkill(70000, 1, 7, 1);
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(Logs(), (std::vector<std::string>{"Agentview: floater of unknown skill 3433",
                                              "Agentview: floater of unknown skill 70000"}));
}

TEST_F(AvViewTest, AVerticalRayHasNoGroundPart) {
  AvTestView* view = AddView(2, 10, 0);
  PlaceAgent(2, 0, 0);
  view->Update(0.01f);
  const Vec3 down = {0, 0, 1};
  float distance = 5000;
  // A ray straight down has no horizontal part to measure along, so both tests must refuse it and
  // the distance must keep its 5000.
  EXPECT_FALSE(view->HoverTest({0, 0, -1000}, down, 5000, 0.025f));
  EXPECT_FALSE(view->Pick({0, 0, -1000}, down, &distance));
  EXPECT_EQ(distance, 5000.0f);
  // A slanted ray through the body hits the cylinder.
  const Vec3 slant = {0.6f, 0, 0.8f};
  EXPECT_TRUE(view->Pick({-600, 0, -950}, slant, &distance));
  EXPECT_TRUE(view->HoverTest({-600, 0, -950}, slant, 5000, 0.025f));
}

// The test body has a radius of 50 and a height of 100. A level ray from x = -1000 meets it after
// 1000 - 50 = 950 units, and one passing 60 units beside the axis misses.
TEST_F(AvViewTest, CylinderPick) {
  AvTestView* view = AddView(2, 10, 0);
  PlaceAgent(2, 0, 0);
  view->Update(0.01f);
  ASSERT_EQ(view->Position().z, AV_TEST_GROUND - 1);
  const float z = AV_TEST_GROUND - 1;  // feet; the head at z - 100
  struct Case {
    Vec3 origin, direction;
    float reach;
    bool hit;
    float distance;
  } cases[] = {
      {{-1000, 0, z - 50}, {1, 0, 0}, 5000, true, 950},
      {{-1000, 0, z - 50}, {1, 0, 0}, 900, false, 900},     // beyond the reach
      {{-1000, 60, z - 50}, {1, 0, 0}, 5000, false, 5000},  // beside the radius
      {{-1000, 0, z - 150}, {1, 0, 0}, 5000, false, 5000},  // above the head
      {{-1000, 0, z + 10}, {1, 0, 0}, 5000, false, 5000},   // below the feet
      {{1000, 0, z - 50}, {-1, 0, 0}, 5000, true, 950},
  };
  for (const Case& c : cases) {
    // The distance goes in as the reach and comes out as the hit. On a miss it must come back
    // unchanged, so the rows expect the reach again.
    float distance = c.reach;
    EXPECT_EQ(view->Pick(c.origin, c.direction, &distance), c.hit);
    EXPECT_NEAR(distance, c.distance, 1e-2f);
  }
  // An invisible view cannot be picked, even by the ray that hit it in the first row.
  view->m_currentOpacity = 0;
  float distance = 5000;
  EXPECT_FALSE(view->Pick(cases[0].origin, cases[0].direction, &distance));
}

TEST_F(AvViewTest, TargetingShowsTheMarkerRingOnlyWhileOverlaysAreShown) {
  AvTestView* view = AddView(2, 0, 0);
  view->SetHighlighted(true);
  EXPECT_NE(view->Marker(), nullptr);
  view->SetTargeted(true);
  EXPECT_NE(view->Marker(), nullptr);
  view->SetTargeted(false);
  EXPECT_NE(view->Marker(), nullptr);  // still highlighted
  view->SetHighlighted(false);
  EXPECT_EQ(view->Marker(), nullptr);
  AvHideOverlays();
  // While overlays are hidden the target bit is still recorded, but no marker is created for it.
  view->SetTargeted(true);
  EXPECT_EQ(view->Marker(), nullptr);
  EXPECT_TRUE(view->State() & VIEW_STATE_TARGETED);
  view->SetTargeted(false);
  AvShowOverlays();
}

}  // namespace
