#include "engine/services/meshreduce/meshreduce.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/math.h"
#include "engine/gr/grfvf.h"
#include "engine/services/meshreduce/meshflat.h"
#include "engine/services/meshreduce/meshreference.h"
#include "engine/services/meshreduce/meshtestgen.h"

namespace {

constexpr uint32_t kFvfUv = GR_FVF_POSITION | GR_FVF_TEXCOORD_FIRST;
constexpr uint32_t kFvfPos = GR_FVF_POSITION;

struct Pos {
  float x, y, z;
};

int BuildAdjacency(const std::vector<Pos>& positions, const std::vector<uint16_t>& indices,
                   MeshAdjacency* adjacency) {
  return MeshReduceBuildAdjacency(sizeof(Pos), unsigned(positions.size()), positions.data(),
                                  unsigned(indices.size()), indices.data(), 0.1f, adjacency);
}

std::vector<int32_t> ToVector(const TArray<int32_t>& list) {
  return std::vector<int32_t>(list.begin(), list.end());
}
std::vector<uint16_t> ToVector(const TArray<uint16_t>& list) {
  return std::vector<uint16_t>(list.begin(), list.end());
}

TEST(MeshAdjacency, Table) {
  struct Case {
    const char* name;
    std::vector<Pos> positions;
    std::vector<uint16_t> indices;
    int result;
    std::vector<int32_t> adjacency, welded;
    std::vector<uint16_t> shared;
  } cases[] = {
      {"shared edge by index",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
       {0, 1, 2, 2, 1, 3},
       0,
       {-1, 1, -1, 0, -1, -1},
       {-1, 1, -1, 0, -1, -1},
       {}},
      {"coincident copies weld only",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}},
       {0, 1, 2, 3, 4, 5},
       0,
       {-1, -1, -1, -1, -1, -1},
       {-1, 1, -1, 0, -1, -1},
       {2, 4, 1, 2, 3, 2}},
      {"0.09 apart weld",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.09f, 1, 0}, {1, 0, 0}, {1, 1, 0}},
       {0, 1, 2, 3, 4, 5},
       0,
       {-1, -1, -1, -1, -1, -1},
       {-1, 1, -1, 0, -1, -1},
       {2, 4, 1, 2, 3, 2}},
      {"0.11 apart do not",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.11f, 1, 0}, {1, 0, 0}, {1, 1, 0}},
       {0, 1, 2, 3, 4, 5},
       0,
       {-1, -1, -1, -1, -1, -1},
       {-1, -1, -1, -1, -1, -1},
       {2, 4, 1}},
      // Coordinate sums 0.999 and 1.001 fall into cells 0 and 1 (cell size 1).
      {"neighbouring cells weld",
       {{0.999f, 0, 0}, {5, 0, 0}, {0, 5, 0}, {1.001f, 0, 0}, {5, 5, 5}, {5, 0, 0}},
       {0, 1, 2, 3, 4, 5},
       0,
       {-1, -1, -1, -1, -1, -1},
       {1, -1, -1, -1, -1, 0},
       {2, 3, 0, 2, 5, 1}},
      {"isolated triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, 0, {-1, -1, -1}, {-1, -1, -1}, {}},
      {"same winding on a welded edge",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}},
       {0, 1, 2, 3, 4, 5},
       1,
       {-1, -1, -1, -1, -1, -1},
       {-1, -1, -1, -1, -1, -1},
       {2, 3, 0, 2, 4, 1}},
      {"last welded first",
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0.05f}, {1, 0, 0}, {0, 1, 0}},
       {0, 3, 4},
       0,
       {-1, -1, -1},
       {-1, -1, -1},
       {3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshAdjacency adjacency;
    EXPECT_EQ(BuildAdjacency(c.positions, c.indices, &adjacency), c.result);
    EXPECT_EQ(ToVector(adjacency.adjacency), c.adjacency);
    EXPECT_EQ(ToVector(adjacency.weldedAdjacency), c.welded);
    EXPECT_EQ(ToVector(adjacency.shared), c.shared);
  }
}

