// The debug views' collision geosets: hulls from plane sets (with the plane
// check and the plane cap) and path geosets from path points.
#include "engine/model/mdldebug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/testlib/mdltestlib.h"
#include "testing/logcapture.h"

namespace {

// The six planes of the cube of side 2 around the origin, of one kind.
MdlTestPlaneSet CubePlaneSet(uint32_t kind) {
  MdlTestPlaneSet cube;
  cube.kind = kind;
  // Each entry is {a, b, c, d} with an outward unit normal, and the face passes through −d · n:
  // {-1, 0, 0, -1} gives (-1, 0, 0). The inside is where n · p + d is not above 0, the reverse of
  // the side MdlDebugClipPolygon keeps for the plane it is given.
  cube.planes = {{1, 0, 0, -1}, {-1, 0, 0, -1}, {0, 1, 0, -1}, {0, -1, 0, -1}, {0, 0, 1, -1}, {0, 0, -1, -1}};
  return cube;
}

// A path point record as the shapes chunk holds it.
std::array<uint8_t, 16> ShapeBytes(const MdlCollisionRecord& r) {
  // The builders of the test library take path points as 16-byte arrays, while the path builder
  // takes MdlCollisionRecord; this carries one layout over to the other byte for byte.
  std::array<uint8_t, 16> a;
  memcpy(a.data(), r.bytes, 16);
  return a;
}

// Fixture for the geometry builders that need a device but no model. It owns the hull geosets of
// the last Hulls call in m_hulls, so a test may look at them until it calls Hulls again or ends.
class MdlDebug : public GrDeviceFixture {
 public:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    m_device = CreateValidated();
  }
  void TearDown() override {
    // The hull handles are closed before the base class tears down, so none of them outlives the
    // device set-up they were made under.
    for (auto& g : m_hulls) HandleClose(g.geoset);
    GrDeviceFixture::TearDown();
  }
  // The triangles of each hull geoset built from the sets.
  std::vector<uint32_t> Hulls(const std::vector<std::vector<MdlCollisionPlane>>& sets, uint32_t flag = 12) {
    // The sets are flattened the way the collision data holds them: one flag and one count per
    // hull, and the planes of the hulls one after another. Two cubes give counts {6, 6} and 12
    // planes, and only the counts tell where the second hull starts.
    TArray<uint32_t> flags, counts;
    TArray<MdlCollisionPlane> planes;
    for (const auto& set : sets) {
      flags.Add(flag);
      counts.Add(uint32_t(set.size()));
      for (const auto& p : set) planes.Add(p);
    }
    // MdlDebugBuildHulls appends to its output, so the geosets of an earlier call have to be
    // closed and removed first. Without this their triangles would be counted again in the result.
    for (auto& g : m_hulls) HandleClose(g.geoset);
    m_hulls.clear();
    MdlDebugBuildHulls(flags, counts, planes, u"hull.mdl", &m_hulls);
    std::vector<uint32_t> triangles;
    // A hull that gives no geoset has no entry here, so the result can be shorter than sets, and
    // its positions are those of the geosets rather than of the sets.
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
  // Each of the six squares is cut by its four neighbours to a face of four corners, which takes
  // two triangles: 6 × 2 = 12. The colour below is that of the default flag 12.
  EXPECT_EQ(Hulls({Cube()}), std::vector<uint32_t>{12});
  EXPECT_EQ(m_hulls[0].colour, 0x60CF6060u);
  // Every corner lies on the cube.
  GrGeosetData* d = GrGeosetFromHandle(m_hulls[0].geoset)->m_data;
  // The corners come from cutting squares of half-size 100000 down to a side of 2, so float
  // rounding is allowed for with a tolerance of 1e-3.
  for (uint32_t v = 0; v < d->activeVertexCount; ++v) {
    const Vec3& p = d->Position(v);
    for (float c : {p.x, p.y, p.z}) EXPECT_NEAR(std::fabs(c), 1.0f, 1e-3f);
  }
}

TEST_F(MdlDebug, PlanesThatEncloseNothingGiveNoTrianglesBeyondTheSquares) {
  // With no other plane to cut it, the starting square survives whole as two triangles, even
  // though a single plane encloses no volume.
  EXPECT_EQ(Hulls({{{{0, 0, 1}, 5}}}), std::vector<uint32_t>{2});  // one plane: its square
  // x < 1 and x > 2: nothing is left of either square.
  EXPECT_TRUE(Hulls({{{{1, 0, 0}, -1}, {{-1, 0, 0}, 2}}}).empty());
}

TEST_F(MdlDebug, APlaneNotHoldingItsOwnPointIsSkipped) {
  std::vector<MdlCollisionPlane> set = Cube();
  // The normal is only slightly too long, and the error of the check is |d| · | |n|² − 1 |, so it
  // grows with the distance. With d = 1 the same normal would be off by 0.004 and pass the limit
  // of 0.01; with d = 10000 it is off by 40 and fails.
  const float n = std::sqrt(1.004f / 3);
  set.push_back({{n, n, n}, 1e4f});  // |n|² = 1.004: n · p0 + d = −40
  // This plane and the next are refused for values that are not finite: a NaN in the normal here,
  // an infinite distance there.
  set.push_back({{NAN, 0, 0}, 0});
  set.push_back({{0, 0, 1}, INFINITY});
  // Index 6 is the first plane after the six of the cube, the one with the long normal.
  EXPECT_FALSE(MdlDebugPlaneUsable(set[6]));
  // The cube keeps its 12 triangles: an unusable plane is passed over alone and neither cuts the
  // other faces nor drops the hull.
  EXPECT_EQ(Hulls({set}), std::vector<uint32_t>{12});
}

TEST_F(MdlDebug, AHullOfMoreThan254PlanesIsLeftOutWithItsLine) {
  // The cap follows from c × (c + 3) vertices: 254 × 257 = 65278 stays below 65536, while 255 ×
  // 258 = 65790 does not. The 300 planes here have finite unit normals, spread over 299 × 0.02 =
  // 5.98 radians around the z axis, so the hull is left out for its count and not for bad planes.
  std::vector<MdlCollisionPlane> many(300);
  for (size_t i = 0; i < many.size(); ++i) {
    const float a = float(i) * 0.02f;
    many[i] = {{std::cos(a), std::sin(a), 0}, -10};
  }
  TestLogCapture log;
  // The cube stands between two oversized hulls on purpose. The builder has to step over the 300
  // planes of the first one, or the cube would be built from the wrong planes and would not give
  // 12 triangles.
  EXPECT_EQ(Hulls({many, Cube(), many}), std::vector<uint32_t>{12});
  EXPECT_TRUE(log.Contains(u"Model: collision hull of 300 planes in 'hull.mdl' left out"));
}

TEST_F(MdlDebug, HullColours) {
  // The colours are ARGB. Flag 0 gives an opaque black, while the other flags tested have an alpha
  // of 0x60 and so show as translucent.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0xFF000000}, {13, 0x6000FF00}, {14, 0x600000FF},
                                                 {12, 0x60CF6060}, {4, 0x60FFFF00}, {8, 0x6000FFFF}};
  for (auto [flags, colour] : cases) EXPECT_EQ(MdlDebugHullColour(flags), colour) << flags;
}

