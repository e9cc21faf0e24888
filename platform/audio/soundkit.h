// The sound-kit stand-in: a system object, sounds and channels over the mixer,
// exactly the operations the kit-based sound device calls. Every call answers
// true on success, false otherwise; none throws. The caller serialises its
// calls (the device's kit lock); the stand-in also keeps a lock of its own, so
// the order is the caller's lock, the stand-in's, then the mixer's.
//
// Behaviour the device relies on: a sound made with loop normal loops for ever
// until its channel's loop count is set (-1 loops for ever, 0 plays to the end
// once more and stops); releasing a sound stops every channel playing it; 3-D
// changes take effect at the system's update (and when a paused channel is
// unpaused); playing on a free channel always gets one (no channel limit).
// Channels are handles: one whose sound ended or was released answers false.
#pragma once

#include <cstdint>

#include "platform/audio/audio.h"

// Mode bits.
enum : uint32_t {
  KIT_LOOP_OFF = 0x1,
  KIT_LOOP_NORMAL = 0x2,
  KIT_2D = 0x8,
  KIT_3D = 0x10,
  KIT_SOFTWARE = 0x40,
  KIT_OPEN_MEMORY = 0x800,
  KIT_OPEN_RAW = 0x1000,
  KIT_3D_WORLD_RELATIVE = 0x80000,
};
// Output types (recorded; both play through the mixer's output).
enum : int {
  KIT_OUTPUT_WINMM = 7,
  KIT_OUTPUT_ASIO = 10,
};
constexpr int KIT_FORMAT_PCM16 = 2;
constexpr int KIT_SPEAKER_STEREO = 2;

struct KitCaps {
  uint32_t flags;
  int minFrequency;
  int maxFrequency;
  int speakerMode;
};

// The extra information of a sound created from raw PCM.
struct KitCreateInfo {
  uint32_t size;  // 108
  uint32_t length;
  int channels;
  int defaultFrequency;
  int format;  // KIT_FORMAT_PCM16
};
constexpr uint32_t KIT_CREATE_INFO_SIZE = 108;

struct KitSystem;
struct KitSound;
using KitChannel = uint32_t;  // 0: none

// --- the system
bool KitSystemCreate(KitSystem** system);
bool KitSystemRelease(KitSystem* system);
bool KitSystemGetNumDrivers(KitSystem* system, int* count);
bool KitSystemGetDriverName(KitSystem* system, int id, char* name, int size);
bool KitSystemGetDriverCaps(KitSystem* system, int id, KitCaps* caps);
bool KitSystemSetSoftwareChannels(KitSystem* system, int count);
bool KitSystemSetSpeakerMode(KitSystem* system, int mode);
// The mixing buffer: samples per buffer and buffer count, the output's period
// and period count.
bool KitSystemSetMixBuffer(KitSystem* system, uint32_t samples, int count);
bool KitSystemSetOutput(KitSystem* system, int type);
// Opens the output (or, in manual mode, only the mixer).
bool KitSystemInit(KitSystem* system, int maxChannels, uint32_t flags);
bool KitSystemGetHardwareChannels(KitSystem* system, int* twoD, int* threeD, int* total);
bool KitSystemSet3dSettings(KitSystem* system, float doppler, float distanceFactor,
                            float rolloffScale);
bool KitSystemUpdate(KitSystem* system);
bool KitSystemSetListener(KitSystem* system, int listener, const float* position,
                          const float* velocity, const float* forward, const float* up);
bool KitSystemCreateSound(KitSystem* system, const void* data, uint32_t mode,
                          const KitCreateInfo* info, KitSound** sound);
bool KitSystemPlaySound(KitSystem* system, KitSound* sound, bool paused, KitChannel* channel);

// --- sounds
bool KitSoundLock(KitSound* sound, uint32_t offset, uint32_t length, void** part1, void** part2,
                  uint32_t* length1, uint32_t* length2);
bool KitSoundUnlock(KitSound* sound, void* part1, void* part2, uint32_t length1, uint32_t length2);
bool KitSoundRelease(KitSound* sound);

// --- channels (of the one system)
bool KitChannelSetVolume(KitChannel channel, float volume);
bool KitChannelSetPan(KitChannel channel, float pan);
bool KitChannelSetFrequency(KitChannel channel, float hz);
bool KitChannelSetLoopCount(KitChannel channel, int count);
bool KitChannelSet3dMinMaxDistance(KitChannel channel, float minDistance, float maxDistance);
bool KitChannelSet3dAttributes(KitChannel channel, const float* position, const float* velocity);
bool KitChannelSetPaused(KitChannel channel, bool paused);
bool KitChannelIsPlaying(KitChannel channel, bool* playing);
bool KitChannelGetPosition(KitChannel channel, uint32_t* bytes);
bool KitChannelStop(KitChannel channel);

// --- test seams and reports
struct KitDriverInfo {
  const char* name;
  KitCaps caps;
};
// Replaces the driver list of systems created later (null: the default two).
void KitTestSetDrivers(const KitDriverInfo* drivers, int count);
// What the system recorded.
struct KitSystemReport {
  int softwareChannels;
  int speakerMode;
  uint32_t mixSamples;
  int mixBuffers;
  int output;  // 0 until set
  float doppler;
  float distanceFactor;
  float rolloffScale;
  int liveChannels;
};
void KitSystemGetReport(KitSystem* system, KitSystemReport* report);
// A sound's mode bits.
uint32_t KitSoundGetMode(KitSound* sound);
// The mixer voice behind a channel (null for a dead handle).
AudioVoice* KitChannelVoice(KitChannel channel);
