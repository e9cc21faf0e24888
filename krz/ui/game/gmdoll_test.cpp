// The character doll on the agent texts' frames fixture with the composite
// test player (its parts written by the model test library): the springs,
// the mouse, framing and zoom, loading, hiding, scaling, freezing, the
// lights, the points of views and the background's assertion.
#include "krz/ui/game/gmdoll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/rtl/handle.h"
#include "base/rtl/time.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmatbuild.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlmtlset.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdltex.h"
#include "engine/model/mdltexdefaults.h"
#include "krz/char/charcli.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/composite/testlib/cpstestmodels.h"
#include "krz/ui/game/agenttext/attest.h"
#include "krz/ui/game/gmdoll_internal.h"
#include "testing/testdir.h"

namespace {

constexpr float kFigureFov = 0.9075712f;

// The closed form of one step of a critically damped spring.
void Step(float smoothTime, float dt, float* value, float goal, float* velocity) {
  const float omega = 2.0f / smoothTime, x = omega * dt;
  const float decay = 1.0f / (1.0f + x + x * x / 2 + x * x * x / 6);
  const float t = (*velocity + omega * (*value - goal)) * dt;
  *value = goal + (*value - goal + t) * decay;
  *velocity = (*velocity - omega * t) * decay;
}

class GmDollTest : public AtTest {
 protected:
  void SetUp() override {
    AtTest::SetUp();
    // A controlled player's composite that a test before this one left
    // behind keeps its model, and with it the model data cache, alive: this
    // test's files of the same names would then be read from the cache.
    CompositeSetControlledPlayer(nullptr);
    ASSERT_EQ(ModelGetLiveCount(), 0u);
    // The parts' texture is never written: it counts as ready.
    ModelSetTexturesForcedReady(1);
  }
  void TearDown() override {
    if (m_doll) FrameDestroy(m_doll);
    while (ModelGetTexturesForcedReady() > 0) ModelSetTexturesForcedReady(0);
    CompositeSetControlledPlayer(nullptr);
    AtTest::TearDown();
    CompositeDataFree();
  }
  // The composite test player, its skeleton 40 high with one sequence and
  // action points of the view keys (and, with a sphere, the bounds sphere).
  void LoadPlayer(bool sphere = false) {
    MdlTestLitCylinderOptions body;
    body.height = 40;
    body.texture = kTexture;
    MdlTestSequence seq;
    seq.id = 7;
    seq.end = 200000;
    body.sequences = {seq};
    for (uint32_t key : {0x8EBFu, 0x9A20u, 0x2483CCu})
      body.actionPoints.push_back(MdlTestActionPoint(key));
    if (sphere) body.actionPoints.push_back(MdlTestActionPoint(MODEL_BOUNDS_SPHERE_KEY));
    // Each skeleton its own files: the model data cache keeps loaded files.
    const uint32_t skeleton = sphere ? kSkeleton + 0x100 : kSkeleton;
    const uint32_t parts = sphere ? kParts + 0x100 : kParts;
    const uint32_t textures[2] = {kTexture, kTexture};
    for (const CpsTestModelFile& f : CpsTestPlayerModelFiles(skeleton, parts, body, textures))
      WriteStream(f.file, uint8_t(f.stream), f.bytes);
    const std::vector<uint8_t> bytes = CpsTestBuild(CpsTestPlayerData(skeleton, parts));
    ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
  }
  FrameId Make(uint32_t styles = 0) {
    m_doll = FrameCreate(m_view, styles, 1, GmDollFrameProc, 0, u"Doll");
    FrameSetRect(m_doll, {0, 0}, {200, 300});
    return m_doll;
  }
  GmDoll* D() { return GmDollGetForTest(m_doll); }
  // Frame-system messages go to the procedure with the doll's word.
  uintptr_t Deliver(uint32_t msg, void* param) {
    uintptr_t word = reinterpret_cast<uintptr_t>(D());
    FrameMsgHeader hdr{m_doll, msg, &word, FrameTestStyles(m_doll, ~0u), 0, 0};
    return GmDollFrameProc(&hdr, param, nullptr);
  }
  void Send(uint32_t msg, const void* param) {
    FrameSendMessage(m_doll, msg, const_cast<void*>(param), nullptr);
  }
  void SendValue(uint32_t msg, uintptr_t value) {
    FrameSendMessage(m_doll, msg, reinterpret_cast<void*>(value), nullptr);
  }
  void Draw(float dt) {
    FrameMsgDraw draw = {{0, 0, 1, 1}, dt};
    Deliver(FRAME_MSG_DRAW, &draw);
    // The frame's drawing ends each frame with a flush, before models change.
    GrDeviceFlush(nullptr);
  }
  void Motion(float dx, float dy, uint32_t buttons = 4) {
    FrameMsgMouse m{0, 0, dx, dy, 1, buttons, 0};
    Deliver(FRAME_MSG_MOUSE_MOVE_RELATIVE, &m);
  }
  void Wheel(int32_t delta) {
    FrameMsgMouse m{uint32_t(delta), 0, 0, 0, 1, 0, 0};
    Deliver(FRAME_MSG_MOUSE_WHEEL, &m);
  }
  // A doll showing the test player, composed and loaded.
  void Loaded(uint32_t styles = 0, bool sphere = false) {
    LoadPlayer(sphere);
    Make(styles);
    SendValue(DOLL_MSG_SET_APPEARANCE, CharCliAppearanceEncodeSlot(3, 1));
    CompositeUpdate();
    ASSERT_TRUE(D()->model);
    ASSERT_TRUE(ModelIsLoaded(D()->model));
  }
  void SetCameraView(uint32_t view) {
    const GmDollInteraction rec = {1, 0, view};
    Send(DOLL_MSG_SET_INTERACTION, &rec);
  }

