// Props: the static and animated models a map places in the world (trees,
// rocks, doors, buildings), from the map file's props chunk (kind 4).
//
// The props object places every prop in a spatial partition of 1536-unit
// cells, so that each update finds the props near the camera that the
// visibility grid shows without visiting the others; the render passes create
// a prop's model at its first render, animate it and queue its graphics
// models; props that hide the camera's target fade out and come back. At
// expansion the chunk is bloated (vectors and floats from the packed angles and
// scale) and receives the collision outlines built from the prop models, which
// path finding walks around.
//
// Everything but the bloat runs on the interactive thread; the bloat and its
// collision build run inside the map expansion. Out-of-range prop indices and
// missing arguments are fatal assertions; bad payload bytes fail the import
// or the bloat.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/math.h"
#include "base/rtl/pool.h"
#include "base/rtl/types.h"
#include "engine/map/collision/collision.h"
#include "engine/map/mapparts.h"
#include "engine/model/mdlrender.h"
#include "engine/services/partition.h"

struct HandleRec;
using HModel = HandleRec*;
using HGrTexture = HandleRec*;
using HGrModel = HandleRec*;

constexpr uint32_t PROPS_SIGNATURE = 0x39583392;
constexpr uint8_t PROPS_VERSION = 17;      // what the bloat writes
constexpr uint8_t PROPS_VERSION_ALT = 18;  // also read
constexpr float PROPS_RANGE_BASE = 21504.0f;
constexpr float PROPS_RANGE_MAX = 36864.0f;
constexpr uint32_t PROPS_CHUNK_TILES = 16;  // partition cells of 1536 units
constexpr uint32_t PROPS_VIS_LEVEL = 3;     // log2(16) - log2(2)
constexpr float PROPS_DEFAULT_RADIUS = 200.0f;
constexpr uint32_t PROPS_VIS_MODES = 7;
// Props this tall or less never fade.
constexpr float PROPS_FADE_MIN_HEIGHT = 36.0f;
constexpr float PROPS_FADE_DELAY = 1.5f;
constexpr float PROPS_FADE_RETURN_DELAY = 0.5f;
constexpr float PROPS_FADE_MIN_OPACITY = 0.2f;
// The post-processing target flag-0x40 props get, and their blit slot for it.
constexpr uint32_t PROPS_SCENE_TARGET = 3;
constexpr uint32_t PROPS_SCENE_TARGET_SLOT = 5;
// The colour and callback tables are indexed by 16 bits.
constexpr uint32_t PROPS_TABLE_MAX = 65535;

// Placement flags.
enum : uint32_t {
  PROP_FLAG_NO_MODEL_OUTLINE = 0x01,  // also display modes 0 and 2
  PROP_FLAG_ALWAYS_VISIBLE = 0x02,
  PROP_FLAG_KEY_NO_SWITCH = 0x04,     // a key does not set 0x10
  PROP_FLAG_CREATE_IMPOSTOR = 0x08,   // model creation flag 0x40
  PROP_FLAG_KEYED = 0x10,
  PROP_FLAG_CUBE_MAP = 0x20,          // blit slot 4: the cube map at the position
  PROP_FLAG_SCENE_TARGET = 0x40,      // blit slot 5: post-processing target 3
  PROP_FLAG_DISPLAY = 0x80,           // display modes 1 and 2
};

// Model data state bits.
enum : uint32_t {
  PROP_MODEL_BOUNDS_READ = 0x01,
  PROP_MODEL_NO_FADE = 0x02,  // the model's geometry flags hold 0x40
};

// A texture treatment: called with the blitted texture, the user value and 1
// for blit texture 2 (0 for texture 1).
using PropsBlitCallback = void (*)(HGrTexture texture, uintptr_t userValue, uint32_t second);

struct PropModelData : THashKeyStrICopy {
  explicit PropModelData(const wchar* name) : THashKeyStrICopy(name) {}
  float radius = 0, top = 0, bottom = 0;
  uint32_t state = 0;
  THashLink<PropModelData> link;
};

