// Ground-cover clusters on the recording device: the atlas layout, sprites
// stored under their texture numbers, placeholders, the material routes, the
// fade with distance, the lighting texture transform and the world rows.
#include "engine/map/zones/znmapcluster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/gr/testlib/grwindowedfixture.h"
#include "engine/map/mapparts.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/zones/znapi.h"
#include "testing/logcapture.h"

namespace IZones {
namespace {

// Checks the two pure functions directly, then drives the code that needs a device through a
// fixture whose device records commands, so results are read from flags, alpha, matrices and
// recorded validations. Make sets up zones, terrain and atlas. ZonesUpdate then builds the cluster
// models around an eye, so tests that look at models call it first, while the material tests hand
// a local Cluster straight to ZoneClusterMaterialCreate. The map is the shared state: some tests
// write its eye, mapFlags or clusterProgramState themselves. The caps must be set before the call
// that picks a material route.
TEST(ZoneAtlasLayout, PacksByClassAndRefusesWhatExceedsOneAtlas) {
  // Two 512 x 512 and two 512 x 256: one 1024 x 1024 atlas, the squares
  // right of and below the two halves of the first quarter.
  const ZoneSizeClass four[4] = {{512, 512}, {512, 512}, {512, 256}, {512, 256}};
  // Seventeen entries because the over-budget case below reuses the array.
  ZoneAtlasSize offsets[17] = {};
  ZoneAtlasSize size = ZoneAtlasLayout(4, four, offsets);
  EXPECT_EQ(size.width, 1024u);
  EXPECT_EQ(size.height, 1024u);
  // The slots depend on the order of the input: of two textures of one size, the later one gets
  // the slot nearer the origin. The two 512 x 256 halves stack to fill (0, 0) to (512, 512), which
  // leaves (512, 0) and (0, 512) for the squares.
  const uint32_t expected[4][2] = {{0, 512}, {512, 0}, {0, 256}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(offsets[i].width, expected[i][0]) << i;
    EXPECT_EQ(offsets[i].height, expected[i][1]) << i;
  }
  // A size outside the classes counts as 8 x 8: beside the 16 x 16 one in a
  // 32 x 16 atlas.
  const ZoneSizeClass odd[2] = {{8, 32}, {16, 16}};
  size = ZoneAtlasLayout(2, odd, offsets);
  EXPECT_EQ(size.width, 32u);
  EXPECT_EQ(size.height, 16u);
  EXPECT_EQ(offsets[0].width + offsets[0].height, 0u);
  EXPECT_EQ(offsets[1].width, 16u);
  EXPECT_EQ(offsets[1].height, 0u);
  // Seventeen 512 x 512: the budget message, every offset (0, 0), 2048 x 2048.
  std::vector<ZoneSizeClass> many(17, ZoneSizeClass{512, 512});
  // Filled with 7 first, so that an offset the layout leaves unwritten can't pass for (0, 0).
  for (ZoneAtlasSize& o : offsets) o = {7, 7};
  TestLogCapture log;
  // Sixteen squares of 512 fill 2048 x 2048 exactly (4 x 4), so seventeen is the smallest count of
  // this size that goes over the budget.
  size = ZoneAtlasLayout(17, many.data(), offsets);
  EXPECT_EQ(size.width, 2048u);
  EXPECT_EQ(size.height, 2048u);
  for (const ZoneAtlasSize& o : offsets) EXPECT_EQ(o.width + o.height, 0u);
  EXPECT_TRUE(log.Contains(u"Maximum groundcover texture budget exceeded"));
  // None.
  size = ZoneAtlasLayout(0, nullptr, nullptr);
  EXPECT_EQ(size.width + size.height, 0u);
}

// Upright props have up = (0, 0, -1), since up points along negative z here. The first prop faces
// +y, which makes the three rows the identity with the position in the fourth column. Some zeros
// come out as -0 through the negated terms, and EXPECT_EQ takes -0 and 0 as equal.
TEST(ZoneClusterRows, WorldRowsOfAPropWithKnownVectors) {
  Prop prop{};
  prop.forward = {0, 1, 0};
  prop.up = {0, 0, -1};
  prop.position = {10, 20, 30};
  float x[4], y[4], z[4];
  ZoneClusterWorldRows(prop, x, y, z);
  // s = f x u = (-1, 0, 0).
  const float ex[4] = {1, 0, 0, 10}, ey[4] = {0, 1, 0, 20}, ez[4] = {0, 0, 1, 30};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(x[i], ex[i]) << i;
    EXPECT_EQ(y[i], ey[i]) << i;
    EXPECT_EQ(z[i], ez[i]) << i;
  }
  // A forward that is not along an axis tells the rows apart from their transpose: x[1] is 0.6 and
  // y[0] is -0.6, so swapped rows and columns would show as a wrong sign.
  prop.forward = {0.6f, 0.8f, 0};
  ZoneClusterWorldRows(prop, x, y, z);
  EXPECT_FLOAT_EQ(x[0], 0.8f);  // -s.x with s = (-0.8, 0.6, 0)
  EXPECT_FLOAT_EQ(x[1], 0.6f);
  EXPECT_FLOAT_EQ(y[0], -0.6f);
  EXPECT_FLOAT_EQ(y[1], 0.8f);
}

// Fixture for the tests that need a device. It owns the zones, the terrain and the textures made
// by Texture(); materials returned by ZoneClusterMaterialCreate belong to the test, which closes
// them.
class ZoneClusterTest : public GrWindowedDeviceFixture {
 protected:
  void SetUp() override {
    // The transforms are state shared between tests, so they are reset before the device comes up
    // and again in TearDown.
    GrTransformResetForTest();
    GrWindowedDeviceFixture::SetUp();
    // Caps of 0 offer no program route, so clusters are single-layer unless a test raises the
    // caps.
    Metric(GR_METRIC_CAPS, 0);
  }
  void TearDown() override {
    // The zones go first because they were given the terrain, and the textures last because chunks
    // and materials may have used them. The flush needs the device, so it comes before the base
    // TearDown.
    if (m_zones) ZonesDestroy(m_zones);
    if (m_terrain) TerrainDestroy(m_terrain);
    for (HandleRec* t : m_textures) HandleClose(t);
    GrDeviceFlush(m_device);
    GrTransformResetForTest();
    // The detail is not kept per Zones object, so it would carry over into the next test; the
    // distances in FadeAtDetailOne hold for detail 1.
    ZonesSetDetail(1);
    GrWindowedDeviceFixture::TearDown();
  }
  // A 6144-unit map covered by one zone whose one ground-cover layer (density
  // 1, pattern 4) picks among the names; the texture-name section lists
  // `listed` with their sizes.
  void Make(const std::vector<std::u16string>& names,
            const std::vector<std::pair<std::u16string, ZoneSizeClass>>& listed,
            uint32_t mapFlags = 0) {
    const float rect[4] = {0, 0, 6144, 6144};
    m_zones = ZonesCreate(rect, mapFlags);
    m_terrain = TerrainCreate(rect, 0);
    ZonesSetTerrain(m_zones, m_terrain);
    const uint32_t fadeClass = 0, count = uint32_t(names.size());
    const float size = 5, spacing = 0, density = 1, scale = 0;
    const uint8_t pattern = 4;
    std::vector<float> weights;
    std::vector<uint32_t> flags(count, 0);
    std::vector<const wchar*> pointers;
    for (uint32_t i = 0; i < count; ++i) {
      // The weights are cumulative and end at 1: two names give 0.5 and 1.0, an equal share for
      // both.
      weights.push_back(float(i + 1) / float(count));
      pointers.push_back(names[i].c_str());
    }
    // The arrays only point at the locals above, which therefore have to outlive the ZoneDefCreate
    // call.
    const ZoneDefArrays arrays = {&fadeClass, &size,          &spacing,        &density,
                                  &scale,     &pattern,       &count,          weights.data(),
                                  pointers.data(), flags.data()};
    ZoneDefCreate(&m_zones->defs, 1, nullptr, 1, arrays);
    const Vec2 square[4] = {{0, 0}, {0, 6144}, {6144, 6144}, {6144, 0}};
    Zone* zone = ZoneListAddZone(&m_zones->list, &m_zones->defs, 1, 4, square, 17, 0,
                                 ZONE_COVERAGE_BUILD, nullptr);
    ZoneListInsert(&m_zones->list, zone);
    std::vector<const wchar*> listedNames;
    std::vector<ZoneSizeClass> sizes;
    // Bound by reference, so c_str() points into the caller's strings and stays valid until
    // ZoneTextureNamesSet below; a copy would be gone after its iteration.
    for (const auto& [name, sizeClass] : listed) {
      listedNames.push_back(name.c_str());
      sizes.push_back(sizeClass);
    }
    ZoneTextureNamesSet(&m_zones->models, unsigned(listed.size()), listedNames.data(), sizes.data());
    // Comes last because the atlas needs both the names the definitions use and the sizes from the
    // section. Calling it here lets a test inspect the atlas without a ZonesUpdate.
    ZoneAtlasBuild(m_zones);
  }
  CZoneMap* Map() { return &m_zones->map; }
  // The handle stays owned by the fixture, so tests must not close it.
  HandleRec* Texture() {
    m_textures.push_back(GrTextureCreateBlank(GR_FORMAT_ARGB8888, ImgDims{4, 4}, 0, 0));
    return m_textures.back();
  }
  // True for the embedded materials; the single-layer fallback and the validated program path both
  // give false.
  bool Binary(HandleRec* material) {
    GrMaterialRenderInfo info;
    GrMaterialGetRenderInfo(GrMaterialFromHandle(material), &info);
    return IGrMaterialIsBinary(info.shaderId);
  }
  uint32_t ShaderId(HandleRec* material) {
    GrMaterialRenderInfo info;
    GrMaterialGetRenderInfo(GrMaterialFromHandle(material), &info);
    return info.shaderId;
  }
  // Counts from the last m_rec.Clear(), so a test clears the record before the calls it wants to
  // count.
  unsigned Validations() {
    unsigned n = 0;
    for (const GrRecord& r : m_rec.Records()) n += r.type == DDI_CMD_VALIDATE_MATERIAL;
    return n;
  }
  // The first cluster with a model.
  Cluster* Built() {
    // Null until a ZonesUpdate has built clusters near the eye.
    for (Cluster& c : Map()->clusters)
      if (c.model) return &c;
    return nullptr;
  }

