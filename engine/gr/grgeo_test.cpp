// Geosets: creation and its contracts, new indices, the driver's reads, and the
// ray, cylinder and cone queries against a double-precision oracle.
#include "engine/gr/grgeo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "testing/testdir.h"

namespace {

// Builds small geosets, runs queries on them and checks the results against hand-computed values
// or brute-force oracles written in doubles. The fixture closes the handles a test kept and then
// compares the count of live geoset ids with the one taken at set-up, so a leaked geoset fails its
// test. Fixed cases come first: groups, adopted blocks, driver reads, broken contracts and single
// triangles. Seeded random meshes follow, with rays too close to an edge left out where float and
// double could disagree. Distance tests start from kInf, because a query only lowers the distance
// it is given.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Holds 12 bytes of position and 4 of group word, which is the stride of 16 that the group test
// expects for format 0x3.
struct GeoVertex {  // format 0x3: position and group word
  float x, y, z;
  uint32_t group;
};

// A geoset must either go through Keep or be closed by the test itself. Doing neither leaves its
// id live and fails the count in TearDown; doing both would close the handle twice.
class GrGeosetTest : public GrDeviceFixture {
 protected:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    // The queries read the current world transform and some tests leave a translation on it, so
    // each test has to start from a reset one.
    GrTransformResetForTest();
    // Taken after the base set-up, so that ids made there count in both totals.
    m_liveIds = LiveIds();
  }
  void TearDown() override {
    for (HGrGeoset h : m_handles) HandleClose(h);
    // Every geoset the test made is gone with its id.
    EXPECT_EQ(LiveIds(), m_liveIds);
    GrDeviceFixture::TearDown();
  }
  // Probes ids 1 to 4095 one by one, adding 1 for each valid one. A geoset with a higher id would
  // not be counted.
  static unsigned LiveIds() {
    unsigned n = 0;
    for (uint32_t id = 1; id < 4096; ++id) n += GrIdMgr(DDI_ID_GEOSET).IsValid(id);
    return n;
  }
  HGrGeoset Keep(HGrGeoset h) {
    m_handles.push_back(h);
    return h;
  }
  // A geoset of plain positions (format 0x1).
  HGrGeoset Make(const std::vector<Vec3>& positions, const std::vector<uint16_t>& indices) {
    // Flags are 0, so the data is copied and callers may pass temporary vectors.
    return Keep(GrGeosetCreate(uint32_t(positions.size()), GR_FVF_POSITION, positions.data(),
                               uint32_t(indices.size()), indices.data(), 0));
  }
  std::vector<HGrGeoset> m_handles;
  unsigned m_liveIds = 0;
};

// Looks up m_data at each call. Tests call it again after replacing indices instead of relying on
// a reference taken before.
const GrGeosetData& Data(HGrGeoset h) { return *GrGeosetFromHandle(h)->m_data; }

TEST_F(GrGeosetTest, WithoutGroupDataOneGroupUsesSlotZero) {
  const std::vector<Vec3> p = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  HGrGeoset h = Make(p, {0, 1, 2});
  CGrGeoset* geo = GrGeosetFromHandle(h);
  EXPECT_EQ(IGrGeosetGetGroupCount(geo), 1u);
  EXPECT_EQ(IGrGeosetGetTransformCount(geo), 1u);
  EXPECT_EQ(IGrGeosetGetVertexCount(geo), 3u);
  EXPECT_EQ(IGrGeosetGetIndexCount(geo), 3u);
  const uint32_t *counts, *indices;
  IGrGeosetGetGroupTransforms(geo, &counts, &indices);
  EXPECT_EQ(counts[0], 1u);
  EXPECT_EQ(indices[0], 0u);
  CGrBound bound;
  GrGeosetGetGroupBounds(geo, &bound);
  // The corners span x from 0 to 1, so the centre is 0.5; all three lie at z = 1, so the box has
  // no extent there.
  EXPECT_EQ(bound.m_centre.x, 0.5f);
  EXPECT_EQ(bound.m_boxExtent.z, 0.0f);
}

