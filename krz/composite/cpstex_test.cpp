// Composite texture composition, read back from the painted blit textures:
// the rectangles' layout at both resolutions, empty lists, the masked
// temporary's size, colouring through a mask, and the team capes (base,
// design, finish, emblem position, the server's out-of-range values).
#include "krz/composite/cpstex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "base/os/exe/mem.h"
#include "engine/gr/grimagecodec.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/testlib/grtestcodec.h"
#include "engine/model/mdlcomposite.h"
#include "krz/composite/cpstex_testutil.h"
#include "krz/composite/cpstest_model.h"
#include "testing/logcapture.h"

namespace {

using Pixels = CpsTexPixels;

// Shared fixture of the texture tests. A test sets its rectangles, makes a model, queues paint
// calls, runs CpsTexSettle and only then reads texels: painting is queued, so a read before the
// settle step would not show it.
class CpsTexTest : public CpsModelTest {
 protected:
  // Install clears the rectangle and cape tables, so a test, or a derived SetUp, must fill them
  // after this has run. The skeleton is written here because Model() opens it by its file id.
  void SetUp() override {
    CpsModelTest::SetUp();
    m_setup.Install();
    WriteModel(MAIN, MainSkeleton(72), Geometry());
  }
  // Goes in the reverse order of SetUp: the kept handles are closed while the composite code and
  // the test hooks are still in place, then the hooks go, then the base fixture.
  void TearDown() override {
    for (HandleRec* h : m_handles) HandleClose(h);
    m_handles.clear();
    CompositeShutdown();
    m_setup.Remove();
    CpsModelTest::TearDown();
  }
  // A composite model of the main skeleton with blank blits 0..2.
  HModel Model(unsigned resolution) {
    return Keep(CpsTexMakeModel(IdPath(MAIN).c_str(), resolution));
  }
  // The texels are copied out before the texture handle is closed. An Empty() result means the
  // texture never received pixels, which is stronger than reading zeros; tests use it to show that
  // no paint call reached a blit.
  static Pixels Blit(HModel model, unsigned blitId) {
    HGrTexture texture = nullptr;
    ModelGetTexture(model, blitId, &texture, nullptr);
    EXPECT_NE(texture, nullptr);
    Pixels p = CpsTexRead(texture);
    HandleClose(texture);
    return p;
  }
  static constexpr uint32_t MAIN = 0x600;
  CpsTexSetup m_setup;
};

// Source texels by column: x < a red, x < b green, else blue.
HGrTexture Columns(ImgDims dims, uint32_t a, uint32_t b) {
  // Green marks source columns that belong to no rectangle. With a = 32 and b = 64, column 31 is
  // red, 32 to 63 are green and 64 onwards blue, so a wrong source offset shows up as a wrong
  // colour.
  return CpsTexMake(dims, [=](uint32_t x, uint32_t) {
    return x < a ? 0xFFFF0000u : x < b ? 0xFF00FF00u : 0xFF0000FFu;
  });
}

TEST_F(CpsTexTest, RectanglesTakeTheirPartOfTheBoxAtBothResolutions) {
  // Box (64, 32)-(160, 64): the first rectangle takes the source's columns
  // 0..31, the second its columns 64..95.
  CpsTexSetRects(1, 0, 1, 3, {{64, 32, 96, 64}, {128, 32, 160, 48}});
  // s divides the full-size coordinates, so one set of expectations serves both resolutions: the
  // last column 95 of the first rectangle becomes 47 at half size, still the last inside 32..48.
  struct Case {
    unsigned resolution;
    ImgDims source;
    uint32_t s;
  };
  for (const Case c : {Case{0, {128, 32}, 1}, Case{1, {64, 16}, 2}}) {
    SCOPED_TRACE(c.resolution);
    HModel model = Model(c.resolution);
    HGrTexture source = Columns(c.source, 32 / c.s, 64 / c.s);
    CompositeTextureBlit(model, source, 1, 0, 1, 3, c.resolution, 0);
    // The source handle is closed while the blit is still queued, so the queue has to keep the
    // source alive without the caller's handle.
    HandleClose(source);
    CpsTexSettle();
    const Pixels p = Blit(model, 1);
    ASSERT_FALSE(p.Empty());
    EXPECT_EQ(p.dims.x, 512 / c.s);
    EXPECT_PRED2(CpsTexNear, p.At(64 / c.s, 32 / c.s), 0xFFFF0000u);
    EXPECT_PRED2(CpsTexNear, p.At(95 / c.s, 63 / c.s), 0xFFFF0000u);
    EXPECT_PRED2(CpsTexNear, p.At(128 / c.s, 32 / c.s), 0xFF0000FFu);
    EXPECT_PRED2(CpsTexNear, p.At(159 / c.s, 47 / c.s), 0xFF0000FFu);
    // Between and beside the rectangles nothing is painted.
    EXPECT_EQ(p.At(112 / c.s, 40 / c.s), 0u);
    // Column 140 lies inside the second rectangle, but row 56 is below its far edge 48 although
    // still inside the bounding box. Painting the whole box instead of the rectangles would turn
    // this texel blue.
    EXPECT_EQ(p.At(140 / c.s, 56 / c.s), 0u);
    EXPECT_EQ(p.At(60 / c.s, 40 / c.s), 0u);
    // The other blits stay blank.
    EXPECT_TRUE(Blit(model, 0).Empty());
  }
}

TEST_F(CpsTexTest, BlankBlitTexturesHaveTheirSizeAndFormatAndFlag8AtHalfSize) {
  struct Case {
    unsigned blitId;
    ImgDims dims;
    uint32_t format;
  };
  // The sizes are those of resolution 0; the shift below halves both sides for resolution 1, so
  // blit 0 goes from 512 x 256 to 256 x 128.
  for (const Case c : {Case{0, {512, 256}, GR_FORMAT_DXT1}, Case{1, {512, 512}, GR_FORMAT_DXT5},
                       Case{2, {256, 128}, GR_FORMAT_DXT5}})
    for (unsigned resolution : {0u, 1u}) {
      HGrTexture t = CompositeTextureCreateBlank(c.blitId, resolution, 64);
      const CIGrTexture2dData* data = CpsTexData(t);
      EXPECT_EQ(data->m_dims, (ImgDims{c.dims.x >> resolution, c.dims.y >> resolution}));
      EXPECT_EQ(data->m_format, c.format);
      EXPECT_EQ((data->GetFlags() & 0x8) != 0, resolution == 1) << c.blitId;
      HandleClose(t);
    }
  HGrTexture emblem = CompositeCreateEmblemTexture(1);
  EXPECT_EQ(CpsTexData(emblem)->m_dims, (ImgDims{128, 64}));
  HandleClose(emblem);
}

TEST_F(CpsTexTest, AComponentWithoutRectanglesLeavesTheTextureUntouched) {
  // An empty list is installed on purpose, and the calls below take the plain, the masked and the
  // unmasked coloured route, since each has to cope with a count of 0.
  CpsTexSetRects(2, 1, 0, 5, {});
  HModel model = Model(0);
  HGrTexture source = CpsTexSolid({64, 64}, 0xFF808080u);
  HGrTexture mask = CpsTexSolid({64, 64}, 0xFFFFFFFFu);
  CompositeTextureBlit(model, source, 2, 1, 0, 5, 0, 1);
  CompositeTextureBlitColored(model, source, 2, 1, 0, 5, 0, 1, {0.3f, 1, 0, 1, 1}, mask);
  CompositeTextureBlitColored(model, source, 2, 1, 0, 5, 0, 1, {0.3f, 1, 0, 1, 1}, nullptr);
  // The compiled table (placeholder records, all empty) paints nothing either.
  CompositeTestSetRects(nullptr);
  CompositeTextureBlit(model, source, 2, 1, 0, 5, 0, 1);
  CompositeTextureBlitColored(model, source, 2, 1, 1, 5, 0, 0, {0.3f, 1, 0, 1, 1}, mask);
  HandleClose(source);
  HandleClose(mask);
  CpsTexSettle();
  // Empty rather than black: had a blit been queued and run, even one without visible effect, the
  // texture would have pixels by now.
  EXPECT_TRUE(Blit(model, 0).Empty());
  EXPECT_TRUE(Blit(model, 1).Empty());
}

TEST_F(CpsTexTest, TheMaskedTemporaryHasPowerOfTwoSidesAndIsNeverNarrow) {
  struct Case {
    uint32_t w, h, width, height;
  };
  // 100 x 30 rounds to 128 x 32. 30 x 100 rounds to 32 x 128, and the width is then raised to the
  // height, giving 128 x 128. 3 x 1 shows the minimum side of 4.
  for (const Case c : {Case{100, 30, 128, 32}, Case{30, 100, 128, 128}, Case{64, 64, 64, 64},
                       Case{3, 1, 4, 4}, Case{512, 256, 512, 256}}) {
    uint32_t width = 0, height = 0;
    CompositeTextureMaskDims(c.w, c.h, &width, &height);
    EXPECT_EQ(width, c.width) << c.w << " x " << c.h;
    EXPECT_EQ(height, c.height) << c.w << " x " << c.h;
  }
}

TEST_F(CpsTexTest, TheColourAppliesWhereTheMaskSaysAndEverywhereWithout) {
  // A 100 x 32 box (a 128 x 32 temporary); the mask covers its left half. The
  // armour blit (DXT5) is painted as a copy, the skin (DXT1) blended.
  struct Case {
    unsigned blitId;
    uint32_t flags;
  };
  for (const Case c : {Case{COMPOSITE_BLIT_ARMOR, 0}, Case{COMPOSITE_BLIT_SKIN, 1}}) {
    SCOPED_TRACE(c.blitId);
    // The box starts at x 200, so the probes below map to source columns by subtracting 200: 210
    // is column 10, under the mask, and 290 is column 90, outside it. 190 lies left of the box.
    CpsTexSetRects(0, 0, c.blitId, 4, {{200, 100, 300, 132}});
    const ConstColorShift brighter{0.4f, 1, 0, 1, 1};
    HGrTexture source = CpsTexSolid({128, 32}, 0xFF404040u);
    // Both halves of the mask have white colour channels and differ in alpha alone, so the test
    // also pins down that alpha decides where the colour applies.
    HGrTexture mask = CpsTexMake({128, 32}, [](uint32_t x, uint32_t) {
      return x < 50 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    });
    HModel masked = Model(0), plain = Model(0);
    CompositeTextureBlitColored(masked, source, 0, 0, c.blitId, 4, 0, c.flags, brighter, mask);
    CompositeTextureBlitColored(plain, source, 0, 0, c.blitId, 4, 0, c.flags, brighter, nullptr);
    HandleClose(source);
    HandleClose(mask);
    CpsTexSettle();
    const Pixels m = Blit(masked, c.blitId), p = Blit(plain, c.blitId);
    ASSERT_FALSE(m.Empty());
    ASSERT_FALSE(p.Empty());
    // The reference comes from the unmasked model instead of a computed constant, so the two
    // routes are checked against each other. Requiring more than 0x80 keeps it far from the plain
    // grey 0x40, beyond the tolerance of 12 in CpsTexNear.
    const uint32_t lit = p.At(210, 110);
    EXPECT_GT(lit & 0xFF, 0x80u);
    EXPECT_PRED2(CpsTexNear, p.At(290, 125), lit);
    EXPECT_PRED2(CpsTexNear, m.At(210, 110), lit);
    EXPECT_PRED2(CpsTexNear, m.At(290, 125), 0xFF404040u);
    EXPECT_EQ(m.At(190, 110) & 0xFFFFFFu, 0u);  // untouched black
  }
}

// The texel at (x, y) of a texture's level as ARGB 8888.
uint32_t LevelTexel(HGrTexture texture, unsigned level, uint32_t x, uint32_t y) {
  CIGrTexture2dData* data = CpsTexData(texture);
  // Prepare and EnsureBits come before m_bits is read, in the same order as in CpsTexRead; without
  // pixels m_bits stays null.
  data->Prepare();
  data->EnsureBits();
  EXPECT_NE(data->m_bits, nullptr);
  EXPECT_LT(level, data->m_levels);
  // The expectations above record a failure but do not leave the function, so this return keeps a
  // missing level from being dereferenced.
  if (!data->m_bits || level >= data->m_levels) return 0;
  const ImgDims dims = ImgCalcLevelDims(data->m_dims, level);
  std::vector<uint32_t> texels(size_t(dims.x) * dims.y);
  void* dest[1] = {texels.data()};
  unsigned passes = 0;
  // Offsetting m_bits by the level makes that level the first one ImgBlt sees, so it converts a
  // single level with that level's own size: level 1 of a 512 x 512 blit is read as 256 x 256.
  ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, data->m_bits + level, nullptr,
         data->m_format, nullptr, dims, 1, 0, &passes);
  return texels.at(size_t(y) * dims.x + x);
}

