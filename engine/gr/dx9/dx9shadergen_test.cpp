// The vertex shader generator: known token streams, constant registers and
// immediates, and generated programs run through the CPU interpreter against
// values computed by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/gr/dx9/dx9shadergen.h"
#include "platform/d3d9/d3d9vshader.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/d3d9/testlib/vsfeedback.h"
#include "platform/d3d9/testlib/vsinterp.h"

using IDx9::CVertexShaderGen;
using IDx9::DxShaderConst;
using IDx9::DxShaderConstList;

namespace {

using Rows = std::vector<std::array<float, 4>>;

struct Generated {
  std::vector<uint32_t> tokens;
  DxShaderConstList constants;
  bool ok = false;
  d3d9vs::Program program;
  std::string error;
  bool valid = false;
  std::string Text() const { return d3d9vs::Print(tokens.data(), tokens.size()); }
};

Generated Gen(uint32_t fvf, uint32_t state, std::vector<uint32_t> coords = {},
              uint32_t bones = 0) {
  Generated g;
  CVertexShaderGen gen;
  g.ok = gen.Generate(fvf, state, uint32_t(coords.size()), coords.data(), bones, &g.tokens,
                      &g.constants);
  g.valid = d3d9vs::Decode(g.tokens.data(), g.tokens.size(), &g.program, &g.error);
  return g;
}

// Constant values by built-in id, rows from the first register.
struct Scene {
  std::map<uint32_t, Rows> values;
  float inputs[16][4] = {};
  // Fills the constant file from the shader's list.
  void Fill(const DxShaderConstList& list, float (*c)[4]) const {
    for (const DxShaderConst& k : list) {
      auto it = values.find(k.id);
      if (it == values.end()) continue;
      uint32_t first = k.reg & 0xFFFF, count = k.reg >> 16;
      for (uint32_t r = 0; r < count && r < it->second.size(); ++r)
        memcpy(c[first + r], it->second[r].data(), 16);
    }
  }
  d3d9vs::VsOutputs Run(const Generated& g) const {
    static float c[256][4];
    memset(c, 0, sizeof(c));
    Fill(g.constants, c);
    return d3d9vs::Interpret(g.program, inputs, c);
  }
};

Rows Identity(uint32_t rows) {
  Rows r(rows, {0, 0, 0, 0});
  for (uint32_t i = 0; i < rows; ++i) r[i][i] = 1;
  return r;
}

constexpr uint32_t kHaze0 = 0x00, kHaze1 = 0x40, kNoHaze = 0x80;

TEST(Dx9ShaderGen, PositionOnlyWithoutHazeIsOneTransform) {
  Generated g = Gen(0x2, kNoHaze);
  EXPECT_TRUE(g.ok);
  const std::vector<uint32_t> want = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000014,
                                      0xC00F0000, 0x90E40000, 0xA0E40000, 0x0000FFFF};
  EXPECT_EQ(g.tokens, want) << g.Text();
  EXPECT_EQ(g.constants, (DxShaderConstList{{5, 0x00040000}}));
}

