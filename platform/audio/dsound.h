// The DirectSound stand-in: exactly the operations the DirectSound sound
// device calls, over the mixer. Our own declarations. Every operation answers
// a result code (DS_OK or an error) and never throws.
//
// What it reports: one device (SDL's output device), stereo speakers, the
// priority level granted, a primary buffer with 3-D control (so a listener
// exists), buffers mixed in software (a request for hardware fails unless a
// test offers hardware buffers), no property set unless a test offers them.
// Pan p gives the left gain 10^(min(0, -p)/2000) and the right
// 10^(min(0, p)/2000). DSBCAPS_MUTE3DATMAXDISTANCE mutes a 3-D voice beyond
// its maximum distance. The 3-D algorithm is recorded and changes nothing.
//
// Locking: each DirectSound object keeps one lock over its buffers and its
// listener, and the mixer's lock is taken inside it; no lock is held while the
// enumeration callback runs. Every object may be used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/audio/audio.h"

using DsResult = int32_t;
enum : DsResult {
  DS_OK = 0,
  DSERR_NODRIVER = int32_t(0x88780078u),
  DSERR_BUFFERLOST = int32_t(0x88780096u),
  // Our own codes for the rest.
  DSERR_INVALIDPARAM = int32_t(0x8878F001u),
  DSERR_UNSUPPORTED = int32_t(0x8878F002u),
  DSERR_OUTOFMEMORY = int32_t(0x8878F003u),
  DSERR_GENERIC = int32_t(0x8878F004u),
  DSERR_NOINTERFACE = int32_t(0x8878F005u),
  DSERR_PRIOLEVELNEEDED = int32_t(0x8878F006u),
};

struct DsGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  bool operator==(const DsGuid&) const = default;
};
// The default playback device id (asked of GetDeviceID).
extern const DsGuid DSDEVID_DefaultPlayback;
// The stand-in's one device.
extern const DsGuid DS_STANDIN_DEVICE;
// The 3-D algorithm without virtualisation.
extern const DsGuid DS3DALG_NO_VIRTUALIZATION;

// The PCM format record (18 bytes in memory).
#pragma pack(push, 2)
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)

// Buffer flags.
enum : uint32_t {
  DSBCAPS_PRIMARYBUFFER = 0x1,
  DSBCAPS_LOCHARDWARE = 0x4,
  DSBCAPS_LOCSOFTWARE = 0x8,
  DSBCAPS_CTRL3D = 0x10,
  DSBCAPS_CTRLFREQUENCY = 0x20,
  DSBCAPS_CTRLPAN = 0x40,
  DSBCAPS_CTRLVOLUME = 0x80,
  DSBCAPS_GLOBALFOCUS = 0x8000,
  DSBCAPS_GETCURRENTPOSITION2 = 0x10000,
  DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000,
};
enum : uint32_t { DSBPLAY_LOOPING = 0x1 };
enum : uint32_t { DSBSTATUS_PLAYING = 0x1, DSBSTATUS_LOOPING = 0x4 };
enum : uint32_t { DSSCL_NORMAL = 1, DSSCL_PRIORITY = 2 };
enum : uint32_t { DSSPEAKER_STEREO = 4 };
enum : uint32_t { DS3D_IMMEDIATE = 0, DS3D_DEFERRED = 1 };
enum : uint32_t { KSPROPERTY_SUPPORT_GET = 1, KSPROPERTY_SUPPORT_SET = 2 };
constexpr uint32_t DSBUFFERDESC_SIZE = 36;      // with the 3-D algorithm
constexpr uint32_t DSBUFFERDESC1_SIZE = 20;     // the older size, without it
constexpr uint32_t DSBSIZE_MAX = 0x0FFFFFFF;

struct DSBUFFERDESC {
  uint32_t dwSize;  // DSBUFFERDESC_SIZE or DSBUFFERDESC1_SIZE
  uint32_t dwFlags;
  uint32_t dwBufferBytes;
  uint32_t dwReserved;
  const WAVEFORMATEX* lpwfxFormat;
  DsGuid guid3DAlgorithm;  // read only with DSBUFFERDESC_SIZE
};

struct DSCAPS {
  uint32_t dwFlags;
  uint32_t dwMaxHwMixingAllBuffers;
  uint32_t dwMaxHw3DAllBuffers;
  uint32_t dwFreeHwMixingAllBuffers;
  uint32_t dwFree3DAllBuffers;
};

struct DSBCAPS {
  uint32_t dwFlags;
  uint32_t dwBufferBytes;
};

class IDirectSound8;
class IDirectSoundBuffer8;
class IDirectSound3DBuffer8;
class IDirectSound3DListener8;
class IKsPropertySet;
struct DsObjectState;
struct DsBufferState;

class IDirectSound8 {
 public:
  uint32_t AddRef();
  uint32_t Release();
  DsResult GetCaps(DSCAPS* caps);
  DsResult GetSpeakerConfig(uint32_t* config);
  DsResult SetSpeakerConfig(uint32_t config);
  // The window is only checked for presence.
  DsResult SetCooperativeLevel(const void* window, uint32_t level);
  DsResult CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer8** buffer, void* outer);
  DsResult DuplicateSoundBuffer(IDirectSoundBuffer8* original, IDirectSoundBuffer8** duplicate);

  DsObjectState* state = nullptr;
};

