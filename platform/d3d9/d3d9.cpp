// The Direct3D 9 stand-in: adapter, device life cycle, back buffer, clears,
// present and read back over one OpenGL 3.3 core context per device.
#include "platform/d3d9/d3d9.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "base/rtl/log.h"
#include "platform/d3d9/d3d9internal.h"

namespace d3d9i {

// One table of GL entry points serves the probe and all devices. Calls through it act on whichever
// context is current, so device code has to go through MakeCurrent first.
D3d9Gl g_gl;
// DebugMessage fills this on a debug context and TakeGlErrors empties it.
std::vector<std::string> g_glErrors;

// --- process-wide adapter state, filled by the one-time probe
struct Probe {
  bool done = false;
  bool ok = false;
  std::string renderer, version;
  int maxSamples = 0;
  int maxTextureSize = 0;
  float maxAnisotropy = 1;
  bool s3tc = false, debug = false;
  std::vector<uint32_t> targetFormats;  // colour formats whose framebuffer is complete
  uint32_t dedicatedKb = 0;  // GL extension's dedicated video memory, 0 when not offered
};
Probe g_probe;
D3d9AdapterSettings g_settings;
// Makes S3tcUsable answer false while the probe's own finding stays as it was.
bool g_hideS3tc = false;
bool g_capsOverridden = false;
D3DCAPS9 g_capsOverride{};
// Capabilities of adapters 1 and up: adapter n reads entry n - 1, since adapter 0 is the probed
// one.
std::vector<D3DCAPS9> g_extraAdapters;

// --- test support state
struct Injection {
  // after counts the calls still let through and count the failures still to give. With after 2
  // and count 1, two calls pass, the third gets result and the fourth passes again.
  D3dResult result = D3D_OK;
  uint32_t after = 0, count = 0;
};
Injection g_inject[size_t(d3d9::testing::Op::Count)];
bool g_readyAfterLoss = false;
bool g_logOn = false;
std::vector<std::string> g_log;
// Changed by the constructor and destructor of ID3dUnknown. It is a plain integer without locking,
// like the reference counts.
uint32_t g_live = 0;
const void* g_watched = nullptr;
uint32_t g_watchedCalls = 0;

// Passes its argument through unchanged, so it can wrap the window in an SDL call and count the
// uses of the watched one. A new SDL call that leaves out this wrapper is missing from the count.
SDL_Window* Named(SDL_Window* window) {
  if (window && window == g_watched) ++g_watchedCalls;
  return window;
}

// Each call uses up one step of the operation's plan, so it must be made once per attempted
// operation. Callers test the answer as nonzero, which relies on D3D_OK being zero.
D3dResult Injected(d3d9::testing::Op op) {
  Injection& in = g_inject[size_t(op)];
  if (in.count == 0) return D3D_OK;
  if (in.after > 0) {
    --in.after;
    return D3D_OK;
  }
  --in.count;
  return in.result;
}

// The attribute has the compiler check the arguments against the format, counting from 1: the
// format is parameter 2 and its values start at 3.
D3dResult Logged(D3dResult result, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Hands back result unchanged, so a method can log and return in one expression. The call text is
// cut at 255 characters, and the larger second buffer leaves room for the separator and the
// number.
D3dResult Logged(D3dResult result, const char* format, ...) {
  if (!g_logOn) return result;
  char line[256];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  char full[300];
  snprintf(full, sizeof(full), "%s = %d", line, result);
  g_log.emplace_back(full);
  return result;
}

// SDL gives no driver name before video starts, and this then answers false. That is why Modes and
// DesktopMode also ask SDL_WasInit.
bool Headless() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && strcmp(driver, "offscreen") == 0;
}

// The stand-in holds SDL video for the rest of the process, with a start of
// its own (SDL counts them): its probe's GL library and the contexts of its
// devices live in it, whoever else (the window layer) starts and quits video.
bool EnsureVideo() {
  static bool held = false;
  if (held) return true;
  // SDL reads the hint when video starts, so it is set only while video is still down, and only
  // when the environment names no display. A driver already running is left alone.
  if (!SDL_WasInit(SDL_INIT_VIDEO) && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  // held becomes true only on success: a failed start can be tried again, while after a good one
  // no further starts are added to SDL's count.
  held = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  return held;
}

// CreateDevice asks for synchronous output, so this runs inside the GL call that caused the
// message. Other kinds, such as performance hints, are dropped.
void APIENTRY DebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message,
                             const void*) {
  if (type == GL_DEBUG_TYPE_ERROR || type == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR)
    g_glErrors.emplace_back(message);
}

// SDL keeps these attributes globally and reads them when a window or context is made, so they are
// set again before each creation. Another user of SDL may have changed them in between.
void SetContextAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  const char* debug = getenv("KRZ_GL_DEBUG");
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS,
                      debug && debug[0] == '1' ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
  // The window's own framebuffer needs no depth or stencil: drawing goes to the device's
  // framebuffer objects, and the window only receives the blit in Present.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// A core profile offers no single extension string, so the names are read one by one by index. It
// needs a current context and loaded entry points.
bool HasExtension(const char* name) {
  GLint count = 0;
  g_gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* ext = reinterpret_cast<const char*>(g_gl.GetStringi(GL_EXTENSIONS, GLuint(i)));
    if (ext && strcmp(ext, name) == 0) return true;
  }
  return false;
}

// One hidden context, made once: renderer strings, limits and extensions.
bool RunProbe() {
  if (g_probe.done) return g_probe.ok;
  // Set before the work starts, so a failed probe is remembered as well and later calls answer
  // false without trying again.
  g_probe.done = true;
  if (!EnsureVideo()) return false;
  // SDL unloads the GL library with its last GL window, and may load it again
  // elsewhere: one load of our own keeps it (and the entry points) in place.
  if (SDL_GL_LoadLibrary(nullptr) != 0) return false;
  SetContextAttributes();
  SDL_Window* window =
      SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) return false;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) {
    SDL_DestroyWindow(window);
    return false;
  }
  // When an entry point is missing, ok stays false, yet control still reaches the clean-up of
  // context and window below.
  if (g_gl.Load()) {
    auto text = [](GLenum name) {
      const char* s = reinterpret_cast<const char*>(g_gl.GetString(name));
      // GetString may answer null, from which a std::string must not be built.
      return std::string(s ? s : "");
    };
    g_probe.renderer = text(GL_RENDERER);
    g_probe.version = text(GL_VERSION);
    g_gl.GetIntegerv(GL_MAX_SAMPLES, &g_probe.maxSamples);
    g_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &g_probe.maxTextureSize);
    g_probe.s3tc = HasExtension("GL_EXT_texture_compression_s3tc");
    g_probe.debug = HasExtension("GL_KHR_debug");
    if (HasExtension("GL_EXT_texture_filter_anisotropic") ||
        HasExtension("GL_ARB_texture_filter_anisotropic")) {
      // Starts at 1, meaning no anisotropy, and is asked for only under the extension, because the
      // query is not valid without it.
      GLint max = 1;
      g_gl.GetIntegerv(0x84FF /* MAX_TEXTURE_MAX_ANISOTROPY */, &max);
      g_probe.maxAnisotropy = float(max);
    }
    if (HasExtension("GL_NVX_gpu_memory_info")) {
      GLint kb = 0;
      g_gl.GetIntegerv(0x9047 /* dedicated video memory, KB */, &kb);
      // A negative answer becomes 0, which D3d9AdapterVideoMemory reads as no figure offered.
      g_probe.dedicatedKb = uint32_t(std::max(kb, 0));
    }
    // The formats that can be render targets: those a framebuffer takes.
    for (uint32_t format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
                            D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_R32F}) {
      // A 4 by 4 texture without pixels is enough, since the test is about the format. A format
      // added to the list needs an entry that FindTexFormat finds, because f is used at once.
      const TexFormat* f = FindTexFormat(format);
      GLuint texture = 0, fbo = 0;
      g_gl.GenTextures(1, &texture);
      g_gl.BindTexture(GL_TEXTURE_2D, texture);
      g_gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(f->internal), 4, 4, 0, f->format, f->type, nullptr);
      g_gl.GenFramebuffers(1, &fbo);
      g_gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
      g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
      if (g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        g_probe.targetFormats.push_back(format);
      // The framebuffer is unbound before it and its texture are deleted, so each round starts
      // from the default binding.
      g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      g_gl.DeleteFramebuffers(1, &fbo);
      g_gl.DeleteTextures(1, &texture);
    }
    g_probe.ok = true;
  }
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  return g_probe.ok;
}

