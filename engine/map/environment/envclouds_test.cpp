// The cloud layers on the recording device: the disc, the band alpha over a
// ramp terrain, band sharing and the five-band limit, the banded and plain
// materials, the fade near the layer and the rebuild after EnvFade.
#include "engine/map/environment/envclouds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/gr/grdevice.h"
#include "engine/gr/testlib/grwindowedfixture.h"
#include "engine/map/environment/envint.h"
#include "engine/map/services/msintern.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/testlib/envbuilder.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/services/postproc/postprocmanager.h"
#include "testing/logcapture.h"

namespace {

TEST(EnvCloudsDisc, CentreAndRim) {
  std::vector<EnvCloudVertex> v(ENV_CLOUD_DISC_VERTICES);
  std::vector<uint16_t> idx(ENV_CLOUD_DISC_INDICES);
  EnvCloudsBuildDisc(v.data(), idx.data());
  for (uint32_t j : {0u, 11u, 23u}) {
    EXPECT_EQ(v[j].x, 0.0f);
    EXPECT_EQ(v[j].color, 0xFFFFFFFFu);
    EXPECT_EQ(v[j].u, 0.0f);
  }
  const EnvCloudVertex& rim = v[6 * 24];
  EXPECT_FLOAT_EQ(rim.x, 28072);
  EXPECT_EQ(rim.color, 0x00FFFFFFu);
  EXPECT_FLOAT_EQ(rim.u, 0.5f);
  // Ring 3: f = 0.5, alpha round(0.75 * 255) = 191.
  EXPECT_EQ(v[3 * 24].color >> 24, 191u);
  EXPECT_FLOAT_EQ(v[3 * 24].x, 14036);
  const std::vector<uint16_t> first(idx.begin(), idx.begin() + 6);
  EXPECT_EQ(first, (std::vector<uint16_t>{0, 25, 1, 0, 24, 25}));
}

TEST(EnvCloudsBand, AlphaOverTheBand) {
  // Height 1000, fraction 0.25: band 500 wide from L = 500.
  struct Row {
    float g;
    uint32_t alpha;
  };
  for (const Row& r : {Row{-100, 255}, Row{500, 255}, Row{750, 128}, Row{1000, 0}, Row{5000, 0}})
    EXPECT_EQ(EnvCloudsBandAlpha(r.g, 1000, 0.25f), r.alpha) << r.g;
}

// Cloud records: 1 height 2000 band 0.25, 2 height 2000 band 0.5 (same
// height), 3..7 heights 3000..7000 band 0.25, 8 height 2500 no band.
MapTestEnvPayload Payload(uint16_t baseClouds) {
  MapTestEnvPayload p;
  p.tables[0].push_back(MapTestEnvCloud(255, 64, 2000, 0, 128, 0));
  p.tables[0].push_back(MapTestEnvCloud(255, 128, 2000, 0, 0, 0));
  for (uint32_t h = 3000; h <= 7000; h += 1000) p.tables[0].push_back(MapTestEnvCloud(128, 64, h, 0, 0, 0));
  p.tables[0].push_back(MapTestEnvCloud(128, 0, 2500, 0, 0, 0));
  p.base = MapTestEnvBase({{baseClouds, 0, 0, 0, 0, 0, 0, 0}}, 32);
  for (uint16_t i = 1; i <= 8; ++i)
    p.regions.push_back(MapTestEnvRegion({{i, 0, 0, 0, 0, 0, 0, 0}}, 3000 * float(i) - 30000, 0, 10, 20));
  p.tags = {MapTestEnvTag(1, 0, 0), MapTestEnvTag(2, 7, 0)};
  return p;
}

class EnvCloudsTest : public GrWindowedDeviceFixture {
 protected:
  void SetUp() override {
    GrWindowedDeviceFixture::SetUp();
    PostProcManagerResetForTest();
    EnvResetGlobalsForTest();
    // A ramp: the ground rises 1 unit per unit of x (heights point down).
    MapTestSetTerrainHeight([](float x, float) { return -(x + 6144) * 0.25f; });
  }
  void TearDown() override {
    if (m_env) EnvDestroy(m_env);
    if (m_terrain) TerrainDestroy(m_terrain);
    MapTestSetTerrainHeight(nullptr);
    EXPECT_EQ(EnvStrings().CountForTest(), 0u);
    EnvResetGlobalsForTest();
    PostProcManagerResetForTest();
    GrWindowedDeviceFixture::TearDown();
  }
  void Import(const MapTestEnvPayload& payload) {
    const MapBytes bytes = payload.Build();
    const MapParams params{{-6144, -6144, 6144, 6144}, 3u << 24, {}};
    m_terrain = TerrainCreate(params.rect, params.flags);
    m_env = EnvImport(params, unsigned(bytes.size()), bytes.data(), m_names.c_str(), m_terrain,
                      nullptr);
    ASSERT_TRUE(m_env);
  }
  void Select(std::vector<EnvLayerWeight> pairs, float seconds = 0) {
    m_env->clouds.weights.Clear();
    for (const EnvLayerWeight& p : pairs) m_env->clouds.weights.Add(p);
    EnvCloudsUpdate(m_env, seconds, Vec3{1, 0, 0});
  }
  EnvCloudsInfo Info() const { return EnvCloudsGetInfo(m_env); }
  uint32_t Render(float eyeZ) {
    HandleRec* models[4];
    return EnvCloudsRender(m_env, Vec3{0, 0, eyeZ}, 0, models);
  }

