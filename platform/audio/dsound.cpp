// The DirectSound stand-in over the mixer.
#include "platform/audio/dsound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "base/os/exe/mem.h"
#include "base/rtl/log.h"
#include "platform/audio/standin.h"

// Implements the DirectSound interfaces over AudioMixer. DirectSoundCreate8 opens an output; the
// object then creates or duplicates secondary buffers, each a voice over an AudioBuffer, while a
// primary buffer has no voice and carries the format and the listener. One DsBufferState holds all
// the interfaces of a buffer under one reference count, and it keeps a reference on its object, so
// the object outlives its buffers. The object's lock guards the buffer list, listener and hardware
// counts; a separate global lock guards the capabilities and properties that tests set and read.
// 3-D setters reach the voices at once or, when deferred, at CommitDeferredSettings.
const DsGuid DSDEVID_DefaultPlayback = {0xDEF00000, 0x9C6D, 0x47AB, {0xAB, 0x65, 0x5D, 0x2C, 0x2F, 0x42, 0x0E, 0x03}};
// The one device reported by enumeration and GetDeviceID. DirectSoundCreate8 takes it, the default
// playback id or null, and all three lead to the same output.
const DsGuid DS_STANDIN_DEVICE = {0x5D1F6A10, 0x3B2E, 0x4C7A, {0x91, 0x0D, 0x6E, 0x2A, 0x44, 0x01, 0x00, 0x01}};
const DsGuid DS3DALG_NO_VIRTUALIZATION = {0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};

// Built by placement new in ALLOC memory, so it must end with an explicit destructor call and
// FREE, as in ReleaseObject, and not with delete.
struct DsObjectState {
  std::atomic<uint32_t> refs{1};  // the caller's references and one per live buffer
  std::recursive_mutex lock;      // the buffers, the listener and the counts
  AudioStandInOutput out;
  uint32_t speakerConfig = DSSPEAKER_STEREO;
  uint32_t level = 0;
  // Live buffers with DSBCAPS_LOCHARDWARE, in two separate pools. Creation and duplication count
  // up, the buffer's final Release counts down, and GetCaps reports what remains.
  uint32_t hardware2dLive = 0;
  uint32_t hardware3dLive = 0;
  std::vector<DsBufferState*> buffers;
  bool primaryFormatSet = false;
  // 16-bit stereo PCM at 22050 Hz: 4 bytes a frame, so 88200 bytes a second. GetFormat on a
  // primary buffer answers this until SetFormat replaces it.
  WAVEFORMATEX primaryFormat{1, 2, 22050, 88200, 4, 16, 0};
  float distanceFactor = 1.0f;
  float rolloff = 1.0f;
  float position[3] = {0, 0, 0};
  float front[3] = {0, 0, 1};
  float top[3] = {0, 1, 0};
  IDirectSound8 iface;
};

// The interfaces are members, not allocations: the Query methods hand out addresses inside this
// record, and each interface points back to it through its state. None of them can be freed on its
// own.
struct DsBufferState {
  std::atomic<uint32_t> refs{1};
  DsObjectState* owner = nullptr;
  bool primary = false;
  uint32_t flags = 0;
  DsGuid algorithm{};
  WAVEFORMATEX format{};
  uint32_t bytes = 0;
  AudioBuffer* buffer = nullptr;
  AudioVoice* voice = nullptr;
  // A primary buffer has no voice to ask, so Play and Stop keep its status here.
  bool primaryPlaying = false;
  int32_t volume = 0;
  int32_t pan = 0;
  uint32_t frequency = 0;
  Audio3d current{};  // applied
  Audio3d pending{};  // set deferred, applied at the commit
  bool dirty3d = false;
  // Non-null exactly while a Lock is open. Both parts of a wrapped lock lie in this one block, the
  // second directly after the first.
  uint8_t* staging = nullptr;
  uint32_t lockOffset = 0, lockBytes1 = 0, lockBytes2 = 0;
  IDirectSoundBuffer8 b8;
  IDirectSound3DBuffer8 b3d;
  IDirectSound3DListener8 listener;
  IKsPropertySet props;
};

