// The zone map: level rings, prop pools, filling and releasing rectangles,
// recentring on the eye, and the whole-map placement walk.
#include "engine/map/zones/znmap.h"

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmodel.h"
#include "engine/map/visdata.h"
#include "engine/map/zones/znapi.h"
#include "engine/map/zones/znmapcluster.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlrender.h"
#include "engine/services/partition.h"

namespace IZones {

namespace {

// Holds a window of cells around the eye for each of five levels, with the cell words in a ring
// and the props in pools grouped by how many a cell has. After ZoneMapInit, ZonesUpdate moves the
// windows: Recentre releases the cells that leave and fills those that enter, then ZoneMapGather
// lists the visible props and clusters as pointers into this storage. ZonesRender draws from those
// lists, so it must follow a ZonesUpdate whenever propsInvalid is set. ZonesGetPlacements borrows
// the same rings to walk the whole map and puts the windows back afterwards.
constexpr uint32_t kDivisor[ZONE_LEVEL_COUNT] = {96, 192, 384, 768, 1536};
// Level 0 adds 4 cells so that its half extent, 40 x detail + 4, stays a multiple of 4 and whole
// clusters tile the ring.
constexpr int32_t kAddend[ZONE_LEVEL_COUNT] = {4, 1, 1, 1, 1};

float CellSize(unsigned level) { return 96.0f * float(1u << level); }

bool RectEmpty(const int32_t r[4]) { return r[0] >= r[2] || r[1] >= r[3]; }

// Subtracts n once, so v must lie in 0..2n-1; an offset below n plus a distance below n meets
// that.
int32_t Wrap(int32_t v, int32_t n) { return v < n ? v : v - n; }

// Empties a cell and puts its block of props at the head of the free list for blocks of that
// count.
void ReleaseCell(CZoneMap* map, uint32_t* word) {
  const uint32_t count = ZoneCellCount(*word);
  if (!count) return;
  ASSERTMSG(count <= SLOTS_PER_CHUNK, "propCount <= SLOTS_PER_CHUNK");
  const uint32_t first = ZoneCellFirst(*word);
  TArray<Prop>& pool = map->pools[count - 1];
  for (uint32_t i = 0; i < count; ++i) {
    Prop& prop = pool[first + i];
    // A level-0 prop's model is not closed as a handle here; it is just cleared.
    if (prop.level != 0 && prop.model) HandleClose(reinterpret_cast<HandleRec*>(prop.model));
    prop.model = 0;
  }
  // A free block keeps the index of the next free one in its first prop's model field, so this
  // must follow the loop that clears the fields. An empty list, -1, is stored as 0xFFFFFFFF and
  // turns back into -1 in ZoneMapStoreCell.
  pool[first].model = uintptr_t(uint32_t(map->freeHeads[count - 1]));
  map->freeHeads[count - 1] = int32_t(first);
  *word = 0;
}

// Rectangles are {x0, y0, x1, y1}, half-open, in cells of the level.
void ReleaseRect(CZoneMap* map, unsigned level, const int32_t r[4]) {
  if (RectEmpty(r)) return;
  // Cells are found through the level's present origin and offset, so a rectangle must be released
  // before the ring is moved.
  Level& l = map->levels[level];
  for (int32_t y = r[1]; y < r[3]; ++y)
    for (int32_t x = r[0]; x < r[2]; ++x) ReleaseCell(map, &l.ring[ZoneMapRingIndex(l, x, y)]);
  if (level == 0) {
    // One step per 4 x 4 cluster, counted from the rectangle's corner.
    for (int32_t y = r[1]; y < r[3]; y += 4)
      for (int32_t x = r[0]; x < r[2]; x += 4) {
        const uint32_t ringX = uint32_t(Wrap(l.offset[0] + x - l.origin[0], l.width));
        const uint32_t ringY = uint32_t(Wrap(l.offset[1] + y - l.origin[1], l.height));
        Cluster& cluster = map->clusters[ZoneMapClusterIndex(l, int32_t(ringX), int32_t(ringY))];
        if (cluster.model) HandleClose(cluster.model);
        cluster.model = nullptr;
      }
  }
}

// The level's origin, offset and active rectangle must already describe the new window. The cells
// of the whole rectangle are populated before its first cluster is built.
void FillRect(Zones* zones, unsigned level, const int32_t r[4]) {
  if (RectEmpty(r)) return;
  for (int32_t y = r[1]; y < r[3]; ++y)
    for (int32_t x = r[0]; x < r[2]; ++x) ZoneListPopulateCell(zones, level, x, y);
  if (level == 0) {
    CZoneMap* map = &zones->map;
    Level& l = map->levels[0];
    for (int32_t y = r[1]; y < r[3]; y += 4)
      for (int32_t x = r[0]; x < r[2]; x += 4) {
        const int32_t ringX = Wrap(l.offset[0] + x - l.origin[0], l.width);
        const int32_t ringY = Wrap(l.offset[1] + y - l.origin[1], l.height);
        Cluster& cluster = map->clusters[ZoneMapClusterIndex(l, ringX, ringY)];
        // A record still holding a model (blocks off the 4-cell grid) is
        // released before its block is built.
        if (cluster.model) HandleClose(cluster.model);
        cluster.model = nullptr;
        // The last block is cut at the rectangle's edge: with x = 8 and r[2] = 10 it covers
        // columns 8 and 9.
        const int32_t block[4] = {x, y, x + 4 < r[2] ? x + 4 : r[2], y + 4 < r[3] ? y + 4 : r[3]};
        ZoneClusterBuild(zones, block, &cluster);
      }
  }
}

void SetRect(int32_t dst[4], int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  dst[0] = x0;
  dst[1] = y0;
  dst[2] = x1;
  dst[3] = y1;
}

// Applies fn to the parts of a that lie outside b (a and b overlap): the
// column strips left and right of b, then the row strips above and below it
// within b's columns.
template <class Fn>
void ForEachOutside(const int32_t a[4], const int32_t b[4], Fn fn) {
  // No cell is handed out twice. For a = {0,0,10,10} and b = {2,3,12,13} the strips are {0,0,2,10}
  // and {2,0,10,3}: 20 + 24 cells, which is 100 less the 56 shared.
  int32_t strip[4];
  if (a[0] < b[0]) {
    SetRect(strip, a[0], a[1], b[0], a[3]);
    fn(strip);
  }
  if (a[2] > b[2]) {
    SetRect(strip, b[2], a[1], a[2], a[3]);
    fn(strip);
  }
  const int32_t cx0 = a[0] > b[0] ? a[0] : b[0];
  const int32_t cx1 = a[2] < b[2] ? a[2] : b[2];
  if (a[1] < b[1]) {
    SetRect(strip, cx0, a[1], cx1, b[1]);
    fn(strip);
  }
  if (a[3] > b[3]) {
    SetRect(strip, cx0, b[3], cx1, a[3]);
    fn(strip);
  }
}

// Moves a level's window to h cells on either side of the centre cell, clipped to the map, and
// touches just the cells that change.
void Recentre(Zones* zones, unsigned level, int32_t cx, int32_t cy) {
  CZoneMap* map = &zones->map;
  Level& l = map->levels[level];
  const int32_t h = l.width / 2;
  int32_t next[4];
  SetRect(next, cx - h > l.bounds[0] ? cx - h : l.bounds[0], cy - h > l.bounds[1] ? cy - h : l.bounds[1],
          cx + h < l.bounds[2] ? cx + h : l.bounds[2], cy + h < l.bounds[3] ? cy + h : l.bounds[3]);
  // Empty windows get one form, so that two of them compare equal below.
  if (RectEmpty(next)) SetRect(next, 0, 0, 0, 0);
  if (!memcmp(next, l.active, sizeof(next))) return;
  int32_t old[4];
  memcpy(old, l.active, sizeof(old));
  const bool overlap = !RectEmpty(old) && !RectEmpty(next) && old[0] < next[2] &&
                       next[0] < old[2] && old[1] < next[3] && next[1] < old[3];
  if (overlap) {
    // Must run while origin and offset still describe the old window.
    ForEachOutside(old, next, [&](const int32_t* strip) { ReleaseRect(map, level, strip); });
    for (unsigned axis = 0; axis < 2; ++axis) {
      const int32_t size = axis ? l.height : l.width;
      // The offset moves with the origin, so kept cells stay in their ring slots. With width 48,
      // offset 40 and a move of 12, the new corner's slot is 52 - 48 = 4, the same slot that cell
      // had before. Overlapping windows move by less than the ring size, so one wrap is enough.
      int32_t offset = l.offset[axis] + next[axis] - old[axis];
      if (offset < 0) offset += size;
      if (offset >= size) offset -= size;
      l.offset[axis] = offset;
      l.origin[axis] = next[axis];
    }
    // Set before filling, because filling finds its slots through the new window.
    memcpy(l.active, next, sizeof(next));
    ForEachOutside(next, old, [&](const int32_t* strip) { FillRect(zones, level, strip); });
  } else {
    // Nothing is shared, so the ring is emptied and starts again at offset 0.
    ReleaseRect(map, level, old);
    l.origin[0] = next[0];
    l.origin[1] = next[1];
    l.offset[0] = l.offset[1] = 0;
    memcpy(l.active, next, sizeof(next));
    FillRect(zones, level, next);
  }
}

// Sets a level's active rectangle to r with the ring starting at its corner.
void PlaceWindow(Level* l, const int32_t r[4]) {
  // Does not release anything: the cells of the former window must be released already.
  memcpy(l->active, r, sizeof(l->active));
  l->origin[0] = r[0];
  l->origin[1] = r[1];
  l->offset[0] = l->offset[1] = 0;
}

int32_t EyeCell(float v) {
  // Floor, not truncation: -10 lies in cell -1, not 0.
  const float cell = std::floor(v / 96.0f);
  // The limits keep the conversion to int32_t defined; the negated test sends NaN to the lower
  // limit.
  if (!(cell > -1073741824.0f)) return -1073741824;
  if (!(cell < 1073741824.0f)) return 1073741823;
  return int32_t(cell);
}

}  // namespace

// Half the window's width in cells: level 1 at detail 1 gives 4416 / 192 + 1 = 24.
int32_t ZoneLevelHalfExtent(unsigned level, uint32_t detail) {
  return int32_t(ZoneLevelRange(level, detail) / kDivisor[level]) + kAddend[level];
}

// One cell less than the half extent, because the eye may stand anywhere in the centre cell;
// whatever is nearer than this lies inside an unclipped window. Level 1 at detail 1 gives 192 x 23
// = 4416.
float ZoneLevelOuterRange(unsigned level, uint32_t detail) {
  return CellSize(level) * float(ZoneLevelHalfExtent(level, detail) - 1);
}

// The cell must lie in the active rectangle; the assertion catches one that leaves the ring.
uint32_t ZoneMapRingIndex(const Level& l, int32_t x, int32_t y) {
  const int32_t rx = Wrap(l.offset[0] + x - l.origin[0], l.width);
  const int32_t ry = Wrap(l.offset[1] + y - l.origin[1], l.height);
  ASSERT(rx >= 0 && rx < l.width && ry >= 0 && ry < l.height);
  return uint32_t(rx + l.width * ry);
}

// Takes ring coordinates, not map cells. In a ring 48 wide, (20, 9) gives 5 + 12 x 2 = 29.
uint32_t ZoneMapClusterIndex(const Level& level0, int32_t ringX, int32_t ringY) {
  return uint32_t(ringX / 4 + (level0.width / 4) * (ringY / 4));
}

void ZoneMapInit(CZoneMap* map, const float mapRect[4], uint32_t mapFlags, uint32_t detail) {
  memcpy(map->mapRect, mapRect, sizeof(map->mapRect));
  map->mapFlags = mapFlags;
  map->detail = detail;
  const float w = mapRect[2] - mapRect[0], h = mapRect[3] - mapRect[1];
  // Starts the eye outside the map, one map width to the left and one height beyond the top, so
  // the first real position counts as a move.
  map->eye = {mapRect[0] - w, mapRect[3] + h, 0};
  map->target = {0, 0, 0};
  for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
    Level& l = map->levels[level];
    l.width = l.height = 2 * ZoneLevelHalfExtent(level, detail);
    l.ring.SetCount(uint32_t(l.width * l.height));
    // A zero word means an empty cell.
    memset(l.ring.Data(), 0, l.ring.Bytes());
    const float cell = CellSize(level);
    // The map's edges in cells of this level, rounded to the nearest cell; windows are clipped to
    // them.
    for (unsigned i = 0; i < 4; ++i) l.bounds[i] = MathRound(mapRect[i] / cell);
    SetRect(l.active, 0, 0, 0, 0);
  }
  const Level& l0 = map->levels[0];
  map->clusters.SetCount(uint32_t((l0.width / 4) * (l0.height / 4)));
  memset(map->clusters.Data(), 0, map->clusters.Bytes());
  for (int32_t& head : map->freeHeads) head = -1;
  // Makes the first ZonesUpdate gather even if nothing moved.
  map->propsInvalid = 1;
  map->clusterProgramState = 1;
  // Negative means not looked up yet; ZonesRender fetches the id at first use.
  map->afsId = -1;
  const Vec3 d = {map->target.x - map->eye.x, map->target.y - map->eye.y, map->target.z - map->eye.z};
  map->distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  map->direction = map->distance > 0 ? Vec3{d.x / map->distance, d.y / map->distance, d.z / map->distance}
                                     : Vec3{0, 0, 0};
}

