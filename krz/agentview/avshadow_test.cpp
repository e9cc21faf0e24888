/*
 * Checks the shadow module through its public calls and test getters, first on bare shadows and
 * then through the character view. The first fixture restarts the module at a chosen quality on a
 * device that reports render targets, builds models with known bounds and steps the shadows with
 * fixed times, so alphas, texture indices and colours can be compared with exact numbers. Quality
 * 2 with its single texture is used to force swaps. Batches need both halves of a frame: the
 * shadow updates move the fade and ShadowsUpdateTransitions does the swap.
 */
#include "krz/agentview/avshadow.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grdevice.h"
#include "engine/map/environment/envint.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapoverlay.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/testlib/avchartest.h"
#include "krz/agentview/testlib/avtest.h"
#include "krz/pref/prapi.h"

namespace {

constexpr uint32_t kRenderTargets = 0x80000;

std::array<uint8_t, 16> Cylinder(float radius, float top, float bottom) {
  std::array<uint8_t, 16> b{};
  const float f[4] = {0, radius, top, bottom};  // a word before the three values
  std::memcpy(b.data(), f, sizeof f);
  return b;
}

// Owns the shadows and models a test makes. Tests may share one model among several shadows, since
// each shadow is given its own position.
class AvShadowTest : public AvTest {
 protected:
  // The capability has to be set before the restart, because the pool is built only if the device
  // reports it at that moment.
  void SetUp() override {
    AvTest::SetUp();
    SetCaps(kRenderTargets);
    Restart(3);
  }
  // Shadows close first, while their textures can still return to the pool. The module is then
  // left running at quality 3 for whatever test comes next.
  void TearDown() override {
    for (HandleRec* s : m_shadows) HandleCloseSafe(s);
    for (HandleRec* m : m_models) HandleCloseSafe(m);
    ShadowsShutdown();
    ShadowsSetQuality(3);
    ShadowsInit();
    AvTest::TearDown();
  }
  void SetCaps(uint32_t caps) {
    // A mode outside the valid range has no metrics to override, so a windowed mode is chosen
    // first.
    if (GrDeviceGetMode(m_device) >= GR_MODES) GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, caps);
  }
  // The module restarted at the quality on the current device.
  void Restart(uint32_t quality) {
    ShadowsShutdown();
    // Set while the module is down, the quality is only recorded; ShadowsInit then builds the pool
    // once.
    ShadowsSetQuality(quality);
    ShadowsInit();
  }
  // A model whose bounds record 0 is (radius, height) and record 1 (radius1),
  // standing at the position.
  HandleRec* Model(float radius = 30, float height = 100, float radius1 = 40, float scale = 1,
                   Vec3 at = {0, 0, AV_TEST_GROUND}) {
    MdlTestExpandedSkeleton s = Skeleton();
    // The top is 0 and the bottom -height, so the difference ShadowCreate scales equals the
    // height. Record 0 decides whether the model is large and record 1 sizes the blob.
    s.cylinders = {Cylinder(radius, 0, -height), Cylinder(radius1, 0, -height)};
    // The count of models so far gives each one its own file id, so a second model does not
    // overwrite the first one's stream.
    const uint32_t id = 0x5100 + uint32_t(m_models.size());
    WriteStream(id, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(s)));
    const float origin[3] = {at.x, at.y, at.z};
    HandleRec* model = ModelCreate(IdPath(id).c_str(), origin, 0, nullptr);
    if (scale != 1) ModelSetScale(model, scale);
    m_models.push_back(model);
    return model;
  }
  HandleRec* Shadow(HandleRec* model, Vec3 at, bool focus = false) {
    HandleRec* shadow = ShadowCreate(model, at, focus);
    m_shadows.push_back(shadow);
    m_at[shadow] = at;
    return shadow;
  }
  // Taking the handle off the list keeps TearDown from closing it a second time.
  void Close(HandleRec* shadow) {
    std::erase(m_shadows, shadow);
    HandleClose(shadow);
  }
  // Environment light 0: colour A (ambient) and scalar a, colour B (sun) and b.
  void SetLight(uint8_t a, float aScalar, uint8_t b, float bScalar) {
    // Writes into the current map's environment directly, so the light takes effect with the next
    // update.
    EnvLightBlock& light = MapGetCurrent()->environment->applied.s.light;
    for (unsigned c = 0; c < 3; ++c) light.ambient[c] = a, light.sun[c] = b;
    light.ambientIntensity = aScalar;
    light.sunIntensity = bScalar;
  }
  // Returns whether the model was rendered; the default distance of 100 lies well before the fade
  // starts at 1000.
  bool Update(HandleRec* shadow, HandleRec* model, float dt, float distance = 100) {
    bool drawn = false;
    ShadowUpdate(shadow, model, m_at[shadow], 0, dt, 1, distance, &drawn);
    return drawn;
  }
  uint8_t Blue() {
    uint8_t color[4];
    ShadowsGetTestColor(color);
    return color[0];
  }

  std::vector<HandleRec*> m_shadows, m_models;
  std::map<HandleRec*, Vec3> m_at;  // where each shadow stands
};

