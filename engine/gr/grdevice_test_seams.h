// Test seams of the graphics device (tests only).
#pragma once

// Called with the name of each step of the end of frame's upkeep, and with
// "flush" after each flush of the queues, in order.
using GrDeviceTraceProc = void (*)(const char* step);
void GrDeviceSetTraceForTest(GrDeviceTraceProc trace);

// The process-wide frame-time smoothing state.
void GrDeviceGetFrameSmoothingForTest(float* average, float* error);
void GrDeviceSetFrameSmoothingForTest(float average, float error);
