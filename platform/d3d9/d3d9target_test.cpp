// Render targets of the stand-in: drawing into textures and surfaces, depth
// surfaces of other sizes, cube maps, StretchRect and GetRenderTargetData, the
// reset rule for DEFAULT-pool objects and the results of wrong calls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/d3d9/testlib/d3d9quads.h"

namespace {

using d3d9::testing::Op;

// 0xAARRGGBB of an RGBA8 read of `width` columns.
uint32_t At(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
  // Bytes are stored R, G, B, A with no row padding, so width must be that of the image read. The
  // bytes 00 FF 00 FF become 0xFF00FF00, the form of D3D colour constants.
  const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
  return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// A 32-bit texel of a locked rectangle.
uint32_t Texel(const D3DLOCKED_RECT& locked, uint32_t x, uint32_t y) {
  // Rows are stepped by Pitch, which is in bytes and may exceed width * 4. The texel is already
  // 0xAARRGGBB in memory order, so unlike in At no bytes are swapped.
  uint32_t v;
  memcpy(&v, static_cast<const uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, 4);
  return v;
}

// Keeps references to the device's default colour and depth surfaces, so that tests can bind
// targets of their own and switch back. Target creates render-target textures, and ReadBack
// fetches their pixels through the call under test.
class D3d9TargetTest : public D3d9DeviceTest {
 protected:
  void SetUp() override {
    D3d9DeviceTest::SetUp();
    // Both getters add a reference, which TearDown releases.
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, 0, &m_back), D3D_OK);
    ASSERT_EQ(m_device->GetDepthStencilSurface(&m_depth), D3D_OK);
  }
  // This runs after an aborted test as well, so it cannot rely on the test having restored the
  // targets. The null checks cover the reset test, which gives its references up for a while.
  void TearDown() override {
    // The device holds its current surfaces: the back buffer goes back first.
    if (m_device && m_back) {
      // The target goes first: the depth surface is checked against the bound target, and m_depth
      // could be refused while a larger or multisampled one is still set.
      EXPECT_EQ(m_device->SetRenderTarget(0, m_back), D3D_OK);
      EXPECT_EQ(m_device->SetDepthStencilSurface(m_depth), D3D_OK);
    }
    if (m_back) m_back->Release();
    if (m_depth) m_depth->Release();
    m_back = m_depth = nullptr;
    D3d9DeviceTest::TearDown();
  }
  // A render-target texture and its level 0.
  IDirect3DTexture9* Target(uint32_t width, uint32_t height, IDirect3DSurface9** level,
                            uint32_t format = D3DFMT_A8R8G8B8) {
    IDirect3DTexture9* t = nullptr;
    // One level only. The caller receives two references, the texture and its level, and has to
    // release both.
    EXPECT_EQ(m_device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                      D3DPOOL_DEFAULT, &t, nullptr),
              D3D_OK);
    if (t && level) {
      EXPECT_EQ(t->GetSurfaceLevel(0, level), D3D_OK);
    }
    return t;
  }
  // Reads a single-sample colour target through GetRenderTargetData.
  std::vector<uint32_t> ReadBack(IDirect3DSurface9* target) {
    // The copy is A8R8G8B8 whatever the target's format, so the values compare directly with
    // colour constants and show the alpha the target really stores.
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    std::vector<uint32_t> out;
    // An empty result stands for failure, which is why tests check the size before they index into
    // it.
    if (!copy) return out;
    EXPECT_EQ(m_device->GetRenderTargetData(target, copy), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Rows are appended from the top without padding, so pixel (x, y) is at index y * width + x.
    for (uint32_t y = 0; y < desc.Height; ++y)
      for (uint32_t x = 0; x < desc.Width; ++x) out.push_back(Texel(locked, x, y));
    copy->UnlockRect();
    copy->Release();
    return out;
  }
  IDirect3DSurface9* m_back = nullptr;
  IDirect3DSurface9* m_depth = nullptr;
};