void ZoneMapDestroy(CZoneMap* map) {
  for (unsigned level = 0; level < ZONE_LEVEL_COUNT; ++level) {
    Level& l = map->levels[level];
    // A map without rings was not initialised and has nothing to release. The cells go before the
    // pools, since releasing reads the props to close their handles.
    if (l.ring.Count()) ReleaseRect(map, level, l.active);
    SetRect(l.active, 0, 0, 0, 0);
    l.ring.Free();
  }
  ZoneMapReleaseClusters(map);
  map->clusters.Free();
  for (TArray<Prop>& pool : map->pools) pool.Free();
  for (unsigned pass = 0; pass < 2; ++pass) {
    map->visibleProps[pass].Free();
    map->visibleClusters[pass].Free();
  }
}

// Refills the present windows without moving them, coarse levels first as in ZonesUpdate. The
// visible lists point at released props afterwards, hence propsInvalid.
void ZoneMapRebuild(Zones* zones) {
  CZoneMap* map = &zones->map;
  ZoneAtlasBuild(zones);
  for (int level = int(ZONE_LEVEL_COUNT) - 1; level >= 0; --level) {
    ReleaseRect(map, unsigned(level), map->levels[level].active);
    FillRect(zones, unsigned(level), map->levels[level].active);
  }
  map->propsInvalid = 1;
}

