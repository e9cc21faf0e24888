// Draw batches of command 21, the light slots of command 29, the clip planes
// of command 1 and the cached shader constant setters.
#include "engine/gr/dx9/dx9draw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/dx9/dx9shader.h"
#include "engine/gr/dx9/dx9texture.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grid.h"
#include "engine/gr/grperf.h"
#include "platform/d3d9/d3d9.h"

using IDx9::CShader;
using IDx9::DxBufferAlloc;
using IDx9::DxContext;

namespace {

// Marks an absent value: a constant the vertex program lacks, a sampler with no layer, a
// coordinate set with no transform, a snapshot not yet read.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// These bound the light slot arrays of DrawState and the local coordinate arrays, so loops that
// fill them must stop here.
constexpr uint32_t kMaxDirectional = 8, kMaxOmni = 8, kMaxCoords = 7;
// Material flag that asks for lighting; IDxExecuteBatch ignores it when the vertex format carries
// its own diffuse colour.
constexpr uint32_t kLit = 0x80000;

// The draw state cache of a context.
struct DrawState {
  float camera[4] = {0, 0, 0, 1};
  // kNone is no valid write mask, so the first draw sends the real one. For the texture factor,
  // 0xFFFFFFFF is also Direct3D 9's default, opaque white, so a white first draw needs no call.
  uint32_t colorWrite = kNone, textureFactor = kNone;
  float depthBias = 0;
  // Function 4 is LESSEQUAL. A state is sent only when it differs from the cached value, so these
  // starting values have to agree with the device whenever the cache is reset.
  uint32_t depthFunc = 4, depthWrite = 1, depthEnable = 1;
  // The snapshot whose view and projection are loaded below; while the id stays the same,
  // DrawMatrices does not ask the callback again.
  uint32_t snapshot = kNone;
  float ambient[4] = {};
  // Counts of lights chosen for the current item. Only that many leading entries of the slot
  // arrays are valid, and each entry is an index into the context's lights.
  uint32_t directional = 0, omni = 0;
  uint32_t directionalSlots[kMaxDirectional] = {}, omniSlots[kMaxOmni] = {};
  uint32_t drawFlags = 0x100;  // fog off, antialiasing on: the device's defaults
  // Matrices are for row vectors: viewProj is view times projection, and translation sits in
  // elements 12 to 14.
  float projection[16] = {}, view[16] = {}, viewProj[16] = {};
  // The item's own matrices and its submodel's (bone) matrices.
  float world[16] = {}, worldView[16] = {}, worldViewProj[16] = {};
  uint32_t matrixCount = 0;
  // Borrowed from the model callback, not copied or freed here; DrawMatrices replaces it for each
  // item, so it must not be kept beyond the current draw.
  const float* matrices = nullptr;
  // Indexed by constant id. The low 16 bits give the first register and the high 16 bits the
  // register count; kNone means the program does not use the constant.
  uint32_t registerMap[DX_CONST_BUILTINS] = {};
};

// Keyed by context address. The hook drawDestroy erases the entry, so a later context at the same
// address does not inherit old cached states.
std::unordered_map<const DxContext*, DrawState>& States() {
  static std::unordered_map<const DxContext*, DrawState> states;
  return states;
}
// Creates a default state on first use. The reference survives insertions for other contexts,
// since unordered_map does not move its elements, but not the erase of this one.
DrawState& State(DxContext* c) { return States()[c]; }

// Replaces the vertex shader setter when set; null means IDxShaderSetVertexShader is used.
DxSetVertexShaderProc s_setVertexShader = nullptr;


// A failure is only reported; callers carry on as if the call had worked, with their cached value
// already updated.
void Report(D3dResult r, const char* file, int line) {
  if (r != D3D_OK) IDxReportFailureAt(r, file, line);
}
// A macro, so that the reported file and line are those of the device call and not of Report.
#define DX_REPORT(expr) Report((expr), __FILE__, __LINE__)

// --- the draw list

struct Item {
  // The three record pointers lead into the batch itself, so the batch memory must stay in place
  // until the last item is drawn.
  const uint8_t* draw = nullptr;
  const uint8_t* collage = nullptr;
  const uint8_t* shader = nullptr;
  // Set when the vertices were already transformed on the CPU; DrawMatrices then keeps the world
  // matrix at identity, so they are not transformed twice.
  bool transformed = false;
  DxBufferAlloc* vertices = nullptr;
  DxBufferAlloc* indices = nullptr;
  uint32_t fvf = 0, vertexCount = 0;
  // An index into Items, not a pointer, because the vector may move its storage while the list is
  // still being built; -1 ends the list.
  int32_t next = -1;
};

// Process-wide, emptied at the start of every batch.
std::vector<Item>& Items() {
  // One list serves all contexts, and clearing it keeps its capacity for the next batch. Building
  // a new list destroys the previous one, so a batch must be finished before another is built.
  static std::vector<Item> items;
  return items;
}

// A linked run of items, joined through Item::next, that share a chain while one draw group is
// collected. Key 0 marks a free chain.
struct Chain {
  uint32_t key = 0;
  int32_t head = -1, tail = -1;
};

// Builds the list; answers the first item (-1 for none). `trace` (tests)
// gets the chain and key of every item.
int32_t BuildList(DxContext* c, const uint8_t* header, std::vector<DxDrawListEntry>* trace) {
  std::vector<Item>& items = Items();
  items.clear();
  // Within one draw group, items are gathered by vertex format, so that draws of equal format
  // follow each other. Formats A, B, A come out as A, A, B.
  Chain chains[4];
  int32_t first = -1, lastTail = -1;
  // Appends the chains in order 0 to 3 behind what is already linked, then empties them. Running
  // it at each change of draw group keeps sorting within the group, so items do not move across
  // group borders.
  auto flush = [&] {
    for (Chain& chain : chains) {
      if (chain.head < 0) continue;
      // The first chain of the whole batch has no predecessor, so its head becomes the start of
      // the list.
      if (lastTail < 0)
        first = chain.head;
      else
        items[size_t(lastTail)].next = chain.head;
      lastTail = chain.tail;
      chain = Chain{};
    }
  };
  // Records begin right after the header, at its own size; the BYTES field gives the end, counted
  // from the start of the header.
  const uint8_t* curr = header + DdiGet32(header, DDI_OFS_SIZE);
  const uint8_t* term = header + DdiGet32(header, DdiBatch::BYTES);
  const uint8_t* shader = nullptr;
  const uint8_t* collage = nullptr;
  uint32_t group = kNone;
  while (curr < term) {
    uint32_t size = DdiGet32(curr, DDI_OFS_SIZE);
    uint32_t type = DdiGet32(curr, DDI_OFS_TYPE);
    if (size == 0) break;  // a record that would not advance ends the walk
    // A shader or collage record draws nothing itself. It stays in force for the draws after it
    // until another of its kind replaces it.
    if (type == DDI_CMD_BATCH_SHADER || type == DDI_CMD_BATCH_COLLAGE) {
      (type == DDI_CMD_BATCH_SHADER ? shader : collage) = curr;
      curr += size;
      continue;
    }
    if (type == DDI_CMD_DRAW_DYNASET || type == DDI_CMD_DRAW_GEOSET) {
      uint32_t drawGroup = DdiGet32(curr, DdiDraw::DRAW_GROUP);
      // A new group number closes the chains of the old one. For the first draw the chains are
      // still empty, so the flush does nothing.
      if (drawGroup != group) {
        flush();
        group = drawGroup;
      }
      ASSERTMSG(shader, "!curr || curr->shader");
      IDx9::DxDrawBuffers buffers;
      if (type == DDI_CMD_DRAW_DYNASET)
        IDxBufferDynamicDraw(c, curr, &buffers);
      else
        IDxBufferGeosetDraw(c, DdiGet32(shader, DdiBatchShader::SHADER_FLAGS), curr, &buffers);
      // Grows in steps of 256 items. This may move the storage, which is why chains hold indices.
      if (items.size() == items.capacity()) items.reserve(items.capacity() + 256);
      Item item;
      item.draw = curr;
      item.collage = collage;
      item.shader = shader;
      item.transformed = buffers.cpuTransformed;
      item.vertices = buffers.vertices;
      item.indices = buffers.indices;
      item.fvf = buffers.fvf;
      item.vertexCount = buffers.vertexCount;
      auto index = int32_t(items.size());
      items.push_back(item);
      // The first chain of this format or a free one; chain 3 takes every
      // further format, its key following the newest.
      uint32_t n = 0;
      while (n < 3 && chains[n].key != buffers.fvf && chains[n].key != 0) ++n;
      // With formats A, B, C, D, E in one group, A, B and C get chains 0 to 2, and D and E share
      // chain 3, whose key ends as E. A later A still joins chain 0.
      Chain& chain = chains[n];
      chain.key = buffers.fvf;
      if (chain.tail < 0)
        chain.head = index;
      else
        items[size_t(chain.tail)].next = index;
      chain.tail = index;
      // Pushed once for each item, so trace[i] describes items[i]; IDxDrawListForTest relies on
      // the two running in step.
      if (trace) trace->push_back({curr, n, chain.key});
    }
    curr += size;
  }
  // A batch may end right after a shader or collage record: it then simply
  // has nothing more to draw.
  flush();
  if (lastTail >= 0) items[size_t(lastTail)].next = -1;
  return first;
}

// --- constant setters

uint32_t VertexRegisters(const DxContext* c) {
  // An adapter that reports no register count is treated as having 256.
  return c->adapter.vsConstants ? c->adapter.vsConstants : 256;
}

void LogCut(CShader* shader, const char* kind, uint32_t reg, uint32_t count, uint32_t limit) {
  // Logs once for each shader, as the same cut would otherwise be repeated at each draw. With no
  // shader given, there is nowhere to keep the mark and each cut is logged.
  if (shader) {
    if (shader->loggedConstants) return;
    shader->loggedConstants = true;
  }
  LogMsgA(1, "Shader constants %s c%u..c%u pass the %u registers: cut.\n", kind, reg,
          reg + count - 1, limit);
}

// --- light slots

const IDx9::DxLightSlot& Light(const DxContext* c, uint32_t slot) {
  // The context holds 32 slots; IDxLightStore ignores higher slot numbers, and a 32-bit light mask
  // cannot name one.
  ASSERTMSG(slot < 32, "lightIndex < arrsize(context->lights)");
  return c->lights[slot];
}

void SetMapped(DxContext* c, DrawState& s, uint32_t id, const float* value, CShader* shader) {
  // The map is filled by the vertex shader setter for the current item, so this must run after it;
  // a constant the program does not use is passed over.
  uint32_t entry = s.registerMap[id];
  if (entry == kNone) return;
  IDxSetVertexConstant(c, entry & 0xFFFF, value, shader);
}

// A matrix (or rows of one) at a mapped constant: count registers from the map.
void SetMappedRows(DxContext* c, DrawState& s, uint32_t id, const float* rows, uint32_t maxRows,
                   CShader* shader) {
  uint32_t entry = s.registerMap[id];
  if (entry == kNone) return;
  // A count of 0 in the map means one register, and maxRows keeps the read inside the caller's
  // array. Entry 0x0003000A sends three rows to c10, c11 and c12.
  uint32_t count = std::min(std::max(entry >> 16, 1u), maxRows);
  IDxSetVertexConstants(c, (entry & 0xFFFF) | count << 16, rows, shader);
}

void LightConstants(DxContext* c, DrawState& s, CShader* shader) {
  SetMapped(c, s, DX_CONST_LIGHT_AMBIENT, s.ambient, shader);
  static const float zero[4] = {};
  // With no directional light the first light's registers are zeroed, or the program would still
  // see the light of an earlier draw.
  if (s.directional == 0) {
    SetMapped(c, s, DX_CONST_LIGHT_DIR_DIR0, zero, shader);
    SetMapped(c, s, DX_CONST_LIGHT_DIR_DIFFUSE0, zero, shader);
  }
  for (uint32_t k = 0; k < s.directional; ++k) {
    const IDx9::DxLightSlot& light = Light(c, s.directionalSlots[k]);
    float direction[4];
    // The vector was read from the record as 32-bit words, so its 12 bytes are copied over as the
    // bits of three floats.
    memcpy(direction, light.vector, 12);
    direction[3] = 0;
    // Adding k to the id works because the ids of the eight lights follow one another.
    SetMapped(c, s, DX_CONST_LIGHT_DIR_DIR0 + k, direction, shader);
    SetMapped(c, s, DX_CONST_LIGHT_DIR_DIFFUSE0 + k, light.diffuse, shader);
  }
  for (uint32_t k = 0; k < s.omni; ++k) {
    const IDx9::DxLightSlot& light = Light(c, s.omniSlots[k]);
    float position[4];
    memcpy(position, light.vector, 12);
    // IDxLightStore keeps 32 / range, so this is range / 32: a range of 64 is stored as 0.5 and
    // gives w = 2. The range itself goes in the diffuse colour's fourth component.
    position[3] = 1.0f / light.inverseRange;
    const float diffuse[4] = {light.diffuse[0], light.diffuse[1], light.diffuse[2], light.range};
    SetMapped(c, s, DX_CONST_LIGHT_PT_POS0 + k, position, shader);
    SetMapped(c, s, DX_CONST_LIGHT_PT_DIFFUSE0 + k, diffuse, shader);
  }
}

// --- render states outside the mirror (reported when refused)

void SetState(DxContext* c, uint32_t state, uint32_t value) {
  DX_REPORT(c->device->SetRenderState(state, value));
}

void DepthStates(DxContext* c, DrawState& s, uint32_t pass, uint32_t passFlags,
                 uint32_t materialFlags, uint32_t drawFlags) {
  uint32_t func, write, enable = 1;
  // With depth disabled on the context, each pixel passes and none is written, whatever the
  // material, pass or draw flags say. The depth unit itself stays on.
  if (c->depthDisabled) {
    func = 8;  // ALWAYS
    write = 0;
  } else {
    // Passes after the first test for EQUAL, so they only touch pixels whose depth is already laid
    // down; pass flag 0x10 or draw flag 0x40 keeps LESSEQUAL.
    func = (pass == 0 || (passFlags & 0x10) || (drawFlags & 0x40)) ? 4 : 3;  // LESSEQUAL : EQUAL
    // Any bit of 0x3800000 stops depth writes. So does 0x4000000, unless 0x400000 is set too and
    // the draw has none of 0xE0000: material 0x4400000 writes depth with draw flags 0, but not
    // with 0x20000.
    bool off = (materialFlags & 0x3800000) ||
               ((materialFlags & 0x4000000) && !(materialFlags & 0x400000)) ||
               ((materialFlags & 0x4000000) && (materialFlags & 0x400000) &&
                (drawFlags & 0xE0000));
    write = off ? 0 : 1;
    if ((materialFlags & 0x100) || (passFlags & 0x40)) write = 0;
    if ((materialFlags & 0x80) || (passFlags & 0x20)) enable = 0;
    // Comes last, so this draw flag forces EQUAL even in the first pass.
    if (drawFlags & 0x4) func = 3;
  }
  // Cache and device change in the same expression, and only on a difference; setting one without
  // the other would make later comparisons wrong.
  if (func != s.depthFunc) SetState(c, D3DRS_ZFUNC, s.depthFunc = func);
  if (write != s.depthWrite) SetState(c, D3DRS_ZWRITEENABLE, s.depthWrite = write);
  if (enable != s.depthEnable) SetState(c, D3DRS_ZENABLE, s.depthEnable = enable);
  // Each further pass is pulled a little nearer to win the depth test against the one before: pass
  // 2 gets -2 / 65535, about -0.00003.
  float bias = (pass > 0 && (materialFlags & 0x40000000)) ? -float(pass) / 65535.0f : 0.0f;
  // The device takes the float's bit pattern as an integer, so the bits are what is compared and
  // sent.
  if (std::bit_cast<uint32_t>(bias) != std::bit_cast<uint32_t>(s.depthBias)) {
    s.depthBias = bias;
    SetState(c, D3DRS_DEPTHBIAS, std::bit_cast<uint32_t>(bias));
  }
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The item's matrices: the snapshot's view and projection (read once per
// snapshot id), the world of its submodel and their products.
void DrawMatrices(DxContext* c, DrawState& s, const Item& item) {
  const IGrCallbackTable* cb = c->callbacks;
  uint32_t snapshot = DdiGet32(item.draw, DdiDraw::SNAPSHOT);
  // View, projection and clip planes are worked out only when the snapshot id changes; the
  // submodel matrices further down are fetched for each item.
  if (snapshot != s.snapshot) {
    s.snapshot = snapshot;
    // The defaults stand if there is no callback to fill them in.
    float eye[4] = {0, 0, 0, 1};
    if (cb && cb->transformGetSnapshot) cb->transformGetSnapshot(snapshot, s.view, s.projection, eye);
    s.camera[0] = eye[0], s.camera[1] = eye[1], s.camera[2] = eye[2], s.camera[3] = 1;
    // Clip planes take one of two routes. With compat flag 0x1 the single plane is built into the
    // projection here; otherwise the device's own clip planes are set below.
    if (c->clipPlanes && (c->adapter.compatFlags & 0x1) && !c->clipPlaneArray.empty()) {
      // The oblique near plane: the plane in clip space becomes the
      // projection's third column.
      ASSERTMSG(c->clipPlanes == 1, "context->clipPlanes == 1");
      float viewProj[16], inverse[16], m[16];
      // A plane moves to clip space through the transposed inverse of the matrix that moves points
      // there.
      IDxMatrixMultiply(s.view, s.projection, viewProj);
      IDxMatrixInverse(viewProj, inverse);
      IDxMatrixTranspose(inverse, m);
      const float* plane = c->clipPlaneArray.data();
      float clip[4];
      for (int j = 0; j < 4; ++j)
        clip[j] = plane[0] * m[0 * 4 + j] + plane[1] * m[1 * 4 + j] + plane[2] * m[2 * 4 + j] +
                  plane[3] * m[3 * 4 + j];
      float oblique[16];
      memcpy(oblique, kIdentity, sizeof(oblique));
      // With the plane as third column, the new clip-space z of a point is its dot product with
      // the plane. The device's near test, z >= 0, then cuts exactly at the plane.
      for (int r = 0; r < 4; ++r) oblique[r * 4 + 2] = clip[r];
      float projection[16];
      // The changed projection replaces the one in the state before viewProj is formed, so the
      // later products that use the projection carry the plane as well.
      IDxMatrixMultiply(s.projection, oblique, projection);
      memcpy(s.projection, projection, sizeof(projection));
    }
    IDxMatrixMultiply(s.view, s.projection, s.viewProj);
    // With a vertex shader active, Direct3D 9 expects clip planes in clip space, so they depend on
    // the view and are sent again when the snapshot differs from the one last used.
    if (c->clipPlanes && !(c->adapter.compatFlags & 0x1) && c->frustumId != snapshot) {
      float inverse[16], m[16];
      IDxMatrixInverse(s.viewProj, inverse);
      IDxMatrixTranspose(inverse, m);
      IDxSetFrustum(c, m, snapshot);
    }
  }
  // Stays identity for CPU-transformed vertices and when there is no model callback; matrices is
  // then null and no bones are uploaded.
  memcpy(s.world, kIdentity, sizeof(s.world));
  s.matrixCount = 0;
  s.matrices = nullptr;
  if (!item.transformed && cb && cb->modelGetSubmodelMatrices) {
    cb->modelGetSubmodelMatrices(DdiGet32(item.draw, DdiDraw::MODEL),
                                 DdiGet32(item.draw, DdiDraw::SUBMODEL), &s.matrixCount,
                                 &s.matrices);
    ASSERTMSG(s.matrixCount && s.matrices, "groupCount");
    // The first submodel matrix serves as the world matrix; a program with bones gets the whole
    // array in TransformConstants.
    memcpy(s.world, s.matrices, sizeof(s.world));
  }
  // Row vectors read left to right: world first, then view, then projection.
  IDxMatrixMultiply(s.world, s.view, s.worldView);
  IDxMatrixMultiply(s.worldView, s.projection, s.worldViewProj);
}

// The per-draw named constants of the item (dx9draw.h), for the programs
// that read them by name.
void DrawConstants(DxContext* c, const DrawState& s, uint32_t drawFlags) {
  float (*k)[4] = c->drawConstants;
  // The order here must match kDxDrawConstantNames, where each matrix takes four consecutive
  // slots.
  const float* rows[4] = {s.world, s.viewProj, s.worldView, s.worldViewProj};
  for (uint32_t m = 0; m < 4; ++m) {
    float t[16];
    // Transposed, so that each register holds one column and a program gets an output component
    // from a single dot product.
    IDxMatrixTranspose(rows[m], t);
    memcpy(k + DX_DRAW_WORLD_T0 + m * 4, t, sizeof(t));
  }
  memcpy(k[DX_DRAW_CAMERA], s.camera, 16);
  float* zhot = k[DX_DRAW_ZHOT];
  // Zero scale and offset give a fog amount of 0 at any depth, which is how fog is switched off
  // for programs that read this constant.
  zhot[0] = zhot[1] = zhot[2] = zhot[3] = 0;
  if (c->fogOn && !(drawFlags & 0x100)) {
    // The fog amount (depth - start) / (end - start), as the fixed-function
    // route's haze.
    zhot[0] = c->fogParams[2];
    // The program computes depth * x + y. With start 10 and end 110, x is 0.01 and y is -0.1, so
    // depth 60 gives 0.5.
    zhot[1] = -c->fogParams[0] * c->fogParams[2];
  }
  memcpy(k[DX_DRAW_FOG_COLOR], c->fogColor, 16);
}

// Runs after the register map is filled; each matrix is transposed for the registers and sent only
// if the program maps it.
void TransformConstants(DxContext* c, DrawState& s, CShader* shader) {
  float t[16];
  IDxMatrixTranspose(s.view, t);
  SetMappedRows(c, s, DX_CONST_VIEW, t, 4, shader);
  IDxMatrixTranspose(s.projection, t);
  SetMappedRows(c, s, DX_CONST_PROJECTION, t, 4, shader);
  IDxMatrixTranspose(s.viewProj, t);
  SetMappedRows(c, s, DX_CONST_VIEW_PROJ, t, 4, shader);
  // Bones do not go through SetMappedRows, because their length comes from the submodel's matrix
  // count and not from the map.
  uint32_t bones = s.registerMap[DX_CONST_BONES];
  if (bones != kNone && s.matrices) {
    // Three registers a matrix: the rows of the column-vector form, the
    // translation in the fourth column.
    const uint32_t count = s.matrixCount;
    // Twelve floats for each matrix: the dropped fourth column of an affine row-vector matrix is
    // 0, 0, 0, 1. Bone i starts at the base register plus 3 * i, so 20 bones take 60 registers.
    std::vector<float> rows(size_t(count) * 12);
    for (uint32_t i = 0; i < count; ++i)
      for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t k = 0; k < 4; ++k) rows[i * 12 + r * 4 + k] = s.matrices[i * 16 + k * 4 + r];
    // A skeleton too long for the register file is cut by the setter and logged.
    IDxSetVertexConstants(c, (bones & 0xFFFF) | (count * 3) << 16, rows.data(), shader);
  }
  SetMapped(c, s, DX_CONST_CAMERA_POSITION, s.camera, shader);
  IDxMatrixTranspose(s.world, t);
  SetMappedRows(c, s, DX_CONST_WORLD, t, 4, shader);
  IDxMatrixTranspose(s.worldView, t);
  SetMappedRows(c, s, DX_CONST_WORLD_VIEW, t, 4, shader);
  IDxMatrixTranspose(s.worldViewProj, t);
  SetMappedRows(c, s, DX_CONST_WORLD_VIEW_PROJ, t, 4, shader);
}

// The packed colour has alpha in its top byte and the output is red, green, blue, alpha:
// 0x80FF0000 gives 1, 0, 0 and about 0.5.
void ColorToFloats(uint32_t argb, float* out) {
  out[0] = float((argb >> 16) & 0xFF) / 255.0f;
  out[1] = float((argb >> 8) & 0xFF) / 255.0f;
  out[2] = float(argb & 0xFF) / 255.0f;
  out[3] = float(argb >> 24) / 255.0f;
}

// The named constant `key` from the draw's sorted table (20-byte entries),
// else the per-draw value (`perDraw` non-zero), else the device's table
// (16-byte entries), else zero.
void NamedConstant(DxContext* c, const Item& item, uint32_t key, uint32_t perDraw, float* out) {
  // Cleared first, so that each path that finds nothing leaves zeros.
  memset(out, 0, 16);
  const auto* table = DdiGetPtr<const uint8_t>(item.draw, DdiDraw::CONSTANTS);
  uint32_t count = DdiGet32(item.draw, DdiDraw::CONSTANT_COUNT);
  // A null table searches an empty range and falls through to the other sources. The binary search
  // needs keys in ascending order.
  uint32_t lo = 0, hi = table ? count : 0;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    uint32_t k;
    // Copied out with memcpy, so the table needs no particular alignment.
    memcpy(&k, table + size_t(mid) * 20, 4);
    if (k == key) {
      memcpy(out, table + size_t(mid) * 20 + 4, 16);
      return;
    }
    if (k < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The value is a slot number plus one, as IDxDrawConstantSlot returns it, which leaves 0 free
  // for "not a per-draw name".
  if (perDraw) {
    memcpy(out, c->drawConstants[perDraw - 1], 16);
    return;
  }
  if (c->callbacks && c->callbacks->deviceGetConstants) {
    uint32_t n = 0;
    const float* records = nullptr;
    // This table is not searched: the key is the index itself, and one past the end leaves the
    // zeros.
    c->callbacks->deviceGetConstants(c->deviceId, &n, &records);
    if (key < n && records) memcpy(out, records + size_t(key) * 4, 16);
  }
}

void MaterialConstants(DxContext* c, DrawState& s, const Item& item,
                       const IDx9::DxPassInfo& pass, CShader* shader) {
  uint32_t drawFlags = DdiGet32(item.draw, DdiDraw::DRAW_FLAGS);
  // The list holds pairs of constant id and pixel register. The light and ambient values come from
  // the state gathered for this same item, so lights must be chosen before this runs.
  for (uint32_t i = 0; i < pass.pixelConstantCount; ++i) {
    uint32_t id = pass.pixelConstants[i * 2], reg = pass.pixelConstants[i * 2 + 1];
    float value[4] = {};
    if (id == 6) {
      memcpy(value, s.ambient, 16);
    } else if (id == 7) {
      if (s.directional && !(drawFlags & 0x1000))
        memcpy(value, Light(c, s.directionalSlots[0]).diffuse, 16);
    } else if (id == 15) {
      if (s.directional) memcpy(value, Light(c, s.directionalSlots[0]).vector, 12);
    } else if (id == 48) {
      ColorToFloats(DdiGet32(item.draw, DdiDraw::COLOR), value);
    } else if (id == 50) {
      memcpy(value, c->fogColor, 16);
    } else if (id < DX_CONST_BUILTINS) {
      // Other built-in ids have no pixel value here; their register is left as it was.
      continue;
    } else {
      // Ids from DX_CONST_BUILTINS up are named constants, and the key is the distance above that
      // border.
      NamedConstant(c, item, id - DX_CONST_BUILTINS, pass.pixelPerDraw ? pass.pixelPerDraw[i] : 0,
                    value);
    }
    IDxSetPixelConstant(c, reg, value, shader);
  }
}

void TexCoordTransforms(DxContext* c, DrawState& s, const Item& item,
                        const IDx9::DxPassInfo& pass, CShader* shader) {
  ASSERTMSG(pass.coordCount <= kMaxCoords, "selected->texCoordCount <= arrsize(sourceCoords3d)");
  if (!c->callbacks || !c->callbacks->modelGetTexCoordMatrices || !pass.coordCount) return;
  uint32_t flags3d[kMaxCoords];
  // Bit 16 of a coordinate word tells the callback that the set has three-dimensional source
  // coordinates.
  for (uint32_t i = 0; i < pass.coordCount; ++i) flags3d[i] = (pass.coords[i] >> 16) & 1;
  const float* matrices = nullptr;
  c->callbacks->modelGetTexCoordMatrices(DdiGet32(item.draw, DdiDraw::MODEL), pass.coordCount,
                                         pass.transforms, flags3d, &matrices);
  if (!matrices) return;
  for (uint32_t i = 0; i < pass.coordCount; ++i) {
    // The callback's array has a place for each coordinate set, so a set without a transform is
    // skipped while i keeps counting.
    if (pass.transforms[i] == kNone) continue;
    float t[16];
    IDxMatrixTranspose(matrices + size_t(i) * 16, t);
    SetMappedRows(c, s, DX_CONST_TEX_TRANS0 + i, t, 4, shader);
  }
}

// A bump value: finite values clamped to -1..1, NaN read as 0 (logged once).
float BumpValue(float v) {
  // Must come before the clamp: comparisons with NaN are false, so std::clamp would hand it
  // through. Infinities end at -1 or 1.
  if (std::isnan(v)) {
    LOG_MSG_ONCE_A(1, "A bump matrix value is not a number: 0 is used.\n");
    return 0;
  }
  return std::clamp(v, -1.0f, 1.0f);
}

void BumpMatrices(DxContext* c, const Item& item, const IDx9::DxPassInfo& pass) {
  if (!c->callbacks || !c->callbacks->modelGetBumpMatrices || !pass.coordCount) return;
  uint32_t indices[kMaxCoords];
  // Keeps the local index array from overflowing if a pass names more coordinate sets.
  uint32_t n = std::min(pass.coordCount, kMaxCoords);
  for (uint32_t j = 0; j < n; ++j)
    indices[j] = pass.transforms[j] == kNone ? kNone : pass.transforms[j] & 0xFF;
  const float* values = nullptr;
  c->callbacks->modelGetBumpMatrices(DdiGet32(item.draw, DdiDraw::MODEL), n, indices, &values);
  if (!values) return;
  for (uint32_t j = 0; j < n; ++j) {
    // The low byte of a transform word is the index passed to the callback; bit 0x100 says that
    // the stage needs the bump matrix.
    if (pass.transforms[j] == kNone || !(pass.transforms[j] & 0x100)) continue;
    for (uint32_t k = 0; k < 4; ++k) {
      float v = BumpValue(values[j * 4 + k]);
      // The four matrix elements are consecutive stage states, and the device takes each as the
      // float's bits.
      DX_REPORT(c->device->SetTextureStageState(j, D3DTSS_BUMPENVMAT00 + k,
                                                std::bit_cast<uint32_t>(v)));
    }
  }
}

void BindTextures(DxContext* c, const Item& item, const IDx9::DxPassInfo& pass,
                  CShader* shader) {
  uint32_t layerCount = 0;
  const uint32_t* ids = nullptr;
  float nearest = 0;
  // Without a collage the layer count stays 0, so each sampler ends up with no texture.
  if (item.collage) {
    nearest = DdiGetF32(item.collage, DdiBatchCollage::NEAREST);
    if (c->callbacks && c->callbacks->collageGetIds)
      c->callbacks->collageGetIds(DdiGet32(item.collage, DdiBatchCollage::COLLAGE), &layerCount,
                                  &ids);
  }
  // Keeps the pass within the local array; samplers past DX_MAX_SAMPLERS are dropped.
  uint32_t count = std::min(pass.samplerCount, DX_MAX_SAMPLERS);
  uint32_t bound[DX_MAX_SAMPLERS];
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t layer = pass.layers ? pass.layers[i] : kNone;
    if (layer == kNone) {
      bound[i] = DDI_INVALID_ID;
    } else if (layer < layerCount && ids) {
      bound[i] = ids[layer];
    } else {
      // A layer index from the material file past the collage binds nothing.
      bound[i] = DDI_INVALID_ID;
      // Logged once for each shader, since the same material would run into this at each draw.
      if (shader && !shader->loggedLayer) {
        shader->loggedLayer = true;
        LogMsgA(1, "Material %u uses texture layer %u of %u: none bound.\n",
                DdiGet32(item.shader, DdiBatchShader::SHADER), layer, layerCount);
      }
    }
  }
  IDxTextureBind(c, nearest, count, bound);
}

void Draw(DxContext* c, const Item& item, uint32_t* draws) {
  // The vertices must not be null; the caller skips such items.
  IDxBufferBindVertices(c, item.vertices);
  uint32_t firstVertex = 0, vertexAllocCount = 0;
  IDxBufferRange(item.vertices, &firstVertex, &vertexAllocCount);
  D3dResult r;
  if (item.indices) {
    IDxBufferBindIndices(c, item.indices);
    uint32_t firstIndex = 0, indexCount = 0;
    IDxBufferRange(item.indices, &firstIndex, &indexCount);
    // Indices count from the start of this item's vertices, so the first vertex is passed as the
    // base. 36 indices make 12 triangles.
    r = c->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, int32_t(firstVertex), 0,
                                        item.vertexCount, firstIndex, indexCount / 3);
  } else {
    r = c->device->DrawPrimitive(D3DPT_TRIANGLELIST, firstVertex, vertexAllocCount / 3);
  }
  // This error asks for a device reset. The batch loop sees the request before its next item,
  // stops, and returns DDI_RESET_PENDING; other failures are logged once and drawing goes on.
  if (r == D3DERR_DRIVERINTERNALERROR)
    c->devResetRequested = true;
  else if (r != D3D_OK)
    LOG_MSG_ONCE_A(1, "A draw failed: 0x%x.\n", uint32_t(r));
  ++*draws;
}

}  // namespace