namespace {

// Guards s_caps and s_properties. Where both locks are held, the object's lock is taken first, so
// never take an object's lock while holding this one.
std::mutex s_seamLock;
DsTestCaps s_caps;
std::map<std::pair<std::string, uint32_t>, std::vector<uint8_t>> s_properties;
std::atomic<uint32_t> s_faults{0};

// Clears the bit and reads its old value in one atomic step, so an armed fault fires once even if
// two threads ask together. With 0b11 armed, asking for 0b01 answers true and leaves 0b10.
bool TakeFault(uint32_t fault) { return (s_faults.fetch_and(~fault) & fault) != 0; }

// A lost output answers "no driver" from then on.
bool NoDriver(const AudioStandInOutput& out) {
  // The fault is tested first, so it is used up even when the output is already lost.
  return TakeFault(DS_FAULT_NO_DRIVER) || (out.output && AudioOutputLost(out.output));
}

// Returns a copy, so callers compare against one consistent set of limits without keeping the
// global lock.
DsTestCaps Caps() {
  std::lock_guard<std::mutex> hold(s_seamLock);
  return s_caps;
}

// The explicit length keeps zero bytes in the key, and a string gives the map the ordering it
// needs.
std::string GuidKey(const DsGuid& g) { return std::string(reinterpret_cast<const char*>(&g), sizeof(g)); }

// Takes s_seamLock itself, and std::mutex is not recursive, so a caller must not hold that lock
// already.
bool SetOffered(const DsGuid& set) {
  std::lock_guard<std::mutex> hold(s_seamLock);
  return std::find(s_caps.propertySets.begin(), s_caps.propertySets.end(), set) !=
         s_caps.propertySets.end();
}

// Called for each reference given back, by the application or by a dying buffer; only the call
// that takes the count from 1 to 0 goes on. The output is closed before AudioStandInStop, which
// balances the start made in DirectSoundCreate8.
void ReleaseObject(DsObjectState* o) {
  if (o->refs.fetch_sub(1) != 1) return;
  AudioStandInClose(&o->out);
  AudioStandInStop();
  o->~DsObjectState();
  FREE(o);
}

bool Hardware3d(uint32_t flags) {
  // Comparing with the whole mask demands both flags; a test for non-zero would accept either one.
  return (flags & (DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D)) == (DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D);
}

// Pan is in hundredths of a decibel and only weakens the far side: pan 2000 gives left
// 10^(-2000/2000) = 0.1 and right 1, pan -2000 the reverse, and 0 leaves both at 1.
void ApplyBalance(DsBufferState* b) {
  float left = std::pow(10.0f, float(std::min(0, -b->pan)) / 2000.0f);
  float right = std::pow(10.0f, float(std::min(0, b->pan)) / 2000.0f);
  AudioVoiceSetBalance(b->voice, left, right);
}

// With the owner's lock held.
void Apply3dLocked(DsBufferState* b) {
  // Rolloff belongs to the object and muting to the creation flags, so both are merged into a copy
  // on each call instead of being kept up to date in every buffer.
  Audio3d s = b->current;
  s.rolloff = b->owner->rolloff;
  s.muteBeyondMax = (b->flags & DSBCAPS_MUTE3DATMAXDISTANCE) != 0;
  AudioVoiceSet3d(b->voice, &s);
}

void ApplyListenerLocked(DsObjectState* o) {
  AudioMixerSetListener(o->out.mixer, o->position, o->front, o->top);
}

// The new record's single reference is the caller's. The reference added to the object is given
// back at the end of the buffer's final Release, so call this only once the request can no longer
// be refused.
DsBufferState* NewBuffer(DsObjectState* o) {
  auto* b = new (ALLOC(sizeof(DsBufferState))) DsBufferState;
  b->owner = o;
  b->b8.state = b->b3d.state = b->listener.state = b->props.state = b;
  o->refs.fetch_add(1);
  return b;
}

// Gives a fresh secondary buffer its voice, volume, pan and 3-D settings.
bool StartVoice(DsBufferState* b) {
  // Reads the buffer, format and flags, so those fields have to be filled in before the call.
  b->voice = AudioVoiceCreate(b->owner->out.mixer, b->buffer);
  b->frequency = b->format.nSamplesPerSec;
  if (b->flags & DSBCAPS_CTRL3D) {
    // Until the application sets distances, the minimum is 1 and the maximum so large that it
    // hardly ever matters.
    b->current = Audio3d{{0, 0, 0}, 1.0f, 1.0e9f, 1.0f, false};
    b->pending = b->current;
    Apply3dLocked(b);
  }
  return b->voice != nullptr;
}

// Format tag 1 is PCM. The null test comes first because SetFormat and CreateSoundBuffer pass the
// application's pointer unchecked. The rate limits are inclusive and match those in SetFrequency.
bool ValidPcm(const WAVEFORMATEX* f) {
  return f && f->wFormatTag == 1 && (f->nChannels == 1 || f->nChannels == 2) &&
         f->wBitsPerSample == 16 && f->nSamplesPerSec >= 100 && f->nSamplesPerSec <= 200000;
}

}  // namespace

// --- the object

uint32_t IDirectSound8::AddRef() { return state->refs.fetch_add(1) + 1; }

uint32_t IDirectSound8::Release() {
  // Worked out first because ReleaseObject may free the state.
  uint32_t left = state->refs.load() - 1;
  ReleaseObject(state);
  return left;
}

DsResult IDirectSound8::GetCaps(DSCAPS* caps) {
  if (!caps) return DSERR_INVALIDPARAM;
  DsTestCaps c = Caps();
  // The std::min calls keep the unsigned subtraction from wrapping when a test lowers the limits
  // under live buffers: limit 2 with 5 live gives 2 - 2 = 0 free.
  std::lock_guard<std::recursive_mutex> hold(state->lock);
  *caps = DSCAPS{0, c.hardware2d, c.hardware3d, c.hardware2d - std::min(c.hardware2d, state->hardware2dLive),
                 c.hardware3d - std::min(c.hardware3d, state->hardware3dLive)};
  return DS_OK;
}

