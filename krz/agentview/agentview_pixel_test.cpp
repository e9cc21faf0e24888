// The agent view drawn for real over the Direct3D 9 back end (the stand-in
// behind an offscreen SDL window): three views standing on the fixture map's
// flat ground with the marker rings of art kinds 0, 1 and 2, drawn by the
// map's overlay pass at a fixed map time, against the golden (the views
// themselves draw nothing there); and the character views' overhead bar and
// target marker in their first state (av_char_bars); a class-3 streak behind
// a test model moved along an arc (av_streak); an item lying on the ground with
// its glint beside a mannequin at 2.5 times scale (av_item_mannequin); a
// character mid-attack with the arrow on its bow hand and one arrow in flight
// (av_attack_arrow); a character halfway through the distance fade
// (av_char_fade); and, driven by the server's messages through the character
// client, an attack at its blow (av_server_attack_hit), a skill at its
// release with its effect on the target (av_server_skill_release) and a
// projectile in flight between two characters (av_server_projectile).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <memory>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/agent/agent.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/testlib/grtestcodec.h"
#include "engine/map/environment/envint.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/mapupdate.h"
#include "krz/agentview/avfootprint.h"
#include "krz/agentview/avshadow.h"
#include "engine/gr/grlight.h"
#include "engine/model/model.h"
#include "testing/testdir.h"
#include "krz/agentview/avmodules.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpose.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdltex.h"
#include "engine/model/testlib/mdltestlib.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avghost.h"
#include "krz/agentview/avproj.h"
#include "krz/char/charcli.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avselect.h"
#include "krz/agentview/avstreak.h"
#include "krz/agentview/avtrigger.h"
#include "krz/agentview/avitemview.h"
#include "krz/agentview/avmannequin.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/composite/testlib/cpstestmodels.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/agentview/testlib/avfxtest.h"
#include "krz/agentview/testlib/avtest.h"
#include "krz/char/testlib/charagents.h"
#include "krz/char/testlib/charwire.h"
#include "krz/agentview/testlib/avskilltable.h"
#include "krz/const/constdata.h"
#include "net/msg/msgtest.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/pref/prapi.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

constexpr uint32_t kSize = 96;
// The shadows' blob texture (file 9087): solid white, which the inverting shadow
// layer draws as the full shadow colour; the simple footprints'
// textures (files 87548 and 191423): solid orange.
constexpr uint16_t kShadowBlob[6] = {0xFFFF};
constexpr uint16_t kFootprint[6] = {0xFC00};

int g_instance;
void IgnoreNotice(const AgentNotice*) {}
void Factory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance, float*,
             uint32_t*) {
  *callback = IgnoreNotice;
  *instance = &g_instance;
}

class AgentViewPixel : public ::testing::Test {
 protected:
  void SetUp() override {
    dx9test::RealDeviceOptions options;
    options.width = options.height = kSize;
    ASSERT_NO_FATAL_FAILURE(m_gpu.Open(options));
    m_device = m_gpu.device;
    GrDeviceSetCurrent(m_device);
    m_archive = new MapTestArchive;  // in the default context
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
    TimeUseContextClock();
    TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
    // The ring textures: plain in green, dashed in red (solid DXT1 colours).
    const uint16_t green[6] = {0x07E0}, red[6] = {0xF800};
    // The character bar and marker textures: blue and yellow.
    const uint16_t blue[6] = {0x001F}, yellow[6] = {0xFFE0};
    for (auto [file, colours] : {std::pair{SELECT_TEXTURE_PLAIN_FILE, green},
                                 std::pair{SELECT_TEXTURE_DASHED_FILE, red},
                                 std::pair{uint32_t(95099), blue},
                                 std::pair{uint32_t(104587), yellow},
                                 std::pair{uint32_t(9087), kShadowBlob},
                                 std::pair{uint32_t(87548), kFootprint},
                                 std::pair{uint32_t(191423), kFootprint}}) {
      const std::string dds = GrTestDdsFile(16, 16, false, colours);
      m_archive->Write(file, 0, MapBytes(dds.begin(), dds.end()));
    }
    MapTestFakesReset();
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    AgentDefRegister(AV_TEST_AGENTDEF, Factory);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldRect(rect);
    MissionCliGetContext()->map = AV_MAP_GAME;
    PrefInitialize();  // the character views' shadows read ShadowQuality
    AvResetForMap();
  }
  void TearDown() override {
    // What a test sets for its frames, put back should it stop early.
    while (ModelGetTexturesForcedReady() > 0) ModelSetTexturesForcedReady(0);
    MapTestSetTerrainLine(nullptr);
    AvShutdown();
    CharTestFreeContextAndAgents();
    MapDestroy();
    // The model module's caches go with the test: a preloaded model (the
    // arrow's) stays live, and while any model lives the data of the ones
    // closed wait in the unused list with their textures, whose loads (the
    // streak model's texture never arrives) stay pending into the next test.
    ModelShutdown();
    EXPECT_EQ(ModelGetLiveCount(), 0u);
    EXPECT_EQ(GrTextureFilePendingCount(), 0u);
    TimeUseOsClock();
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
    delete m_archive;
    m_gpu.Close();
  }
  // A solid 16 x 16 texture file of the RGB 565 colour.
  void WriteSolidTexture(uint32_t file, uint16_t rgb565) {
    const uint16_t colours[6] = {rgb565};
    const std::string dds = GrTestDdsFile(16, 16, false, colours);
    m_archive->Write(file, 0, MapBytes(dds.begin(), dds.end()));
  }
  // The view from eye to target (up is -z) through a vertical field of view
  // (radians), the world transform the identity.
  static void Camera(const Vec3& eye = kEye, const Vec3& target = kTarget, float fov = 1.0f,
                     float depth = 5000.0f) {
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, depth, 1.0f, GR_PERSPECTIVE_VERTICAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  }
  // Draws the models over the background, reads the frame back into argb
  // when given, ends the frame and frees the list.
  void Present(TArray<HandleRec*>* models, std::vector<uint32_t>* argb) {
    const uint32_t background = 0xFF202020u;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &background);
    GrDeviceRenderModels(m_device, models->Count(), models->Data(), 0);
    const uint32_t dims[2] = {kSize, kSize};
    if (argb) {
      EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb->data()));
    }
    GrDeviceFlush(m_device);
    GrDeviceEndFrame(m_device);
    models->Free();
  }
  // The test sun: white with an ambient grey of 60, from above and the side.
  static HandleRec* Sun() {
    const uint8_t white[3] = {255, 255, 255}, ambient[3] = {60, 60, 60};
    HandleRec* sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, white, 1);
    GrLightSetSecondaryColor(sun, ambient, 1);
    GrLightSetDirection(sun, {-0.45f, 0.35f, 0.82f}, 0);
    return sun;
  }
  // The character view of a new agent at (x, 0), of a monster class without a
  // model of its own, showing the model file (in the archive); null without a
  // view.
  static IAgentView::CCharView* CharWithModel(uint32_t agent, float x, uint32_t file) {
    const uint32_t plain[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0, 0, 0, 5};
    CharCliClassSetData(1, plain, u"plain");
    CharTestCreateAgent(agent, AV_TEST_AGENTDEF, 0, 0, x, 0);
    AvCreateChar(agent, CHAR_CLASS_MONSTER_BASE + 1);
    IAgentView::CCharView* view = IAgentView::AvCharFind(agent);
    if (view) ShowModelFile(view, file);
    return view;
  }
  // The view shows the model file (in the archive).
  static void ShowModelFile(IAgentView::CCharView* view, uint32_t file) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(file, path);
    const float origin[3] = {0, 0, 0};
    HandleRec* model = ModelCreate(path, origin, 0, nullptr);
    EXPECT_TRUE(ModelIsLoaded(model));
    view->SetModel(model);
    HandleClose(model);
  }

  static constexpr Vec3 kEye = {0, -420, -420};
  static constexpr Vec3 kTarget = {0, 0, -100};
  dx9test::RealDevice m_gpu;
  HGrDevice m_device = nullptr;
  PropContext* m_context = nullptr;
  MapTestArchive* m_archive = nullptr;
};

