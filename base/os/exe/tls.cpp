// Thread-local accessors of the platform layer.
#include "base/rtl/prop.h"

namespace {
thread_local PropContext* t_context = nullptr;
}

PropContext* PropContextGet() { return t_context; }

void PropContextSet(PropContext* context) { t_context = context; }
