// The sound output interface. Everything the game plays ends in one SndDevice,
// the current one (sndstate.h), and the sound core never learns which device
// it talks to: a device that cannot do an operation answers with a neutral
// result. Four devices exist for the whole process as static singletons: the
// sound-kit device, the DirectSound device, the mute device (plays nothing but
// behaves as if it did) and the null device (does nothing; current while sound
// is off).
//
// Both the interactive thread and the decode thread call the current device:
// every device is safe from both threads. The decode thread uses CreateSound,
// CheckError, GetPosition, Lock, Unlock, StopLooping, SetVolume and Release.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

// Units shared by every device: volumes in hundredths of a decibel from -10000
// (silence) to 0 (full); frequencies in Hz; positions in world units of
// 0.0254 m; the listener's up vector is (0, 0, -1).
constexpr int32_t SND_DEVICE_VOLUME_MIN = -10000;
constexpr int32_t SND_DEVICE_VOLUME_MAX = 0;
constexpr float SND_WORLD_UNIT_METRES = 0.0254f;
constexpr float SND_LISTENER_UP[3] = {0.0f, 0.0f, -1.0f};

// Sound flags the devices read (the full set belongs to the sounds).
enum : uint32_t {
  SND_FLAG_LOOPING = 0x10,
  SND_FLAG_PAN = 0x100,
  SND_FLAG_FREQUENCY = 0x200,
  SND_FLAG_3D = 0x400,
  SND_FLAG_RANGE = 0x1000,
  SND_FLAG_DURATION = 0x4000,
  SND_FLAG_STREAMING = 0x40000000,
  // A device sound loops when any of these is set (a streaming sound is a ring
  // that its decode task keeps filling).
  SND_DEVICE_LOOP_FLAGS = SND_FLAG_LOOPING | SND_FLAG_DURATION | SND_FLAG_STREAMING,
};

// The PCM format record: 18 bytes in memory, field by field. The sound system
// uses 16-bit PCM (format tag 1) throughout.
#pragma pack(push, 2)
struct SndWaveFormat {
  uint16_t formatTag;       // 1: PCM
  uint16_t channels;        // 1 or 2
  uint32_t samplesPerSec;   // frames per second (Hz)
  uint32_t avgBytesPerSec;  // samplesPerSec x blockAlign
  uint16_t blockAlign;      // bytes per frame: channels x bitsPerSample / 8
  uint16_t bitsPerSample;   // 16
  uint16_t extraSize;       // 0
};
#pragma pack(pop)
static_assert(sizeof(SndWaveFormat) == 18);
constexpr uint16_t SND_FORMAT_PCM = 1;

// The room effect: the reverb of the listener's surroundings. Integers are
// hundredths of a decibel.
struct SndRoomEffect {
  int32_t room;
  int32_t roomHF;
  int32_t roomLF;
  float roomRolloffFactor;
  float decayTime;
  float decayHFRatio;
  float decayLFRatio;
  int32_t reflections;
  float reflectionsDelay;
  float reflectionsPan[3];
  float echoTime;
  float echoDepth;
  float modulationTime;
  float modulationDepth;
  int32_t reverb;
  float reverbDelay;
  float reverbPan[3];
  float environmentDiffusion;
  float airAbsorptionHF;
};
static_assert(sizeof(SndRoomEffect) == 23 * 4);

// The per-sound reverb send and occlusion. Integers are hundredths of a decibel.
struct SndSourceEffect {
  int32_t direct;
  int32_t directHF;
  int32_t room;
  int32_t roomHF;
  float roomRolloffFactor;
  int32_t obstruction;
  float occlusionRoomRatio;
  float obstructionLFRatio;
  int32_t occlusion;
  float occlusionLFRatio;
  int32_t exclusion;
  float exclusionLFRatio;
};
static_assert(sizeof(SndSourceEffect) == 12 * 4);

// A sound's play record (flags, volume, pan, frequency ratio, range, position),
// defined with the sounds.
struct SndPlayInfo;

// The object a device returns for one sound: one PCM buffer of a fixed format
// and size and at most one playing voice. Opaque to callers; each device
// derives its own record from it. Reference counted: CreateSound and
// DuplicateSound hand out one reference, AddRef adds one, Release gives one
// back, and the device frees the sound at the last.
struct SndDeviceSound {
 protected:
  SndDeviceSound() = default;
  ~SndDeviceSound() = default;
};

