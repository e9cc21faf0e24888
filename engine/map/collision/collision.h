// The map's blocking polygons (chunk kind 14) and static point lights (chunk
// kind 15). The polygons matter only while a map is expanded, where the path
// expansion turns them into obstacles; a map as read keeps an empty record.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"

constexpr uint32_t COLLISION_SIGNATURE = 0xFA9A8550;
// Point flags of the payload: the point starts an edge the path data treats
// specially (bit 0 or bit 1).
constexpr uint32_t COLLISION_POINT_EDGE_MASK = 0x3;

// Flags of a path build's collision point.
enum : uint32_t {
  MAP_COLLISION_POINT_END = 0x02,     // no segment leads to the next record
  MAP_COLLISION_POINT_PORTAL = 0x04,  // the point has a portal id
  MAP_COLLISION_EDGE0 = 0x0C,         // a collision edge of flag bit 0
  MAP_COLLISION_EDGE1 = 0x14,         // a collision edge of flag bit 1
};

// A point of the path build's collision outlines (24 bytes), shared with the
// props' outlines.
struct MapCollisionPoint {
  float x, y, z;
  uint32_t outlineId;
  uint32_t flags;
  uint16_t portalId;
  uint16_t secondOutlineId;
};
static_assert(sizeof(MapCollisionPoint) == 24);

struct CollisionPoint {
  float x, y;
  uint32_t flags;
};

struct CollisionPolygon {
  uint32_t index;
  uint32_t count;
  uint32_t first;  // index of its first point in the record's points
  uint32_t one;
};

struct Collision {
  TArray<CollisionPolygon*> polygons{64};
  TArray<CollisionPoint> points{21};
};

Collision* CollisionCreate();
// parse 0: an empty record without reading; parse 1: the payload (null when
// it is corrupt).
Collision* CollisionLoad(unsigned bytes, const void* data, uint32_t parse);
void CollisionDestroy(Collision* collision);
// Appends every polygon's points to points and the ends of its flagged edges,
// in pairs, to portalPoints (a null collision adds nothing).
void CollisionGetPoints(const Collision* collision, TArray<MapCollisionPoint>* points,
                        TArray<Vec2>* portalPoints);

// --- lights
struct MapLightRecord {
  float x, y, z;
  uint8_t color[3];
  float intensity;
  float nearDist, farDist;
};

struct MapLight {
  TArray<MapLightRecord> records;
  TArray<HandleRec*> lights{64};  // HGrLight, one per record
};

MapLight* MapLightCreate();
// Reads a light payload, making one point light per record; false when it is
// corrupt (lights made so far stay in the record).
bool MapLightLoad(MapLight* light, unsigned bytes, const void* data);
// Closes every light and frees the record (null allowed).
void MapLightDestroy(MapLight* light);
