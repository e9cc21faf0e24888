// The terrain of a map: a grid of altitude samples 96 world units apart over
// the map rectangle, in chunks of 32 x 32 samples. So far the record, its
// height and tile grids, its chunk grid and the map file's entries (create,
// import, expand, destroy).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/math.h"
#include "base/rtl/random.h"
#include "base/rtl/types.h"
#include "engine/map/services/msgriditer.h"
#include "engine/map/terrain/trnchunk.h"
#include "engine/map/terrain/trntask.h"
#include "engine/map/terrain/trntileset.h"

struct HandleRec;

struct MsProgress;
struct MapBloatState;

namespace ITerrain {

constexpr int32_t TERRAIN_TYPE_CLIENT = 0;
constexpr unsigned CHUNK_SIZE = 32;
constexpr unsigned CHUNK_SIZE_LOG2 = 5;
constexpr float XY_DIST = 96.0f;
constexpr unsigned TERRAIN_MAX_DIMS = 4096;
// The colour of a tile without texture colours (RGB 565 grey).
constexpr uint16_t TERRAIN_DEFAULT_TILE_COLOR = 0x8410;

// A grid of (dims.x + 1) x (dims.y + 1) cells stored in 32 x 32 tiles: a table
// of (tx + 1) x (ty + 1) tile pointers gives the tile of sample (x, y), and the
// cell lies at ((y & 31) << 5) | (x & 31) from it. The right and bottom fringes
// (x = dims.x, y = dims.y) share blocks of 32 x 32 cells: tile row r's right
// fringe is column r % 32 of a block, bottom-fringe tile column c the run
// c % 32 of a block.
template <class T>
class CTiledGrid {
 public:
  CTiledGrid() = default;
  ~CTiledGrid() { Free(); }
  CTiledGrid(const CTiledGrid&) = delete;
  CTiledGrid& operator=(const CTiledGrid&) = delete;

  void Init(unsigned dimsX, unsigned dimsY, T fill) {
    Free();
    m_tx = dimsX >> CHUNK_SIZE_LOG2;
    m_ty = dimsY >> CHUNK_SIZE_LOG2;
    const unsigned inner = m_tx * m_ty;
    const unsigned rightBlocks = (m_ty + 31) / 32;
    const unsigned bottomBlocks = (m_tx + 1 + 31) / 32;
    const size_t cells = size_t(inner + rightBlocks + bottomBlocks) * kTileCells;
    // Zeroed by the allocator (fresh pages of a large block are not touched
    // until used); any other fill is written.
    static_assert(std::is_trivially_copyable_v<T>);
    m_cells = static_cast<T*>(std::calloc(cells, sizeof(T)));
    ASSERTMSG(m_cells, "Out of memory");
    if (fill != T()) std::fill_n(m_cells, cells, fill);
    m_tiles = new T*[size_t(m_tx + 1) * (m_ty + 1)];
    T* right = m_cells + size_t(inner) * kTileCells;
    T* bottom = right + size_t(rightBlocks) * kTileCells;
    for (unsigned r = 0; r <= m_ty; ++r) {
      for (unsigned c = 0; c <= m_tx; ++c) {
        T*& tile = m_tiles[size_t(r) * (m_tx + 1) + c];
        if (r == m_ty)
          tile = bottom + size_t(c / 32) * kTileCells + (c % 32) * 32;
        else if (c == m_tx)
          tile = right + size_t(r / 32) * kTileCells + (r % 32);
        else
          tile = m_cells + (size_t(r) * m_tx + c) * kTileCells;
      }
    }
  }
  void Free() {
    std::free(m_cells);
    delete[] m_tiles;
    m_cells = nullptr;
    m_tiles = nullptr;
    m_tx = m_ty = 0;
  }
  // Sample (x, y), 0 <= x <= dims.x, 0 <= y <= dims.y.
  T& At(unsigned x, unsigned y) {
    return m_tiles[size_t(y >> CHUNK_SIZE_LOG2) * (m_tx + 1) + (x >> CHUNK_SIZE_LOG2)]
                  [((y & 31) << 5) | (x & 31)];
  }
  const T& At(unsigned x, unsigned y) const {
    return m_tiles[size_t(y >> CHUNK_SIZE_LOG2) * (m_tx + 1) + (x >> CHUNK_SIZE_LOG2)]
                  [((y & 31) << 5) | (x & 31)];
  }
  // The 32 x 32 cells of tile (tx, ty) (fringe tiles: see above).
  T* Tile(unsigned tx, unsigned ty) const { return m_tiles[size_t(ty) * (m_tx + 1) + tx]; }
  T* const* Tiles() const { return m_tiles; }
  uint32_t TilesPerRow() const { return m_tx + 1; }
  uint32_t TileCount() const { return (m_tx + 1) * (m_ty + 1); }

