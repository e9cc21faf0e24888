// The blend at focus points over a fixture of regions, what reaches the
// recording device, the screen effects and the cloth wind, and EnvFade.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gr/grdevice.h"
#include "engine/gr/grdevice_internal.h"
#include "engine/gr/testlib/grwindowedfixture.h"
#include "engine/map/environment/envapi.h"
#include "engine/map/services/msintern.h"
#include "engine/map/testlib/envbuilder.h"
#include "engine/model/mdleffects.h"
#include "engine/services/postproc/postprocmanager.h"
#include "testing/logcapture.h"

namespace {

constexpr MapTestEnvIndices kZero = {{0, 0, 0, 0, 0, 0, 0, 0}};
// Indices: screen 1 or 2 (bloom 0.5 or 0.25), sky 1 (sun texture "sun"),
// clouds 1 (height 2500), wind 1.
constexpr MapTestEnvIndices kScreenA = {{0, 1, 0, 0, 0, 0, 0, 0}};
constexpr MapTestEnvIndices kScreenB = {{0, 2, 0, 0, 0, 0, 0, 0}};
constexpr MapTestEnvIndices kSkyOnly = {{0, 0, 0, 0, 0, 1, 0, 0}};
constexpr MapTestEnvIndices kCloudsScreenFog = {{1, 1, 1, 0, 0, 0, 0, 0}};
constexpr MapTestEnvIndices kWind = {{0, 0, 0, 0, 0, 0, 0, 1}};
constexpr MapTestEnvIndices kGust = {{0, 0, 0, 0, 0, 0, 0, 2}};

// The regions, by index:
//  0 circle (0, 0), radii 100 / 200: screen A, clouds, fog (haze 300 / 4000)
//  1, 2 circles (2000, 0), radii 10 / 110: screen A and screen B
//  3 circle (-2000, 0), radii 50 / 100: sky only
//  4 polygon square (3000..3100, 0..100), band 0: screen A
//  5 circle (4000, 0), radii 100 / 200, tagged 9 with no blend: screen A
//  6 circle (5000, 0), radii 100 / 100: screen A
//  7 circle (-4000, 0), radii 100 / 200: wind (azimuth 0, speed 2)
//  8 circle (-4000, 2000), radii 100 / 200: wind with a gust share
// Tags: 9 on region 5 (no blend), 3 on region 3, 1 on region 1, and 100 on
// the base.
MapTestEnvPayload Fixture() {
  // Each table already holds a row 0 for the base, so the rows pushed here are numbered from 1, as
  // the index constants expect. The table number is the position in the index list: 0 clouds, 1
  // screen, 2 fog, 5 sky, 7 wind.
  MapTestEnvPayload p;
  const uint16_t layers[3] = {MAP_TEST_NO_NAME, MAP_TEST_NO_NAME, MAP_TEST_NO_NAME};
  p.tables[0].push_back(MapTestEnvCloud(128, 0, 2500, 0, 0));
  // Bytes come out as 256ths: bloom 128 gives 0.5 and 64 gives 0.25. The colour is stored blue
  // first, so 0x30 is the red that the post-processing test finds in tint[0].
  p.tables[1].push_back(MapTestEnvScreen(128, 128, 64, 0x10, 0x20, 0x30));
  p.tables[1].push_back(MapTestEnvScreen(64, 255, 0, 255, 255, 255));
  // Haze distances are stored negative here, and the device receives them as 300 and 4000.
  p.tables[2].push_back(MapTestEnvFog(1, 2, 3, 100, 9000, -300, -4000));
  p.tables[5].push_back(MapTestEnvSky(0, layers, 0, 0, 32768, 32768, 0, 0));
  // The first value is the azimuth in 256ths of a turn: 0 blows along +x and 64 along +y. The
  // third value is the gust share.
  p.tables[7].push_back(MapTestEnvWind(0, 0, 0, 2));
  p.tables[7].push_back(MapTestEnvWind(64, 0, 128, 2));
  // The order fixes the region numbers that the tags, the polygon and the tests refer to, so add
  // new regions at the end. Region 4 has zero radii because the polygon below gives it its shape.
  p.regions = {MapTestEnvRegion(kCloudsScreenFog, 0, 0, 100, 200),
               MapTestEnvRegion(kScreenA, 2000, 0, 10, 110),
               MapTestEnvRegion(kScreenB, 2000, 0, 10, 110),
               MapTestEnvRegion(kSkyOnly, -2000, 0, 50, 100),
               MapTestEnvRegion(kScreenA, 0, 0, 0, 0),
               MapTestEnvRegion(kScreenA, 4000, 0, 100, 200),
               MapTestEnvRegion(kScreenA, 5000, 0, 100, 100),
               MapTestEnvRegion(kWind, -4000, 0, 100, 200),
               MapTestEnvRegion(kGust, -4000, 2000, 100, 200)};
  p.polygons = {MapTestEnvPolygon(4, {{3000, 0}, {3100, 0}, {3100, 100}, {3000, 100}})};
  // A tag entry is the tag value, the region index and the no-blend flag; index 0xFFFF stands for
  // the base.
  p.tags = {MapTestEnvTag(9, 5, 1), MapTestEnvTag(3, 3, 0), MapTestEnvTag(1, 1, 0),
            MapTestEnvTag(100, 0xFFFF, 0)};
  return p;
}

// The sky row names its sun texture by position in this list, so "sun" is name 0.
const std::u16string kNames = MapTestNameList({u"sun"});

class EnvBlendTest : public GrWindowedDeviceFixture {
 protected:
  // The device comes up first. Post-processing outputs, environment globals and the cloth wind
  // outlive a single test, so they are put back to a known state before the body runs.
  void SetUp() override {
    GrWindowedDeviceFixture::SetUp();
    PostProcManagerResetForTest();
    EnvResetGlobalsForTest();
    const float calm[3] = {0, 0, 0};
    ModelSetClothWind(calm);
  }
  void TearDown() override {
    // The environment goes first, while the device still exists. Then the string table must be
    // empty, which catches a texture name whose reference was not released.
    if (m_env) EnvDestroy(m_env);
    EXPECT_EQ(EnvStrings().CountForTest(), 0u);
    EnvResetGlobalsForTest();
    PostProcManagerResetForTest();
    GrWindowedDeviceFixture::TearDown();
  }
  void Import(const MapTestEnvPayload& payload) {
    // Call this once per test: m_env holds a single environment, and TearDown destroys only that
    // one.
    const MapBytes bytes = payload.Build();
    const MapParams params{{-6144, -6144, 6144, 6144}, 3u << 24, {}};
    m_env = EnvImport(params, unsigned(bytes.size()), bytes.data(), kNames.c_str(), nullptr,
                      nullptr);
    ASSERT_TRUE(m_env);
  }
  // Only x and y of the focus vary; its height and the last vector stay fixed, so differences
  // between calls come from the place or the elapsed time.
  void Update(float x, float y, float seconds = 0.1f) {
    EnvUpdate(m_env, nullptr, seconds, Vec3{x, y, 0}, Vec3{0, 1, 0});
  }
  const EnvSettings& Applied() const { return EnvGetInfo(m_env).applied->s; }
  const EnvSettings& BaseSettings() const { return EnvGetInfo(m_env).base->data.s; }
  // Returns a copy, so a result stays as it was when a later Update changes the selection.
  std::vector<EnvLayerWeight> Selection(bool sky) const {
    const EnvLayerSelection* s = sky ? EnvGetInfo(m_env).sky : EnvGetInfo(m_env).clouds;
    return std::vector<EnvLayerWeight>(s->weights.Data(), s->weights.Data() + s->weights.Count());
  }
  const GrFogRecord& Fog() { return *Ptr(m_device)->m_fog.Last(); }
  // The fog records sent since the last call.
  unsigned FogSends() {
    // Flushing first brings queued commands into the recording; clearing afterwards makes the next
    // count start at zero.
    GrDeviceFlush(m_device);
    unsigned n = 0;
    for (const GrRecord& r : m_rec.Records()) n += r.type == DDI_CMD_FOG;
    m_rec.Clear();
    return n;
  }