TEST_F(AgentViewPixel, MarkerRingsOfTheThreeArtsMatchTheirGolden) {
  // Three standing views, radius 50, each marked with one art kind in white.
  std::vector<AvTestView*> views;
  const float xs[3] = {-130, 0, 130};
  for (uint32_t art = 0; art < 3; ++art) {
    const uint32_t agent = 2 + art;
    CharTestCreateAgent(agent, AV_TEST_AGENTDEF, 0, 0, xs[art], 0);
    auto* view = new AvTestView(agent);
    view->m_bounds[1][0] = AV_TEST_RADIUS;
    view->m_bounds[1][1] = AV_TEST_HEIGHT;
    view->marker = {0xFFFFFFFFu, art};
    ASSERT_TRUE(ManagerAddView(view));
    views.push_back(view);
  }
  AvSetCamera(kEye, kTarget);
  AvUpdate(0.01f);
  for (AvTestView* view : views) view->SetTargeted(true);
  // The ring textures finish loading before the frame.
  for (AvTestView* view : views) {
    ASSERT_NE(view->Marker(), nullptr);
    for (uint32_t layer = 0; layer < (view->marker.art == SELECT_ART_DOUBLE ? 2u : 1u); ++layer)
      GrTextureRefPrepare(GrTextureRefFromHandle(MapOverlayGetTexture(view->Marker(), layer)));
  }
  dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
  ASSERT_EQ(GrTextureFilePendingCount(), 0u);
  Camera();
  Vec3 viewDir;
  MapUpdate(0.25f, kEye, kTarget, Vec3{0, 0, -1}, &viewDir);
  TArray<HandleRec*> models;
  MapRender(0.25f, &models, nullptr, nullptr, nullptr);
  unsigned first = 0, count = 0;
  AvRender(0.25f, &models, &first, &count);
  EXPECT_EQ(count, 0u);
  std::vector<uint32_t> argb(kSize * kSize);
  Present(&models, &argb);
  EXPECT_EQ(GoldenCheck(KRZ_AGENTVIEW_GOLDEN_DIR, d3d9::testing::RouteKey(), "av_markers",
                        GoldenCropArgb(argb.data(), kSize, 0, 0, kSize, kSize), kSize, kSize),
            "");
}

TEST_F(AgentViewPixel, CharacterBarsMatchTheirGolden) {
  // One character targeted at half health (the bar at 2.25 with the marker,
  // above its selection ring) in the frame; another untargeted at full health
  // adds no bar (two models in all). The test textures are solid (bar blue,
  // marker yellow), so the bar shows its extent, not its fill.
  const uint32_t plain[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0, 0, 0, 5};
  CharCliClassSetData(1, plain, u"plain");
  const float xs[2] = {-80, 80};
  for (uint32_t n = 0; n < 2; ++n) {
    CharTestCreateAgent(2 + n, AV_TEST_AGENTDEF, 0, 0, xs[n], 0);
    AvCreateChar(2 + n, CHAR_CLASS_MONSTER_BASE + 1);
    // No character model (the class names none; the bars alone are drawn):
    // the test's bounds (a view of radius 0 is never in the partition).
    IAgentView::CView* view = ManagerFindAgent(2 + n);
    view->SetModel(nullptr);
    view->m_bounds[1][0] = AV_TEST_RADIUS;
    view->m_bounds[1][1] = AV_TEST_HEIGHT;
  }
  AvCharBarMax(2, AV_CHAR_BAR_HEALTH, 100);
  AvCharHealthChange(2, 0, -0.5f, -0.5f, 0x2);
  // Close to the targeted character, level with the bar.
  constexpr Vec3 kBarEye = {-80, -200, -140}, kBarTarget = {-80, 0, -135};
  AvSetCamera(kBarEye, kBarTarget);
  AvUpdate(0.01f);
  AvSelectSetTarget(2);
  ASSERT_TRUE(ManagerFindAgent(2)->State() & IAgentView::VIEW_STATE_TARGETED);
  auto frame = [&](std::vector<uint32_t>* argb) {
    Camera(kBarEye, kBarTarget);
    Vec3 viewDir;
    MapUpdate(0.25f, kBarEye, kBarTarget, Vec3{0, 0, -1}, &viewDir);
    TArray<HandleRec*> models;
    MapRender(0.25f, &models, nullptr, nullptr, nullptr);
    unsigned first = 0, count = 0;
    AvRender(0.25f, &models, &first, &count);
    EXPECT_EQ(count, 2u);  // the bar and the marker
    Present(&models, argb);
  };
  // The first frame asks for the textures; they load before the golden frame.
  frame(nullptr);
  dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
  ASSERT_EQ(GrTextureFilePendingCount(), 0u);
  std::vector<uint32_t> argb(kSize * kSize);
  frame(&argb);
  EXPECT_EQ(GoldenCheck(KRZ_AGENTVIEW_GOLDEN_DIR, d3d9::testing::RouteKey(), "av_char_bars",
                        GoldenCropArgb(argb.data(), kSize, 0, 0, kSize, kSize), kSize, kSize),
            "");
}

