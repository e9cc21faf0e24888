// The SDL bridge of the input-method system: SDL's text-editing and text-input
// events become the classic input-method messages (WM_IME_STARTCOMPOSITION,
// WM_IME_COMPOSITION, WM_IME_ENDCOMPOSITION) of windows that have the program's
// own input context, and plain WM_CHAR for every other window. The program's
// input-method support reads the composition back through IImeSystem; each
// WM_IME_COMPOSITION carries a sequence number in wParam that pairs it with the
// answer the bridge kept for it. A window associated with no context (input
// methods disabled) stops SDL's text input, so no key reaches an input method
// and the window layer makes characters from key presses; associating any
// context starts it again. Owner thread of SDL video only.
//
// SDL gives no candidate lists, reading strings, input-method state, or key
// events for keys the input method takes; candidate paging and selection do
// nothing. The layout is the user's locale (its language in both halves).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/ime/imesys.h"

IImeSystem* ImeSdlSystem();
// One SDL text-editing event (start and length in code points).
void ImeSdlEditing(HWindow window, const char* utf8, int32_t start, int32_t length);
// One SDL text-input event: joined with the ones that follow it directly.
void ImeSdlText(HWindow window, const char* utf8);
// Another event (or the pump's end) follows: joined text is handed on; an
// empty editing event with no text after it ends the composition (endOfRun).
void ImeSdlFlush(bool endOfRun);
// A key press: a repeated commit of a completed composition is no longer
// expected.
void ImeSdlKeyDown();
// The layout handle of a locale name ("ja_JP.UTF-8" ...).
uint32_t ImeSdlLayoutOfLocale(const char* locale);
// The window is being destroyed (the SDL back end, after its WM_DESTROY): its
// context association goes, and so do a composition or joined text of it.
void ImeSdlForgetWindow(HWindow window);
// The windows the bridge keeps a context association for.
size_t ImeSdlKnownWindows();