  Environment* m_env = nullptr;
};

// Every blended number of two data blocks.
void ExpectSameSettings(const EnvSettings& a, const EnvSettings& b) {
  EXPECT_EQ(a.bloom, b.bloom);
  EXPECT_EQ(a.filterLevel, b.filterLevel);
  EXPECT_EQ(a.filterStrength, b.filterStrength);
  EXPECT_EQ(0, memcmp(a.filterColor, b.filterColor, 3));
  EXPECT_EQ(0, memcmp(a.fogColor, b.fogColor, 3));
  EXPECT_EQ(a.fogStart, b.fogStart);
  EXPECT_EQ(a.fogEnd, b.fogEnd);
  EXPECT_EQ(a.hazeStart, b.hazeStart);
  EXPECT_EQ(a.hazeEnd, b.hazeEnd);
  EXPECT_EQ(0, memcmp(a.light.ambient, b.light.ambient, 3));
  EXPECT_EQ(0, memcmp(a.light.sun, b.light.sun, 3));
  EXPECT_EQ(a.light.ambientIntensity, b.light.ambientIntensity);
  EXPECT_EQ(a.light.sunIntensity, b.light.sunIntensity);
  EXPECT_EQ(a.light.sunAngle, b.light.sunAngle);
  // A byte comparison demands identical values, not merely close ones.
  EXPECT_EQ(0, memcmp(a.sky, b.sky, sizeof(a.sky)));
  EXPECT_EQ(a.domeScroll, b.domeScroll);
  EXPECT_EQ(a.sunSize, b.sunSize);
  EXPECT_EQ(0, memcmp(a.water, b.water, sizeof(a.water)));
  EXPECT_EQ(0, memcmp(a.waterColor, b.waterColor, sizeof(a.waterColor)));
  EXPECT_EQ(0, memcmp(a.wind, b.wind, sizeof(a.wind)));
  EXPECT_EQ(a.cloudHeight, b.cloudHeight);
  // These compare addresses, so the blend has to hand on the very same string and not an equal
  // copy.
  EXPECT_EQ(a.cloudTexture, b.cloudTexture);
  EXPECT_EQ(a.sunTexture, b.sunTexture);
  EXPECT_EQ(a.waterLevel, b.waterLevel);
}

TEST_F(EnvBlendTest, FocusPointsOverTheFixture) {
  Import(Fixture());
  struct Case {
    const char* what;
    float x, y;
    float bloom;
    std::vector<EnvLayerWeight> sky;
  };
  // A circle's weight falls with squared distance: (outer² - d²) / (outer² - inner²). At (2060,
  // 10), d² is 3700, so regions 1 and 2 each weigh (12100 - 3700) / 12000 = 0.7. The sum exceeds
  // 1, so each gets half: 0.25 + 0.125 = 0.375. At (0, 150), region 0 weighs 17500 / 30000 and the
  // rest is the base's bloom of 0.
  const Case cases[] = {
      {"two regions of weight 0.7 share half each", 2060, 10, 0.375f, {{-1, 1}}},
      {"a polygon of band 0 weighs 1 inside", 3050, 50, 0.5f, {{-1, 1}}},
      {"a no-blend region never blends", 4000, 0, 0.0f, {{-1, 1}}},
      {"an equal-radius circle weighs 1 on its border", 5100, 0, 0.5f, {{-1, 1}}},
      {"half way across region 0's band", 0, 150, 0.5f * (40000 - 22500) / 30000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Update(c.x, c.y);
    EXPECT_NEAR(Applied().bloom, c.bloom, 1e-6f);
    // An empty list means that the row makes no claim about the sky selection.
    if (c.sky.empty()) continue;
    const std::vector<EnvLayerWeight> sky = Selection(true);
    ASSERT_EQ(sky.size(), c.sky.size());
    float sum = 0;
    for (size_t i = 0; i < sky.size(); ++i) {
      EXPECT_EQ(sky[i].index, c.sky[i].index);
      sum += sky[i].weight;
    }
    EXPECT_FLOAT_EQ(sum, 1.0f);
  }
}

TEST_F(EnvBlendTest, NoRegionGivesExactlyTheBase) {
  Import(Fixture());
  // This point lies outside all the regions, so the result must equal the base exactly, without
  // rounding from a blend.
  Update(-5000, -5000);
  ExpectSameSettings(Applied(), BaseSettings());
  for (const bool sky : {false, true}) {
    const std::vector<EnvLayerWeight> s = Selection(sky);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].index, ENV_INDEX_BASE);
    EXPECT_EQ(s[0].weight, 1.0f);
  }
}

