// The sky on the recording device: the dome's geometry, the layer selection
// trimmed to two, the rebuilds by selection (including selections whose
// packed signature collides), the fixed-function layer materials, the scroll
// offsets, the sun disc, the haze constant and the no-shader texture cache.
#include "engine/map/environment/envsky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/gr/grdevice.h"
#include "engine/gr/grdevice_internal.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grddi.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/testlib/grwindowedfixture.h"
#include "engine/map/environment/envint.h"
#include "engine/map/services/msintern.h"
#include "engine/map/testlib/envbuilder.h"
#include "engine/services/postproc/postprocmanager.h"
#include "testing/logcapture.h"

namespace {

// The dome is addressed as rings of 24 vertices, so vertex j of ring r sits at r * 24 + j. Ring
// 10, the pole, keeps a full ring of vertices at radius 0, which makes 10 * 24 + 23 = 263 the last
// vertex.
TEST(EnvSkyDome, VertexTableAndTriangles) {
  std::vector<EnvSkyVertex> v(ENV_SKY_DOME_VERTICES);
  std::vector<uint16_t> idx(ENV_SKY_DOME_INDICES);
  const float R = 1000;
  EnvSkyBuildDome(R, v.data(), idx.data());
  struct Row {
    uint32_t ring;
    float z, r, v;
    uint32_t grey;
  };
  // grey = max(1, round((1 - v)^2 * 255)).
  const Row rows[] = {{0, 0, 1000, 1, 1},
                      {5, -1000, 1000, 0.25f, 143},
                      {6, -1000, 500, 0.125f, 195},
                      {10, -1000, 0, 0.001953f, 254}};
  // Worked greys: v = 0.25 gives 0.75 * 0.75 * 255 = 143.4, so 143, and v = 0.125 gives 195.2, so
  // 195. At v = 1 the product is 0 and the lower bound lifts it to 1.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ring);
    // The angle step is a 23rd of the circle, so 0 and 23 are the two ends of the seam and 6 is a
    // point between them.
    for (uint32_t j : {0u, 6u, 23u}) {
      const EnvSkyVertex& x = v[row.ring * 24 + j];
      const float a = 6.2831853f * float(j) / 23.0f;
      EXPECT_NEAR(x.x, std::cos(a) * row.r, 0.01f);
      EXPECT_NEAR(x.y, std::sin(a) * row.r, 0.01f);
      EXPECT_FLOAT_EQ(x.z, row.z);
      // The multiplication copies the grey into red, green and blue under full alpha: 143 is 0x8F
      // and gives 0xFF8F8F8F.
      EXPECT_EQ(x.color, 0xFF000000u | row.grey * 0x010101u);
      EXPECT_FLOAT_EQ(x.u, 1 - float(j) / 23.0f);
      EXPECT_FLOAT_EQ(x.v, row.v);
    }
  }
  // Vertices 0 and 23 of a ring coincide and differ in u.
  EXPECT_NEAR(v[23].x, v[0].x, 0.01f);
  EXPECT_EQ(v[23].u, 0.0f);
  // A quad joins vertex i and i + 1 of one ring to i + 24 and i + 25 of the next, as (i, i + 25, i
  // + 1) and (i, i + 24, i + 25). The last quad starts at 9 * 24 + 22 = 238, so no quad bridges
  // from vertex 23 back to 0.
  const std::vector<uint16_t> first(idx.begin(), idx.begin() + 6);
  EXPECT_EQ(first, (std::vector<uint16_t>{0, 25, 1, 0, 24, 25}));
  const std::vector<uint16_t> last(idx.end() - 6, idx.end());
  EXPECT_EQ(last, (std::vector<uint16_t>{238, 263, 239, 238, 262, 263}));
}

// Corner 0 is d * 100 - a * 2 + b * 3, which gives (100, 2, 3). Corner 3 is the opposite one, with
// both offsets negated.
TEST(EnvSkyDome, SunQuadFacesTheDirection) {
  EnvSkyVertex v[4];
  EnvSkyBuildSunQuad(100, 2, 3, Vec3{1, 0, 0}, v);
  // a = (0, -1, 0), b = a x d = (0, 0, 1).
  EXPECT_FLOAT_EQ(v[0].x, 100);
  EXPECT_FLOAT_EQ(v[0].y, 2);
  EXPECT_FLOAT_EQ(v[0].z, 3);
  EXPECT_FLOAT_EQ(v[3].y, -2);
  EXPECT_FLOAT_EQ(v[3].z, -3);
  EXPECT_EQ(v[1].u, 1.0f);
  EXPECT_EQ(v[2].v, 1.0f);
  EXPECT_EQ(v[2].color, 0xFFFFFFFFu);
}

