// The map's frame on the default map with the fakes of the map test library:
// the update's order, listener and flags, the main pass's models and clear
// colour, the reflection pass's choices, the snapshot's camera, the display
// preferences and the cinematic switch.
#include "engine/map/mapupdate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/map/environment/envint.h"
#include "engine/map/mapoverlay.h"
#include "engine/map/mapquery_testutil.h"
#include "engine/map/mapvis.h"
#include "engine/map/mapwater.h"
#include "engine/map/shore/shrapi.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnwindow.h"
#include "engine/map/testlib/envbuilder.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/map/testlib/shorebuilder.h"
#include "engine/map/zones/znapi.h"
#include "engine/map/zones/znmap.h"
#include "engine/model/mdlplace.h"
#include "engine/model/model.h"

namespace {

class MapFrameTest : public MapTestFixture {
 protected:
  void SetUp() override {
    MapTestFixture::SetUp();
    GrTransformResetForTest();  // a test may set the camera's transforms
    MapPrefsResetForTest();
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    m_map = MapGetCurrent();
  }
  void TearDown() override {
    MapSetPref(MAP_PREF_FULL_DETAIL, 0);
    MapPrefsResetForTest();
    MapTestFixture::TearDown();
  }
  Vec3 Update(const Vec3& eye, const Vec3& target, float seconds = 0.1f) {
    Vec3 dir = {};
    MapUpdate(seconds, eye, target, Vec3{0, 0, -1}, &dir);
    return dir;
  }
  WorldMap* m_map = nullptr;
};

TEST_F(MapFrameTest, UpdateOrderAndTheListenerBetweenEyeAndTarget) {
  const uint32_t frame = m_map->frameCount;
  const Vec3 dir = Update(Vec3{0, 0, -100}, Vec3{0, 300, -100});
  EXPECT_EQ(m_map->frameCount, frame + 1);
  EXPECT_EQ(dir.y, 1.0f);
  EXPECT_EQ(MapTestFakes().probes,
            (std::vector<std::string>{"TerrainSetLightConstants", "SndSetListener", "SndUpdate"}));
  struct Case {
    Vec3 eye, target;
    bool cinematic;
    Vec3 listener;
  } cases[] = {
      {{0, 0, -100}, {0, 300, -100}, false, {0, 0, -100}},     // within 360: the eye
      {{0, 0, -100}, {0, 1000, -100}, false, {0, 640, -100}},  // 360 from the target
      {{0, 0, -100}, {0, 1000, -100}, true, {0, 0, -100}},     // cinematic: the eye
  };
  for (const Case& c : cases) {
    MapTestFakes().listeners.clear();
    if (c.cinematic) MapCinematicBegin();
    Update(c.eye, c.target);
    if (c.cinematic) MapCinematicEnd();
    ASSERT_EQ(MapTestFakes().listeners.size(), 1u);
    const Vec3 at = MapTestFakes().listeners[0].first;
    EXPECT_NEAR(at.x, c.listener.x, 1e-3);
    EXPECT_NEAR(at.y, c.listener.y, 1e-3);
    EXPECT_NEAR(at.z, c.listener.z, 1e-3);
  }
}

TEST_F(MapFrameTest, EyeOnTheTargetKeepsThePreviousDirection) {
  Vec3 dir = Update(Vec3{5, 5, -100}, Vec3{5, 5, -100});  // a new map: (0, 1, 0)
  EXPECT_EQ(dir.x, 0.0f);
  EXPECT_EQ(dir.y, 1.0f);
  EXPECT_EQ(dir.z, 0.0f);
  Update(Vec3{0, 0, -100}, Vec3{30, 0, -60});
  dir = Update(Vec3{7, 7, -7}, Vec3{7, 7, -7});
  EXPECT_NEAR(dir.x, 0.6f, 1e-6);
  EXPECT_NEAR(dir.z, 0.8f, 1e-6);
  ASSERT_FALSE(MapTestFakes().listeners.empty());
  const Vec3 heard = MapTestFakes().listeners.back().second;
  EXPECT_TRUE(std::isfinite(heard.x) && std::isfinite(heard.y) && std::isfinite(heard.z));
}

TEST_F(MapFrameTest, FirstUpdateShowsEverythingAndResetsTheDeviceOncePerMap) {
  const uint32_t resets = GrDeviceGetResetCount(nullptr);
  uint32_t* end = nullptr;
  uint32_t* level = MapVisGetLevelData(0, 3, &end);
  std::fill(level, end, 0u);
  Update(Vec3{0, 0, -100}, Vec3{0, 300, -100});
  EXPECT_EQ(GrDeviceGetResetCount(nullptr), resets + 1);
  EXPECT_TRUE(m_map->updateFlags & MAP_UPDATE_SEEN);
  EXPECT_TRUE(std::all_of(level, end, [](uint32_t w) { return w == ~0u; }));
  Update(Vec3{0, 0, -100}, Vec3{0, 300, -100});
  EXPECT_EQ(GrDeviceGetResetCount(nullptr), resets + 1);
  ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));  // a new map resets again
  Update(Vec3{0, 0, -100}, Vec3{0, 300, -100});
  EXPECT_EQ(GrDeviceGetResetCount(nullptr), resets + 2);
}