// --- matrices

void IDxMatrixMultiply(const float* a, const float* b, float* out) {
  // Worked out in a local array, so out may be the same matrix as a or b.
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] +
                     a[i * 4 + 2] * b[2 * 4 + j] + a[i * 4 + 3] * b[3 * 4 + j];
  memcpy(out, r, sizeof(r));
}

void IDxMatrixTranspose(const float* m, float* out) {
  // The local copy allows transposing in place.
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[j * 4 + i] = m[i * 4 + j];
  memcpy(out, r, sizeof(r));
}

void IDxMatrixInverse(const float* m, float* out) {
  // Cofactors in double: the determinant's sign decides nothing, only its size
  // (a mirrored view has a negative one and must invert).
  double inv[16];
  // Copied to double for precision, which also lets out be the same array as m.
  const double a[16] = {m[0], m[1], m[2],  m[3],  m[4],  m[5],  m[6],  m[7],
                        m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]};
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
           a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
           a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
           a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
           a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
            a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] +
           a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
           a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
            a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
            a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
           a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] +
           a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] -
            a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] +
            a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Expands along the first row: those four cofactors already stand in the first column of the
  // adjugate.
  double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // Written as a negated test so that a NaN determinant fails too. The limit is absolute: a scale
  // of 0.001 on three axes has determinant 1e-9 and yields the zero matrix.
  if (!(std::fabs(det) > 1e-8)) {
    memset(out, 0, 16 * sizeof(float));
    return;
  }
  for (int i = 0; i < 16; ++i) out[i] = float(inv[i] / det);
}