  static constexpr uint32_t kSkeleton = 0x7200, kParts = 0x7210, kTexture = 0x7250;
  FrameId m_doll = 0;
};

TEST_F(GmDollTest, InitialStateAndMouseFlags) {
  Make();
  GmDoll* d = D();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->fov.value, kFigureFov);
  EXPECT_EQ(d->yaw.value, 1.5707964f);
  EXPECT_EQ(d->lookAt.value.z, -34.0f);
  EXPECT_EQ(d->cameraView, DOLL_VIEW_NONE);
  EXPECT_TRUE(d->rotatable);
  EXPECT_FALSE(d->background);  // only with DOLL_STYLE_BACKGROUND
  EXPECT_TRUE(d->lightZone && d->lights[0] && d->lights[1]);
  EXPECT_TRUE(FrameTestStyles(m_doll, ~0u) & FRAME_STYLE_3D_VIEW);
  const uint32_t all = FRAME_MOUSE_FLAG_LEFT | FRAME_MOUSE_FLAG_MIDDLE | FRAME_MOUSE_FLAG_RIGHT |
                       FRAME_MOUSE_FLAG_OVER | FRAME_MOUSE_FLAG_WHEEL;
  EXPECT_EQ(FrameSetMouseFlags(m_doll, 0, 0) & all, 0x15u);
  SetCameraView(2);
  EXPECT_EQ(FrameSetMouseFlags(m_doll, 0, 0) & all, 0x37u);
  const GmDollInteraction still = {0, 0, DOLL_VIEW_NONE};
  Send(DOLL_MSG_SET_INTERACTION, &still);
  EXPECT_EQ(FrameSetMouseFlags(m_doll, 0, 0) & all, 0x11u);
}

