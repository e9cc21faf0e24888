// Chat helpers: the name of a "Name [TAG]" text.
#include "krz/chat/ctapi.h"

#include "base/rtl/assert.h"

namespace {

bool IsSpace(wchar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

void ChatCopyNameOnly(wchar* dest, const wchar* source, unsigned destChars) {
  ASSERTMSG(dest, "dest");
  ASSERTMSG(source, "source");
  ASSERTMSG(destChars, "destChars");
  unsigned used = 0;
  const unsigned room = destChars - 1;
  const wchar* s = source;
  for (;;) {
    const wchar* gap = s;
    while (IsSpace(*s)) ++s;
    if (!*s || *s == u'(' || *s == u'[') break;
    // The word goes with the whitespace before it (leading whitespace too).
    for (const wchar* from = gap; from < s && used < room; ++from) dest[used++] = *from;
    while (*s && !IsSpace(*s)) {
      if (used < room) dest[used++] = *s;
      ++s;
    }
  }
  dest[used] = 0;
}
