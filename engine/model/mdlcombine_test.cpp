// Model combining on hand-made parts: one skeleton, parts whose geosets,
// materials and seams are written field by field, geosets on the recording
// device.
#include "engine/model/mdlcombine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grstage.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlmodel_fixture.h"
#include "testing/logcapture.h"

namespace {

// Checks MdlCombineGeometry through its outputs: the result words, the combined geometry, the
// rewritten skeleton, and the vertex and index data kept by the recording device. Builders fill
// part geometries and a skeleton in memory, a test changes the few fields it is about, and then
// combines. Since a successful combine rewrites the skeleton and fills the geometry, a test that
// combines more than once makes a new pair for each call. Two tables cover refusals, one for
// faults of a single part and one for faults of the whole combination. The last tests go through
// the loader's binary form and write fuzz seeds from it.
constexpr uint32_t kSig = 0x1234, kVis = 0x5678;
// This format gives a stride of 36 bytes: position at 0, group word at 12, normal at 16, one
// texture coordinate pair at 28. The copies in AddGeoset and the byte offsets used in the tests
// depend on that order.
constexpr uint32_t kFvf = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORD_FIRST;

// The group word is an index into the geoset's own skin group list, not a transform number. The
// members after it have defaults so that short initialisers such as those of kTri will do.
struct TestVertex {
  float x, y, z;
  uint32_t group;
  float u = 0, v = 0;
  float nz = 1;
};

void AddString(MdlStringList* list, const std::u16string& s) {
  // The start is taken before the characters go in, so it is the offset of the new string. After
  // "x.tex" (five characters and the zero) the next string starts at 6.
  list->m_starts.Add(list->m_chars.Count());
  for (char16_t c : s) list->m_chars.Add(wchar(c));
  list->m_chars.Add(0);
}

// A part geometry with one layered material of one stage (texture path 0,
// blit word `blit`) and no geosets.
std::unique_ptr<CModelGeometry> Part(const std::u16string& name, const std::u16string& texture,
                                      uint32_t blit = 6) {
  auto g = std::make_unique<CModelGeometry>(reinterpret_cast<const wchar*>(name.c_str()));
  // Both signatures equal those PartSkeleton sets. A part with another signature is left out of
  // the combination.
  g->m_modelSignature = kSig;
  g->m_visSignature = kVis;
  g->m_classFlags = 0x100;
  AddString(&g->m_textureNames, texture);
  MdlLayeredMtl mtl = {0, 0, 1, 0, 0, 0, 0};
  g->m_materials.layered.Add(mtl);
  // Words 0 to 5 pick one of the model's six blit textures, so the default 6 names none of them
  // and the layer stays with its texture path.
  g->m_materials.layerBlit.Add(blit);
  g->m_materials.layerFlags.Add(0);
  g->m_materials.layerTexArray.Add(0);
  g->m_materials.layerKey.Add(0);
  g->m_materials.layerValue.Add(0);
  g->m_materials.layerOp.Add(0);
  g->m_materials.layerPath.Add(0);
  return g;
}

// Appends a geoset over the vertices (each vertex's group word indexes
// `groups`, the transform lists of its skin groups) with one index list
// shared by all levels.
MdlGeoset& AddGeoset(CModelGeometry* g, const std::vector<TestVertex>& verts,
                     const std::vector<std::vector<uint32_t>>& groups, const std::vector<uint16_t>& indices,
                     const std::vector<std::array<uint32_t, 3>>& seams = {}, uint16_t material = 0) {
  MdlGeoset geo;
  geo.material = material;
  geo.vertexCount = uint32_t(verts.size());
  geo.fvf = kFvf;
  geo.stride = GrFvfGetVertexSize(kFvf);
  geo.vertices.resize(verts.size() * geo.stride);
  for (size_t i = 0; i < verts.size(); ++i) {
    uint8_t* p = geo.vertices.data() + i * geo.stride;
    const float pos[3] = {verts[i].x, verts[i].y, verts[i].z};
    const float normal[3] = {0, 0, verts[i].nz};
    const float uv[2] = {verts[i].u, verts[i].v};
    std::memcpy(p, pos, 12);
    std::memcpy(p + 12, &verts[i].group, 4);
    std::memcpy(p + 16, normal, 12);
    std::memcpy(p + 28, uv, 8);
  }
  // The lists are flattened into one count per group and one run of ids. Groups {2} and {2, 3}
  // give the counts 1, 2 and the transforms 2, 2, 3.
  for (const auto& grp : groups) {
    geo.groupCounts.push_back(uint32_t(grp.size()));
    geo.transforms.insert(geo.transforms.end(), grp.begin(), grp.end());
  }
  geo.groupCount = uint32_t(groups.size());
  geo.transformTotal = uint32_t(geo.transforms.size());
  // Only level 0 stores a list. The other two levels carry the same count, and equal counts are
  // what make them duplicates of level 0 in the combined result.
  geo.indices[0] = indices;
  for (unsigned l = 0; l < 3; ++l) geo.indexCounts[l] = uint32_t(indices.size());
  // Each seam takes three words, the vertex index and then a key of two words. {2, 7, 8} puts
  // vertex 2 on the seam point with key (7, 8), where it can meet a vertex of another part with
  // the same key.
  for (const auto& s : seams) geo.seams.insert(geo.seams.end(), s.begin(), s.end());
  geo.seamCount = uint32_t(seams.size());
  g->m_geosets.push_back(std::move(geo));
  return g->m_geosets.back();
}

// A composited skeleton: bone flags hold one-based parent indices.
std::unique_ptr<CModelSkeleton> PartSkeleton(const std::vector<uint32_t>& parents) {
  auto s = std::make_unique<CModelSkeleton>(u"skel.mdl");
  s->m_modelSignature = kSig;
  s->m_visSignature = kVis;
  // The flag marks a composited skeleton that has not been combined yet. Combining clears it.
  s->m_fileFlags = MDL_SKEL_FLAG_IMPOSTOR;
  s->m_skeletonFlags = MODEL_SKELETON_FLAG_COMPOSITED;
  for (size_t b = 0; b < parents.size(); ++b) {
    MdlBone bone = {};
    bone.pivot[0] = float(b);
    bone.flags = parents[b];
    // The key repeats the bone's old index, so a test can tell which bone survived after pruning
    // has moved it to a new place.
    bone.keys = uint32_t(b);
    s->m_bones.push_back(bone);
  }
  // With two tracks, a part may use visibility lists 0 and 1. An entry in a third list gets the
  // part refused.
  s->m_visTracks.resize(2);
  s->m_sequences.resize(1);
  return s;
}

const GrGeosetData& Data(HandleRec* geoset) { return *GrGeosetFromHandle(geoset)->m_data; }

class MdlCombine : public MdlModelFixture {
 protected:
  bool Combine(std::vector<CModelGeometry*> parts, const HGrTexture* blits = nullptr) {
    // The words start with a value that is neither 0 nor the class flags of Part, so a word the
    // call failed to write shows up in the comparison.
    results.assign(parts.size(), 0xDEAD);
    return MdlCombineGeometry(&geom, uint32_t(parts.size()), parts.data(), skel.get(), blits, results.data());
  }
  CModelGeometry geom{u"combo"};
  // Bones 1 and 3 hang on root 0, and bone 2 hangs on bone 1. A use of transform 2 therefore keeps
  // 0, 1 and 2, while a use of transform 3 keeps only 0 and 3.
  std::unique_ptr<CModelSkeleton> skel = PartSkeleton({0, 1, 2, 1});
  std::vector<uint32_t> results;
};

const std::vector<TestVertex> kTri = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};

