// The recording login dialog (see actfrlogin_testfakes.h).
#include "krz/ui/account/actfrlogin_testfakes.h"

#include "engine/frame/frame.h"
#include "krz/ui/account/actdlglogin.h"

// Grows until a test clears it.
std::vector<std::u16string> g_loginDialogPasswords;

uintptr_t ActDlgLoginProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == ACT_DLG_LOGIN_MSG_LOGIN) {
    // A null password is kept as an empty string, because a std::u16string must not be built from
    // a null pointer.
    g_loginDialogPasswords.push_back(param ? static_cast<const wchar*>(param) : u"");
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}