// Fields not set here stay zero, which tells the caller that the feature is absent. Texture size
// and anisotropy come from the probe, so RunProbe has to have succeeded first.
D3DCAPS9 ProbeCaps() {
  D3DCAPS9 caps{};
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.DevCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT | 0x40;
  // The high word marks the shader kind and the low word the version: vertex shaders 1.1 here,
  // pixel shaders 2.0 on the next line.
  caps.VertexShaderVersion = 0xFFFE0101;
  caps.PixelShaderVersion = 0xFFFF0200;
  caps.MaxVertexShaderConst = 256;
  caps.MaxTextureBlendStages = 8;
  caps.MaxSimultaneousTextures = 8;
  caps.MaxUserClipPlanes = 6;
  caps.MaxAnisotropy = uint32_t(g_probe.maxAnisotropy);
  caps.MaxTextureWidth = caps.MaxTextureHeight = uint32_t(g_probe.maxTextureSize);
  caps.TextureCaps = 0x4000 /* cube mip */ | 0x10000 /* mip cube */;
  caps.Caps2 = 0x20000 /* full-screen gamma */;
  return caps;
}

// Without a real display the list comes from the settings, or is the single mode 1024x768 at 60
// Hz. The format is forced to X8R8G8B8 because that is the only one the adapter methods enumerate.
std::vector<D3DDISPLAYMODE> Modes() {
  std::vector<D3DDISPLAYMODE> modes;
  if (Headless() || !SDL_WasInit(SDL_INIT_VIDEO)) {
    modes = g_settings.displayModes;
    if (modes.empty()) modes.push_back({1024, 768, 60, D3DFMT_X8R8G8B8});
    for (D3DDISPLAYMODE& mode : modes) mode.Format = D3DFMT_X8R8G8B8;
    return modes;
  }
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
    // Modes of fewer than 24 bits are left out, as they could not carry the X8R8G8B8 label. An
    // index into this list can therefore differ from SDL's own mode index.
    if (SDL_BITSPERPIXEL(mode.format) < 24) continue;
    modes.push_back({uint32_t(mode.w), uint32_t(mode.h), uint32_t(mode.refresh_rate),
                     D3DFMT_X8R8G8B8});
  }
  return modes;
}

D3DDISPLAYMODE DesktopMode() {
  if (!Headless() && SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
      return {uint32_t(mode.w), uint32_t(mode.h), uint32_t(mode.refresh_rate), D3DFMT_X8R8G8B8};
  }
  D3DDISPLAYMODE mode{1024, 768, 60, D3DFMT_X8R8G8B8};
  // Width and height count only as a pair: a width of 1920 with a height of 0 leaves 1024x768. The
  // refresh rate is taken on its own.
  if (g_settings.desktopWidth && g_settings.desktopHeight) {
    mode.Width = g_settings.desktopWidth;
    mode.Height = g_settings.desktopHeight;
  }
  if (g_settings.desktopRefresh) mode.RefreshRate = g_settings.desktopRefresh;
  return mode;
}

bool IsBackBufferFormat(uint32_t format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5;
}

// Zero means that the format has no plain pixel layout here. CheckDeviceFormat and
// CreateOffscreenPlainSurface use that as a refusal, so a new case also makes both of them accept
// the format.
uint32_t BytesPerPixel(uint32_t format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R32F:
      return 4;
    case D3DFMT_R8G8B8:
      return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
      return 2;
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_A4L4:
      return 1;
    default:
      return 0;
  }
}

bool S3tcUsable() { return g_probe.s3tc && !g_hideS3tc; }
float MaxAnisotropy() { return g_probe.maxAnisotropy; }

}  // namespace d3d9i

using namespace d3d9i;

// The macro expands once for each entry of D3D9_GL_FUNCTIONS. A missing function makes the result
// false, but the remaining ones are still looked up.
bool D3d9Gl::Load() {
  bool ok = true;
#define D3D9_GL_LOAD(type, name)                                                  \
  name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                \
  ok = ok && name != nullptr;
  D3D9_GL_FUNCTIONS(D3D9_GL_LOAD)
#undef D3D9_GL_LOAD
  return ok;
}

// --- reference counting (every object counts as live until it is deleted)
ID3dUnknown::ID3dUnknown() { ++g_live; }
ID3dUnknown::~ID3dUnknown() { --g_live; }
uint32_t ID3dUnknown::AddRef() { return ++m_refs; }
// The count is copied to a local first because m_refs no longer exists after the delete. The
// object must not be touched by the caller once this returns 0.
uint32_t ID3dUnknown::Release() {
  uint32_t left = --m_refs;
  if (left == 0) delete this;
  return left;
}

// --- settings
void D3d9SetAdapterSettings(const D3d9AdapterSettings& settings) { g_settings = settings; }

// Reads a size in megabytes and answers bytes, with 0 for no usable setting. The digit test
// refuses "-1", which strtoull would wrap to a huge number. Base 0 takes hexadecimal too: "256"
// and "0x100" both give 268435456.
uint32_t D3d9ParseVideoMemory(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return 0;
  char* end = nullptr;
  unsigned long long mb = strtoull(text, &end, 0);
  if (mb == 0) return 0;
  // 2^44 megabytes shifted by 20 would leave 64 bits, so such values saturate first. The cap is
  // 4095 MB, the largest whole number of megabytes in 32 bits, so "4096" gives 0xFFF00000 and not
  // 0.
  unsigned long long bytes = mb >= (1ull << 44) ? ~0ull : mb << 20;
  return uint32_t(std::min<unsigned long long>(bytes, 0xFFF00000ull));
}

// A setting wins over the figure from the driver, and 256 MB stands in when neither exists. The
// driver's kilobytes are widened before the shift: 8388608 KB would overflow 32 bits, and comes
// out capped instead.
uint32_t D3d9AdapterVideoMemory() {
  uint32_t setting = D3d9ParseVideoMemory(g_settings.videoMemory.c_str());
  if (setting) return setting;
  if (g_probe.dedicatedKb)
    return uint32_t(std::min<uint64_t>(uint64_t(g_probe.dedicatedKb) << 10, 0xFFF00000ull));
  return 256u << 20;
}

// --- IDirect3D9
IDirect3D9* Direct3DCreate9(uint32_t) {
  // The probe runs on the first call only, and its cached answer serves later ones. Since no
  // IDirect3D9 is made here after a failed probe, its methods can read g_probe without testing it.
  if (!RunProbe()) return nullptr;
  return new IDirect3D9();
}

