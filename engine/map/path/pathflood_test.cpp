// The terrain flood on height grids made here: classification, marks, the
// flood of each seed, the traced and straightened loops, the shuffle.
#include "engine/map/path/pathflood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/services/gridwalk.h"
#include "testing/logcapture.h"

namespace {

// A grid of w x h samples over a map whose min x and max y are 0 and 96 (h - 1),
// so terrain sample (i, j) stands at (96 j, 96 (h - 1 - i)) and the flood
// grid's origin is (-96, 96 h).
struct Grid {
  uint32_t w, h;
  std::vector<float> heights;
  Grid(uint32_t w_, uint32_t h_, const std::function<float(uint32_t i, uint32_t j)>& f = nullptr)
      : w(w_), h(h_), heights(size_t(w_) * h_, 0.0f) {
    if (f)
      for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j) heights[size_t(i) * w + j] = f(i, j);
  }
  PathFloodInput Input(const std::vector<Vec2>& seeds, const std::vector<Vec2>& blocking = {},
                       uint32_t classWord = 0) const {
    PathFloodInput in;
    in.classWord = classWord;
    in.heights = heights.data();
    in.width = w;
    in.height = h;
    in.originX = -96;
    in.originY = 96.0f * float(h);
    in.seeds = seeds.data();
    in.seedCount = unsigned(seeds.size());
    in.blocking = blocking.data();
    in.blockingCount = unsigned(blocking.size());
    return in;
  }
};

// The centre of flood tile (column, row), a little toward its top-left corner
// so the seed lands in the upper-left triangle.
Vec2 TileSeed(const Grid& g, uint32_t column, uint32_t row) {
  return {-96.0f + 96.0f * float(column) + 30.0f, 96.0f * float(g.h) - 96.0f * float(row) - 30.0f};
}