// Returns the cell's word, or 0 with null props for an empty cell or one outside the window. The
// pointer leads into a pool that ZoneMapStoreCell may grow, so do not keep it across a store.
uint32_t ZoneMapGetCell(CZoneMap* map, unsigned level, int32_t x, int32_t y, Prop** props) {
  Level& l = map->levels[level];
  *props = nullptr;
  if (x < l.active[0] || x >= l.active[2] || y < l.active[1] || y >= l.active[3]) return 0;
  const uint32_t word = l.ring[ZoneMapRingIndex(l, x, y)];
  const uint32_t count = ZoneCellCount(word);
  if (count) {
    ASSERTMSG(count <= SLOTS_PER_CHUNK, "*propCount <= SLOTS_PER_CHUNK");
    *props = map->pools[count - 1].Data() + ZoneCellFirst(word);
  }
  return word;
}

// Copies the props into a block of exactly count entries and notes it in the ring. The cell must
// be empty, as its old word is overwritten without a release.
void ZoneMapStoreCell(CZoneMap* map, unsigned level, int32_t x, int32_t y, const Prop* props,
                      uint32_t count, uint32_t slots) {
  ASSERTMSG(count, "propCount");
  ASSERTMSG(count <= SLOTS_PER_CHUNK, "propCount <= SLOTS_PER_CHUNK");
  TArray<Prop>& pool = map->pools[count - 1];
  int32_t& head = map->freeHeads[count - 1];
  uint32_t first;
  if (head >= 0) {
    first = uint32_t(head);
    // The link to the next free block must be read before the memcpy overwrites it.
    head = int32_t(uint32_t(pool[first].model));
  } else {
    first = pool.Count();
    ASSERT(first + count < ZONE_POOL_MAX);
    pool.GrowSetCount(first + count, first + count);
  }
  memcpy(pool.Data() + first, props, count * sizeof(Prop));
  Level& l = map->levels[level];
  // Bits 0 to 23 hold the first index, 24 to 28 the slots, and 29 to 31 the count. First 10, slots
  // 3 and count 2 give 0x4300000A.
  l.ring[ZoneMapRingIndex(l, x, y)] = first | ((slots | count << 5) << 24);
}

