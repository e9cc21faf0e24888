// The network diagnostic: a small dialog that runs six tests on a thread of its
// own ("Diag"), shows their progress and writes everything into a log file
// that support reads. Runs the player's configured tools (argument lists, never
// a shell), looks hosts up and connects to them directly through the socket and
// lookup layers.
#pragma once

#include "base/rtl/types.h"
#include "platform/window/window.h"

// Runs the dialog modally and writes the log to logPath (a file the caller
// chooses, in a writable folder). The active window is hidden meanwhile and
// shown again afterwards; minimised, with the log opened, when the player chose
// "View results" (result 1). 0 when the run was cancelled or there is no
// display: then the statuses go to standard output and the run ends by itself
// once the log is written.
int DiagRun(const wchar* logPath);
// "NetworkDiag.log".
const wchar* DiagGetLogName();

// --- settings (the settings loader calls these; the module reads no file)
enum : unsigned {
  DIAG_TARGET_ADDRESS_SERVICE = 0,  // a web page that shows the caller's external address
  DIAG_TARGET_DIAG_HOST = 1,        // connect test
  DIAG_TARGET_FILE_SERVER = 2,      // connect test; default: the first file server's name
  DIAG_TARGET_AUTH_SERVER = 3,      // connect test; default: the first authentication server's
  DIAG_TARGET_LOGIN_GATEWAY = 4,    // connect test
  DIAG_TARGET_ECHO_HOST = 5,        // route trace
  DIAG_TARGETS = 6,
};
// A host name or numeric address with an optional ":port". Null restores the
// default: none (the test skips the target with a line in the log), or for the
// file and authentication servers the name built from the host-name settings
// as their connections build it. An empty text skips the target.
void DiagSetTarget(unsigned target, const wchar* host);
// Whether the built server names end with "." (fully qualified), as the
// server connections' own setting says; off by default.
void DiagSetQualifiedHostNames(bool qualified);

enum : unsigned {
  DIAG_COMMAND_ADAPTERS = 0,     // default "ip addr show"
  DIAG_COMMAND_CONNECTIONS = 1,  // default "ss -tn"
  DIAG_COMMAND_ROUTE_TRACE = 2,  // default "traceroute -n -w 1"; the address follows
  DIAG_COMMAND_GRAPHICS = 3,     // default "lspci -nnk"
  DIAG_COMMANDS = 4,
};
// The program (looked up in PATH) and its arguments, started without a shell;
// count 0 restores the default.
void DiagSetCommand(unsigned command, const wchar* const* args, unsigned count);
// Every target and command back to its default.
void DiagResetSettings();

// --- test seams
// The ports of the connect test, in order (null: 6112, then 80).
void DiagSetConnectPortsForTest(const unsigned* ports, unsigned count);
// Called on the dialog's thread whenever it is idle, with the dialog's window
// and its button state (0 running, 1 canceling, 2 done).
using DiagIdleHook = void (*)(HWindow dialog, unsigned buttonState);
void DiagSetIdleHookForTest(DiagIdleHook hook);
// A lookup stand-in: answers for a target name with up to max addresses
// (returns their count), or returns -1 to leave the name to the real lookup.
struct NetAddress;
using DiagLookupStandIn = int (*)(const wchar* name, unsigned defaultPort, NetAddress* out,
                                  unsigned max);
void DiagSetLookupForTest(DiagLookupStandIn standIn);
// Cancels the run in progress, as the Cancel button does (any thread).
void DiagCancelForTest();
