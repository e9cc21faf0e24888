/*
 * Checks the cloth expansion in two ways. Whole records are made from small hanging grids by
 * GridCloth, changed by a test, run through Expand and read back by Parse. The spring, validation
 * and transition functions are called directly on short hand-written triangle lists. Parse walks
 * the variable-length arrays by the counts in the record's head, so comparing its final byte count
 * with the output size shows whether the expander wrote the layout that Parse assumes.
 */
#include "engine/model/mdlcloth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/endian.h"
#include "engine/model/mdlformat.h"
#include "engine/model/testlib/mdltestlib.h"
#include "engine/services/meshreduce/meshreduce.h"
#include "testing/logcapture.h"

namespace {

// Three floats without padding, so an array of these can be passed directly as vertex data with a
// stride of 12 bytes.
struct P3 {
  float x, y, z;
};

// Each vertex is 12 position bytes followed by 8 bytes for each texture set, so one set gives the
// stride of 20 that the tests below use in their offsets. Every set of a vertex repeats the same
// coordinates.
MdlBytes VertexBytes(const std::vector<P3>& positions, unsigned texSets) {
  MdlBytes bytes;
  for (const P3& p : positions) {
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&p);
    bytes.insert(bytes.end(), raw, raw + 12);
    for (unsigned t = 0; t < texSets; ++t) {
      float uv[2] = {p.x * 0.1f, p.y * 0.1f};
      const uint8_t* r = reinterpret_cast<const uint8_t*>(uv);
      bytes.insert(bytes.end(), r, r + 8);
    }
  }
  return bytes;
}

// The fields of one expanded record that the tests look at.
struct Expanded {
  uint8_t flags;
  // softLocks counts the expanded weights, one for each vertex that is not locked, rather than the
  // entries in the downloaded record. With 49 vertices and 7 locks it is 42, even if only one soft
  // lock was given.
  unsigned vertexCount, indexCount, lockCount, softLocks, springs1, springs2, vertices2, indices2;
  std::vector<P3> positions;
  std::vector<uint16_t> indices1;
  std::vector<float> softWeights;
  std::vector<uint16_t> springPairs1;
  std::vector<float> transitionWeights;
  std::vector<uint16_t> transitionTriangles;
  size_t bytes;
};