namespace {

// The larger of the layer's fade start and the variation's stored one.
float FadeStart(const Prop* prop) {
  float fadeStart = prop->layer->fadeStart;
  const float stored = prop->layer->fadeStarts[prop->variation];
  // An infinite stored value is passed over and the layer's own start stands.
  if (stored != INFINITY && stored > fadeStart) fadeStart = stored;
  return fadeStart;
}

float DistanceFade(float outer, float fadeStart, float d) {
  // Falls in a straight line from 1 at fadeStart to 0 at outer: with 2416 and 4416, a distance of
  // 3416 gives 0.5.
  const float opacity = (outer - d) / (outer - fadeStart);
  return opacity < 0 ? 0 : (opacity > 1 ? 1 : opacity);
}

}  // namespace

// Opacity by distance alone, ignoring occlusion. Squares are compared so that the root is taken
// just inside the fading band.
float ZoneMapInitialOpacity(const CZoneMap* map, const Prop* prop) {
  const float outer = ZoneLevelOuterRange(prop->level, map->detail);
  const float fadeStart = FadeStart(prop);
  const float dx = prop->position.x - map->eye.x, dy = prop->position.y - map->eye.y;
  const float d2 = dx * dx + dy * dy;
  if (d2 >= outer * outer) return 0;
  if (d2 > fadeStart * fadeStart) return DistanceFade(outer, fadeStart, std::sqrt(d2));
  return 1;
}


