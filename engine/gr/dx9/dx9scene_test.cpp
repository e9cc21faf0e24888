// Whole frames end to end: models built by the engine, drawn by
// GrDeviceRenderModels on a graphics device over the Direct3D 9 back end (the
// stand-in behind, an offscreen SDL window), read back and compared with
// goldens per route.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/random.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/dx9/dx9draw.h"
#include "engine/gr/dx9/dx9shader.h"
#include "engine/gr/dx9/dx9shaderbinary_testbuild.h"
#include "engine/gr/dx9/dx9target.h"
#include "engine/gr/dx9/dx9texture.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grlightning.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grstreak.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/testlib/gramat.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9pshader.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

// A graphics device over the back end with a back buffer of the given size.
// Tests build their models, render them, and compare the read-back frame.
class Dx9SceneTest : public ::testing::Test {
 protected:
  void Open(uint32_t width, uint32_t height) {
    ASSERT_NO_FATAL_FAILURE(m_gpu.Open({width, height}));
    m_width = width;
    m_height = height;
  }
  void TearDown() override {
    for (size_t i = m_handles.size(); i-- > 0;) HandleClose(m_handles[i]);
    m_handles.clear();
    m_gpu.Close();
  }
  HandleRec* Keep(HandleRec* handle) {
    m_handles.push_back(handle);
    return handle;
  }
  // Clears, renders the models, reads the frame back and compares it.
  void Expect(const std::vector<HGrModel>& models, uint32_t clearColor, const char* golden) {
    GrDeviceClear(m_gpu.device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &clearColor);
    GrDeviceRenderModels(m_gpu.device, uint32_t(models.size()), models.data(), 0);
    std::vector<uint32_t> argb(size_t(m_width) * m_height);
    const uint32_t dims[2] = {m_width, m_height};
    ASSERT_TRUE(GrDeviceReadPixels(m_gpu.device, GR_FORMAT_ARGB8888, dims, argb.data()));
    std::vector<uint8_t> rgba(argb.size() * 4);
    for (size_t i = 0; i < argb.size(); ++i) {
      rgba[4 * i] = uint8_t(argb[i] >> 16);
      rgba[4 * i + 1] = uint8_t(argb[i] >> 8);
      rgba[4 * i + 2] = uint8_t(argb[i]);
      rgba[4 * i + 3] = 0xFF;  // the back buffer's alpha is not part of the picture
    }
    m_frame = rgba;
    EXPECT_EQ(GoldenCheck(KRZ_DX9_GOLDEN_DIR, d3d9::testing::RouteKey(), golden, rgba, m_width,
                          m_height),
              "");
    GrDeviceEndFrame(m_gpu.device);
  }
  // The red, green and blue of a pixel of the last frame (y from the top).
  uint32_t Pixel(uint32_t x, uint32_t y) const {
    const uint8_t* p = &m_frame[(size_t(y) * m_width + x) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }

  dx9test::RealDevice m_gpu;
  uint32_t m_width = 0, m_height = 0;
  std::vector<HandleRec*> m_handles;
  std::vector<uint8_t> m_frame;
};

// "Hello, world" in the built-in font, underlined, in a half-faded warm colour
// over a dark blue, on a screen-sized orthographic projection (y up).
TEST_F(Dx9SceneTest, UnderlinedFadedTextOfTheBuiltInFont) {
  Open(160, 40);
  GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, 160, 40}, 10);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  HGrFont font = Keep(GrFontCreateDefault());
  const std::u16string text = u"Hello, world";
  const float pos[3] = {8, 10, 1};
  const float clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
  const uint32_t fade = 0x80FFC040u;
  HGrModel model = Keep(GrFontBuildModel(font, text.c_str(), uint32_t(text.size()), 21, pos,
                                         clip, &fade, GR_FONT_UNDERLINE));
  GrModelCaptureTransforms(model);
  const uint32_t background = 0xFF102040u;
  Expect({model}, background, "scene_text_hello");
  // The text blends half over the background: no pixel reaches the full colour,
  // and the corners keep the background.
  EXPECT_EQ(Pixel(0, 0), 0x102040u);
  EXPECT_EQ(Pixel(159, 39), 0x102040u);
  bool drawn = false;
  for (uint32_t y = 0; y < m_height; ++y)
    for (uint32_t x = 0; x < m_width; ++x) {
      const uint32_t p = Pixel(x, y);
      EXPECT_LT(p >> 16, 0xC0u) << x << "," << y;
      drawn |= p != 0x102040u;
    }
  EXPECT_TRUE(drawn);
}