// Moves q through the arrays in stored order. Each step depends on the counts read from the head,
// so one wrong size shifts everything after it. Nothing is checked against an end, so p must point
// to a complete record; the tests assert that the expansion succeeded first.
Expanded Parse(const uint8_t* p, unsigned texSets) {
  Expanded e{};
  uint32_t n0 = LoadU32(p + MDL_CLOTH_OFS_N0), n1 = LoadU32(p + MDL_CLOTH_OFS_N1);
  e.flags = p[MDL_CLOTH_OFS_FLAGS];
  e.vertexCount = LoadU16(p + MDL_CLOTH_OFS_VERTEX_COUNT);
  e.indexCount = LoadU32(p + MDL_CLOTH_OFS_INDICES1);
  e.lockCount = LoadU32(p + MDL_CLOTH_OFS_LOCK_COUNT);
  unsigned colliders = LoadU32(p + MDL_CLOTH_OFS_COLLIDERS);
  e.softLocks = LoadU16(p + MDL_CLOTH_OFS_SOFT_LOCKS);
  e.springs1 = LoadU16(p + MDL_CLOTH_OFS_SPRINGS1);
  e.springs2 = LoadU16(p + MDL_CLOTH_OFS_SPRINGS2);
  e.vertices2 = LoadU16(p + MDL_CLOTH_OFS_VERTICES2);
  e.indices2 = LoadU32(p + MDL_CLOTH_OFS_INDICES2);
  const uint8_t* q = p + MDL_CLOTH_HEAD_BYTES + 4 * (n0 + n1);
  // With the all-words flag there is one 4-byte word per vertex, otherwise one per locked vertex.
  q += 4 * ((e.flags & MDL_CLOTH_FLAG_ALL_WORDS) ? e.vertexCount : e.lockCount);
  unsigned vertexSize = 12 + 8 * texSets;
  for (unsigned v = 0; v < e.vertexCount; ++v) {
    P3 pos;
    std::memcpy(&pos, q + v * vertexSize, 12);
    e.positions.push_back(pos);
  }
  q += e.vertexCount * vertexSize;
  for (unsigned i = 0; i < e.indexCount; ++i) e.indices1.push_back(LoadU16(q + 2 * i));
  q += 2 * e.indexCount + 36 * colliders;
  for (unsigned i = 0; i < e.softLocks; ++i) e.softWeights.push_back(MdlLoadF32(q + 4 * i));
  q += 4 * e.softLocks;
  for (unsigned i = 0; i < 2 * e.springs1; ++i) e.springPairs1.push_back(LoadU16(q + 2 * i));
  // A spring takes 8 bytes, 4 of them for its two indices. The pairs of the first level stand
  // together at the front, which is why they could be read above as one run of 2 * springs1
  // values.
  q += 8 * e.springs1 + 8 * e.springs2 + 2 * e.indices2;
  // The flag decides, not the vertex count, because vertices2 can be above zero in a record whose
  // second level was dropped. Otherwise each vertex left out of the second level has one
  // transition: 49 vertices with 20 kept would give 29, at 12 bytes of weights and 6 bytes of
  // indices each.
  unsigned transitions = (e.flags & MDL_CLOTH_FLAG_NO_LEVEL2) ? 0 : e.vertexCount - e.vertices2;
  for (unsigned i = 0; i < 3 * transitions; ++i) e.transitionWeights.push_back(MdlLoadF32(q + 4 * i));
  q += 12 * transitions;
  for (unsigned i = 0; i < 3 * transitions; ++i) e.transitionTriangles.push_back(LoadU16(q + 2 * i));
  q += 6 * transitions;
  e.bytes = size_t(q - p);
  return e;
}

// A cloth grid of (n + 1) x (n + 1) vertices hanging from its first row, whose
// vertices are the locked ones (the first n + 1).
MdlTestDlCloth GridCloth(unsigned n) {
  MdlTestDlCloth cloth;
  std::vector<P3> positions;
  // Rows are stored from the top down, so vertex (x, y) has index y * (n + 1) + x and the hanging
  // row takes indices 0 to n, the range that lockCount covers.
  for (unsigned y = 0; y <= n; ++y)
    for (unsigned x = 0; x <= n; ++x) positions.push_back({float(x), 0, -float(y)});
  cloth.texSets = 1;
  cloth.vertexCount = uint16_t(positions.size());
  cloth.lockCount = uint16_t(n + 1);
  cloth.vertexWords.assign(n + 1, 7);
  cloth.vertices = VertexBytes(positions, 1);
  cloth.indices.clear();
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      // The corners go round the cell, a and b above, c and d below. For n = 2 the first cell has
      // 0, 1, 4, 3 and gives the triangles (0, 1, 4) and (0, 4, 3), which share the diagonal a-c.
      uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 2), d = uint16_t(a + n + 1);
      cloth.indices.insert(cloth.indices.end(), {a, b, c, a, c, d});
    }
  cloth.bend = 1;
  return cloth;
}

// Expands a section of exactly one record. The section's 8-byte head is not part of the data,
// since the expander expects to start after it.
bool Expand(const MdlTestDlCloth& cloth, TArray<uint8_t>* out) {
  MdlBytes record = MdlTestBuildDlCloth(cloth);
  return MdlClothExpandSection(record.data(), record.size(), 1, out);
}

