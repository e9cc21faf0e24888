// The model build and model linking on the recording device: the skeleton and
// geometry check, the level-of-detail geosets, the components with their
// materials and colours, lights, ambient sounds (through a recording fake of
// the 3-D sound calls), the reserved transforms, the debug tag, the guarded
// permanent attachment, links with their options and opacity inheritance.
#include "engine/model/mdlbuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/gr/grcloth.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grlightning.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstreak.h"
#include "engine/model/mdlcomposite.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlmtlset.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdltex.h"
#include "engine/model/testlib/mdlsndfake.h"
#include "engine/sound/sound.h"

// ------------------------------------------------------------------ sound fake

namespace {
// The 3-D sound calls go to the recording fake (testlib/mdlsndfake.h).
using PlayedSound = MdlFakeSound;
// A reference to the fake's own list, so it follows every reset and every play without being
// fetched again. The list is shared by the whole test program, which is why the fixture and the
// sound test clear it before they count.
std::vector<MdlFakeSound>& s_played = MdlSndFakeSounds();
}  // namespace

namespace {

// Models in these tests start here unless a test moves them, so a nonzero coordinate in a result
// comes from the test's own change to m_position.
const float kOrigin[3] = {0, 0, 0};

// Records for the cross checks: a cloud emitter on action point `point` with
// valid parameters; a streak emitter on points a and b with valid periods; a
// lightning of material 0 with valid parameters and one source and target on
// point `point`.
std::array<uint32_t, 20> CloudEmitter(uint32_t point) {
  // The braces zero all twenty words, so whatever is not set below is a valid 0. The range cases
  // rely on this: raising one bound alone reverses its range against a partner that stayed 0.
  std::array<uint32_t, 20> e = {};
  e[MDL_EMITTER_WORD_ACTION_POINT] = point;
  e[MDL_EMITTER_WORD_PERIOD] = MdlTestBits(0.5f);
  e[18] = MdlTestBits(1.0f);
  e[19] = MdlTestBits(2.0f);
  return e;
}
// Words 3 and 4 are the two action points, words 17 and 18 the periods. The check treats the
// points differently: the first must be carried by a bone, the second need only exist in the
// skeleton. Emitters must also be listed in ascending order of the first.
std::array<uint32_t, 21> StreakEmitter(uint32_t a, uint32_t b) {
  std::array<uint32_t, 21> e = {};
  e[3] = a;
  e[4] = b;
  e[17] = MdlTestBits(1.0f);
  e[18] = MdlTestBits(0.5f);
  return e;
}
// Gives the only bone `carried` action points and the skeleton `points`.
void ActionPoints(CModelSkeleton* s, uint32_t carried, uint32_t points) {
  // Bits 8 to 12 of the bone flags count the action points the bone carries, so carried must stay
  // at 31 or less or it spills into bit 13. With carried 2 the field becomes 0x200. Passing more
  // points than carried leaves the last ones in the skeleton but on no bone, which is what the
  // mismatch cases need.
  s->m_bones[0].flags = (s->m_bones[0].flags & ~0x1F00u) | (carried << 8);
  s->m_actionPoints.assign(points, {});
}

// Builds in two steps: a model is created first, then its geometry gets materials in memory and
// the model is rebuilt. Tests that change the skeleton or geometry afterwards must rebuild again
// to see the effect, and must then fetch the graphics model anew.
class MdlBuildTest : public MdlBuiltModelFixture {
 protected:
  // The sounds recorded by an earlier test would still be in the shared list, so it is emptied
  // before the test body runs.
  void SetUp() override {
    MdlModelFixture::SetUp();
    MdlSndFakeReset();
  }
  // The models go first, while what the base fixture set up still exists; its own TearDown then
  // takes that away.
  void TearDown() override {
    CloseModels();
    MdlModelFixture::TearDown();
  }

  // A built model: a skeleton with action points of the keys, materials set
  // in memory.
  HModel Built(uint32_t id, std::vector<uint32_t> keys = {}, unsigned materials = 1,
               uint32_t flags = 0) {
    // Each key becomes one action point in the order given, and duplicate keys give separate
    // points. The materials can be set only after Create because they are written into the
    // geometry object the model holds, so it takes the Rebuild for the model to pick them up.
    MdlTestExpandedSkeleton s = Skeleton();
    for (uint32_t k : keys) s.actionPoints.push_back(MdlTestActionPoint(k));
    HModel model = Create(id, s, Geometry(), flags);
    SetMaterials(Object(model)->m_geom, materials);
    Rebuild(model);
    // An EXPECT, because a gtest ASSERT returns from the function without a value and cannot be
    // used in one that returns a handle.
    EXPECT_EQ(ModelIsLoaded(model), 1u);
    return model;
  }
  // The image of the geometry with one one-layer material of texture path 0
  // (a file-id name that never arrives), and the skeleton.
  static MdlBytes OneMaterialImage(MdlTestExpandedGeometry g, const MdlTestExpandedSkeleton& s) {
    // The geometry is taken by value, so the caller's copy stays as it was.
    MdlBytes geometry = MdlTestBuildOneMaterialGeometry(g);
    wchar texture[FILE_ID_MAX_PATH];
    FileIdToPath(0x900, texture);
    return Image(geometry, Build(s),
                 {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture)})}});
  }
  // The pointer belongs to the model's current build. A rebuild replaces m_grModel, so call this
  // again after each Rebuild instead of keeping the old result.
  static CGrModel* Gr(HModel model) { return GrModelFromHandle(Object(model)->m_grModel); }
};

// ------------------------------------------------------------------ build

TEST_F(MdlBuildTest, EqualIndexCountsGiveThreeHandlesOfOneGeoset) {
  // The one geoset has the same index count at each level, which is the case where the levels
  // share an object.
  HModel model = Built(0x600);
  const CModelGeometry* g = Object(model)->m_geom;
  // Three levels times one geoset gives three entries, so index 0, 1 and 2 are the same geoset at
  // level 1, 2 and 4.
  ASSERT_EQ(g->m_grGeosets.size(), 3u);
  // The handles must differ although the object is one: each entry is closed on its own, and a
  // repeated handle would be closed twice.
  EXPECT_NE(g->m_grGeosets[0], g->m_grGeosets[1]);
  EXPECT_EQ(GrGeosetFromHandle(g->m_grGeosets[0]), GrGeosetFromHandle(g->m_grGeosets[1]));
  EXPECT_EQ(GrGeosetFromHandle(g->m_grGeosets[0]), GrGeosetFromHandle(g->m_grGeosets[2]));
}

TEST_F(MdlBuildTest, ASkeletonWithoutSequencesDrawsThePlaceholderCylinder) {
  MdlTestExpandedSkeleton s = Skeleton();
  // The materials are still set below, so the missing sequences are the one reason left for the
  // placeholder.
  s.sequences.clear();
  HModel model = Create(0x607, s, Geometry());
  SetMaterials(Object(model)->m_geom, 1);
  Rebuild(model);
  EXPECT_EQ(ModelIsLoaded(model), 0u);
  CGrModel* gr = Gr(model);
  ASSERT_EQ(gr->m_submodel.Count(), 1u);
  const GrGeosetData* d = gr->m_submodel[0].geoset->m_data;
  ASSERT_EQ(d->vertexCount, 22u);
  // An upright cylinder of radius 36 round the z axis from -72 up to 0.
  float low = 1, high = -1000, radius = 0;
  // The start values lie outside the expected extent (low above 0, high far below -72), so the
  // first vertex replaces both. The radius is the largest distance from the z axis, which lets
  // vertices on the axis itself pass without effect.
  for (uint32_t v = 0; v < d->vertexCount; ++v) {
    float p[3];
    // The vertices are a byte buffer with a stride, so the position is copied out instead of being
    // read through a float pointer. It relies on the position being the first three floats of a
    // vertex.
    memcpy(p, d->vertices + size_t(v) * d->stride, sizeof(p));
    low = std::min(low, p[2]);
    high = std::max(high, p[2]);
    radius = std::max(radius, std::sqrt(p[0] * p[0] + p[1] * p[1]));
  }
  EXPECT_EQ(low, -72.0f);
  EXPECT_EQ(high, 0.0f);
  // The height is compared exactly, but the radius comes from a square root of rounded squares and
  // needs a tolerance.
  EXPECT_NEAR(radius, 36.0f, 1e-3f);
}

