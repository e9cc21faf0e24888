// The map's environment: the settings that make the world's light and air
// (cloud layer, screen effects, fog and haze, ambient and sun light, sky,
// water, wind), a base environment that applies everywhere and region
// environments (circles or polygons on the ground) that override some of its
// sections with a soft border. Each frame the regions at the focus point are
// mixed with the base by weight and the result goes to the device (fog,
// haze), the screen effects, the cloth wind, the lights, the clouds and the
// sky, and the water. Tagged environments can take over another's settings at
// a stroke (EnvFade). Runs on the thread that draws; only the interned names
// (engine/map/services/msintern.h) are shared.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/map/mapparts.h"
#include "engine/services/partition.h"

struct HandleRec;
struct EnvTag;

// Section flags: which settings an environment defines. No section uses 0x10.
enum : uint32_t {
  ENV_SECTION_CLOUDS = 0x1,
  ENV_SECTION_SCREEN = 0x2,
  ENV_SECTION_FOG = 0x4,
  ENV_SECTION_LIGHT = 0x8,
  ENV_SECTION_EXTRA = 0x20,
  ENV_SECTION_SKY = 0x40,
  ENV_SECTION_WATER = 0x80,
  ENV_SECTION_WIND = 0x100,
};
// Tag flags: the tagged environment never blends by position, it only serves
// as a source of EnvFade.
constexpr uint32_t ENV_TAG_FLAG_NO_BLEND = 0x1;
// The index of the base environment in tags and layer selections.
constexpr int32_t ENV_INDEX_BASE = -1;
// The sky's far distance and the water disc's radius.
constexpr float ENV_FAR_DISTANCE = 33941.0f;

// Colours are bytes blue, green, red (the low three bytes of an ARGB word).
struct EnvLightBlock {
  uint8_t ambient[3];
  float ambientIntensity;
  uint8_t sun[3];
  float sunIntensity;
  float sunAngle;  // radians
};

// Sections 0 to 7 of an environment: what EnvFade and fireworks copy. The
// names are interned in EnvStrings(); every holder owns one reference.
struct EnvSettings {
  // 0 clouds
  float cloudOpacity, cloudBand, cloudHeight, cloudScale, cloudSpeed;
  const wchar* cloudTexture;
  // 1 screen
  float bloom, filterLevel, filterStrength;
  uint8_t filterColor[3];
  // 2 fog; haze start and end kept negated (the device gets minus them)
  uint8_t fogColor[3];
  float fogStart, fogEnd, hazeStart, hazeEnd;
  // 3 light
  EnvLightBlock light;
  // 4 a further name nothing reads
  const wchar* extraName;
  // 5 sky
  float sky[3];
  const wchar* skyLayer[3];
  float domeScroll, overlayScroll, sunSize;
  const wchar* sunTexture;
  // 6 water
  uint32_t waterKind, waterFlags;
  float waterLevel;
  float water[9];
  uint32_t waterColor[2];  // ARGB
  const wchar* waterTexture[2];
  // 7 wind: azimuth, elevation (radians), gust share, speed
  float wind[4];
};

// An environment's data block: its shape and section flags, then its
// settings.
struct EnvData {
  float centre[2];
  // Circle: the squared inner radius; polygon: the blend band's width.
  float inner2;
  float outer2;
  uint32_t sections;
  EnvSettings s;
};

// One environment: the data block and its bookkeeping, which is never copied.
struct EnvRecord {
  EnvData data{};
  uint32_t index = 0;
  PartitionEntry entry;
  EnvTag* tag = nullptr;
  TArray<Vec2> points;  // a polygon's border; empty for a circle
};

struct EnvTag : THashKeyVal<uint32_t> {
  int32_t envIndex;  // ENV_INDEX_BASE: the base environment
  uint32_t flags;
  THashLink<EnvTag> link;
};

// A layer selection: weights by environment index (ENV_INDEX_BASE the base).
struct EnvLayerWeight {
  int32_t index;
  float weight;
};
struct EnvLayerSelection {
  TArray<EnvLayerWeight> weights{8};
  int32_t signature = -2;  // -2 forces a rebuild
};

// EnvCreate, EnvImport and EnvDestroy: engine/map/mapparts.h.
// Reads a payload of chunk kind 9 into a new environment (not attached);
// null when the payload is corrupt.
Environment* EnvDataImport(unsigned bytes, const void* data, const wchar* fileNames);

// The blend at the focus point and its application (water may be null).
void EnvUpdate(Environment* environment, MapWater* water, float seconds, const Vec3& focus,
               const Vec3& viewDir);
// Appends the environment's models (clouds, sky, fireworks) from count on;
// returns the new count.
uint32_t EnvRender(Environment* environment, const Vec3& eye, uint32_t count, HandleRec** models);
// From now on the environment tagged toTag supplies the settings of the one
// tagged fromTag (the base when that tag is missing or names the base). The
// change is immediate; seconds is accepted and not used.
void EnvFade(Environment* environment, uint32_t fromTag, uint32_t toTag, float seconds);

// Whether the point lies in the region and its weight there.
bool EnvRegionWeight(const Vec2& point, const EnvRecord& region, float* weight);

// Queries of the last applied data block.
float EnvGetWaterLevel(const Environment* environment);
float EnvGetViewDistance(const Environment* environment);
void EnvGetFogColor(const Environment* environment, uint8_t color[3]);
void EnvGetLight(const Environment* environment, EnvLightBlock* out);
void EnvGetBaseLight(const Environment* environment, EnvLightBlock* out);
Vec3 EnvGetSunDirection(const Environment* environment);
// 0 the device's default light zone, 1 the fill zone, 2 the sun zone.
void EnvSelectLightZone(Environment* environment, uint32_t zone);
uint32_t EnvGetWaterKind(const Environment* environment);
uint32_t EnvGetWaterFlags(const Environment* environment);
uint32_t EnvGetWaterState(const Environment* environment);
float EnvGetWindStrength(const Environment* environment);
// The detail factor of every environment (at least 0.1; 1.55 at full detail).
void EnvSetDetail(float detail);

// Tests: the environment's parts, and the process-wide wind clock and detail
// factor back to 0 and 1.
struct EnvLights;
struct EnvInfo {
  const EnvRecord* base;
  const TArray<EnvRecord*>* regions;
  const EnvData* applied;
  const EnvLayerSelection* clouds;
  const EnvLayerSelection* sky;
  const EnvLights* lights;
  Vec3 windDirection;
};
EnvInfo EnvGetInfo(const Environment* environment);
const EnvTag* EnvFindTagForTest(const Environment* environment, uint32_t tag);
void EnvResetGlobalsForTest();
// The default settings (their names are all none).
const EnvData& EnvDefaultData();
