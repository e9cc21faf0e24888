// The map visibility grid (see mapvis.h): the camera-centred height window,
// the rays cast over it, and the bit levels the map's parts cull against.
#include "engine/map/mapvis.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "engine/gr/grcull.h"
#include "engine/gr/grdevice.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapparts.h"
#include "engine/map/mapservices.h"
#include "engine/map/mapvis_internal.h"
#include "engine/services/partition.h"

namespace mapvis {

// --- sizes
static_assert(MAP_CX_DWORDS == 13);
static_assert(MAP_VIS_TILES_PER_BIT_XY == 2 && MAP_VIS_MIP_LEVELS == 5);
constexpr uint32_t LevelRows(uint32_t level) { return MAP_CY >> level; }
constexpr uint32_t LevelCols(uint32_t level) { return MAP_CX >> level; }
constexpr uint32_t LevelRowWords(uint32_t level) { return (LevelCols(level) + 31) >> 5; }
constexpr uint32_t LevelWords(uint32_t level) { return LevelRows(level) * LevelRowWords(level); }
static_assert(LevelWords(0) == 5200 && LevelWords(1) == 1400 && LevelWords(2) == 400 &&
              LevelWords(3) == 100 && LevelWords(4) == 25);
static_assert((LevelCols(4) << 4) == MAP_CX, "cols << level == MAP_CX");
static_assert((LevelRows(4) << 4) == MAP_CY, "rows << level == MAP_CY");

constexpr int32_t kCameraChunk = 12;  // CAMERA_CHUNK_X, CAMERA_CHUNK_Y
constexpr uint32_t kBlocksPerChunk = MAP_VIS_CHUNK_TILES / MAP_VIS_TILES_PER_BIT_XY;  // 16
constexpr uint32_t kWindowTiles = MAP_VIS_WINDOW_CHUNKS * MAP_VIS_CHUNK_TILES;       // 800
static_assert(kWindowTiles / MAP_VIS_TILES_PER_BIT_XY == MAP_CX);
constexpr uint32_t kCacheSide = 26;
constexpr uint32_t kHeightStride = 416;  // cells per height row (400 used)
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kRing = -kInf;
constexpr float kStartAbove = 50.0f;   // a cast starts this far above the camera
constexpr uint32_t kNearHidden = 10;  // steps within which a hidden cell asks for a second ray
constexpr uint32_t kNoHidden = 0xFFFFFFFFu;

// The bit-pair table: bit k of entry i is bit 2k | bit 2k + 1 of i. Built
// from the table of one byte's four pairs, which keeps the compile-time
// evaluation within every compiler's step limit.
struct PairTable {
  uint8_t t[65536];
};
struct BytePairs {
  uint8_t t[256];
};
constexpr BytePairs MakeBytePairs() {
  BytePairs table{};
  for (uint32_t i = 0; i < 256; ++i)
    table.t[i] = uint8_t(((i & 3) ? 1 : 0) | ((i & 12) ? 2 : 0) | ((i & 48) ? 4 : 0) |
                         ((i & 192) ? 8 : 0));
  return table;
}
constexpr BytePairs kBytePairs = MakeBytePairs();
constexpr PairTable MakePairTable() {
  PairTable table{};
  for (uint32_t i = 0; i < 65536; ++i)
    table.t[i] = uint8_t(kBytePairs.t[i & 255] | kBytePairs.t[i >> 8] << 4);
  return table;
}
constexpr PairTable kPairs = MakePairTable();

struct CacheSlot {
  MapVisCell cells[kBlocksPerChunk * kBlocksPerChunk];
  float top;
  uint32_t valid;
  int32_t chunkX, chunkY;
};

// --- module state
MapVisCell s_heights[MAP_CY][kHeightStride];
CacheSlot s_cache[kCacheSide * kCacheSide];
uint32_t s_ray[2][MAP_CY][MAP_CX_DWORDS];
uint32_t s_level0[2][LevelWords(0)];
uint32_t s_level1[2][LevelWords(1)];
uint32_t s_level2[2][LevelWords(2)];
uint32_t s_level3[2][LevelWords(3)];
uint32_t s_level4[2][LevelWords(4)];
GrCullRowSpan s_spans[MAP_CY];

struct State {
  uint32_t cameraBlock[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  int32_t originTile[2] = {0, 0};
  float originWorld[2] = {0, 0};
  int32_t originColumn = 0;
  uint32_t intersection[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 in tiles
  float lastStart = kInf;
  float highestTop = kInf;
  float heightMargin = MAP_VIS_DEFAULT_HEIGHT_MARGIN;
  float lastWater = 0;
  bool useVisData = true;
  bool wholeSpans = false;
  bool badCameraLogged = false;
};
State s;

uint32_t* Level(uint32_t set, uint32_t level) {
  switch (level) {
    case 0: return s_level0[set];
    case 1: return s_level1[set];
    case 2: return s_level2[set];
    case 3: return s_level3[set];
    default: return s_level4[set];
  }
}

void InvalidateCache() {
  for (CacheSlot& slot : s_cache) slot.valid = 0;
  s.lastStart = kInf;
  s.highestTop = kInf;
}

// --- heights

// The 16 x 16 cells of one terrain chunk from its 33 x 33 samples (clamped to
// z <= 0), folded with the map's visibility data when that is in use.
void ComputeSlot(CacheSlot* slot, const WorldMap* map, uint32_t chunkX, uint32_t chunkY) {
  constexpr uint32_t kSamples = MAP_VIS_CHUNK_TILES + 1;
  float samples[kSamples][kSamples];
  ChunkGridIter it;
  const uint32_t x0 = chunkX * MAP_VIS_CHUNK_TILES, y0 = chunkY * MAP_VIS_CHUNK_TILES;
  uint32_t n = 0;
  for (MapTerrainIterInit(&it, {x0, y0, x0 + kSamples, y0 + kSamples}); it.cell;
       TileGridIterNext(&it), ++n) {
    const float z = *it.cell;
    samples[n / kSamples][n % kSamples] = z < 0 ? z : 0;
  }
  ASSERT(n == kSamples * kSamples);
  for (uint32_t j = 0; j < kBlocksPerChunk; ++j)
    for (uint32_t i = 0; i < kBlocksPerChunk; ++i) {
      float lo = kInf, hi = -kInf;
      for (uint32_t v = 0; v < 3; ++v)
        for (uint32_t u = 0; u < 3; ++u) {
          const float z = samples[2 * j + v][2 * i + u];
          if (z < lo) lo = z;
          if (z > hi) hi = z;
        }
      slot->cells[j * kBlocksPerChunk + i] = {lo - s.heightMargin, hi};
    }
  if (s.useVisData && map->visData) MapVisDataApply(map->visData, chunkX, chunkY, slot->cells);
  // The chunk top covers the stored heights too: the casting stops once a ray
  // passes above every top, which must include what the data raised.
  float top = kInf;
  for (const MapVisCell& cell : slot->cells)
    if (cell.top < top) top = cell.top;
  slot->top = top;
  slot->valid = 1;
  slot->chunkX = int32_t(chunkX);
  slot->chunkY = int32_t(chunkY);
}

void BuildHeights(const WorldMap* map) {
  const uint32_t* r = s.intersection;
  ASSERTMSG(!(r[0] % MAP_VIS_CHUNK_TILES), "!(s_intersection.x0 % MAP_CHUNK_SIZE)");
  ASSERTMSG(!(r[1] % MAP_VIS_CHUNK_TILES), "!(s_intersection.y0 % MAP_CHUNK_SIZE)");
  ASSERTMSG(!(r[2] % MAP_VIS_CHUNK_TILES), "!(s_intersection.x1 % MAP_CHUNK_SIZE)");
  ASSERTMSG(!(r[3] % MAP_VIS_CHUNK_TILES), "!(s_intersection.y1 % MAP_CHUNK_SIZE)");
  ASSERTMSG(!((r[2] - r[0]) % MAP_VIS_CHUNK_TILES), "!(s_intersection.Width() % MAP_CHUNK_SIZE)");
  ASSERTMSG(!((r[3] - r[1]) % MAP_VIS_CHUNK_TILES), "!(s_intersection.Height() % MAP_CHUNK_SIZE)");
  s.highestTop = kInf;
  for (uint32_t cy = r[1] / MAP_VIS_CHUNK_TILES; cy < r[3] / MAP_VIS_CHUNK_TILES; ++cy)
    for (uint32_t cx = r[0] / MAP_VIS_CHUNK_TILES; cx < r[2] / MAP_VIS_CHUNK_TILES; ++cx) {
      CacheSlot& slot = s_cache[(cx % kCacheSide) + kCacheSide * (cy % kCacheSide)];
      if (!slot.valid || slot.chunkX != int32_t(cx) || slot.chunkY != int32_t(cy))
        ComputeSlot(&slot, map, cx, cy);
      const uint32_t row = (int32_t(cy * MAP_VIS_CHUNK_TILES) - s.originTile[1]) / 2;
      const uint32_t col = (int32_t(cx * MAP_VIS_CHUNK_TILES) - s.originTile[0]) / 2;
      for (uint32_t j = 0; j < kBlocksPerChunk; ++j)
        memcpy(&s_heights[row + j][col], &slot.cells[j * kBlocksPerChunk],
               kBlocksPerChunk * sizeof(MapVisCell));
      if (slot.top < s.highestTop) s.highestTop = slot.top;
    }
  // Cells of the window outside the map are walls, the outermost ring -inf.
  const int32_t in0 = (int32_t(r[0]) - s.originTile[0]) / 2, in1 = (int32_t(r[2]) - s.originTile[0]) / 2;
  const int32_t jn0 = (int32_t(r[1]) - s.originTile[1]) / 2, jn1 = (int32_t(r[3]) - s.originTile[1]) / 2;
  for (int32_t j = 1; j < int32_t(MAP_CY) - 1; ++j)
    for (int32_t i = 1; i < int32_t(MAP_CX) - 1; ++i)
      if (j < jn0 || j >= jn1 || i < in0 || i >= in1) s_heights[j][i] = {MAP_VIS_WALL, MAP_VIS_WALL};
  for (uint32_t i = 0; i < MAP_CX; ++i) {
    s_heights[0][i] = {kRing, kRing};
    s_heights[MAP_CY - 1][i] = {kRing, kRing};
  }
  for (uint32_t j = 0; j < MAP_CY; ++j) {
    s_heights[j][0] = {kRing, kRing};
    s_heights[j][MAP_CX - 1] = {kRing, kRing};
  }
}

// --- rays

inline void Mark(uint32_t set, int32_t x, int32_t y) {
  s_ray[set][y][uint32_t(x) >> 5] |= 1u << (uint32_t(x) & 31);
}
inline int32_t Clamp(int32_t v) { return v < 0 ? 0 : v > int32_t(MAP_CX) - 1 ? int32_t(MAP_CX) - 1 : v; }

// One ray between two corner points of the cell grid from height h0 (see
// the header of MapVisCastRays). Returns the step count of the nearest cell
// that lay wholly below the line (kNoHidden when none).
struct Ray {
  float h0, stop, waterZ;
  float v, slope;
  uint32_t n;
  uint32_t nearestHidden;
  bool dipped;
  // Tests one cell; false ends the ray.
  bool Test(int32_t x, int32_t y) {
    const MapVisCell& cell = s_heights[y][x];
    if (v > cell.top) {
      if (v > cell.bottom) v = cell.bottom;
      if (v <= stop) return false;
      ASSERTMSG(n, "steps");
      slope = (v - h0) / float(n);
      Mark(0, x, y);
      if (v >= waterZ) dipped = true;
      if (dipped) Mark(1, x, y);
    } else if (n < nearestHidden) {
      nearestHidden = n;
    }
    return true;
  }
};

// The march of one ray along its major axis (x when kXMajor), stepping the
// minor axis Bresenham-wise; last receives the last cell tested.
template <bool kXMajor>
void March(Ray* ray, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t major, int32_t minor,
           int32_t ox, int32_t oy, int32_t mx, int32_t my, int32_t last[2]) {
  int32_t e = 0;
  int32_t cx = 0, cy = 0;
  // The target is a border corner, whose cells are the ring: every ray of
  // finite heights ends there. The cap ends one whose heights are not numbers.
  for (int32_t step = 0; step <= major + 1; ++step) {
    if (kXMajor)
      x += sx;
    else
      y += sy;
    cx = Clamp(x + ox);
    cy = Clamp(y + oy);
    ray->v = ray->v + ray->slope;
    if (ray->v <= ray->stop) break;
    ++ray->n;
    if (!ray->Test(cx, cy)) break;
    e += minor;
    if (e >= major) {
      if (kXMajor)
        y += sy;
      else
        x += sx;
      e -= major;
      cx = Clamp(x + mx);
      cy = Clamp(y + my);
      if (!ray->Test(cx, cy)) break;
    }
  }
  last[0] = cx;
  last[1] = cy;
}

uint32_t CastRay(int32_t x, int32_t y, int32_t tx, int32_t ty, float h0, float stop, float waterZ) {
  const int32_t dx = tx - x, dy = ty - y;
  const int32_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  const int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const bool xMajor = adx >= ady;
  int32_t ox, oy, mx, my;
  if (sx > 0 && sy >= 0) {
    ox = xMajor ? -1 : 0;
    oy = xMajor ? 0 : -1;
    mx = -1;
    my = 0;
  } else if (sy > 0 && sx <= 0) {
    ox = xMajor ? 0 : -1;
    oy = xMajor ? 0 : -1;
    mx = -1;
    my = -1;
  } else if (sx < 0 && sy <= 0) {
    ox = xMajor ? 0 : -1;
    oy = xMajor ? -1 : 0;
    mx = 0;
    my = -1;
  } else {
    ASSERTMSG(sy < 0, "dirSign.y < 0");
    ASSERTMSG(sx >= 0, "dirSign.x >= 0");
    ox = xMajor ? -1 : 0;
    oy = xMajor ? -1 : 0;
    mx = 0;
    my = 0;
  }
  Ray ray{h0, stop, waterZ, h0, kInf, 0, kNoHidden, false};
  int32_t last[2];
  if (xMajor)
    March<true>(&ray, x, y, sx, sy, adx, ady, ox, oy, mx, my, last);
  else
    March<false>(&ray, x, y, sx, sy, ady, adx, ox, oy, mx, my, last);
  const int32_t cx = last[0], cy = last[1];
  // A ray descending into the map's edge marks the edge in the reflection.
  if (ray.v == MAP_VIS_WALL && ray.slope > 0) Mark(1, cx, cy);
  return ray.nearestHidden;
}

void CastRays(uint32_t camX, uint32_t camY, float waterZ) {
  memset(s_ray, 0, sizeof(s_ray));
  const float stop = s.lastStart < s.highestTop - 1 ? s.lastStart : s.highestTop - 1;
  const int32_t cxs = int32_t(camX), cys = int32_t(camY);
  constexpr int32_t kLast = int32_t(MAP_CX) - 1;
  bool previousNear = false;
  // The border from (399, camY) down the right column, left along the
  // bottom row, up the left column, right along the top row and down the
  // right column to the row before the camera's.
  int32_t x = kLast, y = cys;
  const uint32_t total = 4 * uint32_t(kLast);
  for (uint32_t k = 0; k < total; ++k) {
    const int32_t a = (cxs < x || (x == cxs && y < cys)) ? 1 : 0;
    const int32_t b = (y < cys || (y == cys && x < cxs)) ? 1 : 0;
    const uint32_t hidden =
        CastRay(cxs + 1 - b, cys + 1 - a, x + b, y + a, s.lastStart, stop, waterZ);
    const bool near = hidden < kNearHidden;
    if (near || previousNear) CastRay(cxs + b, cys + a, x + 1 - b, y + 1 - a, s.lastStart, stop, waterZ);
    previousNear = near;
    // The next border cell.
    if (x == kLast && y < kLast && y >= cys) {
      ++y;
    } else if (y == kLast && x > 0) {
      ASSERTMSG(y == int32_t(MAP_CY) - 1, "occluder.y == MAP_CY - 1");
      --x;
    } else if (x == 0 && y > 0) {
      --y;
    } else if (y == 0 && x < kLast) {
      ++x;
    } else {
      ++y;  // down the right column toward the camera row
    }
  }
}

// --- levels

void BuildLevel0(uint32_t set) {
  uint32_t* dest = s_level0[set];
  for (uint32_t y = 0; y < MAP_CY; ++y) {
    ASSERTMSG(uint32_t(dest - s_level0[set]) == y * MAP_CX_DWORDS,
              "(unsigned)(dest - s_level[visType][0].Ptr()) == y * MAP_CX_DWORDS");
    int32_t x0 = 0, x1 = int32_t(MAP_CX);
    if (!s.wholeSpans) {
      const GrCullRowSpan& span = s_spans[MAP_CY - 1 - y];
      x0 = span.x0 - s.originColumn;
      if (x0 < 0) x0 = 0;
      x1 = span.x1 - s.originColumn;
      if (span.x1 > s.originColumn + int32_t(MAP_CX)) x1 = int32_t(MAP_CX);
    }
    for (uint32_t w = 0; w < MAP_CX_DWORDS; ++w) {
      const int32_t lo = int32_t(w * 32);
      uint32_t mask = 0;
      if (x0 < x1 && x1 > lo && x0 < lo + 32) {
        const int32_t from = x0 > lo ? x0 - lo : 0;
        const int32_t to = x1 < lo + 32 ? x1 - lo : 32;  // exclusive
        mask = (to == 32 ? ~0u : (1u << to) - 1) & ~((1u << from) - 1);
      }
      *dest++ = s_ray[set][y][w] & mask;
    }
  }
  ASSERTMSG(dest == s_level0[set] + LevelWords(0), "dest == s_level[visType][0].Term()");
}

// Level `level` from the level below: each 2 x 2 block ORed, 16 bits at a time.
void BuildLevel(uint32_t set, uint32_t level) {
  const uint32_t srcWords = LevelRowWords(level - 1);
  const uint32_t* src = Level(set, level - 1);
  uint32_t* target = Level(set, level);
  for (uint32_t row = 0; row < LevelRows(level); ++row) {
    const uint32_t* r1 = src + 2 * row * srcWords;
    const uint32_t* r2 = r1 + srcWords;
    uint32_t k = 0;
    for (; k + 1 < srcWords; k += 2) {
      const uint32_t a1 = r1[k], a2 = r2[k], b1 = r1[k + 1], b2 = r2[k + 1];
      const uint32_t lo = uint32_t(kPairs.t[a2 >> 16] | kPairs.t[a1 >> 16]) << 8 |
                          kPairs.t[a2 & 0xFFFF] | kPairs.t[a1 & 0xFFFF];
      const uint32_t hi = uint32_t(kPairs.t[b2 >> 16] | kPairs.t[b1 >> 16]) << 8 |
                          kPairs.t[b2 & 0xFFFF] | kPairs.t[b1 & 0xFFFF];
      *target++ = lo | hi << 16;
    }
    if (k < srcWords) {  // an odd count: the last value and a zero one
      const uint32_t a1 = r1[k], a2 = r2[k];
      *target++ = uint32_t(kPairs.t[a2 >> 16] | kPairs.t[a1 >> 16]) << 8 | kPairs.t[a2 & 0xFFFF] |
                  kPairs.t[a1 & 0xFFFF];
    }
  }
  ASSERTMSG(target == Level(set, level) + LevelWords(level),
            "target == (word *)s_level[visType][level].Term()");
}

void BuildLevels() {
  for (uint32_t set = 0; set < 2; ++set) {
    BuildLevel0(set);
    for (uint32_t level = 1; level < MAP_VIS_MIP_LEVELS; ++level) BuildLevel(set, level);
  }
}

}  // namespace mapvis

using namespace mapvis;

uint32_t* MapVisGetLevelData(uint32_t set, uint32_t level, uint32_t** endOut) {
  ASSERT(set < 2 && level < MAP_VIS_MIP_LEVELS);
  uint32_t* first = Level(set, level);
  if (endOut) *endOut = first + LevelWords(level);
  return first;
}

void MapVisSetHeightMargin(float margin) { s.heightMargin = margin; }

void MapVisReset() {
  InvalidateCache();
  s.heightMargin = MAP_VIS_DEFAULT_HEIGHT_MARGIN;
}

void MapVisSetUseVisData(bool use) {
  s.useVisData = use;
  InvalidateCache();
}
bool MapVisGetUseVisData() { return s.useVisData; }

void MapVisSetAllVisible() {
  for (uint32_t set = 0; set < 2; ++set)
    for (uint32_t level = 0; level < MAP_VIS_MIP_LEVELS; ++level)
      memset(Level(set, level), 0xFF, LevelWords(level) * sizeof(uint32_t));
}

void MapVisUpdate(float cameraX, float cameraY, float cameraZ, float waterZ, bool* changed,
                  bool* reflectVisible) {
  *changed = false;
  WorldMap* map = MapGetCurrent();
  ASSERTMSG(map, "map");
  if (!std::isfinite(cameraX) || !std::isfinite(cameraY) || !std::isfinite(cameraZ)) {
    // Nothing sound can be cast from there: keep the last result.
    if (!s.badCameraLogged)
      LogMsgA(2, "Map visibility: camera (%f, %f, %f) is not a point; the view is kept", cameraX,
              cameraY, cameraZ);
    s.badCameraLogged = true;
    *reflectVisible = false;
    for (uint32_t w = 0; w < LevelWords(4); ++w) *reflectVisible |= s_level4[1][w] != 0;
    return;
  }
  // 1. The camera's tile.
  float rect[4];
  MapGetRect(rect);
  const float x = cameraX < rect[0] ? rect[0] : cameraX > rect[2] ? rect[2] : cameraX;
  const float y = cameraY < rect[1] ? rect[1] : cameraY > rect[3] ? rect[3] : cameraY;
  const uint32_t tile[2] = {MathFloorUnsigned((x - rect[0]) / MAP_VIS_TILE_SIZE),
                            MathFloorUnsigned((rect[3] - y) / MAP_VIS_TILE_SIZE)};
  // 2. The window's origin and its intersection with the map.
  int32_t origin[2];
  for (uint32_t axis = 0; axis < 2; ++axis)
    origin[axis] = (int32_t(tile[axis] / MAP_VIS_CHUNK_TILES) - kCameraChunk) * int32_t(MAP_VIS_CHUNK_TILES);
  const uint32_t mapTiles[2] = {MathRoundUnsigned((rect[2] - rect[0]) / MAP_VIS_TILE_SIZE),
                                MathRoundUnsigned((rect[3] - rect[1]) / MAP_VIS_TILE_SIZE)};
  for (uint32_t axis = 0; axis < 2; ++axis) {
    const int64_t end = int64_t(origin[axis]) + kWindowTiles;
    s.intersection[axis] = origin[axis] > 0 ? uint32_t(origin[axis]) : 0;
    s.intersection[axis + 2] = int64_t(mapTiles[axis]) < end ? mapTiles[axis] : uint32_t(end);
  }
  // 3. Heights when the window moved (or were never built).
  if (origin[0] != s.originTile[0] || origin[1] != s.originTile[1] || s.highestTop == kInf) {
    s.originTile[0] = origin[0];
    s.originTile[1] = origin[1];
    s.originWorld[0] = rect[0] + float(origin[0]) * MAP_VIS_TILE_SIZE;
    s.originWorld[1] = rect[3] - float(origin[1]) * MAP_VIS_TILE_SIZE;
    *changed = true;
    BuildHeights(map);
    s.lastStart = kInf;
  }
  // 4. The camera's cell in the window.
  uint32_t block[2];
  for (uint32_t axis = 0; axis < 2; ++axis) {
    const uint32_t d = tile[axis] - uint32_t(s.originTile[axis]);
    block[axis] = d <= 1 ? 1 : d >= kWindowTiles - 2 ? MAP_CX - 2 : d / 2;
  }
  constexpr uint32_t kMin = uint32_t(kCameraChunk) * kBlocksPerChunk;
  ASSERTMSG(block[0] >= kMin, "cameraBlock.x >= CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X");
  ASSERTMSG(block[0] < kMin + kBlocksPerChunk, "cameraBlock.x < (CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X");
  ASSERTMSG(block[1] >= kMin, "cameraBlock.y >= CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y");
  ASSERTMSG(block[1] < kMin + kBlocksPerChunk, "cameraBlock.y < (CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y");
  // 5. Rays on a new cell, a rise of more than 50 units or a new water level.
  if (block[0] != s.cameraBlock[0] || block[1] != s.cameraBlock[1] || cameraZ < s.lastStart ||
      waterZ != s.lastWater) {
    s.cameraBlock[0] = block[0];
    s.cameraBlock[1] = block[1];
    s.lastWater = waterZ;
    s.lastStart = cameraZ - kStartAbove;
    *changed = true;
    CastRays(block[0], block[1], waterZ);
  }
  // 6. The frustum's footprint over 192-unit world cells.
  s.originColumn = MathRound(s.originWorld[0] / MAP_VIS_CELL_SIZE);
  const int32_t originRow = MathRound(s.originWorld[1] / MAP_VIS_CELL_SIZE);
  if (!s.wholeSpans && GrDeviceExists()) {
    GrCullViewToGrid({MAP_VIS_CELL_SIZE, MAP_VIS_CELL_SIZE}, {originRow - int32_t(MAP_CY), originRow},
                     s_spans, nullptr);
  } else if (!s.wholeSpans) {
    // Without a device there is no view: nothing is in the footprint.
    memset(s_spans, 0, sizeof(s_spans));
  }
  // 7. The levels; 8. the reflection.
  BuildLevels();
  bool any = false;
  for (uint32_t w = 0; w < LevelWords(4); ++w) any |= s_level4[1][w] != 0;
  *reflectVisible = any;
}

// --- seams

const MapVisCell* MapVisGetHeightRow(uint32_t row) { return s_heights[row]; }
uint32_t* MapVisGetRayRow(uint32_t set, uint32_t row) { return s_ray[set][row]; }
void MapVisGetCameraCell(uint32_t* x, uint32_t* y) {
  *x = s.cameraBlock[0];
  *y = s.cameraBlock[1];
}
void MapVisSetWholeSpansForTest(bool whole) { s.wholeSpans = whole; }
void MapVisCastRaysForBench() { CastRays(s.cameraBlock[0], s.cameraBlock[1], s.lastWater); }
void MapVisBuildLevelsForBench() { BuildLevels(); }
void MapVisBuildUpperLevelsForBench() {
  for (uint32_t set = 0; set < 2; ++set)
    for (uint32_t level = 1; level < MAP_VIS_MIP_LEVELS; ++level) BuildLevel(set, level);
}

void MapVisGetView(MapVisView* view) {
  for (uint32_t axis = 0; axis < 2; ++axis) {
    view->originTile[axis] = s.originTile[axis];
    view->originWorld[axis] = s.originWorld[axis];
    view->cameraBlock[axis] = s.cameraBlock[axis];
  }
  view->waterZ = s.lastWater;
}
