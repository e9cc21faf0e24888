// The stand-in's vertex and index buffers: GL buffer objects in every pool,
// mapped by Lock with the GL bits that match the platform's lock flags.
#include <cstring>

#include "platform/d3d9/d3d9internal.h"

using namespace d3d9i;

namespace {

// Usage bits a buffer may carry (software processing changes nothing here).
constexpr uint32_t kBufferUsage =
    D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_SOFTWAREPROCESSING;

// The GL map bits of a lock: DISCARD orphans the storage, NOOVERWRITE writes
// beside what queued draws read without waiting for them, no flags waits,
// READONLY reads.
GLbitfield MapBits(uint32_t flags) {
  // The tests run in order of precedence: DISCARD wins over NOOVERWRITE, and READONLY counts only
  // when neither is set. DISCARD drops the contents of the whole buffer, even when only part of it
  // is locked.
  if (flags & D3DLOCK_DISCARD) return GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
  if (flags & D3DLOCK_NOOVERWRITE)
    return GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
  if (flags & D3DLOCK_READONLY) return GL_MAP_READ_BIT;
  return GL_MAP_WRITE_BIT;
}

}  // namespace

// Second half of both Create calls, which have already made the context current for the GL calls
// here. The device reference taken here keeps the device alive until ~D3d9Buffer gives it back.
void BufferAccess::Init(D3d9Buffer* b, IDirect3DDevice9* device, uint32_t length, uint32_t usage,
                        uint32_t format, uint32_t pool, bool index) {
  b->m_device = device;
  b->m_pool = pool;
  b->m_length = length;
  b->m_usage = usage;
  b->m_format = format;
  b->m_index = index;
  device->AddRef();
  GLuint id = 0;
  g_gl.GenBuffers(1, &id);
  b->m_gl = id;
  // The copy-write target is used for the binds in this file because, unlike the element array
  // target, it is not part of the vertex array's state, so creating or locking a buffer cannot
  // disturb a draw's index binding.
  g_gl.BindBuffer(GL_COPY_WRITE_BUFFER, id);
  g_gl.BufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(length), nullptr,
                  usage & D3DUSAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  // Counts DEFAULT pool objects alone; the destructor takes the count back under the same test on
  // m_pool, so the pool must not change in between.
  if (pool == D3DPOOL_DEFAULT) ++device->m_state->defaultPoolObjects;
}

D3dResult IDirect3DDevice9::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf,
                                               uint32_t pool, IDirect3DVertexBuffer9** buffer,
                                               void*) {
  if (!buffer || length == 0 || pool > D3DPOOL_SYSTEMMEM || (usage & ~kBufferUsage))
    return Logged(D3DERR_INVALIDCALL, "CreateVertexBuffer(%u, 0x%x, 0x%x, %u)", length, usage, fvf,
                  pool);
  *buffer = nullptr;
  // The caller's pointer is already null here, so an injected failure or a missing context hands
  // back null, while rejected arguments leave the pointer as it was.
  if (D3dResult r = Injected(d3d9::testing::Op::CreateVertexBuffer))
    return Logged(r, "CreateVertexBuffer(%u, 0x%x, 0x%x, %u)", length, usage, fvf, pool);
  if (!MakeCurrent()) return Logged(D3DERR_DRIVERINTERNALERROR, "CreateVertexBuffer()");
  auto* b = new IDirect3DVertexBuffer9();
  BufferAccess::Init(b, this, length, usage, fvf, pool, false);
  *buffer = b;
  return Logged(D3D_OK, "CreateVertexBuffer(%u, 0x%x, 0x%x, %u)", length, usage, fvf, pool);
}

D3dResult IDirect3DDevice9::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format,
                                              uint32_t pool, IDirect3DIndexBuffer9** buffer,
                                              void*) {
  // 16-bit indices only: INDEX32 is not among the adapter's abilities.
  if (!buffer || length == 0 || pool > D3DPOOL_SYSTEMMEM || format != D3DFMT_INDEX16 ||
      (usage & ~kBufferUsage))
    return Logged(D3DERR_INVALIDCALL, "CreateIndexBuffer(%u, 0x%x, %u, %u)", length, usage, format,
                  pool);
  *buffer = nullptr;
  if (D3dResult r = Injected(d3d9::testing::Op::CreateIndexBuffer))
    return Logged(r, "CreateIndexBuffer(%u, 0x%x, %u, %u)", length, usage, format, pool);
  if (!MakeCurrent()) return Logged(D3DERR_DRIVERINTERNALERROR, "CreateIndexBuffer()");
  auto* b = new IDirect3DIndexBuffer9();
  // The index format goes into the field where a vertex buffer keeps its FVF code.
  BufferAccess::Init(b, this, length, usage, format, pool, true);
  *buffer = b;
  return Logged(D3D_OK, "CreateIndexBuffer(%u, 0x%x, %u, %u)", length, usage, format, pool);
}

