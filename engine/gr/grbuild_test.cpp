// Built primitives: the box tables, discs and cylinders, quads, and the colour
// blocks, textures and materials.
#include "engine/gr/grbuild.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grmodel_fixture.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexcube.h"
#include "engine/gr/img/imgdxt.h"
#include "testing/testdir.h"

namespace {

// Reads the vertex, index and texture data behind the returned handles and compares it with
// tables, formulas or the DXT encoders' own output. The fixture views vertex memory as packed
// records of eight floats, so one == covers position, normal and texture coordinate together.
// Geometry is checked for its counts first, then for its contents, then for its facing. The last
// test closes its handles itself, since it compares the number of live handles before and after.
struct V {
  // The order follows format 0x105: 12 bytes of position, 12 of normal, 8 of texture coordinate.
  // The 24-byte memcmp calls below rely on it to leave out u and v.
  float x, y, z, nx, ny, nz, u, v;
  // Compares floats exactly, without tolerance, but lets -0 equal 0; the seam checks use memcmp
  // where the bits themselves must agree.
  bool operator==(const V&) const = default;
};

class GrBuild : public GrModelFixture {
 protected:
  // The cast holds only for the one format, so that is checked first. A mismatch is recorded but
  // does not stop the copy.
  static std::vector<V> Vertices(HGrGeoset geoset) {
    const GrGeosetData* d = GrGeosetFromHandle(geoset)->m_data;
    EXPECT_EQ(GR_BUILD_FVF, d->vertexFvf);
    const auto* v = reinterpret_cast<const V*>(d->vertices);
    return std::vector<V>(v, v + d->vertexCount);
  }
  static std::vector<uint16_t> Indices(HGrGeoset geoset) {
    const GrGeosetData* d = GrGeosetFromHandle(geoset)->m_data;
    return std::vector<uint16_t>(d->indices, d->indices + d->indexCount);
  }
};

TEST_F(GrBuild, BoxMatchesItsTables) {
  // The extents 2, 4 and 6 all differ, so a swapped axis changes the table. The fan centres lie at
  // ((0 + 2) / 2, (10 + 14) / 2) = (1, 12).
  HGrGeoset box = Keep(GrBuildBoxGeoset({0, 10, 20}, {2, 14, 26}));
  // Five vertices for the bottom, five for the top and four for each side: 5 + 5 + 16 = 26.
  // Corners repeat because each face needs its own normal and texture coordinate.
  const std::vector<V> want = {
      {1, 12, 20, 0, 0, -1, 0, 0},        {0, 10, 20, 0, 0, -1, 0, 0.25f},
      {2, 10, 20, 0, 0, -1, 0.25f, 0.25f}, {2, 14, 20, 0, 0, -1, 0.5f, 0.25f},
      {0, 14, 20, 0, 0, -1, 0.75f, 0.25f}, {1, 12, 26, 0, 0, 1, 0, 1},
      {0, 10, 26, 0, 0, 1, 0, 0.75f},      {2, 10, 26, 0, 0, 1, 0.25f, 0.75f},
      {2, 14, 26, 0, 0, 1, 0.5f, 0.75f},   {0, 14, 26, 0, 0, 1, 0.75f, 0.75f},
      {0, 10, 20, 0, -1, 0, 0, 0.25f},     {2, 10, 20, 0, -1, 0, 0.25f, 0.25f},
      {0, 10, 26, 0, -1, 0, 0, 0.75f},     {2, 10, 26, 0, -1, 0, 0.25f, 0.75f},
      {2, 10, 20, 1, 0, 0, 0.25f, 0.25f},  {2, 14, 20, 1, 0, 0, 0.5f, 0.25f},
      {2, 10, 26, 1, 0, 0, 0.25f, 0.75f},  {2, 14, 26, 1, 0, 0, 0.5f, 0.75f},
      {2, 14, 20, 0, 1, 0, 0.5f, 0.25f},   {0, 14, 20, 0, 1, 0, 0.75f, 0.25f},
      {2, 14, 26, 0, 1, 0, 0.5f, 0.75f},   {0, 14, 26, 0, 1, 0, 0.75f, 0.75f},
      {0, 14, 20, -1, 0, 0, 0.75f, 0.25f}, {0, 10, 20, -1, 0, 0, 1, 0.25f},
      {0, 14, 26, -1, 0, 0, 0.75f, 0.75f}, {0, 10, 26, -1, 0, 0, 1, 0.75f},
  };
  EXPECT_EQ(want, Vertices(box));
  // The two fans wind in opposite orders (0, 2, 1 against 5, 6, 7), so that their cross products
  // point along -z and +z as their normals do.
  const std::vector<uint16_t> indices = {
      0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,  7,  8,  5,  8,  9,  5,  9,  6,
      10, 11, 12, 12, 11, 13, 14, 15, 16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25};
  EXPECT_EQ(indices, Indices(box));
  // A flat box builds; an inverted one is refused.
  EXPECT_NE(nullptr, Keep(GrBuildBoxGeoset({1, 1, 1}, {1, 1, 1})));
  // Only x is inverted (2 above 1); y and z are in order, so the matched text belongs to the x
  // check alone.
  EXPECT_ASSERTS(GrBuildBoxGeoset({2, 0, 0}, {1, 1, 1}), "maxPoint.x >= minPoint.x");
}

TEST_F(GrBuild, DiscAndCylinderNeedThreeSegments) {
  HGrMaterial material = Material(1);
  HGrModel disc = Keep(GrBuildDiscModel({1, 2, 3}, 2, 3, 1, material));
  ASSERT_NE(nullptr, disc);
  CGrModel* m = GrModelFromHandle(disc);
  ASSERT_EQ(1u, m->m_submodel.Count());
  const GrGeosetData* d = m->m_submodel[0].geoset->m_data;
  // The centre and three rim vertices: the disc has no seam vertex, and its last triangle returns
  // to rim vertex 1.
  ASSERT_EQ(4u, d->vertexCount);
  const std::vector<uint16_t> fan(d->indices, d->indices + d->indexCount);
  EXPECT_EQ((std::vector<uint16_t>{0, 2, 1, 0, 3, 2, 0, 1, 3}), fan);
  const auto* dv = reinterpret_cast<const V*>(d->vertices);
  EXPECT_EQ((V{1, 2, 3, 0, 0, -1, 0.5f, 0.5f}), dv[0]);
  // The first rim vertex lies at angle 0: x = 1 + 2 = 3, and layout 1 puts it at the texture's
  // right edge, half way up.
  EXPECT_EQ((V{3, 2, 3, 0, 0, -1, 1, 0.5f}), dv[1]);

  HGrGeoset cylinder = Keep(GrBuildCylinderGeoset(0, 0, 1, -1, 1, 3));
  const std::vector<V> v = Vertices(cylinder);
  // With n = 3 the four rim rings hold n + 1 vertices each, 16 in all, and vertices 0 and 5 stand
  // outside them.
  ASSERT_EQ(18u, v.size());
  EXPECT_EQ(36u, Indices(cylinder).size());
  // The seam: the last rim vertex of each ring repeats the first bit for bit
  // (but for its texture coordinate).
  const uint32_t n = 3;
  // The cap rings are contiguous (1 to 4, 6 to 9), but the two side rings alternate, so theirs run
  // 10, 12, 14, 16 and 11, 13, 15, 17.
  for (uint32_t first : {1u, n + 3, 2 * n + 4, 2 * n + 5}) {
    const uint32_t step = first >= 2 * n + 4 ? 2 : 1;
    V a = v[first], b = v[first + step * n];
    // Bitwise, because a last vertex computed from the full angle would miss the first by a
    // rounding error and leave a crack.
    EXPECT_EQ(0, std::memcmp(&a, &b, 24)) << first;
    EXPECT_EQ(0.0f, a.u);
    EXPECT_EQ(1.0f, b.u);
  }
  EXPECT_FLOAT_EQ(0.75f, v[1].v);  // atan2(1, 1) / pi = 0.25

  EXPECT_ASSERTS(GrBuildDiscModel({0, 0, 0}, 1, 2, 1, material), "rings >= 3");
  EXPECT_ASSERTS(GrBuildCylinderGeoset(0, 0, 1, 0, 1, 2), "rings >= 3");
}

// The sphere: every vertex on the surface with its outward normal, exact
// poles and seam, texture coordinates over the scale, and every triangle
// facing outward with no degenerate one.
TEST_F(GrBuild, SphereFacesOutward) {
  // Off the origin with three different coordinates, so a dropped or swapped centre term shows.
  const Vec3 centre = {1, -2, 3};
  const float radius = 5;
  for (uint32_t rings : {3u, 4u, 32u}) {
    HGrModel sphere = Keep(GrBuildSphereModel(centre, radius, {2, 3}, rings, Material(1)));
    ASSERT_NE(nullptr, sphere);
    CGrModel* m = GrModelFromHandle(sphere);
    ASSERT_EQ(1u, m->m_submodel.Count());
    const GrGeosetData* d = m->m_submodel[0].geoset->m_data;
    ASSERT_EQ(GR_BUILD_FVF, d->vertexFvf);
    // Segments equal rings, and both directions need one more vertex than they have steps: 3 rings
    // give 4 x 4 = 16 vertices.
    const uint32_t row = rings + 1;
    ASSERT_EQ(row * row, d->vertexCount);
    // The two pole bands have one triangle a segment and the others two, which makes 2 * rings *
    // (rings - 1) triangles: 12 for 3 rings, or 36 indices.
    ASSERT_EQ(6 * rings * (rings - 1), d->indexCount);
    const auto* v = reinterpret_cast<const V*>(d->vertices);
    for (uint32_t i = 0; i < d->vertexCount; ++i) {
      const Vec3 n = {v[i].nx, v[i].ny, v[i].nz};
      EXPECT_NEAR(1.0f, MathVec3Dot(n, n), 1e-5f);
      EXPECT_NEAR(centre.x + radius * n.x, v[i].x, 1e-5f);
      EXPECT_NEAR(centre.y + radius * n.y, v[i].y, 1e-5f);
      EXPECT_NEAR(centre.z + radius * n.z, v[i].z, 1e-5f);
    }
    // Top (smaller z) and bottom poles, exact.
    EXPECT_EQ((V{1, -2, -2, 0, 0, -1, 0, 0}), v[0]);
    // The last vertex is the bottom pole at the seam's end: z = 3 + 5 = 8, with the whole texture
    // scale (2, 3) as its coordinate.
    EXPECT_EQ((V{1, -2, 8, 0, 0, 1, 2, 3}), v[row * row - 1]);
    // The seam repeats the first segment bit for bit, but for u.
    for (uint32_t r = 0; r < row; ++r) {
      EXPECT_EQ(0, std::memcmp(&v[r * row], &v[r * row + rings], 24)) << r;
      EXPECT_EQ(0.0f, v[r * row].u);
      EXPECT_EQ(2.0f, v[r * row + rings].u);
      EXPECT_FLOAT_EQ(3.0f * float(r) / float(rings), v[r * row].v);
    }
    for (uint32_t t = 0; t < d->indexCount; t += 3) {
      const V& a = v[d->indices[t]];
      const V& b = v[d->indices[t + 1]];
      const V& c = v[d->indices[t + 2]];
      const Vec3 e1 = {b.x - a.x, b.y - a.y, b.z - a.z}, e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
      const Vec3 face = MathVec3Cross(e1, e2);
      const Vec3 out = {(a.x + b.x + c.x) / 3 - centre.x, (a.y + b.y + c.y) / 3 - centre.y,
                        (a.z + b.z + c.z) / 3 - centre.z};
      // The face's cross product must agree with the direction from the sphere's centre to the
      // triangle's middle. Asking for more than zero also rejects triangles without area, whose
      // cross product vanishes.
      EXPECT_GT(MathVec3Dot(face, out), 1e-6f) << "triangle " << t / 3;
    }
  }
  EXPECT_ASSERTS(GrBuildSphereModel({0, 0, 0}, 1, {1, 1}, 2, Material(1)), "rings >= 3");
  // 254 rings make 255 x 255 = 65025 vertices, which 16-bit indices can still address.
  EXPECT_ASSERTS(GrBuildSphereModel({0, 0, 0}, 1, {1, 1}, 255, Material(1)), "rings < 0xFF");
}

TEST_F(GrBuild, QuadLayouts) {
  const float rect[4] = {1, 2, 3, 4};
  for (uint32_t layout : {1u, 0u}) {
    HGrGeoset quad = Keep(GrBuildQuadGeoset(rect, 5, layout));
    const std::vector<V> v = Vertices(quad);
    const float lo = layout == 1 ? 0.0f : -1.0f;
    // Layout 1 runs v against y, so the lower edge gets 1; the other layout lets both coordinates
    // rise with x and y from lo = -1 to 1.
    const std::vector<V> want =
        layout == 1 ? std::vector<V>{{1, 2, 5, 0, 0, -1, 0, 1},
                                     {1, 4, 5, 0, 0, -1, 0, 0},
                                     {3, 2, 5, 0, 0, -1, 1, 1},
                                     {3, 4, 5, 0, 0, -1, 1, 0}}
                    : std::vector<V>{{1, 2, 5, 0, 0, -1, lo, lo},
                                     {1, 4, 5, 0, 0, -1, lo, 1},
                                     {3, 2, 5, 0, 0, -1, 1, lo},
                                     {3, 4, 5, 0, 0, -1, 1, 1}};
    EXPECT_EQ(want, v);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 1, 3}), Indices(quad));
  }
}

