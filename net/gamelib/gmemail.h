// The shape of an e-mail account name.
#pragma once

#include "base/rtl/types.h"
#include "net/gamelib/gmresult.h"

enum : unsigned {
  GM_EMAIL_FLAG_NO_DOMAIN_DOT = 0x02,  // "name@host" suffices (no "." after the "@")
  GM_EMAIL_FLAG_DOMAIN_LOGIN = 0x04,   // also ";" and "\"; "\" stands for "@"
};

// Whether ch may appear in an address: + - . 0-9 @ _ a-z, and with
// GM_EMAIL_FLAG_DOMAIN_LOGIN also ; and the backslash.
bool ValidateEmailChar(wchar ch, unsigned flags);
inline bool GmEmailValidateChar(wchar ch, unsigned flags) { return ValidateEmailChar(ch, flags); }

// Copies src folded to lower case into dst (dstChars characters including the
// terminator; always terminated), writing "#" for each rejected character.
// Returns GM_RESULT_OK, GM_RESULT_INCOMPLETE (no "@", nothing before it, or no
// "." after it), GM_RESULT_INVALID_CHAR or GM_RESULT_TOO_LONG.
int GmEmailValidate(wchar* dst, const wchar* src, unsigned dstChars, unsigned flags);
