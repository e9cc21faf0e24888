// The execute entries of the two driver interfaces.
#include "engine/gr/grddi.h"

#include <atomic>

#include "base/rtl/assert.h"

namespace {

uint32_t NoDirect3D(uint32_t, uint32_t, const void*) { return DDI_ERR_NO_DIRECT3D; }
uint32_t NullInterface(uint32_t, uint32_t, const void*) { return DDI_ERR_NOT_POSSIBLE; }

// Filled by the back end's registration before main; constant-initialised, so a
// registration running before this file's initialisers finds the slots ready.
constinit std::atomic<DdiExecuteProc> s_execute[2] = {nullptr, nullptr};

unsigned Slot(uint32_t interfaceId) {
  switch (interfaceId) {
    case GR_INTERFACE_DIRECT3D9:
      return 0;
    case GR_INTERFACE_NULL:
      return 1;
    default:
      ErrAssert("No valid case for switch variable 'interfaceId'", __FILE__, __LINE__);
  }
}

}  // namespace

DdiExecuteProc DdiGetExecute(uint32_t interfaceId) {
  unsigned slot = Slot(interfaceId);
  DdiExecuteProc proc = s_execute[slot].load(std::memory_order_acquire);
  if (proc) return proc;
  return slot == 0 ? NoDirect3D : NullInterface;
}

DdiExecuteProc DdiSetExecute(uint32_t interfaceId, DdiExecuteProc proc) {
  return s_execute[Slot(interfaceId)].exchange(proc, std::memory_order_acq_rel);
}
