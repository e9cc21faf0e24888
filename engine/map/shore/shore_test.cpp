// The shore lines: the strip geometry of one chain in one cell, the wave's
// table, the payload's checks, the window of cells following the eye, the
// light's colour and the texture size fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/gr/grdevice.h"
#include "engine/gr/grstage.h"
#include "engine/gr/testlib/grwindowedfixture.h"
#include "engine/map/mapvis.h"
#include "engine/map/shore/shrapi.h"
#include "engine/map/testlib/envbuilder.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/map/testlib/shorebuilder.h"
#include "testing/logcapture.h"

namespace {

TEST(ShoreWaveTest, Table) {
  struct Row {
    float phase, alpha, v;
    uint32_t alphaByte;
  };
  const Row rows[] = {
      {0, 0.5f, -1, 127},
      {0.5f, 0.9f, 0.0625f, 229},
  };
  for (const Row& r : rows) {
    const ShoreWaveValues w = ShoreWaveAt(r.phase);
    EXPECT_FLOAT_EQ(w.alpha, r.alpha) << r.phase;
    EXPECT_FLOAT_EQ(w.v, r.v) << r.phase;
    EXPECT_EQ(w.alphaByte, r.alphaByte) << r.phase;
  }
  const ShoreWaveValues end = ShoreWaveAt(0.9999f);
  EXPECT_LT(end.alpha, 0.001f);
  EXPECT_EQ(end.alphaByte, 0u);
  EXPECT_EQ(ShoreWaveAt(std::numeric_limits<float>::quiet_NaN()).alphaByte, 0u);
}

const float kCell[4] = {0, 0, 3072, 3072};
const uint32_t kSize[2] = {128, 64};

struct Strip {
  std::vector<ShoreVertex> v;
  std::vector<uint16_t> i;
  bool built = false, truncated = false;
};
Strip Build(const std::vector<Vec2>& points, bool loop, float opacity = 1) {
  Strip s;
  s.built = ShoreBuildStrip(kCell, uint32_t(points.size()), points.data(), 10, loop, kSize,
                            opacity, &s.v, &s.i, &s.truncated);
  return s;
}

TEST(ShoreStripTest, Table) {
  // An open chain of two points: 4 vertices, 2 triangles, transparent inner ends.
  Strip open = Build({{100, 100}, {196, 100}}, false);
  ASSERT_TRUE(open.built);
  EXPECT_EQ(open.v.size(), 4u);
  EXPECT_EQ(open.i.size(), 6u);
  EXPECT_EQ(open.v[1].color, 0x00FFFFFFu);
  EXPECT_EQ(open.v[3].color, 0x00FFFFFFu);
  // E = 64 * 96 / 112 towards +y; u grows by 96 / 96 * 112 / 128.
  EXPECT_NEAR(open.v[0].y - 100, 54.857143f, 1e-3f);
  EXPECT_FLOAT_EQ(open.v[2].u, 0.875f);
  EXPECT_FLOAT_EQ(open.v[1].z, 9);
  EXPECT_FLOAT_EQ(open.v[0].z, 4.5f);
  EXPECT_EQ(open.v[0].v, 1.0f);
  EXPECT_EQ(open.v[1].v, 0.0f);

  // A loop of 4 points: 10 vertices, every inner vertex with the chain's alpha.
  Strip loop = Build({{100, 100}, {200, 100}, {200, 200}, {100, 200}}, true, 0.5f);
  EXPECT_EQ(loop.v.size(), 10u);
  EXPECT_EQ(loop.i.size(), 24u);
  for (size_t k = 1; k < loop.v.size(); k += 2) EXPECT_EQ(loop.v[k].color, 0x7FFFFFFFu) << k;

  // In, out, in, out: separate quads, each with its own end pairs.
  Strip alt = Build({{100, 100}, {4000, 100}, {200, 100}, {5000, 100}}, false);
  EXPECT_EQ(alt.v.size(), 8u);
  EXPECT_EQ(alt.i.size(), 12u);

  // Nothing starts inside.
  EXPECT_FALSE(Build({{4000, 100}, {5000, 100}}, false).built);
}

TEST(ShoreStripTest, FoldedSegmentSwapsItsOuterVertices) {
  // A sharp turn back: the second segment's outer edge runs backwards.
  Strip s = Build({{100, 100}, {1000, 100}, {990, 100.5f}}, false);
  ASSERT_TRUE(s.built);
  // The first segment is straight and keeps its order; the outer vertex of
  // the last point then lies before the one of the middle point along the
  // second segment's direction unless swapped.
  const ShoreVertex& a = s.v[s.i[9]];
  const ShoreVertex& b = s.v[s.i[10]];
  const ShoreVertex& c = s.v[s.i[11]];
  const float t = (c.x - b.x) * (a.y - b.y) - (a.x - b.x) * (c.y - b.y);
  EXPECT_LT(t, 0.0f);
}

TEST(ShoreStripTest, LongChainStopsBeforeIndicesWrap) {
  std::vector<Vec2> points(40000);
  for (uint32_t k = 0; k < points.size(); ++k) points[k] = {10 + 0.07f * float(k), 100};
  Strip s = Build(points, false);
  ASSERT_TRUE(s.built);
  EXPECT_TRUE(s.truncated);
  EXPECT_LE(s.v.size(), 65536u);
  for (uint16_t i : s.i) EXPECT_LT(i, s.v.size());
}

TEST(ShoreStripTest, NormalAveragesNeighbouringSegments) {
  const Vec2 p[3] = {{0, 0}, {10, 0}, {10, 10}};
  const Vec2 n = ShoreNormal(3, p, false, 1);
  EXPECT_NEAR(n.x, -std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(n.y, std::sqrt(0.5f), 1e-5f);
}

using Chain = MapTestShoreChain;
MapBytes Payload(const std::vector<Chain>& chains, uint32_t count = 0xFFFFFFFF) {
  return MapTestShorePayload(chains, count);
}

const std::u16string kNames = MapTestNameList({u"/nonexistent/surf.dds"});

Shore* Load(const MapBytes& bytes, float side = 6144) {
  const MapParams params{{0, 0, side, side}, 3u << 24, {}};
  return ShoreLoad(params, unsigned(bytes.size()), bytes.data(), kNames.c_str());
}

Chain Line(float x0, float y0, float x1, float y1) { return MapTestShoreLine(x0, y0, x1, y1); }

TEST(ShoreLoadTest, BadPayloadsFail) {
  TestLogCapture log;
  Shore* good = Load(Payload({Line(100, 100, 200, 100)}));
  ASSERT_TRUE(good);
  EXPECT_EQ(ShoreGetInfo(good).chains, 1u);
  ShoreDestroy(good);

  Chain opaque = Line(100, 100, 200, 100);
  opaque.opacity = 1.5f;
  Chain nanOpacity = opaque;
  nanOpacity.opacity = std::numeric_limits<float>::quiet_NaN();
  Chain nanFrequency = Line(100, 100, 200, 100);
  nanFrequency.frequency = std::numeric_limits<float>::quiet_NaN();
  Chain badName = Line(100, 100, 200, 100);
  badName.name = 1;
  Chain onePoint;
  onePoint.points = {{100, 100}};
  Chain longCount = Line(100, 100, 200, 100);
  longCount.pointCount = 0x20000000;
  const MapBytes cases[] = {
      Payload({opaque}),       Payload({nanOpacity}), Payload({nanFrequency}),
      Payload({badName}),      Payload({onePoint}),   Payload({longCount}),
      Payload({}, 0x7FFFFFFF),
  };
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_FALSE(Load(cases[k])) << k;
  const MapParams params{{0, 0, 6144, 6144}, 3u << 24, {}};
  EXPECT_FALSE(ShoreLoad(params, 0, nullptr, kNames.c_str()));
  MapBytes wrongVersion = Payload({});
  wrongVersion[4] = 2;
  EXPECT_FALSE(Load(wrongVersion));
}

class ShoreTest : public GrWindowedDeviceFixture {
 protected:
  void TearDown() override {
    if (m_shore) ShoreDestroy(m_shore);
    GrWindowedDeviceFixture::TearDown();
  }
  Shore* m_shore = nullptr;
};

TEST_F(ShoreTest, WindowFollowsTheEye) {
  // A 12 x 12-cell map with a chain in every cell along y = 100 and x = 100.
  std::vector<Chain> chains;
  for (int k = 0; k < 12; ++k) {
    chains.push_back(Line(3072.0f * float(k) + 100, 100, 3072.0f * float(k) + 200, 100));
    chains.push_back(Line(100, 3072.0f * float(k) + 100, 100, 3072.0f * float(k) + 200));
  }
  TestLogCapture log;
  m_shore = Load(Payload(chains), 12 * 3072);
  ASSERT_TRUE(m_shore);
  ShoreUpdate(m_shore, 0.1f, 0, Vec3{5 * 3072 + 10, 5 * 3072 + 10, 0});
  ShoreInfo info = ShoreGetInfo(m_shore);
  EXPECT_EQ(info.grid[0], 12);
  EXPECT_EQ(info.window[0], 0);
  EXPECT_EQ(info.window[2], 10);
  EXPECT_EQ(info.builds, 100u);
  HandleRec* kept = ShoreGetCellModel(m_shore, 1, 0);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(ShoreGetCellModel(m_shore, 1, 0, true));
  EXPECT_FALSE(ShoreGetCellModel(m_shore, 3, 3));
  // One cell to the right: one column built, the kept cells keep their models.
  ShoreUpdate(m_shore, 0.1f, 0, Vec3{6 * 3072 + 10, 5 * 3072 + 10, 0});
  info = ShoreGetInfo(m_shore);
  EXPECT_EQ(info.window[0], 1);
  EXPECT_EQ(info.window[2], 11);
  EXPECT_EQ(info.builds, 110u);
  EXPECT_EQ(ShoreGetCellModel(m_shore, 1, 0), kept);
  EXPECT_FALSE(ShoreGetCellModel(m_shore, 0, 0));
  EXPECT_TRUE(ShoreGetCellModel(m_shore, 10, 0));
  // Within the cell, or further outside the map: nothing is built.
  ShoreUpdate(m_shore, 0.1f, 0, Vec3{6 * 3072 + 20, 5 * 3072 + 10, 0});
  ShoreUpdate(m_shore, 0.1f, 0, Vec3{1e6f, 5 * 3072 + 10, 0});
  const uint32_t builds = ShoreGetInfo(m_shore).builds;
  ShoreUpdate(m_shore, 0.1f, 0, Vec3{2e6f, 5 * 3072 + 10, 0});
  EXPECT_EQ(ShoreGetInfo(m_shore).builds, builds);
  HandleRec* models[256];
  MapVisSetAllVisible();
  EXPECT_GT(ShoreGetModels(m_shore, 0, models), 0u);
  EXPECT_TRUE(log.Contains(u"Could not get texture dimensions for shore texture."));
}

TEST_F(ShoreTest, SmallMapHasTwoByTwoCellsAndTextureFallback) {
  m_shore = Load(Payload({Line(100, 100, 200, 100)}));
  ASSERT_TRUE(m_shore);
  ShoreUpdate(m_shore, 0.1f, 0, Vec3{100, 100, 0});
  const ShoreInfo info = ShoreGetInfo(m_shore);
  EXPECT_EQ(info.grid[0], 2);
  EXPECT_EQ(info.grid[1], 2);
  EXPECT_EQ(info.builds, 4u);
  uint32_t size[2];
  ShoreGetChainTextureSize(m_shore, 0, size);
  EXPECT_EQ(size[0], 128u);
  EXPECT_EQ(size[1], 128u);
}

// The models handed out follow the main view's level-4 visibility bits: the
// window of 25 x 25 blocks centred on the eye's block, rows counted from the
// map's maximum-y edge; top row first, model A before B.
TEST_F(ShoreTest, ModelsFollowTheVisibilityBlocks) {
  // A 6 x 4-cell map, a chain in every cell.
  std::vector<Chain> chains;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      chains.push_back(Line(3072.0f * float(x) + 100, 3072.0f * float(y) + 100,
                            3072.0f * float(x) + 200, 3072.0f * float(y) + 100));
  const MapBytes bytes = Payload(chains);
  const MapParams params{{0, 0, 6 * 3072, 4 * 3072}, 3u << 24, {}};
  m_shore = ShoreLoad(params, unsigned(bytes.size()), bytes.data(), kNames.c_str());
  ASSERT_TRUE(m_shore);
  // The eye in cell (4, 1): block (4, 2) from the top edge.
  ShoreUpdate(m_shore, 0.1f, 0, Vec3{4 * 3072 + 500, 3072 + 500, 0});
  ASSERT_EQ(ShoreGetInfo(m_shore).builds, 24u);
  uint32_t* end = nullptr;
  uint32_t* rows = MapVisGetLevelData(0, 4, &end);
  auto setVisible = [&](int32_t x, int32_t y) {
    const int32_t col = x - 4 + 12, row = (4 - 1 - y) - 2 + 12;
    rows[row] |= 1u << col;
  };
  HandleRec* models[64];
  std::fill(rows, end, 0u);
  EXPECT_EQ(ShoreGetModels(m_shore, 0, models), 0u);
  setVisible(0, 3);
  setVisible(5, 0);
  setVisible(2, 1);
  // The reflection's rows do not count.
  std::fill(MapVisGetLevelData(1, 4, nullptr), MapVisGetLevelData(1, 4, nullptr) + 25, ~0u);
  models[0] = nullptr;
  ASSERT_EQ(ShoreGetModels(m_shore, 1, models), 7u);
  EXPECT_EQ(models[1], ShoreGetCellModel(m_shore, 0, 3));
  EXPECT_EQ(models[2], ShoreGetCellModel(m_shore, 0, 3, true));
  EXPECT_EQ(models[3], ShoreGetCellModel(m_shore, 2, 1));
  EXPECT_EQ(models[5], ShoreGetCellModel(m_shore, 5, 0));
  EXPECT_EQ(models[6], ShoreGetCellModel(m_shore, 5, 0, true));
  MapVisSetAllVisible();
  EXPECT_EQ(ShoreGetModels(m_shore, 0, models), 48u);
  EXPECT_EQ(models[0], ShoreGetCellModel(m_shore, 0, 3));
  EXPECT_EQ(models[47], ShoreGetCellModel(m_shore, 5, 0, true));
  // At the map's corner the eye's block is the edge one; the bits still
  // match the cells.
  ShoreUpdate(m_shore, 0.1f, 0, Vec3{6 * 3072, 0, 0});
  std::fill(rows, end, 0u);
  rows[(4 - 1 - 0) - 4 + 12] = 1u << (5 - 6 + 12);  // cell (5, 0)
  ASSERT_EQ(ShoreGetModels(m_shore, 0, models), 2u);
  EXPECT_EQ(models[0], ShoreGetCellModel(m_shore, 5, 0));
  MapVisSetAllVisible();
}

// An eye that is not a number takes the map's corner.
TEST_F(ShoreTest, EyeNotANumberTakesTheCorner) {
  m_shore = Load(Payload({Line(100, 100, 200, 100)}), 4 * 3072);
  ASSERT_TRUE(m_shore);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ShoreUpdate(m_shore, 0.1f, 0, Vec3{nan, nan, 0});
  const ShoreInfo info = ShoreGetInfo(m_shore);
  EXPECT_EQ(info.window[0], 0);
  EXPECT_EQ(info.window[1], 0);
  EXPECT_EQ(info.window[2], 4);
  EXPECT_EQ(info.window[3], 4);
  HandleRec* models[64];
  MapVisSetAllVisible();
  EXPECT_EQ(ShoreGetModels(m_shore, 0, models), 2u);
}

// The programmable material's stages: the chain texture (through the
// submodel's texture transform) times the vertex colour, then times the
// submodel colour in colour and alpha, so both the light's colour and the
// wave's alpha reach the surf.
TEST_F(ShoreTest, CellMaterialTakesTheLightAndTheWave) {
  m_shore = Load(Payload({Line(100, 100, 200, 100), Line(100, 300, 200, 300)}));
  ASSERT_TRUE(m_shore);
  ShoreUpdate(m_shore, 0.1f, 0, Vec3{100, 100, 0});
  HandleRec* model = ShoreGetCellModel(m_shore, 0, 0);
  ASSERT_TRUE(model);
  for (uint32_t submodel : {0u, 1u}) {
    SCOPED_TRACE(submodel);
    const std::vector<GrStageDef> stages = MapTestSubmodelStages(model, submodel);
    ASSERT_EQ(stages.size(), 3u);
    EXPECT_EQ(stages[0].argFlags, 0x23u);
    EXPECT_EQ(stages[0].colorOp, uint32_t(GR_TEXOP_MODULATE));
    EXPECT_EQ(stages[0].alphaOp, uint32_t(GR_TEXOP_MODULATE));
    EXPECT_EQ(stages[0].texLayer, 0);
    EXPECT_EQ(stages[0].texTransform, int32_t(submodel));
    EXPECT_EQ(stages[1].argFlags, 0xCu);
    EXPECT_EQ(stages[1].colorOp, uint32_t(GR_TEXOP_MODULATE));
    EXPECT_EQ(stages[1].alphaOp, uint32_t(GR_TEXOP_MODULATE));
    EXPECT_EQ(stages[1].texLayer, -1);
    EXPECT_EQ(stages[2].colorOp, 7u);  // the pass blends by its alpha
  }
}

TEST_F(ShoreTest, LightColour) {
  m_shore = Load(Payload({}));
  ASSERT_TRUE(m_shore);
  const uint8_t sun[3] = {255, 128, 0}, ambient[3] = {51, 51, 255};
  ShoreSetLight(m_shore, Vec3{0, 0.6f, 0.8f}, sun, 0.5f, ambient, 1);
  const ShoreInfo info = ShoreGetInfo(m_shore);
  // k = floor((0.8 * sun / 255 * 0.5 + ambient / 255) * 255), capped at 255.
  EXPECT_EQ(info.colour[0], 153);
  EXPECT_EQ(info.colour[1], 102);
  EXPECT_EQ(info.colour[2], 255);
}

}  // namespace