namespace {

// The props of the visible cells of level L (1..4), top row first.
void GatherLevel(CZoneMap* map, unsigned level, const uint32_t* const grids[2],
                 const uint32_t* const ends[2]) {
  const unsigned v = level - 1;
  ASSERTMSG(v < MAP_VIS_MIP_LEVELS, "visLevel < MAP_VIS_MIP_LEVELS");
  // ZonesUpdate counts eyeBlock in blocks of 32 level-0 cells, so a block spans 2^s cells here: 16
  // at level 1, 2 at level 4.
  const int32_t s = 5 - int32_t(level);
  const int32_t mask = (1 << s) - 1;
  // Words in one row of the bit grid: 400 bits take 13 words at level 1, 50 bits take 2 at level
  // 4.
  const uint32_t words = ((400u >> v) + 31) / 32;
  const Level& l = map->levels[level];
  const int32_t* a = l.active;
  for (int32_t y = a[3] - 1; y >= a[1]; --y) {
    // Grid rows count downwards from the map's top edge, while y grows upwards.
    const int32_t r = l.bounds[3] - 1 - y;
    // The grid starts 12 blocks before the eye's block. At level 1 with r = 37 and eyeBlock 2, the
    // row is 5 + ((2 - 2 + 12) << 4) = 197.
    const int32_t row = (r & mask) + (((r >> s) - map->eyeBlock[1] + 12) << s);
    for (int32_t x = a[0]; x < a[2]; ++x) {
      const int32_t c = x - l.bounds[0];
      const int32_t column = (c & mask) + (((c >> s) - map->eyeBlock[0] + 12) << s);
      const uint32_t* at[2];
      bool bit[2];
      for (unsigned pass = 0; pass < 2; ++pass) {
        at[pass] = grids[pass] + int64_t(row) * words + (column >> 5);
        bit[pass] = false;
      }
      ASSERTMSG(row >= 0 && column >= 0 && at[0] >= grids[0] && at[0] < ends[0],
                "visNrmPtr >= visMapNormal && visNrmPtr < visMapNormalTerm");
      ASSERTMSG(at[1] >= grids[1] && at[1] < ends[1],
                "visRefPtr >= visMapReflect && visRefPtr < visMapReflectTerm");
      // Read after the assertions, which check that both addresses lie inside their grids.
      for (unsigned pass = 0; pass < 2; ++pass) bit[pass] = (*at[pass] >> (column & 31)) & 1;
      if (!bit[0] && !bit[1]) continue;
      Prop* props;
      const uint32_t word = ZoneMapGetCell(map, level, x, y, &props);
      for (uint32_t i = 0; i < ZoneCellCount(word); ++i) {
        // The lists hold pointers into the pools, so they are stale once cells are released or
        // stored.
        if (bit[0]) map->visibleProps[0].Push(&props[i]);
        if (bit[1]) map->visibleProps[1].Push(&props[i]);
      }
    }
  }
}

// The level-0 clusters: one bit of mip level 1 per 4 x 4 block.
void GatherClusters(CZoneMap* map) {
  uint32_t* ends[2];
  const uint32_t* grids[2] = {MapVisGetLevelData(0, 1, &ends[0]), MapVisGetLevelData(1, 1, &ends[1])};
  const uint32_t words = ((400u >> 1) + 31) / 32;
  const Level& l = map->levels[0];
  const int32_t* a = l.active;
  if (a[0] >= a[2] || a[1] >= a[3]) return;
  // Rounded up, so a cut block at the edge counts: 10 rows make 3 blocks.
  const int32_t blockRows = (a[3] - a[1] + 3) / 4, blockColumns = (a[2] - a[0] + 3) / 4;
  for (int32_t k = 0; k < blockRows; ++k) {
    // Starts with the highest block, because the grid's rows run from the top: for rows 0 to 9, y
    // goes 8, 4, 0.
    const int32_t y = a[1] + 4 * (blockRows - 1 - k);
    // One bit covers four level-0 cells, so a block of 32 cells spans 8 bits and the 12-block lead
    // becomes 8 x 12.
    const int32_t row = ((l.bounds[3] - a[3]) >> 2) + k + 8 * (12 - map->eyeBlock[1]);
    for (int32_t j = 0; j < blockColumns; ++j) {
      const int32_t x = a[0] + 4 * j;
      const int32_t column = ((a[0] - l.bounds[0]) >> 2) + j + 8 * (12 - map->eyeBlock[0]);
      const int32_t ringX = Wrap(l.offset[0] + x - l.origin[0], l.width);
      const int32_t ringY = Wrap(l.offset[1] + y - l.origin[1], l.height);
      Cluster* cluster = &map->clusters[ZoneMapClusterIndex(l, ringX, ringY)];
      if (!cluster->model) continue;
      const uint32_t* at[2] = {grids[0] + int64_t(row) * words + (column >> 5),
                               grids[1] + int64_t(row) * words + (column >> 5)};
      ASSERTMSG(row >= 0 && column >= 0 && at[0] >= grids[0] && at[0] < ends[0],
                "visNrmPtr >= visMapNormal && visNrmPtr < visMapNormalTerm");
      ASSERTMSG(at[1] >= grids[1] && at[1] < ends[1],
                "visRefPtr >= visMapReflect && visRefPtr < visMapReflectTerm");
      for (unsigned pass = 0; pass < 2; ++pass)
        if ((*at[pass] >> (column & 31)) & 1) map->visibleClusters[pass].Push(cluster);
    }
  }
}

}  // namespace

// Rebuilds the lists of both passes, 0 from the normal grid and 1 from the reflection grid. Level
// L reads mip level L - 1.
void ZoneMapGather(CZoneMap* map) {
  for (unsigned pass = 0; pass < 2; ++pass) map->visibleProps[pass].Clear();
  for (unsigned level = 1; level < ZONE_LEVEL_COUNT; ++level) {
    uint32_t* ends[2];
    const uint32_t* grids[2] = {MapVisGetLevelData(0, level - 1, &ends[0]),
                                MapVisGetLevelData(1, level - 1, &ends[1])};
    const uint32_t* const constEnds[2] = {ends[0], ends[1]};
    GatherLevel(map, level, grids, constEnds);
  }
  for (unsigned pass = 0; pass < 2; ++pass) map->visibleClusters[pass].Clear();
  GatherClusters(map);
}