class IDirectSoundBuffer8 {
 public:
  uint32_t AddRef();
  uint32_t Release();
  // The other interfaces of the buffer, each holding one more reference.
  DsResult QueryBuffer8(IDirectSoundBuffer8** buffer);
  DsResult Query3dBuffer(IDirectSound3DBuffer8** buffer3d);  // 3-D control only
  DsResult QueryListener(IDirectSound3DListener8** listener);  // primary with 3-D control
  DsResult QueryPropertySet(IKsPropertySet** set);  // hardware 3-D buffers of a card with sets
  DsResult GetCaps(DSBCAPS* caps);
  DsResult GetFormat(WAVEFORMATEX* format);
  DsResult SetFormat(const WAVEFORMATEX* format);  // primary only, with the priority level
  DsResult Play(uint32_t reserved, uint32_t priority, uint32_t flags);
  DsResult Stop();
  DsResult GetStatus(uint32_t* status);
  DsResult GetCurrentPosition(uint32_t* play, uint32_t* write);
  DsResult Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                uint32_t* bytes2, uint32_t flags);
  DsResult Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
  DsResult Restore();
  DsResult SetVolume(int32_t volume);  // hundredths of a decibel, -10000..0
  DsResult GetVolume(int32_t* volume);
  DsResult SetPan(int32_t pan);  // hundredths of a decibel, -10000..10000
  DsResult GetPan(int32_t* pan);
  DsResult SetFrequency(uint32_t hz);
  DsResult GetFrequency(uint32_t* hz);

  DsBufferState* state = nullptr;
};

class IDirectSound3DBuffer8 {
 public:
  uint32_t AddRef();
  uint32_t Release();
  DsResult SetMinDistance(float distance, uint32_t apply);
  DsResult SetMaxDistance(float distance, uint32_t apply);
  DsResult SetPosition(float x, float y, float z, uint32_t apply);

  DsBufferState* state = nullptr;
};

class IDirectSound3DListener8 {
 public:
  uint32_t AddRef();
  uint32_t Release();
  DsResult SetDistanceFactor(float factor, uint32_t apply);
  DsResult SetRolloffFactor(float factor, uint32_t apply);
  DsResult SetPosition(float x, float y, float z, uint32_t apply);
  DsResult SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY,
                          float topZ, uint32_t apply);
  DsResult CommitDeferredSettings();

  DsBufferState* state = nullptr;
};

class IKsPropertySet {
 public:
  uint32_t AddRef();
  uint32_t Release();
  DsResult QuerySupport(const DsGuid& set, uint32_t id, uint32_t* support);
  DsResult Set(const DsGuid& set, uint32_t id, const void* instance, uint32_t instanceBytes,
               const void* data, uint32_t bytes);

  DsBufferState* state = nullptr;
};

// Creates the DirectSound object of a device (null: the default device).
DsResult DirectSoundCreate8(const DsGuid* device, IDirectSound8** object, void* outer);
// Calls back once per output device with its id, description and module;
// false from the callback ends the enumeration. No lock is held meanwhile.
using DsEnumCallback = bool (*)(const DsGuid* guid, const char* description, const char* module,
                                void* context);
DsResult DirectSoundEnumerateA(DsEnumCallback callback, void* context);
// The device id behind a default id (DSDEVID_DefaultPlayback).
DsResult GetDeviceID(const DsGuid* defaultId, DsGuid* device);

// --- test seams
// Capabilities of objects created later: hardware 2-D and 3-D buffers (none by
// default) and the property sets a hardware 3-D buffer offers (none).
struct DsTestCaps {
  uint32_t hardware2d = 0;
  uint32_t hardware3d = 0;
  std::vector<DsGuid> propertySets;
  bool primary3d = true;      // false: a primary buffer with 3-D control is refused
  bool priority = true;       // false: the priority level is refused
  bool descriptor36 = true;   // false: only the older 20-byte descriptor is taken
};
// Also clears the pending faults and the recorded properties.
void DsTestSetCaps(const DsTestCaps& caps);
// One-shot faults.
enum DsTestFault : uint32_t {
  DS_FAULT_COMMIT = 1,     // the next CommitDeferredSettings fails
  DS_FAULT_LOCK_LOST = 2,  // the next Lock answers DSERR_BUFFERLOST
  DS_FAULT_NO_DRIVER = 4,  // the next call answering a result answers DSERR_NODRIVER
};
void DsTestFailNext(uint32_t faults);
// The bytes last set for a property set's property (empty when never set).
std::vector<uint8_t> DsTestProperty(const DsGuid& set, uint32_t id);
// What a buffer holds: its flags, 3-D algorithm, voice and whether the object's
// primary format was set.
uint32_t DsTestBufferFlags(IDirectSoundBuffer8* buffer);
DsGuid DsTestBufferAlgorithm(IDirectSoundBuffer8* buffer);
AudioVoice* DsTestBufferVoice(IDirectSoundBuffer8* buffer);
bool DsTestPrimaryFormatSet(IDirectSound8* object);
float DsTestListenerDistanceFactor(IDirectSound8* object);
float DsTestListenerRolloff(IDirectSound8* object);
// A 3-D buffer's applied settings (false without 3-D control).
bool DsTestBuffer3d(IDirectSoundBuffer8* buffer, Audio3d* settings);
