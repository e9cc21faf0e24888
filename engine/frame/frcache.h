// The render cache: the draw order of the frame tree and the command list
// replayed against the graphics device each rendered frame. The order is
// rebuilt only when the tree, its layers or a visibility change; the list only
// when content models change.
#pragma once

#include "base/rtl/types.h"

struct IFrame;
struct HandleRec;

// A frame's node: its draw depth.
struct FrCacheNode {
  uint32_t depth = 0;
};

// Message 49 (draw callback of a 3D-view frame).
struct FrameMsgDraw {
  float viewport[4];  // fractions of the target: x0, y0, x1, y1
  float elapsed;
};

// Frame record hooks.
void FrCacheCreate(IFrame* frame);
void FrCacheOnState(IFrame* frame, uint32_t state, uint32_t changed);
void FrCacheDestroy(IFrame* frame);

// Rebuilds what is invalid and replays the command list on the current device.
void FrCacheDraw(float elapsed);
// Marks the draw order for re-sorting and the mouse hover for recomputation.
void FrCacheInvalidateOrder();
// Drops the command list (any content change).
void FrCacheReset();
// The frame's draw depth, after rebuilding an invalid order.
uint32_t FrCacheGetDepth(IFrame* frame);
// The draw order, back to front, and its length (asserts "count"). The array
// holds until a frame is created or destroyed or the order is invalidated:
// callers that deliver messages while walking it re-check what they read.
IFrame* const* FrCacheGetFrames(uint32_t* count);

// The interface visibility counter of FrameShowInterface: while it is
// negative, frames with state 0x4000 stay out of the draw order (their
// children do not). Setting it re-sorts the order when its sign changes.
int32_t FrCacheGetInterfaceCount();
void FrCacheSetInterfaceCount(int32_t count);

// Tests and benchmarks.
enum : uint32_t {
  FRCACHE_CMD_MODELS = 0,    // index, count: into the model list
  FRCACHE_CMD_CALLBACK = 1,  // index: into the frame list
  FRCACHE_CMD_CLIENT_VIEWPORT = 2,
  FRCACHE_CMD_FRAME_VIEWPORT = 3,
};
struct FrCacheCommand {
  uint32_t kind;
  uint32_t index;
  uint32_t count;
};
struct FrCacheStats {
  uint32_t orderBuilds;  // draw-order rebuilds
  uint32_t listBuilds;   // command-list builds
};
const FrCacheCommand* FrCacheGetCommandsForTest(uint32_t* count);
// The model list and frame list the commands index.
const HandleRec* const* FrCacheGetModelsForTest(uint32_t* count);
IFrame* const* FrCacheGetCommandFramesForTest(uint32_t* count);
FrCacheStats FrCacheGetStatsForTest();
