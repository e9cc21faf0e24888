/*
 * Tests the obstacle grid from its bytes to its queries. Build runs PathObstacleBuild and Section
 * writes the expected bytes by hand, so the stored format is checked byte for byte. WithObstacles
 * puts built bytes into a loaded path, which brings in the reader. The grid read back is then
 * compared with a plain overlap test, asked about points, and swept with moving circles whose
 * touch times are written out in a table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/map/path/pathdata.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "testing/logcapture.h"

namespace {

std::vector<uint8_t> Build(const float rect[4], std::vector<PathObstacle> circles) {
  TArray<uint8_t> out;
  EXPECT_TRUE(PathObstacleBuild(rect, circles.data(), unsigned(circles.size()), &out));
  return std::vector<uint8_t>(out.begin(), out.end());
}

// Low byte first, the order in which the section is stored.
void PutU16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
void PutF32(std::vector<uint8_t>* b, float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  PutU16(b, uint16_t(v));
  PutU16(b, uint16_t(v >> 16));
}

// Section 13 with its header: cells (count, first), then the entries.
std::vector<uint8_t> Section(uint16_t width, uint16_t height,
                             std::vector<std::pair<uint8_t, uint16_t>> cells,
                             std::vector<PathObstacle> entries) {
  // The header is the tag byte and a 32-bit length that doesn't count these 5 bytes. For 2 x 2
  // cells and 4 entries the length is 6 + 12 + 48 = 66.
  std::vector<uint8_t> b = {13};
  const uint32_t length = 6 + 3 * uint32_t(cells.size()) + 12 * uint32_t(entries.size());
  PutU16(&b, uint16_t(length));
  PutU16(&b, uint16_t(length >> 16));
  PutU16(&b, width);
  PutU16(&b, height);
  PutU16(&b, uint16_t(entries.size()));
  for (auto [count, first] : cells) {
    b.push_back(count);
    PutU16(&b, first);
  }
  for (const PathObstacle& e : entries) {
    PutF32(&b, e.x);
    PutF32(&b, e.y);
    PutF32(&b, e.radius);
  }
  return b;
}

TEST(PathObstacleBuild, ACircleAtACellCornerGoesIntoAllFourCells) {
  const float rect[4] = {0, 0, 2048, 2048};
  EXPECT_EQ(Build(rect, {{1024, 1024, 5}}),
            Section(2, 2, {{1, 0}, {1, 1}, {1, 2}, {1, 3}},
                    {{1024, 1024, 5}, {1024, 1024, 5}, {1024, 1024, 5}, {1024, 1024, 5}}));
}

TEST(PathObstacleBuild, SkipsEmptyAndBadCirclesAndKeepsTheListOrder) {
  const float rect[4] = {0, 0, 1024, 1024};
  TestLogCapture log;
  // A square reaches 5 + 100 units from the centre of a circle of radius 5: from -105 it ends at 0
  // and has no area on the map, from -104 it ends at 1. Three circles remain, in the one cell of
  // the grid.
  EXPECT_EQ(Build(rect, {{600, 500, 20},
                         {300, 500, 0},         // radius 0
                         {5000, 500, 5},        // outside the map
                         {-105, 500, 5},        // its square only touches the map
                         {-104, 500, 5},        // its square reaches 1 unit in
                         {300, 500, -1},        // negative radius
                         {NAN, 500, 5},         // NaN centre
                         {300, 500, INFINITY},  // infinite radius
                         {300, 500, 10}}),
            Section(1, 1, {{3, 0}}, {{600, 500, 20}, {-104, 500, 5}, {300, 500, 10}}));
  EXPECT_TRUE(log.Contains(u"radius -1 skipped"));
  EXPECT_TRUE(log.Contains(u"radius inf skipped"));
}

TEST(PathObstacleBuild, AGridWithoutCells) {
  const float rect[4] = {0, 0, 0, 1024};
  // A width of 0 is valid and gives a section with sizes but no cells, while a NaN side is
  // refused.
  EXPECT_EQ(Build(rect, {{0, 500, 20}}), Section(0, 1, {}, {}));
  const float bad[4] = {0, 0, NAN, 1024};
  TArray<uint8_t> out;
  EXPECT_FALSE(PathObstacleBuild(bad, nullptr, 0, &out));
}

// A path whose obstacle section is built from the circles.
PathTestPtr WithObstacles(const float rect[4], std::vector<PathObstacle> circles) {
  const std::vector<uint8_t> section = Build(rect, circles);
  PathTestChunk chunk = PathTestRectangle();
  // Drops the tag and the length, so that the bytes begin with the width, as PathObstacleRead
  // expects.
  chunk.obstacleBytes = std::vector<uint8_t>(section.begin() + 5, section.end());
  return PathTestPtr(PathTestLoad(chunk));
}

TEST(PathObstacleRead, BuildThenReadGivesTheSameGrid) {
  const float rect[4] = {-1000, -500, 3000, 1500};
  const std::vector<PathObstacle> circles = {{0, 0, 50}, {1100, 900, 300}, {2900, 1400, 10}};
  PathTestPtr path = WithObstacles(rect, circles);
  ASSERT_NE(path, nullptr);
  const PathObstacleGrid& grid = path->staticData->obstacles;
  // The map is 4000 x 2000 units, or 3.9 x 1.95 cells, and both sides round up.
  ASSERT_EQ(grid.width, 4u);
  ASSERT_EQ(grid.height, 2u);
  // Each circle in exactly the cells its square overlaps, in list order.
  for (uint32_t row = 0; row < 2; ++row)
    for (uint32_t column = 0; column < 4; ++column) {
      const PathObstacleCell& cell = grid.cells[row * 4 + column];
      std::vector<PathObstacle> expected;
      for (const PathObstacle& c : circles) {
        const float reach = c.radius + 100;
        const float x0 = rect[0] + 1024.0f * float(column), x1 = x0 + 1024;
        // Row 0 lies at the largest y. The strict comparisons below leave out a square that merely
        // meets the cell's border, as the builder does.
        const float y1 = rect[3] - 1024.0f * float(row), y0 = y1 - 1024;
        if (c.x - reach < x1 && c.x + reach > x0 && c.y - reach < y1 && c.y + reach > y0)
          expected.push_back(c);
      }
      ASSERT_EQ(cell.count, expected.size()) << row << ", " << column;
      for (uint32_t i = 0; i < cell.count; ++i) {
        EXPECT_EQ(grid.entries[cell.first + i].x, expected[i].x);
        EXPECT_EQ(grid.entries[cell.first + i].radius, expected[i].radius);
      }
    }
  // Points: strictly inside a circle only, never on the map border.
  EXPECT_TRUE(PathObstacleContains(grid, rect, 10, 10));
  EXPECT_FALSE(PathObstacleContains(grid, rect, 50, 0));   // on the circle
  EXPECT_FALSE(PathObstacleContains(grid, rect, 3000, 1400));  // on the border
  EXPECT_FALSE(PathObstacleContains(grid, rect, NAN, 0));
  EXPECT_TRUE(PathObstacleContains(grid, rect, 2905, 1400));
}

// t counts in lengths of vector; INFINITY in t and centre stands for no touch.
struct MoveCase {
  const char* what;
  Vec2 start, vector;
  float radius;
  float t;
  Vec2 centre;
  float obstacleRadius;
};

TEST(PathQueryObstacle, MovingCircle) {
  const float rect[4] = {0, 0, 4096, 1024};
  PathTestPtr path =
      WithObstacles(rect, {{500, 500, 10}, {1000, 300, 10}, {1140, 100, 10}, {3000, 500, 10}});
  ASSERT_NE(path, nullptr);
  const float inf = INFINITY;
  // When receding from (510, 500), the dot product for the circle at x 500 is 10 * 100, not
  // negative, so it is dropped; the one at x 3000 is touched at (2490 - 15) / 100 = 24.75. Where
  // the first cell decides, the reach is 210 and the offset in y 200, so the touch comes sqrt(210
  // * 210 - 200 * 200) = 64.03 before x 1000, at (900 - 64.03) / 100 = 8.3597.
  const MoveCase cases[] = {
      {"approaching", {100, 500}, {100, 0}, 5, 3.85f, {500, 500}, 10},
      // Not stopped by the circle it leaves: the next one along the way.
      {"receding out of an overlap", {510, 500}, {100, 0}, 5, 24.75f, {3000, 500}, 10},
      {"sideways, touching", {515, 500}, {0, 100}, 5, inf, {inf, inf}, 0},
      {"deeper into an overlap", {490, 500}, {100, 0}, 5, 0, {500, 500}, 10},
      {"a zero vector", {490, 500}, {0, 0}, 5, inf, {inf, inf}, 0},
      // The circle of (1000, 300) is in the first cell and touched at 8.36;
      // the one of (1140, 100) only in the second, touched at 8.30.
      {"the first cell decides", {100, 100}, {100, 0}, 200, 8.3597f, {1000, 300}, 10},
      {"beyond the end of the vector", {2000, 500}, {10, 0}, 5, 98.5f, {3000, 500}, 10},
      {"missing every circle", {100, 900}, {100, 0}, 5, inf, {inf, inf}, 0},
  };
  const float search[4] = {0, 0, 4096, 1024};
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The outputs start at 1, which none of the cases expects, so a missing write shows.
    Vec2 centre = {1, 1};
    float radius = 1;
    const float t =
        PathQueryObstacle(path.get(), rect, c.start, c.vector, c.radius, search, &centre, &radius);
    // EXPECT_NEAR would subtract infinity from infinity and get NaN, so these cases are compared
    // exactly.
    if (std::isinf(c.t)) {
      EXPECT_EQ(t, c.t);
    } else {
      EXPECT_NEAR(t, c.t, 1e-3f);
    }
    EXPECT_EQ(centre.x, c.centre.x);
    EXPECT_EQ(centre.y, c.centre.y);
    EXPECT_EQ(radius, c.obstacleRadius);
  }
  // The search rectangle limits the cells walked.
  Vec2 centre;
  float radius;
  // With the full search rectangle this move touches the circle at 98.5. Here the start at x 2000
  // is outside the rectangle and the ray leads away from it.
  const float firstCell[4] = {0, 0, 1000, 1024};
  EXPECT_EQ(PathQueryObstacle(path.get(), rect, {2000, 500}, {10, 0}, 5, firstCell, &centre, &radius),
            INFINITY);
}

TEST(PathQueryObstacle, AGridWithoutCellsIsNotWalked) {
  const float rect[4] = {0, 0, 0, 1024};
  PathTestPtr path = WithObstacles(rect, {});
  ASSERT_NE(path, nullptr);
  Vec2 centre;
  float radius;
  // The width of 0 ends both this call and the point test below before a cell is indexed.
  EXPECT_EQ(PathQueryObstacle(path.get(), rect, {0, 500}, {1, 0}, 5, rect, &centre, &radius),
            INFINITY);
  EXPECT_FALSE(PathObstacleContains(path->staticData->obstacles, rect, 0, 500));
}

}  // namespace
