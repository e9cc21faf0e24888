// The stand-in on Mesa's software renderer: 64x64 frames read from our own
// framebuffers, exact values or goldens.
#include "platform/d3d9/d3d9.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

using d3d9::testing::Op;

// Clears four quadrants in four colours through the viewport.
void ClearQuadrants(IDirect3DDevice9* device) {
  // The array order matches the loop index: red at the top left, green at the top right, blue at
  // the bottom left and white at the bottom right. The ASSERTs below leave this helper alone, so a
  // failure here does not stop the calling test by itself.
  const uint32_t colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (uint32_t i = 0; i < 4; ++i) {
    // Bit 0 of i picks the column and bit 1 the row: i = 2 gives x 0 and y 32, the bottom left.
    // The last viewport stays set on return, so a caller that clears or draws afterwards is
    // confined to the bottom right quadrant until it sets another.
    D3DVIEWPORT9 v{(i & 1) * 32, (i >> 1) * 32, 32, 32, 0, 1};
    ASSERT_EQ(device->SetViewport(&v), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colors[i], 1, 0), D3D_OK);
  }
}

std::string GoldenDir() { return KRZ_D3D9_GOLDEN_DIR; }

TEST_F(D3d9DeviceTest, ClearStaysInsideTheViewportAndX8KeepsAlphaOpaque) {
  // The alpha byte is 00 here and 80 in the second clear, yet both colours are expected back with
  // alpha FF, because an X8 target stores no alpha.
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00102030, 1, 0), D3D_OK);
  D3DVIEWPORT9 v{8, 16, 10, 4, 0, 1};
  ASSERT_EQ(m_device->SetViewport(&v), D3D_OK);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                            0x80FF8000, 1, 0),
            D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      // The viewport starts at 8,16 and is 10 by 4, so it covers columns 8 to 17 and rows 16 to
      // 19. Checking all 4096 pixels catches a clear that spills over as well as one that falls
      // short.
      bool inside = x >= 8 && x < 18 && y >= 16 && y < 20;
      ASSERT_EQ(Pixel(rgba, x, y), inside ? 0xFFFF8000u : 0xFF102030u) << x << "," << y;
    }
  }
}

