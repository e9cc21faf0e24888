// The parts of a map that subsystems of their own build (zones, props, water,
// environment, shore, map sounds, cube maps, the visibility grid's state,
// occluders), as the map file layer calls them: each has a create, load and
// destroy operation and, where the kind expands, a bloat operation. A map
// whose file has no chunk of a kind gets that part from its create operation.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/map/mapparams.h"

struct MsProgress;
struct Zones;
struct Props;
struct MapWater;
struct Environment;
struct Shore;
struct MapSounds;
struct CCubeMaps;
struct MapVisData;
struct COccluders;
namespace ITerrain {
struct CTerrain;
}

// --- zones (kind 3)
Zones* ZonesCreate(const float rect[4], uint32_t flags);
Zones* ZonesLoad(const float rect[4], uint32_t flags, unsigned bytes, const void* data,
                 const wchar* fileNames);
void ZonesDestroy(Zones* zones);
// The coverage of the converted zones is clipped to the map rectangle.
bool ZonesBloat(const float rect[4], uint32_t flags, unsigned bytes, const void* data,
                const wchar* fileNames, MsProgress* progress, TArray<uint8_t>* dst);
// The terrain and environment the zones read (kept as pointers).
void ZonesSetTerrain(Zones* zones, ITerrain::CTerrain* terrain);
void ZonesSetEnvironment(Zones* zones, Environment* environment);

// --- props (kind 4); bloated 1 when the payload was just expanded
Props* PropsCreate(const float rect[4]);
Props* PropsImport(const MapParams& params, unsigned bytes, const void* data,
                   const wchar* fileNames, uint32_t bloated);
void PropsDestroy(Props* props);
bool PropsBloat(const MapParams& params, unsigned bytes, const void* data, const wchar* fileNames,
                MsProgress* progress, TArray<uint8_t>* dst);

// --- water (kind 6)
MapWater* MapWaterCreate();
MapWater* MapWaterLoad(unsigned bytes, const void* data, const wchar* fileNames);
void MapWaterDestroy(MapWater* water);

// --- environment (kind 9)
Environment* EnvCreate(const MapParams& params);
Environment* EnvImport(const MapParams& params, unsigned bytes, const void* data,
                       const wchar* fileNames, ITerrain::CTerrain* terrain, MapWater* water);
void EnvDestroy(Environment* environment);

// --- shore (kind 16)
Shore* ShoreCreate(const MapParams& params);
Shore* ShoreLoad(const MapParams& params, unsigned bytes, const void* data, const wchar* fileNames);
void ShoreDestroy(Shore* shore);

// --- map sound emitters (kind 18)
MapSounds* MapSoundsCreate(const MapParams& params, Environment* environment);
MapSounds* MapSoundsLoad(const MapParams& params, unsigned bytes, const void* data,
                         const wchar* fileNames);
void MapSoundsDestroy(MapSounds* sounds);

// --- cube maps (kind 19)
CCubeMaps* CubeMapCreate();
CCubeMaps* CubeMapLoad(unsigned bytes, const void* data, const wchar* fileNames);
void CubeMapDestroy(CCubeMaps* cubeMaps);

// --- visibility data (kind 20; its create handler leaves the member empty):
// engine/map/visdata.h
// The visibility grid's state between maps and its debug display.
void MapVisReset();
void MapVisReleaseDebug();

// --- occluders (kind 21)
COccluders* OccludersCreate();
COccluders* OccludersLoad(unsigned bytes, const void* data, const wchar* fileNames);
void OccludersDestroy(COccluders* occluders);
