/*
 * Drives the content layers through whole updates and checks the messages that frames receive, the
 * models left in their layers and the alpha of those models. Most tests build painted frames, run
 * one update to settle them, change something and update again with a chosen time step, so each
 * expected value follows from the sum of the steps. Handlers registered on the shared recorder
 * stand in for frame classes; some of them invalidate, fade or destroy frames while the update is
 * walking its lists. Clearing the recorder before the step under test keeps setup messages out of
 * the comparison.
 */
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/frame/frcontent_testutil.h"
#include "testing/testdir.h"

namespace {

constexpr FrameRect RECT{10, 10, 110, 60};

using Strings = std::vector<std::string>;

// The log messages of severity 1 containing text, read from the reader.
unsigned CountLogged(LogQueue* reader, const std::u16string& text) {
  // The loop drains the reader, so a second call would count just the messages logged since.
  unsigned n = 0;
  int severity = 0;
  while (const wchar* msg = LogQueueNext(reader, &severity))
    if (severity == 1 && std::u16string(msg).find(text) != std::u16string::npos) ++n;
  return n;
}

class FrameContent : public ContentFixture {};

TEST_F(FrameContent, RebuildAsksForTheBackgroundThenPaints) {
  FrameId a = MakePainted("a", 0, RECT, {0, 4});
  std::vector<FrameDrawElementRecord> elements;
  std::vector<FrameMsgPaint> paints;
  g_rec.On('A', FRAME_MSG_DRAW_ELEMENT, [&](const FrameMsgHeader*, void* param, void*) {
    elements.push_back(*static_cast<FrameDrawElementRecord*>(param));
    return uintptr_t(0);
  });
  FrameAction paint = nullptr;
  g_rec.Take();
  Update();
  // The background element is requested before the paint message, and each is sent once although
  // two layers were invalid.
  EXPECT_EQ(g_rec.Take({FRAME_MSG_DRAW_ELEMENT, FRAME_MSG_PAINT}),
            (Strings{"A a m1 c0", "A a m8 c0"}));
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0].element, 0u);
  EXPECT_EQ(elements[0].value, 0u);
  EXPECT_EQ(elements[0].layer, 0u);
  EXPECT_EQ(elements[0].model, nullptr);
  // The rect is relative to the client origin: RECT spans 10 to 110 and 10 to 60, which gives 100
  // by 50.
  EXPECT_EQ(elements[0].rect.x1, 100.0f);
  EXPECT_EQ(elements[0].rect.y1, 50.0f);
  EXPECT_EQ(LayerCount(a, 0), 1u);
  EXPECT_EQ(LayerCount(a, 4), 1u);

  // A layer mask rebuilds only those layers; without layer 0 no message 1.
  FrContentInvalidate(F(a), FRAME_CONTENT_LAYERS_MASK, 1u << 4);
  Update();
  EXPECT_EQ(g_rec.Take({FRAME_MSG_DRAW_ELEMENT, FRAME_MSG_PAINT}), (Strings{"A a m8 c0"}));
  EXPECT_EQ(LayerCount(a, 0), 1u);
  // Still one model, not two: the old one was released before the paint handler added its
  // replacement.
  EXPECT_EQ(LayerCount(a, 4), 1u);
  // Nothing invalid: nothing sent.
  Update();
  EXPECT_TRUE(g_rec.Take({FRAME_MSG_DRAW_ELEMENT, FRAME_MSG_PAINT}).empty());
}

TEST_F(FrameContent, MoveReplacesModelsAndResizeRebuilds) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  Update();
  HGrModel before = F(a)->content.layers[0][0];
  g_rec.Take();
  // Same size of 100 by 50 at a new position, so the models are kept and just get new transforms.
  // The unchanged handle below shows that no rebuild took place.
  FrameSetRectFlags(a, {20, 20}, {100, 50}, FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM);
  Update();
  EXPECT_TRUE(g_rec.Take({FRAME_MSG_PAINT}).empty());
  EXPECT_EQ(F(a)->content.layers[0][0], before);
  // The width grows from 100 to 120, which counts as a resize and invalidates every layer.
  FrameSetRectFlags(a, {20, 20}, {120, 50}, FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM);
  Update();
  EXPECT_EQ(g_rec.Take({FRAME_MSG_PAINT}), (Strings{"A a m8 c0"}));
}

