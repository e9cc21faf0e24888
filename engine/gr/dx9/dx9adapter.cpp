// The adapter list: each adapter's hardware device condensed into a record of
// capability flags, limits and video memory; commands 26 and 27.
#include <algorithm>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/gr/dx9/dx9.h"
#include "platform/d3d9/d3d9.h"

namespace {

// Builds a list of usable hardware adapters and answers queries from it. IDxAdapterEnumerate asks
// Direct3D for each ordinal and AddDevice turns the caps, corrected by compatibility flags, into
// one record. The two commands first call IDxD3DGet, which fills the list when it creates the
// binding, and then look up their adapter by list index. That index can differ from the Direct3D
// ordinal, because a device that fails its checks gets no record, so Direct3D calls must use the
// stored ordinal.
std::vector<IDx9::DxAdapterDevice> s_adapters;
bool s_videoMemoryKnown = false;
uint32_t s_videoMemory = 0;

// The two compatibility flags force a fixed size and bypass the cache; otherwise the queried size
// is shared by all adapters until IDxAdapterFree clears the known flag.
uint32_t VideoMemory(uint32_t compatFlags) {
  if (compatFlags & 0x8000000) return 16u << 20;
  if (compatFlags & 0x10000000) return 64u << 20;
  if (!s_videoMemoryKnown) {
    // The setting, the driver's dedicated memory, else 256 MB; clamped to 0xFFF00000.
    s_videoMemory = D3d9AdapterVideoMemory();
    s_videoMemoryKnown = true;
  }
  return s_videoMemory;
}

void AddDevice(IDirect3D9* d3d, uint32_t ordinal, uint32_t type) {
  D3DCAPS9 caps;
  if (d3d->GetDeviceCaps(ordinal, type, &caps) != D3D_OK) return;
  bool hardware = type == D3DDEVTYPE_HAL;
  // A HAL device must report hardware rasterization and any other type must not; a mismatch leaves
  // the device out of the list.
  if (hardware != ((caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION) != 0)) return;
  IDx9::DxAdapterDevice a{};
  a.ordinal = ordinal;
  a.deviceType = type;
  a.clipPlanes = caps.MaxUserClipPlanes;
  a.psVersion = caps.PixelShaderVersion;
  // A stage needs both a blend stage and a texture, so 8 blend stages with 4 simultaneous textures
  // give 4.
  a.stages = std::min(caps.MaxTextureBlendStages, caps.MaxSimultaneousTextures);
  a.vsVersion = caps.VertexShaderVersion;
  // Must run before the first test of compatFlags, since the record starts zeroed and the flags
  // steer the video memory and most of the capability bits below.
  IDxCompatCompute(d3d, &a);
  if (caps.MaxUserClipPlanes == 0) a.compatFlags |= 1;
  a.videoMemory = VideoMemory(a.compatFlags);

  uint32_t f = 0x2000000;
  if (caps.TextureCaps & 0x10000) f |= 0x1;  // cube mip point filtering
  if (!(a.compatFlags & 0x10)) {
    // The bits add up: a limit of 8 sets 0x2 and 0x4 but not 0x8.
    if (caps.MaxAnisotropy >= 4) f |= 0x2;
    if (caps.MaxAnisotropy >= 8) f |= 0x4;
    if (caps.MaxAnisotropy >= 16) f |= 0x8;
  }
  f |= 0x10;  // linear mip filtering
  if (caps.Caps2 & 0x20000) f |= 0x20;
  if (hardware) f |= 0x40;
  if (caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION) f |= 0x80;
  if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) f |= 0x100;
  f |= 0x4000;  // non-power-of-two textures
  // The low word holds major and minor version, so 0xFFFF0200 becomes 0x200 and passes all three
  // tests below.
  uint32_t ps = caps.PixelShaderVersion & 0xFFFF;
  if (ps >= 0x101) f |= 0x8000;
  if (ps >= 0x104) f |= 0x10000;
  if (ps >= 0x200) f |= 0x20000;
  if (type == 2) f |= 0x40000;
  if ((caps.VertexShaderVersion & 0xFFFF) >= 0x101) f |= 0x800000;
  if (a.compatFlags & 0x4000000) {
    ASSERTMSG(a.compatFlags & 0x40, "device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING");
    f |= 0x800100;
    a.vsVersion = 0xFFFE0101;
  }
  // Vertex shaders are dropped where pixel shaders are absent. This runs before the next line
  // clears 0x8000, so compatibility flag 0x800 takes away pixel shaders without taking vertex
  // shaders along.
  if ((f & 0x800000) && !(f & 0x8000)) f &= ~0x800000u;
  if (a.compatFlags & 0x800) f &= ~0x8000u;
  if (a.compatFlags & 0x10000) f &= ~0x800000u;
  if (f & 0x800000) {
    f |= 0x400000;
    a.vsConstantsMax128 = 128;
    // Kept within 96 to 256: a device reporting 1024 gets 256. Without vertex shaders both
    // constant fields stay 0.
    a.vsConstants = std::clamp(caps.MaxVertexShaderConst, 96u, 256u);
  }
  static const uint32_t kNvidia[5] = {0, 0, 1, 2, 2}, kOther[5] = {0, 0, 0, 1, 1};
  std::copy_n(a.vendorId == 0x10DE ? kNvidia : kOther, 5, a.msQuality);
  if (!(a.compatFlags & 0x200)) {
    const uint32_t samples[4] = {2, 3, 4, 8};
    for (uint32_t i = 0; i < 4; ++i) {
      // Each supported count sets its own bit: 4 samples is i = 2, so 0x400 << 2 = 0x1000.
      if (d3d->CheckDeviceMultiSampleType(ordinal, type, D3DFMT_X8R8G8B8, 0, samples[i],
                                          nullptr) == D3D_OK)
        f |= 0x400u << i;
    }
  }
  a.caps = f;
  s_adapters.push_back(a);
}

}  // namespace

