// Chat helpers shared by the chat log, the chat edit state and the windows.
#pragma once

#include "base/rtl/types.h"

// Copies the source's words up to the first word that begins with "(" or "["
// (a bracketed tag after a name), at most size - 1 characters in all, always
// terminated. Whitespace (tab to carriage return, and space) before a word is
// copied with it, except before the stopping word and at the start.
void ChatCopyNameOnly(wchar* dest, const wchar* source, unsigned destChars);
