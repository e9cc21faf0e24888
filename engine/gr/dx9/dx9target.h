// The viewport as fractions of the current target (command 20 and its
// refresh) and the read back of finished frames (command 16). Private to
// engine/gr/dx9.
#pragma once

#include <cstdint>

namespace IDx9 {
struct DxContext;
}
struct IDxHooks;

// The engine pixel format of a display format read back; other formats are fatal.
uint32_t IDxReadbackPixelFormat(uint32_t displayFormat);
// Applies the stored viewport to the current target's size: 0, or 7 when
// SetViewport fails.
uint32_t IDxViewportRefresh(IDx9::DxContext* c);
uint32_t IDxCmdViewport(IDx9::DxContext* c, const void* record);    // 20
uint32_t IDxCmdReadPixels(IDx9::DxContext* c, const void* record);  // 16
uint32_t IDxCmdRenderTarget(IDx9::DxContext* c, const void* record);   // 18
uint32_t IDxCmdCopyToTexture(IDx9::DxContext* c, const void* record);  // 3
// Before a create or reset: a texture target gives way to the back buffer and
// the render-target depth surface (default pool) is released.
void IDxTargetReleaseDefault(IDx9::DxContext* c);
// Before a reset: the held back buffer, depth and read-back surfaces.
void IDxTargetReleaseHeld(IDx9::DxContext* c);
// At destruction: everything.
void IDxTargetReleaseAll(IDx9::DxContext* c);
// At present: lets go of the held back buffer and depth surface (unless a
// texture is the target); the bytes of the render-target depth surface.
uint64_t IDxTargetEndFrame(IDx9::DxContext* c);
// Tests: the render-target depth surface's size (zeros: none) and whether the
// back buffer or depth surface is held.
void IDxTargetInspect(IDx9::DxContext* c, uint32_t* rtDepthWidth, uint32_t* rtDepthHeight,
                      bool* holdsDeviceSurfaces);
void IDxTargetInstallHooks(IDxHooks& hooks);
// Whether the start-up code filled the hooks (the object library was linked whole).
bool IDxTargetHooksRegistered();
