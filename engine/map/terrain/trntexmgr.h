// The terrain's texture compositor: the lighting values read from the map,
// the display mode and overbright switch, the overlay and blank textures, the
// per-tile colours and the work buffers of the texture task. Its setters
// invalidate the whole terrain: lighting values for relighting (light and
// texture tasks), display values for retexturing. Interactive thread only;
// a terrain built in another module context (a map expansion) keeps only the
// lighting values and makes no texture or buffer.
#pragma once

#include <cstdint>

#include "base/rtl/file.h"
#include "engine/map/terrain/terrain.h"

struct HandleRec;

// Display mode 0..4 (1: the overlay texture over the whole terrain). Setting
// the current mode does nothing; otherwise the queued work is finished, the
// mode stored, the whole terrain retextured and the work finished again.
void TerrainSetDisplayMode(ITerrain::CTerrain* terrain, uint32_t mode);
// Keeps a duplicate of `texture` (null: none) as the overlay, releases the
// old one and retextures the whole terrain.
void TerrainSetOverlayTexture(ITerrain::CTerrain* terrain, HandleRec* texture);

namespace ITerrain {

// The value every tile texture layer of a terrain material gets: 0x180 below
// texture quality 3, 0x2180 from 3 up. Process-wide, set by TexMgrInit and
// TexMgrSetQuality.
constexpr uint32_t TEX_TILE_LAYER_FLAGS_LOW = 0x180;
constexpr uint32_t TEX_TILE_LAYER_FLAGS_HIGH = 0x2180;
uint32_t TexMgrTileLayerFlags();

// The RGB 565 shadow colour of a 24-bit colour (blue in the low byte, then
// green, red): channels scaled down so the brightest is at most 0.15 of full.
uint16_t TexMgrShadowColorTo565(uint32_t bgr);

// The tile list (names: archive file ids or relative paths of the content).
// Each name gets one record: a record of an earlier list is reused while it
// still holds its high tile, else loaded again from its file; a name repeated
// in the list shares the first one's record and atlas cell. An archive file
// is opened for reading and writing (its expanded form is written back), a
// relative path for reading only. No names: the one "SolidWhite" tile and no
// tile colours. Only in an interactive context.
// (TexMgrSetTiles is declared in trnsubrecords.h.)

// A new record of the file's images (null file or a failed load: solid
// white, the substitution logged).
CTileTexture* TileTextureCreate(const wchar* name, HFile file, bool writable);

// The opener of tile files (tests record it); null restores FileOpen.
// Returns the previous one.
using TexTileOpenFn = HFile (*)(const wchar* name, unsigned flags);
TexTileOpenFn TexMgrSetTileOpen(TexTileOpenFn open);

}  // namespace ITerrain
