// The import of a Bloated terrain payload.
#include "engine/map/terrain/trnimport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/terrain/trnmap.h"
#include "engine/map/terrain/trnsubrecords.h"
#include "engine/map/terrain/trnterrain.h"

using namespace ITerrain;

namespace {

// The state the import steps share: TerrainImport fills in the inputs, the header step adds the
// terrain, and the later steps write into it.
struct TerrainImportContext {
  // Low x, low y, high x, high y, as the header step pairs entries 0 and 2 with dims[0] and 1 and
  // 3 with dims[1].
  float mapRect[4];
  uint32_t mapFlags;
  bool withNames;  // false: the expansion's import, which calls no compositor setter
  // Null until the header step has created it. The steps from the altitudes on use it without a
  // check, so they must come after the header.
  CTerrain* terrain;
};

using ImportStep = bool (*)(const uint8_t** cursor, const uint8_t* end, TerrainImportContext* ctx);

// Reads the tag of a section of the Bloat stage. A caller that passes no length has it dropped
// into a local.
bool ReadTag(const uint8_t** cursor, const uint8_t* end, unsigned tag, uint32_t* length = nullptr) {
  uint32_t ignored;
  return MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, tag, length ? length : &ignored);
}

bool TerrainImportSignature(const uint8_t** cursor, const uint8_t* end, TerrainImportContext*) {
  // Both words are loaded below without another check, so all 8 bytes must be there first.
  if (end - *cursor < 8) return false;
  if (LoadU32(*cursor) != TERRAIN_DATA_SIGNATURE || LoadU32(*cursor + 4) != TERRAIN_DATA_VERSION)
    return false;
  *cursor += 8;
  return true;
}

// The comparison is exact: 64 samples at 96 units need a rectangle side of 6144. The lower limit
// is what refuses 0, which is a multiple of CHUNK_SIZE too.
bool DimFits(uint32_t dim, float from, float to) {
  return dim >= CHUNK_SIZE && dim <= TERRAIN_MAX_DIMS && dim % CHUNK_SIZE == 0 &&
         float(dim) * XY_DIST == to - from;
}

// Loads and checks the fixed-size header before it creates the terrain, so a refused range leaves
// nothing to destroy.
bool TerrainImportHeader(const uint8_t** cursor, const uint8_t* end, TerrainImportContext* ctx) {
  if (!ReadTag(cursor, end, TERRAIN_TAG_HEADER) || end - *cursor < TERRAIN_HEADER_BYTES)
    return false;
  const uint8_t* p = *cursor;
  const uint32_t dims[2] = {LoadU32(p), LoadU32(p + 4)};
  const float viewDistance = MsLoadF32(p + 8);
  const float elevation = MsLoadF32(p + 12);
  // Two bytes only, so the floats after it sit at offsets 18 and 22 and the header ends at 26.
  const uint16_t shadowColor = LoadU16(p + 16);
  const float ambient = MsLoadF32(p + 18);
  const float diffuse = MsLoadF32(p + 22);
  // Every range test is written so that NaN fails it.
  if (!DimFits(dims[0], ctx->mapRect[0], ctx->mapRect[2]) ||
      !DimFits(dims[1], ctx->mapRect[1], ctx->mapRect[3]))
    return false;
  // There is no upper limit here; a distance that is too large is left to TerrainSetViewDistance,
  // whose false also fails the step.
  if (!(viewDistance >= 0.0f)) return false;
  if (!(elevation >= 0.0f && elevation <= TERRAIN_MAX_ELEVATION)) return false;
  if (!std::isfinite(ambient) || !std::isfinite(diffuse)) return false;
  CTerrain* terrain = TerrainCreateRecord(dims, ctx->mapRect, ctx->mapFlags);
  // Stored before anything else can fail, since TerrainImport destroys the partial terrain through
  // ctx.
  ctx->terrain = terrain;
  if (!TerrainSetViewDistance(terrain, viewDistance)) return false;
  // Ambient and diffuse have a floor of 0.01: 0.001 and negative values both become 0.01.
  TexMgrSetAmbient(terrain, ambient > 0.01f ? ambient : 0.01f);
  TexMgrSetLightElevation(terrain, elevation);
  TexMgrSetShadowColor565(terrain, shadowColor);
  TexMgrSetDiffuse(terrain, diffuse > 0.01f ? diffuse : 0.01f);
  *cursor += TERRAIN_HEADER_BYTES;
  return true;
}

