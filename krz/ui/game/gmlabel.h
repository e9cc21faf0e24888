// Screen labels: the map-name title and the labels of notice 0x10000029, shown
// under the game view as child 0.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

void GmLabelShowMapName(FrameId parent);
// payload: the record of notice 0x10000029 {coded title, coded subtitle, flag,
// seconds, value}.
void GmLabelShow(FrameId parent, int32_t childCode, const void* payload);
void GmLabelHideAll();
