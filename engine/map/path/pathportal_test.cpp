#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/crc32.h"
#include "engine/map/mappath.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/testlib/pathbuildtestlib.h"
#include "engine/map/path/testlib/pathtestlib.h"
#include "engine/map/services/mschunk.h"
#include "testing/logcapture.h"

namespace {

using Seg = PathSegment;

Seg S(double x0, double y0, double x1, double y1, int16_t portal = -1) {
  return PathTestSegment(x0, y0, x1, y1, portal);
}

struct MapInput {
  std::vector<Seg> segments;
  std::vector<PathPortalDefinition> portals;
  std::vector<double> seeds;
};

PathPortalDefinition Def(uint16_t map, uint16_t target, uint16_t id, uint8_t flags = 0) {
  return PathPortalDefinition{map, target, id, flags, {0, 0}};
}

struct Built {
  bool ok = true;
  TArray<uint8_t> bytes;
  std::vector<std::vector<uint8_t>> perMap;
  PathTestPtr path;
};

// Builds the map indexes in order with one edges table, as the bloat does, and
// loads what was written.
Built BuildAll(const std::vector<MapInput>& maps, PortalEdgeTable* keep = nullptr) {
  Built r;
  PortalEdgeTable* edges = keep ? keep : PortalEdgeTableCreate();
  for (size_t m = 0; m < maps.size() && r.ok; ++m) {
    const MapInput& in = maps[m];
    std::vector<Seg> segs = in.segments;
    for (Seg& s : segs) s.map = uint16_t(m);
    const unsigned before = r.bytes.Count();
    r.ok = PathBuildMap(MAP_STAGE_BLOAT, uint16_t(m), segs.data(), unsigned(segs.size()),
                        in.portals.data(), unsigned(in.portals.size()), in.seeds.data(),
                        unsigned(in.seeds.size() / 2), nullptr, edges, &r.bytes);
    r.perMap.emplace_back(r.bytes.begin() + before, r.bytes.end());
  }
  if (!keep) PortalEdgeTableDestroy(edges);
  if (r.ok) r.path.reset(PathTestLoadBytes(PathTestChunkWithMaps(r.bytes, unsigned(maps.size()))));
  return r;
}

// The sections of one map index: tag, declared length and content offset
// (section 11 declares 16 bytes a seed while 8 follow).
struct Section {
  uint8_t tag;
  uint32_t length;
  size_t at;
};
std::vector<Section> Sections(const std::vector<uint8_t>& bytes) {
  std::vector<Section> out;
  size_t at = 0;
  uint32_t seeds = 0;
  while (at + 5 <= bytes.size()) {
    Section s{bytes[at], 0, at + 5};
    memcpy(&s.length, &bytes[at + 1], 4);
    if (s.tag == 0) memcpy(&seeds, &bytes[at + 5], 4);
    out.push_back(s);
    at += 5 + (s.tag == 11 ? 8 * seeds : s.length);
  }
  return out;
}
uint32_t HeaderWord(const std::vector<uint8_t>& bytes, int i) {
  uint32_t v;
  memcpy(&v, &bytes[5 + 4 * i], 4);
  return v;
}

// The ground (map index 0): the room 0..10 x 0..10 whose right wall is a
// portal toward map index 1 between y portalLow and portalHigh.
MapInput Ground(double portalLow, double portalHigh, uint16_t id = 7) {
  MapInput m;
  m.segments = {S(0, 0, 10, 0), S(0, 10, 10, 10), S(0, 0, 0, 10), S(10, 10, 10, portalHigh),
                S(10, portalHigh, 10, portalLow, 0), S(10, portalLow, 10, 0)};
  m.portals = {Def(0, 1, id)};
  m.seeds = {5, 5};
  return m;
}
// A deck (map index 1): the room 10..20 x 0..10 whose left wall is a portal
// toward the ground between y portalLow and portalHigh.
MapInput Deck(double portalLow, double portalHigh, uint16_t id = 7) {
  MapInput m;
  m.segments = {S(10, 0, 20, 0), S(10, 10, 20, 10), S(20, 0, 20, 10)};
  if (portalHigh < 10) m.segments.push_back(S(10, 10, 10, portalHigh));
  m.segments.push_back(S(10, portalHigh, 10, portalLow, 0));
  if (portalLow > 0) m.segments.push_back(S(10, portalLow, 10, 0));
  m.portals = {Def(1, 0, id)};
  m.seeds = {15, 5};
  return m;
}

const PathMap& MapOf(const Built& b, unsigned m) { return b.path->staticData->map[m]; }

// The route of PathQuery from one point to another; it must end at the goal,
// on the goal's map index.
std::vector<PathPoint> ExpectRouteTo(PathState* path, const PathPoint& from, const PathPoint& to) {
  PathPoint points[20];
  unsigned count = 0;
  PathQuery(path, from, to, 1000, 20, &count, points);
  EXPECT_GE(count, 1u);
  if (!count) return {};
  EXPECT_EQ(points[count - 1].plane, to.plane);
  EXPECT_FLOAT_EQ(points[count - 1].x, to.x);
  EXPECT_FLOAT_EQ(points[count - 1].y, to.y);
  return std::vector<PathPoint>(points, points + count);
}

TEST(PathBuildPortals, DeckJoinsTheGroundAndIsClippedToItsExtent) {
  PortalEdgeTable* edges = PortalEdgeTableCreate();
  Built b = BuildAll({Ground(2, 8), Deck(0, 10)}, edges);
  ASSERT_TRUE(b.ok);
  ASSERT_TRUE(b.path);
  // The ground recorded its side: the run of trapezoids left of the portal.
  const PortalEdge* e = edges->hash.Find(THashKeyVal<uint32_t>(0 << 16 | 7));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->topX, 10);
  EXPECT_EQ(e->topY, 8);
  EXPECT_EQ(e->bottomX, 10);
  EXPECT_EQ(e->bottomY, 2);
  PortalEdgeTableDestroy(edges);

