// Line of sight: the query on chunks from the tree build, against a brute force
// over single-placement sights, the import's checks, and the build's tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/crc32.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/model/mdlformat.h"
#include "engine/model/testlib/mdltestlib.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/sight/sight.h"
#include "engine/map/sight/sightbuild.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

const float kMap[4] = {0, 0, 1024, 1024};

// Box solid with half sizes (hx, hy, hz) around the model origin.
void AddBox(SightModelSolids* s, uint32_t flags, float hx, float hy, float hz) {
  s->flags.Push(flags);
  s->planeCounts.Push(6);
  const float h[3] = {hx, hy, hz};
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {1.0f, -1.0f}) {
      MdlCollisionPlane p{{0, 0, 0}, -h[axis]};
      p.normal[axis] = sign;
      s->planes.Push(p);
    }
}

// The test models: cubes of half size 10 (kind 8, kind 4, a door of kind 8
// counting in state 2), a triangular prism, a one-point degenerate solid,
// models with mismatched arrays and with 300 planes.
bool TestModels(void*, const wchar* name, SightModelSolids* s) {
  const std::u16string n = name;
  if (n == u"cube") AddBox(s, 8, 10, 10, 10);
  else if (n == u"cube12") AddBox(s, 12, 10, 10, 10);  // kind 0 of a collision file
  else if (n == u"door14") AddBox(s, 14, 10, 10, 10);  // kind 2
  else if (n == u"cube4") AddBox(s, 4, 10, 10, 10);
  else if (n == u"door") AddBox(s, 8 | SIGHT_SOLID_STATE2, 10, 10, 10);
  else if (n == u"slab") AddBox(s, 8 | 4, 30, 5, 40);
  else if (n == u"prism") {
    s->flags.Push(8);
    s->planeCounts.Push(5);
    const MdlCollisionPlane planes[5] = {{{0, -1, 0}, -10}, {{0.8f, 0.6f, 0}, -8},
                                         {{-0.8f, 0.6f, 0}, -8}, {{0, 0, 1}, -20},
                                         {{0, 0, -1}, -20}};
    for (const MdlCollisionPlane& p : planes) s->planes.Push(p);
  } else if (n == u"point") {
    // Three planes through the origin: one hull point, a zero-area rectangle.
    s->flags.Push(8);
    s->planeCounts.Push(3);
    for (int axis = 0; axis < 3; ++axis) {
      MdlCollisionPlane p{{0, 0, 0}, 0};
      p.normal[axis] = 1;
      s->planes.Push(p);
    }
  } else if (n == u"sliver") {
    AddBox(s, 8, 400, 0, 10);  // flat: a rectangle of zero area, 800 long
  } else if (n == u"mismatch") {
    AddBox(s, 8, 10, 10, 10);
    s->planeCounts.Push(6);
  } else if (n == u"many") {
    s->flags.Push(8);
    s->planeCounts.Push(300);
    for (int i = 0; i < 300; ++i) {
      const float a = float(i) * 0.0209f;
      s->planes.Push({{std::cos(a), std::sin(a), 0}, -10});
    }
  } else {
    return false;
  }
  return true;
}

SightBuildPlacement Place(const wchar* model, float x, float y, float z = 0,
                          uint32_t key = SIGHT_NO_KEY, float scale = 1) {
  return {model, {x, y, z}, {0, 1, 0}, {0, 0, 1}, scale, key, 0};
}

std::vector<uint8_t> Bloat(const std::vector<SightBuildPlacement>& placements,
                           const float* rect = kMap) {
  TArray<uint8_t> stripped, out;
  MsAppendU32(&stripped, SIGHT_SIGNATURE);
  MsAppendU32(&stripped, SIGHT_VERSION);
  MsAppendU8(&stripped, 255);
  EXPECT_TRUE(SightBloatWith(rect, placements.data(), unsigned(placements.size()), TestModels,
                             nullptr, stripped.Data(), stripped.Count(), &out));
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Count());
}

struct SightPtr {
  Sight* s;
  explicit SightPtr(Sight* sight) : s(sight) {}
  ~SightPtr() { SightDestroy(s); }
  SightPtr(const SightPtr&) = delete;
  SightPtr& operator=(const SightPtr&) = delete;
};

