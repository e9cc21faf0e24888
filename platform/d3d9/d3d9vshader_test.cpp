// vs_1_1 translation: refusals, comments, the printer and the interpreter's
// arithmetic rules (pure, no device); then translated programs drawn through
// the stand-in against the interpreter.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9vshader.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/d3d9/testlib/d3d9quads.h"
#include "platform/d3d9/testlib/vsinterp.h"

namespace {

using Tokens = std::vector<uint32_t>;

// Token helpers.
constexpr uint32_t Dst(uint32_t type, uint32_t index, uint32_t mask = 0xF) {
  // Bit 31 marks a parameter, the type sits in bits 28 to 30 and the write mask in bits 16 to 19.
  // Dst(1, 0) gives 0x900F0000, v0 with all components.
  return 0x80000000u | (type & 7) << 28 | mask << 16 | index;
}
constexpr uint32_t Src(uint32_t type, uint32_t index, uint32_t swizzle = 0xE4, bool neg = false,
                       bool rel = false) {
  // The swizzle takes bits 16 to 23, negation is bit 24 and relative addressing bit 13. Src(2, 0)
  // gives 0xA0E40000, c0 unswizzled.
  return 0x80000000u | (type & 7) << 28 | (neg ? 1u : 0u) << 24 | swizzle << 16 |
         (rel ? 0x2000u : 0u) | index;
}
constexpr uint32_t kVersion = 0xFFFE0101, kEnd = 0x0000FFFF;
// A replicated swizzle of component k.
constexpr uint32_t Rep(uint32_t k) { return k * 0x55; }

// Wraps body between the version with a dcl of v0 and the end token. v0 is the one input declared,
// so a body that reads v1 is refused unless it declares it.
Tokens Program(std::initializer_list<uint32_t> body) {
  Tokens t{kVersion, 31, 0x80000000u, Dst(1, 0)};
  t.insert(t.end(), body);
  t.push_back(kEnd);
  return t;
}

struct Refusal {
  const char* what;
  Tokens tokens;
};

TEST(D3d9VsTranslate, RefusesWhatVs11Refuses) {
  // 32 m4x4 instructions of four slots each reach exactly 128, so the mov that follows is the
  // first over the limit.
  Tokens slots = {kVersion, 31, 0x80000000u, Dst(1, 0)};
  for (int i = 0; i < 32; ++i) slots.insert(slots.end(), {20, Dst(0, 0), Src(1, 0), Src(2, 0)});
  slots.insert(slots.end(), {1, Dst(4, 0), Src(0, 0), kEnd});  // slot 129
  // The end token is popped, which leaves two operands where add needs three. With it in place,
  // the end token would have been taken as the third.
  Tokens truncated = Program({2, Dst(0, 0), Src(1, 0)});
  truncated.pop_back();  // the add lacks its second source and the stream its end
  const Refusal cases[] = {
      {"r12 written", Program({1, Dst(0, 12), Src(1, 0)})},
      {"r12 read", Program({1, Dst(4, 0), Src(0, 12)})},
      {"slot 129", slots},
      {"a0.y", Program({1, Dst(3, 0, 0x2), Src(1, 0)})},
      {"a0 by add", Program({2, Dst(3, 0, 0x1), Src(1, 0), Src(1, 0)})},
      {"unknown opcode", Program({0x42, Dst(0, 0), Src(1, 0)})},
      {"lrp is not vs_1_1", Program({18, Dst(0, 0), Src(1, 0), Src(1, 0), Src(1, 0)})},
      {"truncated", truncated},
      {"no end token", Tokens{kVersion, 31, 0x80000000u, Dst(1, 0)}},
      {"comment past the end", Tokens{kVersion, 0x0005FFFE, 1, 2}},
      {"vs_2_0", Tokens{0xFFFE0200, kEnd}},
      {"ps_1_1", Tokens{0xFFFF0101, kEnd}},
      {"v16", Tokens{kVersion, 31, 0x80000000u, Dst(1, 16), kEnd}},
      {"undeclared input", Program({1, Dst(4, 0), Src(1, 1)})},
      {"c256", Program({1, Dst(4, 0), Src(2, 256)})},
      {"m4x4 rows past c255", Program({20, Dst(4, 0), Src(1, 0), Src(2, 253)})},
      {"relative temp", Program({1, Dst(4, 0), Src(0, 0, 0xE4, false, true)})},
      {"saturate", Program({1, Dst(4, 0) | 0x00100000u, Src(1, 0)})},
      {"source bias", Program({1, Dst(4, 0), Src(1, 0) | 0x02000000u})},
      {"write to a constant", Program({1, Dst(2, 0), Src(1, 0)})},
      {"oT8", Program({1, Dst(6, 8), Src(1, 0)})},
      {"empty mask", Program({1, Dst(0, 0, 0), Src(1, 0)})},
  };
  // Besides the refusal, each case must leave a reason, since CreateVertexShader logs that text.
  for (const Refusal& c : cases) {
    std::string error;
    d3d9vs::Program p;
    EXPECT_FALSE(d3d9vs::Decode(c.tokens.data(), c.tokens.size(), &p, &error))
        << c.what << "\n" << d3d9vs::Print(c.tokens.data(), c.tokens.size());
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // 128 slots are taken.
  slots.resize(slots.size() - 4);
  slots.push_back(kEnd);
  std::string error;
  d3d9vs::Program p;
  EXPECT_TRUE(d3d9vs::Decode(slots.data(), slots.size(), &p, &error)) << error;
  EXPECT_EQ(p.slots, 128u);
}

TEST(D3d9VsTranslate, LimitsCanBeLowered) {
  // Uses r3 and two slots, so it passes by default but fails both with three temporaries (r0 to
  // r2) and with a single slot.
  Tokens t = Program({1, Dst(0, 3), Src(1, 0), 1, Dst(4, 0), Src(0, 3)});
  d3d9vs::Program p;
  std::string error;
  EXPECT_TRUE(d3d9vs::Decode(t.data(), t.size(), &p, &error)) << error;
  d3d9vs::ActiveLimits().temps = 3;
  EXPECT_FALSE(d3d9vs::Decode(t.data(), t.size(), &p, &error));
  // The limits are global to the process. They are reset between the two checks so that each
  // refusal has one cause, and again at the end so that later tests see the defaults.
  d3d9vs::ResetLimits();
  d3d9vs::ActiveLimits().slots = 1;
  EXPECT_FALSE(d3d9vs::Decode(t.data(), t.size(), &p, &error));
  d3d9vs::ResetLimits();
}

TEST(D3d9VsTranslate, CommentsAreSkipped) {
  Tokens plain = Program({1, Dst(4, 0), Src(1, 0)});
  Tokens commented = plain;
  // The comment announces three tokens and carries an end token as its last one. If the payload
  // were parsed, decoding would fail or stop early and the two GLSL texts would differ.
  commented.insert(commented.begin() + 1, {0x0003FFFE, 0x4241544Cu, 0xFFFFFFFFu, kEnd});
  std::string a, b, error;
  ASSERT_TRUE(d3d9vs::Translate(plain.data(), plain.size(), &a, nullptr, &error)) << error;
  ASSERT_TRUE(d3d9vs::Translate(commented.data(), commented.size(), &b, nullptr, &error)) << error;
  EXPECT_EQ(a, b);
}

TEST(D3d9VsTranslate, PrintsTokensAsText) {
  // Written as raw numbers, not through the helpers, so that a mistake in the helpers' bit layout
  // cannot hide one in the printer.
  const Tokens t = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000014,
                    0xC00F0000, 0x90E40000, 0xA0E40000, 0x0000FFFF};
  EXPECT_EQ(d3d9vs::Print(t.data(), t.size()), "vs_1_1\ndcl_0_0 v0\nm4x4 oPos, v0, c0\nend\n");
  // Covers a partial mask, negation, relative addressing and a replicated swizzle in one mov. The
  // unknown 0x77 is printed raw and reading goes on to the end token.
  const Tokens u = Program({1, Dst(0, 1, 0x3), Src(2, 4, Rep(2), true, true), 0x77});
  EXPECT_EQ(d3d9vs::Print(u.data(), u.size()),
            "vs_1_1\ndcl_0_0 v0\nmov r1.xy, -c[a0.x + 4].zzzz\n?? 00000077\nend\n");
  std::string glsl, error;
  d3d9vs::Program p;
  ASSERT_TRUE(d3d9vs::Translate(t.data(), t.size(), &glsl, &p, &error)) << error;
  ASSERT_EQ(p.inputs.size(), 1u);
  // The m4x4 accounts for all four slots; the dcl adds none.
  EXPECT_EQ(p.slots, 4u);
  EXPECT_NE(glsl.find("layout(location = 0) in vec4 v0;"), std::string::npos);
}

// The interpreter's rules, which the GLSL follows too.
TEST(D3d9VsInterpret, ZeroGivesFiniteResults) {
  // r0 = normalise(v2) by dp3/rsq/mul; oD0 = rcp(v1.x); oD1 = rsq(v1.x); oT0 = r0.
  const Tokens t = {kVersion, 31, 0x80000000u, Dst(1, 0), 31, 0x8000000Au, Dst(1, 1),
                    31, 0x80000003u, Dst(1, 2),
                    8, Dst(0, 0, 0x8), Src(1, 2), Src(1, 2),
                    7, Dst(0, 0, 0x8), Src(0, 0, Rep(3)),
                    5, Dst(0, 0, 0x7), Src(1, 2), Src(0, 0, Rep(3)),
                    6, Dst(6, 0, 0x8), Src(1, 1, Rep(0), true),
                    6, Dst(5, 0), Src(1, 1, Rep(0)),
                    7, Dst(5, 1), Src(1, 1, Rep(0)),
                    1, Dst(6, 0, 0x7), Src(0, 0),
                    1, Dst(4, 0), Src(1, 0), kEnd};
  d3d9vs::Program p;
  std::string error;
  ASSERT_TRUE(d3d9vs::Decode(t.data(), t.size(), &p, &error)) << error;
  // With v2 zero, dp3 gives 0 and rsq gives FLT_MAX, so the mul computes 0 * FLT_MAX = 0. An
  // infinity in its place would have given NaN.
  float v[16][4] = {{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  float c[256][4] = {};
  d3d9vs::VsOutputs o = d3d9vs::Interpret(p, v, c);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(o.t[0][k], 0.0f);
  // The source is negated, so rcp receives -0 and has to keep its sign.
  EXPECT_EQ(o.t[0][3], -FLT_MAX);  // rcp(-0)
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(o.d[0][k], 1.0f);  // rcp(0) = FLT_MAX, saturated
    EXPECT_EQ(o.d[1][k], 1.0f);  // rsq(0) = FLT_MAX, saturated
  }
}

TEST(D3d9VsInterpret, AddressRegisterFloorsAndClamps) {
  // a0.x = v1.z * 768 (c0.x); oT0 = c[a0.x + 1]; oT1 = c[a0.x + 300 - 300]
  // through a far index that is clamped.
  const Tokens t = {kVersion, 31, 0x80000000u, Dst(1, 0), 31, 0x80000002u, Dst(1, 1),
                    5, Dst(0, 0, 0x1), Src(1, 1, Rep(2)), Src(2, 0, Rep(0)),
                    1, Dst(3, 0, 0x1), Src(0, 0, Rep(0)),
                    1, Dst(6, 0), Src(2, 1, 0xE4, false, true),
                    1, Dst(6, 1), Src(2, 250, 0xE4, false, true),
                    1, Dst(4, 0), Src(1, 0), kEnd};
  d3d9vs::Program p;
  std::string error;
  ASSERT_TRUE(d3d9vs::Decode(t.data(), t.size(), &p, &error)) << error;
  float c[256][4] = {};
  // c0.x is the scale factor; the registers after it hold their own index in x, so a result tells
  // which register was read.
  c[0][0] = 768;
  for (int i = 1; i < 256; ++i) c[i][0] = float(i);
  // b / 255 * 768 equals 3b + 3b / 255, whose floor is 3b while b is below 85. At 85 the product
  // reaches 256, so the loop stops at 84, where it is about 252.99.
  for (uint32_t b = 0; b < 85; ++b) {
    float v[16][4] = {{0, 0, 0, 1}, {0, 0, float(b) / 255.0f, 0}};
    d3d9vs::VsOutputs o = d3d9vs::Interpret(p, v, c);
    // For b = 84 the address is 252, so the offset of 1 reads c253.
    EXPECT_EQ(o.t[0][0], float(3 * b + 1)) << b;
    // The far read starts at c250: b = 1 still reads c253, while b = 2 would reach 256 and is held
    // at 255.
    EXPECT_EQ(o.t[1][0], float(std::min(3 * b + 250, 255u))) << b;
  }
}

// --- translated programs drawn through the stand-in

// A vertex of the draws below: a clip-space position (v0) and one more input
// (v1, declared as blend indices).
struct VsVertex {
  // Two groups of four floats without padding; Draw's vertex declaration relies on aux starting at
  // byte 16 and on the stride of 32.
  float pos[4];
  float aux[4];
};

// The cell of case i on an 8x8 grid of 8-pixel cells, as six vertices.
void Cell(uint32_t i, const float* aux, std::vector<VsVertex>* out) {
  // A cell is 0.25 clip units wide, an eighth of the range from -1 to 1. Case 9 is in the second
  // column and row, so its corner is at x = -0.75 and y = 0.75. y falls as the row grows because
  // clip space points up. i must stay below 64.
  float x0 = float(i % 8) * 8 / 32.0f - 1, x1 = x0 + 0.25f;
  float y0 = 1 - float(i / 8) * 8 / 32.0f, y1 = y0 - 0.25f;
  // Two triangles that share the diagonal from the upper right to the lower left corner.
  const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (const auto& c : corners) {
    VsVertex v{{c[0], c[1], 0.5f, 1}, {}};
    memcpy(v.aux, aux, sizeof(v.aux));
    out->push_back(v);
  }
}

class D3d9VsDeviceTest : public D3d9DeviceTest {
 protected:
  // A target with alpha, so that alpha results are read back too.
  void SetUp() override {
    D3d9DeviceTest::SetUp();
    ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  }
  // Creates the shader (failing the test on a refusal).
  IDirect3DVertexShader9* Shader(const Tokens& tokens) {
    // Stays null when the shader is refused. The EXPECT does not end the test, so callers check
    // the result before they draw.
    IDirect3DVertexShader9* vs = nullptr;
    EXPECT_EQ(m_device->CreateVertexShader(tokens.data(), uint32_t(tokens.size()), &vs), D3D_OK)
        << d3d9vs::Print(tokens.data(), tokens.size());
    return vs;
  }
  // Draws triangles of `vertices` with `vs` (inside a scene).
  void Draw(IDirect3DVertexShader9* vs, const std::vector<VsVertex>& vertices) {
    // Builds a vertex buffer and declaration for this one draw and releases them at the end. Needs
    // an open scene, so Begin comes first; vs stays set on the device afterwards.
    IDirect3DVertexBuffer9* vb = nullptr;
    uint32_t bytes = uint32_t(vertices.size() * sizeof(VsVertex));
    ASSERT_EQ(m_device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb,
                                           nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    memcpy(data, vertices.data(), bytes);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    // The usages must match the dcl tokens of the programs: position is usage 0 for v0 and blend
    // indices are usage 2 for v1.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
        D3DDECL_END};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    ASSERT_EQ(m_device->SetVertexDeclaration(decl), D3D_OK);
    ASSERT_EQ(m_device->SetStreamSource(0, vb, 0, sizeof(VsVertex)), D3D_OK);
    ASSERT_EQ(m_device->SetVertexShader(vs), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(vertices.size() / 3)),
              D3D_OK);
    // The buffer is taken off the stream before its reference is released below.
    ASSERT_EQ(m_device->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    decl->Release();
    vb->Release();
  }
  // Opens the scene that Draw needs; the test itself calls EndScene.
  void Begin() {
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0),
              D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // Depth testing is off, so a later cell drawn at the same depth of 0.5 is not rejected.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_ZENABLE, 0), D3D_OK);
    // The value 1 is D3DCULL_NONE, so the winding of the triangles does not matter.
    ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, 1), D3D_OK);
    DiffuseOnly(m_device);
  }
};