TEST_F(MdlBuildTest, TheLoaderStoresTheWorldSlotCount) {
  // Geoset transforms 0 and 6, a cloth on transform 9: ten slots.
  MdlTestExpandedGeometry g = Geometry();
  // One group that blends two transforms. Its highest transform 6 would need seven slots; the
  // cloth's 9 is higher and decides, so the count is 9 + 1 = 10.
  g.geosets[0].groupCounts = {2};
  g.geosets[0].groupTransforms = {0, 6};
  g.cloths.resize(1);
  g.cloths[0].words0 = {1};
  g.cloths[0].words1 = {9};
  g.cloths[0].vertexWords = {0};
  g.cloths[0].flags = 0x2;
  // Written as a file and loaded through ModelCreate, with no call to
  // MdlGeometryUpdateWorldSlotCount here, so the count that is read back is the loader's.
  WriteStream(0x608, MDL_STREAM_EXPANDED, OneMaterialImage(g, Skeleton()));
  HModel model = ModelCreate(IdPath(0x608).c_str(), kOrigin, 0, nullptr);
  // The handles in this list are closed by the fixture at the end of the test.
  m_handles.push_back(model);
  const CModelGeometry* geom = Object(model)->m_geom;
  ASSERT_EQ(geom->m_cloths.size(), 1u);
  EXPECT_EQ(MdlGeometryWorldSlotCount(geom), 10u);
}

TEST_F(MdlBuildTest, WorldSlotCountCoversEveryComponent) {
  // The expected count is the highest slot in use plus one. Transform 7 gives 8 and transform 11
  // gives 12, while a transform of -1 means the root slot, which lies at the group count: 4 + 1 =
  // 5. The first case shows that a group count of 4 alone does not raise the result above the
  // geoset's 1.
  struct Case {
    const char* name;
    std::function<void(CModelGeometry*)> edit;
    uint32_t slots;
  };
  // The loaded geometry: one geoset on transform 0, group count 4 set below.
  const std::vector<Case> cases = {
      {"geoset only", [](CModelGeometry*) {}, 1},
      {"cloud on transform 7", [](CModelGeometry* g) { g->m_clouds.push_back({0, 7}); }, 8},
      {"cloud on the root slot",
       [](CModelGeometry* g) { g->m_clouds.push_back({0, uint32_t(-1)}); }, 5},
      {"streak on transform 11",
       [](CModelGeometry* g) { g->m_streaks.push_back({0, 0, 11, 0}); }, 12},
      {"streak on the root slot",
       [](CModelGeometry* g) { g->m_streaks.push_back({0, 0, uint32_t(-1), 0}); }, 5},
      {"lightning at the group count",
       [](CModelGeometry* g) { g->m_lightnings.push_back(MdlLightning{}); }, 5},
  };
  HModel model = Create(0x609, Skeleton(), Geometry());
  CModelGeometry* g = Object(model)->m_geom;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one geometry, so what the previous case added has to go first; otherwise its
    // higher slot would hide the result of this one.
    g->m_clouds.clear();
    g->m_streaks.clear();
    g->m_lightnings.clear();
    g->m_groupCount = 4;
    c.edit(g);
    // The count is a stored value, not worked out on reading. Code that changes the components
    // must call this before anything relies on the count.
    MdlGeometryUpdateWorldSlotCount(g);
    EXPECT_EQ(MdlGeometryWorldSlotCount(g), c.slots);
  }
}

TEST_F(MdlBuildTest, ComponentsCarryTheOpaqueSetAndTheBaseColour) {
  MdlTestExpandedGeometry g = Geometry();
  // A copy of the first geoset that differs only in its material, so a submodel bound to the wrong
  // material of the set can be told from the right one.
  g.geosets.push_back(g.geosets[0]);
  g.geosets[1].material = 1;
  HModel model = Create(0x601, Skeleton(), g);
  SetMaterials(Object(model)->m_geom, 2);
  Rebuild(model);
  ASSERT_EQ(ModelIsLoaded(model), 1u);
  CModel* m = Object(model);
  CGrModel* gr = Gr(model);
  ASSERT_EQ(gr->m_submodel.Count(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    // Materials are looked up by the geoset's material number and geosets by their place in level
    // 1. Both equal i here because geoset 0 has material 0 and geoset 1 has material 1.
    EXPECT_EQ(gr->m_submodel[i].material, GrMaterialFromHandle(m->m_opaqueMtls->mtls[i]));
    EXPECT_EQ(gr->m_submodel[i].geoset, GrGeosetFromHandle(m->m_geom->m_grGeosets[i]));
    EXPECT_EQ(gr->m_submodel[i].color, 0xFF66667Fu);
  }
  // The translucent set is made in the build too, although the model is opaque, so a later fade
  // has only to rebind submodels.
  EXPECT_NE(m->m_translucentMtls, nullptr);
  // The file id fills the low bits and the tag the top ones: 0x601 becomes 0xF0000601.
  EXPECT_EQ(gr->m_debugTag, 0x601u | MODEL_DEBUG_TAG_FILE);
}

TEST_F(MdlBuildTest, ReservedTextureTransformsAndTheRootSlotAreStored) {
  HModel model = Built(0x602);
  CModel* m = Object(model);
  // The flags are set on a geometry that is already built, so it takes the Rebuild below to
  // reserve the slots and store the matrices.
  m->m_geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM |
                                MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
  Rebuild(model);
  uint32_t count = 0;
  const GrMatrix* t = Gr(model)->GetTextureTransforms(&count);
  // An ASSERT, since the lines below read two matrices from the returned pointer.
  ASSERT_GE(count, 2u);
  // Slot 0 the identity, slot 1 the projection (0.5 x + 0.5, -0.5 y + 0.5).
  constexpr size_t kFloats = sizeof(GrMatrix) / sizeof(float);
  // Read as plain floats so that the checks need no member names. Elements 0 and 5 are the first
  // two diagonal elements where four floats lie side by side.
  const float* id = reinterpret_cast<const float*>(&t[0]);
  const float* pr = reinterpret_cast<const float*>(&t[1]);
  std::vector<float> a(id, id + kFloats), b(pr, pr + kFloats);
  EXPECT_EQ(a[0], 1.0f);
  EXPECT_EQ(a[5], 1.0f);
  EXPECT_NE(a, b);
  // Looks for 0.5 and -0.5 anywhere in the matrix, which leaves open where the scale and the
  // offset are stored.
  bool hasHalf = false, hasMinusHalf = false;
  for (float v : b) {
    hasHalf |= v == 0.5f;
    hasMinusHalf |= v == -0.5f;
  }
  EXPECT_TRUE(hasHalf);
  EXPECT_TRUE(hasMinusHalf);
}

TEST_F(MdlBuildTest, ComponentsComeAsGeosetsCloudsClothsLightningsStreaks) {
  // A file with a geoset and a cloth, both of material 0 (one layer, path 0).
  MdlTestExpandedGeometry g = Geometry();
  g.cloths.resize(1);
  g.cloths[0].words0 = {1};
  g.cloths[0].words1 = {0};
  g.cloths[0].vertexWords = {0};
  g.cloths[0].flags = 0x2;  // no second level
  // Plain positions (the builder's fill pattern gives huge coordinates).
  g.geosets[0].vertices.assign(3 * MdlFvfGetVertexSize(g.geosets[0].fvf), 0);
  WriteStream(0x605, MDL_STREAM_EXPANDED, OneMaterialImage(g, Skeleton()));
  HModel model = ModelCreate(IdPath(0x605).c_str(), kOrigin, 0, nullptr);
  m_handles.push_back(model);
  CModel* m = Object(model);
  // Checked before the build results: if the loader had dropped the cloth, the submodel count
  // below would fail for a reason that is harder to see.
  ASSERT_EQ(m->m_geom->m_cloths.size(), 1u);
  ASSERT_EQ(ModelIsLoaded(model), 1u);
  ASSERT_EQ(m->m_cloths.size(), 1u);
  CGrModel* gr = Gr(model);
  ASSERT_EQ(gr->m_submodel.Count(), 2u);
  EXPECT_EQ(gr->m_submodel[0].geoset, GrGeosetFromHandle(m->m_geom->m_grGeosets[0]));
  // The cloth is not part of the geometry's geosets. It sits in the submodel as dynamic geometry,
  // and the comparison goes through void pointers because the two sides have different static
  // types.
  EXPECT_EQ(static_cast<const void*>(gr->m_submodel[1].dynamicGeometry),
            static_cast<const void*>(GrClothFromHandle(m->m_cloths[0])));
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_ANIMATED);
  for (uint32_t i = 0; i < 2; ++i)
    EXPECT_EQ(gr->m_submodel[i].material, GrMaterialFromHandle(m->m_opaqueMtls->mtls[0]));
  // With a cloud, a lightning and a streak added, all of material 0: five
  // submodels in the order geosets, clouds, cloths, lightnings, streaks.
  CModelGeometry* g2 = m->m_geom;
  // One point, carried by the bone: the cloud emitter and the streak emitter below both hang on
  // point 0 and would fail the check without it.
  ActionPoints(m->m_skel, 1, 1);
  std::array<uint32_t, 22> cloud = MdlTestCloud();
  cloud[20] = 1;
  g2->m_clouds = {cloud};
  // The count is kept beside the vector and has to be changed with it, as for the streaks below.
  g2->m_cloudCount = 1;
  g2->m_cloudEmitters = {CloudEmitter(0)};
  g2->m_emitterCloud = {0};
  g2->m_emitterIndex = {0};
  MdlTestAddLightning(g2, 0);
  // The second word is the material and the third the transform, so this streak uses material 0
  // and slot 0 like the other parts.
  g2->m_streaks = {{0, 0, 0, 0}};
  g2->m_streakCount = 1;
  g2->m_streakEmitters = {StreakEmitter(0, 0)};
  // The components were edited by hand after loading, so the stored slot count has to be brought
  // up to date before the build uses it.
  MdlGeometryUpdateWorldSlotCount(g2);
  Rebuild(model);
  ASSERT_EQ(ModelIsLoaded(model), 1u);
  // The rebuild made a new graphics model, and the pointer fetched before it must not be used any
  // more.
  gr = Gr(model);
  ASSERT_EQ(gr->m_submodel.Count(), 5u);
  // The sizes are asserted because the array below takes element 0 of each list.
  ASSERT_EQ(m->m_clouds.size(), 1u);
  ASSERT_EQ(m->m_lightnings.size(), 1u);
  ASSERT_EQ(m->m_streaks.size(), 1u);
  EXPECT_EQ(gr->m_submodel[0].geoset, GrGeosetFromHandle(g2->m_grGeosets[0]));
  // One array of base class pointers, in the order the build promises, so the four kinds can be
  // compared in a loop.
  const CGrDynamicGeometry* order[] = {GrCloudFromHandle(m->m_clouds[0]),
                                       GrClothFromHandle(m->m_cloths[0]),
                                       GrLightningFromHandle(m->m_lightnings[0]),
                                       GrStreakFromHandle(m->m_streaks[0])};
  // Submodel 0 is the geoset, so the dynamic parts start at 1.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(gr->m_submodel[i + 1].dynamicGeometry, order[i]) << i;
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(gr->m_submodel[i].material, GrMaterialFromHandle(m->m_opaqueMtls->mtls[0])) << i;
    EXPECT_EQ(gr->m_submodel[i].color, 0xFF66667Fu) << i;
  }
}