Sight* Import(const std::vector<uint8_t>& chunk) {
  return SightImport(kMap, kMap, chunk.data(), unsigned(chunk.size()));
}

// The query's result and fraction; the fraction is -1 when it stayed untouched.
struct Answer {
  bool hit;
  float fraction;
};
Answer Query(Sight* sight, float x0, float y0, float z0, float x1, float y1, float z1,
             uint32_t flags = 0, float radius = 0) {
  const float p0[3] = {x0, y0, z0}, p1[3] = {x1, y1, z1};
  float f = -1;
  const bool hit = SightQuerySegment(sight, p0, p1, flags, &f, radius);
  return {hit, f};
}

// Five small props far from the middle, so the root splits.
std::vector<SightBuildPlacement> Crowd() {
  return {Place(u"cube", 100, 100), Place(u"cube", 900, 100), Place(u"cube", 100, 900),
          Place(u"cube", 900, 900), Place(u"cube", 300, 800)};
}

TEST(SightQuery, CubeAtKnownTransform) {
  SightPtr sight(Import(Bloat({Place(u"cube", 100, 100)})));
  ASSERT_TRUE(sight.s);
  // Enters the face x = 90 at 40 of 100 units.
  Answer a = Query(sight.s, 50, 100, 0, 150, 100, 0);
  EXPECT_TRUE(a.hit);
  EXPECT_FLOAT_EQ(a.fraction, 0.4f);
  // Misses above it; the fraction is still set to 1.
  a = Query(sight.s, 50, 100, 15, 150, 100, 15);
  EXPECT_FALSE(a.hit);
  EXPECT_EQ(a.fraction, 1.0f);
  // Reaching the face exactly at the end (fraction 1.0) does not count.
  a = Query(sight.s, 50, 100, 0, 90, 100, 0);
  EXPECT_FALSE(a.hit);
  EXPECT_EQ(a.fraction, 1.0f);
}

TEST(SightQuery, StartInside) {
  SightPtr sight(Import(Bloat({Place(u"cube", 100, 100)})));
  ASSERT_TRUE(sight.s);
  EXPECT_FALSE(Query(sight.s, 100, 100, 0, 150, 100, 0).hit);
  const Answer a = Query(sight.s, 100, 100, 0, 150, 100, 0, 0, 5);
  EXPECT_TRUE(a.hit);
  EXPECT_EQ(a.fraction, 0.0f);
}

TEST(SightQuery, EmptySightLeavesFractionAlone) {
  SightPtr created(SightCreate(kMap, kMap));
  const Answer a = Query(created.s, 0, 0, 0, 100, 100, 0);
  EXPECT_FALSE(a.hit);
  EXPECT_EQ(a.fraction, -1.0f);
}

TEST(SightQuery, KindsAndFlags) {
  SightPtr sight(Import(Bloat({Place(u"cube", 100, 100), Place(u"cube4", 200, 100)})));
  ASSERT_TRUE(sight.s);
  // Flags 0 test kind 8 only: the kind-4 cube at 200 is passed through.
  Answer a = Query(sight.s, 150, 100, 0, 250, 100, 0, 0);
  EXPECT_FALSE(a.hit);
  a = Query(sight.s, 150, 100, 0, 250, 100, 0, 4);
  EXPECT_TRUE(a.hit);
  EXPECT_FLOAT_EQ(a.fraction, 0.4f);
  EXPECT_FALSE(Query(sight.s, 50, 100, 0, 150, 100, 0, 4).hit);
  // Both kinds: the nearer hit wins.
  a = Query(sight.s, 50, 100, 0, 250, 100, 0, 0xC);
  EXPECT_FLOAT_EQ(a.fraction, 0.2f);
}

