// The water on the recording device: the technique chosen from the capability
// word and the parameters, the reflection target's size, the payload and the
// noise names, the generated textures, the frame's constants and visibility,
// technique 1's noise cycle, the disc and the reflection pass.
#include "engine/map/mapwater.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/testlib/grwindowedfixture.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/map/mapwater_builtin.h"
#include "engine/map/shore/shrapi.h"
#include "testing/logcapture.h"

namespace {

// Each case below takes single bits away from this full set, or adds 0x200, which is left out
// here.
constexpr uint32_t kAllCaps = 0x80000 | 0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x800000 | 0x400000;

// The parameters most tests start from. The strengths layer2Strength, fresnel and specular are not
// set here, and with kAllCaps the tests that pass the result unchanged expect technique 1. A test
// raises fresnel, or fresnel and specular, to reach technique 3 or 4.
MapWaterParams Params() {
  MapWaterParams p{};
  p.level = 10;
  p.radius = 33941;
  p.waveAmplitude = 1;
  p.detailScale = 1;
  p.baseScale = 1;
  p.baseSpeed = 1;
  p.specularSize = 0.5f;
  p.direction = {1, 0};
  p.colour = 0xC080B0D0u;
  p.patternColour = 0x60808080u;
  return p;
}

// Reads a level back as 32-bit ARGB and picks one texel. The width must be that of the level,
// because it sets both the row pitch (width * 4 bytes) and the index. The buffer has 256 rows, so
// a level may be no higher than that.
uint32_t Texel(HGrTexture texture, uint32_t x, uint32_t y, uint32_t level = 0,
               uint32_t width = 256) {
  std::vector<uint32_t> out(size_t(width) * 256);
  DdiTextureBlt(GrTextureRefGetId(GrTextureRefFromHandle(texture)), out.data(),
                GR_FORMAT_ARGB8888, width * 4, level);
  return out[size_t(y) * width + x];
}

// Gives each test a freshly loaded water on the recording device, with full capabilities, 128 MB
// of video memory and a 1280 x 1024 size. Tests change the metrics or the size first and then call
// Update, which is where the water reacts to them.
class MapWaterTest : public GrWindowedDeviceFixture {
 protected:
  void SetUp() override {
    GrTransformResetForTest();
    GrWindowedDeviceFixture::SetUp();
    Metric(GR_METRIC_CAPS, kAllCaps);
    Metric(GR_METRIC_VIDEO_MEMORY, 0x8000000);
    Size(1280, 1024);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 10000.0f, 1.25f,
                           GR_PERSPECTIVE_VERTICAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, -500, -200}, {0, 0, 0}, {0, 0, -1});
    // The wave state outlives a single water, so it is reset here. TheSurfaceMovesWithTheWaves
    // compares against fixed phases and would otherwise depend on the tests run before it.
    MapWaterResetWavesForTest();
    m_water = MapWaterLoad(0, nullptr, nullptr);
  }
  void TearDown() override {
    // The water goes first and the flush follows while m_device still exists; the base class takes
    // the device down last.
    MapWaterDestroy(m_water);
    GrDeviceFlush(m_device);
    GrTransformResetForTest();
    GrWindowedDeviceFixture::TearDown();
  }
  // Runs one frame with the camera at the eye point that SetUp gave the view, and returns the
  // water's answer on whether a reflection pass is needed.
  uint32_t Update(const MapWaterParams& p, float dt = 0.016f, uint32_t sun = 0xFFFFFFFFu) {
    // The start value 2 is neither possible answer, so a call that leaves it unwritten fails the
    // tests that expect 0 or 1.
    uint32_t needed = 2;
    MapWaterUpdate(m_water, dt, Vec3{0, -500, -200}, Vec3{0, 0.6f, 0.8f}, sun, p, &needed);
    return needed;
  }
  MapWaterInfo Info() const { return MapWaterGetInfo(m_water); }
  // Tells built-in program data from program materials by asking about the shader behind the
  // material's render info.
  bool Binary(HandleRec* material) {
    GrMaterialRenderInfo info;
    GrMaterialGetRenderInfo(GrMaterialFromHandle(material), &info);
    return IGrMaterialIsBinary(info.shaderId);
  }
  uint32_t SortOrder(HandleRec* material) {
    GrMaterialRenderInfo info;
    GrMaterialGetRenderInfo(GrMaterialFromHandle(material), &info);
    return info.sortOrder;
  }

  // Owned by the fixture. A test that loads another water destroys this one first, and TearDown
  // destroys whichever is held last.
  MapWater* m_water = nullptr;
};