DsResult IDirectSound8::GetSpeakerConfig(uint32_t* config) {
  if (!config) return DSERR_INVALIDPARAM;
  std::lock_guard<std::recursive_mutex> hold(state->lock);
  *config = state->speakerConfig;
  return DS_OK;
}

DsResult IDirectSound8::SetSpeakerConfig(uint32_t config) {
  std::lock_guard<std::recursive_mutex> hold(state->lock);
  state->speakerConfig = config;
  return DS_OK;
}

DsResult IDirectSound8::SetCooperativeLevel(const void* window, uint32_t level) {
  if (!window || (level != DSSCL_NORMAL && level != DSSCL_PRIORITY)) return DSERR_INVALIDPARAM;
  // Tests can refuse priority through the capabilities. The level matters later, when SetFormat on
  // a primary buffer demands DSSCL_PRIORITY.
  if (level == DSSCL_PRIORITY && !Caps().priority) return DSERR_GENERIC;
  std::lock_guard<std::recursive_mutex> hold(state->lock);
  state->level = level;
  return DS_OK;
}

DsResult IDirectSound8::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer8** out,
                                          void*) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (NoDriver(state->out)) return DSERR_NODRIVER;
  // Two descriptor sizes are known: the shorter is always accepted, the longer only when the
  // capabilities allow it.
  if (!desc || (desc->dwSize != DSBUFFERDESC_SIZE && desc->dwSize != DSBUFFERDESC1_SIZE))
    return DSERR_INVALIDPARAM;
  const uint32_t flags = desc->dwFlags;
  DsTestCaps caps = Caps();
  if (desc->dwSize == DSBUFFERDESC_SIZE && !caps.descriptor36) return DSERR_INVALIDPARAM;
  std::lock_guard<std::recursive_mutex> hold(state->lock);
  // A primary buffer may bring neither a size nor a format; its format is set afterwards through
  // SetFormat.
  if (flags & DSBCAPS_PRIMARYBUFFER) {
    if (desc->dwBufferBytes || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    if ((flags & DSBCAPS_CTRL3D) && !caps.primary3d) return DSERR_UNSUPPORTED;
    DsBufferState* b = NewBuffer(state);
    b->primary = true;
    b->flags = flags;
    state->buffers.push_back(b);
    *out = &b->b8;
    return DS_OK;
  }
  if (!ValidPcm(desc->lpwfxFormat) || desc->dwBufferBytes < 4 || desc->dwBufferBytes > DSBSIZE_MAX)
    return DSERR_INVALIDPARAM;
  if ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE)) return DSERR_INVALIDPARAM;
  const bool hardware = (flags & DSBCAPS_LOCHARDWARE) != 0;
  const bool threeD = (flags & DSBCAPS_CTRL3D) != 0;
  // The limit applies to the pool the request belongs to, and with a limit of 0 every hardware
  // request for that pool is refused.
  if (hardware && (threeD ? state->hardware3dLive >= caps.hardware3d
                          : state->hardware2dLive >= caps.hardware2d))
    return DSERR_UNSUPPORTED;
  const WAVEFORMATEX& f = *desc->lpwfxFormat;
  // A 3-D source is placed by balance and distance, so it has to be mono.
  if (threeD && f.nChannels != 1) return DSERR_INVALIDPARAM;
  AudioBuffer* buffer = AudioBufferCreate(state->out.mixer, f.nChannels, f.nSamplesPerSec,
                                          desc->dwBufferBytes, nullptr);
  if (!buffer) return DSERR_OUTOFMEMORY;
  DsBufferState* b = NewBuffer(state);
  // A buffer that did not ask for hardware is marked as software, so GetCaps names a definite
  // location even if the flags named none.
  b->flags = hardware ? flags : (flags | DSBCAPS_LOCSOFTWARE);
  // Only the longer descriptor has this field; reading it from the shorter one would run past the
  // caller's structure.
  if (desc->dwSize == DSBUFFERDESC_SIZE) b->algorithm = desc->guid3DAlgorithm;
  b->format = f;
  b->bytes = desc->dwBufferBytes;
  b->buffer = buffer;
  StartVoice(b);
  if (hardware) ++(threeD ? state->hardware3dLive : state->hardware2dLive);
  state->buffers.push_back(b);
  *out = &b->b8;
  return DS_OK;
}

