// Input-method support: the hooks the input queue calls. Until the input-method
// part is built they consume nothing, translate nothing and take messages
// straight from the window layer.
#pragma once
#include "base/os/osinput.h"

// Offered every window message before it is queued; true: consumed.
bool ImeFilter(const OsQueuedInput* record);
// The input-method messages and the private messages 0x8002, 0x8004..0x800A;
// false: nothing for the engine.
bool ImeTranslate(OsQueuedInput* record, OsMsg* osMsg);
bool ImeTranslatePrivate(OsQueuedInput* record, OsMsg* osMsg);
// The message loop's take step (eaten: the hot-key check swallowed it) and its
// peek without removing.
bool ImeGetMessage(WinMsg* msg, bool* eaten);
bool ImePeekMessage(WinMsg* msg);
void ImeOnSetFocus(HWindow window);
void ImeOnKillFocus(HWindow window);
void ImeCandidatePageDown();
void ImeCandidatePageUp();
void ImeSetText(const wchar* text, unsigned count);
void ImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
void ImeSetSelection(unsigned cursor, unsigned start, unsigned end);
