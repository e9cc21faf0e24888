/*
 * Checks the path import by building a PathTestChunk, writing it to bytes and loading those. The
 * first tests look at what a good payload becomes: numbering, paired portals, empty map indexes,
 * progress and seeds. The next ones edit a field, cut the payload or rewrite a section length, and
 * expect a null path. Several compute byte offsets by hand, so they depend on the order and sizes
 * in which the test library writes the sections. A disabled test at the end writes sample payloads
 * to disk for the fuzzers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/map/fuzz/map_chunk_kinds.h"
#include "engine/map/mapparams.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "engine/map/services/msprogress.h"
#include "testing/logcapture.h"

namespace {

TEST(PathImport, NumbersSerialsNodeIdsAndPairsPortals) {
  PathTestPtr path(PathTestLoad(PathTestGroundAndDeck()));
  ASSERT_NE(path, nullptr);
  const PathStaticData& data = *path->staticData;
  ASSERT_EQ(data.map.Count(), 2u);
  EXPECT_EQ(data.trapezoidCount, 2u);
  // Five nodes in each of the two map indexes take ids 1 to 10. The import's next id is then 11,
  // and the count is one less.
  EXPECT_EQ(data.queryNodeCount, 10u);
  const PathMap& ground = data.map[0];
  const PathMap& deck = data.map[1];
  // X, Y, then sink nodes of map index 0, then those of map index 1.
  EXPECT_EQ(ground.xNodes[0].id, 1u);
  EXPECT_EQ(ground.xNodes[1].id, 2u);
  EXPECT_EQ(ground.yNodes[0].id, 3u);
  EXPECT_EQ(ground.sinkNodes[0].id, 5u);
  EXPECT_EQ(deck.xNodes[0].id, 6u);
  EXPECT_EQ(deck.sinkNodes[0].id, 10u);
  // The root type byte selects the first node of a type, so the root need not have the lowest id:
  // here it is Y node 0 with id 3.
  EXPECT_EQ(ground.root, &ground.yNodes[0]);
  EXPECT_EQ(ground.trapezoids[0].serial, 0u);
  EXPECT_EQ(deck.trapezoids[0].serial, 1u);
  // Serial 1 is the first trapezoid of the second map index, because serials run on over map
  // indexes.
  EXPECT_EQ(data.bySerial[1], &deck.trapezoids[0]);
  // The X node's segment: from vertex a toward vertex b.
  EXPECT_EQ(ground.xNodes[0].x, 0.0f);
  EXPECT_EQ(ground.xNodes[0].dy, 500.0f);
  ASSERT_EQ(ground.portalCount, 1u);
  // Ground finds no partner when it is read, as the deck comes later. Reading the deck's portal
  // sets both pointers.
  EXPECT_EQ(ground.portals[0].pair, &deck.portals[0]);
  EXPECT_EQ(deck.portals[0].pair, &ground.portals[0]);
  EXPECT_EQ(deck.portals[0].map, 1u);
  EXPECT_EQ(deck.portals[0].targetMap, 0u);
  EXPECT_EQ(ground.portals[0].refs[0], &ground.trapezoids[0]);
  EXPECT_EQ(ground.seeds[0].x, 250.0f);
  // Filled by PathStateSizeTables at the end of the load. This path has two map indexes and also
  // two trapezoids in total, so a count of 2 does not tell which of them sizes a table.
  EXPECT_EQ(path->mapFlags.Count(), 2u);
  EXPECT_EQ(path->nodeTable.Count(), 2u);
  EXPECT_EQ(path->marks.Count(), 2u);
  EXPECT_EQ(path->perturbCounter, 0u);
  EXPECT_TRUE(PathIsInSync(path.get()));
}

TEST(PathImport, APortalWithoutPartnerIsKept) {
  PathTestChunk chunk = PathTestGroundAndDeck();
  // The partner is searched by target map index and the same id. With the deck's id changed,
  // neither side finds the other, and that is not an error.
  chunk.maps[1].portals[0].id = 8;
  PathTestPtr path(PathTestLoad(chunk));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->staticData->map[0].portals[0].pair, nullptr);
  EXPECT_EQ(path->staticData->map[1].portals[0].pair, nullptr);
}

TEST(PathImport, AMapIndexWithoutTrapezoidsLocatesNothing) {
  PathTestChunk chunk = PathTestRectangle();
  // No sink nodes and no trapezoids, so the import leaves the root null instead of failing.
  chunk.maps.push_back(PathTestMap{});  // no nodes, root type 2
  PathTestPtr path(PathTestLoad(chunk));
  ASSERT_NE(path, nullptr);
  PathPoint out;
  // The third value of the point chooses the map index. The same position is asked for twice: in
  // the empty map index 1, then in the rectangle of map index 0.
  EXPECT_EQ(PathLocatePoint(path.get(), {50, 50, 1, 0}, &out), nullptr);
  EXPECT_NE(PathLocatePoint(path.get(), {50, 50, 0, 0}, &out), nullptr);
}

TEST(PathImport, ReportsProgress) {
  MsProgress progress;
  MsProgressInit(&progress, nullptr, nullptr);
  const std::vector<uint8_t> bytes = PathTestWrite(PathTestHourglass());
  const uint32_t guid[4] = {1, 2, 3, 4};
  PathTestPtr path(PathLoad(guid, unsigned(bytes.size()), bytes.data(), &progress));
  ASSERT_NE(path, nullptr);
  // The steps pop what they push, so a single task is left at the end; a missing pop would raise
  // the count.
  EXPECT_EQ(progress.m_tasks.Count(), 1u);
}

// Section 11 declares 16 bytes a seed while 8 follow: the declared length
// must fit, the seeds are read by count and the next section follows them.
TEST(PathImport, SeedSectionLength) {
  // Where section 11's content begins: the header, section 7 with its one
  // start, section 8's header and map count, section 0, section 11's header.
  const size_t seedsAt = 12 + (5 + 2 + 8) + (5 + 4) + (5 + 32) + 5;
  // seedsAt comes to 12 + 15 + 9 + 37 + 5 = 78. Both flags below have to become true, or the loop
  // did not cross the limit.
  bool loadedSome = false, failedSome = false;
  // A further seed adds 16 to the declared length but 8 bytes to the payload, so the declared
  // length outgrows what is left. With 200 bytes after the seeds, 25 seeds would fit (400
  // declared, 400 left) and 26 would not (416 against 408).
  for (uint32_t count = 1; count < 64; ++count) {
    PathTestChunk chunk = PathTestRectangle();
    chunk.maps[0].seeds.clear();
    // Both coordinates differ from seed to seed, so a wrong stride or swapped values would show in
    // the last seed.
    for (uint32_t i = 0; i < count; ++i) chunk.maps[0].seeds.push_back({float(i), -float(i)});
    const std::vector<uint8_t> bytes = PathTestWrite(chunk);
    PathTestPtr path(PathTestLoadBytes(bytes));
    const bool fits = 16 * count <= bytes.size() - seedsAt;
    // Compares both ways: a count that fits has to load, and one that does not has to fail.
    ASSERT_EQ(path != nullptr, fits) << count;
    if (path) {
      const PathMap& map = path->staticData->map[0];
      ASSERT_EQ(map.seedCount, count);
      EXPECT_EQ(map.seeds[count - 1].x, float(count - 1));
      EXPECT_EQ(map.seeds[count - 1].y, -float(count - 1));
      EXPECT_EQ(map.trapezoidCount, 1u);
    }
    loadedSome |= fits;
    failedSome |= !fits;
  }
  // If the rectangle's payload grows so much that 63 seeds still fit, the loop would test one
  // outcome alone, and failedSome reports it.
  EXPECT_TRUE(loadedSome);
  EXPECT_TRUE(failedSome);
}

// Every damaged or hostile payload gives no path object, never an assertion.
TEST(PathImport, CorruptChunks) {
  using Edit = std::function<void(PathTestChunk*)>;
  // An edit changes a chunk that is known to load. The indexes of counts[] follow section 0: 0 is
  // seeds, 2 is trapezoids, 7 is refs.
  struct Case {
    const char* what;
    Edit edit;
  } cases[] = {
      {"bad magic", [](PathTestChunk* c) { c->magic = 0xEEFE704D; }},
      {"bad type", [](PathTestChunk* c) { c->type = 13; }},
      {"sequence 0xFFFFFFFF", [](PathTestChunk* c) { c->sequence = 0xFFFFFFFF; }},
      {"map count 0xFFFFFFFF", [](PathTestChunk* c) { c->mapCount = 0xFFFFFFFF; }},
      {"map count above the maps written", [](PathTestChunk* c) { c->mapCount = 3; }},
      {"trapezoid count 4 billion", [](PathTestChunk* c) { c->maps[0].counts[2] = 0xFFFFFFFF; }},
      {"trapezoid count past its section", [](PathTestChunk* c) { c->maps[0].counts[2] = 2; }},
      {"ref count past its section", [](PathTestChunk* c) { c->maps[0].counts[7] = 2; }},
      {"seed count 0x10000000", [](PathTestChunk* c) { c->maps[0].counts[0] = 0x10000000; }},
      {"upper neighbour", [](PathTestChunk* c) { c->maps[0].trapezoids[0].upper[0] = 1; }},
      {"lower neighbour", [](PathTestChunk* c) { c->maps[0].trapezoids[0].lower[1] = 7; }},
      {"portal left", [](PathTestChunk* c) { c->maps[0].trapezoids[0].portalLeft = 1; }},
      {"portal right", [](PathTestChunk* c) { c->maps[1].trapezoids[0].portalRight = 0xFFFE; }},
      {"X node vertex a", [](PathTestChunk* c) { c->maps[0].xNodes[0].a = 4; }},
      {"X node vertex b", [](PathTestChunk* c) { c->maps[0].xNodes[1].b = 0x7FFFFFFF; }},
      {"Y node vertex", [](PathTestChunk* c) { c->maps[0].yNodes[0].vertex = 4; }},
      {"X child", [](PathTestChunk* c) { c->maps[0].xNodes[0].child0 = 2; }},
      {"Y child", [](PathTestChunk* c) { c->maps[0].yNodes[0].child1 = PATH_TEST_Y + 2; }},
      {"sink child", [](PathTestChunk* c) { c->maps[0].xNodes[1].child1 = PATH_TEST_SINK + 1; }},
      {"sink trapezoid", [](PathTestChunk* c) { c->maps[0].sinks[0] = 1; }},
      {"trapezoid ref", [](PathTestChunk* c) { c->maps[0].refs[0] = 1; }},
      {"portal refs", [](PathTestChunk* c) { c->maps[0].portals[0].refCount = 2; }},
      {"portal first ref", [](PathTestChunk* c) { c->maps[0].portals[0].firstRef = 1; }},
      {"portal target", [](PathTestChunk* c) { c->maps[0].portals[0].targetMap = 2; }},
      {"a doubled pairing",
       [](PathTestChunk* c) {
         // A second deck portal with id 7 and target 0 finds the ground portal already paired. The
         // added ref makes firstRef 1 with one ref valid; without it the range check would fail
         // first and the pairing would not be reached.
         PathTestMap& deck = c->maps[1];
         deck.refs.push_back(0);
         deck.portals.push_back({1, 1, 0, 7, 0});
       }},
      {"root type 3", [](PathTestChunk* c) { c->maps[0].rootType = 3; }},
      {"root type without nodes", [](PathTestChunk* c) { c->maps[1].rootType = 0; c->maps[1].xNodes.clear(); c->maps[1].yNodes[0].child0 = PATH_TEST_NONE; }},
      {"NaN trapezoid", [](PathTestChunk* c) { c->maps[0].trapezoids[0].xBottomLeft = NAN; }},
      {"infinite trapezoid", [](PathTestChunk* c) { c->maps[1].trapezoids[0].yTop = INFINITY; }},
      {"NaN vertex", [](PathTestChunk* c) { c->maps[0].vertices[2].y = NAN; }},
      {"NaN seed", [](PathTestChunk* c) { c->maps[0].seeds[0].x = NAN; }},
      {"crossed top", [](PathTestChunk* c) { std::swap(c->maps[0].trapezoids[0].xTopLeft, c->maps[0].trapezoids[0].xTopRight); }},
      {"crossed bottom", [](PathTestChunk* c) { c->maps[0].trapezoids[0].xBottomRight = -1; }},
      {"top below bottom", [](PathTestChunk* c) { std::swap(c->maps[1].trapezoids[0].yTop, c->maps[1].trapezoids[0].yBottom); }},
      {"prop count above the map count", [](PathTestChunk* c) { c->props = {0, 42, 43}; }},
      {"obstacle cells past the section",
       [](PathTestChunk* c) {
         // The size claims 90,000 cells without any being added to the chunk.
         c->obstacles.width = 300;
         c->obstacles.height = 300;
       }},
      {"obstacle entries past the section", [](PathTestChunk* c) { c->obstacles.entryCount = 1; }},
      {"obstacle with a NaN centre",
       [](PathTestChunk* c) {
         // The one cell takes the one entry, so the grid's counts agree and the centre is the sole
         // fault.
         c->obstacles = {1, 1, {{1, 0}}, {{NAN, 5, 10}}, {}};
       }},
      {"obstacle with a negative radius",
       [](PathTestChunk* c) {
         c->obstacles = {1, 1, {{1, 0}}, {{5, 5, -1}}, {}};
       }},
      {"obstacle with an infinite radius",
       [](PathTestChunk* c) {
         c->obstacles = {1, 1, {{1, 0}}, {{5, 5, INFINITY}}, {}};
       }},
      {"short obstacle section", [](PathTestChunk* c) { c->obstacleBytes = std::vector<uint8_t>{1, 0, 1}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so edits do not add up.
    PathTestChunk chunk = PathTestGroundAndDeck();
    // Loading the chunk before the edit shows that the null result afterwards comes from the edit.
    PathTestPtr good(PathTestLoad(chunk));
    ASSERT_NE(good, nullptr);
    c.edit(&chunk);
    EXPECT_EQ(PathTestLoad(chunk), nullptr);
  }
}

// Cutting the payload anywhere, or changing any byte of the framing, fails or
// loads without an assertion.
TEST(PathImport, TruncatedAnywhere) {
  const std::vector<uint8_t> bytes = PathTestWrite(PathTestGroundAndDeck());
  // The end section is required and comes last, so even a payload one byte short has to fail.
  for (size_t size = 0; size < bytes.size(); ++size) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(size));
    EXPECT_EQ(PathTestLoadBytes(cut), nullptr) << size;
  }
  // A length that runs past the end.
  std::vector<uint8_t> longer = bytes;
  // The last four bytes are the end section's length, low byte first. Setting the lowest to 1
  // claims a byte that does not exist.
  longer[bytes.size() - 4] = 1;
  EXPECT_EQ(PathTestLoadBytes(longer), nullptr);
}

// Section 8 cut short at every length, so that it ends inside any of the
// map indexes' sections and headers: read only within it.
TEST(PathImport, EveryShorterMapSection) {
  std::vector<uint8_t> bytes = PathTestWrite(PathTestGroundAndDeck());
  // Header 12 bytes, section 7 with 15, then the tag of section 8 at offset 27, so its length
  // starts at 28. The assertion below confirms the tag.
  const size_t lengthAt = 12 + (5 + 2 + 8) + 1;
  ASSERT_EQ(bytes[lengthAt - 1], 8);
  // Two bytes are enough while the section stays below 65,536 bytes.
  const uint32_t length = uint32_t(bytes[lengthAt]) | uint32_t(bytes[lengthAt + 1]) << 8;
  for (uint32_t shorter = 0; shorter < length; ++shorter) {
    // All four bytes are rewritten each time, since the buffer is changed in place and keeps the
    // previous length.
    for (int k = 0; k < 4; ++k) bytes[lengthAt + k] = uint8_t(shorter >> (8 * k));
    // Here the original bytes still follow the shortened section, so a reader that ran past its
    // end would find plausible data and might succeed.
    EXPECT_EQ(PathTestLoadBytes(bytes), nullptr) << shorter;
    // The payload ending with the section: nothing may be read beyond it.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(lengthAt + 4 + shorter));
    EXPECT_EQ(PathTestLoadBytes(cut), nullptr) << shorter;
  }
}

// Section 8 ending inside the header of a map index's section 11: reading
// goes on only within section 8, whatever the lengths after that header say.
TEST(PathImport, MapSectionEndingInsideASeedHeader) {
  // A third, empty map index whose counts fit in whatever section 8 leaves.
  PathTestChunk chunk = PathTestGroundAndDeck();
  // With all counts zero, the early size check passes however little of section 8 is left, so
  // reading gets as far as the seed header.
  chunk.maps.push_back(PathTestMap{});
  PathTestChunk firstTwo = chunk, none = chunk;
  firstTwo.maps.pop_back();
  none.maps.clear();
  std::vector<uint8_t> bytes = PathTestWrite(chunk);
  const size_t contentAt = 12 + (5 + 2 + 8) + 5;
  // The first two map indexes' size is measured as the difference between a payload with both and
  // one with none; the 4 is the map count before them.
  const size_t emptyAt = contentAt + 4 + (PathTestWrite(firstTwo).size() - PathTestWrite(none).size());
  // Past section 0 of the empty map index: 5 bytes of header and 32 of counts.
  const size_t seedHeaderAt = emptyAt + 5 + 32;
  // These two checks guard the computed offsets. With no seeds, the vertex section's tag comes
  // directly after the 5-byte seed header.
  ASSERT_EQ(bytes[seedHeaderAt], 11);
  ASSERT_EQ(bytes[seedHeaderAt + 5], 1);  // the vertices follow
  // Gives the vertex section the length 0x7FFFFFFF, low byte first. A reader that went on past
  // section 8 would meet it.
  for (int k = 0; k < 4; ++k) bytes[seedHeaderAt + 6 + k] = k == 3 ? 0x7F : 0xFF;
  // Section 8 ends right before the seed header or after 1 to 4 of its 5 bytes. The header itself
  // can be read from the payload, so the import has to notice that it crosses the section's end.
  for (size_t into = 0; into < 5; ++into) {
    const uint32_t length = uint32_t(seedHeaderAt + into - contentAt);
    // The section's length field is the four bytes just before its content.
    for (int k = 0; k < 4; ++k) bytes[contentAt - 4 + k] = uint8_t(length >> (8 * k));
    EXPECT_EQ(PathTestLoadBytes(bytes), nullptr) << into;
  }
}

TEST(PathImport, ObstacleCellsPastTheEntriesReadAsEmpty) {
  PathTestChunk chunk = PathTestRectangle();
  // The first cell takes one entry from entry 0. The second asks for entries 1 and 2 where there
  // are just two entries, so it is emptied with a log line and the load still succeeds.
  chunk.obstacles = {2, 1, {{1, 0}, {2, 1}}, {{50, 50, 10}, {1500, 50, 10}}, {}};
  TestLogCapture log;
  PathTestPtr path(PathTestLoad(chunk));
  ASSERT_NE(path, nullptr);
  const PathObstacleGrid& grid = path->staticData->obstacles;
  ASSERT_EQ(grid.cells.Count(), 2u);
  EXPECT_EQ(grid.cells[0].count, 1u);
  EXPECT_EQ(grid.cells[1].count, 0u);
  EXPECT_TRUE(log.Contains(u"read as empty"));
  const float rect[4] = {0, 0, 2048, 1024};
  // The centre of the obstacle in the intact cell, which shows that the other cell's fault did not
  // cost this one its obstacle.
  EXPECT_FALSE(PathIsPointWalkable(path.get(), rect, {50, 50, 0, 0}));
}

}  // namespace

// Seeds of path_import_fuzz and the path case of map_chunk_fuzz, written by
// hand: path_test --gtest_also_run_disabled_tests --gtest_filter=PathFuzzSeeds.*
// with KRZ_SEED_DIR naming the folder that holds import/ and chunk/.
namespace {

// A failed ASSERT returns from this helper alone, so the calling test goes on to the next seed
// with the failure recorded. The import/ and chunk/ folders have to exist, as fopen does not
// create them.
void WriteSeed(const std::string& name, const std::vector<uint8_t>& bytes) {
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  FILE* file = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
  ASSERT_NE(file, nullptr) << name;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// The DISABLED_ prefix keeps gtest from running this in a normal test run, where it would fail
// without the environment variable.
TEST(PathFuzzSeeds, DISABLED_Write) {
  PathTestChunk withObstacles = PathTestRectangle();
  // Four cells over three entries: {2, 1} takes entries 1 and 2, which exist here, and {0, 3} is
  // an empty cell that starts at the end.
  withObstacles.obstacles = {2, 2, {{1, 0}, {2, 1}, {0, 3}, {1, 2}}, {{50, 50, 10}, {1500, 50, 10}, {1500, 1500, 20}}, {}};
  PathTestChunk grid;
  grid.maps = {PathTestGridMap(4, 3, 100, 80)};
  PathTestChunk props = PathTestGroundAndDeck();
  // The two empty map indexes raise the map count to four, because the import refuses more prop
  // ids than map indexes.
  props.maps.push_back(PathTestMap{});
  props.maps.push_back(PathTestMap{});
  // Id 42 comes twice in a row, so the seed covers a prop with two layers.
  props.props = {0, 42, 42, 17};
  // Stacked neighbours for the searches and walks.
  PathTestChunk ladder;
  ladder.maps = {PathTestLadder(8, 100, 25)};
  ladder.props = {0};
  const std::pair<const char*, PathTestChunk> seeds[] = {
      {"import/rectangle", PathTestRectangle()}, {"import/hourglass", PathTestHourglass()},
      {"import/ground_and_deck", PathTestGroundAndDeck()}, {"import/obstacles", withObstacles},
      {"import/grid", grid}, {"import/props", props}, {"import/ladder", ladder}};
  // The names carry their folder, import/, in front.
  for (const auto& [name, chunk] : seeds) WriteSeed(name, PathTestWrite(chunk));
  // map_chunk_fuzz: the kind selector, no dependencies, the payload.
  std::vector<uint8_t> chunk = {MapChunkFuzzSelector(MAP_KIND_PATH), 0};
  // The payload goes behind the two leading bytes unchanged, so this seed and
  // import/ground_and_deck hold the same path.
  const std::vector<uint8_t> payload = PathTestWrite(PathTestGroundAndDeck());
  chunk.insert(chunk.end(), payload.begin(), payload.end());
  WriteSeed("chunk/path", chunk);
}

}  // namespace