TEST_F(D3d9DeviceTest, ClearRectanglesAreCutToTheViewport) {
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0), D3D_OK);
  D3DVIEWPORT9 v{0, 0, 32, 64, 0, 1};
  ASSERT_EQ(m_device->SetViewport(&v), D3D_OK);
  // The rectangle holds two corners, not a size: columns 20 to 39 of row 0. The viewport ends at
  // column 32, so columns 20 to 31 turn white. Column 32 and row 1 must stay black, which shows
  // that the right and bottom edges are exclusive.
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
  // A viewport has to lie wholly inside the 64x64 target and have some area. Offset 1 with width
  // 64 ends at 65 and is refused, as is offset 63 with height 2. The row with X 0xFFFFFFFF guards
  // against a wrapping sum: 0xFFFFFFFF + 2 is 1 in 32 bits, which would look as if it fitted.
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
  // The table ends with an accepted row, so the stored viewport must be that one, with X 63.
  // Adding a row at the end changes this expectation.
  D3DVIEWPORT9 kept;
  ASSERT_EQ(m_device->GetViewport(&kept), D3D_OK);
  EXPECT_EQ(kept.X, 63u);

  // Scenes neither nest nor end without a beginning. The last EndScene fails because the refused
  // second BeginScene must not have opened another level.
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
  // The copy goes to a system memory surface of the same size and format as the back buffer, which
  // is what GetRenderTargetData requires.
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8,
                                                  D3DPOOL_SYSTEMMEM, &copy, nullptr),
            D3D_OK);
  ASSERT_EQ(m_device->GetRenderTargetData(back, copy), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // The refused lock is handed the same struct that the reads below depend on, so it must leave
  // pBits and Pitch as the first lock set them.
  EXPECT_EQ(copy->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
  auto at = [&](uint32_t x, uint32_t y) {
    uint32_t v;
    // Rows are stepped by Pitch, not by width times 4, since a locked surface may have padding at
    // the end of a row. Copying with memcpy avoids reading a uint32_t through a byte pointer.
    memcpy(&v, static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, 4);
    return v;
  };
  EXPECT_EQ(locked.Pitch, int32_t(kSize * 4));
  EXPECT_EQ(at(0, 0), 0xFFFF0000u);   // top left: the first viewport
  EXPECT_EQ(at(40, 0), 0xFF00FF00u);  // top right
  EXPECT_EQ(at(0, 40), 0xFF0000FFu);  // bottom left
  EXPECT_EQ(at(63, 63), 0xFFFFFFFFu);
  ASSERT_EQ(copy->UnlockRect(), D3D_OK);
  // The multisampling test compares against the same "quadrants" golden, so a change to this
  // picture has to suit both tests.
  EXPECT_EQ(GoldenCheck(GoldenDir(), d3d9::testing::RouteKey(), "quadrants", ReadColor(), kSize,
                        kSize),
            "");
  copy->Release();
  back->Release();
}

TEST_F(D3d9DeviceTest, R5G6B5BackBufferReadsBackAs565) {
  // The depth format is changed along with the colour format: the stencil check at the end needs a
  // depth buffer without stencil bits.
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
  // 565 keeps the top five bits of red in bits 11 to 15: 0xFF >> 3 is 31, and 31 << 11 is 0xF800.
  // Two bytes per pixel are read, so a surface still holding 32-bit pixels would give another
  // value.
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
  // Multisampling depends on the renderer, so a machine without four samples skips the test
  // instead of failing it.
  if (m_d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 4, nullptr) !=
      D3D_OK)
    GTEST_SKIP() << "no 4x multisampling";
  D3DPRESENT_PARAMETERS params = DefaultParams();
  params.MultiSampleType = 4;
  ASSERT_EQ(Recreate(params), D3D_OK);
  ClearQuadrants(m_device);
  EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // The quadrant borders at 32 fall on pixel edges, so all samples of a pixel share one colour and
  // the resolve has nothing to mix. That is why the single-sample golden can be used unchanged.
  // The frame is read after Present, so its contents must survive presenting.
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
  // Any value other than the default would do here. Without it, the check for 4 after the reset
  // would pass even if Reset left the render states alone.
  ASSERT_EQ(m_device->SetRenderState(D3DRS_ZFUNC, 8), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(m_device->GetBackBuffer(0, 0, 0, &back), D3D_OK);
  D3DPRESENT_PARAMETERS params = DefaultParams();
  params.BackBufferWidth = 32;
  // An outstanding reference to the back buffer blocks the reset, and further down one to the
  // depth surface does the same. They are tried one after the other so that each refusal has a
  // single cause; the same parameters succeed once both are released.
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
  // The viewport follows the new back buffer width of 32 instead of keeping the old 64.
  EXPECT_EQ(v.Width, 32u);
}

TEST_F(D3d9DeviceTest, LostDeviceMachine) {
  d3d9::testing::Inject(Op::PresentLost, D3DERR_DEVICELOST);
  // White goes in before the loss. The black clear made while lost reports success, so reading
  // white afterwards is what proves that it did nothing.
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0), D3D_OK);
  EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // Clears succeed and do nothing while lost.
  EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0), D3D_OK);
  EXPECT_EQ(Pixel(ReadColor(), 0, 0), 0xFFFFFFFFu);
  D3DPRESENT_PARAMETERS params = DefaultParams();
  // Recovery has a fixed order. While the device is lost, Reset itself answers DEVICELOST. Once
  // the device is ready, TestCooperativeLevel moves to DEVICENOTRESET, and it takes a successful
  // Reset from there to bring back D3D_OK and a working Present.
  EXPECT_EQ(m_device->Reset(&params), D3DERR_DEVICELOST);
  d3d9::testing::MakeDeviceReady();
  EXPECT_EQ(m_device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  ASSERT_EQ(m_device->Reset(&params), D3D_OK);
  EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// A device on the caller's window, whose window is destroyed after the detach:
// with a window of its own to move to, the device goes on drawing (only
// presenting nothing); without one it stays lost with its context gone. Either
// way no later call, the other device's context switches and the release
// included, names the destroyed window, and every object is released.
TEST_F(D3d9DeviceTest, ADetachedDeviceNeverNamesItsDestroyedWindow) {
  // Both outcomes run through the same calls, and the expected results are chosen by this flag.
  for (bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "the context moved" : "no window to move the context to");
    SDL_Window* window =
        SDL_CreateWindow("caller", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    D3DPRESENT_PARAMETERS params = DefaultParams();
    params.hDeviceWindow = window;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                  &params, &device),
              D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                    nullptr),
              D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1, 0), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Clearing on the fixture's device switches to its context, so the detach below starts while
    // the other device's context is not the current one.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0), D3D_OK);

    // The injected failure produces the case where the context has no window to move to. The
    // detach then reports DEVICELOST, but the caller may still destroy the window.
    if (!moved) d3d9::testing::Inject(Op::DetachWindow, D3DERR_NOTAVAILABLE);
    EXPECT_EQ(D3d9DeviceDetachWindow(device), moved ? D3D_OK : D3DERR_DEVICELOST);
    SDL_DestroyWindow(window);
    // Watching starts after the window is destroyed and the SDL error is cleared next, so both
    // checks at the end of the loop see only what later calls do. The pointer serves from here on
    // as a value to look for.
    d3d9::testing::WatchWindow(window);
    SDL_ClearError();

    // The fixture's device makes its own context current in between.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0), D3D_OK);
    // Success is expected in both cases: with the context gone the device is lost, and clears on a
    // lost device succeed without drawing.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1, 0),
              D3D_OK);
    uint32_t w = 0, h = 0;
    // The frame is read from the detached device itself, as ReadColor reads the fixture's one.
    std::vector<uint8_t> rgba = device->TestReadColor(&w, &h);
    if (moved) {
      // The size is asserted before any byte is indexed. The bytes come in R, G, B, A order, so a
      // green pixel has FF in byte 1, which shifted by 8 gives 0x00FF00. Alpha is left out of the
      // comparison.
      ASSERT_EQ(rgba.size(), size_t(kSize) * kSize * 4);
      EXPECT_EQ(rgba[0] | rgba[1] << 8 | rgba[2] << 16, 0x00FF00) << "drawn after the detach";
    } else {
      EXPECT_TRUE(rgba.empty()) << "a device without a context reads nothing";
    }
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr),
              moved ? D3D_OK : D3DERR_DEVICELOST);
    IDirect3DTexture9* later = nullptr;
    // Without a context no texture can be made, and the error differs from the DEVICELOST that
    // Present gives. The pointer is tested before the release because a failed creation leaves it
    // null.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &later, nullptr),
              moved ? D3D_OK : D3DERR_DRIVERINTERNALERROR);
    if (later) later->Release();
    D3DPRESENT_PARAMETERS again = DefaultParams();
    // An ordinary lost device answers Reset with DEVICELOST until it is ready. Here the context is
    // gone, so Reset fails with DRIVERINTERNALERROR and the device stays lost.
    EXPECT_EQ(device->Reset(&again), moved ? D3D_OK : D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(device->TestCooperativeLevel(), moved ? D3D_OK : D3DERR_DEVICELOST);
    // A second detach succeeds even where the first reported DEVICELOST, so calling it again is
    // harmless.
    EXPECT_EQ(D3d9DeviceDetachWindow(device), D3D_OK) << "nothing left to detach";
    // This texture dates from before the detach, so its release runs in the new situation too. The
    // device's count must then reach 0, which shows that nothing still holds a reference to it.
    texture->Release();
    EXPECT_EQ(device->Release(), 0u);

    EXPECT_EQ(d3d9::testing::WatchedWindowCalls(), 0u) << "calls named the destroyed window";
    // This is a second witness beside the counter: SDL records an "Invalid window" error when it
    // is handed a window it no longer knows.
    EXPECT_EQ(std::string(SDL_GetError()).find("Invalid window"), std::string::npos)
        << SDL_GetError();
    // The watch ends before the next pass creates its window, which might be given the same
    // address.
    d3d9::testing::WatchWindow(nullptr);
    // The fixture's device is untouched.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FFFF, 1, 0), D3D_OK);
    EXPECT_EQ(Pixel(ReadColor(), 3, 3), 0xFF00FFFFu);
  }
  EXPECT_EQ(D3d9DeviceDetachWindow(m_device), D3D_OK) << "a device on a window of its own";
  EXPECT_EQ(D3d9DeviceDetachWindow(nullptr), D3DERR_INVALIDCALL);
}

