// Flag markers: up to eight numbered markers in the world (the flags and
// capture points of team games), each a ghost playing its model's first
// sequence forever at a fixed point. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/map/mappath.h"

constexpr uint32_t AV_FLAGS = 8;

// Replaces the flag's marker by one on the ground at the point (x, y, plane)
// while overlays are shown (none while they are hidden). Flag numbers of 8 or
// more are ignored (logged once).
void AvFlagSet(uint32_t flag, const MapPoint& point);
void AvFlagClear(uint32_t flag);
// The flag's ghost (null: none), and the slots the array holds, for tests.
struct Ghost;
Ghost* AvFlagGetGhost(uint32_t flag);
unsigned AvFlagSlotCount();
// Frees the array (the ghost module frees the ghosts).
void AvFlagsShutdown();

// The carried-flag table of the character views: {flag item agent, carrier}.
// A carrier's flags drop (its kind-3 carried object goes) at its drop trigger
// and when it is shown dead.
void AvCharCarriedFlagAdd(uint32_t flagItem, uint32_t carrier);
unsigned AvCharCarriedFlagCount(uint32_t carrier);
void AvCharCarriedFlagsDrop(uint32_t carrier);
// Only the records (a carrier whose view goes).
void AvCharCarriedFlagsForget(uint32_t carrier);
void AvCharCarriedFlagsShutdown();
