// The order of the game view's per-frame work on the agent view fixture (a
// map of the map test library): frame begin (60), tick (61), the world (67)
// and the post-processing (49). The calls into the camera, the agent view,
// the agent texts, the walking controls, the mission client, the models, the
// map, the device and the post-processing are recorded by wrappers (the link
// option --wrap of this executable, listed in CMakeLists.txt) that call the
// real ones, so every other test sees the real calls unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "krz/agentview/testlib/avtest.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewrender.h"

namespace {

bool g_recording = false;
std::vector<std::string> g_calls;
// A handle the map's render wrapper appends to the frame's list when set.
HandleRec* g_stubModel = nullptr;
// The model count of the last post-processing call.
uint32_t g_postProcModels = 0;
// Calls made inside a recorded call (the post-processing flushes the device
// itself) are not the game view's own: only the outermost one is recorded.
int g_depth = 0;

// Nothing is made while not recording: tests that count allocations go
// through the recorders too.
void Record(const char* call) {
  if (g_recording && g_depth == 0) g_calls.push_back(call);
}
void Record(const char* call, uint32_t value) {
  if (g_recording && g_depth == 0) g_calls.push_back(call + (" " + std::to_string(value)));
}
struct Nested {
  Nested() { ++g_depth; }
  ~Nested() { --g_depth; }
};

}  // namespace

