// The environment's lights read back through their handles: the sun's
// direction and colour order, colours sent only when they change, and the
// fill light turned with the view.
#include "engine/map/environment/envlights.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/gr/grlight.h"

namespace {

const float kRect[4] = {-3072, -3072, 3072, 3072};
// The error of the graphics layer's fast normalising of light directions.
constexpr float kFast = 0.01f;

// Only the sun angle varies between blocks. The full bytes (0xFF) make an expected colour equal
// its intensity: sun red is 0.8 and ambient blue is 0.7. The lower bytes beside them would expose
// a swapped channel order.
EnvLightBlock Block(float angle) {
  EnvLightBlock b{};
  b.ambient[0] = 0xFF;  // blue
  b.ambient[1] = 0xC8;
  b.ambient[2] = 0xC8;
  b.ambientIntensity = 0.7f;
  b.sun[0] = 0x80;  // blue
  b.sun[1] = 0xFF;
  b.sun[2] = 0xFF;  // red
  b.sunIntensity = 0.8f;
  b.sunAngle = angle;
  return b;
}

// Each test gets freshly constructed lights. TearDown destroys them even after a failed
// expectation, but calling EnvLightsInit is left to the test.
class EnvLightsTest : public testing::Test {
 protected:
  void SetUp() override { EnvLightsConstruct(&m_lights); }
  void TearDown() override { EnvLightsDestruct(&m_lights); }
  CGrLight* Light(HandleRec* h) { return GrLightFromHandle(h); }
  EnvLights m_lights;
};

TEST_F(EnvLightsTest, SunAngleZeroShinesAlongXAndTheDefaultSunIsYellow) {
  EnvLightBlock b = Block(0);
  EnvLightsInit(&m_lights, kRect, b);
  const Vec3 d = EnvLightsDirection(&m_lights);
  EXPECT_EQ(d.x, 1.0f);
  EXPECT_EQ(d.y, 0.0f);
  EXPECT_EQ(d.z, 0.0f);
  for (HandleRec* h : {m_lights.sunLight, m_lights.zoneSunLight}) {
    const CGrLight* light = Light(h);
    // The lights keep directions to the graphics layer's fast normalising.
    EXPECT_NEAR(light->m_vector.x, 1.0f, kFast);
    EXPECT_EQ(light->m_vector.y, 0.0f);
    // Red and green above blue: the bytes reach the light red first.
    EXPECT_GT(light->m_color.x, light->m_color.z);
    EXPECT_GT(light->m_color.y, light->m_color.z);
    EXPECT_FLOAT_EQ(light->m_color.x, 0.8f);
    EXPECT_FLOAT_EQ(light->m_color2.z, 0.7f);  // the ambient's blue
  }
  // The fill light is white at 0.35 of the sun's intensity, here 0.28, so the sun's weaker blue
  // byte plays no part in it.
  EXPECT_FLOAT_EQ(Light(m_lights.fillLight)->m_color.x, 0.8f * 0.35f);
  EXPECT_EQ(GrLightZoneFromHandle(m_lights.sunZone)->m_flags, 1u);
  EXPECT_EQ(GrLightZoneFromHandle(m_lights.fillZone)->m_flags, 0u);
}

TEST_F(EnvLightsTest, OnlyChangedColourGroupsAreResent) {
  const EnvLightBlock prev = Block(0.5f);
  EnvLightsInit(&m_lights, kRect, prev);
  CGrLight* sun = Light(m_lights.sunLight);
  const Vec3 marker{-1, -1, -1};
  // Byte colours with positive intensities cannot give -1, so a field that still reads -1 after an
  // update was not written.
  sun->m_color = sun->m_color2 = sun->m_vector = marker;

  EnvLightBlock next = prev;
  next.ambientIntensity = 0.5f;
  EnvLightsUpdate(&m_lights, {0, 1, 0}, prev, next);
  EXPECT_EQ(sun->m_color.x, -1.0f);
  EXPECT_EQ(sun->m_vector.x, -1.0f);
  EXPECT_FLOAT_EQ(sun->m_color2.z, 0.5f);

  // The marker goes back into the ambient colour, then the sun's red byte and angle change while
  // the ambient stays equal. Now m_color and m_vector must be written and m_color2 must keep its
  // -1.
  sun->m_color2 = marker;
  EnvLightBlock third = next;
  third.sun[2] = 0;
  third.sunAngle = 0;
  EnvLightsUpdate(&m_lights, {0, 1, 0}, next, third);
  EXPECT_EQ(sun->m_color2.x, -1.0f);
  EXPECT_EQ(sun->m_color.x, 0.0f);
  EXPECT_FLOAT_EQ(sun->m_color.y, 0.8f);
  EXPECT_NEAR(sun->m_vector.x, 1.0f, kFast);
  EXPECT_NEAR(Light(m_lights.zoneSunLight)->m_vector.x, 1.0f, kFast);
}

TEST_F(EnvLightsTest, TheFillLightIsTheReverseViewTurnedAboutTheAcrossAxis) {
  EnvLightsInit(&m_lights, kRect, Block(0.5f));
  // The length of (1, 2, 2) is 3, so v is the unit vector (1/3, 2/3, 2/3). With no component zero,
  // every term of the view takes part in the turn.
  const float len = std::sqrt(1.0f + 4.0f + 4.0f);
  const Vec3 v{1 / len, 2 / len, 2 / len};
  EnvLightsUpdate(&m_lights, v, Block(0.5f), Block(0.5f));
  // The axis-angle matrix about k = (v.y, -v.x, 0) normalised, by pi / 3.
  const float kl = std::sqrt(v.y * v.y + v.x * v.x);
  const float k[3] = {v.y / kl, -v.x / kl, 0};
  const float c = std::cos(1.0471976f), s = std::sin(1.0471976f), t = 1 - c;
  const float m[3][3] = {{t * k[0] * k[0] + c, t * k[0] * k[1] - s * k[2], t * k[0] * k[2] + s * k[1]},
                         {t * k[0] * k[1] + s * k[2], t * k[1] * k[1] + c, t * k[1] * k[2] - s * k[0]},
                         {t * k[0] * k[2] - s * k[1], t * k[1] * k[2] + s * k[0], t * k[2] * k[2] + c}};
  // The expected direction is the reversed view multiplied by the matrix, one row per component.
  // The axis k is perpendicular to v, because v.y * v.x - v.x * v.y is 0.
  const float u[3] = {-v.x, -v.y, -v.z};
  const Vec3 got = Light(m_lights.fillLight)->m_vector;
  const float g[3] = {got.x, got.y, got.z};
  for (int r = 0; r < 3; ++r)
    EXPECT_NEAR(g[r], m[r][0] * u[0] + m[r][1] * u[1] + m[r][2] * u[2], kFast) << r;
}

TEST_F(EnvLightsTest, AVerticalViewGivesAFiniteFillDirection) {
  EnvLightsInit(&m_lights, kRect, Block(0.5f));
  // For a vertical view the across axis (v.y, -v.x, 0) has length zero, so normalising it by plain
  // division would give NaN. The negative zeros repeat the case with the other sign.
  for (const Vec3 v : {Vec3{0, 0, 1}, Vec3{0, -0.0f, 1}, Vec3{-0.0f, 0, -1}}) {
    EnvLightsUpdate(&m_lights, v, Block(0.5f), Block(0.5f));
    const Vec3 d = Light(m_lights.fillLight)->m_vector;
    EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
    // This is a squared length, so an error e in the length shows up as about 2e, hence the
    // doubled tolerance.
    EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 2 * kFast);
  }
}

TEST_F(EnvLightsTest, AZoneOtherThanZeroToTwoIsFatal) {
  EnvLightsInit(&m_lights, kRect, Block(0.5f));
  EnvLightsSelectZone(&m_lights, 2);
  EXPECT_EQ(GrLightZoneGetCurrent(), GrLightZoneFromHandle(m_lights.sunZone));
  EnvLightsSelectZone(&m_lights, 1);
  EXPECT_EQ(GrLightZoneGetCurrent(), GrLightZoneFromHandle(m_lights.fillZone));
  EnvLightsSelectZone(&m_lights, 0);
  EXPECT_NE(GrLightZoneGetCurrent(), GrLightZoneFromHandle(m_lights.fillZone));
  // The death test runs the call in a child process, so the fatal exit does not end the test run.
  EXPECT_DEATH(EnvLightsSelectZone(&m_lights, 3), "");
}

}  // namespace