DsResult IDirectSound8::DuplicateSoundBuffer(IDirectSoundBuffer8* original,
                                             IDirectSoundBuffer8** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (NoDriver(state->out)) return DSERR_NODRIVER;
  // Primary buffers have no samples to share, and a buffer of another object belongs to another
  // mixer.
  if (!original || original->state->primary || original->state->owner != state)
    return DSERR_INVALIDPARAM;
  DsBufferState* from = original->state;
  std::lock_guard<std::recursive_mutex> hold(state->lock);
  // A duplicate of a hardware buffer is another hardware buffer of the kind.
  const bool hardware = (from->flags & DSBCAPS_LOCHARDWARE) != 0;
  const bool threeD = (from->flags & DSBCAPS_CTRL3D) != 0;
  // A duplicate takes a place of its own in the hardware pool, so it can be refused although the
  // original exists.
  if (hardware) {
    DsTestCaps caps = Caps();
    if (threeD ? state->hardware3dLive >= caps.hardware3d : state->hardware2dLive >= caps.hardware2d)
      return DSERR_UNSUPPORTED;
  }
  DsBufferState* b = NewBuffer(state);
  b->flags = from->flags;
  b->algorithm = from->algorithm;
  b->format = from->format;
  b->bytes = from->bytes;
  b->buffer = from->buffer;
  // Both buffers play the same samples, so bytes written through one are heard from the other.
  // Each gives back its own reference in Release.
  AudioBufferAddRef(b->buffer);
  StartVoice(b);
  if (hardware) ++(threeD ? state->hardware3dLive : state->hardware2dLive);
  state->buffers.push_back(b);
  *out = &b->b8;
  return DS_OK;
}

// --- buffers

uint32_t IDirectSoundBuffer8::AddRef() { return state->refs.fetch_add(1) + 1; }

uint32_t IDirectSoundBuffer8::Release() {
  DsBufferState* b = state;
  uint32_t left = b->refs.fetch_sub(1) - 1;
  if (left) return left;
  // Kept aside because the record is freed before the object's reference is given back.
  DsObjectState* o = b->owner;
  {
    std::lock_guard<std::recursive_mutex> hold(o->lock);
    // Done under the lock, so the walks over this list in ChangeListener and
    // CommitDeferredSettings cannot meet a buffer that is being taken apart.
    o->buffers.erase(std::remove(o->buffers.begin(), o->buffers.end(), b), o->buffers.end());
    if (b->flags & DSBCAPS_LOCHARDWARE) {
      uint32_t& live = (b->flags & DSBCAPS_CTRL3D) ? o->hardware3dLive : o->hardware2dLive;
      if (live) --live;
    }
    if (b->voice) AudioVoiceDestroy(b->voice);
    if (b->buffer) AudioBufferRelease(b->buffer);
    // Set if the application released the buffer between Lock and Unlock.
    if (b->staging) FREE(b->staging);
  }
  b->~DsBufferState();
  FREE(b);
  // Comes last and outside the locked block: it may destroy the object together with its mutex,
  // which must not be held then.
  ReleaseObject(o);
  return 0;
}

DsResult IDirectSoundBuffer8::QueryBuffer8(IDirectSoundBuffer8** out) {
  if (!out) return DSERR_INVALIDPARAM;
  AddRef();
  *out = this;
  return DS_OK;
}

DsResult IDirectSoundBuffer8::Query3dBuffer(IDirectSound3DBuffer8** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  // The 3-D interface belongs to secondary buffers, the listener to primary ones; both need
  // DSBCAPS_CTRL3D from creation.
  if (state->primary || !(state->flags & DSBCAPS_CTRL3D)) return DSERR_NOINTERFACE;
  AddRef();
  *out = &state->b3d;
  return DS_OK;
}

DsResult IDirectSoundBuffer8::QueryListener(IDirectSound3DListener8** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (!state->primary || !(state->flags & DSBCAPS_CTRL3D)) return DSERR_NOINTERFACE;
  AddRef();
  *out = &state->listener;
  return DS_OK;
}

DsResult IDirectSoundBuffer8::QueryPropertySet(IKsPropertySet** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  // Property sets exist only on 3-D hardware buffers, and only while the capabilities offer at
  // least one set.
  if (state->primary || !Hardware3d(state->flags) || Caps().propertySets.empty())
    return DSERR_NOINTERFACE;
  AddRef();
  *out = &state->props;
  return DS_OK;
}

DsResult IDirectSoundBuffer8::GetCaps(DSBCAPS* caps) {
  if (!caps) return DSERR_INVALIDPARAM;
  *caps = DSBCAPS{state->flags, state->bytes};
  return DS_OK;
}

DsResult IDirectSoundBuffer8::GetFormat(WAVEFORMATEX* format) {
  if (!format) return DSERR_INVALIDPARAM;
  std::lock_guard<std::recursive_mutex> hold(state->owner->lock);
  *format = state->primary ? state->owner->primaryFormat : state->format;
  return DS_OK;
}

