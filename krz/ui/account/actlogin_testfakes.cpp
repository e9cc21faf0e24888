// Recording forms of the login screens' neighbours (see the header).
#include "krz/ui/account/actlogin_testfakes.h"

#include "engine/frame/frame.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/account/actdlglogin.h"

LoginFakes g_login;

void LoginFakesReset() { g_login = LoginFakes(); }

uint32_t GcApiGetGreeting(uint32_t* out) {
  *out = g_login.greeting;
  return g_login.greetingResult;
}

uintptr_t ActDlgLoginProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == ACT_DLG_LOGIN_MSG_LOGIN) {
    g_login.passwords.push_back(param ? static_cast<const wchar*>(param) : u"");
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}