TEST_F(MdlDebug, ClipKeepsOnPlaneVerticesAndAddsCrossings) {
  std::vector<Vec3> poly{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  // At x = 0 the plane gives 1 and at x = 2 it gives −1, so both cut edges cross halfway, at x = 1
  // exactly. Two corners are kept and two crossings added, which makes four vertices again.
  const float plane[4] = {-1, 0, 0, 1};  // keeps x <= 1
  MdlDebugClipPolygon(&poly, plane);
  ASSERT_EQ(poly.size(), 4u);
  for (const Vec3& p : poly) EXPECT_LE(p.x, 1.0f);
  std::vector<Vec3> touching{{1, 0, 0}, {2, 0, 0}, {2, 2, 0}};
  // The three vertices give 0, 1 and 1. A value of 0 is not below −1e-8, so the first one counts
  // as kept and no crossing is added beside it.
  const float keepRight[4] = {1, 0, 0, -1};  // x >= 1: the vertex on the plane stays
  MdlDebugClipPolygon(&touching, keepRight);
  EXPECT_EQ(touching.size(), 3u);
  // This clips what the call before left, still the whole triangle. The values are now 0, −1 and
  // −1, and the result has to be empty rather than a lone point or a polygon without area.
  const float cutAll[4] = {-1, 0, 0, 1};  // x <= 1: only the on-plane vertex is not cut
  MdlDebugClipPolygon(&touching, cutAll);
  EXPECT_TRUE(touching.empty());
}

MdlCollisionRecord Point(uint16_t flags, uint8_t kind, Vec3 p) {
  // The zeroed record leaves byte 3, the reserved one, at 0. The fields are copied to their places
  // in the 16 bytes: flags at 0, kind at 2 and the three floats from 4 on.
  MdlCollisionRecord r{};
  memcpy(r.bytes, &flags, 2);
  r.bytes[2] = kind;
  memcpy(r.bytes + 4, &p, 12);
  return r;
}

TEST_F(MdlDebug, PathGeosetsFromPathPoints) {
  TArray<MdlCollisionRecord> shapes;
  // A point with the single flag takes no part in a pair: the point after it starts a pair of its
  // own.
  shapes.Add(Point(MDL_PATH_FLAG_SINGLE, 0, {0, 0, 0}));
  shapes.Add(Point(0, 0, {0, 0, 0}));  // a kind-0 pair taking both points
  shapes.Add(Point(MDL_PATH_FLAG_PAIR_END, 0, {100, 0, 0}));
  // A point without the pair-end flag both ends one pair and starts the next. So this chain gives
  // (0, 0)–(0, 50) and (0, 50)–(0, 90), and the last point, which has the flag, starts nothing.
  shapes.Add(Point(0, 3, {0, 0, 0}));  // a chain of kind 3: two pairs
  shapes.Add(Point(0, 3, {0, 50, 0}));
  shapes.Add(Point(MDL_PATH_FLAG_PAIR_END, 3, {0, 90, 0}));
  shapes.Add(Point(MDL_PATH_FLAG_LIST_END, 0, {5, 5, 5}));  // paired but ending the list: skipped
  shapes.Add(Point(0, 0, {7, 7, 7}));                       // paired but last: skipped
  // The array is left unset because the builder writes all five entries, with null for a kind that
  // has nothing to show.
  HandleRec* geosets[MDL_PATH_GEOSETS];
  MdlDebugBuildPaths(shapes, u"path.mdl", geosets);
  // In the order of the enum: one kind-0 wall, two other walls, one kind-0 strip, two other strips
  // and one square. A pair counts twice, once standing and once flat. Each quad is two triangles,
  // so 6 indices.
  const uint32_t quads[MDL_PATH_GEOSETS] = {1, 2, 1, 2, 1};
  for (int k = 0; k < MDL_PATH_GEOSETS; ++k) {
    ASSERT_NE(geosets[k], nullptr) << k;
    EXPECT_EQ(IGrGeosetGetIndexCount(GrGeosetFromHandle(geosets[k])), 6 * quads[k]) << k;
  }
  // The kind-0 wall reaches 100 down and 100 up; the strip is 20 wide.
  GrGeosetData* wall = GrGeosetFromHandle(geosets[MDL_PATH_VERTICAL0])->m_data;
  // Both points of the pair are at z = 0, so the upper and lower edges are at 100 and −100.
  EXPECT_EQ(wall->Position(0).z, 100.0f);
  EXPECT_EQ(wall->Position(2).z, -100.0f);
  GrGeosetData* strip = GrGeosetFromHandle(geosets[MDL_PATH_FLAT0])->m_data;
  // The pair runs along x, so the width of its strip shows in y, between vertices 0 and 3 of the
  // quad.
  EXPECT_NEAR(strip->Position(0).y - strip->Position(3).y, 20.0f, 1e-4f);
  // The geosets belong to the caller, which closes them; the array then holds closed handles until
  // the next call overwrites it.
  for (HandleRec* g : geosets) HandleClose(g);
  // Nothing at all gives no geosets.
  TArray<MdlCollisionRecord> none;
  // An empty list still has to write the entries. If it left them alone, the closed handles from
  // above would remain and the check for null would fail.
  MdlDebugBuildPaths(none, u"path.mdl", geosets);
  for (HandleRec* g : geosets) EXPECT_EQ(g, nullptr);
}

TEST_F(MdlDebug, APathPastTheVertexCapIsCutWithOneLine) {
  TArray<MdlCollisionRecord> shapes;
  // A square takes 4 vertices, so 16400 points would need 65600. The cap of 65536 is filled by
  // exactly 16384 squares, and the last 16 points are dropped.
  for (int i = 0; i < 16400; ++i) shapes.Add(Point(MDL_PATH_FLAG_SINGLE, 0, {float(i), 0, 0}));
  // The capture has to exist before the build call, since the log line is written during it.
  TestLogCapture log;
  HandleRec* geosets[MDL_PATH_GEOSETS];
  MdlDebugBuildPaths(shapes, u"path.mdl", geosets);
  ASSERT_NE(geosets[MDL_PATH_SINGLES], nullptr);
  EXPECT_EQ(IGrGeosetGetVertexCount(GrGeosetFromHandle(geosets[MDL_PATH_SINGLES])), 65536u);
  EXPECT_TRUE(log.Contains(u"Model: path view of 'path.mdl' cut at 65536 vertices"));
  // There are no pairs among the points, so the four wall and strip entries are null, and this
  // loop passes them to the close call as well.
  for (HandleRec* g : geosets) HandleCloseSafe(g);
}

}  // namespace