  Zones* m_zones = nullptr;
  ITerrain::CTerrain* m_terrain = nullptr;
  std::vector<HandleRec*> m_textures;
};

TEST_F(ZoneClusterTest, SpritesAreStoredUnderTheirTextureNumbersWithPlaceholders) {
  // The section lists a name no definition uses, and the others in another
  // order than the definition: each number still gets its own sprite.
  Make({u"a", u"b"}, {{u"unused", {8, 8}}, {u"b", {32, 16}}, {u"a", {16, 16}}});
  CZoneMap* map = Map();
  // Entry 0 stands for no texture and the section's names follow from 1: "unused" is 1, "b" is 2
  // and "a" is 3. An unused name keeps its entry, with a null geoset, so the later numbers don't
  // shift.
  ASSERT_EQ(map->clusterTextures.Count(), 4u);
  EXPECT_EQ(map->clusterTextures[0].geoset, nullptr);
  EXPECT_EQ(map->clusterTextures[1].geoset, nullptr);
  ASSERT_NE(map->atlas, nullptr);
  // The sprites do not exist: placeholder quads in a 32 x 32 atlas ("a", 16 x
  // 16, at the origin; "b", 32 x 16, below it).
  const ClusterTexture& b = map->clusterTextures[2];
  const ClusterTexture& a = map->clusterTextures[3];
  ASSERT_NE(a.geoset, nullptr);
  ASSERT_NE(b.geoset, nullptr);
  EXPECT_NE(a.geoset, b.geoset);
  // A row holds the scale on its own axis and the offset last. For "b", 32 / 32 gives the u scale
  // 1, 16 / 32 the v scale 0.5, and its position 16 down the atlas the v offset 16 / 32 = 0.5.
  const float ea[6] = {0.5f, 0, 0, 0, 0.5f, 0}, eb[6] = {1, 0, 0, 0, 0.5f, 0.5f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.rowU[i], ea[i]) << i;
    EXPECT_EQ(a.rowV[i], ea[3 + i]) << i;
    EXPECT_EQ(b.rowU[i], eb[i]) << i;
    EXPECT_EQ(b.rowV[i], eb[3 + i]) << i;
  }
  EXPECT_EQ(a.flags, 0u);
  EXPECT_EQ(IGrGeosetGetVertexCount(HandleGet<CGrGeoset>(a.geoset, GR_GEOSET_TAG)), 4u);
  // The clusters around the eye hold the props of both sprites.
  ZonesUpdate(m_zones, {3000, 3000, 0}, {3100, 3000, 0});
  unsigned models = 0;
  for (const Cluster& c : map->clusters) {
    if (!c.model) continue;
    ++models;
    EXPECT_EQ(c.alpha, 255u);
    EXPECT_EQ(c.flags & CLUSTER_FLAG_MULTITEXTURED, 0);  // no lighting texture: one layer
  }
  EXPECT_EQ(models, 144u);
  Prop* props;
  const uint32_t word = ZoneMapGetCell(map, 0, 31, 31, &props);
  // Without this the loop below would pass on an empty cell. The props carry the texture number, 2
  // or 3, not the index of the name in the definition.
  ASSERT_GT(ZoneCellCount(word), 0u);
  for (uint32_t i = 0; i < ZoneCellCount(word); ++i)
    EXPECT_TRUE(props[i].model == 2 || props[i].model == 3) << props[i].model;
}

