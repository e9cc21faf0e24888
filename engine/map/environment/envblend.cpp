// The per-frame blend: the regions at the focus point are weighed, their
// sections (or the base's, for sections a region lacks) are mixed with the
// base's share, and the result goes to the screen effects, the device's fog
// and haze, the cloth wind, the lights, the clouds and sky, and the water.
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "engine/map/environment/envint.h"
#include "engine/map/mapwater.h"
#include "engine/model/mdleffects.h"
#include "engine/services/gridwalk.h"
#include "engine/services/postproc/postprocmanager.h"

namespace {

// The side of the square at the focus point whose cells are searched.
constexpr float kQuerySide = 16;

// The wind clock of every environment.
float s_windClock = 0;

// The weighted sums of the blended numbers. Sums are kept in double: they
// are a weighted mean of the regions' values, and a float sum of large stored
// values could overflow on the way although the mean cannot.
struct Accumulators {
  double screen[6];  // bloom, filter level, filter strength, filter b, g, r
  double fog[7];     // b, g, r, fog start, fog end, haze start, haze end
  double light[8];   // ambient b, g, r, ambient intensity, sun b, g, r, intensity
  double sky[6];     // values 1-3, dome and overlay scroll, sun size
  double water[17];  // nine parameters, then the four bytes of each colour
  double wind[4];

  void Add(const EnvSettings& screen, const EnvSettings& fog, const EnvSettings& light,
           const EnvSettings& sky, const EnvSettings& water, const EnvSettings& wind, double w) {
    const float sv[6] = {screen.bloom, screen.filterLevel, screen.filterStrength,
                         float(screen.filterColor[0]), float(screen.filterColor[1]),
                         float(screen.filterColor[2])};
    const float fv[7] = {float(fog.fogColor[0]), float(fog.fogColor[1]), float(fog.fogColor[2]),
                         fog.fogStart, fog.fogEnd, fog.hazeStart, fog.hazeEnd};
    const EnvLightBlock& l = light.light;
    const float lv[8] = {float(l.ambient[0]), float(l.ambient[1]), float(l.ambient[2]),
                         l.ambientIntensity, float(l.sun[0]), float(l.sun[1]), float(l.sun[2]),
                         l.sunIntensity};
    const float kv[6] = {sky.sky[0], sky.sky[1], sky.sky[2], sky.domeScroll, sky.overlayScroll,
                         sky.sunSize};
    for (int i = 0; i < 6; ++i) this->screen[i] += w * sv[i];
    for (int i = 0; i < 7; ++i) this->fog[i] += w * fv[i];
    for (int i = 0; i < 8; ++i) this->light[i] += w * lv[i];
    for (int i = 0; i < 6; ++i) this->sky[i] += w * kv[i];
    for (int i = 0; i < 9; ++i) this->water[i] += w * water.water[i];
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 4; ++k)
        this->water[9 + 4 * c + k] += w * double((water.waterColor[c] >> (8 * k)) & 0xFF);
    for (int i = 0; i < 4; ++i) this->wind[i] += w * wind.wind[i];
  }
  // A region's sections, the base's where the region lacks one.
  void AddRegion(const EnvRecord& region, const EnvRecord& base, double w) {
    const uint32_t f = region.data.sections;
    auto pick = [&](uint32_t flag) -> const EnvSettings& {
      return (f & flag) ? region.data.s : base.data.s;
    };
    Add(pick(ENV_SECTION_SCREEN), pick(ENV_SECTION_FOG), pick(ENV_SECTION_LIGHT),
        pick(ENV_SECTION_SKY), pick(ENV_SECTION_WATER), pick(ENV_SECTION_WIND), w);
  }
  void Divide(double total) {
    for (double& v : screen) v /= total;
    for (double& v : fog) v /= total;
    for (double& v : light) v /= total;
    for (double& v : sky) v /= total;
    for (double& v : water) v /= total;
    for (double& v : wind) v /= total;
  }
};

const char* const kChannelText[4] = {"color.b < 255.5", "color.g < 255.5", "color.r < 255.5",
                                     "color.a < 255.5"};

// The nearest integer of a blended channel; 255.5 or more is fatal.
uint8_t RoundChannel(double value, unsigned channel) {
  const float v = float(value);
  ASSERTMSG(v < 255.5f, kChannelText[channel]);
  return uint8_t(MathRound(v));
}

void RoundColor(const double* values, uint8_t bgr[3]) {
  for (unsigned k = 0; k < 3; ++k) bgr[k] = RoundChannel(values[k], k);
}

struct Winner {
  const EnvRecord* record;
  float best;
};

