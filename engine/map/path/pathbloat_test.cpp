// The path expansion through PathBloatFromInput on hand-made inputs: the
// Stripped payload read, the Bloated one written (read back by PathLoad),
// the checksum against zlib's CRC-32, the seeds' lattice, portals between the
// ground and a deck, the prop list, determinism and the failures.
#include "engine/map/path/pathbloat.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/crc32.h"
#include "engine/map/path/pathflood.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "engine/map/testlib/maptestlib.h"
#include "testing/logcapture.h"

namespace {

using Bytes = MapBytes;

// The sections of a Bloated payload after its 12-byte header: tag -> content.
std::map<unsigned, Bytes> Sections(const Bytes& bloated) {
  std::map<unsigned, Bytes> out;
  size_t at = 12;
  while (at + 5 <= bloated.size()) {
    uint32_t length;
    memcpy(&length, &bloated[at + 1], 4);
    out[bloated[at]] = Bytes(bloated.begin() + long(at + 5), bloated.begin() + long(at + 5 + length));
    at += 5 + length;
  }
  EXPECT_EQ(at, bloated.size());
  return out;
}

MapCollisionPoint Source(float x, float y, uint16_t map, uint32_t flags = 0, uint16_t portal = 0,
                         uint16_t target = 0) {
  return {x, y, 0, map, flags, portal, target};
}

// A closed outline through the points (flag 2 on the repeated first point);
// the first record's flags and portal apply to the first edge.
void Outline(std::vector<MapCollisionPoint>* out, uint16_t map,
             std::initializer_list<std::pair<float, float>> points, uint32_t firstFlags = 0,
             uint16_t portal = 0, uint16_t target = 0) {
  bool first = true;
  for (const auto& p : points) {
    out->push_back(first ? Source(p.first, p.second, map, firstFlags, portal, target)
                         : Source(p.first, p.second, map));
    first = false;
  }
  const auto& p = *points.begin();
  out->push_back(Source(p.first, p.second, map, 2));
}

// A map of side samples a side over (0, 0) .. (96 (side - 1), 96 (side - 1)),
// flat unless heights says otherwise.
struct Fixture {
  float rect[4];
  std::vector<float> heights;
  uint32_t dims[2];
  uint32_t classWord = 3u << 24;
  Bytes stripped;
  std::vector<MapCollisionPoint> sources;
  std::vector<Vec2> blocking;
  std::vector<uint16_t> pathable = {0};
  std::vector<PathObstacle> circles;

