// Fills execute entries 1 (Direct3D 9) and 2 (the null interface) at start-up.
#include "engine/gr/dx9/dx9.h"

namespace {
const bool s_registered = [] {
  DdiSetExecute(GR_INTERFACE_DIRECT3D9, DdiExecute);
  DdiSetExecute(GR_INTERFACE_NULL, DdiNullExecute);
  IDxShaderInstallHooks(IDxGetHooks());
  return true;
}();
}  // namespace

bool IDxRegistered() { return s_registered; }
