// The compass (game view child 13).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t Compass(const FrameMsgHeader* hdr, void* param, void* reply);
