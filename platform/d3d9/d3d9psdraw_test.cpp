// Translated pixel programs drawn through the stand-in: arithmetic, modifiers
// and co-issue per version, lookups, the epilogue (alpha test, then fog), the
// refusals of CreatePixelShader and the program cache's variants.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9pshader.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/d3d9/testlib/d3d9quads.h"
#include "platform/d3d9/testlib/psinterp.h"

namespace {

// Draws small quads with hand-written pixel programs and compares the pixels read back with values
// worked out from the program text. The text goes through Assemble to tokens, through
// CreatePixelShader to a shader and through a draw to the colour target; the arithmetic cases also
// run the decoded program in the interpreter. The drawing tests recreate the device with an
// A8R8G8B8 target, set shader, constants, textures and states before the draw that needs them, and
// call ReadColor after EndScene. Quads of one test sit at separate places, so one readback serves
// all its checks. The last test draws nothing and checks refusals.
IDirect3DPixelShader9* MakeShader(IDirect3DDevice9* device, const std::string& text) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(d3d9ps::Assemble(text, &tokens, &error)) << error;
  IDirect3DPixelShader9* shader = nullptr;
  EXPECT_EQ(device->CreatePixelShader(tokens.data(), uint32_t(tokens.size()), &shader), D3D_OK)
      << text;
  return shader;
}

// Constants the arithmetic cases read: c0 = (0.2, 0.4, 0.6, 0.8),
// c1 = (0.6, 0.2, -0.4, 0.4), c2 = (1, 0.5, 0, 0.25), c3 = (0.5, 0.5, 0.5, 0.5).
const float kConstants[4][4] = {
    {0.2f, 0.4f, 0.6f, 0.8f}, {0.6f, 0.2f, -0.4f, 0.4f}, {1, 0.5f, 0, 0.25f}, {0.5f, 0.5f, 0.5f, 0.5f}};

// Takes red first but packs alpha into the top byte, as the target's format does. Each channel is
// clamped and then rounded to the nearest byte: 0.525 gives 133.875 + 0.5, cut to 134, and the 2
// that one case expects in red becomes 255.
uint32_t Argb(float r, float g, float b, float a) {
  auto q = [](float f) { return uint32_t(f <= 0 ? 0 : f >= 1 ? 255 : int(f * 255.0f + 0.5f)); };
  return q(a) << 24 | q(r) << 16 | q(g) << 8 | q(b);
}