bool TerrainImportAltitudes(const uint8_t** cursor, const uint8_t* end, TerrainImportContext* ctx) {
  CTerrainMap& map = ctx->terrain->mapMgr;
  if (!ReadTag(cursor, end, TERRAIN_TAG_ALTITUDES) ||
      !PageGridReadFloats(&map.heights, map.dims, cursor, end))
    return false;
  // The ranges are derived from the heights, so they are computed only after the whole grid is in.
  TerrainMapUpdateAllRanges(&map);
  return true;
}

bool TerrainImportTileGrid(const uint8_t** cursor, const uint8_t* end, TerrainImportContext* ctx) {
  CTerrainMap& map = ctx->terrain->mapMgr;
  return ReadTag(cursor, end, TERRAIN_TAG_TILE_GRID) &&
         PageGridReadBytes(&map.tiles, map.dims, cursor, end);
}

// Section tag: byte n, then n bytes.
bool ReadByteList(const uint8_t** cursor, const uint8_t* end, unsigned tag, unsigned* count,
                  const uint8_t** bytes) {
  if (!ReadTag(cursor, end, tag) || end - *cursor < 1) return false;
  const unsigned n = **cursor;
  // The count byte is part of the size: n = 3 needs 4 bytes. On success bytes points into the
  // payload itself, so it is good only as long as the payload is.
  if (unsigned(end - *cursor) < 1 + n) return false;
  *count = n;
  *bytes = *cursor + 1;
  *cursor += 1 + n;
  return true;
}

bool TerrainImportTileBytes(const uint8_t** cursor, const uint8_t* end, TerrainImportContext* ctx) {
  unsigned n;
  const uint8_t* bytes;
  if (!ReadByteList(cursor, end, TERRAIN_TAG_TILE_BYTES, &n, &bytes)) return false;
  TerrainMapSetTileBytes(&ctx->terrain->mapMgr, n, bytes);
  return true;
}

bool TerrainImportTileValues(const uint8_t** cursor, const uint8_t* end, TerrainImportContext* ctx) {
  unsigned n;
  const uint8_t* bytes;
  if (!ReadByteList(cursor, end, TERRAIN_TAG_TILE_VALUES, &n, &bytes)) return false;
  // n comes from one byte, so it is at most 255 and fits.
  uint32_t values[256];
  // Drops the top bit: 200 becomes 72 and 0x80 becomes 0.
  for (unsigned i = 0; i < n; ++i) values[i] = bytes[i] & 0x7F;
  TerrainMapSetTileValues(&ctx->terrain->mapMgr, n, values);
  return true;
}

bool TerrainImportVariation(const uint8_t** cursor, const uint8_t* end, TerrainImportContext* ctx) {
  return ReadTag(cursor, end, TERRAIN_TAG_VARIATION) &&
         VariationMapRead(&ctx->terrain->mapMgr, cursor, end);
}

bool TerrainImportIntensity(const uint8_t** cursor, const uint8_t* end, TerrainImportContext* ctx) {
  CTerrainMap& map = ctx->terrain->mapMgr;
  return ReadTag(cursor, end, TERRAIN_TAG_INTENSITY) &&
         PageGridReadBytes(&map.intensity, map.dims, cursor, end);
}

bool TerrainImportShadows(const uint8_t** cursor, const uint8_t* end, TerrainImportContext* ctx) {
  uint32_t length;
  if (!ReadTag(cursor, end, TERRAIN_TAG_SHADOWS, &length)) return false;
  // The section fits (the tag read says so); its length bounds the records.
  const uint8_t* sectionEnd = *cursor + length;
  return ShadowStoreRead(&ctx->terrain->mapMgr.shadows, cursor, sectionEnd);
}

