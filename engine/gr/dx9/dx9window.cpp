// The device window: creation at the work area, its window procedure (input to
// the input queue, window changes to engine metrics, the Alt+Enter and maximise
// switches), the window rectangle of each mode, and the hardware cursor. Every
// window operation goes through the window layer (platform/window).
#include <algorithm>
#include <cstring>

#include "base/os/ime.h"
#include "base/os/osinput.h"
#include "base/os/osutf.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grid.h"

namespace {

// The cursor work buffers (32 x 32), process-wide.
uint8_t s_cursorAlpha[32 * 32];
uint32_t s_cursorColor[32 * 32];

IDx9::DxContext* ContextOf(HWindow window) {
  return reinterpret_cast<IDx9::DxContext*>(WinGetUserData(window));
}

int32_t LowSigned(intptr_t l) { return int16_t(uint16_t(uint32_t(l) & 0xFFFF)); }
int32_t HighSigned(intptr_t l) { return int16_t(uint16_t((uint32_t(l) >> 16) & 0xFFFF)); }

// The driver applies the switch itself: nothing is marked pending.
void SetMode(IDx9::DxContext* c, uint32_t mode) {
  if (c->callbacks && c->callbacks->deviceSetMode)
    c->callbacks->deviceSetMode(c->deviceId, mode, false);
}

// Windowed <-> full screen on Alt+Enter; a failed full-screen switch retries
// with the display's own refresh rate before it falls back.
void ToggleFullScreen(IDx9::DxContext* c) {
  uint32_t old = c->devMode;
  uint32_t mode = old == GR_MODE_WINDOWED ? GR_MODE_FULLSCREEN : GR_MODE_WINDOWED;
  SetMode(c, mode);
  if (IDxSettingsUpdate(c, 0x80)) return;
  if (old == GR_MODE_WINDOWED) {
    uint32_t refresh = 0;
    IDxGetMetric(c, GR_METRIC_REFRESH_RATE, &refresh);
    IDxSetMetric(c, mode, GR_METRIC_REFRESH_RATE, 0, false);
    if (IDxSettingsUpdate(c, 0x80)) return;
    IDxSetMetric(c, mode, GR_METRIC_REFRESH_RATE, refresh, false);
  }
  SetMode(c, old);
  IDxSettingsUpdate(c, 0x80);
}

void Maximize(HWindow window, IDx9::DxContext* c) {
  if (WinIsMinimized(window)) WinRestore(window);
  uint32_t old = c->devMode;
  SetMode(c, GR_MODE_FULLSCREEN);
  if (IDxSettingsUpdate(c, 0x80)) return;
  SetMode(c, old);
  IDxSettingsUpdate(c, 0x80);
}

}  // namespace