uint32_t IDirect3D9::GetAdapterCount() { return 1 + uint32_t(g_extraAdapters.size()); }

D3dResult IDirect3D9::GetAdapterIdentifier(uint32_t adapter, uint32_t, D3DADAPTER_IDENTIFIER9* id) {
  if (!id || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  memset(id, 0, sizeof(*id));
  // snprintf cuts each text to its field and terminates it. Driver carries the GL version string,
  // and adapter 0 is named DISPLAY1 because the name counts from 1.
  snprintf(id->Driver, sizeof(id->Driver), "%s", g_probe.version.c_str());
  const std::string& description =
      g_settings.description.empty() ? g_probe.renderer : g_settings.description;
  snprintf(id->Description, sizeof(id->Description), "%s", description.c_str());
  snprintf(id->DeviceName, sizeof(id->DeviceName), "DISPLAY%u", adapter + 1);
  id->VendorId = g_settings.vendorId;
  id->DeviceId = g_settings.deviceId;
  id->DriverVersion = g_settings.driverVersion;
  return D3D_OK;
}

uint32_t IDirect3D9::GetAdapterModeCount(uint32_t adapter, uint32_t format) {
  if (adapter >= GetAdapterCount() || format != D3DFMT_X8R8G8B8) return 0;
  return uint32_t(Modes().size());
}

D3dResult IDirect3D9::EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode,
                                       D3DDISPLAYMODE* out) {
  if (!out || adapter >= GetAdapterCount() || format != D3DFMT_X8R8G8B8)
    return D3DERR_INVALIDCALL;
  // The list is built anew on each call, so an index taken from GetAdapterModeCount holds only
  // while the display setup stays the same.
  std::vector<D3DDISPLAYMODE> modes = Modes();
  if (mode >= modes.size()) return D3DERR_INVALIDCALL;
  *out = modes[mode];
  return D3D_OK;
}