TEST_F(MdlBuildTest, BinaryConstantsBindToTheTracksOfTheirKind) {
  HModel model = Built(0x606);
  CModel* m = Object(model);
  // Key 7 is row 1 of the colour tracks, 2 of the vector, 3 of the byte and 4
  // of the scalar tracks.
  auto tracks = [](unsigned row) {
    // Fills the list with blocks of key 9 and then gives the last one key 7. A list of three is 9,
    // 9, 7, so key 7 is row 3 and the first row of key 9 is 1. The different lengths make the row
    // tell which list was searched.
    std::vector<MdlKeyBlock> t(row, MdlKeyBlock{9, 0, 0, 0});
    t.back().key = 7;
    return t;
  };
  m->m_skel->m_colourTracks = tracks(1);
  m->m_skel->m_vectorTracks = tracks(2);
  m->m_skel->m_byteTracks = tracks(3);
  m->m_skel->m_scalarTracks = tracks(4);
  struct Case {
    uint32_t flags, key, track;
  };
  // Tracks are counted from one, and 0 means that no track has the key. Flags 0x4 and 0x5 must
  // give the same row, as must 0x0 and 0x1. In the byte list two blocks have key 9, and row 1
  // shows that the first match wins.
  const Case cases[] = {
      {0x4, 7, 1}, {0x5, 7, 1},  // colour; bit 0x1 (follows the sequence) is not a kind bit
      {0x0, 7, 2}, {0x1, 7, 2},  // vector
      {0x6, 7, 3},               // byte
      {0x2, 7, 4},               // scalar
      {0x6, 9, 1}, {0x2, 8, 0},  // the first track of the key; a key without a track
  };
  MdlMaterials& mtls = m->m_geom->m_materials;
  // No case expects 99, so a constant the binding passed over shows up, also in the case whose
  // right answer is 0.
  for (const Case& c : cases) mtls.consts.Push(MdlBinaryConst{c.flags, c.key, 0, 99});
  // Built has already bound this geometry. With the mark still set, the rebuild would leave the
  // new constants as they are.
  m->m_geom->m_bound = false;
  Rebuild(model);
  ASSERT_EQ(ModelIsLoaded(model), 1u);
  // The constants were added in the order of the cases, so one index serves both. This needs the
  // geometry to start without constants of its own.
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mtls.consts[i].track, cases[i].track);
  }
}

TEST_F(MdlBuildTest, OmniLightsGetTheirDistancesDirectionalOnesNone) {
  HModel model = Built(0x603);
  CModel* m = Object(model);
  // The low byte of the first word is the type. The other words are the bit patterns of floats,
  // the last being the far distance for a light of type 0.
  auto light = [](uint8_t type, float d1, float d2) {
    std::array<uint32_t, 7> r = {};
    r[0] = type | 0xFF000000u;
    r[1] = MdlTestBits(1.0f);
    r[2] = MdlTestBits(d1);
    r[3] = MdlTestBits(d2);
    return r;
  };
  // Type 0 is an omni light and type 1 a directional one. The third light has a far distance of 0,
  // and the build gives it UNATTENUATING_NEAR_DIST as its far distance instead of 0.
  m->m_geom->m_lights = {light(0, 10, 20), light(1, 10, 20), light(0, 10, 0)};
  Rebuild(model);
  ASSERT_EQ(m->m_lights.size(), 3u);
  EXPECT_TRUE(GrLightFromHandle(m->m_lights[0])->IsOmni());
  EXPECT_EQ(GrLightFromHandle(m->m_lights[0])->GetFarDist(), 20.0f);
  // No distance is read here, since a directional light gets none from the build.
  EXPECT_FALSE(GrLightFromHandle(m->m_lights[1])->IsOmni());
  EXPECT_EQ(GrLightFromHandle(m->m_lights[2])->GetFarDist(), UNATTENUATING_NEAR_DIST);
}

TEST_F(MdlBuildTest, TrailingSoundRecordsPlayUnlessFlag4) {
  MdlTestExpandedSkeleton s = Skeleton();
  MdlTestSound inSequence;  // sequence 0: an event sound, not ambient
  MdlTestSound ambient;
  ambient.sequence = 1;
  ambient.distance = 2.5f;
  ambient.offset[0] = 3;
  ambient.offset[1] = 4;
  ambient.offset[2] = 5;
  // The ambient records stand after those that belong to a sequence. Using the same record twice
  // shows that equal sounds are played separately and not merged.
  s.sounds = {inSequence, ambient, ambient};
  wchar sound[FILE_ID_MAX_PATH];
  FileIdToPath(0x777, sound);
  std::vector<std::pair<uint32_t, MdlBytes>> names = {
      {MDL_CHUNK_SOUNDS, MdlTestBuildStringList({std::u16string(sound)})}};
  // The silent run comes first and ends in the continue; the second run makes the same model with
  // sounds on.
  for (uint32_t flags : {uint32_t(MODEL_CREATE_NO_SOUNDS), 0u}) {
    MdlSndFakeReset();
    HModel model = Create(0x604, s, Geometry(), flags, names);
    CModel* m = Object(model);
    m->m_soundParams = {{7, 8}};
    // Moved before the rebuild, so the position of the sound must include it: 100 + 3 = 103 in x,
    // while y and z are the offset alone.
    m->m_position[0] = 100;
    SetMaterials(m->m_geom, 1);
    // Create may already have played the sounds in its own build. Clearing the list here means
    // that what follows counts the rebuild alone.
    MdlSndFakeReset();
    Rebuild(model);
    if (flags) {
      EXPECT_TRUE(s_played.empty());
      EXPECT_FALSE(m->m_flags & MODEL_FLAG_AMBIENT_SOUNDS);
      continue;
    }
    // Three records but two sounds: the one that belongs to sequence 0 is left to the sequence.
    ASSERT_EQ(s_played.size(), 2u);
    for (const PlayedSound& p : s_played) {
      EXPECT_EQ(p.path, std::u16string(sound));
      // The number is written out instead of the constant, so a change of
      // MODEL_AMBIENT_SOUND_FLAGS does not pass unnoticed.
      EXPECT_EQ(p.flags, 0x811u);
      // Forward (0, 1, 0) and up (0, 0, -1): the offset as it is, moved.
      EXPECT_EQ(p.position, (std::array<float, 3>{103, 4, 5}));
      EXPECT_EQ(p.range, 2.5f);
      EXPECT_EQ(p.params, (std::vector<std::array<uint32_t, 2>>{{7, 8}}));
    }
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_AMBIENT_SOUNDS);
    EXPECT_EQ(m->m_ambientSounds.size(), 2u);
  }
}