TEST_F(D3d9DeviceTest, PixelProgramsComputeTheirArithmetic) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  const uint32_t diffuse = 0x80FF4000;  // v0 = (1, 0.25, 0, 0.5)
  struct Case {
    const char* text;
    uint32_t want;
  };
  // Expected values are the unclamped results; Argb clamps them as the target does. For mul_x2 r0,
  // v0, c0 red is 1 * 0.2 * 2 = 0.4, green 0.25 * 0.4 * 2 = 0.2, blue 0 and alpha 0.5 * 0.8 * 2 =
  // 0.8. For nrm the squared length of (1, 0.5, 0) is 1.25, so red is 0.8944 * 0.8 = 0.7155.
  // sincos names c4 and c5 because the decoder demands two constants there; the emitted code does
  // not read them.
  const Case cases[] = {
      {"ps_1_1\nmov r0, c0", Argb(0.2f, 0.4f, 0.6f, 0.8f)},
      {"ps_1_1\nmul_x2 r0, v0, c0", Argb(0.4f, 0.2f, 0, 0.8f)},
      {"ps_1_1\nadd_d2 r0, c0, c2", Argb(0.6f, 0.45f, 0.3f, 0.525f)},
      {"ps_1_1\nmov_sat r0, c0_bx2", Argb(0, 0, 0.2f, 0.6f)},
      {"ps_1_1\nmov r0, 1-c0", Argb(0.8f, 0.6f, 0.4f, 0.2f)},
      {"ps_1_1\nmov r0, c2_bias", Argb(0.5f, 0, 0, 0)},
      {"ps_1_1\nmov r0, -c1", Argb(0, 0, 0.4f, 0)},
      {"ps_1_1\nlrp r0, c3, c0, c2", Argb(0.6f, 0.45f, 0.3f, 0.525f)},
      {"ps_1_1\nmad r0, c0, c3, c3", Argb(0.6f, 0.7f, 0.8f, 0.9f)},
      {"ps_1_1\ndp3 r0, c0, c2", Argb(0.4f, 0.4f, 0.4f, 0.4f)},
      // 1.1 cnd tests r0.a: 0.8 > 0.5 takes the first.
      {"ps_1_1\nmov r0, c0\ncnd r0, r0.a, c2, c3", Argb(1, 0.5f, 0, 0.25f)},
      {"ps_1_1\nmov r0, c1\ncnd r0, r0.a, c2, c3", Argb(0.5f, 0.5f, 0.5f, 0.5f)},
      // The pair reads r0 before either half writes it.
      {"ps_1_1\nmov r0, c0\nmov r0.rgb, c2\n+mov r0.a, r0.r", Argb(1, 0.5f, 0, 0.2f)},
      {"ps_1_2\ncmp r0, c1, c2, c3", Argb(1, 0.5f, 0.5f, 0.25f)},
      {"ps_1_2\ndp4 r0, c0, c3", Argb(1, 1, 1, 1)},
      // 1.4 cnd is per component.
      {"ps_1_4\ncnd r0, c1, c2, c3", Argb(1, 0.5f, 0.5f, 0.5f)},
      {"ps_1_4\nmov_x8 r0, c0\nmul_d4 r0, r0, c3", Argb(0.2f, 0.4f, 0.6f, 0.8f)},
      {"ps_1_4\nmov r1, c2\nphase\nmul r0, r1, v0_x2", Argb(2, 0.25f, 0, 0.25f)},
      {"ps_2_0\ndcl v0\nmul r0, v0, c0\nmov oC0, r0", Argb(0.2f, 0.1f, 0, 0.4f)},
      {"ps_2_0\nrcp r0, c2.w\nmul oC0, r0, c0.x", Argb(0.8f, 0.8f, 0.8f, 0.8f)},
      {"ps_2_0\nrsq r0, c2.w\nmul oC0, r0, c0.x", Argb(0.4f, 0.4f, 0.4f, 0.4f)},
      {"ps_2_0\nsincos r0.xy, c2.z, c4, c5\nmov r0.zw, c2.z\nmov oC0, r0", Argb(1, 0, 0, 0)},
      {"ps_2_0\ndp2add r0, c0, c2, c3.x\nmov oC0, r0", Argb(0.9f, 0.9f, 0.9f, 0.9f)},
      {"ps_2_0\nnrm r0, c2.xyzz\nmul oC0, r0, c0.w", Argb(0.7155f, 0.3578f, 0, 0)},
      {"ps_2_0\npow r0, c3.x, c2.x\nmax r1, c1, c0\nmul oC0, r0, r1", Argb(0.3f, 0.2f, 0.3f, 0.4f)},
      {"ps_2_0\nm3x3 r0.xyz, c2, c0\nmov r0.w, c3\nmov oC0, r0", Argb(0.4f, 0.7f, 1, 0.5f)},
  };
  ASSERT_EQ(m_device->SetPixelShaderConstantF(0, kConstants[0], 4), D3D_OK);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  // Collects the shaders so that each one can be released after the checks, when the scene is
  // closed and no shader is set any more.
  std::vector<IDirect3DPixelShader9*> shaders;
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    IDirect3DPixelShader9* shader = MakeShader(m_device, cases[i].text);
    ASSERT_TRUE(shader);
    shaders.push_back(shader);
    ASSERT_EQ(m_device->SetPixelShader(shader), D3D_OK);
    // Each case has its own cell of 4 by 4 pixels, 16 cells to a row: case 17 goes to x = 4, y =
    // 4. The readback loop below repeats this arithmetic, so both must change together.
    float x = float(i % 16 * 4), y = float(i / 16 * 4);
    ASSERT_EQ(DrawTestQuad(m_device, x, y, x + 4, y + 4, diffuse), D3D_OK);
  }
  ASSERT_EQ(m_device->SetPixelShader(nullptr), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    // Reads the pixel one step inside the cell, away from the edges it shares with its neighbours.
    uint32_t got = Pixel(rgba, i % 16 * 4 + 1, i / 16 * 4 + 1);
    EXPECT_TRUE(Near(got, cases[i].want, 1)) << cases[i].text << std::hex << "\ngot " << got << " want "
                                             << cases[i].want;
    // The interpreter agrees with the drawn pixel.
    std::vector<uint32_t> tokens;
    std::string error;
    // The text is assembled a second time because the interpreter takes a decoded Program, while
    // MakeShader hands back only the device's shader.
    ASSERT_TRUE(d3d9ps::Assemble(cases[i].text, &tokens, &error));
    d3d9ps::Program program;
    ASSERT_TRUE(d3d9ps::Decode(tokens.data(), tokens.size(), &program, &error));
    d3d9ps::PsInputs in;
    // Alpha is the diffuse colour's byte 0x80 over 255, about 0.502, as the drawn quad has it, and
    // not the round 0.5 of the table above.
    const float v0[4] = {1, 0.25f, 0, 128 / 255.0f};
    memcpy(in.v[0], v0, 16);
    memcpy(in.c, kConstants, sizeof(kConstants));
    float color[4];
    // A default Variant and a null fourth argument are enough here, since none of the cases does a
    // texture lookup.
    ASSERT_TRUE(d3d9ps::Interpret(program, d3d9ps::Variant(), in, nullptr, color));
    uint32_t cpu = Argb(color[0], color[1], color[2], color[3]);
    EXPECT_TRUE(Near(got, cpu, 1)) << cases[i].text << std::hex << "\ngot " << got << " interpreter " << cpu;
  }
  for (IDirect3DPixelShader9* shader : shaders) shader->Release();
}

