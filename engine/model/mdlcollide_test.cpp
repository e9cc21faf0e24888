// The collision stream readers and the collision layer queries, on model files
// written by the test builders (the stream-11 cases expanded by the model
// expansion from stream 0).
#include "engine/model/mdlcollide.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/gr/grgeo.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"

namespace {

// Drives the collision readers and layer queries through real model files and streams. The stream
// cases write bytes under a file id, open them with ModelOpenCollisionFile, read them and close
// the handle; the layer cases build a model with ModelWithLayers and query it directly. Most
// expected distances follow from one triangle in the plane z = 0 and from up being -z, so a ray
// travelling along +z goes down onto it. Outputs often start at odd values such as 77 or 99, which
// tells a written result from an untouched one.
const float kOrigin[3] = {0, 0, 0};

class MdlCollide : public MdlModelFixture {
 public:
  // A model whose geometry holds the given collision layers.
  HModel ModelWithLayers(const std::string& name, const std::vector<MdlTestCollisionLayer>& layers) {
    MdlTestExpandedGeometry g = Geometry();
    g.collision = layers;
    g.collisionPresent = !layers.empty();
    std::u16string path = WriteFile(name, Image(Build(g), Build(Skeleton())));
    HModel model = ModelCreateBasic(path.c_str(), kOrigin);
    // Checks that the layers came through the file, so that a later miss is not mistaken for a
    // failed query.
    EXPECT_EQ(Object(model)->m_geom->m_collision.size(), layers.size());
    return model;
  }
  // One triangle in the plane z = 0 around the origin.
  static MdlTestCollisionLayer Triangle() {
    MdlTestCollisionLayer layer;
    // The order 0, 2, 1 gives the edge product (100, 200, 0) x (200, 0, 0) = (0, 0, -40000), so
    // the face looks towards -z, against the queries.
    layer.indices = {0, 2, 1};  // facing the downward (+z) queries
    layer.vertices = {{-100, -100, 0}, {100, -100, 0}, {0, 100, 0}};
    return layer;
  }
  static MdlBytes Stream11(std::vector<std::pair<uint32_t, MdlBytes>> chunks) {
    return MdlTestBuildRiff(MDL_RIFF_TYPE, chunks);
  }
  static std::array<uint8_t, 16> Record(uint8_t fill) {
    std::array<uint8_t, 16> r;
    r.fill(fill);
    return r;
  }
};

TEST_F(MdlCollide, AMissingStream11IsRebuiltFromStream0) {
  MdlTestStream0 stream0;
  // Different fill bytes make swapped or shortened records show: the first byte of one and the
  // last byte of the other are checked below.
  stream0.shapes = MdlTestBuildShapes({Record(7), Record(9)});
  MdlTestPlaneSet set;
  set.kind = 3;
  set.planes = {{0, 0, 1, -5}, {1, 0, 0, 2}};
  stream0.planes = MdlTestBuildPlanes({set});
  WriteStream(0x500, MDL_STREAM_DOWNLOADED, MdlTestBuildStream0(stream0));
  // Without this the test could pass on a stream 11 that was there from the start.
  ASSERT_FALSE(FileArchiveHasFile(nullptr, 0x500, MDL_STREAM_COLLISION));
  // Taken before the open, so every handle the rebuild opens on the way counts towards the check
  // at the end.
  const uint32_t live = HandleLiveCount();
  unsigned error = 99;
  HandleRec* file = ModelOpenCollisionFile(IdPath(0x500).c_str(), &error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(error, 0u);
  EXPECT_TRUE(FileArchiveHasFile(nullptr, 0x500, MDL_STREAM_COLLISION));
  TArray<MdlCollisionRecord> shapes, cylinders;
  uint32_t skeletonFlags = 5, geometryFlags = 5;
  ModelReadCollisionData(file, &skeletonFlags, &geometryFlags, &shapes, &cylinders);
  ASSERT_EQ(shapes.Count(), 2u);
  EXPECT_EQ(shapes[0].bytes[0], 7);
  EXPECT_EQ(shapes[1].bytes[15], 9);
  EXPECT_EQ(cylinders.Count(), 0u);
  TArray<uint32_t> flags, counts;
  TArray<MdlCollisionPlane> planes;
  // Both readers run on the same open handle, so the plane reader has to find its chunk after the
  // other reader has been through the file.
  ModelReadCollisionPlanes(file, &flags, &counts, &planes);
  ASSERT_EQ(flags.Count(), 1u);
  EXPECT_EQ(flags[0], 4u);
  EXPECT_EQ(counts[0], 2u);
  ASSERT_EQ(planes.Count(), 2u);
  EXPECT_EQ(planes[0].d, -5.0f);
  EXPECT_EQ(planes[1].normal[0], 1.0f);
  HandleClose(file);
  EXPECT_EQ(HandleLiveCount(), live);  // the source and the chunk files closed too
}

TEST_F(MdlCollide, WithoutStream0TheOpenLogsItsMessage) {
  TestLogCapture log;
  unsigned error = 0;
  const uint32_t live = HandleLiveCount();
  EXPECT_EQ(ModelOpenCollisionFile(IdPath(0x501).c_str(), &error), nullptr);
  EXPECT_EQ(HandleLiveCount(), live);
  EXPECT_NE(error, 0u);
  EXPECT_TRUE(log.Contains(u"Model: collision data for model file '0x000501' could not be opened"));
  // A null file reads nothing.
  TArray<MdlCollisionRecord> shapes;
  // With a null file the flag keeps its 5, whereas an open file without a valid class flags chunk
  // sets it to 0.
  uint32_t flags = 5;
  ModelReadCollisionData(nullptr, &flags, nullptr, &shapes, nullptr);
  EXPECT_EQ(flags, 5u);
}

TEST_F(MdlCollide, ClassFlagsNeedTwelveBytesAndVersion1) {
  struct Case {
    MdlBytes stream;
    uint32_t skeleton, geometry;
  };
  // Both bad chunks start from valid data and differ in one respect each: this one is too short,
  // the next has another version in its first byte.
  MdlBytes eight = MdlTestBuildClassFlags(3, 4);
  eight.resize(8);
  MdlBytes version2 = MdlTestBuildClassFlags(3, 4);
  version2[0] = 2;
  // A stream that is no chunk file of the model type reads as empty: the
  // flags too.
  const MdlBytes otherType =
      MdlTestBuildRiff(MDL_RIFF_TYPE + 1, {{MDL_CHUNK_CLASS_FLAGS, MdlTestBuildClassFlags(3, 4)}});
  // The builder takes the geometry flags first and the skeleton flags second, so (3, 4) is
  // expected back as skeleton 4, geometry 3.
  const Case cases[] = {{Stream11({{MDL_CHUNK_CLASS_FLAGS, MdlTestBuildClassFlags(3, 4)}}), 4, 3},
                        {Stream11({{MDL_CHUNK_CLASS_FLAGS, eight}}), 0, 0},
                        {Stream11({{MDL_CHUNK_CLASS_FLAGS, version2}}), 0, 0},
                        {otherType, 0, 0},
                        {MdlBytes(40, 0xAB), 0, 0}};
  // Each case gets an id of its own, so no case can read the stream of the one before it.
  uint32_t id = 0x510;
  for (const Case& c : cases) {
    WriteStream(id, MDL_STREAM_COLLISION, c.stream);
    HandleRec* file = ModelOpenCollisionFile(IdPath(id++).c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    uint32_t skeleton = 77, geometry = 77;
    ModelReadCollisionData(file, &skeleton, &geometry, nullptr, nullptr);
    EXPECT_EQ(skeleton, c.skeleton);
    EXPECT_EQ(geometry, c.geometry);
    HandleClose(file);
  }
}

TEST_F(MdlCollide, PlaneKindsMapAndAnUnknownKindStopsTheReading) {
  // The kinds come out as 0, 1, 2, 3, 4, 5, 1. The valid seventh record shows that reading stops
  // at the unknown kind: skipping it would give six flags, not five.
  std::vector<MdlTestPlaneSet> sets(7);
  for (uint32_t k = 0; k < 7; ++k) {
    sets[k].kind = k == 5 ? 5 : k % 5;
    sets[k].planes.assign(1, {float(k), 0, 0, 0});
  }
  WriteStream(0x520, MDL_STREAM_COLLISION, Stream11({{MDL_CHUNK_PLANES, MdlTestBuildPlanes(sets)}}));
  HandleRec* file = ModelOpenCollisionFile(IdPath(0x520).c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  TArray<uint32_t> flags, counts;
  TArray<MdlCollisionPlane> planes;
  ModelReadCollisionPlanes(file, &flags, &counts, &planes);
  ASSERT_EQ(flags.Count(), 5u);
  const uint32_t expected[] = {12, 13, 14, 4, 8};
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(flags[i], expected[i]);
  EXPECT_EQ(planes.Count(), 5u);
  HandleClose(file);
}

TEST_F(MdlCollide, APlaneCountRunningPastTheChunkEndsTheReading) {
  // A count whose record end only fits when computed in 32 bits.
  MdlTestPlaneSet good;
  good.planes.assign(1, {0, 0, 1, 0});
  MdlBytes chunk = MdlTestBuildPlanes({good, good});
  // The chunk has an 8-byte head, and the first record takes 8 bytes plus 16 for its plane, so the
  // second starts at 32 and its count sits at 36.
  const size_t second = 8 + 8 + 16;
  const uint32_t count = 0x10000000;  // 16 × count wraps to 0 in 32 bits
  memcpy(&chunk[second + 4], &count, 4);
  WriteStream(0x521, MDL_STREAM_COLLISION, Stream11({{MDL_CHUNK_PLANES, chunk}}));
  HandleRec* file = ModelOpenCollisionFile(IdPath(0x521).c_str(), nullptr);
  ASSERT_NE(file, nullptr);
  TArray<uint32_t> flags, counts;
  TArray<MdlCollisionPlane> planes;
  ModelReadCollisionPlanes(file, &flags, &counts, &planes);
  // The good first record stays in the outputs, and the broken second one adds neither a flag nor
  // a plane.
  EXPECT_EQ(flags.Count(), 1u);
  EXPECT_EQ(planes.Count(), 1u);
  HandleClose(file);
}

TEST_F(MdlCollide, RayAndHeightOnOneTriangle) {
  HModel model = ModelWithLayers("one.mdl", {Triangle()});
  const float origin[3] = {0, 0, -50}, direction[3] = {0, 0, 1};
  // Goes in as the farthest distance allowed and comes back as the distance of the hit.
  float dist = 1000;
  uint32_t layer = 0;
  EXPECT_EQ(ModelIntersectCollision(model, origin, direction, 0, &dist, &layer), 1u);
  EXPECT_EQ(layer, 1u);
  EXPECT_NEAR(dist, 50, 1e-3);
  // The height: z - 12000 + d.
  const float point[3] = {0, 0, -5};
  // The query starts at -5 - 12000 = -12005 and meets the plane after 12005, which gives 0. The
  // tolerance is wider than for the ray because floats near 12000 are about 0.001 apart.
  float height = 99;
  EXPECT_EQ(ModelGetCollisionHeight(model, point, 1, 0, &height), 1u);
  EXPECT_NEAR(height, 0, 1e-2);
  // Layer count + 1 is no layer.
  height = 99;
  EXPECT_EQ(ModelGetCollisionHeight(model, point, 2, 0, &height), 0u);
  EXPECT_EQ(height, 99);
  // The model's placement moves its layers.
  const float moved[3] = {0, 0, 30};
  ModelSetPositionOnly(model, moved);
  // The last hit left 50 here; kept as the limit, it would hide the surface that is now 80 away.
  dist = 1000;
  EXPECT_EQ(ModelIntersectCollision(model, origin, direction, 0, &dist, &layer), 1u);
  EXPECT_NEAR(dist, 80, 1e-3);
  HandleClose(model);
}

TEST_F(MdlCollide, TheFirstHittingLayerWinsOverANearerOne) {
  MdlTestCollisionLayer far = Triangle(), near = Triangle();
  // The layer listed first now lies 90 from the ray's origin, the second one 50.
  for (auto& v : far.vertices) v.z = 40;
  HModel model = ModelWithLayers("two.mdl", {far, near});
  const float origin[3] = {0, 0, -50}, direction[3] = {0, 0, 1};
  float dist = 1000;
  uint32_t layer = 0;
  EXPECT_EQ(ModelIntersectCollision(model, origin, direction, 0, &dist, &layer), 1u);
  EXPECT_EQ(layer, 1u);
  EXPECT_NEAR(dist, 90, 1e-3);
  // The distance limit applies to each layer afresh.
  dist = 60;
  // At a limit of 60 the first layer, 90 away, is out of reach, so the second is tried and hit at
  // 50.
  EXPECT_EQ(ModelIntersectCollision(model, origin, direction, 0, &dist, &layer), 1u);
  EXPECT_EQ(layer, 2u);
  EXPECT_NEAR(dist, 50, 1e-3);
  HandleClose(model);
}

TEST_F(MdlCollide, NoLayersGiveNoHit) {
  HModel model = ModelWithLayers("none.mdl", {});
  const float origin[3] = {0, 0, -50}, direction[3] = {0, 0, 1};
  float dist = 1000;
  uint32_t layer = 9;
  EXPECT_EQ(ModelIntersectCollision(model, origin, direction, 0, &dist, &layer), 0u);
  EXPECT_EQ(layer, 0u);
  // A miss resets the layer to 0 but leaves the distance as it was given.
  EXPECT_EQ(dist, 1000);
  const float point[3] = {0, 0, -5};
  float height = 0;
  EXPECT_EQ(ModelGetCollisionHeight(model, point, 1, 0, &height), 0u);
  HandleClose(model);
}

TEST_F(MdlCollide, TheGeosetChangesOnlyWithItsTriangles) {
  HModel model = ModelWithLayers("geo.mdl", {Triangle()});
  const float point[3] = {0, 0, -5};
  HandleRec* geoset = nullptr;
  uint32_t checksum = 0, changed = 9;
  EXPECT_EQ(ModelGetCollisionGeoset(model, point, 1, 0, &geoset, &checksum, &changed), 1u);
  EXPECT_EQ(changed, 1u);
  ASSERT_NE(geoset, nullptr);
  EXPECT_EQ(IGrGeosetGetIndexCount(GrGeosetFromHandle(geoset)), 3u);
  // The checksum over the world-space corners (the model raised by z).
  auto expected = [](float z) {
    // The corners stand in index order 0, 2, 1, not in vertex order; the shift in the hash makes
    // the order count.
    const float corners[3][3] = {{-100, -100, z}, {0, 100, z}, {100, -100, z}};
    uint32_t h = 3;
    for (const auto& c : corners) {
      uint32_t b[3];
      // The hash takes the bit patterns of the floats, so even 0 and -0 would give different
      // checksums.
      memcpy(b, c, 12);
      h = (h << 4) ^ b[0] ^ b[1] ^ b[2];
    }
    return h;
  };
  EXPECT_EQ(checksum, expected(0));
  HandleRec* first = geoset;
  EXPECT_EQ(ModelGetCollisionGeoset(model, point, 1, 0, &geoset, &checksum, &changed), 0u);
  EXPECT_EQ(changed, 0u);
  EXPECT_EQ(geoset, first);
  // Beside the layer: no geoset, checksum 0, changed each time.
  const float beside[3] = {1000, 1000, -5};
  // The second pass starts with checksum 0 and a null geoset and must still report a change.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ModelGetCollisionGeoset(model, beside, 1, 0, &geoset, &checksum, &changed), 1u);
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(checksum, 0u);
  }
  // A moved model: its triangles are taken where it stands.
  const float raised[3] = {0, 0, -30};
  ModelSetPositionOnly(model, raised);
  // The triangle now stands at -30, above the point at -5, and is still found because the query
  // starts 12000 above the point.
  EXPECT_EQ(ModelGetCollisionGeoset(model, point, 1, 0, &geoset, &checksum, &changed), 1u);
  EXPECT_EQ(checksum, expected(-30));
  HandleCloseSafe(geoset);
  HandleClose(model);
}

TEST_F(MdlCollide, TheGeosetTakesAtMost21845Triangles) {
  MdlTestCollisionLayer big = Triangle();
  big.indices.clear();
  // All 22000 triangles share three vertices, so only the triangle limit can cut the geoset: 3 x
  // 21845 = 65535 indices, while one triangle more would need 65538.
  for (int i = 0; i < 22000; ++i) big.indices.insert(big.indices.end(), {0, 2, 1});
  HModel model = ModelWithLayers("big.mdl", {big});
  const float point[3] = {0, 0, -5};
  HandleRec* geoset = nullptr;
  uint32_t checksum = 0, changed = 0;
  TestLogCapture log;
  EXPECT_EQ(ModelGetCollisionGeoset(model, point, 1, 0, &geoset, &checksum, &changed), 1u);
  ASSERT_NE(geoset, nullptr);
  EXPECT_EQ(IGrGeosetGetIndexCount(GrGeosetFromHandle(geoset)), 3u * 21845);
  EXPECT_TRUE(log.Contains(u"Model: collision geoset cut to 21845 of 22000 triangles"));
  HandleClose(geoset);
  HandleClose(model);
}

}  // namespace
