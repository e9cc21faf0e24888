// The build's point location through PathLocateIndex: for every point the
// trapezoid the query graph's root gives, and so the same built bytes, on
// inputs in row order, column order, reversed and shuffled, aligned props,
// slanted walls and small-grid walls that touch, overlap and cross.
#include "engine/map/path/pathbuildindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/map/path/pathbuild.h"
#include "engine/map/path/testlib/pathbuildtestlib.h"
#include "engine/map/services/mschunk.h"

namespace {

// One test case. The name is more than a label: a name starting with "grid walls" excuses the case
// from having to build.
struct Input {
  std::string name;
  std::vector<PathSegment> segments;
  // Flat x, y pairs, so {0.5, 0.5, 7.5, 7.5} is two seeds; the build takes the count of pairs,
  // half the size.
  std::vector<double> seeds;
};

// Takes its own copy, so the caller's order survives. Drawing the swap index straight from the
// generator, instead of std::shuffle whose draws differ between standard libraries, keeps the
// order for a seed the same everywhere.
std::vector<PathSegment> Shuffled(std::vector<PathSegment> segments, uint32_t seed) {
  std::mt19937 order(seed);
  for (size_t i = segments.size(); i > 1; --i) std::swap(segments[i - 1], segments[order() % i]);
  return segments;
}

// Walls between points of a side x side integer grid: many collinear,
// touching, overlapping and crossing ones. nudge moves each coordinate by up
// to two steps of that size (lines a rounding apart).
std::vector<PathSegment> GridWalls(unsigned count, int side, uint32_t seed, double nudge = 0) {
  std::mt19937 random(seed);
  // The cast to int comes before the subtraction because the draw is unsigned and 0 - 2 would
  // wrap. The factor is then -2 to 2: a nudge of 1e-11 moves a coordinate by at most 2e-11.
  auto coordinate = [&] { return double(random() % side) + nudge * (int(random() % 5) - 2); };
  std::vector<PathSegment> out;
  while (out.size() < count) {
    const double x0 = coordinate(), y0 = coordinate(), x1 = coordinate(), y1 = coordinate();
    // A wall without length is drawn again instead of counted, so the arguments must allow two
    // different points: side 1 without a nudge would loop forever.
    if (x0 == x1 && y0 == y1) continue;
    out.push_back(PathTestSegment(x0, y0, x1, y1));
  }
  return out;
}

// Squares turned by random angles on a grid, in rows, inside a room: slanted
// walls whose ends share no height.
std::vector<PathSegment> TurnedSquares(int columns, int rows, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> angle(0, 1.5);
  std::vector<PathSegment> out;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Centres are 10 apart and corners 3 from their centre, so neighbouring squares keep at
      // least 4 between them whatever their angles, and no walls touch or cross.
      const double a = angle(random), cx = 10.0 * c, cy = 10.0 * r;
      std::vector<std::pair<double, double>> corners;
      for (int k = 0; k < 4; ++k)
        corners.push_back({cx + 3 * std::cos(a + k * M_PI / 2), cy + 3 * std::sin(a + k * M_PI / 2)});
      // The remainder joins corner 3 back to corner 0, which closes the square.
      for (int k = 0; k < 4; ++k) {
        const auto& p = corners[size_t(k)];
        const auto& q = corners[size_t((k + 1) % 4)];
        out.push_back(PathTestSegment(p.first, p.second, q.first, q.second));
      }
    }
  }
  // The room's sides run 10 outside the outermost centres, which leaves at least 7 clear of any
  // square's corner.
  const auto room = PathTestPolygon({{-10, -10}, {10.0 * columns, -10}, {10.0 * columns, 10.0 * rows}, {-10, 10.0 * rows}});
  out.insert(out.end(), room.begin(), room.end());
  return out;
}

