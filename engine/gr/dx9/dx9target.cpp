// The viewport (command 20 and its refresh after creates, resets and target
// changes) and the read back of finished frames (command 16).
#include "engine/gr/dx9/dx9target.h"

#include <cstring>
#include <unordered_map>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9texture.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grid.h"

using IDx9::DxContext;

namespace {

struct TargetState {
  IDirect3DSurface9* readbackSurface = nullptr;
  uint32_t readbackWidth = 0, readbackHeight = 0, readbackFormat = 0;
};

std::unordered_map<const DxContext*, TargetState>& States() {
  static std::unordered_map<const DxContext*, TargetState> states;
  return states;
}

void Report(D3dResult r, const char* file, int line) {
  if (r != D3D_OK) IDxReportFailureAt(r, file, line);
}
#define DX_REPORT(expr) Report((expr), __FILE__, __LINE__)

const bool s_installed = [] {
  IDxTargetInstallHooks(IDxGetHooks());
  return true;
}();

}  // namespace

uint32_t IDxReadbackPixelFormat(uint32_t displayFormat) {
  switch (displayFormat) {
    case 20:  // R8G8B8
      return 4;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return 0;
    case 23:  // R5G6B5
      return 5;
    case 24:  // X1R5G5B5
    case 25:  // A1R5G5B5
      return 3;
    case D3DFMT_A4R4G4B4:
    case 30:  // X4R4G4B4
      return 2;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'mode.Format'");
      return 0;
  }
}

uint32_t IDxViewportRefresh(DxContext* c) {
  uint32_t width = c->backBufferDesc.Width, height = c->backBufferDesc.Height;
  if (c->devRenderTarget != DDI_INVALID_ID) {
    uint32_t w = 0, h = 0;
    if (IDxTextureGetSize(c, c->devRenderTarget, &w, &h)) {
      width = w;
      height = h;
    }
  }
  if (int32_t(width) < 0 || int32_t(height) < 0) {
    LogMsgA(1, "rt 0x%x, width %u, height %u, bb width %u, bb height %u\n", c->devRenderTarget,
            width, height, c->backBufferDesc.Width, c->backBufferDesc.Height);
    ASSERTMSG(int32_t(width) >= 0, "(int)width >= 0");
    ASSERTMSG(int32_t(height) >= 0, "(int)height >= 0");
  }
  const float w = float(width), h = float(height);
  const float x0 = c->viewport[0], y0 = c->viewport[1], x1 = c->viewport[2], y1 = c->viewport[3];
  uint32_t bottom = MathRoundUnsigned(h * (1.0f - y0));
  uint32_t right = MathRoundUnsigned(w * x1);
  uint32_t top = MathRoundUnsigned((1.0f - y1) * h);
  uint32_t left = MathRoundUnsigned(x0 * w);
  D3DVIEWPORT9 vp{};
  vp.X = left;
  vp.Y = top;
  vp.Width = right - left;
  vp.Height = bottom - top;
  vp.MinZ = 0.0f;
  vp.MaxZ = 1.0f;
  if (!c->device || c->device->SetViewport(&vp) != D3D_OK) return DDI_ERR_NOT_POSSIBLE;
  return DDI_OK;
}

uint32_t IDxCmdViewport(DxContext* c, const void* record) {
  if (!c) return DDI_ERR_NO_DEVICE;
  c->viewport[0] = DdiGetF32(record, DdiViewport::X0);
  c->viewport[1] = DdiGetF32(record, DdiViewport::Y0);
  c->viewport[2] = DdiGetF32(record, DdiViewport::X1);
  c->viewport[3] = DdiGetF32(record, DdiViewport::Y1);
  if (!DdiGet32(record, DdiViewport::IN_FRAME)) return DDI_OK;
  ASSERTMSG(c->device, "context->device");
  if (!c->device) return DDI_ERR_NO_DEVICE;
  if (c->devLost) return DDI_OK;  // applied after the restore
  IDxViewportRefresh(c);
  return DDI_OK;
}

