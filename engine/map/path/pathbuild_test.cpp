/*
 * Exercises the building of a trapezoid map from wall segments, from the merging of vertices up to
 * the written bytes. A PathMapBuilder has to go through a fixed order: PathBuildStart, then
 * PathBuildInsertSegments, then PathBuildRemoveDegenerate until it returns false, then
 * PathBuildFloodFromSeeds. The insertion tests stop after the second step and check the neighbour
 * links and the located points, while the flood tests go on and check what the seeds keep. The
 * write tests call PathBuildMap, load its bytes back through the import and compare the import's
 * answers with those of a separately flooded builder or of the generated cells.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/rtl/crc32.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/testlib/pathbuildtestlib.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/msprogress.h"
#include "testing/logcapture.h"

namespace {

using IPath::IBuild::Trapezoid;

TEST(PathVertexSet, TruncatesAndNumbersInInsertionOrder) {
  PathVertexSet set;
  IPath::CVertex* a = set.Add(1.234, 5.678);
  // The expected value repeats the formula because EXPECT_EQ on doubles is exact: 1.234 / 0.01
  // truncates to 123, and 123 * 0.01 need not have the same last bit as the literal 1.23.
  EXPECT_EQ(a->x, std::trunc(1.234 / 0.01) * 0.01);
  EXPECT_EQ(a->y, std::trunc(5.678 / 0.01) * 0.01);
  EXPECT_EQ(a->index, 0u);
  // Points that truncate to the same multiples of 0.01 are one vertex.
  EXPECT_EQ(set.Add(1.2399, 5.6701), a);
  EXPECT_EQ(set.Find(1.231, 5.679), a);
  EXPECT_EQ(set.Add(-1.234, 5.678)->index, 1u);  // truncated toward zero: -1.23
  EXPECT_EQ(set.Find(-1.239, 5.671)->index, 1u);
  // 1.244 truncates to 124 hundredths, one step past the stored 123. Find returns null for it and
  // adds nothing, so the count below stays 2.
  EXPECT_EQ(set.Find(1.244, 5.678), nullptr);
  EXPECT_EQ(set.Count(), 2u);
}

TEST(PathVertexSet, PositiveAndNegativeZeroAreTwoVertices) {
  PathVertexSet set;
  IPath::CVertex* plus = set.Add(0.004, 1.0);
  IPath::CVertex* minus = set.Add(-0.004, 1.0);  // truncates to -0.0
  EXPECT_NE(plus, minus);
  // -0.0 == 0.0 is true for doubles, so a plain comparison cannot tell these x values apart; only
  // the sign bit shows that -0.004 kept its sign when it was truncated.
  EXPECT_TRUE(std::signbit(minus->x));
  EXPECT_FALSE(std::signbit(plus->x));
  EXPECT_EQ(set.Count(), 2u);
  EXPECT_EQ(set.Find(-0.001, 1.0), minus);
  EXPECT_EQ(set.Find(0.001, 1.0), plus);
}

TEST(PathBuild, SplitAtPointLinksHalvesAndLocates) {
  PathMapBuilder b(0);
  PathBuildStart(&b);
  Trapezoid* root = PathBuildLocate(&b, 0, 0);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(std::isinf(root->leftXTop) && root->leftXTop < 0);
  Trapezoid* lower = nullptr;
  // The point's y becomes the shared edge at 5. The upper half is the return value and the lower
  // half comes back through the last argument.
  Trapezoid* upper = PathBuildSplitAtPoint(&b, root, 2, 5, &lower);
  ASSERT_NE(upper, nullptr);
  EXPECT_FALSE(b.failed);
  EXPECT_EQ(b.trapezoidCount, 2u);
  EXPECT_EQ(b.trapezoids.Head(), upper);  // the upper half is created first
  EXPECT_EQ(upper->below[0], lower);
  EXPECT_EQ(lower->above[0], upper);
  EXPECT_EQ(upper->bottomY, 5);
  EXPECT_EQ(lower->topX, 2);
  EXPECT_EQ(b.root->type, Y_NODE);
  // On the line: at or right of the point is above, left of it below.
  EXPECT_EQ(PathBuildLocate(&b, 2, 5), upper);
  EXPECT_EQ(PathBuildLocate(&b, 1.5, 5), lower);
  EXPECT_EQ(PathBuildLocate(&b, -100, 6), upper);
  EXPECT_EQ(PathBuildLocate(&b, 100, 4), lower);

  // A second split of the lower half rewires the upper half's below pair.
  Trapezoid* bottom = nullptr;
  Trapezoid* middle = PathBuildSplitAtPoint(&b, lower, 0, 1, &bottom);
  EXPECT_EQ(upper->below[0], middle);
  EXPECT_EQ(upper->below[1], nullptr);
  EXPECT_EQ(middle->above[0], upper);
  EXPECT_EQ(bottom->above[0], middle);
  // The lower half now has an edge at y = 1: y = 3 lies between 1 and 5, and y = 0 lies below both
  // splits.
  EXPECT_EQ(PathBuildLocate(&b, 0, 3), middle);
  EXPECT_EQ(PathBuildLocate(&b, 0, 0), bottom);
}

TEST(PathBuild, BoundaryX) {
  // The numbers are the start point, the end point and the end minus the start: (0, 10) to (5, 0)
  // gives 5 and -10.
  const IPath::Subsegment slope{0, 10, 5, 0, 5, -10, 0, -1};
  EXPECT_EQ(PathBuildBoundaryX(&slope, 0, 99, 10), 0);
  EXPECT_EQ(PathBuildBoundaryX(&slope, 0, 99, 0), 5);
  // At y = 4 the line is (4 - 10) / -10 = 0.6 of the way down, so x is about 3. The expected value
  // is spelled out as the formula so that the exact comparison holds.
  EXPECT_EQ(PathBuildBoundaryX(&slope, 0, 99, 4), 0 + (4.0 - 10) / -10 * 5);
  // Nearly horizontal: the line's own point decides.
  const IPath::Subsegment flat{0, 1, 10, 0.995, 10, -0.005, 0, -1};
  // Interpolating at y = 1 would give (1 - 1) / -0.005 * 10 = 0. The expected 7 is the x that was
  // passed in.
  EXPECT_EQ(PathBuildBoundaryX(&flat, 1, 7, 1), 7);
  // Without a segment the side is unbounded. Only the infinity is checked here, not its sign.
  EXPECT_TRUE(std::isinf(PathBuildBoundaryX(nullptr, 1, 0, 0)));
}

}  // namespace

namespace {

// The end points may come in either order: tests pass (0, 0) to (10, 10) as well as (0, 10) to (0,
// 0), although insertion refuses a segment whose y rises. A portal of -1 marks a plain wall; other
// values index the portal definitions.
PathSegment Down(double x0, double y0, double x1, double y1, int16_t portal = -1) {
  return PathTestSegment(x0, y0, x1, y1, portal);
}

std::vector<PathSegment> Polygon(std::initializer_list<std::pair<double, double>> points) {
  return PathTestPolygon(points);
}

// Every neighbour link has its back link, and every point of a grid locates a
// trapezoid that contains it.
void ExpectConsistentMap(const PathMapBuilder& b, double lo, double hi, double step) {
  for (Trapezoid* t = b.trapezoids.Head(); t; t = b.trapezoids.Next(t)) {
    // Slot 0 is filled first, so a neighbour in slot 1 with slot 0 empty means that a split or
    // merge left a gap.
    EXPECT_TRUE(t->above[0] || !t->above[1]) << t->id;
    EXPECT_TRUE(t->below[0] || !t->below[1]) << t->id;
    for (Trapezoid* n : t->above)
      if (n) {
        // A trapezoid has up to two neighbours on each side, so the back link may sit in either
        // slot.
        EXPECT_TRUE(n->below[0] == t || n->below[1] == t) << t->id << " above " << n->id;
      }
    for (Trapezoid* n : t->below)
      if (n) {
        EXPECT_TRUE(n->above[0] == t || n->above[1] == t) << t->id << " below " << n->id;
      }
    EXPECT_EQ(t->sink->trapezoid, t);
  }
  // This part holds only before flooding. Afterwards points outside the seeded area locate null,
  // and the assertion below would stop the walk.
  for (double y = lo; y <= hi; y += step) {
    for (double x = lo; x <= hi; x += step) {
      Trapezoid* t = PathBuildLocate(&b, x, y);
      // A failed ASSERT returns from this helper only, which is why the helper has to return void;
      // the calling test carries on.
      ASSERT_NE(t, nullptr) << x << "," << y;
      // Both comparisons include equality because a point on a shared edge may be given to the
      // trapezoid on either side of it.
      EXPECT_LE(t->bottomY, y) << x << "," << y;
      EXPECT_GE(t->topY, y) << x << "," << y;
      // Side 0 is the left wall and side 1 the right one. A missing wall leaves that side open, so
      // infinity stands in for it and the comparison passes.
      const double left = t->left ? PathBuildBoundaryX(t->left, 0, x, y) : -INFINITY;
      const double right = t->right ? PathBuildBoundaryX(t->right, 1, x, y) : INFINITY;
      // The wall's x is interpolated in doubles, so a point right beside a wall can come out on
      // the wrong side by a rounding error; 1e-9 absorbs that.
      EXPECT_LE(left, x + 1e-9) << x << "," << y << " in " << t->id;
      EXPECT_GE(right, x - 1e-9) << x << "," << y << " in " << t->id;
    }
  }
}

TEST(PathBuildInsert, SquareRoomBoundsItsInterior) {
  PathMapBuilder b(0);
  PathBuildStart(&b);
  const auto segs = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  ASSERT_TRUE(PathBuildInsertSegments(&b, segs.data(), unsigned(segs.size()), nullptr));
  // Starting at -3.25, steps of 0.5 are exact in binary and stay on .25 and .75, so no sample
  // falls on the walls at 0 and 10.
  ExpectConsistentMap(b, -3.25, 13.25, 0.5);
  for (double y = 0.25; y < 10; y += 0.5)
    for (double x = 0.25; x < 10; x += 0.5) {
      Trapezoid* t = PathBuildLocate(&b, x, y);
      ASSERT_NE(t, nullptr);
      EXPECT_TRUE(t->left && t->right) << x << "," << y;
    }
  Trapezoid* outside = PathBuildLocate(&b, -1, 5);
  // Beyond the room at least one side has no wall. The test leaves open which one.
  EXPECT_TRUE(!outside->left || !outside->right);
}

TEST(PathBuildInsert, RoomsWithHolesAndCrossings) {
  const std::vector<std::vector<PathSegment>> fixtures = {
      [] {
        auto s = Polygon({{0, 0}, {20, 0}, {20, 20}, {0, 20}});
        auto h = Polygon({{5, 5}, {15, 5}, {15, 15}, {5, 15}});
        s.insert(s.end(), h.begin(), h.end());
        return s;
      }(),
      [] {
        auto s = Polygon({{0, 0}, {20, 0}, {20, 20}, {0, 20}});
        auto h = Polygon({{10, 4}, {16, 10}, {10, 16}, {4, 10}});
        s.insert(s.end(), h.begin(), h.end());
        return s;
      }(),
      // Crossing walls, shared endpoints and a collinear overlap.
      std::vector<PathSegment>{Down(0, 0, 10, 10), Down(0, 10, 10, 0), Down(0, 5, 10, 5),
                               Down(5, -2, 5, 12), Down(5, 3, 5, 20), Down(2, 2, 8, 2)},
  };
  for (const auto& segs : fixtures) {
    PathMapBuilder b(0);
    PathBuildStart(&b);
    ASSERT_TRUE(PathBuildInsertSegments(&b, segs.data(), unsigned(segs.size()), nullptr));
    ExpectConsistentMap(b, -2.3, 22.3, 0.7);
  }
}

TEST(PathBuildInsert, RandomGridSegmentsStayConsistent) {
  // The engine's numbers are fixed by the seed, but how the distribution maps them is left to the
  // standard library, so the rounds that build can differ between platforms.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(0, 12);
  int built = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<PathSegment> segs;
    while (segs.size() < 12) {
      int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
      // A segment of zero length would be refused by the insertion and hide the case under test.
      // The while loop draws again, so each round still has 12 segments.
      if (x0 == x1 && y0 == y1) continue;
      segs.push_back(Down(x0, y0, x1, y1));
    }
    PathMapBuilder b(0);
    PathBuildStart(&b);
    // Crossing walls may need more than two pieces per segment on average:
    // then the build fails cleanly, any other failure is a fault.
    if (!PathBuildInsertSegments(&b, segs.data(), unsigned(segs.size()), nullptr)) {
      EXPECT_STREQ(b.failure, "the subsegment array is full") << "round " << round;
      continue;
    }
    ++built;
    ExpectConsistentMap(b, -1.13, 13.13, 0.37);
  }
  // Without this bound the test could pass with nearly all rounds skipped by the continue above
  // and hardly a map checked.
  EXPECT_GT(built, 10);
}

TEST(PathBuildInsert, FullSubsegmentArrayFailsTheBuild) {
  // Six walls crossed by three: 6 + 3 x 7 pieces, beyond the room for 2 x 9.
  std::vector<PathSegment> segs;
  for (int x = 1; x <= 6; ++x) segs.push_back(Down(x, 10, x, 0));
  // Each horizontal wall runs from 0 to 7, past the outer uprights at 1 and 6, so its six
  // crossings cut it into seven pieces.
  for (int y = 5; y <= 7; ++y) segs.push_back(Down(0, y, 7, y));
  PathMapBuilder full(0);
  PathBuildStart(&full);
  TestLogCapture log;
  EXPECT_FALSE(PathBuildInsertSegments(&full, segs.data(), unsigned(segs.size()), nullptr));
  EXPECT_STREQ(full.failure, "the subsegment array is full");
  EXPECT_TRUE(log.Contains(u"the subsegment array is full"));
}

TEST(PathBuildInsert, RefusesInputBreakingTheContract) {
  const PathSegment good = Down(0, 10, 0, 0);
  // The bad segments are written field by field, because the helper would put the end points in
  // order. Here y rises from 0 to 10.
  PathSegment reversed{0, 0, 0, 10, 0, 10, 0, -1};
  PathSegment zero{1, 1, 1, 1, 0, 0, 0, -1};
  // Only x is NaN; y runs properly down from 1 to 0, so a check of the direction alone would let
  // this segment through.
  PathSegment nan{NAN, 1, 0, 0, -NAN, -1, 0, -1};
  for (const PathSegment& bad : {reversed, zero, nan}) {
    PathMapBuilder b(0);
    PathBuildStart(&b);
    // The sound segment goes first, so a refusal has to come from the second one.
    const PathSegment segs[] = {good, bad};
    EXPECT_FALSE(PathBuildInsertSegments(&b, segs, 2, nullptr));
    EXPECT_TRUE(b.failed);
  }
}

}  // namespace

namespace {

// Inserts, cleans until a pass removes nothing and floods from the seeds.
bool BuildFlooded(PathMapBuilder* b, const std::vector<PathSegment>& segs,
                  const std::vector<double>& seeds) {
  PathBuildStart(b);
  if (!PathBuildInsertSegments(b, segs.data(), unsigned(segs.size()), nullptr)) return false;
  while (PathBuildRemoveDegenerate(b)) {
  }
  // The seeds are a flat list of x and y, so the number of points is half its size: {2, 2} is one
  // point, and an empty list is zero points.
  return PathBuildFloodFromSeeds(b, seeds.data(), unsigned(seeds.size() / 2));
}

std::vector<PathSegment> RoomWithHole() {
  // The room and the hole run the same way round. The direction of a ring does not say what is
  // inside; the flood from the seed decides that.
  auto s = Polygon({{0, 0}, {20, 0}, {20, 20}, {0, 20}});
  auto h = Polygon({{10, 4}, {16, 10}, {10, 16}, {4, 10}});
  s.insert(s.end(), h.begin(), h.end());
  return s;
}

TEST(PathBuildFlood, KeepsOnlyTheSeededArea) {
  PathMapBuilder b(0);
  // The seed (2, 2) has |2 - 10| + |2 - 10| = 16, well beyond the diamond's 6, so it lies between
  // the room's walls and the hole.
  ASSERT_TRUE(BuildFlooded(&b, RoomWithHole(), {2, 2}));
  ASSERT_NE(b.root, nullptr);
  for (Trapezoid* t = b.trapezoids.Head(); t; t = b.trapezoids.Next(t)) {
    EXPECT_TRUE(t->left && t->right);
    EXPECT_TRUE(std::isfinite(t->topY) && std::isfinite(t->bottomY));
  }
  for (double y = -2.05; y < 22; y += 0.3) {
    for (double x = -2.05; x < 22; x += 0.3) {
      const bool inRoom = x > 0.02 && x < 19.98 && y > 0.02 && y < 19.98;
      const double d = std::fabs(x - 10) + std::fabs(y - 10);  // the diamond hole: d < 6
      // Near a sloped wall, 0.03 of d is 0.03 / sqrt(2), about 0.021 of real distance, which
      // matches the 0.02 kept from the straight walls. Samples within these bands are neither
      // inside nor outside and go unchecked.
      const bool inside = inRoom && d > 6 + 0.03;
      const bool outside = !(x >= -0.02 && x <= 20.02 && y >= -0.02 && y <= 20.02) || d < 6 - 0.03;
      Trapezoid* t = PathBuildLocate(&b, x, y);
      if (inside) {
        EXPECT_NE(t, nullptr) << x << "," << y;
      }
      if (outside) {
        EXPECT_EQ(t, nullptr) << x << "," << y;
      }
    }
  }
}

TEST(PathBuildFlood, HorizontalWallLeavesNoZeroHeightTrapezoid) {
  auto segs = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  segs.push_back(Down(2, 5, 8, 5));
  PathMapBuilder b(0);
  ASSERT_TRUE(BuildFlooded(&b, segs, {1, 1}));
  for (Trapezoid* t = b.trapezoids.Head(); t; t = b.trapezoids.Next(t))
    EXPECT_NE(t->topY, t->bottomY) << t->id;
  // The wall's zero-height pieces can hang under the X node of the wall
  // itself, whose cleared children leave it empty and pruned: a point exactly
  // on an inner horizontal wall then locates nothing; one that locates gets a
  // trapezoid touching the wall. Points beside it locate.
  for (double x : {2.0, 3.5, 5.0, 8.0}) {
    if (Trapezoid* on = PathBuildLocate(&b, x, 5)) {
      EXPECT_TRUE(on->bottomY == 5 || on->topY == 5) << x;
    }
    // Vertices lie on multiples of 0.01, so at 0.001 from the wall no other vertex can come
    // between the sample and the wall.
    Trapezoid* above = PathBuildLocate(&b, x, 5.001);
    Trapezoid* below = PathBuildLocate(&b, x, 4.999);
    ASSERT_TRUE(above && below) << x;
    EXPECT_EQ(above->bottomY, 5);
    EXPECT_EQ(below->topY, 5);
  }
}

TEST(PathBuildFlood, NoSeedLeavesNothing) {
  PathMapBuilder b(0);
  // Having no seeds is a success: the build returns true with a null root, so the return value
  // alone does not mean that there is a map to search.
  ASSERT_TRUE(BuildFlooded(&b, Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), {}));
  EXPECT_EQ(b.root, nullptr);
  EXPECT_EQ(b.trapezoids.Head(), nullptr);
  EXPECT_EQ(b.trapezoidCount, 0u);
}

TEST(PathBuildFlood, OpenAreaKeepsInfiniteBounds) {
  PathMapBuilder b(0);
  // The two walls bound x between 0 and 10, but the flood spreads up and down past their ends into
  // unbounded trapezoids. Flooding accepts that; it is PathBuildMap that refuses such an area.
  ASSERT_TRUE(BuildFlooded(&b, {Down(0, 10, 0, 0), Down(10, 10, 10, 0)}, {5, 5}));
  bool infinite = false;
  // A seed outside a closed room floods the unbounded outside.
  PathMapBuilder outside(0);
  ASSERT_TRUE(BuildFlooded(&outside, Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), {-5, -5}));
  for (Trapezoid* t = outside.trapezoids.Head(); t; t = outside.trapezoids.Next(t))
    infinite = infinite || !std::isfinite(t->topY) || !std::isfinite(t->bottomY);
  EXPECT_TRUE(infinite);
  // The flag is true from the loop before. Without the reset the second check would pass whatever
  // the map b holds.
  infinite = false;
  for (Trapezoid* t = b.trapezoids.Head(); t; t = b.trapezoids.Next(t))
    infinite = infinite || !std::isfinite(t->topY) || !std::isfinite(t->bottomY);
  EXPECT_TRUE(infinite);
}

TEST(PathBuildFlood, NonFiniteSeedFails) {
  PathMapBuilder b(0);
  // The walls are sound and the seed's x is finite, so the failure can only come from the flood
  // step and the NaN in y.
  EXPECT_FALSE(BuildFlooded(&b, Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), {5, NAN}));
  EXPECT_STREQ(b.failure, "a seed point is not finite");
}

}  // namespace

namespace {

struct Fixture {
  const char* name;
  std::vector<PathSegment> segments;
  std::vector<double> seeds;
  // The checksum runs over all bytes that PathBuildMap appends for the fixture, starting from 0.
  // It depends on the segments and the seeds, so changing either one needs a new value.
  uint32_t crc;
};

std::vector<Fixture> Fixtures() {
  return {
      {"square room", Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), {5, 5}, 0xc51182c3},
      {"square hole",
       [] {
         auto s = Polygon({{0, 0}, {20, 0}, {20, 20}, {0, 20}});
         auto h = Polygon({{5, 5}, {15, 5}, {15, 15}, {5, 15}});
         s.insert(s.end(), h.begin(), h.end());
         return s;
       }(),
       {2, 2},
       0xf52fedd7},
      {"diamond hole", RoomWithHole(), {2, 2}, 0x4d66c8ca},
  };
}

TEST(PathBuildWrite, RoundTripsThroughTheImport) {
  for (const Fixture& f : Fixtures()) {
    TArray<uint8_t> out;
    // Segments, portal definitions and seeds each go in as a pointer and a count. The seeds' count
    // is in points, not in doubles.
    ASSERT_TRUE(PathBuildMap(MAP_STAGE_BLOAT, 0, f.segments.data(), unsigned(f.segments.size()),
                             nullptr, 0, f.seeds.data(), unsigned(f.seeds.size() / 2), nullptr,
                             nullptr, &out))
        << f.name;
    // Built twice, the bytes are the same.
    TArray<uint8_t> again;
    ASSERT_TRUE(PathBuildMap(MAP_STAGE_BLOAT, 0, f.segments.data(), unsigned(f.segments.size()),
                             nullptr, 0, f.seeds.data(), unsigned(f.seeds.size() / 2), nullptr,
                             nullptr, &again));
    // The sizes have to be asserted first, because memcmp reads out.Count() bytes from both
    // arrays.
    ASSERT_EQ(out.Count(), again.Count());
    EXPECT_EQ(memcmp(out.Data(), again.Data(), out.Count()), 0) << f.name;
    // A change of these bytes changes every player's checksum: deliberate only.
    EXPECT_EQ(Crc32(0, out.Data(), out.Count()), f.crc)
        << f.name << std::hex << " 0x" << Crc32(0, out.Data(), out.Count());
    // Section 11 declares 16 bytes a seed point while 8 follow.
    uint32_t length11;
    // Eight 4-byte counts start at offset 5, so the first section's id byte is at 5 + 8 * 4 = 37
    // and its length follows at 38.
    ASSERT_EQ(out[37], 11);
    // Offset 38 is not a multiple of 4, so the length is copied out rather than read through a
    // uint32_t pointer.
    memcpy(&length11, &out[38], 4);
    // The list holds two doubles a point: for {5, 5} this is 16 * 2 / 2 = 16.
    EXPECT_EQ(length11, 16 * f.seeds.size() / 2);

    PathTestPtr path(PathTestLoadBytes(PathTestChunkWithMaps(out, 1)));
    ASSERT_NE(path, nullptr) << f.name;
    for (size_t i = 0; i + 1 < f.seeds.size(); i += 2) {
      PathPoint located;
      EXPECT_NE(PathLocatePoint(path.get(), {float(f.seeds[i]), float(f.seeds[i + 1]), 0, 0},
                                &located),
                nullptr)
          << f.name;
    }
    // PathBuildMap hands out bytes and no builder, so the same input is flooded again to have
    // something to compare the import with.
    PathMapBuilder b(0);
    ASSERT_TRUE(BuildFlooded(&b, f.segments, f.seeds));
    for (double y = -2.05; y < 22; y += 0.45) {
      for (double x = -2.05; x < 22; x += 0.45) {
        // The comparison runs one way: what the builder locates the import must locate too, but a
        // point that only the import finds goes unnoticed here.
        if (!PathBuildLocate(&b, x, y)) continue;
        PathPoint located;
        PathTrapezoid* t = PathLocatePoint(path.get(), {float(x), float(y), 0, 0}, &located);
        ASSERT_NE(t, nullptr) << f.name << " " << x << "," << y;
        // The import was asked about the rounded float, so the bounds are compared with that value
        // and not with the double y.
        EXPECT_LE(t->yBottom, float(y));
        EXPECT_GE(t->yTop, float(y));
      }
    }
  }
}

TEST(PathBuildWrite, EmptyAndOpenMaps) {
  const auto room = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  TArray<uint8_t> out;
  ASSERT_TRUE(PathBuildMap(MAP_STAGE_BLOAT, 0, room.data(), unsigned(room.size()), nullptr, 0,
                           nullptr, 0, nullptr, nullptr, &out));
  for (unsigned i = 0; i < 8; ++i) {
    uint32_t count;
    memcpy(&count, &out[5 + 4 * i], 4);
    EXPECT_EQ(count, 0u) << i;
  }
  PathTestPtr path(PathTestLoadBytes(PathTestChunkWithMaps(out, 1)));
  EXPECT_NE(path, nullptr);

  TestLogCapture log;
  const std::vector<PathSegment> open = {Down(0, 10, 0, 0), Down(10, 10, 10, 0)};
  const double seed[] = {5, 5};
  TArray<uint8_t> openOut;
  // The input is the open area that the flood accepts; here the whole build returns false and logs
  // the infinite bounds.
  EXPECT_FALSE(PathBuildMap(MAP_STAGE_BLOAT, 0, open.data(), 2, nullptr, 0, seed, 1, nullptr, nullptr,
                            &openOut));
  EXPECT_TRUE(log.Contains(u"Failure: Infinite trapezoid bounds"));
}

}  // namespace

namespace {

// Generated areas (rooms, holes, corridors, random cell areas with holes,
// mazes): the build locates exactly the points inside by more than 0.02, and
// the import locates those too.
TEST(PathBuildWrite, GeneratedAreasLocateExactlyTheirInside) {
  struct Case {
    const char* name;
    PathTestCells cells;
    bool seedEveryCell;
  };
  std::vector<Case> cases = {
      {"room", PathTestGenRoom(7, 5), false},
      {"room with hole", PathTestGenRoomWithHole(9, 9, 3), false},
      {"corridor", PathTestGenCorridor(4, 5, 1), false},
      {"maze", PathTestGenMaze(4, 3, 20, 5), false},
  };
  for (uint32_t seed = 0; seed < 12; ++seed)
    cases.push_back({"random cells", PathTestGenRandomCells(10, 10, 60, seed), true});
  // One generator serves all the cases in turn, so adding or moving a case changes the points
  // drawn for the cases after it.
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    const std::vector<PathSegment> segs = c.cells.Walls();
    // Seeding every cell puts many seeds into one area. The expected result is the same, so a seed
    // in an area that is already flooded must do no harm.
    const std::vector<double> seeds = c.seedEveryCell ? c.cells.SeedsEveryCell() : c.cells.SeedsPerArea();
    TArray<uint8_t> out;
    ASSERT_TRUE(PathBuildMap(MAP_STAGE_BLOAT, 0, segs.data(), unsigned(segs.size()), nullptr, 0,
                             seeds.data(), unsigned(seeds.size() / 2), nullptr, nullptr, &out))
        << c.name;
    PathTestPtr path(PathTestLoadBytes(PathTestChunkWithMaps(out, 1)));
    ASSERT_NE(path, nullptr) << c.name;
    PathMapBuilder b(0);
    ASSERT_TRUE(BuildFlooded(&b, segs, seeds));
    // The range reaches one unit past the cells on each side, so that points outside the area are
    // drawn as well.
    std::uniform_real_distribution<double> x(-1, c.cells.width + 1), y(-1, c.cells.height + 1);
    for (int i = 0; i < 10000; ++i) {
      const double px = x(rng), py = y(rng);
      // floor keeps the fraction positive left of zero: -0.3 gives -0.3 - (-1) = 0.7. Cutting
      // toward zero would give -0.3, and the next line would then skip all negative points.
      const double fx = px - std::floor(px), fy = py - std::floor(py);
      // Walls lie on whole coordinates, so this drops the points within 0.02 of a possible wall.
      // About 0.96 * 0.96 = 92 percent of the points remain.
      if (fx < 0.02 || fx > 0.98 || fy < 0.02 || fy > 0.98) continue;  // either answer
      const bool inside = c.cells.Inside(px, py);
      Trapezoid* t = PathBuildLocate(&b, px, py);
      // Comparing the two booleans checks both ways: a missing inside point fails, and so does a
      // located outside point.
      ASSERT_EQ(t != nullptr, inside) << c.name << " " << px << "," << py;
      if (inside) {
        PathPoint located;
        ASSERT_NE(PathLocatePoint(path.get(), {float(px), float(py), 0, 0}, &located), nullptr)
            << c.name << " " << px << "," << py;
      }
    }
  }
}

// A maze of a thousand cell-edge walls (long collinear runs, T-junctions
// everywhere) builds and locates its seed: the segment partition's work
// stays bounded on walls along a grid.
TEST(PathBuildWrite, ThousandWallMazeBuilds) {
  PathTestCells maze = PathTestGenMazeOfSegments(1000, 3);
  const std::vector<PathSegment> segs = maze.Walls();
  const std::vector<double> seeds = maze.SeedsPerArea();
  TArray<uint8_t> out;
  ASSERT_TRUE(PathBuildMap(MAP_STAGE_BLOAT, 0, segs.data(), unsigned(segs.size()), nullptr, 0,
                           seeds.data(), unsigned(seeds.size() / 2), nullptr, nullptr, &out));
  PathTestPtr path(PathTestLoadBytes(PathTestChunkWithMaps(out, 1)));
  ASSERT_NE(path, nullptr);
  PathPoint located;
  EXPECT_NE(PathLocatePoint(path.get(), {float(seeds[0]), float(seeds[1]), 0, 0}, &located), nullptr);
}

TEST(PathBuildWrite, MazeOfSegmentsIsNearItsSize) {
  for (unsigned n : {1000u, 10000u}) {
    // The generator's argument is a target and not an exact count: for 1000 anything strictly
    // between 800 and 1200 walls passes.
    const size_t walls = PathTestGenMazeOfSegments(n, 1).Walls().size();
    EXPECT_GT(walls, n * 8 / 10) << n;
    EXPECT_LT(walls, n * 12 / 10) << n;
  }
}

}  // namespace

namespace {

TEST(PathBuildWrite, ReportsProgressPerSegment) {
  // The callback is a lambda without captures, passed along with a separate context pointer. It
  // cannot reach an ordinary local, but it can name a static one.
  static std::vector<float> values;
  // A static keeps its contents when the test is repeated in the same process, and old values
  // would break the count below.
  values.clear();
  MsProgress progress;
  MsProgressInit(&progress, [](uintptr_t, void*, float v) { values.push_back(v); }, nullptr);
  const auto room = Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  const double seed[] = {5, 5};
  TArray<uint8_t> out;
  // The pushed share scales what the build reports: its 0.8 for segments becomes 0.4, which is 0.1
  // for each of the four walls.
  MsProgressPush(&progress, 0.5f);
  ASSERT_TRUE(PathBuildMap(MAP_STAGE_BLOAT, 0, room.data(), 4, nullptr, 0, seed, 1, &progress,
                           nullptr, &out));
  MsProgressPop(&progress);
  // Four segments over 0.8 of the half, then the clean-up and portal shares.
  const std::vector<float> expected = {0.1f, 0.2f, 0.3f, 0.4f, 0.4f, 0.45f, 0.5f, 0.5f};
  // 0.4 and 0.5 appear twice because the callback also runs when the value has not changed. The
  // size is asserted before the loop indexes both lists.
  ASSERT_EQ(values.size(), expected.size());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], expected[i], 1e-6) << i;
}

}  // namespace
