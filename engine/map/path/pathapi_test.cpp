/*
 * Checks the path query calls against small chunks built in memory. A test shapes a chunk, loads
 * it into an owning pointer and compares the answers with values worked out by hand; one test
 * starts from PathCreate instead, which gives a path with nothing to locate. Where log lines
 * matter, the capture is constructed before the call that should write them.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/map/path/pathdata.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "testing/logcapture.h"

namespace {

// Four map indexes: the ground, two layers of prop 42, one of prop 17.
PathTestChunk PropChunk() {
  PathTestChunk chunk = PathTestRectangle();
  for (int i = 0; i < 4; ++i) chunk.maps.push_back(PathTestMap{});
  // The position is the map index and the value its prop. Repeated ids are layers counted from 0,
  // so 42 at positions 1 and 2 makes layer 1 of prop 42 map index 2.
  chunk.props = {0, 42, 42, 17};
  return chunk;
}

TEST(PathApi, PropLayers) {
  PathTestPtr path(PathTestLoad(PropChunk()));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(PathGetPropMap(path.get(), 42, 0), 1u);
  EXPECT_EQ(PathGetPropMap(path.get(), 42, 1), 2u);
  EXPECT_EQ(PathGetPropMap(path.get(), 17, 0), 3u);
  // 0 can mean "not found" because map index 0 is the ground, which is no prop's layer.
  EXPECT_EQ(PathGetPropMap(path.get(), 17, 1), 0u);
  EXPECT_EQ(PathGetPropMap(path.get(), 99, 0), 0u);  // a prop without layers
  EXPECT_EQ(PathGetPropMap(path.get(), -1, -1), 0u);
  struct Case {
    uint32_t mapIndex;
    int32_t prop, layer;
  } cases[] = {{0, -1, -1}, {1, 42, 0}, {2, 42, 1}, {3, 17, 0}, {4, -1, -1}};
  for (const Case& c : cases) {
    // 5 is no expected answer, so an output left unwritten fails the checks.
    int32_t prop = 5, layer = 5;
    PathGetProp(path.get(), c.mapIndex, &prop, &layer);
    EXPECT_EQ(prop, c.prop) << c.mapIndex;
    EXPECT_EQ(layer, c.layer) << c.mapIndex;
  }
}

TEST(PathApi, PropBeyondTheMapCountLogsTwoLines) {
  PathTestPtr path(PathTestLoad(PropChunk()));
  ASSERT_NE(path, nullptr);
  TestLogCapture log;
  int32_t prop = 5, layer = 5;
  PathGetProp(path.get(), 9, &prop, &layer);
  EXPECT_EQ(prop, -1);
  EXPECT_EQ(layer, -1);
  // Severity gives the level of the matching line, so 1 is not a count.
  EXPECT_EQ(log.Severity(u"PathGetProp: Map=9 (guid=00000001-00000002-00000003-00000004)"), 1);
  EXPECT_TRUE(log.Contains(u"PathGetProp: mission="));
  EXPECT_TRUE(log.Contains(u" map=9"));
}

TEST(PathApi, PropCountsOfZeroAndOneAreValid) {
  // Map index 1 exists in this chunk, but neither list reaches it, so it belongs to no prop.
  for (std::vector<uint16_t> props : {std::vector<uint16_t>{}, std::vector<uint16_t>{0}}) {
    PathTestChunk chunk = PathTestGroundAndDeck();
    chunk.props = props;
    PathTestPtr path(PathTestLoad(chunk));
    ASSERT_NE(path, nullptr);
    int32_t prop = 5, layer = 5;
    PathGetProp(path.get(), 1, &prop, &layer);
    EXPECT_EQ(prop, -1);
    EXPECT_EQ(layer, -1);
  }
}

TEST(PathApi, DisableAndEnable) {
  PathTestPtr path(PathTestLoad(PathTestGroundAndDeck()));
  ASSERT_NE(path, nullptr);
  PathDisableMap(path.get(), 1);
  EXPECT_EQ(path->mapFlags[1], PATH_MAP_DISABLED);
  EXPECT_EQ(path->mapFlags[0], 0u);
  PathEnableMap(path.get(), 1);
  EXPECT_EQ(path->mapFlags[1], 0u);
  TestLogCapture log;
  // The path has map indexes 0 and 1, so 2 is the first bad one. Both calls must log and leave the
  // flag array at its size.
  PathDisableMap(path.get(), 2);
  PathEnableMap(path.get(), 0xFFFFFFFF);
  EXPECT_EQ(log.Severity(u"PathDisableMap (map 2)"), 1);
  EXPECT_EQ(log.Severity(u"PathEnableMap (map 4294967295)"), 1);
  EXPECT_EQ(path->mapFlags.Count(), 2u);
}

TEST(PathApi, InSync) {
  PathTestChunk chunk = PathTestRectangle();
  chunk.outOfSync = 1;
  PathTestPtr out(PathTestLoad(chunk));
  ASSERT_NE(out, nullptr);
  EXPECT_FALSE(PathIsInSync(out.get()));
  chunk.outOfSync = 0;
  PathTestPtr in(PathTestLoad(chunk));
  EXPECT_TRUE(PathIsInSync(in.get()));
}

TEST(PathApi, CreateCopiesTheStartsAndLocatesNothing) {
  const uint32_t guid[4] = {9, 8, 7, 6};
  Vec2 starts[2] = {{1, 2}, {3, 4}};
  PathTestPtr path(PathCreate(guid, 2, starts));
  // The change would show through below if the path kept the caller's pointer.
  starts[1].x = 99;
  EXPECT_EQ(path->staticData->starts[1].x, 3.0f);
  EXPECT_EQ(path->staticData->guid[3], 6u);
  EXPECT_FALSE(PathIsPointNear(path.get(), {0, 0, 0, 0}));
  // A side of 200 units holds 2.08 tiles of 96 and yields 2, so the partial tile adds none.
  const float rect[4] = {-100, -100, 100, 100};
  EXPECT_FALSE(PathIsPointWalkable(path.get(), rect, {0, 0, 0, 0}));
  uint32_t dims[2];
  TArray<uint8_t> tiles;
  PathGetTileMapRect(path.get(), rect, dims, &tiles);
  EXPECT_EQ(dims[0], 2u);
  EXPECT_EQ(tiles.Count(), 4u);
}

TEST(PathApi, WalkableOutsideObstaclesOnly) {
  PathTestChunk chunk = PathTestRectangle();
  chunk.obstacles = {1, 1, {{1, 0}}, {{50, 50, 10}}, {}};
  PathTestPtr path(PathTestLoad(chunk));
  ASSERT_NE(path, nullptr);
  const float rect[4] = {0, 0, 1024, 1024};
  // (55, 55) is about 7.07 from the centre, inside the radius of 10.
  EXPECT_FALSE(PathIsPointWalkable(path.get(), rect, {55, 55, 0, 0}));
  EXPECT_TRUE(PathIsPointWalkable(path.get(), rect, {60, 50, 0, 0}));  // on the circle
  EXPECT_TRUE(PathIsPointWalkable(path.get(), rect, {80, 80, 0, 0}));
  // The same point is near although it is not walkable: the obstacle does not count here.
  EXPECT_TRUE(PathIsPointNear(path.get(), {55, 55, 0, 0}));
}

std::string Tiles(const TArray<uint8_t>& tiles, uint32_t width) {
  std::string s;
  for (uint32_t i = 0; i < tiles.Count(); ++i) {
    s += char('0' + tiles[i]);
    if ((i + 1) % width == 0) s += '\n';
  }
  return s;
}

// Tiles of 96 units from (min x, max y): 0 under the ground's trapezoids.
TEST(PathApi, TileMap) {
  const float rect[4] = {0, 0, 960, 576};
  struct Case {
    const char* what;
    PathTestTrapezoid t;
    // A tile is 0 once the ground covers part of it. The middle rectangle's x 200 to 400 meets
    // columns 2 to 4, and its y 200 to 300 meets rows 2 (288 to 384) and 3 (192 to 288).
    const char* tiles;
  } cases[] = {
      {"a rectangle at the bottom left", PathTestRect(0, 0, 100, 100),
       "1111111111\n1111111111\n1111111111\n1111111111\n0011111111\n0011111111\n"},
      {"a rectangle in the middle", PathTestRect(200, 200, 400, 300),
       "1111111111\n1111111111\n1100011111\n1100011111\n1111111111\n1111111111\n"},
      {"reaching outside the map", PathTestRect(-500, 100, 2000, 700),
       "0000000000\n0000000000\n0000000000\n0000000000\n0000000000\n1111111111\n"},
      {"1e30 high", {1e30f, -1e30f, 300, 350, 300, 350},
       "1110111111\n1110111111\n1110111111\n1110111111\n1110111111\n1110111111\n"},
      {"flat", {300, 300, 0, 900, 0, 900},
       "1111111111\n1111111111\n1111111111\n1111111111\n1111111111\n1111111111\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathTestChunk chunk;
    PathTestMap m;
    m.trapezoids = {c.t};
    m.sinks = {0};
    chunk.maps = {m};
    PathTestPtr path(PathTestLoad(chunk));
    ASSERT_NE(path, nullptr);
    uint32_t dims[2];
    TArray<uint8_t> tiles;
    PathGetTileMapRect(path.get(), rect, dims, &tiles);
    // Tiles takes a remainder by this width, so a zero must stop the test first.
    ASSERT_EQ(dims[0], 10u);
    ASSERT_EQ(dims[1], 6u);
    EXPECT_EQ(Tiles(tiles, dims[0]), c.tiles);
  }
}

}  // namespace