 private:
  static constexpr size_t kTileCells = 32 * 32;
  T* m_cells = nullptr;
  T** m_tiles = nullptr;
  unsigned m_tx = 0, m_ty = 0;
};

// The lowest and highest height of a chunk's 33 x 33 samples.
struct TerrainHeightRange {
  float minHeight, maxHeight;
};

// What the altitude query finds under a disc that covers a whole chunk: the
// lowest z of its cells' triangles and the sum of their normals; `filled` 0
// until a disc first asks, and again once the chunk's heights change.
struct TerrainChunkDisc {
  float lowest;
  Vec3 normalSum;
  uint32_t filled;
};

// A chunk's shadow record: its coded image is `length` bytes at `offset` in
// the store's data (an offset, so the data may grow), its dark-tile mask the
// chunk's 128 bytes of `masks`.
struct ShadowRecord {
  uint32_t length;
  uint32_t offset;
};
constexpr unsigned SHADOW_MASK_BYTES = 128;

// The per-chunk shadow images of a terrain, row-major by chunk.
struct CShadowStore {
  uint32_t chunkDims[2] = {};
  TArray<ShadowRecord> records;
  TArray<uint8_t> masks;  // SHADOW_MASK_BYTES per chunk
  TArray<uint8_t> data{256};
};

// The expanded sample data: the height, tile and intensity grids, the height
// range of each chunk, the tile tables, the shadow store and the tile
// variation map (two bits per sample, four samples per byte, first in the low
// bits, rows of dims.x / 4 bytes).
struct CTerrainMap {
  uint32_t dims[2] = {};
  CTiledGrid<float> heights;
  TArray<TerrainHeightRange> ranges;  // chunkDims.x x chunkDims.y, row-major
  // The altitude query's answers for discs covering a chunk, laid out like
  // ranges: empty until the first such disc, then filled chunk by chunk by
  // the query itself (hence mutable); updating a chunk's range unfills it.
  mutable TArray<TerrainChunkDisc> chunkDiscs;
  CTiledGrid<uint8_t> tiles;
  TArray<uint32_t> tileValues;
  TArray<uint8_t> tileBytes;  // one per tile: its length is the tile count
  CTiledGrid<uint8_t> intensity;
  CShadowStore shadows;
  TArray<uint8_t> variation;
  bool showBorders = false;

  unsigned GetTileCount() const { return tileBytes.Count(); }
};

// The texture compositor: the lighting and display values, the overlay and
// blank textures, the tile colours, the work buffers of the chunk being
// textured and the material states (trntexmgr.h). One per terrain, never
// copied.
struct CTexMgr {
  uint32_t m_displayMode = 0;  // 0..4; 1: one terrain-wide texture
  uint32_t m_overbright = 0;
  HandleRec* m_overlayTexture = nullptr;  // shown in display mode 1
  HandleRec* m_blankTexture = nullptr;    // 4 x 4 of colour 0 (interactive only)
  int32_t m_texQuality = -1;
  float m_ambient = 0.55f;
  float m_diffuse = 0.7f;
  uint32_t m_shadowColor = 0;  // RGB565 in both 16-bit halves
  float m_lightElevation = 0.6981317f;
  Vec3 m_lightDir = {0.76604444f, 0.0f, 0.64278764f};
  TArray<uint16_t> m_tileColors;  // RGB 565 average colour per tile id
  CTileSet m_tileSet;
  CRandom m_random;  // the variant sequence of the chunk being textured
  uint32_t m_cornerCoord[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};  // chunk of m_cornerOrder, or none
  // Per tile of that chunk, row-major: its four corners (0 top left, 1 top
  // right, 2 bottom left, 3 bottom right) in drawing order, two bits each,
  // the first drawn in the low bits.
  uint8_t m_cornerOrder[CHUNK_SIZE * CHUNK_SIZE] = {};
  // The chunk's shadow bitmap: SHADOW_SIDE rows of SHADOW_STRIDE bytes, one
  // bit per level-0 light texel with an 8-bit border.
  uint8_t m_shadowBits[272 * 34] = {};
  uint8_t* m_lightBuffer = nullptr;  // 256 x 256 light values (interactive only)
  void** m_lightMap = nullptr;       // DXT5 light map being built (image block)
  void** m_loResBuffer = nullptr;    // DXT1 low-resolution colour image being built
  bool m_layerOverflowLogged = false;  // a tile with more than three layers was logged
  // Validation states of the level-0 program, level-0 pass and low-level
  // program materials: bit 0 validate at the next build, bit 1 validated.
  uint32_t m_programState = 1;
  uint32_t m_passState = 1;
  uint32_t m_loProgramState = 1;
  float m_shinyNScale = 1.0f;
  float m_shinyHeight = 0.0f;
  HandleRec* m_shinyTexture = nullptr;
  float m_shinyScale = 0.0f;
  float m_shinyStrength = 0.0f;  // 0: no shiny material