TEST_F(EnvBlendTest, APointOnTheOuterBorderWeighsZeroAndStillWinsItsSection) {
  Import(Fixture());
  // The point is exactly 100 from region 3's centre, its outer radius, so the weight is (10000 -
  // 10000) / 7500 = 0. The region still counts as reached and supplies the sun texture, while the
  // base keeps the full sky weight.
  Update(-1900, 0);
  ASSERT_TRUE(Applied().sunTexture);
  EXPECT_EQ(std::u16string(Applied().sunTexture), u"sun");
  const std::vector<EnvLayerWeight> sky = Selection(true);
  ASSERT_EQ(sky.size(), 2u);
  EXPECT_EQ(sky[0].index, 3);
  EXPECT_EQ(sky[0].weight, 0.0f);
  EXPECT_EQ(sky[1].index, ENV_INDEX_BASE);
  EXPECT_EQ(sky[1].weight, 1.0f);
  float weight = -1;
  EXPECT_TRUE(EnvRegionWeight({-1900, 0}, *(*EnvGetInfo(m_env).regions)[3], &weight));
  EXPECT_EQ(weight, 0.0f);
  // Here d² is about 10020, just past the outer radius squared of 10000, so the region is not
  // reached at all.
  EXPECT_FALSE(EnvRegionWeight({-1899.9f, 0.5f}, *(*EnvGetInfo(m_env).regions)[3], &weight));
}

