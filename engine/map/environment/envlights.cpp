/*
 * Drives three directional lights from the environment's light block: a sun without a zone, a
 * white fill light in one zone and a second sun in another. EnvLightsInit creates them, and
 * EnvLightsUpdate then sends only what differs between two blocks, apart from the fill direction,
 * which follows the view and is sent on each call. EnvLightsSelectZone picks the zone in force.
 * EnvLightsDestruct closes the handles and resets the struct.
 */
#include "engine/map/environment/envlights.h"

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/gr/grlight.h"

namespace {

// The fill light's intensity as a share of the sun's: a sun of 2 gives a fill of 0.7.
constexpr float kFillShare = 0.35f;
constexpr float kFillTurn = 1.0471976f;  // pi / 3
constexpr uint8_t kWhite[3] = {0xFF, 0xFF, 0xFF};
// The default zone's cells: 32 tiles.
constexpr uint32_t kDefaultZoneTiles = 32;

// The environment keeps blue, green, red; the lights take red first.
struct Rgb {
  uint8_t c[3];
  explicit Rgb(const uint8_t bgr[3]) : c{bgr[2], bgr[1], bgr[0]} {}
};

// A unit vector in the xz plane: angle 0 gives (1, 0, 0), and a quarter turn gives (0, 0, 1).
Vec3 SunDirection(float angle) { return Vec3{std::cos(angle), 0, std::sin(angle)}; }

void SetSecondary(HGrLight light, const EnvLightBlock& block) {
  GrLightSetSecondaryColor(light, Rgb(block.ambient).c, block.ambientIntensity);
}

// v rotated by angle about the unit axis k (right-handed).
Vec3 Rotate(const Vec3& v, const Vec3& k, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  const float dot = k.x * v.x + k.y * v.y + k.z * v.z;
  const Vec3 cross{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
  return Vec3{v.x * c + cross.x * s + k.x * dot * (1 - c),
              v.y * c + cross.y * s + k.y * dot * (1 - c),
              v.z * c + cross.z * s + k.z * dot * (1 - c)};
}

}  // namespace

void EnvLightsConstruct(EnvLights* lights) { *lights = EnvLights(); }

void EnvLightsDestruct(EnvLights* lights) {
  HandleCloseSafe(lights->sunLight);
  HandleCloseSafe(lights->fillZone);
  HandleCloseSafe(lights->fillLight);
  HandleCloseSafe(lights->sunZone);
  HandleCloseSafe(lights->zoneSunLight);
  *lights = EnvLights();
}

// Overwrites the handles without closing them, so it must not run twice without EnvLightsDestruct
// between. The fill light gets no direction here; the first EnvLightsUpdate sets it.
void EnvLightsInit(EnvLights* lights, const float rect[4], const EnvLightBlock& block) {
  lights->sunDirection = SunDirection(block.sunAngle);
  const Rgb sun(block.sun);
  lights->sunLight = GrLightCreate(GR_LIGHT_DIRECTIONAL, sun.c, block.sunIntensity);
  GrLightSetDirection(lights->sunLight, lights->sunDirection, 0);
  SetSecondary(lights->sunLight, block);

  lights->fillZone = GrLightZoneCreate(0);
  lights->fillLight = GrLightCreateInZone(lights->fillZone, GR_LIGHT_DIRECTIONAL, kWhite,
                                          block.sunIntensity * kFillShare);

  lights->sunZone = GrLightZoneCreate(1);
  lights->zoneSunLight =
      GrLightCreateInZone(lights->sunZone, GR_LIGHT_DIRECTIONAL, sun.c, block.sunIntensity);
  GrLightSetDirection(lights->zoneSunLight, lights->sunDirection, 0);
  SetSecondary(lights->zoneSunLight, block);

  GrLightZoneSetPartition(nullptr, rect, kDefaultZoneTiles);
}

void EnvLightsUpdate(EnvLights* lights, const Vec3& viewDir, const EnvLightBlock& prev,
                     const EnvLightBlock& next) {
  lights->sunDirection = SunDirection(next.sunAngle);
  // prev must be the block the lights were last given, or a change goes unnoticed. The fill stays
  // white but follows the sun's intensity, so it is refreshed here too.
  if (memcmp(prev.sun, next.sun, 3) || prev.sunIntensity != next.sunIntensity) {
    const Rgb sun(next.sun);
    GrLightSetColor(lights->sunLight, sun.c, next.sunIntensity);
    GrLightSetColor(lights->zoneSunLight, sun.c, next.sunIntensity);
    GrLightSetColor(lights->fillLight, kWhite, next.sunIntensity * kFillShare);
  }
  if (memcmp(prev.ambient, next.ambient, 3) || prev.ambientIntensity != next.ambientIntensity) {
    // The ambient colour goes out as the secondary colour of both suns; the fill light has none.
    SetSecondary(lights->sunLight, next);
    SetSecondary(lights->zoneSunLight, next);
  }
  if (prev.sunAngle != next.sunAngle) {
    GrLightSetDirection(lights->sunLight, lights->sunDirection, 0);
    GrLightSetDirection(lights->zoneSunLight, lights->sunDirection, 0);
  }
  // The fill light: the reverse view turned by pi / 3 about the horizontal
  // axis across the view. Looking straight up or down that axis has no
  // length (a (-0, 0) vector would normalise to NaN), so x is taken then.
  const Vec2 across{viewDir.y, -viewDir.x};
  Vec3 axis{1, 0, 0};
  if (across.x * across.x + across.y * across.y != 0) {
    Vec2 unit;
    MathVec2NormalizeTo(&unit, across);
    axis = Vec3{unit.x, unit.y, 0};
  }
  const Vec3 back{-viewDir.x, -viewDir.y, -viewDir.z};
  // For a view along (0, 1, 0) the axis is (1, 0, 0), and the reversed view (0, -1, 0) turns into
  // about (0, -0.5, -0.87).
  GrLightSetDirection(lights->fillLight, Rotate(back, axis, kFillTurn), 0);
}

// Refers into the struct, so the value changes with the next update.
const Vec3& EnvLightsDirection(const EnvLights* lights) { return lights->sunDirection; }

void EnvLightsSelectZone(EnvLights* lights, uint32_t zone) {
  switch (zone) {
    case 0:
      GrLightZoneSelectDefault();
      break;
    case 1:
      GrLightZoneSelect(lights->fillZone);
      break;
    case 2:
      GrLightZoneSelect(lights->sunZone);
      break;
    default:
      // An unknown zone leaves the current selection as it was.
      ASSERTMSG(false, "No valid case for switch variable 'zone'");
  }
}