// Header of the programs below: v0 position, v1 the extra input; oPos = v0.
Tokens VsProgram(std::initializer_list<uint32_t> body) {
  // Usage 2 in the second dcl ties v1 to the blend indices of Draw's declaration. The mov after it
  // writes oPos, so each body has only its colour to compute.
  Tokens t{kVersion, 31, 0x80000000u, Dst(1, 0), 31, 0x80000002u, Dst(1, 1),
           1, Dst(4, 0), Src(1, 0)};
  t.insert(t.end(), body);
  t.push_back(kEnd);
  return t;
}

uint32_t Quantise(const float* c) {
  // Clamps before scaling, as the render target does, and rounds to the nearest step: 0.5 becomes
  // 127.5 and then 128, or 0x80.
  auto q = [](float f) { return uint32_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
  // The input is in r, g, b, a order and the result has alpha in the top byte, the layout of
  // A8R8G8B8.
  return q(c[3]) << 24 | q(c[0]) << 16 | q(c[1]) << 8 | q(c[2]);
}

TEST_F(D3d9VsDeviceTest, AddressRegisterFloorsSkinningIndices) {
  // a0.x = v1.z * 768 (c1.x); oD0 = c[a0.x + 2], where c[2 + i] = (i mod 3
  // / 2, i / 255): red 0 and green 3b only for a0.x = 3b exactly.
  IDirect3DVertexShader9* vs = Shader(VsProgram({5, Dst(0, 0, 1), Src(1, 1, Rep(2)), Src(2, 1, Rep(0)),
                                                 1, Dst(3, 0, 1), Src(0, 0, Rep(0)),
                                                 1, Dst(5, 0), Src(2, 2, 0xE4, false, true)}));
  ASSERT_NE(vs, nullptr);
  float c[256][4] = {};
  // c1.x holds the factor 768, which is why the table the shader indexes begins at c2.
  c[1][0] = 768;
  // Stops at 253 because c[2 + i] is then c255, the last register. The highest index used is 3 *
  // 84 = 252.
  for (uint32_t i = 0; i < 254; ++i) {
    // An address off by one or two is not a multiple of three and gives red 0.5 or 1, so it shows
    // up much more clearly than the small change in green.
    c[2 + i][0] = float(i % 3) / 2;
    c[2 + i][1] = float(i) / 255;
    c[2 + i][3] = 1;
  }
  Begin();
  ASSERT_EQ(m_device->SetVertexShaderConstantF(0, c[0], 256), D3D_OK);
  // The 85 indices do not fit the 64 cells of the grid. The second round reuses the first 21
  // cells, so each round is read back before the next one draws.
  for (uint32_t round = 0; round < 2; ++round) {
    std::vector<VsVertex> vertices;
    for (uint32_t b = round * 64; b < std::min(85u, round * 64 + 64); ++b) {
      const float aux[4] = {0, 0, float(b) / 255.0f, 0};
      Cell(b - round * 64, aux, &vertices);
    }
    Draw(vs, vertices);
    std::vector<uint8_t> rgba = ReadColor();
    for (uint32_t b = round * 64; b < std::min(85u, round * 64 + 64); ++b) {
      uint32_t i = b - round * 64;
      // Samples the centre of the cell, away from its edges. For b = 10 the green value is 30.
      EXPECT_EQ(Pixel(rgba, i % 8 * 8 + 4, i / 8 * 8 + 4), 0xFF000000u | (3 * b) << 8) << b;
    }
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  // Set to null first, so the device no longer points at the shader when it is released.
  ASSERT_EQ(m_device->SetVertexShader(nullptr), D3D_OK);
  vs->Release();
}

TEST_F(D3d9VsDeviceTest, TranslatedProgramsMatchTheInterpreter) {
  struct Case {
    const char* what;
    Tokens tokens;
    float aux[4];
  };
  // Constants: c2 above 1, c3 = 0.25, c4/c5 operands, c7.x = 300 (a far
  // relative index), c255 a marker.
  float c[256][4] = {};
  // Each row is a register number followed by its four components; all other constants stay zero.
  const float set[][5] = {{2, 2, 0.5f, 3, 1},     {3, 0.25f, 0.25f, 0.25f, 0.25f},
                          {4, 0.5f, 0.8f, 0, 4},  {5, 0.3f, -0.6f, 0.9f, 0.45f},
                          {7, 300, 0, 0, 0},      {255, 0.2f, 0.4f, 0.6f, 0.8f}};
  // Copies the four floats after the register number, 16 bytes.
  for (const auto& r : set) memcpy(c[uint32_t(r[0])], r + 1, 16);
  // A case's position in this list is also its cell in the grid. The fixed answers at the end read
  // the first three cells, so those cases must keep their places.
  const Case cases[] = {
      {"colour above 1 saturates", VsProgram({1, Dst(5, 0), Src(2, 2)}), {}},
      // r1 = normalise(v1) of a zero vector, + 0.25; alpha rcp(0).
      {"zero normal and rcp(0)",
       VsProgram({8, Dst(0, 0, 8), Src(1, 1), Src(1, 1), 7, Dst(0, 0, 8), Src(0, 0, Rep(3)),
                  5, Dst(0, 1, 7), Src(1, 1), Src(0, 0, Rep(3)), 6, Dst(0, 1, 8), Src(1, 1, Rep(0)),
                  2, Dst(5, 0), Src(0, 1), Src(2, 3)}),
       {0, 0, 0, 0}},
      {"relative index clamped", VsProgram({1, Dst(3, 0, 1), Src(2, 7, Rep(0)),
                                            1, Dst(5, 0), Src(2, 0, 0xE4, false, true)}), {}},
      {"lit", VsProgram({16, Dst(5, 0), Src(2, 4)}), {}},
      {"mad negate swizzle", VsProgram({4, Dst(5, 0), Src(1, 1, 0x1B), Src(2, 4), Src(2, 5, 0xE4, true)}),
       {0.9f, 0.1f, 0.7f, 0.2f}},
      {"frc", VsProgram({19, Dst(5, 0), Src(1, 1)}), {1.25f, -0.25f, 3.5f, 7.75f}},
      {"min max", VsProgram({10, Dst(0, 0), Src(1, 1), Src(2, 5), 11, Dst(5, 0), Src(0, 0), Src(2, 3)}),
       {0.1f, 0.9f, 0.5f, 0.3f}},
      {"slt sge", VsProgram({12, Dst(5, 0, 3), Src(1, 1), Src(2, 5), 13, Dst(5, 0, 12), Src(1, 1), Src(2, 5)}),
       {0.2f, -0.6f, 0.95f, 0.1f}},
      {"dp3 dp4", VsProgram({8, Dst(5, 0, 3), Src(1, 1), Src(2, 5), 9, Dst(5, 0, 12), Src(1, 1), Src(2, 4)}),
       {0.5f, 0.25f, 0.5f, 0.1f}},
      {"exp log", VsProgram({14, Dst(5, 0, 1), Src(1, 1, Rep(0)), 15, Dst(5, 0, 2), Src(1, 1, Rep(1)),
                             78, Dst(5, 0, 12), Src(1, 1, Rep(2))}),
       {-0.5f, 1.5f, -1.25f, 0}},
      {"logp dst", VsProgram({79, Dst(0, 0), Src(1, 1, Rep(0)), 17, Dst(0, 1), Src(1, 1), Src(2, 5),
                              2, Dst(5, 0), Src(0, 0, 0x24), Src(0, 1, 0x40)}),
       {0.75f, 0.5f, 0.5f, 0.5f}},
      {"m3x3 into a texture coordinate then colour",
       VsProgram({23, Dst(6, 0), Src(1, 1), Src(2, 3), 1, Dst(5, 0), Src(1, 1), 1, Dst(5, 0, 7), Src(2, 3)}),
       {1, 1, 1, 1}},
  };
  Begin();
  ASSERT_EQ(m_device->SetVertexShaderConstantF(0, c[0], 256), D3D_OK);
  std::vector<IDirect3DVertexShader9*> shaders;
  uint32_t i = 0;
  // All the cases are drawn first and read back once, which works because each has its own cell.
  for (const Case& k : cases) {
    IDirect3DVertexShader9* vs = Shader(k.tokens);
    ASSERT_NE(vs, nullptr) << k.what;
    std::vector<VsVertex> vertices;
    Cell(i++, k.aux, &vertices);
    Draw(vs, vertices);
    // The shaders are collected and released only at the end, so none is destroyed while the draws
    // and the readback are still under way.
    shaders.push_back(vs);
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  // Starts again from zero, so that this loop visits the cells in the order in which they were
  // drawn.
  i = 0;
  for (const Case& k : cases) {
    d3d9vs::Program p;
    std::string error;
    ASSERT_TRUE(d3d9vs::Decode(k.tokens.data(), k.tokens.size(), &p, &error)) << error;
    // The interpreter gets v0 with the depth and w of the drawn vertices but x and y left at zero;
    // no case lets its colour depend on v0.
    float v[16][4] = {{0, 0, 0.5f, 1}};
    memcpy(v[1], k.aux, 16);
    d3d9vs::VsOutputs o = d3d9vs::Interpret(p, v, c);
    uint32_t want = Quantise(o.d[0]), got = Pixel(rgba, i % 8 * 8 + 4, i / 8 * 8 + 4);
    // A difference of one step is allowed, as the GPU and the interpreter may round differently
    // when they reach eight bits.
    EXPECT_TRUE(Near(got, want, 1)) << k.what << std::hex << ": got " << got << " want " << want
                                    << "\n" << d3d9vs::Print(k.tokens.data(), k.tokens.size());
    ++i;
  }
  // Known answers of a few: saturation, the zero normal, the clamped index.
  EXPECT_EQ(Pixel(rgba, 4, 4), 0xFFFF80FFu);
  // Normalising the zero vector gives 0, and adding 0.25 gives 63.75, rounded to 64 or 0x40. Alpha
  // is FLT_MAX + 0.25, saturated to FF.
  EXPECT_EQ(Pixel(rgba, 12, 4), 0xFF404040u);
  // The index 300 is clamped to c255, whose 0.2, 0.4, 0.6 and 0.8 become 33, 66, 99 and CC.
  EXPECT_TRUE(Near(Pixel(rgba, 20, 4), 0xCC336699u, 1));
  ASSERT_EQ(m_device->SetVertexShader(nullptr), D3D_OK);
  for (IDirect3DVertexShader9* vs : shaders) vs->Release();
}

TEST_F(D3d9VsDeviceTest, ClipPlaneClipsTranslatedPrograms) {
  IDirect3DVertexShader9* vs = Shader(VsProgram({1, Dst(5, 0), Src(1, 1)}));
  ASSERT_NE(vs, nullptr);
  Begin();
  const float plane[4] = {1, 0, 0, 0};  // keeps x >= 0 of the clip position
  ASSERT_EQ(m_device->SetClipPlane(0, plane), D3D_OK);
  // The state is a bit mask, and bit 0 turns on plane 0.
  ASSERT_EQ(m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1), D3D_OK);
  std::vector<VsVertex> vertices;
  const float white[4] = {1, 1, 1, 1};
  // Two triangles that cover the whole target, so a black pixel can only come from clipping.
  for (auto [x, y] : {std::pair{-1.f, 1.f}, {1.f, 1.f}, {-1.f, -1.f}, {1.f, 1.f}, {1.f, -1.f}, {-1.f, -1.f}})
    vertices.push_back({{x, y, 0.5f, 1}, {white[0], white[1], white[2], white[3]}});
  Draw(vs, vertices);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  EXPECT_EQ(Pixel(rgba, 10, 32), 0xFF000000u);
  // Pixels 30 and 34 lie just on either side of x = 0, so together they pin the edge to the middle
  // of the target and would catch a plane applied with the wrong sign.
  EXPECT_EQ(Pixel(rgba, 30, 32), 0xFF000000u);
  EXPECT_EQ(Pixel(rgba, 34, 32), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(rgba, 60, 10), 0xFFFFFFFFu);
  ASSERT_EQ(m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0), D3D_OK);
  ASSERT_EQ(m_device->SetVertexShader(nullptr), D3D_OK);
  vs->Release();
}

TEST_F(D3d9VsDeviceTest, CreateRefusesAndReleaseUnsets) {
  Tokens bad = VsProgram({1, Dst(0, 12), Src(1, 0)});
  // A value other than null, so the check below proves that a refused creation clears the output
  // pointer.
  IDirect3DVertexShader9* vs = reinterpret_cast<IDirect3DVertexShader9*>(1);
  EXPECT_EQ(m_device->CreateVertexShader(bad.data(), uint32_t(bad.size()), &vs), D3DERR_INVALIDCALL);
  EXPECT_EQ(vs, nullptr);
  Tokens good = VsProgram({1, Dst(5, 0), Src(1, 1)});
  good.push_back(0x12345678);  // past the end token: not the shader's
  vs = Shader(good);
  ASSERT_NE(vs, nullptr);
  uint32_t size = 0;
  ASSERT_EQ(vs->GetFunction(nullptr, &size), D3D_OK);
  // The extra token is left out, so the size ends with the end token.
  EXPECT_EQ(size, uint32_t(good.size() - 1) * 4);
  ASSERT_EQ(m_device->SetVertexShader(vs), D3D_OK);
  // Drops the last reference, as SetVertexShader added none. The destructor runs while the shader
  // is still set and has to unset it.
  vs->Release();
  // Starts as a value other than null again, so that the null read below must come from
  // GetVertexShader.
  IDirect3DVertexShader9* now = reinterpret_cast<IDirect3DVertexShader9*>(1);
  ASSERT_EQ(m_device->GetVertexShader(&now), D3D_OK);
  EXPECT_EQ(now, nullptr);
  // Null is a valid argument and unsets the pixel shader.
  EXPECT_EQ(m_device->SetPixelShader(nullptr), D3D_OK);
}

}  // namespace