// Simple footprints (solid test texture) walking across a terrain cell's
// diagonal, seen from above.
TEST_F(AgentViewPixel, AFootprintTrailAcrossACellDiagonalMatchesItsGolden) {
  // The simple path: the device's caps without the detailed bits while the
  // footprints set up again.
  const uint32_t mode = GrDeviceGetMode(m_device);
  const uint32_t caps = GrDeviceGetMetric(m_device, GR_METRIC_CAPS);
  GrDeviceSetModeMetric(m_device, mode, GR_METRIC_CAPS, caps & ~0x808200u);
  AvFootprintInit();
  GrDeviceSetModeMetric(m_device, mode, GR_METRIC_CAPS, caps);
  ASSERT_FALSE(AvFootprintTestDetailed());
  AvFootprintTestSetVariant(0);
  for (int n = 0; n < 6; ++n) {
    const float x = 10 + 16.0f * float(n), y = 40 + 4.0f * float(n);  // y - x from 30 to -30
    AvFootprintAdd(MapPoint{x, y, 0, 0}, Vec3{x, y, AV_TEST_GROUND}, Vec2{0.8f, 0.6f}, 1,
                   n & 1 ? 3u : 2u);
  }
  AvFootprintTestSetVariant(-1);
  constexpr Vec3 kEye = {60, -40, -320}, kTarget = {60, 60, -100};
  auto frame = [&](std::vector<uint32_t>* argb) {
    Camera(kEye, kTarget);
    Vec3 viewDir;
    MapUpdate(0.25f, kEye, kTarget, Vec3{0, 0, -1}, &viewDir);
    TArray<HandleRec*> models;
    MapRender(0.25f, &models, nullptr, nullptr, nullptr);
    AvSetCamera(kEye, kTarget);
    unsigned first = 0, count = 0;
    AvRender(0.25f, &models, &first, &count);
    Present(&models, argb);
  };
  frame(nullptr);
  dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
  ASSERT_EQ(GrTextureFilePendingCount(), 0u);
  std::vector<uint32_t> argb(kSize * kSize);
  frame(&argb);
  EXPECT_EQ(GoldenCheck(KRZ_AGENTVIEW_GOLDEN_DIR, d3d9::testing::RouteKey(), "av_footprints",
                        GoldenCropArgb(argb.data(), kSize, 0, 0, kSize, kSize), kSize, kSize),
            "");
}

// A model file whose one bone holds the streak's two edge points, A 40 and
// B 10 above the model's position; its one triangle has a texture that never
// arrives, so only the streak shows.
MapBytes EdgeModel() {
  MdlTestExpandedSkeleton s;
  s.bones.resize(1);
  s.bones[0].flags = 2u << MDL_BONE_ACTION_POINT_SHIFT;
  s.finalPops = 1;
  s.sequences.resize(1);
  for (float z : {-40.0f, -10.0f}) {
    std::array<uint8_t, 24> point = {};
    const uint32_t key = STREAK_POINT_KEY;
    const float offset[3] = {0, 0, z};
    memcpy(point.data(), &key, 4);
    memcpy(point.data() + 4, offset, 12);
    s.actionPoints.push_back(point);
  }
  MdlTestExpandedGeometry g;
  MdlTestGeoset geoset;
  for (auto& level : geoset.indices) level = {0, 1, 2};
  geoset.vertices.assign(3 * MdlFvfGetVertexSize(geoset.fvf), 0);
  g.geosets.push_back(geoset);
  MdlChunkLayout layout;
  wchar texture[FILE_ID_MAX_PATH];
  FileIdToPath(0x900, texture);
  const MdlBytes bytes = MdlTestBuildRiff(
      MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, MdlTestBuildOneMaterialGeometry(g)},
                      {MDL_CHUNK_SKELETON, MdlTestBuildSkeleton(s, &layout)},
                      {MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture)})}});
  return MapBytes(bytes.begin(), bytes.end());
}

TEST_F(AgentViewPixel, AStreakBehindAModelOnAnArcMatchesItsGolden) {
  // Class 3: 128 segments over the streak's one second, fading in 0.3 s, of
  // the solid colour tinted by hue 19 and brightness -10. The model moves
  // along an arc across the frame over ten frames of 1/30 s.
  constexpr uint32_t kModelFile = 0x5401;
  m_archive->Write(kModelFile, MDL_STREAM_EXPANDED, EdgeModel());
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kModelFile, path);
  const float origin[3] = {0, 0, 0};
  HandleRec* model = ModelCreate(path, origin, 0, nullptr);
  ASSERT_TRUE(ModelIsLoaded(model));
  auto place = [&](unsigned frame) {
    const float f = float(frame) / 10;
    const float at[3] = {-160 + 320 * f, 0, -90 - 150 * std::sin(3.14159265f * f)};
    const float forward[3] = {1, 0, 0};
    ModelSetPositionForward(model, at, forward);
    ModelRenderList list;
    ModelRender(model, 0, &list, 0);
  };
  place(0);
  HStreak streak = AvStreakCreate(3, model, 1.0f, 0);
  ASSERT_NE(streak, nullptr);
  std::vector<uint32_t> argb(kSize * kSize);
  for (unsigned frame = 1; frame <= 10; ++frame) {
    place(frame);
    Camera();
    TArray<HandleRec*> models;
    EXPECT_TRUE(AvStreakRender(1.0f / 30, &models));
    Present(&models, frame == 10 ? &argb : nullptr);
  }
  // 1/30 s lays 4.27 segments: 42 after ten frames.
  EXPECT_EQ(AvStreakGetState(streak).created, 42u);
  HandleClose(streak);
  HandleClose(model);
  EXPECT_EQ(GoldenCheck(KRZ_AGENTVIEW_GOLDEN_DIR, d3d9::testing::RouteKey(), "av_streak",
                        GoldenCropArgb(argb.data(), kSize, 0, 0, kSize, kSize), kSize, kSize),
            "");
}