// Vertices 0-1, 2-3 and 4-5 carry group words 0, 1 and 2. The groups use 1 + 2 + 1 = 4 entries of
// the slot list. The highest slot named is 7, so the geoset needs 8 transforms, although only four
// entries are stored.
TEST_F(GrGeosetTest, GroupsAreCountedByTheirWords) {
  const GeoVertex v[6] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 1},
                          {1, 1, 0, 1}, {2, 2, 0, 2}, {3, 3, 0, 2}};
  const uint16_t idx[6] = {0, 1, 2, 3, 4, 5};
  const uint32_t transformCounts[3] = {1, 2, 1};
  const uint32_t slots[4] = {4, 0, 7, 1};
  HGrGeoset h = Keep(GrGeosetCreateGrouped(6, 0x3, v, 6, idx, 3, transformCounts, 4, slots, 0));
  const GrGeosetData& d = Data(h);
  EXPECT_EQ(d.groupCount, 3u);
  EXPECT_EQ(d.groupVertexCount[1], 2u);
  EXPECT_EQ(d.transformCount, 8u);
  EXPECT_EQ(d.transformIndices.Count(), 4u);
  EXPECT_EQ(d.stride, 16u);
  // Group count 0 counts as 1.
  HGrGeoset single = Keep(GrGeosetCreateGrouped(2, 0x1, v, 0, nullptr, 0, nullptr, 0, nullptr, 0));
  // The grouped vertices are passed here as plain positions. Only counts are checked, so it
  // doesn't matter that the second position is read from other fields.
  EXPECT_EQ(Data(single).groupCount, 1u);
  EXPECT_EQ(Data(single).transformCount, 1u);

  // New indices: a group starting exactly at the active count stays, one less drops it.
  GrGeosetSetIndices(h, 3, idx, 4, 0);
  // The groups start at vertices 0, 2 and 4. With 4 active vertices the last one starts exactly at
  // the limit and is kept, though none of its vertices is active.
  EXPECT_EQ(Data(h).groupCount, 3u);
  EXPECT_EQ(Data(h).activeVertexCount, 4u);
  EXPECT_EQ(Data(h).indexCount, 3u);
  GrGeosetSetIndices(h, 3, idx, 3, 0);
  // With 3 active vertices the start 4 lies past the limit and group 2 goes. Group 1 starts at 2
  // and stays with only one of its two vertices active.
  EXPECT_EQ(Data(h).groupCount, 2u);
  EXPECT_EQ(IGrGeosetGetVertexCount(GrGeosetFromHandle(h)), 3u);
  // A geoset made from it with other indices copies its data.
  HGrGeoset copy = Keep(GrGeosetCreateWithIndices(h, 3, idx + 3, 0));
  // The new indices are 3, 4 and 5, all past the active count of 3, yet they are accepted:
  // creation checks them against the six stored vertices, while GrGeosetSetIndices checks against
  // the active count it is given.
  EXPECT_EQ(Data(copy).activeVertexCount, 3u);
  EXPECT_EQ(Data(copy).indices[0], 3u);
  EXPECT_NE(Data(copy).vertices, Data(h).vertices);
  // Compares all six vertices, so the inactive ones must be copied too.
  EXPECT_EQ(memcmp(Data(copy).vertices, v, sizeof(v)), 0);
  EXPECT_NE(GrGeosetFromHandle(copy)->GetId(), GrGeosetFromHandle(h)->GetId());
}

