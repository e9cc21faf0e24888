// The game view's world rendering on the product controls' fixture: the view
// transform and its frustum check, the perspective flags, the screen-effect
// presets through the real post-processing, and the refused preset.
#include "krz/ui/game/gmviewrender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/event/event.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grtransform.h"
#include "engine/services/postproc/postprocmanager.h"
#include "krz/agentview/avapi.h"
#include "krz/param/param.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview_internal.h"

namespace {

using Lines = std::vector<std::string>;

std::string Text(const wchar* text) {
  std::string out;
  for (; *text; ++text) out += char(*text);
  return out;
}

class GmViewRenderTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // Refusals are logged once per 10 s of the clock, and the clock starts
    // alike in every test: forget what the tests before this one logged.
    LogMsgOnceForgetForTest();
    // A 3D view (its own clip rectangle) that is not 4:3, where the
    // perspective flags change nothing.
    m_view = Placed("View", 0, 0, 200, 100, 0, FRAME_STYLE_3D_VIEW, CtlParentProc);
    m_log = LogQueueCreate(0);
    GmViewRenderResetForTest();
    PostProcManagerResetForTest();
  }
  void TearDown() override {
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
    ParamSetFlag(PARAM_FLAG_OLDFOV, 0);
    PostProcManagerResetForTest();
    GmViewRenderResetForTest();
    LogQueueDestroy(m_log);
    UiCtlFixture::TearDown();
  }
  Lines Logs() {
    Lines out;
    int severity;
    while (const wchar* text = LogQueueNext(m_log, &severity))
      out.push_back(std::to_string(severity) + " " + Text(text));
    return out;
  }
  static GrMatrix Top(uint32_t t) { return *GrTransformGetTop(t); }
  static bool Identity(const GrMatrix& m) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c)
        if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
    return true;
  }
  // The projection FrameSetPerspective gives the view for flags.
  GrMatrix Projection(float fov, uint32_t flags) {
    FrameSetPerspective(m_view, fov, 48000.0f, flags);
    return Top(GR_TRANSFORM_PROJECTION);
  }

  FrameId m_view = 0;
  LogQueue* m_log = nullptr;
};

// A point through a matrix (translation in the fourth column).
Vec3 Apply(const GrMatrix& m, const Vec3& p) {
  return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
          m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
          m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

bool Same(const GrMatrix& a, const GrMatrix& b) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-5f) return false;
  return true;
}

TEST_F(GmViewRenderTest, ViewTransformLooksFromTheEyeToTheTarget) {
  const Vec3 eye = {100, 200, -300}, target = {400, 200, -300};
  GmViewSetViewTransform(m_view, eye, target, 1.0f);
  const GrMatrix view = Top(GR_TRANSFORM_VIEW);
  // The eye is the camera's origin and the target lies straight ahead (+z).
  const Vec3 origin = Apply(view, eye);
  const Vec3 ahead = Apply(view, target);
  EXPECT_NEAR(origin.x, 0, 1e-3);
  EXPECT_NEAR(origin.y, 0, 1e-3);
  EXPECT_NEAR(origin.z, 0, 1e-3);
  EXPECT_NEAR(ahead.x, 0, 1e-3);
  EXPECT_NEAR(ahead.y, 0, 1e-3);
  EXPECT_NEAR(ahead.z, 300, 1e-2);
  // The world's up is -z: a point above the eye is up on screen (+y).
  EXPECT_GT(Apply(view, {100, 200, -400}).y, 0);
  EXPECT_EQ(Logs(), Lines{});
}

TEST_F(GmViewRenderTest, PerspectiveFlagsPlainDuringACinematicOrWithOldFov) {
  const GrMatrix normal = Projection(1.2f, 2), plain = Projection(1.2f, 0);
  ASSERT_FALSE(Same(normal, plain));
  const Vec3 eye = {0, 0, -100}, target = {50, 0, -100};
  GmViewSetViewTransform(m_view, eye, target, 1.2f);
  EXPECT_TRUE(Same(Top(GR_TRANSFORM_PROJECTION), normal));
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
  ASSERT_TRUE(GmViewIsCinematic());
  GmViewSetViewTransform(m_view, eye, target, 1.2f);
  EXPECT_TRUE(Same(Top(GR_TRANSFORM_PROJECTION), plain));
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
  ParamSetFlag(PARAM_FLAG_OLDFOV, 1);
  GmViewSetViewTransform(m_view, eye, target, 1.2f);
  EXPECT_TRUE(Same(Top(GR_TRANSFORM_PROJECTION), plain));
}

