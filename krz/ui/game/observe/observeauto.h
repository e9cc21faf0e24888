// The observer HUD window "ObserveAuto" (game view child 86).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t ObserveAuto(const FrameMsgHeader* hdr, void* param, void* reply);
