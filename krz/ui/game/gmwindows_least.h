// Shared helpers of the least forms of the in-game windows (the *_least.cpp
// files of krz_ui_game_windows_least), until each window's own issue replaces
// its least form. Delete with the last of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame/frame.h"

// When set (by a test), the least forms of the windows' contexts append the
// name of each call, so that a test sees the order of creation and release.
extern std::vector<std::string>* g_gmWindowsLeastCalls;
void GmWindowsLeastRecord(const char* name);

// An empty frame: measures (0, 0) and passes every other message on.
uintptr_t GmWindowsLeastFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