// A lit geoset model (left) and a lit dynaset model (right), squares facing the
// camera whose normals bulge outwards, under a green directional light and a
// pink omni light near the right square that still reaches the left one; the
// material modulates a white texture by the lighting (the vertex colour).
TEST_F(Dx9SceneTest, ALitGeosetAndDynasetUnderADirectionalAndAnOmniLight) {
  Open(128, 64);
  GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 100.0f, 2.0f, GR_PERSPECTIVE_VERTICAL);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, {0, -5, 0}, {0, 0, 0}, {0, 0, 1});
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);

  std::vector<uint32_t> white(16, 0xFFFFFFFFu);
  void* bits[1] = {white.data()};
  HGrTexture texture = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0));
  const uint32_t op = GR_TEXOP_LOAD;
  // The texture modulated by the vertex colour: the lighting.
  const uint32_t texFlags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_VERTEX;
  HGrMaterial material =
      Keep(GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, 0, GR_SORT_OPAQUE));

  // Position, normal, texture coordinates.
  struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
  };
  const uint32_t fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
  auto square = [](float cx) {
    std::vector<Vertex> v;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      const float nx = 0.6f * c[0], nz = 0.6f * c[1];
      const float inv = 1.0f / std::sqrt(nx * nx + 1 + nz * nz);
      v.push_back({cx + c[0], 0, c[1], nx * inv, -inv, nz * inv, (c[0] + 1) / 2, (1 - c[1]) / 2});
    }
    return v;
  };
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  std::vector<Vertex> left = square(-1.3f), right = square(1.3f);
  HGrGeoset geoset = Keep(GrGeosetCreate(4, fvf, left.data(), 6, indices, 0));
  HGrDynaset dynaset = Keep(GrDynasetCreate(fvf, 0));
  ASSERT_EQ(GrDynasetVertexSize(fvf), sizeof(Vertex));
  memcpy(GrDynasetLockVertices(dynaset, 4), right.data(), 4 * sizeof(Vertex));
  GrDynasetUnlockVertices(dynaset, {0.3f, 0, -1}, {2.3f, 0, 1});
  GrDynasetSetIndices(dynaset, 6, indices);

  std::vector<HGrModel> models;
  for (HandleRec* geometry : std::vector<HandleRec*>{geoset, dynaset}) {
    HGrModel model = Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
    GrModelSetWorldTransform(model, 0);
    GrModelCaptureTransforms(model);
    models.push_back(model);
  }

  // Colours with equal red and blue, so the picture does not depend on the
  // order in which the light record carries the channels.
  const uint8_t green[3] = {110, 220, 110}, pink[3] = {255, 120, 255}, none[3] = {0, 0, 0};
  const uint8_t ambient[3] = {30, 30, 30};
  HGrLight sun = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, green, 0.8f));
  GrLightSetSecondaryColor(sun, ambient, 1);
  GrLightSetDirection(sun, {0.5f, 1, -0.6f}, 0);
  HGrLight lamp = Keep(GrLightCreate(GR_LIGHT_OMNI, pink, 1.5f));
  GrLightSetSecondaryColor(lamp, none, 1);
  GrLightSetPosition(lamp, {2.0f, -1.2f, 0.6f}, 0);
  GrLightSetDistances(lamp, 0.5f, 3.0f);

  Expect(models, 0xFF404040u, "scene_lit_models");
  // Both lights reached the driver: the omni light's box holds the flat squares.
  const IDx9::DxContext* c = IDxContextForTest(GrDeviceGetCurrentId());
  ASSERT_NE(c, nullptr);
  uint32_t directional = 0, omni = 0;
  for (const IDx9::DxLightSlot& slot : c->lights) {
    if (slot.range == 0) continue;
    if (slot.type == 0) ++directional;
    if (slot.type == 1 && slot.range == 3.0f) ++omni;
  }
  EXPECT_EQ(directional, 1u);
  EXPECT_EQ(omni, 1u);
}