// Clears the device's bindings to this buffer first, as they would otherwise dangle: a bound
// buffer may be released at any time.
D3d9Buffer::~D3d9Buffer() {
  D3d9DeviceState& s = *m_device->m_state;
  for (auto& stream : s.streams)
    if (stream.buffer == this) stream = {};
  if (s.indices == this) s.indices = nullptr;
  // Without a current context the GL object is left alone, but the pool count and the device
  // reference are still settled below.
  if (m_device->MakeCurrent()) {
    GLuint id = m_gl;
    if (m_locked) {
      g_gl.BindBuffer(GL_COPY_WRITE_BUFFER, id);
      g_gl.UnmapBuffer(GL_COPY_WRITE_BUFFER);
    }
    g_gl.DeleteBuffers(1, &id);
    // A deleted name may come back for another buffer: the vertex array is
    // specified afresh on the next draw.
    s.vaoSerial = 0;
    if (s.vaoIndices == id) s.vaoIndices = 0;
  }
  if (m_pool == D3DPOOL_DEFAULT) --s.defaultPoolObjects;
  // Must come last: it may drop the final reference to the device, whose state s refers to.
  m_device->Release();
}

D3dResult D3d9Buffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
  const char* kind = m_index ? "IndexBuffer" : "VertexBuffer";
  // A second lock is refused before *data is cleared, so the pointer from the first lock stays
  // usable.
  if (!data || m_locked)
    return Logged(D3DERR_INVALIDCALL, "%s::Lock(%u, %u, 0x%x)", kind, offset, size, flags);
  *data = nullptr;
  // Size 0 locks the rest of the buffer from the offset.
  uint32_t length = size ? size : (offset < m_length ? m_length - offset : 0);
  // Compares by subtraction because offset + size could wrap: offset 20 with size 0xFFFFFFFF would
  // add up to 19. The first test keeps m_length - offset from underflowing. With a length of 160,
  // offset 40 and size 0 give 120 bytes, and offset 160 is refused.
  if (offset >= m_length || length == 0 || length > m_length - offset)
    return Logged(D3DERR_INVALIDCALL, "%s::Lock(%u, %u, 0x%x)", kind, offset, size, flags);
  if (D3dResult r = Injected(d3d9::testing::Op::LockBuffer))
    return Logged(r, "%s::Lock(%u, %u, 0x%x)", kind, offset, size, flags);
  if (!m_device->MakeCurrent())
    return Logged(D3DERR_DRIVERINTERNALERROR, "%s::Lock(%u, %u, 0x%x)", kind, offset, size, flags);
  g_gl.BindBuffer(GL_COPY_WRITE_BUFFER, m_gl);
  void* mapped = g_gl.MapBufferRange(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(length),
                                     MapBits(flags));
  if (!mapped)
    return Logged(D3DERR_DRIVERINTERNALERROR, "%s::Lock(%u, %u, 0x%x)", kind, offset, size, flags);
  // Set only once the mapping exists, so a failed Lock needs no Unlock and can be tried again.
  m_locked = true;
  *data = mapped;
  return Logged(D3D_OK, "%s::Lock(%u, %u, 0x%x)", kind, offset, size, flags);
}

D3dResult D3d9Buffer::Unlock() {
  const char* kind = m_index ? "IndexBuffer" : "VertexBuffer";
  if (!m_locked) return Logged(D3DERR_INVALIDCALL, "%s::Unlock()", kind);
  // Failing here leaves m_locked set, so the buffer still counts as mapped and Unlock can be
  // repeated.
  if (!m_device->MakeCurrent()) return Logged(D3DERR_DRIVERINTERNALERROR, "%s::Unlock()", kind);
  // Cleared before the unmap result is known: even when GL reports the contents lost, the mapping
  // is gone and the lock is over.
  m_locked = false;
  g_gl.BindBuffer(GL_COPY_WRITE_BUFFER, m_gl);
  // GL may lose a mapped store (a mode change): the contents are undefined,
  // which the caller learns as a failure.
  if (!g_gl.UnmapBuffer(GL_COPY_WRITE_BUFFER))
    return Logged(D3DERR_DRIVERINTERNALERROR, "%s::Unlock()", kind);
  return Logged(D3D_OK, "%s::Unlock()", kind);
}

// The last member receives m_format, which for a vertex buffer is the FVF code given at creation.
D3dResult IDirect3DVertexBuffer9::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {100 /* VERTEXDATA */, D3DRTYPE_VERTEXBUFFER, m_usage, m_pool, m_length, m_format};
  return D3D_OK;
}

D3dResult IDirect3DIndexBuffer9::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {m_format, D3DRTYPE_INDEXBUFFER, m_usage, m_pool, m_length};
  return D3D_OK;
}

D3dResult IDirect3DDevice9::SetStreamSource(uint32_t stream, IDirect3DVertexBuffer9* buffer,
                                            uint32_t offset, uint32_t stride) {
  // Streams 0 to 15 exist. The offset must lie inside the buffer, but the stride is not checked
  // against its length here.
  if (stream >= 16 || (buffer && buffer->m_device != this) ||
      (buffer && offset >= buffer->m_length))
    return Logged(D3DERR_INVALIDCALL, "SetStreamSource(%u, %u, %u)", stream, offset, stride);
  // Takes no reference; the destructor unbinds instead. A null buffer stores offset and stride as
  // 0, whatever was passed.
  m_state->streams[stream] = {buffer, buffer ? offset : 0, buffer ? stride : 0};
  return Logged(D3D_OK, "SetStreamSource(%u, %s, %u, %u)", stream, buffer ? "buffer" : "null",
                offset, stride);
}

D3dResult IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer) {
  // A buffer from another device is refused, since its destructor clears only its own device's
  // bindings.
  if (buffer && buffer->m_device != this) return Logged(D3DERR_INVALIDCALL, "SetIndices()");
  m_state->indices = buffer;
  return Logged(D3D_OK, "SetIndices(%s)", buffer ? "buffer" : "null");
}