// One drawn step moves fov, yaw, zoom and the look-at point as the closed
// form says.
TEST_F(GmDollTest, SpringsStepAsTheClosedForm) {
  Loaded();
  GmDoll* d = D();
  d->fov = {0.25f, 0.5f, 0.9f, 0.1f};
  d->yaw = {0.25f, 1.0f, 2.0f, -0.3f};
  d->zoom = {0.5f, 0.2f, 1.0f, 0.05f};
  d->lookAt = {0.25f, {1, 2, -30}, {-3, 5, -40}, {0.5f, 0, -1}};
  const float dt = 0.05f;
  float fov = 0.5f, fovV = 0.1f, yaw = 1.0f, yawV = -0.3f, zoom = 0.2f, zoomV = 0.05f;
  float lx = 1, lxV = 0.5f, lz = -30, lzV = -1;
  Step(0.25f, dt, &fov, 0.9f, &fovV);
  Step(0.25f, dt, &yaw, 2.0f, &yawV);
  Step(0.5f, dt, &zoom, 1.0f, &zoomV);
  Step(0.25f, dt, &lx, -3, &lxV);
  Step(0.25f, dt, &lz, -40, &lzV);
  Draw(dt);
  EXPECT_NEAR(d->fov.value, fov, 1e-6f);
  EXPECT_NEAR(d->fov.velocity, fovV, 1e-5f);
  EXPECT_NEAR(d->yaw.value, yaw, 1e-6f);
  EXPECT_NEAR(d->zoom.value, zoom, 1e-6f);
  EXPECT_NEAR(d->zoom.velocity, zoomV, 1e-5f);
  EXPECT_NEAR(d->lookAt.value.x, lx, 1e-5f);
  EXPECT_NEAR(d->lookAt.value.z, lz, 1e-5f);
  EXPECT_NEAR(d->lookAt.velocity.z, lzV, 1e-4f);
}

TEST_F(GmDollTest, DragTurnsAndZoomNeedsACameraView) {
  Loaded();
  GmDoll* d = D();
  const float yaw = d->yaw.value;
  Motion(100, 0);
  EXPECT_NEAR(d->yaw.value, yaw - 0.2f, 1e-6f);
  EXPECT_NEAR(d->yaw.target, yaw - 0.2f, 1e-6f);
  // The middle button held: no turn.
  Motion(100, 0, 2);
  EXPECT_NEAR(d->yaw.value, yaw - 0.2f, 1e-6f);
  // Without a camera view neither vertical motion nor the wheel zooms.
  Motion(0, 200);
  Wheel(120);
  EXPECT_EQ(d->zoom.value, 0.0f);
  EXPECT_EQ(d->zoom.target, 0.0f);
  // With one, a wheel of 120 moves t by 0.24 and re-frames at once.
  SetCameraView(2);
  Wheel(120);
  EXPECT_NEAR(d->zoom.value, 0.24f, 1e-6f);
  EXPECT_NEAR(d->zoom.target, 0.24f, 1e-6f);
  GmDollPoint p;
  ASSERT_TRUE(GmDollGetPointForTest(m_doll, 2, &p));
  EXPECT_NEAR(d->fov.value, kFigureFov + 0.24f * (p.fov - kFigureFov), 1e-6f);
  EXPECT_EQ(d->fov.target, d->fov.value);
  const float base = -40.12f;
  EXPECT_NEAR(d->lookAt.value.z, base + (p.position.z - base) * 0.24f, 1e-4f);
  EXPECT_EQ(d->lookAt.target.z, d->lookAt.value.z);
  // t stays within 0..1.
  Wheel(1200);
  EXPECT_EQ(d->zoom.value, 1.0f);
  Motion(0, -5000);
  EXPECT_EQ(d->zoom.value, 0.0f);
}