D3dResult IDirect3D9::GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* out) {
  if (!out || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  if (D3dResult r = Injected(d3d9::testing::Op::GetAdapterDisplayMode)) return r;
  *out = DesktopMode();
  return D3D_OK;
}

D3dResult IDirect3D9::GetDeviceCaps(uint32_t adapter, uint32_t deviceType, D3DCAPS9* caps) {
  if (!caps || adapter >= GetAdapterCount() || deviceType != D3DDEVTYPE_HAL)
    return D3DERR_INVALIDCALL;
  if (adapter > 0)
    *caps = g_extraAdapters[adapter - 1];
  else
    *caps = g_capsOverridden ? g_capsOverride : ProbeCaps();
  // Written after the copy, so that the ordinal inside an override or an extra adapter's record
  // does not show through.
  caps->AdapterOrdinal = adapter;
  return D3D_OK;
}

// The order of the tests matters. Compressed formats are settled first and only for usage 0, then
// depth-stencil use, then target use, then plain use. D3DFMT_D24S8 passes as a depth format but
// fails as a plain one, where BytesPerPixel gives 0.
D3dResult IDirect3D9::CheckDeviceFormat(uint32_t adapter, uint32_t, uint32_t, uint32_t usage,
                                        uint32_t, uint32_t format) {
  if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  bool dxt = format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
             format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
  if (dxt) return (S3tcUsable() && usage == 0) ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (usage & 2) return (format == D3DFMT_D24S8 || format == D3DFMT_D16) ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (usage & 1) {
    // Formats stored with a swizzle are never among them: the fragment output
    // would land in the wrong channel.
    return TargetFormatUsable(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  return BytesPerPixel(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

D3dResult IDirect3D9::CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType,
                                             uint32_t adapterFormat, uint32_t renderTargetFormat,
                                             uint32_t depthStencilFormat) {
  if (adapter >= GetAdapterCount() || deviceType != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
  // The two formats are checked each on its own; no rule ties a particular colour format to a
  // depth format.
  if (CheckDeviceFormat(adapter, deviceType, adapterFormat, D3DUSAGE_RENDERTARGET, 1,
                        renderTargetFormat) != D3D_OK ||
      CheckDeviceFormat(adapter, deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL, 1,
                        depthStencilFormat) != D3D_OK)
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

D3dResult IDirect3D9::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t, uint32_t format,
                                                 int32_t, uint32_t samples, uint32_t* quality) {
  if (adapter >= GetAdapterCount() || !IsBackBufferFormat(format)) return D3DERR_INVALIDCALL;
  // A sample count of 0 means no multisampling and passes. With a GL limit of 4, counts 2 and 4
  // pass, while 8 is refused with quality 0; 1 is refused at any limit.
  bool ok = samples == 0 ||
            ((samples == 2 || samples == 4 || samples == 8) && int(samples) <= g_probe.maxSamples);
  if (quality) *quality = ok ? 1 : 0;
  return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// --- the device

D3dResult IDirect3D9::CreateDevice(uint32_t adapter, uint32_t deviceType, void* focusWindow,
                                   uint32_t behaviourFlags, D3DPRESENT_PARAMETERS* params,
                                   IDirect3DDevice9** device) {
  if (!device || !params || adapter >= GetAdapterCount() || deviceType != D3DDEVTYPE_HAL)
    return Logged(D3DERR_INVALIDCALL, "CreateDevice(%u)", adapter);
  *device = nullptr;
  if (D3dResult r = Injected(d3d9::testing::Op::CreateDevice))
    return Logged(r, "CreateDevice(%u)", adapter);
  if (params->EnableAutoDepthStencil) {
    // Each depth format has its own injection, so a test can fail the D24S8 attempt and let a D16
    // attempt through.
    auto op = params->AutoDepthStencilFormat == D3DFMT_D16 ? d3d9::testing::Op::CreateDeviceD16
                                                           : d3d9::testing::Op::CreateDeviceD24S8;
    if (D3dResult r = Injected(op))
      return Logged(r, "CreateDevice(%u, depth %u)", adapter, params->AutoDepthStencilFormat);
  }
  auto* dev = new IDirect3DDevice9();
  dev->m_state = new D3d9DeviceState();
  D3d9DeviceState& s = *dev->m_state;
  s.behaviour = behaviourFlags;
  // The device window takes precedence over the focus window. With neither, the device makes a
  // hidden one, using 64 for a size left at 0.
  s.window = static_cast<SDL_Window*>(params->hDeviceWindow ? params->hDeviceWindow : focusWindow);
  if (!s.window) {
    SetContextAttributes();
    uint32_t w = params->BackBufferWidth ? params->BackBufferWidth : 64;
    uint32_t h = params->BackBufferHeight ? params->BackBufferHeight : 64;
    s.window = SDL_CreateWindow("device", 0, 0, int(w), int(h),
                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // This flag decides who destroys the window: the destructor does so only for one the device
    // made, and the caller's window stays the caller's.
    s.ownsWindow = s.window != nullptr;
  }
  if (s.window) {
    SetContextAttributes();
    s.context = SDL_GL_CreateContext(Named(s.window));
  }
  // Entry points are loaded again for every context: SDL video may have been
  // stopped and started since the probe.
  if (!s.context || !g_gl.Load()) {
    // Giving up goes through Release, so the destructor frees whatever was made so far. It accepts
    // a state with no window or no context.
    dev->Release();
    return Logged(D3DERR_NOTAVAILABLE, "CreateDevice(%u)", adapter);
  }
  if (g_probe.debug && g_gl.DebugMessageCallback) {
    GLint flags = 0;
    // The callback is installed only if the context really has the debug flag, since asking for
    // one does not guarantee it.
    g_gl.GetIntegerv(GL_CONTEXT_FLAGS, &flags);
    if (flags & GL_CONTEXT_FLAG_DEBUG_BIT) {
      g_gl.Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
      g_gl.DebugMessageCallback(DebugMessage, nullptr);
    }
  }
  for (uint32_t i = 0; i < 256; ++i)
    s.gamma.red[i] = s.gamma.green[i] = s.gamma.blue[i] = uint16_t(i * 257);
  D3dResult r = dev->Build(params);
  if (r != D3D_OK) {
    dev->Release();
    return Logged(r, "CreateDevice(%u)", adapter);
  }
  *device = dev;
  return Logged(D3D_OK, "CreateDevice(%u, behaviour 0x%x, depth %u)", adapter, behaviourFlags,
                params->EnableAutoDepthStencil ? params->AutoDepthStencilFormat : 0);
}

IDirect3DDevice9::~IDirect3DDevice9() {
  if (m_state) {
    // The GL objects are freed with the context current; a context that is gone
    // (or cannot be made current) took them with it, and only our records go.
    bool current = m_state->context && MakeCurrent();
    // The order below matters: GL objects need the context, the context is deleted before its
    // window, and m_state goes last because each earlier step reads it.
    FreeTargets(current);
    ReleaseDrawObjects(current);
    if (m_state->context) SDL_GL_DeleteContext(m_state->context);
    if (m_state->ownsWindow) SDL_DestroyWindow(Named(m_state->window));
    delete m_state;
  }
}

bool IDirect3DDevice9::MakeCurrent() {
  if (!m_state->context || !m_state->window) return false;
  // A context that is already current needs no SDL call, which also means the window is not named
  // and the watch count does not rise.
  if (SDL_GL_GetCurrentContext() == m_state->context) return true;
  return SDL_GL_MakeCurrent(Named(m_state->window), m_state->context) == 0;
}

// With gl false only the records are cleared, because deleting by name would hit objects of
// whichever context happens to be current. All names end as 0, so running it twice does no harm.
void IDirect3DDevice9::FreeTargets(bool gl) {
  D3d9DeviceState& s = *m_state;
  // The bindings go first, so that the device's current target no longer refers to the surfaces
  // released below.
  ReleaseBindings();
  if (gl) {
    ForgetAllFramebuffers(s);
  } else {
    s.framebuffers.clear();
    s.currentFbo = 0;
  }
  if (s.backBuffer) s.backBuffer->Release();
  if (s.depth) s.depth->Release();
  s.backBuffer = s.depth = nullptr;
  if (gl) {
    GLuint fbos[2] = {s.fbo, s.resolveFbo};
    GLuint rbs[3] = {s.colorRb, s.depthRb, s.resolveRb};
    // GL ignores the name 0 in these deletes, so a device without depth or multisampling needs no
    // separate case.
    g_gl.DeleteFramebuffers(2, fbos);
    g_gl.DeleteRenderbuffers(3, rbs);
  }
  s.fbo = s.resolveFbo = s.colorRb = s.depthRb = s.resolveRb = 0;
}

// To be called while the caller's window still exists. A device on its own window, or one without
// a context, has nothing to do. Otherwise the context moves to a hidden window, or the device is
// lost if that fails.
D3dResult D3d9DeviceDetachWindow(IDirect3DDevice9* device) {
  if (!device) return D3DERR_INVALIDCALL;
  D3d9DeviceState& s = *device->m_state;
  if (s.ownsWindow || !s.context) return Logged(D3D_OK, "DetachWindow()");
  // A hidden window of the same GL attributes takes the context: the device
  // goes on as before, only nothing is shown.
  SDL_Window* own = nullptr;
  if (Injected(d3d9::testing::Op::DetachWindow) == D3D_OK) {
    SetContextAttributes();
    own = SDL_CreateWindow("device", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // A new window that cannot take the context is destroyed again, and control goes on to the
    // lost path below.
    if (own && SDL_GL_MakeCurrent(Named(own), s.context) != 0) {
      SDL_DestroyWindow(Named(own));
      own = nullptr;
    }
  }
  // Set on both outcomes. Present then reports success without showing anything, and Build refuses
  // full screen.
  s.detached = true;
  if (own) {
    s.window = own;
    s.ownsWindow = true;
    return Logged(D3D_OK, "DetachWindow()");
  }
  // No window to keep the context on: the context goes now, while its window
  // still exists, and every GL object of the device with it. The device stays
  // lost; its objects can still be released.
  LogMsgA(2, "d3d9: the device's context has no window left (%s); the device is lost",
          SDL_GetError());
  SDL_GL_DeleteContext(s.context);
  // With no context MakeCurrent answers false from here on, so Reset cannot revive the device, and
  // destructors drop their records without calling GL.
  s.context = nullptr;
  s.window = nullptr;
  s.lost = 1;
  s.inScene = false;
  return Logged(D3DERR_DEVICELOST, "DetachWindow()");
}

// Build calls this last, after the default targets are bound, because the viewport is sized from
// the current target. A successful reset therefore discards the states and bindings the caller had
// set.
void IDirect3DDevice9::SetDefaults() {
  D3d9DeviceState& s = *m_state;
  memset(s.renderStates, 0, sizeof(s.renderStates));
  uint32_t* rs = s.renderStates;
  // Depth testing starts enabled only when the device made its own depth surface.
  rs[D3DRS_ZENABLE] = s.params.EnableAutoDepthStencil ? 1 : 0;
  rs[D3DRS_FILLMODE] = 3;
  rs[D3DRS_SHADEMODE] = 2;
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_LASTPIXEL] = 1;
  // Source factor ONE and destination factor ZERO: a blend switched on without further settings
  // simply overwrites.
  rs[D3DRS_SRCBLEND] = 2;
  rs[D3DRS_DESTBLEND] = 1;
  rs[D3DRS_CULLMODE] = 3;
  rs[D3DRS_ZFUNC] = 4;
  rs[D3DRS_ALPHAFUNC] = 8;
  // Render states are 32-bit words, so floats are kept as their bits: 0x3F800000 is 1.0.
  rs[D3DRS_FOGEND] = 0x3F800000;
  rs[D3DRS_FOGDENSITY] = 0x3F800000;
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = 1;
  rs[D3DRS_STENCILFUNC] = 8;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = 1;
  rs[D3DRS_LIGHTING] = 1;
  rs[D3DRS_COLORVERTEX] = 1;
  rs[D3DRS_LOCALVIEWER] = 1;
  rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  for (auto& sampler : s.samplerStates) {
    std::fill(std::begin(sampler), std::end(sampler), 0u);
    sampler[1] = sampler[2] = sampler[3] = 1;  // address WRAP
    sampler[5] = sampler[6] = 1;               // MAG/MIN POINT
    sampler[10] = 1;                           // MAXANISOTROPY
  }
  for (uint32_t stage = 0; stage < D3D_MAX_STAGES; ++stage) {
    uint32_t* ts = s.stageStates[stage];
    std::fill(ts, ts + D3DTSS_STATE_COUNT, 0u);
    // Only stage 0 starts active, with MODULATE for colour and SELECTARG1 for alpha. The value 1
    // disables the later stages.
    ts[1] = stage == 0 ? 4 : 1;  // COLOROP
    ts[2] = 2;                   // COLORARG1 TEXTURE
    ts[3] = 1;                   // COLORARG2 CURRENT
    ts[4] = stage == 0 ? 2 : 1;  // ALPHAOP
    ts[5] = 2;
    ts[6] = 1;
    ts[11] = stage;  // TEXCOORDINDEX
  }
  memset(s.clipPlanes, 0, sizeof(s.clipPlanes));
  s.viewport = {0, 0, TargetAccess::TargetWidth(s), TargetAccess::TargetHeight(s), 0.0f, 1.0f};
  s.inScene = false;
  // Bindings go back to none, as on the platform.
  for (auto& t : s.textures) t = nullptr;
  for (auto& stream : s.streams) stream = {};
  s.indices = nullptr;
  s.layout = nullptr;
  s.fvf = 0;
}

// Shared by CreateDevice and Reset. It overwrites the GL names in the state, so earlier targets
// must be freed before the call. Arguments are checked before anything is allocated, and defaults
// are written back into params for the caller to see.
D3dResult IDirect3DDevice9::Build(D3DPRESENT_PARAMETERS* params) {
  D3d9DeviceState& s = *m_state;
  if (!MakeCurrent()) return D3DERR_NOTAVAILABLE;
  if (params->BackBufferFormat == D3DFMT_UNKNOWN) params->BackBufferFormat = D3DFMT_X8R8G8B8;
  if (!IsBackBufferFormat(params->BackBufferFormat)) return D3DERR_INVALIDCALL;
  if (params->BackBufferWidth == 0 || params->BackBufferHeight == 0) {
    int w = 0, h = 0;
    // Each zero size is filled on its own from the window: width 0 and height 600 on a window 800
    // wide gives 800x600. The minimum of 1 avoids empty storage.
    SDL_GL_GetDrawableSize(Named(s.window), &w, &h);
    if (params->BackBufferWidth == 0) params->BackBufferWidth = uint32_t(std::max(w, 1));
    if (params->BackBufferHeight == 0) params->BackBufferHeight = uint32_t(std::max(h, 1));
  }
  uint32_t samples = params->MultiSampleType;
  // 0 means no multisampling and skips the check, while 1 is refused outright.
  if (samples == 1 || (samples && CheckMultiSample(samples) != D3D_OK)) return D3DERR_INVALIDCALL;
  if (params->EnableAutoDepthStencil && params->AutoDepthStencilFormat != D3DFMT_D24S8 &&
      params->AutoDepthStencilFormat != D3DFMT_D16)
    return D3DERR_INVALIDCALL;
  if (!params->Windowed) {
    std::vector<D3DDISPLAYMODE> modes = Modes();
    auto it = std::find_if(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
      // Full screen takes only a listed size. A refresh rate of 0 matches any rate, and the first
      // match in the list is then used.
      return m.Width == params->BackBufferWidth && m.Height == params->BackBufferHeight &&
             (params->FullScreen_RefreshRateInHz == 0 ||
              m.RefreshRate == params->FullScreen_RefreshRateInHz);
    });
    // Full screen needs a window to show.
    if (it == modes.end() || s.detached) return D3DERR_NOTAVAILABLE;
    if (!Headless()) {
      SDL_DisplayMode mode{};
      mode.w = int(it->Width);
      mode.h = int(it->Height);
      mode.refresh_rate = int(it->RefreshRate);
      // The mode is set before the switch, because SDL applies the window's stored mode when it
      // goes full screen.
      if (SDL_SetWindowDisplayMode(Named(s.window), &mode) != 0 ||
          SDL_SetWindowFullscreen(Named(s.window), SDL_WINDOW_FULLSCREEN) != 0)
        return D3DERR_NOTAVAILABLE;
    }
  } else if (!Headless() && !s.detached &&
             (SDL_GetWindowFlags(Named(s.window)) & SDL_WINDOW_FULLSCREEN)) {
    SDL_SetWindowFullscreen(Named(s.window), 0);
  }
  // Stored after the zero sizes and unknown format were filled in, so later readers see the values
  // actually used.
  s.params = *params;
  s.width = params->BackBufferWidth;
  s.height = params->BackBufferHeight;
  s.samples = samples;
  // X8 and A8 formats both get an alpha channel in storage. R5G6B5 is held with 8 bits per
  // channel, so it has more precision than its name says.
  GLenum colorFormat = params->BackBufferFormat == D3DFMT_R5G6B5 ? GL_RGB8 : GL_RGBA8;
  // A count of 0 makes single-sample storage. Colour and depth have to be given the same count, or
  // GL reports the framebuffer as incomplete.
  auto storage = [&](GLuint rb, GLenum format, uint32_t count) {
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, rb);
    if (count)
      g_gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(count), format,
                                          GLsizei(s.width), GLsizei(s.height));
    else
      g_gl.RenderbufferStorage(GL_RENDERBUFFER, format, GLsizei(s.width), GLsizei(s.height));
  };
  g_gl.GenFramebuffers(1, &s.fbo);
  g_gl.GenRenderbuffers(1, &s.colorRb);
  storage(s.colorRb, colorFormat, samples);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.colorRb);
  if (params->EnableAutoDepthStencil) {
    bool d16 = params->AutoDepthStencilFormat == D3DFMT_D16;
    g_gl.GenRenderbuffers(1, &s.depthRb);
    // D16 carries no stencil, so it is attached at the depth point alone; Clear refuses a stencil
    // clear for it.
    storage(s.depthRb, d16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8, samples);
    g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER,
                                 d16 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT,
                                 GL_RENDERBUFFER, s.depthRb);
  }
  bool complete = g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // Only a multisampled back buffer needs the second, single-sample framebuffer. It holds colour
  // alone, as that is all ResolvedBackBuffer copies.
  if (complete && samples) {
    g_gl.GenFramebuffers(1, &s.resolveFbo);
    g_gl.GenRenderbuffers(1, &s.resolveRb);
    storage(s.resolveRb, colorFormat, 0);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, s.resolveFbo);
    g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                 s.resolveRb);
    complete = g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  if (!complete) {
    FreeTargets();
    return D3DERR_NOTAVAILABLE;
  }
  // An X8 back buffer keeps alpha 1 (draws mask it, clears write 1), so that
  // reads need no pass over the pixels: it starts opaque black.
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  // GL clears obey the scissor and the colour mask, so state left by earlier drawing would leave
  // part of the new buffer undefined.
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  g_gl.ClearColor(0, 0, 0, 1);
  g_gl.Clear(GL_COLOR_BUFFER_BIT);
  auto makeSurface = [&](int kind, uint32_t format) {
    auto* surface = new IDirect3DSurface9();
      surface->m_device = this;
    surface->m_pool = D3DPOOL_DEFAULT;
    surface->m_kind = kind;
    // The surface only borrows this renderbuffer: FreeTargets deletes it, while the surface
    // destructor deletes those of kinds 4 and 5. It takes no reference on the device either, since
    // device and surface would then keep each other alive.
    surface->m_rb = kind == 1 ? s.colorRb : s.depthRb;
    surface->m_desc = {format, 1, kind == 1 ? 1u : 2u, D3DPOOL_DEFAULT, samples, 0, s.width,
                       s.height};
    return surface;
  };
  s.backBuffer = makeSurface(1, params->BackBufferFormat);
  if (params->EnableAutoDepthStencil) s.depth = makeSurface(2, params->AutoDepthStencilFormat);
  // Binding comes before SetDefaults, which reads the target's size for the viewport.
  BindDefaultTargets();
  SDL_GL_SetSwapInterval(params->PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  SetDefaults();
  return D3D_OK;
}

D3dResult IDirect3DDevice9::CheckMultiSample(uint32_t samples) {
  bool ok = (samples == 2 || samples == 4 || samples == 8) && int(samples) <= g_probe.maxSamples;
  return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

D3dResult IDirect3DDevice9::TestCooperativeLevel() {
  D3d9DeviceState& s = *m_state;
  if (D3dResult r = Injected(d3d9::testing::Op::TestCooperativeLevel))
    return Logged(r, "TestCooperativeLevel()");
  // lost is 0 for a working device, 1 for lost and 2 for ready to be reset. Only this poll moves 1
  // to 2, after MakeDeviceReady, so a caller that skips it still has Reset refused.
  if (s.lost == 1 && g_readyAfterLoss) s.lost = 2;
  D3dResult r = s.lost == 0 ? D3D_OK : s.lost == 1 ? D3DERR_DEVICELOST : D3DERR_DEVICENOTRESET;
  return Logged(r, "TestCooperativeLevel()");
}

D3dResult IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params) {
  D3d9DeviceState& s = *m_state;
  if (!params) return Logged(D3DERR_INVALIDCALL, "Reset()");
  // The platform refuses a reset while DEFAULT-pool objects or references to the
  // back buffer or depth surface live. The device's own hold on its current
  // target and depth-stencil surface does not count: a reset sets the back
  // buffer and its depth surface again, so it lets go of them first.
  if (!MakeCurrent()) return Logged(D3DERR_DRIVERINTERNALERROR, "Reset()");
  // With the bindings gone, the device's own hold is the single reference left on each surface, so
  // a count above 1 means somebody else has one.
  ReleaseBindings();
  bool held = (s.backBuffer && s.backBuffer->m_refs > 1) || (s.depth && s.depth->m_refs > 1) ||
              s.defaultPoolObjects > 0;
  // Refusals are collected here so that they share one exit, which puts the targets back. The held
  // and lost tests come first, so a reset they refuse does not use up an injection.
  D3dResult early = D3D_OK;
  if (held)
    early = Logged(D3DERR_INVALIDCALL, "Reset(held)");
  else if (s.lost == 1)
    early = Logged(D3DERR_DEVICELOST, "Reset()");
  else if (D3dResult r = Injected(d3d9::testing::Op::Reset))
    early = Logged(r, "Reset()");
  else if (params->EnableAutoDepthStencil) {
    auto op = params->AutoDepthStencilFormat == D3DFMT_D16 ? d3d9::testing::Op::ResetD16
                                                           : d3d9::testing::Op::ResetD24S8;
    if (D3dResult r = Injected(op))
      early = Logged(r, "Reset(depth %u)", params->AutoDepthStencilFormat);
  }
  if (early != D3D_OK) {
    // The bindings were released above, so a refused reset leaves the back buffer and its depth
    // surface bound, not a target the caller had set.
    BindDefaultTargets();
    return early;
  }
  // From here the old targets are gone. If Build fails, the device has no framebuffer and Present
  // refuses until a later Reset succeeds; lost keeps its value.
  FreeTargets();
  D3dResult r = Build(params);
  if (r == D3D_OK) {
    s.lost = 0;
    g_readyAfterLoss = false;
  }
  return Logged(r, "Reset(%ux%u, format %u, depth %u)", params->BackBufferWidth,
                params->BackBufferHeight, params->BackBufferFormat,
                params->EnableAutoDepthStencil ? params->AutoDepthStencilFormat : 0);
}

namespace {

// The single-sample framebuffer that holds the back buffer's pixels: the back
// buffer itself, or its unflipped resolve when multisampled (GL refuses a scaled
// or mirrored blit, and pixel reads, from a multisampled framebuffer).
GLuint ResolvedBackBuffer(const D3d9DeviceState& s) {
  // Without multisampling no copy is made. Otherwise the call changes the read and draw
  // framebuffer bindings, so the caller must bind what it needs afterwards.
  if (!s.samples) return s.fbo;
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s.fbo);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s.resolveFbo);
  g_gl.BlitFramebuffer(0, 0, GLint(s.width), GLint(s.height), 0, 0, GLint(s.width),
                       GLint(s.height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
  return s.resolveFbo;
}

}  // namespace

// The rectangles, window override and region are ignored: the whole back buffer goes to the
// device's own window.
D3dResult IDirect3DDevice9::Present(const void*, const void*, void*, const void*) {
  D3d9DeviceState& s = *m_state;
  if (s.lost) return Logged(D3DERR_DEVICELOST, "Present()");
  if (D3dResult r = Injected(d3d9::testing::Op::PresentLost)) {
    // Whichever failure was injected, the caller is told of a lost device, and that state lasts
    // until a Reset succeeds.
    s.lost = 1;
    return Logged(r ? D3DERR_DEVICELOST : r, "Present()");
  }
  if (s.inScene || !s.fbo || !MakeCurrent()) return Logged(D3DERR_INVALIDCALL, "Present()");
  // The caller's window is gone: there is nothing to show the frame in.
  if (s.detached) return Logged(D3D_OK, "Present(no window)");
  const GLuint source = ResolvedBackBuffer(s);
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(Named(s.window), &w, &h);
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, source);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  g_gl.Disable(GL_SCISSOR_TEST);
  // The target's top and bottom are swapped to mirror the picture. Row 0 of the back buffer is the
  // top in Direct3D but y 0 is the bottom in GL, so in a window 600 high it lands at y 600.
  // Filtering is used only when the sizes differ.
  g_gl.BlitFramebuffer(0, 0, GLint(s.width), GLint(s.height), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                       (uint32_t(w) == s.width && uint32_t(h) == s.height) ? GL_NEAREST : GL_LINEAR);
  SDL_GL_SwapWindow(Named(s.window));
  s.currentFbo = 0;  // bound again before the next draw or clear
  return Logged(D3D_OK, "Present()");
}

D3dResult IDirect3DDevice9::BeginScene() {
  D3d9DeviceState& s = *m_state;
  // Scenes do not nest: a second begin without an end is refused, and so is Present while a scene
  // is open.
  if (s.inScene) return Logged(D3DERR_INVALIDCALL, "BeginScene()");
  s.inScene = true;
  return Logged(D3D_OK, "BeginScene()");
}

D3dResult IDirect3DDevice9::EndScene() {
  D3d9DeviceState& s = *m_state;
  if (!s.inScene) return Logged(D3DERR_INVALIDCALL, "EndScene()");
  s.inScene = false;
  return Logged(D3D_OK, "EndScene()");
}

D3dResult IDirect3DDevice9::Clear(uint32_t count, const D3DRECT* rects, uint32_t flags,
                                  uint32_t color, float z, uint32_t stencil) {
  D3d9DeviceState& s = *m_state;
  // Refused before anything is drawn: a count without rectangles, unknown flag bits, depth or
  // stencil without such a surface, and stencil on a format that has none.
  if ((count && !rects) || (flags & ~7u) ||
      ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !s.depthStencil) ||
      ((flags & D3DCLEAR_STENCIL) && TargetAccess::DepthFormat(s) != D3DFMT_D24S8))
    return Logged(D3DERR_INVALIDCALL, "Clear(%u, 0x%x, 0x%08x)", count, flags, color);
  // A lost device accepts the clear and draws nothing; the loss is reported by Present and
  // TestCooperativeLevel.
  if (s.lost) return Logged(D3D_OK, "Clear(%u, 0x%x, 0x%08x)", count, flags, color);
  if (!MakeCurrent()) return Logged(D3DERR_DRIVERINTERNALERROR, "Clear()");
  if (!TargetAccess::BindCurrent(s))
    return Logged(D3D_OK, "Clear(%u, 0x%x, 0x%08x, skipped)", count, flags, color);
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    mask |= GL_COLOR_BUFFER_BIT;
    bool x8 = !TargetAccess::TargetHasAlpha(s);
    // The colour is packed as ARGB. 0x80FF0000 becomes red 1.0 with alpha 128/255, or with alpha 1
    // on a target without alpha.
    g_gl.ClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                    float(color & 0xFF) / 255.0f, x8 ? 1.0f : float(color >> 24) / 255.0f);
    // GL clears respect the write masks, so each plane's mask is opened before it is cleared.
    // Otherwise a draw that had switched writes off would block the clear.
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    mask |= GL_DEPTH_BUFFER_BIT;
    g_gl.ClearDepth(double(std::clamp(z, 0.0f, 1.0f)));
    g_gl.DepthMask(GL_TRUE);
  }
  if (flags & D3DCLEAR_STENCIL) {
    mask |= GL_STENCIL_BUFFER_BIT;
    g_gl.ClearStencil(GLint(stencil & 0xFF));
    g_gl.StencilMask(0xFF);
  }
  // Clears stay inside the viewport (and the rectangles, when given).
  const D3DVIEWPORT9& v = s.viewport;
  D3DRECT whole{int32_t(v.X), int32_t(v.Y), int32_t(v.X + v.Width), int32_t(v.Y + v.Height)};
  g_gl.Enable(GL_SCISSOR_TEST);
  // Without rectangles the loop runs once over the viewport. With no flags the mask is 0 and it
  // does not run at all.
  uint32_t n = count ? count : 1;
  for (uint32_t i = 0; i < n && mask; ++i) {
    D3DRECT r = whole;
    if (count) {
      // Each rectangle is cut to the viewport: x from 50 to 200 against a viewport from 100 to 400
      // clears 100 to 200. An empty overlap is skipped, because GL rejects a negative scissor
      // size.
      r.x1 = std::max(r.x1, rects[i].x1);
      r.y1 = std::max(r.y1, rects[i].y1);
      r.x2 = std::min(r.x2, rects[i].x2);
      r.y2 = std::min(r.y2, rects[i].y2);
      if (r.x2 <= r.x1 || r.y2 <= r.y1) continue;
    }
    // The y values are used unflipped, as the back buffer keeps its top row at y 0 until Present
    // mirrors it.
    g_gl.Scissor(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
    g_gl.Clear(mask);
  }
  g_gl.Disable(GL_SCISSOR_TEST);
  return Logged(D3D_OK, "Clear(%u, 0x%x, 0x%08x)", count, flags, color);
}

