// Which characters chat text may carry in each territory.
#pragma once

#include "base/rtl/types.h"
#include "net/gamelib/gmresult.h"

// Failure flags.
constexpr unsigned GM_CHAT_FAILURE_TOO_LONG = 0x01;     // no terminator within the destination
constexpr unsigned GM_CHAT_FAILURE_CONTROL = 0x02;      // control character, or in no block
constexpr unsigned GM_CHAT_FAILURE_NOT_ALLOWED = 0x08;  // not allowed in the territory

// Copies src into dst (maxDstChars characters including the terminator; always
// terminated), writing "#" for each rejected character, and reports the
// failures in *outFailureFlags. allowAll lifts the territory's limits (control
// characters stay rejected). Returns GM_RESULT_CHAT_REJECTED when any failure
// flag is set, else GM_RESULT_OK. Any thread.
int GmChatTextValidate(wchar* dst, const wchar* src, unsigned maxDstChars, unsigned territory,
                       bool allowAll, unsigned* outFailureFlags);
