// The environment's life, its attach, EnvFade and the queries of the last
// applied data block.
#include "engine/map/environment/envapi.h"

#include <cmath>
#include <cstddef>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/gr/grid.h"
#include "engine/gr/grdevice.h"
#include "engine/map/environment/envint.h"
#include "engine/map/mapwater.h"
#include "engine/map/services/msintern.h"
#include "engine/services/postproc/postprocmanager.h"

namespace {

// The regions' partition cells: 16 tiles.
constexpr uint32_t kRegionTiles = 16;
// Floor of the detail factor. The fog end is multiplied by that factor, so a zero or negative one
// must not get through.
constexpr float kMinDetail = 0.1f;

// Shared by every environment. A running one takes up a change in EnvUpdate, which sends the fog
// again when this differs from its detailInForce.
float s_detail = 1.0f;

// Value-initialised first, so whatever is not set here is 0 or null: bloom, wind, water level and
// all the names.
EnvData MakeDefaults() {
  EnvData d{};
  // Every section bit is set because the base has to supply whatever a region lacks.
  d.sections = 0xFFFFFFFFu;
  EnvSettings& s = d.s;
  s.cloudOpacity = 1.0f;
  s.cloudHeight = 1600;
  s.cloudScale = 4.0f;
  s.cloudSpeed = 0.5f;
  s.filterLevel = 1.0f;
  s.filterColor[0] = s.filterColor[1] = s.filterColor[2] = 0xFF;
  s.fogColor[0] = 0x80;  // blue
  s.fogColor[1] = 0x80;  // green
  s.fogColor[2] = 0x60;  // red
  s.fogStart = 5000;
  s.fogEnd = 15000;
  // Stored negated: -1000 reaches the device as 1000 through EnvSendHaze.
  s.hazeStart = -1000;
  s.hazeEnd = -1000;
  s.light.ambient[0] = 0xFF;
  s.light.ambient[1] = 0xC8;
  s.light.ambient[2] = 0xC8;
  s.light.ambientIntensity = 0.7f;
  s.light.sun[0] = 0x80;
  s.light.sun[1] = 0xFF;
  s.light.sun[2] = 0xFF;
  s.light.sunIntensity = 0.8f;
  // A quarter of pi, 45 degrees.
  s.light.sunAngle = 0.7853982f;
  s.sky[0] = 1.0f;
  s.waterKind = 1;
  s.waterFlags = 7;
  const float water[9] = {1, 1, 1, 1, 1, 1, 0.5f, 0, 0.5f};
  for (int i = 0; i < 9; ++i) s.water[i] = water[i];
  s.waterColor[0] = 0xC080B0D0u;
  s.waterColor[1] = 0x60808080u;
  return d;
}

bool DeviceCurrent() { return GrDeviceGetCurrentId() != DDI_INVALID_ID; }

// ENV_INDEX_BASE (-1) and an index past the array both give the base record.
EnvRecord* TagTarget(Environment* env, const EnvTag* tag) {
  if (tag->envIndex >= 0 && uint32_t(tag->envIndex) < env->envArray.Count())
    return env->envArray[uint32_t(tag->envIndex)];
  return &env->base;
}

}  // namespace

const EnvData& EnvDefaultData() {
  static const EnvData defaults = MakeDefaults();
  return defaults;
}

// Swaps each name for the table's interned pointer, one reference per field. The list must match
// EnvReleaseStrings, and a name added to EnvSettings belongs in both. Interning is what lets
// ApplyWater detect a changed texture by comparing pointers.
void EnvAcquireStrings(EnvSettings* s) {
  MsInternTable& table = EnvStrings();
  for (const wchar** name : {&s->waterTexture[0], &s->waterTexture[1], &s->cloudTexture,
                             &s->extraName, &s->sunTexture, &s->skyLayer[0], &s->skyLayer[1],
                             &s->skyLayer[2]})
    *name = table.Acquire(*name);
}

void EnvReleaseStrings(const EnvSettings& s) {
  MsInternTable& table = EnvStrings();
  for (const wchar* name : {s.waterTexture[0], s.waterTexture[1], s.cloudTexture, s.extraName,
                            s.sunTexture, s.skyLayer[0], s.skyLayer[1], s.skyLayer[2]})
    table.Release(name);
}

float EnvDetail() { return s_detail; }