// --- constants

void IDxSetVertexConstant(DxContext* c, uint32_t reg, const float* value, CShader* shader) {
  // Packs a count of 1 into the high half, the same form the register map uses.
  IDxSetVertexConstants(c, reg | 1u << 16, value, shader);
}

void IDxSetVertexConstants(DxContext* c, uint32_t regAndCount, const float* values,
                           CShader* shader) {
  uint32_t reg = regAndCount & 0xFFFF, count = regAndCount >> 16;
  uint32_t limit = VertexRegisters(c);
  if (!count || !c->device) return;
  // A range that starts past the end is dropped whole; one that only reaches past it is shortened.
  // With 256 registers, 12 values at c250 become 6.
  if (reg >= limit) {
    LogCut(shader, "vertex", reg, count, limit);
    return;
  }
  if (reg + count > limit) {
    LogCut(shader, "vertex", reg, count, limit);
    count = limit - reg;
  }
  float(*cache)[4] = c->mirror.vsConstants;
  // Registers past the cached part have no copy to compare with, so a range that touches them is
  // sent each time.
  bool send = reg + count > DX_VS_CACHED;
  // One differing register sends the whole range in a single call. The comparison is on bytes, so
  // 0 and -0 count as different.
  for (uint32_t i = 0; !send && i < count; ++i)
    send = memcmp(cache[reg + i], values + i * 4, 16) != 0;
  if (!send) return;
  // Only the part of the range that lies inside the cache is remembered.
  for (uint32_t i = 0; reg + i < DX_VS_CACHED && i < count; ++i)
    memcpy(cache[reg + i], values + i * 4, 16);
  DX_REPORT(c->device->SetVertexShaderConstantF(reg, values, count));
}