TEST(Dx9ShaderGen, SkinnedPositionsReadBonesRelatively) {
  // XYZB1 with the last beta a colour: one blend value, skinning.
  Generated g = Gen(0x8006, kNoHaze, {}, 10);
  ASSERT_TRUE(g.ok);
  ASSERT_TRUE(g.valid) << g.error << "\n" << g.Text();
  // (53, 30 << 16 | 53) for 10 bones, and grViewProj for the clip position.
  EXPECT_EQ(g.constants, (DxShaderConstList{{53, 30u << 16 | 53}, {2, 4u << 16 | 0}}));
  bool relative = false;
  for (const d3d9vs::Instruction& in : g.program.code)
    for (uint32_t k = 0; k < in.srcCount; ++k)
      if (in.src[k].type == 2 && in.src[k].relative && in.src[k].index == 53) relative = true;
  EXPECT_TRUE(relative) << g.Text();
  // Bone 2 (blend index 2/255 -> a0.x = 6) moves the vertex by (5, 0, 0).
  Scene s;
  Rows bones(30, {0, 0, 0, 0});
  for (uint32_t b = 0; b < 10; ++b)
    for (uint32_t i = 0; i < 3; ++i) bones[b * 3 + i][i] = 1;
  bones[6][3] = 5;
  s.values[53] = bones;
  s.values[2] = Identity(4);
  const float pos[4] = {1, 2, 3, 1}, index[4] = {0, 0, 2.0f / 255, 0};
  memcpy(s.inputs[0], pos, 16);
  memcpy(s.inputs[1], index, 16);
  d3d9vs::VsOutputs o = s.Run(g);
  EXPECT_NEAR(o.pos[0], 6, 1e-5);
  EXPECT_NEAR(o.pos[1], 2, 1e-5);
  EXPECT_NEAR(o.pos[2], 3, 1e-5);
  EXPECT_NEAR(o.pos[3], 1, 1e-5);
}

TEST(Dx9ShaderGen, ImmediatesShareOneDefRightAfterTheVersion) {
  // A biased, 2-D transformed coordinate set uses 0.5 and then 1.0.
  Generated g = Gen(0x102, kNoHaze, {0x8400});
  ASSERT_TRUE(g.ok);
  ASSERT_TRUE(g.valid) << g.error << "\n" << g.Text();
  // grWorldViewProj 0..3, grTexTrans0 4..6, the immediates in c7.
  ASSERT_GE(g.tokens.size(), 7u);
  EXPECT_EQ(g.tokens[1], 81u);
  EXPECT_EQ(g.tokens[2], 0x80000000u | 2u << 28 | 0xFu << 16 | 7);
  EXPECT_EQ(g.tokens[3], std::bit_cast<uint32_t>(0.5f));
  EXPECT_EQ(g.tokens[4], std::bit_cast<uint32_t>(1.0f));
  EXPECT_EQ(g.tokens[5], 0u);
  EXPECT_EQ(g.tokens[6], 0u);
  EXPECT_EQ(g.program.defs.size(), 1u);
  EXPECT_EQ(g.constants, (DxShaderConstList{{5, 4u << 16 | 0}, {39, 3u << 16 | 4}}));
  // The coordinate (0.2, 0.6) biased is (0.6, 0.2); the transform adds
  // (0.1, 0.3) through the rows' w.
  Scene s;
  s.values[5] = Identity(4);
  s.values[39] = {{1, 0, 0, 0.1f}, {0, 1, 0, 0.3f}, {0, 0, 1, 0}};
  const float uv[4] = {0.2f, 0.6f, 0, 0};
  memcpy(s.inputs[7], uv, 16);
  d3d9vs::VsOutputs o = s.Run(g);
  EXPECT_NEAR(o.t[0][0], 0.7f, 1e-6);
  EXPECT_NEAR(o.t[0][1], 0.5f, 1e-6);
}

TEST(Dx9ShaderGen, MinusOneCoordinateWritesZeroXY) {
  Generated g = Gen(0x102, kNoHaze, {0xFFFFFFFFu, 0});
  ASSERT_TRUE(g.valid) << g.error << "\n" << g.Text();
  // oT0 and oT1 written, oT0.xy = 0, oT1 = the set.
  EXPECT_EQ(g.program.outputsWritten & 0x300u, 0x300u);
  Scene s;
  s.values[5] = Identity(4);
  const float uv[4] = {0.25f, 0.75f, 0, 0};
  memcpy(s.inputs[7], uv, 16);
  d3d9vs::VsOutputs o = s.Run(g);
  EXPECT_EQ(o.t[0][0], 0.0f);
  EXPECT_EQ(o.t[0][1], 0.0f);
  EXPECT_EQ(o.t[1][0], 0.25f);
  EXPECT_EQ(o.t[1][1], 0.75f);
}

