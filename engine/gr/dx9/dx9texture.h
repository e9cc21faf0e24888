// Driver textures: one object per engine texture id that the device met, built
// on first use from the engine's callbacks, bound to samplers, updated by
// region, kept across device loss and balanced against the video memory
// budget by skipping top mip levels. Private to engine/gr/dx9.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

namespace IDx9 {
struct DxContext;
}
struct IDxHooks;

constexpr uint32_t DX_TEXTURE_FORMAT_NONE = 23;  // the engine's "no format"
constexpr uint32_t DX_MAX_SAMPLERS = 7;

// Tables: the Direct3D format of an engine pixel format (0: none), whether the
// engine format has alpha, and the bits per pixel of a Direct3D format.
uint32_t IDxTextureD3dFormat(uint32_t engineFormat);
bool IDxTextureFormatHasAlpha(uint32_t engineFormat);
uint32_t IDxFormatBitsPerPixel(uint32_t d3dFormat);
// width x height x bits per pixel / 8, in 64 bits.
uint64_t IDxSurfaceBytes(const D3DSURFACE_DESC& desc);
// The memory of a chain: the top level at the skip, x 4 / 3 with more than one level.
uint64_t IDxTextureMemoryBytes(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                               uint32_t levels, uint32_t skip);

// The supported engine formats of the device (textures and render targets),
// rebuilt at create and reset; sets capability bits 0x80000 and 0x100000.
void IDxTextureUpdateFormats(IDx9::DxContext* c);
uint32_t IDxTextureSupportedFormats(IDx9::DxContext* c);
uint32_t IDxTextureSupportedRenderTargets(IDx9::DxContext* c);

// Samplers 0..count-1 (count <= 7) get the textures of the ids; DDI_INVALID_ID unbinds.
void IDxTextureBind(IDx9::DxContext* c, float useValue, uint32_t count, const uint32_t* ids);
void IDxTextureUnbindAll(IDx9::DxContext* c);
uint32_t IDxTextureMarkUsed(IDx9::DxContext* c, const void* record);     // 33
uint32_t IDxTextureUpdateRegion(IDx9::DxContext* c, const void* record);  // 34
void IDxTextureFree(IDx9::DxContext* c, uint32_t textureId);            // 28 kind 10
void IDxTextureSetDetail(IDx9::DxContext* c, uint32_t level);
void IDxTextureBalanceMemory(IDx9::DxContext* c, uint64_t deviceSurfaceBytes);
// Before a reset (destroy false: default-pool objects only) or at destruction.
void IDxTextureReleaseAll(IDx9::DxContext* c, bool destroy);
// After a create or reset: formats rebuilt, missing textures made again.
void IDxTextureRecreate(IDx9::DxContext* c);
// Width and height of the texture of an id: 1, or 0 with zeros when it has none.
uint32_t IDxTextureGetSize(IDx9::DxContext* c, uint32_t textureId, uint32_t* width,
                           uint32_t* height);
// The level-0 surface of the texture of an id (created on demand), with its
// engine format and size. With `copy` a render target is first copied into
// its system-memory twin, whose surface is given (readable with LockRect).
// Results: DDI_OK; DDI_DEVICE_LOST; DDI_RESET_PENDING (a driver internal
// error, the context's devResetRequested set); DDI_ERR_NOT_POSSIBLE (the copy
// is not available, or `copy` on a texture that is no render target);
// DDI_ERR_OUT_OF_VIDMEM (no Direct3D texture, or no system-memory twin);
// DDI_ERR_BAD_COMMAND (the copy failed otherwise). The caller releases the
// surface, which is null unless the result is DDI_OK.
uint32_t IDxTextureGetSurface(IDx9::DxContext* c, uint32_t textureId, bool copy,
                              uint32_t* format, uint32_t* width, uint32_t* height,
                              IDirect3DSurface9** surface);
// The Direct3D texture of an id (created on demand), null when it has none.
IDirect3DTexture9* IDxTextureGetD3d(IDx9::DxContext* c, uint32_t textureId);

// Tests and inspection: the driver object of an id.
struct DxTextureInfo {
  bool exists = false, hasD3d = false;
  uint32_t pool = 0, width = 0, height = 0, flags = 0, format = 0, levels = 0, lodSkip = 0;
  uint32_t stamp = 0;
  float useValue = 0;
  uint64_t bytes = 0;
};
DxTextureInfo IDxTextureInspect(IDx9::DxContext* c, uint32_t textureId);
// Ids in the order of the recency list (least recently used first).
void IDxTextureRecency(IDx9::DxContext* c, uint32_t* ids, uint32_t* count);

// Fills the texture hooks (release, recreate, detail, end of frame, commands
// 33 and 34, command 28 kind 10 chained before the previous release hook).
void IDxTextureInstallHooks(IDxHooks& hooks);
// Whether the start-up code filled the hooks (the object library was linked whole).
bool IDxTextureHooksRegistered();
