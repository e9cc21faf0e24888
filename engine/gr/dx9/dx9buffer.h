// The buffer allocator of a device context: small allocations packed into
// shared 256 KiB Direct3D buffers aligned to their stride, large ones in
// dedicated buffers; the per-geoset tables that keep uploaded geometry; the
// CPU path for skinned geosets the vertex shader cannot take; the triangle
// sort of transparent geosets; and the per-frame recycling of buffer space.
// Private to engine/gr/dx9.
#pragma once

#include <cstdint>

namespace IDx9 {
struct DxContext;
struct DxBuffer;

constexpr uint32_t BUFFER_GUARD_VALUE = 0xBFFBB0F0u;
constexpr uint32_t BUFFER_GUARD_FREED = 0xDEADBEEFu;
constexpr uint32_t BUFFER_SHARED_BYTES = 262144;
constexpr uint32_t BUFFER_DEDICATED_BYTES = 174762;  // 2/3 of a shared buffer and above
constexpr uint32_t BUFFER_IDLE_FRAMES = 600;

struct DxBufferAlloc {
  DxBufferAlloc *ringPrev = nullptr, *ringNext = nullptr;
  DxBuffer* owner = nullptr;  // none once orphaned
  uint32_t guardValue = BUFFER_GUARD_VALUE;
  uint32_t offset = 0, size = 0, stride = 0, used = 0;
  uint32_t fvf = 0;  // 0 for index allocations
  DxBufferAlloc *allPrev = nullptr, *allNext = nullptr;
};

// What a draw gets: its allocations (none when allocation or locking failed),
// the Direct3D and engine vertex formats, and whether the vertices were
// transformed on the CPU.
struct DxDrawBuffers {
  DxBufferAlloc* vertices = nullptr;
  DxBufferAlloc* indices = nullptr;
  uint32_t fvf = 0, grFvf = 0;
  bool cpuTransformed = false;
  uint32_t vertexCount = 0, indexCount = 0;
};
}  // namespace IDx9

enum class DxBufferKind { Index, Vertex };

IDx9::DxBufferAlloc* IDxBufferAllocate(IDx9::DxContext* c, DxBufferKind kind, uint32_t stride,
                                       uint32_t count, bool dynamic);
void* IDxBufferLock(IDx9::DxContext* c, IDx9::DxBufferAlloc* a);
void IDxBufferUnlock(IDx9::DxBufferAlloc* a);
// First element and element count (offset / stride, used / stride).
void IDxBufferRange(const IDx9::DxBufferAlloc* a, uint32_t* first, uint32_t* count);
// Binds stream 0 or the indices; repeated binds of the same buffer are skipped.
void IDxBufferBindVertices(IDx9::DxContext* c, IDx9::DxBufferAlloc* a);
void IDxBufferBindIndices(IDx9::DxContext* c, IDx9::DxBufferAlloc* a);
// Hands an allocation to the end of the frame (it is released then).
void IDxBufferRelease(IDx9::DxContext* c, IDx9::DxBufferAlloc* a);
// Unsets stream 0 and the indices (failures reported) and forgets the binds.
void IDxBufferUnbind(IDx9::DxContext* c);
// Forgets stream 0's bind after a call that unset it (DrawPrimitiveUP).
void IDxBufferForgetVertices(IDx9::DxContext* c);

// Record 23 (a dynamic geometry object) and record 24 (a geoset; the shader
// flags are word 3 of the batch's current shader record).
void IDxBufferDynamicDraw(IDx9::DxContext* c, const void* record, IDx9::DxDrawBuffers* out);
void IDxBufferGeosetDraw(IDx9::DxContext* c, uint32_t shaderFlags, const void* record,
                         IDx9::DxDrawBuffers* out);
// Command 28 kind 4.
void IDxBufferFreeGeoset(IDx9::DxContext* c, uint32_t geosetId);
void IDxBufferEndFrame(IDx9::DxContext* c);
void IDxBufferDestroyAll(IDx9::DxContext* c);

// Sorts triangles (three 16-bit indices each) farthest first by the key of
// their vertex depths: flag 0x20000 the smallest, 0x40000 the sum, 0x80000
// the largest; equal keys by the indices ascending. A NaN key counts as the
// nearest. Nothing happens below two triangles.
void IDxTriangleSort(uint16_t* indices, uint32_t triangles, const float* depths,
                     uint32_t drawFlags);

// Inspection for tests.
struct DxBufferStats {
  uint32_t buffers = 0, allocations = 0, pendingFrees = 0, frame = 0;
};
DxBufferStats IDxBufferStats(IDx9::DxContext* c);
// The buffer an allocation sits in: its size, high-water and live bytes, dynamic flag.
bool IDxBufferDescribe(const IDx9::DxBufferAlloc* a, uint32_t* size, uint32_t* highWater,
                       uint32_t* live, bool* dynamic);
// The kept allocations of a geoset (none when not kept).
void IDxBufferGeosetEntries(IDx9::DxContext* c, uint32_t geosetId, IDx9::DxBufferAlloc** vertices,
                            IDx9::DxBufferAlloc** indices);
// Tests: makes the buffer of an allocation look used `frames` frames ago, or
// sets its high-water and live bytes.
void IDxBufferAgeForTest(IDx9::DxContext* c, IDx9::DxBufferAlloc* a, uint32_t frames);
void IDxBufferSetFillForTest(IDx9::DxBufferAlloc* a, uint32_t highWater, uint32_t live);

struct IDxHooks;
// Fills the buffer hooks (destroy, end of frame, command 28 kind 4 chained
// before the previous release hook).
void IDxBufferInstallHooks(IDxHooks& hooks);
// Whether the start-up code filled the hooks (the object library was linked whole).
bool IDxBufferHooksRegistered();
