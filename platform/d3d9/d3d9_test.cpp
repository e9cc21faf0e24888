// The stand-in on Mesa's software renderer: 64x64 frames read from our own
// framebuffers, exact values or goldens.
#include "platform/d3d9/d3d9.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

using d3d9::testing::Op;

// Clears four quadrants in four colours through the viewport.
void ClearQuadrants(IDirect3DDevice9* device) {
  const uint32_t colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (uint32_t i = 0; i < 4; ++i) {
    D3DVIEWPORT9 v{(i & 1) * 32, (i >> 1) * 32, 32, 32, 0, 1};
    ASSERT_EQ(device->SetViewport(&v), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colors[i], 1, 0), D3D_OK);
  }
}

std::string GoldenDir() { return KRZ_D3D9_GOLDEN_DIR; }

TEST_F(D3d9DeviceTest, ClearStaysInsideTheViewportAndX8KeepsAlphaOpaque) {
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00102030, 1, 0), D3D_OK);
  D3DVIEWPORT9 v{8, 16, 10, 4, 0, 1};
  ASSERT_EQ(m_device->SetViewport(&v), D3D_OK);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                            0x80FF8000, 1, 0),
            D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      bool inside = x >= 8 && x < 18 && y >= 16 && y < 20;
      ASSERT_EQ(Pixel(rgba, x, y), inside ? 0xFFFF8000u : 0xFF102030u) << x << "," << y;
    }
  }
}

TEST_F(D3d9DeviceTest, ClearRectanglesAreCutToTheViewport) {
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0), D3D_OK);
  D3DVIEWPORT9 v{0, 0, 32, 64, 0, 1};
  ASSERT_EQ(m_device->SetViewport(&v), D3D_OK);
  D3DRECT rect{20, 0, 40, 1};
  ASSERT_EQ(m_device->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  EXPECT_EQ(Pixel(rgba, 19, 0), 0xFF000000u);
  EXPECT_EQ(Pixel(rgba, 20, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(rgba, 31, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(rgba, 32, 0), 0xFF000000u);
  EXPECT_EQ(Pixel(rgba, 20, 1), 0xFF000000u);
}

TEST_F(D3d9DeviceTest, A8BackBufferKeepsClearAlpha) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x40FF0000, 1, 0), D3D_OK);
  EXPECT_EQ(Pixel(ReadColor(), 5, 5), 0x40FF0000u);
}

TEST_F(D3d9DeviceTest, ValidationAnswersInvalidCall) {
  struct Case {
    D3DVIEWPORT9 v;
    D3dResult want;
  } cases[] = {
      {{0, 0, 64, 64, 0, 1}, D3D_OK},       {{0, 0, 65, 64, 0, 1}, D3DERR_INVALIDCALL},
      {{1, 0, 64, 64, 0, 1}, D3DERR_INVALIDCALL}, {{0, 63, 1, 2, 0, 1}, D3DERR_INVALIDCALL},
      {{0, 0, 0, 4, 0, 1}, D3DERR_INVALIDCALL},   {{0xFFFFFFFF, 0, 2, 2, 0, 1}, D3DERR_INVALIDCALL},
      {{63, 63, 1, 1, 0, 1}, D3D_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(m_device->SetViewport(&c.v), c.want) << c.v.X;
  D3DVIEWPORT9 kept;
  ASSERT_EQ(m_device->GetViewport(&kept), D3D_OK);
  EXPECT_EQ(kept.X, 63u);

  EXPECT_EQ(m_device->EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->BeginScene(), D3D_OK);
  EXPECT_EQ(m_device->BeginScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->EndScene(), D3D_OK);
  EXPECT_EQ(m_device->EndScene(), D3DERR_INVALIDCALL);
}

TEST_F(D3d9DeviceTest, GetRenderTargetDataRoundTripsAFrame) {
  ClearQuadrants(m_device);
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(m_device->GetBackBuffer(0, 0, 0, &back), D3D_OK);
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8,
                                                  D3DPOOL_SYSTEMMEM, &copy, nullptr),
            D3D_OK);
  ASSERT_EQ(m_device->GetRenderTargetData(back, copy), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(copy->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
  auto at = [&](uint32_t x, uint32_t y) {
    uint32_t v;
    memcpy(&v, static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, 4);
    return v;
  };
  EXPECT_EQ(locked.Pitch, int32_t(kSize * 4));
  EXPECT_EQ(at(0, 0), 0xFFFF0000u);   // top left: the first viewport
  EXPECT_EQ(at(40, 0), 0xFF00FF00u);  // top right
  EXPECT_EQ(at(0, 40), 0xFF0000FFu);  // bottom left
  EXPECT_EQ(at(63, 63), 0xFFFFFFFFu);
  ASSERT_EQ(copy->UnlockRect(), D3D_OK);
  EXPECT_EQ(GoldenCheck(GoldenDir(), d3d9::testing::RouteKey(), "quadrants", ReadColor(), kSize,
                        kSize),
            "");
  copy->Release();
  back->Release();
}

TEST_F(D3d9DeviceTest, R5G6B5BackBufferReadsBackAs565) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_R5G6B5, D3DFMT_D16)), D3D_OK);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(m_device->GetBackBuffer(0, 0, 0, &back), D3D_OK);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Format, uint32_t(D3DFMT_R5G6B5));
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM,
                                                  &copy, nullptr),
            D3D_OK);
  ASSERT_EQ(m_device->GetRenderTargetData(back, copy), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  uint16_t first;
  memcpy(&first, locked.pBits, 2);
  EXPECT_EQ(first, 0xF800);
  copy->UnlockRect();
  // A D16 device has no stencil to clear.
  EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1, 0), D3DERR_INVALIDCALL);
  copy->Release();
  back->Release();
}

