// Target selection: the set-targets rules with their marks, requests and
// notices; the automatic evaluation by facing and by distance; the target
// cycle; the remembered manual target; the guards on server-chosen ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avselect.h"
#include "krz/agentview/testlib/avtest.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclimap.h"
#include "krz/char/testlib/charwire.h"

namespace {

using namespace IAgentView;

// The two automatic masks share the bits 0x1F800, so a view given one of them also overlaps the
// other. Neither contains bit 0, the cycle's mask, which keeps cycle candidates apart from the
// automatic ones.
constexpr uint32_t kNearestMask = 0x301FE80;
constexpr uint32_t kFacingMask = 0x1F808;
constexpr uint32_t kCycleMask = 0x1;
constexpr uint32_t kHostileToken = 5;

// Fixture that captures outgoing requests next to the notices and logs of AvTest. The helpers
// drain what they read, so a test calls them once to discard what its setup caused and again to
// see the effect of the step under test.
class AvSelectTest : public AvTest {
 protected:
  void SetUp() override {
    AvTest::SetUp();
    // The wire is set up after the base fixture and deleted before the base is torn down, so it
    // never outlives what AvTest prepared.
    m_wire = new CharWire;
  }
  void TearDown() override {
    delete m_wire;
    AvTest::TearDown();
  }
  // The message-191 requests sent since the last call: "agent value".
  std::vector<std::string> Sent191() {
    // A request is 10 bytes, low byte first: a 16-bit id, the agent and a value. The bytes BF 00,
    // 03 00 00 00, 02 00 00 00 come out as "3 2".
    std::vector<std::string> out;
    const std::vector<uint8_t> bytes = m_wire->Take();
    auto u32 = [&](size_t at) {
      return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
             uint32_t(bytes[at + 3]) << 24;
    };
    // The fixed step relies on nothing but message 191 being sent: another id fails the
    // expectation, and another length would shift every later read. A tail shorter than 10 bytes
    // is dropped.
    for (size_t at = 0; at + 10 <= bytes.size(); at += 10) {
      EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, 191);
      out.push_back(std::to_string(u32(at + 2)) + " " + std::to_string(u32(at + 6)));
    }
    return out;
  }
  // The targets notices since the last call.
  std::vector<std::string> Targets() {
    std::vector<std::string> out;
    // Notices of other kinds are taken from the queue here too and lost, so a test that needs both
    // kinds must call Notices itself.
    for (const AvTestNotice& notice : Notices())
      if (notice.id == AV_NOTICE_TARGETS) out.push_back(notice.fields);
    return out;
  }
  // A character view (hostile with the hostile team token).
  CView* AddChar(uint32_t agent, float x, float y, bool hostile) {
    AddAgent(agent, x, y, hostile ? kHostileToken : 0);
    // Selection treats characters differently from the plain views AddView makes: hostility
    // decides the secondary mark, and a manual target is remembered.
    AvCreateChar(agent, 0x20000001);
    return ManagerFindAgent(agent);
  }
  // An agent without a view also gives 0, so expecting 0 does not prove that the view exists.
  static uint32_t Marks(uint32_t agent) {
    CView* view = ManagerFindAgent(agent);
    return view ? view->State() & (VIEW_STATE_TARGETED | VIEW_STATE_SECONDARY) : 0;
  }
  CharWire* m_wire = nullptr;
};