TEST_F(EnvBlendTest, TheCloudWinnerSuppliesTheCloudsAndTheBaseTheRest) {
  Import(Fixture());
  // At its centre region 0 has weight 1, but it has no sky section, so the sun texture comes from
  // the base, which has none.
  Update(0, 0);
  EXPECT_EQ(Applied().cloudHeight, 2500.0f);
  EXPECT_EQ(Applied().sunTexture, nullptr);
  EXPECT_EQ(Applied().fogEnd, 9000.0f);
  EXPECT_EQ(Applied().fogColor[2], 3);
}

TEST_F(EnvBlendTest, FogAndHazeReachTheDevice) {
  MapTestEnvPayload p = Fixture();
  // Row 0 is the base's fog. Import already sends it, which is why the device can be checked
  // before the first Update.
  p.tables[2][0] = MapTestEnvFog(0x80, 0x80, 0x60, 5000, 0, -1000, -2000);
  Import(p);
  // Fog end 0 switches fog off; haze goes out negated.
  EXPECT_EQ(Fog().fogEnd, 0.0f);
  EXPECT_EQ(Fog().color, 0xFF608080u);
  EXPECT_EQ(Fog().hazeStart, 1000.0f);
  EXPECT_EQ(Fog().hazeEnd, 2000.0f);
  // Drops the records queued by the import, so that the next count covers the Update alone.
  FogSends();
  Update(0, 0);
  EXPECT_EQ(FogSends(), 1u);
  EXPECT_EQ(Fog().fogEnd, 9000.0f);
  EXPECT_EQ(Fog().hazeStart, 300.0f);
  EXPECT_EQ(Fog().hazeEnd, 4000.0f);
  Update(0, 0);
  EXPECT_EQ(FogSends(), 0u);
  // A raised detail factor resends the unchanged fog, once.
  EnvSetDetail(1.55f);
  Update(0, 0);
  EXPECT_EQ(FogSends(), 1u);
  EXPECT_FLOAT_EQ(Fog().fogEnd, 9000 * 1.55f);
  Update(0, 0);
  EXPECT_EQ(FogSends(), 0u);
  // View distance has its own factor: at detail 1.55 the fog end becomes 13950 but the view
  // distance 18450. At detail 0 the factor is 0.1, giving 900 and not 0.
  EXPECT_FLOAT_EQ(EnvGetViewDistance(m_env), 9000 * 2.05f);
  EnvSetDetail(0);
  Update(0, 0);
  EXPECT_FLOAT_EQ(EnvGetViewDistance(m_env), 9000 * 0.1f);
}