TEST_F(D3d9DeviceTest, MultisampledBackBufferPresentsAndResolvesToTheSingleSampleFrame) {
  D3DCAPS9 caps;
  ASSERT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  if (m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 4, nullptr) !=
      D3D_OK)
    GTEST_SKIP() << "no 4x multisampling";
  D3DPRESENT_PARAMETERS params = DefaultParams();
  params.MultiSampleType = 4;
  ASSERT_EQ(Recreate(params), D3D_OK);
  ClearQuadrants(m_device);
  EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(GoldenCheck(GoldenDir(), d3d9::testing::RouteKey(), "quadrants", ReadColor(), kSize,
                        kSize),
            "");
  // A multisampled back buffer cannot be read directly.
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(m_device->GetBackBuffer(0, 0, 0, &back), D3D_OK);
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8,
                                                  D3DPOOL_SYSTEMMEM, &copy, nullptr),
            D3D_OK);
  EXPECT_EQ(m_device->GetRenderTargetData(back, copy), D3DERR_INVALIDCALL);
  copy->Release();
  back->Release();
}

TEST_F(D3d9DeviceTest, ResetRefusesWhileTheBackBufferIsHeldAndRestoresDefaults) {
  ASSERT_EQ(m_device->SetRenderState(D3DRS_ZFUNC, 8), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(m_device->GetBackBuffer(0, 0, 0, &back), D3D_OK);
  D3DPRESENT_PARAMETERS params = DefaultParams();
  params.BackBufferWidth = 32;
  EXPECT_EQ(m_device->Reset(&params), D3DERR_INVALIDCALL);
  back->Release();
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(m_device->GetDepthStencilSurface(&depth), D3D_OK);
  EXPECT_EQ(m_device->Reset(&params), D3DERR_INVALIDCALL);
  depth->Release();
  ASSERT_EQ(m_device->Reset(&params), D3D_OK);
  uint32_t zfunc = 0;
  ASSERT_EQ(m_device->GetRenderState(D3DRS_ZFUNC, &zfunc), D3D_OK);
  EXPECT_EQ(zfunc, 4u);
  D3DVIEWPORT9 v;
  m_device->GetViewport(&v);
  EXPECT_EQ(v.Width, 32u);
}

TEST_F(D3d9DeviceTest, LostDeviceMachine) {
  d3d9::testing::Inject(Op::PresentLost, D3DERR_DEVICELOST);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0), D3D_OK);
  EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // Clears succeed and do nothing while lost.
  EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0), D3D_OK);
  EXPECT_EQ(Pixel(ReadColor(), 0, 0), 0xFFFFFFFFu);
  D3DPRESENT_PARAMETERS params = DefaultParams();
  EXPECT_EQ(m_device->Reset(&params), D3DERR_DEVICELOST);
  d3d9::testing::MakeDeviceReady();
  EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  ASSERT_EQ(m_device->Reset(&params), D3D_OK);
  EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(D3d9DeviceTest, InjectedDepthFormatFailureAndTheCallLog) {
  m_device->Release();
  m_device = nullptr;
  d3d9::testing::Inject(Op::CreateDeviceD24S8, D3DERR_NOTAVAILABLE);
  EXPECT_EQ(Recreate(DefaultParams()), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(m_device, nullptr);
  d3d9::testing::LogEnable(true);
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_X8R8G8B8, D3DFMT_D16)), D3D_OK);
  m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  std::vector<std::string> log = d3d9::testing::LogTake();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "CreateDevice(0, behaviour 0x40, depth 80) = 0");
  EXPECT_EQ(log[1], "SetRenderState(27, 1) = 0");
}

TEST_F(D3d9DeviceTest, GammaStartsAsIdentity) {
  D3DGAMMARAMP ramp;
  m_device->GetGammaRamp(0, &ramp);
  EXPECT_EQ(ramp.red[0], 0);
  EXPECT_EQ(ramp.green[1], 257);
  EXPECT_EQ(ramp.blue[255], 65535);
  ramp.red[255] ^= 1;
  m_device->SetGammaRamp(0, 0, &ramp);
  D3DGAMMARAMP back;
  m_device->GetGammaRamp(0, &back);
  EXPECT_EQ(back.red[255], 65534);
}