// The cases sit on both sides of the limits of 150 and 200: 149 is small and 150 large, and scale
// 2 lifts radius 75 to 150 and height 100 to 200. Each shadow is closed within the loop, so the
// ranked count must be back at 0.
TEST_F(AvShadowTest, LargeModelsGetABlobAndTakeNoPartInRankings) {
  struct Case {
    float radius, height, scale;
    bool large;
  } cases[] = {
      {149, 100, 1, false}, {150, 100, 1, true},  {75, 100, 2, true},
      {30, 199, 1, false},  {30, 200, 1, true},   {30, 100, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.radius << " " << c.height << " x" << c.scale);
    HandleRec* shadow = Shadow(Model(c.radius, c.height, 40, c.scale), {0, 0, AV_TEST_GROUND});
    const ShadowTestState s = ShadowGetTestState(shadow);
    EXPECT_EQ(s.ranked, !c.large);
    EXPECT_EQ(s.textureIndex == -1, c.large);
    EXPECT_TRUE(s.overlay);
    Close(shadow);
  }
  EXPECT_EQ(ShadowsGetTestRankedCount(), 0u);
}

// One texture and two shadows: the first created takes it, and ranking around the origin must move
// it to the nearer one at 200. A focus shadow at 3000 then shows that its key of 0 beats any
// distance.
TEST_F(AvShadowTest, AtQualityTwoTheNearestIsProjectedAndTheFocusShadowSortsFirst) {
  Restart(2);
  HandleRec* model = Model();
  HandleRec* a = Shadow(model, {1000, 0, AV_TEST_GROUND});
  HandleRec* b = Shadow(model, {200, 0, AV_TEST_GROUND});
  // The first shadow took the one texture; the second is a blob.
  EXPECT_EQ(ShadowGetTestState(a).textureIndex, 0);
  EXPECT_EQ(ShadowGetTestState(b).textureIndex, -1);
  // Ranking around an agent at the origin: b is nearer, the batch swaps them.
  AddView(7, 0, 0);
  ShadowsSetFocus(7);
  EXPECT_EQ(ShadowGetTestState(a).pendingGroup, -1);
  EXPECT_EQ(ShadowGetTestState(b).pendingGroup, 0);
  // Six frames of 0.05 s make 0.3 s, more than the quarter second a fade-out takes, so the swap
  // falls inside the loop.
  for (int frame = 0; frame < 6; ++frame) {
    Update(a, model, 0.05f);
    Update(b, model, 0.05f);
    ShadowsUpdateTransitions();
  }
  EXPECT_EQ(ShadowGetTestState(a).textureIndex, -1);
  EXPECT_EQ(ShadowGetTestState(b).textureIndex, 0);
  // A focus shadow far away re-ranks at once and takes the texture first.
  HandleRec* focus = Shadow(model, {3000, 0, AV_TEST_GROUND}, true);
  EXPECT_EQ(ShadowGetTestState(focus).textureIndex, 0);
  EXPECT_EQ(ShadowGetTestState(b).textureIndex, -1);
  EXPECT_EQ(ShadowGetTestState(b).overlay ? 1 : 0, 1);
  // Ranking for a focus shadow skips the fade, so the loser is a plain blob again at once.
  EXPECT_FALSE(ShadowGetTestState(b).inTransition);
}