struct PropsKeyEntry : THashKeyVal<uint32_t> {
  uint32_t propIndex = 0;
  THashLink<PropsKeyEntry> link;
};

struct PropsColorEntry {
  uint32_t hash;  // exclusive or of the five value words
  float values[5];
};
static_assert(sizeof(PropsColorEntry) == 24);

struct PropsCallbackEntry {
  PropsBlitCallback callback;
  uintptr_t userValue;
};

namespace IProps {
struct Prop {
  uint16_t colorIndex = 0;
  uint16_t callbackIndex = 0;
  PartitionEntry entry;
  uint32_t index = 0;
  Vec3 position{0, 0, 0};
  Vec3 forward{0, 1, 0};
  Vec3 up{0, 0, -1};
  float scale = 1;
  PropModelData* modelData = nullptr;
  HModel model = nullptr;
  uint32_t lastFrame = 0;
  uint32_t renderStamp = 0;
  uint32_t grIndex = 0, grCount = 0;
  uint32_t sequenceId = 0, sequenceFlags = 0;
  uint32_t flags = 0;
  float opacity = 1;
  float fadeDelay = PROPS_FADE_DELAY;
  uint32_t outlineCount = 0, outlineFirst = 0;
  PropsKeyEntry* keyEntry = nullptr;
  wchar* textureName = nullptr;
};
}  // namespace IProps

struct Props {
  HASHTABLE_DECLARE(PropsKeyEntry, THashKeyVal<uint32_t>, link) keyTable;
  HASHTABLE_DECLARE(PropModelData, THashKeyStrICopy, link) modelData;
  TArray<PropsColorEntry> colorTable{16};
  TArray<PropsCallbackEntry> callbackTable{16};
  TArray<Vec2> outlinePool{32};
  float range = 0;
  uint32_t fadingDisabled = 0;
  uint32_t visMode = PROPS_VIS_MODES - 1;
  TArray<IProps::Prop*> alwaysVisible{16};
  CPartition partition;
  uint32_t visLevel = PROPS_VIS_LEVEL;
  uint32_t queryRadius = 0;
  TArray<IProps::Prop*> propArray{256};
  ModelRenderList grModels{256};
  TArray<IProps::Prop*> reflectionList{256};
  uint32_t renderCounter = 1;
  TArray<IProps::Prop*> mainList{256};
  TArray<MapCollisionPoint> collisionPoints{64};
  TArray<uint16_t> outlineOwners{64};
  TArray<Vec2> portalPoints{16};
  Vec3 eye{0, 0, 0};
  Vec3 eyeToTarget{0, 0, 0};
  float eyeDistance = 0;
  Vec3 unitDirection{0, 1, 0};
  HGrTexture sceneTarget = nullptr;
  TBlockPool<IProps::Prop> propPool;
  TBlockPool<PropsKeyEntry> keyPool;
  bool callbackTableFullLogged = false;
};

// One prop as the line-of-sight build reads it.
struct PropsPlacement {
  const wchar* name;  // the model file name (owned by the props)
  Vec3 position, forward, up;
  float scale;
  int32_t key;  // -1 without a key
  uint32_t flags;
  uint32_t index;
};

// --- object (PropsCreate, PropsImport, PropsDestroy, PropsBloat: mapparts.h)
// The factor of the range of props objects created later (0 gives 1).
void PropsSetRangeFactor(float factor);
void PropsEnableFading(Props* props, bool enabled);
uint32_t PropsGetCount(const Props* props);
// The model's file name while the prop has a model, else null.
const wchar* PropsGetModelName(const Props* props, uint32_t index);
// A duplicated handle the caller closes, or null.
HModel PropsGetModel(const Props* props, uint32_t index);
int32_t PropsFindByKey(const Props* props, uint32_t key);
void PropsBlitTexture(Props* props, uint32_t index, uint32_t blitId);
void PropsPlaySequence(Props* props, uint32_t index, uint32_t sequenceId, uint32_t flags);
void PropsSetColorAdjust(Props* props, uint32_t index, const float values[5]);
// Entries are keyed by (callback, user value); a new pair beyond the 16-bit
// table leaves the prop's callback unchanged (logged once per props object).
void PropsSetBlitCallback(Props* props, uint32_t index, PropsBlitCallback callback,
                          uintptr_t userValue);
