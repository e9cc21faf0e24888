// The message dialog's body for every message dialog of the UI: the product
// look of the engine's message dialog (DlgMsgProc is its base). Frames that
// show a message dialog create it with this procedure and push the dialog
// frame class (UiCtlDlgProc) on top.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t UiMsgDlgBodyProc(const FrameMsgHeader* hdr, void* param, void* reply);