TEST_F(D3d9DeviceTest, InjectedDepthFormatFailureAndTheCallLog) {
  // The old device is released and the member cleared first, so the null checked after the failed
  // Recreate cannot be mistaken for, or hidden by, an earlier device.
  m_device->Release();
  m_device = nullptr;
  // The injected failure hits creation with a D24S8 depth buffer, which is what the default
  // parameters ask for. The later Recreate succeeds by asking for D16.
  d3d9::testing::Inject(Op::CreateDeviceD24S8, D3DERR_NOTAVAILABLE);
  EXPECT_EQ(Recreate(DefaultParams()), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(m_device, nullptr);
  // Logging starts after the failed creation, so the log holds just the successful CreateDevice
  // and the one SetRenderState.
  d3d9::testing::LogEnable(true);
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_X8R8G8B8, D3DFMT_D16)), D3D_OK);
  m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  std::vector<std::string> log = d3d9::testing::LogTake();
  ASSERT_EQ(log.size(), 2u);
  // The log prints enum values as numbers: 0x40 is hardware vertex processing, 80 is D3DFMT_D16
  // and, in the next entry, 27 is D3DRS_ALPHABLENDENABLE. The text is compared whole, so a change
  // to the log's wording has to be made here too.
  EXPECT_EQ(log[0], "CreateDevice(0, behaviour 0x40, depth 80) = 0");
  EXPECT_EQ(log[1], "SetRenderState(27, 1) = 0");
}

