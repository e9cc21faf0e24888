// The text tool-tip class: a tip frame whose create parameter is a coded
// text (FrameSetTip copies it).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t UiTipTextProc(const FrameMsgHeader* hdr, void* param, void* reply);