TEST_F(GrGeosetTest, AdoptedBlocksAreKeptAndTheDriverReadsThem) {
  // Five bytes more than three vertices need: an adopted block may be larger than its data, and
  // the vertex count must still come out as 3. The test frees neither block, since ownership
  // passes to the geoset with the flags.
  auto* vertices = static_cast<Vec3*>(ALLOC(3 * sizeof(Vec3) + 5));
  auto* indices = static_cast<uint16_t*>(ALLOC(6));
  vertices[0] = {0, 0, 1};
  vertices[1] = {1, 0, 1};
  vertices[2] = {0, 1, 1};
  indices[0] = 0;
  indices[1] = 2;
  indices[2] = 1;
  HGrGeoset h = Keep(GrGeosetCreate(3, 0x1, vertices, 3, indices,
                                    GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES));
  const uint32_t id = GrGeosetFromHandle(h)->GetId();
  uint32_t count = 0, format = 0, indexCount = 0, active = 0;
  const void* read = nullptr;
  const uint16_t* readIndices = nullptr;
  g_grCallbackTable.geosetGetVertices(id, &count, &read, &format);
  // Equal pointers prove that the block was taken over and that the driver reads it in place, not
  // a copy.
  EXPECT_EQ(read, vertices);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(format, 0x1u);
  g_grCallbackTable.geosetGetIndices(id, &indexCount, &readIndices, &active);
  EXPECT_EQ(readIndices, indices);
  EXPECT_EQ(indexCount, 3u);
  EXPECT_EQ(active, 3u);
}