// A lit scene: identity transforms, the vertex at the origin with normal +z,
// the camera at (0, 0, 4).
Scene LitScene() {
  Scene s;
  for (uint32_t id : {1u, 2u, 3u, 4u, 5u}) s.values[id] = Identity(4);
  s.values[6] = {{0.1f, 0.1f, 0.1f, 1}};                     // ambient
  s.values[7] = {{0.5f, 0.25f, 0.125f, 1}};                  // dir diffuse 0
  s.values[15] = {{0, 0, -1, 0}};                            // dir 0 points down -z
  s.values[8] = {{0.2f, 0.2f, 0.2f, 1}};                     // dir diffuse 1
  s.values[16] = {{-1, 0, 0, 0}};                            // dir 1 along -x: facing away
  s.values[23] = {{0.4f, 0.8f, 0.2f, 5}};                    // point diffuse 0, range 5
  s.values[31] = {{0, 0, 2, 1}};                             // point 0 at z = 2, scale 1
  s.values[47] = {{0, 0, 4, 1}};                             // camera
  s.values[52] = {{0, 0, 0.05f, 1}};                         // haze params
  s.values[51] = {{0, 0.01f, 0.5f, 0.2f}};                   // haze height
  const float pos[4] = {0, 0, 0, 1}, normal[4] = {0, 0, 1, 0};
  memcpy(s.inputs[0], pos, 16);
  memcpy(s.inputs[2], normal, 16);
  return s;
}

TEST(Dx9ShaderGen, LightingAndHazeGiveTheHandComputedValues) {
  struct Case {
    const char* what;
    uint32_t state;
    float d0[3], d1[3];
    float fog;
  };
  // Directional 0: n = 1, (0.5, 0.25, 0.125); directional 1: n = 0 (clamped).
  // Point 0: distance 2, n = 1 * 1/2 * 1 = 0.5 within range 5: (0.2, 0.4, 0.1).
  // Haze 0 with depth 0 (the vertex at the origin of view space): 1.
  const Case cases[] = {
      {"one directional", 0x100 | 1 | kNoHaze, {0.6f, 0.35f, 0.225f}, {0, 0, 0}, 1},
      {"two directional", 0x100 | 2 | kNoHaze, {0.6f, 0.35f, 0.225f}, {0, 0, 0}, 1},
      {"one point", 0x100 | 1 << 3 | kNoHaze, {0.3f, 0.5f, 0.2f}, {0, 0, 0}, 1},
      {"halved", 0x1100 | 1 | 1 << 3 | kNoHaze, {0.4f, 0.375f, 0.1625f}, {0, 0, 0}, 1},
      // Dual with one light: oD0 the main accumulator (light 0 from 0), oD1
      // the ambient.
      {"dual, one light", 0x300 | 1 | kNoHaze, {0.5f, 0.25f, 0.125f}, {0.1f, 0.1f, 0.1f}, 1},
      // Dual only: light 0 is skipped, light 1 faces away: oD1 = ambient.
      {"dual only", 0x200 | 2 | kNoHaze, {1, 1, 1}, {0.1f, 0.1f, 0.1f}, 1},
      {"haze 0", 0x100 | 1 | kHaze0, {0.6f, 0.35f, 0.225f}, {0, 0, 0}, 1},
  };
  for (const Case& k : cases) {
    Generated g = Gen(0x12, k.state);
    ASSERT_TRUE(g.ok) << k.what;
    ASSERT_TRUE(g.valid) << k.what << ": " << g.error << "\n" << g.Text();
    d3d9vs::VsOutputs o = LitScene().Run(g);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(o.d[0][i], k.d0[i], 1e-5) << k.what << " oD0." << "xyz"[i];
      EXPECT_NEAR(o.d[1][i], k.d1[i], 1e-5) << k.what << " oD1." << "xyz"[i];
    }
    EXPECT_NEAR(o.fog, k.fog, 1e-5) << k.what;
  }
}

