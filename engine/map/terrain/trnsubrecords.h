// The terrain record's sub-records: the compositor's settings, the update
// state, the task scheduler and the level of detail's pools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/map/terrain/terrain.h"

namespace ITerrain {

// The compositor (trntexmgr.cpp, trnmaterial.cpp). The lighting values are set in
// every module context; each lighting setter relights the whole terrain.
void TexMgrInit(CTerrain* terrain);
void TexMgrDestroy(CTerrain* terrain);
void TexMgrSetAmbient(CTerrain* terrain, float ambient);
void TexMgrSetDiffuse(CTerrain* terrain, float diffuse);
// m_lightDir becomes (cos e, 0, sin e).
void TexMgrSetLightElevation(CTerrain* terrain, float elevation);
void TexMgrSetShadowColor(CTerrain* terrain, uint32_t color);
void TexMgrSetShadowColor565(CTerrain* terrain, uint16_t color);
void TexMgrSetOverbright(CTerrain* terrain, uint32_t overbright);
void TexMgrSetQuality(CTerrain* terrain, int32_t quality);
// names: count 0-terminated UTF-16 names (trntexmgr.h describes the list).
void TexMgrSetTiles(CTerrain* terrain, unsigned count, const wchar* const* names);
// The map's shiny parameters: the shiny texture from the file (name null:
// none) and, when a graphics device exists, the "trnShiny..." shader
// constants. A map expansion's terrain only stores the values (the import
// never calls this for it).
void TexMgrSetShiny(CTerrain* terrain, const wchar* name, float strength, float scale,
                    float nScale, float height);

// The update state (trnupdate.cpp; the per-frame update itself and its
// budgets are in trnupdate.h). Init and destroy: the initial values, the
// lists freed.
void UpdateMgrInit(CTerrain* terrain);
void UpdateMgrDestroy(CTerrain* terrain);
// One run of 5000 thousand units when any task is queued.
void UpdateMgrFlush(CTerrain* terrain);
// The split lists and their pool (trntriangulate.cpp).
void SplitPoolReset();
// The split lists of chunk records: Init makes an empty list counted as
// live, Clear empties one, Free empties it and takes it out of the live count
// (the pool's blocks are freed when none is left).
void SplitListInit(SplitList* list);
void SplitListClear(SplitList* list);
void SplitListFree(SplitList* list);
unsigned SplitPoolLiveLists();
// The line buffer and geometry list of the queries, freed with a terrain
// (trnquerylists.cpp).
void LineTraceFree();
void GeoListFree();

}  // namespace ITerrain

// viewRadius = max(3, distance / 3072 rounded). False, with nothing changed,
// for a distance that is negative, not a number or past the rounding range
// (trnwindow.cpp).
bool TerrainSetViewDistance(ITerrain::CTerrain* terrain, float distance);
