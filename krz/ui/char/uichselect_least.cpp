// Least form of the character-select frame until the character screens build
// it: a plain frame that shows nothing and offers no characters (message 70
// keeps the caller's preset slot). Replace this file with the real frame.
#include "krz/ui/char/uichselect.h"

uintptr_t UiChSelectFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}