TEST_F(MapWaterTest, TheTechniqueFollowsTheCapabilitiesAndTheParameters) {
  struct Case {
    uint32_t caps;
    float layer2, fresnel, specular;
    uint32_t technique;
  };
  // With every bit present, strengths of 0 give technique 1, layer2 gives 2, fresnel gives 3, and
  // fresnel with specular gives 4. Without 0x80000 the result is 0 whatever the strengths. Without
  // 0x8000 or 0x800000 a fresnel request ends at 2, in the second case even though layer2 is 0.
  const Case cases[] = {
      {kAllCaps & ~0x80000u, 1, 1, 1, 0}, {kAllCaps, 0, 0, 0, 1},
      {kAllCaps, 1, 0, 0, 2},             {kAllCaps, 0, 1, 0, 3},
      {kAllCaps, 0, 1, 1, 4},             {kAllCaps & ~0x8000u, 1, 1, 1, 2},
      {kAllCaps & ~0x800000u, 0, 1, 0, 2}, {kAllCaps | 0x200, 0, 1, 1, 4},
  };
  TestLogCapture log;
  for (const Case& c : cases) {
    // A new water per case keeps the technique and the availability marks of the previous case
    // from affecting this one.
    MapWaterDestroy(m_water);
    m_water = MapWaterLoad(0, nullptr, nullptr);
    Metric(GR_METRIC_CAPS, c.caps);
    MapWaterParams p = Params();
    p.layer2Strength = c.layer2;
    p.fresnel = c.fresnel;
    p.specular = c.specular;
    Update(p);
    const MapWaterInfo info = Info();
    EXPECT_EQ(info.technique, c.technique) << std::hex << c.caps << " " << c.fresnel;
    ASSERT_NE(info.material[0], nullptr);
    if (c.technique >= 3) {
      // The built-in data without capability bit 0x200, program materials with it.
      EXPECT_EQ(Binary(info.material[0]), !(c.caps & 0x200));
    }
    // What each technique keeps.
    EXPECT_EQ(info.reflectTarget != nullptr, c.technique >= 1);
    EXPECT_EQ(info.colourTexture != nullptr, c.technique == 1 || c.technique == 2);
    EXPECT_EQ(info.noiseCount, c.technique == 1 ? 32u : 0u);
    EXPECT_EQ(info.perturbation != nullptr, c.technique >= 2);
    EXPECT_EQ(info.fresnel != nullptr, c.technique >= 3);
    EXPECT_EQ(info.specular != nullptr, c.technique == 4);
    // Technique 1 has one material per noise layer, 32 in all, so the last slot is filled there
    // and stays null for the others.
    EXPECT_EQ(info.material[31] != nullptr, c.technique == 1);
    // Drawn before the shore's surf, which lies just above the surface.
    EXPECT_LT(SortOrder(info.material[0]), SHORE_SORT_ORDER) << c.technique;
    // For technique 1 the last layer's material is checked as well as the first, since each of the
    // 32 has a sort order of its own.
    EXPECT_LT(SortOrder(info.material[c.technique == 1 ? 31 : 0]), SHORE_SORT_ORDER);
    // Every material asks for an order its blending allows.
    EXPECT_FALSE(log.Contains(u"not valid for")) << c.technique;
  }
}

// The parameters ask for technique 4. One refused validation must cost exactly one step: 4 is
// marked unavailable, 3 is tried next and accepted, and its own mark stays 1.
TEST_F(MapWaterTest, ARefusedValidationStepsDownAndMarksTheTechnique) {
  MapWaterParams p = Params();
  p.fresnel = 1;
  p.specular = 1;
  m_rec.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_ERR_NOT_POSSIBLE, 1);
  Update(p);
  MapWaterInfo info = Info();
  EXPECT_EQ(info.technique, 3u);
  EXPECT_EQ(info.available[4], 0u);
  EXPECT_EQ(info.available[3], 1u);
  // The next update keeps it: 4 is no longer available.
  HGrModel model = info.model;
  Update(p);
  EXPECT_EQ(Info().technique, 3u);
  // An equal model handle shows that the second update rebuilt nothing, although the parameters
  // still ask for technique 4.
  EXPECT_EQ(Info().model, model);
}