TEST(SightQuery, DoorBlocksOnlyInItsState) {
  SightPtr sight(Import(Bloat({Place(u"door", 100, 100, 0, 7)})));
  ASSERT_TRUE(sight.s);
  EXPECT_FALSE(Query(sight.s, 50, 100, 0, 150, 100, 0).hit);
  SightSetState(sight.s, 8, 2);  // no placement has this key
  EXPECT_FALSE(Query(sight.s, 50, 100, 0, 150, 100, 0).hit);
  SightSetState(sight.s, 7, 2);
  EXPECT_TRUE(Query(sight.s, 50, 100, 0, 150, 100, 0).hit);
  SightSetState(sight.s, 7, 1);
  EXPECT_FALSE(Query(sight.s, 50, 100, 0, 150, 100, 0).hit);
}

// A cube listed on both sides of the root split: the fraction is measured from
// p0 whichever side the walk takes first, in both directions.
TEST(SightQuery, StraddlingCubeMeasuredFromP0) {
  std::vector<SightBuildPlacement> list = Crowd();
  list.push_back(Place(u"cube", 512, 600));
  SightPtr sight(Import(Bloat(list)));
  ASSERT_TRUE(sight.s);
  ASSERT_GT(SightGetTreeDepth(sight.s), 1u);
  for (float radius : {0.0f, 4.0f}) {
    Answer a = Query(sight.s, 400, 600, 0, 600, 600, 0, 0, radius);
    EXPECT_FLOAT_EQ(a.fraction, (502 - radius - 400) / 200.0f) << radius;
    a = Query(sight.s, 600, 600, 0, 400, 600, 0, 0, radius);
    EXPECT_FLOAT_EQ(a.fraction, (600 - 522 - radius) / 200.0f) << radius;
    // Starting just inside the far side's piece, which begins inside the cube.
    a = Query(sight.s, 505, 600, 0, 700, 600, 0, 0, radius);
    if (radius == 0) {
      EXPECT_FALSE(a.hit);
    }
  }
}

// A placement never tested before the counter wraps, and one tested at counter
// value 1, are both found by the queries after the wrap.
TEST(SightQuery, CounterWrapKeepsFindingHits) {
  std::vector<SightBuildPlacement> list = Crowd();
  list.push_back(Place(u"cube", 700, 300));  // the root splits: each side its own leaf
  SightPtr sight(Import(Bloat(list)));
  ASSERT_TRUE(sight.s);
  EXPECT_FLOAT_EQ(Query(sight.s, 50, 100, 0, 150, 100, 0).fraction, 0.4f);
  SightSetQueryCounterForTest(sight.s, 0xFFFFFFFF);
  EXPECT_FLOAT_EQ(Query(sight.s, 850, 900, 0, 950, 900, 0).fraction, 0.4f);
  EXPECT_FLOAT_EQ(Query(sight.s, 50, 100, 0, 150, 100, 0).fraction, 0.4f);
}

