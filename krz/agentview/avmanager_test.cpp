// The view manager: the view table, the frame steps, view creation and
// removal, overlay hiding, filters, cinematic mode, culling and the rectangle
// query.
#include <gtest/gtest.h>

#include "engine/agent/agentpriv.h"
#include "engine/gr/grtexture.h"
#include "engine/map/visdata.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/testlib/avtest.h"

namespace {

using IAgentView::VIEW_STATE_OVERLAY_FILTER;
using IAgentView::VIEW_STATE_OVERLAYS_HIDDEN;
using IAgentView::VIEW_STATE_PROXIMITY_FILTER;

using AvManagerTest = AvTest;

TEST_F(AvManagerTest, TheTableTrimsPastTrailingEmptiesOnlyWhenTheLastViewGoes) {
  AvTestView* a = AddView(3, 0, 0);
  AvTestView* b = AddView(9, 100, 0);
  AvTestView* c = AddView(6, 200, 0);
  AvManager& m = AvManagerGet();
  // The count is one past the highest id, so agent 9 makes it 10 whatever the order of adding.
  EXPECT_EQ(m.views.Count(), 10u);
  ManagerRemoveView(c);
  // Agent 6 was not the last slot, so its removal leaves a hole and the count stays.
  EXPECT_EQ(m.views.Count(), 10u);
  ManagerRemoveView(b);
  // Removing 9 trims past the empty slots 8 to 4, including the hole left by 6, and stops at agent
  // 3.
  EXPECT_EQ(m.views.Count(), 4u);
  EXPECT_EQ(ManagerFindAgent(3), a);
  ManagerRemoveView(a);
  EXPECT_EQ(m.views.Count(), 0u);
}

TEST_F(AvManagerTest, AnIdAtTheAgentsLimitGetsNoView) {
  const uint32_t limit = AgentGetIdLimit();
  AddAgent(5, 0, 0);
  auto* view = new AvTestView(5);
  // The id is swapped after construction, so the view is built for a real agent and the range
  // check sees the bad one.
  view->m_agent = limit;  // a bad caller's id
  // The refused view has been deleted by now, so the test neither reads nor frees it.
  EXPECT_FALSE(ManagerAddView(view));
  EXPECT_EQ(AvManagerGet().views.Count(), 0u);
  EXPECT_EQ(Logs().back(), "Agentview: no view for agent " + std::to_string(limit));
}

TEST_F(AvManagerTest, UpdateOfZeroLeavesTheAgentClockAlone) {
  AddView(2, 0, 0);
  const uint32_t before = AgentGetContext()->world[WORLD_LOCAL].timerQueue.time;
  AvUpdate(0);
  EXPECT_EQ(AgentGetContext()->world[WORLD_LOCAL].timerQueue.time, before);
  AvUpdate(0.0166f);
  // 0.0166 seconds is 16.6 milliseconds, which rounds to 17.
  EXPECT_EQ(AgentGetContext()->world[WORLD_LOCAL].timerQueue.time, before + 17);
}

TEST_F(AvManagerTest, ItemOverACharacterViewLogsAndReplacesIt) {
  AddAgent(5, 0, 0);
  AvCreateChar(5, 0x20000001);
  EXPECT_EQ(AvGetAgentType(5), 219u);
  EXPECT_EQ(Notices(), (std::vector<AvTestNotice>{{AV_NOTICE_VIEW_CREATED, "5"}}));
  // Reading the logs empties them, so the later check sees just the lines from the replacement.
  Logs();
  AvCreateItem(5, 1);
  EXPECT_EQ(AvGetAgentType(5), 1024u);
  EXPECT_EQ(Logs(), std::vector<std::string>{"Agentview type 219 replaced by item"});
  // Replacing a view sends no created notice, although the first creation did.
  EXPECT_TRUE(Notices().empty());
  // The item view lives in the other list, so an empty character list shows that the old view was
  // really unlinked.
  EXPECT_TRUE(AvManagerGet().charViews.Empty());
}

TEST_F(AvManagerTest, DestroyWithoutAViewStillSendsTheNotice) {
  // Agent 8 never had a view; its notice must still arrive, ahead of the one for agent 4.
  AvDestroyAgent(8);
  AddView(4, 0, 0);
  AvDestroyAgent(4);
  EXPECT_EQ(AvGetAgentType(4), 0u);
  EXPECT_EQ(Notices(), (std::vector<AvTestNotice>{{AV_NOTICE_VIEW_DESTROYED, "8"},
                                                  {AV_NOTICE_VIEW_DESTROYED, "4"}}));
}

// Runs short scripts of hides and shows and checks the depth, the view's state and the notices. A
// notice is due when the depth passes between 0 and -1, so "sh" sends none and "shh" sends one
// hide.
TEST_F(AvManagerTest, OverlayHidingNests) {
  constexpr uint32_t H = AV_NOTICE_OVERLAY_HIDDEN, S = AV_NOTICE_OVERLAY_SHOWN;
  struct Case {
    const char* script;  // h: hide, s: show
    int32_t depth;
    std::vector<uint32_t> notices;
  } cases[] = {
      {"h", -1, {H}},       {"hh", -2, {H}},   {"hhs", -1, {H}}, {"hhss", 0, {H, S}},
      {"s", 1, {}},         {"sh", 0, {}},     {"shh", -1, {H}}, {"hs", 0, {H, S}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Shutdown and reset remove the last case's view and bring the depth back to 0. They also zero
    // the overlay filter, without which setting mask 1 again would return early.
    AvShutdown();
    AvResetForMap();
    AvTestView* view = AddView(2, 0, 0);
    view->filterBits = 1;
    AvSetOverlayFilter(1);  // the plate shows, so hiding it is told
    // Throws away the notices from the set-up, so those left come from the script.
    Notices();
    for (const char* p = c.script; *p; ++p) (*p == 'h' ? AvHideOverlays : AvShowOverlays)();
    EXPECT_EQ(AvManagerGet().overlayHideDepth, c.depth);
    // A positive depth counts as shown too, as in the case "s".
    EXPECT_EQ(AvOverlaysShown(), c.depth >= 0);
    EXPECT_EQ((view->State() & VIEW_STATE_OVERLAYS_HIDDEN) != 0, c.depth < 0);
    std::vector<uint32_t> ids;
    for (const AvTestNotice& notice : Notices()) ids.push_back(notice.id);
    EXPECT_EQ(ids, c.notices);
  }
}

TEST_F(AvManagerTest, ANewViewWhileHiddenStartsHidden) {
  AvHideOverlays();
  AvTestView* view = AddView(2, 0, 0);
  // ManagerAddView refreshes just the two filter states, so the hidden state must reach a new view
  // by another step of its creation.
  EXPECT_TRUE(view->State() & VIEW_STATE_OVERLAYS_HIDDEN);
  AvShowOverlays();
  EXPECT_FALSE(view->State() & VIEW_STATE_OVERLAYS_HIDDEN);
}

TEST_F(AvManagerTest, FiltersSetTheirStatesAndTheSameMaskTwiceSendsNothing) {
  AvTestView* a = AddView(2, 0, 0);
  AvTestView* b = AddView(3, 0, 0);
  a->filterBits = 0x10;
  b->filterBits = 0x20;
  AvSetOverlayFilter(0x10);
  EXPECT_TRUE(a->State() & VIEW_STATE_OVERLAY_FILTER);
  EXPECT_FALSE(b->State() & VIEW_STATE_OVERLAY_FILTER);
  // One notice, because the mask matches the first view alone and the second view's state did not
  // change.
  ASSERT_EQ(Notices().size(), 1u);
  AvSetOverlayFilter(0x10);
  EXPECT_TRUE(Notices().empty());
  // 0x30 covers both 0x10 and 0x20, so sharing a single bit with the mask is enough.
  AvSetProximityFilter(0x30);
  EXPECT_TRUE(a->State() & VIEW_STATE_PROXIMITY_FILTER);
  EXPECT_TRUE(b->State() & VIEW_STATE_PROXIMITY_FILTER);
  // Mask 0 switches the filter off and clears the state without asking the view.
  AvSetOverlayFilter(0);
  EXPECT_FALSE(a->State() & VIEW_STATE_OVERLAY_FILTER);
  // A view added later takes both filters' states.
  AvTestView* c = AddView(4, 0, 0);
  // The bits are given after the view was added, so the refresh done while adding could not have
  // seen them.
  c->filterBits = 0x20;
  AvRefreshFilterStates(c);
  // The overlay filter is 0 by now, so the proximity state alone may be set.
  EXPECT_EQ(c->State() & (VIEW_STATE_OVERLAY_FILTER | VIEW_STATE_PROXIMITY_FILTER),
            VIEW_STATE_PROXIMITY_FILTER);
}

TEST_F(AvManagerTest, CinematicModeHidesOverlaysAndRestoresTheShadowQuality) {
  // Starts from 2 so that the forced value 1 and the restored value can be told apart.
  AvPrefSet(AV_PREF_SHADOW_QUALITY, 2);
  AvCinematicBegin();
  EXPECT_TRUE(AvIsCinematic());
  EXPECT_FALSE(AvOverlaysShown());
  EXPECT_EQ(AvPrefGet(AV_PREF_SHADOW_QUALITY), 1u);
  AvCinematicEnd();
  EXPECT_FALSE(AvIsCinematic());
  EXPECT_TRUE(AvOverlaysShown());
  EXPECT_EQ(AvPrefGet(AV_PREF_SHADOW_QUALITY), 2u);
}

TEST_F(AvManagerTest, AlertCountAndCameraQueries) {
  EXPECT_FALSE(AvIsAlert());
  AvAlertAdd();
  AvAlertAdd();
  // Two adds and one remove leave a count of 1, so the alert must hold until the second remove.
  AvAlertRemove();
  EXPECT_TRUE(AvIsAlert());
  AvAlertRemove();
  EXPECT_FALSE(AvIsAlert());
  AvSetCamera({0, 0, -300}, {300, 400, -300});
  // The ground offset is 300 by 400 with length 500, which gives 0.6 and 0.8.
  EXPECT_FLOAT_EQ(AvGetCameraGroundDirection()->x, 0.6f);
  EXPECT_FLOAT_EQ(AvGetCameraGroundDirection()->y, 0.8f);
  // From the eye at height value -300, the offsets are 0, 300 and -400, again a length of 500.
  EXPECT_FLOAT_EQ(AvGetCameraDistance({0, 300, -700}), 500.0f);
}

// Every cell of the level's main rows (set 0) and reflection rows (set 1).
void SetVisibility(bool main, bool reflection) {
  for (uint32_t set = 0; set < 2; ++set) {
    uint32_t* end = nullptr;
    uint32_t* first = MapVisGetLevelData(set, AV_PARTITION_VIS_LEVEL, &end);
    // Each bit of the level's words is set or cleared, so visibility no longer depends on which
    // cell a view stands in.
    std::fill(first, end, (set ? reflection : main) ? 0xFFFFFFFFu : 0u);
  }
}

TEST_F(AvManagerTest, ViewsInInvisibleCellsRenderCulled) {
  AvSetCamera({-3000, 0, -500}, {-2000, 0, -500});
  AvTestView* nearView = AddView(2, -2800, 0);
  AvTestView* farView = AddView(3, 3000, 0);  // eight cells away: beyond the radius
  TArray<HandleRec*> models;
  // Started at 9 so that the zeros checked at the end must have been written by AvRender.
  unsigned first = 9, count = 9;
  struct Case {
    bool main, reflection;
    bool nearCulled;
  } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
  for (const Case& c : cases) {
    SetVisibility(c.main, c.reflection);
    nearView->renders.clear();
    farView->renders.clear();
    EXPECT_FALSE(AvRender(0.01f, &models, &first, &count));
    // One set of rows is enough to keep the near view from being culled; it is culled when both
    // are empty.
    EXPECT_EQ(nearView->renders, std::vector<bool>{c.nearCulled});
    // The far view is still rendered once per frame, but as culled, whatever the rows say.
    EXPECT_EQ(farView->renders, std::vector<bool>{true});
    // Read after the render, because each render raises the stamp.
    const uint32_t stamp = AvManagerGet().partition.m_queryStamp;
    EXPECT_EQ(nearView->Stamp(0) == stamp, c.main);
    EXPECT_EQ(nearView->Stamp(1) == stamp, c.reflection);
  }
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, 0u);
  // Clears the visibility data again, which was filled in by the last case.
  SetVisibility(false, false);
  models.Free();
}

TEST_F(AvManagerTest, RectangleQueryListsEachViewOnceAndLeavesTheQueryMark) {
  // Radius 800: the view is tagged in several cells.
  AvTestView* big = AddView(2, 0, 0);
  big->m_bounds[1][0] = 800;
  // The update retags the view with its new radius; before that the partition still holds it by
  // the old one.
  AvUpdate(0.01f);
  AvTestView* small = AddView(3, 1000, 1000);
  // Lies 1600 units from the rectangle's nearer edges, more than two cells of 768, so matching by
  // whole cells does not reach it.
  AvTestView* outside = AddView(4, -2500, -2500);
  big->filterBits = small->filterBits = outside->filterBits = 1;
  // A value the query must leave as it is: listing views once goes through the other mark.
  big->m_entry.queryMark = 1234;
  TArray<uint32_t> agents;
  const float rect[4] = {-900, -900, 1500, 1500};
  AvFindAgentsInRect(rect, 1, &agents);
  EXPECT_EQ(std::vector<uint32_t>(agents.begin(), agents.end()), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(big->m_entry.queryMark, 1234u);
  agents.Clear();
  small->filterBits = 0;
  // The second query must find the big view again, which works because each query raises the stamp
  // and makes the earlier mark stale.
  AvFindAgentsInRect(rect, 1, &agents);
  EXPECT_EQ(std::vector<uint32_t>(agents.begin(), agents.end()), std::vector<uint32_t>{2});
  agents.Free();
}

TEST_F(AvManagerTest, FindAgentsGoesInAgentIdOrder) {
  AddView(7, 0, 0)->filterBits = 1;
  AddView(2, 0, 0)->filterBits = 1;
  AddView(5, 0, 0)->filterBits = 2;
  TArray<uint32_t> agents;
  // Mask 3 matches bits 1 and 2 alike, and the result is sorted by id though the views were added
  // as 7, 2, 5.
  AvFindAgents(3, &agents);
  EXPECT_EQ(std::vector<uint32_t>(agents.begin(), agents.end()), (std::vector<uint32_t>{2, 5, 7}));
  agents.Free();
  EXPECT_TRUE(AvTestAgentFilter(5, 2));
  EXPECT_FALSE(AvTestAgentFilter(5, 1));
  // Agent 6 has no view, and the filter test answers false for it.
  EXPECT_FALSE(AvTestAgentFilter(6, 1));
}

TEST_F(AvManagerTest, FocusAgentNoticeAndObserving) {
  AddView(2, 0, 0);
  AvSetFocusAgent(2);
  EXPECT_EQ(AvGetFocusAgent(), 2u);
  EXPECT_TRUE(AvIsObserving());  // not the local player's own character
  EXPECT_EQ(Notices(), (std::vector<AvTestNotice>{{AV_NOTICE_FOCUS_AGENT, "2"}}));
  // The id 9 is stored all the same; the query reports 0 because the table has no view for it.
  AvSetFocusAgent(9);  // no view: the focus query answers 0
  EXPECT_EQ(AvGetFocusAgent(), 0u);
}

TEST_F(AvManagerTest, LogFormatsIntoItsLine) {
  AvLog(2, u"agent %u at %d", 7u, -3);
  AvReportLogSaved();
  EXPECT_EQ(Logs(), (std::vector<std::string>{"agent 7 at -3", "AgentView log saved to disk"}));
}

TEST_F(AvManagerTest, RenderHandsOutDuplicatesForThisFrameOnly) {
  AvSetCamera({0, -500, -300}, {0, 0, -100});
  AvTestView* view = AddView(2, 0, 0);
  AddAgent(3, 100, 0);
  AvCreateChar(3, 0x20000001);
  // The character pass runs too; without its model it draws nothing.
  IAgentView::AvCharFind(3)->SetModel(nullptr);
  HandleRec* texture = GrTextureCreateBlank(GR_FORMAT_ARGB8888, {4, 4}, 0, 0);
  view->renderModels.push_back(texture);
  TArray<HandleRec*> models;
  unsigned first = 0, count = 0;
  // The null entry pushes the view's model to index 1, which shows that the first output counts
  // from the caller's array.
  models.Add(nullptr);  // the caller's earlier entries stay
  for (uint32_t set = 0; set < 2; ++set) {
    uint32_t* end = nullptr;
    uint32_t* data = MapVisGetLevelData(set, AV_PARTITION_VIS_LEVEL, &end);
    std::fill(data, end, 0xFFFFFFFFu);
  }
  AvRender(0.01f, &models, &first, &count);
  ASSERT_EQ(first, 1u);
  ASSERT_EQ(count, 1u);
  // A different handle proves that the caller got a duplicate and not the view's own.
  EXPECT_NE(models[1], texture);
  // This index counts within the manager's frame array, so it is 0 although the caller's first is
  // 1.
  EXPECT_EQ(view->m_frameModelFirst, 0u);
  EXPECT_EQ(view->m_frameModelCount, 1u);
  // Drops the pointers without closing them, since the manager owns the duplicates and closes them
  // at the next render.
  models.Clear();
  AvRender(0.01f, &models, &first, &count);  // closes the previous duplicate
  EXPECT_EQ(count, 1u);
  view->renderModels.clear();
  // This render also closes the last duplicate, so the test's own handle is the one left to close.
  AvRender(0.01f, &models, &first, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(view->m_frameModelCount, 0u);
  HandleClose(texture);
  models.Free();
  SetVisibility(false, false);
}

TEST_F(AvManagerTest, MapContextWords) {
  SetMap(AV_MAP_OUTPOST, 5);
  EXPECT_EQ(AvMapGetKind(), 0u);
  // After the shutdown the kind reads 2 and the flags 0, not the values of the map that was set.
  AvMapShutdown();
  EXPECT_EQ(AvMapGetKind(), 2u);
  EXPECT_EQ(AvMapGetFlags(), 0u);
}

}  // namespace