  const PathMap& ground = MapOf(b, 0);
  const PathMap& deck = MapOf(b, 1);
  ASSERT_EQ(ground.portalCount, 1u);
  ASSERT_EQ(deck.portalCount, 1u);
  EXPECT_EQ(ground.portals[0].pair, &deck.portals[0]);
  EXPECT_EQ(deck.portals[0].pair, &ground.portals[0]);
  ASSERT_EQ(ground.portals[0].refCount, 1u);
  EXPECT_EQ(ground.portals[0].refs[0]->portalRight, 0);
  // The deck's whole left wall was a portal side: cut at y 8 and 2, the
  // pieces above and below are walls.
  ASSERT_EQ(deck.portals[0].refCount, 1u);
  const PathTrapezoid* side = deck.portals[0].refs[0];
  EXPECT_EQ(side->yTop, 8);
  EXPECT_EQ(side->yBottom, 2);
  EXPECT_EQ(side->portalLeft, 0);
  // Three bands, and the zero-height trapezoid of the bottom wall at the
  // portal side's foot (kept: it touches a portal side), cut away with it.
  unsigned portalSides = 0, bands = 0;
  for (uint32_t i = 0; i < deck.trapezoidCount; ++i) {
    portalSides += deck.trapezoids[i].portalLeft != PATH_NO_PORTAL;
    bands += deck.trapezoids[i].yTop > deck.trapezoids[i].yBottom;
  }
  EXPECT_EQ(portalSides, 1u);
  EXPECT_EQ(bands, 3u);

  // A search from the ground reaches the deck through the portal; from the
  // deck's corner beside the cut-away wall it turns into the portal's stretch.
  ExpectRouteTo(b.path.get(), PathPoint{5, 5, 0, 0}, PathPoint{15, 5, 1, 0});
  const std::vector<PathPoint> around =
      ExpectRouteTo(b.path.get(), PathPoint{15, 9.5f, 1, 0}, PathPoint{5, 9.5f, 0, 0});
  ASSERT_GE(around.size(), 2u);
  EXPECT_LE(around[0].y, 8.01f);
}