TEST_F(D3d9DeviceTest, AdapterSeamsAndFormats) {
  EXPECT_EQ(m_d3d->GetAdapterCount(), 1u);
  D3DCAPS9 caps;
  ASSERT_EQ(m_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.MaxVertexShaderConst, 256u);
  EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0200u);
  D3DCAPS9 soft = caps;
  soft.DevCaps &= ~uint32_t(D3DDEVCAPS_HWRASTERIZATION);
  d3d9::testing::SetExtraAdapters({soft});
  EXPECT_EQ(m_d3d->GetAdapterCount(), 2u);
  ASSERT_EQ(m_d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION, 0u);
  d3d9::testing::SetExtraAdapters({});

  EXPECT_EQ(m_d3d->CheckDeviceFormat(0, 1, D3DFMT_X8R8G8B8, 1, 3, D3DFMT_L8), D3DERR_NOTAVAILABLE)
      << "swizzled formats are no render targets";
  EXPECT_EQ(m_d3d->CheckDeviceFormat(0, 1, D3DFMT_X8R8G8B8, 1, 3, D3DFMT_A4R4G4B4), D3D_OK);
  D3dResult dxt = m_d3d->CheckDeviceFormat(0, 1, D3DFMT_X8R8G8B8, 0, 3, D3DFMT_DXT1);
  d3d9::testing::HideS3tc(true);
  EXPECT_EQ(m_d3d->CheckDeviceFormat(0, 1, D3DFMT_X8R8G8B8, 0, 3, D3DFMT_DXT5),
            D3DERR_NOTAVAILABLE);
  d3d9::testing::HideS3tc(false);
  EXPECT_EQ(m_d3d->CheckDeviceFormat(0, 1, D3DFMT_X8R8G8B8, 0, 3, D3DFMT_DXT5), dxt);

  D3d9AdapterSettings settings;
  settings.displayModes = {{800, 600, 60, 0}, {1024, 768, 75, 0}};
  settings.vendorId = 0x10DE;
  settings.description = "Test Adapter";
  D3d9SetAdapterSettings(settings);
  ASSERT_EQ(m_d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(m_d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
  EXPECT_EQ(mode.RefreshRate, 75u);
  EXPECT_EQ(mode.Format, uint32_t(D3DFMT_X8R8G8B8));
  EXPECT_EQ(m_d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &mode), D3DERR_INVALIDCALL);
  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(m_d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_EQ(id.VendorId, 0x10DEu);
  EXPECT_STREQ(id.Description, "Test Adapter");
  // Full screen needs one of the listed modes.
  D3DPRESENT_PARAMETERS params = DefaultParams();
  params.Windowed = 0;
  params.BackBufferWidth = 640;
  params.BackBufferHeight = 480;
  EXPECT_EQ(m_device->Reset(&params), D3DERR_NOTAVAILABLE);
  D3d9SetAdapterSettings({});
}

TEST(D3d9Adapter, VideoMemoryTextIsParsedAndClamped) {
  struct Case {
    const char* text;
    uint32_t bytes;
  } cases[] = {
      {"256.0 MB", 268435456u}, {"8192 MB", 0xFFF00000u}, {"4095 MB", 0xFFF00000u},
      {"0x10 MB", 16u << 20},   {"", 0},                  {"MB", 0},
      {"99999999999999999999", 0xFFF00000u},
  };
  for (const Case& c : cases) EXPECT_EQ(D3d9ParseVideoMemory(c.text), c.bytes) << c.text;
}

TEST(D3d9Golden, PngRoundTripAndLooseRouteComparison) {
  std::vector<uint8_t> rgba(4 * 3 * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
  std::vector<uint8_t> back;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(PngDecode(PngEncode(rgba, 4, 3), &back, &w, &h));
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 3u);
  EXPECT_EQ(back, rgba);
  std::vector<uint8_t> broken = PngEncode(rgba, 4, 3);
  broken.resize(broken.size() / 2);
  EXPECT_FALSE(PngDecode(broken, &back, &w, &h));

  std::filesystem::path dir = std::filesystem::temp_directory_path() / "krz_golden_test";
  std::filesystem::remove_all(dir);
  EXPECT_NE(GoldenCheck(dir.string(), "route A", "img", rgba, 4, 3), "");
  setenv("KRZ_GOLDEN_UPDATE", "1", 1);
  EXPECT_EQ(GoldenCheck(dir.string(), "route A", "img", rgba, 4, 3), "");
  unsetenv("KRZ_GOLDEN_UPDATE");
  EXPECT_TRUE(std::filesystem::exists(dir / "route_A" / "img.png"));
  std::vector<uint8_t> near = rgba;
  near[0] = uint8_t(near[0] + 2);
  EXPECT_NE(GoldenCheck(dir.string(), "route A", "img", near, 4, 3), "") << "exact on own route";
  // 12 pixels: 1% allows none to differ by more than 2; by 2 is within tolerance.
  EXPECT_EQ(GoldenCheck(dir.string(), "route B", "img", near, 4, 3), "");
  near[0] = uint8_t(near[0] + 1);
  EXPECT_NE(GoldenCheck(dir.string(), "route B", "img", near, 4, 3), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
