// Render targets (command 18), the viewport (command 20 and its refresh after
// creates, resets and target changes), the copy of the back buffer into a
// texture (command 3) and the read back of finished frames (command 16).
#include "engine/gr/dx9/dx9target.h"

#include <algorithm>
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
  // Held while a texture is the target: the device's own surfaces, set again
  // when the back buffer comes back.
  IDirect3DSurface9* backBuffer = nullptr;
  IDirect3DSurface9* depthSurface = nullptr;
  // The depth surface of targets the device's own does not fit, grown to the
  // largest target met (default pool: released before a reset).
  IDirect3DSurface9* rtDepthSurface = nullptr;
  uint32_t rtDepthWidth = 0, rtDepthHeight = 0;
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

void ReleaseSurface(IDirect3DSurface9*& surface) {
  if (surface) surface->Release();
  surface = nullptr;
}

void ReleaseHeld(TargetState& s) {
  ReleaseSurface(s.backBuffer);
  ReleaseSurface(s.depthSurface);
}

uint32_t DepthBytesPerPixel(uint32_t format) { return format == D3DFMT_D24S8 ? 4 : 2; }

// The copy routine of command 16 with the record's destination.
struct CopyCall {
  GrCopyPixelsProc routine = nullptr;
  void* destBits = nullptr;
  uint32_t destFormat = 0, destWidth = 0, destHeight = 0;
  void operator()(const void* pixels, uint32_t format, uint32_t width, uint32_t height,
                  uint32_t pitch) const {
    routine(destBits, destFormat, destWidth, destHeight, pixels, format, width, height, pitch);
  }
};

// Hands a readable surface to the copy routine, or no pixels when it cannot be
// locked (the engine then zero-fills).
void CopySurface(const CopyCall& copy, IDirect3DSurface9* surface, uint32_t format,
                 uint32_t width, uint32_t height) {
  D3DLOCKED_RECT lr{};
  if (surface && surface->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    copy(lr.pBits, format, width, height, uint32_t(lr.Pitch));
    DX_REPORT(surface->UnlockRect());
  } else {
    copy(nullptr, format, width, height, 0);
  }
}

// A same-format single-sample copy of a multisampled back buffer, or null
// (logged) when none could be made.
IDirect3DSurface9* ResolveBackBuffer(DxContext* c, IDirect3DSurface9* backBuffer, uint32_t width,
                                     uint32_t height, uint32_t format) {
  IDirect3DSurface9* temp = nullptr;
  D3dResult r = D3D_OK;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt) c->device->EvictManagedResources();
    r = c->device->CreateRenderTarget(width, height, format, 0, 0, 0, &temp, nullptr);
    if (r == D3D_OK) break;
    temp = nullptr;
  }
  if (!temp) {
    LogMsgA(1,
            "Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u "
            "0x%08x\n",
            width, height, format, uint32_t(r));
    return nullptr;
  }
  r = c->device->StretchRect(backBuffer, nullptr, temp, nullptr, D3DTEXF_POINT);
  if (r != D3D_OK) {
    LogMsgA(1, "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x\n", width, height,
            format, uint32_t(r));
    ReleaseSurface(temp);
  }
  return temp;
}

const bool s_installed = [] {
  IDxTargetInstallHooks(IDxGetHooks());
  return true;
}();

// Copies and read backs work outside a scene: ends the one in progress.
// A context whose device could not be made yet counts as lost.
uint32_t EndSceneForCopy(DxContext* c) {
  ASSERTMSG(c && (c->device || c->devLost), "context->device");
  if (!c) return DDI_ERR_NO_DEVICE;
  if (c->devLost) return DDI_DEVICE_LOST;
  if (c->inScene) {
    c->device->EndScene();
    c->inScene = false;
  }
  return DDI_OK;
}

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

