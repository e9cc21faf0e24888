// Overlays: textured marks laid onto the ground of the current map (selection
// rings, area markers), each a set of texture layers projected from above
// onto the terrain or a prop's walkable layer under it, so that the mark
// follows the ground. An overlay is a reference-counted object behind an
// HMapOverlay handle ("ovrl") and lives until its last handle closes; the
// map keeps the overlays made while it is current in a list, rebuilds their
// geometry when they move or the camera moves, animates their layers and
// draws them in its main pass. Freeing the map unlinks its overlays: an
// unlinked overlay still takes its setters but is never rebuilt or drawn.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "engine/map/mappath.h"

struct HandleRec;
class WorldMap;
using HMapOverlay = HandleRec*;

constexpr uint32_t MAP_OVERLAY_PARAMS = 7;

// Layer flags.
enum : uint32_t {
  MAP_OVERLAY_ALPHA_PULSE = 0x1,
  MAP_OVERLAY_SECOND_STAGE = 0x2,
  MAP_OVERLAY_SCALE_PULSE = 0x4,
  MAP_OVERLAY_TEXTURE_OP = 0x8,
  MAP_OVERLAY_ROTATE = 0x10,
};
// Layer parameters: the alpha pulse's depth, phase (seconds) and frequency
// (per second), the scale pulse's depth, phase and frequency, the rotation
// speed (radians per second).
enum : uint32_t {
  MAP_OVERLAY_ALPHA_DEPTH,
  MAP_OVERLAY_ALPHA_PHASE,
  MAP_OVERLAY_ALPHA_FREQUENCY,
  MAP_OVERLAY_SCALE_DEPTH,
  MAP_OVERLAY_SCALE_PHASE,
  MAP_OVERLAY_SCALE_FREQUENCY,
  MAP_OVERLAY_ROTATION_SPEED,
};
struct MapOverlayParam {
  uint32_t layerIndex, param;
  float value;
};

// A rectangle {x0, y0, x1, y1} around the position (at least 1 unit wide and
// high; it must not be empty), or a square of half-size size (at least 1).
// layerFlags may be null (all 0). The overlay joins the current map.
HMapOverlay MapCreateOverlay(const float rect[4], uint32_t layerCount, HandleRec* const* textures,
                             const uint32_t* layerFlags);
HMapOverlay MapCreateOverlayBySize(float size, uint32_t layerCount, HandleRec* const* textures,
                                   const uint32_t* layerFlags);
// The geometry is rebuilt only when x, y, plane or direction change.
void MapOverlaySetPosition(HMapOverlay overlay, const MapPoint& position, const Vec2& direction);
void MapOverlaySetRect(HMapOverlay overlay, const float rect[4]);
void MapOverlaySetSize(HMapOverlay overlay, float size);
// The texture shrinks to scale (at most 1) of the overlay.
void MapOverlaySetScale(HMapOverlay overlay, float scale);
// Blue, green, red, alpha; alpha 0 hides the overlay.
void MapOverlaySetColor(HMapOverlay overlay, const uint8_t color[4]);
void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha);
void MapOverlaySetParams(HMapOverlay overlay, uint32_t count, const MapOverlayParam* entries);
void MapOverlaySetTexture(HMapOverlay overlay, uint32_t layerIndex, HandleRec* texture);
// A duplicated handle the caller closes (null for a layer without one).
HandleRec* MapOverlayGetTexture(HMapOverlay overlay, uint32_t layerIndex);
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);

// --- the map's side
// The map's overlay list (made with the map record).
struct MapOverlays;
MapOverlays* MapOverlaysCreate();
// Unlinks every overlay (their handles stay valid) and frees the list.
void MapOverlaysDestroy(MapOverlays* overlays);
// Every overlay's geometry is rebuilt on the next render (the camera moved).
void MapOverlaysMarkRebuild(MapOverlays* overlays);
// Advances the animation by seconds, rebuilds what is marked and appends the
// models of the drawn overlays.
void MapOverlaysRender(WorldMap* map, float seconds, TArray<HandleRec*>* models);