// The sixth index picks the record in tables[5], the sky table: kSkyA takes record 1, kSkyB record
// 2.
constexpr MapTestEnvIndices kSkyA = {{0, 0, 0, 0, 0, 1, 0, 0}};
constexpr MapTestEnvIndices kSkyB = {{0, 0, 0, 0, 0, 2, 0, 0}};

// Names: 0 "ramp", 1 "dome", 2 "sun", 3 "overlay".
const std::u16string kNames = MapTestNameList({u"ramp", u"dome", u"sun", u"overlay"});

// Sky records: 0 the default (no layers), 1 ramp and dome with a sun, 2 a
// ramp only. 255 regions with sky 1 or 2, all far from the origin.
MapTestEnvPayload Payload(uint8_t sunSize = 64, uint8_t value3 = 0) {
  MapTestEnvPayload p;
  const uint16_t a[3] = {0, 1, 3};
  const uint16_t b[3] = {0, MAP_TEST_NO_NAME, MAP_TEST_NO_NAME};
  const uint16_t none[3] = {MAP_TEST_NO_NAME, MAP_TEST_NO_NAME, MAP_TEST_NO_NAME};
  p.tables[5] = {MapTestEnvSky(128, none, MAP_TEST_NO_NAME, value3, 32768, 32768, 0, 64),
                 MapTestEnvSky(128, a, 2, 0, 32768, 32768, sunSize, 0),
                 MapTestEnvSky(128, b, MAP_TEST_NO_NAME, 0, 32768, 32768, 0, 0)};
  // Even regions take sky A and odd ones sky B. The count matters: the signature test selects
  // region 254, the last one here, so fewer regions would leave that index without a record.
  for (int i = 0; i < 255; ++i)
    p.regions.push_back(MapTestEnvRegion(i % 2 ? kSkyB : kSkyA, 5000 + 10 * i, 5000, 1, 2));
  p.tags = {MapTestEnvTag(1, 1, 0), MapTestEnvTag(2, 2, 0)};
  return p;
}

class EnvSkyTest : public GrWindowedDeviceFixture {
 protected:
  void SetUp() override {
    GrWindowedDeviceFixture::SetUp();
    PostProcManagerResetForTest();
    EnvResetGlobalsForTest();
  }
  // The environment goes first, while the device still exists, and the string count is read before
  // the globals are reset, so a name left referenced shows up. A test that destroys the
  // environment itself must set m_env to null, or it would be destroyed twice.
  void TearDown() override {
    if (m_env) EnvDestroy(m_env);
    EXPECT_EQ(EnvStrings().CountForTest(), 0u);
    EnvResetGlobalsForTest();
    PostProcManagerResetForTest();
    GrWindowedDeviceFixture::TearDown();
  }
  // Stores the new environment over m_env without destroying the previous one, so a test that
  // imports in a loop destroys it at the end of each pass. The ASSERT ends just this helper; a
  // caller that must stop too wraps the call in ASSERT_NO_FATAL_FAILURE.
  void Import(const MapTestEnvPayload& payload, const std::u16string& names = kNames) {
    const MapBytes bytes = payload.Build();
    const MapParams params{{-6144, -6144, 6144, 6144}, 3u << 24, {}};
    m_env = EnvImport(params, unsigned(bytes.size()), bytes.data(), names.c_str(), nullptr,
                      nullptr);
    ASSERT_TRUE(m_env);
  }
  // One sky update with the selection given (pairs of index and weight).
  void Select(std::vector<EnvLayerWeight> pairs, float seconds = 0) {
    m_env->sky.weights.Clear();
    for (const EnvLayerWeight& p : pairs) m_env->sky.weights.Add(p);
    EnvSkyUpdate(m_env, seconds, m_env->applied);
  }
  std::vector<EnvLayerWeight> Selection() const {
    const auto& w = m_env->sky.weights;
    return std::vector<EnvLayerWeight>(w.Data(), w.Data() + w.Count());
  }
  EnvSkyInfo Info() const { return EnvSkyGetInfo(m_env); }
  // Returns null when the device's table does not reach the constant's id.
  const float* Constant(const char* name) {
    const uint32_t id = GrMatConstGetId(name);
    auto& table = Ptr(m_device)->m_constants;
    return id < table.Count() ? table[id].value : nullptr;
  }

  Environment* m_env = nullptr;
};