TEST_F(MdlCombine, EqualMaterialsInOneTrackGiveOneGeosetInTwoTracksTwo) {
  auto a = Part(u"/d/a.mdl", u"skin.tex");
  auto b = Part(u"/d/b.mdl", u"skin.tex");
  AddGeoset(a.get(), kTri, {{1}}, {0, 1, 2});
  AddGeoset(b.get(), kTri, {{2}}, {0, 2, 1});
  ASSERT_TRUE(Combine({a.get(), b.get()}));
  EXPECT_EQ(results, (std::vector<uint32_t>{0x100, 0x100}));
  ASSERT_EQ(geom.m_geosets.size(), 1u);
  // One geoset at three levels gives three handles, stored level by level.
  ASSERT_EQ(geom.m_grGeosets.size(), 3u);
  const GrGeosetData& d = Data(geom.m_grGeosets[0]);
  EXPECT_EQ(d.vertexCount, 6u);
  EXPECT_EQ(d.indexCount, 6u);
  // The second part's indices are moved up by the three vertices of the first, so its 0, 2, 1
  // becomes 3, 5, 4.
  EXPECT_EQ(std::vector<uint16_t>(d.indices, d.indices + 6), (std::vector<uint16_t>{0, 1, 2, 3, 5, 4}));
  // Equal counts: the other levels are duplicates of one geoset object.
  EXPECT_EQ(GrGeosetFromHandle(geom.m_grGeosets[1]), GrGeosetFromHandle(geom.m_grGeosets[0]));
  EXPECT_EQ(geom.m_geosets[0].groupCounts, (std::vector<uint32_t>{1, 1}));
  // Transforms 1 and 2 skinned; 0 kept as their parent without a matrix.
  EXPECT_EQ(geom.m_geosets[0].transforms, (std::vector<uint32_t>{0, 1}));
  ASSERT_EQ(geom.m_textureNames.Count(), 1u);
  // The path is the part's folder joined to its texture name. Both parts lie in /d/, so they reach
  // the same path and their materials count as equal.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(geom.m_textureNames.Get(0))), u"/d/skin.tex");

  // The same material in two tracks: two sets.
  CModelGeometry geom2(u"combo2");
  auto skel2 = PartSkeleton({0, 1, 2, 1});
  // A visibility entry is a kind and an index, and kind 0 is a geoset. The part's geoset moves to
  // track 1, while the other part has no lists and stays in track 0.
  b->m_visLists = {{}, {{0, 0}}};
  uint32_t r[2];
  CModelGeometry* parts[2] = {a.get(), b.get()};
  ASSERT_TRUE(MdlCombineGeometry(&geom2, 2, parts, skel2.get(), nullptr, r));
  EXPECT_EQ(geom2.m_geosets.size(), 2u);
  ASSERT_EQ(geom2.m_visLists.size(), 2u);
  // The index in the entry is rewritten to the combined numbering. The part's geoset 0 is now
  // geoset 1.
  EXPECT_EQ(geom2.m_visLists[1], (std::vector<std::array<uint32_t, 2>>{{0, 1}}));
}