TEST_F(GrGeosetTest, NewIndicesMakeTheDriverReadAgain) {
  HGrDevice device = CreateValidated();
  HGrGeoset h = Make({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {0, 1, 2});
  const uint32_t id = GrGeosetFromHandle(h)->GetId();
  // The id is marked as used on the device before the indices change, and the recorded commands
  // are searched only after the flush.
  g_grCallbackTable.idMarkUsed(Id(device), DDI_ID_GEOSET, id);
  const uint16_t idx[3] = {2, 1, 0};
  GrGeosetSetIndices(h, 3, idx, 3, 0);
  ASSERT_TRUE(GrDeviceFlush(device));
  unsigned releases = 0;
  for (const GrRecord& r : m_rec.Records())
    if (r.type == DDI_CMD_RELEASE_ID) {
      // Checked for each release record, so releasing another id fails here and releasing this one
      // twice fails the count below.
      EXPECT_EQ(r.words, (std::vector<uint32_t>{DDI_ID_GEOSET, id}));
      ++releases;
    }
  EXPECT_EQ(releases, 1u);
}

// The expected strings are the text of the failed conditions, so rewording an assertion in the
// geoset code means changing it here too.
TEST_F(GrGeosetTest, BrokenContractsAreFatal) {
  const Vec3 p[3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  const uint16_t beyond[3] = {0, 1, 3};
  const uint16_t ok[3] = {0, 1, 2};
  // Three vertices allow indices 0 to 2, so 3 is the first one refused.
  EXPECT_ASSERTS(GrGeosetCreate(3, 0x1, p, 3, beyond, 0), "index < vertexCount");
  EXPECT_ASSERTS(GrGeosetCreateGrouped(3, 0x1, p, 3, ok, 3, nullptr, 0, nullptr, 0),
                 "(groupCount <= 1) || (vertexFvf & GR_FVF_GROUP)");
  EXPECT_ASSERTS(GrGeosetCreate(3, 0x4, p, 3, ok, 0), "vertexFvf & GR_FVF_POSITION");
  // The high byte of the format must equal what GR_FVF_TEXCOORDS builds from the format's own
  // coordinate count. 0x200 does not survive that round trip.
  EXPECT_ASSERTS(GrGeosetCreate(1, 0x201, p, 0, nullptr, 0),
                 "GR_FVF_TEXCOORDS(GR_FVF_TEXCOORD_COUNT(fvf)) == (fvf & 0xFF00)");
  // Two groups allow the words 0 and 1; the second vertex says 2.
  const GeoVertex grouped[2] = {{0, 0, 0, 0}, {0, 0, 0, 2}};
  EXPECT_ASSERTS(GrGeosetCreateGrouped(2, 0x3, grouped, 0, nullptr, 2, nullptr, 0, nullptr, 0),
                 "group < groupCount");
  const uint32_t zero[1] = {0};
  EXPECT_ASSERTS(GrGeosetCreateGrouped(3, 0x1, p, 3, ok, 1, zero, 0, nullptr, 0),
                 "geo->groupTransformCount[group]");
  // An adopted block holds what its usable size holds: the allocator may round
  // a request up (glibc's does, the sanitizers' do not), so the indices asked
  // for pass the block's usable size, whatever it is.
  EXPECT_ASSERTS(
      {
        auto* small = static_cast<uint16_t*>(ALLOC(4));
        uint32_t count = uint32_t(MemSize(small) / sizeof(uint16_t) / 3 + 1) * 3;
        GrGeosetCreate(3, 0x1, p, count, static_cast<const uint16_t*>(small),
                       GR_GEOSET_ADOPT_INDICES);
      },
      "m_alloc >= m_count");
  HGrGeoset h = Make({p[0], p[1], p[2]}, {0, 1, 2});
  EXPECT_ASSERTS(GrGeosetSetIndices(h, 3, ok, 4, 0), "activeVertexCount <= vertexCount");
  // Index 2 exists among the three stored vertices but not among the two active ones, which are
  // the limit here.
  EXPECT_ASSERTS(GrGeosetSetIndices(h, 3, ok, 2, 0), "index < vertexCount");
  EXPECT_ASSERTS(GrGeosetCreateWithIndices(h, 3, beyond, 0), "index < vertexCount");
  uint32_t n;
  const void* v;
  // Not passed to Keep, because the test closes it itself. The id is read before the close, while
  // the handle still leads to the object.
  HGrGeoset gone = GrGeosetCreate(3, 0x1, p, 3, ok, 0);
  const uint32_t goneId = GrGeosetFromHandle(gone)->GetId();
  HandleClose(gone);
  // A released id is caught by the id manager; id 0 resolves to no object.
  EXPECT_ASSERTS(g_grCallbackTable.geosetGetVertices(goneId, &n, &v, &n), "m_refArray[index]");
  EXPECT_ASSERTS(g_grCallbackTable.geosetGetIndices(0, &n, nullptr, &n), "Assertion: ptr\r\nengine/gr/grid.cpp");
}

// A triangle at depth z facing the ray along +z (front faces wind clockwise
// seen from the origin along +z, with x right and y up).
std::vector<Vec3> Facing(float z, float size = 1) {
  // For size 1 the normal (p2 - p1) x (p0 - p1) has z = 1 * -2 - (-2 * -1) = -4. It points against
  // a ray along +z, which is what the oracles below count as front facing.
  return {{-size, -size, z}, {0, size, z}, {size, -size, z}};
}

TEST_F(GrGeosetTest, RayCases) {
  const Vec3 o = {0, 0, 0}, d = {0, 0, 1};
  HGrGeoset front = Make(Facing(5), {0, 1, 2});
  float dist = kInf;
  EXPECT_TRUE(GrGeosetIntersectCone(front, o, d, 0, &dist));
  EXPECT_NEAR(dist, 5.0f, 1e-5f);
  // Nothing nearer than the distance given.
  dist = 4;
  // The triangle is at 5, beyond the limit of 4, so the call returns false and leaves the distance
  // as it was.
  EXPECT_FALSE(GrGeosetIntersectCone(front, o, d, 0, &dist));
  EXPECT_EQ(dist, 4.0f);
  // The other winding is never hit, from either side.
  HGrGeoset back = Make(Facing(5), {0, 2, 1});
  dist = kInf;
  EXPECT_FALSE(GrGeosetIntersectCone(back, o, d, 0, &dist));
  EXPECT_FALSE(GrGeosetIntersectCone(front, {0, 0, 10}, {0, 0, -1}, 0, &dist));
  // Neither miss above changed dist, so it is still infinite here. Seen from z = 10 the reversed
  // winding faces the ray, and the hit is at 10 - 5 = 5.
  EXPECT_TRUE(GrGeosetIntersectCone(back, {0, 0, 10}, {0, 0, -1}, 0, &dist));
  EXPECT_NEAR(dist, 5.0f, 1e-5f);
  // All vertices on one side of the axis.
  dist = kInf;
  EXPECT_FALSE(GrGeosetIntersectCone(front, {5, 0, 0}, d, 0, &dist));
  // A triangle in a plane through the ray reports its nearest vertex.
  HGrGeoset edgeOn = Make({{-1, -1, 5}, {1, 1, 5}, {0, 0, 8}}, {0, 1, 2});
  dist = kInf;
  EXPECT_TRUE(GrGeosetIntersectCone(edgeOn, o, d, 0, &dist));
  EXPECT_EQ(dist, 5.0f);
  // The world transform moves the geoset.
  GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, 3});
  dist = kInf;
  EXPECT_TRUE(GrGeosetIntersectCylinder(front, o, d, 0, &dist));
  EXPECT_NEAR(dist, 8.0f, 1e-5f);
}