// "nameless" is used by the definition but absent from the section, so it gets no number: the
// table holds only entry 0 and "a".
TEST_F(ZoneClusterTest, ANameWithoutATextureNameIsSkippedWithOneLine) {
  TestLogCapture log;
  Make({u"a", u"nameless"}, {{u"a", {16, 16}}});
  ASSERT_EQ(Map()->clusterTextures.Count(), 2u);
  EXPECT_NE(Map()->clusterTextures[1].geoset, nullptr);
  unsigned lines = 0;
  for (const std::u16string& m : log.Messages())
    lines += m.find(u"nameless") != std::u16string::npos && m.find(u"sprite") != std::u16string::npos;
  EXPECT_EQ(lines, 1u);
}

TEST_F(ZoneClusterTest, FadeAtDetailOne) {
  Make({u"a"}, {{u"a", {16, 16}}});
  ZonesUpdate(m_zones, {3000, 3000, 0}, {3100, 3000, 0});
  Cluster* c = Built();
  ASSERT_NE(c, nullptr);
  const struct {
    // The eye moves along x alone, so the offset is the distance. The fade runs from 1440 to 2208:
    // at 1824, (2208 - 1824) / 768 = 0.5, and 127.5 becomes 128. The last case returns to 1000
    // after an alpha of 0, to show that a faded cluster comes back.
    float distance;
    uint32_t alpha;
  } cases[] = {{0, 255}, {1440, 255}, {1824, 128}, {2208, 0}, {2209, 0}, {1000, 255}};
  for (const auto& k : cases) {
    Map()->eye = {c->centre[0] + k.distance, c->centre[1], 0};
    ZoneClusterFade(Map(), c);
    EXPECT_EQ(c->alpha, k.alpha) << k.distance;
  }
}