TEST_F(GmDollTest, ViewRequestedBeforeLoadingAppliesOnTheFirstFrameAfter) {
  LoadPlayer();
  Make();
  const GmDollFrameView view = {2, 1};
  Send(DOLL_MSG_FRAME_VIEW, &view);  // no model yet
  GmDoll* d = D();
  EXPECT_EQ(d->pendingView, 2u);
  EXPECT_EQ(d->focusView, DOLL_VIEW_NONE);
  SendValue(DOLL_MSG_SET_APPEARANCE, CharCliAppearanceEncodeSlot(3, 1));
  ASSERT_TRUE(d->model);
  if (!ModelIsLoaded(d->model)) {
    Draw(0.01f);  // not loaded: still pending
    EXPECT_EQ(d->pendingView, 2u);
  }
  CompositeUpdate();
  ASSERT_TRUE(ModelIsLoaded(d->model));
  Draw(0.01f);
  EXPECT_EQ(d->pendingView, DOLL_VIEW_NONE);
  EXPECT_EQ(d->focusView, 2u);
  EXPECT_TRUE(d->modelLoaded);
  GmDollPoint p;
  ASSERT_TRUE(GmDollGetPointForTest(m_doll, 2, &p));
  EXPECT_NEAR(d->fov.target, p.fov, 1e-6f);
  EXPECT_NEAR(d->lookAt.target.z, p.position.z, 1e-4f);
}

TEST_F(GmDollTest, HiddenFigureLeavesTheBackground) {
  Loaded(DOLL_STYLE_BACKGROUND);
  GmDoll* d = D();
  ASSERT_TRUE(d->background && d->background->model);
  Draw(0.02f);
  EXPECT_GT(d->renderList.Count(), 1u);
  SendValue(DOLL_MSG_SET_PART_MASK, 0xFFFFFFFF);
  Draw(0.02f);
  ASSERT_EQ(d->renderList.Count(), 1u);
  EXPECT_EQ(d->renderList[0], d->background->model);
}

TEST_F(GmDollTest, ScaleStyleMakesTheFigure72Tall) {
  Loaded(DOLL_STYLE_SCALE_TO_HEIGHT);
  float radius = 0, top = 0, bottom = 0;
  ModelGetBounds(D()->model, 0, &radius, &top, &bottom);
  ASSERT_GT(top - bottom, 0.0f);
  EXPECT_NEAR(ModelGetScale(D()->model) * (top - bottom), 72.0f, 1e-3f);
}

TEST_F(GmDollTest, FreezeHoldsTheAnimation) {
  Loaded();
  const CModel* model = ModelFromHandle(D()->model);
  Draw(0.05f);
  const int32_t before = model->m_main.time;
  const float two = 2.0f;
  Send(DOLL_MSG_FREEZE, &two);
  for (int i = 0; i < 39; ++i) Draw(0.05f);  // 1.95 s
  EXPECT_EQ(model->m_main.time, before);
  for (int i = 0; i < 3; ++i) Draw(0.05f);  // the freeze runs out
  EXPECT_NE(model->m_main.time, before);
}

TEST_F(GmDollTest, LightDirectionsAtTheInitialYaw) {
  Loaded();
  Draw(0);
  const Vec3 a = D()->lightDirections[0], b = D()->lightDirections[1];
  EXPECT_NEAR(a.x, 0.2195f, 1e-3f);
  EXPECT_NEAR(a.y, -0.8458f, 1e-3f);
  EXPECT_NEAR(a.z, 0.486f, 1e-3f);
  EXPECT_NEAR(b.x, 0, 1e-3f);
  EXPECT_NEAR(b.y, -1, 1e-3f);
  EXPECT_NEAR(b.z, 0, 1e-3f);
}

