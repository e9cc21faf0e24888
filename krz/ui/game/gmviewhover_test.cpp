// The game view's hover pick on the agent view fixture: an agent under the
// cursor becomes the hover agent on every fourth rendered frame only, and
// the cursor art changes only with the picked view type.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/frame/frame.h"
#include "engine/frame/frcursor.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/map/visdata.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avselect.h"
#include "krz/agentview/testlib/avtest.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewrender.h"

namespace {

uintptr_t ViewProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class GmViewHoverTest : public AvTest {
 protected:
  void SetUp() override {
    AvTest::SetUp();
    GrTransformResetForTest();
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 10000, 1, GR_PERSPECTIVE_VERTICAL);
    for (uint32_t set = 0; set < 2; ++set) {
      uint32_t* end = nullptr;
      uint32_t* first = MapVisGetLevelData(set, AV_PARTITION_VIS_LEVEL, &end);
      std::fill(first, end, set ? 0u : 0xFFFFFFFFu);
    }
    GmViewRenderResetForTest();
    m_saved = GmViewGetState();
    m_view = FrameCreate(0, 0, 0, ViewProc, 0, u"View");
    GmViewState& state = GmViewGetState();
    state.flags = GMVIEW_STATE_CURSOR_INSIDE;
    state.observing = false;
    state.hoverPoint = {0, 0};
    state.eye = {0, -2000, -150};
    state.target = {0, 0, -150};
  }
  void TearDown() override {
    if (FrameIsValid(m_view)) FrameDestroy(m_view);
    GmViewGetState() = m_saved;
    GmViewRenderResetForTest();
    for (uint32_t set = 0; set < 2; ++set) {
      uint32_t* end = nullptr;
      uint32_t* first = MapVisGetLevelData(set, AV_PARTITION_VIS_LEVEL, &end);
      std::fill(first, end, 0u);
    }
    AvTest::TearDown();
    GrTransformResetForTest();
  }
  // One rendered frame with the camera on the stored placement.
  void Frame() {
    const GmViewState& state = GmViewGetState();
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, state.eye, state.target, {0, 0, -1});
    AvSetCamera(state.eye, state.target);
    AvUpdate(0.01f);
    GmViewRenderWorld(m_view, FrameMsgLayoutDone{0.01f});
  }

  FrameId m_view = 0;
  GmViewState m_saved = {};
};

TEST_F(GmViewHoverTest, PicksOnEveryFourthFrameAndSetsTheCursorOnAChange) {
  AvTestView* view = AddView(3, 1, 0);
  PlaceAgent(3, 0, 0);
  view->filterBits = 0xFFFFFFFF;
  GmViewState& state = GmViewGetState();
  state.flags |= GMVIEW_STATE_CURSOR_MOVED;
  FrameSetCursor(m_view, 0);  // the cursor in effect is the view's own
  const HandleRec* plain = FrCursorGetStateForTest().texture;
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(AvSelectGetHover(), 0u);
  EXPECT_EQ(FrCursorGetStateForTest().texture, plain);
  Frame();
  EXPECT_EQ(AvSelectGetHover(), 3u);
  // The agent's cursor art; the pick took the cursor's move.
  const HandleRec* art = FrCursorGetStateForTest().texture;
  EXPECT_NE(art, plain);
  EXPECT_FALSE(state.flags & GMVIEW_STATE_CURSOR_MOVED);
  // Held by a notice: the hover agent stays whatever the cursor does.
  AvSelectSetHover(0);
  state.flags |= GMVIEW_STATE_CURSOR_MOVED | GMVIEW_STATE_HOVER_HELD;
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(AvSelectGetHover(), 0u);
  EXPECT_EQ(FrCursorGetStateForTest().texture, art);
  // The agent gone, the next pick clears the view's cursor art.
  AvDestroyAgent(3);
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_NE(FrCursorGetStateForTest().texture, art);
}

}  // namespace
