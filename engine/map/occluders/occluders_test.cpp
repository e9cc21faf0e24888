// Occluders: the payload (refusals, records of other point counts), the ball
// tree's insertion rule (ties spread by the slots' counts), the query's
// distance and order, and 65535 occluders at one centre.
#include "engine/map/occluders/occluders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/map/testlib/maptestlib.h"
#include "testing/logcapture.h"

namespace {

struct TestOccluder {
  uint32_t value;
  std::vector<Vec3> points;
};

// Four corners around the centre, offset only in y and z so the mean's x is exact.
std::vector<Vec3> Quad(float x, float y = 0, float z = 0) {
  return {{x, y - 1, z - 1}, {x, y + 1, z - 1}, {x, y + 1, z + 1}, {x, y - 1, z + 1}};
}

MapBytes Payload(const std::vector<TestOccluder>& records, uint32_t version = 1,
                 bool endTag = true) {
  MapTestWriter w;
  w.U32(OCCLUDERS_SIGNATURE).U32(version).U8(0).U16(unsigned(records.size()));
  for (const TestOccluder& r : records) {
    w.U8(unsigned(r.points.size())).U32(r.value);
    for (const Vec3& p : r.points) w.F32(p.x).F32(p.y).F32(p.z);
  }
  if (endTag) w.U8(255);
  return w.Get();
}

COccluders* Load(const MapBytes& payload) {
  return OccludersLoad(unsigned(payload.size()), payload.data(), nullptr);
}

std::vector<uint32_t> QueryValues(COccluders* set, const Vec3& at) {
  TArray<Vec3> points;
  uint32_t count = 99;
  OccludersQuery(set, at, &points, &count);
  EXPECT_EQ(points.Count(), count * 4);
  std::vector<uint32_t> values;
  for (COccluder* o : set->found) values.push_back(o->value);
  EXPECT_EQ(values.size(), count);
  // The points are the found occluders' corners, four each, in the same order.
  for (uint32_t i = 0; i < count && i * 4 < points.Count(); ++i)
    EXPECT_EQ(points[i * 4].y, set->found[i]->points[0].y);
  return values;
}

// The values of the occluders whose centres lie within the query distance,
// tested one by one, sorted.
std::vector<uint32_t> ValuesInReach(COccluders* set, const Vec3& at) {
  std::vector<uint32_t> values;
  for (const COccluder* o : set->occluders) {
    const float dx = o->centre.x - at.x, dy = o->centre.y - at.y, dz = o->centre.z - at.z;
    if (dx * dx + dy * dy + dz * dz <= OCCLUDERS_QUERY_DISTANCE * OCCLUDERS_QUERY_DISTANCE)
      values.push_back(o->value);
  }
  std::sort(values.begin(), values.end());
  return values;
}

std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The number of nodes on the longest path from the root.
uint32_t TreeDepth(const COccluders* set) {
  uint32_t deepest = 0;
  std::vector<std::pair<uint32_t, uint32_t>> stack;  // node, depth
  if (!set->nodes.Empty()) stack.push_back({0, 1});
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    for (uint32_t child : set->nodes[node].child)
      if (child) stack.push_back({child, depth + 1});
  }
  return deepest;
}

TEST(Occluders, AnEmptySetReturnsNoPoints) {
  COccluders* set = OccludersCreate();
  TArray<Vec3> points;
  uint32_t count = 7;
  OccludersQuery(set, {0, 0, 0}, &points, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(points.Count(), 0u);
  OccludersDestroy(set);
  OccludersDestroy(nullptr);
  COccluders* loaded = Load(Payload({}));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(QueryValues(loaded, {0, 0, 0}).size(), 0u);
  OccludersDestroy(loaded);
}

TEST(Occluders, CentresUpTo20000UnitsAwayAreFound) {
  COccluders* set = Load(Payload({{1, Quad(20000.0f)}, {2, Quad(20000.01f)}, {3, Quad(-100)}}));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->occluders.Count(), 3u);
  EXPECT_EQ(set->occluders[0]->centre.x, 20000.0f);
  EXPECT_EQ(QueryValues(set, {0, 0, 0}), (std::vector<uint32_t>{1, 3}));
  OccludersDestroy(set);
}