// The terrain does no budgeted work on a frame that rebuilt the visibility
// data, except on the map's first update (it then holds its boost for the
// next frame).
TEST_F(MapFrameTest, TerrainRunsExceptOnAFrameThatRebuiltTheVisibility) {
  const auto held = [&] {
    return (m_map->terrain->updateMgr.flags & ITerrain::UPDATE_FLAG_HOLD_BOOST) != 0;
  };
  struct Step {
    float eyeZ;
    bool held;
  } steps[] = {
      {-100, false},  // the first update: the visibility is built, the terrain runs
      {-100, false},  // nothing rebuilt
      {-400, true},   // a rise of more than 50 units recasts the rays
      {-400, false},
  };
  for (const Step& s : steps) {
    Update(Vec3{0, 0, s.eyeZ}, Vec3{0, 300, -100});
    EXPECT_EQ(held(), s.held) << s.eyeZ;
  }
}

TEST_F(MapFrameTest, OverlaysRebuildOnlyAfterTheCameraMoved) {
  HandleRec* texture = GrTextureCreateBlank(GR_FORMAT_RGB565, ImgDims{4, 4}, 0, 0);
  HMapOverlay overlay = MapCreateOverlayBySize(10, 1, &texture, nullptr);
  MapOverlaySetPosition(overlay, MapPoint{0, 0, 0, 0}, Vec2{0, 1});
  TArray<HandleRec*> models;
  const auto frame = [&](const Vec3& eye) {
    Update(eye, Vec3{0, 300, -100});
    models.Clear();
    MapRender(0.1f, &models, nullptr, nullptr, nullptr);
    return MapTestFakes().terrainGeoQueries;
  };
  EXPECT_EQ(frame(Vec3{0, 0, -100}), 1u);
  EXPECT_EQ(frame(Vec3{0, 0, -100}), 1u);  // the same camera
  EXPECT_EQ(frame(Vec3{0, 10, -100}), 2u);
  HandleClose(overlay);
  HandleClose(texture);
}

TEST_F(MapFrameTest, MainPassOrderAndTheClearColour) {
  HandleRec* texture = GrTextureCreateBlank(GR_FORMAT_RGB565, ImgDims{4, 4}, 0, 0);
  HMapOverlay overlay = MapCreateOverlayBySize(10, 1, &texture, nullptr);
  MapOverlaySetPosition(overlay, MapPoint{0, 0, 0, 0}, Vec2{0, 1});
  Update(Vec3{0, 0, -100}, Vec3{0, 300, -100});
  m_map->environment->applied.s.fogColor[0] = 0x11;  // blue
  m_map->environment->applied.s.fogColor[1] = 0x22;
  m_map->environment->applied.s.fogColor[2] = 0x33;
  for (uint32_t reflection : {0u, uint32_t(MAP_RENDER_REFLECTION)}) {
    m_map->renderFlags = MAP_RENDER_OVERLAYS | reflection;
    MapTestFakes().probes.clear();
    TArray<HandleRec*> models;
    uint32_t clear = 7, color = 0x12345678;
    MapRender(0.1f, &models, nullptr, &clear, &color);
    ASSERT_GE(models.Count(), 2u);
    EXPECT_EQ(clear, reflection ? 1u : 0u);
    EXPECT_EQ(color, reflection ? 0xFF332211u : 0x12345678u);
  }
  // Without the overlay bit no overlay model.
  m_map->renderFlags = 0;
  TArray<HandleRec*> withOverlay, without;
  m_map->renderFlags = MAP_RENDER_OVERLAYS;
  MapRender(0.1f, &withOverlay, nullptr, nullptr, nullptr);
  m_map->renderFlags = 0;
  MapRender(0.1f, &without, nullptr, nullptr, nullptr);
  EXPECT_EQ(withOverlay.Count(), without.Count() + 1);
  HandleClose(overlay);
  HandleClose(texture);
}