TEST_F(D3d9DeviceTest, PixelProgramLookupsAndTheirVariants) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
  // Each column has its own red value, so a pixel's colour tells which u was sampled.
  const uint32_t columns[4] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000};
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Rows are placed by the locked pitch and not by their 16 bytes of data, because the pitch may
  // be larger than the row.
  for (uint32_t y = 0; y < 4; ++y)
    memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch), columns, 16);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  IDirect3DPixelShader9* tex11 = MakeShader(m_device, "ps_1_1\ntex t0\nmov r0, t0");
  IDirect3DPixelShader9* texcoord = MakeShader(m_device, "ps_1_1\ntexcoord t0\nmov r0, t0");
  IDirect3DPixelShader9* texld14 = MakeShader(m_device, "ps_1_4\ntexld r0, t0");
  IDirect3DPixelShader9* texld20 =
      MakeShader(m_device, "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0");
  IDirect3DPixelShader9* cube20 =
      MakeShader(m_device, "ps_2_0\ndcl t0\ndcl_cube s0\ntexld r0, t0, s0\nmov oC0, r0");
  ASSERT_TRUE(tex11 && texcoord && texld14 && texld20 && cube20);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  m_device->SetTexture(0, texture);
  // Only the growth from here on is checked, so programs linked before this point do not matter.
  uint32_t before = m_device->TestProgramCount();
  IDirect3DPixelShader9* drawn[] = {tex11, texld14, texld20};
  for (uint32_t i = 0; i < 3; ++i) {
    m_device->SetPixelShader(drawn[i]);
    ASSERT_EQ(DrawTestQuad(m_device, float(i * 8), 0, float(i * 8 + 4), 4, 0xFFFFFFFF), D3D_OK);
  }
  // texcoord writes the saturated coordinate: u from 0 to 3 over four pixels.
  m_device->SetPixelShader(texcoord);
  ASSERT_EQ(DrawTestQuad(m_device, 24, 0, 28, 4, 0xFFFFFFFF, 0.5f, 0xFF000000, 3, 0), D3D_OK);
  // A 2-D texture under a cube sampler, and no texture at all, read (0, 0, 0, 1).
  m_device->SetPixelShader(cube20);
  ASSERT_EQ(DrawTestQuad(m_device, 32, 0, 36, 4, 0xFFFFFFFF), D3D_OK);
  m_device->SetTexture(0, nullptr);
  m_device->SetPixelShader(tex11);
  // This draws tex11 a second time, but with no texture on stage 0. The sampler kind is part of
  // the variant, so it needs a program of its own.
  ASSERT_EQ(DrawTestQuad(m_device, 40, 0, 44, 4, 0xFFFFFFFF), D3D_OK);
  // One program per shader and variant; drawing again links nothing new.
  uint32_t linked = m_device->TestProgramCount() - before;
  m_device->SetTexture(0, texture);
  // tex11 is still set and its texture is back, which is the same pair as in the first draw of the
  // loop, so the count must stay where it was.
  ASSERT_EQ(DrawTestQuad(m_device, 48, 0, 52, 4, 0xFFFFFFFF), D3D_OK);
  EXPECT_EQ(m_device->TestProgramCount() - before, linked);
  // Six are the three of the loop, texcoord, cube20, and tex11 without a texture.
  EXPECT_EQ(linked, 6u);
  m_device->SetPixelShader(nullptr);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t x = 0; x < 4; ++x) {
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Pixel(rgba, i * 8 + x, 1), columns[x]) << i << " " << x;
    EXPECT_EQ(Pixel(rgba, 48 + x, 1), columns[x]) << x;
    EXPECT_EQ(Pixel(rgba, 32 + x, 1), 0xFF000000u) << x;
    EXPECT_EQ(Pixel(rgba, 40 + x, 1), 0xFF000000u) << x;
  }
  // u = 0.375 at the first pixel centre, then saturated.
  EXPECT_TRUE(Near(Pixel(rgba, 24, 1), 0xFF600000, 1)) << std::hex << Pixel(rgba, 24, 1);
  // The third pixel centre has u = 2.5 * 3 / 4 = 1.875, which texcoord saturates to 1. The first
  // has 0.5 * 3 / 4 = 0.375, which is byte 96 or 0x60.
  EXPECT_TRUE(Near(Pixel(rgba, 26, 1), 0xFFFF0000, 1)) << std::hex << Pixel(rgba, 26, 1);
  for (IDirect3DPixelShader9* s : {tex11, texcoord, texld14, texld20, cube20}) s->Release();
  texture->Release();
}

