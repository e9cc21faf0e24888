// Zone polygons: the zone list of a map with its vertices, 2-bit coverage
// bitmaps over 192-unit cells, 2-D BSP trees of the polygon edges and the
// spatial partition the population queries. Zones come from downloaded maps:
// the loaders check the counts and values these functions assume.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"
#include "base/rtl/pool.h"
#include "engine/services/partition.h"

struct Environment;
namespace ITerrain {
struct CTerrain;
}

namespace IZones {

struct Def;
class CDefTable;

// The loaders skip zones with more vertices (their BSP costs O(n^2)).
constexpr uint32_t ZONE_MAX_VERTICES = 100;
// Coverage cells: 192 world units, two level-0 cells.
constexpr float ZONE_COVERAGE_CELL = 192.0f;
// Coverage codes.
enum : int { ZONE_COVER_NONE = 0, ZONE_COVER_PART = 1, ZONE_COVER_ALL = 3 };
// A coverage offset that asks ZoneCreate to build the coverage.
constexpr uint32_t ZONE_COVERAGE_BUILD = 0xFFFFFFFFu;
// Partition cells of 16 tiles (1536 units, a level-4 cell).
constexpr uint32_t ZONE_PARTITION_TILES = 16;

// A node's edge runs from origin to origin + direction. Side of P:
// c = (P.x - origin.x) dy - (P.y - origin.y) dx; c > 0 is the front. A walk
// that leaves through a missing front child ends inside the polygon.
struct BspNode {
  Vec2 origin;
  Vec2 direction;
  int32_t front;
  int32_t back;
};

struct Zone {
  uint32_t coverageOffset = 0;
  // In 192-unit cells, half-open; x1 - x0 a multiple of 4.
  int32_t coverageRect[4] = {0, 0, 0, 0};
  int32_t bspRoot = -1;
  Def* def = nullptr;
  PartitionEntry entry;
  uint32_t seed = 0;
  float altitude = 0;
  uint32_t vertexCount = 0;
  uint32_t firstVertex = 0;
};

struct BspSegment {
  int32_t node;
  Vec2 p;
  Vec2 v;
};

class CZoneList {
 public:
  CZoneList() = default;
  CZoneList(const CZoneList&) = delete;
  CZoneList& operator=(const CZoneList&) = delete;

  TArray<uint8_t> m_coverage{16384};
  TArray<BspNode> m_bspNodes{16384};
  Environment* m_environment = nullptr;
  CPartition m_partition;
  bool m_hasPartition = false;
  TArray<int32_t> m_bspStack{64};
  TArray<BspSegment> m_segmentStack{12};
  TArray<Zone*> m_reusableZoneArray{64};
  TBlockPool<Zone> m_zonePool;
  ITerrain::CTerrain* m_terrain = nullptr;
  TArray<Vec2> m_vertices{16384};
  TArray<Zone*> m_zones{64};
  // The map rectangle {x0, y0, x1, y1} the coverage is clipped to.
  float m_mapRect[4] = {0, 0, 0, 0};
};

// Sets the list up over the map rectangle; with a partition (zones objects
// that populate) of ZONE_PARTITION_TILES tiles per cell.
void ZoneListInit(CZoneList* list, const float mapRect[4], bool withPartition);
// A zone bound to definition id (0: none). The caller has checked the
// vertices (3..100, finite), the altitude and, for a given offset, that the
// rectangle is well formed. Null (logged) when the definition does not exist.
Zone* ZoneListAddZone(CZoneList* list, CDefTable* defs, uint32_t defId, uint32_t vertexCount,
                      const Vec2* vertices, uint32_t seed, float altitude, uint32_t coverageOffset,
                      const int32_t coverageRect[4]);
// A zone without definition: vertices copied, BSP built, coverage built
// (offset ZONE_COVERAGE_BUILD) or taken from the arguments.
Zone* ZoneCreate(CZoneList* list, uint32_t vertexCount, const Vec2* vertices, uint32_t seed,
                 float altitude, uint32_t coverageOffset, const int32_t coverageRect[4]);
// Tags the zone in the partition cells its polygon bounds touch.
void ZoneListInsert(CZoneList* list, Zone* zone);
// Releases every zone (definition references, partition tags, records).
void ZoneListClear(CZoneList* list);
// Trims the node, coverage and vertex arrays to their counts.
void ZoneListCompact(CZoneList* list);
const uint8_t* ZoneListGetCoverage(const CZoneList* list, unsigned* bytes);
void ZoneListSetCoverage(CZoneList* list, unsigned bytes, const void* data);
const Vec2* ZoneListGetVertices(const CZoneList* list, unsigned* count);
void ZoneListDestroy(CZoneList* list);

// {min x, min y, max x, max y} of the vertices.
void ZonePolygonBounds(const Vec2* vertices, uint32_t count, float bounds[4]);
// Builds the zone's coverage over the bounds clipped to the map rectangle; an
// empty clip gives an empty rectangle and no bytes.
void ZoneCoverageBuild(CZoneList* list, const float bounds[4], Zone* zone);
// 0, 1 or 3 for cell (x, y) of zone map level L (cells of 96 x 2^L units).
int ZoneCoverageTest(const CZoneList* list, const Zone* zone, unsigned level, int32_t x,
                     int32_t y);
// The code stored for coverage cell (cx, cy), which must lie in the rectangle.
int ZoneCoverageCode(const CZoneList* list, const Zone* zone, int32_t cx, int32_t cy);

// BSP of the zone's edges: edges in an order shuffled by a generator seeded
// with 0, so every load gives the same tree.
void ZoneBspBuild(CZoneList* list, Zone* zone);
void ZoneBspInsert(CZoneList* list, int32_t root, Vec2 p, Vec2 v);
bool ZoneBspContainsPoint(const CZoneList* list, const Zone* zone, Vec2 point);
// True when the circle lies inside the polygon.
bool ZoneBspContainsCircle(CZoneList* list, const Zone* zone, Vec2 point, float radius);
// Whether some part of the segment p .. p + v lies inside and whether all of it does.
void ZoneBspClassifySegment(CZoneList* list, const Zone* zone, Vec2 p, Vec2 v, bool* someInside,
                            bool* whollyInside);

}  // namespace IZones