  CTexMgr() = default;
  CTexMgr(const CTexMgr&) = delete;
  CTexMgr& operator=(const CTexMgr&) = delete;
};

// Position, normal and one texture coordinate set: the plain chunk's vertex.
struct TerrainGridVertex {
  float pos[3];
  float normal[3];
  float uv[2];
};
static_assert(sizeof(TerrainGridVertex) == 32);
// Position, normal and four texture coordinate sets (three atlas layers, then
// the light map): the full-detail vertex.
struct TerrainDetailVertex {
  float pos[3];
  float normal[3];
  float uv[4][2];
};
static_assert(sizeof(TerrainDetailVertex) == 56);
constexpr unsigned CHUNK_GRID_VERTICES = 33 * 33;
constexpr unsigned CHUNK_DETAIL_VERTICES = 4096;

struct UpdateEdge {
  uint32_t x, y, direction;  // a chunk and one of its edges (DIR_LEFT..DIR_DOWN)
};

// The update state: the batch being installed, the budgets, the decimation
// pass's lists and cursors, the staged vertices.
struct CUpdateMgr {
  uint32_t lastKey = 0;  // key of the batch last installed (0xFFFFFFFF: ran empty)
  uint32_t window[4] = {};  // x0, y0, x1, y1 in chunks, x1 and y1 exclusive
  uint32_t generation = 0;  // key of newly queued tasks
  uint32_t boost = 3;       // thousands of units
  uint32_t budget = 3;      // thousands of units
  int32_t vertexGridCoord[2] = {-1, -1};
  float eye[3] = {-50000.0f, 50000.0f, 0.0f};
  float target[3] = {};
  int32_t windowCentre[2] = {INT32_MIN, INT32_MIN};
  int32_t cameraCell[2] = {INT32_MIN, INT32_MIN};
  uint32_t flags = 0;
  uint32_t modelCursor = 0, edgeCursor = 0, decimateCursor = 0;
  TArray<TaskCoord> installList{32};
  TArray<TaskCoord> modelList{32};
  TArray<UpdateEdge> edgeList{21};
  TArray<TaskCoord> decimateList{32};
  TerrainGridVertex vertexGrid[CHUNK_GRID_VERTICES] = {};
  TerrainDetailVertex* pendingVertices = nullptr;  // MemAlloc block of 4096
  uint32_t viewRadius = 8;  // chunks
};
constexpr uint32_t UPDATE_FLAG_NEAR_DETAIL = 0x1;
constexpr uint32_t UPDATE_FLAG_PAUSED = 0x2;
constexpr uint32_t UPDATE_FLAG_LOD_PENDING = 0x4;
constexpr uint32_t UPDATE_FLAG_HOLD_BOOST = 0x8;

struct CTerrain {
  int32_t type = TERRAIN_TYPE_CLIENT;
  uint32_t dims[2] = {};       // samples per axis
  uint32_t chunkDims[2] = {};  // dims / 32
  uint32_t mapFlags = 0;
  float mapRect[4] = {};
  CTerrainMap mapMgr;
  CChunkMgr chunkMgr;
  CTaskMgr taskMgr;
  CTexMgr texMgr;
  CUpdateMgr updateMgr;
};

// Iterators over the sample rectangle `rect` of the height and tile grids
// (x1 <= dims.x + 1, y1 <= dims.y + 1).
inline void TerrainMapCheckIterRect(const CTerrain* terrain, const MsGridRect& rect) {
  ASSERTMSG(terrain, "terrain");
  ASSERTMSG(rect.x1 <= terrain->dims[0] + 1, "rect.x1 <= terrain->dims.x + 1");
  ASSERTMSG(rect.y1 <= terrain->dims[1] + 1, "rect.y1 <= terrain->dims.y + 1");
}
inline void TerrainMapHeightIterInit(ChunkGridIter* iter, const CTerrain* terrain,
                                     const MsGridRect& rect) {
  TerrainMapCheckIterRect(terrain, rect);
  const CTiledGrid<float>& grid = terrain->mapMgr.heights;
  MsGridIterInit(iter, grid.Tiles(), grid.TilesPerRow(), grid.TileCount(), rect);
}
inline void TerrainMapTileIterInit(BlockGridIter* iter, const CTerrain* terrain,
                                   const MsGridRect& rect) {
  TerrainMapCheckIterRect(terrain, rect);
  const CTiledGrid<uint8_t>& grid = terrain->mapMgr.tiles;
  iter->width = rect.x1;
  MsGridIterInit(iter, grid.Tiles(), grid.TilesPerRow(), grid.TileCount(), rect);
}

}  // namespace ITerrain

