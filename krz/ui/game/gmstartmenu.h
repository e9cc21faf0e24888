// The start menu bar "StartMenuBar" (game view child 110).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmStartMenuBarProc(const FrameMsgHeader* hdr, void* param, void* reply);