TEST_F(GmViewRenderTest, FrustumBeyondTheLimitLogsAndFallsBackToIdentity) {
  const Vec3 eye = {1, 2, 3}, target = {101, 2, 3};
  // A field of view near a half turn puts the far corners millions away.
  GmViewSetViewTransform(m_view, eye, target, 3.13f);
  EXPECT_TRUE(Identity(Top(GR_TRANSFORM_VIEW)));
  const Lines logs = Logs();
  ASSERT_EQ(logs.size(), 13u);
  EXPECT_EQ(logs[0], "2 Invalid frustum:");
  EXPECT_EQ(logs[1], "2 Fov = 3.130000");
  EXPECT_EQ(logs[2], "2 Position = 1.000000, 2.000000, 3.000000");
  EXPECT_EQ(logs[3], "2 Target = 101.000000, 2.000000, 3.000000");
  EXPECT_EQ(logs[4], "2 Fov = 3.130000");
  for (unsigned i = 0; i < 8; ++i)
    EXPECT_EQ(logs[5 + i].rfind("2 Point " + std::to_string(i) + ": ", 0), 0u) << logs[5 + i];
  // An ordinary field of view keeps the look-at.
  GmViewSetViewTransform(m_view, eye, target, 1.2f);
  EXPECT_FALSE(Identity(Top(GR_TRANSFORM_VIEW)));
  EXPECT_EQ(Logs(), Lines{});
}

TEST_F(GmViewRenderTest, NonFiniteCornersCountAsBeyondTheLimit) {
  // A camera placement that is not a number gives corners that pass every
  // comparison: they are refused like a frustum beyond the limit.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  GmViewSetViewTransform(m_view, {nan, 0, 0}, {1, 0, 0}, 1.2f);
  EXPECT_TRUE(Identity(Top(GR_TRANSFORM_VIEW)));
  const Lines logs = Logs();
  ASSERT_EQ(logs.size(), 13u);
  EXPECT_EQ(logs[0], "2 Invalid frustum:");
}

TEST_F(GmViewRenderTest, FrameBeginAndTick) {
  GmContextCreate();  // the person notices' context, which the frame begin advances
  GmViewState& state = GmViewGetState();
  const GmViewState saved = state;
  // Without a subject the camera leaves its outputs: eye and target stay equal
  // and the view transform stays where it was.
  GmCamReset();
  state.eye = state.target = {7, 7, 7};
  state.fov = 1.2f;
  GmViewSetViewTransform(m_view, {0, 0, -50}, {10, 0, -50}, 1.2f);
  const GrMatrix before = Top(GR_TRANSFORM_VIEW);
  EventRenderOut out = {~0ull, 0};
  GmViewFrameBegin(m_view, FrameMsgRender{0.02f, 0.02f, &out});
  if (state.eye.x == state.target.x && state.eye.y == state.target.y &&
      state.eye.z == state.target.z) {
    EXPECT_TRUE(Same(Top(GR_TRANSFORM_VIEW), before));
  }
  // The agent view hears of the camera; the check value is a fresh random
  // number in the low half.
  ASSERT_NE(AvGetCameraEye(), nullptr);
  EXPECT_EQ(AvGetCameraEye()->x, state.eye.x);
  EXPECT_EQ(out.check >> 32, 0u);
  // The tick drops the click counter, not below 0.
  state.clickCounter = 1.0f;
  GmViewTick(m_view, FrameMsgTick{0.25f, 0.25f});
  EXPECT_FLOAT_EQ(state.clickCounter, 0.75f);
  GmViewTick(m_view, FrameMsgTick{1.0f, 1.0f});
  EXPECT_EQ(state.clickCounter, 0.0f);
  state = saved;
  GmContextDestroy();
  EXPECT_EQ(Logs(), Lines{});
}

// Settles the post-processing's springs and fade.
void Settle() {
  for (int i = 0; i < 200; ++i) PostProcUpdate(0.1f);
}

