// Two text skins over CtlTextProc: the UI's plain text (UiCtlTextProc) and
// the shy text (UiCtlShyTextProc), a text that fades while the pointer is
// over a watched sibling frame, so as not to cover what the player points at.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

enum : uint32_t {
  UI_CTL_SHYTEXT_MSG_WATCH = 78,  // value: the watched sibling's child code (-1 none)
};
// The fades: out while the pointer is over the watched sibling, back when it
// leaves.
constexpr float UI_CTL_SHYTEXT_FADED = 0.2f;
constexpr float UI_CTL_SHYTEXT_FADE_OUT_SECONDS = 0.2f;
constexpr float UI_CTL_SHYTEXT_FADE_IN_SECONDS = 0.6f;

// The plain text: text style 8 on create; with CTLTEXT_STYLE_VCENTER (0x20000)
// top and bottom insets of half the font height, else none.
uintptr_t UiCtlTextProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The shy text over CtlTextProc; it watches no sibling until told to.
uintptr_t UiCtlShyTextProc(const FrameMsgHeader* hdr, void* param, void* reply);

inline void UiCtlShyTextWatch(FrameId text, int32_t siblingCode) {
  FrameSendMessage(text, UI_CTL_SHYTEXT_MSG_WATCH,
                   reinterpret_cast<void*>(uintptr_t(intptr_t(siblingCode))), nullptr);
}
