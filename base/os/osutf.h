// Minimal conversions between the OS's UTF-8 text and the system's UTF-16, for the
// process frame's own start-up use (command line, data folder). They never
// allocate. Return the number of units the full conversion needs (without the
// terminator); the output is always terminated when capacity > 0. The character
// rules are those of the OS text layer (osstr.h).
#pragma once

#include "base/rtl/types.h"

size_t OsUtf8ToUtf16(wchar* out, size_t capacity, const char* text);
size_t OsUtf16ToUtf8(char* out, size_t capacity, const wchar* text);