TEST_F(MdlCombine, ForeignSignatureIsLeftOutWithoutAMessage) {
  auto a = Part(u"a.mdl", u"x.tex");
  auto b = Part(u"b.mdl", u"y.tex");
  AddGeoset(a.get(), kTri, {{1}}, {0, 1, 2});
  AddGeoset(b.get(), kTri, {{1}}, {0, 1, 2});
  b->m_modelSignature = 99;
  TestLogCapture log;
  ASSERT_TRUE(Combine({a.get(), b.get()}));
  EXPECT_EQ(results, (std::vector<uint32_t>{0x100, 0}));
  EXPECT_EQ(geom.m_geosets.size(), 1u);
  // The path of the part that was left out must not reach the combined list either.
  EXPECT_EQ(geom.m_textureNames.Count(), 1u);
  EXPECT_TRUE(log.Messages().empty());
}

TEST_F(MdlCombine, BlitSlotTexturesShareTheFirstPath) {
  auto a = Part(u"a.mdl", u"first.tex", 0);
  auto b = Part(u"b.mdl", u"second.tex", 0);
  AddGeoset(a.get(), kTri, {{1}}, {0, 1, 2});
  AddGeoset(b.get(), kTri, {{1}}, {0, 1, 2});
  // The flag word is part of what makes materials equal, so this keeps the two apart. Without it
  // they could merge into one, and the sharing of the path entry would not be tested.
  b->m_materials.layerFlags[0] = 1;  // another material, same slot
  ASSERT_TRUE(Combine({a.get(), b.get()}));
  ASSERT_EQ(geom.m_textureNames.Count(), 1u);
  EXPECT_EQ(geom.m_materials.layered.Count(), 2u);
  EXPECT_EQ(geom.m_materials.layerPath[0], 0u);
  EXPECT_EQ(geom.m_materials.layerPath[1], 0u);
}

TEST_F(MdlCombine, AbsentBlitDropsTheMaterialWithCompositeFlag) {
  auto a = Part(u"a.mdl", u"skin.tex", 2);
  auto b = Part(u"b.mdl", u"plain.tex");
  AddGeoset(a.get(), kTri, {{1}}, {0, 1, 2});
  AddGeoset(b.get(), kTri, {{2}}, {0, 1, 2});
  // The flag is read from the receiving geometry, so it has to be set before the call. No blit
  // textures are passed, which makes slot 2 of the first part absent.
  geom.m_geometryFlags = MODEL_GEOMETRY_FLAG_COMPOSITE;
  ASSERT_TRUE(Combine({a.get(), b.get()}));
  ASSERT_EQ(geom.m_geosets.size(), 1u);
  EXPECT_EQ(geom.m_materials.layered.Count(), 1u);
  // The three vertices are those of the second part. The geoset of the dropped material goes with
  // it.
  EXPECT_EQ(Data(geom.m_grGeosets[0]).vertexCount, 3u);
  // Only transform 2 is skinned: it and its parents 1 and 0 remain, 3 goes.
  EXPECT_EQ(skel->m_bones.size(), 3u);
  // Matrix numbers count only skinned transforms, so transform 2 gets matrix 0 although two bones
  // are kept before it.
  EXPECT_EQ(geom.m_geosets[0].transforms, (std::vector<uint32_t>{0}));
}

TEST_F(MdlCombine, SeamVerticesJoinOrShareSkinning) {
  for (bool sameUv : {true, false}) {
    SCOPED_TRACE(sameUv);
    CModelGeometry g(u"combo");
    auto s = PartSkeleton({0, 1, 2, 1});
    // Head (transform 2) and body (transform 3) each with a seam vertex of key (7, 8).
    auto head = Part(u"head.mdl", u"skin.tex");
    auto body = Part(u"body.mdl", u"skin.tex");
    std::vector<TestVertex> hv = {{0, 0, 0, 0}, {1, 0, 0, 0}, {5, 5, 5, 0, 0.5f, 0.5f, 1}};
    std::vector<TestVertex> bv = {{5.1f, 5, 5, 0, sameUv ? 0.5f : 0.9f, 0.5f, -1}, {2, 0, 0, 0}, {0, 2, 0, 0}};
    AddGeoset(head.get(), hv, {{2}}, {0, 1, 2}, {{2, 7, 8}});
    AddGeoset(body.get(), bv, {{3}}, {0, 1, 2}, {{0, 7, 8}});
    uint32_t r[2];
    CModelGeometry* parts[2] = {head.get(), body.get()};
    ASSERT_TRUE(MdlCombineGeometry(&g, 2, parts, s.get(), nullptr, r));
    ASSERT_EQ(g.m_geosets.size(), 1u);
    const GrGeosetData& d = Data(g.m_grGeosets[0]);
    // The parts bring three vertices each. With equal texture coordinates the two seam vertices
    // become one, which leaves five. With different ones both must stay, because a vertex holds a
    // single coordinate pair.
    EXPECT_EQ(d.vertexCount, sameUv ? 5u : 6u);
    // Groups: {2}, {3} for the runs, {2, 3} the union for the seam copies.
    EXPECT_EQ(g.m_geosets[0].groupCounts, (std::vector<uint32_t>{1, 1, 2}));
    // Both triangles reach the seam through one vertex (or two equal ones).
    const uint16_t headSeam = d.indices[2], bodySeam = d.indices[3];
    // The head's indices come first, so index 2 is its seam corner and index 3 is the first corner
    // of the body, which is the body's seam vertex.
    EXPECT_EQ(headSeam == bodySeam, sameUv);
    const uint8_t* a = d.vertices + size_t(headSeam) * d.stride;
    const uint8_t* b = d.vertices + size_t(bodySeam) * d.stride;
    // The 28 bytes end just before the texture coordinates. The two source vertices differ in
    // position and normal, so equality here shows that the seam copies were given common values
    // even when they could not be joined.
    EXPECT_EQ(std::memcmp(a, b, 28), 0);  // position, group, normal
    float pos[3];
    std::memcpy(pos, b, 12);
    EXPECT_EQ(pos[0], 5.0f);  // the first occurrence's position
    uint32_t group;
    std::memcpy(&group, a + 12, 4);
    EXPECT_EQ(group, 2u);
  }
}