// The recorders: each records its call, then calls the real function.
extern "C" {
void __real__Z11GmCamUpdatefP4Vec3S0_Pf(float, Vec3*, Vec3*, float*);
void __wrap__Z11GmCamUpdatefP4Vec3S0_Pf(float dt, Vec3* eye, Vec3* target, float* fov) {
  Record("GmCamUpdate");
  Nested nested;
  __real__Z11GmCamUpdatefP4Vec3S0_Pf(dt, eye, target, fov);
}
void __real__Z11AvSetCameraRK4Vec3S1_(const Vec3&, const Vec3&);
void __wrap__Z11AvSetCameraRK4Vec3S1_(const Vec3& eye, const Vec3& target) {
  Record("AvSetCamera");
  Nested nested;
  __real__Z11AvSetCameraRK4Vec3S1_(eye, target);
}
void __real__Z16AtAvoidUpdateAllv();
void __wrap__Z16AtAvoidUpdateAllv() {
  Record("AtAvoidUpdateAll");
  Nested nested;
  __real__Z16AtAvoidUpdateAllv();
}
void __real__Z12GmPersonTickf(float);
void __wrap__Z12GmPersonTickf(float seconds) {
  Record("GmPersonTick");
  Nested nested;
  __real__Z12GmPersonTickf(seconds);
}
void __real__Z12GmWalkUpdatef(float);
void __wrap__Z12GmWalkUpdatef(float elapsed) {
  Record("GmWalkUpdate");
  Nested nested;
  __real__Z12GmWalkUpdatef(elapsed);
}
void __real__Z8AvUpdatef(float);
void __wrap__Z8AvUpdatef(float dt) {
  Record("AvUpdate");
  Nested nested;
  __real__Z8AvUpdatef(dt);
}
void __real__Z22MissionCliProgressTickf(float);
void __wrap__Z22MissionCliProgressTickf(float seconds) {
  Record("MissionCliProgressTick");
  Nested nested;
  __real__Z22MissionCliProgressTickf(seconds);
}
void __real__Z11ModelUpdatef(float);
void __wrap__Z11ModelUpdatef(float seconds) {
  Record("ModelUpdate");
  Nested nested;
  __real__Z11ModelUpdatef(seconds);
}
void __real__Z9MapUpdatefRK4Vec3S1_S1_PS_(float, const Vec3&, const Vec3&, const Vec3&, Vec3*);
void __wrap__Z9MapUpdatefRK4Vec3S1_S1_PS_(float seconds, const Vec3& eye, const Vec3& target,
                                          const Vec3& up, Vec3* direction) {
  Record("MapUpdate");
  Nested nested;
  __real__Z9MapUpdatefRK4Vec3S1_S1_PS_(seconds, eye, target, up, direction);
}
void __real__Z12ModelSetViewffffff(float, float, float, float, float, float);
void __wrap__Z12ModelSetViewffffff(float ex, float ey, float ez, float dx, float dy, float dz) {
  Record("ModelSetView");
  Nested nested;
  __real__Z12ModelSetViewffffff(ex, ey, ez, dx, dy, dz);
}
void __real__Z15MapSetLightZonej(uint32_t);
void __wrap__Z15MapSetLightZonej(uint32_t zone) {
  Record("MapSetLightZone", zone);
  Nested nested;
  __real__Z15MapSetLightZonej(zone);
}
bool __real__Z8AvRenderfP6TArrayIP9HandleRecEPjS4_(float, TArray<HandleRec*>*, unsigned*, unsigned*);
bool __wrap__Z8AvRenderfP6TArrayIP9HandleRecEPjS4_(float dt, TArray<HandleRec*>* models,
                                                   unsigned* first, unsigned* count) {
  Record("AvRender");
  Nested nested;
  return __real__Z8AvRenderfP6TArrayIP9HandleRecEPjS4_(dt, models, first, count);
}
void __real__Z13ModelPushViewv();
void __wrap__Z13ModelPushViewv() {
  Record("ModelPushView");
  Nested nested;
  __real__Z13ModelPushViewv();
}
void __real__Z19MapRenderReflectionfjPKP9HandleRec(float, uint32_t, HandleRec* const*);
void __wrap__Z19MapRenderReflectionfjPKP9HandleRec(float seconds, uint32_t count,
                                                   HandleRec* const* models) {
  Record("MapRenderReflection");
  Nested nested;
  __real__Z19MapRenderReflectionfjPKP9HandleRec(seconds, count, models);
}
void __real__Z12ModelPopViewv();
void __wrap__Z12ModelPopViewv() {
  Record("ModelPopView");
  Nested nested;
  __real__Z12ModelPopViewv();
}
void __real__Z9MapRenderfP6TArrayIP9HandleRecES3_PjS4_(float, TArray<HandleRec*>*,
                                                       TArray<HandleRec*>*, uint32_t*, uint32_t*);
void __wrap__Z9MapRenderfP6TArrayIP9HandleRecES3_PjS4_(float seconds, TArray<HandleRec*>* models,
                                                       TArray<HandleRec*>* extra,
                                                       uint32_t* needsInput, uint32_t* value) {
  Record("MapRender");
  Nested nested;
  __real__Z9MapRenderfP6TArrayIP9HandleRecES3_PjS4_(seconds, models, extra, needsInput, value);
  if (g_stubModel) models->Push(g_stubModel);
}
bool __real__Z13GrDeviceFlushP9HandleRec(HandleRec*);
bool __wrap__Z13GrDeviceFlushP9HandleRec(HandleRec* device) {
  Record("GrDeviceFlush");
  Nested nested;
  return __real__Z13GrDeviceFlushP9HandleRec(device);
}
void __real__Z14PostProcRenderjPKP9HandleRecjS2_bj(uint32_t, HandleRec* const*, uint32_t,
                                                   HandleRec* const*, bool, uint32_t);
void __wrap__Z14PostProcRenderjPKP9HandleRecjS2_bj(uint32_t count, HandleRec* const* models,
                                                   uint32_t afterCount, HandleRec* const* after,
                                                   bool input, uint32_t value) {
  Record("PostProcRender");
  g_postProcModels = count + afterCount;
  Nested nested;
  // A frame holding the stub stops here: the stub is no model.
  for (uint32_t i = 0; i < count; ++i)
    if (models[i] == g_stubModel && g_stubModel) return;
  __real__Z14PostProcRenderjPKP9HandleRecjS2_bj(count, models, afterCount, after, input, value);
}
}  // extern "C"