// One seeded frame of effects over a dark ground: a camera-facing cloud of
// warm puffs rising from a ball (left), a ground-aligned flipbook cloud on a
// ring (right, each quad rotated by its particle and showing one of four
// coloured cells), a bolt across the top and a streak swept along an arc in
// front. Every material is opaque, two-sided (effects are seen from either
// side) and modulates its texture by the vertex colour the effect writes.
TEST_F(Dx9SceneTest, CloudsABoltAndAStreakFromOneSeededFrame) {
  Open(256, 160);
  RandomCrtSeed(7);
  GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 100.0f, 256.0f / 160.0f,
                         GR_PERSPECTIVE_VERTICAL);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 6, 3.5f}, {0, 0, 1}, {0, 0, 1});
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);

  const uint32_t op = GR_TEXOP_LOAD;
  const uint32_t texFlags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_VERTEX;
  std::vector<uint32_t> white(16, 0xFFFFFFFFu);
  void* whiteBits[1] = {white.data()};
  HGrTexture plain = Keep(GrTextureCreate(whiteBits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0));
  // Four cells of 4x4 texels: white, red, green, blue (left to right, top to bottom).
  std::vector<uint32_t> cells(64);
  const uint32_t cellColors[4] = {0xFFFFFFFFu, 0xFFFF4040u, 0xFF40FF40u, 0xFF4040FFu};
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) cells[y * 8 + x] = cellColors[(y / 4) * 2 + x / 4];
  void* cellBits[1] = {cells.data()};
  HGrTexture book = Keep(GrTextureCreate(cellBits, GR_FORMAT_ARGB8888, {8, 8}, 1, 0));
  HGrMaterial plainMaterial =
      Keep(GrMaterialCreate(1, &plain, &op, &texFlags, nullptr, nullptr,
                            GR_MATERIAL_DISABLE_CULLING, GR_SORT_OPAQUE));
  HGrMaterial bookMaterial = Keep(GrMaterialCreate(1, &book, &op, &texFlags, nullptr, nullptr,
                                                   GR_MATERIAL_DISABLE_CULLING, GR_SORT_OPAQUE));

  // Camera-facing puffs: a ball emitter at (-2, 0, 0.6), rising, orange to red.
  HGrCloud puffs = Keep(GrCloudCreate(0, 0.45f, {0, 0, 0}, {0, 0, 0.4f}, 0, 1.0f, 1.5f, 0,
                                      nullptr, GR_CLOUD_QUAD_GEOMETRY));
  ASSERT_NE(puffs, nullptr);
  ASSERT_EQ(GrCloudAddEmitter(puffs, GR_CLOUD_EMITTER_SPHERE, 0.05f, {0, 0.5f}, {0, 0, 0.6f},
                              {0, 0}, {0, 0.3f}, {0, 0}, {1, 1}),
            0);
  const float puffTimes[2] = {0, 1.5f};
  const uint32_t puffColors[2] = {0xFFFFC040u, 0xFFC02010u};
  GrCloudSetColorRamp(puffs, 2, puffTimes, puffColors);
  GrTransformTranslate(GR_TRANSFORM_WORLD, {-2, 0, 0.6f});
  GrCloudSetEmitterTransform(puffs, 0);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);

  // Ground-aligned flipbook quads dropped on a ring of radius 0.8 around (2, 0).
  HGrCloud ring = Keep(GrCloudCreate(0, 1.0f, {0, 0, 0}, {0, 0, 0}, 0, 2.0f, 2.0f, 0, nullptr,
                                     GR_CLOUD_GROUND_ALIGNED));
  ASSERT_NE(ring, nullptr);
  ASSERT_EQ(GrCloudAddEmitter(ring, GR_CLOUD_EMITTER_RING, 0.15f, {0.8f, 0.8f}, {0, 0, 0},
                              {0, 0}, {0, 0}, {0, 0}, {1, 1}),
            0);
  GrCloudSetFlipbook(ring, 2, 2, 0, 4, 2.0f);
  GrTransformTranslate(GR_TRANSFORM_WORLD, {2, 0, 0.01f});
  GrCloudSetEmitterTransform(ring, 0);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);

  const uint32_t active[1] = {1};
  for (int step = 0; step < 30; ++step) {
    ASSERT_TRUE(GrCloudUpdate(puffs, 1.0f / 30, nullptr, 1, active));
    ASSERT_TRUE(GrCloudUpdate(ring, 1.0f / 30, nullptr, 1, active));
  }
  EXPECT_GT(GrCloudFromHandle(puffs)->Particles().Count(), 10u);
  EXPECT_GT(GrCloudFromHandle(ring)->Particles().Count(), 4u);

  // A bolt of 8 segments from (-2.5, 0, 2.4) to (2.5, 0, 2.4), pale blue.
  HGrLightning bolt = Keep(GrLightningCreate(0, 1, 1, 0, 8, 1, 1, 0.12f, 0.06f, 0));
  ASSERT_NE(bolt, nullptr);
  GrLightningAddSource(bolt, GR_LIGHTNING_END_BALL, 0.25f, {0, 0}, {-2.5f, 0, 2.4f}, 1);
  GrLightningAddTarget(bolt, GR_LIGHTNING_END_BALL, {0, 0}, {2.5f, 0, 2.4f});
  const float boltTime[1] = {0};
  const uint32_t boltColor[1] = {0xFFA0C0FFu};
  GrLightningSetColorRamp(bolt, 1, boltTime, boltColor);
  GrLightningUpdate(bolt, 0.3f, 1, 1);  // fires
  ASSERT_TRUE(GrLightningUpdate(bolt, 0.05f, 1, 1));  // bounds the bolt
  ASSERT_EQ(GrLightningFromHandle(bolt)->Bolts().Count(), 1u);

  // A streak whose edges sweep along an arc in front, 0.5 apart in height.
  HGrStreak streak = Keep(GrStreakCreate(0));
  ASSERT_NE(streak, nullptr);
  ASSERT_EQ(GrStreakAddEmitter(streak, 1.0f, 0.05f, 1, STREAK_OPAQUE), 0);
  GrStreakSetEmitterColor(streak, 0, 0xFF40FFE0u);
  for (int step = 0; step <= 20; ++step) {
    const float angle = 0.6f + 0.1f * float(step);
    const Vec3 a{1.6f * std::cos(angle), 1.2f + 0.8f * std::sin(angle), 0.3f};
    const Vec3 b{a.x, a.y, 0.8f};
    GrStreakUpdateEmitter(streak, 0, 1.0f / 30, a, {0, 0, 0}, b, {0, 0, 0});
  }
  GrStreakUpdateBounds(streak);
  EXPECT_GT(GrStreakFromHandle(streak)->GetTotalSegments(), 10u);

  std::vector<HGrModel> models;
  const std::pair<HandleRec*, HGrMaterial> parts[4] = {
      {puffs, plainMaterial}, {ring, bookMaterial}, {bolt, plainMaterial},
      {streak, plainMaterial}};
  for (const auto& [geometry, material] : parts) {
    HGrModel model = Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
    ASSERT_NE(model, nullptr);
    GrModelSetWorldTransform(model, 0);
    GrModelCaptureTransforms(model);
    models.push_back(model);
  }
  const uint32_t ground = 0xFF202830u;
  Expect(models, ground, "scene_effects");
  // Each effect left its colour in its own part of the frame.
  auto countNear = [&](uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, auto pred) {
    uint32_t n = 0;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) n += pred(Pixel(x, y)) ? 1 : 0;
    return n;
  };
  auto red = [](uint32_t p) { return p >> 16 > 0xA0 && (p & 0xFF) < 0x60; };
  auto paleBlue = [](uint32_t p) { return (p & 0xFF) > 0xE0 && p >> 16 > 0x80 && p >> 16 < 0xC0; };
  auto cyan = [](uint32_t p) { return p >> 16 < 0x60 && ((p >> 8) & 0xFF) > 0xE0; };
  EXPECT_GT(countNear(0, 128, 40, 120, red), 20u);       // the puffs, left
  EXPECT_GT(countNear(128, 256, 80, 140, red), 20u);     // the flipbook's red cells, right
  EXPECT_GT(countNear(0, 256, 0, 80, paleBlue), 100u);   // the bolt, top
  EXPECT_GT(countNear(0, 256, 90, 160, cyan), 200u);     // the streak, front
  EXPECT_EQ(Pixel(0, 159), 0x202830u);
}

}  // namespace

