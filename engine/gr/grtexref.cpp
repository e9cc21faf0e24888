/*
 * Wraps shared texture data in reference-counted handle objects. Each object takes one reference
 * on its data and registers as an owner, and gives both up when destroyed. Handles resolve to an
 * object, and the accessors forward to its data; before a change, an object that shares its data
 * can switch to a private clone.
 */
#include "engine/gr/grtexref.h"

#include <atomic>

#include "base/rtl/assert.h"
#include "base/rtl/prop.h"

namespace {
std::atomic<uint32_t> s_copyCount{0};
}  // namespace

CGrTextureRef::CGrTextureRef(CIGrTextureData* data, bool readOnly) : m_data(data) {
  m_data->AddRef();
  m_data->RegisterOwner(this, readOnly);
}

CGrTextureRef::~CGrTextureRef() {
  // Runs first, while the object still holds its data as a registered owner.
  if (m_releaseProc) m_releaseProc(m_releaseContext);
  m_data->UnregisterOwner(this);
  m_data->Release();
}

CGrTextureRef* GrTextureRefCreate(CIGrTextureData* data, bool readOnly) {
  ASSERTMSG(data, "data");
  return new CGrTextureRef(data, readOnly);
}

HGrTexture GrTextureRefCreateHandle(CGrTextureRef* ref) {
  ASSERT(ref);
  return HandleCreate(ref, "HGrTexture", GR_TEXTURE_TAG, nullptr, nullptr);
}

CGrTextureRef* GrTextureRefFromHandle(HGrTexture texture) {
  auto* ref = HandleGet<CGrTextureRef>(texture, GR_TEXTURE_TAG);
  ASSERTMSG(ref, "texturePtr");
  return ref;
}

HGrTexture GrTextureCreateReference(HGrTexture texture) {
  CGrTextureRef* ref = GrTextureRefFromHandle(texture);
  if (ref->Data()->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)
    ref = GrTextureRefCreate(ref->Data(), false);
  ASSERT(PropIsInteractive());
  return GrTextureRefCreateHandle(ref);
}

void GrTextureRefPrepare(CGrTextureRef* ref) { ref->Data()->Prepare(); }
uint32_t GrTextureRefGetId(const CGrTextureRef* ref) { return ref->Data()->GetId(); }
uint32_t GrTextureRefGetType(const CGrTextureRef* ref) { return ref->Data()->GetType(); }
bool GrTextureRefIsReady(const CGrTextureRef* ref) { return ref->Data()->IsReady(); }

void GrTextureRefMakePrivate(CGrTextureRef* ref) {
  CIGrTextureData* shared = ref->m_data;
  if (shared->HasSingleOwner()) return;
  CIGrTextureData* copy = shared->Clone(shared->GetFlags());
  ASSERT(copy);
  shared->UnregisterOwner(ref);
  // Clone's result already carries the reference that m_data owns, so no AddRef is made here; the
  // old data's reference is dropped after the switch.
  ref->m_data = copy;
  copy->RegisterOwner(ref, false);
  shared->Release();
  // Relaxed order is enough for a count: no increment is lost, but a reader learns nothing about
  // other memory.
  s_copyCount.fetch_add(1, std::memory_order_relaxed);
}

void GrTextureRefSetUser(CGrTextureRef* ref, uintptr_t word0, uintptr_t word1) {
  ref->m_user[0] = word0;
  ref->m_user[1] = word1;
}

uint32_t GrTextureGetCopyCount() { return s_copyCount.load(std::memory_order_relaxed); }