DsResult IDirectSoundBuffer8::SetFormat(const WAVEFORMATEX* format) {
  if (!state->primary || !ValidPcm(format)) return DSERR_INVALIDPARAM;
  std::lock_guard<std::recursive_mutex> hold(state->owner->lock);
  // Without priority level the stored format stays as it was. On success the format is recorded
  // for GetFormat; the mixer's output is not changed.
  if (state->owner->level != DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
  state->owner->primaryFormat = *format;
  state->owner->primaryFormatSet = true;
  return DS_OK;
}

DsResult IDirectSoundBuffer8::Play(uint32_t, uint32_t, uint32_t flags) {
  std::lock_guard<std::recursive_mutex> hold(state->owner->lock);
  if (NoDriver(state->owner->out)) return DSERR_NODRIVER;
  if (state->primary) {
    // A primary buffer can only be played looping.
    if (!(flags & DSBPLAY_LOOPING)) return DSERR_INVALIDPARAM;
    state->primaryPlaying = true;
    return DS_OK;
  }
  const bool looping = (flags & DSBPLAY_LOOPING) != 0;
  // Playing a buffer that already plays does not restart it; only the looping flag changes and the
  // position runs on.
  if (AudioVoiceIsPlaying(state->voice)) {
    AudioVoiceSetLooping(state->voice, looping);
  } else {
    uint32_t cursor = AudioVoiceGetCursor(state->voice);
    // A finished one-shot leaves its cursor at the buffer's end, so it starts again from 0. In a
    // 400-byte buffer, cursor 400 restarts at 0, while 120 goes on from 120.
    AudioVoicePlay(state->voice, cursor >= state->bytes ? 0 : cursor, looping);
  }
  return DS_OK;
}

DsResult IDirectSoundBuffer8::Stop() {
  std::lock_guard<std::recursive_mutex> hold(state->owner->lock);
  if (state->primary) {
    state->primaryPlaying = false;
  } else {
    AudioVoiceStop(state->voice);
  }
  return DS_OK;
}

DsResult IDirectSoundBuffer8::GetStatus(uint32_t* status) {
  std::lock_guard<std::recursive_mutex> hold(state->owner->lock);
  if (!status) return DSERR_INVALIDPARAM;
  *status = 0;
  // The status was cleared just above, so a lost driver also reads as not playing to callers that
  // ignore the result.
  if (NoDriver(state->owner->out)) return DSERR_NODRIVER;
  if (state->primary) {
    *status = state->primaryPlaying ? uint32_t(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING) : 0u;
  } else if (AudioVoiceIsPlaying(state->voice)) {
    *status = DSBSTATUS_PLAYING | (AudioVoiceIsLooping(state->voice) ? uint32_t(DSBSTATUS_LOOPING) : 0u);
  }
  return DS_OK;
}

DsResult IDirectSoundBuffer8::GetCurrentPosition(uint32_t* play, uint32_t* write) {
  if (state->primary) return DSERR_UNSUPPORTED;
  uint32_t cursor = AudioVoiceGetCursor(state->voice);
  // A finished one-shot is reported at 0, the place from which Play would start it.
  if (cursor >= state->bytes) cursor = 0;
  if (play) *play = cursor;
  if (write) *write = cursor;
  return DS_OK;
}

DsResult IDirectSoundBuffer8::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                                   void** part2, uint32_t* bytes2, uint32_t) {
  if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
  *part1 = nullptr;
  *bytes1 = 0;
  if (part2) *part2 = nullptr;
  if (bytes2) *bytes2 = 0;
  if (state->primary) return DSERR_UNSUPPORTED;
  if (TakeFault(DS_FAULT_LOCK_LOST)) return DSERR_BUFFERLOST;
  // With the length limited to the whole buffer, the two parts of a wrapped lock can never
  // overlap.
  if (offset >= state->bytes || !bytes || bytes > state->bytes) return DSERR_INVALIDPARAM;
  // Locking 100 bytes at offset 350 of a 400-byte buffer gives 50 bytes up to the end and 50 from
  // the start.
  const uint32_t first = std::min(bytes, state->bytes - offset);
  // A range that wraps cannot be handed out without somewhere to return the second part.
  if (first < bytes && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
  std::lock_guard<std::recursive_mutex> hold(state->owner->lock);
  if (state->staging) return DSERR_INVALIDPARAM;  // one lock at a time
  // The staging copy starts as the buffer's bytes, so a lock also reads them.
  state->staging = static_cast<uint8_t*>(ALLOC(bytes));
  state->lockOffset = offset;
  state->lockBytes1 = first;
  state->lockBytes2 = bytes - first;
  AudioMixerRead(state->buffer, offset, first, state->staging);
  AudioMixerRead(state->buffer, 0, bytes - first, state->staging + first);
  *part1 = state->staging;
  *bytes1 = first;
  if (state->lockBytes2) {
    *part2 = state->staging + first;
    *bytes2 = state->lockBytes2;
  }
  return DS_OK;
}

DsResult IDirectSoundBuffer8::Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
  std::lock_guard<std::recursive_mutex> hold(state->owner->lock);
  // A wrong pointer leaves the lock open, so the right Unlock can still follow.
  if (!state->staging || part1 != state->staging) return DSERR_INVALIDPARAM;
  DsResult result = DS_OK;
  // The caller may report fewer bytes than it locked, and only those are written back; more than
  // were locked is refused.
  if (bytes1 > state->lockBytes1 || bytes2 > state->lockBytes2 ||
      (bytes2 && part2 != state->staging + state->lockBytes1)) {
    result = DSERR_INVALIDPARAM;
  } else if ((bytes1 && !AudioMixerWrite(state->buffer, state->lockOffset, bytes1, state->staging)) ||
             (bytes2 && !AudioMixerWrite(state->buffer, 0, bytes2, state->staging + state->lockBytes1))) {
    result = DSERR_GENERIC;
  }
  // The lock ends here even when the counts were refused or a write failed; otherwise the buffer
  // could never be locked again.
  FREE(state->staging);
  state->staging = nullptr;
  return result;
}