TEST(PathBuildPortals, NoOverlapLeavesNoPortalSide) {
  Built b = BuildAll({Ground(2, 4), Deck(6, 10)});
  ASSERT_TRUE(b.ok);
  ASSERT_TRUE(b.path);
  const PathMap& deck = MapOf(b, 1);
  for (uint32_t i = 0; i < deck.trapezoidCount; ++i)
    EXPECT_EQ(deck.trapezoids[i].portalLeft, PATH_NO_PORTAL) << i;
  ASSERT_EQ(deck.portalCount, 1u);
  EXPECT_EQ(deck.portals[0].refCount, 0u);
  // The record stays and still pairs with the ground's.
  EXPECT_EQ(deck.portals[0].pair, &MapOf(b, 0).portals[0]);
}

// Two rooms side by side, the wall between them (x = 10) a portal of the same
// map index or toward another.
MapInput TwoSided(uint16_t target, uint8_t flags) {
  MapInput m;
  m.segments = {S(0, 0, 10, 0), S(10, 0, 20, 0), S(0, 10, 10, 10), S(10, 10, 20, 10),
                S(0, 0, 0, 10), S(20, 0, 20, 10), S(10, 10, 10, 0, 0)};
  m.portals = {Def(0, target, 3, flags)};
  m.seeds = {5, 5, 15, 5};
  return m;
}

TEST(PathBuildPortals, SameMapTwoSidedPortalSplitsIntoTwoRecords) {
  struct Case {
    uint8_t flags, original, copy;
  } cases[] = {{0, 0, 0}, {1, 1, 4}, {2, 4, 2}, {3, 3, 3}};
  for (const Case& c : cases) {
    Built b = BuildAll({TwoSided(0, c.flags)});
    ASSERT_TRUE(b.ok) << int(c.flags);
    ASSERT_TRUE(b.path);
    const PathMap& m = MapOf(b, 0);
    ASSERT_EQ(m.portalCount, 2u);
    EXPECT_EQ(m.portals[0].flags, c.original) << int(c.flags);
    EXPECT_EQ(m.portals[1].flags, c.copy) << int(c.flags);
    EXPECT_EQ(m.portals[0].id, 3);
    EXPECT_EQ(m.portals[1].id, 3);
    EXPECT_EQ(m.portals[0].pair, &m.portals[1]);
    // The original keeps the left room's side, the copy the right room's
    // (each with the zero-height trapezoid of a horizontal wall's end).
    ASSERT_EQ(m.portals[0].refCount, 2u);
    ASSERT_EQ(m.portals[1].refCount, 2u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(m.portals[0].refs[i]->portalRight, 0);
      EXPECT_EQ(m.portals[0].refs[i]->xBottomLeft, 0);
      EXPECT_EQ(m.portals[1].refs[i]->portalLeft, 1);
      EXPECT_EQ(m.portals[1].refs[i]->xTopRight, 20);
    }
  }
}

TEST(PathBuildPortals, TwoSidedPortalTowardAnotherMapFails) {
  TestLogCapture log;
  Built b = BuildAll({TwoSided(1, 0)});
  EXPECT_FALSE(b.ok);
  EXPECT_TRUE(b.bytes.Empty());
  // The first trapezoid right of the portal is the zero-height one at the
  // foot of the wall (the first made).
  EXPECT_TRUE(log.Contains(u"Failure: Dual-sided portal singleton at (10.000000, 0.000000)"));
}

