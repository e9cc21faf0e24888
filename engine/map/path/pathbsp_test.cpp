/*
 * Checks the cuts, new-point flags and clipping that PathBspInsert produces, and the interval
 * merging beneath them. The table cases insert some earlier segments into a fresh partition, then
 * compare the result of one more insertion with values worked out by hand. The random cases feed
 * the same walls to partitions of different cell sizes and demand identical results, and a last
 * case uses walls too long or too far to be walked by cells. Since the split list must be empty at
 * each insertion, tests that reuse one clear it in between.
 */
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "engine/map/path/pathbsp.h"

namespace {

struct Seg {
  double x0, y0, x1, y1;
};

// Derives the vector from the ends, because PathBspInsert reads both and expects them to agree.
PathSegment MakeSegment(const Seg& s, int16_t portal = -1) {
  return PathSegment{s.x0, s.y0, s.x1, s.y1, s.x1 - s.x0, s.y1 - s.y0, 0, portal};
}

// The earlier segments go in first, in order; splits and clipped are what inserting segment must
// then return. An empty splits list means fully covered, with clipped equal to the input.
struct BspCase {
  const char* name;
  std::vector<Seg> earlier;
  Seg segment;
  std::vector<PathSplitPoint> splits;
  Seg clipped;
};

// Every segment below runs downward (start above end), as the build passes them.
const BspCase kCases[] = {
    {"first segment", {}, {0, 10, 0, 0}, {{0, true}, {1, true}}, {0, 10, 0, 0}},
    {"proper crossing", {{-5, 5, 5, 3}}, {0, 10, 0, 0}, {{0, true}, {0.6, true}, {1, true}},
     {0, 10, 0, 0}},
    {"through an earlier endpoint", {{0, 5, 5, 2}}, {0, 10, 0, 0},
     {{0, true}, {0.5, false}, {1, true}}, {0, 10, 0, 0}},
    {"starts and ends on earlier endpoints", {{0, 10, 5, 8}, {-5, 3, 0, 0}}, {0, 10, 0, 0},
     {{0, false}, {1, false}}, {0, 10, 0, 0}},
    {"middle on an earlier collinear segment", {{0, 8, 0, 2}, {-3, 5, 3, 5}}, {0, 10, 0, 0},
     {{0, true}, {0.2, false}, {0.8, false}, {1, true}}, {0, 10, 0, 0}},
    {"start inside an earlier collinear segment", {{0, 12, 0, 6}}, {0, 10, 0, 0},
     {{0.4, false}, {1, true}}, {0, 6, 0, 0}},
    {"covered by two touching collinear segments", {{0, 12, 0, 5}, {0, 5, 0, -2}},
     {0, 10, 0, 0}, {}, {0, 10, 0, 0}},
    {"parallel, not collinear", {{1, 10, 1, 0}}, {0, 10, 0, 0}, {{0, true}, {1, true}},
     {0, 10, 0, 0}},
    {"horizontal middle overlap on x", {{2, 0, 6, 0}}, {10, 0, 0, 0},
     {{0, true}, {0.4, false}, {0.8, false}, {1, true}}, {10, 0, 0, 0}},
    {"end inside an earlier collinear segment", {{0, 4, 0, -3}}, {0, 10, 0, 0},
     {{0, true}, {0.6, false}}, {0, 10, 0, 4}},
};

// Lets a failing case be reported by its name instead of by the bytes of the struct.
void PrintTo(const BspCase& c, std::ostream* os) { *os << c.name; }

class PathBspTable : public ::testing::TestWithParam<BspCase> {};

TEST_P(PathBspTable, SplitsAndClip) {
  const BspCase& c = GetParam();
  PathBsp* bsp = PathBspCreate(0);
  PathSegment clipped;
  TArray<PathSplitPoint> splits;
  for (const Seg& s : c.earlier) {
    PathBspInsert(bsp, MakeSegment(s), &clipped, &splits);
    splits.Clear();
  }
  // The earlier segments have portal -1, so the 3 expected below can only come from this segment,
  // also when it is covered and nothing is inserted.
  PathBspInsert(bsp, MakeSegment(c.segment, 3), &clipped, &splits);
  // Stops here on a mismatch, as the loop below indexes both lists by the same count.
  ASSERT_EQ(splits.Count(), c.splits.size());
  for (unsigned i = 0; i < splits.Count(); ++i) {
    EXPECT_DOUBLE_EQ(splits[i].t, c.splits[i].t) << i;
    EXPECT_EQ(splits[i].isNew, c.splits[i].isNew) << i;
  }
  EXPECT_DOUBLE_EQ(clipped.startX, c.clipped.x0);
  EXPECT_DOUBLE_EQ(clipped.startY, c.clipped.y0);
  EXPECT_DOUBLE_EQ(clipped.endX, c.clipped.x1);
  EXPECT_DOUBLE_EQ(clipped.endY, c.clipped.y1);
  EXPECT_DOUBLE_EQ(clipped.vectorX, c.clipped.x1 - c.clipped.x0);
  EXPECT_DOUBLE_EQ(clipped.vectorY, c.clipped.y1 - c.clipped.y0);
  EXPECT_EQ(clipped.portal, 3);
  PathBspDestroy(bsp);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathBspTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so "first
                           // segment" becomes "first_segment". Case names must still differ after
                           // this replacement.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// A clipped segment is stored clipped: a later segment crossing the dropped
// stretch is not cut there, one crossing the kept stretch is.
TEST(PathBsp, StoresTheClippedSegment) {
  PathBsp* bsp = PathBspCreate(0);
  PathSegment clipped;
  TArray<PathSplitPoint> splits;
  PathBspInsert(bsp, MakeSegment({0, 12, 0, 6}), &clipped, &splits);
  splits.Clear();
  PathBspInsert(bsp, MakeSegment({0, 10, 0, 0}), &clipped, &splits);  // kept: y 6..0
  splits.Clear();
  // At y 3 only the second wall is met, halfway along its kept part, so t and u are both 0.5 and
  // the cut is new.
  PathBspInsert(bsp, MakeSegment({-5, 3, 5, 3}), &clipped, &splits);
  ASSERT_EQ(splits.Count(), 3u);
  EXPECT_DOUBLE_EQ(splits[1].t, 0.5);
  EXPECT_TRUE(splits[1].isNew);
  PathBspDestroy(bsp);
}

TEST(PathRangeList, MergesOverlappingAndTouching) {
  TArray<IPath::RangeEntry> list;
  // Added out of order, so the count and the first entry also show that the list is kept sorted.
  PathRangeListAdd(&list, 0.5, 0.6);
  PathRangeListAdd(&list, 0.1, 0.2);
  PathRangeListAdd(&list, 0.8, 0.9);
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list[0].lo, 0.1);
  PathRangeListAdd(&list, 0.2, 0.5);  // touches both neighbours
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list[0].lo, 0.1);
  EXPECT_EQ(list[0].hi, 0.6);
  // Covers both remaining intervals: the first is widened to [0, 1] and the second is absorbed.
  PathRangeListAdd(&list, 0.0, 1.0);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list[0].lo, 0.0);
  EXPECT_EQ(list[0].hi, 1.0);
}

}  // namespace

