// Message boxes over the window layer. Without a desktop (no display, the
// software desktop of tests) a box is logged at severity 1 with its caption and
// text, and its default button is the answer.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "platform/window/window.h"

// Style bits of OsMessageBox.
constexpr uint32_t OS_MB_OK = 0x0;            // one OK button
constexpr uint32_t OS_MB_OK_CANCEL = 0x1;     // OK (default) and Cancel
constexpr uint32_t OS_MB_YES_NO = 0x4;        // Yes (default) and No
constexpr uint32_t OS_MB_BUTTONS = 0xF;
constexpr uint32_t OS_MB_ICON_ERROR = 0x10;
constexpr uint32_t OS_MB_ICON_WARNING = 0x30;
constexpr uint32_t OS_MB_ICON_INFORMATION = 0x40;
constexpr uint32_t OS_MB_ICONS = 0xF0;
constexpr uint32_t OS_MB_SYSTEM_MODAL = 0x1000;
constexpr uint32_t OS_MB_TASK_MODAL = 0x2000;

// Answers.
constexpr int OS_ID_OK = 1;
constexpr int OS_ID_CANCEL = 2;
constexpr int OS_ID_YES = 6;
constexpr int OS_ID_NO = 7;

// Shows the box (owner may be null) and returns the button chosen.
int OsMessageBox(HWindow owner, const wchar* text, const wchar* caption, uint32_t style);

// The same with the caller's buttons (UTF-8 texts) and its Enter and Escape
// answers; the icon comes from style.
int OsMessageBoxButtons(HWindow owner, const wchar* text, const wchar* caption, uint32_t style,
                        const WinBoxButton* buttons, unsigned count, int defaultId,
                        int escapeId);

// Test hook: sees every box before it shows. A hook returning >= 0 answers
// the box itself (nothing shows); -1 lets it go on. Null removes the hook.
using OsMessageBoxHook = int (*)(void* context, HWindow owner, const wchar* text,
                                 const wchar* caption, uint32_t style);
void OsMessageBoxSetTestHook(OsMessageBoxHook hook, void* context);
