// The level progress bar "LevelProgress" (game view child 79).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmLevelProgressProc(const FrameMsgHeader* hdr, void* param, void* reply);