void WriteResults(const Accumulators& a, EnvSettings* b) {
  b->bloom = float(a.screen[0]);
  b->filterLevel = float(a.screen[1]);
  b->filterStrength = float(a.screen[2]);
  RoundColor(a.screen + 3, b->filterColor);
  RoundColor(a.fog, b->fogColor);
  b->fogStart = float(a.fog[3]);
  b->fogEnd = float(a.fog[4]);
  b->hazeStart = float(a.fog[5]);
  b->hazeEnd = float(a.fog[6]);
  RoundColor(a.light, b->light.ambient);
  b->light.ambientIntensity = float(a.light[3]);
  RoundColor(a.light + 4, b->light.sun);
  b->light.sunIntensity = float(a.light[7]);
  for (int i = 0; i < 3; ++i) b->sky[i] = float(a.sky[i]);
  b->domeScroll = float(a.sky[3]);
  b->overlayScroll = float(a.sky[4]);
  b->sunSize = float(a.sky[5]);
  for (int i = 0; i < 9; ++i) b->water[i] = float(a.water[i]);
  for (int c = 0; c < 2; ++c) {
    uint32_t word = 0;
    for (unsigned k = 0; k < 4; ++k) word |= uint32_t(RoundChannel(a.water[9 + 4 * c + k], k)) << (8 * k);
    b->waterColor[c] = word;
  }
  for (int i = 0; i < 4; ++i) b->wind[i] = float(a.wind[i]);
}

void ApplyWind(Environment* env, float seconds, const EnvSettings& b) {
  if (!(b.wind[2] > 0) && !memcmp(b.wind, env->applied.s.wind, sizeof(b.wind))) return;
  s_windClock += seconds;
  const float c = s_windClock;
  Vec3 gust;
  MathVec3NormalizeTo(&gust, Vec3{std::sin(2.223f * c), std::sin(3.223f * c + 0.1243123f), 0});
  const float azimuth = b.wind[0], elevation = b.wind[1], share = b.wind[2];
  const Vec3 dir{std::cos(azimuth) * std::cos(elevation), std::sin(azimuth) * std::cos(elevation),
                 std::sin(elevation)};
  env->windDirection = dir;
  Vec3 wind;
  MathVec3NormalizeTo(&wind, Vec3{dir.x + share * (gust.x - dir.x), dir.y + share * (gust.y - dir.y),
                                  dir.z + share * (gust.z - dir.z)});
  const float out[3] = {wind.x * b.wind[3], wind.y * b.wind[3], wind.z * b.wind[3]};
  ModelSetClothWind(out);
}

void ApplyWater(Environment* env, MapWater* water, float seconds, const Vec3& focus,
                const EnvSettings& b) {
  for (int i = 0; i < 2; ++i) {
    if (b.waterTexture[i] == env->applied.s.waterTexture[i]) continue;
    const wchar* name = b.waterTexture[i] ? b.waterTexture[i] : u"";
    if (i == 0)
      MapWaterSetPatternName(water, name);
    else
      MapWaterSetPerturbName(water, name);
  }
  uint32_t sun = 0;
  for (unsigned k = 0; k < 3; ++k)
    sun |= uint32_t(RoundChannel(double(b.light.sun[k]) * b.light.sunIntensity, k)) << (8 * k);
  MapWaterParams p;
  p.level = b.waterLevel;
  p.radius = ENV_FAR_DISTANCE;
  float* params[9] = {&p.waveAmplitude, &p.detailScale, &p.layer2Strength,
                      &p.layer2Speed,   &p.baseScale,   &p.baseSpeed,
                      &p.fresnel,       &p.specular,    &p.specularSize};
  for (int i = 0; i < 9; ++i) *params[i] = b.water[i];
  MathVec2NormalizeTo(&p.direction, Vec2{env->windDirection.x, env->windDirection.y});
  p.colour = b.waterColor[0];
  p.patternColour = b.waterColor[1];
  MapWaterUpdate(water, seconds, focus, EnvLightsDirection(&env->lights), sun, p,
                 &env->waterState);
}

}  // namespace

bool EnvRegionWeight(const Vec2& point, const EnvRecord& region, float* weight) {
  const EnvData& d = region.data;
  if (region.points.Empty()) {
    const float dx = point.x - d.centre[0], dy = point.y - d.centre[1];
    const float d2 = dx * dx + dy * dy;
    if (d2 > d.outer2) return false;
    // A circle whose inner radius reaches its outer one has full weight
    // inside: the band formula would divide 0 by 0 on the border.
    if (d2 < d.inner2 || d.inner2 >= d.outer2)
      *weight = 1;
    else
      *weight = (d.outer2 - d2) / (d.outer2 - d.inner2);
    return true;
  }
  const uint32_t n = region.points.Count();
  const Vec2* points = region.points.Data();
  if (!PolyContainsPoint(point, points, n)) return false;
  if (d.inner2 == 0) {
    *weight = 1;
    return true;
  }
  // The nearest border segment; a segment of two equal points measures
  // nothing (its distance is NaN and never the least).
  float best = INFINITY;
  for (uint32_t i = 0; i < n; ++i) {
    const float dist2 = MathSegmentDistSq2(point, points[i], points[i + 1 < n ? i + 1 : 0]);
    if (dist2 < best) best = dist2;
  }
  const float share = std::sqrt(best) / d.inner2;
  *weight = share < 1 ? share : 1;
  return true;
}