// The main pass appends the props, the zones' ground cover, the overlays, the
// terrain and the shore, then the sky and the water. On the device the water's
// translucent techniques (MAP_WATER_SORT_ORDER) draw before the shore's surf
// (SHORE_SORT_ORDER), which lies a unit above the surface and writes no depth.
TEST_F(MapFrameTest, MainPassAppendsPropsZonesOverlaysTerrainShoreThenSkyAndWater) {
  // A screen size, render targets and programs, and a Fresnel term: the water
  // takes technique 3, which blends, at its first update.
  const uint32_t mode = GR_MODE_WINDOWED;
  GrDeviceSetMode(m_device, mode);
  GrDeviceSetModeMetric(
      m_device, mode, GR_METRIC_CAPS,
      GrDeviceGetMetric(m_device, GR_METRIC_CAPS) | 0x80000u | 0x8000u | 0x800000u);
  GrDeviceSetModeMetric(m_device, mode, GR_METRIC_VIDEO_MEMORY, 0x8000000);
  GrDeviceSetModeMetric(m_device, mode, GR_METRIC_BACKBUFFER_CX, 1280);
  GrDeviceSetModeMetric(m_device, mode, GR_METRIC_BACKBUFFER_CY, 1024);
  m_map->environment->base.data.s.water[6] = 0.3f;  // the Fresnel strength
  m_map->environment->base.data.s.water[7] = 0;     // no specular spot
  AddLayeredProp(-200);
  const Vec2 cover[4] = {{300, -600}, {300, -300}, {900, -300}, {900, -600}};
  MapTestAddGroundCover(m_map->zones, u"cover", 4, 4, cover);
  HandleRec* texture = GrTextureCreateBlank(GR_FORMAT_RGB565, ImgDims{4, 4}, 0, 0);
  HMapOverlay overlay = MapCreateOverlayBySize(10, 1, &texture, nullptr);
  MapOverlaySetPosition(overlay, MapPoint{0, 0, 0, 0}, Vec2{0, 1});
  // A shore line in front of the eye, at the water line.
  MapTestShoreChain chain = MapTestShoreLine(200, 300, 1000, 300);
  chain.height = 0;
  const MapBytes shoreBytes = MapTestShorePayload({chain});
  const std::u16string shoreNames = MapTestNameList({u"/nonexistent/surf.dds"});
  ShoreDestroy(m_map->shore);
  m_map->shore =
      ShoreLoad(m_map->params, unsigned(shoreBytes.size()), shoreBytes.data(), shoreNames.c_str());
  ASSERT_NE(m_map->shore, nullptr);
  // The camera looks past the prop (a prop hiding the target fades out).
  for (int i = 0; i < 30; ++i) Update(Vec3{600, -1500, -300}, Vec3{600, 0, -100});
  MapVisSetAllVisible();
  m_map->renderFlags |= MAP_RENDER_OVERLAYS | MAP_RENDER_REFLECTION;
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 60000.0f, 1.0f, GR_PERSPECTIVE_VERTICAL);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, Vec3{600, -1500, -300}, Vec3{600, 0, -100}, Vec3{0, 0, -1});
  // Each part's models, in the order the pass must list them (the calls that
  // list them capture their transforms, which the pass then captures again).
  std::vector<std::vector<HandleRec*>> parts(7);
  const IProps::Prop* drawn = m_map->props->propArray[0];
  ASSERT_GT(drawn->grCount, 0u);
  parts[0] = {m_map->props->grModels[drawn->grIndex]};
  for (const IZones::Cluster* cluster : m_map->zones->map.visibleClusters[0])
    if (cluster->model) parts[1].push_back(cluster->model);
  TArray<HandleRec*> overlays, terrain;
  MapOverlaysRender(m_map, 0, &overlays);
  parts[2].assign(overlays.begin(), overlays.end());
  TerrainGetModels(m_map->terrain, 0, &terrain);
  parts[3].assign(terrain.begin(), terrain.end());
  HandleRec* shore[8];
  parts[4].assign(shore, shore + ShoreGetModels(m_map->shore, 0, shore));
  HandleRec* sky[8];
  parts[5].assign(sky, sky + EnvRender(m_map->environment,
                                       Vec3{m_map->eye[0], m_map->eye[1], m_map->eye[2]}, 0, sky));
  HandleRec* water[1];
  parts[6].assign(water, water + MapWaterAddRender(m_map->water, 0, water));
  TArray<HandleRec*> models;
  MapRender(0.1f, &models, nullptr, nullptr, nullptr);
  const std::vector<HandleRec*> list(models.Data(), models.Data() + models.Count());
  auto at = [&](HandleRec* model) {
    return std::find(list.begin(), list.end(), model) - list.begin();
  };
  ptrdiff_t last = -1;
  for (size_t p = 0; p < parts.size(); ++p) {
    SCOPED_TRACE(p);
    ASSERT_FALSE(parts[p].empty());
    for (HandleRec* model : parts[p]) {
      const ptrdiff_t i = at(model);
      ASSERT_LT(i, ptrdiff_t(list.size()));
      EXPECT_LT(last, i);
      last = i;
    }
  }
  // On the device: the translucent water before the surf.
  ASSERT_EQ(MapWaterGetInfo(m_map->water).technique, 3u);
  GrDeviceFlush(m_device);
  m_rec.Clear();
  GrDeviceRenderModels(m_device, models.Count(), models.Data(), 0);
  GrDeviceFlush(m_device);
  std::vector<uint32_t> draws;
  for (const GrRecord& r : m_rec.Records())
    if (r.type == DDI_CMD_DRAW_GEOSET || r.type == DDI_CMD_DRAW_DYNASET)
      draws.push_back(r.words[0]);
  auto firstDraw = [&](HandleRec* model) {
    return std::find(draws.begin(), draws.end(), GrModelFromHandle(model)->m_id) - draws.begin();
  };
  const ptrdiff_t waterDraw = firstDraw(water[0]);
  ASSERT_LT(waterDraw, ptrdiff_t(draws.size()));
  for (HandleRec* model : parts[4]) {
    const ptrdiff_t surf = firstDraw(model);
    ASSERT_LT(surf, ptrdiff_t(draws.size()));
    EXPECT_LT(waterDraw, surf);
  }
  HandleClose(overlay);
  HandleClose(texture);
}