TEST(Dx9ShaderGen, HazeModesFollowDepthAndHeight) {
  // The vertex at (0, 0, -10) in view space (world = view = identity, so
  // depth is its z: -10, and the world height z is -10).
  Scene s = LitScene();
  const float pos[4] = {0, 0, -10, 1};
  memcpy(s.inputs[0], pos, 16);
  // Mode 0: -(-10) * 0.05 + 1 = 1.5.
  Generated g0 = Gen(0x12, kHaze0);
  ASSERT_TRUE(g0.valid) << g0.error;
  EXPECT_NEAR(s.Run(g0).fog, 1.5f, 1e-5);
  // Mode 1: x = 1.5; y = -(-10) * 0.5 + 0.2 = 5.2; z = 10 * 0.01 + 1 = 1.1;
  // max(min(1.5, 5.2), 1.1) = 1.5. With the height term lowered to
  // -(-10) * 0.05 + 0.2 = 0.7: max(min(1.5, 0.7), 1.1) = 1.1.
  Generated g1 = Gen(0x12, kHaze1);
  ASSERT_TRUE(g1.valid) << g1.error;
  EXPECT_NEAR(s.Run(g1).fog, 1.5f, 1e-5);
  s.values[51] = {{0, 0.01f, 0.05f, 0.2f}};
  EXPECT_NEAR(s.Run(g1).fog, 1.1f, 1e-5);
}

TEST(Dx9ShaderGen, BuiltinsPastRegister53FailInsteadOfDying) {
  // 7 + 7 lights (29 registers), the transforms (7), haze (about 5) and five
  // transformed coordinate words (15).
  std::vector<uint32_t> coords(5, 0x8000);
  Generated g = Gen(0x512, 0x100 | 7 | 7 << 3 | kHaze1, coords);
  EXPECT_FALSE(g.ok);
  // Fewer coordinate words fit.
  EXPECT_TRUE(Gen(0x512, 0x100 | 7 | 7 << 3 | kHaze1, {0x8000}).ok);
}

TEST(Dx9ShaderGen, SkinnedImmediatesReachingBonesFail) {
  // Skinned, with built-ins ending exactly at 53 (grViewProj 4, ambient 1,
  // 7 + 7 lights 28, five transforms 15, haze 5): the immediates placed after
  // them would overwrite grBones.
  std::vector<uint32_t> coords(5, 0x8400);
  Generated g = Gen(0x8516, 0x100 | 7 | 7 << 3 | kHaze1, coords, 20);
  uint32_t end = 0;
  for (const DxShaderConst& k : g.constants)
    if (k.id != 53) end = std::max(end, (k.reg & 0xFFFF) + (k.reg >> 16));
  EXPECT_EQ(end, 53u);
  EXPECT_FALSE(g.ok) << g.Text();
}

// --- generated programs on the renderer against the interpreter

class Dx9ShaderGenDeviceTest : public D3d9DeviceTest {};