// Solves for the points t along a..b at which the distance to the centre equals the radius. From
// (0,0) to (10,0) with centre (5,0) and radius 2, t is 0.3 and 0.7. The last test accepts a
// segment lying wholly inside the circle.
bool ZoneSegmentMeetsCircle(Vec2 a, Vec2 b, Vec2 centre, float radius) {
  const float ex = b.x - a.x, ey = b.y - a.y;
  const float fx = a.x - centre.x, fy = a.y - centre.y;
  const float qa = ex * ex + ey * ey;
  // A segment without length would divide by zero below; it counts as not meeting, even inside the
  // circle.
  if (qa == 0) return false;
  const float qb = -2 * (fx * ex + fy * ey);
  const float disc = qb * qb - 4 * qa * (fx * fx + fy * fy - radius * radius);
  // Negative means the line misses the circle; the negated form also stops NaN.
  if (!(disc >= 0)) return false;
  const float root = std::sqrt(disc);
  const float t1 = (qb - root) / (2 * qa), t2 = (qb + root) / (2 * qa);
  return (t1 >= 0 && t1 <= 1) || (t2 >= 0 && t2 <= 1) || (t1 < 0 && t2 > 1);
}

// Distance fading comes first. Within the fade start, level 1 is fully opaque, while coarser
// levels turn translucent when they stand between eye and target.
void ZoneMapUpdateOpacity(CZoneMap* map, Prop* prop, float elapsed, const HandleRec* const* models,
                          uint32_t modelCount) {
  const float entry = prop->opacity;
  const float outer = ZoneLevelOuterRange(prop->level, map->detail);
  const float fadeStart = FadeStart(prop);
  const float dx = prop->position.x - map->eye.x, dy = prop->position.y - map->eye.y;
  const float d2 = dx * dx + dy * dy;
  if (d2 > fadeStart * fadeStart) {
    prop->opacity = DistanceFade(outer, fadeStart, std::sqrt(d2));
  } else if (prop->level <= 1) {
    prop->opacity = 1;
  } else {
    bool occluding = false;
    const auto* model = static_cast<const Model*>(prop->layer->records[prop->variation]);
    // The cheap tests run first; the ray against the models happens just when the line of sight
    // crosses the prop's circle as seen from above.
    if (modelCount && !map->occlusionFadeDisabled && model && !model->noSeeThrough &&
        model->extent > 36 &&
        ZoneSegmentMeetsCircle({map->eye.x, map->eye.y}, {map->target.x, map->target.y},
                               {prop->position.x, prop->position.y}, prop->layer->size)) {
      for (uint32_t i = 0; i < modelCount && !occluding; ++i) {
        // Reset for each model, since the call gets its address.
        float dist = map->distance;
        occluding = GrModelIntersectRay(const_cast<HandleRec*>(models[i]), map->eye,
                                        map->direction, 0, &dist, 0);
      }
    }
    if (occluding) {
      // fadeTimer delays both directions. A prop at full opacity with a timer of 1.5 must occlude
      // for 1.5 seconds, then fades by 2 a second, taking 0.4 seconds to reach 0.2.
      if (prop->fadeTimer == 0 && prop->opacity > 0.2f) {
        prop->opacity -= 2 * elapsed;
        if (prop->opacity <= 0.2f) prop->opacity = 0.2f;
      } else if (prop->fadeTimer > 0) {
        prop->fadeTimer = prop->fadeTimer - elapsed > 0 ? prop->fadeTimer - elapsed : 0;
      }
    } else if (prop->fadeTimer < 0.5f) {
      // Once clear, the timer climbs to 0.5 before the prop comes back at 4 a second; full opacity
      // then sets it to 1.5 again. The waits keep a prop at the edge of the view line from
      // flickering.
      prop->fadeTimer = prop->fadeTimer + elapsed < 0.5f ? prop->fadeTimer + elapsed : 0.5f;
    } else if (prop->opacity < 1) {
      prop->opacity += 4 * elapsed;
      if (prop->opacity >= 1) {
        prop->opacity = 1;
        prop->fadeTimer = 1.5f;
      }
    }
  }
  ASSERTMSG(prop->opacity <= 1.0f, "prop->opacity <= 1.0f");
  ASSERTMSG(prop->opacity >= 0.0f, "prop->opacity >= 0.0f");
  // The model is told just when the value changed; 0.2 is passed as 51.
  if (prop->opacity != entry && prop->model)
    ModelSetOpacity(reinterpret_cast<HandleRec*>(prop->model),
                    uint32_t(MathRound(prop->opacity * 255.0f)));
}

}  // namespace IZones

using namespace IZones;

