// Least forms of the account wizards until the account wizards' issue builds
// them: plain frames that show nothing. Replace this file with the real frames.
#include "krz/ui/account/actwizard.h"

uintptr_t ActCreateProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