// Takes one picture through both read paths: GetRenderTargetData on the texture, then sampling it
// onto the back buffer and reading that.
TEST_F(D3d9TargetTest, DrawIntoATextureThenSampleItOntoTheBackBuffer) {
  IDirect3DSurface9* level = nullptr;
  IDirect3DTexture9* rt = Target(16, 16, &level);
  ASSERT_NE(level, nullptr);
  ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
  // Depth is unbound so that the z clear below has nothing to clear and must be refused.
  ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), D3D_OK);
  D3DVIEWPORT9 v;
  m_device->GetViewport(&v);
  EXPECT_EQ(v.Width, 16u) << "the viewport becomes the whole target";
  EXPECT_EQ(v.Height, 16u);
  // Alpha 0x80 is neither 0 nor 0xFF, so the read back shows whether the target keeps its alpha.
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000, 1, 0), D3D_OK);
  EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1, 0), D3DERR_INVALIDCALL)
      << "no depth surface is set";
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  DiffuseOnly(m_device);
  // The band covers columns 0 to 7 of rows 0 to 3. It touches only the top, so an image stored
  // upside down would fail the checks.
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 8, 4, 0xFF00FF00), D3D_OK);  // top left band
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  // Row 0 is the top row, in the texture as on the screen.
  std::vector<uint32_t> texels = ReadBack(level);
  // 16 x 16 texels. Index 3 * 16 + 7 is the last green one of the band and 4 * 16 + 7 the one
  // right below it, still in the clear colour.
  ASSERT_EQ(texels.size(), 256u);
  EXPECT_EQ(texels[0], 0xFF00FF00u);
  EXPECT_EQ(texels[3 * 16 + 7], 0xFF00FF00u);
  EXPECT_EQ(texels[4 * 16 + 7], 0x80FF0000u);
  EXPECT_EQ(texels[15 * 16 + 15], 0x80FF0000u);

  // Back to the back buffer, then sample the texture texel for pixel.
  ASSERT_EQ(m_device->SetRenderTarget(0, m_back), D3D_OK);
  // Set after the back buffer, since its size is checked against the target bound at that time.
  ASSERT_EQ(m_device->SetDepthStencilSurface(m_depth), D3D_OK);
  m_device->GetViewport(&v);
  // Going back to the back buffer must widen the viewport again, or the draw below would stay
  // confined to 16x16.
  EXPECT_EQ(v.Width, uint32_t(kSize));
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1, 0),
            D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  SetStage(m_device, 0, 2, 2, 0, 2, 2, 0);  // SELECTARG1(TEXTURE)
  ASSERT_EQ(m_device->SetTexture(0, rt), D3D_OK);
  // The quad has the size of the texture, so the edge between rows 3 and 4 must show at the same
  // pixels.
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 16, 16, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  EXPECT_EQ(At(rgba, kSize, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(At(rgba, kSize, 7, 3), 0xFF00FF00u);
  // The back buffer is X8: alpha reads opaque.
  EXPECT_EQ(At(rgba, kSize, 7, 4), 0xFFFF0000u);
  EXPECT_EQ(At(rgba, kSize, 12, 12), 0xFFFF0000u);
  // Outside the 16x16 quad, so the blue clear is still there.
  EXPECT_EQ(At(rgba, kSize, 20, 20), 0xFF0000FFu);
  // The texture is taken off the stage before the test drops its references.
  m_device->SetTexture(0, nullptr);
  level->Release();
  rt->Release();
}

TEST_F(D3d9TargetTest, GetRenderTargetDataFillsASystemMemoryTextureLevel) {
  // The back end's copy of a render target: level 0 of a SYSTEMMEM texture.
  IDirect3DSurface9* level = nullptr;
  // The target is 8 wide and 4 high, so mixing up width and height would show.
  IDirect3DTexture9* rt = Target(8, 4, &level, D3DFMT_X8R8G8B8);
  ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
  ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), D3D_OK);
  // The clear colour has alpha 0, and an X8 target must not let it through.
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00123456, 1, 0), D3D_OK);
  IDirect3DTexture9* staging = nullptr;
  ASSERT_EQ(m_device->CreateTexture(8, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &staging,
                                    nullptr),
            D3D_OK);
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(staging->GetSurfaceLevel(0, &copy), D3D_OK);
  ASSERT_EQ(m_device->GetRenderTargetData(level, copy), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // The first and the last texel are checked, so a wrong pitch or a short copy shows in the
  // second.
  EXPECT_EQ(Texel(locked, 0, 0), 0xFF123456u) << "X8 alpha reads opaque";
  EXPECT_EQ(Texel(locked, 7, 3), 0xFF123456u);
  // The arguments are those of the successful call above; only the lock still held on copy makes
  // it fail.
  EXPECT_EQ(m_device->GetRenderTargetData(level, copy), D3DERR_INVALIDCALL) << "locked";
  ASSERT_EQ(copy->UnlockRect(), D3D_OK);
  // Sizes must match.
  IDirect3DSurface9* wrong = nullptr;
  // 8x8 against the target's 8x4: equal widths are not enough.
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &wrong,
                                                  nullptr),
            D3D_OK);
  EXPECT_EQ(m_device->GetRenderTargetData(level, wrong), D3DERR_INVALIDCALL);
  // The source is a level of a SYSTEMMEM texture, which fails the colour-target check.
  EXPECT_EQ(m_device->GetRenderTargetData(copy, wrong), D3DERR_INVALIDCALL) << "not a target";
  wrong->Release();
  copy->Release();
  staging->Release();
  level->Release();
  rt->Release();
}

