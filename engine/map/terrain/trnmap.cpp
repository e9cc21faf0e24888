// The terrain preferences and the terrain map.
#include "engine/map/terrain/trnmap.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/terrain/trnshadowcodec.h"

namespace {
// The terrain preferences of the process (interactive thread only).
TerrainPrefs s_prefs;

// Chunks and grid tiles have the same side, so a chunk coordinate is passed straight to Tile() in
// the loops below.
constexpr unsigned kTile = ITerrain::CHUNK_SIZE;
constexpr unsigned kTileCells = kTile * kTile;
}  // namespace

// An unknown type trips the assertion here, whereas TerrainSetPref ignores one.
int TerrainGetPref(int type) {
  switch (type) {
    case TERRAIN_PREF_REFLECTIONS:
      return s_prefs.reflections;
    case TERRAIN_PREF_TEX_QUALITY:
      return s_prefs.texQuality;
    default:
      ASSERTMSG(false, "No valid case for switch variable '\"Invalid pref\"'");
      return 0;
  }
}

void TerrainSetPref(int type, int value) {
  if (type == TERRAIN_PREF_REFLECTIONS) {
    // The value is signed, so the lower bound needs its own test; the message names only the upper
    // one.
    ASSERTMSG(value >= 0 && value < MAP_PREF_REFLECTIONS_TERM,
              "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
    s_prefs.reflections = value;
  } else if (type == TERRAIN_PREF_TEX_QUALITY) {
    ASSERTMSG(value >= 0 && value < MAP_PREF_TEX_QUALITY_TERM,
              "s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM");
    s_prefs.texQuality = value;
  }
}

namespace ITerrain {

void TerrainMapInit(CTerrainMap* map, const uint32_t dims[2]) {
  // Chunk counts come from plain division, which is exact only for whole chunks: 100 samples would
  // give 3 chunks and leave 4 columns outside every height range.
  ASSERT(dims[0] % CHUNK_SIZE == 0 && dims[1] % CHUNK_SIZE == 0);
  ASSERT(dims[0] <= TERRAIN_MAX_DIMS && dims[1] <= TERRAIN_MAX_DIMS);
  map->dims[0] = dims[0];
  map->dims[1] = dims[1];
  map->heights.Init(dims[0], dims[1], 0.0f);
  map->tiles.Init(dims[0], dims[1], 0);
  map->intensity.Init(dims[0], dims[1], 255);
  const uint32_t chunkDims[2] = {dims[0] / CHUNK_SIZE, dims[1] / CHUNK_SIZE};
  map->ranges.SetCount(chunkDims[0] * chunkDims[1]);
  for (TerrainHeightRange& range : map->ranges) range = {0.0f, 0.0f};
  // Empty means that nothing is kept per chunk yet; TerrainMapUpdateRanges tests for this before
  // it touches an entry.
  map->chunkDiscs.Free();
  map->tileValues.Clear();
  map->tileBytes.Clear();
  // One byte covers four samples of a row, so 64 x 32 samples take 16 x 32 = 512 bytes.
  // VariationMapRead relies on this size.
  map->variation.SetCount(dims[0] / 4 * dims[1]);
  // An empty array may have no storage, and memset must not be given a null pointer even for zero
  // bytes.
  if (map->variation.Count()) memset(map->variation.Data(), 0, map->variation.Count());
  map->showBorders = false;
  ShadowStoreInit(&map->shadows, chunkDims);
}

void TerrainMapDestroy(CTerrainMap* map) {
  map->heights.Free();
  map->tiles.Free();
  map->intensity.Free();
  map->ranges.Free();
  map->chunkDiscs.Free();
  map->tileValues.Free();
  map->tileBytes.Free();
  map->variation.Free();
  map->shadows.records.Free();
  map->shadows.masks.Free();
  map->shadows.data.Free();
  // With zero dims a later TerrainMapUpdateAllRanges covers an empty rectangle and touches none of
  // the freed arrays.
  map->dims[0] = map->dims[1] = 0;
}

void TerrainMapSetTileValues(CTerrainMap* map, unsigned count, const uint32_t* values) {
  // The table is copied, so the caller keeps its own array. With a count of zero, values is not
  // read and may be null.
  map->tileValues.SetCountExact(count);
  if (count) memcpy(map->tileValues.Data(), values, size_t(count) * sizeof(uint32_t));
}

void TerrainMapSetTileBytes(CTerrainMap* map, unsigned count, const uint8_t* bytes) {
  map->tileBytes.SetCountExact(count);
  if (count) memcpy(map->tileBytes.Data(), bytes, count);
}

// Neighbouring chunks share their edge samples, so a changed height can affect up to four ranges:
// sample (32, 32) belongs to chunks (0, 0), (1, 0), (0, 1) and (1, 1), and chunkRect has to take
// in all of them. The fringe must hold its final heights before the call, since the last chunks
// read it.
void TerrainMapUpdateRanges(CTerrainMap* map, const MsGridRect& chunkRect) {
  const uint32_t chunksX = map->dims[0] / CHUNK_SIZE;
  const uint32_t chunksY = map->dims[1] / CHUNK_SIZE;
  ASSERT(chunkRect.x0 <= chunkRect.x1 && chunkRect.x1 <= chunksX);
  ASSERT(chunkRect.y0 <= chunkRect.y1 && chunkRect.y1 <= chunksY);
  const CTiledGrid<float>& grid = map->heights;
  for (uint32_t cy = chunkRect.y0; cy < chunkRect.y1; ++cy) {
    for (uint32_t cx = chunkRect.x0; cx < chunkRect.x1; ++cx) {
      // Rows top to bottom, each its 32 cells in the chunk's tile (in eight
      // independent lanes) and the 33rd from the tile (or fringe) on the
      // right; the last row from the tile (or fringe) below.
      constexpr unsigned kLanes = 8;
      float lo[kLanes], hi[kLanes];
      // Every lane starts from a real sample of the chunk. Starting from 0 would give wrong
      // extremes for ground that lies wholly above or below zero, such as -500 to -100.
      const float first = grid.Tile(cx, cy)[0];
      for (unsigned k = 0; k < kLanes; ++k) lo[k] = hi[k] = first;
      for (uint32_t y = cy * kTile; y <= (cy + 1) * kTile; ++y) {
        const float* row = &grid.At(cx * kTile, y);
        for (uint32_t x = 0; x < kTile; x += kLanes)
          for (unsigned k = 0; k < kLanes; ++k) {
            const float h = row[x + k];
            lo[k] = h < lo[k] ? h : lo[k];
            hi[k] = h > hi[k] ? h : hi[k];
          }
        // The 33rd sample lies in another tile, not behind the 32 cells that row points at, so it
        // has to be looked up through At. Lane 0 takes it, as the lanes are merged afterwards
        // anyway.
        const float h = grid.At((cx + 1) * kTile, y);
        lo[0] = h < lo[0] ? h : lo[0];
        hi[0] = h > hi[0] ? h : hi[0];
      }
      // Folds the other seven lanes into lane 0, which then holds the extremes of all 33 x 33
      // samples.
      for (unsigned k = 1; k < kLanes; ++k) {
        lo[0] = lo[k] < lo[0] ? lo[k] : lo[0];
        hi[0] = hi[k] > hi[0] ? hi[k] : hi[0];
      }
      map->ranges[cy * chunksX + cx] = {lo[0], hi[0]};
      // Marks the chunk's kept entry as unfilled, because it may stem from the old heights. The
      // array stays empty until something sizes it, hence the test.
      if (!map->chunkDiscs.Empty()) map->chunkDiscs[cy * chunksX + cx].filled = 0;
    }
  }
}

void TerrainMapUpdateAllRanges(CTerrainMap* map) {
  TerrainMapUpdateRanges(map, {0, 0, map->dims[0] / CHUNK_SIZE, map->dims[1] / CHUNK_SIZE});
}

TerrainChunkBounds TerrainMapGetChunkBounds(const CTerrainMap& map, const float mapRect[4],
                                            const uint32_t coord[2]) {
  const uint32_t chunksX = map.dims[0] / CHUNK_SIZE;
  ASSERT(coord[0] < chunksX && coord[1] < map.dims[1] / CHUNK_SIZE);
  constexpr float kChunkWorld = XY_DIST * CHUNK_SIZE;
  TerrainChunkBounds bounds;
  bounds.x0 = mapRect[0] + kChunkWorld * float(coord[0]);
  bounds.x1 = bounds.x0 + kChunkWorld;
  // Rows count down from the top edge, so y1 is derived first and y0 from it. For mapRect {1000,
  // 2000, 7144, 8144} and coord (1, 1), y1 = 8144 - 3072 = 5072 and y0 = 2000, while x runs from
  // 4072 to 7144.
  bounds.y1 = mapRect[3] - kChunkWorld * float(coord[1]);
  bounds.y0 = bounds.y1 - kChunkWorld;
  const TerrainHeightRange& range = map.ranges[coord[1] * chunksX + coord[0]];
  bounds.minHeight = range.minHeight;
  bounds.maxHeight = range.maxHeight;
  return bounds;
}

namespace {

// Copies the fringe column and row of a grid whose inner tiles are filled:
// each tile row's extra column from sample column dims.x - 1, the extra row
// (the corner included) from sample row dims.y - 1.
template <class T>
void PageGridFillFringes(CTiledGrid<T>* grid, const uint32_t dims[2]) {
  for (uint32_t y = 0; y < dims[1]; ++y) grid->At(dims[0], y) = grid->At(dims[0] - 1, y);
  // This must follow the column loop: x runs up to dims[0], so the corner is copied from the last
  // cell of the extra column, which that loop has just written.
  for (uint32_t x = 0; x <= dims[0]; ++x) grid->At(x, dims[1]) = grid->At(x, dims[1] - 1);
}

// The data has the same tile order as the grid's inner tiles, so each tile is a single copy,
// checked right after it lands. *cursor moves only once every tile has passed; a refused tile
// leaves the cursor alone, but the tiles copied up to then keep their new contents.
template <class T, class Check>
bool PageGridRead(CTiledGrid<T>* grid, const uint32_t dims[2], const uint8_t** cursor,
                  const uint8_t* end, Check check) {
  const uint64_t bytes = uint64_t(dims[0]) * dims[1] * sizeof(T);
  // Comparing sizes before the first copy means that short data changes neither the grid nor the
  // cursor.
  if (uint64_t(end - *cursor) < bytes) return false;
  // An empty grid has no last column or row to copy from: dims - 1 would wrap to 0xFFFFFFFF in the
  // fringe fill.
  if (!dims[0] || !dims[1]) return true;
  const uint32_t tx = dims[0] / kTile, ty = dims[1] / kTile;
  const uint8_t* in = *cursor;
  for (uint32_t r = 0; r < ty; ++r) {
    for (uint32_t c = 0; c < tx; ++c) {
      T* tile = grid->Tile(c, r);
      memcpy(tile, in, kTileCells * sizeof(T));
      if (!check(tile)) return false;
      in += kTileCells * sizeof(T);
    }
  }
  // The fringes copy the last column and row, so all the inner tiles have to be in place first.
  PageGridFillFringes(grid, dims);
  *cursor += bytes;
  return true;
}

}  // namespace

bool PageGridReadFloats(CTiledGrid<float>* grid, const uint32_t dims[2], const uint8_t** cursor,
                        const uint8_t* end) {
  return PageGridRead(grid, dims, cursor, end, [](const float* tile) {
    // |h| <= TERRAIN_MAX_ALTITUDE on the bit patterns, the whole tile at once:
    // without the sign bit the patterns of floats are ordered as their values,
    // and the infinities and NaNs lie above every finite one.
    constexpr int32_t kLimit = std::bit_cast<int32_t>(TERRAIN_MAX_ALTITUDE);
    // Collects the verdict over all 1024 cells instead of leaving at the first bad one, which
    // keeps the loop free of branches.
    int32_t bad = 0;
    for (unsigned i = 0; i < kTileCells; ++i) {
      int32_t bits;
      // Copying the bytes is the well-defined way to see a float's bit pattern; reading it through
      // an int32_t pointer would break the aliasing rules.
      memcpy(&bits, tile + i, sizeof(bits));
      // The limit itself passes with either sign: 1048576 is 0x49800000, and -1048576 becomes the
      // same once the sign bit is masked off. 1048577 is 0x49800008 and fails, as does infinity at
      // 0x7F800000.
      bad |= int32_t((bits & 0x7FFFFFFF) > kLimit);
    }
    return !bad;
  });
}

// Every byte value is accepted, so false can only mean that the data is short.
bool PageGridReadBytes(CTiledGrid<uint8_t>* grid, const uint32_t dims[2], const uint8_t** cursor,
                       const uint8_t* end) {
  return PageGridRead(grid, dims, cursor, end, [](const uint8_t*) { return true; });
}

bool VariationMapRead(CTerrainMap* map, const uint8_t** cursor, const uint8_t* end) {
  const uint32_t rowBytes = map->dims[0] / 4;
  const uint64_t bytes = uint64_t(rowBytes) * map->dims[1];
  if (uint64_t(end - *cursor) < bytes) return false;
  // The copies below are placed from dims alone, so they stay inside the array only while it has
  // the size TerrainMapInit gave it.
  ASSERT(map->variation.Count() == bytes);
  constexpr unsigned kTileRowBytes = kTile / 4;
  const uint8_t* in = *cursor;
  for (uint32_t r = 0; r < map->dims[1] / kTile; ++r) {
    for (uint32_t c = 0; c < map->dims[0] / kTile; ++c) {
      for (unsigned row = 0; row < kTile; ++row) {
        // Spreads a tile's consecutive 8-byte runs over the map's longer rows. In a map 64 samples
        // wide rowBytes is 16, so row 2 of tile (1, 0) goes to byte 2 * 16 + 8 = 40, from byte 256
        // + 16 = 272 of the data.
        memcpy(map->variation.Data() + size_t(r * kTile + row) * rowBytes + c * kTileRowBytes, in,
               kTileRowBytes);
        in += kTileRowBytes;
      }
    }
  }
  *cursor += bytes;
  return true;
}

void ShadowStoreInit(CShadowStore* store, const uint32_t chunkDims[2]) {
  store->chunkDims[0] = chunkDims[0];
  store->chunkDims[1] = chunkDims[1];
  const unsigned chunks = chunkDims[0] * chunkDims[1];
  store->records.SetCountExact(chunks);
  for (ShadowRecord& record : store->records) record = {0, 0};
  store->masks.SetCountExact(chunks * SHADOW_MASK_BYTES);
  if (chunks) memset(store->masks.Data(), 0, store->masks.Count());
  store->data.Clear();
}

void ShadowStoreSetBlank(CShadowStore* store) {
  static const uint8_t kClear[SHADOW_SIDE * SHADOW_STRIDE] = {};
  // Each row of 272 clear bits codes as two bytes.
  uint8_t coded[SHADOW_SIDE * 2];
  size_t count = 0;
  // The clear image is coded once, whatever the number of chunks.
  const bool result = ShadowRowsEncode(kClear, SHADOW_SIDE, SHADOW_STRIDE, SHADOW_SIDE,
                                       sizeof(coded), coded, &count);
  ASSERTMSG(result, "result");
  store->data.Clear();
  MsAppendBytes(&store->data, coded, unsigned(count));
  // A record is a length followed by an offset. All of them point at offset 0 and so share the
  // same bytes; ShadowStoreWrite still writes a full copy per chunk.
  for (ShadowRecord& record : store->records) record = {uint32_t(count), 0};
  if (store->masks.Count()) memset(store->masks.Data(), 0, store->masks.Count());
}

bool ShadowStoreDecode(const CShadowStore& store, const uint32_t coord[2], uint8_t* image) {
  // Records are stored row by row, so an x past the end of its row would quietly pick a chunk of
  // the next row. Each coordinate is therefore checked on its own.
  ASSERT(coord[0] < store.chunkDims[0] && coord[1] < store.chunkDims[1]);
  const ShadowRecord& record = store.records[coord[1] * store.chunkDims[0] + coord[0]];
  return ShadowRowsDecode(store.data.Data() + record.offset, record.length, SHADOW_SIDE,
                          SHADOW_STRIDE, SHADOW_SIDE, image);
}

// Offsets are not written: ShadowStoreRead rebuilds them from the lengths. Chunks that share coded
// bytes here come back with a copy each.
void ShadowStoreWrite(const CShadowStore& store, TArray<uint8_t>* out) {
  for (unsigned i = 0; i < store.records.Count(); ++i) {
    const ShadowRecord& record = store.records[i];
    uint8_t length[4];
    StoreU32(length, record.length);
    MsAppendBytes(out, length, 4);
    MsAppendBytes(out, store.data.Data() + record.offset, record.length);
    MsAppendBytes(out, store.masks.Data() + size_t(i) * SHADOW_MASK_BYTES, SHADOW_MASK_BYTES);
  }
}

bool ShadowStoreRead(CShadowStore* store, const uint8_t** cursor, const uint8_t* end) {
  // The data carries no chunk count, so the store must already be sized by ShadowStoreInit for the
  // same chunk dimensions.
  const unsigned chunks = store->records.Count();
  const uint64_t available = uint64_t(end - *cursor);
  // Without the test, fewer than 4 bytes per chunk would make the unsigned difference wrap to a
  // huge limit.
  const uint64_t maxBytes = available >= 4ull * chunks ? available - 4ull * chunks : 0;
  store->data.Clear();
  // First the records' bounds and the coded bytes in all, so the data takes
  // one allocation (appending record by record would copy it over and over).
  uint64_t total = 0;
  const uint8_t* in = *cursor;
  for (unsigned i = 0; i < chunks; ++i) {
    // The length word has to be wholly present before it can be loaded.
    if (uint64_t(end - in) < 4) return false;
    const uint32_t count = LoadU32(in);
    // 4 + count + 128 bytes, in 64 bits so no count wraps the test.
    if (uint64_t(end - in) < 4ull + count + SHADOW_MASK_BYTES) return false;
    in += 4ull + count + SHADOW_MASK_BYTES;
    total += count;
  }
  // This follows from the pass above: it has fitted 132 bytes per chunk plus total into the data,
  // and maxBytes takes off only 4 per chunk.
  ASSERTMSG(total <= maxBytes, "m_shadowData.Count() <= maxBytes");
  store->data.Reallocate(unsigned(total), 0);
  in = *cursor;
  for (unsigned i = 0; i < chunks; ++i) {
    // The first pass has walked these same records, so the second needs no bounds tests.
    const uint32_t count = LoadU32(in);
    in += 4;
    // The offset is taken before the append, when the data's count is still the place where this
    // record's bytes will begin.
    store->records[i] = {count, store->data.Count()};
    MsAppendBytes(&store->data, in, count);
    in += count;
    memcpy(store->masks.Data() + size_t(i) * SHADOW_MASK_BYTES, in, SHADOW_MASK_BYTES);
    in += SHADOW_MASK_BYTES;
  }
  *cursor = in;
  return true;
}

}  // namespace ITerrain

void TerrainCopyHeights(const ITerrain::CTerrain* terrain, uint32_t outDims[2],
                        TArray<float>* heights) {
  ASSERTMSG(terrain, "terrain");
  const uint32_t w = terrain->dims[0], h = terrain->dims[1];
  heights->SetCount(w * h);
  // The grid is stored by tiles and the output by rows, so each sample goes through At. Stopping
  // below w and h leaves out the extra column and row.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) (*heights)[y * w + x] = terrain->mapMgr.heights.At(x, y);
  outDims[0] = w;
  outDims[1] = h;
}

uint32_t TerrainGetTileValue(const ITerrain::CTerrain* terrain, uint32_t x, uint32_t y) {
  ASSERTMSG(terrain, "terrain");
  // The bounds are inclusive because the grid also stores the extra column and row: on a 64 x 64
  // terrain sample (64, 64) is valid.
  ASSERT(x <= terrain->dims[0] && y <= terrain->dims[1]);
  const ITerrain::CTerrainMap& map = terrain->mapMgr;
  const uint8_t tileId = map.tiles.At(x, y);
  // The tile tables are set by separate calls and can differ in length, so the id is checked
  // against the value table itself as well as the tile count.
  ASSERTMSG(tileId < map.GetTileCount() && tileId < map.tileValues.Count(),
            "tileId < terrain->mapMgr.GetTileCount()");
  return map.tileValues[tileId];
}

// The pointer leads into the map's own table, so it holds only until the table is set again or the
// map is destroyed.
const uint32_t* TerrainGetTileValues(const ITerrain::CTerrain* terrain, unsigned* count) {
  ASSERTMSG(terrain, "terrain");
  ASSERTMSG(count, "count");
  *count = terrain->mapMgr.GetTileCount();
  return terrain->mapMgr.tileValues.Data();
}

void TerrainToggleBorders(ITerrain::CTerrain* terrain) {
  ASSERTMSG(terrain, "terrain");
  terrain->mapMgr.showBorders = !terrain->mapMgr.showBorders;
}

void TerrainHeightIterInit(ChunkGridIter* iter, const ITerrain::CTerrain* terrain,
                           const MsGridRect& rect) {
  ITerrain::TerrainMapHeightIterInit(iter, terrain, rect);
}

void TerrainTileIterInit(BlockGridIter* iter, const ITerrain::CTerrain* terrain,
                         const MsGridRect& rect) {
  ITerrain::TerrainMapTileIterInit(iter, terrain, rect);
}

// Hands out the texture manager's own array, not a copy, so the pointer is good only until
// m_tileColors is resized or freed.
const uint16_t* TerrainGetTileColors(const ITerrain::CTerrain* terrain, unsigned* count) {
  ASSERTMSG(terrain, "terrain");
  *count = terrain->texMgr.m_tileColors.Count();
  return terrain->texMgr.m_tileColors.Data();
}