uint32_t IDxCmdRenderTarget(DxContext* c, const void* record) {
  // A context whose device could not be made yet counts as lost.
  ASSERTMSG(c && (c->device || c->devLost), "context->device");
  if (!c) return DDI_ERR_NO_DEVICE;
  if (c->devLost) return DDI_DEVICE_LOST;
  TargetState& s = States()[c];
  if (!s.backBuffer) DX_REPORT(c->device->GetBackBuffer(0, 0, 0, &s.backBuffer));
  if (!s.depthSurface && c->device->GetDepthStencilSurface(&s.depthSurface) != D3D_OK)
    s.depthSurface = nullptr;
  uint32_t id = DdiGet32(record, DdiRenderTarget::TEXTURE);
  bool useDepth = DdiGet32(record, DdiRenderTarget::USE_DEPTH) != 0;
  c->devRenderTarget = id;
  IDirect3DSurface9* target = s.backBuffer;
  IDirect3DSurface9* depth = s.depthSurface;
  uint32_t result = DDI_OK;
  if (id == DDI_INVALID_ID) {
    c->depthDisabled = false;
  } else {
    uint32_t format = 0, width = 0, height = 0;
    result = IDxTextureGetSurface(c, id, false, &format, &width, &height, &target);
    if (result != DDI_OK) return result;
    c->depthDisabled = !useDepth;
    depth = nullptr;
    if (useDepth || (c->adapter.compatFlags & 0x800000)) {
      if (width <= c->backBufferDesc.Width && height <= c->backBufferDesc.Height &&
          c->multiSampleType == 0) {
        depth = s.depthSurface;
      } else if (s.rtDepthSurface && s.rtDepthWidth >= width && s.rtDepthHeight >= height) {
        depth = s.rtDepthSurface;
      } else {
        // Grown to cover this target and every one met before.
        uint32_t w = std::max(width, s.rtDepthWidth), h = std::max(height, s.rtDepthHeight);
        ReleaseSurface(s.rtDepthSurface);
        s.rtDepthWidth = s.rtDepthHeight = 0;
        c->device->EvictManagedResources();
        D3dResult r = c->device->CreateDepthStencilSurface(w, h, c->depthFormat, 0, 0, 1,
                                                           &s.rtDepthSurface, nullptr);
        if (r == D3D_OK) {
          s.rtDepthWidth = w;
          s.rtDepthHeight = h;
          depth = s.rtDepthSurface;
        } else {
          s.rtDepthSurface = nullptr;
          if (r != D3DERR_OUTOFVIDEOMEMORY) {
            target->Release();
            IDxReportFailure(r);
          }
          // The target is still set, with no depth surface.
          result = DDI_ERR_OUT_OF_VIDMEM;
        }
      }
    }
  }
  D3dResult r = c->device->SetRenderTarget(0, target);
  if (r == D3DERR_DRIVERINTERNALERROR) {
    if (target != s.backBuffer) target->Release();
    c->devResetRequested = true;
    return DDI_RESET_PENDING;
  }
  DX_REPORT(r);
  DX_REPORT(c->device->SetDepthStencilSurface(depth));
  if (target != s.backBuffer) {
    target->Release();
  } else {
    // The engine sends the viewport after a change to a texture; back on the
    // back buffer the stored one applies at once.
    IDxViewportRefresh(c);
  }
  return result;
}

uint32_t IDxCmdCopyToTexture(DxContext* c, const void* record) {
  if (uint32_t result = EndSceneForCopy(c)) return result;
  ASSERTMSG(c->devRenderTarget == DDI_INVALID_ID, "context->devRenderTarget == DDI_INVALID_ID");
  IDirect3DSurface9* backBuffer = nullptr;
  if (c->device->GetBackBuffer(0, 0, 0, &backBuffer) != D3D_OK) backBuffer = nullptr;
  uint32_t format = 0, width = 0, height = 0;
  IDirect3DSurface9* surface = nullptr;
  IDxTextureGetSurface(c, DdiGet32(record, DdiCopyToTexture::TEXTURE), false, &format, &width,
                       &height, &surface);
  uint32_t result = DDI_ERR_NOT_POSSIBLE;
  if (backBuffer && surface && width == c->backBufferDesc.Width &&
      height == c->backBufferDesc.Height) {
    D3dResult r = c->device->StretchRect(backBuffer, nullptr, surface, nullptr, D3DTEXF_NONE);
    if (r == D3D_OK) {
      result = DDI_OK;
    } else if (r == D3DERR_DEVICELOST) {
      result = DDI_DEVICE_LOST;
    } else {
      D3DSURFACE_DESC desc{};
      surface->GetDesc(&desc);
      LogMsgA(1, "Failed to copy %u to %u.\n", c->displayMode.Format, desc.Format);
      ReleaseSurface(surface);
      ReleaseSurface(backBuffer);
      IDxReportFailure(r);
    }
  }
  ReleaseSurface(surface);
  ReleaseSurface(backBuffer);
  return result;
}