// The lights' colours come from the light table each frame, both halved
// while the model system's material mode is set.
TEST_F(GmDollTest, LightColoursHalveWithTheMaterialMode) {
  Loaded();
  const auto colours = [&](unsigned i) {
    const CGrLight* light = GrLightFromHandle(D()->lights[i]);
    return std::pair<Vec3, Vec3>(light->m_color, light->m_color2);
  };
  const uint32_t mode = ModelGetMaterialMode();
  ModelSetMaterialMode(0);
  Draw(0);
  const auto plain0 = colours(0), plain1 = colours(1);
  EXPECT_NEAR(plain0.first.x, 134 * 0.347f * 1.5f / 255, 1e-5f);
  EXPECT_NEAR(plain0.second.x, 112 / 255.0f, 1e-5f);
  EXPECT_NEAR(plain1.first.z, 125 * 0.323232f * 1.5f / 255, 1e-5f);
  ModelSetMaterialMode(1);
  Draw(0);
  ModelSetMaterialMode(mode);
  EXPECT_NEAR(colours(0).first.y, plain0.first.y / 2, 1e-6f);
  EXPECT_NEAR(colours(0).second.z, plain0.second.z / 2, 1e-6f);
  EXPECT_NEAR(colours(1).first.x, plain1.first.x / 2, 1e-6f);
}

// View 3's field of view: from the bounds sphere's radius with an
// attachment point, else from the figure's top; never below 10 degrees.
TEST_F(GmDollTest, HeadViewFieldOfView) {
  for (bool sphere : {false, true}) {
    SCOPED_TRACE(sphere);
    Loaded(0, sphere);
    GmDollPoint p;
    ASSERT_TRUE(GmDollGetPointForTest(m_doll, 3, &p));
    HModel model = D()->model;
    const float scale = ModelGetScale(model);
    float h = 0;
    float centre[3], radius = 0;
    if (sphere) {
      ASSERT_TRUE(ModelGetBoundsSphere(model, 2, centre, &radius));
      h = scale * radius;
      EXPECT_EQ(p.position.z, centre[2]);
    } else {
      EXPECT_FALSE(ModelGetBoundsSphere(model, 2, centre, &radius));
      float r = 0, top = 0, bottom = 0;
      ModelGetBounds(model, 1, &r, &top, &bottom);
      h = 0.7f * std::fabs(-top * scale - p.position.z);
    }
    EXPECT_NEAR(p.fov, std::fmax(2 * std::atan2(h, 110.0f), 0.1745329f), 1e-6f);
    if (sphere) {
      // The sphere's radius (40 / 7) gives 6 degrees: the 10-degree floor.
      EXPECT_EQ(p.fov, 0.1745329f);
    } else {
      EXPECT_GT(p.fov, 0.1745329f);
      // The figure's top brought down to the point meets the floor too.
      ModelSetScale(model, 0.01f);
      ASSERT_TRUE(GmDollGetPointForTest(m_doll, 3, &p));
      EXPECT_EQ(p.fov, 0.1745329f);
      ModelSetScale(model, scale);
    }
    // The close-up variant frames at 10 degrees whatever the row.
    const GmDollComposite show = {D()->compositeBasic};
    HandleRec* keep = HandleDuplicate(show.composite);
    const GmDollComposite mine = {keep};
    Send(DOLL_MSG_SHOW_CLOSE_UP, &mine);
    HandleClose(keep);
    const GmDollFrameView view = {3, 1};
    Send(DOLL_MSG_FRAME_VIEW, &view);
    EXPECT_NEAR(D()->fov.value, 0.1745329f, 1e-6f);
    FrameDestroy(m_doll);
    m_doll = 0;
    CompositeDataFree();
  }
}

TEST_F(GmDollTest, BackgroundColourNeedsTheStyle) {
  Make(DOLL_STYLE_BACKGROUND);
  const GmDollBackground colour = {0x80102030, 1};
  Send(DOLL_MSG_SET_BACKGROUND, &colour);
  const GmDollColorSpring& c = D()->background->color;
  EXPECT_EQ(c.value[0], 0x30);
  EXPECT_EQ(c.value[1], 0x20);
  EXPECT_EQ(c.value[2], 0x10);
  EXPECT_EQ(c.value[3], 0x80);
  FrameDestroy(m_doll);
  Make();
  EXPECT_ASSERTS(Send(DOLL_MSG_SET_BACKGROUND, &colour),
                 "FrameTestStyles(m_frame, DOLL_STYLE_BACKGROUND)");
}

