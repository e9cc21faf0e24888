// The map's developer steps, which a game master's developer keys call. The
// steps have no effect in this build; only the log line of the visibility
// debug image says why.
#pragma once

void MapDebugToggleGrid();
void MapDebugPropStep();
void MapDebugTerrainStep();
void MapDebugStep();
void MapDebugSetValue(float value);
// Logs "Occlusion plane rendering is only enabled for Dev. build versions." at
// severity 0.
void MapDebugLog();