// A targets notice reads as three pairs of agent and changed flag: effective, automatic, manual.
// "3 1 2 0 3 1" says that 3 became effective, 2 stayed automatic and 3 became manual. The value of
// a request matches the agent holding the secondary mark: "3 2" while 2 keeps it, "4 0" when a
// hostile manual target leaves none.
TEST_F(AvSelectTest, SetTargetsMarksTheEffectiveTargetAndTheSecondaryMark) {
  constexpr uint32_t T = VIEW_STATE_TARGETED, S = VIEW_STATE_SECONDARY;
  struct Case {
    const char* name;
    uint32_t manual;  // 0, 3 plain, 4 hostile character, 5 friendly character
    uint32_t autoMarks, manualMarks;
    std::vector<std::string> sent, notices;
  } cases[] = {
      {"auto only", 0, T, 0, {}, {}},
      {"plain manual", 3, S, T, {"3 2"}, {"3 1 2 0 3 1"}},
      {"hostile manual", 4, 0, T, {"4 0"}, {"4 1 2 0 4 1"}},
      {"friendly manual", 5, S, T, {"5 2"}, {"5 1 2 0 5 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Targets are module state and would carry over from the previous case, so each case starts
    // from a shutdown and a map reset.
    AvShutdown();
    AvResetForMap();
    AvSetFocusPoint({0, 0, 0});
    AddView(2, 50, 0)->filterBits = kNearestMask;
    // Agents 3 to 5 stand at 1000 and beyond, outside the nearest mode's range of 200, so 2 stays
    // the automatic target throughout.
    AddView(3, 1000, 0);
    AddChar(4, 1100, 0, true);
    AddChar(5, 1200, 0, false);
    ASSERT_EQ(CharCliAgentGetAllegiance(4), 3u);
    ASSERT_NE(CharCliAgentGetAllegiance(5), 3u);
    Notices();
    Sent191();
    AvSelectEnableNearestAuto(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
    EXPECT_EQ(Sent191(), std::vector<std::string>{"2 0"});
    EXPECT_EQ(Targets(), std::vector<std::string>{"2 1 2 1 0 0"});
    if (c.manual) AvSelectSetTarget(c.manual);
    EXPECT_EQ(Marks(2), c.autoMarks);
    if (c.manual) {
      EXPECT_EQ(Marks(c.manual), c.manualMarks);
    }
    EXPECT_EQ(AvSelectGetTarget(), c.manual ? c.manual : 2u);
    EXPECT_EQ(Sent191(), c.sent);
    EXPECT_EQ(Targets(), c.notices);
    // Clearing the manual target moves the mark back to the automatic one.
    if (c.manual) {
      AvSelectSetTarget(0);
      EXPECT_EQ(Marks(2), T);
      EXPECT_EQ(Marks(c.manual), 0u);
      EXPECT_EQ(Targets(), std::vector<std::string>{"2 1 2 0 0 1"});
      EXPECT_EQ(Sent191(), std::vector<std::string>{"2 0"});
    }
    // The same targets again change nothing.
    AvSelectSetTarget(0);
    EXPECT_TRUE(Targets().empty());
    EXPECT_TRUE(Sent191().empty());
  }
}

// The queues are drained after the valid choice of 3, so whatever is found at the end was caused
// by id 77 alone.
TEST_F(AvSelectTest, AServerChosenTargetWithoutAViewChangesNothing) {
  AddView(3, 0, 0);
  AvSelectSetTarget(3);
  Notices();
  Sent191();
  Logs();
  AvSelectSetTarget(77);
  EXPECT_EQ(AvSelectGetManualTarget(), 3u);
  EXPECT_TRUE(Notices().empty());
  EXPECT_TRUE(Sent191().empty());
  EXPECT_EQ(Logs(), std::vector<std::string>{"Agentview: target 77 has no view"});
}

TEST_F(AvSelectTest, NothingChangesWhileOverlaysAreHiddenAndTheManualTargetComesBack) {
  AddView(3, 0, 0);
  AvSelectSetTarget(3);
  AvHideOverlays();
  EXPECT_EQ(AvSelectGetManualTarget(), 0u);
  EXPECT_EQ(Marks(3), 0u);
  AddView(4, 0, 0);
  // A choice made while hidden is dropped, not queued: showing the overlays brings back 3, the
  // target from before hiding, and not 4.
  AvSelectSetTarget(4);
  EXPECT_EQ(AvSelectGetManualTarget(), 0u);
  AvShowOverlays();
  EXPECT_EQ(AvSelectGetManualTarget(), 3u);
  EXPECT_EQ(Marks(3), VIEW_STATE_TARGETED);
}

// ((1 - (1 - near)^2) * 0.2 + near + (far - near) * r) / 1.2 at ground
// distance h straight ahead (r = 1).
float FacingScore(float h) {
  // From 168 on the near part is 0 and only far / 1.2 remains. At 1000 that is 0.92 / 1.2, about
  // 0.767.
  const float nearScore = std::max(0.0f, (168 - h) / 168);
  const float farScore = std::max(0.0f, (12499.997f - h) / 12499.997f);
  return ((1 - (1 - nearScore) * (1 - nearScore)) * 0.2f + nearScore + (farScore - nearScore)) /
         1.2f;
}

// The challenger's lead is 11549.997 / 11499.997, about 1.0043. The held target's bonus is 10 % *
// (1 - t / 0.2): after 0.19 s the factor is 1.005 and 2 stays, after 0.199 s it is 1.0005 and 3
// wins.
TEST_F(AvSelectTest, AFacingChallengerMustBeatTheHoldBonusThatFadesOverAFifthOfASecond) {
  ASSERT_GT(FacingScore(950) / FacingScore(1000), 1.0025f);
  ASSERT_LT(FacingScore(950) / FacingScore(1000), 1.01f);
  AvSetCamera({-100, 0, -500}, {0, 0, -500});
  AvSetFocusPoint({0, 0, 0});
  // Only 2 passes the filter at first, so it becomes the held target although 3 is closer. The
  // challenger gets its bits later.
  AddView(2, 1000, 0)->filterBits = kFacingMask;
  AvTestView* challenger = AddView(3, 950, 0);
  AddView(4, -500, 0)->filterBits = kFacingMask;  // behind: scores far only
  AvSelectEnableFacingAuto(true);
  EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
  challenger->filterBits = kFacingMask;
  AvSelectEnableNearestAuto(true);  // a mode change evaluates at once: bonus 10 %
  EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
  AvSelectUpdate(0.19f);  // evaluates (the first frame): bonus 0.5 %
  EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
  AvSelectUpdate(0.005f);  // no evaluation on this frame
  AvSelectUpdate(0.004f);  // bonus 0.05 %
  EXPECT_EQ(AvSelectGetAutoTarget(), 3u);
}

TEST_F(AvSelectTest, TheNearestModeTakesTheFirstOfEqualsWithin200) {
  AvSetFocusPoint({0, 0, 0});
  AddView(3, 100, 0)->filterBits = kNearestMask;
  // Agent 2 wins the tie at distance 100 although it was added after 3, so creation order does not
  // decide.
  AddView(2, -100, 0)->filterBits = kNearestMask;
  AddView(5, 0, 201)->filterBits = kNearestMask;
  AvSelectEnableNearestAuto(true);
  EXPECT_EQ(AvSelectGetAutoTarget(), 2u);
  ManagerRemoveView(ManagerFindAgent(2));
  // Removal clears the automatic target at once, but a replacement appears only with the next
  // evaluation.
  EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
  AvSelectUpdate(0.01f);
  EXPECT_EQ(AvSelectGetAutoTarget(), 3u);
  ManagerRemoveView(ManagerFindAgent(3));
  // Evaluation runs every other frame, so two updates are needed to be sure that one of them
  // looked at agent 5.
  AvSelectUpdate(0.01f);
  AvSelectUpdate(0.01f);
  EXPECT_EQ(AvSelectGetAutoTarget(), 0u);  // 201 is too far
}

// The expectation excludes only AV_MAP_OUTPOST: the target also returns on AV_MAP_NONE.
TEST_F(AvSelectTest, AManualCharacterTargetComesBackWithItsViewOnGameMapsOnly) {
  for (uint32_t kind : {AV_MAP_OUTPOST, AV_MAP_GAME, AV_MAP_NONE}) {
    SCOPED_TRACE(kind);
    AvShutdown();
    SetMap(kind);
    AvResetForMap();
    AddChar(7, 100, 0, false);
    AddView(8, 200, 0);
    AvSelectSetTarget(7);
    AvDestroyAgent(7);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    AvCreateChar(7, 0x20000001);
    EXPECT_EQ(AvSelectGetManualTarget(), kind == AV_MAP_OUTPOST ? 0u : 7u);
    // A plain view is not remembered.
    AvSelectSetTarget(8);
    AvDestroyAgent(8);
    AvCreateItem(8, 1);
    // Reported by hand, so the check does not depend on whether AvCreateItem announces the agent
    // itself.
    AvSelectAgentAdded(8);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
  }
}

TEST_F(AvSelectTest, HoverHighlightsAndFollowsTheView) {
  AvTestView* a = AddView(2, 0, 0);
  AvTestView* b = AddView(3, 0, 0);
  AvSelectSetHover(2);
  EXPECT_TRUE(a->State() & VIEW_STATE_HIGHLIGHTED);
  AvSelectSetHover(3);
  EXPECT_FALSE(a->State() & VIEW_STATE_HIGHLIGHTED);
  EXPECT_TRUE(b->State() & VIEW_STATE_HIGHLIGHTED);
  // The hover is dropped together with the view, without a call to AvSelectSetHover.
  ManagerRemoveView(b);
  EXPECT_EQ(AvSelectGetHover(), 0u);
}

// The unknown marker must leave the focus on agent 2. Once the character client has marker 9, the
// same call replaces the agent focus, and the focus height is that of the test ground.
TEST_F(AvSelectTest, AFocusMarkerTheCharacterClientLacksChangesNothing) {
  AddView(2, 0, 0);
  AvSetFocusAgent(2);
  Notices();
  Logs();
  AvSetFocusMarker(9);
  EXPECT_EQ(AvGetFocusAgent(), 2u);
  EXPECT_TRUE(Notices().empty());
  EXPECT_EQ(Logs(), std::vector<std::string>{"Agentview: focus marker 9 unknown"});
  CharCliMapMarkerSet(9, {300, 400, 0, 6}, 1, 2, 3, nullptr);
  AvSetFocusMarker(9);
  EXPECT_EQ(AvGetFocusAgent(), 0u);
  EXPECT_EQ(AvGetFocusMarker(), 9u);
  EXPECT_TRUE(AvIsObserving());
  EXPECT_EQ(AvGetFocusPoint()->z, AV_TEST_GROUND);
  EXPECT_EQ(Notices(), (std::vector<AvTestNotice>{{AV_NOTICE_FOCUS_MARKER, "9 300 400 0 6"}}));
}

// ------------------------------------------------------------------ target cycle

class AvCycleTest : public AvSelectTest {
 protected:
  void SetUp() override {
    AvSelectTest::SetUp();
    // The focus character at the origin facing +x; it is no candidate.
    AddView(1, 0, 0);
    AvSetFocusAgent(1);
  }
  // Returns the view so that a test can add a filter penalty to it.
  AvTestView* Candidate(uint32_t agent, float x, float y) {
    AvTestView* view = AddView(agent, x, y);
    view->filterBits = kCycleMask;
    return view;
  }
};

TEST_F(AvCycleTest, NextVisitsByScoreThenRestartsAtTheOldestAndPreviousMirrorsIt) {
  // Scores: 10 300; 11 and 12 tie at 362.4 (the later id goes first); 13 600;
  // 14 behind with a filter penalty of 6 (4500 more) never qualifies.
  Candidate(10, 300, 0);
  Candidate(11, 300, 200);
  Candidate(12, 300, -200);
  Candidate(13, 600, 0);
  Candidate(14, -300, 0)->penalty = 6;
  std::vector<uint32_t> next;
  for (int n = 0; n < 6; ++n) next.push_back(AvTargetNext(kCycleMask));
  EXPECT_EQ(next, (std::vector<uint32_t>{10, 12, 11, 13, 10, 12}));
  EXPECT_EQ(AvSelectGetManualTarget(), 12u);
  // Clearing also forgets the visited views: Previous then starts at the far end with 13 instead
  // of stepping back from 12.
  AvTargetClear();
  EXPECT_EQ(AvSelectGetManualTarget(), 0u);
  std::vector<uint32_t> previous;
  // Not a plain reversal of Next: of the tied pair, 12 comes before 11 in both directions.
  for (int n = 0; n < 6; ++n) previous.push_back(AvTargetPrevious(kCycleMask));
  EXPECT_EQ(previous, (std::vector<uint32_t>{13, 12, 11, 10, 13, 12}));
  // Nearest always starts over.
  EXPECT_EQ(AvTargetNearest(kCycleMask), 10u);
  EXPECT_EQ(AvTargetNext(kCycleMask), 12u);
}

// Agent 99 has no view, so there is no position to score from, and even a valid candidate is not
// returned.
TEST_F(AvCycleTest, WithoutAFocusViewTheCycleFindsNothing) {
  Candidate(10, 300, 0);
  AvSetFocusAgent(99);
  EXPECT_EQ(AvTargetNext(kCycleMask), 0u);
  EXPECT_EQ(AvTargetNearest(kCycleMask), 0u);
}

TEST_F(AvCycleTest, RemovalMovesTheCurrentViewAlongTheVisitedList) {
  Candidate(10, 300, 0);
  Candidate(12, 300, -200);
  Candidate(13, 600, 0);
  // Three calls put 10, 12 and 13 on the visited list in that order. Each removal below hits the
  // view the cycle stands on at that moment.
  EXPECT_EQ(AvTargetNext(kCycleMask), 10u);
  EXPECT_EQ(AvTargetNext(kCycleMask), 12u);
  EXPECT_EQ(AvTargetNext(kCycleMask), 13u);
  AvTargetPrevious(kCycleMask);  // back to 12
  AvDestroyAgent(12);             // current moves on to 13
  EXPECT_EQ(AvTargetPrevious(kCycleMask), 10u);
  AvDestroyAgent(10);  // no successor scores but 13: it takes over
  EXPECT_EQ(AvTargetNext(kCycleMask), 13u);
  AvDestroyAgent(13);
  EXPECT_EQ(AvTargetNext(kCycleMask), 0u);
}

TEST_F(AvCycleTest, RightAndLeftGoByScreenPositionAndWrapAround) {
  // The transforms are global, so they are reset here and again at the end to keep this camera out
  // of other tests.
  GrTransformResetForTest();
  GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 10000, 1, GR_PERSPECTIVE_HORIZONTAL);
  GrTransformLookAt(GR_TRANSFORM_VIEW, {-500, 0, -300}, {300, 0, -100}, {0, 0, -1});
  const uint32_t agents[4] = {10, 11, 12, 13};
  const float ys[4] = {-150, -50, 60, 170};
  for (unsigned n = 0; n < 4; ++n) Candidate(agents[n], 400, ys[n]);
  // The candidates from the leftmost on screen.
  std::vector<std::pair<float, uint32_t>> order;
  // The expected order is computed from the projection, so the test does not assume on which side
  // of the screen positive y falls. The two assertions ensure that each candidate is in front of
  // the camera and within its width.
  for (uint32_t agent : agents) {
    Vec3 p = ManagerFindAgent(agent)->Position();
    GrTransformPoints(1, 0, 1, &p);
    GrTransformPoints(0, 0, 1, &p);
    ASSERT_GT(p.z, 0);
    ASSERT_LE(std::fabs(p.x / p.z), 1.0f);
    order.push_back({p.x / p.z, agent});
  }
  std::sort(order.begin(), order.end());
  std::vector<uint32_t> byX;
  for (auto& entry : order) byX.push_back(entry.second);
  // From nothing (x 0) Right takes the nearest right of the centre.
  unsigned firstRight = 0;
  while (firstRight < 4 && order[firstRight].first <= 0) ++firstRight;
  ASSERT_LT(firstRight, 4u);
  std::vector<uint32_t> right;
  for (unsigned n = 0; n < 5; ++n) right.push_back(AvTargetRight(kCycleMask));
  std::vector<uint32_t> want;
  // Two candidates lie on each side of the centre, so firstRight is 2 and the five calls give
  // byX[2], [3], [0], [1], [2].
  for (unsigned n = firstRight; n < 4; ++n) want.push_back(byX[n]);
  for (unsigned n = 0; want.size() < 5; ++n) want.push_back(byX[n]);  // wraps to the leftmost
  EXPECT_EQ(right, want);
  const uint32_t current = right.back();
  const auto at = std::find(byX.begin(), byX.end(), current) - byX.begin();
  // Left from byX[2] gives byX[1]. The other branch covers the wrap from the leftmost to the
  // rightmost.
  EXPECT_EQ(AvTargetLeft(kCycleMask), at > 0 ? byX[at - 1] : byX[3]);
  // Alone on screen: the current target stays.
  for (uint32_t agent : agents)
    if (agent != byX[0]) AvDestroyAgent(agent);
  // The view Left has just chosen, byX[1], is gone too, so the first call must find the one that
  // remains and the second must return it again rather than 0.
  EXPECT_EQ(AvTargetLeft(kCycleMask), byX[0]);
  EXPECT_EQ(AvTargetRight(kCycleMask), byX[0]);
  GrTransformResetForTest();
}

}  // namespace
