// The observed parties HUD (game view child 88).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t ObservedPartiesHud(const FrameMsgHeader* hdr, void* param, void* reply);
