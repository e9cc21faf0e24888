// Graphics performance counters: 18 process-wide counters that only grow (modulo
// 2^32) and a one-second history of per-frame snapshots, from which a caller reads
// a counter over one of five periods. This small library needs no graphics device:
// the connection layer reads the frame rate from it. Performance graphs live with
// the device.
#pragma once

#include <cstdint>

constexpr uint32_t GR_COUNTERS = 18;
constexpr uint32_t GR_PERIODS = 5;

// Counters the driver adds to; the others belong to the engine (see
// GrPerfAddEngineCounter) or, for GR_COUNTER_FRAMES, to the frame step.
constexpr uint32_t GR_COUNTER_DRAW_CALLS = 2;
constexpr uint32_t GR_COUNTER_FRAMES = 4;
constexpr uint32_t GR_COUNTER_MATERIALS = 6;
constexpr uint32_t GR_COUNTER_MATERIAL_PASSES = 7;
constexpr uint32_t GR_COUNTER_VERTICES_HARDWARE_TRANSFORM = 14;
constexpr uint32_t GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM = 15;
constexpr uint32_t GR_COUNTER_VIDMEM_RESOURCES = 16;
constexpr uint32_t GR_COUNTER_VIDMEM_TOTAL = 17;

// Periods of GrPerfGetCounter.
enum : uint32_t {
  GR_PERIOD_AVERAGE_PER_FRAME = 0,  // over the last second, rounded
  GR_PERIOD_CURRENT_FRAME = 1,      // the frame in progress
  GR_PERIOD_LAST_FRAME = 2,         // the last complete frame
  GR_PERIOD_LAST_SECOND = 3,        // total over the last second
  GR_PERIOD_TOTAL = 4,              // total up to the last frame
};

// The driver's add (callback slot 20): only for the driver's counters (2, 6, 7 and
// 14-17); any other counter is an assertion. Adds with wrap-around.
void IGrPerfAddCounter(uint32_t counter, int32_t amount);
// The engine's own adds: counters 0, 1, 3, 5, 8 and 9-13 (render sort, render-item
// gathering, font and light upkeep, particles); any other counter is an assertion.
void GrPerfAddEngineCounter(uint32_t counter, uint32_t amount);

// The value of a counter over a period. Asserts for a counter or period out of
// range (and returns 0 if the assertion handler ever returns).
uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period);

// The end of a frame (called by the device's end of frame): counts the frame and
// records a snapshot, keeping the newest snapshot at least one second old and
// every later one.
void GrPerfFrameStep();

// Tests only: the clock the snapshots are stamped with (null: the millisecond
// clock), and a reset of the counters and history to the start-up state.
void GrPerfSetClockForTest(uint32_t (*clock)());
void GrPerfResetForTest();