TEST(MeshAdjacency, RefusesBrokenInput) {
  std::vector<Pos> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  MeshAdjacency adjacency;
  std::vector<uint16_t> outOfRange = {0, 1, 3};
  EXPECT_EQ(BuildAdjacency(positions, outOfRange, &adjacency), 0);
  EXPECT_EQ(ToVector(adjacency.adjacency), std::vector<int32_t>(3, -1));
  std::vector<uint16_t> notTriangles = {0, 1};
  EXPECT_EQ(BuildAdjacency(positions, notTriangles, &adjacency), 0);
  EXPECT_EQ(adjacency.adjacency.Count(), 2u);
  // Non-finite positions weld into cell 0 without undefined conversions.
  std::vector<Pos> wild = {{NAN, 0, 0}, {INFINITY, 0, 0}, {-3e38f, -3e38f, 0}};
  EXPECT_EQ(BuildAdjacency(wild, {0, 1, 2}, &adjacency), 0);
}

// The welding rule written plainly: vertices in index order, keys c - 1, c,
// c + 1 in turn, each key's records in creation order, the first within the
// tolerance. The table's fine-cell search must pick the same records.
TEST(MeshAdjacency, WeldingMatchesThePlainRule) {
  uint32_t seed = 7;
  auto rnd = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1u << 24);
  };
  std::vector<Pos> positions;
  for (int i = 0; i < 600; ++i) {
    // Clusters of near points on a coarse lattice, many of them on cell borders.
    float x = float(int(rnd() * 4)) * 0.1f + rnd() * 0.12f, y = float(int(rnd() * 3)) * 0.1f + rnd() * 0.12f;
    positions.push_back({x, y, rnd() < 0.5f ? 0.0f : 0.05f});
  }
  const float t = 0.1f;
  std::vector<int> record(positions.size());
  std::vector<int64_t> keys;
  std::vector<Pos> makers;
  std::vector<std::vector<uint16_t>> lists;
  for (size_t v = 0; v < positions.size(); ++v) {
    const Pos& p = positions[v];
    int64_t c = int64_t((double(p.x) + double(p.y) + double(p.z)) / (10.0 * double(t)));
    int found = -1;
    for (int64_t key = c - 1; key <= c + 1 && found < 0; ++key)
      for (size_t r = 0; r < keys.size() && found < 0; ++r) {
        if (keys[r] != key) continue;
        double dx = double(p.x) - makers[r].x, dy = double(p.y) - makers[r].y, dz = double(p.z) - makers[r].z;
        if (dx * dx + dy * dy + dz * dz <= double(t) * double(t)) found = int(r);
      }
    if (found < 0) {
      found = int(keys.size());
      keys.push_back(c);
      makers.push_back(p);
      lists.emplace_back();
    }
    lists[found].insert(lists[found].begin(), uint16_t(v));
    record[v] = found;
  }
  std::vector<uint16_t> expected;
  for (const auto& list : lists) {
    if (list.size() < 2) continue;
    expected.push_back(uint16_t(list.size()));
    expected.insert(expected.end(), list.begin(), list.end());
  }
  MeshAdjacency adjacency;
  MeshReduceBuildAdjacency(sizeof(Pos), unsigned(positions.size()), positions.data(), 0, nullptr, t, &adjacency);
  EXPECT_EQ(ToVector(adjacency.shared), expected);
  EXPECT_FALSE(expected.empty());
}

// --- reduction

struct Reduced {
  std::vector<uint16_t> indices;
  bool ok;
};

Reduced ReduceToCost(const TestMesh& mesh, float threshold, const std::vector<uint16_t>& locked,
                     uint32_t fvf = kFvfUv) {
  MeshAdjacency adjacency;
  MeshReduceBuildAdjacency(sizeof(TestVertex), unsigned(mesh.vertices.size()), mesh.vertices.data(),
                           unsigned(mesh.indices.size()), mesh.indices.data(), 0.1f, &adjacency);
  TArray<uint16_t> out;
  bool ok = MeshReduceToCost(fvf, unsigned(mesh.vertices.size()), mesh.vertices.data(),
                             unsigned(mesh.indices.size()), mesh.indices.data(), unsigned(locked.size()),
                             locked.data(), adjacency, threshold, 100, 100, &out);
  return {ToVector(out), ok};
}