D3dResult IDirect3DDevice9::GetDisplayMode(uint32_t swapChain, D3DDISPLAYMODE* mode) {
  if (swapChain != 0 || !mode) return D3DERR_INVALIDCALL;
  D3d9DeviceState& s = *m_state;
  // A windowed device reports the desktop. In full screen the refresh rate is the one asked for,
  // so it reads 0 when the caller accepted any.
  if (s.params.Windowed) {
    *mode = DesktopMode();
  } else {
    *mode = {s.width, s.height, s.params.FullScreen_RefreshRateInHz, s.params.BackBufferFormat};
  }
  return D3D_OK;
}

D3dResult IDirect3DDevice9::SetDialogBoxMode(int32_t enable) {
  m_state->dialogBoxMode = enable != 0;
  return Logged(D3D_OK, "SetDialogBoxMode(%d)", enable);
}

void IDirect3DDevice9::SetGammaRamp(uint32_t, uint32_t, const D3DGAMMARAMP* ramp) {
  if (!ramp) return;
  D3d9DeviceState& s = *m_state;
  // The ramp is stored even when it cannot be applied, so GetGammaRamp gives back what was set in
  // windowed or headless use too.
  s.gamma = *ramp;
  if (!Headless() && !s.params.Windowed && !s.detached) {
    int display = SDL_GetWindowDisplayIndex(Named(s.window));
    if (display >= 0)
      SDL_SetWindowGammaRamp(Named(s.window), s.gamma.red, s.gamma.green, s.gamma.blue);
  }
  Logged(D3D_OK, "SetGammaRamp(%u)", unsigned(ramp->red[255]));
}

