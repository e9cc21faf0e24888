// The bullet: a 10 x 10 image control showing the on or off bullet of the
// UI's lists. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr uint32_t UI_CTL_ART_BULLET = 108147;  // 32 x 16: two 13 x 13 images

enum : uint32_t {
  UI_CTL_BULLET_MSG_SET_ON = 74,  // value: 1 on (image 0), 0 off (image 1)
};
constexpr float UI_CTL_BULLET_SIDE = 10;

// Over CtlImageListProc.
uintptr_t UiCtlBulletProc(const FrameMsgHeader* hdr, void* param, void* reply);

inline void UiCtlBulletSetOn(FrameId bullet, bool on) {
  FrameSendMessage(bullet, UI_CTL_BULLET_MSG_SET_ON, reinterpret_cast<void*>(uintptr_t(on)),
                   nullptr);
}