// The doll draws with its own transforms: stacks 0 and 1 come back as they
// were.
TEST_F(GmDollTest, DrawingRestoresTheTransformStacks) {
  Loaded(DOLL_STYLE_BACKGROUND);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformTranslate(GR_TRANSFORM_VIEW, {1, 2, 3});
  const GrMatrix view = *GrTransformGetTop(GR_TRANSFORM_VIEW);
  const GrMatrix projection = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
  Draw(0.02f);
  EXPECT_EQ(0, std::memcmp(&view, GrTransformGetTop(GR_TRANSFORM_VIEW), sizeof(view)));
  EXPECT_EQ(
      0, std::memcmp(&projection, GrTransformGetTop(GR_TRANSFORM_PROJECTION), sizeof(projection)));
}

// Destroying the doll releases everything it made: lights, zone,
// composites, model, background sphere with its textures and material. A
// player composite made, composed and closed leaves handles behind only in
// the model module's caches, for a while: its material sets wait 10 s of
// model time in the free list, its composed model data 1 s in the
// unused model data, which the model tick cleans up every 10 s of model
// time. Fifty composites alone and one in the doll, then the model clock
// past both: the count is back where it started, so nothing leaks. (The
// model module's default textures and materials, made for good at its first
// material set, are made before the count is taken.)
TEST_F(GmDollTest, DestroyReleasesItsHandles) {
  const uint32_t empty = HandleLiveCount();
  Make(DOLL_STYLE_BACKGROUND);
  EXPECT_GT(HandleLiveCount(), empty);
  FrameDestroy(m_doll);
  m_doll = 0;
  EXPECT_EQ(HandleLiveCount(), empty);

  // The unused data's expiry reads the millisecond clock: the test's own.
  TimeUseContextClock();
  ModelDataDestroyUnused();  // what tests before this one left waiting
  MdlMtlSetPurge();
  LoadPlayer();
  if (!MdlTexIsInitialized()) MdlTexInitialize();
  const uint32_t before = HandleLiveCount();
  for (int n = 0; n < 50; ++n) {
    HandleRec* model = nullptr;
    float scale = 1;
    const float origin[3] = {0, 0, 0};
    HandleRec* composite =
        CompositeCreatePlayer(6, 0, CharCliAppearanceEncodeSlot(3, 1), origin, &model, &scale);
    CompositeUpdate();
    HandleClose(model);
    HandleClose(composite);
  }
  Make(DOLL_STYLE_BACKGROUND);
  SendValue(DOLL_MSG_SET_APPEARANCE, CharCliAppearanceEncodeSlot(3, 1));
  CompositeUpdate();
  Draw(0.02f);
  FrameDestroy(m_doll);
  m_doll = 0;
  EXPECT_GT(HandleLiveCount(), before);  // waiting in the caches
  // A skeleton that goes lets its lineage's data join the unused list: a
  // second pass takes those.
  for (int pass = 0; pass < 2; ++pass) {
    TimeAdvance(1001);
    ModelUpdate(10.5f);
  }
  EXPECT_EQ(MdlMtlSetFreeCount(), 0u);
  EXPECT_EQ(ModelDataUnusedCount(), 0u);
  EXPECT_EQ(HandleLiveCount(), before);
  TimeUseOsClock();
}