// The 33 operations in slot order. Each comment says what the sound core relies
// on. Devices have no destructor: they are never created or destroyed at run
// time.
class SndDevice {
 public:
  // 0: one more reference (a decode task keeps one while it hands its sound on).
  virtual void AddRef(SndDeviceSound* sound) = 0;
  // 1: a buffer of bytes bytes in the format; with data null it starts silent.
  // Null on failure.
  virtual SndDeviceSound* CreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                                      const void* data) = 0;
  // 2: the device is left (re-initialisation or shutdown), after ClearError;
  // every sound has been released before.
  virtual void Shutdown() = 0;
  // 3: a sound playing the same buffer (the sample cache plays one buffer many
  // times); null makes the play fail.
  virtual SndDeviceSound* DuplicateSound(SndDeviceSound* sound) = 0;
  // 4: non-zero on a serious device error: the sound core turns sound off and
  // the decode thread ends.
  virtual int CheckError() = 0;
  // 5: hardware sounds in use (no caller).
  virtual int GetHardwareSoundCount() = 0;
  // 6: the device's name for the report.
  virtual const char* GetName() = 0;
  // 7: 0 no reverb extensions, n their version n (report and options).
  virtual int GetEaxLevel() = 0;
  // 8: 2-D hardware voices (the core's hardware 3-D mode).
  virtual int Get2dVoices() = 0;
  // 9: 3-D hardware voices (caps the voice limit).
  virtual int Get3dVoices() = 0;
  // 10: the play cursor in bytes from the buffer start; false when not available.
  virtual bool GetPosition(SndDeviceSound* sound, uint32_t* bytes) = 0;
  // 11: 0 stereo or other, 1 quad, 2 surround, 3 5.1, 4 7.1.
  virtual int GetSpeakerConfig() = 0;
  // 12: the device's vendor for the report.
  virtual const char* GetVendor() = 0;
  // 13: false makes the core log its failure and turn sound off.
  virtual bool Init() = 0;
  // 14: write access to bytes bytes from offset, in two parts when the range
  // wraps past the end. At most one lock is open at a time; false on failure.
  virtual bool Lock(SndDeviceSound* sound, uint32_t offset, uint32_t bytes, void** part1,
                    uint32_t* bytes1, void** part2, uint32_t* bytes2) = 0;
  // 15: starts the sound from its start with the record's volume, pan,
  // frequency and 3-D settings.
  virtual void Play(const SndPlayInfo* info, const SndWaveFormat* format,
                    SndDeviceSound* sound) = 0;
  // 16: false once the sound's voice stopped (the sound is finished).
  virtual bool IsPlaying(SndDeviceSound* sound) = 0;
  // 17: gives back one reference.
  virtual void Release(SndDeviceSound* sound) = 0;
  // 18: the highest reverb extension version used (no caller).
  virtual void SetMaxEaxLevel(int level) = 0;
  // 19: the most hardware sounds used (no caller).
  virtual void SetMaxHardwareSounds(int count) = 0;
  // 20: called on the chosen device just before Init.
  virtual void SetOptimizeStereo(bool optimize) = 0;
  // 21: listener settings: minimum distance = range x minimum scale, maximum
  // = range x maximum scale.
  virtual void Set3dParams(float rolloff, float minScale, float maxScale, float range) = 0;
  // 22: clears the error of CheckError; called before Shutdown.
  virtual void ClearError() = 0;
  // 23: a looping buffer plays to its end once more and stops (a stream's end).
  virtual void StopLooping(SndDeviceSound* sound) = 0;
  // 24: once per sound update.
  virtual void Update() = 0;
  // 25: the sound's rate in Hz (pitch changes).
  virtual void SetFrequency(SndDeviceSound* sound, uint32_t hz) = 0;
  // 26: the listener's position and facing (3 floats each), committed at once.
  virtual void UpdateListener(const float* position, const float* forward) = 0;
  // 27: the reverb of the listener's surroundings.
  virtual void SetRoomEffect(const SndRoomEffect* effect) = 0;
  // 28: 2-D pan, -1 left .. 1 right.
  virtual void SetPan(SndDeviceSound* sound, float pan) = 0;
  // 29: moves a 3-D sound (3 floats).
  virtual void SetPosition(SndDeviceSound* sound, const float* position) = 0;
  // 30: per-sound reverb send and occlusion.
  virtual void SetSourceEffect(SndDeviceSound* sound, const SndSourceEffect* effect) = 0;
  // 31: volume in hundredths of a decibel, never above 0; below -10000 is
  // taken as -10000.
  virtual void SetVolume(SndDeviceSound* sound, int32_t volume) = 0;
  // 32: ends a Lock with the bytes written.
  virtual void Unlock(SndDeviceSound* sound, void* part1, uint32_t bytes1, void* part2,
                      uint32_t bytes2) = 0;

 protected:
  constexpr SndDevice() = default;
  ~SndDevice() = default;
};

// The two devices that need no platform output. Both live for the process.
SndDevice* SndNullDevice();
SndDevice* SndMuteDevice();