// There is nothing to bring back: DSERR_BUFFERLOST comes only from a test fault, which Lock has
// already used up by the time it returns.
DsResult IDirectSoundBuffer8::Restore() { return DS_OK; }

DsResult IDirectSoundBuffer8::SetVolume(int32_t volume) {
  std::lock_guard<std::recursive_mutex> hold(state->owner->lock);
  if (state->primary || !(state->flags & DSBCAPS_CTRLVOLUME)) return DSERR_UNSUPPORTED;
  // Refused rather than clamped, so the earlier volume stays in force and GetVolume keeps
  // reporting it.
  if (volume < AUDIO_VOLUME_MIN || volume > AUDIO_VOLUME_MAX) return DSERR_INVALIDPARAM;
  state->volume = volume;
  AudioVoiceSetVolume(state->voice, volume);
  return DS_OK;
}

DsResult IDirectSoundBuffer8::GetVolume(int32_t* volume) {
  std::lock_guard<std::recursive_mutex> hold(state->owner->lock);
  if (!volume) return DSERR_INVALIDPARAM;
  *volume = state->volume;
  return DS_OK;
}

DsResult IDirectSoundBuffer8::SetPan(int32_t pan) {
  std::lock_guard<std::recursive_mutex> hold(state->owner->lock);
  if (state->primary || !(state->flags & DSBCAPS_CTRLPAN)) return DSERR_UNSUPPORTED;
  if (pan < -10000 || pan > 10000) return DSERR_INVALIDPARAM;
  state->pan = pan;
  ApplyBalance(state);
  return DS_OK;
}

DsResult IDirectSoundBuffer8::GetPan(int32_t* pan) {
  std::lock_guard<std::recursive_mutex> hold(state->owner->lock);
  if (!pan) return DSERR_INVALIDPARAM;
  *pan = state->pan;
  return DS_OK;
}