// The lit test model standing on the ground with its shadow, seen from above
// and in front: at quality 0 the blob (the solid test texture as file 9087),
// at quality 4 its silhouette projected from the sun at 60 degrees.
class AgentViewShadowPixel : public AgentViewPixel {
 protected:
  void SetUp() override {
    AgentViewPixel::SetUp();
    m_dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    m_sun = Sun();
  }
  void TearDown() override {
    HandleCloseSafe(m_shadow);
    HandleCloseSafe(m_model);
    HandleCloseSafe(m_sun);
    AgentViewPixel::TearDown();
  }
  // The lit test model with a second bounds record (the blob's) of radius 60,
  // so the blob reaches beyond the model's foot.
  std::string WriteModel() {
    const MdlTestLitModelOptions options;
    MdlChunkLayout layout;
    const MdlBytes geometry = MdlTestBuildGeometry(MdlTestLitSkinnedGeometry(options), &layout);
    MdlTestExpandedSkeleton s = MdlTestLitSkinnedSkeleton(options);
    // Each record starts with the slot it fills; slot 1 is the blob's.
    std::array<uint8_t, 16> wide = s.cylinders[0];
    const uint32_t slot = 1;
    const float radius = 60;
    std::memcpy(wide.data(), &slot, 4);
    std::memcpy(wide.data() + 4, &radius, 4);
    s.cylinders.push_back(wide);
    const MdlBytes skeleton = MdlTestBuildSkeleton(s, &layout);
    const MdlBytes textures = MdlTestBuildStringList({u"lit.dds"});
    const MdlBytes image = MdlTestBuildRiff(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, geometry},
                                                            {MDL_CHUNK_SKELETON, skeleton},
                                                            {MDL_CHUNK_TEXTURES, textures}});
    const MdlBytes texture = MdlTestLitTextureFile();
    for (auto [name, bytes] : {std::pair{"lit.mdl", &image}, std::pair{"lit.dds", &texture}}) {
      std::ofstream out(m_dir + "/" + name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
      EXPECT_TRUE(out.good());
    }
    return m_dir + "/lit.mdl";
  }
  static constexpr Vec3 kShadowEye = {60, -220, -300}, kShadowTarget = {0, 0, -150};
  // The model and its shadow at the quality; the second frame, drawn once the
  // textures have loaded, is read back.
  std::vector<uint32_t> Frame(uint32_t quality) {
    // The sun at 60 degrees above the horizon.
    MapGetCurrent()->environment->base.data.s.light.sunAngle = 1.0471976f;
    ShadowsShutdown();
    ShadowsSetQuality(quality);
    ShadowsInit();
    const std::u16string path = TestWidePath(WriteModel());
    const float origin[3] = {0, 0, AV_TEST_GROUND};
    m_model = ModelCreate(path.c_str(), origin, 0, nullptr);
    EXPECT_EQ(ModelIsLoaded(m_model), 1u);
    MdlTestFinishTextureLoads(m_model);
    const Vec3 at = {0, 0, AV_TEST_GROUND};
    m_shadow = ShadowCreate(m_model, at, true);
    std::vector<uint32_t> argb(kSize * kSize);
    for (int pass = 0; pass < 2; ++pass) {
      if (pass) {
        GrTextureRefPrepare(GrTextureRefFromHandle(ShadowsGetTestBlobTexture()));
        dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
        EXPECT_EQ(GrTextureFilePendingCount(), 0u);
      }
      Camera(kShadowEye, kShadowTarget);
      Vec3 viewDir;
      MapUpdate(0.25f, kShadowEye, kShadowTarget, Vec3{0, 0, -1}, &viewDir);
      bool drawn = false;
      ShadowUpdate(m_shadow, m_model, at, 0, 0.01f, 1, 400, &drawn);
      GrDeviceSetRenderTarget(m_device, nullptr, true);
      Camera(kShadowEye, kShadowTarget);
      TArray<HandleRec*> models;
      MapRender(0.25f, &models, nullptr, nullptr, nullptr);
      ModelRenderList list;
      ModelRender(m_model, 0, &list, 0);
      GrModelsCaptureTransforms(list.Count(), list.Data());
      for (HandleRec* h : list) models.Add(h);
      list.Clear();
      Present(&models, pass ? &argb : nullptr);
    }
    return argb;
  }
  std::string m_dir;
  HandleRec* m_sun = nullptr;
  HandleRec* m_model = nullptr;
  HandleRec* m_shadow = nullptr;
};

TEST_F(AgentViewShadowPixel, TheBlobBesideTheModelMatchesItsGolden) {
  const std::vector<uint32_t> argb = Frame(0);
  EXPECT_EQ(GoldenCheck(KRZ_AGENTVIEW_GOLDEN_DIR, d3d9::testing::RouteKey(), "av_shadow_blob",
                        GoldenCropArgb(argb.data(), kSize, 0, 0, kSize, kSize), kSize, kSize),
            "");
}

// A lit one-bone cylinder model file of the height textured by the texture
// file, lifted by `lift` units.
MapBytes LitCylinder(float height, uint32_t texture, float lift = 0) {
  MdlTestLitCylinderOptions options;
  options.height = height;
  options.texture = texture;
  options.lift = lift;
  return MdlTestLitCylinderFile(options);
}

class AgentViewItemPixel : public AgentViewPixel {
 protected:
  void TearDown() override {
    ItemCliReset();
    AgentViewPixel::TearDown();
    CompositeDataFree();
  }
};

