// Recording forms of the login screens' neighbours in the connection API for
// ui_test: linked before the real library, whose definitions they replace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LoginFakes {
  // GcApiGetGreeting: its result and the value it writes (the server
  // territory is known when the result is 0 and the value not NET_PENDING).
  uint32_t greetingResult = 0;
  uint32_t greeting = 0;
  // One line per recorded call, in order.
  std::vector<std::string> calls;
  // The passwords the recording login dialog received with message 70.
  std::vector<std::u16string> passwords;
};
extern LoginFakes g_login;

void LoginFakesReset();

// A recording login dialog (ActDlgLoginProc) for the login frame's tests: a
// plain frame that keeps the passwords of message 70.