// Follows one batch frame by frame. A sixteenth of a second at rate 4 changes alpha by exactly
// 0.25, so each half takes four frames.
TEST_F(AvShadowTest, ABatchFadesOutSwapsInOneFrameAndFadesIn) {
  Restart(2);
  HandleRec* model = Model();
  HandleRec* a = Shadow(model, {1000, 0, AV_TEST_GROUND});
  HandleRec* b = Shadow(model, {200, 0, AV_TEST_GROUND});
  AddView(7, 0, 0);
  AddView(8, 1000, 0);
  ShadowsSetFocus(7);
  ASSERT_TRUE(ShadowGetTestState(a).inTransition);
  // Ranking while the batch runs does nothing.
  ShadowsSetFocus(8);
  // Agent 8 stands where a is and would have kept the texture there; b still being promised group
  // 0 shows the second ranking was ignored.
  EXPECT_EQ(ShadowGetTestState(b).pendingGroup, 0);
  // Frames of 1/16 s: four to fade out.
  const float out[] = {0.75f, 0.5f, 0.25f, 0.0f};
  for (float alpha : out) {
    ShadowsUpdateTransitions();
    Update(a, model, 0.0625f);
    Update(b, model, 0.0625f);
    EXPECT_NEAR(ShadowGetTestState(a).alpha, alpha, 1e-5f);
    EXPECT_NEAR(ShadowGetTestState(b).alpha, alpha, 1e-5f);
    EXPECT_EQ(ShadowGetTestState(b).textureIndex, -1);
  }
  // The frame after the fade-out: the textures swap.
  ShadowsUpdateTransitions();
  EXPECT_EQ(ShadowGetTestState(a).textureIndex, -1);
  EXPECT_EQ(ShadowGetTestState(b).textureIndex, 0);
  // The swap has only turned the fade round; alpha rises with the updates below.
  EXPECT_EQ(ShadowGetTestState(b).fadeRate, -4);
  const float in[] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (float alpha : in) {
    Update(a, model, 0.0625f);
    Update(b, model, 0.0625f);
    EXPECT_NEAR(ShadowGetTestState(b).alpha, alpha, 1e-5f);
  }
  EXPECT_EQ(ShadowGetTestState(b).fadeRate, 0);
}