// Writes the seed corpus of mdl_collision_fuzz into $KRZ_SEED_DIR.
TEST(MdlCollisionFuzzSeeds, DISABLED_Write) {
  // The DISABLED_ prefix keeps this out of a normal run; it has to be asked for with the
  // GoogleTest switch for disabled tests. The directory must exist already, because fopen creates
  // files but not folders.
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  // Packs a path point of the given flags, kind, x and y. Its z and the reserved byte stay 0 from
  // the initialiser.
  auto point = [](uint16_t flags, uint8_t kind, float x, float y) {
    std::array<uint8_t, 16> r{};
    memcpy(r.data(), &flags, 2);
    r[2] = kind;
    memcpy(r.data() + 4, &x, 4);
    memcpy(r.data() + 8, &y, 4);
    return r;
  };
  const MdlTestPlaneSet cube = CubePlaneSet(1);
  MdlTestPlaneSet wedge;
  wedge.kind = 3;
  // Both normals have unit length (0.6² + 0.8² = 1), so the planes pass the usability check and
  // the seed reaches the clipping instead of being refused early.
  wedge.planes = {{0, 0, 1, 5}, {0.6f, 0.8f, 0, -3}};
  // The first seed has the planes chunk alone, with two hulls of different kinds and plane counts.
  // The second joins the shapes, cylinders, class flags and planes chunks. Its shapes hold a
  // single point, a closed pair, and a chain whose last point has no pair-end flag and no
  // successor.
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
    // Binary mode writes the bytes unchanged on every platform, and a seed of the same name from
    // an earlier run is replaced.
    FILE* file = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

// --- the model's debug switches


namespace {

const float kOrigin[3] = {0, 0, 0};

// Fixture for the switches on a whole model. Model() writes a model file, creates the model from
// it, makes sure that its geometry has a material and builds it again; a test then sets a mode or
// type and looks at the graphics models that result.
class MdlDebugModel : public MdlModelFixture {
 public:
  // A skeleton with bounding cylinder 0 of radius 20 from 0 up to -80.
  static MdlTestExpandedSkeleton CylinderSkeleton() {
    MdlTestExpandedSkeleton s = Skeleton();
    std::array<uint8_t, 16> cylinder{};
    // The record is 16 bytes, with the three floats from byte 4 on; the first four bytes stay 0.
    const float values[3] = {20, -80, 0};  // radius, top, bottom
    memcpy(cylinder.data() + 4, values, 12);
    s.cylinders = {cylinder};
    return s;
  }
  // A plain model file (which holds its collision chunks too) of n geosets.
  HModel Model(const std::string& name, unsigned geosets, std::vector<std::pair<uint32_t, MdlBytes>> more = {}) {
    // The further geosets are copies of the first one, so they differ only by index. A count below
    // what Geometry() already has removes nothing.
    MdlTestExpandedGeometry g = Geometry();
    while (g.geosets.size() < geosets) g.geosets.push_back(g.geosets[0]);
    return Model(name, g, CylinderSkeleton(), std::move(more));
  }
  HModel Model(const std::string& name, const MdlTestExpandedGeometry& g, const MdlTestExpandedSkeleton& s,
               std::vector<std::pair<uint32_t, MdlBytes>> more = {}) {
    return Model(name, Build(g), s, std::move(more));
  }
  HModel Model(const std::string& name, const MdlBytes& geometry, const MdlTestExpandedSkeleton& s,
               std::vector<std::pair<uint32_t, MdlBytes>> more = {}) {
    // The path is kept in m_path so that a test can create a second model of the same file, or
    // look up its data, after this returns.
    m_path = WriteFile(name, Image(geometry, Build(s), more));
    HModel model = ModelCreateBasic(m_path.c_str(), kOrigin);
    // One material (its texture never arrives), then the build again.
    CModel* m = Object(model);
    MdlMaterials& mtl = m->m_geom->m_materials;
    // The materials belong to the geometry, not to the model, so one that has a material already
    // is left as it is. The entry made here has one shader, and every layer array gets one element
    // to match; a push left out would make the arrays disagree in length.
    if (!mtl.layered.Count()) {
      MdlLayeredMtl d{};
      d.shaderCount = 1;
      mtl.layered.Push(d);
      mtl.layerBlit.Push(MDL_BLIT_NONE);
      mtl.layerFlags.Push(0);
      mtl.layerTexArray.Push(0);
      mtl.layerKey.Push(0);
      mtl.layerValue.Push(0);
      mtl.layerOp.Push(0);
      mtl.layerPath.Push(0);
    }
    // The first build ran before the material was added. Its parts are freed first, then the flag
    // is cleared, and only then is the model built again, so that the new build sees the material
    // and nothing of the old one is left behind.
    ModelFreeBuild(m);
    m->m_flags &= ~uint32_t(MODEL_FLAG_BUILT);
    ModelBuild(m);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_BUILT);
    return model;
  }
  static CGrModel* Gr(HandleRec* h) { return GrModelFromHandle(h); }
  std::u16string m_path;  // of the last model file written
};

TEST_F(MdlDebugModel, TheFlatViewColoursBySubmodelCount) {
  // The steps are 255 / 5 = 51. For 3, red and blue have fallen to 255 − 3 × 51 = 102 (0x66); for
  // 8, red has risen to (8 − 5) × 51 = 153 (0x99); 20 is past 15, so it is full red.
  EXPECT_EQ(MdlDebugSubmodelCountColour(3), 0xFF66FF66u);
  EXPECT_EQ(MdlDebugSubmodelCountColour(8), 0xFF99FF00u);
  EXPECT_EQ(MdlDebugSubmodelCountColour(20), 0xFFFF0000u);
  HModel model = Model("flat.mdl", 3);
  CModel* m = Object(model);
  ASSERT_NE(m->m_grModel, nullptr);
  ModelSetDebugMaterialMode(model, 2);
  EXPECT_EQ(m->m_debugMaterialMode, 2u);
  EXPECT_EQ(m->m_opaqueMtls->type, MDL_MTLSET_FLAT);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_EFFECT_COLOR);
  CGrModel* gr = Gr(m->m_grModel);
  ASSERT_EQ(gr->m_submodel.Count(), 3u);
  // Each submodel gets the same colour, that of the total count of 3, and not one by its own
  // index.
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(gr->m_submodel[i].color, 0xFF66FF66u);
  ModelSetDebugMaterialMode(model, 1);
  EXPECT_EQ(m->m_opaqueMtls->type, MDL_MTLSET_MIPVIEW);
  ModelSetDebugMaterialMode(model, 0);
  // Leaving the debug modes puts back a material set of the model's own key, not merely the
  // colours.
  EXPECT_EQ(m->m_opaqueMtls->type, int32_t(ModelEffectKey(m)));
  // An unknown mode has to leave the stored mode at the 0 set before, rather than store 3 or fall
  // back to another view.
  ModelSetDebugMaterialMode(model, 3);  // no such mode
  EXPECT_EQ(m->m_debugMaterialMode, 0u);
  HandleClose(model);
}