TEST_F(MdlCombine, SeamWithoutTextureCoordinatesJoins) {
  auto head = Part(u"head.mdl", u"skin.tex");
  auto body = Part(u"body.mdl", u"skin.tex");
  AddGeoset(head.get(), kTri, {{2}}, {0, 1, 2}, {{0, 7, 8}});
  AddGeoset(body.get(), kTri, {{3}}, {0, 1, 2}, {{0, 7, 8}});
  for (CModelGeometry* part : {head.get(), body.get()}) {
    MdlGeoset& g = part->m_geosets[0];
    // Position, group and normal fill the first 28 bytes of the old vertex, so a shorter copy of
    // each vertex is enough to drop the coordinates. The buffer, format and stride must change
    // together, or vertices would be read at the wrong places.
    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL;
    const uint32_t stride = GrFvfGetVertexSize(fvf);
    std::vector<uint8_t> v(g.vertexCount * stride);
    for (uint32_t i = 0; i < g.vertexCount; ++i)
      std::memcpy(v.data() + i * stride, g.vertices.data() + i * g.stride, stride);
    g.vertices = v;
    g.fvf = fvf;
    g.stride = stride;
  }
  ASSERT_TRUE(Combine({head.get(), body.get()}));
  // The seam vertices have no coordinates that could differ, so they join and six vertices become
  // five.
  EXPECT_EQ(Data(geom.m_grGeosets[0]).vertexCount, 5u);
}

TEST_F(MdlCombine, ActionPointTransformIsKeptWithItsParentsAndPopCounts) {
  // 0 root; 1 <- 0; 2 <- 1; 3 <- 0; 4 <- 3; 5 <- 0. Skinned: 2 and 5;
  // action point on 4. Kept: 0 (2), 1 (2), 2 (1), 3 (2), 4 (2), 5 (1).
  skel = PartSkeleton({0, 1, 2, 1, 4, 1, 0});
  // The top bit lies outside the parent index and must survive the rewrite. It shows again in the
  // first expected flags word.
  skel->m_bones[0].flags |= 0x80000000u;
  // The fifth word is the transform the point sits on. The first word is a tag by which the test
  // follows each point through the sort.
  skel->m_actionPoints.push_back({0xA1, 0, 0, 0, 4, 0});
  skel->m_actionPoints.push_back({0xA2, 0, 0, 0, 2, 0});
  skel->m_actionPoints.push_back({0xA3, 0, 0, 0, 4, 0});
  skel->m_finalPops = 0x300;
  auto a = Part(u"a.mdl", u"x.tex");
  AddGeoset(a.get(), kTri, {{2}, {5}}, {0, 1, 2});
  auto& geo = a->m_geosets[0];
  // The group word of the third vertex is set to 1. Otherwise all three vertices would name group
  // 0 and none would use transform 5.
  const uint32_t one = 1;
  std::memcpy(geo.vertices.data() + 2 * geo.stride + 12, &one, 4);
  ASSERT_TRUE(Combine({a.get()}));
  ASSERT_EQ(skel->m_bones.size(), 6u);  // bone 6 dropped
  std::vector<uint32_t> flags;
  for (const MdlBone& b : skel->m_bones) flags.push_back(b.flags);
  // The low byte counts the entries popped before the bone, 0x100 steps count its action points,
  // and 0x10000000 means kept without a matrix. Bone 3 pops 2 and 1 to get back to 0, so it has 2.
  // Bone 4 has two points, hence 0x200. Bone 5 pops 4 and 3.
  EXPECT_EQ(flags, (std::vector<uint32_t>{0x90000000u, 0x10000000, 0x100 | 0, 0x10000000 | 2,
                                          0x10000000 | 0x200, 2}));
  // Two entries remain on the stack and go into the low byte, while the 0x300 set before is
  // carried over.
  EXPECT_EQ(skel->m_finalPops, 0x302);  // stack: 0, 5
  // Stable order by transform: A2 (2), then A1, A3 (4).
  ASSERT_EQ(skel->m_actionPoints.size(), 3u);
  EXPECT_EQ(skel->m_actionPoints[0][0], 0xA2u);
  EXPECT_EQ(skel->m_actionPoints[1][0], 0xA1u);
  EXPECT_EQ(skel->m_actionPoints[2][0], 0xA3u);
  // The matrices go to the skinned transforms alone: 2 takes 0 and 5 takes 1.
  EXPECT_EQ(geom.m_geosets[0].transforms, (std::vector<uint32_t>{0, 1}));
  EXPECT_FALSE(skel->m_fileFlags & MDL_SKEL_FLAG_IMPOSTOR);
}

TEST_F(MdlCombine, CompositeFlagDropsTheSkeletonsActionPoints) {
  // Without the composite flag this point would keep transform 3 alive. With it the point is
  // dropped, and only the skinned bone 1 and its parent 0 remain.
  skel->m_actionPoints.push_back({0xA1, 0, 0, 0, 3, 1});
  auto a = Part(u"a.mdl", u"x.tex");
  AddGeoset(a.get(), kTri, {{1}}, {0, 1, 2});
  geom.m_geometryFlags = MODEL_GEOMETRY_FLAG_COMPOSITE;
  ASSERT_TRUE(Combine({a.get()}));
  EXPECT_TRUE(skel->m_actionPoints.empty());
  EXPECT_EQ(skel->m_bones.size(), 2u);
  EXPECT_TRUE(geom.m_visLists[0].empty());
}