TEST_F(MdlBuildTest, EachMismatchGivesThePlaceholderAndOneLine) {
  using Edit = std::function<void(CModelSkeleton*, CModelGeometry*)>;
  // A case is an edit that breaks one rule on a model that was valid before, with the exact reason
  // the check must give. Where a rule needs supporting data, the edit adds valid data first, so
  // that no earlier rule reports instead.
  struct Case {
    const char* name;
    const char* reason;  // null: the model builds
    Edit edit;
  };
  // To add a rule to the check, add a case here that breaks it and extend the last case so that it
  // meets the new limit exactly.
  const std::vector<Case> cases = {
      {"light bone without a light", "more light bones than lights",
       [](CModelSkeleton* s, CModelGeometry*) { s->m_bones[0].flags |= 0x4000000; }},
      {"cloud emitter on a point no bone carries", "emitter on an action point no bone carries",
       [](CModelSkeleton* s, CModelGeometry* g) {
         // The skeleton has points 0 and 1 but its bone carries point 0 alone, so an emitter on
         // point 1 names a point that exists and still fails.
         ActionPoints(s, 1, 2);
         g->m_cloudEmitters = {CloudEmitter(1)};
       }},
      {"geoset material beyond the counts", "geoset material",
       [](CModelSkeleton*, CModelGeometry* g) { g->m_geosets[0].material = 5; }},
      {"lightning material beyond the counts", "lightning material",
       [](CModelSkeleton* s, CModelGeometry* g) {
         // No bone carries the point, and that is enough for a lightning: its ends need a point
         // the skeleton has, not one a bone carries. The material is then the only thing wrong.
         ActionPoints(s, 0, 1);
         MdlTestAddLightning(g, 0);
         g->m_lightnings[0].words[1] = 1;
       }},
      {"streak material beyond the counts", "streak material",
       [](CModelSkeleton*, CModelGeometry* g) { g->m_streaks = {{0, 1, 0, 0}}; }},
      {"composited file skeleton", "composited skeleton",
       [](CModelSkeleton* s, CModelGeometry*) { s->m_fileFlags |= 1; }},
      {"animated generated layer without its animation", "layer animation missing",
       [](CModelSkeleton*, CModelGeometry* g) {
         // Three settings are needed together: no texture array, the animation flag, and a key
         // that no animation has. The last one makes the check fail.
         g->m_materials.layerTexArray[0] = -1;
         g->m_materials.layerFlags[0] |= 0x800;
         g->m_materials.layerKey[0] = 99;
       }},
      {"binary value needing the identity slot", "reserved transform slot missing",
       [](CModelSkeleton*, CModelGeometry* g) {
         // The geometry does not have the flag that reserves the identity slot. The next case
         // differs in the first field alone and asks for the projection slot.
         g->m_materials.values.Push(MdlBinaryValue{0, 0, 5});
       }},
      {"binary value needing the projection slot", "reserved transform slot missing",
       [](CModelSkeleton*, CModelGeometry* g) {
         g->m_materials.values.Push(MdlBinaryValue{1, 0, 5});
       }},
      // Streak emitters: the first point carried by a bone, the second one
      // of the skeleton, in ascending order of the first.
      {"streak emitter on a point no bone carries",
       "streak emitter on an action point no bone carries",
       [](CModelSkeleton* s, CModelGeometry* g) {
         ActionPoints(s, 1, 2);
         g->m_streakEmitters = {StreakEmitter(1, 0)};
       }},
      {"streak emitter's second point beyond the skeleton's", "streak emitter's second action point",
       [](CModelSkeleton* s, CModelGeometry* g) {
         // The first point is valid and the second is 2, one beyond the skeleton's last point 1.
         ActionPoints(s, 1, 2);
         g->m_streakEmitters = {StreakEmitter(0, 2)};
       }},
      {"streak emitters not sorted by their first point", "streak emitters out of order",
       [](CModelSkeleton* s, CModelGeometry* g) {
         // Both points are carried, so the order 1, 0 is the only fault.
         ActionPoints(s, 2, 2);
         g->m_streakEmitters = {StreakEmitter(1, 0), StreakEmitter(0, 0)};
       }},
      {"lightning source on a point the skeleton lacks", "lightning source action point",
       [](CModelSkeleton* s, CModelGeometry* g) {
         ActionPoints(s, 0, 1);
         MdlTestAddLightning(g, 0);
         // Word 5 of a source is its action point; for a target it is word 3. The skeleton has
         // point 0 alone, so 1 is the first value out of range.
         g->m_lightningSources[0][5] = 1;
       }},
      {"lightning target on a point the skeleton lacks", "lightning target action point",
       [](CModelSkeleton* s, CModelGeometry* g) {
         ActionPoints(s, 0, 1);
         MdlTestAddLightning(g, 0);
         g->m_lightningTargets[0][3] = 1;
       }},
      {"visibility object on a point the skeleton lacks", "visibility object action point",
       [](CModelSkeleton* s, CModelGeometry* g) {
         ActionPoints(s, 0, 1);
         // The first object is on the valid point 0 and the second on point 1, so the check has to
         // look beyond the first entry of a list.
         g->m_visLists = {{{3, 0}, {3, 1}}};
       }},
      // Effect parameters the graphics objects assert.
      {"emitter period 0", "emitter period or mass",
       [](CModelSkeleton* s, CModelGeometry* g) {
         ActionPoints(s, 1, 1);
         g->m_cloudEmitters = {CloudEmitter(0)};
         g->m_cloudEmitters[0][MDL_EMITTER_WORD_PERIOD] = 0;
       }},
      {"emitter range reversed", "emitter range",
       [](CModelSkeleton* s, CModelGeometry* g) {
         ActionPoints(s, 1, 1);
         g->m_cloudEmitters = {CloudEmitter(0)};
         // The other bound is still 0 from CloudEmitter, so 2.0 turns the range round.
         g->m_cloudEmitters[0][7] = MdlTestBits(2.0f);
       }},
      {"lightning without segments", "lightning segments",
       [](CModelSkeleton* s, CModelGeometry* g) {
         ActionPoints(s, 0, 1);
         MdlTestAddLightning(g, 0);
         g->m_lightnings[0].words[5] = 0;
       }},
      {"lightning source range reversed", "lightning source range",
       [](CModelSkeleton* s, CModelGeometry* g) {
         ActionPoints(s, 0, 1);
         MdlTestAddLightning(g, 0);
         // Here too the partner of the raised bound stays lower, which reverses the range.
         g->m_lightningSources[0][2] = MdlTestBits(1.0f);
       }},
      {"streak emitter life 0", "streak emitter periods",
       [](CModelSkeleton* s, CModelGeometry* g) {
         ActionPoints(s, 1, 1);
         g->m_streakEmitters = {StreakEmitter(0, 0)};
         g->m_streakEmitters[0][17] = 0;
       }},
      // Every new limit met exactly: sorted streak emitters on the last
      // carried point, lightning ends and a visibility object on the last
      // point of the skeleton.
      {"every action point at its limit", nullptr,
       [](CModelSkeleton* s, CModelGeometry* g) {
         // Two carried points of three. The emitters' first points stop at 1, the last carried
         // one, while second points, lightning ends and the visibility object may use 2.
         ActionPoints(s, 2, 3);
         g->m_cloudEmitters = {CloudEmitter(1)};
         // First points 0, 1, 1: equal neighbours count as sorted, so the order need not be
         // strict.
         g->m_streakEmitters = {StreakEmitter(0, 2), StreakEmitter(1, 2), StreakEmitter(1, 0)};
         MdlTestAddLightning(g, 2);
         g->m_visLists = {{{3, 2}}};
       }},
  };
  // Each case takes a new file id, because the edits change the loaded skeleton and geometry and
  // must not reach the next case through a shared name.
  uint32_t id = 0x610;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HModel model = Built(id++);
    CModel* m = Object(model);
    c.edit(m->m_skel, m->m_geom);
    const char* reason = nullptr;
    // The check is called directly first, which gives the exact reason; the rebuild below then
    // shows what the model does with a refusal.
    EXPECT_EQ(MdlBuildCheck(m->m_skel, m->m_geom, true, &reason), c.reason == nullptr);
    if (!c.reason) continue;
    EXPECT_STREQ(reason ? reason : "", c.reason);
    TestLogCapture log;
    // The limit is 10000 ms and the case before has just logged, so without this step the line
    // would be held back and the count would be 0.
    TimeAdvance(10001);  // the line is logged once per 10 s
    Rebuild(model);
    EXPECT_EQ(ModelIsLoaded(model), 0u);
    // A refused model still has something to draw: it counts as not loaded but holds the
    // placeholder.
    ASSERT_NE(m->m_grModel, nullptr);
    EXPECT_EQ(Gr(model)->m_submodel.Count(), 1u);  // the cylinder
    unsigned lines = 0;
    for (const std::u16string& line : log.Messages())
      lines += line.find(u"skeleton and geometry do not match") != std::u16string::npos;
    // Exactly one line, so neither silence nor a repeated message passes.
    EXPECT_EQ(lines, 1u);
  }
}

