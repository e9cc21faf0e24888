/*
 * Parses two binary map payloads, blocking polygons and point lights, and turns the polygons into
 * outlines for the path build. CollisionLoad puts the points in one flat array where each polygon
 * refers to its run by first index and count; CollisionGetPoints walks those runs in file order.
 * MapLightLoad keeps a record and its live light handle at matching positions. Both loaders check
 * sizes before reading and accept trailing bytes.
 */
#include "engine/map/collision/collision.h"

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/gr/grlight.h"

namespace {
constexpr size_t kCollisionHeader = 9;
constexpr size_t kCollisionPointBytes = 9;
constexpr uint32_t kFirstPortalId = 0x8000;
constexpr uint8_t kLightSignature[4] = {'L', 'I', 'T', 'E'};
constexpr uint8_t kLightVersion = 2;
constexpr size_t kLightHeader = 7;
constexpr size_t kLightRecordBytes = 24;
}  // namespace

Collision* CollisionCreate() { return new Collision; }

void CollisionDestroy(Collision* collision) {
  if (!collision) return;
  for (CollisionPolygon* polygon : collision->polygons) delete polygon;
  delete collision;
}

Collision* CollisionLoad(unsigned bytes, const void* data, uint32_t parse) {
  if (!parse) return CollisionCreate();
  if (!data || bytes < kCollisionHeader) return nullptr;
  const auto* p = static_cast<const uint8_t*>(data);
  if (LoadU32(p) != COLLISION_SIGNATURE || p[4] != 0) return nullptr;
  const unsigned polygonCount = LoadU16(p + 5);
  const unsigned totalPoints = LoadU16(p + 7);
  const uint8_t* cursor = p + kCollisionHeader;
  const uint8_t* end = p + bytes;
  Collision* collision = CollisionCreate();
  collision->polygons.ReserveExtra(polygonCount);
  collision->points.ReserveExtra(totalPoints);
  for (unsigned i = 0; i < polygonCount; ++i) {
    if (cursor == end) {
      CollisionDestroy(collision);
      return nullptr;
    }
    const unsigned n = *cursor++;
    // The declared total caps the running sum but need not be reached. One point takes 9 bytes, so
    // n = 2 needs 18 bytes left.
    if (collision->points.Count() + n > totalPoints ||
        uint64_t(n) * kCollisionPointBytes > uint64_t(end - cursor)) {
      CollisionDestroy(collision);
      return nullptr;
    }
    // The count before adding is the index of this polygon's first point, so this must precede the
    // loop below. An empty polygon gets an entry too.
    collision->polygons.Add(new CollisionPolygon{i, n, collision->points.Count(), 1});
    for (unsigned k = 0; k < n; ++k, cursor += kCollisionPointBytes) {
      collision->points.Add(
          {float(int32_t(LoadU32(cursor))), float(int32_t(LoadU32(cursor + 4))), cursor[8]});
    }
  }
  return collision;
}

void CollisionGetPoints(const Collision* collision, TArray<MapCollisionPoint>* points,
                        TArray<Vec2>* portalPoints) {
  if (!collision) return;
  const unsigned portalStart = portalPoints->Count();
  uint32_t id = kFirstPortalId;
  bool pending = false;
  for (const CollisionPolygon* polygon : collision->polygons) {
    // An empty polygon has no last point to mark; going on would put the end flag on an earlier
    // polygon's point.
    if (!polygon->count) continue;
    for (unsigned k = 0; k < polygon->count; ++k) {
      const CollisionPoint& src = collision->points[polygon->first + k];
      MapCollisionPoint out{src.x, src.y, 0, 0, 0, 0, 0};
      // Closes the edge opened by the previous point, even across a polygon boundary, and must run
      // before this point opens its own. Flagged A and B followed by C give the pairs A,B and B,C.
      if (pending) {
        portalPoints->Add({src.x, src.y});
        pending = false;
      }
      // Both edge values include the portal bit 0x04, so a point flagged either way also reads as
      // having a portal id; the two together give 0x1C.
      if (src.flags & 0x1) out.flags |= MAP_COLLISION_EDGE0;
      if (src.flags & 0x2) out.flags |= MAP_COLLISION_EDGE1;
      if (src.flags & COLLISION_POINT_EDGE_MASK) {
        out.portalId = uint16_t(id);
        portalPoints->Add({src.x, src.y});
        ++id;
        pending = true;
      }
      points->Add(out);
    }
    points->Last()->flags |= MAP_COLLISION_POINT_END;
  }
  // A flagged last point has no other end: the path build reads the list in
  // pairs, so the unpaired entry goes.
  if (pending && portalPoints->Count() > portalStart) portalPoints->Cut(portalPoints->Count() - 1);
}

MapLight* MapLightCreate() { return new MapLight; }

// The refusals come before the first light is made, so a false return leaves the record as it was;
// success appends to it.
bool MapLightLoad(MapLight* light, unsigned bytes, const void* data) {
  if (!data || bytes < 5) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  if (memcmp(p, kLightSignature, 4) != 0 || p[4] != kLightVersion) return false;
  if (bytes < kLightHeader) return false;
  const unsigned count = LoadU16(p + 5);
  if (uint64_t(count) * kLightRecordBytes > uint64_t(bytes - kLightHeader)) return false;
  const uint8_t* cursor = p + kLightHeader;
  light->records.ReserveExtra(count);
  light->lights.ReserveExtra(count);
  for (unsigned i = 0; i < count; ++i, cursor += kLightRecordBytes) {
    MapLightRecord record;
    record.x = float(int32_t(LoadU32(cursor)));
    record.y = float(int32_t(LoadU32(cursor + 4)));
    record.z = float(int32_t(LoadU32(cursor + 8)));
    // Distances are unsigned, unlike the position: 0xFFFFFFFF becomes 4294967296, not -1.
    record.nearDist = float(LoadU32(cursor + 12));
    record.farDist = float(LoadU32(cursor + 16));
    memcpy(record.color, cursor + 20, 3);  // red, green, blue
    // Maps the byte in steps of 0.234375: 0 gives -30, 128 gives 0 and 255 gives 29.765625.
    record.intensity = float(cursor[23]) * 0.234375f - 30.0f;
    light->records.Add(record);
    HGrLight handle = GrLightCreate(GR_LIGHT_OMNI, record.color, record.intensity);
    light->lights.Add(handle);
    GrLightSetColor(handle, record.color, record.intensity);
    GrLightSetPosition(handle, Vec3{record.x, record.y, record.z}, 0);
    GrLightSetDistances(handle, record.nearDist, record.farDist);
  }
  return true;
}

void MapLightDestroy(MapLight* light) {
  if (!light) return;
  for (HandleRec* handle : light->lights) HandleCloseSafe(handle);
  delete light;
}