TEST_F(FrameContent, HiddenFrameLosesItsModelsAndIsRebuiltWhenShown) {
  FrameId a = MakePainted("a", 0, RECT, {0, 4});
  FrameId child = MakePainted("child", a, {0, 0, 20, 20}, {5});
  Update();
  ASSERT_EQ(LayerCount(child, 5), 1u);
  g_rec.Take();
  // Only the parent's state changes. The child loses its models because the change of visibility
  // queues the whole subtree.
  FrameStateChange(F(a), FRAME_STATE_HIDDEN, 0, 0);
  Update();
  EXPECT_EQ(LayerCount(a, 0), 0u);
  EXPECT_EQ(LayerCount(a, 4), 0u);
  EXPECT_EQ(LayerCount(child, 5), 0u);
  EXPECT_TRUE(g_rec.Take({FRAME_MSG_PAINT}).empty());
  FrameStateChange(F(a), 0, FRAME_STATE_HIDDEN, 0);
  Update();
  // Children first.
  EXPECT_EQ(g_rec.Take({FRAME_MSG_PAINT}), (Strings{"A child m8 c0", "A a m8 c0"}));
  EXPECT_EQ(LayerCount(a, 4), 1u);
  EXPECT_EQ(LayerCount(child, 5), 1u);
}

TEST_F(FrameContent, EmptyRectReleasesLayersAndKeepsThemInvalid) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  Update();
  ASSERT_EQ(LayerCount(a, 0), 1u);
  FrameSetRectFlags(a, {10, 10}, {0, 0}, FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM);
  FrameSetMinSize(a, 0, 0);
  Update();
  Update();
  EXPECT_EQ(LayerCount(a, 0), 0u);
  // Rebuild returned before clearing the bits, so the frame still knows that its layers are
  // missing when it gets a size again.
  EXPECT_NE(F(a)->content.invalid, 0u);
}

TEST_F(FrameContent, FadeStartedHalfwayRunsTheRemainingPart) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  Update();
  FrameSetOpacity(a, 0.5f);
  // 0.5 * 255 = 127.5, which lround takes away from zero to 128.
  EXPECT_EQ(Alpha(a, 0), 128u);
  // The opacity is already halfway, so the fade starts at 1 s of its 2 s. The next half second
  // reaches 1.5 / 2 = 0.75, and 0.75 * 255 = 191.25 gives 191.
  FrameFadeOpacity(a, 0, 1, 2, 0);
  Update(0.5f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(a), 0.75f);
  EXPECT_EQ(Alpha(a, 0), 191u);
  EXPECT_EQ(F(a)->content.fadeState, FrContent::FADE_RUNNING);
  Update(0.5f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(a), 1.0f);
  EXPECT_EQ(Alpha(a, 0), 255u);
  EXPECT_EQ(F(a)->content.fadeState, FrContent::FADE_NONE);

  // Flag 0x4 starts from the source; setting the opacity mid-fade refits it.
  FrameFadeOpacity(a, 0, 1, 2, FRAME_FADE_FROM_SOURCE);
  Update(0.5f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(a), 0.25f);
  // Opacity 0.75 matches 1.5 s of the fade, so the half second that follows completes it.
  FrameSetOpacity(a, 0.75f);
  Update(0.5f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(a), 1.0f);
  EXPECT_EQ(F(a)->content.fadeState, FrContent::FADE_NONE);
}

TEST_F(FrameContent, DestroyingFadeEndsTheFrameOneUpdateAfterItsEnd) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  Update();
  FrameFadeOpacity(a, 1, 0.5f, 0.5f, FRAME_FADE_DESTROY | FRAME_FADE_FOCUS);
  Update(0.25f);
  EXPECT_TRUE(FrameIsValid(a));
  // The fade reaches its 0.5 s here and puts the frame on the destroy list, which this update has
  // already gone through. An update of zero length is then enough to destroy the frame.
  Update(0.25f);
  EXPECT_TRUE(FrameIsValid(a));
  EXPECT_FLOAT_EQ(FrameGetOpacity(a), 0.5f);
  Update(0);
  EXPECT_FALSE(FrameIsValid(a));
}