namespace {

// A binary-shaded material over a checkered quad: at shader level 1 its "l"
// technique (ps_1_1 with a generated vertex shader) tints the texture orange,
// at level 3 its "h" technique (ps_2_0) tints it blue.
TEST_F(Dx9SceneTest, ABinaryShadedMaterialAtLevelsOneAndThree) {
  Open(64, 64);
  GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, 64, 64}, 10);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  // A 4 x 4 checker of white and dark grey.
  std::vector<uint32_t> checker(16);
  for (uint32_t i = 0; i < 16; ++i) checker[i] = ((i % 4 + i / 4) & 1) ? 0xFF202020u : 0xFFFFFFFFu;
  void* bits[1] = {checker.data()};
  HGrTexture texture = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0));

  auto ps = [](const char* text) {
    std::vector<uint32_t> tokens;
    std::string error;
    EXPECT_TRUE(d3d9ps::Assemble(text, &tokens, &error)) << error;
    return tokens;
  };
  dx9sb::Block block;
  block.textures = {{0, {0}}};
  block.programs = {
      {ps("ps_1_1\ndef c0, 1, 0.5, 0.25, 1\ntex t0\nmul r0, t0, c0"), {}},
      {ps("ps_2_0\ndef c0, 0.25, 0.5, 1, 1\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\n"
          "mul r0, r0, c0\nmov oC0, r0"),
       {}}};
  dx9sb::Pass pass;
  pass.textures = {0};
  pass.coords = {0};
  pass.sources = {0xFFFFFFFFu};
  dx9sb::Pass pass20 = pass;
  pass20.pixel = 1;
  block.techniques = {{"high", 0x0200, 0x0101, {pass20}}, {"low", 0x0101, 0x0101, {pass}}};
  const std::vector<uint8_t> dx9s = block.Build().bytes;
  const std::string bytes =
      CAmatTestBuilder()
          .Block("GRMT", CAmatTestBuilder::Settings(1, 1, 0, 1))
          .Block("GRSN", CAmatTestBuilder::Layers({{}}))
          .Block("DX9S", std::string(dx9s.begin() + 8, dx9s.end()))
          .Bytes();
  HGrMaterial material = Keep(
      GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), 1, &texture, 0, nullptr, 0));

  struct Vertex {
    float x, y, z, u, v;
  };
  const Vertex quad[4] = {{8, 8, 1, 0, 1}, {56, 8, 1, 1, 1}, {56, 56, 1, 1, 0}, {8, 56, 1, 0, 0}};
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  HGrGeoset geoset = Keep(GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), quad, 6,
                                         indices, 0));
  HandleRec* geometry = geoset;
  HGrModel model = Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
  GrModelSetWorldTransform(model, 0);
  GrModelCaptureTransforms(model);

  IDx9::DxContext* c = IDxContextForTest(GrDeviceGetCurrentId());
  ASSERT_NE(c, nullptr);
  // Which colours a frame holds inside the quad.
  auto colours = [&] {
    std::vector<uint32_t> seen;
    for (uint32_t y = 12; y < 52; y += 8)
      for (uint32_t x = 12; x < 52; x += 8) seen.push_back(Pixel(x, y));
    return seen;
  };
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
    return true;
  };
  auto holds = [&](const std::vector<uint32_t>& seen, uint32_t colour) {
    for (uint32_t p : seen)
      if (near(p, colour)) return true;
    return false;
  };
  c->shaderLevel = 1;
  IDxShaderFreeAll(c);
  Expect({model}, 0xFF000000u, "scene_binary_level1");
  std::vector<uint32_t> seen = colours();
  EXPECT_TRUE(holds(seen, 0xFF8040u)) << "white tinted by ps_1_1";
  EXPECT_FALSE(holds(seen, 0xFFFFFFu));
  c->shaderLevel = 3;
  IDxShaderFreeAll(c);
  Expect({model}, 0xFF000000u, "scene_binary_level3");
  seen = colours();
  EXPECT_TRUE(holds(seen, 0x4080FFu)) << "white tinted by ps_2_0";
  EXPECT_FALSE(holds(seen, 0xFFFFFFu));
}

}  // namespace