TEST_F(D3d9DeviceTest, PixelProgramsEndWithAlphaTestThenFog) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  IDirect3DPixelShader9* shader = MakeShader(m_device, "ps_1_1\nmov r0, c0");
  ASSERT_TRUE(shader);
  // Alpha 0.4 is 102 as a byte, chosen to lie between the two reference values below.
  const float half[4] = {0.5f, 0.5f, 0.5f, 0.4f};
  ASSERT_EQ(m_device->SetPixelShaderConstantF(0, half, 1), D3D_OK);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  m_device->SetPixelShader(shader);
  // Alpha 0.4 (102) fails GREATER 110, passes GREATER 90.
  m_device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  // Function 5 is GREATER: the emitted test passes when alpha is above the reference, so an equal
  // value would fail.
  m_device->SetRenderState(D3DRS_ALPHAFUNC, 5);
  m_device->SetRenderState(D3DRS_ALPHAREF, 110);
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
  m_device->SetRenderState(D3DRS_ALPHAREF, 90);
  ASSERT_EQ(DrawTestQuad(m_device, 8, 0, 12, 4, 0xFFFFFFFF), D3D_OK);
  m_device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  // Fog: the specular alpha is the fog factor; no specular is added.
  m_device->SetRenderState(D3DRS_FOGENABLE, 1);
  m_device->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
  m_device->SetRenderState(D3DRS_SPECULARENABLE, 1);
  // The specular alpha 0x40 is a factor of about 0.25. Its colour is white and specular is
  // enabled, so a wrongly added specular would show up as a brighter pixel.
  ASSERT_EQ(DrawTestQuad(m_device, 16, 0, 20, 4, 0xFFFFFFFF, 0.5f, 0x40FFFFFF), D3D_OK);
  m_device->SetRenderState(D3DRS_FOGENABLE, 0);
  m_device->SetPixelShader(nullptr);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  // The rejected quad leaves the blue of the Clear in place.
  EXPECT_EQ(Pixel(rgba, 1, 1), 0xFF0000FFu);
  EXPECT_TRUE(Near(Pixel(rgba, 9, 1), 0x66808080, 1)) << std::hex << Pixel(rgba, 9, 1);
  // 0.25 of the shader's grey, 0.75 of the fog's green.
  EXPECT_TRUE(Near(Pixel(rgba, 17, 1), Argb(0.125f, 0.875f, 0.125f, 0.4f), 1)) << std::hex << Pixel(rgba, 17, 1);
  shader->Release();
}