TEST_F(ZoneClusterTest, TheMaterialRouteFollowsTheCapabilitiesAndTheMapFlag) {
  Make({u"a"}, {{u"a", {16, 16}}});
  HandleRec* lighting = Texture();
  HandleRec* atlas = Map()->atlas;
  // The embedded material needs both cap bits, 0x8000 and 0x800000, and a lighting texture.
  // Lacking one of them, the route falls back to a single layer, which also ignores a request for
  // sway.
  struct Case {
    uint32_t caps;
    bool lighting, sway;
    bool binary;
    uint8_t flags;
  } cases[] = {
      {0x808000, true, false, true, CLUSTER_FLAG_MULTITEXTURED},
      {0x808000, true, true, true, CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_WIND},
      {0x808000, false, true, false, 0},
      {0x008000, true, false, false, 0},
      {0x800000, true, false, false, 0},
      {0x1808000, true, false, true, CLUSTER_FLAG_MULTITEXTURED},  // only the low 24 bits count
  };
  for (const Case& k : cases) {
    Metric(GR_METRIC_CAPS, k.caps);
    Cluster cluster{};
    HandleRec* material =
        ZoneClusterMaterialCreate(Map(), atlas, k.lighting ? lighting : nullptr, &cluster, k.sway);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(Binary(material), k.binary) << std::hex << k.caps;
    EXPECT_EQ(cluster.flags, k.flags) << std::hex << k.caps;
    HandleClose(material);
  }
  // The fallback clears the lighting bit and keeps the wind bit.
  Cluster cluster{};
  cluster.flags = CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_WIND;
  HandleClose(ZoneClusterMaterialCreate(Map(), atlas, nullptr, &cluster, false));
  EXPECT_EQ(cluster.flags, CLUSTER_FLAG_WIND);
  // Map flag 0x20 takes the other embedded material.
  Metric(GR_METRIC_CAPS, 0x808000);
  HandleRec* plain = ZoneClusterMaterialCreate(Map(), atlas, lighting, &cluster, false);
  // Written straight into the map, so the same atlas and lighting serve both materials and the
  // flag is the only difference.
  Map()->mapFlags = 0x20;
  HandleRec* doubled = ZoneClusterMaterialCreate(Map(), atlas, lighting, &cluster, false);
  EXPECT_TRUE(Binary(doubled));
  EXPECT_NE(ShaderId(plain), ShaderId(doubled));
  HandleClose(plain);
  HandleClose(doubled);
}