TEST(PathBuildPortals, SideWithAGapListsItsTopmostRun) {
  MapInput m;
  m.segments = {S(0, 0, 10, 0), S(0, 10, 10, 10), S(0, 0, 0, 10), S(10, 10, 10, 7, 0),
                S(10, 7, 10, 3), S(10, 3, 10, 0, 0)};
  m.portals = {Def(0, 1, 1)};
  m.seeds = {5, 5};
  PortalEdgeTable* edges = PortalEdgeTableCreate();
  Built b = BuildAll({m, Deck(0, 10, 2)}, edges);
  ASSERT_TRUE(b.ok);
  ASSERT_TRUE(b.path);
  const PathMap& map = MapOf(b, 0);
  ASSERT_EQ(map.portalCount, 1u);
  // The run from the top: the band 7..10 (and the zero-height trapezoid at
  // the top wall's end); the band 0..3 stays marked but unlisted.
  const PathPortal& portal = map.portals[0];
  ASSERT_GE(portal.refCount, 1u);
  bool band = false;
  for (uint32_t i = 0; i < portal.refCount; ++i) {
    EXPECT_GE(portal.refs[i]->yBottom, 7);
    band = band || (portal.refs[i]->yTop == 10 && portal.refs[i]->yBottom == 7);
  }
  EXPECT_TRUE(band);
  bool lowMarked = false;
  for (uint32_t i = 0; i < map.trapezoidCount; ++i)
    lowMarked = lowMarked || (map.trapezoids[i].portalRight == 0 && map.trapezoids[i].yTop == 3);
  EXPECT_TRUE(lowMarked);
  const PortalEdge* e = edges->hash.Find(THashKeyVal<uint32_t>(0 << 16 | 1));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->topY, 10);
  EXPECT_EQ(e->bottomY, 7);
  PortalEdgeTableDestroy(edges);
}

// A deck strip (map index 1, x 10..12) whose both walls are portal sides
// toward the ground: the left one meets no stretch of the ground's portal and
// is cut away, the right one is clipped, which splits the strip. The pieces
// keep the left wall as their bound: a cut side stays a wall, not an open
// (unbounded) side.
TEST(PathBuildPortals, CutSideStaysABoundWhenTheOtherSideSplits) {
  MapInput ground;
  ground.segments = {S(0, 0, 10, 0), S(0, 20, 10, 20), S(0, 0, 0, 20), S(10, 20, 10, 14),
                     S(10, 14, 10, 12, 0), S(10, 12, 10, 0),
                     S(12, 0, 22, 0), S(12, 10, 22, 10), S(22, 0, 22, 10), S(12, 10, 12, 8),
                     S(12, 8, 12, 2, 1), S(12, 2, 12, 0)};
  ground.portals = {Def(0, 1, 7), Def(0, 1, 8)};
  ground.seeds = {5, 5, 15, 5};
  MapInput strip;
  strip.segments = {S(10, 0, 12, 0), S(10, 10, 12, 10), S(10, 10, 10, 0, 0), S(12, 10, 12, 0, 1)};
  strip.portals = {Def(1, 0, 7), Def(1, 0, 8)};
  strip.seeds = {11, 5};
  Built b = BuildAll({ground, strip});
  ASSERT_TRUE(b.ok);
  ASSERT_TRUE(b.path);
  const PathMap& deck = MapOf(b, 1);
  unsigned right = 0;
  for (uint32_t i = 0; i < deck.trapezoidCount; ++i) {
    const PathTrapezoid& t = deck.trapezoids[i];
    EXPECT_EQ(t.portalLeft, PATH_NO_PORTAL) << i;
    EXPECT_GE(t.xTopLeft, 10) << i;
    EXPECT_GE(t.xBottomLeft, 10) << i;
    if (t.portalRight == 1) {
      ++right;
      EXPECT_GE(t.yBottom, 2);
      EXPECT_LE(t.yTop, 8);
    }
  }
  EXPECT_GE(right, 1u);
  EXPECT_EQ(deck.portals[0].refCount, 0u);
  EXPECT_EQ(deck.portals[1].pair, &MapOf(b, 0).portals[1]);
}

