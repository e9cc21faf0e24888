// Recording forms of the login dialog's neighbours (see actlogin_testfakes.h).
#include "krz/ui/account/actlogin_testfakes.h"

#include <algorithm>

#include "engine/controls/controls_testutil.h"
#include "krz/friend/friendcli.h"
#include "krz/mission/missioncli.h"
#include "krz/net/cli/gcapi.h"

// Stands in for the connection, friend, mission and sound functions the login dialog calls. Each
// recorded call appends its name, and the arguments that may be shown, to the shared g_login, so a
// test can check which calls were made and in what order. The getters record nothing and answer
// from values the test has put in g_login.
LoginFakes g_login;

// Brings back the member defaults, so it also drops values a test has set; reset first, then set
// them.
void LoginFakesReset() { g_login = LoginFakes(); }

namespace {
// Keeps a null argument distinguishable from an empty one in the recorded line.
std::string Text(const wchar* text) { return text ? Narrow(text) : "(null)"; }
}  // namespace

void GcApiLoginPortal(const wchar* account, const wchar* password, const wchar* characterName,
                      const wchar* secondName) {
  g_login.calls.push_back("GcApiLoginPortal " + Text(account) + " " + Text(characterName));
  g_login.password = password ? password : u"(null)";
  // After a call this is the text or "(null)"; the default "(none)" therefore means no login was
  // made.
  g_login.secondName = secondName ? secondName : u"(null)";
}
void GcApiChangeEmail(const wchar* newName, const wchar* password) {
  g_login.calls.push_back("GcApiChangeEmail " + Text(newName));
  g_login.password = password ? password : u"(null)";
}
void GcApiGetAccountName(wchar* buffer, unsigned chars) {
  if (!chars) return;
  const size_t n = std::min<size_t>(g_login.accountName.size(), chars - 1);
  std::copy(g_login.accountName.begin(), g_login.accountName.begin() + n, buffer);
  buffer[n] = 0;
}
uint32_t GcApiSendAnswer(uint8_t answer) {
  g_login.calls.push_back("GcApiSendAnswer " + std::to_string(answer));
  return 0;
}
void GcApiRequestValidation() { g_login.calls.push_back("GcApiRequestValidation"); }
void GcApiLogout() { g_login.calls.push_back("GcApiLogout"); }
void GcApiCancelRequests(uint32_t kind) {
  g_login.calls.push_back("GcApiCancelRequests " + std::to_string(kind));
}
// The login frame's matrix-card answer (kept apart: a secret) and account choice.
void GcApiSendLoginCode(const wchar* code) {
  g_login.calls.push_back("GcApiSendLoginCode");
  g_login.loginCode = code ? code : u"(null)";
}
void GcApiPortalChooseAccount(const wchar* name) {
  g_login.calls.push_back("GcApiPortalChooseAccount " + Text(name));
}
uint32_t GcApiGetGreeting(uint32_t* out) {
  // A set greetingResult wins over greeting, and the caller's value is then NET_PENDING.
  if (g_login.greetingResult) {
    *out = NET_PENDING;
    return g_login.greetingResult;
  }
  *out = g_login.greeting;
  return g_login.greeting == NET_PENDING ? NET_PENDING : 0;
}
void FriendListReset() { g_login.calls.push_back("FriendListReset"); }
void MissionCliResetChapterMasks() { g_login.calls.push_back("MissionCliResetChapterMasks"); }
void SndStopAll(uint32_t fadeMs) { g_login.calls.push_back("SndStopAll " + std::to_string(fadeMs)); }
