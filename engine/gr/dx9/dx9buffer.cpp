// The buffer allocator (see dx9buffer.h). Records come from a block pool;
// buffers keep a ring of their allocations so that destroying one orphans
// them all (a geoset entry then sees no owner and uploads again), and no
// record ever keeps a pointer to a destroyed buffer.
#include "engine/gr/dx9/dx9buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <unordered_map>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/pool.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grid.h"
#include "engine/gr/grperf.h"
#include "platform/d3d9/d3d9.h"

namespace IDx9 {

// Hands out pieces of vertex and index buffers, with one allocator per device context, and
// prepares the buffers of a draw. Small requests are packed into shared buffers by raising a
// high-water mark; large ones get a buffer to themselves. Dynamic draws upload afresh each time,
// while geoset draws keep static uploads in tables by id and reuse them while they have an owner.
// Releases wait in a queue until IDxBufferEndFrame, which also drops idle buffers and empties worn
// ones. A caller allocates, locks, fills, unlocks and then binds.
struct DxBuffer {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  uint32_t highWater = 0, live = 0;
  bool dynamic = false, shared = false;
  DxBufferKind kind = DxBufferKind::Vertex;
  uint32_t lastUse = 0, lastLock = 0;
  uint32_t size = 0;
  DxBufferAlloc ring;  // sentinel of the allocation ring
  std::list<DxBuffer*>::iterator link;
};

}  // namespace IDx9

using IDx9::DxBuffer;
using IDx9::DxBufferAlloc;
using IDx9::DxContext;
using IDx9::DxDrawBuffers;

namespace {

constexpr D3dResult kOutOfMemory = int32_t(0x8007000Eu);

// What a geoset id keeps between draws. The pointer stays valid when the buffer is destroyed, as
// the record outlives it; a null owner in the record then tells the next draw to upload again.
struct GeosetVb {
  DxBufferAlloc* vertex = nullptr;
  uint32_t grFvf = 0;
  bool cpuTransformed = false;
};
struct GeosetIb {
  DxBufferAlloc* index = nullptr;
  uint32_t count = 0;
};

// State of one device context. The sentinel `all` points at itself when empty, so an Allocator
// must not be copied or moved; unordered_map keeps its elements in place when it grows.
struct Allocator {
  DxBufferAlloc all;  // sentinel of the list of all allocations
  std::list<DxBuffer*> buffers;  // most recently used first
  std::vector<DxBuffer*> shared[2];  // by kind, in creation order
  std::vector<DxBufferAlloc*> endOfFrame;
  uint32_t frame = 1;
  TBlockPool<DxBufferAlloc> pool;
  std::vector<GeosetVb> geosetVb;
  std::vector<GeosetIb> geosetIb;
  DxBuffer* boundVb = nullptr;
  uint32_t boundStride = 0;
  DxBuffer* boundIb = nullptr;
  Allocator() { all.allPrev = all.allNext = &all; }
};

std::unordered_map<const DxContext*, Allocator>& Allocators() {
  static std::unordered_map<const DxContext*, Allocator> allocators;
  return allocators;
}
// Makes the allocator on first use. IDxBufferEndFrame and IDxBufferDestroyAll use find instead, so
// that they don't create one just to clean it up.
Allocator& Get(DxContext* c) { return Allocators()[c]; }

std::vector<float>& DepthScratch() {
  static std::vector<float> depths;
  return depths;
}

// Adds at the tail, just before the sentinel, so the ring runs in allocation order.
void RingInsert(DxBuffer* b, DxBufferAlloc* a) {
  a->owner = b;
  a->ringNext = &b->ring;
  a->ringPrev = b->ring.ringPrev;
  b->ring.ringPrev->ringNext = a;
  b->ring.ringPrev = a;
}
// Does no harm to an allocation that is in no ring: the links are null then and just the fields
// are cleared. It leaves the buffer's `live` count to the caller.
void RingRemove(DxBufferAlloc* a) {
  if (a->ringPrev) {
    a->ringPrev->ringNext = a->ringNext;
    a->ringNext->ringPrev = a->ringPrev;
  }
  a->ringPrev = a->ringNext = nullptr;
  a->owner = nullptr;
}
// Every allocation of the buffer loses its owner.
void OrphanAll(DxBuffer* b) {
  while (b->ring.ringNext != &b->ring) RingRemove(b->ring.ringNext);
}

// Leaves the allocation records alive without an owner; whoever holds one must still release it.
// The bound pointers are cleared because a later buffer could get the same address and would then
// pass for already bound.
void DestroyBuffer(Allocator& al, DxBuffer* b) {
  OrphanAll(b);
  if (b->shared) {
    auto& list = al.shared[int(b->kind)];
    list.erase(std::find(list.begin(), list.end(), b));
  }
  al.buffers.erase(b->link);
  if (al.boundVb == b) al.boundVb = nullptr;
  if (al.boundIb == b) al.boundIb = nullptr;
  if (b->vb) b->vb->Release();
  if (b->ib) b->ib->Release();
  delete b;
}

DxBuffer* CreateBuffer(DxContext* c, Allocator& al, DxBufferKind kind, uint32_t bytes,
                       bool dynamic) {
  if (!c->device) return nullptr;
  // Static buffers get the dynamic usage too: IDxBufferLock and IDxBufferEndFrame lock them with
  // no-overwrite and discard, which Direct3D 9 allows just on buffers created that way.
  uint32_t usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
  if (c->softwareVertexProcessing) usage |= D3DUSAGE_SOFTWAREPROCESSING;
  auto* b = new DxBuffer();
  D3dResult r = D3DERR_NOTAVAILABLE;
  const uint32_t pools[3] = {D3DPOOL_DEFAULT, D3DPOOL_DEFAULT, D3DPOOL_SYSTEMMEM};
  // First the default pool, then the default pool again after managed resources were evicted, last
  // system memory. A driver internal error ends the tries at once, since it asks for a device
  // reset instead.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt == 1) c->device->EvictManagedResources();
    r = kind == DxBufferKind::Index
            ? c->device->CreateIndexBuffer(bytes, usage, D3DFMT_INDEX16, pools[attempt], &b->ib,
                                           nullptr)
            : c->device->CreateVertexBuffer(bytes, usage, 0, pools[attempt], &b->vb, nullptr);
    if (r == D3D_OK || r == D3DERR_DRIVERINTERNALERROR) break;
  }
  if (r != D3D_OK) {
    b->vb = nullptr;
    b->ib = nullptr;
    delete b;
    if (r == D3DERR_DRIVERINTERNALERROR) c->devResetRequested = true;
    // Out of memory after the system-memory try: nothing more can be done.
    ASSERTMSG(r != D3DERR_OUTOFMEMORY && r != kOutOfMemory, "Out of memory creating a buffer");
    return nullptr;
  }
  b->kind = kind;
  b->dynamic = dynamic;
  b->size = bytes;
  b->lastUse = al.frame;
  // One frame back, so that the first lock of a dynamic buffer counts as the first of its frame
  // and discards.
  b->lastLock = al.frame - 1;
  b->ring.ringPrev = b->ring.ringNext = &b->ring;
  b->link = al.buffers.insert(al.buffers.begin(), b);
  return b;
}