// 200 seeded props and 5,000 segments: the tree against testing each placement
// on its own wherever the segment's x-y path meets its rectangle grown by r.
TEST(SightQuery, MatchesBruteForce) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> pos(20, 1004), zpos(-60, 60);
  const wchar* models[2] = {u"slab", u"prism"};
  const float dirs[4][3] = {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}};
  std::vector<SightBuildPlacement> list;
  for (int i = 0; i < 200; ++i) {
    SightBuildPlacement p = Place(models[rng() % 2], std::round(pos(rng)), std::round(pos(rng)),
                                  std::round(zpos(rng) / 4));
    memcpy(p.forward, dirs[rng() % 4], sizeof p.forward);
    list.push_back(p);
  }
  SightPtr tree(Import(Bloat(list)));
  ASSERT_TRUE(tree.s);
  ASSERT_GT(SightGetTreeDepth(tree.s), 3u);
  // One sight per placement (a root listing it alone) and its world rectangle.
  std::vector<Sight*> singles;
  std::vector<std::array<float, 4>> rects;
  for (const SightBuildPlacement& p : list) {
    singles.push_back(Import(Bloat({p})));
    const bool slab = p.model[0] == u's';
    // Model half extents in x and the y range: the slab 30 x 5, the prism's
    // base from -17.5 to 17.5 at y = -10 and its apex at y = 40 / 3.
    const float hx = slab ? 30 : 17.5f, ylo = slab ? -5 : -10, yhi = slab ? 5 : 40 / 3.0f;
    // With B = (0, 0, 1): x = -A.y mx - A.x my + P.x, y = -A.x mx + A.y my + P.y.
    const float ax = p.forward[0], ay = p.forward[1];
    float xs[4], ys[4];
    const float cx[4] = {-hx, hx, -hx, hx}, cy[4] = {ylo, ylo, yhi, yhi};
    for (int c = 0; c < 4; ++c) {
      xs[c] = -ay * cx[c] - ax * cy[c] + p.position[0];
      ys[c] = -ax * cx[c] + ay * cy[c] + p.position[1];
    }
    rects.push_back({*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                     *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)});
  }
  std::uniform_real_distribution<float> seg(0, 1024), zs(-80, 80);
  int hits = 0;
  for (float radius : {0.0f, 30.0f}) {
    std::mt19937 segs(777);
    for (int i = 0; i < 5000; ++i) {
      const float p0[3] = {seg(segs), seg(segs), zs(segs)};
      const float p1[3] = {seg(segs), seg(segs), zs(segs)};
      float expect = 1.0f, all = 1.0f;
      for (size_t k = 0; k < list.size(); ++k) {
        float f;
        const bool hit = SightQuerySegment(singles[k], p0, p1, 0, &f, radius);
        if (hit) all = std::min(all, f);
        // Slab clip of the x-y path against the grown rectangle.
        float t0 = 0, t1 = 1;
        for (int axis = 0; axis < 2 && t0 <= t1; ++axis) {
          const float lo = rects[k][axis] - radius, hi = rects[k][axis + 2] + radius;
          const float d = p1[axis] - p0[axis];
          if (d == 0) {
            if (p0[axis] < lo || p0[axis] > hi) t0 = 2;
            continue;
          }
          float a = (lo - p0[axis]) / d, b = (hi - p0[axis]) / d;
          if (a > b) std::swap(a, b);
          t0 = std::max(t0, a);
          t1 = std::min(t1, b);
        }
        if (t0 <= t1 && hit) expect = std::min(expect, f);
      }
      float got;
      const bool hit = SightQuerySegment(tree.s, p0, p1, 0, &got, radius);
      hits += hit;
      if (radius == 0) {
        ASSERT_EQ(hit, expect < 1.0f) << i;
        ASSERT_EQ(got, expect) << i;
      } else {
        // The swept test's pushed planes reach beyond r at corners, and the tree
        // tests every placement of the nodes it walks: it finds every hit of the
        // cut brute force and none beyond the uncut one.
        ASSERT_LE(got, expect) << i;
        ASSERT_GE(got, all) << i;
      }
    }
  }
  EXPECT_GT(hits, 500);
  for (Sight* s : singles) SightDestroy(s);
}

// --- import

// Section offsets of a Bloated chunk (content starts).
struct Layout {
  size_t nodes, nodeBytes, placements, placementBytes, models, modelBytes;
};
Layout Sections(const std::vector<uint8_t>& c) {
  Layout l;
  size_t at = 8;
  l.nodeBytes = LoadU32(&c[at + 1]);
  l.nodes = at + 5;
  at = l.nodes + l.nodeBytes;
  l.placementBytes = LoadU32(&c[at + 1]);
  l.placements = at + 5;
  at = l.placements + l.placementBytes;
  l.modelBytes = LoadU32(&c[at + 1]);
  l.models = at + 5;
  return l;
}