// Runs one depth scene with an exact match, an oversized depth surface and a D16 one, then checks
// that a depth surface that is too small is refused.
TEST_F(D3d9TargetTest, LargeAndTallDepthSurfacesTestDepth) {
  // The back end's render-target depth surface: 2048 x 2048, reused later by a
  // 512 x 1024 target (a larger depth surface is allowed).
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(m_device->CreateDepthStencilSurface(2048, 2048, D3DFMT_D24S8, 0, 0, 1, &depth,
                                                nullptr),
            D3D_OK);
  IDirect3DSurface9* tall = nullptr;
  // D16 has no stencil and is attached at another point than D24S8, so it needs a case of its own.
  ASSERT_EQ(m_device->CreateDepthStencilSurface(512, 1024, D3DFMT_D16, 0, 0, 1, &tall, nullptr),
            D3D_OK);
  struct Case {
    uint32_t width, height;
    // Borrowed from the variables above: cases share a surface, and both are released once at the
    // end.
    IDirect3DSurface9* depth;
  } cases[] = {{2048, 2048, depth}, {512, 1024, depth}, {512, 1024, tall}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    IDirect3DSurface9* level = nullptr;
    IDirect3DTexture9* rt = Target(c.width, c.height, &level);
    ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
    ASSERT_EQ(m_device->SetDepthStencilSurface(c.depth), D3D_OK);
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0),
              D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    DiffuseOnly(m_device);
    m_device->SetRenderState(D3DRS_ZENABLE, 1);
    m_device->SetRenderState(D3DRS_ZFUNC, 4);  // LESSEQUAL
    // Near red first, far green over it: red stays where they overlap.
    const float right = float(c.width - 16), bottom = float(c.height - 16);
    // The first quad writes depth 0.25 over everything. In the bottom right corner 0.75 then fails
    // LESSEQUAL, and in the top left one 0.1 passes.
    ASSERT_EQ(DrawTestQuad(m_device, 0, 0, float(c.width), float(c.height), 0xFFFF0000, 0.25f),
              D3D_OK);
    ASSERT_EQ(DrawTestQuad(m_device, right, bottom, float(c.width), float(c.height), 0xFF00FF00,
                           0.75f),
              D3D_OK);
    ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 16, 16, 0xFF0000FF, 0.1f), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    uint32_t w = 0, h = 0;
    // Called directly because the target differs in size from the back buffer; the returned size
    // confirms which surface was read.
    std::vector<uint8_t> rgba = m_device->TestReadColor(&w, &h);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    // (4, 4) lies in the 16x16 blue quad, (w - 4, h - 4) in the green one of the same size at the
    // opposite corner, and the centre in neither.
    EXPECT_EQ(At(rgba, w, 4, 4), 0xFF0000FFu) << "nearer blue passes";
    EXPECT_EQ(At(rgba, w, w - 4, h - 4), 0xFFFF0000u) << "farther green fails";
    EXPECT_EQ(At(rgba, w, w / 2, h / 2), 0xFFFF0000u);
    // Back to the default pair, so the references released next are not all that keeps a bound
    // surface alive, and the next case starts from the same state.
    ASSERT_EQ(m_device->SetRenderTarget(0, m_back), D3D_OK);
    ASSERT_EQ(m_device->SetDepthStencilSurface(m_depth), D3D_OK);
    level->Release();
    rt->Release();
  }
  // A depth surface smaller than the target cannot go with it.
  IDirect3DSurface9* level = nullptr;
  IDirect3DTexture9* rt = Target(1024, 1024, &level);
  ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
  // 512 columns cannot cover 1024, even though the height of 1024 fits.
  EXPECT_EQ(m_device->SetDepthStencilSurface(tall), D3DERR_INVALIDCALL);
  // Only the target is put back: the refused call left the earlier depth surface, m_depth, bound.
  ASSERT_EQ(m_device->SetRenderTarget(0, m_back), D3D_OK);
  level->Release();
  rt->Release();
  tall->Release();
  depth->Release();
}