TEST(MdlCloth, SpringsWithBendPairs) {
  std::vector<P3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3};  // (a, b, c), (c, b, d)
  MeshAdjacency adjacency;
  MeshReduceBuildAdjacency(12, 4, positions.data(), 6, indices.data(), 0.1f, &adjacency);
  TArray<uint16_t> pairs;
  TArray<float> lengths;
  ASSERT_TRUE(MdlClothSprings(4, 12, reinterpret_cast<const uint8_t*>(positions.data()), 6,
                              indices.data(), 0, adjacency, true, &pairs, &lengths));
  // The first triangle gives (0, 1), (1, 2) and (0, 2), then its bend pair (0, 3) across the edge
  // 1-2. The second adds only (1, 3) and (2, 3): its edge 2-1 and its own bend pair 3-0 are
  // already listed.
  std::vector<uint16_t> expected = {0, 1, 1, 2, 0, 2, 0, 3, 1, 3, 2, 3};
  EXPECT_EQ(std::vector<uint16_t>(pairs.begin(), pairs.end()), expected);
  ASSERT_EQ(lengths.Count(), 6u);
  // Lengths run parallel to the pairs, so entry 3 belongs to (0, 3), the diagonal of the unit
  // square.
  EXPECT_FLOAT_EQ(lengths[3], std::sqrt(2.0f));
  // Without bend the pair across the edge is missing; two locked ends drop a pair.
  pairs.Clear();
  lengths.Clear();
  ASSERT_TRUE(MdlClothSprings(4, 12, reinterpret_cast<const uint8_t*>(positions.data()), 6,
                              indices.data(), 2, adjacency, false, &pairs, &lengths));
  // Vertices 0 and 1 are locked now, so (0, 1) goes, while (1, 2) and (0, 2) stay because one end
  // is still free.
  expected = {1, 2, 0, 2, 1, 3, 2, 3};
  EXPECT_EQ(std::vector<uint16_t>(pairs.begin(), pairs.end()), expected);
}

TEST(MdlCloth, AllLockedKeepsOrderWithoutSprings) {
  MdlTestDlCloth cloth = GridCloth(2);
  // With every vertex locked, each pair has two locked ends and no spring is left, and the
  // reordering has nothing to move behind the locks.
  cloth.lockCount = cloth.vertexCount;
  cloth.vertexWords.assign(cloth.vertexCount, 3);
  TArray<uint8_t> out;
  ASSERT_TRUE(Expand(cloth, &out));
  Expanded e = Parse(out.Data(), 1);
  EXPECT_EQ(e.bytes, out.Count());
  EXPECT_TRUE(e.flags & MDL_CLOTH_FLAG_NO_LEVEL2);
  EXPECT_EQ(e.springs1, 0u);
  EXPECT_EQ(e.springs2, 0u);
  EXPECT_EQ(e.indices1, cloth.indices);
  // This offset leaves out the n0 and n1 entries that Parse steps over, so it holds only for a
  // record that has none.
  EXPECT_EQ(std::memcmp(out.Data() + MDL_CLOTH_HEAD_BYTES + 4 * cloth.vertexCount, cloth.vertices.data(),
                        cloth.vertices.size()),
            0);
}

TEST(MdlCloth, LevelTwoRenumbersAndTransitions) {
  MdlTestDlCloth cloth = GridCloth(6);
  // A soft lock on the last vertex (bottom right corner).
  uint16_t soft = uint16_t(cloth.vertexCount - 1);
  // The weight is a byte out of 255, so 51 must come out as 0.2.
  cloth.softLocks = {{soft, 51}};
  TArray<uint8_t> out;
  ASSERT_TRUE(Expand(cloth, &out));
  Expanded e = Parse(out.Data(), 1);
  EXPECT_EQ(e.bytes, out.Count());
  ASSERT_FALSE(e.flags & MDL_CLOTH_FLAG_NO_LEVEL2);
  EXPECT_GT(e.indices2, 0u);
  EXPECT_LT(e.indices2, e.indexCount);
  EXPECT_LE(e.vertices2, e.vertexCount);
  // Locked vertices keep their place.
  for (unsigned v = 0; v < e.lockCount; ++v) EXPECT_EQ(e.positions[v].x, float(v));
  // Every transition is finite and names level-2 vertices.
  ASSERT_EQ(e.transitionWeights.size(), 3u * (e.vertexCount - e.vertices2));
  for (float w : e.transitionWeights) EXPECT_TRUE(std::isfinite(w));
  // Transition triangles use the new numbering, in which the second level's vertices come first.
  for (uint16_t v : e.transitionTriangles) EXPECT_LT(v, e.vertices2);
  // The soft lock weight lands at new(vertex) - L.
  ASSERT_EQ(e.softWeights.size(), e.vertexCount - e.lockCount);
  // The reordering may move the corner, so it is found by its position, which no other grid vertex
  // shares. If it is not found, moved stays 0 and the comparison with lockCount fails.
  unsigned moved = 0;
  for (unsigned v = 0; v < e.vertexCount; ++v)
    if (e.positions[v].x == 6 && e.positions[v].z == -6) moved = v;
  ASSERT_GE(moved, e.lockCount);
  // If the corner had moved to index 20, with 7 locks, weight 13 would be the one set and the rest
  // exactly 0.
  for (unsigned i = 0; i < e.softWeights.size(); ++i)
    EXPECT_EQ(e.softWeights[i], i == moved - e.lockCount ? 51.0f / 255.0f : 0.0f) << i;
}

