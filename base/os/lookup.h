// Asynchronous host-name lookup. The caller gets a cancel id at once and later
// exactly one call of its lookup procedure, on the "ExeLookup" thread with no
// module context current, with the resolved IPv4 addresses (or none).
#pragma once

#include "base/os/addr.h"

// (parameter, the name as given, address count, addresses); count 0 and null
// addresses when the lookup failed or was cancelled.
using AddrLookupProc = void (*)(uintptr_t parameter, const wchar* name, unsigned count,
                                const NetAddress* addresses);

// Starts a lookup of name: a host name, optionally followed by ":" and a port
// that replaces defaultPort when it is non-zero. A port above 65535 fails the
// lookup. *cancelId receives an odd id.
void AddrLookup(uint32_t* cancelId, AddrLookupProc proc, const wchar* name, unsigned defaultPort,
                uintptr_t parameter);
// Cancels every outstanding lookup of proc with that cancel id (any when 0); each
// still completes once, with no addresses.
void AddrLookupCancel(AddrLookupProc proc, uint32_t cancelId);
// Called by the exit handler: completes every outstanding lookup as failed and
// ends the lookup thread. Never waits for the system's resolver.
void AddrLookupShutdown(unsigned waitMs);

// Test seam: called on the resolver's helper thread with the host name before
// it is resolved (a test holds the resolver there). Returning false fails the
// lookup without asking the system's resolver, so a test's made-up names never
// leave the machine.
using AddrLookupResolveHook = bool (*)(const char* host);
void AddrLookupSetResolveHook(AddrLookupResolveHook hook);