TEST_F(AgentViewItemPixel, AnItemWithItsGlintBesideAMannequinMatchesItsGolden) {
  // The item (an orange cylinder 56 high) lies at x = -70 with its glint (a
  // white cylinder 14 high floating 10 above it); the mannequin stands at
  // x = 90 at 2.5 times scale: the player composite of the test data set
  // whose six composed parts are short wide cylinders stacked 6.5 apart,
  // blue and orange in turn (39 high, 97.5 at the mannequin's scale).
  constexpr uint32_t kItemFile = 0x7400, kSkeletonFile = 0x7401, kPartFile = 0x7420;
  constexpr uint32_t kOrange = 0x7410, kWhite = 0x7411, kBlue = 0x7412;
  WriteSolidTexture(kOrange, 0xFC00);
  WriteSolidTexture(kWhite, 0xFFFF);
  WriteSolidTexture(kBlue, 0x001F);
  m_archive->Write(kItemFile, MDL_STREAM_EXPANDED, LitCylinder(56, kOrange));
  m_archive->Write(IAgentView::ITEM_FILE_GLINT, MDL_STREAM_EXPANDED,
                   LitCylinder(14, kWhite, 66));
  // The player composite of the test data set: a two-bone skeleton and
  // skinned parts of the same two bones (the composite's files as the
  // download leaves them, with a stream 0).
  const uint32_t partTextures[2] = {kBlue, kOrange};
  MdlTestLitCylinderOptions body;
  body.height = 40;
  body.texture = kBlue;
  for (const CpsTestModelFile& f :
       CpsTestPlayerModelFiles(kSkeletonFile, kPartFile, body, partTextures))
    m_archive->Write(f.file, f.stream, f.bytes);
  const std::vector<uint8_t> bytes = CpsTestBuild(CpsTestPlayerData(kSkeletonFile, kPartFile));
  ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));

  ItemCliGeneral({50, kItemFile, 2, 0, 0, 0, 0, 0, 0});
  CharTestCreateAgent(2, AV_TEST_AGENTDEF, 0, 0, -70, 0);
  AvCreateItem(2, 50);
  IAgentView::CItemView* item = AvItemViewFind(2);
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->Glint(), nullptr);
  AvMannequinSetPlacement(0, {90, 0, AV_TEST_GROUND}, {1, 0});
  AvMannequinSet(0, CharCliAppearanceEncodeSlot(3, 1), 0, nullptr, nullptr, nullptr);
  ASSERT_NE(AvMannequinGetModel(0), nullptr);
  // The models draw at once, without their textures' fade-in.
  ModelSetTexturesForcedReady(1);
  HandleRec* sun = Sun();
  constexpr Vec3 kItemEye = {10, -460, -260}, kItemTarget = {10, 0, -150};
  AvSetCamera(kItemEye, kItemTarget);
  auto frame = [&](std::vector<uint32_t>* argb) {
    CompositeUpdate();  // the game's frame composes the dirty composites
    AvUpdate(0.01f);
    Camera(kItemEye, kItemTarget);
    // The map's update gives the visibility the views are culled by (its
    // plain ground is left out).
    Vec3 viewDir;
    MapUpdate(0.25f, kItemEye, kItemTarget, Vec3{0, 0, -1}, &viewDir);
    TArray<HandleRec*> models;
    unsigned first = 0, count = 0;
    AvRender(0, &models, &first, &count);
    Present(&models, argb);
  };
  // The first frames ask for the textures; they load before the golden frame.
  frame(nullptr);
  dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
  frame(nullptr);
  dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
  ASSERT_EQ(GrTextureFilePendingCount(), 0u);
  std::vector<uint32_t> argb(kSize * kSize);
  frame(&argb);
  HandleClose(sun);
  ModelSetTexturesForcedReady(0);
  EXPECT_EQ(GoldenCheck(KRZ_AGENTVIEW_GOLDEN_DIR, d3d9::testing::RouteKey(), "av_item_mannequin",
                        GoldenCropArgb(argb.data(), kSize, 0, 0, kSize, kSize), kSize, kSize),
            "");
}

TEST_F(AgentViewShadowPixel, TheProjectedShadowMatchesItsGolden) {
  const std::vector<uint32_t> argb = Frame(4);
  EXPECT_EQ(GoldenCheck(KRZ_AGENTVIEW_GOLDEN_DIR, d3d9::testing::RouteKey(), "av_shadow_projected",
                        GoldenCropArgb(argb.data(), kSize, 0, 0, kSize, kSize), kSize, kSize),
            "");
}

// A lit test column of the height, textured by the texture file, with link
// points of the given keys on its upper bone and, when `attack` is set, the
// attack sequence of stance 0 (1 s, the bend of the test model over it; the
// hit event at 0.48 s, the nock event at 0.24 s) and the ready stance after it;
// `edit` changes the skeleton last.
MapBytes LitModel(float height, uint32_t texture, std::vector<std::pair<uint32_t, Vec3>> points,
                  bool attack = false,
                  const std::function<void(MdlTestExpandedSkeleton*)>& edit = nullptr) {
  MdlTestLitModelOptions options;
  options.height = height;
  MdlChunkLayout layout;
  const MdlBytes geometry = MdlTestBuildGeometry(MdlTestLitSkinnedGeometry(options), &layout);
  MdlTestExpandedSkeleton s = MdlTestLitSkinnedSkeleton(options);
  s.bones.back().flags |= uint32_t(points.size()) << MDL_BONE_ACTION_POINT_SHIFT;
  for (const auto& [key, at] : points) {
    std::array<uint8_t, 24> point = {};
    const float offset[3] = {at.x, at.y, at.z};
    memcpy(point.data(), &key, 4);
    memcpy(point.data() + 4, offset, 12);
    s.actionPoints.push_back(point);
  }
  if (attack) {
    constexpr uint32_t kAttack41 = 0x337C96C1, kReady35 = 0x3712868A;
    s.sequences = AvTestSequences({{IAgentView::AvAnimStancedId(kAttack41, 0), 1.0f},
                                   {IAgentView::AvAnimStancedId(kReady35, 0), 1.0f}});
    s.events = {{24000, 19}, {48000, 1}};
    s.sequences[0].firstEvent = 0;
    s.sequences[0].endEvent = 2;
  }
  if (edit) edit(&s);
  const MdlBytes skeleton = MdlTestBuildSkeleton(s, &layout);
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(texture, path);
  const MdlBytes textures = MdlTestBuildStringList({std::u16string(path)});
  const MdlBytes bytes = MdlTestBuildRiff(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, geometry},
                                                          {MDL_CHUNK_SKELETON, skeleton},
                                                          {MDL_CHUNK_TEXTURES, textures}});
  return MapBytes(bytes.begin(), bytes.end());
}

