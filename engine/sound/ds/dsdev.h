// Test access to the DirectSound device.
#pragma once

#include "engine/sound/snddevice.h"
#include "platform/audio/dsound.h"

// The report text of the process's first enumeration ("" before it).
const char* SndDsTestReport();
// The DirectSound object between Init and Shutdown, and a device sound's buffer.
IDirectSound8* SndDsTestObject();
IDirectSoundBuffer8* SndDsTestBuffer(SndDeviceSound* sound);
// The reverb level in use.
int SndDsTestLevelInUse();
// The next Init enumerates and writes its report again, as the process's first.
void SndDsTestResetEnumeration();
