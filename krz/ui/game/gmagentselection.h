// The target window "Target" (game view child 111).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmAgentSelectionProc(const FrameMsgHeader* hdr, void* param, void* reply);