// Takes the record out of the list of all allocations but not out of a buffer's ring. The caller
// must have removed it there or destroyed the buffer first, or the ring would point at freed
// memory.
void FreeRecord(Allocator& al, DxBufferAlloc* a) {
  ASSERTMSG(a->guardValue == IDx9::BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
  a->allPrev->allNext = a->allNext;
  a->allNext->allPrev = a->allPrev;
  a->guardValue = IDx9::BUFFER_GUARD_FREED;
  al.pool.Delete(a);
}

// Releases an allocation at the end of the frame.
void ReleaseNow(Allocator& al, DxBufferAlloc* a) {
  ASSERTMSG(a->guardValue == IDx9::BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
  if (DxBuffer* b = a->owner) {
    // An allocation as large as its buffer is its sole user, so the buffer goes with it. Otherwise
    // the bytes merely leave `live`; the high-water mark stays, and the gap is not handed out
    // again until the buffer is emptied.
    if (a->size == b->size) {
      DestroyBuffer(al, b);
    } else {
      b->live -= std::min(b->live, a->size);
      RingRemove(a);
    }
  }
  FreeRecord(al, a);
}

void Counter(DxContext* c, uint32_t counter, uint64_t amount) {
  // The callback takes a signed 32-bit amount, so larger values are capped at 0x7FFFFFFF rather
  // than turning negative.
  if (c->callbacks && c->callbacks->perfAddCounter)
    c->callbacks->perfAddCounter(counter, int32_t(std::min<uint64_t>(amount, 0x7FFFFFFF)));
}

uint32_t ReleaseIdHook(DxContext* c, uint32_t type, uint32_t id);
uint32_t (*s_previousRelease)(DxContext*, uint32_t, uint32_t) = nullptr;
// Takes geoset ids for itself and passes every other type to the hook that was installed before,
// if there was one.
uint32_t ReleaseIdHook(DxContext* c, uint32_t type, uint32_t id) {
  if (type == DDI_ID_GEOSET) {
    if (c) IDxBufferFreeGeoset(c, id);
    return DDI_OK;
  }
  return s_previousRelease ? s_previousRelease(c, type, id) : DDI_OK;
}

const bool s_installed = [] {
  IDxBufferInstallHooks(IDxGetHooks());
  return true;
}();

// --- the triangle sort
struct Tri {
  float key;
  uint16_t v[3];
};
// Puts the larger key, the farther triangle, first. Equal keys fall back to the vertex indices, so
// the result doesn't depend on how the unstable quicksort moved them.
bool Before(const Tri& a, const Tri& b) {
  if (a.key != b.key) return a.key > b.key;
  if (a.v[0] != b.v[0]) return a.v[0] < b.v[0];
  if (a.v[1] != b.v[1]) return a.v[1] < b.v[1];
  return a.v[2] < b.v[2];
}

// Quicksort with the middle element as pivot and an explicit stack: the
// larger part is pushed and the loop goes on with the smaller, so the stack
// never holds more than log2(n) entries.
void QuickSort(Tri* a, int64_t n) {
  struct Range {
    int64_t lo, hi;
  } stack[64];
  int depth = 0;
  int64_t lo = 0, hi = n - 1;
  for (;;) {
    while (hi > lo) {
      // Ranges of up to 12 elements are finished by insertion sort, which also ends this range and
      // takes the next from the stack.
      if (hi - lo < 12) {
        for (int64_t i = lo + 1; i <= hi; ++i) {
          Tri t = a[i];
          int64_t j = i - 1;
          for (; j >= lo && Before(t, a[j]); --j) a[j + 1] = a[j];
          a[j + 1] = t;
        }
        break;
      }
      // A copy, because the swaps below may move the pivot element while it is still being
      // compared against.
      const Tri pivot = a[lo + (hi - lo) / 2];
      int64_t i = lo, j = hi;
      while (i <= j) {
        while (Before(a[i], pivot)) ++i;
        while (Before(pivot, a[j])) --j;
        if (i <= j) std::swap(a[i++], a[j--]);
      }
      // [lo, j] and [i, hi] remain.
      if (j - lo < hi - i) {
        stack[depth++] = {i, hi};
        hi = j;
      } else {
        stack[depth++] = {lo, j};
        lo = i;
      }
    }
    if (!depth) return;
    --depth;
    lo = stack[depth].lo;
    hi = stack[depth].hi;
  }
}

}  // namespace

// Reorders whole triangles in place, farthest first, keeping the vertex order within each one.
// `depths` is indexed by vertex, so it must cover every index used.
void IDxTriangleSort(uint16_t* indices, uint32_t triangles, const float* depths,
                     uint32_t drawFlags) {
  if (triangles < 2) return;
  ASSERTMSG(drawFlags & 0xE0000, "func");
  std::vector<Tri> tris(triangles);
  for (uint32_t t = 0; t < triangles; ++t) {
    Tri& tri = tris[t];
    memcpy(tri.v, indices + size_t(t) * 3, sizeof(tri.v));
    float d0 = depths[tri.v[0]], d1 = depths[tri.v[1]], d2 = depths[tri.v[2]];
    // The flags choose the key, the lowest set bit winning. Depths 1, 2 and 6 give 1 by minimum, 9
    // by sum and 6 by maximum; the sum orders like the average without a division.
    if (drawFlags & 0x20000) {
      tri.key = std::min({d0, d1, d2});
    } else if (drawFlags & 0x40000) {
      tri.key = d0 + d1 + d2;
    } else {
      tri.key = std::max({d0, d1, d2});
    }
    // With a NaN the order would not be total: such a triangle counts as the nearest.
    if (std::isnan(d0) || std::isnan(d1) || std::isnan(d2) || std::isnan(tri.key))
      tri.key = -std::numeric_limits<float>::infinity();
  }
  QuickSort(tris.data(), int64_t(triangles));
  for (uint32_t t = 0; t < triangles; ++t) memcpy(indices + size_t(t) * 3, tris[t].v, 6);
}

// Returns null for an empty or oversized request and when no buffer can be made. A dynamic
// allocation lives until the end of the frame by itself; the caller must release a static one.
DxBufferAlloc* IDxBufferAllocate(DxContext* c, DxBufferKind kind, uint32_t stride, uint32_t count,
                                 bool dynamic) {
  Allocator& al = Get(c);
  ASSERT(stride);
  // Multiplied in 64 bits: a stride of 32 with 0x8000000 elements would wrap to 0 in 32 bits and
  // pass for an empty request.
  uint64_t used64 = uint64_t(stride) * count;
  if (used64 == 0 || used64 > 0x7FFFFFFF) return nullptr;
  auto used = uint32_t(used64);
  DxBufferAlloc* a = al.pool.New();
  a->stride = stride;
  a->used = used;
  a->allNext = &al.all;
  a->allPrev = al.all.allPrev;
  al.all.allPrev->allNext = a;
  al.all.allPrev = a;
  // A large request gets a buffer of exactly its size, which ReleaseNow later recognises by the
  // equal sizes.
  if (used >= IDx9::BUFFER_DEDICATED_BYTES) {
    DxBuffer* b = CreateBuffer(c, al, kind, used, dynamic);
    if (!b) {
      FreeRecord(al, a);
      return nullptr;
    }
    a->offset = 0;
    a->size = used;
    b->highWater = b->live = used;
    RingInsert(b, a);
  } else {
    DxBuffer* found = nullptr;
    uint32_t pad = 0;
    for (DxBuffer* b : al.shared[int(kind)]) {
      if (b->dynamic != dynamic) continue;
      // Pads the offset to a multiple of the stride, as IDxBufferRange counts in whole elements.
      // With a high-water mark of 100 and a stride of 32 the pad is 28 and the offset 128.
      uint32_t p = (stride - b->highWater % stride) % stride;
      if (b->size - b->highWater >= uint64_t(used) + p) {
        found = b;
        pad = p;
        break;
      }
    }
    if (!found) {
      found = CreateBuffer(c, al, kind, IDx9::BUFFER_SHARED_BYTES, dynamic);
      if (!found) {
        FreeRecord(al, a);
        return nullptr;
      }
      found->shared = true;
      al.shared[int(kind)].push_back(found);
    }
    a->offset = found->highWater + pad;
    // The pad is counted in `size`, so that releasing takes off `live` just what was added here;
    // `used` stays the bytes the caller may fill.
    a->size = used + pad;
    found->highWater += a->size;
    found->live += a->size;
    RingInsert(found, a);
  }
  // Queued at birth, so a dynamic allocation must not be passed to IDxBufferRelease as well: its
  // record would be freed twice.
  if (dynamic) al.endOfFrame.push_back(a);
  return a;
}

// Returns null when the owner is gone or the lock fails; then there is nothing to unlock.
void* IDxBufferLock(DxContext* c, DxBufferAlloc* a) {
  Allocator& al = Get(c);
  ASSERTMSG(a->guardValue == IDx9::BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
  DxBuffer* b = a->owner;
  if (!b) return nullptr;
  uint32_t flags = 0;
  if (!(c->adapter.compatFlags & 0x100)) {
    // The first lock of a dynamic buffer in a frame discards the old contents, which matches
    // IDxBufferEndFrame setting its fill back to 0. Later locks promise not to overwrite, which
    // holds because each allocation lies above the earlier ones. Compatibility flag 0x100 turns
    // both hints off.
    flags = (b->dynamic && b->lastLock != al.frame) ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK
                                                     : D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
  }
  void* data = nullptr;
  D3dResult r = b->vb ? b->vb->Lock(a->offset, a->used, &data, flags)
                      : b->ib->Lock(a->offset, a->used, &data, flags);
  if (r != D3D_OK) {
    if (r == D3DERR_DRIVERINTERNALERROR) c->devResetRequested = true;
    return nullptr;
  }
  b->lastLock = al.frame;
  return data;
}

void IDxBufferUnlock(DxBufferAlloc* a) {
  if (DxBuffer* b = a->owner) {
    if (b->vb) b->vb->Unlock();
    if (b->ib) b->ib->Unlock();
  }
}

void IDxBufferRange(const DxBufferAlloc* a, uint32_t* first, uint32_t* count) {
  ASSERTMSG((a->offset % a->stride) == 0, "(alloc->offset % alloc->stride) == 0");
  ASSERTMSG((a->used % a->stride) == 0, "(alloc->used % alloc->stride) == 0");
  *first = a->offset / a->stride;
  *count = a->used / a->stride;
}

void IDxBufferBindVertices(DxContext* c, DxBufferAlloc* a) {
  Allocator& al = Get(c);
  DxBuffer* b = a->owner;
  if (!b || !c->device) return;
  b->lastUse = al.frame;
  // Moves the buffer to the front of the list; splice keeps the stored iterator valid.
  al.buffers.splice(al.buffers.begin(), al.buffers, b->link);
  // The stride is compared too, since allocations of different strides can share a buffer. Offsets
  // aren't part of the binding: the stream starts at 0 and IDxBufferRange gives the first vertex.
  if (al.boundVb == b && al.boundStride == a->stride) return;
  if (c->device->SetStreamSource(0, b->vb, 0, a->stride) != D3D_OK) return;
  al.boundVb = b;
  al.boundStride = a->stride;
}

void IDxBufferBindIndices(DxContext* c, DxBufferAlloc* a) {
  Allocator& al = Get(c);
  DxBuffer* b = a->owner;
  if (!b || !c->device) return;
  b->lastUse = al.frame;
  al.buffers.splice(al.buffers.begin(), al.buffers, b->link);
  if (al.boundIb == b) return;
  if (c->device->SetIndices(b->ib) != D3D_OK) return;
  al.boundIb = b;
}

// Clears the remembered bindings even without a device, so that the next bind isn't skipped.
void IDxBufferUnbind(DxContext* c) {
  Allocator& al = Get(c);
  al.boundVb = nullptr;
  al.boundStride = 0;
  al.boundIb = nullptr;
  if (!c->device) return;
  if (D3dResult r = c->device->SetStreamSource(0, nullptr, 0, 0)) IDxReportFailure(r);
  if (D3dResult r = c->device->SetIndices(nullptr)) IDxReportFailure(r);
}

// Drops just the remembered stream, without a device call, so that the next IDxBufferBindVertices
// sets it again.
void IDxBufferForgetVertices(DxContext* c) {
  Allocator& al = Get(c);
  al.boundVb = nullptr;
  al.boundStride = 0;
}

void IDxBufferRelease(DxContext* c, DxBufferAlloc* a) {
  if (!a) return;
  ASSERTMSG(a->guardValue == IDx9::BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
  // Merely queued: the record and its bytes stay usable for draws until IDxBufferEndFrame.
  Get(c).endOfFrame.push_back(a);
}

// Has the engine write the vertices and indices of a dynaset straight into locked dynamic buffers.
// On failure, or with no vertices, *out stays empty, so the caller must check out->vertices before
// drawing.
void IDxBufferDynamicDraw(DxContext* c, const void* record, DxDrawBuffers* out) {
  *out = {};
  const IGrCallbackTable* cb = c->callbacks;
  uint32_t id = DdiGet32(record, DdiDraw::GEOMETRY);
  uint32_t grFvf = cb->dynasetGetVertexFormat(id);
  uint32_t vertexCount = cb->dynasetGetVertexCount(id);
  uint32_t indexCount = cb->dynasetGetIndexCount(id);
  uint32_t fvf = IDxFvfFromGrFvf(grFvf);
  ASSERTMSG(fvf, "fvf");
  DxBufferAlloc* vb =
      IDxBufferAllocate(c, DxBufferKind::Vertex, GrFvfGetVertexSize(grFvf), vertexCount, true);
  DxBufferAlloc* ib =
      indexCount ? IDxBufferAllocate(c, DxBufferKind::Index, 2, indexCount, true) : nullptr;
  if (vb) vb->fvf = fvf;
  void* vertices = vb ? IDxBufferLock(c, vb) : nullptr;
  void* indices = ib ? IDxBufferLock(c, ib) : nullptr;
  const GrMatrix* transforms = nullptr;
  if (cb->modelGetSubmodelTransforms)
    cb->modelGetSubmodelTransforms(DdiGet32(record, DdiDraw::MODEL),
                                   DdiGet32(record, DdiDraw::SUBMODEL), &transforms);
  bool ok = vertices && (!indexCount || indices);
  uint32_t transformed = 0;
  if (ok)
    cb->dynasetOutputVertices(vertexCount, vertices, grFvf, indexCount, static_cast<uint16_t*>(indices),
                           id, DdiGet32(record, DdiDraw::SNAPSHOT), transforms, &transformed,
                           DdiGet32(record, DdiDraw::DRAW_FLAGS));
  // Each buffer is unlocked by its own pointer, because one lock may have worked where the other
  // failed.
  if (vertices) IDxBufferUnlock(vb);
  if (indices) IDxBufferUnlock(ib);
  if (!ok) return;  // the dynamic allocations go at the end of the frame
  out->vertices = vb;
  out->indices = ib;
  out->fvf = fvf;
  out->grFvf = grFvf;
  out->cpuTransformed = transformed != 0;
  out->vertexCount = vertexCount;
  out->indexCount = indexCount;
  Counter(c, transformed ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                         : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
          vertexCount);
}

// Reuses or uploads the buffers of a geoset. Static data stays in the tables for later draws;
// vertices transformed on the CPU and sorted indices are made anew in dynamic buffers each time.
// On failure *out stays empty.
void IDxBufferGeosetDraw(DxContext* c, uint32_t shaderFlags, const void* record,
                         DxDrawBuffers* out) {
  *out = {};
  Allocator& al = Get(c);
  const IGrCallbackTable* cb = c->callbacks;
  uint32_t id = DdiGet32(record, DdiDraw::GEOMETRY);
  uint32_t drawFlags = DdiGet32(record, DdiDraw::DRAW_FLAGS);
  // Both tables grow before the references below are taken; growing them later in this call would
  // leave those dangling.
  if (al.geosetVb.size() <= id) al.geosetVb.resize(size_t(id) + 1);
  if (al.geosetIb.size() <= id) al.geosetIb.resize(size_t(id) + 1);
  GeosetVb& vbEntry = al.geosetVb[id];
  GeosetIb& ibEntry = al.geosetIb[id];
  bool sorted = (drawFlags & 0xE0000) != 0;

  if (DxBufferAlloc* a = vbEntry.vertex) {
    ASSERTMSG(a->guardValue == IDx9::BUFFER_GUARD_VALUE, "vbAlloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERTMSG(a->fvf != 0, "vbAlloc->fvf != 0");
    if (!a->owner) {
      IDxBufferRelease(c, a);
      vbEntry = {};
    }
  }
  if (DxBufferAlloc* a = ibEntry.index) {
    ASSERTMSG(a->fvf == 0, "ibAlloc->fvf == 0");
    // A sorted draw also gives up the kept indices, as its order depends on the view and is built
    // below for this draw alone.
    if (!a->owner || sorted) {
      IDxBufferRelease(c, a);
      ibEntry = {};
    }
  }
  DxBufferAlloc* vb = vbEntry.vertex;
  DxBufferAlloc* ib = ibEntry.index;
  uint32_t grFvf = vbEntry.grFvf;
  bool cpu = vbEntry.cpuTransformed;
  uint32_t indexCount = ibEntry.count;
  bool kept = false, failed = false;

  const uint16_t* sourceIndices = nullptr;
  uint32_t referenced = 0, sourceIndexCount = 0;
  const void* sourceVertices = nullptr;
  uint32_t sourceVertexCount = 0, sourceFvf = 0;
  // Also needed when just the vertices are missing, because `referenced` limits the count for the
  // CPU transform.
  if (!vb || !ib) cb->geosetGetIndices(id, &sourceIndexCount, &sourceIndices, &referenced);
  if (!vb || sorted) cb->geosetGetVertices(id, &sourceVertexCount, &sourceVertices, &sourceFvf);

  if (!vb) {
    ASSERTMSG(!vbEntry.vertex, "!geosetVb.vertex");
    uint32_t dst = sourceFvf;
    if ((shaderFlags & 0x80000) && !(sourceFvf & 0x8)) dst |= 0x4;
    if (shaderFlags & 0x100000) dst |= 0x4;
    // Tests the source format but edits dst, and comes last because it clears 0x34, including a
    // 0x4 set just above. A source of 0x15 without other flags becomes 0x41.
    if ((shaderFlags & 0x200000) && (!(sourceFvf & 0x40) || (sourceFvf & 0x34) == 0x34))
      dst = (dst & ~0x34u) | 0x40;
    cpu = false;
    const GrMatrix* transforms = nullptr;
    uint32_t count = sourceVertexCount;
    if ((sourceFvf & GR_FVF_GROUP) && sourceVertexCount) {
      uint32_t stride = GrFvfGetVertexSize(sourceFvf);
      uint32_t bone = 0;
      // Reads the index behind the position of the last vertex: with 100 vertices of 32 bytes, at
      // 99 * 32 + 12 = 3180. Just this vertex is tested, so the choice relies on no earlier one
      // having a higher index. memcpy avoids an unaligned read.
      memcpy(&bone,
             static_cast<const uint8_t*>(sourceVertices) + size_t(sourceVertexCount - 1) * stride +
                 ((sourceFvf & GR_FVF_POSITION) ? 12 : 0),
             4);
      // When the index is outside the matrices the device has, the CPU transforms instead: the
      // group field leaves the format and the buffer becomes dynamic, since the result fits just
      // this pose.
      if ((c->adapter.compatFlags & 0x20000) || bone >= c->boneMatrixCount) {
        cpu = true;
        dst &= ~uint32_t(GR_FVF_GROUP);
        if (cb->modelGetSubmodelTransforms)
          cb->modelGetSubmodelTransforms(DdiGet32(record, DdiDraw::MODEL),
                                         DdiGet32(record, DdiDraw::SUBMODEL), &transforms);
        count = std::min(referenced, sourceVertexCount);
      }
    }
    grFvf = dst;
    uint32_t fvf = IDxFvfFromGrFvf(dst);
    ASSERTMSG(fvf, "fvf");
    vb = IDxBufferAllocate(c, DxBufferKind::Vertex, GrFvfGetVertexSize(dst), count, cpu);
    if (vb) {
      vb->fvf = fvf;
      if (void* data = IDxBufferLock(c, vb)) {
        cb->vertexConvert(data, dst, sourceVertices, sourceFvf, count, transforms);
        IDxBufferUnlock(vb);
        if (!cpu) {
          vbEntry = {vb, dst, false};
          kept = true;
        }
      } else {
        // A CPU-transformed allocation is dynamic and already queued, so just the static one is
        // released here.
        if (!cpu) IDxBufferRelease(c, vb);
        vb = nullptr;
      }
    }
    if (!vb) failed = true;
  }

  if (!ib && !failed) {
    indexCount = sourceIndexCount;
    if (sorted) {
      ASSERTMSG(!ibEntry.index, "!geosetIb.index");
      std::vector<uint16_t> scratch(sourceIndices, sourceIndices + indexCount);
      std::vector<float>& depths = DepthScratch();
      // Depths start at 0, so without planes or the distance callback all keys are equal and the
      // vertex indices decide the order.
      depths.assign(std::max(sourceVertexCount, 1u), 0.0f);
      const float* planes = nullptr;
      if (cb->transformGetSubmodelView)
        cb->transformGetSubmodelView(DdiGet32(record, DdiDraw::SNAPSHOT),
                                     DdiGet32(record, DdiDraw::MODEL),
                                     DdiGet32(record, DdiDraw::SUBMODEL), &planes);
      if (planes && cb->vertexGetPlaneDistances)
        cb->vertexGetPlaneDistances(depths.data(), sourceVertices, sourceFvf, sourceVertexCount,
                                    planes);
      IDxTriangleSort(scratch.data(), indexCount / 3, depths.data(), drawFlags);
      ib = IDxBufferAllocate(c, DxBufferKind::Index, 2, indexCount, true);
      if (ib) {
        if (void* data = IDxBufferLock(c, ib)) {
          memcpy(data, scratch.data(), size_t(indexCount) * 2);
          IDxBufferUnlock(ib);
        } else {
          // Not released here: as a dynamic allocation it is already queued for the end of the
          // frame.
          ib = nullptr;
        }
      }
    } else if (indexCount) {
      ib = IDxBufferAllocate(c, DxBufferKind::Index, 2, indexCount, false);
      if (ib) {
        if (void* data = IDxBufferLock(c, ib)) {
          memcpy(data, sourceIndices, size_t(indexCount) * 2);
          IDxBufferUnlock(ib);
          ASSERTMSG(ib->fvf == 0, "geosetIb.index->fvf == 0");
          ibEntry = {ib, indexCount};
          kept = true;
        } else {
          IDxBufferRelease(c, ib);
          ib = nullptr;
        }
      }
    }
    // A geoset without indices is no failure; it is drawn with a null index allocation.
    if (indexCount && !ib) failed = true;
  }
  // Comes before the failure test, because vertices may have been kept in the table although the
  // index step failed.
  if (kept && cb->idMarkUsed) cb->idMarkUsed(c->deviceId, DDI_ID_GEOSET, id);
  if (failed) return;
  out->vertices = vb;
  out->indices = ib;
  out->fvf = vb->fvf;
  out->grFvf = grFvf;
  out->cpuTransformed = cpu;
  // Taken from the allocation, as the source count isn't fetched when kept vertices are reused.
  out->vertexCount = vb->used / vb->stride;
  out->indexCount = indexCount;
  Counter(c, cpu ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
          out->vertexCount);
}

// Queues both allocations and clears the entries, so the next draw of this id uploads again. Ids
// beyond the tables are ignored.
void IDxBufferFreeGeoset(DxContext* c, uint32_t geosetId) {
  Allocator& al = Get(c);
  if (geosetId < al.geosetIb.size() && al.geosetIb[geosetId].index) {
    IDxBufferRelease(c, al.geosetIb[geosetId].index);
    al.geosetIb[geosetId] = {};
  }
  if (geosetId < al.geosetVb.size() && al.geosetVb[geosetId].vertex) {
    IDxBufferRelease(c, al.geosetVb[geosetId].vertex);
    al.geosetVb[geosetId] = {};
  }
}

void IDxBufferEndFrame(DxContext* c) {
  auto it = Allocators().find(c);
  if (it == Allocators().end()) return;
  Allocator& al = it->second;
  std::vector<DxBufferAlloc*> frees;
  frees.swap(al.endOfFrame);
  // Runs before the buffer scan, so that `live` is up to date for the test below and no dynamic
  // allocation is left when its buffer's fill returns to 0.
  for (DxBufferAlloc* a : frees) ReleaseNow(al, a);
  for (auto b = al.buffers.begin(); b != al.buffers.end();) {
    // Steps on before the buffer may be destroyed, which erases its list node.
    DxBuffer* buffer = *b++;
    if (al.frame - buffer->lastUse > IDx9::BUFFER_IDLE_FRAMES) {
      DestroyBuffer(al, buffer);
    } else if (buffer->dynamic) {
      // The storage itself is renewed by the discard of the first lock in the next frame.
      buffer->highWater = buffer->live = 0;
    } else if (uint64_t(buffer->highWater) * 4 > uint64_t(buffer->size) * 3 &&
               uint64_t(buffer->live) * 4 < buffer->size) {
      OrphanAll(buffer);
      buffer->highWater = buffer->live = 0;
      void* data = nullptr;
      // The discard gives the buffer new storage, so that later no-overwrite locks from offset 0
      // don't touch data still being drawn.
      D3dResult r = buffer->vb ? buffer->vb->Lock(0, buffer->size, &data, D3DLOCK_DISCARD)
                               : buffer->ib->Lock(0, buffer->size, &data, D3DLOCK_DISCARD);
      if (r == D3D_OK) {
        if (buffer->vb) buffer->vb->Unlock();
        if (buffer->ib) buffer->ib->Unlock();
      }
    }
  }
  if (++al.frame == 0) al.frame = 1;
}

// The order matters: destroying the buffers empties their rings, after which the records can be
// freed, and the allocator goes last. Allocation pointers held by callers are invalid afterwards.
void IDxBufferDestroyAll(DxContext* c) {
  auto it = Allocators().find(c);
  if (it == Allocators().end()) return;
  Allocator& al = it->second;
  while (!al.buffers.empty()) DestroyBuffer(al, al.buffers.front());
  while (al.all.allNext != &al.all) FreeRecord(al, al.all.allNext);
  Allocators().erase(it);
}

DxBufferStats IDxBufferStats(DxContext* c) {
  DxBufferStats s;
  Allocator& al = Get(c);
  s.buffers = uint32_t(al.buffers.size());
  for (DxBufferAlloc* a = al.all.allNext; a != &al.all; a = a->allNext) ++s.allocations;
  s.pendingFrees = uint32_t(al.endOfFrame.size());
  s.frame = al.frame;
  return s;
}

bool IDxBufferDescribe(const DxBufferAlloc* a, uint32_t* size, uint32_t* highWater,
                       uint32_t* live, bool* dynamic) {
  // The outputs stay untouched when false is returned.
  if (!a || !a->owner) return false;
  *size = a->owner->size;
  *highWater = a->owner->highWater;
  *live = a->owner->live;
  *dynamic = a->owner->dynamic;
  return true;
}

void IDxBufferGeosetEntries(DxContext* c, uint32_t geosetId, DxBufferAlloc** vertices,
                            DxBufferAlloc** indices) {
  Allocator& al = Get(c);
  *vertices = geosetId < al.geosetVb.size() ? al.geosetVb[geosetId].vertex : nullptr;
  *indices = geosetId < al.geosetIb.size() ? al.geosetIb[geosetId].index : nullptr;
}

void IDxBufferAgeForTest(DxContext* c, DxBufferAlloc* a, uint32_t frames) {
  // May wrap below 0, which is fine: the unsigned difference taken in IDxBufferEndFrame still
  // comes out as `frames`.
  if (a && a->owner) a->owner->lastUse = Get(c).frame - frames;
}

void IDxBufferSetFillForTest(DxBufferAlloc* a, uint32_t highWater, uint32_t live) {
  if (a && a->owner) {
    a->owner->highWater = highWater;
    a->owner->live = live;
  }
}

void IDxBufferInstallHooks(IDxHooks& hooks) {
  (void)s_installed;
  // Skipped when the hook is already in place; otherwise it would be stored as its own predecessor
  // and call itself without end.
  if (hooks.releaseId != ReleaseIdHook) s_previousRelease = hooks.releaseId;
  hooks.releaseId = ReleaseIdHook;
  hooks.bufferDestroyAll = IDxBufferDestroyAll;
  hooks.bufferEndFrame = IDxBufferEndFrame;
}

bool IDxBufferHooksRegistered() { return s_installed; }
