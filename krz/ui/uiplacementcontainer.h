// The placement container: a transparent frame that fills the space its parent
// offers and places each child at its natural size against the edge nearest to
// where the container sits in its parent (centred on an axis where the centre is
// nearer). It takes no mouse input.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Message 70's parameter (and the frame queue's message 75's).
struct UiPlacementItemCreate {
  uint32_t styles;  // 0x300 is added
  int32_t childCode;
  FrameProc proc;
  uintptr_t createParam;
};

// Class messages.
enum : uint32_t {
  UI_PLACEMENT_MSG_ADD = 70,     // const UiPlacementItemCreate*; reply FrameId
  UI_PLACEMENT_MSG_REMOVE = 71,  // value: child code (the child must exist)
  UI_PLACEMENT_MSG_GET = 72,     // value: child code; reply FrameId (the child must exist)
};

// Create parameter: the first anchor flags (2 left, 8 right, 4 bottom, 0x10
// top; 0 centred on both axes).
uintptr_t UiPlacementContainerProc(const FrameMsgHeader* hdr, void* param, void* reply);

FrameId UiPlacementContainerAddItem(FrameId container, uint32_t styles, int32_t childCode,
                                    FrameProc proc, uintptr_t createParam);
FrameId UiPlacementContainerGetItem(FrameId container, int32_t childCode);