TEST_F(MdlBuildTest, ClothMismatchesGiveThePlaceholder) {
  // A cloth on transform 0 with one collider on world slot `slot`: the model
  // has one slot (the geoset's and the cloth's transform 0).
  auto make = [this](uint32_t id, uint32_t slot) {
    MdlTestExpandedGeometry g = Geometry();
    g.cloths.resize(1);
    g.cloths[0].words0 = {1};
    g.cloths[0].words1 = {0};
    g.cloths[0].vertexWords = {0};
    g.cloths[0].flags = 0x2;
    // One collider record of zeros, with the world slot written at byte 4. The copy by memcpy
    // avoids any demand on the alignment of the byte buffer.
    g.cloths[0].colliders.assign(MDL_CLOTH_COLLIDER_BYTES, 0);
    memcpy(g.cloths[0].colliders.data() + 4, &slot, 4);
    WriteStream(id, MDL_STREAM_EXPANDED, OneMaterialImage(g, Skeleton()));
    HModel model = ModelCreate(IdPath(id).c_str(), kOrigin, 0, nullptr);
    m_handles.push_back(model);
    EXPECT_EQ(Object(model)->m_geom->m_cloths.size(), 1u);
    return model;
  };
  const char* reason = nullptr;
  // Slot 0 is the last valid slot of a model that has one, and slot 1 below is the first one
  // beyond it.
  HModel fits = make(0x640, 0);
  EXPECT_EQ(ModelIsLoaded(fits), 1u);
  HModel beyond = make(0x641, 1);
  EXPECT_EQ(ModelIsLoaded(beyond), 0u);
  EXPECT_FALSE(MdlBuildCheck(Object(beyond)->m_skel, Object(beyond)->m_geom, true, &reason));
  EXPECT_STREQ(reason, "cloth collider slot");
  // A cloth material beyond the counts (the loader refuses it in a file).
  CModelGeometry* g = Object(fits)->m_geom;
  const uint32_t material = 1;
  // The cloth's offset counts bytes, hence the cast before it is added. The model has one
  // material, number 0, so 1 is out of range.
  memcpy(reinterpret_cast<uint8_t*>(g->m_clothWords.data()) + g->m_cloths[0].offset +
             MDL_CLOTH_OFS_MATERIAL,
         &material, 4);
  EXPECT_FALSE(MdlBuildCheck(Object(fits)->m_skel, g, true, &reason));
  EXPECT_STREQ(reason, "cloth material");
  TestLogCapture log;
  // The model with the bad collider logged the same line when it was created, so the limit has to
  // run out before the line can appear again.
  TimeAdvance(10001);
  Rebuild(fits);
  EXPECT_EQ(ModelIsLoaded(fits), 0u);
  EXPECT_TRUE(log.Contains(u"skeleton and geometry do not match"));
}

TEST_F(MdlBuildTest, CloudsWithoutKeysBuildWithoutRamps) {
  HModel model = Built(0x620);
  CModel* m = Object(model);
  CModelGeometry* g = m->m_geom;
  std::array<uint32_t, 22> cloud = MdlTestCloud();
  cloud[20] = 1;
  g->m_clouds = {cloud};
  g->m_cloudCount = 1;
  std::array<uint32_t, 20> emitter = {};
  // The emitter's action point stays 0 from the initialisation. It is the point that the bone
  // flags below are made to carry.
  emitter[MDL_EMITTER_WORD_PERIOD] = MdlTestBits(0.5f);
  emitter[18] = MdlTestBits(1.0f);
  emitter[19] = MdlTestBits(2.0f);
  g->m_cloudEmitters = {emitter};
  g->m_emitterCloud = {0};
  g->m_emitterIndex = {0};
  // An emitter hangs on an action point a bone carries.
  m->m_skel->m_bones[0].flags |= 1 << 8;
  // The colour row names an empty track; the scale key an empty block.
  m->m_skel->m_colourTracks.push_back(MdlKeyBlock{5, 0, 0, 0});
  // Key 6 is what the cloud's word 3 names further down, as key 5 is named by the material's
  // texAnimKey. Both lookups succeed and find a block without keys, which is a different case from
  // a key that is not found.
  m->m_skel->m_cloudScales.push_back(MdlKeyBlock{6, 0, 0, 0});
  g->m_materials.layered[0].texAnimKey = 5;
  g->m_materials.layered[0].flags2 |= 1;
  // The material's key was changed after the first build had bound the geometry, so the binding
  // has to run again.
  g->m_bound = false;
  cloud[3] = 6;
  cloud[1] = uint32_t(-1);  // the root slot, stored as the identity
  // The vector holds a copy made before words 1 and 3 were changed, so the record is stored a
  // second time.
  g->m_clouds = {cloud};
  g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_ROOT_GROUP;
  Rebuild(model);
  ASSERT_EQ(ModelIsLoaded(model), 1u);
  ASSERT_EQ(m->m_clouds.size(), 1u);
  EXPECT_EQ(Gr(model)->m_submodel.Count(), 2u);
  // The root slot comes after the groups, at the index of the group count. A first element of 1
  // fits the identity; a slot left at zero would fail.
  const GrMatrix* root = IGrModelGetWorldTransform(Gr(model), g->m_groupCount);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(reinterpret_cast<const float*>(root)[0], 1.0f);
}

TEST_F(MdlBuildTest, PermanentAttachmentsThatLoopAreSkipped) {
  // 0x630 attaches itself; 0x631 and 0x632 attach each other.
  auto write = [this](uint32_t id, uint32_t target) {
    // The link id of the skeleton and the key of its action point are both 0x55, so a file of this
    // kind can be the parent and the child of an attachment.
    MdlTestExpandedSkeleton s = Skeleton();
    s.linkId = 0x55;
    s.actionPoints.push_back(MdlTestActionPoint(0x55));
    MdlTestAttachment a;
    // The largest signed 32-bit value makes the attachment a permanent one, which is linked during
    // the build and not at a moment of a sequence.
    a.time = 0x7FFFFFFF;
    s.attachments = {a};
    MdlTestExpandedGeometry g = Geometry();
    // Without materials the first load stops before the attachments, which gives the loop below a
    // chance to prepare the files one by one.
    g.materials.layered = 0;
    WriteStream(id, MDL_STREAM_EXPANDED,
                Image(Build(g), Build(s),
                      {{MDL_CHUNK_ATTACHMENTS, MdlTestBuildStringList({IdPath(target)})}}));
  };
  write(0x630, 0x630);
  write(0x631, 0x632);
  write(0x632, 0x631);
  // Load each file once and give its cached geometry a material, so the
  // next creation builds and reaches the attachment.
  for (uint32_t id : {0x630u, 0x631u, 0x632u}) {
    // The handle is closed again, but the geometry stays in the data cache with its material, and
    // the next ModelCreate of the same path finds it there.
    HModel first = ModelCreate(IdPath(id).c_str(), kOrigin, 0, nullptr);
    SetMaterials(Object(first)->m_geom, 1);
    HandleClose(first);
  }
  struct Case {
    uint32_t id;
    unsigned children;  // models linked below the created one
  };
  // 0x630 skips itself at once and has no child. 0x631 builds 0x632 as its child, and that one
  // skips 0x631, so one model is linked and one line logged.
  for (const Case& c : {Case{0x630, 0}, Case{0x631, 1}}) {
    SCOPED_TRACE(c.id);
    TestLogCapture log;
    HModel model = ModelCreate(IdPath(c.id).c_str(), kOrigin, 0, nullptr);
    EXPECT_EQ(ModelIsLoaded(model), 1u);
    unsigned skips = 0;
    for (const std::u16string& line : log.Messages())
      skips += line.find(u"permanent attachment") != std::u16string::npos;
    EXPECT_EQ(skips, 1u);
    // Each file built once: 0x631 holds 0x632, which skipped 0x631 again.
    CModel* m = Object(model);
    EXPECT_EQ(m->m_linkCount, c.children);
    if (c.children) {
      // The child must be looked at as well: a guard that let one more round through would show as
      // a link below it.
      CModel* child = m->m_actionPoints[0].children[0];
      EXPECT_EQ(child->m_linkCount, 0u);
    }
    HandleClose(model);
  }
}

// ------------------------------------------------------------------ linking

