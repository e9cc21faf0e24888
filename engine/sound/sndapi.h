// The sound API's own test seams (the API itself is sound.h).
#pragma once

#include <cstdint>

#include "engine/sound/snddevice.h"
#include "engine/sound/sound.h"

// Called after each of the update's steps 1..14 with the step's number.
using SndUpdateHook = void (*)(unsigned step);
void SndSetUpdateHook(SndUpdateHook hook);
// The function and argument registered under the key (SndInvokeCallback).
bool SndFindCallback(uint32_t key, SndCallback* function, void** argument);
// Tests: the device chosen for preferences 0..3 (null: the real choice).
void SndSetTestDevice(SndDevice* device);