TEST_F(EnvSkyTest, TrimsToTwoLayersAndBlends) {
  Import(Payload());
  Select({{ENV_INDEX_BASE, 1}});
  EXPECT_TRUE(Info().created);
  EXPECT_EQ(Info().layerCount, 1u);
  EXPECT_EQ(Info().domeColor, 0xFFFFFFFFu);  // one layer sets no blend
  // Region 3 has the smallest weight and is dropped; the rest are sorted by weight and rescaled by
  // their sum of 0.8, so 0.5 becomes 0.625 and 0.3 becomes 0.375. For the colour, 0.625 * 255 =
  // 159.375, and 255 - 159 = 96.
  Select({{3, 0.2f}, {1, 0.5f}, {2, 0.3f}});
  const auto sel = Selection();
  ASSERT_EQ(sel.size(), 2u);
  EXPECT_EQ(sel[0].index, 1);
  EXPECT_FLOAT_EQ(sel[0].weight, 0.625f);
  EXPECT_EQ(sel[1].index, 2);
  EXPECT_FLOAT_EQ(sel[1].weight, 0.375f);
  // Without shaders the dome's colour carries the blend: 255 - floor(0.625 * 255).
  EXPECT_EQ(Info().domeColor, 96u * 0x01010101u);
}

TEST_F(EnvSkyTest, SignatureAndRebuildsBySelection) {
  Import(Payload());
  Select({{ENV_INDEX_BASE, 0.6f}, {3, 0.4f}});
  // With the base first the upper 24 bits are all ones, and the second layer's index lies in the
  // low byte.
  EXPECT_EQ(uint32_t(m_env->sky.signature), 0xFFFFFF03u);
  const uint32_t start = Info().rebuilds;
  Select({{ENV_INDEX_BASE, 0.6f}, {3, 0.4f}});
  EXPECT_EQ(Info().rebuilds, start);
  // [region 3, base] packs to the base alone's signature; each still rebuilds.
  Select({{ENV_INDEX_BASE, 1}});
  EXPECT_EQ(Info().rebuilds, start + 1);
  // The signature does not change between this selection and the ones before and after it, so a
  // rebuild decided by the signature alone would be missed here and keep the wrong number of
  // layers.
  Select({{3, 0.6f}, {ENV_INDEX_BASE, 0.4f}});
  EXPECT_EQ(Info().rebuilds, start + 2);
  EXPECT_EQ(Info().layerCount, 2u);
  Select({{ENV_INDEX_BASE, 1}});
  EXPECT_EQ(Info().rebuilds, start + 3);
  // [base, region 254] packs to the forcing value: after a fade it rebuilds
  // once, then holds.
  EnvFade(m_env, 1, 2, 0);
  // Region 254 is 0xFE in the low byte, so the signature is 0xFFFFFFFE. Selecting it again must
  // not count as another forced rebuild, or the sky would be rebuilt on every update.
  Select({{ENV_INDEX_BASE, 0.6f}, {254, 0.4f}});
  EXPECT_EQ(Info().rebuilds, start + 4);
  Select({{ENV_INDEX_BASE, 0.6f}, {254, 0.4f}});
  EXPECT_EQ(Info().rebuilds, start + 4);
  // The selection stays the same this time, so the added rebuild can come from nothing but the
  // fade.
  EnvFade(m_env, 1, 2, 0);
  Select({{ENV_INDEX_BASE, 0.6f}, {254, 0.4f}});
  EXPECT_EQ(Info().rebuilds, start + 5);
}

TEST_F(EnvSkyTest, FixedFunctionLayerTable) {
  Import(Payload());
  struct Case {
    std::vector<EnvLayerWeight> pairs;
    std::vector<uint32_t> ops, values;
  };
  // Region 2 (odd) has a ramp only, region 1 (even index 0) ramp and dome;
  // the base has no textures at all.
  const Case cases[] = {
      {{{ENV_INDEX_BASE, 1}}, {0}, {0x300}},
      {{{0, 1}}, {0, 7}, {0x300, 0xB00}},
      {{{1, 0.6f}, {ENV_INDEX_BASE, 0.4f}}, {0, 7}, {0x300, 0x312}},
      {{{0, 0.6f}, {1, 0.4f}}, {0, 7, 7, 7}, {0x300, 0xB00, 0x312, 0xB12}},
  };
  // The indices count from 0: region 0 is even and has sky A, region 1 is odd and has sky B. The
  // cases run on one environment, so each also replaces the material of the case before.
  for (const Case& c : cases) {
    Select(c.pairs);
    const EnvSkyInfo info = Info();
    ASSERT_EQ(info.materialLayers, c.ops.size());
    for (uint32_t i = 0; i < info.materialLayers; ++i) {
      EXPECT_EQ(info.materialOps[i], c.ops[i]) << i;
      EXPECT_EQ(info.materialValues[i], c.values[i]) << i;
    }
  }
}

