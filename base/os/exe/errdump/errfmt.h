// The crash report's own bounded formatter. It never allocates and touches no
// locale or lock, so it is usable from a signal handler.
#pragma once

#include <cstdarg>

#include "base/rtl/types.h"

// printf-style formatting into `buffer` of `size` bytes (always terminated when
// size > 0; the result is cut to fit). "%s" takes a narrow string, "%S" a wide
// (UTF-16) one, converted to UTF-8; "%p" gives 16 upper-case hex digits without
// a prefix. Supports the flags "-+ #0", width and precision (also "*"), the
// length modifiers hh h l ll z j t, and the conversions d i u x X o c s S p %.
// Returns the number of bytes stored, without the terminator.
size_t ErrFormatV(char* buffer, size_t size, const char* format, va_list args);
size_t ErrFormat(char* buffer, size_t size, const char* format, ...);

// Encodes one UTF-16 text as UTF-8 (a lone surrogate becomes U+FFFD), calling
// `put` for each byte; stops early when `put` returns false.
template <typename Put>
void ErrForEachUtf8Byte(const wchar* text, Put&& put) {
  for (const wchar* p = text; *p; ++p) {
    uint32_t cp = *p;
    if (cp >= 0xD800 && cp < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
      ++p;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    char bytes[4];
    int n;
    if (cp < 0x80) {
      bytes[0] = char(cp);
      n = 1;
    } else if (cp < 0x800) {
      bytes[0] = char(0xC0 | (cp >> 6));
      bytes[1] = char(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      bytes[0] = char(0xE0 | (cp >> 12));
      bytes[1] = char(0x80 | ((cp >> 6) & 0x3F));
      bytes[2] = char(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      bytes[0] = char(0xF0 | (cp >> 18));
      bytes[1] = char(0x80 | ((cp >> 12) & 0x3F));
      bytes[2] = char(0x80 | ((cp >> 6) & 0x3F));
      bytes[3] = char(0x80 | (cp & 0x3F));
      n = 4;
    }
    for (int i = 0; i < n; ++i)
      if (!put(bytes[i])) return;
  }
}