TEST_F(CpsTexTest, AMaskedLayerPaintsTheBlitLevelsItsSourceOrMaskCarries) {
  // The masked temporary has as many levels as the source or the mask brings:
  // a mip chain in either is coloured into the blit's lower levels; a
  // single-level pair paints level 0 only, as an unmasked single-level source
  // does (no chain is built, coloured and blended for it).
  struct Case {
    const char* name;
    bool sourceChain, maskChain;
    bool level1Painted;
  };
  const Case cases[] = {
      {"both chains", true, true, true},
      {"source chain", true, false, true},
      {"mask chain", false, true, true},
      {"single levels", false, false, false},
  };
  CpsTexSetRects(0, 0, COMPOSITE_BLIT_ARMOR, 4, {{0, 0, 64, 64}});
  const ConstColorShift brighter{0.4f, 1, 0, 1, 1};
  constexpr uint32_t GREY = 0xFF404040u, WHITE = 0xFFFFFFFFu;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // CpsTexMake builds the whole chain; CpsTexMakeFormat a single level.
    auto make = [](bool chain, uint32_t pixel) {
      const auto texel = [pixel](uint32_t, uint32_t) { return pixel; };
      return chain ? CpsTexMake({64, 64}, texel)
                   : CpsTexMakeFormat({64, 64}, GR_FORMAT_DXT5, texel);
    };
    HGrTexture source = make(c.sourceChain, GREY), mask = make(c.maskChain, WHITE);
    // CpsTexMakeFormat fills its texture through a queued blit, so the single-level sources get
    // their pixels here, before the composition uses them.
    CpsTexSettle();
    HModel model = Model(0);
    CompositeTextureBlitColored(model, source, 0, 0, COMPOSITE_BLIT_ARMOR, 4, 0, 0, brighter,
                                mask);
    HandleClose(source);
    HandleClose(mask);
    CpsTexSettle();
    HGrTexture blit = nullptr;
    ModelGetTexture(model, COMPOSITE_BLIT_ARMOR, &blit, nullptr);
    ASSERT_NE(blit, nullptr);
    const uint32_t lit = LevelTexel(blit, 0, 8, 8);
    // Checked in each case, so a black level 1 further down means that only level 0 was painted,
    // not that the whole layer was dropped.
    EXPECT_GT(lit & 0xFF, 0x80u);
    const uint32_t below = LevelTexel(blit, 1, 8, 8);
    // Colour only: the level's alpha is the plain source's where it has the
    // level, else the kept blank alpha.
    if (c.level1Painted)
      EXPECT_PRED2(CpsTexNear, below & 0xFFFFFFu, lit & 0xFFFFFFu);
    else
      EXPECT_EQ(below & 0xFFFFFFu, 0u);  // untouched black
    HandleClose(blit);
  }
}

