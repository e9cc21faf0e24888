// The match window that introduces the teams at the start of a team game.
#pragma once

#include "engine/frame/frame.h"

// Creates the match window under the game view when the map calls for one.
void GmMatchCreate(FrameId gameView);
