// Fuzzes material shader binaries: the first byte picks the shader level and
// the adapter's pixel shader version, the rest is a "DX9S" block of a fake
// binary material. The block is validated, the material's shader is made on a
// stand-in device (technique choice, programs created), and every pass of a
// binary shader is applied with its vertex shader. A block that validates must
// give a binary shader or the stage shader, never an assertion.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9shader.h"
#include "engine/gr/dx9/dx9shaderbinary.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/desktop.h"

// Mesa keeps its driver's allocations until the process ends (as in the
// device tests).
#include "platform/d3d9/d3d9leakcheck.h"

namespace {

std::vector<uint8_t> g_block;
uint32_t g_anisotropy = 0;

IGrCallbackTable Table() {
  IGrCallbackTable t{};
  t.deviceGetMetric = [](uint32_t, uint32_t id, uint32_t* value) {
    *value = id == GR_METRIC_BACKBUFFER_CX || id == GR_METRIC_BACKBUFFER_CY ? 16
             : id == GR_METRIC_ANISOTROPY                                   ? g_anisotropy
             : id == GR_METRIC_CAPS                                         ? 0x4
                                                                            : 0;
    return id == GR_METRIC_BACKBUFFER_CX || id == GR_METRIC_BACKBUFFER_CY ||
           id == GR_METRIC_ANISOTROPY || id == GR_METRIC_CAPS;
  };
  t.deviceGetMode = [](uint32_t, uint32_t* mode) {
    *mode = GR_MODE_WINDOWED;
    return true;
  };
  t.deviceGetParentWindow = [](uint32_t) -> WinHandleTag* { return nullptr; };
  t.deviceGetTitle = [](uint32_t) { return "Fuzz"; };
  t.deviceSetMetric = [](uint32_t, uint32_t, uint32_t, uint32_t, bool) {};
  t.deviceSetMode = [](uint32_t, uint32_t, bool) {};
  t.deviceNotifyReset = [](uint32_t) {};
  t.perfAddCounter = [](uint32_t, int32_t) {};
  t.idMarkUsed = [](uint32_t, uint32_t, uint32_t) {};
  t.materialGetPassStages = [](uint32_t, uint32_t, uint32_t*, void*, uint32_t*, uint32_t*) {
    return false;
  };
  t.materialIsBinary = [](uint32_t) { return true; };
  t.materialGetShaderData = [](uint32_t, uint32_t, uint32_t* flags, uint32_t* count,
                               const uint32_t** transforms) -> const void* {
    static const uint32_t kTransforms[2] = {3, 4};
    *flags = 0;
    *count = 2;
    *transforms = kTransforms;
    return g_block.empty() ? nullptr : g_block.data();
  };
  return t;
}
IGrCallbackTable g_table = Table();

std::vector<uint8_t> Record(uint32_t type, uint32_t size) {
  std::vector<uint8_t> r(size, 0);
  DdiPut32(r.data(), DDI_OFS_SIZE, size);
  DdiPut32(r.data(), DDI_OFS_TYPE, type);
  return r;
}

IDx9::DxContext* Context() {
  static IDx9::DxContext* context = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    setenv("LP_NUM_THREADS", "0", 1);
    IDxShaderInstallHooks(IDxGetHooks());
    WinSoftReset();
    std::vector<uint8_t> create = Record(DDI_CMD_CREATE, DdiCreate::SIZE);
    DdiPutPtr(create.data(), DdiCreate::TABLE, &g_table);
    std::vector<uint8_t> settings = Record(DDI_CMD_SETTINGS, DdiSettings::SIZE);
    DdiPut32(settings.data(), DdiSettings::BITS, 0x2080);
    if (DdiExecute(0, uint32_t(create.size()), create.data()) != DDI_OK ||
        DdiExecute(0, uint32_t(settings.size()), settings.data()) != DDI_OK) {
      fprintf(stderr, "dx9shaderbinary_fuzz: no device\n");
      abort();
    }
    return IDxContextForTest(0);
  }();
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  IDx9::DxContext* c = Context();
  c->shaderLevel = data[0] & 3;
  c->adapter.psVersion = (data[0] & 4) ? 0xFFFF0104 : 0xFFFF0200;
  c->adapter.vsVersion = 0xFFFE0101;
  g_anisotropy = (data[0] >> 3) & 1;
  // The block in a buffer of its own size, so that a read past it is caught.
  g_block.assign(data + 1, data + size);
  bool valid = IDxShaderBinaryValidate(g_block.data(), g_block.size());
  // The material hands over only blocks that fit its data.
  uint32_t claimed = 0;
  if (g_block.size() >= 8) memcpy(&claimed, g_block.data() + 4, 4);
  if (g_block.size() < 8 || uint64_t(claimed) + 8 > g_block.size()) g_block.clear();
  IDx9::CShader* s = IDxShaderGet(c, 1);
  if (s->PassCount() && !valid) {
    fprintf(stderr, "dx9shaderbinary_fuzz: a refused block gave a shader\n");
    abort();
  }
  if (dynamic_cast<IDx9::CShaderBinary*>(s)) {
    for (uint32_t pass = 0; pass < s->PassCount(); ++pass) {
      IDx9::DxPassInfo info;
      IDxShaderBeginPass(c, 1, pass, &info);
      uint32_t map[54];
      IDxShaderSetVertexShader(c, 1, 0, pass, 0x312, 1, 1, nullptr, 0, map);
    }
  }
  IDxShaderFree(c, 1);
  return 0;
}