TEST_F(CpsTexTest, RectanglesOffTheBlockGridAreLeftOutAndLogged) {
  // The second is on the grid at full size only: at half size 36 / 2 = 18.
  CpsTexSetRects(3, 0, 1, 2, {{0, 0, 32, 32}, {36, 0, 64, 32}, {64, 2, 96, 32}});
  struct Case {
    unsigned resolution;
    bool secondPainted;
  };
  for (const Case c : {Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(c.resolution);
    HModel model = Model(c.resolution);
    HGrTexture source = CpsTexSolid({128u >> c.resolution, 32u >> c.resolution}, 0xFFFF0000u);
    TestLogCapture log;
    CompositeTextureBlit(model, source, 3, 0, 1, 2, c.resolution, 0);
    HandleClose(source);
    CpsTexSettle();
    const Pixels p = Blit(model, 1);
    ASSERT_FALSE(p.Empty());
    const uint32_t s = 1u << c.resolution;
    EXPECT_PRED2(CpsTexNear, p.At(8 / s, 8 / s), 0xFFFF0000u);
    EXPECT_EQ(CpsTexNear(p.At(40 / s, 8 / s), 0xFFFF0000u), c.secondPainted);
    EXPECT_EQ(p.At(80 / s, 16 / s), 0u);
    // The message is expected with the same numbers at both resolutions: it names the rectangle in
    // full-size pixels, not the halved (32, 1)-(48, 16).
    EXPECT_TRUE(log.Contains(u"Composite rectangle (64, 2)-(96, 32)"));
  }
}

TEST_F(CpsTexTest, AModelWithoutTheBlitTextureLogsAndPaintsNothing) {
  CpsTexSetRects(0, 0, 2, 7, {{0, 0, 64, 64}});
  const float origin[3] = {0, 0, 0};
  // The null blit array yields a model without blit textures. The component does have a rectangle,
  // so an empty list cannot be the reason that nothing is painted.
  HModel bare = Keep(ModelCreateComposite(IdPath(MAIN).c_str(), origin, 0x100, nullptr));
  HGrTexture source = CpsTexSolid({64, 64}, 0xFF808080u);
  TestLogCapture log;
  CompositeTextureBlitColored(bare, source, 0, 0, 2, 7, 0, 0, {0, 1, 0, 1, 1}, nullptr);
  CompositeTextureBlit(bare, source, 0, 0, 2, 7, 0, 0);
  HandleClose(source);
  EXPECT_TRUE(log.Contains(u"Composite::ITextureBlit(): ModelGetTexture() with blit id 2 failed"));
}

// --- Team capes

class CpsCapeTest : public CpsTexTest {
 protected:
  // The base SetUp has to run first because it clears the cape table filled below. The finish
  // covers rows 0 to 31 and the design rows 96 to 127, so row 8 and row 120 each probe one of them
  // alone; kinds and indices not listed answer file 0, meaning none.
  void SetUp() override {
    CpsTexTest::SetUp();
    // Pattern 0: a dark base with a finish layer; design 1; emblem 1. Files
    // carry two levels, so the half-size copy drops the first.
    CpsTexWriteFile(BASE, {256, 128}, [](uint32_t, uint32_t) { return 0xFF202020u; });
    CpsTexWriteFile(FINISH, {256, 128}, [](uint32_t, uint32_t y) {
      return y < 32 ? 0xFFFFFFFFu : 0x00000000u;
    });
    CpsTexWriteFile(DESIGN, {256, 128}, [](uint32_t, uint32_t y) {
      return y >= 96 ? 0xFFFFFFFFu : 0x00000000u;
    });
    CpsTexWriteFile(EMBLEM, {64, 64}, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    CpsTexSetCapeFiles({{COMPOSITE_CAPE_BASE, 0, BASE},
                        {COMPOSITE_CAPE_FINISH, 0, FINISH},
                        {COMPOSITE_CAPE_DESIGN, 1, DESIGN},
                        {COMPOSITE_CAPE_EMBLEM, 1, EMBLEM}});
  }
  // Each call paints a fresh blank texture, so results can be compared without traces of an
  // earlier cape. The tabard may be null only when team is not 0.
  static Pixels Compose(unsigned resolution, const CompositeTabard* tabard, uint32_t team) {
    HGrTexture texture = CompositeCreateEmblemTexture(resolution);
    CompositeComposeTeamTexture(texture, resolution, tabard, team);
    CpsTexSettle();
    Pixels p = CpsTexRead(texture);
    HandleClose(texture);
    return p;
  }
  static constexpr uint32_t BASE = 0x700, FINISH = 0x702, DESIGN = 0x704, EMBLEM = 0x706;
};

TEST_F(CpsCapeTest, DesignAndFinishZeroPaintTheBaseAndTheEmblemOnly) {
  // The colours are packed as id * 16 + shade: 0x10 is colour 1, shade 0, and 0x20 and 0x30 are
  // colours 2 and 3.
  const CompositeTabard plain{0x10, 0x20, 0x30, 0, 0, 0, 0};
  CompositeTabard withEmblem = plain;
  withEmblem.emblem = 1;
  const Pixels a = Compose(0, &plain, 0), b = Compose(0, &withEmblem, 0);
  ASSERT_FALSE(a.Empty());
  ASSERT_FALSE(b.Empty());
  for (uint32_t y = 0; y < 128; y += 8)
    for (uint32_t x = 0; x < 256; x += 8) {
      EXPECT_PRED2(CpsTexNear, a.At(x, y) | 0xFF000000u, 0xFF202020u) << x << ", " << y;
      // Outside the emblem's area, columns 104 to 167 and rows 0 to 63, adding an emblem must
      // leave the texels exactly equal.
      if (x < 104 || x >= 168 || y >= 64) {
        EXPECT_EQ(b.At(x, y), a.At(x, y)) << x << ", " << y;
      }
    }
  // The design (darker under a team colour) and the finish would have painted.
  CompositeTabard designed = plain, finished = plain;
  designed.design = 1;
  finished.finish = 1;
  // Both capes use team colour 1, so the design is the only difference between them.
  EXPECT_NE(Compose(0, &designed, 1).At(8, 120), Compose(0, &plain, 1).At(8, 120));
  EXPECT_NE(Compose(0, &finished, 0).At(8, 8), a.At(8, 8));
}

TEST_F(CpsCapeTest, TheEmblemSitsAt104FullAnd52Half) {
  const CompositeTabard tabard{0, 0, 0, 0, 0, 1, 0};
  struct Case {
    unsigned resolution;
    uint32_t left, right;
  };
  // The 64-pixel emblem spans 104..168, and at half size 32 pixels span 52..84. These edges are
  // multiples of 4, so no compressed block mixes emblem and base and the texels on either side can
  // be told apart.
  for (const Case c : {Case{0, 104, 168}, Case{1, 52, 84}}) {
    SCOPED_TRACE(c.resolution);
    const Pixels p = Compose(c.resolution, &tabard, 0);
    ASSERT_FALSE(p.Empty());
    EXPECT_EQ(p.dims.x, 256u >> c.resolution);
    const uint32_t y = 8u >> c.resolution;
    EXPECT_PRED2(CpsTexNear, p.At(c.left - 1, y) | 0xFF000000u, 0xFF202020u);
    EXPECT_PRED2(CpsTexNear, p.At(c.left, y) | 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_PRED2(CpsTexNear, p.At(c.right - 1, y) | 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_PRED2(CpsTexNear, p.At(c.right, y) | 0xFF000000u, 0xFF202020u);
  }
}

TEST_F(CpsCapeTest, ATeamColourDarkensTheDesignLayer) {
  const CompositeTabard tabard{0, 0, 0, 0, 1, 0, 0};
  const Pixels guild = Compose(0, &tabard, 0), team = Compose(0, &tabard, 2);
  ASSERT_FALSE(team.Empty());
  // Under the design the team colour's layer is darker; elsewhere the base.
  EXPECT_LT(team.At(8, 120) & 0xFF, guild.At(8, 120) & 0xFF);
  // Row 8 is above the design, so this has to match exactly: the team colour may change only the
  // design's part here.
  EXPECT_EQ(team.At(8, 8), guild.At(8, 8));
  // A team colour alone paints the base.
  const Pixels bare = Compose(0, nullptr, 3);
  // Column 130 at row 8 lies where an emblem would sit, so the base colour here also shows that no
  // emblem is painted without a tabard.
  EXPECT_PRED2(CpsTexNear, bare.At(130, 8) | 0xFF000000u, 0xFF202020u);
}

TEST_F(CpsCapeTest, ServerValuesOutOfRangeDrawAsNoneAndZeroLoggedOnce) {
  const CompositeTabard good{0, 0, 0, 0, 1, 1, 0};
  // 300, 0x1234 and 999 are all 256 or more and count as colour 0, and finish 14 is one past the
  // last preset and counts as none, which makes this cape equal to the good one.
  const CompositeTabard bad{300, 0x1234, 999, 0, 1, 1, 14};
  const Pixels expected = Compose(0, &good, 0);
  TestLogCapture log;
  const Pixels first = Compose(0, &bad, 0);
  // The second composition gives the log counts their meaning: a message written per call would be
  // counted twice.
  const Pixels second = Compose(0, &bad, 0);
  EXPECT_EQ(first.texels, expected.texels);
  EXPECT_EQ(second.texels, expected.texels);
  size_t finishLines = 0, colourLines = 0;
  for (const std::u16string& m : log.Messages()) {
    finishLines += m.find(u"Composite cape finish 14 is unknown") != std::u16string::npos;
    colourLines += m.find(u"Composite cape colour 300 is not a guild colour") != std::u16string::npos;
  }
  EXPECT_EQ(finishLines, 1u);
  EXPECT_EQ(colourLines, 1u);
}

}  // namespace