std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  const PathTestCells maze = PathTestGenMazeOfSegments(2000, 7);
  const std::vector<PathSegment> rows = maze.Walls();  // rows from the bottom
  std::vector<PathSegment> columns = rows;
  // Stable, so walls with the same least x keep their order by rows and the input is the same on
  // every run.
  std::stable_sort(columns.begin(), columns.end(), [](const PathSegment& a, const PathSegment& b) {
    return std::min(a.startX, a.endX) < std::min(b.startX, b.endX);
  });
  std::vector<PathSegment> reversed(rows.rbegin(), rows.rend());
  inputs.push_back({"maze in rows", rows, maze.SeedsPerArea()});
  inputs.push_back({"maze in columns", columns, maze.SeedsPerArea()});
  inputs.push_back({"maze reversed", reversed, maze.SeedsPerArea()});
  inputs.push_back({"maze shuffled", Shuffled(rows, 3), maze.SeedsPerArea()});
  Input props{"props in rows", {}, {}};
  props.segments = PathTestGenPropRows(30, 20, 8, 4, &props.seeds);
  // Pushed as a copy: the segments and seeds are read again for the shuffled case.
  inputs.push_back(props);
  inputs.push_back({"props shuffled", Shuffled(props.segments, 5), props.seeds});
  Input row{"one row of props", {}, {}};
  row.segments = PathTestGenPropRows(400, 1, 8, 4, &row.seeds);
  inputs.push_back(row);
  const PathTestCells cells = PathTestGenRandomCells(30, 30, 60, 4);
  inputs.push_back({"random cells", cells.Walls(), cells.SeedsEveryCell()});
  // The seed is about 7.07 from the nearest centre, (0, 0), so it lies outside that square's reach
  // of 3 and inside the room.
  inputs.push_back({"turned squares", TurnedSquares(20, 15, 9), {-5, -5}});
  for (uint32_t seed = 0; seed < 4; ++seed) {
    inputs.push_back({"grid walls " + std::to_string(seed), GridWalls(120, 16, seed),
                      {0.5, 0.5, 7.5, 7.5, 12.5, 3.5}});
    // With side 12 the coordinates end near 11, so the third seed used above, at x = 12.5, would
    // fall outside the walls. The nudges stay far below the index's cell margin, about 3e-8 at
    // this extent.
    inputs.push_back({"grid walls nudged " + std::to_string(seed), GridWalls(120, 12, seed, 1e-11),
                      {0.5, 0.5, 7.5, 7.5}});
  }
  return inputs;
}