// A composite of the owner's (74): the doll shows its model, keeps only
// the weapon slots of its items, and ignores the messages that need a
// player composite (71, 73, 80, 83) until 74 with none brings the player
// back.
TEST_F(GmDollTest, OwnersCompositeStandsInForThePlayer) {
  Loaded();
  GmDoll* d = D();
  HandleRec* model = nullptr;
  float scale = 1;
  const float origin[3] = {0, 0, 0};
  HandleRec* owner =
      CompositeCreatePlayer(6, 0, CharCliAppearanceEncodeSlot(3, 1), origin, &model, &scale);
  HandleClose(model);
  const GmDollComposite show = {owner};
  Send(DOLL_MSG_SHOW_COMPOSITE, &show);
  HandleClose(owner);  // the doll holds its own handle
  ASSERT_TRUE(d->compositeBasic);
  EXPECT_FALSE(d->compositePlayer);
  ASSERT_TRUE(d->model);
  EXPECT_FALSE(d->closeUp);
  SendValue(DOLL_MSG_SET_PART_MASK, 5);
  SendValue(DOLL_MSG_SET_APPEARANCE, CharCliAppearanceEncodeSlot(3, 1) | 1);
  SendValue(DOLL_MSG_SET_TEAM_COLOR, 3);
  EXPECT_FALSE(d->compositePlayer);
  EXPECT_EQ(d->appearance, CharCliAppearanceEncodeSlot(3, 1) | 1);  // stored only
  // None after an owner's composite: the player composite again.
  const GmDollComposite none = {nullptr};
  Send(DOLL_MSG_SHOW_COMPOSITE, &none);
  EXPECT_TRUE(d->compositePlayer);
  EXPECT_TRUE(d->compositeBasic);
  // None while the player is shown: nothing at all.
  Send(DOLL_MSG_SHOW_COMPOSITE, &none);
  EXPECT_FALSE(d->compositePlayer);
  EXPECT_FALSE(d->compositeBasic);
  EXPECT_FALSE(d->model);
  Draw(0.02f);  // no model: nothing drawn
}

// Display flags: new = (old & ~clear) | set.
TEST_F(GmDollTest, DisplayFlagsClearThenSet) {
  Loaded();
  const GmDollDisplayFlags a = {0, DOLL_DISPLAY_NO_SLOT4 | DOLL_DISPLAY_NO_SLOT8};
  Send(DOLL_MSG_SET_DISPLAY_FLAGS, &a);
  EXPECT_EQ(D()->displayFlags, 0xAu);
  const GmDollDisplayFlags b = {0xFFFFFFFF, DOLL_DISPLAY_NO_TEAM_COLOR};
  Send(DOLL_MSG_SET_DISPLAY_FLAGS, &b);
  EXPECT_EQ(D()->displayFlags, 0x1u);
}

// A new face with the same profession (slot 3 kept, slot 5 changed) jumps
// the look-at point and the field of view to their goals; another change
// leaves them to their springs.
TEST_F(GmDollTest, NewFaceReframesAtOnce) {
  Loaded();
  GmDoll* d = D();
  const uint32_t word = d->appearance ? d->appearance : CharCliAppearanceEncodeSlot(3, 1);
  SendValue(DOLL_MSG_SET_APPEARANCE, word);
  Draw(0);
  d->lookAt.target = {1, 2, -20};
  d->fov.target = 0.5f;
  const uint32_t face = word ^ CharCliAppearanceEncodeSlot(5, 1);
  ASSERT_NE(face, word);
  SendValue(DOLL_MSG_SET_APPEARANCE, face);
  EXPECT_EQ(d->lookAt.value.z, -20.0f);
  EXPECT_EQ(d->fov.value, 0.5f);
  d->lookAt.target = {1, 2, -10};
  SendValue(DOLL_MSG_SET_APPEARANCE, face);  // nothing changed
  EXPECT_EQ(d->lookAt.value.z, -20.0f);
}

// Mouse buttons and the mouse entering notify the parent (6 and 7).
uint32_t g_notified[8];
uintptr_t ParentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto& n = *static_cast<const FrameNotifyRecord*>(param);
    if (n.code < 8) ++g_notified[n.code];
  }
  return FrameDefProc(hdr, param, reply);
}