// The pass runs (the model layer gets the mirrored viewer) only with a visible
// reflection cell and a water state, whatever the preference and water flags.
TEST_F(MapFrameTest, ReflectionPassNeedsAVisibleReflectionAndWater) {
  Update(Vec3{0, 0, -100}, Vec3{0, 300, -100});
  const float h = MapWaterGetZ(m_map->water);
  struct Case {
    bool visible;
    uint32_t waterState;
    int32_t reflections;
    uint32_t waterFlags;
    bool runs;
  } cases[] = {{true, 1, 0, 0, true},  {true, 1, 1, 4, true},  {true, 1, 2, 3, true},
               {true, 1, 3, 0, true},  {false, 1, 3, 7, false}, {true, 0, 3, 7, false}};
  for (const Case& c : cases) {
    MapSetPref(MAP_PREF_REFLECTIONS, c.reflections);
    m_map->environment->applied.s.waterFlags = c.waterFlags;
    m_map->environment->waterState = c.waterState;
    m_map->renderFlags = MAP_RENDER_OVERLAYS | (c.visible ? uint32_t(MAP_RENDER_REFLECTION) : 0u);
    ModelSetView(9999, 9999, 9999, 0, 1, 0);
    MapRenderReflection(0.1f, 0, nullptr);
    const float* viewer = ModelGetView()->eye;
    EXPECT_EQ(viewer[0] != 9999, c.runs) << c.reflections << " " << c.waterFlags;
    if (c.runs) {
      EXPECT_NEAR(viewer[2], 2 * h + 100, 1);  // the mirrored eye
    }
    EXPECT_EQ(m_map->renderModels.Count(), 0u);
  }
  MapSetPref(MAP_PREF_REFLECTIONS, 1);
}

