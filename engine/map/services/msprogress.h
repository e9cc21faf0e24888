// Progress of a map load or expansion as nested ranges of 0..1. A step pushes
// its share of the innermost range, and popping it reports the range's end to
// the callback, so sibling steps follow each other and a step may divide its
// own share again.
#pragma once

#include "base/rtl/array.h"
#include "engine/map/mapbloat.h"

struct MsProgressRange {
  float begin, end;
};

struct MsProgress {
  MapProgressProc callback = nullptr;
  void* userData = nullptr;
  float value = 0;         // last value reached
  float base = 0;          // where the next sub-range begins
  float lastReported = 0;  // last value passed to the callback
  TArray<MsProgressRange> m_tasks{32};
};

// Resets to the single range {0, 1}; callback may be null.
void MsProgressInit(MsProgress* progress, MapProgressProc callback, void* userData);
// Opens a sub-range of cost (0..1) times the innermost range.
void MsProgressPush(MsProgress* progress, float cost);
// Closes the innermost range and reports its end.
void MsProgressPop(MsProgress* progress);