TEST_F(FrameContent, AlphaZeroMakesTheFrameTransparent) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  Update();
  EXPECT_EQ(Order(), (Strings{"root:0", "a:1"}));
  FrameSetOpacity(a, 0.001f);
  EXPECT_TRUE(F(a)->state & FRAME_STATE_TRANSPARENT);
  EXPECT_EQ(Order(), (Strings{"root:0"}));
  Update();
  EXPECT_EQ(LayerCount(a, 0), 0u);
  // 0.002 * 255 = 0.51 rounds to 1, the smallest alpha that still counts as visible. The models
  // come back with the next rebuild, which gives them that alpha.
  FrameSetOpacity(a, 0.002f);
  EXPECT_FALSE(F(a)->state & FRAME_STATE_TRANSPARENT);
  EXPECT_EQ(Order(), (Strings{"root:0", "a:1"}));
  Update();
  ASSERT_EQ(LayerCount(a, 0), 1u);
  EXPECT_EQ(Alpha(a, 0), 1u);
}

TEST_F(FrameContent, OpacityByMessageSendsInsteadOfSettingAlpha) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  Update();
  FrameStateChange(F(a), FRAME_STATE_OPACITY_BY_MESSAGE, 0, 0);
  std::vector<float> sent;
  g_rec.On('A', FRAME_MSG_OPACITY, [&](const FrameMsgHeader*, void* param, void*) {
    sent.push_back(*static_cast<float*>(param));
    return uintptr_t(0);
  });
  FrameSetOpacity(a, 0.5f);
  EXPECT_EQ(sent, (std::vector<float>{0.5f}));
  // The handler got the opacity and did nothing with it, so the model's alpha is untouched.
  EXPECT_EQ(Alpha(a, 0), 255u);
  // New models keep their alpha too.
  FrContentInvalidate(F(a), FRAME_CONTENT_FRAME_RESIZED, 0);
  Update();
  EXPECT_EQ(Alpha(a, 0), 255u);
}

TEST_F(FrameContent, PopupChildKeepsItsOwnOpacity) {
  FrameId p = MakePainted("p", 0, RECT, {0});
  FrameId c = MakePainted("c", p, {0, 0, 20, 20}, {0});
  FrameId q = MakePainted("q", p, {0, 0, 20, 20}, {0}, FRAME_STYLE_POPUP);
  Update();
  FrameSetOpacity(c, 0.5f);
  FrameSetOpacity(p, 0.5f);
  EXPECT_EQ(Alpha(p, 0), 128u);
  // The child's 0.5 times the parent's 0.5 is 0.25, and 63.75 rounds to 64.
  EXPECT_EQ(Alpha(c, 0), 64u);
  // A popup is skipped when the parent's opacity is passed down, and its own product stops at
  // itself.
  EXPECT_EQ(Alpha(q, 0), 255u);
  EXPECT_FLOAT_EQ(FrContentGetEffectiveOpacity(F(q)), 1.0f);
  // Models added later take the effective opacity.
  FrContentInvalidate(F(c), FRAME_CONTENT_FRAME_RESIZED, 0);
  Update();
  EXPECT_EQ(Alpha(c, 0), 64u);
}

TEST_F(FrameContent, CaretBlinksOnlyOnTheFocusedFrame) {
  FrameId a = MakePainted("a", 0, RECT, {7});
  FrameId b = MakePainted("b", 0, RECT, {7});
  Update();
  // No frame has the focus yet, so the caret models were hidden as they were added.
  EXPECT_FALSE(Visible(a, 7));
  EXPECT_FALSE(Visible(b, 7));
  FrameStateChange(F(a), FRAME_STATE_FOCUS, 0, 0);
  EXPECT_TRUE(FrContentIsCaretShown(F(a)));
  std::vector<int> seen;
  for (int i = 0; i < 8; ++i) {
    Update(0.25f);
    seen.push_back(Visible(a, 7));
    EXPECT_FALSE(Visible(b, 7));
  }
  // The blink flips at every second step of 0.25 s. The first step leaves the caret shown, the
  // second hides it, the fourth shows it again.
  EXPECT_EQ(seen, (std::vector<int>{1, 0, 0, 1, 1, 0, 0, 1}));
  // A rebuilt caret layer follows the blink.
  Update(0.25f);
  // The caret is a quarter second into its shown phase, so the new models must come up visible.
  FrContentInvalidate(F(a), FRAME_CONTENT_LAYERS_MASK, 1u << 7);
  Update(0);
  EXPECT_TRUE(Visible(a, 7));
  Update(0.25f);
  FrContentInvalidate(F(a), FRAME_CONTENT_LAYERS_MASK, 1u << 7);
  Update(0);
  EXPECT_FALSE(Visible(a, 7));
  FrameStateChange(F(a), 0, FRAME_STATE_FOCUS, 0);
  // A full blink period passes, but no frame holds the caret any more and the flip reaches no
  // model.
  Update(0.5f);
  EXPECT_FALSE(Visible(a, 7));

  // The focus moves to b before a hears of its loss: b keeps the caret.
  FrameStateChange(F(a), FRAME_STATE_FOCUS, 0, 0);
  FrameStateChange(F(b), FRAME_STATE_FOCUS, 0, 0);
  FrameStateChange(F(a), 0, FRAME_STATE_FOCUS, 0);
  EXPECT_TRUE(FrContentIsCaretShown(F(b)));
  EXPECT_TRUE(Visible(b, 7));
  EXPECT_FALSE(Visible(a, 7));
}