TEST_F(AgentViewPixel, AnAttackWithTheArrowOnTheBowHandAndOneInFlightMatchesItsGolden) {
  // The character (a blue lit column 144 high, bending through its attack
  // sequence) attacks with a bow: the nock event links the arrow (test file
  // 8502, an orange column 40 high) at its bow hand. An arrow shot before
  // flies from the hand towards a point 200 to the right and is drawn 0.4 s
  // into its 1-s flight.
  constexpr uint32_t kCharFile = 0x5402, kArrowFile = 8502, kBlue = 0x5410, kOrange = 0x5411;
  constexpr uint32_t kHand = 0x5F19EA9B;
  WriteSolidTexture(kBlue, 0x001F);
  WriteSolidTexture(kOrange, 0xFC00);
  m_archive->Write(kCharFile, MDL_STREAM_EXPANDED,
                   LitModel(144, kBlue, {{kHand, {40, 0, -80}}}, true));
  m_archive->Write(kArrowFile, MDL_STREAM_EXPANDED, LitModel(40, kOrange, {}));
  // The arrow's file is read (the nock links only a loaded file).
  wchar arrowPath[FILE_ID_MAX_PATH];
  FileIdToPath(kArrowFile, arrowPath);
  ASSERT_TRUE(dx9test::WaitUntil([&] { return ModelPreload(arrowPath); }));
  // Flat ground under the flight.
  MapTestSetTerrainLine([](const Vec3& a, const Vec3& b, TArray<Vec3>* out) {
    for (unsigned i = 0; i <= 10; ++i) {
      const float f = float(i) / 10;
      out->Add({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, AV_TEST_GROUND});
    }
  });
  ModelSetTexturesForcedReady(1);
  HandleRec* sun = Sun();
  IAgentView::CCharView* view = CharWithModel(2, -60, kCharFile);
  ASSERT_NE(view, nullptr);
  view->TakeAnimSet();
  CharTestCreateAgent(3, AV_TEST_AGENTDEF, 0, 0, 140, 0);
  view->m_mainType = 5;  // a bow
  constexpr Vec3 kAttackEye = {40, -380, -300}, kAttackTarget = {40, 0, -210};
  AvSetCamera(kAttackEye, kAttackTarget);
  AvCharSetAttackTiming(2, 1.0f, 1.0f);
  AvCharAttack(2, 0, 0);
  AvUpdate(0.01f);
  // Animation 44 (the view is near the focus point) falls back to the attack
  // sequence of the model.
  EXPECT_EQ(view->m_animation, 44u);
  EXPECT_EQ(view->m_seqId, IAgentView::AvAnimStancedId(0x337C96C1, 0));
  // The nock (0.25 s after the start) links the arrow at the hand.
  TriggerUpdate(0.3f);
  ASSERT_EQ(view->CountLinkObjects(IAgentView::LINK_KIND_ARROW, false), 1u);
  const Vec3 start = {-20, 0, AV_TEST_GROUND - 80};
  ASSERT_NE(ProjectileLaunch(kArrowFile, start, {180, 0, AV_TEST_GROUND - 24}, 1.0f, 0), nullptr);
  auto frame = [&](float dt, std::vector<uint32_t>* argb) {
    Camera(kAttackEye, kAttackTarget);
    // The map's update gives the visibility the views are culled by.
    Vec3 viewDir;
    MapUpdate(dt, kAttackEye, kAttackTarget, Vec3{0, 0, -1}, &viewDir);
    TArray<HandleRec*> models;
    unsigned first = 0, count = 0;
    AvRender(dt, &models, &first, &count);
    GrModelsCaptureTransforms(models.Count(), models.Data());
    Present(&models, argb);
  };
  frame(0.2f, nullptr);
  dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
  ASSERT_EQ(GrTextureFilePendingCount(), 0u);
  std::vector<uint32_t> argb(kSize * kSize);
  frame(0.2f, &argb);
  EXPECT_EQ(ProjectilesGetActiveCount(), 1u);
  EXPECT_EQ(view->CountLinkObjects(IAgentView::LINK_KIND_ARROW, false), 1u);
  HandleClose(sun);
  ModelSetTexturesForcedReady(0);
  MapTestSetTerrainLine(nullptr);
  EXPECT_EQ(GoldenCheck(KRZ_AGENTVIEW_GOLDEN_DIR, d3d9::testing::RouteKey(), "av_attack_arrow",
                        GoldenCropArgb(argb.data(), kSize, 0, 0, kSize, kSize), kSize, kSize),
            "");
}

// The distance fade: a character 4875 units from the camera, halfway through
// the fade from 4750 to 5000, is drawn at half its opacity over the
// background. The same blue lit column as the attack's, seen through a narrow
// field of view so that it fills the frame; at 4750 units it is opaque, and
// each channel of the faded one lies halfway between that and the background.
TEST_F(AgentViewPixel, ACharacterHalfwayThroughTheDistanceFadeMatchesItsGolden) {
  constexpr uint32_t kCharFile = 0x5502, kBlue = 0x5510;
  WriteSolidTexture(kBlue, 0x001F);
  m_archive->Write(kCharFile, MDL_STREAM_EXPANDED, LitModel(144, kBlue, {}));
  ModelSetTexturesForcedReady(1);
  HandleRec* sun = Sun();
  IAgentView::CCharView* view = CharWithModel(2, 0, kCharFile);
  ASSERT_NE(view, nullptr);
  // The eye behind and above the view's foot at 7 : 24 : 25, so that the
  // distance is exact: 4875 = 25 x 195 (fading) and 4750 = 25 x 190 (opaque).
  const Vec3 foot = view->Position();
  const Vec3 target = {foot.x, foot.y, foot.z - 72};
  auto frame = [&](float scale, std::vector<uint32_t>* argb) {
    const Vec3 eye = {foot.x, foot.y - 24 * scale, foot.z - 7 * scale};
    AvSetCamera(eye, target);
    AvUpdate(0.01f);
    Camera(eye, target, 0.05f, 6000.0f);
    // The map's update gives the visibility the views are culled by.
    Vec3 viewDir;
    MapUpdate(0.01f, eye, target, Vec3{0, 0, -1}, &viewDir);
    TArray<HandleRec*> models;
    unsigned first = 0, count = 0;
    AvRender(0.01f, &models, &first, &count);
    Present(&models, argb);
  };
  // The first frame asks for the texture; it loads before the frames read.
  frame(195, nullptr);
  dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
  ASSERT_EQ(GrTextureFilePendingCount(), 0u);
  std::vector<uint32_t> faded(kSize * kSize), opaque(kSize * kSize);
  frame(195, &faded);
  EXPECT_EQ(view->CurrentOpacity(), 127);
  frame(190, &opaque);
  EXPECT_EQ(view->CurrentOpacity(), 255);
  HandleClose(sun);
  ModelSetTexturesForcedReady(0);
  // The column's middle: blended halfway (127 / 255) between the opaque
  // column and the background.
  const uint32_t middle = kSize / 2 * kSize + kSize / 2;
  EXPECT_NE(opaque[middle] & 0xFFFFFF, 0x202020u);
  for (unsigned shift : {0u, 8u, 16u}) {
    const float c = float((opaque[middle] >> shift) & 0xFF);
    const float expected = c * (127.0f / 255) + 0x20 * (128.0f / 255);
    EXPECT_NEAR(float((faded[middle] >> shift) & 0xFF), expected, 2.0f) << shift;
  }
  EXPECT_EQ(GoldenCheck(KRZ_AGENTVIEW_GOLDEN_DIR, d3d9::testing::RouteKey(), "av_char_fade",
                        GoldenCropArgb(faded.data(), kSize, 0, 0, kSize, kSize), kSize, kSize),
            "");
}