// Recentres the windows after a move of the eye in x or y. The lists are gathered again whenever
// propsInvalid is set, which ZoneMapRebuild and ZonesGetPlacements also do.
void ZonesUpdate(Zones* zones, const Vec3& eye, const Vec3& target) {
  ASSERTMSG(zones, "zones");
  CZoneMap* map = &zones->map;
  if (eye.x != map->eye.x || eye.y != map->eye.y) {
    const int32_t oldX = EyeCell(map->eye.x), oldY = EyeCell(map->eye.y);
    const int32_t newX = EyeCell(eye.x), newY = EyeCell(eye.y);
    map->eye = eye;
    map->propsInvalid = 1;
    // A long move recentres each level without comparing cells.
    const bool jump = std::abs(int64_t(newX) - oldX) > ZONE_JUMP_CELLS ||
                      std::abs(int64_t(newY) - oldY) > ZONE_JUMP_CELLS;
    for (unsigned level = ZONE_LEVEL_COUNT - 1; level >= 1; --level) {
      // The shift turns level-0 cells into cells of this level, so a coarse window moves just when
      // the eye crosses one of its larger cells.
      if (jump || (newX >> level) != (oldX >> level) || (newY >> level) != (oldY >> level))
        Recentre(zones, level, newX >> level, newY >> level);
    }
    // Level 0 moves in steps of 4 cells, so that windows not cut by the map's edge stay on the
    // cluster grid: 7 becomes 4, and -1 becomes -4.
    if (jump || (newX & ~3) != (oldX & ~3) || (newY & ~3) != (oldY & ~3))
      Recentre(zones, 0, newX & ~3, newY & ~3);
  } else if (target.x != map->target.x || target.y != map->target.y || target.z != map->target.z) {
    map->target = target;
    map->propsInvalid = 1;
  }
  if (!map->propsInvalid) return;
  const Vec3 d = {map->target.x - map->eye.x, map->target.y - map->eye.y,
                  map->target.z - map->eye.z};
  map->distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  const float inv = map->distance > 0 ? 1.0f / map->distance : 0.0f;
  map->direction = {d.x * inv, d.y * inv, d.z * inv};
  float x = map->eye.x, y = map->eye.y;
  // eyeBlock must name a place on the map, even when the eye is outside.
  x = x < map->mapRect[0] ? map->mapRect[0] : (x > map->mapRect[2] ? map->mapRect[2] : x);
  y = y < map->mapRect[1] ? map->mapRect[1] : (y > map->mapRect[3] ? map->mapRect[3] : y);
  // Blocks of 32 cells: 7000 units from the left edge is cell 72, block 2. The second index counts
  // down from the top edge, as the grid rows do.
  map->eyeBlock[0] = int32_t(std::floor((x - map->mapRect[0]) / 96.0f)) >> 5;
  map->eyeBlock[1] = int32_t(std::floor((map->mapRect[3] - y) / 96.0f)) >> 5;
  ZoneMapGather(map);
  map->propsInvalid = 0;
}

// Draws the gathered props and clusters of one pass. Opacity is updated in pass 0 alone; pass 1
// uses what is there.
void ZonesRender(Zones* zones, unsigned pass, float seconds, float wind, uint32_t frame,
                 TArray<HandleRec*>* models) {
  ASSERTMSG(zones, "zones");
  ASSERTMSG(models, "models");
  CZoneMap* map = &zones->map;
  ASSERTMSG(!map->propsInvalid, "!m_propsInvalid");
  ASSERT(pass < 2);
  static constexpr float kFactors[4] = {1.0f, 1.01f, 0.99f, 1.005f};
  // Counts on for each prop stepped, so neighbours in the list animate at slightly different
  // speeds: in frame 8 the first uses factor 1.01, the second 0.99.
  uint32_t k = frame;
  for (Prop* prop : map->visibleProps[pass]) {
    ASSERTMSG(prop->level > 0, "prop->mipLevel > 0");
    if (pass == 0) {
      const float outer = ZoneLevelOuterRange(prop->level, map->detail);
      const float dx = prop->position.x - map->eye.x, dy = prop->position.y - map->eye.y;
      // Visible cells reach past the outer range, where a prop would be fully faded; such props
      // are skipped.
      if (!(dx * dx + dy * dy < outer * outer)) continue;
    }
    float step = 0;
    // A prop seen in both passes is advanced once a frame; the second pass gets a step of 0.
    if (prop->frameStamp != frame) {
      ++k;
      step = seconds * kFactors[k & 3];
    }
    // Marks where this prop's models begin in the array, so that the occlusion ray tests these and
    // not the earlier ones.
    const uint32_t before = models->Count();
    auto* model = reinterpret_cast<HandleRec*>(prop->model);
    if (model) ModelRender(model, step, models, pass == 1 ? 2 : 0);
    if (pass == 0)
      ZoneMapUpdateOpacity(map, prop, seconds, models->Data() + before, models->Count() - before);
    prop->frameStamp = frame;
  }
  for (Cluster* cluster : map->visibleClusters[pass]) {
    ZoneClusterFade(map, cluster);
    if (cluster->flags & CLUSTER_FLAG_MULTITEXTURED) ZoneClusterSetTexTransform(cluster);
    // A fully faded cluster is not drawn.
    if (cluster->alpha) models->Push(cluster->model);
  }
  // The remainder keeps the phase within one full turn, so it does not lose precision as time adds
  // up.
  map->windPhase = std::fmod(seconds * wind + map->windPhase, 6.2831855f);
  if (!(map->windPhase >= 0)) map->windPhase = 0;  // a NaN or negative wind
  if (map->afsId < 0) map->afsId = int32_t(GrMatConstGetId("znAfs"));
  const float afs[4] = {16.0f, 0.2f, 0.0f, map->windPhase};
  if (GrDeviceExists()) GrDeviceSetConstant(nullptr, uint32_t(map->afsId), afs);
}