// First a managed cube filled through locks, then a render-target cube cleared face by face; both
// are drawn as six 8-pixel columns, one for each face.
TEST_F(D3d9TargetTest, CubeMapFacesSampleTheirOwnColour) {
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(m_device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
            D3D_OK);
  EXPECT_EQ(cube->GetType(), uint32_t(D3DRTYPE_CUBETEXTURE));
  // Six different colours, so that any two swapped faces show.
  const uint32_t colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                               0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  for (uint32_t face = 0; face < 6; ++face) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(cube->LockRect(face, 0, &locked, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 4; ++x)
        memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4,
               &colours[face], 4);
    ASSERT_EQ(cube->UnlockRect(face, 0), D3D_OK);
  }
  // The loop has already unlocked face 0, and a second unlock must be refused.
  EXPECT_EQ(cube->UnlockRect(0, 0), D3DERR_INVALIDCALL) << "not locked";
  // Faces run from 0 to 5, so 6 is the first one out of range.
  EXPECT_EQ(cube->LockRect(6, 0, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
  // Pre-transformed quads with a 3-D coordinate: the direction of each face.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                        {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        {0, 20, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &decl), D3D_OK);
  // In the order of the D3D faces, +X, -X, +Y, -Y, +Z, -Z, so the index of a direction is the face
  // it hits.
  const float dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  SetStage(m_device, 0, 2, 2, 0, 2, 2, 0);
  ASSERT_EQ(m_device->SetTexture(0, cube), D3D_OK);
  ASSERT_EQ(m_device->SetVertexDeclaration(decl), D3D_OK);
  // Has to match the declaration above: position at byte 0, colour at 16, the direction at 20, 32
  // bytes in all.
  struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v, w;
  };
  for (uint32_t face = 0; face < 6; ++face) {
    // D3D9 puts pixel centres at whole coordinates, so edges sit at halves. Face 1 spans 7.5 to
    // 15.5 and covers exactly columns 8 to 15.
    const float x0 = float(face * 8) - 0.5f, x1 = x0 + 8, y0 = -0.5f, y1 = 7.5f;
    const float* d = dirs[face];
    // All corners carry the same direction, so the whole quad samples one spot of one face, and
    // its centre represents it.
    Vertex v[6] = {{x0, y0, 0.5f, 1, ~0u, d[0], d[1], d[2]}, {x1, y0, 0.5f, 1, ~0u, d[0], d[1], d[2]},
                   {x0, y1, 0.5f, 1, ~0u, d[0], d[1], d[2]}, {x1, y0, 0.5f, 1, ~0u, d[0], d[1], d[2]},
                   {x1, y1, 0.5f, 1, ~0u, d[0], d[1], d[2]}, {x0, y1, 0.5f, 1, ~0u, d[0], d[1], d[2]}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex)), D3D_OK);
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  // face * 8 + 4 falls in the middle of the column: 4, 12, 20 and so on up to 44.
  for (uint32_t face = 0; face < 6; ++face)
    EXPECT_EQ(At(rgba, kSize, face * 8 + 4, 4), colours[face]) << "face " << face;
  m_device->SetTexture(0, nullptr);
  cube->Release();

  // A cube render target: each face cleared through its surface, then sampled.
  IDirect3DCubeTexture9* target = nullptr;
  ASSERT_EQ(m_device->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  for (uint32_t face = 0; face < 6; ++face) {
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(target->GetCubeMapSurface(face, 0, &surface), D3D_OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, surface), D3D_OK);
    ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), D3D_OK);
    // The colours are in reverse order, so results left from the first cube would not pass.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, colours[5 - face], 1, 0), D3D_OK);
    // The device holds its current target, so the test can let go of the surface here.
    surface->Release();
  }
  IDirect3DSurface9* face3 = nullptr;
  ASSERT_EQ(target->GetCubeMapSurface(3, 0, &face3), D3D_OK);
  // Face 3 was cleared to colours[5 - 3], hence colours[2] below. Reading a single face shows that
  // the clears did not all land in the same one.
  std::vector<uint32_t> texels = ReadBack(face3);
  ASSERT_EQ(texels.size(), 64u);
  EXPECT_EQ(texels[20], colours[2]);
  face3->Release();
  // The cube is about to be sampled, so none of its faces may remain the target.
  ASSERT_EQ(m_device->SetRenderTarget(0, m_back), D3D_OK);
  ASSERT_EQ(m_device->SetDepthStencilSurface(m_depth), D3D_OK);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  ASSERT_EQ(m_device->SetTexture(0, target), D3D_OK);
  ASSERT_EQ(m_device->SetVertexDeclaration(decl), D3D_OK);
  // The same columns and directions as for the first cube; only the bound texture and the expected
  // order differ.
  for (uint32_t face = 0; face < 6; ++face) {
    const float x0 = float(face * 8) - 0.5f, x1 = x0 + 8, y0 = -0.5f, y1 = 7.5f;
    const float* d = dirs[face];
    Vertex v[6] = {{x0, y0, 0.5f, 1, ~0u, d[0], d[1], d[2]}, {x1, y0, 0.5f, 1, ~0u, d[0], d[1], d[2]},
                   {x0, y1, 0.5f, 1, ~0u, d[0], d[1], d[2]}, {x1, y0, 0.5f, 1, ~0u, d[0], d[1], d[2]},
                   {x1, y1, 0.5f, 1, ~0u, d[0], d[1], d[2]}, {x0, y1, 0.5f, 1, ~0u, d[0], d[1], d[2]}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex)), D3D_OK);
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  rgba = ReadColor();
  for (uint32_t face = 0; face < 6; ++face)
    EXPECT_EQ(At(rgba, kSize, face * 8 + 4, 4), colours[5 - face]) << "target face " << face;
  m_device->SetTexture(0, nullptr);
  decl->Release();
  target->Release();
}