TEST_F(GrBuild, ColourBlocks) {
  uint8_t block[16];
  uint32_t format = 0;
  const uint32_t clear = 0x00123456;
  GrBuildColorBlock(&clear, &format, block);
  EXPECT_EQ(uint32_t(GR_FORMAT_DXT1), format);
  // Equal endpoints select DXT1's three-colour form, in which a selector with both bits set is
  // transparent. The colour under alpha 0 is dropped.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(0xFF, block[i]);

  const uint32_t opaque = 0xFF336699;
  GrBuildColorBlock(&opaque, &format, block);
  EXPECT_EQ(uint32_t(GR_FORMAT_DXT1), format);
  uint32_t words[2];
  ImgDxtEncodeSolidBlock(words, opaque, false);
  EXPECT_EQ(0, std::memcmp(words, block, 8));
  // The four-colour form: colour 0 above colour 1 (or equal with index 0).
  uint16_t c0, c1;
  std::memcpy(&c0, block, 2);
  std::memcpy(&c1, block + 2, 2);
  uint32_t sel;
  std::memcpy(&sel, block + 4, 4);
  // With colour 0 not above colour 1 the block would be read in three-colour form, where only
  // selector 0 still gives colour 0 unchanged.
  EXPECT_TRUE(c0 > c1 || sel == 0) << c0 << " " << c1 << " " << sel;

  const uint32_t half = 0x80336699;
  GrBuildColorBlock(&half, &format, block);
  EXPECT_EQ(uint32_t(GR_FORMAT_DXT5), format);
  uint32_t want[4];
  ImgDxtEncodeSolidAlpha(want, 0x80);
  // A DXT5 block holds its alpha half in the first 8 bytes and its colour half in the last 8.
  ImgDxtEncodeSolidBlock(want + 2, half, true);
  EXPECT_EQ(0, std::memcmp(want, block, 16));
}