  std::u16string m_names = MapTestNameList({u"clouds.dds"});
  ITerrain::CTerrain* m_terrain = nullptr;
  Environment* m_env = nullptr;
};

TEST_F(EnvCloudsTest, BandsSharedByHeightAndLimitedToFive) {
  TestLogCapture log;
  Import(Payload(1));
  const EnvCloudsInfo info = Info();
  // The base and region 0 (both height 2000), region 1 (2000 again), then
  // 3000..5000: five bands; 6000 and 7000 are refused; 2500 has no band.
  const float heights[5] = {2000, 3000, 4000, 5000, 6000};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(info.bands[i]) << i;
    EXPECT_EQ(info.bandHeights[i], heights[i]) << i;
  }
  EXPECT_TRUE(log.Contains(u"Maps can have a maximum of 5 cloud alpha textures."));
}

TEST_F(EnvCloudsTest, MaterialsFadeAndRebuilds) {
  Import(Payload(1));
  Select({{ENV_INDEX_BASE, 1}});
  EXPECT_TRUE(Info().layers[0]);
  EXPECT_TRUE(Info().banded[0]);
  // Region 7 (record 8): no band fraction, the plain material.
  Select({{7, 0.75f}, {ENV_INDEX_BASE, 0.25f}});
  EXPECT_TRUE(Info().layers[0]);
  EXPECT_FALSE(Info().banded[0]);
  EXPECT_TRUE(Info().banded[1]);
  // Eye at the height of the first layer (z = -2500): nothing is drawn.
  EXPECT_EQ(Render(-2500), 0u);
  // 500 units from the first layer, 3000 from the second: both, at opacity x
  // weight (128 / 256 x 0.75 x 255 = 95, 255 / 256 x 0.25 x 255 = 63).
  EXPECT_EQ(Render(-3000), 2u);
  EXPECT_EQ(Info().layerAlpha[0], 95u);
  EXPECT_EQ(Info().layerAlpha[1], 63u);
  // EnvFade forces a rebuild at the next update; the same selection holds.
  const uint32_t rebuilds = Info().rebuilds;
  Select({{7, 0.75f}, {ENV_INDEX_BASE, 0.25f}});
  EXPECT_EQ(Info().rebuilds, rebuilds);
  EnvFade(m_env, 1, 2, 0);
  Select({{7, 0.75f}, {ENV_INDEX_BASE, 0.25f}});
  EXPECT_EQ(Info().rebuilds, rebuilds + 1);
}

}  // namespace