TEST_F(EnvBlendTest, ViewDistanceAtFullDetail) {
  // With a default payload the view distance is 15000 at detail 1, and 30750 at detail 1.55.
  Import(MapTestEnvPayload());
  EnvSetDetail(1.55f);
  Update(0, 0);
  EXPECT_FLOAT_EQ(EnvGetViewDistance(m_env), 15000 * 2.05f);
  EnvSetDetail(1);
  Update(0, 0);
  EXPECT_FLOAT_EQ(EnvGetViewDistance(m_env), 15000.0f);
}

TEST_F(EnvBlendTest, BloomAndFilterBasesReachPostProcessingEveryFrame) {
  Import(Fixture());
  Update(0, 0);
  const PostProcOutputs& out = PostProcGetOutputs();
  EXPECT_FLOAT_EQ(out.bloom, 0.5f);
  EXPECT_FLOAT_EQ(out.filter[0], 0.25f);  // strength
  EXPECT_FLOAT_EQ(out.filter[1], 0.5f);   // level as the saturation
  EXPECT_FLOAT_EQ(out.tint[0], 0x30 / 255.0f);
  EXPECT_FLOAT_EQ(out.tint[2], 0x10 / 255.0f);
  // Overwrites the base from outside. The second Update changes nothing in the blend, so 0.5
  // returns only if the value is sent every frame.
  PostProcSetBloomBase(0.9f, false);
  Update(0, 0);
  EXPECT_FLOAT_EQ(PostProcGetOutputs().bloom, 0.5f);
}

TEST_F(EnvBlendTest, WindReachesClothOnlyWithAGustOrAChange) {
  Import(Fixture());
  // No wind in the fixture yields this value, so finding it afterwards proves that nothing was
  // sent.
  const float sentinel[3] = {-7, -7, -7};
  auto wind = [] {
    std::vector<float> w(3);
    ModelGetClothWind(w.data());
    return w;
  };
  ModelSetClothWind(sentinel);
  // The base has no gust and its wind equals the calm that is already applied, so nothing goes
  // out.
  Update(-5000, -5000);
  EXPECT_EQ(wind()[0], -7.0f);
  Update(-4000, 0);
  EXPECT_FLOAT_EQ(wind()[0], 7.8125f);
  EXPECT_NEAR(wind()[1], 0, 1e-6f);
  EXPECT_FLOAT_EQ(EnvGetWindStrength(m_env), 7.8125f / 800);
  ModelSetClothWind(sentinel);
  Update(-4000, 0);
  EXPECT_EQ(wind()[0], -7.0f);
  // With a gust share the wind is sent every frame.
  Update(-4000, 2000);
  // The sentinel is set after a first Update at this place, so the change of region is already
  // dealt with and only the gust can cause the next send.
  ModelSetClothWind(sentinel);
  Update(-4000, 2000);
  const std::vector<float> gusty = wind();
  EXPECT_NE(gusty[0], -7.0f);
  // Only the length is checked, because a gust may alter the components.
  EXPECT_NEAR(std::sqrt(gusty[0] * gusty[0] + gusty[1] * gusty[1] + gusty[2] * gusty[2]),
              7.8125f, 1e-4f);
  EXPECT_NEAR(EnvGetInfo(m_env).windDirection.y, 1.0f, 1e-6f);
}