intptr_t IDxWindowProc(HWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  IDx9::DxContext* c = ContextOf(window);
  uint32_t savedFpu = OsFpuSetPrecision(0);  // single precision for the call
  bool handled = false;
  intptr_t result = 0;
  switch (message) {
    case WM_CREATE:
      c = reinterpret_cast<IDx9::DxContext*>(lParam);
      WinSetUserData(window, uintptr_t(c));
      if (c) {
        c->window = window;
        IDxDesktopRefresh(c);
      }
      break;
    case WM_DESTROY:
      if (c) {
        // The window layer lets the window go after this message: the device's
        // context leaves it first, so that no later call names it. A device
        // left with no context is lost for good.
        if (c->device && D3d9DeviceDetachWindow(c->device) != D3D_OK) c->devLost = true;
        if (c->devMode != GR_MODE_HIDDEN) {
          c->devMode = GR_MODE_HIDDEN;
          // The last shown window ends the program's message loop.
          if (--IDxShownCount() == 0) WinPostQuitMessage(0);
        }
        ImeShutdown(window);
        WinSetMouseGrab(window, false);
        c->window = nullptr;
        c->devMonitor = 0;
      }
      break;
    case WM_MOVE:
      if (c && !IDxUpdating() && !WinIsMinimized(window)) {
        IDxSetMetric(c, c->devMode, GR_METRIC_WINDOW_X, uint32_t(LowSigned(lParam)), true);
        IDxSetMetric(c, c->devMode, GR_METRIC_WINDOW_Y, uint32_t(HighSigned(lParam)), true);
        if (c->devMode == GR_MODE_WINDOWED) {
          // On another display the device is rebuilt for it.
          uint32_t monitor = uint32_t(WinGetWindowDisplay(window) + 1);
          if (monitor != c->devMonitor) {
            uint32_t width = 0;
            IDxGetMetric(c, GR_METRIC_BACKBUFFER_CX, &width);
            IDxSetMetric(c, c->devMode, GR_METRIC_BACKBUFFER_CX, width, true);
          }
        }
      }
      break;
    case WM_SIZE:
      if (c && wParam != SIZE_MINIMIZED && wParam != SIZE_MAXIMIZED && !IDxUpdating()) {
        IDxSetMetric(c, c->devMode, GR_METRIC_BACKBUFFER_CX, uint32_t(LowSigned(lParam)), true);
        IDxSetMetric(c, c->devMode, GR_METRIC_BACKBUFFER_CY, uint32_t(HighSigned(lParam)), true);
      }
      break;
    case WM_CLOSE:
      handled = true;  // the input queue sees it
      break;
    case WM_ERASEBKGND:
      handled = true;
      result = 1;
      break;
    case WM_ACTIVATEAPP:
      // Sticky keys have no meaning here; the pointer stays inside a
      // full-screen window while the program is active.
      if (c) WinSetMouseGrab(window, wParam && c->devMode == GR_MODE_FULLSCREEN);
      break;
    case WM_SETCURSOR:
      if (c && (c->adapter.compatFlags & 0x2)) handled = true;
      break;
    case WM_DISPLAYCHANGE:
      if (c) {
        if (c->devMode == GR_MODE_WINDOWED) {
          if (IDxUpdating())
            c->deferredSettings |= 0x2005;
          else
            IDxSettingsUpdate(c, 0x2005);
        } else if (c->devMode == GR_MODE_FULLSCREEN) {
          IDxDesktopRefresh(c);
        }
      }
      break;
    case WM_NCHITTEST:
      if (c && c->devMode == GR_MODE_FULLSCREEN) {
        handled = true;
        result = 1;  // the client area
      }
      break;
    case WM_CHAR:
    case WM_SYSCHAR:
      if (c && IDxGetHooks().overlayChar) IDxGetHooks().overlayChar(c, message, uint32_t(wParam));
      break;
    case WM_SYSCOMMAND:
      if (c && (wParam & 0xFFF0) == SC_MAXIMIZE) {
        handled = true;
        Maximize(window, c);
      } else if (c && (wParam & 0xFFF0) == SC_KEYMENU) {
        handled = true;
        if (lParam == 13 && (c->devMode == GR_MODE_WINDOWED || c->devMode == GR_MODE_FULLSCREEN))
          ToggleFullScreen(c);
      }
      break;
    default:
      break;
  }
  // Shown contexts hand every message to the input queue; a hidden one's
  // messages never reach it.
  c = ContextOf(window);
  bool consumed = false;
  if (c && c->devMode != GR_MODE_HIDDEN)
    consumed = OsInputPostMsg(window, message, uint32_t(wParam), int32_t(lParam)) != 0;
  if (!consumed && !handled) result = WinDefWindowProc(window, message, wParam, lParam);
  OsFpuSetPrecision(savedFpu);
  return result;
}

bool IDxWindowCreate(IDx9::DxContext* c) {
  // The work area, or the whole desktop where the window layer knows none
  // (headless: the adapter's desktop mode comes from the settings).
  IDxDesktopRefresh(c);
  ImeInit();
  // The title as 16-bit text, at most 256 characters.
  const char* title = c->callbacks && c->callbacks->deviceGetTitle
                          ? c->callbacks->deviceGetTitle(c->deviceId)
                          : nullptr;
  wchar wide[257];
  OsUtf8ToUtf16(wide, 257, title && *title ? title : "Untitled");
  WinCreateInfo info;
  info.title = wide;
  info.className = "Zentharo_Dx_Window_Class";
  info.x = c->workArea.left;
  info.y = c->workArea.top;
  info.width = c->workArea.right - c->workArea.left;
  info.height = c->workArea.bottom - c->workArea.top;
  info.placed = true;
  info.hidden = true;
  info.opengl = true;
  info.resizable = true;
  info.proc = IDxWindowProc;
  info.param = c;
  HWindow window = WinCreate(info);
  if (!window) return false;
  c->window = window;
  // The class cursor: invisible (the engine draws its own).
  WinSetCursorImage(window, nullptr, 0, 0, 0, 0);
  ImeAttachWindow(window);
  IDxWindowMeasureBorders(c);
  return true;
}

