// The Keys page of the Options window (present only in a game): the player
// picks one of the bindable commands 128..297, sees the keys bound to it,
// presses a key in the capture box to bind it, removes bindings, restores the
// default table or undoes every change made since the page opened. Every
// change is stored at once (PrefSetKeys), which also hands the table to the
// frame system's key remapping.
//
// The key table has 117 entries indexed by engine key code 0..116: the
// command the key triggers, or the key's own code when it triggers none. Key
// 116 is reserved: it is never captured and no command is bound to it.
//
// One page at a time (a second one is fatal). Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Children by child code.
enum : int32_t {
  DLG_KEY_HEADER = 0,
  DLG_KEY_COMMANDS_LABEL = 1,
  DLG_KEY_COMMANDS = 2,     // scroll view over the selectable command list
  DLG_KEY_DESCRIPTION = 3,  // what the selected command does
  DLG_KEY_BOUND_LABEL = 4,
  DLG_KEY_BOUND = 5,        // the keys bound to the selected command
  DLG_KEY_CAPTURE_LABEL = 6,
  DLG_KEY_CAPTURE_INFO = 7,  // what the captured key does now
  DLG_KEY_CAPTURE = 8,       // the key capture box
  DLG_KEY_BIND = 9,
  DLG_KEY_REMOVE = 10,
  DLG_KEY_RESTORE = 11,
  DLG_KEY_UNDO = 12,
};

constexpr uint32_t DLG_KEY_COUNT = 117;     // entries of the key table
constexpr uint32_t DLG_KEY_RESERVED = 116;  // never captured, never bound

// The capture box's notification to its parent: value 1 is the captured key,
// or -1 when the capture was cleared.
constexpr uint32_t DLG_KEY_NOTIFY_CAPTURED = 12;

// The page: the Options window's page 3.
uintptr_t DlgKeyProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The key capture box, over UiCtlEditProc: takes no typing; a pressed key is
// shown by name and reported with DLG_KEY_NOTIFY_CAPTURED. Keys 9, 20 and 22
// move the focus on once the box shows a name; key 18 then clears it. While
// it has the focus it holds key 9 with priority and keys 32..43 with any
// modifiers, so that they reach it.
uintptr_t DlgKeyCaptureProc(const FrameMsgHeader* hdr, void* param, void* reply);