// The terrain's reflection models, from the real terrain window: with
// reflections 1 and water flag 4, or reflections 3 whatever the flags.
TEST_F(MapFrameTest, ReflectionPassTerrainByPreferenceAndWaterFlags) {
  for (int i = 0; i < 30; ++i) Update(Vec3{0, 0, -300}, Vec3{0, 300, -100});
  MapVisSetAllVisible();
  TArray<HandleRec*> reflected;
  ASSERT_EQ(TerrainGetModels(m_map->terrain, 1, &reflected), 4u);  // the map's 2 x 2 chunks
  struct Case {
    int32_t reflections;
    uint32_t waterFlags;
    bool terrain;
  } cases[] = {{0, 7, false}, {1, 4, true},  {1, 3, false}, {2, 4, true}, {2, 3, false},
               {3, 0, true},  {0, 4, false}, {1, 0, false}, {3, 7, true}};
  for (const Case& c : cases) {
    MapSetPref(MAP_PREF_REFLECTIONS, c.reflections);
    m_map->environment->applied.s.waterFlags = c.waterFlags;
    m_map->environment->waterState = 1;
    m_map->renderFlags |= MAP_RENDER_REFLECTION;
    // The pass captures its transforms into every model it gathers.
    GrModelsCaptureTransforms(reflected.Count(), reflected.Data());
    std::vector<const void*> before;
    for (HandleRec* model : reflected) before.push_back(GrModelFromHandle(model)->m_frustum);
    MapRenderReflection(0.1f, 0, nullptr);
    for (uint32_t i = 0; i < reflected.Count(); ++i)
      EXPECT_EQ(GrModelFromHandle(reflected[i])->m_frustum != before[i], c.terrain)
          << c.reflections << " " << c.waterFlags;
    EXPECT_EQ(m_map->renderModels.Count(), 0u);
  }
  MapSetPref(MAP_PREF_REFLECTIONS, 1);
}

TEST_F(MapFrameTest, SnapshotRestoresTheCamera) {
  Update(Vec3{1, 2, -100}, Vec3{1, 300, -100});
  HandleRec* target = GrTextureCreateRenderTarget(ImgDims{64, 64}, true);
  MapRenderSnapshot(Vec3{500, 500, -300}, Vec3{0, 0, -100}, Vec3{0, 0, -1}, target);
  HandleClose(target);
  EXPECT_EQ(m_map->eye[0], 1.0f);
  EXPECT_EQ(m_map->eye[1], 2.0f);
  EXPECT_EQ(m_map->target[1], 300.0f);
  EXPECT_EQ(m_map->up[2], -1.0f);
  EXPECT_EQ(m_map->renderModels.Count(), 0u);
  EXPECT_TRUE(m_map->updateFlags & MAP_UPDATE_SEEN);  // the next game update finds it set
  EXPECT_TRUE(m_map->renderFlags & MAP_RENDER_OVERLAYS);
}

TEST_F(MapFrameTest, PreferencesAndTheFullDetailSwitch) {
  MapSetPref(MAP_PREF_FULL_DETAIL, 5);  // counts as 1
  EXPECT_EQ(TerrainGetDetailLevel(), 2u);
  EXPECT_NEAR(ITerrain::TerrainGetLodScale(), 0.1f, 1e-3);  // 1 / 10
  EXPECT_EQ(ZonesGetDetail(), 2u);
  TerrainSetDetailLevel(1);
  MapSetPref(MAP_PREF_FULL_DETAIL, 1);  // no change: nothing sent
  EXPECT_EQ(TerrainGetDetailLevel(), 1u);
  TerrainSetDetailLevel(2);
  MapSetPref(MAP_PREF_FULL_DETAIL, 0);
  EXPECT_EQ(TerrainGetDetailLevel(), 1u);
  EXPECT_NEAR(ITerrain::TerrainGetLodScale(), 1.0f, 1e-2);
  EXPECT_EQ(ZonesGetDetail(), 1u);
  MapSetPref(MAP_PREF_TEX_QUALITY, 4);
  EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 4);
  EXPECT_EQ(TerrainGetPref(2), 4);
  MapSetPref(MAP_PREF_TEX_QUALITY, 2);
  MapSetPref(MAP_PREF_VIS_DEBUG, 1);
  EXPECT_EQ(MapGetPref(MAP_PREF_VIS_DEBUG), 1);
  MapSetPref(MAP_PREF_VIS_DEBUG, 0);
  MapSetPref(9, 1);  // nothing
  EXPECT_DEATH(MapGetPref(MAP_PREF_FULL_DETAIL), "");
}

TEST_F(MapFrameTest, CinematicModeBracketsTheFrame) {
  MapCinematicBegin();
  EXPECT_EQ(m_map->cinematic, 1);
  MapCinematicEnd();
  EXPECT_EQ(m_map->cinematic, 0);
  MapDestroy();
  MapCinematicEnd();  // without a map: nothing
  MapApplyTerrainPrefs();
}

}  // namespace