TEST_F(Dx9ShaderGenDeviceTest, GeneratedProgramsValidateAndMatchTheInterpreter) {
  struct Case {
    const char* what;
    uint32_t state, fvf;
    std::vector<uint32_t> coords;
    uint32_t bones = 0;
  };
  const Case cases[] = {
      {"position only", kNoHaze, 0x2, {}},
      {"lit, haze 0", 0x100 | 1 | kHaze0, 0x12, {}},
      {"facing, wrapped, haze 1", 0xD00 | 2 | 2 << 3 | kHaze1, 0x112, {0}},
      {"dual, three lights", 0x300 | 2 | 1 << 3 | kNoHaze, 0x12, {}},
      {"dual only, halved", 0x1200 | 2 | kNoHaze, 0x12, {}},
      {"vertex colour", 0x300 | 1 | kNoHaze, 0x52, {}},
      {"no normal", 0x300 | 2 | kNoHaze, 0x2, {}},
      {"skinned, lit, reflected", 0x100 | 1 | 1 << 3 | kNoHaze, 0x8016, {0x2228}, 8},
      {"skinned, haze 1", kHaze1, 0x8006, {}, 4},
      {"the stage shader's words", 0x100 | 1 | kHaze0, 0x112, {0x22B, 0x22C, 0x2228, 0}},
      {"tangent space", kNoHaze, 0x30112, {0x18, 0x19, 0x1A, 0x1B}},
      {"packed tangent frame", 0x100 | 1 | kNoHaze, 0x40102, {0x218, 0x2B, 0x1A}},
      {"object space", kNoHaze, 0x12, {0x0A, 0x0B, 0x0C, 0x200C}},
      {"world space", kNoHaze, 0x12, {0x38, 0x39, 0x3A, 0x3B, 0x3C}},
      {"view space", kHaze0, 0x12, {0x28, 0x29, 0x2B, 0x2C, 0x222B}},
      {"clip depth and transforms", kNoHaze, 0x112, {0x0D, 0x8100, 0x10200 | 0x3B, 0x10000 | 0x3C}},
      {"colour outputs", kNoHaze, 0x12, {0x20000 | 0x3B, 0x60000 | 0x3B}},
      {"bias", kNoHaze, 0x112, {0x400 | 0x2B, 0x600 | 0x3B, 0x8400}},
      {"minus one and a missing set", kNoHaze, 0x112, {0xFFFFFFFFu, 3, 0}},
  };
  // Deterministic values: constants in [-1, 1] (light ranges and scales
  // positive), unit normals, blend indices of bones below the count.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24) * 2 - 1;
  };
  static float c[256][4];
  for (auto& r : c)
    for (float& f : r) f = next();
  for (uint32_t i = 0; i < 8; ++i) {
    c[i][3] = 0;  // the transforms' translations stay small
  }
  std::vector<d3d9vs::VsInputs> vertices(6);
  for (d3d9vs::VsInputs& v : vertices) {
    for (auto& r : v.v)
      for (float& f : r) f = next();
    v.v[0][3] = 1;
    v.v[1][2] = float(uint32_t(next() * 2 + 2)) / 255;  // bone 0..3
    float n = std::sqrt(v.v[2][0] * v.v[2][0] + v.v[2][1] * v.v[2][1] + v.v[2][2] * v.v[2][2]);
    for (uint32_t k = 0; k < 3; ++k) v.v[2][k] /= n;
    for (uint32_t k = 0; k < 4; ++k) v.v[5][k] = v.v[5][k] * 0.5f + 0.5f;
  }
  auto near = [](float got, float want) {
    return std::fabs(got - want) <= 1e-5f + 1e-5f * std::fabs(want);
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Generated g = Gen(k.fvf, k.state, k.coords, k.bones);
    ASSERT_TRUE(g.ok);
    ASSERT_TRUE(g.valid) << g.error << "\n" << g.Text();
    // The device takes it too.
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(g.tokens.data(), uint32_t(g.tokens.size()), &vs), D3D_OK);
    vs->Release();
    std::vector<d3d9vs::VsOutputs> gpu;
    std::string error;
    ASSERT_TRUE(d3d9vs::CaptureOutputs(g.tokens.data(), g.tokens.size(), vertices, c, &gpu, &error))
        << error;
    for (size_t i = 0; i < vertices.size(); ++i) {
      d3d9vs::VsOutputs cpu = d3d9vs::Interpret(g.program, vertices[i].v, c);
      const d3d9vs::VsOutputs& o = gpu[i];
      for (uint32_t j = 0; j < 4; ++j) {
        EXPECT_PRED2(near, o.pos[j], cpu.pos[j]) << "oPos." << j << " vertex " << i << "\n" << g.Text();
        for (uint32_t d = 0; d < 2; ++d)
          EXPECT_PRED2(near, std::clamp(o.d[d][j], 0.0f, 1.0f), cpu.d[d][j]) << "oD" << d << "." << j;
        for (uint32_t t = 0; t < 8; ++t) EXPECT_PRED2(near, o.t[t][j], cpu.t[t][j]) << "oT" << t << "." << j;
      }
      EXPECT_PRED2(near, o.fog, cpu.fog) << "oFog";
    }
  }
}

}  // namespace