// The section is optional and shares its tag with the variation map, so only its place after the
// shadows tells the two apart.
bool TerrainImportShiny(const uint8_t** cursor, const uint8_t* end, TerrainImportContext* ctx) {
  // Kept so that another section's tag can be given back: the end step has to read it again.
  const uint8_t* start = *cursor;
  unsigned tag;
  if (!MsChunkReadAnyTag(MAP_STAGE_BLOAT, cursor, end, &tag, nullptr) ||
      tag != TERRAIN_TAG_VARIATION) {
    *cursor = start;
    return true;
  }
  if (end - *cursor < TERRAIN_SHINY_BYTES) return false;
  const uint8_t* p = *cursor;
  // The payload's order differs from the order of TexMgrSetShiny's parameters. The four floats
  // start at offset 1, which gives 1 + 4 * 4 = 17 bytes.
  const float nScale = MsLoadF32(p + 1), height = MsLoadF32(p + 5), scale = MsLoadF32(p + 9),
              strength = MsLoadF32(p + 13);
  if (ctx->withNames) {
    // No texture yet: TerrainImportNames calls the setter again with the name and the values
    // stored here.
    TexMgrSetShiny(ctx->terrain, nullptr, strength, scale, nScale, height);
  } else {
    // The expansion writes the fields directly, so the shader constants of the terrain in use stay
    // as they are.
    CTexMgr& tex = ctx->terrain->texMgr;
    tex.m_shinyStrength = strength;
    tex.m_shinyScale = scale;
    tex.m_shinyNScale = nScale;
    tex.m_shinyHeight = height;
  }
  *cursor += TERRAIN_SHINY_BYTES;
  return true;
}

bool TerrainImportEnd(const uint8_t** cursor, const uint8_t* end, TerrainImportContext*) {
  return ReadTag(cursor, end, TERRAIN_TAG_END);
}

// One step and the share of the progress range that is opened around it. The rows stand in the
// order of the payload's sections.
struct ImportStepRow {
  ImportStep step;
  float cost;
};
// The shares add up to 1.04: the signature's 0.04 comes on top.
constexpr ImportStepRow kImportSteps[] = {
    {TerrainImportSignature, 0.04f}, {TerrainImportHeader, 0.1f},
    {TerrainImportAltitudes, 0.1f},  {TerrainImportTileGrid, 0.1f},
    {TerrainImportTileBytes, 0.1f},  {TerrainImportTileValues, 0.1f},
    {TerrainImportVariation, 0.1f},  {TerrainImportIntensity, 0.12f},
    {TerrainImportShadows, 0.12f},   {TerrainImportShiny, 0.04f},
    {TerrainImportEnd, 0.12f},
};

// The highest tile id of the grid (the fringes are copies of inner samples).
unsigned MaxTileId(const CTerrainMap& map) {
  uint8_t top = 0;
  for (uint32_t ty = 0; ty < map.dims[1] / CHUNK_SIZE; ++ty)
    for (uint32_t tx = 0; tx < map.dims[0] / CHUNK_SIZE; ++tx) {
      // Goes tile by tile through the inner samples: a 64 x 64 grid is 4 tiles of 1024 ids.
      const uint8_t* tile = map.tiles.Tile(tx, ty);
      for (unsigned i = 0; i < CHUNK_SIZE * CHUNK_SIZE; ++i) top = std::max(top, tile[i]);
    }
  return top;
}

