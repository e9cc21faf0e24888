// Shared inside the map module.
#pragma once

#include "base/rtl/types.h"

class WorldMap;

// Whether the active event context replays a record (false without one).
bool MapIsPlayback();
// A severity-2 message, not written while an event file is played back.
void MapLogSevere(const wchar* format, ...);
WorldMap* MapAllocate(int mapType);
