// The start-up conversions, on the same character rules as the OS text layer
// (osstrcodec.h): UTF-8 with pairs combined, a lone surrogate U+FFFD, a byte
// that is not UTF-8 its Windows-1252 character.
#include "base/os/osutf.h"

#include "base/os/osstrcodec.h"

size_t OsUtf8ToUtf16(wchar* out, size_t capacity, const char* text) {
  size_t needed = 0;
  bool full = false;  // stops at the first character that does not fit
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    wchar units[2];
    size_t n = osstr::Utf16Encode(osstr::AnsiDecode(s), units);
    if (out && !full && needed + n < capacity) {
      for (size_t i = 0; i < n; ++i) out[needed + i] = units[i];
    } else if (!full) {
      full = true;
      if (out && capacity) out[needed] = 0;
    }
    needed += n;
  }
  if (out && capacity && !full) out[needed] = 0;
  return needed;
}

size_t OsUtf16ToUtf8(char* out, size_t capacity, const wchar* text) {
  size_t needed = 0;
  bool full = false;
  for (const wchar* p = text; *p;) {
    char bytes[4];
    size_t n = osstr::Utf8Encode(osstr::WideDecode(p), bytes);
    if (out && !full && needed + n < capacity) {
      for (size_t i = 0; i < n; ++i) out[needed + i] = bytes[i];
    } else if (!full) {
      full = true;
      if (out && capacity) out[needed] = 0;
    }
    needed += n;
  }
  if (out && capacity && !full) out[needed] = 0;
  return needed;
}