TEST_F(MapWaterTest, TheReflectionTargetFollowsTheDeviceAndTheQuality) {
  struct Case {
    uint32_t w, h, memory, quality;
    ImgDims dims;
  };
  // The expected sides are the largest powers of two that fit the device, at most 1024 wide and
  // 512 high: 800 x 600 gives 512 x 512, and 4000 x 300 gives 1024 x 256. Quality 0 halves both
  // sides. So does video memory one byte short of 64 MB, even at quality 1.
  const Case cases[] = {
      {1280, 1024, 0x8000000, 1, {1024, 512}}, {1280, 1024, 0x8000000, 0, {512, 256}},
      {800, 600, 0x8000000, 1, {512, 512}},    {800, 600, 0x8000000, 0, {256, 256}},
      {1280, 1024, 0x3FFFFFF, 1, {512, 256}},  {4000, 300, 0x8000000, 1, {1024, 256}},
  };
  for (const Case& c : cases) {
    Size(c.w, c.h);
    Metric(GR_METRIC_VIDEO_MEMORY, c.memory);
    // All cases share one water, so each update must also notice a change of size, memory or
    // quality made since the last one.
    MapWaterSetReflectQuality(m_water, c.quality);
    Update(Params());
    EXPECT_EQ(Info().reflectDims, c.dims) << c.w << " x " << c.h << " q" << c.quality;
  }
  // A new size re-creates the target and the materials, not the technique.
  Size(1280, 1024);
  Metric(GR_METRIC_VIDEO_MEMORY, 0x8000000);
  MapWaterSetReflectQuality(m_water, 1);
  Update(Params());
  const MapWaterInfo before = Info();
  Size(800, 600);
  Update(Params());
  EXPECT_EQ(Info().technique, 1u);
  EXPECT_EQ(Info().reflectDims, (ImgDims{512, 512}));
  EXPECT_NE(Info().reflectTarget, before.reflectTarget);
}

// A device size of 0 x 0 leaves nothing to size a reflection target by. The water then falls back
// to technique 0 for the time being, which is different from a refused technique: the wanted one
// returns with the next valid size.
TEST_F(MapWaterTest, WithoutADeviceSizeTechniqueZeroIsDrawnUntilOneComes) {
  Size(0, 0);
  MapWaterParams p = Params();
  p.fresnel = 1;
  Update(p);
  MapWaterInfo info = Info();
  EXPECT_EQ(info.technique, 0u);
  EXPECT_EQ(info.reflectTarget, nullptr);
  // All marks stay 1. If the fallback cleared them, the step back to technique 3 further down
  // could not happen.
  for (uint32_t t = 0; t < MAP_WATER_TECHNIQUES; ++t) EXPECT_EQ(info.available[t], 1u) << t;
  // Still no size: nothing is rebuilt.
  Update(p);
  EXPECT_EQ(Info().model, info.model);
  EXPECT_EQ(Info().pattern, info.pattern);
  Size(800, 600);
  Update(p);
  EXPECT_EQ(Info().technique, 3u);
  EXPECT_EQ(Info().reflectDims, (ImgDims{512, 512}));
  // Losing the size again: technique 0 with what it keeps, then back.
  Size(0, 0);
  Update(p);
  info = Info();
  EXPECT_EQ(info.technique, 0u);
  EXPECT_EQ(info.reflectTarget, nullptr);
  EXPECT_EQ(info.fresnel, nullptr);
  EXPECT_EQ(info.perturbation, nullptr);
  // The pattern is the one texture of technique 3 checked here that technique 0 keeps too; the
  // target, the Fresnel and the perturbation textures are released.
  EXPECT_NE(info.pattern, nullptr);
  EXPECT_EQ(info.available[3], 1u);
  Size(1280, 1024);
  Update(p);
  EXPECT_EQ(Info().technique, 3u);
}