TEST_F(D3d9DeviceTest, GammaStartsAsIdentity) {
  D3DGAMMARAMP ramp;
  m_device->GetGammaRamp(0, &ramp);
  EXPECT_EQ(ramp.red[0], 0);
  // The identity ramp spreads 0 to 255 over 16 bits in steps of 65535 / 255 = 257, so entry 1 is
  // 257 and entry 255 is 65535.
  EXPECT_EQ(ramp.green[1], 257);
  EXPECT_EQ(ramp.blue[255], 65535);
  // Flipping the lowest bit turns 65535 into 65534, a value the identity ramp does not contain, so
  // reading it back proves that the ramp was stored.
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
  // The second adapter is a copy of the first without hardware rasterization. Extra adapters are
  // numbered after the real one, so it answers at index 1. The list is emptied again below so that
  // the remaining checks see one adapter.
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
  // The answer for compressed textures depends on the driver, so it is recorded before S3TC is
  // hidden and compared once it is shown again. The comparison takes DXT1 and DXT5 to be supported
  // together.
  D3dResult dxt = m_d3d->CheckDeviceFormat(0, 1, D3DFMT_X8R8G8B8, 0, 3, D3DFMT_DXT1);
  d3d9::testing::HideS3tc(true);
  EXPECT_EQ(m_d3d->CheckDeviceFormat(0, 1, D3DFMT_X8R8G8B8, 0, 3, D3DFMT_DXT5),
            D3DERR_NOTAVAILABLE);
  d3d9::testing::HideS3tc(false);
  EXPECT_EQ(m_d3d->CheckDeviceFormat(0, 1, D3DFMT_X8R8G8B8, 0, 3, D3DFMT_DXT5), dxt);

  D3d9AdapterSettings settings;
  // With two modes listed, index 1 is the last one and index 2 must be refused. The format
  // returned with a mode is the one asked for, as the settings hold none that the test names.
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
  // 640x480 is neither of the two modes set above, so the full screen reset is refused although
  // the size itself is ordinary.
  params.BackBufferWidth = 640;
  params.BackBufferHeight = 480;
  EXPECT_EQ(m_device->Reset(&params), D3DERR_NOTAVAILABLE);
  D3d9SetAdapterSettings({});
}

// --- the pre-transformed pixel path
struct Vertex {
  // The coordinates are already in screen space, and an rhw of 1 keeps the interpolation of
  // colours and texture coordinates free of perspective.
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
// This has to describe Vertex exactly, in order: four floats of position, a packed diffuse colour
// and one pair of texture coordinates, 28 bytes in all. Changing one without the other makes the
// draws read wrong fields.
constexpr uint32_t kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (1 << D3DFVF_TEXCOUNT_SHIFT);

// A quad over pixels [x0, x1) x [y0, y1) with texture coordinates 0..1 (the
// platform's pixel centres are integers: edges sit at -0.5).
void DrawQuad(IDirect3DDevice9* device, float x0, float y0, float x1, float y1, uint32_t diffuse,
              float z = 0.5f) {
  // Both triangles wind clockwise on screen, since the default culling drops the other direction.
  // For x0 = 8 and x1 = 12 the edges lie at 7.5 and 11.5, covering the centres 8 to 11. Pixel 8
  // then gets u = 0.5 / 4 = 0.125, the middle of the first of four texels.
  Vertex v[6] = {{x0 - 0.5f, y0 - 0.5f, z, 1, diffuse, 0, 0}, {x1 - 0.5f, y0 - 0.5f, z, 1, diffuse, 1, 0},
                 {x0 - 0.5f, y1 - 0.5f, z, 1, diffuse, 0, 1}, {x1 - 0.5f, y0 - 0.5f, z, 1, diffuse, 1, 0},
                 {x1 - 0.5f, y1 - 0.5f, z, 1, diffuse, 1, 1}, {x0 - 0.5f, y1 - 0.5f, z, 1, diffuse, 0, 1}};
  ASSERT_EQ(device->SetFVF(kFvf), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex)), D3D_OK);
}

// Stage 0 = op(arg1, arg2) on colour and alpha alike; stage 1 off.
void Stage0(IDirect3DDevice9* device, uint32_t op, uint32_t arg1, uint32_t arg2) {
  // States 1 to 3 are the colour operation and its two arguments, and 4 to 6 the same for alpha.
  // All six are written on each call, so nothing is left over from the previous setup of the
  // stage.
  device->SetTextureStageState(0, 1, op);
  device->SetTextureStageState(0, 2, arg1);
  device->SetTextureStageState(0, 3, arg2);
  // Operation 18 is not passed on to alpha; alpha takes the first argument instead.
  device->SetTextureStageState(0, 4, op == 18 ? 2 : op);
  device->SetTextureStageState(0, 5, arg1);
  device->SetTextureStageState(0, 6, arg2);
  device->SetTextureStageState(1, 1, 1);
}

