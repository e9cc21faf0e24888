// Render targets of the stand-in: render-target and depth-stencil surfaces,
// the framebuffer of the current (colour, depth-stencil) pair, StretchRect and
// the read back of targets.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9internal.h"

using namespace d3d9i;

namespace d3d9i {
void ForgetFramebuffers(D3d9DeviceState&, GLuint, bool) {}
}  // namespace d3d9i

D3dResult IDirect3DDevice9::CreateRenderTarget(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                               int32_t, IDirect3DSurface9**, void*) {
  return D3DERR_INVALIDCALL;
}
D3dResult IDirect3DDevice9::CreateDepthStencilSurface(uint32_t, uint32_t, uint32_t, uint32_t,
                                                      uint32_t, int32_t, IDirect3DSurface9**,
                                                      void*) {
  return D3DERR_INVALIDCALL;
}
D3dResult IDirect3DDevice9::SetRenderTarget(uint32_t, IDirect3DSurface9*) {
  return D3DERR_INVALIDCALL;
}
D3dResult IDirect3DDevice9::GetRenderTarget(uint32_t, IDirect3DSurface9**) {
  return D3DERR_INVALIDCALL;
}
D3dResult IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9*) {
  return D3DERR_INVALIDCALL;
}
D3dResult IDirect3DDevice9::StretchRect(IDirect3DSurface9*, const D3DRECT*, IDirect3DSurface9*,
                                        const D3DRECT*, uint32_t) {
  return D3DERR_INVALIDCALL;
}