TEST_F(MdlDebugModel, HullAndPathEffectModelsComeFromTheCollisionChunks) {
  const MdlTestPlaneSet cube = CubePlaneSet(2);  // flag 14: blue
  // The records start zeroed, so both points of the pair lie at the origin. A pair without length
  // still gives its wall and its strip, as the counts for types 3 and 4 below show.
  MdlCollisionRecord single{}, pairA{}, pairB{};
  // Both flags used here fit the low byte of the 16-bit field, which comes first in the record, so
  // setting byte 0 is enough.
  single.bytes[0] = MDL_PATH_FLAG_SINGLE;
  pairB.bytes[0] = MDL_PATH_FLAG_PAIR_END;
  HModel model = Model("hull.mdl", 1,
                       {{MDL_CHUNK_PLANES, MdlTestBuildPlanes({cube})},
                        {MDL_CHUNK_SHAPES, MdlTestBuildShapes({ShapeBytes(single), ShapeBytes(pairA), ShapeBytes(pairB)})}});
  CModel* m = Object(model);
  ModelSetDebugEffectModel(model, 1);
  ASSERT_NE(m->m_grEffectModel, nullptr);
  CGrModel* hull = Gr(m->m_grEffectModel);
  ASSERT_EQ(hull->m_submodel.Count(), 1u);
  EXPECT_EQ(hull->m_submodel[0].color, 0x600000FFu);
  // The cube again: 12 triangles of 3 indices.
  EXPECT_EQ(IGrGeosetGetIndexCount(hull->m_submodel[0].geoset), 36u);
  // The new effect model has to get its transforms from the pose, so the switch marks the pose to
  // be worked out again.
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_POSE_DIRTY);
  // Type 3: the geoset, the two vertical path geosets (one kind-0 pair) and the hull.
  ModelSetDebugEffectModel(model, 3);
  // Each switch closes the effect model before it, so the handle is read from the model again
  // after every call; the pointer taken for type 1 must not be used from here on.
  ASSERT_NE(m->m_grEffectModel, nullptr);
  EXPECT_EQ(Gr(m->m_grEffectModel)->m_submodel.Count(), 3u);
  // Type 4: the flat strip and the single square.
  ModelSetDebugEffectModel(model, 4);
  ASSERT_NE(m->m_grEffectModel, nullptr);
  EXPECT_EQ(Gr(m->m_grEffectModel)->m_submodel.Count(), 2u);
  ModelSetDebugEffectModel(model, 0);
  EXPECT_EQ(m->m_grEffectModel, nullptr);
  HandleClose(model);
}

TEST_F(MdlDebugModel, TypeFiveDrawsNormalLinesAndSetsTheLineFlag) {
  HModel model = Model("normals.mdl", 1);
  CModel* m = Object(model);
  const MdlGeoset& geoset = m->m_geom->m_geosets[0];
  ASSERT_TRUE(geoset.fvf & 0x1);
  // A vertex has one line for its normal, or for the fixed direction when it has none, and one
  // more for each of the two format bits tested here.
  const unsigned vectors = 1 + !!(geoset.fvf & 0x10) + !!(geoset.fvf & 0x20);
  ModelSetDebugEffectModel(model, 5);
  ASSERT_NE(m->m_grEffectModel, nullptr);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_DEBUG_LINES);
  CGrModel* lines = Gr(m->m_grEffectModel);
  ASSERT_EQ(lines->m_submodel.Count(), 1u);
  // The geoset has 3 vertices. A line is two vertices and one triangle, whose third index has to
  // repeat one of the two; with a single vector per vertex that makes 6 vertices and 9 indices.
  EXPECT_EQ(IGrGeosetGetVertexCount(lines->m_submodel[0].geoset), 3 * 2 * vectors);
  EXPECT_EQ(IGrGeosetGetIndexCount(lines->m_submodel[0].geoset), 3 * 3 * vectors);
  // The line end sits 10 units along the vector (a fixed one without normals).
  GrGeosetData* d = lines->m_submodel[0].geoset->m_data;
  // The fallback matches the direction the view uses for a geoset without normals. Otherwise the
  // normal of the first vertex is read from the raw vertex bytes, at the offset its format gives.
  Vec3 dir{0, 0, -1};
  if (geoset.fvf & GR_FVF_NORMAL) memcpy(&dir, geoset.vertices.data() + GrFvfGetComponentOffset(geoset.fvf, GR_FVF_NORMAL), 12);
  EXPECT_NEAR(d->Position(1).z - d->Position(0).z, 10 * dir.z, 1e-4);
  ModelSetDebugEffectModel(model, 0);
  EXPECT_FALSE(m->m_flags & MODEL_FLAG_DEBUG_LINES);
  HandleClose(model);
}

// The world transform of the effect model's slot 0 is the identity.
void ExpectIdentitySlot0(CGrModel* model) {
  uint32_t count = 0;
  // The pointer returned covers count matrices of 3 rows and 4 columns. The identity has 1 where
  // row and column agree, so the fourth column has to be 0 as well: nothing is moved.
  const GrMatrix* t = model->GetSubmodelTransforms(0, &count);
  ASSERT_GE(count, 1u);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t->m[r][c], r == c ? 1.0f : 0.0f) << r << c;
}

// The bounds of a geoset's vertices: {min x, min y, min z, max x, max y, max z}.
std::array<float, 6> Bounds(const CGrGeoset* geoset) {
  // The bounds start inside out, so the first vertex sets both ends. A geoset without vertices
  // gives them back that way, and comparisons with finite bounds then fail.
  std::array<float, 6> b = {INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
  const GrGeosetData* d = geoset->m_data;
  for (uint32_t v = 0; v < d->activeVertexCount; ++v) {
    const Vec3& p = d->Position(v);
    const float c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      b[k] = std::min(b[k], c[k]);
      b[k + 3] = std::max(b[k + 3], c[k]);
    }
  }
  return b;
}

