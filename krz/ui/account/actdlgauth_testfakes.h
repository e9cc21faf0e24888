// Recording forms of the re-authentication and portal-code dialogs'
// neighbours for ui_login_test (beside actlogin_testfakes.h, whose call list
// and account name they use): the local player and its character name, and
// the portal's second factor.
#pragma once

#include <cstdint>
#include <string>

struct AuthFakes {
  uint32_t playerId = 0;         // the local player (0: not in a map)
  std::u16string characterName;  // its character's name (empty: none)
  std::u16string secondFactorCode;  // the last GcApiPortalSecondaryAuth code (kept apart)
};
extern AuthFakes g_auth;

void AuthFakesReset();