// An empty terrain for the map rectangle: every height -100, tile index 0, one
// tile of value 0.
ITerrain::CTerrain* TerrainCreate(const float mapRect[4], uint32_t mapFlags);
// The terrain of a Bloated terrain payload and its file names (null on failure).
ITerrain::CTerrain* TerrainCreateFromData(const float mapRect[4], uint32_t mapFlags, unsigned bytes,
                                          const void* data, const wchar* fileNames,
                                          MsProgress* progress);
// As TerrainCreateFromData for an expansion: the same import without the
// names, so no tile file is opened and no shared state is touched.
ITerrain::CTerrain* TerrainCreateForExpansion(const float mapRect[4], uint32_t mapFlags,
                                              unsigned bytes, const void* data,
                                              MsProgress* progress);
// Appends the Bloated terrain payload of a Stripped one; nothing appended with
// true: the payload is taken over as it is.
bool TerrainBloat(MapBloatState* state, unsigned bytes, const void* data, MsProgress* progress,
                  TArray<uint8_t>* dst);
void TerrainDestroy(ITerrain::CTerrain* terrain);

// Iterators over a sample rectangle of the height grid and the tile grid
// (rect.x1 <= dims.x + 1, rect.y1 <= dims.y + 1); step them with
// TileGridIterNext.
void TerrainHeightIterInit(ChunkGridIter* iter, const ITerrain::CTerrain* terrain,
                           const MsGridRect& rect);
void TerrainTileIterInit(BlockGridIter* iter, const ITerrain::CTerrain* terrain,
                         const MsGridRect& rect);
// The RGB 565 colour of each tile index; *count receives their number.
const uint16_t* TerrainGetTileColors(const ITerrain::CTerrain* terrain, unsigned* count);

// The terrain queries the zone population makes. Points may lie anywhere:
// off the map, or not numbers, they find nothing (the normal queries answer
// the nearest edge cell's normal, or up).
struct MathCircle;
struct Vec2;
struct Vec3;
// The highest ground (the smallest z) of the full-resolution surface under the
// disc (radius below 1 taken as 1; past the map, an infinite one too, as the
// radius that covers the whole map) and, when outNormal is given, the mean
// normal of its triangles there; false with 0 when none is found. With map
// flag 0x1 ground below z = 0 answers 0 facing up.
bool TerrainQueryAltitude(const ITerrain::CTerrain* terrain, const MathCircle& disc,
                          float* outAltitude, Vec3* outNormal);
// The surface normal of the cell under the point (z grows downward: up is
// (0, 0, -1)); off the map, the nearest edge cell's.
void TerrainQueryNormalPoint(const ITerrain::CTerrain* terrain, const Vec2& point, Vec3* normal);
// Whether the ground at the point receives no light at all (its chunk's light
// map reads 255); false off the map or without a light map.
bool TerrainIsPointUnlit(const ITerrain::CTerrain* terrain, const Vec2& point);
// The value of each tile index; *count receives their number.
const uint32_t* TerrainGetTileValues(const ITerrain::CTerrain* terrain, unsigned* count);
// The lighting texture of the chunk holding the sample (x, y): a duplicate
// handle of the chunk's light map (the caller closes it), null when the chunk
// does not exist or has none; *level (when given) receives the chunk's built
// texture level, 0 without a chunk.
HandleRec* TerrainGetChunkLightMap(const ITerrain::CTerrain* terrain, uint32_t x, uint32_t y,
                                   int32_t* level);

