/*
 * Push opens a range at base without moving it; pop moves base to the closed range's end, where
 * the next push starts. Init comes first, since push scales an existing range.
 */
#include "engine/map/services/msprogress.h"

#include "base/rtl/assert.h"

void MsProgressInit(MsProgress* progress, MapProgressProc callback, void* userData) {
  progress->callback = callback;
  progress->userData = userData;
  progress->value = progress->base = progress->lastReported = 0;
  progress->m_tasks.Clear();
  progress->m_tasks.Add({0, 1});
}

void MsProgressPush(MsProgress* progress, float cost) {
  ASSERTMSG(cost <= 1.0f, "cost <= 1.0f");
  ASSERTMSG(progress->m_tasks.Count(), "m_tasks.Count()");
  const MsProgressRange& inner = *progress->m_tasks.Last();
  const float base = progress->base;
  // Cost scales the inner range's full width: in {0, 1}, 0.25 gives {0, 0.25}, and after its pop
  // 0.5 gives {0.25, 0.75}.
  progress->m_tasks.Add({base, base + cost * (inner.end - inner.begin)});
}

void MsProgressPop(MsProgress* progress) {
  // The root range from Init must stay for later pushes.
  ASSERTMSG(progress->m_tasks.Count() > 1, "m_tasks.Count() > 1");
  const float end = progress->m_tasks.Pop().end;
  progress->value = progress->base = end;
  if (progress->callback) {
    progress->lastReported = end;
    progress->callback(0, progress->userData, end);
  }
}
