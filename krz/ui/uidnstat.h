// The network and download indicator "DnStat" and the clock "StClock".
//
// DnStat shows a 16 x 16 latency icon with a tool tip (frame rate, latency,
// pending map connection, downloaded amount) and a download icon while content
// downloads. The clock is one text line with the local or the server time, as
// value preference 40 says.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Whether background downloading is to be tracked by the indicator (1 at
// start). The root and "Game" frames set it; clearing it while the indicator
// tracks downloads stops the tracking at once.
void UiSetBackgroundDownloadFlag(uint32_t flag);
uint32_t UiGetBackgroundDownloadFlag();

// The download indicator's frame procedure (also declared in uishell.h).
uintptr_t UiDnStatProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The clock's frame procedure, and the outer procedure that answers the
// preference-changed notice before passing everything on to it.
uintptr_t UiClockProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t UiClockOuterProc(const FrameMsgHeader* hdr, void* param, void* reply);
