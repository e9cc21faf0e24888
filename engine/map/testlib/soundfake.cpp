// The sound fake of the map's sound calls, recording them. Listed by a test
// in place of sound_map_least.cpp.
#include "engine/map/testlib/maptestlib.h"
#include "engine/sound/sound.h"

namespace {
MapTestFakeCalls s_calls;
}

MapTestFakeCalls& MapTestFakes() { return s_calls; }
void MapTestFakesReset() { s_calls = MapTestFakeCalls(); }

void SndStopAll(uint32_t fadeMs) { s_calls.stopAllFades.push_back(fadeMs); }
