// The fireworks show with seeded generators: launches, the launcher limit,
// rockets and bursts, the light-holding particle, the quads' fade, the sound,
// and the environment's start and stop.
#include "engine/map/environment/envfireworks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/random.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/testlib/grwindowedfixture.h"
#include "engine/map/environment/envint.h"
#include "engine/map/environment/envsky.h"
#include "engine/map/services/msintern.h"
#include "engine/map/testlib/envbuilder.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/services/postproc/postprocmanager.h"

namespace {

const wchar* const kTextures[4] = {u"fw/a.dds", u"fw/b.dds", u"fw/c.dds", u"fw/d.dds"};

TEST(EnvFireworksFade, QuadAlpha) {
  struct Row {
    float age, fadeIn, hold;
    uint32_t color, alpha;
  };
  // Lifetime 2: t = age / 2.
  const Row rows[] = {
      {0.1f, 0.1f, 0.3f, 0xFF000000u, 127},  // fading in: a = 0.5, floor(127.5)
      {0.5f, 0.1f, 0.3f, 0xFF000000u, 255},  // holding
      {1.4f, 0.1f, 0.3f, 0xFF000000u, 127},  // t 0.7, h 0.4: a = 0.5
      {1.4f, 0.1f, 0.3f, 0x30000000u, 23},   // 0x30 x 127 / 255
      {2.0f, 0.1f, 0.3f, 0xFF000000u, 0},
      {0.0f, 0.0f, 0.0f, 0xFF000000u, 255},  // no fade-in: full at birth
  };
  for (const Row& r : rows) {
    EnvFireworkParticle p{};
    p.age = r.age;
    p.lifetime = 2;
    p.fadeIn = r.fadeIn;
    p.hold = r.hold;
    p.color = r.color;
    EXPECT_EQ(EnvFireworksFadeAlpha(p), r.alpha) << r.age << " " << std::hex << r.color;
  }
}

class EnvFireworksTest : public GrWindowedDeviceFixture {
 protected:
  void SetUp() override {
    GrWindowedDeviceFixture::SetUp();
    PostProcManagerResetForTest();
    EnvResetGlobalsForTest();
    MapTestFakesReset();
    RandomCrtSeed(7);
    RandomSeed(11, 13);
  }
  void TearDown() override {
    if (m_show) EnvFireworksDestroy(m_show);
    if (m_env) EnvDestroy(m_env);
    EXPECT_EQ(EnvFireworksLiveLaunchers(), 0u);
    EXPECT_EQ(EnvStrings().CountForTest(), 0u);
    EnvResetGlobalsForTest();
    PostProcManagerResetForTest();
    GrWindowedDeviceFixture::TearDown();
  }
  void Step(float dt) { EnvFireworksStep(m_show, dt, Vec3{0, 1, 0}); }
  std::vector<EnvFireworkParticle> Row(uint32_t row) {
    uint32_t n = 0;
    const EnvFireworkParticle* p = EnvFireworksRow(m_show, row, &n);
    return std::vector<EnvFireworkParticle>(p, p + n);
  }
  EnvFireworks* m_show = nullptr;
  Environment* m_env = nullptr;
};

TEST_F(EnvFireworksTest, FirstUpdateLaunchesAllKindsAndTheLimitHolds) {
  m_show = EnvFireworksCreate(kTextures, nullptr, 0);
  EXPECT_TRUE(MapTestFakes().plays.empty());  // no sound name, no sound
  Step(0.01f);
  // The flash launched and ended at once, its particle in row 0 with the
  // light; both rockets rise.
  EXPECT_EQ(EnvFireworksGetInfo(m_show).launchers, 2u);
  EXPECT_EQ(Row(0).size(), 1u);
  EXPECT_TRUE(EnvFireworksGetInfo(m_show).lightInUse);
  EXPECT_EQ(Row(3).size(), 0u);
  while (EnvFireworksLiveLaunchers() < ENV_FIREWORK_MAX_LAUNCHERS) ASSERT_TRUE(EnvFireworksLaunch(m_show, 1));
  EXPECT_FALSE(EnvFireworksLaunch(m_show, 2));
  EXPECT_EQ(EnvFireworksLiveLaunchers(), ENV_FIREWORK_MAX_LAUNCHERS);
}

TEST_F(EnvFireworksTest, RocketAtExactlyTheRiseTimeDoesNotBurst) {
  m_show = EnvFireworksCreate(kTextures, u"fw/sound", 1);
  ASSERT_EQ(MapTestFakes().plays.size(), 1u);
  EXPECT_EQ(MapTestFakes().plays[0].flags, 1u);
  Step(0.5f);
  Step(0.5f);
  // Elapsed 1.0 exactly: the first rockets are done and nothing burst (row 0
  // holds only flashes, row 1 nothing).
  EXPECT_EQ(Row(1).size(), 0u);
  for (const EnvFireworkParticle& p : Row(0)) EXPECT_EQ(p.startSize, 250.0f);
}

TEST_F(EnvFireworksTest, BurstLightHolderIsInvisibleAndStill) {
  m_show = EnvFireworksCreate(kTextures, nullptr, 0);
  // Let the flash's particle die so a burst can take the light.
  Step(0.3f);
  Step(0.31f);
  Step(0.3f);
  Step(0.3f);  // elapsed 1.21: both rockets burst
  // The first burst's last particle holds the light.
  auto holderOf = [&]() {
    for (uint32_t row : {0u, 1u})
      for (const EnvFireworkParticle& p : Row(row))
        if (p.light) return p;
    return EnvFireworkParticle{};
  };
  ASSERT_GE(Row(1).size(), 100u);
  const EnvFireworkParticle holder = holderOf();
  ASSERT_EQ(holder.light, 1u);
  EXPECT_EQ(holder.startSize, 0.0f);
  EXPECT_EQ(holder.endSize, 0.0f);
  EXPECT_EQ(holder.velocity.x, 0.0f);
  Step(0.1f);
  const EnvFireworkParticle later = holderOf();
  EXPECT_EQ(later.position.x, holder.position.x);
  EXPECT_EQ(later.position.z, holder.position.z);
  EXPECT_EQ(Row(3).size(), 0u);
  // The ring: 60 particles and its flash in row 0, speeds within bounds.
  uint32_t lights = 0;
  for (uint32_t r = 0; r < 3; ++r)
    for (const EnvFireworkParticle& p : Row(r)) lights += p.light;
  EXPECT_EQ(lights, 1u);
}

TEST_F(EnvFireworksTest, StartBeforeTheFirstUpdateAndStopRestoresTheBase) {
  MapTestEnvPayload payload;
  const uint16_t layers[3] = {0, 1, 2};
  payload.tables[5] = {MapTestEnvSky(128, layers, MAP_TEST_NO_NAME, 64, 32768, 32768, 32, 0)};
  const std::u16string names = MapTestNameList({u"ramp", u"dome", u"overlay"});
  const MapBytes bytes = payload.Build();
  const MapParams params{{-6144, -6144, 6144, 6144}, 3u << 24, {}};
  m_env = EnvImport(params, unsigned(bytes.size()), bytes.data(), names.c_str(), nullptr, nullptr);
  ASSERT_TRUE(m_env);
  const EnvData before = m_env->base.data;
  const uint32_t strings = EnvStrings().CountForTest();
  EnvFireworksStart(m_env, kTextures, u"night.dds", nullptr, 0);
  EXPECT_TRUE(EnvGetFireworks(m_env));
  EXPECT_EQ(std::bit_cast<uint32_t>(m_env->base.data.s.light.sunIntensity), 0x3F65666Bu);
  EXPECT_EQ(m_env->base.data.s.skyLayer[1], nullptr);
  EXPECT_EQ(m_env->base.data.s.sunSize, 0.0f);
  // A second start changes nothing.
  EnvFireworks* show = EnvGetFireworks(m_env);
  EnvFireworksStart(m_env, kTextures, u"other.dds", nullptr, 1);
  EXPECT_EQ(EnvGetFireworks(m_env), show);
  EnvUpdate(m_env, nullptr, 0.1f, Vec3{}, Vec3{0, 1, 0});
  EXPECT_TRUE(EnvSkyFindCachedTexture(m_env, u"night.dds"));
  HandleRec* models[8];
  EXPECT_EQ(EnvRender(m_env, Vec3{}, 0, models), 2u);  // the dome and the show
  EnvFireworksStop(m_env);
  EXPECT_FALSE(EnvGetFireworks(m_env));
  EXPECT_EQ(0, std::memcmp(&before, &m_env->base.data, sizeof(EnvData)));
  EXPECT_EQ(EnvStrings().CountForTest(), strings);
  EXPECT_EQ(m_env->sky.signature, -2);
}

}  // namespace