TEST(Occluders, TheThirdGoesBelowTheNearerSlotWithItsDistanceAsRadius) {
  struct Case {
    float third;
    uint32_t side;
    float radius;
  } cases[] = {{30, 0, 30}, {50, 1, 50}, {80, 1, 20}};  // 50: a tie goes to slot 1
  for (const Case& c : cases) {
    COccluders* set = OccludersCreate();
    for (float x : {0.0f, 100.0f, c.third}) {
      const std::vector<Vec3> quad = Quad(x);
      OccludersAdd(set, quad.data(), 4, uint32_t(x));
    }
    EXPECT_EQ(set->treeDirty, 1u);
    // The walk: slot 0, its subtree, then slot 1 and its subtree.
    const std::vector<uint32_t> order =
        c.side == 0 ? std::vector<uint32_t>{0, uint32_t(c.third), 100}
                    : std::vector<uint32_t>{0, 100, uint32_t(c.third)};
    EXPECT_EQ(QueryValues(set, {0, 0, 0}), order) << c.third;
    EXPECT_EQ(set->treeDirty, 0u);
    ASSERT_EQ(set->nodes.Count(), 2u);
    const OccluderNode& root = set->nodes[0];
    EXPECT_EQ(root.child[c.side], 1u) << c.third;
    EXPECT_EQ(root.child[1 - c.side], 0u) << c.third;
    EXPECT_EQ(root.radius[c.side], c.radius) << c.third;
    EXPECT_EQ(root.radius[1 - c.side], 0.0f) << c.third;
    EXPECT_EQ(set->nodes[1].m_planes[0]->value, uint32_t(c.third));
    OccludersDestroy(set);
  }
}

TEST(Occluders, ASubtreeIsSkippedOnlyWhenItsBallIsOutOfReach) {
  // Slot 0 at 0 with a child at 10 (radius 10); a query 20005 away from the
  // slot reaches the child at 19995 and finds it; one 20011 away does not.
  COccluders* set = OccludersCreate();
  for (float x : {0.0f, -500.0f, 10.0f}) {
    const std::vector<Vec3> quad = Quad(x);
    OccludersAdd(set, quad.data(), 4, uint32_t(x + 1000));
  }
  EXPECT_EQ(QueryValues(set, {20005, 0, 0}), (std::vector<uint32_t>{1010}));
  EXPECT_EQ(QueryValues(set, {20011, 0, 0}), (std::vector<uint32_t>{}));
  OccludersDestroy(set);
}

TEST(Occluders, RefusedPayloads) {
  const MapBytes good = Payload({{1, Quad(0)}});
  COccluders* ok = Load(good);
  ASSERT_NE(ok, nullptr);
  OccludersDestroy(ok);
  EXPECT_EQ(Load(Payload({{1, Quad(0)}}, 2)), nullptr);          // version 2
  EXPECT_EQ(Load(Payload({{1, Quad(0)}}, 1, false)), nullptr);   // no end tag
  MapBytes badSignature = good;
  badSignature[0] ^= 1;
  EXPECT_EQ(Load(badSignature), nullptr);
  MapBytes wrongTag = good;
  wrongTag[8] = 1;
  EXPECT_EQ(Load(wrongTag), nullptr);
  // Every cut short of the end tag fails: points, values, counts, the header.
  for (size_t cut = 0; cut + 1 < good.size(); ++cut)
    EXPECT_EQ(OccludersLoad(unsigned(cut), good.data(), nullptr), nullptr) << cut;
  EXPECT_EQ(OccludersLoad(0, nullptr, nullptr), nullptr);
}

TEST(Occluders, RecordsWithoutFourPointsAreSkippedAndLogged) {
  TestLogCapture log;
  std::vector<Vec3> three = Quad(5);
  three.pop_back();
  std::vector<Vec3> five = Quad(6);
  five.push_back({6, 0, 0});
  COccluders* set =
      Load(Payload({{1, Quad(0)}, {2, three}, {3, {}}, {4, Quad(7)}, {5, five}, {6, Quad(8)}}));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(QueryValues(set, {0, 0, 0}).size(), 3u);
  std::vector<uint32_t> values;
  for (COccluder* o : set->occluders) values.push_back(o->value);
  EXPECT_EQ(values, (std::vector<uint32_t>{1, 4, 6}));
  EXPECT_EQ(set->occluders[1]->centre.x, 7.0f);
  EXPECT_TRUE(log.Contains(u"Occluders: 3 records without 4 points skipped"));
  OccludersDestroy(set);

  // A record whose points run past the end still fails the load.
  MapBytes cut = Payload({{1, Quad(0)}, {2, three}});
  cut.resize(cut.size() - 5);
  EXPECT_EQ(Load(cut), nullptr);
}

