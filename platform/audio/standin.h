// What the two sound stand-ins (soundkit.h, dsound.h) share: the SDL audio
// subsystem they start, the names they report and the manual mode of tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio.h"

// Manual mode: a stand-in creates its mixer but opens no output, and the test
// renders it (AudioMixerRender, reading the capture sink). AudioStandInMixer
// answers the mixer of the stand-in created last while manual mode is on.
void AudioStandInSetManual(bool manual);
bool AudioStandInIsManual();
AudioMixer* AudioStandInMixer();
// Renders frames of that mixer's stereo output (manual mode only).
std::vector<int16_t> AudioStandInRender(uint32_t frames);

// Starts SDL's audio subsystem for a stand-in (false: no audio driver) and
// gives it back.
bool AudioStandInStart();
void AudioStandInStop();
// SDL's output device name ("Default Audio Device" without one) and its driver
// name ("" without one); only between AudioStandInStart and AudioStandInStop.
std::string AudioStandInDeviceName();
std::string AudioStandInDriverName();

// A stand-in's mixer with its output: the output opened at once unless manual
// mode is on. Null output and false when SDL opens no device.
struct AudioStandInOutput {
  AudioMixer* mixer = nullptr;
  AudioOutput* output = nullptr;
};
bool AudioStandInOpen(AudioStandInOutput* out, uint32_t periodFrames, uint32_t periods);
void AudioStandInClose(AudioStandInOutput* out);

// Copies text into a narrow buffer of size bytes, always terminated.
void AudioCopyName(char* dest, uint32_t size, const char* text);
