// The map's frame: once per frame the game view moves every part of the
// current map to the camera (MapUpdate), draws the mirrored world into the
// water's reflection (MapRenderReflection) and collects the main pass's
// models (MapRender), in that order; the loading screen draws one still
// picture with MapRenderSnapshot. The four display preferences are
// process-wide and survive map changes. Interactive thread only; every
// operation but the preferences, MapApplyTerrainPrefs and MapCinematicEnd
// requires a current map.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"

struct HandleRec;

enum : uint32_t {
  MAP_PREF_VIS_DEBUG = 0,    // 1: the visibility grid's debug display
  MAP_PREF_REFLECTIONS = 1,  // 0..3
  MAP_PREF_TEX_QUALITY = 2,  // 0..4
  MAP_PREF_FULL_DETAIL = 3,  // 0 or 1
  MAP_PREFS,
};
// (Their bounds, MAP_PREF_REFLECTIONS_TERM and MAP_PREF_TEX_QUALITY_TERM, are
// the terrain preferences', terrain/trnmap.h.)

// renderFlags: bit 0 draws the overlays, bit 1 is set while any cell of the
// reflection set is visible (water, shore and the clear colour).
enum : uint32_t {
  MAP_RENDER_OVERLAYS = 0x1,
  MAP_RENDER_REFLECTION = 0x2,
};
// updateFlags: bit 0 the map has seen an update (cleared by a snapshot), bit 1
// the device was reset for this map.
enum : uint32_t {
  MAP_UPDATE_SEEN = 0x1,
  MAP_UPDATE_DEVICE_RESET = 0x2,
};

// seconds since the previous frame (0 for one-off updates); writes the unit
// view direction (the previous one when eye and target coincide).
void MapUpdate(float seconds, const Vec3& eye, const Vec3& target, const Vec3& up,
               Vec3* viewDirOut);
// The mirrored world into the water's reflection target; extraModels (the
// agents' models) may be included.
void MapRenderReflection(float seconds, uint32_t extraCount, HandleRec* const* extraModels);
// Appends the main pass's models; extraModels (optional) receives the props
// that draw into the scene target as well; clearOut (optional) whether to
// clear with *clearColorOut (ARGB).
void MapRender(float seconds, TArray<HandleRec*>* models, TArray<HandleRec*>* extraModels,
               uint32_t* clearOut, uint32_t* clearColorOut);
// One picture of the map from another camera, into renderTarget or, without
// one, through the screen post-processing; the map faces its old camera after.
void MapRenderSnapshot(const Vec3& eye, const Vec3& target, const Vec3& up,
                       HandleRec* renderTarget);

void MapCinematicBegin();
void MapCinematicEnd();

void MapSetPref(uint32_t pref, int32_t value);
int32_t MapGetPref(uint32_t pref);
void MapApplyTerrainPrefs();
// Budget 0..2 of the terrain's per-frame work.
void MapSetTerrainBudget(uint32_t budget);
// The environment's light zone for the models bound next (0 default, 1 fill,
// 2 sun).
void MapSetLightZone(uint32_t zone);

// Tests: the display preferences back to their start values.
void MapPrefsResetForTest();
