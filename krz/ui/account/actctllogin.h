// The login control (form "ActCtlLogin"): the account-name and password entry
// of the login dialog and the re-authentication dialog. It keeps the
// remember-account preference (flag 45), marks characters that cannot appear in
// an account name, shows the territory's account domain suffix after the typed
// name and answers its owner's credential messages 1070..1076.
//
//   ActCtlLoginCreate create{account, secondName};
//   FrameCreate(owner, styles, code, ActCtlLoginProc, &create-as-word, u"Login")
//
// It tells its owner ACT_CTL_LOGIN_NOTIFY_CHANGED (6) with the completeness
// (0 or 1) whenever either field changes. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Create parameter: a pointer to this record (or 0). The account name may be
// absent or empty; the second name is not read here.
struct ActCtlLoginCreate {
  const wchar* account;
  const wchar* secondName;
};

// Frame styles the control tests.
enum : uint32_t {
  ACT_CTL_LOGIN_STYLE_FIXED_ACCOUNT = 0x1000,  // the account field is disabled
  ACT_CTL_LOGIN_STYLE_NO_REMEMBER = 0x4000,    // no remember box
};

enum : int32_t {
  ACT_CTL_LOGIN_CHILD_TXT_ACCOUNT = 0,
  ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT = 1,
  ACT_CTL_LOGIN_CHILD_BTN_REMEMBER = 2,
  ACT_CTL_LOGIN_CHILD_TXT_PASSWORD = 3,
  ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD = 4,
  // The account edit's own child: the domain suffix text.
  ACT_CTL_LOGIN_ACCOUNT_CHILD_SUFFIX = 0,
};

// Field sizes in characters, the terminator included.
constexpr unsigned ACT_CTL_LOGIN_ACCOUNT_CHARS = 64;
constexpr unsigned ACT_CTL_LOGIN_PASSWORD_CHARS = 101;

// The credentials record (answer to 1070), zero-filled by the control before
// it is written. It holds the password: whoever asks for it wipes it with
// CryptWipe once the call that needs it returns.
struct ActCtlLoginCredentials {
  char16_t account[ACT_CTL_LOGIN_ACCOUNT_CHARS];    // with the domain suffix
  char16_t password[ACT_CTL_LOGIN_PASSWORD_CHARS];
};

// The owner's messages.
enum : uint32_t {
  ACT_CTL_LOGIN_MSG_GET_CREDENTIALS = 1070,  // param ActCtlLoginCredentials* (as uintptr_t)
  ACT_CTL_LOGIN_MSG_CLEAR_ALL = 1071,        // clears both fields, focuses the account
  ACT_CTL_LOGIN_MSG_CLEAR_PASSWORD = 1072,
  ACT_CTL_LOGIN_MSG_IS_COMPLETE = 1073,      // reply uint32_t: 1 complete, else 0
  ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT = 1074,
  ACT_CTL_LOGIN_MSG_FOCUS = 1075,            // the password when an account is there
  ACT_CTL_LOGIN_MSG_SET_TERRITORY = 1076,    // param login territory 0..2
};
constexpr uint32_t ACT_CTL_LOGIN_NOTIFY_CHANGED = 6;

// The account edit's class messages (besides the edit box's own).
enum : uint32_t {
  ACT_CTL_LOGIN_ACCOUNT_MSG_GET_TEXT = 82,       // param {size in characters, buffer}
  ACT_CTL_LOGIN_ACCOUNT_MSG_SET_TERRITORY = 83,  // param login territory 0..2
};
struct ActCtlLoginAccountText {
  uint32_t chars;
  wchar* buffer;
};

// Login territories the owner chooses (0..2); 3 is none.
constexpr uint32_t LOGIN_TERRITORIES = 3;
// The suffix text's user data when it was made, and the suffix territory
// that has no suffix.
constexpr uint32_t ACT_LOGIN_SUFFIX_NONE = 7;
constexpr uint32_t ACT_LOGIN_SUFFIX_STYLES = 0x20100;
constexpr uint32_t ACT_LOGIN_SUFFIX_COLOR = 0x60FFFFFF;

// The account edit styles the class adds (refuses blanks, tabs and line
// breaks), and the password edit's masked input.
constexpr uint32_t ACT_CTL_LOGIN_ACCOUNT_STYLE = 0x400000;
constexpr uint32_t ACT_CTL_LOGIN_PASSWORD_STYLE = 0x1000000;

uintptr_t ActCtlLoginProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The account edit: pushed over the product edit box (UiCtlEditProc).
uintptr_t ActCtlLoginAccountProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Whether the credentials are complete: an account name, and a password or a
// '\' in the account name.
bool ActCtlLoginIsComplete(const wchar* account, const wchar* password);
// The suffix territory for a login territory (0..2, 3 none), a text language
// and a server territory (-1 unknown): 1, 3, 4, 5, 6, or 7 for no suffix. A
// territory whose suffix is not configured gives 7 as well.
uint32_t ActLoginSuffixTerritory(uint32_t loginTerritory, uint32_t textLanguage,
                                 int32_t serverTerritory);

// The account domain suffixes of suffix territories 1, 3, 4, 5 and 6
// (settings section "Login", keys "Suffix1", "Suffix3" .. "Suffix6" of
// "Krz.ini"): deployment values, empty by default.
constexpr unsigned ACT_LOGIN_SUFFIX_TERRITORIES = 7;
constexpr unsigned ACT_LOGIN_SUFFIX_CHARS = 64;  // the terminator included
// Sets the suffixes given (indexed by suffix territory; null keeps a value,
// entries 0 and 2 must be null). A suffix must start with '@' and be at most
// 63 characters that ValidateEmailChar accepts (for flags 4, in lower case);
// an empty one clears the territory's suffix. Returns a bit per refused
// territory (1 << territory), which keeps its value.
uint32_t ActLoginSetDomainSuffixes(const wchar* const suffixes[ACT_LOGIN_SUFFIX_TERRITORIES]);
// The suffix of a suffix territory, or "" (none, or 7).
const wchar* ActLoginGetDomainSuffix(uint32_t suffixTerritory);