TEST_F(D3d9DeviceTest, PixelProgramBumpLookupsUseTheirOwnStagesMatrix) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  IDirect3DTexture9* bump = nullptr;
  IDirect3DTexture9* base = nullptr;
  ASSERT_NO_FATAL_FAILURE(MakeBumpTextures(&bump, &base));
  IDirect3DPixelShader9* bem = MakeShader(m_device, "ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1");
  IDirect3DPixelShader9* beml = MakeShader(m_device, "ps_1_1\ntex t0\ntexbeml t1, t0\nmov r0, t1");
  IDirect3DPixelShader9* kill = MakeShader(m_device, "ps_1_1\ntexkill t0\nmov r0, c0");
  ASSERT_TRUE(bem && beml && kill);
  // Two coordinate sets: texbem bends stage 1's own coordinates.
  struct Vertex {
    // The member order and sizes must match the FVF given in quad: position with rhw, diffuse,
    // then two sets of two coordinates. sizeof(Vertex) is passed as the stride.
    float x, y, z, rhw;
    uint32_t diffuse;
    float u0, v0, u1, v1;
  };
  // Direct3D 9 puts pixel centres on whole coordinates, so the edges move by half a pixel to cover
  // exactly four pixels with coordinates at 0.125, 0.375, 0.625 and 0.875. Stage 0 starts at u0
  // while stage 1 runs from 0 to 1 in every quad. A failed ASSERT in here leaves the lambda only,
  // not the test.
  auto quad = [&](float x0, float u0) {
    x0 -= 0.5f;
    float x1 = x0 + 4, y0 = -0.5f, y1 = 3.5f;
    const Vertex v[6] = {{x0, y0, 0.5f, 1, 0xFFFFFFFF, u0, 0, 0, 0}, {x1, y0, 0.5f, 1, 0xFFFFFFFF, u0 + 1, 0, 1, 0},
                         {x0, y1, 0.5f, 1, 0xFFFFFFFF, u0, 1, 0, 1}, {x1, y0, 0.5f, 1, 0xFFFFFFFF, u0 + 1, 0, 1, 0},
                         {x1, y1, 0.5f, 1, 0xFFFFFFFF, u0 + 1, 1, 1, 1}, {x0, y1, 0.5f, 1, 0xFFFFFFFF, u0, 1, 0, 1}};
    ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (2 << D3DFVF_TEXCOUNT_SHIFT)), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex)), D3D_OK);
  };
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  m_device->SetTexture(0, bump);
  m_device->SetTexture(1, base);
  // The matrix is the destination stage's (1); stage 0's would scale by 0.
  m_device->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, std::bit_cast<uint32_t>(0.5f));
  m_device->SetTextureStageState(1, D3DTSS_BUMPENVLSCALE, 0);
  m_device->SetTextureStageState(1, D3DTSS_BUMPENVLOFFSET, std::bit_cast<uint32_t>(0.5f));
  m_device->SetPixelShader(bem);
  quad(0, 0);
  m_device->SetPixelShader(beml);
  quad(8, 0);
  // texkill discards where a coordinate is negative: u0 from -0.5 to 0.5.
  const float red[4] = {1, 0, 0, 1};
  m_device->SetPixelShaderConstantF(0, red, 1);
  m_device->SetPixelShader(kill);
  // u at the four pixel centres is -0.375, -0.125, 0.125 and 0.375, so the first two pixels are
  // discarded and keep the blue of the Clear.
  quad(16, -0.5f);
  m_device->SetPixelShader(nullptr);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t x = 0; x < 4; ++x) {
    // The bend moves u by a quarter, one column of the base: pixel 0 reads column 1 and pixel 3
    // wraps round to column 0.
    EXPECT_EQ(Pixel(rgba, x, 1), kBumpColumns[(x + 1) % 4]) << x;
    // With scale 0 and offset 0.5, texbeml halves the colour and leaves alpha alone. The mask
    // drops the bits that the shift carries from alpha into red and from red into green.
    uint32_t half = 0xFF000000 | ((kBumpColumns[(x + 1) % 4] >> 1) & 0x7F0000);
    EXPECT_TRUE(Near(Pixel(rgba, 8 + x, 1), half, 1)) << x << std::hex << " " << Pixel(rgba, 8 + x, 1);
    EXPECT_EQ(Pixel(rgba, 16 + x, 1), x < 2 ? 0xFF0000FFu : 0xFFFF0000u) << x;
  }
  for (IDirect3DPixelShader9* s : {bem, beml, kill}) s->Release();
  bump->Release();
  base->Release();
}

