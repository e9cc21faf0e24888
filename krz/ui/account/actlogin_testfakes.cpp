// Recording forms of the login screens' neighbours (see the header).
#include "krz/ui/account/actlogin_testfakes.h"

#include "krz/net/cli/gcapi.h"

LoginFakes g_login;

void LoginFakesReset() { g_login = LoginFakes(); }

uint32_t GcApiGetGreeting(uint32_t* out) {
  *out = g_login.greeting;
  return g_login.greetingResult;
}