void IDxWindowDestroy(IDx9::DxContext* c) {
  if (!c->window) return;
  WinDestroy(c->window);
  ASSERTMSG(!c->window, "!context->devWindow");
}

void IDxWindowMeasureBorders(IDx9::DxContext* c) {
  if (!c->window || !WinGetBorders(c->window, &c->windowBorders)) c->windowBorders = {};
}

void IDxWindowComputeRect(IDx9::DxContext* c, uint32_t bits) {
  int32_t x = 0, y = 0, width = 256, height = 256;
  uint32_t v = 0;
  if (c->devMode == GR_MODE_FULLSCREEN) {
    width = int32_t(c->desktopMode.Width);
    height = int32_t(c->desktopMode.Height);
  } else if (c->devMode == GR_MODE_WINDOWED) {
    WinRect client{};
    if (WinGetClientRect(c->window, &client)) {
      width = client.right;
      height = client.bottom;
    }
    x = IDxGetMetric(c, GR_METRIC_WINDOW_X, &v) ? int32_t(v) : 0;
    y = IDxGetMetric(c, GR_METRIC_WINDOW_Y, &v) ? int32_t(v) : 0;
  }
  if (IDxGetMetric(c, GR_METRIC_BACKBUFFER_CX, &v)) width = int32_t(v);
  if (IDxGetMetric(c, GR_METRIC_BACKBUFFER_CY, &v)) height = int32_t(v);
  HWindow parent = c->callbacks && c->callbacks->deviceGetParentWindow
                       ? c->callbacks->deviceGetParentWindow(c->deviceId)
                       : nullptr;
  uint32_t style = IDxGetMetric(c, GR_METRIC_BORDERLESS, &v) ? v : 0;
  int32_t display = c->window ? WinGetWindowDisplay(c->window) : -1;
  c->devMonitor = display >= 0 ? uint32_t(display + 1) : 0;
  if (c->devMode == GR_MODE_WINDOWED) {
    WinRect monitor{0, 0, int32_t(c->desktopMode.Width), int32_t(c->desktopMode.Height)};
    WinRect work = c->workArea;
    if (c->devMonitor && !WinGetDisplayRects(display, &monitor, &work)) {
      monitor = {0, 0, int32_t(c->desktopMode.Width), int32_t(c->desktopMode.Height)};
      work = c->workArea;
    }
    if (style == 1) {
      x = work.left;
      y = work.top;
      width = work.right - work.left;
      height = work.bottom - work.top;
    } else if (style == 2) {
      x = monitor.left;
      y = monitor.top;
      width = monitor.right - monitor.left;
      height = monitor.bottom - monitor.top;
    } else {
      int32_t t = parent ? 0 : c->windowBorders.top;
      int32_t maxWidth = std::max(work.right - work.left, c->workArea.right - c->workArea.left);
      width = std::min(width, maxWidth);
      height = std::min(height, work.bottom - work.top - t);
      if (bits & 0x80000) {
        x = work.left;
        y = work.top + t;
      } else {
        if (c->devMonitor) x = std::min(std::max(x, work.left + t - width), work.right - t);
        y = std::min(std::max(y, work.top + t), work.bottom);
      }
    }
  }
  width = std::max(width, 1);
  height = std::max(height, 1);
  c->windowRect = {x, y, x + width, y + height};
  IDxSetMetric(c, c->devMode, GR_METRIC_WINDOW_X, uint32_t(x), false);
  IDxSetMetric(c, c->devMode, GR_METRIC_WINDOW_Y, uint32_t(y), false);
  IDxSetMetric(c, c->devMode, GR_METRIC_BACKBUFFER_CX, uint32_t(width), false);
  IDxSetMetric(c, c->devMode, GR_METRIC_BACKBUFFER_CY, uint32_t(height), false);
}