TEST_F(GmViewRenderTest, PresetsAtAStrength) {
  PostProcEnable();
  struct Row {
    uint32_t preset;
    float applied;  // the strength the preset applies
  };
  for (const Row& row : {Row{0, 0.5f}, Row{2, 0.25f}, Row{6, 0.25f}}) {
    SCOPED_TRACE(row.preset);
    const GmViewScreenEffectPreset& p = g_gmViewScreenEffectPresets[row.preset];
    GmViewApplyScreenEffect(row.preset, 0.5f);
    Settle();
    const PostProcOutputs& out = PostProcGetOutputs();
    EXPECT_NEAR(out.fade, 1.0f, 1e-3);
    EXPECT_NEAR(out.zoom[0], row.applied * p.values[0], 1e-4);
    EXPECT_NEAR(out.zoom[1], 1.0f + row.applied * (p.values[1] - 1.0f), 1e-4);
    EXPECT_NEAR(out.filter[0], row.applied * p.values[5], 1e-4);
    EXPECT_NEAR(out.filter[1], 1.0f, 1e-4);
    EXPECT_NEAR(out.tint[0], p.red / 255.0f, 1e-3);
    EXPECT_NEAR(out.tint[1], p.green / 255.0f, 1e-3);
    EXPECT_NEAR(out.tint[2], p.blue / 255.0f, 1e-3);
    EXPECT_NEAR(out.wave[0], row.applied * p.values[2], 1e-4);
    EXPECT_NEAR(out.wave[1], p.values[3], 1e-4);
    EXPECT_NEAR(out.wave[2], p.values[4], 1e-4);
  }
  // Strength 0 fades the effects out over a second.
  GmViewApplyScreenEffect(2, 0.0f);
  PostProcUpdate(0.1f);
  EXPECT_GT(PostProcGetOutputs().fade, 0.0f);
  EXPECT_LT(PostProcGetOutputs().fade, 1.0f);
  Settle();
  EXPECT_NEAR(PostProcGetOutputs().fade, 0.0f, 1e-3);
}

TEST_F(GmViewRenderTest, PresetsDoNothingWhilePostProcessingIsOff) {
  ASSERT_FALSE(PostProcIsEnabled());
  GmViewApplyScreenEffect(2, 1.0f);
  Settle();
  EXPECT_EQ(PostProcGetOutputs().fade, 0.0f);
  EXPECT_EQ(PostProcGetOutputs().effectFlags, 0u);
}

TEST_F(GmViewRenderTest, PresetFromOutsideTheTableIsRefusedOnce) {
  PostProcEnable();
  GmViewApplyScreenEffect(9, 1.0f);
  GmViewApplyScreenEffect(9, 1.0f);
  GmViewApplyScreenEffect(0xFFFFFFFF, 1.0f);
  Settle();
  EXPECT_EQ(PostProcGetOutputs().fade, 0.0f);
  EXPECT_EQ(Logs(), (Lines{"2 GmView: screen effect preset 9 refused",
                           "2 GmView: screen effect preset 4294967295 refused"}));
}

TEST_F(GmViewRenderTest, DeathEffectFadesTowardsBlackOverFourSeconds) {
  PostProcEnable();
  GmViewApplyDeathEffect();
  PostProcUpdate(1.0f);
  const float early = PostProcGetOutputs().fade;
  EXPECT_GT(early, 0.0f);
  EXPECT_LT(early, 0.9f);
  Settle();
  const PostProcOutputs& out = PostProcGetOutputs();
  EXPECT_NEAR(out.fade, 1.0f, 1e-3);
  EXPECT_NEAR(out.filter[0], 0.0f, 1e-4);
  EXPECT_NEAR(out.filter[1], 0.4f, 1e-4);
  EXPECT_NEAR(out.tint[0] + out.tint[1] + out.tint[2], 0.0f, 1e-3);
}

TEST(GmViewRenderPresets, TheNineRows) {
  const GmViewScreenEffectPreset& zero = g_gmViewScreenEffectPresets[0];
  EXPECT_EQ(zero.values[0], 0.6f);
  EXPECT_EQ(zero.values[2], 0.015f);
  EXPECT_EQ(zero.blue, 255);
  const GmViewScreenEffectPreset& eight = g_gmViewScreenEffectPresets[8];
  EXPECT_EQ(eight.values[3], 0.7576f);
  EXPECT_EQ(eight.red, 120);
  EXPECT_EQ(eight.blue, 252);
  EXPECT_EQ(g_gmViewScreenEffectPresets[4].values[3], 1.2f);
  EXPECT_EQ(g_gmViewScreenEffectPresets[6].green, 95);
}

}  // namespace