TEST_F(MapWaterTest, ThePayloadGivesTheReflectionQuality) {
  struct Case {
    std::vector<uint8_t> payload;
    uint32_t quality;
  };
  // A full payload is a little-endian 32-bit 1 followed by a quality byte, where 0 gives 0 and
  // both 1 and 7 give 1. No payload at all gives 1. A first word of 2, or a payload of only three
  // bytes, gives 0.
  const Case cases[] = {{{1, 0, 0, 0, 0}, 0}, {{1, 0, 0, 0, 1}, 1}, {{}, 1},
                        {{2, 0, 0, 0, 1}, 0}, {{1, 0, 0}, 0},       {{1, 0, 0, 0, 7}, 1}};
  for (const Case& c : cases) {
    // An empty vector may still return a non-null data pointer, so null is passed explicitly to
    // make that case a truly absent payload.
    MapWater* w = MapWaterLoad(unsigned(c.payload.size()),
                               c.payload.empty() ? nullptr : c.payload.data(), nullptr);
    EXPECT_EQ(MapWaterGetInfo(w).reflectQuality, c.quality) << c.payload.size();
    MapWaterDestroy(w);
  }
}

TEST_F(MapWaterTest, MissingNoiseNamesGiveGreyLayersAndOneLine) {
  std::u16string block;
  // Each name carries its own terminator and one more null after the loop ends the list. The block
  // holds 31 names, one fewer than the 32 layers; letters repeat after 26, which does not matter
  // here.
  for (int i = 0; i < 31; ++i) block += u"water\\noise" + std::u16string(1, char16_t(u'a' + i % 26)) + u".tex" + u'\0';
  block += u'\0';
  TestLogCapture log;
  MapWaterDestroy(m_water);
  m_water = MapWaterLoad(0, nullptr, block.c_str());
  EXPECT_TRUE(log.Contains(u"31 of 32 noise textures"));
  Update(Params());
  const MapWaterInfo info = Info();
  ASSERT_EQ(info.technique, 1u);
  EXPECT_EQ(info.noiseCount, 32u);
  // Solid grey (the colour block rounds each channel to 5 or 6 bits).
  const uint32_t grey = Texel(info.noise[31], 0, 0, 0, 4);
  EXPECT_EQ(grey >> 24, 0xFFu);
  for (int shift : {0, 8, 16}) EXPECT_NEAR(int((grey >> shift) & 0xFF), 0x80, 3) << shift;
  // More than 32 names: the first 32 are used and nothing is logged.
  std::u16string many;
  for (int i = 0; i < 40; ++i) many += u"n" + std::u16string(1, char16_t(u'a' + i % 26)) + u'\0';
  many += u'\0';
  TestLogCapture quiet;
  // The water is destroyed without an update, because the message about the names is already
  // logged by the load.
  MapWaterDestroy(MapWaterLoad(0, nullptr, many.c_str()));
  EXPECT_FALSE(quiet.Contains(u"noise textures"));
}

