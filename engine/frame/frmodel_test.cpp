// Frame content models: the builders' vertices, indices and materials, the
// outline's pattern texture, and the art texture cache.
#include "engine/frame/frmodel.h"

#include <gtest/gtest.h>

#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform_test_seams.h"
#include "testing/testdir.h"

namespace {

// Fixture for the model builders: it puts screen scale and graphics transforms into a known state
// before each test, and afterwards closes the models a test handed to Keep and empties the art
// cache. Tests build a model, read it back through the helpers and compare exact floats, so the
// expected numbers hold only for the screen size chosen in SetUp.
class FrModel : public testing::Test {
 protected:
  void SetUp() override {
    GrTransformResetForTest();
    FrameSetScreenSize(1600, 1200);
    // Expected coordinates are written in whole pixels, so one unit must equal one pixel. A fatal
    // failure here makes GoogleTest skip the test body, while TearDown still runs.
    ASSERT_EQ(FrameGetPixelSize(), 1.0f);
    m_dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    for (HGrModel m : m_models) HandleClose(m);
    // The cache outlives a single test. Without this release, a test that counts cached art, such
    // as the one expecting exactly 1 entry, would also count entries left by earlier tests.
    FrameReleaseArt();
  }
  // Hands the handle to the fixture, which closes it in TearDown. The test may go on using the
  // returned handle but must not close it, or it would be closed twice.
  HGrModel Keep(HGrModel model) {
    m_models.push_back(model);
    return model;
  }
  // Every model the builders make carries these settings.
  static void ExpectCommon(HGrModel model) {
    CGrModel* m = GrModelFromHandle(model);
    EXPECT_EQ(m->m_debugTag, FRAME_MODEL_TAG);
    EXPECT_EQ(m->m_layer, FRAME_MODEL_LAYER);
    // The read-back helpers look only at submodel 0, so a builder that made a second submodel
    // would have geometry no test sees.
    EXPECT_EQ(m->m_submodel.Count(), 1u);
  }
  std::string m_dir;
  std::vector<HGrModel> m_models;
};

TEST_F(FrModel, RectShowsTheTextureTopAtTheRectTop) {
  const uint32_t white = 0xFFFFFFFF;
  HGrMaterial material = GrBuildColorMaterial(&white, 0, 0);
  HGrModel m = Keep(FrModelCreateRect({1, 2, 11, 7}, {0.25f, 0.125f}, {0.75f, 0.5f}, material));
  HandleClose(material);
  ExpectCommon(m);
  // Positions grow upwards and v grows downwards, so the lower edge y = 2 carries the larger v of
  // 0.5 and the upper edge y = 7 carries 0.125. Vertices run row by row, lower row first.
  EXPECT_EQ(FrModelVertices(m), (std::vector<FrVertex>{{1, 2, 0, 0.25f, 0.5f},
                                                       {11, 2, 0, 0.75f, 0.5f},
                                                       {1, 7, 0, 0.25f, 0.125f},
                                                       {11, 7, 0, 0.75f, 0.125f}}));
  EXPECT_EQ(FrModelIndices(m), (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
  // The world slot is the identity.
  const GrMatrix* world = IGrModelGetWorldTransform(GrModelFromHandle(m), 0);
  // The rect's offset of (1, 2) is already in the vertices; a world transform that also held it
  // would move the rect twice.
  EXPECT_EQ(world->m[0][0], 1.0f);
  EXPECT_EQ(world->m[0][3], 0.0f);
}

TEST_F(FrModel, ArtPieceSamplesHalfATexelInsideThePiece) {
  const std::u16string art = FrWriteArt(m_dir, "art.dds", {64, 32}, 0xFF00FF00);
  HGrModel m = Keep(FrModelCreateArt({0, 0, 16, 8}, art.c_str(), {64, 32}, {8, 4}, {16, 8}, 7, 0));
  ExpectCommon(m);
  // The piece starts at texel (8, 4) and is 16 by 8, so it spans texels 8 to 24 and 4 to 12.
  // Pulling each side in by half a texel gives 8.5 to 23.5 and 4.5 to 11.5, which keeps filtering
  // from blending in neighbouring art.
  const float u0 = 8.5f / 64, u1 = 23.5f / 64, v0 = 4.5f / 32, v1 = 11.5f / 32;
  EXPECT_EQ(FrModelVertices(m),
            (std::vector<FrVertex>{
                {0, 0, 0, u0, v1}, {16, 0, 0, u1, v1}, {16, 8, 0, u1, v0}, {0, 8, 0, u0, v0}}));
  // The corners run around the quad here, not row by row as in the plain rect, so the index
  // pattern differs. Both patterns wind their triangles the same way: 0, 2, 1 and 0, 3, 2 are
  // clockwise with y up.
  EXPECT_EQ(FrModelIndices(m), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
  // Below texture operation 13 the material asks for the default order.
  EXPECT_EQ(FrModelMaterialInfo(m).sortOrder, GR_SORT_TRANSLUCENT);
  // From texture operation 13 the art sorts with order 12.
  HGrModel high =
      Keep(FrModelCreateArt({0, 0, 16, 8}, art.c_str(), {64, 32}, {0, 0}, {4, 4}, 13, 0));
  EXPECT_EQ(FrModelMaterialInfo(high).sortOrder, 12u);
}

// The art's layer value bits are flags: a caller's value that already holds
// the ones the art sets (0x12 modulates by the constant alpha) gives the same
// stage as a value of 0, never a sum that means other flags.
TEST_F(FrModel, ArtLayerValueFlagsCombineAsBits) {
  const std::u16string art = FrWriteArt(m_dir, "flags.dds", {16, 16}, 0xFF00FF00);
  HGrModel plain = Keep(FrModelCreateArt({0, 0, 4, 4}, art.c_str(), {16, 16}, {0, 0}, {4, 4}, 7, 0));
  // Setting 0x12 again by OR leaves 0x12, while adding it would give 0x24. The shader id is
  // compared because it changes when the stage's flags select another operation.
  HGrModel same =
      Keep(FrModelCreateArt({0, 0, 4, 4}, art.c_str(), {16, 16}, {0, 0}, {4, 4}, 7, 0x12));
  EXPECT_EQ(FrModelMaterialInfo(same).shaderId, FrModelMaterialInfo(plain).shaderId);
  // The border builder is held to the same rule: with 0x180 passed in, it must still arrive at the
  // shader of the plain piece.
  HGrModel border =
      Keep(FrModelCreateArtBorder({0, 0, 8, 8}, {2, 2, 2, 2}, art.c_str(), {16, 16}, 7, 0x180));
  EXPECT_EQ(FrModelMaterialInfo(border).shaderId, FrModelMaterialInfo(plain).shaderId);
}

// Covers the border grid in three shapes: room for both corners, too little width for them, and a
// rect whose x runs backwards. Corners are given as left, bottom, right, top, so {10, 5, 20, 15}
// on a 100 by 50 rect cuts x at 10 and 80 and y at 5 and 35.
TEST_F(FrModel, NineSliceSplitsEachAxisAtItsCorners) {
  const std::u16string art = FrWriteArt(m_dir, "border.dds", {64, 32}, 0xFFFFFFFF);
  // Half a texel on each axis. The outer edges of the art are sampled this far inside, and in the
  // wide case the inner cuts are scaled into the remaining 1 - 2 * hx, so the left cut is hx + (1
  // - 2 * hx) * 10 / 64.
  const float hx = 0.5f / 64, hy = 0.5f / 32;
  struct Case {
    const char* what;
    FrameRect rect;
    FrameBorderCorners corners;
    float xs[4], us[4], ys[4], ts[4];  // ts measured from the bottom of the art
  } cases[] = {
      {"wide",
       {0, 0, 100, 50},
       {10, 5, 20, 15},
       {0, 10, 80, 100},
       {hx, hx + (1 - 2 * hx) * 10 / 64, 1 - (hx + (1 - 2 * hx) * 20 / 64), 1 - hx},
       {0, 5, 35, 50},
       {hy, hy + (1 - 2 * hy) * 5 / 32, 1 - (hy + (1 - 2 * hy) * 15 / 32), 1 - hy}},
      // Narrower than both corners: they meet at 20 * 10 / 40 and each shows
      // only the art that fits.
      {"narrow",
       {0, 0, 20, 50},
       {10, 5, 30, 15},
       {0, 5, 5, 20},
       {hx, 5.0f / 64, 1 - 15.0f / 64, 1 - hx},
       {0, 5, 35, 50},
       {hy, hy + (1 - 2 * hy) * 5 / 32, 1 - (hy + (1 - 2 * hy) * 15 / 32), 1 - hy}},
      {"reversed",
       {100, 0, 0, 50},
       {10, 5, 20, 15},
       {100, 90, 20, 0},
       {hx, hx + (1 - 2 * hx) * 10 / 64, 1 - (hx + (1 - 2 * hx) * 20 / 64), 1 - hx},
       {0, 5, 35, 50},
       {hy, hy + (1 - 2 * hy) * 5 / 32, 1 - (hy + (1 - 2 * hy) * 15 / 32), 1 - hy}},
  };
  for (const Case& c : cases) {
    HGrModel m = Keep(FrModelCreateArtBorder(c.rect, c.corners, art.c_str(), {64, 32}, 7, 0));
    ExpectCommon(m);
    std::vector<FrVertex> want;
    // Sixteen vertices are shared by the nine quads, row by row from the bottom, so row r, column
    // col has index r * 4 + col. The t values are measured from the bottom of the art and turned
    // into v by 1 - t.
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 4; ++col)
        want.push_back({c.xs[col], c.ys[r], 0, c.us[col], 1 - c.ts[r]});
    EXPECT_EQ(FrModelVertices(m), want) << c.what;
    std::vector<uint16_t> idx = FrModelIndices(m);
    // Nine quads of two triangles need 9 * 6 = 54 indices. The check is fatal because the ranges
    // below would run past the end of a shorter vector.
    ASSERT_EQ(idx.size(), 54u) << c.what;
    // The bottom left corner, then the centre (fifth) quad.
    EXPECT_EQ(std::vector<uint16_t>(idx.begin(), idx.begin() + 6),
              (std::vector<uint16_t>{0, 5, 1, 0, 4, 5}));
    // Quad number four, counted from 0, starts at index 4 * 6 = 24. Its lower left vertex is row
    // 1, column 1, which is 1 * 4 + 1 = 5.
    EXPECT_EQ(std::vector<uint16_t>(idx.begin() + 24, idx.begin() + 30),
              (std::vector<uint16_t>{5, 10, 6, 5, 9, 10}));
  }
}

TEST_F(FrModel, OutlineIsFourOnePixelQuadsInsideItsSnappedRect) {
  HGrModel m = Keep(FrModelCreateOutline({0.3f, 0.2f, 64.5f, 31.995f}, 0xFF112233, ~0u));
  ExpectCommon(m);
  // Snapped up: {1, 1, 65, 32}; u runs one texel per unit along each edge.
  const float du = 64.0f / 32, dv = 31.0f / 32;
  // The order is bottom edge, top edge, left column, right column. Both columns turn the texture,
  // with u following y, so the pattern runs along the edge; the height of 31 gives 31 / 32, and
  // the width of 64 repeats the 32-texel pattern twice.
  EXPECT_EQ(FrModelVertices(m), (std::vector<FrVertex>{{1, 1, 0, 0, 1},
                                                       {65, 1, 0, du, 1},
                                                       {1, 2, 0, 0, 0},
                                                       {65, 2, 0, du, 0},
                                                       {1, 31, 0, 0, 1},
                                                       {65, 31, 0, du, 1},
                                                       {1, 32, 0, 0, 0},
                                                       {65, 32, 0, du, 0},
                                                       {1, 1, 0, 0, 0},
                                                       {2, 1, 0, 0, 1},
                                                       {1, 32, 0, dv, 0},
                                                       {2, 32, 0, dv, 1},
                                                       {64, 1, 0, 0, 0},
                                                       {65, 1, 0, 0, 1},
                                                       {64, 32, 0, dv, 0},
                                                       {65, 32, 0, dv, 1}}));
  // Each quad has its own four vertices, so the pattern 0, 2, 1, 1, 2, 3 repeats with 4 added per
  // quad.
  EXPECT_EQ(FrModelIndices(m), (std::vector<uint16_t>{0,  2, 1, 1,  2,  3,  4,  6,  5,  5,  6, 7, 8,
                                                      10, 9, 9, 10, 11, 12, 14, 13, 13, 14, 15}));
}

TEST_F(FrModel, OutlineColumnsFollowTheMask) {
  const struct { uint32_t mask; } cases[] = {{0xFFFFFFFF}, {0x0F0F0F0F}};
  for (const auto& c : cases) {
    HGrModel m = Keep(FrModelCreateOutline({0, 0, 10, 10}, 0x80FF0000, c.mask));
    std::vector<uint32_t> ids = FrModelTextureIds(m);
    ASSERT_EQ(ids.size(), 1u);
    std::vector<uint32_t> texels = FrReadTexture(ids[0], {32, 32});
    // Bit x of the mask colours column x, and a clear bit leaves the texel fully zero. With
    // 0x0F0F0F0F columns 0 to 3 are coloured, 4 to 7 are empty, and so on. Three rows stand in for
    // all 32.
    for (uint32_t y : {0u, 17u, 31u})
      for (uint32_t x = 0; x < 32; ++x)
        EXPECT_EQ(texels[y * 32 + x], (c.mask >> x) & 1 ? 0x80FF0000u : 0u)
            << std::hex << c.mask << " " << x << "," << y;
  }
}

TEST_F(FrModel, ArtNamesShareOneTextureWhateverTheirCase) {
  const std::u16string path = FrWriteArt(m_dir, "Art.dds", {16, 16}, 0xFF0000FF);
  // "Art.dds" is 7 characters long, so only the file name changes case and the folder part stays
  // as it was.
  std::u16string upper = path.substr(0, path.size() - 7) + u"ART.DDS";
  HGrModel a = Keep(FrModelCreateArt({0, 0, 4, 4}, path.c_str(), {16, 16}, {0, 0}, {4, 4}, 7, 0));
  // A different piece of the same art is asked for, so sharing must come from the file name and
  // not from equal piece coordinates.
  HGrModel b = Keep(FrModelCreateArt({0, 0, 4, 4}, upper.c_str(), {16, 16}, {4, 4}, {4, 4}, 7, 0));
  EXPECT_EQ(FrModelArtCacheCount(), 1u);
  EXPECT_EQ(FrModelTextureIds(a), FrModelTextureIds(b));
}

TEST_F(FrModel, AfterReleaseTheNextPieceOpensItsFileAgain) {
  const std::u16string path = FrWriteArt(m_dir, "swap.dds", {16, 16}, 0xFF0000FF);
  // Builds a piece, reads one texel of its texture and optionally releases the cache. The model is
  // closed here rather than given to Keep, so both handles are gone before the release. One texel
  // is enough because the file has a single colour.
  auto pieceColour = [&](bool release) {
    HGrModel m = FrModelCreateArt({0, 0, 4, 4}, path.c_str(), {16, 16}, {0, 0}, {4, 4}, 7, 0);
    // A second handle on the cached file texture finishes its load.
    HGrTexture t = GrTextureCreateFromFile(path.c_str(), FRAME_ART_TEXTURE_FLAGS);
    GrTextureRefPrepare(GrTextureRefFromHandle(t));
    uint32_t colour = FrReadTexture(FrModelTextureIds(m).at(0), {16, 16}).at(0);
    HandleClose(t);
    HandleClose(m);
    if (release) FrameReleaseArt();
    return colour;
  };
  EXPECT_EQ(pieceColour(false), 0xFF0000FFu);
  // The file changes while its old texture is cached. The next call must still see the old colour
  // and then releases the cache, so only the last call reads the new file.
  FrWriteArt(m_dir, "swap.dds", {16, 16}, 0xFFFF0000);
  // Still cached: the old pixels.
  EXPECT_EQ(pieceColour(true), 0xFF0000FFu);
  EXPECT_EQ(FrModelArtCacheCount(), 0u);
  EXPECT_EQ(pieceColour(false), 0xFFFF0000u);
}

}  // namespace