TEST_F(GrGeosetTest, CylinderAroundAWholeTriangleGivesItsNearestVertex) {
  // The corners lie at most about 0.14 from the axis. The cylinder has radius 1 and the cone is
  // already 0.5 * 5 = 2.5 wide at the first vertex, so both enclose the whole triangle.
  HGrGeoset h = Make({{-0.1f, -0.1f, 5}, {0, 0.1f, 6}, {0.1f, -0.1f, 7}}, {0, 1, 2});
  float dist = kInf;
  EXPECT_TRUE(GrGeosetIntersectCylinder(h, {0, 0, 0}, {0, 0, 1}, 1, &dist));
  EXPECT_EQ(dist, 5.0f);
  dist = kInf;
  EXPECT_TRUE(GrGeosetIntersectCone(h, {0, 0, 0}, {0, 0, 1}, 0.5f, &dist));
  EXPECT_EQ(dist, 5.0f);
}

TEST_F(GrGeosetTest, CollectingReturnsStoredPositionsInIndexOrder) {
  std::vector<Vec3> p = Facing(50);
  std::vector<Vec3> near = Facing(2, 3);
  std::vector<Vec3> aside = Facing(2);
  for (Vec3& v : aside) v.x += 10;
  p.insert(p.end(), near.begin(), near.end());
  p.insert(p.end(), aside.begin(), aside.end());
  // In order: the far triangle, the one moved aside, the near one, and the near one with reversed
  // winding. Only the first and third are hit, and the far one must come out first, so results are
  // not sorted by depth.
  HGrGeoset h = Make(p, {0, 1, 2, 6, 7, 8, 3, 4, 5, 3, 5, 4});
  GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, 1});
  TArray<Vec3> out;
  GrGeosetCollectTriangles(h, {0, 0, 0}, {0, 0, 1}, 0, &out);
  ASSERT_EQ(out.Count(), 6u);
  const Vec3 expected[6] = {p[0], p[1], p[2], p[3], p[4], p[5]};
  for (unsigned i = 0; i < 6; ++i) {
    EXPECT_EQ(out[i].x, expected[i].x) << i;
    // The world transform moves the triangles by 1 for the test, but the stored z values 50 and 2
    // must come back, not 51 and 3.
    EXPECT_EQ(out[i].z, expected[i].z) << i;
  }
}

// --- against a double-precision oracle

struct D3 {
  double x, y, z;
};
D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 ToD(const Vec3& v) { return {v.x, v.y, v.z}; }

struct Mesh {
  std::vector<Vec3> positions;
  std::vector<uint16_t> indices;
};