TEST_F(FrameContent, FadeStartedDuringTheWalkAdvancesFromTheNextUpdate) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  FrameId b = MakePainted("b", 0, RECT, {0});
  Update();
  FrameStateChange(F(a), FRAME_STATE_OPACITY_BY_MESSAGE, 0, 0);
  bool started = false;
  g_rec.On('A', FRAME_MSG_OPACITY, [&](const FrameMsgHeader*, void*, void*) {
    // The message comes again in the second update. Without the guard the fade of b would be
    // restarted there, move behind the end marker once more and stay at 1.
    if (!started) FrameFadeOpacity(b, 1, 0, 1, 0);
    started = true;
    return uintptr_t(0);
  });
  FrameFadeOpacity(a, 1, 0, 1, 0);
  Update(0.5f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(a), 0.5f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(b), 1.0f);
  Update(0.5f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(b), 0.5f);
}

TEST_F(FrameContent, ModalShadeFadesInToAlpha51) {
  FrameId m = MakePainted("m", 0, RECT, {0}, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP);
  Update(0);
  HGrModel shade = FrContentGetShadeModel(F(m));
  ASSERT_TRUE(shade);
  // The model is looked up anew each time because a rebuild of layer 0 replaces it. The alpha is
  // the top byte of the colour.
  auto alpha = [&] { return GrModelFromHandle(FrContentGetShadeModel(F(m)))->m_submodel[0].color >> 24; };
  EXPECT_EQ(alpha(), 0u);
  Update(0.125f);
  // Halfway c is 0.5, so the alpha is (0.2 - 0.05) * 255 = 38.25, rounded to 38.
  EXPECT_EQ(alpha(), 38u);
  Update(0.125f);
  EXPECT_EQ(alpha(), 51u);
  Update(1.0f);
  EXPECT_EQ(alpha(), 51u);
  // A layer-0 rebuild makes a new model at the reached alpha.
  FrContentInvalidate(F(m), FRAME_CONTENT_FRAME_RESIZED, 0);
  Update(0);
  EXPECT_EQ(alpha(), 51u);
  // The shade draws first in the frame's background batch.
  FrCacheDraw(0);
  uint32_t count = 0;
  const HandleRec* const* models = FrCacheGetModelsForTest(&count);
  // The shade and the frame's own background model; the shade is not stored in the layer array,
  // but the cache draws it too.
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(models[0], FrContentGetShadeModel(F(m)));
  EXPECT_EQ(models[1], F(m)->content.layers[0][0]);
}

TEST_F(FrameContent, SelfInvalidationWhilePaintingIsLoggedAndRebuiltNextUpdate) {
  LogQueue* reader = LogQueueCreate(0);
  FrameId s = Make("s", ProcB);
  FrameSetRectFlags(s, {0, 0}, {50, 50}, FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM);
  // The frame's bits are cleared before the paint message, so the bit set here shows up as left
  // over and queues the frame again. Each update therefore paints once and logs once, with 1 << 4
  // = 16 as the mask.
  g_rec.On('B', FRAME_MSG_PAINT, [](const FrameMsgHeader* hdr, void*, void*) {
    FrContentInvalidate(FrameLookup(hdr->frameId), FRAME_CONTENT_LAYERS_MASK, 1u << 4);
    return uintptr_t(0);
  });
  g_rec.Take();
  for (int i = 0; i < 3; ++i) Update();
  EXPECT_EQ(g_rec.Take({FRAME_MSG_PAINT}), (Strings{"B s m8 c0", "B s m8 c0", "B s m8 c0"}));
  EXPECT_EQ(CountLogged(reader, u"Frame: Cyclical model invalidation detected (layers:16)"), 3u);
  LogQueueDestroy(reader);
}