void IDirect3DDevice9::GetGammaRamp(uint32_t, D3DGAMMARAMP* ramp) {
  if (ramp) *ramp = m_state->gamma;
}

D3dResult IDirect3DDevice9::EvictManagedResources() {
  return Logged(D3D_OK, "EvictManagedResources()");
}

D3dResult IDirect3DDevice9::GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t,
                                          IDirect3DSurface9** surface) {
  if (!surface || swapChain != 0 || index != 0 || !m_state->backBuffer)
    return Logged(D3DERR_INVALIDCALL, "GetBackBuffer(%u)", index);
  // The caller receives a reference of its own and has to release it; while it is held, Reset is
  // refused.
  m_state->backBuffer->AddRef();
  *surface = m_state->backBuffer;
  return Logged(D3D_OK, "GetBackBuffer(%u)", index);
}

D3dResult IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport) {
  D3d9DeviceState& s = *m_state;
  // The sums are made in 64 bits so that they cannot wrap: X 0xFFFFFFFF with Width 2 would come
  // out as 1 in 32 bits and pass.
  if (!viewport || viewport->Width == 0 || viewport->Height == 0 ||
      uint64_t(viewport->X) + viewport->Width > TargetAccess::TargetWidth(s) ||
      uint64_t(viewport->Y) + viewport->Height > TargetAccess::TargetHeight(s) ||
      viewport->MinZ > viewport->MaxZ)
    return Logged(D3DERR_INVALIDCALL, "SetViewport()");
  s.viewport = *viewport;
  return Logged(D3D_OK, "SetViewport(%u, %u, %u, %u)", viewport->X, viewport->Y, viewport->Width,
                viewport->Height);
}

