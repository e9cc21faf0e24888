// Tool tips: a frame may carry the description of a tip frame, made by the
// application's procedure when the mouse comes over the frame and destroyed
// when it leaves. One tip is active at a time; the tip frame is a popup child
// of the root with child code -1, placed beside its owner and never hit by
// the mouse. Interactive thread only.
#pragma once

#include "base/rtl/math.h"
#include "engine/frame/frame.h"

struct IFrame;
struct FrTipRecord;

// The frame's tip part: its record, or none.
struct FrTipRef {
  FrTipRecord* record = nullptr;
};

// Placement flags of the owner's point and of the tip's point put on it:
// 0x2 left, 0x4 right, else the centre; 0x1 bottom, 0x8 top, else the middle.
enum : uint32_t {
  FRAME_TIP_BOTTOM = 0x1,
  FRAME_TIP_LEFT = 0x2,
  FRAME_TIP_RIGHT = 0x4,
  FRAME_TIP_TOP = 0x8,
  FRAME_TIP_OWNER_DEFAULT = FRAME_TIP_RIGHT | FRAME_TIP_TOP,
  FRAME_TIP_TIP_DEFAULT = FRAME_TIP_LEFT | FRAME_TIP_BOTTOM,
};

// Stores the frame's tip: the tip frame's styles (popup is added), procedure
// and create parameter. With createBytes the parameter's data is copied, so
// the caller's buffer may go at once. An active tip is made again.
void FrameSetTip(FrameId frameId, uint32_t styles, FrameProc frameProc, const void* createParam,
                 uint32_t createBytes);
// Where the tip stands: the owner's point, the tip's point put on it, and an
// offset added. An active tip is made again.
void FrameSetTipPlacement(FrameId frameId, uint32_t ownerFlags, uint32_t tipFlags,
                          const Vec2& offset);
// Forgets the tip (the placement stays); an active tip frame is destroyed.
void FrameClearTip(FrameId frameId);

// The mouse part: the frame now under the mouse (or none).
void FrTipTrack(IFrame* frame);
// Whether the frame is the tip frame.
bool FrTipIsTipFrame(IFrame* frame);
// Teardown of the frame's tip part.
void FrTipDestroy(IFrame* frame);
