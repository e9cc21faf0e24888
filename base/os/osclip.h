// The clipboard's Unicode text, for the edit controls' copy and paste. Text
// passes as it is: line ends come as the other program wrote them (LF alone
// from Linux programs).
#pragma once
#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Fills the empty array with at most maxChars - 1 characters of the
// clipboard's text and a terminating zero (only the zero when there is no
// text). A surrogate pair is never cut. maxChars 0, a null or non-empty array
// fail assertions.
void OsClipboardGetText(unsigned maxChars, TArray<wchar>* text);
// Replaces the clipboard's contents with a zero-terminated text (a null text
// fails an assertion); nothing happens when the clipboard cannot be opened.
void OsClipboardSetText(const wchar* text);