TEST(SightImport, RefusesCorruptions) {
  std::vector<SightBuildPlacement> list = Crowd();
  for (float y : {120.0f, 300.0f, 400.0f}) list.push_back(Place(u"cube", 150, y));
  list.push_back(Place(u"cube", 512, 600));
  const std::vector<uint8_t> good = Bloat(list);
  {
    SightPtr sight(Import(good));
    ASSERT_TRUE(sight.s);
    ASSERT_GE(SightGetTreeDepth(sight.s), 3u);
  }
  const Layout l = Sections(good);
  // The root's first child in the buffer (its child 1) and a node with children below it.
  const uint32_t root1 = LoadU32(&good[l.nodes + 4]);
  uint32_t parent = 0;
  for (uint32_t at = root1; at + 16 <= l.nodeBytes;) {
    if (LoadU32(&good[l.nodes + at]) || LoadU32(&good[l.nodes + at + 4])) {
      parent = at;
      break;
    }
    at += 16 + 4 * LoadU32(&good[l.nodes + at + 12]);
  }
  ASSERT_GT(parent, 0u);
  uint32_t listing = 0;  // a node with placement indices
  while (LoadU32(&good[l.nodes + listing + 12]) == 0)
    listing += 16 + 4 * LoadU32(&good[l.nodes + listing + 12]);
  const uint32_t firstSolid = LoadU32(&good[l.models + 4]);
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"child at its parent", l.nodes + parent, parent},
      {"child before its parent", l.nodes + parent + 4, root1 - 1},
      {"node shared by two parents", l.nodes + 0, root1},
      {"node past the buffer", l.nodes + 4, uint32_t(l.nodeBytes - 8)},
      {"index count past the buffer", l.nodes + listing + 12, 0x40000000},
      {"placement index out of range", l.nodes + listing + 16, uint32_t(l.placementBytes / 56)},
      {"model offset outside", l.placements, uint32_t(l.modelBytes)},
      {"model solid count outside", l.models, 0x10000000},
      {"solid offset outside", l.models + 4, uint32_t(l.modelBytes - 4)},
      {"solid planes outside", l.models + firstSolid + 4, 7},
      {"tag-1 length of 57", l.placements - 4, uint32_t(l.placementBytes + 1)},
      {"version 3", 4, 3},
      {"signature", 0, 0x53474855},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    StoreU32(&bad[c.at], c.value);
    Sight* sight = Import(bad);
    EXPECT_EQ(sight, nullptr) << c.name;
    SightDestroy(sight);
  }
  // Every truncation fails.
  for (size_t n = 0; n < good.size(); ++n) {
    Sight* sight = SightImport(kMap, kMap, good.data(), unsigned(n));
    EXPECT_EQ(sight, nullptr) << n;
    SightDestroy(sight);
  }
}

// --- build

uint32_t Depth(const std::vector<uint8_t>& chunk) {
  SightPtr sight(Import(chunk));
  return sight.s ? SightGetTreeDepth(sight.s) : 0;
}

TEST(SightBuild, SplitsAndKeepsLargeAtRoot) {
  std::vector<SightBuildPlacement> list = Crowd();
  EXPECT_EQ(Depth(Bloat(list)), 1u);  // five stay at the root
  list.push_back(Place(u"cube", 700, 300));
  EXPECT_EQ(Depth(Bloat(list)), 2u);  // the sixth splits it
  // A slab scaled to cover more than a quarter of the map stays at the root,
  // listed there alone with the split below.
  list.push_back(Place(u"slab", 512, 512, 0, SIGHT_NO_KEY, 30));
  const std::vector<uint8_t> chunk = Bloat(list);
  const Layout l = Sections(chunk);
  EXPECT_EQ(LoadU32(&chunk[l.nodes + 12]), 1u);
  EXPECT_EQ(LoadU32(&chunk[l.nodes + 16]), 0u);
}

TEST(SightBuild, SharesModelsAndPlacements) {
  std::vector<SightBuildPlacement> list = Crowd();
  list.push_back(Place(u"CUBE", 512, 600));  // another case, the same model
  const std::vector<uint8_t> chunk = Bloat(list);
  const Layout l = Sections(chunk);
  EXPECT_EQ(l.modelBytes, 4u + 4 + 8 + 6 * 16);  // one model record
  EXPECT_EQ(l.placementBytes, 6u * 56);           // the straddling one once
  // Its index is listed in two nodes.
  unsigned listings = 0;
  for (uint32_t at = 0; at < l.nodeBytes;) {
    const uint32_t count = LoadU32(&chunk[l.nodes + at + 12]);
    listings += count;
    at += 16 + 4 * count;
  }
  EXPECT_EQ(listings, 7u);
}