void IDxSetPixelConstant(DxContext* c, uint32_t reg, const float* value, CShader* shader) {
  if (!c->device) return;
  if (reg >= DX_PS_REGISTERS) {
    LogCut(shader, "pixel", reg, 1, DX_PS_REGISTERS);
    return;
  }
  if (reg < DX_PS_CACHED) {
    float* cached = c->mirror.psConstants[reg];
    // Compared as floats, unlike the vertex side: -0 equals 0 and is not sent again, while a NaN
    // equals nothing and is sent each time.
    if (cached[0] == value[0] && cached[1] == value[1] && cached[2] == value[2] &&
        cached[3] == value[3])
      return;
    memcpy(cached, value, 16);
  }
  DX_REPORT(c->device->SetPixelShaderConstantF(reg, value, 1));
}

// --- clip planes

uint32_t IDxApplyClipPlanes(DxContext* c, const float* matrix) {
  // Four floats make a plane.
  auto count = uint32_t(c->clipPlaneArray.size() / 4);
  // Set before the early return, because DrawMatrices needs the count for the oblique projection
  // on adapters with compat flag 0x1.
  c->clipPlanes = count;
  if (c->adapter.compatFlags & 0x1) return DDI_OK;
  // Planes sent without a matrix belong to no snapshot; the invalid id makes DrawMatrices send
  // them again, transformed, when it next loads a snapshot.
  if (!matrix) c->frustumId = DDI_INVALID_ID;
  if (!c->device) return DDI_ERR_NOT_POSSIBLE;
  bool failed = false;
  // A refused plane does not stop the others; the failure shows only in the return value.
  for (uint32_t i = 0; i < count; ++i) {
    const float* p = c->clipPlaneArray.data() + i * 4;
    float plane[4] = {p[0], p[1], p[2], p[3]};
    if (matrix) {
      for (int j = 0; j < 4; ++j)
        plane[j] = p[0] * matrix[0 * 4 + j] + p[1] * matrix[1 * 4 + j] +
                   p[2] * matrix[2 * 4 + j] + p[3] * matrix[3 * 4 + j];
    }
    if (c->device->SetClipPlane(i, plane) != D3D_OK) failed = true;
  }
  // Shifting a 32-bit value by 32 is undefined, hence the special case. Three planes give mask 7,
  // and none gives 0, which turns clipping off.
  uint32_t mask = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
  if (c->device->SetRenderState(D3DRS_CLIPPLANEENABLE, mask) != D3D_OK) failed = true;
  return failed ? DDI_ERR_NOT_POSSIBLE : DDI_OK;
}