// Makes a 4x4 managed texture with the same texel everywhere, so the result does not depend on
// where it is sampled. The caller owns the returned reference and must release it; null comes back
// if the creation fails.
IDirect3DTexture9* SolidTexture(IDirect3DDevice9* device, uint32_t format, const void* texel,
                                uint32_t bytes) {
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  if (!t) return nullptr;
  D3DLOCKED_RECT locked;
  EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // The first bytes of texel are copied, so callers may pass a uint32_t for narrower formats: on a
  // little-endian host the low bytes come first, and 0xF81F with 2 bytes is stored as 1F F8.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * bytes, texel,
             bytes);
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  return t;
}

bool Near(uint32_t got, uint32_t want, int tolerance) {
  // Channels are compared one by one, because a small difference in a high channel is a large one
  // in the whole number: 0xFF80007F and 0xFF7F0080 differ by at most 1 per channel but by 65535 as
  // integers.
  for (int shift = 0; shift < 32; shift += 8) {
    int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
    if (abs(a - b) > tolerance) return false;
  }
  return true;
}

TEST_F(D3d9DeviceTest, PreTransformedQuadReproducesItsTexelsExactly) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Red grows with x, green with y and blue with both, so a swapped axis or a shifted texel shows
  // up. Texel (1, 2) is 0x803C783C: 60, 120 and 60 under an alpha of 0x80.
  auto texel = [](uint32_t x, uint32_t y) { return 0x80000000u | (x * 60) << 16 | (y * 60) << 8 | (x + y) * 20; };
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      uint32_t v = texel(x, y);
      memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, &v, 4);
    }
  ASSERT_EQ(t->UnlockRect(0), D3D_OK);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  m_device->SetTexture(0, t);
  Stage0(m_device, 2, 2, 0);  // SELECTARG1(TEXTURE)
  // Four pixels a side meet four texels a side, so each pixel centre falls on a texel centre and
  // the colours must come back exactly.
  DrawQuad(m_device, 8, 4, 12, 8, 0xFFFFFFFF);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(Pixel(rgba, 8 + x, 4 + y), texel(x, y)) << x << "," << y;
  // The neighbours to the left, to the right and below must still hold the clear colour; a half
  // pixel error in the edges would touch one of them.
  EXPECT_EQ(Pixel(rgba, 7, 4), 0u);
  EXPECT_EQ(Pixel(rgba, 12, 4), 0u);
  EXPECT_EQ(Pixel(rgba, 8, 8), 0u);
  t->Release();
}

TEST_F(D3d9DeviceTest, TextureFormatsSampleAsThePlatformDoes) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  // Formats with 8-bit channels must match exactly, while narrower ones may be off by 1 from
  // widening. In A4R4G4B4, 0x8F0F has alpha 8, and 8 * 17 = 136 = 0x88. Formats without alpha read
  // as opaque, A8 reads black, and luminance fills red, green and blue alike.
  struct Case {
    uint32_t format, bytes, texel, want;
    int tolerance;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 4, 0x80402010, 0x80402010, 0},
      {D3DFMT_X8R8G8B8, 4, 0x00402010, 0xFF402010, 0},
      {D3DFMT_R5G6B5, 2, 0xF81F, 0xFFFF00FF, 1},
      {D3DFMT_X1R5G5B5, 2, 0x03E0, 0xFF00FF00, 1},
      {D3DFMT_A1R5G5B5, 2, 0x7C00, 0x00FF0000, 1},
      {D3DFMT_A4R4G4B4, 2, 0x8F0F, 0x88FF00FF, 1},
      {D3DFMT_A8, 1, 0x7F, 0x7F000000, 0},
      {D3DFMT_L8, 1, 0x40, 0xFF404040, 0},
      {D3DFMT_A8L8, 2, 0xC020, 0xC0202020, 0},
  };
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  Stage0(m_device, 2, 2, 0);
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    IDirect3DTexture9* t = SolidTexture(m_device, c.format, &c.texel, c.bytes);
    ASSERT_NE(t, nullptr) << c.format;
    m_device->SetTexture(0, t);
    DrawQuad(m_device, float(i * 4), 0, float(i * 4 + 4), 4, 0xFFFFFFFF);
    // The test gives up its reference while the texture is still bound and the scene still open,
    // so the draw must not depend on the caller keeping the texture alive.
    t->Release();
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  for (uint32_t i = 0; i < std::size(cases); ++i)
    EXPECT_TRUE(Near(Pixel(rgba, i * 4 + 1, 1), cases[i].want, cases[i].tolerance))
        << "format " << cases[i].format << ": " << std::hex << Pixel(rgba, i * 4 + 1, 1);
}

