// The local realm's portal provider: the shared library the content generator
// signs into the realm's content as the portal login library. It holds no
// accounts: a login derives the user id and the game token from the typed
// account name and password (RealmAccountUserId, RealmAccountToken of
// realmkey.cpp, compiled in) and the realm's authentication server, which
// derives the same from its own account, accepts or refuses them. The one
// game account is the typed account name.
//
// Every answer is a notification, given from inside the call that asks for it
// (the client posts notifications to its own context, so that is allowed),
// never while this library's lock is held.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/rtl/assert.h"
#include "platform/portal/portal.h"
#include "testing/realm/realmkey.h"

#define REALM_PORTAL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A request made out of turn (no login, another game account): the portal's
// error status.
constexpr uint16_t kStatusNotLoggedIn = 1;
constexpr uint16_t kStatusUnknownAccount = 2;
constexpr uint16_t kStatusNoSecondaryAuth = 3;
constexpr uint16_t kStatusBadArgument = 4;

struct State {
  std::mutex lock;
  PortalNotifyProc notify = nullptr;
  uintptr_t context = 0;
  bool loggedIn = false;
  uint8_t userId[16] = {};
  uint8_t token[16] = {};
  // The game account: the typed name, at most 63 units and a terminator.
  PortalChar account[PORTAL_ACCOUNT_NAME_CHARS] = {};
};

// A plain object (no heap): nothing stays behind when the library is unloaded.
State g_state;
State& S() { return g_state; }

void Wipe(void* data, size_t bytes) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (bytes--) *p++ = 0;
}

void ForgetLoginLocked(State& s) {
  s.loggedIn = false;
  Wipe(s.userId, sizeof(s.userId));
  Wipe(s.token, sizeof(s.token));
  Wipe(s.account, sizeof(s.account));
}

// A text of at most max units (terminator not counted); false when longer or
// null.
bool Text(const PortalChar* text, size_t max, std::u16string* out) {
  out->clear();
  if (!text) return false;
  for (size_t i = 0; text[i]; ++i) {
    if (i == max) return false;
    out->push_back(char16_t(text[i]));
  }
  return true;
}

// Calls the registered procedure (outside the lock) with the notification.
void Notify(uint32_t code, const PortalNotification& n) {
  PortalNotifyProc proc;
  uintptr_t context;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    proc = s.notify;
    context = s.context;
  }
  if (proc) proc(code, &n, context);
}

void NotifyStatus(uint32_t code, uint16_t status) {
  PortalNotification n;
  memset(&n, 0, sizeof(n));
  n.status[0] = status;
  Notify(code, n);
}

}  // namespace

// The provider's own report of a failed assertion in the SHA-1 it compiles in
// (the program's report lives in the program's libraries, not linked here).
// Hidden, as everything but the entry points.
void ErrAssert(const char* expression, const char* sourceFile, int line) {
  fprintf(stderr, "realm portal: assertion failed: %s (%s:%d)\n", expression, sourceFile, line);
  abort();
}

REALM_PORTAL_EXPORT int32_t PortalInitialize(uint32_t) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  ForgetLoginLocked(s);
  return 0;
}

REALM_PORTAL_EXPORT int32_t PortalInitializeWithParams(uint32_t, uint32_t, const PortalAddress*,
                                                       uint32_t, const char*) {
  return PortalInitialize(0);
}

REALM_PORTAL_EXPORT void PortalStartCleanup(void) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.notify = nullptr;
  s.context = 0;
}

REALM_PORTAL_EXPORT void PortalDestroy(void) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.notify = nullptr;
  s.context = 0;
  ForgetLoginLocked(s);
}

REALM_PORTAL_EXPORT void PortalRegisterNotify(PortalNotifyProc proc, uintptr_t context) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.notify = proc;
  s.context = context;
}

// Derives the user id and the token; the realm's server decides.
REALM_PORTAL_EXPORT int32_t PortalLogin(const PortalChar* account, const PortalChar* password,
                                        const char*) {
  std::u16string name, secret;
  // The password's length is the client's business; 255 units is far above it.
  if (!Text(account, PORTAL_ACCOUNT_NAME_CHARS - 1, &name) || name.empty() ||
      !Text(password, 255, &secret)) {
    NotifyStatus(PORTAL_NOTIFY_LOGIN, kStatusBadArgument);
    return 0;
  }
  const std::string utf8 = RealmU8(name);
  std::string typed = RealmU8(secret);
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    ForgetLoginLocked(s);
    RealmAccountUserId(utf8, s.userId);
    RealmAccountToken(utf8, typed, s.token);
    memcpy(s.account, name.data(), name.size() * sizeof(PortalChar));
    s.loggedIn = true;
  }
  Wipe(typed.data(), typed.size());
  Wipe(secret.data(), secret.size() * sizeof(char16_t));
  NotifyStatus(PORTAL_NOTIFY_LOGIN, 0);
  return 0;
}

// The local portal never asks for a second factor.
REALM_PORTAL_EXPORT int32_t PortalLoginSecondaryAuth(uint32_t, const PortalChar*) {
  NotifyStatus(PORTAL_NOTIFY_SECONDARY_AUTH, kStatusNoSecondaryAuth);
  return 0;
}

// The user id stays at this address until the next login or the destruction.
REALM_PORTAL_EXPORT const uint8_t* PortalGetUserId(void) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.loggedIn ? s.userId : nullptr;
}

REALM_PORTAL_EXPORT int32_t PortalListGameAccounts(const char*) {
  PortalChar account[PORTAL_ACCOUNT_NAME_CHARS];
  bool loggedIn;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    loggedIn = s.loggedIn;
    memcpy(account, s.account, sizeof(account));
  }
  PortalNotification n;
  memset(&n, 0, sizeof(n));
  if (!loggedIn) {
    n.status[0] = kStatusNotLoggedIn;
  } else {
    n.accountCount = 1;
    n.firstAccount = account;
  }
  Notify(PORTAL_NOTIFY_GAME_ACCOUNTS, n);
  return 0;
}

REALM_PORTAL_EXPORT int32_t PortalRequestGameToken(const char*, const PortalChar* gameAccount) {
  PortalNotification n;
  memset(&n, 0, sizeof(n));
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    std::u16string asked, own;
    Text(s.account, PORTAL_ACCOUNT_NAME_CHARS - 1, &own);
    if (!s.loggedIn)
      n.status[0] = kStatusNotLoggedIn;
    else if (!Text(gameAccount, PORTAL_ACCOUNT_NAME_CHARS - 1, &asked) || asked != own)
      n.status[0] = kStatusUnknownAccount;
    else
      memcpy(n.token, s.token, sizeof(n.token));
  }
  Notify(PORTAL_NOTIFY_GAME_TOKEN, n);
  Wipe(n.token, sizeof(n.token));
  return 0;
}

// Every answer was given inside its call: nothing is pending.
REALM_PORTAL_EXPORT void PortalCancelLogin(void) {}

// The names stay at their address until the next login or the destruction.
REALM_PORTAL_EXPORT int32_t PortalGetGameAccountList(PortalAccountList* out) {
  if (!out) return -1;
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  out->count = s.loggedIn ? 1 : 0;
  out->names = s.loggedIn ? s.account : nullptr;
  return 0;
}
