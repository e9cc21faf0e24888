// A small provider of the tests, loaded through the same path as the real
// library: it answers a login at once, from inside the call, with the error 17
// notification. Built once whole and once without PortalCancelLogin.
#include <cstring>

#include "platform/portal/portal.h"

namespace {
// Null until PortalRegisterNotify and again after PortalStartCleanup; PortalLogin then returns 0
// without notifying.
PortalNotifyProc s_notify;
uintptr_t s_context;
// One byte of 1 followed by fifteen zero bytes; static storage, so the pointer from
// PortalGetUserId outlives the call.
const uint8_t kUser[16] = {1};
}  // namespace

extern "C" {
__attribute__((visibility("default"))) int32_t PortalInitialize(uint32_t) { return 0; }
__attribute__((visibility("default"))) int32_t PortalInitializeWithParams(uint32_t, uint32_t,
                                                                          const PortalAddress*,
                                                                          uint32_t, const char*) {
  return 0;
}
__attribute__((visibility("default"))) void PortalStartCleanup(void) { s_notify = nullptr; }
__attribute__((visibility("default"))) void PortalDestroy(void) {}
__attribute__((visibility("default"))) void PortalRegisterNotify(PortalNotifyProc proc,
                                                                 uintptr_t context) {
  s_notify = proc;
  s_context = context;
}
__attribute__((visibility("default"))) int32_t PortalLogin(const PortalChar*, const PortalChar*,
                                                           const char*) {
  // Lives on this stack frame, so the receiver must copy what it wants to keep before its callback
  // returns. Zeroing first leaves status[0] as the one field that carries a value.
  PortalNotification n;
  memset(&n, 0, sizeof(n));
  n.status[0] = 17;
  // Runs on the caller's thread before PortalLogin returns, so the caller's login state has to be
  // ready before it makes the call.
  if (s_notify) s_notify(PORTAL_NOTIFY_LOGIN, &n, s_context);
  return 0;
}
__attribute__((visibility("default"))) int32_t PortalLoginSecondaryAuth(uint32_t,
                                                                        const PortalChar*) {
  return 0;
}
__attribute__((visibility("default"))) const uint8_t* PortalGetUserId(void) { return kUser; }
__attribute__((visibility("default"))) int32_t PortalListGameAccounts(const char*) { return 0; }
__attribute__((visibility("default"))) int32_t PortalRequestGameToken(const char*,
                                                                      const PortalChar*) {
  return 0;
}
#ifndef PORTAL_TEST_OMIT_CANCEL
// With PORTAL_TEST_OMIT_CANCEL defined the library lacks this symbol, so a lookup by name finds
// nothing.
__attribute__((visibility("default"))) void PortalCancelLogin(void) {}
#endif
// Reports an empty list: count 0 goes with null names. The pointer is written unchecked and must
// not be null.
__attribute__((visibility("default"))) int32_t PortalGetGameAccountList(PortalAccountList* out) {
  out->count = 0;
  out->names = nullptr;
  return 0;
}
}
