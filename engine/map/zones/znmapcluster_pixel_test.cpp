// Ground-cover clusters drawn for real over the Direct3D 9 back end (the
// stand-in behind an offscreen SDL window): the device's route is the
// embedded material, whose programs place the sprites, light them through
// the terrain block's lighting texture and fade them by the model colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapparts.h"
#include "engine/map/mapvis.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/map/zones/znapi.h"
#include "engine/map/zones/znmapcluster.h"

namespace IZones {
namespace {

constexpr uint32_t kSize = 64;

class ZoneClusterPixel : public ::testing::Test {
 protected:
  void SetUp() override {
    dx9test::RealDeviceOptions options;
    options.width = options.height = kSize;
    ASSERT_NO_FATAL_FAILURE(m_gpu.Open(options));
    m_device = m_gpu.device;
    GrDeviceSetCurrent(m_device);
  }
  void TearDown() override {
    if (m_zones) ZonesDestroy(m_zones);
    if (m_terrain) TerrainDestroy(m_terrain);
    for (HandleRec* h : m_handles) HandleClose(h);
    m_gpu.Close();
  }
  // Ground cover everywhere on a 6144-unit map whose chunks are lit by a
  // lighting texture of the colour and alpha (255 - light).
  void Make(uint32_t lighting) {
    const float rect[4] = {0, 0, 6144, 6144};
    m_zones = ZonesCreate(rect, 0);
    m_terrain = TerrainCreate(rect, 0);
    std::vector<uint32_t> px(16, lighting);
    void* bits[1] = {px.data()};
    HandleRec* light = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0);
    m_handles.push_back(light);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 2; ++x)
        ITerrain::ChunkSetLightMap(ITerrain::ChunkMgrAcquire(&m_terrain->chunkMgr, x, y), light);
    ZonesSetTerrain(m_zones, m_terrain);
    const Vec2 square[4] = {{0, 0}, {0, 6144}, {6144, 6144}, {6144, 0}};
    MapTestAddGroundCover(m_zones, u"grass", 5, 4, square);
  }
  // The ground cover seen low over the map's centre, over a blue background.
  std::vector<uint32_t> Frame() {
    const Vec3 eye = {3072, 2700, -160}, target = {3072, 3072, -100};
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 5000.0f, 1.0f, GR_PERSPECTIVE_VERTICAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    MapVisSetAllVisible();
    ZonesUpdate(m_zones, eye, target);
    TArray<HandleRec*> models;
    ZonesRender(m_zones, 0, 0.016f, 0, 1, &models);
    EXPECT_GT(models.Count(), 0u);
    const uint32_t background = 0xFF0000FFu;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &background);
    // The map captures the frame's transforms before it draws.
    GrModelsCaptureTransforms(models.Count(), models.Data());
    // The map captures the frame's transforms before it draws.
    GrModelsCaptureTransforms(models.Count(), models.Data());
    GrDeviceRenderModels(m_device, models.Count(), models.Data(), 0);
    std::vector<uint32_t> argb(kSize * kSize);
    const uint32_t dims[2] = {kSize, kSize};
    EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb.data()));
    GrDeviceEndFrame(m_device);
    return argb;
  }
  static unsigned Count(const std::vector<uint32_t>& argb, uint32_t rgb) {
    unsigned n = 0;
    for (uint32_t p : argb) {
      const int dr = int((p >> 16) & 0xFF) - int((rgb >> 16) & 0xFF);
      const int dg = int((p >> 8) & 0xFF) - int((rgb >> 8) & 0xFF);
      const int db = int(p & 0xFF) - int(rgb & 0xFF);
      n += dr * dr + dg * dg + db * db < 3 * 12 * 12;
    }
    return n;
  }

  dx9test::RealDevice m_gpu;
  HGrDevice m_device = nullptr;
  Zones* m_zones = nullptr;
  ITerrain::CTerrain* m_terrain = nullptr;
  std::vector<HandleRec*> m_handles;
};

TEST_F(ZoneClusterPixel, TheEmbeddedMaterialDrawsTheSpritesUnderTheirLight) {
  // Full light (alpha 0): the white placeholder sprites show white.
  Make(0x00FF0000u);
  std::vector<uint32_t> frame = Frame();
  const Cluster* lit = nullptr;
  for (const Cluster& c : m_zones->map.clusters)
    if (c.model) lit = &c;
  ASSERT_NE(lit, nullptr);
  EXPECT_EQ(lit->flags & CLUSTER_FLAG_MULTITEXTURED, CLUSTER_FLAG_MULTITEXTURED);
  const unsigned white = Count(frame, 0xFFFFFF);
  EXPECT_GT(white, kSize * kSize / 20) << "white " << white << " blue " << Count(frame, 0x0000FF);
  EXPECT_EQ(Count(frame, 0xFF0000), 0u);
  ZonesDestroy(m_zones);
  m_zones = nullptr;
  TerrainDestroy(m_terrain);
  m_terrain = nullptr;
  // In the shadow (alpha 255): the sprites take the shadow colour.
  Make(0xFFFF0000u);
  frame = Frame();
  EXPECT_EQ(Count(frame, 0xFFFFFF), 0u);
  EXPECT_GT(Count(frame, 0xFF0000), kSize * kSize / 20);
}

}  // namespace
}  // namespace IZones