namespace {

uintptr_t ViewProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class GmViewOrderTest : public AvTest {
 protected:
  void SetUp() override {
    AvTest::SetUp();
    GrTransformResetForTest();
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 10000, 1, GR_PERSPECTIVE_VERTICAL);
    GmViewRenderResetForTest();
    GmContextCreate();  // the person notices' context, which the frame begin advances
    m_saved = GmViewGetState();
    m_view = FrameCreate(0, 0, 0, ViewProc, 0, u"View");
    GmViewState& state = GmViewGetState();
    state.flags = 0;
    state.observing = false;
    state.hide[GMVIEW_CODE_WORLD_MAP] = 0;
    g_calls.clear();
  }
  void TearDown() override {
    g_recording = false;
    if (FrameIsValid(m_view)) FrameDestroy(m_view);
    GmViewGetState() = m_saved;
    GmViewRenderResetForTest();
    GmContextDestroy();
    AvTest::TearDown();
    GrTransformResetForTest();
  }
  // One frame's messages through the game view's procedure, recorded.
  std::vector<std::string> Frame() {
    g_calls.clear();
    g_recording = true;
    EventRenderOut out = {0, 0};
    FrameMsgRender render{0.02f, 0.02f, &out};
    Send(FRAME_MSG_RENDER, &render);
    FrameMsgTick tick{0.02f, 0.02f};
    Send(FRAME_MSG_TICK, &tick);
    FrameMsgLayoutDone done{0.02f};
    Send(FRAME_MSG_LAYOUT_DONE, &done);
    GmViewPostProcess(m_view);  // message 49's work (the rest is the frame system's drawing)
    g_recording = false;
    return g_calls;
  }
  void Send(uint32_t msg, void* param) {
    FrameMsgHeader hdr{m_view, msg, nullptr, 0, 0, 0};
    GmViewFrameProc(&hdr, param, nullptr);
  }

  FrameId m_view = 0;
  GmViewState m_saved = {};
};

const std::vector<std::string> kBegin = {"GmCamUpdate", "AvSetCamera", "AtAvoidUpdateAll",
                                         "GmPersonTick"};
const std::vector<std::string> kWorld = {
    "ModelUpdate",   "MapUpdate",           "ModelSetView", "MapSetLightZone 1",
    "AvRender",      "MapSetLightZone 0",   "ModelPushView", "MapRenderReflection",
    "ModelPopView",  "MapRender",           "GrDeviceFlush"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The camera is solved before anything reads it, the world is drawn after
// the tick moved the agents, the post-processing comes last.
TEST_F(GmViewOrderTest, PerFrameCallsInOrder) {
  AddView(3, 0, 0);
  const std::vector<std::string> playing = Join(
      {kBegin, {"GmWalkUpdate", "AvUpdate", "MissionCliProgressTick"}, kWorld, {"PostProcRender"}});
  EXPECT_EQ(Frame(), playing);
  // An observer does not walk.
  GmViewGetState().observing = true;
  const std::vector<std::string> observing =
      Join({kBegin, {"AvUpdate", "MissionCliProgressTick"}, kWorld, {"PostProcRender"}});
  EXPECT_EQ(Frame(), observing);
  GmViewGetState().observing = false;
}

// No post-processing before the opening cinematic starts, nor while the world
// map covers the screen (unless the world map itself is hidden).
TEST_F(GmViewOrderTest, PostProcessingSkippedBehindTheWorldMapAndBeforeTheCinematic) {
  struct Case {
    const char* name;
    uint32_t flags;
    uint8_t worldMapHidden;
    bool rendered;
  };
  const Case cases[] = {
      {"plain", 0, 0, true},
      {"cinematic pending", GMVIEW_STATE_CINEMATIC_PENDING, 0, false},
      {"world map opaque", GMVIEW_STATE_WORLD_MAP_OPAQUE, 0, false},
      {"world map opaque but hidden", GMVIEW_STATE_WORLD_MAP_OPAQUE, 1 << GMVIEW_SHOW_DIRECT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GmViewState& state = GmViewGetState();
    state.flags = c.flags;
    state.hide[GMVIEW_CODE_WORLD_MAP] = c.worldMapHidden;
    const std::vector<std::string> calls = Frame();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PostProcRender"), c.rendered ? 1 : 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "MapRender"), 1);
  }
}

// The game view's going drops the lists of its last frame: a drawing before
// the next view's first render passes no model of a freed map.
TEST_F(GmViewOrderTest, AGoneViewLeavesNoModelsToTheNextDrawing) {
  int stub = 0;
  g_stubModel = reinterpret_cast<HandleRec*>(&stub);
  Frame();
  g_stubModel = nullptr;
  EXPECT_GE(g_postProcModels, 1u);
  GmViewRenderForget();
  g_recording = true;
  GmViewPostProcess(m_view);
  g_recording = false;
  EXPECT_EQ(g_postProcModels, 0u);
}

}  // namespace