// Draws into a 4-sample target and resolves it with and without a change of size, then copies one
// rectangle into another.
TEST_F(D3d9TargetTest, StretchRectResolvesAMultisampledTarget) {
  uint32_t quality = 0;
  // Multisampling depends on the renderer, so a missing 4x mode skips the test instead of failing
  // it.
  if (m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, 1, 4, &quality) !=
      D3D_OK)
    GTEST_SKIP() << "the renderer offers no 4x multisampling";
  IDirect3DSurface9* ms = nullptr;
  ASSERT_EQ(m_device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, 4, 0, 0, &ms, nullptr), D3D_OK);
  IDirect3DSurface9* msDepth = nullptr;
  ASSERT_EQ(m_device->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, 4, 0, 1, &msDepth, nullptr),
            D3D_OK);
  // Accepted although the single-sample m_depth is still bound: the pair is checked only when a
  // depth surface is set.
  ASSERT_EQ(m_device->SetRenderTarget(0, ms), D3D_OK);
  EXPECT_EQ(m_device->SetDepthStencilSurface(m_depth), D3DERR_INVALIDCALL)
      << "sample counts differ (and it is larger, which alone is fine)";
  ASSERT_EQ(m_device->SetDepthStencilSurface(msDepth), D3D_OK);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1, 0),
            D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  DiffuseOnly(m_device);
  // The edge at x = 8 separates red from blue and falls on a pixel border, so the samples do not
  // mix there.
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 8, 16, 0xFFFF0000), D3D_OK);  // left half red
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  ASSERT_EQ(m_device->SetRenderTarget(0, m_back), D3D_OK);
  ASSERT_EQ(m_device->SetDepthStencilSurface(m_depth), D3D_OK);

  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                  nullptr),
            D3D_OK);
  // Size and pool are right, so only the sample count can be the reason for the refusal.
  EXPECT_EQ(m_device->GetRenderTargetData(ms, copy), D3DERR_INVALIDCALL)
      << "a multisampled source is resolved first";
  copy->Release();

  // Same size and format: a plain resolve.
  IDirect3DSurface9* level = nullptr;
  IDirect3DTexture9* rt = Target(16, 16, &level);
  ASSERT_EQ(m_device->StretchRect(ms, nullptr, level, nullptr, D3DTEXF_NONE), D3D_OK);
  std::vector<uint32_t> texels = ReadBack(level);
  ASSERT_EQ(texels.size(), 256u);
  // Row 5, column 2 is in the red half and column 12 in the blue one.
  EXPECT_EQ(texels[5 * 16 + 2], 0xFFFF0000u);
  EXPECT_EQ(texels[5 * 16 + 12], 0xFF0000FFu);
  // Another size and format: through a same-format temporary.
  IDirect3DSurface9* small = nullptr;
  ASSERT_EQ(m_device->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, 0, 0, 0, &small, nullptr), D3D_OK);
  // Halves the image: column 1 of the result comes from source columns 2 and 3, which are red, and
  // column 6 from 12 and 13, which are blue.
  ASSERT_EQ(m_device->StretchRect(ms, nullptr, small, nullptr, D3DTEXF_POINT), D3D_OK);
  texels = ReadBack(small);
  ASSERT_EQ(texels.size(), 64u);
  EXPECT_EQ(texels[3 * 8 + 1], 0xFFFF0000u);
  EXPECT_EQ(texels[3 * 8 + 6], 0xFF0000FFu);
  // A rectangle of the source into a rectangle of the destination.
  const D3DRECT from{8, 0, 16, 16}, to{0, 0, 4, 8};
  // The blue right half, 8x16, shrinks to 4x8 in the left columns of small, which were red until
  // now.
  ASSERT_EQ(m_device->StretchRect(level, &from, small, &to, D3DTEXF_LINEAR), D3D_OK);
  texels = ReadBack(small);
  // Column 1 changes from red to blue, which shows that the copy arrived; column 3 below is the
  // last one inside the rectangle.
  EXPECT_EQ(texels[2 * 8 + 1], 0xFF0000FFu);
  EXPECT_EQ(texels[2 * 8 + 5], 0xFF0000FFu);  // outside the rectangle: as before
  EXPECT_EQ(texels[2 * 8 + 3], 0xFF0000FFu);
  small->Release();
  level->Release();
  rt->Release();
  msDepth->Release();
  ms->Release();
}

// Binds a texture as the target and as the sampled texture at once, and pins the result down: the
// sample gives opaque black.
TEST_F(D3d9TargetTest, ASampledTargetReadsBlack) {
  IDirect3DSurface9* level = nullptr;
  IDirect3DTexture9* rt = Target(8, 8, &level);
  ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
  ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), D3D_OK);
  // Clear colour and vertex colour are both white, so black can come only from the texture read.
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  SetStage(m_device, 0, 2, 2, 0, 2, 2, 0);
  ASSERT_EQ(m_device->SetTexture(0, rt), D3D_OK);
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint32_t> texels = ReadBack(level);
  ASSERT_EQ(texels.size(), 64u);
  // (1, 1) is inside the 4x4 quad, while (6, 6) is outside and keeps the white clear.
  EXPECT_EQ(texels[1 * 8 + 1], 0xFF000000u);
  EXPECT_EQ(texels[6 * 8 + 6], 0xFFFFFFFFu);
  m_device->SetTexture(0, nullptr);
  level->Release();
  rt->Release();
}