// Between 1000 and 1500 the strength falls in a straight line: 1250 gives 0.5 and channel 90, 1400
// gives 0.2 and channel 36. At 1500 it is 0 and the model is no longer rendered.
TEST_F(AvShadowTest, BeyondOneThousandTheShadowDimsToNothing) {
  SetLight(100, 0.5f, 0, 1);  // t = 0.75: full strength gives 255 - 75 = 180
  HandleRec* model = Model();
  HandleRec* shadow = Shadow(model, {0, 0, AV_TEST_GROUND});
  ASSERT_EQ(ShadowGetTestState(shadow).textureIndex, 0);
  struct Case {
    float distance;
    uint8_t channel;
    bool drawn;
  } cases[] = {{500, 180, true}, {1000, 180, true}, {1250, 90, true}, {1400, 36, true},
               {1500, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    EXPECT_EQ(Update(shadow, model, 0.01f, c.distance), c.drawn);
    EXPECT_EQ(Blue(), c.channel);
  }
  EXPECT_EQ(ShadowGetDistanceMax(), 1500);
}

TEST_F(AvShadowTest, WithBestShadowsTheFadeEndsAt2500) {
  const int32_t saved = PrefGetEnum(4);
  // The end of the fade comes from the preference, so the module can stay at quality 3. At 1750
  // the strength is (2500 - 1750) / 1500 = 0.5.
  PrefSetEnum(4, 4);
  ASSERT_EQ(PrefGetEnum(4), 4);
  SetLight(100, 0.5f, 0, 1);
  HandleRec* model = Model();
  HandleRec* shadow = Shadow(model, {0, 0, AV_TEST_GROUND});
  EXPECT_TRUE(Update(shadow, model, 0.01f, 1750));
  EXPECT_EQ(Blue(), 90);
  PrefSetEnum(4, saved);
}

// Both shadows must drop to the blob texture inside the call, since the old pool is freed there,
// and stay so until a ranking fades them over to the new one.
TEST_F(AvShadowTest, AQualityChangeMakesBlobsAtOnceAndTheNextRankingHandsOutTextures) {
  HandleRec* model = Model();
  HandleRec* a = Shadow(model, {100, 0, AV_TEST_GROUND});
  HandleRec* b = Shadow(model, {200, 0, AV_TEST_GROUND});
  ASSERT_EQ(ShadowGetTestState(a).textureIndex, 0);
  ASSERT_EQ(ShadowGetTestState(b).textureIndex, 1);
  ShadowsSetQuality(4);
  for (HandleRec* s : {a, b}) {
    EXPECT_EQ(ShadowGetTestState(s).group, -1);
    EXPECT_EQ(ShadowGetTestState(s).textureIndex, -1);
    HandleRec* texture = MapOverlayGetTexture(ShadowGetTestState(s).overlay, 0);
    // Two handles can refer to one texture, so the objects behind them are compared.
    EXPECT_EQ(texture->object, ShadowsGetTestBlobTexture()->object);
    HandleClose(texture);
  }
  AddView(7, 0, 0);
  ShadowsSetFocus(7);
  for (int frame = 0; frame < 6; ++frame) {
    Update(a, model, 0.05f);
    Update(b, model, 0.05f);
    ShadowsUpdateTransitions();
  }
  // Quality 4's 32 textures, popped from the end of the free stack.
  EXPECT_EQ(ShadowGetTestState(a).textureIndex, 0);
  EXPECT_EQ(ShadowGetTestState(b).textureIndex, 1);
  HandleRec* texture = MapOverlayGetTexture(ShadowGetTestState(a).overlay, 0);
  EXPECT_EQ(texture->object, ShadowsGetTestTexture(0)->object);
  HandleClose(texture);
}

// Light values at the extremes, each worked out beside its case; at distance 100 the strength is 1
// and leaves the channel unscaled.
TEST_F(AvShadowTest, TheLightKeepsTAtMostThreeQuartersAndChannelsWithin255) {
  HandleRec* model = Model();
  HandleRec* shadow = Shadow(model, {0, 0, AV_TEST_GROUND});
  struct Case {
    uint8_t a;
    float aScalar;
    uint8_t b;
    float bScalar;
    uint8_t channel;
  } cases[] = {
      {255, 0.5f, 0, 1, 64},     // t = min(1.5, 0.75): 255 - 191.25
      {255, 0.0f, 255, 1, 255},  // Y = 255: t = 0
      {200, -1.0f, 255, 1, 255}, // t = -1: 455 is clamped
      {200, -1.0f, 0, 1, 255},   // t = 0
  };
  for (const Case& c : cases) {
    SetLight(c.a, c.aScalar, c.b, c.bScalar);
    Update(shadow, model, 0.01f);
    EXPECT_EQ(Blue(), c.channel) << int(c.a) << " " << c.aScalar;
  }
}

TEST_F(AvShadowTest, WithoutRenderTargetsEveryShadowIsABlob) {
  SetCaps(0);
  HandleRec* model = Model();
  for (uint32_t quality = 0; quality <= 4; ++quality) {
    Restart(quality);
    // At quality 2 the shadow is a focus one, which also runs the immediate ranking with no groups
    // to hand out.
    HandleRec* shadow = Shadow(model, {0, 0, AV_TEST_GROUND}, quality == 2);
    EXPECT_EQ(ShadowGetTestState(shadow).textureIndex, -1) << quality;
    EXPECT_FALSE(Update(shadow, model, 0.01f)) << quality;
    Close(shadow);
  }
}

// The first extent is the measured radius plus 10. After growing, the count starts at zero, so 499
// smaller frames change nothing and the 500th shrinks the radius to the largest one seen, this
// time without the margin: r0 - 10.
TEST_F(AvShadowTest, TheOverlayGrowsAtOnceAndShrinksAfter500Frames) {
  HandleRec* model = Model();
  HandleRec* shadow = Shadow(model, {0, 0, AV_TEST_GROUND});
  const float r0 = ShadowGetTestState(shadow).radius;
  ASSERT_GT(r0, 10);
  // Twice the size: the radius grows at once by the margin.
  ModelSetScale(model, 2);
  Update(shadow, model, 0.01f);
  const float r1 = ShadowGetTestState(shadow).radius;
  EXPECT_GT(r1, r0);
  // Back to the first size: kept for 499 frames, then the largest seen.
  ModelSetScale(model, 1);
  for (int frame = 0; frame < 499; ++frame) Update(shadow, model, 0.01f);
  EXPECT_EQ(ShadowGetTestState(shadow).radius, r1);
  Update(shadow, model, 0.01f);
  EXPECT_NEAR(ShadowGetTestState(shadow).radius, r0 - 10, 1e-3f);
}

// A five-second fade is stepped in halves: alpha 0.5 gives channel 90, then 0. The third update
// checks that an ended fade keeps its alpha.
TEST_F(AvShadowTest, ADeathFadeEndsTheShadowAndResurrectionRestoresIt) {
  SetLight(100, 0.5f, 0, 1);
  HandleRec* model = Model();
  HandleRec* shadow = Shadow(model, {0, 0, AV_TEST_GROUND});
  ShadowSetFade(shadow, 5);
  EXPECT_TRUE(Update(shadow, model, 2.5f));
  EXPECT_EQ(Blue(), 90);
  EXPECT_FALSE(Update(shadow, model, 2.5f));
  EXPECT_EQ(Blue(), 0);
  // The shadow stays out until the fade is stopped.
  EXPECT_FALSE(Update(shadow, model, 1));
  ShadowSetFade(shadow, 0);
  EXPECT_TRUE(Update(shadow, model, 0.01f));
  EXPECT_EQ(Blue(), 180);
}

}  // namespace

