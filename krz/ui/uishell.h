// The shell's frames and their start: the root frame, the "Game" frame under
// it, the download indicator and the frame that prepares a character's
// creation.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The frame "Root", child code 0 of the screen; UiStart creates it.
uintptr_t UiRootFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The frame "Game", child code 2 of the root.
uintptr_t UiGameFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The download indicator.
uintptr_t UiDnStatProc(const FrameMsgHeader* hdr, void* param, void* reply);
// The frame that prepares a character's creation.
uintptr_t UiCharCreatePrepareFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The child codes and message of the shell's frames.
constexpr int32_t UI_ROOT_CHILD_GAME = 2;
constexpr int32_t UI_GAME_CHILD_PREGAME = 5;
// The global per-frame message the root registers for its frame pump.
constexpr uint32_t UI_MSG_FRAME_PUMP = 60;