// Render to texture and sample it: a square drawn into a cleared render target
// (its left half), that target copied into a second one through a quad whose
// layered material samples it, and the second drawn over the back buffer the
// same way. Each step keeps the square and the cleared (transparent black)
// rest. Under identity transforms the projection is a perspective one whose w
// is the view depth, so a quad over +-1/1024 at depth 1/1024 covers the whole
// target; one over +-1 would show only its centre texel, 1024 times enlarged.
TEST_F(Dx9SceneTest, ARenderTargetSampledThroughAMaterialIntoASecondTargetAndTheBackBuffer) {
  Open(64, 64);
  for (uint32_t t : {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION})
    GrTransformLoadIdentity(t);
  HGrTexture first = Keep(GrTextureCreateRenderTarget(ImgDims{64, 64}, true));
  HGrTexture second = Keep(GrTextureCreateRenderTarget(ImgDims{64, 64}, true));
  HGrTexture targets[2] = {first, second};
  GrDevicePreloadTextures(nullptr, 2, targets);
  const uint32_t op = GR_TEXOP_LOAD;
  const uint32_t orange = 0xFFC04020u;
  HGrMaterial solid = Keep(GrBuildSolidMaterial(&orange));
  HGrMaterial readFirst =
      Keep(GrMaterialCreate(1, &first, &op, nullptr, nullptr, nullptr, 0x100, 0));
  HGrMaterial readSecond =
      Keep(GrMaterialCreate(1, &second, &op, nullptr, nullptr, nullptr, 0, 0));
  constexpr float e = 1.0f / 1024;
  const float left[4] = {-e, -e, 0, e}, whole[4] = {-e, -e, e, e};
  auto quad = [&](const float rect[4], HGrMaterial material) {
    HGrModel model = Keep(GrBuildQuadModel(rect, e, 1, material));
    GrModelSetWorldTransform(model, 0);
    GrModelCaptureTransforms(model);
    return model;
  };
  HGrModel square = quad(left, solid);
  HGrModel copyFirst = quad(whole, readFirst);
  HGrModel copySecond = quad(whole, readSecond);
  const uint32_t clear = 0;
  GrDeviceSetRenderTarget(nullptr, first, false);
  GrDeviceClear(nullptr, GR_CLEAR_COLOR, &clear);
  GrDeviceRenderModels(nullptr, 1, &square, 0);
  ASSERT_TRUE(GrDeviceFlush(nullptr));
  GrDeviceSetRenderTarget(nullptr, second, false);
  GrDeviceClear(nullptr, GR_CLEAR_COLOR, &clear);
  GrDeviceRenderModels(nullptr, 1, &copyFirst, 0);
  ASSERT_TRUE(GrDeviceFlush(nullptr));
  GrDeviceSetRenderTarget(nullptr, nullptr, true);
  const uint32_t grey = 0xFF404040u;
  GrDeviceClear(m_gpu.device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &grey);
  GrDeviceRenderModels(nullptr, 1, &copySecond, 0);
  std::vector<uint32_t> argb(64 * 64);
  const uint32_t dims[2] = {64, 64};
  ASSERT_TRUE(GrDeviceReadPixels(m_gpu.device, GR_FORMAT_ARGB8888, dims, argb.data()));
  GrDeviceEndFrame(m_gpu.device);
  // The solid material's colour went through a DXT1 block: within 2 a channel.
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
    return true;
  };
  for (uint32_t y = 4; y < 64; y += 8)
    for (uint32_t x = 4; x < 64; x += 8)
      EXPECT_TRUE(near(argb[y * 64 + x], x < 32 ? 0xC04020u : 0u))
          << x << ", " << y << ": " << std::hex << argb[y * 64 + x];
}