// Lists the placements of levels minLevel and up by moving small windows across the map and
// filling them while the output is set. The current windows are emptied first and refilled at the
// end.
void ZonesGetPlacements(Zones* zones, unsigned minLevel, bool skipZeroRadius,
                        TArray<Placement>* placements) {
  ASSERTMSG(zones, "zones");
  ASSERTMSG(minLevel < ZONE_LEVEL_COUNT, "minMipLevel < ZONE_LEVEL_COUNT");
  ASSERTMSG(placements, "placementArray");
  CZoneMap* map = &zones->map;
  ZoneListSetPlacementOutput(zones, placements, skipZeroRadius);
  int32_t remembered[ZONE_LEVEL_COUNT][4];
  // The condition ends the unsigned countdown even for minLevel 0: below 0 the level wraps, and
  // level + 1 is 0.
  for (unsigned level = ZONE_LEVEL_COUNT - 1; level + 1 > minLevel; --level) {
    Level& l = map->levels[level];
    memcpy(remembered[level], l.active, sizeof(l.active));
    ReleaseRect(map, level, l.active);
    SetRect(l.active, 0, 0, 0, 0);
  }
  // Windows of the ring size at detail 1, so the order of the placements
  // never depends on the zone detail.
  const int32_t step = 2 * ZoneLevelHalfExtent(minLevel, 1);
  const Level& base = map->levels[minLevel];
  int32_t windows[ZONE_LEVEL_COUNT][4];
  for (int64_t y = base.bounds[1]; y < base.bounds[3]; y += step) {
    for (int64_t x = base.bounds[0]; x < base.bounds[2]; x += step) {
      int32_t* w = windows[minLevel];
      SetRect(w, int32_t(x), int32_t(y), int32_t(x + step < base.bounds[2] ? x + step : base.bounds[2]),
              int32_t(y + step < base.bounds[3] ? y + step : base.bounds[3]));
      for (unsigned level = minLevel + 1; level < ZONE_LEVEL_COUNT; ++level) {
        const int32_t* f = windows[level - 1];
        const int32_t* b = map->levels[level].bounds;
        // The coarser window covers the finer one with a spare cell on the low side, and rounds up
        // on the high side: 48..96 becomes 23..48.
        const int32_t x0 = (f[0] >> 1) - 1, y0 = (f[1] >> 1) - 1;
        const int32_t x1 = (f[2] + 1) >> 1, y1 = (f[3] + 1) >> 1;
        SetRect(windows[level], x0 > b[0] ? x0 : b[0], y0 > b[1] ? y0 : b[1], x1 < b[2] ? x1 : b[2],
                y1 < b[3] ? y1 : b[3]);
      }
      for (unsigned level = ZONE_LEVEL_COUNT - 1; level + 1 > minLevel; --level) {
        int32_t r[4];
        memcpy(r, windows[level], sizeof(r));
        if (RectEmpty(r)) SetRect(r, 0, 0, 0, 0);
        // The window must be in place before the fill, which finds its ring slots through it.
        PlaceWindow(&map->levels[level], r);
        FillRect(zones, level, r);
      }
      for (unsigned level = ZONE_LEVEL_COUNT - 1; level + 1 > minLevel; --level) {
        Level& l = map->levels[level];
        ReleaseRect(map, level, l.active);
        SetRect(l.active, 0, 0, 0, 0);
      }
    }
  }
  // Switched off before the old windows are refilled, so that their props are not added to the
  // placements.
  ZoneListSetPlacementOutput(zones, nullptr, false);
  for (unsigned level = ZONE_LEVEL_COUNT - 1; level + 1 > minLevel; --level) {
    PlaceWindow(&map->levels[level], remembered[level]);
    FillRect(zones, level, remembered[level]);
  }
  // The visible lists still point at props released here, so a ZonesUpdate is needed before the
  // next render.
  map->propsInvalid = 1;
}

// Turning it off does not reset props at once: ZoneMapUpdateOpacity treats them as clear and
// brings them back at its usual pace.
void ZonesEnableOcclusionFade(Zones* zones, bool enable) {
  ASSERTMSG(zones, "zones");
  zones->map.occlusionFadeDisabled = enable ? 0 : 1;
}