D3dResult IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = m_state->viewport;
  return D3D_OK;
}

D3dResult IDirect3DDevice9::SetClipPlane(uint32_t index, const float* plane) {
  if (index >= 6 || !plane) return Logged(D3DERR_INVALIDCALL, "SetClipPlane(%u)", index);
  // Sixteen bytes are the four floats of one plane equation.
  memcpy(m_state->clipPlanes[index], plane, 16);
  return Logged(D3D_OK, "SetClipPlane(%u)", index);
}

D3dResult IDirect3DDevice9::SetRenderState(uint32_t state, uint32_t value) {
  if (state >= D3DRS_STATE_COUNT)
    return Logged(D3DERR_INVALIDCALL, "SetRenderState(%u, %u)", state, value);
  // The value is only recorded, without a check of its meaning, and no GL state changes here. The
  // bound above keeps the index inside the array.
  m_state->renderStates[state] = value;
  if (state == D3DRS_FOGTABLEMODE && value != 0)
    LOG_MSG_ONCE_A(1, "d3d9: table fog is drawn as vertex fog");
  return Logged(D3D_OK, "SetRenderState(%u, %u)", state, value);
}

D3dResult IDirect3DDevice9::GetRenderState(uint32_t state, uint32_t* value) {
  if (state >= D3DRS_STATE_COUNT || !value) return D3DERR_INVALIDCALL;
  *value = m_state->renderStates[state];
  return D3D_OK;
}

