// The cinematic bars frame (game view child 1).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmCinematicEffectsProc(const FrameMsgHeader* hdr, void* param, void* reply);
