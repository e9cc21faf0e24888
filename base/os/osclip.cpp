// The clipboard over the window layer's UTF-8 clipboard calls.
#include "base/os/osclip.h"

#include "base/os/exe/mem.h"
#include "base/os/osstr.h"
#include "base/rtl/assert.h"
#include "platform/window/window.h"

void OsClipboardGetText(unsigned maxChars, TArray<wchar>* text) {
  ASSERTMSG(maxChars, "maxChars");
  ASSERTMSG(text, "text");
  if (!maxChars || !text) return;
  ASSERTMSG(!text->Count(), "!text->Count()");
  unsigned n = 0;
  if (char* utf8 = WinGetClipboardText()) {
    unsigned need = StrAnsiToWideLen(utf8) + 1;
    unsigned room = need < maxChars ? need : maxChars;
    text->SetCount(room);
    // The conversion stops before a character that does not fit whole.
    n = StrAnsiToWide(text->Data(), utf8, room);
    MemFree(utf8);
  }
  text->SetCount(n + 1);
  text->Data()[n] = 0;
}

void OsClipboardSetText(const wchar* text) {
  ASSERTMSG(text, "text");
  if (!text) return;
  unsigned bytes = StrWideToAnsiLen(text) + 1;
  auto* utf8 = static_cast<char*>(ALLOC(bytes));
  StrWideToAnsi(utf8, text, bytes);
  WinSetClipboardText(utf8);
  MemFree(utf8);
}