void IDxWindowMove(IDx9::DxContext* c) {
  if (c->devMode == GR_MODE_HIDDEN || !c->window) return;
  uint32_t v = 0;
  int32_t x = IDxGetMetric(c, GR_METRIC_WINDOW_X, &v) ? int32_t(v) : 0;
  int32_t y = IDxGetMetric(c, GR_METRIC_WINDOW_Y, &v) ? int32_t(v) : 0;
  int32_t width = IDxGetMetric(c, GR_METRIC_BACKBUFFER_CX, &v) ? int32_t(v) : 0;
  int32_t height = IDxGetMetric(c, GR_METRIC_BACKBUFFER_CY, &v) ? int32_t(v) : 0;
  if (c->devMode == GR_MODE_FULLSCREEN) {
    ASSERTMSG(!x, "!x");
    ASSERTMSG(!y, "!y");
    uint32_t refresh = 0;
    IDxGetMetric(c, GR_METRIC_REFRESH_RATE, &refresh);
    // The device's reset already switched the display mode; the window
    // layer's own switch failing leaves the window as it is.
    if (!WinSetFullscreen(c->window, true, width, height, int32_t(refresh)))
      LogMsgA(2, "Device window: full screen %dx%d at %u Hz refused", width, height, refresh);
    WinSendMessage(c->window, WM_SIZE, SIZE_MAXIMIZED,
                   intptr_t(int32_t(uint32_t(uint16_t(width)) | uint32_t(uint16_t(height)) << 16)));
    return;
  }
  // The window layer places the client area: the rectangle grown by the
  // borders only bounded the placement above and never reaches it.
  if (WinIsFullscreen(c->window)) WinSetFullscreen(c->window, false, 0, 0, 0);
  width = std::max(width, 1);
  height = std::max(height, 1);
  WinSetBounds(c->window, x, y, width, height);
  // The size the window now has, as the full-screen placement tells it: the
  // window layer drops the desktop's echo of its own placement, and a desktop
  // without a window manager (SDL's offscreen driver) sends none, so without
  // this the input queue, and the frame system behind it, never learn the
  // client size and nothing is drawn. The placement's own size is no change
  // of the player's: the message writes no metric.
  const bool updating = IDxUpdating();
  IDxUpdating() = true;
  WinSendMessage(c->window, WM_SIZE, SIZE_RESTORED,
                 intptr_t(int32_t(uint32_t(uint16_t(width)) | uint32_t(uint16_t(height)) << 16)));
  IDxUpdating() = updating;
}

void IDxCursorRelease(IDx9::DxContext* c) {
  if (!c->hwCursor) return;
  c->hwCursor = false;
  if (c->window) WinSetCursorImage(c->window, nullptr, 0, 0, 0, 0);
}

void IDxCursorRebuild(IDx9::DxContext* c) {
  IDxCursorRelease(c);
  if (c->cursorTextureId == DDI_INVALID_ID || !c->window || !c->callbacks ||
      !c->callbacks->textureBlt)
    return;
  uint32_t f = c->displayMode.Format;
  bool bits32 = f == D3DFMT_R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8;
  memset(s_cursorAlpha, 0, sizeof(s_cursorAlpha));
  memset(s_cursorColor, 0, sizeof(s_cursorColor));
  c->callbacks->textureBlt(c->cursorTextureId, s_cursorAlpha, 12, 32, 0);
  c->callbacks->textureBlt(c->cursorTextureId, s_cursorColor, bits32 ? 0 : 5, bits32 ? 128 : 64, 0);
  // Colours as ARGB; pixels with alpha below 128 are transparent (colour 0,
  // mask bit set), the others opaque.
  uint32_t image[32 * 32];
  const auto* rgb565 = reinterpret_cast<const uint8_t*>(s_cursorColor);
  for (uint32_t i = 0; i < 32 * 32; ++i) {
    uint32_t color;
    if (bits32) {
      color = s_cursorColor[i] & 0xFFFFFF;
    } else {
      uint32_t p = uint32_t(rgb565[i * 2]) | uint32_t(rgb565[i * 2 + 1]) << 8;
      uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
      color = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
    }
    image[i] = s_cursorAlpha[i] < 128 ? 0 : 0xFF000000u | color;
  }
  if (WinSetCursorImage(c->window, image, 32, 32, int32_t(c->cursorHotX), int32_t(c->cursorHotY)))
    c->hwCursor = true;
}
