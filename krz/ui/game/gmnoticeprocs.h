// The frames the game notices put on screen beyond the floating windows: the
// screen overlay (child 9), the entries of the "NotifyText", "NpcDialogue1",
// "NpcDialogue2" and "Hint" queues, and the unlock blurb of the "UnlockBlurb"
// queue. Each window's own issue replaces its least form
// (gmnoticeprocs_least.cpp in krz_ui_game_windows_least).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The overlay: create parameter {colour, 1} (GmOverlayCreate*).
struct GmOverlayCreate {
  uint32_t color;
  uint32_t one;
};
uintptr_t GmOverlayProc(const FrameMsgHeader* hdr, void* param, void* reply);
// A notification of notice 0x100000A0 (create parameter: its MissionNoticeText*).
uintptr_t GmNotifyTextProc(const FrameMsgHeader* hdr, void* param, void* reply);
// An NPC dialogue line of notice 0x1000000C (create parameter: its CharNotice0C*).
uintptr_t GmAgentDialogueProc(const FrameMsgHeader* hdr, void* param, void* reply);
// A hint of notice 0x100000DF (create parameter: its CharNoticeHint*).
uintptr_t GmHintProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The unlock blurb: create parameter GmUnlockBlurbCreate* (kind 0 an account
// flag, 1 a competitive unlock, 2 a map extra, 3 a skill; the notice's record).
struct GmUnlockBlurbCreate {
  uint32_t kind;
  const void* record;
};
uintptr_t GmUnlockBlurbProc(const FrameMsgHeader* hdr, void* param, void* reply);