void EnvUpdate(Environment* env, MapWater* water, float seconds, const Vec3& focus,
               const Vec3& viewDir) {
  if (env->fireworks) EnvFireworksUpdate(env, seconds, focus, viewDir);

  // 1. The regions near the focus point.
  env->clouds.weights.Clear();
  env->sky.weights.Clear();
  const float square[4] = {focus.x, focus.y, focus.x + kQuerySide, focus.y + kQuerySide};
  PartitionQuery(&env->partition, PartitionGetCellRange(&env->partition, square));
  env->found.Clear();
  PartitionCollect(&env->partition, &env->found);

  // 2. Weigh them.
  const EnvRecord& base = env->base;
  EnvData b = base.data;
  Winner clouds{&base, -1}, sky{&base, -1}, waterWinner{&base, -1};
  Accumulators acc{};
  float total = 0;
  const Vec2 point{focus.x, focus.y};
  for (const EnvRecord* region : env->found) {
    float w = 0;
    if (!EnvRegionWeight(point, *region, &w)) continue;
    if (region->tag && (region->tag->flags & ENV_TAG_FLAG_NO_BLEND)) continue;
    const uint32_t f = region->data.sections;
    const int32_t index = int32_t(region->index);
    for (auto [winner, flag] : {std::pair{&clouds, ENV_SECTION_CLOUDS}, {&sky, ENV_SECTION_SKY},
                                {&waterWinner, ENV_SECTION_WATER}})
      if ((f & flag) && w > winner->best) *winner = Winner{region, w};
    EnvLayerSelect(&env->clouds, (f & ENV_SECTION_CLOUDS) ? index : ENV_INDEX_BASE, w);
    EnvLayerSelect(&env->sky, (f & ENV_SECTION_SKY) ? index : ENV_INDEX_BASE, w);
    total += w;
    acc.AddRegion(*region, base, w);
  }

  // 3. The base's share, or the regions' weights scaled to 1.
  if (total < 1) {
    const float rest = 1 - total;
    EnvLayerSelect(&env->clouds, ENV_INDEX_BASE, rest);
    EnvLayerSelect(&env->sky, ENV_INDEX_BASE, rest);
    acc.AddRegion(base, base, rest);
    acc.Divide(1);
  } else {
    for (EnvLayerWeight& entry : env->clouds.weights) entry.weight /= total;
    for (EnvLayerWeight& entry : env->sky.weights) entry.weight /= total;
    acc.Divide(total);
  }

  // 4. The blended block.
  EnvSettings& s = b.s;
  WriteResults(acc, &s);
  const EnvSettings& cw = clouds.record->data.s;
  s.cloudOpacity = cw.cloudOpacity;
  s.cloudBand = cw.cloudBand;
  s.cloudHeight = cw.cloudHeight;
  s.cloudScale = cw.cloudScale;
  s.cloudSpeed = cw.cloudSpeed;
  s.cloudTexture = cw.cloudTexture;
  s.sunTexture = sky.record->data.s.sunTexture;
  const EnvSettings& ww = waterWinner.record->data.s;
  s.waterKind = ww.waterKind;
  s.waterFlags = ww.waterFlags;
  s.waterLevel = ww.waterLevel;
  for (int i = 0; i < 2; ++i)
    s.waterTexture[i] = ww.waterTexture[i] ? ww.waterTexture[i] : base.data.s.waterTexture[i];

  // 5. Screen effects, every frame.
  PostProcSetBloomBase(s.bloom, false);
  PostProcSetColorFilterBase(s.filterStrength, EnvColorWord(s.filterColor), s.filterLevel);
  PostProcUpdate(seconds);

  // 6. Fog and haze when they changed.
  const EnvSettings& last = env->applied.s;
  const float detail = EnvDetail();
  if (detail != env->detailInForce || memcmp(s.fogColor, last.fogColor, 3) ||
      s.fogStart != last.fogStart || s.fogEnd != last.fogEnd)
    EnvSendFog(s, detail);
  if (s.hazeStart != last.hazeStart || s.hazeEnd != last.hazeEnd) EnvSendHaze(s);

  // 7. Wind, clouds, lights, sky and water.
  ApplyWind(env, seconds, s);
  EnvCloudsUpdate(env, seconds, env->windDirection);
  EnvLightsUpdate(&env->lights, viewDir, last.light, s.light);
  EnvSkyUpdate(env, seconds, b);
  if (water) ApplyWater(env, water, seconds, focus, s);

  env->applied = b;
  env->detailInForce = detail;
}

void EnvResetGlobalsForTest() {
  s_windClock = 0;
  EnvSetDetail(1);
}