TEST(SightBuild, SkipsBit7AndStoresTransformForZeroScale) {
  SightBuildPlacement hidden = Place(u"cube", 100, 100);
  hidden.flags = 0x80;
  std::vector<uint8_t> chunk = Bloat({hidden});
  EXPECT_EQ(Sections(chunk).placementBytes, 0u);
  chunk = Bloat({Place(u"cube", 100, 200, 3, 9, 0)});
  const Layout l = Sections(chunk);
  ASSERT_EQ(l.placementBytes, 56u);
  // Scale 0: the model-to-world rows themselves (the position in column 3).
  const float want[12] = {0, 0, 0, 100, 0, 0, 0, 200, 0, 0, 0, 3};
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(MsLoadF32(&chunk[l.placements + 4 + 4 * i]), want[i]) << i;
  EXPECT_EQ(LoadU32(&chunk[l.placements + 52]), 9u);
}

TEST(SightBuild, NoSolidsGiveTheBareRoot) {
  const std::vector<uint8_t> chunk = Bloat({Place(u"unknown", 100, 100)});
  const Layout l = Sections(chunk);
  EXPECT_EQ(l.nodeBytes, 16u);
  EXPECT_EQ(l.placementBytes, 0u);
  EXPECT_EQ(l.modelBytes, 0u);
  SightPtr sight(Import(chunk));
  ASSERT_TRUE(sight.s);
  EXPECT_FALSE(Query(sight.s, 0, 0, 0, 1000, 1000, 0).hit);
}

TEST(SightBuild, ZeroAreaPlacementsStopAtDepth48) {
  std::vector<SightBuildPlacement> list(6, Place(u"point", 300, 300));
  EXPECT_EQ(Depth(Bloat(list)), SIGHT_MAX_TREE_DEPTH);
}

// Flat placements straddling many splits: listed at a bounded number of nodes
// (not at every node they cross down to depth 48), and still hit by a swept
// query (a solid without interior stops no segment).
TEST(SightBuild, FlatPlacementsStayBounded) {
  std::vector<SightBuildPlacement> list(6, Place(u"sliver", 500, 300));
  const std::vector<uint8_t> chunk = Bloat(list);
  EXPECT_LT(Sections(chunk).nodeBytes, 200000u);
  SightPtr sight(Import(chunk));
  ASSERT_TRUE(sight.s);
  EXPECT_TRUE(Query(sight.s, 300, 200, 0, 300, 400, 0, 0, 5).hit);
}

TEST(SightBuild, DropsBadModelsWithALogLine) {
  for (const wchar* name : {u"mismatch", u"many"}) {
    TestLogCapture log;
    const std::vector<uint8_t> chunk = Bloat({Place(name, 100, 100), Place(u"cube", 300, 300)});
    EXPECT_EQ(Sections(chunk).placementBytes, 56u);
    EXPECT_TRUE(log.Contains(u"Sight: model dropped")) << std::string(name, name + 4).c_str();
  }
}

TEST(SightBuild, BytesArePinned) {
  std::vector<SightBuildPlacement> list = Crowd();
  list.push_back(Place(u"prism", 512, 600, 5, 3));
  list.push_back(Place(u"door", 700, 300, 0, 4, 2));
  const std::vector<uint8_t> a = Bloat(list), b = Bloat(list);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Crc32(0, a.data(), a.size()), 0xE6A3F5A2u) << std::hex << Crc32(0, a.data(), a.size());
}