TEST_F(D3d9TargetTest, UpdateTextureWritesOnlyTheDirtyRectangleOfATarget) {
  // A region update of a render target: a fresh staging texture holds only the
  // rectangle, and the rest of the target must stay.
  IDirect3DSurface9* level = nullptr;
  IDirect3DTexture9* rt = Target(8, 8, &level);
  ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
  ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), D3D_OK);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0), D3D_OK);
  // The target is unbound so that the update below is not made to the surface being drawn to.
  ASSERT_EQ(m_device->SetRenderTarget(0, m_back), D3D_OK);
  IDirect3DTexture9* staging = nullptr;
  ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging,
                                    nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked;
  // The flag keeps this lock from marking the whole level dirty; otherwise the rectangle added
  // later would make no difference.
  ASSERT_EQ(staging->LockRect(0, &locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE), D3D_OK);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      // The whole staging level is green, not just the rectangle, so copying too much would show
      // as green outside it.
      const uint32_t green = 0xFF00FF00;
      memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, &green, 4);
    }
  ASSERT_EQ(staging->UnlockRect(0), D3D_OK);
  // Right and bottom are exclusive: columns 2 to 4 of rows 3 to 5, nine texels.
  const D3DRECT rect{2, 3, 5, 6};
  ASSERT_EQ(staging->AddDirtyRect(&rect), D3D_OK);
  EXPECT_EQ(rt->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "targets cannot be locked";
  ASSERT_EQ(m_device->UpdateTexture(staging, rt), D3D_OK);
  std::vector<uint32_t> texels = ReadBack(level);
  ASSERT_EQ(texels.size(), 64u);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      // Uses the same half-open limits, and the loop checks all 64 texels, so an error of one row
      // or column is caught.
      bool inside = x >= 2 && x < 5 && y >= 3 && y < 6;
      EXPECT_EQ(texels[y * 8 + x], inside ? 0xFF00FF00u : 0xFFFF0000u) << x << "," << y;
    }
  staging->Release();
  level->Release();
  rt->Release();
}

// ReadBack uses an A8R8G8B8 copy, which gets no alpha fix on the way out, so these checks see the
// alpha stored in the target itself.
TEST_F(D3d9TargetTest, X8TargetsReadOpaqueWhateverWasCopiedIn) {
  // New, copied into from a source with alpha, and updated from texels with
  // alpha 0: an X8 target reads alpha 0xFF through any destination format.
  IDirect3DSurface9* x8 = nullptr;
  ASSERT_EQ(m_device->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, 0, 0, 0, &x8, nullptr), D3D_OK);
  std::vector<uint32_t> texels = ReadBack(x8);
  ASSERT_EQ(texels.size(), 64u);
  // Read before anything was drawn, so the alpha must come from the creation of the surface. Index
  // 9 is pixel (1, 1).
  EXPECT_EQ(texels[9], 0xFF000000u);
  IDirect3DSurface9* level = nullptr;
  IDirect3DTexture9* a8 = Target(8, 8, &level);
  ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
  ASSERT_EQ(m_device->SetDepthStencilSurface(nullptr), D3D_OK);
  // Alpha 0x40 in the source is what must not survive the copies into X8 targets.
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x40112233, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->SetRenderTarget(0, m_back), D3D_OK);
  // The blit carries the source's alpha along, so 0xFF below depends on StretchRect making the
  // rectangle opaque afterwards.
  ASSERT_EQ(m_device->StretchRect(level, nullptr, x8, nullptr, D3DTEXF_NONE), D3D_OK);
  texels = ReadBack(x8);
  EXPECT_EQ(texels[9], 0xFF112233u);
  // The back buffer (X8 too) after a copy.
  ASSERT_EQ(m_device->StretchRect(level, nullptr, m_back, nullptr, D3DTEXF_NONE), D3D_OK);
  // The source has one colour and is stretched over the whole back buffer, so index 9, here pixel
  // (9, 0), is as good as any other.
  texels = ReadBack(m_back);
  EXPECT_EQ(texels[9], 0xFF112233u);

  IDirect3DSurface9* x8Level = nullptr;
  IDirect3DTexture9* x8Texture = Target(8, 8, &x8Level, D3DFMT_X8R8G8B8);
  IDirect3DTexture9* staging = nullptr;
  ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &staging,
                                    nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(staging->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      // The unused top byte is 0 on purpose; an update that copied it unchanged would read back as
      // 0x00445566.
      const uint32_t texel = 0x00445566;
      memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, &texel, 4);
    }
  ASSERT_EQ(staging->UnlockRect(0), D3D_OK);
  ASSERT_EQ(m_device->UpdateTexture(staging, x8Texture), D3D_OK);
  texels = ReadBack(x8Level);
  EXPECT_EQ(texels[9], 0xFF445566u);
  staging->Release();
  x8Level->Release();
  x8Texture->Release();
  level->Release();
  a8->Release();
  x8->Release();
}

