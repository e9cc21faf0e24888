// Composite components: flags from the entry, loading through the texture
// cache (substitutes at full size only), and painting coloured or plain.
#include "krz/composite/cpscomponent.h"

#include <gtest/gtest.h>

#include "engine/model/mdltex.h"
#include "krz/composite/cpstest_model.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/composite/cpstex_testutil.h"

namespace {

constexpr uint32_t SKEL = 0x600;
// The ids are spaced so that id + 1, where a half-size copy is looked for, does not fall on
// another texture.
constexpr uint32_t TEX = 0x1000, MASK = 0x1010, SKIN = 0x1020, SKIN_MASK = 0x1030;
constexpr uint32_t HALF_ONLY = 0x1040;  // only its half-size file F + 1 exists
constexpr uint32_t RED = 0xFF802020u;
// Differs from the identity only in its first value, the brightness offset.
const ConstColorShift kBrighter{0.4f, 1, 0, 1, 1};

// These are indices into the data file's entries. Index 0 is left unused because Set refuses id 0,
// and COUNT sizes the table.
enum : uint16_t {
  BARE = 1, PLAIN = 2, BLIT1_MASKED = 3, BLIT0_MASKED = 4, UNMASKED_BIT = 5, OVERLAY = 6,
  SEX1 = 7, PENDING = 8, OTHER = 9, COUNT = 10,
};

class CpsComponentTest : public CpsModelTest {
 protected:
  void SetUp() override {
    CpsModelTest::SetUp();
    m_setup.Install();
    WriteModel(SKEL, MainSkeleton(72), Geometry());
    // Makes a painter that ignores the coordinates, so the whole image has one pixel value.
    const auto solid = [](uint32_t pixel) { return [pixel](uint32_t, uint32_t) { return pixel; }; };
    CpsTexWriteFile(TEX, {16, 16}, solid(RED));
    CpsTexWriteFile(MASK, {16, 16}, solid(0xFFFFFFFFu));
    CpsTexWriteFile(SKIN, {16, 16}, solid(RED), GR_FORMAT_DXT1);
    CpsTexWriteFile(SKIN_MASK, {16, 16}, solid(0xFFFFFFFFu));
    CpsTexWriteFile(HALF_ONLY + 1, {8, 8}, solid(RED));
    CpsTestData data;
    data.entries.resize(COUNT);
    // Each pair gives an index in the entry's file array and the file id to put there: 0 is the
    // geometry, 1 to 4 are the layers, and 5 starts the block of the other sex.
    auto entry = [&](uint16_t id, unsigned cls, uint32_t flags,
                     std::initializer_list<std::pair<unsigned, uint32_t>> files) {
      data.entries[id].header = CpsTestHeader(cls, 1, flags);
      for (auto [kind, file] : files) data.entries[id].file[kind] = file;
    };
    // Class 3 is a bare part, while 14 and 15 are items. The geometry ids are only compared, so no
    // files are written for them.
    entry(BARE, 3, 0, {{0, 0xA01}, {1, TEX}, {3, SKIN}});
    entry(PLAIN, 14, 0, {{0, 0xA02}, {1, TEX}, {3, SKIN}});
    entry(BLIT1_MASKED, 14, 0, {{1, TEX}, {2, MASK}});
    entry(BLIT0_MASKED, 14, 0, {{3, SKIN}, {4, SKIN_MASK}});
    entry(UNMASKED_BIT, 14, COMPOSITE_HEADER_COLOR_UNMASKED, {{3, SKIN}});
    entry(OVERLAY, 15, COMPOSITE_HEADER_OVERLAY, {{0, 0xA06}});
    // Fills only the second block, so the same id has content for sex 1 and is empty for sex 0.
    entry(SEX1, 14, 0, {{5, 0xA07}, {6, TEX}, {7, MASK}});
    entry(PENDING, 14, 0, {{1, HALF_ONLY}});
    entry(OTHER, 14, 0, {{1, MASK}});
    const std::vector<uint8_t> bytes = CpsTestBuild(data);
    ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
    // Component 6 of profession 1, sex 0 paints a 16 x 16 box into blits 0 and 1.
    for (unsigned blit : {0u, 1u}) CpsTexSetRects(1, 0, blit, 6, {{32, 32, 48, 48}});
  }
  // Closes the kept handles before the composite code shuts down, and frees the entry data only
  // after that.
  void TearDown() override {
    for (HandleRec* h : m_handles) HandleClose(h);
    m_handles.clear();
    CompositeShutdown();
    m_setup.Remove();
    CompositeDataFree();
    CpsModelTest::TearDown();
  }
  // Paints the component (profession 1, sex 0, component 6) into a new model
  // and answers the texel at the box's middle of blit 0 or 1.
  uint32_t Paint(const CICompositeComponent& component, unsigned blit) {
    // A fresh model for each call, so nothing painted earlier can show in the result.
    HModel model = Keep(CpsTexMakeModel(IdPath(SKEL).c_str(), 0));
    component.Blit(model, 1, 0, 6, 0);
    // The blits have to be finished before the pixels are read.
    CpsTexSettle();
    HGrTexture texture = nullptr;
    ModelGetTexture(model, blit, &texture, nullptr);
    const CpsTexPixels p = CpsTexRead(texture);
    HandleClose(texture);
    // The box runs from 32 to 48, so (40, 40) is its middle. An unreadable texture gives 0, which
    // fails the colour checks of the callers.
    return p.Empty() ? 0 : p.At(40, 40);
  }
  CpsTexSetup m_setup;
};

TEST_F(CpsComponentTest, FlagsComeFromTheEntry) {
  // The last two rows load one entry for each sex: sex 1 finds geometry and a mask, sex 0 finds
  // nothing and gets neither flags nor geometry.
  struct Case {
    uint16_t id;
    unsigned sex, resolution;
    uint32_t flags, geometry;
  } cases[] = {
      {BARE, 0, 0, COMPONENT_COLOR_BLIT1 | COMPONENT_COLOR_BLIT0, 0xA01},
      {PLAIN, 0, 0, 0, 0xA02},
      {BLIT1_MASKED, 0, 0, COMPONENT_COLOR_BLIT1, 0},
      {BLIT0_MASKED, 0, 0, COMPONENT_COLOR_BLIT0, 0},
      {UNMASKED_BIT, 0, 0, COMPONENT_COLOR_BLIT0, 0},
      {OVERLAY, 0, 1, COMPONENT_OVERLAY | COMPONENT_HALF, 0xA06},
      {SEX1, 1, 0, COMPONENT_COLOR_BLIT1, 0xA07},
      {SEX1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CICompositeComponent component;
    // Starts as true so that the check sees Set write false.
    bool pending = true;
    EXPECT_TRUE(component.Set(c.id, c.sex, c.resolution, &pending));
    EXPECT_FALSE(pending);
    EXPECT_EQ(component.Flags(), c.flags) << c.id;
    bool overlay = false;
    EXPECT_EQ(component.GetGeometry(&overlay), c.geometry) << c.id;
    EXPECT_EQ(overlay, (c.flags & COMPONENT_OVERLAY) != 0);
  }
  // An id beyond the entries leaves the component empty.
  CICompositeComponent component;
  // The table has only 10 entries, so the lookup finds none.
  EXPECT_FALSE(component.Set(4000, 0, 0, nullptr));
  EXPECT_EQ(component.Id(), 0u);
}

TEST_F(CpsComponentTest, AnItemWithoutMaskOrBit11PaintsUncolouredAlthoughColoured) {
  CICompositeComponent plain, bare;
  plain.Set(PLAIN, 0, 0, nullptr);
  // Both components receive the same transform, so a difference in the painted result comes from
  // their flags alone.
  plain.SetItemColor(kBrighter);
  bare.Set(BARE, 0, 0, nullptr);
  bare.SetItemColor(kBrighter);
  for (unsigned blit : {0u, 1u}) {
    EXPECT_PRED2(CpsTexNear, Paint(plain, blit), RED) << blit;
    const uint32_t lit = Paint(bare, blit);
    // The low byte of the unpainted colour is 0x20, so a value above 0x60 shows that the
    // brightening was applied.
    EXPECT_GT(lit & 0xFF, 0x60u) << blit;  // a bare part always takes its colours
  }
}

TEST_F(CpsComponentTest, HalfResolutionNeverAsksForASubstitute) {
  CICompositeComponent half, full;
  bool pending = true;
  // The half-size file exists, so this is an ordinary load and only the resolution flag is set.
  half.Set(PENDING, 0, 1, &pending);
  EXPECT_FALSE(pending);
  EXPECT_EQ(half.Flags(), uint32_t(COMPONENT_HALF));
  full.Set(PENDING, 0, 0, &pending);
  EXPECT_TRUE(pending);
  // Layer 0 is the pending one, and 0x20 << 0 is the plain flag value.
  EXPECT_EQ(full.Flags(), uint32_t(COMPONENT_PENDING));
  // Still missing: the substitute stays.
  HGrTexture substitute = full.Texture(COMPONENT_LAYER_BLIT1);
  EXPECT_TRUE(full.ReloadPending(&pending));
  EXPECT_TRUE(pending);
  // The very same handle: the reload closed the extra one it received and left the layer
  // untouched.
  EXPECT_EQ(full.Texture(COMPONENT_LAYER_BLIT1), substitute);
  // The full file arrives: the real texture replaces it.
  CpsTexWriteFile(HALF_ONLY, {16, 16}, [](uint32_t, uint32_t) { return RED; });
  EXPECT_FALSE(full.ReloadPending(&pending));
  EXPECT_FALSE(pending);
  EXPECT_EQ(full.Flags(), 0u);
  EXPECT_NE(full.Texture(COMPONENT_LAYER_BLIT1), nullptr);
  // The old handle is closed by now and only its value is compared. The new one was obtained
  // before that close, so the two values cannot coincide.
  EXPECT_NE(full.Texture(COMPONENT_LAYER_BLIT1), substitute);
  bool none = true;
  // With no pending bit set, the reload returns early without asking the cache.
  EXPECT_FALSE(half.ReloadPending(&none));
  EXPECT_FALSE(none);
}

TEST_F(CpsComponentTest, SetOnAFilledComponentReplacesItsTexturesAndKeepsItsColours) {
  CICompositeComponent component;
  component.Set(BLIT1_MASKED, 0, 0, nullptr);
  component.SetItemColor(kBrighter);
  // The addresses are kept to show that Set leaves the colour objects themselves in place, not
  // merely equal values.
  const CICompositeColor* blit1 = component.Blit1Color();
  const CICompositeColor* blit0 = component.Blit0Color();
  HGrTexture mask = component.Texture(COMPONENT_LAYER_BLIT1_MASK);
  ASSERT_NE(mask, nullptr);
  component.Set(OTHER, 0, 0, nullptr);
  EXPECT_EQ(component.Id(), OTHER);
  // The new entry names no mask, so the old mask must be closed and its layer emptied rather than
  // carried over.
  EXPECT_EQ(component.Texture(COMPONENT_LAYER_BLIT1_MASK), nullptr);
  EXPECT_NE(component.Texture(COMPONENT_LAYER_BLIT1), nullptr);
  EXPECT_EQ(component.Blit1Color(), blit1);
  EXPECT_EQ(component.Blit0Color(), blit0);
  // Colour choices are five bytes unpacked as the skin and hair tables give them.
  const uint8_t identity[5] = {128, 64, 0, 64, 128};
  // Replaces the blit-0 transform and deletes the old one, so the blit0 pointer taken above must
  // not be used from here on.
  component.SetBlit0Color(identity);
  const ConstColorShift& s = component.Blit0Color()->Shift();
  EXPECT_NEAR(s.brightness, 0, 0.01);
  EXPECT_NEAR(s.contrast, 1, 1e-6);
  EXPECT_NEAR(s.hue, 0, 1e-6);
  EXPECT_NEAR(s.saturation, 1, 1e-6);
  EXPECT_NEAR(s.lightness, 1, 1e-6);
  // Unlike Set, Clear deletes the colours as well as closing the textures.
  component.Clear();
  EXPECT_EQ(component.Blit1Color(), nullptr);
  EXPECT_EQ(component.Texture(COMPONENT_LAYER_BLIT1), nullptr);
}

}  // namespace
