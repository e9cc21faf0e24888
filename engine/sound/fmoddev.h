// Test access to the sound-kit device's kit objects.
#pragma once

#include "engine/sound/snddevice.h"
#include "platform/audio/soundkit.h"

// The kit system between Init and Shutdown (else null).
KitSystem* SndFmodTestSystem();
// A device sound's kit sound and its voice (0 before Play).
KitSound* SndFmodTestKitSound(SndDeviceSound* sound);
KitChannel SndFmodTestChannel(SndDeviceSound* sound);
