// The shared-device test fixture.
#include "platform/d3d9/testlib/d3d9fixture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

// The test executables keep the driver libraries loaded (RTLD_NODELETE, below)
// so that their allocations carry their names.
#include "platform/d3d9/d3d9leakcheck.h"

void D3d9TestEnvironment() {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  // Mesa's shader cache stays off unless the run names a folder of its own
  // (ctest sets KRZ_TEST_SHADER_CACHE to one in the build folder): then the
  // test processes of one build share the software rasteriser's compiled
  // shaders, which cuts most of a device test's time under the sanitizers,
  // and never the user's cache.
  const char* cache = getenv("KRZ_TEST_SHADER_CACHE");
  if (cache && *cache) {
    setenv("MESA_SHADER_CACHE_DIR", cache, 1);
    unsetenv("MESA_SHADER_CACHE_DISABLE");
  } else {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  }
  setenv("KRZ_GL_DEBUG", "1", 1);
  // The software rasteriser draws on the calling thread: fewer threads for the
  // leak check to stop at exit, and results that cannot depend on the number
  // of workers.
  setenv("LP_NUM_THREADS", "0", 1);
  for (const char* lib : {"libEGL_mesa.so.0", "libglapi.so.0", "swrast_dri.so",
                          "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
    dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}

D3DPRESENT_PARAMETERS D3d9DeviceTest::DefaultParams(uint32_t format, uint32_t depth) {
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferWidth = kSize;
  params.BackBufferHeight = kSize;
  params.BackBufferFormat = format;
  params.BackBufferCount = 1;
  params.Windowed = 1;
  params.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
  params.AutoDepthStencilFormat = depth;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return params;
}

void D3d9DeviceTest::SetUp() {
  D3d9TestEnvironment();
  d3d9::testing::ClearInjections();
  m_d3d = Direct3DCreate9(32);
  ASSERT_NE(m_d3d, nullptr) << "no SDL video or no OpenGL 3.3 core context";
  ASSERT_EQ(Recreate(DefaultParams()), D3D_OK);
}

D3dResult D3d9DeviceTest::Recreate(const D3DPRESENT_PARAMETERS& params) {
  if (m_device) m_device->Release();
  m_device = nullptr;
  D3DPRESENT_PARAMETERS copy = params;
  D3dResult r = m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &copy, &m_device);
  m_width = copy.BackBufferWidth;
  m_height = copy.BackBufferHeight;
  return r;
}

void D3d9DeviceTest::TearDown() {
  if (m_device) {
    EXPECT_EQ(m_device->Release(), 0u) << "references to the device remain";
  }
  if (m_d3d) {
    EXPECT_EQ(m_d3d->Release(), 0u);
  }
  m_device = nullptr;
  m_d3d = nullptr;
  d3d9::testing::ClearInjections();
  d3d9::testing::LogEnable(false);
  EXPECT_EQ(d3d9::testing::LiveObjects(), 0u) << "objects leaked";
  for (const std::string& error : d3d9::testing::TakeGlErrors()) ADD_FAILURE() << "GL: " << error;
}

std::vector<uint8_t> D3d9DeviceTest::ReadColor() {
  uint32_t w = 0, h = 0;
  return m_device->TestReadColor(&w, &h);
}

uint32_t D3d9DeviceTest::Pixel(const std::vector<uint8_t>& rgba, uint32_t x, uint32_t y) const {
  const uint8_t* p = &rgba[(size_t(y) * m_width + x) * 4];
  return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

void D3d9DeviceTest::MakeBumpTextures(IDirect3DTexture9** bump, IDirect3DTexture9** base) {
  ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, bump, nullptr),
            D3D_OK);
  ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, base, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ((*bump)->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      uint8_t* p = static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 2;
      p[0] = 64;  // du
      p[1] = 0;   // dv
    }
  ASSERT_EQ((*bump)->UnlockRect(0), D3D_OK);
  ASSERT_EQ((*base)->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < 4; ++y)
    memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch), kBumpColumns, 16);
  ASSERT_EQ((*base)->UnlockRect(0), D3D_OK);
}