TEST_F(D3d9DeviceTest, ProjectedPs11LookupsDivideOnlyOnTwoDSamplers) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  IDirect3DTexture9* flat = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &flat, nullptr), D3D_OK);
  ASSERT_EQ(m_device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  const uint32_t columns[4] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000};
  D3DLOCKED_RECT locked;
  ASSERT_EQ(flat->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < 4; ++y)
    memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch), columns, 16);
  ASSERT_EQ(flat->UnlockRect(0), D3D_OK);
  for (uint32_t face = 0; face < 6; ++face) {
    ASSERT_EQ(cube->LockRect(face, 0, &locked, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 4; ++x) {
        // Every face gets its own blue, 0x20 for face 0 (+X) and 0x40 for face 1 (-X), so the
        // pixel names the face that was hit.
        uint32_t v = 0xFF000000u | (face + 1) * 0x20;
        memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, &v, 4);
      }
    ASSERT_EQ(cube->UnlockRect(face, 0), D3D_OK);
  }
  IDirect3DPixelShader9* tex = MakeShader(m_device, "ps_1_1\ntex t0\nmov r0, t0");
  ASSERT_TRUE(tex);
  struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float t[4];
  };
  // Coordinates (u, v, r, q) at the left and right edges.
  auto quad = [&](float x0, const float* left, const float* right) {
    x0 -= 0.5f;
    float x1 = x0 + 4, y0 = -0.5f, y1 = 3.5f;
    Vertex v[6] = {{x0, y0, 0.5f, 1, ~0u, {}}, {x1, y0, 0.5f, 1, ~0u, {}}, {x0, y1, 0.5f, 1, ~0u, {}},
                   {x1, y0, 0.5f, 1, ~0u, {}}, {x1, y1, 0.5f, 1, ~0u, {}}, {x0, y1, 0.5f, 1, ~0u, {}}};
    // The copies go by position: vertices at x0 take the left coordinates and those at x0 + 4 the
    // right ones.
    for (Vertex& e : v) memcpy(e.t, e.x < x0 + 1 ? left : right, 16);
    // The 2 << 16 declares coordinate set 0 with four floats, which is what t holds. Without it
    // the set would have two floats and q would not reach the shader.
    ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (1 << D3DFVF_TEXCOUNT_SHIFT) | (2 << 16)), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex)), D3D_OK);
  };
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  m_device->SetPixelShader(tex);
  // 0x104 is a count of four together with the projected bit 0x100.
  m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0x104);
  // u from 0 to 2 with q = 2: divided, the four columns in place.
  const float flatLeft[4] = {0, 0, 0, 2}, flatRight[4] = {2, 0, 0, 2};
  m_device->SetTexture(0, flat);
  quad(0, flatLeft, flatRight);
  // Without the bit the same coordinates read u from 0 to 2.
  m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
  quad(8, flatLeft, flatRight);
  // A cube sampler takes the undivided direction: q = -1 would flip +X to -X.
  m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0x104);
  // The largest component is +1 in x, which picks face +X with blue 0x20. Dividing by q = -1 would
  // pick -X and give 0x40.
  const float dir[4] = {1, 0.1f, 0.1f, -1};
  m_device->SetTexture(0, cube);
  quad(16, dir, dir);
  m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
  m_device->SetPixelShader(nullptr);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(Pixel(rgba, x, 1), columns[x]) << x;
    // Undivided, u at the pixel centres is 0.25, 0.75, 1.25 and 1.75, which with wrapping are
    // columns 1, 3, 1 and 3.
    EXPECT_EQ(Pixel(rgba, 8 + x, 1), columns[(2 * x + 1) % 4]) << x;
    EXPECT_EQ(Pixel(rgba, 16 + x, 1), 0xFF000020u) << x;
  }
  tex->Release();
  flat->Release();
  cube->Release();
}

