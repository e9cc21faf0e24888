// The zone list: zone records, shared vertex, coverage and BSP arrays, the
// partition, and the 2-bit coverage bitmaps.
#include "engine/map/zones/znzone.h"

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/map/zones/zndef.h"

namespace IZones {

void ZoneListInit(CZoneList* list, const float mapRect[4], bool withPartition) {
  memcpy(list->m_mapRect, mapRect, sizeof(list->m_mapRect));
  list->m_hasPartition = withPartition;
  if (withPartition) {
    PartitionInit(&list->m_partition);
    // Tells the partition where its entry lies inside a Zone record; this is set before
    // PartitionCreate runs.
    list->m_partition.m_entryOffset = uint32_t(offsetof(Zone, entry));
    list->m_partition.m_queryStamp = 0;
    PartitionCreate(&list->m_partition, mapRect, ZONE_PARTITION_TILES);
  }
}

// Appends the zone's data to the shared arrays but does not push the zone on m_zones. The caller
// has to do that, as ZoneListAddZone does, or ZoneListClear will not release it.
Zone* ZoneCreate(CZoneList* list, uint32_t vertexCount, const Vec2* vertices, uint32_t seed,
                 float altitude, uint32_t coverageOffset, const int32_t coverageRect[4]) {
  ASSERTMSG(vertexCount > 2, "zone->vertexCount > 2");
  Zone* zone = list->m_zonePool.New();
  zone->seed = seed;
  zone->altitude = altitude;
  zone->vertexCount = vertexCount;
  // An index and not a pointer, because the vertex array may move when later zones grow it.
  zone->firstVertex = list->m_vertices.Count();
  const unsigned at = list->m_vertices.Count();
  list->m_vertices.GrowSetCount(at + vertexCount, at + vertexCount);
  memcpy(list->m_vertices.Data() + at, vertices, vertexCount * sizeof(Vec2));
  // The tree has to exist before the coverage is built, since ZoneCoverageBuild classifies cell
  // sides against it.
  ZoneBspBuild(list, zone);
  // When the coverage is built here, coverageRect is not read and may be null. Otherwise the
  // offset refers to bytes in m_coverage that ZoneListSetCoverage supplies.
  if (coverageOffset == ZONE_COVERAGE_BUILD) {
    float bounds[4];
    ZonePolygonBounds(vertices, vertexCount, bounds);
    ZoneCoverageBuild(list, bounds, zone);
  } else {
    zone->coverageOffset = coverageOffset;
    memcpy(zone->coverageRect, coverageRect, sizeof(zone->coverageRect));
  }
  return zone;
}

Zone* ZoneListAddZone(CZoneList* list, CDefTable* defs, uint32_t defId, uint32_t vertexCount,
                      const Vec2* vertices, uint32_t seed, float altitude, uint32_t coverageOffset,
                      const int32_t coverageRect[4]) {
  Def* def = nullptr;
  // The definition is looked up before anything is created, so a missing one leaves the list's
  // arrays and pool unchanged.
  if (defId) {
    def = ZoneDefFind(defs, defId);
    if (!def) {
      LogMsgA(2, "Zone definition %u missing", defId);
      return nullptr;
    }
  }
  Zone* zone = ZoneCreate(list, vertexCount, vertices, seed, altitude, coverageOffset,
                          coverageRect);
  zone->def = def;
  // This reference is given back by ZoneListClear.
  if (def) ZoneDefAddRef(def);
  list->m_zones.Push(zone);
  return zone;
}

void ZoneListInsert(CZoneList* list, Zone* zone) {
  ASSERTMSG(list->m_hasPartition, "m_partition");
  float bounds[4];
  // The bounds are those of the whole polygon, not clipped to the map rectangle as the coverage
  // is.
  ZonePolygonBounds(list->m_vertices.Data() + zone->firstVertex, zone->vertexCount, bounds);
  PartitionMoveRect(&list->m_partition, zone, bounds);
}

void ZoneListClear(CZoneList* list) {
  for (Zone* zone : list->m_zones) {
    if (zone->def) ZoneDefRelease(zone->def);
    // The partition entry is part of the zone record, so the zone is unlinked before its record
    // returns to the pool.
    if (list->m_hasPartition) PartitionRemove(&list->m_partition, zone);
    list->m_zonePool.Delete(zone);
  }
  list->m_zones.Clear();
}

// Zones refer to these arrays by index and stay valid if the storage moves; pointers obtained from
// ZoneListGetCoverage or ZoneListGetVertices may not.
void ZoneListCompact(CZoneList* list) {
  list->m_bspNodes.SetCountExact(list->m_bspNodes.Count());
  list->m_coverage.SetCountExact(list->m_coverage.Count());
  list->m_vertices.SetCountExact(list->m_vertices.Count());
}

const uint8_t* ZoneListGetCoverage(const CZoneList* list, unsigned* bytes) {
  *bytes = list->m_coverage.Count();
  return list->m_coverage.Data();
}

// Replaces the whole array, including coverage built earlier, so offsets held by existing zones
// must fit the new data.
void ZoneListSetCoverage(CZoneList* list, unsigned bytes, const void* data) {
  list->m_coverage.SetCountExact(bytes);
  if (bytes) memcpy(list->m_coverage.Data(), data, bytes);
}

const Vec2* ZoneListGetVertices(const CZoneList* list, unsigned* count) {
  *count = list->m_vertices.Count();
  return list->m_vertices.Data();
}

void ZoneListDestroy(CZoneList* list) {
  if (list->m_hasPartition) PartitionClear(&list->m_partition);
  // Runs while m_hasPartition is still set, because ZoneListClear reads the flag to unlink zones,
  // and before the pool that holds their records is destroyed.
  ZoneListClear(list);
  if (list->m_hasPartition) PartitionDestroy(&list->m_partition);
  list->m_hasPartition = false;
  list->m_coverage.Free();
  list->m_bspNodes.Free();
  list->m_bspStack.Free();
  list->m_segmentStack.Free();
  list->m_reusableZoneArray.Free();
  list->m_vertices.Free();
  list->m_zones.Free();
  list->m_zonePool.Destroy();
}

void ZonePolygonBounds(const Vec2* vertices, uint32_t count, float bounds[4]) {
  ASSERTMSG(count, "vertexCount");
  // Starting from the first vertex instead of zero keeps the origin out of the bounds; this is why
  // count must be at least 1.
  bounds[0] = bounds[2] = vertices[0].x;
  bounds[1] = bounds[3] = vertices[0].y;
  for (uint32_t i = 1; i < count; ++i) {
    bounds[0] = vertices[i].x < bounds[0] ? vertices[i].x : bounds[0];
    bounds[1] = vertices[i].y < bounds[1] ? vertices[i].y : bounds[1];
    bounds[2] = vertices[i].x > bounds[2] ? vertices[i].x : bounds[2];
    bounds[3] = vertices[i].y > bounds[3] ? vertices[i].y : bounds[3];
  }
}

namespace {

// Here c and r are relative to the coverage rectangle. A byte holds four cells, the first in the
// top bits: with 8 columns, c = 6 and r = 1 select byte 1 * 2 + 1 = 3 and shift 6 - 2 * 2 = 2. The
// mask keeps the other three cells.
void WriteCode(CZoneList* list, const Zone* zone, int32_t c, int32_t r, int code) {
  const int64_t rowBytes = (int64_t(zone->coverageRect[2]) - zone->coverageRect[0]) / 4;
  uint8_t& byte = list->m_coverage[unsigned(zone->coverageOffset + r * rowBytes + c / 4)];
  const unsigned shift = 6 - 2 * unsigned(c & 3);
  byte = uint8_t((byte & ~(3u << shift)) | (unsigned(code) << shift));
}

}  // namespace

void ZoneCoverageBuild(CZoneList* list, const float bounds[4], Zone* zone) {
  const float* map = list->m_mapRect;
  const float x0 = bounds[0] > map[0] ? bounds[0] : map[0];
  const float y0 = bounds[1] > map[1] ? bounds[1] : map[1];
  const float x1 = bounds[2] < map[2] ? bounds[2] : map[2];
  const float y1 = bounds[3] < map[3] ? bounds[3] : map[3];
  // Set before the clip test, so a zone with empty coverage still has a defined offset.
  zone->coverageOffset = list->m_coverage.Count();
  memset(zone->coverageRect, 0, sizeof(zone->coverageRect));
  // A zone outside the map clips to nothing: no cells (the unsigned width of
  // an inside-out rectangle would wrap to billions of cells).
  if (!(x1 >= x0) || !(y1 >= y0)) return;
  // Floor and ceil round outward, also for negative coordinates: bounds 480 to 1248 are 2.5 to 6.5
  // cells and become 2 to 7.
  const int32_t cx0 = int32_t(std::floor(x0 / ZONE_COVERAGE_CELL));
  const int32_t cy0 = int32_t(std::floor(y0 / ZONE_COVERAGE_CELL));
  const int32_t cx1 = int32_t(std::ceil(x1 / ZONE_COVERAGE_CELL));
  const int32_t cy1 = int32_t(std::ceil(y1 / ZONE_COVERAGE_CELL));
  // Rounds up to a multiple of 4 so that each row starts on a whole byte: 5 columns become (5 + 3)
  // / 4 * 4 = 8. The byte count below divides exactly for the same reason.
  const int32_t width = (cx1 - cx0 + 3) / 4 * 4;
  const int32_t height = cy1 - cy0;
  zone->coverageRect[0] = cx0;
  zone->coverageRect[1] = cy0;
  zone->coverageRect[2] = cx0 + width;
  zone->coverageRect[3] = cy1;
  const unsigned bytes = unsigned(width * height / 4);
  const unsigned at = list->m_coverage.Count();
  list->m_coverage.GrowSetCount(at + bytes, at + bytes);
  if (bytes) memset(list->m_coverage.Data() + at, 0, bytes);
  const float s = ZONE_COVERAGE_CELL;
  for (int32_t r = 0; r < height; ++r) {
    const float y = float(cy0 + r) * s;
    for (int32_t c = 0; c < width; ++c) {
      const float x = float(cx0 + c) * s;
      // The cell's four sides as start and vector: low y, high y, low x, high x.
      const Vec2 edges[4][2] = {{{x, y}, {s, 0}},
                                {{x, y + s}, {s, 0}},
                                {{x, y + s}, {0, -s}},
                                {{x + s, y + s}, {0, -s}}};
      int code = -1;
      bool allInside = true;
      for (const auto& edge : edges) {
        bool some, whole;
        ZoneBspClassifySegment(list, zone, edge[0], edge[1], &some, &whole);
        // A side that is partly inside means the polygon's outline crosses it, which settles the
        // cell without testing the remaining sides.
        if (some && !whole) {
          code = ZONE_COVER_PART;
          break;
        }
        allInside = allInside && whole;
      }
      // No side is cut, so each one is wholly inside or wholly outside. If they are not all
      // inside, the corner (x, y) decides between PART and NONE.
      if (code < 0) {
        if (allInside)
          code = ZONE_COVER_ALL;
        else
          code = ZoneBspContainsPoint(list, zone, Vec2{x, y}) ? ZONE_COVER_PART : ZONE_COVER_NONE;
      }
      WriteCode(list, zone, c, r, code);
    }
  }
}

int ZoneCoverageCode(const CZoneList* list, const Zone* zone, int32_t cx, int32_t cy) {
  // Widened to 64 bits before subtracting, so that rectangle corners far apart do not overflow.
  const int64_t rowBytes = (int64_t(zone->coverageRect[2]) - zone->coverageRect[0]) / 4;
  const int64_t c = int64_t(cx) - zone->coverageRect[0];
  const int64_t r = int64_t(cy) - zone->coverageRect[1];
  const uint8_t byte = list->m_coverage[unsigned(zone->coverageOffset + r * rowBytes + c / 4)];
  return (byte >> (6 - 2 * (c & 3))) & 3;
}

int ZoneCoverageTest(const CZoneList* list, const Zone* zone, unsigned level, int32_t x,
                     int32_t y) {
  int64_t cell[4];
  if (level >= 1) {
    // A cell of level L spans 2^(L-1) coverage cells a side: at level 2, d is 2 and cell 1 covers
    // coverage cells 2 and 3. The 64-bit products leave room for large coordinates.
    const int64_t d = int64_t(1) << (level - 1);
    cell[0] = int64_t(x) * d;
    cell[1] = int64_t(y) * d;
    cell[2] = cell[0] + d;
    cell[3] = cell[1] + d;
  } else {
    // A level-0 cell is half a coverage cell wide and takes the answer of the one that holds it.
    // The shift rounds down, so -3 gives -2 where a division would give -1.
    cell[0] = x >> 1;
    cell[1] = y >> 1;
    cell[2] = cell[0] + 1;
    cell[3] = cell[1] + 1;
  }
  const int32_t* rect = zone->coverageRect;
  const int64_t ix0 = cell[0] > rect[0] ? cell[0] : rect[0];
  const int64_t iy0 = cell[1] > rect[1] ? cell[1] : rect[1];
  const int64_t ix1 = cell[2] < rect[2] ? cell[2] : rect[2];
  const int64_t iy1 = cell[3] < rect[3] ? cell[3] : rect[3];
  // The empty rectangle {0, 0, 0, 0} ends here too, because the clipped start is at least 0 and
  // the clipped end at most 0.
  if (ix0 >= ix1 || iy0 >= iy1) return ZONE_COVER_NONE;
  bool whole = false;
  for (int64_t cy = iy0; cy < iy1; ++cy)
    for (int64_t cx = ix0; cx < ix1; ++cx) {
      const int code = ZoneCoverageCode(list, zone, int32_t(cx), int32_t(cy));
      if (code == ZONE_COVER_PART) return ZONE_COVER_PART;
      if (code == ZONE_COVER_ALL) whole = true;
    }
  if (!whole) return ZONE_COVER_NONE;
  // The part of the cell beyond the rectangle has no stored coverage and counts as outside, so a
  // clipped cell is PART at best.
  const bool clipped = ix0 != cell[0] || iy0 != cell[1] || ix1 != cell[2] || iy1 != cell[3];
  return clipped ? ZONE_COVER_PART : ZONE_COVER_ALL;
}

}  // namespace IZones