  explicit Fixture(uint32_t side = 4, std::vector<Vec2> seeds = {{100, 100}}) {
    const float extent = 96.0f * float(side - 1);
    rect[0] = 0;
    rect[1] = 0;
    rect[2] = extent;
    rect[3] = extent;
    heights.assign(size_t(side) * side, 0.0f);
    dims[0] = dims[1] = side;
    stripped = PathTestStripped(seeds);
  }
  PathBloatInput Input() const {
    PathBloatInput in;
    memcpy(in.mapRect, rect, sizeof(rect));
    in.classWord = classWord;
    in.stripped = stripped.data();
    in.strippedBytes = stripped.size();
    in.heights = heights.data();
    in.heightDims[0] = dims[0];
    in.heightDims[1] = dims[1];
    in.sources = sources.data();
    in.sourceCount = unsigned(sources.size());
    in.blocking = blocking.data();
    in.blockingCount = unsigned(blocking.size());
    in.pathable = pathable.data();
    in.pathableCount = unsigned(pathable.size());
    in.circles = circles.data();
    in.circleCount = unsigned(circles.size());
    return in;
  }
  bool Bloat(Bytes* out) const {
    TArray<uint8_t> dst;
    const bool ok = PathBloatFromInput(Input(), nullptr, &dst);
    out->assign(dst.begin(), dst.end());
    return ok;
  }
};

// The ground of a 10 x 10 terrain with a walled room (map index 0) whose left
// wall, x = 300 from y = 300 to 500, is a portal side toward a deck (map index
// 1) over the room, seeded in its middle.
Fixture GroundAndDeck() {
  Fixture f(10, {{100, 100}});
  Outline(&f.sources, 0, {{300, 500}, {300, 300}, {500, 300}, {500, 500}}, 4, 1, 1);
  Outline(&f.sources, 1, {{300, 500}, {300, 300}, {500, 300}, {500, 500}}, 4, 1, 0);
  f.sources.push_back(Source(400, 400, 1, 1));
  f.pathable = {0, 77};
  return f;
}

uint32_t ZlibCrc(const Bytes& b) { return uint32_t(crc32(0, b.data(), uInt(b.size()))); }

uint32_t StoredChecksum(const Bytes& bloated) {
  const Bytes s14 = Sections(bloated)[14];
  uint32_t v;
  memcpy(&v, s14.data(), 4);
  return v;
}

TEST(PathBloat, FlatTerrainBloatsImportsAndAnswersAQuery) {
  const Fixture f;
  Bytes out;
  ASSERT_TRUE(f.Bloat(&out));
  // The hand-made frame around section 8: header, section 7 as stripped, and
  // after section 8 the prop list, an obstacle grid of one empty cell, the
  // checksum section and the end.
  const Bytes head = MapTestWriter()
                         .U32(0xEEFE704C).U32(12).U32(5)
                         .U8(7).U32(10).U16(1).F32(100).F32(100)
                         .U8(8).Get();
  ASSERT_GT(out.size(), head.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + long(head.size())), head);
  std::map<unsigned, Bytes> sections = Sections(out);
  const uint32_t expectedCrc = ZlibCrc(sections[8]) ^ ZlibCrc(sections[13]);
  const Bytes tail = MapTestWriter()
                         .U8(12).U32(4).U16(1).U16(0)
                         .U8(13).U32(9).U16(1).U16(1).U16(0).U8(0).U16(0)
                         .U8(14).U32(5).U32(0).U8(expectedCrc != 0 ? 1 : 0)
                         .U8(255).U32(0).Get();
  EXPECT_EQ(Bytes(out.end() - long(tail.size()), out.end()), tail);
  uint32_t mapCount;
  memcpy(&mapCount, sections[8].data(), 4);
  EXPECT_EQ(mapCount, 1u);

  PathTestPtr path(PathTestLoadBytes(out));
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(path->staticData->map.Count(), 1u);
  EXPECT_TRUE(PathIsPointNear(path.get(), {100, 100, 0, 0}));
  EXPECT_FALSE(PathIsPointNear(path.get(), {1000, 1000, 0, 0}));
  PathPoint points[10];
  unsigned count = 0;
  PathQuery(path.get(), {100, 100, 0, 0}, {200, 150, 0, 0}, 1000, 10, &count, points);
  ASSERT_GE(count, 1u);
  EXPECT_EQ(points[count - 1].x, 200.0f);
  EXPECT_EQ(points[count - 1].y, 150.0f);
}

TEST(PathBloat, ChecksumIsTheXorOfTheCrcsOfSectionsEightAndThirteen) {
  Fixture f;
  Bytes first;
  ASSERT_TRUE(f.Bloat(&first));
  std::map<unsigned, Bytes> sections = Sections(first);
  const uint32_t crc = ZlibCrc(sections[8]) ^ ZlibCrc(sections[13]);
  for (uint32_t stored : {crc, crc ^ 1, 0u}) {
    f.stripped = PathTestStripped({{100, 100}}, stored);
    Bytes out;
    ASSERT_TRUE(f.Bloat(&out));
    EXPECT_EQ(StoredChecksum(out), stored);
    PathTestPtr path(PathTestLoadBytes(out));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(PathIsInSync(path.get()), stored == crc) << stored;
  }
}

TEST(PathBloat, GroundSeedsLieOnAFourUnitLattice) {
  Fixture f(4, {{5.6f, -7.4f}, {-5.6f, 7.4f}, {100, 100}});
  f.rect[0] = f.rect[1] = -144;
  f.rect[2] = f.rect[3] = 144;
  Bytes out;
  ASSERT_TRUE(f.Bloat(&out));
  PathTestPtr path(PathTestLoadBytes(out));
  ASSERT_NE(path, nullptr);
  const PathMap& ground = path->staticData->map[0];
  ASSERT_EQ(ground.seedCount, 3u);
  // Rounded (6, -7), divided by 4 toward zero (1, -1), times 4.
  EXPECT_EQ(ground.seeds[0].x, 4.0f);
  EXPECT_EQ(ground.seeds[0].y, -4.0f);
  EXPECT_EQ(ground.seeds[1].x, -4.0f);
  EXPECT_EQ(ground.seeds[1].y, 4.0f);
  EXPECT_EQ(ground.seeds[2].x, 100.0f);
  EXPECT_EQ(ground.seeds[2].y, 100.0f);
}