TEST_F(D3d9DeviceTest, CombinerOpsMatchTheirFormulas) {
  ASSERT_EQ(Recreate(DefaultParams(D3DFMT_A8R8G8B8)), D3D_OK);
  const uint32_t texel = 0x80C04020, diffuse = 0x40208040, factor = 0xFF808080;
  IDirect3DTexture9* t = SolidTexture(m_device, D3DFMT_A8R8G8B8, &texel, 4);
  auto ch = [](uint32_t v, int shift) { return float((v >> shift) & 0xFF) / 255.0f; };
  auto pack = [](float a, float r, float g, float b) {
    // Sums and doubled products can exceed 1, so they are clamped before rounding: for op 7, red
    // is 192 + 128 = 320, which becomes 255.
    auto q = [](float f) { return uint32_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
    return q(a) << 24 | q(r) << 16 | q(g) << 8 | q(b);
  };
  // Per channel formula on (a1, a2, texture alpha, current alpha).
  struct Case {
    uint32_t op, arg1, arg2;
    float (*f)(float, float, float, float);
  } cases[] = {
      {2, 2, 0, [](float a, float, float, float) { return a; }},
      {3, 2, 0, [](float, float b, float, float) { return b; }},
      {4, 2, 0, [](float a, float b, float, float) { return a * b; }},
      {5, 2, 0, [](float a, float b, float, float) { return 2 * a * b; }},
      {7, 2, 3, [](float a, float b, float, float) { return a + b; }},
      {11, 2, 0, [](float a, float b, float, float) { return a + b - a * b; }},
      {13, 2, 0, [](float a, float b, float at, float) { return a * at + b * (1 - at); }},
      {15, 2, 0, [](float a, float b, float at, float) { return a + b * (1 - at); }},
      {16, 2, 3, [](float a, float b, float, float ac) { return a * ac + b * (1 - ac); }},
      {4, 0x12, 1, [](float a, float b, float, float) { return a * b; }},  // complement; CURRENT = diffuse
  };
  ASSERT_EQ(m_device->SetRenderState(D3DRS_TEXTUREFACTOR, factor), D3D_OK);
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  m_device->SetTexture(0, t);
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    // Each case changes the stage within one scene and draws its own 4 pixel wide column, so a
    // state change that reached the wrong draw would show up in a neighbouring column.
    Stage0(m_device, cases[i].op, cases[i].arg1, cases[i].arg2);
    DrawQuad(m_device, float(i * 4), 0, float(i * 4 + 4), 4, diffuse);
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  auto value = [&](uint32_t arg, int shift) {
    // Argument 2 is the texture and 3 the factor; 0 and 1 both fall through to the diffuse colour,
    // which is what CURRENT holds at stage 0. Bit 0x10 asks for the complement, so red 192 of the
    // texel becomes 63.
    uint32_t src = (arg & 0xF) == 2 ? texel : (arg & 0xF) == 3 ? factor : diffuse;
    float v = ch(src, shift);
    return (arg & 0x10) ? 1 - v : v;
  };
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    float out[4];
    const int shifts[4] = {24, 16, 8, 0};
    // Alpha goes through the same formula as the colours, and the two blend alphas stay fixed
    // across the channels. For op 4 with texture and diffuse, red is 192 * 32 / 255, about 24, and
    // the whole pixel is 0x20182008.
    for (int k = 0; k < 4; ++k)
      out[k] = c.f(value(c.arg1, shifts[k]), value(c.arg2, shifts[k]), ch(texel, 24), ch(diffuse, 24));
    uint32_t want = pack(out[0], out[1], out[2], out[3]);
    EXPECT_TRUE(Near(Pixel(rgba, i * 4 + 1, 1), want, 1))
        << "op " << c.op << ": " << std::hex << Pixel(rgba, i * 4 + 1, 1) << " want " << want;
  }
  t->Release();
}