uint32_t IDxCmdReadPixels(DxContext* c, const void* record) {
  if (!c) return DDI_ERR_NO_DEVICE;
  ASSERTMSG(c->device, "context->device");
  if (!c->device) return DDI_ERR_NO_DEVICE;
  if (c->devLost) return DDI_DEVICE_LOST;
  if (c->inScene) {
    c->device->EndScene();
    c->inScene = false;
  }
  // Read-back frames show the overlay, as presented ones do.
  if (IDxGetHooks().overlayPresent) IDxGetHooks().overlayPresent(c);
  auto copy = DdiGetPtr<void>(record, DdiReadPixels::ROUTINE);
  GrCopyPixelsProc routine = nullptr;
  static_assert(sizeof(routine) == sizeof(copy));
  memcpy(&routine, &copy, sizeof(routine));
  uint32_t destFormat = DdiGet32(record, DdiReadPixels::FORMAT);
  uint32_t destWidth = DdiGet32(record, DdiReadPixels::WIDTH);
  uint32_t destHeight = DdiGet32(record, DdiReadPixels::HEIGHT);
  void* destBits = DdiGetPtr<void>(record, DdiReadPixels::BITS);

  // A texture target is read through the texture's system-memory copy, which
  // needs render-target textures on the device.
  if (c->devRenderTarget != DDI_INVALID_ID) return DDI_ERR_NOT_POSSIBLE;

  uint32_t width = c->backBufferDesc.Width, height = c->backBufferDesc.Height;
  if (!width || !height) return DDI_OK;
  uint32_t displayFormat = c->displayMode.Format;
  uint32_t pixelFormat = IDxReadbackPixelFormat(displayFormat);
  TargetState& s = States()[c];
  if (!s.readbackSurface || s.readbackWidth != width || s.readbackHeight != height ||
      s.readbackFormat != displayFormat) {
    if (s.readbackSurface) s.readbackSurface->Release();
    s.readbackSurface = nullptr;
    D3dResult r = c->device->CreateOffscreenPlainSurface(width, height, displayFormat,
                                                         D3DPOOL_SYSTEMMEM, &s.readbackSurface,
                                                         nullptr);
    if (r != D3D_OK) {
      s.readbackSurface = nullptr;
      if (r == D3DERR_INVALIDCALL) LogMsgA(1, "(%u, %u, %u)\n", width, height, displayFormat);
      IDxReportFailure(r);
    }
    s.readbackWidth = width;
    s.readbackHeight = height;
    s.readbackFormat = displayFormat;
  }
  uint32_t result = DDI_OK;
  IDirect3DSurface9* backBuffer = nullptr;
  D3dResult r = c->device->GetBackBuffer(0, 0, 0, &backBuffer);
  if (r == D3D_OK) r = c->device->GetRenderTargetData(backBuffer, s.readbackSurface);
  if (backBuffer) backBuffer->Release();
  if (r == D3DERR_DEVICELOST) {
    result = DDI_DEVICE_LOST;
  } else if (r == D3DERR_NOTAVAILABLE) {
    result = DDI_ERR_NOT_POSSIBLE;
  } else if (r != D3D_OK) {
    result = DDI_ERR_BAD_COMMAND;
  }
  // A failed copy hands over no pixels: the surface still holds an older
  // frame (or nothing yet), which must not pass for the current one.
  D3DLOCKED_RECT lr{};
  if (result == DDI_OK && s.readbackSurface->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    routine(destBits, destFormat, destWidth, destHeight, lr.pBits, pixelFormat, width, height,
            uint32_t(lr.Pitch));
    DX_REPORT(s.readbackSurface->UnlockRect());
  } else {
    routine(destBits, destFormat, destWidth, destHeight, nullptr, pixelFormat, width, height, 0);
  }
  return result;
}

void IDxTargetReleaseAll(DxContext* c) {
  auto it = States().find(c);
  if (it == States().end()) return;
  if (it->second.readbackSurface) it->second.readbackSurface->Release();
  States().erase(it);
}

void IDxTargetInstallHooks(IDxHooks& hooks) {
  (void)s_installed;
  hooks.viewport = IDxCmdViewport;
  hooks.readPixels = IDxCmdReadPixels;
  hooks.reapplyViewport = [](DxContext* c) { IDxViewportRefresh(c); };
  hooks.releaseHeldSurfaces = IDxTargetReleaseAll;
}

bool IDxTargetHooksRegistered() { return s_installed; }
