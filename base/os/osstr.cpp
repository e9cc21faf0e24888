// The OS text layer: UTF-16 to and from the OS's ANSI text (UTF-8), and the OS's
// own texts.
#include "base/os/osstr.h"

#include <cstring>

#include "base/os/osstrcodec.h"
#include "base/rtl/assert.h"

// Converts whole characters until the text ends or the next one does not fit, keeping room for the
// terminator. The result is below StrWideToAnsiLen(src) when the text was cut.
unsigned StrWideToAnsi(char* dst, const wchar* src, unsigned dstBytes) {
  ASSERTMSG(dstBytes != unsigned(-1), "destChars != (unsigned)-1");
  if (!dstBytes) return 0;
  ASSERTMSG(dst != nullptr, "dest != NULL");
  ASSERT(src);
  char* d = dst;
  char* last = dst + dstBytes - 1;  // room for the terminator
  while (*src) {
    if (*src < 0x80) {
      if (d == last) break;
      *d++ = char(*src++);
      continue;
    }
    // Decoded through a copy: src moves on only once the character is known to fit.
    const wchar* next = src;
    uint32_t cp = osstr::WideDecode(next);
    unsigned n = osstr::Utf8Bytes(cp);
    // A 4-byte buffer leaves 3 bytes, enough for one three-byte character; with a 3-byte buffer
    // the output stays empty.
    if (unsigned(last - d) < n) break;
    osstr::Utf8Encode(cp, d);
    d += n;
    src = next;
  }
  *d = 0;
  return unsigned(d - dst);
}

unsigned StrAnsiToWide(wchar* dst, const char* src, unsigned dstChars) {
  ASSERTMSG(dstChars != unsigned(-1), "destChars != (unsigned)-1");
  if (!dstChars) return 0;
  ASSERTMSG(dst != nullptr, "dest != NULL");
  ASSERT(src);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  wchar* d = dst;
  wchar* last = dst + dstChars - 1;
  while (*s) {
    if (*s < 0x80) {
      if (d == last) break;
      *d++ = *s++;
      continue;
    }
    const unsigned char* next = s;
    uint32_t cp = osstr::AnsiDecode(next);
    unsigned n = osstr::Utf16Units(cp);
    // A surrogate pair needs both units: with dstChars 2 only one is free, so the pair is left out
    // whole.
    if (unsigned(last - d) < n) break;
    osstr::Utf16Encode(cp, d);
    d += n;
    s = next;
  }
  *d = 0;
  return unsigned(d - dst);
}

// Decoding moves src on, so the loop ends at the terminator; a buffer needs one byte more than the
// result.
unsigned StrWideToAnsiLen(const wchar* src) {
  unsigned n = 0;
  while (*src) n += osstr::Utf8Bytes(osstr::WideDecode(src));
  return n;
}

unsigned StrAnsiToWideLen(const char* src) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  unsigned n = 0;
  while (*s) n += osstr::Utf16Units(osstr::AnsiDecode(s));
  return n;
}

unsigned OsGetCodePageClass() { return OS_CODE_PAGE_WESTERN; }

void OsFormatError(int error, unsigned chars, wchar* dst) {
  ASSERT(chars);
  ASSERT(dst);
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not be in buf.
  const char* text = strerror_r(error, buf, sizeof(buf));
  StrAnsiToWide(dst, text, chars);
  // Each line break character becomes one blank in place, so the length holds.
  for (wchar* p = dst; *p; ++p) {
    if (*p == '\r' || *p == '\n') *p = ' ';
  }
}