// Each generator is seeded with a constant, and braced initialisers are evaluated left to right,
// so the draws keep a fixed order and a failing mesh number can be run again.
Mesh RandomMesh(std::mt19937& rng, float zMin, float zMax) {
  std::uniform_real_distribution<float> xy(-4, 4), z(zMin, zMax);
  Mesh m;
  for (int i = 0; i < 60; ++i) m.positions.push_back({xy(rng), xy(rng), z(rng)});
  for (int t = 0; t < 40; ++t) {
    uint16_t a = uint16_t(rng() % 60), b = uint16_t(rng() % 60), c = uint16_t(rng() % 60);
    // A repeated vertex gives a triangle without area or normal, which the oracles could not class
    // as front or back facing. The index count therefore varies between meshes.
    if (a == b || b == c || a == c) continue;
    m.indices.insert(m.indices.end(), {a, b, c});
  }
  return m;
}

// Ray-space frame of a unit direction as doubles: x, y, z axes.
void Frame(D3 d, D3 axes[3]) {
  // Picks the axis less aligned with d, so the cross product cannot vanish. For d = (0, 0, 1), up
  // is (0, 1, 0), which gives x = (1, 0, 0) and y = (0, 1, 0).
  D3 up = std::fabs(d.y) > std::fabs(d.x) ? D3{1, 0, 0} : D3{0, 1, 0};
  D3 x = Cross(up, d);
  double lx = std::sqrt(Dot(x, x));
  x = {x.x / lx, x.y / lx, x.z / lx};
  // Needs no scaling, being the product of two perpendicular unit vectors.
  D3 y = Cross(d, x);
  axes[0] = x;
  axes[1] = y;
  axes[2] = d;
}

TEST_F(GrGeosetTest, RayMatchesTheOracle) {
  std::mt19937 rng(4802);
  std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
  unsigned hits = 0, compared = 0;
  for (int meshNo = 0; meshNo < 20; ++meshNo) {
    Mesh mesh = RandomMesh(rng, -6, 20);
    HGrGeoset h = Make(mesh.positions, mesh.indices);
    for (int rayNo = 0; rayNo < 25; ++rayNo) {
      // The origin lies at z between -2.5 and -1.5 while vertices reach down to -6, so some
      // triangles are behind the ray or straddle its start.
      Vec3 o = {jitter(rng), jitter(rng), jitter(rng) - 2};
      Vec3 dir = {jitter(rng) * 0.4f, jitter(rng) * 0.4f, 1};
      float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
      dir = {dir.x / len, dir.y / len, dir.z / len};
      const D3 od = ToD(o), dd = ToD(dir);
      double best = INFINITY;
      // Set when any front-facing triangle is too close to call. The whole ray is then skipped,
      // because rounding could decide the hit either way.
      bool nearEdge = false;
      std::vector<std::array<Vec3, 3>> oracleTriangles;
      for (size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
        D3 p[3];
        for (int k = 0; k < 3; ++k) p[k] = ToD(mesh.positions[mesh.indices[i + k]]);
        const D3 n = Cross(Sub(p[2], p[1]), Sub(p[0], p[1]));
        if (Dot(n, dd) > 0) continue;  // facing away
        // Signed areas of the ray line against each edge: same sign inside.
        double w[3];
        bool inside = true;
        for (int e = 0; e < 3; ++e) {
          const D3 a = Sub(p[e], od), b = Sub(p[(e + 1) % 3], od);
          // Twice the area that the ray and the edge span when seen along the ray. For Facing(5)
          // and the z axis the three values are -1, -1 and -2, so the ray is inside.
          w[e] = Dot(Cross(a, b), dd);
          const D3 edge = Sub(p[(e + 1) % 3], p[e]);
          // Scaled by both lengths, so the threshold acts as a relative one and does not depend on
          // the triangle's size or distance.
          if (std::fabs(w[e]) < 1e-3 * std::sqrt(Dot(edge, edge)) * std::sqrt(Dot(a, a)))
            nearEdge = true;
          if (w[e] > 0) inside = false;  // front faces: inside when all <= 0
        }
        double depth[3];
        for (int k = 0; k < 3; ++k) depth[k] = Dot(Sub(p[k], od), dd);
        // A triangle is dropped only when all three vertices are behind. One that straddles the
        // origin stays and may give a negative t, which the query is expected to return as well.
        if (depth[0] < 0 && depth[1] < 0 && depth[2] < 0) continue;  // wholly behind
        if (!inside) continue;
        const double nd = Dot(n, dd);
        if (std::fabs(nd) < 1e-3 * std::sqrt(Dot(n, n))) {
          nearEdge = true;  // nearly edge-on
          continue;
        }
        // Ray against plane. For Facing(5) from the origin n is (0, 0, -4), so t = -20 / -4 = 5.
        const double t = Dot(n, Sub(p[0], od)) / nd;
        best = std::min(best, t);
      }
      if (nearEdge) continue;
      ++compared;
      float dist = kInf;
      const bool hit = GrGeosetIntersectCone(h, o, dir, 0, &dist);
      ASSERT_EQ(hit, best != INFINITY) << meshNo << " " << rayNo;
      if (hit) {
        ++hits;
        EXPECT_NEAR(dist, best, 1e-4 * std::max(1.0, std::fabs(best))) << meshNo << " " << rayNo;
      }
    }
  }
  // Guards against a test that passes by skipping: of the 500 rays more than 200 must be compared
  // and more than 50 must hit.
  EXPECT_GT(compared, 200u);
  EXPECT_GT(hits, 50u);
}

