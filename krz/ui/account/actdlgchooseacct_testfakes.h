// Recording neighbours of the game-account choice for ui_login_test: the
// portal's game-account list and the logged-in account of the character
// client (installed through ActDlgChooseAcctSetCalls).
#pragma once

#include <string>
#include <vector>

struct ChooseAcctFakes {
  // GcApiGetPortalAccounts' answer: false reports no list.
  bool listed = true;
  // The names, each written into a 64-unit block as the portal does (a name
  // of 64 units or more has no terminator in its block).
  std::vector<std::u16string> accounts;
  std::u16string loggedIn;  // the character client's account name (empty: none)
};
extern ChooseAcctFakes g_chooseAcct;

void ChooseAcctFakesReset();
