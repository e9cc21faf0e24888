// The model clock and the per-frame model tick.
#include "engine/model/mdlclock.h"

#include <cmath>
#include <limits>

#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlmtlset.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlpreload.h"

namespace {

// Module state, interactive thread only.
int64_t s_clock = 0;
int32_t s_cleanup = 0;  // units since the last cleanup of unused data

}  // namespace

int32_t ModelSecondsToUnits(float seconds) {
  const double units = double(seconds) * 100000.0;
  if (std::isnan(units)) return 0;
  // A float-to-int conversion out of range is undefined: saturate first.
  if (units >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (units <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(units);  // truncates toward zero
}

int64_t ModelGetClock() { return s_clock; }

int64_t ModelClockModulo(int64_t clock, int64_t period) {
  if (period == 0) return 0;
  // |period| as unsigned, so INT64_MIN has a magnitude too.
  const uint64_t magnitude = period < 0 ? 0 - uint64_t(period) : uint64_t(period);
  const uint64_t clockMagnitude = clock < 0 ? 0 - uint64_t(clock) : uint64_t(clock);
  uint64_t r = clockMagnitude % magnitude;
  if (clock < 0 && r) r = magnitude - r;
  return int64_t(r);
}

void ModelUpdate(float seconds) {
  // 1. The impostors age by the clock as it was before this frame.
  ModelImpostorTick(s_clock);
  // 2. The clock never runs back.
  int32_t dt = ModelSecondsToUnits(seconds);
  if (dt < 0) dt = 0;
  // 3.
  s_clock += dt;
  // 4.
  ModelPumpPreloads();
  // 5. Restarts at 0, not at the excess. Both are below 2^31, so the sum fits
  // in 64 bits and the comparison comes first.
  if (int64_t(s_cleanup) + dt >= MODEL_CLEANUP_UNITS) {
    s_cleanup = 0;
    ModelExpireUnusedData();
  } else {
    s_cleanup += dt;
  }
  // 6.
  MdlMtlSetTrim(dt);
}

void ModelSetClockForTest(int64_t clock) { s_clock = clock; }
void ModelSetCleanupForTest(int32_t units) { s_cleanup = units; }
int32_t ModelGetCleanupForTest() { return s_cleanup; }
