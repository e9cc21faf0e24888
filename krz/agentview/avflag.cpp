// Flag markers (ghosts at fixed points, one per flag number) and the
// character views' carried-flag table.
#include "krz/agentview/avflag.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/map/mapquery.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avghost.h"
#include "krz/agentview/avmodules.h"

namespace {

// Indexed by flag number, null where a flag has no marker. It grows on demand: setting flag 5
// first makes six slots, the first five of them null.
TArray<Ghost*> s_flagGhostArray;

// The flag models by number.
constexpr uint32_t kFlagFiles[AV_FLAGS] = {254690, 254695, 254696, 254697,
                                           254695, 254695, 254695, 254695};
constexpr uint32_t kFlagSequence = 0;

// Flag numbers come from the server: 8 and more are refused (logged once).
bool FlagValid(uint32_t flag) {
  if (flag < AV_FLAGS) return true;
  static bool s_logged = false;
  if (!s_logged) {
    s_logged = true;
    LogMsg(2, u"Flag marker %u out of range, ignored", flag);
  }
  return false;
}

// The callback gets only the ghost, so its slot is found by search and emptied to keep
// AvFlagGetGhost from returning a destroyed ghost.
void FlagGhostDestroyed(Ghost* ghost) {
  unsigned index = 0;
  const unsigned count = s_flagGhostArray.Count();
  while (index < count && s_flagGhostArray[index] != ghost) ++index;
  ASSERT(index != count);
  s_flagGhostArray[index] = nullptr;
}

struct CarriedFlag {
  uint32_t item, carrier;
};
TArray<CarriedFlag> s_carried;

}  // namespace

void AvFlagSet(uint32_t flag, const MapPoint& point) {
  if (!FlagValid(flag)) return;
  while (s_flagGhostArray.Count() <= flag) s_flagGhostArray.Add(nullptr);
  if (Ghost* old = s_flagGhostArray[flag]) {
    s_flagGhostArray[flag] = nullptr;
    GhostDestroy(old);
  }
  // Tested after the old marker is gone, so a call while overlays are hidden leaves the flag
  // without one.
  if (!AvOverlaysShown()) return;
  const Vec3 at = {point.x, point.y, MapGetAltitude(point, 0)};
  Ghost* ghost = GhostCreate(kFlagFiles[flag], kFlagSequence, INFINITY, at, GHOST_FLAG_NO_PRELOAD);
  // A model file that cannot be made (a broken download) shows no marker.
  if (!ghost) {
    LogMsg(2, u"Flag marker %u: no model", flag);
    return;
  }
  // Stored before the callback is set, because FlagGhostDestroyed asserts that the ghost is in the
  // array.
  s_flagGhostArray[flag] = ghost;
  GhostSetDestroyCallback(ghost, FlagGhostDestroyed);
}

void AvFlagClear(uint32_t flag) {
  // A flag beyond the slots made so far has no marker, so clearing it does not grow the array.
  if (!FlagValid(flag) || flag >= s_flagGhostArray.Count()) return;
  if (Ghost* ghost = s_flagGhostArray[flag]) {
    s_flagGhostArray[flag] = nullptr;
    GhostDestroy(ghost);
  }
}

Ghost* AvFlagGetGhost(uint32_t flag) {
  return flag < s_flagGhostArray.Count() ? s_flagGhostArray[flag] : nullptr;
}

unsigned AvFlagSlotCount() { return s_flagGhostArray.Count(); }

void AvFlagsShutdown() {
  s_flagGhostArray.Free();
  AvCharCarriedFlagsShutdown();
}

// --- the carried-flag table

void AvCharCarriedFlagAdd(uint32_t flagItem, uint32_t carrier) {
  // Only the same pair counts as a duplicate; one item with two carriers makes two records.
  for (const CarriedFlag& c : s_carried)
    if (c.item == flagItem && c.carrier == carrier) return;
  s_carried.Add({flagItem, carrier});
}

unsigned AvCharCarriedFlagCount(uint32_t carrier) {
  unsigned count = 0;
  for (const CarriedFlag& c : s_carried) count += c.carrier == carrier;
  return count;
}

void AvCharCarriedFlagsForget(uint32_t carrier) {
  // Runs backwards, so that removing record n moves no record that is still to be checked.
  for (unsigned n = s_carried.Count(); n-- > 0;)
    if (s_carried[n].carrier == carrier) s_carried.RemoveAt(n);
}

void AvCharCarriedFlagsDrop(uint32_t carrier) {
  // The records go even when the carrier has no view to drop the bundle.
  AvCharCarriedFlagsForget(carrier);
  if (IAgentView::CCharView* view = IAgentView::AvCharFind(carrier)) view->DropBundle();
}

void AvCharCarriedFlagsShutdown() { s_carried.Free(); }