// Checks the level generators directly against the same formulas in double precision, then reads a
// few texels back from the textures of technique 4 to see that the levels arrived there.
TEST_F(MapWaterTest, GeneratedTexelsFollowTheirFormulas) {
  // Fresnel, level 0 (256 wide) and level 1 (128 wide).
  std::vector<uint8_t> fresnel(256 * 4);
  MapWaterFresnelLevel(256, 4, fresnel.data());
  for (uint32_t j : {0u, 64u, 255u}) {
    // The value depends on the column alone, so row 3 must equal row 0. Column 64 gives 255 /
    // 1.25^8 = 42.78, which is cut to 42.
    const double expected = std::floor(255.0 / std::pow(1.0 + j / 256.0, 8));
    EXPECT_EQ(fresnel[j], expected) << j;
    EXPECT_EQ(fresnel[3 * 256 + j], expected) << j;
  }
  EXPECT_EQ(fresnel[0], 255);
  EXPECT_EQ(fresnel[64], 42);
  std::vector<uint8_t> half(128 * 2);
  MapWaterFresnelLevel(128, 2, half.data());
  // Column 32 of 128 lies at the same quarter of the width as column 64 of 256, so both levels
  // hold 42 there.
  EXPECT_EQ(half[32], std::floor(255.0 / std::pow(1.25, 8)));
  // Specular: the centre is 255; r >= 0.6 is dark (corners and the edges' middles
  // lie at r 0.5 only, so a point at r 0.6 exactly is taken on the diagonal).
  std::vector<uint8_t> spot(256 * 256);
  MapWaterSpecularLevel(256, 256, spot.data());
  EXPECT_EQ(spot[128 * 256 + 128], 255);
  EXPECT_EQ(spot[0], 0);
  EXPECT_EQ(spot[255 * 256 + 255], 0);
  for (uint32_t row = 0; row < 256; row += 5)
    for (uint32_t col = 0; col < 256; col += 5) {
      // The distance is measured from the middle in units of the side, so a corner lies at about
      // 0.707 and is dark. The falloff is steep: at 0.3, half the dark radius, 255 * 0.5^8 is
      // 0.996 and already cuts to 0.
      const double x = col / 256.0 - 0.5, y = row / 256.0 - 0.5, r = std::sqrt(x * x + y * y);
      if (r >= 0.6) {
        EXPECT_EQ(spot[row * 256 + col], 0) << row << " " << col;
      } else {
        const double v = std::floor(255 * std::pow(1 - r / 0.6, 8));
        // One step of tolerance allows for a result that rounding moves across a whole number
        // before the cut.
        EXPECT_NEAR(spot[row * 256 + col], v, 1) << row << " " << col;
      }
    }
  // Perturbation, levels 0 and 1 (amplitude 0.75).
  for (uint32_t level = 0; level < 2; ++level) {
    const uint32_t side = 256 >> level;
    const double a = level ? 0.75 : 1.0;
    // Two signed bytes per texel, the cosine sum first and the sine sum second.
    std::vector<int8_t> t(size_t(side) * side * 2);
    MapWaterPerturbationLevel(side, side, float(a), t.data());
    for (uint32_t row : {0u, 17u, side / 2, side - 1})
      for (uint32_t col : {0u, 33u, side / 3, side - 1}) {
        const double v = double(row) / side - 0.5, u = double(col) / side - 0.5;
        const double p1 = (v + u) * 55, p2 = (0.85 * v - u) * 80, p3 = (v + u) * 140,
                     p4 = (0.85 * u - v) * 150;
        // The weights add up to 112, so a full-strength sum fits a signed byte without clamping.
        // Where u and v are both 0, every cosine is 1 and every sine 0: the texel is (112, 0) at
        // level 0 and (84, 0) at level 1.
        const double c = a * (32 * std::cos(p1) + 32 * std::cos(p2) + 24 * std::cos(p3) + 24 * std::cos(p4));
        const double s = a * (32 * std::sin(p1) + 32 * std::sin(p2) + 24 * std::sin(p3) + 24 * std::sin(p4));
        const int8_t* texel = &t[2 * (size_t(row) * side + col)];
        EXPECT_NEAR(texel[0], std::round(c), 1) << level << " " << row << " " << col;
        EXPECT_NEAR(texel[1], std::round(s), 1) << level << " " << row << " " << col;
      }
  }
  // The textures hold those levels.
  MapWaterParams p = Params();
  p.fresnel = 1;
  p.specular = 1;
  Update(p);
  ASSERT_EQ(Info().technique, 4u);
  // The Fresnel value is read from the alpha byte and the specular value from the lowest byte.
  // Column 64 must show the 42 computed above.
  EXPECT_EQ(Texel(Info().fresnel, 64, 2) >> 24, 42u);
  EXPECT_EQ(Texel(Info().specular, 128, 128) & 0xFF, 255u);
  EXPECT_EQ(Texel(Info().specular, 0, 0) & 0xFF, 0u);
}

