// Ground-cover clusters: every ground-cover sprite of a map in one DXT3 atlas,
// and one graphics model per 4 x 4 block of level-0 cells that instances the
// sprite of each prop in the block, lit through the terrain's lighting
// texture where the device allows, swaying with the wind in a vertex program
// and fading out with distance.
#pragma once

#include <cstdint>

#include "engine/map/zones/znmap.h"

struct Zones;

namespace IZones {

// The embedded cluster materials and programs (znmapcluster_builtin.cpp).
// The pixel programs multiply the atlas by the lighting texture's light (the
// doubled one for maps with flag 0x20) and by the model colour's alpha; the
// vertex programs place the sprites with "grViewProjT0..3", make the lighting
// coordinates with "grTexTrans0T0..1" and pass the atlas coordinates; the wind
// one sways each sprite by "znAfs" with a phase from its placement.
enum ZoneClusterProgram : uint32_t {
  ZONE_CLUSTER_PS,
  ZONE_CLUSTER_PS_DOUBLED,
  ZONE_CLUSTER_VS,
  ZONE_CLUSTER_VS_WIND,
  ZONE_CLUSTER_PROGRAMS,
};
constexpr uint32_t ZONE_CLUSTER_CONSTANTS = 17;
extern const char* const kZoneClusterConstantNames[ZONE_CLUSTER_CONSTANTS];
struct ZoneClusterBuiltinProgram {
  const char* name;
  const char* text;
  const uint32_t* tokens;
  uint32_t count;
};
extern const ZoneClusterBuiltinProgram kZoneClusterPrograms[ZONE_CLUSTER_PROGRAMS];
// The program's tokens as little-endian bytes.
const uint8_t* ZoneClusterProgramBytes(ZoneClusterProgram program, uint32_t* bytes);
// The embedded material of the cluster (two textures: the lighting texture,
// then the atlas), with or without the wind, for maps with or without flag
// 0x20 (lighting doubled).
const uint8_t* ZoneClusterBuiltinMaterial(bool wind, bool mapBit, uint32_t* bytes);

// Atlas layout over texture sizes: the atlas size ({0, 0} without textures)
// and each texture's offset. Over the budget of one 2048 x 2048 atlas every
// offset is (0, 0) and the atlas is 2048 x 2048.
struct ZoneAtlasSize {
  uint32_t width, height;
};
ZoneAtlasSize ZoneAtlasLayout(uint32_t count, const ZoneSizeClass* sizes, ZoneAtlasSize* offsets);

// Built by the rebuild before any level is filled.
void ZoneAtlasBuild(Zones* zones);
// The cluster of the block {x0, y0, x1, y1} of level-0 cells.
void ZoneClusterBuild(Zones* zones, const int32_t block[4], Cluster* cluster);
// The cluster's material; sets or clears its flags as the route taken says.
HandleRec* ZoneClusterMaterialCreate(CZoneMap* map, HandleRec* atlas, HandleRec* lighting,
                                     Cluster* cluster, bool sway);
// The world rows of a prop's sprite in its cluster: with f its forward, u its
// up, s = f x u and p its position: (-s.x, s.y, -s.z, p.x), (-f.x, f.y, -f.z,
// p.y), (-u.x, u.y, -u.z, p.z).
void ZoneClusterWorldRows(const Prop& prop, float x[4], float y[4], float z[4]);
void ZoneClusterFade(const CZoneMap* map, Cluster* cluster);
void ZoneClusterSetTexTransform(Cluster* cluster);
// Closes every cluster model, the sprites and the atlas; sets the visible
// lists invalid.
void ZoneMapReleaseClusters(CZoneMap* map);

}  // namespace IZones
