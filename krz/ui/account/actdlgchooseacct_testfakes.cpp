// Recording neighbours of the game-account choice (see
// actdlgchooseacct_testfakes.h).
#include "krz/ui/account/actdlgchooseacct_testfakes.h"

#include <algorithm>

#include "base/rtl/str.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/account/actdlgchooseacct.h"
#include "platform/portal/portal.h"

// Answers from g_chooseAcct which accounts the portal lists and which one is logged in;
// ChooseAcctFakesReset restores the defaults and installs the logged-in look-up.
ChooseAcctFakes g_chooseAcct;

namespace {
// Backs the names pointer that is handed out, which therefore holds only until the next call
// refills the blocks.
std::vector<PortalChar> g_blocks;

bool LoggedIn(wchar* out, unsigned chars) {
  if (g_chooseAcct.loggedIn.empty()) return false;
  StrCopy(out, g_chooseAcct.loggedIn.c_str(), chars);
  return true;
}
const ActDlgChooseAcctCalls kCalls{LoggedIn};
}  // namespace

void ChooseAcctFakesReset() {
  g_chooseAcct = ChooseAcctFakes();
  ActDlgChooseAcctSetCalls(&kCalls);
}

bool GcApiGetPortalAccounts(PortalAccountList* out) {
  *out = PortalAccountList{};
  if (!g_chooseAcct.listed) return false;
  // Filled with a nonzero unit, so that reading past a name's terminator, or past a full block,
  // shows up as extra characters.
  g_blocks.assign(g_chooseAcct.accounts.size() * 64, PortalChar(0x2A));
  for (size_t i = 0; i < g_chooseAcct.accounts.size(); ++i) {
    const std::u16string& name = g_chooseAcct.accounts[i];
    const size_t n = std::min<size_t>(name.size(), 64);
    std::copy(name.begin(), name.begin() + n, g_blocks.begin() + i * 64);
    if (n < 64) g_blocks[i * 64 + n] = 0;
  }
  out->count = uint32_t(g_chooseAcct.accounts.size());
  out->names = g_blocks.empty() ? nullptr : g_blocks.data();
  return true;
}
