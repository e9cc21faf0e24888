// The group header: an expand button and a clickable name heading a group of
// a list that the player opens and closes. Its parent hears 6 (value 1
// opened, 0 closed) and 7 (value the decoded name's key). Interactive thread
// only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Frame styles.
enum : uint32_t {
  UI_CTL_GROUPHEADER_STYLE_FIXED = 0x1000,     // no expand button, the name disabled
  UI_CTL_GROUPHEADER_STYLE_NAME_MUTE = 0x2000,  // the name takes no mouse
};
// Children.
enum : int32_t {
  UI_CTL_GROUPHEADER_CHILD_EXPAND = 0,  // "CheckOpen", UiCtlBtnExpandProc
  UI_CTL_GROUPHEADER_CHILD_NAME = 1,    // "TxtName", CtlTextBtnProc
};
enum : uint32_t {
  UI_CTL_GROUPHEADER_MSG_IS_OPEN = 70,   // uint32_t* out
  UI_CTL_GROUPHEADER_MSG_GET_NAME = 71,  // TArray<wchar>* out, the decoded name with its 0
  UI_CTL_GROUPHEADER_MSG_SET_OPEN = 72,  // value
  UI_CTL_GROUPHEADER_MSG_SET_NAME = 73,  // const wchar* coded name
};
enum : uint32_t {
  UI_CTL_GROUPHEADER_NOTIFY_TOGGLED = 6,
  UI_CTL_GROUPHEADER_NOTIFY_DECODED = 7,
};
constexpr uint32_t UI_CTL_GROUPHEADER_NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t UI_CTL_GROUPHEADER_LINK_COLOR = 0xFFFFF5DF;

// The frame procedure; the create parameter is the coded name (or 0).
uintptr_t UiCtlGroupHeaderProc(const FrameMsgHeader* hdr, void* param, void* reply);

inline bool UiCtlGroupHeaderIsOpen(FrameId header) {
  uint32_t open = 0;
  FrameSendMessage(header, UI_CTL_GROUPHEADER_MSG_IS_OPEN, &open, nullptr);
  return open != 0;
}
inline void UiCtlGroupHeaderSetOpen(FrameId header, bool open) {
  FrameSendMessage(header, UI_CTL_GROUPHEADER_MSG_SET_OPEN,
                   reinterpret_cast<void*>(uintptr_t(open)), nullptr);
}
