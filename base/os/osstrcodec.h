// One-character steps of the conversion between the system's UTF-16 text and the
// OS's "ANSI" text. On Linux the ANSI code page is the locale's character set,
// UTF-8, so these are the standard UTF-8 rules with two choices that keep every
// text intact:
//  - encoding combines surrogate pairs into one 4-byte sequence; a lone surrogate
//    becomes U+FFFD;
//  - decoding turns a byte that starts no valid UTF-8 sequence into its
//    Windows-1252 character (the five bytes 1252 leaves undefined become U+0081,
//    U+008D, U+008F, U+0090 and U+009D), so no byte of a foreign text is lost.
// Header-only: the string formatter (base/rtl) and the OS text layer share it.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

namespace osstr {

// Windows-1252 characters of the bytes 0x80..0x9F.
inline constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The Windows-1252 character of one byte.
inline uint32_t Cp1252Char(unsigned char c) {
  return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c;
}

// Decodes the character at s (a non-zero byte) and advances s past it. Never
// reads beyond a terminating zero byte.
inline uint32_t AnsiDecode(const unsigned char*& s) {
  unsigned c = s[0];
  if (c < 0x80) {
    ++s;
    return c;
  }
  unsigned c1 = s[1];
  if (c >= 0xC2 && c <= 0xDF) {
    if ((c1 & 0xC0) == 0x80) {
      s += 2;
      return ((c & 0x1F) << 6) | (c1 & 0x3F);
    }
  } else if (c >= 0xE0 && c <= 0xEF) {
    // E0 needs A0..BF (no over-long forms), ED needs 80..9F (no surrogates).
    unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = c == 0xED ? 0x9F : 0xBF;
    if (c1 >= lo && c1 <= hi && (s[2] & 0xC0) == 0x80) {
      uint32_t cp = ((c & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (s[2] & 0x3F);
      s += 3;
      return cp;
    }
  } else if (c >= 0xF0 && c <= 0xF4) {
    unsigned lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
    if (c1 >= lo && c1 <= hi && (s[2] & 0xC0) == 0x80 && (s[3] & 0xC0) == 0x80) {
      uint32_t cp = ((c & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((s[2] & 0x3F) << 6) |
                    (s[3] & 0x3F);
      s += 4;
      return cp;
    }
  }
  ++s;
  return Cp1252Char(static_cast<unsigned char>(c));
}

// UTF-16 units of a code point (1 or 2) written to out.
inline unsigned Utf16Encode(uint32_t cp, wchar* out) {
  if (cp < 0x10000) {
    out[0] = wchar(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = wchar(0xD800 + (cp >> 10));
  out[1] = wchar(0xDC00 + (cp & 0x3FF));
  return 2;
}

inline unsigned Utf16Units(uint32_t cp) { return cp < 0x10000 ? 1 : 2; }

// Decodes the character at s (a non-zero unit) and advances s past it: a
// surrogate pair gives one code point, a lone surrogate U+FFFD.
inline uint32_t WideDecode(const wchar*& s) {
  uint32_t c = *s++;
  if (c < 0xD800 || c >= 0xE000) return c;
  if (c < 0xDC00 && *s >= 0xDC00 && *s < 0xE000) {
    uint32_t low = *s++;
    return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
  }
  return 0xFFFD;
}

// UTF-8 bytes of a code point (1 to 4) written to out.
inline unsigned Utf8Encode(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

inline unsigned Utf8Bytes(uint32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

}  // namespace osstr