TEST_F(MdlDebugModel, TypeSevenCylinderHasThirtySegmentsAndAnIdentityTransform) {
  HModel model = Model("cyl30.mdl", 1);
  CModel* m = Object(model);
  const float there[3] = {500, 0, 0};
  // The model is moved away from the origin first. Otherwise an effect model placed by the model's
  // position could not be told from one that has the identity transform.
  ModelSetPositionOnly(model, there);
  ModelSetDebugEffectModel(model, 7);
  ASSERT_NE(m->m_grEffectModel, nullptr);
  CGrModel* cyl = Gr(m->m_grEffectModel);
  ASSERT_EQ(cyl->m_submodel.Count(), 1u);
  // Two fans of 30 triangles and two triangles per side.
  EXPECT_EQ(IGrGeosetGetIndexCount(cyl->m_submodel[0].geoset), 12u * 30);
  // The rim vertices at radius 20 around the origin.
  GrGeosetData* d = cyl->m_submodel[0].geoset->m_data;
  float maxX = 0;
  for (uint32_t v = 0; v < d->activeVertexCount; ++v) maxX = std::max(maxX, d->Position(v).x);
  // This also fixes where the rim starts. With a vertex on the x axis the largest x is 20; a rim
  // turned by half a segment (6°) would reach only 20 × cos 6° ≈ 19.89.
  EXPECT_NEAR(maxX, 20, 1e-3);
  ExpectIdentitySlot0(cyl);
  // The top four bits hold the tag and the rest comes from the file id, so the id is masked off
  // before comparing.
  EXPECT_EQ(cyl->m_debugTag & 0xF0000000u, MODEL_DEBUG_TAG_EFFECT);
  // Another type makes the effect model anew.
  ModelSetDebugEffectModel(model, 8);
  EXPECT_NE(m->m_grEffectModel, nullptr);
  HandleClose(model);
}

TEST(MdlDebugValues, BoneCountColoursAndSoundRanges) {
  // The counts 0 and 5 lie on either side of the valid 1 to 4 and have to fall back to white.
  const std::pair<uint32_t, uint32_t> colours[] = {
      {1, 0xFFFFFFFF}, {2, 0xFFFF0000}, {3, 0xFF00FF00}, {4, 0xFF0000FF}, {0, 0xFFFFFFFF}, {5, 0xFFFFFFFF}};
  for (auto [bones, colour] : colours) EXPECT_EQ(MdlDebugBoneCountColour(bones), colour) << bones;
  const std::pair<float, float> ranges[] = {
      {0, 1080}, {300, 300}, {-5, 1080}, {NAN, 1080}, {INFINITY, 1080}};
  for (auto [distance, range] : ranges) EXPECT_EQ(MdlDebugSoundRange(distance), range) << distance;
}

// A geoset of model format position, group and normal (28 bytes a vertex): a
// quad whose four vertices sit in groups 0..3 blending 1..4 transforms.
MdlTestGeoset GroupedQuad() {
  MdlTestGeoset g;
  g.fvf = MDL_FVF_POSITION | MDL_FVF_GROUP | MDL_FVF_NORMAL;
  g.vertexCount = 4;
  const float xy[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  // The loop counter doubles as the group word: its four bytes are copied in, so vertex v sits in
  // group v. The parts go in as position, group and normal, the order of the format, for 12 + 4 +
  // 12 = 28 bytes.
  for (uint32_t v = 0; v < 4; ++v) {
    const float position[3] = {xy[v][0], xy[v][1], 0}, normal[3] = {0, 0, -1};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(position);
    const uint8_t* n = reinterpret_cast<const uint8_t*>(normal);
    const uint8_t* group = reinterpret_cast<const uint8_t*>(&v);
    g.vertices.insert(g.vertices.end(), p, p + 12);
    g.vertices.insert(g.vertices.end(), group, group + 4);
    g.vertices.insert(g.vertices.end(), n, n + 12);
  }
  for (auto& list : g.indices) list = {0, 1, 2, 1, 3, 2};
  g.groupCounts = {1, 2, 3, 4};
  // The transform indices are stored group after group, so their number is the sum of the counts,
  // 1 + 2 + 3 + 4 = 10: {0}, {0, 1}, {0, 1, 2} and {0, 1, 2, 3}.
  g.groupTransforms = {0, 0, 1, 0, 1, 2, 0, 1, 2, 3};
  return g;
}

TEST_F(MdlDebugModel, TypeSixColoursEveryVertexByTheBoneCountOfItsGroup) {
  MdlTestExpandedGeometry g = Geometry();
  // The groups of the plain geoset are set while it still has index 0. The insertion below moves
  // it to index 1, where the loop expects two bones and so red for all of it.
  g.geosets[0].groupCounts = {2};  // no group word: every vertex in group 0, two bones
  g.geosets[0].groupTransforms = {0, 1};
  g.geosets.insert(g.geosets.begin(), GroupedQuad());
  HModel model = Model("groups.mdl", g, CylinderSkeleton());
  CModel* m = Object(model);
  ModelSetDebugEffectModel(model, 6);
  ASSERT_NE(m->m_grEffectModel, nullptr);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_DEBUG_LINES);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_POSE_DIRTY);
  CGrModel* effect = Gr(m->m_grEffectModel);
  ASSERT_EQ(effect->m_submodel.Count(), 2u);
  const uint32_t expected[4] = {0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (uint32_t k = 0; k < 2; ++k) {
    const GrGeosetData* d = effect->m_submodel[k].geoset->m_data;
    ASSERT_TRUE(d->vertexFvf & GR_FVF_DIFFUSE) << k;
    // The replacement may add a colour to the vertex and nothing else. Format, index count and
    // group count stay those of the source, so it can be drawn with the same group transforms.
    EXPECT_EQ(d->vertexFvf & ~uint32_t(GR_FVF_DIFFUSE), m->m_geom->m_geosets[k].fvf) << k;
    EXPECT_EQ(d->indexCount, m->m_geom->m_geosets[k].Indices(0).size()) << k;
    EXPECT_EQ(d->groupCount, m->m_geom->m_geosets[k].groupCount) << k;
    ASSERT_EQ(d->activeVertexCount, k ? 3u : 4u);
    std::set<uint32_t> seen;
    for (uint32_t v = 0; v < d->activeVertexCount; ++v) {
      const uint8_t* vertex = d->vertices + size_t(v) * d->stride;
      uint32_t group = 0, colour;
      // A geoset without a group word leaves group at 0. The check goes by the group a vertex
      // names rather than by its number, so it does not depend on the vertex order.
      if (d->vertexFvf & GR_FVF_GROUP) memcpy(&group, vertex + GrFvfGetComponentOffset(d->vertexFvf, GR_FVF_GROUP), 4);
      memcpy(&colour, vertex + GrFvfGetComponentOffset(d->vertexFvf, GR_FVF_DIFFUSE), 4);
      EXPECT_EQ(colour, k ? 0xFFFF0000u : expected[group & 0xFF]) << k << " " << v;
      seen.insert(colour);
    }
    // Four different colours prove that the quad really showed all four groups; without this the
    // loop would also pass if the vertices all named one group.
    EXPECT_EQ(seen.size(), k ? 1u : 4u);
  }
  // One material for both, drawing the vertex colour.
  EXPECT_EQ(effect->m_submodel[0].material, effect->m_submodel[1].material);
  GrMaterialRenderInfo info;
  GrMaterialGetRenderInfo(effect->m_submodel[0].material, &info);
  EXPECT_TRUE(info.shaderFlags & GR_SHADER_VERTEX_COLOR);
  ModelSetDebugEffectModel(model, 0);
  EXPECT_FALSE(m->m_flags & MODEL_FLAG_DEBUG_LINES);
  HandleClose(model);
}