namespace {

// Runs the shadows from within the character view. The module is restarted after the capability is
// set, so that its pool exists.
class AvCharShadowTest : public AvCharTest {
 protected:
  void SetUp() override {
    AvCharTest::SetUp();
    if (GrDeviceGetMode(m_device) >= GR_MODES) GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, 0x80000);
    ShadowsShutdown();
    ShadowsInit();
  }
  // Renders one frame of 0.01 s and throws the collected list away; the tests here look at the
  // shadow the view keeps.
  bool Render(CCharView* view, bool culled = false) {
    TArray<HandleRec*> models;
    const bool drawn = view->Render(culled, 0.01f, &models);
    models.Free();
    return drawn;
  }
};

TEST_F(AvCharShadowTest, TheViewMakesItsShadowAfterAFrameWithModelsAndDropsItWhenCulled) {
  CCharView* view = AddChar(5);
  GiveModel(view, Model(0x7C0, {{1, 1.0f}}));
  AvSetCamera({500, -300, -300}, {500, 0, -100});
  ASSERT_TRUE(Render(view));
  EXPECT_FALSE(view->m_shadow);  // no models in the frame before
  ASSERT_TRUE(Render(view));
  ASSERT_TRUE(view->m_shadow);
  EXPECT_TRUE(ShadowGetTestState(view->m_shadow).ranked);
  EXPECT_FALSE(Render(view, true));
  EXPECT_FALSE(view->m_shadow);
  // Beyond the fade's end the shadow goes too.
  Render(view);
  Render(view);
  ASSERT_TRUE(view->m_shadow);
  // The camera is now about 3000 from the point it looks at, past the fade's end under either
  // preference setting.
  AvSetCamera({500, -3000, -300}, {500, 0, -100});
  Render(view);
  EXPECT_FALSE(view->m_shadow);
}

// A rate of 0.2 is a fade of five seconds, started by the end of animation 62. Leaving the dead
// status must stop it and restore full alpha on the same shadow.
TEST_F(AvCharShadowTest, TheEndOfTheDeathAnimationFadesTheShadowAndResurrectionRestoresIt) {
  CCharView* view = AddChar(5);
  GiveModel(view, Model(0x7C1, {{1, 1.0f}}));
  AvSetCamera({500, -300, -300}, {500, 0, -100});
  Render(view);
  Render(view);
  ASSERT_TRUE(view->m_shadow);
  view->PlayAnimation(62);
  view->OnSequenceEnd(62);
  EXPECT_FLOAT_EQ(ShadowGetTestState(view->m_shadow).fadeRate, 0.2f);
  view->ChangeStatus(IAgentView::CHAR_STATUS_DEAD, false);
  view->ChangeStatus(0, false);
  EXPECT_EQ(ShadowGetTestState(view->m_shadow).fadeRate, 0);
  EXPECT_EQ(ShadowGetTestState(view->m_shadow).alpha, 1);
}

}  // namespace
