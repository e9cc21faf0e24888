#include "base/os/osutf.h"

namespace {

// Decodes one code point; invalid bytes stand for themselves (Latin-1) so that
// no text is lost.
uint32_t Decode(const unsigned char*& s) {
  unsigned c = *s;
  int extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
  if (c >= 0xF5) extra = 0;
  uint32_t cp = extra == 3 ? c & 7 : extra == 2 ? c & 15 : extra == 1 ? c & 31 : c;
  for (int i = 1; i <= extra; ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      ++s;
      return c;
    }
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) ||
      (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
    ++s;
    return c;
  }
  s += extra + 1;
  return cp;
}

}  // namespace

size_t OsUtf8ToUtf16(wchar* out, size_t capacity, const char* text) {
  size_t needed = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    uint32_t cp = Decode(s);
    wchar units[2];
    size_t n = 1;
    if (cp >= 0x10000) {
      units[0] = wchar(0xD800 + ((cp - 0x10000) >> 10));
      units[1] = wchar(0xDC00 + ((cp - 0x10000) & 0x3FF));
      n = 2;
    } else {
      units[0] = wchar(cp);
    }
    if (out && needed + n < capacity) {
      for (size_t i = 0; i < n; ++i) out[needed + i] = units[i];
    }
    needed += n;
  }
  if (out && capacity) out[needed < capacity ? needed : capacity - 1] = 0;
  if (out && needed >= capacity && capacity) {
    // Cut at the last whole unit that fitted; never leave half a pair.
    size_t end = capacity - 1;
    if (end && out[end - 1] >= 0xD800 && out[end - 1] < 0xDC00) out[end - 1] = 0;
  }
  return needed;
}

size_t OsUtf16ToUtf8(char* out, size_t capacity, const wchar* text) {
  size_t needed = 0;
  size_t written = 0;  // bytes stored; stops at the first sequence that does not fit
  bool full = false;
  for (const wchar* p = text; *p; ++p) {
    uint32_t cp = *p;
    if (cp >= 0xD800 && cp < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;  // a lone surrogate
    }
    char bytes[4];
    size_t n;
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
    if (out && !full && written + n < capacity) {
      for (size_t i = 0; i < n; ++i) out[written + i] = bytes[i];
      written += n;
    } else {
      full = true;
    }
    needed += n;
  }
  if (out && capacity) out[written] = 0;
  return needed;
}
