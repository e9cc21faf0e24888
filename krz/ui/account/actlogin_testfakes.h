// Recording forms of the login dialog's neighbours for ui_login_test: the
// connection API's login, logout and cancel, the friend and mission clients'
// resets, the sound fade and the server territory. Linked before the real
// libraries, whose definitions they replace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "krz/net/cli/gcconn.h"

struct LoginFakes {
  // One line per call, in order ("GcApiLoginPortal <account> <character>";
  // the password is kept apart).
  std::vector<std::string> calls;
  std::u16string password;
  std::u16string secondName = u"(none)";
  uint32_t greeting = NET_PENDING;  // GcApiGetGreeting's value (pending: unknown)
};
extern LoginFakes g_login;

void LoginFakesReset();