TEST(MdlCloth, UnconnectedLevelTwoIsDropped) {
  // A second grid beside the first, with no locked vertex of its own.
  MdlTestDlCloth cloth = GridCloth(4);
  std::vector<P3> positions;
  for (unsigned v = 0; v < cloth.vertexCount; ++v) {
    P3 p;
    std::memcpy(&p, cloth.vertices.data() + v * 20, 12);
    positions.push_back(p);
  }
  unsigned base = cloth.vertexCount;
  // The copy starts at x = 10, clear of the first grid, which ends at x = 4. Its indices are
  // raised by base, 25 here, so no triangle joins the two. lockCount is left at 5, which keeps all
  // locks in the first grid.
  for (unsigned v = 0; v < base; ++v) positions.push_back({positions[v].x + 10, 0, positions[v].z});
  std::vector<uint16_t> indices = cloth.indices;
  for (uint16_t i : cloth.indices) indices.push_back(uint16_t(i + base));
  cloth.vertexCount = uint16_t(positions.size());
  cloth.vertices = VertexBytes(positions, 1);
  cloth.indices = indices;
  TestLogCapture log;
  TArray<uint8_t> out;
  ASSERT_TRUE(Expand(cloth, &out));
  Expanded e = Parse(out.Data(), 1);
  // Losing the second level is not an error: the expansion succeeds and the flag marks the record.
  EXPECT_TRUE(e.flags & MDL_CLOTH_FLAG_NO_LEVEL2);
  EXPECT_EQ(e.indices2, 0u);
  EXPECT_EQ(e.springs2, 0u);
  EXPECT_GT(e.vertices2, 0u);  // kept as computed
  EXPECT_TRUE(log.Contains(u"is not connected to a locked vertex."));
}

TEST(MdlCloth, Validation) {
  struct Case {
    std::vector<uint16_t> indices;
    unsigned locks;
    bool valid;
    // Null means that no edge message may be logged, which is checked as well.
    const char16_t* message;
  } cases[] = {
      {{0, 1, 2}, 1, true, nullptr},
      {{}, 1, false, nullptr},
      {{0, 1, 2}, 0, false, nullptr},
      {{1, 2, 3}, 2, false, nullptr},  // locked vertex 0 unused: silent
      {{0, 1, 2, 3, 4, 5}, 1, false, u"Cloth edge (3, 4) is not connected to a locked vertex."},
  };
  for (const Case& c : cases) {
    TestLogCapture log;
    // The vertex count is 6 in every case, so the first case also shows that unused vertices are
    // accepted as long as they are not locked. In the last case lock 0 reaches 1 and 2, but
    // nothing leads to 3, 4 or 5, so the first edge of the second triangle is the one named.
    EXPECT_EQ(MdlClothValidate(6, unsigned(c.indices.size()), c.indices.data(), c.locks), c.valid);
    if (c.message)
      EXPECT_TRUE(log.Contains(c.message));
    else
      EXPECT_FALSE(log.Contains(u"Cloth edge"));
  }
}