TEST_F(MdlCombine, LineageCopiesTakeTheRewriteWithTheirOwnKeys) {
  auto kin = PartSkeleton({0, 1, 2, 1});
  // The shift makes the copy's keys differ from the main skeleton's, so the test can see that only
  // flags and order are shared. Old bone 3 becomes bone 1 and must still carry 103, not 3.
  for (MdlBone& b : kin->m_bones) b.keys += 100;
  kin->m_deformers.push_back({0, 0, 0, 2, 0});
  // The words are one-based bone numbers. 4 means bone 3, which is now bone 1 and is written as 2.
  // 2 means bone 1, which is pruned and is written as 0.
  kin->m_words = {4, 2};
  skel->m_lineage.push_back(kin.get());
  auto a = Part(u"a.mdl", u"x.tex");
  AddGeoset(a.get(), kTri, {{3}}, {0, 1, 2});
  ASSERT_TRUE(Combine({a.get()}));
  ASSERT_EQ(kin->m_bones.size(), 2u);
  EXPECT_EQ(kin->m_bones[1].keys, 103u);
  EXPECT_EQ(kin->m_bones[1].flags, skel->m_bones[1].flags);
  EXPECT_EQ(kin->m_words, (std::vector<uint32_t>{2, 0}));  // 4 -> 2, 2 dropped
  skel->m_lineage.clear();  // the test owns both
}

// An expanded cloth record: one skin group of transforms {a, b}, one locked
// vertex, three vertices without texture sets, one collider on transform c.
void AddCloth(CModelGeometry* g, uint32_t material, uint32_t a, uint32_t b, uint32_t c) {
  // The record follows the order ViewCloth computes its offsets in: head, group counts, transform
  // ids, group words of locked vertices, vertices, indices, colliders. The counts in the head must
  // agree with what is pushed, or the colliders would be looked for at the wrong place.
  std::vector<uint8_t> r(MDL_CLOTH_HEAD_BYTES, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(r.data() + at, &v, 4); };
  auto push32 = [&](uint32_t v) { r.resize(r.size() + 4); std::memcpy(r.data() + r.size() - 4, &v, 4); };
  put32(MDL_CLOTH_OFS_N0, 1);
  put32(MDL_CLOTH_OFS_N1, 2);
  put32(MDL_CLOTH_OFS_MATERIAL, material);
  const uint16_t v = 3;
  std::memcpy(r.data() + MDL_CLOTH_OFS_VERTEX_COUNT, &v, 2);
  put32(MDL_CLOTH_OFS_INDICES1, 3);
  put32(MDL_CLOTH_OFS_LOCK_COUNT, 1);
  put32(MDL_CLOTH_OFS_COLLIDERS, 1);
  push32(2);              // group transform count
  push32(a);              // ids
  push32(b);
  push32(0);              // the locked vertex's group
  // Three vertices take 36 bytes and three 16-bit indices take 6. The collider after them may
  // start off a word boundary, which is why words are written and read with memcpy.
  r.resize(r.size() + 36 + 6, 0);  // vertices, indices
  push32(0);              // collider: type, slot, 7 floats
  push32(c);
  r.resize(r.size() + 28, 0);
  const size_t offset = g->m_clothWords.size() * 4;
  // Storage is rounded up to whole words so that the next record starts aligned. The span keeps
  // the exact byte size, and the collider can be found by counting back from its end.
  g->m_clothWords.resize(g->m_clothWords.size() + (r.size() + 3) / 4, 0);
  std::memcpy(reinterpret_cast<uint8_t*>(g->m_clothWords.data()) + offset, r.data(), r.size());
  g->m_cloths.push_back({offset, r.size()});
}

TEST_F(MdlCombine, SetOfOnlyClothsGivesAMaterialAndNoGeoset) {
  auto a = Part(u"a.mdl", u"x.tex");
  auto b = Part(u"b.mdl", u"cape.tex");
  AddGeoset(a.get(), kTri, {{1}}, {0, 1, 2});
  AddCloth(b.get(), 0, 3, 2, 2);
  b->m_visLists = {{{4, 0}}};
  ASSERT_TRUE(Combine({a.get(), b.get()}));
  EXPECT_EQ(geom.m_geosets.size(), 1u);
  EXPECT_EQ(geom.m_grGeosets.size(), 3u);
  EXPECT_EQ(geom.m_materials.layered.Count(), 2u);
  ASSERT_EQ(geom.m_cloths.size(), 1u);
  const uint8_t* r = reinterpret_cast<const uint8_t*>(geom.m_clothWords.data()) + geom.m_cloths[0].offset;
  auto at = [&](size_t o) {
    uint32_t v;
    std::memcpy(&v, r + o, 4);
    return v;
  };
  EXPECT_EQ(at(MDL_CLOTH_OFS_MATERIAL), 1u);
  // Matrices in transform order: 1 -> 0, 2 -> 1, 3 -> 2.
  EXPECT_EQ(at(MDL_CLOTH_HEAD_BYTES + 4), 2u);
  EXPECT_EQ(at(MDL_CLOTH_HEAD_BYTES + 8), 1u);
  // A collider is 36 bytes long and its slot is the second word, 32 bytes before the end of the
  // record. Transform 2 has become matrix 1.
  EXPECT_EQ(at(geom.m_cloths[0].bytes - 32), 1u);  // the collider's slot
  // Kind 4 is a cloth. The geoset of the other part is also in track 0 but gets no entry.
  EXPECT_EQ(geom.m_visLists[0], (std::vector<std::array<uint32_t, 2>>{{4, 0}}));
}