// In clusterProgramState 1 means not asked yet, 2 accepted and 0 refused. The extra cap bit 0x200
// makes this path win over the embedded material that 0x808000 alone would give.
TEST_F(ZoneClusterTest, TheProgramPathIsValidatedOnceAndARefusalFallsBackForGood) {
  Make({u"a"}, {{u"a", {16, 16}}});
  HandleRec* lighting = Texture();
  HandleRec* atlas = Map()->atlas;
  Metric(GR_METRIC_CAPS, 0x808200);
  m_rec.Clear();
  Cluster cluster{};
  HandleRec* material = ZoneClusterMaterialCreate(Map(), atlas, lighting, &cluster, true);
  EXPECT_FALSE(Binary(material));
  EXPECT_EQ(Validations(), 1u);
  EXPECT_EQ(Map()->clusterProgramState, 2u);
  EXPECT_EQ(cluster.flags, CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_WIND);
  EXPECT_EQ(Constant("znConst1")[0], 6.2831855f);
  EXPECT_EQ(Constant("znConst2")[3], 0.041666642f);
  EXPECT_EQ(Constant("znConst3")[2], 0.001f);
  HandleClose(material);
  Cluster second{};
  material = ZoneClusterMaterialCreate(Map(), atlas, lighting, &second, false);
  // Still one: the answer got for the swaying material also covers the one without wind.
  EXPECT_EQ(Validations(), 1u);
  EXPECT_EQ(second.flags, CLUSTER_FLAG_MULTITEXTURED);
  HandleClose(material);
  // A device that refuses: the single layer, now and for the rest of the map.
  Map()->clusterProgramState = 1;
  // Drops the earlier validation, so the count of 1 below belongs to the refused attempt alone and
  // shows that the second call did not ask the device again.
  m_rec.Clear();
  m_rec.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_ERR_NOT_POSSIBLE, 1);
  Cluster refused{};
  material = ZoneClusterMaterialCreate(Map(), atlas, lighting, &refused, true);
  EXPECT_EQ(Map()->clusterProgramState, 0u);
  EXPECT_EQ(refused.flags, 0);
  HandleClose(material);
  material = ZoneClusterMaterialCreate(Map(), atlas, lighting, &refused, true);
  EXPECT_EQ(Validations(), 1u);
  EXPECT_EQ(refused.flags, 0);
  HandleClose(material);
}