TEST_F(MdlBuildTest, LinkHoldsTheChildAndUnlinkLetsItGo) {
  HModel parent = Built(0x640, {0x10});
  HModel child = Built(0x641);
  CModel* p = Object(parent);
  CModel* c = Object(child);
  ModelLink(parent, 0x10, child, 0);
  EXPECT_EQ(p->m_linkCount, 1u);
  // One reference is the handle's and one the link's.
  EXPECT_EQ(c->RefCount(), 2);
  EXPECT_TRUE(c->m_flags & MODEL_FLAG_LINKED);
  EXPECT_TRUE(c->m_flags & MODEL_FLAG_INHERIT_OPACITY);
  EXPECT_TRUE(c->m_flags & MODEL_FLAG_FOLLOW_SEQUENCE);
  EXPECT_EQ(c->m_main.playFlags, 2u);
  // The child's own record of the parent's sequence id.
  EXPECT_EQ(c->m_main.sequence, &c->m_skel->m_sequences[0]);
  EXPECT_EQ(c->m_main.sequence->id, p->m_main.sequence->id);
  // Closing the child's handle keeps it alive (and drawn) while linked.
  m_handles.pop_back();
  const unsigned live = ModelGetLiveCount();
  HandleClose(child);
  EXPECT_EQ(ModelGetLiveCount(), live);
  EXPECT_EQ(c->RefCount(), 1);
  EXPECT_NE(c->m_grModel, nullptr);
  // This drops the last reference and the child is destroyed, so c must not be touched afterwards;
  // the live count tells the result.
  ModelUnlinkChild(p, 0x10, c);
  EXPECT_EQ(ModelGetLiveCount(), live - 1);
  EXPECT_EQ(p->m_linkCount, 0u);
}

TEST_F(MdlBuildTest, RefusedLinksChangeNothing) {
  HModel a = Built(0x650, {0x10, 0x20});
  HModel b = Built(0x651, {0x10});
  HModel child = Built(0x652);
  ModelLink(a, 0x10, child, 0);
  {
    TestLogCapture log;
    ModelLink(b, 0x10, child, 0);
    EXPECT_TRUE(log.Contains(u"ModelLink(): Trying to link model that is already linked"));
    EXPECT_EQ(Object(b)->m_linkCount, 0u);
    // Still the handle and the first link: a refused link must give back any reference it took.
    EXPECT_EQ(Object(child)->RefCount(), 2);
  }
  // Unlinking at another key of the same parent does nothing.
  ModelUnlink(a, 0x20, child);
  EXPECT_TRUE(Object(child)->m_flags & MODEL_FLAG_LINKED);
  EXPECT_EQ(Object(a)->m_linkCount, 1u);
  // A key no action point has links nothing.
  HModel other = Built(0x653);
  ModelLink(a, 0x99, other, 0);
  EXPECT_FALSE(Object(other)->m_flags & MODEL_FLAG_LINKED);
  // Option 1 on an unbuilt child logs and links nothing.
  HModel unbuilt = Create(0x654, Skeleton(), MdlTestExpandedGeometry{});
  ASSERT_EQ(ModelIsLoaded(unbuilt), 0u);
  TestLogCapture log;
  ModelLink(a, 0x20, unbuilt, MODEL_LINK_ONE_SHOT);
  EXPECT_TRUE(log.Contains(u"Model 0x000654: invalid model file cannot be linked"));
  EXPECT_FALSE(Object(unbuilt)->m_flags & MODEL_FLAG_LINKED);
  EXPECT_EQ(Object(a)->m_linkCount, 1u);
  ModelUnlink(a, 0x10, child);
  EXPECT_FALSE(Object(child)->m_flags & MODEL_FLAG_LINKED);
}

TEST_F(MdlBuildTest, ActionPointsBeforeTheFirstPoseAreTheModelPosition) {
  // Three of the four points have key 7, so the query returns three positions of three floats
  // each, 9 in all.
  HModel model = Built(0x660, {0x7, 0x8, 0x7, 0x7});
  CModel* m = Object(model);
  m->m_position[0] = 1;
  m->m_position[1] = 2;
  m->m_position[2] = 3;
  TArray<float> positions, directions;
  ModelGetActionPoints(model, 0x7, &positions, &directions);
  ASSERT_EQ(positions.Count(), 9u);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(positions[3 * i], 1);
    EXPECT_EQ(positions[3 * i + 2], 3);
    EXPECT_EQ(directions[3 * i + 1], 1);  // the forward vector
  }
  TArray<uint32_t> keys;
  ModelGetActionPointKeys(model, &keys);
  // The keys come back in the order of the points and with their duplicates, one for each point.
  EXPECT_EQ(std::vector<uint32_t>(keys.begin(), keys.end()), (std::vector<uint32_t>{7, 8, 7, 7}));
}

TEST_F(MdlBuildTest, FadingBelow255SwitchesInheritingChildrenToTheTranslucentSetOnce) {
  HModel parent = Built(0x670, {0x10});
  HModel child = Built(0x671);
  HModel own = Built(0x672);
  ModelLink(parent, 0x10, child, 0);
  ModelLink(parent, 0x10, own, MODEL_LINK_OWN_OPACITY);
  auto material = [this](HModel h) { return Gr(h)->m_submodel[0].material; };
  auto set = [](HModel h, bool translucent) {
    CModel* m = Object(h);
    return GrMaterialFromHandle((translucent ? m->m_translucentMtls : m->m_opaqueMtls)->mtls[0]);
  };
  // If the two sets shared a material, the comparisons below could not tell them apart.
  ASSERT_NE(set(parent, true), set(parent, false));
  // 254 is the highest opacity below 255, so the switch must happen at the first step of a fade.
  ModelMarkOpacity(Object(parent), 254, false);
  EXPECT_EQ(material(parent), set(parent, true));
  EXPECT_EQ(material(child), set(child, true));
  EXPECT_EQ(material(own), set(own, false));
  EXPECT_EQ(Object(own)->m_appliedOpacity, 255u);
  // Further changes below 255 rebind nothing: a material put there stays.
  GrModelSetSubmodelMaterial(Object(child)->m_grModel, 0, Object(child)->m_opaqueMtls->mtls[0]);
  ModelMarkOpacity(Object(parent), 200, false);
  EXPECT_EQ(material(child), set(child, false));
  EXPECT_EQ(Object(child)->m_appliedOpacity, 200u);
  // Back to 255 rebinds the opaque set.
  ModelMarkOpacity(Object(parent), 255, false);
  EXPECT_EQ(material(parent), set(parent, false));
}

TEST_F(MdlBuildTest, RequestedOpacityIsEightBitsAndReachesInheritingChildren) {
  HModel parent = Built(0x680, {0x10});
  HModel child = Built(0x681);
  HModel own = Built(0x682);
  ModelLink(parent, 0x10, child, 0);
  ModelLink(parent, 0x10, own, MODEL_LINK_OWN_OPACITY);
  // 256 does not fit in eight bits and wraps to 0; it is not limited to 255.
  ModelSetOpacity(parent, 256);
  EXPECT_EQ(Object(parent)->m_opacity, 0u);
  EXPECT_EQ(Object(child)->m_opacity, 0u);
  // This child was linked with its own opacity, so the parent's request passes it by.
  EXPECT_EQ(Object(own)->m_opacity, 255u);
  EXPECT_TRUE(Object(parent)->m_flags & MODEL_FLAG_RECOLOR);
  // The applied opacity is the render step's.
  EXPECT_EQ(Object(parent)->m_appliedOpacity, 255u);
}

TEST_F(MdlBuildTest, ALinkThatWouldCloseALoopIsRefusedAndEveryWalkEnds) {
  HModel top = Built(0x6A0, {0x10});
  HModel middle = Built(0x6A1, {0x10});
  HModel bottom = Built(0x6A2, {0x10});
  ASSERT_TRUE(ModelLink(top, 0x10, middle, 0));
  ASSERT_TRUE(ModelLink(middle, 0x10, bottom, 0));
  // Below itself, and below its own grandchild: one line each, nothing linked.
  for (HModel parent : {top, bottom}) {
    TestLogCapture log;
    EXPECT_FALSE(ModelLink(parent, 0x10, top, 0));
    size_t lines = 0;
    for (const std::u16string& line : log.Messages())
      lines += line.find(u"Trying to link model below itself") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
  }
  EXPECT_EQ(Object(bottom)->m_linkCount, 0u);
  EXPECT_EQ(Object(top)->m_linkCount, 1u);
  EXPECT_FALSE(Object(top)->m_flags & MODEL_FLAG_LINKED);
  // Only the handle's reference is left, so neither refused link kept one.
  EXPECT_EQ(Object(top)->RefCount(), 1);
  // Every walk down the links comes back, and reaches the whole chain.
  ModelPlaySequenceIndex(top, 0, 0);
  ModelSetOpacity(top, 100);
  ModelMarkOpacity(Object(top), 100, false);
  ModelRenderList list;
  ModelRender(top, 0.01f, &list, 0);
  // The bottom model is two links down; its values show that the walks went past the first level.
  EXPECT_EQ(Object(bottom)->m_opacity, 100u);
  EXPECT_EQ(Object(bottom)->m_appliedOpacity, 100u);
}