// Draws stream through one buffer: more of them than it holds in one scene,
// with two strides mixed and one draw larger than the buffer, every pixel ends
// with the colour of its last draw.
TEST_F(D3d9DeviceTest, StreamedDrawsWrapGrowAndMixStrides) {
  // Four extra bytes behind the vertex make the stride 32 instead of 28, so a start offset worked
  // out for one stride is not in general valid for the other.
  struct Padded {
    Vertex v;
    uint32_t pad;
  };
  // The multiplication wraps in 32 bits on purpose and scatters the draw numbers, so neighbouring
  // draws get unrelated colours and a draw that reads another's vertices is noticed.
  auto color = [](uint32_t i) { return 0xFF000000u | ((i * 2654435761u) >> 8); };
  // Writes a quad over the single pixel p, counted row by row: p = 70 is column 6 of row 1. The
  // vertices are placed step bytes apart, so the same code fills both the tight and the padded
  // array.
  auto corners = [](uint32_t p, uint32_t diffuse, Vertex* out, size_t step) {
    float x0 = float(p % kSize) - 0.5f, y0 = float(p / kSize) - 0.5f, x1 = x0 + 1, y1 = y0 + 1;
    const Vertex v[6] = {{x0, y0, 0.5f, 1, diffuse, 0, 0}, {x1, y0, 0.5f, 1, diffuse, 0, 0},
                         {x0, y1, 0.5f, 1, diffuse, 0, 0}, {x1, y0, 0.5f, 1, diffuse, 0, 0},
                         {x1, y1, 0.5f, 1, diffuse, 0, 0}, {x0, y1, 0.5f, 1, diffuse, 0, 0}};
    for (size_t k = 0; k < 6; ++k)
      *reinterpret_cast<Vertex*>(reinterpret_cast<uint8_t*>(out) + k * step) = v[k];
  };
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  ASSERT_EQ(m_device->SetFVF(kFvf), D3D_OK);
  Stage0(m_device, 2, 0, 0);  // SELECTARG1(DIFFUSE)
  // One draw of 6400 quads on pixel 0: more bytes than the buffer starts with.
  std::vector<Vertex> big(6400 * 6);
  // 6400 quads of six 28-byte vertices come to 1075200 bytes in a single draw. All of them paint
  // pixel 0 blue, which the later loop leaves alone.
  for (size_t q = 0; q < 6400; ++q) corners(0, 0xFF0000FF, &big[q * 6], sizeof(Vertex));
  ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12800, big.data(), sizeof(Vertex)), D3D_OK);
  // Then one quad per draw, 1.7 frames' worth of pixels, every seventh draw
  // with a wider stride.
  constexpr uint32_t kDraws = kSize * kSize * 17 / 10;
  // kDraws is 4096 * 17 / 10 = 6963 after truncation, so pixels 1 to 2866 are painted twice. All
  // quads share depth 0.5, and the second pass shows because the default depth test accepts an
  // equal depth.
  for (uint32_t i = 1; i < kDraws; ++i) {
    if (i % (kSize * kSize) == 0) continue;  // pixel 0 keeps the large draw
    if (i % 7 == 0) {
      Padded v[6];
      corners(i % (kSize * kSize), color(i), &v[0].v, sizeof(Padded));
      ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Padded)), D3D_OK) << i;
    } else {
      Vertex v[6];
      corners(i % (kSize * kSize), color(i), v, sizeof(Vertex));
      ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex)), D3D_OK) << i;
    }
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  EXPECT_EQ(Pixel(rgba, 0, 0), 0xFF0000FFu);
  for (uint32_t p = 1; p < kSize * kSize; ++p) {
    // Finds the last draw that touched the pixel: for p = 100 it is 4196, while for p = 3000 the
    // second pass would be 7096, beyond the final draw, so the first one counts.
    uint32_t last = p + kSize * kSize < kDraws ? p + kSize * kSize : p;
    ASSERT_TRUE(Near(Pixel(rgba, p % kSize, p / kSize), color(last), 1))
        << p << ": " << std::hex << Pixel(rgba, p % kSize, p / kSize) << " want " << color(last);
  }
}