Reduced ReduceToCount(const TestMesh& mesh, unsigned target, const std::vector<uint16_t>& locked,
                      uint32_t fvf = kFvfUv) {
  MeshAdjacency adjacency;
  MeshReduceBuildAdjacency(sizeof(TestVertex), unsigned(mesh.vertices.size()), mesh.vertices.data(),
                           unsigned(mesh.indices.size()), mesh.indices.data(), 0.1f, &adjacency);
  TArray<uint16_t> out;
  bool ok = MeshReduceToCount(fvf, unsigned(mesh.vertices.size()), mesh.vertices.data(),
                              unsigned(mesh.indices.size()), mesh.indices.data(), unsigned(locked.size()),
                              locked.data(), adjacency, target, 100, 100, &out);
  return {ToVector(out), ok};
}

TEST(MeshReduce, ThresholdZeroReturnsInput) {
  TestMesh grid = MakeGrid(6);
  Reduced r = ReduceToCost(grid, 0, {});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.indices, grid.indices);
}

TEST(MeshReduce, AllLockedReturnsInput) {
  TestMesh sphere = MakeIcosphere(1);
  std::vector<uint16_t> all;
  for (size_t i = 0; i < sphere.vertices.size(); ++i) all.push_back(uint16_t(i));
  EXPECT_EQ(ReduceToCost(sphere, 1e30f, all).indices, sphere.indices);
  EXPECT_EQ(ReduceToCount(sphere, 1, all).indices, sphere.indices);
}

TEST(MeshReduce, ClosedSphereToHalf) {
  TestMesh sphere = MakeIcosphere(2);  // 320 triangles
  unsigned triangles = unsigned(sphere.indices.size() / 3);
  unsigned target = triangles / 2;
  // One collapse at a time: each removes at least the two triangles of its edge.
  unsigned previous = triangles;
  for (unsigned collapses = 1; collapses <= (triangles - target) / 2; ++collapses) {
    Reduced r = ReduceToCount(sphere, triangles - 2 * collapses, {}, kFvfPos);
    ASSERT_TRUE(r.ok);
    unsigned now = unsigned(r.indices.size() / 3);
    EXPECT_LE(now + 2, previous) << collapses;
    previous = now;
  }
  Reduced half = ReduceToCount(sphere, target, {}, kFvfPos);
  EXPECT_LE(half.indices.size() / 3, target);
  EXPECT_GT(half.indices.size(), 0u);
  for (uint16_t index : half.indices) EXPECT_LT(index, sphere.vertices.size());
}

// Every edge of the output that is a border by welded position lies on the
// grid's outline: a crack along the seam would leave inner borders.
void ExpectNoCrack(const TestMesh& mesh, const std::vector<uint16_t>& indices, float size) {
  MeshAdjacency adjacency;
  MeshReduceBuildAdjacency(sizeof(TestVertex), unsigned(mesh.vertices.size()), mesh.vertices.data(),
                           unsigned(indices.size()), indices.data(), 0.1f, &adjacency);
  auto onOutline = [size](const TestVertex& v) {
    return v.x == 0 || v.y == 0 || v.x == size || v.y == size;
  };
  for (size_t i = 0; i < indices.size(); ++i) {
    if (adjacency.weldedAdjacency[unsigned(i)] != -1) continue;
    const TestVertex& a = mesh.vertices[indices[i]];
    const TestVertex& b = mesh.vertices[indices[i % 3 == 2 ? i - 2 : i + 1]];
    bool outline = (a.x == b.x && (a.x == 0 || a.x == size)) || (a.y == b.y && (a.y == 0 || a.y == size));
    EXPECT_TRUE(onOutline(a) && onOutline(b) && outline)
        << "inner border (" << a.x << "," << a.y << ")-(" << b.x << "," << b.y << ")";
  }
}