namespace {

// The cuts do not depend on the cell grid that finds the earlier segments:
// cells smaller than a segment, of its size and one cell for everything (every
// earlier segment tested) give the same splits and clips, on grid walls with
// many collinear, touching and crossing cases, near ones included.
TEST(PathBspCells, CutsDoNotDependOnTheCellSize) {
  // The fixed seed gives the same walls on every run, so a failing round can be repeated.
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<PathSegment> segs;
    while (segs.size() < 40) {
      double c[4];
      // Ends lie on a lattice of step 0.5 from 0 to 5.5, which makes exact touches frequent. Even
      // rounds shift each coordinate by 0, 0.005 or 0.01, turning many of them into near misses.
      for (double& v : c) v = double(rng() % 12) * 0.5 + (round % 2 ? 0.0 : 0.005 * double(rng() % 3));
      // A segment without length has a zero vector, by which the collinear branch would divide.
      if (c[0] == c[2] && c[1] == c[3]) continue;
      // Orients the segment downward, with the greater x first when both ends have the same y.
      if (c[1] < c[3] || (c[1] == c[3] && c[0] < c[2])) {
        std::swap(c[0], c[2]);
        std::swap(c[1], c[3]);
      }
      segs.push_back(MakeSegment({c[0], c[1], c[2], c[3]}));
    }
    // Even at 0.25 a wall's box with its margin is at most 25 by 25 cells, 625 in all, below the
    // limit. These walls therefore all go through the cells; the wide list has its own test below.
    PathBsp* bsps[3] = {PathBspCreate(0, 0.25), PathBspCreate(0, 2), PathBspCreate(0, 1e9)};
    for (const PathSegment& s : segs) {
      PathSegment clipped[3];
      TArray<PathSplitPoint> splits[3];
      for (int k = 0; k < 3; ++k) PathBspInsert(bsps[k], s, &clipped[k], &splits[k]);
      for (int k = 1; k < 3; ++k) {
        ASSERT_EQ(splits[k].Count(), splits[0].Count()) << round;
        for (unsigned i = 0; i < splits[0].Count(); ++i) {
          // Compared exactly, since the grid may change which segments are tested but not the
          // arithmetic of a touch.
          EXPECT_EQ(splits[k][i].t, splits[0][i].t);
          EXPECT_EQ(splits[k][i].isNew, splits[0][i].isNew);
        }
        EXPECT_EQ(clipped[k].startX, clipped[0].startX);
        EXPECT_EQ(clipped[k].endY, clipped[0].endY);
      }
    }
    for (PathBsp* bsp : bsps) PathBspDestroy(bsp);
  }
}

// Far and long walls go to the list tested always, and find their touches.
TEST(PathBspCells, FarAndLongSegmentsStillCut) {
  PathBsp* bsp = PathBspCreate(0, 1);
  PathSegment clipped;
  TArray<PathSplitPoint> splits;
  // Two million rows of cells at size 1, so this wall goes to the wide list by its cell count.
  PathBspInsert(bsp, MakeSegment({0, 1e6, 0, -1e6}), &clipped, &splits);
  splits.Clear();
  // Refused for its coordinates instead, so it is tested against every earlier segment. It meets
  // the first wall at x 0, halfway along.
  PathBspInsert(bsp, MakeSegment({5e13, 3, -5e13, 1}), &clipped, &splits);
  ASSERT_EQ(splits.Count(), 3u);
  EXPECT_EQ(splits[1].t, 0.5);
  EXPECT_TRUE(splits[1].isNew);
  splits.Clear();
  // Short enough to be walked, so it can find the two big walls only through the wide list. Both
  // give t = 0.5, and the equal cuts merge into one.
  PathBspInsert(bsp, MakeSegment({1, 2, -1, 2}), &clipped, &splits);
  ASSERT_EQ(splits.Count(), 3u);  // crosses the first, passes the second
  EXPECT_EQ(splits[1].t, 0.5);
  PathBspDestroy(bsp);
}

}  // namespace