void PropsCycleVisMode(Props* props);
void PropsGetPlacements(const Props* props, TArray<PropsPlacement>* placements);
void PropsGetCollisionPoints(const Props* props, TArray<MapCollisionPoint>* collisionPoints,
                             TArray<Vec2>* portalPoints);
const uint16_t* PropsGetOutlineOwners(const Props* props, uint32_t* count);

// --- update and render
void PropsUpdate(Props* props, const Vec3& eye, const Vec3& target, float viewDistance);
void PropsRender(Props* props, uint32_t reflection, float seconds, uint32_t frame,
                 ModelRenderList* list, ModelRenderList* secondList);

// --- queries
bool PropsQueryRayHit(Props* props, const Vec3& start, const Vec3& direction, float* dist,
                      uint32_t* propIndex, uint32_t* propLayer);
bool PropsTestRayBounds(Props* props, uint32_t propIndex, const Vec3& start, const Vec3& direction,
                        float* dist);
bool PropsTestRayGraphics(Props* props, uint32_t propIndex, const Vec3& start,
                          const Vec3& direction, float* dist);
uint32_t PropsQueryAltitude(Props* props, uint32_t propIndex, uint32_t layer, const Vec3& point,
                            float limit, float* altitude);

// --- internal steps, shared by the props' files and their tests
namespace IProps {
// Appends a prop for a Bloated placement record (radius 0: from the model).
Prop* PropsAddProp(Props* props, uint32_t index, const wchar* name, const Vec3& position,
                   const Vec3& up, const Vec3& forward, float scale, float radius, uint32_t flags);
PropModelData* PropsGetModelData(Props* props, const wchar* name);
void PropCreateModel(Props* props, Prop* prop);
void PropApplyColorAdjust(Props* props, Prop* prop);
void PropApplyBlitCallback(Props* props, Prop* prop);
// oldMode 5 resets the texture mode first; a negative oldMode never does.
void PropApplyVisMode(Prop* prop, uint32_t newMode, int32_t oldMode);
void PropsRenderMain(Props* props, float seconds, uint32_t frame, ModelRenderList* list,
                     ModelRenderList* secondList);
void PropsRenderReflection(Props* props, float seconds, uint32_t frame, ModelRenderList* list);
void UpdateOpacity(Props* props, float seconds, Prop* prop);
// The fade's state step: opacity and delay after seconds blocked or clear;
// true when the opacity changed (and is to be sent to the model).
bool PropFadeStep(Prop* prop, bool blocked, float seconds);
uint32_t PropFadeOpacityByte(float opacity);
// Forward and up of the packed angles (radians).
void PropAnglesToAxes(float a, float b, float c, Vec3* forward, Vec3* up);
float PropScaleFromByte(uint8_t s);
float PropAngleFromByte(uint8_t a);

// The collision build of the bloat: records are nProps Bloated placement
// records (each followed by its outline points) in [records, end); each
// record's radius field is written. portals receives 12-byte (x, y, z) pairs.
bool PropsBuildCollision(uint32_t nProps, uint8_t* records, const uint8_t* end,
                         const wchar* fileNames, MsProgress* progress,
                         TArray<MapCollisionPoint>* collisionPoints,
                         TArray<uint16_t>* outlineOwners, TArray<Vec3>* portals);
}  // namespace IProps

// The factors of the main pass's animation, by position in the main list.
extern const float kPropsAnimationFactors[7];