// A seed on any edge or corner of a flat map, or one rounding onto an edge,
// expands as a seed inside does: ground that holds the seed. The ground ends
// on the min x and max y edges (it reaches a tile past the other two), so
// there a seed on the edge's lattice point lay on the ground's outline: the
// build failed on the open plane or flooded nothing. Those that expanded keep
// their bytes.
TEST(PathBloat, SeedsOnEveryEdgeAndCornerFindGround) {
  struct Case {
    const char* name;
    Vec2 seed;
    uint32_t crc;  // pinned where it expanded before; 0: it did not
  } cases[] = {
      {"inside", {144, 144}, 0xAB7BFC79u},
      {"min x", {0, 144}, 0},
      {"max x", {288, 144}, 0x3455234Au},
      {"min y", {144, 0}, 0x7487033Du},
      {"max y", {144, 288}, 0},
      {"min x, min y", {0, 0}, 0},
      {"max x, min y", {288, 0}, 0x2B1152E0u},
      {"min x, max y", {0, 288}, 0},
      {"max x, max y", {288, 288}, 0},
      {"rounds onto min x", {1.9f, 144}, 0},
      {"rounds onto max y", {144, 287.6f}, 0},
  };
  for (const Case& c : cases) {
    Fixture f(4, {c.seed});
    Bytes out;
    if (!f.Bloat(&out)) {
      ADD_FAILURE() << c.name << " does not expand";
      continue;
    }
    PathTestPtr path(PathTestLoadBytes(out));
    ASSERT_NE(path, nullptr) << c.name;
    const PathMap& ground = path->staticData->map[0];
    EXPECT_GT(ground.trapezoidCount, 0u) << c.name;
    if (ground.seedCount != 1) {
      ADD_FAILURE() << c.name << " keeps " << ground.seedCount << " seeds";
      continue;
    }
    const Vec2 seed = {ground.seeds[0].x, ground.seeds[0].y};
    EXPECT_TRUE(PathIsPointWalkable(path.get(), f.rect, {seed.x, seed.y, 0, 0}))
        << c.name << " at " << seed.x << ", " << seed.y;
    // Within a lattice step of the seed.
    EXPECT_LE(std::fabs(seed.x - c.seed.x), 4.0f) << c.name;
    EXPECT_LE(std::fabs(seed.y - c.seed.y), 4.0f) << c.name;
    if (c.crc) {
      EXPECT_EQ(ZlibCrc(out), c.crc) << c.name;
    }
  }
}

TEST(PathBloat, DeckWithAPortalToTheGround) {
  const Fixture f = GroundAndDeck();
  Bytes out;
  ASSERT_TRUE(f.Bloat(&out));
  std::map<unsigned, Bytes> sections = Sections(out);
  // Section 7 as stripped; section 12 the prop list.
  EXPECT_EQ(sections[7], MapTestWriter().U16(1).F32(100).F32(100).Get());
  EXPECT_EQ(sections[12], MapTestWriter().U16(2).U16(0).U16(77).Get());
  PathTestPtr path(PathTestLoadBytes(out));
  ASSERT_NE(path, nullptr);
  ASSERT_EQ(path->staticData->map.Count(), 2u);
  EXPECT_EQ(PathGetPropMap(path.get(), 77, 0), 1u);
  // The room is no ground: its walls close it and no ground seed is inside.
  EXPECT_FALSE(PathIsPointWalkable(path.get(), f.rect, {400, 450, 0, 0}));
  EXPECT_TRUE(PathIsPointWalkable(path.get(), f.rect, {400, 450, 1, 0}));
  PathPoint points[20];
  unsigned count = 0;
  PathQuery(path.get(), {100, 400, 0, 0}, {450, 450, 1, 0}, 2000, 20, &count, points);
  ASSERT_GE(count, 1u);
  EXPECT_EQ(points[count - 1].plane, 1u);
  EXPECT_EQ(points[count - 1].x, 450.0f);
  EXPECT_EQ(points[count - 1].y, 450.0f);
}