uint32_t IDxSetFrustum(DxContext* c, const float* matrix, uint32_t snapshotId) {
  ASSERTMSG(snapshotId == DDI_INVALID_ID || matrix, "frustumId == DDI_INVALID_ID || matrix");
  // Stored so that DrawMatrices can tell that the planes already fit this snapshot; passing a
  // matrix on keeps the id from being cleared again.
  c->frustumId = snapshotId;
  return IDxApplyClipPlanes(c, matrix);
}

// --- light slots

void IDxLightStore(DxContext* c, const void* record) {
  uint32_t slot = DdiGet32(record, DdiLight::SLOT);
  // Out-of-range slots are ignored without an error.
  if (slot >= 32) return;
  IDx9::DxLightSlot& light = c->lights[slot];
  light.type = DdiGet32(record, DdiLight::LIGHT_TYPE);
  for (uint32_t i = 0; i < 3; ++i) {
    light.vector[i] = DdiGet32(record, DdiLight::VECTOR + i * 4);
    // The colours' three floats come blue first.
    light.diffuse[i] = DdiGetF32(record, DdiLight::COLOR + (2 - i) * 4);
    light.ambient[i] = DdiGetF32(record, DdiLight::COLOR2 + (2 - i) * 4);
  }
  light.diffuse[3] = light.ambient[3] = 0;
  float range = DdiGetF32(record, DdiLight::FAR);
  // Uses the range as given, before the cap below. A range of 0 gives infinity here, which
  // LightConstants turns back into 0.
  light.inverseRange = 32.0f / range;
  // With the cap at 1e19 the square, 1e38, still fits in a float.
  light.range = std::min(range, 1e19f);
}

