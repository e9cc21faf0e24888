// Recording forms of the login dialog's neighbours for ui_login_test: the
// connection API's login, logout, cancel, account name,
// agreement answer, e-mail change and validation mail, matrix-card answer and
// game-account choice, the friend and
// mission clients' resets, the sound fade and the server territory (ui_test's
// login frame and message-of-the-day tests use the territory too). Linked
// before the real libraries, whose definitions they replace.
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
  std::u16string loginCode;  // GcApiSendLoginCode's text
  std::u16string secondName = u"(none)";
  std::u16string accountName = u"old@example.org";  // GcApiGetAccountName's value
  uint32_t greeting = NET_PENDING;  // GcApiGetGreeting's value (pending: unknown)
  // GcApiGetGreeting's result when not 0 (a connection state); else 0, or
  // NET_PENDING with a pending value.
  uint32_t greetingResult = 0;
};
extern LoginFakes g_login;

void LoginFakesReset();