// A lightning of material 0 on the skeleton's one action point.
void AddLightning(CModel* m) {
  // Clears bits 8 to 12 of the flags and writes 1 there, leaving the other bits of the bone alone.
  m->m_skel->m_bones[0].flags = (m->m_skel->m_bones[0].flags & ~0x1F00u) | (1u << 8);
  m->m_skel->m_actionPoints.assign(1, {});
  MdlTestAddLightning(m->m_geom, 0);
  // The lightning changes what the geometry needs, so the world slot count is worked out again
  // after it is added. The caller still has to rebuild the model for the lightning to get a
  // submodel.
  MdlGeometryUpdateWorldSlotCount(m->m_geom);
}

TEST_F(MdlDebugModel, TypesFiveAndSixLayOutTheModelsSubmodelsWithItsOtherParts) {
  MdlTestExpandedGeometry g = Geometry();
  g.geosets.push_back(g.geosets[0]);
  g.cloths.resize(1);
  g.cloths[0].words0 = {1};
  g.cloths[0].words1 = {0};
  g.cloths[0].vertexWords = {0};
  g.cloths[0].flags = 0x2;  // no second level
  HModel model = Model("mirror.mdl", MdlTestBuildOneMaterialGeometry(g), CylinderSkeleton(),
                       {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({u"tex.dds"})}});
  CModel* m = Object(model);
  AddLightning(m);
  // The model was built in Model() before the lightning existed, so it goes through the same three
  // steps as there: free, clear the flag, build.
  ModelFreeBuild(m);
  m->m_flags &= ~uint32_t(MODEL_FLAG_BUILT);
  ModelBuild(m);
  ASSERT_TRUE(m->m_flags & MODEL_FLAG_BUILT);
  ASSERT_EQ(m->m_cloths.size(), 1u);
  ASSERT_EQ(m->m_lightnings.size(), 1u);
  CGrModel* own = Gr(m->m_grModel);
  ASSERT_EQ(own->m_submodel.Count(), 4u);  // two geosets, the cloth, the lightning
  for (uint32_t type : {5u, 6u}) {
    ModelSetDebugEffectModel(model, type);
    ASSERT_NE(m->m_grEffectModel, nullptr) << type;
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_DEBUG_LINES) << type;
    CGrModel* effect = Gr(m->m_grEffectModel);
    ASSERT_EQ(effect->m_submodel.Count(), own->m_submodel.Count()) << type;
    // The replacement geosets are indexed like the model's own, so entry k stands in for submodel
    // k.
    const std::vector<HandleRec*>& lines = type == 5 ? m->m_geom->m_debugNormals : m->m_geom->m_debugGroups;
    for (uint32_t k = 0; k < 2; ++k) EXPECT_EQ(effect->m_submodel[k].geoset, GrGeosetFromHandle(lines[k])) << type;
    for (uint32_t k = 2; k < 4; ++k) {
      EXPECT_NE(effect->m_submodel[k].dynamicGeometry, nullptr) << type << k;
      // The cloth and the lightning share their dynamic geometry with the model instead of having
      // copies, so the effect model follows their movement.
      EXPECT_EQ(effect->m_submodel[k].dynamicGeometry, own->m_submodel[k].dynamicGeometry) << type << k;
      EXPECT_EQ(effect->m_submodel[k].material, own->m_submodel[k].material) << type << k;
    }
    // The pose and the visibility tracks drive both models by the same indices.
    GrModelSetSubmodelVisible(m->m_grEffectModel, 3, 0);
    EXPECT_EQ(effect->m_submodel[3].visible, 0u);
  }
  // A geoset without a replacement shows as the model draws it.
  HandleClose(m->m_geom->m_debugGroups[1]);
  m->m_geom->m_debugGroups[1] = nullptr;
  ModelSetDebugEffectModel(model, 6);
  ASSERT_NE(m->m_grEffectModel, nullptr);
  CGrModel* effect = Gr(m->m_grEffectModel);
  EXPECT_EQ(effect->m_submodel[1].geoset, own->m_submodel[1].geoset);
  EXPECT_EQ(effect->m_submodel[1].material, GrMaterialFromHandle(m->m_opaqueMtls->mtls[0]));
  // The gap affects its own submodel alone; geoset 0 still shows its coloured replacement.
  EXPECT_NE(effect->m_submodel[0].geoset, own->m_submodel[0].geoset);
  HandleClose(model);
}

TEST_F(MdlDebugModel, TypeNineIsATallCylinderOnlyWithLights) {
  HModel dark = Model("dark.mdl", 1);
  ModelSetDebugEffectModel(dark, 9);
  EXPECT_EQ(Object(dark)->m_grEffectModel, nullptr);
  // The type stays stored although it made nothing, so the absence of an effect model does not
  // mean that type 0 is set.
  EXPECT_EQ(Object(dark)->m_debugEffectModelType, 9u);
  HandleClose(dark);

  MdlTestExpandedGeometry g = Geometry();
  // One light of 28 zero bytes is enough, because the view depends on there being a light and not
  // on its values.
  g.lights = {MdlBytes(28, 0)};
  HModel model = Model("lit.mdl", g, CylinderSkeleton());
  CModel* m = Object(model);
  ASSERT_EQ(m->m_geom->m_lights.size(), 1u);
  const float there[3] = {0, 300, 0};
  ModelSetPositionOnly(model, there);
  ModelSetDebugEffectModel(model, 9);
  ASSERT_NE(m->m_grEffectModel, nullptr);
  CGrModel* cyl = Gr(m->m_grEffectModel);
  ASSERT_EQ(cyl->m_submodel.Count(), 1u);
  EXPECT_EQ(IGrGeosetGetIndexCount(cyl->m_submodel[0].geoset), 12u * 30);
  const std::array<float, 6> b = Bounds(cyl->m_submodel[0].geoset);
  // The radius comes from sines and cosines and gets a tolerance, while the heights are the
  // constant itself and are compared exactly. With 30 segments a vertex lies at −x as well as at
  // +x, since 15 of them make half a turn.
  EXPECT_NEAR(b[0], -100, 1e-3);
  EXPECT_NEAR(b[3], 100, 1e-3);
  EXPECT_EQ(b[2], -5000);
  EXPECT_EQ(b[5], 5000);
  ExpectIdentitySlot0(cyl);
  EXPECT_FALSE(m->m_flags & MODEL_FLAG_DEBUG_LINES);
  HandleClose(model);
}