// The least ray-space depth of the samples of front-facing triangles inside the
// shape, with the shape widened by margin; +infinity when none is.
double SampledContact(const Mesh& mesh, D3 o, D3 d, bool cone, double r, double margin) {
  D3 axes[3];
  Frame(d, axes);
  constexpr int kSteps = 80;
  double best = INFINITY;
  for (size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
    D3 p[3];
    for (int k = 0; k < 3; ++k) {
      D3 w = Sub(ToD(mesh.positions[mesh.indices[i + k]]), o);
      // Moves the vertex into ray space, where z is the depth along the ray and x and y give the
      // offset from the axis.
      p[k] = {Dot(w, axes[0]), Dot(w, axes[1]), Dot(w, axes[2])};
    }
    // The z part of the same normal that the ray oracle uses; positive means facing away.
    if ((p[0].y - p[1].y) * (p[2].x - p[1].x) - (p[2].y - p[1].y) * (p[0].x - p[1].x) > 0)
      continue;
    // Walks a barycentric grid that includes the edges and corners, 81 * 82 / 2 = 3321 samples per
    // triangle.
    for (int a = 0; a <= kSteps; ++a)
      for (int b = 0; a + b <= kSteps; ++b) {
        const double u = double(a) / kSteps, v = double(b) / kSteps, w = 1 - u - v;
        const D3 q = {u * p[0].x + v * p[1].x + w * p[2].x, u * p[0].y + v * p[1].y + w * p[2].y,
                      u * p[0].z + v * p[1].z + w * p[2].z};
        // The cone's radius grows with depth. A negative margin can push the limit below zero, for
        // instance 0.05 * 4 - 0.225, and without the clamp its square would turn into a positive
        // radius again.
        const double limit = std::max(0.0, (cone ? r * q.z : r) + margin);
        if (q.x * q.x + q.y * q.y <= limit * limit) best = std::min(best, q.z);
      }
  }
  return best;
}