// --- the overlay

void IDxDrawOverlayStates(DxContext* c) {
  if (!c->device) return;
  // Goes through the same cache as the batches, so the next batch sees what the overlay changed
  // and sets its own states again.
  DrawState& s = State(c);
  if (s.depthEnable != 0) SetState(c, D3DRS_ZENABLE, s.depthEnable = 0);
  if (s.depthWrite != 0) SetState(c, D3DRS_ZWRITEENABLE, s.depthWrite = 0);
  if (s.colorWrite != 15) SetState(c, D3DRS_COLORWRITEENABLE, s.colorWrite = 15);
}

// --- per-draw named constants

const char* const kDxDrawConstantNames[DX_DRAW_CONSTANTS] = {
    "grWorldT0",         "grWorldT1",         "grWorldT2",         "grWorldT3",
    "grViewProjT0",      "grViewProjT1",      "grViewProjT2",      "grViewProjT3",
    "grWorldViewT0",     "grWorldViewT1",     "grWorldViewT2",     "grWorldViewT3",
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3",
    "grCamera",          "grZhot",            "grFogColor",
};

uint32_t IDxDrawConstantSlot(const char* name) {
  // The prefix test turns away most other names before the string comparisons.
  if (!name || name[0] != 'g' || name[1] != 'r') return 0;
  // The answer is the table index plus one, with 0 for an unknown name: grWorldT0 gives 1 and
  // grCamera gives 17.
  for (uint32_t i = 0; i < DX_DRAW_CONSTANTS; ++i)
    if (strcmp(kDxDrawConstantNames[i], name) == 0) return i + 1;
  return 0;
}