// The lighting coordinates span one 3072-unit block, with v running against y. A point 768 along
// both axes from the corner gets u = 768 / 3072 = 0.25 and v = 1 - 0.25 = 0.75.
TEST_F(ZoneClusterTest, TheLightingTransformMapsTheTerrainBlockCornerToZeroOne) {
  Make({u"a"}, {{u"a", {16, 16}}});
  ZonesUpdate(m_zones, {3000, 3000, 0}, {3100, 3000, 0});
  Cluster* c = Built();
  ASSERT_NE(c, nullptr);
  // The cluster's terrain block: its corner (x0, y0 of the 3072-unit square).
  const float cornerX = -c->texOffset[0], cornerY = -c->texOffset[1];
  EXPECT_EQ(std::fmod(cornerX, 3072.0f), 0.0f);
  EXPECT_LE(cornerX, c->centre[0]);
  EXPECT_GT(cornerX + 3072, c->centre[0]);
  EXPECT_LE(cornerY, c->centre[1]);
  EXPECT_GT(cornerY + 3072, c->centre[1]);
  // This cluster was built with caps of 0 and no light map, so it lacks the flag; it is set by
  // hand to get the lighting transform.
  c->flags |= CLUSTER_FLAG_MULTITEXTURED;
  ZoneClusterSetTexTransform(c);
  uint32_t count = 0;
  const GrMatrix* t = IGrModelGetTextureTransforms(GrModelFromHandle(c->model), &count);
  ASSERT_GE(count, 1u);
  // Multiplies a row by (x, y, 0, 1): the translation sits in the fourth column and z is left out.
  auto apply = [&](float x, float y, int row) {
    return t->m[row][0] * x + t->m[row][1] * y + t->m[row][3];
  };
  EXPECT_FLOAT_EQ(apply(cornerX, cornerY, 0), 0.0f);
  EXPECT_FLOAT_EQ(apply(cornerX, cornerY, 1), 1.0f);
  EXPECT_FLOAT_EQ(apply(cornerX + 3072, cornerY + 3072, 0), 1.0f);
  // This sum cancels to 0, where EXPECT_FLOAT_EQ would allow practically no rounding error, hence
  // the absolute tolerance.
  EXPECT_NEAR(apply(cornerX + 3072, cornerY + 3072, 1), 0.0f, 1e-6f);
}

TEST_F(ZoneClusterTest, AChunkLightMapMakesTheClustersMultitextured) {
  Metric(GR_METRIC_CAPS, 0x808000);
  Make({u"a"}, {{u"a", {16, 16}}});
  // Every chunk of the 2 x 2 terrain gets a light map.
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 2; ++x) {
      ITerrain::CChunk* chunk = ITerrain::ChunkMgrAcquire(&m_terrain->chunkMgr, x, y);
      ITerrain::ChunkSetLightMap(chunk, Texture());
    }
  // Builds the clusters, so the caps and the light maps have to be in place before it.
  ZonesUpdate(m_zones, {3000, 3000, 0}, {3100, 3000, 0});
  unsigned models = 0;
  for (const Cluster& c : Map()->clusters)
    if (c.model) {
      ++models;
      // Compares the whole flags, so a stray wind bit would fail too.
      EXPECT_EQ(c.flags, CLUSTER_FLAG_MULTITEXTURED);
    }
  EXPECT_GT(models, 0u);
}

}  // namespace
}  // namespace IZones
