// The map's developer steps: no effect in this build (see mapdebug.h).
#include "engine/map/mapdebug.h"

#include "base/rtl/log.h"

void MapDebugToggleGrid() {}
void MapDebugPropStep() {}
void MapDebugTerrainStep() {}
void MapDebugStep() {}
void MapDebugSetValue(float) {}

void MapDebugLog() {
  LogMsg(0, u"Occlusion plane rendering is only enabled for Dev. build versions.");
}