TEST_F(MdlBuildTest, TheHandOnWalksStopAtTheLinkDepthCap) {
  // A chain two models deeper than the cap, each linked below the one before.
  MdlTestExpandedSkeleton s = Skeleton();
  s.actionPoints = {MdlTestActionPoint(0x10)};
  // Long enough that a time of 1000 lies inside the sequence, so the time is not changed by
  // reaching its end.
  s.sequences[0].end = 100000;
  std::vector<CModel*> chain;
  // Depths run from 0 to MODEL_MAX_LINK_DEPTH + 1. The walks reach the depth of the cap itself and
  // leave out the one model below it.
  for (unsigned i = 0; i < MODEL_MAX_LINK_DEPTH + 2; ++i) {
    HModel model = Create(0x6B0, s, Geometry());
    SetMaterials(Object(model)->m_geom, 1);
    Rebuild(model);
    ASSERT_EQ(ModelIsLoaded(model), 1u);
    if (!chain.empty()) {
      ASSERT_TRUE(ModelLinkChild(chain.back(), 0x10, Object(model), 0));
    }
    chain.push_back(Object(model));
  }
  // Each model is advanced on its own to time 1000. A model that is later reached by the play call
  // goes back to 0, so the time tells who was reached.
  for (CModel* m : chain) ModelAdvanceSequences(m, 1000);
  ModelPlaySequenceIndex(m_handles.front(), 0, MODEL_PLAY_NO_BLEND);
  ModelSetOpacity(m_handles.front(), 100);
  ModelMarkOpacity(chain.front(), 50, false);
  // The model at the cap is the last one reached.
  for (size_t depth = 0; depth < chain.size(); ++depth) {
    const bool reached = depth <= MODEL_MAX_LINK_DEPTH;
    EXPECT_EQ(chain[depth]->m_main.time, reached ? 0 : 1000) << depth;
    EXPECT_EQ(chain[depth]->m_opacity, reached ? 100u : 255u) << depth;
    EXPECT_EQ(chain[depth]->m_appliedOpacity, reached ? 50u : 255u) << depth;
  }
}

}  // namespace

