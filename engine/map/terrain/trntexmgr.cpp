// The texture compositor's record, settings and terrain-level calls.
#include "engine/map/terrain/trntexmgr.h"

#include <algorithm>
#include <cmath>

#include "base/os/exe/mem.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grimage.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trntiletex.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/map/terrain/trnwindow.h"

namespace ITerrain {
namespace {

constexpr size_t kLightBufferBytes = 256 * 256;

// One value for all terrains: the latest TexMgrInit or TexMgrSetQuality decides it, whichever
// terrain that call was for.
uint32_t s_tileLayerFlags = TEX_TILE_LAYER_FLAGS_LOW;

void SetTileLayerFlags(int32_t quality) {
  s_tileLayerFlags = quality < 3 ? TEX_TILE_LAYER_FLAGS_LOW : TEX_TILE_LAYER_FLAGS_HIGH;
}

// Refreshes every built chunk: TERRAIN_LOAD_LIGHT relights and retextures,
// TERRAIN_LOAD_HEIGHTS retextures (and rebuilds full-detail chunks).
void RefreshAll(CTerrain* terrain, uint32_t flags) {
  // The rectangle is in chunks, not samples.
  UpdateMgrRefreshRect(terrain, {0, 0, terrain->chunkDims[0], terrain->chunkDims[1]}, flags);
}

// A display value that changes what every chunk's texture shows: the queued
// work is finished under the old value, then every chunk is retextured.
void SetDisplayValue(CTerrain* terrain, uint32_t CTexMgr::*field, uint32_t value) {
  CTexMgr& tex = terrain->texMgr;
  // An unchanged value costs nothing: neither flush runs and no chunk is queued.
  if (tex.*field == value) return;
  UpdateMgrFlush(terrain);
  tex.*field = value;
  RefreshAll(terrain, TERRAIN_LOAD_HEIGHTS);
  UpdateMgrFlush(terrain);
}

void ReleaseHandle(HandleRec** slot) {
  if (*slot) HandleClose(*slot);
  *slot = nullptr;
}

HFile OpenTileFile(const wchar* name, unsigned flags) { return FileOpen(name, flags, nullptr); }
TexTileOpenFn s_openTile = OpenTileFile;

// Names are compared without regard to case. The hash only picks candidates, since different names
// can share one, so each candidate's name is compared too.
CTileTexture* FindTile(const CTileSet& set, const wchar* name) {
  for (CTileTexture* record = set.m_tilesByName.FindFirst(StrHashI(name)); record;
       record = set.m_tilesByName.FindNext(record))
    if (StrCmpI(record->name, name) == 0) return record;
  return nullptr;
}

void AddToTable(CTileSet* set, CTileTexture* record) {
  // The name must be set before this call, and the hash has to be the one FindTile uses or the
  // record could not be found again.
  set->m_tilesByName.Add(record, StrHashI(record->name));
}

// Loads the record's images from the file (null: none), solid white with the
// substitution logged when that fails.
void TileTextureLoadLogged(CTileTexture* record, HFile file, bool writable) {
  // A record that is loaded again may still hold an image, so both are freed and cleared before
  // the new load fills them.
  GrImageFree(record->lowTile);
  GrImageFree(record->highTile);
  record->lowTile = record->highTile = nullptr;
  if (!TileTextureLoad(record, file, writable)) {
    const CFileDisplayName display(record->name);
    LogMsg(2, u"Terrain texture '%s' failed to load.Solid texture substituted.", display.Get());
  }
}

void CheckTerrain(const CTerrain* terrain) {
  ASSERTMSG(terrain, "terrainPtr");
  ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
}

}  // namespace

uint32_t TexMgrTileLayerFlags() { return s_tileLayerFlags; }

// Worked example: 0xC86432 is red 200, green 100, blue 50. The brightest channel is 0.784 of full,
// so the scale is 0.191 and the channels become 38, 19 and 10. In 565 form these are 5, 5 and 1,
// which pack to 0x28A1.
uint16_t TexMgrShadowColorTo565(uint32_t bgr) {
  uint32_t red = (bgr >> 16) & 0xFF, green = (bgr >> 8) & 0xFF, blue = bgr & 0xFF;
  const float m = float(std::max({red, green, blue})) / 255.0f;
  // Dark colours pass through unscaled. Black also stops here, which avoids a division by zero.
  if (m > 0.15f) {
    // One factor for all three channels keeps their proportions, apart from rounding.
    const float scale = 0.15f / m;
    red = MathRoundUnsigned(float(red) * scale);
    green = MathRoundUnsigned(float(green) * scale);
    blue = MathRoundUnsigned(float(blue) * scale);
  }
  // Adding 128, about half of the divisor 255, makes the integer division round to nearest.
  const uint32_t r5 = (red * 31 + 128) / 255, g6 = (green * 63 + 128) / 255,
                 b5 = (blue * 31 + 128) / 255;
  return uint16_t(r5 << 11 | g6 << 5 | b5);
}

void TexMgrInit(CTerrain* terrain) {
  CTexMgr& tex = terrain->texMgr;
  tex.m_tileColors.Clear();
  // A fixed seed gives every terrain the same random sequence.
  tex.m_random.Seed(0);
  tex.m_layerOverflowLogged = false;
  // A terrain of another module context (a map expansion) is data only: it
  // keeps the default lighting values and makes no texture or buffer.
  if (!PropIsInteractive()) return;
  tex.m_displayMode = 0;
  tex.m_overbright = 0;
  tex.m_overlayTexture = nullptr;
  const uint32_t blank = 0;
  tex.m_blankTexture = GrBuildColorTexture(&blank);
  tex.m_ambient = 0.55f;
  tex.m_diffuse = 0.7f;
  tex.m_shadowColor = 0;
  // The angle is in radians, about 40 degrees. The direction below is its cosine and sine, the
  // same relation TexMgrSetLightElevation keeps.
  tex.m_lightElevation = 0.6981317f;
  tex.m_lightDir = {0.76604444f, 0.0f, 0.64278764f};
  tex.m_shinyNScale = 1.0f;
  tex.m_shinyHeight = 0.0f;
  tex.m_shinyTexture = nullptr;
  tex.m_shinyScale = 0.0f;
  tex.m_shinyStrength = 0.0f;
  tex.m_texQuality = TerrainGetPref(TERRAIN_PREF_TEX_QUALITY);
  SetTileLayerFlags(tex.m_texQuality);
  tex.m_lightBuffer = static_cast<uint8_t*>(ALLOC(kLightBufferBytes));
  // No chunk has this coordinate, so the first TexMgrComputeCornerOrder call cannot mistake the
  // unfilled buffer for a cached result.
  tex.m_cornerCoord[0] = tex.m_cornerCoord[1] = 0xFFFFFFFFu;
  tex.m_programState = tex.m_passState = tex.m_loProgramState = 1;
}

void TexMgrDestroy(CTerrain* terrain) {
  CTexMgr& tex = terrain->texMgr;
  // Only an interactive context made these; whatever is held is released,
  // whichever context the terrain is destroyed in.
  ReleaseHandle(&tex.m_overlayTexture);
  ReleaseHandle(&tex.m_blankTexture);
  ReleaseHandle(&tex.m_shinyTexture);
  if (tex.m_lightBuffer) FREE(tex.m_lightBuffer);
  tex.m_lightBuffer = nullptr;
  TexMgrFreeImages(terrain);
  TileSetDestroy(&tex.m_tileSet);
  tex.m_tileColors.Free();
}

void TexMgrFreeImages(CTerrain* terrain) {
  CTexMgr& tex = terrain->texMgr;
  GrImageFree(tex.m_loResBuffer);
  GrImageFree(tex.m_lightMap);
  // Cleared after freeing, so a later call, such as the one from TexMgrDestroy, does not free the
  // same images twice.
  tex.m_loResBuffer = tex.m_lightMap = nullptr;
}

TexTileOpenFn TexMgrSetTileOpen(TexTileOpenFn open) {
  const TexTileOpenFn previous = s_openTile;
  s_openTile = open ? open : OpenTileFile;
  return previous;
}

CTileTexture* TileTextureCreate(const wchar* name, HFile file, bool writable) {
  auto* record = new CTileTexture;
  // The record gets its own copy of the name before the load, because a failed load reports the
  // name from the record.
  record->name = StrDup(name);
  TileTextureLoadLogged(record, file, writable);
  return record;
}

// Works in passes: find reusable records and open the files, size the tables and reset the atlas,
// then load and place each distinct tile, and close the files at the end. Records stay in the name
// table between lists, which is what allows reuse.
void TexMgrSetTiles(CTerrain* terrain, unsigned count, const wchar* const* names) {
  // A terrain of another module context is data only: no file, no texture.
  if (!PropIsInteractive()) return;
  CTexMgr& tex = terrain->texMgr;
  CTileSet& set = tex.m_tileSet;
  ASSERTMSG(count <= MAP_TILE_MAX_COUNT, "count <= MAP_TILE_MAX_COUNT");
  struct Entry {
    CTileTexture* record;  // a record of the table (reused or spent), else null
    unsigned sameAs;       // index of an earlier equal name, else the own index
    HFile file;
    bool writable;
  } entries[MAP_TILE_MAX_COUNT];
  for (unsigned i = 0; i < count; ++i) {
    Entry& entry = entries[i];
    entry = {FindTile(set, names[i]), i, nullptr, false};
    // The scan stops at the first equal name, so sameAs names an entry that is its own first
    // occurrence. For the names a, b, A the values are 0, 1, 0.
    for (unsigned j = 0; j < i && entry.sameAs == i; ++j)
      if (StrCmpI(names[j], names[i]) == 0) entry.sameAs = j;
    // A record is reused only while it still holds its high tile; one whose
    // image the atlas took is loaded again from its file.
    if (entry.sameAs != i || (entry.record && entry.record->highTile)) continue;
    // A failed open leaves null here; the load then falls back to solid white, so the list keeps
    // its length and indices.
    entry.file = s_openTile(names[i], FILE_OPEN_READ);
    // Only an archive file may be written back (its expanded form); a
    // relative path is opened for reading only.
    if (entry.file && FileIdFromPath(names[i])) {
      // If the file cannot be opened for writing, the read handle is kept and the tile still
      // loads, only without writing back.
      if (HFile writable = s_openTile(names[i], FILE_OPEN_READ | FILE_OPEN_WRITE)) {
        HandleClose(entry.file);
        entry.file = writable;
        entry.writable = true;
      }
    }
  }
  // At least one slot, since an empty list still needs room for the solid tile at index 0.
  set.m_tiles.SetCountExact(count ? count : 1);
  TileSetResetAtlas(&set, count ? count : 1);
  if (count == 0) {
    CTileTexture* solid = FindTile(set, u"SolidWhite");
    if (solid) {
      // A solid tile found from an earlier list is made again, as the atlas may have taken its
      // image since.
      TileTextureMakeSolid(solid);
    } else {
      solid = new CTileTexture;
      solid->name = StrDup(u"SolidWhite");
      TileTextureMakeSolid(solid);
      AddToTable(&set, solid);
    }
    set.m_tiles[0] = solid;
    TileSetAddTile(&set, solid);
  }
  // Sized by the real count, so an empty list leaves no colours even though one tile is installed.
  tex.m_tileColors.SetCountExact(count);
  for (unsigned i = 0; i < count; ++i) {
    Entry& entry = entries[i];
    CTileTexture* record = entry.record;
    if (entry.sameAs != i) {
      // The index is always lower than i, so that slot was filled earlier in this loop.
      record = set.m_tiles[entry.sameAs];
    } else {
      if (!record) {
        record = TileTextureCreate(names[i], entry.file, entry.writable);
        AddToTable(&set, record);
      } else if (!record->highTile) {
        TileTextureLoadLogged(record, entry.file, entry.writable);
      }
      // Reached once per distinct name, so repeated names do not use up further atlas cells.
      TileSetAddTile(&set, record);
    }
    set.m_tiles[i] = record;
    // Read after any load, because loading can change the record's colour. Repeated names get the
    // shared record's colour.
    tex.m_tileColors[i] = record->colour;
  }
  for (unsigned i = 0; i < count; ++i)
    if (entries[i].file) HandleClose(entries[i].file);
}

void TexMgrSetAmbient(CTerrain* terrain, float ambient) {
  // Unlike the display values, lighting values are not compared with the old ones: setting the
  // same value relights every chunk again. The work is only queued here, not flushed.
  terrain->texMgr.m_ambient = ambient;
  RefreshAll(terrain, TERRAIN_LOAD_LIGHT);
}

void TexMgrSetDiffuse(CTerrain* terrain, float diffuse) {
  terrain->texMgr.m_diffuse = diffuse;
  RefreshAll(terrain, TERRAIN_LOAD_LIGHT);
}

void TexMgrSetLightElevation(CTerrain* terrain, float elevation) {
  terrain->texMgr.m_lightElevation = elevation;
  // The direction stays in the x-z plane. Elevation 0 gives (1, 0, 0), a level light, and larger
  // angles up to a right angle raise z.
  terrain->texMgr.m_lightDir = {std::cos(elevation), 0.0f, std::sin(elevation)};
  RefreshAll(terrain, TERRAIN_LOAD_LIGHT);
}

void TexMgrSetShadowColor(CTerrain* terrain, uint32_t color) {
  TexMgrSetShadowColor565(terrain, TexMgrShadowColorTo565(color));
}

void TexMgrSetShadowColor565(CTerrain* terrain, uint16_t color) {
  // The 16-bit colour fills both halves of the word: 0x2925 is stored as 0x29252925.
  terrain->texMgr.m_shadowColor = uint32_t(color) | uint32_t(color) << 16;
  RefreshAll(terrain, TERRAIN_LOAD_LIGHT);
}

void TexMgrSetOverbright(CTerrain* terrain, uint32_t overbright) {
  SetDisplayValue(terrain, &CTexMgr::m_overbright, overbright);
}

void TexMgrSetQuality(CTerrain* terrain, int32_t quality) {
  // Nothing is invalidated here. A caller that wants built chunks to show the new quality must do
  // that itself, as TerrainApplyPrefs does.
  terrain->texMgr.m_texQuality = quality;
  SetTileLayerFlags(quality);
}

// Sorts the four corner numbers by order value, lowest first, and packs them two bits each with
// the first in the low bits. Orders 1, 2, 2, 0 give corners 3, 0, 2, 1, which is 3 + 0 + 32 + 64 =
// 0x63. Corners 1 and 2 tie there, yet 2 comes first: an earlier swap can reverse equal corners,
// so ties do not always keep their numbering.
uint8_t TexCornerOrderByte(const uint8_t orders[4]) {
  static constexpr uint8_t kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  uint8_t corner[4] = {0, 1, 2, 3};
  for (const auto& pair : kPairs) {
    // The strict comparison means four equal orders are never swapped and give 0, 1, 2, 3.
    if (orders[corner[pair[0]]] > orders[corner[pair[1]]])
      std::swap(corner[pair[0]], corner[pair[1]]);
  }
  return uint8_t(corner[0] | corner[1] << 2 | corner[2] << 4 | corner[3] << 6);
}

void TexMgrComputeCornerOrder(CTerrain* terrain, CChunk* chunk) {
  CTexMgr& tex = terrain->texMgr;
  // The buffer holds one chunk at a time and is keyed by coordinate alone, so edits to the tile
  // grid or order table do not refresh it.
  if (tex.m_cornerCoord[0] == chunk->coord[0] && tex.m_cornerCoord[1] == chunk->coord[1]) return;
  const CTerrainMap& map = terrain->mapMgr;
  ASSERTMSG(map.tileBytes.Count(), "tileTypes");
  // The import keeps every tile id below the tile table.
  auto order = [&](unsigned x, unsigned y) { return map.tileBytes[map.tiles.At(x, y)]; };
  const unsigned x0 = chunk->coord[0] * CHUNK_SIZE, y0 = chunk->coord[1] * CHUNK_SIZE;
  uint8_t top[CHUNK_SIZE + 1], bottom[CHUNK_SIZE + 1];
  // A chunk of 32 tiles needs 33 samples per side; the last one belongs to the next chunk or to
  // the grid's extra column. This row is loaded as the bottom because the loop starts by moving
  // bottom to top.
  for (unsigned i = 0; i <= CHUNK_SIZE; ++i) bottom[i] = order(x0 + i, y0);
  uint8_t* out = tex.m_cornerOrder;
  for (unsigned y = 0; y < CHUNK_SIZE; ++y) {
    // Adjacent tile rows share a sample row, so only one new row is looked up per step.
    std::copy(bottom, bottom + CHUNK_SIZE + 1, top);
    for (unsigned i = 0; i <= CHUNK_SIZE; ++i) bottom[i] = order(x0 + i, y0 + y + 1);
    for (unsigned x = 0; x < CHUNK_SIZE; ++x) {
      // Corners are numbered left to right, lower row index first: 0 and 1 from this row, 2 and 3
      // from the next.
      const uint8_t orders[4] = {top[x], top[x + 1], bottom[x], bottom[x + 1]};
      *out++ = TexCornerOrderByte(orders);
    }
  }
  // Marked as cached only once the whole buffer is filled.
  tex.m_cornerCoord[0] = chunk->coord[0];
  tex.m_cornerCoord[1] = chunk->coord[1];
}

uint32_t TexMgrDisplayMode(const CTerrain* terrain) { return terrain->texMgr.m_displayMode; }

}  // namespace ITerrain

using namespace ITerrain;

void TerrainSetDisplayMode(CTerrain* terrain, uint32_t mode) {
  CheckTerrain(terrain);
  SetDisplayValue(terrain, &CTexMgr::m_displayMode, mode);
}

void TerrainSetOverlayTexture(CTerrain* terrain, HandleRec* texture) {
  CheckTerrain(terrain);
  CTexMgr& tex = terrain->texMgr;
  HandleRec* old = tex.m_overlayTexture;
  // The duplicate is taken before the old handle is closed, so passing in the handle already held
  // as the overlay still works.
  tex.m_overlayTexture = texture ? HandleDuplicate(texture) : nullptr;
  if (old) HandleClose(old);
  // Queued without a flush, and done even when the same texture is set again.
  RefreshAll(terrain, TERRAIN_LOAD_HEIGHTS);
}