// The map's provider over the models' collision files (a cube of kind 0 and a
// door of kind 2 in stream 11) builds the same bytes as the test provider's
// solids, and closes every file it opened.
TEST(SightBuild, CollisionFilesBuildLikeTheTestProvider) {
  const std::string dir = TestMakeDir("SightCollisionFiles");
  unsigned error = 0;
  HFile archive = FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_NE(archive, nullptr);
  FileArchiveSetDefault(archive);
  const uint32_t live = HandleLiveCount();
  std::u16string names[2];
  const uint32_t kinds[2] = {0, 2};
  for (int m = 0; m < 2; ++m) {
    SightModelSolids box;
    AddBox(&box, 0, 10, 10, 10);
    MdlTestPlaneSet set;
    set.kind = kinds[m];
    for (unsigned i = 0; i < box.planes.Count(); ++i) {
      const MdlCollisionPlane& p = box.planes[i];
      set.planes.push_back({p.normal[0], p.normal[1], p.normal[2], p.d});
    }
    const MdlBytes riff = MdlTestBuildRiff(MDL_RIFF_TYPE, {{MDL_CHUNK_PLANES, MdlTestBuildPlanes({set})}});
    HFile file = FileOpenArchiveId(nullptr, 0x600 + m, MDL_STREAM_COLLISION, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, riff.data(), unsigned(riff.size()));
    HandleClose(file);
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(0x600 + m, path);
    names[m] = path;
  }
  std::vector<SightBuildPlacement> fromFiles = Crowd(), fromTests = Crowd();
  for (size_t i = 0; i < fromFiles.size(); ++i) {
    fromFiles[i].model = names[i % 2].c_str();
    fromTests[i].model = i % 2 ? u"door14" : u"cube12";
  }
  TArray<uint8_t> stripped, built;
  MsAppendU32(&stripped, SIGHT_SIGNATURE);
  MsAppendU32(&stripped, SIGHT_VERSION);
  MsAppendU8(&stripped, 255);
  ASSERT_TRUE(SightBloatWith(kMap, fromFiles.data(), unsigned(fromFiles.size()), SightModelFromFile,
                             nullptr, stripped.Data(), stripped.Count(), &built));
  const std::vector<uint8_t> expected = Bloat(fromTests);
  EXPECT_GT(Sections(expected).modelBytes, 0u);
  EXPECT_EQ(std::vector<uint8_t>(built.Data(), built.Data() + built.Count()), expected);
  EXPECT_EQ(HandleLiveCount(), live);
  FileArchiveSetDefault(nullptr);
  HandleCloseSafe(archive);
}

TEST(SightBuild, StrippedChunkChecks) {
  TArray<uint8_t> out;
  const uint8_t bad[9] = {0x54, 0x48, 0x47, 0x53, 3, 0, 0, 0, 255};
  EXPECT_FALSE(SightBloatWith(kMap, nullptr, 0, TestModels, nullptr, bad, 9, &out));
  const uint8_t noEnd[8] = {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0};
  EXPECT_FALSE(SightBloatWith(kMap, nullptr, 0, TestModels, nullptr, noEnd, 8, &out));
  EXPECT_EQ(out.Count(), 0u);
}

// --- fuzz seeds (run by hand with KRZ_SEED_DIR set to the fuzz folder)

void WriteSeed(const std::string& name, const std::vector<uint8_t>& bytes) {
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  TestWriteFile(std::string(dir) + "/" + name, std::string(bytes.begin(), bytes.end()));
}

TEST(SightFuzzSeeds, DISABLED_Write) {
  std::vector<SightBuildPlacement> list = Crowd();
  for (float y : {120.0f, 300.0f, 400.0f}) list.push_back(Place(u"cube", 150, y));
  list.push_back(Place(u"door", 512, 600, 0, 7));
  list.push_back(Place(u"prism", 700, 300, 5, 3));
  WriteSeed("import/tree", Bloat(list));
  WriteSeed("import/one", Bloat({Place(u"cube", 100, 100)}));
  WriteSeed("import/empty", Bloat({}));
  // sight_build_fuzz: three models with a box-like solid each, then 8 placements.
  std::vector<uint8_t> build;
  for (int m = 0; m < 3; ++m) {
    const uint8_t model[] = {1, 1, uint8_t(8 + m), 6};
    build.insert(build.end(), model, model + 4);
    for (int axis = 0; axis < 3; ++axis)
      for (int sign : {1, -1}) {
        uint8_t plane[4] = {128, 128, 128, uint8_t(128 - 20)};
        plane[axis] = uint8_t(128 + 64 * sign);
        build.insert(build.end(), plane, plane + 4);
      }
    build.push_back(0);
  }
  build.push_back(8);
  for (int i = 0; i < 8; ++i) {
    const uint8_t p[] = {uint8_t(i % 3), uint8_t(140 + 13 * i), uint8_t(150 + 7 * i), 128,
                         128, 255 - 1, 128, 128, 128, 128 + 127, 160, 200, 7, uint8_t(i)};
    build.insert(build.end(), p, p + sizeof p);
  }
  WriteSeed("build/boxes", build);
}

}  // namespace
