// The debug views' collision geosets: hulls from plane sets (with the plane
// check and the plane cap) and path geosets from path points.
#include "engine/model/mdldebug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grgeo.h"
#include "engine/model/mdlformat.h"
#include "engine/model/testlib/mdltestlib.h"
#include "testing/logcapture.h"

namespace {

class MdlDebug : public GrDeviceFixture {
 public:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    m_device = CreateValidated();
  }
  void TearDown() override {
    for (auto& g : m_hulls) HandleClose(g.geoset);
    GrDeviceFixture::TearDown();
  }
  // The triangles of each hull geoset built from the sets.
  std::vector<uint32_t> Hulls(const std::vector<std::vector<MdlCollisionPlane>>& sets, uint32_t flag = 12) {
    TArray<uint32_t> flags, counts;
    TArray<MdlCollisionPlane> planes;
    for (const auto& set : sets) {
      flags.Add(flag);
      counts.Add(uint32_t(set.size()));
      for (const auto& p : set) planes.Add(p);
    }
    for (auto& g : m_hulls) HandleClose(g.geoset);
    m_hulls.clear();
    MdlDebugBuildHulls(flags, counts, planes, u"hull.mdl", &m_hulls);
    std::vector<uint32_t> triangles;
    for (auto& g : m_hulls) triangles.push_back(IGrGeosetGetIndexCount(GrGeosetFromHandle(g.geoset)) / 3);
    return triangles;
  }
  static std::vector<MdlCollisionPlane> Cube() {
    return {{{1, 0, 0}, -1}, {{-1, 0, 0}, -1}, {{0, 1, 0}, -1},
            {{0, -1, 0}, -1}, {{0, 0, 1}, -1}, {{0, 0, -1}, -1}};
  }
  HGrDevice m_device = nullptr;
  std::vector<MdlDebugGeoset> m_hulls;
};

TEST_F(MdlDebug, SixCubePlanesGiveTwelveTriangles) {
  EXPECT_EQ(Hulls({Cube()}), std::vector<uint32_t>{12});
  EXPECT_EQ(m_hulls[0].colour, 0x60CF6060u);
  // Every corner lies on the cube.
  GrGeosetData* d = GrGeosetFromHandle(m_hulls[0].geoset)->m_data;
  for (uint32_t v = 0; v < d->activeVertexCount; ++v) {
    const Vec3& p = d->Position(v);
    for (float c : {p.x, p.y, p.z}) EXPECT_NEAR(std::fabs(c), 1.0f, 1e-3f);
  }
}

TEST_F(MdlDebug, PlanesThatEncloseNothingGiveNoTrianglesBeyondTheSquares) {
  EXPECT_EQ(Hulls({{{{0, 0, 1}, 5}}}), std::vector<uint32_t>{2});  // one plane: its square
  // x < 1 and x > 2: nothing is left of either square.
  EXPECT_TRUE(Hulls({{{{1, 0, 0}, -1}, {{-1, 0, 0}, 2}}}).empty());
}

TEST_F(MdlDebug, APlaneNotHoldingItsOwnPointIsSkipped) {
  std::vector<MdlCollisionPlane> set = Cube();
  const float n = std::sqrt(1.004f / 3);
  set.push_back({{n, n, n}, 1e4f});  // |n|² = 1.004: n · p0 + d = −40
  set.push_back({{NAN, 0, 0}, 0});
  set.push_back({{0, 0, 1}, INFINITY});
  EXPECT_FALSE(MdlDebugPlaneUsable(set[6]));
  EXPECT_EQ(Hulls({set}), std::vector<uint32_t>{12});
}

TEST_F(MdlDebug, AHullOfMoreThan254PlanesIsLeftOutWithItsLine) {
  std::vector<MdlCollisionPlane> many(300);
  for (size_t i = 0; i < many.size(); ++i) {
    const float a = float(i) * 0.02f;
    many[i] = {{std::cos(a), std::sin(a), 0}, -10};
  }
  TestLogCapture log;
  EXPECT_EQ(Hulls({many, Cube(), many}), std::vector<uint32_t>{12});
  EXPECT_TRUE(log.Contains(u"Model: collision hull of 300 planes in 'hull.mdl' left out"));
}

TEST_F(MdlDebug, HullColours) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0xFF000000}, {13, 0x6000FF00}, {14, 0x600000FF},
                                                 {12, 0x60CF6060}, {4, 0x60FFFF00}, {8, 0x6000FFFF}};
  for (auto [flags, colour] : cases) EXPECT_EQ(MdlDebugHullColour(flags), colour) << flags;
}