void IDxAdapterEnumerate(IDirect3D9* d3d) {
  s_adapters.clear();
  uint32_t count = d3d->GetAdapterCount();
  for (uint32_t ordinal = 0; ordinal < count; ++ordinal) AddDevice(d3d, ordinal, D3DDEVTYPE_HAL);
  s_adapters.shrink_to_fit();
}

bool IDxAdapterGet(uint32_t index, IDx9::DxAdapterDevice* out) {
  if (index >= s_adapters.size()) return false;
  *out = s_adapters[index];
  return true;
}

uint32_t IDxAdapterCount() { return uint32_t(s_adapters.size()); }

void IDxAdapterFree() {
  s_adapters.clear();
  s_adapters.shrink_to_fit();
  s_videoMemoryKnown = false;
}

uint32_t IDxCmdAdapterInfo(const void* record) {
  IDirect3D9* d3d = IDxD3DGet();
  if (!d3d) return DDI_ERR_NO_DIRECT3D;
  uint32_t index = DdiGet32(record, DdiAdapterInfo::ADAPTER);
  if (index >= s_adapters.size()) return DDI_ERR_NO_DEVICE;
  const IDx9::DxAdapterDevice& a = s_adapters[index];
  D3DADAPTER_IDENTIFIER9 id;
  D3dResult r = d3d->GetAdapterIdentifier(a.ordinal, 0, &id);
  if (r != D3D_OK) IDxReportFailure(r);
  uint32_t capacity = DdiGet32(record, DdiAdapterInfo::CAPACITY);
  if (auto* text = DdiGetPtr<wchar>(record, DdiAdapterInfo::TEXT)) {
    // The description as 16-bit text, by the bounded copy: the capacity counts
    // the terminator, and 0 writes nothing.
    wchar wide[sizeof(id.Description)];
    size_t i = 0;
    // The cast to uint8_t stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. The bound
    // leaves room for the terminator.
    for (; i + 1 < sizeof(wide) && id.Description[i]; ++i) wide[i] = wchar(uint8_t(id.Description[i]));
    wide[i] = 0;
    StrCopy(text, wide, capacity);
  }
  // Each output is optional: a null pointer in the record skips it.
  if (auto* flags = DdiGetPtr<uint32_t>(record, DdiAdapterInfo::FLAGS)) *flags = a.caps;
  if (auto* value = DdiGetPtr<uint32_t>(record, DdiAdapterInfo::VALUE)) *value = a.videoMemory;
  return DDI_OK;
}

uint32_t IDxCmdDisplayMode(const void* record) {
  IDirect3D9* d3d = IDxD3DGet();
  if (!d3d) return DDI_ERR_NO_DIRECT3D;
  uint32_t index = DdiGet32(record, DdiDisplayMode::ADAPTER);
  if (index >= s_adapters.size()) return DDI_ERR_NO_DEVICE;
  uint32_t ordinal = s_adapters[index].ordinal;
  uint32_t n = DdiGet32(record, DdiDisplayMode::MODE);
  if (n >= d3d->GetAdapterModeCount(ordinal, D3DFMT_X8R8G8B8)) return DDI_ERR_NO_MODE;
  D3DDISPLAYMODE mode;
  D3dResult r = d3d->EnumAdapterModes(ordinal, D3DFMT_X8R8G8B8, n, &mode);
  if (r != D3D_OK) IDxReportFailure(r);
  bool bits24 = mode.Format == D3DFMT_R8G8B8 || mode.Format == D3DFMT_A8R8G8B8 ||
                mode.Format == D3DFMT_X8R8G8B8;
  if (auto* p = DdiGetPtr<uint32_t>(record, DdiDisplayMode::WIDTH)) *p = mode.Width;
  if (auto* p = DdiGetPtr<uint32_t>(record, DdiDisplayMode::HEIGHT)) *p = mode.Height;
  if (auto* p = DdiGetPtr<uint32_t>(record, DdiDisplayMode::COLOR_BITS)) *p = bits24 ? 24 : 16;
  if (auto* p = DdiGetPtr<uint32_t>(record, DdiDisplayMode::REFRESH)) *p = mode.RefreshRate;
  return DDI_OK;
}