// A NaN fails the comparison and so gives the minimum too.
void EnvSetDetail(float detail) { s_detail = detail > kMinDetail ? detail : kMinDetail; }

// The default fog bytes 0x80, 0x80, 0x60 give 0xFF608080; alpha is always full.
uint32_t EnvColorWord(const uint8_t bgr[3]) {
  return 0xFF000000u | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
}

// Detail scales only the far end: the default fog of 5000 to 15000 runs from 5000 to 7500 at
// detail 0.5.
void EnvSendFog(const EnvSettings& s, float detail) {
  if (!DeviceCurrent()) return;
  const uint32_t color = EnvColorWord(s.fogColor);
  GrDeviceSetFog(nullptr, &color, s.fogStart, s.fogEnd * detail);
}

void EnvSendHaze(const EnvSettings& s) {
  if (DeviceCurrent()) GrDeviceSetHaze(nullptr, -s.hazeStart, -s.hazeEnd);
}

// Keeps one entry per index by summing. Two regions without clouds, of weights 0.25 and 0.5, share
// one base entry of 0.75, and the base's own rest of 0.25 brings it to 1.
void EnvLayerSelect(EnvLayerSelection* selection, int32_t index, float weight) {
  for (EnvLayerWeight& entry : selection->weights)
    if (entry.index == index) {
      entry.weight += weight;
      return;
    }
  selection->weights.Add(EnvLayerWeight{index, weight});
}

Environment* EnvConstruct() {
  auto* env = new Environment;
  EnvCloudsConstruct(env);
  EnvLightsConstruct(&env->lights);
  EnvSkyConstruct(env);
  // Copied without acquiring names, as the defaults have none.
  env->base.data = EnvDefaultData();
  env->base.tag = nullptr;
  PartitionInit(&env->partition);
  env->partition.m_entryOffset = uint32_t(offsetof(EnvRecord, entry));
  env->partition.m_queryStamp = 0;
  return env;
}

void EnvFree(Environment* env) {
  EnvFireworksStop(env);
  while (EnvTag* tag = env->tags.Head()) {
    env->tags.Remove(tag);
    delete tag;
  }
  // Must come before the regions are deleted, since each partition entry lies inside its
  // EnvRecord.
  PartitionClear(&env->partition);
  // Only the base and the regions own name references. The applied block borrows its pointers, so
  // nothing is released for it.
  EnvReleaseStrings(env->base.data.s);
  for (EnvRecord* region : env->envArray) {
    EnvReleaseStrings(region->data.s);
    delete region;
  }
  env->envArray.Free();
  PartitionDestroy(&env->partition);
  EnvCloudsDestruct(env);
  EnvSkyDestruct(env);
  EnvLightsDestruct(&env->lights);
  delete env;
}

void EnvAttach(Environment* env, const float rect[4], ITerrain::CTerrain* terrain,
               MapWater* water) {
  env->windDirection = Vec3{1, 0, 0};
  env->waterState = 0;
  // EnvUpdate sends fog, haze and water names only when they differ from the applied block.
  // Starting from the base's settings is therefore right only because the end of this function
  // sends those same settings.
  env->applied = env->base.data;
  env->detailInForce = s_detail;

  EnvLightsInit(&env->lights, rect, env->base.data.s.light);
  env->skyFarDist = ENV_FAR_DISTANCE;
  if (terrain) EnvCloudsBuildBands(env, terrain);

  PartitionCreate(&env->partition, rect, kRegionTiles);
  for (uint32_t i = 0; i < env->envArray.Count(); ++i) {
    EnvRecord* region = env->envArray[i];
    // The index ties a region to its place in envArray; layer weights and tags refer to it by that
    // number.
    region->index = i;
    // The partition takes a plain radius while outer2 is squared: 10000 becomes 100. Polygons go
    // in by this circle too, and EnvRegionWeight makes the exact test later.
    PartitionMoveCircle(&env->partition, region, region->data.centre[0], region->data.centre[1],
                        std::sqrt(region->data.outer2));
  }

  const EnvSettings& s = env->base.data.s;
  if (water && s.waterTexture[0]) MapWaterSetPatternName(water, s.waterTexture[0]);
  if (water && s.waterTexture[1]) MapWaterSetPerturbName(water, s.waterTexture[1]);
  EnvSendFog(s, s_detail);
  EnvSendHaze(s);
}

Environment* EnvCreate(const MapParams& params) {
  Environment* env = EnvConstruct();
  EnvAttach(env, params.rect, nullptr, nullptr);
  return env;
}

