// Recording neighbours of the re-authentication and portal-code dialogs (see
// actdlgauth_testfakes.h).
#include "krz/ui/account/actdlgauth_testfakes.h"

#include "base/rtl/str.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/account/actdlgauth.h"
#include "krz/ui/account/actlogin_testfakes.h"

AuthFakes g_auth;

namespace {
// The map's character of the fake player, its " [tag]" cut.
bool MapCharacterName(wchar* out, unsigned chars) {
  if (!g_auth.playerId || g_auth.characterName.empty()) return false;
  std::u16string name = g_auth.characterName;
  const size_t tag = name.rfind(u" [");
  if (tag != std::u16string::npos && name.back() == u']') name.resize(tag);
  StrCopy(out, name.c_str(), chars);
  return out[0] != 0;
}
void ResetChapterMasks() { g_login.calls.push_back("MissionCliResetChapterMasks"); }
const ActDlgAuthCalls kCalls{MapCharacterName, ResetChapterMasks};
}  // namespace

void AuthFakesReset() {
  g_auth = AuthFakes();
  ActDlgAuthSetCalls(&kCalls);
}

void GcApiPortalSecondaryAuth(uint32_t kind, const wchar* code) {
  g_login.calls.push_back("GcApiPortalSecondaryAuth " + std::to_string(kind));
  g_auth.secondFactorCode = code ? code : u"(null)";
}
