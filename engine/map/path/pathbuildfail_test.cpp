// Crafted inputs that must fail the build of a map index: each returns false
// with one log line, appends nothing, frees everything (the sanitizer build
// checks leaks) and never asserts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/map/path/pathbuild.h"
#include "engine/map/path/testlib/pathbuildtestlib.h"
#include "engine/map/services/mschunk.h"
#include "testing/logcapture.h"

namespace {

PathSegment S(double x0, double y0, double x1, double y1, int16_t portal = -1) {
  return PathTestSegment(x0, y0, x1, y1, portal);
}

PathTestMapInput Room() {
  PathTestMapInput m;
  m.segments = PathTestPolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  m.seeds = {5, 5};
  return m;
}

PathPortalDefinition Def(uint16_t target, uint16_t id) {
  return PathPortalDefinition{0, target, id, 0, {0, 0}};
}

// A room whose left wall zigzags through rows rows: each of its corners cuts
// the room, so the portal on its right has a trapezoid per row.
PathTestMapInput Zigzag(int rows) {
  PathTestMapInput m;
  for (int i = 0; i < rows; ++i) m.segments.push_back(S(i % 2, i, (i + 1) % 2, i + 1));
  m.segments.push_back(S(0, 0, 10, 0));
  m.segments.push_back(S(rows % 2, rows, 10, rows));
  m.segments.push_back(S(10, rows, 10, 0, 0));
  m.portals = {Def(1, 1)};
  m.seeds = {5, 5};
  return m;
}

struct Case {
  const char* name;
  PathTestMapInput input;
  const char16_t* log;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto add = [&](const char* name, PathTestMapInput in, const char16_t* log) {
    cases.push_back({name, std::move(in), log});
  };
  {
    PathTestMapInput m = Room();
    m.segments.push_back(PathSegment{2, 2, 3, 8, 1, 6, 0, -1});  // upward
    add("reversed segment", m, u"not oriented downward");
  }
  {
    PathTestMapInput m = Room();
    m.segments.push_back(PathSegment{2, 2, 2, 2, 0, 0, 0, -1});
    add("zero length", m, u"not oriented downward");
  }
  {
    PathTestMapInput m = Room();
    m.segments.push_back(PathSegment{2, NAN, 2, 1, 0, NAN, 0, -1});
    add("not finite", m, u"not oriented downward");
  }
  {
    PathTestMapInput m = Room();
    m.portals = {Def(0, 1)};
    m.segments[1].portal = 1;  // the definition count
    add("portal index at the definition count", m, u"portal definition that does not exist");
  }
  {
    PathTestMapInput m = Room();
    m.portals.assign(32768, Def(0, 1));
    add("32768 portal definitions", m, u"more than 32767 portal definitions");
  }
  {
    PathTestMapInput m = Room();
    m.seeds = {5, 5, NAN, 1};
    add("NaN seed", m, u"a seed point is not finite");
  }
  {
    // Six walls crossed by three: 6 + 3 x 7 pieces, beyond the room for 2 x 9.
    PathTestMapInput m;
    for (int x = 1; x <= 6; ++x) m.segments.push_back(S(x, 10, x, 0));
    for (int y = 5; y <= 7; ++y) m.segments.push_back(S(0, y, 7, y));
    add("full subsegment array", m, u"the subsegment array is full");
  }
  {
    // Walls crossing at many shared points (found by the build's fuzz
    // target): as built, a split trapezoid's neighbour does not name it back.
    // The walls after them are never reached; they give the subsegment
    // array room.
    PathTestMapInput m;
    const int walls[][4] = {{1, 2, 0, 15}, {4, 0, 15, 15}, {0, 0, 2, 2},   {0, 0, 15, 11},
                            {8, 15, 11, 4}, {9, 9, 8, 15}, {8, 15, 0, 15}, {15, 15, 5, 5},
                            {15, 15, 0, 0}, {3, 11, 0, 0}, {15, 15, 5, 0}, {5, 8, 15, 0},
                            {15, 15, 0, 5}, {8, 14, 10, 7}, {5, 4, 0, 15}, {15, 15, 4, 11},
                            {15, 15, 1, 5}, {7, 15, 14, 10}, {5, 13, 14, 9}, {8, 15, 11, 5},
                            {15, 0, 0, 0}};
    for (const auto& w : walls) m.segments.push_back(S(w[0], w[1], w[2], w[3]));
    for (int i = 0; i < 60; ++i) m.segments.push_back(S(100 + i, 101, 100 + i, 100));
    m.seeds = {0.5, 0.5};
    add("a neighbour without its back link", m, u"a split trapezoid's neighbour does not link back");
  }
  add("1024 trapezoids on a portal side", Zigzag(1100), u"a portal side has 1024 trapezoids or more");
  {
    PathTestMapInput m;
    m.segments = {S(0, 0, 10, 0), S(10, 0, 20, 0), S(0, 10, 10, 10), S(10, 10, 20, 10),
                  S(0, 0, 0, 10), S(20, 0, 20, 10), S(10, 10, 10, 0, 0)};
    m.portals = {Def(1, 3)};
    m.seeds = {5, 5, 15, 5};
    add("two-sided portal toward another map index", m, u"Failure: Dual-sided portal singleton");
  }
  {
    PathTestMapInput m;
    m.segments = {S(0, 10, 0, 0), S(10, 10, 10, 0)};
    m.seeds = {5, 5};
    add("open area", m, u"Failure: Infinite trapezoid bounds");
  }
  return cases;
}

TEST(PathBuildFailures, EachFailsWithItsLogLine) {
  for (const Case& c : Cases()) {
    TestLogCapture log;
    TArray<uint8_t> out;
    out.Push(0xAB);  // earlier map indexes' bytes stay as they are
    const PathTestMapInput& m = c.input;
    EXPECT_FALSE(PathBuildMap(MAP_STAGE_BLOAT, 0, m.segments.data(), unsigned(m.segments.size()),
                              m.portals.data(), unsigned(m.portals.size()), m.seeds.data(),
                              unsigned(m.seeds.size() / 2), nullptr, nullptr, &out))
        << c.name;
    EXPECT_EQ(out.Count(), 1u) << c.name;
    EXPECT_TRUE(log.Contains(c.log)) << c.name;
  }
}

// Below the limit the same zigzag builds: the limit, not the shape, fails it.
TEST(PathBuildFailures, PortalSideBelowTheLimitBuilds) {
  PathTestMapInput m = Zigzag(1000);
  m.portals[0].targetMap = 0;
  TArray<uint8_t> out;
  EXPECT_TRUE(PathBuildMap(MAP_STAGE_BLOAT, 0, m.segments.data(), unsigned(m.segments.size()),
                           m.portals.data(), 1, m.seeds.data(), 1, nullptr, nullptr, &out));
}

}  // namespace
