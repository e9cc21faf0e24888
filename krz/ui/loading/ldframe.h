// The loading screen: child 0 of the "Game" frame while the player travels to
// a map. It covers the window with a picture of the destination (its region's
// picture, or a live picture of the new map taken from its mission camera),
// the map's name, a progress bar and a status line fed by the download
// tracker, and the game server's address once it is known. Class message 70
// (the world is ready) fades it out over 1.5 seconds. One exists at a time.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// The create parameter (the Game frame passes a pointer to it).
struct LdFrameCreateParam {
  uint32_t mapId;
  // Non-zero: a live picture of the map may be taken.
  uint32_t backgroundFlag;
  // Handed to DownloadTrackBegin.
  uint32_t trackingFlag;
};

// Class message of the loading frame: the world is ready, fade out.
constexpr uint32_t LD_MSG_FINISH = 70;

// The loading frame's procedure (create parameter: LdFrameCreateParam*).
uintptr_t LdFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
// Child 8, the bottom border strip; it ignores the mouse.
uintptr_t LdFrameBorderProc(const FrameMsgHeader* hdr, void* param, void* reply);
