/*
 * Checks the collision and light loaders on payloads built field by field in memory.
 * CollisionPayload and LightPayload write the layouts the loaders expect, and the tests shorten
 * them or alter a field to provoke a refusal. Accepted payloads are inspected in the loaded
 * record, through CollisionGetPoints or through the light handles.
 */
#include "engine/map/collision/collision.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/gr/grlight.h"
#include "engine/map/testlib/maptestlib.h"

namespace {

struct TestPoint {
  int32_t x, y;
  uint8_t flags;
};

// totalAdjust changes only the declared point total, not the points written, so -1 makes the
// payload contradict itself.
MapBytes CollisionPayload(const std::vector<std::vector<TestPoint>>& polygons,
                          int totalAdjust = 0) {
  size_t total = 0;
  for (const auto& p : polygons) total += p.size();
  MapTestWriter w;
  w.U32(COLLISION_SIGNATURE)
      .U8(0)
      .U16(unsigned(polygons.size()))
      .U16(unsigned(int(total) + totalAdjust));
  for (const auto& polygon : polygons) {
    w.U8(unsigned(polygon.size()));
    for (const TestPoint& p : polygon) w.I32(p.x).I32(p.y).U8(p.flags);
  }
  return w.Get();
}

Collision* Parse(const MapBytes& payload) {
  return CollisionLoad(unsigned(payload.size()), payload.data(), 1);
}

TEST(Collision, RefusedAndEmptyPayloads) {
  EXPECT_EQ(Parse(CollisionPayload({{{0, 0, 0}, {1, 0, 0}}}, -1)), nullptr);  // overruns the total
  MapBytes cut = CollisionPayload({{{0, 0, 0}, {1, 0, 0}}});
  // Drops the last point's flag byte: two points need 18 bytes and 17 are left, so the polygon is
  // refused before its points are read.
  cut.pop_back();
  EXPECT_EQ(Parse(cut), nullptr);
  Collision* empty = Parse(CollisionPayload({}));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->polygons.Count(), 0u);
  CollisionDestroy(empty);
  // The map as read keeps an empty record whatever the payload.
  Collision* unread = CollisionLoad(unsigned(cut.size()), cut.data(), 0);
  ASSERT_NE(unread, nullptr);
  EXPECT_EQ(unread->points.Count(), 0u);
  CollisionDestroy(unread);
}

TEST(Collision, PointsEndsAndPortalPairs) {
  // Polygon 0: a flag-1 point last, so its pair is polygon 1's first point.
  // Polygon 1: a flag-2 point in the middle. Polygon 2 ends with a flagged
  // point that has no other end.
  Collision* collision = Parse(CollisionPayload({{{0, 0, 0}, {10, 0, 1}},
                                                 {{20, 0, 0}, {30, 0, 2}, {40, 0, 0}},
                                                 {},
                                                 {{50, 0, 0}, {60, 0, 1}}}));
  ASSERT_NE(collision, nullptr);
  TArray<MapCollisionPoint> points;
  TArray<Vec2> portals;
  CollisionGetPoints(collision, &points, &portals);
  ASSERT_EQ(points.Count(), 7u);
  // Seven points come out of four polygons: the empty one adds neither a point nor an end mark.
  const uint32_t expectedFlags[] = {0,
                                    MAP_COLLISION_EDGE0 | MAP_COLLISION_POINT_END,
                                    0,
                                    MAP_COLLISION_EDGE1,
                                    MAP_COLLISION_POINT_END,
                                    0,
                                    MAP_COLLISION_EDGE0 | MAP_COLLISION_POINT_END};
  // Ids count up from 0x8000 over the flagged points alone, across polygons; the others keep 0.
  const uint16_t expectedIds[] = {0, 0x8000, 0, 0x8001, 0, 0, 0x8002};
  for (unsigned i = 0; i < 7; ++i) {
    EXPECT_EQ(points[i].flags, expectedFlags[i]) << i;
    EXPECT_EQ(points[i].portalId, expectedIds[i]) << i;
    EXPECT_EQ(points[i].z, 0.0f);
  }
  // An unflagged polygon end carries the end mark only.
  EXPECT_EQ(points[4].flags & MAP_COLLISION_POINT_PORTAL, 0u);
  // The flagged points add x = 10, 30 and 60, and the first two add their partners 20 and 40. The
  // 60 has no partner and is cut, leaving four.
  ASSERT_EQ(portals.Count(), 5u - 1u);
  const float xs[] = {10, 20, 30, 40};
  for (unsigned i = 0; i < portals.Count(); ++i) EXPECT_EQ(portals[i].x, xs[i]) << i;
  CollisionDestroy(collision);
  CollisionGetPoints(nullptr, &points, &portals);
  EXPECT_EQ(points.Count(), 7u);
}

// Each triple is near distance, far distance and intensity byte; position and colour are fixed.
// The size is 7 bytes plus 24 per record, so 79 for three.
MapBytes LightPayload(const std::vector<std::array<uint32_t, 3>>& records) {
  MapTestWriter w;
  w.U8('L').U8('I').U8('T').U8('E').U8(2).U16(unsigned(records.size()));
  for (const auto& r : records)
    w.I32(1).I32(2).I32(3).U32(r[0]).U32(r[1]).U8(10).U8(20).U8(30).U8(r[2]);
  return w.Get();
}

TEST(MapLight, IntensityDistancesAndRefusals) {
  MapLight* light = MapLightCreate();
  const MapBytes payload = LightPayload({{5, 0xFFFFFFFF, 0}, {0, 100, 128}, {0, 100, 255}});
  ASSERT_TRUE(MapLightLoad(light, unsigned(payload.size()), payload.data()));
  ASSERT_EQ(light->records.Count(), 3u);
  ASSERT_EQ(light->lights.Count(), 3u);
  EXPECT_EQ(light->records[0].intensity, -30.0f);
  EXPECT_EQ(light->records[1].intensity, 0.0f);
  EXPECT_EQ(light->records[2].intensity, 29.765625f);
  // A float cannot hold 0xFFFFFFFF exactly, so the loader's conversion rounds it up to 4294967296.
  EXPECT_EQ(light->records[0].farDist, 4294967296.0f);
  EXPECT_EQ(light->records[0].nearDist, 5.0f);
  // Looks at the light itself, since the record alone would not show that the setters received the
  // values.
  const CGrLight* made = GrLightFromHandle(light->lights[0]);
  EXPECT_TRUE(made->IsOmni());
  EXPECT_EQ(made->m_far, 4294967296.0f);
  EXPECT_EQ(made->m_vector.z, 3.0f);
  MapLightDestroy(light);

  MapLight* other = MapLightCreate();
  MapBytes cut = payload;
  // Leaves 71 bytes of records where three need 72; the size check fails before a light is made.
  cut.pop_back();
  EXPECT_FALSE(MapLightLoad(other, unsigned(cut.size()), cut.data()));
  MapBytes version = payload;
  // Byte 4 follows the four signature letters and holds the version, of which the loader accepts
  // only 2.
  version[4] = 3;
  EXPECT_FALSE(MapLightLoad(other, unsigned(version.size()), version.data()));
  EXPECT_EQ(other->lights.Count(), 0u);
  MapLightDestroy(other);
  MapLightDestroy(nullptr);
}

}  // namespace
