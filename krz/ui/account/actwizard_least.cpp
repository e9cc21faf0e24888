// Least forms of the account wizards and the concise-skill-text offer until the
// account wizards' and character screens' issues build them: plain frames that
// show nothing. Replace this file with the real frames.
#include "krz/ui/account/actwizard.h"

uintptr_t ActCreateProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
uintptr_t ActEditProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
uintptr_t ActDlgConciseSkillTextOfferProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