TEST_F(MapWaterTest, TheFrameSetsTheProgramConstants) {
  MapWaterParams p = Params();
  p.fresnel = 0.75f;
  p.specular = 0.5f;
  p.colour = 0x80402010u;
  p.patternColour = 0x40FF8000u;
  Update(p, 0.016f, 0xFF804020u);
  ASSERT_EQ(Info().technique, 4u);
  auto expect4 = [&](const char* name, float a, float b, float c, float d) {
    const float* v = Constant(name);
    EXPECT_FLOAT_EQ(v[0], a) << name;
    EXPECT_FLOAT_EQ(v[1], b) << name;
    EXPECT_FLOAT_EQ(v[2], c) << name;
    EXPECT_FLOAT_EQ(v[3], d) << name;
  };
  // Colours are packed as alpha, red, green, blue, while the constants hold red, green, blue,
  // alpha: 0x80402010 becomes 0x40, 0x20, 0x10 and 0x80, each divided by 255.
  expect4("waterAbsorption", 0x40 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 0x80 / 255.0f);
  expect4("waterPattern", 1, 0x80 / 255.0f, 0, 0x40 / 255.0f);
  expect4("waterFresnel", 0.75f, 0.75f, 0.75f, 0.75f);
  // The specular constant is the sun's colour scaled by the strength 0.5; its fourth component is
  // 1 and is not scaled.
  expect4("waterSpecularColor", 0.5f * 0x80 / 255.0f, 0.5f * 0x40 / 255.0f, 0.5f * 0x20 / 255.0f,
          1);
  // Colour alpha 0 and 255 are used as 1 and 254.
  p.colour = 0x00402010u;
  Update(p);
  EXPECT_FLOAT_EQ(Constant("waterAbsorption")[3], 1 / 255.0f);
  p.colour = 0xFF402010u;
  Update(p);
  EXPECT_FLOAT_EQ(Constant("waterAbsorption")[3], 254 / 255.0f);
}

// The water is visible while either alpha is above 0. It needs a reflection only when the colour's
// alpha is above 0 and the pattern's is below 255. The steps below change one alpha at a time to
// pass through these cases.
TEST_F(MapWaterTest, ColourAndPatternAlphaZeroHideTheWater) {
  MapWaterParams p = Params();
  p.colour = 0x00102030u;
  p.patternColour = 0x00405060u;
  EXPECT_EQ(Update(p), 0u);
  EXPECT_EQ(Info().visible, 0u);
  HGrModel list[1] = {};
  EXPECT_EQ(MapWaterAddRender(m_water, 0, list), 0u);
  p.patternColour = 0x01405060u;
  EXPECT_EQ(Update(p), 0u);  // colour alpha 0: no reflection needed
  EXPECT_EQ(Info().visible, 1u);
  EXPECT_EQ(MapWaterAddRender(m_water, 0, list), 1u);
  EXPECT_EQ(list[0], Info().model);
  p.colour = 0x80102030u;
  EXPECT_EQ(Update(p), 1u);
  p.patternColour = 0xFF405060u;  // an opaque pattern hides the reflection
  EXPECT_EQ(Update(p), 0u);
}

// After 1.5 seconds the cycle stands at layer 16 of 32.
TEST_F(MapWaterTest, TechniqueOneCyclesItsNoiseLayers) {
  Update(Params(), 1.5f);
  const MapWaterInfo info = Info();
  ASSERT_EQ(info.technique, 1u);
  EXPECT_EQ(info.layer, 16u);
  // The cycle works by exchanging the material of submodel 0, so the model must carry the current
  // layer's material and not only report its number.
  EXPECT_EQ(GrModelFromHandle(info.model)->m_submodel[0].material,
            GrMaterialFromHandle(info.material[16]));
  // A detail scale of 0 stops the cycle.
  MapWaterParams p = Params();
  p.detailScale = 0;
  Update(p, 0.5f);
  EXPECT_EQ(Info().layer, 16u);
}