// Characters driven by the server: the character client's messages pass its
// receive rows on the keyed channel-0 connection (the loopback peer of the
// character tests), and its entries reach the views; the test calls no
// agent view command. The characters come with their agents through the
// character client's factory; only their models are the test's (the class
// names none). The attacker is the blue lit column bending through its
// attack sequence (the bend greatest 0.5 s into it), the other a straight
// orange column; the effect's model a short white column floating above
// the character it is shown on.
class AgentViewServerPixel : public AgentViewPixel {
 protected:
  static constexpr uint32_t kAttacker = 2, kTarget = 3;
  static constexpr uint32_t kAttackerFile = 0x5602, kTargetFile = 0x5603, kEffectFile = 0x5604;
  static constexpr uint32_t kProjectileFile = 0x5605;
  static constexpr uint32_t kBlue = 0x5610, kOrange = 0x5611, kWhite = 0x5612;
  static constexpr uint32_t kHand = 0x5F19EA9B;
  // The effect ids whose models are the white columns: the one shown on a
  // character, the projectile.
  static constexpr uint32_t kEffect = 9, kProjectileEffect = 10;
  void SetUp() override {
    AgentViewPixel::SetUp();
    m_wire = std::make_unique<CharWire>();
    WriteSolidTexture(kBlue, 0x001F);
    WriteSolidTexture(kOrange, 0xFC00);
    WriteSolidTexture(kWhite, 0xFFFF);
    m_archive->Write(kTargetFile, MDL_STREAM_EXPANDED, LitCylinder(144, kOrange));
    m_archive->Write(kEffectFile, MDL_STREAM_EXPANDED, LitCylinder(30, kWhite, 150));
    m_archive->Write(kProjectileFile, MDL_STREAM_EXPANDED, LitCylinder(40, kWhite));
    m_effects.assign(CONST_EFFECTS * CONST_EFFECT_BYTES, 0);
    memcpy(&m_effects[kEffect * CONST_EFFECT_BYTES + 4], &kEffectFile, 4);
    memcpy(&m_effects[kProjectileEffect * CONST_EFFECT_BYTES + 4], &kProjectileFile, 4);
    ConstDataOverrideForTest(CONST_TABLE_EFFECT, m_effects.data());
    AvTestSkillsInstall();
    // The effects' files are read before the frames (a ghost takes only a
    // loaded file).
    for (uint32_t file : {kEffectFile, kProjectileFile}) {
      wchar path[FILE_ID_MAX_PATH];
      FileIdToPath(file, path);
      ASSERT_TRUE(dx9test::WaitUntil([&] { return ModelPreload(path); }));
    }
    ModelSetTexturesForcedReady(1);
    m_sun = Sun();
    // The monster class (default level 5), from the server.
    Send({Msg(0x55).U32(1).U32(0).U32(0).U32(0).U32(0).U32(0).U8(0).U8(5).Str(u"")});
  }
  void TearDown() override {
    HandleCloseSafe(m_sun);
    ModelSetTexturesForcedReady(0);
    AvTestSkillsRemove();
    ConstDataOverrideForTest(CONST_TABLE_EFFECT, nullptr);
    m_wire.reset();
    AgentViewPixel::TearDown();
  }
  static MsgWire Msg(uint32_t id) { return MsgWire().U16(id); }
  static uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }
  static MsgWire Value(uint32_t type, uint32_t agent, uint32_t source, uint32_t value) {
    return Msg(0x9F).U32(type).U32(agent).U32(source).U32(value);
  }
  static MsgWire FloatValue(uint32_t id, uint32_t agent, uint32_t source, float value) {
    return Msg(0xA2).U32(id).U32(agent).U32(source).U32(Bits(value));
  }
  void Send(std::initializer_list<MsgWire> messages) {
    std::vector<uint8_t> bytes;
    for (const MsgWire& m : messages) bytes.insert(bytes.end(), m.bytes.begin(), m.bytes.end());
    ASSERT_NE(m_wire->Deliver(bytes), 0u);
  }
  // The character of the agent at (x, 0), made by the character client as
  // its agent comes, showing the model file.
  static IAgentView::CCharView* Character(uint32_t agent, float x, uint32_t file) {
    CharTestCreateAgent(agent, KRZ_AGENTDEF_CHAR, CHAR_CLASS_MONSTER_BASE + 1, 0, x, 0);
    IAgentView::CCharView* view = IAgentView::AvCharFind(agent);
    if (!view) return nullptr;
    ShowModelFile(view, file);
    view->TakeAnimSet();
    return view;
  }
  // One frame of the game: the views advance by dt, then draw; the last
  // frame's textures load before it is read back.
  void Frame(float dt, std::vector<uint32_t>* argb) {
    AvUpdate(dt);
    Camera(kServerEye, kServerTarget);
    Vec3 viewDir;
    MapUpdate(dt, kServerEye, kServerTarget, Vec3{0, 0, -1}, &viewDir);
    if (argb) {
      dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
      EXPECT_EQ(GrTextureFilePendingCount(), 0u);
    }
    TArray<HandleRec*> models;
    unsigned first = 0, count = 0;
    AvRender(dt, &models, &first, &count);
    GrModelsCaptureTransforms(models.Count(), models.Data());
    Present(&models, argb);
  }
  std::string Golden(const char* name, const std::vector<uint32_t>& argb) {
    return GoldenCheck(KRZ_AGENTVIEW_GOLDEN_DIR, d3d9::testing::RouteKey(), name,
                       GoldenCropArgb(argb.data(), kSize, 0, 0, kSize, kSize), kSize, kSize);
  }
  static constexpr Vec3 kServerEye = {0, -380, -300}, kServerTarget = {0, 0, -190};
  std::unique_ptr<CharWire> m_wire;
  std::vector<uint8_t> m_effects;
  HandleRec* m_sun = nullptr;
};

