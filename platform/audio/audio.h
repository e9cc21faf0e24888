// The software mixer and its output over SDL2 audio: the stand-in under the
// sound devices' platform interfaces.
//
// Buffers hold reference-counted 16-bit PCM, mono or stereo, each at its own
// rate. Voices play one buffer each from a byte offset, looping or once, with a
// rate, a gain in hundredths of a decibel, left and right gains and optional
// 3-D settings heard by one listener. Rendering mixes every playing voice into
// 44100 Hz stereo 16-bit frames: linear interpolation from a 32.32 fixed-point
// frame position (exact when the voice's rate is 44100), sums in 32-bit
// integers saturated to 16 bits.
//
// One lock of the mixer guards its voices, the buffers' data and the listener.
// It is held for one render and for each state change, never while calling out
// (the capture sink, SDL) and never across a wait. Every function may be called
// from any thread.
//
// Output: AudioOutputOpen starts SDL audio (signed 16-bit stereo at 44100 Hz;
// SDL converts to whatever the hardware takes) and a thread "AudioOutput" that
// renders a period whenever SDL's queue holds less than the target. Without an
// output the mixer is in manual mode: the caller renders (tests, benchmarks).
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

constexpr uint32_t AUDIO_RATE = 44100;      // output frames per second
constexpr uint32_t AUDIO_CHANNELS = 2;      // output is stereo
constexpr int32_t AUDIO_VOLUME_MIN = -10000;  // hundredths of a decibel: silence
constexpr int32_t AUDIO_VOLUME_MAX = 0;       // full

struct AudioMixer;
struct AudioBuffer;
struct AudioVoice;
struct AudioOutput;

// --- the mixer

AudioMixer* AudioMixerCreate();
// Frees the mixer with every voice still on it; buffers are freed by their
// last release. Its output must be closed first.
void AudioMixerDestroy(AudioMixer* mixer);

// Mixes the next frames (stereo, interleaved) into out, advancing every
// playing voice, then hands the block to the capture sink.
void AudioMixerRender(AudioMixer* mixer, int16_t* out, uint32_t frames);
// Receives every rendered block (called with no lock held). Null removes it.
using AudioCaptureSink = void (*)(void* context, const int16_t* frames, uint32_t count);
void AudioMixerSetCaptureSink(AudioMixer* mixer, AudioCaptureSink sink, void* context);

// The listener: position, forward and up (3 floats each). Up starts at
// (0, 0, -1), forward at (0, 1, 0).
void AudioMixerSetListener(AudioMixer* mixer, const float* position, const float* forward,
                           const float* up);

// --- buffers

// A buffer of bytes bytes of 16-bit PCM (channels 1 or 2, rate in Hz), with one
// reference. Its initial data (silence when data is null) is copied before the
// mixer can see the buffer. Null for channels or a rate the mixer does not
// take, or more bytes than it can hold.
AudioBuffer* AudioBufferCreate(AudioMixer* mixer, uint32_t channels, uint32_t rate,
                               uint32_t bytes, const void* data);
void AudioBufferAddRef(AudioBuffer* buffer);
void AudioBufferRelease(AudioBuffer* buffer);
uint32_t AudioBufferBytes(const AudioBuffer* buffer);
uint32_t AudioBufferChannels(const AudioBuffer* buffer);
uint32_t AudioBufferRate(const AudioBuffer* buffer);
// Copies bytes bytes of data to offset of a live buffer under the mixer's lock,
// so the mixer never reads a half-written range; callers write through a
// staging copy of their own. False (nothing copied) when the range leaves the
// buffer.
bool AudioMixerWrite(AudioBuffer* buffer, uint32_t offset, uint32_t bytes, const void* data);

// --- voices

// A stopped voice over the buffer (which it keeps a reference to), at the
// buffer's rate, full gain, centred, not 3-D.
AudioVoice* AudioVoiceCreate(AudioMixer* mixer, AudioBuffer* buffer);
void AudioVoiceDestroy(AudioVoice* voice);
AudioBuffer* AudioVoiceBuffer(const AudioVoice* voice);
// Plays from a byte offset (rounded down to a frame), looping or once.
void AudioVoicePlay(AudioVoice* voice, uint32_t offset, bool looping);
void AudioVoiceStop(AudioVoice* voice);
// Looping off: the voice plays to its end and stops.
void AudioVoiceSetLooping(AudioVoice* voice, bool looping);
bool AudioVoiceIsPlaying(AudioVoice* voice);
bool AudioVoiceIsLooping(AudioVoice* voice);
// The play cursor in bytes from the buffer's start (its size once a one-shot
// has ended).
uint32_t AudioVoiceGetCursor(AudioVoice* voice);
// Moves the cursor (rounded down to a frame; past the end: the end).
void AudioVoiceSetCursor(AudioVoice* voice, uint32_t offset);
// The rate in Hz at which the voice reads its buffer (at least 1).
void AudioVoiceSetRate(AudioVoice* voice, uint32_t hz);
uint32_t AudioVoiceGetRate(AudioVoice* voice);
// The gain in hundredths of a decibel, clamped to -10000..0, applied as the
// linear 10^(v/2000).
void AudioVoiceSetVolume(AudioVoice* voice, int32_t volume);
// Left and right gains (linear, clamped to 0..1).
void AudioVoiceSetBalance(AudioVoice* voice, float left, float right);
// A pan of -1 (left) .. 1 (right): left = min(1, 1 - p), right = min(1, 1 + p).
void AudioVoiceSetPan(AudioVoice* voice, float pan);

// 3-D settings: gain 1 within the minimum distance; min / (min + rolloff x
// (d - min)) up to the maximum; beyond it 0 when muted there, else the gain at
// the maximum. Balance from p = dot(unit(position - listener), up x forward):
// left = min(1, 1 - p), right = min(1, 1 + p).
struct Audio3d {
  float position[3];
  float minDistance;
  float maxDistance;
  float rolloff;
  bool muteBeyondMax;
};
// Null turns 3-D off.
void AudioVoiceSet3d(AudioVoice* voice, const Audio3d* settings);
// The 3-D gain law alone (for tests and the devices' reports).
float Audio3dGain(float distance, float minDistance, float maxDistance, float rolloff,
                  bool muteBeyondMax);

// --- output over SDL

// Starts SDL audio and the output thread for the mixer: periodFrames frames are
// rendered at a time while SDL's queue holds less than periods of them. False
// when SDL has no audio device (sound off): SDL picks its dummy driver only on
// request (SDL_AUDIODRIVER=dummy, as tests set).
AudioOutput* AudioOutputOpen(AudioMixer* mixer, uint32_t periodFrames, uint32_t periods);
// Ends the thread, closes the device and gives back the audio subsystem.
void AudioOutputClose(AudioOutput* output);
// The name of the device SDL opened ("" for the default device) and of its driver.
const char* AudioOutputDeviceName(const AudioOutput* output);
const char* AudioOutputDriverName(const AudioOutput* output);
