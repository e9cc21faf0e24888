/*
 * Checks the draw order, the command list and the model list built for small trees of painted
 * frames. A test sets up frames, runs an update so that content exists, and then reads the order
 * or calls FrCacheDraw to get a list. The expected lists are written as short strings with frame
 * labels, so a failure shows the whole sequence. Build counters taken before and after a step show
 * what was rebuilt. Draw handlers run inside the replay, where they record the message or change
 * the tree.
 */
#include <string>
#include <vector>

#include "engine/frame/frcontent_testutil.h"

namespace {

using Strings = std::vector<std::string>;

constexpr FrameRect RECT{100, 100, 300, 200};

// Adds readable views of the cache's lists to the content fixture. They show the list as it stands
// and build nothing, so a draw has to come first.
class FrameCache : public ContentFixture {
 protected:
  // The command list as "kind:frame-or-index:count" strings.
  Strings Commands() {
    uint32_t count = 0, frameCount = 0;
    const FrCacheCommand* cmds = FrCacheGetCommandsForTest(&count);
    IFrame* const* frames = FrCacheGetCommandFramesForTest(&frameCount);
    Strings out;
    for (uint32_t i = 0; i < count; ++i) {
      const FrCacheCommand& c = cmds[i];
      if (c.kind == FRCACHE_CMD_MODELS)
        out.push_back("models " + std::to_string(c.index) + "+" + std::to_string(c.count));
      else
        out.push_back((c.kind == FRCACHE_CMD_CALLBACK      ? "draw "
                       : c.kind == FRCACHE_CMD_CLIENT_VIEWPORT ? "client "
                                                                 : "frame ") +
                      Label(frames[c.index]));
    }
    return out;
  }
  // Returns a copy, so it can be compared with the list after later draws.
  std::vector<const HandleRec*> Models() {
    uint32_t count = 0;
    const HandleRec* const* models = FrCacheGetModelsForTest(&count);
    return {models, models + count};
  }
  // The first model of a layer. The layer must have been painted, since neither index is checked.
  HGrModel M(FrameId id, uint32_t layer) { return F(id)->content.layers[layer][0]; }
};

TEST_F(FrameCache, SiblingsOfOneLayerShareADepthAndTheirChildrenFollowBoth) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  FrameId b = MakePainted("b", 0, RECT, {0});
  MakePainted("a1", a, {0, 0, 10, 10}, {0});
  MakePainted("b1", b, {0, 0, 10, 10}, {0});
  Update();
  EXPECT_EQ(Order(), (Strings{"root:0", "a:1", "b:1", "a1:2", "b1:2"}));
  EXPECT_EQ(FrCacheGetDepth(F(b)), 1u);

  // A higher layer draws above the whole subtree of the siblings before it.
  FrameSetLayer(a, 1);
  EXPECT_EQ(Order(), (Strings{"root:0", "b:1", "b1:2", "a:3", "a1:4"}));
}

TEST_F(FrameCache, PopupsDrawAfterTheTreeAndOverlaysAfterPopups) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  FrameId a1 = MakePainted("a1", a, {0, 0, 50, 50}, {0});
  FrameId a2 = MakePainted("a2", a1, {0, 0, 20, 20}, {0});
  MakePainted("o1", 0, RECT, {0}, FRAME_STYLE_OVERLAY);
  FrameId o2 = MakePainted("o2", 0, RECT, {0}, FRAME_STYLE_OVERLAY);
  // Layer -1 puts o2 before o1, although o1 was created first.
  FrameSetLayer(o2, -1);
  // The popup hangs below a2 but gets its depth from the whole tree: the deepest frame is at 3, so
  // it starts at 4.
  FrameId p = MakePainted("p", a2, RECT, {0}, FRAME_STYLE_POPUP);
  MakePainted("p1", p, {0, 0, 10, 10}, {0});
  Update();
  EXPECT_EQ(Order(), (Strings{"root:0", "a:1", "a1:2", "a2:3", "p:4", "p1:5", "o2:6", "o1:7"}));
  // A hidden popup stays out with its subtree.
  FrameStateChange(F(a), FRAME_STATE_HIDDEN, 0, 0);
  EXPECT_EQ(Order(), (Strings{"root:0", "o2:1", "o1:2"}));
}