TEST(MdlCloth, Transitions) {
  // Vertices 0, 1 and 3 lie on the x axis, so the triangle (0, 1, 3) has no area while (0, 1, 2)
  // has.
  std::vector<P3> positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {5, 5, 0}};
  const uint8_t* vertices = reinterpret_cast<const uint8_t*>(positions.data());
  float weights[3];
  uint16_t triangle[3];
  // A far vertex still follows the nearest reconstruction.
  std::vector<uint16_t> level2 = {0, 1, 2};
  P3 far = {100, 100, 0};
  MdlClothTransition(reinterpret_cast<const uint8_t*>(&far), vertices, 12, 3, level2.data(), weights, triangle);
  EXPECT_EQ(triangle[0], 0);
  EXPECT_NEAR(weights[0] + weights[1] + weights[2], 1.0f, 1e-5f);
  // On the line of a degenerate triangle the weights are 0/0: skipped, the
  // next triangle is taken.
  std::vector<uint16_t> degenerate = {0, 1, 3, 0, 1, 2};
  P3 online = {0.5f, 0, 0};
  MdlClothTransition(reinterpret_cast<const uint8_t*>(&online), vertices, 12, 6, degenerate.data(), weights,
                     triangle);
  // Both triangles begin with 0, 1, so the third index tells which was taken: 3 for the degenerate
  // one, 2 for the other.
  EXPECT_EQ(triangle[2], 2);
  for (float w : weights) EXPECT_TRUE(std::isfinite(w));
  // Only degenerate triangles: the first one with (1, 0, 0).
  MdlClothTransition(reinterpret_cast<const uint8_t*>(&online), vertices, 12, 3, degenerate.data(), weights,
                     triangle);
  EXPECT_EQ(weights[0], 1.0f);
  EXPECT_EQ(weights[1], 0.0f);
  EXPECT_EQ(triangle[2], 3);
}

TEST(MdlCloth, RefusesBrokenRecords) {
  struct Case {
    const char* name;
    // Breaks a single rule of an otherwise valid record, so a refusal can be put down to that
    // rule.
    void (*change)(MdlTestDlCloth*);
  } cases[] = {
      {"more locks than vertices", [](MdlTestDlCloth* c) { c->lockCount = uint16_t(c->vertexCount + 1); c->vertexWords.clear(); }},
      {"soft lock on a locked vertex", [](MdlTestDlCloth* c) { c->softLocks = {{0, 1}}; }},
      {"soft lock past the vertices", [](MdlTestDlCloth* c) { c->softLocks = {{c->vertexCount, 1}}; }},
      {"index count not whole triangles", [](MdlTestDlCloth* c) { c->indices.pop_back(); }},
      {"index past the vertices", [](MdlTestDlCloth* c) { c->indices[4] = c->vertexCount; }},
      {"nine texture sets", [](MdlTestDlCloth* c) { c->texSets = 9; c->vertices.clear(); }},
      {"position not finite", [](MdlTestDlCloth* c) { float nan = NAN; std::memcpy(c->vertices.data() + 20 * 5, &nan, 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh grid of 9 vertices, 3 of them locked, and 24 indices. Vertex 0
    // is therefore a locked one, and 9 is the first index out of range.
    MdlTestDlCloth cloth = GridCloth(2);
    c.change(&cloth);
    TArray<uint8_t> out;
    EXPECT_FALSE(Expand(cloth, &out));
  }
  // A record whose size runs past the section.
  MdlBytes record = MdlTestBuildDlCloth(GridCloth(2));
  TArray<uint8_t> out;
  // First the section is one byte shorter than its record, then a second record is announced with
  // no bytes left for it.
  EXPECT_FALSE(MdlClothExpandSection(record.data(), record.size() - 1, 1, &out));
  EXPECT_FALSE(MdlClothExpandSection(record.data(), record.size(), 2, &out));
}

}  // namespace