// One character per triangle pair of each flood row: '#' blocked, 'F' flooded,
// 's' steep, '.' neither; two per tile.
std::vector<std::string> FlagTable(const PathTileFlood& f) {
  std::vector<std::string> rows;
  for (uint32_t r = 0; r < f.Rows(); ++r) {
    std::string row;
    for (uint32_t c = 0; c < f.Columns(); ++c)
      for (uint32_t half = 0; half < 2; ++half) {
        const uint32_t flags = f.Triangle(c, r, half).flags;
        row += (flags & PATH_TRI_FLOODED) ? 'F'
               : (flags & PATH_TRI_BLOCKED) ? '#'
               : (flags & PATH_TRI_STEEP)   ? 's'
                                            : '.';
      }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::vector<std::pair<float, float>>> LoopTable(const PathTileFlood& f) {
  std::vector<std::vector<std::pair<float, float>>> loops(1);
  for (const PathFloodVertex& v : f.Loops()) {
    if (v.flags & PATH_VERTEX_SENTINEL) {
      loops.emplace_back();
      continue;
    }
    loops.back().push_back({v.x, v.y});
  }
  loops.pop_back();
  return loops;
}

struct FloodRun {
  PathTileFlood flood;
  TArray<PathSegment> segments;
  std::vector<unsigned> perSeed;  // segments appended by each seed
};

// Init and every seed, keeping the loops.
void RunAll(const PathFloodInput& in, FloodRun* run) {
  run->flood.KeepLoops(true);
  ASSERT_TRUE(run->flood.Init(in));
  for (unsigned i = 0; i < in.seedCount; ++i) {
    const unsigned before = run->segments.Count();
    ASSERT_TRUE(run->flood.RunSeed(i, &run->segments));
    run->perSeed.push_back(run->segments.Count() - before);
  }
}

using Loop = std::vector<std::pair<float, float>>;

const std::vector<std::string> kSpikeFlags = {
    "################",
    "##FFFFFFFFFFFF##",
    "##FFF###FFFFFF##",
    "##FF###FFFFFFF##",
    "##FFFFFFFFFFFF##",
    "##FFFFFFFFFFFF##",
    "##FFFFFFFFFFFF##",
    "################",
};

// A flat 6 x 6 grid (6 x 6 terrain tiles with the copied column and row) with
// one sample far below the others: the six triangles around it are blocked.
Grid SpikeGrid() {
  return Grid(6, 6, [](uint32_t i, uint32_t j) { return i == 2 && j == 2 ? -500.0f : 0.0f; });
}

TEST(PathFlood, FlatGridWithSpike) {
  const Grid g = SpikeGrid();
  const std::vector<Vec2> seeds = {TileSeed(g, 5, 5)};
  FloodRun run;
  RunAll(g.Input(seeds), &run);
  EXPECT_EQ(FlagTable(run.flood), kSpikeFlags);
  // A flat triangle's angle follows the table root of the plane's normal.
  EXPECT_EQ(run.flood.Triangle(4, 4, 0).angle, 0.0784063339f);
  EXPECT_EQ(run.flood.Triangle(0, 0, 1).angle, 1.5707964f);
  // The outer loop starts at the first edge created (the left side of tile
  // (1, 1)) and runs with the ground on its right; every corner of the
  // 576-unit square is cut by a chord whose vertices stay within 136 units
  // and 300 in sum (94 + 75 + 56 + 38 + 19 along a side). The spike's
  // hexagon keeps its six corners: no chord passes a concave corner.
  const std::vector<Loop> expected = {
      {{0, 384}, {480, 480}, {576, 0}, {96, -96}, {0, 384}},
      {{192, 384}, {96, 288}, {96, 192}, {192, 192}, {288, 288}, {288, 384}, {192, 384}},
  };
  EXPECT_EQ(LoopTable(run.flood), expected);
  // One segment per loop edge, upper endpoint first, map index 0, no portal.
  ASSERT_EQ(run.segments.Count(), 10u);
  for (const PathSegment& s : run.segments) {
    EXPECT_TRUE(s.startY > s.endY || (s.startY == s.endY && s.startX > s.endX));
    EXPECT_EQ(s.vectorX, s.endX - s.startX);
    EXPECT_EQ(s.map, 0);
    EXPECT_EQ(s.portal, -1);
  }
  EXPECT_EQ(run.segments[0].startX, 480.0);
  EXPECT_EQ(run.segments[0].startY, 480.0);
  EXPECT_EQ(run.segments[0].endX, 0.0);
  EXPECT_EQ(run.segments[0].endY, 384.0);
}

TEST(PathFlood, SeedOnABlockedTriangleStillTracesWhatWasFlooded) {
  const Grid g = SpikeGrid();
  // The second seed lies in the border, blocked after the marks.
  const std::vector<Vec2> seeds = {TileSeed(g, 5, 5), TileSeed(g, 0, 3)};
  FloodRun run;
  RunAll(g.Input(seeds), &run);
  EXPECT_EQ(FlagTable(run.flood), kSpikeFlags);
  ASSERT_EQ(run.perSeed.size(), 2u);
  EXPECT_EQ(run.perSeed[0], 10u);
  EXPECT_EQ(run.perSeed[1], 10u);
  for (unsigned i = 0; i < 10; ++i) {
    EXPECT_EQ(run.segments[i].startX, run.segments[10 + i].startX);
    EXPECT_EQ(run.segments[i].endY, run.segments[10 + i].endY);
  }
}

TEST(PathFlood, TwoSeedsInOneRegionEmitItsBoundaryTwice) {
  const Grid g = SpikeGrid();
  const std::vector<Vec2> seeds = {TileSeed(g, 5, 5), TileSeed(g, 1, 1)};
  FloodRun run;
  RunAll(g.Input(seeds), &run);
  ASSERT_EQ(run.perSeed.size(), 2u);
  EXPECT_EQ(run.perSeed[0], run.perSeed[1]);
  EXPECT_GT(run.perSeed[0], 0u);
  const std::vector<Loop> loops = LoopTable(run.flood);
  ASSERT_EQ(loops.size() % 2, 0u);
  EXPECT_EQ(loops.size(), 4u);
}

TEST(PathFlood, ASeedFloodingANewRegionTracesBothRegions) {
  // A ridge of low samples at terrain column 5 splits the ground in two.
  const Grid g(11, 6, [](uint32_t, uint32_t j) { return j == 5 ? -500.0f : 0.0f; });
  const std::vector<Vec2> seeds = {TileSeed(g, 2, 3), TileSeed(g, 3, 2), TileSeed(g, 9, 3)};
  FloodRun run;
  RunAll(g.Input(seeds), &run);
  ASSERT_EQ(run.perSeed.size(), 3u);
  EXPECT_GT(run.perSeed[0], 0u);
  EXPECT_EQ(run.perSeed[1], run.perSeed[0]);
  EXPECT_GT(run.perSeed[2], run.perSeed[0]);
  // The third trace holds the left region's loop again, beside the right one.
  const std::vector<Loop> loops = LoopTable(run.flood);
  ASSERT_EQ(loops.size(), 4u);
  EXPECT_EQ(loops[1], loops[0]);
  EXPECT_TRUE(loops[2] == loops[0] || loops[3] == loops[0]);
  EXPECT_NE(loops[2], loops[3]);
}

// Heights falling along x only: tile column j's triangles have the slope
// atan(drop_j / 96).
Grid Ramp(const std::vector<float>& angles) {
  std::vector<float> column(angles.size() + 1, 0.0f);
  for (size_t j = 0; j < angles.size(); ++j)
    column[j + 1] = column[j] - 96.0f * std::tan(angles[j]);
  return Grid(uint32_t(column.size()), 4, [column](uint32_t, uint32_t j) { return column[j]; });
}

TEST(PathFlood, GentleRampOfSteepTrianglesIsEnteredASuddenStepIsNot) {
  // Angles per terrain column; 0.55 is steep (between 30 and 35 degrees).
  struct Case {
    std::vector<float> angles;
    bool steepFlooded;
  } cases[] = {
      {{0.0f, 0.15f, 0.3f, 0.45f, 0.55f}, true},  // steps below 15 degrees
      {{0.0f, 0.0f, 0.0f, 0.0f, 0.55f}, false},   // 0.078 to 0.55 in one step
  };
  for (const Case& c : cases) {
    const Grid g = Ramp(c.angles);
    const std::vector<Vec2> seeds = {TileSeed(g, 1, 2)};
    FloodRun run;
    RunAll(g.Input(seeds), &run);
    // Column 5 holds terrain column 4 (and the copied column 6 too).
    const PathFloodTriangle& steep = run.flood.Triangle(5, 2, 0);
    EXPECT_TRUE(steep.flags & PATH_TRI_STEEP);
    EXPECT_EQ((steep.flags & PATH_TRI_FLOODED) != 0, c.steepFlooded);
    EXPECT_TRUE(run.flood.Triangle(4, 2, 1).flags & PATH_TRI_FLOODED);
  }
}

TEST(PathFlood, HeightRuleMakesTrianglesWithTheirFirstCornerAtZeroOrMoreWalkable) {
  // Random heights of both signs, steep everywhere.
  uint32_t state = 7;
  const Grid g(12, 12, [&](uint32_t, uint32_t) {
    state = state * 1103515245u + 12345u;
    return float(int32_t(state >> 16) % 400 - 200);
  });
  for (uint32_t classWord : {0u, 1u}) {
    PathTileFlood f;
    ASSERT_TRUE(f.Init(g.Input({}, {}, classWord)));
    unsigned walkable = 0;
    for (uint32_t i = 0; i + 1 < g.h; ++i)
      for (uint32_t j = 0; j + 1 < g.w; ++j) {
        // Triangle 0's first corner is the top-left sample, triangle 1's the top-right.
        const float first[2] = {g.heights[i * g.w + j], g.heights[i * g.w + j + 1]};
        for (uint32_t half = 0; half < 2; ++half) {
          const uint32_t flags = f.Triangle(j + 1, i + 1, half).flags;
          if (classWord && first[half] >= 0) {
            EXPECT_EQ(flags, 0u) << i << " " << j;
          }
          if (!flags) ++walkable;
        }
      }
    // Without the rule the slopes block nearly everything.
    if (classWord) {
      EXPECT_GT(walkable, 100u);
    } else {
      EXPECT_LT(walkable, 20u);
    }
  }
}

TEST(PathFlood, ClassValueTwoSwitchesTheLimits) {
  struct Case {
    float angle;
    uint32_t classValue;
    uint32_t flags;
  } cases[] = {
      {0.55f, 0, PATH_TRI_STEEP}, {0.55f, 1, PATH_TRI_STEEP}, {0.55f, 2, 0},
      {0.65f, 0, PATH_TRI_BLOCKED}, {0.65f, 2, 0},
      {0.75f, 2, PATH_TRI_STEEP}, {0.80f, 2, PATH_TRI_BLOCKED}, {0.80f, 7, PATH_TRI_BLOCKED},
  };
  for (const Case& c : cases) {
    const Grid g = Ramp({c.angle, c.angle});
    PathTileFlood f;
    ASSERT_TRUE(f.Init(g.Input({}, {}, c.classValue << 24)));
    EXPECT_EQ(f.Triangle(1, 1, 0).flags, c.flags) << c.angle << " " << c.classValue;
  }
}

TEST(PathFlood, BlockingPairMarksItsTilesAndKeepsChordsOffThem) {
  const Grid g(10, 10);
  // A pair inside flood tile (1, 1), the corner tile of the ground.
  const std::vector<Vec2> pair = {{10, 860}, {40, 830}};
  const std::vector<Vec2> seeds = {TileSeed(g, 8, 8)};
  FloodRun with, without;
  RunAll(g.Input(seeds, pair), &with);
  RunAll(g.Input(seeds), &without);
  EXPECT_EQ(with.flood.Triangle(1, 1, 0).flags & ~PATH_TRI_FLOODED, PATH_TRI_MARKED);
  EXPECT_EQ(with.flood.Triangle(1, 1, 1).flags & ~PATH_TRI_FLOODED, PATH_TRI_MARKED);
  for (uint32_t r = 1; r <= 3; ++r)
    for (uint32_t c = 1; c <= 3; ++c)
      EXPECT_TRUE(with.flood.Triangle(c, r, 1).flags & PATH_TRI_NEAR) << c << " " << r;
  EXPECT_FALSE(with.flood.Triangle(4, 1, 0).flags & PATH_TRI_NEAR);
  EXPECT_FALSE(with.flood.Triangle(1, 4, 0).flags & PATH_TRI_NEAR);
  // Does a segment pass through the open interior of tile (1, 1), x 0..96,
  // y 768..864?
  auto crossesTile = [](const TArray<PathSegment>& segments) {
    for (const PathSegment& s : segments)
      for (int k = 1; k < 100; ++k) {
        const double x = s.startX + s.vectorX * k / 100, y = s.startY + s.vectorY * k / 100;
        if (x > 0.5 && x < 95.5 && y > 768.5 && y < 863.5) return true;
      }
    return false;
  };
  EXPECT_TRUE(crossesTile(without.segments));
  EXPECT_FALSE(crossesTile(with.segments));
}

TEST(PathFlood, AChordThroughACornerOfASeedsTileDoesNotCutItAway) {
  // A flat 4 x 4 grid seeded on the map's top-right corner: the seed's tile is
  // the ground's top-right tile (x 288..384, y 192..288). The chord from
  // (192, 288) to (384, 96) passes that tile's lower-left corner only, which
  // the walk over the chord's cells does not visit, and would cut the tile
  // away with the seed.
  const Grid g(4, 4);
  const std::vector<Vec2> seeds = {{288, 288}};
  FloodRun run;
  RunAll(g.Input(seeds), &run);
  const std::vector<Loop> loops = LoopTable(run.flood);
  ASSERT_EQ(loops.size(), 1u);
  std::vector<Vec2> polygon;
  for (const auto& [x, y] : loops[0]) polygon.push_back({x, y});
  EXPECT_TRUE(PolyContainsPoint({336, 240}, polygon.data(), uint32_t(polygon.size() - 1)));
  EXPECT_TRUE(PolyContainsPoint({290, 286}, polygon.data(), uint32_t(polygon.size() - 1)));
  // A blocking pair's tile is not a seed's: a chord may still pass its corner.
  FloodRun blocked;
  RunAll(g.Input({{48, 48}}, {{300, 280}, {310, 270}}), &blocked);
  const std::vector<Loop> blockedLoops = LoopTable(blocked.flood);
  ASSERT_EQ(blockedLoops.size(), 1u);
  std::vector<Vec2> outline;
  for (const auto& [x, y] : blockedLoops[0]) outline.push_back({x, y});
  EXPECT_FALSE(PolyContainsPoint({336, 240}, outline.data(), uint32_t(outline.size() - 1)));
}

// Both traces of one input: the segments for every seed and the loops.
void ExpectSameTraces(const PathFloodInput& in, const std::string& name) {
  FloodRun whole, changed;
  whole.flood.TraceWholeGrid(true);
  RunAll(in, &whole);
  RunAll(in, &changed);
  ASSERT_EQ(changed.perSeed, whole.perSeed) << name;
  ASSERT_EQ(changed.segments.Count(), whole.segments.Count()) << name;
  for (unsigned k = 0; k < whole.segments.Count(); ++k) {
    const PathSegment& a = changed.segments[k];
    const PathSegment& b = whole.segments[k];
    ASSERT_TRUE(a.startX == b.startX && a.startY == b.startY && a.endX == b.endX && a.endY == b.endY)
        << name << " segment " << k;
  }
  EXPECT_EQ(LoopTable(changed.flood), LoopTable(whole.flood)) << name;
}

// After a seed floods new ground only the loops that ground touches are traced
// again; the output is what tracing the whole grid gives: the same segments
// for every seed, and the same loops. Two regions that meet at one vertex,
// then terrains of pockets, ridges and steep steps (regions meeting at a
// vertex or along a step), blocking pairs, and seeds that repeat, miss or
// land on blocked ground.
TEST(PathFlood, TracingTheNewGroundGivesWhatTheWholeGridGives) {
  // Flat blocks of samples (rows and columns 0..3, and 3..7) in ground above
  // 40 share sample (3, 3): their tiles meet at its vertex only.
  const Grid pinch(8, 8, [](uint32_t i, uint32_t j) {
    return (i <= 3 && j <= 3) || (i >= 3 && j >= 3) ? 0.0f : 100.0f;
  });
  const Vec2 upperLeft = TileSeed(pinch, 2, 2), lowerRight = TileSeed(pinch, 6, 6);
  ExpectSameTraces(pinch.Input({upperLeft, lowerRight}), "pinch");
  ExpectSameTraces(pinch.Input({lowerRight, upperLeft}), "pinch reversed");
  // Flat ground and a steep slope beside it that the flood does not enter
  // from the flat side: a seed on the slope floods ground along the first
  // region's loop, which must change.
  const Grid step = Ramp({0.0f, 0.0f, 0.0f, 0.55f, 0.55f, 0.55f});
  ExpectSameTraces(step.Input({TileSeed(step, 1, 2), TileSeed(step, 5, 2)}), "step");
  ExpectSameTraces(step.Input({TileSeed(step, 5, 2), TileSeed(step, 1, 2)}), "step reversed");
  for (uint32_t trial = 0; trial < 24; ++trial) {
    uint32_t state = 0x9E3779B9u * (trial + 1);
    auto next = [&](uint32_t n) {
      state = state * 1103515245u + 12345u;
      return (state >> 8) % n;
    };
    const uint32_t w = 8 + next(24), h = 8 + next(24);
    Grid g(w, h, [&](uint32_t, uint32_t) {
      switch (next(6)) {
        case 0: return -500.0f;              // a blocking hole
        case 1: return -60.0f;               // a steep step
        case 2: return 100.0f;               // above 40
        default: return -float(next(20));    // gentle ground
      }
    });
    std::vector<Vec2> seeds, blocking;
    const unsigned seedCount = 1 + next(40);
    for (unsigned i = 0; i < seedCount; ++i) {
      // Some seeds again on an earlier one's spot.
      if (i > 0 && next(5) == 0) {
        seeds.push_back(seeds[next(i)]);
        continue;
      }
      seeds.push_back({-96.0f + float(next(96 * (w + 2))), 96.0f * float(h) - float(next(96 * (h + 2)))});
    }
    for (unsigned i = 0; i < next(4) * 2; ++i)
      blocking.push_back({float(next(96 * w)), float(next(96 * h))});
    const uint32_t classWord = next(2) ? 3u << 24 | 1u : 0u;
    ExpectSameTraces(g.Input(seeds, blocking, classWord), "trial " + std::to_string(trial));
  }
}

TEST(PathFlood, SeedsOutsideTheGrid) {
  const Grid g = SpikeGrid();
  TestLogCapture log;
  // Beyond the far corner: marked on the last tile (clamped), skipped by the
  // flood with one log line; left of the grid: skipped too, no second line.
  const std::vector<Vec2> seeds = {{100000, -100000}, {-1000, 100}, {NAN, 0}};
  FloodRun run;
  RunAll(g.Input(seeds), &run);
  EXPECT_TRUE(run.flood.SkippedSeed());
  EXPECT_EQ(run.segments.Count(), 0u);
  unsigned lines = 0;
  for (const std::u16string& m : log.Messages())
    if (m.find(u"Path: seed (100000, -100000) outside the terrain") != std::u16string::npos) ++lines;
  EXPECT_EQ(lines, 1u);
  EXPECT_FALSE(log.Contains(u"(-1000, 100)"));
  // The last tile is the border again; the marks around it stay.
  EXPECT_EQ(run.flood.Triangle(7, 7, 0).flags, PATH_TRI_BLOCKED);
  EXPECT_TRUE(run.flood.Triangle(6, 6, 0).flags & PATH_TRI_NEAR);
  EXPECT_TRUE(run.flood.Triangle(5, 5, 1).flags & PATH_TRI_NEAR);
  EXPECT_FALSE(run.flood.Triangle(4, 4, 1).flags & PATH_TRI_NEAR);
}

TEST(PathFlood, ShuffleOfTenSegments) {
  // Values of the generator seeded 0 (123459876), mod 10: 1 9 0 3 6 3 9 8 2 1,
  // swapped into positions 9 down to 0.
  PathSegment segments[10] = {};
  for (int i = 0; i < 10; ++i) segments[i].startX = i;
  PathShuffleSegments(segments, 10);
  const int expected[10] = {1, 7, 9, 8, 6, 3, 5, 0, 2, 4};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(segments[i].startX, expected[i]) << i;
}

TEST(PathFlood, GridsItCannotFloodFail) {
  TestLogCapture log;
  const Grid thin(1, 5);
  PathTileFlood a;
  EXPECT_FALSE(a.Init(thin.Input({})));
  EXPECT_TRUE(log.Contains(u"a height grid of 1 x 5 samples"));
  Grid far(4, 4);
  PathFloodInput in = far.Input({});
  in.originX = float(0x1FFFFF) - 200;
  PathTileFlood b;
  EXPECT_FALSE(b.Init(in));
  EXPECT_TRUE(log.Contains(u"rounding range"));
}

}  // namespace