// --- the batch

uint32_t IDxExecuteBatch(DxContext* c, const void* header) {
  ASSERTMSG(c && c->device, "context->device");
  if (!c || !c->device) return DDI_ERR_NO_DEVICE;
  // The scene is opened by the first batch that needs it. A lost device must first come back
  // through IDxSettingsUpdate, and the device pointer is checked again after that call.
  if (!c->inScene) {
    if (c->devLost && !IDxSettingsUpdate(c, 0x80)) return DDI_DEVICE_LOST;
    if (!c->device || c->device->BeginScene() != D3D_OK) return DDI_DEVICE_LOST;
    c->inScene = true;
  }
  // Catches a device lost while a scene was already open.
  if (c->devLost) return DDI_DEVICE_LOST;
  DrawState& s = State(c);
  uint32_t ambient = DdiGet32(header, DdiBatch::AMBIENT);
  // Kept in the context and not in DrawState, so the drawStateReset hook has to clear both.
  if (ambient != c->ambientColor) {
    c->ambientColor = ambient;
    SetState(c, D3DRS_AMBIENT, ambient);
  }
  auto* bytes = static_cast<const uint8_t*>(header);
  int32_t cur = BuildList(c, bytes, nullptr);
  std::vector<Item>& items = Items();
  // An empty batch returns before anything is bound, so there is nothing to unbind.
  if (cur < 0) return DDI_OK;
  // Checked after the list is built, so a reset requested by then ends the batch before the first
  // draw.
  if (c->devResetRequested) return DDI_RESET_PENDING;
  // The items draw from the buffers: a texture made on first use that needs
  // room must not free them while the batch runs.
  struct InBatch {
    DxContext* c;
    explicit InBatch(DxContext* context) : c(context) { c->drawInBatch = true; }
    // The destructor clears the flag on each way out of the function.
    ~InBatch() { c->drawInBatch = false; }
  } inBatch(c);

  DxSetVertexShaderProc setVertexShader =
      s_setVertexShader ? s_setVertexShader : IDxShaderSetVertexShader;
  uint32_t draws = 0, materials = 0, passes = 0;
  // Starts as true, so that the first item opens a run instead of repeating one.
  bool lastPass = true;
  uint32_t pass = 0;
  const uint8_t* selected = nullptr;
  int32_t runStart = -1;
  const uint8_t* lastCollage = nullptr;
  uint32_t lastTexturePass = kNone;
  bool shaderChanged = true;
  IDx9::DxPassInfo info;
  CShader* shader = nullptr;
  // Neighbouring items with the same shader record form a run, which is drawn whole once for each
  // pass. If items 1 and 2 use a two-pass shader and 3 another, the order is 1, 2, 1, 2, 3.
  while (!c->devLost && !c->devResetRequested) {
    Item* item = cur >= 0 ? &items[size_t(cur)] : nullptr;
    // Compares record addresses, not material ids: two records that name the same material make
    // two runs.
    if (!item || item->shader != selected) {
      if (lastPass) {
        // The end of the list ends the loop only once the last run has had its last pass.
        if (!item) break;
        selected = item->shader;
        pass = 0;
        runStart = cur;
      } else {
        ++pass;
        // Goes back to the first item of the run for the next pass.
        cur = runStart;
        item = &items[size_t(cur)];
      }
      uint32_t materialId = DdiGet32(selected, DdiBatchShader::SHADER);
      info = IDx9::DxPassInfo{};
      if (!IDxShaderBeginPass(c, materialId, pass, &info)) {
        // Skips the item and forgets the selection, so that the next item opens a run of its own
        // at pass 0.
        lastPass = true;
        selected = nullptr;
        cur = item->next;
        continue;
      }
      shader = IDxShaderGet(c, materialId);
      lastPass = info.last;
      shaderChanged = true;
    }
    // Moved on before the draw work, so that each continue below goes to the next item.
    cur = item->next;
    if (!item->vertices) continue;
    uint32_t materialFlags = DdiGet32(selected, DdiBatchShader::SHADER_FLAGS);
    uint32_t materialId = DdiGet32(selected, DdiBatchShader::SHADER);
    uint32_t drawFlags = DdiGet32(item->draw, DdiDraw::DRAW_FLAGS);
    uint32_t color = DdiGet32(item->draw, DdiDraw::COLOR);
    // f. Textures.
    if (shaderChanged || item->collage != lastCollage || pass != lastTexturePass) {
      // Textures depend on collage and pass only, so items that share both keep what is bound.
      // Each bind is counted as a pass, and in pass 0 as a material too.
      shaderChanged = false;
      lastCollage = item->collage;
      lastTexturePass = pass;
      BindTextures(c, *item, info, shader);
      ++passes;
      if (pass == 0) ++materials;
    }
    // g. Lights.
    bool lit = (materialFlags & kLit) && !(item->fvf & D3DFVF_DIFFUSE);
    s.directional = s.omni = 0;
    if (lit) {
      memset(s.ambient, 0, sizeof(s.ambient));
      uint32_t mask = DdiGet32(item->draw, DdiDraw::LIGHT_MASK);
      // Runs from bit 31 down, so when more than eight lights of a type are set, the highest slots
      // win. Mask 0x5 picks slot 2, then slot 0.
      for (uint32_t bit = 32; bit-- > 0;) {
        if (!((mask >> bit) & 1)) continue;
        const IDx9::DxLightSlot& light = Light(c, bit);
        ASSERTMSG(light.type == 0 || light.type == 1,
                  "(light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI)");
        // Draw flag 0x1000 leaves out directional lights.
        if (light.type == 0) {
          if (!(drawFlags & 0x1000) && s.directional < kMaxDirectional)
            s.directionalSlots[s.directional++] = bit;
        } else if (s.omni < kMaxOmni) {
          s.omniSlots[s.omni++] = bit;
        }
        // Ambient is added for each light in the mask, including those left out above by the flag
        // or the limit of eight.
        for (int k = 0; k < 4; ++k) s.ambient[k] += light.ambient[k];
      }
    }
    // h. The vertex shader and its register map; the item's matrices and
    // per-draw named constants first, which the shader's set-up uploads.
    DrawMatrices(c, s, *item);
    DrawConstants(c, s, drawFlags);
    const void* constants = DdiGetPtr<const void>(item->draw, DdiDraw::CONSTANTS);
    uint32_t constantCount = DdiGet32(item->draw, DdiDraw::CONSTANT_COUNT);
    // Cleared for each item, so a constant the new program does not map is skipped instead of
    // landing in a register of the previous one.
    std::fill(std::begin(s.registerMap), std::end(s.registerMap), kNone);
    if (!setVertexShader(c, materialId, drawFlags, pass, item->fvf, s.directional, s.omni,
                         constants, constantCount, s.registerMap))
      continue;
    // i. Light constants.
    if (lit) LightConstants(c, s, shader);
    // j. Colour writes.
    uint32_t colorWrite = (info.passFlags & 0x4) ? 0 : (info.passFlags & 0x8) ? 8 : 15;
    // Pass flag 0x4 writes no colour, 0x8 writes alpha only, and otherwise all four channels are
    // written.
    if (colorWrite != s.colorWrite) SetState(c, D3DRS_COLORWRITEENABLE, s.colorWrite = colorWrite);
    // k. Texture factor.
    if (materialFlags & 0x40000) {
      // Material flag 0x40000 forces a zero factor and outranks 0x20000, which takes the item's
      // colour.
      if (s.textureFactor != 0) SetState(c, D3DRS_TEXTUREFACTOR, s.textureFactor = 0);
    } else if ((materialFlags & 0x20000) && s.textureFactor != color) {
      SetState(c, D3DRS_TEXTUREFACTOR, s.textureFactor = color);
    }
    // l. Model colour.
    float modelColor[4];
    ColorToFloats(color, modelColor);
    SetMapped(c, s, DX_CONST_MODEL_COLOR, modelColor, shader);
    // m. Fog and multisampling.
    uint32_t flags = drawFlags | (c->fogOn ? 0 : 0x100);
    if (flags != s.drawFlags) {
      // Only bits that differ lead to a call. Both bits switch off: 0x100 disables fog, also when
      // the context has no fog, and 0x200 disables antialiasing, which is touched only with a
      // multisampled target.
      uint32_t changed = flags ^ s.drawFlags;
      s.drawFlags = flags;
      if (changed & 0x100) SetState(c, D3DRS_FOGENABLE, (flags & 0x100) ? 0 : 1);
      if ((changed & 0x200) && c->multiSampleType)
        SetState(c, D3DRS_MULTISAMPLEANTIALIAS, (flags & 0x200) ? 0 : 1);
    }
    // n. Depth.
    DepthStates(c, s, pass, info.passFlags, materialFlags, drawFlags);
    // o. Haze.
    SetMapped(c, s, DX_CONST_HAZE_COLOR, c->fogColor, shader);
    SetMapped(c, s, DX_CONST_HAZE_HEIGHT, c->hazeParams, shader);
    SetMapped(c, s, DX_CONST_HAZE_PARAMS, c->fogParams, shader);
    // p. Transforms.
    TransformConstants(c, s, shader);
    // q. Pixel material constants.
    if (info.pixelConstants) MaterialConstants(c, s, *item, info, shader);
    // r. Time: seconds within an eight-hour cycle, reduced in 64 bits first.
    if (s.registerMap[DX_CONST_TIME] != kNone) {
      // The clock counts 100 ns units, so the value runs from 0 up to 28800 and starts over. At
      // that size a float still resolves about 2 ms; the full count would lose far more.
      float t = float(double(TimeGetFileTime() % 288000000000ull) / 1e7);
      const float time[4] = {t, t, t, t};
      SetMapped(c, s, DX_CONST_TIME, time, shader);
    }
    // s. Coordinate transforms and bump matrices.
    if (info.passFlags & 0x800) TexCoordTransforms(c, s, *item, info, shader);
    if (info.passFlags & 0x400) BumpMatrices(c, *item, info);
    // t. The draw.
    Draw(c, *item, &draws);
  }
  // 6. Unbind.
  IDxBufferUnbind(c);
  IDxTextureUnbindAll(c);
  // The context's record of current shaders is cleared along with the device's, so the next batch
  // does not take a shader for still being set.
  c->pixelShaderSet = false;
  c->psCurrent = nullptr;
  DX_REPORT(c->device->SetPixelShader(nullptr));
  DX_REPORT(c->device->SetVertexShader(nullptr));
  c->vsCurrent = nullptr;
  // Makes the next batch read its view and projection again, even if it names the same snapshot
  // id.
  s.snapshot = kNone;
  // Reached only by batches that entered the loop; the early returns above add nothing to the
  // counters.
  if (c->callbacks && c->callbacks->perfAddCounter) {
    c->callbacks->perfAddCounter(GR_COUNTER_DRAW_CALLS, int32_t(draws));
    c->callbacks->perfAddCounter(GR_COUNTER_MATERIALS, int32_t(materials));
    c->callbacks->perfAddCounter(GR_COUNTER_MATERIAL_PASSES, int32_t(passes));
  }
  return c->devResetRequested ? DDI_RESET_PENDING : DDI_OK;
}