TEST(Occluders, SixtyFiveThousandAtOnePointLoadAndAnswer) {
  std::vector<TestOccluder> records(65535, TestOccluder{0, Quad(100, 200, 300)});
  for (uint32_t i = 0; i < records.size(); ++i) records[i].value = i;
  COccluders* set = Load(Payload(records));
  ASSERT_NE(set, nullptr);
  TArray<Vec3> points;
  uint32_t count = 0;
  OccludersQuery(set, {0, 0, 0}, &points, &count);
  EXPECT_EQ(count, 65535u);
  EXPECT_EQ(points.Count(), 4u * 65535u);
  // Every insertion is a tie, spread over both slots: a balanced tree of
  // about 32768 nodes, not a chain of them.
  EXPECT_LE(TreeDepth(set), 17u);
  std::vector<uint32_t> values;
  for (COccluder* o : set->found) values.push_back(o->value);
  EXPECT_EQ(Sorted(values), ValuesInReach(set, {0, 0, 0}));
  EXPECT_EQ(set->found[0]->value, 0u);
  EXPECT_EQ(set->found[1]->value, 3u);  // the root's slot 0, then its subtree
  // A second query reuses the tree.
  points.Clear();
  OccludersQuery(set, {0, 0, 0}, &points, &count);
  EXPECT_EQ(count, 65535u);
  OccludersDestroy(set);
}

// Ties spread occluders over both slots; the query still finds exactly the
// occluders within reach, from points near and far, whatever mix of equal
// centres the set holds.
TEST(Occluders, EqualCentresAnswerAsTestedOneByOne) {
  struct Case {
    const char* name;
    std::vector<float> xs;  // centres along x, in insertion order
  } cases[] = {
      {"all at one centre", std::vector<float>(300, 50.0f)},
      {"two centres alternating", [] {
         std::vector<float> xs;
         for (int i = 0; i < 300; ++i) xs.push_back(i % 2 ? 15000.0f : -15000.0f);
         return xs;
       }()},
      {"runs of equal centres", [] {
         std::vector<float> xs;
         for (int i = 0; i < 300; ++i) xs.push_back(float(i / 25) * 4000.0f - 20000.0f);
         return xs;
       }()},
      {"ties between two slots", [] {  // each later one midway between the first two
         std::vector<float> xs = {0.0f, 100.0f};
         for (int i = 0; i < 200; ++i) xs.push_back(50.0f);
         for (int i = 0; i < 100; ++i) xs.push_back(float(i % 7) * 9000.0f - 30000.0f);
         return xs;
       }()},
  };
  const Vec3 probes[] = {{0, 0, 0},       {50, 0, 0},     {20050, 0, 0},  {20051, 0, 0},
                         {-35000, 0, 0},  {35000, 0, 0},  {15000, 20000, 0},
                         {0, 0, 19990},   {60000, 0, 0}};
  for (const Case& c : cases) {
    COccluders* set = OccludersCreate();
    for (uint32_t i = 0; i < c.xs.size(); ++i) {
      const std::vector<Vec3> quad = Quad(c.xs[i]);
      OccludersAdd(set, quad.data(), 4, i);
    }
    for (const Vec3& at : probes)
      EXPECT_EQ(Sorted(QueryValues(set, at)), ValuesInReach(set, at))
          << c.name << " at " << at.x << ", " << at.y << ", " << at.z;
    EXPECT_LE(TreeDepth(set), 40u) << c.name;
    OccludersDestroy(set);
  }
}

TEST(Occluders, TheDebugToggleOnlyLogs) {
  TestLogCapture log;
  OccludersDebugToggle();
  EXPECT_EQ(log.Severity(u"Occlusion plane rendering is only enabled for Dev. build versions."), 0);
  COccluders* set = Load(Payload({{1, Quad(0)}}));
  ASSERT_NE(set, nullptr);
  TArray<HandleRec*> list;
  OccludersAddDebug(set, &list);
  EXPECT_EQ(list.Count(), 0u);
  OccludersDestroy(set);
}

}  // namespace
