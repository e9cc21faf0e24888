// The cloud layers on the recording device: the disc, the band alpha over a
// ramp terrain, band sharing and the five-band limit, the banded and plain
// materials, the fade near the layer and the rebuild after EnvFade.
#include "engine/map/environment/envclouds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/gr/grdevice.h"
#include "engine/gr/grstage.h"
#include "engine/gr/img/imgfmt.h"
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

// The band image over a ramp rising 24 units a grid column (the terrain's
// samples lie 96 units apart, the ground a quarter of x): height 2000 and
// fraction 0.25 give the band [1000, 2000]. Alpha is 1 below it, falls
// linearly through it and is 0 above, the same in every row.
TEST(EnvCloudsBand, TexelsOverARampTerrain) {
  const float rect[4] = {-6144, -6144, 6144, 6144};
  ITerrain::CTerrain* terrain =
      MapTestTerrainCreate(rect, 3u << 24, [](float x, float) { return -(x + 6144) * 0.25f; });
  ASSERT_TRUE(terrain);
  // 128 tiles a side: 129 samples, rounded up to 256 and halved.
  const ImgDims dims = EnvCloudsBandDims(terrain);
  EXPECT_EQ(dims, (ImgDims{128, 128}));
  std::vector<uint32_t> texels(size_t(dims.x) * dims.y);
  EnvCloudsBandTexels(terrain, 2000, 0.25f, texels.data());
  // Column c samples grid column c x 129 / 128: ground 24 x that.
  struct Column {
    uint32_t c, alpha;
  };
  const Column columns[] = {{0, 255}, {41, 255}, {62, 131}, {80, 20}, {84, 0}, {127, 0}};
  for (uint32_t r : {0u, 64u, 127u})
    for (const Column& col : columns) {
      const uint32_t t = texels[size_t(r) * dims.x + col.c];
      EXPECT_EQ(t >> 24, col.alpha) << r << " " << col.c;
      EXPECT_EQ(t & 0xFFFFFFu, 0xFFFFFFu);
    }
  TerrainDestroy(terrain);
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

// The stages the device reads of the banded and the plain material: the
// cloud texture (through transform 0) times the vertex colour, for the banded
// one times the band texture's alpha (through transform 1), then the alpha
// times the layer's constant colour; the pass blends by its alpha.
TEST_F(EnvCloudsTest, MaterialStages) {
  Import(Payload(1));
  Select({{7, 0.75f}, {ENV_INDEX_BASE, 0.25f}});
  ASSERT_FALSE(Info().banded[0]);
  ASSERT_TRUE(Info().banded[1]);
  struct Stage {
    uint32_t args, colorOp, alphaOp, flags;
    int32_t layer, transform;
  };
  const std::vector<Stage> plain = {{35, 13, 13, 0x0E00, 0, 0}, {8, 16, 13, 0, -1, -1}};
  const std::vector<Stage> banded = {
      {35, 13, 13, 0x0E00, 0, 0}, {3, 13, 13, 0x0980, 1, 1}, {8, 16, 13, 0, -1, -1}};
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::vector<Stage>& want = i ? banded : plain;
    const std::vector<GrStageDef> got = MapTestSubmodelStages(Info().layers[i], 0);
    ASSERT_EQ(got.size(), want.size() + 1);
    for (size_t k = 0; k < want.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(got[k].argFlags, want[k].args);
      EXPECT_EQ(got[k].colorOp, want[k].colorOp);
      EXPECT_EQ(got[k].alphaOp, want[k].alphaOp);
      EXPECT_EQ(got[k].texFlags, want[k].flags);
      EXPECT_EQ(got[k].texLayer, want[k].layer);
      EXPECT_EQ(got[k].texArray, 0);
      EXPECT_EQ(got[k].texTransform, want[k].transform);
    }
    EXPECT_EQ(got.back().colorOp, 7u);
    EXPECT_EQ(got.back().alphaOp, uint32_t(GR_TEXOPS));
  }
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
