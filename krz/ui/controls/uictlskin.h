// The answers every skin class gives the same way: its base procedure on
// message 4, and a metric or query record written at the reply pointer.
#pragma once

#include "base/rtl/assert.h"
#include "engine/frame/frame.h"

// Message 4: the engine procedure (or skin) the class extends.
inline uintptr_t UiCtlSkinSetBase(void* param, FrameProc base) {
  *static_cast<FrameClassInfo*>(param)->baseProc = base;
  return 0;
}

// A request whose reply record the sender zeroed: the skin's values, and the
// message goes no further.
template <class T>
uintptr_t UiCtlSkinReply(void* reply, const T& value) {
  ASSERTMSG(reply, "reply");
  *static_cast<T*>(reply) = value;
  return 0;
}