// --- the terrain calls of the map's queries, overlays and frame
struct HandleRec;
// The ray start + t * vector enters the full-resolution ground from above at
// t < min(*distance, 40000) (t in units of the vector's length): *distance =
// t and true.
bool TerrainQueryRay(const ITerrain::CTerrain* terrain, const Vec3& start, const Vec3& vector,
                     float* distance);
// Appends the profile of the ground line a..b over the displayed triangles
// (its start at the ground's altitude, each crossing of a triangle edge, its
// end); a line off the map, or a profile of fewer than two points, gives the
// two end points at z 0.
void TerrainQueryLineVertices(const ITerrain::CTerrain* terrain, const Vec3& a, const Vec3& b,
                              TArray<Vec3>* out);
// The segment a..b meets the surface: *fraction receives where (0..1).
bool TerrainQuerySegment(const ITerrain::CTerrain* terrain, const Vec3& a, const Vec3& b,
                         float* fraction);
// The sample nearest to the point (origin min x, max y, 96 units a cell);
// false more than half a cell off the terrain.
bool TerrainGetSampleAt(const ITerrain::CTerrain* terrain, const Vec2& point, uint32_t* x,
                        uint32_t* y);
// The weighted average upward normal under the circle (radius below 96: the
// normal under its centre; wholly off the map: (0, 0, -1)).
void TerrainQueryNormalArea(const ITerrain::CTerrain* terrain, const MathCircle& circle,
                            Vec3* normal);
// 0: the normal textures; 1: the overlay texture over the whole terrain.
void TerrainSetDisplayMode(ITerrain::CTerrain* terrain, uint32_t mode);
// The texture of display mode 1 (duplicated; null releases it).
void TerrainSetOverlayTexture(ITerrain::CTerrain* terrain, HandleRec* texture);
// The position-only geoset of the ground under a circle or a quad (four
// corners in order) into *geoset (closed and replaced when it changes, null
// without ground); *checksum tells the geometry apart. Returns whether the
// geoset changed.
uint32_t TerrainQueryGeoCircle(const ITerrain::CTerrain* terrain, const MathCircle& circle,
                               HandleRec** geoset, uint32_t* checksum);
uint32_t TerrainQueryGeoQuad(const ITerrain::CTerrain* terrain, const Vec2 corners[4],
                             HandleRec** geoset, uint32_t* checksum);
// The sun and ambient light of the terrain's lighting constants.
void TerrainSetLightConstants(ITerrain::CTerrain* terrain, const uint8_t sun[3],
                              float sunIntensity, const uint8_t ambient[3], float ambientIntensity,
                              const Vec3& sunDirection);
// The two constants themselves ("lightAmbient", "lightDiffusePlusAmbient"),
// which the terrain's programs read; TerrainSetLightConstants and the map
// tests' fake of it set them through this.
void TerrainSetLightValues(const uint8_t sun[3], float sunIntensity, const uint8_t ambient[3],
                           float ambientIntensity, const Vec3& sunDirection);
// Element 0: a chunk (3072 x 3072); 1: a sample cell (96 x 96).
void TerrainGetElementSize(const ITerrain::CTerrain* terrain, uint32_t element, Vec2* size);
// The sample rectangle (x1, y1 exclusive) under a world rectangle {x0, y0,
// x1, y1}: its centre snapped to the 96-unit lattice, clipped to the map,
// with alignment (a power of two) above 1 its corners rounded out to
// multiples of it (x1 and y1 then at most dims). *outCentre (optional): the
// snapped centre's sample; *outSize (optional): the snapped rectangle's
// samples per axis. False, with an empty rectangle, when nothing of it lies
// on the map.
bool TerrainWorldRectToVertexRect(const ITerrain::CTerrain* terrain, const float worldRect[4],
                                  uint32_t alignment, MsGridRect* vertexRect, uint32_t outCentre[2],
                                  uint32_t outSize[2]);
// {0, 0, dims.x + 1, dims.y + 1}: every sample, the extra column and row too.
void TerrainGetVertexBounds(const ITerrain::CTerrain* terrain, MsGridRect* out);
