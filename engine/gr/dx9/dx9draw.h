// Draw batches: the records of command 21 regrouped by vertex format inside
// each draw group, then drawn pass by pass with their textures, lights, depth
// states and shader constants; the clip planes of command 1; the cached
// vertex and pixel shader constant setters; 4 x 4 matrix helpers. Private to
// engine/gr/dx9.
#pragma once

#include <cstdint>
#include <vector>

namespace IDx9 {
struct DxContext;
class CShader;
}  // namespace IDx9
struct IDxHooks;

// Built-in constant ids of the register map (54 entries: register | count << 16, or -1).
enum : uint32_t {
  DX_CONST_PROJECTION = 0,
  DX_CONST_VIEW = 1,
  DX_CONST_VIEW_PROJ = 2,
  DX_CONST_WORLD = 3,
  DX_CONST_WORLD_VIEW = 4,
  DX_CONST_WORLD_VIEW_PROJ = 5,
  DX_CONST_LIGHT_AMBIENT = 6,
  DX_CONST_LIGHT_DIR_DIFFUSE0 = 7,
  DX_CONST_LIGHT_DIR_DIR0 = 15,
  DX_CONST_LIGHT_PT_DIFFUSE0 = 23,
  DX_CONST_LIGHT_PT_POS0 = 31,
  DX_CONST_TEX_TRANS0 = 39,
  DX_CONST_CAMERA_POSITION = 47,
  DX_CONST_MODEL_COLOR = 48,
  DX_CONST_TIME = 49,
  DX_CONST_HAZE_COLOR = 50,
  DX_CONST_HAZE_HEIGHT = 51,
  DX_CONST_HAZE_PARAMS = 52,
  DX_CONST_BONES = 53,
  DX_CONST_BUILTINS = 54,
};

// Named constants that every draw fills from its own state, for programs
// that read them by name: the rows of the column-vector form of the world,
// view-projection, world-view and world-view-projection matrices ("...T0" to
// "...T3", as the fixed-function route's matrix constants), the camera
// position in world space with w 1, "grZhot" = fog over depth (x the scale,
// y the offset: the fog amount is saturate(depth x x + y), so zeros mean no
// fog; zero while the device's fog is off or the draw turns it off) and the
// fog colour. A value in the draw's own constant table comes first; the
// device's global constants only serve names outside this list.
enum : uint32_t {
  DX_DRAW_WORLD_T0 = 0,
  DX_DRAW_VIEW_PROJ_T0 = 4,
  DX_DRAW_WORLD_VIEW_T0 = 8,
  DX_DRAW_WORLD_VIEW_PROJ_T0 = 12,
  DX_DRAW_CAMERA = 16,
  DX_DRAW_ZHOT = 17,
  DX_DRAW_FOG_COLOR = 18,
  DX_DRAW_CONSTANTS = 19,
};
extern const char* const kDxDrawConstantNames[DX_DRAW_CONSTANTS];
// 1 + the index of the name in kDxDrawConstantNames, or 0 (exact compare).
uint32_t IDxDrawConstantSlot(const char* name);

// Vertex registers 0..52 and pixel registers 0..8 are cached.
constexpr uint32_t DX_VS_CACHED = 53, DX_PS_CACHED = 9, DX_PS_REGISTERS = 32;

// 4 x 4 matrices, row-major, row vectors (v' = v x M).
void IDxMatrixMultiply(const float* a, const float* b, float* out);  // out = a x b
// The zero matrix unless |determinant| > 1e-8.
void IDxMatrixInverse(const float* m, float* out);
void IDxMatrixTranspose(const float* m, float* out);

// The sets of one vertex register (4 floats) and of a range (register |
// count << 16). Registers 0..52 are compared with the cache bit for bit and
// sent only when they differ; a range crossing the cache's end, or above it,
// is sent whole and updates only the cached registers. A range past the
// adapter's constant count is cut there (logged once for `shader`).
void IDxSetVertexConstant(IDx9::DxContext* c, uint32_t reg, const float* value,
                          IDx9::CShader* shader = nullptr);
void IDxSetVertexConstants(IDx9::DxContext* c, uint32_t regAndCount, const float* values,
                           IDx9::CShader* shader = nullptr);
// One pixel register: 0..8 compared as floats, 9..31 always sent, 32 and up dropped.
void IDxSetPixelConstant(IDx9::DxContext* c, uint32_t reg, const float* value,
                         IDx9::CShader* shader = nullptr);

// The clip planes of command 1 (none: untransformed): 0, or 7 when a call failed.
uint32_t IDxApplyClipPlanes(IDx9::DxContext* c, const float* matrix);
// Sets frustumId and applies the planes transformed by the matrix.
uint32_t IDxSetFrustum(IDx9::DxContext* c, const float* matrix, uint32_t snapshotId);

// The overlay draws over everything: depth test and writes off, every
// colour channel written, whatever the last batch left (through the cache).
void IDxDrawOverlayStates(IDx9::DxContext* c);

// Command 21.
uint32_t IDxExecuteBatch(IDx9::DxContext* c, const void* header);

// The vertex shader of a draw pass: (context, material id, draw flags, pass,
// Direct3D vertex format, directional and point light counts, the draw's
// named constants and their count, out: the 54-word register map) -> false
// when no vertex shader could be set.
using DxSetVertexShaderProc = bool (*)(IDx9::DxContext* c, uint32_t materialId,
                                       uint32_t drawFlags, uint32_t pass, uint32_t fvf,
                                       uint32_t directional, uint32_t omni,
                                       const void* constants, uint32_t constantCount,
                                       uint32_t* registerMap);
// Tests: replaces the vertex shader set-up (null: the real one).
void IDxDrawSetVertexShaderForTest(DxSetVertexShaderProc proc);

// Tests: the drawing order of a batch's draw records (pointers into the
// batch) and, for each, the chain it joined with that chain's key then.
struct DxDrawListEntry {
  const void* record;
  uint32_t chain, key;
};
std::vector<DxDrawListEntry> IDxDrawListForTest(IDx9::DxContext* c, const void* header);
// Tests: the draw state cache's projection after the last batch, and how
// often a snapshot was read.
const float* IDxDrawProjectionForTest(IDx9::DxContext* c);

// Fills the batch hooks (command 21, clip planes, the template reset, destroy).
void IDxDrawInstallHooks(IDxHooks& hooks);
bool IDxDrawHooksRegistered();
