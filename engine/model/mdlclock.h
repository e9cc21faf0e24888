// The model clock: the one time base of every model (tracks that loop on their
// own, the texture fade-in, impostor ageing), advanced only by the per-frame
// model tick ModelUpdate. Model time counts units of 10 microseconds.
//
// The clock is a signed 64-bit count, so it never wraps in a session; every
// "clock mod period" goes through ModelClockModulo, which is never negative.
// Sequence times stay the files' 32-bit values. Every conversion of seconds to
// units (the tick, a render's elapsed time, the blend arguments) goes through
// ModelSecondsToUnits. Interactive thread only.
#pragma once

#include <cstdint>

constexpr int32_t MODEL_UNITS_PER_SECOND = 100000;
// The cleanup of unused model data runs every 10 seconds of model time.
constexpr int32_t MODEL_CLEANUP_UNITS = 1000000;

// seconds × 100000.0 in double, truncated toward zero. NaN gives 0; values
// beyond the 32-bit range saturate at INT32_MIN / INT32_MAX.
int32_t ModelSecondsToUnits(float seconds);

// The model clock.
int64_t ModelGetClock();
// clock mod |period| in [0, |period|); 0 when the period is 0.
int64_t ModelClockModulo(int64_t clock, int64_t period);

// The per-frame model tick: the impostor tick with the clock as it was, then
// the clock advances by the elapsed units (a negative or NaN time counts as 0),
// one preloader step, the cleanup of expired unused data every 10 s of model
// time, and the material-set trim.
void ModelUpdate(float seconds);

// Test seams: set the clock and the cleanup accumulator.
void ModelSetClockForTest(int64_t clock);
void ModelSetCleanupForTest(int32_t units);
int32_t ModelGetCleanupForTest();