TEST_F(GrGeosetTest, CylinderAndConeLieWithinTheSampling) {
  std::mt19937 rng(4803);
  std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
  unsigned hits = 0;
  for (int meshNo = 0; meshNo < 6; ++meshNo) {
    // Meshes in front of the origin: small triangles.
    Mesh mesh = RandomMesh(rng, 3, 12);
    HGrGeoset h = Make(mesh.positions, mesh.indices);
    for (int rayNo = 0; rayNo < 10; ++rayNo) {
      for (bool cone : {false, true}) {
        const float r = cone ? 0.05f : 0.4f;
        Vec3 o = {jitter(rng) * 4, jitter(rng) * 4, 0};
        Vec3 dir = {jitter(rng) * 0.2f, jitter(rng) * 0.2f, 1};
        float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        dir = {dir.x / len, dir.y / len, dir.z / len};
        // The sampling step: the longest edge over the sample count.
        const double step = 12.0 / 80 * 1.5;
        // The step is 0.225. The longest edge possible here is about 14.5, so neighbouring samples
        // lie at most about 0.18 apart. The widened shape thus catches a sample near any contact,
        // while a sample inside the narrowed shape proves a real one.
        const double loose = SampledContact(mesh, ToD(o), ToD(dir), cone, r, step);
        const double tight = SampledContact(mesh, ToD(o), ToD(dir), cone, r, -step);
        float dist = kInf;
        const bool hit = cone ? GrGeosetIntersectCone(h, o, dir, r, &dist)
                              : GrGeosetIntersectCylinder(h, o, dir, r, &dist);
        if (!hit) {
          // A miss is wrong only if a sample lies inside even the narrowed shape. Contacts between
          // the two shapes are left undecided.
          EXPECT_EQ(tight, INFINITY) << meshNo << " " << rayNo << " cone " << cone;
          continue;
        }
        ++hits;
        const double slack = step * 2;
        // Also catches false hits: when no sample is near even the widened shape, loose is
        // infinite and no finite distance passes.
        EXPECT_GE(dist, loose - slack) << meshNo << " " << rayNo << " cone " << cone;
        if (tight != INFINITY) {
          EXPECT_LE(dist, tight + slack) << meshNo << " " << rayNo;
        }
      }
    }
  }
  EXPECT_GT(hits, 20u);
}

TEST_F(GrGeosetTest, CollectingMatchesTheOracle) {
  std::mt19937 rng(4804);
  std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
  for (int meshNo = 0; meshNo < 10; ++meshNo) {
    Mesh mesh = RandomMesh(rng, 1, 20);
    HGrGeoset h = Make(mesh.positions, mesh.indices);
    for (int rayNo = 0; rayNo < 10; ++rayNo) {
      Vec3 o = {jitter(rng) * 2, jitter(rng) * 2, 0};
      // Exactly along +z, so facing is the sign of n.z and the edge test needs only x and y. All
      // vertices lie at z of 1 or more, ahead of the origin, so no depth check is needed.
      const Vec3 dir = {0, 0, 1};
      std::vector<Vec3> expected;
      bool nearEdge = false;
      for (size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
        D3 p[3];
        for (int k = 0; k < 3; ++k) p[k] = ToD(mesh.positions[mesh.indices[i + k]]);
        const D3 n = Cross(Sub(p[2], p[1]), Sub(p[0], p[1]));
        if (n.z > 0) continue;
        bool inside = true;
        for (int e = 0; e < 3; ++e) {
          const D3 a = Sub(p[e], ToD(o)), b = Sub(p[(e + 1) % 3], ToD(o));
          const double w = a.x * b.y - a.y * b.x;
          if (std::fabs(w) < 1e-3) nearEdge = true;
          if (w > 0) inside = false;  // clockwise front faces: inside when all <= 0
        }
        if (inside)
          for (int k = 0; k < 3; ++k) expected.push_back(mesh.positions[mesh.indices[i + k]]);
      }
      if (nearEdge) continue;
      // Fresh for each ray, because the call appends.
      TArray<Vec3> out;
      GrGeosetCollectTriangles(h, o, dir, 0, &out);
      // Must stop the test on a mismatch, since the loop below indexes expected by the size of
      // out.
      ASSERT_EQ(out.Count(), expected.size()) << meshNo << " " << rayNo;
      for (unsigned i = 0; i < out.Count(); ++i) {
        // Compared exactly, because the stored floats are returned unchanged.
        EXPECT_EQ(out[i].x, expected[i].x);
        EXPECT_EQ(out[i].y, expected[i].y);
        EXPECT_EQ(out[i].z, expected[i].z);
      }
    }
  }
}

}  // namespace