TEST_F(EnvSkyTest, ScrollOffsetsAndModels) {
  Import(Payload());
  Select({{ENV_INDEX_BASE, 1}});
  // The update passed zero seconds, so this offset is there before any time has run.
  EXPECT_FLOAT_EQ(Info().overlayOffset, 0.25f);
  EXPECT_FLOAT_EQ(Info().domeOffset, 0.0f);
  HandleRec* models[4] = {};
  EXPECT_EQ(EnvSkyRender(m_env, Vec3{}, 0, models), 1u);  // the base has no sun
  EXPECT_EQ(models[0], Info().domeModel);
  EXPECT_FALSE(Info().sunModel);
}

TEST_F(EnvSkyTest, SunNeedsSizeAndTexture) {
  for (uint8_t size : {uint8_t(0), uint8_t(64)}) {
    SCOPED_TRACE(size);
    MapTestEnvPayload p = Payload(size);
    // The base itself takes sky A, because the regions lie far from the origin where the update
    // looks. Without shaders its overlay gives no model, so the count is two with the sun, not
    // three.
    p.base = MapTestEnvBase(kSkyA, 32);
    Import(p);
    EnvUpdate(m_env, nullptr, 0.1f, Vec3{}, Vec3{0, 1, 0});
    EXPECT_EQ(Info().sunModel != nullptr, size != 0);
    HandleRec* models[4] = {};
    EXPECT_EQ(EnvSkyRender(m_env, Vec3{}, 0, models), size ? 2u : 1u);
    EnvDestroy(m_env);
    m_env = nullptr;
  }
}

TEST_F(EnvSkyTest, HazeScaleWithShaders) {
  // The capabilities are set before the import, so that the environment is created on a device
  // that already reports them.
  Metric(GR_METRIC_CAPS, 0x8000 | 0x800000);
  Import(Payload());
  EnvUpdate(m_env, nullptr, 0.1f, Vec3{}, Vec3{0, 1, 0});
  ASSERT_TRUE(Info().useShaders);
  HandleRec* models[4] = {};
  EnvSkyRender(m_env, Vec3{}, 0, models);
  const float* haze = Constant("skyHazeScale");
  ASSERT_TRUE(haze);
  EXPECT_EQ(haze[0], 100000000.0f);
  EXPECT_FLOAT_EQ(haze[1], -m_env->applied.s.sky[1]);
  // Guards the check above, which would also pass if both sides were zero.
  EXPECT_NE(haze[1], 0.0f);
  EXPECT_EQ(haze[2], 0.0f);
  // Two layers set the blend constants.
  Select({{0, 0.75f}, {ENV_INDEX_BASE, 0.25f}});
  EXPECT_EQ(Constant("skyBlendWeights0")[3], 0.75f);
  EXPECT_EQ(Constant("skyBlendWeights1")[3], 0.25f);
}

// The material of a route: a program material, built-in material data, or
// fixed-function layers.
uint32_t RouteOf(HandleRec* material) {
  GrMaterialRenderInfo info{};
  GrMaterialGetRenderInfo(GrMaterialFromHandle(material), &info);
  if (IGrMaterialIsBinary(info.shaderId)) return ENV_SKY_ROUTE_BUILTIN;
  return info.shaderFlags & GR_SHADER_PROGRAM ? ENV_SKY_ROUTE_PROGRAM : ENV_SKY_ROUTE_FIXED;
}