// Points on and around the end points of about 200 segments (on their lines,
// just off them, a tenth along the segment as the insertion asks), random
// points over and beyond the bounds, and the bounds' corners.
std::vector<std::pair<double, double>> Probes(const std::vector<PathSegment>& segments) {
  std::vector<std::pair<double, double>> points;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  // Rounded up past size / 200, so at most 200 segments are sampled: 1000 segments give stride 6
  // and 167 samples, 150 give stride 1 and all of them.
  const size_t stride = segments.size() / 200 + 1;
  for (size_t i = 0; i < segments.size(); ++i) {
    const PathSegment& s = segments[i];
    for (const auto& [x, y] : {std::pair{s.startX, s.startY}, std::pair{s.endX, s.endY}}) {
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
    // Skips only the probes: the bounds above must take in every segment.
    if (i % stride) continue;
    for (const auto& [x, y] : {std::pair{s.startX, s.startY}, std::pair{s.endX, s.endY}}) {
      for (double dx : {-0.5, -1e-9, -1e-11, -5e-12, 0.0, 5e-12, 1e-11, 1e-9, 0.5})
        for (double dy : {-0.5, -5e-12, 0.0, 5e-12, 0.5}) points.push_back({x + dx, y + dy});
    }
    points.push_back({s.startX + 0.1 * s.vectorX, s.startY + 0.1 * s.vectorY});
    points.push_back({s.endX - 0.1 * s.vectorX, s.endY - 0.1 * s.vectorY});
  }
  // A corner at x1 divides to about m_columns, one past the last cell, so these points exercise
  // the clamp in Locate.
  for (double x : {x0, x1})
    for (double y : {y0, y1}) points.push_back({x, y});
  std::mt19937 random(1);
  const double w = x1 - x0, h = y1 - y0;
  // Reaching a tenth past each side puts roughly 70% of the points inside the bounds, where they
  // go through the cells; nearly all others take Locate's plain descent from the root.
  std::uniform_real_distribution<double> rx(x0 - 0.1 * w, x1 + 0.1 * w), ry(y0 - 0.1 * h, y1 + 0.1 * h);
  for (int i = 0; i < 2000; ++i) points.push_back({rx(random), ry(random)});
  return points;
}

TEST(PathLocateIndex, LocatesWhatTheGraphLocates) {
  for (const Input& in : Inputs()) {
    PathMapBuilder b(0);
    b.locateIndex = false;
    PathBuildStart(&b);
    if (!PathBuildInsertSegments(&b, in.segments.data(), unsigned(in.segments.size()), nullptr))
      continue;
    // Made once the graph is complete, so here no sink turns into a test beneath a stored start.
    PathLocateIndex index(in.segments.data(), unsigned(in.segments.size()), b.root);
    const auto points = Probes(in.segments);
    // The second round asks regions divided by the first.
    for (int round = 0; round < 2; ++round) {
      // Counted anew each round. Only the first three are printed with their point, but the count
      // goes on over all points.
      unsigned mismatches = 0;
      for (const auto& [x, y] : points)
        if (index.Locate(x, y) != PathBuildLocate(&b, x, y) && ++mismatches <= 3)
          ADD_FAILURE() << in.name << " at (" << x << ", " << y << ") round " << round;
      EXPECT_EQ(mismatches, 0u) << in.name;
    }
  }
}

TEST(PathLocateIndex, BuildsTheSameBytesAsTheGraphAlone) {
  for (const Input& in : Inputs()) {
    TArray<uint8_t> with, without;
    const unsigned seedCount = unsigned(in.seeds.size() / 2);
    // Whether the build succeeds is kept, not demanded here: crossing walls may be refused, and
    // then the build without the index must refuse them too.
    const bool built = PathBuildMapLocating(true, MAP_STAGE_BLOAT, 0, in.segments.data(),
                                            unsigned(in.segments.size()), nullptr, 0,
                                            in.seeds.data(), seedCount, nullptr, nullptr, &with);
    EXPECT_EQ(PathBuildMapLocating(false, MAP_STAGE_BLOAT, 0, in.segments.data(),
                                   unsigned(in.segments.size()), nullptr, 0, in.seeds.data(),
                                   seedCount, nullptr, nullptr, &without),
              built)
        << in.name;
    // Has to stop the test on a difference, since the comparison below reads with.Count() bytes
    // from both arrays.
    ASSERT_EQ(with.Count(), without.Count()) << in.name;
    // An empty array may have no data pointer, which memcmp must not be given even for zero bytes.
    if (with.Count()) {
      EXPECT_EQ(memcmp(with.Data(), without.Data(), with.Count()), 0) << in.name;
    }
    // The inputs that are whole maps build.
    if (in.name.rfind("grid walls", 0) != 0) {
      EXPECT_TRUE(built) << in.name;
    }
  }
}

TEST(PathLocateIndex, GroundAndDeckBuildTheSameBytes) {
  const std::vector<PathTestMapInput> maps = PathTestGenGroundAndDeck(12, 9, 5, 2, 7);
  TArray<uint8_t> bytes[2];
  // Pass 0 locates through the index, pass 1 through the graph alone.
  for (int pass = 0; pass < 2; ++pass) {
    // One table serves both maps of a pass, and each pass gets a fresh one, so nothing recorded in
    // the first pass can reach the second.
    PortalEdgeTable* edges = PortalEdgeTableCreate();
    for (uint16_t map = 0; map < 2; ++map) {
      const PathTestMapInput& m = maps[map];
      EXPECT_TRUE(PathBuildMapLocating(pass == 0, MAP_STAGE_BLOAT, map, m.segments.data(),
                                       unsigned(m.segments.size()), m.portals.data(),
                                       unsigned(m.portals.size()), m.seeds.data(),
                                       unsigned(m.seeds.size() / 2), nullptr, edges, &bytes[pass]));
    }
    PortalEdgeTableDestroy(edges);
  }
  ASSERT_EQ(bytes[0].Count(), bytes[1].Count());
  EXPECT_EQ(memcmp(bytes[0].Data(), bytes[1].Data(), bytes[0].Count()), 0);
}

}  // namespace