DsResult IDirectSoundBuffer8::SetFrequency(uint32_t hz) {
  std::lock_guard<std::recursive_mutex> hold(state->owner->lock);
  if (state->primary || !(state->flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_UNSUPPORTED;
  if (hz == 0) hz = state->format.nSamplesPerSec;  // 0: the buffer's own rate
  // Checked after 0 has been replaced, so a request for the buffer's own rate passes the same
  // limits.
  if (hz < 100 || hz > 200000) return DSERR_INVALIDPARAM;
  state->frequency = hz;
  AudioVoiceSetRate(state->voice, hz);
  return DS_OK;
}

DsResult IDirectSoundBuffer8::GetFrequency(uint32_t* hz) {
  std::lock_guard<std::recursive_mutex> hold(state->owner->lock);
  if (!hz) return DSERR_INVALIDPARAM;
  *hz = state->frequency;
  return DS_OK;
}

// --- 3-D buffers

uint32_t IDirectSound3DBuffer8::AddRef() { return state->b8.AddRef(); }
uint32_t IDirectSound3DBuffer8::Release() { return state->b8.Release(); }

namespace {
template <typename Change>
DsResult Change3d(DsBufferState* b, uint32_t apply, Change change) {
  std::lock_guard<std::recursive_mutex> hold(b->owner->lock);
  // Every change goes to pending first. A deferred one stops there; an immediate one copies the
  // whole pending set, so earlier deferred changes to this buffer take effect with it.
  change(b->pending);
  if (apply == DS3D_DEFERRED) {
    b->dirty3d = true;
  } else {
    b->current = b->pending;
    b->dirty3d = false;
    Apply3dLocked(b);
  }
  return DS_OK;
}
// Needed beside the range checks: a comparison such as distance <= 0 is false for NaN, which would
// otherwise pass.
bool Finite(float v) { return std::isfinite(v); }
}  // namespace

DsResult IDirectSound3DBuffer8::SetMinDistance(float distance, uint32_t apply) {
  if (!Finite(distance) || distance <= 0.0f) return DSERR_INVALIDPARAM;
  return Change3d(state, apply, [&](Audio3d& s) { s.minDistance = distance; });
}

DsResult IDirectSound3DBuffer8::SetMaxDistance(float distance, uint32_t apply) {
  if (!Finite(distance) || distance <= 0.0f) return DSERR_INVALIDPARAM;
  return Change3d(state, apply, [&](Audio3d& s) { s.maxDistance = distance; });
}

DsResult IDirectSound3DBuffer8::SetPosition(float x, float y, float z, uint32_t apply) {
  if (!Finite(x) || !Finite(y) || !Finite(z)) return DSERR_INVALIDPARAM;
  return Change3d(state, apply, [&](Audio3d& s) {
    s.position[0] = x;
    s.position[1] = y;
    s.position[2] = z;
  });
}

// --- the listener

uint32_t IDirectSound3DListener8::AddRef() { return state->b8.AddRef(); }
uint32_t IDirectSound3DListener8::Release() { return state->b8.Release(); }

namespace {
// Listener settings: deferred ones wait for the commit, which applies them all.
template <typename Change>
DsResult ChangeListener(DsBufferState* primary, uint32_t apply, Change change) {
  DsObjectState* o = primary->owner;
  std::lock_guard<std::recursive_mutex> hold(o->lock);
  // The object takes the new value even when deferred; only passing it on to the mixer waits.
  change(o);
  if (apply != DS3D_DEFERRED) {
    ApplyListenerLocked(o);
    // Each voice was given its own copy of the rolloff, so a changed listener value has to be sent
    // to every 3-D voice again. Primary buffers have no voice and are skipped.
    for (DsBufferState* b : o->buffers)
      if (b->voice && (b->flags & DSBCAPS_CTRL3D)) Apply3dLocked(b);
  }
  return DS_OK;
}
}  // namespace

DsResult IDirectSound3DListener8::SetDistanceFactor(float factor, uint32_t apply) {
  if (!Finite(factor) || factor <= 0.0f) return DSERR_INVALIDPARAM;
  return ChangeListener(state, apply, [&](DsObjectState* o) { o->distanceFactor = factor; });
}

DsResult IDirectSound3DListener8::SetRolloffFactor(float factor, uint32_t apply) {
  if (!Finite(factor) || factor < 0.0f || factor > 10.0f) return DSERR_INVALIDPARAM;
  return ChangeListener(state, apply, [&](DsObjectState* o) { o->rolloff = factor; });
}

DsResult IDirectSound3DListener8::SetPosition(float x, float y, float z, uint32_t apply) {
  if (!Finite(x) || !Finite(y) || !Finite(z)) return DSERR_INVALIDPARAM;
  return ChangeListener(state, apply, [&](DsObjectState* o) {
    o->position[0] = x;
    o->position[1] = y;
    o->position[2] = z;
  });
}

DsResult IDirectSound3DListener8::SetOrientation(float fx, float fy, float fz, float tx, float ty,
                                                 float tz, uint32_t apply) {
  // All six values are checked before any is stored, so a refused call leaves the orientation
  // whole.
  for (float v : {fx, fy, fz, tx, ty, tz})
    if (!Finite(v)) return DSERR_INVALIDPARAM;
  return ChangeListener(state, apply, [&](DsObjectState* o) {
    o->front[0] = fx;
    o->front[1] = fy;
    o->front[2] = fz;
    o->top[0] = tx;
    o->top[1] = ty;
    o->top[2] = tz;
  });
}

DsResult IDirectSound3DListener8::CommitDeferredSettings() {
  // The fault answers before anything is applied, so deferred settings stay waiting for the next
  // commit.
  if (TakeFault(DS_FAULT_COMMIT)) return DSERR_GENERIC;
  DsObjectState* o = state->owner;
  std::lock_guard<std::recursive_mutex> hold(o->lock);
  ApplyListenerLocked(o);
  for (DsBufferState* b : o->buffers) {
    if (!b->voice || !(b->flags & DSBCAPS_CTRL3D)) continue;
    // Buffers without deferred changes keep their current settings but are still applied again
    // below, since the rolloff may have been deferred on the listener.
    if (b->dirty3d) b->current = b->pending;
    b->dirty3d = false;
    Apply3dLocked(b);
  }
  return DS_OK;
}

// --- property sets

uint32_t IKsPropertySet::AddRef() { return state->b8.AddRef(); }
uint32_t IKsPropertySet::Release() { return state->b8.Release(); }

DsResult IKsPropertySet::QuerySupport(const DsGuid& set, uint32_t, uint32_t* support) {
  if (!support) return DSERR_INVALIDPARAM;
  *support = 0;
  // Support is answered for a whole set; the property id is not looked at.
  if (!SetOffered(set)) return DSERR_UNSUPPORTED;
  *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
  return DS_OK;
}

DsResult IKsPropertySet::Set(const DsGuid& set, uint32_t id, const void*, uint32_t,
                             const void* data, uint32_t bytes) {
  if (!data && bytes) return DSERR_INVALIDPARAM;
  if (!SetOffered(set)) return DSERR_UNSUPPORTED;
  const auto* p = static_cast<const uint8_t*>(data);
  // Taken only after SetOffered has returned, because that function locks the same non-recursive
  // mutex.
  std::lock_guard<std::mutex> hold(s_seamLock);
  // Values are kept per set and id, not per buffer, so the last write from any buffer wins. Null
  // data with 0 bytes stores an empty value.
  s_properties[{GuidKey(set), id}] = std::vector<uint8_t>(p, p + bytes);
  return DS_OK;
}

// --- creation and enumeration

DsResult DirectSoundCreate8(const DsGuid* device, IDirectSound8** object, void*) {
  if (!object) return DSERR_INVALIDPARAM;
  *object = nullptr;
  if (TakeFault(DS_FAULT_NO_DRIVER)) return DSERR_NODRIVER;
  // Null stands for the default device.
  if (device && !(*device == DS_STANDIN_DEVICE) && !(*device == DSDEVID_DefaultPlayback))
    return DSERR_NODRIVER;
  if (!AudioStandInStart()) return DSERR_NODRIVER;
  auto* o = new (ALLOC(sizeof(DsObjectState))) DsObjectState;
  if (!AudioStandInOpen(&o->out, 1024, 4)) {
    // The output did not open, so only the object's memory and the start made above are undone;
    // ReleaseObject would also close the output.
    o->~DsObjectState();
    FREE(o);
    AudioStandInStop();
    return DSERR_NODRIVER;
  }
  // The mixer's own listener faces +y with -z up, while this object starts with front +z and top
  // +y, so its orientation must be sent before anything plays.
  ApplyListenerLocked(o);
  o->iface.state = o;
  *object = &o->iface;
  return DS_OK;
}

DsResult DirectSoundEnumerateA(DsEnumCallback callback, void* context) {
  if (!callback) return DSERR_INVALIDPARAM;
  if (!AudioStandInStart()) return DSERR_NODRIVER;
  // Both names are read while audio is started and copied into strings, because the callback runs
  // after AudioStandInStop.
  const std::string description = AudioStandInDeviceName();
  const std::string module = AudioStandInDriverName();
  AudioStandInStop();
  callback(&DS_STANDIN_DEVICE, description.c_str(), module.c_str(), context);
  return DS_OK;
}

DsResult GetDeviceID(const DsGuid* defaultId, DsGuid* device) {
  if (!defaultId || !device) return DSERR_INVALIDPARAM;
  // The default id is turned into the device's own id; that id itself maps to itself, and others
  // are refused.
  if (!(*defaultId == DSDEVID_DefaultPlayback) && !(*defaultId == DS_STANDIN_DEVICE))
    return DSERR_INVALIDPARAM;
  *device = DS_STANDIN_DEVICE;
  return DS_OK;
}

// --- test seams

void DsTestSetCaps(const DsTestCaps& caps) {
  std::lock_guard<std::mutex> hold(s_seamLock);
  s_caps = caps;
  // Stored properties and armed faults go too, so nothing carries over from an earlier test.
  // Counts of live hardware buffers belong to their objects and stay.
  s_properties.clear();
  s_faults.store(0);
}

// Adds to the faults already armed; each kind stays armed until the call that checks for it.
void DsTestFailNext(uint32_t faults) { s_faults.fetch_or(faults); }

std::vector<uint8_t> DsTestProperty(const DsGuid& set, uint32_t id) {
  std::lock_guard<std::mutex> hold(s_seamLock);
  auto it = s_properties.find({GuidKey(set), id});
  // An empty result means either that the property was never set or that it was set with 0 bytes.
  return it == s_properties.end() ? std::vector<uint8_t>() : it->second;
}

uint32_t DsTestBufferFlags(IDirectSoundBuffer8* buffer) { return buffer->state->flags; }
DsGuid DsTestBufferAlgorithm(IDirectSoundBuffer8* buffer) { return buffer->state->algorithm; }
AudioVoice* DsTestBufferVoice(IDirectSoundBuffer8* buffer) { return buffer->state->voice; }
bool DsTestPrimaryFormatSet(IDirectSound8* object) {
  std::lock_guard<std::recursive_mutex> hold(object->state->lock);
  return object->state->primaryFormatSet;
}
float DsTestListenerDistanceFactor(IDirectSound8* object) {
  std::lock_guard<std::recursive_mutex> hold(object->state->lock);
  return object->state->distanceFactor;
}
float DsTestListenerRolloff(IDirectSound8* object) {
  std::lock_guard<std::recursive_mutex> hold(object->state->lock);
  return object->state->rolloff;
}
bool DsTestBuffer3d(IDirectSoundBuffer8* buffer, Audio3d* settings) {
  DsBufferState* b = buffer->state;
  std::lock_guard<std::recursive_mutex> hold(b->owner->lock);
  if (b->primary || !(b->flags & DSBCAPS_CTRL3D)) return false;
  *settings = b->current;
  // Filled in as Apply3dLocked does, so the caller sees what the voice was given; deferred values
  // not yet committed do not show.
  settings->rolloff = b->owner->rolloff;
  settings->muteBeyondMax = (b->flags & DSBCAPS_MUTE3DATMAXDISTANCE) != 0;
  return true;
}