TEST_F(EnvBlendTest, FadeTable) {
  Import(Fixture());
  TestLogCapture log;
  // The selections are exposed as const; the test writes the marker 5 into their signatures so
  // that it can see whether a fade replaces it with -2.
  auto* clouds = const_cast<EnvLayerSelection*>(EnvGetInfo(m_env).clouds);
  auto* sky = const_cast<EnvLayerSelection*>(EnvGetInfo(m_env).sky);
  // These references stay bound to the live records, so each fade below shows through them. The
  // steps build on one another and their order matters.
  const EnvRecord& base = *EnvGetInfo(m_env).base;
  const EnvRecord& r1 = *(*EnvGetInfo(m_env).regions)[1];
  const EnvRecord& r3 = *(*EnvGetInfo(m_env).regions)[3];

  // A missing to tag: logged, nothing changes.
  clouds->signature = sky->signature = 5;
  EnvFade(m_env, 1, 4242, 2.0f);
  EXPECT_TRUE(log.Contains(u"EnvFade() could not find tagged environment 4242"));
  EXPECT_EQ(clouds->signature, 5);

  // The same tag copies nothing and still invalidates.
  EnvFade(m_env, 3, 3, 0);
  EXPECT_EQ(clouds->signature, -2);
  EXPECT_EQ(sky->signature, -2);
  EXPECT_EQ(r3.data.s.bloom, 0.0f);

  // Region 3 takes region 1's settings; its shape and tag stay.
  clouds->signature = sky->signature = 5;
  EnvFade(m_env, 3, 1, 0);
  EXPECT_EQ(r3.data.s.bloom, 0.5f);
  // The fade copies settings only: bloom arrives, yet the region still takes part in the blend for
  // the sky alone.
  EXPECT_EQ(r3.data.sections, uint32_t(ENV_SECTION_SKY));
  EXPECT_EQ(r3.data.centre[0], -2000.0f);
  EXPECT_EQ(r3.data.outer2, 10000.0f);
  ASSERT_TRUE(r3.tag);
  EXPECT_EQ(r3.tag->m_value, 3u);
  // The copy includes empty fields: region 1 has no sun texture, so region 3 loses its own.
  EXPECT_EQ(r3.data.s.sunTexture, nullptr);
  EXPECT_EQ(clouds->signature, -2);
  EXPECT_EQ(sky->signature, -2);

  // The base as the source.
  EnvFade(m_env, 1, 100, 0);
  EXPECT_EQ(r1.data.s.bloom, 0.0f);
  EXPECT_EQ(r1.data.centre[0], 2000.0f);

  // A missing from tag changes the base.
  EnvFade(m_env, 555, 3, 0);
  // Region 3 has held region 1's bloom of 0.5 since the earlier fade, and that value now reaches
  // the base.
  EXPECT_EQ(base.data.s.bloom, 0.5f);
  EXPECT_EQ(base.data.sections, 0xFFFFFFFFu);
  Update(-5000, -5000);
  EXPECT_EQ(Applied().bloom, 0.5f);
}

TEST_F(EnvBlendTest, FadeKeepsOneReferencePerHolder) {
  Import(Fixture());
  // After the import region 3 is the only holder of the name.
  EXPECT_EQ(EnvStrings().RefsForTest(u"sun"), 1);
  EnvFade(m_env, 1, 3, 0);  // region 1 takes region 3's sun texture
  EXPECT_EQ(EnvStrings().RefsForTest(u"sun"), 2);
  // Tag 9 is region 5, which has no sun texture, so region 1 must give its reference back.
  EnvFade(m_env, 1, 9, 0);
  EXPECT_EQ(EnvStrings().RefsForTest(u"sun"), 1);
}

}  // namespace
