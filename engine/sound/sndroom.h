// What the sounds ask of the room effect and the occlusion. Until they land,
// the least form (sndapi_least.cpp in krz_sound_least) gives the default
// source-effect record, computes no occlusion and keeps no room sounds.
#pragma once

#include <cstdint>

#include "engine/sound/snddevice.h"

class CSndSound;

// The room sound list gets the sound (a script raised its signal).
void SndRoomEffectAddSound(CSndSound* sound);
// A sound leaves the room sound list (it is destroyed).
void SndRoomEffectRemoveSound(CSndSound* sound);
// The default source-effect record.
void SndSourceEffectDefault(SndSourceEffect* effect);
// The sound's source effect from its position, the room level (its category's
// Effects) and its occlusion state (target gain, next check time in seconds).
void SndComputeOcclusion(const float* position, int32_t roomLevel, SndSourceEffect* effect,
                         float* occlusionTarget, float* nextCheck);
// The room-effect level (the occlusion floor) fades to volume 0..1 over ms.
void SndOcclusionFloorStart(float volume, uint32_t ms);