// Tries Reset while the test holds the texture, its level and the depth surface, then fewer, then
// none, and afterwards checks that the managed texture survived.
TEST_F(D3d9TargetTest, ResetNeedsDefaultObjectsReleasedAndKeepsManagedTextures) {
  IDirect3DTexture9* managed = nullptr;
  ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed,
                                    nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      // Puts the position into the colour: texel (3, 2) has red 3 * 64 = 0xC0 and green 2 * 64 =
      // 0x80, so 0xFFC08000.
      uint32_t v = 0xFF000000u | (x * 64) << 16 | (y * 64) << 8;
      memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, &v, 4);
    }
  ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
  IDirect3DSurface9* level = nullptr;
  IDirect3DTexture9* rt = Target(8, 8, &level);
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(m_device->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, 0, 0, 1, &depth, nullptr),
            D3D_OK);
  ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
  ASSERT_EQ(m_device->SetDepthStencilSurface(depth), D3D_OK);
  // The fixture's references are given up so that they do not count against the reset. Nulling the
  // pointers keeps TearDown from releasing them again if an assertion ends the test early.
  m_back->Release();
  m_depth->Release();
  m_back = m_depth = nullptr;
  D3DPRESENT_PARAMETERS params = DefaultParams();
  // DEFAULT objects still held by the caller refuse the reset (which lets go
  // of the device's target and depth surface all the same).
  EXPECT_EQ(m_device->Reset(&params), D3DERR_INVALIDCALL);
  // The refused reset dropped the bindings, so they are set again to make the next attempt start
  // from the same state.
  ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
  ASSERT_EQ(m_device->SetDepthStencilSurface(depth), D3D_OK);
  rt->Release();  // the level still holds it
  // The texture pointer is gone, but the references to its level and to the depth surface are
  // still enough to refuse.
  EXPECT_EQ(m_device->Reset(&params), D3DERR_INVALIDCALL);
  ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
  ASSERT_EQ(m_device->SetDepthStencilSurface(depth), D3D_OK);
  // After these two releases only the device's bindings keep the surfaces alive.
  level->Release();
  depth->Release();
  // The device's own hold on its target does not count.
  ASSERT_EQ(m_device->Reset(&params), D3D_OK);
  // Fetched anew, both for the comparison below and so that TearDown has its references again.
  ASSERT_EQ(m_device->GetBackBuffer(0, 0, 0, &m_back), D3D_OK);
  ASSERT_EQ(m_device->GetDepthStencilSurface(&m_depth), D3D_OK);
  IDirect3DSurface9* current = nullptr;
  ASSERT_EQ(m_device->GetRenderTarget(0, &current), D3D_OK);
  EXPECT_EQ(current, m_back) << "a reset sets the back buffer again";
  // GetRenderTarget added a reference, which would otherwise be left over.
  current->Release();
  // The managed texture kept its texels, in memory and on the GPU side.
  ASSERT_EQ(managed->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(Texel(locked, 3, 2), 0xFFC08000u);
  ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  SetStage(m_device, 0, 2, 2, 0, 2, 2, 0);
  ASSERT_EQ(m_device->SetTexture(0, managed), D3D_OK);
  // The quad is as large as the 4x4 texture, so pixel (x, y) shows texel (x, y).
  ASSERT_EQ(DrawTestQuad(m_device, 0, 0, 4, 4, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  // Two texels that are not mirror images of each other, so swapped axes would be noticed: (1, 3)
  // must be red 0x40 and green 0xC0.
  EXPECT_EQ(At(rgba, kSize, 3, 2), 0xFFC08000u);
  EXPECT_EQ(At(rgba, kSize, 1, 3), 0xFF40C000u);
  m_device->SetTexture(0, nullptr);
  managed->Release();
}

// Covers refused arguments, injected failures and the lost device in that order. The device must
// be lost last, since the copies refuse to work from then on.
TEST_F(D3d9TargetTest, WrongCallsAnswerTheirErrors) {
  IDirect3DTexture9* t = nullptr;
  // Shared by the failing creations below and expected to be null after all of them.
  IDirect3DSurface9* s = nullptr;
  struct TextureCase {
    uint32_t usage, format, pool;
  } textures[] = {
      {D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},    // targets are DEFAULT
      {D3DUSAGE_RENDERTARGET, D3DFMT_L8, D3DPOOL_DEFAULT},          // swizzled: never a target
      {D3DUSAGE_RENDERTARGET, D3DFMT_A8, D3DPOOL_DEFAULT},
      {D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT},       // no depth textures
      {0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT},                        // DEFAULT needs a target
  };
  for (const TextureCase& c : textures) {
    EXPECT_EQ(m_device->CreateTexture(8, 8, 1, c.usage, c.format, c.pool, &t, nullptr),
              D3DERR_INVALIDCALL)
        << c.usage << " " << c.format << " " << c.pool;
    // Checked in each round, so a format that is accepted by mistake is noticed at its own row.
    EXPECT_EQ(t, nullptr);
  }
  IDirect3DCubeTexture9* cube = nullptr;
  EXPECT_EQ(m_device->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_MANAGED, &cube, nullptr),
            D3DERR_INVALIDCALL);
  // In turn: a depth format for a colour target, a sample count of 3, a width of 0, and a colour
  // format for a depth surface.
  EXPECT_EQ(m_device->CreateRenderTarget(8, 8, D3DFMT_D24S8, 0, 0, 0, &s, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, 3, 0, 0, &s, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->CreateRenderTarget(0, 8, D3DFMT_A8R8G8B8, 0, 0, 0, &s, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->CreateDepthStencilSurface(8, 8, D3DFMT_A8R8G8B8, 0, 0, 1, &s, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(s, nullptr);

  IDirect3DSurface9* target = nullptr;
  // A good target, so that in the calls below only the one wrong argument can cause the error.
  ASSERT_EQ(m_device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, 0, 0, 0, &target, nullptr),
            D3D_OK);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(target->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Usage, uint32_t(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(desc.Pool, uint32_t(D3DPOOL_DEFAULT));
  D3DLOCKED_RECT locked;
  // The surface was created with lockable 0, and locking it must fail.
  EXPECT_EQ(target->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->SetRenderTarget(1, target), D3DERR_INVALIDCALL);
  // A null target is an error, whereas a null depth surface would be accepted.
  EXPECT_EQ(m_device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->SetRenderTarget(0, m_depth), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->SetDepthStencilSurface(target), D3DERR_INVALIDCALL);
  // One column wider than the 16x16 target.
  const D3DRECT outside{0, 0, 17, 16};
  EXPECT_EQ(m_device->StretchRect(m_back, nullptr, target, &outside, D3DTEXF_NONE),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->StretchRect(target, nullptr, target, nullptr, D3DTEXF_NONE),
            D3DERR_INVALIDCALL)
      << "the same surface";
  EXPECT_EQ(m_device->StretchRect(m_depth, nullptr, target, nullptr, D3DTEXF_NONE),
            D3DERR_INVALIDCALL);

  // Injected failures leave the current target as it was.
  d3d9::testing::Inject(Op::SetRenderTarget, D3DERR_DRIVERINTERNALERROR);
  // The arguments are right, so the error is the injected one, and it must come before the old
  // target is released. TearDown expects SetRenderTarget to work again, so one call has to use the
  // injection up.
  EXPECT_EQ(m_device->SetRenderTarget(0, target), D3DERR_DRIVERINTERNALERROR);
  IDirect3DSurface9* current = nullptr;
  ASSERT_EQ(m_device->GetRenderTarget(0, &current), D3D_OK);
  EXPECT_EQ(current, m_back);
  // Gives back the reference GetRenderTarget added.
  current->Release();
  d3d9::testing::Inject(Op::CreateDepthStencilSurface, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(m_device->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, 0, 0, 1, &s, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  d3d9::testing::Inject(Op::CreateRenderTarget, D3DERR_NOTAVAILABLE);
  EXPECT_EQ(m_device->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, 0, 0, 0, &s, nullptr),
            D3DERR_NOTAVAILABLE);
  d3d9::testing::Inject(Op::StretchRect, D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(m_device->StretchRect(m_back, nullptr, target, nullptr, D3DTEXF_NONE),
            D3DERR_DRIVERINTERNALERROR);
  d3d9::testing::Inject(Op::CreateCubeTexture, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(m_device->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  // The creations that failed by injection must not leave a pointer behind either.
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(cube, nullptr);

  // A lost device refuses copies with DEVICELOST.
  d3d9::testing::Inject(Op::PresentLost, D3DERR_DEVICELOST);
  // Present reports the loss, and the device stays in that state for the calls below.
  EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  IDirect3DSurface9* copy = nullptr;
  // Creating a system-memory surface still works on a lost device.
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                  nullptr),
            D3D_OK);
  // Size, pool and format fit, so the call gets past the argument checks, which would answer
  // INVALIDCALL, and reaches the test for the lost state.
  EXPECT_EQ(m_device->GetRenderTargetData(target, copy), D3DERR_DEVICELOST);
  EXPECT_EQ(m_device->StretchRect(m_back, nullptr, target, nullptr, D3DTEXF_NONE),
            D3DERR_DEVICELOST);
  copy->Release();
  target->Release();
}

}  // namespace