TEST(PathBloat, PropsWithoutWalkableLayersBuildTheGroundAlone) {
  for (bool listed : {false, true}) {
    Fixture f;
    if (!listed) f.pathable.clear();
    Bytes out;
    ASSERT_TRUE(f.Bloat(&out));
    EXPECT_EQ(Sections(out)[12], listed ? MapTestWriter().U16(1).U16(0).Get() : MapTestWriter().U16(0).Get());
    PathTestPtr path(PathTestLoadBytes(out));
    ASSERT_NE(path, nullptr) << listed;
    EXPECT_EQ(path->staticData->map.Count(), 1u);
  }
}

TEST(PathBloat, DegenerateSegments) {
  TestLogCapture log;
  // One degenerate edge in the deck's outline (its corner (500, 300) twice):
  // dropped, the deck still builds.
  Fixture f = GroundAndDeck();
  f.sources.insert(f.sources.begin() + 8, Source(500, 300, 1));
  Bytes out;
  ASSERT_TRUE(f.Bloat(&out));
  EXPECT_EQ(log.Severity(u"Degenerate pathing segment at (500, 300)"), 0);
  // A prop layer of degenerate segments only: too few map indexes.
  Fixture g;
  g.sources = {Source(50, 50, 1), Source(50, 50, 1, 2), Source(100, 100, 1, 1)};
  g.pathable = {0, 5};
  EXPECT_FALSE(g.Bloat(&out));
  EXPECT_EQ(log.Severity(u"This map has 2 pathable props but only 1 pathing maps were built."), 2);
}

TEST(PathBloat, LastSourceRecordWithoutAnEndMakesNoSegment) {
  TestLogCapture log;
  Fixture f = GroundAndDeck();
  f.sources.back().flags = 0;  // the deck's seed becomes an open last vertex
  f.sources.push_back(Source(400, 400, 1, 1));
  f.sources.push_back(Source(450, 350, 1, 0));
  Bytes out;
  ASSERT_TRUE(f.Bloat(&out));
  EXPECT_TRUE(log.Contains(u"the last source record (450, 350) ends no polyline"));
}

TEST(PathBloat, DeterministicWithPinnedCrcs) {
  Fixture spike(8, {{100, 100}, {500, 500}});
  spike.heights[3 * 8 + 3] = -500;
  spike.blocking = {{300, 100}, {340, 140}};
  Fixture steep(8, {{100, 100}});
  for (uint32_t i = 0; i < 8; ++i)
    for (uint32_t j = 4; j < 8; ++j) steep.heights[i * 8 + j] = -60.0f * float(j - 3) - float(i);
  steep.circles = {{200, 200, 30}, {250, 210, 40}};
  struct Case {
    const char* name;
    Fixture fixture;
    uint32_t crc;
  } cases[] = {
      {"flat", Fixture(), 0xAEF49D74u},
      {"spike", spike, 0x0A0DA1A7u},
      {"steep", steep, 0x35DAD4A0u},
      {"deck", GroundAndDeck(), 0xFE41656Eu},
  };
  for (const Case& c : cases) {
    Bytes a, b;
    ASSERT_TRUE(c.fixture.Bloat(&a)) << c.name;
    ASSERT_TRUE(c.fixture.Bloat(&b)) << c.name;
    EXPECT_EQ(a, b) << c.name;
    EXPECT_EQ(ZlibCrc(a), c.crc) << c.name;
    PathTestPtr path(PathTestLoadBytes(a));
    EXPECT_NE(path, nullptr) << c.name;
  }
}