TEST_F(MdlDebug, ClipKeepsOnPlaneVerticesAndAddsCrossings) {
  std::vector<Vec3> poly{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  const float plane[4] = {-1, 0, 0, 1};  // keeps x <= 1
  MdlDebugClipPolygon(&poly, plane);
  ASSERT_EQ(poly.size(), 4u);
  for (const Vec3& p : poly) EXPECT_LE(p.x, 1.0f);
  std::vector<Vec3> touching{{1, 0, 0}, {2, 0, 0}, {2, 2, 0}};
  const float keepRight[4] = {1, 0, 0, -1};  // x >= 1: the vertex on the plane stays
  MdlDebugClipPolygon(&touching, keepRight);
  EXPECT_EQ(touching.size(), 3u);
  const float cutAll[4] = {-1, 0, 0, 1};  // x <= 1: only the on-plane vertex is not cut
  MdlDebugClipPolygon(&touching, cutAll);
  EXPECT_TRUE(touching.empty());
}

MdlCollisionRecord Point(uint16_t flags, uint8_t kind, Vec3 p) {
  MdlCollisionRecord r{};
  memcpy(r.bytes, &flags, 2);
  r.bytes[2] = kind;
  memcpy(r.bytes + 4, &p, 12);
  return r;
}

TEST_F(MdlDebug, PathGeosetsFromPathPoints) {
  TArray<MdlCollisionRecord> shapes;
  shapes.Add(Point(MDL_PATH_FLAG_SINGLE, 0, {0, 0, 0}));
  shapes.Add(Point(0, 0, {0, 0, 0}));  // a kind-0 pair taking both points
  shapes.Add(Point(MDL_PATH_FLAG_PAIR_END, 0, {100, 0, 0}));
  shapes.Add(Point(0, 3, {0, 0, 0}));  // a chain of kind 3: two pairs
  shapes.Add(Point(0, 3, {0, 50, 0}));
  shapes.Add(Point(MDL_PATH_FLAG_PAIR_END, 3, {0, 90, 0}));
  shapes.Add(Point(MDL_PATH_FLAG_LIST_END, 0, {5, 5, 5}));  // paired but ending the list: skipped
  shapes.Add(Point(0, 0, {7, 7, 7}));                       // paired but last: skipped
  HandleRec* geosets[MDL_PATH_GEOSETS];
  MdlDebugBuildPaths(shapes, u"path.mdl", geosets);
  const uint32_t quads[MDL_PATH_GEOSETS] = {1, 2, 1, 2, 1};
  for (int k = 0; k < MDL_PATH_GEOSETS; ++k) {
    ASSERT_NE(geosets[k], nullptr) << k;
    EXPECT_EQ(IGrGeosetGetIndexCount(GrGeosetFromHandle(geosets[k])), 6 * quads[k]) << k;
  }
  // The kind-0 wall reaches 100 down and 100 up; the strip is 20 wide.
  GrGeosetData* wall = GrGeosetFromHandle(geosets[MDL_PATH_VERTICAL0])->m_data;
  EXPECT_EQ(wall->Position(0).z, 100.0f);
  EXPECT_EQ(wall->Position(2).z, -100.0f);
  GrGeosetData* strip = GrGeosetFromHandle(geosets[MDL_PATH_FLAT0])->m_data;
  EXPECT_NEAR(strip->Position(0).y - strip->Position(3).y, 20.0f, 1e-4f);
  for (HandleRec* g : geosets) HandleClose(g);
  // Nothing at all gives no geosets.
  TArray<MdlCollisionRecord> none;
  MdlDebugBuildPaths(none, u"path.mdl", geosets);
  for (HandleRec* g : geosets) EXPECT_EQ(g, nullptr);
}

TEST_F(MdlDebug, APathPastTheVertexCapIsCutWithOneLine) {
  TArray<MdlCollisionRecord> shapes;
  for (int i = 0; i < 16400; ++i) shapes.Add(Point(MDL_PATH_FLAG_SINGLE, 0, {float(i), 0, 0}));
  TestLogCapture log;
  HandleRec* geosets[MDL_PATH_GEOSETS];
  MdlDebugBuildPaths(shapes, u"path.mdl", geosets);
  ASSERT_NE(geosets[MDL_PATH_SINGLES], nullptr);
  EXPECT_EQ(IGrGeosetGetVertexCount(GrGeosetFromHandle(geosets[MDL_PATH_SINGLES])), 65536u);
  EXPECT_TRUE(log.Contains(u"Model: path view of 'path.mdl' cut at 65536 vertices"));
  for (HandleRec* g : geosets) HandleCloseSafe(g);
}

}  // namespace

// Writes the seed corpus of mdl_collision_fuzz into $KRZ_SEED_DIR.
TEST(MdlCollisionFuzzSeeds, DISABLED_Write) {
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  auto point = [](uint16_t flags, uint8_t kind, float x, float y) {
    std::array<uint8_t, 16> r{};
    memcpy(r.data(), &flags, 2);
    r[2] = kind;
    memcpy(r.data() + 4, &x, 4);
    memcpy(r.data() + 8, &y, 4);
    return r;
  };
  MdlTestPlaneSet cube;
  cube.kind = 1;
  cube.planes = {{1, 0, 0, -1}, {-1, 0, 0, -1}, {0, 1, 0, -1}, {0, -1, 0, -1}, {0, 0, 1, -1}, {0, 0, -1, -1}};
  MdlTestPlaneSet wedge;
  wedge.kind = 3;
  wedge.planes = {{0, 0, 1, 5}, {0.6f, 0.8f, 0, -3}};
  const std::vector<std::pair<std::string, MdlBytes>> seeds = {
      {"planes", MdlTestBuildRiff(MDL_RIFF_TYPE, {{MDL_CHUNK_PLANES, MdlTestBuildPlanes({cube, wedge})}})},
      {"all", MdlTestBuildRiff(MDL_RIFF_TYPE,
                               {{MDL_CHUNK_SHAPES, MdlTestBuildShapes({point(1, 0, 0, 0), point(0, 0, 0, 0),
                                                                       point(2, 0, 50, 0), point(0, 2, 9, 9),
                                                                       point(0, 2, 9, 30)})},
                                {MDL_CHUNK_CYLINDERS, MdlTestBuildCylinders({std::array<uint8_t, 16>{}})},
                                {MDL_CHUNK_CLASS_FLAGS, MdlTestBuildClassFlags(3, 64)},
                                {MDL_CHUNK_PLANES, MdlTestBuildPlanes({cube})}})},
  };
  for (const auto& [name, bytes] : seeds) {
    FILE* file = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}
