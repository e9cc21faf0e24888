// The lights' calls from the graphics device. The least forms live in grlight.cpp
// until the lights land.
#pragma once

#include <cstdint>

class CGrLightZone;
struct CGrBounds;

// After every flush of the device queues: every light is sent again on its next
// gather.
void GrLightResetSlots();
// Once per frame: the frame's light count into the performance counters.
void GrLightUpdateStats();

// Assigns the lights of the zones (the extra zone first, then the model's zone or
// the current one) that touch the bounds to light slots of the draw batch: their
// bits go into *mask (cleared first) and *used; a slot whose light changed is
// sent with command 29. 0 when the batch's 32 slots ran out, else 1.
uint32_t GrLightGather(uint32_t deviceId, CGrLightZone* modelZone, CGrLightZone* extraZone,
                       const CGrBounds& bounds, uint32_t includeOmni, uint32_t* mask,
                       uint32_t* used);
// The light word of every draw batch header.
uint32_t GrLightGetBatchWord();

// Tests only: scripts GrLightGather (null: back to the least form, which assigns
// no light and answers 1).
using GrLightGatherProc = uint32_t (*)(void* context, uint32_t deviceId, const CGrBounds& bounds,
                                       uint32_t* mask, uint32_t* used);
void GrLightSetGatherForTest(GrLightGatherProc proc, void* context);
