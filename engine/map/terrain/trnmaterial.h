// Phase 5 of the texture task, the composite: the light map (and below level
// 0 the low-resolution colour image) become textures by ownership transfer,
// and the chunk gets the light map and the material of the display mode as
// its pending material. The compositor keeps no handle afterwards.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "engine/map/terrain/terrain.h"

struct HandleRec;

namespace ITerrain {

// Device capability bits (metric GR_METRIC_CAPS) the terrain materials test:
// pixel programs 1.1, vertex programs 1.1 (with the pixel bit), the bit set
// together with the vertex bit, and the bit whose absence selects the
// built-in material data.
constexpr uint32_t TRN_CAPS_PIXEL_PROGRAMS = 0x8000;
constexpr uint32_t TRN_CAPS_VERTEX_PROGRAMS = 0x800000;
constexpr uint32_t TRN_CAPS_VERTEX_PROGRAMS_EX = 0x400000;
constexpr uint32_t TRN_CAPS_PROGRAM_MATERIALS = 0x200;

// The material routes of a full-detail chunk (textures the atlas three times
// and the light map) and of any other chunk (its colour image and light map):
// plain, shiny (with the environment cube map) and unlit ("Flat"). Every
// route ends in a material the device can draw: a program or pass material
// the device refuses at its first validation is never offered again by this
// compositor, and the plain layered material always exists.
HandleRec* TexMgrMaterialLevel0(CTexMgr* tex, HandleRec* lightMap);
HandleRec* TexMgrMaterialLevel0Shiny(CTexMgr* tex, HandleRec* lightMap, HandleRec* cubeMap);
HandleRec* TexMgrMaterialLevel0Flat(CTexMgr* tex);
HandleRec* TexMgrMaterialLow(CTexMgr* tex, HandleRec* colour, HandleRec* lightMap);
HandleRec* TexMgrMaterialLowShiny(CTexMgr* tex, HandleRec* colour, HandleRec* lightMap,
                                  HandleRec* cubeMap);
HandleRec* TexMgrMaterialLowFlat(CTexMgr* tex, HandleRec* colour);

// The shiny routes ask for the environment cube map nearest a point (the
// map's MapGetCubeMapNear); tests set their own. Null restores the map's.
using TexCubeMapLookupFn = HandleRec* (*)(const Vec3& point);
TexCubeMapLookupFn TexMgrSetCubeMapLookup(TexCubeMapLookupFn lookup);

// A full-detail chunk (texture level 0, drawn from the atlas): 500 units.
bool TexMgrCompositeLevel0(CTerrain* terrain, CChunk* chunk, TextureTask* task,
                           int64_t* allowance);
// Any other chunk: 1300, 900, 90, 50 units by level, admitted when
// min(cost, 1000) is left (the allowance may go negative).
bool TexMgrCompositeLow(CTerrain* terrain, CChunk* chunk, TextureTask* task, int64_t* allowance);

}  // namespace ITerrain
