// The zone map: five nested levels of ring grids around the eye whose cells
// (96 x 2^L units) hold up to five props each, regenerated from their seeds
// whenever a cell enters its level's active rectangle, and the placements of
// every prop of the map for path finding and line of sight.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/math.h"
#include "base/rtl/pool.h"
#include "engine/map/zones/zndef.h"

struct HandleRec;
struct Zones;

namespace IZones {

struct Zone;

constexpr unsigned SLOTS_PER_CHUNK = 5;
// Props of one count live in one pool; cell words index them in 24 bits.
constexpr unsigned ZONE_POOL_GROWTH = 8192;
constexpr uint32_t ZONE_POOL_MAX = 1u << 24;
// An eye that moves farther (in level-0 cells) recentres every level at once.
constexpr int32_t ZONE_JUMP_CELLS = 32;

// Cell word: count in bits 29..31, slot mask in 24..28, first index in 0..23.
inline uint32_t ZoneCellCount(uint32_t word) { return word >> 29; }
inline uint32_t ZoneCellSlots(uint32_t word) { return (word >> 24) & 31; }
inline uint32_t ZoneCellFirst(uint32_t word) { return word & 0xFFFFFF; }

struct Level {
  int32_t active[4] = {0, 0, 0, 0};  // half-open, cells of this level; zero when empty
  int32_t bounds[4] = {0, 0, 0, 0};  // the map rectangle in cells
  TArray<uint32_t> ring;             // width x height cell words
  int32_t width = 0, height = 0;
  int32_t origin[2] = {0, 0};
  int32_t offset[2] = {0, 0};
};

struct Prop {
  // HModel for levels 1..4, the ground-cover texture number for level 0; the
  // index of the next free run while the run is free.
  uintptr_t model;
  uint8_t level;
  uint8_t variation;
  Vec3 position;
  Vec3 forward;
  Vec3 up;
  float fadeTimer;
  float opacity;
  Layer* layer;
  uint32_t frameStamp;
};

// The record handed to path finding and line of sight. The name is the
// variation's, owned by its definition.
struct Placement {
  const wchar* modelName;
  Vec3 position;
  Vec3 forward;
  Vec3 up;
  float radius;
  float scale;
};

// Cluster flags.
enum : uint8_t {
  CLUSTER_FLAG_WIND = 0x1,            // the material sways the sprites (second program)
  CLUSTER_FLAG_MULTITEXTURED = 0x2,  // the terrain's lighting texture is the second layer
};

// The ground cover of one 4 x 4 block of level-0 ring positions: one graphics
// model instancing the sprite of every prop of the block (znmapcluster).
struct Cluster {
  float centre[2];
  float meanZ;
  float texOffset[2];  // of the terrain lighting layer
  HandleRec* model;    // none while the block has no props
  uint8_t alpha;
  uint8_t flags;
};

// The sprite of one ground-cover texture number and its atlas rectangle: row
// u {su, 0, ou} and row v {0, sv, ov} map the sprite's texture coordinates
// into the atlas. Flags bit 0: the sprite sways.
struct ClusterTexture {
  HandleRec* geoset;
  float rowU[3];
  float rowV[3];
  uint32_t flags;
};

struct CZoneMap {
  float mapRect[4] = {0, 0, 0, 0};
  uint32_t mapFlags = 0;
  Level levels[ZONE_LEVEL_COUNT];
  Vec3 eye = {0, 0, 0};
  Vec3 target = {0, 0, 0};
  Vec3 direction = {0, 0, 0};
  float distance = 0;
  int32_t eyeBlock[2] = {0, 0};
  TArray<Prop> pools[SLOTS_PER_CHUNK] = {TArray<Prop>(ZONE_POOL_GROWTH), TArray<Prop>(ZONE_POOL_GROWTH),
                                         TArray<Prop>(ZONE_POOL_GROWTH), TArray<Prop>(ZONE_POOL_GROWTH),
                                         TArray<Prop>(ZONE_POOL_GROWTH)};
  int32_t freeHeads[SLOTS_PER_CHUNK] = {-1, -1, -1, -1, -1};
  uint32_t propsInvalid = 1;
  uint32_t occlusionFadeDisabled = 0;
  uint32_t detail = 1;
  float windPhase = 0;
  uint32_t clusterProgramState = 1;
  // By ground-cover texture number (0 and numbers without a sprite: no geoset).
  TArray<ClusterTexture> clusterTextures{8};
  TArray<Cluster> clusters;
  int32_t afsId = -1;
  HandleRec* atlas = nullptr;
  // The gathered props and clusters of the main (0) and reflection (1) passes.
  TArray<Prop*> visibleProps[2] = {TArray<Prop*>(64), TArray<Prop*>(64)};
  TArray<Cluster*> visibleClusters[2] = {TArray<Cluster*>(64), TArray<Cluster*>(64)};
  // Logged once per map: a level-0 variation without a texture name record.
  bool missingTextureLogged = false;
};

// Half extent H(L) in cells at a zone detail.
int32_t ZoneLevelHalfExtent(unsigned level, uint32_t detail);
// Outer range of a level in world units: cell size x (H - 1).
float ZoneLevelOuterRange(unsigned level, uint32_t detail);

// Sets the map up (rings sized, zeroed and empty; the eye outside the map).
void ZoneMapInit(CZoneMap* map, const float mapRect[4], uint32_t mapFlags, uint32_t detail);
// Releases every prop and cluster and frees the rings and pools.
void ZoneMapDestroy(CZoneMap* map);
// Releases and refills every level's active rectangle (after a load).
void ZoneMapRebuild(Zones* zones);
// The cell word of (x, y) of level L, 0 outside the active rectangle; *props
// receives its run.
uint32_t ZoneMapGetCell(CZoneMap* map, unsigned level, int32_t x, int32_t y, Prop** props);
// Stores count props (a slot mask of slots) as the cell's run.
void ZoneMapStoreCell(CZoneMap* map, unsigned level, int32_t x, int32_t y, const Prop* props,
                      uint32_t count, uint32_t slots);
// The opacity of a new prop of level 1..4 by its distance from the eye.
float ZoneMapInitialOpacity(const CZoneMap* map, const Prop* prop);
// The main pass's opacity step of a drawn prop: the distance fade, and for
// levels 2..4 inside their fade start the see-through fade of a prop between
// the eye and the target; models: the graphics models it appended this frame.
void ZoneMapUpdateOpacity(CZoneMap* map, Prop* prop, float elapsed, const HandleRec* const* models,
                          uint32_t modelCount);
// Whether the 2-D segment from a to b meets the circle (centre, radius).
bool ZoneSegmentMeetsCircle(Vec2 a, Vec2 b, Vec2 centre, float radius);
// Fills the four visible lists from the visibility grid (levels 1..4, then the
// level-0 clusters).
void ZoneMapGather(CZoneMap* map);
// The cluster record of the 4 x 4 block at ring position (ringX, ringY).
uint32_t ZoneMapClusterIndex(const Level& level0, int32_t ringX, int32_t ringY);
// The ring index of cell (x, y) of the active rectangle.
uint32_t ZoneMapRingIndex(const Level& level, int32_t x, int32_t y);

// Population (znzonepop).
struct Candidate {
  Zone* zone;
  Layer* layer;
  int coverage;
};
struct PlacementChunk {
  uint32_t level;
  int32_t x, y;
  THashLink<PlacementChunk> link;
};
// The float in [0, 0.989] of the noise table at a point and frequency.
float ZoneNoise(int32_t ix, int32_t iy, float frequency);
void ZoneListPopulateCell(Zones* zones, unsigned level, int32_t x, int32_t y);
// Sets (array non-null) or clears the placement output.
void ZoneListSetPlacementOutput(Zones* zones, TArray<Placement>* array, bool skipZeroRadius);
// 2 reject, 1 accept unlit, 0 accept; *normal receives the terrain normal
// when the slope rules asked for it (z 0 otherwise).
int ZoneTerrainTest(Zones* zones, Vec2 point, float a, float altitude, uint32_t flags,
                    Vec3* normal);
void ZonePropOrient(Zones* zones, Vec2 point, Vec3 normal, uint32_t flags, float heading,
                    Prop* prop);

}  // namespace IZones

// Per-frame update with the camera's eye and target.
void ZonesUpdate(Zones* zones, const Vec3& eye, const Vec3& target);
// Appends the placement of every prop of levels minLevel..4 of the map.
void ZonesGetPlacements(Zones* zones, unsigned minLevel, bool skipZeroRadius,
                        TArray<IZones::Placement>* placements);
void ZonesEnableOcclusionFade(Zones* zones, bool enable);
// Appends the graphics models of the props and clusters to draw in pass 0
// (main) or 1 (reflection), after a ZonesUpdate: animates each prop once per
// frame stamp, fades props (main pass) and clusters, and advances the wind.
void ZonesRender(Zones* zones, unsigned pass, float seconds, float wind, uint32_t frame,
                 TArray<HandleRec*>* models);
