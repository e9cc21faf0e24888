// A recording login dialog (ActDlgLoginProc) for the login frame's tests in
// ui_test: a plain frame that keeps the passwords of message 70. Linked
// before krz_ui, whose real dialog it replaces.
#pragma once

#include <string>
#include <vector>

extern std::vector<std::u16string> g_loginDialogPasswords;