TEST_F(FrameContent, HandlersMayDestroyFramesWaitingOnTheLists) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  FrameId b = MakePainted("b", 0, RECT, {0});
  FrameId c = MakePainted("c", 0, RECT, {0});
  // The rebuild of a destroys b, queued behind it in the same batch.
  g_rec.On('A', FRAME_MSG_DRAW_ELEMENT, [&](const FrameMsgHeader* hdr, void*, void*) {
    // The handler serves all frames of this class, so the id check limits the destruction to the
    // rebuild of a.
    if (hdr->frameId == a) FrameDestroy(b);
    return uintptr_t(0);
  });
  Update();
  EXPECT_FALSE(FrameIsValid(b));
  // The frame behind the destroyed one was still reached, so the batch survived the loss of its
  // next entry.
  EXPECT_EQ(LayerCount(c, 0), 1u);

  // The opacity message of a destroys c, next on the fade list.
  FrameId d = MakePainted("d", 0, RECT, {0});
  Update();
  FrameStateChange(F(a), FRAME_STATE_OPACITY_BY_MESSAGE, 0, 0);
  g_rec.On('A', FRAME_MSG_OPACITY, [&](const FrameMsgHeader* hdr, void*, void*) {
    if (hdr->frameId == a && FrameIsValid(c)) FrameDestroy(c);
    return uintptr_t(0);
  });
  FrameFadeOpacity(a, 1, 0.5f, 1, 0);
  FrameFadeOpacity(c, 1, 0.5f, 1, 0);
  FrameFadeOpacity(d, 1, 0.5f, 1, 0);
  Update(0.5f);
  EXPECT_FALSE(FrameIsValid(c));
  // The walk went on from the marker to d, which is halfway from 1 to 0.5.
  EXPECT_FLOAT_EQ(FrameGetOpacity(d), 0.75f);

  // A destroy-list frame whose parent goes first leaves the list with it.
  FrameId p = MakePainted("p", 0, RECT, {0});
  FrameId q = MakePainted("q", p, RECT, {0});
  Update();
  FrameFadeOpacity(p, 1, 0, 0, FRAME_FADE_DESTROY);
  FrameFadeOpacity(q, 1, 0, 0, FRAME_FADE_DESTROY);
  // With no duration both fades end in this update, even at a step of zero. The next update
  // destroys p, which takes its child q off the batch along with it.
  Update(0);
  Update(0);
  EXPECT_FALSE(FrameIsValid(p));
  EXPECT_FALSE(FrameIsValid(q));
}

using FrameContentDeathTest = FrameContent;

TEST_F(FrameContentDeathTest, MisuseIsFatal) {
  FrameId a = MakePainted("a", 0, RECT, {0});
  Update();
  HGrModel model = F(a)->content.layers[0][0];
  // No rebuild is running, so no layer accepts models. The next two calls break that rule too, but
  // the count and the pointer are checked before the layer.
  EXPECT_ASSERTS(FrContentAddModels(F(a), 1, &model, 0, false), "s_layerInvalid & 1 << layer");
  EXPECT_ASSERTS(FrContentAddModels(F(a), 0, &model, 0, false), "modelCount");
  EXPECT_ASSERTS(FrContentAddModels(F(a), 1, nullptr, 0, false), "models");
  EXPECT_ASSERTS(FrContentInvalidate(F(a), 5, 0), "No valid case for switch variable 'element'");
  // An empty mask would queue a frame with nothing to rebuild, and is refused.
  EXPECT_ASSERTS(FrContentInvalidate(F(a), FRAME_CONTENT_LAYERS_MASK, 0), "layerFlags");
  EXPECT_ASSERTS(FrameSetOpacity(a, 1.5f), "opacity <= 1.0f");
  EXPECT_ASSERTS(FrameFadeOpacity(a, 0, 1, -1, 0), "seconds >= 0.0f");
}

}  // namespace
