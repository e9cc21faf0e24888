// Least form of the store until the store's issue builds it: a plain frame that
// shows nothing. Replace this file with the real store.
#include "krz/ui/store/store.h"

uintptr_t StoreProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