TEST(PathBloat, FailuresLogAndAppendNothing) {
  auto withStripped = [](Bytes stripped) {
    Fixture f;
    f.stripped = std::move(stripped);
    return f;
  };
  Bytes badMagic = PathTestStripped({{100, 100}});
  badMagic[0] ^= 1;
  Bytes type11 = PathTestStripped({{100, 100}});
  type11[4] = 11;
  Bytes cut7 = PathTestStripped({{100, 100}});
  cut7.resize(9 + 1 + 2 + 5);
  Bytes no14 = PathTestStripped({{100, 100}});
  no14.resize(no14.size() - 7);
  no14.push_back(255);
  Bytes noEnd = PathTestStripped({{100, 100}});
  noEnd.pop_back();
  Fixture floodsNothing;
  floodsNothing.heights.assign(16, 100.0f);  // every corner above 40: blocked
  floodsNothing.heights[0] = 0;
  Fixture skipsMap;
  Outline(&skipsMap.sources, 2, {{50, 50}, {60, 50}, {60, 60}});
  Fixture odd;
  odd.blocking = {{10, 10}, {20, 20}, {30, 30}};
  Fixture thin;
  thin.heights.assign(5, 0.0f);
  thin.dims[0] = 1;
  thin.dims[1] = 5;
  Fixture far;
  far.rect[0] = float(0x1FFFFF) - 300;
  far.rect[2] = float(0x1FFFFF);
  Fixture portals;
  for (int i = 0; i < 32768; ++i) {
    const float y = 10 + float(i) * 0.005f;
    portals.sources.push_back(Source(10, y, 0, 4, 1, 0));
    portals.sources.push_back(Source(20, y, 0, 2));
  }
  struct Case {
    const char* name;
    Fixture fixture;
    std::u16string line;
  } cases[] = {
      {"magic", withStripped(badMagic), u"the stripped header has magic 0xeefe704d and type 12"},
      {"type 11", withStripped(type11), u"type 11"},
      {"fast-save sequence", withStripped(PathTestStripped({{100, 100}}, 0, 0xFFFFFFFF)),
       u"the stripped sequence 0xffffffff marks a fast save"},
      {"section 7 cut", withStripped(cut7), u"the seed section is cut short"},
      {"no section 14", withStripped(no14), u"no checksum section"},
      {"no end", withStripped(noEnd), u"no end section"},
      {"seed at 200000", withStripped(PathTestStripped({{200000, 5}})),
       u"seed (200000, 5) outside (-131071, 131071)"},
      {"NaN seed", withStripped(PathTestStripped({{NAN, 5}})), u"outside (-131071, 131071)"},
      {"floods nothing", floodsNothing, u"the terrain's seeds flood no ground"},
      {"map 2 without 1", skipsMap, u"segments of map index 2 follow map index 0"},
      {"1 x 5 heights", thin, u"a height grid of 1 x 5 samples"},
      {"far rectangle", far, u"rounding range"},
      {"32768 portal sides", portals, u"more than 32767 portal sides in map index 0"},
  };
  for (const Case& c : cases) {
    TestLogCapture log;
    TArray<uint8_t> dst;
    dst.Push(42);
    EXPECT_FALSE(PathBloatFromInput(c.fixture.Input(), nullptr, &dst)) << c.name;
    EXPECT_EQ(dst.Count(), 1u) << c.name;
    EXPECT_TRUE(log.Contains(c.line)) << c.name;
  }
  // Three blocking points: the last one is dropped and the bloat goes on.
  TestLogCapture log;
  Bytes out;
  EXPECT_TRUE(odd.Bloat(&out));
  EXPECT_TRUE(log.Contains(u"the last of 3 blocking points has no partner"));
}

TEST(PathBloat, NoZonesGiveAnEmptyObstacleGrid) {
  Fixture f;
  f.circles.clear();
  Bytes out;
  ASSERT_TRUE(f.Bloat(&out));
  EXPECT_EQ(Sections(out)[13], MapTestWriter().U16(1).U16(1).U16(0).U8(0).U16(0).Get());
  f.circles = {{100, 100, 20}};
  ASSERT_TRUE(f.Bloat(&out));
  PathTestPtr path(PathTestLoadBytes(out));
  ASSERT_NE(path, nullptr);
  EXPECT_FALSE(PathIsPointWalkable(path.get(), f.rect, {100, 100, 0, 0}));
  EXPECT_TRUE(PathIsPointWalkable(path.get(), f.rect, {150, 150, 0, 0}));
}

}  // namespace