TEST_F(D3d9DeviceTest, CreatePixelShaderRefusesWhatTheBackEndCannotDraw) {
  // Assemble accepts all four texts, and Decode refuses them: texdepth and texdp3 are marked as
  // not translated, ps_3_0 has no Limits, and c8 is outside c0-c7.
  const char* refused[] = {
      "ps_1_4\ntexcrd r5.rgb, t0\nphase\ntexdepth r5", "ps_1_3\ntex t0\ntexdp3 t1, t0",
      "ps_3_0\nmov oC0, c0", "ps_1_1\nmov r0, c8",
  };
  for (const char* text : refused) {
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(d3d9ps::Assemble(text, &tokens, &error)) << error;
    // Starts from a non-null pointer, so the check below shows that a failing call writes null
    // itself.
    IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(1);
    EXPECT_EQ(m_device->CreatePixelShader(tokens.data(), uint32_t(tokens.size()), &shader), D3DERR_INVALIDCALL)
        << text;
    EXPECT_EQ(shader, nullptr);
  }
  // The device's file has 32 registers, whatever shader is set.
  float v[4] = {};
  EXPECT_EQ(m_device->SetPixelShaderConstantF(31, v, 1), D3D_OK);
  // Two registers from 31 on would reach c32, one past the end.
  EXPECT_EQ(m_device->SetPixelShaderConstantF(31, v, 2), D3DERR_INVALIDCALL);
  // GetFunction gives the tokens up to the end token.
  std::vector<uint32_t> tokens;
  std::string error;
  ASSERT_TRUE(d3d9ps::Assemble("ps_2_0\nmov oC0, c0", &tokens, &error));
  tokens.push_back(0xDEADBEEF);
  IDirect3DPixelShader9* shader = nullptr;
  ASSERT_EQ(m_device->CreatePixelShader(tokens.data(), uint32_t(tokens.size()), &shader), D3D_OK);
  uint32_t size = 0;
  ASSERT_EQ(shader->GetFunction(nullptr, &size), D3D_OK);
  // The program is five tokens: version, mov, destination, source and end, so 20 bytes. The token
  // appended behind the end must not be counted.
  EXPECT_EQ(size, (tokens.size() - 1) * 4);
  shader->Release();
}

}  // namespace
