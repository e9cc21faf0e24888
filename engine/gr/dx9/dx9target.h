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
// Releases the held surfaces (before a reset and at destruction).
void IDxTargetReleaseAll(IDx9::DxContext* c);
void IDxTargetInstallHooks(IDxHooks& hooks);
// Whether the start-up code filled the hooks (the object library was linked whole).
bool IDxTargetHooksRegistered();