TEST_F(MdlDebugModel, TypeTenShowsABoxAndARangeCylinderPerSoundEvent) {
  MdlTestExpandedSkeleton s = CylinderSkeleton();
  MdlTestSound near, far;
  near.offset[0] = 10;
  near.offset[1] = 20;
  near.offset[2] = 30;  // distance 0: the default range
  far.distance = 300;
  far.offset[0] = -7;
  s.sounds = {near, far};
  wchar sound[FILE_ID_MAX_PATH];
  // The sounds chunk holds file names, so a file id is turned into its path form first. Both
  // events use this one name.
  FileIdToPath(0x777, sound);
  HModel model = Model("sounds.mdl", Geometry(), s,
                       {{MDL_CHUNK_SOUNDS, MdlTestBuildStringList({std::u16string(sound)})}});
  CModel* m = Object(model);
  ASSERT_EQ(m->m_skel->m_soundBodies.size(), 2u);
  ModelSetDebugEffectModel(model, 10);
  ASSERT_NE(m->m_grEffectModel, nullptr);
  CGrModel* effect = Gr(m->m_grEffectModel);
  // The submodels alternate: box and range of the first event at 0 and 1, those of the second at 2
  // and 3.
  ASSERT_EQ(effect->m_submodel.Count(), 4u);
  const std::array<float, 6> box0 = Bounds(effect->m_submodel[0].geoset);
  // The offset (10, 20, 30) with 5 taken off and added on each axis.
  EXPECT_EQ(box0, (std::array<float, 6>{5, 15, 25, 15, 25, 35}));
  const std::array<float, 6> range0 = Bounds(effect->m_submodel[1].geoset);
  EXPECT_NEAR(range0[3], 10 + 1080, 1e-2);
  // The range serves as the radius and as the half-height of the cylinder: 30 − 1080 = −1050 and
  // 30 + 1080 = 1110 in z, around the event's own offset.
  EXPECT_EQ(range0[2], 30 - 1080);
  EXPECT_EQ(range0[5], 30 + 1080);
  EXPECT_EQ(IGrGeosetGetIndexCount(effect->m_submodel[1].geoset), 12u * 30);
  const std::array<float, 6> range1 = Bounds(effect->m_submodel[3].geoset);
  EXPECT_NEAR(range1[0], -7 - 300, 1e-2);
  EXPECT_EQ(range1[2], -300);
  EXPECT_EQ(range1[5], 300);
  // Boxes share one material, ranges another.
  EXPECT_EQ(effect->m_submodel[0].material, effect->m_submodel[2].material);
  EXPECT_EQ(effect->m_submodel[1].material, effect->m_submodel[3].material);
  EXPECT_NE(effect->m_submodel[0].material, effect->m_submodel[1].material);
  ExpectIdentitySlot0(effect);
  HandleClose(model);
  // No sound events, no effect model.
  HModel quiet = Model("quiet.mdl", 1);
  ModelSetDebugEffectModel(quiet, 10);
  EXPECT_EQ(Object(quiet)->m_grEffectModel, nullptr);
  HandleClose(quiet);
}

TEST_F(MdlDebugModel, DebugGeosetsAreKeptWithTheGeometryAndTheCollisionFileReadOnce) {
  const MdlTestPlaneSet cube = CubePlaneSet(2);
  MdlCollisionRecord pairA{}, pairB{};
  pairB.bytes[0] = MDL_PATH_FLAG_PAIR_END;
  HModel first = Model("kept.mdl", 1,
                       {{MDL_CHUNK_PLANES, MdlTestBuildPlanes({cube})},
                        {MDL_CHUNK_SHAPES, MdlTestBuildShapes({ShapeBytes(pairA), ShapeBytes(pairB)})}});
  CModel* m = Object(first);
  CModelGeometry* geom = m->m_geom;
  ModelSetDebugEffectModel(first, 3);
  // These handles are the reference for the rest of the test: a view that made its geosets anew
  // would show other pointers.
  ASSERT_EQ(geom->m_debugHulls.size(), 1u);
  HandleRec* hull = geom->m_debugHulls[0];
  HandleRec* wall = geom->m_debugPaths[MDL_PATH_VERTICAL0];
  ASSERT_NE(wall, nullptr);
  // The file now holds two hulls: a second read would show them.
  WriteFile("kept.mdl", Image(Build(Geometry()), Build(CylinderSkeleton()),
                              {{MDL_CHUNK_PLANES, MdlTestBuildPlanes({cube, cube})}}));
  ModelFreeBuild(m);
  m->m_flags &= ~uint32_t(MODEL_FLAG_BUILT);
  // The stored type 3 outlives the rebuild. With a second read of the file there would be two
  // hulls and so four submodels instead of three.
  ModelBuild(m);  // the build makes the effect model again
  ASSERT_NE(m->m_grEffectModel, nullptr);
  CGrModel* effect = Gr(m->m_grEffectModel);
  ASSERT_EQ(effect->m_submodel.Count(), 3u);  // the geoset, the kind-0 wall, the hull
  EXPECT_EQ(effect->m_submodel[1].geoset, GrGeosetFromHandle(wall));
  EXPECT_EQ(effect->m_submodel[2].geoset, GrGeosetFromHandle(hull));
  // A second model of the file shares the geometry and its geosets.
  HModel second = ModelCreateBasic(m_path.c_str(), kOrigin);
  CModel* m2 = Object(second);
  ASSERT_EQ(m2->m_geom, geom);
  ModelSetDebugEffectModel(second, 1);
  ASSERT_NE(m2->m_grEffectModel, nullptr);
  ASSERT_EQ(Gr(m2->m_grEffectModel)->m_submodel.Count(), 1u);
  EXPECT_EQ(Gr(m2->m_grEffectModel)->m_submodel[0].geoset, GrGeosetFromHandle(hull));
  // The second model added nothing to the list; it found the hull that the first one had made.
  EXPECT_EQ(geom->m_debugHulls, std::vector<HandleRec*>{hull});
  // Normal lines too.
  ModelSetDebugEffectModel(first, 5);
  ASSERT_EQ(geom->m_debugNormals.size(), 1u);
  HandleRec* lines = geom->m_debugNormals[0];
  ModelSetDebugEffectModel(second, 5);
  ASSERT_NE(m2->m_grEffectModel, nullptr);
  EXPECT_EQ(Gr(m2->m_grEffectModel)->m_submodel[0].geoset, GrGeosetFromHandle(lines));
  HandleClose(second);
  HandleClose(first);
  // Destroying the geometry closes them: a reference of the test's own is
  // then the last one.
  std::vector<CGrGeoset*> kept;
  // Both models are closed, but the geometry and its handles stay until unused data is destroyed.
  // The geosets therefore have to be looked up and referenced here, before that call.
  for (HandleRec* h : {hull, wall, lines}) {
    kept.push_back(GrGeosetFromHandle(h));
    kept.back()->AddRef();
  }
  ModelDataDestroyUnused();
  EXPECT_EQ(ModelDataFind(MODEL_DATA_GEOMETRY, m_path.c_str()), nullptr);
  for (CGrGeoset* g : kept) {
    // A count of 1 is the reference taken above, so the geometry has given up its own. The release
    // then ends the geoset.
    EXPECT_EQ(g->RefCount(), 1);
    g->Release();
  }
}

