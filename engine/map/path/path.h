// Path data, line of sight and the outside path-finding library's wrapper as
// the map file layer builds them: chunk kinds 8 "Path", 17 "Sight" and 22
// "PathEngine".
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"

struct MsProgress;
struct MapParams;
struct MapBloatState;
struct Props;
struct Zones;
struct Collision;
struct PathData;
struct SightData;
struct PathEngine;
namespace ITerrain {
struct CTerrain;
}

// --- path data (kind 8)
PathData* PathCreate(const uint32_t guid[4], unsigned startCount, const Vec2* starts);
PathData* PathLoad(const uint32_t guid[4], unsigned bytes, const void* data, MsProgress* progress);
void PathDestroy(PathData* path);
// Writes the Bloated path payload from the parts built earlier in the same
// expansion; zones may be null (a map without zones).
bool PathBloat(uint32_t version, const MapParams& params, uint32_t flags, unsigned bytes,
               const void* data, ITerrain::CTerrain* terrain, Props* props, Zones* zones,
               Collision* collision, MsProgress* progress, TArray<uint8_t>* dst);

// --- line of sight (kind 17)
SightData* SightCreate(const uint32_t guid[4], const float rect[4]);
SightData* SightLoad(const uint32_t guid[4], const float rect[4], unsigned bytes, const void* data);
void SightDestroy(SightData* sight);
// zones may be null.
bool SightBloat(MapBloatState* state, uint32_t flags, unsigned bytes, const void* data,
                Props* props, Zones* zones, MsProgress* progress, TArray<uint8_t>* dst);

// --- the outside library's wrapper (kind 22)
PathEngine* PathEngineCreate();
PathEngine* PathEngineLoad(unsigned bytes, const void* data);
void PathEngineDestroy(PathEngine* engine);
bool PathEngineIsPresent(const PathEngine* engine);