uint32_t IDxCmdReadPixels(DxContext* c, const void* record) {
  if (uint32_t result = EndSceneForCopy(c)) return result;
  // Read-back frames show the overlay, as presented ones do.
  if (IDxGetHooks().overlayPresent) IDxGetHooks().overlayPresent(c);
  CopyCall copy;
  auto routine = DdiGetPtr<void>(record, DdiReadPixels::ROUTINE);
  static_assert(sizeof(copy.routine) == sizeof(routine));
  memcpy(&copy.routine, &routine, sizeof(routine));
  copy.destFormat = DdiGet32(record, DdiReadPixels::FORMAT);
  copy.destWidth = DdiGet32(record, DdiReadPixels::WIDTH);
  copy.destHeight = DdiGet32(record, DdiReadPixels::HEIGHT);
  copy.destBits = DdiGetPtr<void>(record, DdiReadPixels::BITS);

  if (c->devRenderTarget != DDI_INVALID_ID) {
    // A texture target is read through its system-memory twin.
    uint32_t format = 0, width = 0, height = 0;
    IDirect3DSurface9* surface = nullptr;
    uint32_t result =
        IDxTextureGetSurface(c, c->devRenderTarget, true, &format, &width, &height, &surface);
    if (result != DDI_OK) {
      // No pixels rather than whatever the destination held: the caller
      // learns nothing else, and an old image must not pass for this one.
      copy(nullptr, format, width, height, 0);
      return result;
    }
    if (width && height) CopySurface(copy, surface, format, width, height);
    ReleaseSurface(surface);
    return DDI_OK;
  }

  uint32_t width = c->backBufferDesc.Width, height = c->backBufferDesc.Height;
  if (!width || !height) return DDI_OK;
  uint32_t displayFormat = c->displayMode.Format;
  uint32_t pixelFormat = IDxReadbackPixelFormat(displayFormat);
  TargetState& s = States()[c];
  if (!s.readbackSurface || s.readbackWidth != width || s.readbackHeight != height ||
      s.readbackFormat != displayFormat) {
    ReleaseSurface(s.readbackSurface);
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
  IDirect3DSurface9 *backBuffer = nullptr, *resolved = nullptr;
  D3dResult r = c->device->GetBackBuffer(0, 0, 0, &backBuffer);
  if (r == D3D_OK) {
    // A multisampled back buffer is read through a single-sample copy.
    if (c->backBufferDesc.MultiSampleType)
      resolved = ResolveBackBuffer(c, backBuffer, width, height, displayFormat);
    r = c->device->GetRenderTargetData(resolved ? resolved : backBuffer, s.readbackSurface);
  } else {
    backBuffer = nullptr;
  }
  ReleaseSurface(resolved);
  ReleaseSurface(backBuffer);
  if (r == D3DERR_DEVICELOST) {
    result = DDI_DEVICE_LOST;
  } else if (r == D3DERR_NOTAVAILABLE) {
    result = DDI_ERR_NOT_POSSIBLE;
  } else if (r != D3D_OK) {
    result = DDI_ERR_BAD_COMMAND;
  }
  // A failed copy hands over no pixels: the surface still holds an older
  // frame (or nothing yet), which must not pass for the current one.
  CopySurface(copy, result == DDI_OK ? s.readbackSurface : nullptr, pixelFormat, width, height);
  return result;
}

void IDxTargetReleaseDefault(DxContext* c) {
  auto it = States().find(c);
  if (it == States().end()) return;
  TargetState& s = it->second;
  // A texture target is about to lose its Direct3D texture: the device goes
  // back to its own surfaces first.
  if (c->device && c->devRenderTarget != DDI_INVALID_ID) {
    if (s.backBuffer) c->device->SetRenderTarget(0, s.backBuffer);
    c->device->SetDepthStencilSurface(s.depthSurface);
    c->devRenderTarget = DDI_INVALID_ID;
    c->depthDisabled = false;
  }
  ReleaseSurface(s.rtDepthSurface);
  s.rtDepthWidth = s.rtDepthHeight = 0;
}

void IDxTargetReleaseHeld(DxContext* c) {
  auto it = States().find(c);
  if (it == States().end()) return;
  ReleaseHeld(it->second);
  ReleaseSurface(it->second.readbackSurface);
}

void IDxTargetReleaseAll(DxContext* c) {
  auto it = States().find(c);
  if (it == States().end()) return;
  IDxTargetReleaseDefault(c);
  ReleaseHeld(it->second);
  ReleaseSurface(it->second.readbackSurface);
  States().erase(it);
}

uint64_t IDxTargetEndFrame(DxContext* c) {
  auto it = States().find(c);
  if (it == States().end()) return 0;
  TargetState& s = it->second;
  // While a texture is the target they are the way back (the device's depth
  // surface cannot be asked for then), so they stay until it returns.
  if (c->devRenderTarget == DDI_INVALID_ID) ReleaseHeld(s);
  if (!s.rtDepthSurface) return 0;
  return uint64_t(s.rtDepthWidth) * s.rtDepthHeight * DepthBytesPerPixel(c->depthFormat);
}

void IDxTargetInspect(DxContext* c, uint32_t* rtDepthWidth, uint32_t* rtDepthHeight,
                      bool* holdsDeviceSurfaces) {
  TargetState& s = States()[c];
  *rtDepthWidth = s.rtDepthSurface ? s.rtDepthWidth : 0;
  *rtDepthHeight = s.rtDepthSurface ? s.rtDepthHeight : 0;
  *holdsDeviceSurfaces = s.backBuffer || s.depthSurface;
}

void IDxTargetInstallHooks(IDxHooks& hooks) {
  (void)s_installed;
  hooks.viewport = IDxCmdViewport;
  hooks.readPixels = IDxCmdReadPixels;
  hooks.renderTarget = IDxCmdRenderTarget;
  hooks.copyToTexture = IDxCmdCopyToTexture;
  hooks.reapplyViewport = [](DxContext* c) { IDxViewportRefresh(c); };
  hooks.releaseHeldSurfaces = IDxTargetReleaseHeld;
  hooks.targetEndFrame = IDxTargetEndFrame;
}

bool IDxTargetHooksRegistered() { return s_installed; }