Environment* EnvImport(const MapParams& params, unsigned bytes, const void* data,
                       const wchar* fileNames, ITerrain::CTerrain* terrain, MapWater* water) {
  Environment* env = EnvDataImport(bytes, data, fileNames);
  if (env) EnvAttach(env, params.rect, terrain, water);
  return env;
}

// The environment must not be null. Fog, haze and screen effects are not part of it and would
// outlast it, so they are reset here.
void EnvDestroy(Environment* env) {
  EnvFree(env);
  if (DeviceCurrent()) {
    GrDeviceSetFog(nullptr, nullptr, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
  }
  PostProcResetEffects();
}

// Each renderer appends at the count it is given and returns the new one, so the calls must stay
// chained. No capacity is passed: the caller's array must have room.
uint32_t EnvRender(Environment* env, const Vec3& eye, uint32_t count, HandleRec** models) {
  count = EnvCloudsRender(env, eye, count, models);
  count = EnvSkyRender(env, eye, count, models);
  return EnvFireworksRender(env, count, models);
}

void EnvFade(Environment* env, uint32_t fromTag, uint32_t toTag, float seconds) {
  (void)seconds;  // the change is immediate
  // An unknown target leaves everything as it was, the layer signatures included.
  const EnvTag* to = env->tags.Find(THashKeyVal<uint32_t>(toTag));
  if (!to) {
    LogMsg(2, u"EnvFade() could not find tagged environment %u", toTag);
    return;
  }
  const EnvTag* from = env->tags.Find(THashKeyVal<uint32_t>(fromTag));
  if (from != to) {
    EnvRecord* dst = from ? TagTarget(env, from) : &env->base;
    const EnvRecord* src = TagTarget(env, to);
    // Two different tags can name the same record, which then needs no copy.
    if (dst != src) {
      EnvSettings copy = src->data.s;
      // Both records release their names later, so the copy needs references of its own.
      EnvAcquireStrings(&copy);
      EnvReleaseStrings(dst->data.s);
      // Only the settings move. The destination keeps its shape, section flags, index and tag, and
      // so still covers the same ground.
      dst->data.s = copy;
    }
  }
  // Selections hold indices and weights, which do not show that the settings behind an index
  // changed, so a rebuild is forced.
  env->clouds.signature = -2;
  env->sky.signature = -2;
}

float EnvGetWaterLevel(const Environment* env) { return env->applied.s.waterLevel; }

// Uses the detail of the last update, to match the applied block. With a fog end of 15000, detail
// 0.5 gives 7500, 1 gives 15000 and 1.5 gives 30000.
float EnvGetViewDistance(const Environment* env) {
  const float d = env->detailInForce;
  return env->applied.s.fogEnd * (d > 1 ? d + 0.5f : d);
}

void EnvGetFogColor(const Environment* env, uint8_t color[3]) {
  for (int i = 0; i < 3; ++i) color[i] = env->applied.s.fogColor[i];
}

void EnvGetLight(const Environment* env, EnvLightBlock* out) { *out = env->applied.s.light; }

// The base's own light, without the regions' blend that EnvGetLight includes.
void EnvGetBaseLight(const Environment* env, EnvLightBlock* out) {
  *out = env->base.data.s.light;
}

Vec3 EnvGetSunDirection(const Environment* env) { return EnvLightsDirection(&env->lights); }

void EnvSelectLightZone(Environment* env, uint32_t zone) {
  EnvLightsSelectZone(&env->lights, zone);
}

uint32_t EnvGetWaterKind(const Environment* env) { return env->applied.s.waterKind; }
uint32_t EnvGetWaterFlags(const Environment* env) { return env->applied.s.waterFlags; }
uint32_t EnvGetWaterState(const Environment* env) { return env->waterState; }
float EnvGetWindStrength(const Environment* env) { return env->applied.s.wind[3] / 800; }

// The pointers lead into the environment and end with it; only the wind direction is a copy.
EnvInfo EnvGetInfo(const Environment* env) {
  return EnvInfo{&env->base, &env->envArray, &env->applied, &env->clouds,
                 &env->sky,  &env->lights,   env->windDirection};
}

const EnvTag* EnvFindTagForTest(const Environment* env, uint32_t tag) {
  return env->tags.Find(THashKeyVal<uint32_t>(tag));
}