D3dResult IDirect3DDevice9::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) {
  if (sampler >= 16 || state >= D3DSAMP_STATE_COUNT)
    return Logged(D3DERR_INVALIDCALL, "SetSamplerState(%u, %u, %u)", sampler, state, value);
  m_state->samplerStates[sampler][state] = value;
  return Logged(D3D_OK, "SetSamplerState(%u, %u, %u)", sampler, state, value);
}

D3dResult IDirect3DDevice9::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
  if (stage >= D3D_MAX_STAGES || state >= D3DTSS_STATE_COUNT)
    return Logged(D3DERR_INVALIDCALL, "SetTextureStageState(%u, %u, %u)", stage, state, value);
  m_state->stageStates[stage][state] = value;
  return Logged(D3D_OK, "SetTextureStageState(%u, %u, %u)", stage, state, value);
}

D3dResult IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  m_state->material = *material;
  return Logged(D3D_OK, "SetMaterial()");
}

D3dResult IDirect3DDevice9::CreateOffscreenPlainSurface(uint32_t width, uint32_t height,
                                                        uint32_t format, uint32_t pool,
                                                        IDirect3DSurface9** surface, void*) {
  // Only system-memory surfaces are made here. The size limit keeps the pitch well within 32 bits:
  // 16384 pixels of 4 bytes make 65536, and the full surface 1 GiB.
  if (!surface || width == 0 || height == 0 || pool != D3DPOOL_SYSTEMMEM ||
      BytesPerPixel(format) == 0 || width > 16384 || height > 16384)
    return Logged(D3DERR_INVALIDCALL, "CreateOffscreenPlainSurface(%u, %u, %u)", width, height,
                  format);
  *surface = nullptr;
  if (D3dResult r = Injected(d3d9::testing::Op::CreateOffscreenPlainSurface))
    return Logged(r, "CreateOffscreenPlainSurface(%u, %u, %u)", width, height, format);
  auto* s = new IDirect3DSurface9();
  s->m_device = this;
  // The surface keeps its device alive; the destructor's system-memory branch gives this reference
  // back.
  AddRef();
  s->m_pool = D3DPOOL_SYSTEMMEM;
  s->m_desc = {format, 1, 0, D3DPOOL_SYSTEMMEM, 0, 0, width, height};
  // Rows are packed without padding: 5 pixels of R8G8B8 give a pitch of 15, so readers must step
  // by the pitch reported in LockRect.
  s->m_pitch = width * BytesPerPixel(format);
  s->m_bits.assign(size_t(s->m_pitch) * height, 0);
  *surface = s;
  return Logged(D3D_OK, "CreateOffscreenPlainSurface(%u, %u, %u)", width, height, format);
}

// --- surfaces
IDirect3DSurface9::~IDirect3DSurface9() {
  // What the surface holds depends on its kind: a texture's surface holds the texture, a target or
  // depth surface the device and a renderbuffer, and a system-memory surface just the device. The
  // device's own kinds 1 and 2 hold nothing.
  if (m_texture) {
    m_texture->Release();
  } else if (m_kind == 4 || m_kind == 5) {
    // Render-target and depth-stencil surfaces own their renderbuffer.
    D3d9DeviceState& s = *m_device->m_state;
    // If the context is gone the renderbuffer went with it, and only the bookkeeping below remains
    // to be done.
    if (m_device->MakeCurrent()) {
      ForgetFramebuffers(s, m_rb, false);
      GLuint rb = m_rb;
      g_gl.DeleteRenderbuffers(1, &rb);
    }
    // Lowered even without a context, since a count above zero makes Reset refuse. It comes before
    // the device's Release, which may delete the state that s refers to.
    --s.defaultPoolObjects;
    m_device->Release();
  } else if (m_pool == D3DPOOL_SYSTEMMEM && m_device) {
    m_device->Release();
  }
}

D3dResult IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = m_desc;
  return D3D_OK;
}

D3dResult IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const D3DRECT* rect, uint32_t flags) {
  if (m_texture) return m_texture->LockFace(m_face, m_level, locked, rect, flags);
  // One lock at a time, and only for system memory; the back buffer and other surfaces in GL
  // storage have no bits to hand out.
  if (!locked || m_locked || m_pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  size_t offset = 0;
  if (rect) {
    if (rect->x1 < 0 || rect->y1 < 0 || rect->x2 <= rect->x1 || rect->y2 <= rect->y1 ||
        uint32_t(rect->x2) > m_desc.Width || uint32_t(rect->y2) > m_desc.Height)
      return D3DERR_INVALIDCALL;
    // pBits points at the rectangle's corner while the pitch stays that of a whole row. With 64
    // pixels of 4 bytes, corner (10, 2) lies at 2 * 256 + 40 = 552.
    offset = size_t(rect->y1) * m_pitch + size_t(rect->x1) * BytesPerPixel(m_desc.Format);
  }
  m_locked = true;
  locked->Pitch = int32_t(m_pitch);
  locked->pBits = m_bits.data() + offset;
  return D3D_OK;
}

D3dResult IDirect3DSurface9::UnlockRect() {
  if (m_texture) return m_texture->UnlockFace(m_face, m_level);
  if (!m_locked) return D3DERR_INVALIDCALL;
  m_locked = false;
  return D3D_OK;
}

namespace d3d9i {
bool TargetFormatUsable(uint32_t format) {
  // Cheap after the first call. If the probe failed before testing formats, the list is empty and
  // each format is refused.
  RunProbe();
  const std::vector<uint32_t>& targets = g_probe.targetFormats;
  return std::find(targets.begin(), targets.end(), format) != targets.end();
}
}  // namespace d3d9i

// --- test support
namespace d3d9::testing {
void Inject(Op op, D3dResult result, uint32_t after, uint32_t count) {
  // Replaces a plan still pending for the same operation; plans do not queue up.
  g_inject[size_t(op)] = {result, after, count};
}
void ClearInjections() {
  for (Injection& in : g_inject) in = {};
  g_readyAfterLoss = false;
}
// Takes effect at the next TestCooperativeLevel of a lost device. The flag is shared by the whole
// process and lasts until a Reset succeeds or ClearInjections runs.
void MakeDeviceReady() { g_readyAfterLoss = true; }
void LogEnable(bool on) { g_logOn = on; }
// Hands over the lines and leaves the log empty, so each call gives only what was logged since the
// one before.
std::vector<std::string> LogTake() { return std::exchange(g_log, {}); }
uint32_t LiveObjects() { return g_live; }
void OverrideCaps(const D3DCAPS9* caps) {
  // Null takes the override away again. Otherwise the record is copied, so the caller's need not
  // outlive the call.
  g_capsOverridden = caps != nullptr;
  if (caps) g_capsOverride = *caps;
}
void SetExtraAdapters(const std::vector<D3DCAPS9>& caps) { g_extraAdapters = caps; }
void HideS3tc(bool hide) { g_hideS3tc = hide; }
std::vector<std::string> TakeGlErrors() { return std::exchange(g_glErrors, {}); }
std::string RouteKey() {
  // The strings are filled by the probe, so it has to run before they are read; after a failed one
  // they may be empty.
  RunProbe();
  return g_probe.renderer + " | " + g_probe.version;
}
void WatchWindow(const void* window) {
  g_watched = window;
  // A new watch starts from zero, so counts of an earlier window do not carry over.
  g_watchedCalls = 0;
}
uint32_t WatchedWindowCalls() { return g_watchedCalls; }
}  // namespace d3d9::testing
