// The message dialog's body for every message dialog of the UI: the product
// look of the engine's message dialog. It names DlgMsgProc as its base, so a
// frame made with this procedure alone is a whole message dialog, and answers
// the dialog's skin query (message 70) with {UiCtlBtnProc, UiCtlViewProc}:
// the buttons get the product's button skin and the text view its scroll
// bars. Frames that show a message dialog create it with this procedure and
// push the dialog frame class (UiCtlDlgProc) on top. It keeps no state.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t UiMsgDlgBodyProc(const FrameMsgHeader* hdr, void* param, void* reply);
