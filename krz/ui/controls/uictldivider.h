// The divider: a thin line between two parts of a window. It is the
// separator (uictldropmenu.h) under the name the windows use, with the same
// styles: UI_CTL_SEPARATOR_VERTICAL for an upright line, UI_CTL_SEPARATOR_BORDER
// and UI_CTL_SEPARATOR_ALT for the other arts. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "krz/ui/controls/uictldropmenu.h"

uintptr_t UiCtlDividerProc(const FrameMsgHeader* hdr, void* param, void* reply);