TEST(MeshReduce, SeamCollapsesBothCopies) {
  TestMesh grid = MakeGrid(8, 0, 4);
  // Both copies of a seam vertex move together, each onto the kept side's copy
  // with the nearest texture pair, so the seam never opens.
  for (unsigned target : {120u, 100u, 80u, 60u}) {
    Reduced r = ReduceToCount(grid, target, {});
    ASSERT_TRUE(r.ok);
    EXPECT_LT(r.indices.size(), grid.indices.size());
    ExpectNoCrack(grid, r.indices, 8);
    // A triangle never mixes the two sides' texture copies: its u values span
    // one half only.
    for (size_t i = 0; i < r.indices.size(); i += 3) {
      float lo = 2, hi = -1;
      for (int k = 0; k < 3; ++k) {
        lo = std::min(lo, grid.vertices[r.indices[i + k]].u);
        hi = std::max(hi, grid.vertices[r.indices[i + k]].u);
      }
      EXPECT_LE(hi - lo, 1.0f);
    }
    // The two copies of a seam vertex stay or go together.
    std::set<uint16_t> used(r.indices.begin(), r.indices.end());
    for (size_t i = 0; i < grid.seam.size(); i += 2)
      EXPECT_EQ(used.count(grid.seam[i]), used.count(grid.seam[i + 1])) << grid.seam[i];
  }
}

// A flat hexagon of locked vertices around two free ones, A = 0 and B = 1.
// A and B share one texture pair and the ring has another, so A -> B is the
// only collapse without texture error, and both of its directions cost exactly
// the same: a tie removes the second end.
TEST(MeshReduce, TieRemovesSecondEnd) {
  TestMesh mesh;
  mesh.vertices.push_back({0, 0, 0, 0, 0});
  mesh.vertices.push_back({1, 0, 0, 0, 0});
  for (int k = 0; k < 6; ++k) {
    float angle = 3.14159265f / 3 * float(k);
    mesh.vertices.push_back({0.5f + 2 * std::cos(angle), 2 * std::sin(angle), 0, 1, 1});
  }
  auto p = [](int k) { return uint16_t(2 + k); };
  mesh.indices = {0, 1, p(1), 1, p(0), p(1), 1, p(5), p(0), 0, p(5), 1,
                  0, p(4), p(5), 0, p(3), p(4), 0, p(2), p(3), 0, p(1), p(2)};
  std::vector<uint16_t> ring = {2, 3, 4, 5, 6, 7};
  Reduced r = ReduceToCount(mesh, 6, ring);
  ASSERT_EQ(r.indices.size(), 18u);
  std::set<uint16_t> used(r.indices.begin(), r.indices.end());
  EXPECT_EQ(used.count(0), 1u);
  EXPECT_EQ(used.count(1), 0u);
}

TEST(MeshReduce, SameResultAcrossRunsAndThreads) {
  TestMesh grid = MakeGrid(24, 0.2f, 12);
  Reduced first = ReduceToCount(grid, 300, grid.seam);
  Reduced again = ReduceToCount(grid, 300, grid.seam);
  EXPECT_EQ(first.indices, again.indices);
  Reduced a, b;
  std::thread ta([&] { a = ReduceToCount(grid, 300, grid.seam); });
  std::thread tb([&] { b = ReduceToCount(grid, 300, grid.seam); });
  ta.join();
  tb.join();
  EXPECT_EQ(a.indices, first.indices);
  EXPECT_EQ(b.indices, first.indices);
  TestMesh sphere = MakeIcosphere(2);
  Reduced byCost = ReduceToCost(sphere, 0.05f, {});
  Reduced c, d;
  std::thread tc([&] { c = ReduceToCost(sphere, 0.05f, {}); });
  std::thread td([&] { d = ReduceToCost(sphere, 0.05f, {}); });
  tc.join();
  td.join();
  EXPECT_EQ(c.indices, byCost.indices);
  EXPECT_EQ(d.indices, byCost.indices);
  EXPECT_LT(byCost.indices.size(), sphere.indices.size());
}

TEST(MeshReduce, RefusesBrokenInput) {
  TestMesh grid = MakeGrid(2);
  MeshAdjacency adjacency;
  MeshReduceBuildAdjacency(sizeof(TestVertex), unsigned(grid.vertices.size()), grid.vertices.data(),
                           unsigned(grid.indices.size()), grid.indices.data(), 0.1f, &adjacency);
  TArray<uint16_t> out;
  uint16_t badLock = uint16_t(grid.vertices.size());
  EXPECT_FALSE(MeshReduceToCount(kFvfUv, unsigned(grid.vertices.size()), grid.vertices.data(),
                                 unsigned(grid.indices.size()), grid.indices.data(), 1, &badLock,
                                 adjacency, 1, 100, 100, &out));
  EXPECT_FALSE(MeshReduceToCost(kFvfUv, 3, grid.vertices.data(), unsigned(grid.indices.size()),
                                grid.indices.data(), 0, nullptr, adjacency, 1, 100, 100, &out));
  MeshAdjacency other;  // of another size
  EXPECT_FALSE(MeshReduceToCost(kFvfUv, unsigned(grid.vertices.size()), grid.vertices.data(),
                                unsigned(grid.indices.size()), grid.indices.data(), 0, nullptr, other,
                                1, 100, 100, &out));
  EXPECT_EQ(out.Count(), 0u);
}

