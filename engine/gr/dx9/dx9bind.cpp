// Binding of the Direct3D 9 stand-in, shared by every device context.
#include <cstdio>

#include "base/rtl/assert.h"
#include "engine/gr/dx9/dx9.h"
#include "platform/d3d9/d3d9.h"

namespace {
// Holds the one Direct3D object that device contexts share: it is created on first demand together
// with the adapter list, counted by its users, and released with that list when the last one
// leaves.
IDirect3D9* s_d3d = nullptr;
IDirect3D9* s_testD3d = nullptr;
uint32_t m_refCount = 0;
}  // namespace

IDirect3D9* IDxD3DGet() {
  if (!s_d3d) {
    if (s_testD3d) {
      // The extra reference balances the Release made when the binding is dropped, so the test
      // keeps its own.
      s_testD3d->AddRef();
      s_d3d = s_testD3d;
    } else {
      s_d3d = Direct3DCreate9(32);
    }
    if (s_d3d) IDxAdapterEnumerate(s_d3d);
  }
  return s_d3d;
}

uint32_t IDxD3DAcquire() {
  // Counts even when creation fails, so a caller that got 0 still owes a release.
  ++m_refCount;
  return IDxD3DGet() ? 1 : 0;
}

void IDxD3DRelease() {
  ASSERT(m_refCount);
  if (--m_refCount) return;
  IDxAdapterFree();
  if (s_d3d) s_d3d->Release();
  s_d3d = nullptr;
}

void IDxD3DFreeIfUnused() {
  if (m_refCount) return;
  IDxAdapterFree();
  if (s_d3d) s_d3d->Release();
  s_d3d = nullptr;
}

uint32_t IDxD3DUsers() { return m_refCount; }

void IDxD3DSetForTest(IDirect3D9* d3d) { s_testD3d = d3d; }

void IDxReportFailureAt(int32_t result, const char* file, int line) {
  char text[64];
  snprintf(text, sizeof(text), "!FAILED(result), result = 0x%x", uint32_t(result));
  ErrAssert(text, file, line);
}
