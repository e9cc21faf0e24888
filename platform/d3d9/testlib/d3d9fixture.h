// The shared-device test fixture: one stand-in device per test process (ctest
// runs every case in a process of its own), on Mesa's software renderer through
// SDL's offscreen driver, with GL debug output on. A GL error or
// undefined-behaviour message fails the test, and every object must be gone
// after the device's last release.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"

// Sets the environment of the hermetic route (before SDL starts).
void D3d9TestEnvironment();

class D3d9DeviceTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSize = 64;
  void SetUp() override;
  void TearDown() override;
  // Present parameters of the default 64x64 windowed device.
  static D3DPRESENT_PARAMETERS DefaultParams(uint32_t format = D3DFMT_X8R8G8B8,
                                             uint32_t depth = D3DFMT_D24S8);
  // Re-creates the device with other parameters.
  D3dResult Recreate(const D3DPRESENT_PARAMETERS& params);
  // The current colour target, RGBA8, top row first.
  std::vector<uint8_t> ReadColor();
  uint32_t Pixel(const std::vector<uint8_t>& rgba, uint32_t x, uint32_t y) const;  // 0xAARRGGBB
  // The textures of the bump lookup tests, 4 x 4 each: *bump a V8U8 map of
  // du 64, dv 0 everywhere; *base the four columns of kBumpColumns.
  static constexpr uint32_t kBumpColumns[4] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000};
  void MakeBumpTextures(IDirect3DTexture9** bump, IDirect3DTexture9** base);

  IDirect3D9* m_d3d = nullptr;
  IDirect3DDevice9* m_device = nullptr;
  uint32_t m_width = 0, m_height = 0;
};
