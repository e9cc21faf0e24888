#include "krz/ui/game/agenttext/atmonolog.h"

#include "base/rtl/assert.h"
#include "krz/chat/ctfilter.h"

namespace {

// The first index of c in text[from, length), or length.
uint32_t Find(const wchar* text, uint32_t from, uint32_t length, wchar c) {
  while (from < length && text[from] != c) ++from;
  return from;
}

// Moves text[from, length) to out and returns the new end.
uint32_t CopyRest(wchar* text, uint32_t out, uint32_t from, uint32_t length) {
  while (from < length) text[out++] = text[from++];
  return out;
}

// Template links [name;code] keep [name]; the first "[" of another form ends
// the scan and the rest stays as it is.
uint32_t StripLinks(wchar* text, uint32_t length) {
  uint32_t out = 0, read = 0;
  for (;;) {
    const uint32_t open = Find(text, read, length, u'[');
    out = CopyRest(text, out, read, open);
    if (open == length) return out;
    const uint32_t semi = Find(text, open + 1, length, u';');
    if (semi == length || semi == open + 1) return CopyRest(text, out, open, length);
    const uint32_t close = Find(text, semi + 1, length, u']');
    if (close == length || close == semi + 1) return CopyRest(text, out, open, length);
    out = CopyRest(text, out, open, semi);
    read = close;  // the "]" stays
    text[out++] = text[read++];
  }
}

// Every "<p>" goes; the first "<" that does not begin one ends the scan.
uint32_t StripParagraphs(wchar* text, uint32_t length) {
  uint32_t out = 0, read = 0;
  for (;;) {
    const uint32_t open = Find(text, read, length, u'<');
    out = CopyRest(text, out, read, open);
    if (open == length) return out;
    if (open + 2 < length && text[open + 1] == u'p' && text[open + 2] == u'>') {
      read = open + 3;
      continue;
    }
    return CopyRest(text, out, open, length);
  }
}

uint32_t Length(const wchar* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

uint32_t AtMonologCleanText(wchar* text, uint32_t length, uint32_t level, bool shorten) {
  uint32_t count = StripLinks(text, length);
  ASSERTMSG(length >= count, "text->Count() >= newText.Count()");
  const uint32_t linked = count;
  count = StripParagraphs(text, count);
  ASSERTMSG(linked >= count, "text->Count() >= newText.Count()");
  text[count] = 0;
  // The filter keeps the length or empties a suppressed text; a 0 inside the
  // text (it may come from the server) ends it here.
  ChatFilterApply(text, level);
  const uint32_t filtered = Length(text);
  ASSERTMSG(count >= filtered, "text->Count() >= newText.Count()");
  count = filtered;
  if (shorten && count > AT_MONOLOG_SHORT_LIMIT) {
    count = AT_MONOLOG_SHORT_KEEP;
    for (int i = 0; i < 3; ++i) text[count++] = u'.';
    text[count] = 0;
  }
  return count;
}

float AtMonologTailPosition(float anchorX, float originX, float avoidWidth, float bubbleWidth) {
  float t = anchorX - originX;
  if (t > avoidWidth) t = avoidWidth;
  if (t < 0) t = 0;
  t -= 4;
  if (t > bubbleWidth - 12) t = bubbleWidth - 12;
  if (t < 4) t = 4;
  return t;
}
