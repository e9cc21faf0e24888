// The portal login library: an optional provider of portal logins, loaded at
// start-up from the archive when it is signed code for its role and a key is
// set, and the connection API's entries that use it. Its notifications may come
// on any thread: they are copied into posts to the API's context under a private
// code and handled there, in arrival order, never from inside a provider call.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "platform/portal/portal.h"

// The archive file that holds the signed library.
constexpr uint32_t GC_PORTAL_FILE_ID = 376457;

// Loads and initialises the provider (from GcApiInitialize, on the context that
// will receive the notifications). Without one every login posts result 248.
void GcPortalStart();
// From GcApiShutdown: later notifications are dropped, the provider is cleaned
// up, destroyed and unloaded.
void GcPortalShutdown();
bool GcPortalIsLoaded();
// From GcApiCancelRequests(1): cancels the provider's login; notifications
// posted before are ignored.
void GcPortalCancel();

// Tests: a provider to use instead of the archive's (null: load from the
// archive as usual). Set before GcApiInitialize.
void GcPortalSetProviderForTest(const PortalProvider* provider);
// The notification callback the provider is given.
void GcPortalNotify(uint32_t code, const PortalNotification* notification, uintptr_t context);