TEST_F(GmDollTest, MouseNotifiesTheParent) {
  std::fill(std::begin(g_notified), std::end(g_notified), 0u);
  const FrameId parent = FrameCreate(m_view, 0, 2, ParentProc, 0, u"Parent");
  m_doll = FrameCreate(parent, 0, 1, GmDollFrameProc, 0, u"Doll");
  const GmDollInteraction still = {0, 0, DOLL_VIEW_NONE};
  Send(DOLL_MSG_SET_INTERACTION, &still);
  FrameMsgMouse down{FRAME_MOUSE_BUTTON_LEFT, 0, 10, 10, 1, 1, 0};
  Deliver(FRAME_MSG_MOUSE_DOWN, &down);
  FrameMsgMouse over{1, 0, 10, 10, 1, 0, 0};
  Deliver(FRAME_MSG_MOUSE_OVER, &over);
  EXPECT_EQ(g_notified[DOLL_NOTIFY_MOUSE_DOWN], 1u);
  EXPECT_EQ(g_notified[DOLL_NOTIFY_MOUSE_OVER], 1u);
  FrameDestroy(parent);
  m_doll = 0;
}

// A turning row (view 1) turns the figure from the current yaw toward the
// side opposite its point's direction, the shorter way; immediate jumps.
TEST_F(GmDollTest, TurningViewTakesTheShorterWay) {
  Loaded();
  GmDoll* d = D();
  for (float start : {1.5707964f, 7.0f, -2.5f}) {
    SCOPED_TRACE(start);
    d->yaw.value = d->yaw.target = start;
    GmDollPoint p;
    ASSERT_TRUE(GmDollGetPointForTest(m_doll, 1, &p));
    ASSERT_TRUE(p.turn);
    TArray<float> positions, directions;
    ModelGetActionPoints(d->model, 0x8EBF, &positions, &directions);
    ASSERT_GE(directions.Count(), 3u);
    const float side = std::atan2(-directions[1], -directions[0]);
    EXPECT_NEAR(p.yaw0, std::fmod(start, 6.2831855f), 1e-5f);
    EXPECT_LE(std::fabs(p.yaw1 - p.yaw0), 3.1415927f + 1e-5f);
    EXPECT_NEAR(std::remainder(p.yaw1 - side, 6.2831855f), 0.0f, 1e-5f);
    positions.Free();
    directions.Free();
    const GmDollFrameView view = {1, 1};
    Send(DOLL_MSG_FRAME_VIEW, &view);
    EXPECT_EQ(d->yaw.value, p.yaw1);
    EXPECT_EQ(d->yaw.target, p.yaw1);
    EXPECT_EQ(d->focusView, 1u);
  }
}

// With DOLL_STYLE_BACKGROUND_PASS the background is drawn in its own call
// first: the doll's list holds only the figure.
TEST_F(GmDollTest, SeparatePassDrawsTheBackgroundAlone) {
  Loaded(DOLL_STYLE_BACKGROUND | DOLL_STYLE_BACKGROUND_PASS);
  GmDoll* d = D();
  ASSERT_TRUE(d->background && d->background->model && d->background->material);
  Draw(0.02f);
  ASSERT_GT(d->renderList.Count(), 0u);
  for (HandleRec* model : d->renderList) EXPECT_NE(model, d->background->model);
}

// Item slots out of the nine and views out of the table (the owner's
// values, often the server's) are ignored and logged.
TEST_F(GmDollTest, SlotsAndViewsOutOfRangeAreIgnored) {
  Loaded();
  const GmDollItemSlot slot = {5, 9, 0};
  Send(DOLL_MSG_SET_ITEM_SLOT, &slot);
  for (uint32_t item : D()->items) EXPECT_EQ(item, 0u);
  // So are views beyond the table: nothing is framed or kept pending.
  for (uint32_t view : {DOLL_VIEWS, 0xFFFFFFFFu}) {
    const GmDollFrameView request = {view, 1};
    Send(DOLL_MSG_FRAME_VIEW, &request);
    EXPECT_EQ(D()->focusView, DOLL_VIEW_NONE);
    EXPECT_EQ(D()->pendingView, DOLL_VIEW_NONE);
  }
}

}  // namespace