TEST_F(MdlCombine, CloudEmittersBecomeActionPoints) {
  skel->m_actionPoints.push_back({0xA1, 0, 0, 0, 3, 0});
  auto a = Part(u"a.mdl", u"x.tex");
  AddGeoset(a.get(), kTri, {{3}}, {0, 1, 2});
  std::array<uint32_t, 22> cloud = {};
  cloud[1] = 2;   // transform
  cloud[20] = 2;  // emitters
  cloud[21] = 1;  // obstacles
  a->m_clouds.push_back(cloud);
  a->m_cloudCount = 1;
  std::array<uint32_t, 20> e0 = {}, e1 = {};
  e0[0] = 3;  // on transform 3, after the skeleton's point there
  e0[1] = 0x11;
  e1[0] = 1;
  e1[1] = 0x22;
  a->m_cloudEmitters = {e0, e1};
  // Both emitters belong to cloud 0, which has to agree with the count of 2 in the cloud's own
  // word 20.
  a->m_emitterCloud = {0, 0};
  a->m_emitterIndex = {0, 1};
  a->m_obstacles = {{1, 2, 3, 4, 5}};
  a->m_obstacleTypes = {2};
  ASSERT_TRUE(Combine({a.get()}));
  ASSERT_EQ(geom.m_clouds.size(), 1u);
  EXPECT_EQ(geom.m_cloudCount, 1u);
  // Transform 2 (cloud) and 3 (geoset) are skinned, matrices 0 and 1; 1
  // carries only an emitter and is kept without a matrix.
  EXPECT_EQ(geom.m_clouds[0][1], 0u);
  EXPECT_EQ(skel->m_bones[1].flags & 0x10000000u, 0x10000000u);
  ASSERT_EQ(skel->m_actionPoints.size(), 3u);
  EXPECT_EQ(skel->m_actionPoints[0][1], 0x22u);  // transform 1 first
  EXPECT_EQ(skel->m_actionPoints[1][0], 0xA1u);  // then transform 3: skeleton's, then emitter
  EXPECT_EQ(skel->m_actionPoints[2][1], 0x11u);
  // Emitters ordered by their action point: e1 (0), e0 (2), each pointing
  // at the entry made from it.
  ASSERT_EQ(geom.m_cloudEmitters.size(), 2u);
  EXPECT_EQ(geom.m_cloudEmitters[0][1], 0x22u);
  EXPECT_EQ(geom.m_cloudEmitters[0][4] & 0xFF, 0u);
  // The low byte of word 4 is the index of the action point. The sorted list is e1 on transform 1,
  // then the skeleton's point and e0 on transform 3, so e0 is found at 2.
  EXPECT_EQ(geom.m_cloudEmitters[1][4] & 0xFF, 2u);
  // The indices follow the new order: e1 was number 1 in its cloud and is now number 0.
  EXPECT_EQ(geom.m_emitterIndex, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(geom.m_obstacleTypes, (std::vector<uint32_t>{2}));
}

TEST_F(MdlCombine, OnlyNamedTextureAnimationsAreKept) {
  for (uint32_t key : {5u, 6u, 7u}) {
    MdlSecondary a = {};
    a.key = key;
    skel->m_secondaries.push_back(a);
  }
  auto a = Part(u"a.mdl", u"x.tex");
  AddGeoset(a.get(), kTri, {{1}}, {0, 1, 2});
  a->m_materials.layerKey[0] = 7;
  // A layer that names an animation key must also carry this flag, otherwise the whole part is
  // refused.
  a->m_materials.layerFlags[0] = GR_TEXFLAG_TRANSFORM;
  ASSERT_TRUE(Combine({a.get()}));
  ASSERT_EQ(skel->m_secondaries.size(), 1u);
  EXPECT_EQ(skel->m_secondaries[0].key, 7u);
}

// Parts refused alone: result word 0, one line, the other part combined.
TEST_F(MdlCombine, PartRefusals) {
  struct Case {
    const char* name;
    const char16_t* line;  // what the one line says
    void (*spoil)(CModelGeometry*);
  };
  // Each entry spoils one thing in a part that is otherwise good. In the seam case the entries
  // name vertex 2 and then vertex 1, so a forward walk has already passed 1 when its entry comes
  // up. In the track case the third list has no track, as the skeleton has two.
  const Case cases[] = {
      {"light", u"it has lights", [](CModelGeometry* g) { g->m_lights.push_back({}); }},
      {"lightning", u"it has lightning", [](CModelGeometry* g) { g->m_lightnings.push_back({}); }},
      {"streaks", u"it has streaks", [](CModelGeometry* g) {
         g->m_streaks.push_back({});
         g->m_streakCount = 1;
       }},
      {"no normal", u"a geoset's vertex format", [](CModelGeometry* g) {
         MdlGeoset& geo = g->m_geosets[0];
         geo.fvf &= ~uint32_t(GR_FVF_NORMAL);
         // Stride and buffer are brought in line with the new format, so the missing normal is the
         // only fault left to report.
         geo.stride = GrFvfGetVertexSize(geo.fvf & 0xFFFF);
         geo.vertices.resize(size_t(geo.vertexCount) * geo.stride);
       }},
      {"two formats in one set", u"two vertex formats in one combined set", [](CModelGeometry* g) {
         // The copy keeps material and track, so both geosets fall into one set, where a single
         // vertex format is required.
         MdlGeoset second = g->m_geosets[0];
         second.fvf = (second.fvf & ~uint32_t(GR_FVF_TEXCOORD_MASK)) | GR_FVF_TEXCOORDS(2);
         second.stride = GrFvfGetVertexSize(second.fvf & 0xFFFF);
         second.vertices.assign(size_t(second.vertexCount) * second.stride, 0);
         g->m_geosets.push_back(std::move(second));
       }},
      {"visobject 5", u"a visibility object of a kind a part cannot hold", [](CModelGeometry* g) { g->m_visLists = {{{5, 0}}}; }},
      {"visobject 1", u"unsupported visobject", [](CModelGeometry* g) { g->m_visLists = {{{1, 0}}}; }},
      {"diffuse", u"a geoset's vertex format", [](CModelGeometry* g) { g->m_geosets[0].fvf |= GR_FVF_DIFFUSE; }},
      {"16 stages", u"more than 15 stages", [](CModelGeometry* g) { g->m_materials.layered[0].shaderCount = 16; }},
      {"transform flag", u"without the transform flag", [](CModelGeometry* g) { g->m_materials.layerKey[0] = 3; }},
      {"path index", u"a texture path index beyond the path list", [](CModelGeometry* g) { g->m_materials.layerPath[0] = 1; }},
      {"seam order", u"seam entries the vertex walk does not use up", [](CModelGeometry* g) { g->m_geosets[0].seams = {2, 1, 1, 1, 1, 1}; g->m_geosets[0].seamCount = 2; }},
      {"bad transform", u"names a transform the skeleton does not have", [](CModelGeometry* g) { g->m_geosets[0].transforms[0] = 40; }},
      {"material", u"a material index beyond the material tables", [](CModelGeometry* g) { g->m_geosets[0].material = 3; }},
      {"track", u"a visibility track the skeleton does not have", [](CModelGeometry* g) { g->m_visLists = {{}, {}, {{0, 0}}}; }},
      {"cloud emitters", u"a cloud's emitter count", [](CModelGeometry* g) {
         std::array<uint32_t, 22> cloud = {};
         cloud[20] = 2;  // counts two, owns one
         g->m_clouds.push_back(cloud);
         g->m_cloudCount = 1;
         g->m_cloudEmitters.resize(1);
         g->m_emitterCloud = {0};
         g->m_emitterIndex = {0};
       }},
      {"65537 vertices", u"would pass 65536 vertices", [](CModelGeometry* g) {
         // One vertex more than a set may hold. The buffer grows with the count, so the limit is
         // what refuses the part and not a short buffer.
         MdlGeoset& geo = g->m_geosets[0];
         geo.vertexCount = 65537;
         geo.vertices.resize(size_t(geo.vertexCount) * geo.stride, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CModelGeometry g(u"combo");
    auto s = PartSkeleton({0, 1, 2, 1});
    auto good = Part(u"good.mdl", u"x.tex");
    auto bad = Part(u"bad.mdl", u"y.tex");
    AddGeoset(good.get(), kTri, {{1}}, {0, 1, 2});
    AddGeoset(bad.get(), kTri, {{2}}, {0, 1, 2});
    c.spoil(bad.get());
    TestLogCapture log;
    uint32_t r[2];
    // The bad part goes first, so anything it had already added must be undone before the good
    // part is taken in.
    CModelGeometry* parts[2] = {bad.get(), good.get()};
    ASSERT_TRUE(MdlCombineGeometry(&g, 2, parts, s.get(), nullptr, r));
    EXPECT_EQ(r[0], 0u);
    EXPECT_EQ(r[1], 0x100u);
    EXPECT_EQ(g.m_geosets.size(), 1u);
    EXPECT_EQ(g.m_textureNames.Count(), 1u);  // the refused part's path rolled back
    EXPECT_EQ(log.Messages().size(), 1u);
    ASSERT_FALSE(log.Messages().empty());
    EXPECT_NE(log.Messages()[0].find(c.line), std::u16string::npos) << c.name;
  }
}

// Faults that show once the parts meet: nothing is built, every word is 0,
// the skeleton stays as it was.
TEST_F(MdlCombine, CombinationRefusals) {
  struct Case {
    const char* name;
    void (*spoil)(CModelSkeleton*);
  };
  // In the first case flags 4 makes bone 3 the parent of bone 1, and a later bone cannot be on the
  // stack yet. The action point case puts 31 on one transform where 30 are allowed.
  const Case cases[] = {
      {"parent not on stack", [](CModelSkeleton* s) { s->m_bones[1].flags = 4; }},
      {"parent beyond the skeleton", [](CModelSkeleton* s) { s->m_bones[2].flags = 99; }},
      {"action points", [](CModelSkeleton* s) { s->m_actionPoints.assign(31, {1, 0, 0, 0, 1, 0}); }},
      {"action point transform", [](CModelSkeleton* s) { s->m_actionPoints.push_back({1, 0, 0, 0, 9, 0}); }},
      {"stack depth", [](CModelSkeleton* s) {
         s->m_bones.resize(30);
         // The path to bone 29 is 0, 3, then 4 to 29, which is 28 entries where the stack allows
         // 24. The action point on bone 29 keeps the whole chain from being pruned.
         for (uint32_t b = 4; b < 30; ++b) s->m_bones[b].flags = b;  // a chain below bone 3
         s->m_actionPoints.push_back({1, 0, 0, 0, 29, 0});
       }},
      {"lineage count", [](CModelSkeleton* s) {
         // The object is static because the lineage holds a plain pointer that must outlive the
         // lambda. Its two bones do not match the skeleton's four.
         static CModelSkeleton kin(u"kin");
         kin.m_bones.resize(2);
         s->m_lineage.push_back(&kin);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CModelGeometry g(u"combo");
    auto s = PartSkeleton({0, 1, 2, 1});
    c.spoil(s.get());
    const auto bones = s->m_bones.size();
    auto a = Part(u"a.mdl", u"x.tex");
    // Skinning to transform 2 keeps bones 1 and 0 as well, so the spoiled parent links are in use.
    AddGeoset(a.get(), kTri, {{2}}, {0, 1, 2});
    TestLogCapture log;
    uint32_t r[1] = {7};
    CModelGeometry* parts[1] = {a.get()};
    EXPECT_FALSE(MdlCombineGeometry(&g, 1, parts, s.get(), nullptr, r));
    EXPECT_EQ(r[0], 0u);
    EXPECT_TRUE(g.m_geosets.empty());
    EXPECT_TRUE(g.m_grGeosets.empty());
    EXPECT_EQ(s->m_bones.size(), bones);
    EXPECT_EQ(log.Messages().size(), 1u);
    s->m_lineage.clear();  // the test owns both
  }
}

// A geometry chunk of one triangle geoset skinned to one transform, with one
// material of one plain layer (zero bytes but the layer count), as the loader
// reads it.
MdlBytes LoadablePart(uint32_t transform, bool seam) {
  MdlChunkLayout layout;
  MdlTestExpandedGeometry g = MdlModelFixture::Geometry();
  g.modelSignature = kSig;
  g.visSignature = kVis;
  g.materials.layered = 1, g.materials.layers = 1;
  g.geosets[0].fvf = MDL_FVF_POSITION | MDL_FVF_GROUP | MDL_FVF_NORMAL | MDL_FVF_TEXCOORD0;
  // Three vertices of 36 zero bytes each, so all of them name group 0, the one that holds the
  // given transform.
  g.geosets[0].vertices.assign(3 * 36, 0);
  g.geosets[0].groupTransforms = {transform};
  if (seam) g.geosets[0].seams = {{1, 7, 8}};
  MdlBytes bytes = MdlTestBuildGeometry(g, &layout);
  // The builder reports where each section landed, so the material record can be overwritten in
  // the finished bytes.
  const MdlSpan span = layout.sections[MDL_GEO_SECTION_LAYERED_MATERIALS];
  std::fill(bytes.begin() + long(span.offset), bytes.begin() + long(span.offset + span.bytes), 0);
  bytes[span.offset + 7] = 1;
  return bytes;
}

// Parts written by the expanded-form builder and read by the loader combine.
TEST_F(MdlCombine, LoadedPartsCombine) {
  const MdlBytes a = LoadablePart(2, false);
  const MdlBytes b = LoadablePart(3, true);
  CModelGeometry pa(u"a.mdl"), pb(u"b.mdl");
  for (CModelGeometry* p : {&pa, &pb}) {
    for (const char16_t* name : {u"t0.tex", u"t1.tex", u"t2.tex", u"t3.tex"}) AddString(&p->m_textureNames, name);
    AddString(&p->m_materialNames, u"m.amet");
  }
  ASSERT_EQ(ModelParseGeometry(&pa, a.data(), a.size()), 0u);
  ASSERT_EQ(ModelParseGeometry(&pb, b.data(), b.size()), 0u);
  TestLogCapture log;
  ASSERT_TRUE(Combine({&pa, &pb}));
  // The streamed text is evaluated only when the expectation fails, so reading message 0 is in
  // order even though the list is normally empty.
  EXPECT_TRUE(log.Messages().empty()) << std::string(log.Messages()[0].begin(), log.Messages()[0].end());
  EXPECT_NE(results[0], 0xDEADu);
  EXPECT_EQ(results, (std::vector<uint32_t>{pa.m_classFlags, pb.m_classFlags}));
  ASSERT_EQ(geom.m_geosets.size(), 1u);
  // Only the second part has a seam. Its key meets no partner, so nothing is joined and all six
  // vertices remain.
  EXPECT_EQ(Data(geom.m_grGeosets[0]).vertexCount, 6u);
}

// Writes the seed corpus of mdl_combine_fuzz into $KRZ_SEED_DIR: two parts of
// one triangle geoset each, the second with a seam.
TEST(MdlCombineFuzzSeeds, DISABLED_Write) {
  // The DISABLED_ prefix keeps this out of normal runs, and it has to be asked for explicitly.
  // Without the variable it fails before anything is written.
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  const MdlBytes a = LoadablePart(2, false), b = LoadablePart(3, true);
  MdlBytes seed(4);
  // The seed starts with the byte length of the first chunk, and the two chunks follow back to
  // back. The length is what tells a reader where the second one begins.
  const uint32_t n = uint32_t(a.size());
  std::memcpy(seed.data(), &n, 4);
  seed.insert(seed.end(), a.begin(), a.end());
  seed.insert(seed.end(), b.begin(), b.end());
  FILE* file = std::fopen((std::string(dir) + "/two_parts").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(seed.data(), 1, seed.size(), file);
  std::fclose(file);
}

}  // namespace