TEST_F(MdlDebugModel, TheMipViewLoadsEachTexturePathOncePerGeometry) {
  TestLogCapture log;
  // The texture file does not exist, so each attempt to load it writes a log line, and the number
  // of lines tells the number of attempts. The handle is still set, since a failure gives the
  // white texture.
  HModel first = Model("mip.mdl", 1, {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({u"missing.dds"})}});
  HModel second = ModelCreateBasic(m_path.c_str(), kOrigin);
  CModelGeometry* geom = Object(first)->m_geom;
  ASSERT_EQ(Object(second)->m_geom, geom);
  ModelSetDebugMaterialMode(first, 1);
  ASSERT_EQ(geom->m_mipTexs.size(), 1u);
  HandleRec* texture = geom->m_mipTexs[0];
  ASSERT_NE(texture, nullptr);
  ModelSetDebugMaterialMode(first, 0);
  ModelSetDebugMaterialMode(second, 1);
  // The view is left and entered again on both models, and the list keeps its one handle. That the
  // view is switched off does not drop the texture.
  ModelSetDebugMaterialMode(first, 1);
  EXPECT_EQ(geom->m_mipTexs, std::vector<HandleRec*>{texture});
  unsigned lines = 0;
  for (const std::u16string& message : log.Messages())
    lines += message.find(u"MdlTex: can't load texture") != std::u16string::npos;
  EXPECT_EQ(lines, 1u);
  HandleClose(second);
  HandleClose(first);
}

}  // namespace

namespace {

TEST(MdlTexRecolour, DxtLevelsGetRedGreenBlueWithTheBlockModeKept) {
  // 16 × 16 DXT1 with three levels: 16, 4 and 1 blocks; blocks alternate modes.
  const ImgDims dims{16, 16};
  std::vector<uint8_t> level[3] = {std::vector<uint8_t>(16 * 8), std::vector<uint8_t>(4 * 8),
                                   std::vector<uint8_t>(8)};
  for (auto& l : level)
    for (size_t b = 0; b < l.size() / 8; ++b) {
      // In DXT1 the order of the two colours picks the mode: the first above the second means four
      // colours, otherwise three and a transparent one. Even blocks start with 0x0100 < 0x1234 and
      // odd ones the other way round, so both modes are covered.
      const uint16_t c0 = b % 2 ? 0x1234 : 0x0100, c1 = b % 2 ? 0x0100 : 0x1234;
      memcpy(&l[8 * b], &c0, 2);
      memcpy(&l[8 * b + 2], &c1, 2);
      memset(&l[8 * b + 4], 0xA5, 4);
    }
  const std::vector<uint8_t> level0 = level[0];
  void* levels[3] = {level[0].data(), level[1].data(), level[2].data()};
  MdlTexRecolour(levels, GR_FORMAT_DXT1, dims, 3);
  EXPECT_EQ(level[0], level0);  // level 0 stays
  auto pair = [](const std::vector<uint8_t>& l, size_t b) {
    uint16_t c[2];
    memcpy(c, &l[8 * b], 4);
    return std::pair<uint16_t, uint16_t>(c[0], c[1]);
  };
  for (size_t b = 0; b < 4; ++b) {
    // In RGB565, 0xF800 is full red and 0xF000 one step darker. Two unequal values are needed
    // because the mode lies in their order: odd blocks keep the larger first, even blocks the
    // smaller.
    EXPECT_EQ(pair(level[1], b), b % 2 ? std::make_pair(uint16_t(0xF800), uint16_t(0xF000))
                                       : std::make_pair(uint16_t(0xF000), uint16_t(0xF800)));
    EXPECT_EQ(level[1][8 * b + 4], 0xA5);  // the indices stay
  }
  // Level 2 is 4 × 4, the 16 texels that are the least still recoloured. Its one block has index 0
  // and so keeps the smaller value first.
  EXPECT_EQ(pair(level[2], 0), std::make_pair(uint16_t(0x07D0), uint16_t(0x07E0)));
}

TEST(MdlTexRecolour, Dxt5BlocksTakeTheFirstOrderingAfterTheirAlpha) {
  // A DXT5 block is 16 bytes, with the alpha in the first 8 and the colours after it. The fill
  // makes both colours equal, 0x1111, which would mean the three-colour mode in DXT1; DXT5 has no
  // such mode, so the larger value goes first regardless.
  std::vector<uint8_t> l0(16 * 16), l1(4 * 16, 0x11);
  void* levels[2] = {l0.data(), l1.data()};
  MdlTexRecolour(levels, GR_FORMAT_DXT5, ImgDims{16, 16}, 2);
  for (size_t b = 0; b < 4; ++b) {
    uint16_t c[2];
    memcpy(c, &l1[16 * b + 8], 4);
    EXPECT_EQ(c[0], 0xF800);
    EXPECT_EQ(c[1], 0xF000);
    EXPECT_EQ(l1[16 * b], 0x11);  // the alpha part stays
  }
}

TEST_F(MdlDebugModel, MdlTexGivesTheWhiteTextureForAnImageOfOtherSides) {
  // 8 is a power of two but 12 is not, so the image loads and is then refused for its sides, which
  // is a different path from the missing file below.
  const std::vector<uint32_t> pixels(12 * 8, 0xFF00FF00);
  const void* levels[1] = {pixels.data()};
  const std::u16string image = TestWidePath(m_dir + "/odd.tga");
  ASSERT_TRUE(GrImageSaveFile(image.c_str(), levels, nullptr, GR_FORMAT_ARGB8888, ImgDims{12, 8}, 1));
  // No model file is written under this name: the path serves to find the texture beside it.
  const std::u16string model = TestWidePath(m_dir + "/m.mdl");
  TestLogCapture log;
  HandleRec* texture = MdlTex(model.c_str(), u"odd.tga");
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(log.Contains(u"MdlTex: Invalid texture dimensions for"));
  HandleClose(texture);
  texture = MdlTex(model.c_str(), u"missing.dds");
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(log.Contains(u"MdlTex: can't load texture"));
  // Each call returns a handle of its own, on failure too, so both have to be closed.
  HandleClose(texture);
}

}  // namespace