TEST_F(EnvSkyTest, MaterialRouteByCapabilities) {
  struct Case {
    const char* name;
    uint32_t caps;
    bool refuse;  // the device refuses the first validation
    uint32_t dome, overlay;
  };
  const uint32_t shaders = 0x8000 | 0x800000;
  // Both bits of shaders are needed: the last case lacks 0x800000 and falls to fixed function.
  // With both present, 0x200 chooses the programs over the built-in data.
  const Case cases[] = {
      {"programs", shaders | 0x200, false, ENV_SKY_ROUTE_PROGRAM, ENV_SKY_ROUTE_PROGRAM},
      {"programs refused", shaders | 0x200, true, ENV_SKY_ROUTE_FIXED, ENV_SKY_ROUTE_PROGRAM},
      {"built-in data", shaders, false, ENV_SKY_ROUTE_BUILTIN, ENV_SKY_ROUTE_BUILTIN},
      {"pixel programs only", 0x8000 | 0x200, false, ENV_SKY_ROUTE_FIXED, ENV_SKY_ROUTE_FIXED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Metric(GR_METRIC_CAPS, c.caps);
    // The refusal is used up by one validation, that of the first dome material. The overlay's
    // program validated after it is accepted.
    if (c.refuse) m_rec.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_ERR_NOT_POSSIBLE, 1);
    Import(Payload());
    // Region 0 has ramp, dome texture and overlay; the base has none.
    for (uint32_t layers : {1u, 2u}) {
      SCOPED_TRACE(layers);
      if (layers == 1)
        Select({{0, 1}});
      else
        Select({{0, 0.6f}, {ENV_INDEX_BASE, 0.4f}});
      const EnvSkyInfo info = Info();
      // The second selection builds a new dome material after the refusal is spent, so the dome
      // returns to its program.
      const uint32_t dome = c.refuse && layers == 2 ? ENV_SKY_ROUTE_PROGRAM : c.dome;
      EXPECT_EQ(info.domeRoute, dome);
      EXPECT_EQ(RouteOf(info.domeMaterial), dome);
      // With two layers, just the case without 0x800000 gets here. Region 0 has a dome texture, so
      // both layers take two material layers, the base included, which makes four.
      if (dome == ENV_SKY_ROUTE_FIXED) {
        // The refused program falls to the table's row of one layer with a
        // second texture.
        ASSERT_EQ(info.materialLayers, layers == 1 ? 2u : 4u);
        EXPECT_EQ(info.materialOps[1], 7u);
        EXPECT_EQ(info.materialValues[1], 0xB00u);
      }
      EXPECT_EQ(info.overlayModel != nullptr, c.overlay != ENV_SKY_ROUTE_FIXED);
      if (info.overlayModel) {
        EXPECT_EQ(info.overlayRoute, c.overlay);
        EXPECT_EQ(RouteOf(info.overlayMaterial), c.overlay);
        // The overlay is drawn after the dome (the base has no sun).
        HandleRec* models[4] = {};
        EXPECT_EQ(EnvSkyRender(m_env, Vec3{}, 0, models), 2u);
        EXPECT_EQ(models[1], info.overlayModel);
      }
    }
    EnvDestroy(m_env);
    m_env = nullptr;
  }
}

class EnvSkyFileTest : public EnvSkyTest {
 protected:
  // The base class destroys the environment before the image files are removed.
  void TearDown() override {
    EnvSkyTest::TearDown();
    for (const std::u16string& f : m_files) std::remove(std::string(f.begin(), f.end()).c_str());
  }
  // Writes a one-level image filled with a single colour and returns its path. The path is widened
  // char by char and narrowed the same way in TearDown, which suits ASCII paths. It is listed for
  // removal even if saving failed.
  std::u16string Image(const char* name, uint32_t w, uint32_t h) {
    const std::string path = testing::TempDir() + name;
    const std::u16string wide(path.begin(), path.end());
    void** levels = GrImageAlloc(GR_FORMAT_ARGB8888, {w, h}, 1, nullptr);
    for (uint32_t i = 0; i < w * h; ++i) static_cast<uint32_t*>(levels[0])[i] = 0xFF336699u;
    EXPECT_TRUE(GrImageSaveFile(wide.c_str(), levels, nullptr, GR_FORMAT_ARGB8888, {w, h}, 1));
    GrImageFree(levels);
    m_files.push_back(wide);
    return wide;
  }
  std::vector<std::u16string> m_files;
};

TEST_F(EnvSkyFileTest, WithoutShadersBadImagesTakeThePlaceholder) {
  const std::u16string good = Image("envsky_good.tga", 8, 8);
  // A width of 6 is not a power of two, while 8 x 8 is; the file itself is written like the good
  // one.
  const std::u16string odd = Image("envsky_odd.tga", 6, 8);
  const std::u16string missing = u"/nonexistent/envsky.tga";
  ASSERT_NO_FATAL_FAILURE(Import(Payload(), MapTestNameList({good, odd, missing, u"overlay"})));
  EnvUpdate(m_env, nullptr, 0.1f, Vec3{}, Vec3{0, 1, 0});
  // The textures are loaded by hand, since the base sky applied at the origin names none of them.
  for (const std::u16string* name : {&good, &odd, &missing}) EnvSkyLoadTexture(m_env, name->c_str());
  EXPECT_FALSE(EnvSkyCachedIsPlaceholder(m_env, good.c_str()));
  EXPECT_TRUE(EnvSkyFindCachedTexture(m_env, good.c_str()));
  EXPECT_TRUE(EnvSkyCachedIsPlaceholder(m_env, odd.c_str()));
  EXPECT_TRUE(EnvSkyCachedIsPlaceholder(m_env, missing.c_str()));
}

}  // namespace
