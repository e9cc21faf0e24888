// The device life cycle: pending settings applied to the window and the
// device, creation or reset with the depth fallback, the desktop mode, the
// gamma ramp, and present with the frame limiter.
#include <errno.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/os/exe/errdump/err.h"
#include "base/os/ime.h"
#include "base/os/osinput.h"
#include "base/os/ospath.h"
#include "base/os/oswindow.h"
#include "base/rtl/assert.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grperf.h"

namespace {

constexpr uint32_t kPureDevice = 0x10;  // D3DCREATE_PUREDEVICE
// D3DSWAPEFFECT_DISCARD: the back buffer's contents are undefined after Present, so a frame has to
// draw everything it shows.
constexpr uint32_t kSwapDiscard = 1;

// Keeps the device section of the error report to one per run, however often a device is created.
bool s_deviceInfoWritten = false;
// Takes the device section in place of ErrAddSection while it is set; null in normal runs.
void (*s_sectionWriter)(const char*, const char*) = nullptr;

// The monotonic clock does not jump when the system time is set, which would upset the limiter's
// deadline.
uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Sleeps to an absolute time, so after a signal the same deadline is simply passed again and no
// remaining time has to be worked out.
void SleepUntilNs(uint64_t deadline) {
  timespec ts{time_t(deadline / 1000000000ull), long(deadline % 1000000000ull)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// The frame limiter reads the clock and sleeps only through these two, so a test can drive it with
// a clock of its own.
uint64_t (*s_now)() = MonotonicNs;
void (*s_sleepUntil)(uint64_t) = SleepUntilNs;

// True for the formats with 8 bits per colour channel, whether a pixel takes 3 or 4 bytes.
bool Bits24(uint32_t format) {
  return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// Bytes per pixel for the memory estimate. The default covers the 16-bit formats such as
// D3DFMT_R5G6B5 and D3DFMT_D16.
uint32_t FormatBytes(uint32_t format) {
  switch (format) {
    case D3DFMT_R8G8B8:
      return 3;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
      return 4;
    default:
      return 2;
  }
}

void WriteDeviceInfo(IDx9::DxContext* c) {
  if (s_deviceInfoWritten) return;
  s_deviceInfoWritten = true;
  // Zeroed, so that without a Direct3D object the section still prints, with zero ids and an empty
  // description.
  D3DADAPTER_IDENTIFIER9 id{};
  IDirect3D9* d3d = IDxD3DGet();
  if (d3d) d3d->GetAdapterIdentifier(c->adapter.ordinal, 0, &id);
  // The version is four 16-bit parts, highest first: 0x0001000200030004 prints as 1.2.0003.0004.
  // Adding 0x80000, half a megabyte, rounds the video memory to the nearest MB, and the 64-bit sum
  // cannot wrap near 4 GB.
  uint64_t v = id.DriverVersion;
  char text[1024];
  snprintf(text, sizeof(text),
           "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
           "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
           id.VendorId, id.DeviceId, unsigned(v >> 48), unsigned((v >> 32) & 0xFFFF),
           unsigned((v >> 16) & 0xFFFF), unsigned(v & 0xFFFF), id.Description,
           c->adapter.compatFlags, unsigned((uint64_t(c->adapter.videoMemory) + 0x80000) >> 20));
  if (s_sectionWriter)
    s_sectionWriter("DirectX Device Info", text);
  else
    ErrAddSection("DirectX Device Info", text);
}

// Fills what is common to the creation and reset attempts; the depth format is left to
// IDxCreateOrReset, which tries several. In full screen it also writes the colour depth back to
// the engine. windowRect and, for a window, desktopMode must be current before the call.
D3DPRESENT_PARAMETERS BuildParameters(IDx9::DxContext* c) {
  D3DPRESENT_PARAMETERS p{};
  // At least 1 by 1: in windowed mode Direct3D reads a zero size as a request to take the window's
  // own.
  p.BackBufferWidth = uint32_t(std::max(c->windowRect.right - c->windowRect.left, 1));
  p.BackBufferHeight = uint32_t(std::max(c->windowRect.bottom - c->windowRect.top, 1));
  uint32_t v = 0;
  if (c->devMode == GR_MODE_FULLSCREEN) {
    // The desktop's depth is only the default; the engine's metric wins. Anything above 16 becomes
    // 32, so a request for 24 bits gives X8R8G8B8 and 32 is written back.
    uint32_t bits = Bits24(c->desktopMode.Format) ? 32 : 16;
    if (IDxGetMetric(c, GR_METRIC_COLOR_BITS, &v)) bits = v;
    bool deep = bits > 16;
    p.BackBufferFormat = deep ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
    // The value actually used goes back to the engine.
    IDxSetMetric(c, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, deep ? 32 : 16, false);
    p.FullScreen_RefreshRateInHz = IDxGetMetric(c, GR_METRIC_REFRESH_RATE, &v) ? v : 0;
  } else {
    p.BackBufferFormat = c->desktopMode.Format;
  }
  p.BackBufferCount = 0;
  // v indexes both msQuality and kSamples, so only 1 to 4 pass; 0 and anything from 5 up leave
  // multisampling off.
  if (!(c->adapter.compatFlags & 0x200) && IDxGetMetric(c, GR_METRIC_MULTISAMPLE, &v) && v &&
      v < 5) {
    if (c->adapter.nonMaskable) {
      p.MultiSampleType = 1;  // non-maskable
      p.MultiSampleQuality = c->adapter.msQuality[v];
    } else {
      // Maps the setting to a sample count, for example 3 to 4 samples and 4 to 8.
      static const uint32_t kSamples[5] = {0, 2, 3, 4, 8};
      p.MultiSampleType = kSamples[v];
    }
  }
  p.SwapEffect = kSwapDiscard;
  p.hDeviceWindow = c->window ? WinGetNativeWindow(c->window) : nullptr;
  // A hidden device counts as windowed as well, so it does not take over the display.
  p.Windowed = c->devMode != GR_MODE_FULLSCREEN;
  p.EnableAutoDepthStencil = 1;
  // The lockable back buffer of metric 2 concerns old systems only.
  p.Flags = 0;
  // Three outcomes: no metric leaves the choice to Direct3D, 0 presents at once, anything else
  // waits for the vertical blank.
  if (!IDxGetMetric(c, GR_METRIC_VSYNC, &v))
    p.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  else
    p.PresentationInterval = v ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
  return p;
}

// Reports a failed call and carries on; for calls whose failure does not stop the device setup.
void Fail(D3dResult r) {
  if (r != D3D_OK) IDxReportFailure(r);
}

}  // namespace

// Sets *value to 0 before asking, so callers that ignore the result, as for the dialog mode, read
// 0 when the engine has no callback.
bool IDxGetMetric(IDx9::DxContext* c, uint32_t metric, uint32_t* value) {
  *value = 0;
  if (!c->callbacks || !c->callbacks->deviceGetMetric) return false;
  return c->callbacks->deviceGetMetric(c->deviceId, metric, value);
}

// A mode outside the table is dropped silently, as is a call without the callback.
void IDxSetMetric(IDx9::DxContext* c, uint32_t mode, uint32_t metric, uint32_t value,
                  bool pending) {
  if (c->callbacks && c->callbacks->deviceSetMetric && mode < GR_MODES)
    c->callbacks->deviceSetMetric(c->deviceId, mode, metric, value, pending);
}

// Null puts the real clock or the real sleep back, each on its own.
void IDxSetFrameClockForTest(uint64_t (*now)(), void (*sleepUntil)(uint64_t)) {
  s_now = now ? now : MonotonicNs;
  s_sleepUntil = sleepUntil ? sleepUntil : SleepUntilNs;
}

void IDxSetSectionWriterForTest(void (*write)(const char*, const char*)) {
  s_sectionWriter = write;
}
void IDxResetDeviceInfoForTest() { s_deviceInfoWritten = false; }

void IDxDesktopRefresh(IDx9::DxContext* c) {
  IDirect3D9* d3d = IDxD3DGet();
  ASSERTMSG(d3d, "d3d");
  D3DDISPLAYMODE mode{};
  // A lost device is expected here and is not reported: a 1024 by 768 desktop in 32-bit colour
  // with refresh rate 0 is assumed. Other failures are reported.
  D3dResult r = d3d->GetAdapterDisplayMode(c->adapter.ordinal, &mode);
  if (r == D3DERR_DEVICELOST)
    mode = {1024, 768, 0, D3DFMT_X8R8G8B8};
  else
    Fail(r);
  c->desktopMode = mode;
  // An empty or failed work area falls back to the whole desktop, starting at 0, 0.
  WinRect work{};
  if (WinGetWorkArea(&work) && work.right > work.left && work.bottom > work.top)
    c->workArea = work;
  else
    c->workArea = {0, 0, int32_t(mode.Width), int32_t(mode.Height)};
  IDxSetMetric(c, c->devMode, GR_METRIC_DISPLAY_REFRESH, mode.RefreshRate, false);
}

void IDxGammaRebuild(IDx9::DxContext* c) {
  uint32_t gamma = 0;
  // Without capability bit 0x20, a device or the metric, the current ramp stays.
  if (!(c->adapter.caps & 0x20) || !c->device || !IDxGetMetric(c, GR_METRIC_GAMMA, &gamma)) return;
  // The metric is a fixed-point number with 65536 as 1.0. Zero is taken as 1.0, which keeps the
  // division below defined.
  double g = gamma ? double(gamma) / 65536.0 : 1.0;
  D3DGAMMARAMP ramp{};
  for (uint32_t i = 0; i < 256; ++i) {
    // A metric of 131072 is gamma 2, so the exponent is 0.5 and entry 64 becomes 32831. Entries 0
    // and 255 stay at 0 and 65535 for any gamma.
    auto level = uint16_t(std::floor(std::pow(double(i) / 255.0, 1.0 / g) * 65535.0));
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = level;
  }
  // An unchanged ramp would be ignored by the driver: flip the last entry's
  // low bit so that it is applied.
  D3DGAMMARAMP current{};
  c->device->GetGammaRamp(0, &current);
  if (memcmp(&current, &ramp, sizeof(ramp)) == 0) {
    // 65535 becomes 65534. If the same ramp is built again, it differs from the flipped one and is
    // set without a flip, so repeated calls alternate between the two.
    ramp.red[255] ^= 1;
    ramp.green[255] ^= 1;
    ramp.blue[255] ^= 1;
  }
  c->device->SetGammaRamp(0, 0, &ramp);
}

// Resets the device if there is one, otherwise creates it. Returns false with devLost set when no
// attempt worked; what step 1 released then stays released until a later call succeeds.
// IDxSettingsUpdate has to compute the window rectangle first, since the back buffer takes its
// size from it.
bool IDxCreateOrReset(IDx9::DxContext* c) {
  const IDxHooks& hooks = IDxGetHooks();
  // Taken before the creation below sets c->device, as only a real reset is announced at the end.
  bool wasReset = c->device != nullptr;
  // 1. What depends on the device goes first; shader objects stay.
  IDxCursorRelease(c);
  // Hooks may be null, so each is checked. The releases must come before Reset, which fails while
  // default-pool resources are still held.
  if (hooks.declarationsFree) hooks.declarationsFree(c);
  if (hooks.bufferDestroyAll) hooks.bufferDestroyAll(c);
  if (hooks.textureReleaseDefault) hooks.textureReleaseDefault(c);
  IDirect3D9* d3d = IDxD3DGet();
  ASSERTMSG(d3d, "d3d");
  // 2. The present parameters.
  D3DPRESENT_PARAMETERS params = BuildParameters(c);
  bool full = c->devMode == GR_MODE_FULLSCREEN;
  ImeSetUiHidden(full);
  // 3. D24S8 (n = 1), then D16 (n = 0).
  int start = (!full && (c->adapter.compatFlags & 0x4000)) ? 0 : 1;
  // The n that worked: 1 for D24S8, 0 for D16, -1 while none has. A window under compat 0x4000
  // starts at 0 and never tries D24S8.
  int chosen = -1;
  if (c->device) {
    // 4. Reset, with no surface of the device held.
    if (hooks.releaseHeldSurfaces) hooks.releaseHeldSurfaces(c);
    for (int n = start; n >= 0 && chosen < 0; --n) {
      // A fresh copy for each try, because Direct3D may write into the structure; the copy that
      // worked is kept in params.
      D3DPRESENT_PARAMETERS p = params;
      p.AutoDepthStencilFormat = n ? D3DFMT_D24S8 : D3DFMT_D16;
      c->device->TestCooperativeLevel();
      if (c->device->Reset(&p) == D3D_OK) {
        chosen = n;
        params = p;
      }
    }
  } else {
    // 5. Creation: hardware vertex processing (pure, then plain) where the
    // adapter has vertex shaders, then software.
    for (int n = start; n >= 0 && chosen < 0; --n) {
      D3DPRESENT_PARAMETERS p = params;
      p.AutoDepthStencilFormat = n ? D3DFMT_D24S8 : D3DFMT_D16;
      bool software = (c->adapter.compatFlags & 0x40) || !(c->adapter.caps & 0x800000);
      uint32_t base =
          software ? D3DCREATE_SOFTWARE_VERTEXPROCESSING : D3DCREATE_HARDWARE_VERTEXPROCESSING;
      // For a HAL adapter with vertex shaders the tries are hardware and pure, hardware, then
      // software. Another device type gets the software try alone.
      uint32_t tries[3];
      uint32_t count = 0;
      if (c->adapter.deviceType == D3DDEVTYPE_HAL) {
        tries[count++] = base | kPureDevice;
        tries[count++] = base;
      }
      tries[count++] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
      for (uint32_t i = 0; i < count && chosen < 0; ++i) {
        D3DPRESENT_PARAMETERS attempt = p;
        IDirect3DDevice9* device = nullptr;
        if (d3d->CreateDevice(c->adapter.ordinal, c->adapter.deviceType, attempt.hDeviceWindow,
                              tries[i], &attempt, &device) == D3D_OK &&
            device) {
          c->device = device;
          // The last try is the software one, so reaching it means software processing even when
          // base was hardware: i = 2 of 3 for HAL, i = 0 of 1 otherwise.
          c->softwareVertexProcessing = software || i + 1 == count;
          chosen = n;
          params = attempt;
        }
      }
    }
    if (chosen >= 0) {
      WriteDeviceInfo(c);
      // These values belong to the adapter and not to a mode, so they are stored for each mode and
      // only when a device is created.
      for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
        IDxSetMetric(c, mode, GR_METRIC_VIDEO_MEMORY, c->adapter.videoMemory, false);
        IDxSetMetric(c, mode, GR_METRIC_FAMILY_A, c->adapter.family1, false);
        IDxSetMetric(c, mode, GR_METRIC_FAMILY_B, c->adapter.family2, false);
        IDxSetMetric(c, mode, GR_METRIC_PCI_DEVICE, c->adapter.pciDeviceId, false);
        IDxSetMetric(c, mode, GR_METRIC_PCI_VENDOR, c->adapter.vendorId, false);
      }
    }
  }
  // The caller asserts devLost after a false return, so it must be set here.
  if (chosen < 0) {
    c->devLost = true;
    return false;
  }
  // 6. The device is ready.
  c->hasStencil = chosen == 1;
  c->devLost = false;
  if (full) {
    uint32_t dialog = 0;
    IDxGetMetric(c, GR_METRIC_DIALOG_MODE, &dialog);
    c->device->SetDialogBoxMode(int32_t(dialog));
  }
  Fail(c->device->GetDisplayMode(0, &c->displayMode));
  // params now holds the attempt that worked. IDxPresent uses the depth format kept here for its
  // memory estimate.
  c->depthFormat = params.AutoDepthStencilFormat;
  c->multiSampleType = params.MultiSampleType;
  c->multiSampleQuality = params.MultiSampleQuality;
  c->videoMemoryAtReset = c->adapter.videoMemory;
  // 7. Fixed states.
  Fail(c->device->SetRenderState(D3DRS_NORMALIZENORMALS, (c->adapter.caps & 0x100) ? 1 : 0));
  // Dithering is turned on only for 16-bit colour, where the missing shades would show as bands.
  bool deep = full ? params.BackBufferFormat == D3DFMT_X8R8G8B8 : Bits24(c->desktopMode.Format);
  Fail(c->device->SetRenderState(D3DRS_DITHERENABLE, deep ? 0 : 1));
  Fail(c->device->SetRenderState(D3DRS_LOCALVIEWER, 0));
  D3DMATERIAL9 material{};
  // White diffuse and ambient; the other members stay zero.
  for (int i = 0; i < 4; ++i) material.diffuse[i] = material.ambient[i] = 1.0f;
  Fail(c->device->SetMaterial(&material));
  // A new or reset device starts with Direct3D's default states, so the modules that set states
  // start over, and default-pool textures given up in step 1 are made again.
  if (hooks.drawStateReset) hooks.drawStateReset(c);
  if (hooks.shaderResetStates) hooks.shaderResetStates(c);
  if (hooks.textureRecreateDefault) hooks.textureRecreateDefault(c);
  // 8. Gamma and the capability metric.
  IDxGammaRebuild(c);
  IDxSetMetric(c, c->devMode, GR_METRIC_CAPS, c->adapter.caps | (c->hasStencil ? 0x200000 : 0),
               false);
  // 9. A reset is announced to the input queue and the engine.
  if (wasReset) {
    if (c->window) OsInputPostMsg(c->window, OS_MSG_RESET, 0, 0);
    if (c->callbacks && c->callbacks->deviceNotifyReset)
      c->callbacks->deviceNotifyReset(c->deviceId);
  }
  return true;
}

// Applies the settings named by bits, together with those deferred earlier, in a fixed order:
// mode, desktop, window, device, then what lives on the device. Returns false without a window,
// leaving the deferred bits for a later call, and false when no device could be made or reset.
bool IDxSettingsUpdate(IDx9::DxContext* c, uint32_t bits) {
  if (!c->window) return false;
  const IDxHooks& hooks = IDxGetHooks();
  bits |= c->deferredSettings;
  c->deferredSettings = 0;
  // An open scene has to end before the device can be reset below.
  if (c->inScene) {
    if (c->device) c->device->EndScene();
    c->inScene = false;
  }
  ASSERTMSG(!IDxUpdating(), "!s_updating");
  // Guards against a nested call, which the assertion above catches. Both exits below must clear
  // it, or the next update would stop there.
  IDxUpdating() = true;
  // 3. The engine's mode (a windowed request is full screen under compat 0x40000).
  if (c->devMode != GR_MODE_HIDDEN) --IDxShownCount();
  uint32_t mode = c->devMode;
  if (c->callbacks && c->callbacks->deviceGetMode) {
    // Starts out invalid, so a callback that reports success without storing a mode leaves the
    // current one.
    uint32_t engineMode = GR_MODES;
    if (c->callbacks->deviceGetMode(c->deviceId, &engineMode) && engineMode < GR_MODES)
      mode = engineMode;
  }
  if ((c->adapter.compatFlags & 0x40000) && mode == GR_MODE_WINDOWED) mode = GR_MODE_FULLSCREEN;
  c->devMode = mode;
  // Tells the engine the mode really in use, which under compat 0x40000 can differ from the one it
  // asked for.
  if (c->callbacks && c->callbacks->deviceSetMode)
    c->callbacks->deviceSetMode(c->deviceId, mode, false);
  // Pairs with the decrement for the old mode: from hidden to windowed adds one, from windowed to
  // full screen changes nothing.
  if (mode != GR_MODE_HIDDEN) ++IDxShownCount();
  // 4..7.
  if (mode == GR_MODE_WINDOWED || (bits & 0x880)) IDxDesktopRefresh(c);
  // Shaders are freed before the device step and their states reset after it, by IDxCreateOrReset
  // or, when that does not run, by the other branch below.
  if ((bits & 0x1000) && hooks.shaderFreeAll) hooks.shaderFreeAll(c);
  if ((bits & 0x10000) && c->callbacks && c->callbacks->deviceGetTitle) {
    const char* title = c->callbacks->deviceGetTitle(c->deviceId);
    WinSetTitle(c->window, title && *title ? title : "Untitled");
  }
  uint32_t v = 0;
  // Whole milliseconds: 60 frames a second give 16. Zero turns the limiter off, which a rate above
  // 1000 does too.
  if (bits & 0x10) c->frameTimeMs = IDxGetMetric(c, GR_METRIC_FRAME_RATE, &v) && v ? 1000 / v : 0;
  // 8. Window style and placement, then the device.
  if ((bits & 0x2B8D) && !WinIsMinimized(c->window)) {
    ASSERTMSG(WinIsWindow(c->window), "IsWindow(context->devWindow)");
    HWindow parent = c->callbacks && c->callbacks->deviceGetParentWindow
                         ? c->callbacks->deviceGetParentWindow(c->deviceId)
                         : nullptr;
    if (parent) {
      // No child windows on this desktop: the window stays top-level, borderless.
      WinSetStyle(c->window, WIN_STYLE_CHILD);
    } else if (mode == GR_MODE_FULLSCREEN) {
      WinSetStyle(c->window, WIN_STYLE_POPUP);
    } else if (mode == GR_MODE_WINDOWED) {
      WinSetMouseGrab(c->window, false);
      WinSetStyle(c->window, IDxGetMetric(c, GR_METRIC_BORDERLESS, &v) && v ? WIN_STYLE_BORDERLESS
                                                                            : WIN_STYLE_OVERLAPPED);
    }
    // Must come before IDxCreateOrReset, which sizes the back buffer from this rectangle.
    IDxWindowComputeRect(c, bits);
    bool ok = IDxCreateOrReset(c);
    IDirect3DSurface9* back = nullptr;
    if (c->device && c->device->GetBackBuffer(0, 0, 0, &back) == D3D_OK && back) {
      back->GetDesc(&c->backBufferDesc);
      // GetBackBuffer added a reference; holding it would make the next Reset fail.
      back->Release();
      IDxSetMetric(c, mode, GR_METRIC_BACKBUFFER_CX, c->backBufferDesc.Width, false);
      IDxSetMetric(c, mode, GR_METRIC_BACKBUFFER_CY, c->backBufferDesc.Height, false);
    } else {
      // With a zero size the memory estimate in IDxPresent counts no back buffer.
      c->backBufferDesc.Width = c->backBufferDesc.Height = 0;
    }
    if (!ok) {
      ASSERTMSG(c->devLost, "context->devLost");
      IDxUpdating() = false;
      return false;
    }
    IDxWindowMove(c);
    WinShowWindow(c->window, mode == GR_MODE_HIDDEN ? SW_HIDE : SW_SHOW);
    // The first device window seen on a display marks this copy's window shown:
    // a second start of the program then ends at once.
    if (mode != GR_MODE_HIDDEN && OsWindowHasDisplay() && !OsSingleInstanceIsShown())
      OsSingleInstanceSetShown(true);
    // Some desktops tell the frame's size only once the window was shown.
    if (mode != GR_MODE_HIDDEN && !c->bordersMeasuredShown) {
      // Set first, so the measuring happens once per context.
      c->bordersMeasuredShown = true;
      IDxWindowMeasureBorders(c);
    }
  } else {
    // Bit 0x400 is not in the mask above: on its own it moves the window and leaves the device
    // alone.
    if (bits & 0x400) {
      IDxWindowComputeRect(c, bits);
      IDxWindowMove(c);
    }
    if ((bits & 0x1000) && hooks.shaderResetStates) hooks.shaderResetStates(c);
  }
  // 10. What lives on the device is applied again.
  if (!c->devLost && c->device) {
    // 0x80 and 0x2000 also select the device step, so they restore everything here after a reset.
    // 0x2, 0x20 and 0x40000 do not: each refreshes just its own part, the clip planes, the gamma
    // ramp or the viewport.
    if ((bits & 0x2082) && hooks.applyClipPlanes) hooks.applyClipPlanes(c);
    if (bits & 0x2080) IDxCursorRebuild(c);
    if (bits & 0x20A0) IDxGammaRebuild(c);
    if ((bits & 0x42080) && hooks.reapplyViewport) hooks.reapplyViewport(c);
  }
  // 11..13.
  if (bits & 0x24000) {
    // Stored before the shaders are freed, so that those made afterwards see the new value.
    c->shaderFeatureSwitch = IDxGetMetric(c, 14, &v) && v && (c->adapter.caps & 0x10);
    if (hooks.shaderFreeAll) hooks.shaderFreeAll(c);
    if (hooks.shaderResetStates) hooks.shaderResetStates(c);
  }
  // Without the metric the level is 3.
  if (bits & 0x1000) c->shaderLevel = IDxGetMetric(c, GR_METRIC_SHADER_LEVEL, &v) ? v : 3;
  if (bits & 0x8000) {
    IDxGetMetric(c, GR_METRIC_TEXTURE_REDUCE, &v);
    if (hooks.textureSetReduce) hooks.textureSetReduce(c, v);
  }
  IDxUpdating() = false;
  return true;
}

// Ends a frame: closes the scene, reports memory, shows the picture, waits for the limiter, then
// lets buffers and textures recycle. On a lost device only the drawing parts are skipped. Without
// a window it returns at once and the frame is not counted.
uint32_t IDxPresent(IDx9::DxContext* c, const void* record) {
  // A context whose device could not be created is lost: the frame still
  // ends (input queue, limiter) while the engine retries.
  ASSERTMSG(c && (c->device || c->devLost), "context->device");
  if (!c) return DDI_ERR_NO_DEVICE;
  if (!c->window) return DDI_OK;
  const IDxHooks& hooks = IDxGetHooks();
  if (c->inScene && c->device) {
    c->device->EndScene();
    c->inScene = false;
  }
  // The video memory estimate: the display plus the back buffer and its depth.
  uint64_t estimate = uint64_t(c->displayMode.Width) * c->displayMode.Height *
                      (Bits24(c->displayMode.Format) ? 4 : 2);
  // Computed in 64 bits. A 1920 by 1080 display, back buffer and D24S8 depth at 4 bytes a pixel
  // come to 24883200 bytes before render targets are added.
  uint64_t pixels = uint64_t(c->backBufferDesc.Width) * c->backBufferDesc.Height;
  estimate += pixels * FormatBytes(c->backBufferDesc.Format);
  if (c->depthFormat) estimate += pixels * FormatBytes(c->depthFormat);
  if (hooks.targetEndFrame) estimate += hooks.targetEndFrame(c);
  // Clamped to the largest signed 32-bit value, because the counters take an int32_t amount.
  auto estimate32 = uint32_t(std::min<uint64_t>(estimate, 0x7FFFFFFF));
  if (c->callbacks && c->callbacks->perfAddCounter) {
    c->callbacks->perfAddCounter(GR_COUNTER_VIDMEM_RESOURCES,
                                 int32_t(c->resourceBytes & 0x7FFFFFFF));
    c->callbacks->perfAddCounter(
        GR_COUNTER_VIDMEM_TOTAL,
        int32_t(std::min<uint64_t>(uint64_t(c->resourceBytes) + estimate32, 0x7FFFFFFF)));
  }
  if (!c->devLost && hooks.overlayPresent) hooks.overlayPresent(c);
  // Word 2 is set for the frame after a reset notice: nothing is shown and the
  // limiter does not run, but the frame counts.
  if (DdiGet32(record, DdiPresent::RESET_NOTICE) == 0) {
    // Once devLost is set, the overlay hook is skipped until IDxCreateOrReset clears it.
    if (c->device && c->device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST)
      c->devLost = true;
    // The frame limiter keeps a deadline on the monotonic clock: each frame
    // ends frameTimeMs after the previous one's end, or now when it is late,
    // so a sleep never exceeds frameTimeMs and the cap holds on average.
    if (c->frameTimeMs) {
      // With 16 ms a frame and the last end at 100 ms, the deadline is 116: at 110 it sleeps 6 ms,
      // at 120 it does not sleep and 120 becomes the new base, so lost time is not made up by a
      // burst of short frames.
      uint64_t now = s_now();
      uint64_t next =
          c->nextPresentNs ? c->nextPresentNs + uint64_t(c->frameTimeMs) * 1000000ull : now;
      if (next < now) next = now;
      if (next > now) s_sleepUntil(next);
      c->nextPresentNs = next;
    } else {
      // Zero means no previous frame, so a limiter turned on again starts from the current time.
      c->nextPresentNs = 0;
    }
  }
  // Runs after Present, when the frame's draws have been issued and its released allocations can
  // go.
  if (hooks.bufferEndFrame) hooks.bufferEndFrame(c);
  if (hooks.textureEndFrame) hooks.textureEndFrame(c, estimate32);
  // Skips 0 when the counter wraps, so 0 is not used as a frame number after the first increment.
  if (++c->frameCounter == 0) c->frameCounter = 1;
  // The sum is per frame and was reported above.
  c->resourceBytes = 0;
  OsInputFrameDone(c->window);
  // Raised during the frame, for example by a failed buffer creation or lock. Several failures in
  // one frame post a single message.
  if (c->devResetRequested) {
    c->devResetRequested = false;
    OsInputPostMsg(c->window, OS_MSG_PRESENTED, 0, 0);
  }
  return DDI_OK;
}