TEST_F(GrBuild, ColourTexturesHoldTheBlockInEveryLevelAndFace) {
  // Counted before the first builder runs, so a handle left open by any of them shows at the end.
  const uint32_t live = HandleLiveCount();
  const uint32_t color = 0x80336699;
  uint8_t block[16];
  uint32_t format = 0;
  GrBuildColorBlock(&color, &format, block);

  HGrTexture texture = GrBuildColorTextureEx(&color, 0);
  auto* data = static_cast<CIGrTexture2dData*>(GrTextureRefFromHandle(texture)->Data());
  data->Prepare();
  // Levels of 4 x 4, 2 x 2 and 1 x 1 texels each take one whole DXT block, so the same 16 bytes
  // fill them all.
  ASSERT_EQ(3u, data->m_levels);
  EXPECT_EQ(format, data->m_format);
  for (uint32_t l = 0; l < 3; ++l) EXPECT_EQ(0, std::memcmp(block, data->m_bits[l], 16)) << l;
  HandleClose(texture);

  HGrTextureCube cube = GrBuildColorTextureCube(&color, 0);
  auto* cubeData = static_cast<CIGrTextureCubeData*>(GrTextureRefFromHandle(cube)->Data());
  for (uint32_t f = 0; f < 6; ++f) {
    // The cube keeps six pointers, one a face, each to that face's array of level pointers.
    void** levels = reinterpret_cast<void***>(cubeData->m_bits)[f];
    for (uint32_t l = 0; l < 3; ++l) EXPECT_EQ(0, std::memcmp(block, levels[l], 16)) << f;
  }
  HandleClose(cube);

  // The builders close what they open: only the returned handles stay.
  HGrMaterial solid = GrBuildSolidMaterial(&color);
  HGrMaterial colour = GrBuildColorMaterial(&color, 0x3E0, 0);
  HGrModel quad = GrBuildQuadModel(std::array<float, 4>{0, 0, 1, 1}.data(), 0, 1, solid);
  HGrModel cyl = GrBuildCylinderModel(0, 0, 1, 0, 1, 5, colour);
  // Two materials and two models stay open; the colour textures and geosets made on the way must
  // already be closed.
  EXPECT_EQ(live + 4, HandleLiveCount());
  for (HandleRec* h : {cyl, quad, colour, solid}) HandleClose(h);
  EXPECT_EQ(live, HandleLiveCount());
}

}  // namespace
