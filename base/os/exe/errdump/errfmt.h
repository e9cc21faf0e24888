// The crash report's own bounded formatter. It never allocates and touches no
// locale or lock, so it is usable from a signal handler.
#pragma once

#include <cstdarg>

#include "base/os/osstrcodec.h"
#include "base/rtl/types.h"

// printf-style formatting into `buffer` of `size` bytes (always terminated when
// size > 0; the result is cut to fit). "%s" takes a narrow string, "%S" a wide
// (UTF-16) one, converted to UTF-8; "%p" gives 16 upper-case hex digits without
// a prefix. Supports the flags "-+ #0", width and precision (also "*"), the
// length modifiers of the string library's formatter (hh h; l and I32: 32 bits;
// ll q j I64: 64 bits; z t I: pointer size), and the conversions d i u x X o c
// s S p %.
// Returns the number of bytes stored, without the terminator.
size_t ErrFormatV(char* buffer, size_t size, const char* format, va_list args);
size_t ErrFormat(char* buffer, size_t size, const char* format, ...);

// Encodes one UTF-16 text as UTF-8 with the OS text layer's rules (a surrogate
// pair is one character, a lone surrogate becomes U+FFFD), calling `put` for
// each byte; stops early when `put` returns false.
template <typename Put>
void ErrForEachUtf8Byte(const wchar* text, Put&& put) {
  for (const wchar* p = text; *p;) {
    char bytes[4];
    unsigned n = osstr::Utf8Encode(osstr::WideDecode(p), bytes);
    for (unsigned i = 0; i < n; ++i)
      if (!put(bytes[i])) return;
  }
}
