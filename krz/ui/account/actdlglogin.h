// The login dialog (form "ActDlgLogin"): dialog 1 of the login frame (child
// code 11, frame name "Login", title text 173). It holds the login control,
// the login button, the territory choice, the create-account, forgotten-
// password and network-diagnostics links and the support link. It checks the
// account name locally, starts the portal login, and turns the posted login
// result into a success notification, an error box or a second-factor prompt.
//
// The names it starts with are the remembered ones (string preferences 0 and
// 2 while flag preference 45 is set), replaced by the command line's "email"
// and "character" options; its create parameter is not read. Passwords never leave the dialog except to the portal login: every
// credentials record it reads is wiped once the call that needs it returns.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "krz/net/cli/gcresults.h"

enum : int32_t {
  ACT_DLG_LOGIN_CHILD_LOGIN = 1,       // "Login": the login control
  ACT_DLG_LOGIN_CHILD_BTN_LOGIN = 2,   // "BtnLogin"
  ACT_DLG_LOGIN_CHILD_BTN_CREATE = 3,  // "BtnCreate"
  ACT_DLG_LOGIN_CHILD_DRP_TERRITORY = 4,  // "DrpTerritory"
  ACT_DLG_LOGIN_CHILD_TXT_TERRITORY = 5,  // "TxtTerritory"
  ACT_DLG_LOGIN_CHILD_BTN_FORGOT = 6,     // "BtnForgot"
  ACT_DLG_LOGIN_CHILD_URL_SUPPORT = 8,    // "UrlSupport"
  ACT_DLG_LOGIN_CHILD_BTN_NETDIAG = 9,    // "BtnNetDiag"
  ACT_DLG_LOGIN_CHILD_ERROR_3039 = 10,    // the error box of result 3039
  ACT_DLG_LOGIN_CHILD_NET_CANCEL = 11,    // while a login runs
  ACT_DLG_LOGIN_CHILD_ERROR = 12,         // the error dialog or box of a failed login
};

// The owner's messages.
enum : uint32_t {
  ACT_DLG_LOGIN_MSG_LOGIN = 70,           // param const wchar* password: logs in with it
  ACT_DLG_LOGIN_MSG_CLEAR_ALL = 71,       // clears both fields
  ACT_DLG_LOGIN_MSG_CLEAR_PASSWORD = 72,
  ACT_DLG_LOGIN_MSG_GET_CREDENTIALS = 73,  // param ActCtlLoginCredentials*
};

// Notifications to the parent (the login frame).
enum : uint32_t {
  ACT_DLG_LOGIN_NOTIFY_DONE = 6,           // param const ActDlgLoginDone*
  ACT_DLG_LOGIN_NOTIFY_CREATE_ACCOUNT = 7,
  // The owner opens the game-account choice; no result of the portal login
  // raises it today (several game accounts come as error 245).
  ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT = 9,
  // Param the posted prompt kind. It comes again for every prompt, also while
  // the owner still shows the previous one.
  ACT_DLG_LOGIN_NOTIFY_SECOND_FACTOR = 10,
};
// Notification 6's parameter, valid during the notification only.
struct ActDlgLoginDone {
  const GcResultPortal* result;
  uint32_t emailStatus;  // the last value posted with result 15 (0 before)
};

// The territory choice: entries {text, item data} and the server territory
// value of each.
constexpr unsigned ACT_DLG_LOGIN_TERRITORY_ENTRIES = 3;
struct ActDlgLoginTerritoryEntry {
  uint32_t textId;
  uint32_t itemData;
  int32_t serverTerritory;
};
extern const ActDlgLoginTerritoryEntry g_actDlgLoginTerritories[ACT_DLG_LOGIN_TERRITORY_ENTRIES];
// The entry selected for a text language and the connection API's server
// territory (-1 unknown).
unsigned ActDlgLoginTerritoryEntryFor(uint32_t textLanguage, int32_t serverTerritory);
// Whether the territory list and its caption show, for the installation
// territory (registry "Territory") and the text language.
bool ActDlgLoginTerritoryShown(int32_t installTerritory, uint32_t textLanguage);

// The error texts and sizes of a refused account name.
constexpr uint32_t ACT_DLG_LOGIN_TEXT_BAD_ACCOUNT = 1276;
constexpr float ACT_DLG_LOGIN_ERROR_SIZE = 500.0f;
// Flags of the local account check (GmEmailValidate): no dot needed in the
// domain, ';' and '\' allowed with '\' standing for '@'.
constexpr uint32_t ACT_DLG_LOGIN_EMAIL_FLAGS = 6;

// Checks an account name as the login does (GmEmailValidate over at most 64
// characters with flags 6): true when it passes, else *text is the error
// dialog's coded text 1276 with the tested copy, '#' in place of each refused
// character (scratch).
bool ActDlgLoginCheckAccount(const wchar* account, const wchar** text);

uintptr_t ActDlgLoginProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The network diagnostic utility runs modally; tests replace it. Null puts
// DiagRun back.
using ActDlgLoginDiagRunFn = int (*)(const wchar* logPath);
void ActDlgLoginSetDiagRunForTest(ActDlgLoginDiagRunFn fn);