TEST_F(FrameCache, HiddenInterfaceDropsMarkedFramesButNotTheirChildren) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  FrameId a1 = MakePainted("a1", a, {0, 0, 10, 10}, {0});
  // Clears the mark on a1, so it is the one frame that stays while the interface is hidden.
  FrameStateChange(F(a1), 0, FRAME_STATE_HIDE_WITH_INTERFACE, 0);
  Update();
  FrCacheDraw(0);
  uint32_t builds = FrCacheGetStatsForTest().orderBuilds;
  FrCacheSetInterfaceCount(-1);
  // a1 keeps depth 2 although the two frames above it are left out.
  EXPECT_EQ(Order(), (Strings{"a1:2"}));
  FrCacheSetInterfaceCount(-2);  // no sign change: the order stands
  FrCacheDraw(0);
  // One rebuild for the step to -1, made when Order() asked for it, and none for the step to -2.
  EXPECT_EQ(FrCacheGetStatsForTest().orderBuilds, builds + 1);
  EXPECT_EQ(Models(), (std::vector<const HandleRec*>{M(a1, 0)}));
  FrCacheSetInterfaceCount(0);
  EXPECT_EQ(Order(), (Strings{"root:0", "a:1", "a1:2"}));
}

TEST_F(FrameCache, CommandListBatchesLayersOfEqualDepths) {
  FrameId a = MakePainted("a", 0, RECT, {0, 4, 9});
  FrameId b = MakePainted("b", 0, RECT, {0});
  Update();
  FrCacheDraw(0);
  // Layers 0 and 4 of a belong to different passes, but their rects are equal, so one viewport
  // command serves them. The first range holds layer 0 of both siblings.
  EXPECT_EQ(Commands(), (Strings{"frame root", "models 0+2", "models 2+1", "models 3+1"}));
  EXPECT_EQ(Models(), (std::vector<const HandleRec*>{M(a, 0), M(b, 0), M(a, 4), M(a, 9)}));
  EXPECT_EQ(GrModelFromHandle(M(a, 0))->m_cachedCount, 1u);
  // The reset gives back the single cache reference the list held on each model entry.
  FrCacheReset();
  EXPECT_EQ(GrModelFromHandle(M(a, 0))->m_cachedCount, 0u);
}

TEST_F(FrameCache, ScrollingFrameDrawsItsClientLayersInItsOwnViewport) {
  FrameId a = MakePainted("a", 0, RECT, {0, 5});
  // Scrolling makes a's client rect differ from its frame rect, so layer 5 needs a viewport of its
  // own.
  FrameStateChange(F(a), FRAME_STATE_SCROLLS, 0, 0);
  FrameId c = MakePainted("c", a, {0, 0, 50, 50}, {0});
  Update();
  FrCacheDraw(0);
  // The child draws in the clip its parent gives it: no viewport of its own.
  EXPECT_EQ(Commands(),
            (Strings{"frame root", "models 0+1", "client a", "models 1+1", "models 2+1"}));
  EXPECT_EQ(Models(), (std::vector<const HandleRec*>{M(a, 0), M(a, 5), M(c, 0)}));
}

TEST_F(FrameCache, DrawMessageCarriesTheViewportUnlessSwitchedOff) {
  FrameId v = MakePainted("v", 0, RECT, {0, 4}, FRAME_STYLE_3D_VIEW);
  std::vector<FrameMsgDraw> draws;
  g_rec.On('A', FRAME_MSG_DRAW, [&](const FrameMsgHeader*, void* param, void*) {
    // The message is a local of FrCacheDraw, so it is copied for the checks after the draw.
    draws.push_back(*static_cast<FrameMsgDraw*>(param));
    return uintptr_t(0);
  });
  Update();
  FrCacheDraw(0.25f);
  // Layer 5 is missing and the callback is out: the frame is done.
  EXPECT_EQ(Commands(),
            (Strings{"frame root", "models 0+1", "client v", "draw v", "models 1+1"}));
  Vec2 ui = FrameGetUiSize();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_FLOAT_EQ(draws[0].viewport[0], 100 / ui.x);
  EXPECT_FLOAT_EQ(draws[0].viewport[1], 100 / ui.y);
  EXPECT_FLOAT_EQ(draws[0].viewport[2], 300 / ui.x);
  EXPECT_FLOAT_EQ(draws[0].viewport[3], 200 / ui.y);
  EXPECT_FLOAT_EQ(draws[0].elapsed, 0.25f);

  // The flag takes effect on replay: the handler is not called, but the models stay in the list.
  FrameStateChange(F(v), FRAME_STATE_NO_DRAW_MESSAGE, 0, 0);
  draws.clear();
  FrCacheDraw(0);
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(Models(), (std::vector<const HandleRec*>{M(v, 0), M(v, 4)}));
}