// Passing null brings back the normal setter.
void IDxDrawSetVertexShaderForTest(DxSetVertexShaderProc proc) { s_setVertexShader = proc; }

std::vector<DxDrawListEntry> IDxDrawListForTest(DxContext* c, const void* header) {
  std::vector<DxDrawListEntry> trace, order;
  int32_t cur = BuildList(c, static_cast<const uint8_t*>(header), &trace);
  // Walks the links in drawing order and looks up each item's entry by its index. Nothing is
  // drawn, but the shared list is rebuilt.
  for (; cur >= 0; cur = Items()[size_t(cur)].next) order.push_back(trace[size_t(cur)]);
  return order;
}

// Points into the live state: later batches change the values, and the pointer is dead once the
// context's entry is erased.
const float* IDxDrawProjectionForTest(DxContext* c) { return State(c).projection; }

namespace {
// Runs during static initialisation, so the hooks are in place without an explicit call;
// IDxGetHooks must therefore work that early.
const bool s_installed = [] {
  IDxDrawInstallHooks(IDxGetHooks());
  return true;
}();
}  // namespace

void IDxDrawInstallHooks(IDxHooks& hooks) {
  (void)s_installed;
  hooks.batch = IDxExecuteBatch;
  // With no matrix the planes go to the device as stored, and the next snapshot loaded sends them
  // transformed.
  hooks.applyClipPlanes = [](DxContext* c) { return IDxApplyClipPlanes(c, nullptr); };
  hooks.drawStateReset = [](DxContext* c) {
    // For use when the device is back at its default states. The cache returns to matching values,
    // and without this, states equal to the old cached ones would not be sent.
    State(c) = DrawState{};
    c->ambientColor = 0;
  };
  hooks.drawDestroy = [](DxContext* c) { States().erase(c); };
}

bool IDxDrawHooksRegistered() { return s_installed; }