// The attack on the second character (value types 4 and 1) and its health
// change (float 16), at the blow: the attacker bent through its swing (the
// sequence's hit event 0.48 s in, the animation scaled to land it on the
// blow 0.5 s after the attack starts), the other flashing, with its health
// bar (down by 40 %) over it.
TEST_F(AgentViewServerPixel, AnAttackAtItsHitMatchesItsGolden) {
  m_archive->Write(kAttackerFile, MDL_STREAM_EXPANDED,
                   LitModel(144, kBlue, {{kHand, {40, 0, -80}}}, true));
  IAgentView::CCharView* attacker = Character(kAttacker, -70, kAttackerFile);
  IAgentView::CCharView* target = Character(kTarget, 70, kTargetFile);
  ASSERT_TRUE(attacker && target);
  AvSetCamera(kServerEye, kServerTarget);
  Send({Msg(0x35).U32(kAttacker).U32(Bits(1.0f)).U32(Bits(1.0f)), Value(42, kTarget, 0, 100),
        Value(4, kAttacker, kTarget, 0), Value(1, kAttacker, 0, 0),
        FloatValue(16, kTarget, kAttacker, -0.4f)});
  // The first frame starts the attack; 0.5 s later (the end of its swing)
  // the blow lands and the health change plays. That frame is read.
  for (int n = 0; n < 10; ++n) Frame(0.05f, nullptr);
  EXPECT_FALSE(target->m_charState & IAgentView::CHAR_VIEW_HIT_FLASH);
  std::vector<uint32_t> argb(kSize * kSize);
  Frame(0.05f, &argb);
  EXPECT_TRUE(target->m_charState & IAgentView::CHAR_VIEW_HIT_FLASH);
  // Animation 44 (the attacker is near the focus point) falls back to the
  // model's attack sequence.
  EXPECT_EQ(attacker->m_animation, 44u);
  EXPECT_EQ(Golden("av_server_attack_hit", argb), "");
}

// A skill cast on the second character (float 61 gives its activation 1 s,
// value type 60 starts it) and, at the release, the skill's effect on the
// target (value type 20): the caster looped for 0.5 s, then played its
// release, whose hit event 0.5 s into the sequence (the greatest bend) lands
// on the end of the activation; the effect's white column floats over the
// target.
TEST_F(AgentViewServerPixel, ASkillAtItsReleaseWithItsEffectMatchesItsGolden) {
  constexpr uint32_t kLoop37 = 0x3158BD67, kRelease51 = 0x3176ABA3, kSkill = 20;
  const uint32_t loop = IAgentView::AvAnimStancedId(kLoop37, 0);
  const uint32_t release = IAgentView::AvAnimStancedId(kRelease51, 0);
  // The release on the bend (0 to 1 s of the skeleton's time line), the loop
  // after it, straight.
  m_archive->Write(kAttackerFile, MDL_STREAM_EXPANDED,
                   LitModel(144, kBlue, {}, false, [&](MdlTestExpandedSkeleton* s) {
                     s->sequences = AvTestSequences(
                         {{std::min(loop, release), 1.0f}, {std::max(loop, release), 1.0f}});
                     const unsigned r = release < loop ? 0 : 1;
                     s->sequences[r].start = 0;
                     s->sequences[r].end = 100000;
                     s->sequences[1 - r].start = 101000;
                     s->sequences[1 - r].end = 201000;
                     s->events = {{50000, 1}};
                     s->sequences[r].firstEvent = 0;
                     s->sequences[r].endEvent = 1;
                   }));
  AvTestSkillSet(kSkill, 0, 2.0f);
  IAgentView::CCharView* caster = Character(kAttacker, -70, kAttackerFile);
  IAgentView::CCharView* target = Character(kTarget, 70, kTargetFile);
  ASSERT_TRUE(caster && target);
  AvSetCamera(kServerEye, kServerTarget);
  Send({FloatValue(61, kAttacker, 0, 1.0f), Value(60, kAttacker, kTarget, kSkill)});
  // The first frame starts the cast: the loop (37, another target) for
  // 0.5 s, then the release (51).
  Frame(0.05f, nullptr);
  EXPECT_EQ(caster->m_animation, 37u);
  for (int n = 0; n < 10; ++n) Frame(0.05f, nullptr);
  EXPECT_EQ(caster->m_animation, 51u);
  EXPECT_EQ(caster->m_seqId, release);
  for (int n = 0; n < 10; ++n) Frame(0.05f, nullptr);
  // The activation ends: the effect arrives and is shown on the target.
  const unsigned ghosts = GhostsGetActiveCount();
  Send({Value(20, kTarget, kAttacker, kEffect)});
  std::vector<uint32_t> argb(kSize * kSize);
  Frame(0.01f, &argb);
  EXPECT_EQ(GhostsGetActiveCount(), ghosts + 1);
  EXPECT_EQ(Golden("av_server_skill_release", argb), "");
}

// A projectile the server sends (0xA3) from the first character's hand toward
// the second, drawn 0.2 s into its flight of 0.5 s: the white column on its
// arc between them.
TEST_F(AgentViewServerPixel, AProjectileInFlightMatchesItsGolden) {
  m_archive->Write(kAttackerFile, MDL_STREAM_EXPANDED, LitModel(144, kBlue, {{kHand, {40, 0, -80}}}));
  IAgentView::CCharView* shooter = Character(kAttacker, -70, kAttackerFile);
  ASSERT_TRUE(shooter && Character(kTarget, 70, kTargetFile));
  // Flat ground under the flight.
  MapTestSetTerrainLine([](const Vec3& a, const Vec3& b, TArray<Vec3>* out) {
    for (unsigned i = 0; i <= 10; ++i) {
      const float f = float(i) / 10;
      out->Add({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, AV_TEST_GROUND});
    }
  });
  AvSetCamera(kServerEye, kServerTarget);
  Send({Msg(0xA3).U32(kAttacker).U32(Bits(70)).U32(Bits(0)).U16(0).U32(Bits(0.5f))
            .U32(kProjectileEffect).U32(5).U8(0)});
  // The first frame queues the launch behind the shooter's swing (none
  // runs: the next trigger step); the second launches it.
  Frame(0.05f, nullptr);
  EXPECT_EQ(ProjectilesGetActiveCount(), 0u);
  Frame(0.05f, nullptr);
  EXPECT_EQ(ProjectilesGetActiveCount(), 1u);
  for (int n = 0; n < 2; ++n) Frame(0.05f, nullptr);
  std::vector<uint32_t> argb(kSize * kSize);
  Frame(0.05f, &argb);
  EXPECT_EQ(ProjectilesGetActiveCount(), 1u);
  MapTestSetTerrainLine(nullptr);
  EXPECT_EQ(Golden("av_server_projectile", argb), "");
}

}  // namespace