// An arrowhead of locked vertices R0 = 1 .. R3 = 4 around one free vertex
// X = 0. Moving X onto R0 folds the face (X, R2, R3); moving it onto R3 folds
// nothing. Texture pairs make R0 the cheaper target by raw cost (R0 is 0.1
// away, R3 is u3 away, R1 and R2 very far). The folding collapse costs four
// times its raw cost, so it loses while R3's raw cost is below four times
// R0's (u3 = 1: about 3.2 times) and is taken when R3 costs more (u3 = 4).
// The collapse test compares a squared length with MESH_THIN_SQUARED_BITS where
// it once compared the table root with 0.001. MathSqrt reads only bits 16 and up
// of its argument, so one value per 65536 covers every float from 0 to infinity.
TEST(MeshReduce, ThinThresholdMatchesTheTableRoot) {
  const float limit = std::bit_cast<float>(MESH_THIN_SQUARED_BITS);
  for (uint32_t high = 0; high <= 0x7F80; ++high) {
    const float value = std::bit_cast<float>(high << 16);
    float root = value > 0 ? value : 0.0f;
    MathSqrt(root);
    ASSERT_EQ(root < 0.001f, !(value >= limit)) << std::hex << (high << 16);
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(nan >= limit);  // NaN counts as thin, as a root of 0 did
}

TEST(MeshReduce, FoldingCollapseCostsFourTimes) {
  auto reduce = [](float u3) {
    TestMesh m;
    m.vertices = {{0, 0.5f, 0, 0, 0}, {2, 0, 0, 0.1f, 0}, {0, 2, 0, 50, 50}, {-2, 0, 0, -50, 50},
                  {0, 0.2f, 0, u3, 0}};
    m.indices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
    return ReduceToCount(m, 2, {1, 2, 3, 4}).indices;
  };
  EXPECT_EQ(reduce(0.05f), (std::vector<uint16_t>{4, 1, 2, 4, 2, 3}));  // R3 is cheaper anyway
  EXPECT_EQ(reduce(1.0f), (std::vector<uint16_t>{4, 1, 2, 4, 2, 3}));   // the fold's 4x loses
  EXPECT_EQ(reduce(4.0f), (std::vector<uint16_t>{1, 2, 3, 1, 3, 4}));   // the fold is taken
}

// The flat adjacency and reducer against their first, pointer-linked form
// (meshreference.h): the same lists, the same return values and the same
// reduced triangles on generated meshes and on random soups with welded
// duplicates, repeated indices and locks, by count and by cost.
TEST(MeshReduceDifferential, SameResultsAsTheFirstForm) {
  auto scaled = [](TestMesh mesh, float scale) {
    for (TestVertex& v : mesh.vertices) v.x *= scale, v.y *= scale, v.z *= scale;
    return mesh;
  };
  struct Input {
    std::string name;
    TestMesh mesh;
    std::vector<uint16_t> locked;
    uint32_t fvf;
  };
  std::vector<Input> inputs;
  TestMesh grid = MakeGrid(24, 0.3f, 12);
  inputs.push_back({"grid with seam", grid, {}, kFvfUv});
  inputs.push_back({"grid with locked seam", grid, grid.seam, kFvfUv});
  inputs.push_back({"flat grid, positions only", MakeGrid(16), {}, kFvfPos});
  inputs.push_back({"uv sphere", scaled(MakeUvSphere(12, 24), 20), {}, kFvfUv});
  inputs.push_back({"icosphere", scaled(MakeIcosphere(2), 5), {0, 1, 2}, kFvfUv});
  uint32_t seed = 99;
  auto rnd = [&seed](unsigned n) {
    seed = seed * 1664525u + 1013904223u;
    return unsigned((seed >> 8) % n);
  };
  for (int i = 0; i < 60; ++i) {
    // A soup: positions on a coarse lattice (so many weld) or anywhere in a
    // small box, some exact copies,
    // random triangles (degenerate ones included) and a few locks.
    TestMesh soup;
    unsigned vertices = 4 + rnd(60);
    for (unsigned v = 0; v < vertices; ++v) {
      if (v > 0 && rnd(4) == 0) {
        soup.vertices.push_back(soup.vertices[rnd(v)]);
        soup.vertices.back().u += 0.5f;
        continue;
      }
      if (i % 2) {
        // Anywhere in a small box: many pairs near the tolerance, across cell borders.
        soup.vertices.push_back({float(rnd(6000)) * 1e-4f, float(rnd(6000)) * 1e-4f, float(rnd(6000)) * 1e-4f - 0.3f,
                                 float(rnd(8)) / 8, float(rnd(8)) / 8});
        continue;
      }
      soup.vertices.push_back({float(rnd(5)) * 0.5f, float(rnd(5)) * 0.5f, float(rnd(3)) * 0.07f,
                               float(rnd(8)) / 8, float(rnd(8)) / 8});
    }
    unsigned triangles = 1 + rnd(80);
    for (unsigned k = 0; k < 3 * triangles; ++k) soup.indices.push_back(uint16_t(rnd(vertices)));
    std::vector<uint16_t> locked;
    for (unsigned k = rnd(4); k > 0; --k) locked.push_back(uint16_t(rnd(vertices)));
    inputs.push_back({"soup " + std::to_string(i), soup, locked, i % 3 ? kFvfUv : kFvfPos});
  }
  // Soups with values at the edges of the float range in positions and
  // texture pairs (NaN, infinities, huge, denormal, signed zeros): the cost
  // terms and collapse tests take them through their SSE2 lanes and must give
  // the bits of the plain form.
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 1e-40f, -1e-40f, 0.0f, -0.0f};
  for (int i = 0; i < 40; ++i) {
    TestMesh soup;
    const unsigned vertices = 4 + rnd(30);
    for (unsigned v = 0; v < vertices; ++v) {
      TestVertex vertex{float(rnd(5)) * 0.5f, float(rnd(5)) * 0.5f, float(rnd(3)) * 0.07f, float(rnd(8)) / 8,
                        float(rnd(8)) / 8};
      if (rnd(3) == 0) (&vertex.x)[rnd(5)] = odd[rnd(std::size(odd))];
      soup.vertices.push_back(vertex);
    }
    const unsigned triangles = 1 + rnd(50);
    for (unsigned k = 0; k < 3 * triangles; ++k) soup.indices.push_back(uint16_t(rnd(vertices)));
    inputs.push_back({"odd soup " + std::to_string(i), soup, {}, i % 3 ? kFvfUv : kFvfPos});
  }
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    const TestMesh& m = in.mesh;
    const unsigned vertexCount = unsigned(m.vertices.size()), indexCount = unsigned(m.indices.size());
    MeshAdjacency flat, first;
    int flatResult = MeshReduceBuildAdjacency(sizeof(TestVertex), vertexCount, m.vertices.data(), indexCount,
                                              m.indices.data(), 0.1f, &flat);
    int firstResult = MeshReferenceBuildAdjacency(sizeof(TestVertex), vertexCount, m.vertices.data(), indexCount,
                                                  m.indices.data(), 0.1f, &first);
    EXPECT_EQ(flatResult, firstResult);
    EXPECT_EQ(ToVector(flat.adjacency), ToVector(first.adjacency));
    EXPECT_EQ(ToVector(flat.weldedAdjacency), ToVector(first.weldedAdjacency));
    EXPECT_EQ(ToVector(flat.shared), ToVector(first.shared));
    const unsigned triangles = indexCount / 3;
    for (unsigned target : {triangles / 2, triangles / 4, 0u}) {
      TArray<uint16_t> a, b;
      bool okA = MeshReduceToCount(in.fvf, vertexCount, m.vertices.data(), indexCount, m.indices.data(),
                                   unsigned(in.locked.size()), in.locked.data(), flat, target, 100, 100, &a);
      bool okB = MeshReferenceToCount(in.fvf, vertexCount, m.vertices.data(), indexCount, m.indices.data(),
                                      unsigned(in.locked.size()), in.locked.data(), first, target, 100, 100, &b);
      EXPECT_EQ(okA, okB);
      EXPECT_EQ(ToVector(a), ToVector(b)) << "target " << target;
    }
    for (float threshold : {0.01f, 0.5f, 1e30f}) {
      TArray<uint16_t> a, b;
      bool okA = MeshReduceToCost(in.fvf, vertexCount, m.vertices.data(), indexCount, m.indices.data(),
                                  unsigned(in.locked.size()), in.locked.data(), flat, threshold, 3, 7, &a);
      bool okB = MeshReferenceToCost(in.fvf, vertexCount, m.vertices.data(), indexCount, m.indices.data(),
                                     unsigned(in.locked.size()), in.locked.data(), first, threshold, 3, 7, &b);
      EXPECT_EQ(okA, okB);
      EXPECT_EQ(ToVector(a), ToVector(b)) << "threshold " << threshold;
    }
  }
}