TEST_F(FrameCache, ThreeDViewWithoutLayersStillGetsItsCallback) {
  // Made without painted layers, so its label has to be entered by hand for Commands().
  FrameId v = Make("v", ProcA, 0, FRAME_STYLE_3D_VIEW);
  m_labels[v] = "v";
  FrameSetRectFlags(v, {100, 100}, {200, 100}, FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM);
  Update();
  FrCacheDraw(0);
  // Pass 0 ends at the missing layer 0, but the frame is not finished before pass 1 has added its
  // client viewport and callback.
  EXPECT_EQ(Commands(), (Strings{"frame root", "client v", "draw v"}));
}

TEST_F(FrameCache, FrameOffScreenAddsNoViewportAndNoModel) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  FrameId off = MakePainted("off", 0, {5000, 5000, 5100, 5100}, {0, 4});
  FrameStateChange(F(a), FRAME_STATE_SCROLLS, 0, 0);
  // A child of a scrolling frame whose clip collapses: its client layers have
  // no usable viewport.
  FrameId in = MakePainted("in", a, {0, 0, 50, 50}, {0, 4}, FRAME_STYLE_3D_VIEW);
  g_rec.On('A', FRAME_MSG_INSETS, [&](const FrameMsgHeader* hdr, void*, void* reply) {
    // A left inset of 60 in a frame 50 wide leaves no client width, so pass 1 is skipped along
    // with layer 4 and the callback.
    if (hdr->frameId == in) static_cast<FrameMsgInsets*>(reply)->left = 60;
    return uintptr_t(0);
  });
  Update();
  FrCacheDraw(0);
  for (const std::string& cmd : Commands()) EXPECT_EQ(cmd.find("off"), std::string::npos);
  // in: its frame viewport (a's clip), no client viewport, and its frame
  // viewport again for layer 9, which it lacks.
  EXPECT_EQ(Commands(),
            (Strings{"frame root", "models 0+1", "frame in", "models 1+1", "frame in"}));
  EXPECT_EQ(Models(), (std::vector<const HandleRec*>{M(a, 0), M(in, 0)}));
  (void)off;
}

TEST_F(FrameCache, OnlyWhatChangedIsRebuilt) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  Update();
  FrCacheDraw(0);
  // Read after a first draw, so order and list are already built and the next two draws should be
  // pure replays.
  FrCacheStats s0 = FrCacheGetStatsForTest();
  std::vector<const HandleRec*> models = Models();
  FrCacheDraw(0);
  FrCacheDraw(0);
  FrCacheStats s1 = FrCacheGetStatsForTest();
  EXPECT_EQ(s1.orderBuilds, s0.orderBuilds);
  EXPECT_EQ(s1.listBuilds, s0.listBuilds);
  EXPECT_EQ(Models(), models);
  GrDeviceFlush(m_device);

  // New content rebuilds the list only.
  FrContentInvalidate(F(a), FRAME_CONTENT_FRAME_RESIZED, 0);
  Update();
  FrCacheDraw(0);
  FrCacheStats s2 = FrCacheGetStatsForTest();
  EXPECT_EQ(s2.orderBuilds, s1.orderBuilds);
  EXPECT_EQ(s2.listBuilds, s1.listBuilds + 1);

  // A new frame rebuilds the order too.
  MakePainted("b", 0, RECT, {0});
  Update();
  FrCacheDraw(0);
  FrCacheStats s3 = FrCacheGetStatsForTest();
  EXPECT_EQ(s3.orderBuilds, s2.orderBuilds + 1);
  EXPECT_EQ(s3.listBuilds, s2.listBuilds + 1);
}

TEST_F(FrameCache, DrawHandlerMayDestroyFramesListedAfterIt) {
  // The layers give the three frames rising depths, so v's callback runs while w and x are still
  // to come.
  FrameId v = MakePainted("v", 0, RECT, {4}, FRAME_STYLE_3D_VIEW);
  FrameId w = MakePainted("w", 0, RECT, {4});
  FrameSetLayer(w, 1);
  FrameId x = MakePainted("x", 0, RECT, {4});
  FrameSetLayer(x, 2);
  g_rec.On('A', FRAME_MSG_DRAW, [&](const FrameMsgHeader*, void*, void*) {
    // The test on w keeps the handler harmless when it is called again by the second draw.
    if (FrameIsValid(w)) FrameDestroy(w);
    return uintptr_t(0);
  });
  Update();
  FrCacheDraw(0);
  EXPECT_FALSE(FrameIsValid(w));
  // The replay rebuilt the list without w and went on after v's callback, so x is still in it.
  EXPECT_EQ(Models(), (std::vector<const HandleRec*>{M(v, 4), M(x, 4)}));
  FrCacheDraw(0);
  GrDeviceFlush(m_device);
}

}  // namespace
