// The lights' calls from the graphics device. The least forms live in grlight.cpp
// until the lights land.
#pragma once

// After every flush of the device queues: every light is sent again on its next
// gather.
void GrLightResetSlots();
// Once per frame: the frame's light count into the performance counters.
void GrLightUpdateStats();
