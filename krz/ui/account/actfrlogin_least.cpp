// Least form of the login frame until the login screen builds it: a plain frame
// that shows nothing and ignores the password. Replace this file with the real
// frame.
#include "krz/ui/account/actfrlogin.h"

uintptr_t ActFrLoginProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