namespace {

TEST_F(MdlBuildTest, BoundsSphereNeedsIndex2AndExactlyOnePoint) {
  HModel one = Built(0x690, {MODEL_BOUNDS_SPHERE_KEY, 0x5});
  HModel two = Built(0x691, {MODEL_BOUNDS_SPHERE_KEY, MODEL_BOUNDS_SPHERE_KEY});
  Object(one)->m_position[2] = 7;
  // No valid result is -1, so these values show that a refused query leaves its outputs untouched.
  float center[3] = {-1, -1, -1}, radius = -1;
  for (unsigned index : {0u, 1u}) {
    EXPECT_EQ(ModelGetBoundsSphere(one, index, center, &radius), 0u);
    EXPECT_EQ(radius, -1);
  }
  // Index 2 is right here, but two points share the key, and the sphere needs exactly one.
  EXPECT_EQ(ModelGetBoundsSphere(two, 2, center, &radius), 0u);
  EXPECT_EQ(radius, -1);
  EXPECT_EQ(ModelGetBoundsSphere(one, 2, center, &radius), 1u);
  EXPECT_EQ(center[2], 7);
  EXPECT_EQ(radius, 36);
}

// ------------------------------------------------------------------ composites

class MdlCompositeTest : public MdlBuildTest {
 protected:
  // The skeleton file of the composites: composited, with action points.
  HModel Composite(uint32_t id, std::vector<uint32_t> keys) {
    // The file is written for the first composite of an id only. A second one with the same id
    // shares that file, and its keys argument then has no effect.
    if (!FileArchiveHasFile(nullptr, id, MDL_STREAM_EXPANDED)) {
      MdlTestExpandedSkeleton s = Skeleton();
      for (uint32_t k : keys) s.actionPoints.push_back(MdlTestActionPoint(k));
      // The geometry part is empty, so the file gives a skeleton and nothing to draw; the geometry
      // comes later from the parts.
      WriteStream(id, MDL_STREAM_EXPANDED, Image(MdlBytes{}, Build(s)));
    }
    HModel model = ModelCreateComposite(IdPath(id).c_str(), kOrigin, 0, nullptr);
    m_handles.push_back(model);
    CModel* m = Object(model);
    m->m_skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
    return model;
  }
};

TEST_F(MdlCompositeTest, TheCopyOwnsItsArraysAndTheGeometryIsPrivate) {
  HModel model = Composite(0x700, {0x10});
  CModel* m = Object(model);
  ASSERT_NE(m->m_skel->m_parent, nullptr);
  // The parent is the skeleton in the data cache, shared by the composites of one file. Changes
  // for one composite belong in its copy.
  EXPECT_EQ(m->m_skel->m_parent, ModelDataFind(MODEL_DATA_SKELETON, IdPath(0x700).c_str()));
  EXPECT_NE(m->m_skel, m->m_skel->m_parent);
  EXPECT_NE(m->m_skel->m_bones.data(), m->m_skel->m_parent->m_bones.data());
  EXPECT_EQ(m->m_skel->m_bones.size(), m->m_skel->m_parent->m_bones.size());
  // A geometry without a name cannot be found under a file path, which keeps it private to this
  // model.
  EXPECT_EQ(m->m_geom->Name()[0], 0);
  EXPECT_EQ(ModelIsLoaded(model), 0u);
  EXPECT_TRUE(m->m_flags & MODEL_CREATE_NO_IMPOSTOR);
}

TEST_F(MdlCompositeTest, AnEquipmentFileWithoutContentLeavesThePlaceholderAndKeepsChildren) {
  HModel model = Composite(0x710, {0x10, 0x20});
  HModel kept = Built(0x711);
  HModel lost = Built(0x712);
  ModelLink(model, 0x10, kept, 0);
  ModelLink(model, 0x20, lost, 0);
  // The next refresh of the copy drops key 0x20 from the file skeleton.
  CModelSkeleton* file = Object(model)->m_skel->m_parent;
  // 0x20 was the last key given, so it is the one removed. The copy still has it until the
  // composite call refreshes the copy from the file skeleton.
  file->m_actionPoints.pop_back();
  // An equipment file without drawable content.
  const uint32_t empty = 0x713;
  WriteStream(empty, MDL_STREAM_EXPANDED, Image(Build(MdlTestExpandedGeometry{}), MdlBytes{}));
  // A marker value, to show that the result is not written when nothing was combined.
  uint32_t results[1] = {0xABCD};
  ModelSetCompositeGeometryIds(model, 1, &empty, results);
  CModel* m = Object(model);
  EXPECT_EQ(ModelIsLoaded(model), 0u);
  EXPECT_NE(m->m_grModel, nullptr);
  EXPECT_EQ(results[0], 0xABCDu);  // not combined: not written
  ASSERT_EQ(m->m_actionPoints.size(), 1u);
  ASSERT_EQ(m->m_actionPoints[0].children.size(), 1u);
  // The child is carried over to the new action point by its key, and its link reference stays in
  // place.
  EXPECT_EQ(m->m_actionPoints[0].children[0], Object(kept));
  EXPECT_EQ(m->m_linkCount, 1u);
  EXPECT_FALSE(Object(lost)->m_flags & MODEL_FLAG_LINKED);
  // The point it hung on is gone, so the link was undone properly: the flag is cleared and the
  // link's reference released.
  EXPECT_EQ(Object(lost)->RefCount(), 1);
  EXPECT_EQ(Object(kept)->RefCount(), 2);
}

// A part geometry in the data cache, as model combining reads it: one
// layered material, one triangle on the skin group of the transforms.
void CachePart(const std::u16string& name, std::vector<uint32_t> transforms) {
  // The part is put into the cache under its name, so the composite call finds it there and no
  // file has to exist.
  auto* g = static_cast<CModelGeometry*>(ModelDataCreate(MODEL_DATA_GEOMETRY, name.c_str()));
  // Both signatures must equal those that MakeComposited gives the skeleton, or the part does not
  // belong to it.
  g->m_modelSignature = 0x1234;
  g->m_visSignature = 0x5678;
  // This value comes back as the result of a successful combination, as the composite test checks.
  g->m_classFlags = 0x100;
  const std::u16string texture = u"skin.tex";
  g->m_textureNames.m_starts.Add(0);
  for (char16_t c : texture) g->m_textureNames.m_chars.Add(wchar(c));
  g->m_textureNames.m_chars.Add(0);
  MdlLayeredMtl mtl = {0, 0, 1, 0, 0, 0, 0};
  g->m_materials.layered.Add(mtl);
  // The layer arrays run in parallel, so one layer needs one entry in each of them.
  g->m_materials.layerBlit.Add(MDL_BLIT_NONE);
  g->m_materials.layerFlags.Add(0);
  g->m_materials.layerTexArray.Add(0);
  g->m_materials.layerKey.Add(0);
  g->m_materials.layerValue.Add(0);
  g->m_materials.layerOp.Add(0);
  g->m_materials.layerPath.Add(0);
  MdlGeoset geo;
  geo.vertexCount = 3;
  geo.fvf = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORD_FIRST;
  geo.stride = GrFvfGetVertexSize(geo.fvf);
  geo.vertices.assign(3 * geo.stride, 0);
  for (uint32_t i = 0; i < 3; ++i) {
    // The corners are (0,0,0), (1,0,0) and (0,1,0), with the normal along z. The position takes 12
    // bytes and the group 4, so the normal starts at byte 16 of the vertex.
    const float position[3] = {float(i == 1), float(i == 2), 0}, normal[3] = {0, 0, 1};
    memcpy(geo.vertices.data() + i * geo.stride, position, 12);
    memcpy(geo.vertices.data() + i * geo.stride + 16, normal, 12);
  }
  // One group that holds all the given transforms, so the group's count and the total below are
  // the same number.
  geo.groupCounts = {uint32_t(transforms.size())};
  geo.transforms = transforms;
  geo.groupCount = 1;
  geo.transformTotal = uint32_t(transforms.size());
  geo.indices[0] = {0, 1, 2};
  // The indices are filled for level 0 alone. Equal counts at each level let the levels share one
  // geoset.
  for (unsigned l = 0; l < 3; ++l) geo.indexCounts[l] = 3;
  g->m_geosets.push_back(std::move(geo));
}

// Makes the cached file skeleton a composited one of four bones (bone flags
// holding one-based parent indices), as combining expects.
void MakeComposited(CModelSkeleton* file) {
  file->m_modelSignature = 0x1234;
  file->m_visSignature = 0x5678;
  file->m_fileFlags = 1;
  file->m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
  file->m_bones.clear();
  // A parent of 0 marks the root and n means bone n - 1: bones 1 and 3 hang on bone 0, and bone 2
  // on bone 1.
  for (uint32_t parent : {0u, 1u, 2u, 1u}) {
    MdlBone bone = {};
    bone.flags = parent;
    // Taken before the bone is added, so the pivot's x is the bone's own index, 0 to 3. It still
    // names the bone after combining has dropped or renumbered others.
    bone.pivot[0] = float(file->m_bones.size());
    file->m_bones.push_back(bone);
  }
  file->m_visTracks.resize(2);
  file->m_finalPops = 0;
}

TEST_F(MdlCompositeTest, EachCompositeOwnsItsRewrittenSkeletonAndIsTaggedAsComposite) {
  HModel a = Composite(0x720, {});
  HModel b = Composite(0x720, {});
  CModelSkeleton* file = Object(a)->m_skel->m_parent;
  ASSERT_EQ(file, Object(b)->m_skel->m_parent);
  // Must come before the parts are set, because the composite call takes its copy from the file
  // skeleton.
  MakeComposited(file);
  // A real copy, kept to show at the end that combining left the shared skeleton alone.
  const std::vector<MdlBone> before = file->m_bones;
  // The two parts lie on different branches of the skeleton, transform 1 and transform 3, so the
  // composites need different bones.
  CachePart(u"/d/a.mdl", {1});
  CachePart(u"/d/b.mdl", {3});
  const wchar* partA[] = {u"/d/a.mdl"};
  const wchar* partB[] = {u"/d/b.mdl"};
  uint32_t result = 0;
  ModelSetCompositeGeometry(a, 1, partA, &result);
  EXPECT_EQ(result, 0x100u);
  ModelSetCompositeGeometry(b, 1, partB, &result);
  EXPECT_EQ(result, 0x100u);
  ASSERT_EQ(ModelIsLoaded(a), 1u);
  ASSERT_EQ(ModelIsLoaded(b), 1u);
  // Composites have a tag of their own, so the same file id gives 0xE0000720 here and not
  // 0xF0000720.
  EXPECT_EQ(Gr(a)->m_debugTag, 0x720u | MODEL_DEBUG_TAG_COMPOSITE);
  // Each copy holds its own rewritten bones; the file's stay as they were.
  const CModelSkeleton* sa = Object(a)->m_skel;
  const CModelSkeleton* sb = Object(b)->m_skel;
  EXPECT_NE(sa->m_bones.data(), file->m_bones.data());
  EXPECT_NE(sb->m_bones.data(), sa->m_bones.data());
  ASSERT_EQ(file->m_bones.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(file->m_bones[i].flags, before[i].flags);
  // Different parts keep different bones (told apart by their pivots).
  auto pivots = [](const CModelSkeleton* s) {
    std::vector<float> out;
    for (const MdlBone& bone : s->m_bones) out.push_back(bone.pivot[0]);
    return out;
  };
  EXPECT_NE(pivots(sa), pivots(sb));
}

// The drawable model of the test library loads with its own lit material (no
// patching), two bone slots and two vertex groups, and its texture beside it;
// the untextured form needs no file at all.
TEST_F(MdlBuildTest, TheLitTestModelLoadsWithItsMaterialBonesAndTexture) {
  const struct {
    bool textured;
    uint32_t bones;
  } cases[] = {{true, 2}, {false, 2}, {true, 1}};
  for (const auto& c : cases) {
    const bool textured = c.textured;
    SCOPED_TRACE(testing::Message() << textured << " " << c.bones);
    MdlTestLitModelOptions options;
    options.textured = textured;
    options.bones = c.bones;
    // The name differs for each case, such as lit2, plain2 and lit1, so that no case finds the
    // model of another in the data cache.
    const std::string name = std::string(textured ? "lit" : "plain") + std::to_string(c.bones);
    const std::u16string path = TestWidePath(MdlTestWriteLitSkinnedModel(m_dir, name, options));
    TestLogCapture log;
    HModel model = ModelCreate(path.c_str(), kOrigin, 0, nullptr);
    ASSERT_EQ(ModelIsLoaded(model), 1u);
    const CModel* m = Object(model);
    const CModelGeometry* g = m->m_geom;
    ASSERT_EQ(g->m_geosets.size(), 1u);
    EXPECT_EQ(g->m_geosets[0].groupCount, c.bones);
    EXPECT_EQ(g->m_geosets[0].vertexCount, 119u);
    EXPECT_EQ(g->m_geosets[0].indexCounts[0], 480u);
    // Each bone is one vertex group with its own transform, so groups, bones and world slots
    // agree.
    EXPECT_EQ(MdlGeometryWorldSlotCount(g), c.bones);
    ASSERT_EQ(m->m_skel->m_bones.size(), c.bones);
    EXPECT_EQ(m->m_skel->m_bones.back().rotationCount, c.bones == 2 ? 3u : 0u);
    ASSERT_EQ(g->m_materials.layered.Count(), 1u);
    ASSERT_EQ(g->m_materials.layerFlags.Count(), 1u);
    // Modulated by the vertex colour, which the lighting writes.
    EXPECT_EQ(g->m_materials.layerFlags[0],
              uint32_t(GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_VERTEX |
                       (textured ? 0u : uint32_t(GR_TEXFLAG_TEXTURE_IDENTITY))));
    ASSERT_TRUE(m->m_opaqueMtls);
    EXPECT_TRUE(m->m_opaqueMtls->mtls[0]);
    EXPECT_EQ(g->m_textureNames.Count(), textured ? 1u : 0u);
    if (textured) {
      ASSERT_EQ(g->m_baseTexs.size(), 1u);
      ASSERT_TRUE(g->m_baseTexs[0]);
      // The load has to be finished before the question below has a fixed answer. The untextured
      // model has nothing to wait for and must be ready at once.
      MdlTestFinishTextureLoads(model);
      EXPECT_TRUE(ModelAreTexturesReady(m));
    } else {
      EXPECT_TRUE(ModelAreTexturesReady(m));
    }
    EXPECT_FALSE(log.Contains(u"not found"));
    HandleClose(model);
  }
}

}  // namespace

// The prefix keeps gtest from running this unless disabled tests are asked for. It checks nothing
// in the engine but writes a small valid geometry as a starting input for fuzzing.
TEST(MdlBuildFuzzSeeds, DISABLED_Write) {
  // The target directory comes from the environment and must exist, since fopen does not create
  // it.
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  MdlTestExpandedGeometry g = MdlModelFixture::Geometry();
  g.materials.layered = 1, g.materials.layers = 1;
  MdlChunkLayout layout;
  const MdlBytes bytes = MdlTestBuildGeometry(g, &layout);
  FILE* file = std::fopen((std::string(dir) + "/one_geoset").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // The file is opened in binary mode because a text mode could change bytes that look like line
  // ends.
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}