// The second radius is applied to the same water, so the vertices read then must come from a
// rebuilt disc.
TEST_F(MapWaterTest, ARadiusChangeRebuildsTheDisc) {
  for (float radius : {33941.0f, 1000.0f}) {
    MapWaterParams p = Params();
    p.radius = radius;
    Update(p);
    CGrModel* model = GrModelFromHandle(Info().model);
    EXPECT_EQ(model->m_layer, 7u);
    uint32_t count = 0, fvf = 0;
    const void* vertices = nullptr;
    IGrGeosetGetVertices(IGrModelGetSubmodelGeometry(model, 0)->GetId(), &count, &vertices, &fvf);
    // One centre vertex and 16 rings of 24 vertices, 385 in all. This is an ASSERT because the
    // reads below rely on that layout.
    ASSERT_EQ(count, 1u + 16 * 24);
    const auto* v = static_cast<const float*>(vertices);
    EXPECT_EQ(v[0], 0.0f);
    for (uint32_t k = 0; k < 16; ++k) {
      // A vertex takes six floats, and the 1 skips the centre vertex.
      const float* ring = v + 6 * (1 + k * 24);
      // Ring radii grow with the square of k, which packs the rings near the centre: at radius
      // 1000, ring 1 lies at 4.4, ring 5 at 111.1 and ring 15 at the full 1000.
      const double r = double(k) * k / 225.0 * radius;
      EXPECT_NEAR(ring[0], r, 1e-3 * radius) << k;
      EXPECT_NEAR(ring[1], 0, 1e-3 * radius) << k;
      const float* last = ring + 6 * 23;  // the last vertex repeats the first
      EXPECT_NEAR(last[0], ring[0], 1e-3 * radius);
      EXPECT_NEAR(last[1], ring[1], 1e-3 * radius);
      EXPECT_EQ(ring[5], -1.0f);
    }
  }
}

TEST_F(MapWaterTest, TheSurfaceMovesWithTheWaves) {
  MapWaterParams p = Params();
  Update(p, 1.0f);
  // The phases are those one second after the reset in SetUp. The sum is about 0.795, so with
  // level 10 the surface lies near z = -8.41; heights are negative because up is -z.
  const double wave = 0.75 * std::sin(0.28611958) + 0.5 * std::sin(0.93360853) +
                      0.25 * std::sin(2.3271058);
  EXPECT_NEAR(MapWaterGetZ(m_water), 2 * wave - 10, 1e-4);
}

TEST_F(MapWaterTest, TheReflectionPassDrawsIntoTheTargetClippedAtTheSurface) {
  Update(Params());
  const float z = MapWaterGetZ(m_water);
  const uint32_t target = GrTextureRefGetId(GrTextureRefFromHandle(Info().reflectTarget));
  // What the update queued is flushed out before the record is cleared, so that only the
  // reflection pass is seen. The second flush brings the pass's own commands to the recorder.
  GrDeviceFlush(m_device);
  m_rec.Clear();
  MapWaterRenderReflection(m_water, 0, nullptr);
  GrDeviceFlush(m_device);
  // Only three command types are kept, so their count and order can be checked whatever else the
  // pass sends.
  std::vector<GrRecord> seen;
  for (const GrRecord& r : m_rec.Records())
    if (r.type == DDI_CMD_RENDER_TARGET || r.type == DDI_CMD_CLIP_PLANES || r.type == DDI_CMD_CLEAR)
      seen.push_back(r);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].type, uint32_t(DDI_CMD_RENDER_TARGET));
  EXPECT_EQ(seen[0].words[0], target);
  EXPECT_EQ(seen[0].words[1], 1u);
  EXPECT_EQ(seen[1].type, uint32_t(DDI_CMD_CLIP_PLANES));
  ASSERT_EQ(seen[1].words.size(), 6u);
  EXPECT_EQ(seen[1].words[1], 1u);
  // The plane's value is -Z + z + 1, positive for points above the surface (up is -z) and for a
  // strip one unit below it.
  const float plane[4] = {0, 0, -1, z + 1};
  // The record holds raw words, so the floats are compared bit for bit.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[1].words[2 + i], std::bit_cast<uint32_t>(plane[i]));
  EXPECT_EQ(seen[2].type, uint32_t(DDI_CMD_CLEAR));
  EXPECT_EQ(seen[2].words[0], uint32_t(GR_CLEAR_DEPTH));
  EXPECT_EQ(seen[3].type, uint32_t(DDI_CMD_RENDER_TARGET));
  // The pass must put things back: the invalid id ends drawing into the target, and the last
  // command leaves no clip plane enabled for what is drawn next.
  EXPECT_EQ(seen[3].words[0], DDI_INVALID_ID);
  EXPECT_EQ(seen[4].type, uint32_t(DDI_CMD_CLIP_PLANES));
  EXPECT_EQ(seen[4].words[1], 0u);
}

}  // namespace