// ------------------------------------------------------------------ pinned outputs

// FNV-1a over the bytes of a list.
template <class T>
uint64_t Fnv(const TArray<T>& list) {
  uint64_t h = 1469598103934665603ull;
  const auto* p = reinterpret_cast<const uint8_t*>(list.Data());
  for (size_t i = 0; i < list.Count() * sizeof(T); ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// The adjacency and the reduced index lists of the benchmark meshes and of
// edge inputs, hashed and compared with the values the reducer gave when they
// were pinned: any change of the collapse order, of a cost or of a tie shows.
TEST(MeshReducePinned, BenchmarkAndEdgeInputsKeepTheirOutput) {
  auto scaled = [](TestMesh mesh, float scale) {
    for (TestVertex& v : mesh.vertices) v.x *= scale, v.y *= scale, v.z *= scale;
    return mesh;
  };
  TestMesh capsule = MakeUvSphere(48, 64);
  for (TestVertex& v : capsule.vertices) v.z += v.z > 0 ? 1.5f : -1.5f;
  // Edge inputs: one triangle; degenerate triangles (a repeated index, three
  // collinear points, one point thrice) among good ones; a triangle twice and
  // once reversed; a fan round one vertex; a grid with a locked seam.
  TestMesh edges;
  edges.vertices = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1},
                    {2, 0, 0, 1, 0}, {3, 0, 0, 0, 0}, {2, 2, 1, 0.5f, 0.5f}, {0, 0, 0, 0.5f, 0}};
  edges.indices = {0, 1, 2, 1, 3, 2, 1, 1, 3, 0, 4, 5, 6, 6, 6, 1, 4, 3, 4, 6, 3,
                   2, 3, 6, 0, 1, 2, 2, 1, 0, 7, 1, 0, 5, 6, 4};
  TestMesh fan;
  fan.vertices.push_back({0, 0, 0, 0.5f, 0.5f});
  for (int k = 0; k < 12; ++k) {
    const float a = 6.2831853f * float(k) / 12;
    fan.vertices.push_back({4 * std::cos(a), 4 * std::sin(a), float(k % 3) * 0.2f, 0.5f + 0.5f * std::cos(a), 0.5f});
  }
  for (uint16_t k = 0; k < 12; ++k) fan.indices.insert(fan.indices.end(), {0, uint16_t(1 + k), uint16_t(1 + (k + 1) % 12)});
  TestMesh single;
  single.vertices = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
  single.indices = {0, 1, 2};
  const TestMesh seamGrid = MakeGrid(20, 0.4f, 7);
  struct Input {
    const char* name;
    TestMesh mesh;
    std::vector<uint16_t> locked;
    uint64_t adjacency, half, quarter, cost;
  } inputs[] = {
      {"bench grid", MakeGrid(128, 0.3f, 64), {}, 0x6d40462cad1aac90ull, 0x8303984f445e5c9eull, 0xf297601c52e94637ull, 0xb164d2d504f0afdbull},
      {"bench sphere", scaled(MakeUvSphere(64, 128), 50), {}, 0x794fb00bdcb1c76full, 0x78dc2e04882a4e43ull, 0xb7590bfb0ece5145ull, 0xb2cfed888aeab1bull},
      {"bench capsule", scaled(capsule, 20), {}, 0x552e144ef7b9568cull, 0xa5268aecc42f5b13ull, 0x7f748b6de122b99ull, 0xcc9ab32887ecf1fcull},
      {"seam grid locked", seamGrid, seamGrid.seam, 0xbe093d5e26eeb5ceull, 0x8a30070a311cd3eull, 0x2f0668292c9cb71dull, 0xf397a35b9f9b8ca4ull},
      {"degenerate", edges, {}, 0xc938175933d4a544ull, 0x38728a66250f4d3eull, 0xfe31d455dadcb7e7ull, 0x19974405420e492eull},
      {"fan", fan, {}, 0x71423e4ca8f2dd23ull, 0x3e150747df89e71full, 0x9302fe03c6b9cd98ull, 0x428c26aa388dbb47ull},
      {"single", single, {}, 0xc97594b0c51cc2a3ull, 0xc1928e536dc4974bull, 0xc1928e536dc4974bull, 0xc1928e536dc4974bull},
  };
  for (const Input& in : inputs) {
    const TestMesh& m = in.mesh;
    const unsigned vertexCount = unsigned(m.vertices.size()), indexCount = unsigned(m.indices.size());
    MeshAdjacency adjacency;
    const int shared = MeshReduceBuildAdjacency(sizeof(TestVertex), vertexCount, m.vertices.data(), indexCount,
                                                m.indices.data(), 0.1f, &adjacency);
    const uint64_t adjacencyHash =
        (Fnv(adjacency.adjacency) * 31 + Fnv(adjacency.weldedAdjacency)) * 31 + Fnv(adjacency.shared) + unsigned(shared);
    uint64_t got[3];
    for (int k = 0; k < 3; ++k) {
      TArray<uint16_t> out;
      const unsigned triangles = indexCount / 3;
      bool ok = k < 2 ? MeshReduceToCount(kFvfUv, vertexCount, m.vertices.data(), indexCount, m.indices.data(),
                                          unsigned(in.locked.size()), in.locked.data(), adjacency,
                                          k == 0 ? triangles / 2 : triangles / 4, 100, 100, &out)
                      : MeshReduceToCost(kFvfUv, vertexCount, m.vertices.data(), indexCount, m.indices.data(),
                                         unsigned(in.locked.size()), in.locked.data(), adjacency, 0.05f, 3, 7, &out);
      EXPECT_TRUE(ok) << in.name << " " << k;
      got[k] = Fnv(out) + out.Count();
    }
    EXPECT_EQ(adjacencyHash, in.adjacency) << in.name;
    EXPECT_EQ(got[0], in.half) << in.name;
    EXPECT_EQ(got[1], in.quarter) << in.name;
    EXPECT_EQ(got[2], in.cost) << in.name;
    if (adjacencyHash != in.adjacency || got[0] != in.half || got[1] != in.quarter || got[2] != in.cost)
      std::printf("      {\"%s\", ..., 0x%llxull, 0x%llxull, 0x%llxull, 0x%llxull},\n", in.name,
                (unsigned long long)adjacencyHash, (unsigned long long)got[0], (unsigned long long)got[1],
                (unsigned long long)got[2]);
  }
}

// Writes fuzz seeds (small meshes in the fuzz target's input form) into
// $KRZ_SEED_DIR. Run by hand: meshreduce_test --gtest_also_run_disabled_tests
// --gtest_filter=MeshReduceFuzzSeeds.*
TEST(MeshReduceFuzzSeeds, DISABLED_Write) {
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  auto write = [dir](const char* name, const TestMesh& mesh, uint8_t mode) {
    std::vector<uint8_t> bytes = {mode, uint8_t(mesh.vertices.size() - 1), 0x01, 0, 0, 0x02, 0, 0, 0, 0};
    for (const TestVertex& v : mesh.vertices) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
      bytes.insert(bytes.end(), p, p + sizeof(v));
    }
    for (uint16_t index : mesh.indices) bytes.push_back(uint8_t(index));
    ASSERT_LE(mesh.vertices.size(), 64u);
    std::string path = std::string(dir) + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  };
  write("grid", MakeGrid(3), 0x11);
  write("seam", MakeGrid(3, 0, 1), 0x33);
  write("sphere", MakeIcosphere(0), 0x54);
  write("bumpy", MakeGrid(4, 0.5f, 2), 0x45);
}

}  // namespace