// The generator's ground and deck: the portal sides are many cell edges of
// one portal each; the deck's longer side is cut to the ground's stretch.
TEST(PathBuildPortals, GeneratedGroundAndDeckPair) {
  const std::vector<PathTestMapInput> gen = PathTestGenGroundAndDeck(6, 8, 4, 2, 5);
  std::vector<MapInput> maps;
  for (const PathTestMapInput& m : gen) maps.push_back({m.segments, m.portals, m.seeds});
  // The deck's whole left wall a portal side, longer than the ground's.
  for (PathSegment& s : maps[1].segments)
    if (s.startX == 6 && s.endX == 6) s.portal = 0;
  Built b = BuildAll(maps);
  ASSERT_TRUE(b.ok);
  ASSERT_TRUE(b.path);
  const PathMap& ground = MapOf(b, 0);
  const PathMap& deck = MapOf(b, 1);
  ASSERT_EQ(deck.portals[0].pair, &ground.portals[0]);
  ASSERT_GE(deck.portals[0].refCount, 1u);
  for (uint32_t i = 0; i < deck.portals[0].refCount; ++i) {
    EXPECT_GE(deck.portals[0].refs[i]->yBottom, 2);
    EXPECT_LE(deck.portals[0].refs[i]->yTop, 5);
  }
  EXPECT_GE(ExpectRouteTo(b.path.get(), PathPoint{1, 7, 0, 0}, PathPoint{9, 7, 1, 0}).size(), 2u);
}

TEST(PathBuildPortals, SectionsAndPinnedBytes) {
  struct Fixture {
    const char* name;
    std::vector<MapInput> maps;
    std::vector<uint32_t> portals, refs;  // header words 6 and 7 per map index
    uint32_t crc;
  } fixtures[] = {
      {"no portals", {[] {
         MapInput m;
         m.segments = PathTestPolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
         m.seeds = {5, 5};
         return m;
       }()},
       {0}, {0}, 0xc51182c3},
      {"ground and deck", {Ground(2, 8), Deck(0, 10)}, {1, 1}, {1, 1}, 0x9ccefba3},
      {"no overlap", {Ground(2, 4), Deck(6, 10)}, {1, 1}, {1, 0}, 0x276e836c},
      {"same map", {TwoSided(0, 1)}, {2}, {4}, 0x4a7a5875},
  };
  for (const Fixture& f : fixtures) {
    Built b = BuildAll(f.maps);
    ASSERT_TRUE(b.ok) << f.name;
    ASSERT_TRUE(b.path) << f.name;
    Built again = BuildAll(f.maps);
    ASSERT_EQ(b.bytes.Count(), again.bytes.Count());
    EXPECT_EQ(memcmp(b.bytes.Data(), again.bytes.Data(), b.bytes.Count()), 0) << f.name;
    // A change of these bytes changes every player's checksum: deliberate only.
    EXPECT_EQ(Crc32(0, b.bytes.Data(), b.bytes.Count()), f.crc)
        << f.name << std::hex << " 0x" << Crc32(0, b.bytes.Data(), b.bytes.Count());
    for (size_t m = 0; m < f.maps.size(); ++m) {
      const std::vector<Section> sections = Sections(b.perMap[m]);
      ASSERT_EQ(sections.size(), 10u);
      const uint8_t order[10] = {0, 11, 1, 2, 3, 4, 5, 6, 10, 9};
      for (int i = 0; i < 10; ++i) EXPECT_EQ(sections[i].tag, order[i]);
      EXPECT_EQ(HeaderWord(b.perMap[m], 6), f.portals[m]) << f.name;
      EXPECT_EQ(HeaderWord(b.perMap[m], 7), f.refs[m]) << f.name;
      EXPECT_EQ(sections[8].length, 4 * f.refs[m]) << f.name;
      EXPECT_EQ(sections[9].length, 9 * f.portals[m]) << f.name;
    }
  }
}

}  // namespace