// The tile ids are checked against the tables, and with names against the
// tile names too; then the names go to the compositor. False when a tile id
// or the number of names is out of range.
bool TerrainImportNames(CTerrain* terrain, const wchar* names, bool withNames) {
  CTerrainMap& map = terrain->mapMgr;
  // An id indexes both tables, so the shorter one sets the limit.
  unsigned limit = map.tileBytes.Count() < map.tileValues.Count() ? map.tileBytes.Count()
                                                                  : map.tileValues.Count();
  const wchar* shiny = nullptr;
  const wchar* tiles[TERRAIN_MAX_TILE_NAMES];
  unsigned count = 0;
  if (withNames) {
    const wchar* name = names;
    // With flag 0x08 the first name is the shiny texture and does not count as a tile.
    if (name && *name && (terrain->mapFlags & 0x08)) {
      shiny = name;
      while (*name) ++name;
      ++name;
    }
    // The inner loop stops on a name's terminator and the ++name here steps over it. The list "a",
    // "b", "" gives two tiles and ends at the empty name.
    for (; name && *name; ++name) {
      // Tested before the store, so 63 names fill the array and a 64th fails.
      if (count == TERRAIN_MAX_TILE_NAMES) return false;
      tiles[count++] = name;
      while (*name) ++name;
    }
    // With no tile names the table counts as one entry, so only id 0 passes.
    const unsigned table = count ? count : 1;
    limit = limit < table ? limit : table;
  }
  // An id equal to the limit is already out of range, and a limit of 0 from an empty table refuses
  // even a grid of zeros.
  if (MaxTileId(map) >= limit) return false;
  if (!withNames) return true;
  if (shiny) {
    const CTexMgr& tex = terrain->texMgr;
    TexMgrSetShiny(terrain, shiny, tex.m_shinyStrength, tex.m_shinyScale, tex.m_shinyNScale,
                   tex.m_shinyHeight);
  }
  // The pointers lead into the caller's list, and nothing is handed over until the ids have
  // passed.
  TexMgrSetTiles(terrain, count, tiles);
  return true;
}

}  // namespace

CTerrain* TerrainImport(const float mapRect[4], uint32_t mapFlags, unsigned bytes,
                        const void* data, const wchar* names, MsProgress* progress,
                        bool withNames) {
  ASSERTMSG(progress, "progress");
  // Returns before any progress range is opened.
  if (!data) return nullptr;
  // Zeroing makes terrain null, which the failure path below relies on when a step fails before
  // the terrain exists.
  TerrainImportContext ctx = {};
  for (unsigned i = 0; i < 4; ++i) ctx.mapRect[i] = mapRect[i];
  ctx.mapFlags = mapFlags;
  ctx.withNames = withNames;
  const uint8_t* cursor = static_cast<const uint8_t*>(data);
  const uint8_t* end = cursor + bytes;
  bool ok = true;
  for (const ImportStepRow& row : kImportSteps) {
    MsProgressPush(progress, row.cost);
    ok = row.step(&cursor, end, &ctx);
    // A failing step closes its range as well.
    MsProgressPop(progress);
    if (!ok) break;
  }
  // Runs last because it compares the grid with both tile tables and reuses the shiny values.
  if (ok) ok = TerrainImportNames(ctx.terrain, names, withNames);
  if (!ok) {
    // Null if the signature or a header check failed; otherwise the partly filled terrain is
    // released here.
    if (ctx.terrain) TerrainDestroy(ctx.terrain);
    return nullptr;
  }
  return ctx.terrain;
}

CTerrain* TerrainCreateFromData(const float mapRect[4], uint32_t mapFlags, unsigned bytes,
                                const void* data, const wchar* fileNames, MsProgress* progress) {
  CTerrain* terrain = TerrainImport(mapRect, mapFlags, bytes, data, fileNames, progress, true);
  if (!terrain) LogMsgA(2, "Terrain: Failed to import data.");
  return terrain;
}

// Passes no names and withNames false, so tile ids are checked against the two tile tables only.
CTerrain* TerrainCreateForExpansion(const float mapRect[4], uint32_t mapFlags, unsigned bytes,
                                    const void* data, MsProgress* progress) {
  CTerrain* terrain = TerrainImport(mapRect, mapFlags, bytes, data, nullptr, progress, false);
  if (!terrain) LogMsgA(2, "Terrain: Failed to import data.");
  return terrain;
}
