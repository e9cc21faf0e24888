// Action-point helpers of the agent views.
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "engine/model/mdllink.h"
#include "krz/agentview/avapi.h"

namespace {
// Scratch, empty between calls.
TArray<float> s_actionPoints;
}  // namespace

// The scratch must be empty on entry because the float count afterwards decides whether a point
// was found. Without one, out is set to the origin, so callers need the return value to tell the
// two apart.
bool AvGetActionPoint(HandleRec* model, uint32_t key, Vec3* out) {
  ASSERTMSG(!s_actionPoints.Count(), "!s_actionPoints.Count()");
  ModelGetActionPoints(model, key, &s_actionPoints, nullptr);
  const bool found = s_actionPoints.Count() >= 3;
  *out = found ? Vec3{s_actionPoints[0], s_actionPoints[1], s_actionPoints[2]} : Vec3{0, 0, 0};
  s_actionPoints.Clear();
  return found;
}

// All or nothing: two points need six floats, and with fewer out is left untouched, unlike in the
// single-point helper. Points beyond count are ignored.
bool AvGetActionPoints(HandleRec* model, uint32_t key, unsigned count, Vec3* out) {
  ASSERTMSG(!s_actionPoints.Count(), "!s_actionPoints.Count()");
  ModelGetActionPoints(model, key, &s_actionPoints, nullptr);
  const bool found = s_actionPoints.Count() >= count * 3;
  if (found)
    for (unsigned n = 0; n < count; ++n)
      out[n] = {s_actionPoints[n * 3], s_actionPoints[n * 3 + 1], s_actionPoints[n * 3 + 2]};
  s_actionPoints.Clear();
  return found;
}

// Frees the scratch (the manager's shutdown).
void AvUtilShutdown() { s_actionPoints.Free(); }