TEST_F(D3d9DeviceTest, MissingTextureReadsWhiteAndAlphaTestAt128) {
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  Stage0(m_device, 4, 2, 0);  // MODULATE(TEXTURE, DIFFUSE) with no texture: the diffuse
  DrawQuad(m_device, 0, 60, 4, 64, 0xFF336699);
  m_device->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  m_device->SetRenderState(D3DRS_ALPHAREF, 128);
  Stage0(m_device, 3, 2, 0);  // SELECTARG2(DIFFUSE)
  // The alphas 127 and 128 lie on either side of the edge at the reference 128, so together they
  // tell the functions apart at the point where they change. Each function has its own column,
  // with 127 in the upper quad and 128 in the lower.
  for (uint32_t func = 1; func <= 8; ++func) {
    m_device->SetRenderState(D3DRS_ALPHAFUNC, func);
    DrawQuad(m_device, float(func * 4), 0, float(func * 4 + 4), 4, 0x7FFFFFFF);
    DrawQuad(m_device, float(func * 4), 4, float(func * 4 + 4), 8, 0x80FFFFFF);
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  EXPECT_EQ(Pixel(rgba, 1, 61), 0xFF336699u);
  for (uint32_t func = 1; func <= 8; ++func) {
    auto pass = [&](int a) {
      switch (func) {
        case 1: return false;
        case 2: return a < 128;
        case 3: return a == 128;
        case 4: return a <= 128;
        case 5: return a > 128;
        case 6: return a != 128;
        case 7: return a >= 128;
        default: return true;
      }
    };
    // A passing quad reads as 0xFFFFFFFF although it was drawn with alpha 7F or 80, because this
    // back buffer reports alpha as FF. A rejected one leaves the black of the clear.
    EXPECT_EQ(Pixel(rgba, func * 4 + 1, 1) == 0xFFFFFFFFu, pass(127)) << func;
    EXPECT_EQ(Pixel(rgba, func * 4 + 1, 5) == 0xFFFFFFFFu, pass(128)) << func;
  }
}

TEST_F(D3d9DeviceTest, BlendDepthAndCulling) {
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1, 0), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  Stage0(m_device, 3, 2, 0);
  m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  m_device->SetRenderState(D3DRS_SRCBLEND, 5);   // SRCALPHA
  m_device->SetRenderState(D3DRS_DESTBLEND, 6);  // INVSRCALPHA
  DrawQuad(m_device, 0, 0, 4, 4, 0x80FF0000);
  m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  // Depth: LESSEQUAL; the nearer quad stays, the farther one is rejected.
  DrawQuad(m_device, 8, 0, 12, 4, 0xFF00FF00, 0.25f);
  DrawQuad(m_device, 8, 0, 12, 4, 0xFFFF0000, 0.75f);
  // A triangle wound the other way is culled by the default CULLMODE.
  Vertex ccw[3] = {{16, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {16, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                   {24, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  // This draw relies on the FVF left set by DrawQuad. Pixel (17, 1), checked below, lies well
  // inside the triangle, so finding the blue of the clear there means that it was culled.
  ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(Vertex)), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  std::vector<uint8_t> rgba = ReadColor();
  // With a source alpha of 128/255, red is 255 * 128 / 255 = 128 and the remaining blue is 255 *
  // 127 / 255 = 127, hence 80 and 7F. One step of rounding is allowed.
  EXPECT_TRUE(Near(Pixel(rgba, 1, 1), 0xFF80007F, 1)) << std::hex << Pixel(rgba, 1, 1);
  EXPECT_EQ(Pixel(rgba, 9, 1), 0xFF00FF00u);
  EXPECT_EQ(Pixel(rgba, 17, 1), 0xFF0000FFu);
}

TEST(D3d9Adapter, VideoMemoryTextIsParsedAndClamped) {
  // The result is in bytes and must fit 32 bits, so it stops at 4095 MB, which is 4095 << 20 =
  // 0xFFF00000. Hexadecimal is accepted, a number too long for any integer also ends at the limit,
  // and text without a number gives 0.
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
  // The pattern wraps past 255 from i = 37 on and varies alpha too, so a codec that dropped or
  // premultiplied alpha would fail the comparison.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7);
  std::vector<uint8_t> back;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(PngDecode(PngEncode(rgba, 4, 3), &back, &w, &h));
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 3u);
  EXPECT_EQ(back, rgba);
  std::vector<uint8_t> broken = PngEncode(rgba, 4, 3);
  // Half a PNG must be refused, not decoded as far as it goes.
  broken.resize(broken.size() / 2);
  EXPECT_FALSE(PngDecode(broken, &back, &w, &h));

  std::filesystem::path dir = std::filesystem::temp_directory_path() / "krz_golden_test";
  // A directory left by an earlier run would already hold a golden, and the next check expects a
  // complaint about there being none.
  std::filesystem::remove_all(dir);
  EXPECT_NE(GoldenCheck(dir.string(), "route A", "img", rgba, 4, 3), "");
  setenv("KRZ_GOLDEN_UPDATE", "1", 1);
  EXPECT_EQ(GoldenCheck(dir.string(), "route A", "img", rgba, 4, 3), "");
  // Update mode must be off again before the comparisons below, or they would record the altered
  // image instead of comparing it.
  unsetenv("KRZ_GOLDEN_UPDATE");
  // The space in the route name becomes an underscore in the directory name.
  EXPECT_TRUE(std::filesystem::exists(dir / "route_A" / "img.png"));
  std::vector<uint8_t> near = rgba;
  near[0] = uint8_t(near[0] + 2);
  EXPECT_NE(GoldenCheck(dir.string(), "route A", "img", near, 4, 3), "") << "exact on own route";
  // 12 pixels: 1% allows none to differ by more than 2; by 2 is within tolerance.
  EXPECT_EQ(GoldenCheck(dir.string(), "route B", "img", near, 4, 3), "");
  // The difference is now 3. One pixel in 12 is about 8%, well over the 1% allowed, so even the
  // loose comparison with another route's golden has to fail.
  near[0] = uint8_t(near[0] + 1);
  EXPECT_NE(GoldenCheck(dir.string(), "route B", "img", near, 4, 3), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
