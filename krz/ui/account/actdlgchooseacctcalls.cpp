// The game-account choice's real look-up of the logged-in account (see
// ActDlgChooseAcctCalls in actdlgchooseacct.h), installed as the program loads.
#include "base/rtl/str.h"
#include "krz/char/charcli.h"
#include "krz/ui/account/actdlgchooseacct.h"

namespace {

bool LoggedInAccount(wchar* out, unsigned chars) {
  out[0] = 0;
  const CharAccountInfo* info = CharCliGetAccountInfo();
  if (!info || !info->name || !info->name[0]) return false;
  StrCopy(out, info->name, chars);
  return true;
}

const ActDlgChooseAcctCalls kCalls{LoggedInAccount};

struct Install {
  Install() { ActDlgChooseAcctSetCalls(&kCalls); }
} s_install;

}  // namespace
